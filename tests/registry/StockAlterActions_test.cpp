// The alter actions on the seam's doubles: the overlay operation each starts with its arguments, the
// light tweens, and the move along a spline over its repeat count.
#include <gtest/gtest.h>

#include "StockDoubles.h"

using namespace stockdouble;

namespace
{
class StockAlterTest : public StockFixture
{
  protected:
    FakeNode* Overlay(uint8_t kind = kKindOverlay)
    {
        FakeNode* n = w.Node(kind == kKindOverlay      ? "overlay"
                             : kind == kKindOverlaySet ? "overlay set"
                                                       : "other");
        n->Add(kind);
        return n;
    }
};
} // namespace

TEST_F(StockAlterTest, OverlayAltersPassTheirFormValuesAndTiming)
{
    struct Case
    {
        const char* name;
        bool immediate;
        void (*setup)(StockFixture&, CFActionListEntry*);
        int operation;
        float duration;
        std::vector<float> source, destination;
        uint32_t loop;
        bool relative;
    };
    const Case cases[] = {
        // A To alter with duration 0 sets at once: the overlay gets duration 0.
        {"faAlterToPositionX",
         false,
         [](StockFixture& f, CFActionListEntry* e)
         { f.P<float>(e, "m_duration") = 0, f.P<float>(e, "m_destX") = 40; },
         30 + 5,
         0,
         {},
         {40},
         0,
         false},
        // Any plain or To alter in an immediate run, and a From alter, which then changes nothing.
        {"faAlterPositionX",
         true,
         [](StockFixture& f, CFActionListEntry* e)
         { f.P<float>(e, "m_srcX") = 1, f.P<float>(e, "m_destX") = 2; },
         5,
         0,
         {1},
         {2},
         0,
         false},
        {"faAlterFromAlpha",
         true,
         [](StockFixture& f, CFActionListEntry* e) { f.P<uint8_t>(e, "m_srcAlpha") = 200; },
         15 + 2,
         0,
         {200},
         {},
         0,
         false},
        // Ping-pong over two seconds; the loop goes to the overlay, which halves each leg.
        {"faAlterAlpha",
         false,
         [](StockFixture& f, CFActionListEntry* e) {
             f.P<float>(e, "m_duration") = 2, f.P<uint32_t>(e, "m_loop") = 2,
                           f.P<uint8_t>(e, "m_destAlpha") = 255;
         },
         2,
         2,
         {0},
         {255},
         2,
         false},
        // Relative offsets 0 -> 100 are added by the overlay to the value at rest.
        {"faAlterPositionX",
         false,
         [](StockFixture& f, CFActionListEntry* e)
         { f.P<float>(e, "m_destX") = 100, f.P<uint8_t>(e, "m_relative") = 1; },
         5,
         1,
         {0},
         {100},
         0,
         true},
        // RGB keeps its duration in an immediate run; colours have no relative flag.
        {"faAlterRGB",
         true,
         [](StockFixture& f, CFActionListEntry* e) { f.P<float>(e, "m_duration") = 3; },
         1,
         3,
         {255, 255, 255, 255},
         {255, 255, 255, 255},
         0,
         false},
        {"faAlterToRGB", false, nullptr, 30 + 1, 0, {}, {127, 127, 127, 0}, 0, false},
        {"faAlterFromColour", true, nullptr, 15 + 0, 0, {127, 127, 127, 127}, {}, 0, false},
        {"faAlterOrientationYXZ",
         false,
         [](StockFixture& f, CFActionListEntry* e)
         { f.P<float>(e, "m_srcOrientationY") = 90, f.P<float>(e, "m_destOrientationZ") = -45; },
         12,
         1,
         {0, 90, 0},
         {0, 0, -45},
         0,
         false},
        {"faAlterToScale", false, nullptr, 30 + 8, 1, {}, {1, 1}, 0, false},
        {"faAlterFromAnimationSpeed",
         false,
         [](StockFixture& f, CFActionListEntry* e) { f.P<float>(e, "m_srcSpeed") = -1; },
         15 + 14,
         1,
         {-1},
         {},
         0,
         false},
    };
    FakeNode* overlay = Overlay();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        w.overlayAlters.clear();
        CFActionListEntry* e = Make(c.name);
        Ref(e, "m_overlay", overlay);
        if (c.setup)
            c.setup(*this, e);
        if (c.immediate)
            static_cast<CFAction*>(e)->m_flags |= ACTION_IMMEDIATE_MARK;
        Run(e);
        ASSERT_EQ(w.overlayAlters.size(), 1u);
        const OverlayAlter& a = w.overlayAlters[0];
        EXPECT_EQ(a.Operation(), c.operation);
        EXPECT_EQ(a.duration, c.duration);
        EXPECT_EQ(std::vector<float>(a.source, a.source + a.sourceCount), c.source);
        EXPECT_EQ(std::vector<float>(a.destination, a.destination + a.destinationCount), c.destination);
        EXPECT_EQ(a.loop, c.loop);
        EXPECT_EQ(a.relative, c.relative);
    }
}

TEST_F(StockAlterTest, OverlaySetsServeThroughTheirPartAndNothingElseIsTouched)
{
    CFActionListEntry* e = Make("faAlterToAlpha");
    Ref(e, "m_overlay", Overlay(kKindOverlaySet));
    Run(e);
    EXPECT_EQ(w.overlayAlters.size(), 1u);
    CFActionListEntry* none = Make("faAlterToAlpha");
    Ref(none, "m_overlay", Overlay(kKindLight));
    Run(none);
    EXPECT_EQ(w.overlayAlters.size(), 1u);
}

TEST_F(StockAlterTest, LightAltersTweenTheColourBytesAndIntensity)
{
    FakeNode* lamp = w.Node("lamp");
    lamp->Add(kKindLight);
    CFActionListEntry* colour = Make("faAlterLightColourOverTime");
    Ref(colour, "m_light", lamp);
    uint8_t* dest = &P<uint8_t>(colour, "m_destColour");
    dest[0] = 255, dest[1] = 0, dest[2] = 10, dest[3] = 1;
    static_cast<CFAction*>(colour)->m_flags |= ACTION_IMMEDIATE_MARK; // the duration stays
    Run(colour);
    const std::vector<std::string> colourLog = {"FromTo 127 255 1 1 0 0 0", "FromTo 127 0 1 1 0 0 0",
                                                "FromTo 127 10 1 1 0 0 0", "LightChanged 7"};
    EXPECT_EQ(w.log, colourLog);

    w.log.clear();
    CFActionListEntry* intensity = Make("faAlterLightIntensityOverTime");
    Ref(intensity, "m_light", lamp);
    P<float>(intensity, "m_destIntensity") = 4;
    P<uint32_t>(intensity, "m_loop") = 1;
    Run(intensity);
    const std::vector<std::string> intensityLog = {"FromTo 1 4 1 1 0 1 0", "LightChanged 8"};
    EXPECT_EQ(w.log, intensityLog);

    w.log.clear();
    CFActionListEntry* dark = Make("faAlterLightIntensityOverTime");
    Ref(dark, "m_light", w.Node("no light"));
    Run(dark);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockAlterTest, AlongSplineRunsItsRepeatCountAtTheTargetRateThenIsDone)
{
    FakeNode* mover = w.Node("mover");
    FakeNode* path = w.Node("path");
    path->Add(kKindSpline);
    auto* e = static_cast<CFAction*>(Make("faAlterAlongSpline"));
    Ref(e, "m_node", mover);
    Ref(e, "m_spline", path);
    e->m_initialRepeats = 120;
    e->Bind(nullptr, nullptr);
    EXPECT_TRUE(e->m_flags & ACTION_REPEAT_FOREVER);
    EXPECT_EQ(w.log.back(), "FromTo 0 1000 2 0 0 0 0"); // 120 frames at 60 fps: two seconds, once
    int moves = 0;
    for (int frame = 0; frame < 200 && !(e->m_flags & ACTION_DONE); ++frame)
    {
        w.log.clear();
        Run(e);
        moves += !w.log.empty() && w.log.back().rfind("MoveTowards", 0) == 0;
    }
    EXPECT_TRUE(e->m_flags & ACTION_DONE);
    EXPECT_GE(moves, 120);
    EXPECT_LE(moves, 122);
    EXPECT_EQ(w.log.back(), "FromTo 0 1000 2 0 0 0 0"); // armed again for a later run

    // Reversed, ping-pong, with the path orientation.
    P<uint32_t>(e, "C90940AC") = 0x5;
    P<uint32_t>(e, "m_loopMode") = 0;
    e->Bind(nullptr, nullptr);
    EXPECT_EQ(w.log.back(), "FromTo 1000 0 2 0 0 2 0");
    w.log.clear();
    Run(e);
    EXPECT_EQ(w.log.back(), "MoveTowards mover 1000 0 0 rot 0 0.5 0");

    // A missing spline leaves the node and the tween alone.
    const float before = w.alters[0]->elapsed;
    Ref(e, "m_spline", nullptr);
    w.log.clear();
    Run(e);
    EXPECT_TRUE(w.log.empty());
    EXPECT_EQ(w.alters[0]->elapsed, before);

    // A copy of the action gets the parameters but not the tween value, which stays this action's.
    auto* copy = static_cast<CFAction*>(Make("faAlterAlongSpline"));
    e->CopyParamsTo(copy, nullptr, nullptr, nullptr);
    EXPECT_EQ(P<AlterValue*>(copy, "m_property"), nullptr);
    EXPECT_EQ(P<uint32_t>(copy, "C90940AC"), 0x5u);

    // Detach frees the action's own value.
    e->Detach();
    EXPECT_TRUE(w.alters.empty());
    EXPECT_EQ(P<AlterValue*>(e, "m_property"), nullptr);
}
