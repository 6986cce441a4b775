// The shadow-map generation pass on the OpenGL device: each placed camera's stream draws into its own cell
// of the pass's atlas, which it clears first; the rest of the atlas keeps what it held.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "display/qdRenderTarget.h"
#include "render/RenderLayer.h"
#include "render/lighting/LitGlPixelTest.h"
#include "render/lighting/ShadowMapPass.h"

namespace
{
namespace lit = tarsktech::lighting;

constexpr uint16_t kSagAtlas = 64;

class ShadowAtlasGl : public LitGlPixelTest
{
};
} // namespace

TEST_F(ShadowAtlasGl, APlacedCameraClearsItsOwnCellOfTheAtlas)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    // A spot light behind a viewer at the origin looking along +z, one camera in a half-size cell.
    lit::LightData data;
    data.shadowCameraCount = 1;
    data.cellSizeRequest = 1;
    data.shadowDistance = 300.0f;
    data.range = 1000.0f;
    data.outerConeAngle = 120.0f;
    data.volumeScale = 1.0f;
    data.coneRadiusScale = 1.0f;
    lit::LightShadowPart part(false, nullptr, data);
    lit::ShadowedSpotLightObject light(&part);
    Matrix44 behind = qmIdentityMatrix;
    behind.m[3][2] = -50.0f;
    light.SyncTransform(behind);
    light.SetConstants(data);
    part.Refresh(light);
    lit::ShadowCamera c;
    c.SetPose({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
    c.SetPerspective(1.5707964f, 1.5707964f, 1.0f, 500.0f);
    lit::ShadowViewer viewer;
    viewer.view = c.view;
    viewer.viewProjection = c.viewProjection;
    viewer.nearDistance = 1.0f;
    viewer.farDistance = 500.0f;

    lit::LitWorldMode mode("mode::Lit");
    lit::ShadowMapGenerationPass pass(&mode, 1, nullptr, 0.0f, 0xffff, 0xffffff);
    ASSERT_TRUE(pass.CreateAtlas(kSagAtlas));
    // The atlas (one float channel) starts at 0, so what the stream leaves in it shows; another target
    // is bound last, as the passes of the frame before leave theirs.
    RenderTarget* other = qdCreateRenderTarget(kSagAtlas, kSagAtlas, 32, 24, 0, 1, nullptr);
    ASSERT_NE(other, nullptr);
    for (RenderTarget* t : {pass.atlasTarget, other})
    {
        RenderLayer fill;
        ASSERT_TRUE(fill.SetTargetAndClear(t, 0x3F, 0xFF000000u, 1.0f, 0));
        fill.wantedEntryCapacity = 16;
        fill.Reset(qdGetDevice());
        fill.Draw();
        fill.Release();
    }
    pass.SetBufferSizes(4096, 64);
    pass.passData.FromCamera(nullptr);
    lit::LightRenderObject* lights[1] = {&light};
    ASSERT_EQ(pass.PlaceAndDraw(lights, 1, viewer), 1u);
    const lit::ShadowCellPosition cell = part.CellViewport(0);
    ASSERT_EQ(cell.scale, 0.5f);
    pass.PreDraw();
    pass.EndFrame();

    const std::vector<uint32_t> atlas = ReadSurface(pass.atlasTarget, 0, kSagAtlas);
    ASSERT_EQ(atlas.size(), size_t(kSagAtlas) * kSagAtlas);
    const int from[2] = {int(cell.x * kSagAtlas), int(cell.y * kSagAtlas)}, side = kSagAtlas / 2;
    // The cell is cleared to the far depth, 1.
    int inCell = 0, farInCell = 0, farOutside = 0;
    for (int y = 0; y < kSagAtlas; ++y)
        for (int x = 0; x < kSagAtlas; ++x)
        {
            float depth = 0.0f;
            std::memcpy(&depth, &atlas[size_t(y) * kSagAtlas + size_t(x)], 4);
            const bool far = depth == 1.0f;
            const bool in = x >= from[0] && x < from[0] + side && y >= from[1] && y < from[1] + side;
            inCell += in;
            farInCell += in && far;
            farOutside += !in && far;
        }
    EXPECT_EQ(farInCell, inCell) << "the camera's cell is not cleared";
    EXPECT_EQ(farOutside, 0) << "the clear reached past the cell";
    qdDestroyRenderTarget(other);
}
