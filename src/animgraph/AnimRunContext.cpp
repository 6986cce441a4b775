// Playback node and pose buffer pools, pass member lists.
#include "animgraph/AnimRunContext.h"

#include "kernel/qkMemory.h"

#include <cstring>

PlaybackNodePool::PlaybackNodePool(uint32_t capacity)
{
    // Capacity 0 leaves an empty pool whose Allocate always answers null.
    if (!capacity)
        return;
    m_blocks = static_cast<uint8_t*>(qkAllocate(static_cast<size_t>(capacity) * kPlaybackNodeBlockSize,
                                                qkAllocDesc(QK_AD_ANIMATION), QK_KIND_RAW, 16, "PlaybackNodePool", 0));
    m_used = static_cast<uint8_t*>(qkAllocate(capacity, qkAllocDesc(QK_AD_ANIMATION), QK_KIND_RAW, 16, "PlaybackNodePool", 0));
    // If either allocation fails, both are released and capacity stays 0, so the pool acts as
    // empty rather than half-built.
    if (!m_blocks || !m_used)
    {
        qkFree(m_blocks);
        qkFree(m_used);
        m_blocks = m_used = nullptr;
        return;
    }
    std::memset(m_used, 0, capacity);
    m_capacity = capacity;
}

PlaybackNodePool::~PlaybackNodePool()
{
    qkFree(m_blocks);
    qkFree(m_used);
}

void* PlaybackNodePool::Allocate(uint32_t size)
{
    // Only the size is checked; each block is kPlaybackNodeBlockSize bytes, whatever size is asked
    // for.
    if (size > kPlaybackNodeBlockSize)
        return nullptr;
    // A first-fit linear scan over the used bytes, so cost grows with capacity.
    for (uint32_t i = 0; i < m_capacity; ++i)
        if (!m_used[i])
        {
            m_used[i] = 1;
            ++m_inUse;
            return m_blocks + static_cast<size_t>(i) * kPlaybackNodeBlockSize;
        }
    return nullptr;
}

void PlaybackNodePool::Free(void* memory)
{
    const uint8_t* p = static_cast<const uint8_t*>(memory);
    // Pointers outside the block array, null included, are ignored.
    if (!p || p < m_blocks || p >= m_blocks + static_cast<size_t>(m_capacity) * kPlaybackNodeBlockSize)
        return;
    // Any pointer inside a block maps to that block; freeing a free block does nothing, so m_inUse
    // cannot underflow.
    const size_t i = static_cast<size_t>(p - m_blocks) / kPlaybackNodeBlockSize;
    if (m_used[i])
    {
        m_used[i] = 0;
        --m_inUse;
    }
}

PoseBufferPool::~PoseBufferPool()
{
    qkFree(m_blocks);
    qkFree(m_used);
}

bool PoseBufferPool::Configure(const AnimPoseFormat& format, uint32_t capacity)
{
    // Reconfiguring drops every block, so buffers handed out earlier must not be used afterwards.
    qkFree(m_blocks);
    qkFree(m_used);
    m_blocks = m_used = nullptr;
    m_capacity = m_inUse = 0;
    m_poseBytes = format.boneCount * BonePoseSize(format.compact);
    m_shapeOffset = m_poseBytes + format.channelCount * 4;
    // A block holds the bones, then 4 bytes per channel, then 4 per shape weight, rounded up to
    // 16. Example: 10 compact bones (320 bytes) and 5 channels give shape offset 340; 3 shapes
    // make 352.
    m_blockSize = (m_shapeOffset + format.shapeCount * 4 + 15) & ~15u;
    // Capacity 0 succeeds with no blocks, while a zero-size format with nonzero capacity fails.
    if (!capacity || !m_blockSize)
        return capacity == 0;
    m_blocks = static_cast<uint8_t*>(qkAllocate(static_cast<size_t>(capacity) * m_blockSize,
                                                qkAllocDesc(QK_AD_ANIMATION), QK_KIND_RAW, 16, "PoseBufferPool", 0));
    m_used = static_cast<uint8_t*>(qkAllocate(capacity, qkAllocDesc(QK_AD_ANIMATION), QK_KIND_RAW, 16, "PoseBufferPool", 0));
    if (!m_blocks || !m_used)
    {
        qkFree(m_blocks);
        qkFree(m_used);
        m_blocks = m_used = nullptr;
        return false;
    }
    // Blocks start zeroed once here; Take does not clear a reused block.
    std::memset(m_blocks, 0, static_cast<size_t>(capacity) * m_blockSize);
    std::memset(m_used, 0, capacity);
    m_capacity = capacity;
    return true;
}

void* PoseBufferPool::Take()
{
    for (uint32_t i = 0; i < m_capacity; ++i)
        if (!m_used[i])
        {
            m_used[i] = 1;
            ++m_inUse;
            return m_blocks + static_cast<size_t>(i) * m_blockSize;
        }
    return nullptr;
}

void PoseBufferPool::Give(void* block)
{
    const uint8_t* p = static_cast<const uint8_t*>(block);
    if (!p || p < m_blocks || p >= m_blocks + static_cast<size_t>(m_capacity) * m_blockSize)
        return;
    const size_t i = static_cast<size_t>(p - m_blocks) / m_blockSize;
    if (m_used[i])
    {
        m_used[i] = 0;
        --m_inUse;
    }
}

void AnimPassRecord::Join(PassMember& member, CFPlaybackGraphNode* node)
{
    // Leaving first lets Join move a member that is already listed to this list's tail without
    // corrupting either list.
    Leave(member);
    member.node = node;
    // Inserting before head appends, so walks from head.next see members in join order.
    member.prev = head.prev;
    member.next = &head;
    head.prev->next = &member;
    head.prev = &member;
}

void AnimPassRecord::Leave(PassMember& member)
{
    // A null next marks a member that is in no list; Leave on such a member only resets prev.
    if (member.next)
    {
        member.next->prev = member.prev;
        member.prev->next = member.next;
    }
    member.next = member.prev = nullptr;
}

uint32_t AnimPassRecord::Count() const
{
    uint32_t n = 0;
    // Counting walks the whole ring, so it costs one step per member.
    for (const PassMember* m = head.next; m != &head; m = m->next)
        ++n;
    return n;
}
