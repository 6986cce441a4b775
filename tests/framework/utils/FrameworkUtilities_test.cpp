// Framework utilities: float helpers, anchors and containment, stopwatch splits, node reference
// packing, build-date texts, the copy dispatch, row-vector transforms, behaviour look-up by kind and
// the marked action-list step.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "framework/utils/CopyRoutines.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmScalar.h"
#include "kernel/qmVector.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "world/BehaviourBlock.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

TEST(FrameworkFloats, FastSqrtNormaliseAndChoices)
{
    // qmFastSqrt(0) gives exactly 0. Normalising a zero vector returns length 0 and writes zeros
    // over the output. {3, 4} returns length 5 and gives 0.6 for x.
    EXPECT_NEAR(qmFastSqrt(4.0f), 2.0f, 1e-6f);
    EXPECT_EQ(qmFastSqrt(0.0f), 0.0f);
    const float zero[2] = {0.0f, 0.0f};
    float out[2] = {5.0f, 5.0f};
    EXPECT_EQ(qmVec2Normalise(out, zero), 0.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    const float v[2] = {3.0f, 4.0f};
    EXPECT_FLOAT_EQ(qmVec2Normalise(out, v), 5.0f);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    EXPECT_EQ(qmMinF(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(qmMaxF(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(qmMaxF(-0.0f, 0.0f), -0.0f); // equal: a
}

TEST(FrameworkScreenRect, AnchorsAndContainment)
{
    // Traced: centre (100, 50), with half extents 10 and 5 as the anchor table shows. Codes 0 and
    // 9 are the centre, 1 to 4 the edge midpoints and 5 to 8 the corners. Local anchors are
    // offsets from the centre; world anchors add the centre.
    const ScreenRect r(100.0f, 50.0f, 20.0f, 10.0f);
    const float expect[10][2] = {{0, 0},  {10, 0},  {-10, 0}, {0, 5},    {0, -5},
                                 {10, 5}, {10, -5}, {-10, 5}, {-10, -5}, {0, 0}};
    for (int32_t code = 0; code <= 9; ++code)
    {
        Vec2f local{}, world{};
        r.GetAnchor(code, &local, true);
        r.GetAnchor(code, &world, false);
        EXPECT_EQ(local.x, expect[code][0]) << code;
        EXPECT_EQ(local.y, expect[code][1]) << code;
        EXPECT_EQ(world.x, expect[code][0] + 100.0f) << code;
        EXPECT_EQ(world.y, expect[code][1] + 50.0f) << code;
    }
    Vec2f edge{110.0f, 55.0f};
    // A point on the edge counts as inside.
    EXPECT_TRUE(r.ContainsOrClamp(&edge, false, false));
    Vec2f outside{130.0f, 40.0f};
    // Without clamping, a point outside returns false and is left unchanged.
    EXPECT_FALSE(r.ContainsOrClamp(&outside, false, false));
    EXPECT_EQ(outside.x, 130.0f);
    // With clamping, the call returns true and moves the point to the nearest edge: x 130 becomes
    // 110 and y 40 becomes 45.
    EXPECT_TRUE(r.ContainsOrClamp(&outside, true, false));
    EXPECT_EQ(outside.x, 110.0f);
    EXPECT_EQ(outside.y, 45.0f);
    Vec2f localOut{-30.0f, 0.0f};
    // In local mode the bounds are around the origin, so -30 clamps to -10.
    EXPECT_TRUE(r.ContainsOrClamp(&localOut, true, true));
    EXPECT_EQ(localOut.x, -10.0f);
}

TEST(FrameworkScreenSpace, VirtualAndNormalised)
{
    Vec2f v{640.0f, -360.0f};
    // Virtual half extents of 640 by 360 map to ±1.
    VirtualToNormalised(&v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, -1.0f);
    // The normalised value is scaled by half the size given: 1 * 100 / 2 = 50 and -1 * 50 / 2 =
    // -25.
    NormalisedToVirtual(&v, 100.0f, 50.0f);
    EXPECT_EQ(v.x, 50.0f);
    EXPECT_EQ(v.y, -25.0f);
    Vec2f copy{};
    // The copy form writes into its first argument: 320 / 640 and 180 / 360 both give 0.5.
    VirtualToNormalisedCopy(&copy, Vec2f{320.0f, 180.0f});
    EXPECT_EQ(copy.x, 0.5f);
    EXPECT_EQ(copy.y, 0.5f);
}

namespace
{
uint64_t g_fakeTicks = 0;
uint64_t FakeTicks()
{
    return g_fakeTicks;
}
} // namespace

TEST(FrameworkStopwatch, StoppedReadsZeroAndSplitsTruncate)
{
    // The fake tick source never advances, so a watch that is stopped, started and then paused
    // reads 0 s throughout.
    Stopwatch w;
    w.getTicks = FakeTicks;
    EXPECT_EQ(w.ElapsedSeconds(), 0.0f);
    w.Start(false);
    EXPECT_TRUE(w.IsRunning());
    w.Pause();
    EXPECT_EQ(w.ElapsedSeconds(), 0.0f);
    int32_t h = 0, m = 0, s = 0;
    // Whole seconds are truncated, not rounded: 3723.9 gives 1 h 2 min 3 s, and 59.99 gives 0 min
    // 59 s.
    SplitSeconds(3723.9f, &h, &m, &s);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(s, 3);
    SplitSeconds(59.99f, &h, &m, &s);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(s, 59);
}

TEST(FrameworkNodeReference, PackingAndNull)
{
    // The first value goes in the low byte and the second in the next byte; only the low byte of
    // the third, 0x34, is kept, in bits 16 to 23.
    EXPECT_EQ(PackNodeReferenceHandle(3, 7, 0x1234), 3u | 7u << 8 | 0x34u << 16);
    NodeReference r{1, 5, 2, 0, nullptr};
    // Setting a reference to no node clears the name hash and the search mode and puts 0xFFFF in
    // the handle.
    SetNodeReference(&r, nullptr);
    EXPECT_EQ(r.nameHash, 0u);
    EXPECT_EQ(r.searchMode, 0);
    EXPECT_EQ(r.handle, 0xFFFFu);
    // A null reference reads as "NULL"; otherwise the given name comes back.
    EXPECT_STREQ(NameOrNull(nullptr, "x"), "NULL");
    EXPECT_STREQ(NameOrNull(&r, "x"), "x");
}

TEST(FrameworkBuildTexts, DatesAndNumbers)
{
    struct Case
    {
        const char* date;
        int32_t month, day;
    };
    // The month comes from the three-letter name, and an unknown name gives 13. The day is read
    // even when it is space-padded, as in "Jan  1".
    const Case cases[] = {{"Jan  1 2011", 1, 1},  {"Jun 15 2012", 6, 15},  {"Jul 20 2012", 7, 20},
                          {"Sep 30 2012", 9, 30}, {"Dec 31 1999", 12, 31}, {"Foo 01 2000", 13, 1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(BuildDateMonth(c.date), c.month) << c.date;
        EXPECT_EQ(BuildDateDay(c.date), c.day) << c.date;
    }
    char out[32];
    // FormatBuildNumber returns the buffer it was given.
    EXPECT_EQ(FormatBuildNumber(out, sizeof out, nullptr, 1, 1, "Jul 20 2012"), out);
    EXPECT_STREQ(out, "0720.01.0001");
    EXPECT_STREQ(FormatBuildVersion(out, sizeof out, nullptr, 1, 1, "Jul 20 2012"), "12.07.20.0001");
}

TEST(FrameworkCopyDispatch, KernelCopyOnlyForSmallCoAlignedNonZeroRemainders)
{
    alignas(128) static unsigned char a[4096 + 256];
    alignas(128) static unsigned char b[4096 + 256];
    struct Case
    {
        size_t dstOffset, srcOffset, length;
        bool kernel;
    };
    // In these cases the kernel copy is chosen when both pointers have the same nonzero offset
    // from alignment and the length is at most 3072. Offset 0 on both, mismatched offsets, or 3073
    // bytes pick the other route.
    const Case cases[] = {
        {5, 5, 3072, true}, {5, 5, 3073, false}, {0, 0, 64, false},
        {5, 6, 64, false},  {127, 127, 1, true}, {128, 0, 16, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(qkMemCopyPrefersKernel(a + c.dstOffset, b + c.srcOffset, c.length), c.kernel)
            << c.dstOffset << " " << c.srcOffset << " " << c.length;
        // Fills the source with a pattern and zeroes the whole destination, so the check after it
        // catches both a wrong copy and a write one byte past the end.
        for (size_t i = 0; i < c.length; ++i)
            b[c.srcOffset + i] = static_cast<unsigned char>(i * 7 + 1);
        memset(a, 0, sizeof a);
        qkMemCopyDispatch(a + c.dstOffset, b + c.srcOffset, c.length);
        EXPECT_EQ(memcmp(a + c.dstOffset, b + c.srcOffset, c.length), 0);
        EXPECT_EQ(a[c.dstOffset + c.length], 0); // nothing past the end
    }
}

TEST(FrameworkTransforms, RowVectorsWithTranslationInRowThree)
{
    // Points are row vectors multiplied by the matrix, with translation in row 3.
    Matrix44 m = {};
    // x' = 2x + 3 (w: 1 + 0), y' = z, z' = y, w' = 1 + x.
    m.m[0][0] = 2.0f;
    m.m[3][0] = 3.0f;
    m.m[2][1] = 1.0f;
    m.m[1][2] = 1.0f;
    m.m[0][3] = 1.0f;
    m.m[3][3] = 1.0f;
    Vec4 p{1.0f, 2.0f, 3.0f, 99.0f};
    // The input w of 99 is treated as 1. Traced: x' = 2 * 1 + 3 = 5, y' = z = 3, z' = y = 2, w' =
    // 1 * 1 + 1 = 2.
    qmMatTransformPointInPlace(m, &p);
    EXPECT_EQ(p.x, 5.0f);
    EXPECT_EQ(p.y, 3.0f);
    EXPECT_EQ(p.z, 2.0f);
    EXPECT_EQ(p.w, 2.0f);
    Vec4 points[2] = {{1, 2, 3, 7}, {0, 0, 0, 7}};
    qmMatTransformPointArray(m, points, 0); // a count of 0 leaves them
    EXPECT_EQ(points[0].x, 1.0f);
    qmMatTransformPointArray(m, points, 2);
    EXPECT_EQ(points[0].x, 5.0f);
    // The origin maps to x' = 3 and w' = 1.
    EXPECT_EQ(points[1].x, 3.0f);
    EXPECT_EQ(points[1].w, 1.0f);
}

TEST(FrameworkBehaviourLookUp, FifthBehaviourIsFoundInTheSecondBlock)
{
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    // A null node has no behaviours to find.
    EXPECT_EQ(GetBehaviourOfKind(nullptr, 3), nullptr);
    CFWorldNode* n = CFWorldNode::Create(false);
    ASSERT_NE(n, nullptr);
    BehaviourBlock second;
    second.Init();
    BehaviourBlock& first = n->Behaviours();
    auto fake = [](uintptr_t v) { return reinterpret_cast<CFBehaviour*>(v); };
    // The node's own block holds four entries of kinds 10 to 13, and a second block on the stack
    // is linked after it.
    for (int i = 0; i < 4; ++i)
    {
        first.behaviours[i] = fake(0x100 + i);
        first.kinds[i] = uint8_t(10 + i);
    }
    second.behaviours[0] = fake(0x200); // the fifth
    second.kinds[0] = 30;
    second.behaviours[2] = fake(0x202);
    second.kinds[2] = 30; // same kind, higher position
    first.count = 4;
    second.count = 3;
    first.next = &second;
    // The search follows the block chain in order and returns the first entry of the kind, so
    // second[0] wins over second[2]. Kind 12 is the third entry of the first block.
    EXPECT_EQ(GetBehaviourOfKind(n, 30), fake(0x200));
    EXPECT_EQ(GetBehaviourOfKind(n, 12), fake(0x102));
    EXPECT_EQ(GetBehaviourOfKind(n, 31), nullptr);
    // Clears the node's block, dropping the fake pointers and the link to the stack block, before
    // the node is released.
    first.Init();
    n->Release();
    WorldNodePoolsShutdown();
}

namespace
{
// Counts how many times the marked action's handler runs.
int g_markedCalls = 0;
int MarkedHandler(CFActionListEntry*)
{
    ++g_markedCalls;
    return 0;
}
class MarkedAction : public CFAction
{
  public:
    MarkedAction() : CFAction(0x5A5A0002) {}
};
CFActionListEntry* CreateMarkedAction(const AllocDesc* desc)
{
    return CreateActionEntry<MarkedAction>(desc);
}
ActionTableRecord g_markedRecord{&MarkedHandler, 0x2222, &CreateMarkedAction, "faMarkedTest"};
} // namespace

TEST(FrameworkActionListMark, BitStaysWhileTheListRuns)
{
    ActionContext context;
    // A null list returns 1.
    EXPECT_EQ(RunActionListMarked(nullptr, &context), 1);
    struct Case
    {
        const char* name;
        int32_t delayFrames;
        uint32_t flagsBefore;
        int result;
        bool markAfter;
    };
    // With no delay the list finishes in this step, returns 1 and clears the running bit. With a
    // 3-frame delay it returns 0 and sets the bit, even though the bit was not set before.
    const Case cases[] = {
        {"finishes this step", 0, ACTION_LIST_RUNNING, 1, false},
        {"still waiting", 3, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* a = static_cast<MarkedAction*>(CreateMarkedAction(nullptr));
        a->m_record = &g_markedRecord;
        a->m_flags = ACTION_DELAY_IN_FRAMES | ACTION_PERIOD_IN_FRAMES | c.flagsBefore;
        a->m_startDelay.frames = c.delayFrames;
        a->m_initialRepeats = 1;
        ResetActionList(a);
        // The bit is set again after the reset, so that the first case starts with it set.
        a->m_flags |= c.flagsBefore;
        EXPECT_EQ(RunActionListMarked(a, &context), c.result);
        EXPECT_EQ((a->m_flags & ACTION_LIST_RUNNING) != 0, c.markAfter);
        DestroyActionList(a);
    }
}

TEST(FrameworkPageLookUp, NullsAndTheMenuPageHash)
{
    // The menu page name hashes to this fixed value; the page look-ups given null return null.
    EXPECT_EQ(qkNameHash("Framework_MenuPage"), 0x2D3D174Bu);
    EXPECT_EQ(GetOwningMenuPage(nullptr), nullptr);
    EXPECT_EQ(GetAncestorPageBehaviour(nullptr, 0x2D3D174B, 0), nullptr);
}
