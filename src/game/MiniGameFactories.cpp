// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/cacophony/CacophonyGame.h"
#include "game/minigames/facefacts/FaceFactsGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/minigames/zoocapers/ZooCapersGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[FaceFactsGame::kGameId] = CreateFaceFactsGame;
    factories.games[CacophonyGame::kGameId] = CreateCacophonyGame;
    factories.games[ZooCapersGame::kGameId] = CreateZooCapersGame;
    return factories;
}
} // namespace

const MiniGameFactories& GetMiniGameFactories()
{
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
