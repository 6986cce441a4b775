// The sector loader over the world's sector listener: the package opens as a world of its own on the
// owner's mode stack and its sector moves into the owner's world.
#pragma once

#include "game/level/SectorLoader.h"
#include "world/NodeReferences.h"

class WorldSectorLoader : public SectorLoader
{
  public:
    ~WorldSectorLoader() override;
    void Configure(const char* sectorName, const char* packagePath, CFMode_World* owner) override;
    void Open() override;
    bool Attach() override;
    void Merge() override;
    void Close() override;
    int32_t State() const override { return m_listener.state; }
    bool Failed() const override;
    int32_t MergedCount() const override;
    Sector* MergedSector(int32_t index) const override;

    static SectorLoader* Create();

  private:
    SectorListener m_listener;
    CFMode_World* m_owner = nullptr;
};
