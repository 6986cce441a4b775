// Quaternion functions: products, conversions to and from matrices and Euler angles, shortest arcs, powers.
// The matrix of q (qmQuatToMatrix) rotates row vectors: v' = v x M(q).
#pragma once

#include "qmTypes.h"

void qmQuatMultiply(Quaternion& dst, const Quaternion& a, const Quaternion& b); // a b; dst may alias either
void qmQuatRotationY(Quaternion& q, float a);
// The axis is taken as unit.
void qmQuatFromAxisAngle(Quaternion& q, const Vec4& axis, float a);
void qmQuatFromAxisAngleVec4(Quaternion& q, const Vec4& v); // angle in v.w
void qmQuatRotateXHalfTurnAxis(Quaternion& q, const Vec4& axis, float a);
// Exact; the identity when |src|^2 is 0.
void qmQuatNormalise(Quaternion& dst, const Quaternion& src);
// With the fast inverse square root; the identity when |src|^2 is 0.
void qmQuatNormaliseFast(Quaternion& dst, const Quaternion& src);
// q x qmFastInverseSqrt(|q|^2) without a zero test.
void qmQuatFastNormaliseInPlace(Quaternion& q);
void qmQuatFastNormaliseCopy(Quaternion& dst, const Quaternion& src);
void qmQuatConjugate(Quaternion& dst, const Quaternion& src);
float qmQuatDot(const Quaternion& a, const Quaternion& b);
float qmQuatDotAbs(const Quaternion& a, const Quaternion& b);
// a - b when a . b >= 0 (returns 0); else -(a + b) (returns 1).
int qmQuatDifference(Quaternion& dst, const Quaternion& a, const Quaternion& b);
// Rotation angle in (-pi, pi].
float qmQuatAngle(const Quaternion& q);
float qmAngleBetweenQuatAxes(const Quaternion& a, const Quaternion& b);
// v x M(q), w = 1.
void qmQuatRotateVector(Vec4& dst, const Quaternion& q, const Vec4& v);
void qmQuatRotateVectorInPlace(const Quaternion& q, Vec4& v);
// v x M(q) transposed: the rotation of q's conjugate, w = 1.
void qmQuatInverseRotate(Vec4& dst, const Quaternion& q, const Vec4& v);
void qmQuatGetZAxis(Vec4& dst, const Quaternion& q);
void qmQuatGetYAxis(Vec4& dst, const Quaternion& q);
// Minus row 2 of M(q), w = 1; angle (may be null) = asin(2(xy - zw)).
void qmQuatGetForward(Vec4& dst, const Quaternion& q, float* angle);

void qmQuatToMatrix(Matrix44& m, const Quaternion& q);
void qmQuatToMatrix3x3(Matrix44& m, const Quaternion& q); // keeps m's translation row
void qmQuatToMatrixTransposed(Matrix44& m, const Quaternion& q);
void qmQuatToMatrix3x3Transposed(Matrix44& m, const Quaternion& q);
void qmQuatToMatrixAndTranspose(Matrix44& m, Matrix44& mt, const Quaternion& q);
void qmQuatToMatrix3x3AndTranspose(Matrix44& m, Matrix44& mt, const Quaternion& q);
void qmQuatToMatrix43(Matrix43& dst, const Quaternion& q);
// Inverse of qmQuatToMatrixTransposed; of qmQuatToMatrix it gives the conjugate.
void qmMatToQuat(Quaternion& q, const Matrix44& m);

// M(q) equals the qmMatFromEuler matrix of the same order.
void qmQuatFromEulerYXZ(Quaternion& q, float x, float y, float z);
void qmQuatFromEulerXYZ(Quaternion& q, float x, float y, float z);
void qmQuatFromEulerZXY(Quaternion& q, float x, float y, float z);
void qmQuatFromEulerZYX(Quaternion& q, float x, float y, float z);
// Extraction of the named order from q's transposed matrix, angles negated: inverts the reversed order's
// qmQuatFromEuler. 1, or 0 at gimbal lock; outputs may be null.
int qmQuatToEulerZXY(const Quaternion& q, float* x, float* y, float* z);
int qmQuatToEulerZYX(const Quaternion& q, float* x, float* y, float* z);
int qmQuatToEulerXZY(const Quaternion& q, float* x, float* y, float* z);
int qmQuatToEulerYXZ(const Quaternion& q, float* x, float* y, float* z);
// The angles of qmQuatFromEulerXYZ back from q (through its rotation matrix). 1, or 0 at gimbal lock.
int qmQuatToEulerXYZ(const Quaternion& q, float* x, float* y, float* z);

void qmQuatFromDirection(Quaternion& q, const Vec4& dir, float roll);
// up may be null.
void qmQuatFromYAxisTo(Quaternion& q, const Vec4& dir, const Vec4* up);
// Shortest arc whose transposed matrix turns from onto to, refined steps - 1 times.
void qmQuatFromTo(Quaternion& q, const Vec4& from, const Vec4& to, int steps);
void qmQuatFromToDefault(Quaternion& q, const Vec4& from, const Vec4& to);
// Scales q's rotation angle by k (along the shorter arc).
void qmQuatPow(Quaternion& q, float k);
void qmQuatMultiplyPow(Quaternion& q, const Quaternion& r, float k); // q = q r^k
