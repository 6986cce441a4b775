// Contact tests of points: one table of cases over every test and swap wrapper, plus the oriented box.
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/qCollidePoint.h"

#include <cmath>

namespace
{
// Checks each point contact test and each swap wrapper against one table of cases, comparing every
// field with the expected value or with the poison pattern when its flag is clear. Check makes one
// call per case into three poison-filled records. It then looks at the time, point, normal and
// depth fields under their flags, at the status, and at the feature, part and child fields, which
// must keep their poison unless a triangle wrapper moves a feature. Two further tests cover the
// oriented box, whose results are turned back into world space, and the vertical triangle cast,
// which uses only the y part of the motion.
Vec4 N(float x, float y, float z)
{
    Vec4 n = {x, y, z, 1.0f};
    qmVectorNormalise(n, n);
    return n;
}

const ShapeBuf kTriangle = Tri(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 1));
const ShapeBuf kSphere = Sph(V(1, 1, 1), 2.0f);
const ShapeBuf kAlongX = Seg(V(0, 0, 0), V(2, 0, 0));

// Poison expects the status field to keep its poison pattern; Cleared expects it set to 0, even in
// record 0 when nothing was found.
enum Status
{
    Poison,
    Cleared,
};

struct PointCase
{
    const char* name;
    PairTest test;
    ShapeBuf a, b;
    // When false the call gets a null motion, and motion is ignored.
    bool moving;
    Vec4 motion;
    uint32_t flags;
    int capacity;
    int count;
    float time = 0.0f;
    Vec4 point = {}, normal = {};
    float depth = 0.0f;
    Status status = Poison;
    // Set only for triangle-first wrappers: the test then expects featureA to carry what the
    // triangle's feature slot held and featureB to read TriangleFeatureNone.
    bool triangleFirst = false; // the feature moves to the triangle's side
};

// w is 0, as for every motion here, while positions and normals use w 1.
const Vec4 kNoMotion = {0, 0, 0, 0};
// The z normal that the coincident, on-plane and zero-size cases expect, with w 1 like the N
// helper.
const Vec4 kZ = {0, 0, 1, 1};

const PointCase kCases[] = {
    // Point against point.
    {"coincident points", qCollidePointPoint, Pt(1, 2, 3), Pt(1, 2, 3), false, kNoMotion, kAll, 1, 1, 0,
     V(1, 2, 3), kZ, 0, Cleared},
    {"path through a point", qCollidePointPoint, Pt(0, 0, 0), Pt(2, 0, 0), true, V(4, 0, 0, 0), kAll, 1, 1,
     0.5f, V(2, 0, 0), V(-1, 0, 0), 0, Cleared},
    {"path through a point, unnormalised", qCollidePointPoint, Pt(0, 0, 0), Pt(2, 0, 0), true, V(4, 0, 0, 0),
     kAll | CollideUnnormalised, 1, 1, 0.5f, V(2, 0, 0), V(-4, 0, 0), 0, Cleared},
    {"path beside a point",
     qCollidePointPoint,
     Pt(0, 0, 0),
     Pt(2, 1, 0),
     true,
     V(4, 0, 0, 0),
     kAll,
     1,
     0,
     0,
     {},
     {},
     0,
     Cleared},
    {"points apart",
     qCollidePointPoint,
     Pt(0, 0, 0),
     Pt(0, 0, 1e-7f),
     false,
     kNoMotion,
     kAll,
     1,
     0,
     0,
     {},
     {},
     0,
     Cleared},

    // Point against segment and segment against point.
    {"point at a segment's start",
     qCollidePointSegment,
     Pt(0, 0, 0),
     kAlongX,
     false,
     kNoMotion,
     kAll,
     1,
     0,
     0,
     {},
     {},
     0,
     Cleared},
    {"segment's start at a point", qCollideSegmentPoint, kAlongX, Pt(0, 0, 0), false, kNoMotion, kAll, 1, 1,
     0, V(0, 0, 0), V(0, -1, 0), 0, Cleared},
    {"point at a segment's end", qCollidePointSegment, Pt(2, 0, 0), kAlongX, false, kNoMotion, kAll, 1, 1, 0,
     V(2, 0, 0), V(0, -1, 0), 0, Cleared},
    {"segment's end at a point", qCollideSegmentPoint, kAlongX, Pt(2, 0, 0), false, kNoMotion, kAll, 1, 1, 0,
     V(2, 0, 0), V(0, -1, 0), 0, Cleared},
    {"point on a segment along z", qCollidePointSegment, Pt(0, 0, 1), Seg(V(0, 0, 0), V(0, 0, 2)), false,
     kNoMotion, kAll, 1, 1, 0, V(0, 0, 1), V(1, 0, 0), 0, Cleared},
    {"point beside a segment along x",
     qCollidePointSegment,
     Pt(1, 0.0001f, 0),
     kAlongX,
     false,
     kNoMotion,
     kAll,
     1,
     0,
     0,
     {},
     {},
     0,
     Cleared},
    {"point beside a diagonal segment", qCollidePointSegment, Pt(1, 1.0001f, 0), Seg(V(0, 0, 0), V(2, 2, 0)),
     false, kNoMotion, kAll, 1, 1, 0, V(1, 1.0001f, 0), N(2, -2, 0), 0, Cleared},
    {"segment of no length is a point", qCollidePointSegment, Pt(1, 1, 1),
     Seg(V(1, 1, 1), V(1, 1, 1.000001f)), false, kNoMotion, kAll, 1, 1, 0, V(1, 1, 1), kZ, 0, Cleared},

    // Point against triangle, static and moving.
    {"0.002 from a triangle's plane", qCollidePointTriangle, Pt(0.25f, 0.25f, 0.002f), kTriangle, false,
     kNoMotion, kAll, 1, 1, 0, V(0.25f, 0.25f, 0.002f), kZ, 0, Cleared},
    {"0.0021 from a triangle's plane",
     qCollidePointTriangle,
     Pt(0.25f, 0.25f, 0.0021f),
     kTriangle,
     false,
     kNoMotion,
     kAll,
     1,
     0,
     0,
     {},
     {},
     0,
     Cleared},
    {"0.0021 from the plane, in-plane flag", qCollidePointTriangle, Pt(0.25f, 0.25f, 0.0021f), kTriangle,
     false, kNoMotion, kAll | CollideInPlane, 1, 1, 0, V(0.25f, 0.25f, 0.0021f), kZ, 0, Cleared},
    {"just outside the long edge", qCollidePointTriangle, Pt(0.501f, 0.5f, 0), kTriangle, false, kNoMotion,
     kAll, 1, 1, 0, V(0.501f, 0.5f, 0), kZ, 0, Cleared},
    {"outside the long edge",
     qCollidePointTriangle,
     Pt(0.6f, 0.6f, 0),
     kTriangle,
     false,
     kNoMotion,
     kAll,
     1,
     0,
     0,
     {},
     {},
     0,
     Cleared},
    {"reaching the plane at the end", qCollidePointTriangle, Pt(0.25f, 0.25f, -1), kTriangle, true,
     V(0, 0, 1, 0), kAll, 1, 0},
    {"crossing the plane from below", qCollidePointTriangle, Pt(0.25f, 0.25f, -1), kTriangle, true,
     V(0, 0, 2, 0), kAll, 1, 1, 0.5f, V(0.25f, 0.25f, 0), V(0, 0, -1), 0, Poison},
    {"crossing the plane from above", qCollidePointTriangle, Pt(0.25f, 0.25f, 1), kTriangle, true,
     V(0, 0, -2, 0), kAll, 1, 1, 0.5f, V(0.25f, 0.25f, 0), kZ, 0, Poison},
    {"leaving the plane along the normal", qCollidePointTriangle, Pt(0.25f, 0.25f, 0), kTriangle, true,
     V(0, 0, 1, 0), kAll, 1, 1, 0, V(0.25f, 0.25f, 0), V(0, 0, -1), 0, Poison},
    {"leaving the plane against the normal", qCollidePointTriangle, Pt(0.25f, 0.25f, 0), kTriangle, true,
     V(0, 0, -1, 0), kAll, 1, 0},
    {"passing beside the triangle", qCollidePointTriangle, Pt(0.75f, 0.75f, -1), kTriangle, true,
     V(0, 0, 2, 0), kAll, 1, 0},
    {"triangle on a point", qCollideTrianglePoint, kTriangle, Pt(0.25f, 0.25f, 0), false, kNoMotion, kAll, 1,
     1, 0, V(0.25f, 0.25f, 0), V(0, 0, -1), 0, Cleared, true},
    {"triangle moving onto a point", qCollideTrianglePoint, kTriangle, Pt(0.25f, 0.25f, 1), true,
     V(0, 0, 2, 0), kAll, 1, 1, 0.5f, V(0.25f, 0.25f, 1), V(0, 0, -1), 0, Poison, true},

    // Point against box.
    {"cube centre", qCollidePointBox, Pt(0, 0, 0), kCube, false, kNoMotion, kAll, 1, 1, 0, V(0, 0, 0),
     V(-1, 0, 0), 1, Poison},
    {"on a face", qCollidePointBox, Pt(1, 0, 0), kCube, false, kNoMotion, kAll, 1, 1, 0, V(1, 0, 0),
     V(1, 0, 0), 0, Poison},
    {"nearest face +y", qCollidePointBox, Pt(0.5f, 0.75f, 0), kCube, false, kNoMotion, kAll, 3, 1, 0,
     V(0.5f, 0.75f, 0), V(0, 1, 0), 0.25f, Poison},
    {"outside a box", qCollidePointBox, Pt(3, 0, 0), kCube, false, kNoMotion, kAll, 1, 0},
    {"outside a container box", qCollidePointBox, Pt(3, 0, 0), kCube, false, kNoMotion,
     kAll | CollideInverted, 1, 1, 0, V(3, 0, 0), V(-1, 0, 0), 2, Poison},
    {"inside a container box", qCollidePointBox, Pt(0, 0, 0), kCube, false, kNoMotion, kAll | CollideInverted,
     1, 0},
    {"flags 0 writes nothing",
     qCollidePointBox,
     Pt(0, 0, 0),
     kCube,
     false,
     kNoMotion,
     0,
     2,
     1,
     0,
     {},
     {},
     0,
     Poison},
    {"box on a point", qCollideBoxPoint, kCube, Pt(0, 0, 0), false, kNoMotion, kAll, 1, 1, 0, V(0, 0, 0),
     V(1, 0, 0), 1, Poison},

    // Point against sphere.
    {"on a sphere's surface", qCollidePointSphere, Pt(3, 1, 1), kSphere, false, kNoMotion, kAll, 1, 0},
    {"sphere centre", qCollidePointSphere, Pt(1, 1, 1), kSphere, false, kNoMotion, kAll, 1, 1, 0, V(1, 1, 1),
     kZ, 2, Poison},
    {"inside a sphere", qCollidePointSphere, Pt(2, 1, 1), kSphere, false, kNoMotion, kAll, 1, 1, 0,
     V(2, 1, 1), V(1, 0, 0), 1, Poison},
    {"inside a sphere, unnormalised", qCollidePointSphere, Pt(2.5f, 1, 1), kSphere, false, kNoMotion,
     kAll | CollideUnnormalised, 1, 1, 0, V(2.5f, 1, 1), V(1.5f, 0, 0), 0.5f, Poison},
    {"outside a container sphere", qCollidePointSphere, Pt(4, 1, 1), kSphere, false, kNoMotion,
     kAll | CollideInverted, 1, 1, 0, V(4, 1, 1), V(-1, 0, 0), 1, Poison},
    {"inside a container sphere", qCollidePointSphere, Pt(2, 1, 1), kSphere, false, kNoMotion,
     kAll | CollideInverted, 1, 0},
    {"sphere of no size is a point", qCollidePointSphere, Pt(1, 1, 1), Sph(V(1, 1, 1), 1e-6f), false,
     kNoMotion, kAll, 1, 1, 0, V(1, 1, 1), kZ, 0, Cleared},
    {"sphere on a point", qCollideSpherePoint, kSphere, Pt(2, 1, 1), false, kNoMotion, kAll, 1, 1, 0,
     V(2, 1, 1), V(-1, 0, 0), 1, Poison},
};

// Every record written as the case says, nothing under a clear flag, nothing past the count.
void Check(const PointCase& k)
{
    // Each case runs in its own trace scope, so a failure names the case.
    SCOPED_TRACE(k.name);
    PoisonedContacts<3> out;
    // Copied before the call, so it holds the pristine poison pattern that each field is compared
    // with when its flag is clear.
    const ContactRecord poison = out.c[2];
    // Cases without motion pass a null pointer, so each test's static path is the one exercised.
    int n = k.test(k.a.data(), k.b.data(), k.moving ? &k.motion : nullptr, k.flags, out.c, k.capacity, 0);
    ASSERT_EQ(n, k.count);
    for (int i = 0; i < 3; ++i)
    {
        const ContactRecord& c = out.c[i];
        // Records past the count: only record 0 of a Cleared case may change, and then only its
        // status.
        if (i >= n)
        {
            if (i == 0 && k.status == Cleared)
            {
                EXPECT_EQ(c.status, 0u);
                // Everything from point to the record's end must still be poison; this comparison
                // depends on status coming before point in ContactRecord.
                EXPECT_TRUE(IsPoison(&c.point, sizeof(ContactRecord) - offsetof(ContactRecord, point)));
            }
            else
                EXPECT_TRUE(out.Untouched(i)) << "record " << i;
            continue;
        }
        // Fields are compared bit for bit, so a flag-clear field must be left exactly as poisoned,
        // and a written one must match the expected value exactly.
        EXPECT_BITS(c.time, (k.flags & CollideTime) ? k.time : poison.time);
        ExpectVecBits(c.point, (k.flags & CollidePoint) ? k.point : poison.point, "point");
        ExpectVecBits(c.normal, (k.flags & CollideNormal) ? k.normal : poison.normal, "normal");
        // With flags 0, as in the flags-0 box case, the count is still 1, but every field must
        // equal the poison copy.
        EXPECT_BITS(c.depth, (k.flags & CollideDepth) ? k.depth : poison.depth);
        EXPECT_EQ(c.status, k.status == Cleared ? 0u : poison.status);
        // The part fields, from partA up to featureA, are never written by any case.
        EXPECT_TRUE(IsPoison(&c.partA, offsetof(ContactRecord, featureA) - offsetof(ContactRecord, partA)));
        if (k.triangleFirst)
        {
            // The wrapper swaps the feature slots, so the triangle's feature moves to A; the point
            // side is expected to read TriangleFeatureNone.
            EXPECT_EQ(c.featureA, poison.featureB);
            EXPECT_EQ(c.featureB, TriangleFeatureNone);
        }
        else
            EXPECT_TRUE(IsPoison(&c.featureA, 4));
        // From childA to the end of the record nothing may be written.
        EXPECT_TRUE(IsPoison(&c.childA, sizeof(ContactRecord) - offsetof(ContactRecord, childA)));
    }
}
} // namespace

TEST(qCollidePoint, Cases)
{
    for (const PointCase& k : kCases)
        Check(k);
}

TEST(qCollidePoint, OrientedBoxTurnsPointsAndNormalsBack)
{
    // A quarter turn about Y: the box's local +x runs along world +z.
    const float s = 0.70710677f;
    // Centre (1, 0, 0), quaternion (0, s, 0, s) and half extents 1, 2 and 3; s is sqrt(0.5),
    // giving a unit quaternion.
    ShapeOrientedBoxData box = {{1, 0, 0, 1}, {0, s, 0, s}, {1, 2, 3}};
    struct Case
    {
        Vec4 p;
        uint32_t flags;
        int count;
        Vec4 normal;
        float depth;
    } cases[] = {
        {{1, 0, 0, 1}, kAll, 1, {0, 0, -1, 1}, 1.0f},     // centre: local -x face
        {{1, 0, 0.75f, 1}, kAll, 1, {0, 0, 1, 1}, 0.25f}, // nearest local +x face
        {{1, 1.5f, 0, 1}, kAll, 1, {0, 1, 0, 1}, 0.5f},   // local +y
        {{1, 0, 1.5f, 1}, kAll, 0, {}, 0},                // beyond local +x
        {{1, 0, 1.5f, 1}, kAll | CollideInverted, 1, {0, 0, -1, 1}, 0.5f},
        {{3.5f, 0, 0, 1}, kAll, 1, {1, 0, 0, 1}, 0.5f}, // within local z, beyond world x of an unturned box
    };
    ShapePointData p;
    for (const Case& k : cases)
    {
        PoisonedContacts<2> out;
        p.position = k.p;
        // Capacity 1 into two records, so record 1 guards against overrun.
        ASSERT_EQ(qCollidePointOrientedBox(&p, &box, nullptr, k.flags, out.c, 1, 0), k.count);
        EXPECT_TRUE(out.Untouched(1));
        if (!k.count)
            continue;
        ExpectVecNear(out.c[0].point, k.p, 1e-6f, "point");
        ExpectVecNear(out.c[0].normal, k.normal, 1e-6f, "normal");
        EXPECT_NEAR(out.c[0].depth, k.depth, 1e-6f);
        EXPECT_EQ(out.c[0].time, 0.0f);
    }
    // The wrapper turns the normal round.
    PoisonedContacts<1> out;
    p.position = {1, 0, 0, 1};
    // The box-first wrapper negates the centre case's world -z normal to +z.
    ASSERT_EQ(qCollideOrientedBoxPoint(&box, &p, nullptr, kAll, out.c, 1, 0), 1);
    ExpectVecNear(out.c[0].normal, {0, 0, 1, 1}, 1e-6f, "normal");
}

TEST(qCollidePoint, VerticalCastUsesOnlyTheYMotion)
{
    // A floor triangle in the y 0 plane with a +y normal, reaching x + z = 2 along its long edge.
    ShapeTriangleData floor = {{{0, 0, 0, 1}, {0, 0, 2, 1}, {2, 0, 0, 1}}, {0, 1, 0, 1}};
    ShapePointData p = {{0.5f, 3, 0.5f, 1}};
    struct Case
    {
        Vec4 motion;
        float x, z;
        int count;
        float time;
    } cases[] = {
        {{5, -4, 5, 0}, 0.5f, 0.5f, 1, 0.75f}, // x and z of the motion ignored
        {{0, -3, 0, 0}, 0.5f, 0.5f, 0, 0},     // reaches the plane at the end
        {{0, -4, 0, 0}, 1.5f, 1.5f, 0, 0},     // beside the long edge
        {{0, -4, 0, 0}, 0.0f, 0.0f, 1, 0.75f}, // on a corner: edges accepted
    };
    for (const Case& k : cases)
    {
        p.position = {k.x, 3, k.z, 1};
        PoisonedContacts<1> out;
        // This call takes no capacity or offset and writes into a single record.
        ASSERT_EQ(qCollidePointTriangleVertical(&p, &floor, &k.motion, kAll, out.c), k.count);
        if (!k.count)
            continue;
        EXPECT_BITS(out.c[0].time, k.time);
        // The contact keeps the start's x and z, with y set to the floor's 0, even when the motion
        // has x and z parts.
        ExpectVecBits(out.c[0].point, {k.x, 0, k.z, 1}, "point");
        ExpectVecBits(out.c[0].normal, {0, 1, 0, 1}, "normal");
    }
}
