// Light-volume and full-screen shape producers.
#include "render/ShapeProducers.h"

#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "render/DynamicContainers.h"
#include "render/RenderCommand.h"

#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace
{
// Primitive type given to every draw record these producers write.
constexpr uint8_t kShapeTriangleList = 4;
constexpr uint32_t kStaticShadowed = 5; // managed, with a system-memory copy

uint16_t Midpoint(std::vector<float>& p, std::map<std::pair<uint16_t, uint16_t>, uint16_t>& edges, uint16_t a,
                  uint16_t b)
{
    // Keying each edge by its ordered vertex pair means that an edge shared by two triangles gets
    // a single midpoint vertex.
    const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    auto it = edges.find(key);
    if (it != edges.end())
        return it->second;
    // The index is taken before the push, so it is the new vertex's index. The new position is the
    // average of the two endpoints' x, y and z.
    const uint16_t m = uint16_t(p.size() / 3);
    for (uint32_t c = 0; c < 3; ++c)
        p.push_back(0.5f * (p[3 * a + c] + p[3 * b + c]));
    edges.emplace(key, m);
    return m;
}

// Each level of depth splits a triangle into four: three corner triangles and a middle one, all
// keeping the a, b, c winding. Depth d gives 4^d triangles per input triangle, so depth 3 gives
// 64.
void SubdivideOne(std::vector<float>& p, std::map<std::pair<uint16_t, uint16_t>, uint16_t>& edges, uint16_t a,
                  uint16_t b, uint16_t c, uint32_t depth, std::vector<uint16_t>& out)
{
    if (depth == 0)
    {
        out.insert(out.end(), {a, b, c});
        return;
    }
    const uint16_t ab = Midpoint(p, edges, a, b), bc = Midpoint(p, edges, b, c),
                   ca = Midpoint(p, edges, c, a);
    SubdivideOne(p, edges, a, ab, ca, depth - 1, out);
    SubdivideOne(p, edges, ab, b, bc, depth - 1, out);
    SubdivideOne(p, edges, ca, bc, c, depth - 1, out);
    SubdivideOne(p, edges, ab, bc, ca, depth - 1, out);
}

// Appends one level (local positions and indices) to the geometry.
void AddLevel(ShapeGeometry& g, const std::vector<float>& positions, const std::vector<uint16_t>& indices)
{
    // base is the vertex count before appending. The level's indices are offset by it, so each
    // level addresses its own vertices in the shared arrays. levelStart and levelCount record
    // where the level's indices begin and how many there are.
    const uint16_t base = uint16_t(g.positions.size() / 3);
    g.levelStart.push_back(uint32_t(g.indices.size()));
    g.levelCount.push_back(uint32_t(indices.size()));
    g.positions.insert(g.positions.end(), positions.begin(), positions.end());
    for (uint16_t i : indices)
        g.indices.push_back(uint16_t(i + base));
}

void ConeLevel(uint32_t n, std::vector<float>& p, std::vector<uint16_t>& t)
{
    const double pi = 3.14159265358979323846;
    // Rim vertices lie on radius 1/cos(pi/n) at z = 1, which puts each rim edge's midpoint at
    // distance 1 from the axis.
    const double r = 1.0 / std::cos(pi / n);
    for (uint32_t k = 0; k < n; ++k)
        p.insert(p.end(), {float(r * std::cos(2 * pi * k / n)), float(-r * std::sin(2 * pi * k / n)), 1.0f});
    // Vertex n is the base centre (0,0,1) and vertex n+1 is the apex at the origin. The first loop
    // fans the base cap around the centre and the second joins each rim edge to the apex. For n =
    // 15 this gives 17 vertices and 30 triangles.
    p.insert(p.end(), {0, 0, 1, 0, 0, 0});
    for (uint32_t k = 0; k < n; ++k)
        t.insert(t.end(), {uint16_t(n), uint16_t((k + 1) % n), uint16_t(k)});
    for (uint32_t k = 0; k < n; ++k)
        t.insert(t.end(), {uint16_t((k + 1) % n), uint16_t(n + 1), uint16_t(k)});
}

// Writes format 10 vertices (x, y, z, 1 as halves) through the display layer's conversion.
bool FillShapeVertices(VertexBuffer* vb, VertexFormat* format, const std::vector<float>& p)
{
    uint8_t* out = vb ? static_cast<uint8_t*>(qdLockVertexBuffer(vb, 0)) : nullptr;
    // If the lock fails, the buffer is left unfilled.
    if (!out)
        return false;
    VertexWriter w = {};
    w.format = format;
    for (size_t i = 0; i < p.size() / 3; ++i)
    {
        w.values[QD_USAGE_POSITION] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 1.0f};
        // Each vertex takes 8 bytes, four halves, so vertex i starts at byte 8*i.
        w.write = out + 8 * i;
        qdWriteVertex(w, 0, 0);
    }
    qdVertexBufferUnlock(vb, uint32_t(p.size() / 3), 1);
    return true;
}

bool FillShapeIndices(IndexBuffer* ib, const std::vector<uint16_t>& indices)
{
    void* out = ib ? qdIndexBufferLock(ib, 0) : nullptr;
    if (!out)
        return false;
    // Each index is 2 bytes.
    std::memcpy(out, indices.data(), indices.size() * 2);
    qdIndexBufferUnlock(ib, uint32_t(indices.size()), 1);
    return true;
}

// Measures then writes the stream record and one draw per level.
uint32_t WriteShapeRecords(uint8_t* out, uint32_t room, VolumeShape& s, const ShapeGeometry& g,
                           VertexFormat* f)
{
    uint32_t at = 0;
    const VertexBuffer* stream = s.vertices;
    // Called twice. With a null out it only sums the sizes; with storage it also keeps each
    // record's address in the shape. The stream record comes first, then one DrawIndexed per
    // level, using that level's start and count and count/3 triangles.
    const uint32_t size = rcWriteVertexStreams(out, room, 0, f, &stream, 1, s.indices);
    if (out && size <= room)
        s.streamRecord = out;
    at += size;
    for (size_t i = 0; i < g.levelStart.size(); ++i)
    {
        uint8_t* p = out ? out + at : nullptr;
        // left is clamped at zero so that the measuring pass, or a short buffer, never passes a
        // wrapped room.
        const uint32_t left = room > at ? room - at : 0;
        const uint32_t n = rcWriteDrawIndexed(p, left, kShapeTriangleList, 0, uint16_t(g.levelCount[i] / 3),
                                              g.levelStart[i], g.levelCount[i]);
        if (p && n <= left)
            s.levelDraw[i] = p;
        at += n;
    }
    return at;
}

void AcquireShape(VolumeShape& s, const char* vertexName, const char* indexName, ShapeGeometry (*build)())
{
    // Only the first Acquire builds the shape; later calls just add to the count, and each must be
    // paired with a Release.
    if (s.refCount++ != 0)
        return;
    // Format containers are held for as long as the shape lives and are released in ReleaseShape.
    AcquireFormatContainers();
    AllocDesc desc = *qkAllocDesc(QK_AD_RENDER);
    desc.flags |= QK_ALLOC_NO_POOL;
    const ShapeGeometry g = build();
    VertexFormat* f = FormatContainerVertexFormat(10);
    const uint32_t vertexCount = uint32_t(g.positions.size() / 3);
    // A buffer that fails stays null: the records still name it and its draws show nothing.
    if (qdCreateVertexBufferForFormat(vertexName, &s.vertices, vertexCount, f, kStaticShadowed, &desc, 0, 0))
        FillShapeVertices(s.vertices, f, g.positions);
    if (qdCreateIndexBuffer(indexName, &s.indices, uint32_t(g.indices.size()), kStaticShadowed, &desc))
        FillShapeIndices(s.indices, g.indices);
    s.levelCount = uint32_t(g.levelStart.size());
    // Measure, allocate, then write. If the allocation fails, storage stays null and no record
    // addresses are stored.
    const uint32_t size = WriteShapeRecords(nullptr, 0, s, g, f);
    s.storage = static_cast<uint8_t*>(qkAllocate(size, &desc, QK_KIND_RAW, 8, "ShapeProducer", 0));
    if (s.storage)
        WriteShapeRecords(s.storage, size, s, g, f);
}

void ReleaseShape(VolumeShape& s)
{
    // A Release without a matching Acquire does nothing. Only the last Release frees the shape,
    // and resetting it to empty lets a later Acquire rebuild it.
    if (s.refCount <= 0 || --s.refCount != 0)
        return;
    qkFree(s.storage);
    qdDestroyVertexBuffer(s.vertices);
    qdDestroyIndexBuffer(s.indices);
    s = VolumeShape{};
    ReleaseFormatContainers();
}
} // namespace

void SubdivideTriangles(std::vector<float>& positions, const std::vector<uint16_t>& triangles, uint32_t depth,
                        std::vector<uint16_t>& out)
{
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> edges;
    // Any trailing indices that do not make a whole triangle are ignored. One edge map is used for
    // the whole call, so neighbouring triangles share midpoints.
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        SubdivideOne(positions, edges, triangles[i], triangles[i + 1], triangles[i + 2], depth, out);
}

ShapeGeometry BuildBoxShape()
{
    // Eight corners, spanning x and y from -0.5 to 0.5 and z from 0 to 1, joined into 12
    // triangles.
    const std::vector<float> corners = {0.5f, 0.5f,  1, -0.5f, 0.5f,  1, -0.5f, 0.5f,  0, 0.5f, 0.5f,  0,
                                        0.5f, -0.5f, 1, -0.5f, -0.5f, 1, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0};
    const std::vector<uint16_t> box = {0, 3, 1, 3, 2, 1, 7, 4, 5, 7, 5, 6, 6, 1, 2, 6, 5, 1,
                                       4, 3, 0, 4, 7, 3, 7, 2, 3, 7, 6, 2, 5, 0, 1, 5, 4, 0};
    ShapeGeometry g;
    AddLevel(g, corners, box);
    // Working on a copy of the corners makes the midpoints append after the 8 corners. Depth 3
    // turns the 12 triangles into 768.
    std::vector<float> p = corners;
    std::vector<uint16_t> fine;
    SubdivideTriangles(p, box, 3, fine);
    AddLevel(g, p, fine);
    return g;
}

ShapeGeometry BuildConeShape()
{
    ShapeGeometry g;
    // Three levels, with 15, 20 and 25 rim vertices.
    for (uint32_t n : {15u, 20u, 25u})
    {
        std::vector<float> p;
        std::vector<uint16_t> t;
        ConeLevel(n, p, t);
        // Only the 25-side level is subdivided. Depth 2 turns its 50 triangles into 800.
        if (n == 25)
        {
            std::vector<uint16_t> fine;
            SubdivideTriangles(p, t, 2, fine);
            t.swap(fine);
        }
        AddLevel(g, p, t);
    }
    return g;
}

ShapeGeometry BuildSphereShape()
{
    const float a = 0.5257f, b = 0.8507f;
    // Twelve vertices and twenty faces.
    const std::vector<float> ico = {0, a,  b, 0,  -a, b, 0, a, -b, 0,  -a, -b, a, b, 0,  -a, b, 0,
                                    a, -b, 0, -a, -b, 0, b, 0, a,  -b, 0,  a,  b, 0, -a, -b, 0, -a};
    const std::vector<uint16_t> faces = {0,  1, 8, 0, 9, 1, 0,  8,  4,  0, 4,  5, 0,  5, 9, 2,  3, 11, 2, 11,
                                         5,  2, 5, 4, 2, 4, 10, 2,  10, 3, 1,  9, 7,  1, 7, 6,  1, 6,  8, 3,
                                         10, 6, 3, 6, 7, 3, 7,  11, 4,  8, 10, 5, 11, 9, 6, 10, 8, 7,  9, 11};
    ShapeGeometry g;
    for (uint32_t level = 0; level < 4; ++level)
    {
        std::vector<float> p = ico;
        std::vector<uint16_t> t;
        // Levels 0 to 3 use subdivision depth equal to the level, giving 20, 80, 320 and 1280
        // triangles.
        SubdivideTriangles(p, faces, level, t);
        const float r = CSphereShapeProducer::levelRadius[level];
        for (size_t i = 0; i < p.size(); i += 3)
        {
            // Each vertex is normalised and then scaled, so every vertex of the level lies at
            // distance levelRadius[level] from the origin.
            const float len = std::sqrt(p[i] * p[i] + p[i + 1] * p[i + 1] + p[i + 2] * p[i + 2]);
            for (uint32_t c = 0; c < 3; ++c)
                p[i + c] *= r / len;
        }
        AddLevel(g, p, t);
    }
    return g;
}

// Each producer has one static shape, shared by every user and counted by Acquire and Release.
VolumeShape BoxShapeProducer::shape = {};
VolumeShape CConeShapeProducer::shape = {};
VolumeShape CSphereShapeProducer::shape = {};
const float CConeShapeProducer::levelScale[3] = {1.0223410f, 1.0124650f, 1.0079480f};
const float CSphereShapeProducer::levelRadius[4] = {1.1870f, 1.0635f, 1.0174f, 1.0042f};

void BoxShapeProducer::Acquire()
{
    // The two names are given to the vertex buffer and the index buffer.
    AcquireShape(shape, "BoxShapeProducer", "_shapeBox", BuildBoxShape);
}

void BoxShapeProducer::Release()
{
    ReleaseShape(shape);
}

void CConeShapeProducer::Acquire()
{
    AcquireShape(shape, "CConeShapeProducer", "_shapeCone", BuildConeShape);
}

void CConeShapeProducer::Release()
{
    ReleaseShape(shape);
}

void CSphereShapeProducer::Acquire()
{
    AcquireShape(shape, "CSphereShapeProducer", "_shapeSphere", BuildSphereShape);
}

void CSphereShapeProducer::Release()
{
    ReleaseShape(shape);
}

namespace
{
// The single shared full-screen producer, its reference count and the descriptor used for its
// allocations.
FullScreenShapeProducer* g_fullScreen = nullptr;
int32_t g_fullScreenCount = 0;
AllocDesc g_fullScreenDesc = {};

// Buffers are made only with a display device. Without one the display has shut down, freeing every
// buffer still listed, or is closed and frees them when it shuts down: either way they are its to free.
bool DisplayKeepsBuffers()
{
    return qdGetDevice() != nullptr;
}

VertexFormatDesc FullScreenDesc(bool uv)
{
    VertexFormatDesc d = {};
    // Position only takes 8 bytes per vertex, two floats; with UV it takes 16. elementCount
    // decides whether the texcoord element at offset 8 is used.
    d.vertexSize = d.streamStride[0] = uv ? 16 : 8;
    d.elementCount = uv ? 2 : 1;
    d.elements[0] = {0, 0, 2, 0, QD_KIND_FLOAT, QD_USAGE_POSITION, 0};
    d.elements[1] = {0, 8, 2, 0, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0, 0};
    return d;
}

uint32_t WriteFullScreenRecords(FullScreenShapeProducer& s, uint8_t* out, uint32_t room)
{
    // Same two-pass scheme as the volume shapes: two stream records, the position-only one and the
    // UV one, then one draw, then a constant-matrices record.
    uint32_t at = 0;
    for (uint32_t i = 0; i < 2; ++i)
    {
        uint8_t* p = out ? out + at : nullptr;
        const uint32_t left = room > at ? room - at : 0;
        const VertexBuffer* b = s.buffer[i];
        const uint32_t n = rcWriteVertexStreams(p, left, 0, s.format[i], &b, 1, nullptr);
        if (p && n <= left)
            s.streamRecord[i] = p;
        at += n;
    }
    uint8_t* p = out ? out + at : nullptr;
    const uint32_t left = room > at ? room - at : 0;
    // A single triangle. The positions (-1,-3), (-1,1) and (3,1) cover the square from -1 to 1,
    // with its corner (1,-1) lying on the long edge. The UVs (0,2), (0,0) and (2,0) then run from
    // 0 to 1 across that square.
    const uint32_t n = rcWriteDrawPrimitives(p, left, kShapeTriangleList, 1, 0, 3);
    if (p && n <= left)
        s.drawRecord = p;
    at += n;
    // Two 4x4 identity matrices.
    static const float identity[32] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    p = out ? out + at : nullptr;
    const uint32_t t = rcWriteConstantMatrices(p, room > at ? room - at : 0, nullptr, identity);
    if (p && t <= room - at)
        s.transformRecord = p;
    return at + t;
}
} // namespace

FullScreenShapeProducer* FullScreenShapeProducer::Acquire(const AllocDesc* desc)
{
    // Only the first Acquire builds. Later calls return the same producer and add to the count.
    if (g_fullScreenCount++ != 0)
        return g_fullScreen;
    // A given descriptor is copied. Without one, the render descriptor is used with delayed free
    // added.
    if (desc)
        g_fullScreenDesc = *desc;
    else
    {
        g_fullScreenDesc = *qkAllocDesc(QK_AD_RENDER);
        g_fullScreenDesc.flags |= QK_ALLOC_DELAYED_FREE;
    }
    auto* s = static_cast<FullScreenShapeProducer*>(qkAllocate(
        sizeof(FullScreenShapeProducer), &g_fullScreenDesc, QK_KIND_RAW, 8, "FullScreenShapeProducer", 0));
    if (!s)
    {
        // Resetting the count lets the next Acquire try again.
        g_fullScreenCount = 0;
        return nullptr;
    }
    *s = FullScreenShapeProducer{};
    static const float position[6] = {-1, -3, -1, 1, 3, 1};
    static const float positionUv[12] = {-1, -3, 0, 2, -1, 1, 0, 0, 3, 1, 2, 0};
    const char* names[2] = {"FullScreenShapeProducer::Position", "FullScreenShapeProducer::Position1UV"};
    const float* data[2] = {position, positionUv};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const VertexFormatDesc d = FullScreenDesc(i == 1);
        s->format[i] = qdCreateVertexFormat(&d, QD_CUSTOM_FORMAT_ID, 0, &g_fullScreenDesc);
        // A buffer is made only when its format was made, and it is filled only when it was made.
        // The stream records are written either way.
        if (s->format[i] && qdCreateVertexBufferForFormat(names[i], &s->buffer[i], 3, s->format[i],
                                                          QD_VB_SINGLE, nullptr, 0, 0))
            qdVertexBufferWrite(s->buffer[i], data[i], 3 * d.streamStride[0]);
    }
    const uint32_t size = WriteFullScreenRecords(*s, nullptr, 0);
    s->storage = static_cast<uint8_t*>(
        qkAllocate(size, &g_fullScreenDesc, QK_KIND_RAW, 8, "FullScreenShapeProducer", 0));
    if (s->storage)
        WriteFullScreenRecords(*s, s->storage, size);
    // The producer is published even if its record storage could not be had.
    g_fullScreen = s;
    return s;
}

void FullScreenShapeProducer::Release(FullScreenShapeProducer*& handle)
{
    if (!handle)
        return;
    // The caller's pointer is cleared even when other references keep the producer alive.
    handle = nullptr;
    if (g_fullScreenCount <= 0 || --g_fullScreenCount != 0)
        return;
    FullScreenShapeProducer* s = g_fullScreen;
    g_fullScreen = nullptr;
    const bool ownBuffers = DisplayKeepsBuffers();
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Buffers are destroyed here only while a display device exists.
        if (ownBuffers)
            qdDestroyVertexBuffer(s->buffer[i]);
        qdDestroyVertexFormat(s->format[i]); // formats are ours whatever the display did
    }
    // The record storage is freed first, then the producer itself.
    qkFree(s->storage);
    qkFree(s);
}

int32_t FullScreenShapeProducer::RefCount()
{
    return g_fullScreenCount;
}
