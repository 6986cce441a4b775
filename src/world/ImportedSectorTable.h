// The game's table of imported sectors: each entry {sector name, world path} loads its world when its
// first user comes and counts users; the set is ready when every entry in use has attached its sectors.
#pragma once

#include <cstdint>
#include <vector>

#include "world/NodeReferences.h"

class ModeStack;

class ImportedSectorTable
{
  public:
    // Adds an entry; answers its index.
    int32_t Add(const char* sectorName, const char* worldPath, const Vec4* offset, const Vec4* secondOffset);
    // One more user; the world is asked for when the count goes from 0 to 1.
    void Use(int32_t index, ModeStack* stack);
    // One user less; the listener is released when none is left.
    void Unuse(int32_t index);
    // Polls every entry in use; true when each answers attached.
    bool Ready();
    SectorListener* Listener(int32_t index);
    int32_t Users(int32_t index) const;
    // Releases every listener (before the table goes).
    void ReleaseAll();

  private:
    struct Entry
    {
        SectorListener listener;
        int32_t users = 0;
    };
    std::vector<Entry> m_entries;
};
