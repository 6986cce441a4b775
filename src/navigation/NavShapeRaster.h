// Collision shapes rasterised straight into a heightfield as triangles and planar quads, each polygon
// walkable (area 63) when its normal's y is above the threshold.
#pragma once

#include <cstdint>

struct rcContext;
struct rcHeightfield;

namespace tarsktech::gameai
{

class NavTimeBudget;

struct NavRasterTarget
{
    rcContext* context;
    rcHeightfield* heightfield;
    float walkableThreshold;
    float boxExtent; // largest extent of the build box (planes are drawn twice that)
};

// Area 63 or 0 from the first three vertices.
uint8_t NavPolygonArea(const float* v0, const float* v1, const float* v2, float walkableThreshold);
void NavRasteriseTriangle(const NavRasterTarget& t, const float* v0, const float* v1, const float* v2);
// A planar quad: two triangles, its area from the first three vertices.
void NavRasteriseQuad(const NavRasterTarget& t, const float* v0, const float* v1, const float* v2, const float* v3);

// Shape types 3 and 6 to 12 (the mesh, type 5, goes through NavRasteriseMesh). The data must hold the
// type's record. Answers false for a type it does not draw.
bool NavRasteriseShape(const NavRasterTarget& t, int32_t shapeType, const void* data);
// From *triangle on: answers 1 when the mesh is finished (*triangle back to 0), 0 when the budget
// refused between two groups of perCheck triangles (*triangle keeps the place).
int32_t NavRasteriseMesh(const NavRasterTarget& t, const void* mesh, int32_t* triangle, int32_t perCheck,
                         const NavTimeBudget* budget);

// The 16-point prism and the 70-triangle unit sphere, for the tests.
void NavPrismPoints(float radius, float height, float out[16][3]);
const float (*NavUnitSpherePoints())[3];
const uint8_t* NavUnitSphereStrip(); // 72 indices

} // namespace tarsktech::gameai
