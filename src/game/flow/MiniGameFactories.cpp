// The game's component factories, by game id.
#include "game/flow/MiniGameFactories.h"

#include "game/minigames/alchemy/AlchemyGame.h"
#include "game/minigames/cacophony/CacophonyGame.h"
#include "game/minigames/chainreaction/ChainReactionGame.h"
#include "game/minigames/decoder/DecoderGame.h"
#include "game/minigames/deductions/WordDeductionsGame.h"
#include "game/minigames/divezedavorez/DivezedavorezGame.h"
#include "game/minigames/equilibrium/EquilibriumGame.h"
#include "game/minigames/facefacts/FaceFactsGame.h"
#include "game/minigames/fractions/FractionsGame.h"
#include "game/minigames/haretortoise/HareAndTortoiseGame.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/minigames/junglejapes/JungleJapesGame.h"
#include "game/minigames/lineup/LineupGame.h"
#include "game/minigames/logicoddoneout/LogicOddOneOutGame.h"
#include "game/minigames/missingletters/MissingLettersGame.h"
#include "game/minigames/mixedup/MixedUpGame.h"
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"
#include "game/minigames/oddoneout/AlphabetActionGame.h"
#include "game/minigames/oddoneout/OddOneOutGame.h"
#include "game/minigames/opposites/OppositesGame.h"
#include "game/minigames/relationships/RelationshipsGame.h"
#include "game/minigames/sequences/SequencesGame.h"
#include "game/minigames/shuffleword/ShufflewordGame.h"
#include "game/minigames/sums/SumsGame.h"
#include "game/minigames/symbols/SymbolsGame.h"
#include "game/minigames/symbolsums/SymbolSumsGame.h"
#include "game/minigames/targetpractice/TargetPracticeGame.h"
#include "game/minigames/zoocapers/ZooCapersGame.h"

namespace
{
MiniGameFactories MakeFactories()
{
    // Value-initialised, so every id not assigned below, and iqTest until it is set, stays a null
    // pointer.
    MiniGameFactories factories = {};
    // The IQ test's factory is kept apart from the per-id array because its signature also takes
    // the event queue and the session.
    factories.iqTest = CreateIqTestLevel;
    // Each game's kGameId indexes the array unchecked, so it must lie below kGameIdCount; should
    // two games share an id, the later assignment replaces the earlier one.
    factories.games[AlchemyGame::kGameId] = CreateAlchemyGame;
    factories.games[AlphabetActionGame::kGameId] = CreateAlphabetActionGame;
    factories.games[CacophonyGame::kGameId] = CreateCacophonyGame;
    factories.games[ChainReactionGame::kGameId] = CreateChainReactionGame;
    factories.games[DecoderGame::kGameId] = CreateDecoderGame;
    factories.games[DivezedavorezGame::kGameId] = CreateDivezedavorezGame;
    factories.games[EquilibriumGame::kGameId] = CreateEquilibriumGame;
    factories.games[FaceFactsGame::kGameId] = CreateFaceFactsGame;
    factories.games[FractionsGame::kGameId] = CreateFractionsGame;
    factories.games[HareAndTortoiseGame::kGameId] = CreateHareAndTortoiseGame;
    factories.games[JungleJapesGame::kGameId] = CreateJungleJapesGame;
    factories.games[LineupGame::kGameId] = CreateLineupGame;
    factories.games[LogicOddOneOutGame::kGameId] = CreateLogicOddOneOutGame;
    factories.games[MissingLettersGame::kGameId] = CreateMissingLettersGame;
    factories.games[MixedUpGame::kGameId] = CreateMixedUpGame;
    factories.games[NumberRelationshipsGame::kGameId] = CreateNumberRelationshipsGame;
    factories.games[OddOneOutGame::kGameId] = CreateOddOneOutGame;
    factories.games[OppositesGame::kGameId] = CreateOppositesGame;
    factories.games[RelationshipsGame::kGameId] = CreateRelationshipsGame;
    factories.games[SequencesGame::kGameId] = CreateSequencesGame;
    factories.games[ShufflewordGame::kGameId] = CreateShufflewordGame;
    factories.games[SumsGame::kGameId] = CreateSumsGame;
    factories.games[SymbolSumsGame::kGameId] = CreateSymbolSumsGame;
    factories.games[SymbolsGame::kGameId] = CreateSymbolsGame;
    factories.games[TargetPracticeGame::kGameId] = CreateTargetPracticeGame;
    factories.games[WordDeductionsGame::kGameId] = CreateWordDeductionsGame;
    factories.games[ZooCapersGame::kGameId] = CreateZooCapersGame;
    // Returned by value into the static below, and only that static calls this function.
    return factories;
}
} // namespace

// Callers index games by id and must test an entry for null before calling it, since unlisted ids
// have no factory.
const MiniGameFactories& GetMiniGameFactories()
{
    // A function-local static is built on the first call, once and with thread-safe initialisation
    // in C++11 and later, and every caller gets a reference to that same table.
    static const MiniGameFactories factories = MakeFactories();
    return factories;
}
