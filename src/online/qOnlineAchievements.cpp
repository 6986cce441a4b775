// Achievements over the store's user stats: the request slots, the per-tick step and the stats callbacks.
#include "online/qOnlineAchievements.h"

#include "kernel/qkKernel.h"
#include "kernel/qkModule.h"
#include "kernel/qkString.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineListener.h"
#include "platform/online/plStoreApi.h"

#include <cstring>
#include <new>

namespace
{
// A request moves from FREE to TO_SEND, or straight to FAILED or NO_STATS when unlocked. After
// sending it becomes SENT, ALREADY_UNLOCKED, FAILED or NO_STATS. The tick reports each of these
// and returns the slot to FREE.
enum : int32_t
{
    REQUEST_FREE = 0,
    REQUEST_TO_SEND = 1,
    REQUEST_SENT = 2,
    REQUEST_ALREADY_UNLOCKED = 3,
    REQUEST_FAILED = 4,
    REQUEST_NO_STATS = 5,
};

// apiName and record come from the creation table. achieved, displayName and description are
// filled by the stats callbacks.
struct OnlineAchievementEntry
{
    int32_t id;
    char apiName[128];
    char displayName[128];
    char description[256];
    uint8_t achieved;
    OnlineAchievementRecord record; // value holds the id again
};

struct OnlineAchievementRequest
{
    int32_t id;
    int32_t entryIndex;
    int32_t status;
};

struct OnlineAchievements
{
    uint64_t gameId;
    OnlineAchievementEntry* entries;
    int32_t count;
    bool statsReceived;
    int32_t requestState; // 0 none, 1 requested, 2 received, 3 waiting to request again
    uint64_t requestTime;
    OnlineListener statsReceivedListener;
    OnlineListener statsStoredListener;
    OnlineListener achievementStoredListener;
    OnlineAchievementRequest requests[ONLINE_ACHIEVEMENT_REQUESTS];
};

// Only one instance exists; a second creation call keeps the first.
OnlineAchievements* g_achievements = nullptr;
OnlineStatsCallback g_statsCallback = nullptr;
void* g_statsUser = nullptr;
// Set when an unlock arrives before any table exists. The next tick reports it once as
// ReportResult(-1, 0).
bool g_unlockMissed = false;

// The callback's first argument is always 0 here.
void ReportResult(int32_t id, int32_t code)
{
    if (g_statsCallback)
        g_statsCallback(0, id, code, g_statsUser);
}

// requestState stays 0 unless the user is logged on and the request is accepted. From 0, the tick
// schedules a retry.
void RequestStats(OnlineAchievements* a)
{
    a->requestState = 0;
    ISteamUserStats* stats = qOnlineUserStats();
    ISteamUser* user = qOnlineUser();
    if (stats && user && user->BLoggedOn() && stats->RequestCurrentStats())
        a->requestState = 1;
}

int32_t FindEntry(const OnlineAchievements* a, int32_t id)
{
    for (int32_t i = 0; i < a->count; ++i)
        if (a->entries[i].id == id)
            return i;
    return -1;
}

// Events for another game id are ignored. A result other than 1 reports code 3 with id 0 and
// leaves state 0, so the tick retries. On success the achieved flag changes only where
// GetAchievement succeeds.
void OnStatsReceived(void* owner, const void* payload)
{
    OnlineAchievements* a = static_cast<OnlineAchievements*>(owner);
    const UserStatsReceived_t* r = static_cast<const UserStatsReceived_t*>(payload);
    if (r->gameId != a->gameId)
        return;
    if (r->result != 1)
    {
        a->requestState = 0;
        a->statsReceived = false;
        ReportResult(0, 3);
        return;
    }
    a->requestState = 2;
    a->statsReceived = true;
    ISteamUserStats* stats = qOnlineUserStats();
    for (int32_t i = 0; stats && i < a->count; ++i)
    {
        OnlineAchievementEntry& e = a->entries[i];
        bool achieved = false;
        if (stats->GetAchievement(e.apiName, &achieved))
            e.achieved = achieved ? 1 : 0;
        qkStrCopyN(e.displayName, stats->GetAchievementDisplayAttribute(e.apiName, "name"), sizeof(e.displayName));
        qkStrCopyN(e.description, stats->GetAchievementDisplayAttribute(e.apiName, "desc"), sizeof(e.description));
    }
}

// Only failed stores matter here, and they fail every request still in TO_SEND or SENT. Result 3
// also drops the received stats and resets requestState, which makes the tick schedule a new
// request.
void OnStatsStored(void* owner, const void* payload)
{
    OnlineAchievements* a = static_cast<OnlineAchievements*>(owner);
    const UserStatsStored_t* r = static_cast<const UserStatsStored_t*>(payload);
    if (r->gameId != a->gameId || r->result == 1)
        return;
    for (OnlineAchievementRequest& q : a->requests)
        if (q.status == REQUEST_TO_SEND || q.status == REQUEST_SENT)
            q.status = r->result == 3 ? REQUEST_NO_STATS : REQUEST_FAILED;
    if (r->result == 3)
    {
        a->statsReceived = false;
        a->requestState = 0;
    }
}

// Sets achieved on the entry whose apiName matches. The tick's REQUEST_SENT case waits for that
// flag.
void OnAchievementStored(void* owner, const void* payload)
{
    OnlineAchievements* a = static_cast<OnlineAchievements*>(owner);
    const UserAchievementStored_t* r = static_cast<const UserAchievementStored_t*>(payload);
    if (r->gameId != a->gameId)
        return;
    char name[sizeof(r->achievementName)];
    qkStrCopyN(name, r->achievementName, sizeof(name)); // the service's text: bounded, terminated
    for (int32_t i = 0; i < a->count; ++i)
        if (std::strcmp(a->entries[i].apiName, name) == 0)
            a->entries[i].achieved = 1;
}

// Setting an achievement that is already achieved ends as REQUEST_ALREADY_UNLOCKED, which is
// reported at once. Otherwise the request waits in REQUEST_SENT for the stored callback.
void SendAchievementRequest(OnlineAchievements* a, OnlineAchievementRequest& q)
{
    if (!a->statsReceived)
    {
        q.status = REQUEST_NO_STATS;
        return;
    }
    ISteamUserStats* stats = qOnlineUserStats();
    OnlineAchievementEntry& e = a->entries[q.entryIndex];
    if (stats && stats->SetAchievement(e.apiName))
    {
        q.status = e.achieved ? REQUEST_ALREADY_UNLOCKED : REQUEST_SENT;
        stats->StoreStats();
    }
    else
        q.status = REQUEST_FAILED;
}

int AchievementsModuleTick(void*)
{
    return qOnlineAchievementsTick();
}

int AchievementsModuleShutdown(void*)
{
    return qOnlineDestroyAchievements();
}
} // namespace

// Validates the count before allocating anything. Module callbacks and listeners are registered
// before the entries are filled. record.value is overwritten with the id, and a stats request
// starts immediately.
int qOnlineCreateAchievements(const OnlineAchievementRecord* table, int32_t count)
{
    if (g_achievements)
        return 1;
    if (count < 0 || count > ONLINE_ACHIEVEMENT_MAX || (count > 0 && !table))
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "online: achievement table of %d records refused\n",
                   int(count));
        return 0;
    }
    OnlineAchievements* a = new (std::nothrow) OnlineAchievements();
    if (!a)
        return 0;
    a->entries = count > 0 ? new (std::nothrow) OnlineAchievementEntry[size_t(count)]() : nullptr;
    if (count > 0 && !a->entries)
    {
        delete a;
        return 0;
    }
    KernelModuleDesc desc{};
    desc.callbacks[QK_MODULE_POST_UPDATE] = AchievementsModuleTick;
    desc.callbacks[QK_MODULE_SHUTDOWN] = AchievementsModuleShutdown;
    qkRegisterModule(ONLINE_ACHIEVEMENTS_MODULE_KEY, &desc);
    qOnlineListen(&a->statsReceivedListener, UserStatsReceived_t::callbackId, a, OnStatsReceived);
    qOnlineListen(&a->statsStoredListener, UserStatsStored_t::callbackId, a, OnStatsStored);
    qOnlineListen(&a->achievementStoredListener, UserAchievementStored_t::callbackId, a, OnAchievementStored);
    a->gameId = qOnlineUtils() ? qOnlineUtils()->GetAppID() : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        OnlineAchievementEntry& e = a->entries[i];
        e.id = table[i].id;
        qkStrCopyN(e.apiName, table[i].name ? table[i].name : "", sizeof(e.apiName));
        e.record = table[i];
        e.record.value = e.id;
    }
    a->count = count;
    g_achievements = a;
    RequestStats(a);
    return 1;
}

int qOnlineSetAchievementList(const OnlineAchievementRecord* table, int32_t count)
{
    return qOnlineCreateAchievements(table, count);
}

// A pending request for the same id returns 1 without a new one. The first free request is used.
// An unknown id becomes REQUEST_FAILED and is reported with code 5 on the next tick. The function
// returns 0 when every request slot is busy.
int qOnlineUnlockAchievement(int32_t user, int32_t achievementId)
{
    if (user > 0)
        return 0;
    OnlineAchievements* a = g_achievements;
    if (!a)
    {
        qOnlineSendEvent(ONLINE_EVENT_NO_ACHIEVEMENTS);
        g_unlockMissed = true;
        return 0;
    }
    for (const OnlineAchievementRequest& q : a->requests)
        if (q.id == achievementId && q.status != REQUEST_FREE)
            return 1;
    for (OnlineAchievementRequest& q : a->requests)
    {
        if (q.status != REQUEST_FREE)
            continue;
        const int32_t index = FindEntry(a, achievementId);
        q.id = achievementId;
        q.entryIndex = index;
        if (index < 0)
        {
            q.status = REQUEST_FAILED;
            return 0;
        }
        q.status = a->statsReceived ? REQUEST_TO_SEND : REQUEST_NO_STATS;
        return a->statsReceived ? 1 : 0;
    }
    return 0;
}

// Codes: 4 means no table, 2 means no stats yet, 3 means an unknown id, and 1 or 0 tells whether
// the achievement is achieved.
int qOnlineGetAchievementState(int32_t, int32_t achievementId)
{
    const OnlineAchievements* a = g_achievements;
    if (!a)
        return 4;
    if (!a->statsReceived)
        return 2;
    const int32_t index = FindEntry(a, achievementId);
    if (index < 0)
        return 3;
    return a->entries[index].achieved ? 1 : 0;
}

const OnlineAchievementRecord* qOnlineGetAchievementRecord(int32_t achievementId)
{
    const OnlineAchievements* a = g_achievements;
    if (!a)
        return nullptr;
    const int32_t index = FindEntry(a, achievementId);
    return index < 0 ? nullptr : &a->entries[index].record;
}

// An active overlay returns 1 whatever the user. Otherwise only user 0 can open the achievements
// page.
int qOnlineShowAchievements(int32_t user)
{
    if (qOnlineIsOverlayActive())
        return 1;
    ISteamFriends* friends = qOnlineFriends();
    if (user != 0 || !friends)
        return 0;
    friends->ActivateGameOverlay("Achievements");
    return 1;
}

int qOnlineShowAchievementsOverlay(int32_t user)
{
    return qOnlineShowAchievements(user);
}

void qOnlineSetStatsCallback(OnlineStatsCallback callback, void* user)
{
    g_statsCallback = callback;
    g_statsUser = user;
}

int qOnlineAchievementsTick(void*)
{
    OnlineAchievements* a = g_achievements;
    if (!a)
    {
        if (g_unlockMissed)
        {
            g_unlockMissed = false;
            ReportResult(-1, 0);
        }
        return 0;
    }
    // State 0 stamps the time and waits in state 3 until ONLINE_STATS_RETRY_MS have passed, then
    // requests again. State 2 means a successful receive was recorded, so the received flag is set
    // again.
    if (!a->statsReceived)
    {
        switch (a->requestState)
        {
        case 0:
            a->requestTime = qkKernelTicksNow();
            a->requestState = 3;
            break;
        case 2:
            a->statsReceived = true;
            break;
        case 3:
            if (qkKernelTicksToMilliseconds(qkKernelTicksNow() - a->requestTime) >= ONLINE_STATS_RETRY_MS)
                RequestStats(a);
            break;
        default:
            break;
        }
    }
    // At most one request is sent per tick, because the loop returns right after sending. Results
    // are 4 for unlocked, 5 for failed, and 1 or 2 for missing stats depending on whether the user
    // is logged on.
    for (OnlineAchievementRequest& q : a->requests)
    {
        switch (q.status)
        {
        case REQUEST_TO_SEND:
            SendAchievementRequest(a, q);
            return 0; // one sent per tick
        case REQUEST_SENT:
            if (a->entries[q.entryIndex].achieved == 1)
            {
                q.status = REQUEST_FREE;
                ReportResult(q.id, 4);
            }
            break;
        case REQUEST_ALREADY_UNLOCKED:
            q.status = REQUEST_FREE;
            ReportResult(q.id, 4);
            break;
        case REQUEST_FAILED:
            q.status = REQUEST_FREE;
            ReportResult(q.id, 5);
            break;
        case REQUEST_NO_STATS:
        {
            q.status = REQUEST_FREE;
            ISteamUser* user = qOnlineUser();
            ReportResult(q.id, user && user->BLoggedOn() ? 1 : 2);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

// The global is cleared first so no other call sees a table being torn down. Then the entries are
// freed, the three listeners are stopped and the object is deleted.
int qOnlineDestroyAchievements(void*)
{
    OnlineAchievements* a = g_achievements;
    if (!a)
        return 0;
    g_achievements = nullptr;
    delete[] a->entries;
    qOnlineStopListening(&a->achievementStoredListener);
    qOnlineStopListening(&a->statsStoredListener);
    qOnlineStopListening(&a->statsReceivedListener);
    delete a;
    return 0;
}

bool qOnlineAchievementsExist()
{
    return g_achievements != nullptr;
}
