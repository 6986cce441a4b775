// 4 x 4 matrix functions: products, transforms, inverses, Euler angles, look-at and decomposition.
// Row vectors: p' = p x M; in a product A x B, A acts first.
#pragma once

#include "qmTypes.h"

// Products (a plain product needs a dst distinct from its operands).
void qmMatMultiply(Matrix44& dst, const Matrix44& a, const Matrix44& b); // dst = b x a: b acts first
void qmMatMultiplyAffine(Matrix44& dst, const Matrix44& a, const Matrix44& b);
void qmMatMultiplyTranspose(Matrix44& dst, const Matrix44& a, const Matrix44& b);
void qmMatMultiplyToMat34(Mat34& dst, const Matrix44& a, const Matrix44& b);
void qmMatPreMultiply(Matrix44& m, const Matrix44& b); // m = b x m
void qmMatPreMultiplyAffine(Matrix44& m, const Matrix44& b);
void qmMatMultiply3x3(Matrix44& dst, const Matrix44& a, const Matrix44& b); // dst's translation untouched
void qmMatCopy(Matrix44& dst, const Matrix44& src);
void qmMatrixCopy(Matrix44& dst, const Matrix44& src); // the same 64-byte copy

// Transforms.
void qmMatTransformVec4InPlace(const Matrix44& m, Vec4& v);
void qmMatTransformVec4(Vec4& dst, const Matrix44& m, const Vec4& v);
void qmMatTransformPoint(Vec4& dst, const Matrix44& m, const Vec4& p);
void qmMatRotateVectorInPlace(const Matrix44& m, Vec4& v);
void qmMatRotateVector(Vec4& dst, const Matrix44& m, const Vec4& v);
void qmMatInverseRotateVector(Vec4& dst, const Matrix44& m, const Vec4& v);
void qmMatTranspose(Matrix44& dst, const Matrix44& src);
void qmMatTransposeInPlace(Matrix44& m);
void qmMatTranspose3x3(Matrix44& dst, const Matrix44& src); // the rest of src is copied
void qmMatTranslateRowsByW(Matrix44& dst, const Matrix44& src, const Vec4& v);

// Constructors.
void qmMatTranslation(Matrix44& m, float x, float y, float z);
void qmMatScaling(Matrix44& m, float x, float y, float z);
void qmMatRotationY(Matrix44& m, float a);
void qmMatRotateY(Matrix44& m, float a); // m = Ry(a) x m
void qmMatFromEulerZYX(Matrix44& m, float x, float y, float z);
void qmMatFromEulerYZX(Matrix44& m, float x, float y, float z);
void qmMatFromEulerZXY(Matrix44& m, float x, float y, float z);
void qmMatFromEulerXZY(Matrix44& m, float x, float y, float z);
void qmMatFromEulerYXZ(Matrix44& m, float x, float y, float z);
void qmMatFromEulerXYZ(Matrix44& m, float x, float y, float z);
void qmMatRotationYX(Matrix44& m, float a, float b); // Ry(b) x Rx(a), fast sine and cosine
void qmMatRotationXY(Matrix44& m, float a, float b); // Rx(a) x Ry(b)
void qmMatSetTranslation(Matrix44& dst, float x, float y, float z, const Matrix44& src);
void qmMatFromRotationScaleTranslation(Matrix44& dst, float x, float y, float z, const Matrix44& src,
                                       float sx, float sy, float sz);
void qmMatFromScaleTranslation(Matrix44& m, const Vec4& t, const Vec4& s);
// The rotation of q (qmQuatToMatrixTransposed, as a node transform turns) with its rows scaled by the
// scale's x, y, z and the position as translation.
void qmMatFromPositionRotationScale(Matrix44& out, const Vec4& position, const Quaternion& rotation,
                                    const Vec4& scale);
void qmMatScaleRows(Matrix44& dst, const Matrix44& src, float a, float b, float c);
void qmMatScaleColumns(Matrix44& dst, const Matrix44& src, const Vec4& v);
void qmMatFromQuatTranslation(Matrix44& m, const Vec4& t, const Quaternion& q);
void qmMatLookAt(Matrix44& m, const Vec4& eye, const Vec4& target, float roll);
void qmMatNormaliseRows(Matrix44& m);
void qmMatrix43FromMatrix44(Matrix43& dst, const Matrix44& m);
void qmMatrix44FromMatrix43(Matrix44& m, const Matrix43& src);
// Orientation whose Z row is -dir; up (may be null) else a helper axis that switches when |dir.y| > 0.999.
void qmMatFromDirection(Matrix44& m, const Vec4& dir, const Vec4* up);

// Determinant, inverses, decomposition.
float qmMatDeterminant(const Matrix44& m);
// Cofactor inverse. A zero determinant answers 0 and leaves dst untouched.
int qmMatInverse(Matrix44& dst, const Matrix44& m);
// Affine inverse. A zero 3 x 3 determinant answers 0 and leaves dst untouched.
int qmMatInverseAffine(Matrix44& dst, const Matrix44& m);
// 1, or 0 (dst untouched) when the 3 x 3 part is singular relative to its terms.
int qmMatInverseAffineChecked(Matrix44& dst, const Matrix44& m);
// Translation, scale (negated on a reflection) and rotation; every output may be null.
void qmMatDecompose(const Matrix44& m, Vec4* t, Vec4* s, Quaternion* q);

// Euler extraction: 1, or 0 at gimbal lock; any output may be null.
int qmMatToEulerZYX(const Matrix44& m, float* x, float* y, float* z);
int qmMatToEulerZXY(const Matrix44& m, float* x, float* y, float* z);
int qmMatToEulerXZY(const Matrix44& m, float* x, float* y, float* z);
int qmMatToEulerYXZ(const Matrix44& m, float* x, float* y, float* z);
// Rows X (x, or y cross z when x is null), Y and Z; zero translation, w 1.
void qmMatFromAxes(Matrix44& m, const Vec4* x, const Vec4& y, const Vec4& z);
