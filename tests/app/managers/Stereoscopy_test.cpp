// Stereoscopy: presets, eye offsets with and without a camera, alignment, blending and header bits.
#include "app/managers/Stereoscopy.h"

#include "app/contexts/CFCamera.h"
#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "app/ConfigStore.h"

#include <cmath>
#include <string>
#include <vector>

TEST(Stereoscopy, PresetTableAndPresetNineIgnored)
{
    Stereoscopy s;
    s.Reset();
    // The table is indexed by preset, with index 0 unused, and the loop checks each layout against
    // it.
    const uint32_t layouts[10] = {0, 0x12, 0x11, 0x11, 0x11, 0x12, 0x68, 0, 0x31, 0};
    for (int32_t p = 1; p <= 8; ++p)
    {
        s.SetPreset(p);
        EXPECT_EQ(s.preset, p);
        EXPECT_EQ(s.layout, layouts[p]) << p;
        // Presets 4 and up render each eye separately; so does 9, yet SetPreset(9) leaves every
        // field as it was.
        EXPECT_EQ(Stereoscopy::PresetRendersPerEye(p), p >= 4 ? 1 : 0) << p;
    }
    EXPECT_EQ(Stereoscopy::PresetRendersPerEye(9), 1);
    Stereoscopy before = s;
    s.SetPreset(9);
    EXPECT_EQ(s.preset, before.preset);
    EXPECT_EQ(s.previousPreset, before.previousPreset);
    EXPECT_EQ(s.layout, before.layout);
    EXPECT_EQ(s.targetReleases, before.targetReleases);
}

TEST(Stereoscopy, EyeOffsets)
{
    Stereoscopy s;
    s.Reset();
    s.SetPreset(4); // left/right halves through the shader
    // Without a camera, the left eye under preset 4 uses slot 2 with no offsets, and the left eye
    // is shifted by 2 pixels in texture space: 2/1280.
    s.SetEye(STEREO_EYE_LEFT, nullptr, 1280, 720);
    EXPECT_EQ(s.eye, &s.eyes[2]);
    EXPECT_EQ(s.eyes[2].cameraOffsetX, 0.0f);
    EXPECT_EQ(s.eyes[2].projectionX, 0.0f);
    EXPECT_EQ(s.eyeSwapResult, 0);
    EXPECT_FLOAT_EQ(s.pixelOffset[0], 2.0f / 1280);

    CFCamera camera;
    camera.lensFovH = 90.0f;
    s.SetEye(STEREO_EYE_LEFT, &camera, 1280, 720);
    // tan(45 deg) = 1: screen scale = 37.5 / 2 / 300; h = -1 for the unswapped left eye.
    float scale = 37.5f / 2.0f / 300.0f;
    EXPECT_NEAR(s.screenScale, scale, 1e-6f);
    EXPECT_NEAR(s.eyes[2].cameraOffsetX, -3.2f / scale, 1e-3f);
    EXPECT_NEAR(s.eyes[2].projectionX, -6.4f / 37.5f, 1e-6f);
    s.SetEye(STEREO_EYE_RIGHT, &camera, 1280, 720);
    EXPECT_EQ(s.rightEye, 1);
    EXPECT_EQ(s.eyeSwapResult, 1);
    // The right eye uses slot 3 with the opposite projection offset less 2/1280, and its pixel
    // offset is zero.
    EXPECT_NEAR(s.eyes[3].projectionX, 6.4f / 37.5f - 2.0f / 1280, 1e-6f); // left/right: 2 pixels left
    EXPECT_EQ(s.pixelOffset[0], 0.0f);
    // With no eye, no slot is selected and the swap result is 2.
    s.SetEye(STEREO_EYE_NONE, &camera, 1280, 720);
    EXPECT_EQ(s.eye, nullptr);
    EXPECT_EQ(s.eyeSwapResult, 2);

    // The convergence follows the signed depth factor toward a limit.
    s.settings.depthFactor = -0.5f;
    s.SetEye(STEREO_EYE_LEFT, &camera, 1280, 720);
    EXPECT_FLOAT_EQ(s.convergence, 550.0f);
}

TEST(Stereoscopy, AlignmentAndComposite)
{
    struct Case
    {
        int32_t preset, row, right, x, y;
    };
    // Each case gives the x and y shifts for a preset, row and eye. The starting 9s prove that
    // Alignment writes both values in every case.
    const Case cases[] = {
        {0, 0, 1, -2, 0}, {0, 1, 0, -2, 2}, {1, 0, 1, -2, 2}, {1, 1, 0, -2, 0},
        {2, 1, 0, 0, 2},  {3, 1, 1, -2, 0}, {6, 1, 1, 0, 0},  {8, 1, 1, 0, 2},
    };
    for (const Case& c : cases)
    {
        int32_t x = 9, y = 9;
        Stereoscopy::Alignment(c.preset, c.row, c.right, &x, &y);
        EXPECT_EQ(x, c.x) << c.preset << c.row << c.right;
        EXPECT_EQ(y, c.y) << c.preset << c.row << c.right;
    }
    // Preset 7 places the right eye's composite at half the width, 1280 / 2 = 640; the left eye
    // and preset 4 start at 0.
    EXPECT_EQ(Stereoscopy::CompositeViewportX(7, 1, 1280), 640);
    EXPECT_EQ(Stereoscopy::CompositeViewportX(7, 0, 1280), 0);
    EXPECT_EQ(Stereoscopy::CompositeViewportX(4, 1, 1280), 0);
    uint32_t w = 0, h = 0;
    // The target size for 1280×720 is the same size, unchanged.
    Stereoscopy::TargetSize(1280, 720, &w, &h);
    EXPECT_EQ(w, 1280u);
    EXPECT_EQ(h, 720u);
}

TEST(Stereoscopy, BlendBySignAndHeaderBits)
{
    // A weight of 0 gives the middle value. A positive weight blends toward the first value, 5 +
    // 0.25 × (1 − 5) = 4, and a negative one blends toward the third, 5 + 0.25 × (9 − 5) = 6; a
    // weight of −1 gives 9.
    EXPECT_EQ(BlendBySign(1.0f, 5.0f, 9.0f, 0.0f), 5.0f);
    EXPECT_FLOAT_EQ(BlendBySign(1.0f, 5.0f, 9.0f, 0.25f), 4.0f);
    EXPECT_FLOAT_EQ(BlendBySign(1.0f, 5.0f, 9.0f, -0.25f), 6.0f);
    EXPECT_FLOAT_EQ(BlendBySign(1.0f, 5.0f, 9.0f, -1.0f), 9.0f);

    Stereoscopy s;
    s.Reset();
    s.headerBytes[0] = 0x80;
    s.BuildHeaderBits();
    std::string bits = s.headerBits;
    // There are 48 bits for six packed bytes, followed by the 32 bits of their CRC.
    ASSERT_EQ(bits.size(), 48u + 32u);
    // Header byte 0 is written as the second packed byte, after a fixed first byte.
    EXPECT_EQ(bits.substr(0, 8), "11110001");
    EXPECT_EQ(bits.substr(8, 8), "10000000");
    const uint8_t packed[6] = {0xF1, 0x80, 0xFF, 0, 0, 0};
    // The tail is the CRC-32 of the same six bytes, written most significant bit first.
    uint32_t crc = qkCrc32(packed, 6);
    std::string tail;
    for (int b = 31; b >= 0; --b)
        tail += ((crc >> b) & 1) ? '1' : '0';
    EXPECT_EQ(bits.substr(48), tail);
}

namespace
{
// This list records each on or off call the switch hook receives, in order.
std::vector<bool> g_stereoSwitches;
} // namespace

TEST(Stereoscopy, SwitchedByTheDisplayManager)
{
    ConfigStore::Create();
    g_stereoSwitches.clear();
    SetStereoscopySwitchHook([](bool on) { g_stereoSwitches.push_back(on); });
    DisplayManager manager;
    EXPECT_EQ(manager.stereoscopy.currentEye, STEREO_EYE_NONE);
    // Until the "stereoscopySupport" option is set, the preset request is ignored and the hook is
    // not called.
    manager.SetStereoscopyPreset(8); // "stereoscopySupport" off: nothing changes
    EXPECT_EQ(manager.stereoscopy.preset, 0);
    EXPECT_TRUE(g_stereoSwitches.empty());
    ConfigStore::SetInt("stereoscopySupport", 1, true);
    manager.SetStereoscopyPreset(8);
    EXPECT_EQ(manager.stereoscopy.preset, 8);
    EXPECT_EQ(manager.stereoscopy.layout, 0x31u);
    // Preset 9 is refused, as it is in SetPreset, and the hook reports only the two real changes.
    manager.SetStereoscopyPreset(9);
    EXPECT_EQ(manager.stereoscopy.preset, 8);
    manager.SetStereoscopyPreset(0);
    EXPECT_EQ(g_stereoSwitches, (std::vector<bool>{true, false}));
    SetStereoscopySwitchHook(nullptr);
    ConfigStore::Destroy();
}

namespace
{
float LinearDepth(float distance)
{
    // This depth function maps a distance onto 0 to 1 across a 1000-unit range.
    return distance / 1000.0f;
}
} // namespace

TEST(Stereoscopy, DepthHeaderBytesAndRebuild)
{
    Stereoscopy s;
    s.Reset();
    s.settings.shaderFactor = 0.5f; // the second byte follows the factor below 1
    // The first call reports a change, and a shader factor of 0.5 gives the second byte 127.
    EXPECT_EQ(s.UpdateDepthHeader(1.0f, 1000.0f, LinearDepth), 1);
    EXPECT_EQ(s.headerBytes[1], 127);
    EXPECT_EQ(std::string(s.headerBits).substr(0, 8), "11110001");
    // Convergence 300, near limit 30: bounds at 30 and 570, d = 270 / 540.
    EXPECT_FLOAT_EQ(s.nearBound, 0.03f);
    EXPECT_FLOAT_EQ(s.farBound, 0.57f);
    // An unchanged update returns 0 and keeps the same output texture. A changed one returns 1 and
    // moves to the other texture, as the factor of 2 does, which also gives the byte 255.
    int texture = s.outputTexture;
    EXPECT_EQ(s.UpdateDepthHeader(1.0f, 1000.0f, LinearDepth), 0); // nothing changed
    EXPECT_EQ(s.outputTexture, texture);
    s.settings.shaderFactor = 2.0f;
    EXPECT_EQ(s.UpdateDepthHeader(1.0f, 1000.0f, LinearDepth), 1);
    EXPECT_EQ(s.headerBytes[1], 255);
    EXPECT_NE(s.outputTexture, texture);
    // A display near distance beyond the range's near end zeroes that bound.
    s.UpdateDepthHeader(40.0f, 1000.0f, LinearDepth);
    EXPECT_EQ(s.nearBound, 0.0f);
}

#include "app/ConfigStore.h"
#include "display/qdDisplay.h"
#include "display/qdMaterial.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "platform/gfx/plGfxNullDevice.h"

// The stereo target, the eyes' passes and the composite on the null device.
class StereoDeviceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(qdInitDisplay(), 1);
        qdSetDisplayBackend(plGfxBackend::Null);
        ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
        device = static_cast<plGfxNullDevice*>(qdGetDevice());
        stereo.Reset();
        // The mesh has one set with one material, enough to serve as the output material that
        // compositing needs.
        material.sets.resize(1);
        material.sets[0].materials.resize(1);
    }
    void TearDown() override
    {
        stereo.ReleaseTarget();
        stereo.ReleaseOutputTextures();
        qdCloseDisplay(1);
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdShutdownDisplay();
    }
    std::vector<plGfxViewport> Viewports() const
    {
        // Each viewport the null device was given is collected in call order, so tests can check
        // the first one and the last one.
        std::vector<plGfxViewport> out;
        for (const plGfxCall& c : device->calls)
            if (c.kind == plGfxCallKind::SetViewport)
                out.push_back({c.a, c.b, c.c, c.d});
        return out;
    }
    size_t Draws() const
    {
        size_t n = 0;
        // Draws of all three primitive kinds count the same.
        for (const plGfxCall& c : device->calls)
            n += c.kind == plGfxCallKind::DrawPrimitiveUP || c.kind == plGfxCallKind::DrawPrimitive ||
                 c.kind == plGfxCallKind::DrawIndexedPrimitive;
        return n;
    }

    plGfxNullDevice* device = nullptr;
    Stereoscopy stereo;
    Mesh material;
};

TEST_F(StereoDeviceTest, TargetFollowsThePresetAndTheSizeOptions)
{
    // Preset 7 makes a target at the display's 320×240 when no size option is set.
    stereo.SwitchPreset(7);
    ASSERT_NE(stereo.target, nullptr);
    EXPECT_EQ(stereo.target->width, 320); // option 0: the display's size
    EXPECT_EQ(stereo.target->height, 240);
    RenderTarget* first = stereo.target;
    stereo.SwitchPreset(9); // the display profile's: nothing changes
    EXPECT_EQ(stereo.target, first);

    ConfigStore::Create();
    ConfigStore::SetInt("stereoscopyRTWidth", 128, true);
    // Switching to preset 6 rebuilds the target, which then takes the width option of 128 and
    // keeps the display's height of 240.
    stereo.SwitchPreset(6); // another family: made again, at the option's width
    ASSERT_NE(stereo.target, nullptr);
    EXPECT_EQ(stereo.target->width, 128);
    EXPECT_EQ(stereo.target->height, 240);
    ConfigStore::Destroy();
    stereo.ReleaseTarget();
    EXPECT_EQ(stereo.target, nullptr);
}

TEST_F(StereoDeviceTest, CompositeNeedsTheOutputMaterial)
{
    stereo.SwitchPreset(2);
    ASSERT_NE(stereo.target, nullptr);
    stereo.BeginFrame(STEREO_EYE_LEFT, 1);
    EXPECT_EQ(stereo.active, 1);
    device->calls.clear();
    // Without an output material, Composite returns 0 and draws nothing.
    EXPECT_EQ(stereo.Composite(), 0);
    EXPECT_EQ(Draws(), 0u);
    stereo.outputMaterial = &material;
    // EndFrame composites once, then clears the active flag and the eye order.
    stereo.EndFrame(); // composites at the end of the frame
    EXPECT_EQ(stereo.composites, 1u);
    EXPECT_EQ(stereo.active, 0);
    EXPECT_EQ(stereo.eyeOrder, STEREO_EYE_NONE);
    EXPECT_GE(Draws(), 1u);
}

TEST_F(StereoDeviceTest, PresetSevenRightEyeCompositesIntoTheRightHalf)
{
    stereo.SwitchPreset(7);
    stereo.outputMaterial = &material;
    int afterEye = 0;
    // The callback adds 10 to the row after each eye, so that the final row of 20 proves it ran
    // once for each eye.
    stereo.afterEyeCallback = [](Stereoscopy* s) { s->row += 10; };
    stereo.BeginFrame(STEREO_EYE_LEFT, 1);
    struct Case
    {
        int32_t eye;
        uint32_t x;
        bool rightMark;
    };
    for (const Case& c : {Case{STEREO_EYE_LEFT, 0, false}, Case{STEREO_EYE_RIGHT, 160, true}})
    {
        stereo.ApplyEye(c.eye, 0, nullptr);
        ++afterEye;
        // The right eye marks the target with this flag bit, and the left eye does not.
        EXPECT_EQ((stereo.target->flags & 0x2000000) != 0, c.rightMark) << c.eye;
        device->calls.clear();
        stereo.FinishFrame();
        std::vector<plGfxViewport> v = Viewports();
        ASSERT_FALSE(v.empty()) << c.eye;
        bool half = false;
        // At least one viewport must cover the eye's half of the 320×240 display: 160 wide,
        // starting at x 0 for the left eye or x 160 for the right.
        for (const plGfxViewport& vp : v)
            half = half || (vp.x == c.x && vp.y == 0 && vp.width == 160 && vp.height == 240);
        EXPECT_TRUE(half) << c.eye;
    }
    EXPECT_EQ(stereo.row, 10 * afterEye);
    EXPECT_EQ(stereo.composites, 2u);
    // Preset 7 has already composited each eye in FinishFrame, so EndFrame adds no third
    // composite.
    stereo.EndFrame(); // preset 7 composited per eye already
    EXPECT_EQ(stereo.composites, 2u);
}

TEST_F(StereoDeviceTest, TwoQuadsDrawBothHalvesAndClearTheBand)
{
    device->calls.clear();
    // The two quads produce two draws and one clear, and the display's full viewport is the last
    // one set.
    stereo.DrawTwoQuads(30);
    std::vector<plGfxViewport> v = Viewports();
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v.front().y, 0u);
    EXPECT_EQ(v.back().x, 0u); // the display's viewport restored last
    EXPECT_EQ(v.back().y, 0u);
    EXPECT_EQ(v.back().width, 320u);
    EXPECT_EQ(v.back().height, 240u);
    EXPECT_EQ(Draws(), 2u);
    size_t clears = 0;
    for (const plGfxCall& c : device->calls)
        clears += c.kind == plGfxCallKind::Clear;
    EXPECT_EQ(clears, 1u);
}

TEST_F(StereoDeviceTest, HeaderTextureLightsTheOnes)
{
    stereo.CreateOutputTextures();
    ASSERT_NE(stereo.outputTextures[0], nullptr);
    ASSERT_NE(stereo.outputTextures[1], nullptr);
    // The header must be built before it is written into the output texture.
    stereo.UpdateDepthHeader(1.0f, 1000.0f, LinearDepth);
    ASSERT_EQ(stereo.WriteHeaderTexture(), 1);
    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    uint8_t format = 0;
    auto* row = static_cast<const uint8_t*>(
        qdTextureLock(stereo.outputTextures[stereo.outputTexture], 0, &w, &h, &pitch, &format, 0));
    ASSERT_NE(row, nullptr);
    const std::string bits(stereo.headerBits);
    ASSERT_EQ(bits.size(), 80u);
    // Each texel is four bytes, and its first byte is 255 for a '1' in the 80-bit header and 0
    // otherwise, including the unused texels from 80 to 255.
    for (size_t i = 0; i < 256; ++i)
    {
        const bool lit = i < bits.size() && bits[i] == '1';
        EXPECT_EQ(row[4 * i], lit ? 255 : 0) << i;
    }
    qdTextureUnlock(stereo.outputTextures[stereo.outputTexture], 0, 0, 0);
}

TEST(Stereoscopy, ViewportsSplitByTheEye)
{
    struct Case
    {
        int32_t preset;
        uint32_t extraLayout;
        int32_t fourWay, eye, row;
        int32_t in[4];
        int32_t out[4];
        int toTarget;
    };
    // Preset 6 halves every value: 40, 20, 200, 100 becomes 20, 10, 100, 50. The four-way split
    // puts row 1's right eye in the lower-right quadrant. Preset 1's right eye takes the bottom
    // half. The 0x4 layout bit halves y and height and returns 1. Side by side halves x and width
    // and moves the right eye over by 160: 20 + 160 = 180. Preset 7 leaves the viewport whole.
    const Case cases[] = {
        {6, 0, 0, STEREO_EYE_RIGHT, 0, {40, 20, 200, 100}, {20, 10, 100, 50}, 0}, // all halved
        {8, 0, 1, STEREO_EYE_RIGHT, 1, {0, 0, 320, 240}, {160, 120, 160, 120}, 0}, // four-way
        {8, 0, 1, STEREO_EYE_LEFT, 0, {0, 0, 320, 240}, {0, 0, 160, 120}, 0},
        {1, 0, 0, STEREO_EYE_RIGHT, 0, {0, 0, 320, 240}, {0, 120, 320, 120}, 0},   // top and bottom
        {1, 0x4, 0, STEREO_EYE_LEFT, 0, {0, 40, 320, 200}, {0, 20, 320, 100}, 1}, // into the target
        {2, 0, 0, STEREO_EYE_LEFT, 0, {40, 20, 200, 100}, {20, 20, 100, 100}, 0},  // side by side
        {2, 0, 0, STEREO_EYE_RIGHT, 0, {40, 20, 200, 100}, {180, 20, 100, 100}, 0},
        {7, 0, 0, STEREO_EYE_RIGHT, 0, {0, 0, 320, 240}, {0, 0, 320, 240}, 0}, // composited by halves later
    };
    for (const Case& c : cases)
    {
        Stereoscopy s;
        s.Reset();
        s.SetPreset(c.preset);
        s.layout |= c.extraLayout;
        s.settings.fourWaySplit = c.fourWay;
        s.currentEye = c.eye;
        s.row = c.row;
        int32_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_EQ(s.SplitViewport(&v[0], &v[1], &v[2], &v[3], 320, 240), c.toTarget) << c.preset;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i], c.out[i]) << "preset " << c.preset << " eye " << c.eye << " value " << i;
    }
}
