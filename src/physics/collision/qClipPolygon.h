// Clipping of convex polygons by planes: by one plane, by a list of planes, by the faces of a box, and the
// part of a polygon outside a set of planes.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/ShapeData.h"

// Clip states.
enum : int
{
    ClipRemoved = 0,
    ClipWhole = 1,
    ClipCut = 2,
};

// Points of the default buffers of the list clippers.
constexpr int ClipDefaultCapacity = 20;

// Keeps the side where n . p - d >= 0 of plane {n, d}. -1: whole (every distance at least -0.1; output
// not written); 0: removed (every distance at most 0.1); else the number of points written (at most
// capacity, or count + 1 when capacity is 0 or less).
int qClipPolygonByPlane(const Vec4* polygon, int count, Vec4* output, int capacity, const Vec4& plane);
// The planes in turn; the result is always delivered in first. Missing buffers are replaced by local ones
// (first then only serves the count and state); capacity 0 or above 20 becomes 20. With outside set it
// runs qClipPolygonOutside. state (may be null) gets a clip state.
int qClipPolygonByPlanes(const Vec4* polygon, Vec4* first, Vec4* second, int count, int capacity,
                         const Vec4* planes, int planeCount, int* state, int outside);
// The part of the polygon outside the planes: the whole polygon when it lies wholly outside one plane or
// two planes cut it (state 1, 2), the piece when one plane cuts it (state 2), nothing when it lies inside
// every plane (state 0). The polygon must not be the output.
int qClipPolygonOutside(const Vec4* polygon, Vec4* output, Vec4* scratch, int count, int capacity,
                        const Vec4* planes, int planeCount, int* state);
// qClipPolygonByPlanes with the six face planes of the box (-x, -y, -z faces of max first, then min).
int qClipPolygonByBox(const Vec4* polygon, Vec4* first, Vec4* second, int count, int capacity,
                      const ShapeBoxData& box);
