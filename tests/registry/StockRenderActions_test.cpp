// Render-pass, camera and viewport actions on the recording doubles: filters, anti-aliasing constants,
// HDR settings, the active camera and the tracking camera's life.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

class StockRenderActionsTest : public StockActionFixture
{
  protected:
    std::vector<float> Constant(const char* name) { return s.constants[qkNameHash(name)]; }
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
    for (size_t i = 0; i < std::size(passes); ++i)
    {
        SCOPED_TRACE(passes[i]);
        w.log.clear();
        CFActionListEntry* e = Make(passes[i]);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->m_layoutHash, 0u);
        Run(e);
        EXPECT_EQ(w.log, std::vector<std::string>{Fmt("Filter %zu", i)});
    }
    w.log.clear();
    for (const char* name :
         {"faPostProcessingFilterFeRenderBloomBlurHorizontal", "faPostProcessingFilterFeRenderBloomBlurVertical",
          "faPostProcessingFilterFeRenderBloomRescaleLuminance", "faPostProcessingFilterFeRenderBloomResult",
          "faPostProcessingFilterFeRenderDownsample"})
        Run(Make(name));
    EXPECT_TRUE(w.log.empty());
}

TEST_F(StockRenderActionsTest, InverseViewportSizeComesFromThePassTarget)
{
    s.width = 800;
    s.height = 400;
    for (const char* name : {"FaFeRenderSetDLAAHighPrePassShaderConstants", "FaFeRenderSetDLAAMainPassShaderConstants",
                             "FaFeRenderSetEDAAShaderConstants"})
    {
        SCOPED_TRACE(name);
        s.constants.clear();
        Run(Make(name));
        EXPECT_EQ(s.constants.size(), 1u);
        EXPECT_EQ(Constant("cInvViewportSize"), (std::vector<float>{1.0f / 800, 1.0f / 400, 0, 0}));
    }
    s.constants.clear();
    Run(Make("FaFeRenderSetFXAAShaderConstants"));
    EXPECT_EQ(s.constants.size(), 5u);
    EXPECT_EQ(Constant("cSubPixelShift"), (std::vector<float>{0.25f, 0, 0, 0}));
    EXPECT_EQ(Constant("cFxaaReduceMin"), (std::vector<float>{0.0078125f, 0, 0, 0}));
    EXPECT_EQ(Constant("cFxaaReduceMul"), (std::vector<float>{0.125f, 0, 0, 0}));
    EXPECT_EQ(Constant("cFxaaSpanMax"), (std::vector<float>{8, 0, 0, 0}));
    // Without a pass nothing is set.
    s.constants.clear();
    s.hasPass = false;
    Run(Make("FaFeRenderSetFXAAShaderConstants"));
    EXPECT_TRUE(s.constants.empty());
}

TEST_F(StockRenderActionsTest, FxaaV3SetsOnlyTheConstantsTheShaderHas)
{
    s.width = 1000;
    s.height = 500;
    for (const char* name : {"cInvViewportSize", "fxaaConsoleRcpFrameOpt", "fxaaConsole360RcpFrameOpt2",
                             "fxaaQualitySubpix", "fxaaConsoleEdgeThresholdMin", "fxaaConsole360ConstDir"})
        s.shaderHas.insert(qkNameHash(name));
    Run(Make("FaFeRenderSetFXAAv3ShaderConstants"));
    EXPECT_EQ(s.constants.size(), 6u);
    EXPECT_EQ(Constant("cInvViewportSize"), (std::vector<float>{0.001f, 0.002f, 0, 0}));
    EXPECT_EQ(Constant("fxaaConsoleRcpFrameOpt"), (std::vector<float>{-0.0005f, -0.001f, 0.0005f, 0.001f}));
    EXPECT_EQ(Constant("fxaaConsole360RcpFrameOpt2"), (std::vector<float>{0.008f, 0.016f, -0.004f, -0.008f}));
    EXPECT_EQ(Constant("fxaaQualitySubpix"), (std::vector<float>{0.75f, 0, 0, 0}));
    EXPECT_EQ(Constant("fxaaConsoleEdgeThresholdMin"), (std::vector<float>{0.05f, 0, 0, 0}));
    EXPECT_EQ(Constant("fxaaConsole360ConstDir"), (std::vector<float>{1, -1, 0.25f, -0.25f}));
    EXPECT_EQ(s.constants.count(qkNameHash("fxaaQualityRcpFrame")), 0u);
}

TEST_F(StockRenderActionsTest, LockedHdrSettingsStillProcess)
{
    CFActionListEntry* e = Make("faProcessHDR");
    Run(e);
    s.hdrFlags = 0x1;
    Run(e);
    s.hasHdr = false;
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"StoreHdr 0.9 2", "ProcessHdr", "ProcessHdr", "ProcessHdr"}));
}

TEST_F(StockRenderActionsTest, ActiveCameraGoesToTheViewport)
{
    FakeNode* cam = w.Node("cam");
    cam->Add(kKindCamera);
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
    EXPECT_EQ(w.log, (std::vector<std::string>{"ViewportCamera cam 0", "ViewportCamera cam 3"}));
}

TEST_F(StockRenderActionsTest, TrackingCameraIsMadeOnBindUpdatedAndDestroyedOnDetach)
{
    FakeNode* rig = w.Node("rig");
    CFActionListEntry* e = Make("faUpdateTrackingCamera");
    auto* a = static_cast<CFAction*>(e);
    Ref(e, "646EB265", rig);
    P<float>(e, "83A9B58B") = 0.5f;
    P<uint32_t>(e, "680BADEB") = 0x2;
    e->OnBind(w.world, H(w.context));
    EXPECT_EQ(s.given.blendRate, 0.5f);
    EXPECT_EQ(s.given.trackMode, 1u);
    EXPECT_EQ(s.given.lookMode, 2u);
    EXPECT_EQ(s.given.cameraFlags, 0x2u);
    EXPECT_EQ(P<CFBehaviour*>(e, "C990E383"), H(&s.tracking));

    a->m_flags = ACTION_REPEAT_FOREVER;
    Run(e);
    EXPECT_EQ(a->m_flags & ACTION_DONE, 0u);
    s.reached = true;
    Run(e);
    EXPECT_NE(a->m_flags & ACTION_DONE, 0u);

    e->OnDetach();
    EXPECT_EQ(P<CFBehaviour*>(e, "C990E383"), nullptr);
    EXPECT_EQ(w.log, (std::vector<std::string>{"CreateTracking rig", "UpdateTracking", "UpdateTracking",
                                               "DestroyTracking"}));
}

TEST_F(StockRenderActionsTest, ViewportAreaDefaultsCoverTheScreen)
{
    Run(Make("faSetViewportArea"));
    EXPECT_EQ(w.log, std::vector<std::string>{"area 0 -320 -240 640 480"});
}

} // namespace
