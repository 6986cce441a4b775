// The world's draw list: draw items sorted by layer then depth, the render-callback records called
// between layers, and the render-pass record. Main thread only.
#pragma once

#include <cstdint>

class CFMode_World;
class CFWorldNode;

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

// A new draw list of that capacity (at most 0xFFFF items), all blank; null without memory.
DrawList* CreateDrawList(int32_t capacity);
void DestroyDrawList(DrawList* list);
// The stable bottom-up merge sort by layer, then key; equal items keep their order.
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

// The node's depth value: the draw record's squared camera distance (-1 written for view 1).
float DrawRecordDepth(const struct DrawRecord* record);
void SetDrawRecordDepth(struct DrawRecord* record, float depth);
