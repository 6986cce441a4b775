// Contact lists and small geometric routines: ordering contact arrays, a segment's crossing of a plane,
// velocity reflection and the axis segment of oriented cylinder-like shapes.
#pragma once

#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"

// Deepest first; of equal maxima the first moves forward first. Records move whole.
void qContactsSortByDepth(ContactRecord* contacts, int n);
// Merges n records into a list ordered by time (a new one after equal times); a full list drops its latest,
// and a record later than all of a full list is dropped. Returns the new count.
int qContactsMergeByTime(ContactRecord* list, int count, int capacity, const ContactRecord* records, int n);
// True when p0 and p1 lie on opposite sides (a distance of 0 counts as the non-negative side); out.xyz is
// the crossing point.
bool qSegmentPlaneCrossing(Vec4& out, const ShapePlaneData& plane, const Vec4& p0, const Vec4& p1);
// A velocity into the surface (v . n < 0) loses (1 + e) times its normal part; otherwise unchanged.
void qVelocityReflect(Vec4& velocity, const Vec4& normal, float restitution);
// start = position + u radius k, end = position + u (height - radius k), u the shape's axis.
void qOrientedShapeAxisSegmentInset(ShapeSegmentData& out, const ShapeOrientedCylinderData& shape, float k);
// start = position (whole), end = position + height x the orientation's Y axis.
void qOrientedShapeAxisSegment(ShapeSegmentData& out, const ShapeOrientedCylinderData& shape);
