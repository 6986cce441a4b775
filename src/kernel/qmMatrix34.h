// 3 x 4 matrices of the maths header (rotation rows with the translation as a fourth column) and the
// header's quaternion helpers.
#pragma once

#include <cstdint>

#include "qmTypes.h"

void qmMatrix34Identity(Matrix34& m);
// dst.R = a.R b.R; dst.t = a.R b.t + a.t. dst may alias a or b.
void qmMatrix34Multiply(Matrix34& dst, const Matrix34& a, const Matrix34& b);
void qmMatrix44Identity(Matrix44& m);
void qmMatrix34FromMatrix44(Matrix34& dst, const Matrix44& m);
void qmMatrix34FromMatrix44Rotation(Matrix34& dst, const Matrix44& m); // fourth column cleared
void qmMatrix34ToMatrix44(Matrix44& dst, const Matrix34& m);
void qmMatrix44FromMatrix34(Matrix44& dst, const Matrix34& m); // the same as qmMatrix34ToMatrix44
void qmMatrix34SetTranslation(Matrix34& m, const Vec3& t);
void qmMatrix34GetTranslation(Vec3& t, const Matrix34& m);
void qmMatrix34UniformScale(Matrix34& m, float s);
// Rotation about a unit axis by a fixed-point angle (2^28 units per turn); translation 0.
void qmMatrix34FromAxisAngle(Matrix34& m, const Vec3& axis, int32_t angle);
// Columns: normalised forward (target - eye), normalised up, normalised forward x up; up is not
// orthogonalised.
void qmMatrix34LookBasis(Matrix34& m, const Vec3& eye, const Vec3& target, const Vec3& up);
// Through the Matrix44 form; returns true.
bool qmMatrix34TransformPoint(Vec3& dst, const Matrix34& m, const Vec3& p);
// pivot + R (p - pivot) with R the axis-angle rotation.
void qmMatrix34RotateAboutPivot(Vec3& dst, const Vec3& p, const Vec3& pivot, const Vec3& axis, int32_t angle);
bool qmMatrix34NearlyEqual(const Matrix34& a, const Matrix34& b);
// The axis-angle rotation about the header's X axis by minus a quarter turn (0xFC000000), with translation t.
void qmMatrix34FixedRotation(Matrix34& m, const Vec3& t);
// The stored sign-bit word 0x80000000.
void qmSignBitWord(uint32_t* out);
void qmNegativeZeroWord(uint32_t* out);

// Header quaternion helpers.
Quaternion* qmQuatProduct(Quaternion* dst, const Quaternion& a, const Quaternion& b);
int32_t* qmFixedAtan2Forward(int32_t* out, const float* y, const float* x);
// The transposed rotation form: m01 = 2(xy - zw), m10 = 2(xy + zw), ...; translation 0.
void qmMatrix34FromQuat(Matrix34& m, const Quaternion& q);
void qmQuatFromMatrix34(Quaternion& q, const Matrix34& m);
void qmQuatFromAxisFixedAngle(Quaternion& q, const Vec3& axis, int32_t angle);
void qmQuatNormaliseFastInPlace(Quaternion& q);
