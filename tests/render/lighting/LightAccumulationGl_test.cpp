// The light accumulation pass on the OpenGL device, into a target that shares the display's depth and
// stencil: it clears what the last frame left, and its volumes reach only the wall pixels their light
// holds (depth test, faces and stencil marking).
#include "display/qdGlTestDisplay.h"
#include "render/lighting/LightAccumulationScene.h"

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
} // namespace
