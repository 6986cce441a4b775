// Inertia tensors of the simulation's shapes and the parallel-axis terms.
#pragma once

#include <cstdint>

#include "qmTypes.h"

// Rows (xx, -xy, -xz, 0), (-xy, yy, -yz, 0), (-xz, -yz, zz, 0), (0, 0, 0, 1).
void qmSymmetricMatrix(Matrix44& m, float xx, float yy, float zz, float xy, float xz, float yz);
// Diagonal tensor of a shape type of mass m and dimensions p, q, r; flags bit 0 lays it along Y.
// Unknown types leave m unchanged.
void qmInertiaTensor(Matrix44& matrix, int shape, float m, float p, float q, float r, uint32_t flags);

struct InertiaTerms
{
    float xx, yy, zz, xy, xz, yz;
};
// xx = mass (y^2 + z^2) ... xy = -mass x y ...
void qmParallelAxisTerms(const Vec4& offset, float mass, InertiaTerms& out);
// tensor += base's diagonal plus the parallel-axis terms of offset.
void qmInertiaAddOffset(Matrix44& tensor, const Vec4& offset, const Matrix44& base, float mass);
// out = source + mass (|o|^2 I - o o^T) on the 3 x 3 part (parallel axes); the rest copied from source.
// out may be source.
void qmInertiaShift(Matrix44& out, const Vec4& offset, const Matrix44& source, float mass);
