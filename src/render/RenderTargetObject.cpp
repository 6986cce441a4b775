// Render target objects.
#include "render/RenderTargetObject.h"

#include "display/qdRenderTarget.h"
#include "kernel/qkMemory.h"
#include "render/RenderCommand.h"

#include <cstring>

namespace
{
constexpr uint32_t kColourOnlyFlags = 0x45000;
constexpr uint32_t kColourDepthFlags = 0x46800;
constexpr uint32_t kDepthFlags = 0x4001;
} // namespace

RenderTargetObject::RenderTargetObject(uint16_t width, uint16_t height, const AllocDesc* desc)
{
    // The colour-only target uses 32 colour bits, no depth bits and one surface, in a one-slot set
    // holding it at slot 0.
    CreateColourTarget(width, height, 32, 0, kColourOnlyFlags, 1, desc);
    MakeTargetSet(desc, 1, 0);
}

RenderTargetObject::RenderTargetObject(uint16_t width, uint16_t height, const AllocDesc* desc, bool withDepth)
{
    if (!withDepth)
    {
        CreateColourTarget(width, height, 32, 0, kColourOnlyFlags, 1, desc);
        MakeTargetSet(desc, 1, 0);
        return;
    }
    // Here the colour target is created with 24 depth bits, and the owned depth buffer is attached
    // to it before the set is made.
    CreateColourTarget(width, height, 32, 24, kColourDepthFlags, 1, desc);
    CreateDepthBuffer(width, height, 24, kDepthFlags, desc);
    MakeTargetSet(desc, 1, 0);
}

RenderTargetObject::~RenderTargetObject()
{
    if (colourTarget)
        qdDestroyRenderTarget(colourTarget); // releases its hold on the depth buffer too
    colourTarget = nullptr;
    // The colour target is destroyed first, then the set's single allocation is freed. A depth
    // buffer is released only when this object created it.
    qkFree(targetSet);
    targetSet = nullptr;
    if (depthBuffer && ownsDepth)
        qdReleaseDepthBuffer(depthBuffer);
    depthBuffer = nullptr;
    ownsDepth = 0;
}

void RenderTargetObject::CreateColourTarget(uint16_t width, uint16_t height, uint8_t colourBits,
                                            uint8_t depthBits, uint32_t flags, uint8_t surfaceCount,
                                            const AllocDesc* desc)
{
    colourTarget = qdCreateRenderTarget(width, height, colourBits, depthBits, flags, surfaceCount, desc);
}

void RenderTargetObject::CreateColourTargetWithFormats(uint16_t width, uint16_t height, uint8_t colourBits,
                                                       uint8_t depthBits, uint32_t flags,
                                                       const uint32_t* surfaceFlags, uint8_t surfaceCount,
                                                       const char*, const AllocDesc* desc)
{
    colourTarget = qdCreateRenderTargetMixed(width, height, colourBits, depthBits, flags, surfaceFlags,
                                             surfaceCount, desc);
}

void RenderTargetObject::CreateDepthBuffer(uint16_t width, uint16_t height, uint8_t depthBits, uint32_t flags,
                                           const AllocDesc* desc)
{
    // A failed creation leaves the object's depth state unchanged. On success the buffer is
    // attached to the colour target if there is one, and is marked as owned.
    DepthRecord* depth = qdCreateDepthBuffer(colourTarget, width, height, depthBits, flags, desc);
    if (!depth)
        return;
    if (colourTarget)
        qdRenderTargetSetDepthBuffer(colourTarget, depth);
    depthBuffer = depth;
    ownsDepth = 1;
}

void RenderTargetObject::MakeTargetSet(const AllocDesc* desc, uint8_t slotCount, uint8_t slot)
{
    if (slotCount == 0 || slot >= slotCount)
        return;
    // Header and pointer array are one allocation, with the array just past the header; one slot
    // on a 64-bit build adds 8 bytes.
    const size_t size = sizeof(RenderTargetSet) + slotCount * sizeof(RenderTarget*);
    auto* set = static_cast<RenderTargetSet*>(qkAllocate(size, desc ? desc : qkAllocDesc(QK_AD_RENDER_TARGET),
                                                         QK_KIND_RAW, 8, "RenderTargetObject", 0));
    if (!set)
        return;
    // Zeroing leaves every other slot null and current at 0.
    std::memset(static_cast<void*>(set), 0, size);
    set->count = slotCount;
    set->targets = reinterpret_cast<RenderTarget**>(set + 1);
    set->targets[slot] = colourTarget;
    // The old set is freed only after the new one exists, so a failed allocation keeps the
    // previous set.
    qkFree(targetSet);
    targetSet = set;
}

void RenderTargetObject::ShareDepthWith(const RenderTargetSet* other)
{
    if (!other || !depthBuffer)
        return;
    // Every non-null target of the other set gets this object's depth buffer; ownership stays here
    // and nothing in the other set is released.
    for (uint32_t i = 0; i < other->count; ++i)
        if (other->targets[i])
            qdRenderTargetSetDepthBuffer(other->targets[i], depthBuffer);
}

RenderTarget* RenderTargetObject::CurrentTarget() const
{
    // Null when there is no set or its current slot is out of range.
    if (!targetSet || targetSet->current >= targetSet->count)
        return nullptr;
    return targetSet->targets[targetSet->current];
}

TextureHandle* RenderTargetObject::GetColourTexture(uint32_t index) const
{
    RenderTarget* t = CurrentTarget();
    // Only indices 0 to 3 are read; anything else answers null.
    return t && index < 4 ? t->colourTextures[index] : nullptr;
}

TextureHandle* RenderTargetObject::GetDepthTexture() const
{
    RenderTarget* t = CurrentTarget();
    return t && t->depth ? t->depth->texture : nullptr;
}
