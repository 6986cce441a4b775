// Engine heaps: first cut over the process allocator until the heap strategies land.
#include "kernel/qkMemory.h"

#include <cstdlib>
#include <cstring>

#define QK_AD(name, flags) {nullptr, name, flags, 0xFF, QK_PLACE_AUTO, nullptr}

AllocDesc qkAllocDescs[QK_AD_COUNT] = {};

static void* qkSystemAllocate(size_t size, uint32_t alignment)
{
    if (alignment < 4)
        alignment = 4;
    char* raw = static_cast<char*>(malloc(size + alignment + 16));
    if (!raw)
        return nullptr;
    uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + alignment + 15) & ~uintptr_t(alignment - 1);
    char* p = reinterpret_cast<char*>(user);
    memcpy(p - 16, &raw, sizeof(raw));
    uint32_t size32 = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    memcpy(p - 8, &size32, 4);
    memset(p - 4, 0, 4);
    return p;
}

void* qkAllocate(size_t size, const AllocDesc*, int, uint32_t alignment, const char*, int, uint32_t)
{
    return qkSystemAllocate(size, alignment ? alignment : 16);
}

void qkFree(void* pointer, int, const char*, int, int)
{
    if (!pointer)
        return;
    char* raw;
    memcpy(&raw, static_cast<char*>(pointer) - 16, sizeof(raw));
    free(raw);
}

void* qkReallocate(void* pointer, size_t size, const AllocDesc* desc, uint32_t alignment, const char* file, int line,
                   uint32_t tag)
{
    void* fresh = qkAllocate(size, desc, QK_KIND_RAW, alignment, file, line, tag);
    if (pointer && fresh)
    {
        uint32_t old;
        memcpy(&old, static_cast<char*>(pointer) - 8, 4);
        memcpy(fresh, pointer, old < size ? old : size);
    }
    if (fresh || size == 0)
        qkFree(pointer);
    return fresh;
}
