// The leaderboard view: one page of a board downloaded around the user, from a start row or among
// friends, published through the leaderboard fields of the online state record.
#include "online/qOnlineLeaderboards.h"

#include "online/qOnlineClient.h"
#include "online/qOnlineSession.h"

#include <cstring>
#include <new>

namespace
{
struct LeaderboardView
{
    // Only ViewIssueDownload reads it to choose the request: 1 with aroundUser asks around the
    // user, 1 without it or 3 asks from startRow, 2 asks among friends, and any other value
    // downloads nothing. It is set only by ViewIssueRequest, or to 4 when the view opens.
    int32_t mode; // 1 global, 2 friends, 3 global from a start row, 4 opening
    // requestedMode and requestedBoard are written by qOnlineOpenLeaderboardView and read only by
    // ViewIssueRequest, which runs once the current page has been published.
    int32_t requestedMode;
    int32_t requestedBoard;
    // 1-based rank for mode 3, and for mode 1 once the user's own rank is known; the open call
    // raises values below 1 to 1.
    int32_t startRow;
    bool requestPending;
    bool resultPending;
    // The user's rank from the last published page that held the user, else 0. While it is 0, a
    // repeated mode 1 request for the same board is ignored.
    int32_t ownRankKnown;
    bool aroundUser;
    // Compared with g_machine.requestedViewId in ViewRefresh; on a mismatch the machine goes back
    // through 206, which adopts the new id.
    int32_t viewId;
    int32_t firstRank;
    int32_t boardIndex;
    // Set by ViewStartDownload and cleared by the machine at phase 4 or 5. While it is set,
    // ViewRefresh only reports loading.
    bool loading;
    // False after a download has come back, so the next ViewRefresh publishes the page once and
    // sets it again.
    bool shown;
    bool failed; // the last download failed: the status stays 4 until the next request
    int32_t totalRows;
    int32_t phase; // 1 downloading, 2 finding the board, 3 board found, 4 downloaded, 5 failed
    int32_t entryCount;
    int32_t pageRows;
    // entries and entrySteamIds are parallel arrays of entryCount rows, owned by the view. The
    // state record only points at entries, which is why every free clears that pointer too.
    LeaderboardEntryList* entries;
    uint64_t* entrySteamIds;
    OnlineListener findResult;
    OnlineListener uploadResult;
    OnlineListener downloadResult;
};

struct LeaderboardViewMachine
{
    // 1 is idle. It is moved only by qOnlineStepLeaderboardView, ViewIssueRequest, ViewRefresh and
    // the open and close calls.
    int32_t state = 1;
    int32_t requestedViewId = 0;
};

// The one view. It exists from a signed-in open until state 210 destroys it.
LeaderboardView* g_view = nullptr;
LeaderboardViewMachine g_machine;

void ViewCancelCall(OnlineListener* listener)
{
    // Unregistering the pending result keeps its handler from running on a view that is being
    // replaced or freed. A second call does nothing.
    if (listener->pendingCall)
        SteamAPI_UnregisterCallResult(listener, listener->pendingCall);
    listener->pendingCall = 0;
}

// Any earlier call on this listener is always cancelled first. A call handle of 0 returns false,
// meaning no result will ever arrive, and the callers turn that into phase 5.
bool ViewStartCall(OnlineListener* listener, int32_t id, uint64_t call, void* owner, OnlineCallResultHandler handler)
{
    ViewCancelCall(listener);
    listener->owner = owner;
    listener->resultHandler = handler;
    listener->callbackId = id;
    if (call == 0)
        return false;
    listener->pendingCall = call;
    SteamAPI_RegisterCallResult(listener, call);
    return true;
}

bool ViewSignedIn()
{
    return qOnlineGetSignInStatus(0) == 2;
}

void ViewFreeEntries(LeaderboardView* v)
{
    if (v->entries)
    {
        delete[] v->entries->entries;
        delete v->entries;
    }
    delete[] v->entrySteamIds;
    v->entries = nullptr;
    v->entrySteamIds = nullptr;
    v->entryCount = 0;
    // The state record is cleared as well, so the menus never read the page being freed.
    if (OnlineState* st = qOnlineGetOnlineState())
    {
        st->entries = nullptr;
        st->entryCount = 0;
        st->entriesValid = 0; // published again once a download has come back
    }
}

void ViewDestroy()
{
    LeaderboardView* v = g_view;
    if (!v)
        return;
    // All three results are cancelled before the delete, so no handler gets a freed owner.
    ViewCancelCall(&v->findResult);
    ViewCancelCall(&v->uploadResult);
    ViewCancelCall(&v->downloadResult);
    ViewFreeEntries(v);
    delete v;
    g_view = nullptr;
}

// Signed in gives failure kind 2 with the board-failed text; signed out gives kind 1. viewStatus 4
// marks the failure for the caller.
void ViewFailureTexts()
{
    OnlineState* st = qOnlineGetOnlineState();
    if (!st)
        return;
    if (ViewSignedIn())
    {
        st->failureKind = 2;
        st->statusTextKey = ONLINE_TEXT_BOARD_FAILED;
    }
    else
    {
        st->failureKind = 1;
        st->statusTextKey = ONLINE_TEXT_BOARD_SIGNED_OUT;
    }
    st->viewStatus = 4;
    if (g_view)
        g_view->failed = true;
}

// Narrow at most 63 characters; the wide copy takes ASCII as it is and anything else as '?'.
void ViewCopyName(LeaderboardEntry* e, const char* name)
{
    size_t n = 0;
    if (name)
        while (n + 1 < sizeof(e->name) && name[n])
        {
            e->name[n] = name[n];
            const unsigned char c = static_cast<unsigned char>(name[n]);
            e->wideName[n] = c < 0x80 ? char16_t(c) : u'?';
            ++n;
        }
    // n stops at sizeof(name) - 1 at most, so the terminator always fits; a null name gives empty
    // strings.
    e->name[n] = '\0';
    e->wideName[n] = u'\0';
}

void ViewOnDownloaded(void* owner, const void* payload, bool ioFailure)
{
    auto* v = static_cast<LeaderboardView*>(owner);
    const auto* r = static_cast<const LeaderboardScoresDownloaded_t*>(payload);
    ISteamUserStats* stats = qOnlineUserStats();
    // A failed transfer, a missing payload or no stats interface leaves the old page alone and
    // only sets phase 5.
    if (ioFailure || !r || !stats)
    {
        v->phase = 5;
        return;
    }
    // Clamped to 0..pageRows and then to ONLINE_VIEW_MAX_ENTRIES; for example 200 returned rows
    // with pageRows 100 keeps 100.
    int32_t keep = r->entryCount < 0 ? 0 : r->entryCount;
    if (keep > v->pageRows)
        keep = v->pageRows;
    if (keep > ONLINE_VIEW_MAX_ENTRIES)
        keep = ONLINE_VIEW_MAX_ENTRIES;
    // The old page is freed before the new one is built, so the state record is empty in between.
    ViewFreeEntries(v);
    v->entries = new (std::nothrow) LeaderboardEntryList();
    if (v->entries && keep > 0)
    {
        v->entries->entries = new (std::nothrow) LeaderboardEntry[size_t(keep)]();
        v->entrySteamIds = new (std::nothrow) uint64_t[size_t(keep)]();
    }
    // With keep 0 only the list object is needed: an empty page is a success.
    if (!v->entries || (keep > 0 && (!v->entries->entries || !v->entrySteamIds)))
    {
        ViewFreeEntries(v);
        v->phase = 5;
        return;
    }
    ISteamFriends* friends = qOnlineFriends();
    int32_t filled = 0;
    for (int32_t i = 0; i < keep; ++i)
    {
        LeaderboardEntry_t row{};
        // Stops at the first row the store cannot return, so filled may be below keep; only the
        // rows filled are counted.
        if (!stats->GetDownloadedLeaderboardEntry(r->entries, i, &row, nullptr, 0))
            break;
        LeaderboardEntry& e = v->entries->entries[filled];
        // The name comes from the persona lookup for the row's user, or is empty without a friends
        // interface.
        ViewCopyName(&e, friends ? friends->GetFriendPersonaName(row.steamIdUser) : "");
        e.rank = row.globalRank;
        e.score = row.score;
        e.reserved = 0;
        v->entrySteamIds[filled] = row.steamIdUser;
        ++filled;
    }
    v->entries->count = filled;
    v->entryCount = filled;
    if (OnlineState* st = qOnlineGetOnlineState())
    {
        // The pointer is published here, but entriesValid stays 0 until ViewPublish.
        st->entries = v->entries;
        st->entryCount = filled;
    }
    v->phase = 4;
    // Makes the next ViewRefresh publish this page.
    v->shown = false;
}

void ViewOnFound(void* owner, const void* payload, bool ioFailure)
{
    auto* v = static_cast<LeaderboardView*>(owner);
    const auto* r = static_cast<const LeaderboardFindResult_t*>(payload);
    LeaderboardBoard* board = qOnlineGetLeaderboardBoard(v->boardIndex);
    if (!ioFailure && r && r->found && r->leaderboard != 0 && board)
    {
        // The handle is kept on the shared board record, so later downloads and uploads skip the
        // lookup.
        board->handle = r->leaderboard;
        v->phase = 3;
    }
    else
        v->phase = 5;
}

// A cached handle goes straight to phase 3; otherwise phase 2 looks the board up. loading and
// viewStatus 2 are set even when it fails, so the caller must check for phase 5 and clear loading.
void ViewStartDownload(LeaderboardView* v)
{
    ViewFreeEntries(v);
    OnlineState* st = qOnlineGetOnlineState();
    if (st)
        st->boardIndex = v->boardIndex;
    v->failed = false;
    LeaderboardBoard* board = qOnlineGetLeaderboardBoard(v->boardIndex);
    ISteamUserStats* stats = qOnlineUserStats();
    if (!stats || !board)
        v->phase = 5;
    else if (board->handle != 0)
        v->phase = 3;
    else
    {
        v->phase = 2;
        if (!ViewStartCall(&v->findResult, LeaderboardFindResult_t::callbackId, stats->FindLeaderboard(board->name), v,
                       ViewOnFound))
            v->phase = 5;
    }
    v->loading = true;
    if (st)
        st->viewStatus = 2;
}

void ViewIssueDownload(LeaderboardView* v)
{
    const int32_t rows = v->pageRows;
    int32_t request = 0, first = 0, last = 0;
    // Around the user: rows 100 gives h 49, so ranks -48..49 relative to the user. From a start
    // row: startRow 101 with rows 100 asks for 101..200. Friends: 0..rows-1.
    if (v->mode == 1 && v->aroundUser)
    {
        const int32_t h = (rows - 1) / 2;
        request = k_ELeaderboardDataRequestGlobalAroundUser;
        first = 1 - h;
        last = h;
    }
    else if (v->mode == 1 || v->mode == 3)
    {
        request = k_ELeaderboardDataRequestGlobal;
        first = v->startRow;
        last = v->startRow + rows - 1;
    }
    else if (v->mode == 2)
    {
        request = k_ELeaderboardDataRequestFriends;
        first = 0;
        last = rows - 1;
    }
    else
    {
        // Mode 4 (opening) and any other mode download nothing and end the load with the page as
        // it is.
        v->phase = 4;
        return;
    }
    ISteamUserStats* stats = qOnlineUserStats();
    LeaderboardBoard* board = qOnlineGetLeaderboardBoard(v->boardIndex);
    // With no stats interface or board the call is 0, which ViewStartCall turns into phase 5.
    const uint64_t call = stats && board ? stats->DownloadLeaderboardEntries(board->handle, request, first, last) : 0;
    v->phase = 1;
    if (!ViewStartCall(&v->downloadResult, LeaderboardScoresDownloaded_t::callbackId, call, v, ViewOnDownloaded))
        v->phase = 5;
}

// A request for a board the view may not show is dropped.
bool ViewBoardUsable(int32_t index)
{
    const OnlineState* st = qOnlineGetOnlineState();
    // Bit 1 of the flags marks a board the view refuses. qOnlineGetBoardFlags returns 1 for
    // unknown boards, so those are refused too.
    if (!st || index < 0 || index >= st->boardsRegistered)
        return false;
    return (qOnlineGetBoardFlags(index) & 1) == 0;
}

void ViewIssueRequest(LeaderboardView* v)
{
    OnlineState* st = qOnlineGetOnlineState();
    // Cleared first, so a refused or ignored request is not retried every frame.
    v->requestPending = false;
    if (!st)
        return;
    if (!ViewBoardUsable(v->requestedBoard))
    {
        // Refused as a failure the caller sees: an idle view would leave it waiting for an answer.
        ViewFailureTexts();
        return;
    }
    switch (v->requestedMode)
    {
    case 1:
        // A new board, or a change from another mode (4 included), starts over around the user and
        // forgets the known rank.
        if (v->requestedBoard != v->boardIndex || v->mode != 1)
        {
            v->aroundUser = true;
            v->ownRankKnown = 0;
            st->ownRank = 0;
        }
        else if (v->ownRankKnown)
        {
            // With the own rank known, the request pages from startRow. A start beyond the board's
            // total (e.g. 600 of 500) is ignored and the page shown stays.
            if (v->startRow > st->boardTotal)
                return;
            v->aroundUser = false;
        }
        else
            return;
        v->boardIndex = v->requestedBoard;
        v->mode = 1;
        // Mode 1 starts its download here and goes straight to 208, while modes 2 and 3 start
        // theirs in state 207.
        ViewStartDownload(v);
        st->statusTextKey = ONLINE_TEXT_BOARD_LOADING;
        g_machine.state = 208;
        return;
    case 2:
        v->boardIndex = v->requestedBoard;
        v->mode = 2;
        st->viewStatus = 2; // loading from here: the last page is no answer to this request
        g_machine.state = 207;
        return;
    case 3:
        // The same board with a known total keeps the requested start row, raised to at least 1;
        // any other board starts at row 1.
        if (v->requestedBoard == v->boardIndex && st->boardTotal > 0)
        {
            if (v->startRow > st->boardTotal)
                return;
            if (v->startRow < 1)
                v->startRow = 1;
        }
        else
            v->startRow = 1;
        v->boardIndex = v->requestedBoard;
        v->mode = 3;
        st->viewStatus = 2;
        g_machine.state = 207;
        return;
    default:
        return;
    }
}

// Copies the page into the state record and marks it valid. firstRank is the first row's rank, or
// 0 for an empty page.
void ViewPublish(LeaderboardView* v, OnlineState* st)
{
    v->shown = true;
    st->boardIndex = v->boardIndex;
    st->viewMode = v->mode;
    st->entries = v->entries;
    st->entryCount = v->entryCount;
    st->entriesValid = 1;
    st->firstRank = v->entryCount > 0 ? v->entries->entries[0].rank : 0;
    v->firstRank = st->firstRank;
    // boardTotal is only refreshed when the page has rows; an empty page keeps the earlier total.
    if (v->entryCount > 0)
    {
        ISteamUserStats* stats = qOnlineUserStats();
        LeaderboardBoard* board = qOnlineGetLeaderboardBoard(v->boardIndex);
        st->boardTotal = stats && board ? stats->GetLeaderboardEntryCount(board->handle) : 0;
    }
    // For friends the total is the page's own row count.
    st->totalRows = v->mode == 2 ? v->entryCount : st->boardTotal;
    v->totalRows = st->totalRows;
    const uint64_t me = qOnlineGetLocalSteamId();
    // Looks for the local user in the page; an id of 0 never matches. If the user is not found,
    // ownRank and ownRankKnown keep their earlier values.
    for (int32_t i = 0; i < v->entryCount; ++i)
        if (me != 0 && v->entrySteamIds[i] == me)
        {
            st->ownRank = v->entries->entries[i].rank;
            st->ownEntryIndex = i;
            v->ownRankKnown = st->ownRank;
            break;
        }
    // After a failure the failure text set by ViewFailureTexts stays.
    if (v->failed)
        return;
    st->statusTextKey = 0;
    if (v->mode == 1 && !v->ownRankKnown)
        st->statusTextKey = ONLINE_TEXT_BOARD_NOT_RANKED;
    else if (v->mode == 2 && v->entryCount == 0)
        st->statusTextKey = ONLINE_TEXT_BOARD_NO_FRIENDS;
    else if (v->mode == 3 && v->entryCount == 0)
        st->statusTextKey = ONLINE_TEXT_BOARD_NO_ROWS;
}

// Runs each frame in state 209, in order: report loading, publish a new page, restart for another
// view id, and only then take a pending request. viewStatus is 4 on failure, 3 with rows and 1
// when empty.
void ViewRefresh(LeaderboardView* v)
{
    OnlineState* st = qOnlineGetOnlineState();
    if (!st)
        return;
    if (v->loading)
    {
        st->viewStatus = 2;
        st->statusTextKey = ONLINE_TEXT_BOARD_LOADING;
        return;
    }
    st->viewStatus = v->failed ? 4 : v->entryCount > 0 ? 3 : 1;
    if (!v->shown)
    {
        ViewPublish(v, st);
        return;
    }
    if (g_machine.requestedViewId != v->viewId)
    {
        g_machine.state = 206;
        st->viewStatus = 1;
        return;
    }
    if (v->requestPending)
        ViewIssueRequest(v);
}

bool ViewCreate(OnlineState* st)
{
    if (g_view)
        return true;
    // An existing view is reused; only a new one is built here.
    g_view = new (std::nothrow) LeaderboardView();
    if (!g_view)
        return false;
    // A page size of 0 or 150 becomes 100.
    if (st->pageRows < 1 || st->pageRows > 100)
        st->pageRows = 100;
    g_view->pageRows = st->pageRows;
    g_view->boardIndex = 1;
    g_view->startRow = 1;
    // Keeps the first ViewRefresh from publishing the empty page.
    g_view->shown = true; // nothing downloaded yet
    st->viewStatus = 1;
    return true;
}
} // namespace

void qOnlineStepLeaderboardView()
{
    OnlineState* st = qOnlineGetOnlineState();
    switch (g_machine.state)
    {
    case 206:
        if (!st)
            return;
        // Signed out, the view is not made and state 210 follows.
        if (ViewSignedIn())
        {
            if (!ViewCreate(st))
            {
                g_machine.state = 1;
                return;
            }
            st->statusTextKey = 0;
            g_view->viewId = g_machine.requestedViewId;
            // Mode 4 means that no request has been taken yet.
            g_view->mode = 4;
            st->viewMode = 4;
            g_machine.state = 209;
        }
        else
        {
            g_machine.state = 210;
            st->failureKind = 3;
            st->viewStatus = 4;
            st->statusTextKey = ONLINE_TEXT_NOT_SIGNED_IN;
        }
        return;
    case 207:
        if (!g_view)
        {
            g_machine.state = 1;
            return;
        }
        ViewStartDownload(g_view);
        // Phase 5 here means that the board or stats interface is missing, or that the store
        // refused the lookup.
        if (g_view->phase == 5)
        {
            g_view->loading = false;
            ViewFailureTexts();
            g_machine.state = 209;
            return;
        }
        if (st)
            st->statusTextKey = ONLINE_TEXT_BOARD_LOADING;
        g_machine.state = 208;
        return;
    case 208:
        if (!g_view)
        {
            g_machine.state = 1;
            return;
        }
        // Once the handle is known (cached or found), the download is issued; a mode with no
        // download ends at phase 4 in the same step.
        if (g_view->phase == 3)
            ViewIssueDownload(g_view);
        if (g_view->phase == 4)
        {
            g_view->loading = false;
            g_machine.state = 209;
        }
        else if (g_view->phase == 5)
        {
            g_view->loading = false;
            ViewFailureTexts();
            g_machine.state = 209;
        }
        return;
    case 209:
        if (!g_view)
        {
            g_machine.state = 1;
            return;
        }
        // Sign-in is checked every frame while a page is shown; losing it fails the view and
        // closes it.
        if (ViewSignedIn())
            ViewRefresh(g_view);
        else
        {
            ViewFailureTexts();
            g_machine.state = 210;
        }
        return;
    case 210:
        ViewDestroy();
        g_machine.state = 1;
        return;
    default:
        return;
    }
}

int qOnlineOpenLeaderboardView(int32_t viewId, int32_t board, int32_t mode, int32_t startRow)
{
    OnlineState* st = qOnlineGetOnlineState();
    if (!st)
        return 0;
    // With no view, one step in 206 creates it and moves to 209. The second step below then runs
    // ViewRefresh, which takes the request in the same call when the ids match.
    g_machine.requestedViewId = viewId;
    if (!g_view)
    {
        g_machine.state = 206;
        qOnlineStepLeaderboardView();
    }
    // Signed out, state 210 is left in place and 0 is returned; the next step destroys nothing and
    // goes idle.
    if (!g_view || mode < 1 || mode > 3)
        return 0;
    g_view->requestedMode = mode;
    g_view->requestedBoard = board;
    g_view->startRow = startRow < 1 ? 1 : startRow;
    g_view->requestPending = true;
    qOnlineStepLeaderboardView();
    return 1;
}

void qOnlineCloseLeaderboardView()
{
    // Closing destroys the view at once and leaves the machine idle.
    g_machine.state = 210;
    qOnlineStepLeaderboardView();
}

int32_t qOnlineLeaderboardViewState()
{
    return g_machine.state;
}

bool qOnlineLeaderboardViewExists()
{
    return g_view != nullptr;
}

int qOnlineReadLeaderboard(int32_t user, int32_t board, int32_t mode, int32_t firstRank)
{
    if (!qOnlineGetOnlineState() || !qOnlineIsInitialised() || mode < 1 || mode > 3)
        return 0;
    // The user argument serves as the view id and firstRank as the start row.
    return qOnlineOpenLeaderboardView(user, board, mode, firstRank);
}

void qOnlineCancelLeaderboardRead()
{
    qOnlineCloseLeaderboardView();
}

uint32_t qOnlineIsLeaderboardUnavailable(int32_t board)
{
    // Returns the raw flags; a set bit 1 means the view refuses the board.
    return qOnlineGetBoardFlags(board);
}

int32_t qOnlineGetLeaderboardCount()
{
    const OnlineSession* s = qOnlineGetSession();
    return s ? s->boardCount : 0;
}
