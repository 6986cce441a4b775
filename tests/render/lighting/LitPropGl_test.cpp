// A lit prop's model on the OpenGL device: the draw table of a one-colour square, queued through a layer
// with the prop's world transform as the forward pass queues it, shows its colour where the prop stands
// and leaves the layer's clear around it.
#include "actor/ActorTestModel.h"
#include "display/qdGlTestDisplay.h"
#include "kernel/qmMatrix.h"
#include "render/ModelDrawTable.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"
#include "render/RenderViewport.h"
#include "support/ColourQuadActor.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr uint32_t kLpRed = 0xFFFF0000u;

class LitPropGl : public GlPixelTest
{
};
} // namespace

TEST_F(LitPropGl, ASquaresDrawTableShowsItsColourWhereThePropStands)
{
    ActorTestModel loaded(ColourQuadActorImage(kLpRed, 2.0f, 0.0f, true, 0));
    ASSERT_NE(loaded.model, nullptr) << loaded.log;
    ModelDrawTable* table = ModelDrawTables::Acquire(loaded.model, 0, 0, nullptr);
    ASSERT_NE(table, nullptr);

    // The camera at the origin looking along +z; the prop 10 ahead.
    const float fov = 1.0f, nearD = 1.0f, farD = 100.0f;
    const float y = 1.0f / std::tan(fov * 0.5f), q = farD / (farD - nearD);
    Matrix44 projection = {};
    projection.m[0][0] = y, projection.m[1][1] = y, projection.m[2][2] = q, projection.m[2][3] = 1.0f;
    projection.m[3][2] = -q * nearD;
    RenderViewport viewport;
    viewport.SetMatrices(qmIdentityMatrix, projection, qmIdentityMatrix, fov, fov, nearD, farD, 0.0f, 0);

    Matrix44 world = qmIdentityMatrix;
    world.m[3][2] = 10.0f;
    std::vector<uint8_t> transform(rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr));
    Matrix44 transposed; // as shader constants take it
    qmMatTranspose(transposed, world);
    rcWriteWorldTransform(transform.data(), uint32_t(transform.size()), nullptr, nullptr, &transposed.m[0][0]);

    auto layer = std::make_unique<RenderLayer>();
    ASSERT_TRUE(layer->SetTargetAndClear(nullptr, 0x3F, 0xFF0000FFu, 1.0f, 0));
    layer->wantedEntryCapacity = 1024;
    layer->arenaSize = 4096;
    layer->SetView(&viewport.viewData);
    layer->Reset(qdGetDevice());
    const MeshDrawEntry* entry = nullptr;
    for (uint32_t n = 0; n < table->table.nodeCount && !entry; ++n)
        if (table->table.entries[n * table->table.variantCount].passMask)
            entry = &table->table.entries[n * table->table.variantCount];
    ASSERT_NE(entry, nullptr);
    const MeshDrawTable one = {1, 1, entry};
    layer->SubmitMeshWithRecord(&one, transform.data(), nullptr, 0, 0, 0, 10);
    layer->Draw();

    EXPECT_EQ(Pixel(size / 2, size / 2), 0xFF0000u);
    EXPECT_EQ(Pixel(1, 1), 0x0000FFu);
    layer.reset();
    ModelDrawTables::Release(table);
}
