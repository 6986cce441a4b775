// Splitting a large compound node of a collision world into group nodes along its longest axis, so the
// walks open only the groups a query reaches. Main thread, between steps.
#pragma once

#include "physics/collision/CollisionNode.h"

#include <cstdint>

struct CollisionWorld;

// The state a split group node is created with.
constexpr uint32_t CollisionSplitGroupState = 0x20000841;

// 0 x, 1 y, 2 z: x when its extent is at least y's, then z when its extent is at least that one's.
int qCollisionSplitAxis(const CollisionBox& box);
// Groups for n candidates under a limit: from the limit, down while (G - 1)^2 >= n, then down by
// ceil((2G - n) / 2) when n < 2G.
int qCollisionSplitGroupCount(int n, int limit);
// Where run w of G over n sorted candidates starts.
int qCollisionSplitRunStart(int n, int groups, int w);

// Splits the compound's children (and then the groups made, again) while they hold more than limit
// candidates. New group nodes are created in the given handles (invalid on entry); answers how many were
// used, the rest stay invalid. Nothing happens for a limit of 1 or less, a node outside any world, or
// capacity 0.
int qCollisionNodeSplit(CollisionWorld* world, const CollisionNodeHandle& compound, int limit,
                        CollisionNodeHandle* handles, int capacity);
// The number of children of a node.
int qCollisionNodeChildCount(const CollisionNodeHandle& node);
