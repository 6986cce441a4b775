// Light and effect actions on the recording doubles: colours and intensity at once and over time,
// groups, area of effect, and effects restarted and switched through their pools.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

// Fixture whose light actions all target one node, "lamp", which SetUp gives a light behaviour;
// each test sets parameters through P and Ref and then executes the action with Run.
class StockEffectActionsTest : public StockActionFixture
{
  protected:
    // Null until SetUp creates the node through the world double.
    FakeNode* lamp = nullptr;

    void SetUp() override
    {
        // The base fixture's setup runs before the lamp node is created and given its behaviour.
        StockActionFixture::SetUp();
        lamp = w.Node("lamp");
        lamp->Add(kKindLight);
    }
    // Creates the named action and points its node reference at the lamp, so each test only sets
    // the values it checks.
    CFActionListEntry* LightAction(const char* name)
    {
        CFActionListEntry* e = Make(name);
        Ref(e, "8DE5E334", lamp);
        return e;
    }
};

TEST_F(StockEffectActionsTest, LightColourAtOnceStopsARunningAlter)
{
    // Starts a running change on the first light channel, so the test can check that setting the
    // colour at once stops it.
    w.FromTo(H(&w.light[0]), 0, 50, 2.0f, 0, 0, 0, false);
    ASSERT_TRUE(w.light[0].running);
    CFActionListEntry* e = LightAction("faSetLightColour");
    // Colour bytes go to the channels in order: byte 0 to light[0], byte 1 to light[1], byte 2 to
    // light[2]; the fourth byte is not checked here.
    const uint8_t red[4] = {255, 0, 0, 0};
    memcpy(&P<uint8_t>(e, "30EDDDA8"), red, 4);
    // Cleared so that back() can only be the entry this Run records.
    w.log.clear();
    Run(e);
    EXPECT_FALSE(w.light[0].running);
    EXPECT_EQ(w.light[0].value, 255.0f);
    EXPECT_EQ(w.light[1].value, 0.0f);
    EXPECT_EQ(w.light[2].value, 0.0f);
    // The change notice is the last thing the action hands the world double.
    EXPECT_EQ(w.log.back(), "LightChanged 7");
}

TEST_F(StockEffectActionsTest, ColourOverTimeWithNoDurationArrivesByTheNextUpdate)
{
    CFActionListEntry* e = LightAction("faSetLightColourOverTime");
    const uint8_t colour[4] = {10, 20, 30, 40};
    memcpy(&P<uint8_t>(e, "30EDDDA8"), colour, 4);
    // With zero duration each channel must still reach its target after one update step of 1/60 s.
    P<float>(e, "D38B5D87") = 0.0f;
    Run(e);
    // Only the three colour channels are compared; the fourth byte, 40, is not checked.
    for (int c = 0; c < 3; ++c)
    {
        w.Update(H(&w.light[c]), 1.0f / 60.0f);
        // For example, channel 1 must read 20 after that single update.
        EXPECT_EQ(w.light[c].value, colour[c]) << c;
    }
    // With a duration the values move there over time.
    P<float>(e, "D38B5D87") = 1.0f;
    memcpy(&P<uint8_t>(e, "30EDDDA8"), "\x64\x64\x64\x00", 4);
    Run(e);
    EXPECT_TRUE(w.light[0].running);
    EXPECT_EQ(w.log.back(), "LightChanged 7");
}

TEST_F(StockEffectActionsTest, IntensityGroupsAndArea)
{
    CFActionListEntry* i = LightAction("faSetLightIntensity");
    // Intensity is held in light[3], past the three colour channels.
    P<float>(i, "6E22906C") = 0.25f;
    Run(i);
    EXPECT_EQ(w.light[3].value, 0.25f);
    CFActionListEntry* t = LightAction("faSetLightIntensityOverTime");
    P<float>(t, "6E22906C") = 2.0f;
    // A duration of 3 makes the change run over time with 2.0 as its target, instead of landing at
    // once.
    P<float>(t, "D38B5D87") = 3.0f;
    Run(t);
    EXPECT_TRUE(w.light[3].running);
    EXPECT_EQ(w.light[3].to, 2.0f);

    w.log.clear();
    CFActionListEntry* g = LightAction("faSetLightGroups");
    // The expected log shows 2345 for 0x12345, so the top bits do not reach the world double.
    P<uint32_t>(g, "2F7AD13D") = 0x12345;
    Run(g);
    CFActionListEntry* a = LightAction("faSetLightAreaOfEffect");
    Ref(a, "1F66FE8D", nullptr); // unresolved: the old area stays
    Run(a);
    FakeNode* room = w.Node("room");
    Ref(a, "1F66FE8D", room);
    Run(a);
    // Exactly two entries: the run with the unresolved area added nothing.
    EXPECT_EQ(w.log, (std::vector<std::string>{"LightGroups 2345", "LightArea room"}));

    // Without a light behaviour nothing happens.
    w.log.clear();
    // Retargets the groups action at room, which has no light behaviour.
    Ref(g, "8DE5E334", room);
    Run(g);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockEffectActionsTest, RestartChoosesTheNodeOrAPoolInstance)
{
    FakeNode* fx = w.Node("fx");
    fx->Add(kKindEffect);
    FakeNode* target = w.Node("target");
    std::vector<CFWorldNode*> instances;
    for (const char* n : {"fx0", "fx1", "fx2"})
        instances.push_back(H(w.Node(n)));
    // The effect node's pool holds three instances, and next hands out fx0.
    s.pools[H(fx)] = instances;
    s.next[H(fx)] = instances[0];

    // usePool, useIndex and index feed the three byte parameters; expected is the whole world log;
    // restarted names the node whose hash must end up in the output reference.
    struct Case
    {
        const char* what;
        uint8_t usePool, useIndex, index;
        bool hasTarget;
        std::vector<std::string> expected;
        const char* restarted; // null: untouched
    };
    // Index 3 is past the three-instance pool, so nothing runs and the output hash is 0; with
    // useIndex 0 the next instance, fx0, is used; with usePool 0 the effect node itself is
    // restarted.
    const Case cases[] = {
        {"index 2", 1, 1, 2, true, {"Restart fx2 1", "MoveToNode fx2 target 1 0 1"}, "fx2"},
        {"index beyond the pool", 1, 1, 3, true, {}, nullptr},
        {"next instance", 1, 0, 0, false, {"Restart fx0 1"}, "fx0"},
        {"without the pool", 0, 1, 2, false, {"Restart fx 1"}, "fx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        w.log.clear();
        CFActionListEntry* e = Make("faRestartEffect");
        Ref(e, "C57C76D1", fx);
        P<uint8_t>(e, "51FDBF50") = 1;
        if (c.hasTarget)
            Ref(e, "AF3B835A", target);
        P<uint8_t>(e, "6A4A1D5F") = c.usePool;
        P<uint8_t>(e, "A4405091") = c.useIndex;
        P<uint8_t>(e, "4A788A8C") = c.index;
        Run(e);
        EXPECT_EQ(w.log, c.expected);
        // The output reference holds the hash of the restarted node, or 0 when nothing was
        // restarted.
        EXPECT_EQ(P<NodeReference>(e, "1AC7F35A").nameHash, c.restarted ? qkNameHash(c.restarted) : 0u);
    }
    // A pool that hands out nothing restarts nothing.
    s.next.clear();
    w.log.clear();
    CFActionListEntry* e = Make("faRestartEffect");
    Ref(e, "C57C76D1", fx);
    // Only the effect reference is set; every other parameter keeps the value Make gave it.
    Run(e);
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockEffectActionsTest, SwitchOnFallsBackToTheNodeWhenThePoolIsExhausted)
{
    FakeNode* fx = w.Node("fx");
    FakeNode* spare = w.Node("spare");
    CFActionListEntry* on = Make("faSwitchOnEffect");
    Ref(on, "C57C76D1", fx);
    P<uint8_t>(on, "51FDBF50") = 1;
    // The spawn double hands out spare, so the first run switches spare on.
    s.spawn[H(fx)] = H(spare);
    Run(on);
    // Spawn now returns null, so the second run logs Exhausted for fx and switches fx itself on.
    s.spawn[H(fx)] = nullptr;
    Run(on);
    CFActionListEntry* off = Make("faSwitchOffEffect");
    Ref(off, "C57C76D1", fx);
    Run(off);
    CFActionListEntry* offset = Make("faOffsetEffect");
    Ref(offset, "C57C76D1", fx);
    P<float>(offset, "4414B87C") = 2.5f;
    Run(offset); // no effect behaviour yet
    // Only this second offset run is logged, as "Offset 2.5".
    fx->Add(kKindEffect);
    Run(offset);
    EXPECT_EQ(w.log, (std::vector<std::string>{"SwitchOn spare 1", "Exhausted fx", "SwitchOn fx 1", "SwitchOff fx 0",
                                               "Offset 2.5"}));
}

} // namespace
