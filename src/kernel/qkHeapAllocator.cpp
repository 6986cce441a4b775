// The allocation descriptor every container carries, and the allocation calls of the containers.
#include "qkHeapAllocator.h"

// With a stored descriptor, its heap, category and tag are used; without one, the default heap is
// used under the current category, with tag 1. The size answered is the block's usable size when
// that is larger. Example: a 20-byte request whose block holds 24 answers 24.
AllocResult HeapAllocator::AllocateAligned(size_t size, uint32_t alignment) const
{
    void* p;
    if (hasDesc)
    {
        p = qkAllocate(size, &desc, QK_KIND_RAW, alignment, "HeapAllocator", 0, desc.tag);
    }
    else
    {
        AllocDesc fallback = {nullptr, qkGetAllocCategory(), QK_ALLOC_LOCK | QK_ALLOC_FROM_NEW,
                              1,       QK_PLACE_AUTO,        nullptr};
        p = qkAllocate(size, &fallback, QK_KIND_RAW, alignment, "Unknown", 0, 1);
    }
    if (!p)
        return {nullptr, 0};
    size_t usable = qkGetAllocationSize(p);
    return {p, usable > size ? usable : size};
}

AllocResult HeapAllocator::Allocate(size_t size) const
{
    // Alignment 0 is passed on, leaving the choice to qkAllocate.
    return AllocateAligned(size, 0);
}

void HeapAllocator::Free(void* pointer)
{
    qkFree(pointer);
}

AllocResult ContainerAllocator::Allocate(size_t size)
{
    // No descriptor and tag 0. The size answered is the request, not the block's usable size.
    void* p = qkAllocate(size, nullptr, QK_KIND_RAW, 16, "ContainerAllocator", 0, 0);
    if (!p)
        return {nullptr, 0};
    return {p, size};
}

namespace
{
constexpr uint32_t kContainerFlags = QK_ALLOC_LOCK | QK_ALLOC_NO_POOL | QK_ALLOC_FROM_NEW; // 19
constexpr uint32_t kCallerFlags = QK_ALLOC_LOCK | QK_ALLOC_FROM_NEW;                       // 17
constexpr uint8_t kContainerTag = 1;

// Fills *out and answers out itself; a failed allocation gives {null, 0}.
AllocResult* AllocateWith(AllocResult* out, size_t size, const AllocDesc& desc)
{
    void* p = qkAllocate(size, &desc, QK_KIND_RAW, 16);
    *out = p ? AllocResult{p, size} : AllocResult{nullptr, 0};
    return out;
}
} // namespace

AllocDesc ContainerAllocator::DefaultDesc()
{
    return AllocDesc{qkGetDefaultHeap(), qkGetAllocCategory(qkGetDefaultHeap()), kContainerFlags, kContainerTag,
                     QK_PLACE_AUTO,      nullptr};
}

AllocDesc ContainerAllocator::CallerDesc(const AllocDesc* desc)
{
    if (desc)
        return *desc;
    AllocDesc d = DefaultDesc();
    // Only the flags differ from DefaultDesc: QK_ALLOC_NO_POOL is dropped.
    d.flags = kCallerFlags;
    return d;
}

AllocResult* ContainerAllocator::Allocate(AllocResult* out, size_t size)
{
    return AllocateWith(out, size, DefaultDesc());
}

AllocResult* ContainerAllocator::Allocate(AllocResult* out, size_t size, const AllocDesc* desc)
{
    return AllocateWith(out, size, CallerDesc(desc));
}

// The word is not checked for overflow and wraps modulo 2^32. Example: *offsetWord 100 with size
// 24 answers 100 and leaves 124.
uint32_t qkBumpOffset(uint32_t size, uint32_t* offsetWord)
{
    uint32_t old = *offsetWord;
    *offsetWord = old + size;
    return old;
}

void qkOwnedBufferDestroy(OwnedBuffer* owned, uint32_t flags)
{
    if (!owned)
        return;
    if (owned->ownsBuffer)
    {
        qkFree(owned->buffer);
        owned->buffer = nullptr;
    }
    // The record is freed only after its buffer, since the buffer pointer is read from it.
    if (flags & 1)
        qkFree(owned);
}
