// Screen-quad batching over the shared containers.
#include "render/QuadBatch.h"

#include "display/qdBuffers.h"
#include "kernel/qkMemory.h"
#include "render/DynamicContainers.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

#include <cstring>

namespace
{
constexpr uint8_t kQuadTriangleList = 4;

// The base vertex and the triangle count (indices / 3) are narrowed to 16 bits in the record.
void EmitQuadDraw(RenderLayer* layer, uint32_t indices, uint32_t base)
{
    const uint32_t size = rcWriteDrawIndexed(nullptr, 0, 0, 0, 0, 0, 0);
    uint8_t* record = layer->ArenaAppend(size);
    if (!record)
        return; // the arena is full: the draw drops for the frame
    rcWriteDrawIndexed(record, size, kQuadTriangleList, uint16_t(base), uint16_t(indices / 3), 0, indices);
    layer->AppendDraw(record);
}
} // namespace

// n counts quad vertices; four vertices take six indices, so n = 8 gives 12. Below six container
// indices nothing draws. A longer run is split into full draws of c indices, each advancing first
// by the (c / 3) * 2 vertices it covers, and the remainder is drawn last. With n = 1000 and c =
// 600 there are 1500 indices: 600 at first, 600 at first + 400, then 300 at first + 800.
void EmitQuadDraws(RenderLayer* layer, uint32_t n, uint32_t first)
{
    const uint32_t c = g_dynamicContainers[QUAD_INDEX_CONTAINER].currentCount;
    uint32_t indices = n + n / 2;
    if (!layer || c < 6 || indices == 0)
        return;
    if (indices > c)
    {
        for (uint32_t i = indices / c; i > 0; --i)
        {
            EmitQuadDraw(layer, c, first);
            first += (c / 3) * 2;
        }
        indices %= c;
    }
    if (indices)
        EmitQuadDraw(layer, indices, first);
}

// The containers acquired here are released in reverse order by the destructor. The stream command
// pairs the format's first vertex buffer with the quad index buffer. If allocation fails or the
// write size differs, streamCommand stays null and Flush appends draws without it.
QuadBatch::QuadBatch(RenderLayer* layer_, uint32_t format_, const AllocDesc* desc) : layer(layer_)
{
    AcquireFormatContainers();
    format = format_;
    AcquireDynamicContainers();
    indexContainer = QUAD_INDEX_CONTAINER;
    const VertexBuffer* stream0 =
        format < FORMAT_CONTAINER_COUNT ? g_formatContainers[format].buffer[0] : nullptr;
    const IndexBuffer* quads = g_dynamicContainers[QUAD_INDEX_CONTAINER].buffer;
    VertexFormat* vf = FormatContainerVertexFormat(format);
    const uint32_t size = rcWriteVertexStreams(nullptr, 0, 0, vf, &stream0, 1, quads);
    commandStorage = static_cast<uint8_t*>(
        qkAllocate(size, desc ? desc : qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW, 8, "QuadBatch", 0));
    if (commandStorage && rcWriteVertexStreams(commandStorage, size, 0, vf, &stream0, 1, quads) == size)
        streamCommand = commandStorage;
}

QuadBatch::~QuadBatch()
{
    qkFree(commandStorage);
    ReleaseDynamicContainers();
    format = FORMAT_CONTAINER_NONE;
    ReleaseFormatContainers();
}

// v is the container index of the new quad's first vertex. Flushing after the reservation is
// correct because the new quad is not yet counted in pendingVertices, so it starts the next run at
// v.
uint8_t* QuadBatch::Reserve()
{
    uint32_t v = 0;
    uint8_t* p = ReserveFormatVertices(format, 4, &v);
    if (!p)
        return nullptr;
    if (pendingVertices && firstVertex + pendingVertices != v)
        Flush();
    if (!pendingVertices)
        firstVertex = v;
    return p;
}

// Vertices are 24 bytes: position at 0, colour at 12, uv at 16. The corners take (left, top),
// (right, top), (right, bottom) and (left, bottom) in that order.
void QuadBatch::AddQuad(const float (*corners)[2], const uint32_t* colours, const float* uv, float z)
{
    uint8_t* p = format == 5 ? Reserve() : nullptr; // the layout below is format 5's
    if (!p)
        return;
    const float u[4] = {uv[0], uv[2], uv[2], uv[0]};
    const float v[4] = {uv[1], uv[1], uv[3], uv[3]};
    for (uint32_t i = 0; i < 4; ++i, p += 24)
    {
        const float f[3] = {corners[i][0], corners[i][1], z};
        std::memcpy(p, f, 12);
        std::memcpy(p + 12, &colours[i], 4);
        const float t[2] = {u[i], v[i]};
        std::memcpy(p + 16, t, 8);
    }
    pendingVertices = uint16_t(pendingVertices + 4);
}

// Without a layer nothing happens and the run stays pending. firstVertex advances past the drawn
// run so the next quads continue from it. An empty flush still appends the commands, but draws
// nothing.
void QuadBatch::Flush()
{
    if (!layer)
        return;
    if (streamCommand)
        layer->AppendCommand(streamCommand);
    if (stateCommand)
        layer->AppendCommand(stateCommand);
    if (currentCommand)
        layer->AppendCommand(currentCommand);
    EmitQuadDraws(layer, pendingVertices, firstVertex);
    firstVertex += pendingVertices;
    pendingVertices = 0;
}
