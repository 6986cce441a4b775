// Attachment lists.
#include "game/core/AttachmentList.h"

#include "kernel/services/qkLog.h"

bool AttachmentList::Reserve(uint32_t count)
{
    // The limit is checked before any allocation, so a refused count leaves the storage untouched.
    if (count > kAttachmentListMax)
    {
        qkLog("vector<T> too long\n");
        return false;
    }
    // Never shrinks: a count at or below the capacity does nothing and still succeeds.
    if (count > m_entries.capacity())
        m_entries.reserve(count);
    return true;
}

void AttachmentList::InsertAt(const AttachmentEntry& value, uint32_t index)
{
    const uint32_t size = Size();
    // An index equal to the size appends; anything larger is logged and dropped.
    if (index > size)
    {
        qkLog("AttachmentList: insert at %u of %u refused\n", unsigned(index), unsigned(size));
        return;
    }
    if (size == Capacity())
    {
        // Worked in 64 bits so that capacity × 1.5 cannot wrap: capacity 4 and size 4 give grown 6
        // and needed 5, so 6 is reserved; capacity 0 gives grown 0, so needed 1 is reserved.
        const uint64_t grown = uint64_t(Capacity()) + Capacity() / 2;
        const uint64_t needed = uint64_t(size) + 1;
        const uint64_t want = grown > needed ? grown : needed;
        // Growth past the largest size stops there; only the entry that does not fit is refused.
        if (!Reserve(uint32_t(want > kAttachmentListMax && needed <= kAttachmentListMax ? kAttachmentListMax
                                                                                        : want)))
            return;
    }
    m_entries.insert(m_entries.begin() + index, value);
}

void AttachmentList::EraseAt(uint32_t index)
{
    // An index at or past the end is ignored without a log.
    if (index < Size())
        m_entries.erase(m_entries.begin() + index);
}
