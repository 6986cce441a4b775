// Reflection group views: pool sizing and release, mirrored rows, view keys, screen quads and the blur
// grid.
#include <gtest/gtest.h>

#include <cmath>

#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "world/ReflectionViews.h"

namespace
{
using ReflectionPools = NullDisplayTest;

TEST_F(ReflectionPools, DefaultSizesAndTheLastGroupReleasesBoth)
{
    const uint32_t before = qdRenderTargetCount();
    CreateReflectionPools(1, 2);
    ReflectionTargetPool& src = ReflectionSourcePool();
    ReflectionTargetPool& blur = ReflectionBlurredPool();
    ASSERT_EQ(src.count, 1);
    ASSERT_EQ(blur.count, 2);
    EXPECT_EQ(src.slots[0].width, 1024);
    EXPECT_EQ(src.slots[0].height, 1024);
    EXPECT_EQ(src.slots[0].colourBits, 64);
    EXPECT_EQ(src.slots[0].flags, 32u);
    EXPECT_NE(src.slots[0].target, nullptr);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(blur.slots[i].width, 128);
        EXPECT_EQ(blur.slots[i].height, 128);
        EXPECT_EQ(blur.slots[i].colourBits, 64);
        EXPECT_EQ(blur.slots[i].flags, 0u);
        EXPECT_EQ(blur.slots[i].actualWidth, 128);
    }
    EXPECT_EQ(qdRenderTargetCount(), before + 3);

    ReflectionGroupAdded();
    ReflectionGroupAdded();
    ReflectionGroupRemoved();
    EXPECT_EQ(src.count, 1);
    ReflectionGroupRemoved();
    EXPECT_EQ(ReflectionGroupCount(), 0);
    EXPECT_EQ(src.count, 0);
    EXPECT_EQ(src.slots, nullptr);
    EXPECT_EQ(blur.count, 0);
    EXPECT_EQ(qdRenderTargetCount(), before);
    ReflectionGroupRemoved(); // never below zero
    EXPECT_EQ(ReflectionGroupCount(), 0);
}

TEST(ReflectionSlot, ForgottenSlotIsAllOnes)
{
    ReflectionTargetSlot s = {};
    s.actualWidth = 128;
    ReflectionSlotForget(s);
    EXPECT_EQ(s.actualWidth, 0xFFFF);
    EXPECT_EQ(s.actualHeight, 0xFFFF);
    EXPECT_EQ(s.actualColourBits, 0xFF);
    EXPECT_EQ(s.actualDepthBits, 0xFF);
    EXPECT_EQ(s.word, -1);
    EXPECT_EQ(s.target, nullptr);
}

TEST(ReflectionMirror, RowsAndPointReflectInThePlane)
{
    Matrix44 m = qmIdentityMatrix;
    m.m[3][0] = 5.0f;
    ReflectionMirrorRows(m, {0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], -1.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
    const Vec4 p = ReflectionMirrorPoint({1.0f, 5.0f, 2.0f, 1.0f}, {0.0f, 2.0f, 0.0f, 1.0f}, {0, 1, 0, 0});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, -1.0f);
    EXPECT_FLOAT_EQ(p.z, 2.0f);
    // 45 degrees down onto a floor: |d . n| = sqrt(1/2); the eye itself gives 0.
    EXPECT_NEAR(ReflectionViewKey({0, 1, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 0}), 0.70710677f, 1e-6f);
    EXPECT_EQ(ReflectionViewKey({0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 0}), 0.0f);
}

// A camera at the origin looking down +z (right +x, up +y), 90 degree fields, an 800 x 600 viewport.
ReflectionViewInput LookingDownZ()
{
    ReflectionViewInput in = {};
    in.eye = {0, 0, 0, 1};
    in.right = {1, 0, 0, 0};
    in.up = {0, 1, 0, 0};
    in.forward = {0, 0, 1, 0};
    in.tanX = in.tanY = 1.0f;
    in.viewportWidth = 800.0f;
    in.viewportHeight = 600.0f;
    return in;
}

// A square facing the camera at depth z, half size h.
void SquareOnPlane(ReflectionViewInput& in, float z, float h)
{
    in.normal = {0, 0, -1, 0};
    in.planePoint = {0, 0, z, 1};
    in.corners[0] = {-h, h, z, 1};
    in.corners[1] = {h, h, z, 1};
    in.corners[2] = {-h, -h, z, 1};
    in.corners[3] = {h, -h, z, 1};
}

// A floor below the eye from depth z0 to z1, corners 2 and 3 near.
void Floor(ReflectionViewInput& in, float z0, float z1)
{
    in.normal = {0, 1, 0, 0};
    in.planePoint = {0, -1, 5, 1};
    in.corners[0] = {-1, -1, z1, 1};
    in.corners[1] = {1, -1, z1, 1};
    in.corners[2] = {-1, -1, z0, 1};
    in.corners[3] = {1, -1, z0, 1};
}

TEST(ReflectionScreenQuad, Table)
{
    struct Case
    {
        const char* what;
        int32_t mode;
        bool behind;   // a floor reaching behind the camera, else a square facing it
        float half;    // square's half size (depth 2)
        bool valid;
        float z;
        float x0, y0;  // vertex 0
    };
    const Case cases[] = {
        {"square seen, mode 0: valid", 0, false, 1.0f, true, 0.0f, -200.0f, 150.0f},
        {"valid beyond 2047 clamps", 0, false, 30.0f, true, 0.0f, -2047.0f, 2047.0f},
        {"mode 1: always the fall-back", 1, false, 1.0f, false, 0.5f, -200.0f, 150.0f},
        {"behind, mode 0: bounding rectangle", 0, true, 0.0f, false, 0.5f, -400.0f, -75.0f},
        {"behind, mode 2: whole viewport", 2, true, 0.0f, false, 0.5f, -400.0f, 300.0f},
    };
    for (const Case& c : cases)
    {
        ReflectionViewInput in = LookingDownZ();
        in.mode = c.mode;
        if (c.behind)
            Floor(in, -2.0f, 4.0f);
        else
            SquareOnPlane(in, 2.0f, c.half);
        ReflectionScreenQuad q;
        ReflectionComputeScreenQuad(in, q);
        EXPECT_EQ(q.valid, c.valid) << c.what;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(q.vertex[k][2], c.z) << c.what;
            EXPECT_EQ(q.vertex[k][3], 1.0f) << c.what;
        }
        EXPECT_FLOAT_EQ(q.vertex[0][0], c.x0) << c.what;
        EXPECT_FLOAT_EQ(q.vertex[0][1], c.y0) << c.what;
        // Texture coordinates follow the screen position.
        EXPECT_FLOAT_EQ(q.uv[0][0], 0.5f + q.vertex[0][0] / 800.0f) << c.what;
        EXPECT_FLOAT_EQ(q.uv[0][1], 0.5f - q.vertex[0][1] / 600.0f) << c.what;
    }
}

TEST(ReflectionScreenQuad, SquareOnProjectionsClampedToTheView)
{
    ReflectionViewInput in = LookingDownZ();
    SquareOnPlane(in, 2.0f, 3.0f); // projections +-1.5, beyond the +-1 tangents
    ReflectionScreenQuad q;
    ReflectionComputeScreenQuad(in, q);
    EXPECT_TRUE(q.valid);
    EXPECT_FLOAT_EQ(q.targetRect[0], 0.0f);
    EXPECT_FLOAT_EQ(q.targetRect[1], 0.0f);
    EXPECT_FLOAT_EQ(q.targetRect[2], 400.0f);
    EXPECT_FLOAT_EQ(q.targetRect[3], 300.0f);
    EXPECT_FLOAT_EQ(q.vertex[1][0], 600.0f); // the vertices themselves are not clamped to the view
}

TEST(ReflectionScreenQuad, ViewKeysOnlyWithATint)
{
    ReflectionViewInput in = LookingDownZ();
    SquareOnPlane(in, 2.0f, 1.0f);
    ReflectionScreenQuad q;
    ReflectionComputeScreenQuad(in, q);
    EXPECT_EQ(q.viewKeys[0], 0.0f);
    in.tint = 50;
    ReflectionComputeScreenQuad(in, q);
    // The ray through corner (-1, 1, 2) meets the plane there: |d . n| = 2 / sqrt(6).
    EXPECT_NEAR(q.viewKeys[0], 2.0f / std::sqrt(6.0f), 1e-5f);
}

TEST(ReflectionBlurGrid, NineSamplesGiveThreeByThree)
{
    ReflectionTargetSlot slot = {};
    slot.actualWidth = 128;
    slot.actualHeight = 128;
    ReflectionBlurVertex v[64];
    ASSERT_EQ(ReflectionBuildBlurGrid(v, 64, 9, slot, 0.75f, 1.0f), 36u);
    const float step = 2.5f / 128.0f / 3.0f;
    for (uint32_t i = 0; i < 36; ++i)
    {
        EXPECT_EQ(v[i].colour & 0xFF, 127u / 9u);
        EXPECT_EQ(std::fabs(v[i].x), 128.0f);
        EXPECT_EQ(std::fabs(v[i].y), 96.0f);
        EXPECT_EQ(v[i].z, 1.0f);
    }
    EXPECT_FLOAT_EQ(v[4].u, step);       // the second quad of the first row
    EXPECT_FLOAT_EQ(v[12].v, step);      // the first quad of the second row
    EXPECT_FLOAT_EQ(v[32].u, 2 * step);  // the last quad
    EXPECT_EQ(ReflectionBuildBlurGrid(v, 16, 9, slot, 0.75f, 1.0f), 0u); // no room
    ReflectionSlotForget(slot);
    EXPECT_EQ(ReflectionBuildBlurGrid(v, 64, 9, slot, 0.75f, 1.0f), 0u); // released slot
}
} // namespace

namespace
{
TEST(ReflectionLinkedCamera, InverseViewThenFirstThenSecond)
{
    Matrix44 view = qmIdentityMatrix;
    view.m[3][2] = -5.0f; // the camera stands at z 5
    Matrix44 first = qmIdentityMatrix;
    first.m[3][0] = 10.0f; // then moves 10 along x
    Matrix44 second = qmIdentityMatrix;
    second.m[0][0] = second.m[2][2] = -1.0f; // then turns half about y
    second.m[0][2] = second.m[2][0] = 0.0f;
    Matrix44 out;
    ASSERT_TRUE(ReflectionLinkedCameraToWorld(out, view, first, second));
    EXPECT_FLOAT_EQ(out.m[3][0], -10.0f);
    EXPECT_FLOAT_EQ(out.m[3][2], -5.0f);
    EXPECT_FLOAT_EQ(out.m[0][0], -1.0f);
    Matrix44 flat = {};
    EXPECT_FALSE(ReflectionLinkedCameraToWorld(out, flat, first, second));
}
} // namespace

namespace
{
Vec4 PointTimes(const Vec4& p, const Matrix44& m)
{
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 1.0f};
}

// The mirror matrix takes the leader's place to the origin and its axes to (1, 0, 0), (0, 0, -1) and
// (0, 1, 0): the first axis negated, the other two exchanged, then turned half about y.
TEST(ReflectionMirrorMatrix, LeaderAxesLandTurnedAndExchanged)
{
    Matrix44 plain = qmIdentityMatrix;
    plain.m[3][0] = 1.0f;
    plain.m[3][1] = 2.0f;
    plain.m[3][2] = 3.0f;
    Matrix44 turned = qmIdentityMatrix; // a quarter turn about y, standing at (5, 0, -2)
    turned.m[0][0] = turned.m[2][2] = 0.0f;
    turned.m[0][2] = -1.0f;
    turned.m[2][0] = 1.0f;
    turned.m[3][0] = 5.0f;
    turned.m[3][2] = -2.0f;
    for (const Matrix44* leader : {&plain, &turned})
    {
        Matrix44 mirror;
        ASSERT_TRUE(ReflectionMirrorMatrix(mirror, *leader));
        const Vec4 at = {leader->m[3][0], leader->m[3][1], leader->m[3][2], 1.0f};
        const struct
        {
            int axis; // -1: the leader's place
            Vec4 expected;
        } cases[] = {{-1, {0, 0, 0, 1}}, {0, {1, 0, 0, 1}}, {1, {0, 0, -1, 1}}, {2, {0, 1, 0, 1}}};
        for (const auto& c : cases)
        {
            Vec4 p = at;
            if (c.axis >= 0)
            {
                const float* row = leader->m[c.axis];
                p = {at.x + row[0], at.y + row[1], at.z + row[2], 1.0f};
            }
            const Vec4 q = PointTimes(p, mirror);
            EXPECT_NEAR(q.x, c.expected.x, 1e-5f) << c.axis;
            EXPECT_NEAR(q.y, c.expected.y, 1e-5f) << c.axis;
            EXPECT_NEAR(q.z, c.expected.z, 1e-5f) << c.axis;
        }
    }
    Matrix44 flat = {};
    Matrix44 kept = qmIdentityMatrix;
    EXPECT_FALSE(ReflectionMirrorMatrix(kept, flat));
    EXPECT_EQ(kept.m[0][0], 1.0f);
}
} // namespace
