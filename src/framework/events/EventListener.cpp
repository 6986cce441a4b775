// Event listeners: subscriptions and delivery to an owner's callbacks.
#include "framework/events/EventListener.h"

#include "framework/events/EventChannel.h"

#include "framework/actions/FrameworkPools.h"

EventListener::EventListener(uint32_t capacity, const AllocDesc* desc) : subscriptions(desc)
{
    if (capacity < 1 || capacity > 20)
        capacity = kDefaultListenerCapacity;
    subscriptions.Reserve(capacity);
}

EventListener::~EventListener()
{
    for (Walk* w = m_walks; w; w = w->outer)
        w->gone = true;
    subscriptions.Free();
}

int32_t EventListener::HandleAndAcknowledge(const FrameworkEvent* event)
{
    HandleEvent(event);
    return 1;
}

int32_t EventListener::HandleEvent(const FrameworkEvent* event)
{
    // By position, copying each entry before the call: a callback may subscribe more and move the
    // storage, and Unsubscribe keeps every walk in step with the entries that remain.
    Walk walk{0, subscriptions.Count(), m_walks, false};
    m_walks = &walk;
    while (walk.next < walk.end)
    {
        const EventSubscription s = subscriptions[walk.next++];
        if (event && event->IsType(s.type) && s.callback)
            s.callback(event, s.owner);
        if (walk.gone)
            return 1; // this listener no longer exists
    }
    m_walks = walk.outer;
    return 1;
}

EventSubscription* EventListener::Subscribe(EventTypeId type, FrameworkEventCallback callback, void* owner)
{
    for (EventSubscription& s : subscriptions)
        if (s.type == type && s.callback == callback)
            return &s;
    if (!subscriptions.PushBack(EventSubscription{type, callback, owner}))
        return nullptr;
    return &subscriptions[subscriptions.Count() - 1];
}

void EventListener::Unsubscribe(EventTypeId type, FrameworkEventCallback callback)
{
    for (uint32_t i = 0; i < subscriptions.Count(); ++i)
        if (subscriptions[i].type == type && subscriptions[i].callback == callback)
        {
            subscriptions.Erase(i);
            for (Walk* w = m_walks; w; w = w->outer)
            {
                if (i < w->next)
                    --w->next; // the walk stays on the entry that followed the removed one
                if (i < w->end)
                    --w->end;
            }
            return;
        }
}

EventListener* CreateEventListener(int32_t pool, uint32_t capacity)
{
    void* memory = FrameworkPoolAllocate(pool, sizeof(EventListener));
    return memory ? new (memory) EventListener(capacity, GetFrameworkPoolDescriptor(pool)) : nullptr;
}

void DestroyEventListener(EventListener* listener)
{
    if (!listener)
        return;
    listener->~EventListener();
    qkFree(listener);
}

void WithdrawEventListener(EventListener*& listener, EventChannel** const* channels, int32_t count)
{
    if (!listener)
        return;
    for (int32_t i = 0; i < count; ++i)
        if (*channels[i])
            (*channels[i])->RemoveListener(listener);
    DestroyEventListener(listener);
    listener = nullptr;
}
