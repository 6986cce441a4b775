// The lit world's 2D draw list: one entry per overlay of the drawn sectors' shown sets, drawn through the
// overlay's renderable into the overlay pass's layer.
#include "render/lighting/LitOverlayList.h"

#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "render/OverlayRenderable.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"
#include "world/BehaviourKinds.h"
#include "world/Sector.h"

#include <vector>

namespace tarsktech::lighting
{
using tarsktech::overlay::BehaviourOverlay;

namespace
{
class LitOverlayEntry final : public OverlayDrawItem
{
  public:
    // What the pass draws: the overlay's renderable, told which layer and camera.
    class Drawer final : public PassRenderable
    {
      public:
        void Draw(DrawContext& context) override
        {
            auto* r = static_cast<tarsktech::engine::render::OverlayRenderable*>(overlay->renderable);
            RenderDrawContext drawContext{};
            drawContext.view[0] = context.cameraMatrix;
            drawContext.view[1] = context.inverseCameraMatrix;
            drawContext.camera = const_cast<CFCamera*>(static_cast<const CFCamera*>(context.camera));
            drawContext.layer = context.layer;
            drawContext.depth = context.depthKey;
            drawContext.passMask = context.layerMask;
            r->Draw(drawContext);
            if (r->queued)
                overlay->drawnByRenderer = 1;
        }
        BehaviourOverlay* overlay = nullptr;
    };

    explicit LitOverlayEntry(BehaviourOverlay* o)
    {
        drawer.overlay = o;
        if (o->renderable)
            drawer.sortKey = o->renderable->sortKey;
    }
    PassRenderable* Renderer() const override
    {
        return drawer.overlay->renderable ? &drawer : nullptr;
    }
    bool IsShown() const override { return drawer.overlay->IsShown(); }
    bool InWorldSpace() const override { return drawer.overlay->space != tarsktech::overlay::OVERLAY_SPACE_SCREEN; }

  private:
    mutable Drawer drawer;
};

std::vector<LitOverlayEntry> sLitOverlayEntries;
std::vector<const OverlayDrawItem*> sLitOverlayItems;
} // namespace

BehaviourOverlay* LitOverlayClipOwner(BehaviourOverlay* overlay)
{
    for (BehaviourOverlay* up = overlay; up; up = up->parent)
    {
        if (up->clipMode != 0)
            return up;
        if (!(up->inheritFlags & tarsktech::overlay::OVERLAY_INHERIT_CLIP))
            return nullptr;
    }
    return nullptr;
}

namespace
{
// Whether the overlay's renderable can put it into the pass's layer this frame.
bool LitOverlayQueues(BehaviourOverlay* o)
{
    if (!o->renderable || o->space != tarsktech::overlay::OVERLAY_SPACE_SCREEN || LitOverlayClipOwner(o))
        return false;
    return static_cast<const tarsktech::engine::render::OverlayRenderable*>(o->renderable)->CanQueue();
}
} // namespace

const OverlayDrawItem* const* LitOverlayList(LitWorldMode* mode, uint32_t* count)
{
    sLitOverlayEntries.clear();
    sLitOverlayItems.clear();
    *count = 0;
    if (!mode || !mode->mainSector)
        return nullptr;
    for (Sector* sector : OverlaySectors(mode))
        for (CFBehaviour* b : sector->KindList(BK_OVERLAY))
            if (b && b->kind == BK_OVERLAY)
                static_cast<BehaviourOverlay*>(b)->drawnByRenderer = 0;
    // The layer draws before the sets do, so the pass takes overlays in the sets' own draw order only up
    // to the first shown one that the set must draw: everything keeps its place on screen.
    bool open = true;
    for (tarsktech::overlay::BehaviourOverlaySet* set : ShownOverlaySets(mode))
    {
        if (!open)
            break;
        if (!set->head)
            continue;
        if (set->resort)
        {
            set->Sort();
            set->resort = 0;
        }
        BehaviourOverlay* o = set->head;
        do
        {
            const bool drawn = o != &set->root && o->colour[3] != 0 && o->NodeShown();
            if (drawn && (o->kind != BK_OVERLAY || !LitOverlayQueues(o)))
                open = false; // this one and all after it stay with their sets
            else if (drawn)
                sLitOverlayEntries.emplace_back(o);
            o = o->next;
        } while (open && o != set->head);
    }
    // Pointers only once the entries stop moving.
    for (const LitOverlayEntry& e : sLitOverlayEntries)
        sLitOverlayItems.push_back(&e);
    *count = uint32_t(sLitOverlayItems.size());
    return sLitOverlayItems.empty() ? nullptr : sLitOverlayItems.data();
}

void InstallLitOverlayList()
{
    SetOverlayListSource(LitOverlayList);
}

void RemoveLitOverlayList()
{
    SetOverlayListSource(nullptr);
    sLitOverlayEntries.clear();
    sLitOverlayItems.clear();
}
} // namespace tarsktech::lighting
