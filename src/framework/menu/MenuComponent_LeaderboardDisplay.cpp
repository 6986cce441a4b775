// The leaderboard display's logic over the online layer's leaderboard reads.
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"

#include <cstdio>
#include <cstring>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuPageButtonMapping.h"
#include "framework/menu/MenuSystem.h"
#include "framework/user/CUser.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineServices.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

using tarsktech::overlay::BehaviourOverlay;

namespace tarsktech::framework::menu
{
namespace
{
// Headings 1-3, filter text, total text, up arrow, down arrow, status panel.
constexpr uint32_t kLbOverlayParams[8] = {0x95DCAE62u, 0x4ECA88CCu, 0x4389AE15u, 0xD4679CEEu,
                                          0xBB7148B6u, 0xA807A69Bu, 0xC5B867B4u, 0x4318B130u};
constexpr uint32_t kLbDefaultBoardParam = 0xB56C95B2u;
constexpr uint32_t kLbInitialFilterParam = 0x29E63B4Cu;
constexpr uint32_t kLbAlwaysMappingParam = 0x4F8F2E29u;
constexpr uint32_t kLbResultsMappingParam = 0x982CD80Bu;
// Allow board change, filter change, paging, scrolling, player card.
constexpr uint32_t kLbSwitchParams[5] = {0xF03D263Cu, 0xF1C30DA9u, 0xB7F45956u, 0x6177DE25u, 0x5B3B3CEBu};
constexpr uint32_t kBoardIdParam = 0x931C31E1u;
constexpr uint32_t kBoardNoEntriesParam = 0x08D89D9Cu;
constexpr uint32_t kBoardTemplateParam = 0xA425734Du;
constexpr uint32_t kBoardGapParam = 0xB0BDAA9Cu;
constexpr uint32_t kBoardCursorParam = 0x801B92D7u;
constexpr uint32_t kEntryColumnParam = 0x965BBDD5u;
constexpr int32_t kLbDefaultRows = 10;
constexpr int32_t kLbMaxRows = 100;
constexpr uint32_t kLbMaxDepth = 8;

// A fixed table: it lives past the engine heap, which a vector's block would outlive.
constexpr int32_t kLbMaxFrameworkBoards = 16;
// Registration order gives each id its index, and that index is the online layer's board number.
// The table holds at most 16 ids.
int32_t g_frameworkBoards[kLbMaxFrameworkBoards] = {};
int32_t g_frameworkBoardCount = 0;

// The first string overlay among the node's direct children.
BehaviourOverlay* LbFirstStringChild(CFWorldNode* n)
{
    BehaviourOverlay* found = nullptr;
    // The lambda visits every child, but `found` is set only once, so the earliest string child in
    // visiting order wins.
    ForEachMenuChild(n, [&](CFWorldNode* c) {
        BehaviourOverlay* o = MenuOverlayOf(c);
        if (!found && o && o->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING) &&
            o->GetOverlayType() == tarsktech::overlay::OVERLAY_TYPE_STRING)
            found = o;
    });
    return found;
}

// The first texture overlay below the node (depth first, bounded).
BehaviourOverlay* LbFirstTextureBelow(CFWorldNode* n, uint32_t depth)
{
    // Called with depth 0, this searches nodes one to nine levels below `n`. A call at depth 9
    // returns null at once.
    BehaviourOverlay* found = nullptr;
    if (depth > kLbMaxDepth)
        return nullptr;
    // A child that is itself a texture overlay is taken. Otherwise the search goes into that
    // child's subtree. Once something is found, the remaining siblings are skipped.
    ForEachMenuChild(n, [&](CFWorldNode* c) {
        if (found)
            return;
        BehaviourOverlay* o = MenuOverlayOf(c);
        if (o && o->GetOverlayType() == tarsktech::overlay::OVERLAY_TYPE_TEXTURE)
            found = o;
        else
            found = LbFirstTextureBelow(c, depth + 1);
    });
    return found;
}
// The display's page buttons: the always mapping when asked, then the results mapping's buttons added
// while results are present, else removed. The page is the nearest ancestor that is a menu page.
void LbRefreshMappings(MenuComponent_LeaderboardDisplay* display, bool applyAlways, bool results)
{
    // With no menu page among the display's ancestors, no mapping changes at all.
    MenuPage* page = FindMenuPageOfNode(CFWorldNode::FindAncestorByClass(display->node, kMenuPageType, 0));
    if (!page)
        return;
    CFEntityClass* data = display->Data();
    // The always mapping is applied, with the true flag, only when the caller asks for it.
    // OnPageEnter is the only caller that does.
    if (applyAlways)
        if (CFWorldNode* row = MenuDataNode(data, kLbAlwaysMappingParam, display->node))
            ApplyButtonMapping(page, row->EntityClass(), true, display->channel);
    // Each call either adds or removes the results mapping, so its buttons exist only while a page
    // with rows is shown.
    if (CFWorldNode* row = MenuDataNode(data, kLbResultsMappingParam, display->node))
    {
        if (results)
            AddButtonMapping(page, row->EntityClass(), display->channel);
        else
            RemoveButtonMapping(page, row->EntityClass(), display->channel);
    }
}
} // namespace

void RegisterFrameworkLeaderboard(int32_t boardId)
{
    // A duplicate id is ignored and keeps its first index.
    if (FrameworkLeaderboardIndex(boardId) >= 0)
        return;
    // Past 16 ids the new id is logged and dropped, so it gets no index.
    if (g_frameworkBoardCount >= kLbMaxFrameworkBoards)
    {
        qkLog("Leaderboard display: board id %d not registered: the table is full\n", int(boardId));
        return;
    }
    g_frameworkBoards[g_frameworkBoardCount++] = boardId;
}

void ClearFrameworkLeaderboards()
{
    // Only the count is reset. Ids registered afterwards take indices again from 0.
    g_frameworkBoardCount = 0;
}

int32_t FrameworkLeaderboardIndex(int32_t boardId)
{
    // This is a linear scan that returns the first match.
    for (int32_t i = 0; i < g_frameworkBoardCount; ++i)
        if (g_frameworkBoards[i] == boardId)
            return i;
    return -1;
}

int32_t FrameworkLeaderboardId(int32_t index)
{
    // Any index outside 0 to count-1, including negatives, gives -1.
    return index >= 0 && index < g_frameworkBoardCount ? g_frameworkBoards[index] : -1;
}

void MenuComponent_LeaderboardDisplay::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                                  int32_t poolIn)
{
    MenuComponent::Initialise(menu, record, channelIn, poolIn);
    CFEntityClass* data = Data();
    bool* switches[5] = {&allowBoard, &allowFilter, &allowPaging, &allowScroll, &allowCard};
    // Each switch defaults to true when the data does not give it.
    for (int i = 0; i < 5; ++i)
        *switches[i] = MenuDataBool(data, kLbSwitchParams[i], true);
    BuildBoards();
    BehaviourOverlay* found[8] = {};
    // The order of kLbOverlayParams decides which member each result lands in below.
    for (int i = 0; i < 8; ++i)
        found[i] = MenuOverlayOf(MenuDataNode(data, kLbOverlayParams[i], node));
    headings[0] = found[0];
    headings[1] = found[1];
    headings[2] = found[2];
    filterText = found[3];
    totalText = found[4];
    upArrow = found[5];
    downArrow = found[6];
    statusOverlay = found[7];
    // The status text is the first string overlay among the status panel node's direct children.
    statusText = statusOverlay ? LbFirstStringChild(statusOverlay->node) : nullptr;
    // This flag makes the first result set select row 1. It stays set until an upward scroll
    // across a page clears it.
    requestFlags |= BOARD_SELECT_FIRST;
}

void MenuComponent_LeaderboardDisplay::BuildBoards()
{
    boards.clear();
    // Clearing the vector invalidates any record pointers, so both board pointers are reset with
    // it.
    currentBoard = previousBoard = nullptr;
    // The first pass counts the board children so that the vector can be reserved exactly once.
    size_t count = 0;
    ForEachMenuChild(node, [&](CFWorldNode* c) {
        if (IsOfDataType(c->EntityClass(), "Framework_MenuComponent_LeaderboardDisplay_Board"))
            ++count;
    });
    boards.reserve(count); // records are pointed at: no reallocation once built
    ForEachMenuChild(node, [&](CFWorldNode* c) {
        CFEntityClass* data = c->EntityClass();
        // The size guard stops the vector growing past the reserved count.
        if (!IsOfDataType(data, "Framework_MenuComponent_LeaderboardDisplay_Board") || boards.size() >= count)
            return;
        LeaderboardBoardRecord board;
        board.overlay = MenuOverlayOf(c);
        board.selection = MenuOverlayOf(MenuDataNode(data, kBoardCursorParam, c));
        board.data = data;
        board.boardId = MenuDataInt(data, kBoardIdParam, 0);
        boards.push_back(board);
        // A board flagged as having no entries keeps an empty row list.
        if (!MenuDataBool(data, kBoardNoEntriesParam, false))
            BuildRows(boards.back(), c);
    });
}

void MenuComponent_LeaderboardDisplay::BuildRows(LeaderboardBoardRecord& board, CFWorldNode* boardNode)
{
    CFWorldNode* entry = MenuDataNode(board.data, kBoardTemplateParam, boardNode);
    BehaviourOverlay* templateOverlay = MenuOverlayOf(entry);
    // Without a template overlay the board gets no rows.
    if (!templateOverlay)
        return;
    int32_t rows = GetFrameworkSettings().projectBytes[0];
    // The row count is clamped. For example, 0 or less gives 10, 150 gives 100, and 25 stays 25.
    rows = rows <= 0 ? kLbDefaultRows : rows > kLbMaxRows ? kLbMaxRows : rows;
    // Each built board overwrites boardRows, so the last board with a template sets it.
    boardRows = rows;
    // Rows are spaced by the template's height plus the gap, which defaults to 5. A height of 20
    // gives a pitch of 25, so row 3 sits 75 below the template.
    const float pitch = templateOverlay->height + MenuDataFloat(board.data, kBoardGapParam, 5.0f);
    Transform* t = entry->TransformToWrite();
    const Vec4 origin = t ? t->position : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t r = 0; r < rows; ++r)
    {
        // Row 0 is the template node itself. Only later rows are replicated from it.
        CFWorldNode* rowNode = entry;
        if (r > 0)
        {
            char name[32];
            std::snprintf(name, sizeof name, "BoardEntry%d", int(r));
            // Replicas are named BoardEntry1, BoardEntry2 and so on.
            rowNode = CFWorldNode::Replicate(entry, entry, entry->NodeSector(), true, name, true, false, false, 0,
                                             nullptr);
            if (!rowNode)
            {
                qkLog("Leaderboard display: board %d keeps %d rows\n", int(board.boardId), int(r));
                // If a replica fails, the board keeps only the rows built so far.
                break;
            }
            if (Transform* rt = rowNode->TransformToWrite())
            {
                Vec4 p = origin;
                // Only y moves, downward from the template's position. x, z and w stay as they
                // are.
                p.y = origin.y - float(r) * pitch;
                rt->SetPosition(p);
                rowNode->TransformChanged(true, nullptr);
            }
        }
        LeaderboardEntryRecord row;
        row.row = MenuOverlayOf(rowNode);
        row.picture = LbFirstTextureBelow(rowNode, 0);
        // Only direct string children of the entry data type count as columns. Column 0 holds the
        // rank and column 1 the name. Any other column number goes to `extra`.
        ForEachMenuChild(rowNode, [&](CFWorldNode* c) {
            BehaviourOverlay* o = MenuOverlayOf(c);
            if (!o || o->GetOverlayType() != tarsktech::overlay::OVERLAY_TYPE_STRING ||
                !IsOfDataType(c->EntityClass(), "Framework_MenuComponent_LeaderboardDisplay_Board_Entry"))
                return;
            const int32_t column = MenuDataInt(c->EntityClass(), kEntryColumnParam, 0);
            if (column == 0)
                row.column0 = o;
            else if (column == 1)
                row.column1 = o;
            else
                row.extra.push_back(o);
        });
        // The row is recorded even when its own overlay or picture is null.
        board.rows.push_back(row);
    }
}

LeaderboardBoardRecord* MenuComponent_LeaderboardDisplay::FindBoard(int32_t boardId)
{
    // The first record with the id wins. The returned pointer stays valid because the vector never
    // reallocates after BuildBoards.
    for (LeaderboardBoardRecord& b : boards)
        if (b.boardId == boardId)
            return &b;
    return nullptr;
}

int32_t NextLeaderboardFilter(int32_t filter, int32_t direction)
{
    // Tracing it: direction 1 from 0 gives 2, from 2 gives 1, and from 1 gives 0. Any other
    // direction runs 0 to 1 to 2. Any value outside 0 to 2 maps to 0 in both directions.
    if (direction == 1)
        return filter == 0 ? 2 : filter == 2 ? 1 : 0;
    return filter == 0 ? 1 : filter == 1 ? 2 : 0;
}

uint32_t LeaderboardFilterTextKey(int32_t filter)
{
    static const uint32_t kKeys[3] = {0x914213B3u, 0x3040F143u, 0x1FDD862Bu};
    // A filter outside 0 to 2 gives key 0.
    return filter >= 0 && filter < 3 ? kKeys[filter] : 0;
}

void MenuComponent_LeaderboardDisplay::Feedback(int32_t code)
{
    MenuFeedbackEvent feedback;
    feedback.code = code;
    feedback.node = node;
    PostIfChannel(CoreChannel, feedback);
}

void MenuComponent_LeaderboardDisplay::OnPageEnter(uint8_t flags)
{
    MenuComponent::OnPageEnter(flags);
    // All locks are dropped on entry.
    locks = 0;
    if (!boards.empty())
    {
        // Built boards: the data's default board, when the framework's table has its id.
        const int32_t id = MenuDataInt(Data(), kLbDefaultBoardParam, 0);
        LeaderboardBoardRecord* record = FindBoard(id);
        const int32_t index = FrameworkLeaderboardIndex(id);
        // With built boards, the default board needs both a record and a registered index.
        // Otherwise the method returns here, before any read starts or mapping changes.
        if (!record || index < 0)
            return;
        selectedRow = 0;
        filter = MenuDataInt(Data(), kLbInitialFilterParam, 1);
        // An initial filter outside 0 to 2 falls back to 1. For example, 5 becomes 1.
        filter = filter < 0 || filter > 2 ? 1 : filter;
        const int32_t oldBoard = board;
        board = index;
        // The board hook runs only when the record really changes. previousBoard and currentBoard
        // are set first, so the hook sees both.
        if (record != currentBoard)
        {
            previousBoard = currentBoard;
            currentBoard = record;
            requestFlags |= BOARD_SELECT_OWN;
            OnBoardChanging(oldBoard);
        }
    }
    selectedRow = 0;
    // The hook gets the current filter, not an older one.
    OnFilterChanging(filter);
    requestFlags |= BOARD_SELECT_OWN;
    RestartRead(0);
    // Restarting the input timer makes input wait kLeaderboardInputDelay after entering the page.
    inputTimer.Start(true);
    LbRefreshMappings(this, true, false);
}

void MenuComponent_LeaderboardDisplay::OnPageExit(uint8_t flags)
{
    MenuComponent::OnPageExit(flags);
    // Clearing the outstanding flag makes ReadState return 0, so a reply that arrives later is
    // never taken.
    requestFlags &= uint8_t(~BOARD_READ_OUTSTANDING);
    readTimer.Reset();
    resultsShown = false;
    PostIfChannel(SignInChannel, PadRequestEvent{});
    if (!boards.empty())
    {
        previousBoard = currentBoard;
        // A null currentBoard makes filter, page and scroll actions return early until the page is
        // entered again.
        currentBoard = nullptr;
    }
    LbRefreshMappings(this, false, false);
}

void MenuComponent_LeaderboardDisplay::RestartRead(int32_t start)
{
    PostIfChannel(SignInChannel, PadRequestEvent{});
    // Any earlier request is dropped before the new one, so stale results are not taken for this
    // read.
    requestFlags &= uint8_t(~BOARD_READ_OUTSTANDING);
    readTimer.Reset();
    resultsShown = false;
    visibleRows = 0;
    statusKey = 0;
    // The online call takes 1-based values. A start of 20 asks for rank 21, and filter 0 is sent
    // as 1.
    if (qOnlineServiceReadLeaderboard(board, filter + 1, start + 1))
    {
        readTimer.Start(true);
        requestFlags |= BOARD_READ_OUTSTANDING;
        OnRequestStarted();
    }
    // The page lock and the removed results mapping apply whether or not the read started.
    // TakeResults lifts the lock.
    locks |= BOARD_LOCK_PAGE;
    LbRefreshMappings(this, false, false);
    OnEntriesCleared();
}

int32_t MenuComponent_LeaderboardDisplay::ReadState() const
{
    // With no read outstanding the state is 0.
    if (!(requestFlags & BOARD_READ_OUTSTANDING))
        return 0;
    // For the first 0.2 s the state is 2, whatever the online layer says.
    if (readTimer.ElapsedSeconds() < kLeaderboardReadHold)
        return 2;
    const OnlineBoardRead* r = qOnlineServiceBoardRead();
    // A missing read record counts as failed, state 4.
    return r ? r->state : 4;
}

bool MenuComponent_LeaderboardDisplay::RowText(int32_t row, char* name, int32_t capacity, int32_t* rank,
                                               int32_t* score) const
{
    const OnlineBoardRead* read = qOnlineServiceBoardRead();
    // Only rows 1 to visibleRows of a shown page are answered.
    if (!read || !resultsShown || row < 1 || row > visibleRows)
        return false;
    const OnlineBoardRow& r = read->rows[row - 1];
    qOnlineCopyName(name, capacity, r.name, ONLINE_BOARD_NAME_BYTES);
    if (rank)
        *rank = r.rank;
    if (score)
        *score = r.score;
    return true;
}

void MenuComponent_LeaderboardDisplay::Update()
{
    MenuComponent::Update();
    const int32_t state = ReadState();
    // Both done (3) and failed (4) end the read through TakeResults.
    if (state == 3 || state == 4)
        TakeResults();
    const OnlineBoardRead* read = qOnlineServiceBoardRead();
    // While a read is outstanding the message counts as 0. A message that still stands after the
    // read is therefore reported again as a change.
    const uint32_t message = read && (requestFlags & BOARD_READ_OUTSTANDING) == 0 ? read->messageId : 0;
    if (message != lastMessageId)
    {
        lastMessageId = message;
        OnStatusChanged();
    }
}

void MenuComponent_LeaderboardDisplay::TakeResults()
{
    requestFlags &= uint8_t(~BOARD_READ_OUTSTANDING);
    const OnlineBoardRead* r = qOnlineServiceBoardRead();
    const bool done = r && r->state == 3;
    // A failed read gives 0 rows. A done read's count is clamped to 0 through
    // ONLINE_BOARD_PAGE_ROWS.
    rowCount = done ? (r->rowCount < 0                        ? 0
                       : r->rowCount > ONLINE_BOARD_PAGE_ROWS ? ONLINE_BOARD_PAGE_ROWS
                                                              : r->rowCount)
                    : 0;
    const int32_t pageSize = done && r->pageSize >= 1 && r->pageSize <= ONLINE_BOARD_PAGE_ROWS
                                 ? r->pageSize
                                 : ONLINE_BOARD_PAGE_ROWS;
    // Without the select-first flag, the selection lands on the last row. An upward scroll into
    // the previous page relies on this.
    selectedRow = (requestFlags & BOARD_SELECT_FIRST) ? 1 : rowCount;
    // Own-row selection needs a read of kind 1 whose user index lies inside both the page size and
    // the row count. Index 4 selects row 5.
    if (done && (requestFlags & BOARD_SELECT_OWN) && r->kind == 1 && r->userIndex >= 0 &&
        r->userIndex < pageSize && r->userIndex < rowCount)
        selectedRow = r->userIndex + 1;
    const int32_t firstRank = done && r->firstRank >= 1 ? r->firstRank : 1;
    const int32_t total = done ? r->total : 0;
    previousExists = done && firstRank != 1;
    // For example, firstRank 11, 10 rows and a total of 35 means a next page exists, because 35 >=
    // 21. With firstRank 31, 5 rows and a total of 35 there is none, because 35 < 36.
    nextExists = done && total >= firstRank + rowCount && rowCount > 0;
    // With firstRank 11 and page size 10, next is 21 and previous is 1, so nextStart is 20 and
    // previousStart is 0.
    int32_t next = firstRank + pageSize, previous = firstRank - pageSize;
    previous = previous < 1 ? 1 : previous;
    // next is clamped to the total, so a short last page still starts inside the board.
    next = next > total ? total : next;
    nextStart = (next < 1 ? 1 : next) - 1;
    previousStart = (previous > total && total > 0 ? total : previous) - 1;
    // Only the select-own flag is one-shot. Select-first persists across reads.
    requestFlags &= uint8_t(~BOARD_SELECT_OWN);
    // visibleRows is capped at the rows built, so it never indexes past the board.
    visibleRows = rowCount < boardRows ? rowCount : boardRows;
    statusKey = r ? r->messageId : 0;
    resultsShown = true;
    // The lock is lifted here. The fade display's OnResultsArrived sets it again until the rows
    // are on the board.
    locks &= uint8_t(~BOARD_LOCK_PAGE);
    OnResultsArrived();
    // The results buttons are added only for a done read that has rows.
    LbRefreshMappings(this, false, done && rowCount > 0);
    ShowArrows(previousExists, nextExists);
}

void MenuComponent_LeaderboardDisplay::SetProperties(int32_t boardId, int32_t initialFilter)
{
    // The values are written straight into the data block. When a parameter is absent, its value
    // stays unchanged. OnPageEnter reads both values.
    if (void* at = FrameworkDataParam(Data(), kLbDefaultBoardParam))
        std::memcpy(at, &boardId, sizeof boardId);
    if (void* at = FrameworkDataParam(Data(), kLbInitialFilterParam))
        std::memcpy(at, &initialFilter, sizeof initialFilter);
}

void MenuComponent_LeaderboardDisplay::ChangeBoard(bool forward)
{
    if (!allowBoard || (locks & BOARD_LOCK_BOARD))
        return;
    const int32_t count = qOnlineServiceLeaderboardCount();
    if (count <= 0)
        return;
    int32_t next = board;
    // The loop steps at most once around all boards, skipping any whose unavailable bit 0 is set.
    // With 4 boards, going forward from 3 reaches 0, or 1 if board 0 is unavailable.
    for (int32_t step = 0; step < count; ++step)
    {
        next = forward ? (next + 1) % count : (next + count - 1) % count;
        if (!(qOnlineServiceBoardUnavailable(next) & 1u))
            break;
    }
    // No change happens when the search comes back to the current board or finds no available
    // board.
    if (next == board || (qOnlineServiceBoardUnavailable(next) & 1u))
        return;
    if (!boards.empty())
    {
        // Built boards: only to a board record of the new board's id.
        LeaderboardBoardRecord* record = currentBoard ? FindBoard(FrameworkLeaderboardId(next)) : nullptr;
        if (!record || record == currentBoard)
            return;
        previousBoard = currentBoard;
        currentBoard = record;
    }
    requestFlags |= BOARD_SELECT_FIRST | BOARD_SELECT_OWN;
    // The hook gets the old index, because it runs before `board` is reassigned.
    OnBoardChanging(board);
    board = next;
    RestartRead(0);
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::ChangeFilter(int32_t direction)
{
    if (!boards.empty() && !currentBoard)
        return;
    if (!allowFilter || (locks & BOARD_LOCK_FILTER))
        return;
    const int32_t previous = filter;
    filter = NextLeaderboardFilter(filter, direction);
    requestFlags |= BOARD_SELECT_FIRST | BOARD_SELECT_OWN;
    OnFilterChanging(previous);
    RestartRead(0);
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::ChangePage(bool next)
{
    if (!boards.empty() && !currentBoard)
        return;
    if (!allowPaging || (locks & BOARD_LOCK_PAGE) || !resultsShown || !(next ? nextExists : previousExists))
        return;
    RestartRead(next ? nextStart : previousStart);
    // The flag is set after RestartRead, which leaves it untouched, so the new page selects row 1.
    requestFlags |= BOARD_SELECT_FIRST;
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::Scroll(bool up)
{
    if (!boards.empty() && !currentBoard)
        return;
    if (!allowScroll || (locks & BOARD_LOCK_PAGE) || !resultsShown || rowCount <= 0)
        return;
    // Within the page, scrolling only moves the selection. Past either edge, it turns the page
    // instead, when paging is allowed.
    const int32_t to = selectedRow + (up ? -1 : 1);
    if (to >= 1 && to <= rowCount)
    {
        selectedRow = to;
        MoveSelection();
        Feedback(kLeaderboardFeedbackScroll);
        return;
    }
    if (!allowPaging || !(up ? previousExists : nextExists))
        return;
    RestartRead(up ? previousStart : nextStart);
    // Scrolling up selects the previous page's last row. Scrolling down selects the next page's
    // first row.
    if (up)
        requestFlags &= uint8_t(~BOARD_SELECT_FIRST);
    else
        requestFlags |= BOARD_SELECT_FIRST;
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::DisplayGamerCard(CUser* who)
{
    // This needs shown rows, no outstanding read (state 0), and a signed-in user.
    if (!allowCard || (locks & BOARD_LOCK_PAGE) || !resultsShown || ReadState() != 0 || rowCount <= 0 || !who ||
        who->SignInState() == 0)
        return;
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::HandleInput(CUser* who, int32_t button, float value)
{
    // Every button is ignored during the delay, but only the board and filter buttons restart it.
    if (inputTimer.ElapsedSeconds() < kLeaderboardInputDelay)
        return;
    switch (button)
    {
    case 2:
        // A value of 0 or below scrolls up.
        Scroll(value <= 0.0f);
        break;
    case 3:
        inputTimer.Start(true);
        // A value of 0 or above moves forward through the boards.
        ChangeBoard(value >= 0.0f);
        break;
    case 4:
        inputTimer.Start(true);
        ChangeFilter(1);
        break;
    case 6:
        DisplayGamerCard(who);
        break;
    case 10:
        ChangePage(false);
        break;
    case 11:
        ChangePage(true);
        break;
    default:
        break;
    }
}

} // namespace tarsktech::framework::menu
