// Attachment entries.
#include "game/core/AttachmentEntry.h"

// The handle is built from the object as given; the node key is stored unchanged.
AttachmentEntry::AttachmentEntry(SharedObject* object, uint32_t nodeKey)
    : m_handle(object), m_nodeKey(nodeKey)
{
}

// A dead handle is not copied, so the copy's handle stays default and holds no block reference.
AttachmentEntry::AttachmentEntry(const AttachmentEntry& other) : m_nodeKey(other.m_nodeKey)
{
    if (other.m_handle.IsValid())
        m_handle = other.m_handle;
}

AttachmentEntry& AttachmentEntry::operator=(const AttachmentEntry& other)
{
    if (this == &other)
        return *this;
    // Reset comes before the copy, so assigning from a dead entry leaves this one empty rather
    // than still holding its old object.
    m_handle.Reset();
    if (other.m_handle.IsValid())
        m_handle = other.m_handle;
    m_nodeKey = other.m_nodeKey;
    return *this;
}
