// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/fractions/FractionsGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/logicoddoneout/LogicOddOneOutGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/minigames/symbols/SymbolsGame.h"
#include "game/minigames/targetpractice/TargetPracticeGame.h"

namespace
{
// The IQ test has its own slot, and each other game's creator sits at the index of its kGameId, so
// ids not listed stay empty from the zero initialisation.
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[SymbolsGame::kGameId] = CreateSymbolsGame;
    factories.games[TargetPracticeGame::kGameId] = CreateTargetPracticeGame;
    factories.games[FractionsGame::kGameId] = CreateFractionsGame;
    factories.games[LogicOddOneOutGame::kGameId] = CreateLogicOddOneOutGame;
    return factories;
}
} // namespace

const MiniGameFactories& GetMiniGameFactories()
{
    // A function-local static, so the table is built on the first call and every caller shares the
    // same one.
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
