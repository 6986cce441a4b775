// The online session record the client layer drives: the framework's state record, the session and the
// interface record, with the few session operations the client layer calls (start, end, message).
#pragma once

#include "online/qOnlinePlayerRecord.h"

#include <cstdint>

struct StringTable;
struct StringTableEntry;

using OnlineUserCallback = void (*)(void* user);

// One downloaded board row: the name as narrow and wide text (192 bytes), the global rank and the score.
struct LeaderboardEntry
{
    char name[64];         // at most 63 characters, terminated
    char16_t wideName[64]; // the same, widened
    int32_t rank;
    int32_t score;
    int32_t reserved;
};

struct LeaderboardEntryList
{
    int32_t count;
    LeaderboardEntry* entries;
};

// The game's board record: bit 0 of the flags makes the board unavailable to the view.
struct OnlineBoardRecord
{
    uint32_t flags;
    const char* name;
};

// Slot flags.
enum : uint32_t
{
    ONLINE_SLOT_SHOW_REQUESTED = 0x1,
    ONLINE_SLOT_HIDE_REQUESTED = 0x2,
    ONLINE_SLOT_CONTENT_CHANGED = 0x4,
    ONLINE_SLOT_SELECTION_CHANGED = 0x8,
    ONLINE_SLOT_LIST = 0x10,
    ONLINE_SLOT_SHOWN = 0x8000,
};

constexpr int32_t ONLINE_DISPLAY_SLOTS = 23; // 0 unused, 1 to 22
constexpr int32_t ONLINE_TEXT_POOL_UNITS = 1024;
constexpr int32_t ONLINE_TEXT_POOL_TEXTS = 128;

// What the online menus show in one numbered place; the menu node sets and clears the shown flag.
struct OnlineDisplaySlot
{
    const char16_t* text;
    const char16_t* entryText;
    const void* items; // wide texts, or text keys for the menu list
    const StringTableEntry* entry;
    int32_t value;
    int32_t count;
    int32_t selection;
    int32_t selectionCopy;
    uint32_t flags;
    int32_t selectable;
    int32_t selectOnShow;
    int32_t selectRequest;
    int32_t bound;
};

struct OnlineTextPool
{
    char16_t units[ONLINE_TEXT_POOL_UNITS];
    int32_t used;
    const char16_t* texts[ONLINE_TEXT_POOL_TEXTS];
    int32_t count;
};

struct NetSession;
struct ReplicatedObject;
struct LobbyDisplayRecord;
using OnlineTransportEventHook = void (*)(NetSession* session, int type, uint8_t* packet, void* user);

constexpr int32_t ONLINE_ATTRIBUTES = 18;
constexpr int32_t ONLINE_LIST_ENTRIES = 20;

// Owned by the framework and zeroed by it; the online layer keeps a pointer while attached.
struct OnlineState
{
    OnlineUserCallback gameStartedCallback;
    OnlineUserCallback gameStoppedCallback;
    OnlineUserCallback sessionEndedCallback;
    void* user;
    const StringTable* textTable; // online texts by 32-bit key; none gives no texts
    int32_t hostLossReported;
    int32_t clientFlag;
    int32_t attributesChanged;
    int32_t attributes[18]; // attributes 1 to 18
    int32_t defaultMaxPlayers;
    int32_t menuVisible;
    int32_t isInGameState;
    int32_t menuShown;
    int32_t allReady;
    uint32_t statusMasks[5];
    uint32_t joinedMask;
    uint32_t readyMask;
    int32_t lobbyChanged;
    int32_t listCount;
    // Leaderboards: the upload status and the view's published page.
    int32_t uploadStatus;     // 0 finished, 1 uploading, 2 not possible
    int32_t viewStatus;       // 0 none, 1 idle, 2 loading, 3 entries shown, 4 failed
    int32_t viewMode;
    uint32_t statusTextKey;
    int32_t boardIndex;
    int32_t boardTotal;
    int32_t totalRows;
    int32_t entryCount;
    int32_t entriesValid;
    int32_t firstRank;
    int32_t ownRank;
    int32_t ownEntryIndex;
    int32_t failureKind;      // 1 not signed in, 2 failed while signed in, 3 not signed in when opened
    int32_t boardsRegistered;
    const LeaderboardEntryList* entries;
    int32_t pageRows;         // 1 to 100; anything else is 100
    int32_t boardCapacity;
    int32_t hostOptions; // bit 3: a hosted game goes on when every remote player has left
    int32_t joinInProgressAllowed;
    int32_t postGameOption;
    const StringTableEntry* messageTextEntry;
    const StringTableEntry* statusTimerTextEntry;
    const StringTableEntry* buttonTextEntries[4]; // buttons A to D of the current dialog; none: no text
    OnlineDisplaySlot displaySlots[ONLINE_DISPLAY_SLOTS];
    OnlineTextPool textPool;
    // The lobby and peer layers' settings.
    OnlineTransportEventHook hostEventHook;   // host-side transport events after the layer's own handling
    OnlineTransportEventHook clientEventHook; // the same for a client
    int (*replicationCallback)(int player, ReplicatedObject* object, uint32_t value); // none: every object
    int32_t pingTableWanted;
    int32_t addLocalUsers; // further local users a client adds (0 or 1)
    const char* clientName; // the host user table's name; none gives ""
    // Per attribute 1 to 18: word 0 publishes it as lobby data, word 1 makes it a search filter.
    int32_t attributeDescriptors[ONLINE_ATTRIBUTES][6];
    const LobbyDisplayRecord* listRecords[ONLINE_LIST_ENTRIES];
    int32_t unreliableReplication;
    uint32_t identityGameId;
    uint32_t identityVersion;
    char identityName[32];
    int32_t menuSetSelector; // 0 the default menu items, else the second set
    uint32_t allowedControllerMask; // bit n: controller n may drive the online menu
    int32_t lastPressedController;
};

struct OnlineStatusTimer
{
    uint64_t startTicks;
    int32_t durationMs;
    uint32_t textKey;
    int32_t changed;
};

struct OnlineMessage
{
    uint32_t textKey; // 0 no message
    uint32_t acceptTextKey;
    int32_t acceptState;
    int32_t acceptSubState;
    uint32_t cancelTextKey;
    int32_t cancelState;
    int32_t cancelSubState;
};

struct OnlineLocalPlayer
{
    const char* namePointer;
    int32_t value; // the host's record 0 takes it as valueA
    int32_t joinFlag;
    int32_t present;
    char name[64]; // at most 63 characters, terminated
    char16_t wideName[64];
    uint64_t steamId;
};

// Per peer index: the name keys that peer last acknowledged (the own index: the local table's keys).
struct OnlinePlayerSyncRow
{
    uint32_t nameKey[ONLINE_MAX_PLAYERS];
    uint32_t waiting;
    uint64_t sentTime;
};

struct OnlineSession
{
    int32_t state;
    int32_t subState;
    char gameName[32];
    int32_t defaultPlayerValue;
    int32_t privateSlots;
    int32_t publicSlots;
    int32_t joinInProgressOption;
    int32_t ownIndex; // this machine's peer index (0 the host)
    struct NetUserTable* userTable; // the transport's, while the lobby's network part runs
    struct NetSession* netSession;
    int32_t syncNeeded;
    int32_t tableAValid;
    OnlinePlayerRecord tableA[ONLINE_MAX_PLAYERS];
    OnlinePlayerRecord tableB[ONLINE_MAX_PLAYERS];
    OnlinePlayerSyncRow syncRows[ONLINE_MAX_PLAYERS];
    int32_t localPlayerCount;
    int32_t maxPlayers;
    uint32_t flags;
    int32_t listBuilt;
    const char16_t* playerNames[ONLINE_MAX_PLAYERS]; // the player list shown in slot 6
    int32_t playerNameCount;
    OnlineMessage message;
    int32_t previousSubState;
    OnlineStatusTimer statusTimer;
    OnlineLocalPlayer localPlayer;
    OnlineLocalPlayer* localUserSlots[4];
    int32_t joinModeWord;
    int32_t localPlayerRefreshPending; // the client layer refreshes the local player on its next step
    uint32_t stateTextKey;             // the state status text last shown in slot 9
    int32_t localPlayerRefreshed;      // slot 10 may show the signed-in player's name
    int32_t lobbyTextsChanged;
    int32_t localUserIndex;
    int32_t customList; // 1 the custom match list, 0 quick match
    int32_t listShown;
    int32_t requestedPlayers;
    int32_t requestedPlayersDefault;
    int32_t invitationJoin;
    int32_t playerCount;
    int32_t quitNoticeSent;
    int32_t tableBValid;
    uint64_t notedTicks; // when the current wait began
    int32_t dialog;      // the dialog shown (OnlineDialog)
    uint64_t lobbyOwner;
    int32_t syncPeerCursor;
    int32_t syncRecordCursor;
    uint64_t requestedLobby; // the lobby of an accepted invitation
    int32_t joinedByInvite;
    int32_t privateUsed;
    int32_t publicUsed;
    int32_t localJoined;
    int32_t hostJoined;
    char clientTableName[32]; // host text of the client's user table (empty)
    struct NetUserTable* ownedTable; // the table record the peer layer made for this session
    int32_t boardCount;                      // registered leaderboards
    const OnlineBoardRecord* leaderboardTable; // the game's board records
};

enum OnlineDialog : int32_t
{
    ONLINE_DIALOG_NONE = 0,
    ONLINE_DIALOG_MENU,
    ONLINE_DIALOG_HOST_LOBBY,
    ONLINE_DIALOG_CLIENT_LOBBY,
    ONLINE_DIALOG_CREATING,
    ONLINE_DIALOG_SEARCHING,
    ONLINE_DIALOG_JOINING,
    ONLINE_DIALOG_LIST,
    ONLINE_DIALOG_EMPTY_LIST,
    ONLINE_DIALOG_QUICK_EMPTY,
    ONLINE_DIALOG_QUICK_EMPTY_COUNT,
    ONLINE_DIALOG_MESSAGE,
    ONLINE_DIALOG_HOST_POST_GAME,
    ONLINE_DIALOG_CLIENT_POST_GAME,
};

constexpr int32_t ONLINE_BUTTON_IDS = 15; // button ids 1 to 14 (0 unused)

// A slot's button handler (ids other than 1, 2, 5, 6, 7), called with the pressing controller.
using OnlineSlotHandler = void (*)(int32_t controller);

// The online interface record; its first word holds the last step result. The menu nodes read the
// dialog's buttons here and write what was pressed.
struct OnlineInterface
{
    int32_t stepResult;
    int32_t selection; // the current dialog's list selection
    int32_t buttonAPressed;
    int32_t buttonBPressed;
    int32_t moveDirection; // below 1 moves up
    float extraValue;
    int32_t lastController;
    uint32_t pressedButtons;  // cleared by the menu mode each frame
    int32_t interfaceChanged; // the dialog's buttons changed: the menu rebinds them
    int32_t refreshRequest;   // the controller's inputs are reset
    uint32_t buttonTextKeys[ONLINE_BUTTON_IDS]; // per slot (button id): its text key, 0 for no button
    OnlineSlotHandler slotHandlers[ONLINE_BUTTON_IDS];
    uint32_t dialogTextKeys[4]; // buttons A to D of the current dialog
};


constexpr int32_t ONLINE_SUBSTATE_MESSAGE = 2;
constexpr int32_t ONLINE_SUBSTATE_IDLE = 220;

// Remembers the record, (re)allocates the interface record and creates the session; 1 on success.
int qOnlineAttach(OnlineState* state);
// Forgets the record and frees the interface record (the client layer's shut-down).
void qOnlineDetach();
// Starts the client layer and makes the session idle (220 of state 1); 0 without a game-started callback.
int qOnlineCreateSession();
// Frees the session (the client layer's shut-down).
void qOnlineFreeSession();
OnlineState* qOnlineGetOnlineState();
// Makes another session and state record current (two peers in one process); answers the previous session.
OnlineSession* qOnlineUseSession(OnlineSession* session, OnlineState* state);
OnlineSession* qOnlineGetSession();
OnlineInterface* qOnlineGetInterface();
constexpr int32_t ONLINE_SLOT_ALL = 24;

// Sets the state when non-zero and the sub-state when non-zero, then resets the listed display slots
// (ONLINE_SLOT_ALL: every slot 1 to 22; slot 3 also clears the status timer).
void qOnlineSetState(int32_t subState, int32_t state, int32_t count = 0, const int32_t* slots = nullptr);
// Sub-state 220 of state 1 with every slot reset; the menu list no longer shown.
void qOnlineReturnToIdle();
// False without a session, when idle (sub-state 220) and during a leaderboard upload (state 24).
bool qOnlineIsSessionInProgress();
// Table A's (table 0) or table B's (table 1) record; null without a session, for an index outside
// 0..maxPlayers-1 or while the table holds no data.
OnlinePlayerRecord* qOnlineGetPlayer(int32_t index, int32_t table = 0);
// With a user table and a transport session: this machine's record in use gets ready set or cleared.
void qOnlineSetReady(int32_t index);
void qOnlineClearReady(int32_t index);
void qOnlineClearAllReady();
// In sub-state 2 with that button: the button's state and sub-state, slot 2 cleared.
void qOnlineMessageAccept();
void qOnlineMessageCancel();
// Ends the session's game and lobby part and returns it to its start without freeing it.
void qOnlineEndSession();
// Returns an active session to idle: 0 without the online mode's record or a session; 1 at once when
// the last step reported the machine idle (4) and no leave is pending; else to idle and 1.
int qOnlineCancelSession();
// Stores the message; when show is set the session goes to sub-state 2 (remembering the one before).
void qOnlineShowMessage(uint32_t textKey, uint32_t acceptTextKey, int32_t acceptState, int32_t acceptSubState,
                        uint32_t cancelTextKey, int32_t cancelState, int32_t cancelSubState, int32_t show);
