// Rate-limited log lines: the decision and the held-back count.
#include "platform/plLogLimit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool plLogLimitLine(PlLogLimit* limit, uint64_t nowMs, char* out, size_t size, const char* format, ...)
{
    // Held back only within PL_LOG_LIMIT_INTERVAL_MS of the last written line; nowMs below
    // lastLineMs fails the middle test, so the line is written.
    if (limit->written && nowMs >= limit->lastLineMs && nowMs - limit->lastLineMs < PL_LOG_LIMIT_INTERVAL_MS)
    {
        ++limit->heldBack;
        return false;
    }
    // No buffer: false, and the line is neither counted nor timed.
    if (!out || size == 0)
        return false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
    if (limit->heldBack > 0)
    {
        char count[40];
        const int n = std::snprintf(count, sizeof(count), " (%u more dropped)", unsigned(limit->heldBack));
        // Example: size 32, a 28-character line, n = 17: 45 is not below 32, so the count goes at
        // 14 and ends at index 31 with its terminator.
        const size_t length = std::strlen(out);
        // A cut line still ends with its count.
        if (n > 0 && size_t(n) < size)
            std::memcpy(out + (length + size_t(n) < size ? length : size - 1 - size_t(n)), count,
                        size_t(n) + 1);
    }
    limit->written = true;
    limit->lastLineMs = nowMs;
    limit->heldBack = 0;
    return true;
}
