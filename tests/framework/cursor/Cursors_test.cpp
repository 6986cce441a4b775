// Cursors: the null cursor, show counts, pad and lock events, the pointer path and the OS cursor.
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "app/ClassFactory.h"
#include "app/contexts/CFController.h"
#include "app/support/ValueFilter.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorSet.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/user/CUser.h"
#include "input/qiInput.h"
#include "platform/plCursor.h"

namespace
{
// One Refresh call as the sink received it, with its three integers kept in order so a test can
// check the arguments of a particular call.
struct NodeCall
{
    int32_t first, second, third;
};

// A sink that only records. Each call is appended to its own vector in arrival order, so tests can
// check both how many calls reached the nodes and what they carried. The cursor argument is
// dropped.
class RecordingNodes : public CursorNodeSink
{
  public:
    void Refresh(CCursor*, int32_t first, int32_t second, int32_t third) override
    {
        refreshes.push_back({first, second, third});
    }
    void SetHidden(CCursor*, bool hidden) override { hides.push_back(hidden); }
    void SetTarget(CCursor*, uint32_t key) override { targets.push_back(key); }
    void OnFocus(CUser* user, int32_t kind) override { focus.push_back({user, kind}); }
    std::vector<NodeCall> refreshes;
    std::vector<bool> hides;
    std::vector<uint32_t> targets;
    std::vector<std::pair<CUser*, int32_t>> focus;
};

class CursorSetTest : public ::testing::Test
{
  protected:
    // Order matters here. The factory table and cursor classes are registered before
    // CreateFrameworkCursor. The framework channels exist before the CursorSet, and the tests
    // drive the set by posting on those channels. The set gets one entry holding this single
    // cursor, and the recording sink as its nodes.
    void SetUp() override
    {
        CreateRefCountedFactoryTable(16);
        RegisterCursorClasses();
        CreateFrameworkEventChannels();
        set = new CursorSet();
        cursor = CreateFrameworkCursor();
        ASSERT_NE(cursor, nullptr);
        set->entries[0].cursors[0] = cursor;
        set->entries[0].count = 1;
        set->entryCount = 1;
        nodes = new RecordingNodes();
        set->nodes = nodes;
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the set is deleted while the channels still
        // exist, then the channels go, then the factory tables.
        delete set;
        DestroyFrameworkEventChannels();
        DestroyFactoryTables();
    }
    // Posts a show request on CursorChannel. As ShowCountsAreUnbounded traces, 1 raises
    // showCounts[0] by one and 0 lowers it by one.
    void Show(int32_t show)
    {
        CursorShowRequest request;
        request.show = show;
        CursorChannel->Post(&request, 1);
    }
    CursorSet* set = nullptr;
    CCursor* cursor = nullptr;
    RecordingNodes* nodes = nullptr;
};
} // namespace

// Both the null cursor and the base class report the origin: zero for x, y and z, with a fourth
// component of 1. They also report zero for every component, channel value and edge asked for
// here.
TEST(CursorBase, NullCursorNeverMoves)
{
    CCursorNull null;
    CCursor base;
    for (CCursor* c : {static_cast<CCursor*>(&null), &base})
    {
        float four[4] = {9, 9, 9, 9};
        c->GetPosition4(four);
        EXPECT_EQ(four[0], 0.0f);
        EXPECT_EQ(four[1], 0.0f);
        EXPECT_EQ(four[2], 0.0f);
        EXPECT_EQ(four[3], 1.0f);
        c->GetPrevious4(four);
        EXPECT_EQ(four[3], 1.0f);
        float two[2] = {9, 9};
        c->GetPosition2(two);
        EXPECT_EQ(two[0], 0.0f);
        EXPECT_EQ(c->GetPositionComponent(1), 0.0f);
        EXPECT_EQ(c->GetChannelValue(3, 1), 0.0f);
        EXPECT_EQ(c->GetChannelEdge(3), 0u);
    }
    // The null cursor has index -1 and counts as shown.
    EXPECT_EQ(null.index, -1);
    EXPECT_TRUE(null.IsShown());
}

TEST_F(CursorSetTest, ShowCountsAreUnbounded)
{
    struct Step
    {
        int32_t show;
        int32_t count;
        bool shown;
    };
    // The count starts at 0. Two shows reach 2, three hides go down to -1, and two shows are then
    // needed to get back to 1. The cursor is shown only while the count is at least 1, and
    // Refresh(false) leaves that unchanged.
    const Step steps[] = {{1, 1, true},   {1, 2, true},  {0, 1, true}, {0, 0, false},
                          {0, -1, false}, {1, 0, false}, {1, 1, true}};
    for (const Step& s : steps)
    {
        Show(s.show);
        EXPECT_EQ(set->showCounts[0], s.count);
        EXPECT_EQ(cursor->IsShown(), s.shown) << s.count;
        set->Refresh(false);
        EXPECT_EQ(cursor->IsShown(), s.shown) << s.count;
    }
}

TEST_F(CursorSetTest, RefreshTellsTheNodesOnlyWhenTheShownBitChanges)
{
    // Nothing has been reported yet, so the first refresh reaches the nodes; an identical second
    // one does not.
    set->Refresh(true); // first sight of the shown bit
    ASSERT_EQ(nodes->refreshes.size(), 1u);
    set->Refresh(true);
    EXPECT_EQ(nodes->refreshes.size(), 1u);
    Show(0);
    set->Refresh(true);
    ASSERT_EQ(nodes->refreshes.size(), 2u);
    // Hiding the cursor changes the shown bit, so a second call is reported, with first 0 and
    // second 1.
    EXPECT_EQ(nodes->refreshes[1].first, 0);
    EXPECT_EQ(nodes->refreshes[1].second, 1);
}

TEST_F(CursorSetTest, PadZeroStateSetsThePadUsableBit)
{
    // A nonzero state for pad 0 sets CURSOR_PAD_USABLE and a zero state clears it. Each of the two
    // changes sends one refresh to the nodes.
    int32_t states[4] = {5, 0, 0, 0};
    PadStatesChanged changed;
    changed.padStates = states;
    ControllerChannel->Post(&changed, 1);
    EXPECT_TRUE(cursor->state & CURSOR_PAD_USABLE);
    states[0] = 0;
    ControllerChannel->Post(&changed, 1);
    EXPECT_FALSE(cursor->state & CURSOR_PAD_USABLE);
    EXPECT_EQ(nodes->refreshes.size(), 2u);
    cursor->state |= CURSOR_LOCK_BIT;
    UserLockChanged lock;
    // Lock mode 2 clears CURSOR_LOCK_BIT on the cursor.
    lock.mode = 2;
    UserChannel->Post(&lock, 1);
    EXPECT_FALSE(cursor->state & CURSOR_LOCK_BIT);
    CursorsAssignedToUser assigned;
    // The pointer is only stored and compared, never followed.
    assigned.user = reinterpret_cast<CUser*>(0x10);
    CursorChannel->Post(&assigned, 1);
    EXPECT_EQ(cursor->user, assigned.user);
}

namespace
{
bool g_inside = true;
bool g_windowed = true;
bool g_hasWindow = true;
// Capture-free lambdas convert to plain function pointers. The three fields are, in order: whether
// there is a window, whether it is windowed, and whether the pointer is inside the client area.
const SystemCursorSource kFakeSource = {[] { return g_hasWindow; }, [] { return g_windowed; },
                                        [] { return g_inside; }};
} // namespace

TEST_F(CursorSetTest, OsCursorOutsideTheClientAreaShowsAndHidesTheNodes)
{
    SetSystemCursorSource(&kFakeSource);
    // Starts the steps from a reset OS cursor state under the fake source.
    ResetSystemCursor();
    struct Step
    {
        bool hasWindow, windowed, inside;
        bool osShown;
        std::vector<bool> hides;
    };
    // The hides list accumulates across steps. Inside the client, the OS cursor stays hidden and
    // the nodes are shown. Leaving shows the OS cursor and hides the nodes, staying outside adds
    // nothing, and coming back reverses both. Full screen keeps the OS cursor hidden even outside.
    // With no window, neither the OS cursor nor the nodes change.
    const Step steps[] = {
        {true, true, true, false, {false}},
        {true, true, false, true, {false, true}},
        {true, true, false, true, {false, true}},
        {true, true, true, false, {false, true, false}},
        {true, false, false, false, {false, true, false}}, // full screen: always hidden
        {false, true, false, false, {false, true, false}}, // no window: nothing changes
    };
    for (const Step& s : steps)
    {
        g_hasWindow = s.hasWindow;
        g_windowed = s.windowed;
        g_inside = s.inside;
        UpdateSystemCursor(set);
        EXPECT_EQ(plCursorGetDisplayCount() > 0, s.osShown);
        EXPECT_EQ(nodes->hides, s.hides);
    }
    g_hasWindow = true;
    g_inside = false;
    // Called without a set, only the OS cursor follows the pointer outside, and the framework
    // cursors report themselves not visible.
    UpdateSystemCursor(nullptr); // BootLoad's call, without a set
    EXPECT_GT(plCursorGetDisplayCount(), 0);
    EXPECT_FALSE(AreFrameworkCursorsVisible());
    // Restores the default source and resets, so later tests do not see the fake.
    SetSystemCursorSource(nullptr);
    ResetSystemCursor();
}

// With no settings, two distinct filters are made, x being a JitterPredictFilter with smoothing
// 0.4. The caller owns and deletes both.
TEST(CursorFilters, DefaultsGiveTheSecondKind)
{
    ValueFilter* x = nullptr;
    ValueFilter* y = nullptr;
    ASSERT_TRUE(MakeCursorFilters(nullptr, &x, &y));
    EXPECT_NE(x, y);
    EXPECT_NE(dynamic_cast<JitterPredictFilter*>(x), nullptr);
    EXPECT_FLOAT_EQ(x->smoothing, 0.4f);
    delete x;
    delete y;
}

namespace
{
// The client size reported to the cursor; FixedClient always succeeds with whatever the current
// case has set.
float g_clientWidth = 0.0f, g_clientHeight = 0.0f;
bool FixedClient(float* w, float* h)
{
    *w = g_clientWidth;
    *h = g_clientHeight;
    return true;
}
} // namespace

// The pointer is measured on the authored 16:9 screen as the client shows it, whole and centred: a 16:9
// client is that screen; a 4:3 one has bars above and below it, where the pointer clamps to its edge.
TEST(CursorUser, PointerIsRelativeToTheShownScreenCentreAndClamped)
{
    // Five channels, of which indices 3 and 4 carry the pointer's pixel x and y. The binding list
    // has one entry whose first value is -1.
    CFController source;
    const ControllerChannelDesc channels[5] = {{"a", "", 0, 0, 0, 0, 1},
                                               {"b", "", 0, 0, 0, 0, 1},
                                               {"c", "", 0, 0, 0, 0, 1},
                                               {"X", "", 0, 0, 0, 0, 1},
                                               {"Y", "", 0, 0, 0, 0, 1}};
    const ControllerBinding none[] = {{-1, 0, 0, 0}};
    source.CreateInputMap(0, 5, channels, none);
    CCursorUser cursor;
    cursor.source = &source;
    cursor.index = 0;
    SetCursorClientSizeSource(FixedClient);
    struct Case
    {
        float clientW, clientH;
        int32_t px, py;
        float x, y;
    };
    // Worked numbers. At 320 x 180 the centre is (160, 90): x 240 gives (240 - 160) / 160 = 0.5,
    // and y 45 gives (90 - 45) / 90 = 0.5, so y grows upward. At 640 x 480 the screen spans y 60
    // to 420 with centre (320, 240): y 150 gives (240 - 150) / 180 = 0.5, y 375 gives -0.75, and y
    // 30 on the bar clamps to 1.
    const Case cases[] = {
        {320.0f, 180.0f, 160, 90, 0.0f, 0.0f},   // the centre
        {320.0f, 180.0f, 240, 45, 0.5f, 0.5f},   // half way to the top right corner
        {320.0f, 180.0f, 640, 180, 1.0f, -1.0f}, // outside: clamped
        {640.0f, 480.0f, 320, 240, 0.0f, 0.0f},  // 4:3: the screen is 640 x 360 from y 60
        {640.0f, 480.0f, 480, 150, 0.5f, 0.5f},
        {640.0f, 480.0f, 160, 375, -0.5f, -0.75f},
        {640.0f, 480.0f, 0, 30, -1.0f, 1.0f}, // on the bar above: the screen's top edge
    };
    for (const Case& c : cases)
    {
        g_clientWidth = c.clientW, g_clientHeight = c.clientH;
        source.ChannelAt(3)->value = c.px;
        source.ChannelAt(4)->value = c.py;
        cursor.Update();
        float p[2];
        cursor.GetPosition2(p);
        EXPECT_FLOAT_EQ(p[0], c.x) << c.clientW << " " << c.px;
        EXPECT_FLOAT_EQ(p[1], c.y) << c.clientH << " " << c.py;
    }
    // The previous position is the one before the last Update, which is the sixth case's x of
    // -0.5.
    float previous[2];
    cursor.GetPrevious2(previous);
    EXPECT_FLOAT_EQ(previous[0], -0.5f);
    SetCursorClientSizeSource(nullptr);
}

// A cursor's new frame target reaches the nodes once, and only while its frame flag is clear; the cursor
// channel's focus events reach them as they are.
TEST_F(CursorSetTest, NodesTakeNewFrameTargetsAndFocusEvents)
{
    // While bit 0x1 of frameFlag is set, the new target is held back. Once the bit is clear, the
    // next refresh sends target 2, and a further unchanged refresh sends nothing.
    cursor->frameTarget = 2;
    cursor->frameFlag = 0x1; // reset this frame: not taken
    set->Refresh(false);
    EXPECT_TRUE(nodes->targets.empty());
    cursor->frameFlag = 0;
    set->Refresh(false);
    set->Refresh(false); // unchanged
    EXPECT_EQ(nodes->targets, std::vector<uint32_t>({2u}));

    // A focus event posted on the cursor channel reaches the nodes with its user and kind
    // unchanged.
    CUserLocal local;
    CursorFocusEvent e;
    e.user = &local;
    e.kind = 1;
    CursorChannel->Post(&e, 1);
    ASSERT_EQ(nodes->focus.size(), 1u);
    EXPECT_EQ(nodes->focus[0].first, &local);
    EXPECT_EQ(nodes->focus[0].second, 1);
}
