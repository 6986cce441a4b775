// Stand-ins for the fuzz targets: a quiet log (bad inputs come by the thousand) and no background thread.
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"

void qkLogPrint(int, uint32_t, uint32_t, const char*, ...) {}

int qkLogPrintPrefixed(int, uint32_t, uint32_t, const char*, const char*, ...)
{
    return 0;
}

int qkQueueStreamedPartRead(QkPackage*, const char*)
{
    return 0;
}
