// The transition part of the transition module: its transitions, the active one, the pending queue of
// at most 10 requests, and the handling of the transition events. The menu module that hosts the
// "Transition Menus" owns one and hands it its channel.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CUser;
class EventChannel;
class EventListener;

namespace tarsktech::framework::transition
{
class CTransition;
}

constexpr uint32_t kTransitionPendingLimit = 10;

class TransitionQueue
{
  public:
    TransitionQueue();
    ~TransitionQueue();
    TransitionQueue(const TransitionQueue&) = delete;
    TransitionQueue& operator=(const TransitionQueue&) = delete;

    // Listens on TransitionChannel and StartupChannel (when they exist); moduleChannel is the menu
    // module's own channel (may be null).
    void Attach(EventChannel* moduleChannel);
    void Detach();
    void Add(tarsktech::framework::transition::CTransition* transition);
    // Gives every transition its channels and its fade listener.
    void HandOutChannels();

    void RequestTransition(int32_t id, CUser* user);
    void OnUncovered();
    void Interrupt(); // empties the queue and interrupts the active transition

    struct Pending
    {
        CUser* user;
        tarsktech::framework::transition::CTransition* transition;
    };

    PoolVector<tarsktech::framework::transition::CTransition*> transitions;
    tarsktech::framework::transition::CTransition* active = nullptr;
    Pending pending[kTransitionPendingLimit] = {};
    uint32_t pendingCount = 0;
    EventListener* listener = nullptr;
    EventChannel* moduleChannel = nullptr;
    uint32_t stateFlags = 0; // 0x20 the active transition's end is reported by the state-change manager

  private:
    void StartActive(CUser* user);
    Pending TakeFirst();
};

// The queue of the running transition module, or null; the module sets and clears it.
TransitionQueue* GetTransitionQueue();
void SetTransitionQueue(TransitionQueue* queue);
// The state-change manager will report the active transition's end.
void MarkTransitionStartedByStateChange();
