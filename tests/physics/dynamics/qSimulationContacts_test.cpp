// Contact rings from raw contacts, their check, release and the resting reuse, across sub-steps.
#include "physics/dynamics/qSimulationContacts.h"

#include "ContactTestWorld.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyMotion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Up normal with w = 1. Most tests use it as the raw contact normal.
const Vec4 kCtUp = {0, 1, 0, 1};

// Shared by the counting callback and reset in SetUp, so each test starts with zero calls and an
// answer of 1.
int gCtCallbackCalls = 0;
int gCtCallbackAnswer = 1;
// Ignores every argument, counts each call and returns the current answer. The tests treat an
// answer of 0 as a veto that releases the ring and 1 as acceptance.
int CtCountingCallback(SimulationWorld*, SimulationBody*, SimulationBody*, void*, int, int)
{
    ++gCtCallbackCalls;
    return gCtCallbackAnswer;
}

// Resets the callback globals before each test, because an earlier test can leave the answer at 0
// and would otherwise veto contacts in the next one.
struct Rings : testing::Test
{
    void SetUp() override
    {
        gCtCallbackCalls = 0;
        gCtCallbackAnswer = 1;
    }
};

TEST_F(Rings, ThreeRawContactsMakeOneClosedRing)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* box = t.Box({0, 0.4f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f);
    // Three raw contacts of the same box/floor pair, at x = 0, 0.1 and 0.2, each with depth 0.2.
    for (int i = 0; i < 3; ++i)
        t.Raw(box, floor, {float(i) * 0.1f, 0, 0, 1}, kCtUp, 0.2f);
    qSimulationBuildContacts(t.world);

    SimulationWorld* w = t.world;
    EXPECT_EQ(w->contactCount, 3);
    // contactLast is the index of the last used record, so it is 2 for records in slots 0 to 2.
    EXPECT_EQ(w->contactLast, 2);
    for (int i = 0; i < 3; ++i)
    {
        const SimulationContact& r = w->contacts[i];
        EXPECT_EQ(r.flags, 0x1001u | ContactFrictionValid) << i; // current, active, tangent set
        EXPECT_EQ(r.chainCount, 3);
        EXPECT_EQ(r.pairIndex, i);
        EXPECT_EQ(r.reuseCounter, 0);
        // Record i links forward to (i + 1) % 3 and back to (i + 2) % 3. For example, record 2 has
        // next 0 and prev 1, so walking chainNext from any record visits all three and comes back.
        EXPECT_EQ(r.chainNext, &w->contacts[(i + 1) % 3]);
        EXPECT_EQ(r.chainPrev, &w->contacts[(i + 2) % 3]);
        EXPECT_EQ(w->pairs[i].bodyA, box);
        EXPECT_EQ(w->pairs[i].bodyB, floor);
    }
    // Three records exist, but each body lists the other only once. Both partner entries point at
    // index 2, the last record built for the pair.
    EXPECT_EQ(t.UsedPartners(box), 1);
    EXPECT_EQ(t.UsedPartners(floor), 1);
    EXPECT_EQ(box->partners[0].body, floor);
    EXPECT_EQ(box->partners[0].contactIndex, 2);
    EXPECT_EQ(floor->partners[0].body, box);
    EXPECT_EQ(floor->partners[0].contactIndex, 2);
    EXPECT_EQ(box->state & 0x180u, 0x80u); // the floor is static
    EXPECT_EQ(floor->state & 0x180u, 0x180u);
    // The contacts against the floor give the box a support contact.
    EXPECT_EQ(box->supportContact != nullptr, true);
}

TEST_F(Rings, AFullRecordArrayCutsTheRingShort)
{
    // With room for four records, sphere a's three contacts fill slots 0 to 2 and b's first
    // contact takes slot 3. b's second raw contact finds no slot, so b's ring holds one record
    // that links to itself.
    ContactTestWorld t(4);
    SimulationBody* floor = t.Floor();
    SimulationBody* a = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
    SimulationBody* b = t.Sphere({3, 0.4f, 0, 1}, 0.5f, 1.0f);
    for (int i = 0; i < 3; ++i)
        t.Raw(a, floor, {0, 0, float(i) * 0.1f, 1}, kCtUp, 0.2f);
    t.Raw(b, floor, {3, 0, 0, 1}, kCtUp, 0.2f);
    t.Raw(b, floor, {3, 0, 0.1f, 1}, kCtUp, 0.2f);
    qSimulationBuildContacts(t.world);
    EXPECT_EQ(t.world->contactCount, 4);
    const SimulationContact& last = t.world->contacts[3];
    EXPECT_EQ(last.bodyA, b);
    EXPECT_EQ(last.chainCount, 1);
    EXPECT_EQ(last.chainNext, &last);
}

TEST_F(Rings, DepthDecidesShallowAndWaking)
{
    struct Case
    {
        float depth;
        bool shallow;
        bool wakes;
    };
    // Depths 0.05 and 0.1 are marked shallow and leave both sleeping spheres asleep. Depths 0 and
    // 0.2 are not shallow and wake both bodies.
    const Case cases[] = {
        {0.05f, true, false}, {0.1f, true, false}, {0.0f, false, true}, {0.2f, false, true}};
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* a = t.Sphere({0, 0, 0, 1}, 0.5f, 1.0f);
        SimulationBody* b = t.Sphere({0, 0.9f, 0, 1}, 0.5f, 1.0f);
        // Both bodies sleep before the build so that waking can be seen. The ASSERT stops the case
        // if sleeping did not take.
        qSimulationBodySleep(t.world, a);
        qSimulationBodySleep(t.world, b);
        ASSERT_TRUE(a->state & BodyAsleep);
        t.Raw(b, a, {0, 0.45f, 0, 1}, kCtUp, c.depth);
        qSimulationBuildContacts(t.world);
        const SimulationContact& r = t.world->contacts[0];
        EXPECT_EQ((r.flags & ContactShallow) != 0, c.shallow) << c.depth;
        EXPECT_EQ(!(a->state & BodyAsleep), c.wakes) << c.depth;
        EXPECT_EQ(!(b->state & BodyAsleep), c.wakes) << c.depth;
    }
}

TEST_F(Rings, NormalsSnapToFloorsAndWalls)
{
    struct Case
    {
        Vec4 normal;
        float floorSnap, wallSnap;
        Vec4 expected;
    };
    // A near-up normal snaps to exact +y through the floor's floorSnap, and a near-down one to -y.
    // A near-+x normal snaps to +x through the sphere's wallSnap. A 0.6/0.8 slope stays as it is
    // under both snaps.
    const Case cases[] = {
        {{0.05f, 0.998f, 0, 1}, 0.01f, 0.0f, {0, 1, 0, 1}},
        {{0.99f, 0.05f, 0, 1}, 0.0f, 0.1f, {1, 0, 0, 1}},
        {{0.05f, -0.998f, 0, 1}, 0.01f, 0.0f, {0, -1, 0, 1}},
        {{0.6f, 0.8f, 0, 1}, 0.01f, 0.1f, {0.6f, 0.8f, 0, 1}},
    };
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* floor = t.Floor();
        SimulationBody* s = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
        floor->floorSnap = c.floorSnap; // the larger of the two bodies' values counts
        s->wallSnap = c.wallSnap;
        t.Raw(s, floor, {0, 0, 0, 1}, c.normal, 0.2f);
        qSimulationBuildContacts(t.world);
        const SimulationContact& r = t.world->contacts[0];
        EXPECT_NEAR(r.record.normal.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.record.normal.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.record.normal.z, c.expected.z, 1e-6f);
        EXPECT_EQ(r.secondNormal.x, c.normal.x); // the raw normal is kept
        EXPECT_EQ(r.secondNormal.y, c.normal.y);
    }
}

TEST_F(Rings, ARingNotMadeCurrentAgainIsReleasedAtTheNextCheck)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
    // Two raw contacts of one pair make a single ring of two records.
    t.Raw(s, floor, {0, -0.1f, 0, 1}, kCtUp, 0.2f);
    t.Raw(s, floor, {0.1f, -0.1f, 0, 1}, kCtUp, 0.2f);
    qSimulationBuildContacts(t.world);

    // First check: current, accepted.
    qSimulationCheckContacts(t.world);
    EXPECT_EQ(t.world->contactCount, 2);
    EXPECT_EQ(t.world->contacts[0].flags & (ContactSeen | ContactCurrent), ContactSeen);
    EXPECT_EQ(t.world->contacts[1].flags & (ContactSeen | ContactCurrent), ContactSeen);

    // Second check without a collision pass in between: released, partners forgotten.
    qSimulationCheckContacts(t.world);
    EXPECT_EQ(t.world->contactCount, 0);
    EXPECT_EQ(t.world->contacts[0].flags, 0u);
    EXPECT_EQ(t.world->pairs[0].bodyA, nullptr);
    EXPECT_EQ(t.UsedPartners(s), 0);
    EXPECT_EQ(t.UsedPartners(floor), 0);
    EXPECT_EQ(s->state & 0x180u, 0u);
}

TEST_F(Rings, ExcludesThatFailThePairRuleRelease)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
    t.Raw(s, floor, {0, -0.1f, 0, 1}, kCtUp, 0.2f);
    qSimulationBuildContacts(t.world);
    const CollisionNodeHandle node = qBodyNode(s);
    // Adds all of the floor's category bits except 0x10 to the sphere's excludes after the build.
    // This way only the check, not the build, sees the pair rule fail.
    qCollisionNodeExcludes(node) |= qCollisionNodeCategories(qBodyNode(floor)) & ~0x10u;
    qSimulationCheckContacts(t.world);
    EXPECT_EQ(t.world->contactCount, 0);
    EXPECT_EQ(t.UsedPartners(s), 0);
}

TEST_F(Rings, CallbacksVetoAndASharedCallbackRunsOnce)
{
    struct Case
    {
        bool onA, onB;
        int answer;
        int calls;
        int records;
    };
    // A callback set on both bodies is still called once per stage. A veto from either body alone
    // at build time leaves no record. With no callback there are no calls and the record stays.
    const Case cases[] = {
        {true, true, 1, 1, 1},  // shared by both: once
        {true, false, 0, 1, 0}, // veto releases the ring
        {false, true, 0, 1, 0}, // B's veto too
        {false, false, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* a = t.Sphere({0, 0, 0, 1}, 0.5f, 1.0f);
        SimulationBody* b = t.Sphere({0, 0.9f, 0, 1}, 0.5f, 1.0f);
        if (c.onA)
            a->contactCallback = CtCountingCallback;
        if (c.onB)
            b->contactCallback = CtCountingCallback;
        gCtCallbackCalls = 0;
        gCtCallbackAnswer = c.answer;
        t.Raw(a, b, {0, 0.45f, 0, 1}, kCtUp, 0.2f);
        qSimulationBuildContacts(t.world);
        EXPECT_EQ(gCtCallbackCalls, c.calls);
        EXPECT_EQ(t.world->contactCount, c.records);
        if (c.records)
        {
            // The check asks again and a veto there releases.
            gCtCallbackCalls = 0;
            gCtCallbackAnswer = 0;
            qSimulationCheckContacts(t.world);
            EXPECT_EQ(gCtCallbackCalls, c.calls);
            // The check's veto releases the ring only when a callback exists. With none, nothing
            // is asked and the record survives.
            EXPECT_EQ(t.world->contactCount, c.calls ? 0 : 1);
        }
    }
}

TEST_F(Rings, ARestingSupportIsReusedThreePassesInFour)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 1.0f);
    s->flags |= 0x900u; // never tested for sleep, no rotation: may rest on one support
    // A single shallow raw contact of depth 0.05 gives a one-record ring that the check then
    // accepts.
    t.Raw(s, floor, {0, -0.05f, 0, 1}, kCtUp, 0.05f);
    qSimulationBuildContacts(t.world);
    qSimulationCheckContacts(t.world);
    SimulationContact& r = t.world->contacts[0];
    ASSERT_EQ(r.chainCount, 1);
    ASSERT_EQ(s->state & 0x180u, 0x80u);

    struct Pass
    {
        int age;
        bool reused;
    };
    // Ages 1 to 3 are reused and age 4 is not. Reuse stops once the counter reaches 4.
    const Pass passes[] = {{1, true}, {2, true}, {3, true}, {4, false}};
    for (const Pass& p : passes)
    {
        // Each pass restores the age, the depth and the cleared Current/Seen bits, so every pass
        // starts from the same ring.
        r.reuseCounter = p.age;
        r.record.depth = 0.05f;
        r.flags &= ~(ContactCurrent | ContactSeen);
        // The predicted position is 0.01 below the current one. A reused support adds that drop to
        // its depth: 0.05 + 0.01 = 0.06.
        s->predictedPosition = qSimAdd3(s->position, {0, -0.01f, 0, 0});
        qSimulationCollisionPass(t.world);
        // The test reads the 0x4000 bit on the sphere's collision node as the sign that the
        // support was kept.
        const bool kept = (qCollisionNodeState(qBodyNode(s)) & 0x4000u) != 0;
        EXPECT_EQ(kept, p.reused) << p.age;
        // A kept support is passed over by the pair search; otherwise the pair is tested again.
        EXPECT_EQ(t.world->contactSlotCount == 0, p.reused) << p.age;
        if (p.reused)
        {
            EXPECT_NEAR(r.record.depth, 0.06f, 1e-6f);
            // A reused record is aged by one and set to 0x1002. A record that is not reused keeps
            // its counter.
            EXPECT_EQ(r.reuseCounter, p.age + 1);
            EXPECT_EQ(r.flags & 0x1002u, 0x1002u);
        }
        else
            EXPECT_EQ(r.reuseCounter, p.age);
    }
}

TEST_F(Rings, ARestingSupportUnderItsSystemsNodeMarksThatNodeAsWell)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 1.0f);
    s->flags |= 0x900u;
    t.Raw(s, floor, {0, -0.05f, 0, 1}, kCtUp, 0.05f);
    qSimulationBuildContacts(t.world);
    qSimulationCheckContacts(t.world);
    SimulationContact& r = t.world->contacts[0];
    ASSERT_EQ(r.chainCount, 1);

    SimulationSystem system;
    // The system is zeroed byte by byte, so all of its pointers and nodes start null or zero
    // before its first node is created.
    std::memset(static_cast<void*>(&system), 0, sizeof system);
    CollisionNodeHandle& own = system.nodes[0];
    own = qCollisionNodeInvalid();
    // The create call must return 1. The ASSERT stops the test before the node is used as a parent
    // if creation failed.
    ASSERT_EQ(qCollisionNodeCreate(&own, 0x1041, nullptr, nullptr, "test", 0), 1);
    // A reference to the body node's parent slot, so the loop can reparent the node directly.
    // parentBefore keeps the original so it can be restored.
    CollisionNodeHandle& parent = qCollisionNodeRef(qBodyNode(s), NodeParent);
    const CollisionNodeHandle parentBefore = parent;
    s->system = &system;

    struct Pass
    {
        bool underSystem;
        int age;
        bool marked; // the system's node after the pass
    };
    // Reused under the system's node: marked; a pass that tests the pair again clears it; a body whose node
    // hangs elsewhere leaves the system's node alone.
    const Pass passes[] = {{true, 1, true}, {true, 4, false}, {false, 1, false}};
    for (const Pass& p : passes)
    {
        parent = p.underSystem ? own : parentBefore;
        // When the body's node hangs elsewhere, the bit left by an earlier pass is cleared first.
        // This way the expectation sees only what this pass does.
        if (!p.underSystem)
            qCollisionNodeState(own) &= ~0x4000u;
        r.reuseCounter = p.age;
        r.record.depth = 0.05f;
        r.flags &= ~(ContactCurrent | ContactSeen);
        s->predictedPosition = qSimAdd3(s->position, {0, -0.01f, 0, 0});
        qSimulationCollisionPass(t.world);
        EXPECT_EQ((qCollisionNodeState(own) & 0x4000u) != 0, p.marked) << p.age;
    }
    // Undoes the reparenting and detaches the system before the node is released. system is
    // declared after t, so it is destroyed first, and the world must not reach it afterwards.
    parent = parentBefore;
    s->system = nullptr;
    qCollisionNodeRelease(&own);
}

TEST_F(Rings, ReleasingABodysContactsClearsItsState)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* a = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
    SimulationBody* b = t.Sphere({0, 1.3f, 0, 1}, 0.5f, 1.0f);
    // a rests on the floor and b rests on a, so a takes part in two rings.
    t.Raw(a, floor, {0, -0.1f, 0, 1}, kCtUp, 0.2f);
    t.Raw(b, a, {0, 0.85f, 0, 1}, kCtUp, 0.2f);
    qSimulationBuildContacts(t.world);
    ASSERT_EQ(a->state & 0x180u, 0x180u);
    ASSERT_NE(a->supportContact, nullptr);
    // Releasing a's contacts drops both rings. b and the floor lose their partner entries, and the
    // body bits clear on a and b alike.
    qBodyReleaseContacts(t.world, a);
    EXPECT_EQ(a->state & 0x180u, 0u);
    EXPECT_EQ(a->supportContact, nullptr);
    EXPECT_EQ(t.world->contactCount, 0);
    EXPECT_EQ(t.UsedPartners(b), 0);
    EXPECT_EQ(t.UsedPartners(floor), 0);
    EXPECT_EQ(b->state & 0x180u, 0u);
}

// A callback that removes its other body: the removal waits for the end of the stage.
int CtRemovingCallback(SimulationWorld* w, SimulationBody*, SimulationBody* other, void*, int, int)
{
    // The callback accepts the contact, yet the removal it asks for still drops the ring once the
    // stage ends.
    qSimulationRemoveBody(w, other);
    EXPECT_EQ(other->world, w); // still there during the stage
    return 1;
}

TEST_F(Rings, ABodyRemovedFromACallbackLeavesAfterTheStage)
{
    ContactTestWorld t;
    SimulationBody* a = t.Sphere({0, 0, 0, 1}, 0.5f, 1.0f);
    SimulationBody* b = t.Sphere({0, 0.9f, 0, 1}, 0.5f, 1.0f);
    a->contactCallback = CtRemovingCallback;
    t.Raw(a, b, {0, 0.45f, 0, 1}, kCtUp, 0.2f);
    qSimulationBuildContacts(t.world);
    EXPECT_EQ(b->world, nullptr);
    EXPECT_EQ(t.world->contactCount, 0);
    // With b gone, a keeps no partner and no record remains.
    EXPECT_EQ(t.UsedPartners(a), 0);
}

TEST_F(Rings, ACollisionPassAndBuildMakeRingsOfTouchingBodies)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    // No raw contacts are given here. The collision pass finds the sphere, radius 0.5 at height
    // 0.45, overlapping the floor by 0.5 - 0.45 = 0.05. The far sphere at (5, 3) touches nothing.
    SimulationBody* s = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 1.0f);
    SimulationBody* far = t.Sphere({5, 3, 0, 1}, 0.5f, 1.0f);
    qSimulationCollisionPass(t.world);
    ASSERT_GE(t.world->contactSlotCount, 1);
    EXPECT_EQ(t.world->contactSlots[0].bodyA, s);
    EXPECT_EQ(t.world->contactSlots[0].bodyB, floor);
    qSimulationBuildContacts(t.world);
    EXPECT_GE(t.world->contactCount, 1);
    EXPECT_NEAR(t.world->contacts[0].record.depth, 0.05f, 1e-5f);
    EXPECT_EQ(t.UsedPartners(far), 0);
    // The check accepts the current ring; a second pass finds the pair again and hands the old ring over.
    qSimulationCheckContacts(t.world);
    qSimulationCollisionPass(t.world);
    // A non-null previous shows the slot carries the ring that the earlier build made and the
    // check accepted.
    EXPECT_NE(t.world->contactSlots[0].previous, nullptr);
}

TEST_F(Rings, AMovedBodyRefreshesItsCurrentRings)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 1.0f);
    qSimulationCollisionPass(t.world);
    qSimulationBuildContacts(t.world);
    ASSERT_EQ(t.world->contactCount, 1);
    // Lowering the sphere to 0.3 deepens the overlap to 0.5 - 0.3 = 0.2. The sync refreshes the
    // same record in place, with reuse counter 1 and the Current bit set.
    s->position.y = 0.3f; // deeper
    qBodySyncCollision(t.world, s);
    ASSERT_EQ(t.world->contactCount, 1);
    const SimulationContact& r = t.world->contacts[s->partners[0].contactIndex];
    EXPECT_NEAR(r.record.depth, 0.2f, 1e-5f);
    EXPECT_EQ(r.reuseCounter, 1);
    EXPECT_TRUE(r.flags & ContactCurrent);
    s->position.y = 2.0f; // apart: the refresh finds nothing and releases
    qBodySyncCollision(t.world, s);
    EXPECT_EQ(t.world->contactCount, 0);
    EXPECT_EQ(t.UsedPartners(floor), 0);
}
} // namespace
