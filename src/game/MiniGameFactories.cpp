// The game's component factories, by game id.
#include "game/MiniGameFactories.h"

#include "game/minigames/alchemy/AlchemyGame.h"
#include "game/minigames/chainreaction/ChainReactionGame.h"
#include "game/minigames/decoder/DecoderGame.h"
#include "game/minigames/divezedavorez/DivezedavorezGame.h"
#include "game/minigames/deductions/WordDeductionsGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/mixedup/MixedUpGame.h"
#include "game/minigames/equilibrium/EquilibriumGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"
#include "game/minigames/haretortoise/HareAndTortoiseGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/junglejapes/JungleJapesGame.h"
#include "game/minigames/lineup/LineupGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/relationships/RelationshipsGame.h"
#include "game/minigames/sequences/SequencesGame.h"
#include "game/minigames/missingletters/MissingLettersGame.h"
#include "game/minigames/oddoneout/AlphabetActionGame.h"
#include "game/minigames/oddoneout/OddOneOutGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/shuffleword/ShufflewordGame.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/minigames/symbolsums/SymbolSumsGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    MiniGameFactories factories = {};
    factories.iqTest = CreateIqTestLevel;
    factories.games[AlchemyGame::kGameId] = CreateAlchemyGame;
    factories.games[ChainReactionGame::kGameId] = CreateChainReactionGame;
    factories.games[DecoderGame::kGameId] = CreateDecoderGame;
    factories.games[DivezedavorezGame::kGameId] = CreateDivezedavorezGame;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[WordDeductionsGame::kGameId] = CreateWordDeductionsGame;
    factories.games[MixedUpGame::kGameId] = CreateMixedUpGame;
    factories.games[RelationshipsGame::kGameId] = CreateRelationshipsGame;
    factories.games[SequencesGame::kGameId] = CreateSequencesGame;
    factories.games[NumberRelationshipsGame::kGameId] = CreateNumberRelationshipsGame;
    factories.games[SymbolSumsGame::kGameId] = CreateSymbolSumsGame;
    factories.games[EquilibriumGame::kGameId] = CreateEquilibriumGame;
    factories.games[AlphabetActionGame::kGameId] = CreateAlphabetActionGame;
    factories.games[MissingLettersGame::kGameId] = CreateMissingLettersGame;
    factories.games[OddOneOutGame::kGameId] = CreateOddOneOutGame;
    factories.games[ShufflewordGame::kGameId] = CreateShufflewordGame;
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
