// The IQ test over a session of the game's own mini-games: thirty questions, each kind whose game is in
// the session asked by that game (never by the fallback), with the answers and expected answer as that
// game built them; the symbol-sums grid written lower as the exam asks.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../IqTestFixture.h"
#include "../QuestionLines.h"
#include "../WordGameData.h"
#include "game/core/GameNames.h"
#include "game/flow/MiniGameFactories.h"
#include "game/minigames/equilibrium/EquilibriumGame.h"
#include "game/minigames/numberrelationships/NumberRelationshipsGame.h"
#include "game/minigames/symbolsums/SymbolSumsGame.h"
#include "game/data/NumberText.h"
#include "game/data/TextMarkup.h"
#include "game/play/scenes/NumericLayouts.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"

namespace
{
class IqExamOwnGames : public IqTestFixture
{
  protected:
    void SetUp() override
    {
        IqTestFixture::SetUp();
        m_gameId = GameState::Instance()->GetCurrentGameId();
        // The word games of the exam ask from small word files.
        LoadWordGameDeductions();
        InitWordGamePicker();
        session.Clear();
        session.Build(&queue, nullptr, nullptr, GetMiniGameFactories());
    }
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->Clear();
        if (QuestionText* text = QuestionText::Instance())
            text->ClearText();
        GameState::Instance()->SetCurrentGameId(m_gameId);
        level.reset();
        session.Clear();
        ReleaseWordPicker();
        UnloadWordDatabases();
        IqTestFixture::TearDown();
    }

  private:
    int32_t m_gameId = 0;
};

} // namespace

TEST_F(IqExamOwnGames, EveryRegisteredKindIsAskedByItsOwnGame)
{
    const MiniGameFactories& factories = GetMiniGameFactories();
    GameState::Instance()->SetCurrentGameId(kGameIdIqTest);
    std::u16string examGrid;
    AppendTextYOffsetCode(examGrid, 12);
    AppendTextYOffsetCode(examGrid, -28);
    for (uint32_t seed : {3u, 4u})
    {
        qkSeedSharedRandom(seed);
        qkSeedLibraryRandom(seed);
        LogCapture log;
        level->SetUpScene();
        std::map<int32_t, int32_t> perGame;
        for (int32_t i = 0; i < kExamQuestionCount; ++i)
        {
            level->ShowQuestion(i);
            ExamQuestion* q = level->GetQuestion(i);
            const int32_t id = q->GetGameId();
            ++perGame[id];
            GameComponent* game = session.FindMiniGame(id);
            // The fallback may have nothing to ask without its word file.
            if (!factories.games[id])
                continue;
            ASSERT_TRUE(q->IsGenerated()) << "question " << i << " of game " << id;
            ASSERT_NE(game, nullptr) << id;
            ASSERT_EQ(game->GetGameId(), id);
            // Headless, the game texts are not loaded: a question written in one of them (the word games')
            // has no text here; the picture games write theirs.
            if (id != 23 && id != 5)
                ASSERT_FALSE(q->GetText().empty()) << id;
            if (id == EquilibriumGame::kGameId || id == NumberRelationshipsGame::kGameId)
            {
                ASSERT_EQ(q->GetStyle(), kExamStyleNumber);
                ASSERT_EQ(q->GetAnswerTexts().size(), 4u);
                const int32_t answer = id == EquilibriumGame::kGameId
                                           ? static_cast<EquilibriumGame*>(game)->GetAnswer()
                                           : static_cast<NumberRelationshipsGame*>(game)->GetAnswer();
                EXPECT_EQ(q->GetExpectedAnswers(), std::vector<int32_t>{answer}) << id;
                EXPECT_EQ(std::count(q->GetText().begin(), q->GetText().end(), kQuestionMarkGlyph), 1);
            }
            else if (id == SymbolSumsGame::kGameId)
            {
                auto* sums = static_cast<SymbolSumsGame*>(game);
                ASSERT_EQ(q->GetStyle(), 1);
                ASSERT_EQ(q->GetAnswerTexts().size(), 4u);
                EXPECT_EQ(q->GetExpectedAnswers(), std::vector<int32_t>{sums->GetCorrectIndex()});
                const int32_t shown =
                    ParseDigits(q->GetAnswerTexts()[size_t(sums->GetCorrectIndex())].c_str());
                EXPECT_EQ(shown, symbolsums::PuzzleAnswer(sums->GetPuzzle()));
                // The exam asks at the hardest grade: always the four-symbol grid, written lower.
                EXPECT_GE(sums->GetPuzzle().type, 14);
                EXPECT_EQ(q->GetText().compare(0, examGrid.size(), examGrid), 0);
            }
            else
                EXPECT_FALSE(q->GetExpectedAnswers().empty()) << id;
        }
        EXPECT_EQ(perGame.size(), size_t(kExamKindCount));
        // Each kind three times, logged under the game that asked it; the fallback only for the kinds
        // whose game is missing.
        const std::string text = log.Text();
        int32_t missing = 0;
        for (const ExamQuestionKind& kind : kExamQuestionKinds)
        {
            EXPECT_EQ(perGame[kind.gameId], 3) << kind.gameId;
            if (factories.games[kind.gameId])
                EXPECT_EQ(QlCountOf(text, std::string("question ") + GetGameName(kind.gameId) + ":"), 3u)
                    << GetGameName(kind.gameId) << "\n"
                    << text;
            else
                ++missing;
        }
        EXPECT_EQ(QlCountOf(text, "question LNG_OPPOSITES:"), size_t(3 * missing)) << text;
        EXPECT_EQ(QlCountOf(text, "question "), 30u) << text;
    }
}
