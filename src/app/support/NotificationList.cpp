// Notification lists: slot order, removal by the handler's own answer, the highest used slot.
#include "app/support/NotificationList.h"

int NotificationList::Add(NotificationHandler handler)
{
    // A null handler is refused so that a null slot always means a free one.
    if (!handler)
        return -1;
    for (int i = 0; i < kCapacity; ++i)
        if (!m_handlers[i])
        {
            m_handlers[i] = handler;
            // kEmpty is 255, one past the last slot index 254, so it never clashes with a real
            // slot. The first Add into an empty list sets the highest slot directly.
            if (m_highest == kEmpty || i > m_highest)
                m_highest = uint8_t(i);
            return i;
        }
    return -1;
}

void NotificationList::RemoveAt(int index)
{
    m_handlers[index] = nullptr;
    if (index != m_highest)
        return;
    // Only removing the top slot lowers it. For example, with slots 0 and 3 used, removing 3 scans
    // 2 and 1 and stops at 0.
    int top = index - 1;
    while (top >= 0 && !m_handlers[top])
        --top;
    m_highest = top < 0 ? kEmpty : uint8_t(top);
}

void NotificationList::Remove(NotificationHandler handler)
{
    if (m_highest == kEmpty)
        return;
    // Only the first matching slot is cleared. Add accepts a handler that is already listed, so a
    // handler added twice needs two Remove calls.
    for (int i = 0; i <= m_highest; ++i)
        if (m_handlers[i] == handler)
        {
            RemoveAt(i);
            return;
        }
}

int NotificationList::Dispatch(void* object)
{
    if (m_highest == kEmpty)
        return 0;
    for (int i = 0; i <= m_highest && m_highest != kEmpty; ++i)
    {
        NotificationHandler handler = m_handlers[i];
        if (!handler)
            continue;
        const int answer = handler(object);
        // The answering handler's own slot is cleared, so later dispatches never call it again.
        if (answer == 2)
        {
            RemoveAt(i);
            return 1;
        }
        if (answer == 0)
            return 1;
    }
    return 0;
}

NotificationList& GetNotificationList(int which)
{
    static NotificationList lists[2];
    return lists[which == 1 ? 1 : 0];
}
