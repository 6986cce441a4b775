// Vertex and index buffers: creation, parity locks, shadows, binding, packaged images and device-loss
// survival.
#include "display/qdBuffers.h"

#include "display/qdDevice_local.h"
#include "display/qdDisplayState.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>

namespace
{
// Sentinel heads of circular doubly linked lists holding every live buffer; being
// zero-initialised, they are linked to themselves on first use by EnsureList.
VertexBuffer g_vbList = {};
IndexBuffer g_ibList = {};
uint32_t g_nameSeed = 0;
// The device copies last bound to stream 0 and to the indices, so redundant binds are skipped;
// zero forces the next bind to go through.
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
    // Allocations are 16-byte aligned and zero-filled, so every record field a creator does not
    // set starts as 0 or null.
    void* p = qkAllocate(bytes, desc, QK_KIND_RAW, 16, "qdBuffers", 0);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

template <typename T> void EnsureList(T& head)
{
    if (!head.next)
        head.next = head.prev = &head;
}

template <typename T> void Link(T& head, T* item)
{
    EnsureList(head);
    // Inserts before the head, that is at the tail, so list walks see buffers in creation order.
    item->prev = head.prev;
    item->next = &head;
    head.prev->next = item;
    head.prev = item;
}

template <typename T> void Unlink(T* item)
{
    // An item with null links is not in a list and is left alone; its links are nulled either way,
    // so a second Unlink does nothing.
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
    // Double buffers use copy 1 on odd frames and copy 0 on even ones; single buffers always use
    // copy 0. Example: frame 7 gives copy 1.
    return (state & QD_BUF_DOUBLE) && (qdDisplay.frameCounter & 1) ? 1 : 0;
}

uint32_t VertexBytes(const VertexBuffer* b)
{
    // Creators cap count x stride at QD_MAX_BUFFER_BYTES, so this 32-bit product fits for buffers
    // they made.
    return b->count * b->stride;
}

uint32_t IndexBytes(const IndexBuffer* b)
{
    return b->count * b->indexSize;
}

// Creates the missing device copies (two for a double buffer) with make(); on a failure releases them all.
template <typename Make>
bool CreateCopies(plGfxDevice* device, plGfxHandle copy[2], uint32_t state, Make make)
{
    uint32_t copies = (state & QD_BUF_DOUBLE) ? 2 : 1;
    for (uint32_t i = 0; i < copies; ++i)
    {
        if (copy[i])
            continue; // kept across the loss (default-pool buffers)
        copy[i] = make();
        if (!copy[i])
        {
            // A failure releases both handles, including any kept across a loss, so the buffer is
            // left with no device copy at all.
            for (uint32_t k = 0; k < 2; ++k)
                if (copy[k])
                    device->ReleaseBuffer(copy[k]), copy[k] = 0;
            return false;
        }
    }
    return true;
}

bool CreateVertexCopies(VertexBuffer* b)
{
    plGfxDevice* device = qdLiveDevice();
    if (!device)
        return false;
    uint32_t usage = 0;
    plGfxPool pool = plGfxPool::Managed;
    // The first matching flag picks usage and pool: shadowed dynamic, then dynamic, then default
    // pool; with none of them the buffer is static in the managed pool.
    if (b->flags & QD_VB_DYNAMIC_SHADOWED)
        usage = PL_GFX_USAGE_DYNAMIC | PL_GFX_USAGE_WRITEONLY, pool = plGfxPool::Default;
    else if (b->flags & QD_VB_DYNAMIC)
        usage = PL_GFX_USAGE_DYNAMIC, pool = plGfxPool::Default;
    else if (b->flags & QD_VB_DEFAULT_POOL)
        pool = plGfxPool::Default;
    // Software processing is asked for on QD_VB_SOFTWARE buffers and whenever the display has no
    // hardware transform.
    if ((b->flags & QD_VB_SOFTWARE) || !qdDisplay.hardwareTransform)
        usage |= PL_GFX_USAGE_SOFTWAREPROCESSING;
    return CreateCopies(device, b->device, b->state,
                        [&] { return device->CreateVertexBuffer(VertexBytes(b), usage, pool); });
}

bool CreateIndexCopies(IndexBuffer* b)
{
    plGfxDevice* device = qdLiveDevice();
    if (!device)
        return false;
    uint32_t usage = 0;
    plGfxPool pool = plGfxPool::Managed;
    // Single index buffers ignore the dynamic and shadowed flags and stay static in the managed
    // pool.
    if (!(b->flags & QD_IB_SINGLE))
    {
        if (b->flags & QD_IB_SHADOWED)
            usage = PL_GFX_USAGE_DYNAMIC | PL_GFX_USAGE_WRITEONLY, pool = plGfxPool::Default;
        else if (b->flags & QD_IB_DYNAMIC)
            usage = PL_GFX_USAGE_DYNAMIC, pool = plGfxPool::SystemMem;
    }
    if (!qdDisplay.hardwareTransform)
        usage |= PL_GFX_USAGE_SOFTWAREPROCESSING;
    return CreateCopies(device, b->device, b->state,
                        [&]
                        { return device->CreateIndexBuffer(IndexBytes(b), usage, pool, b->indexSize == 4); });
}

void ReleaseCopies(plGfxHandle device[2])
{
    // Uses qdDisplay.device rather than the live device, and zeroes the handles even when there is
    // no device to release them on.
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
    // Discard is passed only when the caller allows it; index locks forbid it for single buffers.
    if ((flags & discardBit) && discardAllowed)
        out |= PL_GFX_LOCK_DISCARD;
    // 0x100 and 0x800 are the read-only and no-overwrite bits in both the vertex and the index
    // lock flag sets.
    if (flags & 0x100)
        out |= PL_GFX_LOCK_READONLY;
    if (flags & 0x800)
        out |= PL_GFX_LOCK_NOOVERWRITE;
    return out;
}

// Shared lock walk of both buffer kinds: bytes [offset, offset + bytes) of the copy.
template <typename B>
void* LockCopy(B* b, uint32_t copy, uint32_t deviceFlags, uint32_t offset, uint32_t bytes, const char* who)
{
    // The locked copy is recorded in the state because UnlockCopy takes no copy and must end the
    // same one.
    if (copy == 1)
        b->state |= QD_BUF_LOCKED_1;
    else
        b->state &= ~QD_BUF_LOCKED_1;
    uint8_t* shadow = b->shadow[copy] ? b->shadow[copy] + offset : nullptr;
    plGfxDevice* device = qdLiveDevice();
    if (!b->device[copy] || !device)
        return shadow; // device lost: the saved copy (or null)
    void* p = device->LockBuffer(b->device[copy], offset, bytes, deviceFlags);
    if (!p)
    {
        qkLog("%s : *** ERROR *** Lock failed '%s'\n", who, plGfxResultText(plGfxResult::Fail));
        return nullptr;
    }
    // With a permanent shadow the caller writes into the shadow, and the device pointer is kept
    // for UnlockCopy to copy into.
    if (b->permanentShadow)
    {
        b->lockedDevicePointer = p;
        return shadow;
    }
    return p;
}

// Ends the lock of [offset, offset + bytes): only the first `written` bytes of it were written.
template <typename B> void UnlockCopy(B* b, int copyShadow, uint32_t offset, uint32_t written)
{
    uint32_t copy = (b->state & QD_BUF_LOCKED_1) ? 1 : 0;
    // The shadow reaches the device only when the caller asks for it and a device lock is open,
    // and only the written bytes are copied.
    if (copyShadow && b->permanentShadow && b->lockedDevicePointer && b->shadow[copy])
        std::memcpy(b->lockedDevicePointer, b->shadow[copy] + offset, written);
    if (b->device[copy] && qdLiveDevice())
        qdLiveDevice()->UnlockBufferWritten(b->device[copy], offset, written);
    // Clearing the locked-copy bit and the device pointer ends the lock, so a later unlock cannot
    // copy into a stale pointer.
    b->state &= ~QD_BUF_LOCKED_1;
    b->lockedDevicePointer = nullptr;
}

VertexFormat* StockFormatFor(int32_t formatId)
{
    return formatId >= 0 && formatId < static_cast<int32_t>(QD_STOCK_FORMAT_COUNT)
               ? qdGetStockVertexFormat(static_cast<uint32_t>(formatId), 0)
               : nullptr;
}

// One permanent shadow block for every copy; on failure the device copies and the record are freed.
template <typename B> bool AllocatePermanentShadow(B* b, uint32_t bytes, const AllocDesc* desc)
{
    uint32_t copies = (b->state & QD_BUF_DOUBLE) ? 2 : 1;
    // Both copies share one block: copy 1 starts bytes after copy 0.
    b->shadow[0] = static_cast<uint8_t*>(Allocate(static_cast<size_t>(copies) * bytes, desc));
    if (!b->shadow[0])
    {
        // On failure the record itself is freed, so the caller must return without touching the
        // buffer again.
        ReleaseCopies(b->device);
        qkFree(b);
        return false;
    }
    if (copies == 2)
        b->shadow[1] = b->shadow[0] + bytes;
    b->permanentShadow = 1;
    return true;
}

template <typename B> void FreeBuffer(B* b)
{
    Unlink(b);
    ReleaseCopies(b->device);
    // A permanent shadow is one block owned by shadow[0]; temporary shadows are two separate
    // blocks.
    if (b->permanentShadow)
        qkFree(b->shadow[0]);
    else
        qkFree(b->shadow[0]), qkFree(b->shadow[1]);
    qkFree(b);
}

// The copy a lock names (copy 0, copy 1 or the frame's parity); -1 for copy 1 of a single buffer.
int NamedCopy(uint32_t state, uint32_t lockFlags, uint32_t copy0Bit, uint32_t copy1Bit)
{
    // The copy 0 bit wins when both copy bits are given; with neither, the frame parity picks the
    // copy.
    if (lockFlags & copy0Bit)
        return 0;
    if (lockFlags & copy1Bit)
        return (state & QD_BUF_DOUBLE) ? 1 : -1;
    return static_cast<int>(ParityCopy(state));
}

template <typename B> uint32_t CopyCount(const B* b)
{
    // A null buffer counts one copy; a buffer counts two while it has a second device copy or a
    // second shadow, so the count stays right while its device copies are released.
    return b && (b->device[1] || b->shadow[1]) ? 2 : 1;
}

template <typename B> uint32_t ListCount(B& head)
{
    EnsureList(head);
    uint32_t n = 0;
    for (B* b = head.next; b != &head; b = b->next)
        ++n;
    return n;
}

// Lock entry points and flags of each buffer kind, for the walks both kinds share.
struct VertexKind
{
    static constexpr uint32_t copy0 = QD_VLOCK_COPY_0;
    static constexpr uint32_t copy1 = QD_VLOCK_COPY_1;
    static constexpr uint32_t readOnly = QD_VLOCK_READONLY;
    static uint32_t Bytes(const VertexBuffer* b) { return VertexBytes(b); }
    static void* Lock(VertexBuffer* b, uint32_t flags) { return qdVertexBufferLock(b, flags); }
    static void Unlock(VertexBuffer* b, int copyShadow) { qdVertexBufferUnlock(b, 0, copyShadow); }
};

struct IndexKind
{
    static constexpr uint32_t copy0 = QD_ILOCK_COPY_0;
    static constexpr uint32_t copy1 = QD_ILOCK_COPY_1;
    static constexpr uint32_t readOnly = QD_ILOCK_READONLY;
    static uint32_t Bytes(const IndexBuffer* b) { return IndexBytes(b); }
    static void* Lock(IndexBuffer* b, uint32_t flags) { return qdIndexBufferLock(b, flags); }
    static void Unlock(IndexBuffer* b, int copyShadow) { qdIndexBufferUnlock(b, 0, copyShadow); }
};

// Writes data to copy 0 and, when there is one, copy 1; the bytes written in all.
template <typename K, typename B> uint32_t WriteBothCopies(B* b, const void* data, uint32_t bytes)
{
    // Null input, zero bytes or more bytes than one copy holds are refused with 0.
    if (!b || !data || bytes == 0 || bytes > K::Bytes(b))
        return 0;
    void* p = K::Lock(b, K::copy0);
    if (!p)
        return 0;
    std::memcpy(p, data, bytes);
    // copyShadow 1 pushes a permanent shadow's bytes on to the device.
    K::Unlock(b, 1);
    if (b->device[1])
    {
        p = K::Lock(b, K::copy1);
        // If copy 1 cannot be locked, only copy 0's bytes are counted.
        if (!p)
            return bytes;
        std::memcpy(p, data, bytes);
        K::Unlock(b, 1);
        // Example: 64 bytes written into a double buffer answers 128.
        return 2 * bytes;
    }
    return bytes;
}

// Before a device loss: reads each device copy back into a temporary shadow.
template <typename K, typename B> void SaveCopies(B* b, const char* who)
{
    for (uint32_t i = 0; i < 2; ++i)
    {
        if (!b->device[i])
            continue;
        // A read-only lock; without a permanent shadow LockCopy hands back the device pointer
        // itself.
        const void* p = K::Lock(b, (i ? K::copy1 : K::copy0) | K::readOnly);
        if (!p)
            continue;
        // Any earlier temporary shadow is freed first so repeated saves do not pile up; a failed
        // allocation leaves that copy with no saved image.
        qkFree(b->shadow[i]);
        b->shadow[i] = static_cast<uint8_t*>(qkAllocate(K::Bytes(b), nullptr, QK_KIND_RAW, 16, who, 0));
        if (b->shadow[i])
            std::memcpy(b->shadow[i], p, K::Bytes(b));
        // copyShadow 0, so nothing is written back to the device.
        K::Unlock(b, 0);
    }
}

// After the device is back: refills each copy from its shadow and drops the temporary shadows.
template <typename K, typename B> void RestoreCopies(B* b, uint32_t extraLockFlags)
{
    uint32_t copies = CopyCount(b);
    for (uint32_t i = 0; i < copies; ++i)
    {
        if (!b->shadow[i])
            continue;
        void* p = K::Lock(b, (i ? K::copy1 : K::copy0) | extraLockFlags);
        // Temporary shadows are copied in here; a permanent shadow is already what LockCopy
        // returned, and the unlock copies it to the device.
        if (p && !b->permanentShadow)
            std::memcpy(p, b->shadow[i], K::Bytes(b));
        if (p)
            K::Unlock(b, 1);
        // Temporary shadows are dropped even when the lock failed; permanent ones stay for the
        // buffer's whole life.
        if (!b->permanentShadow)
        {
            qkFree(b->shadow[i]);
            b->shadow[i] = nullptr;
        }
    }
}
} // namespace

int qdCreateVertexBuffer(const char* name, VertexBuffer** out, uint32_t count, int32_t stockFormatId,
                         uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory, uint32_t size)
{
    if (out)
        *out = nullptr;
    if (!out || !qdLiveDevice() || !(qdDisplay.flags & QD_DISPLAY_OPEN))
        return 0;
    // A zero count is treated as one element.
    if (count == 0)
        count = 1;
    // The custom id takes its stride from the given size. Example: size 400, count 10 gives stride
    // 40; size 5, count 10 gives stride 0, which is refused below.
    uint32_t stride = stockFormatId == QD_CUSTOM_FORMAT_ID
                          ? size / count
                          : qdGetVertexFormatStride(static_cast<uint32_t>(stockFormatId));
    if (stride == 0 || static_cast<uint64_t>(count) * stride > QD_MAX_BUFFER_BYTES)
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
    // 0x3000000 is QD_BUF_REFILL_0 | QD_BUF_REFILL_1, and 0x3200000 adds QD_BUF_DOUBLE, so every
    // new buffer starts with both copies marked for refilling.
    b->state = (flags & QD_VB_SINGLE) ? 0x3000000u : 0x3200000u;
    if (!CreateVertexCopies(b))
    {
        qkFree(b);
        return 0;
    }
    // When the shadow cannot be allocated, AllocatePermanentShadow has already freed b and its
    // device copies.
    if ((flags & QD_VB_DYNAMIC_SHADOWED) && !AllocatePermanentShadow(b, VertexBytes(b), &desc))
        return 0;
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
    // A size of 0 is derived as count x vertexSize, with a count of 0 taken as 1 as
    // qdCreateVertexBuffer does.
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
    // The stream must be below 8 and used by the format, that is have a non-zero stride.
    if (count == 0 || !format || stream >= 8 || format->streamStride[stream] == 0)
        return nullptr;
    uint32_t stride = format->streamStride[stream];
    // needed covers both copies unless the buffer is single; caller memory smaller than that is
    // refused.
    uint64_t needed = static_cast<uint64_t>(count) * stride * ((flags & QD_VB_SINGLE) ? 1 : 2);
    if (callerMemory && callerSize < needed)
        return nullptr;
    VertexBuffer* b = nullptr;
    // The buffer is made under the custom id with one stream stride per vertex, then given the
    // whole format.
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
    if (!out || !qdLiveDevice() || !(qdDisplay.flags & QD_DISPLAY_OPEN))
        return 0;
    if (count == 0)
        count = 1;
    if (static_cast<uint64_t>(count) * ((flags & QD_IB_32BIT) ? 4 : 2) > QD_MAX_BUFFER_BYTES)
    {
        qkLog("qdCreateIndexBuffer: bad size (%u indices)\n", count);
        return 0;
    }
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
    if ((flags & QD_IB_SHADOWED) && !AllocatePermanentShadow(b, IndexBytes(b), &desc))
        return 0;
    Link(g_ibList, b);
    NameBuffer(name, &b->name, &b->nameHash);
    *out = b;
    return 1;
}

void qdDestroyVertexBuffer(VertexBuffer* b)
{
    if (!b)
        return;
    // If this buffer is bound to stream 0, the binding and the cached copy are cleared before its
    // device copies are released.
    if (qdDisplay.streamBuffer == b)
    {
        if (qdLiveDevice())
            qdLiveDevice()->SetStreamSource(0, 0, 0, 0);
        qdDisplay.streamBuffer = nullptr;
        g_boundVertexCopy = 0;
    }
    FreeBuffer(b);
}

void qdDestroyIndexBuffer(IndexBuffer* b)
{
    if (!b)
        return;
    // If this buffer is the bound index buffer, the binding and the cached copy are cleared before
    // its device copies are released.
    if (qdDisplay.boundIndices == b)
    {
        if (qdLiveDevice())
            qdLiveDevice()->SetIndices(0);
        qdDisplay.boundIndices = nullptr;
        g_boundIndexCopy = 0;
    }
    FreeBuffer(b);
}

void* qdVertexBufferLock(VertexBuffer* b, uint32_t lockFlags)
{
    return qdVertexBufferLockRange(b, lockFlags, 0, 0);
}

void* qdVertexBufferLockRange(VertexBuffer* b, uint32_t lockFlags, uint32_t offsetBytes, uint32_t bytes)
{
    // Copy -1 (a null buffer, or copy 1 of a single buffer) fails the lock.
    int copy = b ? NamedCopy(b->state, lockFlags, QD_VLOCK_COPY_0, QD_VLOCK_COPY_1) : -1;
    if (copy < 0)
        return nullptr;
    const uint32_t total = VertexBytes(b);
    // Written as a subtraction so offset + bytes cannot wrap. Example: total 1000, offset 900,
    // bytes 0 locks the last 100; bytes 200 gives null.
    if (offsetBytes >= total || bytes > total - offsetBytes)
        return nullptr;
    // The range is kept on the buffer for the unlock, which is not given one.
    b->lockOffset = offsetBytes;
    b->lockBytes = bytes ? bytes : total - offsetBytes;
    return LockCopy(b, static_cast<uint32_t>(copy), LockFlagsToDevice(lockFlags, true, QD_VLOCK_DISCARD),
                    b->lockOffset, b->lockBytes, "qdVertexBufferLock");
}

void* qdLockVertexBuffer(VertexBuffer* buffer, uint32_t lockFlags)
{
    return qdVertexBufferLock(buffer, lockFlags);
}

void qdVertexBufferUnlock(VertexBuffer* b, uint32_t written, int copyShadow)
{
    if (!b)
        return;
    // Example: stride 32 and written 10 give 320 bytes, cut down to lockBytes if the lock was
    // smaller; written 0 uploads the whole locked range.
    uint64_t bytes = written ? uint64_t(written) * b->stride : b->lockBytes;
    UnlockCopy(b, copyShadow, b->lockOffset, static_cast<uint32_t>(std::min<uint64_t>(bytes, b->lockBytes)));
}

void* qdIndexBufferLock(IndexBuffer* b, uint32_t lockFlags)
{
    int copy = b ? NamedCopy(b->state, lockFlags, QD_ILOCK_COPY_0, QD_ILOCK_COPY_1) : -1;
    if (copy < 0)
        return nullptr;
    bool discardAllowed = !(b->flags & QD_IB_SINGLE);
    return LockCopy(b, static_cast<uint32_t>(copy),
                    LockFlagsToDevice(lockFlags, discardAllowed, QD_ILOCK_DISCARD), 0, IndexBytes(b),
                    "qdIndexBufferLock");
}

void qdIndexBufferUnlock(IndexBuffer* b, uint32_t, int copyShadow)
{
    // The count argument is ignored: the whole index buffer is always reported as written.
    if (b)
        UnlockCopy(b, copyShadow, 0, IndexBytes(b));
}

uint32_t qdVertexBufferWrite(VertexBuffer* b, const void* data, uint32_t bytes)
{
    return WriteBothCopies<VertexKind>(b, data, bytes);
}

uint32_t qdIndexBufferWrite(IndexBuffer* b, const void* data, uint32_t bytes)
{
    return WriteBothCopies<IndexKind>(b, data, bytes);
}

uint32_t qdVertexBufferGetCount(const VertexBuffer* b)
{
    return b ? b->count : 0;
}

uint32_t qdVertexBufferCopyCount(const VertexBuffer* b)
{
    return CopyCount(b);
}

uint32_t qdIndexBufferCopyCount(const IndexBuffer* b)
{
    return CopyCount(b);
}

namespace
{
uint32_t RefillBits(const VertexBuffer* b, int both)
{
    if (both || (b->flags & (QD_VB_SINGLE | QD_VB_REFILL_BOTH)))
        return QD_BUF_REFILL_0 | QD_BUF_REFILL_1;
    // Otherwise only the current frame's copy is marked, matching ParityCopy: odd frames use copy
    // 1.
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
    // Dirty means at least one of the chosen refill bits is set.
    return b && (b->state & RefillBits(b, both)) ? 1 : 0;
}

void qdVertexBufferClearDirty(VertexBuffer* b, int both)
{
    if (b)
        b->state &= ~RefillBits(b, both);
}

int qdSetVertexBuffer(VertexBuffer* b)
{
    plGfxDevice* device = qdLiveDevice();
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
    // Unlike qdSetVertexBuffer this always binds, with the caller's offset and stride, and sets no
    // vertex format; only stream 0 updates the cached binding.
    if (plGfxDevice* device = qdLiveDevice())
        device->SetStreamSource(stream, copy, offsetBytes, stride);
    if (stream == 0)
    {
        qdDisplay.streamBuffer = b;
        g_boundVertexCopy = copy;
    }
    // Answers 0 in every case.
    return 0;
}

int qdSetIndexBuffer(IndexBuffer* b)
{
    plGfxHandle copy = b ? b->device[ParityCopy(b->state)] : 0;
    if (b == qdDisplay.boundIndices && copy == g_boundIndexCopy)
        return 0;
    if (plGfxDevice* device = qdLiveDevice())
        device->SetIndices(copy);
    qdDisplay.boundIndices = b;
    g_boundIndexCopy = copy;
    return 0;
}

void qdUnbindGeometry()
{
    if (plGfxDevice* device = qdLiveDevice())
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
    // The cache is cleared first so that the set calls below are not skipped as redundant.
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
        // Default-pool buffers keep their device copies here, and CreateCopies later skips handles
        // that are still set.
        if (b->flags & QD_VB_DEFAULT_POOL)
            continue;
        // Permanent-shadow buffers already hold their bytes in the shadow, so only the others are
        // read back before release.
        if (!b->permanentShadow)
            SaveCopies<VertexKind>(b, "qdSuspendVertexBuffers");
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
            SaveCopies<IndexKind>(b, "qdSuspendIndexBuffers");
        ReleaseCopies(b->device);
    }
    // Zeroing the cached copy makes the next qdSetIndexBuffer bind again.
    g_boundIndexCopy = 0;
}

void qdResumeVertexBuffers()
{
    EnsureList(g_vbList);
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
        if (CreateVertexCopies(b))
            RestoreCopies<VertexKind>(b, 0);
}

void qdResumeIndexBuffers()
{
    EnsureList(g_ibList);
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
        if (CreateIndexCopies(b))
            RestoreCopies<IndexKind>(b, (b->flags & QD_IB_SINGLE) ? 0 : QD_ILOCK_DISCARD);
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
    // Only the device copies are made; no shadow is written into them here.
    for (VertexBuffer* b = g_vbList.next; b != &g_vbList; b = b->next)
        CreateVertexCopies(b);
    for (IndexBuffer* b = g_ibList.next; b != &g_ibList; b = b->next)
        CreateIndexCopies(b);
}

void qdFreeAllBuffers()
{
    EnsureList(g_vbList);
    EnsureList(g_ibList);
    // Each destroy unlinks the first buffer, so the loop ends when only the head is left.
    while (g_vbList.next != &g_vbList)
        qdDestroyVertexBuffer(g_vbList.next);
    while (g_ibList.next != &g_ibList)
        qdDestroyIndexBuffer(g_ibList.next);
}

uint32_t qdVertexBufferListCount()
{
    return ListCount(g_vbList);
}

uint32_t qdIndexBufferListCount()
{
    return ListCount(g_ibList);
}
