// Debug-variables menu on the null device: nothing while off, states set up and restored while on.
#include "display/qdDebugMenuDraw.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "kernel/qkDebugMenu.h"
#include "qdTestDisplay.h"

namespace
{
class DebugMenuDrawTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        qkDebugMenuResetState();
        qdInstallDebugMenuDrawer();
    }
    void TearDown() override
    {
        qkSetDebugMenuDrawer(nullptr);
        qkDebugMenuResetState();
        NullDisplayTest::TearDown();
    }
};
} // namespace

TEST_F(DebugMenuDrawTest, OffTouchesNoDeviceState)
{
    device->ClearCalls();
    qkDebugMenuUpdate();
    EXPECT_TRUE(device->calls.empty());
}

TEST_F(DebugMenuDrawTest, OnSetsUpAndRestoresTheStates)
{
    DebugMenuItem item = {};
    DebugMenu root = {0x1, 1, &item, -1, 0, 1};
    DebugMenuState& s = qkDebugMenuState();
    s.root = &root;
    s.flags = DEBUG_MENU_ENABLED;
    s.scrollX = 50;
    uint32_t depth = qdGetRenderStateValue(1, nullptr);
    uint32_t blend = qdGetRenderStateValue(2, nullptr);
    uint32_t mode = qdGetRenderStateValue(3, nullptr);
    uint32_t filter = qdGetSamplerState(0, 0, nullptr);
    qkDebugMenuUpdate();
    EXPECT_EQ(s.setUpCount, 0);
    EXPECT_EQ(s.sceneBegun, 0);
    EXPECT_EQ(s.scrollX, 25); // scrolls back a step a frame
    EXPECT_EQ(qdGetRenderStateValue(1, nullptr), depth);
    EXPECT_EQ(qdGetRenderStateValue(2, nullptr), blend);
    EXPECT_EQ(qdGetRenderStateValue(3, nullptr), mode);
    EXPECT_EQ(qdGetSamplerState(0, 0, nullptr), filter);
    EXPECT_EQ(qdGetRenderStateValue(25, nullptr), 0u); // lighting stays off
}

namespace
{
size_t CountDraws(const plGfxNullDevice* device, plGfxPrimitive type)
{
    size_t n = 0;
    for (const plGfxCall& c : device->calls)
        n += c.kind == plGfxCallKind::DrawPrimitiveUP && c.a == uint32_t(type);
    return n;
}

DebugMenuItem Item(const char* text, int32_t id, uint16_t flags = 0)
{
    DebugMenuItem item = {};
    snprintf(item.text, sizeof item.text, "%s", text);
    item.id = id;
    item.flags = flags;
    item.width = uint16_t(qkDebugMenuTextWidth(text));
    return item;
}

int g_changes = 0;
void CountChange(DebugValueChange*)
{
    ++g_changes;
}
} // namespace

TEST_F(DebugMenuDrawTest, GlyphsAndMarksArePoints)
{
    // The built-in '0': 20 lit pixels in its 6 x 12 cell.
    struct Case
    {
        const char* text;
        int32_t transparent;
        size_t points;
    };
    const Case cases[] = {{"0", 1, 20}, {"0", 0, 72}, {" ", 1, 0}, {" ", 0, 24}, {"00", 1, 40}};
    DebugMenuState& s = qkDebugMenuState();
    for (const Case& c : cases)
    {
        s.transparent = c.transparent;
        device->ClearCalls();
        qkDebugMenuDrawText(10, 10, c.text);
        EXPECT_EQ(CountDraws(device, plGfxPrimitive::PointList), c.points) << c.text << "/" << c.transparent;
    }
    EXPECT_EQ(qdDebugMenuGlyphWidth('0'), 6);
    EXPECT_EQ(qdDebugMenuGlyphWidth('W'), 12);
    // Mark 3 (the knob) has 16 set bits.
    s.transparent = 1;
    device->ClearCalls();
    qkDebugMenuDrawMark(3, 0, 0);
    EXPECT_EQ(CountDraws(device, plGfxPrimitive::PointList), 16u);
    // Shapes: a panel is one quad, a frame two strips, a groove one line list.
    device->ClearCalls();
    qkDebugMenuDrawPanel(0, 0, 10, 10, 120, 60, 0, 0);
    qkDebugMenuDrawFrame(0, 0, 10, 8, 0, 64, 64, 64);
    qkDebugMenuDrawGroove(0, 0, 10, 64, 64, 64);
    EXPECT_EQ(CountDraws(device, plGfxPrimitive::LineStrip), 2u);
    EXPECT_EQ(CountDraws(device, plGfxPrimitive::LineList), 1u);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP), 4u);
}

TEST_F(DebugMenuDrawTest, ListRowsHiddenItemsAndOneScrollAPress)
{
    DebugMenuItem items[6] = {Item("Alpha", 1), Item("a much longer hidden label", 2, 0x8), Item("Beta", 3),
                              Item("Gamma", 4), Item("Delta", 5), Item("Epsilon", 6)};
    DebugMenu root = {0x1, 6, items, -1, 0, 4};
    DebugMenuState& s = qkDebugMenuState();
    s.root = &root;
    s.flags = DEBUG_MENU_ENABLED;
    s.originX = 10;
    s.originY = 20;
    qkDebugMenuUpdate();
    // Rows one font height apart from one pixel above the first text line; the hidden item takes none.
    EXPECT_EQ(items[0].x, 10);
    EXPECT_EQ(items[0].y, 22);
    EXPECT_EQ(items[2].y, 34);
    EXPECT_EQ(items[3].y, 46);
    EXPECT_EQ(root.first, 0);
    EXPECT_EQ(root.end, 4);

    // A press on an ordinary row scrolls nothing; one on the last shown row (the down arrow) scrolls
    // one row, once: the press is used up by the frame that saw it.
    qkDebugMenuPress(20, items[0].y + 5);
    ASSERT_EQ(s.pressed, 1);
    qkDebugMenuUpdate();
    EXPECT_EQ(root.first, 0);
    EXPECT_EQ(root.end, 4);
    qkDebugMenuPress(20, items[3].y + 5);
    qkDebugMenuUpdate();
    EXPECT_EQ(root.first, 1);
    EXPECT_EQ(root.end, 5);
    qkDebugMenuUpdate();
    EXPECT_EQ(root.first, 1);
    EXPECT_EQ(s.pressed, 0);
}

TEST_F(DebugMenuDrawTest, SliderDragStoresOncePerPress)
{
    DebugMenuItem items[1] = {Item("Count:", 7)};
    DebugMenu root = {0x1, 1, items, -1, 0, 1};
    int32_t count = 0;
    DebugSlider slider = {};
    slider.value = &count;
    slider.minimum = 0.0f;
    slider.maximum = 10.0f;
    slider.ticks = 4;
    slider.xOffset = 200;
    slider.trackLength = 100;
    slider.visible = 1;
    slider.kind = DEBUG_VALUE_I32;
    slider.id = 7;
    slider.changeCallback = CountChange;
    DebugMenuState& s = qkDebugMenuState();
    s.root = &root;
    s.flags = DEBUG_MENU_ENABLED;
    s.sliders.next = &slider;
    slider.next = &s.sliders;
    g_changes = 0;
    qkDebugMenuUpdate(); // lays the rows out
    const int32_t t0 = items[0].x + 200 + 10;
    qkDebugMenuPress(t0 + 99, items[0].y + 5);
    qkDebugMenuUpdate();
    EXPECT_EQ(count, 9); // 99 % of 0..10
    EXPECT_EQ(g_changes, 1);
    EXPECT_STREQ(items[0].text, "Count:9");
    qkDebugMenuUpdate();
    EXPECT_EQ(g_changes, 1); // the press was used up
    // Left of the track: the minimum, the press moved to the track's start.
    qkDebugMenuPress(0, items[0].y + 5);
    qkDebugMenuUpdate();
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.pressX, t0);
    s.sliders.next = &s.sliders;
}

TEST_F(DebugMenuDrawTest, BarStopsAtTheFirstItemThatDoesNotFit)
{
    DebugMenuItem items[3] = {Item("File", 1), Item("Edit", 2), Item("x", 3)};
    items[1].width = 2000; // does not fit; the narrow one after it is not drawn either
    DebugMenu root = {0x4, 3, items, 0, 0, 3};
    DebugMenuState& s = qkDebugMenuState();
    s.root = &root;
    s.flags = DEBUG_MENU_ENABLED;
    s.transparent = 1;
    device->ClearCalls();
    qkDebugMenuDrawBar(&root);
    size_t barOnly = CountDraws(device, plGfxPrimitive::PointList);
    items[1].width = 10;
    device->ClearCalls();
    qkDebugMenuDrawBar(&root);
    size_t all = CountDraws(device, plGfxPrimitive::PointList);
    EXPECT_GT(all, barOnly);
    // Only "File" was drawn the first time.
    device->ClearCalls();
    qkDebugMenuDrawText(0, 0, "File");
    EXPECT_EQ(CountDraws(device, plGfxPrimitive::PointList), barOnly);
}
