// Storage of the game's array containers.
#include "game/ContainerAllocator.h"

namespace
{
constexpr uint32_t kContainerFlags = QK_ALLOC_LOCK | QK_ALLOC_NO_POOL | QK_ALLOC_FROM_NEW; // 19
constexpr uint32_t kCallerFlags = QK_ALLOC_LOCK | QK_ALLOC_FROM_NEW;                       // 17
constexpr uint8_t kContainerTag = 1;
constexpr int32_t kContainerPlacement = QK_PLACE_AUTO;

ContainerBlock* AllocateWith(ContainerBlock* out, size_t size, const AllocDesc& desc)
{
    // A null result becomes {nullptr, 0}, so callers test the size for failure; out is returned so
    // the call can be chained.
    void* p = qkAllocate(size, &desc, QK_KIND_RAW, 16);
    *out = p ? ContainerBlock{p, size} : ContainerBlock{nullptr, 0};
    return out;
}
} // namespace

AllocDesc ContainerAllocator::DefaultDesc()
{
    // The category is read from the default heap on every call, so a later change of category
    // reaches later allocations.
    return AllocDesc{qkGetDefaultHeap(),  qkGetAllocCategory(qkGetDefaultHeap()),
                     kContainerFlags,     kContainerTag,
                     kContainerPlacement, nullptr};
}

AllocDesc ContainerAllocator::CallerDesc(const AllocDesc* desc)
{
    // A caller's descriptor is used exactly as given, flags included.
    if (desc)
        return *desc;
    AllocDesc d = DefaultDesc();
    // Only the flags differ from DefaultDesc: QK_ALLOC_NO_POOL is dropped, and heap, category, tag
    // and placement stay the same.
    d.flags = kCallerFlags;
    return d;
}

ContainerBlock* ContainerAllocator::Allocate(ContainerBlock* out, size_t size)
{
    return AllocateWith(out, size, DefaultDesc());
}

ContainerBlock* ContainerAllocator::Allocate(ContainerBlock* out, size_t size, const AllocDesc* desc)
{
    return AllocateWith(out, size, CallerDesc(desc));
}
