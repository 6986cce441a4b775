// The online services over the published session record; with none published (the local service's
// case until a session machine runs one) every session call does nothing.
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"
#include "online/qOnlineMachine.h"

#include "kernel/services/qkLog.h"
#include "kernel/qkStringTable.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineSlots.h"
#include "platform/online/plStoreService.h"

#include <cstring>

// Routes the framework's and menus' online calls either to a session record published through
// qOnlineServiceUse or, with none published, to the session machine's own session and leaderboard
// view. Every call reads the published pointer afresh, so publishing or withdrawing a record
// switches all calls at once. Start operations only write the record's state, sub-state and
// request words, which the publishing machine then acts on. Menu buttons go through a table of
// call-backs filled by qOnlineSetMenuButton. Overlay requests are only recorded as the last page
// and a count. Leaderboard reads either queue a request in the record or translate the view's
// result into a static read record.
uint32_t OnlineOverlayActive = 0;

namespace
{
// The published record. When it is null, most calls return 0, do nothing or fall back to the
// session machine.
OnlineServiceState* g_service = nullptr;
// Indexed by OnlineMenuButton. An empty entry makes the matching menu call do nothing.
OnlineMenuButtonFn g_buttons[ONLINE_MENU_BUTTONS] = {};
// Points at a string literal, so the returned page needs no freeing. "" means no page has been
// asked for.
const char* g_overlayPage = "";
int32_t g_overlayRequests = 0;

// Starts a search or creation only in state 3 while the session allows it.
int OsStartFromMenus(int32_t state, int32_t code)
{
    OnlineServiceState* s = g_service;
    // The call is refused without a record, outside the menus state, or when the session disallows
    // matches. A refused call leaves both state and sub-state unchanged.
    if (!s || s->state != ONLINE_SERVICE_STATE_MENUS || !s->allowsMatches)
        return 0;
    s->state = state;
    s->subState = code;
    return 1;
}

void OsCallButton(int32_t kind, int32_t pad)
{
    // Pads above 3 collapse to pad 0 before the call, so pad 5 calls fn(0). Negative pads pass
    // through unchanged.
    if (OnlineMenuButtonFn fn = g_buttons[kind])
        fn(pad > 3 ? 0 : pad);
}

void OsAskOverlay(const char* page)
{
    g_overlayPage = page;
    ++g_overlayRequests;
}
} // namespace

OnlineServiceState* qOnlineServiceUse(OnlineServiceState* state)
{
    // Because the previous record is returned, a caller can publish it again later to restore it.
    OnlineServiceState* previous = g_service;
    g_service = state;
    return previous;
}

OnlineServiceState* qOnlineServiceState()
{
    return g_service;
}

void qOnlineServiceClear(OnlineServiceState* state)
{
    if (!state)
        return;
    // Everything is zeroed first, then the two fields whose "none" value is not zero are set:
    // joinedMatch to -1 and ownPeer to 254.
    std::memset(state, 0, sizeof *state);
    state->joinedMatch = -1;
    state->ownPeer = ONLINE_SERVICE_NO_PEER;
}

bool qOnlineIsOnlinePlayEnabled()
{
    // Only bit 2 of the client layer's feature flags disables online play; any other bit leaves it
    // enabled.
    return (OnlineFeatureFlags & 0x4) == 0;
}

bool qOnlineIsSessionActive()
{
    const OnlineServiceState* s = g_service;
    if (!s) // nothing published: the session machine's own session
        return qOnlineIsSessionInProgress();
    // Both words must be away from idle. For example, state 3 with sub-state 220 counts as
    // inactive.
    return s->subState != ONLINE_SERVICE_SUBSTATE_IDLE && s->state != ONLINE_SERVICE_STATE_IDLE;
}

int32_t qOnlineSessionStateWord()
{
    if (const OnlineServiceState* s = g_service)
        return s->state;
    const OnlineSession* session = qOnlineGetSession();
    return session ? session->state : 0;
}

int qOnlineStartMenus(uint32_t identity)
{
    OnlineServiceState* s = g_service;
    if (!s)
        return 0;
    // The pending request is cleared along with the state change. The sub-state is left as it was.
    s->actingIdentity = identity;
    s->pendingRequest = 0;
    s->state = ONLINE_SERVICE_STATE_MENUS;
    return 1;
}

int qOnlineStartGame()
{
    OnlineServiceState* s = g_service;
    if (!s) // the session machine's host starts its game (sub-state 167)
        return qOnlineGetSession() ? qOnlineHostStartGame() : 0;
    // gameStarted latches: a repeat call returns 0 and changes nothing.
    if (s->gameStarted)
        return 0;
    s->pendingRequest = 0;
    s->state = ONLINE_SERVICE_STATE_GAME_STARTS;
    s->gameStarted = 1;
    return 1;
}

int qOnlineStartQuickMatch()
{
    return OsStartFromMenus(57, 9);
}

int qOnlineStartCustomMatch()
{
    return OsStartFromMenus(42, 10);
}

int qOnlineCreateMatch()
{
    return OsStartFromMenus(63, 1);
}

int qOnlineJoinListedMatch(int32_t index)
{
    OnlineServiceState* s = g_service;
    if (!s)
        return 0;
    // matchCount comes from the publisher, so it is capped at the array size before the check.
    // With matchCount 40, indices 0..31 are accepted, while the log still prints 40.
    const int32_t count = s->matchCount < ONLINE_SERVICE_MATCHES ? s->matchCount : ONLINE_SERVICE_MATCHES;
    if (index < 0 || index >= count)
    {
        qkLog("Online: join of match %d refused: %d listed\n", index, s->matchCount);
        return 0;
    }
    // This only records the index; nothing here starts the join.
    s->joinedMatch = index;
    return 1;
}

void qOnlineSetSessionSetting(int32_t index, int32_t value)
{
    OnlineServiceState* s = g_service;
    if (!s || index < 0 || index >= ONLINE_SERVICE_SETTINGS)
        return;
    // settingsChanged is raised only when the value differs and is never cleared here, so a later
    // equal write keeps an earlier change marked.
    if (s->settings[index] != value)
        s->settingsChanged = 1;
    s->settings[index] = value;
}

void qOnlineServiceSetState(int32_t state, int32_t code)
{
    if (OnlineServiceState* s = g_service)
    {
        s->state = state;
        s->subState = code;
    }
}

void qOnlineResetRequest(int32_t index)
{
    OnlineServiceState* s = g_service;
    if (s && index >= 0 && index < ONLINE_SERVICE_REQUESTS)
        s->requests[index] = 0;
}

void qOnlineClearPendingRequest()
{
    if (OnlineServiceState* s = g_service)
        s->pendingRequest = 0;
}

void qOnlineServiceCancel()
{
    if (OnlineServiceState* s = g_service)
    {
        s->state = ONLINE_SERVICE_STATE_IDLE;
        s->subState = ONLINE_SERVICE_SUBSTATE_IDLE;
    }
}

void qOnlineRestartSearch()
{
    // This is a counter rather than a flag, so several restarts before the reader looks are each
    // visible.
    if (OnlineServiceState* s = g_service)
        ++s->searchRequests;
}

bool qOnlineIsSearchFinished()
{
    const OnlineServiceState* s = g_service;
    constexpr int32_t kNoSearchResult = 56;
    // Sub-state 56 or an empty list means the search has not finished. For example, 3 listed
    // matches with states 3, 1, 3 give false because the second is still querying.
    if (!s || s->subState == kNoSearchResult || s->matchCount <= 0)
        return false;
    const int32_t count = s->matchCount < ONLINE_SERVICE_MATCHES ? s->matchCount : ONLINE_SERVICE_MATCHES;
    for (int32_t i = 0; i < count; ++i)
        if (s->matches[i].state == ONLINE_MATCH_QUERYING)
            return false;
    return true;
}

bool qOnlineIsSessionHost()
{
    return g_service && g_service->isHost;
}

const OnlineServiceMember* qOnlineServiceMember(int32_t slot)
{
    const OnlineServiceState* s = g_service;
    // The slot must be below both the array size and the published memberCount.
    if (!s || slot < 0 || slot >= ONLINE_SERVICE_MEMBERS || slot >= s->memberCount)
        return nullptr;
    return &s->members[slot];
}

void qOnlineSetMemberReady(int32_t slot)
{
    // With nothing published, the call goes to the session machine's table-A ready operation
    // instead.
    if (!g_service)
        return qOnlineSetReady(slot);
    const OnlineServiceMember* m = qOnlineServiceMember(slot);
    // Only this machine's member is written; remote members keep their published ready flags. The
    // const lookup does the bounds check, and the write then goes through the record.
    if (m && m->local)
        g_service->members[slot].ready = 1;
}

void qOnlineClearMemberReady(int32_t slot)
{
    if (!g_service)
        return qOnlineClearReady(slot);
    const OnlineServiceMember* m = qOnlineServiceMember(slot);
    if (m && m->local)
        g_service->members[slot].ready = 0;
}

const OnlineServiceQueue* qOnlineServiceQueue(int32_t which)
{
    return g_service && (which == 0 || which == 1) ? &g_service->queues[which] : nullptr;
}

const char16_t* qOnlineFindString(uint32_t key)
{
    const StringTableEntry* entry = qOnlineFindStringEntry(key);
    return entry ? entry->text : nullptr;
}

int qOnlineServiceReadLeaderboard(int32_t board, int32_t mode, int32_t firstRank)
{
    OnlineServiceState* s = g_service;
    if (!s) // nothing published: the session's leaderboard view reads it
        return qOnlineReadLeaderboard(0, board, mode, firstRank);
    // Modes outside 1..3 are refused before anything is written, so the previous request stays
    // intact.
    if (mode < 1 || mode > 3)
        return 0;
    s->boardRequest[0] = board;
    s->boardRequest[1] = mode;
    s->boardRequest[2] = firstRank;
    ++s->boardRequests;
    // Marks the read pending (2); it stays that way until the publisher writes 3 or 4.
    s->boardRead.state = 2;
    return 1;
}

const OnlineBoardRead* qOnlineServiceBoardRead()
{
    if (const OnlineServiceState* s = g_service)
        return &s->boardRead;
    const OnlineState* st = qOnlineGetOnlineState();
    if (!st)
        return nullptr;
    // The view's result record as a read: its page, its texts, its rows (names already terminated).
    static OnlineBoardRead read;
    // An idle view whose download came back empty has answered: a page of no rows, not a read under way.
    read.state = st->viewStatus == 3                       ? 3
                 : st->viewStatus == 4                     ? 4
                 : st->viewStatus == 2                     ? 2
                 : st->viewStatus == 1 && st->entriesValid ? 3
                                                           : 0;
    // The static record is shared by every caller and rewritten on each call, so a pointer kept
    // from an earlier call sees the latest translation.
    read.kind = st->viewMode;
    read.messageId = st->statusTextKey;
    read.total = st->boardTotal;
    read.firstRank = st->firstRank;
    // A row count outside 1..100 becomes 100, so 0 gives 100 and 50 stays 50.
    read.pageSize =
        st->pageRows >= 1 && st->pageRows <= ONLINE_BOARD_PAGE_ROWS ? st->pageRows : ONLINE_BOARD_PAGE_ROWS;
    read.userIndex = st->ownEntryIndex;
    const LeaderboardEntryList* list = st->entries;
    // The row count is the smallest of the list's count, the view's entryCount and 100, with
    // negatives made 0. For example, list count 120 and entryCount 80 give 80. A missing list or
    // entry array gives 0.
    int32_t rows = list && list->entries ? list->count : 0;
    rows = rows < 0 ? 0 : rows;
    rows = rows < st->entryCount ? rows : st->entryCount;
    rows = rows < ONLINE_BOARD_PAGE_ROWS ? rows : ONLINE_BOARD_PAGE_ROWS;
    read.rowCount = rows < 0 ? 0 : rows;
    for (int32_t i = 0; i < read.rowCount; ++i)
    {
        const LeaderboardEntry& e = list->entries[i];
        // Zeroing the whole name first leaves every byte past the copied text zero, not the
        // previous call's leftovers.
        std::memset(read.rows[i].name, 0, sizeof read.rows[i].name);
        // The narrow overload reads at most the 64 source bytes, stops at a zero, and always
        // terminates within the 192-byte row name.
        qOnlineCopyName(read.rows[i].name, ONLINE_BOARD_NAME_BYTES, e.name, int32_t(sizeof e.name));
        read.rows[i].rank = e.rank;
        read.rows[i].score = e.score;
    }
    return &read;
}

int32_t qOnlineServiceLeaderboardCount()
{
    if (const OnlineServiceState* s = g_service)
        return s->leaderboardCount;
    return qOnlineGetLeaderboardCount();
}

uint32_t qOnlineServiceBoardUnavailable(int32_t board)
{
    const OnlineServiceState* s = g_service;
    if (!s)
        return qOnlineIsLeaderboardUnavailable(board);
    // Indices out of range, including any at or above 32 where the mask has no bit, count as
    // unavailable.
    if (board < 0 || board >= s->leaderboardCount || board >= 32)
        return 1;
    // For example, mask 0x5 with board 2 gives 1, and with board 1 gives 0.
    return (s->boardUnavailableMask >> board) & 1u;
}

void qOnlineSetMenuButton(int32_t kind, OnlineMenuButtonFn fn)
{
    if (kind >= 0 && kind < ONLINE_MENU_BUTTONS)
        g_buttons[kind] = fn;
}

void qOnlineMenuPrimarySelect(int32_t pad)
{
    OsCallButton(ONLINE_MENU_PRIMARY_SELECT, pad);
}

void qOnlineMenuPrimaryCancel(int32_t pad)
{
    OsCallButton(ONLINE_MENU_PRIMARY_CANCEL, pad);
}

void qOnlineMenuSecondarySelect(int32_t pad)
{
    OsCallButton(ONLINE_MENU_SECONDARY_SELECT, pad);
}

void qOnlineMenuSecondaryCancel(int32_t pad)
{
    OsCallButton(ONLINE_MENU_SECONDARY_CANCEL, pad);
}

void qOnlineServiceShowInvite()
{
    // While the overlay shows, the request is dropped rather than queued.
    if (!OnlineOverlayActive)
        OsAskOverlay("LobbyInvite");
}

void qOnlineServiceShowAchievements(int32_t pad)
{
    if (OnlineOverlayActive || pad != 0)
        return;
    OsAskOverlay("Achievements");
}

const char* qOnlineServiceOverlayPage()
{
    return g_overlayPage;
}

int32_t qOnlineServiceOverlayRequests()
{
    return g_overlayRequests;
}

void qOnlineServiceResetOverlay()
{
    g_overlayPage = "";
    g_overlayRequests = 0;
}

int32_t qOnlineServicePersonaName(char16_t* out, int32_t capacity)
{
    if (!out || capacity <= 0)
        return 0;
    char narrow[ONLINE_SERVICE_NAME_UNITS] = {};
    // The narrow buffer starts zeroed, so if the user-name call writes nothing the result is an
    // empty name.
    plStoreOsUserName(narrow, sizeof narrow);
    int32_t n = 0;
    // Copying stops at capacity-1 units, at 63 narrow characters, or at the terminator. For
    // example, capacity 4 with the name "player" gives "pla" and returns 3.
    while (n + 1 < capacity && n + 1 < ONLINE_SERVICE_NAME_UNITS && narrow[n])
    {
        // Each byte is widened on its own through uint8_t, so bytes above 127 become units
        // 128..255 rather than negative values. Multi-byte sequences are not combined.
        out[n] = char16_t(uint8_t(narrow[n]));
        ++n;
    }
    out[n] = 0;
    return n;
}

int32_t qOnlineCopyName(char16_t* out, int32_t capacity, const char16_t* source, int32_t sourceUnits)
{
    if (!out || capacity <= 0)
        return 0;
    int32_t n = 0;
    if (source)
        while (n + 1 < capacity && n < sourceUnits && source[n])
        {
            out[n] = source[n];
            ++n;
        }
    out[n] = 0;
    return n;
}

int32_t qOnlineCopyName(char* out, int32_t capacity, const char* source, int32_t sourceBytes)
{
    if (!out || capacity <= 0)
        return 0;
    int32_t n = 0;
    if (source)
        while (n + 1 < capacity && n < sourceBytes && source[n])
        {
            out[n] = source[n];
            ++n;
        }
    out[n] = 0;
    return n;
}
