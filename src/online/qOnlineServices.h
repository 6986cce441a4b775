// The online services the framework and the menus call: feature tests, the published session record,
// match and member look-ups, the online menu's button call-backs, the overlay, persona names and the
// stats file. Until a session machine publishes its record none exists, and the calls that need one do
// nothing. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t ONLINE_SERVICE_STATE_ENTRIES = 22;
constexpr int32_t ONLINE_SERVICE_ENTRY_WORDS = 12;
constexpr int32_t ONLINE_SERVICE_MATCHES = 32;
constexpr int32_t ONLINE_SERVICE_NAME_UNITS = 64; // wide names, terminated
constexpr int32_t ONLINE_SERVICE_SETTINGS = 19;
constexpr int32_t ONLINE_SERVICE_REQUESTS = 8;
constexpr int32_t ONLINE_SERVICE_MEMBERS = 16;
constexpr int32_t ONLINE_SERVICE_SETTING_PRIVATE_SLOTS = 5;

// Session states the framework tests or enters.
constexpr int32_t ONLINE_SERVICE_STATE_ERROR = 2;
constexpr int32_t ONLINE_SERVICE_STATE_MENUS = 3;
constexpr int32_t ONLINE_SERVICE_STATE_IDLE = 24;
constexpr int32_t ONLINE_SERVICE_SUBSTATE_IDLE = 220;
constexpr int32_t ONLINE_SERVICE_STATE_GAME_STARTS = 167;
constexpr uint8_t ONLINE_SERVICE_NO_PEER = 254;

// Match states.
constexpr int32_t ONLINE_MATCH_QUERYING = 1;
constexpr int32_t ONLINE_MATCH_AVAILABLE = 3;

struct OnlineServiceMatch
{
    int32_t state; // 1 still being queried, 3 available
    int32_t hasName;
    char16_t name[ONLINE_SERVICE_NAME_UNITS];
};

struct OnlineServiceTarget
{
    int32_t present;
    int32_t state;
    int32_t code;
};

struct OnlineServiceMember
{
    int32_t present;
    uint8_t peer; // the member's machine index
    int32_t ready;
    int32_t local;        // this machine's member
    uint16_t roundTripMs; // 0 until measured
    char16_t name[ONLINE_SERVICE_NAME_UNITS];
};

constexpr int32_t ONLINE_SERVICE_QUEUE_MESSAGES = 8;

// One of the two message queues the online message pages show (text keys, oldest first).
struct OnlineServiceQueue
{
    int32_t count; // never trusted past ONLINE_SERVICE_QUEUE_MESSAGES
    uint32_t textKeys[ONLINE_SERVICE_QUEUE_MESSAGES];
};

constexpr int32_t ONLINE_BOARD_PAGE_ROWS = 100;
constexpr int32_t ONLINE_BOARD_NAME_BYTES = 192;

struct OnlineBoardRow
{
    char name[ONLINE_BOARD_NAME_BYTES]; // from a peer: no terminator guaranteed
    int32_t rank;
    int32_t score;
};

// The result of a leaderboard read: state 2 pending, 3 done, 4 failed.
struct OnlineBoardRead
{
    int32_t state;
    int32_t kind;
    uint32_t messageId;
    int32_t total;
    int32_t rowCount; // never trusted past ONLINE_BOARD_PAGE_ROWS
    int32_t firstRank;
    int32_t pageSize; // 1..100, else 100
    int32_t userIndex;
    OnlineBoardRow rows[ONLINE_BOARD_PAGE_ROWS];
};

// The session record a session machine publishes; the framework only reads it, save for the words the
// calls below name.
struct OnlineServiceState
{
    int32_t state;
    int32_t subState;
    uint32_t activePadMask; // one bit per pad
    int32_t entries[ONLINE_SERVICE_STATE_ENTRIES][ONLINE_SERVICE_ENTRY_WORDS];
    int32_t matchCount; // listed matches; never trusted past ONLINE_SERVICE_MATCHES
    OnlineServiceMatch matches[ONLINE_SERVICE_MATCHES];
    OnlineServiceTarget errorAccept;
    OnlineServiceTarget errorCancel;
    int32_t customMatch;
    int32_t gameStarted;
    int32_t pendingRequest;
    int32_t requests[ONLINE_SERVICE_REQUESTS];
    int32_t settings[ONLINE_SERVICE_SETTINGS];
    int32_t settingsChanged;
    int32_t joinedMatch; // -1 none
    int32_t inputPad;
    int32_t allowsMatches; // the session allows searches and creation
    int32_t isHost;
    uint8_t ownPeer; // 254 none
    int32_t leaderboardCount;
    uint32_t actingIdentity;
    int32_t memberCount; // never trusted past ONLINE_SERVICE_MEMBERS
    OnlineServiceMember members[ONLINE_SERVICE_MEMBERS];
    uint32_t voiceMasks[2]; // headset, speaking; bit per player index
    int32_t peersLoading;   // transport peers still loading
    int32_t searchRequests; // online searches restarted by the game list
    OnlineServiceQueue queues[2];
    uint32_t boardUnavailableMask; // bit per leaderboard index
    OnlineBoardRead boardRead;     // the last leaderboard read asked for
    int32_t boardRequests;
    int32_t boardRequest[3]; // board, mode, first rank of the last read asked for
    int32_t loadedNotified;  // this machine told the transport it has loaded
};

// Publishes the record (null: no session). Answers the previous one.
OnlineServiceState* qOnlineServiceUse(OnlineServiceState* state);
OnlineServiceState* qOnlineServiceState();
// A record with no match chosen, no peer and no targets.
void qOnlineServiceClear(OnlineServiceState* state);

// Feature tests; the flags live with the client layer (0 here: all true).
bool qOnlineIsOnlinePlayEnabled();
// The published record, else the session machine's session: its sub-state is not 220 and its state not 24.
bool qOnlineIsSessionActive();

// The session record's state word: the published record's, else the session machine's; 0 with neither.
int32_t qOnlineSessionStateWord();

int qOnlineStartMenus(uint32_t identity);
// 1 when a session exists whose game has not started: pending request cleared, state 167.
int qOnlineStartGame();
// Only in state 3 while the session allows it; 1 when started.
int qOnlineStartQuickMatch();
int qOnlineStartCustomMatch();
int qOnlineCreateMatch();
// A listed match index (checked); 1 when the join was asked for.
int qOnlineJoinListedMatch(int32_t index);
void qOnlineSetSessionSetting(int32_t index, int32_t value);
void qOnlineServiceSetState(int32_t state, int32_t code);
void qOnlineResetRequest(int32_t index);
void qOnlineClearPendingRequest();
// The published state back to idle (the session machine's cancel does it too).
void qOnlineServiceCancel();
// Restarts the match search the game list shows.
void qOnlineRestartSearch();
// The search has ended: the sub-state is not 56 and some match is listed, none still being queried.
bool qOnlineIsSearchFinished();
bool qOnlineIsSessionHost();
// Slot 0..15, this machine's member only.
void qOnlineSetMemberReady(int32_t slot);
void qOnlineClearMemberReady(int32_t slot);
// The member of a slot, or null (no session, slot outside the published members).
const OnlineServiceMember* qOnlineServiceMember(int32_t slot);

// The queue (0 or 1) of the published session, or null.
const OnlineServiceQueue* qOnlineServiceQueue(int32_t which);
// The wide text the online layer keeps under a key, or null.
const char16_t* qOnlineFindString(uint32_t key);

// A leaderboard read of (board, mode 1..3, first rank from 1) for the published session to answer in
// boardRead; with nothing published the session's leaderboard view reads it. 0 when refused.
int qOnlineServiceReadLeaderboard(int32_t board, int32_t mode, int32_t firstRank);
// The read's result: the published record's, else the leaderboard view's result record as a read
// (rows bounded to the page); null with neither.
const OnlineBoardRead* qOnlineServiceBoardRead();
// Boards the menus may show: the published count, else the session's.
int32_t qOnlineServiceLeaderboardCount();
// Bit 0 set when there is no session, the index is past the count or the board is marked unavailable.
uint32_t qOnlineServiceBoardUnavailable(int32_t board);

// The online menu's button call-backs: (pad), pads above 3 become 0.
using OnlineMenuButtonFn = void (*)(int32_t pad);
enum OnlineMenuButton : int32_t
{
    ONLINE_MENU_PRIMARY_SELECT,
    ONLINE_MENU_PRIMARY_CANCEL,
    ONLINE_MENU_SECONDARY_SELECT,
    ONLINE_MENU_SECONDARY_CANCEL,
    ONLINE_MENU_BUTTONS,
};
void qOnlineSetMenuButton(int32_t kind, OnlineMenuButtonFn fn);
void qOnlineMenuPrimarySelect(int32_t pad);
void qOnlineMenuPrimaryCancel(int32_t pad);
void qOnlineMenuSecondarySelect(int32_t pad);
void qOnlineMenuSecondaryCancel(int32_t pad);

// The platform overlay: a word non-zero while it shows (never, here). The overlay pages asked for are
// counted; the local service opens none.
extern uint32_t OnlineOverlayActive;
void qOnlineServiceShowInvite();
// Returns at once while the overlay shows; pad 0 only asks for the "Achievements" page.
void qOnlineServiceShowAchievements(int32_t pad);
// The last page asked for ("" none) and how many were asked for.
const char* qOnlineServiceOverlayPage();
int32_t qOnlineServiceOverlayRequests();
void qOnlineServiceResetOverlay();

// The signed-in user's persona name: the OS user's login name, widened, at most capacity - 1 units,
// always terminated. Answers the length (0 for no buffer).
int32_t qOnlineServicePersonaName(char16_t* out, int32_t capacity);
// Copies a wide name of at most sourceUnits units that may lack its terminator: at most capacity - 1
// units, always terminated. Answers the length.
int32_t qOnlineCopyName(char16_t* out, int32_t capacity, const char16_t* source, int32_t sourceUnits);
int32_t qOnlineCopyName(char* out, int32_t capacity, const char* source, int32_t sourceBytes);
