// Actor resource frame operations: pass flags, pacing of the instance's advance, node matrices and root from
// the owner, anim-tree playback, phase and time of the current animation.
#include <gtest/gtest.h>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkSharedRandom.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace
{
// "root" with a child "hand"; animations "walk" [0, 10] and "run" [0, 20] frames on the root.
std::vector<uint8_t> WalkerImage()
{
    // AddNode returns the root's index, which is passed as the hand's parent. Each pass of the
    // loop adds one animation ending at its given frame and keys the root's position track at
    // frame 0 and at that last frame, so walk spans 10 frames and run 20.
    ActorImageBuilder b(2);
    const uint32_t root = b.AddNode(3, "root", 0);
    b.AddNode(3, "hand", 1, root);
    for (auto [name, last] : {std::pair{"walk", 10}, std::pair{"run", 20}})
    {
        const uint32_t a = b.AddAnim(name, 0, last, 0, 2);
        b.SetKeys(b.SetTracks(a, 0), ActorImageBuilder::Position, {0, uint16_t(last)}, {1, 0, 0, 1, 0, 0});
    }
    return b.Build();
}
} // namespace

// One walker model serves the whole test. The actor gets its instance only when Create runs. The
// before and after counters record each update callback, so a test can tell whether the node
// matrices were rebuilt.
struct FrameActor : ::testing::Test
{
    ActorTestModel walker{WalkerImage()};
    CFActorResource actor{RES_NO_PACKAGE, 0x5150u, 0, 0, 0};
    int before = 0, after = 0;

    // Must run before any operation that needs an instance. flags and count go straight to
    // qActorCreate. LOD 0 is set to the walker as the only LOD, and both callbacks receive the
    // fixture as their argument so they can bump its counters.
    void Create(uint32_t flags, uint32_t count)
    {
        ASSERT_NE(walker.model, nullptr) << walker.log;
        actor.m_instance = qActorCreate(nullptr, walker.model, count, 0, flags, 0);
        ASSERT_NE(actor.m_instance, nullptr);
        actor.m_models[0] = walker.model;
        actor.m_lodCount = 1;
        actor.m_beforeUpdate = [](CFActorResource* a, void* self) { ++static_cast<FrameActor*>(self)->before; };
        actor.m_afterUpdate = [](CFActorResource* a, void* self) { ++static_cast<FrameActor*>(self)->after; };
        actor.m_beforeUpdateArg = actor.m_afterUpdateArg = this;
    }
    const uint8_t* Anim(const char* name) { return qActorFindAnimByHash(walker.model, qkNameHash(name)); }
    // Tests point m_owner at their own locals, which are out of scope by the time the fixture is
    // destroyed. The owner is therefore emptied before Unload runs.
    ~FrameActor() override
    {
        actor.m_owner = {};
        actor.Unload();
    }
};

// Every case starts with all three pass bits and one visibility bit set. The result shows that
// RefreshPassFlags drops stale pass bits and leaves other bits alone. In the last case the
// first-of-model batch bit adds no pass kind.
TEST(ActorResourceFrame, PassFlagsFromTheModelAndEverySubModelBatch)
{
    struct Case
    {
        const char* what;
        uint32_t model;
        std::vector<uint32_t> batches;
        uint32_t expected;
    } cases[] = {
        {"nothing drawn", 0, {}, 0},
        {"the model's own", ACTOR_IN_PASS2, {}, ACTOR_IN_PASS2},
        {"batch bits map onto pass kinds", 0, {ACTOR_BATCH_PASS4, ACTOR_BATCH_PASS1}, ACTOR_IN_PASS4 | ACTOR_IN_PASS1},
        {"ored together", ACTOR_IN_PASS1, {ACTOR_BATCH_PASS2 | ACTOR_BATCH_FIRST_OF_MODEL},
         ACTOR_IN_PASS1 | ACTOR_IN_PASS2},
    };
    for (const Case& c : cases)
    {
        CFActorResource actor(RES_NO_PACKAGE, 0x77u, 0, 0, 0);
        actor.m_flags1 = ACTOR_IN_PASS1 | ACTOR_IN_PASS2 | ACTOR_IN_PASS4 | ACTOR_VISIBLE_MODE0;
        actor.m_modelPassFlags = c.model;
        actor.m_batchFlags = c.batches;
        actor.RefreshPassFlags();
        EXPECT_EQ(actor.m_flags1, c.expected | ACTOR_VISIBLE_MODE0) << c.what; // old pass bits go, others stay
    }
}

// With no instance, Animate advances nothing. Each node call only ors its own mark into m_opFlags:
// the stale mark from UpdateNodeMatrices, then the applied mark from ApplyRootTransform.
TEST(ActorResourceFrame, WithoutAnInstanceOnlyTheMarksChange)
{
    CFActorResource actor(RES_NO_PACKAGE, 0x78u, 0, 0, 0);
    const uint32_t flags1 = actor.m_flags1;
    actor.Animate(0.5f);
    EXPECT_EQ(actor.m_advanceCount, 0u);
    actor.UpdateNodeMatrices(1, 1);
    EXPECT_EQ(actor.m_opFlags, ACTOR_OP_NODES_STALE);
    actor.ApplyRootTransform(1, 1);
    EXPECT_EQ(actor.m_opFlags, ACTOR_OP_NODES_STALE | ACTOR_OP_ROOT_APPLIED);
    EXPECT_EQ(actor.m_flags1, flags1) << "the first flag word's pacing bits are not these marks";
}

// The update interval for LOD 0 is 2. A frame counter of 1 leaves both the instance and the marks
// as they were, while a counter of 2 advances the instance once.
TEST_F(FrameActor, AnimatePacesByTheUpdateIntervalAndMarksTheNodes)
{
    Create(0, 2);
    // Walk plays in the play slot at speed 1 and repeats. The call must return 1 for the pacing
    // checks below to mean anything.
    ASSERT_EQ(qActorPlayAnim(actor.m_instance, QA_SLOT_PLAY, Anim("walk"), 1.0f, -1, 0.0f, QA_SF_REPEAT, nullptr,
                             nullptr, 0),
              1);
    actor.m_updateIntervals[0] = 2;
    // The root-applied mark is set beforehand so the test can see which marks the advance
    // replaces.
    actor.m_opFlags = ACTOR_OP_ROOT_APPLIED;
    actor.m_frameCounter = 1;
    actor.Animate(1.0f / 60.0f);
    EXPECT_EQ(actor.m_advanceCount, 0u) << "before the interval";
    EXPECT_EQ(actor.m_opFlags, ACTOR_OP_ROOT_APPLIED);
    // The slot time before the advance; it is compared afterwards to prove the clip moved forward.
    const int32_t time = actor.m_instance->slots[actor.m_instance->currentSlot].time;
    actor.m_frameCounter = 2;
    actor.m_flags1 |= ACTOR_MOVED; // the owner moved: the root must be placed again
    actor.Animate(1.0f / 60.0f);
    EXPECT_EQ(actor.m_advanceCount, 1u);
    // After the advance the root-applied mark is gone and only the stale mark is left, so the
    // nodes wait for a rebuild.
    EXPECT_EQ(actor.m_opFlags, ACTOR_OP_NODES_STALE);
    EXPECT_GT(actor.m_instance->slots[actor.m_instance->currentSlot].time, time);
}

TEST_F(FrameActor, TheRootTakesTheOwnersPlacementAndTheNodesFollow)
{
    Create(0, 1);
    uint16_t ownerFlags = ACTOR_OWNER_ROTATED;
    Vec4 position{10, 20, 30, 1}, scale{1, 1, 1, 1};
    Quaternion rotation{0, 0, 0, 1};
    // The owner holds pointers into these locals, so whatever values they have at a call are what
    // the actor reads.
    actor.m_owner = {&ownerFlags, &position, &rotation, &scale, nullptr, nullptr};

    // Neither forced nor moved: the root stays, the mark is set.
    actor.m_flags1 &= ~(ACTOR_DIRTY_B | ACTOR_MOVED);
    actor.ApplyRootTransform(0, 1);
    EXPECT_NE(actor.m_opFlags & ACTOR_OP_ROOT_APPLIED, 0u);
    // Row 3 of the root matrix carries the translation, so an x of 10 would mean the owner's
    // position was applied.
    EXPECT_NE(actor.m_instance->root.m[3][0], 10.0f);
    EXPECT_EQ(before, 0);

    // Moved: placed, and the node matrices rebuilt between the two callbacks.
    actor.m_flags1 |= ACTOR_DIRTY_B;
    actor.ApplyRootTransform(0, 1);
    EXPECT_EQ(actor.m_instance->root.m[3][0], 10.0f);
    EXPECT_EQ(actor.m_instance->root.m[3][2], 30.0f);
    EXPECT_EQ(actor.m_flags1 & ACTOR_DIRTY_B, 0u);
    EXPECT_NE(actor.m_flags1 & ACTOR_DIRTY_A, 0u) << "node matrices valid";
    EXPECT_EQ(actor.m_opFlags & ACTOR_OP_NODES_STALE, 0u);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);

    // Without the update request the nodes wait.
    actor.ApplyRootTransform(1, 0);
    EXPECT_NE(actor.m_opFlags & ACTOR_OP_NODES_STALE, 0u);
    EXPECT_EQ(before, 1);
}

// A node moved after its actor was bound marks only its transform changed: the refresh the owner asks for on
// each move, and the one before a draw, carry the root to the new place without any mark on the actor.
TEST_F(FrameActor, AChangedOwnerThatMovedCarriesTheRootWithoutAMark)
{
    // Each case changes only one of position, rotation or scale away from the first binding.
    struct Case
    {
        const char* name;
        Vec4 position;
        Quaternion rotation;
        Vec4 scale;
    };
    // {0, 0, h, h} with h = sqrt(0.5) is a quarter turn about z.
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {"moved", {0, 460, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}},
        {"turned", {0, 0, 0, 1}, {0, 0, h, h}, {1, 1, 1, 1}},
        {"scaled", {0, 0, 0, 1}, {0, 0, 0, 1}, {2, 2, 2, 1}},
    };
    Create(0, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case rebinds from a fresh owner standing at y -600. The TRANSFORM_SET flag is the
        // only mark involved.
        uint16_t ownerFlags = ACTOR_OWNER_TRANSFORM_SET;
        Vec4 position{0, -600, -10, 1}, scale{1, 1, 1, 1};
        Quaternion rotation{0, 0, 0, 1};
        actor.m_owner = {&ownerFlags, &position, &rotation, &scale, nullptr, nullptr};
        // Bound where the node first stood.
        actor.ApplyRootTransform(1, 1);
        ASSERT_EQ(actor.m_instance->root.m[3][1], -600.0f);

        // Standing still: nothing to redo.
        actor.m_flags1 &= ~(ACTOR_DIRTY_B | ACTOR_MOVED);
        const int updates = before;
        actor.ApplyRootTransform(0, 1);
        EXPECT_EQ(before, updates) << "the nodes were rebuilt for an owner that did not move";

        // Only the pointed-to values change, with no mark on the actor. The (0, 0) call must still
        // carry the root to them.
        position = c.position, rotation = c.rotation, scale = c.scale;
        actor.ApplyRootTransform(0, 0);
        // The instance orientation holds the conjugate of the owner's rotation. For the turned
        // case its z is -h; in the other cases it is 0.
        Quaternion turn;
        qmQuatConjugate(turn, c.rotation);
        EXPECT_FLOAT_EQ(actor.m_instance->orientation.z, turn.z);
        EXPECT_FLOAT_EQ(actor.m_instance->root.m[3][1], c.position.y);
        // The squared length of the first row's x and y equals the squared scale. That is 4 in the
        // scaled case and 1 in the others, since cos² + sin² = 1 for the turn.
        EXPECT_FLOAT_EQ(actor.m_instance->root.m[0][0] * actor.m_instance->root.m[0][0] +
                            actor.m_instance->root.m[0][1] * actor.m_instance->root.m[0][1],
                        c.scale.x * c.scale.x);
        EXPECT_NE(actor.m_opFlags & ACTOR_OP_NODES_STALE, 0u) << "the nodes hang off the moved root";
        // The next call with an update request rebuilds the nodes and clears the stale mark.
        actor.ApplyRootTransform(0, 1);
        EXPECT_EQ(actor.m_opFlags & ACTOR_OP_NODES_STALE, 0u);
    }
    // An owner never set since it was made is left to the marks.
    uint16_t ownerFlags = 0;
    Vec4 position{5, 5, 5, 1}, scale{1, 1, 1, 1};
    Quaternion rotation{0, 0, 0, 1};
    actor.m_owner = {&ownerFlags, &position, &rotation, &scale, nullptr, nullptr};
    actor.m_flags1 &= ~(ACTOR_DIRTY_B | ACTOR_MOVED);
    actor.ApplyRootTransform(0, 1);
    EXPECT_NE(actor.m_instance->root.m[3][0], 5.0f);
}

// FOLLOWS_ROOT skips the rebuild while nothing is stale and the first argument is 0. The call with
// 1 rebuilds once, between the two callbacks.
TEST_F(FrameActor, NodeUpdatesSkipAFollowingNodeAndDrawIdleVariants)
{
    Create(0, 1);
    actor.m_opFlags = ACTOR_OP_FOLLOWS_ROOT;
    actor.UpdateNodeMatrices(0, 1);
    EXPECT_EQ(before, 0) << "follows the root, nothing changed";
    actor.UpdateNodeMatrices(1, 1);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);

    // A random idle actor is never skipped, and draws (random) mod 5 from the shared generator at each
    // rebuild.
    actor.m_opFlags = ACTOR_OP_FOLLOWS_ROOT | ACTOR_OP_RANDOM_IDLE;
    actor.m_idleVariant = -1;
    // The random-idle flag makes the same call rebuild anyway. With no stale mark, though, no
    // variant is drawn and the -1 sentinel stays.
    actor.UpdateNodeMatrices(0, 1);
    EXPECT_EQ(before, 2);
    EXPECT_EQ(actor.m_idleVariant, -1) << "nothing to rebuild";
    qkSeedSharedRandom(7);
    // The first draw after seeding 7 is computed inline and taken mod 5. This pins the variant to
    // exactly one draw from the shared generator.
    const int expected = ((7u * 214013u + 2531011u) >> 16 & 0x7FFF) % 5;
    actor.m_opFlags |= ACTOR_OP_NODES_STALE;
    actor.UpdateNodeMatrices(0, 1);
    EXPECT_EQ(actor.m_idleVariant, expected);
    EXPECT_EQ(actor.m_opFlags & ACTOR_OP_NODES_STALE, 0u);
}

TEST_F(FrameActor, TreePlaybackWithLayersPrioritiesAndFades)
{
    Create(QA_IF_ANIM_TREE, 8);
    // No parent means the node hangs from the tree root. The arguments after the animation are
    // target weight, blend time, user value, priority and speed.
    AnimTreeNode* walk = actor.PlayAnim(nullptr, Anim("walk"), 1.0f, 0.0f, 2, 9, 1.0f);
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->parent, actor.m_instance->treeRoot);
    EXPECT_EQ(walk->anim, Anim("walk"));
    EXPECT_EQ(walk->weight, 1.0f) << "no blend time: at once";
    EXPECT_EQ(walk->priority, 9);
    EXPECT_EQ(walk->user, 2u);
    // Starting any tree node sets ACTOR_PLAYING.
    EXPECT_NE(actor.m_flags1 & ACTOR_PLAYING, 0u);
    EXPECT_EQ(actor.IsAnimPlaying(Anim("walk")), 1);
    EXPECT_EQ(actor.IsAnimPlaying(Anim("run")), 0);

    // Blended in over half a second; twice the speed is half the length.
    AnimTreeNode* run = actor.PlayAnimByHash(qkNameHash("run"), 0.5f, 0.5f, 0, 1, 2.0f);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->target, 0.5f);
    EXPECT_EQ(run->weight, 0.0f);
    // Run is 20 frames at speed 2 against walk's 10 frames at speed 1, so both steps match.
    EXPECT_NEAR(run->step, walk->step, 1e-6f); // twice walk's length at twice the speed
    EXPECT_EQ(actor.PlayAnimByHash(qkNameHash("swim"), 1, 0, 0, 0, 1), nullptr);

    // Exclusive: every other node fades to 0 and goes there.
    AnimTreeNode* only = actor.PlayAnimByHashExclusive(qkNameHash("walk"), 1.0f, 0.25f, 0, 0, 1.0f);
    ASSERT_NE(only, nullptr);
    for (AnimTreeNode* n : {walk, run})
    {
        EXPECT_EQ(n->target, 0.0f);
        EXPECT_NE(n->flags & QA_TF_REMOVE_AT_ZERO, 0u);
    }
    EXPECT_EQ(only->target, 1.0f);
    EXPECT_EQ(only->flags & QA_TF_REMOVE_AT_ZERO, 0u);
    // A node fading out to removal no longer counts as playing.
    EXPECT_EQ(actor.IsAnimPlaying(Anim("run")), 0) << "fading out to removal";
    EXPECT_EQ(actor.IsAnimPlaying(Anim("walk")), 1);
    // StopAnim answers 1 whenever it finds the animation, even one already fading. A null
    // animation finds nothing and answers 0.
    EXPECT_EQ(actor.StopAnim(Anim("walk"), 0.1f), 1);
    EXPECT_EQ(actor.IsAnimPlaying(Anim("walk")), 0);
    EXPECT_EQ(actor.StopAnim(Anim("walk"), 0.1f), 1) << "already fading: faded again";
    EXPECT_EQ(actor.StopAnim(nullptr, 0.1f), 0);
}

// The instance is made without QA_IF_ANIM_TREE. Every tree call then returns null or does nothing,
// and ACTOR_PLAYING stays clear.
TEST_F(FrameActor, PlaybackNeedsATree)
{
    Create(0, 1);
    EXPECT_EQ(actor.PlayAnim(nullptr, Anim("walk"), 1, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(actor.PlayAnimExclusive(Anim("walk"), 1, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(actor.IsAnimPlaying(Anim("walk")), 0);
    actor.FadeOutAllAnims(1.0f); // nothing to fade
    EXPECT_EQ(actor.m_flags1 & ACTOR_PLAYING, 0u);
}

// Phase is 0 and SetAnimTime is ignored while nothing plays.
TEST_F(FrameActor, PhaseAndTimeOfTheCurrentAnimation)
{
    Create(0, 1);
    EXPECT_EQ(actor.GetAnimPhase(), 0.0f) << "nothing plays";
    actor.SetAnimTime(1.0f); // nothing to move
    ASSERT_EQ(qActorPlayAnim(actor.m_instance, QA_SLOT_PLAY, Anim("walk"), 1.0f, -1, 0.0f, QA_SF_REPEAT, nullptr,
                             nullptr, 0),
              1);
    // Traced at 60 frames a second: 5/60 s is frame 5, which is key 5 × 1024 = 5120. Phase is 5 of
    // walk's 10 frames, so 0.5.
    struct Case
    {
        float seconds;
        int32_t key;
        float phase;
    } cases[] = {
        {0.0f, 0, 0.0f},
        {5.0f / 60.0f, 5 * 1024, 0.5f}, // key rate 1024: 1024 keys a frame
        {10.0f / 60.0f, 10 * 1024, 1.0f},
    };
    for (const Case& c : cases)
    {
        actor.SetAnimTime(c.seconds);
        EXPECT_EQ(actor.m_instance->slots[actor.m_instance->currentSlot].time, c.key) << c.seconds;
        EXPECT_NEAR(actor.GetAnimPhase(), c.phase, 1e-6f) << c.seconds;
    }
}

// Buffer names hash from the actor's own name hash as the base. A skinned mesh uses "[skin]" as
// its part name, and a sub-meshed one uses each of its parts. The mesh index follows the part in
// the name.
TEST(ActorResourceFrame, SkinBuffersFoundByMeshPartAndIndex)
{
    // The resource table is global. It is emptied here and again at the end, and the previous
    // language is restored.
    qkClearResources();
    const int language = qkGetLanguage();
    qkSetLanguage(1);
    CFActorResource actor(RES_NO_PACKAGE, qkNameHash("ogre"), 0, 0, 0);
    const uint32_t base = actor.m_nameHash;
    // Present: LOD 0's skinned mesh 0 and LOD 1's mesh 1 sub-mesh "belt"; one of the wrong type.
    QkResourceRecord skin, belt, wrongType;
    for (auto [record, name, type] : {std::tuple{&skin, ".[skin].0.vb", 29}, std::tuple{&belt, ".belt.1.vb", 29},
                                      std::tuple{&wrongType, ".cape.1.vb", 30}})
    {
        record->nameHash = qkNameHash(name, base);
        record->type = uint8_t(type);
        record->flags = QK_RESF_NOT_OWNED;
        qkAddResource(record, 0, 0, 1u << 1);
    }
    // LOD 0 has one skinned mesh. LOD 1 has a skinned mesh 0 and a mesh 1 with parts cape and
    // belt. That makes four slots in order: LOD 0 skin, LOD 1 skin, cape, belt.
    const std::vector<std::vector<ActorSkinMesh>> lods = {
        {{true, {}}},
        {{true, {}}, {false, {"cape", "belt"}}},
    };
    // 3 counts the non-null slots. The same name in two LODs finds the same record, and cape's
    // type-30 record fills nothing.
    EXPECT_EQ(actor.BuildSkinBufferNames(lods), 3); // found per slot
    ASSERT_EQ(actor.m_skinBuffers.size(), 4u);
    EXPECT_EQ(actor.m_skinBuffers[0], &skin);
    EXPECT_EQ(actor.m_skinBuffers[1], &skin) << "the next LOD's mesh 0 has the same name";
    EXPECT_EQ(actor.m_skinBuffers[2], nullptr) << "type 30 is not a vertex buffer";
    EXPECT_EQ(actor.m_skinBuffers[3], &belt);
    // An empty LOD list empties the slots and returns 0.
    EXPECT_EQ(actor.BuildSkinBufferNames({}), 0);
    EXPECT_TRUE(actor.m_skinBuffers.empty());
    qkSetLanguage(language);
    qkClearResources();
}

TEST_F(FrameActor, PrioritiesOrderSiblingsAndTheDefaultAnimationIsReplaced)
{
    Create(QA_IF_ANIM_TREE, 8);
    AnimTreeNode* low = actor.PlayAnim(nullptr, Anim("walk"), 1.0f, 0.0f, 0, 1, 1.0f);
    AnimTreeNode* high = actor.PlayAnim(nullptr, Anim("run"), 1.0f, 0.0f, 0, 5, 1.0f);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // Siblings are ordered by priority, so run at 5 goes before walk at 1.
    EXPECT_EQ(actor.m_instance->treeRoot->firstChild, high) << "higher priority first";

    // Blended: the others keep playing; the default's node is taken out when another default comes.
    actor.SetDefaultAnim(Anim("walk"), 1, 0);
    AnimTreeNode* first = actor.m_defaultTreeNode;
    ASSERT_NE(first, nullptr);
    // The cast to uint8_t makes the check independent of the priority field's signedness.
    EXPECT_EQ(uint8_t(first->priority), 255u);
    EXPECT_EQ(actor.m_opFlags & ACTOR_OP_REPLACE, 0u);
    EXPECT_EQ(high->target, 1.0f);
    // Replacing sets ACTOR_OP_REPLACE, takes out the old default node and fades every other node
    // to 0.
    actor.SetDefaultAnim(Anim("run"), 1, 1);
    EXPECT_NE(actor.m_opFlags & ACTOR_OP_REPLACE, 0u);
    ASSERT_NE(actor.m_defaultTreeNode, nullptr);
    EXPECT_EQ(actor.m_defaultTreeNode->anim, Anim("run"));
    EXPECT_EQ(high->target, 0.0f) << "replacing fades the rest out";
    EXPECT_EQ(low->target, 0.0f);
    // Not played: stored only.
    actor.SetDefaultAnim(Anim("walk"), 0, 0);
    EXPECT_EQ(actor.m_defaultTreeNode, nullptr);
    EXPECT_EQ(actor.m_defaultTreeAnim, Anim("walk"));
}

namespace
{
// The batch mask of each draw call, in call order.
std::vector<uint32_t> g_frameDrawMasks;
void FrameRecordDraw(CFActorResource*, const ActorDrawCall& call, void*)
{
    g_frameDrawMasks.push_back(call.batchMask);
}
} // namespace

// The draw function is global and is reset to null after the loop. Observed mapping from pass kind
// to mask: 1 gives 1, 2 gives 4, 4 gives 2, 6 gives 6, 3 gives 7.
TEST(ActorResourceFrame, DrawTakesThePassKindsBatchMask)
{
    CFActorResource actor(RES_NO_PACKAGE, 0x79u, 0, 0, 0);
    ActorSetDrawFunction(FrameRecordDraw);
    g_frameDrawMasks.clear();
    for (int pass : {1, 2, 4, 6, 3})
        actor.Draw(pass);
    ActorSetDrawFunction(nullptr);
    EXPECT_EQ(g_frameDrawMasks, (std::vector<uint32_t>{1, 4, 2, 6, 7}));
}
