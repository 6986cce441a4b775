// The games of a session, found by id: what a game that asks other games for its questions holds.
#pragma once

#include <cstdint>

class GameComponent;

class MiniGameLookup
{
  public:
    // The game of that id, or the session's stand-in game for an id it has none of.
    virtual GameComponent* FindMiniGame(int32_t id) = 0;

  protected:
    ~MiniGameLookup() = default;
};
