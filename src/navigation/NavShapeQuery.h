// The collision shapes a build box touches: the box query of the simulation world the builder reads.
// The world's own box query and bodies carrying shapes have not landed, so the query is a seam that
// the layer owning the bodies installs; without one a box touches nothing.
#pragma once

#include <cstdint>

struct SimulationWorld;

namespace tarsktech::gameai
{

// A shape owner (body or system) as the builder sees it: its collision node and world-space shape.
struct NavShapeOwner
{
    void* owner = nullptr;          // the body or system (removal listener key)
    uint32_t node = 0xFFFFFFFFu;    // collision-node handle; -1 none
    uint32_t nodeFlags = 0;         // the node's first flag word
    int32_t shapeType = 0;          // ShapeType
    const void* shapeData = nullptr; // world-space shape instance
    uint32_t shapeBytes = 0;        // bytes readable at shapeData (0: the type's own size)
};

// Answers 0 to stop the walk.
using NavShapeVisitor = int32_t (*)(const NavShapeOwner& owner, void* user);
using NavBoxQueryFn = void (*)(SimulationWorld* world, const float* bmin, const float* bmax, uint32_t group,
                               uint32_t mask, NavShapeVisitor visit, void* user);

// Replaces the query (null: none).
void SetNavBoxQuery(NavBoxQueryFn query);
NavBoxQueryFn GetNavBoxQuery();

} // namespace tarsktech::gameai
