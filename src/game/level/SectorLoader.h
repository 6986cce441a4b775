// One sector's package as the level loads it: configured, opened, reported loaded, merged into the
// level's world and closed again.
#pragma once

#include <cstdint>

class CFMode_World;
class Sector;

class SectorLoader
{
  public:
    enum : int32_t
    {
        STATE_IDLE = 0,
        STATE_LOADING = 1,
        STATE_LOADED = 2,
        STATE_MERGED = 3,
    };

    virtual ~SectorLoader() = default;
    virtual void Configure(const char* sectorName, const char* packagePath, CFMode_World* owner) = 0;
    virtual void Open() = 0;
    // True once the package has arrived (loaded or merged).
    virtual bool Attach() = 0;
    // Into the owner's world; the state becomes merged.
    virtual void Merge() = 0;
    // Back to idle, the package released.
    virtual void Close() = 0;
    virtual int32_t State() const = 0;
    // The package can no longer arrive (its world stopped).
    virtual bool Failed() const { return false; }
    // The sectors that joined the owner's world by the merge.
    virtual int32_t MergedCount() const { return 0; }
    virtual Sector* MergedSector(int32_t) const { return nullptr; }
};

// Makes the loader of one sector slot.
using SectorLoaderFactory = SectorLoader* (*)();
