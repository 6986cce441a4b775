// Event listeners: one owner's subscriptions (event type and callback), delivered in subscription order.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvent.h"
#include "framework/events/PoolVector.h"

// In a namespace: the kernel's named events have a callback type of the same name.
namespace tarsktech::framework
{
using EventCallback = void (*)(const FrameworkEvent* event, void* owner);
}
using FrameworkEventCallback = tarsktech::framework::EventCallback;

struct EventSubscription
{
    EventTypeId type;
    FrameworkEventCallback callback;
    void* owner; // handed back to the callback
};

constexpr uint32_t kDefaultListenerCapacity = 10;

class EventListener
{
  public:
    // capacity: the subscriptions reserved (1 to 20; anything else takes the default 10).
    EventListener(uint32_t capacity, const AllocDesc* desc);
    virtual ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // HandleEvent, then 1.
    virtual int32_t HandleAndAcknowledge(const FrameworkEvent* event);
    // Hooks of another channel class; both answer 1.
    virtual int32_t OnAttachNotice() { return 1; }
    virtual int32_t OnDetachNotice() { return 1; }
    // Calls every callback subscribed for exactly the event's type, in subscription order; answers 1.
    // A subscription removed by a callback is not called later in that walk; one added is called only
    // from the next event. A callback may destroy the listener: the walk then ends.
    virtual int32_t HandleEvent(const FrameworkEvent* event);
    virtual int32_t GetPriority() const { return priority; }
    // The subscription of that type and callback: the existing one (its owner kept), else a new one.
    // Null only when memory runs out.
    virtual EventSubscription* Subscribe(EventTypeId type, FrameworkEventCallback callback, void* owner);
    // Removes the first subscription of that type and callback, if any.
    virtual void Unsubscribe(EventTypeId type, FrameworkEventCallback callback);

    template <class T> EventSubscription* Subscribe(FrameworkEventCallback callback, void* owner)
    {
        return Subscribe(T::TypeId(), callback, owner);
    }

    uint8_t attachCount = 0; // channels holding it
    PoolVector<EventSubscription> subscriptions;
    int32_t priority = 1; // owners that must hear first set 2 or 3

  private:
    // A walk of HandleEvent in progress on its stack; a callback's own post nests another.
    struct Walk
    {
        uint32_t next; // position of the next subscription to call
        uint32_t end;  // subscriptions from here on were added during the walk
        Walk* outer;
        bool gone; // the listener was destroyed by a callback: the walk stops at once
    };
    Walk* m_walks = nullptr;
};

// A listener from a framework pool (null when memory runs out), and its destruction back to it.
EventListener* CreateEventListener(int32_t pool, uint32_t capacity);
void DestroyEventListener(EventListener* listener);
class EventChannel;
// Takes the listener off each channel that exists (channels hold the addresses of the global channel
// pointers), destroys it and clears the owner's pointer; nothing without a listener.
void WithdrawEventListener(EventListener*& listener, EventChannel** const* channels, int32_t count);
