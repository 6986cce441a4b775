// The leaderboard display's logic: one page of an online leaderboard at a time, with board, filter and
// page changes, a scrolled selection, the input delay and the read's minimum wait. The presentation is
// left to hooks (fades, rows, arrows).
#pragma once

#include <cstdint>

#include "framework/menu/MenuComponent.h"
#include "framework/utils/FrameworkUtilities.h"

namespace tarsktech::framework::menu
{

constexpr float kLeaderboardInputDelay = 0.7f; // seconds between two changes made through input
constexpr float kLeaderboardReadHold = 0.2f;   // a read reports pending this long whatever the answer
constexpr int32_t kLeaderboardFeedbackChange = 9;
constexpr int32_t kLeaderboardFeedbackScroll = 10;

// Locks.
constexpr uint8_t BOARD_LOCK_FILTER = 0x1;
constexpr uint8_t BOARD_LOCK_BOARD = 0x2;
constexpr uint8_t BOARD_LOCK_PAGE = 0x4;
// Request flags.
constexpr uint8_t BOARD_READ_OUTSTANDING = 0x2;
constexpr uint8_t BOARD_SELECT_FIRST = 0x4;
constexpr uint8_t BOARD_SELECT_OWN = 0x8;

// Direction 1: 0 -> 2 -> 1 -> 0; direction 0: 0 -> 1 -> 2 -> 0.
int32_t NextLeaderboardFilter(int32_t filter, int32_t direction);
// The "Framework_Strings" id of a filter's name.
uint32_t LeaderboardFilterTextKey(int32_t filter);

class MenuComponent_LeaderboardDisplay : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_LeaderboardDisplay")

  public:
    explicit MenuComponent_LeaderboardDisplay(CFWorldNode* node) : MenuComponent(node) {}
    void Update() override;
    void HandleInput(CUser* user, int32_t button, float value) override;
    void OnPageEnter(uint8_t flags) override;
    void OnPageExit(uint8_t flags) override;

    void ChangeBoard(bool forward);
    void ChangeFilter(int32_t direction);
    void ChangePage(bool next);
    void Scroll(bool up);
    // Asks for the page that starts at the 0-based start.
    void RestartRead(int32_t start);
    // 2 pending (always during the read's first 0.2 s), 3 done, 4 failed; 0 with no read outstanding.
    int32_t ReadState() const;
    // A shown row's (1-based) player name, rank and score: the name copied bounded and terminated, as a
    // peer's name may fill its 192 bytes. False for a row without data.
    bool RowText(int32_t row, char* name, int32_t capacity, int32_t* rank, int32_t* score) const;

    virtual void OnFilterChanging(int32_t) {}
    virtual void OnBoardChanging(int32_t) {}
    virtual void OnEntriesCleared() {}
    virtual void OnResultsArrived() {}
    virtual void MoveSelection() {}

    int32_t filter = 1;
    int32_t board = 0;
    int32_t boardRows = 10; // the rows the board was built with
    bool allowBoard = true, allowFilter = true, allowPaging = true, allowScroll = true;
    uint8_t locks = 0;
    uint8_t requestFlags = 0;
    Stopwatch inputTimer;
    Stopwatch readTimer;
    // The page shown.
    bool resultsShown = false;
    int32_t selectedRow = 0; // 1-based
    int32_t rowCount = 0;
    int32_t visibleRows = 0; // rows with data; the board's others stay hidden
    uint32_t statusKey = 0;
    bool previousExists = false, nextExists = false;
    int32_t previousStart = 0, nextStart = 0; // 0-based starts

  private:
    void Feedback(int32_t code);
    void TakeResults();
};

} // namespace tarsktech::framework::menu
