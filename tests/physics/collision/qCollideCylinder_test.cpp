// Cylinder and cone geometry, and the cylinder and cone pair tests reached through the pair table
// (the cone forwarders included), with poison-filled records.
#include "kernel/qmQuaternion.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollideCylinder.h"
#include "physics/collision/qCollidePairTable.h"

#include <cmath>

namespace
{
// A plain aggregate of position, radius and height. The intervals below show that the position is
// the base and y runs up to base + height.
ShapeCylinderData Cyl(Vec4 base, float r, float h)
{
    return {base, r, h};
}

// The identity orientation. With it, the oriented routines are expected to match the upright ones.
constexpr Quaternion kIdentity = {0, 0, 0, 1};

// A quarter turn about z that lays the shape's axis R (0, 1, 0) along -X.
Quaternion LyingAlongMinusX()
{
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 0, 1, 0), 1.5707963f);
    // Reads the x of the turned axis and redoes the turn the other way when it came out positive,
    // so the axis ends up along -X.
    if (2.0f * (q.x * q.y + q.w * q.z) > 0.0f)
        qmQuatFromAxisAngle(q, V(0, 0, 1, 0), -1.5707963f);
    return q;
}

TEST(CylinderGeometry, IntervalsAndSupports)
{
    // Base (1, 2, 3), radius 1, height 2: along +y the interval is [2, 4], and along x it is 1 ±
    // 1, that is [0, 2].
    const ShapeCylinderData c = Cyl(V(1, 2, 3), 1.0f, 2.0f);
    float lo, hi;
    qCollisionCylinderInterval(lo, hi, c, V(0, 1, 0, 0));
    EXPECT_EQ(lo, 2.0f);
    EXPECT_EQ(hi, 4.0f);
    qCollisionCylinderInterval(lo, hi, c, V(0, -2, 0, 0)); // not unit: the range scales
    // Each y is multiplied by -2 and the ends swap, so [2, 4] becomes [-8, -4].
    EXPECT_EQ(lo, -8.0f);
    EXPECT_EQ(hi, -4.0f);
    qCollisionCylinderInterval(lo, hi, c, V(1, 0, 0, 0));
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 2.0f);

    Vec4 s = V(9, 9, 9, 9);
    qCollisionCylinderSupport(s, c, V(0, -1, 0, 0)); // straight down: the base's x and z
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_EQ(s.y, 2.0f);
    EXPECT_EQ(s.z, 3.0f);
    qCollisionCylinderSupport(s, c, V(0.0101f, 1, 0, 0)); // just off vertical: a rim point of the top
    EXPECT_NEAR(s.x, 2.0f, 1e-6f);
    EXPECT_EQ(s.y, 4.0f);
    EXPECT_EQ(s.z, 3.0f);
    // With 0.0099 sideways, x stays at the base's 1. So the switch from the cap's centre to its
    // rim lies between 0.0099 and 0.0101.
    qCollisionCylinderSupport(s, c, V(0.0099f, 1, 0, 0));
    EXPECT_EQ(s.x, 1.0f);

    Vec4 p = V(4, 7, 3);
    // (4, 7, 3) lies 3 out from the axis in x and above the top. x is pulled in to the radius, 1 +
    // 1 = 2, and y down to the top at 4.
    qCollisionCylinderClampPoint(c, p);
    ExpectVecBits(p, V(2, 4, 3), "clamped");
    p = V(1.5f, 3, 3);
    qCollisionCylinderClampPoint(c, p);
    ExpectVecBits(p, V(1.5f, 3, 3), "inside stays");
}

TEST(CylinderGeometry, ConeIntervalsAndSupports)
{
    // The side runs from the rim (1, 0) to the apex (0, 2) in x and y, so a direction (2, 1) is
    // normal to it.
    const ShapeCylinderData cone = Cyl(V(0, 0, 0), 1.0f, 2.0f);
    float lo, hi;
    qCollisionConeInterval(lo, hi, cone, V(0, 1, 0, 0));
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 2.0f);
    qCollisionConeInterval(lo, hi, cone, V(0, -1, 0, 0));
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 0.0f);
    qCollisionConeInterval(lo, hi, cone, V(1, 0, 0, 0));
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);

    struct Case
    {
        const char* what;
        Vec4 n, expected;
    };
    // Dot products with the rim (1, 0, 0) and the apex (0, 2, 0): (2, 1) gives 2 and 2, a tie that
    // goes to the rim. (1.9, 1) gives 1.9 against 2, so the apex. (1, -0.5) gives 1 against -1, so
    // the rim.
    const Case cases[] = {
        {"straight up: the apex", V(0, 1, 0, 0), V(0, 2, 0)},
        {"straight down: the base point", V(0, -1, 0, 0), V(0, 0, 0)},
        {"sideways and down never the apex", V(1, -0.5f, 0, 0), V(1, 0, 0)},
        {"exactly along the side: the rim", V(2, 1, 0, 0), V(1, 0, 0)},
        {"steeper than the side: the apex", V(1.9f, 1, 0, 0), V(0, 2, 0)},
    };
    for (const Case& k : cases)
    {
        Vec4 s = V(9, 9, 9, 9);
        qCollisionConeSupport(s, cone, k.n);
        ExpectVecBits(s, k.expected, k.what);
    }

    // Oriented: identity agrees with the upright routines; turned upside down the apex points down.
    ShapeOrientedCylinderData turned = {V(0, 5, 0), kIdentity, 1.0f, 2.0f};
    // At identity from (0, 5, 0), this is the upright [0, 2] shifted by 5.
    qCollisionOrientedConeInterval(lo, hi, turned, V(0, 1, 0, 0));
    EXPECT_EQ(lo, 5.0f);
    EXPECT_EQ(hi, 7.0f);
    // Half a turn about x points the axis down. The cone now spans y 3 to 5, and its apex (0, 3,
    // 0) is the support straight down.
    qmQuatFromAxisAngle(turned.orientation, V(1, 0, 0, 0), 3.14159265f);
    qCollisionOrientedConeInterval(lo, hi, turned, V(0, 1, 0, 0));
    EXPECT_NEAR(lo, 3.0f, 1e-5f);
    EXPECT_NEAR(hi, 5.0f, 1e-5f);
    Vec4 s = {};
    qCollisionOrientedConeSupport(s, turned, V(0, -1, 0, 0));
    ExpectVecNear(s, V(0, 3, 0), 1e-5f, "apex below");
}

// One static case for RunPairCases: the cell's two types, the shapes, the expected count and, when
// the count is 1, the first record.
struct PairCase
{
    const char* what;
    int typeA, typeB;
    ShapeBuf a, b;
    int count;
    Vec4 point, normal;
    float depth;
};

// Calls each case's cell with room for two records. Slot 1 must stay poisoned, and slot 0 too when
// no contact is expected. A hit must have time 0, match point, normal and depth within tolerance,
// and leave status poisoned.
void RunPairCases(const PairCase* cases, size_t n, float tolerance)
{
    for (size_t i = 0; i < n; ++i)
    {
        const PairCase& k = cases[i];
        SCOPED_TRACE(k.what);
        PairTest test = ShapePairTable[k.typeA][k.typeB];
        ASSERT_NE(test, nullptr);
        PoisonedContacts<2> o;
        const Vec4 motion = V(5, 5, 5, 0); // ignored by these static tests
        ASSERT_EQ(test(k.a.data(), k.b.data(), &motion, kAll, o.c, 2, 0), k.count);
        EXPECT_TRUE(o.Untouched(1));
        if (k.count == 0)
        {
            EXPECT_TRUE(o.Untouched(0));
            continue;
        }
        const ContactRecord& c = o.c[0];
        EXPECT_EQ(c.time, 0.0f);
        ExpectContactMatch(c, k.point, k.normal, k.depth, tolerance);
        EXPECT_TRUE(IsPoison(&c.status, sizeof c.status)) << "status left alone";
    }
}

TEST(qCollideCylinderCylinder, UprightPairsAndConeForwarders)
{
    const ShapeBuf low = Up(V(0, 0, 0), 1, 2);
    const ShapeBuf stacked = Up(V(0, 2, 0), 1, 2);
    // In these upright rows the point is midway between the two positions: (0, 2, 0) and (0, 0, 0)
    // give (0, 1, 0). The normal points from the second shape toward the first. Cones near their
    // apexes: 1.5 apart both across and up, with radii 1 + 1 and heights 2, each way overlaps by
    // 0.5, and the tie goes to +Y.
    const PairCase cases[] = {
        {"stacked", ShapeCylinder, ShapeCylinder, stacked, low, 1, V(0, 1, 0), V(0, 1, 0), 0.0f},
        {"stacked cones", ShapeCone, ShapeCone, stacked, low, 1, V(0, 1, 0), V(0, 1, 0), 0.0f},
        {"cylinder on a cone", ShapeCylinder, ShapeCone, stacked, low, 1, V(0, 1, 0), V(0, 1, 0), 0.0f},
        {"cone on a cylinder", ShapeCone, ShapeCylinder, stacked, low, 1, V(0, 1, 0), V(0, 1, 0), 0.0f},
        {"side by side at rA + rB", ShapeCylinder, ShapeCylinder, Up(V(2, 0, 0), 1, 2), low, 1, V(1, 0, 0),
         V(1, 0, 0), 0.0f},
        {"coaxial: the vertical overlap", ShapeCylinder, ShapeCylinder, Up(V(0, 1.5f, 0), 1, 2),
         Up(V(0, 0, 0), 0.5f, 2), 1, V(0, 0.75f, 0), V(0, 1, 0), 0.5f},
        {"coaxial, deep: +X with rA + rB", ShapeCylinder, ShapeCylinder, Up(V(0, 0, 0), 1, 10),
         Up(V(0, 1, 0), 0.5f, 2), 1, V(0, 0.5f, 0), V(1, 0, 0), 1.5f},
        {"apart sideways", ShapeCylinder, ShapeCylinder, Up(V(2.5f, 0, 0), 1, 2), low, 0, {}, {}, 0},
        {"apart vertically", ShapeCone, ShapeCylinder, Up(V(0, 2.5f, 0), 1, 2), low, 0, {}, {}, 0},
        // Cones count as their cylinders: the slanted sides would not meet here.
        {"cones near their apexes", ShapeCone, ShapeCone, Up(V(1.5f, 1.5f, 0), 1, 2), low, 1,
         V(0.75f, 0.75f, 0), V(0, 1, 0), 0.5f},
    };
    // A tolerance of 0 makes ExpectContactMatch demand exact values.
    RunPairCases(cases, std::size(cases), 0.0f);
}

TEST(qCollideCylinderCylinder, OrientedPairsTakeTheMiddleOfTheAxes)
{
    const Quaternion lying = LyingAlongMinusX();
    const ShapeBuf upright = Up(V(0, 0, 0), 1, 2);
    // Lying along -X from (3, 1, 0) with length 2, its end reaches x = 1, the upright radius. So
    // depth is 0, with the point midway at x = 0.5 between the upright axis and that end.
    const ShapeBuf side = Turned(V(3, 1, 0), lying, 0.5f, 2);
    const PairCase cases[] = {
        {"upright on oriented", ShapeCylinder, ShapeOrientedCylinder, Up(V(0, 2, 0), 1, 2),
         Turned(V(0, 0, 0), kIdentity, 1, 2), 1, V(0, 2, 0), V(0, 1, 0), 0.0f},
        {"oriented under upright", ShapeOrientedCylinder, ShapeCylinder, Turned(V(0, 0, 0), kIdentity, 1, 2),
         Up(V(0, 2, 0), 1, 2), 1, V(0, 2, 0), V(0, -1, 0), 0.0f},
        {"both oriented", ShapeOrientedCylinder, ShapeOrientedCylinder, Turned(V(0, 2, 0), kIdentity, 1, 2),
         Turned(V(0, 0, 0), kIdentity, 1, 2), 1, V(0, 2, 0), V(0, 1, 0), 0.0f},
        {"lying end against the side", ShapeCylinder, ShapeOrientedCylinder, upright, side, 1, V(0.5f, 1, 0),
         V(-1, 0, 0), 0.0f},
        {"the same through a cone forwarder", ShapeCone, ShapeOrientedCylinder, upright, side, 1,
         V(0.5f, 1, 0), V(-1, 0, 0), 0.0f},
        {"swapped", ShapeOrientedCylinder, ShapeCylinder, side, upright, 1, V(0.5f, 1, 0), V(1, 0, 0), 0.0f},
        {"swapped through a cone forwarder", ShapeOrientedCone, ShapeCylinder, side, upright, 1,
         V(0.5f, 1, 0), V(1, 0, 0), 0.0f},
        {"lying, apart",
         ShapeCylinder,
         ShapeOrientedCylinder,
         upright,
         Turned(V(3.1f, 1, 0), lying, 0.5f, 2),
         0,
         {},
         {},
         0},
        {"cone on an oriented cone", ShapeCone, ShapeOrientedCone, Up(V(0, 0, 0), 1, 2),
         Turned(V(0, -1, 0), kIdentity, 1, 1), 1, V(0, 0, 0), V(0, 1, 0), 0.0f},
        {"oriented cone under a cone", ShapeOrientedCone, ShapeCone, Turned(V(0, -1, 0), kIdentity, 1, 1),
         Up(V(0, 0, 0), 1, 2), 1, V(0, 0, 0), V(0, -1, 0), 0.0f},
        {"two oriented cones", ShapeOrientedCone, ShapeOrientedCone, Turned(V(0, 0, 0), kIdentity, 1, 2),
         Turned(V(0, -1, 0), kIdentity, 1, 1), 1, V(0, 0, 0), V(0, 1, 0), 0.0f},
    };
    // The turned shapes carry quaternion rounding, hence 1e-5 rather than 0.
    RunPairCases(cases, std::size(cases), 1e-5f);
}

TEST(qCollideCylinderCylinder, LyingConeReachesWithItsApex)
{
    // A cone lying along -X, its apex towards an upright shape's side.
    const Quaternion lying = LyingAlongMinusX();
    const ShapeBuf b = Turned(V(2.0f, 1, 0), lying, 0.5f, 1.0f); // apex at x = 1.0
    PoisonedContacts<1> o;
    // The cylinder cell treats the lying shape as a cylinder whose end disc sits at x = 1, which
    // is 0.1 beyond radius 0.9, so there is no record.
    ASSERT_EQ(ShapePairTable[ShapeCylinder][ShapeOrientedCylinder](Up(V(0, 0, 0), 0.9f, 2).data(), b.data(),
                                                                   nullptr, kAll, o.c, 1, 0),
              0);
    // The upright cone's base disc reaches x = 0.9 as well: apart by 0.1.
    ASSERT_EQ(ShapePairTable[ShapeCone][ShapeOrientedCone](Up(V(0, 0, 0), 0.9f, 2).data(), b.data(), nullptr,
                                                           kAll, o.c, 1, 0),
              0);
    // Moved in so the apex reaches 0.95: a contact of depth 0.05 along -X.
    const ShapeBuf in = Turned(V(1.95f, 1, 0), lying, 0.5f, 1.0f);
    ASSERT_EQ(ShapePairTable[ShapeCone][ShapeOrientedCone](Up(V(0, 0, 0), 1.0f, 2).data(), in.data(), nullptr,
                                                           kAll, o.c, 1, 0),
              1);
    EXPECT_NEAR(o.c[0].depth, 0.05f, 1e-5f);
    ExpectVecNear(o.c[0].normal, V(-1, 0, 0), 1e-5f, "normal");
}
} // namespace
