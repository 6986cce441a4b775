// Simulation objects over the recording double: joining worlds, pushes and pulls, dormancy, contact
// filters and contact look-ups, with the double's calls as the expected rows.
#include <gtest/gtest.h>

#include "RecordingSimulation.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/SimulationBodyController.h"
#include "kernel/qkNameHash.h"
#include "registry/stock/StockWorld.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
using Rows = std::vector<std::string>;

class SimulationObjectTest : public SectorWorld
{
  protected:
    // Clears each placed node's simulation-object slot and releases its transforms before the
    // sector world is torn down. The objects that BodyObject made are owned by unique_ptrs that
    // have already died at the end of the test body, so the slot would otherwise still point at
    // them.
    void TearDown() override
    {
        for (CFWorldNode* n : placed)
        {
            n->data->simulationObject[n->slot] = nullptr;
            // Walks both transform slots by address, so each slot can be set to null after its
            // Release and the base teardown never sees those transforms.
            for (Transform** t : {&n->CommittedTransform(), &n->PendingTransform()})
                if (*t)
                {
                    (*t)->Release(0);
                    *t = nullptr;
                }
        }
        SectorWorld::TearDown();
    }
    // A node with a committed transform and a moving pending transform at the position.
    CFWorldNode* Placed(const char* name, Vec4 position)
    {
        CFWorldNode* n = MakeNode(name);
        auto* t = new Transform();
        t->SetPosition(position);
        auto* m = new MovingTransform();
        m->SetPosition(position);
        n->CommittedTransform() = t;
        n->PendingTransform() = m;
        n->LinkAsSibling(SectorAt(1), nullptr);
        // Recorded so that TearDown can detach this node's transforms and slot entry, whichever
        // test made it.
        placed.push_back(n);
        return n;
    }
    // A body object on a new node whose body (and companion) sit in world w.
    std::unique_ptr<CFSimulationObject> BodyObject(const char* name, FakeWorld* w, bool companion = false)
    {
        auto o = std::make_unique<CFSimulationObject>(Placed(name, {0, 0, 0, 1}));
        // Registers the object under its node's slot. TearDown clears the entry again because the
        // unique_ptr returned here owns the object.
        o->node->data->simulationObject[o->node->slot] = o.get();
        // With a null w the body is made outside any world, which is how the Crate and Pooled
        // objects start before they join one.
        o->body = RecordingSimulation::B(sim.NewBody(w));
        if (companion)
            o->companion = RecordingSimulation::B(sim.NewBody(w));
        // The world stays null when w is null, so the object counts as outside the simulation
        // until JoinSimulationWorld or the exclusion hook moves it.
        o->world = w ? RecordingSimulation::W(w) : nullptr;
        return o;
    }
    RecordingSimulation sim;
    std::vector<CFWorldNode*> placed;
};

TEST_F(SimulationObjectTest, ConstructionAndClassNames)
{
    CFSimulationObject o(nullptr);
    EXPECT_EQ(o.kind, BK_SIMULATION_OBJECT);
    EXPECT_EQ(o.mode, 1);
    EXPECT_EQ(o.motionType, 1);
    EXPECT_EQ(o.flags, 0u);
    // A lastStep of -1 matches no step number of the double (the pull tests see steps 1, 7 and 8),
    // so the first pull always runs.
    EXPECT_EQ(o.lastStep, -1);
    for (const char* name : {"tarsktech::engine::SimulationObjectBase", "CFBehaviour", "CFSimulationObject"})
        EXPECT_TRUE(o.IsA(qkNameHash(name))) << name;
}

TEST_F(SimulationObjectTest, JoiningMovesEveryBodyAndMarksTheTransformsLeavingRemovesThem)
{
    FakeWorld* w = sim.NewWorld();
    auto anchor = BodyObject("Anchor", w);
    auto o = BodyObject("Crate", nullptr, true);
    o->subBodiesA.push_back({RecordingSimulation::B(sim.NewBody()), {1, 0, 0, 1}, {0, 0, 0, 1}, 0, 0});
    o->subBodiesB.push_back({RecordingSimulation::B(sim.NewBody()), {0, 1, 0, 1}, {0, 0, 0, 1}, 0, 0});
    // Take drains the rows that setup produced, so the next comparison holds only the join's
    // calls.
    sim.Take();
    EXPECT_EQ(o->JoinSimulationWorld(anchor->node, nullptr), 1);
    // Ids follow creation order: the anchor's body is 1, then the crate's body 2, companion 3,
    // subBodiesA 4 and subBodiesB 5. The join moves them into world 1 in that order.
    EXPECT_EQ(sim.Take(), (Rows{"add 2 to 1", "add 3 to 1", "add 4 to 1", "add 5 to 1"}));
    EXPECT_EQ(o->node->CommittedTransform()->flags & 0x1200, 0x1200);
    EXPECT_EQ(o->node->PendingTransform()->flags & 0x1200, 0x1200);
    EXPECT_EQ(o->JoinSimulationWorld(anchor->node, nullptr), 1) << "already there: nothing moves";
    EXPECT_TRUE(sim.Take().empty());

    // With SIMOBJ_OUT set, the same join removes all four bodies in the same order and returns 0
    // instead of 1.
    o->flags |= SIMOBJ_OUT;
    EXPECT_EQ(o->JoinSimulationWorld(anchor->node, nullptr), 0);
    EXPECT_EQ(sim.Take(), (Rows{"remove 2 from 1", "remove 3 from 1", "remove 4 from 1", "remove 5 from 1"}));
    EXPECT_EQ(o->node->CommittedTransform()->flags & 0x1200, 0);
    EXPECT_FALSE(o->IsInSimulation());
}

TEST_F(SimulationObjectTest, PullsOncePerStepAndTakesTheBodyPose)
{
    FakeWorld* w = sim.NewWorld();
    auto o = BodyObject("Ball", w);
    o->flags |= SIMOBJ_NODE_DRIVES;
    o->node->FeatureFlags() |= 0x200; // pulls write the moving transform
    FakeBody* b = RecordingSimulation::F(o->body);
    w->step = 7;
    b->position = {1, 2, 3, 1};
    b->velocity = {60, 0, 0, 0};
    o->PullTransformFromBody();
    auto* moving = static_cast<MovingTransform*>(o->node->PendingTransform());
    EXPECT_EQ(moving->position.y, 2.0f);
    // A body velocity of 60 becomes 60 / 60 = 1 in the moving transform, since pulls store
    // velocity per frame.
    EXPECT_NEAR(moving->velocity.x, 1.0f, 1e-6f) << "per frame at 60 Hz";
    EXPECT_EQ(o->lastStep, 7);
    b->position = {5, 5, 5, 1};
    o->PullTransformFromBody();
    EXPECT_EQ(moving->position.x, 1.0f) << "a second pull in the same step does nothing";
    // Only a new step number lets the pull run again, so the position now follows the body to 5.
    w->step = 8;
    o->PullTransformFromBody();
    EXPECT_EQ(moving->position.x, 5.0f);
}

TEST_F(SimulationObjectTest, TheSimulationsUpdatePushesStepsOnceThenPullsEachObjectOnce)
{
    FakeWorld* w = sim.NewWorld();
    CFBehaviourSimulation simulation(Placed("Physics", {0, 0, 0, 1}));
    simulation.world = RecordingSimulation::W(w);
    // Bodies are numbered in order: Moved's body 1 and companion 2, then Falling's body 3. Falling
    // never appears in the push rows because its pending position still equals its body's
    // position.
    auto moved = BodyObject("Moved", w, true); // body and companion: one object, synced and pulled once
    auto falling = BodyObject("Falling", w);
    for (CFSimulationObject* o : {moved.get(), falling.get()})
    {
        o->flags |= SIMOBJ_NODE_DRIVES;
        o->node->FeatureFlags() |= 0x200;
        RecordingSimulation::F(o->body)->user = static_cast<CFBehaviour*>(o);
        if (o->companion)
            RecordingSimulation::F(o->companion)->user = static_cast<CFBehaviour*>(o);
    }
    moved->node->PendingTransform()->SetPosition({0, 1, 0, 1}); // game code moved it
    RecordingSimulation::F(falling->body)->velocity = {0, -6, 0, 0};
    const float saved = FrameDeltaTime;
    // FrameDeltaTime is a global, so it is saved and put back to keep other tests unaffected. At
    // 0.5 the falling body moves -6 × 0.5 = -3 in y during the step.
    FrameDeltaTime = 0.5f;
    sim.Take();
    simulation.Update();
    FrameDeltaTime = saved;
    // Pushes and wakes for Moved come first, then a single step of world 1, and only then the
    // companion's position and orientation rows.
    EXPECT_EQ(sim.Take(), (Rows{"position 1 0 1 0 ref 0", "position 2 0 1 0 ref 0", "wake 1", "wake 2",
                                "step 1", "position 2 0 1 0 ref 0", "orientation 2 ref 0"}));
    // The falling node took its body's pose after the step.
    EXPECT_EQ(falling->node->PendingTransform()->position.y, -3.0f);
    EXPECT_EQ(falling->lastStep, 1);
    EXPECT_EQ(moved->lastStep, 1);
    simulation.world = nullptr;
}

TEST_F(SimulationObjectTest, SyncPushesOnlyBeyondTheTolerances)
{
    FakeWorld* w = sim.NewWorld();
    const struct
    {
        float dx;
        float dqz;
        Rows rows;
    } cases[] = {
        {0.00005f, 0.0f, {}},
        {0.0f, 0.000005f, {}},
        {0.001f, 0.0f, {"position 1 0.001 0 0 ref 0", "wake 1"}},
        {0.0f, 0.1f, {"orientation 1 ref 0", "wake 1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dqz);
        // Emptying the double's bodies makes each case's body id 1 again, so the expected rows can
        // name body 1.
        sim.bodies.clear();
        auto o = BodyObject("Pushed", w);
        o->flags |= SIMOBJ_NODE_DRIVES;
        o->node->FeatureFlags() |= 0x200;
        o->node->PendingTransform()->SetPosition({c.dx, 0, 0, 1});
        o->node->PendingTransform()->rotation.z = c.dqz;
        sim.Take();
        o->SyncFromNode();
        EXPECT_EQ(sim.Take(), c.rows);
    }
}

TEST_F(SimulationObjectTest, SystemPushesTeleportPastTwentyUnits)
{
    FakeWorld* w = sim.NewWorld();
    CFSimulationObject o(Placed("Ragdoll", {0, 0, 0, 1}));
    o.mode = 2;
    o.flags = SIMOBJ_NODE_DRIVES;
    FakeSystem* s = sim.NewSystem(w);
    o.system = RecordingSimulation::S(s);
    // The third argument decides teleporting: 401 pushes with teleport 1 and 400 with teleport 0,
    // so only values above 400 teleport.
    o.PushTransformToBody(true, true, 401.0f);
    o.PushTransformToBody(true, true, 400.0f);
    EXPECT_EQ(sim.Take(), (Rows{"system position 1 teleport 1", "system turn 1", "system position 1 teleport 0",
                                "system turn 1"}));
    EXPECT_TRUE(o.flags & SIMOBJ_PUSHED);
    // Clearing the flags removes SIMOBJ_NODE_DRIVES, after which a push writes no rows at all.
    o.flags = 0;
    o.PushTransformToBody(true, true, 401.0f);
    EXPECT_TRUE(sim.Take().empty()) << "without 0x400 nothing is pushed";
    o.system = nullptr;
}

TEST_F(SimulationObjectTest, DormancyByMotionType)
{
    FakeWorld* w = sim.NewWorld();
    const struct
    {
        int32_t motionType;
        bool asleep;
        Rows enter, leave;
    } cases[] = {
        {1, false, {"sleep 1"}, {"wake 1"}},
        {1, true, {}, {}},
        {2, true, {"flags 1 200 0"}, {"flags 1 200 200"}},
        {2, false, {"sleep 1"}, {"wake 1"}},
        {3, false, {"flags 1 2 2", "sleep 1"}, {"flags 1 2 0", "wake 1"}},
        {3, true, {"flags 1 2 2", "sleep 1"}, {"flags 1 2 0"}},
        {4, false, {"remove 1 from 1"}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "motion " << c.motionType << " asleep " << c.asleep);
        sim.bodies.clear();
        auto o = BodyObject("Dormant", w);
        o->motionType = c.motionType;
        RecordingSimulation::F(o->body)->asleep = c.asleep;
        sim.Take();
        o->SetDormant(1);
        EXPECT_EQ(sim.Take(), c.enter);
        o->SetDormant(1);
        EXPECT_TRUE(sim.Take().empty()) << "a second SetDormant(1) changes nothing";
        // Motion type 4 takes the body out of the world and marks the object out while dormant, so
        // leaving is not checked for it.
        if (c.motionType == 4)
        {
            EXPECT_EQ(o->flags & (SIMOBJ_OUT | SIMOBJ_OUT_WHILE_DORMANT), SIMOBJ_OUT | SIMOBJ_OUT_WHILE_DORMANT);
            continue;
        }
        o->SetDormant(0);
        EXPECT_EQ(sim.Take(), c.leave);
    }
}

TEST_F(SimulationObjectTest, ContactInsideOneSystemAsksBothSides)
{
    struct Counting : CFSimulationObject
    {
        using CFSimulationObject::CFSimulationObject;
        int32_t ContactFilterA(SimulationBody* own, SimulationBody* other, int32_t same) override
        {
            asked.push_back(same);
            return CFSimulationObject::ContactFilterA(own, other, same);
        }
        std::vector<int32_t> asked;
    };
    FakeWorld* w = sim.NewWorld();
    Counting o(Placed("Chain", {0, 0, 0, 1}));
    o.mode = 2;
    FakeSystem* s = sim.NewSystem(w);
    s->bodies = {sim.NewBody(w), sim.NewBody(w)};
    o.system = RecordingSimulation::S(s);
    // A captureless lambda can reach only a counter with static storage, and the counter is reset
    // so that repeated runs start from zero.
    static int32_t calls;
    calls = 0;
    o.SetContactFilterA([](CFBehaviour*, SimulationBody*, SimulationBody*, int32_t) -> int32_t { return ++calls, 1; });
    FakeBody* first = s->bodies[0];
    ASSERT_NE(first->filterA, nullptr);
    // The filter installed on the first body asks the object once per side: first with same-owner
    // 0, which reaches the callback, then with 1, which does not.
    EXPECT_EQ(first->filterA(nullptr, RecordingSimulation::B(first), RecordingSimulation::B(s->bodies[1])), 1);
    EXPECT_EQ(o.asked, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(calls, 1) << "the second side is asked with the same-owner argument: its callback is not";
    o.SetContactFilterA([](CFBehaviour*, SimulationBody*, SimulationBody*, int32_t) -> int32_t { return 0; });
    o.asked.clear();
    // When the callback refuses with 0, the second side is never asked and the filter answers 0.
    EXPECT_EQ(first->filterA(nullptr, RecordingSimulation::B(first), RecordingSimulation::B(s->bodies[1])), 0);
    EXPECT_EQ(o.asked, (std::vector<int32_t>{0})) << "a refusal ends the asking";
    o.system = nullptr;
}

TEST_F(SimulationObjectTest, FindContactTriesBodyCompanionThenSubBodies)
{
    FakeWorld* w = sim.NewWorld();
    auto o = BodyObject("Cart", w, true);
    o->subBodiesA.push_back({RecordingSimulation::B(sim.NewBody(w)), {}, {0, 0, 0, 1}, 0, 0});
    o->subBodiesB.push_back({RecordingSimulation::B(sim.NewBody(w)), {}, {0, 0, 0, 1}, 0, 0});
    FakeBody* other = sim.NewBody(w);
    // Ids are body 1, companion 2, subBodiesA 3, subBodiesB 4 and other 5. The only contact is
    // with sub-body 4, so all four are asked in that order and its value 12 comes back.
    sim.contacts[{other->id, 4}] = 12;
    sim.Take();
    EXPECT_EQ(o->FindContactWith(RecordingSimulation::B(other)), 12);
    EXPECT_EQ(sim.Take(), (Rows{"contact? 5 1", "contact? 5 2", "contact? 5 3", "contact? 5 4"}));
    sim.contacts.clear();
    // With no contact recorded the look-up answers -1.
    EXPECT_EQ(o->FindContactWith(RecordingSimulation::B(other)), -1);
    o->flags |= SIMOBJ_OUT;
    // Leaving the world first means the look-up below asks the double nothing and still answers
    // -1.
    o->JoinSimulationWorld(nullptr, nullptr);
    sim.Take();
    EXPECT_EQ(o->FindContactWith(RecordingSimulation::B(other)), -1);
    EXPECT_TRUE(sim.Take().empty()) << "without a body in a world nothing is asked";
}

TEST_F(SimulationObjectTest, ControllerIsMadeWithItsFlagsAndRemoved)
{
    FakeWorld* w = sim.NewWorld();
    auto o = BodyObject("Walker", w);
    // Making a controller adds a listener to the body's world and a contact filter on the body.
    // Calling again with every argument false removes it and clears both.
    SimulationBodyController* c = o->CreateController(true, false, true, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(o->controller, c);
    EXPECT_EQ(c->flags, 0x92u);
    EXPECT_EQ(w->listeners.size(), 1u) << "joined the body's world";
    EXPECT_NE(RecordingSimulation::F(o->body)->filterA, nullptr);
    EXPECT_EQ(o->CreateController(false, false, false, false), nullptr);
    EXPECT_EQ(o->controller, nullptr);
    EXPECT_TRUE(w->listeners.empty());
}

TEST_F(SimulationObjectTest, StockServicesReachBodiesContactsAndExclusion)
{
    BehavioursInstallSimulationServices();
    StockSimulationServices* s = GetStockWorld().simulations;
    ASSERT_NE(s, nullptr);
    FakeWorld* w = sim.NewWorld();
    auto o = BodyObject("Player", w, true);
    o->subBodiesA.push_back({RecordingSimulation::B(sim.NewBody(w)), {}, {0, 0, 0, 1}, 0, 0});
    EXPECT_EQ(s->ObjectType(o.get()), 1);
    // Index 0 is the main body and 1 the first subBodiesA entry. The companion has no index, and 2
    // and -1 are both out of range and give null.
    EXPECT_EQ(s->Body(o.get(), 0), o->body);
    EXPECT_EQ(s->Body(o.get(), 1), o->subBodiesA[0].body);
    EXPECT_EQ(s->Body(o.get(), 2), nullptr);
    EXPECT_EQ(s->Body(o.get(), -1), nullptr);
    FakeBody* wall = sim.NewBody(w);
    // Ids are body 1, companion 2, sub-body 3 and wall 4, so this contact is found through the
    // companion.
    sim.contacts[{wall->id, 2}] = 3; // against the companion
    EXPECT_TRUE(s->HasContactWith(o.get(), RecordingSimulation::B(wall)));
    sim.Take();
    EXPECT_FALSE(s->SetQueryExcluded(o.get(), true));
    EXPECT_TRUE(s->SetQueryExcluded(o.get(), false)) << "answers the state before";
    // Each exclusion change sets or clears the same collision flag on body, companion and sub-body
    // in turn, and SetQueryExcluded returns the state before the change.
    EXPECT_EQ(sim.Take(), (Rows{"collision flags 1 2000 2000", "collision flags 2 2000 2000",
                                "collision flags 3 2000 2000", "collision flags 1 2000 0", "collision flags 2 2000 0",
                                "collision flags 3 2000 0"}));
    RecordingSimulation::F(o->body)->ground = true;
    // GroundContact copies the contact's y component into upward and its position into data, so
    // upward is 1 and data.z is 3.
    RecordingSimulation::F(o->body)->groundContact = {{0, 1, 0, 0}, {1, 2, 3, 1}, RecordingSimulation::B(wall)};
    StockContact contact{};
    EXPECT_TRUE(s->GroundContact(o->body, &contact));
    EXPECT_EQ(contact.upward, 1.0f);
    EXPECT_EQ(contact.data.z, 3.0f);
    EXPECT_FALSE(s->FirstContact(o->body, &contact));
    CFBehaviour other(nullptr, BK_USER);
    EXPECT_EQ(s->ObjectType(&other), 0);
    EXPECT_FALSE(s->HasContactWith(&other, RecordingSimulation::B(wall)));
    // The services were installed into the stock world, so it is reset before the next test.
    ResetStockWorld();
}

TEST_F(SimulationObjectTest, NodeExclusionTakesObjectsOutAndBack)
{
    BehavioursInstallSimulationObjectHooks();
    FakeWorld* w = sim.NewWorld();
    auto anchor = BodyObject("Anchor", w);
    auto o = BodyObject("Pooled", nullptr);
    // Parenting the pooled node to the anchor gives the exclusion hook a world to join: the
    // parent's.
    o->node->Parent() = anchor->node->Link();
    GetWorldNodeHooks().setSimulationExcluded(o.get(), false, false, false);
    EXPECT_TRUE(o->IsInSimulation()) << "joins its parent's world";
    GetWorldNodeHooks().setSimulationExcluded(o.get(), true, false, false);
    EXPECT_FALSE(o->IsInSimulation());
    EXPECT_TRUE(o->flags & SIMOBJ_OUT);
    // The parent link is cleared before teardown so the pooled node no longer refers to the
    // anchor's node.
    o->node->Parent() = NodeLink::None();
}
} // namespace
