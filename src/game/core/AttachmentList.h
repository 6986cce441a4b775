// A prop's attachment entries in a growable list held by the game's array interface. It grows to the
// larger of what is needed and one and a half times its capacity, and refuses (logged) to hold more
// than kAttachmentListMax entries.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/AttachmentEntry.h"
#include "game/core/ArrayInterface.h"

constexpr uint32_t kAttachmentListMax = 214748364;

class AttachmentList : public ArrayInterface<AttachmentEntry>
{
  public:
    uint32_t Size() const override { return uint32_t(m_entries.size()); }
    // Refused (logged) past the end or beyond the largest size.
    void InsertAt(const AttachmentEntry& value, uint32_t index) override;
    void EraseAt(uint32_t index) override;
    void Clear() override { m_entries.clear(); }
    AttachmentEntry& At(uint32_t index) override { return m_entries[index]; }
    AttachmentEntry* Data() override { return m_entries.data(); }

    uint32_t Capacity() const { return uint32_t(m_entries.capacity()); }
    // Room for count entries; false (logged "vector<T> too long") beyond the largest size.
    bool Reserve(uint32_t count);

  private:
    std::vector<AttachmentEntry> m_entries;
};
