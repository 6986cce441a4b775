/*
 * Checks the 3x4 transform helpers against results worked out by hand, reading each Matrix43 as
 * three axis rows m[0..2] and a translation row m[3]. The translate, rotate and scale builders
 * take a mode: 0 replaces the matrix, while 1 and 2 compose with the matrix already there in the
 * two possible orders. Combine uses the same three modes with a second matrix. Lerp clamps its
 * factor to 0..1 and renormalises the blended axis rows. The vector helpers clamp the same way.
 */
#include "game/core/Mat34.h"

#include <gtest/gtest.h>

namespace
{
// A transform with distinct axes and translation, so every mode shows in the result.
Matrix43 SampleTransform()
{
    // The axes are scaled 2, 3 and 4 and the translation is (10, 20, 30), so a mode that touches
    // only the axes or only the translation shows up in the numbers.
    const float values[12] = {2, 0, 0, 0, 3, 0, 0, 0, 4, 10, 20, 30};
    Matrix43 m;
    Mat34FromValues(m, values);
    return m;
}

// Compares all twelve entries, row by row, against a flat list in the same row-major order that
// Mat34FromValues takes, with a tolerance for the rounding in the rotations.
void ExpectMat34(const Matrix43& m, const float expected[12])
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(m.m[i][j], expected[i * 3 + j], 1e-4f) << "row " << i << " column " << j;
}

struct Mat34ModeCase
{
    const char* name;
    // The mode picks the composition order. For translate, mode 1 scales (1,2,3) by the sample
    // axes, giving (10+2, 20+6, 30+12), while mode 2 adds it directly, giving (11, 22, 33).
    int32_t kind; // 0 translate, 1 rotate about z by 90, 2 scale
    int32_t mode;
    float expected[12];
};

TEST(Mat34Functions, EachBuilderModeGivesTheHandComputedTransform)
{
    // For "rotate after", the sample translation (10,20,30) is carried through the quarter turn,
    // because x=10 maps to y and y=20 maps to -x, giving (-20, 10, 30). For "scale axes and
    // translation", the translation is scaled per component, giving (10, 40, 90).
    const Mat34ModeCase cases[] = {
        {"translate set", 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}},
        {"translate along own axes", 0, 1, {2, 0, 0, 0, 3, 0, 0, 0, 4, 12, 26, 42}},
        {"translate added", 0, 2, {2, 0, 0, 0, 3, 0, 0, 0, 4, 11, 22, 33}},
        {"rotate set", 1, 0, {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}},
        // Before: the axes are rotated first, then the sample acts (translation untouched).
        {"rotate before", 1, 1, {0, 3, 0, -2, 0, 0, 0, 0, 4, 10, 20, 30}},
        // After: axes and translation rotated by 90 about z.
        {"rotate after", 1, 2, {0, 2, 0, -3, 0, 0, 0, 0, 4, -20, 10, 30}},
        {"scale set", 2, 0, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}},
        {"scale axes", 2, 1, {2, 0, 0, 0, 6, 0, 0, 0, 12, 10, 20, 30}},
        {"scale axes and translation", 2, 2, {2, 0, 0, 0, 6, 0, 0, 0, 12, 10, 40, 90}},
    };
    for (const Mat34ModeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix43 m = SampleTransform();
        // A fresh sample is built for each case, so no case sees what an earlier one did to the
        // matrix.
        if (c.kind == 0)
            Mat34Translate(m, Vec3{1, 2, 3}, c.mode);
        else if (c.kind == 1)
            Mat34RotateAxis(m, Vec3{0, 0, 5}, 90.0f, c.mode); // not unit: normalised first
        else
            Mat34Scale(m, Vec3{1, 2, 3}, c.mode);
        ExpectMat34(m, c.expected);
    }
}

// Mode 1 applies shift before the turn, so the translation (1,0,0) ends up at (0,1,0). Mode 2
// turns first and then shifts, which leaves (1,0,0). Mode 0 discards the turn and copies shift.
TEST(Mat34Functions, CombineOrdersTheTwoTransforms)
{
    Matrix43 shift;
    Mat34Translate(shift, Vec3{1, 0, 0}, 0);
    Matrix43 turn;
    Mat34Identity(turn);
    Mat34RotateAxis(turn, Vec3{0, 0, 1}, 90.0f, 0);

    Matrix43 m = turn;
    Mat34Combine(m, shift, 1); // shift first, then turn: (1,0,0) goes to (0,1,0)
    const float shiftThenTurn[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 1, 0};
    ExpectMat34(m, shiftThenTurn);

    m = turn;
    Mat34Combine(m, shift, 2); // turn first, then shift
    const float turnThenShift[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 0, 0};
    ExpectMat34(m, turnThenShift);

    m = turn;
    Mat34Combine(m, shift, 0);
    const float copied[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    ExpectMat34(m, copied);
}

TEST(Mat34Functions, LerpClampsAndRenormalisesTheRows)
{
    Matrix43 a;
    Mat34Identity(a);
    Matrix43 b;
    Mat34Identity(b);
    Mat34RotateAxis(b, Vec3{0, 0, 1}, 90.0f, 0);
    // Mode 2 adds (4,0,0) to the rotation's zero translation.
    Mat34Translate(b, Vec3{4, 0, 0}, 2);

    Matrix43 half;
    // At t = 0.5 the x row blends (1,0,0) and (0,1,0) into (0.5,0.5,0), and renormalising that
    // gives (r,r,0). The translation is a plain average, (2,0,0).
    Mat34Lerp(half, a, b, 0.5f);
    const float r = 0.70710677f;
    const float expectedHalf[12] = {r, r, 0, -r, r, 0, 0, 0, 1, 2, 0, 0};
    ExpectMat34(half, expectedHalf);

    Matrix43 beyond;
    // A factor of 3 is clamped to 1, so the result equals b exactly.
    Mat34Lerp(beyond, a, b, 3.0f);
    const float expectedEnd[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 4, 0, 0};
    ExpectMat34(beyond, expectedEnd);
}

TEST(Mat34Functions, TransposeCopyKeepsTheTranslation)
{
    const float values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Matrix43 m;
    Mat34FromValues(m, values);
    Matrix43 t;
    // Only the 3x3 axis block is transposed: the row (1,2,3) becomes the column (1,4,7), while the
    // translation row (10,11,12) is copied through unchanged.
    Mat34TransposeCopy(t, m);
    const float expected[12] = {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12};
    ExpectMat34(t, expected);
}

TEST(Mat34VectorHelpers, LerpAndClampHoldTheirRanges)
{
    const Vec3 a{0, 0, 0};
    const Vec3 b{2, 4, 6};
    const struct
    {
        float t;
        float x;
    } cases[] = {{-1.0f, 0.0f}, {0.25f, 0.5f}, {1.0f, 2.0f}, {7.0f, 2.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Vec3Lerp(a, b, c.t).x, c.x) << "t " << c.t;
    EXPECT_FLOAT_EQ(Clamp(5.0f, 0.0f, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(Clamp(-5.0f, 0.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(Vec3Length(Vec3Normalised(b)), 1.0f);
    // The expected value is one second divided by the frame duration constant.
    EXPECT_FLOAT_EQ(SecondsToFrames(1.0f), 1.0f / 0.016666668f);
    // a is the zero vector, so negating and subtracting it leaves b, and the dot product with the
    // x axis picks out b.x = 2.
    EXPECT_FLOAT_EQ(Vec3Dot(Vec3Subtract(b, Vec3Negate(a)), Vec3{1, 0, 0}), 2.0f);
}
} // namespace
