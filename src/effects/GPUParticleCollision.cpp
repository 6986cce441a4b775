// Packing the bodies near a GPU particle system into its collision texture.
#include "effects/GPUParticleCollision.h"

#include <cmath>

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmScalar.h"

// The registered finder; null until SetGPUCollisionSourceFinder is called, and null again after it
// is passed null.
static GPUCollisionSourceFinder g_finder = nullptr;

void SetGPUCollisionSourceFinder(GPUCollisionSourceFinder finder)
{
    g_finder = finder;
}

// Null when no finder is set or the simulation is null; otherwise whatever the finder answers,
// which may itself be null.
GPUCollisionSource* FindGPUCollisionSource(CFBehaviour* simulation)
{
    return g_finder && simulation ? g_finder(simulation) : nullptr;
}

namespace
{
// Appends records one texel at a time; at counts the texels written so far and ends as the packed
// texel total.
struct Writer
{
    uint16_t* texels;
    uint32_t capacity;
    uint32_t at = 0;
    // True if n more texels fit; callers ask for a whole record's texel count first, so a shape is
    // written entirely or not at all.
    bool Room(uint32_t n) const { return at + n <= capacity; }
    void Put(float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        // Each texel is four half floats, so texel at starts at element 4 * at of the array.
        qmVec4ToHalf4(texels + 4 * at, v);
        ++at;
    }
    void Put(const Vec4& v) { Put(v.x, v.y, v.z, v.w); }
};

// Strictly overlapping on all three axes.
bool Overlaps(const GPUCollisionBody& b, const GPUCollisionInput& in)
{
    // Strict comparisons: bounds that only touch the query box, e.g. a body whose boundsMax.x
    // equals in.boxMin.x, do not count as overlapping.
    return b.boundsMin.x < in.boxMax.x && b.boundsMax.x > in.boxMin.x && b.boundsMin.y < in.boxMax.y &&
           b.boundsMax.y > in.boxMin.y && b.boundsMin.z < in.boxMax.z && b.boundsMax.z > in.boxMin.z;
}

Vec4 ToNodePoint(const GPUCollisionInput& in, const Vec4& p)
{
    Vec4 q = p;
    // w is forced to 1 so the translation part of the world-to-node matrix applies to the point.
    q.w = 1.0f;
    Vec4 out;
    qmMatTransformPoint(out, in.inverse, q);
    return out;
}

Vec4 ToNodeDirection(const GPUCollisionInput& in, const Vec4& d)
{
    Vec4 out;
    // Rotation only, so velocities and normals are not shifted by the node's translation.
    qmMatRotateVector(out, in.inverse, d);
    return out;
}

// Unit direction with 1/length in w (zero for a zero edge).
Vec4 Edge(const Vec4& a, const Vec4& b)
{
    const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
    const float l = std::sqrt(x * x + y * y + z * z);
    // A degenerate edge gives all zeros rather than dividing by zero. Example: a=(0,0,0),
    // b=(3,4,0) gives length 5 and (0.6, 0.8, 0, 0.2).
    if (l == 0.0f)
        return Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    return Vec4{x / l, y / l, z / l, 1.0f / l};
}
} // namespace

void GPUCollisionQueryBox(const Vec4& mn, const Vec4& mx, const Matrix44& m, const Vec4& position,
                          Vec4* boxMin, Vec4* boxMax)
{
    const float c[3] = {(mn.x + mx.x) * 0.5f, (mn.y + mx.y) * 0.5f, (mn.z + mx.z) * 0.5f};
    const float h[3] = {mx.x - c[0], mx.y - c[1], mx.z - c[2]};
    const float p[3] = {position.x, position.y, position.z};
    float lo[3], hi[3];
    for (int j = 0; j < 3; ++j)
    {
        // The half extent along world axis j is the sum of each local half extent times the
        // absolute j component of local axis i (row i of m). Example: rows (0,1,0), (-1,0,0),
        // (0,0,1) and h=(2,1,0) give e=(1,2,0).
        const float e =
            std::fabs(h[0] * m.m[0][j]) + std::fabs(h[1] * m.m[1][j]) + std::fabs(h[2] * m.m[2][j]);
        lo[j] = c[j] + p[j] - e;
        hi[j] = c[j] + p[j] + e;
    }
    *boxMin = Vec4{lo[0], lo[1], lo[2], 1.0f};
    *boxMax = Vec4{hi[0], hi[1], hi[2], 1.0f};
}

GPUCollisionCounts PackGPUCollision(GPUCollisionSource& source, const GPUCollisionInput& in, uint16_t* texels,
                                    uint32_t capacity)
{
    // Spheres, axis-aligned boxes, boxes, planes and triangles are packed in that order, which is
    // the order the collision program steps through the texture.
    GPUCollisionCounts n;
    Writer w{texels, capacity};
    // Every pass walks all bodies again, re-reading each one, so the records of one shape type sit
    // contiguously.
    const uint32_t bodies = source.BodyCount();
    GPUCollisionBody b;
    // Spheres and capsules.
    for (uint32_t i = 0; i < bodies && n.spheres < kGPUMaxSpheres; ++i)
    {
        // Bodies the source cannot read, or that carry the skipped flag, are ignored in every
        // pass.
        if (!source.Body(i, &b) || (b.flags & kGPUCollisionBodySkipped))
            continue;
        if (b.shapeType != GPU_SHAPE_SPHERE && b.shapeType != GPU_SHAPE_CAPSULE &&
            b.shapeType != GPU_SHAPE_ORIENTED_CAPSULE)
            continue;
        if (!Overlaps(b, in) || !w.Room(2))
            continue;
        const Vec4 c = ToNodePoint(in, b.centre);
        const Vec4 v = ToNodeDirection(in, b.velocity);
        // Sphere record: node-space centre with radius in w, then node-space velocity with the
        // body's velocity w.
        w.Put(c.x, c.y, c.z, b.radius);
        w.Put(v.x, v.y, v.z, b.velocity.w);
        ++n.spheres;
        // A capsule becomes two spheres; its second is dropped when the sphere limit is reached or
        // two more texels do not fit, e.g. with 29 spheres packed a capsule adds one sphere and
        // the loop ends at 30.
        if (b.shapeType == GPU_SHAPE_SPHERE || n.spheres >= kGPUMaxSpheres || !w.Room(2))
            continue;
        // The second sphere sits length along +Y from the first centre, turned by the body
        // orientation only for oriented capsules.
        Vec4 offset{0.0f, b.length, 0.0f, 0.0f};
        if (b.shapeType == GPU_SHAPE_ORIENTED_CAPSULE)
            qmQuatRotateVectorInPlace(b.orientation, offset);
        w.Put(c.x + offset.x, c.y + offset.y, c.z + offset.z, b.radius);
        w.Put(v.x, v.y, v.z, b.velocity.w);
        ++n.spheres;
    }
    const Vec4& p = in.nodePosition;
    for (uint32_t i = 0; i < bodies && n.aaBoxes < kGPUMaxAABoxes; ++i)
    {
        if (!source.Body(i, &b) || (b.flags & kGPUCollisionBodySkipped) || b.shapeType != GPU_SHAPE_AABOX)
            continue;
        if (!Overlaps(b, in) || !w.Room(2))
            continue;
        // Axis-aligned boxes are only made relative to the node position, not rotated, so they
        // stay axis-aligned.
        w.Put(b.boxMin.x - p.x, b.boxMin.y - p.y, b.boxMin.z - p.z, 1.0f);
        w.Put(b.boxMax.x - p.x, b.boxMax.y - p.y, b.boxMax.z - p.z, 1.0f);
        ++n.aaBoxes;
    }
    for (uint32_t i = 0; i < bodies && n.boxes < kGPUMaxBoxes; ++i)
    {
        if (!source.Body(i, &b) || (b.flags & kGPUCollisionBodySkipped) || b.shapeType != GPU_SHAPE_BOX)
            continue;
        if (!Overlaps(b, in) || !w.Room(3))
            continue;
        // Oriented box: centre relative to the node position, half extents as stored, then the
        // orientation quaternion, three texels in all.
        w.Put(b.boxCentre.x - p.x, b.boxCentre.y - p.y, b.boxCentre.z - p.z, 1.0f);
        w.Put(b.halfExtents);
        w.Put(b.orientation.x, b.orientation.y, b.orientation.z, b.orientation.w);
        ++n.boxes;
    }
    // Planes reach everywhere: no bounds test.
    for (uint32_t i = 0; i < bodies && n.planes < kGPUMaxPlanes; ++i)
    {
        if (!source.Body(i, &b) || (b.flags & kGPUCollisionBodySkipped) || b.shapeType != GPU_SHAPE_PLANE)
            continue;
        if (!w.Room(1))
            continue;
        // Moves the plane offset to the node position: normal (0,1,0), distance 100 and node y 30
        // give d = 70.
        const float d = b.distance - (b.normal.x * p.x + b.normal.y * p.y + b.normal.z * p.z);
        w.Put(b.normal.x, b.normal.y, b.normal.z, d);
        ++n.planes;
    }
    // Meshes need both the flag and a caller-supplied buffer; if either is missing, no triangles
    // are packed.
    if (in.meshCollision && in.triangleBuffer)
        for (uint32_t i = 0; i < bodies && n.triangles < kGPUMaxTriangles; ++i)
        {
            if (!source.Body(i, &b) || (b.flags & kGPUCollisionBodySkipped) || b.shapeType != GPU_SHAPE_MESH)
                continue;
            // Meshes with more triangles than the limit are skipped; a limit of 0 skips every mesh
            // that has triangles.
            if (int32_t(b.meshTriangles) > in.meshTriangleLimit || !Overlaps(b, in))
                continue;
            // The query uses the world query box, and the one buffer is reused for each mesh, so a
            // mesh's triangles are packed before the next query overwrites them.
            uint32_t got = source.QueryMeshBox(b.mesh, in.boxMin, in.boxMax, in.triangleBuffer,
                                               kGPUTriangleBufferTriangles);
            if (got > kGPUTriangleBufferTriangles) // more than the buffer holds: damaged answer
                got = kGPUTriangleBufferTriangles;
            // Each triangle takes four texels; packing stops at the triangle limit or when four no
            // longer fit, leaving the rest of that mesh's answer unpacked.
            for (uint32_t t = 0; t < got && n.triangles < kGPUMaxTriangles && w.Room(4); ++t)
            {
                const GPUCollisionTriangle& tri = in.triangleBuffer[t];
                const Vec4 a = ToNodePoint(in, tri.v[0]), v1 = ToNodePoint(in, tri.v[1]),
                           v2 = ToNodePoint(in, tri.v[2]);
                const Vec4 normal = ToNodeDirection(in, tri.normal);
                w.Put(a.x, a.y, a.z, 1.0f);
                w.Put(Edge(a, v1));
                w.Put(Edge(a, v2));
                w.Put(normal.x, normal.y, normal.z, 0.0f);
                ++n.triangles;
            }
        }
    // Total texels written across all shape types.
    n.texels = w.at;
    return n;
}
