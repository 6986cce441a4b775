// The load synchroniser: keeps the transition that covers an online game's start up until every peer
// has loaded, then lets it end.
#pragma once

#include <cstdint>

class EventListener;
class FrameworkEvent;

constexpr uint8_t LOAD_SYNC_STARTING = 0x01; // an online game is starting here
constexpr uint8_t LOAD_SYNC_WAITING = 0x02;  // loaded here; waiting for the peers

class OnlineLoadSync
{
  public:
    // Listens on the front-end, start-up and transition channels (those that exist).
    OnlineLoadSync();
    ~OnlineLoadSync();
    OnlineLoadSync(const OnlineLoadSync&) = delete;
    OnlineLoadSync& operator=(const OnlineLoadSync&) = delete;

    // The manager's step: once no peer is loading, the transition is told to end.
    void Update();

    uint8_t flags = 0;
    EventListener* listener = nullptr;

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};
