// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/haretortoise/HareAndTortoiseGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/junglejapes/JungleJapesGame.h"
#include "game/minigames/lineup/LineupGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/sums/SumsGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[HareAndTortoiseGame::kGameId] = CreateHareAndTortoiseGame;
    factories.games[LineupGame::kGameId] = CreateLineupGame;
    factories.games[JungleJapesGame::kGameId] = CreateJungleJapesGame;
    return factories;
}
} // namespace

const MiniGameFactories& GetMiniGameFactories()
{
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
