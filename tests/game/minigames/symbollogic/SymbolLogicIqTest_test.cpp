// The IQ test over a session that holds the four symbol logic games: the questions of kinds 0..3 come
// from them at the hardest grade, each with its markup, its answers and one expected answer.
#include <gtest/gtest.h>

#include <map>

#include "../IqTestFixture.h"
#include "SymbolRuns.h"
#include "game/minigames/alchemy/AlchemyGame.h"
#include "game/minigames/chainreaction/ChainReactionGame.h"
#include "game/minigames/decoder/DecoderGame.h"
#include "game/minigames/divezedavorez/DivezedavorezGame.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"

namespace
{
// Fixture whose session can build the four symbol logic games, with a fake question game in slot 7
// for every other kind. It puts back the round time limit and the answer choice settings it may
// change.
class SymbolLogicExam : public IqTestFixture
{
  protected:
    // The base SetUp runs first because the fixture's level and session are used below. Seeding
    // with 4321 makes the generated exam the same on every run.
    void SetUp() override
    {
        IqTestFixture::SetUp();
        qkSeedLibraryRandom(4321);
        if (RoundState* round = RoundState::View(RoundState::Instance()))
            m_timeLimit = round->timeLimit;
        session.Clear();
        // The zero-initialised table leaves every slot not set here without a factory.
        MiniGameFactories factories = {};
        factories.games[7] = &MakeFakeQuestionGame<7>;
        factories.games[AlchemyGame::kGameId] = CreateAlchemyGame;
        factories.games[ChainReactionGame::kGameId] = CreateChainReactionGame;
        factories.games[DecoderGame::kGameId] = CreateDecoderGame;
        factories.games[DivezedavorezGame::kGameId] = CreateDivezedavorezGame;
        session.Build(&queue, nullptr, nullptr, factories);
        level->SetSession(&session);
    }
    // The round time limit and the answer choices are shared instances, so they are put back for
    // the tests that follow.
    void TearDown() override
    {
        IqTestFixture::TearDown();
        if (RoundState* round = RoundState::View(RoundState::Instance()))
            round->timeLimit = m_timeLimit;
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->ResetSettings();
    }

  private:
    // Stays 0 when SetUp finds no round state, and then TearDown has nothing to restore.
    float m_timeLimit = 0.0f;
};
} // namespace

TEST_F(SymbolLogicExam, KindsZeroToThreeComeFromTheirGamesAtTheHardestGrade)
{
    LogCapture capture;
    level->SetUpScene();
    // Shows every question before any check, so each one has been generated when the loop asserts
    // IsGenerated.
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
        level->ShowQuestion(i);
    std::map<int32_t, int32_t> perGame;
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
    {
        ExamQuestion* q = level->GetQuestion(i);
        ASSERT_TRUE(q->IsGenerated());
        const int32_t id = q->GetGameId();
        // Only questions from games 20, 21, 22 and 25 are checked; the rest come from the fake
        // game.
        if (id != 20 && id != 21 && id != 22 && id != 25)
            continue;
        ++perGame[id];
        const size_t answers = q->GetAnswerTexts().size();
        // Game 21 offers three answers and the other three games offer four.
        EXPECT_EQ(answers, id == 21 ? 3u : 4u) << id;
        ASSERT_EQ(q->GetExpectedAnswers().size(), 1u) << id;
        const int32_t expected = q->GetExpectedAnswers()[0];
        EXPECT_TRUE(expected >= 0 && size_t(expected) < answers) << id;
        const std::vector<SymbolRun> runs = DecodeSymbolRuns(q->GetText());
        ASSERT_FALSE(runs.empty()) << id;
        // Counts the runs drawn with glyph 0x407B; each question needs at least one.
        int32_t marks = 0;
        for (const SymbolRun& r : runs)
            marks += r.glyph == 0x407B;
        EXPECT_GE(marks, 1) << id << ": something is asked";
        for (const std::u16string& a : q->GetAnswerTexts())
            EXPECT_FALSE(DecodeSymbolRuns(a).empty()) << id;
        // The hardest grade: the longest chains, the three-operator decoder, the three-glyph grid.
        if (id == 20)
            EXPECT_GE(int32_t(runs.size()), 32) << "grade 10 chains hold 32 or 33 symbols";
        if (id == 22)
            EXPECT_EQ(runs.back().line, 3) << "two examples above the open equation";
        if (id == 25)
            EXPECT_EQ(DecodeSymbolRuns(q->GetAnswerTexts()[size_t(expected)]).size(), 4u)
                << "a grid tile with three glyphs";
        if (id == 21)
        {
            // The expected alchemy answer is a single blob whose colour parameter is the answer
            // index plus 2, so index 0 has colour 2 and index 2 has colour 4.
            const std::vector<SymbolRun> blob = DecodeSymbolRuns(q->GetAnswerTexts()[size_t(expected)]);
            ASSERT_EQ(blob.size(), 1u);
            EXPECT_EQ(blob[0].glyph, AlchemyGame::kResultBlob);
            EXPECT_EQ(blob[0].colour, expected + 2);
        }
    }
    // Each of the four games must provide exactly three questions.
    const std::map<int32_t, int32_t> three = {{20, 3}, {21, 3}, {22, 3}, {25, 3}};
    EXPECT_EQ(perGame, three);

    // Counted by their starts: without the kernel's log buffer a long line is cut short and runs on.
    const std::string text = LogCapture::Text();
    std::map<std::string, int32_t> lines;
    // Each "question " start is matched with the next ": " and the name between them is counted.
    // For "question LGC_DECODER: ..." at 0, the colon is at 20, so substr(9, 11) gives
    // LGC_DECODER.
    for (size_t at = text.find("question "); at != std::string::npos; at = text.find("question ", at + 1))
    {
        const size_t colon = text.find(": ", at);
        // A start with no ": " after it is not counted.
        if (colon != std::string::npos)
            ++lines[text.substr(at + 9, colon - at - 9)];
    }
    EXPECT_EQ(lines["LGC_ALCHEMY"], 3);
    EXPECT_EQ(lines["LGC_CHAIN_REACTION"], 3);
    EXPECT_EQ(lines["LGC_DECODER"], 3);
    EXPECT_EQ(lines["LGC_DIVEZEDAVOREZ"], 3);
    EXPECT_EQ(lines["LNG_OPPOSITES"], kExamQuestionCount - 12) << "the six other kinds ask game 7";
    EXPECT_EQ(GameState::Instance()->GetDifficulty(), 1);
}
