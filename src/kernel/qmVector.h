// Vector operations on Vec3 and Vec4; the Vec4 forms use only x, y, z unless they say four components.
#pragma once

#include "qmTypes.h"

void qmVec3Copy(Vec3& dst, const Vec3& src);
void qmVec3Cross(Vec3& dst, const Vec3& a, const Vec3& b);
float qmVec3Dot(const Vec3& a, const Vec3& b);
// Header normalise into a copy: true (dst = src) when the length is nearly 0.
bool qmVec3NormaliseCopy(Vec3& dst, const Vec3& src);
// Returns the old length; a length below 2^-126 gives (0, 0, 0) and 0.
float qmVec3Normalise(Vec3& dst, const Vec3& src);

// Four components.
void qmVec4LinearCombination(Vec4& dst, const Vec4& u, float a, const Vec4& v, float b);
void qmVec4Lerp(Vec4& dst, const Vec4& a, const Vec4& b, float t);
// Four components; a small length gives (0, 0, 0, 1) and 0.
float qmVec4Normalise(Vec4& dst, const Vec4& src);

// x, y, z only; dst.w is left as it was.
void qmVectorLerp(Vec4& dst, const Vec4& a, const Vec4& b, float t);
// Returns the length; a small length gives (0, 0, 0) and 0.
float qmVectorNormalise(Vec4& dst, const Vec4& src);
float qmVectorDistance(const Vec4& a, const Vec4& b);
float qmDistanceSquaredXZ(const Vec4& a, const Vec4& b);
// 1 when p reached target (all four components copied); else p.xyz moves d towards it and 0.
int qmVectorMoveTowards(Vec4& p, const Vec4& target, float d);
int qmVectorMoveTowardsLerp(Vec4& p, const Vec4& target, float t, float d);

// Return the old length; a small length copies src and returns 0.
float qmVec3ScaleToLength(Vec3& dst, const Vec3& src, float length);
float qmVec3SetLength(Vec3& v, float length);
float qmVec3Distance(const Vec3& a, const Vec3& b);
void qmVec3RotateY(Vec3& v, float angle);
void qmVec3RotateXY(Vec3& v, float ax, float ay);

// t = (v . dir) / (dir . dir) clamped to [0, 1]; out = t dir ((0, 0, 0, 1) below 0, dir itself above 1).
float qmProjectClamped(const Vec4& dir, const Vec4& v, Vec4& out);
float qmProjectClamped2D(const float dir[2], const float v[2], float out[2]);
// Signed distance of p from the plane; foot (may be null) = p - d normal.
float qmPointPlaneDistance(const Vec4& normal, const Vec4& origin, const Vec4& p, Vec4* foot);
// closest may be null.
float qmPointSegmentDistance(const Vec4& a, const Vec4& b, const Vec4& p, Vec4* closest);
float qmPointLineDistance(const Vec4& a, const Vec4& b, const Vec4& p, Vec4* closest);
float qmPointRayDistance(const Vec4 segment[2], const Vec4& p, Vec4* closest);
// 1, or 0 for a degenerate triangle (distance then from the line a-b); every output may be null.
// u, v: p's projection = a + u (b - a) + v (c - a).
int qmPointTriangleDistance(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& p, float* distance,
                            float* u, float* v);
// The point of the segment from the origin to v nearest to p: (0, 0, 0, 1) before it (and for v = 0),
// v itself (four components) beyond it, else v x parameter with dst.w untouched. Returns the parameter.
float qmVec3ProjectOntoSegment(const Vec4& v, const Vec4& p, Vec4& dst);
// Parameters of the closest points p0 + s (p1 - p0) and q0 + t (q1 - q0) of two lines, and their
// distance; every output may be null. Parallel lines (|cross|^2 below 2^-126): only the distance of q0
// from line p is written and the result is 0; otherwise 1.
int qmLineLineClosestParameters(const Vec4& p0, const Vec4& p1, const Vec4& q0, const Vec4& q1, float* distance,
                                float* s, float* t);
// Returns the old length of (x, y); below 2^-126 the vector is copied unchanged. dst may be src.
float qmVec2Normalise(float dst[2], const float src[2]);
// Segments {x0, y0, x1, y1}; parallel segments never intersect.
bool qmSegmentsIntersect2D(const float s[4], const float t[4]);
// plane = (unit normal, normal . a); returns the squared cosine of the angle at a.
float qmPlaneFromPoints(Vec4& plane, const Vec4& a, const Vec4& b, const Vec4& c);
// A unit vector perpendicular to dir, w = 1.
void qmPerpendicular(Vec4& dst, const Vec4& dir);

// Grow a box componentwise by p (x, y, z; w untouched).
void qmVec3Min(Vec4& boxMin, const Vec4& p);
void qmVec3Max(Vec4& boxMax, const Vec4& p);
