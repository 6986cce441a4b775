// Shape producers: counts and levels, midpoint order, enclosure and winding, written halves, the records
// and their counted lifetime, and the full-screen triangle.
#include "display/qdBuffers.h"
#include "display/qdTestDisplay.h"
#include "display/qdVertexFormat.h"
#include "kernel/qmScalar.h"
#include "render/DynamicContainers.h"
#include "render/RenderCommand.h"
#include "render/ShapeProducers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using ShapeTest = NullDisplayTest;

// Computed in double so the plane distances and radii below are measured without adding float
// rounding on top of the built positions.
struct ShapeVec
{
    double x, y, z;
};

// Positions are packed as three floats per vertex, so vertex i starts at float 3*i.
ShapeVec ShapeAt(const std::vector<float>& p, uint32_t i)
{
    return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
}

ShapeVec ShapeSub(ShapeVec a, ShapeVec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The operand order matters: ShapePlaneDistances takes its sign from this product, so swapping a
// and b would flip every sign.
ShapeVec ShapeCross(ShapeVec a, ShapeVec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double ShapeDot(ShapeVec a, ShapeVec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Distance from the centre to the plane of each triangle of a level, signed by the winding.
std::vector<double> ShapePlaneDistances(const ShapeGeometry& g, uint32_t level, ShapeVec centre)
{
    std::vector<double> out;
    // levelStart and levelCount are counted in indices, not triangles, so the loop steps by three
    // to visit one triangle at a time.
    for (uint32_t i = g.levelStart[level]; i < g.levelStart[level] + g.levelCount[level]; i += 3)
    {
        const ShapeVec a = ShapeSub(ShapeAt(g.positions, g.indices[i]), centre);
        const ShapeVec b = ShapeSub(ShapeAt(g.positions, g.indices[i + 1]), centre);
        const ShapeVec c = ShapeSub(ShapeAt(g.positions, g.indices[i + 2]), centre);
        // The normal's direction follows the triangle's winding; its dot product with a (a corner
        // relative to the centre), divided by its length, is the plane's signed distance from the
        // centre, positive when the normal points away from it.
        const ShapeVec n = ShapeCross(ShapeSub(b, a), ShapeSub(c, a));
        out.push_back(ShapeDot(n, a) / std::sqrt(ShapeDot(n, n)));
    }
    return out;
}

// starts and counts are each level's offset and length within the index list; vertices and indices
// are the totals across all levels.
struct ShapeCountCase
{
    const char* name;
    ShapeGeometry (*build)();
    uint32_t vertices, indices;
    std::vector<uint32_t> starts, counts;
};
} // namespace

TEST(ShapeGeometryTest, CountsAndLevels)
{
    // Levels lie end to end: the box's level 1 starts at 36, right after level 0's 36 indices, and
    // 36 + 2304 = 2340; the sphere's levels grow fourfold (60, 240, 960, 3840) and sum to 5100.
    const ShapeCountCase cases[] = {
        {"box", BuildBoxShape, 394, 2340, {0, 36}, {36, 2304}},
        {"cone", BuildConeShape, 441, 2610, {0, 90, 210}, {90, 120, 2400}},
        {"sphere", BuildSphereShape, 858, 5100, {0, 60, 300, 1260}, {60, 240, 960, 3840}},
    };
    for (const ShapeCountCase& c : cases)
    {
        const ShapeGeometry g = c.build();
        EXPECT_EQ(g.positions.size() / 3, c.vertices) << c.name;
        EXPECT_EQ(g.indices.size(), c.indices) << c.name;
        EXPECT_EQ(g.levelStart, c.starts) << c.name;
        EXPECT_EQ(g.levelCount, c.counts) << c.name;
        // Indices are 16-bit, so each one is also checked against the vertex count.
        for (uint16_t i : g.indices)
            ASSERT_LT(i, c.vertices) << c.name;
    }
    // Each level's indices stay within that level's own vertices.
    const ShapeGeometry sphere = BuildSphereShape();
    // Boundaries of each sphere level's own vertices: 12, then 42, 162 and 642, ending at 858, so
    // no level reuses another level's vertices.
    const uint32_t firstVertex[5] = {0, 12, 54, 216, 858};
    for (uint32_t level = 0; level < 4; ++level)
        for (uint32_t i = sphere.levelStart[level]; i < sphere.levelStart[level] + sphere.levelCount[level];
             ++i)
        {
            ASSERT_GE(sphere.indices[i], firstVertex[level]);
            ASSERT_LT(sphere.indices[i], firstVertex[level + 1]);
        }
}

TEST(ShapeGeometryTest, SubdivisionOrderIsDepthFirstWithSharedMidpoints)
{
    std::vector<float> p = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    std::vector<uint16_t> out;
    // One level splits the triangle into four (12 indices) and appends three midpoints, taking p
    // from three vertices (9 floats) to six (18 floats).
    SubdivideTriangles(p, {0, 1, 2}, 1, out);
    ASSERT_EQ(out.size(), 12u);
    ASSERT_EQ(p.size(), 18u);
    // All points lie at z = 0, so only x and y are compared.
    auto at = [&](uint16_t i) { return std::vector<float>{p[3 * i], p[3 * i + 1]}; };
    const std::vector<float> a = {0, 0}, b = {4, 0}, c = {0, 4}, ab = {2, 0}, bc = {2, 2}, ca = {0, 2};
    // The three corner triangles come in a, b, c order, then the middle one, and each keeps the
    // parent's winding.
    const std::vector<std::vector<float>> expected[4] = {{a, ab, ca}, {ab, b, bc}, {ca, bc, c}, {ab, bc, ca}};
    for (uint32_t t = 0; t < 4; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(at(out[3 * t + k]), expected[t][k]) << t << " " << k;

    // Two levels: the first four triangles are the children of (a, ab, ca); 15 vertices in all.
    std::vector<float> q = {0, 0, 0, 4, 0, 0, 0, 4, 0};
    std::vector<uint16_t> deep;
    SubdivideTriangles(q, {0, 1, 2}, 2, deep);
    EXPECT_EQ(deep.size(), 48u);
    // After the first level the six vertices have nine edges, and each edge gets one midpoint, so
    // 6 + 9 = 15; without sharing there would be 6 + 4 * 3 = 18.
    EXPECT_EQ(q.size() / 3, 15u);
    for (uint32_t i = 0; i < 12; ++i)
    {
        // Depth-first order means the first 12 indices are the four children of (a, ab, ca), which
        // lies where x + y <= 2, on the a side of the line through ab (2, 0) and ca (0, 2).
        EXPECT_LE(q[3 * deep[i]] + q[3 * deep[i] + 1], 2.0f) << i; // inside (a, ab, ca)
    }
}

TEST(ShapeGeometryTest, VolumesEncloseTheUnitShapesWithOneWinding)
{
    // On both box levels, every triangle's plane lies 0.5 from (0, 0, 0.5).
    const ShapeGeometry box = BuildBoxShape();
    for (uint32_t level = 0; level < 2; ++level)
        for (double d : ShapePlaneDistances(box, level, {0, 0, 0.5}))
            EXPECT_NEAR(std::fabs(d), 0.5, 1e-6);
    const std::vector<double> coarse = ShapePlaneDistances(box, 0, {0, 0, 0.5});
    // The sign of the first coarse box triangle becomes the reference, so each shape is held to
    // one shared winding without fixing whether that winding faces outward or inward.
    const double sign = coarse[0] > 0 ? 1 : -1;
    for (uint32_t level = 0; level < 2; ++level)
        for (double d : ShapePlaneDistances(box, level, {0, 0, 0.5}))
            EXPECT_GT(d * sign, 0);

    const ShapeGeometry sphere = BuildSphereShape();
    // The vertices of each sphere level lie at this level's radius from the origin, within 1e-5.
    const float radius[4] = {1.1870f, 1.0635f, 1.0174f, 1.0042f};
    const uint32_t firstVertex[5] = {0, 12, 54, 216, 858};
    for (uint32_t level = 0; level < 4; ++level)
    {
        for (uint32_t v = firstVertex[level]; v < firstVertex[level + 1]; ++v)
            EXPECT_NEAR(std::sqrt(ShapeDot(ShapeAt(sphere.positions, v), ShapeAt(sphere.positions, v))),
                        radius[level], 1e-5);
        for (double d : ShapePlaneDistances(sphere, level, {0, 0, 0}))
        {
            // The box's winding. The coarse levels' faces dip under the unit sphere (the icosahedron's by
            // 6%, level 1's by under 1%); the fine levels enclose it.
            const double least[4] = {0.94, 0.99, 0.999, 0.999};
            EXPECT_GT(d * sign, least[level]) << level;
            // The upper bound keeps each face within 2% of the unit sphere, so the enclosure stays
            // tight.
            EXPECT_LT(d * sign, 1.02) << level;
        }
    }

    const ShapeGeometry cone = BuildConeShape();
    const uint32_t segments[3] = {15, 20, 25};
    // Each cone level is a rim of its segments followed by a centre and an apex, so a level spans
    // segments + 2 vertices: 0, 15 + 2 = 17, then 17 + 20 + 2 = 39.
    const uint32_t coneFirst[3] = {0, 17, 39};
    for (uint32_t level = 0; level < 3; ++level)
    {
        // With circumradius r = 1 / cos(pi / n), each edge midpoint sits at r cos(pi / n) = 1; for
        // n = 15, cos(12 degrees) is about 0.978, so r is about 1.022.
        const double r = 1.0 / std::cos(3.14159265358979 / segments[level]);
        EXPECT_FLOAT_EQ(CConeShapeProducer::levelScale[level], float(r));
        for (uint32_t k = 0; k < segments[level]; ++k)
        {
            const ShapeVec v = ShapeAt(cone.positions, coneFirst[level] + k);
            EXPECT_NEAR(std::hypot(v.x, v.y), r, 1e-6);
            // The rim and the centre lie at z = 1 and the apex at the origin, so the cone opens
            // from the origin to a disc at z = 1.
            EXPECT_EQ(v.z, 1.0);
            // Each rim edge touches the unit circle at its midpoint.
            const ShapeVec w = ShapeAt(cone.positions, coneFirst[level] + (k + 1) % segments[level]);
            EXPECT_NEAR(std::hypot(0.5 * (v.x + w.x), 0.5 * (v.y + w.y)), 1.0, 1e-6);
        }
        const ShapeVec centre = ShapeAt(cone.positions, coneFirst[level] + segments[level]);
        const ShapeVec apex = ShapeAt(cone.positions, coneFirst[level] + segments[level] + 1);
        EXPECT_EQ(centre.z, 1.0);
        EXPECT_EQ(ShapeDot(apex, apex), 0.0);
        // (0, 0, 0.7) is inside every level's cone, so all of its faces must have the same winding
        // as the box.
        for (double d : ShapePlaneDistances(cone, level, {0, 0, 0.7}))
            EXPECT_GT(d * sign, 0) << level;
    }
}

TEST_F(ShapeTest, RecordsBufferHalvesAndCountedLifetime)
{
    // Two acquires take two counted references to one shared shape; they do not build two shapes.
    CSphereShapeProducer::Acquire();
    CSphereShapeProducer::Acquire();
    const VolumeShape& s = CSphereShapeProducer::shape;
    ASSERT_NE(s.vertices, nullptr);
    ASSERT_NE(s.indices, nullptr);
    ASSERT_NE(s.streamRecord, nullptr);
    EXPECT_EQ(s.streamRecord[0], RC_SET_INDEXED_STREAMS);
    EXPECT_EQ(rcRead<const VertexFormat*>(s.streamRecord, rc::VS_FORMAT), FormatContainerVertexFormat(10));
    EXPECT_EQ(rcRead<const VertexBuffer*>(s.streamRecord, rc::VS_BUFFERS), s.vertices);
    // The index buffer pointer sits one pointer width (RC_PTR) after the vertex buffer pointer in
    // the stream record.
    EXPECT_EQ(rcRead<const IndexBuffer*>(s.streamRecord, rc::VS_BUFFERS + RC_PTR), s.indices);
    ASSERT_EQ(s.levelCount, 4u);
    const uint32_t starts[4] = {0, 60, 300, 1260}, counts[4] = {60, 240, 960, 3840};
    std::vector<std::vector<uint8_t>> draws;
    for (uint32_t level = 0; level < 4; ++level)
    {
        const uint8_t* d = s.levelDraw[level];
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[0], RC_DRAW_INDEXED);
        EXPECT_EQ(d[rc::DI_TYPE], 4);
        EXPECT_EQ(rcRead<uint16_t>(d, rc::DI_BASE), 0u);
        // DI_COUNT holds triangles and DI_INDICES holds indices: level 3 has 3840 indices, which
        // is 1280 triangles.
        EXPECT_EQ(rcRead<uint16_t>(d, rc::DI_COUNT), counts[level] / 3);
        EXPECT_EQ(rcRead<uint32_t>(d, rc::DI_START), starts[level]);
        EXPECT_EQ(rcRead<uint32_t>(d, rc::DI_INDICES), counts[level]);
        // The record bytes are copied because the shape is freed and rebuilt below, and the
        // rebuilt records must match these.
        draws.emplace_back(d, d + rc::DI_BYTES);
    }
    // The device copy holds halves (x, y, z, 1) of the built positions.
    const ShapeGeometry g = BuildSphereShape();
    const std::vector<uint8_t>* bytes = device->BufferData(s.vertices->device[0]);
    ASSERT_NE(bytes, nullptr);
    // Each vertex takes 8 bytes on the device: four half floats.
    ASSERT_GE(bytes->size(), 858u * 8);
    for (uint32_t v : {0u, 11u, 12u, 500u, 857u})
    {
        const uint16_t* h = reinterpret_cast<const uint16_t*>(bytes->data()) + 4 * v;
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(qmHalfToFloat(h[c]), g.positions[3 * v + c], 1e-3) << v;
        EXPECT_EQ(qmHalfToFloat(h[3]), 1.0f);
    }
    const std::vector<uint8_t>* indexBytes = device->BufferData(s.indices->device[0]);
    ASSERT_NE(indexBytes, nullptr);
    ASSERT_GE(indexBytes->size(), 5100u * 2);
    // The 16-bit indices reach the device unchanged, in the built order.
    EXPECT_EQ(std::vector<uint16_t>(reinterpret_cast<const uint16_t*>(indexBytes->data()),
                                    reinterpret_cast<const uint16_t*>(indexBytes->data()) + 5100),
              g.indices);

    CSphereShapeProducer::Release();
    // After one of the two releases, the shape and its records are still alive.
    EXPECT_EQ(s.refCount, 1);
    EXPECT_NE(s.levelDraw[3], nullptr);
    CSphereShapeProducer::Release();
    EXPECT_EQ(s.refCount, 0);
    EXPECT_EQ(s.streamRecord, nullptr);
    EXPECT_EQ(s.vertices, nullptr);
    // The last release gives back the shape's format container acquire, leaving none held.
    EXPECT_EQ(FormatContainerAcquireCount(), 0);
    CSphereShapeProducer::Release(); // an extra release changes nothing
    EXPECT_EQ(s.refCount, 0);

    // Acquiring again rebuilds the shape, and its draw records come out byte-identical to the
    // first build's.
    CSphereShapeProducer::Acquire();
    for (uint32_t level = 0; level < 4; ++level)
        EXPECT_EQ(std::vector<uint8_t>(s.levelDraw[level], s.levelDraw[level] + rc::DI_BYTES), draws[level]);
    CSphereShapeProducer::Release();
}

TEST_F(ShapeTest, BoxAndConeRecordsCoverTheirLevels)
{
    BoxShapeProducer::Acquire();
    CConeShapeProducer::Acquire();
    ASSERT_EQ(BoxShapeProducer::shape.levelCount, 2u);
    ASSERT_EQ(CConeShapeProducer::shape.levelCount, 3u);
    // The box's level 1 starts after its 36 coarse indices and draws 2304 / 3 = 768 triangles; the
    // cone's level 2 starts at 90 + 120 = 210 and draws 2400 / 3 = 800.
    EXPECT_EQ(rcRead<uint32_t>(BoxShapeProducer::shape.levelDraw[1], rc::DI_START), 36u);
    EXPECT_EQ(rcRead<uint16_t>(BoxShapeProducer::shape.levelDraw[1], rc::DI_COUNT), 768u);
    EXPECT_EQ(rcRead<uint32_t>(CConeShapeProducer::shape.levelDraw[2], rc::DI_START), 210u);
    EXPECT_EQ(rcRead<uint16_t>(CConeShapeProducer::shape.levelDraw[2], rc::DI_COUNT), 800u);
    EXPECT_EQ(BoxShapeProducer::shape.vertices->count, 394u);
    EXPECT_EQ(CConeShapeProducer::shape.indices->count, 2610u);
    // Each producer holds one format container acquire while it is alive.
    EXPECT_EQ(FormatContainerAcquireCount(), 2);
    CConeShapeProducer::Release();
    BoxShapeProducer::Release();
    EXPECT_EQ(FormatContainerAcquireCount(), 0);
}

TEST_F(ShapeTest, FullScreenTriangleCoversTheClipSquare)
{
    FullScreenShapeProducer* a = FullScreenShapeProducer::Acquire(nullptr);
    FullScreenShapeProducer* b = FullScreenShapeProducer::Acquire(nullptr);
    ASSERT_NE(a, nullptr);
    // Acquire hands out one shared producer, so a second call returns the same pointer.
    EXPECT_EQ(a, b);
    ASSERT_NE(a->drawRecord, nullptr);
    EXPECT_EQ(a->drawRecord[0], RC_DRAW_PRIMITIVES);
    EXPECT_EQ(rcRead<uint16_t>(a->drawRecord, rc::DP_COUNT), 1u);
    EXPECT_EQ(rcRead<uint32_t>(a->drawRecord, rc::DP_VERTICES), 3u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_NE(a->streamRecord[i], nullptr);
        EXPECT_EQ(a->streamRecord[i][0], RC_SET_VERTEX_STREAMS);
        EXPECT_EQ(rcRead<const VertexBuffer*>(a->streamRecord[i], rc::VS_BUFFERS), a->buffer[i]);
        // Buffer 0 uses 8-byte vertices; buffer 1 uses 16-byte vertices, read below as four
        // floats: x, y, u, v.
        EXPECT_EQ(a->format[i]->streamStride[0], i ? 16 : 8);
    }
    const std::vector<uint8_t>* bytes = device->BufferData(a->buffer[1]->device[0]);
    ASSERT_NE(bytes, nullptr);
    const float* v = reinterpret_cast<const float*>(bytes->data());
    // uv at a clip point by barycentric weights over the three vertices.
    auto uvAt = [&](double x, double y)
    {
        // The positions sit at floats 0, 4 and 8, each followed by its uv.
        const double x0 = v[0], y0 = v[1], x1 = v[4], y1 = v[5], x2 = v[8], y2 = v[9];
        const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        const double w0 = ((y1 - y2) * (x - x2) + (x2 - x1) * (y - y2)) / det;
        const double w1 = ((y2 - y0) * (x - x2) + (x0 - x2) * (y - y2)) / det;
        const double w2 = 1 - w0 - w1;
        // Non-negative weights at each corner of the clip square show that the one triangle covers
        // the whole square.
        EXPECT_GE(std::min({w0, w1, w2}), 0.0) << x << "," << y; // inside the triangle
        return std::vector<double>{w0 * v[2] + w1 * v[6] + w2 * v[10], w0 * v[3] + w1 * v[7] + w2 * v[11]};
    };
    // The clip corner (1, 1) maps to uv (1, 0) and (-1, -1) maps to (0, 1), so v runs opposite to
    // clip y.
    EXPECT_EQ(uvAt(1, 1), (std::vector<double>{1, 0}));
    EXPECT_EQ(uvAt(-1, -1), (std::vector<double>{0, 1}));
    EXPECT_EQ(uvAt(-1, 1), (std::vector<double>{0, 0}));
    EXPECT_EQ(uvAt(1, -1), (std::vector<double>{1, 1}));
    FullScreenShapeProducer::Release(a);
    // Release takes the caller's pointer by reference and nulls it, dropping the count from 2 to
    // 1.
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), 1);
    FullScreenShapeProducer::Release(b);
    EXPECT_EQ(FullScreenShapeProducer::RefCount(), 0);
}
