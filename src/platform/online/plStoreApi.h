// The store client's interface as the online layer calls it, answered by the local service of this host.
#pragma once

#include <cstdint>

// Payload records, by the ids callbacks are posted under.
struct GameOverlayActivated_t
{
    static constexpr int32_t callbackId = 331;
    uint8_t m_bActive;
};

struct GameLobbyJoinRequested_t
{
    static constexpr int32_t callbackId = 333;
    uint64_t lobbyId;
    uint64_t friendId;
};

struct UserStatsReceived_t
{
    static constexpr int32_t callbackId = 1101;
    uint64_t gameId;
    int32_t result; // 1 OK
    uint64_t userId;
};

struct UserStatsStored_t
{
    static constexpr int32_t callbackId = 1102;
    uint64_t gameId;
    int32_t result; // 1 OK, 3 no connection
};

struct UserAchievementStored_t
{
    static constexpr int32_t callbackId = 1103;
    uint64_t gameId;
    uint8_t groupAchievement;
    char achievementName[128]; // always terminated
    uint32_t currentProgress;
    uint32_t maximumProgress;
};

// A callback or call-result registration. Callbacks get Run; call results get RunResult with their handle.
class StoreCallbackBase
{
  public:
    virtual ~StoreCallbackBase() = default;
    virtual void Run(const void* payload) = 0;
    virtual void RunResult(const void* payload, bool ioFailure, uint64_t call) = 0;

    uint8_t registrationFlags = 0; // bit 0 registered
    int32_t callbackId = 0;
};

constexpr uint8_t STORE_CALLBACK_REGISTERED = 0x1;

class ISteamUser
{
  public:
    virtual ~ISteamUser() = default;
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
};

class ISteamFriends
{
  public:
    virtual ~ISteamFriends() = default;
    // The signed-in user's name, UTF-8, always terminated; valid until the service stops.
    virtual const char* GetPersonaName() = 0;
    // Asks for an overlay page ("Achievements", "LobbyInvite"); this host opens nothing.
    virtual void ActivateGameOverlay(const char* page) = 0;
};

class ISteamUtils
{
  public:
    virtual ~ISteamUtils() = default;
    virtual void SetOverlayNotificationPosition(int32_t position) = 0;
    virtual uint32_t GetAppID() = 0;
};

class ISteamUserStats
{
  public:
    virtual ~ISteamUserStats() = default;
    // Starts reading the signed-in user's stats; 1101 follows. False when not logged on.
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    // Writes the set achievements; 1103 per newly stored achievement, then 1102.
    virtual bool StoreStats() = 0;
    // "name" or "desc"; never null.
    virtual const char* GetAchievementDisplayAttribute(const char* name, const char* key) = 0;
};

// Fetched by the client layer and used by later parts of the online layer.
class ISteamMatchmaking
{
  public:
    virtual ~ISteamMatchmaking() = default;
};
class ISteamApps
{
  public:
    virtual ~ISteamApps() = default;
};
class ISteamNetworking
{
  public:
    virtual ~ISteamNetworking() = default;
};
class ISteamMatchmakingServers
{
  public:
    virtual ~ISteamMatchmakingServers() = default;
};
class ISteamRemoteStorage
{
  public:
    virtual ~ISteamRemoteStorage() = default;
};

// Starts the process's service from the configuration given to plStoreConfigure; true on success.
bool SteamAPI_Init();
void SteamAPI_Shutdown();
// Delivers the queued callbacks and call results, in posting order, on the calling thread.
void SteamAPI_RunCallbacks();
bool SteamAPI_IsSteamRunning();
void SteamAPI_RegisterCallback(StoreCallbackBase* callback, int32_t id);
void SteamAPI_UnregisterCallback(StoreCallbackBase* callback);
void SteamAPI_RegisterCallResult(StoreCallbackBase* callback, uint64_t call);
void SteamAPI_UnregisterCallResult(StoreCallbackBase* callback, uint64_t call);

// Null while the service is stopped.
ISteamUser* SteamUser();
ISteamFriends* SteamFriends();
ISteamUtils* SteamUtils();
ISteamMatchmaking* SteamMatchmaking();
ISteamUserStats* SteamUserStats();
ISteamApps* SteamApps();
ISteamNetworking* SteamNetworking();
ISteamMatchmakingServers* SteamMatchmakingServers();
ISteamRemoteStorage* SteamRemoteStorage();
