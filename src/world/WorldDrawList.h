// The world's draw list: draw items sorted by layer then depth, the render-callback records called
// between layers, and the render-pass record. Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "world/CFWorldNode.h"

class CFMode_World;

// Draw item flags.
enum : uint32_t
{
    DRAW_ITEM_CLIP_MASK = 0xFF,
    DRAW_ITEM_SECOND_CLIP_SHIFT = 8,
    DRAW_ITEM_STAMP_SHIFT = 16, // 3 bits: the low bits of the visibility frame
    DRAW_ITEM_LIVE = 0x80000,
    DRAW_ITEM_VARIANT_SHIFT = 20, // 4 bits
    DRAW_ITEM_VIEWPORT_SHIFT = 24, // 4 bits
    DRAW_ITEM_EXTRA_SHIFT = 28,
    // One of the extra bits: the item blends, so it sorts after the solid items of its layer, farthest
    // first.
    DRAW_ITEM_SEE_THROUGH = 0x10000000,
};

constexpr float kDrawItemEmptyKey = 3.4028235e38f;
constexpr int32_t kDrawItemEmptyLayer = 0x7FFFFFFF;
constexpr uint16_t kNoDrawItem = 0xFFFF;

struct DrawItem
{
    float key;
    int32_t layer;
    CFWorldNode* node;
    uint32_t flags;

    void Blank()
    {
        key = kDrawItemEmptyKey;
        layer = kDrawItemEmptyLayer;
        node = nullptr;
        flags = 0;
    }
    bool Live() const { return (flags & DRAW_ITEM_LIVE) != 0; }
    uint32_t Stamp() const { return (flags >> DRAW_ITEM_STAMP_SHIFT) & 0x7; }
    uint32_t Variant() const { return (flags >> DRAW_ITEM_VARIANT_SHIFT) & 0xF; }
    uint32_t Viewport() const { return (flags >> DRAW_ITEM_VIEWPORT_SHIFT) & 0xF; }
};

struct DrawList
{
    DrawItem* items;
    DrawItem* scratch;
    int32_t capacity;
    int32_t count;
};

// The flags each item of a node gets this frame: its two clip indices, the stamp of the visibility frame,
// live and the viewport.
inline uint32_t DrawItemCommonFlags(int32_t clipIndex, int32_t secondClipIndex, uint32_t visibilityFrame,
                                    int32_t viewport)
{
    return (uint32_t(clipIndex) & 0xFF) | (uint32_t(secondClipIndex) & 0xFF) << 8 |
           (visibilityFrame & 0x7) << DRAW_ITEM_STAMP_SHIFT | DRAW_ITEM_LIVE |
           (uint32_t(viewport) & 0xF) << DRAW_ITEM_VIEWPORT_SHIFT;
}

// Overwrites the item the list holds for the node's variant, where the draw record's index says, when
// it is still that node's and variant's: how a node seen frame after frame keeps its place. False when
// the node has no such item and must be added. The capacity is at most 0xFFFF, so an index of none is
// never below it.
inline bool RefreshDrawItem(DrawList* list, DrawRecord* r, const DrawItem& item, uint32_t variant)
{
    const uint16_t index = r->drawListIndex[variant];
    if (index >= list->capacity)
        return false;
    DrawItem& held = list->items[index];
    if (held.node != item.node || held.Variant() != variant)
        return false;
    held.key = item.key; // the node is the same
    held.layer = item.layer;
    held.flags = item.flags;
    return true;
}

// Whether the node's solid variant blends (a picture with soft or clear edges), kept in the low bits of
// the draw record's reserved2: set by the prop that draws it, or learnt by the walker when it has a blend
// probe. Until either says,
// the node is taken as blending, so it never hides what it should be blended over.
constexpr uint32_t kDrawRecordSeeThrough = 0x1;
constexpr uint32_t kDrawRecordBlendKnown = 0x2;
inline bool DrawRecordSeeThrough(const DrawRecord* record)
{
    return (record->reserved2 & (kDrawRecordSeeThrough | kDrawRecordBlendKnown)) != kDrawRecordBlendKnown;
}
inline bool DrawRecordBlendKnown(const DrawRecord* record)
{
    return (record->reserved2 & kDrawRecordBlendKnown) != 0;
}
inline void SetDrawRecordSeeThrough(DrawRecord* record, bool seeThrough)
{
    record->reserved2 = (record->reserved2 & ~kDrawRecordSeeThrough) | kDrawRecordBlendKnown |
                        (seeThrough ? kDrawRecordSeeThrough : 0u);
}

// What the display has drawn so far: draw calls, and those of them that blended. The walker reads it
// around each solid item to learn whether the node blends.
struct DrawBlendCounts
{
    uint32_t draws;
    uint32_t blended;
};
using DrawBlendProbe = DrawBlendCounts (*)();
void SetDrawListBlendProbe(DrawBlendProbe probe); // null: nothing is learnt

// The node's item of the variant, in the layer its render word gives the variant. Variant 1 draws solid
// meshes: nearest first, so that depth testing rejects what they hide. The other variants, and a solid
// variant that blends, draw after them farthest first, so that each blends over what lies behind it.
inline DrawItem MakeDrawItem(CFWorldNode* node, float depth, uint32_t renderWord, uint32_t variant,
                             uint32_t common, bool solidSeeThrough)
{
    const bool seeThrough = variant != 1 || solidSeeThrough;
    DrawItem item;
    item.key = seeThrough ? -depth : depth;
    item.layer = int8_t(uint8_t(renderWord >> (8 * variant)));
    item.node = node;
    item.flags = common | variant << DRAW_ITEM_VARIANT_SHIFT | (seeThrough ? uint32_t(DRAW_ITEM_SEE_THROUGH) : 0u);
    return item;
}

// A node's draw priority: the layer byte of render variant 1, where props draw their solid meshes. The
// list sorts by layer before depth, so a higher priority draws after everything of a lower one, however
// near (text on a face that it lies in front of without writing depth).
constexpr uint32_t kDrawPriorityVariant = 1;
inline int8_t DrawRecordPriority(const DrawRecord* record)
{
    return int8_t(uint8_t(record->renderWord >> (8 * kDrawPriorityVariant)));
}
inline void SetDrawRecordPriority(DrawRecord* record, int8_t priority)
{
    const uint32_t shift = 8 * kDrawPriorityVariant;
    record->renderWord = (record->renderWord & ~(0xFFu << shift)) | uint32_t(uint8_t(priority)) << shift;
}

// A new draw list of that capacity (at most 0xFFFF items), all blank; null without memory.
DrawList* CreateDrawList(int32_t capacity);
void DestroyDrawList(DrawList* list);
// The stable bottom-up merge sort by layer, then solid before see-through, then key; equal items keep
// their order.
void SortDrawItems(DrawItem* items, DrawItem* scratch, int32_t count);

// Render-callback flags.
enum : uint8_t
{
    RENDER_CALLBACK_BEFORE = 0x1,
    RENDER_CALLBACK_AFTER = 0x2,
    RENDER_CALLBACK_EXACT_LAYER = 0x4,
};

using RenderCallbackFn = void (*)(CFMode_World* world, void* user);

// Kept in the world's render-callback table (three pointer-sized words a record).
struct RenderCallbackRecord
{
    RenderCallbackFn function;
    void* user;
    uint32_t id;
    int8_t layer;
    uint8_t flags;
};
static_assert(sizeof(RenderCallbackRecord) <= 3 * sizeof(void*), "a render callback fits its table slot");

// Render-pass record flags (the record's first byte).
enum : uint8_t
{
    PASS_AMBIENT = 0x2,
    PASS_ENABLED = 0x4,
};

struct WorldPassRecord
{
    uint8_t flags;
    void* data; // the pass's own data, for BeginPass and EndPass
};

// The node's depth value: how far ahead of the camera the view test found it (ViewDepthOf), or the squared
// distance a fade test wrote. Inline: the view test writes it for every node.
inline float DrawRecordDepth(const DrawRecord* record)
{
    float f;
    memcpy(&f, &record->reserved0, sizeof f);
    return f;
}
inline void SetDrawRecordDepth(DrawRecord* record, float depth)
{
    memcpy(&record->reserved0, &depth, sizeof depth);
}
