// The level's sectors: each one a package of its own that joins the theatre world while a game needs it.
#pragma once

#include <cstdint>

constexpr int32_t kSectorCount = 15;
// What SectorForGame answers for a game played in no sector.
constexpr int32_t kNoSector = -11;

struct SectorTableEntry
{
    const char* sectorName;
    const char* packagePath; // "packages\<name>", the folder and world the loader opens
};

// The entry of a sector index 0..14, or null.
const SectorTableEntry* SectorEntry(int32_t index);
// The sector a game is played in; a game without one (the IQ test among them) is logged and answers
// kNoSector.
int32_t SectorForGame(int32_t gameId);
