// Render-pass, camera and viewport actions on the recording doubles: filters, anti-aliasing constants,
// HDR settings, the active camera and the tracking camera's life.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

// Uses only the shared fixture's world and recording doubles.
class StockRenderActionsTest : public StockActionFixture
{
};

TEST_F(StockRenderActionsTest, FiltersRunTheirPassAndTheFeRenderOnesNothing)
{
    const char* const passes[] = {
        "faPostProcessingFilterDOFDownSample",        "faPostProcessingFilterDOFBlur",
        "faPostProcessingFilterDOFResult",            "faPostProcessingFilterHdrFog",
        "faPostProcessingFilterHdrSampleLuminanceInitial", "faPostProcessingFilterHdrSampleLuminanceFinal",
        "faPostProcessingFilterHdrAdaptLuminance",    "faPostProcessingFilterHdrGauss5x5",
        "faPostProcessingFilterHdrBrightPassFilter",  "faPostProcessingFilterHdrBloomRTHorizontal",
        "faPostProcessingFilterHdrBloomRTVertical",   "faPostProcessingFilterHdrDownsample4x4",
        "faPostProcessingFilterHdrResult",            "faPostProcessingFilterSSAOPreCalc",
        "faPostProcessingFilterSSAO",                 "faPostProcessingFilterSSAOSoften",
        "faPostProcessingFilterSSAOCombine",
    };
    // Each filter logs its index in this array, so the array order must match the order of the
    // filter passes.
    for (size_t i = 0; i < std::size(passes); ++i)
    {
        SCOPED_TRACE(passes[i]);
        w.log.clear();
        CFActionListEntry* e = Make(passes[i]);
        ASSERT_NE(e, nullptr);
        // Every filter action is built with a zero layout hash.
        EXPECT_EQ(e->m_layoutHash, 0u);
        Run(e);
        EXPECT_EQ(w.log, std::vector<std::string>{Fmt("Filter %zu", i)});
    }
    w.log.clear();
    // These FeRender filter actions run without logging anything.
    for (const char* name :
         {"faPostProcessingFilterFeRenderBloomBlurHorizontal", "faPostProcessingFilterFeRenderBloomBlurVertical",
          "faPostProcessingFilterFeRenderBloomRescaleLuminance", "faPostProcessingFilterFeRenderBloomResult",
          "faPostProcessingFilterFeRenderDownsample"})
        Run(Make(name));
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockRenderActionsTest, AntiAliasingActionsAskTheirConstantSetWithTheirContext)
{
    const struct
    {
        const char* name;
        StockFilterConstants set;
    } cases[] = {
        {"FaFeRenderSetDLAAHighPrePassShaderConstants", StockFilterConstants::DlaaHighPrePass},
        {"FaFeRenderSetDLAAMainPassShaderConstants", StockFilterConstants::DlaaMainPass},
        {"FaFeRenderSetEDAAShaderConstants", StockFilterConstants::Edaa},
        {"FaFeRenderSetFXAAShaderConstants", StockFilterConstants::Fxaa},
        {"FaFeRenderSetFXAAv3ShaderConstants", StockFilterConstants::Fxaa3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Cleared before each case so that the size check counts only this action's request.
        s.filterConstants.clear();
        CFActionListEntry* e = Make(c.name);
        ASSERT_NE(e, nullptr);
        Run(e);
        ASSERT_EQ(s.filterConstants.size(), 1u);
        EXPECT_EQ(s.filterConstants[0].first, c.set);
        // The request carries the action's own m_context.
        EXPECT_EQ(s.filterConstants[0].second, e->m_context);
    }
}

TEST_F(StockRenderActionsTest, LockedHdrSettingsStillProcess)
{
    CFActionListEntry* e = Make("faProcessHDR");
    Run(e);
    // With bit 0 of hdrFlags set the settings are not stored again, but the HDR processing still
    // runs.
    s.hdrFlags = 0x1;
    Run(e);
    // With hasHdr false as well, the HDR processing still runs.
    s.hasHdr = false;
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"StoreHdr 0.9 2", "ProcessHdr", "ProcessHdr", "ProcessHdr"}));
}

TEST_F(StockRenderActionsTest, ActiveCameraGoesToTheViewport)
{
    FakeNode* cam = w.Node("cam");
    cam->Add(kKindCamera);
    // Viewports 0 and 3 are accepted and 4 is refused, as the expected log ends at cam 3.
    for (uint8_t viewport : {0, 3, 4})
    {
        CFActionListEntry* e = Make("faSetActiveCamera");
        Ref(e, "72658C35", cam);
        P<uint8_t>(e, "1293B0F5") = viewport;
        Run(e);
    }
    // A node without a camera behaviour: nothing.
    CFActionListEntry* e = Make("faSetActiveCamera");
    Ref(e, "72658C35", w.Node("plain"));
    Run(e);
    // The plain node has no camera behaviour and adds no line.
    EXPECT_EQ(w.log, (std::vector<std::string>{"ViewportCamera cam 0", "ViewportCamera cam 3"}));
}

TEST_F(StockRenderActionsTest, TrackingCameraIsMadeOnBindUpdatedAndDestroyedOnDetach)
{
    FakeNode* rig = w.Node("rig");
    CFActionListEntry* e = Make("faUpdateTrackingCamera");
    // Cast to reach m_flags, which the repeat and done checks use.
    auto* a = static_cast<CFAction*>(e);
    Ref(e, "646EB265", rig);
    P<float>(e, "83A9B58B") = 0.5f;
    P<uint32_t>(e, "680BADEB") = 0x2;
    // OnBind creates the tracking camera. The blend rate and camera flags come from the parameters
    // set above. Track mode 1 and look mode 2 come from the action's defaults, since the test
    // never sets them.
    e->OnBind(w.world, H(w.context));
    EXPECT_EQ(s.given.blendRate, 0.5f);
    EXPECT_EQ(s.given.trackMode, 1u);
    EXPECT_EQ(s.given.lookMode, 2u);
    EXPECT_EQ(s.given.cameraFlags, 0x2u);
    // The created tracking behaviour is written back into an output parameter.
    EXPECT_EQ(P<CFBehaviour*>(e, "C990E383"), H(&s.tracking));

    // Even with repeat-forever set, the action finishes once the camera reaches its target.
    a->m_flags = ACTION_REPEAT_FOREVER;
    Run(e);
    EXPECT_EQ(a->m_flags & ACTION_DONE, 0u);
    s.reached = true;
    Run(e);
    EXPECT_NE(a->m_flags & ACTION_DONE, 0u);

    // OnDetach destroys the camera and clears the stored pointer, so a second destroy has nothing
    // to act on.
    e->OnDetach();
    EXPECT_EQ(P<CFBehaviour*>(e, "C990E383"), nullptr);
    EXPECT_EQ(w.log, (std::vector<std::string>{"CreateTracking rig", "UpdateTracking", "UpdateTracking",
                                               "DestroyTracking"}));
}

TEST_F(StockRenderActionsTest, ViewportAreaDefaultsCoverTheScreen)
{
    // The default area is 640 by 480 centred on the origin: -640 / 2 = -320 and -480 / 2 = -240.
    Run(Make("faSetViewportArea"));
    EXPECT_EQ(w.log, std::vector<std::string>{"area 0 -320 -240 640 480"});
}

} // namespace
