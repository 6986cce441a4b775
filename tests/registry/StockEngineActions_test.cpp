// Engine event, render-callback, camera, world-closing, shadow, viewport and pipeline actions on the
// recording doubles: what each hands the world, inside and outside an immediate run.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

// Fixture with a run context that tests attach to w.runContext, and helpers that mark an action
// immediate and fill in event text.
class StockEngineActionsTest : public StockActionFixture
{
  protected:
    // 0xAB and 0x12345678 come back as the hex prefix "000000ab 12345678" of immediate events; the
    // other fields start at zero, so the window test can see what the action writes.
    StockRunContext run{{0xAB, 0x12345678}, 0, 0, 0, 0};

    // Sets ACTION_IMMEDIATE_MARK in the action's own flags; the tests below show several actions
    // change what they hand the world once it is set.
    void Immediate(CFActionListEntry* e) { static_cast<CFAction*>(e)->m_flags |= ACTION_IMMEDIATE_MARK; }
    // snprintf bounds the writes to 32 and 128 bytes and always ends them with a terminator.
    CFActionListEntry* Event(const char* action)
    {
        CFActionListEntry* e = Make(action);
        snprintf(&P<char>(e, "m_eventName"), 32, "Bell");
        snprintf(&P<char>(e, "m_parameterString"), 128, "ring twice");
        return e;
    }
};

TEST_F(StockEngineActionsTest, RenderCallbackPriorityIsASignedByteAndOrderPicksTheStage)
{
    CFAction* list = MakeList(1);
    CFActionListEntry* e = Make("faAddRenderCallback");
    P<uint32_t>(e, "m_name") = 0xCA11;
    P<CFAction*>(e, "m_actionList") = list;
    // 200 read as a signed byte is 200 - 256 = -56, the value the log expects.
    P<int32_t>(e, "m_priority") = 200;
    Run(e);
    P<int32_t>(e, "m_priority") = -3;
    // Order 5 gives stage 2 in the log, where the first run gave stage 1.
    P<uint32_t>(e, "m_order") = 5;
    Run(e);
    EXPECT_EQ(w.log,
              (std::vector<std::string>{"RenderCallback ca11 list -56 1", "RenderCallback ca11 list -3 2"}));
    // The list is detached from the entry before release, so the action no longer points at it.
    P<CFAction*>(e, "m_actionList") = nullptr;
    list->Release();
}

TEST_F(StockEngineActionsTest, EventsArePrefixedOnlyInAnImmediateRunWithARunContext)
{
    CFActionListEntry* plain = Event("faQuilmEvent");
    Run(plain);
    Immediate(plain);
    Run(plain); // immediate, but started without a run context
    w.runContext = &run;
    // Only with both the immediate mark and a run context does the parameter string get the two
    // context values as a prefix.
    Run(plain);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Event Bell [ring twice]", "Event Bell [ring twice]",
                                               "Event Bell [000000ab 12345678 ring twice]"}));
}

TEST_F(StockEngineActionsTest, EventWindowIsStoredOnlyInAnImmediateRunWithARunContext)
{
    CFActionListEntry* e = Event("faQuilmEventWindow");
    // These three hashed parameters end up in run.windowCount, windowStart and windowEnd, as the
    // checks below show.
    P<int32_t>(e, "9E02236A") = 3;
    P<float>(e, "99EF61AD") = 0.5f;
    P<float>(e, "D58962A2") = 2.5f;
    w.runContext = &run;
    Run(e); // not immediate
    Immediate(e);
    w.runContext = nullptr;
    Run(e); // no run context
    // Neither of the two incomplete cases logs the event or writes to the run context.
    EXPECT_TRUE(w.log.empty());
    EXPECT_EQ(run.flags, 0u);

    w.runContext = &run;
    Run(e);
    EXPECT_EQ(w.log, std::vector<std::string>{"Event Bell [ring twice]"});
    EXPECT_EQ(run.flags, 0x2u);
    EXPECT_EQ(run.windowCount, 3);
    EXPECT_EQ(run.windowStart, 0.5f);
    EXPECT_EQ(run.windowEnd, 2.5f);
}

TEST_F(StockEngineActionsTest, CameraWobbleHasNoDurationInAnImmediateRun)
{
    CFActionListEntry* e = Make("faCameraWobble");
    // The second logged value is 1 in the plain run and 0 in the immediate one; the other values
    // stay the same.
    Run(e);
    Immediate(e);
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Wobble 50 1 3 2", "Wobble 50 0 3 2"}));
}

TEST_F(StockEngineActionsTest, CloseWorldByNameElseTheCurrentWorld)
{
    CFActionListEntry* e = Make("faCloseWorld");
    // No world name is stored yet, so the world double is asked to close the current world.
    Run(e);
    ReflectedParam p{};
    // Finds the reflected parameter by its hashed name so the test can write the stored resource
    // name directly.
    ASSERT_EQ(e->FindParam(qkNameHash("m_world"), &p), 1);
    char* name = ResourceRefName(p.Element(), p.flags);
    ASSERT_NE(name, nullptr);
    snprintf(name, kResourceRefNameSize, "World02");
    Run(e);
    // A stored name that fills every byte is still read whole and no further.
    memset(name, 'x', kResourceRefNameSize);
    // The log expects exactly kResourceRefNameSize x's, so reading stops at the buffer's end even
    // with no terminator.
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"CloseWorld (current)", "CloseWorld World02",
                                               "CloseWorld " + std::string(kResourceRefNameSize, 'x')}));
}

TEST_F(StockEngineActionsTest, ShadowsViewportsPipelinesAndTheEmptyEcho)
{
    // Enabling logs five steps; disabling logs one, ShadowStop.
    Run(Make("faEnableStencilShadows"));
    Run(Make("faDisableStencilShadows"));
    EXPECT_EQ(w.log, (std::vector<std::string>{"Extrude 5000", "ExtrudeScale 0", "ShadowStart",
                                               "ShadowStates", "ShadowFill 64", "ShadowStop"}));

    // Viewports 0-3 exist; 4-7 are in range but do nothing.
    w.log.clear();
    for (uint8_t index : {0, 3, 4, 7})
    {
        CFActionListEntry* e = Make("faEnableViewport");
        P<uint8_t>(e, "m_viewportNumber") = index;
        // Only viewport 0 is switched on; 3 is switched off, and 4 and 7 log nothing.
        P<uint8_t>(e, "m_enable") = index == 0;
        Run(e);
    }
    EXPECT_EQ(w.log, (std::vector<std::string>{"viewport 0 on", "viewport 3 off"}));

    w.log.clear();
    int pipeline = 0;
    CFActionListEntry* e = Make("faEnablePostProcessingPipeline");
    Run(e); // not bound to a pipeline
    P<ResourceRef>(e, "m_pipeline").resource = &pipeline;
    P<uint8_t>(e, "m_enable") = 1;
    Run(e);
    // The resource pointer set on the action is the one passed to the world.
    EXPECT_EQ(w.log, std::vector<std::string>{Fmt("Pipeline %p 1", static_cast<void*>(&pipeline))});

    w.log.clear();
    CFActionListEntry* echo = Make("faDebugEcho");
    snprintf(&P<char>(echo, "m_message"), 128, "hello");
    P<uint8_t>(echo, "4090DC9C") = 1;
    // The flags are saved so the check after the run shows the echo left them unchanged.
    const uint32_t flags = static_cast<CFAction*>(echo)->m_flags;
    EXPECT_EQ(Run(echo), 0);
    EXPECT_TRUE(w.log.empty());
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(static_cast<CFAction*>(echo)->m_flags, flags);
}

TEST_F(StockEngineActionsTest, WithoutAWorldLayerNothingIsAsked)
{
    // With the world layer reset, none of these actions asks the world double anything, even when
    // marked immediate.
    ResetStockWorld();
    for (const char* name : {"faQuilmEvent", "faQuilmEventWindow", "faCameraWobble", "faCloseWorld",
                             "faAddRenderCallback", "faEnableStencilShadows", "faDisableStencilShadows",
                             "faEnablePostProcessingPipeline", "faEnableViewport"})
    {
        CFActionListEntry* e = Make(name);
        Immediate(e);
        Run(e);
    }
    EXPECT_TRUE(w.log.empty());
}

} // namespace
