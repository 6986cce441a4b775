// The face contact of two oriented boxes widened to the face's clipped outline.
#pragma once

#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"

// Given the pair test's one contact of boxes a and b (normal from b towards a), writes up to capacity
// contacts where a face of one box meets a face of the other: the other box's face clipped to the first's
// sides, each point with its own depth. Edge contacts, and a face met by a corner only, keep the one
// contact. Returns the count written (at least 1).
int qBoxFaceManifold(const ShapeOrientedBoxData& a, const ShapeOrientedBoxData& b, ContactRecord* contacts,
                     int capacity);

// Boxes whose faces lie flat on each other a hair apart (no more than rounding leaves between stacked boxes
// that fell together), which the pair test finds apart: the touching contacts of those faces, depth 0,
// normal from b towards a. Up to `most` points of the faces' common outline, or with `most` 1 the one
// point at its middle. Returns the count written (0: the faces do not touch).
int qBoxFaceTouch(const ShapeOrientedBoxData& a, const ShapeOrientedBoxData& b, ContactRecord* contacts,
                  int capacity, int most);
