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

struct LobbyEnter_t
{
    static constexpr int32_t callbackId = 504;
    uint64_t lobbyId;
    uint32_t chatPermissions;
    uint8_t locked;
    uint32_t response; // 1 success, 2 no such lobby, 4 full, 5 error
};

struct LobbyDataUpdate_t
{
    static constexpr int32_t callbackId = 505;
    uint64_t lobbyId;
    uint64_t memberId; // the lobby's own ID for lobby data
    uint8_t success;   // 0: the lobby no longer exists
};

struct LobbyGameCreated_t
{
    static constexpr int32_t callbackId = 509;
    uint64_t lobbyId;
    uint64_t serverId;
    uint32_t serverIp;
    uint16_t serverPort;
};

struct LobbyMatchList_t
{
    static constexpr int32_t callbackId = 510;
    uint32_t lobbiesMatching;
};

struct LobbyCreated_t
{
    static constexpr int32_t callbackId = 513;
    int32_t result; // 1 OK, 2 failure
    uint64_t lobbyId;
};

struct P2PSessionRequest_t
{
    static constexpr int32_t callbackId = 1202;
    uint64_t remoteId;
};

struct P2PSessionConnectFail_t
{
    static constexpr int32_t callbackId = 1203;
    uint64_t remoteId;
    uint8_t error;
};

// A peer session as GetP2PSessionState reports it; address and port in host order.
struct P2PSessionState_t
{
    uint8_t connectionActive;
    uint8_t connecting;
    uint8_t sessionError;
    uint8_t usingRelay;
    int32_t bytesQueuedForSend;
    int32_t packetsQueuedForSend;
    uint32_t remoteIp;
    uint16_t remotePort;
};

struct LeaderboardFindResult_t
{
    static constexpr int32_t callbackId = 1104;
    uint64_t leaderboard; // 0 when not found
    uint8_t found;
};

struct LeaderboardScoresDownloaded_t
{
    static constexpr int32_t callbackId = 1105;
    uint64_t leaderboard;
    uint64_t entries; // handle for GetDownloadedLeaderboardEntry
    int32_t entryCount;
};

struct LeaderboardScoreUploaded_t
{
    static constexpr int32_t callbackId = 1106;
    uint8_t success;
    uint64_t leaderboard;
    int32_t score;
    uint8_t scoreChanged;
    int32_t globalRankNew;
    int32_t globalRankPrevious;
};

struct LeaderboardEntry_t
{
    uint64_t steamIdUser;
    int32_t globalRank; // from 1
    int32_t score;
    int32_t details; // detail values (none on this host)
};

// Download requests and upload methods.
enum : int32_t
{
    k_ELeaderboardDataRequestGlobal = 0,
    k_ELeaderboardDataRequestGlobalAroundUser = 1,
    k_ELeaderboardDataRequestFriends = 2,
    k_ELeaderboardUploadScoreMethodKeepBest = 1,
    k_ELeaderboardUploadScoreMethodForceUpdate = 2,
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
    // Another user's name where this host knows it (lobby members), else "".
    virtual const char* GetFriendPersonaName(uint64_t user) = 0;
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
    // Boards are found, never created: 1104 with handle 0 for a name the service does not know.
    virtual uint64_t FindLeaderboard(const char* name) = 0;
    // 1106; details are not kept on this host. 0 when not logged on or the handle is unknown.
    virtual uint64_t UploadLeaderboardScore(uint64_t leaderboard, int32_t method, int32_t score,
                                            const int32_t* details, int32_t detailCount) = 0;
    // 1105. Global: ranks start..end; around the user: offsets from the user's rank; friends: the user
    // and the friends this host knows (none).
    virtual uint64_t DownloadLeaderboardEntries(uint64_t leaderboard, int32_t request, int32_t start,
                                                int32_t end) = 0;
    // False for an unknown handle or an index outside the download.
    virtual bool GetDownloadedLeaderboardEntry(uint64_t entries, int32_t index, LeaderboardEntry_t* entry,
                                               int32_t* details, int32_t detailsMax) = 0;
    virtual int32_t GetLeaderboardEntryCount(uint64_t leaderboard) = 0;
};

// Lobbies between the processes of this machine. Calls answer a handle (0 on failure) whose result
// arrives in SteamAPI_RunCallbacks.
class ISteamMatchmaking
{
  public:
    virtual ~ISteamMatchmaking() = default;
    virtual uint64_t CreateLobby(int32_t lobbyType, int32_t maxMembers) = 0; // 513
    virtual uint64_t JoinLobby(uint64_t lobby) = 0;                        // 504
    virtual void LeaveLobby(uint64_t lobby) = 0;
    // Only the owner sets data; members get 505.
    virtual bool SetLobbyData(uint64_t lobby, const char* key, const char* value) = 0;
    // "" for an unknown lobby or key; valid until the next call of the service.
    virtual const char* GetLobbyData(uint64_t lobby, const char* key) = 0;
    virtual bool RequestLobbyData(uint64_t lobby) = 0; // 505
    // Comparison 0 (equal) is the one this host honours; the filters apply to the next list request.
    virtual void AddRequestLobbyListNumericalFilter(const char* key, int32_t value, int32_t comparison) = 0;
    virtual uint64_t RequestLobbyList() = 0; // 510
    virtual uint64_t GetLobbyByIndex(int32_t index) = 0;
    virtual uint64_t GetLobbyOwner(uint64_t lobby) = 0;
    virtual int32_t GetNumLobbyMembers(uint64_t lobby) = 0;
    virtual uint64_t GetLobbyMemberByIndex(uint64_t lobby, int32_t index) = 0;
};
class ISteamApps
{
  public:
    virtual ~ISteamApps() = default;
};
// Peer packets between the processes of this machine, queued per channel.
class ISteamNetworking
{
  public:
    virtual ~ISteamNetworking() = default;
    virtual bool SendP2PPacket(uint64_t remote, const void* data, uint32_t size, int32_t sendType,
                               int32_t channel) = 0;
    virtual bool IsP2PPacketAvailable(uint32_t* size, int32_t channel) = 0;
    // False, leaving the packet queued, when none waits or it does not fit.
    virtual bool ReadP2PPacket(void* dest, uint32_t destSize, uint32_t* size, uint64_t* remote,
                               int32_t channel) = 0;
    virtual bool AcceptP2PSessionWithUser(uint64_t remote) = 0;
    virtual bool CloseP2PSessionWithUser(uint64_t remote) = 0;
    virtual bool GetP2PSessionState(uint64_t remote, P2PSessionState_t* state) = 0;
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
