// Named system-event hooks.
#include "framework/utils/NamedEventHook.h"

#include "kernel/qkString.h"

NamedEventHook::NamedEventHook(const char* eventName, EventCallback callback, void* userData, bool active)
{
    qkStrCopyN(name, eventName ? eventName : "", sizeof name);
    if (!name[0] || !qkRegisterEvent(name))
        return;
    registered = true;
    client = qkAddEventClientCallback(name, callback, userData, active ? 1 : 0);
    if (client)
        qkSetEventClientActive(client, active ? 1 : 0);
}

NamedEventHook::~NamedEventHook()
{
    if (client)
        qkRemoveEventClient(&client);
    // A hook that never registered the event must not take another owner's registration away.
    if (registered)
        qkUnregisterEvent(name);
}
