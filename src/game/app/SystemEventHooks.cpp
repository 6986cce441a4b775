#include "game/app/SystemEventHooks.h"

#include <cstring>

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuEvents.h"
#include "framework/utils/NamedEventHook.h"

namespace
{
NamedEventHook* g_hooks[kSystemEventHookCount] = {};

void IgnoreSystemEvent(const char*, const char*, const void*, void*) {}

// The storage may have changed under the signed-in users.
void StorageChanged(const char*, const char*, const void*, void*)
{
    SignInPromptEvent prompt;
    PostIfChannel(SignInChannel, prompt);
}

// Only kind 5 is looked at, and nothing in this game follows from it.
void DiskError(const char*, const char*, const void* block, void*)
{
    int32_t kind = 0;
    if (block)
        std::memcpy(&kind, block, sizeof kind);
    if (kind != kDiskErrorKindReacted)
        return;
}

// One system event the game hooks: its name, what answers it, and whether it starts active.
struct SystemEventHookRow
{
    const char* name;
    EventCallback callback;
    bool active;
};

const SystemEventHookRow kHookRows[kSystemEventHookCount] = {
    {QK_EVENT_PAD_CHANGE, IgnoreSystemEvent, false},    {QK_EVENT_MEMCARD_CHANGE, StorageChanged, false},
    {QK_EVENT_RESUME, IgnoreSystemEvent, true},         {QK_EVENT_POWER, IgnoreSystemEvent, false},
    {QK_EVENT_NETWORK_ERROR, IgnoreSystemEvent, false}, {QK_EVENT_MOTION_CONTROL, IgnoreSystemEvent, false},
    {QK_EVENT_RESET, IgnoreSystemEvent, false},         {QK_EVENT_DISK_ERROR, DiskError, true},
};
} // namespace

void CreateSystemEventHooks()
{
    for (int32_t i = 0; i < kSystemEventHookCount; ++i)
    {
        delete g_hooks[i];
        g_hooks[i] =
            new NamedEventHook(kHookRows[i].name, kHookRows[i].callback, nullptr, kHookRows[i].active);
    }
}

void DestroySystemEventHooks()
{
    for (NamedEventHook*& hook : g_hooks)
    {
        delete hook;
        hook = nullptr;
    }
}

NamedEventHook* GetSystemEventHook(int32_t index)
{
    return index >= 0 && index < kSystemEventHookCount ? g_hooks[index] : nullptr;
}
