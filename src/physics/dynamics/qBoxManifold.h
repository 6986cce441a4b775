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
