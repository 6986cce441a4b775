// The game level's sectors: a count per sector of the games that need it; the first acquire loads the
// sector's package, the last release (or a reset) unloads it.
#pragma once

#include <cstdint>

#include "game/level/SectorLoader.h"
#include "game/level/SectorTable.h"

class CFMode_World;

class SectorSet
{
  public:
    // factory null: the world's loaders.
    explicit SectorSet(SectorLoaderFactory factory = nullptr);
    ~SectorSet(); // reset, then the loaders from the last down
    SectorSet(const SectorSet&) = delete;
    SectorSet& operator=(const SectorSet&) = delete;

    // A new owner resets what the old one had.
    void SetOwner(CFMode_World* owner);
    void AcquireForGame(int32_t gameId);
    // The last release closes the sector only once it has merged; one still loading is left to the
    // next reset.
    void ReleaseForGame(int32_t gameId);
    // Every acquired sector has arrived (true with none acquired). One that has not after 10 s is
    // logged once; the level keeps waiting for it.
    bool AllLoaded();
    // An acquired sector is still on its way (one whose package failed is not).
    bool AnyLoading();
    // Merges every acquired sector not yet merged and hides its nodes.
    void ActivateLoaded();
    void Reset();

    int32_t Count(int32_t index) const;
    SectorLoader* Loader(int32_t index) const;
    CFMode_World* Owner() const { return m_owner; }
    // The clock the wait is measured with (milliseconds); null: the kernel's ticks.
    void SetClock(float (*nowMs)()) { m_clock = nowMs; }

  private:
    float Now() const;

    int32_t m_counts[kSectorCount] = {};
    SectorLoader* m_loaders[kSectorCount] = {};
    float m_openedAt[kSectorCount] = {};
    bool m_waitLogged[kSectorCount] = {};
    CFMode_World* m_owner = nullptr;
    float (*m_clock)() = nullptr;
};
