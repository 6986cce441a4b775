// Off-screen views: a behaviour asks the world to draw the scene into the render target it made current.
#include "world/CFMode_World.h"

#include <vector>

#include "app/ModeStack.h"
#include "kernel/services/qkLog.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/ViewCulling.h"
#include "world/WorldDrawList.h"

// One request at a time: a view drawn inside another view would start again without end.
static OffscreenSceneRequest* g_openRequest = nullptr;

OffscreenSceneRequest* CFMode_World::OpenOffscreenRequest()
{
    return g_openRequest;
}

bool CFMode_World::BeginOffscreenSceneRender(OffscreenSceneRequest* request, int32_t kind, int32_t mode)
{
    if (!request || g_openRequest)
        return false;
    request->kind = kind;
    request->mode = mode;
    request->open = 1;
    g_openRequest = request;
    return true;
}

void CFMode_World::EndOffscreenSceneRender(OffscreenSceneRequest* request)
{
    if (!request || g_openRequest != request)
        return;
    request->open = 0;
    g_openRequest = nullptr;
}

static bool DrawsOffscreenViews(CFMode_World* world)
{
    return (world->worldFlags & WORLD_OFFSCREEN_VIEWS) &&
           !(world->worldFlags & (WORLD_NOT_UPDATED | WORLD_NOT_RENDERED)) && world->loadState == 4;
}

void CFMode_World::RenderOffscreenViews(const Frustum& frustum)
{
    if (!g_openRequest)
        return;
    if (!owner)
    {
        if (DrawsOffscreenViews(this))
            RenderOffscreenView(frustum);
        return;
    }
    for (int32_t i = 0; i < owner->Count(); ++i)
    {
        CFMode* mode = owner->ModeAt(i);
        if (!mode || !(mode->flags & MODE_FLAG_WORLD))
            continue;
        auto* world = static_cast<CFMode_World*>(mode);
        if (DrawsOffscreenViews(world))
            world->RenderOffscreenView(frustum);
    }
}

namespace
{
// Off-screen views test nodes under a view bit past the four viewports' bits.
constexpr int32_t WoOffscreenViewIndex = 4;
// The node bits that the off-screen view's visibility and preparation change and the main view owns.
constexpr uint32_t WoMainViewFeatures = NODE_IN_VIEW | NODE_PREPARED_IN_SHADOW_PASS;

struct WoKeptNode
{
    CFWorldNode* node;
    uint32_t features; // the WoMainViewFeatures bits before the view
};

// Puts back what the off-screen view changed on the main list's nodes: their indices into the main
// list (a live item of this frame wins over a stale one) and their in-view and prepared bits.
void WoRestoreMainBookkeeping(DrawList* mainList, const DrawList* viewList, uint32_t stamp,
                              const std::vector<WoKeptNode>& kept)
{
    for (int32_t j = 0; j < viewList->count; ++j)
    {
        CFWorldNode* node = viewList->items[j].node;
        if (!node || !node->data)
            continue;
        if (DrawRecord* r = node->GetDrawRecord(false))
            r->drawListIndex[viewList->items[j].Variant() & 0x3] = kNoDrawItem;
        if (node->FeatureFlags() & NODE_VIEW_TESTED)
            node->FeatureFlags() &= ~NODE_IN_VIEW;
    }
    for (int32_t pass = 0; mainList && pass < 2; ++pass)
        for (int32_t j = 0; j < mainList->count; ++j)
        {
            const DrawItem& item = mainList->items[j];
            if (!item.node || !item.node->data || (pass == 1 && !(item.Live() && item.Stamp() == stamp)))
                continue;
            if (DrawRecord* r = item.node->GetDrawRecord(false))
                r->drawListIndex[item.Variant() & 0x3] = uint16_t(j);
        }
    for (const WoKeptNode& k : kept)
        if (k.node->data)
            k.node->FeatureFlags() = (k.node->FeatureFlags() & ~WoMainViewFeatures) | k.features;
}

// The nodes of the request's kinds: each node through its first behaviour of the kind, so a node with
// two such behaviours is tested once a kind.
void WoCollectKindListed(CFMode_World* world, Sector* sector, const ViewTestContext& view,
                         const OffscreenSceneRequest& request)
{
    for (int32_t k = 0; k < request.kindCount; ++k)
        for (CFBehaviour* b : sector->KindList(request.kinds[k]))
        {
            CFWorldNode* n = b ? b->node : nullptr;
            if (!n || !n->data || n->FirstBehaviourOfKind(request.kinds[k]) != b)
                continue;
            if (!(n->StateFlags() & NODE_STATE_VISIBLE) || !(n->FeatureFlags() & NODE_RENDER_ANY) ||
                !n->GetDrawRecord(false))
                continue;
            NodePrepareForView(world, n, view);
        }
}

// A kind-listed view draws render variants 0 to 2 only: the late variant's items go before the walk.
void WoDropLateVariant(DrawList* list)
{
    for (int32_t j = 0; j < list->count; ++j)
    {
        DrawItem& item = list->items[j];
        if (!item.node || item.Variant() != 3)
            continue;
        if (item.node->data)
            if (DrawRecord* r = item.node->GetDrawRecord(false))
                if (r->drawListIndex[3] == uint16_t(j))
                    r->drawListIndex[3] = kNoDrawItem;
        item.Blank();
    }
}
} // namespace

void CFMode_World::RenderOffscreenView(const Frustum& frustum)
{
    // The view's own visibility in a list of its own: the main list may be in the middle of its walk
    // (a camera plane draws its view from PrepareRender), so it is left as it is.
    if (!offscreenDrawList)
    {
        offscreenDrawList = CreateDrawList(maxVisibleNodes);
        if (!offscreenDrawList)
        {
            qkLog("CFMode_World: no memory for the off-screen draw list of %d nodes\n", maxVisibleNodes);
            return;
        }
    }
    auto* viewList = static_cast<DrawList*>(offscreenDrawList);
    auto* mainList = static_cast<DrawList*>(drawList);
    std::vector<WoKeptNode> kept;
    if (mainList)
    {
        kept.reserve(size_t(mainList->count));
        for (int32_t j = 0; j < mainList->count; ++j)
            if (CFWorldNode* node = mainList->items[j].node; node && node->data)
                kept.push_back({node, node->FeatureFlags() & WoMainViewFeatures});
    }
    const Frustum savedFrustum = viewFrustum;
    const uint32_t savedPhase = currentPhase;
    const uint32_t savedSorting = drawListNeedsSorting;
    drawList = viewList;
    drawListNeedsSorting = 0;
    viewFrustum = frustum;
    ViewTestContext view;
    BuildViewTestContextFromFrustum(&view, frustum, 1u << WoOffscreenViewIndex);
    currentPhase = 8;
    const OffscreenSceneRequest* request = g_openRequest;
    const bool kindListed = request && request->kinds && request->kindCount > 0;
    for (WorldSectorCell* c = sectorHead; c; c = c->next)
    {
        if (!c->sector)
            continue;
        if (kindListed)
            WoCollectKindListed(this, c->sector, view, *request);
        else if (c->sector->flags & SECTOR_RECORD_0x10)
            CollectVisibleSectorNodes(this, c->sector, &view);
    }
    if (kindListed)
        WoDropLateVariant(viewList);
    if (!(worldFlags & WORLD_DRAW_LIST_UNSORTED))
        drawListNeedsSorting = 1;
    currentPhase = 4;
    RenderPasses();
    currentPhase = savedPhase;
    viewFrustum = savedFrustum;
    drawListNeedsSorting = savedSorting;
    drawList = mainList;
    WoRestoreMainBookkeeping(mainList, viewList, visibilityFrame & 0x7, kept);
    // Nothing of the view outlives it: a node destroyed before the next view is never found here.
    for (int32_t j = 0; j < viewList->count; ++j)
        viewList->items[j].Blank();
    viewList->count = 0;
}
