// The framework channels by the game's numbers, and the game's listener.
#include "game/engine/GameEventChannels.h"

#include <new>

#include "framework/events/FrameworkChannels.h"
#include "framework/user/UserManager.h"
#include "kernel/qkMemory.h"

// Reads the channel through the table's pointer to its global, so the result is whatever that
// global holds at the time of the call.
EventChannel* GetGameEventChannel(int32_t number)
{
    if (number < 0 || uint32_t(number) >= kFrameworkChannelCount)
        return nullptr;
    return *kFrameworkChannels[number].global;
}

EventListener* CreateGameEventListener()
{
    const AllocDesc* desc = qkAllocDesc(QK_AD_DEFAULT);
    void* memory = qkAllocate(sizeof(EventListener), desc);
    if (!memory)
        return nullptr;
    // The listener is built in the memory just taken, with the same allocation descriptor.
    EventListener* listener = new (memory) EventListener(kDefaultListenerCapacity, desc);
    listener->priority = 1;
    return listener;
}

CUser* GameEventUser(int32_t index)
{
    return GetUserByIndex(index);
}
