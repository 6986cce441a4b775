/*
 * Turns a whole string into a float only when strtof consumes every character and the result is
 * finite.
 */
#include "SourceNumber.h"

#include <cmath>
#include <cstdlib>

bool ParseFiniteFloat(const std::string& text, float* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (*end != 0 || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}
