// Texture stages on the null device: the binders, render states 28 and 29, and the sampler-state cache.
#include "display/qdFrame.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "qdTestDisplay.h"

#include <bit>

namespace
{
// Fixture on the null display with two 4 x 4 textures: a is created with two frames (its frames[1]
// is read below), b with one.
class TextureStageTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        // The base SetUp opens the display, so it has to run before any texture is created on its
        // device.
        NullDisplayTest::SetUp();
        a = qdCreateTexture(nullptr, 4, 4, 1, 2, 0, 1, nullptr);
        b = qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Emptying the call log here means each test counts only the device calls it makes itself.
        device->ClearCalls();
    }
    void TearDown() override
    {
        // The textures are released while the display is still open, because the base TearDown
        // comes after.
        qdReleaseTexture(a);
        qdReleaseTexture(b);
        NullDisplayTest::TearDown();
    }

    // Bind callback that logs stage * 100 + user, so one number carries both values: stage 1 with
    // user 7 logs 107. It always returns 1.
    static int Binds(TextureHandle*, uint32_t stage, uint32_t user)
    {
        bindLog.push_back(stage * 100 + user);
        return 1;
    }

    // It is static because the callback is a plain function, and it outlives each test, so a test
    // that reads it clears it first.
    static inline std::vector<uint32_t> bindLog;
    TextureHandle* a = nullptr;
    TextureHandle* b = nullptr;
};

TEST_F(TextureStageTest, SameTextureTwiceIsOneDeviceCall)
{
    bindLog.clear();
    a->bindCallback = Binds;
    a->bindUser = 7;
    EXPECT_EQ(qdSetTexture(1, a), 1);
    // The repeat on the same stage sends nothing to the device, yet the texture's bind callback
    // still runs. That is why the log holds two entries against one device call.
    EXPECT_EQ(qdSetTexture(1, a), 1);
    auto sets = DeviceCalls(plGfxCallKind::SetTexture);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].a, 1u);
    // A recorded SetTexture call carries the stage in a and the device handle in b.
    EXPECT_EQ(sets[0].b, a->currentDevice);
    EXPECT_EQ(bindLog, (std::vector<uint32_t>{107, 107})); // the binder's, then the repeat's
    EXPECT_EQ(qdGetStageTexture(1), a);

    // A frame change gives the new frame to every stage that shows the texture.
    ASSERT_EQ(qdSetTexture(4, a), 1);
    device->ClearCalls();
    // Moving a to frame 1 sends it again to stages 1 and 4, which both show a, in ascending stage
    // order.
    qdTextureSetFrame(a, 1, 0);
    sets = DeviceCalls(plGfxCallKind::SetTexture);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].a, 1u);
    EXPECT_EQ(sets[1].a, 4u);
    EXPECT_EQ(sets[0].b, a->frames[1]);
    EXPECT_EQ(device->GetTexture(4), a->frames[1]);

    // A texture that shares another's device textures binds as its source.
    b->dataRecord = a;
    device->ClearCalls();
    // b takes its device texture from a, and stage 1 already shows a's current frame, so the bind
    // is a repeat and the device sees no call.
    EXPECT_EQ(qdSetTexture(1, b), 1);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetTexture).empty());
    // Puts b's dataRecord back to b itself, as it was created, before TearDown releases it.
    b->dataRecord = b;
}

TEST_F(TextureStageTest, UnavailableStagesTakeNothing)
{
    // A value of 0 for the stage-texturing state turns stage 5 off. Setting a texture there
    // returns 0, fills no cache entry and makes no device call.
    qdSetRenderState(QD_RS_STAGE_TEXTURING, 5, 0);
    EXPECT_FALSE(qdIsStageAvailable(5));
    EXPECT_EQ(qdSetTexture(5, a), 0);
    EXPECT_EQ(qdGetStageTexture(5), nullptr);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetTexture).empty());
    // Stage 20 is refused even though its texturing state was never changed.
    EXPECT_EQ(qdSetTexture(20, a), 0);
    qdSetRenderState(QD_RS_STAGE_TEXTURING, 5, 1);
    EXPECT_EQ(qdSetTexture(5, a), 1);
}

TEST_F(TextureStageTest, RenderState29ChoosesTheBinder)
{
    EXPECT_EQ(qdGetTextureBinder(), &qdBindTextureModulate);
    ASSERT_EQ(qdSetTexture(0, a), 1);
    // The modulate binder writes the stage's colour operation on every bind: modulate with a
    // texture, and select-argument-2 with none. An empty bind also puts the white texture's device
    // handle on the stage.
    EXPECT_EQ(device->GetTextureStageState(0, plGfxTss::ColorOp), PL_GFX_TOP_MODULATE);
    ASSERT_EQ(qdSetTexture(0, nullptr), 1);
    EXPECT_EQ(device->GetTextureStageState(0, plGfxTss::ColorOp), PL_GFX_TOP_SELECTARG2);
    EXPECT_EQ(device->GetTexture(0), qdGetWhiteTexture()->currentDevice);

    // Value 0 of the modulate state swaps in the plain binder.
    qdSetRenderState(QD_RS_TEXTURE_MODULATE, 0, 0);
    EXPECT_EQ(qdGetTextureBinder(), &qdBindTexturePlain);
    device->ClearCalls();
    ASSERT_EQ(qdSetTexture(0, a), 1);
    ASSERT_EQ(qdSetTexture(0, nullptr), 1);
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetTextureStageState).empty()); // the plain binder leaves stage 0
    // There are two calls: a itself, then white for the empty bind.
    EXPECT_EQ(DeviceCalls(plGfxCallKind::SetTexture).size(), 2u);
    qdSetRenderState(QD_RS_TEXTURE_MODULATE, 1, 0);
    EXPECT_EQ(qdGetTextureBinder(), &qdBindTextureModulate);
}

TEST_F(TextureStageTest, ForcedBindsAndClears)
{
    ASSERT_EQ(qdSetTexture(2, a), 1);
    device->ClearCalls();
    // Binders are called with stage, texture and a force flag. The returned binder is called
    // directly because qdSetTexture takes no such flag.
    qdGetTextureBinder()(2, a, 1); // force: given to the device again
    EXPECT_EQ(DeviceCalls(plGfxCallKind::SetTexture).size(), 1u);
    qdGetTextureBinder()(7, nullptr, 0); // nothing bound, nothing asked: no call
    EXPECT_EQ(DeviceCalls(plGfxCallKind::SetTexture).size(), 1u);
    qdGetTextureBinder()(7, nullptr, 1); // force clears even an empty stage
    EXPECT_EQ(DeviceCalls(plGfxCallKind::SetTexture).size(), 2u);
    // A texture without a device texture empties the stage it replaces.
    plGfxHandle keep = b->currentDevice;
    // With no device texture, b counts as nothing. The bind still returns 1, but the stage cache
    // is emptied and the device is given white.
    b->currentDevice = 0;
    EXPECT_EQ(qdSetTexture(2, b), 1);
    EXPECT_EQ(qdGetStageTexture(2), nullptr);
    EXPECT_EQ(device->GetTexture(2), qdGetWhiteTexture()->currentDevice);
    // The handle goes back so that b is released with its real device texture.
    b->currentDevice = keep;
}

TEST_F(TextureStageTest, AnEmptyBindAfterAClearShowsWhite)
{
    // After a clear the cache holds nothing while the device still shows the old texture: an empty
    // bind for an untextured mesh must still put white there.
    ASSERT_EQ(qdSetTexture(0, a), 1);
    // With false, the clear empties only the cache, as the device check after it shows.
    qdClearTextureStages(false);
    EXPECT_EQ(device->GetTexture(0), a->currentDevice);
    ASSERT_EQ(qdSetTexture(0, nullptr), 1);
    EXPECT_EQ(device->GetTexture(0), qdGetWhiteTexture()->currentDevice);
    EXPECT_EQ(qdGetStageTexture(0), nullptr);
    device->ClearCalls();
    ASSERT_EQ(qdSetTexture(0, nullptr), 1); // white already: no second call
    EXPECT_TRUE(DeviceCalls(plGfxCallKind::SetTexture).empty());
}

TEST_F(TextureStageTest, SamplerStacksSaveSevenPairs)
{
    const uint32_t stage = 3, kind = QD_SAMPLER_LOD_BIAS;
    qdSetSamplerState(stage, kind, 100, 0);
    // Each push saves the current value, then sets the new one. Pushes of 0 to 6 save 100, 0, 1
    // ... 5 in the seven slots. The eighth push, at depth 7, sets 7 and saves nothing, while the
    // depth still counts up to 8.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(qdPushSamplerState(stage, kind, i, 0), 0) << i;
    // A pop that restores nothing returns 3 and leaves the value as it is.
    EXPECT_EQ(qdPopSamplerState(stage, kind), 3); // depth 7 saved nothing
    EXPECT_EQ(qdGetSamplerState(stage, kind, nullptr), 7u);
    // The seven pops give back 5, 4 ... 0 and finally 100, the value set before the first push.
    for (uint32_t i = 7; i-- > 0;)
    {
        qdPopSamplerState(stage, kind);
        EXPECT_EQ(qdGetSamplerState(stage, kind, nullptr), i == 0 ? 100u : i - 1) << i;
    }
    EXPECT_EQ(qdPopSamplerState(stage, kind), 3);         // empty: the counter goes to -1
    // The push from depth -1 saves nothing, so the pop after it restores nothing and 55 stays.
    EXPECT_EQ(qdPushSamplerState(stage, kind, 55, 0), 0); // saves nothing, back to 0
    EXPECT_EQ(qdPopSamplerState(stage, kind), 3);
    EXPECT_EQ(qdGetSamplerState(stage, kind, nullptr), 55u);
}

TEST_F(TextureStageTest, SamplerStatesReachTheDeviceOnce)
{
    // A sampler change on stage 1 zeroes that stage's material signature, as the check after the
    // set shows.
    qdSetMaterialSignature(1, 0x1234);
    // The set returns 0 when the pair goes to the device, and 1 when it equals the cached pair and
    // is skipped.
    EXPECT_EQ(qdSetSamplerState(1, QD_SAMPLER_FILTER, 6, 0), 0);
    uint32_t extra = 0;
    EXPECT_EQ(qdGetSamplerState(1, QD_SAMPLER_FILTER, &extra), 6u);
    EXPECT_EQ(extra, 1u); // the default anisotropy
    EXPECT_EQ(qdGetMaterialSignature(1), 0u);
    EXPECT_EQ(qdSetSamplerState(1, QD_SAMPLER_FILTER, 6, 1), 1);

    // One sampler set, together with the device writes expected from it, in order.
    struct Case
    {
        uint32_t kind, value, extra;
        std::vector<std::pair<plGfxSamp, uint32_t>> device;
    };
    // Each row differs from the row before it for its kind, so the cache skips none of them.
    // Filter 5 gives linear on all three filters and 3 gives point. Address 8 with extra
    // 0x11223344 gives border on U, wrap on V, and border colour 0x44112233, which is the extra
    // with its low byte moved to the top.
    const Case cases[] = {
        {QD_SAMPLER_FILTER,
         5,
         0,
         {{plGfxSamp::MagFilter, PL_GFX_FILTER_LINEAR},
          {plGfxSamp::MinFilter, PL_GFX_FILTER_LINEAR},
          {plGfxSamp::MipFilter, PL_GFX_FILTER_LINEAR}}},
        {QD_SAMPLER_FILTER,
         3,
         0,
         {{plGfxSamp::MagFilter, PL_GFX_FILTER_POINT},
          {plGfxSamp::MinFilter, PL_GFX_FILTER_POINT},
          {plGfxSamp::MipFilter, PL_GFX_FILTER_POINT}}},
        {QD_SAMPLER_ADDRESS,
         7,
         0,
         {{plGfxSamp::AddressU, PL_GFX_ADDRESS_CLAMP}, {plGfxSamp::AddressV, PL_GFX_ADDRESS_CLAMP}}},
        {QD_SAMPLER_ADDRESS,
         8,
         0x11223344,
         {{plGfxSamp::AddressU, PL_GFX_ADDRESS_BORDER},
          {plGfxSamp::AddressV, PL_GFX_ADDRESS_WRAP},
          {plGfxSamp::BorderColor, 0x44112233}}},
        {QD_SAMPLER_ADDRESS,
         0x12,
         0,
         {{plGfxSamp::AddressU, PL_GFX_ADDRESS_WRAP}, {plGfxSamp::AddressV, PL_GFX_ADDRESS_WRAP}}},
        {QD_SAMPLER_LOD_BIAS,
         std::bit_cast<uint32_t>(-1.5f),
         0,
         {{plGfxSamp::MipMapLodBias, std::bit_cast<uint32_t>(-1.5f)}}},
    };
    for (const Case& c : cases)
    {
        device->ClearCalls();
        EXPECT_EQ(qdSetSamplerState(17, c.kind, c.value, c.extra), 0);
        auto sets = DeviceCalls(plGfxCallKind::SetSamplerState);
        ASSERT_EQ(sets.size(), c.device.size()) << c.kind << " " << c.value;
        for (size_t i = 0; i < sets.size(); ++i)
        {
            EXPECT_EQ(sets[i].a, 17u); // stage 17 is the second vertex sampler
            EXPECT_EQ(sets[i].b, static_cast<uint32_t>(c.device[i].first)) << c.value;
            EXPECT_EQ(sets[i].c, c.device[i].second) << c.value;
        }
    }

    // A dirty state reaches the device even when the pair is the same.
    device->ClearCalls();
    // The same pair as the last row is skipped and returns 1. After the dirty mark the same pair
    // is sent, so exactly one call is logged.
    EXPECT_EQ(qdSetSamplerState(17, QD_SAMPLER_LOD_BIAS, std::bit_cast<uint32_t>(-1.5f), 0), 1);
    qdDirtySamplerState(17, QD_SAMPLER_LOD_BIAS);
    EXPECT_EQ(qdSetSamplerState(17, QD_SAMPLER_LOD_BIAS, std::bit_cast<uint32_t>(-1.5f), 0), 0);
    EXPECT_EQ(DeviceCalls(plGfxCallKind::SetSamplerState).size(), 1u);
}

TEST_F(TextureStageTest, ResetPutsStagesBackToWrapAndBilinear)
{
    qdSetSamplerState(2, QD_SAMPLER_ADDRESS, 7, 0);
    qdSetSamplerState(2, QD_SAMPLER_FILTER, 5, 0);
    // The present after a forced loss resets the device and logs one event. Afterwards stage 2
    // caches address 0 and filter 2, and the device holds wrap and linear.
    qdForceDeviceLost(0);
    qdPresentFrame(0, 0, 0, 127, 0);
    ASSERT_EQ(qdTestLog::Events().size(), 1u);
    EXPECT_EQ(qdGetSamplerState(2, QD_SAMPLER_ADDRESS, nullptr), 0u);
    EXPECT_EQ(qdGetSamplerState(2, QD_SAMPLER_FILTER, nullptr), 2u);
    EXPECT_EQ(device->GetSamplerState(2, plGfxSamp::AddressU), PL_GFX_ADDRESS_WRAP);
    EXPECT_EQ(device->GetSamplerState(2, plGfxSamp::MinFilter), PL_GFX_FILTER_LINEAR);
}
} // namespace
