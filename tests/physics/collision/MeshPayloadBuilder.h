// Test helper that writes collision-mesh payloads (grids, trees, groups) and fixes them up in place.
#pragma once

#include "physics/collision/ShapeMeshData.h"
#include "physics/collision/qCollisionMeshResource.h"
#include "physics/collision/qCollisionTreeQueryBox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

// Triangles with their vertices and one normal each (normal index = triangle index).
struct MeshPbSoup
{
    // Writes collision-mesh payload bytes for tests. MeshPbSoup collects triangles with one unit
    // normal each, and MeshPayloadBuilder appends a ShapeMeshData record, the soup's arrays and
    // either a grid of per-cell triangle lists or a median-split tree, all placed by aligned
    // offsets. Grid and Tree reserve the record first, write everything after it, and write the
    // record back once its offsets are known. MeshPbImage copies the bytes into 16-byte-aligned
    // storage so that qCollisionMeshFixup can fix them up in place. MeshPbTouch and MeshPbStrict
    // compare boxes as closed and open overlap, and the tree builder uses qMeshDecodeChildBoxes to
    // check its quantised child boxes.
    std::vector<float> vertices; // x, y, z
    std::vector<MeshTriangle> triangles;
    std::vector<float> normals;

    // Each triangle gets three new vertices with no sharing, so its indices are first, first+1 and
    // first+2; normal and attribute both equal the triangle index.
    int Add(const float a[3], const float b[3], const float c[3], uint32_t user = 0, uint8_t flags = 0)
    {
        const uint16_t first = uint16_t(vertices.size() / 3);
        for (const float* p : {a, b, c})
            vertices.insert(vertices.end(), p, p + 3);
        MeshTriangle t{};
        t.vertex[0] = first;
        t.vertex[1] = uint16_t(first + 1);
        t.vertex[2] = uint16_t(first + 2);
        t.normal = uint16_t(triangles.size());
        t.user = user;
        t.flags = flags;
        t.attribute = uint16_t(triangles.size());
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The normal is the cross product of the edges b-a and c-a, normalised. For a=(0,0,0),
        // b=(1,0,0), c=(0,1,0) it is (0,0,1); a degenerate triangle with zero length gets the zero
        // normal rather than a division by zero.
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& x : n)
            x = l > 0.0f ? x / l : 0.0f;
        normals.insert(normals.end(), n, n + 3);
        triangles.push_back(t);
        return int(triangles.size()) - 1;
    }

    ShapeBoxData Box(int t) const
    {
        // Starts from an inverted box (min 1e30, max -1e30), so the first vertex sets both ends.
        ShapeBoxData b{{1e30f, 1e30f, 1e30f, 1.0f}, {-1e30f, -1e30f, -1e30f, 1.0f}};
        for (uint16_t v : triangles[t].vertex)
        {
            const float* p = &vertices[v * 3];
            b.min = {std::min(b.min.x, p[0]), std::min(b.min.y, p[1]), std::min(b.min.z, p[2]), 1.0f};
            b.max = {std::max(b.max.x, p[0]), std::max(b.max.y, p[1]), std::max(b.max.z, p[2]), 1.0f};
        }
        return b;
    }

    ShapeBoxData Bounds() const
    {
        // Seeds from triangle 0, so the soup must hold at least one triangle.
        ShapeBoxData b = Box(0);
        for (int t = 1; t < int(triangles.size()); ++t)
        {
            const ShapeBoxData o = Box(t);
            b.min = {std::min(b.min.x, o.min.x), std::min(b.min.y, o.min.y), std::min(b.min.z, o.min.z),
                     1.0f};
            b.max = {std::max(b.max.x, o.max.x), std::max(b.max.y, o.max.y), std::max(b.max.z, o.max.z),
                     1.0f};
        }
        return b;
    }
};

// n small triangles scattered through [0, extent]^3.
inline MeshPbSoup MeshPbRandomSoup(int n, uint32_t seed, float extent, float size)
{
    std::mt19937 rng(seed);
    // Centres are uniform in [0, extent] and each vertex is offset by up to size per axis, so
    // vertices can lie up to size outside that cube.
    std::uniform_real_distribution<float> at(0.0f, extent), off(-size, size);
    MeshPbSoup s;
    for (int i = 0; i < n; ++i)
    {
        const float c[3] = {at(rng), at(rng), at(rng)};
        float p[3][3];
        for (auto& q : p)
            for (int a = 0; a < 3; ++a)
                q[a] = c[a] + off(rng);
        // User values count up from 1000, and the flags cycle through 0x10, 0x20, 0x40 and 0x80 as
        // i mod 4.
        s.Add(p[0], p[1], p[2], uint32_t(1000 + i), uint8_t(0x10 << (i % 4)));
    }
    return s;
}

inline float MeshPbAxis(const Vec4& v, int a)
{
    // Any a other than 0 or 1 reads z.
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// Closed overlap: boxes that only share a face or an edge still touch.
inline bool MeshPbTouch(const ShapeBoxData& a, const ShapeBoxData& b)
{
    for (int k = 0; k < 3; ++k)
        if (MeshPbAxis(a.min, k) > MeshPbAxis(b.max, k) || MeshPbAxis(a.max, k) < MeshPbAxis(b.min, k))
            return false;
    return true;
}

// Open overlap: faces that merely touch do not count, and because the comparison is negated, a NaN
// coordinate fails it.
inline bool MeshPbStrict(const ShapeBoxData& a, const ShapeBoxData& b)
{
    for (int k = 0; k < 3; ++k)
        if (!(MeshPbAxis(a.min, k) < MeshPbAxis(b.max, k) && MeshPbAxis(a.max, k) > MeshPbAxis(b.min, k)))
            return false;
    return true;
}

// Payload bytes; offsets count from the first byte (an inline image's 48-byte header comes first).
class MeshPayloadBuilder
{
  public:
    // The start bytes are zeroed so that record offsets count from the image's first byte.
    explicit MeshPayloadBuilder(uint32_t start = 48) : bytes(start, 0) {}

    // Pads with zeros up to the alignment, grows by n zero bytes and answers where they begin.
    // With size 50 and align 16 it pads to 64 and answers 64; callers keep offsets, not pointers,
    // since growth can move the bytes.
    uint32_t Reserve(size_t n, uint32_t align = 16)
    {
        while (bytes.size() % align)
            bytes.push_back(0);
        const uint32_t at = uint32_t(bytes.size());
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    uint32_t Put(const void* p, size_t n, uint32_t align = 16)
    {
        const uint32_t at = Reserve(n, align);
        // For n of zero the memcpy is skipped, so an empty vector's data() is never passed.
        if (n)
            std::memcpy(bytes.data() + at, p, n);
        return at;
    }
    void Write(uint32_t at, const void* p, size_t n) { std::memcpy(bytes.data() + at, p, n); }
    ShapeMeshData Record(uint32_t at) const
    {
        ShapeMeshData m;
        // The record is copied out rather than cast, since the vector's storage makes no alignment
        // promise for the record type.
        std::memcpy(&m, bytes.data() + at, sizeof m);
        return m;
    }
    void SetRecord(uint32_t at, const ShapeMeshData& m) { Write(at, &m, sizeof m); }

    // A record of the soup's arrays, bounds and identity placement; structure left for the caller.
    ShapeMeshData Arrays(const MeshPbSoup& s, uint16_t kind)
    {
        // The bounds come from the soup's union box, and rotation w = 1 plus the diagonal entries
        // 0, 5, 10 and 15 of both 4x4 matrices make identity placement.
        ShapeMeshData m{};
        const ShapeBoxData b = s.Bounds();
        const float lo[3] = {b.min.x, b.min.y, b.min.z}, hi[3] = {b.max.x, b.max.y, b.max.z};
        std::memcpy(m.boundsMin, lo, 12);
        std::memcpy(m.boundsMax, hi, 12);
        m.kind = kind;
        m.rotation[3] = 1.0f;
        for (int i = 0; i < 4; ++i)
            m.worldToLocal[i * 5] = m.localToWorld[i * 5] = 1.0f;
        m.vertices = Put(s.vertices.data(), s.vertices.size() * 4);
        m.normals = Put(s.normals.data(), s.normals.size() * 4);
        m.triangles = Put(s.triangles.data(), s.triangles.size() * sizeof(MeshTriangle));
        // A fixed filler byte, one block of MeshTriangleAttributesSize per triangle.
        std::vector<uint8_t> attributes(s.triangles.size() * MeshTriangleAttributesSize, 0xA5);
        m.attributes = Put(attributes.data(), attributes.size());
        m.vertexCount = uint16_t(s.vertices.size() / 3);
        m.triangleCount = uint16_t(s.triangles.size());
        return m;
    }

    // A grid of n cells per axis, each listing every triangle whose box touches it (base 0).
    uint32_t Grid(const MeshPbSoup& s, int nx, int ny, int nz)
    {
        const uint32_t at = Reserve(sizeof(ShapeMeshData)); // records come first: the payload starts with one
        ShapeMeshData m = Arrays(s, MeshGrid);
        const int n[3] = {nx, ny, nz};
        for (int a = 0; a < 3; ++a)
            m.cellSize[a] = (m.boundsMax[a] - m.boundsMin[a]) / float(n[a]);
        m.nx = nx;
        m.ny = ny;
        m.nz = nz;
        std::vector<std::vector<uint16_t>> lists(size_t(nx * ny * nz));
        for (int t = 0; t < int(s.triangles.size()); ++t)
        {
            const ShapeBoxData b = s.Box(t);
            int lo[3], hi[3];
            for (int a = 0; a < 3; ++a)
            {
                // A box maps to cells by floor((coord - boundsMin) / cellSize), clamped so that
                // the far edge, which maps to n, lands in the last cell. With cell size 2.5, x
                // 4..6 covers cells 1..2.
                lo[a] = std::clamp(int(std::floor((MeshPbAxis(b.min, a) - m.boundsMin[a]) / m.cellSize[a])),
                                   0, n[a] - 1);
                hi[a] = std::clamp(int(std::floor((MeshPbAxis(b.max, a) - m.boundsMin[a]) / m.cellSize[a])),
                                   0, n[a] - 1);
            }
            for (int i = lo[0]; i <= hi[0]; ++i)
                for (int j = lo[1]; j <= hi[1]; ++j)
                    for (int k = lo[2]; k <= hi[2]; ++k)
                        lists[size_t((i * ny + j) * nz + k)].push_back(uint16_t(t));
        }
        std::vector<MeshGridCell> cells(lists.size());
        for (size_t c = 0; c < lists.size(); ++c)
        {
            cells[c].count = int32_t(lists[c].size());
            // Lists are uint16_t indices aligned to 4; an empty cell gets count 0 and offset 0.
            cells[c].list = lists[c].empty() ? 0 : Put(lists[c].data(), lists[c].size() * 2, 4);
        }
        m.structure = Put(cells.data(), cells.size() * sizeof(MeshGridCell));
        // The record is written last, once every offset in it is known.
        SetRecord(at, m);
        return at;
    }

    // A tree over the soup: median splits, child boxes quantised outwards.
    uint32_t Tree(const MeshPbSoup& s)
    {
        const uint32_t at = Reserve(sizeof(ShapeMeshData));
        ShapeMeshData m = Arrays(s, MeshTree);
        // BuildNode fills indices 1..n-1, since a binary tree over n leaves has n-1 inner nodes,
        // so entry 0 stays zeroed; the soup needs at least two triangles.
        nodes_.assign(s.triangles.size(), MeshTreeNode{});
        next_ = 1;
        std::vector<int> all(s.triangles.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        const ShapeBoxData root = s.Bounds();
        BuildNode(s, all, root);
        m.structure = Put(nodes_.data(), nodes_.size() * sizeof(MeshTreeNode));
        SetRecord(at, m);
        return at;
    }

    std::vector<uint8_t> bytes;
    bool treeBoxesHold = true; // every decoded child box reaches its triangles

  private:
    static uint8_t Outward(float fraction)
    {
        // Quantises a fraction of the parent extent one step below its floor, clamped to 0..255,
        // so the decoded edge lies outward; 0.5 gives floor(127.5) - 1 = 126.
        const float q = std::floor(fraction * 255.0f) - 1.0f;
        return uint8_t(std::clamp(q, 0.0f, 255.0f));
    }

    static ShapeBoxData SetBox(const MeshPbSoup& s, const std::vector<int>& set)
    {
        ShapeBoxData b = s.Box(set[0]);
        for (int t : set)
        {
            const ShapeBoxData o = s.Box(t);
            b.min = {std::min(b.min.x, o.min.x), std::min(b.min.y, o.min.y), std::min(b.min.z, o.min.z),
                     1.0f};
            b.max = {std::max(b.max.x, o.max.x), std::max(b.max.y, o.max.y), std::max(b.max.z, o.max.z),
                     1.0f};
        }
        return b;
    }

    // Answers the node index of a set of two or more triangles.
    uint16_t BuildNode(const MeshPbSoup& s, std::vector<int> set, const ShapeBoxData& box)
    {
        // The index is taken before recursing, so a parent always has a lower index than its
        // children.
        const uint16_t index = uint16_t(next_++);
        const ShapeBoxData all = SetBox(s, set);
        // Splits on the longest axis of the set's union box; because the comparison is strict, a
        // tie keeps the lower axis.
        int axis = 0;
        float best = -1.0f;
        for (int a = 0; a < 3; ++a)
            if (MeshPbAxis(all.max, a) - MeshPbAxis(all.min, a) > best)
            {
                best = MeshPbAxis(all.max, a) - MeshPbAxis(all.min, a);
                axis = a;
            }
        // Sorts by box centre, using min+max since halving does not change the order. The first
        // half goes to a, so an odd count gives b the extra triangle: 5 splits as 2 and 3.
        std::sort(set.begin(), set.end(),
                  [&](int x, int y)
                  {
                      return MeshPbAxis(s.Box(x).min, axis) + MeshPbAxis(s.Box(x).max, axis) <
                             MeshPbAxis(s.Box(y).min, axis) + MeshPbAxis(s.Box(y).max, axis);
                  });
        const std::vector<int> a(set.begin(), set.begin() + set.size() / 2),
            b(set.begin() + set.size() / 2, set.end());
        const ShapeBoxData ba = SetBox(s, a), bb = SetBox(s, b);
        MeshTreeNode n{};
        // On each axis the min comes from whichever half has the larger min and the max from
        // whichever has the smaller max. Bits 2k and 2k+1 of the flags record those choices, and
        // the distances are quantised as fractions of the parent box, min up from lo and max down
        // from hi, with 0 on a flat axis.
        for (int k = 0; k < 3; ++k)
        {
            const float lo = MeshPbAxis(box.min, k), e = MeshPbAxis(box.max, k) - lo;
            const float hi = MeshPbAxis(box.max, k);
            const bool aMin = MeshPbAxis(ba.min, k) >= MeshPbAxis(bb.min, k);
            const bool aMax = MeshPbAxis(ba.max, k) <= MeshPbAxis(bb.max, k);
            const float minFrac = e > 0.0f ? (MeshPbAxis(aMin ? ba.min : bb.min, k) - lo) / e : 0.0f;
            const float maxFrac = e > 0.0f ? (hi - MeshPbAxis(aMax ? ba.max : bb.max, k)) / e : 0.0f;
            n.qmin[k] = Outward(minFrac);
            n.qmax[k] = Outward(maxFrac);
            n.flags |= uint8_t((aMin ? 0x01 : 0) << (2 * k));
            n.flags |= uint8_t((aMax ? 0x02 : 0) << (2 * k));
        }
        ShapeBoxData da, db;
        // Decoding uses the parent box passed in, as reading the tree back would. A decoded child
        // box that misses its half's bounds clears treeBoxesHold.
        qMeshDecodeChildBoxes(n, box, &da, &db);
        if (!MeshPbTouch(da, ba) || !MeshPbTouch(db, bb))
            treeBoxesHold = false;
        // A single triangle becomes a flagged leaf reference; a larger half recurses with its
        // decoded box as the parent box.
        if (a.size() == 1)
        {
            n.flags |= MeshNodeRefATriangle;
            n.refA = uint16_t(a[0]);
        }
        else
            n.refA = BuildNode(s, a, da);
        if (b.size() == 1)
        {
            n.flags |= MeshNodeRefBTriangle;
            n.refB = uint16_t(b[0]);
        }
        else
            n.refB = BuildNode(s, b, db);
        // Stored only after recursing, so the node holds both child references.
        nodes_[index] = n;
        return index;
    }

    std::vector<MeshTreeNode> nodes_;
    int next_ = 1;
};

// An inline resource image: 16-byte aligned copy of the bytes, fixed up by the resource code.
struct MeshPbImage
{
    explicit MeshPbImage(const std::vector<uint8_t>& bytes)
    {
        size = uint32_t(bytes.size());
        // aligned_alloc needs a size that is a multiple of the alignment, hence the rounding up;
        // Free releases the block with free.
        data.reset(static_cast<uint8_t*>(std::aligned_alloc(16, (bytes.size() + 15) & ~size_t(15))));
        std::memcpy(data.get(), bytes.data(), bytes.size());
        resource.image = data.get();
        resource.imageSize = size;
        resource.nameHash = 0x12345678;
        // The name hash is also copied into the image at byte 8.
        std::memcpy(data.get() + 8, &resource.nameHash, 4);
    }
    ShapeMeshData* Fixup()
    {
        // Fixup works on the copied image in place, and the payload pointer is read after it.
        qCollisionMeshFixup(&resource);
        return qCollisionMeshPayload(&resource);
    }
    struct Free
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data;
    uint32_t size = 0;
    CollisionMeshResource resource;
};
