// Cylinders and cones against boxes: worked cases, the reductions against the working routines, and the
// whole pair table's empty cells.
#include "physics/collision/qCollideCylinderBox.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollidePairTable.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace
{
Quaternion CbTurn(float x, float y, float z, float angle)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    Quaternion q;
    qmQuatFromAxisAngle(q, V(x / l, y / l, z / l, 0), angle);
    return q;
}

const ShapeBoxData kCbTable = {V(-2, -1, -2), V(2, 0, 2)}; // top face at y = 0

TEST(CollideCylinderBox, StandingAndLying)
{
    // An upright cylinder standing on the top face: a cap contact, normal +y, the point on the top face.
    PoisonedContacts<2> c;
    ASSERT_EQ(
        qCollideCylinderBox(Up(V(0.5f, -0.1f, 0.25f), 0.5f, 2).data(), &kCbTable, nullptr, kAll, c.c, 2, 0),
        1);
    ExpectVecNear(c.c[0].normal, V(0, 1, 0, 1), 1e-6f);
    EXPECT_NEAR(c.c[0].depth, 0.1f, 1e-6f);
    EXPECT_NEAR(c.c[0].point.y, 0.0f, 1e-6f);
    EXPECT_TRUE(c.Untouched(1));

    // Lying along x: the cross axis u x Z (-y side) ties the box's y face axis (rounding decides which).
    const ShapeOrientedCylinderData lying{V(-1, 0.4f, 0), CbTurn(0, 0, 1, -1.5707964f), 0.5f, 2};
    PoisonedContacts<1> l;
    ASSERT_EQ(qCollideOrientedCylinderBox(&lying, &kCbTable, nullptr, kAll, l.c, 1, 0), 1);
    EXPECT_NEAR(l.c[0].normal.y, 1.0f, 1e-5f);
    EXPECT_NEAR(l.c[0].depth, 0.1f, 1e-5f);
    EXPECT_GE(l.c[0].point.y, -0.1f - 1e-5f); // within the overlap of the two solids
    EXPECT_LE(l.c[0].point.y, 1e-5f);

    // The upright cylinder equals the oriented one with the identity orientation; box first turns the normal.
    const ShapeOrientedCylinderData same{V(0.5f, -0.1f, 0.25f), {0, 0, 0, 1}, 0.5f, 2};
    PoisonedContacts<1> o, r;
    ASSERT_EQ(qCollideOrientedCylinderBox(&same, &kCbTable, nullptr, kAll, o.c, 1, 0), 1);
    ExpectContactMatch(o.c[0], c.c[0].point, c.c[0].normal, c.c[0].depth, 0.0f);
    ASSERT_EQ(
        qCollideBoxCylinder(&kCbTable, Up(V(0.5f, -0.1f, 0.25f), 0.5f, 2).data(), nullptr, kAll, r.c, 1, 0),
        1);
    EXPECT_BITS(r.c[0].normal.y, -c.c[0].normal.y);
    // Apart.
    EXPECT_EQ(qCollideCylinderBox(Up(V(0, 0.01f, 0), 0.5f, 2).data(), &kCbTable, nullptr, kAll, o.c, 1, 0),
              0);
}

TEST(CollideCylinderBox, Cones)
{
    // On its base: the base centre. On its apex: the apex.
    PoisonedContacts<1> base, apex;
    ASSERT_EQ(qCollideConeBox(Up(V(0.5f, -0.1f, 0), 1, 2).data(), &kCbTable, nullptr, kAll, base.c, 1, 0), 1);
    ExpectVecNear(base.c[0].normal, V(0, 1, 0, 1), 1e-6f);
    ExpectVecNear(base.c[0].point, V(0.5f, -0.1f, 0, 1), 1e-5f);
    const ShapeOrientedCylinderData upside{V(0.5f, 1.9f, 0), CbTurn(1, 0, 0, 3.1415927f), 1, 2};
    ASSERT_EQ(qCollideOrientedConeBox(&upside, &kCbTable, nullptr, kAll, apex.c, 1, 0), 1);
    EXPECT_NEAR(apex.c[0].normal.y, 1.0f, 1e-5f);
    ExpectVecNear(apex.c[0].point, V(0.5f, -0.1f, 0, 1), 1e-5f);
    EXPECT_NEAR(apex.c[0].depth, 0.1f, 1e-5f);
}

TEST(CollideCylinderBox, OrientedBoxFrames)
{
    // A box turned a quarter about y is still the same axis-aligned box: every reduction agrees with it.
    const ShapeOrientedBoxData turned{V(0, -0.5f, 0), CbTurn(0, 1, 0, 1.5707964f), {2, 0.5f, 2}};
    const ShapeBuf up = Up(V(0.5f, -0.1f, 0.25f), 0.5f, 2);
    const ShapeOrientedCylinderData tilted{V(0.5f, -0.1f, 0.25f), CbTurn(1, 0, 0.5f, 0.3f), 0.5f, 2};
    PoisonedContacts<1> a, b;
    ASSERT_EQ(qCollideCylinderBox(up.data(), &kCbTable, nullptr, kAll, a.c, 1, 0), 1);
    ASSERT_EQ(qCollideCylinderOrientedBox(up.data(), &turned, nullptr, kAll, b.c, 1, 0), 1);
    ExpectContactMatch(b.c[0], a.c[0].point, a.c[0].normal, a.c[0].depth, 1e-5f);
    ASSERT_EQ(qCollideOrientedCylinderBox(&tilted, &kCbTable, nullptr, kAll, a.c, 1, 0), 1);
    ASSERT_EQ(qCollideOrientedCylinderOrientedBox(&tilted, &turned, nullptr, kAll, b.c, 1, 0), 1);
    ExpectContactMatch(b.c[0], a.c[0].point, a.c[0].normal, a.c[0].depth, 1e-4f);
    ASSERT_EQ(qCollideOrientedConeBox(&tilted, &kCbTable, nullptr, kAll, a.c, 1, 0), 1);
    ASSERT_EQ(qCollideOrientedConeOrientedBox(&tilted, &turned, nullptr, kAll, b.c, 1, 0), 1);
    ExpectContactMatch(b.c[0], a.c[0].point, a.c[0].normal, a.c[0].depth, 1e-4f);
    ASSERT_EQ(qCollideOrientedBoxOrientedCone(&turned, &tilted, nullptr, kAll, b.c, 1, 0), 1);
    EXPECT_NEAR(b.c[0].normal.y, -a.c[0].normal.y, 1e-4f);
}

TEST(CollideCylinderBox, BoxInterval)
{
    float lo = 0, hi = 0;
    qCollisionBoxInterval(lo, hi, kCbTable, V(0, 1, 0, 0));
    EXPECT_BITS(lo, -1.0f);
    EXPECT_BITS(hi, 0.0f);
    qCollisionBoxInterval(lo, hi, kCbTable, V(1, -1, 0, 0));
    EXPECT_BITS(lo, 0.5f - 2.5f);
    EXPECT_BITS(hi, 0.5f + 2.5f);
}

// Every cell the pair table fills is answered: the empty ones are the plane, compound and user rows,
// the compound and user columns, and the slots past the last type.
TEST(CollideCylinderBox, PairTableEmptyCells)
{
    std::set<std::pair<int, int>> empty, expected;
    for (int a = 0; a < ShapeTypeCount; ++a)
        for (int b = 0; b < ShapeSlotCount; ++b)
        {
            if (!ShapePairTable[a][b])
                empty.insert({a, b});
            const bool blankRow = a == ShapePlane || a == ShapeCompound || a == ShapeUser;
            const bool fullRow = a == ShapeNone || a == ShapeInfinite;
            const bool blankColumn = b == ShapeCompound || b == ShapeUser || b >= ShapeTypeCount;
            if (blankRow || (!fullRow && blankColumn))
                expected.insert({a, b});
        }
    for (const auto& cell : empty)
        EXPECT_TRUE(expected.count(cell)) << "cell (" << cell.first << ", " << cell.second << ") is empty";
    for (const auto& cell : expected)
        EXPECT_TRUE(empty.count(cell)) << "cell (" << cell.first << ", " << cell.second << ") is filled";
}
} // namespace
