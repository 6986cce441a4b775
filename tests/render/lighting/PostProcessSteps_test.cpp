// Post-processing chains as the items of their pass: each pass's steps see its material, layer, viewport
// and the pass's input list, and the passes queue their target, viewport, shape and state in order, a
// resolve between them.
#include <gtest/gtest.h>

#include <array>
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

// What the pass data carried as its parameter area, one a call.
std::vector<void*> sParameters;

int RecordStep(CFActionListEntry* e)
{
    // Submitted items run their steps with the pass context; the step is the item's.
    auto* pass = static_cast<RenderPassContext*>(e->m_context);
    if (!pass || !pass->IsType(RenderPassContext::TypeId()) || !pass->item || !pass->item->stepContext)
        return 0;
    auto* step = static_cast<lit::PostFxStepContext*>(pass->item->stepContext);
    sSeen.push_back({*step->material, step->layer, step->layerViewport, step->inputs->input0,
                     step->inputs->input1, step->inputs->viewport});
    sParameters.push_back(pass->data ? pass->data->parameters : nullptr);
    return 0;
}

class PostProcessStepsTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        sSeen.clear();
        sParameters.clear();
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
    lit::PostProcessingPass pass(nullptr, viewport, &chain, inputs);
    RenderLayer* l = pass.GetContext(0);
    ASSERT_NE(l, nullptr);
    l->Reset(qdGetDevice());
    pass.Execute(nullptr, nullptr);

    ASSERT_EQ(sSeen.size(), 1u);
    const Seen& s = sSeen[0];
    EXPECT_EQ(s.material.shader, shader);
    EXPECT_EQ(s.material.targetWidth, 32u);
    EXPECT_EQ(s.material.targetHeight, 16u);
    EXPECT_EQ(s.material.sourceWidth, 64u); // the pass's first input
    EXPECT_EQ(s.material.sourceHeight, 32u);
    EXPECT_EQ(s.layer, l);
    EXPECT_EQ(s.viewport, &viewport);
    EXPECT_EQ(s.input0, inputs[0]);
    EXPECT_EQ(s.input1, inputs[1]);
    EXPECT_EQ(s.listViewport, &viewport);
    EXPECT_EQ(sParameters, (std::vector<void*>{&pass.parameters}));
    // The second pass's step reached the material's shader through its item.
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, shader, nullptr, lit::kPostFxHdrPair);
    ASSERT_NE(h.constant, nullptr);
    EXPECT_EQ(qdShaderConstantAddress(shader, h)[1], 100.0f);

    const FullScreenShapeProducer* shape = chain.shape;
    const PassInstance& p0 = chain.passes[0];
    // The first pass drew into a colour-only target: the colour resolve follows it.
    const uint8_t* resolve = pass.items.data.resolves[0];
    ASSERT_NE(resolve, nullptr);
    EXPECT_EQ(resolve[rc::RT_MODE], 1);
    const std::vector<const uint8_t*> want = {
        p0.targetCommand, p0.viewportCommand, shape->streamRecord[1], material.command, shape->drawRecord,
        resolve,
        // No output: no target and the viewport of the target drawn into; the last pass resolves nothing.
        shape->streamRecord[1], material.command, shape->drawRecord};
    std::vector<const uint8_t*> queued;
    for (uint32_t g = 0; g < l->GroupCount(); ++g)
    {
        const RenderGroupHeader* gh = l->Group(g);
        for (uint32_t i = 0; i < uint32_t(gh->commandCount) + gh->drawCount; ++i)
            queued.push_back(gh->listA[i]);
        // Each draw is made under the shape's transform record.
        if (gh->drawCount)
        {
            ASSERT_EQ(gh->constantCount, 1);
            EXPECT_EQ(gh->listA[gh->commandCount + gh->drawCount], shape->transformRecord);
        }
    }
    EXPECT_EQ(queued, want);
}

TEST_F(PostProcessStepsTest, DefaultTargetPassesAreSizedByTheDisplayAndUnboundPassesAreSkipped)
{
    ChainPassDescription pass = {nullptr, 0, nullptr, 0, 0, &material};
    pass.actions = Step(RecordStep, "faHDRLightingTonemap");
    const ChainDescription description = {&pass, 1, nullptr};
    PostProcessChain chain(description, nullptr);
    chain.Build();
    lit::PostProcessItems items;
    lit::PostFxInputList none;
    EXPECT_EQ(lit::BuildPostProcessItems(nullptr, layer.get(), &viewport, &none, items), 0u);
    EXPECT_EQ(items.data.count, 0u);
    EXPECT_EQ(lit::BuildPostProcessItems(&chain, layer.get(), &viewport, &none, items), 1u);
    layer->SubmitPassItems(nullptr, &items.data);
    ASSERT_EQ(sSeen.size(), 1u);
    EXPECT_EQ(sSeen[0].material.targetWidth, qdDisplay.width);
    EXPECT_EQ(sSeen[0].material.targetHeight, qdDisplay.height);
    EXPECT_EQ(sSeen[0].material.sourceWidth, 0u);
    EXPECT_EQ(sSeen[0].input0, nullptr);

    // A pass whose binding is forbidden has no pass command: neither its steps nor its draw run.
    pass.flags = CHAIN_PASS_NO_BINDING;
    PostProcessChain bare(description, nullptr);
    bare.Build();
    sSeen.clear();
    layer->Reset(qdGetDevice());
    EXPECT_EQ(lit::BuildPostProcessItems(&bare, layer.get(), &viewport, &none, items), 1u);
    layer->SubmitPassItems(nullptr, &items.data);
    EXPECT_TRUE(sSeen.empty());
    EXPECT_TRUE(Queued().empty());

    // An item without a step gives the real step nothing to write to; no pass without a chain.
    RenderViewport own;
    lit::PostProcessingPass unchained(nullptr, own, nullptr, std::array<const TextureHandle*, 4>{}.data());
    RenderLayer* l = unchained.GetContext(0);
    ASSERT_NE(l, nullptr);
    l->Reset(qdGetDevice());
    unchained.Execute(nullptr, nullptr);
    for (uint32_t g = 0; g < l->GroupCount(); ++g)
        EXPECT_EQ(uint32_t(l->Group(g)->commandCount) + l->Group(g)->drawCount, 0u);
    RenderPassItem stepless = {
        nullptr, nullptr, nullptr, material.command, nullptr, 0x80, Step(nullptr, "faHDRLightingTonemap")};
    RenderPassItems data = {&stepless, 1, nullptr, nullptr, {}};
    layer->SubmitPassItems(nullptr, &data);
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, shader, nullptr, lit::kPostFxHdrPair);
    ASSERT_NE(h.constant, nullptr);
    EXPECT_EQ(qdShaderConstantAddress(shader, h)[1], 0.0f);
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
