// The session state machine: one step a frame of the sub-machine of the session's state, and the entry
// points the online menus and dialogs call. Main thread only.
#pragma once

#include <cstdint>

// Message and cancel text keys of the machine.
constexpr uint32_t ONLINE_TEXT_BACK = 0xAF4ACA09;
constexpr uint32_t ONLINE_TEXT_LOBBY_FAILED = 0x86BC7D51;
constexpr uint32_t ONLINE_TEXT_HOST_REJECTED = 0x16F9659E;
constexpr uint32_t ONLINE_TEXT_HOST_FULL = 0xF1882600;
constexpr uint32_t ONLINE_TEXT_HOST_LOST = 0x2A77C594;
constexpr uint32_t ONLINE_TEXT_CONNECT_FAILED = 0x12387829;
constexpr uint32_t ONLINE_TEXT_ALL_LEFT = 0x9D2429D6;
constexpr uint32_t ONLINE_TEXT_HOST_QUIT = 0x23F5FEFA;
constexpr uint32_t ONLINE_TEXT_SESSION_LOST = 0x2734E34D;
constexpr uint32_t ONLINE_TEXT_PLAYER_REMOVED = 0x0A02020E;
constexpr uint32_t ONLINE_TEXT_CREATING = 0x3F0E996A;
constexpr uint32_t ONLINE_TEXT_ABANDONING = 0x3BCF84DD;
constexpr uint32_t ONLINE_TEXT_SEARCHING = 0x98FB2D54;
constexpr uint32_t ONLINE_TEXT_NO_LOCAL_PLAYER = 0x9B902B35;
constexpr uint32_t ONLINE_TEXT_JOIN_ACCEPT = 0xE79B3733;
constexpr uint32_t ONLINE_TEXT_INVITE_NO_GAME = 0xA8CB10F7;
constexpr uint32_t ONLINE_TEXT_INVITE_RETRY = 0xA6C8F167;
constexpr uint32_t ONLINE_TEXT_INVITE_JOINING = 0x2588D4D8;

constexpr uint32_t ONLINE_FLAGS_KEPT_ON_CONNECT = 0xFF417003;
constexpr int32_t ONLINE_CONNECT_TIMEOUT_MS = 30000;
constexpr int32_t ONLINE_TABLE_TIMEOUT_MS = 12000;

// Shows the stored message again with these buttons.
void qOnlineShowStoredMessage(uint32_t acceptTextKey, int32_t acceptState, int32_t acceptSubState,
                              uint32_t cancelTextKey, int32_t cancelState, int32_t cancelSubState);
// Leaves the online menus: idle with every slot reset, the status texts refreshed, no dialog.
void qOnlineLeaveOnline();
// The step of the session's current state; its result is the step result of the client layer.
int32_t qOnlineStepMachine();

// Menu entries: each acts in state 3 only, with local players.
int qOnlineMenuHost();
int qOnlineMenuQuickMatch(int32_t count);
int qOnlineMenuCustomMatch();
// Joins the list entry: the joining dialog, then sub-state 43 with the entry's index as the selection.
void qOnlineJoinListEntry(int32_t index);
// Lobby dialog buttons.
int qOnlineHostStartGame();
// With a lobby that is not joining, no game running and the transport session's flag 0x200000 clear:
// the game starts (sub-state 167); 1 when it does.
int qOnlineHostStartWhenReady();
int qOnlineHostLeaveLobby();
void qOnlineClientLeaveLobby();
// A leave request (silent: no host-quit notice); see the machine for who may leave when.
int qOnlineRequestLeave(int32_t silent);
// Dialog buttons: join the lobby list's selection; leave the online menu; back from the post-game
// screens; back from the list or the search; refresh the list; host from the list; cancel creating.
void qOnlineJoinSelected();
void qOnlineMenuLeave(int32_t controller);
void qOnlinePostGameBackHost(int32_t controller);
void qOnlinePostGameBackClient(int32_t controller);
void qOnlineListBack(int32_t controller);
void qOnlineSearchCancel(int32_t controller);
void qOnlineListRefresh(int32_t controller);
void qOnlineHostFromList(int32_t controller);
void qOnlineCreatingCancel(int32_t controller);
