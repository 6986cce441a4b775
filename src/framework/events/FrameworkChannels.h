// The framework's 18 global channels, from the Global mode's world activation to its teardown; null
// outside that span.
#pragma once

#include <cstdint>

#include "framework/events/EventChannel.h"

extern EventChannel* ManagerChannel;
extern EventChannel* CoreChannel;
extern EventChannel* StorageChannel;
extern EventChannel* FrameworkChannel;
extern EventChannel* EnrolmentChannel;
extern EventChannel* FrontEndChannel;
extern EventChannel* OnlineChannel;
extern EventChannel* DialogChannel;
extern EventChannel* StateReportChannel;
extern EventChannel* UserChannel;
extern EventChannel* CursorChannel;
extern EventChannel* ControllerChannel;
extern EventChannel* SignInChannel;
extern EventChannel* GameChannel;
extern EventChannel* MenuChannel;
extern EventChannel* BootChannel;
extern EventChannel* StartupChannel;
extern EventChannel* TransitionChannel;

struct FrameworkChannelRow
{
    const char* name;
    EventChannel** global;
    int32_t pool;
};

constexpr uint32_t kFrameworkChannelCount = 18;
extern const FrameworkChannelRow kFrameworkChannels[kFrameworkChannelCount];
// Listener capacity of each channel, in table order.
extern const int32_t kFrameworkChannelCapacities[kFrameworkChannelCount];

// Creates the channels in table order, destroying any a global still holds first.
void CreateFrameworkEventChannels();
// Destroys them in the same order, each global null right after its channel goes.
void DestroyFrameworkEventChannels();
