// 2,000 props over four models a frame: drawn through their prop renderables into a layer sorted by state,
// against the props' solid draw (the actor's direct draw path) for the same props. Headless GL.
#include "actor/qActorDraw.h"
#include "actor/qActorImage.h"
#include "actor/qActorModel.h"
#include "behaviours/CFBehaviourProp.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/MultiMethodProp.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderLayer.h"
#include "render/RendererFactory.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using tarsktech::engine::render::MultiMethodProp;

namespace
{
// The 2,000 props share the four models, 500 props each.
constexpr uint32_t kProps = 2000;
constexpr uint32_t kModels = 4;

// Built once by PropOpen and shared by both benchmarks; the renderable path draws into layer, and
// the direct path calls the props' RenderSolid.
struct PropScene
{
    bool open = false;
    std::vector<std::unique_ptr<LoadedPackage>> packages;
    ActorModel* models[kModels] = {};
    std::vector<std::unique_ptr<MultiMethodProp>> props;
    std::unique_ptr<RenderLayer> layer;
};

// A quad model (two triangles) of its own material.
ActorModel* MakeModel(PropScene& s, uint32_t index)
{
    ActorImageBuilder b;
    b.SetFlags(b.Flags() | 0x20); // its solid group is present
    const uint32_t node = b.AddNode(2, "quad", 0);
    ActorImageBuilder::Geometry g;
    g.stockFormat = 0;
    g.vertexCount = 4;
    g.indexCount = 6;
    const std::string material = "bench_material_" + std::to_string(index);
    g.batches = {{qkNameHash(material.c_str()), {}}};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    const uint32_t prim = b.Get32(mesh + QA_MESH_PRIMS);
    b.Put16(prim + 2, 4); // vertices
    b.Put16(prim + 4, 2); // triangles
    const uint32_t name = qkNameHash(("bench_quad_" + std::to_string(index)).c_str());
    s.packages.push_back(LoadPackageFromBytes(PackageBuilder(16).Add(name, "ACTR", b.Build()).Build()));
    qkProcessPackage(s.packages.back()->package, "PAKLOADED");
    return qActorModelOfRecord(qkFindResource(name, QA_RES_ACTOR, 0));
}

// Counts direct draws in one frame: reset at each frame's start and compared with kProps.
uint32_t g_directDraws = 0;

// The actor's draw entry of the direct path: the model drawn through the display layer.
void DrawActorDirect(CFActorResource* actor, const ActorDrawCall&, void*)
{
    // Adds qActorRender's result, so a prop counts only when that call returns 1 for its first
    // model.
    g_directDraws += uint32_t(qActorRender(actor->Instance(), actor->m_models[0], nullptr, 0));
}

PropScene& PropOpen()
{
    static PropScene s;
    if (s.open)
        return s;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    if (!qdOpenDisplay(256, 256, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_IMMEDIATE))
        return s;
    qkSetLanguage(1);
    qkSetResourceHeadless(false);
    qActorInstallHandlers();
    // Registration must succeed before InitialiseStage, which builds the props' renderers.
    if (!RegisterPropRendererClass())
        return s;
    for (uint32_t m = 0; m < kModels; ++m)
        if (!(s.models[m] = MakeModel(s, m)))
            return s;
    for (uint32_t i = 0; i < kProps; ++i)
    {
        auto prop = std::make_unique<MultiMethodProp>(nullptr);
        auto* actor = new CFActorResource(0, 0u, 0, ACTOR_IN_PASS1, 0);
        // Prop i takes model i % 4, so consecutive props alternate between the four materials.
        actor->m_models[0] = s.models[i % kModels];
        actor->m_lodCount = 1;
        actor->m_flags |= RESF_LOADED;
        prop->actor = actor;
        prop->InitialiseStage(nullptr, 7);
        // Each prop needs exactly one renderer, as only Renderer(0) is drawn.
        if (prop->builtCount != 1)
            return s;
        s.props.push_back(std::move(prop));
    }
    s.layer = std::make_unique<RenderLayer>();
    s.layer->wantedEntryCapacity = 1 << 18;
    s.layer->arenaSize = 1 << 12;
    s.layer->SetSortMode(false, false, false, true);
    s.open = true;
    return s;
}

// Reading one pixel back waits for the device to finish the frame, so the GPU's work counts in the
// iteration's time.
void Finish()
{
    uint32_t pixel = 0;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel);
    benchmark::DoNotOptimize(pixel);
}

void BM_PropRenderablesGl(benchmark::State& state)
{
    PropScene& s = PropOpen();
    if (!s.open)
    {
        state.SkipWithError("no display device or no prop renderables");
        return;
    }
    RenderDrawContext context = {};
    context.layer = s.layer.get();
    for (auto _ : state)
    {
        qdBeginFrame();
        // The layer is emptied each frame, so GroupCount below counts this frame's draws only.
        s.layer->Reset(qdGetDevice());
        for (auto& prop : s.props)
            prop->Renderer(0)->Draw(context);
        // Each of the 2,000 props must have added a group; break because SkipWithError does not
        // leave the loop.
        if (s.layer->GroupCount() != kProps)
        {
            state.SkipWithError("the layer did not take every prop");
            break;
        }
        s.layer->Draw();
        qdEndScene();
        Finish();
    }
    state.SetItemsProcessed(state.iterations() * kProps);
}

void BM_PropRenderSolidGl(benchmark::State& state)
{
    PropScene& s = PropOpen();
    if (!s.open)
    {
        state.SkipWithError("no display device or no prop renderables");
        return;
    }
    // The direct draw entry is installed for this benchmark only and set back to null after the
    // loop, including after a skip's break.
    ActorSetDrawFunction(DrawActorDirect);
    for (auto _ : state)
    {
        qdBeginFrame();
        g_directDraws = 0;
        for (auto& prop : s.props)
            prop->RenderSolid(nullptr);
        if (g_directDraws != kProps)
        {
            state.SkipWithError("the direct path did not draw every prop");
            break;
        }
        qdEndScene();
        Finish();
    }
    ActorSetDrawFunction(nullptr);
    state.SetItemsProcessed(state.iterations() * kProps);
}
} // namespace

BENCHMARK(BM_PropRenderablesGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropRenderSolidGl)->Unit(benchmark::kMillisecond);
