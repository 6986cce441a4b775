// The client layer over the store client: start-up, per-frame step, sign-in watch, local user, events.
// Main thread only; the store's callbacks run inside qOnlineUpdate.
#pragma once

#include <cstdint>

class ISteamUser;
class ISteamFriends;
class ISteamUtils;
class ISteamUserStats;
class ISteamMatchmaking;
class ISteamNetworking;

// Event callback: (code, 0, 0, user). Codes below.
using OnlineEventCallback = void (*)(int32_t code, int32_t a, int32_t b, void* user);

enum : int32_t
{
    ONLINE_EVENT_SIGN_IN_CHANGED = 0,
    ONLINE_EVENT_INVITE_ACCEPTED = 4,
    ONLINE_EVENT_NO_ACHIEVEMENTS = 6,
};

// Message keys of the sign-out message.
constexpr uint32_t ONLINE_TEXT_SIGNED_OUT = 0xD341D60F;
constexpr uint32_t ONLINE_TEXT_NOT_SIGNED_IN = 0xD780CBB8;
constexpr uint32_t ONLINE_TEXT_CANCEL = 0xE35A2A84;

// Bit 0 multiplayer off, bit 1 stats and achievements off, bit 2 PC online off; 0 here.
extern uint32_t OnlineFeatureFlags;

// 1 when the store client is (or already was) started, else 0 (application id 0 undoes the start).
int qOnlineSteamInit();
void qOnlineSteamShutdown();
// The per-frame step; 4 when no online state record is attached or the session is idle.
int qOnlineUpdate();
// The sign-in check run by qOnlineUpdate.
void qOnlineUpdateSignInStatus();

bool qOnlineIsMultiplayerEnabled();
bool qOnlineIsStatsEnabled();
bool qOnlineIsPCOnlineEnabled();
int32_t qOnlineGetSignInStatus(int32_t user);
int32_t qOnlineIsClientRunning(int32_t user);
uint64_t qOnlineGetLocalSteamId();
// Clears both buffers, then gives the first local user's persona name (at most 64 characters) in each;
// capacities come back as the text lengths (0 for an absent buffer).
void qOnlineGetLocalUserName(int32_t user, char16_t* bufferA, char16_t* bufferB, int32_t* capacityA,
                             int32_t* capacityB);
void qOnlineRefreshLocalPlayer();
void qOnlineSetEventCallback(OnlineEventCallback callback, void* user);
void qOnlineClearEventCallback();
void qOnlineSetJoinRequestRouting(int32_t flag);
// Calls the event callback, when one is set, with (code, 0, 0, user).
void qOnlineSendEvent(int32_t code);
bool qOnlineIsInitialised();
uint32_t qOnlineGetAppId();
uint8_t qOnlineIsOverlayActive();
bool qOnlineRoutesJoinRequests();

// The store interfaces fetched at start-up (null when absent).
ISteamUser* qOnlineUser();
ISteamFriends* qOnlineFriends();
ISteamUtils* qOnlineUtils();
ISteamUserStats* qOnlineUserStats();
ISteamMatchmaking* qOnlineMatchmaking();
ISteamNetworking* qOnlineNetworking();

// The shut-down's sleep after the store stops (1500 ms); tests replace it. Null restores qkSleep.
void qOnlineSetSleepHook(void (*sleep)(uint32_t ms));

// The local service's settings for the next start: the game's application id, its save folder and the
// names of the boards the game has on the service.
void qOnlineConfigureLocalService(uint32_t appId, const char* saveFolder, const char* const* boards = nullptr,
                                  int32_t boardCount = 0);
