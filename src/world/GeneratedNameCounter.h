// The world's counter of generated names ("_r%d"), shared by every thread that replicates nodes.
#pragma once

#include <cstddef>
#include <cstdint>

// The next counter value, taken under the display manager's lock when it exists.
uint32_t NextGeneratedNameValue();
// Writes "_r%d" with the next counter value into out (at most 15 characters and the end mark); answers the
// value. size below 16 writes what fits.
uint32_t NextGeneratedName(char* out, size_t size);
// Starts the counting again from 0 (a new run).
void ResetGeneratedNameCounter();
