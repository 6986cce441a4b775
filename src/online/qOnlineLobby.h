// The lobby object and the lobby list: a store lobby created or joined, its data keys and slot counts, the
// search and the list the menus show, and invitations. Main thread only; results arrive in
// SteamAPI_RunCallbacks.
#pragma once

#include "online/qOnlineListener.h"
#include "online/qOnlineSession.h"

#include <cstdint>

constexpr uint32_t ONLINE_TEXT_LOBBY_PLAYERS = 0x3061CC88;
constexpr uint32_t ONLINE_TEXT_LOBBY_MATCH_TYPE = 0x3D22EA51;
constexpr uint32_t ONLINE_TEXT_LOBBY_ATTRIBUTE_6 = 0x39E3F7E6;
constexpr uint32_t ONLINE_TEXT_NO_LOBBIES = 0x8F3E463F;
constexpr int32_t ONLINE_LOBBY_NAME_SIZE = 128;

struct LobbyListEntry
{
    char name[ONLINE_LOBBY_NAME_SIZE]; // always terminated
    uint64_t lobbyId;
    int32_t maxPlayers;
    int32_t playerCount;
    int32_t attributesChanged;
    int32_t attributes[ONLINE_ATTRIBUTES];
};

struct LobbyDisplayRecord
{
    int32_t kind; // 0 empty, 3 lobby
    int32_t playerCount;
    int32_t maxPlayers;
    char name[68]; // at most 67 characters, terminated
    uint32_t flag;
};

enum : int32_t
{
    ONLINE_LOBBY_NONE = 0,
    ONLINE_LOBBY_BUSY = 1, // creating or joining
    ONLINE_LOBBY_READY = 2,
    ONLINE_LOBBY_LEAVING = 3,
    ONLINE_LOBBY_CREATED = 4,
    ONLINE_LOBBY_GAME_ENDED = 5,
};

struct OnlineLobby
{
    int32_t publicUsed, publicFree, privateUsed, privateFree;
    uint64_t stateTime;
    bool changed;
    bool publishNeeded;
    bool gameInProgress;
    bool joining;
    int32_t* rowBuffer;
    int32_t stepResult;
    int32_t connectRetries;
    bool created;
    int32_t matchType;
    uint64_t lobbyId;
    bool callDone;
    OnlineListener createResult;        // 513
    OnlineListener enterResult;         // 504
    OnlineListener gameCreatedListener; // 509
    int32_t lobbyState;
};

struct OnlineLobbyList
{
    LobbyListEntry entries[ONLINE_LIST_ENTRIES];
    int32_t count; // entries filled, at most 20
    char16_t wideNames[ONLINE_LIST_ENTRIES][128];
    const char16_t* wideNamePointers[ONLINE_LIST_ENTRIES];
    LobbyDisplayRecord displayRecords[ONLINE_LIST_ENTRIES];
    const char16_t* detailTexts[3]; // the selected lobby's texts slot 5 shows (in the text pool)
    OnlineListener listResult;      // 510
    OnlineListener dataListener;    // 505
    int32_t listState;              // 1 idle, 3 waiting, 4 custom list received, 5 quick-match list received
    int32_t requestState;           // 0 idle, 1 requested, 4 finished
};

// The objects of the current session (null when none).
OnlineLobby* qOnlineGetLobby();
OnlineLobbyList* qOnlineGetLobbyList();

OnlineLobby* qOnlineLobbyCreate(int32_t maxPlayers);
void qOnlineLobbyDestroy(OnlineLobby* lobby);
int qOnlineLobbyHost(OnlineLobby* lobby);
int qOnlineLobbyJoin(OnlineLobby* lobby, const LobbyListEntry* entry);
int32_t qOnlineLobbyStep();
int qOnlineLobbyBeginLeave(OnlineLobby* lobby);
int qOnlineLobbyEndGame(OnlineLobby* lobby);
void qOnlineLobbyPublish(OnlineLobby* lobby, int first);
int qOnlineLobbyRecount(OnlineLobby* lobby);
int qOnlineLobbyBeginGame();
void qOnlineLobbyEndNetwork();
void qOnlineLobbyDeleteObjects();
// The lobby data key "insession" of the current lobby, when one exists.
void qOnlineLobbySetInSession(int inSession);

OnlineLobbyList* qOnlineLobbyListCreate();
void qOnlineLobbyListDestroy(OnlineLobbyList* list);
int qOnlineLobbyListRequest(OnlineLobbyList* list);
int32_t qOnlineLobbyListState(OnlineLobbyList* list);
void qOnlineLobbyListPublish();
void qOnlineShowInviteOverlay();
int32_t qOnlineGetListRecordKind(int32_t index);

// The handler of 333: an accepted invitation.
void qOnlineLobbyInvitation(const GameLobbyJoinRequested_t* request);
// The lobby name's number from the engine clock in milliseconds: minutes of the hour + 100 x hours.
int32_t qOnlineLobbyNameNumber(uint64_t milliseconds);
// Points the session machine's lobby hooks at this layer and the peer transport (the running game).
void qOnlineInstallLobbyLayer();
