// Frustum tests: planes of an orthographic view volume, spheres and boxes with plane masks.
#include "world/Frustum.h"

namespace
{

// Row-vector orthographic projection of the box x, y in [-10, 10], z in [1, 101] to depth 0..1.
Frustum OrthoFrustum()
{
    Matrix44 m = {};
    m.m[0][0] = 0.1f;
    m.m[1][1] = 0.1f;
    m.m[2][2] = 0.01f;
    m.m[3][2] = -0.01f;
    m.m[3][3] = 1.0f;
    Frustum f;
    f.FromViewProjection(m);
    return f;
}

} // namespace

TEST(Frustum, SpheresOutsideInsideAndStraddling)
{
    Frustum f = OrthoFrustum();
    struct Case
    {
        Vec3 centre;
        float radius;
        int expected;
        uint32_t mask; // planes straddled
    };
    const Case cases[] = {
        {{0, 0, 50}, 1, FRUSTUM_INSIDE, 0},
        {{0, 0, 50}, 15, FRUSTUM_INTERSECTING, 0x0F},
        {{9.5f, 0, 50}, 1, FRUSTUM_INTERSECTING, 0x02},
        {{12, 0, 50}, 1, FRUSTUM_OUTSIDE, FRUSTUM_ALL_PLANES},
        {{0, 0, 0.5f}, 1, FRUSTUM_INTERSECTING, 0x10},
        {{0, 0, -1}, 1, FRUSTUM_OUTSIDE, FRUSTUM_ALL_PLANES},
        {{0, 0, 102.5f}, 1, FRUSTUM_OUTSIDE, FRUSTUM_ALL_PLANES},
        {{0, -10.5f, 100.5f}, 1, FRUSTUM_INTERSECTING, 0x24},
    };
    for (const Case& c : cases) {
        uint32_t mask = FRUSTUM_ALL_PLANES;
        EXPECT_EQ(f.TestSphere(c.centre, c.radius, &mask), c.expected) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(mask, c.mask) << c.centre.x << " " << c.centre.z;
        EXPECT_EQ(f.TestSphere(c.centre, c.radius), c.expected);
    }
    // Planes left out of the mask are not tested: the right plane alone cannot reject a far-left sphere.
    uint32_t right = 0x02;
    EXPECT_EQ(f.TestSphere({-50, 0, 50}, 1, &right), FRUSTUM_INSIDE);
    EXPECT_EQ(right, 0u);
}

TEST(Frustum, BoxesAgainstThePlanes)
{
    Frustum f = OrthoFrustum();
    uint32_t mask = FRUSTUM_ALL_PLANES;
    EXPECT_EQ(f.TestBox({-1, -1, 10}, {1, 1, 20}, &mask), FRUSTUM_INSIDE);
    EXPECT_EQ(mask, 0u);
    mask = FRUSTUM_ALL_PLANES;
    EXPECT_EQ(f.TestBox({5, -1, 10}, {15, 1, 20}, &mask), FRUSTUM_INTERSECTING);
    EXPECT_EQ(mask, 0x02u);
    mask = FRUSTUM_ALL_PLANES;
    EXPECT_EQ(f.TestBox({11, -1, 10}, {15, 1, 20}, &mask), FRUSTUM_OUTSIDE);
    EXPECT_EQ(mask, FRUSTUM_ALL_PLANES);
    EXPECT_EQ(f.TestBox({-20, -20, -5}, {20, 20, 200}), FRUSTUM_INTERSECTING); // encloses the volume
    EXPECT_EQ(f.TestBox({-1, -1, 150}, {1, 1, 160}), FRUSTUM_OUTSIDE);
}
