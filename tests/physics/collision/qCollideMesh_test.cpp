// Contact tests against collision meshes: the same contacts as the mesh's triangles as a plain list,
// placement of moved and turned meshes, one-sided triangles, planes and mesh pairs.
#include "physics/collision/qCollideMesh.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qMeshWalk.h"

#include "../PhysicsTestUtil.h"
#include "MeshPayloadBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace
{
// Room for every contact one call can report. The plain-list call must stay below it so that
// neither side of the comparison is cut short by the capacity.
constexpr int kCmCapacity = 64;

// Rolling ground: an n x n grid of unit squares, two triangles each, heights from a fixed wave.
MeshPbSoup CmGround(int n)
{
    MeshPbSoup s;
    // Heights stay within -0.5 to 0.5, since the sine term is at most 0.3 and the cosine term at
    // most 0.2. For example, h(0, 0) = 0.2 and h(1, 0) = 0.3·sin(1.3) + 0.2, about 0.49, so shapes
    // placed above 0.5 reach the ground only through their motion.
    auto h = [](int i, int k) { return 0.3f * std::sin(float(i) * 1.3f) + 0.2f * std::cos(float(k) * 0.7f); };
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
        {
            // Cell (i, k) has corners a, b, c, d going round the square in x and z. Each corner is
            // lifted to the wave height of its own grid point, so neighbouring cells share exact
            // vertex heights.
            const float a[3] = {float(i), h(i, k), float(k)}, b[3] = {float(i), h(i, k + 1), float(k + 1)};
            const float c[3] = {float(i + 1), h(i + 1, k + 1), float(k + 1)},
                        d[3] = {float(i + 1), h(i + 1, k), float(k)};
            // Both triangles of a cell carry the same user value i·n + k; with n = 5, cell (2, 3)
            // gives 13. The soup holds 2·n² triangles, 50 for n = 5, covering x and z from 0 to n.
            s.Add(a, b, c, uint32_t(i * n + k));
            s.Add(a, c, d, uint32_t(i * n + k));
        }
    return s;
}

// Holds everything one built mesh needs. image keeps the bytes that mesh points into after Fixup,
// triangles is the mesh's triangles read back one by one, and list views that vector as a plain
// triangle list. list.triangles points into the vector, so the vector must not be resized once
// CmBuild has filled it.
struct CmMesh
{
    std::unique_ptr<MeshPbImage> image;
    ShapeMeshData* mesh = nullptr;
    std::vector<ShapeTriangleData> triangles;
    ShapeTriangleListData list{};
};

// Builds a mesh from the soup, through Grid for MeshGrid and through Tree for any other kind, then
// copies out its triangles in the mesh's own index order. When Fixup returns null, the result has
// a null mesh and an empty list, which is why callers assert on mesh first.
std::unique_ptr<CmMesh> CmBuild(const MeshPbSoup& soup, int kind)
{
    MeshPayloadBuilder b;
    if (kind == MeshGrid)
        b.Grid(soup, 4, 2, 4);
    else
        b.Tree(soup);
    auto out = std::make_unique<CmMesh>();
    out->image = std::make_unique<MeshPbImage>(b.bytes);
    out->mesh = out->image->Fixup();
    if (!out->mesh)
        return out;
    out->triangles.resize(out->mesh->triangleCount);
    for (int t = 0; t < out->mesh->triangleCount; ++t)
        qCollisionMeshGetTriangle(out->mesh, t, &out->triangles[t]);
    out->list.count = int(out->triangles.size());
    out->list.triangles = out->triangles.data();
    return out;
}

using CmKey = std::tuple<float, float, float, float, float, float, float>;

// Turns contacts into sorted (point, normal, depth) tuples, so two calls that find the same
// contacts in different orders compare equal. Time, parts and indices take no part, and the floats
// are compared exactly.
std::vector<CmKey> CmKeys(const ContactRecord* c, int n)
{
    std::vector<CmKey> keys;
    for (int i = 0; i < n; ++i)
        keys.emplace_back(c[i].point.x, c[i].point.y, c[i].point.z, c[i].normal.x, c[i].normal.y,
                          c[i].normal.z, c[i].depth);
    std::sort(keys.begin(), keys.end());
    return keys;
}

struct CmShape
{
    const char* name;
    int type;
    ShapeBuf shape;
    bool moving;
};

// Ten probe shapes placed over a 5 × 5 ground. The static ones cut into it, while the two moving
// ones start about 2 above it and reach it only through the fall motion.
std::vector<CmShape> CmShapes()
{
    const Quaternion tilt = []
    {
        Quaternion q;
        // Normalises the axis (0.3, 0.1, 0.9): l = sqrt(0.09 + 0.01 + 0.81) = sqrt(0.91), about
        // 0.954. The same 0.6-radian tilt turns both the oriented box and the oriented capsule.
        const float l = std::sqrt(0.3f * 0.3f + 0.1f * 0.1f + 0.9f * 0.9f);
        qmQuatFromAxisAngle(q, V(0.3f / l, 0.1f / l, 0.9f / l, 0), 0.6f);
        return q;
    }();
    ShapeOrientedBoxData box{V(2.4f, 0.2f, 2.6f), tilt, {0.6f, 0.3f, 0.4f}};
    return {
        {"sphere", ShapeSphere, Sph(V(2.3f, 0.4f, 1.7f), 0.6f), false},
        {"falling sphere", ShapeSphere, Sph(V(3.3f, 2.0f, 2.2f), 0.4f), true},
        {"falling point", ShapePoint, Pt(1.3f, 2.0f, 2.6f), true},
        {"segment", ShapeSegment, Seg(V(0.5f, -1, 0.5f), V(3.5f, 1, 2.5f)), false},
        {"box", ShapeBox, Box(V(1.2f, -0.2f, 1.1f), V(2.7f, 0.3f, 2.3f)), false},
        {"oriented box", ShapeOrientedBox, ShapeBuf::Of(box), false},
        {"capsule", ShapeCapsule, Up(V(2.5f, -0.1f, 2.5f), 0.5f, 1.0f), false},
        {"cylinder", ShapeCylinder, Up(V(1.5f, -0.2f, 3.5f), 0.7f, 1.0f), false},
        {"cone", ShapeCone, Up(V(3.5f, -0.3f, 1.5f), 0.7f, 1.0f), false},
        {"oriented capsule", ShapeOrientedCapsule, Turned(V(2.0f, -0.3f, 2.0f), tilt, 0.4f, 1.5f), false},
    };
}

TEST(CollideMesh, SameContactsAsThePlainTriangleList)
{
    // Shared-edge culling is a global switch. It is turned off so that the mesh and plain-list
    // paths can give identical contact sets, and it is set back to 1 at the end of the test.
    MeshSharedEdgeCullEnabled = 0;
    const MeshPbSoup soup = CmGround(5);
    // The motion is mostly downward with a small sideways drift. Three units down carries a shape
    // starting at y = 2 past every ground height, all of which are at most 0.5.
    const Vec4 fall = V(0.1f, -3.0f, 0.05f, 0);
    for (int kind : {int(MeshGrid), int(MeshTree)})
    {
        auto mm = CmBuild(soup, kind);
        ASSERT_NE(mm->mesh, nullptr);
        int nonEmpty = 0;
        for (const CmShape& s : CmShapes())
        {
            const Vec4* motion = s.moving ? &fall : nullptr;
            // The records are filled with poison, so any field a test leaves unwritten shows up in
            // the comparison.
            PoisonedContacts<kCmCapacity> viaMesh, viaList;
            const int n = qCollideShapes(s.type, s.shape.data(), ShapeMesh, mm->mesh, motion, kAll, viaMesh.c,
                                         kCmCapacity, 0);
            const int m = qCollideShapes(s.type, s.shape.data(), ShapeTriangleList, &mm->list, motion, kAll,
                                         viaList.c, kCmCapacity, 0);
            // If the list call had filled the whole buffer, contacts could have been dropped and
            // the comparison would prove nothing.
            ASSERT_LT(m, kCmCapacity) << s.name;
            EXPECT_EQ(CmKeys(viaMesh.c, n), CmKeys(viaList.c, m)) << s.name << " kind " << kind;
            // Counts the shapes that got at least one contact. The check after the shape loop
            // needs 8 of the 10, so the comparisons are not all between empty sets.
            nonEmpty += n > 0;
            for (int i = 0; i < n; ++i)
            {
                // Each mesh contact names the mesh itself as its second part and carries, in
                // userB, the user value of the soup triangle at indexB.
                EXPECT_EQ(viaMesh.c[i].partB, mm->mesh);
                EXPECT_EQ(viaMesh.c[i].userB, soup.triangles[viaMesh.c[i].indexB].user);
            }
            // Ordered: earliest first for points and spheres, else deepest first.
            for (int i = 1; i < n; ++i)
            {
                // Segments are exempt from both ordering rules.
                if (s.type == ShapePoint || s.type == ShapeSphere)
                    EXPECT_LE(viaMesh.c[i - 1].time, viaMesh.c[i].time) << s.name;
                else if (s.type != ShapeSegment)
                    EXPECT_GE(viaMesh.c[i - 1].depth, viaMesh.c[i].depth) << s.name;
            }
            // The reverse order: the same contacts with the normals turned round and the sides exchanged.
            if (!s.moving && ShapePairTable[ShapeMesh][s.type])
            {
                PoisonedContacts<kCmCapacity> reverse;
                const int r = qCollideShapes(ShapeMesh, mm->mesh, s.type, s.shape.data(), nullptr, kAll,
                                             reverse.c, kCmCapacity, 0);
                // The reversed call must find as many contacts in the same order, since contact i
                // is matched with contact i of the forward call. Its y normal must be the
                // bit-exact negation.
                ASSERT_EQ(r, n) << s.name;
                for (int i = 0; i < r; ++i)
                {
                    EXPECT_EQ(reverse.c[i].partA, mm->mesh);
                    EXPECT_BITS(reverse.c[i].normal.y, -viaMesh.c[i].normal.y) << s.name;
                }
            }
        }
        EXPECT_GE(nonEmpty, 8);
    }
    MeshSharedEdgeCullEnabled = 1;
}

TEST(CollideMesh, MovedAndTurnedMeshes)
{
    // Culling is off again so both meshes go through the same per-triangle path; it is restored at
    // the end.
    MeshSharedEdgeCullEnabled = 0;
    const MeshPbSoup soup = CmGround(5);
    auto still = CmBuild(soup, MeshTree);
    auto moved = CmBuild(soup, MeshTree);
    ASSERT_NE(moved->mesh, nullptr);
    const Vec4 t = V(10, 1, -4, 0);
    qCollisionMeshSetTranslation(moved->mesh, t);
    for (const CmShape& s : CmShapes())
    {
        if (s.moving)
            continue;
        // The shape moved by minus the translation against the unmoved mesh, points moved back.
        ShapeBuf world = s.shape;
        ShapeBuf shifted = s.shape;
        // Segments and boxes keep two positions at the start of their buffer, and other shapes
        // keep one. Only these leading Vec4s are shifted, so the turn of the oriented box and
        // capsule is left as it is.
        const int placed = s.type == ShapeSegment || s.type == ShapeBox ? 2 : 1;
        for (int k = 0; k < placed; ++k)
        {
            // world gets each position plus t, which carries the shape along with the moved mesh.
            Vec4* w = reinterpret_cast<Vec4*>(world.bytes) + k;
            *w = V(w->x + t.x, w->y + t.y, w->z + t.z, w->w);
            // back takes the shifted position minus t, which is the shape's starting position. The
            // two calls thus check that shape + t against mesh + t matches shape against mesh.
            Vec4* back = reinterpret_cast<Vec4*>(shifted.bytes) + k;
            *back = V(w->x - t.x, w->y - t.y, w->z - t.z, w->w); // as the mesh's frame sees it
        }
        PoisonedContacts<kCmCapacity> a, b;
        const int n =
            qCollideShapes(s.type, world.data(), ShapeMesh, moved->mesh, nullptr, kAll, a.c, kCmCapacity, 0);
        const int m = qCollideShapes(s.type, shifted.data(), ShapeMesh, still->mesh, nullptr, kAll, b.c,
                                     kCmCapacity, 0);
        // Counts and order must agree. Points differ by exactly t, while normals and depths match,
        // since a translation changes neither.
        ASSERT_EQ(n, m) << s.name;
        for (int i = 0; i < n; ++i)
        {
            ExpectVecNear(a.c[i].point,
                          V(b.c[i].point.x + t.x, b.c[i].point.y + t.y, b.c[i].point.z + t.z, 1), 1e-4f,
                          s.name);
            ExpectVecNear(a.c[i].normal, b.c[i].normal, 1e-5f, s.name);
            EXPECT_NEAR(a.c[i].depth, b.c[i].depth, 1e-5f) << s.name;
        }
    }

    // A point falling straight down: on the moved mesh the vertical cast; on a mesh turned a quarter about
    // y the general path; both find the ground under it.
    const ShapeBuf point = Pt(12.5f, 3.0f, -1.5f);
    // From y = 3, a drop of 4 reaches y = -1, below the lowest ground height of -0.5.
    const Vec4 down = V(0, -4, 0, 0);
    PoisonedContacts<kCmCapacity> vertical;
    // In the moved mesh's frame, the point sits at (12.5 - 10, 3 - 1, -1.5 + 4) = (2.5, 2, 2.5),
    // inside the 5 × 5 ground.
    const int nv = qCollideShapes(ShapePoint, point.data(), ShapeMesh, moved->mesh, &down, kAll, vertical.c,
                                  kCmCapacity, 0);
    ASSERT_GE(nv, 1);
    EXPECT_NEAR(vertical.c[0].point.x, 12.5f, 1e-5f);
    EXPECT_NEAR(vertical.c[0].point.z, -1.5f, 1e-5f);
    const float groundY = vertical.c[0].point.y;
    // time is the fraction of the motion used; a ground height of 0.2 gives (3 - 0.2) / 4 = 0.7.
    EXPECT_NEAR(vertical.c[0].time, (3.0f - groundY) / 4.0f, 1e-5f);

    Quaternion quarter;
    qmQuatFromAxisAngle(quarter, V(0, 1, 0, 0), 1.5707964f);
    auto turned = CmBuild(soup, MeshTree);
    qCollisionMeshSetTranslation(turned->mesh, t);
    qCollisionMeshSetRotation(turned->mesh, quarter);
    ShapeTriangleData probe;
    // The expectations below treat triangle 20's vertices as placed by the mesh's translation and
    // quarter turn. The point is dropped from y = 5 above their centroid.
    qCollisionMeshGetTriangleInfo(turned->mesh, 20, &probe, nullptr, nullptr, 1);
    const Vec4 c = V((probe.vertex[0].x + probe.vertex[1].x + probe.vertex[2].x) / 3, 5,
                     (probe.vertex[0].z + probe.vertex[1].z + probe.vertex[2].z) / 3);
    const ShapeBuf over = Pt(c.x, c.y, c.z);
    // A drop of 10 from y = 5 reaches y = -5, past the placed ground, whose heights lie between
    // 0.5 and 1.5 after the lift of 1.
    const Vec4 drop = V(0, -10, 0, 0);
    PoisonedContacts<kCmCapacity> general;
    const int ng = qCollideShapes(ShapePoint, over.data(), ShapeMesh, turned->mesh, &drop, kAll, general.c,
                                  kCmCapacity, 0);
    ASSERT_GE(ng, 1);
    const float y = (probe.vertex[0].y + probe.vertex[1].y + probe.vertex[2].y) / 3;
    // The centroid lies in its triangle's plane, so a straight fall through it hits at the
    // centroid's own height.
    EXPECT_NEAR(general.c[0].point.y, y, 1e-3f);
    EXPECT_NEAR(general.c[0].point.x, c.x, 1e-4f);
    MeshSharedEdgeCullEnabled = 1;
}

TEST(CollideMesh, LargeSpheresKeepTheBackwardNormal)
{
    MeshPbSoup soup;
    // The first triangle lies in y = 0 and spans x from -50 to 50. The second starts at c, far
    // from the probe at x = -20.
    const float a[3] = {-50, 0, -50}, b[3] = {-50, 0, 50}, c[3] = {50, 0, 0}, d[3] = {60, 5, 60};
    soup.Add(a, b, c, 1, 0x80); // one-sided, facing up
    soup.Add(c, d, b, 2, 0);    // a second triangle so that the tree has a root
    auto mm = CmBuild(soup, MeshTree);
    ASSERT_NE(mm->mesh, nullptr);
    ShapeTriangleData t0;
    qCollisionMeshGetTriangle(mm->mesh, 0, &t0);
    // up is +1 or -1 by the sign of the stored face normal, so the cases hold whichever way the
    // mesh stores it.
    const float up = t0.normal.y > 0 ? 1.0f : -1.0f;
    struct Case
    {
        float radius;
        float normalY; // times the face's own direction
    };
    // The two large radii expect the normal against the face's direction, and the radius of 1
    // expects it along that direction.
    const Case cases[] = {{30.0f, -1.0f}, {25.0f, -1.0f}, {1.0f, 1.0f}};
    for (const Case& k : cases)
    {
        // Overlapping the triangle by 0.25 from its back.
        const ShapeBuf s = Sph(V(-20, up * (0.25f - k.radius), 0), k.radius);
        PoisonedContacts<kCmCapacity> out;
        const int n =
            qCollideShapes(ShapeSphere, s.data(), ShapeMesh, mm->mesh, nullptr, kAll, out.c, kCmCapacity, 0);
        ASSERT_GE(n, 1) << k.radius;
        // The contact must come from triangle 0, the one-sided face.
        EXPECT_EQ(out.c[0].indexB, 0);
        EXPECT_NEAR(out.c[0].normal.y, k.normalY * up, 1e-5f) << k.radius;
    }
}

TEST(CollideMesh, MeshAgainstPlane)
{
    MeshPbSoup soup;
    // The two triangles share vertices but wind oppositely, with users 42 and 43. Only a, at y =
    // 1, meets the plane; b and c stand above it at y = 2 and 3.
    const float a[3] = {0, 1, 0}, b[3] = {1, 2, 0}, c[3] = {0, 3, 1};
    soup.Add(a, b, c, 42);
    soup.Add(a, c, b, 43);
    auto mm = CmBuild(soup, MeshTree);
    ASSERT_NE(mm->mesh, nullptr);
    const ShapePlaneData ground{0, 1, 0, 1.0f}; // y <= 1 solid: the first vertex lies on it
    PoisonedContacts<8> on;
    // The mesh comes first, so partA and userA describe the mesh side.
    const int n = qCollideShapes(ShapeMesh, mm->mesh, ShapePlane, &ground, nullptr, kAll, on.c, 8, 0);
    ASSERT_EQ(n, 2); // vertex 0 of each triangle
    // A vertex lying exactly on the plane gives a depth of exactly 0, and the point is the vertex
    // itself. The normal carries the plane's distance 1 in w.
    EXPECT_BITS(on.c[0].depth, 0.0f);
    ExpectVecBits(on.c[0].normal, V(0, 1, 0, 1));
    ExpectVecBits(on.c[0].point, V(0, 1, 0, 1));
    EXPECT_EQ(on.c[0].partA, mm->mesh);
    EXPECT_EQ(on.c[0].userA, 42u);

    const ShapePlaneData below{0, 1, 0, 0.0f};
    // reach moves the mesh down by 1, bringing its lowest vertex from y = 1 to y = 0 at time 1, at
    // (0, 0, 0). along moves it sideways only, so no height changes.
    const Vec4 reach = V(0, -1, 0, 0), along = V(3, 0, 1, 0);
    PoisonedContacts<8> r;
    // With motion, one contact comes back, where the resting case above gave one per triangle.
    ASSERT_EQ(qCollideShapes(ShapeMesh, mm->mesh, ShapePlane, &below, &reach, kAll, r.c, 8, 0), 1);
    EXPECT_BITS(r.c[0].time, 1.0f);
    ExpectVecBits(r.c[0].point, V(0, 0, 0, 1));
    EXPECT_EQ(qCollideShapes(ShapeMesh, mm->mesh, ShapePlane, &below, &along, kAll, r.c, 8, 0), 0);
    EXPECT_EQ(qCollideShapes(ShapeMesh, mm->mesh, ShapePlane, &below, nullptr, kAll, r.c, 8, 0), 0);
    // The capacity ends the vertex scan.
    EXPECT_EQ(qCollideShapes(ShapeMesh, mm->mesh, ShapePlane, &ground, nullptr, kAll, r.c, 1, 0), 1);
}

TEST(CollideMesh, MeshAgainstMesh)
{
    // The ground is 3 × 3 with heights of at most 0.5. The block's two opposite-wound triangles
    // share user 9 and run from y = -1 to 1 over x 0.5 to 1.5, so they cut through the ground.
    const MeshPbSoup ground = CmGround(3);
    MeshPbSoup block;
    const float a[3] = {0.5f, -1, 0.5f}, b[3] = {1.5f, 1, 0.5f}, c[3] = {1.0f, 1, 1.5f};
    block.Add(a, b, c, 9);
    block.Add(a, c, b, 9);
    auto grid = CmBuild(block, MeshGrid);
    auto tree = CmBuild(block, MeshTree);
    auto floor = CmBuild(ground, MeshTree);
    PoisonedContacts<kCmCapacity> out;
    // With the grid-built block first, contacts are found, each naming the block as A, the floor
    // as B and user 9 on the block's side.
    const int n =
        qCollideShapes(ShapeMesh, grid->mesh, ShapeMesh, floor->mesh, nullptr, kAll, out.c, kCmCapacity, 0);
    EXPECT_GT(n, 0);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(out.c[i].partA, grid->mesh);
        EXPECT_EQ(out.c[i].partB, floor->mesh);
        EXPECT_EQ(out.c[i].userA, 9u);
    }
    // A tree first gives nothing unless both are convex.
    EXPECT_EQ(
        qCollideShapes(ShapeMesh, tree->mesh, ShapeMesh, floor->mesh, nullptr, kAll, out.c, kCmCapacity, 0),
        0);

    // Two convex meshes at the same place: the first direction is +x.
    tree->mesh->meshFlags |= MeshConvex;
    // The flag is set directly on the built meshes. other is a second copy of the same block, so
    // the two overlap completely.
    auto other = CmBuild(block, MeshTree);
    other->mesh->meshFlags |= MeshConvex;
    PoisonedContacts<4> convex;
    ASSERT_EQ(qCollideShapes(ShapeMesh, tree->mesh, ShapeMesh, other->mesh, nullptr, kAll, convex.c, 4, 0),
              1);
    EXPECT_GT(convex.c[0].depth, 0.0f);
    // Apart along x: nothing.
    qCollisionMeshSetTranslation(other->mesh, V(5, 0, 0, 0));
    // After other moves 5 along x, the blocks span x 0.5 to 1.5 and 5.5 to 6.5, a gap of 4.
    EXPECT_EQ(qCollideShapes(ShapeMesh, tree->mesh, ShapeMesh, other->mesh, nullptr, kAll, convex.c, 4, 0),
              0);
}

TEST(CollideMesh, SphereBelowPointRadiusIsItsCentre)
{
    const MeshPbSoup soup = CmGround(3);
    auto mm = CmBuild(soup, MeshTree);
    // A radius of 1e-6 at the point's own place. The contacts must match with tolerance 0, so the
    // sphere test treats so small a radius as its centre.
    const ShapeBuf tiny = Sph(V(1.5f, 2, 1.5f), 1e-6f);
    const ShapeBuf point = Pt(1.5f, 2, 1.5f);
    // The motion belongs to the mesh, the first shape; rising by 4 from heights of at most 0.5, it
    // passes the point at y = 2.
    const Vec4 down = V(0, 4, 0, 0); // the mesh rises onto the point
    PoisonedContacts<8> a, b;
    const int n = qCollideShapes(ShapeMesh, mm->mesh, ShapeSphere, tiny.data(), &down, kAll, a.c, 8, 0);
    const int m = qCollideShapes(ShapeMesh, mm->mesh, ShapePoint, point.data(), &down, kAll, b.c, 8, 0);
    ASSERT_EQ(n, m);
    ASSERT_GT(n, 0);
    ExpectContactMatch(a.c[0], b.c[0].point, b.c[0].normal, b.c[0].depth, 0.0f);
}
} // namespace
