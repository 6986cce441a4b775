// Notification lists: up to 255 handlers called in order with an object until one ends the round.
// Main thread only.
#pragma once

#include <cstdint>

// A handler's answer: 0 ends the dispatch, 2 removes the handler and ends it, anything else goes on.
using NotificationHandler = int (*)(void* object);

class NotificationList
{
  public:
    static constexpr int kCapacity = 255;
    static constexpr uint8_t kEmpty = 255; // the highest index of an empty list

    // The handler's slot (the first free one), or -1 when the list is full or the handler is null.
    int Add(NotificationHandler handler);
    void Remove(NotificationHandler handler);
    // Calls the handlers in slot order; answers 1 when a handler ended the round, else 0.
    int Dispatch(void* object);
    uint8_t HighestIndex() const { return m_highest; }

  private:
    void RemoveAt(int index);
    NotificationHandler m_handlers[kCapacity] = {};
    uint8_t m_highest = kEmpty;
};

// The application's two lists (0 and 1); any other index answers the first.
NotificationList& GetNotificationList(int which);
