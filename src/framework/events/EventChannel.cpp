// Event channels: attaching in priority order and delivery that stays sound while callbacks change
// the list being walked.
#include "framework/events/EventChannel.h"

#include "framework/actions/FrameworkPools.h"

EventChannel::EventChannel(uint32_t capacity, const AllocDesc* desc) : entries(desc)
{
    entries.Reserve(capacity ? capacity : 1);
}

EventChannel::~EventChannel()
{
    for (ListenerEntry& e : entries)
        if (e.listener && e.listener->attachCount > 0)
            --e.listener->attachCount;
    entries.Free();
}

int32_t EventChannel::Post(const FrameworkEvent* event, int32_t)
{
    Walk walk{0, m_nextStamp, m_walks};
    m_walks = &walk;
    int32_t result = 0;
    while (walk.next < entries.Count())
    {
        const ListenerEntry entry = entries[walk.next++];
        if (entry.stamp >= walk.stamp)
            continue; // attached during this walk
        result |= entry.listener->HandleAndAcknowledge(event);
    }
    m_walks = walk.outer;
    return result;
}

void EventChannel::AddListener(EventListener* listener, int32_t value)
{
    if (!listener)
        return;
    for (const ListenerEntry& e : entries)
        if (e.listener == listener)
            return;
    if (!entries.PushBack(ListenerEntry{listener, value, m_nextStamp++}))
        return;
    ++listener->attachCount;
    // Stable bubble sort, highest priority first: only the new entry moves, toward the front.
    bool swapped = true;
    uint32_t at = entries.Count() - 1;
    while (swapped)
    {
        swapped = false;
        for (uint32_t i = 0; i + 1 < entries.Count(); ++i)
            if (entries[i + 1].listener->GetPriority() > entries[i].listener->GetPriority())
            {
                const ListenerEntry t = entries[i];
                entries[i] = entries[i + 1];
                entries[i + 1] = t;
                swapped = true;
                if (at == i + 1)
                    at = i;
                else if (at == i)
                    at = i + 1;
            }
    }
    for (Walk* w = m_walks; w; w = w->outer)
        if (at < w->next)
            ++w->next; // an entry ahead of the walk moved one place on
}

void EventChannel::RemoveListener(EventListener* listener)
{
    for (uint32_t i = 0; i < entries.Count(); ++i)
        if (entries[i].listener == listener)
        {
            entries.Erase(i);
            for (Walk* w = m_walks; w; w = w->outer)
                if (i < w->next)
                    --w->next; // keeps the walk on the entry that followed the removed one
            if (listener->attachCount > 0)
                --listener->attachCount;
            return;
        }
}

EventChannel* CreateEventChannel(int32_t pool, uint32_t capacity)
{
    void* memory = FrameworkPoolAllocate(pool, sizeof(EventChannel));
    return memory ? new (memory) EventChannel(capacity, GetFrameworkPoolDescriptor(pool)) : nullptr;
}

void DestroyEventChannel(EventChannel* channel)
{
    if (!channel)
        return;
    channel->~EventChannel();
    qkFree(channel);
}

int32_t PostIfChannel(EventChannel* channel, const FrameworkEvent& event)
{
    return channel ? channel->Post(&event, 1) : 0;
}
