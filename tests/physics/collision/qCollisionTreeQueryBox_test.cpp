// Box queries over grid and tree meshes, checked against every triangle.
#include "physics/collision/qCollisionMeshInstance.h"
#include "physics/collision/qCollisionTreeQueryBox.h"

#include "MeshPayloadBuilder.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Room used for every output array unless a test asks for a smaller capacity.
constexpr int kQueryBoxCapacity = 512;

// Indices start at -1, so a slot the query never wrote can be told from one it did.
struct QueryBoxResult
{
    std::vector<ShapeTriangleData> triangles = std::vector<ShapeTriangleData>(kQueryBoxCapacity);
    std::vector<int32_t> indices = std::vector<int32_t>(kQueryBoxCapacity, -1);
    std::vector<ShapeBoxData> boxes = std::vector<ShapeBoxData>(kQueryBoxCapacity);
    int count = 0;
};

// The buffers always hold kQueryBoxCapacity entries, so a smaller capacity leaves room to catch a
// write past it. With withIndices false the index array is passed as null, and local is passed
// straight through.
QueryBoxResult QueryBoxRun(const ShapeMeshData* m, const ShapeBoxData& q, int capacity = kQueryBoxCapacity,
                           bool withIndices = true, int local = 0)
{
    QueryBoxResult r;
    r.count = qCollisionTreeQueryBox(m, &q, r.triangles.data(), capacity,
                                     withIndices ? r.indices.data() : nullptr, r.boxes.data(), local);
    return r;
}

// Box centres are drawn uniformly inside `within` and half-extents from 0.1 to size on each axis.
// The fixed seed makes every run draw the same boxes.
std::vector<ShapeBoxData> QueryBoxRandomBoxesIn(int n, uint32_t seed, const ShapeBoxData& within, float size)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ax(within.min.x, within.max.x), ay(within.min.y, within.max.y),
        az(within.min.z, within.max.z), extent(0.1f, size);
    std::vector<ShapeBoxData> out;
    for (int i = 0; i < n; ++i)
    {
        const Vec4 c{ax(rng), ay(rng), az(rng), 1.0f};
        const Vec4 h{extent(rng), extent(rng), extent(rng), 0.0f};
        out.push_back({{c.x - h.x, c.y - h.y, c.z - h.z, 1.0f}, {c.x + h.x, c.y + h.y, c.z + h.z, 1.0f}});
    }
    return out;
}

// The same random boxes, with centres drawn inside the cube from lo to hi on every axis.
std::vector<ShapeBoxData> QueryBoxRandomBoxes(int n, uint32_t seed, float lo, float hi, float size)
{
    return QueryBoxRandomBoxesIn(n, seed, {{lo, lo, lo, 1}, {hi, hi, hi, 1}}, size);
}

// Duplicate indices collapse in the set, so a set smaller than count means a triangle was written
// twice.
std::set<int> QueryBoxIndexSet(const QueryBoxResult& r)
{
    return std::set<int>(r.indices.begin(), r.indices.begin() + r.count);
}

// Three grid shapes over one soup, with expected answers found by testing every triangle's box
// against the query by brute force.
TEST(CollisionMeshQueryBox, GridAnswersExactlyTheTrianglesWhoseBoxesTouch)
{
    const MeshPbSoup soup = MeshPbRandomSoup(300, 7, 10.0f, 0.8f);
    const int shapes[][3] = {{1, 1, 1}, {4, 3, 5}, {8, 8, 8}};
    for (const auto& n : shapes)
    {
        MeshPayloadBuilder b;
        b.Grid(soup, n[0], n[1], n[2]);
        MeshPbImage image(b.bytes);
        const ShapeMeshData* m = image.Fixup();
        ASSERT_NE(m, nullptr);
        for (const ShapeBoxData& q : QueryBoxRandomBoxes(60, 11, -1.0f, 11.0f, 2.5f))
        {
            const QueryBoxResult r = QueryBoxRun(m, q);
            std::set<int> expected;
            for (int t = 0; t < int(soup.triangles.size()); ++t)
                if (MeshPbTouch(soup.Box(t), q))
                    expected.insert(t);
            ASSERT_EQ(QueryBoxIndexSet(r), expected) << n[0] << "x" << n[1] << "x" << n[2];
            // Set equality alone would miss a repeat, so the count must also equal the number of
            // distinct indices.
            ASSERT_EQ(r.count, int(expected.size())) << "a triangle was written twice";
            for (int k = 0; k < r.count; ++k)
            {
                ShapeTriangleData t;
                // Each written triangle must equal the accessor's bytes for its index, and its
                // written box must be that triangle's own box; only min.x and max.z are compared.
                qCollisionMeshGetTriangle(m, r.indices[k], &t);
                EXPECT_EQ(std::memcmp(&t, &r.triangles[k], sizeof t), 0);
                const ShapeBoxData tb = soup.Box(r.indices[k]);
                EXPECT_EQ(r.boxes[k].min.x, tb.min.x);
                EXPECT_EQ(r.boxes[k].max.z, tb.max.z);
            }
        }
    }
}

// A tree may return extra triangles whose leaf box only touches the query, so the test demands a
// superset of the strict overlaps rather than an exact set.
TEST(CollisionMeshQueryBox, TreeAnswersEveryOverlappingTriangleWithItsLeafBox)
{
    const MeshPbSoup soup = MeshPbRandomSoup(400, 3, 10.0f, 0.6f);
    MeshPayloadBuilder b;
    b.Tree(soup);
    ASSERT_TRUE(b.treeBoxesHold);
    MeshPbImage image(b.bytes);
    const ShapeMeshData* m = image.Fixup();
    ASSERT_NE(m, nullptr);
    for (const ShapeBoxData& q : QueryBoxRandomBoxes(80, 5, -1.0f, 11.0f, 2.5f))
    {
        const QueryBoxResult r = QueryBoxRun(m, q);
        const std::set<int> got = QueryBoxIndexSet(r);
        EXPECT_EQ(int(got.size()), r.count) << "a triangle was written twice";
        for (int t = 0; t < int(soup.triangles.size()); ++t)
            if (MeshPbStrict(soup.Box(t), q))
            {
                EXPECT_TRUE(got.count(t)) << "missed triangle " << t;
            }
        for (int k = 0; k < r.count; ++k)
        {
            // Each answer's leaf box strictly overlaps the query and touches its triangle's own
            // box.
            EXPECT_TRUE(MeshPbStrict(r.boxes[k], q));
            EXPECT_TRUE(MeshPbTouch(r.boxes[k], soup.Box(r.indices[k])));
        }
    }
}

TEST(CollisionMeshQueryBox, CapacityCutsTheFullAnswerShort)
{
    const MeshPbSoup soup = MeshPbRandomSoup(200, 9, 6.0f, 0.8f);
    for (int kind = 0; kind < 2; ++kind)
    {
        MeshPayloadBuilder b;
        if (kind == MeshGrid)
            b.Grid(soup, 4, 4, 4);
        else
            b.Tree(soup);
        MeshPbImage image(b.bytes);
        const ShapeMeshData* m = image.Fixup();
        ASSERT_NE(m, nullptr);
        // A box from 1 to 5 inside a soup spanning about 6 units, so more than 20 triangles
        // answer.
        const ShapeBoxData q{{1, 1, 1, 1}, {5, 5, 5, 1}};
        const QueryBoxResult full = QueryBoxRun(m, q);
        ASSERT_GT(full.count, 20);
        for (int capacity : {1, 2, 7, full.count - 1})
        {
            const QueryBoxResult cut = QueryBoxRun(m, q, capacity);
            ASSERT_EQ(cut.count, capacity) << "kind " << kind;
            // A cut answer is a prefix of the full one, in the same order, for both mesh kinds.
            EXPECT_TRUE(std::equal(cut.indices.begin(), cut.indices.begin() + capacity, full.indices.begin()))
                << "kind " << kind << " capacity " << capacity;
            // The slot right after the capacity still holds -1.
            EXPECT_EQ(cut.indices[capacity], -1) << "written past the capacity";
        }
        // A capacity of 0 writes nothing and returns 0.
        EXPECT_EQ(QueryBoxRun(m, q, 0).count, 0);
    }
}

TEST(CollisionMeshQueryBox, TwoLeafTreeGivesChildABeforeChildB)
{
    MeshPbSoup soup;
    const float a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, a2[3] = {0, 1, 0};
    const float b0[3] = {3, 3, 3}, b1[3] = {4, 3, 3}, b2[3] = {3, 4, 3};
    soup.Add(a0, a1, a2);
    soup.Add(b0, b1, b2);
    const ShapeBoxData everything{{-1, -1, -1, 1}, {5, 5, 5, 1}};
    for (bool swap : {false, true})
    {
        MeshPayloadBuilder b;
        const uint32_t at = b.Tree(soup);
        ShapeMeshData m = b.Record(at);
        MeshTreeNode root;
        // Node 0 precedes the root, so the root is read from the second 12-byte slot.
        std::memcpy(&root, b.bytes.data() + m.structure + sizeof(MeshTreeNode), sizeof root);
        if (swap) // child B names triangle 0 and child A triangle 1; boxes swap with them
        {
            std::swap(root.refA, root.refB);
            // The top two flag bits are kept and the low six inverted. With 0x15 giving child A
            // every moved min, as the quantum test below sets, the inversion hands each moved
            // bound to the other child together with the swapped refs.
            root.flags = uint8_t((root.flags & 0xC0) | ((~root.flags) & 0x3F));
        }
        b.Write(m.structure + sizeof(MeshTreeNode), &root, sizeof root);
        MeshPbImage image(b.bytes);
        const ShapeMeshData* fixed = image.Fixup();
        ASSERT_NE(fixed, nullptr);
        const QueryBoxResult r = QueryBoxRun(fixed, everything);
        ASSERT_EQ(r.count, 2);
        // Child A is still reported first, and after the swap child A holds triangle 1.
        EXPECT_EQ(r.indices[0], swap ? 1 : 0);
        EXPECT_EQ(r.indices[1], swap ? 0 : 1);
    }
}

TEST(CollisionMeshQueryBox, FullQuantumTakesTheWholeExtent)
{
    // 255 x the stored quantum, times E, is E itself: the child box closes to the far side exactly.
    MeshTreeNode n{};
    n.qmin[0] = n.qmin[1] = n.qmin[2] = 255;
    n.flags = 0x15; // child A takes every moved min
    const ShapeBoxData box{{-3.25f, 0.5f, 7.0f, 1}, {10.75f, 1.5f, 1000.0f, 1}};
    ShapeBoxData a, b;
    qMeshDecodeChildBoxes(n, box, &a, &b);
    // A qmin of 255 on each axis lands child A's min exactly on the parent's max, with no rounding
    // left over.
    EXPECT_EQ(a.min.x, box.max.x);
    EXPECT_EQ(a.min.y, box.max.y);
    EXPECT_EQ(a.min.z, box.max.z);
    // Child B is given none of the moved mins and keeps the parent's min.
    EXPECT_EQ(b.min.x, box.min.x);
    EXPECT_EQ(a.max.x, box.max.x);
    n.qmin[0] = 0;
    n.qmax[0] = 51; // a fifth off child B's max
    qMeshDecodeChildBoxes(n, box, &a, &b);
    // With qmin[0] back at 0, child A's x min is the parent's min again.
    EXPECT_EQ(a.min.x, box.min.x);
    // The x extent is 10.75 - (-3.25) = 14, and 51/255 = 0.2, so child B's max sits 2.8 below the
    // parent's max.
    EXPECT_FLOAT_EQ(b.max.x, box.max.x - 14.0f * 0.2f);
}

TEST(CollisionMeshQueryBox, GridCellListsShareTrianglesAndWrapTheirBase)
{
    // Two cells along x both list the middle triangle; the second cell lists it through a base of
    // 65535 (entries wrap modulo 65536).
    MeshPbSoup soup;
    const float l[3][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}};
    const float mid[3][3] = {{0.8f, 0, 0}, {1.2f, 0, 0}, {1.0f, 1, 0}};
    const float r[3][3] = {{1.6f, 0, 0}, {2, 0, 0}, {2, 1, 0}};
    soup.Add(l[0], l[1], l[2]);
    soup.Add(mid[0], mid[1], mid[2]);
    soup.Add(r[0], r[1], r[2]);
    soup.Add(mid[0], mid[1], mid[2]); // same bytes as triangle 1 (its normal too)
    MeshPayloadBuilder b;
    const uint32_t at = b.Reserve(sizeof(ShapeMeshData));
    ShapeMeshData m = b.Arrays(soup, MeshGrid);
    m.nx = 2;
    m.ny = m.nz = 1;
    m.cellSize[0] = 1.0f;                                // y and z: size 0, one cell
    const uint16_t left[] = {0, 1}, right[] = {2, 3, 4}; // right: 65535 + {2, 3, 4} = {1, 2, 3}
    MeshGridCell cells[2] = {};
    cells[0].count = 2;
    cells[0].list = b.Put(left, sizeof left, 4);
    // Cell 1's base of 65535 makes its stored entries {2, 3, 4} read as triangles {1, 2, 3}.
    cells[1].base = 65535;
    cells[1].count = 3;
    cells[1].list = b.Put(right, sizeof right, 4);
    m.structure = b.Put(cells, sizeof cells);
    b.SetRecord(at, m);
    MeshPbImage image(b.bytes);
    const ShapeMeshData* fixed = image.Fixup();
    ASSERT_NE(fixed, nullptr);
    const ShapeBoxData all{{-1, -1, -1, 1}, {3, 3, 3, 1}};
    QueryBoxResult withIndices = QueryBoxRun(fixed, all);
    // Triangle 1 is listed by both cells yet answers once: left gives {0, 1} and right gives {1,
    // 2, 3}, four distinct indices in order.
    ASSERT_EQ(withIndices.count, 4);
    EXPECT_EQ(std::vector<int32_t>(withIndices.indices.begin(), withIndices.indices.begin() + 4),
              (std::vector<int32_t>{0, 1, 2, 3}));
    // Without indices equal bytes count once: triangle 3 repeats triangle 1.
    EXPECT_EQ(QueryBoxRun(fixed, all, kQueryBoxCapacity, false).count, 3);
    // A box below the bounds on y is clamped to cell 0 and still finds nothing apart from the bounds.
    const ShapeBoxData below{{0.1f, -5, -1, 1}, {0.2f, -4, 1, 1}};
    EXPECT_EQ(QueryBoxRun(fixed, below).count, 0);
    // From x 1.7 only triangle 2 (x 1.6 to 2) is reached; triangles 1 and 3 end at x 1.2.
    const ShapeBoxData right2{{1.7f, 0.1f, -1, 1}, {9, 9, 1, 1}};
    const QueryBoxResult onlyRight = QueryBoxRun(fixed, right2);
    ASSERT_EQ(onlyRight.count, 1);
    EXPECT_EQ(onlyRight.indices[0], 2);
}

TEST(CollisionMeshQueryBox, GroupAndUnknownKindsAnswerNothing)
{
    const MeshPbSoup soup = MeshPbRandomSoup(10, 1, 2.0f, 0.5f);
    MeshPayloadBuilder b;
    const uint32_t at = b.Grid(soup, 1, 1, 1);
    MeshPbImage image(b.bytes);
    ShapeMeshData* m = image.Fixup();
    ASSERT_NE(m, nullptr);
    const ShapeBoxData all{{-9, -9, -9, 1}, {9, 9, 9, 1}};
    EXPECT_EQ(QueryBoxRun(m, all).count, 10);
    // Only the kind of a copy is changed. A copy still set to the grid kind answers all 10
    // triangles, while a group, kind 3 and 0xFFFF answer none.
    for (uint16_t kind : {uint16_t(MeshGroup), uint16_t(3), uint16_t(0xFFFF)})
    {
        ShapeMeshData copy = *m;
        copy.kind = kind;
        EXPECT_EQ(QueryBoxRun(&copy, all).count, 0) << kind;
    }
    (void)at;
}

// The placed mesh: world triangles from the placed accessor, world box of each.
ShapeBoxData QueryBoxWorldBox(const ShapeMeshData* m, int t)
{
    ShapeTriangleData w;
    qCollisionMeshGetTriangleInfo(m, t, &w, nullptr, nullptr, 1);
    // The box starts at the first vertex and grows over all three, so it is the exact bounding box
    // of the triangle.
    ShapeBoxData b{w.vertex[0], w.vertex[0]};
    for (const Vec4& v : w.vertex)
    {
        b.min = {std::min(b.min.x, v.x), std::min(b.min.y, v.y), std::min(b.min.z, v.z), 1.0f};
        b.max = {std::max(b.max.x, v.x), std::max(b.max.y, v.y), std::max(b.max.z, v.z), 1.0f};
    }
    return b;
}

TEST(CollisionMeshQueryBox, PlacedMeshesAnswerInTheCallersFrame)
{
    const MeshPbSoup soup = MeshPbRandomSoup(300, 21, 8.0f, 0.7f);
    MeshPayloadBuilder b;
    b.Grid(soup, 5, 5, 5);
    MeshPbImage image(b.bytes);
    ASSERT_NE(image.Fixup(), nullptr);
    const Vec4 move{20.0f, -3.0f, 5.0f, 0.0f};
    // s is sin and cos of 45 degrees, so {0, 0, s, s} is a quarter turn about z. The 45-degree
    // case uses half of 45 degrees, 0.3926991 radians, in its sine and cosine.
    const float s = std::sqrt(0.5f);
    struct Case
    {
        const char* what;
        Quaternion rotation;
        bool exact; // axis permutation: the rotated box exactly
    };
    const Case cases[] = {
        {"90 about z", {0, 0, s, s}, true},
        {"90 about x", {s, 0, 0, s}, true},
        {"45 about y", {0, std::sin(0.3926991f), 0, std::cos(0.3926991f)}, false},
    };
    for (const Case& c : cases)
    {
        // Places the fixed-up resource with the move and rotation; the instance is destroyed at
        // the end of each case.
        ShapeMeshData* m = qCollisionMeshInstanceCreate(nullptr, &image.resource, &move, &c.rotation);
        ASSERT_NE(m, nullptr);
        // World bounds are the union of every placed triangle's box, so the random queries fall
        // around the placed mesh.
        ShapeBoxData world = QueryBoxWorldBox(m, 0);
        for (int t = 1; t < int(soup.triangles.size()); ++t)
        {
            const ShapeBoxData o = QueryBoxWorldBox(m, t);
            world.min = {std::min(world.min.x, o.min.x), std::min(world.min.y, o.min.y),
                         std::min(world.min.z, o.min.z), 1};
            world.max = {std::max(world.max.x, o.max.x), std::max(world.max.y, o.max.y),
                         std::max(world.max.z, o.max.z), 1};
        }
        int found = 0;
        for (const ShapeBoxData& q : QueryBoxRandomBoxesIn(50, 31, world, 2.0f))
        {
            const QueryBoxResult r = QueryBoxRun(m, q);
            found += r.count;
            const std::set<int> got = QueryBoxIndexSet(r);
            // Quarter turns only permute the axes, so the placed mesh must answer exactly the
            // triangles whose world boxes touch the query.
            if (c.exact)
            {
                std::set<int> expected;
                for (int t = 0; t < int(soup.triangles.size()); ++t)
                    if (MeshPbTouch(QueryBoxWorldBox(m, t), q))
                        expected.insert(t);
                EXPECT_EQ(got, expected) << c.what;
            }
            else
            {
                // The circumscribed cube of the box, its centre taken through the world-to-local matrix.
                const float cx = (q.min.x + q.max.x) * 0.5f, cy = (q.min.y + q.max.y) * 0.5f,
                            cz = (q.min.z + q.max.z) * 0.5f;
                // The matrix is applied to a row vector, with the translation in elements 12 to
                // 14.
                const float* w = m->worldToLocal;
                const Vec4 local{cx * w[0] + cy * w[4] + cz * w[8] + w[12],
                                 cx * w[1] + cy * w[5] + cz * w[9] + w[13],
                                 cx * w[2] + cy * w[6] + cz * w[10] + w[14], 1.0f};
                const float hx = (q.max.x - q.min.x) * 0.5f, hy = (q.max.y - q.min.y) * 0.5f,
                            hz = (q.max.z - q.min.z) * 0.5f;
                // l is the half-diagonal of the query box, so a cube of half-side l around the
                // local centre contains the query however it is rotated.
                const float l = std::sqrt(hx * hx + hy * hy + hz * hz);
                const ShapeBoxData cube{{local.x - l, local.y - l, local.z - l, 1},
                                        {local.x + l, local.y + l, local.z + l, 1}};
                for (int t = 0; t < int(soup.triangles.size()); ++t)
                {
                    const ShapeBoxData lb = soup.Box(t);
                    // A triangle touching the cube shrunk by 1e-3 must be found, and one missing
                    // the cube grown by 1e-3 must not be. Triangles in the thin band between are
                    // left unchecked.
                    const bool margin =
                        MeshPbTouch(lb, {{cube.min.x + 1e-3f, cube.min.y + 1e-3f, cube.min.z + 1e-3f, 1},
                                         {cube.max.x - 1e-3f, cube.max.y - 1e-3f, cube.max.z - 1e-3f, 1}});
                    const bool far =
                        !MeshPbTouch(lb, {{cube.min.x - 1e-3f, cube.min.y - 1e-3f, cube.min.z - 1e-3f, 1},
                                          {cube.max.x + 1e-3f, cube.max.y + 1e-3f, cube.max.z + 1e-3f, 1}});
                    if (margin)
                    {
                        EXPECT_TRUE(got.count(t)) << c.what << " missed " << t;
                    }
                    if (far)
                    {
                        EXPECT_FALSE(got.count(t)) << c.what << " outside the cube " << t;
                    }
                    // A triangle whose world box touches the query and whose local box strictly
                    // overlaps the cube must be found as well.
                    if (MeshPbTouch(QueryBoxWorldBox(m, t), q) && MeshPbStrict(lb, cube))
                    {
                        EXPECT_TRUE(got.count(t)) << c.what << " fewer than the rotated box " << t;
                    }
                }
            }
            // Written in the caller's frame.
            for (int k = 0; k < r.count; ++k)
            {
                ShapeTriangleData w;
                qCollisionMeshGetTriangleInfo(m, r.indices[k], &w, nullptr, nullptr, 1);
                EXPECT_EQ(std::memcmp(&w, &r.triangles[k], sizeof w), 0) << c.what;
            }
        }
        EXPECT_GT(found, 200) << c.what << ": the boxes must reach the mesh";
        // The local flag takes the box in the mesh's frame as it stands.
        const ShapeBoxData localAll{{-1, -1, -1, 1}, {9, 9, 9, 1}};
        // Taken as a local-frame box, -1 to 9 reaches every one of the 300 triangles whatever the
        // placement.
        EXPECT_EQ(QueryBoxRun(m, localAll, kQueryBoxCapacity, true, 1).count, 300) << c.what;
        qCollisionMeshInstanceDestroy(m);
    }
}
} // namespace
