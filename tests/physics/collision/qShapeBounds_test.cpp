// Shape bounds at rest and swept, checked against sampled points of each shape.
#include "physics/collision/qShapeBounds.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollideCommon.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
// The largest finite float; the plane boxes below use it for every side the plane leaves
// unbounded.
constexpr float kBndHuge = 3.4028235e38f;

// Any axis other than 0 or 1 reads z, so an index of 3 never reaches w.
float BndAxis(const Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// The axis goes in as a direction with w 0; callers pass axes of about unit length.
Quaternion BndTurn(float x, float y, float z, float angle)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, Vec4{x, y, z, 0.0f}, angle);
    return q;
}

// Turns the local offset into world axes through the shape frame of q and adds it to p, giving a
// position with w 1.
Vec4 BndPlace(const Vec4& p, const Quaternion& q, const Vec4& local)
{
    const Vec4 d = qcollide::ShapeFrame(q).World(local);
    return {p.x + d.x, p.y + d.y, p.z + d.z, 1.0f};
}

// Points on a circle of radius r in the local XZ plane at height y, the four axis points included.
void BndCircle(std::vector<Vec4>& out, float r, float y)
{
    // The step is a sixteenth of a full turn, so i of 0, 4, 8 and 12 give the angles 0, pi/2, pi
    // and 3pi/2: the four points where the circle meets the local X and Z axes.
    for (int i = 0; i < 16; ++i)
    {
        const float t = float(i) * 0.39269908f;
        out.push_back({r * std::cos(t), y, r * std::sin(t), 0.0f});
    }
}

// The six axis extremes decide the box; the seventh point, with 0.577 close to 1/sqrt(3), lies
// just inside the sphere (3 * 0.577^2 is about 0.9988).
void BndBall(std::vector<Vec4>& out, const Vec4& c, float r)
{
    const Vec4 d[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    for (const Vec4& v : d)
        out.push_back({c.x + r * v.x, c.y + r * v.y, c.z + r * v.z, 0.0f});
    out.push_back({c.x + r * 0.577f, c.y - r * 0.577f, c.z + r * 0.577f, 0.0f});
}

// One shape under test: its type indexes both bound tables, shape holds the data those entries
// read, and samples are world points the box must hold.
struct BndCase
{
    const char* name;
    int type;
    ShapeBuf shape;
    std::vector<Vec4> samples; // the shape's points, extremes included
    bool tight;                // the box at rest touches the shape on every face
};

// Every sample inside the box; with tight, every face of the box met by a sample.
void BndExpectEncloses(const ShapeBoxData& box, const std::vector<Vec4>& samples, bool tight,
                       const char* what)
{
    // The tolerance grows with the coordinate: at v = 4 it is 1e-4 * 5, or 5e-4.
    const float e = 1e-4f;
    bool touchMin[3] = {}, touchMax[3] = {};
    for (const Vec4& p : samples)
        for (int a = 0; a < 3; ++a)
        {
            const float lo = BndAxis(box.min, a), hi = BndAxis(box.max, a), v = BndAxis(p, a);
            const float tol = e * (1.0f + std::fabs(v));
            EXPECT_GE(v, lo - tol) << what << " axis " << a;
            EXPECT_LE(v, hi + tol) << what << " axis " << a;
            // A face counts as met once any single sample lies within the tolerance of it.
            touchMin[a] = touchMin[a] || std::fabs(v - lo) <= tol;
            touchMax[a] = touchMax[a] || std::fabs(v - hi) <= tol;
        }
    if (tight)
    {
        for (int a = 0; a < 3; ++a)
            EXPECT_TRUE(touchMin[a] && touchMax[a]) << what << " face on axis " << a;
    }
}

std::vector<BndCase> BndCases()
{
    std::vector<BndCase> cases;
    const Vec4 p = V(1, -2, 0.5f);
    // A quarter turn about X maps the local axes onto world axes, so the circle's axis points
    // still reach the box faces and tight can stay true.
    const Quaternion quarter = BndTurn(1, 0, 0, 1.5707964f); // axes onto axes: the boxes stay tight
    {
        // Each list holds the shape's extremes plus one inner point: the segment's midpoint, or a
        // point inside the triangle.
        cases.push_back({"point", ShapePoint, Pt(1, 2, 3), {V(1, 2, 3)}, true});
        cases.push_back({"segment",
                         ShapeSegment,
                         Seg(V(1, -2, 3), V(-1, 4, 0)),
                         {V(1, -2, 3), V(-1, 4, 0), V(0, 1, 1.5f)},
                         true});
        cases.push_back({"triangle",
                         ShapeTriangle,
                         Tri(V(0, 0, 0), V(2, 1, -1), V(-1, 3, 2), V(0, 0, 1, 0)),
                         {V(0, 0, 0), V(2, 1, -1), V(-1, 3, 2), V(0.3f, 1.3f, 0.3f)},
                         true});
    }
    // The samples take these shapes as a base circle of radius 0.75 at p, with a second circle or
    // an apex 2 higher in y.
    for (int type : {ShapeCylinder, ShapeCone})
    {
        std::vector<Vec4> local;
        BndCircle(local, 0.75f, 0.0f);
        if (type == ShapeCylinder)
            BndCircle(local, 0.75f, 2.0f);
        else
            local.push_back(V(0, 2, 0, 0));
        std::vector<Vec4> s;
        for (const Vec4& l : local)
            s.push_back({p.x + l.x, p.y + l.y, p.z + l.z, 1.0f});
        cases.push_back({type == ShapeCylinder ? "cylinder" : "cone", type, Up(p, 0.75f, 2.0f), s, true});
    }
    for (int type : {ShapeOrientedCylinder, ShapeOrientedCone})
    {
        std::vector<Vec4> local;
        BndCircle(local, 0.75f, 0.0f);
        if (type == ShapeOrientedCylinder)
            BndCircle(local, 0.75f, 2.0f);
        else
            local.push_back(V(0, 2, 0, 0));
        std::vector<Vec4> s;
        for (const Vec4& l : local)
            s.push_back(BndPlace(p, quarter, l));
        // The same local samples as above, placed by the quarter turn about p rather than added
        // straight on.
        cases.push_back({type == ShapeOrientedCylinder ? "oriented cylinder" : "oriented cone", type,
                         Turned(p, quarter, 0.75f, 2.0f), s, true});
    }
    {
        std::vector<Vec4> s;
        // Bits 0, 1 and 2 of i pick the max or min in x, y and z, giving the eight corners from
        // (-1, -3, 1) to (2, 0.5, 4).
        for (int i = 0; i < 8; ++i)
            s.push_back(V((i & 1) ? 2.0f : -1.0f, (i & 2) ? 0.5f : -3.0f, (i & 4) ? 4.0f : 1.0f));
        cases.push_back({"box", ShapeBox, Box(V(-1, -3, 1), V(2, 0.5f, 4)), s, true});
    }
    {
        const Quaternion q = BndTurn(0.3f, 0.8f, -0.52f, 0.9f);
        // Centre, turn and half sizes; the corners are the half sizes with each sign, turned by q
        // about the centre, and they stay the extremes whatever the turn.
        ShapeOrientedBoxData b{V(1, 2, 3), q, {0.5f, 1.5f, 2.0f}};
        std::vector<Vec4> s;
        for (int i = 0; i < 8; ++i)
            s.push_back(BndPlace(
                b.centre, q, V((i & 1) ? 0.5f : -0.5f, (i & 2) ? 1.5f : -1.5f, (i & 4) ? 2.0f : -2.0f, 0)));
        cases.push_back({"oriented box", ShapeOrientedBox, ShapeBuf::Of(b), s, true});
    }
    {
        std::vector<Vec4> s;
        BndBall(s, V(1, 2, 3), 1.25f);
        cases.push_back({"sphere", ShapeSphere, Sph(V(1, 2, 3), 1.25f), s, true});
    }
    {
        std::vector<Vec4> s;
        // A capsule's samples are two balls at the ends of its axis, the second 3 higher in y.
        BndBall(s, p, 0.5f);
        BndBall(s, V(p.x, p.y + 3.0f, p.z), 0.5f);
        cases.push_back({"capsule", ShapeCapsule, Up(p, 0.5f, 3.0f), s, true});
    }
    {
        const Quaternion q = BndTurn(0.6f, 0.0f, 0.8f, 1.1f);
        std::vector<Vec4> s;
        BndBall(s, p, 0.5f);
        // The far ball's centre is the axis end (0, 3, 0) turned by q about p.
        BndBall(s, BndPlace(p, q, V(0, 3, 0, 0)), 0.5f);
        cases.push_back({"oriented capsule", ShapeOrientedCapsule, Turned(p, q, 0.5f, 3.0f), s, true});
    }
    return cases;
}

TEST(ShapeBounds, EverySampleInsideAndEveryFaceMet)
{
    for (const BndCase& c : BndCases())
    {
        ShapeBoxData box{{0, 0, 0, 0}, {0, 0, 0, 0}};
        // ASSERT_NE ends the whole test, so one empty slot stops every later case.
        ASSERT_NE(ShapeBoundsTable[c.type], nullptr) << c.name;
        ShapeBoundsTable[c.type](c.shape.data(), &box);
        BndExpectEncloses(box, c.samples, c.tight, c.name);

        // Swept: the samples and the samples moved by the motion.
        const Vec4 motion = V(0.5f, -2.0f, 0.0f, 0.0f);
        // Each sample with its moved copy; tight is off because the swept box need not meet every
        // face.
        std::vector<Vec4> swept = c.samples;
        for (const Vec4& s : c.samples)
            swept.push_back({s.x + motion.x, s.y + motion.y, s.z + motion.z, 1.0f});
        ShapeBoxData sweptBox{{0, 0, 0, 0}, {0, 0, 0, 0}};
        ASSERT_NE(ShapeSweptBoundsTable[c.type], nullptr) << c.name;
        ShapeSweptBoundsTable[c.type](c.shape.data(), &sweptBox, &motion);
        BndExpectEncloses(sweptBox, swept, false, c.name);

        // The z component of the motion is 0: that axis is as with no motion.
        ShapeBoxData still{{0, 0, 0, 0}, {0, 0, 0, 0}};
        ShapeSweptBoundsTable[c.type](c.shape.data(), &still, nullptr);
        EXPECT_BITS(sweptBox.min.z, still.min.z) << c.name;
        EXPECT_BITS(sweptBox.max.z, still.max.z) << c.name;
        EXPECT_BITS(sweptBox.max.x, still.max.x + 0.5f) << c.name;
        EXPECT_BITS(sweptBox.min.x, still.min.x) << c.name;
        EXPECT_BITS(sweptBox.min.y, still.min.y - 2.0f) << c.name;
        EXPECT_BITS(sweptBox.max.y, still.max.y) << c.name;
    }
}

// r 3 and h 4 give sqrt(9 + 16) = 5, so about the base (1, 2, 3) the box runs from (-4, -3, -2) to
// (6, 7, 8) for every angle.
TEST(ShapeBounds, SweptBasesOfTheLooseTypes)
{
    // An oriented cylinder: a cube about its base of half size sqrt(r^2 + h^2), whatever its turn.
    for (float angle : {0.0f, 0.7f, 2.5f})
    {
        const ShapeBuf c = Turned(V(1, 2, 3), BndTurn(0, 0, 1, angle), 3.0f, 4.0f);
        ShapeBoxData box{};
        ShapeSweptBoundsTable[ShapeOrientedCylinder](c.data(), &box, nullptr);
        ExpectVecBits(box.min, V(-4, -3, -2, 0));
        ExpectVecBits(box.max, V(6, 7, 8, 0));
    }
    // An oriented cone: the larger of r and h.
    {
        // r 3 and h 2 give 3, so the box is +-3 about the origin.
        const ShapeBuf c = Turned(V(0, 0, 0), BndTurn(1, 0, 0, 0.4f), 3.0f, 2.0f);
        ShapeBoxData box{};
        ShapeSweptBoundsTable[ShapeOrientedCone](c.data(), &box, nullptr);
        ExpectVecBits(box.min, V(-3, -3, -3, 0));
        ExpectVecBits(box.max, V(3, 3, 3, 0));
    }
}

TEST(ShapeBounds, Planes)
{
    struct Case
    {
        ShapePlaneData plane;
        float maxY;
    };
    // A normal of (0, 1, 0) or (0, -1, 0) caps max.y at the fourth value, 2.5; any other normal
    // leaves all of space. The motion changes neither.
    const Case cases[] = {
        {{0, 1, 0, 2.5f}, 2.5f},
        {{0, -1, 0, 2.5f}, 2.5f},
        {{0.6f, 0.8f, 0, 1.0f}, kBndHuge},
        {{0, 0, 1, 1.0f}, kBndHuge},
    };
    const Vec4 motion = V(5, 5, 5, 0);
    for (const Case& c : cases)
    {
        // Planes have no unswept bound; only the swept table has an entry.
        EXPECT_EQ(ShapeBoundsTable[ShapePlane], nullptr);
        ShapeBoxData box{};
        ShapeSweptBoundsTable[ShapePlane](&c.plane, &box, &motion);
        ExpectVecBits(box.min, V(-kBndHuge, -kBndHuge, -kBndHuge, 1));
        ExpectVecBits(box.max, V(kBndHuge, c.maxY, kBndHuge, 1));
    }
}

TEST(ShapeBounds, TriangleListsMeshesAndSphereSets)
{
    // A list: its bounding sphere's box; a radius of 0 is a point box at the centre.
    ShapeTriangleListData list{};
    list.boundingCentre = V(1, 2, 3);
    ShapeBoxData box{};
    EXPECT_EQ(ShapeBoundsTable[ShapeTriangleList], nullptr);
    // The value-initialised radius is 0, so the box is the single point (1, 2, 3).
    ShapeSweptBoundsTable[ShapeTriangleList](&list, &box, nullptr);
    EXPECT_BITS(box.min.x, 1.0f);
    EXPECT_BITS(box.max.z, 3.0f);
    list.boundingRadius = 2.0f;
    // The second list type reads the same data: radius 2 about y = 2 gives y from 0 to 4.
    ShapeSweptBoundsTable[ShapeTriangleList2](&list, &box, nullptr);
    EXPECT_BITS(box.min.y, 0.0f);
    EXPECT_BITS(box.max.y, 4.0f);

    // A mesh: local box; moved; turned a quarter about Y; swept base about the translation.
    ShapeMeshData mesh{};
    const float lo[3] = {-1, -2, -3}, hi[3] = {2, 1, 0.5f};
    // Twelve bytes are three floats, the x, y and z of each corner.
    std::memcpy(mesh.boundsMin, lo, 12);
    std::memcpy(mesh.boundsMax, hi, 12);
    std::vector<Vec4> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back(V((i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]));
    ShapeBoundsTable[ShapeMesh](&mesh, &box);
    BndExpectEncloses(box, corners, true, "mesh");
    // With only MeshMoved the translation shifts the local box: x of -1 to 2 becomes 9 to 12.
    mesh.meshFlags = MeshMoved;
    mesh.translation[0] = 10.0f;
    ShapeBoundsTable[ShapeMesh](&mesh, &box);
    EXPECT_BITS(box.min.x, 9.0f);
    EXPECT_BITS(box.max.x, 12.0f);
    mesh.meshFlags = MeshMoved | MeshRotated;
    Matrix44 turn{};
    qmQuatToMatrix(turn, BndTurn(0, 1, 0, 1.5707964f));
    // Row 3 holds the translation, so a corner maps as a row vector times the matrix, as placed
    // computes below.
    turn.m[3][0] = 10.0f;
    std::memcpy(mesh.localToWorld, &turn, 64);
    std::vector<Vec4> placed;
    for (const Vec4& c : corners)
        placed.push_back({c.x * turn.m[0][0] + c.y * turn.m[1][0] + c.z * turn.m[2][0] + turn.m[3][0],
                          c.x * turn.m[0][1] + c.y * turn.m[1][1] + c.z * turn.m[2][1] + turn.m[3][1],
                          c.x * turn.m[0][2] + c.y * turn.m[1][2] + c.z * turn.m[2][2] + turn.m[3][2], 1});
    ShapeBoundsTable[ShapeMesh](&mesh, &box);
    BndExpectEncloses(box, placed, true, "turned mesh");
    ShapeSweptBoundsTable[ShapeMesh](&mesh, &box, nullptr);
    // The min corner's length is sqrt(14) against sqrt(4 + 1 + 0.25) for the max, so the cube of
    // half size sqrt(14) sits about the translation (10, 0, 0).
    const float reach = std::sqrt(1.0f + 4.0f + 9.0f); // the min corner is the longer
    EXPECT_BITS(box.min.x, 10.0f - reach);
    EXPECT_BITS(box.max.y, reach);

    // A sphere set: the union; an empty set is the origin and reads nothing.
    ShapeSphereSetEntry spheres[2] = {{V(0, 0, 0), 1.0f, {}}, {V(3, 0, 0), 0.5f, {}}};
    ShapeSphereSetData set{2, spheres};
    std::vector<Vec4> s;
    BndBall(s, spheres[0].centre, 1.0f);
    BndBall(s, spheres[1].centre, 0.5f);
    ShapeBoundsTable[ShapeSphereSet](&set, &box);
    BndExpectEncloses(box, s, true, "sphere set");
    ShapeSphereSetData empty{0, nullptr};
    // A count of 0 with a null array gives a point box at the origin with w 1.
    ShapeBoundsTable[ShapeSphereSet](&empty, &box);
    ExpectVecBits(box.min, V(0, 0, 0, 1));
    ExpectVecBits(box.max, V(0, 0, 0, 1));
}

TEST(ShapeBounds, EmptySlots)
{
    // Both tables hold null for these types and for the raw indices 21 and 31, so they hold at
    // least 32 entries.
    for (int type : {int(ShapeCompound), int(ShapeUser), int(ShapeNone), int(ShapeInfinite), 21, 31})
    {
        EXPECT_EQ(ShapeBoundsTable[type], nullptr) << type;
        EXPECT_EQ(ShapeSweptBoundsTable[type], nullptr) << type;
    }
}
} // namespace
