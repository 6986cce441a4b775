// Quiet log for the fuzz targets: bad inputs are expected by the thousand.
#include "kernel/services/qkLog.h"

void qkLogPrint(int, uint32_t, uint32_t, const char*, ...)
{
}

int qkLogPrintPrefixed(int, uint32_t, uint32_t, const char*, const char*, ...)
{
    return 0;
}
