// Small vector, box, sphere, segment and triangle operations shared by the pair tests and the bodies.
// Only x, y, z take part unless a line says otherwise; dst may be an input.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/ShapeData.h"

int qmVec2Equal(const Vec4& a, const Vec4& b); // x and y exactly
// dst.xyz = src.xyz x (1 / s rounded to a float first); dst.w untouched.
void qmVec3DivideTo(Vec4& dst, const Vec4& src, float s);
Vec4& qmVec3DivideInPlace(Vec4& v, float s);
void qmVec3Combine(Vec4& dst, const Vec4& a, float s, const Vec4& b, float t);                 // a s + b t
void qmVec3Combine3(Vec4& dst, const Vec4& a, float s, const Vec4& b, float t, const Vec4& c); // + c
Vec4& qmVec3HalfTo(Vec4& dst, const Vec4& src);
Vec4& qmVec3HalfInPlace(Vec4& v);
void qmVec3MinMax(Vec4& outMin, Vec4& outMax, const Vec4& a, const Vec4& b);
void qmVec3ComponentMin(Vec4& dst, const Vec4& a, const Vec4& b); // b where b < a
void qmVec3ComponentMax(Vec4& dst, const Vec4& a, const Vec4& b); // b where a < b
// dot(d, v) / dot(d, d); 0 when dot(d, d) is exactly 0.
float qmVec3ProjectionFactor(const Vec4& d, const Vec4& v);
int qmVec3NearlyEqual(const Vec4& a, const Vec4& b, float tolerance); // each |difference| <= tolerance
int qmVec4Equal(const Vec4& a, const Vec4& b);
int qmVec4NearlyEqual(const Vec4& a, const Vec4& b, float tolerance);
// Shortens src to max when longer; otherwise dst = src (all four floats).
Vec4& qmVec3ClampLength(Vec4& dst, const Vec4& src, float max);
Vec4& qmVec3CrossTo(Vec4& dst, const Vec4& a, const Vec4& b);
// dst = a + c x b: the velocity of the point at offset b of a body moving at a and turning at c.
void qmVec3AddCross(Vec4& dst, const Vec4& a, const Vec4& b, const Vec4& c);
void qmVec3Reflect(Vec4& dst, const Vec4& v, const Vec4& n);     // n of unit length
int qmMat3x3IsDiagonal(const Matrix44& m);                       // off-diagonal entries exactly 0
void qmMatrixScale(Matrix44& dst, const Matrix44& src, float s); // all 16 entries

// Boxes {min, max}.
void qmBoxMinCornerAlong(Vec4& out, const Vec4& n, const Vec4& min, const Vec4& max);
void qmBoxSupportCorner(Vec4& out, const Vec4& d, const ShapeBoxData& box);
int qmBoxInsideBox(const ShapeBoxData& a, const ShapeBoxData& b); // a within b, inclusive
int qmBoxContainsPoint(const Vec4& p, const ShapeBoxData& box);   // strict
int qmBoxOverlap(const ShapeBoxData& a, const ShapeBoxData& b);   // strict: touching boxes do not
void qmBoxClampPoint(const ShapeBoxData& box, Vec4& p);
// The box, in a frame, that encloses src: a is the frame's local-to-world matrix, t its world-to-local.
void qmBoxTransform(ShapeBoxData& dst, const ShapeBoxData& src, const Matrix44& a, const Matrix44& t);
// 1 when box, carried by the two matrices as qmBoxTransform carries it, lies within test (inclusive).
int qmBoxTransformedInsideBox(const ShapeBoxData& box, const ShapeBoxData& test, const Matrix44& a,
                              const Matrix44& t);

int qmSpheresTouch(const Vec4& centreA, float radiusA, const Vec4& centreB, float radiusB); // inclusive
int qmPointInSphere(const Vec4& p, const Vec4& centre, float r);                            // inclusive
// p becomes the nearest point of the segment (an end point whole; else x, y, z with p's w kept).
// A segment whose ends coincide gives its start.
void qmSegmentClosestPoint(const ShapeSegmentData& segment, Vec4& p);
// Distance between the infinite lines through two segments; 0 for parallel lines.
float qmLineLineDistance(const ShapeSegmentData& a, const ShapeSegmentData& b);
// normal.xyz = normalise((q - p) x (r - q)); the normal's w untouched.
void qShapeTriangleComputeNormal(ShapeTriangleData& triangle);
// Strictly inside: with move set, the point goes onto the nearest face (ties keep the earlier of +x, -x,
// +y, -y, +z, -z) and 1 is returned; without it 1 and the point stays. Otherwise clamped into the box, 0.
int qmBoxMovePointToNearestFace(const ShapeBoxData& box, Vec4& p, int move);
