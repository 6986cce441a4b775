/*
 * Applies the config store's start options: a "seed" entry seeds both random generators. A
 * "startgame" entry that ChooseStartGame accepts sets SkipFrontEnd, so the run goes straight into
 * that game.
 */
#include "game/app/StartOptions.h"

#include "app/ConfigStore.h"
#include "game/flow/StartGameChoice.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkSharedRandom.h"

void SeedGameRandom(uint32_t n)
{
    // Each seed multiplies by an odd constant and adds a different offset, wrapping mod 2^32; n =
    // 0 gives seeds 12345 and 54321.
    qkSeedLibraryRandom(n * 2654435761u + 12345u);
    qkSeedSharedRandom(n * 2246822519u + 54321u);
}

void ApplyStartOptions()
{
    int32_t position = 0;
    if (ConfigStore::FindEntry("seed", &position))
    {
        const int32_t seed = ConfigStore::GetInt("seed", nullptr, 0);
        SeedGameRandom(uint32_t(seed));
        qkLog("StartOptions: seed %d\n", seed);
    }
    // The position is reset before the second lookup because the first may have moved it.
    position = 0;
    if (!ConfigStore::FindEntry("startgame", &position))
        return;
    const int32_t game = ConfigStore::GetInt("startgame", nullptr, 0);
    if (!ChooseStartGame(game))
        return;
    // The front end would choose its own game.
    ConfigStore::Set("SkipFrontEnd", "", true);
    qkLog("StartOptions: start in game %d\n", game);
}
