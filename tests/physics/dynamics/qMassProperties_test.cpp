// Mass properties by shape type: bounding radius, volume and inertia; setting, turning and scaling a
// tensor; a body's world-space shape storage and the placement of shape data.
#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qMassProperties.h"

#include <cmath>
#include <vector>

namespace
{
// The factor in a sphere's volume, 4/3·π·r³. The triangle list, sphere, sphere set and user cases
// expect it.
constexpr float kFourThirdsPi = 4.1887903f;

struct Shape
{
    int type;
    ShapeBuf data;
};

// Compares the three diagonal entries bit for bit. Every off-diagonal entry of the upper-left 3×3
// must be exactly zero. The fourth row and column are not checked.
void ExpectDiagonal(const Matrix44& m, float xx, float yy, float zz)
{
    EXPECT_BITS(m.m[0][0], xx);
    EXPECT_BITS(m.m[1][1], yy);
    EXPECT_BITS(m.m[2][2], zz);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r != c)
            {
                EXPECT_EQ(m.m[r][c], 0.0f) << r << "," << c;
            }
}

// Radius callback for the user shape: it reports 7 when given a pointer and returns 1, else 0. The
// "user" case expects radius 7 and volume 4/3·π·7³, so the reported radius drives both.
int UserRadius(void*, Vec4*, Vec4*, float* radius)
{
    if (radius)
        *radius = 7.0f;
    return radius ? 1 : 0;
}

// Writes the mass to xx and zz and the float behind the user pointer to yy. With mass 2 and userY
// 3 the "user" case expects 2, 3, 2.
void UserInertia(void* user, float mass, Matrix44* inertia)
{
    inertia->m[0][0] = mass;
    inertia->m[1][1] = *static_cast<float*>(user);
    inertia->m[2][2] = mass;
}
} // namespace

TEST(qMassProperties, RadiusVolumeAndInertiaByType)
{
    // Two unit spheres at x = 0 and 4, which the case comment measures from their midpoint at x =
    // 2. Radius 3 is the offset 2 plus radius 1. Each adds 0.4·1·1² per axis, giving 0.8 in all.
    // About y and z each also adds 1·2² = 4, giving 8 more.
    static ShapeSphereSetEntry spheres[2] = {{{0, 0, 0, 1}, 1, {}}, {{4, 0, 0, 1}, 1, {}}};
    static float userY = 3.0f;
    ShapeSphereSetData set = {2, spheres};
    ShapeTriangleListData list = {};
    // The triangle list expects inertia 10 = 0.4·1·5² and the volume of a ball of radius 5, both
    // from this stored radius.
    list.boundingRadius = 5;
    list.boundingCentre = {1, 2, 3, 1};
    ShapeUserData user = {&userY, UserInertia, UserRadius, {}};
    // Worked values: the cylinder's √2 is √(1² + 1²) from radius 1 and half height 1. The box's 3
    // is the half-diagonal √(1+4+4), and its xx is 12·(4²+4²)/12 = 32.
    const float s2 = std::sqrt(2.0f), s5 = std::sqrt(5.0f);
    struct Case
    {
        const char* name;
        int type;
        ShapeBuf data;
        float mass;
        float radius, volume;
        float xx, yy, zz; // before the floor
    } cases[] = {
        {"point", ShapePoint, Pt(5, 0, 0), 2, 1, 0, 0.8f, 0.8f, 0.8f},
        {"segment", ShapeSegment, Seg({0, 0, 0, 1}, {0, 2, 0, 1}), 2, 1, 0, 0.8f, 0.8f, 0.8f},
        {"triangle", ShapeTriangle, Tri({0, 0, 0, 1}, {3, 0, 0, 1}, {0, 3, 0, 1}, {0, 0, 1, 1}), 1, s5, 0,
         0.4f * s5 * s5, 0.4f * s5 * s5, 0.4f * s5 * s5},
        {"plane", ShapePlane, ShapeBuf::Of(ShapePlaneData{0, 1, 0, 3}), 1, 1e18f, 0, 0, 0, 0},
        {"triangle list", ShapeTriangleList, ShapeBuf::Of(list), 1, 5, kFourThirdsPi * 5 * 5 * 5, 10, 10, 10},
        {"cylinder", ShapeCylinder, ShapeBuf::Of(ShapeCylinderData{{0, 0, 0, 1}, 1, 2}), 6, s2,
         QM_PI * 1 * 1 * 2, 6.0f * 2 * 2 / 12.0f + 6.0f * 1 * 1 / 4.0f, 6.0f * 1 * 1 / 2.0f,
         6.0f * 2 * 2 / 12.0f + 6.0f * 1 * 1 / 4.0f},
        {"box", ShapeBox, Box({0, 0, 0, 1}, {2, 4, 4, 1}), 12, 3, 32, 32, 20, 20},
        {"oriented box", ShapeOrientedBox,
         ShapeBuf::Of(ShapeOrientedBoxData{{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 2, 2}}), 12, 3, 32, 32, 20, 20},
        {"sphere", ShapeSphere, Sph({1, 1, 1, 1}, 2), 5, 2, kFourThirdsPi * 2 * 2 * 2, 8, 8, 8},
        {"capsule", ShapeCapsule, ShapeBuf::Of(ShapeCylinderData{{0, 0, 0, 1}, 1, 2}), 10, s5,
         QM_PI * 1 * 1 * 2 + kFourThirdsPi * 1 * 1 * 1, 11.0625f, 4.6f, 11.0625f},
        {"oriented capsule", ShapeOrientedCapsule,
         ShapeBuf::Of(ShapeOrientedCylinderData{{0, 0, 0, 1}, {0, 0, 0, 1}, 1, 2}), 10, 2,
         QM_PI * 1 * 1 * 2 + kFourThirdsPi * 1 * 1 * 1, 11.0625f, 4.6f, 11.0625f},
        {"cone", ShapeCone, ShapeBuf::Of(ShapeCylinderData{{0, 0, 0, 1}, 1, 2}), 6, s2,
         1.0471976f * 1 * 1 * 2, 6.0f * 2 * 2 / 12.0f + 6.0f * 1 * 1 / 4.0f, 3,
         6.0f * 2 * 2 / 12.0f + 6.0f * 1 * 1 / 4.0f},
        {"sphere set", ShapeSphereSet, ShapeBuf::Of(set), 2, 3, 2 * kFourThirdsPi,
         // two unit spheres of mass 1 at x = -2 and 2
         0.8f, 0.8f + 8, 0.8f + 8},
        {"user", ShapeUser, ShapeBuf::Of(user), 2, 7, kFourThirdsPi * 7 * 7 * 7, 2, 3, 2},
        {"none", ShapeNone, {}, 1, 1, 0, 0.4f, 0.4f, 0.4f},
        {"infinite", ShapeInfinite, {}, 1, 1e18f, 0, 0.4f * 1e36f, 0.4f * 1e36f, 0.4f * 1e36f},
    };
    // In the capsule rows, the 4.6 about the axis traces as mass 6 in the middle, giving 6·1²/2 =
    // 3, and 4 in the ends, giving 0.4·4·1² = 1.6. The cone expects the cylinder's tensor; only
    // its volume differs.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        ShapeBuf data = k.data;
        CollisionGeometry g;
        // ShapeNone and ShapeInfinite get no shape data; their expected values come from the mass
        // alone.
        ASSERT_EQ(qCollisionGeometryInit(
                      &g, k.type, k.type == ShapeNone || k.type == ShapeInfinite ? nullptr : data.bytes,
                      k.mass, 0, 0, nullptr),
                  &g);
        // Only the diagonal is checked, to within a few ulps.
        EXPECT_FLOAT_EQ(g.boundingRadius, k.radius);
        EXPECT_FLOAT_EQ(g.volume, k.volume);
        EXPECT_FLOAT_EQ(g.inertia.m[0][0], k.xx);
        EXPECT_FLOAT_EQ(g.inertia.m[1][1], k.yy);
        EXPECT_FLOAT_EQ(g.inertia.m[2][2], k.zz);
    }
}

TEST(qMassProperties, EdgeCases)
{
    // A point-sized sphere without mass: 10 stands in for both.
    ShapeSphereData dot = {{0, 0, 0, 1}, 0};
    CollisionGeometry g;
    // The 400 is 0.4·10·10², and its inverse holds 1/400 on the diagonal with m[3][3] left zero.
    qCollisionGeometryInit(&g, ShapeSphere, &dot, 0, 0, 0, nullptr);
    EXPECT_EQ(g.boundingRadius, 0.0f);
    ExpectDiagonal(g.inertia, 400, 400, 400);
    ExpectDiagonal(g.inverseInertia, 1.0f / 400, 1.0f / 400, 1.0f / 400);
    EXPECT_EQ(g.inverseInertia.m[3][3], 0.0f);
    EXPECT_TRUE(g.flags & GeometryIsotropic);
    EXPECT_EQ(g.smallestMoment, 400.0f);

    // The centre 1 away from the reference point adds to the radius the inertia then uses.
    ShapeSphereData unit = {{0, 0, 0, 1}, 1};
    qCollisionGeometryInit(&g, ShapeSphere, &unit, 1, 0, 0, nullptr);
    // ComputeRadius has to run before ComputeInertia. The inertia reads the new radius 2: 0.4·1·2²
    // = 1.6, not 0.4·1·1².
    g.centre = {1, 0, 0, 1};
    qCollisionGeometryComputeRadius(&g);
    EXPECT_EQ(g.boundingRadius, 2.0f);
    qCollisionGeometryComputeInertia(&g);
    EXPECT_BITS(g.inertia.m[0][0], 0.4f * 1 * 2 * 2);

    // A long box: the smallest moment is floored to the largest / 500.
    ShapeBoxData box = {{0, 0, 0, 1}, {1, 1, 100, 1}};
    // Sizes 1, 1, 100 at mass 12 give Ixx = 12·(1+10000)/12 = 10001. Izz is only 12·(1+1)/12 = 2,
    // so it is raised to 10001/500 ≈ 20.
    qCollisionGeometryInit(&g, ShapeBox, &box, 12, 0, 0, nullptr);
    ExpectDiagonal(g.inertia, 10001, 10001, 10001.0f / 500.0f);
    EXPECT_FALSE(g.flags & GeometryIsotropic);
    EXPECT_BITS(g.smallestMoment, 10001.0f / 500.0f);
    EXPECT_BITS(g.inverseInertia.m[2][2], 1.0f / (10001.0f / 500.0f));
    // SimMinInertiaRatio is global state. Setting it to 0 turns the floor off, leaving Izz at 2.
    // It is put back so later tests see the usual floor.
    const float ratio = SimMinInertiaRatio;
    SimMinInertiaRatio = 0;
    qCollisionGeometryComputeInertia(&g);
    EXPECT_EQ(g.inertia.m[2][2], 2.0f);
    SimMinInertiaRatio = ratio;

    // Turned a quarter about Y: Ixx and Izz trade places; the identity keeps the box's axes.
    const float h = 0.70710677f;
    // Half extents 0.5, 1, 2 mean full sizes 1, 2, 4. Unturned this gives 20, 17, 5; after the
    // quarter turn xx is 5 and zz is 20. The rounded h leaves small off-diagonal residue, hence
    // the 1e-4 tolerance.
    ShapeOrientedBoxData turned = {{0, 0, 0, 1}, {0, h, 0, h}, {0.5f, 1, 2}};
    qCollisionGeometryInit(&g, ShapeOrientedBox, &turned, 12, 0, 0, nullptr);
    const float ixx = 12.0f * (2 * 2 + 4 * 4) / 12, iyy = 12.0f * (1 * 1 + 4 * 4) / 12,
                izz = 12.0f * (1 + 4) / 12;
    EXPECT_NEAR(g.inertia.m[0][0], izz, 1e-4f);
    EXPECT_NEAR(g.inertia.m[1][1], iyy, 1e-4f);
    EXPECT_NEAR(g.inertia.m[2][2], ixx, 1e-4f);
    EXPECT_NEAR(g.inertia.m[0][2], 0.0f, 1e-4f);
    turned.orientation = {0, 0, 0, 1};
    qCollisionGeometryInit(&g, ShapeOrientedBox, &turned, 12, 0, 0, nullptr);
    ExpectDiagonal(g.inertia, ixx, iyy, izz);

    // A capsule of radius 1 and height 2: the mass split by length between the ends and the middle.
    ShapeCylinderData capsule = {{0, 0, 0, 1}, 1, 2};
    qCollisionGeometryInit(&g, ShapeCapsule, &capsule, 10, 0, 0, nullptr);
    ExpectDiagonal(g.inertia, 11.0625f, 4.6f, 11.0625f);

    // A compound without children.
    qCollisionGeometryInit(&g, ShapeCompound, nullptr, 0, 0, 0, nullptr);
    EXPECT_EQ(g.boundingRadius, 0.0f);
    EXPECT_EQ(g.volume, 0.0f);
    ExpectDiagonal(g.inertia, 0, 0, 0);
}

TEST(qMassProperties, SetInertia)
{
    // Isotropic here means three equal diagonal entries, so an all-zero tensor counts as
    // isotropic. A non-zero off-diagonal entry, as in the fourth case, does not.
    CollisionGeometry g = {};
    struct Case
    {
        Matrix44 t;
        bool isotropic;
        float smallest;
        Matrix44 inverse;
    } cases[] = {
        {{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}},
         true,
         2,
         {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0}}}},
        {{{{0, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}},
         false,
         0,
         {{{0, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 0}}}},
        {{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, true, 0, {}},
        // Singular and not diagonal: a zero inverse.
        {{{{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, false, 1, {}},
        // Clamped to 1e11.
        {{{{4e11f, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}, false, 1, {}},
    };
    // smallestMoment is the least diagonal entry: 0 for diagonal 0, 4, 2. A diagonal tensor is
    // inverted entry by entry, with a zero staying zero. The inverse's m[3][3] is always 0 in the
    // expected values.
    for (const Case& k : cases)
    {
        qCollisionGeometrySetInertia(&g, k.t);
        EXPECT_EQ((g.flags & GeometryIsotropic) != 0, k.isotropic);
        EXPECT_EQ(g.smallestMoment, k.smallest);
        // The clamped case checks only the clamp and a non-zero inverse, so the full comparison is
        // skipped.
        if (k.t.m[0][0] == 4e11f)
        {
            EXPECT_EQ(g.inertia.m[0][0], 1e11f);
            EXPECT_NE(g.inverseInertia.m[1][1], 0.0f);
            continue;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(g.inverseInertia.m[r][c], k.inverse.m[r][c]) << r << "," << c;
    }
}

TEST(qMassProperties, BodyInertia)
{
    ShapeBoxData box = {{0, 0, 0, 1}, {2, 4, 6, 1}};
    CollisionGeometry g;
    // Sizes 2, 4, 6 at mass 12 give diagonal 52, 40, 20. The turn below swaps 52 and 20 in the
    // world frame.
    qCollisionGeometryInit(&g, ShapeBox, &box, 12, 0, 0, nullptr);
    SimulationBody body = {};
    body.geometry = &g;
    // A quarter turn about Y: world x is body z.
    const float h = 0.70710677f;
    // Fills both the rotation and its transpose, which the world-frame conversions below use.
    qmQuatToMatrixAndTranspose(body.rotation, body.rotationT, {0, h, 0, h});
    qBodyUpdateWorldInertia(&body);
    EXPECT_NEAR(body.inverseInertiaWorld.m[0][0], g.inverseInertia.m[2][2], 1e-6f);
    EXPECT_NEAR(body.inverseInertiaWorld.m[2][2], g.inverseInertia.m[0][0], 1e-6f);

    Matrix44 world;
    qBodyGetInertia(&body, world, WorldFrame);
    EXPECT_NEAR(world.m[0][0], g.inertia.m[2][2], 1e-3f);
    // Stored back from the world frame, the tensor is the body's again.
    const Matrix44 before = g.inertia;
    // Setting in the world frame undoes the rotation, so the stored body tensor matches within
    // rounding.
    qBodySetInertia(&body, world, WorldFrame);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(g.inertia.m[r][c], before.m[r][c], 1e-3f);
    Matrix44 out = {};
    out.m[0][0] = 99;
    qBodyGetInertia(&body, out, 2); // any other frame writes nothing
    EXPECT_EQ(out.m[0][0], 99.0f);

    // Isotropic: the world inverse is a copy.
    ShapeSphereData sphere = {{0, 0, 0, 1}, 1};
    // This re-initializes the same geometry the body points to. A sphere's tensor is isotropic, so
    // the world inverse must equal the body inverse byte for byte despite the turn.
    qCollisionGeometryInit(&g, ShapeSphere, &sphere, 1, 0, 0, nullptr);
    qBodyUpdateWorldInertia(&body);
    EXPECT_EQ(std::memcmp(&body.inverseInertiaWorld, &g.inverseInertia, sizeof(Matrix44)), 0);

    // Scaling by (4, 1, 1): Ixx by 4, Ixy and Ixz by 2, the rest by 1.
    const Matrix44 t = {{{2, 3, 5, 0}, {3, 7, 11, 0}, {5, 11, 13, 0}, {0, 0, 0, 1}}};
    qBodySetInertia(&body, t, BodyFrame);
    qBodyScaleInertia(&body, {4, 1, 1, 1});
    // Each entry is scaled by qmFastSqrt(s_r)·qmFastSqrt(s_c). Bit equality only holds because the
    // same fast square root is used. For example, Ixx becomes 2·2·2 = 8 and Ixy becomes 3·2·1 = 6.
    const float f[3] = {qmFastSqrt(4), qmFastSqrt(1), qmFastSqrt(1)};
    EXPECT_FLOAT_EQ(f[0], 2.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_BITS(g.inertia.m[r][c], t.m[r][c] * f[r] * f[c]);
    EXPECT_FLOAT_EQ(g.inertia.m[0][0], 8.0f);
    EXPECT_FLOAT_EQ(g.inertia.m[0][1], 6.0f);
    // The expected value multiplies by 2 directly, not by two rounded square roots.
    qBodyScaleInertia(&body, {2, 2, 2, 1}); // uniform: every entry times 2
    EXPECT_BITS(g.inertia.m[1][2], t.m[1][2] * f[1] * f[2] * 2);
}

TEST(qMassProperties, WorldShapeStorageAndPlacement)
{
    ShapePointData point = {{1, 2, 3, 1}};
    CollisionGeometry g;
    qCollisionGeometryInit(&g, ShapePoint, &point, 1, 0, 0, nullptr);
    alignas(16) unsigned char buffer[128];
    // A point shape is stored in the caller's buffer, which is returned as given.
    EXPECT_EQ(qBodyAllocWorldShape(buffer, &g, nullptr), buffer);

    ShapeSphereSetEntry spheres[3] = {};
    ShapeSphereSetData set = {3, spheres};
    qCollisionGeometryInit(&g, ShapeSphereSet, &set, 1, 0, 0, nullptr);
    // With no buffer, a sphere set gets a new block. The count header sits first and the entries
    // start 16 bytes in. The caller releases the block with qkFree.
    void* block = qBodyAllocWorldShape(nullptr, &g, nullptr);
    ASSERT_NE(block, nullptr);
    auto* header = static_cast<ShapeSphereSetData*>(block);
    EXPECT_EQ(header->count, 3);
    EXPECT_EQ(static_cast<void*>(header->spheres), static_cast<unsigned char*>(block) + 16);
    std::memset(static_cast<void*>(header->spheres), 0, 3 * sizeof(ShapeSphereSetEntry)); // 112 bytes in all
    qkFree(block);

    ShapeTriangleListData list = {};
    qCollisionGeometryInit(&g, ShapeTriangleList, &list, 1, 0, 0, nullptr);
    // A triangle list returns the geometry's own list rather than the buffer, and an infinite
    // shape returns null.
    EXPECT_EQ(qBodyAllocWorldShape(buffer, &g, nullptr), &list);
    qCollisionGeometryInit(&g, ShapeInfinite, nullptr, 1, 0, 0, nullptr);
    EXPECT_EQ(qBodyAllocWorldShape(buffer, &g, nullptr), nullptr);

    ShapeOrientedCylinderData cone = {{0, 0, 0, 1}, {0, 0, 0, 1}, 1, 2};
    qCollisionGeometryInit(&g, ShapeOrientedCone, &cone, 1, 0, 0, nullptr);
    // The block for an oriented cone holds a full ShapeOrientedCylinderData, written below, and is
    // freed with qkFree.
    block = qBodyAllocWorldShape(nullptr, &g, nullptr);
    ASSERT_NE(block, nullptr);
    *static_cast<ShapeOrientedCylinderData*>(block) = cone; // room for the whole record
    qkFree(block);

    // Placement.
    ShapeBoxData box = {{0, 0, 0, 5}, {2, 4, 6, 6}};
    // The box keeps its extents 2, 4, 6 and is recentred from (1, 2, 3) onto (10, 10, 10). The w
    // components 5 and 6 are left as they were.
    qShapeSetPosition(&box, ShapeBox, {10, 10, 10, 1});
    ExpectVecBits(box.min, {9, 8, 7, 5});
    ExpectVecBits(box.max, {11, 12, 13, 6});
    ShapePlaneData plane = {0, 1, 0, 0};
    // With normal (0, 1, 0), d becomes the normal's dot product with the position: 4.
    qShapeSetPosition(&plane, ShapePlane, {3, 4, 5, 1});
    EXPECT_EQ(plane.d, 4.0f);
    // The oriented cone copies the whole position, w = 4 included, and stores the orientation
    // given.
    qShapeSetPosition(&cone, ShapeOrientedCone, {1, 2, 3, 4});
    ExpectVecBits(cone.position, {1, 2, 3, 4});
    qShapeSetOrientation(&cone, ShapeOrientedCone, {0, 1, 0, 0});
    EXPECT_EQ(cone.orientation.y, 1.0f);
    ShapeSegmentData seg = {{0, 0, 0, 1}, {1, 0, 0, 1}};
    // After both calls the segment's end is still (1, 0, 0, 1).
    qShapeSetPosition(&seg, ShapeSegment, {5, 5, 5, 1});
    qShapeSetOrientation(&seg, ShapeSegment, {0, 1, 0, 0});
    ExpectVecBits(seg.end, {1, 0, 0, 1});
}
