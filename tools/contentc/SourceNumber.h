// Numbers read from a source: what the engine is handed must be a real value.
#pragma once

#include <string>

// The whole text as a finite float; false for anything else, NaN and infinities (and numbers beyond a
// float's range) included.
bool ParseFiniteFloat(const std::string& text, float* out);
