// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/deductions/WordDeductionsGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/mixedup/MixedUpGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/relationships/RelationshipsGame.h"
#include "game/minigames/sequences/SequencesGame.h"
#include "game/minigames/sums/SumsGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[WordDeductionsGame::kGameId] = CreateWordDeductionsGame;
    factories.games[MixedUpGame::kGameId] = CreateMixedUpGame;
    factories.games[RelationshipsGame::kGameId] = CreateRelationshipsGame;
    factories.games[SequencesGame::kGameId] = CreateSequencesGame;
    return factories;
}
} // namespace

const MiniGameFactories& GetMiniGameFactories()
{
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
