// Actor resource frame operations: visibility by pass mode, LOD choice, idle variants and record fades.
#include <gtest/gtest.h>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "actor/qActorNodes.h"
#include "display/qdTransform.h"
#include "kernel/services/qkSharedRandom.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "kernel/qmQuaternion.h"
#include "support/ActorImageBuilder.h"

#include <cstring>
#include <utility>
#include <vector>

namespace
{

// Reset by each test before use; only the LOD-change callback bumps it.
int g_lodCalls = 0;

void CountLod(CFActorResource*, int, int, void*)
{
    ++g_lodCalls;
}

ActorModel* FakeModel(uintptr_t n)
{
    return reinterpret_cast<ActorModel*>(n * 16); // only compared with null here
}

} // namespace

// SetVisible and IsVisible act on the bit of the current global pass mode only. Mode 2 has no bit,
// so it never reports visible. The mode is restored to 0 because it is shared.
TEST(ActorResourceOps, VisibilityFollowsThePassMode)
{
    CFActorResource actor(RES_NO_PACKAGE, 1u, 0, 0, 0);
    ActorSetPassMode(0);
    actor.SetVisible(1);
    EXPECT_EQ(actor.m_flags1 & (ACTOR_VISIBLE_MODE0 | ACTOR_VISIBLE_MODE1), ACTOR_VISIBLE_MODE0);
    EXPECT_EQ(actor.IsVisible(), 1);
    ActorSetPassMode(1);
    EXPECT_EQ(actor.IsVisible(), 0);
    actor.SetVisible(1);
    actor.SetVisible(0);
    EXPECT_EQ(actor.m_flags1 & ACTOR_VISIBLE_MODE1, 0u);
    ActorSetPassMode(2);
    EXPECT_EQ(actor.IsVisible(), 0);
    ActorSetPassMode(0);
}

// SetLOD accepts indices 0 to m_lodCount - 1 that have a model. It returns 1 for the current LOD
// without a callback, and 0 for 3, for -1 and for the empty slot 2.
TEST(ActorResourceOps, LevelsOfDetail)
{
    CFActorResource actor(RES_NO_PACKAGE, 2u, 0, 0, 0);
    actor.m_lodCount = 3;
    actor.m_models[0] = FakeModel(1);
    actor.m_models[1] = FakeModel(2);
    actor.m_lodChange = CountLod;
    g_lodCalls = 0;
    EXPECT_EQ(actor.SetLOD(0), 1); // the current one: no callback
    EXPECT_EQ(g_lodCalls, 0);
    EXPECT_EQ(actor.SetLOD(3), 0);
    EXPECT_EQ(actor.SetLOD(-1), 0);
    EXPECT_EQ(actor.SetLOD(2), 0); // no model
    // m_flags1 is cleared first so the check sees only what SetLOD sets, which includes both 0x14
    // bits.
    actor.m_flags1 = 0;
    EXPECT_EQ(actor.SetLOD(1), 1);
    EXPECT_EQ(g_lodCalls, 1);
    EXPECT_EQ(actor.m_currentLod, 1);
    EXPECT_EQ(actor.m_flags1 & 0x14u, 0x14u);

    // Squared-distance thresholds, coarsest first; small changes keep the LOD.
    actor.m_lodDistances[1] = 1000.0f;
    actor.m_lodDistances[2] = 5000.0f;
    actor.m_currentLod = 0;
    EXPECT_EQ(actor.SelectLODBySize(6000.0f), 2);
    EXPECT_EQ(actor.SelectLODBySize(6040.0f), actor.m_currentLod); // within 50 of the last
    EXPECT_EQ(actor.m_lastSquaredDistance, 6000.0f);
    EXPECT_EQ(actor.SelectLODBySize(2000.0f), 1);
    EXPECT_EQ(actor.SelectLODBySize(100.0f), 0);
    EXPECT_EQ(actor.SelectLODBySize(0.0f), actor.m_currentLod);
}

// The expected value is the first draw after seeding 1, taken mod 5. The generator is reseeded so
// DrawIdleVariant makes that same draw, which is also stored and lies in 0 to 4.
TEST(ActorResourceOps, IdleVariantFromTheSharedGenerator)
{
    CFActorResource actor(RES_NO_PACKAGE, 3u, 0, 0, 0);
    qkSeedSharedRandom(1);
    int expected = 0;
    {
        qkSeedSharedRandom(1);
        expected = qkSharedRandom() % 5;
        qkSeedSharedRandom(1);
    }
    EXPECT_EQ(actor.DrawIdleVariant(), expected);
    EXPECT_EQ(actor.m_idleVariant, expected);
    EXPECT_GE(actor.m_idleVariant, 0);
    EXPECT_LT(actor.m_idleVariant, 5);
}

// Arguments are settings, record, the actor's fade, a factor and the squared distance. Default
// settings return 1 and pass the actor's fade through.
TEST(ActorResourceOps, RecordFadeRules)
{
    ActorFadeSettings none;
    ActorFadeRecord record = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float fade = -1;
    EXPECT_EQ(ActorRecordFade(none, &record, 0.8f, 1.0f, 100.0f, &fade), 1);
    EXPECT_EQ(fade, 0.8f); // no global fade and no minimum size: the actor's fade

    ActorFadeSettings g;
    g.fadeStart = 1.0f;
    g.nearSquared = 10.0f;
    g.farSquared = 1.0e6f;
    // nearSquared - farSquared is negative, so the inverse range is negative too.
    g.inverseRange = 1.0f / (g.nearSquared - g.farSquared);
    EXPECT_EQ(ActorRecordFade(g, &record, 0.8f, 1.0f, 5.0f, &fade), 1); // inside the near distance
    EXPECT_EQ(fade, 0.8f);
    // Far beyond the far distance a tiny record is culled.
    ActorFadeRecord tiny = {0.0001f, 0.5f, 1.0f, 1.0f, 0.0f};
    EXPECT_EQ(ActorRecordFade(g, &tiny, 0.8f, 1.0f, 4.0e6f, &fade), 0);
    EXPECT_EQ(fade, 0.0f);
}

// A fade of 1 sends a record to the opaque list and 0.5 to the faded list. The integers are record
// ids stored as given. Opaque entries sort by projected size, largest first, so radius 4 comes
// before radius 1.
TEST(ActorResourceOps, SurvivorsSortIntoFadedAndOpaqueLists)
{
    ActorFadeSettings none;
    ActorPassLists lists;
    float fade = 0;
    ActorFadeRecord small = {1.0f, 0, 0, 0, 0}, large = {4.0f, 0, 0, 0, 0}, middle = {2.0f, 0, 0, 0, 0};
    qdSetFieldOfView(1.0f, 1.0f); // a lens, so projected sizes follow the radii
    EXPECT_EQ(ActorAccumulateFadeAndSort(none, &small, 1, 1.0f, 1.0f, 100.0f, &lists, &fade), 1);
    EXPECT_EQ(ActorAccumulateFadeAndSort(none, &large, 2, 1.0f, 1.0f, 100.0f, &lists, &fade), 1);
    EXPECT_EQ(ActorAccumulateFadeAndSort(none, &middle, 3, 0.5f, 1.0f, 100.0f, &lists, &fade), 1);
    ASSERT_EQ(lists.opaque.size(), 2u);
    ASSERT_EQ(lists.faded.size(), 1u);
    EXPECT_EQ(lists.faded[0].record, 3u);
    EXPECT_EQ(lists.opaque[0].record, 2u); // the larger first
    EXPECT_EQ(lists.opaque[1].record, 1u);
    EXPECT_GT(lists.opaque[0].size, lists.opaque[1].size);
}

namespace
{
std::vector<std::pair<CFActorResource*, void*>> g_shown;
void RecordShown(CFActorResource* actor, void* owner)
{
    g_shown.push_back({actor, owner});
}

// Two models with the same shape whose second node differs only by name, so a LOD change can be
// seen in the node's model pointer.
std::vector<uint8_t> TwoNodeImage(const char* second)
{
    ActorImageBuilder b(2);
    b.AddNode(3, "root", 0);
    b.AddNode(3, second, 1);
    return b.Build();
}
} // namespace

// The notifier is global and reset at the end. Showing tells the owner's sector only when the
// current mode's bit goes from clear to set and an owner node exists.
TEST(ActorResourceOps, ShowingAHiddenActorTellsItsOwnersSector)
{
    CFActorResource actor(RES_NO_PACKAGE, 3u, 0, 0, 0);
    int owner = 0;
    ActorSetVisibleNotify(RecordShown);
    g_shown.clear();
    ActorSetPassMode(0);
    actor.SetVisible(1); // no owner node: nobody to tell
    actor.SetVisible(0);
    actor.m_ownerNode = &owner;
    struct Step
    {
        // Steps: shown in mode 0 tells once; again in mode 0 tells nothing; mode 1 tells again;
        // off and on in mode 1 tells once more; mode 2 tells nothing.
        int mode, on;
        size_t told;
    } steps[] = {{0, 1, 1}, {0, 1, 1} /* already shown */, {1, 1, 2} /* hidden in mode 1 */,
                 {1, 0, 2},  {1, 1, 3},  {2, 1, 3} /* no bit in mode 2 */};
    for (const Step& s : steps)
    {
        ActorSetPassMode(s.mode);
        actor.SetVisible(s.on);
        EXPECT_EQ(g_shown.size(), s.told) << s.mode << s.on;
    }
    ASSERT_FALSE(g_shown.empty());
    EXPECT_EQ(g_shown[0].first, &actor);
    EXPECT_EQ(g_shown[0].second, &owner);
    ActorSetVisibleNotify(nullptr);
    ActorSetPassMode(0);
}

// A LOD change points the instance at that LOD's model and each instance node at the model node
// with the same index. Going back to 0 restores the near model.
TEST(ActorResourceOps, ANewLevelOfDetailAttachesItsModelToTheInstance)
{
    ActorTestModel near(TwoNodeImage("hand"));
    ActorTestModel far(TwoNodeImage("stub"));
    ASSERT_NE(near.model, nullptr) << near.log;
    ASSERT_NE(far.model, nullptr) << far.log;
    CFActorResource actor(RES_NO_PACKAGE, 4u, 0, 0, 0);
    actor.m_lodCount = 2;
    actor.m_models[0] = near.model;
    actor.m_models[1] = far.model;
    actor.m_instance = qActorCreate(nullptr, near.model, 1, 0, 0, 0);
    ASSERT_NE(actor.m_instance, nullptr);
    const uint8_t* before = actor.m_instance->nodes[1].modelNode;
    EXPECT_EQ(actor.SetLOD(1), 1);
    EXPECT_EQ(actor.m_instance->model, far.model);
    EXPECT_NE(actor.m_instance->nodes[1].modelNode, before);
    EXPECT_EQ(actor.m_instance->nodes[1].modelNode, qActorNodeByIndex(far.model, 1));
    EXPECT_EQ(actor.SetLOD(0), 1);
    EXPECT_EQ(actor.m_instance->model, near.model);
    actor.Unload(); // the instance goes before the models
}

// The hand is placed by hand at x 2 in actor space, and DIRTY_A makes the matrices be used as set.
// The owner stands at x 10 with a quarter turn about z.
TEST(ActorResourceOps, NodeMatricesInTheOwnersFrame)
{
    ActorImageBuilder b(2);
    b.AddNode(3, "hand", 1, b.AddNode(3, "root", 0));
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    CFActorResource actor(RES_NO_PACKAGE, 5u, 0, 0, 0);
    actor.m_instance = qActorCreate(nullptr, model.model, 1, 0, 0, 0);
    ASSERT_NE(actor.m_instance, nullptr);
    qActorUpdateNodeMatrices(actor.m_instance);
    NodeInstance* hand = qActorFindNodeByName(actor.m_instance->nodes, "hand");
    ASSERT_NE(hand, nullptr);
    const uint32_t handHash = hand->nameHash;
    hand->world.m[3][0] = 2.0f; // the hand sits 2 along x in the actor's space
    actor.m_flags1 |= ACTOR_DIRTY_A; // node matrices valid: taken as they are

    // The owner: at x 10, a quarter turn about z (the transforms' convention: the transposed matrix).
    uint16_t ownerFlags = ACTOR_OWNER_ROTATED;
    Vec4 position{10, 0, 0, 1}, scale{1, 1, 1, 1};
    Quaternion rotation{0, 0, 0.70710677f, 0.70710677f};
    actor.m_owner = {&ownerFlags, &position, &rotation, &scale, nullptr, nullptr};
    Matrix44 ownerMatrix;
    qmQuatToMatrixTransposed(ownerMatrix, rotation);
    ownerMatrix.m[3][0] = 10.0f;
    NodeInstance* cached = nullptr;
    // A serial that differs from the actor's forces a fresh look-up. An unknown name answers 0,
    // copies the actor's serial back and writes the owner's unscaled matrix.
    uint32_t serial = actor.m_serial + 1;
    Matrix44 out;
    // Without a node of that name: the owner's matrix, not scaled.
    EXPECT_EQ(CFActorResource::GetNodeMatrix(&actor, &cached, qkNameHash("foot"), &serial, &out), 0);
    EXPECT_EQ(serial, actor.m_serial);
    EXPECT_EQ(std::memcmp(&out, &ownerMatrix, sizeof(out)), 0);
    // A cached look-up stays while the serial holds.
    EXPECT_EQ(CFActorResource::GetNodeMatrix(&actor, &cached, handHash, &serial, &out), 0);
    EXPECT_EQ(cached, nullptr);
    serial = 0;
    EXPECT_EQ(CFActorResource::GetNodeMatrix(&actor, &cached, handHash, &serial, &out), 0);
    EXPECT_EQ(cached, hand);
    Vec4 expected;
    qmMatTransformPoint(expected, ownerMatrix, {2, 0, 0, 1});
    EXPECT_NEAR(out.m[3][0], expected.x, 1e-5f);
    EXPECT_NEAR(out.m[3][1], expected.y, 1e-5f);
    // A scaled node answers 1 and scales its rows.
    hand->scale = {2, 1, 1, 1};
    EXPECT_EQ(CFActorResource::GetNodeMatrix(&actor, &cached, handHash, &serial, &out), 1);
    EXPECT_NEAR(out.m[0][0] * out.m[0][0] + out.m[0][1] * out.m[0][1], 4.0f, 1e-5f);
    actor.m_owner = {};
    actor.Unload();
}

// A moving owner's offset is reset to x 8 in each case. It is untouched without OFFSET_SPIN,
// before the interval (LOD 2, counter 1), with options 2, and at counter 0. At LOD 1, counter 1,
// it is divided by LOD + 1 = 2, giving 4.
TEST(ActorResourceOps, TheMotionBoneMovesAMovingOwner)
{
    CFActorResource actor(RES_NO_PACKAGE, 6u, 0, 0, 0);
    uint16_t ownerFlags = ACTOR_OWNER_MOVING;
    Vec4 offset{};
    Quaternion spin{0, 0, 0, 1};
    actor.m_owner = {&ownerFlags, nullptr, nullptr, nullptr, &offset, &spin};
    struct Case
    {
        const char* what;
        uint16_t ownerFlags;
        int lod;
        uint32_t counter, options;
        float offsetX;
    } cases[] = {
        {"not a moving owner in offset mode", 0, 0, 0, 0, 8.0f},
        {"before the interval", ACTOR_OWNER_OFFSET_SPIN, 2, 1, 0, 8.0f},
        {"at the interval: shared over LOD + 1", ACTOR_OWNER_OFFSET_SPIN, 1, 1, 0, 4.0f},
        {"kept whole", ACTOR_OWNER_OFFSET_SPIN, 1, 1, 2, 8.0f},
        {"counter 0: whole", ACTOR_OWNER_OFFSET_SPIN, 0, 0, 0, 8.0f},
    };
    for (const Case& c : cases)
    {
        ownerFlags = uint16_t(ACTOR_OWNER_MOVING | c.ownerFlags);
        offset = {8, 0, 0, 0};
        actor.m_currentLod = c.lod;
        actor.m_frameCounter = c.counter;
        actor.m_motionOptions = c.options;
        actor.ApplyMotionBone();
        EXPECT_EQ(offset.x, c.offsetX) << c.what;
    }
    actor.m_owner = {};
}

namespace
{
// A one-node model; with the distance-fade flag its fix-up gives it near and far screen sizes 0.035 and
// 0.025 (fade distance 0, fade factor 1).
std::vector<uint8_t> OpsFadeImage(bool distanceFade)
{
    ActorImageBuilder b{1};
    b.AddNode(3, "root", 0);
    if (distanceFade)
    {
        b.SetFlags(b.Flags() | QA_MF_DISTANCE_FADE);
        b.PutF(QA_MODEL_FADE_DISTANCE, 0.0f);
        b.PutF(QA_MODEL_FADE_FACTOR, 1.0f);
    }
    return b.Build();
}
} // namespace

// The game's fade: a model's distance fade by its projected size, full for models without one.
TEST(ActorResourceOps, TheModelDistanceFadeByScreenSize)
{
    // With a right angle, a radius-1 sphere at 10 has size 0.1, past the near 0.035, so fade 1. At
    // 35 the size is 0.0286, giving about 0.36. At 100 the size is 0.01, below the far size, so 0.
    // A model without a fade stays at 1.
    qdSetFieldOfView(1.5707964f, 1.5707964f); // a right angle: projected size = radius / distance
    ActorTestModel plain{OpsFadeImage(false)};
    ActorTestModel faded{OpsFadeImage(true)};
    ASSERT_NE(plain.model, nullptr);
    ASSERT_NE(faded.model, nullptr);
    // Confirms the fix-up gave the near size before the cases rely on it.
    ASSERT_NEAR(qaF32(qActorHeader(faded.model), QA_MODEL_FADE_NEAR), 0.035f, 1e-6f);
    struct Case
    {
        const char* what;
        bool distanceFade;
        float distance; // of a radius-1 sphere
        float lowest, highest;
    };
    const Case cases[] = {
        {"large on screen", true, 10.0f, 1.0f, 1.0f},
        {"between the sizes", true, 35.0f, 0.2f, 0.5f}, // size 0.0286: (0.0286 - 0.025) x 100
        {"below the far size", true, 100.0f, 0.0f, 0.0f},
        {"a model without a fade", false, 100.0f, 1.0f, 1.0f},
    };
    const float camera[3] = {0.0f, 0.0f, 0.0f};
    for (const Case& c : cases)
    {
        // A fresh actor for each case, with its model slot emptied again before it goes out of
        // scope.
        CFActorResource actor(RES_NO_PACKAGE, 0x79u, 0, 0, 0);
        actor.m_models[0] = c.distanceFade ? faded.model : plain.model;
        const float sphere[4] = {0.0f, 0.0f, c.distance, 1.0f};
        const float fade = ActorModelDistanceFade(&actor, camera, sphere);
        EXPECT_GE(fade, c.lowest) << c.what;
        EXPECT_LE(fade, c.highest) << c.what;
        actor.m_models[0] = nullptr;
    }
}
