// Packaged vertex and index buffer images: checked, created, and their stored copies uploaded.
#include "display/qdBuffers.h"

#include "display/qdVertexFormat.h"
#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"

#include <cstring>

namespace
{
// No data offset (nothing stored), or one past the header whose copies all lie inside the image.
bool StoredDataFits(uint32_t dataOffset, size_t header, size_t size, uint64_t bytes, uint32_t copies)
{
    // The size - dataOffset subtraction only runs once dataOffset <= size holds, so it cannot
    // wrap. Example: header 112, size 1000, offset 200, 300 bytes, 2 copies: 600 <= 800 fits; one
    // copy of 900 bytes would not (900 > 800).
    return !dataOffset || (dataOffset >= header && dataOffset <= size && bytes * copies <= size - dataOffset);
}

// Points the buffer at its stored copies and uploads each; lock(b, i) locks copy i.
template <typename B, typename Lock>
void UploadStoredCopies(B* b, const uint8_t* data, uint64_t bytes, uint32_t copies, Lock lock,
                        void (*unlock)(B*, uint32_t, int))
{
    // storedData points into the image itself, and copy 1 follows copy 0 directly, so a double
    // buffer's stored data is 2 x bytes long.
    b->storedData[0] = data;
    b->storedData[1] = copies == 2 ? data + bytes : nullptr;
    for (uint32_t i = 0; i < copies; ++i)
    {
        // A copy whose lock fails is skipped and the loop goes on with the next copy.
        void* p = lock(b, i);
        if (!p)
            continue; // logged by the lock
        std::memcpy(p, b->storedData[i], static_cast<size_t>(bytes));
        // written 0 (the whole locked range for a vertex buffer) and copyShadow 1, so a
        // permanent-shadow buffer's shadow is copied to the device on unlock.
        unlock(b, 0, 1);
    }
}
} // namespace

VertexBuffer* qdLoadVertexBufferResource(const uint8_t* image, size_t size)
{
    constexpr size_t kHeader = 112;
    if (!image || size < kHeader)
    {
        qkLog("qdLoadVertexBufferResource: image too small\n");
        return nullptr;
    }
    uint32_t count = qkLoadU32(image + 56), stride = qkLoadU32(image + 60), flags = qkLoadU32(image + 68);
    int32_t formatId = static_cast<int32_t>(qkLoadU32(image + 72));
    uint32_t dataOffset = qkLoadU32(image + 92);
    // Widened to 64 bits so count x stride cannot wrap before it is checked against the cap.
    uint64_t bytes = static_cast<uint64_t>(count) * stride;
    uint32_t copies = (flags & QD_VB_SINGLE) ? 1 : 2;
    if (count == 0 || stride == 0 || bytes > QD_MAX_BUFFER_BYTES ||
        !StoredDataFits(dataOffset, kHeader, size, bytes, copies))
    {
        qkLog("qdLoadVertexBufferResource: bad counts or data offset\n");
        return nullptr;
    }
    // Only the dynamic kinds may come without stored data; a static buffer would have nothing to
    // fill it.
    if (!dataOffset && !(flags & (QD_VB_DYNAMIC | QD_VB_DYNAMIC_SHADOWED)))
    {
        qkLog("qdLoadVertexBufferResource: %u bytes of a static buffer with no stored data\n",
              uint32_t(bytes));
        return nullptr;
    }
    // Format ids outside the stock range skip this check, and their stride is taken as given.
    if (formatId >= 0 && formatId < static_cast<int32_t>(QD_STOCK_FORMAT_COUNT) &&
        stride < qdGetVertexFormatStride(static_cast<uint32_t>(formatId)))
    {
        qkLog("qdLoadVertexBufferResource: stride %u is narrower than format %d\n", stride, formatId);
        return nullptr;
    }
    bool stock = formatId >= 0 && formatId < static_cast<int32_t>(QD_STOCK_FORMAT_COUNT);
    // A stride wider than the stock format's is padding: the device copies are made count x stride.
    bool padded = stock && stride != qdGetVertexFormatStride(static_cast<uint32_t>(formatId));
    VertexBuffer* b = nullptr;
    // With the custom id and size = bytes, qdCreateVertexBuffer derives stride = bytes / count,
    // which is exactly the stored stride; e.g. 10 vertices of stride 40 give 400 / 10 = 40.
    if (!qdCreateVertexBuffer(nullptr, &b, count, stock && !padded ? formatId : QD_CUSTOM_FORMAT_ID, flags,
                              nullptr, 0, static_cast<uint32_t>(bytes)))
        return nullptr;
    // The stock id and format are set again after creation so the padded buffer still names its
    // stock layout.
    if (padded)
    {
        b->formatId = formatId;
        b->format = qdGetStockVertexFormat(static_cast<uint32_t>(formatId), 0);
    }
    b->stride = stride;
    b->formatNameHash = qkLoadU32(image + 88);
    if (dataOffset)
        UploadStoredCopies(
            b, image + dataOffset, bytes, copies,
            [](VertexBuffer* vb, uint32_t i)
            { return qdVertexBufferLock(vb, i ? QD_VLOCK_COPY_1 : QD_VLOCK_COPY_0); },
            qdVertexBufferUnlock);
    return b;
}

IndexBuffer* qdLoadIndexBufferResource(const uint8_t* image, size_t size)
{
    constexpr size_t kHeader = 100;
    if (!image || size < kHeader)
    {
        qkLog("qdLoadIndexBufferResource: image too small\n");
        return nullptr;
    }
    uint32_t count = qkLoadU32(image + 48), flags = qkLoadU32(image + 56), dataOffset = qkLoadU32(image + 80);
    uint32_t indexSize = (flags & QD_IB_32BIT) ? 4 : 2;
    uint64_t bytes = static_cast<uint64_t>(count) * indexSize;
    uint32_t copies = (flags & QD_IB_SINGLE) ? 1 : 2;
    if (count == 0 || bytes > QD_MAX_BUFFER_BYTES ||
        !StoredDataFits(dataOffset, kHeader, size, bytes, copies))
    {
        qkLog("qdLoadIndexBufferResource: bad counts or data offset\n");
        return nullptr;
    }
    // Single index buffers get no dynamic pool when created, so like static ones they need stored
    // data.
    if (!dataOffset && ((flags & QD_IB_SINGLE) || !(flags & (QD_IB_DYNAMIC | QD_IB_SHADOWED))))
    {
        qkLog("qdLoadIndexBufferResource: %u bytes of a static buffer with no stored data\n",
              uint32_t(bytes));
        return nullptr;
    }
    IndexBuffer* b = nullptr;
    if (!qdCreateIndexBuffer(nullptr, &b, count, flags, nullptr))
        return nullptr;
    if (dataOffset)
    {
        // Only double buffers are locked with discard; qdIndexBufferLock would drop it for a
        // single buffer anyway.
        uint32_t discard = copies == 2 ? QD_ILOCK_DISCARD : 0;
        UploadStoredCopies(
            b, image + dataOffset, bytes, copies,
            [discard](IndexBuffer* ib, uint32_t i)
            { return qdIndexBufferLock(ib, (i ? QD_ILOCK_COPY_1 : QD_ILOCK_COPY_0) | discard); },
            qdIndexBufferUnlock);
    }
    return b;
}
