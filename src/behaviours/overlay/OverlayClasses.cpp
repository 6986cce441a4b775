// Registration of the overlay classes and the overlay services the stock actions and node queries use.
#include "behaviours/overlay/OverlayClasses.h"

#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "behaviours/overlay/StringOverlayVariants.h"
#include "world/CFWorldNode.h"

namespace tarsktech::overlay
{
namespace
{
// Flags 1: the class's nodes draw; only the set's do, it draws its members.
template <class T> bool RegisterOf(const char* name, uint32_t flags = 0)
{
    // The factory entry records the class's size, alignment and flags, together with a creator for
    // T. Failure shows up as a null registration.
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), flags, CreateBehaviourOf<T>) !=
           nullptr;
}

BehaviourOverlay* AsOverlay(CFBehaviour* b)
{
    // Only behaviours whose kind is BK_OVERLAY are treated as overlays; everything else, null
    // included, answers null.
    return b && b->kind == BK_OVERLAY ? static_cast<BehaviourOverlay*>(b) : nullptr;
}

BehaviourStringOverlay* AsString(CFBehaviour* b)
{
    BehaviourOverlay* o = AsOverlay(b);
    // The downcast rests on the overlay type. Every string variant reports OVERLAY_TYPE_STRING, so
    // the circular and scrolling overlays also pass.
    return o && o->GetOverlayType() == OVERLAY_TYPE_STRING ? static_cast<BehaviourStringOverlay*>(o)
                                                           : nullptr;
}

class OverlayServices final : public StockOverlayServices
{
  public:
    CFBehaviour* SetPart(CFBehaviour* overlaySet) override
    {
        if (!overlaySet || overlaySet->kind != BK_OVERLAY_SET)
            return nullptr;
        // Returns the address of the set's own root member. The root lives exactly as long as the
        // set does.
        return &static_cast<BehaviourOverlaySet*>(overlaySet)->root;
    }
    // Each service quietly ignores a behaviour of the wrong kind, so the stock actions can hand
    // these services any node's behaviour.
    void Alter(CFBehaviour* overlay, const OverlayAlter& alter) override
    {
        if (BehaviourOverlay* o = AsOverlay(overlay))
            o->Alter(alter);
    }
    void SetIntegerText(CFBehaviour* overlay, int32_t value) override
    {
        if (BehaviourStringOverlay* s = AsString(overlay))
            s->SetTextInt(value);
    }
    void SetFloatText(CFBehaviour* overlay, float value, int32_t places) override
    {
        if (BehaviourStringOverlay* s = AsString(overlay))
            s->SetTextFloat(value, places);
    }
};

// A key names an overlay type (0 to 4) or a class.
bool OverlayAcceptsKey(CFBehaviour* overlay, uint32_t key)
{
    BehaviourOverlay* o = AsOverlay(overlay);
    if (!o)
        return false;
    // Keys up to OVERLAY_TYPE_TEXTURE_BOX are tested as overlay types. Any larger key is taken to
    // be a class name hash and tested against the class hierarchy, so a key of 2 asks about a type
    // while a hash asks about a class.
    if (key <= OVERLAY_TYPE_TEXTURE_BOX)
        return o->IsOverlayType(int32_t(key));
    return o->IsA(key);
}
} // namespace

void InstallOverlayServices()
{
    // The services object is a function-local static, so it outlives every installation. Every
    // other field of the seam and the hooks is left zero-initialised.
    static OverlayServices services;
    StockWorld seam = {};
    seam.overlays = &services;
    InstallStockWorld(seam);
    WorldNodeHooks hooks{};
    hooks.overlayAcceptsKey = OverlayAcceptsKey;
    InstallWorldNodeHooks(hooks);
}

bool RegisterOverlayBehaviourClasses()
{
    // The services are installed before any class is registered. Registration continues after a
    // failure, and the result is false if any class failed.
    InstallOverlayServices();
    // Only the set registers with flag 1, so only its nodes draw; it then draws its member
    // overlays.
    bool ok = RegisterOf<BehaviourOverlaySet>("tarsktech::overlay::BehaviourOverlaySet", 1);
    ok &= RegisterOf<BehaviourOverlay>("tarsktech::overlay::BehaviourOverlay");
    ok &= RegisterOf<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay");
    ok &= RegisterOf<BehaviourVideoTextureOverlay>("tarsktech::overlay::BehaviourVideoTextureOverlay");
    ok &= RegisterOf<BehaviourPieChartOverlay>("tarsktech::overlay::BehaviourPieChartOverlay");
    ok &= RegisterOf<BehaviourTextureBoxOverlay>("tarsktech::overlay::BehaviourTextureBoxOverlay");
    ok &= RegisterOf<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay");
    ok &= RegisterOf<BehaviourCircularStringOverlay>("tarsktech::overlay::BehaviourCircularStringOverlay");
    ok &= RegisterOf<BehaviourScrollingStringOverlay>("tarsktech::overlay::BehaviourScrollingStringOverlay");
    ok &= RegisterOf<BehaviourMeshOverlay>("tarsktech::overlay::BehaviourMeshOverlay");
    return ok;
}

} // namespace tarsktech::overlay
