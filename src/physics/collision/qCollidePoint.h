// Contact tests of a point against a point, a segment, a triangle, a box, an oriented box and a sphere,
// in both orders. All have the pair-test signature; extra is not used.
#pragma once

#include "physics/collision/ContactRecord.h"

#define Q_PAIR_TEST(name)                                                                                    \
    int name(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,      \
             int capacity, uintptr_t extra)

Q_PAIR_TEST(qCollidePointPoint);
Q_PAIR_TEST(qCollidePointSegment);
Q_PAIR_TEST(qCollideSegmentPoint);
Q_PAIR_TEST(qCollidePointTriangle);
Q_PAIR_TEST(qCollideTrianglePoint);
Q_PAIR_TEST(qCollidePointBox);
Q_PAIR_TEST(qCollideBoxPoint);
Q_PAIR_TEST(qCollidePointOrientedBox);
Q_PAIR_TEST(qCollideOrientedBoxPoint);
Q_PAIR_TEST(qCollidePointSphere);
Q_PAIR_TEST(qCollideSpherePoint);

// A point moving by motion against a triangle: 0 or 1 record. Reaching the plane exactly at the end of
// the motion is no contact.
int qCollidePointTriangleSwept(const void* point, const void* triangle, const Vec4* motion, uint32_t flags,
                               ContactRecord* contact);
// The same with only the Y component of the motion (the vertical mesh cast).
int qCollidePointTriangleVertical(const void* point, const void* triangle, const Vec4* motion, uint32_t flags,
                                  ContactRecord* contact);
