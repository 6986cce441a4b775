// Contact tests of segments against segments, triangles, boxes and oriented boxes, in both orders.
// All have the pair-test signature; extra is not used.
#pragma once

#include "physics/collision/qCollidePoint.h"

// Static in their common plane, then swept by translation: 0 or 1 record.
Q_PAIR_TEST(qCollideSegmentSegment);
// Plane crossing, then swept over five candidates merged by time.
Q_PAIR_TEST(qCollideSegmentTriangle);
Q_PAIR_TEST(qCollideTriangleSegment);
// Static face crossings (the motion is ignored): up to 4 records.
Q_PAIR_TEST(qCollideSegmentBox);
Q_PAIR_TEST(qCollideBoxSegment);
Q_PAIR_TEST(qCollideSegmentOrientedBox);
Q_PAIR_TEST(qCollideOrientedBoxSegment);
