// 2,000 props in 8 rooms a frame through the lit world mode's forward pass (gathering from the room
// trees into the buckets, then the Solid layer), against the plain draw of the same props' renderables
// into a layer. Headless GL.
#include "actor/qActorImage.h"
#include "actor/qActorModel.h"
#include "app/ConfigStore.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/MultiMethodProp.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderLayer.h"
#include "render/lighting/CullBuckets.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/MainPasses.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "world/RoomBoundsTree.h"
#include "world/WorldNodePools.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// 2,000 props over 8 rooms gives each room 250 props, a count the y spacing in LitOpen divides by.
constexpr uint32_t kLitProps = 2000;
constexpr uint32_t kLitRooms = 8;
constexpr uint32_t kLitModels = 4;

// Built once by LitOpen and shared by both benchmarks: the props' renderers go into the room trees
// for the forward pass and are drawn straight into plainLayer for the plain path. open is set only
// as the last step of setup.
struct LitScene
{
    bool open = false;
    // Each model's one-entry package is held here for as long as the scene lasts.
    std::vector<std::unique_ptr<LoadedPackage>> packages;
    ActorModel* models[kLitModels] = {};
    std::vector<std::unique_ptr<tarsktech::engine::render::MultiMethodProp>> props;
    std::unique_ptr<RenderLayer> plainLayer;
    RoomBoundsTreeSettings treeSettings;
    std::vector<std::unique_ptr<RoomBoundsTree>> rooms;
    std::unique_ptr<tarsktech::lighting::LitWorldMode> mode;
    // Owned by neither unique_ptr here; it is created in LitOpen and pushed into mode->passes.
    tarsktech::lighting::ForwardLitPass* pass = nullptr;
    tarsktech::lighting::LightFrustum frustum;
};

// Builds a one-quad model with a material of its own, wraps it as the only resource of a fresh
// package, processes that package and looks the model up again by its name hash; LitOpen treats a
// null result as a failed setup.
ActorModel* LitMakeModel(LitScene& s, uint32_t index)
{
    ActorImageBuilder b;
    b.SetFlags(b.Flags() | 0x20);
    const uint32_t node = b.AddNode(2, "quad", 0);
    ActorImageBuilder::Geometry g;
    g.stockFormat = 0;
    g.vertexCount = 4;
    g.indexCount = 6;
    // Each index gets its own material name, so the four models carry four different material
    // hashes.
    const std::string material = "lit_bench_material_" + std::to_string(index);
    g.batches = {{qkNameHash(material.c_str()), {}}};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    const uint32_t prim = b.Get32(mesh + QA_MESH_PRIMS);
    // 4 and 2 agree with the geometry above: four vertices, and six indices making two triangles.
    b.Put16(prim + 2, 4);
    b.Put16(prim + 4, 2);
    const uint32_t name = qkNameHash(("lit_bench_quad_" + std::to_string(index)).c_str());
    s.packages.push_back(LoadPackageFromBytes(PackageBuilder(16).Add(name, "ACTR", b.Build()).Build()));
    // The package is processed before the lookup below, which finds the record under the same name
    // hash it was added with.
    qkProcessPackage(s.packages.back()->package, "PAKLOADED");
    return qActorModelOfRecord(qkFindResource(name, QA_RES_ACTOR, 0));
}

LitScene& LitOpen()
{
    static LitScene s;
    if (s.open)
        return s;
    // The last argument 0 keeps an SDL_VIDEODRIVER that is already set, so the offscreen driver is
    // only a default.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    if (!qdOpenDisplay(256, 256, 32, 24, QD_DISPLAY_WINDOWED))
        return s;
    ConfigStore::Create();
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    qkSetLanguage(1);
    qkSetResourceHeadless(false);
    qActorInstallHandlers();
    if (!RegisterPropRendererClass())
        return s;
    // Models are built before the props because prop i takes models[i % kLitModels].
    for (uint32_t m = 0; m < kLitModels; ++m)
        if (!(s.models[m] = LitMakeModel(s, m)))
            return s;
    for (uint32_t r = 0; r < kLitRooms; ++r)
        s.rooms.push_back(std::make_unique<RoomBoundsTree>(nullptr, s.treeSettings));
    for (uint32_t i = 0; i < kLitProps; ++i)
    {
        auto prop = std::make_unique<tarsktech::engine::render::MultiMethodProp>(nullptr);
        auto* actor = new CFActorResource(0, 0u, 0, ACTOR_IN_PASS1, 0);
        actor->m_models[0] = s.models[i % kLitModels];
        actor->m_lodCount = 1;
        actor->m_flags |= RESF_LOADED;
        prop->actor = actor;
        prop->InitialiseStage(nullptr, 7);
        // Exactly one renderer must have been built, since the rooms and the plain path both use
        // Renderer(0).
        if (prop->builtCount != 1)
            return s;
        // Room r holds a strip of props along x; all stand inside the view.
        const uint32_t room = i % kLitRooms;
        // Room r sits at x = -0.8 + 0.2r, so -0.8 to 0.6 across the 8 rooms; i / 8 runs 0..249
        // over 250, so y runs from -0.8 to -0.8 + 1.6 * 249 / 250 = 0.7936. Each box is 0.01 wide
        // at z 0.4..0.41, inside the identity frustum's clip space.
        const float x = -0.8f + 0.2f * float(room),
                    y = -0.8f + 1.6f * float(i / kLitRooms) / float(kLitProps / kLitRooms);
        BoundsRegistration reg = {"", prop->Renderer(0), 5, 1, {x, y, 0.4f, x + 0.01f, y + 0.01f, 0.41f}};
        // A negative result means the tree refused the entry, and setup stops with open still
        // false.
        if (s.rooms[room]->Insert(reg) < 0)
            return s;
        s.props.push_back(std::move(prop));
    }
    s.plainLayer = std::make_unique<RenderLayer>();
    // 1 << 18 is 262,144 entries, well above the 2,000 props one frame adds.
    s.plainLayer->wantedEntryCapacity = 1 << 18;
    s.plainLayer->arenaSize = 1 << 12;
    s.plainLayer->SetSortMode(true, true, false, false);

    s.mode = std::make_unique<tarsktech::lighting::LitWorldMode>();
    s.mode->renderLists = new tarsktech::lighting::CullBuckets();
    tarsktech::lighting::MainPassArgs args = {nullptr, 0, 0xFF000000u, false};
    s.pass = new tarsktech::lighting::ForwardLitPass(s.mode.get(), s.mode->viewport, args);
    s.mode->passes.PushBack(s.pass);
    s.pass->SetBufferSizes(1 << 12, 1 << 18);
    s.frustum.Build(qmIdentityMatrix); // clip space: x, y in -1..1, z in 0..1
    s.open = true;
    return s;
}

// Reading one pixel back makes the CPU wait until the device has finished the frame, so each
// iteration's time includes the GPU work; DoNotOptimize keeps the read from being dropped.
void LitFinish()
{
    uint32_t pixel = 0;
    qdGetDevice()->ReadBackBuffer(0, 0, 1, 1, &pixel);
    benchmark::DoNotOptimize(pixel);
}

void BM_LitForwardPassGl(benchmark::State& state)
{
    LitScene& s = LitOpen();
    if (!s.open)
    {
        state.SkipWithError("no display device or no prop renderables");
        return;
    }
    // Context 0 is the layer checked below as the Solid layer; context 1 is only reset each frame.
    RenderLayer* solid = s.pass->GetContext(0);
    const uint32_t query = 0xFFFFu << 16 | 4095u;
    for (auto _ : state)
    {
        qdBeginFrame();
        for (auto& room : s.rooms)
        {
            room->Rebuild(0);
            room->Rebuild(1);
        }
        // Cleared first so the buckets hold only this frame's collection and not the props of
        // earlier frames as well.
        s.mode->renderLists->Clear();
        for (auto& room : s.rooms)
            s.mode->renderLists->CollectRoom(*room, query, &s.frustum);
        // Both contexts are emptied before Execute so neither layer carries entries from the last
        // frame.
        solid->Reset(qdGetDevice());
        s.pass->GetContext(1)->Reset(qdGetDevice());
        s.pass->Execute(nullptr, nullptr);
        // Every prop must have reached the Solid layer; break is needed because SkipWithError does
        // not end the loop by itself.
        if (solid->GroupCount() != kLitProps)
        {
            state.SkipWithError("the Solid layer did not take every prop");
            break;
        }
        solid->Draw();
        qdEndScene();
        LitFinish();
    }
    state.SetItemsProcessed(state.iterations() * kLitProps);
}

void BM_LitPlainPropDrawGl(benchmark::State& state)
{
    LitScene& s = LitOpen();
    if (!s.open)
    {
        state.SkipWithError("no display device or no prop renderables");
        return;
    }
    // A zeroed context with only the layer set, reused for every frame.
    RenderDrawContext context = {};
    context.layer = s.plainLayer.get();
    for (auto _ : state)
    {
        qdBeginFrame();
        s.plainLayer->Reset(qdGetDevice());
        // The same renderers as the forward pass, drawn without the rooms, the frustum or the
        // buckets.
        for (auto& prop : s.props)
            prop->Renderer(0)->Draw(context);
        if (s.plainLayer->GroupCount() != kLitProps)
        {
            state.SkipWithError("the layer did not take every prop");
            break;
        }
        s.plainLayer->Draw();
        qdEndScene();
        LitFinish();
    }
    state.SetItemsProcessed(state.iterations() * kLitProps);
}
} // namespace

BENCHMARK(BM_LitForwardPassGl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LitPlainPropDrawGl)->Unit(benchmark::kMillisecond);
