// Debug-variables menu: the switched-off update, the press store, value texts, stores and layout figures.
#include "kernel/qkDebugMenu.h"
#include "kernel/qkWindow.h"
#include "platform/plMessage.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Counts calls to the drawer installed with qkSetDebugMenuDrawer. SetUp sets it back to zero, so
// each test counts only its own frames.
int g_draws = 0;
// Keeps a copy of each change record passed to RecordChange, so the test can check the records
// after the drag or set call has returned.
std::vector<DebugValueChange> g_changes;

void CountDraw(DebugMenuState&)
{
    ++g_draws;
}

void RecordChange(DebugValueChange* change)
{
    g_changes.push_back(*change);
}

class DebugMenuTest : public ::testing::Test
{
  protected:
    // Resets the global menu state before the local fixtures. The menu holds a single item,
    // because its second field is the item count (FindItem sets it to 2). Item id 5 matches the id
    // that Slider gives, so the value formatter finds items[0] and rewrites its text. The text
    // keeps "Speed" before the colon and replaces only what follows.
    void SetUp() override
    {
        qkDebugMenuResetState();
        g_draws = 0;
        g_changes.clear();
        memset(items, 0, sizeof items);
        menu = {0x1, 1, items, -1, 0, 1};
        items[0].id = 5;
        strcpy(items[0].text, "Speed:old");
    }
    // Clears the drawer and resets the state, so no later test draws through CountDraw or sees
    // this test's root.
    void TearDown() override
    {
        qkSetDebugMenuDrawer(nullptr);
        qkDebugMenuResetState();
    }
    // The menu switched on as a test would through the state.
    void SwitchOn() { qkDebugMenuState().root = &menu; }
    // Builds a zeroed slider whose id 5 ties it to items[0]. Its trackLength of 100 makes drag
    // offsets read as percent: a drag 99 pixels past the track start gives 99% of the range.
    DebugSlider Slider(void* value, uint32_t kind, float minimum, float maximum, uint8_t flags = 0)
    {
        DebugSlider s = {};
        s.value = value;
        s.kind = kind;
        s.minimum = minimum;
        s.maximum = maximum;
        s.flags = flags;
        s.id = 5;
        s.trackLength = 100;
        return s;
    }
    // Runs the item formatter and returns the rewritten text of items[0], which is the item whose
    // id matches the slider.
    std::string Item(DebugSlider& s)
    {
        qkDebugMenuShowValue(&s);
        return items[0].text;
    }
    // Formats the slider's window text into a 64-byte buffer. This needs no root, as
    // WindowTextsOfFloats never switches the menu on.
    std::string Window(const DebugSlider& s)
    {
        char out[64];
        qkDebugMenuSliderText(&s, out, sizeof out);
        return out;
    }
    DebugMenuItem items[3];
    DebugMenu menu;
};

} // namespace

// The menu starts off because the reset leaves root empty. The memcmp then proves the off update
// changed no byte of the state. The reset state holds scrollBackX 1 and a slider list whose next
// points back at itself.
TEST_F(DebugMenuTest, OffUpdateReturnsAtOnceAndPressesAreStored)
{
    qkSetDebugMenuDrawer(CountDraw);
    DebugMenuState before = qkDebugMenuState();
    qkDebugMenuUpdate();
    EXPECT_EQ(g_draws, 0);
    EXPECT_EQ(memcmp(&before, &qkDebugMenuState(), sizeof before), 0);
    EXPECT_EQ(qkDebugMenuState().scrollBackX, 1);
    EXPECT_EQ(qkDebugMenuState().sliders.next, &qkDebugMenuState().sliders);

    // Enabled but also suspended, with a root set, the update still draws nothing.
    qkDebugMenuState().flags = DEBUG_MENU_ENABLED | DEBUG_MENU_SUSPENDED;
    SwitchOn();
    qkDebugMenuUpdate();
    EXPECT_EQ(g_draws, 0);

    // The window procedure stores presses and drags with the left button.
    plMessage down;
    down.id = PL_MSG_LBUTTONDOWN;
    down.x = 12;
    down.y = 34;
    // A left-button press stores its coordinates and sets pressed to 1.
    qkWindowProc(down);
    EXPECT_EQ(qkDebugMenuState().pressX, 12);
    EXPECT_EQ(qkDebugMenuState().pressY, 34);
    EXPECT_EQ(qkDebugMenuState().pressed, 1);
    plMessage move;
    move.id = PL_MSG_MOUSEMOVE;
    move.x = 50;
    qkWindowProc(move); // no button held
    EXPECT_EQ(qkDebugMenuState().pressX, 12);
    move.param = PL_MK_LBUTTON;
    qkWindowProc(move);
    EXPECT_EQ(qkDebugMenuState().pressX, 50);

    // Switched on, the frame that draws uses the press up.
    qkDebugMenuState().flags = DEBUG_MENU_ENABLED;
    // The one frame that draws clears pressed, so one press acts once.
    qkDebugMenuUpdate();
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(qkDebugMenuState().pressed, 0);
}

// NaN and both infinities get words. -INFINITY shows no sign, while -FLT_MAX keeps its minus.
// 1234.5678 is rounded to two decimals here, unlike the one decimal of the window text.
TEST_F(DebugMenuTest, FloatItemTexts)
{
    SwitchOn();
    float v = 0.0f;
    DebugSlider s = Slider(&v, DEBUG_VALUE_FLOAT, 0.0f, 10.0f);
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), "Speed:NaN"},
        {INFINITY, "Speed:Infinity"},
        {-INFINITY, "Speed:Infinity"},
        {FLT_MAX, "Speed:FLT_MAX"},
        {-FLT_MAX, "Speed:-FLT_MAX"},
        {1234.5678f, "Speed:1234.57"},
        {2.5f, "Speed:2.50"},
    };
    for (const Case& c : cases) {
        v = c.value;
        EXPECT_EQ(Item(s), c.text);
    }
    // The item width is recomputed from the new text with the builtin font.
    EXPECT_EQ(items[0].width, qkDebugMenuBuiltinTextWidth("Speed:2.50"));
    strcpy(items[0].text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd"); // 30 characters, no colon
    // With no colon the whole text counts as the label. It is cut to its first 24 characters ("A"
    // to "X") before ":2.50" is added, giving 29 characters in all.
    EXPECT_EQ(Item(s), "ABCDEFGHIJKLMNOPQRSTUVWX:2.50");

    qkDebugMenuState().root = nullptr; // no root: nothing changes
    strcpy(items[0].text, "Speed:old");
    EXPECT_EQ(Item(s), "Speed:old");
}

// The window text picks its decimals from the magnitude. 1234.5678 gets one decimal, 2.5 gets two,
// 0.5 gets three, 1e-6 gets six, and zero prints as "0.0".
TEST_F(DebugMenuTest, WindowTextsOfFloats)
{
    float v = 0.0f;
    DebugSlider s = Slider(&v, DEBUG_VALUE_FLOAT, 0.0f, 10.0f);
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {1234.5678f, "1234.6"}, {2.5f, "2.50"}, {0.5f, "0.500"}, {0.0f, "0.0"}, {0.000001f, "0.000001"},
    };
    for (const Case& c : cases) {
        v = c.value;
        EXPECT_EQ(Window(s), c.text) << c.value;
    }
    v = -4.0f;
    s.flags = DEBUG_SLIDER_SQRT;
    EXPECT_EQ(Window(s), "-2.00"); // decimals follow v, not the shown root
    v = 1.0f;
    s.flags = DEBUG_SLIDER_DEGREES;
    // One radian times 57.2958 rounds to 57.30.
    EXPECT_EQ(Window(s), "57.30");
    v = 2.5f;
    s.flags = DEBUG_SLIDER_FRACTION;
    // The fraction flag shows (2.5 - 0) / (10 - 0) = 0.25.
    EXPECT_EQ(Window(s), "0.25");
}

TEST_F(DebugMenuTest, IntegerAndColourTexts)
{
    SwitchOn();
    int32_t i = 50;
    DebugSlider s = Slider(&i, DEBUG_VALUE_I32, 0.0f, 200.0f, DEBUG_SLIDER_FRACTION);
    // With the fraction flag, the item text also shows 50 / 200 = 0.25.
    EXPECT_EQ(Item(s), "Speed:0.25");
    EXPECT_EQ(Window(s), "0.25");
    s.minimum = 200.0f;
    s.maximum = 0.0f;
    // With the range reversed, the item falls back to the raw 50. The window text still divides:
    // (50 - 200) / (0 - 200) = 0.75.
    EXPECT_EQ(Item(s), "Speed:50");
    EXPECT_EQ(Window(s), "0.75");
    s.minimum = s.maximum = 10.0f;
    EXPECT_EQ(Item(s), "Speed:50");
    // When minimum equals maximum, both texts show the raw value, so nothing is divided by zero.
    EXPECT_EQ(Window(s), "50");

    uint32_t u = 0xFFFFFFFFu;
    DebugSlider us = Slider(&u, DEBUG_VALUE_U32, 0.0f, 4294967295.0f);
    // The texts read the word as signed, so 0xFFFFFFFF prints as -1.
    EXPECT_EQ(Item(us), "Speed:-1");
    EXPECT_EQ(Window(us), "-1");
    EXPECT_FLOAT_EQ(qkDebugMenuGetFraction(&us), 1.0f); // the knob reads it unsigned

    alignas(4) uint8_t colour[4] = {10, 20, 30, 40};
    // Kind 9 lists all four bytes although value points at the third one. The whole 4-byte-aligned
    // group is read, and alignas(4) makes that group exactly the array.
    DebugSlider cs = Slider(&colour[2], 9, 0.0f, 255.0f);
    EXPECT_EQ(Item(cs), "Speed:10,20,30,40");
}

TEST_F(DebugMenuTest, StoresByKindAndNotifies)
{
    SwitchOn();
    int32_t i = 0;
    DebugSlider s = Slider(&i, DEBUG_VALUE_I32, 0.0f, 10.0f);
    s.changeCallback = RecordChange;
    s.callbackValue = 77;
    // The press is 99 of 100 pixels into the track, so the value is 0.99 × 10 = 9.9, stored as the
    // integer 9. The drag returns the clamped press x, and the callback gets kind, id,
    // callbackValue, old and new value, and the value's address.
    EXPECT_EQ(qkDebugMenuDrag(&s, 10 + 99, 10), 109); // 99 % of the track
    EXPECT_EQ(i, 9);
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0].kind, uint32_t(DEBUG_VALUE_I32));
    EXPECT_EQ(g_changes[0].id, 5u);
    EXPECT_EQ(g_changes[0].callbackValue, 77u);
    EXPECT_EQ(g_changes[0].newValue[0], 9);
    EXPECT_EQ(g_changes[0].oldValue[0], 0);
    EXPECT_EQ(g_changes[0].value, &i);
    EXPECT_EQ(std::string(items[0].text), "Speed:9");
    // Outside the track: the ends, and the press moves to the track's start.
    EXPECT_EQ(qkDebugMenuDrag(&s, -500, 10), 10);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(qkDebugMenuDrag(&s, 5000, 10), 110);
    EXPECT_EQ(i, 10);

    int8_t small = 0;
    DebugSlider i8 = Slider(&small, DEBUG_VALUE_I8, -10.0f, 10.0f);
    // -3.7 truncates toward zero to -3 in the int8.
    qkDebugMenuSetValue(&i8, -3.7f);
    EXPECT_EQ(small, -3);
    uint32_t big = 0;
    DebugSlider u32 = Slider(&big, DEBUG_VALUE_U32, 0.0f, 1.0f);
    // The store is not clamped to the slider's 0..1 range: 3e9 fits the unsigned word whole.
    qkDebugMenuSetValue(&u32, 3000000000.0f);
    EXPECT_EQ(big, 3000000000u);
    qkDebugMenuSetValue(&u32, std::numeric_limits<float>::quiet_NaN());
    // A NaN input stores 0.
    EXPECT_EQ(big, 0u);

    float square = 0.0f;
    DebugSlider sq = Slider(&square, DEBUG_VALUE_FLOAT, 0.0f, 100.0f, DEBUG_SLIDER_SQUARE_LAW);
    // The press at 60 is half of the track (60 - 10 = 50 of 100). Squared, 0.5² × 100 = 25, and
    // reading the fraction back inverts the square law to 0.5.
    qkDebugMenuDrag(&sq, 60, 10); // the middle of the track
    EXPECT_FLOAT_EQ(square, 25.0f);
    EXPECT_FLOAT_EQ(qkDebugMenuGetFraction(&sq), 0.5f);
}

TEST_F(DebugMenuTest, LayoutFigures)
{
    // Each "0" is 6 pixels wide (36 / 6) and a space is 2.
    EXPECT_EQ(qkDebugMenuBuiltinTextWidth("000000"), 36);
    EXPECT_EQ(qkDebugMenuBuiltinTextWidth(" "), 2);
    EXPECT_EQ(qkDebugMenuTextWidth(""), 0);
    EXPECT_EQ(qkDebugMenuTextWidth(nullptr), 0);

    int32_t ticks[32];
    // Over 0..100 the first call gives three ticks: 0, 50 and 100. The second gives 21 ticks 5
    // apart, ending exactly at 100.
    ASSERT_EQ(qkDebugMenuTicks(1, 0, 100, ticks, 32), 3);
    EXPECT_EQ(std::vector<int32_t>(ticks, ticks + 3), (std::vector<int32_t>{0, 50, 100}));
    ASSERT_EQ(qkDebugMenuTicks(100, 0, 100, ticks, 32), 21);
    EXPECT_EQ(ticks[1], 5);
    EXPECT_EQ(ticks[19], 95);
    EXPECT_EQ(ticks[20], 100);

    int32_t strips[2][4][2];
    // Fills two blocks of four x,y pairs for a 10 by 8 frame at the origin. The first block is
    // compared with the light figures and the second with the dark ones; the dark figures reach 9
    // and 7, one less than width and height.
    qkDebugMenuFrameStrips(0, 0, 10, 8, strips);
    const int32_t light[8] = {0, 5, 0, 2, 2, 0, 7, 0};
    const int32_t dark[8] = {9, 2, 9, 5, 7, 7, 2, 7};
    EXPECT_EQ(memcmp(strips[0], light, sizeof light), 0);
    EXPECT_EQ(memcmp(strips[1], dark, sizeof dark), 0);

    int32_t corners[4][3];
    qkDebugMenuPanelCorners(120, 60, 0, 0, corners);
    EXPECT_EQ(std::vector<int32_t>(corners[0], corners[0] + 3), (std::vector<int32_t>{127, 75, 15}));
    EXPECT_EQ(std::vector<int32_t>(corners[2], corners[2] + 3), (std::vector<int32_t>{105, 45, 0}));
    // A 1 in the fourth argument moves corner 0 from 127,75,15 to 125,65,5 and makes corner 1
    // equal to it.
    qkDebugMenuPanelCorners(120, 60, 0, 1, corners);
    EXPECT_EQ(std::vector<int32_t>(corners[0], corners[0] + 3), (std::vector<int32_t>{125, 65, 5}));
    EXPECT_EQ(std::vector<int32_t>(corners[1], corners[1] + 3), (std::vector<int32_t>{125, 65, 5}));
    EXPECT_EQ(std::vector<int32_t>(corners[3], corners[3] + 3), (std::vector<int32_t>{95, 35, 0}));
}

TEST_F(DebugMenuTest, FindItemPrefersTheMenuItselfBeforeSubmenus)
{
    DebugMenuItem subItems[1] = {};
    subItems[0].id = 9;
    DebugMenu sub = {0, 1, subItems, -1, 0, 1};
    items[0].id = 1;
    items[0].submenu = &sub;
    items[1].id = 9;
    menu.count = 2;
    // The item in the menu itself wins over the submenu's item with the same id, whether or not
    // submenus are searched.
    EXPECT_EQ(qkDebugMenuFindItem(&menu, 9, 1), &items[1]);
    EXPECT_EQ(qkDebugMenuFindItem(&menu, 9, 0), &items[1]);
    items[1].id = 2;
    // Once only the submenu holds id 9, it is found only when the third argument allows searching
    // submenus.
    EXPECT_EQ(qkDebugMenuFindItem(&menu, 9, 1), &subItems[0]);
    EXPECT_EQ(qkDebugMenuFindItem(&menu, 9, 0), nullptr);
    EXPECT_EQ(qkDebugMenuFindItem(nullptr, 9, 1), nullptr);
    DebugMenu empty = {};
    EXPECT_EQ(qkDebugMenuFindItem(&empty, 9, 1), nullptr);
}
