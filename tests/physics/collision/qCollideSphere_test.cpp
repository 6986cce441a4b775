// Sphere contact tests: worked cases and a brute-force check of touch, depth, normal and point against
// textbook distances.
#include "physics/collision/qCollideSphere.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollidePoint.h"

#include "../PhysicsTestUtil.h"
#include "SolidDistance.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
TEST(CollideSphere, SphereSphere)
{
    const ShapeBuf a = Sph(V(0, 0, 0), 1.0f);
    // Exactly R apart: nothing; a little closer: overlap by about the difference, point on A.
    EXPECT_EQ(qCollideSphereSphere(a.data(), Sph(V(3, 0, 0), 2.0f).data(), nullptr, kAll,
                                   PoisonedContacts<2>().c, 2, 0),
              0);
    PoisonedContacts<2> c;
    ASSERT_EQ(qCollideSphereSphere(a.data(), Sph(V(2.999f, 0, 0), 2.0f).data(), nullptr, kAll, c.c, 2, 0), 1);
    EXPECT_NEAR(c.c[0].depth, 0.001f, 1e-5f);
    ExpectVecNear(c.c[0].point, V(1, 0, 0), 1e-6f);
    EXPECT_NEAR(c.c[0].normal.x, -1.0f, 1e-6f);
    EXPECT_TRUE(c.Untouched(1));
    // Coincident centres.
    PoisonedContacts<1> same;
    ASSERT_EQ(qCollideSphereSphere(a.data(), Sph(V(0, 0, 0), 2.0f).data(), nullptr, kAll, same.c, 1, 0), 1);
    ExpectContactMatch(same.c[0], V(0, 0, 0), V(0, 0, 1, 1), 3.0f, 0.0f);
    // A tiny second sphere is a point.
    PoisonedContacts<1> tiny, point;
    const ShapeBuf small = Sph(V(0.5f, 0, 0), 1e-6f);
    const ShapeBuf p = Pt(0.5f, 0, 0);
    ASSERT_EQ(qCollideSphereSphere(a.data(), small.data(), nullptr, kAll, tiny.c, 1, 0),
              qCollideSpherePoint(a.data(), p.data(), nullptr, kAll, point.c, 1, 0));
    ExpectContactMatch(tiny.c[0], point.c[0].point, point.c[0].normal, point.c[0].depth, 0.0f);
    // Passing through: entry then exit, depth 0, normals against the motion, points on B.
    const Vec4 m = V(10, 0, 0, 0);
    PoisonedContacts<2> pass;
    ASSERT_EQ(
        qCollideSphereSphere(Sph(V(-5, 0, 0), 1).data(), Sph(V(0, 0, 0), 1).data(), &m, kAll, pass.c, 2, 0),
        2);
    EXPECT_NEAR(pass.c[0].time, 0.3f, 1e-5f);
    EXPECT_NEAR(pass.c[1].time, 0.7f, 1e-5f);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_BITS(pass.c[i].depth, 0.0f);
        EXPECT_LE(pass.c[i].normal.x, 0.0f);
        EXPECT_NEAR(solid::Length(pass.c[i].point), 1.0f, 1e-5f);
    }
    PoisonedContacts<2> one;
    EXPECT_EQ(
        qCollideSphereSphere(Sph(V(-5, 0, 0), 1).data(), Sph(V(0, 0, 0), 1).data(), &m, kAll, one.c, 1, 0),
        1);
    EXPECT_TRUE(one.Untouched(1));
}

TEST(CollideSphere, SphereBox)
{
    const ShapeBuf box = Box(V(-1, -2, -3), V(1, 2, 3));
    struct Case
    {
        Vec4 centre;
        float radius;
        int count;
        Vec4 normal;
        float depth;
    };
    const Case cases[] = {
        {V(0, 0, 0), 0.5f, 1, V(1, 0, 0, 1), 1.5f},    // inside: the nearest face, x, the + side on a tie
        {V(0, 1.5f, 0), 0.5f, 1, V(0, 1, 0, 1), 1.0f}, // nearer +y
        {V(1, 0, 0), 0.5f, 1, V(1, 0, 0, 1), 0.5f},    // centre on the +x face plane: inside
        {V(0, 1, 2), 0.5f, 1, V(0, 1, 0, 1), 1.5f},    // tie of y and z: y
        {V(1.375f, 2.5f, 0), 0.625f, 1, V(0.6f, 0.8f, 0, 1), 0.0f}, // touching the edge exactly (s = r^2)
        {V(2, 0, 0), 1.0f, 0, V(0, 0, 0, 0), 0.0f},                 // r <= the distance to a face plane
        {V(2, 3, 0), 1.0f, 0, V(0, 0, 0, 0), 0.0f},                 // beyond the edge
        {V(2.5f, 0, 0), 1.5f, 0, V(0, 0, 0, 0), 0.0f},              // r <= distance to the face plane
    };
    for (const Case& c : cases)
    {
        PoisonedContacts<2> out;
        const int n =
            qCollideSphereBox(Sph(c.centre, c.radius).data(), box.data(), nullptr, kAll, out.c, 2, 0);
        ASSERT_EQ(n, c.count) << c.centre.x << "," << c.centre.y;
        if (n)
        {
            ExpectVecBits(out.c[0].normal, c.normal);
            EXPECT_BITS(out.c[0].depth, c.depth);
            EXPECT_EQ(out.c[0].status, 0u);
        }
    }
    // The same box equal on x and z: ties go to x over z; the nearer - side gives -1.
    PoisonedContacts<1> xz;
    ASSERT_EQ(qCollideSphereBox(Sph(V(-0.25f, 0, -0.25f), 0.5f).data(), Box(V(-1, -5, -1), V(1, 5, 1)).data(),
                                nullptr, kAll, xz.c, 1, 0),
              1);
    EXPECT_BITS(xz.c[0].normal.x, -1.0f);
    // Moving: the faces, then the edges; a head-on approach meets the -x face first.
    const Vec4 m = V(4, 0, 0, 0);
    PoisonedContacts<8> swept;
    const int n = qCollideSphereBox(Sph(V(-4, 0, 0), 1).data(), box.data(), &m, kAll, swept.c, 8, 0);
    ASSERT_GE(n, 1);
    EXPECT_NEAR(swept.c[0].time, 0.5f, 1e-5f);
    ExpectVecNear(swept.c[0].normal, V(-1, 0, 0, swept.c[0].normal.w), 1e-6f);
    // An oriented box turned a quarter about y equals the box with x and z exchanged.
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 1, 0, 0), 1.5707964f);
    ShapeOrientedBoxData o{V(0, 0, 0), q, {3, 2, 1}};
    PoisonedContacts<1> turned;
    ASSERT_EQ(qCollideSphereOrientedBox(Sph(V(0, 0, 2.8f), 0.5f).data(), &o, nullptr, kAll, turned.c, 1, 0),
              1);
    EXPECT_NEAR(turned.c[0].depth, 0.7f, 1e-5f); // local x reaches world z: half extent 3
    EXPECT_NEAR(std::fabs(turned.c[0].normal.z), 1.0f, 1e-5f);
}

TEST(CollideSphere, CapsuleCylinderAndCone)
{
    // A centre on the capsule's axis.
    PoisonedContacts<1> axis;
    ASSERT_EQ(qCollideSphereCapsule(Sph(V(0, 1, 0), 0.5f).data(), Up(V(0, 0, 0), 1, 2).data(), nullptr, kAll,
                                    axis.c, 1, 0),
              1);
    ExpectVecBits(axis.c[0].normal, V(0, -1, 0, 1));
    // Level with the base: the horizontal direction.
    PoisonedContacts<1> level;
    ASSERT_EQ(qCollideSphereCapsule(Sph(V(1.2f, 0, 0), 0.5f).data(), Up(V(0, 0, 0), 1, 2).data(), nullptr,
                                    kAll, level.c, 1, 0),
              1);
    EXPECT_NEAR(level.c[0].normal.x, 1.0f, 1e-6f);
    EXPECT_NEAR(level.c[0].depth, 0.3f, 1e-6f);

    // Inside a cylinder: the least of bottom, side and top; bottom wins over side, top over either.
    const ShapeBuf cyl = Up(V(0, 0, 0), 2, 4);
    struct Case
    {
        Vec4 centre;
        Vec4 normal;
        float depth;
    };
    const Case cases[] = {
        {V(0, 0.5f, 0), V(0, -1, 0, 1), 1.0f},    // bottom
        {V(1.5f, 2, 0), V(1, 0, 0, 1), 1.0f},     // side
        {V(0, 3.5f, 0), V(0, 1, 0, 1), 1.0f},     // top
        {V(1.5f, 0.5f, 0), V(0, -1, 0, 1), 1.0f}, // bottom and side tie: bottom
        {V(1.5f, 3.5f, 0), V(0, 1, 0, 1), 1.0f},  // top and side tie: top
        {V(0, 2, 0), V(0, 1, 0, 1), 2.5f},        // bottom and top tie: top
    };
    for (const Case& c : cases)
    {
        PoisonedContacts<1> out;
        ASSERT_EQ(qCollideSphereCylinder(Sph(c.centre, 0.5f).data(), cyl.data(), nullptr, kAll, out.c, 1, 0),
                  1);
        ExpectVecBits(out.c[0].normal, c.normal);
        EXPECT_BITS(out.c[0].depth, c.depth);
    }
    // A cone with the centre on its axis: the cross-section through +x.
    PoisonedContacts<1> cone;
    ASSERT_EQ(qCollideSphereCone(Sph(V(0, 1, 0), 0.5f).data(), Up(V(0, 0, 0), 1, 2).data(), nullptr, kAll,
                                 cone.c, 1, 0),
              1);
    EXPECT_NEAR(cone.c[0].normal.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::fabs(cone.c[0].normal.z), 1.0f, 1e-6f); // the section lies in the plane z = 0
}

TEST(CollideSphere, ExchangedOrders)
{
    const ShapeBuf s = Sph(V(1.6f, 0, 0), 1.0f);
    const ShapeBuf box = Box(V(-1, -1, -1), V(1, 1, 1));
    PoisonedContacts<1> ab, ba;
    ASSERT_EQ(qCollideSphereBox(s.data(), box.data(), nullptr, kAll, ab.c, 1, 0), 1);
    ASSERT_EQ(qCollideBoxSphere(box.data(), s.data(), nullptr, kAll, ba.c, 1, 0), 1);
    ExpectVecBits(ba.c[0].normal,
                  V(-ab.c[0].normal.x, -ab.c[0].normal.y, -ab.c[0].normal.z, ab.c[0].normal.w));
    // A point-sized sphere is the shape-point test.
    PoisonedContacts<1> tiny, point;
    const ShapeBuf dot = Sph(V(0.5f, 0, 0), 1e-7f);
    const ShapeBuf p = Pt(0.5f, 0, 0);
    ASSERT_EQ(qCollideBoxSphere(box.data(), dot.data(), nullptr, kAll, tiny.c, 1, 0),
              qCollideBoxPoint(box.data(), p.data(), nullptr, kAll, point.c, 1, 0));
    ExpectContactMatch(tiny.c[0], point.c[0].point, point.c[0].normal, point.c[0].depth, 0.0f);
    // The pair table holds them.
    for (int x : {int(ShapeSphere), int(ShapeBox), int(ShapeOrientedBox), int(ShapeCapsule),
                  int(ShapeOrientedCapsule), int(ShapeCylinder), int(ShapeOrientedCylinder), int(ShapeCone),
                  int(ShapeOrientedCone)})
    {
        EXPECT_NE(ShapePairTable[ShapeSphere][x], nullptr) << x;
        EXPECT_NE(ShapePairTable[x][ShapeSphere], nullptr) << x;
    }
}

// Random static placements: a contact exactly when the sphere reaches the solid, its depth r - distance,
// the sphere moved by the depth along the normal just touching, and the point near both surfaces.
TEST(CollideSphere, BruteForceAgainstDistances)
{
    struct Solid
    {
        const char* name;
        ShapeBuf shape;
        PairTest test;
        std::function<float(const Vec4&)> distance;
    };
    const Solid solids[] = {
        {"sphere", Sph(V(0, 0, 0), 1.5f), qCollideSphereSphere,
         [](const Vec4& p) { return solid::Sphere(p, V(0, 0, 0), 1.5f); }},
        {"box", Box(V(-1, -0.5f, -2), V(1.5f, 0.5f, 1)), qCollideSphereBox,
         [](const Vec4& p) { return solid::Box(p, V(-1, -0.5f, -2), V(1.5f, 0.5f, 1)); }},
        {"capsule", Up(V(0, -1, 0), 0.7f, 2), qCollideSphereCapsule,
         [](const Vec4& p) { return solid::Capsule(p, V(0, -1, 0), V(0, 1, 0), 0.7f); }},
        {"cylinder", Up(V(0, -1, 0), 1.2f, 2), qCollideSphereCylinder,
         [](const Vec4& p) { return solid::Cylinder(p, V(0, -1, 0), 1.2f, 2); }},
    };
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> at(-3.5f, 3.5f), radius(0.2f, 1.2f);
    for (const Solid& s : solids)
    {
        int hits = 0;
        for (int i = 0; i < 400; ++i)
        {
            const Vec4 c = V(at(rng), at(rng), at(rng));
            const float r = radius(rng);
            const float d = s.distance(c);
            PoisonedContacts<2> out;
            const int n = s.test(Sph(c, r).data(), s.shape.data(), nullptr, kAll, out.c, 2, 0);
            if (d < r - 1e-3f)
            {
                ASSERT_EQ(n, 1) << s.name << " at " << c.x << "," << c.y << "," << c.z << " r " << r;
            }
            else if (d > r + 1e-3f)
            {
                ASSERT_EQ(n, 0) << s.name;
            }
            if (n == 0)
                continue;
            ++hits;
            const ContactRecord& k = out.c[0];
            EXPECT_NEAR(k.depth, r - d, 2e-3f) << s.name;
            const Vec4 moved =
                V(c.x + k.depth * k.normal.x, c.y + k.depth * k.normal.y, c.z + k.depth * k.normal.z);
            EXPECT_NEAR(s.distance(moved), r, 2e-3f) << s.name << " normal";
            EXPECT_LE(std::fabs(s.distance(k.point)), k.depth + 2e-3f) << s.name << " point on the solid";
            EXPECT_LE(std::fabs(solid::Sphere(k.point, c, r)), k.depth + 2e-3f)
                << s.name << " point on the sphere";
        }
        EXPECT_GT(hits, 20) << s.name;
    }
}
} // namespace
