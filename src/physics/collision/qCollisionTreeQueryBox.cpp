// Grid and tree box queries over collision meshes.
#include "physics/collision/qCollisionTreeQueryBox.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/qmPrimitives.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Each node stores a child box's faces as bytes, and this constant scales a byte to a fraction of
// the parent's extent.
constexpr float kQuantum = 0.003921569f; // the float nearest 1/255

// The comparisons are strict, so boxes that touch count as overlapping.
bool Apart(const ShapeBoxData& a, const ShapeBoxData& b) // touching boxes are not apart
{
    return a.min.x > b.max.x || a.max.x < b.min.x || a.min.y > b.max.y || a.max.y < b.min.y ||
           a.min.z > b.max.z || a.max.z < b.min.z;
}

ShapeBoxData Bounds(const ShapeMeshData* m)
{
    return {{m->boundsMin[0], m->boundsMin[1], m->boundsMin[2], 1.0f},
            {m->boundsMax[0], m->boundsMax[1], m->boundsMax[2], 1.0f}};
}

float& Axis(Vec4& v, int a)
{
    // Any index other than 0 or 1 selects z.
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

float AxisOf(const Vec4& v, int a)
{
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

// The query box in the mesh's frame.
ShapeBoxData ToMeshFrame(const ShapeMeshData* m, ShapeBoxData q)
{
    // The translation is removed before the rotation is applied to what remains.
    if (m->meshFlags & MeshMoved)
        for (int a = 0; a < 3; ++a)
        {
            Axis(q.min, a) -= m->translation[a];
            Axis(q.max, a) -= m->translation[a];
        }
    if (!(m->meshFlags & MeshRotated))
        return q;
    const Quaternion rq{m->rotation[0], m->rotation[1], m->rotation[2], m->rotation[3]};
    Matrix44 r{};
    qmQuatToMatrix3x3(r, rq);
    float c[3], h[3], cr[3], hr[3];
    bool permutation = true;
    for (int a = 0; a < 3; ++a)
    {
        c[a] = (AxisOf(q.min, a) + AxisOf(q.max, a)) * 0.5f;
        h[a] = (AxisOf(q.max, a) - AxisOf(q.min, a)) * 0.5f;
    }
    for (int j = 0; j < 3; ++j)
    {
        // This multiplies by the transpose of r: each output axis j sums the entries of column j.
        cr[j] = c[0] * r.m[0][j] + c[1] * r.m[1][j] + c[2] * r.m[2][j];
        // If r only permutes axes and flips signs, each column has a single nonzero entry, so the
        // absolute value gives the exact rotated half-extent.
        hr[j] = std::fabs(h[0] * r.m[0][j] + h[1] * r.m[1][j] + h[2] * r.m[2][j]);
        for (int i = 0; i < 3; ++i)
        {
            const float e = std::fabs(r.m[i][j]);
            // An entry counts toward a permutation only when it is within 1e-4 of 0 or of ±1 in
            // magnitude.
            if (!(e > 0.9999f || e < 0.0001f))
                permutation = false;
        }
    }
    if (!permutation)
    {
        // For any other rotation every half-extent becomes the half-diagonal, which gives a cube
        // that holds the box in any orientation. Example: h = (1,2,2) gives 3 on each axis.
        const float l = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        hr[0] = hr[1] = hr[2] = l;
    }
    for (int a = 0; a < 3; ++a)
    {
        Axis(q.min, a) = cr[a] - hr[a];
        Axis(q.max, a) = cr[a] + hr[a];
    }
    return q;
}

void VertexBox(const ShapeMeshData* m, int t, ShapeBoxData* box)
{
    // The box is taken from raw vertices in the mesh's frame, which matches a query box already
    // brought into that frame.
    const MeshTriangle& tri = qMeshTriangles(m)[t];
    const float* v = qMeshVertices(m);
    for (int a = 0; a < 3; ++a)
    {
        float lo = v[tri.vertex[0] * 3 + a], hi = lo;
        for (int k = 1; k < 3; ++k)
        {
            const float x = v[tri.vertex[k] * 3 + a];
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
        }
        Axis(box->min, a) = lo;
        Axis(box->max, a) = hi;
    }
    box->min.w = box->max.w = 1.0f;
}

// triangles must be given, while indices and boxes may be null. Emit writes at count, so callers
// stop once Full() is true.
struct Output
{
    ShapeTriangleData* triangles;
    int capacity;
    int32_t* indices;
    ShapeBoxData* boxes;
    int count = 0;

    bool Full() const { return count >= capacity; }

    void Emit(const ShapeMeshData* m, int t, const ShapeTriangleData& tri, const ShapeBoxData& box)
    {
        triangles[count] = tri;
        if (indices)
            indices[count] = t;
        if (boxes)
            boxes[count] = box;
        ++count;
        (void)m;
    }
};

struct TreeItem
{
    uint16_t ref;
    bool triangle;
    ShapeBoxData box;
};

// The walk starts at node 1 with the mesh bounds and decodes each node's child boxes from its
// parent's box. A reference of 0 without its triangle flag means that child is absent.
int TreeQuery(const ShapeMeshData* m, const ShapeBoxData& q, Output& out)
{
    const ShapeBoxData bounds = Bounds(m);
    if (m->triangleCount < 2 || Apart(q, bounds)) // a tree of fewer than two entries has no root
        return 0;
    const auto* nodes = static_cast<const MeshTreeNode*>(qMeshSlot(m, MeshSlotStructure));
    std::vector<TreeItem> stack;
    stack.reserve(64);
    stack.push_back({1, false, bounds});
    while (!stack.empty())
    {
        const TreeItem item = stack.back();
        stack.pop_back();
        if (item.triangle)
        {
            ShapeTriangleData tri;
            qCollisionMeshPlacedTriangle(m, item.ref, &tri);
            // A tree triangle is emitted with the decoded node box, not with its vertex box.
            out.Emit(m, item.ref, tri, item.box);
            // Items still on the stack are dropped once the output is full.
            if (out.Full())
                break;
            continue;
        }
        const MeshTreeNode& n = nodes[item.ref];
        ShapeBoxData a, b;
        qMeshDecodeChildBoxes(n, item.box, &a, &b);
        // Child A is pushed last so that it comes off first.
        if (n.refB != 0 || (n.flags & MeshNodeRefBTriangle))
            if (qmBoxOverlap(b, q))
                stack.push_back({n.refB, (n.flags & MeshNodeRefBTriangle) != 0, b});
        if (n.refA != 0 || (n.flags & MeshNodeRefATriangle))
            if (qmBoxOverlap(a, q))
                stack.push_back({n.refA, (n.flags & MeshNodeRefATriangle) != 0, a});
    }
    return out.count;
}

// Because one triangle can be listed in several cells, each grid hit is checked against all
// earlier output. The check compares indices when they are gathered and otherwise the placed
// triangle byte for byte.
bool Duplicate(const Output& out, int t, const ShapeTriangleData& tri)
{
    for (int k = 0; k < out.count; ++k)
        if (out.indices ? out.indices[k] == t : std::memcmp(&out.triangles[k], &tri, sizeof tri) == 0)
            return true;
    return false;
}

int GridQuery(const ShapeMeshData* m, const ShapeBoxData& q, Output& out)
{
    const ShapeBoxData bounds = Bounds(m);
    if (Apart(q, bounds))
        return 0;
    const int counts[3] = {m->nx, m->ny, m->nz};
    int low[3], high[3];
    for (int a = 0; a < 3; ++a)
    {
        const float s = m->cellSize[a];
        if (s == 0.0f || counts[a] < 1)
        {
            low[a] = 0;
            // A zero cell size visits only cell 0 on that axis, and a count below 1 visits none.
            high[a] = counts[a] < 1 ? 0 : 1;
            continue;
        }
        const float inv = 1.0f / s;
        const float bmin = AxisOf(bounds.min, a);
        // Example: with bounds min 0, cell size 2, 4 cells and a query from 3 to 5, lo is 1 and hi
        // is floor(2.5) + 1 = 3, so cells 1 and 2 are visited.
        float lo = std::floor((AxisOf(q.min, a) - bmin) * inv);
        float hi = std::floor((AxisOf(q.max, a) - bmin) * inv) + 1.0f;
        // Clamped as floats: a far or odd box must not overflow the conversion.
        lo = lo > 0.0f ? lo : 0.0f;
        hi = hi < float(counts[a]) ? hi : float(counts[a]);
        low[a] = lo < float(counts[a]) ? int(lo) : counts[a];
        high[a] = hi > 0.0f ? int(hi) : 0;
    }
    const auto* cells = static_cast<const MeshGridCell*>(qMeshSlot(m, MeshSlotStructure));
    for (int i = low[0]; i < high[0]; ++i)
        for (int j = low[1]; j < high[1]; ++j)
            for (int k = low[2]; k < high[2]; ++k)
            {
                const int index[3] = {i, j, k};
                ShapeBoxData cellBox;
                for (int a = 0; a < 3; ++a)
                {
                    const float start = AxisOf(bounds.min, a) + float(index[a]) * m->cellSize[a];
                    Axis(cellBox.min, a) = start;
                    // The last cell runs to the bounds maximum, so rounding in index × size cannot
                    // leave a gap before the far face.
                    Axis(cellBox.max, a) =
                        index[a] == counts[a] - 1 ? AxisOf(bounds.max, a) : start + m->cellSize[a];
                }
                if (Apart(cellBox, q))
                    continue;
                // Cells are stored with x slowest and z fastest.
                const MeshGridCell& cell = cells[(int64_t(i) * m->ny + j) * m->nz + k];
                const uint16_t* list = qMeshCellList(&cell);
                for (int e = 0; e < cell.count; ++e)
                {
                    // Each entry is added to the cell's base and wrapped to 16 bits. Example: base
                    // 65530 and entry 10 give triangle 4.
                    const int t = int((uint32_t(list[e]) + uint32_t(cell.base)) & 0xFFFF);
                    if (t >= m->triangleCount) // checked before its vertices are read
                        continue;
                    ShapeBoxData triBox;
                    VertexBox(m, t, &triBox);
                    if (Apart(triBox, q))
                        continue;
                    ShapeTriangleData tri;
                    qCollisionMeshPlacedTriangle(m, t, &tri);
                    if (Duplicate(out, t, tri))
                        continue;
                    out.Emit(m, t, tri, triBox);
                    if (out.Full())
                        return out.count;
                }
            }
    return out.count;
}
} // namespace

void qMeshDecodeChildBoxes(const MeshTreeNode& node, const ShapeBoxData& box, ShapeBoxData* childA,
                           ShapeBoxData* childB)
{
    *childA = box;
    *childB = box;
    // Both children start as the parent box. On each axis one moved face is raised by qmin/255 of
    // the extent, the other lowered by qmax/255. Flag bits 2a and 2a+1 say whether each moved face
    // belongs to child A or child B. Example: extent 0..10 with qmin 51 moves a face to about 2.0.
    for (int a = 0; a < 3; ++a)
    {
        const float lo = AxisOf(box.min, a), hi = AxisOf(box.max, a);
        const float e = hi - lo;
        const float movedMin = lo + float(node.qmin[a]) * kQuantum * e;
        const float movedMax = hi - float(node.qmax[a]) * kQuantum * e;
        const uint8_t minBit = uint8_t(0x01 << (2 * a));
        const uint8_t maxBit = uint8_t(0x02 << (2 * a));
        Axis((node.flags & minBit) ? childA->min : childB->min, a) = movedMin;
        Axis((node.flags & maxBit) ? childA->max : childB->max, a) = movedMax;
    }
}

void qCollisionMeshPlacedTriangle(const ShapeMeshData* m, int t, ShapeTriangleData* out)
{
    const MeshTriangle& tri = qMeshTriangles(m)[t];
    const float* v = qMeshVertices(m);
    const float* n = qMeshNormals(m) + tri.normal * 3;
    const float* l = m->localToWorld;
    // localToWorld is read column by column: elements 12 to 14 add the translation, and a mesh
    // that is neither moved nor rotated is copied through unchanged.
    const bool placed = (m->meshFlags & (MeshMoved | MeshRotated)) != 0;
    for (int k = 0; k < 3; ++k)
    {
        const float* p = v + tri.vertex[k] * 3;
        if (placed)
            out->vertex[k] = {p[0] * l[0] + p[1] * l[4] + p[2] * l[8] + l[12],
                              p[0] * l[1] + p[1] * l[5] + p[2] * l[9] + l[13],
                              p[0] * l[2] + p[1] * l[6] + p[2] * l[10] + l[14], 1.0f};
        else
            out->vertex[k] = {p[0], p[1], p[2], 1.0f};
    }
    // The normal goes through the rotation part only; the translation is left out.
    if (m->meshFlags & MeshRotated)
        out->normal = {n[0] * l[0] + n[1] * l[4] + n[2] * l[8], n[0] * l[1] + n[1] * l[5] + n[2] * l[9],
                       n[0] * l[2] + n[1] * l[6] + n[2] * l[10], 1.0f};
    else
        out->normal = {n[0], n[1], n[2], 1.0f};
}

int qCollisionTreeQueryBox(const ShapeMeshData* mesh, const ShapeBoxData* box, ShapeTriangleData* triangles,
                           int capacity, int32_t* indices, ShapeBoxData* boxes, int local)
{
    if (!mesh || !box || !triangles || capacity <= 0)
        return 0;
    // A nonzero local means the box is already in the mesh's frame. Any kind other than grid or
    // tree yields no triangles.
    const ShapeBoxData q = local ? *box : ToMeshFrame(mesh, *box);
    Output out{triangles, capacity, indices, boxes};
    if (mesh->kind == MeshGrid)
        return GridQuery(mesh, q, out);
    if (mesh->kind == MeshTree)
        return TreeQuery(mesh, q, out);
    return 0;
}
