// Mesh walks: which triangles a walk tests, how contacts are labelled, ordered and culled, the frontier
// cache, the group walk, and the ray and box helpers beside them.
#include "physics/collision/qMeshWalk.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "physics/collision/CollisionRay.h"
#include "physics/collision/MeshFrontier.h"
#include "physics/collision/qCollideQueryBox.h"
#include "physics/collision/qCollidePlane.h"
#include "physics/collision/qCollideSegmentRound.h"
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qmPrimitives.h"

#include "../PhysicsTestUtil.h"
#include "MeshPayloadBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace
{
// What the probe test answers for one triangle: the contacts it writes (0 or 1).
struct MwAnswer
{
    // A count of 0 makes the probe write nothing. The defaults let each test set only the fields
    // it varies.
    int count = 0;
    float time = 0.0f;
    float depth = 0.0f;
    Vec4 normal = {0, 1, 0, 1};
    // Feature 7 is what SharedFeatureCull treats as a face contact.
    uint16_t feature = 7;
};

// A stand-in element test that records the triangles it is given.
struct MwProbe
{
    // The mesh in which MwTriangleIndex looks up each triangle the walk passes in.
    const ShapeMeshData* mesh = nullptr;
    // One triangle index per call, in call order, or -1 when the triangle matches none.
    std::vector<int> tested;
    // The flags of each call, parallel to tested.
    std::vector<uint32_t> flags;
    // When this is empty, the probe records the call but writes no contact.
    std::function<MwAnswer(int)> answer;
};
// MwProbeTest reaches its probe only through this global. MwScopedProbe sets it and clears it, so
// a walk must run while one is alive.
MwProbe* gMwProbe = nullptr;

// Finds the index by comparing vertex bytes against every triangle of the mesh, which is linear in
// the triangle count. When two triangles have identical vertices, the first one is returned.
int MwTriangleIndex(const ShapeMeshData* m, const ShapeTriangleData& tri)
{
    for (int t = 0; t < m->triangleCount; ++t)
    {
        ShapeTriangleData o;
        qCollisionMeshGetTriangle(m, t, &o);
        if (std::memcmp(o.vertex, tri.vertex, sizeof o.vertex) == 0)
            return t;
    }
    return -1;
}

// Has the element-test shape, in which the second argument is the triangle. It records every call
// before answering, so tests see what was tested even when no contact results. It writes at most
// one contact, and only when the capacity is at least 1.
int MwProbeTest(const void*, const void* b, const Vec4*, uint32_t flags, ContactRecord* c, int capacity,
                uintptr_t)
{
    const int t = MwTriangleIndex(gMwProbe->mesh, *static_cast<const ShapeTriangleData*>(b));
    gMwProbe->tested.push_back(t);
    gMwProbe->flags.push_back(flags);
    if (!gMwProbe->answer)
        return 0;
    const MwAnswer a = gMwProbe->answer(t);
    if (a.count == 0 || capacity < 1)
        return 0;
    c[0].time = a.time;
    c[0].depth = a.depth;
    c[0].normal = a.normal;
    // The point is fixed, because the tests check order, labels and normals, not positions.
    c[0].point = {0, 0, 0, 1};
    c[0].featureB = a.feature;
    return 1;
}

// Ties the global probe to a scope, so it never points at a destroyed probe after a test block
// ends.
struct MwScopedProbe
{
    MwProbe probe;
    explicit MwScopedProbe(const ShapeMeshData* m)
    {
        probe.mesh = m;
        gMwProbe = &probe;
    }
    ~MwScopedProbe() { gMwProbe = nullptr; }
};

// A query over a box with a poisoned buffer.
struct MwQuery
{
    // The buffer is poisoned, so Untouched(n) can confirm that nothing past the first n records
    // was written.
    PoisonedContacts<16> buffer;
    ContactQuery q{};
    // A point at the origin serves as the shape. The probe ignores the shape, so only the box
    // steers the walk.
    ShapePointData shape{{0, 0, 0, 1}};
    // The default capacity of 16 matches the buffer size.
    MwQuery(const ShapeBoxData& box, int capacity = 16, uint32_t flags = kAll)
    {
        q.flags = flags;
        q.contacts = buffer.c;
        q.capacity = capacity;
        q.shape = &shape;
        q.box = box;
    }
};

ShapeBoxData MwBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // Min corner first, then max, both with w 1.
    return {{x0, y0, z0, 1}, {x1, y1, z1, 1}};
}

// Repeats the plane cull the walk is expected to apply. d is the box centre, relative to vertex 0,
// projected on the triangle normal, and r is the box's half-width along that normal. The box is
// culled only when it lies strictly on one side. For example, with normal (0, 1, 0), vertex y 0
// and box y 0.5 to 1, d = 0.75 and r = 0.25, so d - r = 0.5 > 0 and the box is culled. A box whose
// face lies on the plane is kept.
bool MwPlaneCulled(const ShapeMeshData* m, int t, const ShapeBoxData& q)
{
    ShapeTriangleData tri;
    qCollisionMeshGetTriangle(m, t, &tri);
    const float e[3] = {(q.max.x - q.min.x) * 0.5f, (q.max.y - q.min.y) * 0.5f, (q.max.z - q.min.z) * 0.5f};
    const float c[3] = {(q.min.x + q.max.x) * 0.5f - tri.vertex[0].x,
                        (q.min.y + q.max.y) * 0.5f - tri.vertex[0].y,
                        (q.min.z + q.max.z) * 0.5f - tri.vertex[0].z};
    const float d = tri.normal.x * c[0] + tri.normal.y * c[1] + tri.normal.z * c[2];
    const float r =
        std::fabs(tri.normal.x * e[0]) + std::fabs(tri.normal.y * e[1]) + std::fabs(tri.normal.z * e[2]);
    return d + r < 0.0f || d - r > 0.0f;
}

// The output is reproducible from the seed: centres are uniform in [lo, hi] and half-extents
// uniform in [0.1, size].
std::vector<ShapeBoxData> MwRandomBoxes(int n, uint32_t seed, float lo, float hi, float size)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(lo, hi), extent(0.1f, size);
    std::vector<ShapeBoxData> out;
    for (int i = 0; i < n; ++i)
    {
        const float c[3] = {at(rng), at(rng), at(rng)}, h[3] = {extent(rng), extent(rng), extent(rng)};
        out.push_back(MwBox(c[0] - h[0], c[1] - h[1], c[2] - h[2], c[0] + h[0], c[1] + h[1], c[2] + h[2]));
    }
    return out;
}

// A fixed-up mesh kept alive with its image.
struct MwMesh
{
    // The image holds the bytes the mesh points into, so the mesh is usable only while the image
    // lives. Moving an MwMesh keeps the two together.
    std::unique_ptr<MeshPbImage> image;
    ShapeMeshData* mesh = nullptr;
};

// Builds either a grid of nx by ny by nz cells or a tree, then fixes up the image in place. Tests
// assert that the returned mesh is non-null before using it.
MwMesh MwBuild(const MeshPbSoup& soup, int kind, int nx = 1, int ny = 1, int nz = 1)
{
    MeshPayloadBuilder b;
    if (kind == MeshGrid)
        b.Grid(soup, nx, ny, nz);
    else
        b.Tree(soup);
    MwMesh out;
    out.image = std::make_unique<MeshPbImage>(b.bytes);
    out.mesh = out.image->Fixup();
    return out;
}

// Triangles in a row along x: triangle i covers x in [2i, 2i + 1], y in [0, 1], z = 0.
MeshPbSoup MwRow(int n)
{
    MeshPbSoup s;
    for (int i = 0; i < n; ++i)
    {
        // A spacing of 2 leaves a gap of 1 between neighbouring triangles, so a box can touch one
        // triangle alone.
        const float x = 2.0f * float(i);
        const float a[3] = {x, 0, 0}, b[3] = {x + 1, 0, 0}, c[3] = {x, 1, 0};
        s.Add(a, b, c, uint32_t(100 + i));
    }
    return s;
}

// The square [0, 1] x [0, 1] of the plane y = 0 as two triangles sharing the edge from vertex 0 to vertex 2.
MeshPbSoup MwSharedSquare()
{
    MeshPbSoup s;
    // The four corners are (0, 0, 0), (1, 0, 0), (1, 0, 1) and (0, 0, 1), and both normals point
    // up.
    s.vertices = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
    s.normals = {0, 1, 0, 0, 1, 0};
    MeshTriangle t0{}, t1{};
    t0.vertex[0] = 0, t0.vertex[1] = 1, t0.vertex[2] = 2, t0.normal = 0;
    // Triangle 1 reuses vertices 0 and 2, so the two triangles share the diagonal edge.
    t1.vertex[0] = 0, t1.vertex[1] = 2, t1.vertex[2] = 3, t1.normal = 1, t1.attribute = 1;
    s.triangles = {t0, t1};
    return s;
}

TEST(MeshWalk, BruteForceTestedSetsOfGridAndTree)
{
    const MeshPbSoup soup = MeshPbRandomSoup(300, 21, 10.0f, 0.8f);
    for (int kind : {int(MeshGrid), int(MeshTree)})
    {
        MwMesh mm = MwBuild(soup, kind, 5, 3, 4);
        ASSERT_NE(mm.mesh, nullptr);
        const ShapeMeshData* m = mm.mesh;
        // The seed differs per kind, and the centres range from -1 to 11, so boxes also fall
        // partly or wholly outside the soup.
        for (const ShapeBoxData& box : MwRandomBoxes(60, 4 + kind, -1.0f, 11.0f, 2.0f))
        {
            std::set<int> expected;
            // For the tree, the expected set is what the box query returns, minus the triangles
            // the plane cull removes.
            if (kind == MeshTree)
            {
                // The landed box query descends by the same strict rule.
                std::vector<ShapeTriangleData> tris(400);
                std::vector<int32_t> idx(400);
                const int n = qCollisionTreeQueryBox(m, &box, tris.data(), 400, idx.data(), nullptr, 1);
                for (int k = 0; k < n; ++k)
                    if (!MwPlaneCulled(m, idx[k], box))
                        expected.insert(idx[k]);
            }
            else if (MeshPbTouch(box, soup.Bounds()))
            {
                // Every triangle listed in a cell that touches the box.
                const auto* cells = static_cast<const MeshGridCell*>(qMeshSlot(m, MeshSlotStructure));
                for (int i = 0; i < m->nx; ++i)
                    for (int j = 0; j < m->ny; ++j)
                        for (int k = 0; k < m->nz; ++k)
                        {
                            const int at[3] = {i, j, k}, counts[3] = {m->nx, m->ny, m->nz};
                            ShapeBoxData cell;
                            for (int a = 0; a < 3; ++a)
                            {
                                const float start = m->boundsMin[a] + float(at[a]) * m->cellSize[a];
                                (&cell.min.x)[a] = start;
                                (&cell.max.x)[a] =
                                    at[a] == counts[a] - 1 ? m->boundsMax[a] : start + m->cellSize[a];
                            }
                            if (!MeshPbTouch(cell, box))
                                continue;
                            // Cells are stored with x slowest and z fastest: index (i * ny + j) *
                            // nz + k.
                            const MeshGridCell& c = cells[(i * m->ny + j) * m->nz + k];
                            for (int e = 0; e < c.count; ++e)
                            {
                                // Cell lists hold offsets that become triangle indices once base
                                // is added.
                                const int t = qMeshCellList(&c)[e] + c.base;
                                if (!MwPlaneCulled(m, t, box))
                                    expected.insert(t);
                            }
                        }
            }
            // The probe has no answer, so the walk must leave the count at 0 and the buffer
            // unwritten.
            MwScopedProbe p(m);
            MwQuery q(box);
            if (kind == MeshGrid)
                qMeshWalkGrid(m, MwProbeTest, q.q);
            else
                qMeshWalkTree(m, nullptr, MwProbeTest, q.q);
            const std::set<int> tested(p.probe.tested.begin(), p.probe.tested.end());
            // Only sets are compared, so a triangle tested from two cells still matches.
            ASSERT_EQ(tested, expected) << "kind " << kind;
            // Every triangle whose own box overlaps the box (and whose plane crosses it) is among them.
            for (int t = 0; t < int(soup.triangles.size()); ++t)
                if (MeshPbStrict(soup.Box(t), box) && !MwPlaneCulled(m, t, box))
                {
                    EXPECT_TRUE(tested.count(t)) << "missed " << t;
                }
            EXPECT_EQ(q.q.count, 0);
            EXPECT_TRUE(q.buffer.Untouched(0));
        }
    }
}

TEST(MeshWalk, StrictChildBoxesAndInclusiveBounds)
{
    MeshPbSoup soup;
    const float a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, a2[3] = {0, 1, 0};
    const float b0[3] = {3, 0, 0}, b1[3] = {4, 0, 0}, b2[3] = {3, 1, 0};
    soup.Add(a0, a1, a2);
    soup.Add(b0, b1, b2);
    MwMesh mm = MwBuild(soup, MeshTree);
    ASSERT_NE(mm.mesh, nullptr);
    const ShapeMeshData* m = mm.mesh;
    const auto* nodes = static_cast<const MeshTreeNode*>(qMeshSlot(m, MeshSlotStructure));
    ShapeBoxData childA, childB;
    // The children are decoded from node 1 against the bounds of both triangles, x 0 to 4. The
    // child with the smaller min.x is the left one.
    qMeshDecodeChildBoxes(nodes[1], MwBox(0, 0, 0, 4, 1, 0), &childA, &childB);
    const bool aIsFirst = childA.min.x < childB.min.x;
    const ShapeBoxData right = aIsFirst ? childB : childA;
    // The left child's reference is compared below with tested triangle indices.
    const int left = aIsFirst ? nodes[1].refA : nodes[1].refB;

    // It is static so the captureless lambda can count calls and still convert to a plain function
    // pointer.
    static int filterCalls;
    // Returning 0 lets every node through, so the filter only reports whether the walk started.
    auto filter = [](const ShapeBoxData&, const ContactQuery&) -> int
    {
        ++filterCalls;
        return 0;
    };
    struct Case
    {
        ShapeBoxData box;
        int filterCalls; // 1 and more: the walk started
        std::set<int> tested;
    };
    // The first box ends exactly at the right child's min.x, so the child boxes are tested
    // strictly and only the left triangle is tested. The second box ends at the mesh's min x, so
    // the bounds test is inclusive and the walk starts, yet no triangle overlaps strictly.
    const Case cases[] = {
        {MwBox(0.5f, 0.2f, -1, right.min.x, 0.4f, 1), 3, {left}}, // touches the right child only on its face
        {MwBox(-1, 0.2f, -1, 0, 0.4f, 1), 1, {}},                 // touches the mesh bounds: the walk starts
        {MwBox(-1, 0.2f, -1, -0.5f, 0.4f, 1), 0, {}},             // apart
    };
    for (const Case& c : cases)
    {
        MwScopedProbe p(m);
        MwQuery q(c.box);
        filterCalls = 0;
        qMeshWalkTree(m, filter, MwProbeTest, q.q);
        EXPECT_EQ(std::set<int>(p.probe.tested.begin(), p.probe.tested.end()), c.tested);
        // Only whether the filter ran is compared, not how many times.
        EXPECT_EQ(filterCalls > 0, c.filterCalls > 0);
    }
}

TEST(MeshWalk, TriangleTestLabelsFlagsAndPlaneCull)
{
    MeshPbSoup soup = MwSharedSquare();
    soup.triangles[0].flags = 0x80; // one-sided
    soup.triangles[0].user = 77;
    MwMesh mm = MwBuild(soup, MeshTree);
    ASSERT_NE(mm.mesh, nullptr);
    const ShapeMeshData* m = mm.mesh;
    const auto* attributes = static_cast<const uint8_t*>(qMeshSlot(m, MeshSlotAttributes));

    // Above the plane: culled before the test runs; straddling: tested.
    {
        MwScopedProbe p(m);
        MwQuery above(MwBox(0, 0.5f, 0, 1, 1, 1));
        // The box y 0.5 to 1 lies wholly above the plane y = 0, so the triangle is culled without
        // the probe ever being called.
        EXPECT_EQ(qMeshTestTriangle(m, 0, MwProbeTest, above.q), 0);
        EXPECT_TRUE(p.probe.tested.empty());
        MwQuery through(MwBox(0, -0.5f, 0, 1, 1, 1));
        qMeshTestTriangle(m, 0, MwProbeTest, through.q);
        EXPECT_EQ(p.probe.tested.size(), 1u);
        MwQuery beyond(MwBox(0, -0.5f, 0, 1, 1, 1));
        EXPECT_EQ(qMeshTestTriangle(m, 2, MwProbeTest, beyond.q), 0); // not below the count
    }
    // One-sided fix: a backward normal at time 0 is mirrored, unless the query forbids it.
    struct Case
    {
        uint32_t extraFlags;
        bool moving;
        float time;
        float expectedY;
    };
    // The probe answers a downward normal. It is flipped up for a static query and for a moving
    // one at time 0. It stays down with ContactNoOneSidedFix, or when the contact time is 0.5.
    const Case cases[] = {
        {0, false, 0.0f, 1.0f},
        {ContactNoOneSidedFix, false, 0.0f, -1.0f},
        {0, true, 0.0f, 1.0f},
        {0, true, 0.5f, -1.0f},
    };
    for (const Case& c : cases)
    {
        MwScopedProbe p(m);
        p.probe.answer = [&](int) { return MwAnswer{1, c.time, 0.1f, {0, -1, 0, 1}, 7}; };
        // The extra bit 0x01000000 checks that only the low 24 query bits reach the element test.
        MwQuery q(MwBox(0, -0.5f, 0, 1, 1, 1), 16, kAll | c.extraFlags | 0x01000000u);
        const Vec4 motion = V(0, -1, 0, 0);
        if (c.moving)
            q.q.motion = &motion;
        ASSERT_EQ(qMeshTestTriangle(m, 0, MwProbeTest, q.q), 1);
        EXPECT_BITS(q.buffer.c[0].normal.y, c.expectedY);
        // CollideOneSided is added for the one-sided triangle, except when ContactNoOneSidedFix is
        // in the flags.
        const uint32_t expectedFlags =
            (c.extraFlags ? 0u : uint32_t(CollideOneSided)) | ((kAll | c.extraFlags) & 0x00FFFFFFu);
        EXPECT_EQ(p.probe.flags[0], expectedFlags);
        const ContactRecord& r = q.buffer.c[0];
        // The labels are: the mesh as part, the triangle index, the triangle's user value 77, and
        // the mesh's attribute slot.
        EXPECT_EQ(r.partB, m);
        EXPECT_EQ(r.indexB, 0);
        EXPECT_EQ(r.userB, 77u);
        EXPECT_EQ(r.attributeB, attributes);
    }
}

TEST(MeshWalk, OrderedInsertIntoAFullBuffer)
{
    MwMesh mm = MwBuild(MwRow(6), MeshTree);
    ASSERT_NE(mm.mesh, nullptr);
    const ShapeMeshData* m = mm.mesh;
    struct Step
    {
        int triangle;
        float time, depth;
        std::vector<int> after; // triangles in the buffer afterwards
    };
    struct Case
    {
        uint32_t flags;
        std::vector<Step> steps;
    };
    // The capacity is 2. With time and depth set, contacts are ordered by time, with the deeper
    // first at equal time and an equal key going after. With depth alone, the deeper comes first,
    // so 0.3 replaces 0.2. With only CollidePoint, contacts keep their arrival order and any
    // beyond the capacity are dropped.
    const Case cases[] = {
        {CollideTime | CollideDepth,
         {{0, 0.5f, 0, {0}},
          {1, 0.3f, 0, {1, 0}},
          {2, 0.7f, 0, {1, 0}},      // later than all of a full buffer: dropped
          {3, 0.1f, 0, {3, 1}},      // earlier: the last falls off
          {4, 0.1f, 0.5f, {4, 3}},   // same time, deeper: first
          {5, 0.1f, 0.5f, {4, 5}}}}, // equal key: after
        {CollideDepth, {{0, 0, 0.2f, {0}}, {1, 0, 0.5f, {1, 0}}, {2, 0, 0.1f, {1, 0}}, {3, 0, 0.3f, {1, 3}}}},
        {CollidePoint, {{0, 0, 0, {0}}, {1, 0, 0, {0, 1}}, {2, 0, 0, {0, 1}}}},
    };
    for (const Case& c : cases)
    {
        MwScopedProbe p(m);
        // The box covers all six triangles, so none is culled and every step reaches the probe.
        MwQuery q(MwBox(-1, -1, -1, 20, 2, 1), 2, c.flags);
        for (const Step& s : c.steps)
        {
            // s is captured by reference, so each step's lambda answers with that step's values.
            p.probe.answer = [&](int) { return MwAnswer{1, s.time, s.depth, {0, 0, 1, 1}, 7}; };
            qMeshTestTriangle(m, s.triangle, MwProbeTest, q.q);
            std::vector<int> got;
            for (int i = 0; i < q.q.count; ++i)
                got.push_back(q.buffer.c[i].indexB);
            EXPECT_EQ(got, s.after) << "flags " << c.flags << " after triangle " << s.triangle;
        }
        // Nothing may be written past the 2 records of capacity.
        EXPECT_TRUE(q.buffer.Untouched(2));
    }
}

TEST(MeshWalk, SharedFeatureCull)
{
    struct Case
    {
        uint16_t feature0, feature1;
        int remaining; // with the cull
        int survivor;  // the triangle left when one is removed, or -1
    };
    // In these feature codes, 7 is a face, and per the notes 6 and 4 name the shared edge from
    // either triangle. A contact is removed when its feature also belongs to the other triangle,
    // leaving the other triangle's contact.
    const Case cases[] = {
        {6, 4, 1, -1}, // both on the shared edge: one goes
        {7, 7, 2, -1}, // two face contacts stay
        {6, 7, 1, 1},  // triangle 0's edge 2-0 belongs to triangle 1
        {7, 4, 1, 0},  // triangle 1's edge 0-2 belongs to triangle 0
        {5, 5, 2, -1}, // edges of their own
        {1, 7, 1, 1},  // triangle 0's vertex 0 is shared
        {2, 7, 2, -1}, // its vertex 1 is not
    };
    MwMesh mm = MwBuild(MwSharedSquare(), MeshTree);
    ASSERT_NE(mm.mesh, nullptr);
    const ShapeMeshData* m = mm.mesh;
    for (const Case& c : cases)
    {
        for (int enabled : {1, 0})
        {
            // This is a global switch. It is reset to 1 after the loop so later tests see the cull
            // enabled.
            MeshSharedEdgeCullEnabled = enabled;
            MwScopedProbe p(m);
            p.probe.answer = [&](int t) {
                return MwAnswer{1, 0, 0.1f, {0, 1, 0, 1}, t == 0 ? c.feature0 : c.feature1};
            };
            // The box crosses y = 0 over the whole square, so both triangles are tested and both
            // answer.
            MwQuery q(MwBox(-0.5f, -0.5f, -0.5f, 1.5f, 0.5f, 1.5f), 16, CollidePoint | CollideNormal);
            qMeshWalkTree(m, nullptr, MwProbeTest, q.q);
            ASSERT_EQ(p.probe.tested.size(), 2u);
            // With the cull off, both contacts always remain.
            EXPECT_EQ(q.q.count, enabled ? c.remaining : 2) << c.feature0 << "/" << c.feature1;
            if (enabled && c.survivor >= 0 && q.q.count == 1)
            {
                EXPECT_EQ(q.buffer.c[0].indexB, c.survivor);
            }
        }
    }
    MeshSharedEdgeCullEnabled = 1;

    // Directly: the limit bounds the removals, and the count shrinks by as many.
    ContactRecord contacts[3]{};
    contacts[0].indexB = 0, contacts[0].featureB = 6;
    contacts[1].indexB = 1, contacts[1].featureB = 4;
    contacts[2].indexB = 1, contacts[2].featureB = 7;
    int count = 3;
    // Contact 0 lies on the shared edge and is removed, and a limit of 1 stops any further
    // removal. The records after it shift down, so triangle 1's contact is now first and the count
    // drops from 3 to 2.
    EXPECT_EQ(qMeshCullSharedFeatures(m, contacts, &count, 1), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(contacts[0].indexB, 1);
    count = 1;
    // A single contact has nothing to share a feature with.
    EXPECT_EQ(qMeshCullSharedFeatures(m, contacts, &count, 5), 0);
}

TEST(MeshWalk, GridRetestsOnlyWithoutContact)
{
    MeshPbSoup soup;
    const float a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {0, 1, 0};
    soup.Add(a, b, c);
    // The triangle spans x 0 to 4, so it is listed in both cells.
    MwMesh mm = MwBuild(soup, MeshGrid, 2, 1, 1); // y and z have cell size 0: one cell wide
    ASSERT_NE(mm.mesh, nullptr);
    for (int contacts : {0, 1})
    {
        MwScopedProbe p(mm.mesh);
        p.probe.answer = [&](int) { return MwAnswer{contacts, 0, 0.1f, {0, 0, 1, 1}, 7}; };
        MwQuery q(MwBox(-1, -1, -1, 5, 2, 1));
        // A stale count of 5 must be replaced, not added to.
        q.q.count = 5; // the grid walk starts the count afresh
        qMeshWalkGrid(mm.mesh, MwProbeTest, q.q);
        // The triangle is tested again from the second cell only when the first test gave no
        // contact.
        EXPECT_EQ(p.probe.tested.size(), contacts ? 1u : 2u);
        EXPECT_EQ(q.q.count, contacts);
    }
}

// The state of one frontier entry.
struct MwEntry
{
    // Read from reference only when the entry carries FrontierTriangle.
    int triangle; // -1 for a node entry
    uint32_t state;
    int depth;
};

// Copies the first count entries, so the tests can compare triangle, state and depth field by
// field.
std::vector<MwEntry> MwEntries(const MeshFrontier& f)
{
    std::vector<MwEntry> out;
    for (int i = 0; i < f.count; ++i)
    {
        const MeshFrontierEntry& e = f.entries[i];
        out.push_back({(e.state & FrontierTriangle) ? e.reference : -1, e.state, e.depth});
    }
    return out;
}

TEST(MeshWalk, FrontierSequence)
{
    MwMesh mm = MwBuild(MwRow(8), MeshTree); // bounds x 0..15, y 0..1, z 0
    ASSERT_NE(mm.mesh, nullptr);
    const ShapeMeshData* m = mm.mesh;
    // The frontier stamps itself with the display frame, so the counter is pinned to a known value
    // and restored at the end.
    const uint32_t savedFrame = qdDisplay.frameCounter;
    qdDisplay.frameCounter = 4321;
    struct Step
    {
        ShapeBoxData box;
        std::vector<MwEntry> entries;
    };
    const ShapeBoxData all = MwBox(-1, -1, -1, 16, 2, 1);
    // Step 3 covers everything and yields four node entries. Step 4 then starts from them,
    // refining them into the two triangles under the box x 6.2 to 8.8.
    const Step steps[] = {
        {MwBox(6.2f, 0.1f, -1, 6.8f, 0.4f, 1), {{3, 3, 3}}},     // one triangle, descended to
        {MwBox(6.3f, 0.1f, -1, 6.7f, 0.4f, 1), {{3, 3, 3}}},     // reused inside the valid box
        {all, {{-1, 1, 2}, {-1, 1, 2}, {-1, 1, 2}, {-1, 1, 2}}}, // four nodes, both children in
        {MwBox(6.2f, 0.1f, -1, 8.8f, 0.4f, 1),
         {{4, 3, 3}, {3, 3, 3}}},               // reused: the four nodes refined in order
        {MwBox(20, 0.1f, -1, 21, 0.4f, 1), {}}, // nothing touched
    };
    // One frontier is carried across the steps, so each update may reuse the previous one.
    MeshFrontier f{};
    for (const Step& s : steps)
    {
        const int n = qMeshFrontierUpdate(m, s.box, &f);
        ASSERT_EQ(n, int(s.entries.size()));
        const std::vector<MwEntry> got = MwEntries(f);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ(got[i].triangle, s.entries[i].triangle) << i;
            EXPECT_EQ(got[i].state, s.entries[i].state) << i;
            EXPECT_EQ(got[i].depth, s.entries[i].depth) << i;
        }
        EXPECT_EQ(f.mesh, m);
        EXPECT_EQ(f.frame, 4321u);
        // The valid box must contain the query box unless no entry was found.
        EXPECT_TRUE(qmBoxInsideBox(s.box, f.valid) || n == 0);

        // The walk through the frontier tests what the walk from the root tests.
        MwScopedProbe p(m);
        MwQuery q(s.box);
        qMeshWalkTree(m, nullptr, MwProbeTest, q.q);
        const std::set<int> fromRoot(p.probe.tested.begin(), p.probe.tested.end());
        p.probe.tested.clear();
        MwQuery cached(s.box);
        // The context carries the frontier, and the walk through it must test the same triangles
        // as the walk from the root.
        cached.q.context = reinterpret_cast<uintptr_t>(&f);
        qMeshWalkTree(m, nullptr, MwProbeTest, cached.q);
        EXPECT_EQ(std::set<int>(p.probe.tested.begin(), p.probe.tested.end()), fromRoot);
    }
    // The whole mesh: the valid box is the bounds grown by 10000, and the walk descends all four nodes.
    qMeshFrontierUpdate(m, all, &f);
    ExpectVecBits(f.valid.min, V(-10000, -10000, -10000, 1));
    // The bounds x 0 to 15, y 0 to 1 and z 0, each grown by 10000, give min (-10000, -10000,
    // -10000) and max (10015, 10001, 10000).
    ExpectVecBits(f.valid.max, V(10015, 10001, 10000, 1));
    MwScopedProbe p(m);
    MwQuery q(all);
    q.q.context = reinterpret_cast<uintptr_t>(&f);
    qMeshWalkTree(m, nullptr, MwProbeTest, q.q);
    EXPECT_EQ(std::set<int>(p.probe.tested.begin(), p.probe.tested.end()),
              (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    qdDisplay.frameCounter = savedFrame;
}

TEST(MeshWalk, FrontierMatchesTheRootWalkOnRandomBoxes)
{
    const MeshPbSoup soup = MeshPbRandomSoup(300, 33, 10.0f, 0.7f);
    MwMesh mm = MwBuild(soup, MeshTree);
    ASSERT_NE(mm.mesh, nullptr);
    ShapeMeshData* m = mm.mesh;
    // A single frontier is updated box after box, exercising reuse across unrelated queries.
    MeshFrontier f{};
    for (const ShapeBoxData& box : MwRandomBoxes(80, 8, 0.0f, 10.0f, 1.5f))
    {
        qMeshFrontierUpdate(m, box, &f);
        MwScopedProbe p(m);
        MwQuery q(box);
        qMeshWalkTree(m, nullptr, MwProbeTest, q.q);
        const std::set<int> fromRoot(p.probe.tested.begin(), p.probe.tested.end());
        p.probe.tested.clear();
        MwQuery cached(box);
        cached.q.context = reinterpret_cast<uintptr_t>(&f);
        qMeshWalkTree(m, nullptr, MwProbeTest, cached.q);
        ASSERT_EQ(std::set<int>(p.probe.tested.begin(), p.probe.tested.end()), fromRoot);
    }
    // A moved mesh takes the world box back into its frame.
    MeshFrontier local{}, moved{};
    const ShapeBoxData box = MwBox(4, 4, 4, 5, 5, 5);
    qMeshFrontierUpdate(m, box, &local);
    // The mesh is moved by 100 along x. The same box shifted in world space must give the same
    // entries, which shows the update works in the mesh's own frame.
    qCollisionMeshSetTranslation(m, V(100, 0, 0));
    qMeshFrontierUpdate(m, MwBox(104, 4, 4, 105, 5, 5), &moved);
    ASSERT_EQ(moved.count, local.count);
    for (int i = 0; i < local.count; ++i)
        EXPECT_EQ(moved.entries[i].reference, local.entries[i].reference);
}

TEST(MeshWalk, FrontierShrinkUsesTheFirstSeparatingAxis)
{
    const ShapeBoxData q = MwBox(0, 0, 0, 1, 1, 1);
    struct Case
    {
        ShapeBoxData separated;
        ShapeBoxData valid;
    };
    // The first axis on which the separated box misses the query box moves the facing side of the
    // valid box onto it. Below on x, min.x becomes -1; above on x, max.x becomes 2. In the third
    // case x overlaps, so y decides and max.y becomes 3. A box already outside the valid box
    // changes nothing.
    const Case cases[] = {
        {MwBox(-5, 3, -5, -1, 4, 5), MwBox(-1, -10, -10, 10, 10, 10)},     // x below: min.x raised
        {MwBox(2, -5, -5, 3, 5, 5), MwBox(-10, -10, -10, 2, 10, 10)},      // x above: max.x lowered
        {MwBox(0, 3, 0, 1, 4, 1), MwBox(-10, -10, -10, 10, 3, 10)},        // y above
        {MwBox(-20, -5, -5, -11, 5, 5), MwBox(-10, -10, -10, 10, 10, 10)}, // outside already: unchanged
    };
    for (const Case& c : cases)
    {
        ShapeBoxData v = MwBox(-10, -10, -10, 10, 10, 10);
        qMeshFrontierShrink(v, q, c.separated);
        ExpectVecBits(v.min, c.valid.min);
        ExpectVecBits(v.max, c.valid.max);
    }
}

// Records the child mesh, its node and its world matrix into the vector passed as user, and
// returns 0 to keep walking.
int MwGroupRecord(const Matrix44& w, const ShapeMeshData* child, const NodeInstance* node, uintptr_t user)
{
    auto* seen =
        reinterpret_cast<std::vector<std::tuple<const ShapeMeshData*, const NodeInstance*, Matrix44>>*>(user);
    seen->push_back({child, node, w});
    return 0;
}

// Answers 1 on reaching the child passed as user, which stops the walk.
int MwGroupStop(const Matrix44&, const ShapeMeshData* child, const NodeInstance*, uintptr_t user)
{
    return child == reinterpret_cast<const ShapeMeshData*>(user);
}

TEST(MeshWalk, GroupWalk)
{
    // Children c0 -> c1 -> c2 -> c0; c1 has the single child c3.
    static ShapeMeshData c[4]{};
    auto link = [](ShapeMeshData& m, MeshSlot slot, const ShapeMeshData* to) { qMeshSetSlot(&m, slot, to); };
    link(c[0], MeshSlotNextSibling, &c[1]);
    link(c[1], MeshSlotNextSibling, &c[2]);
    link(c[2], MeshSlotNextSibling, &c[0]);
    link(c[1], MeshSlotFirstChild, &c[3]);
    link(c[3], MeshSlotNextSibling, &c[3]);
    static NodeInstance n[4]{};
    static ActorInstance root{};
    // The nodes follow the same shape without the loops, with n[3] under n[1].
    n[0].nextSibling = &n[1];
    n[1].nextSibling = &n[2];
    n[1].firstChild = &n[3];
    for (int i = 0; i < 4; ++i)
    {
        std::memset(&n[i].world, 0, sizeof n[i].world);
        n[i].world.m[0][0] = n[i].world.m[1][1] = n[i].world.m[2][2] = n[i].world.m[3][3] = 1.0f;
        // Translation sits in row 3, so node i moves by i + 1 along x.
        n[i].world.m[3][0] = float(i + 1); // moved along x
        n[i].scale = V(1, 1, 1, 0);
    }
    n[3].scale = V(2, 3, 4, 0);
    std::memset(&root.root, 0, sizeof root.root);
    root.root.m[0][0] = root.root.m[1][1] = root.root.m[2][2] = root.root.m[3][3] = 1.0f;
    // The root moves everything by 10 along y.
    root.root.m[3][1] = 10.0f;

    std::vector<std::tuple<const ShapeMeshData*, const NodeInstance*, Matrix44>> seen;
    EXPECT_EQ(qMeshWalkGroup(&c[0], &root, &n[0], MwGroupRecord, reinterpret_cast<uintptr_t>(&seen)), 0);
    ASSERT_EQ(seen.size(), 4u);
    // Depth first: c1's child c3 is visited before c2.
    const int order[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k)
    {
        const int i = order[k];
        EXPECT_EQ(std::get<0>(seen[k]), &c[i]);
        EXPECT_EQ(std::get<1>(seen[k]), &n[i]);
        const Matrix44& w = std::get<2>(seen[k]);
        // Each world matrix combines the node's x move, the root's y move and the node's scale on
        // the diagonal. For c3 that gives x 4, y 10 and scale (2, 3, 4).
        EXPECT_BITS(w.m[3][0], float(i + 1));
        EXPECT_BITS(w.m[3][1], 10.0f);
        EXPECT_BITS(w.m[0][0], n[i].scale.x);
        EXPECT_BITS(w.m[1][1], n[i].scale.y);
        EXPECT_BITS(w.m[2][2], n[i].scale.z);
    }
    // Without a model: identity matrices and no nodes.
    seen.clear();
    EXPECT_EQ(qMeshWalkGroup(&c[0], nullptr, nullptr, MwGroupRecord, reinterpret_cast<uintptr_t>(&seen)), 0);
    ASSERT_EQ(seen.size(), 4u);
    // The third visit is c3. Without nodes, its matrix is the identity.
    EXPECT_EQ(std::get<1>(seen[2]), nullptr);
    EXPECT_BITS(std::get<2>(seen[2]).m[3][0], 0.0f);
    EXPECT_BITS(std::get<2>(seen[2]).m[1][1], 1.0f);
    // A callback that answers non-zero stops the walk, from inside a child list too.
    EXPECT_EQ(qMeshWalkGroup(&c[0], nullptr, nullptr, MwGroupStop, reinterpret_cast<uintptr_t>(&c[3])), 1);
    // A user of 0 matches no child, so the whole walk runs and returns 0.
    EXPECT_EQ(qMeshWalkGroup(&c[0], nullptr, nullptr, MwGroupStop, 0), 0);
}

TEST(MeshWalk, ContactsTransform)
{
    Matrix44 m{};
    // Row 0 maps x to (0, 1, 0) and row 1 maps y to (-1, 0, 0).
    m.m[0][1] = 1, m.m[1][0] = -1, m.m[2][2] = 1, m.m[3][3] = 1; // a quarter turn about z
    m.m[3][0] = 5, m.m[3][1] = 6, m.m[3][2] = 7;
    PoisonedContacts<3> c;
    for (auto& r : c.c)
    {
        r.point = V(1, 2, 3, 9);
        r.normal = V(1, 0, 0, 9);
    }
    // Starting at 1 with a count of 1, only record 1 changes. The point (1, 2, 3) becomes (-2 + 5,
    // 1 + 6, 3 + 7) with w 1, while the normal is only turned and keeps w 9.
    qContactsTransform(m, CollidePoint | CollideNormal, c.c, 1, 1);
    ExpectVecBits(c.c[0].point, V(1, 2, 3, 9));
    ExpectVecBits(c.c[1].point, V(5 - 2, 6 + 1, 7 + 3, 1));
    ExpectVecBits(c.c[1].normal, V(0, 1, 0, 9));
    // With only CollideNormal, the point is left as it was.
    qContactsTransform(m, CollideNormal, c.c, 2, 1);
    ExpectVecBits(c.c[2].point, V(1, 2, 3, 9));
    ExpectVecBits(c.c[2].normal, V(0, 1, 0, 9));
}

// Stores the unit direction with the length in w, uses 0 as the inverse of a zero motion
// component, and sets the bounds to the box around the segment.
CollisionRay MwRay(const Vec4& origin, const Vec4& motion)
{
    CollisionRay r{};
    r.origin = origin;
    const float l = std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
    r.direction = l > 0 ? V(motion.x / l, motion.y / l, motion.z / l, l) : V(0, 0, 0, 0);
    r.inverseMotion = V(motion.x != 0 ? 1 / motion.x : 0, motion.y != 0 ? 1 / motion.y : 0,
                        motion.z != 0 ? 1 / motion.z : 0, 0);
    const Vec4 end = V(origin.x + motion.x, origin.y + motion.y, origin.z + motion.z);
    r.bounds = MwBox(std::min(origin.x, end.x), std::min(origin.y, end.y), std::min(origin.z, end.z),
                     std::max(origin.x, end.x), std::max(origin.y, end.y), std::max(origin.z, end.z));
    return r;
}

TEST(MeshWalk, RayAgainstBoxAndPoint)
{
    const ShapeBoxData box = MwBox(0, 0, 0, 1, 1, 1);
    struct Case
    {
        Vec4 origin, motion;
        bool hits;
    };
    const Case cases[] = {
        {V(-1, 0.5f, 0.5f), V(3, 0, 0, 0), true},         // straight through, y and z without motion
        {V(-1, 1.5f, 0.5f), V(3, 0, 0, 0), false},        // beside it on y
        {V(-1, -1, 0.5f), V(3, 3, 0, 0), true},           // diagonal through
        {V(-1, 0.5f, 0.5f), V(0.5f, 0, 0, 0), false},     // stops short
        {V(0.5f, 0.5f, 0.5f), V(0.1f, 0, 0, 0), true},    // starts inside
        {V(-1, -0.9f, 0.5f), V(1.8f, 0.9f, 0, 0), false}, // the corner passes by
        {V(2, 0.5f, 0.5f), V(1, 0, 0, 0), false},         // moving away
    };
    for (const Case& c : cases)
        EXPECT_EQ(qCollisionRayHitsBox(MwRay(c.origin, c.motion), box), c.hits)
            << c.origin.x << "," << c.origin.y << " + " << c.motion.x << "," << c.motion.y;

    // d2 is a squared distance: 0.3 is at least 0.5 * 0.5 but below 0.6 * 0.6, which separates
    // each near/far pair.
    const CollisionRay ray = MwRay(V(0, 0, 0), V(10, 0, 0, 0));
    struct Near
    {
        Vec4 point;
        float d2;
        bool near;
    };
    const Near near[] = {
        {V(5, 0.5f, 0), 0.3f, true}, // beside the segment
        {V(5, 0.6f, 0), 0.3f, false},
        {V(-0.5f, 0, 0), 0.3f, true}, // behind, within the sphere about the origin
        {V(-0.6f, 0, 0), 0.3f, false},
        {V(10.5f, 0, 0), 0.3f, true}, // past the end, within reach
        {V(10.6f, 0, 0), 0.3f, false},
    };
    for (const Near& n : near)
        EXPECT_EQ(qCollisionRayNearPoint(ray, n.point, n.d2), n.near) << n.point.x << "," << n.point.y;
}

TEST(MeshWalk, NodeFilters)
{
    // prepared is the unit direction with the length 4 in w, the same layout MwRay builds.
    const Vec4 motion = V(4, 0, 0, 0), inverse = V(0.25f, 0, 0, 0), prepared = V(1, 0, 0, 4);
    ShapeSphereData sphere{V(-2, 0, 0), 0.5f};
    ContactQuery q{};
    q.motion = &motion;
    q.inverseMotion = &inverse;
    q.preparedMotion = &prepared;
    q.shape = &sphere;
    const ShapeBoxData onPath = MwBox(0, -0.2f, -1, 1, 1, 1), beside = MwBox(0, 0.7f, -1, 1, 2, 1);
    // 0 keeps a node and 1 rejects it. Along y = 0 the centre passes inside onPath, and it passes
    // under the box starting at y 0.3, yet the sphere's radius of 0.5 reaches that box. The box
    // starting at y 0.7 is beyond the radius.
    EXPECT_EQ(qMeshNodeFilterRay(onPath, q), 0);
    EXPECT_EQ(qMeshNodeFilterRay(MwBox(0, 0.3f, -1, 1, 1, 1), q), 1);         // the point passes under it
    EXPECT_EQ(qMeshNodeFilterSweptSphere(MwBox(0, 0.3f, -1, 1, 1, 1), q), 0); // the sphere reaches it
    EXPECT_EQ(qMeshNodeFilterSweptSphere(beside, q), 1);
}

TEST(MeshWalk, BoxPlaneIntervalFacesAndEdges)
{
    float low = 0, high = 0;
    // The arguments are the normal, the half-extents, then the centre. The radius is |0|*1 + |1|*2
    // + |0|*3 = 2 about the projected centre 0.5, giving [-1.5, 2.5].
    qBoxPlaneInterval(low, high, V(0, 1, 0, 0), V(1, 2, 3, 0), V(5, 0.5f, 5, 0));
    EXPECT_BITS(low, -1.5f);
    EXPECT_BITS(high, 2.5f);
    // With the centre at the origin, high is just the radius |0.6|*1 + |-0.8|*1.
    qBoxPlaneInterval(low, high, V(0.6f, -0.8f, 0, 0), V(1, 1, 1, 0), V(0, 0, 0, 0));
    EXPECT_BITS(high, 0.6f + 0.8f);

    const ShapeBoxData box = MwBox(-1, -1, -1, 1, 1, 1);
    // The query box is the sphere's bounding cube.
    auto sphereQuery = [](ShapeSphereData& s, PoisonedContacts<16>& buffer, int capacity)
    {
        ContactQuery q{};
        q.flags = kAll;
        q.contacts = buffer.c;
        q.capacity = capacity;
        q.shape = &s;
        q.box = MwBox(s.centre.x - s.radius, s.centre.y - s.radius, s.centre.z - s.radius,
                      s.centre.x + s.radius, s.centre.y + s.radius, s.centre.z + s.radius);
        return q;
    };
    {
        // Beside the +x face: only that face's contact lies on the box.
        ShapeSphereData s{V(1.5f, 0, 0), 1.0f};
        PoisonedContacts<16> buffer;
        ContactQuery q = sphereQuery(s, buffer, 16);
        // 0 means the buffer still had room.
        EXPECT_EQ(qCollideQueryBoxFaces(box, qCollideSpherePlane, q), 0);
        ASSERT_EQ(q.count, 1);
        ExpectVecNear(buffer.c[0].normal, V(1, 0, 0, buffer.c[0].normal.w), 1e-6f);
        // A full buffer answers 1.
        PoisonedContacts<16> one;
        ContactQuery full = sphereQuery(s, one, 1);
        EXPECT_EQ(qCollideQueryBoxFaces(box, qCollideSpherePlane, full), 1);
    }
    {
        // Beside the edge of +x and +y: one contact pointing out of the box.
        ShapeSphereData s{V(1.5f, 1.5f, 0), 1.0f};
        PoisonedContacts<16> buffer;
        ContactQuery q = sphereQuery(s, buffer, 16);
        EXPECT_EQ(qCollideQueryBoxEdges(box, qCollideSphereSegment, q), 0);
        ASSERT_EQ(q.count, 1);
        // The edge normal lies on the diagonal between +x and +y, with both components 1/sqrt(2).
        EXPECT_NEAR(buffer.c[0].normal.x, 0.70710677f, 1e-5f);
        EXPECT_NEAR(buffer.c[0].normal.y, 0.70710677f, 1e-5f);
    }
    {
        // Inside near that edge: the contact's normal points back into the box and is dropped.
        ShapeSphereData s{V(0.5f, 0.5f, 0), 1.0f};
        PoisonedContacts<16> buffer;
        ContactQuery q = sphereQuery(s, buffer, 16);
        EXPECT_EQ(qCollideQueryBoxEdges(box, qCollideSphereSegment, q), 0);
        EXPECT_EQ(q.count, 0);
    }
}
} // namespace
