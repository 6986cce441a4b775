// Vertex and index buffers over one or two device copies, double-buffered by the parity of the frame counter.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <cstddef>
#include <cstdint>

struct AllocDesc;
struct VertexFormat;

// Vertex buffer creation flags.
constexpr uint32_t QD_VB_SINGLE = 0x1;
constexpr uint32_t QD_VB_DYNAMIC = 0x2;
constexpr uint32_t QD_VB_DYNAMIC_SHADOWED = 0x4;
constexpr uint32_t QD_VB_REFILL_BOTH = 0x8;
constexpr uint32_t QD_VB_DEFAULT_POOL = 0x10;
constexpr uint32_t QD_VB_SOFTWARE = 0x20;
constexpr uint32_t QD_VB_CALLER_MEMORY = 0x100000;

// Index buffer creation flags.
// No real buffer holds more: a larger count x stride is refused by the creators and the loaders. Textures
// share the cap (all frames and levels, stored or on the device).
constexpr uint64_t QD_MAX_BUFFER_BYTES = 256ull << 20;

constexpr uint32_t QD_IB_SINGLE = 0x1;
constexpr uint32_t QD_IB_DYNAMIC = 0x2;
constexpr uint32_t QD_IB_SHADOWED = 0x4;
constexpr uint32_t QD_IB_32BIT = 0x20;

// Buffer state bits.
constexpr uint32_t QD_BUF_REFILL_0 = 0x1000000;
constexpr uint32_t QD_BUF_REFILL_1 = 0x2000000;
constexpr uint32_t QD_BUF_DOUBLE = 0x200000;
constexpr uint32_t QD_BUF_LOCKED_1 = 0x4000000;

// Vertex lock flags.
constexpr uint32_t QD_VLOCK_COPY_0 = 0x10000;
constexpr uint32_t QD_VLOCK_COPY_1 = 0x20000;
constexpr uint32_t QD_VLOCK_DISCARD = 0x40000;
constexpr uint32_t QD_VLOCK_READONLY = 0x100;
constexpr uint32_t QD_VLOCK_NOOVERWRITE = 0x800;

// Index lock flags.
constexpr uint32_t QD_ILOCK_COPY_0 = 0x1000;
constexpr uint32_t QD_ILOCK_COPY_1 = 0x2000;
constexpr uint32_t QD_ILOCK_DISCARD = 0x400;
constexpr uint32_t QD_ILOCK_READONLY = 0x100;
constexpr uint32_t QD_ILOCK_NOOVERWRITE = 0x800;

constexpr uint32_t QD_VERTEX_BUFFER_TYPE = 29;
constexpr uint32_t QD_INDEX_BUFFER_TYPE = 30;

struct VertexBuffer
{
    const char* name;
    uint32_t nameHash;
    uint32_t resourceType;
    plGfxHandle device[2];
    uint32_t count;
    uint32_t stride;
    void* lockedDevicePointer;
    uint32_t flags;
    int32_t formatId;
    VertexBuffer* next;
    VertexBuffer* prev;
    VertexFormat* format;
    uint32_t formatNameHash;
    const uint8_t* storedData[2];
    uint32_t state;
    uint8_t* shadow[2];
    uint32_t permanentShadow;
    uint32_t lockOffset; // the byte range of the open lock
    uint32_t lockBytes;
};

struct IndexBuffer
{
    const char* name;
    uint32_t nameHash;
    uint32_t resourceType;
    uint32_t count;
    uint32_t indexSize;
    uint32_t flags;
    plGfxHandle device[2];
    void* lockedDevicePointer;
    IndexBuffer* next;
    IndexBuffer* prev;
    const uint8_t* storedData[2];
    uint32_t state;
    uint8_t* shadow[2];
    uint32_t permanentShadow;
};

// Engine primitive kinds.
constexpr uint32_t QD_PRIM_POINTS = 0;
constexpr uint32_t QD_PRIM_LINES = 1;
constexpr uint32_t QD_PRIM_LINE_STRIP = 2;
constexpr uint32_t QD_PRIM_TRIANGLES = 3;
constexpr uint32_t QD_PRIM_TRIANGLE_STRIP = 4;
constexpr uint32_t QD_PRIM_TRIANGLE_FAN = 5;
constexpr uint32_t QD_PRIM_QUAD_STRIPS = 6;
constexpr uint32_t QD_PRIM_KIND_7 = 7;
constexpr uint32_t QD_PRIM_QUAD_FANS = 8;

int qdCreateVertexBuffer(const char* name, VertexBuffer** out, uint32_t count, int32_t stockFormatId,
                         uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory, uint32_t size);
int qdCreateVertexBufferForFormat(const char* name, VertexBuffer** out, uint32_t count, VertexFormat* format,
                                  uint32_t flags, const AllocDesc* allocDesc, int useCallerMemory,
                                  uint32_t size);
VertexBuffer* qdCreateStreamVertexBuffer(const char* name, uint32_t stream, uint32_t count,
                                         VertexFormat* format, uint32_t flags, const AllocDesc* allocDesc,
                                         const void* callerMemory, uint32_t callerSize);
// allocDesc null: "Render Geometry"; a given descriptor gets delayed freeing added.
int qdCreateIndexBuffer(const char* name, IndexBuffer** out, uint32_t count, uint32_t flags,
                        const AllocDesc* allocDesc);
void qdDestroyVertexBuffer(VertexBuffer* buffer);
void qdDestroyIndexBuffer(IndexBuffer* buffer);

void* qdVertexBufferLock(VertexBuffer* buffer, uint32_t lockFlags);
void* qdLockVertexBuffer(VertexBuffer* buffer, uint32_t lockFlags);
// Locks bytes [offsetBytes, offsetBytes + bytes) of the chosen copy (bytes 0: to the end) and answers the
// pointer to the first; null when the range does not fit. The whole-buffer lock is the range from 0.
void* qdVertexBufferLockRange(VertexBuffer* buffer, uint32_t lockFlags, uint32_t offsetBytes, uint32_t bytes);
// written: the vertices written from the start of the lock (0: the whole locked range); only those reach the
// device, so a frame that fills part of a large shared buffer uploads that part.
void qdVertexBufferUnlock(VertexBuffer* buffer, uint32_t written, int copyShadow);
void* qdIndexBufferLock(IndexBuffer* buffer, uint32_t lockFlags);
void qdIndexBufferUnlock(IndexBuffer* buffer, uint32_t unused, int copyShadow);
uint32_t qdVertexBufferWrite(VertexBuffer* buffer, const void* data, uint32_t bytes);
uint32_t qdIndexBufferWrite(IndexBuffer* buffer, const void* data, uint32_t bytes);
uint32_t qdVertexBufferGetCount(const VertexBuffer* buffer);
uint32_t qdVertexBufferCopyCount(const VertexBuffer* buffer);
uint32_t qdIndexBufferCopyCount(const IndexBuffer* buffer);
void qdVertexBufferMarkDirty(VertexBuffer* buffer, int both);
int qdVertexBufferIsDirty(const VertexBuffer* buffer, int both);
void qdVertexBufferClearDirty(VertexBuffer* buffer, int both);

int qdSetVertexBuffer(VertexBuffer* buffer);
int qdSetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride);
int qdSetIndexBuffer(IndexBuffer* buffer);
// Forget (and later restore) the stream and index bindings around direct device use and resets.
void qdUnbindGeometry();
void qdRebindGeometry();

void qdSuspendVertexBuffers();
void qdSuspendIndexBuffers();
void qdResumeVertexBuffers();
void qdResumeIndexBuffers();
// Releases every device copy (display release); the records survive for the next creation.
void qdReleaseBufferDevices();
// Re-creates device copies of every listed buffer after a fresh device creation.
void qdRecreateBufferDevices();
// Frees every buffer (display shut-down).
void qdFreeAllBuffers();
uint32_t qdVertexBufferListCount();
uint32_t qdIndexBufferListCount();

// Loads packaged buffers (images as stored: the record fields, then the data); null when refused.
VertexBuffer* qdLoadVertexBufferResource(const uint8_t* image, size_t size);
IndexBuffer* qdLoadIndexBufferResource(const uint8_t* image, size_t size);

// Drawing.
uint32_t qdPrimitiveCount(uint32_t kind, uint32_t n);
void qdDrawVerticesOfFormat(uint32_t kind, const void* vertices, uint32_t count, uint32_t stockFormatId);
void qdDrawVertices(uint32_t kind, const void* vertices, uint32_t count);
void qdDrawVertexBuffer(uint32_t kind, VertexBuffer* buffer, uint32_t startVertex, uint32_t count);
void qdDrawIndexed(uint32_t kind, IndexBuffer* indexBuffer, uint32_t startIndex, uint32_t count,
                   VertexBuffer* vertexBuffer);
// One indexed draw from the bound vertex and index buffers with the current shaders: device primitive type
// (1 points .. 6 fans), lowest vertex index, vertex count, first index, primitive count. 0 without a device.
int qdDrawIndexedPrimitive(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                           uint32_t primitiveCount);
// Frees the formats built for stock ids that have no element description (display release).
void qdReleaseOffsetTableFormats();
// Forces the next draw to upload its matrix again (after a device creation).
void qdInvalidateDrawConstants();
