// Pair search order and filters, node opening, and the mesh-pair batch with a recording job runner and on
// real workers.
#include "physics/dynamics/qContactPairs.h"

#include "../collision/MeshPayloadBuilder.h"
#include "ContactTestWorld.h"
#include "KernelWorkers.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "physics/dynamics/qSimulationContacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
TEST(ContactPairs, TheDynamicBodyAndThenTheLowerIdComeFirst)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* low = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 1.0f);
    SimulationBody* high = t.Sphere({0.9f, 0.45f, 0, 1}, 0.5f, 1.0f);
    ASSERT_LT(low->bodyId, high->bodyId);
    // Swapping the ids must swap the order: the rule is the id, not the place in any list.
    for (int round = 0; round < 2; ++round)
    {
        qSimulationCollisionPass(t.world);
        // This is worked out again each round because the ids are swapped at the end of it.
        SimulationBody* first = low->bodyId < high->bodyId ? low : high;
        int pairOfSpheres = 0;
        for (int i = 0; i < t.world->contactSlotCount; ++i)
        {
            const WorldContact& s = t.world->contactSlots[i];
            EXPECT_NE(s.bodyA, floor) << i;
            if (s.bodyB != floor)
            {
                EXPECT_EQ(s.bodyA, first);
                ++pairOfSpheres;
            }
        }
        // At least one sphere-sphere contact must exist, or the order check above proves nothing.
        EXPECT_GE(pairOfSpheres, 1);
        std::swap(low->bodyId, high->bodyId);
    }
}

// With only two slots, three spheres on the floor would give three contacts but just two are kept;
// one more add then returns 0 and the count stays at 2.
TEST(ContactPairs, AFullArrayTakesNoMore)
{
    ContactTestWorld t(2);
    SimulationBody* floor = t.Floor();
    for (int i = 0; i < 3; ++i)
        t.Sphere({float(i) * 3.0f, 0.45f, 0, 1}, 0.5f, 1.0f);
    qSimulationCollisionPass(t.world);
    EXPECT_EQ(t.world->contactSlotCount, 2);
    SimulationBody* extra = t.Sphere({20, 0.45f, 0, 1}, 0.5f, 1.0f);
    EXPECT_EQ(qContactAddPair(t.world, extra, floor), 0);
    EXPECT_EQ(t.world->contactSlotCount, 2);
}

TEST(ContactPairs, SlowRelativeMotionIsTestedWithoutSweep)
{
    struct Case
    {
        Vec4 motionA, motionB;
        bool swept;
    };
    // The spheres overlap, 0.9 apart; case 1's relative motion is about 0.00024 long and case 2's
    // is zero, so neither is swept, while case 3's 0.001 is swept.
    const Case cases[] = {
        {{0.0001f, -0.00019f, 0.0001f, 1}, {0, 0, 0, 1}, false},
        {{0.1f, 0.1f, 0.1f, 1}, {0.1f, 0.1f, 0.1f, 1}, false}, // moving together
        {{0, -0.001f, 0, 1}, {0, 0, 0, 1}, true},
    };
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* a = t.Sphere({0, 0, 0, 1}, 0.5f, 1.0f);
        SimulationBody* b = t.Sphere({0, 0.9f, 0, 1}, 0.5f, 1.0f);
        a->stepDisplacement = c.motionA;
        b->stepDisplacement = c.motionB;
        qCollisionNodeState(qBodyNode(a)) |= 0x20u; // found by the swept test
        // The direct add must return at least one contact for the slot check to mean anything.
        ASSERT_GE(qContactAddPair(t.world, a, b), 1);
        EXPECT_EQ((t.world->contactSlots[0].flags & WorldContactOwned) != 0, c.swept);
    }
}

// What a user shape's collision function was asked, and what it answers.
struct CpUserCall
{
    int calls = 0;
    // It stays at -1 until a call sets it.
    int side = -1;
    int otherType = -1;
    const void* other = nullptr;
    uint32_t flags = 0;
    Vec4 position{};
    int capacity = 0;
    // The number of contacts the callback reports, which may be larger than the capacity or
    // negative.
    int answer = 0;
};

// Writes depths 1, 2, ... into at most min(capacity, answer) records but returns answer unclipped,
// so clipping and the sign check are left to the caller under test.
int CpUserCollide(void* user, const Vec4& position, const Quaternion&, int side, int otherType,
                  const void* other, const Vec4*, uint32_t flags, ContactRecord* contacts, int capacity)
{
    auto* c = static_cast<CpUserCall*>(user);
    ++c->calls;
    c->side = side;
    c->otherType = otherType;
    c->other = other;
    c->flags = flags;
    c->position = position;
    c->capacity = capacity;
    for (int i = 0; i < capacity && i < c->answer; ++i)
        contacts[i].depth = float(i + 1);
    return c->answer;
}

// Builds a zeroed body with only its shape, instance and place set; the orientation (0, 0, 0, 1)
// is the identity with w last.
SimulationBody CpBareBody(int type, void* instance, const Vec4& position)
{
    SimulationBody b;
    std::memset(static_cast<void*>(&b), 0, sizeof b);
    b.shapeType = type;
    b.shapeInstance = instance;
    b.position = position;
    b.orientation = {0, 0, 0, 1};
    return b;
}

// The produced count is the answer clipped to the capacity of 4, so 9 gives 4 and -1 gives 0; side
// is 0 when A's function is asked and 1 when B's is.
TEST(ContactPairs, AUserShapeIsAskedThroughItsOwnFunctionAFirst)
{
    struct Case
    {
        const char* name;
        bool userA, userB;
        bool functionA;
        int answer;
        int askedSide; // -1: nobody asked
        int produced;
    };
    const Case cases[] = {
        {"user A against a sphere", true, false, true, 2, 0, 2},
        {"a sphere against user B", false, true, true, 1, 1, 1},
        {"two user shapes: A's function", true, true, true, 3, 0, 3},
        {"more than the maximum is cut", true, false, true, 9, 0, 4},
        {"a negative answer is none", true, false, true, -1, 0, 0},
        {"no function: no contacts", true, false, false, 2, -1, 0},
    };
    for (const Case& c : cases)
    {
        CpUserCall callA, callB;
        callA.answer = callB.answer = c.answer;
        // The fourth member is the collide function; it is null in the last case, which expects no
        // call and no contacts.
        ShapeUserData dataA = {&callA, nullptr, nullptr, c.functionA ? CpUserCollide : nullptr, nullptr, 0};
        ShapeUserData dataB = {&callB, nullptr, nullptr, CpUserCollide, nullptr, 0};
        // One sphere instance serves whichever side is not a user shape.
        ShapeSphereData sphere = {{0, 0, 0, 1}, 0.5f};
        SimulationBody a = c.userA ? CpBareBody(ShapeUser, &dataA, {1, 2, 3, 1})
                                   : CpBareBody(ShapeSphere, &sphere, {0, 0, 0, 1});
        SimulationBody b = c.userB ? CpBareBody(ShapeUser, &dataB, {4, 5, 6, 1})
                                   : CpBareBody(ShapeSphere, &sphere, {0, 0, 0, 1});
        ContactRecord out[8] = {};
        EXPECT_EQ(qCollideBodies(&a, &b, nullptr, 0x16u, out, 4), c.produced) << c.name;
        const CpUserCall& asked = c.userA ? callA : callB;
        // Exactly one side is asked, even when both are user shapes.
        EXPECT_EQ(callA.calls + callB.calls, c.askedSide < 0 ? 0 : 1) << c.name;
        if (c.askedSide < 0)
            continue;
        EXPECT_EQ(asked.side, c.askedSide) << c.name;
        const SimulationBody& other = c.askedSide == 0 ? b : a;
        const SimulationBody& own = c.askedSide == 0 ? a : b;
        EXPECT_EQ(asked.otherType, other.shapeType) << c.name;
        EXPECT_EQ(asked.other, other.shapeInstance) << c.name;
        // Comparing only x is enough to tell the asking body's own place apart: 1 for A, 4 for B,
        // 0 for the sphere.
        EXPECT_EQ(asked.position.x, own.position.x) << c.name;
        // 0x16 goes in, and the callback is expected to see it with 0x800000 added.
        EXPECT_EQ(asked.flags, 0x16u | 0x800000u) << c.name;
        EXPECT_EQ(asked.capacity, 4) << c.name;
    }
}

// The pairs a walk reports, by the nodes' user words.
std::vector<std::pair<intptr_t, intptr_t>>* gCpPairs = nullptr;
int CpRecordPair(void*, const CollisionNodeHandle* a, const CollisionNodeHandle* b, void*)
{
    // The pair is recorded by user words through gCpPairs, which the test sets just around the
    // walk.
    const auto ua = reinterpret_cast<intptr_t>(qCollisionNodeUserData(*a));
    const auto ub = reinterpret_cast<intptr_t>(qCollisionNodeUserData(*b));
    gCpPairs->emplace_back(ua, ub);
    return ua >= 100 ? 1 : 0; // groups (user 100 and up) are opened
}

struct CpNodeTree
{
    // All nodes live in this collision world, and their handles are kept in made so each case can
    // destroy them.
    CollisionWorld* world;
    std::vector<CollisionNodeHandle> made;

    CollisionNodeHandle Node(intptr_t user, float radius, const CollisionNodeHandle& parent)
    {
        CollisionNodeHandle n = qCollisionNodeInvalid();
        // The handle starts invalid, and creation must report 1 before the node is used.
        EXPECT_EQ(qCollisionNodeCreate(&n, 0, reinterpret_cast<void*>(user), nullptr, "test", 0), 1);
        qCollisionNodeAddToWorld(world, n, parent, false);
        qCollisionNodeSetCount(n, 1);
        qCollisionNodeState(n) |= 0x8u; // always overlaps
        qCollisionNodeRadius(n) = radius;
        qCollisionNodeCategories(n) = 0x2u; // moving nodes that do not exclude each other
        qCollisionNodeExcludes(n) = 0u;
        made.push_back(n);
        return n;
    }
};

// Group 100 has children 1 and 2, and group 200 has child 3; 10 against 1 is more than four times,
// so only A opens, but exactly 4 against 1 opens both, as does 2 against 1.5; the pair (100, 200)
// is reported itself in every case.
TEST(ContactPairs, TheLargerNodeIsOpenedFirst)
{
    struct Case
    {
        float ra, rb;
        std::vector<std::pair<intptr_t, intptr_t>> expected;
    };
    const Case cases[] = {
        {10.0f, 1.0f, {{1, 200}, {2, 200}, {100, 200}}}, // A opened
        {1.0f, 10.0f, {{3, 100}, {100, 200}}},           // B opened: its child against A
        {2.0f, 1.5f, {{1, 3}, {2, 3}, {100, 200}}},      // similar: both opened
        {4.0f, 1.0f, {{1, 3}, {2, 3}, {100, 200}}},      // exactly four times: together
    };
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        CpNodeTree tree{t.world->collisionWorld, {}};
        const CollisionNodeHandle top = qCollisionNodeInvalid();
        const CollisionNodeHandle a = tree.Node(100, c.ra, top);
        const CollisionNodeHandle b = tree.Node(200, c.rb, top);
        tree.Node(1, 0.5f, a);
        tree.Node(2, 0.5f, a);
        tree.Node(3, 0.5f, b);
        // The radii are set again after the children are added, so the walk sees the case's
        // values.
        qCollisionNodeRadius(a) = c.ra;
        qCollisionNodeRadius(b) = c.rb;
        std::vector<std::pair<intptr_t, intptr_t>> pairs;
        gCpPairs = &pairs;
        qCollisionPairNodes(t.world->collisionWorld, &a, &b, qCollisionNodeState(a), qCollisionNodeState(b),
                            CpRecordPair, nullptr);
        gCpPairs = nullptr;
        // The pairs are sorted because the test checks which pairs are reported, not the order
        // they come in.
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(pairs, c.expected) << c.ra << " " << c.rb;
        for (CollisionNodeHandle& n : tree.made)
            qCollisionNodeDestroyNode(&n, "test", 0);
    }
}

// A flat mesh over [0, 32] x [0, 32] at y = 0, and pairs of spheres against it.
struct CpMeshPairs
{
    // The built mesh bytes live here; mesh comes from this image's Fixup.
    std::unique_ptr<MeshPbImage> image;
    ShapeMeshData* mesh = nullptr;
    SimulationBody meshBody{};
    std::vector<ShapeSphereData> spheres;
    std::vector<SimulationBody> bodies;

    // 8 x 8 cells of 4 units, with two triangles per cell, make 128 triangles covering [0, 32] x
    // [0, 32].
    explicit CpMeshPairs(int count)
    {
        MeshPbSoup soup;
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 8; ++k)
            {
                const float x0 = float(i) * 4, z0 = float(k) * 4, x1 = x0 + 4, z1 = z0 + 4;
                const float p[4][3] = {{x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}};
                soup.Add(p[0], p[1], p[2]);
                soup.Add(p[0], p[2], p[3]);
            }
        MeshPayloadBuilder builder;
        builder.Tree(soup);
        image = std::make_unique<MeshPbImage>(builder.bytes);
        mesh = image->Fixup();
        std::memset(static_cast<void*>(&meshBody), 0, sizeof meshBody);
        meshBody.shapeType = ShapeMesh;
        meshBody.shapeInstance = mesh;
        // spheres and bodies are sized before any pointer into them is taken, so shapeInstance
        // stays valid.
        spheres.resize(size_t(count));
        bodies.resize(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            // There are 31 spheres per row, 1 apart in x, and rows are 1.7 apart in z; 300 spheres
            // fill rows 0 to 9, up to z = 15.8, all over the mesh.
            const float x = 0.5f + float(i % 31), z = 0.5f + float(i / 31) * 1.7f;
            // Centres between 0.3 and 0.306 high with radius 0.5 reach below y = 0, so every
            // sphere touches, and the small height steps give neighbours different depths.
            spheres[size_t(i)] = {{x, 0.3f + 0.001f * float(i % 7), z, 1}, 0.5f};
            SimulationBody& b = bodies[size_t(i)];
            std::memset(static_cast<void*>(&b), 0, sizeof b);
            b.flags = BodyDynamic;
            b.shapeType = ShapeSphere;
            b.shapeInstance = &spheres[size_t(i)];
            // One contact per pair matches the budget of 1 passed to Reference.
            b.meshContactLimit = 1;
            // Each body gets its own id, starting at 1.
            b.bodyId = i + 1;
        }
    }

    // The contacts each pair gives when collided one by one, in pair order.
    std::vector<ContactRecord> Reference(int budget)
    {
        // Collides each body with the mesh directly, in body order, allowing at most budget
        // contacts; c holds 16, so budget must not exceed 16.
        std::vector<ContactRecord> out;
        for (SimulationBody& b : bodies)
        {
            ContactRecord c[16];
            const int n = qCollideBodies(&b, &meshBody, nullptr, 0x1016u, c, budget);
            out.insert(out.end(), c, c + n);
        }
        return out;
    }
};

void CpExpectSameContacts(const SimulationWorld* w, const std::vector<ContactRecord>& expected)
{
    // Record bytes are compared slot by slot, so the batch must keep the pair order as well as the
    // values.
    ASSERT_EQ(w->contactSlotCount, int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(std::memcmp(&w->contactSlots[i].record, &expected[i], sizeof(ContactRecord)), 0) << i;
}

// A runner that records starts and runs a side's jobs when it is waited for.
struct CpRecorded
{
    // Start and wait events, in the order they happen.
    std::vector<std::string> log;
    // Each started batch's records and count, indexed by its handle minus 1.
    std::vector<std::pair<ContactPairRecord*, uint32_t>> batches;
};
CpRecorded* gCpRecorded = nullptr;

void* CpRecordStart(const char* name, ContactPairRecord* records, uint32_t count, int category)
{
    EXPECT_STREQ(name, "Simulation Collision Detection (Array full)");
    gCpRecorded->log.push_back("start " + std::to_string(count) + " " + std::to_string(category));
    gCpRecorded->batches.emplace_back(records, count);
    // The handle is the batch's 1-based position, which CpRecordWait turns back into an index.
    return reinterpret_cast<void*>(gCpRecorded->batches.size());
}

void CpRecordWait(void* handle)
{
    const auto& batch = gCpRecorded->batches[size_t(reinterpret_cast<uintptr_t>(handle)) - 1];
    gCpRecorded->log.push_back("wait");
    // The batch runs on the calling thread, so no job of it runs until it is waited for.
    qCollideBodiesJob(batch.first, batch.second);
}

struct ContactBatch : testing::Test
{
    CpRecorded recorded;
    void SetUp() override
    {
        gCpRecorded = &recorded;
        const ContactBatchRunner runner = {CpRecordStart, CpRecordWait};
        // The runner is installed before each test, and TearDown removes it so later tests get the
        // default runner.
        qContactSetBatchRunner(&runner);
    }
    void TearDown() override
    {
        qContactSetBatchRunner(nullptr);
        gCpRecorded = nullptr;
    }
};

// At budget 1 per pair the 256th add (i = 255) starts nothing and the 257th starts 256 with
// category 5; finishing then waits on that batch, starts the other 44 with category 6 and waits
// again.
TEST_F(ContactBatch, ThreeHundredMeshPairsFlushAtThe257th)
{
    ContactTestWorld t(2048);
    CpMeshPairs pairs(300);
    ASSERT_NE(pairs.mesh, nullptr);
    const std::vector<ContactRecord> expected = pairs.Reference(1);
    ASSERT_EQ(expected.size(), 300u);
    for (int i = 0; i < 300; ++i)
    {
        // Each add returns the pair's budget of 1.
        EXPECT_EQ(qContactAddPair(t.world, &pairs.bodies[size_t(i)], &pairs.meshBody), 1);
        if (i == 255)
        {
            EXPECT_TRUE(recorded.log.empty());
        }
        if (i == 256)
        {
            EXPECT_EQ(recorded.log, (std::vector<std::string>{"start 256 5"}));
        }
    }
    // No slot is filled until the batches are finished.
    EXPECT_EQ(t.world->contactSlotCount, 0);
    qContactBatchFinish(t.world);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"start 256 5", "wait", "start 44 6", "wait"}));
    CpExpectSameContacts(t.world, expected);
    for (int i = 0; i < 300; ++i)
    {
        // Slot i holds pair i, with only WorldContactValid set.
        EXPECT_EQ(t.world->contactSlots[i].bodyA, &pairs.bodies[size_t(i)]);
        EXPECT_EQ(t.world->contactSlots[i].flags, WorldContactValid);
    }
}

TEST_F(ContactBatch, APairWhoseBudgetNoLongerFitsFlushesFirst)
{
    ContactTestWorld t(2048);
    CpMeshPairs pairs(251);
    // These 250 pairs use 250 of the 256; a pair with budget 8 would bring the total to 258, so
    // the 250 are started first.
    for (int i = 0; i < 250; ++i)
        qContactAddPair(t.world, &pairs.bodies[size_t(i)], &pairs.meshBody);
    EXPECT_TRUE(recorded.log.empty());
    pairs.bodies[250].meshContactLimit = 8;
    // The add still returns the budget of 8.
    EXPECT_EQ(qContactAddPair(t.world, &pairs.bodies[250], &pairs.meshBody), 8);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"start 250 5"}));
    qContactBatchFinish(t.world);
    EXPECT_EQ(recorded.log, (std::vector<std::string>{"start 250 5", "wait", "start 1 6", "wait"}));
}

TEST_F(ContactBatch, ContactsBeyondTheArrayAreDropped)
{
    // 150 pairs go into 100 slots: the first 100 in pair order are kept and the rest are dropped.
    ContactTestWorld t(100);
    CpMeshPairs pairs(150);
    for (SimulationBody& b : pairs.bodies)
        qContactAddPair(t.world, &b, &pairs.meshBody);
    qContactBatchFinish(t.world);
    EXPECT_EQ(t.world->contactSlotCount, 100);
    EXPECT_EQ(t.world->contactSlots[99].bodyA, &pairs.bodies[99]);
}

// The same batch on two real workers gives the same contacts, in the same order, as the caller alone.
TEST(ContactBatchWorkers, WorkersGiveTheContactsOfARunWithoutThem)
{
    ContactTestWorld t(2048);
    CpMeshPairs pairs(300);
    const std::vector<ContactRecord> expected = pairs.Reference(1);

    for (SimulationBody& b : pairs.bodies) // no pool: the null form runs on the caller
        qContactAddPair(t.world, &b, &pairs.meshBody);
    qContactBatchFinish(t.world);
    CpExpectSameContacts(t.world, expected);

    // With two workers, the same adds and finish must give the same bytes in the same order as the
    // run on the caller.
    KernelWorkers workers(2);
    ASSERT_TRUE(workers.started);
    for (int round = 0; round < 4; ++round)
    {
        // The count is reset so each round fills the slots again from 0.
        t.world->contactSlotCount = 0;
        for (SimulationBody& b : pairs.bodies)
            qContactAddPair(t.world, &b, &pairs.meshBody);
        qContactBatchFinish(t.world);
        CpExpectSameContacts(t.world, expected);
    }
}
} // namespace
