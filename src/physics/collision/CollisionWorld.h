// A collision world: the node hierarchy one simulation world mirrors, with its top-level, detached and
// never-colliding nodes, the refresh of bounds and flag words, and the deferred refresh while worlds load.
// A world and its nodes are used by one thread at a time; the deferral switch and queue by the main thread.
#pragma once

#include "physics/collision/CollisionNode.h"

#include <cstdint>

struct AllocDesc;

// options bits.
enum : uint32_t
{
    CollisionWorldNoMotionExtent = 0x2, // refreshes do not extend boxes by motion
};

struct alignas(128) CollisionWorld
{
    uint32_t options;
    CollisionNodeHandle topLevel;       // sentinel of the top-level list
    CollisionNodeHandle reservedParent; // always invalid
    uint32_t nodeCount;
    CollisionNodeHandle detached;       // sentinel of the removed, not destroyed nodes
    CollisionNodeHandle neverColliding; // top-level node, both words 0xFFFFFFFF
    CollisionWorld* nextDeferred;       // next in the deferred-refresh queue
    uint32_t allocated;                 // 1: freed by qCollisionWorldDestroy
};

// Refresh mode bits.
enum : uint32_t
{
    RefreshBounds = 0x1,
    RefreshWords = 0x2,
    RefreshClimb = 0x4,
    RefreshChildrenFirst = 0x8,
};

// world null: allocated (aligned to 128) from desc, or the "Collision" descriptor. Null when a node or the
// record cannot be had.
CollisionWorld* qCollisionWorldCreate(CollisionWorld* world, uint32_t options, const AllocDesc* desc);
// Every node of the world is let go (outside any world, links cleared; owners destroy their own), the three
// own nodes are destroyed, the world leaves the deferral queue and an allocated record is freed.
void qCollisionWorldDestroy(CollisionWorld* world);

// A node outside any world enters under parent (invalid: the top level). A null world does nothing.
void qCollisionNodeAddToWorld(CollisionWorld* world, const CollisionNodeHandle& node,
                              const CollisionNodeHandle& parent, bool refresh);
// Takes the node out of its world into the detached list; its children move to its parent.
void qCollisionNodeRemoveFromWorld(CollisionWorld* world, const CollisionNodeHandle& node);
// Moves a node of a world under another parent (invalid: the top level).
void qCollisionNodeSetParent(const CollisionNodeHandle& node, const CollisionNodeHandle& parent,
                             bool refresh);
// The list operations under the public ones.
void qCollisionNodeLink(CollisionWorld* world, const CollisionNodeHandle& node,
                        const CollisionNodeHandle& parent, bool refresh, bool addCounts);
void qCollisionNodeUnlink(CollisionWorld* world, const CollisionNodeHandle& node, bool refresh,
                          bool fixCounts);
// The in-world form of qCollisionNodeSetFlags: re-ordering, parent refresh (mode 6), recursion. Installed as
// the dynamics core's qCollisionNodeUpdateFlags.
void qCollisionNodeUpdateFlagsInWorld(const CollisionNodeHandle& node, uint32_t mask0, uint32_t value0,
                                      uint32_t mask1, uint32_t value1, bool refreshParent, bool recurse);
// Recomputes what the mode asks (Refresh... bits); queues the world while the deferral is on.
void qCollisionNodeRefresh(CollisionWorld* world, const CollisionNodeHandle& node, uint32_t mode);
// Removes the node from its world and every list, returns its pool box and its slot; the handle becomes
// invalid. Installed as the dynamics core's qCollisionNodeDestroy.
void qCollisionNodeDestroyNode(CollisionNodeHandle* node, const char* name, int line);

// Visits every node of the list headed by the sentinel, each node's children first (recursively).
using CollisionNodeVisitor = void (*)(void* context, const CollisionNodeHandle& node, void* user);
void qCollisionNodeWalk(void* context, const CollisionNodeHandle& list, CollisionNodeVisitor visit,
                        void* user);

// Deferred refresh (main thread only): while the switch is on every refresh and link only queues its world.
void qCollisionBeginDeferredRefresh();
// Switch off; every queued world is refreshed bottom-up with mode 3 and leaves the queue. The dynamics
// core's qCollisionFlushDeferredRefresh.
void qCollisionEndDeferredRefresh();
int qCollisionDeferralOn();
// Appends the world to the queue unless it is there already.
void qCollisionQueueWorld(CollisionWorld* world);
// Takes the world out of the queue (a world being destroyed).
void qCollisionUnqueueWorld(CollisionWorld* world);
