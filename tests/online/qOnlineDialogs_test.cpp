// The online dialogs: which buttons each screen binds to which slot with which text, the button calls,
// the menu's item sets and selection, the message buttons, the player list and the post-game screens.
#include "OnlineTestSupport.h"

#include "online/qNetSession.h"
#include "online/qNetUserTable.h"
#include "online/qOnlineDialogs.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineMachine.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSlots.h"

#include <cstring>
#include <string>

namespace onlinetest
{
namespace
{
// Each test starts attached, with the session and the interface record at hand.
class OnlineDialogsTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        StartAttached();
        s = qOnlineGetSession();
        record = qOnlineGetInterface();
        ASSERT_NE(record, nullptr);
    }
    OnlineSession* s = nullptr;
    OnlineInterface* record = nullptr;
};

TEST_F(OnlineDialogsTest, EachDialogBindsItsButtonsToTheirSlots)
{
    struct Case
    {
        int32_t dialog;
        // Text key expected on slots 1, 2, 8, 9 and 12 (0: no button there).
        uint32_t slot1, slot2, slot8, slot9, slot12;
    };
    // The text keys are compared only as values; 0 means no button on that slot.
    const Case cases[] = {
        {ONLINE_DIALOG_MENU, 0xEAD811EA, 0xE35A2A84, 0, 0, 0},
        {ONLINE_DIALOG_HOST_LOBBY, 0xE2C16A88, 0xEF824C51, 0, 0, 0x0EC31FB9},
        {ONLINE_DIALOG_CLIENT_LOBBY, 0, 0xEF824C51, 0, 0, 0x0EC31FB9},
        {ONLINE_DIALOG_HOST_POST_GAME, 0, 0xEF824C51, 0, 0, 0},
        {ONLINE_DIALOG_CLIENT_POST_GAME, 0, 0xEF824C51, 0, 0, 0},
        {ONLINE_DIALOG_EMPTY_LIST, 0, 0xE35A2A84, 0xCCD0FC52, 0x10C18268, 0},
        {ONLINE_DIALOG_LIST, 0xF50401E3, 0xE35A2A84, 0xCCD0FC52, 0, 0},
        {ONLINE_DIALOG_SEARCHING, 0, 0xE35A2A84, 0, 0, 0},
        {ONLINE_DIALOG_QUICK_EMPTY, 0, 0xE35A2A84, 0xF9DC6736, 0x10C18268, 0},
        {ONLINE_DIALOG_QUICK_EMPTY_COUNT, 0, 0xE35A2A84, 0xF9DC6736, 0, 0},
        {ONLINE_DIALOG_JOINING, 0, 0xE35A2A84, 0, 0, 0},
        {ONLINE_DIALOG_CREATING, 0, 0xE35A2A84, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Clearing first makes every setting a change, and resetting the flag shows that this call
        // raised it.
        qOnlineClearDialog();
        record->interfaceChanged = 0;
        qOnlineSetDialog(c.dialog);
        EXPECT_EQ(record->interfaceChanged, 1) << c.dialog;
        EXPECT_EQ(record->buttonTextKeys[1], c.slot1) << c.dialog;
        EXPECT_EQ(record->buttonTextKeys[2], c.slot2) << c.dialog;
        EXPECT_EQ(record->buttonTextKeys[8], c.slot8) << c.dialog;
        EXPECT_EQ(record->buttonTextKeys[9], c.slot9) << c.dialog;
        EXPECT_EQ(record->buttonTextKeys[12], c.slot12) << c.dialog;
        for (int32_t slot : {1, 2, 8, 9, 12})
            EXPECT_EQ(record->slotHandlers[slot] != nullptr, record->buttonTextKeys[slot] != 0) << c.dialog;
        // Setting the current dialog again changes nothing.
        record->interfaceChanged = 0;
        qOnlineSetDialog(c.dialog);
        EXPECT_EQ(record->interfaceChanged, 0) << c.dialog;
    }
    qOnlineClearDialog();
    for (uint32_t key : record->buttonTextKeys)
        EXPECT_EQ(key, 0u);
}

TEST_F(OnlineDialogsTest, AListDialogAsksItsListSlotToBeSelected)
{
    qOnlineSetDialog(ONLINE_DIALOG_LIST);
    // The list dialog asks for slot 4 to be selected and the searching dialog for slot 3; the host
    // lobby asks for neither.
    EXPECT_EQ(state.displaySlots[4].selectRequest, 1);
    qOnlineSetDialog(ONLINE_DIALOG_SEARCHING);
    EXPECT_EQ(state.displaySlots[3].selectRequest, 1);
    qOnlineSetDialog(ONLINE_DIALOG_HOST_LOBBY);
    EXPECT_EQ(state.displaySlots[6].selectRequest, 0); // no list slot of its own
}

// Button C exists only where the table gives one: on the lobby list it does nothing.
TEST_F(OnlineDialogsTest, ButtonCOnTheLobbyListDoesNothingOnTheEmptyListHosts)
{
    qOnlineSetState(55, 10);
    qOnlineSetDialog(ONLINE_DIALOG_LIST);
    qOnlineDialogButtonC(1);
    EXPECT_EQ(s->state, 10);
    EXPECT_EQ(s->subState, 55);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_LIST);
    qOnlineClearDialog();
    qOnlineSetDialog(ONLINE_DIALOG_EMPTY_LIST);
    // A running status timer, to check that the button clears it.
    qOnlineSetStatusTimer(20, 0x1234);
    qOnlineDialogButtonC(5); // controllers above 3 count as 0
    EXPECT_EQ(record->lastController, 0);
    EXPECT_EQ(s->state, 5);
    EXPECT_EQ(s->subState, 63);
    EXPECT_EQ(s->statusTimer.textKey, 0u);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_NONE);
}

TEST_F(OnlineDialogsTest, ListButtonsGoBackRefreshAndJoinTheSelection)
{
    struct Case
    {
        void (*press)(int32_t);
        int32_t requestedDefault;
        int32_t subState, requestedPlayers;
    };
    // B goes back to sub-state 50 and D refreshes at 56. A non-zero default player count is copied
    // back into requestedPlayers.
    const Case cases[] = {
        {qOnlineDialogButtonB, 0, 50, 0},
        {qOnlineDialogButtonD, 0, 56, 0},
        {qOnlineDialogButtonD, 3, 56, 3}, // quick match asks for its count again
    };
    for (const Case& c : cases)
    {
        qOnlineSetState(55, 10);
        s->requestedPlayers = 0;
        s->requestedPlayersDefault = c.requestedDefault;
        // A non-zero count, so the reset of slots 4 and 5 is visible.
        state.displaySlots[4].count = 2;
        qOnlineClearDialog();
        qOnlineSetDialog(ONLINE_DIALOG_LIST);
        c.press(0);
        EXPECT_EQ(s->subState, c.subState);
        EXPECT_EQ(s->requestedPlayers, c.requestedPlayers);
        EXPECT_EQ(state.displaySlots[4].count, 0); // slots 4 and 5 reset
    }
    // Join: the list's selection after a move down.
    qOnlineSetState(55, 10);
    // Both counts are 3, so a move down from 0 has room and lands on 1.
    state.listCount = 3;
    qOnlineDialogTable(ONLINE_DIALOG_LIST)->count = 3;
    qOnlineClearDialog();
    qOnlineSetDialog(ONLINE_DIALOG_LIST);
    record->moveDirection = 1;
    qOnlineDialogMove(0);
    EXPECT_EQ(record->selection, 1);
    EXPECT_EQ(state.displaySlots[4].selection, 1);
    EXPECT_NE(state.displaySlots[4].flags & ONLINE_SLOT_SELECTION_CHANGED, 0u);
    // A joins the selected lobby: sub-state 43 with the joining dialog, and the selection is kept.
    qOnlineDialogButtonA(0);
    EXPECT_EQ(s->subState, 43);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_JOINING);
    EXPECT_EQ(state.displaySlots[4].selection, 1);
}

// Cancelling the search also forgets the list request; going back from the list keeps it.
TEST_F(OnlineDialogsTest, SearchCancelForgetsTheListRequest)
{
    OnlineLobbyList* list = qOnlineLobbyListCreate();
    ASSERT_NE(list, nullptr);
    for (int32_t dialog : {ONLINE_DIALOG_JOINING, ONLINE_DIALOG_SEARCHING})
    {
        // Set before each press: only cancelling the search clears it, and both presses go back to
        // 50.
        list->requestState = 1;
        qOnlineSetState(52, 9);
        qOnlineClearDialog();
        qOnlineSetDialog(dialog);
        qOnlineDialogButtonB(0);
        EXPECT_EQ(s->subState, 50) << dialog;
        EXPECT_EQ(list->requestState, dialog == ONLINE_DIALOG_SEARCHING ? 0 : 1) << dialog;
    }
    qOnlineLobbyListDestroy(list);
}

TEST_F(OnlineDialogsTest, MenuShowsItsItemSetAndSelectGoesToTheItemsState)
{
    const uint32_t defaults[] = {0x4EF3232F, 0x09135CC2, 0x10C18268};
    // Selector 1 puts one more item in front of the default three.
    const uint32_t second[] = {0x649EC269, 0x4EF3232F, 0x09135CC2, 0x10C18268};
    struct Case
    {
        int32_t selector;
        const uint32_t* keys;
        int32_t count;
    };
    for (const Case& c : {Case{0, defaults, 3}, Case{1, second, 4}})
    {
        state.menuSetSelector = c.selector;
        qOnlineSetState(31, 3);
        qOnlineStepMachine(); // 31: the menu dialog, then 30
        EXPECT_EQ(s->subState, 30);
        EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_MENU);
        // The second step fills slot 1 with the chosen item set.
        qOnlineStepMachine();
        const OnlineDisplaySlot& slot1 = state.displaySlots[1];
        ASSERT_EQ(slot1.count, c.count);
        const auto* items = static_cast<const uint32_t*>(slot1.items);
        for (int32_t i = 0; i < c.count; ++i)
            EXPECT_EQ(items[i], c.keys[i]) << c.selector << " " << i;
        // Moving past the end stays on the last item.
        record->moveDirection = 1;
        // Six moves down, more than either set holds, stop on the last item.
        for (int32_t i = 0; i < 6; ++i)
            qOnlineDialogMove(0);
        EXPECT_EQ(record->selection, c.count - 1);
        // A machine step copies the interface selection into the slot.
        qOnlineStepMachine();
        EXPECT_EQ(state.displaySlots[1].selection, c.count - 1);
        qOnlineClearDialog();
    }
    struct Select
    {
        int32_t selector, item, state, subState;
    };
    // Each row maps (selector, item) to the state and sub-state it leads to; the last item of
    // either set leads to state 1, sub-state 63.
    const Select selects[] = {{0, 0, 9, 57}, {0, 1, 10, 42}, {0, 2, 1, 63}, {1, 0, 18, 118}, {1, 3, 1, 63}};
    for (const Select& c : selects)
    {
        state.menuSetSelector = c.selector;
        qOnlineSetState(31, 3);
        qOnlineStepMachine();
        // A non-zero default, so A's reset of it to 0 is visible.
        s->requestedPlayersDefault = 4;
        record->selection = c.item;
        qOnlineDialogButtonA(0);
        EXPECT_EQ(s->state, c.state) << c.selector << " " << c.item;
        EXPECT_EQ(s->subState, c.subState) << c.selector << " " << c.item;
        EXPECT_EQ(s->requestedPlayersDefault, 0);
        EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_NONE);
    }
    // Host passes through 63 of state 1 for one frame.
    qOnlineStepMachine();
    EXPECT_EQ(s->state, 5);
    EXPECT_EQ(s->subState, 63);
}

// The menu's B leaves online: sub-state 32, then idle with no dialog and the machine reporting 5.
TEST_F(OnlineDialogsTest, MenuBackLeavesOnline)
{
    qOnlineSetState(31, 3);
    qOnlineStepMachine();
    ASSERT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_MENU);
    qOnlineStepMachine();
    EXPECT_EQ(state.menuShown, 1);
    qOnlineDialogButtonB(0);
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(s->subState, 32);
    // The step at sub-state 32 answers 5 and leaves the machine idle in state 1, with the menu
    // hidden.
    EXPECT_EQ(qOnlineStepMachine(), 5);
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_IDLE);
    EXPECT_EQ(state.menuShown, 0);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_NONE);
    EXPECT_EQ(record->buttonTextKeys[2], 0u);
}

TEST_F(OnlineDialogsTest, MessageButtonsAreTheMessagesOwn)
{
    qOnlineSetState(172, 7);
    qOnlineShowMessage(0x16F9659E, 0, 0, 0, 0xE35A2A84, 7, 114, 1);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_MESSAGE);
    EXPECT_EQ(record->buttonTextKeys[1], 0u); // no accept text: no accept button
    EXPECT_EQ(record->buttonTextKeys[2], 0xE35A2A84u);
    // Without an accept text, A does nothing and the message stays up.
    qOnlineDialogButtonA(0);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    // B with controller 2 follows the message's cancel target, state 7 and sub-state 114.
    qOnlineDialogButtonB(2);
    EXPECT_EQ(s->state, 7);
    EXPECT_EQ(s->subState, 114);
    EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_NONE);
    // A second message with both buttons rebinds them.
    qOnlineSetState(46, 10);
    qOnlineShowMessage(0x86BC7D51, 0xE79B3733, 10, 67, 0xAF4ACA09, 3, 31, 1);
    EXPECT_EQ(record->buttonTextKeys[1], 0xE79B3733u);
    EXPECT_EQ(record->buttonTextKeys[2], 0xAF4ACA09u);
    qOnlineDialogButtonA(0);
    EXPECT_EQ(s->subState, 67);
    // The stored message shown again keeps its text and takes new buttons.
    qOnlineShowMessage(0x2734E34D, 0, 0, 0, 0xE35A2A84, 7, 166, 0);
    EXPECT_EQ(s->subState, 67); // not shown yet
    // Shows the stored text with the new buttons given here; B then goes to 5/67.
    qOnlineShowStoredMessage(0, 0, 0, 0xE35A2A84, 5, 67);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    EXPECT_EQ(s->message.textKey, 0x2734E34Du);
    EXPECT_EQ(record->buttonTextKeys[1], 0u);
    qOnlineDialogButtonB(0);
    EXPECT_EQ(s->state, 5);
    EXPECT_EQ(s->subState, 67);
}

TEST_F(OnlineDialogsTest, PlayerListIsRebuiltOnlyWhenItChanged)
{
    s->maxPlayers = 4;
    s->ownIndex = 0;
    const char* names[] = {"Host", "", "Guest"};
    // Entries 0 and 2 are in use; entry 1 is free and is skipped in the list.
    for (int32_t i : {0, 2})
    {
        OnlinePlayerRecord& r = s->tableA[i];
        std::memcpy(r.name, names[i], std::strlen(names[i]) + 1);
        r.inUse = 1;
        r.peerIndex = uint8_t(i);
    }
    qOnlineSetDialog(ONLINE_DIALOG_HOST_LOBBY);
    qOnlineUpdatePlayerList();
    OnlineDisplaySlot& slot6 = state.displaySlots[6];
    ASSERT_EQ(slot6.count, 2);
    const auto* items = static_cast<const char16_t* const*>(slot6.items);
    EXPECT_EQ(std::u16string(items[0]), u"Host");
    EXPECT_EQ(std::u16string(items[1]), u"Guest");
    EXPECT_NE(slot6.flags & ONLINE_SLOT_CONTENT_CHANGED, 0u);
    // The entry whose peerIndex equals ownIndex is marked with 0x8000 when the list is built; the
    // guest's entry is not.
    EXPECT_NE(s->tableA[0].statusBits & 0x8000, 0); // the host's own player is sent again
    EXPECT_EQ(s->tableA[2].statusBits & 0x8000, 0);
    EXPECT_EQ(qOnlineDialogTable(ONLINE_DIALOG_HOST_LOBBY)->count, 2);
    slot6.flags &= ~ONLINE_SLOT_CONTENT_CHANGED;
    // The list is not marked stale, so this call rebuilds nothing and the changed flag stays
    // clear.
    qOnlineUpdatePlayerList();
    EXPECT_EQ(slot6.flags & ONLINE_SLOT_CONTENT_CHANGED, 0u);
    // A renamed player shows once the list is marked stale.
    std::memcpy(s->tableA[2].name, "Renamed", 8);
    // Marking the list stale forces the rebuild that picks up the new name.
    s->listBuilt = 0;
    qOnlineUpdatePlayerList();
    EXPECT_NE(slot6.flags & ONLINE_SLOT_CONTENT_CHANGED, 0u);
    EXPECT_EQ(std::u16string(items[1]), u"Renamed");
}

TEST_F(OnlineDialogsTest, PostGameScreensGoBackToTheirLobbies)
{
    struct Case
    {
        int32_t ownIndex, subState, dialog, backTo;
    };
    // ownIndex 0 is the host and gets the host screen; each screen goes back to its own lobby
    // sub-state.
    const Case cases[] = {
        {0, 181, ONLINE_DIALOG_HOST_POST_GAME, 170},
        {1, 182, ONLINE_DIALOG_CLIENT_POST_GAME, 178},
    };
    for (const Case& c : cases)
    {
        state.postGameOption = 1;
        s->ownIndex = c.ownIndex;
        qOnlineClearDialog();
        qOnlineSetState(c.subState, 7);
        qOnlineStepMachine();
        EXPECT_EQ(s->subState, c.subState);
        EXPECT_EQ(qOnlineCurrentDialog(), c.dialog);
        // A non-zero count in slot 8, so its reset by B is visible.
        state.displaySlots[8].count = 1;
        qOnlineDialogButtonB(0);
        EXPECT_EQ(s->subState, c.backTo);
        EXPECT_EQ(state.displaySlots[8].count, 0);
        EXPECT_EQ(qOnlineCurrentDialog(), ONLINE_DIALOG_NONE);
        // Without the option the post-game screen is skipped.
        state.postGameOption = 0;
        qOnlineSetState(c.subState, 7);
        qOnlineStepMachine();
        EXPECT_NE(s->subState, c.subState);
    }
}
} // namespace
} // namespace onlinetest

namespace onlinetest
{
namespace
{
// With nothing published the services answer from the session machine: its activity, its host's game
// start (sub-state 167) and this machine's ready marks.
TEST_F(OnlineDialogsTest, ServicesFollowTheMachinesSessionWhenNothingIsPublished)
{
    ASSERT_EQ(qOnlineServiceState(), nullptr);
    struct Case
    {
        int32_t state, subState;
        bool active;
    };
    // States 3/30 and 7/164 count as active; idle and 24/233 do not.
    for (const Case& c :
         {Case{1, ONLINE_SUBSTATE_IDLE, false}, Case{3, 30, true}, Case{24, 233, false}, Case{7, 164, true}})
    {
        qOnlineSetState(c.subState, c.state);
        EXPECT_EQ(qOnlineIsSessionActive(), c.active) << c.state << "/" << c.subState;
    }
    EXPECT_EQ(qOnlineStartGame(), 1);
    EXPECT_EQ(s->subState, 167);
    s->flags |= 0x4; // a game runs
    // Once bit 0x4 is set, starting a game again is refused.
    EXPECT_EQ(qOnlineStartGame(), 0);
    NetUserTable table{};
    NetSession net{};
    s->userTable = &table;
    s->netSession = &net;
    s->ownIndex = 1;
    s->tableA[2].inUse = 1;
    s->tableA[2].peerIndex = 1;
    s->tableA[3].inUse = 1;
    s->tableA[3].peerIndex = 0; // another machine's player
    // Only entries whose peerIndex equals this machine's ownIndex take the ready mark, so entry 3
    // stays 0.
    qOnlineSetMemberReady(2);
    qOnlineSetMemberReady(3);
    EXPECT_EQ(s->tableA[2].ready, 1);
    EXPECT_EQ(s->tableA[3].ready, 0);
    qOnlineClearMemberReady(2);
    EXPECT_EQ(s->tableA[2].ready, 0);
    s->userTable = nullptr;
    s->netSession = nullptr;
}
} // namespace
} // namespace onlinetest
