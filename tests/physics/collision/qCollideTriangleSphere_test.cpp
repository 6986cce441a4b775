// Spheres against triangles: the face, edge and vertex cases with exact records, the sweeps, the point
// case of the reversed order, and a brute-force check of the static test.
#include "physics/PhysicsTestUtil.h"
#include "physics/collision/SolidDistance.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideTriangle.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// A right triangle in the floor: edge 0 along +x, edge 2 along +z. The normal's w marks a copied normal.
const ShapeBuf kSphereTriFloor = Tri(V(0, 0, 0), V(4, 0, 0), V(0, 0, 4), V(0, 1, 0, 0));

// One expected result per static case: a count of 0 or 1 and, on a hit, the point, normal, depth
// and triangle feature in featureB. The rows use 7 for the face, 4, 5 and 6 for edges 0, 1 and 2,
// and 1 for vertex v0.
struct SphereTriRow
{
    const char* name;
    Vec4 centre;
    float radius;
    uint32_t flags;
    int count;
    Vec4 point, normal;
    float depth;
    int feature;
};

TEST(qCollideSphereTriangle, StaticFaceEdgeAndVertexRecords)
{
    const float s = std::sqrt(0.5f);
    const float k = 1.0f / std::sqrt(3.0f);
    // Worked numbers: "beyond edge 2" puts the centre at (-0.5, 0.5, 1), so the nearest point is
    // (0, 0, 1) at distance sqrt(0.5) and the depth is 1 - 0.707. "over v0" is sqrt(0.75) from the
    // origin. Below the plane, a two-sided test gives depth 0.5 with normal -y, while
    // CollideOneSided keeps +y and counts the full 1.5 up through the face. Flagging an edge drops
    // its contacts, and v0 is dropped when both of its edges, 0 and 2, are flagged.
    const SphereTriRow rows[] = {
        {"resting on the face", V(1, 1, 1), 1, 0, 1, V(1, 0, 1), V(0, 1, 0, 0), 0.0f, 7},
        {"below the plane", V(1, -0.5f, 1), 1, 0, 1, V(1, 0, 1), V(0, -1, 0, 0), 0.5f, 7},
        {"below, one-sided", V(1, -0.5f, 1), 1, CollideOneSided, 1, V(1, 0, 1), V(0, 1, 0, 0), 1.5f, 7},
        {"within the edge tolerance", V(-0.004f, 0.5f, 1), 1, 0, 1, V(-0.004f, 0, 1), V(0, 1, 0, 0), 0.5f, 7},
        {"beyond edge 2", V(-0.5f, 0.5f, 1), 1, 0, 1, V(0, 0, 1), V(-s, s, 0), 1.0f - std::sqrt(0.5f), 6},
        {"beyond edge 0", V(1, 0.5f, -0.5f), 1, 0, 1, V(1, 0, 0), V(0, s, -s), 1.0f - std::sqrt(0.5f), 4},
        {"beyond edge 1", V(2.5f, 0.5f, 2.5f), 1, 0, 1, V(2, 0, 2), V(s * s * 2 * s, s, s * s * 2 * s), 0, 5},
        {"over v0", V(-0.5f, 0.5f, -0.5f), 1, 0, 1, V(0, 0, 0), V(-k, k, -k), 1.0f - std::sqrt(0.75f), 1},
        {"over v0, both edges flagged",
         V(-0.5f, 0.5f, -0.5f),
         1,
         CollideEdge0 | CollideEdge2,
         0,
         {},
         {},
         0,
         0},
        {"beyond edge 2, flagged", V(-0.5f, 0.5f, 1), 1, CollideEdge2, 0, {}, {}, 0, 0},
        {"all edges flagged",
         V(-0.5f, 0.5f, 1),
         1,
         CollideEdge0 | CollideEdge1 | CollideEdge2,
         0,
         {},
         {},
         0,
         0},
        {"out of reach of edge 2", V(-1.5f, 0.5f, 1), 1, 0, 0, {}, {}, 0, 0},
        {"too far above", V(1, 1.001f, 1), 1, 0, 0, {}, {}, 0, 0},
    };
    for (const SphereTriRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ShapeBuf sphere = Sph(row.centre, row.radius);
        PoisonedContacts<2> out;
        // Each row's extra bits are added to kAll. Room for two records lets a second, unwanted
        // write show up in slot 1.
        const int n = qCollideSphereTriangle(sphere.data(), kSphereTriFloor.data(), nullptr, kAll | row.flags,
                                             out.c, 2, 0);
        ASSERT_EQ(n, row.count);
        // At most one record is expected, so slot 1 must keep its poison bytes.
        EXPECT_TRUE(out.Untouched(1));
        if (n == 0)
        {
            EXPECT_TRUE(out.Untouched(0));
            continue;
        }
        const ContactRecord& c = out.c[0];
        // Rows other than the edge-1 case are compared against the table to within 1e-6.
        if (row.feature != 5)
            ExpectContactMatch(c, row.point, row.normal, row.depth, 1e-6f);
        else
        {
            // Edge 1 runs along x + z = 4: the foot lies on it, the normal from it to the centre.
            ExpectVecNear(c.point, row.point, 1e-5f, "point");
            // The centre (2.5, 0.5, 2.5) lies (0.5, 0.5, 0.5) from its foot (2, 0, 2), so the
            // distance is sqrt(0.75) and the depth is 1 - 0.866. The row's own normal and depth
            // are not read here.
            const float len = std::sqrt(0.25f + 0.25f + 0.25f);
            ExpectVecNear(c.normal, V(0.5f / len, 0.5f / len, 0.5f / len), 1e-5f, "normal");
            EXPECT_NEAR(c.depth, 1.0f - len, 1e-5f);
        }
        EXPECT_EQ(c.featureB, row.feature);
        // A static test reports its time as exactly zero, compared bit for bit.
        EXPECT_BITS(c.time, 0.0f);
        // featureA keeps the poison pattern, which shows that the sphere-first call leaves it
        // unwritten.
        EXPECT_EQ(c.featureA, Bits(PoisonFloat()) & 0xFFFF) << "the sphere's side is the caller's";
    }
}

TEST(qCollideSphereTriangle, OnlyAskedFieldsAreWritten)
{
    const ShapeBuf sphere = Sph(V(1, 0.5f, 1), 1);
    PoisonedContacts<1> out;
    ASSERT_EQ(
        qCollideSphereTriangle(sphere.data(), kSphereTriFloor.data(), nullptr, CollideDepth, out.c, 1, 0), 1);
    EXPECT_FLOAT_EQ(out.c[0].depth, 0.5f);
    EXPECT_TRUE(IsPoison(&out.c[0].point, sizeof(Vec4)));
    EXPECT_TRUE(IsPoison(&out.c[0].normal, sizeof(Vec4)));
    EXPECT_TRUE(IsPoison(&out.c[0].time, sizeof(float)));
}

// A centre on a vertex of a triangle whose first edge has no length: no direction of its own.
TEST(qCollideSphereTriangle, CentreOnAVertexTakesTheFaceNormal)
{
    // v0 and v1 coincide, so edge 0 has no length, and the centre sits exactly on v0 at zero
    // distance.
    const ShapeBuf sliver = Tri(V(0, 0, 0), V(0, 0, 0), V(0, 0, 4), V(0, 1, 0, 0));
    const ShapeBuf sphere = Sph(V(0, 0, 0), 1);
    PoisonedContacts<1> out;
    ASSERT_EQ(qCollideSphereTriangle(sphere.data(), sliver.data(), nullptr, kAll, out.c, 1, 0), 1);
    // With no offset to normalise, the normal is the face normal bit for bit and the depth is the
    // full radius of 1, while the feature is still v0.
    ExpectVecBits(out.c[0].normal, V(0, 1, 0, 0), "normal");
    EXPECT_FLOAT_EQ(out.c[0].depth, 1.0f);
    EXPECT_EQ(out.c[0].featureB, 1);
}

// One swept case: the centre and motion of a unit sphere and, on a hit, the first-contact time,
// point, normal and feature.
struct SweptRow
{
    const char* name;
    Vec4 centre;
    Vec4 motion;
    uint32_t flags;
    int count;
    float time;
    Vec4 point, normal;
    int feature;
};

TEST(qCollideSphereTriangle, SweptFaceEdgesAndVertexRegions)
{
    const float s = std::sqrt(0.5f);
    // Worked times: falling from y = 3 by 4 reaches y = 1 at t = 0.5, while a fall of 1.9 ends at
    // y = 1.1 and misses. The diagonal start is 3 sqrt(2) from v0 and must close to 1, so t = 1 -
    // 1/(3 sqrt(2)). The v0 region stays reachable when only edges 0 and 1 are flagged, because
    // edge 2 is not. The parallel row ends at (-1, 0, -0.5), which is sqrt(1.25) from v0.
    const SweptRow rows[] = {
        {"falling onto the face", V(1, 3, 1), V(0, -4, 0, 0), 0, 1, 0.5f, V(1, 0, 1), V(0, 1, 0, 0), 7},
        {"rising onto the back", V(1, -3, 1), V(0, 4, 0, 0), CollideOneSided, 1, 0.5f, V(1, 0, 1),
         V(0, -1, 0, 0), 7},
        {"stopping short", V(1, 3, 1), V(0, -1.9f, 0, 0), 0, 0, 0, {}, {}, 0},
        {"sliding in over edge 2", V(-3, 0, 1), V(4, 0, 0, 0), 0, 1, 0.5f, V(0, 0, 1), V(-1, 0, 0), 6},
        {"edge 2 flagged", V(-3, 0, 1), V(4, 0, 0, 0), CollideEdge2, 0, 0, {}, {}, 0},
        {"into v0 along the diagonal", V(-3, 0, -3), V(3, 0, 3, 0), 0, 1,
         1.0f - 1.0f / (3.0f * std::sqrt(2.0f)), V(0, 0, 0), V(-s, 0, -s), 1},
        {"v0 region, both edges flagged",
         V(-3, 0, -3),
         V(3, 0, 3, 0),
         CollideEdge0 | CollideEdge2,
         0,
         0,
         {},
         {},
         0},
        {"v0 region, edges 0 and 1 flagged", V(-3, 0, -3), V(3, 0, 3, 0), CollideEdge0 | CollideEdge1, 1,
         1.0f - 1.0f / (3.0f * std::sqrt(2.0f)), V(0, 0, 0), V(-s, 0, -s), 1},
        {"parallel to edge 0 beside it", V(-3, 0, -0.5f), V(2, 0, 0, 0), 0, 0, 0, {}, {}, 0},
    };
    for (const SweptRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const ShapeBuf sphere = Sph(row.centre, 1);
        PoisonedContacts<2> out;
        const int n = qCollideSphereTriangle(sphere.data(), kSphereTriFloor.data(), &row.motion,
                                             kAll | row.flags, out.c, 2, 0);
        ASSERT_EQ(n, row.count);
        EXPECT_TRUE(out.Untouched(1));
        if (n == 0)
            continue;
        const ContactRecord& c = out.c[0];
        // Swept contacts are checked by time, and their depth must be exactly zero.
        EXPECT_NEAR(c.time, row.time, 1e-5f);
        ExpectVecNear(c.point, row.point, 1e-5f, "point");
        // Only x, y and z of the normal are compared; its w is left unchecked.
        EXPECT_NEAR(c.normal.x, row.normal.x, 1e-5f);
        EXPECT_NEAR(c.normal.y, row.normal.y, 1e-5f);
        EXPECT_NEAR(c.normal.z, row.normal.z, 1e-5f);
        EXPECT_BITS(c.depth, 0.0f);
        EXPECT_EQ(c.featureB, row.feature);
    }
}

// A sphere leaving the region of an obtuse corner v0 meets both of its edges' sweeps: edge 0's sweep
// ends at v0 later than edge 2 is met. Without CollideTime the first swept (edge 0) is kept; with it, the
// earlier contact.
TEST(qCollideSphereTriangle, TwoEdgeRegionOrder)
{
    const ShapeBuf obtuse = Tri(V(0, 0, 0), V(4, 0, 0), V(-2, 0, 4), V(0, 1, 0, 0));
    const ShapeBuf sphere = Sph(V(-0.9f, 0.3f, -1.75f), 0.5f);
    const Vec4 m = V(0.8f, 0, 2.35f, 0);
    PoisonedContacts<1> timed, untimed;
    // The timed call uses kAll and keeps the earliest contact. The second call asks only for point
    // and normal, so it keeps the first one found and leaves time poisoned.
    const int a = qCollideSphereTriangle(sphere.data(), obtuse.data(), &m, kAll, timed.c, 1, 0);
    const int b = qCollideSphereTriangle(sphere.data(), obtuse.data(), &m, CollidePoint | CollideNormal,
                                         untimed.c, 1, 0);
    ASSERT_EQ(a, 1);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(untimed.c[0].featureB, 1) << "edge 0's sweep comes first and ends at v0";
    EXPECT_EQ(timed.c[0].featureB, 6) << "edge 2 is met earlier";
    EXPECT_TRUE(IsPoison(&untimed.c[0].time, sizeof(float)));
    EXPECT_GT(timed.c[0].time, 0.0f);
    EXPECT_LT(timed.c[0].time, 1.0f);
}

TEST(qCollideTriangleSphere, ReversedOrderAndTheTinySphere)
{
    const ShapeBuf sphere = Sph(V(1, -0.5f, 1), 1);
    PoisonedContacts<1> out;
    // The pair table's triangle-sphere entry reverses the order. Against the sphere-first result
    // for this centre, the normal flips from -y to +y, the point and the depth of 0.5 stay exact,
    // featureA now holds the face, 7, and featureB holds 8.
    ASSERT_EQ(ShapePairTable[ShapeTriangle][ShapeSphere](kSphereTriFloor.data(), sphere.data(), nullptr, kAll,
                                                         out.c, 1, 0),
              1);
    ExpectContactMatch(out.c[0], V(1, 0, 1), V(0, 1, 0, 0), 0.5f, 0.0f);
    EXPECT_EQ(out.c[0].featureA, 7);
    EXPECT_EQ(out.c[0].featureB, 8);

    // A radius of 0.000005 is a point: on the face it touches, just off it it does not.
    const ShapeBuf onFace = Sph(V(1, 0, 1), 0.000005f);
    const ShapeBuf offFace = Sph(V(1, 0.000004f, 1), 0.000005f);
    const ShapeBuf onPoint = Pt(1, 0, 1), offPoint = Pt(1, 0.000004f, 1);
    // Each tiny sphere must give the same count and a byte-identical record as its matching point,
    // poison included wherever nothing is written.
    for (const auto& [sphereAt, pointAt] : {std::pair{&onFace, &onPoint}, std::pair{&offFace, &offPoint}})
    {
        PoisonedContacts<1> viaSphere, viaPoint;
        const int n = qCollideTriangleSphere(kSphereTriFloor.data(), sphereAt->data(), nullptr, kAll,
                                             viaSphere.c, 1, 0);
        EXPECT_EQ(n, qCollideTrianglePoint(kSphereTriFloor.data(), pointAt->data(), nullptr, kAll, viaPoint.c,
                                           1, 0));
        EXPECT_EQ(std::memcmp(&viaSphere.c[0], &viaPoint.c[0], sizeof(ContactRecord)), 0);
    }
    PoisonedContacts<1> b;
    EXPECT_EQ(qCollideTriangleSphere(kSphereTriFloor.data(), onFace.data(), nullptr, kAll, b.c, 1, 0), 1);

    // Moving: the point is moved on by time x motion and the normal turned round.
    const Vec4 m = V(0, 4, 0, 0);
    const ShapeBuf above = Sph(V(1, 3, 1), 1);
    PoisonedContacts<1> swept;
    // With motion (0, 4, 0) and the sphere centred at y = 3, contact comes at t = 0.5. The face
    // point (1, 0, 1), moved on by 0.5 × 4, gives (1, 2, 1), and the normal points down along -y.
    ASSERT_EQ(
        ShapeVsSphereTable[ShapeTriangle](kSphereTriFloor.data(), above.data(), &m, kAll, swept.c, 1, 0), 1);
    EXPECT_FLOAT_EQ(swept.c[0].time, 0.5f);
    ExpectVecNear(swept.c[0].point, V(1, 2, 1), 1e-6f, "point");
    ExpectVecNear(swept.c[0].normal, V(0, -1, 0, 0), 1e-6f, "normal");
}

TEST(qCollideSphereTriangle, BruteForceAgreesWithSampledDistance)
{
    // A fixed seed keeps the 400 trials repeatable.
    solid::Random rng{831};
    int touching = 0, apart = 0;
    for (int trial = 0; trial < 400; ++trial)
    {
        Vec4 a, b, c, n;
        // Trials where no triangle is produced are skipped.
        if (!solid::RandomTriangle(rng, -2, 2, a, b, c, n))
            continue;
        const ShapeBuf tri = Tri(a, b, c, n);
        const Vec4 centre = rng.Point(-3, 3);
        const float r = rng.In(0.2f, 1.5f);
        const ShapeBuf sphere = Sph(centre, r);
        // The signed gap is negative when the sphere overlaps; for example, distance 0.7 with
        // radius 1 gives -0.3. A contact is expected exactly then.
        const float gap = solid::Triangle(centre, a, b, c) - r;
        const float tol = 1e-3f * 4.0f;
        // Near-tangent cases within 0.004 are skipped so that rounding cannot flip the expected
        // count.
        if (std::fabs(gap) < tol)
            continue;
        PoisonedContacts<1> out;
        const int k =
            SphereVsShapeTable[ShapeTriangle](sphere.data(), tri.data(), nullptr, kAll, out.c, 1, 0);
        SCOPED_TRACE(trial);
        ASSERT_EQ(k, gap < 0.0f ? 1 : 0) << "gap " << gap;
        if (k == 0)
        {
            ++apart;
            continue;
        }
        ++touching;
        const ContactRecord& r0 = out.c[0];
        // A sphere's overlap is its radius less the distance of its centre from the triangle.
        EXPECT_NEAR(r0.depth, -gap, 1e-3f);
        EXPECT_NEAR(solid::Length(r0.normal), 1.0f, 1e-5f);
        // The point must lie on the triangle and inside or on the sphere, each within 1e-3.
        EXPECT_LE(solid::Triangle(r0.point, a, b, c), 1e-3f);
        EXPECT_LE(solid::Sphere(r0.point, centre, r), 1e-3f);
    }
    // Both counters must exceed 40, so hits and misses are each exercised.
    EXPECT_GT(touching, 40);
    EXPECT_GT(apart, 40);
}
} // namespace
