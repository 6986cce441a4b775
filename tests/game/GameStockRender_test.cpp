// The game's render service for the anti-aliasing constant actions: the pass is the one whose step runs,
// else the context's pass of the active pipeline; its material's pixel shader gets the constants sized by
// the pass's target.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "SavedStockWorld.h"
#include "behaviours/ActionContext.h"
#include "display/qdMaterial.h"
#include "display/qdPostProcess.h"
#include "display/qdShader.h"
#include "display/qdTestDisplay.h"
#include "game/engine/GameStockMedia.h"
#include "kernel/qkNameHash.h"
#include "registry/stock/StockWorld.h"

namespace
{
// The fixture runs on the null display with one pixel shader holding a single pixel constant,
// cInvViewportSize, set as the only material of a one-set mesh that passes use as their material.
class GameStockRenderTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        InstallGameStockMedia();
        render = GetStockWorld().render;
        ShaderConstant k = {};
        std::strcpy(k.name, "cInvViewportSize");
        k.nameHash = qkNameHash("cInvViewportSize");
        k.flags = QD_SCF_PIXEL;
        k.elementCount = k.registersPerElement = 1;
        // 14 is the length of the shader source string.
        shader = qdCreatePixelShaderRecord("void main() {}", 14, "aa", &k, 1);
        ASSERT_NE(shader, nullptr);
        mesh.sets.resize(1);
        mesh.sets[0].materials.resize(1); // value-initialised: no vertex shader
        mesh.sets[0].materials[0].pixelShader = shader;
    }
    void TearDown() override
    {
        qdSetActivePostProcPipe(nullptr);
        qdReleasePixelShader(shader);
        NullDisplayTest::TearDown();
    }
    // Reads the constant's first float, or -1 if the shader has no such constant, which no case
    // expects.
    float InverseWidth() const
    {
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, shader, nullptr, qkNameHash("cInvViewportSize"));
        return h.constant ? qdShaderConstantAddress(shader, h)[0] : -1.0f;
    }

    SavedStockWorld savedStock;
    StockRenderServices* render = nullptr;
    ShaderRecord* shader = nullptr;
    Mesh mesh;
};
} // namespace

TEST_F(GameStockRenderTest, TheContextsPassOfTheActivePipelineGetsItsTargetsSize)
{
    ASSERT_NE(render, nullptr);
    RenderTarget small = {}, large = {};
    small.width = small.height = 50;
    large.width = large.height = 200;
    PostProcPipe pipe;
    pipe.passes.resize(2);
    pipe.passes[0].target = &small;
    pipe.passes[1].target = &large;
    pipe.passes[1].material = &mesh;
    ActionContext context;
    // Only pass 1 has a material, so only index 1 writes: its 200-wide target gives 1/200 = 0.005.
    // The untouched cases run first, so their 0 still holds when checked.
    const struct
    {
        PostProcPipe* active;
        int passIndex;
        float inverseWidth; // 0: untouched
    } cases[] = {
        {nullptr, 1, 0.0f},         // no pipeline
        {&pipe, 0, 0.0f},           // a pass without a material
        {&pipe, 2, 0.0f},           // past the passes
        {&pipe, -1, 0.0f},          // a damaged index
        {&pipe, 1, 1.0f / 200.0f},  // the pass being drawn
    };
    for (const auto& c : cases)
    {
        qdSetActivePostProcPipe(c.active);
        context.passIndex = c.passIndex;
        render->SetFilterConstants(&context, StockFilterConstants::Edaa);
        EXPECT_EQ(InverseWidth(), c.inverseWidth) << c.passIndex;
    }
    pipe.passes.clear(); // the pipe owns nothing here
}

namespace
{
// The step callback receives only its pass, so the context reaches it through this global.
ActionContext* sStepContext = nullptr;
int RunEdaaStep(PostProcPass*)
{
    GetStockWorld().render->SetFilterConstants(sStepContext, StockFilterConstants::Edaa);
    return 1;
}
} // namespace

TEST_F(GameStockRenderTest, AStepRunningInAPassReachesThatPassWhateverTheContextSays)
{
    RenderTarget small = {};
    small.width = small.height = 50;
    PostProcPipe pipe;
    pipe.passes.resize(1);
    pipe.passes[0].target = &small;
    pipe.passes[0].material = &mesh;
    pipe.passes[0].callback = RunEdaaStep;
    ActionContext context;
    // Index 7 is past the single pass, so a write can only come from the running pass: its 50-wide
    // target gives 1/50 = 0.02.
    context.passIndex = 7;
    sStepContext = &context;
    qdRunPostProcCallbacks(&pipe);
    EXPECT_EQ(InverseWidth(), 1.0f / 50.0f);
    // Reset so no later step sees a context that has gone out of scope.
    sStepContext = nullptr;
}
