// Closest points of two segments.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/ShapeData.h"

// Writes a point of each segment, as close as the line parameters clamped to the segments make them,
// and returns their distance. An end point result is copied whole; a point inside a segment gets x, y, z
// (its w kept). limit 0 means none; beyond the limit the result is -1.0 (the points are written).
float qmSegmentSegmentClosestPoints(Vec4& pointOnA, Vec4& pointOnB, const ShapeSegmentData& a,
                                    const ShapeSegmentData& b, float limit);
