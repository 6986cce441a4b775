// The framework's small queries of the online layer's published session: the page of each online state,
// the listed matches and their names, the online user and the screen-message keys of players coming and
// going. Each answers as with no session when none is published.
#pragma once

#include <cstdint>

class CUser;

constexpr int32_t kOnlineNoPage = 42;
constexpr int32_t kOnlineLobbyPage = 15;

// The main-menu page of an online state (42 for a state without one).
int32_t OnlinePageOfState(int32_t state);

int32_t GetOnlineState();
int32_t GetOnlineSubState();
int32_t GetListedMatchCount();
bool IsMatchBeingQueried(int32_t index);
int32_t GetAvailableMatchCount();
// The list index of the n-th available match (from 0), -1 when there are fewer.
int32_t GetAvailableMatchIndex(int32_t n);
// The n-th available match's name, else "Unknown match index" or "Reading Game Information..."; the
// answer lives in a shared buffer the next call overwrites.
const char* GetMatchName(int32_t index);
// This machine's peer index, 254 without a session.
uint8_t GetOwnPeerIndex();

// The user who started the online menus (null until then).
CUser* GetOnlineUser();
void SetOnlineUser(CUser* user);

// The screen-message key for a remote player who joined or left, by framework state (1 front end).
uint32_t OnlinePlayerMessageKey(bool joined, int32_t frameworkState);
