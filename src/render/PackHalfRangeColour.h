// Colour bytes kept as 0..127 (127 full) packed into a device colour word: alpha, red, green, blue from
// the high byte, each doubled and 127 becoming 255.
#pragma once

#include <cstdint>

// Bytes above 127 (brightened overlays) saturate at 255 rather than wrapping.
void PackHalfRangeColour(uint32_t* out, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
