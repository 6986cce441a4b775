// The default of a numeric parameter, as both kinds of generated rows give it: floats in f, every
// other number in a.
#pragma once

#include <cstdint>

// Writes the default in the kind's width and returns true; false (nothing written) for the kinds
// that are not plain numbers, which each kind of row writes its own way.
bool WriteNumberDefault(uint32_t kind, uint32_t a, float f, uint8_t* at);
