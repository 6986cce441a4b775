// The Global mode's list of every manager announced on ManagerChannel, updated in announcement order.
#pragma once

#include "framework/events/EventListener.h"
#include "framework/events/PoolVector.h"

class FrameworkManager;

class ManagerList
{
  public:
    ManagerList();
    // Removes its listener (when the channel still exists) and frees the list.
    ~ManagerList();
    ManagerList(const ManagerList&) = delete;
    ManagerList& operator=(const ManagerList&) = delete;

    // Room for 20 managers and a listener on ManagerChannel (ManagerCreated appends once, ManagerDestroyed
    // removes).
    void Prepare();
    // Update of every listed manager, in order, except one that waits to be initialised (flag bit 1).
    void Update();
    bool Contains(const FrameworkManager* manager) const;

    EventListener* listener = nullptr;
    PoolVector<FrameworkManager*> managers;
    bool walking = false;
};
