// The board table: boards found by name, scores kept per player and board, and the upload pass that sends
// them with the keep-best method, one store call a step.
#include "online/qOnlineLeaderboards.h"

#include "online/qOnlineDialogs.h"

#include "online/qOnlineClient.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineMessages.h"
#include "online/qOnlineSession.h"
#include "online/qOnlineSlots.h"

#include <cstring>
#include <new>

namespace
{
// The one board table. The view reads boards from it and writes found handles into it.
LeaderboardTable* g_boardTable = nullptr;
// While set, BoardMakeTables allocates nothing, so it fails.
bool g_failTables = false;

void BoardCancelCall(OnlineListener* listener)
{
    if (listener->pendingCall)
        SteamAPI_UnregisterCallResult(listener, listener->pendingCall);
    listener->pendingCall = 0;
}

// False when the store refused the call (handle 0): nothing will arrive.
bool BoardStartCall(OnlineListener* listener, int32_t id, uint64_t call, void* owner, OnlineCallResultHandler handler)
{
    // The earlier call is cancelled first, so each listener has at most one result pending.
    BoardCancelCall(listener);
    listener->owner = owner;
    listener->resultHandler = handler;
    listener->callbackId = id;
    if (call == 0)
        return false;
    listener->pendingCall = call;
    SteamAPI_RegisterCallResult(listener, call);
    return true;
}

bool BoardSignedIn()
{
    return qOnlineGetSignInStatus(0) == 2;
}

void BoardFreeTables(LeaderboardTable* t)
{
    delete[] t->scores;
    delete[] t->pending;
    t->scores = nullptr;
    t->pending = nullptr;
    // started false makes the score setter and the upload pass refuse to touch the tables.
    t->started = false;
}

// Width is at least 1. Board b and player p live at b * width + p; for example 3 boards by 4
// players gives 12 cells, with board 2, player 1 at 9.
bool BoardMakeTables(LeaderboardTable* t, int32_t width)
{
    BoardFreeTables(t);
    if (width < 1)
        width = 1;
    const size_t cells = size_t(t->boardCount) * size_t(width);
    if (!g_failTables)
    {
        t->scores = new (std::nothrow) int32_t[cells]();
        t->pending = new (std::nothrow) uint8_t[cells]();
    }
    if (!t->scores || !t->pending)
    {
        BoardFreeTables(t);
        return false;
    }
    t->scoreTableWidth = width;
    t->started = true;
    return true;
}

// No bounds check here; callers check the player against scoreTableWidth.
uint8_t& BoardPending(LeaderboardTable* t, int32_t board, int32_t player)
{
    return t->pending[size_t(board) * size_t(t->scoreTableWidth) + size_t(player)];
}

int32_t BoardScore(LeaderboardTable* t, int32_t board, int32_t player)
{
    return t->scores[size_t(board) * size_t(t->scoreTableWidth) + size_t(player)];
}

// Declared ahead because BoardOnFound and BoardFindNext call each other.
void BoardFindNext(LeaderboardTable* t);

void BoardOnFound(void* owner, const void* payload, bool ioFailure)
{
    auto* t = static_cast<LeaderboardTable*>(owner);
    const auto* r = static_cast<const LeaderboardFindResult_t*>(payload);
    // The cursor advances whether or not the board was found, so a missing board does not stall
    // the pass; the guard ignores results past the end.
    if (t->findCursor < t->boardCount)
    {
        if (!ioFailure && r && r->found && r->leaderboard != 0)
            t->boards[t->findCursor].handle = r->leaderboard;
        ++t->findCursor;
    }
    BoardFindNext(t);
}

// From findCursor: the first board without a handle is looked up; the pass ends at the last board.
void BoardFindNext(LeaderboardTable* t)
{
    // Boards that already have a handle, for example one found by the view, are skipped.
    while (t->findCursor < t->boardCount && t->boards[t->findCursor].handle != 0)
        ++t->findCursor;
    if (t->findCursor >= t->boardCount)
    {
        t->allFound = true;
        return;
    }
    ISteamUserStats* stats = qOnlineUserStats();
    // Without stats the pass stops with allFound still false.
    if (!stats)
        return;
    const uint64_t call = stats->FindLeaderboard(t->boards[t->findCursor].name);
    BoardStartCall(&t->findResult, LeaderboardFindResult_t::callbackId, call, t, BoardOnFound);
}

void BoardOnUploadFound(void* owner, const void* payload, bool ioFailure)
{
    auto* t = static_cast<LeaderboardTable*>(owner);
    const auto* r = static_cast<const LeaderboardFindResult_t*>(payload);
    // currentBoard was set by BoardUploadNext for the score being sent.
    LeaderboardBoard* board = t->currentBoard;
    if (!board)
        return;
    // A found board gives phase 4, so the next step sends the score that BoardUploadNext marked
    // pending again.
    if (!ioFailure && r && r->found && r->leaderboard != 0)
    {
        board->handle = r->leaderboard;
        t->uploadPhase = 4;
        return;
    }
    // Not on the service: the score is dropped.
    if (t->started && t->playerCursor >= 0 && t->playerCursor < t->scoreTableWidth)
        BoardPending(t, board->index, t->playerCursor) = 0;
    t->uploadPhase = 2;
}

// Upload results are not read: phase 1 is set when the call is made, and the next step moves on.
void BoardOnUploaded(void*, const void*, bool) {}

// The first pending board of the player: sent, or looked up first. False when nothing is left.
bool BoardUploadNext(LeaderboardTable* t, int32_t player)
{
    if (!t->started || player < 0 || player >= t->scoreTableWidth)
        return false;
    int32_t b = 0;
    // Scans the player's column from board 0, so the lowest pending board goes first.
    while (b < t->boardCount && !BoardPending(t, b, player))
        ++b;
    if (b == t->boardCount)
        return false;
    // Cleared before sending, so a send that fails is not retried.
    BoardPending(t, b, player) = 0;
    LeaderboardBoard* board = &t->boards[b];
    t->currentBoard = board;
    t->waiting = true;
    ISteamUserStats* stats = qOnlineUserStats();
    if (board->handle != 0)
    {
        const uint64_t call =
            stats ? stats->UploadLeaderboardScore(board->handle, k_ELeaderboardUploadScoreMethodKeepBest,
                                                  BoardScore(t, b, player), nullptr, 0)
                  : 0;
        BoardStartCall(&t->uploadResult, LeaderboardScoreUploaded_t::callbackId, call, t, BoardOnUploaded);
        ++t->uploadsSent;
        ++t->uploadsThisPass;
        t->uploadPhase = 1;
        return true;
    }
    // No handle and signed out: phase 2, which the step turns into the end of the pass.
    if (!BoardSignedIn())
    {
        t->uploadPhase = 2;
        return true;
    }
    const uint64_t call = stats ? stats->FindLeaderboard(board->name) : 0;
    // Marked again so that the scan in phase 4 finds it; the failure path clears it.
    BoardPending(t, b, player) = 1; // sent once the handle arrives
    t->uploadPhase = 3;
    if (!BoardStartCall(&t->uploadFindResult, LeaderboardFindResult_t::callbackId, call, t, BoardOnUploadFound))
        BoardOnUploadFound(t, nullptr, true);
    return true;
}

// Clears player 0's pending scores on every board, frees the tables if that was asked for, then
// ends the lobby's game or refreshes the player status.
void BoardEndPass(LeaderboardTable* t)
{
    t->uploadActive = false;
    t->waiting = false;
    t->playerCursor = 0;
    if (t->started)
        for (int32_t b = 0; b < t->boardCount; ++b)
            BoardPending(t, b, 0) = 0;
    if (t->freeRequested)
    {
        BoardFreeTables(t);
        t->freeRequested = false;
    }
    if (OnlineLobby* lobby = qOnlineGetLobby())
    {
        if (lobby->gameInProgress)
        {
            qOnlineLobbyEndGame(lobby);
            lobby->gameInProgress = false;
        }
        else
            qOnlineUpdatePlayerStatus();
    }
}

void BoardStartPass(LeaderboardTable* t)
{
    // A pass already running is left alone.
    if (t->uploadActive)
        return;
    t->uploadActive = true;
    t->waiting = false;
    t->playerCursor = 0;
    t->uploadsThisPass = 0;
}
} // namespace

void qOnlineLeaderboardFailTables(bool fail)
{
    g_failTables = fail;
}

LeaderboardTable* qOnlineGetLeaderboardTable()
{
    return g_boardTable;
}

LeaderboardBoard* qOnlineGetLeaderboardBoard(int32_t board)
{
    LeaderboardTable* t = g_boardTable;
    const OnlineState* st = qOnlineGetOnlineState();
    // Checked against both boardsRegistered and boardCount, so a board beyond either is null.
    if (!t || !st || board < 0 || board >= st->boardsRegistered || board >= t->boardCount)
        return nullptr;
    return &t->boards[board];
}

void qOnlineDestroyLeaderboards()
{
    LeaderboardTable* t = g_boardTable;
    if (OnlineState* st = qOnlineGetOnlineState())
    {
        // Reset even when no table exists.
        st->boardCapacity = 0;
        st->boardsRegistered = 0;
    }
    if (!t)
        return;
    BoardCancelCall(&t->findResult);
    BoardCancelCall(&t->uploadFindResult);
    BoardCancelCall(&t->uploadResult);
    BoardFreeTables(t);
    delete[] t->boards;
    delete t;
    g_boardTable = nullptr;
}

int qOnlineCreateLeaderboards(int32_t count, const OnlineBoardRecord* records)
{
    OnlineState* st = qOnlineGetOnlineState();
    OnlineSession* s = qOnlineGetSession();
    if (!st || !s)
        return 0;
    // The old table is destroyed before the arguments are checked, so bad arguments also leave no
    // table.
    if (g_boardTable && g_boardTable->uploadActive)
        return 0;
    qOnlineDestroyLeaderboards();
    if (count < 0 || (count > 0 && !records))
        return 0;
    auto* t = new (std::nothrow) LeaderboardTable();
    if (!t)
        return 0;
    t->boards = count > 0 ? new (std::nothrow) LeaderboardBoard[size_t(count)]() : nullptr;
    if (count > 0 && !t->boards)
    {
        delete t;
        return 0;
    }
    g_boardTable = t;
    st->boardCapacity = count;
    st->boardsRegistered = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        if (st->boardsRegistered >= st->boardCapacity)
        {
            qOnlineDestroyLeaderboards();
            return 0;
        }
        LeaderboardBoard& b = t->boards[i];
        // index equals i: the order of registration.
        b.index = st->boardsRegistered++;
        b.flags = records[i].flags;
        b.handle = 0;
        // A null name becomes empty; longer names are cut to 127 characters.
        const char* name = records[i].name ? records[i].name : "";
        size_t n = 0;
        while (n + 1 < sizeof(b.name) && name[n])
        {
            b.name[n] = name[n];
            ++n;
        }
        b.name[n] = '\0';
    }
    t->boardCount = count;
    // The session keeps the caller's records pointer itself.
    s->leaderboardTable = records;
    s->boardCount = count;
    // The score tables get one column for each of the session's players.
    if (!BoardMakeTables(t, s->maxPlayers))
    {
        // Failure is reported: without tables no score could ever be kept.
        qOnlineDestroyLeaderboards();
        s->boardCount = 0;
        s->leaderboardTable = nullptr;
        return 0;
    }
    t->findCursor = 0;
    // Starts finding every board by name, one lookup at a time.
    BoardFindNext(t);
    return 1;
}

int qOnlineSetLeaderboardScore(int32_t player, int32_t board, int32_t score)
{
    LeaderboardTable* t = g_boardTable;
    if (!t)
        return 0;
    if (!t->started || player < 0 || player >= t->scoreTableWidth || board < 0 || board >= t->boardCount ||
        !qOnlineGetLeaderboardBoard(board))
        return 1;
    // A later score replaces an earlier one that has not yet been sent.
    t->scores[size_t(board) * size_t(t->scoreTableWidth) + size_t(player)] = score;
    BoardPending(t, board, player) = 1;
    return 0;
}

int qOnlineUploadLeaderboardScores()
{
    LeaderboardTable* t = g_boardTable;
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    // Runs only in session state 1, and never during a pass.
    if (!s || !st || !t || t->uploadActive || s->state != 1)
        return 0;
    if (qOnlineGetLobby())
    {
        // In a lobby, status 2 is set and the pass does not start.
        st->uploadStatus = 2;
        return 0;
    }
    // The state, sub-state and dialog are saved for sub-state 235 to restore; then sub-state 233
    // of state 24 starts.
    t->savedState = s->state;
    t->savedSubState = s->subState;
    t->savedDialog = s->dialog;
    st->uploadStatus = 1;
    qOnlineSetState(233, 24);
    return 1;
}

uint32_t qOnlineGetBoardFlags(int32_t board)
{
    const OnlineSession* s = qOnlineGetSession();
    const LeaderboardTable* t = g_boardTable;
    if (!s || !t || board < 0 || board >= s->boardCount || board >= t->boardCount)
        return 1;
    return t->boards[board].flags;
}

bool qOnlineLeaderboardUploadRunning()
{
    return g_boardTable && g_boardTable->uploadActive;
}

bool qOnlineLeaderboardStartPass()
{
    LeaderboardTable* t = g_boardTable;
    if (!t || t->uploadActive)
        return false;
    if (const OnlineSession* s = qOnlineGetSession())
        t->playerCount = s->maxPlayers;
    t->uploadFirstOnly = false;
    BoardStartPass(t);
    return true;
}

void qOnlineLeaderboardStopPass()
{
    if (LeaderboardTable* t = g_boardTable)
    {
        // Pending scores, the table free and the lobby work are left as they are.
        t->uploadActive = false;
        t->waiting = false;
        t->playerCursor = 0;
    }
}

void qOnlineLeaderboardClearPending()
{
    LeaderboardTable* t = g_boardTable;
    if (t && t->started)
        std::memset(t->pending, 0, size_t(t->boardCount) * size_t(t->scoreTableWidth));
}

void qOnlineLeaderboardUploadStep()
{
    LeaderboardTable* t = g_boardTable;
    if (!t || !t->uploadActive)
        return;
    // While waiting, only the outcome of the last call is handled; no new player is picked.
    if (t->waiting)
    {
        switch (t->uploadPhase)
        {
        case 4:
            // The handle arrived: this sends the score marked again. Nothing left moves on to the
            // next player.
            if (!BoardUploadNext(t, t->playerCursor))
            {
                t->waiting = false;
                ++t->playerCursor;
            }
            break;
        case 2:
            // A failure ends the whole pass when signed out; otherwise the same player's next
            // board follows.
            if (!BoardSignedIn())
                BoardEndPass(t);
            else
                t->waiting = false;
            break;
        case 1:
            // Sent: the next step scans the same player again.
            t->waiting = false;
            break;
        default: // 3: the board is being looked up
            break;
        }
        return;
    }
    const int32_t player = t->playerCursor;
    // A first-only pass ends after player 0.
    if (player >= t->playerCount || (t->uploadFirstOnly && player > 0))
    {
        BoardEndPass(t);
        return;
    }
    if (!t->uploadFirstOnly)
    {
        // The live record, whether or not a lobby filled the table: outside a lobby it is this machine's.
        const OnlineSession* s = qOnlineGetSession();
        const OnlinePlayerRecord* record =
            s && player >= 0 && player < s->maxPlayers && player < ONLINE_MAX_PLAYERS ? &s->tableA[player] : nullptr;
        // Players not owned by this machine are skipped.
        if (!s || !record || record->peerIndex != uint8_t(s->ownIndex))
        {
            ++t->playerCursor;
            return;
        }
    }
    if (!BoardUploadNext(t, player))
        ++t->playerCursor;
}

int32_t qOnlineLeaderboardStateStep()
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    LeaderboardTable* t = g_boardTable;
    if (!s)
        return 0;
    switch (s->subState)
    {
    case 233:
        s->statusTimer.textKey = 0;
        qOnlineRefreshLocalPlayer();
        // With local players and a table, a pass follows; otherwise pending scores are dropped,
        // status 2 is set and the saved state is restored.
        if (s->localPlayerCount > 0 && t)
            qOnlineSetState(66, 0);
        else
        {
            qOnlineLeaderboardClearPending();
            if (st)
                st->uploadStatus = 2;
            qOnlineSetState(235, 0);
        }
        return 0;
    case 66:
        if (!t)
        {
            qOnlineSetState(235, 0);
            return 0;
        }
        // Sub-state 66 sends only player 0's scores, over the default player count.
        t->uploadFirstOnly = true;
        t->playerCount = st ? st->defaultMaxPlayers : 1;
        BoardStartPass(t);
        qOnlineSetState(216, 0);
        return 0;
    case 216:
        // Steps the pass until it ends, then restores the full player count and clears the status.
        if (t && t->uploadActive)
        {
            qOnlineLeaderboardUploadStep();
            return 0;
        }
        if (t)
        {
            t->uploadFirstOnly = false;
            t->playerCount = s->maxPlayers;
        }
        if (st)
            st->uploadStatus = 0;
        qOnlineSetState(235, 0);
        return 0;
    case 235:
        if (t)
        {
            // Restores the sub-state, state and dialog saved by qOnlineUploadLeaderboardScores.
            qOnlineSetState(t->savedSubState, t->savedState);
            qOnlineClearDialog();
            qOnlineSetDialog(t->savedDialog);
        }
        else
            qOnlineReturnToIdle();
        return 0;
    default:
        return 0;
    }
}
