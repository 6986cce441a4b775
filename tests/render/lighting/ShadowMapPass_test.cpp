// The shadow-map generation pass: shadowed lights placed for the viewer take atlas cells and streams,
// each stream aimed at its camera's cell and filtering it; the frame's end gives everything back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/ShadowMapPass.h"

namespace lit = tarsktech::lighting;

namespace
{
// Fixture with one shadowed spot light asking for two shadow cameras. The light stands 50 units
// behind a viewer at the origin and both look along +z. It also provides a 1024 x 1024 atlas
// target with one colour surface.
class ShadowMapPassTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        mode = std::make_unique<lit::LitWorldMode>("mode::Lit");
        // Two cameras per light is what the tests count: part->count becomes 2 and two streams are
        // taken.
        data.shadowCameraCount = 2;
        data.cellSizeRequest = 1;
        data.shadowDistance = 300.0f;
        data.cascadeSplit = 0.5f;
        data.range = 1000.0f;
        data.outerConeAngle = 120.0f;
        data.volumeScale = 1.0f;
        data.coneRadiusScale = 1.0f;
        // The part is made first because the light is built around part.get().
        part = std::make_unique<lit::LightShadowPart>(false, nullptr, data);
        light = std::make_unique<lit::ShadowedSpotLightObject>(part.get());
        Matrix44 behind = qmIdentityMatrix;
        behind.m[3][2] = -50.0f; // behind the viewer, looking the same way
        light->SyncTransform(behind);
        light->SetConstants(data);
        part->Refresh(*light);
        // The 1024 size matches the atlas size handed to the pass, so cell fractions convert to
        // pixels by multiplying by 1024.
        atlasTarget.width = atlasTarget.height = 1024;
        atlasTarget.colourSurfaces = 1;
        // A viewer at the origin looking along +z.
        lit::ShadowCamera c;
        c.SetPose({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f});
        // 1.5707964 is a quarter turn in radians, giving a 90-degree view in both directions, from
        // 1 to 500, the same distances copied into the viewer below.
        c.SetPerspective(1.5707964f, 1.5707964f, 1.0f, 500.0f);
        // The viewer keeps only the view matrices and near/far distances of this camera, not the
        // camera itself.
        viewer.view = c.view;
        viewer.viewProjection = c.viewProjection;
        viewer.nearDistance = 1.0f;
        viewer.farDistance = 500.0f;
    }
    void TearDown() override
    {
        // The light holds a raw pointer to the part, so it is released before the part.
        light.reset();
        part.reset();
        mode.reset();
        NullDisplayTest::TearDown();
    }

    lit::LightData data;
    std::unique_ptr<lit::LightShadowPart> part;
    std::unique_ptr<lit::ShadowedSpotLightObject> light;
    RenderTarget atlasTarget = {};
    lit::ShadowViewer viewer;
    std::unique_ptr<lit::LitWorldMode> mode;
};
} // namespace

TEST_F(ShadowMapPassTest, PlacedCamerasTakeStreamsAimedAtTheirCells)
{
    // Three streams leave one spare for the light's two cameras. The expected bucket mask is the
    // given 0xffff with bits 1 to 4 cleared (0xffff & ~0x1e = 0xffe1).
    lit::ShadowMapGenerationPass pass(mode.get(), 3, &atlasTarget, 1024.0f, 0xffff, 0xffffff);
    EXPECT_EQ(pass.nameHash, qkNameHash("Shadow Map Generation"));
    EXPECT_EQ(pass.bucketMask, 0xffe1u);
    // Before anything is placed the pass owns no layers and no context.
    EXPECT_EQ(pass.LayerCount(), 0u);
    EXPECT_EQ(pass.GetContext(0), nullptr);
    pass.SetBufferSizes(4096, 64);
    pass.passData.FromCamera(nullptr); // the frame's stream layers emptied
    // The same light is listed twice to check that it is placed only once.
    lit::LightRenderObject* lights[2] = {light.get(), light.get()};
    // The result counts placed cameras, not lights: one light with two cameras gives 2.
    EXPECT_EQ(pass.PlaceAndDraw(lights, 2, viewer), 2u) << "a light listed twice is placed once";
    EXPECT_EQ(pass.shadowLights.Count(), 1u);
    EXPECT_EQ(part->count, 2u) << "the shadowed draw now selects its two cameras";
    EXPECT_EQ(pass.streams.Used(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        RenderLayer* layer = pass.streams.Stream(i)->Layer(0);
        EXPECT_EQ(layer->target, &atlasTarget) << i;
        const lit::ShadowCellPosition cell = part->CellViewport(i);
        // The cell position is a fraction of the atlas, so x 0.5 on a 1024 atlas gives pixel 512.
        EXPECT_EQ(layer->targetRect[0], int32_t(cell.x * 1024.0f)) << i;
        EXPECT_EQ(layer->targetRect[1], int32_t(cell.y * 1024.0f)) << i;
        // With cellSizeRequest 1 the cell is half the atlas wide, and 0.5 x 1024 gives a 512-pixel
        // rectangle.
        EXPECT_EQ(layer->targetRect[2], 512) << i;
        // Its first records select the atlas and aim at the cell, then clear just that cell, colour to
        // white and depth to 1, before the casters.
        ASSERT_GE(layer->GroupCount(), 1u) << i;
        // The records of every group are gathered in order, so index 0 is the first record the
        // stream executes.
        std::vector<const uint8_t*> records;
        for (uint32_t g = 0; g < layer->GroupCount(); ++g)
            for (uint32_t c = 0; c < layer->Group(g)->commandCount; ++c)
                records.push_back(layer->Group(g)->listA[c]);
        // At least three records are needed: the target select, the viewport and the clear.
        ASSERT_GE(records.size(), 3u) << i;
        ASSERT_EQ(records[0][0], RC_SELECT_TARGET) << i;
        // The select record stores a pointer to the target set at offset SEL_SET.
        const auto* set = rcRead<const RenderTargetSet*>(records[0], rc::SEL_SET);
        ASSERT_NE(set, nullptr) << i;
        ASSERT_EQ(set->count, 1u) << i;
        EXPECT_EQ(set->targets[0], &atlasTarget) << i;
        ASSERT_EQ(records[1][0], RC_SET_VIEWPORT) << i;
        // The viewport's x, y, width and height are four consecutive 32-bit values starting at
        // VP_X, and they must equal the layer's target rectangle.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rcRead<int32_t>(records[1], rc::VP_X + 4 * k), layer->targetRect[k]) << i << " " << k;
        const uint8_t* clear = records[2];
        ASSERT_EQ(clear[0], RC_CLEAR) << i;
        // The clear is limited to this cell's rectangle, so the other cells of the shared atlas
        // are left alone.
        EXPECT_EQ(rcRead<int32_t>(clear, rc::CL_X), layer->targetRect[0]) << i;
        EXPECT_EQ(rcRead<int32_t>(clear, rc::CL_Y), layer->targetRect[1]) << i;
        EXPECT_EQ(rcRead<int32_t>(clear, rc::CL_W), 512) << i;
        EXPECT_EQ(rcRead<int32_t>(clear, rc::CL_H), 512) << i;
        EXPECT_EQ(rcRead<uint32_t>(clear, rc::CL_FLAGS), rc::CLEAR_COLOUR | rc::CLEAR_DEPTH) << i;
        EXPECT_EQ(rcRead<float>(clear, rc::CL_DEPTH), 1.0f) << i;
    }
    // PreDraw draws each stream taken this frame, counting them in streamsDrawn.
    pass.PreDraw();
    EXPECT_EQ(pass.streamsDrawn, 2u) << "the streams taken this frame draw, in order";

    // Ending the frame empties the atlas, drops the light's cameras, forgets the shadow lights and
    // rewinds the streams.
    pass.EndFrame();
    EXPECT_EQ(pass.atlas.occupancy, 0u);
    EXPECT_EQ(part->count, 0u);
    EXPECT_EQ(pass.shadowLights.Count(), 0u);
    EXPECT_EQ(pass.streams.Used(), 0u);
    // After the rewind no stream counts as taken, so a second PreDraw draws none.
    pass.PreDraw();
    EXPECT_EQ(pass.streamsDrawn, 0u);
}

TEST_F(ShadowMapPassTest, StreamsRunOutOrNoAtlasLeavesLightsUnshadowed)
{
    {
        // Only one stream exists, so only the first of the light's two cameras gets one.
        lit::ShadowMapGenerationPass pass(mode.get(), 1, &atlasTarget, 1024.0f, 0xffff, 0xffffff);
        lit::LightRenderObject* lights[1] = {light.get()};
        EXPECT_EQ(pass.PlaceAndDraw(lights, 1, viewer), 1u) << "the second camera finds no stream";
        EXPECT_EQ(pass.streams.Used(), 1u);
    } // destruction ends the frame: the cells go back
    EXPECT_EQ(part->count, 0u);
    // Ending the frame also detaches the part from the atlas.
    EXPECT_EQ(part->atlas, nullptr);

    // With no atlas target and a zero size there are no cells to hand out, so nothing is placed
    // and no stream is taken.
    lit::ShadowMapGenerationPass none(mode.get(), 2, nullptr, 0.0f, 0xffff, 0xffffff);
    lit::LightRenderObject* lights[1] = {light.get()};
    EXPECT_EQ(none.PlaceAndDraw(lights, 1, viewer), 0u);
    EXPECT_EQ(part->count, 0u);
    EXPECT_EQ(none.streams.Used(), 0u);
}

// With a filtering mode filter every placed camera's stream filters its cell out of the atlas into the
// filter's own target after its casters, and the receivers sample that target; without one they sample
// the atlas.
TEST_F(ShadowMapPassTest, EachPlacedCameraFiltersItsCellAndReceiversSampleTheResult)
{
    // The pixel constant is keyed by SHADOW_FILTER_PASS_KEY, and the pass uses that hash to find
    // the filter's constant. It has two elements of one register each.
    ShaderConstant k = {};
    std::snprintf(k.name, sizeof k.name, "filterPass");
    k.nameHash = lit::SHADOW_FILTER_PASS_KEY;
    k.flags = QD_SCF_PIXEL;
    k.elementCount = 2;
    k.registersPerElement = 1;
    const char* source = "void main() {}";
    // The shader body does nothing because this test checks only the recorded commands, never
    // pixels.
    ShaderRecord* shader =
        qdCreatePixelShaderRecord(source, uint32_t(std::strlen(source)), "smFilter", &k, 1);
    ASSERT_NE(shader, nullptr);
    // The filter material has one set holding one single-pass material that uses the filter
    // shader.
    Mesh material;
    MaterialSet set;
    set.nameHash = 1;
    Material m{};
    m.passCount = 1;
    m.pixelShader = shader;
    set.materials.push_back(m);
    material.sets.push_back(set);
    // Each round runs once with blurring on and once with it off, using a fresh pass each time.
    for (uint8_t blur : {1, 0})
    {
        lit::ShadowFilterSettings settings;
        settings.kind = 2;
        settings.blur = blur;
        settings.blurMaterial = &material;
        // No atlas target is passed in. CreateAtlas then builds a 256 atlas from the filter
        // settings.
        lit::ShadowMapGenerationPass pass(mode.get(), 3, nullptr, 0.0f, 0xffff, 0xffffff);
        ASSERT_TRUE(pass.CreateAtlas(256, settings));
        pass.SetBufferSizes(4096, 128);
        pass.passData.FromCamera(nullptr);
        lit::LightRenderObject* lights[1] = {light.get()};
        ASSERT_EQ(pass.PlaceAndDraw(lights, 1, viewer), 2u);
        // The filter's own target set exists only when blur is nonzero.
        const RenderTargetSet* own = pass.atlasTargets->extraSet;
        EXPECT_EQ(own != nullptr, blur != 0);
        // Receivers should sample the first colour texture of the filter's target when there is
        // one, and the atlas's otherwise.
        const TextureHandle* want =
            own ? own->targets[0]->colourTextures[0] : pass.atlasTarget->colourTextures[0];
        EXPECT_EQ(part->atlasTexture, want) << int(blur);
        for (uint32_t i = 0; i < 2; ++i)
        {
            RenderLayer* layer = pass.streams.Stream(i)->Layer(0);
            uint32_t selects = 0;
            for (uint32_t g = 0; g < layer->GroupCount(); ++g)
                for (uint32_t c = 0; c < layer->Group(g)->commandCount; ++c)
                {
                    const uint8_t* r = layer->Group(g)->listA[c];
                    // The stream selects the atlas first; a filter then selects its own target.
                    if (r[0] == RC_SELECT_TARGET &&
                        rcPointer(r, rc::SEL_SET) != reinterpret_cast<const uint8_t*>(&pass.atlasSet))
                    {
                        EXPECT_EQ(rcPointer(r, rc::SEL_SET), reinterpret_cast<const uint8_t*>(own));
                        ++selects;
                    }
                }
            // When blurring, each camera's stream selects the filter target exactly once. Without
            // blur it never does.
            EXPECT_EQ(selects, blur ? 1u : 0u) << "camera " << i;
        }
    }
    // The shader is released only after every pass using it has been destroyed at the end of its
    // loop round.
    qdReleasePixelShader(shader);
}
