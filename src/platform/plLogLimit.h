// Log lines that outside input can cause: at most one line a second of each kind, the next line
// carrying the count of those held back in between. Shared by the store service and the online layer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t PL_LOG_LIMIT_INTERVAL_MS = 1000;

// One kind of line. Zeroed is ready; not thread-safe (each kind is logged from one thread).
struct PlLogLimit
{
    uint64_t lastLineMs = 0;
    bool written = false;  // a line of this kind has been written
    uint32_t heldBack = 0; // lines held back since the last one written
};

// Formats the line into out when one may be written at nowMs (milliseconds of any steady clock), with
// " (n more dropped)" appended when lines were held back since the last one, and answers true. Otherwise
// counts the line as held back and answers false. A clock that went back lets the line through.
bool plLogLimitLine(PlLogLimit* limit, uint64_t nowMs, char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
