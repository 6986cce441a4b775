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

namespace
{
CollisionEventPostFn sCePoster = nullptr;

CFSimulationObject* CeObjectOfBody(SimulationBody* body)
{
    auto* b = body ? static_cast<CFBehaviour*>(Sim().BodyUser(body)) : nullptr;
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}

CFSimulationObject* CeObjectOfNode(CFWorldNode* n)
{
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}

// The event the generator's class holds: its first entity-class reference.
CFEntityClass* CeEventOf(CFEntityClass* generator)
{
    ReflectedParam p;
    for (uint32_t i = 0; generator && generator->GetParamByIndex(i, &p); ++i)
        if (EntityClassRef* r = p.GetEntityClassReference(0))
            return r->instance;
    return nullptr;
}
} // namespace

BehaviourCollisionEvent::~BehaviourCollisionEvent()
{
    if (CFSimulationObject* o = CeObjectOfNode(node))
        if (o->contactUser == this)
            o->SetContactHandler(nullptr, nullptr);
}

void BehaviourCollisionEvent::OnSimulationCreated()
{
    if (CFSimulationObject* o = CeObjectOfNode(node))
        o->SetContactHandler(&BehaviourCollisionEvent::OnContact, this);
}

int32_t BehaviourCollisionEvent::OnContact(void*, SimulationBody* own, SimulationBody* other)
{
    static const uint32_t generatorHash = qkNameHash("ec_stock_collision_event_generator");
    static const uint32_t eventHash = qkNameHash("event_stock_Collision");
    CFSimulationObject* a = CeObjectOfBody(own);
    CFWorldNode* ownNode = a && a->node && a->node->IsValid() ? a->node : nullptr;
    if (!ownNode || !sCePoster)
        return 1;
    CFBehaviour* generator = ownNode->FindBehaviourByClass(generatorHash, 0, nullptr);
    if (!generator)
        return 1;
    CFEntityClass* ec = generator->entityClass ? generator->entityClass : ownNode->EntityClass();
    CFEntityClass* event = CeEventOf(ec);
    if (!event || (event->classHash != eventHash && !event->IsA(eventHash)))
        return 1;
    CFSimulationObject* b = CeObjectOfBody(other);
    CFWorldNode* otherNode = b && b->node && b->node->IsValid() ? b->node : nullptr;
    ActionContext context;
    context.node = ownNode;
    context.behaviour = generator;
    sCePoster(event, &context, ownNode, otherNode);
    return 1;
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
