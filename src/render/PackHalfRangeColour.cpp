// Half-range colour packing.
#include "render/PackHalfRangeColour.h"

namespace
{
uint32_t Doubled(uint8_t byte)
{
    // For example 100 becomes 200 and 126 becomes 252, while 127 or more becomes 255.
    return byte >= 127 ? 255u : uint32_t(byte) * 2u;
}
} // namespace

void PackHalfRangeColour(uint32_t* out, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    *out = Doubled(alpha) << 24 | Doubled(red) << 16 | Doubled(green) << 8 | Doubled(blue);
}
