// The client layer: the store client's start and stop, the per-frame step and the sign-in watch.
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineMachine.h"

#include "kernel/qkString.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSemaphore.h"
#include "online/qNetReplication.h"
#include "online/qOnlineListener.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineP2P.h"
#include "online/qOnlineSession.h"
#include "online/qOnlineSlots.h"
#include "platform/online/plStoreApi.h"
#include "platform/online/plStoreService.h"

#include <new>

// Starts the store client, keeps its interfaces and sign-in state in one file-level record, and
// drives the online layer once per frame. qOnlineSteamInit fetches the interfaces and reads the
// application id; an id of 0 undoes the start. It also registers the overlay and lobby-join
// listeners. qOnlineUpdate runs the store's callbacks first, then transport, leaderboard, sign-in
// and state-machine work. qOnlineSteamShutdown tears this down in roughly the reverse order and
// clears initialised last, so a later init starts afresh. Each set bit of OnlineFeatureFlags turns
// a feature off, so the value 0 leaves every feature on.
uint32_t OnlineFeatureFlags = 0;

namespace
{
// Allocated with nothrow at start-up. When allocation fails, start-up still succeeds, but overlay
// state and lobby join requests are never received.
struct OnlineFriendsListener
{
    OnlineListener overlayActivated; // 331
    OnlineListener joinRequested;    // 333
};

// signInStatus is only ever 0 or 2. previousSignInStatus and signInNotifyPending decide when
// qOnlineUpdateSignInStatus sends its event.
struct OnlineClientState
{
    bool initialised;
    ISteamUser* user;
    ISteamFriends* friends;
    ISteamUtils* utils;
    ISteamMatchmaking* matchmaking;
    ISteamUserStats* userStats;
    ISteamApps* apps;
    ISteamNetworking* networking;
    ISteamMatchmakingServers* matchmakingServers;
    ISteamRemoteStorage* remoteStorage;
    uint32_t appId;
    uint64_t localSteamId;
    int32_t signInStatus;
    int32_t previousSignInStatus;
    bool signInNotifyPending;
    uint8_t overlayActive;
    OnlineFriendsListener* friendsListener;
    OnlineEventCallback eventCallback;
    void* eventUser;
    bool routeJoinRequests;
};

// Zero-initialised, so the first sign-in comparison starts from status 0, and no event callback or
// join routing is set.
OnlineClientState g_onlineClient = {};
// Used only by the shut-down wait; qOnlineSetSleepHook replaces it.
void (*g_onlineSleep)(uint32_t) = qkSleep;

// Installed as the platform layer's log hook; every line it gets is logged as an engine warning.
void OnlineClientLog(const char* line)
{
    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "%s\n", line);
}

// Run before fetching, when start-up fails and on shut-down, so the interface accessors below
// return null whenever the client is not running.
void ClearInterfaces()
{
    OnlineClientState& c = g_onlineClient;
    c.user = nullptr;
    c.friends = nullptr;
    c.utils = nullptr;
    c.matchmaking = nullptr;
    c.userStats = nullptr;
    c.apps = nullptr;
    c.networking = nullptr;
    c.matchmakingServers = nullptr;
    c.remoteStorage = nullptr;
}

// The store's flag is stored as it comes; nonzero while the overlay is shown.
void OnOverlayActivated(void*, const void* payload)
{
    g_onlineClient.overlayActive = static_cast<const GameOverlayActivated_t*>(payload)->m_bActive;
}

void OnLobbyJoinRequested(void*, const void* payload)
{
    qOnlineLobbyInvitation(static_cast<const GameLobbyJoinRequested_t*>(payload));
}

// On sign-out, only sessions in one of these six states are ended with a message.
bool IsLobbyState(int32_t state)
{
    return state == 3 || state == 5 || state == 7 || state == 8 || state == 9 || state == 10;
}
} // namespace

// Owner and handler are filled in before registering, so the listener is complete before the store
// can call it.
void qOnlineListen(OnlineListener* listener, int32_t id, void* owner, OnlineListenerHandler handler)
{
    listener->owner = owner;
    listener->handler = handler;
    SteamAPI_RegisterCallback(listener, id);
}

// A listener whose registration flag is clear is left alone.
void qOnlineStopListening(OnlineListener* listener)
{
    if (listener->registrationFlags & STORE_CALLBACK_REGISTERED)
        SteamAPI_UnregisterCallback(listener);
}

// Returns 1 at once when already started, so repeated calls do not restart the client.
int qOnlineSteamInit()
{
    OnlineClientState& c = g_onlineClient;
    if (c.initialised)
        return 1;
    plStoreSetLogHook(OnlineClientLog);
    ClearInterfaces();
    c.overlayActive = 0;
    SteamAPI_Init();
    c.user = SteamUser();
    c.friends = SteamFriends();
    c.utils = SteamUtils();
    c.matchmaking = SteamMatchmaking();
    c.userStats = SteamUserStats();
    c.apps = SteamApps();
    c.networking = SteamNetworking();
    c.matchmakingServers = SteamMatchmakingServers();
    c.remoteStorage = SteamRemoteStorage();
    // Success is judged by the application id rather than by the init call. A missing utils
    // interface leaves the id at 0, and the start is then undone.
    c.appId = 0;
    if (c.utils)
    {
        c.utils->SetOverlayNotificationPosition(1); // top right
        c.appId = c.utils->GetAppID();
    }
    if (c.appId == 0)
    {
        ClearInterfaces();
        SteamAPI_Shutdown();
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "online: no application id; running without online\n");
        return 0;
    }
    c.friendsListener = new (std::nothrow) OnlineFriendsListener();
    if (c.friendsListener)
    {
        qOnlineListen(&c.friendsListener->overlayActivated, GameOverlayActivated_t::callbackId, nullptr,
                      OnOverlayActivated);
        qOnlineListen(&c.friendsListener->joinRequested, GameLobbyJoinRequested_t::callbackId, nullptr,
                      OnLobbyJoinRequested);
    }
    c.initialised = true;
    // Forces the first sign-in check to send its event even though status and previous status are
    // both 0.
    c.signInNotifyPending = true;
    // Caches the local id (0 when there is no user interface).
    qOnlineGetLocalSteamId();
    return 1;
}

void qOnlineSteamShutdown()
{
    OnlineClientState& c = g_onlineClient;
    // The session is ended while the store and replication are still up; the store is shut down
    // after.
    if (qOnlineGetSession())
        qOnlineEndSession();
    qNetReplicationShutdown();
    SteamAPI_Shutdown();
    // A store client that winds down behind the call is given up to 1.5 s; the local service stops within
    // it, so an exit waits for nothing.
    for (uint32_t waited = 0; SteamAPI_IsSteamRunning() && waited < 1500; waited += 50)
        g_onlineSleep(50);
    ClearInterfaces();
    qOnlineP2PDestroyListener();
    if (qOnlineLeaderboardViewExists())
        qOnlineCloseLeaderboardView();
    qOnlineLobbyDeleteObjects();
    qOnlineFreeSession();
    if (c.friendsListener)
    {
        // Unregistered in the reverse order of registration before the listener block is freed.
        qOnlineStopListening(&c.friendsListener->joinRequested);
        qOnlineStopListening(&c.friendsListener->overlayActivated);
        delete c.friendsListener;
        c.friendsListener = nullptr;
    }
    qOnlineDetach();
    c.initialised = false;
}

// The store's callbacks run here first, so their effects are visible to the steps below in the
// same frame.
int qOnlineUpdate()
{
    if (!qOnlineGetOnlineState())
        return 4;
    SteamAPI_RunCallbacks();
    qOnlineTransportUpkeep();
    OnlineSession* session = qOnlineGetSession();
    if (session && session->localPlayerRefreshPending)
        qOnlineRefreshLocalPlayer();
    qOnlineStepLeaderboardView();
    // The sign-in check runs only while an interface record is attached.
    if (qOnlineGetInterface())
        qOnlineUpdateSignInStatus();
    session = qOnlineGetSession(); // the sign-in check may have ended it
    if (!session || session->subState == ONLINE_SUBSTATE_IDLE)
        return 4;
    qOnlineUpdateStateTexts();
    qOnlineUpdateStatusTimer();
    int32_t result = 0;
    // While a message is shown, the machine is not stepped and result stays 0.
    if (session->subState == ONLINE_SUBSTATE_MESSAGE)
        qOnlineGetOnlineState()->messageTextEntry = qOnlineFindStringEntry(session->message.textKey);
    else
        result = qOnlineStepMachine();
    // Result 5 is returned without being stored in the interface record's stepResult.
    if (result == 5)
        return 5;
    if (OnlineInterface* record = qOnlineGetInterface())
        record->stepResult = result;
    return result;
}

// Status is 2 only when the store is running, a user interface exists and it reports logged on.
// The event is sent on each change and once after start-up. For example, previous 2 and now 0 in a
// lobby state ends the session and shows the signed-out text. A first check at 0 in a lobby state
// shows the not-signed-in text instead.
void qOnlineUpdateSignInStatus()
{
    OnlineClientState& c = g_onlineClient;
    const int32_t status = SteamAPI_IsSteamRunning() && c.user && c.user->BLoggedOn() ? 2 : 0;
    c.signInStatus = status;
    if (status == c.previousSignInStatus && !c.signInNotifyPending)
        return;
    const bool wasSignedIn = c.previousSignInStatus == 2;
    c.previousSignInStatus = status;
    c.signInNotifyPending = false;
    qOnlineSendEvent(ONLINE_EVENT_SIGN_IN_CHANGED);
    // Signing in never ends a session; only a status of 0 continues.
    if (status == 2)
        return;
    OnlineSession* session = qOnlineGetSession();
    if (!session || !IsLobbyState(session->state))
        return;
    qOnlineEndSession();
    qOnlineShowMessage(wasSignedIn ? ONLINE_TEXT_SIGNED_OUT : ONLINE_TEXT_NOT_SIGNED_IN, 0, 0, 0, ONLINE_TEXT_CANCEL,
                       3, 32, 1);
}

bool qOnlineIsMultiplayerEnabled()
{
    return (OnlineFeatureFlags & 0x1) == 0;
}

bool qOnlineIsStatsEnabled()
{
    return (OnlineFeatureFlags & 0x2) == 0;
}

bool qOnlineIsPCOnlineEnabled()
{
    return (OnlineFeatureFlags & 0x4) == 0;
}

// The user argument is ignored; every user gets the same status.
int32_t qOnlineGetSignInStatus(int32_t)
{
    return g_onlineClient.signInStatus;
}

int32_t qOnlineIsClientRunning(int32_t)
{
    return SteamAPI_IsSteamRunning() ? 1 : 0;
}

uint64_t qOnlineGetLocalSteamId()
{
    OnlineClientState& c = g_onlineClient;
    c.localSteamId = c.user ? c.user->GetSteamID() : 0;
    return c.localSteamId;
}

// Names are filled only when a session exists, user is below 1, the store runs and the friends
// interface exists; otherwise both lengths come back 0. For example, persona "Ann" with capacityA
// 16 gives bufferA "Ann" and *capacityA 3, and a null bufferB gives *capacityB 0.
void qOnlineGetLocalUserName(int32_t user, char16_t* bufferA, char16_t* bufferB, int32_t* capacityA,
                             int32_t* capacityB)
{
    const int32_t roomA = bufferA && capacityA ? *capacityA : 0;
    const int32_t roomB = bufferB && capacityB ? *capacityB : 0;
    if (roomA > 0)
        bufferA[0] = 0;
    if (roomB > 0)
        bufferB[0] = 0;
    int32_t lengthA = 0, lengthB = 0;
    OnlineClientState& c = g_onlineClient;
    if (qOnlineGetSession() && user < 1 && SteamAPI_IsSteamRunning() && c.friends)
    {
        char16_t wide[65]; // at most 64 characters
        qkNarrowToWideN(wide, c.friends->GetPersonaName(), 65);
        if (roomA > 0)
        {
            qkWStrCopyN(bufferA, wide, size_t(roomA));
            lengthA = int32_t(qkWStrLen(bufferA));
        }
        if (roomB > 0)
        {
            qkWStrCopyN(bufferB, wide, size_t(roomB));
            lengthB = int32_t(qkWStrLen(bufferB));
        }
    }
    if (capacityA)
        *capacityA = lengthA;
    if (capacityB)
        *capacityB = lengthB;
}

// Always one local player, in slot 0, with the persona name when both user and friends interfaces
// exist (else empty). Clearing listBuilt makes qOnlineUpdatePlayerList rebuild. Clearing the
// pending flag stops qOnlineUpdate from calling this again.
void qOnlineRefreshLocalPlayer()
{
    OnlineSession* session = qOnlineGetSession();
    if (!session)
        return;
    OnlineClientState& c = g_onlineClient;
    session->localPlayerCount = 1;
    session->localUserSlots[0] = &session->localPlayer;
    OnlineLocalPlayer& player = session->localPlayer;
    player.name[0] = '\0';
    if (c.user && c.friends)
        qkStrCopyN(player.name, c.friends->GetPersonaName(), sizeof(player.name));
    qkNarrowToWideN(player.wideName, player.name, sizeof(player.wideName) / sizeof(player.wideName[0]));
    player.namePointer = player.name;
    player.present = 1;
    player.steamId = qOnlineGetLocalSteamId();
    // joinFlag is 1 only when the session's joinModeWord is 0.
    player.joinFlag = session->joinModeWord == 0 ? 1 : 0;
    session->listBuilt = 0;
    session->lobbyTextsChanged = 1;
    session->localPlayerRefreshPending = 0;
    session->localPlayerRefreshed = 1;
}

// Setting a null callback also turns join-request routing off.
void qOnlineSetEventCallback(OnlineEventCallback callback, void* user)
{
    g_onlineClient.eventCallback = callback;
    g_onlineClient.eventUser = user;
    if (!callback)
        g_onlineClient.routeJoinRequests = false;
}

void qOnlineClearEventCallback()
{
    g_onlineClient.eventCallback = nullptr;
    g_onlineClient.eventUser = nullptr;
    g_onlineClient.routeJoinRequests = false;
}

void qOnlineSetJoinRequestRouting(int32_t flag)
{
    // Any nonzero flag turns routing on.
    g_onlineClient.routeJoinRequests = flag != 0;
}

void qOnlineSendEvent(int32_t code)
{
    if (g_onlineClient.eventCallback)
        g_onlineClient.eventCallback(code, 0, 0, g_onlineClient.eventUser);
}

bool qOnlineIsInitialised()
{
    return g_onlineClient.initialised;
}

uint32_t qOnlineGetAppId()
{
    return g_onlineClient.appId;
}

uint8_t qOnlineIsOverlayActive()
{
    return g_onlineClient.overlayActive;
}

bool qOnlineRoutesJoinRequests()
{
    return g_onlineClient.routeJoinRequests;
}

ISteamUser* qOnlineUser()
{
    return g_onlineClient.user;
}
ISteamFriends* qOnlineFriends()
{
    return g_onlineClient.friends;
}
ISteamUtils* qOnlineUtils()
{
    return g_onlineClient.utils;
}
ISteamUserStats* qOnlineUserStats()
{
    return g_onlineClient.userStats;
}
ISteamMatchmaking* qOnlineMatchmaking()
{
    return g_onlineClient.matchmaking;
}
ISteamNetworking* qOnlineNetworking()
{
    return g_onlineClient.networking;
}

void qOnlineSetSleepHook(void (*sleep)(uint32_t ms))
{
    g_onlineSleep = sleep ? sleep : qkSleep;
}

void qOnlineConfigureLocalService(uint32_t appId, const char* saveFolder, const char* const* boards,
                                  int32_t boardCount)
{
    PlStoreConfig config;
    config.appId = appId;
    // A null board list skips the loop. A board the config refuses is logged by its index and
    // skipped, and the rest are still added.
    for (int32_t i = 0; boards && i < boardCount; ++i)
        if (!plStoreAddConfigBoard(&config, boards[i]))
            qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "online: board %d not given to the local service\n",
                       int(i));
    // A refused folder is logged and the config is still applied.
    if (!plStoreSetConfigFolder(&config, saveFolder))
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "online: save folder name too long; stats kept in memory\n");
    plStoreConfigure(config);
}
