// The simulation world's record and block: matrix and scratch sizes, materials, empty lists, refusals,
// supplied and allocated headers, bodies entering and leaving with their listeners, and the box query.
#include "physics/dynamics/qSimulationWorld.h"

#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimulationJoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace
{
// Fixture giving each test fresh collision pools and the world layer's hooks; whatever a test does
// to the global hook table is undone in TearDown.
class SimWorld : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools back every collision node the worlds and bodies below create; a failed init
        // would make every later count check meaningless, so the test stops here.
        ASSERT_EQ(qCollisionPoolsInit(4, 32, 0, 0, nullptr), 1);
        // Keeps the hook table as it was before installing, so TearDown can put it back and one
        // test's hooks never reach the next.
        saved = SimWorldHooks;
        qSimulationWorldLayerInstall();
    }
    void TearDown() override
    {
        SimWorldHooks = saved;
        qCollisionPoolsShutdown();
    }

    // A body with its own bounds as its node's box; not linked.
    SimulationBody* Body(uint32_t flags, const Vec4& lo, const Vec4& hi)
    {
        // A deque keeps earlier elements in place on emplace_back, so body and bounds pointers
        // handed to nodes and worlds stay valid as more bodies are added.
        SimulationBody& b = bodies.emplace_back();
        std::memset(static_cast<void*>(&b), 0, sizeof b);
        // The bounds record doubles as the node's box (cast to CollisionBox below), so the node
        // and the body see the same extent.
        BodyBounds& box = bounds.emplace_back();
        box.min = lo;
        box.max = hi;
        b.bounds = &box;
        b.flags = flags;
        b.shapeType = ShapeSphere;
        CollisionNodeHandle node = qCollisionNodeInvalid();
        // The node's dynamic flag comes from the body's BodyDynamic bit, and the body itself is
        // the node's owner; queries later return these bodies as owners.
        EXPECT_EQ(qCollisionNodeCreate(&node, flags & BodyDynamic, &b, reinterpret_cast<CollisionBox*>(&box),
                                       "test", 0),
                  1);
        qBodySetNode(&b, node);
        return &b;
    }
    // Nodes outlive the worlds that link them, so each test frees them here after destroying its
    // world.
    void DestroyNodes()
    {
        for (SimulationBody& b : bodies)
        {
            CollisionNodeHandle n = qBodyNode(&b);
            // Destroy changes the handle through its pointer; storing it back leaves the body
            // holding the now invalid handle instead of a stale one.
            qCollisionNodeDestroyNode(&n, "test", 0);
            qBodySetNode(&b, n);
        }
    }

    SimWorldOps saved{};
    std::deque<SimulationBody> bodies;
    std::deque<BodyBounds> bounds;
};

TEST_F(SimWorld, MatrixAndScratchSizes)
{
    struct Case
    {
        uint32_t flags;
        int n, k, given, d;
    };
    // Worked cases with n = 10 and k = 3: flags 0x4 alone give 40, with 0x8 they give 28, with
    // 0x20 give 20; 0x4 with 0x10 and k = 5 give 32; n = 100, k = 30 give 200. A given size of 201
    // comes back as 204 under 0x4, while 300 with no flags is taken as is; no flags, or 0x4 | 0x10
    // | 0x20, give 0.
    const Case cases[] = {
        {0x4 | 0x20, 10, 3, -1, 20}, {0x4 | 0x8, 10, 3, -1, 28}, {0x4, 10, 3, -1, 40},
        {0x4 | 0x10, 10, 5, -1, 32}, {0x0, 10, 3, -1, 0},        {0x4, 100, 30, -1, 200},
        {0x4, 10, 3, 201, 204},      {0x0, 10, 3, 300, 300},     {0x4 | 0x10 | 0x20, 10, 3, -1, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(qSimulationMatrixSize(c.n, c.k, c.flags, c.given), c.d) << c.flags << " " << c.n;
        SimulationWorld* w = qSimulationCreate(nullptr, c.n, c.flags, nullptr, 0, 0, c.k, 0, c.given, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->matrixSize, c.d);
        EXPECT_EQ(w->rowCapacity, c.d);
        // Row flags are allocated only when the matrix has rows: a size of 0 leaves the pointer
        // null.
        EXPECT_EQ(w->rowFlags != nullptr, c.d > 0);
        qSimulationDestroy(w);
    }
    // Pairs of requested and expected scratch capacity: zero or negative requests give 8, positive
    // ones are kept.
    const int scratch[][2] = {{0, 8}, {-3, 8}, {1, 1}, {5, 5}};
    for (const auto& s : scratch)
    {
        SimulationWorld* w = qSimulationCreate(nullptr, 4, 0, nullptr, 0, s[0], 0, 0, -1, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pairScratchCapacity, s[1]);
        // Every scratch record is in the block and writable.
        std::memset(static_cast<void*>(w->pairScratch), 0xCD, sizeof(ContactRecord) * size_t(s[1]));
        qSimulationDestroy(w);
    }
}

TEST_F(SimWorld, BuiltInMaterialsDefaultsAndEmptyLists)
{
    // Built-in materials (null table): the low two flag bits are not kept in createFlags, 0x40 is;
    // 77 and 99 come back as the user and creator values.
    SimulationWorld* w = qSimulationCreate(nullptr, 16, 0x3 | 0x40, nullptr, 0, 0, 2, 77, -1, 99);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->materialCount, 15);
    EXPECT_EQ(w->createFlags, 0x40u);
    const float row0[5] = {0.5f, 0.5f, 0.01f, 1.0f, 1.0f};
    const float row14[5] = {0.1f, 1.0f, 0.01f, 100.0f, 5000.0f};
    const SimMaterial& m0 = w->materials[0];
    const SimMaterial& m14 = w->materials[14];
    const float got0[5] = {m0.restitution, m0.friction, m0.materialParam2, m0.materialParam3,
                           m0.materialParam4};
    const float got14[5] = {m14.restitution, m14.friction, m14.materialParam2, m14.materialParam3,
                            m14.materialParam4};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(got0[i], row0[i]);
        EXPECT_EQ(got14[i], row14[i]);
    }
    const float values[15] = {1000, 1000, 100,  500, 2000, 700, 920, 2400,
                              2500, 2500, 8000, 950, 1300, 600, 100};
    ASSERT_NE(w->materialValues, nullptr);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(w->materialValues[i], values[i]) << i;

    // Each list starts as an empty ring whose head points at itself.
    EXPECT_EQ(w->springList->next, w->springList);
    EXPECT_EQ(w->springList->prev, w->springList);
    EXPECT_EQ(w->systemList->listNext, w->systemList);
    EXPECT_EQ(w->systemList->listPrev, w->systemList);
    EXPECT_EQ(w->jointList, &w->jointHead);
    EXPECT_EQ(w->jointHead.nextJoint, &w->jointHead);
    EXPECT_EQ(w->allHead.allNext, &w->allHead);
    EXPECT_EQ(w->secondHead.secondNext, &w->secondHead);
    EXPECT_EQ(w->listeners.next, &w->listeners);
    // The awake and driven bodies share one ring with two heads.
    EXPECT_EQ(w->activeBodies->activeNext, w->drivenBodies);
    EXPECT_EQ(w->drivenBodies->activeNext, w->activeBodies);

    EXPECT_EQ(w->solverTolerance[0], 1.0f);
    EXPECT_EQ(w->solverTolerance[1], 0.1f);
    EXPECT_EQ(w->solverTolerance[2], 1.0f);
    EXPECT_EQ(w->viscosity, 1.81e-5f);
    // The remaining fields hold the creation defaults; contactCapacity follows n (16) and
    // jointCapacity follows k (2).
    EXPECT_EQ(w->stepFlags, 0x8000u);
    EXPECT_EQ(w->solverPassMask, 0x240u);
    EXPECT_EQ(w->solverMode, 8u);
    EXPECT_EQ(w->subStepCount, 4);
    EXPECT_EQ(w->contactLast, -1);
    EXPECT_EQ(w->contactCapacity, 16);
    EXPECT_EQ(w->jointCapacity, 2);
    EXPECT_EQ(w->userValue, 77u);
    EXPECT_EQ(w->creatorValue, 99u);
    EXPECT_EQ(w->epsilonRate, 1e-10f);
    EXPECT_EQ(w->axisMask.w, 1.0f);
    ASSERT_NE(w->collisionWorld, nullptr);
    EXPECT_EQ(w->collisionWorld->nodeCount, 1u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(w->pairs[i].bodyA, nullptr);
    qSimulationDestroy(w);

    // A caller's table: its count, its pair bits, no per-material values.
    SimMaterial own[4] = {};
    // With the caller's table the world points at it rather than copying, takes the given count,
    // keeps flag 0x1, and has no per-material values.
    w = qSimulationCreate(nullptr, 4, 0x1, own, 2, 0, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->materials, own);
    EXPECT_EQ(w->materialCount, 2);
    EXPECT_EQ(w->materialValues, nullptr);
    EXPECT_EQ(w->createFlags, 0x1u);
    qSimulationDestroy(w);
}

TEST_F(SimWorld, BadArgumentsAreRefused)
{
    SimMaterial own[1] = {};
    struct Case
    {
        int n, k;
        SimMaterial* table;
        int count;
        uint32_t flags;
    };
    // Refused in turn: negative n, negative k, a table with a zero or negative count, and n of 1
    // << 30.
    const Case cases[] = {
        {-1, 0, nullptr, 0, 0}, {4, -2, nullptr, 0, 0}, {4, 0, own, 0, 0},
        {4, 0, own, -3, 0},     {1 << 30, 0, nullptr, 0, 0}};
    // The thread flag is no bad argument: a world whose thread cannot start is refused after creation
    // (qSimulationThread_test).
    for (const Case& c : cases)
    {
        SimulationWorld header;
        // The header is filled with a known byte so any write to it by a refused create would show
        // in createFlags.
        std::memset(static_cast<void*>(&header), 0x5A, sizeof header);
        testing::internal::CaptureStderr();
        // Both paths are refused the same way, with the supplied header and with an allocated one,
        // and each refusal writes a line naming qSimulationCreate to stderr.
        EXPECT_EQ(qSimulationCreate(&header, c.n, c.flags, c.table, c.count, 0, c.k, 0, -1, 0), nullptr);
        EXPECT_EQ(qSimulationCreate(nullptr, c.n, c.flags, c.table, c.count, 0, c.k, 0, -1, 0), nullptr);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("qSimulationCreate"), std::string::npos);
        EXPECT_EQ(header.createFlags, 0x5A5A5A5Au); // untouched
    }
}

TEST_F(SimWorld, SuppliedHeaderIsKeptAndMarked)
{
    SimulationWorld header;
    SimulationWorld* w = qSimulationCreate(&header, 8, 0x4, nullptr, 0, 4, 2, 0, -1, 0);
    ASSERT_EQ(w, &header);
    // A supplied header is returned as is and marked with the 0x80000000 bit next to the caller's
    // 0x4.
    EXPECT_EQ(w->createFlags, 0x80000004u);
    const uint32_t nodes = CollisionNodePool.CountUsed();
    EXPECT_GT(nodes, 0u);
    qSimulationDestroy(w);
    // Destroy adds the 0x40000000 bit and clears block, but the header memory itself stays the
    // caller's; the collision world's nodes all go back to the pool.
    EXPECT_EQ(header.createFlags, 0xC0000004u);
    EXPECT_EQ(header.block, nullptr);
    EXPECT_EQ(CollisionNodePool.CountUsed(), 0u); // the collision world's own nodes went back
}

namespace
{
std::vector<std::string>* gCalls = nullptr;
// Listener checks that the body is still on the all-bodies list while removal listeners run.
void First(SimulationWorld*, SimulationBody* b, void*)
{
    // The body is still in the lists while listeners run.
    gCalls->push_back(b->allNext ? "first-linked" : "first-unlinked");
}
// Listener that reports whether the body still has its world, then unlinks itself mid-call; the
// walk must go on safely to the end.
void Second(SimulationWorld*, SimulationBody* b, void* self)
{
    gCalls->push_back(b->world ? "second-linked" : "second-unlinked");
    qSimulationRemoveListener(static_cast<SimulationListener*>(self)); // may leave during the call
}
} // namespace

TEST_F(SimWorld, BodiesEnterAndLeaveWithTheirNodes)
{
    SimulationWorld* w = qSimulationCreate(nullptr, 8, 0, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    // Three kinds: dynamic, static (flags 0), and dynamic without collision; only the colliding
    // dynamic one is expected in the collision world, the ghost's node gets none.
    SimulationBody* moving = Body(BodyDynamic, {0, 0, 0, 1}, {1, 1, 1, 1});
    SimulationBody* fixed = Body(0, {0, -1, 0, 1}, {4, 0, 4, 1});
    SimulationBody* ghost = Body(BodyDynamic | BodyNoCollision, {0, 0, 0, 1}, {1, 1, 1, 1});
    qSimulationLinkBody(w, moving, qCollisionNodeInvalid());
    qSimulationLinkBody(w, fixed, qCollisionNodeInvalid());
    qSimulationLinkBody(w, ghost, qCollisionNodeInvalid());
    EXPECT_EQ(w->bodyCount, 3);
    EXPECT_EQ(moving->world, w);
    EXPECT_EQ(qCollisionNodeWorld(qBodyNode(moving)), w->collisionWorld);
    EXPECT_EQ(qCollisionNodeWorld(qBodyNode(ghost)), nullptr);
    // The static body sleeps at once: asleep state, out of the awake ring, both words 0x10.
    EXPECT_TRUE(fixed->state & BodyAsleep);
    EXPECT_EQ(fixed->activeNext, nullptr);
    EXPECT_TRUE(qCollisionNodeAsleep(qBodyNode(fixed)));
    EXPECT_FALSE(moving->state & BodyAsleep);
    EXPECT_NE(moving->activeNext, nullptr);
    // All-bodies list in link order.
    EXPECT_EQ(w->allHead.allNext, moving);
    EXPECT_EQ(moving->allNext, fixed);

    SimulationListener a = {nullptr, nullptr, First, nullptr};
    // Second's user pointer is its own record, so it can remove itself during the call.
    SimulationListener b = {nullptr, nullptr, Second, &b};
    qSimulationAddRemoveListener(w, &b);
    // Added last, First becomes the list head and runs before Second; the expected call order
    // below depends on this.
    qSimulationAddRemoveListener(w, &a); // the head: called first
    std::vector<std::string> calls;
    gCalls = &calls;
    qSimulationRemoveBody(w, moving);
    EXPECT_EQ(calls, (std::vector<std::string>{"first-linked", "second-linked"}));
    // After Second removed itself only First remains, so removing the static body adds just one
    // call (three in all).
    EXPECT_EQ(w->listeners.next, &a);
    EXPECT_EQ(a.next, &w->listeners);
    qSimulationRemoveBody(w, fixed);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(w->bodyCount, 1);
    EXPECT_EQ(moving->world, nullptr);
    EXPECT_EQ(moving->allNext, nullptr);
    EXPECT_EQ(moving->activeNext, nullptr);
    EXPECT_EQ(qCollisionNodeWorld(qBodyNode(moving)), nullptr);
    // With both earlier bodies gone the ghost is first on the all-bodies list.
    EXPECT_EQ(w->allHead.allNext, ghost);

    // Destruction removes the rest (listeners still called) and lets go of the listeners.
    qSimulationDestroy(w);
    gCalls = nullptr;
    // Destroy removed the ghost through the one remaining listener (fourth call) and cleared
    // First's link.
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(ghost->world, nullptr);
    EXPECT_EQ(a.next, nullptr);
    DestroyNodes();
}

namespace
{
std::vector<void*>* gSeen = nullptr;
int gStopAfter = 0;
// Visitor that checks it receives the query box (max x of 10), records each owner, and returns 0
// once the count of seen owners equals gStopAfter; with gStopAfter 0 it never stops.
int See(SimulationWorld*, void* owner, const CollisionBox* box, void*)
{
    EXPECT_EQ(box->max.x, 10.0f);
    gSeen->push_back(owner);
    return int(gSeen->size()) != gStopAfter;
}
} // namespace

TEST_F(SimWorld, BoxQueryTakesOwnersUpToTheCapacity)
{
    SimulationWorld* w = qSimulationCreate(nullptr, 8, 0, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    std::vector<SimulationBody*> inside;
    for (int i = 0; i < 5; ++i)
    {
        const float x = float(i);
        inside.push_back(Body(BodyDynamic, {x, 0, 0, 1}, {x + 1, 1, 1, 1}));
        qSimulationLinkBody(w, inside.back(), qCollisionNodeInvalid());
    }
    // At x 50 this body lies outside the query box, which spans x from -1 to 10.
    SimulationBody* far = Body(BodyDynamic, {50, 0, 0, 1}, {51, 1, 1, 1});
    qSimulationLinkBody(w, far, qCollisionNodeInvalid());
    // One body in a category of its own (0x100) to filter on.
    qCollisionNodeSetFlags(qBodyNode(inside[4]), 0x100, 0x100, 0, 0, false, false);

    const CollisionBox box = {{-1, -1, -1, 1}, {10, 2, 2, 1}};
    struct Case
    {
        int capacity;
        uint32_t group, mask;
        int count;
    };
    // Capacity 2 caps the count at 2; capacity 8 gets all five inside bodies; mask 0x100 leaves
    // out inside[4]; group 0x40 with mask 0x2 matches none; capacity 0 with no array still counts
    // all five.
    const Case cases[] = {{2, 0, 0, 2}, {8, 0, 0, 5}, {8, 0, 0x100, 4}, {8, 0x40, 0x2, 0}, {0, 0, 0, 5}};
    for (const Case& c : cases)
    {
        void* results[8] = {};
        const int count = qSimulationBoxQuery(w, box, c.group, c.mask, c.capacity ? results : nullptr,
                                              c.capacity, nullptr, nullptr);
        EXPECT_EQ(count, c.count) << c.capacity << " " << c.mask;
        for (int i = 0; i < count && c.capacity; ++i)
        {
            EXPECT_NE(results[i], far);
            EXPECT_NE(std::find(inside.begin(), inside.end(), results[i]), inside.end());
        }
    }

    // A visitor sees each owner; returning 0 stops the walk.
    std::vector<void*> seen;
    gSeen = &seen;
    gStopAfter = 0;
    EXPECT_EQ(qSimulationBoxQuery(w, box, 0, 0, nullptr, 0, See, nullptr), 5);
    EXPECT_EQ(seen.size(), 5u);
    seen.clear();
    gStopAfter = 3;
    EXPECT_EQ(qSimulationBoxQuery(w, box, 0, 0, nullptr, 0, See, nullptr), 3);
    gSeen = nullptr;
    // The query builds a temporary node and box; pool counts before and after show both were
    // returned.
    const uint32_t nodes = CollisionNodePool.CountUsed();
    const uint32_t boxes = CollisionAABoxPool.CountUsed();
    qSimulationBoxQuery(w, box, 0, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(CollisionNodePool.CountUsed(), nodes); // the temporary node went back
    EXPECT_EQ(CollisionAABoxPool.CountUsed(), boxes);
    qSimulationDestroy(w);
    DestroyNodes();
}

TEST_F(SimWorld, InstalledHooksReachTheWorldLayer)
{
    EXPECT_NE(SimWorldHooks.collisionNodeDestroy, nullptr);
    CollisionNodeHandle n = qCollisionNodeInvalid();
    // A node with no box and its own handle as owner is enough to exercise the installed hooks.
    ASSERT_EQ(qCollisionNodeCreate(&n, 0, &n, nullptr, "test", 0), 1);
    // Setting 0x10 in the flag words is what makes the node read as asleep.
    qCollisionNodeUpdateFlags(&n, 0x10, 0x10, 0x10, 0x10, 0, 0);
    EXPECT_TRUE(qCollisionNodeAsleep(n));
    qCollisionBeginDeferredRefresh();
    qCollisionFlushDeferredRefresh();
    // After a begin and a flush the deferral is off again.
    EXPECT_EQ(qCollisionDeferralOn(), 0);
    qCollisionNodeDestroy(&n, "test", 0);
    EXPECT_FALSE(qCollisionNodeValid(n));
}
} // namespace

namespace
{
TEST_F(SimWorld, SectorStaticNodeGoesToTheTopLevel)
{
    SimulationWorld* w = qSimulationCreate(nullptr, 4, 0, nullptr, 0, 0, 0, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    uint32_t word = 0xFFFFFFFF;
    // A null world is refused and the output word is left untouched.
    EXPECT_FALSE(qSimulationCreateStaticNode(nullptr, &word));
    EXPECT_EQ(word, 0xFFFFFFFFu);
    ASSERT_TRUE(qSimulationCreateStaticNode(w, &word));
    CollisionNodeHandle node = qCollisionNodeFromWord(word);
    ASSERT_TRUE(qCollisionNodeValid(node));
    EXPECT_EQ(qCollisionNodeWorld(node), w->collisionWorld);
    EXPECT_FALSE(qCollisionNodeValid(qCollisionNodeRef(node, NodeParent)));
    // The node sits at the top level with no parent, has 0x441 in its state, has bounds, and
    // raises the world's node count from 1 to 2.
    EXPECT_EQ(qCollisionNodeState(node) & 0x441u, 0x441u);
    EXPECT_NE(qCollisionNodeGetBounds(node), nullptr);
    EXPECT_EQ(w->collisionWorld->nodeCount, 2u);
    // Destroying it (as a sector's shutdown does) takes it out of the world and frees its slot; the word is
    // not found again.
    const uint32_t used = CollisionNodePool.CountUsed();
    qSimulationDestroyStaticNode(word);
    EXPECT_EQ(w->collisionWorld->nodeCount, 1u);
    EXPECT_EQ(CollisionNodePool.CountUsed(), used - 1);
    // The word 0xFFFFFFFF, never handed out, goes to destroy as well; only the first call changes
    // the counts checked above.
    qSimulationDestroyStaticNode(0xFFFFFFFF);
    qSimulationDestroy(w);
}

TEST_F(SimWorld, DestroyFreesTheJointsItOwns)
{
    // Two joints in one world: the world-owned one is freed with it (ASan reports it otherwise), the other
    // only leaves the world.
    SimulationWorld* w = qSimulationCreate(nullptr, 4, 0, nullptr, 0, 0, 4, 0, -1, 0);
    ASSERT_NE(w, nullptr);
    SimulationBody* a = Body(BodyDynamic, {0, 0, 0, 1}, {1, 1, 1, 1});
    SimulationBody* b = Body(BodyDynamic, {2, 0, 0, 1}, {3, 1, 1, 1});
    JointRow* owned = qJointCreateOfKind(nullptr, a, b, nullptr, nullptr, 0, JointBall, nullptr, 0);
    JointRow* kept = qJointCreateOfKind(nullptr, a, b, nullptr, nullptr, 0, JointBall, nullptr, 0);
    ASSERT_NE(owned, nullptr);
    ASSERT_NE(kept, nullptr);
    // Only this joint carries JointWorldOwned, so destroying the world frees it; the other is only
    // unlinked, with world and nextJoint cleared, and must be destroyed here.
    qJointSetFlags(owned, JointWorldOwned, JointWorldOwned);
    qSimulationAddJoint(w, owned, 0);
    qSimulationAddJoint(w, kept, 0);
    qSimulationDestroy(w);
    EXPECT_EQ(kept->world, nullptr);
    EXPECT_EQ(kept->nextJoint, nullptr);
    qJointDestroy(kept);
    DestroyNodes();
}
} // namespace
