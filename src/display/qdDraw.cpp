// Draw calls: engine primitive kinds from user memory, vertex buffers and indexed buffers.
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Pairs the backend primitive with a flag saying the engine kind is drawn as separate four-vertex
// groups, each group being two triangles of a strip or fan.
struct KindInfo
{
    plGfxPrimitive type;
    bool quads;
};

// Maps an engine primitive kind to what the device draws. A kind it does not know becomes a point
// list, while qdPrimitiveCount answers 0 for such a kind.
KindInfo Kind(uint32_t kind)
{
    switch (kind)
    {
    case QD_PRIM_POINTS:
        return {plGfxPrimitive::PointList, false};
    case QD_PRIM_LINES:
        return {plGfxPrimitive::LineList, false};
    case QD_PRIM_LINE_STRIP:
        return {plGfxPrimitive::LineStrip, false};
    case QD_PRIM_TRIANGLES:
        return {plGfxPrimitive::TriangleList, false};
    case QD_PRIM_TRIANGLE_STRIP:
        return {plGfxPrimitive::TriangleStrip, false};
    case QD_PRIM_TRIANGLE_FAN:
        return {plGfxPrimitive::TriangleFan, false};
    case QD_PRIM_QUAD_STRIPS:
        return {plGfxPrimitive::TriangleStrip, true};
    // QD_PRIM_KIND_7 draws as one continuous strip, unlike QD_PRIM_QUAD_STRIPS, which is cut into
    // groups of four.
    case QD_PRIM_KIND_7:
        return {plGfxPrimitive::TriangleStrip, false};
    case QD_PRIM_QUAD_FANS:
        return {plGfxPrimitive::TriangleFan, true};
    default:
        return {plGfxPrimitive::PointList, false};
    }
}

// A device is handed out only while the display flags say open, a device object exists and it has
// been created; otherwise every draw below returns without drawing.
plGfxDevice* DrawDevice()
{
    return (qdDisplay.flags & QD_DISPLAY_OPEN) && qdDisplay.device && qdDisplay.deviceCreated
               ? qdDisplay.device
               : nullptr;
}

// Draws without a current vertex shader take the device's own program, which reads the draw matrix
// from vertex registers 0..3.
uint32_t g_uploadedSerial = 0xFFFFFFFFu;
// Remembers which device last received the matrix. A different device object, for example one made
// again after a reset, forces a fresh upload even when the serial has not changed.
const void* g_uploadedFor = nullptr;

// Applies the bindings before each draw. A non-null applyShaders hook replaces all of this. With a
// current vertex shader only the shader bindings are applied. Without one, the draw matrix is also
// uploaded to registers 0..3, but only when the transform serial or the device has changed since
// the last upload.
void ApplyShaders(plGfxDevice* device)
{
    if (const auto apply = qdGetDisplayHooks().applyShaders)
    {
        apply();
        return;
    }
    // Clearing the device here means that the next draw without a vertex shader uploads the matrix
    // again, because the shader path may have used those registers.
    if (qdGetVertexShader())
    {
        qdApplyCurrentShaders();
        g_uploadedFor = nullptr;
        return;
    }
    qdApplyCurrentShaders();
    const TransformState& t = qdDisplay.transforms;
    // The serial starts at 0xFFFFFFFF and qdInvalidateDrawConstants sets it back to that value, so
    // the first draw after either one uploads the matrix.
    if (t.transformSerial == g_uploadedSerial && g_uploadedFor == device)
        return;
    Matrix44 m;
    qdCurrentDrawMatrixT(m);
    device->SetVertexShaderConstantF(0, &m.m[0][0], 4);
    g_uploadedSerial = t.transformSerial;
    g_uploadedFor = device;
}

// Formats without an element description get one built from the offset table, so that every
// stock id can be drawn from user memory.
VertexFormat* g_offsetFormats[QD_STOCK_FORMAT_COUNT] = {};

// Builds, and caches per stock id, a format from the offset table. Callers index g_offsetFormats
// with ids below QD_STOCK_FORMAT_COUNT only.
VertexFormat* OffsetTableFormat(uint32_t id)
{
    if (g_offsetFormats[id])
    {
        // A cached format without a declaration is destroyed and built again rather than returned.
        if (!g_offsetFormats[id]->declaration)
        {
            qdDestroyVertexFormat(g_offsetFormats[id]);
            g_offsetFormats[id] = nullptr;
        }
        else
            return g_offsetFormats[id];
    }
    uint32_t size = qdGetVertexFormatStride(id);
    // vertexSize and streamStride are 8-bit fields, so a stride of 0 or above 255 cannot be
    // described and the format is refused.
    if (size == 0 || size > 255)
        return nullptr;
    int32_t o[7];
    // The third and fourth offset arguments are stored swapped: o[2] holds the colour and
    // o[3]..o[6] hold the four coordinate sets.
    qdGetVertexFormatOffsets(id, &o[0], &o[1], &o[3], &o[2], &o[4], &o[5], &o[6]);
    VertexFormatDesc d = {};
    d.vertexSize = static_cast<uint8_t>(size);
    d.streamStride[0] = static_cast<uint8_t>(size);
    auto add = [&](int32_t off, uint8_t comps, int32_t kind, int32_t usage, int32_t semantic)
    {
        // A negative offset means the format lacks that element. For example, position at 0 and
        // colour at 12 with every other offset negative gives two elements.
        if (off >= 0)
            d.elements[d.elementCount++] = {0, static_cast<uint8_t>(off), comps, 0, kind, usage, semantic};
    };
    add(o[0], 3, QD_KIND_FLOAT, QD_USAGE_POSITION, 0);
    add(o[1], 3, QD_KIND_FLOAT, QD_USAGE_NORMAL, 2);
    add(o[2], 4, QD_KIND_COLOUR, QD_USAGE_COLOUR0, 6);
    for (int tc = 0; tc < 4; ++tc)
        add(o[3 + tc], 2, QD_KIND_FLOAT, QD_USAGE_TEXCOORD0 + tc, 10 + tc);
    if (d.elementCount == 0)
        return nullptr;
    // The id is passed through as the format's own id, so a later lookup by id can find the built
    // format.
    g_offsetFormats[id] = qdCreateVertexFormat(&d, static_cast<int32_t>(id), 0, nullptr);
    return g_offsetFormats[id];
}

// Prefers the instanced stock variant while instancing is active, then the plain stock format,
// then one built from the offset table; the answer may be null.
VertexFormat* DrawFormat(uint32_t id)
{
    VertexFormat* f = nullptr;
    if (qdDisplay.instancingActive)
        f = qdGetStockVertexFormat(id, 1);
    if (!f)
        f = qdGetStockVertexFormat(id, 0);
    if (!f)
        f = OffsetTableFormat(id);
    return f;
}
} // namespace

// Turns a vertex count into a primitive count. For example, 5 vertices give 2 lines, 3 strip or
// fan triangles, or 4 line-strip segments, and 10 vertices give 2 quads. Too few vertices give 0.
uint32_t qdPrimitiveCount(uint32_t kind, uint32_t n)
{
    switch (kind)
    {
    case QD_PRIM_POINTS:
        return n;
    case QD_PRIM_LINES:
        return n / 2;
    case QD_PRIM_LINE_STRIP:
        return n ? n - 1 : 0;
    case QD_PRIM_TRIANGLES:
        return n / 3;
    case QD_PRIM_TRIANGLE_STRIP:
    case QD_PRIM_TRIANGLE_FAN:
        return n >= 2 ? n - 2 : 0;
    case QD_PRIM_QUAD_STRIPS:
    case QD_PRIM_QUAD_FANS:
        return n / 4;
    default:
        return 0;
    }
}

// Draws straight from user memory.
void qdDrawVerticesOfFormat(uint32_t kind, const void* vertices, uint32_t count, uint32_t stockFormatId)
{
    plGfxDevice* device = DrawDevice();
    if (!device || !vertices)
        return;
    uint32_t stride;
    // A stock id also selects its shaders and sets its format. The custom id draws with whatever
    // format is current, taking the stride from it. Any other id draws nothing.
    if (stockFormatId < QD_STOCK_FORMAT_COUNT)
    {
        qdSelectShadersForFormat(stockFormatId, false);
        qdSetVertexFormat(DrawFormat(stockFormatId), 0);
        stride = qdGetVertexFormatStride(stockFormatId);
    }
    else if (stockFormatId == static_cast<uint32_t>(QD_CUSTOM_FORMAT_ID))
        stride = qdDisplay.currentFormat ? qdDisplay.currentFormat->vertexSize : 0;
    else
        return;
    if (stride == 0)
        return;
    // DrawPrimitiveUP reads from user memory, so a bound stream buffer is unbound first.
    if (qdDisplay.streamBuffer)
        qdSetVertexBuffer(nullptr);
    ApplyShaders(device);
    KindInfo k = Kind(kind);
    if (k.quads)
    {
        const uint8_t* p = static_cast<const uint8_t*>(vertices);
        // Only whole groups of four are drawn, each at byte offset s × stride. For example, 10
        // vertices with a 24-byte stride draw at bytes 0 and 96, and the last 2 vertices are
        // dropped.
        for (uint32_t s = 0; s + 4 <= count; s += 4)
            device->DrawPrimitiveUP(k.type, 2, p + static_cast<size_t>(s) * stride, stride);
        return;
    }
    device->DrawPrimitiveUP(k.type, qdPrimitiveCount(kind, count), vertices, stride);
}

// Draws with stock format 0.
void qdDrawVertices(uint32_t kind, const void* vertices, uint32_t count)
{
    qdDrawVerticesOfFormat(kind, vertices, count, 0);
}

// Draws count vertices from startVertex of a bound vertex buffer.
void qdDrawVertexBuffer(uint32_t kind, VertexBuffer* buffer, uint32_t startVertex, uint32_t count)
{
    plGfxDevice* device = DrawDevice();
    if (!device || !buffer)
        return;
    if (buffer->formatId >= 0)
        qdSelectShadersForFormat(static_cast<uint32_t>(buffer->formatId), false);
    qdSetVertexBuffer(buffer);
    // A buffer with its own format keeps it. Otherwise a stock id in range sets the stock or
    // offset-table format.
    if (!buffer->format && buffer->formatId >= 0 &&
        buffer->formatId < static_cast<int32_t>(QD_STOCK_FORMAT_COUNT))
        qdSetVertexFormat(DrawFormat(static_cast<uint32_t>(buffer->formatId)), 0);
    KindInfo k = Kind(kind);
    if (k.quads)
    {
        // Each four-vertex group is a separate two-triangle draw, and the bindings are applied
        // again before each one.
        for (uint32_t s = 0; s < count; s += 4)
        {
            ApplyShaders(device);
            device->DrawPrimitive(k.type, startVertex + s, 2);
        }
        return;
    }
    ApplyShaders(device);
    device->DrawPrimitive(k.type, startVertex, qdPrimitiveCount(kind, count));
}

// Draws count indices from startIndex, reading vertices from vertexBuffer. The true argument
// selects the indexed variant of the format's shaders.
void qdDrawIndexed(uint32_t kind, IndexBuffer* indexBuffer, uint32_t startIndex, uint32_t count,
                   VertexBuffer* vertexBuffer)
{
    plGfxDevice* device = DrawDevice();
    if (!device || !indexBuffer || !vertexBuffer)
        return;
    if (vertexBuffer->formatId >= 0)
        qdSelectShadersForFormat(static_cast<uint32_t>(vertexBuffer->formatId), true);
    qdSetVertexBuffer(vertexBuffer);
    if (!vertexBuffer->format && vertexBuffer->formatId >= 0 &&
        vertexBuffer->formatId < static_cast<int32_t>(QD_STOCK_FORMAT_COUNT))
        qdSetVertexFormat(DrawFormat(static_cast<uint32_t>(vertexBuffer->formatId)), 0);
    qdSetIndexBuffer(indexBuffer);
    KindInfo k = Kind(kind);
    if (k.quads)
    {
        // The whole range: starts run from startIndex up to startIndex + count.
        for (uint32_t s = startIndex; s < startIndex + count; s += 4)
        {
            ApplyShaders(device);
            // The base vertex and minimum index are 0, and the vertex range spans the whole
            // buffer.
            device->DrawIndexedPrimitive(k.type, 0, 0, vertexBuffer->count, s, 2);
        }
        return;
    }
    ApplyShaders(device);
    device->DrawIndexedPrimitive(k.type, 0, 0, vertexBuffer->count, startIndex,
                                 qdPrimitiveCount(kind, count));
}

// Only types 1 through 6 are accepted, and they go to the device unchanged as backend primitive
// values. Answers 1 when a draw was issued and 0 when it was refused.
int qdDrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                           uint32_t primitiveCount)
{
    plGfxDevice* device = DrawDevice();
    if (!device || type < 1 || type > 6 || !primitiveCount)
        return 0;
    ApplyShaders(device);
    device->DrawIndexedPrimitive(static_cast<plGfxPrimitive>(type), 0, minIndex, vertexCount, startIndex,
                                 primitiveCount);
    return 1;
}

// Forces the next draw to upload the matrix again and to rebind shaders, for example after the
// device has been replaced.
void qdInvalidateDrawConstants()
{
    g_uploadedSerial = 0xFFFFFFFFu;
    g_uploadedFor = nullptr;
    qdInvalidateShaderBindings();
}

// Destroys every cached offset-table format and empties the cache; OffsetTableFormat rebuilds them
// on demand.
void qdReleaseOffsetTableFormats()
{
    for (VertexFormat*& f : g_offsetFormats)
    {
        qdDestroyVertexFormat(f);
        f = nullptr;
    }
}
