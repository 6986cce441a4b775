// What a game and the level's phases ask of the level that holds the games' sectors: a game's sector
// acquired (the level-ready step runs again for it) and released, and the IQ test's exam menu shown.
#pragma once

#include <cstdint>

class SectorHost
{
  public:
    virtual void AcquireGameSector(int32_t gameId) = 0;
    virtual void ReleaseGameSector(int32_t gameId) = 0;
    virtual void SetIQTestMenuOpen(bool open) = 0;

  protected:
    ~SectorHost() = default;
};

// The level's host while a level mode lives; null otherwise.
SectorHost* GetSectorHost();
void SetSectorHost(SectorHost* host);
