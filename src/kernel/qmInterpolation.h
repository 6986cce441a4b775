// Quaternion interpolation, Catmull-Rom splines, angle wrapping and the two-bone chain solver.
#pragma once

#include "qmTypes.h"

// Shortest-path normalised lerp.
void qmQuatNlerp(Quaternion& dst, const Quaternion& a, const Quaternion& b, float t);
// Bisects 1 to 3 times by the angle between a and b, then lerps inside the kept interval.
void qmQuatSlerpBisect(Quaternion& dst, const Quaternion& a, const Quaternion& b, float t);
// Slerp weights from a polynomial sine; unnormalised lerp when a and b nearly agree.
void qmQuatSlerpPoly(Quaternion& dst, const Quaternion& a, const Quaternion& b, float t);

float* qmCatmullRom(float* out, float t, float p0, float p1, float p2, float p3);
void qmVec3CatmullRom(Vec3& out, float t, const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3);
void qmVec4CatmullRom(Vec4& out, float t, const Vec4& p0, const Vec4& p1, const Vec4& p2, const Vec4& p3);

float qmFindShortestAngle(float a, float b, float period);
float qmFindShortestAngleSigned(float a, float b, float period);
float qmAngleWrap(float x);
float qmAngleSlerp(float a, float b, float t);
float qmAngleSlerpAtFixedSpeed(float a, float b, float speed, float k);

// dst = pivot + (p - pivot) turned by the axis-angle rotation (axis unit).
void qmRotatePointAboutAxis(Vec4& dst, const Vec4& p, const Vec4& pivot, const Vec4& axis, float a);
// Bends the chain root-joint-end so that the end reaches towards target; plane (may be null) is the bend
// normal. Returns the bend angle (0 for a straight chain).
float qmTwoBoneSolve(const Vec4& root, const Vec4& joint, const Vec4& end, const Vec4& target, Vec4& jointOut,
                     Vec4& endOut, const Vec4* plane);
// Component by component over x, y, z, w, without renormalising.
void qmQuatCatmullRom(Quaternion& out, float t, const Quaternion& p0, const Quaternion& p1,
                      const Quaternion& p2, const Quaternion& p3);
