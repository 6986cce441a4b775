// Batched pose exchange between simulation systems and their actors.
#include "physics/dynamics/qSimSystemActorJobs.h"

#include "RagdollChainScene.h"
#include "KernelWorkers.h"
#include "SimStepWorld.h"

#include "actor/BuiltActor.h"

#include "actor/qActorInstance.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkWorkerPool.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One dispatch seen by the recording runner: the job name it was given and how many systems that
// batch held.
struct AjCall
{
    std::string name;
    uint32_t count;
};
// Log of dispatches in call order; the fixture clears it in SetUp, and tests clear it again before
// each call whose batches they count.
std::vector<AjCall> gAjCalls;

// Stands in as the job runner: it logs the call, then runs the whole batch itself on the calling
// thread as one range, so each batch has finished before the runner returns and the log keeps the
// order in which the exchange dispatched.
void AjRecordingRunner(const char* name, SimulationSystem** systems, uint32_t count, ParallelForFunction fn,
                       uintptr_t user2)
{
    gAjCalls.push_back({name, count});
    // The system pointer array travels as the first user word, the same place AjCountingJob reads
    // it from; the second user word is forwarded unchanged.
    fn(0, count, 1, reinterpret_cast<uintptr_t>(systems), user2);
}

// A world with only what the two exchanges read: the system list, the awake list and the frame time.
class AjWorld : public testing::Test
{
  protected:
    std::unique_ptr<SimulationWorld> world{new SimulationWorld};
    SimulationSystem head{};
    // Deques keep every element's address stable as more are added, which the intrusive list links
    // and the actor pointers rely on.
    std::deque<SimulationSystem> systems;
    std::deque<ActorInstance> actors;

    void SetUp() override
    {
        // Zeroing wipes the whole world, so the two circular lists must be rebuilt by hand right
        // after; any field not set here reads as zero.
        std::memset(static_cast<void*>(world.get()), 0, sizeof *world);
        world->systemList = &head;
        // An empty circular list is a head whose next and previous both point to itself.
        head.listNext = head.listPrev = &head;
        world->activeHead.activeNext = world->activeHead.activePrev = &world->activeHead;
        // Moving actors receive frameTime times 60 as their step time, so 0.25 gives the 15
        // checked below.
        world->frameTime = 0.25f;
        gAjCalls.clear();
        // From here on, every batch goes through the recording runner; TearDown installs nullptr,
        // which selects the default runner again for later tests.
        qSimSystemSetJobRunner(AjRecordingRunner);
    }
    void TearDown() override { qSimSystemSetJobRunner(nullptr); }

    // Builds a zeroed system and links it just before the head, so list order is the order of Add
    // calls; with withActor, the actor also comes from a deque and stays valid for the fixture's
    // life.
    SimulationSystem* Add(int32_t type, bool withActor, uint32_t flags = 0)
    {
        SimulationSystem& s = systems.emplace_back();
        std::memset(static_cast<void*>(&s), 0, sizeof s);
        // Every handle is set to the invalid handle explicitly rather than left as zero bytes.
        for (CollisionNodeHandle& n : s.nodes)
            n = qCollisionNodeInvalid();
        s.type = type;
        s.flags = flags;
        s.world = world.get();
        if (withActor)
            s.actor = &actors.emplace_back();
        s.listPrev = head.listPrev;
        s.listNext = &head;
        head.listPrev->listNext = &s;
        head.listPrev = &s;
        return &s;
    }
    // Returns the batch sizes in dispatch order, and records a failure for any logged call made
    // under another job name.
    std::vector<uint32_t> Counts(const char* name) const
    {
        std::vector<uint32_t> out;
        for (const AjCall& c : gAjCalls)
        {
            EXPECT_EQ(c.name, name);
            out.push_back(c.count);
        }
        return out;
    }
};

struct BatchCase
{
    int typeTwo;   // systems of type 2 with actors
    int typeZero;  // systems of types 0 and 1 with actors (never batched)
    int noActor;   // type-2 systems without an actor
    // Expected batch sizes in order; an empty list means the exchange dispatched nothing at all.
    std::vector<uint32_t> batches;
};

TEST_F(AjWorld, ActorsFromSystemsBatchesOnlySystemsAboveTypeOne)
{
    // Batches hold at most 128 systems: 300 eligible split as 128, 128 and 44, and 129 as 128 and
    // 1; types 0 and 1 and systems without an actor add nothing, so 128 eligible among 8 others
    // stay one full batch.
    const BatchCase cases[] = {
        {300, 0, 0, {128, 128, 44}},
        {0, 40, 0, {}},
        {128, 3, 5, {128}},
        {129, 0, 0, {128, 1}},
        {0, 0, 7, {}},
    };
    for (const BatchCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.typeTwo << " type 2, " << c.typeZero << " type 0/1");
        // Each case starts from an empty system list; the actors deque is not cleared, but its old
        // actors are no longer reachable from the list.
        systems.clear();
        head.listNext = head.listPrev = &head;
        gAjCalls.clear();
        for (int i = 0; i < c.typeTwo; ++i)
            Add(2 + i % 5, true);
        for (int i = 0; i < c.typeZero; ++i)
            Add(i % 2, true);
        for (int i = 0; i < c.noActor; ++i)
            Add(2, false);
        qSimulationUpdateActorsFromSystems(world.get());
        EXPECT_EQ(Counts("Simulation Update Actors From Systems"), c.batches);
    }
}

// Only a type above 1 that has a world and an actor with zero step time gets the step flag and
// frameTime times 60; a step time already set is left as it was, and no flag is raised.
TEST_F(AjWorld, ActorWithoutFrameTimeIsTakenOverOnlyByMovingTypes)
{
    SimulationSystem* moving = Add(2, true);
    SimulationSystem* still = Add(1, true);
    SimulationSystem* timed = Add(3, true);
    timed->actor->physicsStepTime = 2.0f;
    SimulationSystem* loose = Add(4, true);
    // A system with no world is passed over even though its type and actor qualify.
    loose->world = nullptr;
    qSimulationUpdateActorsFromSystems(world.get());
    EXPECT_TRUE(moving->actor->flags & QA_IF_PHYSICS_STEP);
    EXPECT_FLOAT_EQ(moving->actor->physicsStepTime, 15.0f);
    EXPECT_FALSE(still->actor->flags & QA_IF_PHYSICS_STEP);
    EXPECT_EQ(still->actor->physicsStepTime, 0.0f);
    EXPECT_FALSE(timed->actor->flags & QA_IF_PHYSICS_STEP);
    EXPECT_EQ(timed->actor->physicsStepTime, 2.0f);
    EXPECT_FALSE(loose->actor->flags & QA_IF_PHYSICS_STEP);
}

// Followers are always gathered, so 129 give batches of 128 and 1. Still systems (types 0 and 1)
// with bodies join only in the last fixed step, where the one still system rides in the second
// batch to make 2.
TEST_F(AjWorld, SystemsFromActorsCollectsFollowersAndStillSystemsInTheLastStep)
{
    SimulationBody body{};
    SimulationBody* bodyList[1] = {&body};
    for (int i = 0; i < 129; ++i)
        Add(2, true, SimSystemFollowsActor);
    Add(2, true);                          // neither follows nor still: passed over
    Add(3, false, SimSystemFollowsActor);  // no actor
    SimulationSystem* still = Add(0, true);
    still->bodies = bodyList;              // bodies without links: nothing to place
    still->bodyCount = 1;
    Add(1, true);                          // still but without bodies

    // With no step flags, the still system with bodies is left out.
    world->stepFlags = 0;
    qSimulationSystemsFromActors(world.get(), 1.0f / 60);
    EXPECT_EQ(Counts("Simulation Systems Update From Actors"), (std::vector<uint32_t>{128, 1}));

    gAjCalls.clear();
    world->stepFlags = SimStepLastFixed;
    qSimulationSystemsFromActors(world.get(), 1.0f / 60);
    EXPECT_EQ(Counts("Simulation Systems Update From Actors"), (std::vector<uint32_t>{128, 2}));
}

// Stride callback for BuiltActor that answers 0 to every query.
static uint32_t AjNoVertexStrides(uint8_t, uint32_t)
{
    return 0;
}

// Each case builds a fresh one-node actor, moves its position, runs the exchange and compares the
// root's translation row with that position.
TEST_F(AjWorld, StillAndRagdollSystemsRefreshTheirActorInTheFirstFixedStep)
{
    // An actor moved since its last transform: only the frame's first fixed step brings it up to date, and only
    // for types 0 and 1.
    struct Case
    {
        int32_t type;
        uint32_t stepFlags;
        bool refreshed;
    } cases[] = {{0, SimStepFirstFixed, true}, {1, SimStepFirstFixed | SimStepLastFixed, true},
                 {2, SimStepFirstFixed, false}, {0, 0, false}, {1, SimStepLastFixed, false}};
    for (const Case& c : cases)
    {
        ActorImageBuilder b;
        b.AddNode(3, "hip", 0);
        BuiltActor built(b, AjNoVertexStrides);
        SimulationSystem* s = Add(c.type, false);
        // The actor is attached after Add, which zeroes the system, and points into this
        // iteration's own BuiltActor.
        s->actor = &built.instance;
        // Set after building, so the root keeps its old translation unless the exchange rebuilds
        // it.
        built.instance.position = {3.0f, 0.0f, -1.0f, 1.0f};
        world->stepFlags = c.stepFlags;
        qSimulationSystemsFromActors(world.get(), 1.0f / 60);
        EXPECT_EQ(built.instance.root.m[3][0] == 3.0f && built.instance.root.m[3][2] == -1.0f, c.refreshed)
            << "type " << c.type << " flags " << c.stepFlags;
        // The system is detached from its actor and unlinked before BuiltActor goes out of scope,
        // so later iterations never reach a dead actor through the world's list.
        s->actor = nullptr;
        s->listPrev->listNext = s->listNext;
        s->listNext->listPrev = s->listPrev;
    }
}

// A pose is needed only when the type is 0 or 1, bodyCount is above zero and the last-step
// argument is nonzero; dropping any one of the three gives 0.
TEST(AjNeedsPose, OnlyStillTypesWithBodies)
{
    // A standalone system outside any world is enough, since only the type, the body count and the
    // flag are read.
    SimulationSystem s{};
    for (CollisionNodeHandle& n : s.nodes)
        n = qCollisionNodeInvalid();
    const struct
    {
        int32_t type;
        int32_t bodies;
        int last;
        int expected;
    } cases[] = {{0, 1, 1, 1}, {1, 3, 1, 1}, {0, 0, 1, 0}, {2, 3, 1, 0}, {0, 1, 0, 0}, {6, 1, 1, 0}};
    for (const auto& c : cases)
    {
        s.type = c.type;
        s.bodyCount = c.bodies;
        EXPECT_EQ(qSimSystemNeedsActorPose(&s, c.last), c.expected) << c.type << " " << c.bodies << " " << c.last;
    }
}

// One linked body of mass 2 at the head of the awake list, moving at (4, -6, 2).
class AjDrive : public AjWorld
{
  protected:
    CollisionGeometry geometry{};
    SimulationBody body{};
    BodyNodeLink link{};
    ActorInstance actor;
    SimulationBody ground{};
    SimulationContact contact{};

    void SetUp() override
    {
        AjWorld::SetUp();
        geometry.mass = 2.0f;
        geometry.inverseMass = 0.5f;
        std::memset(static_cast<void*>(&body), 0, sizeof body);
        body.geometry = &geometry;
        // Marks the body as linked, so the driver follows nodeLink to the actor.
        body.flags = BodyNodeLinked;
        body.linearVelocity = {4.0f, -6.0f, 2.0f, 0.0f};
        body.nodeLink = &link;
        // The 0x100 bit is what lets the body be driven; the later case with only 0x1 and 0x2
        // leaves the velocity untouched.
        link.flags = 0x1 | 0x2 | 0x100;
        link.model = &actor;
        // The body is the only member of the circular awake list, so the driver visits it alone.
        body.activeNext = body.activePrev = &world->activeHead;
        world->activeHead.activeNext = world->activeHead.activePrev = &body;
        // A single zero-filled contact slot; only the resting-contact case gives it bodies and a
        // normal.
        world->contacts = &contact;
        world->contactCapacity = 1;
    }
};

TEST_F(AjDrive, ZeroFrameTimeDrivesTowardsRestWithTheDefaultFactor)
{
    actor.motionPosition = {1.0f, 1.0f, 1.0f, 1.0f}; // ignored: the actor does not step
    actor.physicsStepTime = 0.0f;
    // With the one linked body on the awake list, the call returns 1.
    EXPECT_EQ(qSimulationDriveLinkedBodies(world.get()), 1);
    // dv = -v; impulse 0.2 x 2 x dv over mass 2: v x 0.8.
    EXPECT_FLOAT_EQ(body.linearVelocity.x, 3.2f);
    EXPECT_FLOAT_EQ(body.linearVelocity.y, -4.8f);
    EXPECT_FLOAT_EQ(body.linearVelocity.z, 1.6f);
}

TEST_F(AjDrive, FactorOfTheSystemOrTheDefaultForNegative)
{
    SimulationSystem* s = Add(2, false);
    // Linking the body to a system makes the driver read that system's bodyDriveFactor; in the
    // other cases the zeroed body has no system and the default is used.
    body.system = s;
    actor.motionPosition = {0.5f, 0.0f, 0.0f, 1.0f};
    actor.physicsStepTime = 2.0f; // target (15, 0, 0)
    const struct
    {
        float factor;
        float expectedX;
    } cases[] = {{-1.0f, 4.0f + 0.2f * 11.0f}, {0.5f, 4.0f + 0.5f * 11.0f}, {0.0f, 4.0f}};
    // With target x 15 and current x 4, dv.x is 11: factor -1 falls back to the default 0.2 for
    // 6.2, 0.5 gives 9.5, and 0 leaves 4.
    for (const auto& c : cases)
    {
        s->bodyDriveFactor = c.factor;
        // Each case resets the velocity because the previous drive changed it.
        body.linearVelocity = {4.0f, -6.0f, 2.0f, 0.0f};
        qSimulationDriveLinkedBodies(world.get());
        EXPECT_FLOAT_EQ(body.linearVelocity.x, c.expectedX) << c.factor;
    }
    link.flags = 0x1 | 0x2; // without 0x100 the body is not driven
    body.linearVelocity = {4.0f, -6.0f, 2.0f, 0.0f};
    qSimulationDriveLinkedBodies(world.get());
    EXPECT_FLOAT_EQ(body.linearVelocity.x, 4.0f);
}

// Target rest means dv = -v, scaled by 0.2 as before. When the ground has 0x2000, the part of dv
// along the contact normal is dropped if it would push the body into the ground and kept if it
// moves the body away.
TEST_F(AjDrive, RestingContactLosesOnlyTheIntoPart)
{
    // Target rest: dv = (-4, 6, -2). The ground is B, the normal (0, 1, 0) points from it to the body.
    actor.physicsStepTime = 0.0f;
    contact.bodyA = &body;
    contact.bodyB = &ground;
    contact.record.normal = {0.0f, 1.0f, 0.0f, 0.0f};
    // The body's first partner entry names the ground.
    body.partners[0] = {&ground, 0};
    body.linearVelocity = {4.0f, 6.0f, 2.0f, 0.0f}; // dv.y = -6 pushes into the ground
    ground.flags = 0x2000;
    qSimulationDriveLinkedBodies(world.get());
    // x and z get the usual 0.8 scaling, while y stays 6 because its change of -6 pointed into the
    // ground.
    EXPECT_FLOAT_EQ(body.linearVelocity.x, 3.2f);
    EXPECT_FLOAT_EQ(body.linearVelocity.y, 6.0f);
    EXPECT_FLOAT_EQ(body.linearVelocity.z, 1.6f);

    body.linearVelocity = {4.0f, -6.0f, 2.0f, 0.0f}; // dv.y = +6 leaves the ground: kept
    qSimulationDriveLinkedBodies(world.get());
    // Here dv.y is +6 along the normal, so the 0.2 share applies: -6 + 1.2 = -4.8.
    EXPECT_FLOAT_EQ(body.linearVelocity.y, -4.8f);

    ground.flags = 0; // without 0x2000 the contact is not looked at
    body.linearVelocity = {4.0f, 6.0f, 2.0f, 0.0f};
    qSimulationDriveLinkedBodies(world.get());
    // Without the flag, y is scaled like the rest: 6 - 1.2 = 4.8.
    EXPECT_FLOAT_EQ(body.linearVelocity.y, 4.8f);
}

// The frame step: systems in, per sub-step, and actors out once after the fixed steps, paused or not, and
// neither with actor links off.
class AjStep : public SimStepWorld
{
};

// One following system of type 2 is linked in front of the world's list so both exchanges have
// work; the cases count how many batches of each exchange one frame step dispatches.
TEST_F(AjStep, FrameStepRunsBothExchanges)
{
    Make();
    SimulationSystem s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    for (CollisionNodeHandle& n : s.nodes)
        n = qCollisionNodeInvalid();
    ActorInstance actor;
    s.type = 2;
    s.flags = SimSystemFollowsActor;
    s.actor = &actor;
    s.world = world;
    SimulationSystem* head = world->systemList;
    // Inserted right after the head, and unlinked at the end before the stack system goes out of
    // scope.
    s.listNext = head->listNext;
    s.listPrev = head;
    head->listNext->listPrev = &s;
    head->listNext = &s;
    gAjCalls.clear();
    // The runner is set after Make, so building the world is not logged.
    qSimSystemSetJobRunner(AjRecordingRunner);
    const struct
    {
        uint32_t flags;
        int fromActors;
        int toActors;
    } cases[] = {{SimStepOneSubStep, 2, 1}, {SimStepOneSubStep | SimStepPaused, 0, 1},
                 {SimStepOneSubStep | SimStepActorLinksOff, 0, 0}};
    // One sub-step gives two systems-from-actors batches and one actors-from-systems batch;
    // pausing drops the first kind but keeps the second, and turning actor links off drops both.
    for (const auto& c : cases)
    {
        gAjCalls.clear();
        qSimulationStep(world, 1.0f / 60.0f, int32_t(c.flags), 0);
        int from = 0, to = 0;
        for (const AjCall& call : gAjCalls)
        {
            from += call.name == "Simulation Systems Update From Actors";
            to += call.name == "Simulation Update Actors From Systems";
        }
        EXPECT_EQ(from, c.fromActors) << c.flags;
        EXPECT_EQ(to, c.toActors) << c.flags;
    }
    qSimSystemSetJobRunner(nullptr);
    s.listPrev->listNext = s.listNext;
    s.listNext->listPrev = s.listPrev;
}

// Real workers: the default runner gives every system of 300 its update, as the caller alone does.
TEST_F(AjWorld, WorkersUpdateEverySystemOfEveryBatch)
{
    // nullptr selects the default runner, which with no worker pool runs the batches on the
    // caller.
    qSimSystemSetJobRunner(nullptr);
    for (int i = 0; i < 300; ++i)
        Add(2, true);
    qSimulationUpdateActorsFromSystems(world.get()); // no pool: on the caller
    for (const ActorInstance& a : actors)
        ASSERT_FLOAT_EQ(a.physicsStepTime, 15.0f);

    // Two workers now exist, and the same call hands them the three batches of 300 (128, 128 and
    // 44).
    KernelWorkers workers(2);
    ASSERT_TRUE(workers.started);
    for (int round = 0; round < 4; ++round)
    {
        for (ActorInstance& a : actors)
        {
            // Values are cleared so that every check reflects this round only.
            a.physicsStepTime = 0.0f;
            a.flags = 0;
        }
        // Frame times of 0.5, 1.5, 2.5 and 3.5 give step times of 30, 90, 150 and 210, distinct
        // per round, so a stale result would fail.
        world->frameTime = 0.5f + float(round);
        qSimulationUpdateActorsFromSystems(world.get());
        for (const ActorInstance& a : actors)
        {
            ASSERT_FLOAT_EQ(a.physicsStepTime, world->frameTime * 60.0f);
            ASSERT_TRUE(a.flags & QA_IF_PHYSICS_STEP);
        }
    }
}

// Real workers: every node of 300 ragdolls gets, bit for bit, the pose the caller alone gives it, and the
// actors the same hand-over.
TEST(AjWorkers, TwoWorkersGiveThePosesOfThePlainLoop)
{
    qSimSystemSetJobRunner(nullptr);
    // Two identical scenes of 300 ragdolls: one updated system by system on the caller before any
    // workers start, the other through the batched exchange on two workers.
    RagdollChainScene plain(300), shared(300);
    for (auto& d : plain.dolls)
        qSimSystemUpdateActor(&d->system, nullptr);

    KernelWorkers workers(2);
    ASSERT_TRUE(workers.started);
    qSimulationUpdateActorsFromSystems(shared.world.get());

    for (size_t d = 0; d < plain.dolls.size(); ++d)
    {
        const RagdollChain& a = *plain.dolls[d];
        const RagdollChain& b = *shared.dolls[d];
        SCOPED_TRACE(testing::Message() << "ragdoll " << d);
        for (int i = 0; i < RagdollChain::kBodies; ++i)
        {
            // memcmp demands the same bits, not near values, so running on workers must not change
            // the arithmetic.
            EXPECT_EQ(std::memcmp(&a.nodes[i].position, &b.nodes[i].position, sizeof a.nodes[i].position), 0) << i;
            EXPECT_EQ(std::memcmp(&a.nodes[i].orientation, &b.nodes[i].orientation, sizeof a.nodes[i].orientation),
                      0)
                << i;
            EXPECT_EQ(a.links[i].flags, b.links[i].flags) << i;
        }
        EXPECT_EQ(std::memcmp(&a.system.attached, &b.system.attached, sizeof a.system.attached), 0);
        EXPECT_EQ(a.actor.flags, b.actor.flags);
        EXPECT_EQ(a.actor.physicsStepTime, b.actor.physicsStepTime);
    }
    // The poses are not the untouched ones: the transfer did turn the nodes.
    EXPECT_NE(shared.dolls[5]->nodes[3].orientation.w, 1.0f);
}
// Real workers: the default runner hands every system of a batch to exactly one runner, for batches smaller
// than, equal to and larger than the runner count.
std::atomic<uint32_t> gAjVisits[SimSystemJobBatch];

// Walks its slice [start, start + count) of the pointer array in user1 and bumps the counter
// indexed by each system's jointCount; relaxed order is enough because the counts are read only
// after qSimSystemRunJobs returns.
void AjCountingJob(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t)
{
    SimulationSystem** systems = reinterpret_cast<SimulationSystem**>(user1);
    for (uint32_t i = start; i < start + count; ++i)
        gAjVisits[systems[i]->jointCount].fetch_add(1, std::memory_order_relaxed);
}

// Every size from 1 up to a full 128-system batch is run twenty times; each index below count must
// show exactly one visit, and every index above it none.
TEST(AjWorkers, EverySystemOfABatchRunsExactlyOnce)
{
    qSimSystemSetJobRunner(nullptr);
    std::vector<SimulationSystem> records(SimSystemJobBatch);
    std::vector<SimulationSystem*> batch(SimSystemJobBatch);
    for (uint32_t i = 0; i < SimSystemJobBatch; ++i)
    {
        std::memset(static_cast<void*>(&records[i]), 0, sizeof records[i]);
        records[i].jointCount = int32_t(i); // the system's number, for the count
        batch[i] = &records[i];
    }
    KernelWorkers workers(2);
    ASSERT_TRUE(workers.started);
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 13u, 44u, 127u, 128u})
    {
        for (int round = 0; round < 20; ++round)
        {
            for (std::atomic<uint32_t>& v : gAjVisits)
                v.store(0, std::memory_order_relaxed);
            // The runner is called directly with the counting job rather than through an exchange.
            qSimSystemRunJobs("Simulation Update Actors From Systems", batch.data(), count, AjCountingJob, 0);
            for (uint32_t i = 0; i < SimSystemJobBatch; ++i)
                ASSERT_EQ(gAjVisits[i].load(std::memory_order_relaxed), i < count ? 1u : 0u)
                    << "system " << i << " of " << count;
        }
    }
}
} // namespace
