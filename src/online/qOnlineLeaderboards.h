// The game's leaderboards: the board table (finding each board, the scores set per player and board, the
// keep-best upload pass of session state 24) and the view that downloads one page of a board for the
// menus. Main thread only; the store's call results arrive inside qOnlineUpdate.
#pragma once

#include "online/qOnlineListener.h"
#include "online/qOnlineSession.h"

#include <cstdint>

constexpr int32_t ONLINE_BOARD_NAME_SIZE = 128;
constexpr int32_t ONLINE_VIEW_MAX_ENTRIES = 150;

// View texts.
constexpr uint32_t ONLINE_TEXT_BOARD_LOADING = 0x1BA45755;
constexpr uint32_t ONLINE_TEXT_BOARD_NOT_RANKED = 0x30EF9C34;
constexpr uint32_t ONLINE_TEXT_BOARD_NO_FRIENDS = 0x65D47752;
constexpr uint32_t ONLINE_TEXT_BOARD_NO_ROWS = 0x61156AE5;
constexpr uint32_t ONLINE_TEXT_BOARD_FAILED = 0xCBB284E9;
constexpr uint32_t ONLINE_TEXT_BOARD_SIGNED_OUT = 0xCF73995E;

struct LeaderboardBoard
{
    int32_t index; // registration order
    uint32_t flags;
    uint64_t handle; // 0 until found
    char name[ONLINE_BOARD_NAME_SIZE]; // at most 127 characters, terminated
};

struct LeaderboardTable
{
    LeaderboardBoard* boards;
    bool uploadActive;
    bool waiting;
    bool started;
    bool freeRequested;
    bool uploadFirstOnly;
    bool allFound;
    int32_t playerCount;
    int32_t uploadsSent;
    int32_t uploadsThisPass;
    int32_t savedSubState;
    int32_t savedState;
    int32_t savedDialog;
    int32_t scoreTableWidth;
    int32_t boardCount;
    int32_t* scores;  // boardCount x scoreTableWidth, a row per board
    uint8_t* pending; // the same shape: 1 = to be uploaded
    int32_t findCursor;
    LeaderboardBoard* currentBoard;
    int32_t uploadPhase; // 1 uploaded, 2 failed, 3 finding the board, 4 board found
    int32_t playerCursor;
    OnlineListener findResult;       // 1104 of the find pass
    OnlineListener uploadFindResult; // 1104 of an upload
    OnlineListener uploadResult;     // 1106
};

// 1 on success; 0 without a state record or session, while an upload pass runs, or when the boards or
// their score tables cannot be made (the table is destroyed again).
int qOnlineCreateLeaderboards(int32_t count, const OnlineBoardRecord* boards);
void qOnlineDestroyLeaderboards();
// 0 when stored; 1 when the table is not started, the player is outside it or no board has the index.
int qOnlineSetLeaderboardScore(int32_t player, int32_t board, int32_t score);
// Starts an upload pass through session state 24; 1 when started (see the status word of the state record).
int qOnlineUploadLeaderboardScores();
// The board's flags; 1 without a session or table, or for an index at or beyond the session's board count.
uint32_t qOnlineGetBoardFlags(int32_t board);

LeaderboardTable* qOnlineGetLeaderboardTable();
// A registered board by index (checked against boardsRegistered), or null.
LeaderboardBoard* qOnlineGetLeaderboardBoard(int32_t board);
bool qOnlineLeaderboardUploadRunning();
// Starts a pass over every player of this machine (the lobby's end of game); false while one runs.
bool qOnlineLeaderboardStartPass();
// Ends a running pass without its end-of-pass work.
void qOnlineLeaderboardStopPass();
// Clears every pending score of every player.
void qOnlineLeaderboardClearPending();
// One step of a running pass (at most one store call).
void qOnlineLeaderboardUploadStep();
// The sub-machine of session state 24 (sub-states 233, 66, 216, 235).
int32_t qOnlineLeaderboardStateStep();

// Test seam: the next score-table allocations fail while set.
void qOnlineLeaderboardFailTables(bool fail);

// ---- the view ----
// Opens (or re-targets) the view; mode 1 global, 2 friends, 3 global from the start row.
int qOnlineOpenLeaderboardView(int32_t viewId, int32_t board, int32_t mode, int32_t startRow);
void qOnlineCloseLeaderboardView();
// One step of the view machine (206 open, 207 start a download, 208 downloading, 209 shown, 210 close,
// 1 idle); qOnlineUpdate runs one a frame.
void qOnlineStepLeaderboardView();
int32_t qOnlineLeaderboardViewState();
bool qOnlineLeaderboardViewExists();

// The menus' leaderboard reads over the view; the result is the state record's leaderboard fields.
int qOnlineReadLeaderboard(int32_t user, int32_t board, int32_t mode, int32_t firstRank);
void qOnlineCancelLeaderboardRead();
uint32_t qOnlineIsLeaderboardUnavailable(int32_t board);
int32_t qOnlineGetLeaderboardCount();
