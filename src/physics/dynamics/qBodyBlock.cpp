// The body block: body, geometry and shape areas in one allocation.
#include "physics/dynamics/qBodyBlock.h"

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/HandlePool.h"
#include "physics/dynamics/SimulationBody.h"

#include <cstdint>
#include <cstring>

namespace
{
// body is written without a check because the caller has already refused a null one; the other
// outputs are written only when given.
void BbSetOutputs(SimulationBody** body, CollisionGeometry** geometry, void** shapeData,
                  size_t* shapeDataSize, SimulationBody* b, CollisionGeometry* g, void* data, size_t size)
{
    *body = b;
    if (geometry)
        *geometry = g;
    if (shapeData)
        *shapeData = data;
    if (shapeDataSize)
        *shapeDataSize = size;
}
} // namespace

ptrdiff_t qBodyBlockShapeBytes(int shapeType)
{
    // Types out of range, or with a negative table entry, have no fixed size and give -1.
    if (shapeType < 0 || shapeType >= ShapeTypeCount || ShapeDataSizeTable[shapeType] < 0)
        return -1;
    switch (shapeType)
    {
    case ShapeTriangleList:
    case ShapeTriangleList2:
    case ShapeUser:
        // These three types take their size from qShapeDataNativeSize rather than the table.
        return ptrdiff_t(qShapeDataNativeSize(shapeType)); // records that hold pointers are wider here
    default:
        return ShapeDataSizeTable[shapeType];
    }
}

size_t qBodyCreateWithShape(int shapeType, SimulationBody** body, CollisionGeometry** geometry,
                            void** shapeData, size_t* shapeDataSize, int extraRecord, const AllocDesc* desc)
{
    if (!body)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Body block: no place for the body given\n");
        return 0;
    }
    // Outputs are cleared first, so every early return below leaves null pointers and a size of 0.
    BbSetOutputs(body, geometry, shapeData, shapeDataSize, nullptr, nullptr, nullptr, 0);
    const ptrdiff_t shapeBytes = qBodyBlockShapeBytes(shapeType);
    if (shapeBytes < 0)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Body block: shape type %d has no fixed data size\n", shapeType);
        return 0;
    }
    const size_t s = size_t(shapeBytes);
    // Layout: body, geometry, shape data, a shape instance of the same size, spare bytes, then the
    // optional extra record; shape bytes of 48 add 96.
    const size_t total = sizeof(SimulationBody) + sizeof(CollisionGeometry) + 2 * s + BodyBlockSpareBytes +
                         (extraRecord ? BodyBlockExtraBytes : 0);
    auto* block =
        static_cast<unsigned char*>(qkAllocate(total, desc ? desc : qkAllocDesc(QK_AD_SIMULATION),
                                               QK_KIND_RAW, alignof(SimulationBody), "SimulationBody", 0));
    if (!block)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "Body block: no memory for %zu bytes\n", total);
        return 0;
    }
    // Only the body and geometry are zeroed; the shape areas and spare bytes keep whatever the
    // allocator gave.
    std::memset(block, 0, sizeof(SimulationBody) + sizeof(CollisionGeometry));
    auto* b = reinterpret_cast<SimulationBody*>(block);
    auto* g = reinterpret_cast<CollisionGeometry*>(block + sizeof(SimulationBody));
    // With a shape size of 0 both the data and instance pointers are null.
    unsigned char* data = s ? block + sizeof(SimulationBody) + sizeof(CollisionGeometry) : nullptr;
    b->shapeInstance = s ? data + s : nullptr;

    // 0xFFFF marks "no node" until the pool hands one out.
    b->nodePage = b->nodeSlot = 0xFFFF;
    uint16_t page = 0xFFFF, slot = 0xFFFF;
    void* storage = nullptr;
    if (!qHandlePoolAlloc(&CollisionNodePool, &page, &slot, &storage))
    {
        // A body without its node would be handed out as if whole; the caller gets nothing instead.
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Body block: no collision node for a body of shape type %d\n", shapeType);
        // The whole block is freed, and the outputs are still the nulls set at the start.
        qkFree(block);
        return 0;
    }
    b->nodePage = page;
    b->nodeSlot = slot;
    b->nodePageStorage = storage;

    if (extraRecord)
    {
        unsigned char* extra =
            block + sizeof(SimulationBody) + sizeof(CollisionGeometry) + 2 * s + BodyBlockSpareBytes;
        // Only the first four 32-bit words of the extra record are cleared.
        std::memset(extra, 0, 4 * sizeof(uint32_t));
        b->extra = extra;
    }
    else
    {
        b->extra = nullptr;
    }
    BbSetOutputs(body, geometry, shapeData, shapeDataSize, b, g, data, s);
    // Returns the block size in bytes; every failure returns 0.
    return total;
}
