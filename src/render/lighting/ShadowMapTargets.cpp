// Shadow-map targets.
#include "render/lighting/ShadowMapTargets.h"

#include <cstring>
#include <initializer_list>

#include "display/qdRenderTarget.h"
#include "render/RenderCommand.h"

namespace tarsktech::lighting
{
namespace
{
const AllocDesc* ShadowTargetDesc(const AllocDesc* desc)
{
    // A null descriptor falls back to the render-target allocator.
    return desc ? desc : qkAllocDesc(QK_AD_RENDER_TARGET);
}

// A set of one slot holding the target.
RenderTargetSet* OneSlotSet(RenderTarget* target, const AllocDesc* desc)
{
    // The set header and its one target pointer share one allocation; targets points just past the
    // header, so freeing the set frees both.
    const size_t size = sizeof(RenderTargetSet) + sizeof(RenderTarget*);
    auto* set = static_cast<RenderTargetSet*>(
        qkAllocate(size, ShadowTargetDesc(desc), QK_KIND_RAW, 8, "ShadowMapTargetSet", 0));
    if (!set)
        return nullptr;
    std::memset(static_cast<void*>(set), 0, size);
    set->count = 1;
    set->targets = reinterpret_cast<RenderTarget**>(set + 1);
    set->targets[0] = target;
    return set;
}

// One target of the extra object's own in a set of one slot; null when either cannot be had.
RenderTargetSet* ExtraTargetSet(const ShadowFilterKind& extra, uint16_t width, uint16_t height,
                                const AllocDesc* desc)
{
    RenderTarget* t = extra.CreateTarget(width, height, desc);
    RenderTargetSet* set = t ? OneSlotSet(t, desc) : nullptr;
    // A target made without a set is destroyed here, so nothing is left without an owner.
    if (t && !set)
        qdDestroyRenderTarget(t);
    return set;
}
} // namespace

ShadowFilterKind::ShadowFilterKind(TargetVariant v, uint32_t p, uint32_t f)
    : variant(v), precision(p), filterSetting(f)
{
}

ShadowFilterKind::~ShadowFilterKind()
{
    // The filter object owns its extra object and deletes it with itself.
    delete extra;
}

const void* ShadowFilterKind::BaseId()
{
    static const char id = 0;
    return &id;
}

bool ShadowFilterKind::IsA(const void* id) const
{
    return id == BaseId();
}

RenderTarget* ShadowFilterKind::CreateTarget(uint16_t width, uint16_t height, const AllocDesc* desc) const
{
    switch (variant)
    {
    case TargetVariant::PlainFloat:
        return qdCreateRenderTarget(width, height, 32, 0, 0x46800, 1, ShadowTargetDesc(desc));
    case TargetVariant::FloatWithDepth:
        return qdCreateRenderTarget(width, height, 32, 24, 0x6801, 1, ShadowTargetDesc(desc));
    case TargetVariant::Filtered:
        // Precision 1 asks for 64 bits per texel, any other precision 32; filterSetting 2 picks a
        // different format value.
        return qdCreateRenderTarget(width, height, precision == 1 ? 64 : 32, 24,
                                    filterSetting == 2 ? 0x6011 : 0x4011, 1, ShadowTargetDesc(desc));
    }
    return nullptr;
}

ShadowMapTargetSet::ShadowMapTargetSet(uint16_t width, uint16_t height, const ShadowFilterKind* kind,
                                       uint32_t n, const AllocDesc* desc)
{
    // A null kind or a count outside 1 to 65535 leaves the set empty.
    if (!kind || n == 0 || n > 0xFFFF)
        return;
    items = static_cast<Item*>(qkAllocate(sizeof(Item) * n, desc, QK_KIND_RAW, 8, "ShadowMapTargetSet", 0));
    if (!items)
        return;
    // The items are zeroed first, so a failed target or set leaves null entries that the
    // destructor skips.
    std::memset(static_cast<void*>(items), 0, sizeof(Item) * n);
    itemCount = n;
    for (uint32_t i = 0; i < n; ++i)
    {
        items[i].kind = kind;
        items[i].target = kind->CreateTarget(width, height, desc);
        if (items[i].target)
            items[i].set = OneSlotSet(items[i].target, desc);
    }
    // Bit 8 is set only for kind 1 (mask 15) and for kinds 2 and 4 with blur (31); the scratch set
    // is made only after the extra set succeeds and only for an extra needing two targets.
    if (kind->extra && (kind->channelMask & 8))
    {
        extraSet = ExtraTargetSet(*kind->extra, width, height, desc);
        if (extraSet && kind->extra->WorkTargets() > 1)
            scratchSet = ExtraTargetSet(*kind->extra, width, height, desc);
    }
}

ShadowMapTargetSet::~ShadowMapTargetSet()
{
    for (uint32_t i = 0; i < itemCount; ++i)
    {
        if (items[i].target)
            qdDestroyRenderTarget(items[i].target);
        qkFree(items[i].set);
    }
    qkFree(items);
    // Each extra set owns its one target, destroyed before the set is freed.
    for (RenderTargetSet* set : {extraSet, scratchSet})
        if (set)
        {
            qdDestroyRenderTarget(set->targets[0]);
            qkFree(set);
        }
}
} // namespace tarsktech::lighting
