// Dynamic vertex pool: reserve, draw, and round the next position up to a 64-byte boundary.
#include "app/VertexPool.h"

#include "display/qdVertexFormat.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

// Reset frees the aligned block, so destroying a pool gives back its memory and leaves no pointer
// behind.
VertexPool::~VertexPool()
{
    Reset();
}

void VertexPool::Reset()
{
    if (m_data)
        qkFreeAligned(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_position = 0;
    m_mark = 0;
}

bool VertexPool::Init(const VertexFormat* format, uint32_t capacity)
{
    return InitWithStride(format, format ? qdVertexFormatGetStride(format) : 0, capacity);
}

bool VertexPool::InitWithStride(const VertexFormat* format, uint32_t stride, uint32_t capacity)
{
    // Reset runs first, so a failed init leaves no block and zero capacity, though the format and
    // stride are still recorded.
    Reset();
    m_format = format;
    m_stride = stride;
    // The 64-bit product cannot wrap before the compare. For example, stride 32 and capacity
    // 40,000,000 ask for 1.28e9 bytes, which is above the 2^30 limit, so the call is refused.
    if (!stride || !capacity || uint64_t(stride) * capacity > 0x40000000u)
        return false;
    m_data = static_cast<uint8_t*>(qkAllocAligned(uint64_t(stride) * capacity, 64));
    if (!m_data)
    {
        qkLogPrint(7, 0, 0, "VertexPool::Init: ERROR - Out of memory\n");
        return false;
    }
    m_capacity = capacity;
    return true;
}

uint8_t* VertexPool::Reserve(uint32_t count, uint32_t* freeCount)
{
    const uint32_t left = m_position < m_capacity ? m_capacity - m_position : 0;
    // A zero count still needs one free vertex, so a null answer always means the pool is full or
    // was never allocated.
    const uint32_t want = count ? count : 1;
    if (!m_data || left < want)
    {
        if (freeCount)
            *freeCount = 0;
        return nullptr;
    }
    if (freeCount)
        *freeCount = left;
    return m_data + uint64_t(m_position) * m_stride;
}

void VertexPool::Draw(uint32_t count, uint32_t primitive)
{
    if (!m_data || !m_stride)
        return;
    const uint32_t left = m_position < m_capacity ? m_capacity - m_position : 0;
    if (count > left)
        count = left; // never past the end of the block
    if (m_draw && count)
        m_draw(m_format, m_data + uint64_t(m_position) * m_stride, count, primitive);
    m_position += count;
    // Stride 24 with 3 vertices drawn ends at byte 72; the loop steps to vertex 8, which is byte
    // 192 = 3*64. It stops at capacity if no boundary comes first.
    while ((uint64_t(m_position) * m_stride) % 64 != 0 && m_position < m_capacity)
        ++m_position;
    if (m_position > m_mark)
        m_mark = m_position;
}
