// Online session messages on transport packet type 37: builders (byte-exact, header included) and the
// host's and client's handlers. Packets are outside input: each is checked before it touches a record.
#pragma once

#include <cstdint>

struct OnlinePlayerRecord;

constexpr int ONLINE_PACKET_TYPE = 37;
constexpr uint32_t ONLINE_MSG_PLAYER_INFO = 0;
constexpr uint32_t ONLINE_MSG_GAME_STARTING = 1;
constexpr uint32_t ONLINE_MSG_SETTINGS = 2;
constexpr uint32_t ONLINE_MSG_GAME_ENDED = 3;
constexpr uint32_t ONLINE_MSG_CLOCK = 13;
constexpr uint32_t ONLINE_MSG_STATUS = 14;
constexpr uint32_t ONLINE_MSG_RECORDS_ALL = 15;
constexpr uint32_t ONLINE_MSG_HOST_QUITS = 18;
constexpr uint32_t ONLINE_MSG_RECORDS = 19;
constexpr uint32_t ONLINE_MSG_ACKNOWLEDGE = 20;
constexpr int32_t ONLINE_RECORDS_PER_PACKET = 7; // 504 bytes of entries

// Each builder writes the whole packet into out (room for the length it answers) and answers its length.
int32_t qOnlineBuildPlayerInfo(uint8_t* out, const OnlinePlayerRecord* record, int sender);
int32_t qOnlineBuildGameStarting(uint8_t* out, uint8_t flag, int sender, int addressed);
// Kind 2 from the session's slot counts and the attached state record's settings.
int32_t qOnlineBuildSettings(uint8_t* out, int32_t publicUsed, int32_t privateUsed, int sender, int addressed);
int32_t qOnlineBuildGameEnded(uint8_t* out, uint32_t quitNotice, int sender);
// Kind 14 from table A over maxPlayers entries (at most 16).
int32_t qOnlineBuildStatus(uint8_t* out, int32_t maxPlayers, int sender, int addressed);
int32_t qOnlineBuildHostQuits(uint8_t* out, int sender);
// Kind 19 with up to seven entries of the given record indices.
int32_t qOnlineBuildRecords(uint8_t* out, const int32_t* indices, int32_t count, int sender, int addressed);
// Kind 20 with the keys of a row: one key per set bit of mask, in ascending order.
int32_t qOnlineBuildAcknowledgement(uint8_t* out, uint64_t mask, const uint32_t* keys, int sender);
// The largest packet a builder writes.
constexpr int32_t ONLINE_MESSAGE_MAX = 16 + 72 * ONLINE_RECORDS_PER_PACKET;

// Apply a received type-37 packet of length bytes (header included). 1 applied, 0 refused or ignored.
// A client takes every host kind (1, 2, 3, 13, 14, 15, 18, 19) only from index 0.
int qOnlineHandleHostMessage(const uint8_t* packet, uint32_t length);
int qOnlineHandleClientMessage(const uint8_t* packet, uint32_t length);
// Where built messages go: (to index, or -1 for all, packet, length, flags) -> bytes taken, 0 refused.
// The default sends through the session's transport (qNetSendTo / qNetSendAll); tests replace it.
using OnlineMessageSendFn = uint32_t (*)(int index, uint8_t* packet, int length, int flags);
void qOnlineSetMessageSendHook(OnlineMessageSendFn send);

// Kind 14 of the changed entries (a client: only its own records), clearing their changed bits;
// nothing is sent when none changed. 1 when sent.
int qOnlineSendStatus(int32_t ownIndex);
// The per-frame player status update of states 7 and 8.
void qOnlineUpdatePlayerStatus();

// The host's own row of name keys from table A's joined records.
void qOnlineRefreshNameKeys(int32_t row);

// Host: kind 1 (flag) and kind 2 to each remote joined player's peer; the number of peers sent to.
int qOnlineSendGameStarting(uint8_t flag);
int qOnlineSendSettings();
// Client: kind 0 to the host describing the local user as record index; 1 when sent.
int qOnlineSendPlayerInfo(int32_t index);
// Host: kind 3 to all with the quit-notice word; 1 when sent.
int qOnlineSendGameEnded();
// Host: kind 18 to all, once, with a user table and a transport session; 1 when sent.
int qOnlineSendHostQuit();
// Client: kind 20 with the keys of its own row; 1 when sent.
int qOnlineSendAcknowledgement();
// Host, once a frame: kind 19 to the next connected peer with the joined records whose name key it has
// not acknowledged (at most seven); its row waits up to 1500 ms for the acknowledgement.
void qOnlineSendRecords();
// Host, each lobby frame: join states move on (1 to 2, 2 to 4, 5 to free, 6 to 4); a change sends
// the settings; then the record synchronisation.
void qOnlineUpdateLobbyPlayers();
