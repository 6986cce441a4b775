// Axis-aligned boxes of shapes at rest and swept by a motion, by shape type.
#pragma once

#include "physics/collision/ShapeData.h"

#include <array>

// Writes x, y, z of min and max (and w where a type says so).
using ShapeBoundsFn = void (*)(const void* shape, ShapeBoxData* box);
// The base box, then each motion component >= 0 added to max and a negative one to min; motion may be null.
using ShapeSweptBoundsFn = void (*)(const void* shape, ShapeBoxData* box, const Vec4* motion);

// 32 slots by shape type; null where a type has no bounds.
extern const std::array<ShapeBoundsFn, 32> ShapeBoundsTable;
extern const std::array<ShapeSweptBoundsFn, 32> ShapeSweptBoundsTable;

// At rest bounds of an oriented box; also used by callers outside the collision layer.
void qmOrientedBoxBounds(const void* orientedBox, ShapeBoxData* box);
