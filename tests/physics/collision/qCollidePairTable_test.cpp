// The pair table: the ShapeNone and ShapeInfinite rows and columns, empty rows, and the per-shape tables.
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollidePlane.h"
#include "physics/collision/qCollidePoint.h"

namespace
{
// The generic entry's part: the statuses cleared, then the slot, if any.
int Collide(int a, int b, const void* dataA, const void* dataB, uint32_t flags, ContactRecord* c,
            int capacity)
{
    // Clears status on every record up to capacity before the lookup, so a status the slot leaves
    // alone reads 0 afterwards. qCollideAlways, tested below, keeps whatever status it finds.
    for (int i = 0; i < capacity; ++i)
        c[i].status = 0;
    PairTest test = ShapePairTable[a][b];
    // An empty cell gives zero contacts, and no motion is ever passed here.
    return test ? test(dataA, dataB, nullptr, flags, c, capacity, 0) : 0;
}
// A forward test that reports a swept contact with per-side annotations; userA tells the motion it got.
int ForwardTest(const void*, const void*, const Vec4* motion, uint32_t, ContactRecord* c, int, uintptr_t)
{
    // Gives a fixed one-contact answer (time 0.25, point (1, 2, 3), normal +y, features 3 and 7),
    // so each wrapper's changes can be read off against known values. partA is set to the record's
    // own address only so that it is not null.
    c[0].time = 0.25f;
    c[0].point = {1, 2, 3, 1};
    c[0].normal = {0, 1, 0, 1};
    c[0].partA = &c[0];
    c[0].partB = nullptr;
    c[0].indexA = 1;
    c[0].indexB = 2;
    c[0].featureA = 3;
    c[0].featureB = 7;
    // userA records the negated x of the motion the forward test receives, or 99 when there is
    // none. The SwapSides case expects userB = 4 with m.x = 4, so the wrapper hands the forward
    // test the motion negated.
    c[0].userA = motion ? uint32_t(-motion->x) : 99;
    return 1;
}
} // namespace

TEST(qCollidePairTable, InfiniteAndNone)
{
    // Whatever the data: a buffer of poison stands for every shape.
    ShapeBuf junk;
    // Every byte of the shape buffer is poison, so any cell reached here must answer without
    // reading its shape data.
    std::memset(junk.bytes, kPoisonByte, sizeof junk.bytes);
    for (int a = 0; a < ShapeTypeCount; ++a)
        for (int b = 0; b < ShapeSlotCount; ++b)
        {
            const bool none = a == ShapeNone || b == ShapeNone;
            // ShapeInfinite in first place always collides. In second place it collides except in
            // the plane, compound and user rows, which are empty. none is checked first, so a
            // ShapeNone–ShapeInfinite pair gives nothing.
            const bool infinite = a == ShapeInfinite || (b == ShapeInfinite && a != ShapePlane &&
                                                         a != ShapeCompound && a != ShapeUser);
            if (!none && !infinite)
                continue;
            SCOPED_TRACE(testing::Message() << a << " against " << b);
            PoisonedContacts<2> out;
            const int n = Collide(a, b, junk.data(), junk.data(), kAll, out.c, 2);
            if (none)
            {
                EXPECT_EQ(n, 0);
                continue;
            }
            ASSERT_EQ(n, 1);
            // The infinite contact sits at the origin with normal +z and zero time and depth. Its
            // status is 0 because Collide cleared it. In the first record everything from partA on
            // stays poison, and in the second everything from point on.
            ExpectVecBits(out.c[0].point, {0, 0, 0, 1}, "point");
            ExpectVecBits(out.c[0].normal, {0, 0, 1, 1}, "normal");
            EXPECT_EQ(out.c[0].time, 0.0f);
            EXPECT_EQ(out.c[0].depth, 0.0f);
            EXPECT_EQ(out.c[0].status, 0u);
            EXPECT_TRUE(IsPoison(&out.c[0].partA, sizeof(ContactRecord) - offsetof(ContactRecord, partA)));
            EXPECT_TRUE(IsPoison(&out.c[1].point, sizeof(ContactRecord) - offsetof(ContactRecord, point)));
        }
}

// With only CollideNormal asked for, qCollideAlways writes the normal alone. The status keeps its
// poison value, and point, time and depth stay poison.
TEST(qCollidePairTable, AlwaysWritesOnlyFlaggedFieldsAndLeavesStatus)
{
    PoisonedContacts<1> out;
    const uint32_t poisonStatus = out.c[0].status;
    ASSERT_EQ(qCollideAlways(nullptr, nullptr, nullptr, CollideNormal, out.c, 1, 0), 1);
    ExpectVecBits(out.c[0].normal, {0, 0, 1, 1}, "normal");
    EXPECT_EQ(out.c[0].status, poisonStatus);
    EXPECT_TRUE(IsPoison(&out.c[0].point, sizeof(Vec4)));
    EXPECT_TRUE(IsPoison(&out.c[0].time, sizeof(float)));
    EXPECT_TRUE(IsPoison(&out.c[0].depth, sizeof(float)));
}

TEST(qCollidePairTable, EmptyRowsAndSlots)
{
    for (int row : {ShapePlane, ShapeCompound, ShapeUser})
        for (int b = 0; b < ShapeSlotCount; ++b)
            EXPECT_EQ(ShapePairTable[row][b], nullptr) << row << " against " << b;
    // Slots from ShapeTypeCount up to ShapeSlotCount hold no test in any row except the ShapeNone
    // and ShapeInfinite rows, which InfiniteAndNone covers.
    for (int a = 0; a < ShapeTypeCount; ++a)
        for (int b = ShapeTypeCount; b < ShapeSlotCount; ++b)
        {
            if (a != ShapeNone && a != ShapeInfinite)
            {
                EXPECT_EQ(ShapePairTable[a][b], nullptr) << a << " against " << b;
            }
        }
    // No fall-back to the swapped order: a plane is found only second.
    EXPECT_EQ(ShapePairTable[ShapePlane][ShapePoint], nullptr);
}

TEST(qCollidePairTable, PerShapeTablesFollowThePairTable)
{
    for (int x = 0; x < ShapeSlotCount; ++x)
    {
        // used relies on the shape enumeration order. Every type up to ShapeOrientedCone, plus
        // ShapeSphereSet, has per-shape entries copied from the pair table's triangle and sphere
        // rows and columns; every other slot is null.
        const bool used = x <= ShapeOrientedCone || x == ShapeSphereSet;
        SCOPED_TRACE(x);
        if (x != ShapePlane) // the one test the pair table does not hold
        {
            EXPECT_EQ(ShapeVsTriangleTable[x], used ? ShapePairTable[x][ShapeTriangle] : nullptr);
        }
        EXPECT_EQ(TriangleVsShapeTable[x], used ? ShapePairTable[ShapeTriangle][x] : nullptr);
        EXPECT_EQ(ShapeVsSphereTable[x], used ? ShapePairTable[x][ShapeSphere] : nullptr);
        EXPECT_EQ(SphereVsShapeTable[x], used ? ShapePairTable[ShapeSphere][x] : nullptr);
    }
    EXPECT_EQ(ShapeVsTriangleTable[ShapePoint], qCollidePointTriangle);
    EXPECT_EQ(TriangleVsShapeTable[ShapePoint], qCollideTrianglePoint);
    EXPECT_EQ(ShapeVsSphereTable[ShapePoint], qCollidePointSphere);
    EXPECT_EQ(SphereVsShapeTable[ShapePoint], qCollideSpherePoint);
    EXPECT_EQ(ShapeVsSphereTable[ShapeInfinite], nullptr);
    // The plane-against-triangle test lives only in the per-shape table, since the plane row of
    // the pair table is empty.
    EXPECT_EQ(ShapeVsTriangleTable[ShapePlane], qCollidePlaneTriangle);
}

TEST(qCollidePairTable, SwappedOrderWrapper)
{
    // m moves 4 along x. With the forward time of 0.25, a point shifted by time·motion moves by 1,
    // from x = 1 to x = 2.
    const Vec4 m = {4, 0, 0, 0};
    // Each case gives a wrapper, the motion and flags to call it with, and the point, normal,
    // features and userB it must leave.
    struct Case
    {
        PairTest test;
        const Vec4* motion;
        uint32_t flags;
        Vec4 point, normal;
        uint16_t featureA, featureB;
        uint32_t userB;
    } cases[] = {
        {qCollideSwapped<ForwardTest>, nullptr, kAll, {1, 2, 3, 1}, {0, -1, 0, 1}, 3, 7, 0},
        {qCollideSwapped<ForwardTest>, &m, kAll, {2, 2, 3, 1}, {0, -1, 0, 1}, 3, 7, 0},
        {qCollideSwapped<ForwardTest>, &m, CollideTime, {1, 2, 3, 1}, {0, 1, 0, 1}, 3, 7, 0},
        {qCollideSwapped<ForwardTest, SwapSides>, &m, kAll, {2, 2, 3, 1}, {0, -1, 0, 1}, 7, 3, 4},
        {qCollideSwapped<ForwardTest, SwapTriangleFeature>, &m, kAll, {2, 2, 3, 1}, {0, -1, 0, 1}, 7, 8, 0},
        {qCollideSwapped<ForwardTest, SwapNormalAlways>,
         &m,
         CollideTime,
         {1, 2, 3, 1},
         {0, -1, 0, 1},
         3,
         7,
         0},
    };
    // As the expectations read, with motion and all flags the wrapper moves the point by 0.25·m
    // and flips the normal. With only CollideTime it does neither, except SwapNormalAlways, which
    // flips the normal anyway. Without motion only the normal flips. SwapSides exchanges the
    // features and moves userA into userB, and SwapTriangleFeature puts the old featureB into
    // featureA and sets featureB to 8.
    for (const Case& k : cases)
    {
        // The record is zeroed, so userB reads 0 wherever the wrapper does not write it.
        ContactRecord c = {};
        ASSERT_EQ(k.test(nullptr, nullptr, k.motion, k.flags, &c, 1, 0), 1);
        ExpectVecBits(c.point, k.point, "point");
        ExpectVecBits(c.normal, k.normal, "normal");
        EXPECT_EQ(c.featureA, k.featureA);
        EXPECT_EQ(c.featureB, k.featureB);
        EXPECT_EQ(c.userB, k.userB);
    }
}

TEST(qCollidePairTable, RoundShapeAndPlaneCellsAndConeForwarders)
{
    // Cells that hold the test of another cell: a cone read as the cylinder of the same base.
    struct Forward
    {
        int a, b, heldA, heldB;
    };
    // These cone cells hold exactly the test of the cylinder cell with the same orientation, and
    // the segment–cone cells hold the segment–cylinder test.
    const Forward forwards[] = {
        {ShapeCylinder, ShapeCone, ShapeCylinder, ShapeCylinder},
        {ShapeCone, ShapeCylinder, ShapeCylinder, ShapeCylinder},
        {ShapeCone, ShapeCone, ShapeCylinder, ShapeCylinder},
        {ShapeCylinder, ShapeOrientedCone, ShapeCylinder, ShapeOrientedCylinder},
        {ShapeCone, ShapeOrientedCylinder, ShapeCylinder, ShapeOrientedCylinder},
        {ShapeOrientedCylinder, ShapeCone, ShapeOrientedCylinder, ShapeCylinder},
        {ShapeOrientedCone, ShapeCylinder, ShapeOrientedCylinder, ShapeCylinder},
        {ShapeOrientedCylinder, ShapeOrientedCone, ShapeOrientedCylinder, ShapeOrientedCylinder},
        {ShapeOrientedCone, ShapeOrientedCylinder, ShapeOrientedCylinder, ShapeOrientedCylinder},
        {ShapeSegment, ShapeCone, ShapeSegment, ShapeCylinder},
        {ShapeCone, ShapeSegment, ShapeCylinder, ShapeSegment},
    };
    for (const Forward& f : forwards)
    {
        EXPECT_NE(ShapePairTable[f.a][f.b], nullptr) << f.a << " against " << f.b;
        EXPECT_EQ(ShapePairTable[f.a][f.b], ShapePairTable[f.heldA][f.heldB]) << f.a << " against " << f.b;
    }
    // The cones' own tests.
    EXPECT_NE(ShapePairTable[ShapeCone][ShapeOrientedCone],
              ShapePairTable[ShapeCylinder][ShapeOrientedCylinder]);
    EXPECT_NE(ShapePairTable[ShapeOrientedCone][ShapeOrientedCone],
              ShapePairTable[ShapeOrientedCylinder][ShapeOrientedCylinder]);

    // Every round shape against points and segments in both orders, and the plane column.
    const int round[] = {ShapeCylinder, ShapeOrientedCylinder, ShapeCapsule, ShapeOrientedCapsule,
                         ShapeCone,     ShapeOrientedCone};
    for (int x : round)
        for (int y : {ShapePoint, ShapeSegment})
        {
            EXPECT_NE(ShapePairTable[x][y], nullptr) << x << " against " << y;
            EXPECT_NE(ShapePairTable[y][x], nullptr) << y << " against " << x;
        }
    EXPECT_NE(ShapePairTable[ShapeSegment][ShapeSphere], nullptr);
    EXPECT_NE(ShapePairTable[ShapeSphere][ShapeSegment], nullptr);
    // Each of these twelve shapes has a test with a plane second.
    for (int x :
         {ShapePoint, ShapeSegment, ShapeTriangle, ShapeCylinder, ShapeOrientedCylinder, ShapeBox,
          ShapeOrientedBox, ShapeSphere, ShapeCapsule, ShapeOrientedCapsule, ShapeCone, ShapeOrientedCone})
        EXPECT_NE(ShapePairTable[x][ShapePlane], nullptr) << x;
    // Cylinder and cone use different plane tests, unlike the forwarded cells above.
    EXPECT_EQ(ShapePairTable[ShapeCylinder][ShapePlane] == ShapePairTable[ShapeCone][ShapePlane], false);
}
