// A callback bound to one of the kernel's named events for the hook's lifetime.
#pragma once

#include "kernel/services/qkEvent.h"

class NamedEventHook
{
  public:
    // Registers the event (reference counted) and adds a callback client, active or not as asked; an
    // empty name or a failed registration leaves the hook without a client.
    NamedEventHook(const char* name, EventCallback callback, void* userData, bool active);
    // Removes the client, then releases the event (only when this hook registered it).
    ~NamedEventHook();
    NamedEventHook(const NamedEventHook&) = delete;
    NamedEventHook& operator=(const NamedEventHook&) = delete;

    char name[64] = {};
    EventClient* client = nullptr;
    bool registered = false;
};
