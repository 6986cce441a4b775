// Small operations on collision nodes: activity count and flag bits, static/dynamic filter words, bounds and
// placement, the plane and ray tests of one node, the walks over node pairs and over a hierarchy for a ray,
// (the switch that defers collision-world refreshes while a package loads is the world layer's).
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/HandlePool.h"
#include "physics/dynamics/SimWorldOps.h"

#include <cstdint>

struct CollisionRay;

// A link to a node as the node arrays store it: handle word page + slot x 65536 (0xFFFFFFFF none), page
// storage.
struct NodeLinkWord
{
    uint32_t handle;
    void* storage;
};

constexpr uint32_t NodeLinkNone = 0xFFFFFFFFu;

// First flag word bits read or written here.
enum : uint32_t
{
    NodeDynamic = 0x1,
    NodeSweptTests = 0x2,
    NodeNoBoundsTest = 0x8,
    NodeGroup = 0x10,
    NodeSweptMark = 0x20,
    NodeOutOfRing80 = 0x80,
    NodeOutOfRing200 = 0x200,
    NodeKeepWhole = 0x1000,
    NodeMeshTree = 0x2000,
    NodeSkipPassive = 0x4000,
    NodeActive = 0x8000,
    NodeShared = 0x10000,
    NodeMoving = 0x80000,
};

inline CollisionNodeHandle qCollisionNodeFromLink(const NodeLinkWord& link)
{
    return {uint16_t(link.handle & 0xFFFFu), uint16_t(link.handle >> 16), link.storage};
}

inline NodeLinkWord qCollisionNodeLink(const CollisionNodeHandle& node)
{
    return {uint32_t(node.page) | (uint32_t(node.slot) << 16), node.storage};
}

void qCollisionNodeSetState(const CollisionNodeHandle& node, int32_t count);
void qCollisionNodeClearWorld(const CollisionNodeHandle& node);
void qCollisionNodeSetStateFlags(const CollisionNodeHandle& node, uint32_t mask, uint32_t value);
// radius, then the box (CollisionAABox or null), then the plane (4 floats or null).
void qCollisionNodeSetBounds(const CollisionNodeHandle& node, float radius, void* box, void* plane);
void qCollisionNodeSetPlacement(const CollisionNodeHandle& node, const Vec4& position, const Vec4& sweep,
                                float sweepLength);
// 1 when A (sphere or box) touches the plane node B (and its box); passFlags 0x2 forbids the swept form.
int qCollisionNodeTestPlane(void* context, uint32_t passFlags, const CollisionNodeHandle& a,
                            const CollisionNodeHandle& b);
int qCollisionNodeTestRay(const CollisionRay& ray, const CollisionNodeHandle& node);
// Each ring from its start link to its end handle word (0xFFFFFFFF: the start node alone). 0, or -1 aborted.
int qCollisionNodeWalkPairs(void* context, const NodeLinkWord& startA, uint32_t endA,
                            const NodeLinkWord& startB, uint32_t endB, SimNodePairCallback callback,
                            void* user);
// The ray callback: -1 aborts, 0 hides the node's children, anything else counts the node.
using NodeRayCallback = int (*)(void* context, const NodeLinkWord* node, const CollisionRay* query,
                                void* user);
// Nodes reported, or -1 aborted. The query's categories and exclusions are the first two words of its spare.
int qCollisionNodeWalkRay(void* context, const CollisionRay& query, const NodeLinkWord& start, uint32_t end,
                          NodeRayCallback callback, void* user);
