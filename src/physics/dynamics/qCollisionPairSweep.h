// Candidate pairs of one node list by a sorted sweep of their bounding spheres along one axis.
#pragma once

#include "physics/collision/CollisionNode.h"

#include <cstdint>
#include <vector>

// Fills `pairs` with every (earlier, later) position pair of `nodes` whose reach overlaps on the widest axis,
// sorted by first position then second. A pair left out would fail the node bounds test (the sphere or swept
// test, with a margin for rounding); plane and unbounded nodes pair with every node. `contextFlags` is the
// collision world's options word (bit 2: no swept tests).
void qCollisionPairSweep(const std::vector<CollisionNodeHandle>& nodes, uint32_t contextFlags,
                         std::vector<uint64_t>& pairs);
