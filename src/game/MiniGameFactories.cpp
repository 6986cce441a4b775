// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/missingletters/MissingLettersGame.h"
#include "game/minigames/oddoneout/AlphabetActionGame.h"
#include "game/minigames/oddoneout/OddOneOutGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/shuffleword/ShufflewordGame.h"
#include "game/minigames/sums/SumsGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[AlphabetActionGame::kGameId] = CreateAlphabetActionGame;
    factories.games[MissingLettersGame::kGameId] = CreateMissingLettersGame;
    factories.games[OddOneOutGame::kGameId] = CreateOddOneOutGame;
    factories.games[ShufflewordGame::kGameId] = CreateShufflewordGame;
    return factories;
}
} // namespace

const MiniGameFactories& GetMiniGameFactories()
{
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
