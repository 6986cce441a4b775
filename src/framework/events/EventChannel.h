// Event channels: a list of listeners, highest priority first, to which a post delivers at once.
#pragma once

#include <cstdint>

#include "framework/events/EventListener.h"
#include "framework/events/FrameworkEvent.h"
#include "framework/events/PoolVector.h"

struct ListenerEntry
{
    EventListener* listener;
    int32_t value;  // the attach value: kept with the entry, never read here
    uint32_t stamp; // attach order, so a walk passes over listeners added while it runs
};

class EventChannel
{
  public:
    // Reserves capacity entries (0 reserves one) from the descriptor's pool.
    EventChannel(uint32_t capacity, const AllocDesc* desc);
    // Lowers the attach count of every listener still held (not below 0).
    virtual ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    virtual void OnNotice() {}
    // Delivers to every attached listener; the OR of their answers (0 on an empty channel). The flag is
    // not read. A listener removed during the walk is not called again in it; one added during the
    // walk hears the next post.
    virtual int32_t Post(const FrameworkEvent* event, int32_t flag);
    // A null or already attached listener is ignored; equal priorities keep the order of attachment.
    virtual void AddListener(EventListener* listener, int32_t value);
    virtual void RemoveListener(EventListener* listener);
    virtual uint32_t GetListenerCount() const { return entries.Count(); }

    PoolVector<ListenerEntry> entries;

  private:
    // A walk in progress on the stack of Post; nested posts chain them.
    struct Walk
    {
        uint32_t next;  // position of the next entry to call
        uint32_t stamp; // entries attached after this were not there when the walk began
        Walk* outer;
    };
    Walk* m_walks = nullptr;
    uint32_t m_nextStamp = 1;
};

// A channel from a framework pool with that pool's descriptor (null when memory runs out), and its
// destruction back to it.
EventChannel* CreateEventChannel(int32_t pool, uint32_t capacity);
void DestroyEventChannel(EventChannel* channel);

// Posts when the channel exists (posters that can run before the channels or after them); 0 otherwise.
int32_t PostIfChannel(EventChannel* channel, const FrameworkEvent& event);
