// Kernel log: until the log files open, lines go to stderr.
#include "kernel/services/qkLog.h"

#include <cstdarg>
#include <cstdio>

static void qkLogVWrite(const char* prefix, const char* format, va_list args)
{
    char buffer[4096];
    vsnprintf(buffer, sizeof(buffer), format, args);
    if (prefix)
        fprintf(stderr, "%s: %s", prefix, buffer);
    else
        fputs(buffer, stderr);
}

void qkLogPrint(int kind, uint32_t lineFlags, uint32_t channel, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    qkLogVWrite(nullptr, format, args);
    va_end(args);
}

int qkLogPrintPrefixed(int kind, uint32_t lineFlags, uint32_t channel, const char* prefix, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    qkLogVWrite(prefix, format, args);
    va_end(args);
    return 1;
}
