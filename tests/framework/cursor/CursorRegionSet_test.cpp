// Cursor region sets: builds over fixture node trees, flat hits with edges and hidden cursors, kind 3,
// and overlays placed in 3-D hit by a ray.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "framework/actions/FrameworkPools.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorRegionSet.h"
#include "framework/user/CursorEntry.h"

namespace
{
class FakeOverlay : public RegionOverlay
{
  public:
    FakeOverlay(float cx, float cy, float w, float h) : rect(cx, cy, w, h) {}
    ScreenRect GetScreenRect() override { return rect; }
    void GetScreenSize(float* w, float* h) override { *w = *h = 0.0f; }
    bool IsPlacedIn3D() override { return placed3D; }
    const float* GetWorldMatrix() override { return matrix; }
    // A camera at z -10 looking along +z through the point (x 640, y 360) at the plane z 0.
    bool GetCursorRay(float x, float y, float* origin, float* direction) override
    {
        origin[0] = x * 640.0f;
        origin[1] = y * 360.0f;
        origin[2] = -10.0f;
        direction[0] = 0.0f;
        direction[1] = 0.0f;
        direction[2] = 200000.0f;
        return true;
    }
    ScreenRect rect;
    bool placed3D = false;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A node: its parent, its region kind (-1 none) and value, and its overlay.
struct FakeNode
{
    int parent;
    int kind;
    int value;
    FakeOverlay* overlay;
};

class FakeTree : public RegionNodeSource
{
  public:
    uint32_t CollectBelow(const void* node, int32_t kind, const void** out, uint32_t capacity) override
    {
        uint32_t n = 0;
        for (size_t i = 0; i < nodes.size() && n < capacity; ++i)
            if (nodes[i].kind == kind && IsBelow(&nodes[i], node))
                out[n++] = &nodes[i];
        return n;
    }
    int32_t RegionKind(const void* node) override { return At(node).kind; }
    int32_t RegionValue(const void* node) override { return At(node).value; }
    RegionOverlay* Overlay(const void* node) override { return At(node).overlay; }
    bool IsBelow(const void* node, const void* ancestor) override
    {
        for (int p = At(node).parent; p >= 0; p = nodes[size_t(p)].parent)
            if (&nodes[size_t(p)] == ancestor)
                return true;
        return false;
    }
    const FakeNode& At(const void* node) { return *static_cast<const FakeNode*>(node); }
    const void* Node(int i) { return &nodes[size_t(i)]; }
    std::vector<FakeNode> nodes;
};

class ShownCursor : public CCursor
{
  public:
    void GetPosition2(float* out) override
    {
        out[0] = x;
        out[1] = y;
    }
    void GetPrevious2(float* out) override
    {
        out[0] = px;
        out[1] = py;
    }
    float x = 0, y = 0, px = 0, py = 0;
};
} // namespace

TEST(CursorRegions, ItemTakesNoneOfItsNestedComponentsRegions)
{
    FakeOverlay own(0, 0, 100, 100), a(0, 0, 10, 10), b(0, 0, 10, 10), c(0, 0, 10, 10), d(0, 0, 10, 10);
    FakeTree tree;
    tree.nodes = {
        {-1, -1, 0, &own},   // 0 the item
        {0, 0, 11, &a},      // 1 its own selection region
        {0, -1, 0, nullptr}, // 2 a nested component
        {2, 0, 22, &b},      // 3 the component's selection region
        {0, -1, 0, nullptr}, // 4 another component
        {4, 1, 33, &c},      // 5 its awareness region
        {0, 1, 44, &d},      // 6 the item's awareness region
        {0, 0, 55, nullptr}, // 7 a region without an overlay
    };
    CursorRegionSet set(kPoolMenus);
    const void* excluded[] = {tree.Node(2), tree.Node(4)};
    set.Build(&tree, tree.Node(0), 0, excluded, 2);
    ASSERT_EQ(set.selectionRegions.Count(), 2u);
    EXPECT_EQ(set.selectionRegions[0].overlay, &own);
    EXPECT_EQ(set.selectionRegions[0].value, 0);
    EXPECT_EQ(set.selectionRegions[1].value, 11);
    ASSERT_EQ(set.awarenessRegions.Count(), 1u);
    EXPECT_EQ(set.awarenessRegions[0].value, 44);
    RegionHit found;
    EXPECT_TRUE(set.FindByValue(11, &found));
    EXPECT_EQ(found.overlay, &a);
    EXPECT_FALSE(set.FindByValue(22, &found));

    // A handle (kind 2) never has its own overlay; a nested item's regions stay with it.
    CursorRegionSet handle(kPoolMenus);
    const void* nestedItem[] = {tree.Node(2)};
    handle.Build(&tree, tree.Node(0), 2, nestedItem, 1);
    EXPECT_EQ(handle.selectionRegions.Count(), 1u);
    EXPECT_EQ(handle.selectionRegions[0].value, 11);
    EXPECT_EQ(handle.awarenessRegions.Count(), 2u);
    handle.Clear();
    EXPECT_EQ(handle.selectionRegions.Capacity(), 0u);
    EXPECT_EQ(handle.GetFirstRegion(0).overlay, nullptr);
    EXPECT_EQ(handle.GetFirstRegion(5).overlay, nullptr);
}

TEST(CursorRegions, FlatHitsEdgesHiddenCursorAndKindThree)
{
    // Selection 100 x 90 at the centre; awareness 400 x 400 around it.
    FakeOverlay item(0, 0, 100, 90), aware(0, 0, 400, 400);
    FakeTree tree;
    tree.nodes = {{-1, -1, 0, &item}, {0, 1, 7, &aware}};
    CursorRegionSet set(kPoolMenus);
    set.Build(&tree, tree.Node(0), 0, nullptr, 0);
    set.Refresh();
    ShownCursor cursor;
    struct Case
    {
        float x, y; // normalised; 1 is 640 virtual units across, 360 up
        int32_t kind;
        RegionOverlay* expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0, &item},
        {50.0f / 640.0f, 45.0f / 360.0f, 0, &item}, // the corner: edges are inside
        {50.0f / 640.0f, 46.0f / 360.0f, 0, nullptr},
        {51.0f / 640.0f, 0.0f, 0, nullptr},
        {51.0f / 640.0f, 0.0f, 3, &aware}, // awareness only when no selection region is hit
        {0.0f, 0.0f, 3, &item},
        {0.0f, 0.0f, 1, &aware},
        {0.0f, 0.0f, 2, nullptr},
        {0.9f, 0.9f, 3, nullptr},
    };
    for (const Case& c : cases)
    {
        cursor.x = c.x;
        cursor.y = c.y;
        RegionHit hit;
        const bool found = set.HitTest(c.kind, &cursor, 0, &hit);
        EXPECT_EQ(found, c.expected != nullptr) << c.x << " " << c.kind;
        if (found)
            EXPECT_EQ(hit.overlay, c.expected) << c.x << " " << c.kind;
    }
    cursor.x = cursor.y = 0.0f;
    cursor.px = 0.9f;
    EXPECT_FALSE(set.IsHit(0, &cursor, 1)); // the previous position
    cursor.state &= uint8_t(~CURSOR_SHOWN);
    EXPECT_FALSE(set.IsHit(3, &cursor, 0)); // a hidden cursor never hits
    cursor.state |= CURSOR_SHOWN;
    CursorEntry entry;
    entry.cursors[0] = &cursor;
    entry.count = 1;
    CCursor* by = nullptr;
    EXPECT_TRUE(TestRegionCursors(set.GetFirstRegion(0), &entry, 0, &by));
    EXPECT_EQ(by, &cursor);
}

TEST(CursorRegions, ThreeDOverlaysByTheRayAgainstTwoTriangles)
{
    FakeOverlay placed(0, 0, 100, 50);
    placed.placed3D = true;
    placed.matrix[12] = 200.0f; // moved 200 units right
    FakeTree tree;
    tree.nodes = {{-1, -1, 0, &placed}};
    CursorRegionSet set(kPoolMenus);
    set.Build(&tree, tree.Node(0), 0, nullptr, 0);
    set.Refresh();
    ShownCursor cursor;
    struct Case
    {
        float sx, sy; // scene x and y the ray passes
        bool hit;
    };
    for (const Case& c : {Case{200, 0, true}, Case{151, -24, true}, Case{249, 24, true}, Case{160, 20, true},
                          Case{0, 0, false}, Case{251, 0, false}, Case{200, 26, false}})
    {
        cursor.x = c.sx / 640.0f;
        cursor.y = c.sy / 360.0f;
        EXPECT_EQ(set.IsHit(0, &cursor, 0), c.hit) << c.sx << " " << c.sy;
    }
}
