// Plain maths records shared by the vector, matrix and quaternion functions, and the library's stored
// constants.
#pragma once

#include <cstdint>

struct Vec3
{
    float x, y, z;

    // True (vector unchanged) when the length is within the header tolerance of 0; otherwise normalises.
    bool Normalise();
};

struct alignas(16) Vec4
{
    float x, y, z, w;
};

// Row vectors: p' = (x, y, z, 1) x M; rows 0-2 are the axes, row 3 the translation.
struct alignas(16) Matrix44
{
    float m[4][4];
};

// Rows 0-2 of a Matrix44 with the translation moved into a fourth column.
struct Matrix34
{
    float m[3][4];
};

// A Matrix44 without its fourth column: rows 0-2 the axes, row 3 the translation.
struct Matrix43
{
    float m[4][3];
};

// Transposed 3 x 4 for shader constants: row r holds column r of the 4 x 4 result.
struct Mat34
{
    float m[3][4];
};

// {x, y, z, w} with w the real part; the Hamilton product.
struct Quaternion
{
    float x, y, z, w;
};

// The smallest normal float: lengths below it count as zero.
constexpr float QM_SMALL = 1.1754944e-38f;
constexpr float QM_PI = 3.1415927f;
constexpr float QM_TWO_PI = 6.2831855f;
constexpr float QM_HALF_PI = 1.5707964f;
constexpr float QM_SQRT_HALF = 0.70710677f;
// Tolerance of the header's nearly-equal tests.
constexpr float QM_HEADER_TOLERANCE = 1e-6f;

extern const float qmNaN;
extern const float qmInfinity;
extern const float qmNegInfinity;
extern const Matrix44 qmIdentityMatrix;
extern const Quaternion qmIdentityQuat;
extern const Quaternion qmQuatNegXQuarter; // (-0.70710677, 0, 0, 0.70710677)
extern const Quaternion qmQuatXQuarter[3]; // (0.70710677, 0, 0, 0.70710677)
extern const int qmQuatFromToDefaultSteps; // 2
