// Collision nodes: the broad phase's unit, a slot of the "CollisionNode" pool with a bounding volume, two
// flag words, a state word, an owner and hierarchy links. This file holds the one-node operations; the
// hierarchy inside a collision world is CollisionWorld.h.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/HandlePool.h"

#include <cstdint>

struct CollisionWorld;

// A box {min, max}; nodes take theirs from the "CollisionAABox" pool unless the owner attaches its own.
struct alignas(16) CollisionBox
{
    Vec4 min;
    Vec4 max;
};

// Flag-word bits of fixed meaning.
enum : uint32_t
{
    NodeWordStatic = 0x1,
    NodeWordDynamic = 0x2,
    NodeWordAsleep = 0x10,    // in both words
    NodeWordIgnored = 0x2000, // categories: skipped by the running ray or sweep query
};

constexpr float CollisionUnboundedRadius = 1e18f;

inline CollisionNodeHandle qCollisionNodeInvalid()
{
    return {0xFFFF, 0xFFFF, nullptr};
}
inline bool qCollisionNodeValid(const CollisionNodeHandle& node)
{
    return node.storage && !(node.page == 0xFFFF && node.slot == 0xFFFF);
}
// The first 32 bits of a handle: page | slot << 16.
inline uint32_t qCollisionNodeWord(const CollisionNodeHandle& node)
{
    return uint32_t(node.page) | (uint32_t(node.slot) << 16);
}
inline bool qCollisionNodeSame(const CollisionNodeHandle& a, const CollisionNodeHandle& b)
{
    return qCollisionNodeWord(a) == qCollisionNodeWord(b);
}
// The handle of a node of the "CollisionNode" pool from its first 32 bits; invalid when no page holds it.
CollisionNodeHandle qCollisionNodeFromWord(uint32_t word);

// Field shorthands; the handle must be valid.
inline uint32_t& qCollisionNodeState(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<uint32_t>(n, NodeState);
}
inline uint32_t& qCollisionNodeCategories(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<uint32_t>(n, NodeCategories);
}
inline uint32_t& qCollisionNodeExcludes(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<uint32_t>(n, NodeExcludes);
}
inline int32_t& qCollisionNodeContentCount(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<int32_t>(n, NodeContentCount);
}
inline float& qCollisionNodeRadius(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<float>(n, NodeRadius);
}
inline CollisionNodeHandle& qCollisionNodeRef(const CollisionNodeHandle& n, int array)
{
    return qCollisionNodeField<CollisionNodeHandle>(n, array);
}
inline CollisionWorld*& qCollisionNodeWorld(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<CollisionWorld*>(n, NodeWorld);
}
inline void*& qCollisionNodeUserData(const CollisionNodeHandle& n)
{
    return qCollisionNodeField<void*>(n, NodeUserData);
}
inline Vec4& qCollisionNodePoint(const CollisionNodeHandle& n, int array)
{
    return qCollisionNodeField<Vec4>(n, array);
}
// Asleep: 0x10 in both flag words.
inline bool qCollisionNodeAsleep(const CollisionNodeHandle& n)
{
    return (qCollisionNodeCategories(n) & qCollisionNodeExcludes(n) & NodeWordAsleep) != 0;
}

// min x, y, z = 1.1342745e38 and max = -1.1342745e38; w left as it was.
void qCollisionBoxMakeEmpty(CollisionBox* box);

// Takes a slot when the handle is invalid, else re-initialises the node (state 0x80000000); the node ends
// outside any world. 1, or 0 with the handle invalid when the pool has no slot.
int qCollisionNodeCreate(CollisionNodeHandle* node, uint32_t state, void* userData, CollisionBox* box,
                         const char* name, int line);
// state = (values & mask) | (state & ~mask); with mask bit 0x1 the default flag words of the kind first.
void qCollisionNodeSetState(const CollisionNodeHandle& node, uint32_t mask, uint32_t values);
// contentCount with state 0x8000 (count 1 or more) and 0x10000 (2 or more).
void qCollisionNodeSetCount(const CollisionNodeHandle& node, int32_t count);
// Both assignments and nothing else (a node outside any world).
void qCollisionNodeSetFlagWords(const CollisionNodeHandle& node, uint32_t mask0, uint32_t value0,
                                uint32_t mask1, uint32_t value1);
// Both assignments; in a world with re-ordering, refresh and recursion (qCollisionNodeUpdateFlagsInWorld).
void qCollisionNodeSetFlags(const CollisionNodeHandle& node, uint32_t mask0, uint32_t value0, uint32_t mask1,
                            uint32_t value1, bool refreshParent, bool recurse);
// startPoint = endPoint = point (projected onto an attached plane), zero motion, moving bit cleared.
void qCollisionNodeSetPosition(const CollisionNodeHandle& node, const Vec4& point);
// Motion and its length (moving bit from 0.0002); startPoint = position (projected), endPoint = start +
// motion.
void qCollisionNodeSetMotion(const CollisionNodeHandle& node, const Vec4& position, const Vec4& motion,
                             float length);
// The saved child-list sentinel (state 0x100000), or invalid.
CollisionNodeHandle qCollisionNodeGetChildListHandle(const CollisionNodeHandle& node);
// The pair rule: neither node excludes a category of the other.
bool qCollisionNodesMayPair(const CollisionNodeHandle& a, const CollisionNodeHandle& b);
