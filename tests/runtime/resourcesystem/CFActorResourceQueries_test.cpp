// Actor resource queries: current animation and its length, the anim tree, the first material, pose copies,
// draw-data release, and animation look-up through anim-data dependencies.
#include <gtest/gtest.h>

#include "../../actor/ActorTestModel.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "support/ActorImageBuilder.h"

#include <algorithm>
#include <vector>

namespace
{
// "root" with children "hand" and "foot"; "walk" [0, 10] and "run" [0, 20] frames, key rate 1024.
std::vector<uint8_t> QueryImage()
{
    // AddNode returns the index of the new node; passing the one for "root" as the last argument
    // makes "hand" and "foot" its children.
    ActorImageBuilder b(3);
    const uint32_t root = b.AddNode(3, "root", 0);
    b.AddNode(3, "hand", 1, root);
    b.AddNode(3, "foot", 2, root);
    // Each animation gets position keys only at frame 0 and at its last frame. That last frame (10
    // for "walk", 20 for "run") is what the frame-count test below expects back.
    for (auto [name, last] : {std::pair{"walk", 10}, std::pair{"run", 20}})
    {
        // AddAnim takes the frame range 0 to last, and the index it returns is what SetTracks
        // attaches the keys to.
        const uint32_t a = b.AddAnim(name, 0, last, 0, 2);
        b.SetKeys(b.SetTracks(a, 0), ActorImageBuilder::Position, {0, uint16_t(last)}, {1, 0, 0, 1, 0, 0});
    }
    return b.Build();
}

// Holds an actor resource that is never bound. Create gives it an instance and a model by hand,
// and the destructor unloads it, so each case on the stack frees what it made.
struct QueryActor
{
    // The resource is built outside any package, with only a name hash that differs from the other
    // actors in these tests.
    CFActorResource actor{RES_NO_PACKAGE, 0x6160u, 0, 0, 0};
    ~QueryActor() { actor.Unload(); }
    void Create(ActorModel* model, uint32_t flags)
    {
        // The instance comes straight from qActorCreate with the caller's flags, so a test can ask
        // for a tree instance with QA_IF_ANIM_TREE.
        actor.m_instance = qActorCreate(nullptr, model, 1, 0, flags, 4);
        // Fills the first model slot and sets one LOD directly, without calling OnBound.
        actor.m_models[0] = model;
        actor.m_lodCount = 1;
    }
};
} // namespace

// Each test gets a model built from QueryImage, and the actor queries below are compared with
// look-ups made straight on that model.
struct ActorQueries : ::testing::Test
{
    ActorTestModel model{QueryImage()};
    // Stops the test and prints the builder's log when the image did not become a model, since
    // every test dereferences it.
    void SetUp() override { ASSERT_NE(model.model, nullptr) << model.log; }
    // Finds an animation in the fixture's model by the hash of its name. The pointer it returns is
    // the value the actor queries must give back.
    const uint8_t* Anim(const char* name) { return qActorFindAnimByHash(model.model, qkNameHash(name)); }
};

TEST_F(ActorQueries, CurrentAnimationAndItsFrameCount)
{
    // An actor with no instance answers 0 to both queries, and GetCurrentAnimation accepts a null
    // out pointer in that case.
    QueryActor none;
    EXPECT_EQ(none.actor.GetCurrentAnimation(nullptr), 0) << "no instance";
    EXPECT_EQ(none.actor.GetAnimFrameCount(), 0);

    // The cases are nothing playing, "walk" and "run", each paired with the frame count the actor
    // must report.
    struct Case
    {
        const char* anim; // null: nothing plays
        int32_t frames;
    } cases[] = {{nullptr, 0}, {"walk", 10}, {"run", 20}};
    // Each case starts from a fresh actor, so an animation played in one case cannot show up in
    // the next.
    for (const Case& c : cases)
    {
        QueryActor q;
        q.Create(model.model, 0);
        ASSERT_NE(q.actor.m_instance, nullptr);
        // Plays the case's animation on the play slot with repeat and a rate of 1. The call must
        // report 1, or the query would have nothing to find.
        if (c.anim)
            ASSERT_EQ(qActorPlayAnim(q.actor.m_instance, QA_SLOT_PLAY, Anim(c.anim), 1.0f, -1, 0.0f, QA_SF_REPEAT,
                                     nullptr, nullptr, 0),
                      1);
        const uint8_t* out = nullptr;
        // Returns 1 and writes the animation pointer only while something plays. With nothing
        // playing it returns 0 and out stays null.
        EXPECT_EQ(q.actor.GetCurrentAnimation(&out), c.anim ? 1 : 0) << (c.anim ? c.anim : "none");
        EXPECT_EQ(out, c.anim ? Anim(c.anim) : nullptr);
        // The count is the animation's last frame: 10 for "walk", 20 for "run", and 0 when nothing
        // plays.
        EXPECT_EQ(q.actor.GetAnimFrameCount(), c.frames);
    }
}

TEST_F(ActorQueries, AnimTreeOnlyForTreeInstances)
{
    // The two instances of one model differ only in the QA_IF_ANIM_TREE flag, so that flag alone
    // decides whether a tree exists.
    QueryActor plain, tree;
    plain.Create(model.model, 0);
    tree.Create(model.model, QA_IF_ANIM_TREE);
    ASSERT_NE(tree.actor.m_instance, nullptr);
    // A temporary actor that never got an instance also gives null, without failing.
    EXPECT_EQ(QueryActor().actor.GetAnimTree(), nullptr);
    EXPECT_EQ(plain.actor.GetAnimTree(), nullptr);
    // For a tree instance the query returns the instance's own treeRoot pointer.
    EXPECT_EQ(tree.actor.GetAnimTree(), tree.actor.m_instance->treeRoot);
}

TEST_F(ActorQueries, FirstMaterialNeedsAMaterial)
{
    QueryActor q;
    // The out pointer starts at a marker value, so the test can see that a failed query leaves it
    // as it was.
    Mesh* out = reinterpret_cast<Mesh*>(0x1);
    EXPECT_EQ(q.actor.GetFirstMaterial(&out), 0) << "no model";
    EXPECT_EQ(out, reinterpret_cast<Mesh*>(0x1)) << "out untouched";
}

TEST_F(ActorQueries, PoseCopiesThroughAMapping)
{
    QueryActor from, to;
    from.Create(model.model, 0);
    to.Create(model.model, 0);
    ASSERT_NE(from.actor.m_instance, nullptr);
    ASSERT_NE(to.actor.m_instance, nullptr);
    // The expected positions below assume the three nodes of QueryImage.
    const uint32_t n = from.actor.m_instance->nodeCount;
    ASSERT_EQ(n, 3u);
    // Source node i gets x = 10 + i, so a destination's x afterwards names the source node it came
    // from: 10, 11 or 12.
    for (uint32_t i = 0; i < n; ++i)
        from.actor.m_instance->nodes[i].position = Vec4{float(10 + i), 0, 0, 1};

    // Each mapping entry gives the source node for that destination node. With reversed,
    // destination 0 takes source 2, so the x values read 12, 11, 10.
    const int16_t reversed[] = {2, 1, 0};
    // Destination 0 is skipped (-1). Destination 1 names source 7, which is past the three nodes
    // and is ignored. Destination 2 takes the root. So one copy is made and x reads 0, 0, 10.
    const int16_t partial[] = {-1, 7, 0}; // skip, out of range, root
    // With a null mapping, node i copies node i. With enabled 0, nothing is copied at all.
    struct Case
    {
        const char* what;
        const int16_t* mapping;
        int enabled;
        int copied;
        float x[3]; // each node's position x afterwards (0: untouched)
    } cases[] = {
        {"disabled", nullptr, 0, 0, {0, 0, 0}},
        {"by index", nullptr, 1, 3, {10, 11, 12}},
        {"reversed", reversed, 1, 3, {12, 11, 10}},
        {"skips bad entries", partial, 1, 1, {0, 0, 10}},
    };
    for (const Case& c : cases)
    {
        // Resets every destination node and the op flags before each case, so the positions and
        // the stale flag seen afterwards come from this call alone.
        for (uint32_t i = 0; i < n; ++i)
            to.actor.m_instance->nodes[i].position = Vec4{0, 0, 0, 1};
        to.actor.m_opFlags = 0;
        // The return value is the number of nodes actually copied.
        EXPECT_EQ(to.actor.CopyPoseFrom(&from.actor, c.mapping, c.enabled), c.copied) << c.what;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(to.actor.m_instance->nodes[i].position.x, c.x[i]) << c.what << " node " << i;
        // ACTOR_NODES_STALE is raised exactly when at least one node was copied. It stays clear
        // for a disabled copy.
        EXPECT_EQ((to.actor.m_opFlags & ACTOR_OP_NODES_STALE) != 0, c.copied > 0) << c.what;
    }
    QueryActor bare;
    // If either actor lacks an instance, the copy returns 0.
    EXPECT_EQ(bare.actor.CopyPoseFrom(&from.actor, nullptr, 1), 0) << "no instance of its own";
    EXPECT_EQ(to.actor.CopyPoseFrom(&bare.actor, nullptr, 1), 0) << "other without an instance";
}

TEST(ActorQueriesDrawData, ReleaseDropsRecordsAndTheirTree)
{
    CFActorResource actor(RES_NO_PACKAGE, 0x6161u, 0, 0, 0);
    for (int i = 0; i < 3; ++i)
    {
        // Three sub-models at x = 0, 10 and 20 with radius 1 give the draw list some records to
        // release.
        ActorSubModel entry;
        entry.modelHash = 0x100u + uint32_t(i);
        entry.position[0] = float(i * 10);
        entry.radius = 1.0f;
        actor.AddSubModel(entry);
    }
    // BuildDrawList fills the records, spheres, batch flags and bounds tree. The assertion shows
    // there is something to drop.
    actor.BuildDrawList();
    ASSERT_FALSE(actor.m_records.empty());
    // After the release all four containers are empty, the tree included.
    actor.ReleaseDrawData();
    EXPECT_TRUE(actor.m_records.empty());
    EXPECT_TRUE(actor.m_spheres.empty());
    EXPECT_TRUE(actor.m_batchFlags.empty());
    EXPECT_TRUE(actor.m_tree.Nodes().empty());
    ActorPlaneSet all; // no planes: everything inside
    const float camera[3] = {};
    std::vector<uint32_t> seen;
    // An empty plane set rejects nothing, so any record still present would be reported. The empty
    // result shows none are left.
    actor.Cull(all, nullptr, camera, &seen);
    EXPECT_TRUE(seen.empty()) << "nothing left to draw";
    // Unload runs last, on an actor whose draw data is already gone.
    actor.Unload();
}

TEST_F(ActorQueries, AnimLookupFollowsAnimDataDependenciesDepthFirst)
{
    // A second model built from the same image has animations with the same names but different
    // pointers, so each result shows which model answered.
    ActorTestModel other{QueryImage()};
    ASSERT_NE(other.model, nullptr);
    // own and deep are anim-data resources. plain and notData are ordinary resources of type 5
    // that only carry dependency links.
    CFAnimDataResource own(RES_NO_PACKAGE, 0x7001u), deep(RES_NO_PACKAGE, 0x7002u);
    CFResource plain(RES_NO_PACKAGE, 0x7003u, 5);
    CFResource notData(RES_NO_PACKAGE, 0x7004u, 5);
    deep.m_model = other.model;
    // plain -> [notData -> deep (not followed: notData is not anim data)], own
    ResourceLink toOwn, toNotData, hidden;
    // plain's list is notData and then own, linked through next. notData's own list leads to deep,
    // which the search must not reach.
    toNotData.resource = &notData;
    toNotData.next = &toOwn;
    toOwn.resource = &own;
    hidden.resource = &deep;
    notData.m_dependencies = &hidden;
    plain.m_dependencies = &toNotData;

    const uint32_t walk = qkNameHash("walk"), swim = qkNameHash("swim");
    // With own holding no model, and deep reachable only through notData, nothing is found. Links
    // out of a resource that is not anim data are not followed.
    EXPECT_EQ(plain.FindAnimByHash(walk), nullptr) << "own has no set yet; deep is behind a non-anim-data link";
    // Once own has the fixture's model, plain finds "walk" through its second link and returns the
    // fixture's pointer.
    own.m_model = model.model;
    EXPECT_EQ(plain.FindAnimByHash(walk), Anim("walk"));
    // A name that is in no set gives null after the whole list is searched.
    EXPECT_EQ(plain.FindAnimByHash(swim), nullptr);

    // A set of its own comes first; then its anim-data dependencies.
    ResourceLink toDeep;
    toDeep.resource = &deep;
    own.m_dependencies = &toDeep;
    // With no set of its own, own falls back to its dependency deep and returns the other model's
    // "walk".
    own.m_model = nullptr;
    EXPECT_EQ(own.FindAnimByHash(walk), qActorFindAnimByHash(other.model, walk));
    // Given its own set again, own answers from it before looking at deep.
    own.m_model = model.model;
    EXPECT_EQ(own.FindAnimByHash(walk), Anim("walk"));

    // A cycle ends.
    ResourceLink back;
    back.resource = &own;
    // own and deep now point at each other, and neither has a set. The search stops and returns
    // null rather than going round the cycle.
    deep.m_dependencies = &back;
    deep.m_model = nullptr;
    own.m_model = nullptr;
    EXPECT_EQ(own.FindAnimByHash(walk), nullptr);

    // Clears every dependency pointer before the links and the resources, all locals of this test,
    // are destroyed.
    for (CFResource* r : {static_cast<CFResource*>(&own), static_cast<CFResource*>(&deep), &plain, &notData})
        r->m_dependencies = nullptr;
}

TEST(ActorQueriesDrawData, VisibilityWalksFadeAndListEveryRecordReached)
{
    // Records at x = 0, 10, ..., 90, radius 1; a view keeping x <= 35 reaches four of them.
    ActorPlaneSet left;
    left.count = 1;
    // The plane (-1, 0, 0, 35) keeps points where -x + 35 >= 0, that is x <= 35. Records at 0, 10,
    // 20 and 30 pass. The one at 40 stays outside even with its radius of 1.
    const float keep[4] = {-1, 0, 0, 35};
    std::copy(keep, keep + 4, left.planes[0]);
    // An actor alpha below 1 sends every reached record to the faded list and shows the actor. At
    // alpha 1 all records go to the opaque list and the actor stays hidden.
    struct Case
    {
        const char* what;
        bool clipped;
        float alpha;
        size_t opaque, faded;
        bool shown;
    } cases[] = {
        {"every record, opaque", false, 1.0f, 10, 0, false},
        {"every record, faded by the actor", false, 0.5f, 0, 10, true},
        {"clipped", true, 1.0f, 4, 0, false},
        {"clipped and faded", true, 0.25f, 0, 4, true},
    };
    // Every case runs in pass mode 0, which is set once through the global setter.
    ActorSetPassMode(0);
    for (const Case& c : cases)
    {
        // Each case builds ten records at x = 0, 10, ..., 90 with radius 1 on a fresh actor.
        CFActorResource actor(RES_NO_PACKAGE, 0x6162u, 0, 0, 0);
        for (int i = 0; i < 10; ++i)
        {
            ActorSubModel entry;
            entry.modelHash = 0x200u + uint32_t(i);
            entry.position[0] = float(i * 10);
            entry.radius = 1.0f;
            actor.AddSubModel(entry);
        }
        actor.BuildDrawList();
        ASSERT_EQ(actor.m_records.size(), 10u);
        actor.m_alpha = c.alpha;
        // Visibility is cleared first, so an actor that is shown afterwards was shown by the walk.
        actor.SetVisible(0);
        // There is one fade record per draw record, each starting with 1.0 in its first field.
        std::vector<ActorFadeRecord> fades(actor.m_records.size(), ActorFadeRecord{1.0f, 0, 0, 0, 0});
        ActorFadeSettings settings; // no global fade: each record takes the actor's alpha
        ActorPassLists lists;
        // The camera at x = -50 makes record 0 the nearest, which the size-order check below
        // relies on.
        const float camera[3] = {-50, 0, 0};
        // The clipped walk also tests each record against the left plane set. The plain walk
        // reaches all ten records.
        const int inserted = c.clipped ? actor.WalkVisibilityTreeClipped(settings, &fades, 1.0f, camera, left, &lists)
                                       : actor.WalkVisibilityTree(settings, &fades, 1.0f, camera, &lists);
        // The return value counts the records inserted into both lists together.
        EXPECT_EQ(size_t(inserted), c.opaque + c.faded) << c.what;
        EXPECT_EQ(lists.opaque.size(), c.opaque) << c.what;
        EXPECT_EQ(lists.faded.size(), c.faded) << c.what;
        EXPECT_EQ(actor.IsVisible() != 0, c.shown) << c.what;
        // Checks the list that received the records. Entries are ordered by size, so each one is
        // no larger than the one before.
        const auto& list = c.faded ? lists.faded : lists.opaque;
        for (size_t i = 1; i < list.size(); ++i)
            EXPECT_GE(list[i - 1].size, list[i].size) << c.what << ": nearest (largest) first";
        actor.Unload();
    }
    CFActorResource empty(RES_NO_PACKAGE, 0x6163u, 0, 0, 0);
    std::vector<ActorFadeRecord> fades;
    ActorPassLists lists;
    const float camera[3] = {};
    // An actor with no records inserts nothing, with or without a fade array.
    EXPECT_EQ(empty.WalkVisibilityTree(ActorFadeSettings{}, &fades, 1.0f, camera, &lists), 0) << "no records";
    EXPECT_EQ(empty.WalkVisibilityTree(ActorFadeSettings{}, nullptr, 1.0f, camera, &lists), 0);
    empty.Unload();
}

TEST(ActorQueriesDrawData, MeshMatricesScaleThenPlaceThroughTheWorld)
{
    CFActorResource actor(RES_NO_PACKAGE, 0x6164u, 0, 0, 0);
    ActorSubModel a, b;
    a.modelHash = 1;
    b.modelHash = 2;
    // a keeps unit scale at the origin. b is scaled by (2, 3, 4) and placed at (1, 2, 3).
    b.scale[0] = 2, b.scale[1] = 3, b.scale[2] = 4;
    b.position[0] = 1, b.position[1] = 2, b.position[2] = 3;
    actor.AddSubModel(a);
    actor.AddSubModel(b);
    // world: a quarter turn about z (x -> y), moved by (10, 20, 30).
    const float world[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    std::vector<float> out;
    // Returns the number of matrices written, at 16 floats each, so two sub-models give 32 floats.
    ASSERT_EQ(actor.ComputeMeshMatrices(world, &out), 2);
    ASSERT_EQ(out.size(), 32u);
    // a's matrix equals world, whose element 1 is 1. b's element 1 is 2, so a mismatch there means
    // the two came out in the other order.
    std::vector<float> first(out.begin(), out.begin() + 16), second(out.begin() + 16, out.end());
    // Which sub-model comes first follows the actor's own order; find b by its scale.
    if (first[1] != 1.0f)
        std::swap(first, second);
    EXPECT_EQ(first, std::vector<float>(world, world + 16)) << "unit scale at the origin: the world itself";
    // b's matrix is world with its first three rows scaled by 2, 3 and 4. The translation is b's
    // position carried through world: 1*(0,1,0) + 2*(-1,0,0) + 3*(0,0,1) = (-2, 1, 3). Adding (10,
    // 20, 30) gives (8, 21, 33).
    const std::vector<float> want = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 10 - 2, 20 + 1, 30 + 3, 1};
    EXPECT_EQ(second, want);
    // Without an output vector, the call returns 0.
    EXPECT_EQ(actor.ComputeMeshMatrices(world, nullptr), 0);
    actor.Unload();
}

TEST(ActorQueriesDrawData, PassDepthStateFollowsTheAlternativeStates)
{
    // These are statics because the depth-write callback below is a lambda without captures, so it
    // can reach only statics and globals.
    static int calls, lastWrite;
    calls = 0, lastWrite = -1;
    // Flags 0, and the pass-1 plus visible-mode-0 pair, both write depth. ACTOR_ALT_STATES alone
    // turns writing off.
    struct Case
    {
        uint32_t flags;
        int write;
    } cases[] = {{0, 1}, {ACTOR_ALT_STATES, 0}, {ACTOR_IN_PASS1 | ACTOR_VISIBLE_MODE0, 1}};
    // With no depth-write function installed, the call still answers 1 and calls nothing.
    ActorSetDepthWriteFunction(nullptr);
    CFActorResource actor(RES_NO_PACKAGE, 0x6165u, 0, 0, 0);
    EXPECT_EQ(actor.SetPassDepthState(), 1) << "without a drawing layer";
    ActorSetDepthWriteFunction([](bool write) { ++calls, lastWrite = write ? 1 : 0; });
    for (const Case& c : cases)
    {
        actor.m_flags1 = c.flags;
        EXPECT_EQ(actor.SetPassDepthState(), c.write) << c.flags;
        // The callback receives the same answer the call returns, once per case.
        EXPECT_EQ(lastWrite, c.write) << c.flags;
    }
    // Three calls in total. The first SetPassDepthState ran before the callback was installed, so
    // it is not counted.
    EXPECT_EQ(calls, 3);
    // Removes the callback so later tests do not reach this test's statics.
    ActorSetDepthWriteFunction(nullptr);
    actor.Unload();
}

TEST_F(ActorQueries, TreeLookupTriesTheInstanceThenTheAnimDataThenTheModel)
{
    ActorTestModel other{QueryImage()};
    ASSERT_NE(other.model, nullptr);
    CFAnimDataResource data(RES_NO_PACKAGE, 0x7011u);
    data.m_model = other.model;
    const uint32_t walk = qkNameHash("walk"), swim = qkNameHash("swim");
    // "walk" resolved in the two models gives two different pointers, so each case's result shows
    // where the animation was found.
    const uint8_t* fromModel = Anim("walk");
    const uint8_t* fromData = qActorFindAnimByHash(other.model, walk);
    // Static because the look-up installed below is a capture-free lambda.
    static const uint8_t* s_looked;
    s_looked = fromData;
    // flags 1 lets the search fall back to the actor's own model last. With flags 0, an actor with
    // nothing linked finds nothing. The anim data is searched before the model, and the instance's
    // look-up is asked first.
    struct Case
    {
        const char* what;
        bool lookup, source;
        uint32_t hash;
        int flags;
        const uint8_t* want;
    } cases[] = {
        {"nothing linked", false, false, walk, 0, nullptr},
        {"nothing linked, the model last", false, false, walk, 1, fromModel},
        {"the anim data", false, true, walk, 1, fromData},
        {"the instance's look-up first", true, false, walk, 0, fromData},
        {"unknown everywhere", false, true, swim, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        QueryActor q;
        q.Create(model.model, 0);
        ASSERT_NE(q.actor.m_instance, nullptr);
        // The installed look-up ignores its arguments and returns the other model's "walk", so a
        // hit proves the function was asked.
        if (c.lookup)
            q.actor.m_instance->animLookup = [](void*, uint32_t) { return s_looked; };
        q.actor.m_animSource = c.source ? &data : nullptr; // a bare pointer: no link to undo
        EXPECT_EQ(q.actor.FindAnimByHashInTree(c.hash, c.flags), c.want) << c.what;
        // Detaches the source before q is destroyed at the end of the iteration.
        q.actor.m_animSource = nullptr;
    }
}
