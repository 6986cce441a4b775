// Actor resources copied and re-modelled: clones sharing model data, models put in per level of detail,
// and the visibility test of single-model actors against plane sets.
#include <gtest/gtest.h>

#include <cstring>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "app/ConfigStore.h"
#include "display/qdDisplay.h"
#include "display/qdMaterial.h"
#include "display/qdTransform.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"

namespace
{
// Builds a root node plus nodes-1 more. The node count is what makes a model "same" or "larger"
// for the mesh swap test.
std::vector<uint8_t> Image(int nodes)
{
    ActorImageBuilder b;
    b.AddNode(3, "root", 0);
    for (int i = 1; i < nodes; ++i)
        b.AddNode(3, i == 1 ? "arm" : "leg", i);
    return b.Build();
}

// Box {min, max} per axis, stored interleaved in the header.
void SetBox(ActorModel* model, const float lo[3], const float hi[3])
{
    uint8_t* h = qActorHeader(model);
    // The layout is the one written in the render-pass layer test: min and max floats per axis, 8
    // bytes per axis.
    for (int a = 0; a < 3; ++a)
    {
        std::memcpy(h + QA_MODEL_BOX + 8 * a, &lo[a], 4);
        std::memcpy(h + QA_MODEL_BOX + 8 * a + 4, &hi[a], 4);
    }
}
} // namespace

TEST(ActorResourceCopy, CloneCopiesLevelsOfDetailAndSharesTheModels)
{
    ActorTestModel model(Image(2));
    ASSERT_NE(model.model, nullptr) << model.log;
    CFActorResource actor(RES_NO_PACKAGE, 5u, 0, 0, 0);
    actor.AddLOD("near", 10.0f);
    actor.AddLOD("far", 0.5f);
    actor.m_currentLod = 1;
    actor.m_updateIntervals[1] = 7;
    actor.m_models[0] = model.model;
    // The shared-model flag is cleared so the clone can be seen keeping it cleared rather than
    // setting it.
    actor.m_flags2 &= ~ACTOR2_SHARED_MODEL;
    auto* clone = dynamic_cast<CFActorResource*>(actor.Clone(nullptr));
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone, &actor);
    EXPECT_EQ(clone->m_lodCount, 2);
    EXPECT_EQ(clone->m_currentLod, 1);
    // The first level was added with 10 and the clone holds 100. The second level's 0.5 comes
    // through as 0.5.
    EXPECT_EQ(clone->m_lodDistances[0], 100.0f); // stored squared
    EXPECT_EQ(clone->m_lodDistances[1], 0.5f);
    EXPECT_EQ(clone->m_lodHashes[1], actor.m_lodHashes[1]);
    EXPECT_EQ(clone->m_updateIntervals[1], 7u);
    EXPECT_EQ(clone->m_models[0], model.model);
    EXPECT_EQ(clone->m_flags2 & ACTOR2_SHARED_MODEL, 0u);
    EXPECT_EQ(clone->Instance(), nullptr); // made at its own bind
    clone->Release();

    // An animated actor clones into its own class with its default animation and queue.
    uint8_t idle[QA_ANIM_SIZE] = {};
    CFActorAnimResource animated(RES_NO_PACKAGE, 6u, 2, ACTOR_QUEUE_REQUESTS, 0);
    animated.SetDefaultAnimation(idle);
    // This single queued request is the one the copy's queue must hold.
    animated.PlayAnimation(idle, 2, 0, 0.12f, 1.0f, 0, nullptr);
    auto* copy = dynamic_cast<CFActorAnimResource*>(animated.Clone(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_defaultAnim, idle);
    EXPECT_EQ(copy->Queue().size(), 1u);
    copy->Release();
}

TEST(ActorResourceCopy, MeshResourceSwapsInPlaceOrRebinds)
{
    ActorTestModel first(Image(2)), same(Image(2)), larger(Image(3));
    ASSERT_TRUE(first.model && same.model && larger.model);
    const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 5};
    // Only "same" gets this box, so a z range of -3..5 after the swap proves the box was read from
    // the new model.
    SetBox(same.model, lo, hi);
    CFActorResource actor(RES_NO_PACKAGE, 4u, 1, 0, 0);
    actor.m_models[0] = first.model;
    actor.m_lodCount = 1;
    ASSERT_EQ(actor.OnBound(), 1);
    ASSERT_NE(actor.Instance(), nullptr);
    ActorInstance* instance = actor.Instance();
    // The dirty flags are cleared so that the swap setting ACTOR_DIRTY_A can be seen.
    actor.m_flags1 &= ~(ACTOR_DIRTY_A | ACTOR_DIRTY_B);

    actor.SetMeshResource(same.model, 0, false); // as many nodes: swapped into the same instance
    EXPECT_EQ(actor.Instance(), instance);
    EXPECT_EQ(actor.Instance()->model, same.model);
    EXPECT_EQ(actor.m_lodHashes[0], same.model->nameHash);
    EXPECT_EQ(actor.m_nameHash, same.model->nameHash);
    EXPECT_NE(actor.m_flags1 & ACTOR_DIRTY_A, 0u);
    EXPECT_EQ(actor.Instance()->boxMin.z, -3.0f);
    EXPECT_EQ(actor.Instance()->boxMax.z, 5.0f);

    actor.SetMeshResource(larger.model, 0, false); // another shape: bound again on it
    ASSERT_NE(actor.Instance(), nullptr);
    EXPECT_EQ(actor.Instance()->model, larger.model);
    EXPECT_EQ(actor.m_flags2 & ACTOR2_CALLER_LODS, 0u); // held only during the bind

    actor.SetMeshResource(first.model, 1, false); // another LOD: only the pointer
    EXPECT_EQ(actor.m_models[1], first.model);
    EXPECT_EQ(actor.m_lodCount, 2);
    EXPECT_EQ(actor.Instance()->model, larger.model);
}

namespace
{
float g_fadeAnswer = 1.0f;
float FixedFade(const CFActorResource*, const float*, const float*)
{
    return g_fadeAnswer;
}
} // namespace

TEST(ActorResourceCopy, VisibilityOfASingleModelActor)
{
    ActorTestModel model(Image(2));
    ASSERT_NE(model.model, nullptr);
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1}; // radius sqrt(3)
    SetBox(model.model, lo, hi);
    CFActorResource actor(RES_NO_PACKAGE, 4u, 0, 0, 0);
    actor.m_models[0] = model.model;
    // The plane is (-1,0,0,3), so a point is inside when 3 - x >= 0.
    ActorPlaneSet view; // x <= 3
    view.count = 1;
    view.planes[0][0] = -1, view.planes[0][3] = 3;
    ActorPlaneSet everything;
    const float camera[3] = {0, 0, 0};
    struct Case
    {
        const char* what;
        float x, scale, distance;
        bool withSecond;
        float fade;
        int visible;
    };
    // With radius 1.732, x=5 gives -2 and is outside. x=4.5 at scale 2 gives -1.5 against radius
    // 3.46 and is inside. For 1.0005, -1.7325 lies just past the unscaled radius 1.7321 but within
    // the scaled 1.7329, so the expected 0 shows that scale leaving the radius unchanged. A fade
    // of 0 hides the actor, and 0.5 keeps it visible with m_alpha 0.5.
    const Case cases[] = {
        {"inside", 0, 1, 0, false, 1.0f, 1},
        {"beyond the plane", 5, 1, 0, false, 1.0f, 0},
        {"the second set accepts it", 5, 1, 0, true, 1.0f, 1},
        {"the distance widens it", 5, 1, 2.5f, false, 1.0f, 1},
        {"scaled up", 4.5f, 2.0f, 0, false, 1.0f, 1}, // radius 3.46
        {"scaled by 1.0005 stays", 4.7325f, 1.0005f, 0, false, 1.0f, 0},
        {"faded out", 0, 1, 0, false, 0.0f, 0},
        {"half faded", 0, 1, 0, false, 0.5f, 1},
    };
    ActorSetFadeFunction(FixedFade);
    ActorSetPassMode(0);
    for (const Case& c : cases)
    {
        // This is a uniform scale on the diagonal, with the x translation in elements 12 to 14.
        float world[16] = {c.scale, 0, 0, 0, 0, c.scale, 0, 0, 0, 0, c.scale, 0, c.x, 0, 0, 1};
        g_fadeAnswer = c.fade;
        // The flag is preset to the opposite of the expected result, so IsVisible proves that
        // TestVisibility wrote it.
        actor.SetVisible(1 - c.visible);
        EXPECT_EQ(actor.TestVisibility(world, c.distance, camera, view, c.withSecond ? &everything : nullptr),
                  c.visible)
            << c.what;
        EXPECT_EQ(actor.IsVisible(), c.visible) << c.what;
        if (c.visible)
            EXPECT_EQ(actor.m_alpha, c.fade) << c.what;
    }
    ActorSetFadeFunction(nullptr);
}

namespace
{
// An actor whose materials are given, so instancing is seen without a drawn model.
class MaterialActor : public CFActorResource
{
  public:
    explicit MaterialActor(uint32_t flags2) : CFActorResource(RES_NO_PACKAGE, 8u, 0, 0, flags2) {}
    std::vector<Mesh*> given;
    // It hands back the given meshes, so the bind instances exactly these two in order.
    void CollectMaterials(std::vector<Mesh*>* out) const override { *out = given; }
};
} // namespace

TEST(ActorResourceCopy, MaterialsInstancedByOptionOrFlag)
{
    Mesh a, b;
    struct Case
    {
        const char* option; // "forcematerialinstancing", null: not given (0)
        uint32_t flags2;
        size_t instances;
    };
    // Flag 0x40 alone turns instancing on. Option "1" forces it on for an unflagged actor, and
    // "-1" turns it off even with the flag.
    const Case cases[] = {
        {nullptr, 0, 0},
        {nullptr, 0x40, 2},
        {"1", 0, 2},
        {"-1", 0x40, 0}, // below 0 turns instancing off even for flagged actors
    };
    for (const Case& c : cases)
    {
        // A fresh store per case keeps one case's option from reaching the next.
        ConfigStore::Create();
        if (c.option)
            ConfigStore::Set("forcematerialinstancing", c.option, true);
        MaterialActor actor(c.flags2);
        actor.given = {&a, &b};
        actor.OnBound();
        ASSERT_EQ(actor.MaterialInstances().size(), c.instances) << (c.option ? c.option : "-") << c.flags2;
        if (c.instances)
        {
            EXPECT_EQ(actor.MaterialInstances()[0]->mesh, &a);
            EXPECT_EQ(actor.MaterialInstances()[1]->mesh, &b);
        }
        actor.Unload(); // released with the model instance
        EXPECT_TRUE(actor.MaterialInstances().empty());
        ConfigStore::Destroy();
    }
}

TEST(ActorResourceCopy, UpdateChoosesTheLevelOfDetailByCameraDistanceOrChooser)
{
    ActorTestModel near(Image(2)), far(Image(2));
    ASSERT_TRUE(near.model && far.model);
    CFActorResource actor(RES_NO_PACKAGE, 9u, 1, 0, 0);
    actor.m_models[0] = near.model;
    actor.m_models[1] = far.model;
    actor.m_lodCount = 2;
    actor.m_lodDistances[1] = 100.0f; // squared: beyond 10 units
    ASSERT_EQ(actor.OnBound(), 1);
    uint16_t ownerFlags = 0;
    Vec4 position{200, 0, 0, 1};
    // The owner sits at x=200, a squared distance of 40000, past the 100 of level 1, so level 1 is
    // chosen and its model swapped into the instance.
    actor.m_owner = {&ownerFlags, &position, nullptr, nullptr, nullptr, nullptr};
    qdDisplay.transforms.cameraPosition = {0, 0, 0, 1};
    EXPECT_EQ(actor.ChooseLOD(), 1);
    EXPECT_EQ(actor.m_currentLod, 1);
    EXPECT_EQ(actor.Instance()->model, far.model);
    EXPECT_EQ(actor.ChooseLOD(), 0); // no change
    // At x=5 the squared distance is 25, under 100, so Update's choice returns to level 0.
    position.x = 5;
    actor.Update(0.1f); // the update chooses as well
    EXPECT_EQ(actor.m_currentLod, 0);
    // A chooser overrides the distance rule while more than one level exists.
    actor.m_lodChooser = [](CFActorResource*) { return 1; };
    EXPECT_EQ(actor.ChooseLOD(), 1);
    EXPECT_EQ(actor.m_currentLod, 1);
    actor.m_lodCount = 1; // a single level: nothing to choose
    actor.m_lodChooser = [](CFActorResource*) { return 0; };
    EXPECT_EQ(actor.ChooseLOD(), 0);
    EXPECT_EQ(actor.m_currentLod, 1);
}

TEST(ActorResourceCopy, AlternativeStatesMarkedForModelsWithBothMapFlags)
{
    struct Case
    {
        uint32_t modelFlags;
        bool marked;
    };
    // Only 0x14000, with both bits set, marks alternative states. ResetInstance clears the mark.
    for (const Case c : {Case{0x14000, true}, Case{0x4000, false}, Case{0x10000, false}})
    {
        ActorImageBuilder b{2};
        b.AddNode(3, "root", 0);
        b.SetFlags(b.Flags() | c.modelFlags);
        ActorTestModel model(b.Build());
        ASSERT_NE(model.model, nullptr) << model.log;
        CFActorResource actor(RES_NO_PACKAGE, 10u, 1, 0, 0);
        actor.m_models[0] = model.model;
        ASSERT_EQ(actor.OnBound(), 1);
        EXPECT_EQ((actor.m_flags1 & ACTOR_ALT_STATES) != 0, c.marked) << std::hex << c.modelFlags;
        actor.ResetInstance();
        EXPECT_EQ(actor.m_flags1 & ACTOR_ALT_STATES, 0u);
    }
}

namespace
{
struct DrawSeen
{
    int passKind;
    uint32_t mask, flags;
    float alpha;
    std::vector<uint32_t> records;
};
std::vector<DrawSeen> g_draws;
void RecordDraw(CFActorResource*, const ActorDrawCall& call, void*)
{
    // A null records pointer is stored as an empty list, so every entry can be compared as a
    // vector.
    g_draws.push_back({call.passKind, call.batchMask, call.drawFlags, call.alpha,
                       call.records ? *call.records : std::vector<uint32_t>{}});
}
} // namespace

TEST(ActorResourceCopy, RenderHandsThePassItsMaskFadeAndRecords)
{
    ActorSetDrawFunction(RecordDraw);
    ActorSetPassMode(0);
    g_draws.clear();
    CFActorResource single(RES_NO_PACKAGE, 11u, 0, 0, 0);
    single.m_alpha = 0.5f;
    // This actor was never set visible. The draw records mask 4 and alpha 1, ignoring the 0.5
    // alpha.
    single.Render(2, 0.0f, nullptr); // not visible in the pass mode: no fade
    single.SetVisible(1);
    // While visible, the draw alpha is m_alpha times the scale: 0.5 * 0.5 = 0.25.
    ActorSetAlphaScale(0.5f);
    single.Render(4, 0.0f, nullptr);
    ActorSetDrawExtraFlag(true);
    // 0.5 * 4 = 2 is past 1, so the draw gets alpha 1. The extra flag turns draw flags 4 into 12.
    ActorSetAlphaScale(4.0f);
    single.Render(9, 0.0f, nullptr); // past 1: unblended
    ActorSetDrawExtraFlag(false);
    ActorSetAlphaScale(1.0f);
    ASSERT_EQ(g_draws.size(), 3u);
    EXPECT_EQ(g_draws[0].mask, 4u);
    EXPECT_EQ(g_draws[0].alpha, 1.0f);
    EXPECT_EQ(g_draws[1].mask, 2u);
    EXPECT_EQ(g_draws[1].alpha, 0.25f);
    EXPECT_EQ(g_draws[1].flags, 4u);
    EXPECT_EQ(g_draws[2].mask, 7u);
    EXPECT_EQ(g_draws[2].flags, 12u);
    EXPECT_EQ(g_draws[2].alpha, 1.0f);

    // Sub-models: the records whose batches meet the mask; the visibility bit is cleared.
    CFActorResource group(RES_NO_PACKAGE, 12u, 0, 0, 0);
    group.AddSubModel({.modelHash = 1, .radius = 1, .materialFlags = 0x20}); // pass kind 1
    group.AddSubModel({.modelHash = 2, .radius = 1, .materialFlags = 0x80}); // pass kind 4
    group.AddSubModel({.modelHash = 3, .radius = 1, .materialFlags = 0x40}); // pass kind 2
    group.BuildDrawList();
    g_draws.clear();
    group.SetVisible(1);
    // Render(4) draws record 1 only, the second sub-model, then clears the visibility bit.
    group.Render(4, 0.0f, nullptr);
    EXPECT_EQ(group.IsVisible(), 0);
    // Records are zero-based sub-model indexes, so kinds 4 and 2 give records 1 and 2.
    group.Render(6, 0.0f, nullptr); // kinds 2 and 4
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].records, std::vector<uint32_t>{1});
    EXPECT_EQ(g_draws[1].records, (std::vector<uint32_t>{1, 2}));

    // Pass slots draw only the kinds the actor takes part in.
    g_draws.clear();
    // The actor is only in pass 2, so slots 1 and 3 return 0 and draw nothing, and slot 2 draws
    // once with pass kind 2.
    single.m_flags1 |= ACTOR_IN_PASS2;
    EXPECT_EQ(single.RenderPass(1, 0.0f, nullptr), 0);
    EXPECT_EQ(single.RenderPass(2, 0.0f, nullptr), 1);
    EXPECT_EQ(single.RenderPass(3, 0.0f, nullptr), 0);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].passKind, 2);
    ActorSetDrawFunction(nullptr);
}
