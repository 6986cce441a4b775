// The light accumulation pass on the OpenGL device: it clears what the last frame left, its volumes reach
// only the wall pixels their light holds (depth test, faces and stencil marking), and with the G-buffer
// shading it lights what one additive full-screen draw per light lights.
#include "display/qdGlTestDisplay.h"
#include "render/lighting/LightAccumulationScene.h"

#include <cstdlib>
#include <vector>

namespace
{
constexpr uint16_t kLagSize = 64;
constexpr uint32_t kLagGrey = 0xFF404040u; // twice over a pixel shows as 0x808080

class LightAccumulationGlTest : public GlPixelTest
{
  protected:
    void SetUp() override
    {
        size = kLagSize;
        GlPixelTest::SetUp();
    }

    // The pass's image of the lights (empty when the target cannot be read).
    std::vector<uint32_t> PassImage(lasScene::Scene& scene)
    {
        scene.BuildPassFrame()->Draw();
        return lasScene::ReadTarget(scene.accumulation);
    }
};

// With a shader that lights every pixel its volume draws, only the volume's depth test, faces and
// stencil keep the light off the wall pixels beyond its reach; every other pixel is the pass's clear.
TEST_F(LightAccumulationGlTest, VolumesReachOnlyTheWallTheyHold)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    struct Case
    {
        const char* what;
        lasScene::PlacedLight light;
        bool centreLit, cornerLit;
    };
    const Case cases[] = {
        {"straddles the wall, viewer outside", {0.0f, 0.0f, 19.0f, 3.0f, 1.0f, kLagGrey}, true, false},
        {"wholly behind the wall", {0.0f, 0.0f, 30.0f, 3.0f, 1.0f, kLagGrey}, false, false},
        {"holds the viewer, reaches mid-wall", {0.0f, 0.0f, 8.0f, 14.0f, 1.0f, kLagGrey}, true, false},
        {"holds the viewer, short of the wall", {0.0f, 0.0f, 0.0f, 5.0f, 1.0f, kLagGrey}, false, false},
        {"holds the viewer and the whole wall", {0.0f, 0.0f, 2.0f, 40.0f, 1.0f, kLagGrey}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        lasScene::Scene scene;
        ASSERT_TRUE(scene.Open(kLagSize, kLagSize, lasScene::Shading::Flat, {c.light})) << scene.error;
        const std::vector<uint32_t> image = PassImage(scene);
        ASSERT_EQ(image.size(), size_t(kLagSize) * kLagSize);
        const uint32_t centre = image[size_t(kLagSize / 2) * kLagSize + kLagSize / 2];
        const uint32_t corner = image[1 * kLagSize + 1];
        EXPECT_EQ(centre != 0, c.centreLit) << std::hex << "centre " << centre;
        EXPECT_EQ(corner != 0, c.cornerLit) << std::hex << "corner " << corner;
        // A lit pixel takes the light once; no pixel keeps the stale colour.
        for (uint32_t p : image)
            if (p != 0 && p != (kLagGrey & 0xFFFFFFu))
            {
                ADD_FAILURE() << std::hex << "pixel of " << p;
                break;
            }
    }
}

// Lights shaded from the G-buffer: the volumes light the same wall as the full-screen draws, and the wall
// is lit at all (a G-buffer sampled as anything but itself leaves both frames black).
TEST_F(LightAccumulationGlTest, VolumesLightWhatFullScreenDrawsLight)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::vector<lasScene::PlacedLight> placed = {
        {0.0f, 0.0f, 19.0f, 3.0f, 1.0f, 0xFF804020u},  // reaches into the wall, viewer outside
        {1.5f, 0.5f, 19.5f, 2.5f, 1.0f, 0xFF204080u},  // overlaps it
        {0.0f, 0.0f, 2.0f, 25.0f, 1.0f, 0xFF101010u},  // holds the viewer
        {0.0f, 0.0f, 30.0f, 3.0f, 1.0f, 0xFFFFFFFFu},  // behind the wall
        {-2.0f, 1.0f, 10.0f, 2.0f, 1.0f, 0xFFFFFFFFu}, // short of the wall
    };
    lasScene::Scene scene;
    ASSERT_TRUE(scene.Open(kLagSize, kLagSize, lasScene::Shading::Falloff, placed)) << scene.error;
    const std::vector<uint32_t> volumes = PassImage(scene);
    scene.BuildFullScreenFrame()->Draw();
    const std::vector<uint32_t> fullScreen = lasScene::ReadTarget(scene.accumulation);
    ASSERT_EQ(volumes.size(), size_t(kLagSize) * kLagSize);
    ASSERT_EQ(fullScreen.size(), volumes.size());
    EXPECT_NE(fullScreen[size_t(kLagSize / 2) * kLagSize + kLagSize / 2], 0u) << "the centre is unlit";
    uint32_t unlike = 0, firstAt = 0;
    for (size_t i = 0; i < volumes.size(); ++i)
        for (uint32_t shift = 0; shift < 24; shift += 8)
            if (std::abs(int(volumes[i] >> shift & 0xFF) - int(fullScreen[i] >> shift & 0xFF)) > 2)
            {
                firstAt = unlike++ ? firstAt : uint32_t(i);
                break;
            }
    EXPECT_EQ(unlike, 0u) << "first at pixel " << firstAt << ": " << std::hex << volumes[firstAt]
                          << " against " << fullScreen[firstAt];
}
} // namespace
