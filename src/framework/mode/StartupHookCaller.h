// The core manager's start-up hook caller (made only when multiplayer is enabled): calls the game's
// start-up hooks, and hands the game's statistic values to the online layer's writer.
#pragma once

#include <cstdint>

class EventListener;

struct StartupHookCaller
{
    EventListener* listener = nullptr; // on the start-up, enrolment and game channels
    uint8_t flags = 0;                 // bit 0: a game is active
};

// Subscribes, joins the three channels, then calls the game's start-up hook.
StartupHookCaller* CreateStartupHookCaller();
// Releases the statistics writer, calls the game's shut-down hook, leaves the channels and empties the
// statistics table.
void DestroyStartupHookCaller(StartupHookCaller* caller);
// The value's low 32 bits after truncation toward zero (0 for a value that is not a number).
int32_t StatisticValueBits(float value);
