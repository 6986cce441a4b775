// Props' models through a layer on the OpenGL device: each instance's renderable of an instanced render
// object queues the meshes its slots name at the instance's place, and a mesh of an instanced vertex format
// goes into the layer once, under the blocks of every instance naming it; a rigid mesh of a skinned format
// stands where its world transform puts it, whatever palette the device held.
#include "actor/ActorTestModel.h"
#include "display/qdGlTestDisplay.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/ModelDrawTable.h"
#include "render/MultiMethodProp.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderLayer.h"
#include "render/RenderCommand.h"
#include "render/RenderViewport.h"
#include "render/SkinnedSquareActor.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ColourQuadActor.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using tarsktech::engine::render::MultiMethodProp;

namespace
{
constexpr uint32_t kMpgRed = 0xFFFF0000u, kMpgGreen = 0xFF00FF00u;

// Format 0 with the per-instance matrix stream after it, as a packaged vertex format.
std::vector<uint8_t> MpgInstancedFormatImage()
{
    VertexFormatDesc d = *qdGetStockVertexFormatDesc(0);
    d.streamStride[1] = 64;
    for (uint8_t k = 0; k < 4; ++k)
        d.elements[d.elementCount++] = {1, uint8_t(16 * k), 4, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + 4 + k,
                                        0};
    std::vector<uint8_t> image(580, 0);
    qdEncodeVertexFormatDesc(d, image.data() + 48);
    image[576] = 0;
    return image;
}

// The colours along a pixel row as runs: 'r', 'g', '.' for the clear colour, '?' for anything else.
std::string MpgRuns(const std::string& row)
{
    std::string runs;
    for (char c : row)
        if (runs.empty() || runs.back() != c)
            runs += c;
    return runs;
}

class MultiMethodPropGl : public GlPixelTest
{
  protected:
    // A layer clearing to blue, seen by a camera at the origin looking along +z.
    std::unique_ptr<RenderLayer> MakeLayer()
    {
        const float fov = 1.0f, nearD = 1.0f, farD = 100.0f;
        const float y = 1.0f / std::tan(fov * 0.5f), q = farD / (farD - nearD);
        Matrix44 projection = {};
        projection.m[0][0] = y, projection.m[1][1] = y, projection.m[2][2] = q, projection.m[2][3] = 1.0f;
        projection.m[3][2] = -q * nearD;
        viewport.SetMatrices(qmIdentityMatrix, projection, qmIdentityMatrix, fov, fov, nearD, farD, 0.0f, 0);
        auto layer = std::make_unique<RenderLayer>();
        EXPECT_TRUE(layer->SetTargetAndClear(nullptr, 0x3F, 0xFF0000FFu, 1.0f, 0));
        layer->wantedEntryCapacity = 1024;
        layer->arenaSize = 4096;
        layer->SetView(&viewport.viewData);
        layer->Reset(qdGetDevice());
        return layer;
    }

    RenderViewport viewport;
};
} // namespace

TEST_F(MultiMethodPropGl, InstancesDrawTheirSlotMeshesAtTheirPlaces)
{
    ASSERT_TRUE(RegisterPropRendererClass());
    const uint32_t formatHash = qkNameHash("mpg_instanced_format");
    struct Case
    {
        const char* name;
        uint32_t redFormat;
        uint32_t groups; // the red square once per instance, else once for both
    } const cases[] = {{"plain format", 0, 3}, {"instanced format", formatHash, 2}};
    for (const Case& c : cases)
    {
        // Left and right name the red square in slot 0, the middle one the green square in slot 1.
        ActorImageBuilder b;
        const uint32_t red = AddColourQuad(b, kMpgRed, 0.5f, 0.0f, true, 0, c.redFormat);
        const uint32_t green = AddColourQuad(b, kMpgGreen, 0.5f, 0.0f, true, 0, 0, 1);
        b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2.5f, 0, 10, 1}, {red, 0}},
                        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}, {0, green}},
                        {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5f, 0, 10, 1}, {red, 0}}},
                       2);
        std::vector<ActorTestModel::Extra> extras;
        if (c.redFormat)
            extras.push_back({"VTXD", c.redFormat, MpgInstancedFormatImage()});
        ActorTestModel loaded(b.Build(), "ACTR", QA_RES_ACTOR, std::move(extras));
        ASSERT_NE(loaded.model, nullptr) << c.name << ": " << loaded.log;
        ASSERT_EQ(qdVertexFormatIsInstanced(
                      qActorGeometryRefs(loaded.model, loaded.model->image.base + red)->format),
                  c.redFormat != 0)
            << c.name;

        MultiMethodProp prop(nullptr);
        auto* actor = new CFActorResource(0, 0u, 0, 0, 0);
        actor->m_models[0] = loaded.model;
        actor->m_lodCount = 1;
        actor->m_flags |= RESF_LOADED;
        prop.actor = actor;
        prop.InitialiseStage(nullptr, 7);
        ASSERT_EQ(prop.builtCount, 3) << c.name;
        auto layer = MakeLayer(); // the instances stand 10 ahead
        RenderDrawContext context = {};
        context.layer = layer.get();
        for (uint32_t i = 0; i < prop.builtCount; ++i)
            prop.Renderer(i)->Draw(context);
        EXPECT_EQ(layer->GroupCount(), c.groups) << c.name;
        layer->Draw();

        std::string row;
        for (int x = 0; x < size; ++x)
        {
            const uint32_t p = Pixel(x, size / 2);
            row += p == 0xFF0000u ? 'r' : p == 0x00FF00u ? 'g' : p == 0x0000FFu ? '.' : '?';
        }
        EXPECT_EQ(MpgRuns(row), ".r.g.r.") << c.name << ": " << row;
        const size_t l0 = row.find('r'), r1 = row.rfind('r');
        EXPECT_NEAR(double(l0 + r1 + 1), double(size), 1.0) << c.name << ": the red squares mirror: " << row;

        layer.reset();
        prop.ShutdownStage(-2);
        prop.DestroyRenderers();
        prop.actor = nullptr;
        actor->m_models[0] = nullptr;
        actor->Release();
    }
}

TEST_F(MultiMethodPropGl, ARigidMeshOfASkinnedFormatStandsWhereItsTransformPutsIt)
{
    ActorTestModel loaded(RigidSkinnedSquareActorImage(1.0f));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    ModelDrawTable* table = ModelDrawTables::Acquire(loaded.model, 0, 0, nullptr);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->table.nodeCount, 1u);

    // The prop's world transform record, 10 ahead: it carries no palette.
    Matrix44 world = qmIdentityMatrix;
    world.m[3][2] = 10.0f;
    std::vector<uint8_t> transform(rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr));
    Matrix44 transposed;
    qmMatTranspose(transposed, world);
    rcWriteWorldTransform(transform.data(), uint32_t(transform.size()), nullptr, nullptr,
                          &transposed.m[0][0]);
    auto layer = MakeLayer();
    const MeshDrawTable one = {1, 1, &table->table.entries[0]};
    layer->SubmitMeshWithRecord(&one, transform.data(), nullptr, 0, 0, 0, 10);
    // An earlier skin's palette left far off in the device's bone registers.
    std::vector<float> far(60 * 4, 0.0f);
    for (uint32_t r = 0; r < 60; ++r)
        far[r * 4 + r % 3] = 1.0f, far[r * 4 + 3] = 500.0f;
    qdGetDevice()->SetVertexShaderConstantF(8, far.data(), 60);
    layer->Draw();

    std::string row;
    for (int x = 0; x < size; ++x)
        row += Pixel(x, size / 2) == 0x0000FFu ? '.' : 's';
    EXPECT_EQ(MpgRuns(row), ".s.") << row;
    const size_t l = row.find('s'), r = row.rfind('s');
    EXPECT_NEAR(double(l + r + 1), double(size), 1.0) << "centred: " << row;
    layer.reset();
    ModelDrawTables::Release(table);
}
