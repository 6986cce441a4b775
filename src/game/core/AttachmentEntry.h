// One entry of a prop's attachment list: a weak handle to the attached object and the node key it hangs
// from. A copy takes a block reference only from a live handle, so copies of a dead entry keep no
// block alive.
#pragma once

#include <cstdint>

#include "game/core/SharedRefBlock.h"

class AttachmentEntry
{
  public:
    AttachmentEntry() = default;
    AttachmentEntry(SharedObject* object, uint32_t nodeKey);
    AttachmentEntry(const AttachmentEntry& other);
    // Releases this entry's reference first.
    AttachmentEntry& operator=(const AttachmentEntry& other);
    ~AttachmentEntry() = default;

    // Null once the object is gone, or when it never had a block.
    SharedObject* Get() const { return m_handle.Get(); }
    bool IsValid() const { return m_handle.IsValid(); }
    uint32_t GetNodeKey() const { return m_nodeKey; }

  private:
    SharedHandle<SharedObject> m_handle;
    uint32_t m_nodeKey = 0;
};
