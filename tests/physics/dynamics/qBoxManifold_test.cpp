#include "physics/dynamics/qBoxManifold.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollideShapes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr uint32_t kBmtFlags = CollidePoint | CollideNormal | CollideDepth;

ShapeOrientedBoxData BmtBox(const Vec4& c, float half, const Vec4& axis = {0, 1, 0, 0}, float angle = 0.0f)
{
    ShapeOrientedBoxData b = {c, qmIdentityQuat, {half, half, half}};
    if (angle != 0.0f)
        qmQuatFromAxisAngle(b.orientation, axis, angle);
    return b;
}
} // namespace

// Box a over box b (the pair test's order and its one contact first), widened to the face outline: how
// many points, and the span and depths they cover.
TEST(qBoxManifold, AFaceOnAFaceStandsOnItsOutline)
{
    struct Row
    {
        const char* what;
        ShapeOrientedBoxData a, b;
        int capacity;
        int count;
        float depth;        // every point's depth (when count > 1)
        float spanX, spanZ; // the points' extent across the face
    };
    const float quarter = float(M_PI) / 4.0f;
    const Row rows[] = {
        {"centred, 1 mm deep", BmtBox({0, 0.999f, 0, 1}, 0.5f), BmtBox({0, 0, 0, 1}, 0.5f), 8, 4, 0.001f,
         1.0f, 1.0f},
        {"touching", BmtBox({0, 1.0f, 0, 1}, 0.5f), BmtBox({0, 0, 0, 1}, 0.5f), 8, 4, 0.0f, 1.0f, 1.0f},
        {"half off to +x", BmtBox({0.5f, 0.99f, 0, 1}, 0.5f), BmtBox({0, 0, 0, 1}, 0.5f), 8, 4, 0.01f, 0.5f,
         1.0f},
        {"small on large", BmtBox({0.3f, 0.69f, -0.2f, 1}, 0.2f), BmtBox({0, 0, 0, 1}, 0.5f), 8, 4, 0.01f,
         0.4f, 0.4f},
        {"turned 45 degrees: eight corners, four kept", BmtBox({0, 0.99f, 0, 1}, 0.5f, {0, 1, 0, 0}, quarter),
         BmtBox({0, 0, 0, 1}, 0.5f), 8, 4, 0.01f, 0.0f, 0.0f},
        {"room for two", BmtBox({0, 0.99f, 0, 1}, 0.5f), BmtBox({0, 0, 0, 1}, 0.5f), 2, 2, 0.01f, 0.0f, 0.0f},
        {"room for one", BmtBox({0, 0.99f, 0, 1}, 0.5f), BmtBox({0, 0, 0, 1}, 0.5f), 1, 1, 0.0f, 0.0f, 0.0f},
        {"an edge across an edge", BmtBox({0, 1.2f, 0, 1}, 0.5f, {1, 0, 0, 0}, quarter),
         BmtBox({0, 0, 0, 1}, 0.5f, {0, 0, 1, 0}, quarter), 8, 1, 0.0f, 0.0f, 0.0f},
        {"a corner into a face", BmtBox({0, 1.35f, 0, 1}, 0.5f, {0.70710678f, 0, 0.70710678f, 0}, 0.9553f),
         BmtBox({0, 0, 0, 1}, 0.5f), 8, 1, 0.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ContactRecord out[8] = {};
        ASSERT_EQ(qCollideShapes(ShapeOrientedBox, &row.a, ShapeOrientedBox, &row.b, nullptr, kBmtFlags, out,
                                 row.capacity, 0),
                  1);
        const ContactRecord one = out[0];
        const int n = qBoxFaceManifold(row.a, row.b, out, row.capacity);
        ASSERT_EQ(n, row.count);
        if (n == 1)
        {
            EXPECT_EQ(out[0].point.y, one.point.y); // the pair test's own contact, untouched
            continue;
        }
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        for (int i = 0; i < n; ++i)
        {
            EXPECT_NEAR(out[i].depth, row.depth, 1e-4f) << "point " << i;
            EXPECT_FLOAT_EQ(out[i].normal.y, one.normal.y) << "point " << i;
            // Each point lies on the incident face, within the reference face's sides.
            EXPECT_LE(std::fabs(out[i].point.x), 0.5f + 1e-4f);
            EXPECT_LE(std::fabs(out[i].point.z), 0.5f + 1e-4f);
            lo[0] = std::fmin(lo[0], out[i].point.x);
            hi[0] = std::fmax(hi[0], out[i].point.x);
            lo[1] = std::fmin(lo[1], out[i].point.z);
            hi[1] = std::fmax(hi[1], out[i].point.z);
        }
        if (row.spanX > 0.0f)
        {
            EXPECT_NEAR(hi[0] - lo[0], row.spanX, 1e-3f);
            EXPECT_NEAR(hi[1] - lo[1], row.spanZ, 1e-3f);
        }
        else if (n == 4)
        {
            // The kept points spread over the face: none of them close together.
            for (int i = 0; i < n; ++i)
                for (int j = i + 1; j < n; ++j)
                    EXPECT_GT(std::hypot(out[i].point.x - out[j].point.x, out[i].point.z - out[j].point.z),
                              0.3f);
        }
    }
}

// Boxes a rounding apart, as two stacked boxes that fell together end (the pair test finds them apart):
// faces flat on each other (or an edge flat on a face) touch, on their common outline or at its middle;
// anything further apart, overlapping, or meeting at a corner does not.
TEST(qBoxManifold, FacesARoundingApartTouch)
{
    struct Row
    {
        const char* what;
        ShapeOrientedBoxData a, b;
        int most;
        int count;
        float midX, midZ, y; // the points' middle across the face, and their height
    };
    const float y = 2.49932f, below = 1.49932f; // the second and third boxes after a step of falling
    const float rounding = 2.5e-7f;
    const float quarter = float(M_PI) / 4.0f;
    const Row rows[] = {
        {"on the outline", BmtBox({0, y + rounding, 0, 1}, 0.5f), BmtBox({0, below, 0, 1}, 0.5f), 4, 4, 0.0f,
         0.0f, below + 0.5f},
        {"at the middle", BmtBox({0, y + rounding, 0, 1}, 0.5f), BmtBox({0, below, 0, 1}, 0.5f), 1, 1, 0.0f,
         0.0f, below + 0.5f},
        {"half off, at the middle of what is shared", BmtBox({0.5f, y + rounding, 0, 1}, 0.5f),
         BmtBox({0, below, 0, 1}, 0.5f), 1, 1, 0.25f, 0.0f, below + 0.5f},
        {"a on the side of b", BmtBox({1.0f + rounding, 0.2f, 0, 1}, 0.5f), BmtBox({0, 0, 0, 1}, 0.5f), 4, 4,
         0.5f, 0.0f, 0.1f},
        {"turned about the normal", BmtBox({0, y + rounding, 0, 1}, 0.5f, {0, 1, 0, 0}, quarter),
         BmtBox({0, below, 0, 1}, 0.5f), 4, 4, 0.0f, 0.0f, below + 0.5f},
        {"a tenth of a millimetre apart", BmtBox({0, y + 1e-4f, 0, 1}, 0.5f), BmtBox({0, below, 0, 1}, 0.5f),
         4, 0, 0, 0, 0},
        {"overlapping: the pair test's", BmtBox({0, y - 1e-3f, 0, 1}, 0.5f), BmtBox({0, below, 0, 1}, 0.5f),
         4, 0, 0, 0, 0},
        {"diagonal, corners only", BmtBox({1.0f + rounding, 1.0f + rounding, 0, 1}, 0.5f),
         BmtBox({0, 0, 0, 1}, 0.5f), 4, 0, 0, 0, 0},
        {"an edge on a face: its two ends",
         BmtBox({0, 0.5f + 0.70710678f + rounding, 0, 1}, 0.5f, {0, 0, 1, 0}, quarter),
         BmtBox({0, 0, 0, 1}, 0.5f), 4, 2, 0.0f, 0.0f, 0.5f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        ContactRecord out[4] = {};
        const int n = qBoxFaceTouch(row.a, row.b, out, 4, row.most);
        ASSERT_EQ(n, row.count);
        if (n == 0)
            continue;
        Vec4 mid = {0, 0, 0, 1};
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(out[i].depth, 0.0f);
            EXPECT_EQ(out[i].time, 0.0f);
            // From b towards a.
            const Vec4 d = {row.a.centre.x - row.b.centre.x, row.a.centre.y - row.b.centre.y,
                            row.a.centre.z - row.b.centre.z, 0};
            EXPECT_GT(out[i].normal.x * d.x + out[i].normal.y * d.y + out[i].normal.z * d.z, 0.0f);
            mid.x += out[i].point.x / float(n);
            mid.y += out[i].point.y / float(n);
            mid.z += out[i].point.z / float(n);
        }
        const bool side = row.a.centre.y < 0.5f;
        EXPECT_NEAR(side ? mid.y : mid.x, side ? row.y : row.midX, 1e-4f);
        EXPECT_NEAR(side ? mid.x : mid.y, side ? row.midX : row.y, 1e-4f);
        EXPECT_NEAR(mid.z, row.midZ, 1e-4f);
    }
}
