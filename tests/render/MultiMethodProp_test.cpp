// The prop renderer class: renderables made by class hash, their keys, and their life with the render
// object's loads; drawn into a layer they queue the model's items.
#include "ActorModelFixture.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "render/MaterialBinding.h"
#include "render/ModelDrawTable.h"
#include "render/MultiMethodProp.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderLayer.h"
#include "render/RendererFactory.h"
#include "render/lighting/LitProp.h"
#include "display/qdDisplayState.h"
#include "runtime/resourcesystem/CFActorResource.h"

#include <cstring>
#include <utility>
#include <vector>

using tarsktech::engine::render::MultiMethodProp;
using tarsktech::engine::render::MultiMethodPropRenderer;

namespace
{
class PropRendererTest : public ActorModelFixture
{
  protected:
    void SetUp() override
    {
        ActorModelFixture::SetUp();
        // Registration sits in SetUp, so every test here can make prop renderables by class hash.
        ASSERT_TRUE(RegisterPropRendererClass());
    }
    // A prop whose actor shows the model as its one level, loaded when asked.
    CFActorResource* GiveActor(MultiMethodProp& prop, ActorModel* model, bool loaded)
    {
        auto* actor = new CFActorResource(0, 0u, 0, 0, 0);
        actor->m_models[0] = model;
        actor->m_lodCount = 1;
        // Leaving RESF_LOADED clear makes InitialiseStage wait, and the renderables are built only
        // on Reload.
        if (loaded)
            actor->m_flags |= RESF_LOADED;
        prop.actor = actor;
        return actor;
    }
    static void Unload(CFActorResource* actor)
    {
        // Listeners are told before the flag drops, so they tear down while the model still counts
        // as loaded.
        actor->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
        actor->m_flags &= ~RESF_LOADED;
    }
    static void Reload(CFActorResource* actor)
    {
        // The flag is set before the notice, so a listener that checks it builds against a loaded
        // actor.
        actor->m_flags |= RESF_LOADED;
        actor->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    }
    // The prop lets go of the model before the package goes.
    static void Forget(MultiMethodProp& prop)
    {
        // ShutdownStage(-2) stops the prop's watch; clearing the model pointer then keeps the
        // actor from holding the fixture's model once its package goes.
        prop.ShutdownStage(-2);
        if (prop.actor)
            prop.actor->m_models[0] = nullptr;
    }
};
} // namespace

TEST_F(PropRendererTest, FactoryArrays)
{
    uint32_t stride = 99;
    const uint32_t hash = qkNameHash("tarsktech::engine::render::MultiMethodPropRenderer");
    // A zero hash gives null and reports stride 0; a zero count or an unregistered hash also gives
    // null.
    EXPECT_EQ(RendererFactory::CreateArray(&stride, 0, 2), nullptr);
    EXPECT_EQ(stride, 0u);
    EXPECT_EQ(RendererFactory::CreateArray(&stride, hash, 0), nullptr);
    EXPECT_EQ(RendererFactory::CreateArray(&stride, qkNameHash("NoSuchRenderer"), 2), nullptr);
    Renderable* array = RendererFactory::CreateArray(&stride, hash, 3);
    ASSERT_NE(array, nullptr);
    // At steps through the array by this stride, which is at least the renderer's size and a
    // multiple of 4.
    EXPECT_GE(stride, uint32_t(sizeof(MultiMethodPropRenderer)));
    EXPECT_EQ(stride % 4, 0u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        Renderable* r = RendererFactory::At(array, stride, i);
        // Layer and order are read out of sortKey (order from bit 8 up, layer in the low byte, as
        // the keys test below shows), so the default key reads as layer 0, order 0xFFFFFF.
        EXPECT_EQ(r->sortKey, RENDERABLE_DEFAULT_KEY);
        EXPECT_EQ(r->Layer(), 0u);
        EXPECT_EQ(r->Order(), 0xFFFFFFu);
    }
    RendererFactory::DestroyArray(array, stride, 3);
}

TEST(RendererFactoryTables, CapacityFromTheOption)
{
    // Tables from earlier tests are dropped first, so Create here builds one anew from the current
    // option.
    RendererFactoryTables::DestroyAll();
    const bool made = ConfigStore::Instance() == nullptr;
    if (made)
        ConfigStore::Create();
    ClassFactoryTable* table = RendererFactoryTables::Create(RENDERER_HALOS);
    ASSERT_NE(table, nullptr);
    // Capacity 32 comes with "mmrf" not yet set by this test.
    EXPECT_EQ(table->capacity, 32u);
    EXPECT_TRUE(table->unsorted);
    RendererFactoryTables::DestroyAll();
    // "mmrf" set to 5 gives the props table a capacity of 5, and a second Create returns that
    // table.
    ConfigStore::Set("mmrf", "5", true);
    table = RendererFactoryTables::Create(RENDERER_PROPS);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->capacity, 5u);
    EXPECT_EQ(RendererFactoryTables::Create(RENDERER_PROPS), table);
    RendererFactoryTables::DestroyAll();
    // The option goes back to 32 for tests that run later.
    ConfigStore::Set("mmrf", "32", true);
    if (made)
        ConfigStore::Destroy();
}

TEST_F(PropRendererTest, KeysWithAndWithoutRenderables)
{
    MultiMethodProp prop(nullptr);
    // With no renderables the prop reports layer 0 and order 24, and SetRenderLayer has nothing to
    // change.
    EXPECT_EQ(prop.GetRenderLayer(), 0);
    EXPECT_EQ(prop.GetRenderOrder(), 24);
    prop.SetRenderLayer(5); // nothing to set
    EXPECT_EQ(prop.GetRenderLayer(), 0);
    EXPECT_TRUE(prop.IsA(qkNameHash("CFBehaviourProp")));

    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    GiveActor(prop, model, true);
    prop.InitialiseStage(nullptr, 7); // a loaded render object builds at once
    ASSERT_EQ(prop.builtCount, 1);
    EXPECT_EQ(prop.instanceCount, 1); // a render object without instances gets one
    // After the build the order reads 0xFFFFFF, the order of the default key.
    EXPECT_EQ(prop.GetRenderOrder(), 0xFFFFFF);
    prop.SetRenderLayer(3);
    prop.SetRenderOrder(40);
    EXPECT_EQ(prop.GetRenderLayer(), 3);
    EXPECT_EQ(prop.GetRenderOrder(), 40);
    prop.SetRenderLayer(7);
    // Setting the layer keeps the order: the key is (40 << 8) | 7 = 0x2807.
    EXPECT_EQ(prop.GetRenderOrder(), 40);
    EXPECT_EQ(prop.Renderer(0)->sortKey, (40u << 8) | 7u);
    Forget(prop);
    EXPECT_EQ(prop.builtCount, 0); // stopping the watch unloads the renderables
}

TEST_F(PropRendererTest, UnloadAndReloadRebuildWithTheRenderInformation)
{
    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    MultiMethodProp prop(nullptr);
    CFActorResource* actor = GiveActor(prop, model, false);
    // Render information given before the build is kept and applied to each rebuild, so layer 2
    // and order 77 survive the unload.
    prop.SetRenderInformation(2, 77);
    prop.InitialiseStage(nullptr, 7);
    EXPECT_EQ(prop.builtCount, 0); // not loaded yet
    const uint32_t tables = ModelDrawTables::LiveCount();
    Reload(actor);
    ASSERT_EQ(prop.builtCount, 1);
    EXPECT_EQ(prop.GetRenderLayer(), 2);
    EXPECT_EQ(prop.GetRenderOrder(), 77);
    // Each build holds one draw table, and the unload gives it back.
    EXPECT_EQ(ModelDrawTables::LiveCount(), tables + 1);
    Unload(actor);
    EXPECT_EQ(prop.builtCount, 0);
    EXPECT_EQ(prop.renderers, nullptr);
    EXPECT_EQ(ModelDrawTables::LiveCount(), tables);
    Reload(actor);
    ASSERT_EQ(prop.builtCount, 1);
    EXPECT_EQ(prop.GetRenderLayer(), 2);
    EXPECT_EQ(prop.GetRenderOrder(), 77);
    Forget(prop);
}

TEST_F(PropRendererTest, DrawQueuesTheModelItems)
{
    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    MultiMethodProp prop(nullptr);
    GiveActor(prop, model, true);
    prop.InitialiseStage(nullptr, 7);
    ASSERT_EQ(prop.builtCount, 1);
    RenderLayer layer;
    layer.wantedEntryCapacity = 4096;
    layer.arenaSize = 1024;
    layer.Reset(device);
    // The first flag sorts by keys carrying the order class: orderWord 0x300 shows up as 3 in the
    // top byte of the group key.
    layer.SetSortMode(true, false, false, false); // keys carry the order class
    RenderDrawContext context = {};
    context.layer = &layer;
    context.orderWord = 0x300;
    prop.Renderer(0)->Draw(context);
    // The model's mesh draws in two passes, giving one group for the solid part and one for the
    // alpha part.
    EXPECT_EQ(layer.GroupCount(), 2u); // the solid and the alpha part
    EXPECT_EQ(layer.Group(0)->key >> 24, 3u);
    // A level missing from the render object queues nothing and leaves record value 0.
    context.variant = 2; // a level the render object lacks
    prop.Renderer(0)->Draw(context);
    EXPECT_EQ(layer.GroupCount(), 2u);
    EXPECT_EQ(prop.Renderer(0)->GetRecordValue(0), 0u);
    Forget(prop);
}

namespace
{
// Each drawn actor, with the depth offset in force when it was drawn.
std::vector<std::pair<CFActorResource*, float>> g_drawn;

void RecordDraw(CFActorResource* actor, const ActorDrawCall&, void*)
{
    g_drawn.push_back({actor, qdDisplay.transforms.depthOffset});
}
} // namespace

TEST_F(PropRendererTest, TheLightmapPassDrawsJustInFrontAndResetsTheBias)
{
    CFBehaviourProp prop(nullptr);
    auto* actor = new CFActorResource(0, 0u, 0, ACTOR_IN_PASS1, 0);
    auto* lightmap = new CFActorResource(0, 0u, 0, ACTOR_IN_PASS1, 0);
    actor->m_flags |= RESF_LOADED;
    lightmap->m_flags |= RESF_LOADED;
    prop.actor = actor;
    prop.lightmapActor = lightmap;
    g_drawn.clear();
    // The hook takes the place of actor drawing and is cleared at once, so later tests draw
    // normally.
    ActorSetDrawFunction(RecordDraw);
    prop.RenderSolid(nullptr);
    ActorSetDrawFunction(nullptr);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].first, actor);
    // The actor draws with no bias and the lightmap at -0.02, just in front; the offset is back to
    // 0 afterwards.
    EXPECT_EQ(g_drawn[0].second, 0.0f);
    EXPECT_EQ(g_drawn[1].first, lightmap);
    EXPECT_EQ(g_drawn[1].second, -0.02f);
    EXPECT_EQ(qdDisplay.transforms.depthOffset, 0.0f);
    // A debug-only prop draws nothing while debug drawing is off.
    prop.propFlags |= PROP_DEBUG_ONLY;
    g_drawn.clear();
    ActorSetDrawFunction(RecordDraw);
    // With debug drawing off this call draws nothing; the next, with it on, draws both actors, so
    // the total stays 2.
    prop.RenderSolid(nullptr);
    PropSetDebugDraw(true);
    prop.RenderSolid(nullptr);
    PropSetDebugDraw(false);
    ActorSetDrawFunction(nullptr);
    EXPECT_EQ(g_drawn.size(), 2u);
}

TEST_F(PropRendererTest, InstancedRenderObjectsGetARenderablePerInstance)
{
    // One mesh node, a box of ±1 and three instances: moved along x, along y, and scaled by 2.
    B b;
    const uint32_t node = b.AddNode(2, "mesh", 0);
    B::Geometry g;
    g.stockFormat = 0;
    g.batches = {{0, {}}};
    g.groups[0] = 1;
    const uint32_t mesh = b.AddMesh(node, g);
    b.Put16(b.Get32(mesh + QA_MESH_PRIMS) + 2, 3);
    b.Put16(b.Get32(mesh + QA_MESH_PRIMS) + 4, 1);
    // Each axis takes 8 bytes, minimum then maximum, giving a box from -1 to 1.
    for (uint32_t a = 0; a < 3; ++a)
        b.PutF(QA_MODEL_BOX + 8 * a, -1.0f), b.PutF(QA_MODEL_BOX + 8 * a + 4, 1.0f);
    // Translation sits in elements 12 to 14; instance 1 names no mesh in its one slot, and the
    // last argument is the slot count.
    b.SetInstances({{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}, {mesh}},
                    {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 7, 0, 1}, {0}},
                    {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, {mesh}}},
                   1);
    packages.push_back(LoadPackageFromBytes(PackageBuilder(16).Add(kActor, "ACTR", b.Build()).Build()));
    qkProcessPackage(packages.back()->package, "PAKLOADED");
    ActorModel* model = qActorModelOfRecord(qkFindResource(kActor, QA_RES_ACTOR, 0));
    ASSERT_NE(model, nullptr);

    MultiMethodProp prop(nullptr);
    GiveActor(prop, model, true);
    prop.InitialiseStage(nullptr, 7);
    // Every instance gets a renderable, even the one whose slot is empty.
    ASSERT_EQ(prop.instanceCount, 3);
    ASSERT_EQ(prop.builtCount, 3);
    ASSERT_NE(prop.instanceRecords, nullptr);
    const struct
    {
        float centre[3], half[3];
    } boxes[] = {{{5, 0, 0}, {1, 1, 1}}, {{0, 7, 0}, {1, 1, 1}}, {{0, 0, 0}, {2, 2, 2}}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            EXPECT_FLOAT_EQ(prop.instanceRecords[i].centre[a], boxes[i].centre[a]) << i << " " << a;
            EXPECT_FLOAT_EQ(prop.instanceRecords[i].halfExtents[a], boxes[i].half[a]) << i << " " << a;
        }
        // Each renderable has a constant block of its own: the instance's matrix, transposed.
        const uint8_t* constants = prop.Renderer(i)->constants;
        ASSERT_NE(constants, nullptr);
        EXPECT_EQ(prop.Renderer(i)->levels[0].constants, constants);
        float m[16];
        std::memcpy(m, constants + rc::WT_PAYLOAD, sizeof m);
        // Transposed, the translation lands in m[3] and m[7] and the scale stays in m[0]: for
        // instance 0 that is 5, 0 and 1.
        EXPECT_FLOAT_EQ(m[3], boxes[i].centre[0]) << i;
        EXPECT_FLOAT_EQ(m[7], boxes[i].centre[1]) << i;
        EXPECT_FLOAT_EQ(m[0], boxes[i].half[0]) << i;
        if (i)
            EXPECT_NE(constants, prop.Renderer(i - 1)->constants);
    }
    // Drawn into a layer, the instance that names no mesh queues nothing.
    RenderLayer layer;
    layer.wantedEntryCapacity = 4096;
    layer.arenaSize = 1024;
    layer.Reset(device);
    RenderDrawContext context = {};
    context.layer = &layer;
    // Instance 1 names no mesh, so the group count stays at 1 until instance 2 adds its own.
    const uint32_t groupsAfter[] = {1, 1, 2};
    for (uint32_t i = 0; i < 3; ++i)
    {
        prop.Renderer(i)->Draw(context);
        EXPECT_EQ(layer.GroupCount(), groupsAfter[i]) << "after instance " << i;
    }
    Forget(prop);
    // Shutdown frees the per-instance records.
    EXPECT_EQ(prop.instanceRecords, nullptr);

    // A lit prop casting slot 0 has a caster record for each of the two instances with a mesh there.
    tarsktech::lighting::LitProp litProp(nullptr);
    GiveActor(litProp, model, true);
    litProp.BuildRenderers();
    ASSERT_EQ(litProp.builtCount, 3);
    litProp.hasShadowSource = true;
    litProp.shadowSource = {1, 0};
    litProp.RefreshCasters(true);
    // Only instances 0 and 2 name a mesh in slot 0, so two caster records are made.
    EXPECT_EQ(litProp.casterCount, 2);
    EXPECT_EQ(litProp.casterRecords.Count(), 2u);
    litProp.DestroyRenderers();
    litProp.ShutdownStage(-2);
    // The model pointer is cleared for the same reason as in Forget.
    litProp.actor->m_models[0] = nullptr;
}
