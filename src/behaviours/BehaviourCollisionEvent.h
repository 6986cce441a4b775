// Collision events (kind 1): contacts of the node's simulation bodies become the stock collision event of
// the node's event generator. Main thread only.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

class ActionContext;
class CFEntityClass;

class BehaviourCollisionEvent : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourCollisionEvent")

  public:
    explicit BehaviourCollisionEvent(CFWorldNode* node) : CFBehaviour(node, BK_USER) {}
    ~BehaviourCollisionEvent() override;
    // Hands the node's simulation object the contact handler.
    void OnSimulationCreated() override;
    // The handler: the first body's node fires its generator's collision event with (own, other). Always 1.
    static int32_t OnContact(void* user, struct SimulationBody* own, struct SimulationBody* other);
};

// A simulation step holds the events its contacts raise and posts them, in the order heard, when it ends:
// a response may delete bodies, nodes or the world the step is still using. Holds nest; only the outermost
// end posts. Without a hold an event is posted at once.
void HoldCollisionEvents();
void PostHeldCollisionEvents();

// Fires an event: the event class, the context of node and behaviour, and the event's two nodes.
using CollisionEventPostFn = void (*)(CFEntityClass* event, ActionContext* context, CFWorldNode* own,
                                      CFWorldNode* other);
// The event poster the running game installs (null: events go nowhere).
void SetCollisionEventPoster(CollisionEventPostFn poster);
bool RegisterCollisionEventBehaviourClass();
