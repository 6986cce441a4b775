// Procedural pose corrections after animation: aiming nodes, two-bone IK chains with optional angle limits,
// and per-node physics springs ("actor physics" nodes). Main thread, or the thread evaluating the instance.
#pragma once

#include "kernel/qmTypes.h"

#include <cstddef>
#include <cstdint>

struct ActorInstance;
struct NodeInstance;

struct IkChain
{
    Vec4 target; // model space unless worldSpace
    NodeInstance* root;
    NodeInstance* middle;
    NodeInstance* end;
    float weight; // below 0.0001 the chain is skipped
    uint32_t worldSpace;
    uint32_t useLimits; // lists only
    uint32_t unused[2];
};

// Euler angles (x, y, z of the maths library's Euler conversion) and a fourth word.
struct IkLimits
{
    Vec4 rootLower, rootUpper, middleLower, middleUpper;
};

struct IkChainList
{
    IkChain* chains;
    IkLimits* limits; // one per chain, or null
    uint32_t unused;
    int32_t count;
};

// Flags of the aims (node transform): 0x1 recompute the node's subtree.
constexpr uint32_t QA_AIM_RECOMPUTE = 0x1;

void qActorAimNode(ActorInstance* actor, NodeInstance* node, const Vec4& direction, const Vec4& target,
                   uint32_t flags);
void qActorAimNodeAt(ActorInstance* actor, NodeInstance* node, NodeInstance* other, const Vec4& target,
                     uint32_t flags);
void qActorSolveTwoBoneIk(ActorInstance* actor, IkChain* chain);
void qActorSolveTwoBoneIkLimited(ActorInstance* actor, IkChain* chain, const IkLimits* limits);
void qActorApplyIkChains(ActorInstance* actor);
void qActorApplyIkList(ActorInstance* actor, IkChainList* list);
// Appends a request to a list of capacity entries, its weight clamped to [0, 1] (limits with it when the list
// holds limits); false when the list is full.
bool qActorAppendIkRequest(IkChainList* list, int32_t capacity, const IkChain& chain, const IkLimits* limits);
// The module's aim switch (on at start): turn from the current orientation rather than from rest.
void qActorSetAimSwitch(bool on);

// Spring flags.
enum : uint32_t
{
    QA_SPRING_LIMITS = 0x2,
    QA_SPRING_WANT_SECOND = 0x4,
    QA_SPRING_HAS_SECOND = 0x8,
};

struct NodePhysicsBlock;
using QaSpringCallback = void (*)(ActorInstance* actor, NodeInstance* node, NodePhysicsBlock* block,
                                  Vec4* tip, Vec4* velocity, const Vec4* pivot);

// The stored layout qActorNodeFromBlock reads: result position at +32, orientation at +48, flags at +80.
struct NodePhysicsBlock
{
    Vec4 tip; // world space
    Vec4 velocity;
    Vec4 resultPosition;          // the node's local position
    Quaternion resultOrientation; // the pivot's orientation
    float damping, stiffness, cone, gravity;
    uint32_t flags;
    uint32_t nameHash;
    float limits[4]; // first limited angle lower, upper; second lower, upper
    uint32_t user;
    QaSpringCallback callback;
};

static_assert(offsetof(NodePhysicsBlock, resultPosition) == 32 &&
              offsetof(NodePhysicsBlock, resultOrientation) == 48 && offsetof(NodePhysicsBlock, flags) == 80);

// Creates or updates the node's block (enable 0: clears "actor physics", the block stays). The block is
// the node's; qActorFreeNodePhysics frees it.
NodePhysicsBlock* qActorEnableNodePhysics(NodeInstance* node, const Matrix44& actorMatrix, int enable,
                                          float damping, float stiffness, float cone, float gravity,
                                          QaSpringCallback callback, uint32_t user, uint32_t flags,
                                          const float limits[4]);
void qActorFreeNodePhysics(NodeInstance* node);
void qActorStepNodeSpring(NodePhysicsBlock* block, NodeInstance* node, NodeInstance* pivot,
                          ActorInstance* actor, int subSteps);
void qActorStepNodePhysics(NodeInstance* node, ActorInstance* actor, int subSteps);
