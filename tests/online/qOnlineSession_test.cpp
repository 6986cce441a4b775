// The session record's operations: state changes with slot resets, idle, players, ready and message buttons.
#include "OnlineTestSupport.h"

#include "online/qOnlineSlots.h"

namespace onlinetest
{
namespace
{
// Each test starts the online mode attached and keeps the session record in s. The tests read and
// set that record directly, while qOnlineSetState takes the sub-state first and the state second,
// as the checks below show.
class OnlineSessionTest : public OnlineTest
{
  protected:
    void SetUp() override
    {
        OnlineTest::SetUp();
        StartAttached();
        s = qOnlineGetSession();
    }
    OnlineSession* s = nullptr;
};

// A fresh session sits at state 1 and the idle sub-state. Its name and player count come from the
// attached start. Sub-state 29 in state 3 counts as in progress.
TEST_F(OnlineSessionTest, NewSessionIsIdleAndNotInProgress)
{
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_IDLE);
    EXPECT_STREQ(s->gameName, "TarskTech Test");
    EXPECT_EQ(s->maxPlayers, 4);
    EXPECT_FALSE(qOnlineIsSessionInProgress());
    qOnlineSetState(29, 3);
    EXPECT_TRUE(qOnlineIsSessionInProgress());
    qOnlineSetState(0, 24); // a leaderboard upload is no session in progress
    EXPECT_EQ(s->subState, 29); // sub-state 0 keeps the sub-state
    EXPECT_FALSE(qOnlineIsSessionInProgress());
}

// The count and array passed to qOnlineSetState name the slots to reset. Listed slot 6, a shown
// list holding 3 items, drops to count 0 and stays selectable. Listed slot 3 loses its flags. The
// status timer's key is cleared. Unlisted slot 9 keeps its count until the return to idle.
TEST_F(OnlineSessionTest, SetStateResetsTheListedSlots)
{
    state.displaySlots[3].flags = ONLINE_SLOT_SHOWN;
    state.displaySlots[6].flags = ONLINE_SLOT_SHOWN | ONLINE_SLOT_LIST;
    state.displaySlots[6].count = 3;
    state.displaySlots[9].count = 1;
    // The timer is armed only so the state change can be seen clearing its key.
    qOnlineSetStatusTimer(250, 0x1234);
    const int32_t slots[] = {6, 3};
    qOnlineSetState(40, 8, 2, slots);
    EXPECT_EQ(state.isInGameState, 1);
    EXPECT_EQ(state.displaySlots[6].count, 0);
    EXPECT_EQ(state.displaySlots[6].selectable, 1);
    EXPECT_EQ(state.displaySlots[3].flags, 0u);
    EXPECT_EQ(s->statusTimer.textKey, 0u);
    EXPECT_EQ(state.displaySlots[9].count, 1); // not listed
    // Set by hand so the return to idle can be seen clearing it along with menuVisible.
    state.menuShown = 1;
    qOnlineReturnToIdle();
    EXPECT_EQ(s->state, 1);
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_IDLE);
    EXPECT_EQ(state.displaySlots[9].count, 0);
    EXPECT_EQ(state.menuShown, 0);
    EXPECT_EQ(state.menuVisible, 0);
}

// Cancelling returns a busy session to idle, but leaves one whose machine already reported idle (4)
// alone unless a leave is pending.
TEST_F(OnlineSessionTest, CancelReturnsABusySessionToIdle)
{
    // stepResult is what the interface's step reports. flags are the session flags before the
    // cancel. toIdle is whether the cancel should leave the session at the idle sub-state.
    struct Case
    {
        int32_t stepResult;
        uint32_t flags;
        bool toIdle;
    };
    const Case cases[] = {{0, 0, true}, {4, 0, false}, {4, 0x80000, true}, {5, 0, true}};
    for (const Case& c : cases)
    {
        // Each case re-enters sub-state 29 of state 3 first, so no case depends on the one before.
        qOnlineSetState(29, 3);
        qOnlineGetInterface()->stepResult = c.stepResult;
        s->flags = c.flags;
        // The cancel returns 1 whenever the online mode runs, whether or not the session moved to
        // idle.
        EXPECT_EQ(qOnlineCancelSession(), 1) << c.stepResult;
        EXPECT_EQ(s->subState == ONLINE_SUBSTATE_IDLE, c.toIdle) << c.stepResult << " " << c.flags;
    }
    qOnlineDetach();
    EXPECT_EQ(qOnlineCancelSession(), 0); // the online mode is not running
}

// Index 4 is refused along with -1, 16 and 1000, while 3 is accepted, so with this session's four
// players the valid indices are 0 to 3.
TEST_F(OnlineSessionTest, GetPlayerRefusesIndicesOutsideTheSession)
{
    s->tableAValid = 1;
    s->tableBValid = 1;
    for (int32_t table : {0, 1})
        for (int32_t index : {-1, 4, 16, 1000})
            EXPECT_EQ(qOnlineGetPlayer(index, table), nullptr) << index;
    // With no table argument, table A is used. Table 1 is table B, and any other table number,
    // such as 2, gives nullptr.
    EXPECT_EQ(qOnlineGetPlayer(3), &s->tableA[3]);
    EXPECT_EQ(qOnlineGetPlayer(3, 1), &s->tableB[3]);
    EXPECT_EQ(qOnlineGetPlayer(3, 2), nullptr);
    // A table that holds no data answers none.
    s->tableBValid = 0;
    EXPECT_EQ(qOnlineGetPlayer(3, 1), nullptr);
    s->tableAValid = 0;
    EXPECT_EQ(qOnlineGetPlayer(0), nullptr);
}

// Ready marks are set only once both userTable and netSession are non-null, and only on records
// whose peerIndex is 0. Record 2, with peerIndex 3, stays unready. Indices 16 and -3 change
// nothing.
TEST_F(OnlineSessionTest, ReadyOnlyForThisMachinesRecordsWithATransport)
{
    s->tableA[1].inUse = 1;
    s->tableA[1].peerIndex = 0;
    s->tableA[2].inUse = 1;
    s->tableA[2].peerIndex = 3;
    qOnlineSetReady(1);
    EXPECT_EQ(s->tableA[1].ready, 0); // no user table yet
    NetUserTable* table = reinterpret_cast<NetUserTable*>(&s->tableB[0]);
    NetSession* net = reinterpret_cast<NetSession*>(&s->tableB[1]);
    s->userTable = table;
    s->netSession = net;
    qOnlineSetReady(1);
    qOnlineSetReady(2);
    qOnlineSetReady(16);
    qOnlineSetReady(-3);
    EXPECT_EQ(s->tableA[1].ready, 1);
    EXPECT_EQ(s->tableA[2].ready, 0); // another machine's
    s->tableA[2].ready = 1;
    qOnlineClearReady(1);
    EXPECT_EQ(s->tableA[1].ready, 0);
    // The clear-all reaches every record, including record 2's mark, which was set by hand for
    // another machine.
    qOnlineClearAllReady();
    EXPECT_EQ(s->tableA[2].ready, 0);
    s->userTable = nullptr;
    s->netSession = nullptr;
}

// At state 5, sub-state 60, an update that sees the service logged off opens a message. That
// message has no accept button, so accepting does nothing. Cancelling leads to state 3, sub-state
// 32. A second cancel outside a message changes nothing.
TEST_F(OnlineSessionTest, SignOutMessageCancelLeadsToTheMenu)
{
    qOnlineUpdate();
    qOnlineSetState(60, 5);
    Service()->loggedOn = false;
    qOnlineUpdate();
    ASSERT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    qOnlineMessageAccept(); // no accept button
    EXPECT_EQ(s->subState, ONLINE_SUBSTATE_MESSAGE);
    qOnlineMessageCancel();
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(s->subState, 32);
    qOnlineMessageCancel(); // not in a message any more
    EXPECT_EQ(s->subState, 32);
}
} // namespace
} // namespace onlinetest
