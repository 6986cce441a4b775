// The session players watcher: announces session members joining and leaving to the users, the lobby and
// the screen messages, from the published member list's presence.
#pragma once

#include <cstdint>

#include "framework/utils/FrameworkUtilities.h"
#include "online/qOnlineServices.h"

class CUser;

constexpr int32_t kPlayerNameBuffers = 10;
constexpr float kPlayerNameHoldSeconds = 8.0f;

struct PlayerNameBuffer
{
    char16_t name[ONLINE_SERVICE_NAME_UNITS];
    Stopwatch timer;
    bool inUse = false;
};

// The user of a player slot: this machine's local user for a local member, else the remote user given to
// that slot; null when there is none.
using PlayerUserLookup = CUser* (*)(int32_t player, bool local);

class SessionPlayersWatcher
{
  public:
    SessionPlayersWatcher();
    void Update();
    // The first buffer free or held 8 s or more, filled with a bounded copy of the name; null when none.
    PlayerNameBuffer* TakeNameBuffer(const char16_t* name);

    PlayerUserLookup userOf;
    int32_t (*frameworkState)(); // the core manager's state (tests give their own)
    uint32_t lastMask = 0;
    PlayerNameBuffer buffers[kPlayerNameBuffers];
    bool wasRemote[ONLINE_SERVICE_MEMBERS] = {};
    char16_t names[ONLINE_SERVICE_MEMBERS][ONLINE_SERVICE_NAME_UNITS] = {}; // as they joined
    CUser* users[ONLINE_SERVICE_MEMBERS] = {};

  private:
    void Announce(int32_t player, bool joined);
};
