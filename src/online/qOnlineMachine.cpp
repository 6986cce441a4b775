// The session state machine: the message step (state 1), the lobby flow (states 5, 9, 10) and the lobby
// and game step (states 7, 8) over the session record, with the lobby and peer layers behind their hooks.
#include "online/qOnlineMachine.h"

#include "kernel/qkKernel.h"
#include "online/qNetSession.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineDialogs.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineLobbyHooks.h"
#include "online/qOnlineMessages.h"
#include "online/qOnlineSession.h"
#include "online/qOnlineSlots.h"

#include <cstring>
#include <initializer_list>

namespace
{
OnlineSession& S()
{
    return *qOnlineGetSession();
}

OnlineState* State()
{
    return qOnlineGetOnlineState();
}

void Go(int32_t subState, int32_t state = 0)
{
    qOnlineSetState(subState, state);
}

// The slot ids go in as a count and a pointer into the initializer list, whose backing array lives
// only until the end of the call, so qOnlineSetState has to finish with the ids before it returns.
void GoResetting(int32_t subState, int32_t state, std::initializer_list<int32_t> slots)
{
    qOnlineSetState(subState, state, int32_t(slots.size()), slots.begin());
}

// Message M with a cancel button C leading to state/sub-state.
void Message(uint32_t key, uint32_t cancelKey, int32_t cancelState, int32_t cancelSubState)
{
    // The accept text and accept target are passed as zero, so the caller chooses only the shown
    // text, the cancel text and the state and sub-state that cancel leads to.
    qOnlineShowMessage(key, 0, 0, 0, cancelKey, cancelState, cancelSubState, 1);
}

void ShowDialog(int32_t dialog)
{
    qOnlineSetDialog(dialog);
}

void ClearDialog()
{
    qOnlineClearDialog();
}

// NoteTime and MsSinceNoted share notedTicks, so every NoteTime restarts the clock; cases 172 and
// 179 measure their timeouts from the most recent call, e.g. 172 notes again on success so 179's
// table timeout counts from the connection and not from 171.
void NoteTime()
{
    S().notedTicks = qkKernelTicksNow();
}

double MsSinceNoted()
{
    return qkKernelTicksToMilliseconds(qkKernelTicksNow() - S().notedTicks);
}

// Does nothing when there is no online state, as do the other State() writes in this file.
void SetMenuVisible(int32_t visible)
{
    if (OnlineState* st = State())
        st->menuVisible = visible;
}

// Only joinModeWord is reset, to -1; cases 42, 57 and 63 call this before a new list or lobby.
void ResetJoinFields()
{
    S().joinModeWord = -1;
}

// Empties both player tables and the sync rows and marks both tables invalid; cases 162, 171 and
// 219 call it before building a host table, connecting, or joining an invitation, so no record
// from an earlier lobby survives.
void ResetPlayerTables()
{
    OnlineSession& s = S();
    if (OnlineState* st = State())
    {
        st->joinedMask = 0;
        st->lobbyChanged = 0;
    }
    std::memset(s.tableA, 0, sizeof(s.tableA));
    std::memset(s.tableB, 0, sizeof(s.tableB));
    std::memset(s.syncRows, 0, sizeof(s.syncRows));
    s.tableAValid = 0;
    s.tableBValid = 0;
    s.playerCount = 0;
}

// Snapshots table A into table B when the host starts a game (case 167), zeroing only tableBWord
// in each copy; the copy length is sizeof(tableB), so both tables must keep the same size, and
// BackToHostLobby, 172 and 178 later drop the valid mark.
void TakeTableB()
{
    OnlineSession& s = S();
    std::memcpy(s.tableB, s.tableA, sizeof(s.tableB));
    for (OnlinePlayerRecord& r : s.tableB)
        r.tableBWord = 0;
    s.tableBValid = 1;
}

// Passing 0xFFFFFFFF, as case 114 does, clears every transport bit; without an attached transport
// session nothing happens.
void ClearTransportFlag(uint32_t flag)
{
    if (NetSession* net = S().netSession)
        net->flags &= ~flag;
}

// After the hook ends the lobby network, the session forgets its user table and transport pointers
// and invalidates both tables, so later checks such as s.userTable in Leave and ClearTransportFlag
// find nothing to act on.
void EndLobbyNetwork()
{
    OnlineSession& s = S();
    qOnlineLobby().endLobbyNetwork();
    s.userTable = nullptr;
    s.netSession = nullptr;
    s.tableAValid = 0;
    s.tableBValid = 0;
}

// Every caller clears 0x4 in the session flags before calling this, so the callback runs with the
// game already marked stopped.
void CallGameStopped()
{
    if (OnlineState* st = State(); st && st->gameStoppedCallback)
        st->gameStoppedCallback(st->user);
}

// The host's game is over: marks cleared, the transport game left, back in the lobby.
void FinishGame()
{
    // Shared by case 191, which sends the game-ended notice first, and case 192, which does not;
    // the transport game is left before the host lobby dialog is shown again.
    qOnlineClearAllReady();
    qOnlineLobby().leaveNetworkGame();
    qOnlineResetSlot(7);
    ClearTransportFlag(0x400);
    ShowDialog(ONLINE_DIALOG_HOST_LOBBY);
    S().listBuilt = 0;
    qOnlineLeaderboardStopPass();
    SetMenuVisible(1);
    qOnlineLeaderboardClearPending();
}

// The failure message of a client's connection by its cause.
uint32_t ConnectFailureText(uint32_t flags)
{
    // The tests are ordered, so 0x400 wins over 0x20000, which wins over 0x40000: flags 0x20400
    // give ONLINE_TEXT_HOST_REJECTED, and a plain timeout with only 0x200 set gives
    // ONLINE_TEXT_CONNECT_FAILED.
    if (flags & 0x400)
        return ONLINE_TEXT_HOST_REJECTED;
    if (flags & 0x20000)
        return ONLINE_TEXT_HOST_FULL;
    if (flags & 0x40000)
        return ONLINE_TEXT_HOST_LOST;
    return ONLINE_TEXT_CONNECT_FAILED;
}

// Index 0 is the host's own record (case 162), so this needs a client index that is within both
// maxPlayers and the array and whose record has reached joinState 4; for example, ownIndex 2 with
// maxPlayers 2 fails.
bool LocalPlayerInTableA()
{
    const OnlineSession& s = S();
    return s.ownIndex > 0 && s.ownIndex < s.maxPlayers && s.ownIndex < ONLINE_MAX_PLAYERS &&
           s.tableA[s.ownIndex].joinState == 4;
}

// Case 162 builds the host's record with peerIndex 0, so only joined records with a nonzero
// peerIndex count; case 185 ends the host's game when this returns false.
bool RemotePlayerJoined()
{
    const OnlineSession& s = S();
    for (int32_t i = 0; i < s.maxPlayers && i < ONLINE_MAX_PLAYERS; ++i)
        if (s.tableA[i].joinState == 4 && s.tableA[i].peerIndex != 0)
            return true;
    return false;
}

// Sub-state 3 returns 5 to the caller of qOnlineStepMachine; sub-state 63 sets the refresh flag
// and hands hosting over to state 5, where StepLobbyFlow creates the lobby.
int32_t StepMessage()
{
    OnlineSession& s = S();
    switch (s.subState)
    {
    case 3:
        return 5;
    case 63:
        s.localPlayerRefreshPending = 1;
        Go(63, 5);
        return 0;
    default:
        return 0;
    }
}

// Sub-state 30, set here, publishes the menu list on each frame until the player picks an entry.
void ShowMenu()
{
    qOnlineChooseMenuSet();
    ShowDialog(ONLINE_DIALOG_MENU);
    Go(30);
}

int32_t StepMenu()
{
    OnlineSession& s = S();
    OnlineState* st = State();
    const OnlineLobbyHooks& lobby = qOnlineLobby();
    switch (s.subState)
    {
    // Sub-states 11 and 13 both rejoin the entry check at 29; 13 also ends the network and deletes
    // the lobby objects first.
    case 11:
        Go(29);
        return 0;
    case 13:
        Go(29);
        EndLobbyNetwork();
        lobby.deleteLobbyObjects();
        return 0;
    case 21:
        // The not-signed-in message's cancel leads to 32, which leaves online entirely.
        Message(ONLINE_TEXT_NOT_SIGNED_IN, ONLINE_TEXT_CANCEL, 3, 32);
        if (st)
            st->menuShown = 0;
        return 0;
    case 22:
        Go(32);
        return 0;
    case 29:
        if (OnlineInterface* record = qOnlineGetInterface())
            record->refreshRequest = 1;
        if (st)
        {
            st->menuShown = 0;
            st->menuVisible = 1;
        }
        // While the overlay is active, sub-state 29 waits and repeats this check on the next
        // frame; the refresh request above is raised on every one of these frames.
        if (qOnlineIsOverlayActive())
            return 0;
        // Sign-in status 2 is the only result that opens the menu; any other value goes to 21 and
        // shows the not-signed-in message.
        if (qOnlineGetSignInStatus(0) == 2)
        {
            s.localPlayerRefreshPending = 1;
            ShowMenu();
        }
        else
            Go(21);
        return 0;
    case 30:
        if (st)
            st->menuShown = 1;
        qOnlinePublishMenuList();
        return 0;
    case 31:
        if (st)
            st->menuShown = 0;
        // Sub-state 31 is the cancel target of ListFailure and of the lobby messages; it clears
        // the status timer and slots 3 and 2 before tearing down, so the menu reopens with no
        // leftover status.
        s.statusTimer = {};
        qOnlineResetSlot(3);
        qOnlineResetSlot(2);
        lobby.deleteLobbyObjects();
        EndLobbyNetwork();
        ShowMenu();
        return 0;
    case 32:
        EndLobbyNetwork();
        lobby.deleteLobbyObjects();
        qOnlineLeaveOnline();
        // After leaving online, StepMenu returns 5 from qOnlineStepMachine, as StepMessage does
        // for sub-state 3.
        return 5;
    default:
        return 0;
    }
}

void ListFailure(int32_t requestState)
{
    // A request state of 0 reports a connection failure, and any other failed state shows the
    // not-signed-in text; both lead back to menu sub-state 31.
    Message(requestState == 0 ? ONLINE_TEXT_CONNECT_FAILED : ONLINE_TEXT_NOT_SIGNED_IN, ONLINE_TEXT_BACK, 3, 31);
}

int32_t StepLobbyFlow()
{
    OnlineSession& s = S();
    OnlineState* st = State();
    const OnlineLobbyHooks& lobby = qOnlineLobby();
    // lobbyStep runs once per frame before the switch so cases 46, 65, 68 and 218 can read its
    // result: 0 keeps them waiting, 2 is success in 46 and 65, any other nonzero value is a
    // failure there, and in 68 and 218 any nonzero value ends the wait.
    const int32_t lobbyResult = lobby.lobbyStep();
    switch (s.subState)
    {
    // 42 is a custom list and 57 a quick match; requestedPlayers is 0 for custom and the count
    // stored by qOnlineMenuQuickMatch otherwise, and maxPlayers falls back to 1 when no positive
    // default exists.
    case 42:
    case 57:
    {
        const bool custom = s.subState == 42;
        ResetJoinFields();
        s.maxPlayers = st && st->defaultMaxPlayers > 0 ? st->defaultMaxPlayers : 1;
        ClearDialog();
        s.customList = custom ? 1 : 0;
        s.localUserIndex = 0;
        s.listShown = 0;
        s.requestedPlayers = custom ? 0 : s.requestedPlayersDefault;
        if (s.localPlayerCount > 0)
        {
            Go(custom ? 54 : 58);
            return 0;
        }
        lobby.deleteLobbyObjects();
        if (custom)
            Message(ONLINE_TEXT_NOT_SIGNED_IN, ONLINE_TEXT_CANCEL, 3, 31);
        else
            Message(ONLINE_TEXT_NO_LOCAL_PLAYER, ONLINE_TEXT_BACK, 3, 31);
        return 0;
    }
    case 43:
        ClearDialog();
        // Sub-state 43 is reached through qOnlineJoinListEntry; if no lobby object can be made for
        // maxPlayers, 50 abandons the attempt.
        Go(lobby.createLobby(s.maxPlayers) ? 45 : 50);
        return 0;
    case 45:
        // Display slot 4's selection is written by qOnlineJoinListEntry and case 219; without an
        // online state entry 0 is joined.
        lobby.joinListEntry(st ? st->displaySlots[4].selection : 0);
        Go(46);
        return 0;
    case 46:
        if (lobbyResult == 2)
            Go(49);
        else if (lobbyResult != 0)
            qOnlineShowMessage(ONLINE_TEXT_LOBBY_FAILED, ONLINE_TEXT_JOIN_ACCEPT, 0, 67, 0, 0, 0, 1);
        return 1;
    case 49:
        // Clears 0x80 and 0x100, which StepLobbyAndGame turns into sub-states 190 and 188, so a
        // stale bit cannot redirect the new connection that state 7 begins at 171.
        s.flags &= ~0x180u;
        Go(171, 7);
        return 0;
    case 50:
        s.listShown = 0;
        ClearDialog();
        // Sub-state 50 is the common abandon path: the abandoning status shows with timer 0, and
        // GoResetting sends the flow to menu sub-state 31 in state 3 with every slot reset.
        qOnlineSetStatusTimer(0, ONLINE_TEXT_ABANDONING);
        lobby.deleteLobbyObjects();
        GoResetting(31, 3, {ONLINE_SLOT_ALL});
        return 0;
    case 51:
    {
        s.lobbyOwner = 0;
        const int32_t requestState = lobby.listRequestState();
        ClearDialog();
        // A request state of 1 right after the request moves to the searching poll at 52 with a
        // status timer of 20; any other value fails at once.
        if (requestState == 1)
        {
            Go(52);
            qOnlineSetStatusTimer(20, ONLINE_TEXT_SEARCHING);
        }
        else
            ListFailure(requestState);
        return 0;
    }
    case 52:
    {
        ShowDialog(ONLINE_DIALOG_SEARCHING);
        const int32_t requestState = lobby.listRequestState();
        // Request state 1 keeps polling; 5 with entries joins entry 0 at once, for custom and
        // quick lists alike; 5 with no entries, or 4, shows the list at 53; anything else fails.
        // For example, 5 with a count of 3 joins the first entry without showing the list.
        if (requestState == 1)
            return 1;
        if (requestState == 5)
        {
            s.listShown = 1;
            const int32_t count = lobby.listCount();
            if (st)
                st->listCount = count;
            if (count != 0)
            {
                qOnlineJoinListEntry(0);
                return 1;
            }
        }
        if (requestState == 4 || requestState == 5)
            Go(53);
        else
            ListFailure(requestState);
        return 1;
    }
    case 53:
        lobby.publishList();
        Go(55);
        if (OnlineDialogTable* list = qOnlineDialogTable(ONLINE_DIALOG_LIST))
            list->count = lobby.listCount();
        // A custom list shows the list or the empty-list dialog by count; a quick match shows one
        // of two empty dialogs, depending on whether a player count was requested. Sub-state 55
        // then republishes the list on each frame.
        if (s.customList)
            ShowDialog(lobby.listCount() > 0 ? ONLINE_DIALOG_LIST : ONLINE_DIALOG_EMPTY_LIST);
        else
            ShowDialog(s.requestedPlayersDefault ? ONLINE_DIALOG_QUICK_EMPTY_COUNT : ONLINE_DIALOG_QUICK_EMPTY);
        if (st)
            st->listCount = lobby.listCount();
        return 1;
    case 54:
    case 58:
    case 59:
        Go(59);
        // Success moves to 51, which reads the request state that the list request started.
        if (lobby.requestList(s.requestedPlayers))
            Go(51);
        else
            Message(ONLINE_TEXT_CONNECT_FAILED, ONLINE_TEXT_BACK, 3, 31);
        return 0;
    case 55:
        lobby.publishList();
        if (st)
            st->listCount = lobby.listCount();
        if (OnlineDialogTable* list = qOnlineDialogTable(ONLINE_DIALOG_LIST))
            list->count = lobby.listCount();
        return 0;
    case 56:
        ClearDialog();
        s.listShown = 0;
        if (lobby.requestList(s.requestedPlayers))
            Go(51);
        else
        {
            // A failed refresh abandons through 50, resetting slots 4 and 5, and clears the status
            // timer.
            GoResetting(50, 0, {4, 5});
            s.statusTimer = {};
        }
        return 0;
    case 217:
        // An accepted invitation: whatever runs is left, then the invitation's lobby is joined.
        if (qOnlineIsOverlayActive())
            return 0;
        if (!lobby.ensureNetworkGame())
        {
            // The retry button leads to 11, which re-enters the menu's sign-in check, and back
            // leads to 32, which leaves online.
            qOnlineShowMessage(ONLINE_TEXT_INVITE_NO_GAME, ONLINE_TEXT_INVITE_RETRY, 3, 11, ONLINE_TEXT_BACK, 3, 32, 1);
            return 0;
        }
        // A running game (0x4) is ended and the stopped callback run before the network game is
        // left.
        if (s.flags & 0x4)
        {
            qOnlineSendGameEnded();
            s.flags &= ~0x4u;
            CallGameStopped();
        }
        lobby.leaveNetworkGame();
        EndLobbyNetwork();
        s.customList = 1;
        // An existing lobby is left first and 218 waits for that to finish; with no lobby the join
        // starts at once at 219.
        if (lobby.lobbyExists())
        {
            lobby.startLeaving();
            Go(218);
        }
        else
            Go(219);
        return 0;
    case 218:
        if (lobbyResult != 0)
        {
            Go(219);
            s.listShown = 0;
            ClearDialog();
            lobby.deleteLobbyObjects();
        }
        return 0;
    case 219:
        ResetPlayerTables();
        s.invitationJoin = 1;
        // A failed invitation lookup abandons through 50.
        if (!lobby.listFromInvitation(s.requestedLobby))
        {
            Go(50);
            return 0;
        }
        if (st)
        {
            st->displaySlots[4].selection = 0;
            // listCount must be 1 before qOnlineJoinListEntry(0), which only records selection 0
            // when it is below listCount.
            st->listCount = 1;
        }
        s.listShown = 1;
        s.customList = 1;
        qOnlineJoinListEntry(0);
        s.joinedByInvite = 1;
        qOnlineSetStatusTimer(250, ONLINE_TEXT_INVITE_JOINING);
        return 0;
    case 63:
        ClearDialog();
        // Keeps only the ONLINE_FLAGS_KEPT_ON_CONNECT bits and creates a lobby object only if none
        // exists; a failed creation abandons through 50.
        s.flags &= ONLINE_FLAGS_KEPT_ON_CONNECT;
        ResetJoinFields();
        if (!lobby.lobbyExists() && !lobby.createLobby(s.maxPlayers))
        {
            Go(50);
            return 0;
        }
        // The name buffer is zeroed and strncpy copies at most size-1 bytes, so the name always
        // ends in a zero byte.
        std::memset(s.gameName, 0, sizeof(s.gameName));
        std::strncpy(s.gameName, "TarskTech Test", sizeof(s.gameName) - 1);
        Go(64);
        return 0;
    case 64:
    {
        // Example: attributes[3] = 0, defaultMaxPlayers = 4 and attributes[4] = 6 give wanted 4
        // and, when ONLINE_MAX_PLAYERS is at least 4, maxPlayers 4, privateSlots clamped to 4 and
        // publicSlots 0.
        s.privateSlots = st ? st->attributes[4] : 0;
        int32_t wanted = st ? st->attributes[3] : 0;
        if (wanted <= 0)
            wanted = st && st->defaultMaxPlayers > 0 ? st->defaultMaxPlayers : 1;
        s.maxPlayers = wanted > ONLINE_MAX_PLAYERS ? ONLINE_MAX_PLAYERS : wanted;
        if (s.privateSlots > s.maxPlayers)
            s.privateSlots = s.maxPlayers;
        if (s.privateSlots < 0)
            s.privateSlots = 0;
        s.publicSlots = s.maxPlayers - s.privateSlots;
        s.joinInProgressOption = st ? st->joinInProgressAllowed : 0;
        lobby.createSteamLobby();
        Go(65);
        ShowDialog(ONLINE_DIALOG_CREATING);
        qOnlineSetStatusTimer(250, ONLINE_TEXT_CREATING);
        return 0;
    }
    case 65:
        // Success goes through 66 to the host lobby at 162 in state 7; other nonzero results show
        // the failure, whose back button leads to 67.
        if (lobbyResult == 2)
            Go(66);
        else if (lobbyResult != 0)
            Message(ONLINE_TEXT_LOBBY_FAILED, ONLINE_TEXT_BACK, 0, 67);
        return 1;
    case 66:
        Go(162, 7);
        return 0;
    case 67:
        // With a lobby, leaving is started and 68 waits for lobbyStep to report; without one the
        // flow abandons directly through 50.
        if (lobby.lobbyExists())
        {
            lobby.startLeaving();
            qOnlineSetStatusTimer(0, ONLINE_TEXT_ABANDONING);
            NoteTime();
            Go(68);
        }
        else
            Go(50);
        return 0;
    case 68:
        if (lobbyResult != 0)
        {
            lobby.deleteLobbyObjects();
            Go(50);
        }
        return 1;
    default:
        // Any sub-state not listed here, in states 5, 9 or 10, abandons through 50.
        Go(50);
        return 0;
    }
}

// Leaving the lobby (166 and 175): the game or the lobby is ended, then the message of the cause.
void Leave()
{
    OnlineSession& s = S();
    // A running game is ended before the lobby is left; with no game, the host's first frame only
    // sends the quit notice and leaves sub-state 166 unchanged.
    if (s.flags & 0x4)
    {
        qOnlineSendGameEnded();
        s.flags &= ~0x80004u;
        CallGameStopped();
    }
    else if (s.ownIndex == 0 && s.userTable && !s.quitNoticeSent)
    {
        qOnlineSendHostQuit(); // reaches the clients before the lobby goes; the rest next frame
        return;
    }
    EndLobbyNetwork();
    s.flags &= ~0x80004u;
    qOnlineResetSlot(6);
    SetMenuVisible(1);
    if (OnlineState* st = State())
        st->joinedMask = 0;
    // The message depends on the flags. 0x800000 goes straight to the stored message. Otherwise
    // 0x8000 shows the host-quit text, no bit of 0x500000 returns silently to 67 in state 5, and
    // 0x100000 or 0x400000 shows the stored message; case 188, for example, sets 0x100000 before
    // sending the flow here.
    if (!(s.flags & 0x800000))
    {
        if (s.flags & 0x8000)
        {
            Message(ONLINE_TEXT_HOST_QUIT, ONLINE_TEXT_CANCEL, 5, 67);
            return;
        }
        if (!(s.flags & 0x500000))
        {
            ClearDialog();
            Go(67, 5);
            return;
        }
    }
    // 0xD00000 is 0x800000, 0x400000 and 0x100000 together, so the next leave starts with none of
    // these bits set.
    s.flags &= ~0xD00000u;
    qOnlineShowStoredMessage(0, 0, 0, ONLINE_TEXT_CANCEL, 5, 67);
}

// Clears 0x4, which qOnlineHostStartGame refuses while set, and 0x80000, which makes
// qOnlineRequestLeave return early; it also drops the table B snapshot so the next game takes a
// fresh one.
void BackToHostLobby(int32_t subState)
{
    OnlineSession& s = S();
    ShowDialog(ONLINE_DIALOG_HOST_LOBBY);
    GoResetting(subState, 0, {3});
    s.tableBValid = 0;
    s.flags &= ~0x80004u;
}

int32_t StepLobbyAndGame()
{
    OnlineSession& s = S();
    OnlineState* st = State();
    const OnlineLobbyHooks& lobby = qOnlineLobby();
    // Runs on every frame before the switch: the lobby step, the player status, and a pending
    // sync's acknowledgement. Flag 0x80 forces 190 and 0x100 forces 188 unless the flow is in 182
    // or 183; each flag is cleared when it is used, so it acts only once.
    lobby.lobbyStep();
    qOnlineUpdatePlayerStatus();
    if (s.syncNeeded)
    {
        qOnlineRefreshNameKeys(s.ownIndex);
        qOnlineSendAcknowledgement();
        s.syncNeeded = 0;
        s.listBuilt = 0;
    }
    if (s.flags & 0x80)
    {
        s.flags &= ~0x80u;
        Go(190);
    }
    if ((s.flags & 0x100) && s.subState != 182 && s.subState != 183)
    {
        s.flags &= ~0x100u;
        Go(188);
    }
    switch (s.subState)
    {
    case 114:
    case 116:
    {
        // 114 is the cancel target of a failed connection and clears every transport flag; 116
        // comes from qOnlineRequestLeave, keeps them and sets 0x80000. Both close the user table
        // and continue in Leave at 166.
        const bool requested = s.subState == 116;
        SetMenuVisible(1);
        if (!requested)
            ClearTransportFlag(0xFFFFFFFFu);
        lobby.closeUserTable();
        s.userTable = nullptr;
        s.playerCount = 0;
        Go(166);
        s.flags &= ~0x80004u;
        s.listBuilt = 0;
        if (requested)
            s.flags |= 0x80000;
        return 0;
    }
    case 154:
        ClearDialog();
        Go(163);
        s.flags |= 0x800;
        return 0;
    case 162:
    {
        ShowDialog(ONLINE_DIALOG_HOST_LOBBY);
        ResetPlayerTables();
        // Without a host user table the flow leaves at once through 166.
        if (!lobby.createHostUserTable())
        {
            Go(166);
            return 0;
        }
        s.ownIndex = 0;
        // The local user slot is chosen by localUserIndex & 3, so index 5 picks slot 1; an empty
        // slot leaves record 0 zeroed and the flow still moves on to 163.
        if (OnlineLocalPlayer* host = s.localUserSlots[s.localUserIndex & 3])
        {
            lobby.joinHostUser(host);
            OnlinePlayerRecord& r = s.tableA[0];
            qOnlineSetPlayerName(&r, reinterpret_cast<const uint8_t*>(host->name));
            r.index = 0;
            r.joinState = 4;
            r.inUse = 1;
            r.peerIndex = 0;
            r.recordFlags |= 0x2;
            r.privateSlot = host->joinFlag;
            r.valueB = s.defaultPlayerValue;
            r.valueA = host->value;
            r.newFlag = 1;
        }
        Go(163);
        return 0;
    }
    case 163:
        // While a game runs this case only clears the dialog; otherwise it refreshes keys, returns
        // to the host lobby and falls through, so 164's updates also run in the same frame.
        if (s.flags & 0x4)
        {
            ClearDialog();
            return 0;
        }
        qOnlineRefreshNameKeys(s.ownIndex);
        BackToHostLobby(164);
        [[fallthrough]];
    case 164:
        qOnlineUpdateLobbyPlayers();
        qOnlineUpdatePlayerList();
        return 0;
    case 166:
    case 175:
        Leave();
        return 0;
    case 167:
        // The snapshot is retaken on each frame until hostNetworkGame succeeds; only then are the
        // starting notice and 0x4 set.
        TakeTableB();
        if (!lobby.hostNetworkGame())
            return 0;
        Go(168);
        qOnlineSendGameStarting(0);
        s.flags |= 0x4;
        SetMenuVisible(0);
        return 0;
    case 168:
        if (lobby.networkGameReady())
            Go(169);
        return 0;
    case 169:
        // The host continues in state 8 at 185, resetting slot 6 and blanking slot 7's text before
        // the started callback.
        GoResetting(185, 8, {6});
        qOnlineSetSlotWideText(7, u"");
        ClearDialog();
        if (st && st->gameStartedCallback)
            st->gameStartedCallback(st->user);
        return 0;
    case 170:
        BackToHostLobby(164);
        SetMenuVisible(1);
        return 0;
    case 171:
        s.flags &= ONLINE_FLAGS_KEPT_ON_CONNECT;
        ShowDialog(ONLINE_DIALOG_CLIENT_LOBBY);
        s.listBuilt = 0;
        ResetPlayerTables();
        lobby.connectToHost();
        Go(172);
        // The connect timeout in 172 counts from this point.
        NoteTime();
        return 0;
    case 172:
        // The timeout adds 0x200 only when 0x20 has not arrived. On 0x20, 0x20 is replaced by
        // 0x800, the time is noted again for 179's table timeout, and the flow moves on. On 0x200,
        // message sub-state 1 shows the cause from ConnectFailureText, and its cancel leads to 114
        // in state 7.
        if (!(s.flags & 0x20) && MsSinceNoted() >= ONLINE_CONNECT_TIMEOUT_MS)
            s.flags |= 0x200;
        if (s.flags & 0x20)
        {
            Go(179);
            NoteTime();
            ShowDialog(ONLINE_DIALOG_CLIENT_LOBBY);
            s.listBuilt = 0;
            s.tableBValid = 0;
            s.flags = (s.flags & ~0x20u) | 0x800;
        }
        else if (s.flags & 0x200)
        {
            s.statusTimer = {};
            Go(1);
            Message(ConnectFailureText(s.flags), ONLINE_TEXT_CANCEL, 7, 114);
            s.flags &= ONLINE_FLAGS_KEPT_ON_CONNECT;
        }
        return 1;
    case 173:
        // Reshows the client lobby dialog whenever another path has cleared it.
        if (s.dialog == ONLINE_DIALOG_NONE)
        {
            ShowDialog(ONLINE_DIALOG_CLIENT_LOBBY);
            s.listBuilt = 0;
        }
        qOnlineUpdatePlayerList();
        return 0;
    case 176:
        // Sets 0x4 and hides the menu; 177 then moves the client into state 8 at 186.
        lobby.joinNetworkGame();
        s.flags |= 0x4;
        SetMenuVisible(0);
        GoResetting(177, 0, {ONLINE_SLOT_ALL});
        return 0;
    case 177:
        Go(186, 8);
        ClearDialog();
        if (st && st->gameStartedCallback)
            st->gameStartedCallback(st->user);
        return 0;
    case 178:
        ShowDialog(ONLINE_DIALOG_CLIENT_LOBBY);
        Go(173);
        s.flags &= ~0x80004u;
        s.tableBValid = 0;
        SetMenuVisible(1);
        return 0;
    case 179:
        // A 0x200 set elsewhere sends the flow back to 172 to report the failure. The table
        // timeout replaces every flag with exactly 0x200, so ConnectFailureText gives
        // ONLINE_TEXT_CONNECT_FAILED.
        if (s.flags & 0x200)
        {
            Go(172);
            return 0;
        }
        s.invitationJoin = 0;
        if (LocalPlayerInTableA())
        {
            Go(173);
            s.statusTimer = {};
            s.listBuilt = 0;
        }
        else if (MsSinceNoted() >= ONLINE_TABLE_TIMEOUT_MS)
        {
            s.flags = 0x200;
            Go(172);
        }
        return 0;
    case 181:
        // Without the post-game option the host returns straight to the lobby through 170.
        if (st && st->postGameOption)
        {
            qOnlineUpdateLobbyPlayers();
            ShowDialog(ONLINE_DIALOG_HOST_POST_GAME);
        }
        else
            Go(170);
        return 0;
    case 182:
        if (s.flags & 0x4)
        {
            ClearDialog();
            return 0;
        }
        // Without the post-game option the flow moves to 178 and runs this function once more, so
        // the client lobby appears in the same frame; that second pass repeats the per-frame work
        // above, and 178 does not recurse, so the depth stays at one.
        if (!(st && st->postGameOption))
        {
            Go(178);
            return StepLobbyAndGame();
        }
        ShowDialog(ONLINE_DIALOG_CLIENT_POST_GAME);
        return 0;
    case 183:
        if (!lobby.lobbyIsJoining())
            qOnlineUpdateLobbyPlayers();
        return 0;
    case 185:
        qOnlineUpdateLobbyPlayers();
        // Unless host option 0x8 is set, the game ends through 191 as soon as no remote player
        // remains joined; the host returns 8 on each frame, while a client in 186 returns 9.
        if (!(st && (st->hostOptions & 0x8)) && !RemotePlayerJoined())
            Go(191);
        return 8;
    case 186:
        return 9;
    case 187:
        lobby.leaveNetworkGame();
        ShowDialog(ONLINE_DIALOG_HOST_LOBBY);
        s.listBuilt = 0;
        ClearTransportFlag(0x400);
        return 0;
    case 188:
    {
        SetMenuVisible(1);
        ClearDialog();
        // 0x400000 chooses the removed text over session-lost, and 0x100000 makes Leave show the
        // stored message afterwards.
        const bool removed = (s.flags & 0x400000) != 0;
        s.flags &= ~0x400000u;
        qOnlineShowMessage(removed ? ONLINE_TEXT_PLAYER_REMOVED : ONLINE_TEXT_SESSION_LOST, 0, 0, 0,
                           ONLINE_TEXT_CANCEL, 7, 166, 0);
        s.flags |= 0x100000;
        Go(166);
        return 0;
    }
    case 189:
        // The host's leave request from qOnlineRequestLeave ends the game here and continues to
        // post-game 181, resetting slot 7.
        qOnlineSendGameEnded();
        qOnlineClearAllReady();
        lobby.leaveNetworkGame();
        ClearTransportFlag(0x400);
        ShowDialog(ONLINE_DIALOG_HOST_LOBBY);
        s.listBuilt = 0;
        s.flags &= ~0x4u;
        CallGameStopped();
        GoResetting(181, 7, {7});
        return 0;
    case 190:
        // Reached through flag 0x80; 0x8000 adds the all-left message, whose back button returns
        // to 182.
        SetMenuVisible(1);
        s.listBuilt = 0;
        qOnlineClearAllReady();
        s.flags &= ~0x4u;
        CallGameStopped();
        GoResetting(182, 7, {7});
        if (s.flags & 0x8000)
        {
            s.flags &= ~0x8000u;
            Message(ONLINE_TEXT_ALL_LEFT, ONLINE_TEXT_BACK, 7, 182);
        }
        return 0;
    case 191:
        qOnlineSendGameEnded();
        FinishGame();
        s.flags &= ~0x4u;
        CallGameStopped();
        // With 0x800000 set the host goes on to leave the lobby at 166; otherwise the all-left
        // message's cancel returns to 170.
        if (s.flags & 0x800000)
            Go(166, 7);
        else
        {
            Go(0, 7);
            Message(ONLINE_TEXT_ALL_LEFT, ONLINE_TEXT_CANCEL, 7, 170);
        }
        return 0;
    case 192:
        FinishGame();
        BackToHostLobby(164);
        return 0;
    default:
        return 0;
    }
}
} // namespace

// Reuses the text key held in the session's message record, with the caller's buttons; without a
// session it does nothing.
void qOnlineShowStoredMessage(uint32_t acceptTextKey, int32_t acceptState, int32_t acceptSubState,
                              uint32_t cancelTextKey, int32_t cancelState, int32_t cancelSubState)
{
    if (OnlineSession* s = qOnlineGetSession())
        qOnlineShowMessage(s->message.textKey, acceptTextKey, acceptState, acceptSubState, cancelTextKey, cancelState,
                           cancelSubState, 1);
}

void qOnlineLeaveOnline()
{
    if (!qOnlineGetSession())
        return;
    qOnlineReturnToIdle();
    qOnlineUpdateStateTexts();
    qOnlineClearDialog();
}

int32_t qOnlineStepMachine()
{
    OnlineSession* s = qOnlineGetSession();
    // Message and idle sub-states step nothing. The other return values come from the step
    // functions, such as 5 when the menu or message step finishes, 8 for the host in game and 9
    // for a client in game.
    if (!s || s->subState == ONLINE_SUBSTATE_MESSAGE || s->subState == ONLINE_SUBSTATE_IDLE)
        return 0;
    switch (s->state)
    {
    case 1:
        return StepMessage();
    case 3:
        return StepMenu();
    case 5:
    case 9:
    case 10:
        return StepLobbyFlow();
    case 7:
    case 8:
        return StepLobbyAndGame();
    case 24:
        return qOnlineLeaderboardStateStep();
    default:
        return 0;
    }
}

int qOnlineMenuHost()
{
    OnlineSession* s = qOnlineGetSession();
    // Only from menu state 3 with a local player; state 1's sub-state 63 sets the refresh flag and
    // forwards hosting to state 5.
    if (!s || s->state != 3 || s->localPlayerCount <= 0)
        return 0;
    GoResetting(63, 1, {1});
    return 1;
}

int qOnlineMenuQuickMatch(int32_t count)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->state != 3)
        return 0;
    s->requestedPlayers = 0;
    // The count is clamped to 0 and ONLINE_MAX_PLAYERS, e.g. -3 becomes 0; it is stored even when
    // the missing local player then makes this return 0.
    s->requestedPlayersDefault = count < 0 ? 0 : count > ONLINE_MAX_PLAYERS ? ONLINE_MAX_PLAYERS : count;
    if (s->localPlayerCount <= 0)
        return 0;
    GoResetting(57, 9, {1});
    return 1;
}

int qOnlineMenuCustomMatch()
{
    OnlineSession* s = qOnlineGetSession();
    if (!s || s->state != 3)
        return 0;
    // Both counts are zeroed, so case 42 requests an unfiltered custom list.
    s->requestedPlayersDefault = 0;
    s->requestedPlayers = 0;
    if (s->localPlayerCount <= 0)
        return 0;
    GoResetting(42, 10, {1});
    return 1;
}

void qOnlineJoinListEntry(int32_t index)
{
    OnlineSession* s = qOnlineGetSession();
    OnlineState* st = qOnlineGetOnlineState();
    if (!s)
        return;
    // The joining dialog and sub-state 43 are set for any index. Only an index below listCount
    // records the selection and starts the 500 timer; index 3 with listCount 3 keeps the old
    // selection, yet 43 still runs.
    ShowDialog(ONLINE_DIALOG_JOINING);
    GoResetting(43, 0, {4, 5});
    s->statusTimer.textKey = ONLINE_TEXT_CREATING;
    if (st && index >= 0 && index < st->listCount)
    {
        st->displaySlots[4].selection = index;
        if (OnlineDialogTable* list = qOnlineDialogTable(ONLINE_DIALOG_LIST))
            list->selection = index;
        Go(43);
        qOnlineSetStatusTimer(500, ONLINE_TEXT_CREATING);
    }
}

int qOnlineHostStartGame()
{
    OnlineSession* s = qOnlineGetSession();
    // Refused while 0x4 marks a game as started.
    if (!s || (s->flags & 0x4))
        return 0;
    ClearDialog();
    Go(167);
    return 1;
}

int qOnlineHostStartWhenReady()
{
    OnlineSession* s = qOnlineGetSession();
    const OnlineLobbyHooks& lobby = qOnlineLobby();
    // Also needs an existing lobby that is not joining and a transport without bit 0x200000.
    if (!s || !lobby.lobbyExists() || lobby.lobbyIsJoining() || (s->flags & 0x4))
        return 0;
    if (s->netSession && (s->netSession->flags & 0x200000u))
        return 0;
    ClearDialog();
    Go(167);
    return 1;
}

int qOnlineHostLeaveLobby()
{
    OnlineSession* s = qOnlineGetSession();
    // Refused during a game; in-game exits go through qOnlineRequestLeave instead.
    if (!s || (s->flags & 0x4))
        return 0;
    ClearDialog();
    Go(166);
    return 1;
}

void qOnlineClientLeaveLobby()
{
    if (!qOnlineGetSession())
        return;
    ClearDialog();
    Go(175, 7);
}

int qOnlineRequestLeave(int32_t silent)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return 0;
    const bool inLobby = s->state == 7 || s->state == 8;
    // A client (ownIndex not 0) may leave only from states 7 or 8 outside the message sub-state. A
    // host's silent request marks the quit notice as sent, so Leave skips it, even if this call
    // then returns 0. A set 0x80000 returns 1 without requesting 189 again.
    if (s->ownIndex != 0)
    {
        if (!inLobby || s->subState == ONLINE_SUBSTATE_MESSAGE)
            return 0;
        Go(116);
        s->flags |= 0x80000;
        return 1;
    }
    if (silent)
        s->quitNoticeSent = 1;
    if (s->flags & 0x80000)
        return 1;
    if (s->state == 3 || s->subState == ONLINE_SUBSTATE_MESSAGE || !inLobby)
        return 0;
    s->flags |= 0x80000;
    Go(189);
    return 1;
}

void qOnlineJoinSelected()
{
    OnlineSession* s = qOnlineGetSession();
    const OnlineDialogTable* list = qOnlineDialogTable(ONLINE_DIALOG_LIST);
    if (!s || !list)
        return;
    // Starts the clock for the join that qOnlineJoinListEntry triggers.
    NoteTime();
    qOnlineJoinListEntry(list->selection);
}

void qOnlineMenuLeave(int32_t)
{
    if (!qOnlineGetSession())
        return;
    ClearDialog();
    // Sub-state 32 in state 3 tears down the lobby and leaves online.
    Go(32, 3);
}

void qOnlinePostGameBackHost(int32_t)
{
    if (!qOnlineGetSession())
        return;
    // Slot 8 is reset for the post-game screens of both host (170) and client (178).
    GoResetting(170, 0, {8});
    ClearDialog();
}

void qOnlinePostGameBackClient(int32_t)
{
    if (!qOnlineGetSession())
        return;
    GoResetting(178, 0, {8});
    ClearDialog();
}

void qOnlineListBack(int32_t)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    // Abandons through 50 with slots 4 and 5 reset and the status timer cleared.
    GoResetting(50, 0, {4, 5});
    s->statusTimer = {};
    ClearDialog();
}

void qOnlineSearchCancel(int32_t controller)
{
    // The search is forgotten: a late answer no longer counts as a finished request.
    if (OnlineLobbyList* list = qOnlineGetLobbyList())
        list->requestState = 0;
    qOnlineListBack(controller);
}

void qOnlineListRefresh(int32_t)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    // A quick match restores its requested count, while a custom list keeps requestedPlayers at 0.
    if (s->requestedPlayersDefault)
        s->requestedPlayers = s->requestedPlayersDefault;
    GoResetting(56, 0, {4, 5});
    s->statusTimer = {};
}

void qOnlineHostFromList(int32_t)
{
    OnlineSession* s = qOnlineGetSession();
    if (!s)
        return;
    // Hosting restarts at sub-state 63 in state 5.
    Go(63, 5);
    s->statusTimer = {};
    ClearDialog();
}

void qOnlineCreatingCancel(int32_t)
{
    if (!qOnlineGetSession())
        return;
    // Sub-state 67 leaves any lobby that creation has already made, then abandons through 50.
    Go(67, 5);
    ClearDialog();
}
