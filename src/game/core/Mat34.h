// Affine transforms for the scene props (three axis rows and a translation, points transformed as row
// vectors p x M) and the small vector helpers beside them. Modes of the builders: 0 set, 1 act before
// the existing transform, 2 act after it.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

void Mat34Identity(Matrix43& m);
void Mat34Copy(Matrix43& dst, const Matrix43& src);
// Mode 0 a pure translation, 1 move along the transform's own axes, 2 add to the translation.
void Mat34Translate(Matrix43& m, const Vec3& v, int32_t mode);
// The axis is normalised unless its length squared is 1; the angle is in degrees.
void Mat34RotateAxis(Matrix43& m, const Vec3& axis, float degrees, int32_t mode);
// Mode 0 a pure scale, 1 scale the axes, 2 scale the axes and the translation.
void Mat34Scale(Matrix43& m, const Vec3& v, int32_t mode);
// Mode 0 a becomes b, 1 b acts before a, 2 b acts after a.
void Mat34Combine(Matrix43& a, const Matrix43& b, int32_t mode);
// dst = a then b; dst may be a or b.
void Mat34Multiply(Matrix43& dst, const Matrix43& a, const Matrix43& b);
// Rows and translation interpolated with t clamped to [0, 1]; the rows are normalised again.
void Mat34Lerp(Matrix43& dst, const Matrix43& a, const Matrix43& b, float t);
// The 3 x 3 part transposed, the translation copied.
void Mat34TransposeCopy(Matrix43& dst, const Matrix43& src);
// Twelve values row by row, the translation last.
void Mat34FromValues(Matrix43& m, const float values[12]);
void Mat34ToMatrix44(Matrix44& dst, const Matrix43& src);

float Vec3Length(const Vec3& v);
float Vec3Dot(const Vec3& a, const Vec3& b);
Vec3 Vec3Add(const Vec3& a, const Vec3& b);
Vec3 Vec3Subtract(const Vec3& a, const Vec3& b);
Vec3 Vec3Scale(const Vec3& v, float s);
Vec3 Vec3Negate(const Vec3& v);
// A zero vector stays zero.
Vec3 Vec3Normalised(const Vec3& v);
Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float t);
float Clamp(float v, float lo, float hi);
float SecondsToFrames(float seconds);
