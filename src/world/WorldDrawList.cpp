// The world's draw list: entering and removing nodes, the stable sort, dropping stale items, the walker
// that draws layer by layer with the render callbacks between layers, and the callback table.
#include "world/WorldDrawList.h"

#include <cstring>

#include "app/ConfigStore.h"
#include "kernel/qkMemory.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/PortalViews.h"

namespace
{
// A feature bit: with light lists on (manageLights 2), the walker applies the default light list
// to the node.
constexpr uint32_t DlkNodeLitByList = 0x4000; // lit through the default light list
// Null until SetDrawListBlendProbe sets it; the walker learns nothing while it stays null.
DrawBlendProbe g_dlBlendProbe = nullptr;

DrawList* DlListOf(CFMode_World* w)
{
    return static_cast<DrawList*>(w->drawList);
}

// The draw list, made on first use with the world's visible-node capacity.
DrawList* DlEnsureList(CFMode_World* w)
{
    // When creation fails, the list stays null and callers give up at once.
    if (!w->drawList)
        w->drawList = CreateDrawList(w->maxVisibleNodes);
    return DlListOf(w);
}

// Blank items carry layer 0x7FFFFFFF, above any int8 layer, so they sort to the end. See-through
// keys are negated depths: depths 3 and 7 give -3 and -7, so the item at depth 7 is drawn first.
bool DlPrecedes(const DrawItem& a, const DrawItem& b)
{
    // a goes before b only when strictly smaller, so equal items keep their order.
    if (a.layer != b.layer)
        return a.layer < b.layer;
    // Within a layer the solid items first, so that the blended ones find everything behind them drawn.
    const uint32_t aSee = a.flags & DRAW_ITEM_SEE_THROUGH, bSee = b.flags & DRAW_ITEM_SEE_THROUGH;
    if (aSee != bSee)
        return bSee != 0;
    return a.key < b.key;
}

RenderCallbackRecord* DlCallbacks(CFMode_World* w)
{
    return static_cast<RenderCallbackRecord*>(w->renderCallbacks);
}

void DlTellLevel(CFWorldNode* node, int32_t variant)
{
    ForEachNodeBehaviour(node, [variant](CFBehaviour* b) { b->SetVisibilityLevel(variant); });
}

// Clears the in-view flag only for a node that was view tested and has no item left in any
// variant.
void DlClearInViewWhenGone(CFWorldNode* node, const DrawRecord* r)
{
    if (!(node->FeatureFlags() & NODE_VIEW_TESTED))
        return;
    for (uint16_t index : r->drawListIndex)
        if (index != kNoDrawItem)
            return;
    node->FeatureFlags() &= ~NODE_IN_VIEW;
}

void DlRunVariant(CFWorldNode* node, uint32_t variant, CFDisplayContext* context)
{
    BehaviourBlock& block = node->Behaviours();
    switch (variant)
    {
    // Variants 3 and above all run RunRender3.
    case 0:
        block.RunRender0(context);
        break;
    case 1:
        block.RunRender1(context);
        break;
    case 2:
        block.RunRender2(context);
        break;
    default:
        block.RunRender3(context);
        break;
    }
}
} // namespace

void SetDrawListBlendProbe(DrawBlendProbe probe)
{
    g_dlBlendProbe = probe;
}

DrawList* CreateDrawList(int32_t capacity)
{
    // A capacity of zero or less gives no list. A larger capacity is clamped, so a stored index
    // can never equal the 0xFFFF that means none.
    if (capacity <= 0)
        return nullptr;
    if (capacity > 0xFFFF)
        capacity = 0xFFFF; // the draw record's indices are 16-bit, 0xFFFF meaning none
    auto* list = static_cast<DrawList*>(qkAllocate(sizeof(DrawList)));
    if (!list)
        return nullptr;
    list->items = static_cast<DrawItem*>(qkAllocate(sizeof(DrawItem) * size_t(capacity)));
    list->scratch = static_cast<DrawItem*>(qkAllocate(sizeof(DrawItem) * size_t(capacity)));
    if (!list->items || !list->scratch)
    {
        qkFree(list->items);
        qkFree(list->scratch);
        qkFree(list);
        return nullptr;
    }
    // Every slot starts blank, so slots past the count never look live.
    for (int32_t i = 0; i < capacity; ++i)
        list->items[i].Blank();
    list->capacity = capacity;
    list->count = 0;
    return list;
}

void DestroyDrawList(DrawList* list)
{
    if (!list)
        return;
    qkFree(list->items);
    qkFree(list->scratch);
    qkFree(list);
}

void SortDrawItems(DrawItem* items, DrawItem* scratch, int32_t count)
{
    if (!items || !scratch || count < 2)
        return;
    DrawItem* from = items;
    DrawItem* to = scratch;
    // Runs of width 1, 2, 4 and so on are merged back and forth between the two arrays. Example: a
    // count of 5 takes three passes and ends in scratch, so the result is copied back into items.
    for (int32_t width = 1; width < count; width *= 2)
    {
        for (int32_t lo = 0; lo < count; lo += 2 * width)
        {
            const int32_t mid = lo + width < count ? lo + width : count;
            const int32_t hi = lo + 2 * width < count ? lo + 2 * width : count;
            int32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi)
                to[o++] = DlPrecedes(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid)
                to[o++] = from[a++];
            while (b < hi)
                to[o++] = from[b++];
        }
        DrawItem* t = from;
        from = to;
        to = t;
    }
    if (from != items)
        memcpy(items, from, sizeof(DrawItem) * size_t(count));
}

void CFMode_World::AddNodeToDrawList(CFWorldNode* node, int32_t clipIndex, int32_t secondClipIndex)
{
    if (!node || !node->data)
        return;
    NodePage* const data = node->data;
    const uint32_t slot = node->slot;
    DrawRecord* r = data->drawRecord[slot];
    DrawList* list = DlEnsureList(this);
    if (!r || !list)
        return;
    uint32_t& flags = data->featureFlags[slot];
    // Cleared so that PrepareDrawList runs the node's prepare-render again this frame.
    flags &= ~NODE_PREPARED_IN_SHADOW_PASS;
    const uint32_t common = DrawItemCommonFlags(clipIndex, secondClipIndex, visibilityFrame, currentViewport);
    // Only the variants the node draws in (render bits 0x4 to 0x20 are variants 0 to 3). Refreshing an
    // item calls nothing, so the node is read once; after a new item's behaviours were told it is read
    // again.
    uint32_t features = flags;
    uint32_t word = r->renderWord;
    float depth = DrawRecordDepth(r);
    for (uint32_t v = 0; v < 4; ++v)
    {
        // The render bits from variant v upward; the trailing-zero count skips to the next variant
        // the node draws. Example: render bits 0x4 and 0x10 give variants 0 and 2, and the loop
        // stops at v = 3.
        const uint32_t from = (features & NODE_RENDER_ANY) >> (2 + v);
        if (!from)
            break;
        v += uint32_t(__builtin_ctz(from));
        const DrawItem item = MakeDrawItem(node, depth, word, v, common, DrawRecordSeeThrough(r));
        if (RefreshDrawItem(list, r, item, v))
            continue;
        // A new item goes at the end, unsorted.
        if (list->count >= list->capacity)
            continue; // full: the item is dropped and the index stays none
        list->items[list->count] = item;
        r->drawListIndex[v] = uint16_t(list->count);
        ++list->count;
        // The behaviours may change the node, so its flags, render word and depth are read again
        // before the next variant.
        ForEachNodeBehaviour(node, [v](CFBehaviour* b) { b->RefreshVisibilityLevel(int32_t(v)); });
        features = flags;
        word = r->renderWord;
        depth = DrawRecordDepth(r);
    }
}

void CFMode_World::RemoveNodeFromDrawList(CFWorldNode* node)
{
    DrawList* list = DlListOf(this);
    if (!list || !node || !node->data)
        return;
    DrawRecord* r = node->GetDrawRecord(false);
    if (!r)
        return;
    // While a sort is pending, the stored indices are used directly; otherwise the whole list is
    // searched for the node's items.
    if (drawListNeedsSorting)
    {
        for (uint32_t v = 0; v < 4; ++v)
        {
            const uint16_t index = r->drawListIndex[v];
            if (index == kNoDrawItem || index >= list->capacity)
                continue;
            list->items[index].Blank();
            DlTellLevel(node, int32_t(v));
        }
    }
    else
    {
        bool any = false;
        for (uint16_t index : r->drawListIndex)
            any |= index != kNoDrawItem;
        if (any)
            for (int32_t i = 0; i < list->count; ++i)
                if (list->items[i].node == node)
                {
                    const int32_t v = int32_t(list->items[i].Variant());
                    list->items[i].Blank();
                    DlTellLevel(node, v);
                }
    }
    // Every index goes back to none, whichever way the items were found.
    for (uint16_t& index : r->drawListIndex)
        index = kNoDrawItem;
    if (node->FeatureFlags() & NODE_VIEW_TESTED)
        node->FeatureFlags() &= ~NODE_IN_VIEW;
}

void CFMode_World::PrepareDrawList()
{
    DrawList* list = DlListOf(this);
    if (!list)
        return;
    if (drawListNeedsSorting)
    {
        SortDrawItems(list->items, list->scratch, list->count);
        drawListNeedsSorting = 0;
    }
    // An item refreshed this frame carries these three low bits of the frame. Example: at frame 13
    // the stamp is 5, so an item last stamped at frame 12 (stamp 4) is dropped.
    const uint32_t stamp = visibilityFrame & 0x7;
    // Stale items first, so that a live item of the same node and variant, wherever it sorted, keeps
    // its index; the nodes of dropped items wait in the scratch array for their in-view check.
    int32_t dropped = 0;
    for (int32_t j = 0; j < list->count; ++j)
    {
        DrawItem& item = list->items[j];
        CFWorldNode* node = item.node;
        if (item.Live() && item.Stamp() == stamp && node && node->data)
            continue;
        if (node && node->data)
            if (DrawRecord* r = node->GetDrawRecord(false))
            {
                const uint32_t v = item.Variant() & 0x3;
                r->drawListIndex[v] = kNoDrawItem;
                DlTellLevel(node, int32_t(v));
                list->scratch[dropped++].node = node;
            }
        // Dropped items stay in place as blanks; the next sort moves them to the end.
        item.Blank();
    }
    int32_t lastLive = -1;
    for (int32_t j = 0; j < list->count; ++j)
    {
        DrawItem& item = list->items[j];
        CFWorldNode* node = item.node;
        if (!node)
            continue;
        if (DrawRecord* r = node->GetDrawRecord(false))
            r->drawListIndex[item.Variant() & 0x3] = uint16_t(j);
        uint32_t& features = node->FeatureFlags();
        // The shadow-pass flag makes prepare-render run once per node per frame, even for a node
        // with several items.
        if ((features & NODE_PREPARE_RENDER) && !(features & NODE_PREPARED_IN_SHADOW_PASS))
        {
            node->Behaviours().RunPrepareRender();
            features |= NODE_PREPARED_IN_SHADOW_PASS;
        }
        lastLive = j;
    }
    // Runs only after the indices are rebuilt, so a node that still has a live item of another
    // variant keeps its in-view flag.
    for (int32_t k = 0; k < dropped; ++k)
        if (const DrawRecord* r = list->scratch[k].node->GetDrawRecord(false))
            DlClearInViewWhenGone(list->scratch[k].node, r);
    // The count is trimmed to the last live item but never below 1; with no live items it covers
    // one blank slot, which the walker skips.
    list->count = lastLive + 1 > 0 ? lastLive + 1 : 1;
}

void CFMode_World::DrawListWalker()
{
    PrepareDrawList();
    DrawList* list = DlListOf(this);
    RenderCallbackRecord* cbs = DlCallbacks(this);
    const int32_t used = cbs ? renderCallbackUsed : 0;
    int32_t cursor = 0;
    // Below any int8 layer, so the first drawn item counts as a change of layer.
    int32_t lastLayer = -129;
    const uint32_t stamp = visibilityFrame & 0x7;
    const bool lightLists = manageLights == 2;
    // Shared with the props' own lighting, so a node's list is applied once whoever draws it; each walk
    // starts afresh.
    lastLitNode = nullptr;
    auto call = [this](const RenderCallbackRecord& r)
    {
        if (r.function)
            r.function(this, r.user);
    };
    const int32_t count = list ? list->count : 0;
    for (int32_t j = 0; j < count; ++j)
    {
        const DrawItem item = list->items[j];
        if (!item.Live() || item.Stamp() != stamp || int32_t(item.Viewport()) != currentViewport || !item.node)
            continue;
        // The layer byte is read signed, from -128 to 127, the same range as the callbacks'
        // layers.
        const int32_t layer = int8_t(uint8_t(item.layer));
        if (layer != lastLayer)
        {
            // Callbacks are kept sorted by layer. A BEFORE callback fires only when the walk
            // enters its layer from below. An AFTER callback stays at the cursor until a higher
            // layer comes. Example: a callback at layer 2 with both flags, and items at layers 0,
            // 2 and 5, fires before the first layer-2 item and again before the first layer-5
            // item.
            if (cursor < used && layer >= cbs[cursor].layer)
            {
                for (;;)
                {
                    const RenderCallbackRecord& r = cbs[cursor];
                    bool advanced = false;
                    if ((r.flags & RENDER_CALLBACK_BEFORE) && lastLayer < r.layer &&
                        !((r.flags & RENDER_CALLBACK_EXACT_LAYER) && layer != r.layer))
                        call(r);
                    if (!(r.flags & RENDER_CALLBACK_AFTER))
                    {
                        ++cursor;
                        advanced = true;
                    }
                    else if (layer > r.layer)
                    {
                        if (!((r.flags & RENDER_CALLBACK_EXACT_LAYER) && lastLayer != r.layer))
                            call(r);
                        ++cursor;
                        advanced = true;
                    }
                    if (!advanced || cursor >= used || layer < cbs[cursor].layer)
                        break;
                }
            }
            lastLayer = layer;
        }
        CFWorldNode* node = item.node;
        if (lightLists && (node->FeatureFlags() & DlkNodeLitByList))
        {
            // The list is applied again unless this node was lit last and the default-lights flag
            // is still set; props' own lighting shares these two values.
            if (!(node == lastLitNode && (worldFlags & WORLD_DEFAULT_LIGHTS_LAST)))
            {
                ApplyLightList(defaultLightList, node);
                worldFlags |= WORLD_DEFAULT_LIGHTS_LAST;
                lastLitNode = node;
            }
            GetAmbientColour(node, ambientColour);
        }
        // The item is drawn through its room's view record; the second record hands over its clip word.
        PortalViewRecord* clip = PortalViewRecordAt(this, int8_t(uint8_t(item.flags & DRAW_ITEM_CLIP_MASK)));
        if (clip)
            if (const PortalViewRecord* second =
                    PortalViewRecordAt(this, int8_t(uint8_t(item.flags >> DRAW_ITEM_SECOND_CLIP_SHIFT))))
                clip->currentClip = second->clip;
        PortalWalk* walk = clip ? WorldPortalWalk(this, false) : nullptr;
        if (walk)
            walk->drawing = clip;
        // A solid item that drew learns whether it blended; its place follows from the next sort.
        const bool learn = g_dlBlendProbe && item.Variant() == 1;
        const DrawBlendCounts before = learn ? g_dlBlendProbe() : DrawBlendCounts{0, 0};
        DlRunVariant(node, item.Variant(), nullptr);
        if (learn)
        {
            const DrawBlendCounts after = g_dlBlendProbe();
            if (after.draws != before.draws && node->data)
                if (DrawRecord* r = node->GetDrawRecord(false))
                    SetDrawRecordSeeThrough(r, after.blended != before.blended);
        }
        if (walk)
        {
            // The walk's drawing record and the clip are reset after each item, so the next item
            // starts without them.
            walk->drawing = nullptr;
            clip->currentClip = 0;
        }
    }
    // Callbacks not reached by any item fire after the last item. An exact-layer callback fires
    // only if its layer was the last one drawn. With no items, lastLayer stays at -129, so every
    // BEFORE and AFTER callback fires except the exact-layer ones.
    for (; cursor < used; ++cursor)
    {
        const RenderCallbackRecord& r = cbs[cursor];
        if ((r.flags & RENDER_CALLBACK_EXACT_LAYER) && r.layer != lastLayer)
            continue;
        if ((r.flags & RENDER_CALLBACK_BEFORE) && lastLayer < r.layer)
            call(r);
        if (r.flags & RENDER_CALLBACK_AFTER)
            call(r);
    }
}

uint32_t CFMode_World::AddRenderCallback(int32_t layer, RenderCallbackFn function, void* user,
                                         uint8_t callbackFlags, uint32_t id)
{
    RenderCallbackRecord* cbs = DlCallbacks(this);
    // Returns 0 when there is no table or it is full.
    if (!cbs || renderCallbackUsed >= renderCallbackCount)
        return 0;
    // A given id moves the automatic counter past it, so later automatic ids do not repeat it,
    // until the 16-bit counter wraps.
    if (id == 0)
        id = nextRenderCallbackId++;
    else
        nextRenderCallbackId = uint16_t((id > nextRenderCallbackId ? id : nextRenderCallbackId) + 1);
    const int8_t l = int8_t(layer);
    int32_t at = 0;
    // The new callback goes after lower layers and after its own layer's callbacks without AFTER,
    // but before its own layer's AFTER callbacks. Example: adding a layer-2 callback to [1, 2
    // before, 2 after, 3] puts it at index 2.
    while (at < renderCallbackUsed &&
           !(cbs[at].layer > l || (cbs[at].layer == l && (cbs[at].flags & RENDER_CALLBACK_AFTER))))
        ++at;
    memmove(&cbs[at + 1], &cbs[at], sizeof(RenderCallbackRecord) * size_t(renderCallbackUsed - at));
    cbs[at] = {function, user, id, l, callbackFlags};
    ++renderCallbackUsed;
    return id;
}

int32_t CFMode_World::RemoveRenderCallback(uint32_t id)
{
    RenderCallbackRecord* cbs = DlCallbacks(this);
    // Only the first record with that id is removed. Returns 1 when one is found and 0 otherwise.
    for (int32_t i = 0; cbs && i < renderCallbackUsed; ++i)
        if (cbs[i].id == id)
        {
            memmove(&cbs[i], &cbs[i + 1], sizeof(RenderCallbackRecord) * size_t(renderCallbackUsed - i - 1));
            --renderCallbackUsed;
            return 1;
        }
    return 0;
}
