// The leaderboard display's logic over the online layer's leaderboard reads.
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuEvents.h"
#include "online/qOnlineServices.h"

namespace tarsktech::framework::menu
{

int32_t NextLeaderboardFilter(int32_t filter, int32_t direction)
{
    if (direction == 1)
        return filter == 0 ? 2 : filter == 2 ? 1 : 0;
    return filter == 0 ? 1 : filter == 1 ? 2 : 0;
}

uint32_t LeaderboardFilterTextKey(int32_t filter)
{
    static const uint32_t kKeys[3] = {0x914213B3u, 0x3040F143u, 0x1FDD862Bu};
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
    locks = 0;
    selectedRow = 0;
    OnFilterChanging(filter);
    requestFlags |= BOARD_SELECT_OWN;
    RestartRead(0);
    inputTimer.Start(true);
}

void MenuComponent_LeaderboardDisplay::OnPageExit(uint8_t flags)
{
    MenuComponent::OnPageExit(flags);
    requestFlags &= uint8_t(~BOARD_READ_OUTSTANDING);
    readTimer.Reset();
    resultsShown = false;
}

void MenuComponent_LeaderboardDisplay::RestartRead(int32_t start)
{
    requestFlags &= uint8_t(~BOARD_READ_OUTSTANDING);
    readTimer.Reset();
    resultsShown = false;
    visibleRows = 0;
    statusKey = 0;
    if (qOnlineServiceReadLeaderboard(board, filter + 1, start + 1))
    {
        readTimer.Start(true);
        requestFlags |= BOARD_READ_OUTSTANDING;
    }
    locks |= BOARD_LOCK_PAGE;
    OnEntriesCleared();
}

int32_t MenuComponent_LeaderboardDisplay::ReadState() const
{
    if (!(requestFlags & BOARD_READ_OUTSTANDING))
        return 0;
    if (readTimer.ElapsedSeconds() < kLeaderboardReadHold)
        return 2;
    const OnlineServiceState* s = qOnlineServiceState();
    return s ? s->boardRead.state : 4;
}

bool MenuComponent_LeaderboardDisplay::RowText(int32_t row, char* name, int32_t capacity, int32_t* rank,
                                               int32_t* score) const
{
    const OnlineServiceState* s = qOnlineServiceState();
    if (!s || !resultsShown || row < 1 || row > visibleRows)
        return false;
    const OnlineBoardRow& r = s->boardRead.rows[row - 1];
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
    if (state == 3 || state == 4)
        TakeResults();
}

void MenuComponent_LeaderboardDisplay::TakeResults()
{
    requestFlags &= uint8_t(~BOARD_READ_OUTSTANDING);
    const OnlineServiceState* s = qOnlineServiceState();
    const OnlineBoardRead* r = s ? &s->boardRead : nullptr;
    const bool done = r && r->state == 3;
    rowCount = done ? (r->rowCount < 0                        ? 0
                       : r->rowCount > ONLINE_BOARD_PAGE_ROWS ? ONLINE_BOARD_PAGE_ROWS
                                                              : r->rowCount)
                    : 0;
    const int32_t pageSize = done && r->pageSize >= 1 && r->pageSize <= ONLINE_BOARD_PAGE_ROWS
                                 ? r->pageSize
                                 : ONLINE_BOARD_PAGE_ROWS;
    selectedRow = (requestFlags & BOARD_SELECT_FIRST) ? 1 : rowCount;
    if (done && (requestFlags & BOARD_SELECT_OWN) && r->kind == 1 && r->userIndex >= 0 &&
        r->userIndex < pageSize && r->userIndex < rowCount)
        selectedRow = r->userIndex + 1;
    const int32_t firstRank = done && r->firstRank >= 1 ? r->firstRank : 1;
    const int32_t total = done ? r->total : 0;
    previousExists = done && firstRank != 1;
    nextExists = done && total >= firstRank + rowCount && rowCount > 0;
    int32_t next = firstRank + pageSize, previous = firstRank - pageSize;
    previous = previous < 1 ? 1 : previous;
    next = next > total ? total : next;
    nextStart = (next < 1 ? 1 : next) - 1;
    previousStart = (previous > total && total > 0 ? total : previous) - 1;
    requestFlags &= uint8_t(~BOARD_SELECT_OWN);
    visibleRows = rowCount < boardRows ? rowCount : boardRows;
    statusKey = r ? r->messageId : 0;
    resultsShown = true;
    locks &= uint8_t(~BOARD_LOCK_PAGE);
    OnResultsArrived();
}

void MenuComponent_LeaderboardDisplay::ChangeBoard(bool forward)
{
    if (!allowBoard || (locks & BOARD_LOCK_BOARD))
        return;
    const OnlineServiceState* s = qOnlineServiceState();
    const int32_t count = s ? s->leaderboardCount : 0;
    if (count <= 0)
        return;
    int32_t next = board;
    for (int32_t step = 0; step < count; ++step)
    {
        next = forward ? (next + 1) % count : (next + count - 1) % count;
        if (!(qOnlineServiceBoardUnavailable(next) & 1u))
            break;
    }
    if (next == board || (qOnlineServiceBoardUnavailable(next) & 1u))
        return;
    requestFlags |= BOARD_SELECT_FIRST | BOARD_SELECT_OWN;
    OnBoardChanging(board);
    board = next;
    RestartRead(0);
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::ChangeFilter(int32_t direction)
{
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
    if (!allowPaging || (locks & BOARD_LOCK_PAGE) || !resultsShown || !(next ? nextExists : previousExists))
        return;
    RestartRead(next ? nextStart : previousStart);
    requestFlags |= BOARD_SELECT_FIRST;
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::Scroll(bool up)
{
    if (!allowScroll || (locks & BOARD_LOCK_PAGE) || !resultsShown || rowCount <= 0)
        return;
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
    if (up)
        requestFlags &= uint8_t(~BOARD_SELECT_FIRST);
    else
        requestFlags |= BOARD_SELECT_FIRST;
    Feedback(kLeaderboardFeedbackChange);
}

void MenuComponent_LeaderboardDisplay::HandleInput(CUser*, int32_t button, float value)
{
    if (inputTimer.ElapsedSeconds() < kLeaderboardInputDelay)
        return;
    switch (button)
    {
    case 2:
        Scroll(value <= 0.0f);
        break;
    case 3:
        inputTimer.Start(true);
        ChangeBoard(value >= 0.0f);
        break;
    case 4:
        inputTimer.Start(true);
        ChangeFilter(1);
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
