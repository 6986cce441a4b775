// Vertex and index buffers: creation, parity locks, shadows, binding, packaged images and device-loss
// survival.
#include "display/qdBuffers.h"

#include "display/qdDisplayState.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstring>

namespace
{
VertexBuffer g_vbList = {};
IndexBuffer g_ibList = {};
uint32_t g_nameSeed = 0;
plGfxHandle g_boundVertexCopy = 0;
plGfxHandle g_boundIndexCopy = 0;

// "Render Geometry", or the caller's descriptor with delayed freeing added.
AllocDesc GeometryDesc(const AllocDesc* given)
{
    if (!given)
        return *qkAllocDesc(QK_AD_RENDER_GEOMETRY);
    AllocDesc d = *given;
    d.flags |= QK_ALLOC_DELAYED_FREE;
    return d;
}

void* Allocate(size_t bytes, const AllocDesc* desc)
{
    void* p = qkAllocate(bytes, desc, QK_KIND_RAW, 16, "qdBuffers", 0);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

plGfxDevice* LiveDevice()
{
    return qdDisplay.device && qdDisplay.deviceCreated ? qdDisplay.device : nullptr;
}

template <typename T> void EnsureList(T& head)
{
    if (!head.next)
        head.next = head.prev = &head;
}

template <typename T> void Link(T& head, T* item)
{
    EnsureList(head);
    item->prev = head.prev;
    item->next = &head;
    head.prev->next = item;
    head.prev = item;
}

template <typename T> void Unlink(T* item)
{
    if (item->next && item->prev)
    {
        item->prev->next = item->next;
        item->next->prev = item->prev;
    }
    item->next = item->prev = nullptr;
}

void NameBuffer(const char* name, const char** outName, uint32_t* outHash)
{
    *outName = name;
    *outHash = 0;
    if (name)
        *outHash = qkStrCrc32(name, g_nameSeed++, -1); // the sequence keeps two buffers of one name apart
}

uint32_t ParityCopy(uint32_t state)
{
    return (state & QD_BUF_DOUBLE) && (qdDisplay.frameCounter & 1) ? 1 : 0;
}

uint32_t VertexBytes(const VertexBuffer* b)
{
    return b->count * b->stride;
}

uint32_t IndexBytes(const IndexBuffer* b)
{
    return b->count * b->indexSize;
}

bool CreateVertexCopies(VertexBuffer* b)
{
    plGfxDevice* device = LiveDevice();
    if (!device)
        return false;
    uint32_t usage = 0;
    plGfxPool pool = plGfxPool::Managed;
    if (b->flags & QD_VB_DYNAMIC_SHADOWED)
        usage = PL_GFX_USAGE_DYNAMIC | PL_GFX_USAGE_WRITEONLY, pool = plGfxPool::Default;
    else if (b->flags & QD_VB_DYNAMIC)
        usage = PL_GFX_USAGE_DYNAMIC, pool = plGfxPool::Default;
    else if (b->flags & QD_VB_DEFAULT_POOL)
        pool = plGfxPool::Default;
    if ((b->flags & QD_VB_SOFTWARE) || !qdDisplay.hardwareTransform)
        usage |= PL_GFX_USAGE_SOFTWAREPROCESSING;
    uint32_t copies = (b->state & QD_BUF_DOUBLE) ? 2 : 1;
    for (uint32_t i = 0; i < copies; ++i)
    {
        if (b->device[i])
            continue; // kept across the loss (default-pool buffers)
        b->device[i] = device->CreateVertexBuffer(VertexBytes(b), usage, pool);
        if (!b->device[i])
        {
            for (uint32_t k = 0; k < 2; ++k)
                if (b->device[k])
                    device->ReleaseBuffer(b->device[k]), b->device[k] = 0;
            return false;
        }
    }
    return true;
}

bool CreateIndexCopies(IndexBuffer* b)
{
    plGfxDevice* device = LiveDevice();
    if (!device)
        return false;
    uint32_t usage = 0;
    plGfxPool pool = plGfxPool::Managed;
    if (!(b->flags & QD_IB_SINGLE))
    {
        if (b->flags & QD_IB_SHADOWED)
            usage = PL_GFX_USAGE_DYNAMIC | PL_GFX_USAGE_WRITEONLY, pool = plGfxPool::Default;
        else if (b->flags & QD_IB_DYNAMIC)
            usage = PL_GFX_USAGE_DYNAMIC, pool = plGfxPool::SystemMem;
    }
    if (!qdDisplay.hardwareTransform)
        usage |= PL_GFX_USAGE_SOFTWAREPROCESSING;
    uint32_t copies = (b->state & QD_BUF_DOUBLE) ? 2 : 1;
    for (uint32_t i = 0; i < copies; ++i)
    {
        if (b->device[i])
            continue;
        b->device[i] = device->CreateIndexBuffer(IndexBytes(b), usage, pool, b->indexSize == 4);
        if (!b->device[i])
        {
            for (uint32_t k = 0; k < 2; ++k)
                if (b->device[k])
                    device->ReleaseBuffer(b->device[k]), b->device[k] = 0;
            return false;
        }
    }
    return true;
}

void ReleaseCopies(plGfxHandle device[2])
{
    plGfxDevice* d = qdDisplay.device;
    for (int i = 0; i < 2; ++i)
    {
        if (device[i] && d)
            d->ReleaseBuffer(device[i]);
        device[i] = 0;
    }
}

uint32_t LockFlagsToDevice(uint32_t flags, bool discardAllowed, uint32_t discardBit)
{
    uint32_t out = 0;
    if ((flags & discardBit) && discardAllowed)
        out |= PL_GFX_LOCK_DISCARD;
    if (flags & 0x100)
        out |= PL_GFX_LOCK_READONLY;
    if (flags & 0x800)
        out |= PL_GFX_LOCK_NOOVERWRITE;
    return out;
}

// Shared lock walk of both buffer kinds.
template <typename B>
void* LockCopy(B* b, uint32_t copy, uint32_t deviceFlags, uint32_t bytes, const char* who)
{
    if (copy == 1)
        b->state |= QD_BUF_LOCKED_1;
    else
        b->state &= ~QD_BUF_LOCKED_1;
    plGfxDevice* device = LiveDevice();
    if (!b->device[copy] || !device)
        return b->shadow[copy]; // device lost: the saved copy (or null)
    void* p = device->LockBuffer(b->device[copy], 0, bytes, deviceFlags);
    if (!p)
    {
        qkLog("%s : *** ERROR *** Lock failed '%s'\n", who, plGfxResultText(plGfxResult::Fail));
        return nullptr;
    }
    if (b->permanentShadow)
    {
        b->lockedDevicePointer = p;
        return b->shadow[copy];
    }
    return p;
}

template <typename B> void UnlockCopy(B* b, int copyShadow, uint32_t bytes)
{
    uint32_t copy = (b->state & QD_BUF_LOCKED_1) ? 1 : 0;
    if (copyShadow && b->permanentShadow && b->lockedDevicePointer && b->shadow[copy])
        std::memcpy(b->lockedDevicePointer, b->shadow[copy], bytes);
    if (b->device[copy] && LiveDevice())
        LiveDevice()->UnlockBuffer(b->device[copy]);
    b->state &= ~QD_BUF_LOCKED_1;
    b->lockedDevicePointer = nullptr;
}

VertexFormat* StockFormatFor(int32_t formatId)
{
    return formatId >= 0 && formatId < static_cast<int32_t>(QD_STOCK_FORMAT_COUNT)
               ? qdGetStockVertexFormat(static_cast<uint32_t>(formatId), 0)
               : nullptr;
}
} // namespace

int qdCreateVertexBuffer(const char* name, VertexBuffer** out, uint32_t count, int32_t stockFormatId,
                         uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory, uint32_t size)
{
    if (out)
        *out = nullptr;
    if (!out || !LiveDevice() || !(qdDisplay.flags & QD_DISPLAY_OPEN))
        return 0;
    if (count == 0)
        count = 1;
    uint32_t stride = stockFormatId == QD_CUSTOM_FORMAT_ID
                          ? size / count
                          : qdGetVertexFormatStride(static_cast<uint32_t>(stockFormatId));
    if (stride == 0 || static_cast<uint64_t>(count) * stride > 0x7FFFFFFFu)
    {
        qkLog("qdCreateVertexBuffer: bad size (%u vertices of format %d)\n", count, stockFormatId);
        return 0;
    }
    const AllocDesc desc = GeometryDesc(allocDesc);
    VertexBuffer* b = static_cast<VertexBuffer*>(Allocate(sizeof(VertexBuffer), &desc));
    if (!b)
        return 0;
    b->resourceType = QD_VERTEX_BUFFER_TYPE;
    b->count = count;
    b->stride = stride;
    b->flags = flags | (useCallerMemory ? QD_VB_CALLER_MEMORY : 0);
    b->formatId = stockFormatId;
    b->format = StockFormatFor(stockFormatId);
    b->state = (flags & QD_VB_SINGLE) ? 0x3000000u : 0x3200000u;
    if (!CreateVertexCopies(b))
    {
        qkFree(b);
        return 0;
    }
    if (flags & QD_VB_DYNAMIC_SHADOWED)
    {
        uint32_t copies = (b->state & QD_BUF_DOUBLE) ? 2 : 1;
        b->shadow[0] = static_cast<uint8_t*>(Allocate(static_cast<size_t>(copies) * VertexBytes(b), &desc));
        if (!b->shadow[0])
        {
            ReleaseCopies(b->device);
            qkFree(b);
            return 0;
        }
        if (copies == 2)
            b->shadow[1] = b->shadow[0] + VertexBytes(b);
        b->permanentShadow = 1;
    }
    Link(g_vbList, b);
    NameBuffer(name, &b->name, &b->nameHash);
    *out = b;
    return 1;
}

int qdCreateVertexBufferForFormat(const char* name, VertexBuffer** out, uint32_t count, VertexFormat* format,
                                  uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory,
                                  uint32_t size)
{
    if (!format)
    {
        if (out)
            *out = nullptr;
        return 0;
    }
    if (size == 0)
        size = (count ? count : 1) * format->vertexSize;
    if (!qdCreateVertexBuffer(name, out, count, format->formatId, flags, allocDesc, useCallerMemory, size))
        return 0;
    (*out)->format = format;
    return 1;
}

VertexBuffer* qdCreateStreamVertexBuffer(const char* name, uint32_t stream, uint32_t count,
                                         VertexFormat* format, uint32_t flags, const AllocDesc* allocDesc,
                                         const void* callerMemory, uint32_t callerSize)
{
    if (count == 0 || !format || stream >= 8 || format->streamStride[stream] == 0)
        return nullptr;
    uint32_t stride = format->streamStride[stream];
    uint64_t needed = static_cast<uint64_t>(count) * stride * ((flags & QD_VB_SINGLE) ? 1 : 2);
    if (callerMemory && callerSize < needed)
        return nullptr;
    VertexBuffer* b = nullptr;
    if (!qdCreateVertexBuffer(name, &b, count, QD_CUSTOM_FORMAT_ID, flags, allocDesc, 1, count * stride))
        return nullptr;
    b->format = format;
    return b;
}

int qdCreateIndexBuffer(const char* name, IndexBuffer** out, uint32_t count, uint32_t flags,
                        const AllocDesc* allocDesc)
{
    if (out)
        *out = nullptr;
    if (!out || !LiveDevice() || !(qdDisplay.flags & QD_DISPLAY_OPEN))
        return 0;
    if (count == 0)
        count = 1;
    if (count > 0x1FFFFFFFu)
        return 0;
    const AllocDesc desc = GeometryDesc(allocDesc);
    IndexBuffer* b = static_cast<IndexBuffer*>(Allocate(sizeof(IndexBuffer), &desc));
    if (!b)
        return 0;
    b->resourceType = QD_INDEX_BUFFER_TYPE;
    b->count = count;
    b->indexSize = (flags & QD_IB_32BIT) ? 4 : 2;
    b->flags = flags;
    b->state = (flags & QD_IB_SINGLE) ? 0 : QD_BUF_DOUBLE;
    if (!CreateIndexCopies(b))
    {
        qkFree(b);
        return 0;
    }
    if (flags & QD_IB_SHADOWED)
    {
        uint32_t copies = (b->state & QD_BUF_DOUBLE) ? 2 : 1;
        b->shadow[0] = static_cast<uint8_t*>(Allocate(static_cast<size_t>(copies) * IndexBytes(b), &desc));
        if (!b->shadow[0])
        {
            ReleaseCopies(b->device);
            qkFree(b);
            return 0;
        }
        if (copies == 2)
            b->shadow[1] = b->shadow[0] + IndexBytes(b);
        b->permanentShadow = 1;
    }
    Link(g_ibList, b);
    NameBuffer(name, &b->name, &b->nameHash);
    *out = b;
    return 1;
}

void qdDestroyVertexBuffer(VertexBuffer* b)
{
    if (!b)
        return;
    if (qdDisplay.streamBuffer == b)
    {
        if (LiveDevice())
            LiveDevice()->SetStreamSource(0, 0, 0, 0);
        qdDisplay.streamBuffer = nullptr;
        g_boundVertexCopy = 0;
    }
    Unlink(b);
    ReleaseCopies(b->device);
    if (b->permanentShadow)
        qkFree(b->shadow[0]);
    else
        qkFree(b->shadow[0]), qkFree(b->shadow[1]);
    qkFree(b);
}

void qdDestroyIndexBuffer(IndexBuffer* b)
{
    if (!b)
        return;
    if (qdDisplay.boundIndices == b)
    {
        if (LiveDevice())
            LiveDevice()->SetIndices(0);
        qdDisplay.boundIndices = nullptr;
        g_boundIndexCopy = 0;
    }
    Unlink(b);
    ReleaseCopies(b->device);
    if (b->permanentShadow)
        qkFree(b->shadow[0]);
    else
        qkFree(b->shadow[0]), qkFree(b->shadow[1]);
    qkFree(b);
}

void* qdVertexBufferLock(VertexBuffer* b, uint32_t lockFlags)
{
    if (!b)
        return nullptr;
    uint32_t copy;
    if (lockFlags & QD_VLOCK_COPY_0)
        copy = 0;
    else if (lockFlags & QD_VLOCK_COPY_1)
    {
        if (!(b->state & QD_BUF_DOUBLE))
            return nullptr;
        copy = 1;
    }
    else
        copy = ParityCopy(b->state);
    return LockCopy(b, copy, LockFlagsToDevice(lockFlags, true, QD_VLOCK_DISCARD), VertexBytes(b),
                    "qdVertexBufferLock");
}

void* qdLockVertexBuffer(VertexBuffer* buffer, uint32_t lockFlags)
{
    return qdVertexBufferLock(buffer, lockFlags);
}

void qdVertexBufferUnlock(VertexBuffer* b, uint32_t, int copyShadow)
{
    if (b)
        UnlockCopy(b, copyShadow, VertexBytes(b));
}

void* qdIndexBufferLock(IndexBuffer* b, uint32_t lockFlags)
{
    if (!b)
        return nullptr;
    uint32_t copy;
    if (lockFlags & QD_ILOCK_COPY_0)
        copy = 0;
    else if (lockFlags & QD_ILOCK_COPY_1)
    {
        if (!(b->state & QD_BUF_DOUBLE))
            return nullptr;
        copy = 1;
    }
    else
        copy = ParityCopy(b->state);
    bool discardAllowed = !(b->flags & QD_IB_SINGLE);
    return LockCopy(b, copy, LockFlagsToDevice(lockFlags, discardAllowed, QD_ILOCK_DISCARD), IndexBytes(b),
                    "qdIndexBufferLock");
}

void qdIndexBufferUnlock(IndexBuffer* b, uint32_t, int copyShadow)
{
    if (b)
        UnlockCopy(b, copyShadow, IndexBytes(b));
}

uint32_t qdVertexBufferWrite(VertexBuffer* b, const void* data, uint32_t bytes)
{
    if (!b || !data || bytes == 0 || bytes > VertexBytes(b))
        return 0;
    void* p = qdVertexBufferLock(b, QD_VLOCK_COPY_0);
    if (!p)
        return 0;
    std::memcpy(p, data, bytes);
    qdVertexBufferUnlock(b, 0, 1);
    if ((b->device[1] || b->shadow[1]) && b->device[1])
    {
        p = qdVertexBufferLock(b, QD_VLOCK_COPY_1);
        if (!p)
            return bytes;
        std::memcpy(p, data, bytes);
        qdVertexBufferUnlock(b, 0, 1);
        return 2 * bytes;
    }
    return bytes;
}

uint32_t qdIndexBufferWrite(IndexBuffer* b, const void* data, uint32_t bytes)
{
    if (!b || !data || bytes == 0 || bytes > IndexBytes(b))
        return 0;
    void* p = qdIndexBufferLock(b, QD_ILOCK_COPY_0);
    if (!p)
        return 0;
    std::memcpy(p, data, bytes);
    qdIndexBufferUnlock(b, 0, 1);
    if (b->device[1])
    {
        p = qdIndexBufferLock(b, QD_ILOCK_COPY_1);
        if (!p)
            return bytes;
        std::memcpy(p, data, bytes);
        qdIndexBufferUnlock(b, 0, 1);
        return 2 * bytes;
    }
    return bytes;
}

uint32_t qdVertexBufferGetCount(const VertexBuffer* b)
{
    return b ? b->count : 0;
}

uint32_t qdVertexBufferCopyCount(const VertexBuffer* b)
{
    return b && (b->device[1] || b->shadow[1]) ? 2 : 1;
}

uint32_t qdIndexBufferCopyCount(const IndexBuffer* b)
{
    return b && (b->device[1] || b->shadow[1]) ? 2 : 1;
}

namespace
{
uint32_t RefillBits(const VertexBuffer* b, int both)
{
    if (both || (b->flags & (QD_VB_SINGLE | QD_VB_REFILL_BOTH)))
        return QD_BUF_REFILL_0 | QD_BUF_REFILL_1;
    return (qdDisplay.frameCounter & 1) ? QD_BUF_REFILL_1 : QD_BUF_REFILL_0;
}
} // namespace

void qdVertexBufferMarkDirty(VertexBuffer* b, int both)
{
    if (b)
        b->state |= RefillBits(b, both);
}

int qdVertexBufferIsDirty(const VertexBuffer* b, int both)
{
    return b && (b->state & RefillBits(b, both)) ? 1 : 0;
}

void qdVertexBufferClearDirty(VertexBuffer* b, int both)
{
    if (b)
        b->state &= ~RefillBits(b, both);
}

int qdSetVertexBuffer(VertexBuffer* b)
{
    plGfxDevice* device = LiveDevice();
    plGfxHandle copy = b ? b->device[ParityCopy(b->state)] : 0;
    // The same buffer on the other parity is a different device copy, so it is bound again.
    if (b == qdDisplay.streamBuffer && copy == g_boundVertexCopy)
        return 0;
    if (device)
        device->SetStreamSource(0, copy, 0, b ? b->stride : 0);
    qdDisplay.streamBuffer = b;
    g_boundVertexCopy = copy;
    if (b && b->format)
        qdSetVertexFormat(b->format, 0);
    return 0;
}

int qdSetStreamSource(uint32_t stream, VertexBuffer* b, uint32_t offsetBytes, uint32_t stride)
{
    if (stream >= PL_GFX_MAX_STREAMS)
        return 0;
    plGfxHandle copy = b ? b->device[ParityCopy(b->state)] : 0;
    if (plGfxDevice* device = LiveDevice())
        device->SetStreamSource(stream, copy, offsetBytes, stride);
    if (stream == 0)
    {
        qdDisplay.streamBuffer = b;
        g_boundVertexCopy = copy;
    }
    return 0;
}

int qdSetIndexBuffer(IndexBuffer* b)
{
    plGfxHandle copy = b ? b->device[ParityCopy(b->state)] : 0;
    if (b == qdDisplay.boundIndices && copy == g_boundIndexCopy)
        return 0;
    if (plGfxDevice* device = LiveDevice())
        device->SetIndices(copy);
    qdDisplay.boundIndices = b;
    g_boundIndexCopy = copy;
    return 0;
}

void qdUnbindGeometry()
{
    if (plGfxDevice* device = LiveDevice())
    {
        device->SetStreamSource(0, 0, 0, 0);
        device->SetIndices(0);
        device->SetVertexDeclaration(0);
    }
    g_boundVertexCopy = g_boundIndexCopy = 0;
    qdDisplay.currentDeclaration = 0;
}

void qdRebindGeometry()
{
    VertexBuffer* vb = qdDisplay.streamBuffer;
    IndexBuffer* ib = qdDisplay.boundIndices;
    VertexFormat* format = qdDisplay.currentFormat;
    qdDisplay.streamBuffer = nullptr;
    qdDisplay.boundIndices = nullptr;
    g_boundVertexCopy = g_boundIndexCopy = 0;
    if (vb)
        qdSetVertexBuffer(vb);
    if (ib)
        qdSetIndexBuffer(ib);
    qdSetVertexFormat(format, 1);
}

void qdSuspendVertexBuffers()
{
    EnsureList(g_vbList);
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
    {
        if (b->flags & QD_VB_DEFAULT_POOL)
            continue;
        if (!b->permanentShadow)
        {
            for (uint32_t i = 0; i < 2; ++i)
            {
                if (!b->device[i])
                    continue;
                const void* p =
                    qdVertexBufferLock(b, (i ? QD_VLOCK_COPY_1 : QD_VLOCK_COPY_0) | QD_VLOCK_READONLY);
                if (!p)
                    continue;
                qkFree(b->shadow[i]);
                b->shadow[i] = static_cast<uint8_t*>(
                    qkAllocate(VertexBytes(b), nullptr, QK_KIND_RAW, 16, "qdSuspendVertexBuffers", 0));
                if (b->shadow[i])
                    std::memcpy(b->shadow[i], p, VertexBytes(b));
                qdVertexBufferUnlock(b, 0, 0);
            }
        }
        ReleaseCopies(b->device);
    }
    if (qdDisplay.streamBuffer)
        g_boundVertexCopy = 0;
}

void qdSuspendIndexBuffers()
{
    EnsureList(g_ibList);
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
    {
        if (!b->permanentShadow)
        {
            for (uint32_t i = 0; i < 2; ++i)
            {
                if (!b->device[i])
                    continue;
                const void* p =
                    qdIndexBufferLock(b, (i ? QD_ILOCK_COPY_1 : QD_ILOCK_COPY_0) | QD_ILOCK_READONLY);
                if (!p)
                    continue;
                qkFree(b->shadow[i]);
                b->shadow[i] = static_cast<uint8_t*>(
                    qkAllocate(IndexBytes(b), nullptr, QK_KIND_RAW, 16, "qdSuspendIndexBuffers", 0));
                if (b->shadow[i])
                    std::memcpy(b->shadow[i], p, IndexBytes(b));
                qdIndexBufferUnlock(b, 0, 0);
            }
        }
        ReleaseCopies(b->device);
    }
    g_boundIndexCopy = 0;
}

void qdResumeVertexBuffers()
{
    EnsureList(g_vbList);
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
    {
        if (!CreateVertexCopies(b))
            continue;
        uint32_t copies = qdVertexBufferCopyCount(b);
        for (uint32_t i = 0; i < copies; ++i)
        {
            if (!b->shadow[i])
                continue;
            void* p = qdVertexBufferLock(b, i ? QD_VLOCK_COPY_1 : QD_VLOCK_COPY_0);
            if (p && !b->permanentShadow)
                std::memcpy(p, b->shadow[i], VertexBytes(b));
            if (p)
                qdVertexBufferUnlock(b, 0, 1);
            if (!b->permanentShadow)
            {
                qkFree(b->shadow[i]);
                b->shadow[i] = nullptr;
            }
        }
    }
}

void qdResumeIndexBuffers()
{
    EnsureList(g_ibList);
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
    {
        if (!CreateIndexCopies(b))
            continue;
        uint32_t copies = qdIndexBufferCopyCount(b);
        for (uint32_t i = 0; i < copies; ++i)
        {
            if (!b->shadow[i])
                continue;
            uint32_t discard = (b->flags & QD_IB_SINGLE) ? 0 : QD_ILOCK_DISCARD;
            void* p = qdIndexBufferLock(b, (i ? QD_ILOCK_COPY_1 : QD_ILOCK_COPY_0) | discard);
            if (p && !b->permanentShadow)
                std::memcpy(p, b->shadow[i], IndexBytes(b));
            if (p)
                qdIndexBufferUnlock(b, 0, 1);
            if (!b->permanentShadow)
            {
                qkFree(b->shadow[i]);
                b->shadow[i] = nullptr;
            }
        }
    }
}

void qdReleaseBufferDevices()
{
    EnsureList(g_vbList);
    EnsureList(g_ibList);
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
        ReleaseCopies(b->device);
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
        ReleaseCopies(b->device);
    qdDisplay.streamBuffer = nullptr;
    qdDisplay.boundIndices = nullptr;
    g_boundVertexCopy = g_boundIndexCopy = 0;
}

void qdRecreateBufferDevices()
{
    EnsureList(g_vbList);
    EnsureList(g_ibList);
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
        CreateVertexCopies(b);
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
        CreateIndexCopies(b);
}

void qdFreeAllBuffers()
{
    EnsureList(g_vbList);
    EnsureList(g_ibList);
    while (g_vbList.next != &g_vbList)
        qdDestroyVertexBuffer(g_vbList.next);
    while (g_ibList.next != &g_ibList)
        qdDestroyIndexBuffer(g_ibList.next);
}

uint32_t qdVertexBufferListCount()
{
    EnsureList(g_vbList);
    uint32_t n = 0;
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
        ++n;
    return n;
}

uint32_t qdIndexBufferListCount()
{
    EnsureList(g_ibList);
    uint32_t n = 0;
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
        ++n;
    return n;
}
