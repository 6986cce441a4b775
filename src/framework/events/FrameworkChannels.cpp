// The framework's global channels and their table of pools and capacities.
#include "framework/events/FrameworkChannels.h"

// Each global is null until CreateFrameworkEventChannels fills it; PostIfChannel and
// WithdrawEventListener test for null, so a post or a withdrawal made before then does nothing.
EventChannel* ManagerChannel = nullptr;
EventChannel* CoreChannel = nullptr;
EventChannel* StorageChannel = nullptr;
EventChannel* FrameworkChannel = nullptr;
EventChannel* EnrolmentChannel = nullptr;
EventChannel* FrontEndChannel = nullptr;
EventChannel* OnlineChannel = nullptr;
EventChannel* DialogChannel = nullptr;
EventChannel* StateReportChannel = nullptr;
EventChannel* UserChannel = nullptr;
EventChannel* CursorChannel = nullptr;
EventChannel* ControllerChannel = nullptr;
EventChannel* SignInChannel = nullptr;
EventChannel* GameChannel = nullptr;
EventChannel* MenuChannel = nullptr;
EventChannel* BootChannel = nullptr;
EventChannel* StartupChannel = nullptr;
EventChannel* TransitionChannel = nullptr;

// Table order is the order of creation and destruction; the number is the framework pool the
// channel is allocated from, and that pool's descriptor also serves its listener list.
const FrameworkChannelRow kFrameworkChannels[kFrameworkChannelCount] = {
    {"ManagerChannel", &ManagerChannel, 6},
    {"CoreChannel", &CoreChannel, 1},
    {"StorageChannel", &StorageChannel, 5},
    {"FrameworkChannel", &FrameworkChannel, 6},
    {"EnrolmentChannel", &EnrolmentChannel, 12},
    {"FrontEndChannel", &FrontEndChannel, 3},
    {"OnlineChannel", &OnlineChannel, 9},
    {"DialogChannel", &DialogChannel, 10},
    {"StateReportChannel", &StateReportChannel, 11},
    {"UserChannel", &UserChannel, 14},
    {"CursorChannel", &CursorChannel, 14},
    {"ControllerChannel", &ControllerChannel, 14},
    {"SignInChannel", &SignInChannel, 14},
    {"GameChannel", &GameChannel, 4},
    {"MenuChannel", &MenuChannel, 8},
    {"BootChannel", &BootChannel, 2},
    {"StartupChannel", &StartupChannel, 7},
    {"TransitionChannel", &TransitionChannel, 13},
};

// Each value is the number of entries the channel reserves up front; a 0 would still reserve one.
const int32_t kFrameworkChannelCapacities[kFrameworkChannelCount] = {10, 10, 10, 10, 10, 10, 10, 10, 10,
                                                                     10, 10, 10, 10, 10, 10, 10, 10, 10};

void CreateFrameworkEventChannels()
{
    for (uint32_t i = 0; i < kFrameworkChannelCount; ++i)
    {
        const FrameworkChannelRow& row = kFrameworkChannels[i];
        // A pool that runs out yields null, which is stored as it is: that global then stays null
        // and posts on it return 0.
        EventChannel* channel = CreateEventChannel(row.pool, uint32_t(kFrameworkChannelCapacities[i]));
        // The old channel goes only after its replacement is made; listeners are not moved over,
        // and its destructor lowers their attach counts.
        DestroyEventChannel(*row.global);
        *row.global = channel;
    }
}

void DestroyFrameworkEventChannels()
{
    for (const FrameworkChannelRow& row : kFrameworkChannels)
    {
        // Nulling right away lets a second call or a later PostIfChannel find no channel instead
        // of a freed one.
        DestroyEventChannel(*row.global);
        *row.global = nullptr;
    }
}
