// The texts a string overlay shows for numbers.
#include "behaviours/OverlayTextFormat.h"

#include <cmath>
#include <cstdio>

namespace
{
// Truncation toward zero as the processor does it: out of range or NaN gives INT32_MIN.
int32_t TruncateToInt(float value)
{
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
} // namespace

void FormatOverlayIntegerText(char (&out)[kOverlayNumberTextSize], int32_t value)
{
    snprintf(out, sizeof(out), "%d", value);
}

void FormatOverlayFloatText(char (&out)[kOverlayNumberTextSize], float value, int32_t places)
{
    if (places < 1)
    {
        snprintf(out, sizeof(out), "%d", TruncateToInt(value));
        return;
    }
    char format[16];
    snprintf(format, sizeof(format), "%%.%df", places);
    snprintf(out, sizeof(out), format, static_cast<double>(value));
}
