// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/equilibrium/EquilibriumGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/minigames/symbolsums/SymbolSumsGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[NumberRelationshipsGame::kGameId] = CreateNumberRelationshipsGame;
    factories.games[SymbolSumsGame::kGameId] = CreateSymbolSumsGame;
    factories.games[EquilibriumGame::kGameId] = CreateEquilibriumGame;
    return factories;
}
} // namespace

const MiniGameFactories& GetMiniGameFactories()
{
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
