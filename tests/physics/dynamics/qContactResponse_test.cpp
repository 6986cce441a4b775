// Contact callbacks over the raw contacts, the pre-pass and post-pass, and the impulse helpers with exact
// velocities.
#include "physics/dynamics/qContactResponse.h"

#include "ContactTestWorld.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/qSimulationContacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Upward contact normal used by most of the raw contacts below.
const Vec4 kCrUp = {0, 1, 0, 1};

// Counters written by the callbacks below; SetUp zeroes both for each test.
int gCrAcceptCalls = 0, gCrFilterCalls = 0;
// Body whose pairs CrRefusePair turns down; each loop iteration sets it to that iteration's new
// sphere.
SimulationBody* gCrRefused = nullptr;
// Refuses a pair only when its first body is gCrRefused; the second body is not looked at.
int CrRefusePair(SimulationWorld*, SimulationBody* a, SimulationBody*)
{
    ++gCrAcceptCalls;
    return a != gCrRefused;
}
int CrKeepPair(SimulationWorld*, SimulationBody*, SimulationBody*)
{
    ++gCrAcceptCalls;
    return 1;
}
// Body contact filter that counts its calls and keeps the contact by returning 1.
int CrCountFilter(SimulationWorld*, SimulationBody*, SimulationBody*, void*, int, int)
{
    ++gCrFilterCalls;
    return 1;
}

// SimMaterialTable is global and tests write entry 1, so SetUp saves entries 0 and 1 and TearDown
// puts them back; otherwise one test's restitution would leak into the next.
struct Response : testing::Test
{
    SimMaterial saved[2];
    void SetUp() override
    {
        gCrAcceptCalls = gCrFilterCalls = 0;
        saved[0] = SimMaterialTable[0];
        saved[1] = SimMaterialTable[1];
    }
    void TearDown() override
    {
        SimMaterialTable[0] = saved[0];
        SimMaterialTable[1] = saved[1];
    }
};

TEST_F(Response, PairAcceptanceAndSystemBodies)
{
    // accept is the world's pair callback, bits are extra interaction bits on the first sphere,
    // filterCalls is the expected count of body filter calls and slotsLeft the contact slots left
    // afterwards.
    struct Case
    {
        SimPairAcceptFn accept;
        uint32_t bits;
        int filterCalls;
        int slotsLeft;
    };
    // Three raw contacts go in, two on sphere a and one on other. Refused: a's two are dropped, 1
    // slot left, no filter call. Kept: all 3 stay and the filter runs once for a's pair, not once
    // per contact. With 0x20000000 or 0x40000000 set the filter still runs once, then a's two
    // contacts are removed.
    const Case cases[] = {
        {CrRefusePair, 0, 0, 1},         // refused pair gone, no body callback; the other pair stays
        {CrKeepPair, 0, 1, 3},           // kept
        {CrKeepPair, 0x20000000u, 1, 1}, // a system body: seen, then removed
        {nullptr, 0x40000000u, 1, 1},
    };
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* floor = t.Floor();
        SimulationBody* a = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
        SimulationBody* other = t.Sphere({5, 0.4f, 0, 1}, 0.5f, 1.0f);
        a->contactFilter = CrCountFilter;
        a->interactionMask |= c.bits;
        t.world->contactCallbacks.pairAccept = c.accept;
        gCrRefused = a;
        t.Raw(a, floor, {0, -0.1f, 0, 1}, kCrUp, 0.1f);
        t.Raw(a, floor, {0.1f, -0.1f, 0, 1}, kCrUp, 0.1f);
        t.Raw(other, floor, {5, -0.1f, 0, 1}, kCrUp, 0.1f);
        // The counter is zeroed again here so that only calls made by qContactPairCallbacks are
        // counted.
        gCrFilterCalls = 0;
        qContactPairCallbacks(t.world);
        EXPECT_EQ(gCrFilterCalls, c.filterCalls);
        EXPECT_EQ(t.world->contactSlotCount, c.slotsLeft);
        // In every case the last slot still holds other's contact, so removing a's contacts leaves
        // the surviving pair at the end.
        EXPECT_EQ(t.world->contactSlots[t.world->contactSlotCount - 1].bodyA, other);
    }
}

// Records the record-response calls of the post-pass.
std::vector<std::pair<SimulationContact*, float>>* gCrAnswers = nullptr;
// gCrAnswers must point at a live vector while the post-pass runs; the test points it at a local
// and clears it right after the call.
void CrRecordAnswer(SimulationWorld*, SimulationContact* r, float scale)
{
    gCrAnswers->emplace_back(r, scale);
}

TEST_F(Response, PostPassAnswersEachApproachingPointOfARing)
{
    struct Case
    {
        float thirdNormalY;
        int answers;
    };
    // The box falls at -1 in y. With the third normal up, all three points approach and are
    // answered. With it pointing down, that point separates, so only 2 answers come back. All
    // three are still flagged handled.
    const Case cases[] = {{1.0f, 3}, {-1.0f, 2}};
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* floor = t.Floor();
        SimulationBody* box = t.Box({0, 0.45f, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 1.0f);
        box->linearVelocity = {0, -1, 0, 1};
        t.Raw(box, floor, {-0.5f, -0.05f, 0, 1}, kCrUp, 0.05f);
        t.Raw(box, floor, {0.5f, -0.05f, 0, 1}, kCrUp, 0.05f);
        t.Raw(box, floor, {0, -0.05f, 0.5f, 1}, {0, c.thirdNormalY, 0, 1}, 0.05f);
        qSimulationBuildContacts(t.world);
        ASSERT_EQ(t.world->contacts[0].chainCount, 3);
        box->interactionMask |= 0x80u;
        floor->interactionMask |= 0x80u;
        std::vector<std::pair<SimulationContact*, float>> answers;
        gCrAnswers = &answers;
        t.world->contactCallbacks.recordResponse = CrRecordAnswer;
        qContactPostPass(t.world);
        gCrAnswers = nullptr;
        ASSERT_EQ(int(answers.size()), c.answers);
        for (const auto& a : answers)
            EXPECT_FLOAT_EQ(a.second, 1.0f / 3.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(t.world->contacts[i].flags & ContactHandled);
    }
}

TEST_F(Response, RestitutionAndFrictionGiveExactVelocities)
{
    struct Case
    {
        float restitution, friction;
        Vec4 before, after;
    };
    // The sphere moves 0.5 along x and -2 along the normal. Restitution 0 removes only the -2.
    // Restitution 1 turns it into +2. Friction 1 also removes the 0.5 slide.
    const Case cases[] = {
        {0.0f, 0.0f, {0.5f, -2, 0, 1}, {0.5f, 0, 0, 1}}, // loses its normal velocity exactly
        {1.0f, 0.0f, {0.5f, -2, 0, 1}, {0.5f, 2, 0, 1}}, // reversed
        {0.0f, 1.0f, {0.5f, -2, 0, 1}, {0, 0, 0, 1}},    // full friction stops the slide
    };
    for (const Case& c : cases)
    {
        // Restitution multiplies the two bodies' values: both use material 1.
        SimMaterialTable[1].restitution = std::sqrt(c.restitution);
        ContactTestWorld t;
        SimulationBody* floor = t.Floor(0.0f, 1);
        SimulationBody* s = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 2.0f, 1);
        // Each side gets the square root, as restitution does, so a product of the two equals
        // c.friction; for example sqrt(1) x sqrt(1) = 1.
        s->frictionOverride = std::sqrt(c.friction);
        floor->frictionOverride = std::sqrt(c.friction);
        s->linearVelocity = c.before;
        SimulationContact r{};
        r.bodyA = s;
        r.bodyB = floor;
        r.record.point = s->position; // at the centre: no turning, exact numbers
        r.record.normal = kCrUp;
        // The floor is still, so the relative velocity is just the sphere's own velocity.
        r.relativeVelocity = c.before;
        qContactRecordResponse(t.world, &r, 1.0f);
        EXPECT_NEAR(s->linearVelocity.x, c.after.x, 1e-5f);
        EXPECT_NEAR(s->linearVelocity.y, c.after.y, 1e-5f);
        EXPECT_NEAR(s->linearVelocity.z, c.after.z, 1e-5f);
        EXPECT_EQ(floor->linearVelocity.y, 0.0f); // the static side does not respond
    }
}

// A body asleep under an awake one takes none of their impulse, so none of it is reckoned to it: the awake
// body is stopped whole by one impulse, where it once kept half its approach.
TEST_F(Response, AnImpulseAgainstASleepingBodyStopsTheAwakeOne)
{
    // Both spheres have mass 1 and restitution is 0. Both awake: momentum 1 x -2 is shared as -1
    // each. Lower asleep: upper ends at 0 and lower stays at 0.
    for (bool lowerAsleep : {true, false})
    {
        SCOPED_TRACE(lowerAsleep ? "lower asleep" : "both awake");
        SimMaterialTable[1].restitution = 0.0f;
        ContactTestWorld t;
        SimulationBody* upper = t.Sphere({0, 0.9f, 0, 1}, 0.5f, 1.0f, 1);
        SimulationBody* lower = t.Sphere({0, 0, 0, 1}, 0.5f, 1.0f, 1);
        if (lowerAsleep)
            lower->state |= BodyAsleep;
        upper->linearVelocity = {0, -2, 0, 1};
        SimulationContact r{};
        r.bodyA = upper;
        r.bodyB = lower;
        r.record.point = {0, 0.45f, 0, 1}; // on the line of the centres: no turning
        r.record.normal = kCrUp;
        r.relativeVelocity = upper->linearVelocity;
        qContactRecordResponse(t.world, &r, 1.0f);
        // Awake, the pair meets at the common velocity.
        EXPECT_NEAR(upper->linearVelocity.y, lowerAsleep ? 0.0f : -1.0f, 1e-5f);
        EXPECT_NEAR(lower->linearVelocity.y, lowerAsleep ? 0.0f : -1.0f, 1e-5f);
    }
}

TEST_F(Response, AFrictionImpulseNeverExceedsItsLimit)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.45f, 0, 1}, 0.5f, 2.0f);
    s->frictionOverride = 1.0f;
    floor->frictionOverride = 0.5f; // mu 0.5
    // The combined friction is 1.0 x 0.5 = 0.5, and f1 and f2 scale the limit. A slide of ±10
    // changes by the capped 0.15; a slide of 0.1 is under the cap and stops, a change of 0.1.
    const float f1 = 0.3f, f2 = 2.0f;
    struct Case
    {
        float slide;
        float expectedChange;
    };
    // Limit 0.5 x 0.3 x 2 = 0.3 of impulse, 0.15 of velocity for mass 2; a slow slide stops outright.
    const Case cases[] = {{10.0f, 0.15f}, {-10.0f, 0.15f}, {0.1f, 0.1f}};
    for (const Case& c : cases)
    {
        s->linearVelocity = {c.slide, 0, 0, 1};
        SimulationContact r{};
        r.bodyA = s;
        r.bodyB = floor;
        r.record.point = s->position;
        r.record.normal = kCrUp;
        const Vec4 d = {c.slide, 0, 0, 1};
        qContactFrictionImpulse(t.world, &r, s, floor, false, true, d, f1, f2);
        EXPECT_NEAR(std::fabs(s->linearVelocity.x - c.slide), c.expectedChange, 1e-5f) << c.slide;
        // The slide's magnitude never grows, so the friction impulse never pushes past zero.
        EXPECT_LT(std::fabs(s->linearVelocity.x), std::fabs(c.slide) + 1e-6f);
    }
}

// Records what the pre-pass hands to the impulse callback.
struct CrImpulseCall
{
    // Whether the pre-pass sent impulse to B and to A, and the inverse mass it passed.
    bool toB, toA;
    float inverseMass;
};
std::vector<CrImpulseCall>* gCrImpulses = nullptr;
// Only the two flags and the first float are kept; the final float is ignored.
void CrRecordImpulse(SimulationWorld*, SimulationContact*, bool toB, bool toA, float w, float)
{
    gCrImpulses->push_back({toB, toA, w});
}

TEST_F(Response, AShallowContactDoesNotPushASleepingBody)
{
    struct Case
    {
        float depth;
        bool bAsleep;
        bool toB;
    };
    // At depth 0.05 a sleeping B gets no impulse, while an awake B does. At 0.2 even a sleeping B
    // is pushed. The inverse mass is 1/1 + 1/2 = 1.5 in every case.
    const Case cases[] = {{0.05f, true, false}, {0.05f, false, true}, {0.2f, true, true}};
    for (const Case& c : cases)
    {
        ContactTestWorld t;
        SimulationBody* a = t.Sphere({0, 0, 0, 1}, 0.5f, 1.0f);
        SimulationBody* b = t.Sphere({0, 0.9f, 0, 1}, 0.5f, 2.0f);
        SimulationContact r{};
        r.bodyA = a;
        r.bodyB = b;
        r.flags = ContactActive;
        r.record.point = {0, 0.45f, 0, 1};
        r.record.normal = kCrUp;
        r.record.depth = c.depth;
        if (c.bAsleep)
            b->state |= BodyAsleep;
        std::vector<CrImpulseCall> calls;
        gCrImpulses = &calls;
        t.world->contactCallbacks.impulse = CrRecordImpulse;
        qContactRespond(t.world, &r, 1.0f / 60.0f);
        gCrImpulses = nullptr;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].toB, c.toB);
        EXPECT_TRUE(calls[0].toA);
        // The sum stays 1.5 even when B is not pushed, so a sleeping B's inverse mass is not
        // dropped from it.
        EXPECT_FLOAT_EQ(calls[0].inverseMass, 1.5f); // both inverse masses are kept
        EXPECT_TRUE(r.flags & ContactHandled);
    }
}

TEST_F(Response, PrePassAnswersRecordsOfBodiesThatAskForIt)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
    t.Raw(s, floor, {0, -0.1f, 0, 1}, kCrUp, 0.1f);
    qSimulationBuildContacts(t.world);
    std::vector<CrImpulseCall> calls;
    gCrImpulses = &calls;
    t.world->contactCallbacks.impulse = CrRecordImpulse;
    qContactPrePass(t.world, 1.0f / 60.0f); // 0x40 is among the default bits
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].toA); // the static floor's group bit keeps it still
    EXPECT_FALSE(calls[0].toB);
    // Clearing 0x40 on the sphere alone stops the pre-pass calling the impulse callback for this
    // record.
    s->interactionMask &= ~0x40u;
    calls.clear();
    qContactPrePass(t.world, 1.0f / 60.0f);
    EXPECT_TRUE(calls.empty());
    gCrImpulses = nullptr;
}

TEST_F(Response, TheDefaultImpulseCallbackPushesOutOfTheFloor)
{
    ContactTestWorld t;
    SimulationBody* floor = t.Floor();
    SimulationBody* s = t.Sphere({0, 0.4f, 0, 1}, 0.5f, 1.0f);
    t.Raw(s, floor, {0, -0.1f, 0, 1}, kCrUp, 0.1f);
    qSimulationBuildContacts(t.world);
    // The velocity is set after the contacts are built; the pre-pass reads it when it responds.
    s->linearVelocity = {0, -1, 0, 1};
    // No impulse callback is installed here, so the world's default one runs.
    qContactPrePass(t.world, 1.0f / 60.0f);
    EXPECT_GT(s->force.y, 0.0f);           // the penetration force
    EXPECT_GT(s->linearVelocity.y, -1.0f); // the approach is cut
}
} // namespace
