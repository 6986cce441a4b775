// Collision events over the recording double: a contact of the node's body fires its generator's
// collision event with the own node first, and only an event of the collision type is fired.
#include <gtest/gtest.h>

#include "RecordingSimulation.h"
#include "behaviours/ActionContext.h"
#include "behaviours/BehaviourCollisionEvent.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/SectorTestWorld.h"

namespace
{
// A generator class whose one parameter references its event.
class BceGenerator : public CFEntityClass
{
  public:
    // Exposes exactly one parameter, at index 0: an entity-class reference pointing at ref. Any
    // other index returns 0 and leaves out untouched.
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override
    {
        if (index != 0)
            return 0;
        *out = ReflectedParam{};
        out->kindHash = ParamKindHash::EntityClass;
        out->value = &ref;
        out->count = 1;
        // The element size is packed into the low 16 bits and the alignment into the high 16 bits.
        out->sizeAlign = uint32_t(sizeof(EntityClassRef)) | (uint32_t(alignof(EntityClassRef)) << 16);
        return 1;
    }
    // Each test sets ref.instance to the event class the generator should fire.
    EntityClassRef ref{};
};

// One call of the collision-event poster, flattened so a test can check every argument afterwards.
struct BcePosted
{
    CFEntityClass* event;
    CFWorldNode* contextNode;
    CFBehaviour* contextBehaviour;
    CFWorldNode* own;
    CFWorldNode* other;
};
std::vector<BcePosted> gBcePosted;

// Installed as the poster in SetUp. It keeps the context's node and behaviour rather than the
// context pointer itself.
void BceRecord(CFEntityClass* event, ActionContext* context, CFWorldNode* own, CFWorldNode* other)
{
    gBcePosted.push_back({event, context->node, context->behaviour, own, other});
}

// The poster is installed after the sector world is set up and removed before it is torn down, so
// contacts outside a test's body never reach gBcePosted.
class CollisionEventTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        gBcePosted.clear();
        SetCollisionEventPoster(BceRecord);
    }
    void TearDown() override
    {
        SetCollisionEventPoster(nullptr);
        gBcePosted.clear();
        SectorWorld::TearDown();
    }
    // A node with a simulation object whose body is new.
    std::unique_ptr<CFSimulationObject> Object(const char* name, FakeBody** body)
    {
        CFWorldNode* n = MakeNode(name);
        // The node is placed under sector 1, and its simulation object is stored in the node's
        // data slot so a lookup by node finds it.
        n->LinkAsSibling(SectorAt(1), nullptr);
        auto o = std::make_unique<CFSimulationObject>(n);
        n->data->simulationObject[n->slot] = o.get();
        *body = sim.NewBody();
        (*body)->user = static_cast<CFBehaviour*>(o.get());
        // Callers must clear the node slot and this body pointer before the returned object is
        // destroyed, as each test does at its end.
        o->body = RecordingSimulation::B(*body);
        return o;
    }
    RecordingSimulation sim;
};
} // namespace

TEST_F(CollisionEventTest, ContactsFireTheGeneratorsCollisionEventOwnNodeFirst)
{
    const struct
    {
        const char* eventType;
        bool fired;
    } cases[] = {{"event_stock_Collision", true}, {"event_stock_Click", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.eventType);
        gBcePosted.clear();
        FakeBody *mine = nullptr, *theirs = nullptr;
        auto own = Object("Ball", &mine);
        auto other = Object("Wall", &theirs);
        // The event class and the generator class are created per case, and the generator is
        // attached to the own node, so the listener finds the generator through its node's
        // behaviours.
        CFEntityClass* event = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
        event->classHash = qkNameHash(c.eventType);
        auto* generatorClass = static_cast<BceGenerator*>(CreateEntityClassOf<BceGenerator>(nullptr, 16, 0));
        generatorClass->classHash = qkNameHash("ec_stock_collision_event_generator");
        generatorClass->ref.instance = event;
        ProbeBehaviour* generator = Attach(own->node, "generator");
        generator->entityClass = generatorClass;
        auto listener = std::make_unique<BehaviourCollisionEvent>(own->node);
        ASSERT_TRUE(own->node->Behaviours().AddBehaviour(listener.get()));

        EXPECT_EQ(sim.Touch(mine, theirs), -1) << "no handler before the simulation is made";
        listener->OnSimulationCreated();
        // A return of 1 means the handler took the contact, whether or not an event was posted.
        EXPECT_EQ(sim.Touch(mine, theirs), 1) << "contact handling goes on";
        ASSERT_EQ(gBcePosted.size(), c.fired ? 1u : 0u);
        if (c.fired)
        {
            const BcePosted& p = gBcePosted.front();
            EXPECT_EQ(p.event, event);
            EXPECT_EQ(p.own, own->node);
            EXPECT_EQ(p.other, other->node);
            EXPECT_EQ(p.contextNode, own->node);
            // The context names the generator, not the listener, as the acting behaviour.
            EXPECT_EQ(p.contextBehaviour, generator);
        }

        // The listener gone, its handler goes with it.
        own->node->Behaviours().RemoveBehaviour(listener.get());
        listener.reset();
        EXPECT_EQ(sim.Touch(mine, theirs), -1);
        // The generator is detached and its class reference cleared before the classes are
        // released. The node slots and body pointers are then cleared so the unique_ptrs can be
        // destroyed at the end of the iteration.
        own->node->Behaviours().RemoveBehaviour(generator);
        generator->entityClass = nullptr;
        generatorClass->Release();
        event->Release();
        for (auto* o : {own.get(), other.get()})
        {
            o->node->data->simulationObject[o->node->slot] = nullptr;
            o->body = nullptr;
        }
    }
}

// With no generator on the node, the contact is still handled but there is no event to fire.
TEST_F(CollisionEventTest, ANodeWithoutAGeneratorFiresNothing)
{
    FakeBody *mine = nullptr, *theirs = nullptr;
    auto own = Object("Ball", &mine);
    auto other = Object("Wall", &theirs);
    BehaviourCollisionEvent listener(own->node);
    listener.OnSimulationCreated();
    EXPECT_EQ(sim.Touch(mine, theirs), 1);
    EXPECT_TRUE(gBcePosted.empty());
    for (auto* o : {own.get(), other.get()})
    {
        o->node->data->simulationObject[o->node->slot] = nullptr;
        o->body = nullptr;
    }
}

// Contacts heard while a step runs wait for it to end (a response may free what the step is still using),
// then go out in the order heard.
TEST_F(CollisionEventTest, ContactsHeardDuringAStepArePostedAfterItInOrder)
{
    FakeBody *mine = nullptr, *wall = nullptr, *floor = nullptr;
    auto own = Object("Ball", &mine);
    auto first = Object("Wall", &wall);
    auto second = Object("Floor", &floor);
    CFEntityClass* event = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    event->classHash = qkNameHash("event_stock_Collision");
    auto* generatorClass = static_cast<BceGenerator*>(CreateEntityClassOf<BceGenerator>(nullptr, 16, 0));
    generatorClass->classHash = qkNameHash("ec_stock_collision_event_generator");
    generatorClass->ref.instance = event;
    ProbeBehaviour* generator = Attach(own->node, "generator");
    generator->entityClass = generatorClass;
    BehaviourCollisionEvent listener(own->node);
    ASSERT_TRUE(own->node->Behaviours().AddBehaviour(&listener));
    listener.OnSimulationCreated();

    HoldCollisionEvents();
    // The second hold nests inside the first, so it takes two PostHeldCollisionEvents calls to
    // release the queue.
    HoldCollisionEvents(); // holds nest: only the outermost end posts
    EXPECT_EQ(sim.Touch(mine, wall), 1);
    EXPECT_EQ(sim.Touch(mine, floor), 1);
    // The same pair touching twice is queued twice; contacts are not merged.
    EXPECT_EQ(sim.Touch(mine, wall), 1);
    PostHeldCollisionEvents();
    EXPECT_TRUE(gBcePosted.empty()) << "still inside the outer hold";
    PostHeldCollisionEvents();
    ASSERT_EQ(gBcePosted.size(), 3u);
    // The expected order matches the touches: wall, floor, wall.
    const CFWorldNode* others[] = {first->node, second->node, first->node};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(gBcePosted[i].event, event);
        EXPECT_EQ(gBcePosted[i].own, own->node);
        EXPECT_EQ(gBcePosted[i].other, others[i]) << i;
        EXPECT_EQ(gBcePosted[i].contextNode, own->node);
        EXPECT_EQ(gBcePosted[i].contextBehaviour, generator);
    }

    // Without a hold a contact is posted at once; an end without a hold posts nothing more.
    gBcePosted.clear();
    EXPECT_EQ(sim.Touch(mine, floor), 1);
    EXPECT_EQ(gBcePosted.size(), 1u);
    // An extra end with no hold open is expected to add nothing.
    PostHeldCollisionEvents();
    EXPECT_EQ(gBcePosted.size(), 1u);

    // The listener is removed before it leaves scope, and slots and bodies are cleared as in the
    // other tests.
    own->node->Behaviours().RemoveBehaviour(&listener);
    own->node->Behaviours().RemoveBehaviour(generator);
    generator->entityClass = nullptr;
    generatorClass->Release();
    event->Release();
    for (auto* o : {own.get(), first.get(), second.get()})
    {
        o->node->data->simulationObject[o->node->slot] = nullptr;
        o->body = nullptr;
    }
}
