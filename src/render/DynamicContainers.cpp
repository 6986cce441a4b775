// Shared per-frame vertex and index containers.
#include "render/DynamicContainers.h"

#include "display/qdBuffers.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"

#include <cstring>
#include <initializer_list>

// Shared state of each container: wantedCount is the size asked for, and currentCount is the size
// of the live buffer. usedCount is the count passed to the unlock, and it is reset at every
// unlock.
DynamicContainer g_dynamicContainers[DYNAMIC_CONTAINER_COUNT];
FormatContainer g_formatContainers[FORMAT_CONTAINER_COUNT];

namespace
{
// These are the default wanted index counts that ReadDynamicContainerSizes loads, one per index
// container.
constexpr uint32_t kDynamicSizes[DYNAMIC_CONTAINER_COUNT] = {1000, 3000};
// These are the default vertex counts per format. The last format's 0 leaves it without buffers
// unless a caller asks for a size.
constexpr uint32_t kFormatSizes[FORMAT_CONTAINER_COUNT] = {2048, 4096, 4096, 2048, 2048, 8192,
                                                           2048, 4096, 2048, 2048, 0};
constexpr uint32_t kLockFlags = QD_ILOCK_DISCARD; // 1024: the copy of this frame's parity, discarded

// These are reference counts. The first acquire sets up the descriptors and buffers, and the last
// release destroys them.
int32_t g_dynamicAcquires = 0;
int32_t g_formatAcquires = 0;
// A flag is set whenever a wanted count changes. Rebuilds clear it only while acquired, so a
// change made while released waits for the next acquire or lock.
bool g_dynamicDirty = false;
bool g_formatDirty = false;
AllocDesc g_dynamicDesc = {};
AllocDesc g_formatDesc = {};
// The vertex formats are created on the first format acquire and destroyed on the last release. A
// null entry keeps that format from getting buffers.
VertexFormat* g_formats[FORMAT_CONTAINER_COUNT] = {};

struct ElementSpec
{
    uint8_t stream, offset, components;
    int32_t kind, usage;
};

VertexFormatDesc MakeDesc(uint8_t size, uint8_t stride0, uint8_t stride1,
                          std::initializer_list<ElementSpec> list)
{
    VertexFormatDesc d = {};
    d.vertexSize = size;
    d.streamStride[0] = stride0;
    d.streamStride[1] = stride1;
    for (const ElementSpec& e : list)
    {
        // Elements are appended in list order, so no more may be given than d.elements holds.
        VertexElementDesc& out = d.elements[d.elementCount++];
        out.stream = e.stream;
        out.offset = e.offset;
        out.components = e.components;
        // Colour elements get type flags 3; all others get 0.
        out.typeFlags = e.kind == QD_KIND_COLOUR ? 3 : 0;
        out.dataKind = e.kind;
        out.usage = e.usage;
    }
    return d;
}

constexpr int32_t F = QD_KIND_FLOAT, C = QD_KIND_COLOUR, H = QD_KIND_HALF;
constexpr int32_t POS = QD_USAGE_POSITION, NRM = QD_USAGE_NORMAL, COL = QD_USAGE_COLOUR0,
                  TX0 = QD_USAGE_TEXCOORD0, TX1 = QD_USAGE_TEXCOORD0 + 1;

// There is one layout per format container. Entry 2, for example, puts a 2-float position at 0, a
// 3-float normal at 8, a 4-byte colour at 20 and a 2-float texcoord at 24, ending at its 32-byte
// stride. Entries 8 and 9 spread their elements over two streams, each with its own stride.
const VertexFormatDesc kDescs[FORMAT_CONTAINER_COUNT] = {
    MakeDesc(8, 8, 0, {{0, 0, 2, F, POS}}),
    MakeDesc(20, 20, 0, {{0, 0, 2, F, POS}, {0, 8, 4, C, COL}, {0, 12, 2, F, TX0}}),
    MakeDesc(32, 32, 0, {{0, 0, 2, F, POS}, {0, 8, 3, F, NRM}, {0, 20, 4, C, COL}, {0, 24, 2, F, TX0}}),
    MakeDesc(12, 12, 0, {{0, 0, 3, F, POS}}),
    MakeDesc(16, 16, 0, {{0, 0, 3, F, POS}, {0, 12, 4, C, COL}}),
    MakeDesc(24, 24, 0, {{0, 0, 3, F, POS}, {0, 12, 4, C, COL}, {0, 16, 2, F, TX0}}),
    MakeDesc(36, 36, 0, {{0, 0, 3, F, POS}, {0, 12, 3, F, NRM}, {0, 24, 4, C, COL}, {0, 28, 2, F, TX0}}),
    MakeDesc(
        52, 52, 0,
        {{0, 0, 3, F, POS}, {0, 12, 3, F, NRM}, {0, 24, 4, C, COL}, {0, 28, 2, F, TX0}, {0, 36, 4, F, TX1}}),
    MakeDesc(36, 36, 12, {{0, 0, 3, F, POS}, {0, 24, 4, C, COL}, {0, 28, 2, F, TX0}, {1, 0, 3, F, NRM}}),
    MakeDesc(24, 16, 8, {{0, 0, 3, F, POS}, {0, 12, 4, C, COL}, {1, 0, 2, F, TX0}}),
    MakeDesc(8, 8, 0, {{0, 0, 4, H, POS}}),
};

void CopyFamilyDesc(AllocDesc& desc)
{
    // The geometry category's settings are copied, with pooling turned off.
    desc = *qkAllocDesc(QK_AD_RENDER_GEOMETRY);
    desc.flags |= QK_ALLOC_NO_POOL;
}

void WriteQuadPattern(uint16_t* out, uint32_t count)
{
    // Each group of 6 indices covers 4 vertices as (v, v+1, v+2) and (v, v+2, v+3); group k = 1
    // writes 4, 5, 6, 4, 6, 7. A tail shorter than 6 is left unwritten.
    for (uint32_t i = 0, k = 0; i + 6 <= count; i += 6, ++k)
    {
        const uint16_t v = uint16_t(4 * k);
        out[i + 0] = v;
        out[i + 1] = uint16_t(v + 1);
        out[i + 2] = uint16_t(v + 2);
        out[i + 3] = v;
        out[i + 4] = uint16_t(v + 2);
        out[i + 5] = uint16_t(v + 3);
    }
}

void UnlockIndex(DynamicContainer& c)
{
    if (c.locked)
    {
        // The unlock reports usedCount indices, and the count is zeroed whether or not the buffer
        // was locked.
        qdIndexBufferUnlock(c.buffer, c.usedCount, 1);
        c.locked = nullptr;
    }
    c.usedCount = 0;
}

void UnlockVertex(FormatContainer& c)
{
    for (uint32_t s = 0; s < 2; ++s)
        if (c.locked[s])
        {
            // Each locked stream is unlocked with the same used vertex count.
            qdVertexBufferUnlock(c.buffer[s], c.usedCount, 1);
            c.locked[s] = nullptr;
        }
    c.usedCount = 0;
}

void RebuildDynamic()
{
    const bool acquired = g_dynamicAcquires > 0;
    for (uint32_t i = 0; i < DYNAMIC_CONTAINER_COUNT; ++i)
    {
        DynamicContainer& c = g_dynamicContainers[i];
        // Only containers whose wanted count differs from the live size are touched, so a rebuild
        // with no size changes leaves every buffer in place.
        if (c.wantedCount == c.currentCount)
            continue;
        if (c.buffer)
        {
            UnlockIndex(c);
            qdDestroyIndexBuffer(c.buffer);
            c.buffer = nullptr;
        }
        c.currentCount = 0;
        c.usedCount = 0;
        // A wanted count of 0, or the lack of an acquire, leaves the container empty with
        // currentCount 0. It then differs from any non-zero wanted count and is built by the next
        // rebuild made while acquired.
        if (c.wantedCount == 0 || !acquired)
            continue;
        const uint32_t flags = i == QUAD_INDEX_CONTAINER ? (QD_IB_SHADOWED | QD_IB_SINGLE) : QD_IB_SHADOWED;
        // A failed creation keeps currentCount at 0, so the container is tried again at the next
        // rebuild.
        if (!qdCreateIndexBuffer("_container", &c.buffer, c.wantedCount, flags, &g_dynamicDesc))
        {
            c.buffer = nullptr;
            continue;
        }
        c.currentCount = c.wantedCount;
        // The quad container's fixed pattern is written once, right after the buffer is created.
        if (i == QUAD_INDEX_CONTAINER)
        {
            if (uint16_t* p = static_cast<uint16_t*>(qdIndexBufferLock(c.buffer, 0)))
            {
                WriteQuadPattern(p, c.currentCount);
                qdIndexBufferUnlock(c.buffer, c.currentCount, 1);
            }
        }
    }
    // While released the dirty flag stays set, so the next acquire or lock builds what was asked.
    if (acquired)
        g_dynamicDirty = false;
}

void RebuildFormat()
{
    const bool acquired = g_formatAcquires > 0;
    for (uint32_t i = 0; i < FORMAT_CONTAINER_COUNT; ++i)
    {
        FormatContainer& c = g_formatContainers[i];
        if (c.wantedCount == c.currentCount)
            continue;
        UnlockVertex(c);
        for (VertexBuffer*& b : c.buffer)
        {
            qdDestroyVertexBuffer(b);
            b = nullptr;
        }
        c.currentCount = 0;
        // Without an acquire, or without the format's vertex format, nothing is created.
        if (c.wantedCount == 0 || !acquired || !g_formats[i])
            continue;
        bool ok = true;
        // A buffer is made only for streams with a non-zero stride. If any stream fails, all of
        // the container's buffers are destroyed and it stays at size 0.
        for (uint32_t s = 0; s < 2 && ok; ++s)
            if (kDescs[i].streamStride[s])
            {
                c.buffer[s] = qdCreateStreamVertexBuffer("_container", s, c.wantedCount, g_formats[i],
                                                         QD_VB_DYNAMIC_SHADOWED, &g_formatDesc, nullptr, 0);
                ok = c.buffer[s] != nullptr;
            }
        if (!ok)
        {
            for (VertexBuffer*& b : c.buffer)
            {
                qdDestroyVertexBuffer(b);
                b = nullptr;
            }
            continue;
        }
        c.currentCount = c.wantedCount;
    }
    if (acquired)
        g_formatDirty = false;
}

void SetWanted(uint32_t& wanted, uint32_t value, bool& dirty)
{
    if (wanted != value)
    {
        wanted = value;
        dirty = true;
    }
}
} // namespace

void ReadDynamicContainerSizes()
{
    for (uint32_t i = 0; i < DYNAMIC_CONTAINER_COUNT; ++i)
        SetWanted(g_dynamicContainers[i].wantedCount, kDynamicSizes[i], g_dynamicDirty);
}

void ReadFormatContainerSizes()
{
    for (uint32_t i = 0; i < FORMAT_CONTAINER_COUNT; ++i)
        SetWanted(g_formatContainers[i].wantedCount, kFormatSizes[i], g_formatDirty);
}

void SetDynamicContainerWanted(uint32_t container, uint32_t count)
{
    if (container < DYNAMIC_CONTAINER_COUNT)
        SetWanted(g_dynamicContainers[container].wantedCount, count, g_dynamicDirty);
}

void SetFormatContainerWanted(uint32_t format, uint32_t count)
{
    if (format < FORMAT_CONTAINER_COUNT)
        SetWanted(g_formatContainers[format].wantedCount, count, g_formatDirty);
}

void AcquireDynamicContainers()
{
    // Only the first acquire does any work; later ones just count.
    if (g_dynamicAcquires++ != 0)
        return;
    CopyFamilyDesc(g_dynamicDesc);
    // Defaults are read only when no wanted count was changed beforehand. Sizes set before the
    // acquire, or kept across a release, therefore survive.
    if (!g_dynamicDirty)
        ReadDynamicContainerSizes();
    RebuildDynamic();
}

void AcquireFormatContainers()
{
    if (g_formatAcquires++ != 0)
        return;
    CopyFamilyDesc(g_formatDesc);
    for (uint32_t i = 0; i < FORMAT_CONTAINER_COUNT; ++i)
        g_formats[i] = qdCreateVertexFormat(&kDescs[i], QD_CUSTOM_FORMAT_ID, 0, &g_formatDesc);
    if (!g_formatDirty)
        ReadFormatContainerSizes();
    RebuildFormat();
}

void ReleaseDynamicContainers()
{
    // A release without a matching acquire is ignored, and only the last release frees anything.
    if (g_dynamicAcquires <= 0 || --g_dynamicAcquires != 0)
        return;
    UnlockIndex(g_dynamicContainers[DYNAMIC_INDEX_CONTAINER]);
    // The wanted counts are set to 0 so that RebuildDynamic destroys every buffer. They are then
    // put back, which marks them dirty, so the next acquire rebuilds the same sizes instead of the
    // defaults.
    uint32_t kept[DYNAMIC_CONTAINER_COUNT];
    for (uint32_t i = 0; i < DYNAMIC_CONTAINER_COUNT; ++i)
    {
        kept[i] = g_dynamicContainers[i].wantedCount;
        SetWanted(g_dynamicContainers[i].wantedCount, 0, g_dynamicDirty);
    }
    RebuildDynamic();
    for (uint32_t i = 0; i < DYNAMIC_CONTAINER_COUNT; ++i)
        SetWanted(g_dynamicContainers[i].wantedCount, kept[i], g_dynamicDirty);
}

void ReleaseFormatContainers()
{
    if (g_formatAcquires <= 0 || --g_formatAcquires != 0)
        return;
    uint32_t kept[FORMAT_CONTAINER_COUNT];
    for (uint32_t i = 0; i < FORMAT_CONTAINER_COUNT; ++i)
    {
        UnlockVertex(g_formatContainers[i]);
        kept[i] = g_formatContainers[i].wantedCount;
        SetWanted(g_formatContainers[i].wantedCount, 0, g_formatDirty);
    }
    RebuildFormat();
    for (uint32_t i = 0; i < FORMAT_CONTAINER_COUNT; ++i)
        SetWanted(g_formatContainers[i].wantedCount, kept[i], g_formatDirty);
    // The formats are destroyed only after the buffers made from them.
    for (VertexFormat*& f : g_formats)
    {
        qdDestroyVertexFormat(f);
        f = nullptr;
    }
}

void LockDynamicContainers(uint32_t n)
{
    // Nothing is locked while released, and any pending size change is applied before locking.
    if (g_dynamicAcquires <= 0)
        return;
    if (g_dynamicDirty)
        RebuildDynamic();
    for (uint32_t i = 0; i < n && i < DYNAMIC_CONTAINER_COUNT; ++i)
    {
        DynamicContainer& c = g_dynamicContainers[i];
        // Containers are locked with discard, and one already locked keeps its pointer.
        if (c.buffer && !c.locked)
            c.locked = static_cast<uint16_t*>(qdIndexBufferLock(c.buffer, kLockFlags));
    }
}

void UnlockDynamicContainers(uint32_t n)
{
    for (uint32_t i = 0; i < n && i < DYNAMIC_CONTAINER_COUNT; ++i)
        UnlockIndex(g_dynamicContainers[i]);
}

void LockFormatContainers()
{
    if (g_formatAcquires <= 0)
        return;
    if (g_formatDirty)
        RebuildFormat();
    for (FormatContainer& c : g_formatContainers)
        for (uint32_t s = 0; s < 2; ++s)
            if (c.buffer[s] && !c.locked[s])
                c.locked[s] = static_cast<uint8_t*>(qdLockVertexBuffer(c.buffer[s], QD_VLOCK_DISCARD));
}

void UnlockFormatContainers()
{
    for (FormatContainer& c : g_formatContainers)
        UnlockVertex(c);
}

int32_t DynamicContainerAcquireCount()
{
    return g_dynamicAcquires;
}

int32_t FormatContainerAcquireCount()
{
    return g_formatAcquires;
}

const VertexFormatDesc& FormatContainerDesc(uint32_t format)
{
    // An out-of-range format falls back to entry 0 instead of failing.
    return kDescs[format < FORMAT_CONTAINER_COUNT ? format : 0];
}

VertexFormat* FormatContainerVertexFormat(uint32_t format)
{
    return format < FORMAT_CONTAINER_COUNT ? g_formats[format] : nullptr;
}

uint32_t FormatContainerStride(uint32_t format, uint32_t stream)
{
    return format < FORMAT_CONTAINER_COUNT && stream < 2 ? kDescs[format].streamStride[stream] : 0;
}

uint8_t* ReserveFormatVertices(uint32_t format, uint32_t n, uint32_t* firstVertex)
{
    if (format >= FORMAT_CONTAINER_COUNT)
        return nullptr;
    FormatContainer& c = g_formatContainers[format];
    // Stream 0 must be locked. Example: with 2040 of 2048 vertices used, n = 16 gives null. The
    // 64-bit sum keeps a huge n from wrapping past the check.
    if (!c.locked[0] || uint64_t(c.usedCount) + n > c.currentCount)
        return nullptr;
    const uint32_t v = c.usedCount;
    c.usedCount += n;
    if (firstVertex)
        *firstVertex = v;
    // Only stream 0's address is returned; other streams are reached through FormatContainerVertex
    // with firstVertex. Example: format 5 has a 24-byte stride, so first vertex 10 starts at byte
    // 240.
    return c.locked[0] + size_t(v) * kDescs[format].streamStride[0];
}

uint8_t* FormatContainerVertex(uint32_t format, uint32_t stream, uint32_t vertex)
{
    if (format >= FORMAT_CONTAINER_COUNT || stream >= 2)
        return nullptr;
    FormatContainer& c = g_formatContainers[format];
    // The vertex is checked against the buffer's size, not against the vertices reserved so far.
    if (!c.locked[stream] || vertex >= c.currentCount)
        return nullptr;
    return c.locked[stream] + size_t(vertex) * kDescs[format].streamStride[stream];
}
