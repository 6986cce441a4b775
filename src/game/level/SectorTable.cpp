/*
 * Holds the fixed table of the level's sectors, each with its name and package path. It maps each
 * game id to the index of the sector that game is played in. Both lookups check their range: an
 * index outside 0..14 gives a null entry, and an unlisted game gives kNoSector.
 */
#include "game/level/SectorTable.h"

#include "kernel/services/qkLog.h"

namespace
{
constexpr uint32_t kSectorTableLogChannel = 255;

// The order fixes the indices SectorForGame returns: Sector_Canada is 0, and Sector_ZooCapers is
// 14.
const SectorTableEntry kSectors[kSectorCount] = {
    {"Sector_Canada", "packages\\Canada"},       {"Sector_ComicBook", "packages\\ComicBookOld"},
    {"Sector_Farm", "packages\\Farm"},           {"Sector_HareTortoise", "packages\\HareTortoise"},
    {"Sector_Islands", "packages\\Islands"},     {"Sector_Jungle_Japes", "packages\\JungleJapes"},
    {"Sector_lineup", "packages\\LineUp"},       {"Sector_brick", "packages\\Brick"},
    {"Sector_Medieval", "packages\\Medieval"},   {"Sector_ModernGallery", "packages\\ModernGallery"},
    {"Sector_Museum", "packages\\Museum"},       {"Sector_OldGallery", "packages\\OldGallery"},
    {"Sector_Penguins", "packages\\Penguins"},   {"Sector_Divezedavorez", "packages\\Divezedavorez"},
    {"Sector_ZooCapers", "packages\\ZooCapers"},
};
} // namespace

const SectorTableEntry* SectorEntry(int32_t index)
{
    return index >= 0 && index < kSectorCount ? &kSectors[index] : nullptr;
}

int32_t SectorForGame(int32_t gameId)
{
    // Several games share a sector. Example: 3, 6 and 8 all answer 2, Sector_Farm, so SectorSet's
    // count for that slot rises once for each of them.
    switch (gameId)
    {
    case 3:
    case 6:
    case 8:
        return 2;
    case 4:
    case 18:
        return 10;
    case 5:
    case 16:
    case 22:
        return 11;
    case 7:
    case 17:
    case 24:
        return 1;
    case 9:
    case 14:
        return 0;
    case 10:
        return 4;
    case 11:
    case 13:
        return 8;
    case 12:
        return 12;
    case 15:
    case 20:
    case 25:
    case 26:
        return 9;
    case 19:
        return 14;
    case 21:
    case 23:
        return 7;
    case 27:
        return 3;
    case 28:
        return 6;
    case 29:
        return 5;
    // Every unlisted id, 0 to 2 and any id above 29 included, is logged and answers kNoSector;
    // that value lies outside 0..14, so SectorEntry gives null for it.
    default:
        qkLogPrint(QK_LOG_PLAIN, 0, kSectorTableLogChannel, "sector index not found for game id %d\n", gameId);
        return kNoSector;
    }
}
