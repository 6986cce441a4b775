// The store client's entry points over the process's local service, and the callback registry.
#include "platform/online/plStoreApi.h"

#include "platform/online/plStoreService.h"

#include <memory>

namespace
{
struct StoreCallResultEntry
{
    StoreCallbackBase* callback;
    uint64_t call;
};

// Fixed tables: nothing of the registry stays on a heap once the service is gone.
PlStoreConfig g_storeConfig;
std::unique_ptr<PlStoreService> g_storeService;
StoreCallbackBase* g_storeCallbacks[PL_STORE_MAX_CALLBACKS];
int32_t g_storeCallbackCount = 0;
StoreCallResultEntry g_storeCallResults[PL_STORE_MAX_CALL_RESULTS];
int32_t g_storeCallResultCount = 0;

int32_t StoreCallbackIndex(const StoreCallbackBase* callback)
{
    for (int32_t i = 0; i < g_storeCallbackCount; ++i)
        if (g_storeCallbacks[i] == callback)
            return i;
    return -1;
}

bool StoreCallbackRegistered(const StoreCallbackBase* callback)
{
    return StoreCallbackIndex(callback) >= 0;
}

void RemoveCallResultAt(int32_t index)
{
    for (int32_t i = index; i + 1 < g_storeCallResultCount; ++i)
        g_storeCallResults[i] = g_storeCallResults[i + 1];
    --g_storeCallResultCount;
}
} // namespace

void plStoreConfigure(const PlStoreConfig& config)
{
    g_storeConfig = config;
}

PlStoreService* plStoreCurrent()
{
    return g_storeService.get();
}

bool SteamAPI_Init()
{
    if (g_storeService)
        return true;
    auto service = std::make_unique<PlStoreService>(g_storeConfig);
    if (!service->IsValid())
        return false;
    g_storeService = std::move(service);
    return true;
}

void SteamAPI_Shutdown()
{
    g_storeService.reset();
}

bool SteamAPI_IsSteamRunning()
{
    return g_storeService && g_storeService->clientRunning;
}

void SteamAPI_RunCallbacks()
{
    if (g_storeService)
        g_storeService->RunCallbacks();
}

void SteamAPI_RegisterCallback(StoreCallbackBase* callback, int32_t id)
{
    if (!callback || StoreCallbackRegistered(callback))
        return;
    if (g_storeCallbackCount == PL_STORE_MAX_CALLBACKS)
    {
        plStoreLog("store service: more than %d callbacks; %d not registered", PL_STORE_MAX_CALLBACKS, int(id));
        return;
    }
    callback->callbackId = id;
    callback->registrationFlags |= STORE_CALLBACK_REGISTERED;
    g_storeCallbacks[g_storeCallbackCount++] = callback;
}

void SteamAPI_UnregisterCallback(StoreCallbackBase* callback)
{
    const int32_t index = StoreCallbackIndex(callback);
    if (index < 0)
        return;
    for (int32_t i = index; i + 1 < g_storeCallbackCount; ++i)
        g_storeCallbacks[i] = g_storeCallbacks[i + 1];
    --g_storeCallbackCount;
    callback->registrationFlags &= uint8_t(~STORE_CALLBACK_REGISTERED);
}

void SteamAPI_RegisterCallResult(StoreCallbackBase* callback, uint64_t call)
{
    if (!callback || call == 0)
        return;
    if (g_storeCallResultCount == PL_STORE_MAX_CALL_RESULTS)
    {
        plStoreLog("store service: more than %d pending call results", PL_STORE_MAX_CALL_RESULTS);
        return;
    }
    g_storeCallResults[g_storeCallResultCount++] = {callback, call};
    callback->registrationFlags |= STORE_CALLBACK_REGISTERED;
}

void SteamAPI_UnregisterCallResult(StoreCallbackBase* callback, uint64_t call)
{
    for (int32_t i = 0; i < g_storeCallResultCount; ++i)
        if (g_storeCallResults[i].callback == callback && g_storeCallResults[i].call == call)
        {
            RemoveCallResultAt(i);
            callback->registrationFlags &= uint8_t(~STORE_CALLBACK_REGISTERED);
            return;
        }
}

void PlStoreService::RunCallbacks()
{
    Poll();
    // Only what is queued now: a handler that posts again is answered on the next run.
    const bool current = this == g_storeService.get();
    size_t count = queue.size();
    while (count-- > 0 && !queue.empty())
    {
        const Pending item = std::move(queue.front());
        queue.pop_front();
        if (item.call != 0)
        {
            for (int32_t i = 0; i < g_storeCallResultCount; ++i)
            {
                if (g_storeCallResults[i].call != item.call || g_storeCallResults[i].callback->callbackId != item.id)
                    continue;
                StoreCallbackBase* target = g_storeCallResults[i].callback;
                RemoveCallResultAt(i);
                target->registrationFlags &= uint8_t(~STORE_CALLBACK_REGISTERED);
                target->RunResult(item.payload.data(), false, item.call);
                break;
            }
            if (current && g_storeService.get() != this)
                return; // a handler shut the service down
            continue;
        }
        // A handler may unregister listeners (its own or others'): each is checked before it runs.
        StoreCallbackBase* targets[PL_STORE_MAX_CALLBACKS];
        int32_t targetCount = 0;
        for (int32_t i = 0; i < g_storeCallbackCount; ++i)
            if (g_storeCallbacks[i]->callbackId == item.id)
                targets[targetCount++] = g_storeCallbacks[i];
        for (int32_t i = 0; i < targetCount; ++i)
            if (StoreCallbackRegistered(targets[i]))
                targets[i]->Run(item.payload.data());
        if (current && g_storeService.get() != this)
            return; // a handler shut the service down
    }
}

ISteamUser* SteamUser()
{
    return g_storeService.get();
}
ISteamFriends* SteamFriends()
{
    return g_storeService.get();
}
ISteamUtils* SteamUtils()
{
    return g_storeService.get();
}
ISteamMatchmaking* SteamMatchmaking()
{
    return g_storeService.get();
}
ISteamUserStats* SteamUserStats()
{
    return g_storeService.get();
}
ISteamApps* SteamApps()
{
    return g_storeService.get();
}
ISteamNetworking* SteamNetworking()
{
    return g_storeService.get();
}
ISteamMatchmakingServers* SteamMatchmakingServers()
{
    return g_storeService.get();
}
ISteamRemoteStorage* SteamRemoteStorage()
{
    return g_storeService.get();
}
