// Action events placed on node timelines: firing them over a time window, kind 0 raised as the kernel event
// "<actionlist>", kind 1 queued per instance and dispatched later.
#pragma once

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct AnimTreeNode;
struct NodeInstance;

constexpr uint16_t QA_EVENT_QUEUE_CAPACITY = 32;

struct ActorEventEntry
{
    const uint8_t* event;
    NodeInstance* node;
    const uint8_t* anim;
    AnimTreeNode* leaf;
    int32_t from, to;
    uint32_t flags; // 0x1 pending, 0x2 inclusive
};

int qActorEventInWindow(const uint8_t* event, int32_t from, int32_t to, int inclusive);
void qAnimTreeFireEvents(ActorInstance* instance, const ActorModel* model, const uint8_t* anim,
                         AnimTreeNode* leaf, int32_t from, int32_t to, int inclusive);
void qActorDispatchEvent(const uint8_t* event, ActorInstance* instance, NodeInstance* node,
                         const uint8_t* anim, AnimTreeNode* leaf, int32_t from, int32_t to);
void qActorDispatchEvents(ActorInstance* instance);
// The slot playback's form: one node's events, the windows by direction.
void qActorFireNodeEvents(ActorInstance* instance, NodeInstance* node, const uint8_t* modelNode, int32_t from,
                          int32_t to, int32_t direction, int inclusive, const uint8_t* anim);

// The "<actionlist>" text is "%08x %08x %s": the instance's serial, the node's index in its array, the
// action text. Resolves it against the live instances; false (nothing written) for text that names none.
bool qActorResolveEventText(const char* text, ActorInstance** instance, NodeInstance** node,
                            const char** action);
