// A box split into its six face planes or its twelve edges, each tested against a query shape.
#pragma once

#include "physics/collision/ContactQuery.h"

// Faces +x, +y, +z, -x, -y, -z; contacts off the face are dropped. 1 when the buffer became full.
int qCollideQueryBoxFaces(const ShapeBoxData& box, PairTest planeTest, ContactQuery& query);
// Edges in corner order; contacts whose normal points back into the box are dropped. 1 when full.
int qCollideQueryBoxEdges(const ShapeBoxData& box, PairTest segmentTest, ContactQuery& query);
// The interval of a box (half extents, centre relative to a point of the plane) along a plane normal.
void qBoxPlaneInterval(float& low, float& high, const Vec4& normal, const Vec4& halfExtents,
                       const Vec4& centre);
