// Collision events: the contact handler, the generator's event and its poster.
#include "behaviours/BehaviourCollisionEvent.h"

#include "behaviours/ActionContext.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "physics/SimulationServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

#include <vector>

namespace
{
// Installed by SetCollisionEventPoster. While it is null, OnContact returns before holding or
// posting, and CePost returns before looking up the event, so contacts are dropped rather than
// queued.
CollisionEventPostFn sCePoster = nullptr;

// A contact heard during a step, by node handle: the nodes may be gone when it is posted.
struct HeldCollisionEvent
{
    // Node handles, not pointers, so a node deleted before the hold ends is simply not found;
    // other is kNullNodeHandle when the second body had no valid node.
    uint32_t own;
    uint32_t other;
};
// Filled in arrival order while sCeHolds is above zero and emptied only by the outermost
// PostHeldCollisionEvents.
std::vector<HeldCollisionEvent> sCeHeld;
// Nesting depth of HoldCollisionEvents calls; each PostHeldCollisionEvents takes one off.
int sCeHolds = 0;

CFWorldNode* CeNodeOfHandle(uint32_t handle)
{
    // A stale handle gives null. A live one is split into its low byte and its second byte, which
    // form the link FromLink takes.
    return CFWorldNode::IsValid(handle)
               ? CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)})
               : nullptr;
}

CFSimulationObject* CeObjectOfBody(SimulationBody* body)
{
    // The body's user pointer is read as a behaviour, and the kind and IsA checks must both pass
    // before the downcast; a null body or a foreign user gives null.
    auto* b = body ? static_cast<CFBehaviour*>(Sim().BodyUser(body)) : nullptr;
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}

CFSimulationObject* CeObjectOfNode(CFWorldNode* n)
{
    // Reads the simulation object the node's data keeps at its slot; an invalid node gives null.
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}

// The event the generator's class holds: its first entity-class reference.
CFEntityClass* CeEventOf(CFEntityClass* generator)
{
    ReflectedParam p;
    // Walks parameters by index until GetParamByIndex fails and returns the instance of the first
    // one carrying an entity-class reference at element 0; a null generator skips the loop.
    for (uint32_t i = 0; generator && generator->GetParamByIndex(i, &p); ++i)
        if (EntityClassRef* r = p.GetEntityClassReference(0))
            return r->instance;
    return nullptr;
}
} // namespace

BehaviourCollisionEvent::~BehaviourCollisionEvent()
{
    // Clears the handler only when this behaviour is the one registered, so another behaviour's
    // handler on the same object survives.
    if (CFSimulationObject* o = CeObjectOfNode(node))
        if (o->contactUser == this)
            o->SetContactHandler(nullptr, nullptr);
}

void BehaviourCollisionEvent::OnSimulationCreated()
{
    // A node without a simulation object gets no handler, and its contacts raise nothing.
    if (CFSimulationObject* o = CeObjectOfNode(node))
        o->SetContactHandler(&BehaviourCollisionEvent::OnContact, this);
}

namespace
{
// The own node's generator fires its collision event, when it has one of that type.
void CePost(CFWorldNode* ownNode, CFWorldNode* otherNode)
{
    static const uint32_t generatorHash = qkNameHash("ec_stock_collision_event_generator");
    static const uint32_t eventHash = qkNameHash("event_stock_Collision");
    // Without the generator behaviour on the own node there is no event to fire.
    CFBehaviour* generator = ownNode->FindBehaviourByClass(generatorHash, 0, nullptr);
    if (!generator || !sCePoster)
        return;
    // The generator's own entity class wins; the node's class is the fallback.
    CFEntityClass* ec = generator->entityClass ? generator->entityClass : ownNode->EntityClass();
    CFEntityClass* event = CeEventOf(ec);
    // The event class must be the stock collision class itself or derive from it.
    if (!event || (event->classHash != eventHash && !event->IsA(eventHash)))
        return;
    ActionContext context;
    context.node = ownNode;
    context.behaviour = generator;
    sCePoster(event, &context, ownNode, otherNode);
}
} // namespace

int32_t BehaviourCollisionEvent::OnContact(void*, SimulationBody* own, SimulationBody* other)
{
    CFSimulationObject* a = CeObjectOfBody(own);
    // Only the first body decides whether anything fires; the second body may lack a valid node
    // and is then passed on as null.
    CFWorldNode* ownNode = a && a->node && a->node->IsValid() ? a->node : nullptr;
    if (!ownNode || !sCePoster)
        return 1;
    CFSimulationObject* b = CeObjectOfBody(other);
    CFWorldNode* otherNode = b && b->node && b->node->IsValid() ? b->node : nullptr;
    // While held, only handles are kept, so the post later re-checks both nodes.
    if (sCeHolds > 0)
        sCeHeld.push_back({ownNode->Handle(), otherNode ? otherNode->Handle() : kNullNodeHandle});
    else
        CePost(ownNode, otherNode);
    return 1;
}

void HoldCollisionEvents()
{
    ++sCeHolds;
}

void PostHeldCollisionEvents()
{
    // A call with no hold open does nothing, and inner ends only decrement, so for two holds only
    // the second post sends events.
    if (sCeHolds == 0 || --sCeHolds > 0)
        return;
    // Taken whole first: a response may step a world, which holds events of its own.
    std::vector<HeldCollisionEvent> held;
    held.swap(sCeHeld);
    for (const HeldCollisionEvent& h : held)
        if (CFWorldNode* ownNode = CeNodeOfHandle(h.own))
            CePost(ownNode, CeNodeOfHandle(h.other));
}

void SetCollisionEventPoster(CollisionEventPostFn poster)
{
    sCePoster = poster;
}

bool RegisterCollisionEventBehaviourClass()
{
    return RegisterBehaviourClass("tarsktech::engine::BehaviourCollisionEvent",
                                  uint32_t(sizeof(BehaviourCollisionEvent)),
                                  uint32_t(alignof(BehaviourCollisionEvent)), 0,
                                  CreateBehaviourOf<BehaviourCollisionEvent>) != nullptr;
}
