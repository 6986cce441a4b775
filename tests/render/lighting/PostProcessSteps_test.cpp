// Post-processing chains run into a layer: each pass's steps see its material, layer, viewport and inputs,
// then the pass's target, viewport, state and the full-screen shape are queued in pass order.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "display/qdDisplayState.h"
#include "display/qdMaterial.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "render/FilterMaterial.h"
#include "render/PostProcessChain.h"
#include "render/RenderLayer.h"
#include "render/RenderTargetObject.h"
#include "render/RenderViewport.h"
#include "render/ShapeProducers.h"
#include "render/lighting/LightingSettings.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/PostProcessSteps.h"
#include "support/RenderBlockBuilder.h"

namespace lit = tarsktech::lighting;

namespace
{
// What a recording step saw, one record a call.
struct Seen
{
    lit::PostFxMaterial material;
    RenderLayer* layer;
    RenderViewport* viewport;
    TextureHandle* input0;
    TextureHandle* input1;
    RenderViewport* listViewport;
};
std::vector<Seen> sSeen;

int RecordStep(CFActionListEntry* e)
{
    auto* step = static_cast<lit::PostFxStepContext*>(e->m_context);
    sSeen.push_back({*step->material, step->layer, step->layerViewport, step->inputs->input0,
                     step->inputs->input1, step->inputs->viewport});
    return 0;
}

class PostProcessStepsTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        sSeen.clear();
        // A pixel shader with the tone map's two constants, as material 0 of a one-set mesh.
        ShaderConstant k[2] = {};
        const uint32_t hashes[2] = {lit::kPostFxHdrVector, lit::kPostFxHdrPair};
        for (uint16_t i = 0; i < 2; ++i)
        {
            std::strcpy(k[i].name, i ? "pair" : "vector");
            k[i].nameHash = hashes[i];
            k[i].flags = QD_SCF_PIXEL;
            k[i].firstRegister = i;
            k[i].elementCount = k[i].registersPerElement = 1;
        }
        if (k[0].nameHash > k[1].nameHash)
            std::swap(k[0], k[1]);
        shader = qdCreatePixelShaderRecord("void main() {}", 14, "tonemap", k, 2);
        ASSERT_NE(shader, nullptr);
        Material m = {};
        m.pixelShader = shader;
        mesh.sets.push_back({0, {m}});
        material.mesh = &mesh;
        material.command = b.RenderStates({{1, 0}});
        layer = std::make_unique<RenderLayer>();
        layer->wantedEntryCapacity = 4096;
        layer->arenaSize = 1024;
        layer->Reset(qdGetDevice());
    }
    void TearDown() override
    {
        for (CFAction* a : actions)
            a->Release();
        layer.reset();
        qdReleasePixelShader(shader);
        sSeen.clear();
        NullDisplayTest::TearDown();
    }

    // A one-entry action list running the handler under the record.
    CFAction* Step(int (*handler)(CFActionListEntry*), const char* name)
    {
        uint32_t count = 0;
        const ActionTableRecord* table = lit::PostFxActionTable(&count);
        const uint32_t index = FindSortedByHash(count, table, qkNameHash(name));
        records.push_back(std::make_unique<ActionTableRecord>(table[index]));
        if (handler)
            records.back()->handler = handler;
        auto* a = static_cast<CFAction*>(table[index].create(nullptr));
        a->m_record = records.back().get();
        actions.push_back(a);
        return a;
    }

    // Every queued command and draw, groups oldest first.
    std::vector<const uint8_t*> Queued() const
    {
        std::vector<const uint8_t*> out;
        for (uint32_t g = 0; g < layer->GroupCount(); ++g)
        {
            const RenderGroupHeader* h = layer->Group(g);
            for (uint32_t i = 0; i < uint32_t(h->commandCount) + h->drawCount; ++i)
                out.push_back(h->listA[i]);
        }
        return out;
    }

    RenderBlockBuilder b;
    ShaderRecord* shader = nullptr;
    Mesh mesh;
    FilterMaterial material;
    std::unique_ptr<RenderLayer> layer;
    std::vector<std::unique_ptr<ActionTableRecord>> records;
    std::vector<CFAction*> actions;
    RenderViewport viewport;
};
} // namespace

TEST_F(PostProcessStepsTest, StepsSeeTheirPassThenThePassesQueueInOrder)
{
    RenderTargetObject source(64, 32, nullptr), out(32, 16, nullptr);
    const ChainInput in[] = {{CHAIN_INPUT_TARGET, 0, nullptr, &source}};
    ChainPassDescription passes[2] = {{in, 1, &out, 0, 0, &material}, {nullptr, 0, nullptr, 0, 0, &material}};
    passes[0].actions = Step(RecordStep, "faHDRLightingTonemap");
    passes[1].actions = Step(nullptr, "faHDRLightingTonemap"); // the real step: writes the HDR pair
    const ChainDescription description = {passes, 2, &source};
    PostProcessChain chain(description, nullptr);
    chain.Build();
    ASSERT_EQ(chain.passes.Count(), 2u);

    RenderTargetObject lit0(8, 8, nullptr), lit1(4, 4, nullptr);
    const TextureHandle* inputs[4] = {lit0.GetColourTexture(0), lit1.GetColourTexture(0), nullptr, nullptr};
    EXPECT_EQ(lit::RunPostProcessChain(&chain, layer.get(), &viewport, inputs), 2u);

    ASSERT_EQ(sSeen.size(), 1u);
    const Seen& s = sSeen[0];
    EXPECT_EQ(s.material.shader, shader);
    EXPECT_EQ(s.material.targetWidth, 32u);
    EXPECT_EQ(s.material.targetHeight, 16u);
    EXPECT_EQ(s.material.sourceWidth, 64u); // the pass's first input
    EXPECT_EQ(s.material.sourceHeight, 32u);
    EXPECT_EQ(s.layer, layer.get());
    EXPECT_EQ(s.viewport, &viewport);
    EXPECT_EQ(s.input0, inputs[0]);
    EXPECT_EQ(s.input1, inputs[1]);
    EXPECT_EQ(s.listViewport, &viewport);
    // The second pass's step reached the material's shader.
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, shader, nullptr, lit::kPostFxHdrPair);
    ASSERT_NE(h.constant, nullptr);
    EXPECT_EQ(qdShaderConstantAddress(shader, h)[1], 100.0f);

    const FullScreenShapeProducer* shape = chain.shape;
    const PassInstance& p0 = chain.passes[0];
    const std::vector<const uint8_t*> want = {
        p0.targetCommand, p0.viewportCommand, material.command, shape->streamRecord[1], shape->drawRecord,
        // No output: no target and the viewport of the target drawn into.
        material.command, shape->streamRecord[1], shape->drawRecord};
    std::vector<const uint8_t*> queued = Queued();
    // Transform records follow the draws as constants; only commands and draws are compared.
    EXPECT_EQ(queued, want);
}

TEST_F(PostProcessStepsTest, DefaultTargetPassesAreSizedByTheDisplayAndNothingRunsWithoutAChain)
{
    ChainPassDescription pass = {nullptr, 0, nullptr, 0, 0, &material};
    pass.actions = Step(RecordStep, "faHDRLightingTonemap");
    const ChainDescription description = {&pass, 1, nullptr};
    PostProcessChain chain(description, nullptr);
    chain.Build();
    const TextureHandle* none[4] = {};
    EXPECT_EQ(lit::RunPostProcessChain(nullptr, layer.get(), &viewport, none), 0u);
    EXPECT_EQ(lit::RunPostProcessChain(&chain, nullptr, &viewport, none), 0u);
    EXPECT_TRUE(sSeen.empty());
    EXPECT_EQ(lit::RunPostProcessChain(&chain, layer.get(), &viewport, none), 1u);
    ASSERT_EQ(sSeen.size(), 1u);
    EXPECT_EQ(sSeen[0].material.targetWidth, qdDisplay.width);
    EXPECT_EQ(sSeen[0].material.targetHeight, qdDisplay.height);
    EXPECT_EQ(sSeen[0].material.sourceWidth, 0u);
    EXPECT_EQ(sSeen[0].input0, nullptr);

    // A pass whose binding is forbidden steps with no shader.
    pass.flags = CHAIN_PASS_NO_BINDING;
    PostProcessChain bare(description, nullptr);
    bare.Build();
    sSeen.clear();
    EXPECT_EQ(lit::RunPostProcessChain(&bare, layer.get(), &viewport, none), 1u);
    ASSERT_EQ(sSeen.size(), 1u);
    EXPECT_EQ(sSeen[0].material.shader, nullptr);
}

TEST_F(PostProcessStepsTest, FullScreenPassesDrawTheirMaterialOnlyWhenGivenOne)
{
    RenderTargetObject input(16, 16, nullptr);
    const FilterMaterial* const materials[] = {nullptr, &material};
    for (const FilterMaterial* m : materials)
    {
        SCOPED_TRACE(m ? "material" : "none");
        RenderViewport own; // each pass's layer stays with its viewport
        lit::FullScreenPass pass(nullptr, own, lit::PASS_DOWNSIZE, nullptr, m, input.GetColourTexture(0),
                                 nullptr);
        RenderLayer* l = pass.GetContext(0);
        ASSERT_NE(l, nullptr);
        l->wantedEntryCapacity = 4096;
        l->arenaSize = 1024;
        l->Reset(qdGetDevice());
        pass.Execute(nullptr, nullptr);
        std::vector<const uint8_t*> queued;
        for (uint32_t g = 0; g < l->GroupCount(); ++g)
            for (uint32_t i = 0; i < uint32_t(l->Group(g)->commandCount) + l->Group(g)->drawCount; ++i)
                queued.push_back(l->Group(g)->listA[i]);
        if (!m)
        {
            EXPECT_TRUE(queued.empty());
            EXPECT_EQ(pass.shape, nullptr);
            continue;
        }
        ASSERT_NE(pass.shape, nullptr);
        EXPECT_EQ(queued, (std::vector<const uint8_t*>{material.command, pass.shape->streamRecord[1],
                                                       pass.shape->drawRecord}));
    }
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), 0); // each pass let its shape go
}
