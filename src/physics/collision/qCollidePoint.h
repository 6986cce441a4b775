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

// The path stage of the point tests: a point p that is not on the shape, moving by m. Its path p .. p + m
// goes through the segment test (null: no contact) with pathFlags; up to two crossings come back with the
// fields flags asks for, times as fractions of m, normals opposing m, earliest first when times are asked.
int qCollidePointPath(const Vec4& p, const void* shape, PairTest segmentTest, const Vec4& m,
                      uint32_t pathFlags, uint32_t flags, ContactRecord* contacts, int capacity);

// A point moving by motion against a triangle: 0 or 1 record. Reaching the plane exactly at the end of
// the motion is no contact.
int qCollidePointTriangleSwept(const void* point, const void* triangle, const Vec4* motion, uint32_t flags,
                               ContactRecord* contact);
// The same with only the Y component of the motion (the vertical mesh cast).
int qCollidePointTriangleVertical(const void* point, const void* triangle, const Vec4* motion, uint32_t flags,
                                  ContactRecord* contact);
