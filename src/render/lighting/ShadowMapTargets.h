// Shadow-map render targets: the target each kind of shadow filter makes, and the set of shadow-map
// targets the lit world mode keeps.
#pragma once

#include <cstdint>

#include "kernel/qkMemory.h"

struct RenderTarget;
struct RenderTargetSet;

namespace tarsktech::lighting
{
// The least of a shadow filter kind as the targets need it: its type identity and its target factory.
// The kinds themselves come with the shadow views.
class ShadowFilterKind
{
  public:
    enum class TargetVariant : uint8_t
    {
        PlainFloat,     // R32F, no depth
        FloatWithDepth, // R32F with its own D24S8
        Filtered,       // two-channel float for filter setting 2, else X8R8G8B8 / A16B16G16R16F; own depth
    };

    ShadowFilterKind(TargetVariant variant, uint32_t precision, uint32_t filterSetting);
    virtual ~ShadowFilterKind();
    ShadowFilterKind(const ShadowFilterKind&) = delete;
    ShadowFilterKind& operator=(const ShadowFilterKind&) = delete;

    // True for the class's own id and the base id.
    virtual bool IsA(const void* id) const;
    // Null when the display cannot make it.
    virtual RenderTarget* CreateTarget(uint16_t width, uint16_t height, const AllocDesc* desc) const;
    // How many targets of its own an extra object filters through (a blur ping-pongs between two).
    virtual uint32_t WorkTargets() const { return 1; }

    static const void* BaseId();

    TargetVariant variant;
    uint32_t precision;                // 1: 64-bit filtered targets
    uint32_t filterSetting;            // 2: two-channel float
    ShadowFilterKind* extra = nullptr; // owned: the assistant or blur object of the kind
    uint32_t channelMask = 0;          // bit 3: the extra object makes a target of its own
};

class ShadowMapTargetSet
{
  public:
    struct Item
    {
        RenderTarget* target;
        RenderTargetSet* set; // one slot holding target
        const ShadowFilterKind* kind;
    };

    // n items of the kind's targets; an extra target from the kind's extra object when its channel mask
    // asks for one, and a second one when the extra object works through two. Items whose target could
    // not be made stay empty.
    ShadowMapTargetSet(uint16_t width, uint16_t height, const ShadowFilterKind* kind, uint32_t n,
                       const AllocDesc* desc);
    ~ShadowMapTargetSet();
    ShadowMapTargetSet(const ShadowMapTargetSet&) = delete;
    ShadowMapTargetSet& operator=(const ShadowMapTargetSet&) = delete;

    Item* items = nullptr;
    uint32_t itemCount = 0;
    RenderTargetSet* extraSet = nullptr;
    RenderTargetSet* scratchSet = nullptr; // the second working target of a blur
};
} // namespace tarsktech::lighting
