// Actor resource: reset state, LOD distances, update pacing, batch scale flags, pass masks, bounds-tree
// shapes and culling through the tree against a plain sphere loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "../../actor/ActorTestModel.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/ActorImageBuilder.h"

namespace
{
// An axis box as six planes.
ActorPlaneSet Box(float x0, float x1, float y0, float y1, float z0, float z1)
{
    // Each plane (a, b, c, d) keeps points where a*x + b*y + c*z + d >= 0. So (1, 0, 0, -x0) keeps
    // x >= x0 and (-1, 0, 0, x1) keeps x <= x1, and likewise for y and z.
    ActorPlaneSet s;
    s.count = 6;
    const float p[6][4] = {{1, 0, 0, -x0}, {-1, 0, 0, x1}, {0, 1, 0, -y0},
                           {0, -1, 0, y1}, {0, 0, 1, -z0}, {0, 0, -1, z1}};
    // Copies all 24 floats, in row order, into the set's first six planes.
    std::copy(&p[0][0], &p[0][0] + 24, &s.planes[0][0]);
    return s;
}

// Builds the reference result: the index of every sphere the view does not call outside, in rising
// order. Tree results are sorted before they are compared with it.
std::vector<uint32_t> PlainLoop(const std::vector<float>& spheres, const ActorPlaneSet& view)
{
    std::vector<uint32_t> out;
    // Each sphere is four floats, the centre followed by the radius.
    for (uint32_t i = 0; i < spheres.size() / 4; ++i)
        if (view.TestSphere(&spheres[i * 4], spheres[i * 4 + 3]) != CULL_OUTSIDE)
            out.push_back(i);
    return out;
}

// Lays n spheres out 50 along x, 40 along y, then in layers along z. For example, sphere 123 sits
// at x = 23 * spacing, y = 2 * spacing, z = 0.
std::vector<float> Grid(int n, float spacing, float radius)
{
    std::vector<float> s;
    for (int i = 0; i < n; ++i)
        s.insert(s.end(), {float(i % 50) * spacing, float((i / 50) % 40) * spacing, float(i / 2000) * spacing, radius});
    return s;
}
} // namespace

TEST(CFActorResource, ResetGivesTheStartingState)
{
    CFActorResource a(RES_NO_PACKAGE, qkNameHash("hero"), 2, 0x200000 | 0x1000000 | 0x2000000, 0);
    EXPECT_EQ(a.m_type, 1);
    EXPECT_EQ(a.m_animKind, 3);
    EXPECT_EQ(a.m_frameCounter, 99u);
    // Update intervals start as 0, 1, 2, 3, 4, one per LOD index. The pacing test below relies on
    // the 2 for LOD 2.
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(a.m_updateIntervals[i], i);
    EXPECT_EQ(a.m_visibilityDistance, FLT_MAX);
    EXPECT_EQ(a.m_lodBias, 1.0f);
    EXPECT_EQ(a.m_timeScale, 1.0f);
    EXPECT_EQ(a.m_frameIndex, -1);
    EXPECT_EQ(a.m_flags1, 0x400u | 0x1000u | 0x400000u);
    EXPECT_EQ(a.m_flags2, uint32_t(ACTOR2_SHARED_MODEL));
    // A freshly built resource has no instance.
    EXPECT_EQ(a.Instance(), nullptr);
    CFActorResource b(RES_NO_PACKAGE, qkNameHash("hero"), 0, 0, 0);
    // Two resources with the same name still get different serials, and m_serialNext is one past
    // a's own serial.
    EXPECT_NE(a.m_serial, b.m_serial);
    EXPECT_EQ(a.m_serialNext, a.m_serial + 1);
}

TEST(CFActorResource, LodDistancesAboveOneAreSquared)
{
    CFActorResource a(RES_NO_PACKAGE, 1u, 0, 0, 0);
    // Six distances are offered, but the count below shows only five are kept: the sixth, 7.0, is
    // dropped.
    const float distances[] = {0.5f, 1.0f, 3.0f, 10.0f, 2.0f, 7.0f};
    for (float d : distances)
        a.AddLOD("lod", d);
    EXPECT_EQ(a.m_lodCount, 5);
    EXPECT_EQ(a.m_lodDistances[0], 0.5f);
    EXPECT_EQ(a.m_lodDistances[1], 1.0f);
    // 3, 10 and 2 are above one and are stored squared as 9, 100 and 4. 0.5 and 1.0 are kept as
    // given.
    EXPECT_EQ(a.m_lodDistances[2], 9.0f);
    EXPECT_EQ(a.m_lodDistances[3], 100.0f);
    EXPECT_EQ(a.m_lodDistances[4], 4.0f);
    // Each LOD also keeps the hash of the name passed with it.
    EXPECT_EQ(a.m_lodHashes[4], qkNameHash("lod"));
}

TEST(CFActorResource, BatchScaleFlagsAndPassMasks)
{
    // An axis 0.0005 away from one still counts as unit. An axis 0.002 away, or mirrored at -1,
    // counts as scaled.
    struct ScaleCase
    {
        float scale[3];
        bool scaled;
    } scales[] = {{{1, 1, 1}, false},           {{1.0005f, 1, 1}, false}, {{1, 0.9995f, 1}, false},
                  {{1, 1, 1.002f}, true},       {{0.998f, 1, 1}, true},   {{-1, 1, 1}, true}};
    for (const ScaleCase& c : scales)
        EXPECT_EQ(ActorScaleIsScaled(c.scale), c.scaled) << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];

    // Pass kinds 1, 2, 4 and 6 map to masks 1, 4, 2 and 6. Every other kind tried here (0, 3, 5
    // and 8) gets mask 7.
    const std::pair<int, uint32_t> masks[] = {{1, 1}, {2, 4}, {4, 2}, {6, 6}, {0, 7}, {3, 7}, {5, 7}, {8, 7}};
    for (auto [kind, mask] : masks)
        EXPECT_EQ(ActorBatchMaskForPass(kind), mask) << kind;

    CFActorResource a(RES_NO_PACKAGE, 1u, 0, 0, 0);
    // The sub-models are added out of hash order. BuildDrawList sorts them by model hash, so the
    // two hash-3 entries end up first.
    a.AddSubModel({.modelHash = 5, .scale = {1.002f, 1, 1}, .radius = 1});
    a.AddSubModel({.modelHash = 3, .scale = {1.0005f, 1, 1}, .radius = 1});
    a.AddSubModel({.modelHash = 3, .secondKey = 1, .radius = 1});
    a.BuildDrawList();
    ASSERT_EQ(a.m_batchFlags.size(), 3u);
    EXPECT_EQ(a.m_subModels[0].modelHash, 3u); // sorted by model hash
    // The first hash-3 entry starts its model's batch. The second, unscaled within tolerance, gets
    // no flag.
    EXPECT_EQ(a.m_batchFlags[0], uint32_t(ACTOR_BATCH_FIRST_OF_MODEL));
    EXPECT_EQ(a.m_batchFlags[1], 0u);
    // The hash-5 entry starts a new model's batch and carries ACTOR_BATCH_SCALED for its x scale
    // of 1.002.
    EXPECT_EQ(a.m_batchFlags[2], uint32_t(ACTOR_BATCH_FIRST_OF_MODEL | ACTOR_BATCH_SCALED));
}

TEST(CFActorResource, UpdateWaitsTheIntervalOfItsLod)
{
    CFActorResource a(RES_NO_PACKAGE, 1u, 0, 0, 0);
    // Without an instance nothing updates.
    EXPECT_EQ(a.Update(0.1f), 0);
    a.m_instance = reinterpret_cast<ActorInstance*>(&a); // only compared against null here
    // LOD 2 has an update interval of 2 from the starting state, so after each update the next two
    // calls wait.
    a.m_currentLod = 2;
    // Clears the every-frame flag so the interval applies.
    a.m_flags1 &= ~ACTOR_EVERY_FRAME;
    std::vector<int> answers;
    for (int i = 0; i < 7; ++i)
        answers.push_back(a.Update(0.1f));
    // Seven calls give update, wait, wait, repeating: 1, 0, 0, 1, 0, 0, 1.
    EXPECT_EQ(answers, std::vector<int>({1, 0, 0, 1, 0, 0, 1}));
    a.m_flags1 |= ACTOR_EVERY_FRAME | ACTOR_SKIP_FRAME;
    EXPECT_EQ(a.Update(0.1f), 0); // counter at 0 after the last update: waits
    EXPECT_EQ(a.Update(0.1f), 0);
    EXPECT_EQ(a.Update(0.1f), 1);
    // The skip flag is used up by that update.
    EXPECT_EQ(a.m_flags1 & ACTOR_SKIP_FRAME, 0u);
    EXPECT_EQ(a.Update(0.1f), 1); // the counter stays: every following frame updates
    a.m_instance = nullptr;
}

TEST(ActorBoundsTree, Shapes)
{
    ActorBoundsTree tree;
    // Building from no spheres still gives one node, holding an empty box.
    tree.Build(nullptr, 0);
    ASSERT_EQ(tree.Nodes().size(), 1u);
    EXPECT_EQ(tree.Nodes()[0].tightHalf[0], -BOUNDS_EMPTY); // an empty box
    EXPECT_EQ(tree.Nodes()[0].splitCentre[1], 0.0f);

    const float two[2][4] = {{0, 0, 0, 1}, {100, 0, 0, 1}};
    // Two spheres are too few to split, so they stay together in the root.
    tree.Build(two, 2);
    ASSERT_EQ(tree.Nodes().size(), 1u);
    EXPECT_EQ(tree.Nodes()[0].count, 2);

    // Three on each side leave the parent empty; two on one side stay in the parent.
    const float six[6][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {98, 0, 0, 1}, {99, 0, 0, 1}, {100, 0, 0, 1}};
    // Six spheres in two groups of three: the root keeps none, its subtree counts all six, the
    // lower child follows at index 1, and the upper child sits at a later index.
    tree.Build(six, 6);
    const auto& n = tree.Nodes();
    EXPECT_EQ(n[0].count, 0);
    EXPECT_EQ(n[0].subtreeCount, 6u);
    EXPECT_EQ(n[0].flags, BOUNDS_LOWER_FOLLOWS);
    ASSERT_GT(n[0].upper, 1u);
    EXPECT_EQ(n[1].subtreeCount, 3u);
    EXPECT_EQ(n[n[0].upper].subtreeCount, 3u);
    // The root's tight box covers x from -1 to 101, the spheres at 0 and 100 plus their radius of
    // 1. That gives centre 50 and half-width 51.
    EXPECT_EQ(n[0].tightCentre[0], 50.0f);
    EXPECT_EQ(n[0].tightHalf[0], 51.0f);
    const float five[5][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {99, 0, 0, 1}, {100, 0, 0, 1}};
    // Five spheres, three low and two high: the two high ones stay in the root, and upper 0 means
    // there is no upper child. The three low ones go to the lower child at index 1.
    tree.Build(five, 5);
    EXPECT_EQ(tree.Nodes()[0].count, 2);
    EXPECT_EQ(tree.Nodes()[0].upper, 0u);
    EXPECT_EQ(tree.Nodes()[0].flags, BOUNDS_LOWER_FOLLOWS);
    EXPECT_EQ(tree.Nodes()[1].subtreeCount, 3u);
}

TEST(ActorBoundsTree, CullingFindsWhatAPlainLoopFinds)
{
    // 2,000 spheres, deep enough to overflow the 16-entry stack on some paths; views of several sizes.
    std::vector<float> spheres = Grid(2000, 10, 3);
    // A sphere of radius 400 at (250, 200, 0) reaches every grid centre, even the far corner at
    // (490, 390) about 306 away. So the tree holds one record far larger than the rest.
    spheres.push_back(250), spheres.push_back(200), spheres.push_back(0), spheres.push_back(400); // one huge
    ActorBoundsTree tree;
    // The flat float array is read as rows of four: centre x, y, z and radius.
    tree.Build(reinterpret_cast<const float(*)[4]>(spheres.data()), uint32_t(spheres.size() / 4));
    // The views are a thin slab over part of the grid, a box around everything, a box past the
    // grid on x, and a one-unit box between grid points.
    const ActorPlaneSet views[] = {Box(0, 100, 0, 80, -5, 5), Box(-1000, 1000, -1000, 1000, -1000, 1000),
                                   Box(2000, 3000, 0, 10, 0, 10), Box(123, 124, 55, 56, -1, 1)};
    const float camera[3] = {0, 0, -50};
    for (const ActorPlaneSet& v : views)
    {
        std::vector<uint32_t> got;
        // No second plane set and no per-record test, so only the view decides.
        tree.Cull(v, nullptr, camera, nullptr, nullptr, &got);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, PlainLoop(spheres, v));
    }
    // Clusters halving towards 0: a deep tree whose far children wait on the stack beyond 16 entries.
    std::vector<float> deep;
    // Cluster k sits near 1000 / 2^k, half as far out as the one before. Its three spheres differ
    // by 1e-7 times 1000 >> k, a factor that stops shrinking at k = 9, where it is 1.
    for (int k = 0; k < 24; ++k)
        for (int j = 0; j < 3; ++j)
            deep.insert(deep.end(), {1000.0f / float(1 << k) + float(j) * 1e-7f * float(1000 >> std::min(k, 9)), 0, 0, 1e-9f});
    ActorBoundsTree deepTree;
    deepTree.Build(reinterpret_cast<const float(*)[4]>(deep.data()), uint32_t(deep.size() / 4));
    // More than 20 nodes shows the halving clusters did build a deep tree.
    EXPECT_GT(deepTree.Nodes().size(), 20u);
    const ActorPlaneSet slab = Box(-1, 2000, 0, 10, -10, 10);
    const float left[3] = {-100, 0, 0};
    std::vector<uint32_t> deepGot;
    deepTree.Cull(slab, nullptr, left, nullptr, nullptr, &deepGot);
    std::sort(deepGot.begin(), deepGot.end());
    EXPECT_EQ(deepGot, PlainLoop(deep, slab));
    // All 24 * 3 spheres lie inside the slab, so all 72 come back.
    EXPECT_EQ(deepGot.size(), 72u);

    // A second plane set narrows the result; the per-record test has the last word.
    std::vector<uint32_t> got;
    // The second set keeps only x from 0 to 45.
    ActorPlaneSet second = Box(0, 45, -1000, 1000, -1000, 1000);
    // The per-record test rejects record 0. The expected list is the plain loop's result filtered
    // by the same test and by the second set.
    tree.Cull(views[0], &second, camera, [](uint32_t r, void*) { return r != 0; }, nullptr, &got);
    std::sort(got.begin(), got.end());
    std::vector<uint32_t> want;
    for (uint32_t r : PlainLoop(spheres, views[0]))
        if (r != 0 && second.TestSphere(&spheres[r * 4], spheres[r * 4 + 3]) != CULL_OUTSIDE)
            want.push_back(r);
    EXPECT_EQ(got, want);
}

TEST(CFActorResource, ModelOwnerBlockMarksItsActorsAtBindAndUpdate)
{
    ActorImageBuilder b{2};
    b.AddNode(3, "root", 0);
    ActorTestModel model(b.Build());
    ASSERT_NE(model.model, nullptr) << model.log;
    struct Case
    {
        uint32_t ownerFlags;
        bool markDirty;
        bool withOwner;
        uint32_t afterBind;   // of ACTOR_OWNER_MARKED
        uint32_t afterUpdate; // of the dirty bits, cleared before the update
    };
    // Owner flags 0x8 mark the actor at bind, while 0 and 0x7 | 0x10 do not. markDirty raises both
    // dirty bits at update, with or without 0x8. With no owner, nothing is marked.
    const Case cases[] = {
        {0, false, false, 0, 0},
        {0x8, false, true, ACTOR_OWNER_MARKED, 0},
        {0x7 | 0x10, false, true, 0, 0},
        {0, true, true, 0, ACTOR_DIRTY_A | ACTOR_DIRTY_B},
        {0x8, true, true, ACTOR_OWNER_MARKED, ACTOR_DIRTY_A | ACTOR_DIRTY_B},
    };
    for (const Case& c : cases)
    {
        // A fresh owner block for each case, attached to the shared test model when the case asks
        // for one.
        ActorModelOwner owner;
        owner.flags = c.ownerFlags;
        owner.markDirty = c.markDirty;
        model.model->owner = c.withOwner ? &owner : nullptr;
        CFActorResource actor(RES_NO_PACKAGE, 40u, 0, 0, 0);
        actor.m_models[0] = model.model;
        // OnBound returns 1 in every case, whether or not the owner marks the actor.
        ASSERT_EQ(actor.OnBound(), 1);
        EXPECT_EQ(actor.m_flags1 & ACTOR_OWNER_MARKED, c.afterBind) << std::hex << c.ownerFlags;
        // Dirty bits left by binding are cleared, so the check below sees only what Update sets.
        actor.m_flags1 &= ~(ACTOR_DIRTY_A | ACTOR_DIRTY_B);
        actor.Update(1.0f / 60.0f); // shared model: no instance, still marked
        EXPECT_EQ(actor.m_flags1 & (ACTOR_DIRTY_A | ACTOR_DIRTY_B), c.afterUpdate) << c.markDirty;
    }
    // Detaches the owner, a local of the loop, from the model before the model is destroyed.
    model.model->owner = nullptr;
}

// Whether a bound actor keeps the model shared or gets an instance of its own to pose and animate.
TEST(CFActorResource, BindGivesAnInstanceToModelsThatAnimate)
{
    struct Case
    {
        const char* what;
        uint32_t modelFlags;
        int anims;
        uint32_t tracks;
        uint32_t flags2;
        bool instance;
    };
    // Binding creates an instance for two or more animations, for model flags 0x1 or 0x1000000, or
    // when tracks are asked for. No animation, or a single one, keeps the model shared, and
    // ACTOR2_FORCE_SHARED keeps it shared even with three.
    const Case cases[] = {
        {"still model", 0, 0, 0, 0, false},
        {"one animation only", 0, 1, 0, 0, false},
        {"animated prop, no tracks asked", 0, 2, 0, 0, true},
        {"soft skin", 0x1, 0, 0, 0, true},
        {"event queue", 0x1000000, 0, 0, 0, true},
        {"tracks asked", 0, 0, 2, 0, true},
        {"forced shared", 0, 3, 0, ACTOR2_FORCE_SHARED, false},
    };
    for (const Case& c : cases)
    {
        ActorImageBuilder b{2};
        b.AddNode(3, "root", 0);
        // The first animation is named "rest" and any later one "move", each spanning frames 0 to
        // 20.
        for (int i = 0; i < c.anims; ++i)
            b.AddAnim(i ? "move" : "rest", 0, 20);
        b.SetFlags(b.Flags() | c.modelFlags);
        ActorTestModel model(b.Build());
        ASSERT_NE(model.model, nullptr) << c.what << model.log;
        // The number of tracks asked for is the constructor's third argument.
        CFActorResource actor(RES_NO_PACKAGE, 41u, c.tracks, 0, c.flags2);
        actor.m_models[0] = model.model;
        ASSERT_EQ(actor.OnBound(), 1) << c.what;
        EXPECT_EQ(actor.Instance() != nullptr, c.instance) << c.what;
        // The shared flag is cleared exactly when an instance was created.
        EXPECT_EQ((actor.m_flags2 & ACTOR2_SHARED_MODEL) == 0, c.instance) << c.what;
    }
}
