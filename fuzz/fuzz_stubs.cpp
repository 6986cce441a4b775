// Stand-ins for the fuzz targets: a quiet log (bad inputs come by the thousand) and no background thread.
#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"

#include <cstdlib>

void qkLogPrint(int, uint32_t, uint32_t, const char*, ...) {}

int qkLogPrintPrefixed(int, uint32_t, uint32_t, const char*, const char*, ...)
{
    return 0;
}

int qkQueueStreamedPartRead(QkPackage*, const char*)
{
    return 0;
}

// The string-table fix-up allocates its slot table; the process allocator stands in for the heaps.
AllocDesc qkAllocDescs[QK_AD_COUNT];

void* qkAllocate(size_t size, const AllocDesc*, int, uint32_t alignment, const char*, int, uint32_t)
{
    size_t align = alignment < 16 ? 16 : alignment;
    return std::aligned_alloc(align, (size + align - 1) / align * align);
}

void qkFree(void* pointer, int, const char*, int, int)
{
    std::free(pointer);
}

// No kernel start here: no start-up flags.
uint32_t qkGetKernelFlags()
{
    return 0;
}
