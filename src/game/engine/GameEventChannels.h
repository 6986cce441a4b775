// The framework channels by the game's numbers (counted from 0 in the framework's order of creation),
// and the listener the game's modes subscribe with.
#pragma once

#include <cstdint>

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"

class CUser;

enum GameChannelNumber : int32_t
{
    kGameCoreChannel = 1,
    kGameStorageChannel = 2,
    kGameFrameworkChannel = 3,
    kGameEnrolmentChannel = 4,
    kGameCommandChannel = 13, // the framework command channel
};

// The channel of that number; null out of range or while the channels do not exist.
EventChannel* GetGameEventChannel(int32_t number);

// A listener from the default heap: capacity 10, priority 1; null when memory runs out. Destroy it
// with DestroyEventListener.
EventListener* CreateGameEventListener();

// The game's events carry a user index; the framework's carry the local user of that index.
CUser* GameEventUser(int32_t index);
