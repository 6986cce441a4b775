// Collision-mesh instances: copies sharing a resource's arrays, their placement and the accessors.
#include "physics/collision/qCollisionMeshInstance.h"

#include "MeshPayloadBuilder.h"

#include <gtest/gtest.h>

namespace
{
// Two triangles share vertex (1, 0, 0), with user values 77 and 78 and flags 0x90 and 0x20 passed
// as the last arguments.
MeshPbSoup MeshInstSoup()
{
    MeshPbSoup s;
    const float p[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2}, {-1, 1, 2}};
    s.Add(p[0], p[1], p[2], 77, 0x90);
    s.Add(p[1], p[3], p[4], 78, 0x20);
    return s;
}

bool MeshInstIdentity(const float* m)
{
    // A 4x4 matrix is the identity when indices 0, 5, 10 and 15, where i % 5 is 0, hold 1 and all
    // the rest hold 0.
    for (int i = 0; i < 16; ++i)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

TEST(CollisionMeshInstance, CopiesShareArraysAndCountOnTheResource)
{
    MeshPayloadBuilder b;
    b.Grid(MeshInstSoup(), 1, 1, 1);
    MeshPbImage image(b.bytes);
    ShapeMeshData* payload = image.Fixup();
    ASSERT_NE(payload, nullptr);
    ShapeMeshData caller;
    std::memset(&caller, 0xCD, sizeof caller);
    // With no record passed, the instance is allocated; with one, the caller's record is filled
    // and returned. Both calls raise the payload's instanceCount, here to 2.
    ShapeMeshData* own = qCollisionMeshInstanceCreate(nullptr, &image.resource, nullptr, nullptr);
    ShapeMeshData* mine = qCollisionMeshInstanceCreate(&caller, &image.resource, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(mine, &caller);
    EXPECT_EQ(payload->instanceCount, 2);
    for (ShapeMeshData* m : {own, mine})
    {
        EXPECT_EQ(std::memcmp(m, payload, 28), 0); // the copy up to the flags
        EXPECT_EQ(qMeshSlot(m, MeshSlotVertices), qMeshSlot(payload, MeshSlotVertices));
        EXPECT_EQ(qMeshSlot(m, MeshSlotStructure), qMeshSlot(payload, MeshSlotStructure));
        EXPECT_EQ(qMeshSlot(m, MeshSlotSourceResource), &image.resource);
        EXPECT_TRUE(m->meshFlags & MeshIsInstance);
    }
    EXPECT_FALSE(own->meshFlags & MeshInstanceCallerRecord);
    EXPECT_TRUE(mine->meshFlags & MeshInstanceCallerRecord);
    EXPECT_FALSE(payload->meshFlags & MeshIsInstance);
    // Each destroy lowers the count by one. The caller's record is not freed but is left marked
    // released alongside its caller-record flag.
    qCollisionMeshInstanceDestroy(own);
    EXPECT_EQ(payload->instanceCount, 1);
    qCollisionMeshInstanceDestroy(mine);
    EXPECT_EQ(payload->instanceCount, 0);
    EXPECT_EQ(caller.meshFlags & (MeshInstanceCallerRecord | MeshInstanceReleased),
              MeshInstanceCallerRecord | MeshInstanceReleased);
    // A resource without a fixed-up payload makes no instance.
    CollisionMeshResource empty;
    EXPECT_EQ(qCollisionMeshInstanceCreate(nullptr, &empty, nullptr, nullptr), nullptr);
}

TEST(CollisionMeshInstance, SettersKeepFlagsAndMatricesTogether)
{
    MeshPayloadBuilder b;
    b.Tree(MeshInstSoup());
    MeshPbImage image(b.bytes);
    ASSERT_NE(image.Fixup(), nullptr);
    const Vec4 move{3, -2, 5, 9};
    // The translation's w of 9 is stored as given in translation[3]. worldToLocal's column-major
    // translation slots 12 and 14 hold the negated x and z.
    ShapeMeshData* m = qCollisionMeshInstanceCreate(nullptr, &image.resource, &move, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->meshFlags & (MeshMoved | MeshRotated), MeshMoved);
    EXPECT_EQ(m->translation[3], 9.0f);
    EXPECT_EQ(m->worldToLocal[12], -3.0f);
    EXPECT_EQ(m->worldToLocal[14], -5.0f);
    struct Step
    {
        const char* what;
        bool translate;
        Vec4 t;
        Quaternion q;
        uint32_t flags;
    };
    // Steps run in order on one instance, so each starts from the last one's placement, and the
    // final translation keeps the quarter turn to set both flags. A quaternion with w = -1 is
    // flagged as rotated though it turns nothing, while the w of 1 in the first translation does
    // not count as a move.
    const Step steps[] = {
        {"back to the origin", true, {0, 0, 0, 1}, {}, 0},
        {"minus identity turns", false, {}, {0, 0, 0, -1}, MeshRotated},
        {"identity", false, {}, {0, 0, 0, 1}, 0},
        {"quarter turn", false, {}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}, MeshRotated},
        {"moved and turned", true, {1, 0, 0, 0}, {}, MeshMoved | MeshRotated},
    };
    for (const Step& s : steps)
    {
        if (s.translate)
            qCollisionMeshSetTranslation(m, s.t);
        else
            qCollisionMeshSetRotation(m, s.q);
        EXPECT_EQ(m->meshFlags & (MeshMoved | MeshRotated), s.flags) << s.what;
        // Whenever neither flag is set, worldToLocal must be exactly the identity.
        if (s.flags == 0)
        {
            EXPECT_TRUE(MeshInstIdentity(m->worldToLocal)) << s.what;
        }
        // World-to-local undoes local-to-world.
        const float p[3] = {0.5f, -1.5f, 2.0f};
        float w[3], back[3];
        // The matrices are column-major: column j of the upper 3x3 sits at j, 4 + j and 8 + j, and
        // the translation at 12 + j.
        for (int j = 0; j < 3; ++j)
            w[j] = p[0] * m->localToWorld[j] + p[1] * m->localToWorld[4 + j] + p[2] * m->localToWorld[8 + j] +
                   m->localToWorld[12 + j];
        for (int j = 0; j < 3; ++j)
            back[j] = w[0] * m->worldToLocal[j] + w[1] * m->worldToLocal[4 + j] +
                      w[2] * m->worldToLocal[8 + j] + m->worldToLocal[12 + j];
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(back[j], p[j], 1e-5f) << s.what;
    }
    // A group stores the values and stops.
    ShapeMeshData group = *m;
    // For a group, the setter stores the translation yet sets no flag.
    group.kind = MeshGroup;
    group.meshFlags = 0;
    qCollisionMeshSetTranslation(&group, {4, 4, 4, 0});
    EXPECT_EQ(group.translation[0], 4.0f);
    EXPECT_EQ(group.meshFlags, 0u);
    qCollisionMeshInstanceDestroy(m);
}

TEST(CollisionMeshInstance, TriangleInfoAnswersPlacedOnlyWhenAsked)
{
    MeshPayloadBuilder b;
    b.Grid(MeshInstSoup(), 1, 1, 1);
    MeshPbImage image(b.bytes);
    ASSERT_NE(image.Fixup(), nullptr);
    const Vec4 move{10, 0, 0, 0};
    const Quaternion half{0, 0, 1, 0}; // half turn about z
    ShapeMeshData* m = qCollisionMeshInstanceCreate(nullptr, &image.resource, &move, &half);
    ASSERT_NE(m, nullptr);
    ShapeTriangleData local, placed, other;
    uint32_t user = 0, flags = 0;
    // Placed flag 1 answers in world space. Triangle 0's flag byte 0x90 comes back in the top byte
    // as 0x90000000.
    ASSERT_EQ(qCollisionMeshGetTriangleInfo(m, 0, &placed, &user, &flags, 1), 1);
    EXPECT_EQ(user, 77u);
    EXPECT_EQ(flags, 0x90000000u);
    qCollisionMeshGetTriangle(m, 0, &local);
    ASSERT_EQ(qCollisionMeshGetTriangleInfo(m, 0, &other, nullptr, nullptr, 2), 1);
    EXPECT_EQ(std::memcmp(&other, &local, sizeof local), 0) << "placed flag 2 answers in the mesh frame";
    // Vertex 1 (1, 0, 0) turned half about z and moved: (9, 0, 0).
    EXPECT_NEAR(placed.vertex[1].x, 9.0f, 1e-5f);
    EXPECT_NEAR(placed.vertex[1].y, 0.0f, 1e-5f);
    EXPECT_EQ(placed.vertex[1].w, 1.0f);
    // A turn about z leaves the normal's z unchanged.
    EXPECT_NEAR(placed.normal.z, local.normal.z, 1e-6f);
    // Index 2 is one past the two triangles and -1 is below them. Both give 0, the latter with
    // every output null.
    EXPECT_EQ(qCollisionMeshGetTriangleInfo(m, 2, &placed, &user, &flags, 1), 0);
    EXPECT_EQ(qCollisionMeshGetTriangleInfo(m, -1, nullptr, nullptr, nullptr, 0), 0);
    qCollisionMeshInstanceDestroy(m);
}

TEST(CollisionMeshInstance, ProjectionKeepsTheFirstVertexOfATie)
{
    MeshPayloadBuilder b;
    b.Grid(MeshInstSoup(), 1, 1, 1);
    MeshPbImage image(b.bytes);
    ASSERT_NE(image.Fixup(), nullptr);
    ShapeMeshData* m = qCollisionMeshInstanceCreate(nullptr, &image.resource, nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    // Vertices: (0,0,0) (1,0,0) (0,1,0) | (1,0,0) (1,1,2) (-1,1,2).
    struct Case
    {
        Vec4 axis;
        int index;
        float lo, hi;
    };
    // The call returns the index of the vertex with the highest projection, counting three per
    // triangle. Along x the six values are 0, 1, 0, 1, 1, -1, so lo is -1, hi is 1 and the index
    // is 1. Along z, vertices 4 and 5 tie at 2 and 4 wins. Along -y, the highest value is 0, first
    // reached at vertex 0.
    const Case cases[] = {
        {{1, 0, 0, 0}, 1, -1, 1}, // vertices 1, 3 and 4 tie: the first wins
        {{0, 0, 1, 0}, 4, 0, 2},
        {{0, -1, 0, 0}, 0, -1, 0},
    };
    for (const Case& c : cases)
    {
        float lo = 0, hi = 0;
        EXPECT_EQ(qCollisionMeshProjectVertices(&lo, &hi, m, c.axis), c.index);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
    // Moved and turned: the extent is that of the placed vertices, whichever way the turn goes.
    const float s = std::sqrt(0.5f);
    qCollisionMeshSetTranslation(m, {5, 0, 0, 0});
    qCollisionMeshSetRotation(m, {0, 0, s, s});
    const Vec4 axes[] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.6f, 0, 0.8f, 0}};
    for (const Vec4& axis : axes)
    {
        float lo = 0, hi = 0;
        const int index = qCollisionMeshProjectVertices(&lo, &hi, m, axis);
        // The expected extent is found by brute force over both placed triangles.
        float wantLo = 1e30f, wantHi = -1e30f;
        for (int t = 0; t < 2; ++t)
        {
            ShapeTriangleData w;
            qCollisionMeshGetTriangleInfo(m, t, &w, nullptr, nullptr, 1);
            for (const Vec4& v : w.vertex)
            {
                const float d = v.x * axis.x + v.y * axis.y + v.z * axis.z;
                wantLo = std::min(wantLo, d);
                wantHi = std::max(wantHi, d);
            }
        }
        EXPECT_NEAR(lo, wantLo, 1e-5f) << axis.x << " " << axis.y;
        EXPECT_NEAR(hi, wantHi, 1e-5f) << axis.x << " " << axis.y;
        ShapeTriangleData best;
        // index / 3 picks the triangle and index % 3 picks its vertex, whose placed projection
        // must equal the top of the extent.
        qCollisionMeshGetTriangleInfo(m, index / 3, &best, nullptr, nullptr, 1);
        const Vec4& v = best.vertex[index % 3]; // the soup's vertices run three per triangle
        EXPECT_NEAR(v.x * axis.x + v.y * axis.y + v.z * axis.z, wantHi, 1e-5f);
    }
    qCollisionMeshInstanceDestroy(m);
}
} // namespace
