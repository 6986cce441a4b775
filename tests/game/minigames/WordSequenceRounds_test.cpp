// Word deductions, Mixed up, Relationships and Sequences played end to end by the round driver over small
// word data: a right pick, a wrong pick and no pick at difficulty 0, one question line each; and an IQ
// exam whose word-deduction, mixed-up and sequence pages come from these games, never the fallback.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "IqTestFixture.h"
#include "QuestionLines.h"
#include "RoundDriver.h"
#include "WordGameData.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/deductions/WordDeductionsGame.h"
#include "game/minigames/mixedup/MixedUpGame.h"
#include "game/minigames/relationships/RelationshipsGame.h"
#include "game/minigames/sequences/SequencesGame.h"
#include "game/data/NumberText.h"

namespace
{
struct WsGameCase
{
    int32_t id;
    const char* name;
    int32_t items;
};

class WordSequenceRound : public RoundDriverTest, public ::testing::WithParamInterface<WsGameCase>
{
  protected:
    void SetUp() override
    {
        RoundDriverTest::SetUp();
        LoadWordGameDeductions();
        LoadWordGameGroups();
        InitWordGamePicker();
    }
    void TearDown() override
    {
        RoundDriverTest::TearDown();
        ReleaseWordPicker();
        UnloadWordDatabases();
    }
};
} // namespace

// Right scores, wrong waits for the continue button, no pick times out at 15 s; three question lines.
TEST_P(WordSequenceRound, RightWrongAndNoPickAtDifficultyZero)
{
    const WsGameCase& c = GetParam();
    LogCapture log;
    ASSERT_TRUE(Build(c.id, 0, 6, 3, 31));
    Start();
    ASSERT_TRUE(RunToAnswering(60));
    EXPECT_EQ(AnswerChoices::Instance()->GetItemCount(), c.items);
    // The layout and answer kind a game sets with its scene hold through the question.
    if (c.id == MixedUpGame::kGameId)
    {
        EXPECT_EQ(AnswerChoices::Instance()->GetLayout(), 2);
        EXPECT_EQ(AnswerChoices::Instance()->GetRowOffset(0), 1);
    }
    if (c.id == SequencesGame::kGameId)
        EXPECT_EQ(AnswerChoices::Instance()->GetArrivalStyle(), 2);
    const std::vector<int32_t> right = ExpectedItems();
    ASSERT_EQ(right.size(), 1u);
    ASSERT_TRUE(AnswerRight(right)) << States();
    EXPECT_EQ(results.back(), kRoundResultCorrect);

    ASSERT_TRUE(RunToAnswering());
    EXPECT_EQ(Player()->GetPoints(), 100);
    ASSERT_TRUE(PickAndWait(WrongItem())) << States();
    EXPECT_EQ(results.back(), kRoundResultWrong);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunUntil(kSceneClearing, 10));

    ASSERT_TRUE(RunToAnswering());
    ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
    EXPECT_EQ(results.back(), kRoundResultTimedOut);
    EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
    ASSERT_TRUE(RunUntil(kSceneReveal, 600));
    PressSelect();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Player()->GetPoints(), 100);
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);
    EXPECT_EQ(QlCountOf(log.Text(), std::string("question ") + c.name + ": "), 3u) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Games, WordSequenceRound,
                         ::testing::Values(WsGameCase{WordDeductionsGame::kGameId, "LNG_WORD_DEDUCTIONS", 4},
                                           WsGameCase{MixedUpGame::kGameId, "LNG_MIXED_UP", 4},
                                           WsGameCase{RelationshipsGame::kGameId, "LGC_RELATIONSHIPS", 3},
                                           WsGameCase{SequencesGame::kGameId, "LGC_SEQUENCES", 4}),
                         [](const ::testing::TestParamInfo<WsGameCase>& info)
                         { return "Game" + std::to_string(info.param.id); });

namespace
{
// The exam's session with these three games made by their own factories; the other kinds stay fakes.
class WordSequenceExam : public IqTestFixture
{
  protected:
    void SetUp() override
    {
        IqTestFixture::SetUp();
        qkSeedLibraryRandom(12);
        LoadWordGameDeductions();
        InitWordGamePicker();
        session.Clear();
        MiniGameFactories factories = {};
        factories.games[7] = &MakeFakeQuestionGame<7>;
        for (int32_t id : {14, 15, 16, 20, 21, 22})
            factories.games[id] = GetFakeFactory(id);
        for (int32_t id : {WordDeductionsGame::kGameId, MixedUpGame::kGameId, SequencesGame::kGameId})
            factories.games[id] = GetMiniGameFactories().games[id];
        session.Build(&queue, nullptr, nullptr, factories);
        level->SetSession(&session);
    }
    void TearDown() override
    {
        level.reset();
        session.Clear();
        ReleaseWordPicker();
        UnloadWordDatabases();
        IqTestFixture::TearDown();
    }
    static MiniGameFactory GetFakeFactory(int32_t id)
    {
        switch (id)
        {
        case 14:
            return &MakeFakeQuestionGame<14>;
        case 15:
            return &MakeFakeQuestionGame<15>;
        case 16:
            return &MakeFakeQuestionGame<16>;
        case 20:
            return &MakeFakeQuestionGame<20>;
        case 21:
            return &MakeFakeQuestionGame<21>;
        default:
            return &MakeFakeQuestionGame<22>;
        }
    }
};
} // namespace

// Kinds 4, 5 and 8 are asked by games 23, 5 and 12 themselves (only game 25's kind falls back to game 7):
// a deduction row is one line of four numbers, a jumble is four answers, and a sequence expects the
// number its right answer reads.
TEST_F(WordSequenceExam, TheWordAndSequenceKindsComeFromTheirGamesNotTheFallback)
{
    GameState::Instance()->SetPlayMode(4); // as the exam's start sets it
    level->SetUpScene();
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
        level->ShowQuestion(i);
    std::map<std::string, int32_t> fakes;
    for (const std::string& line : FakeGameLog())
        ++fakes[line];
    EXPECT_EQ(fakes["generate 7 at 4"], 3) << "only game 25's questions fall back";
    std::map<int32_t, int32_t> seen;
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
    {
        ExamQuestion* q = level->GetQuestion(i);
        ASSERT_TRUE(q->IsGenerated());
        const int32_t id = q->GetGameId();
        if (id != 23 && id != 5 && id != 12)
            continue;
        ++seen[id];
        EXPECT_NE(q->GetText(), u"question of 7");
        ASSERT_EQ(q->GetExpectedAnswers().size(), 1u);
        const int32_t e = q->GetExpectedAnswers()[0];
        const std::vector<std::u16string>& texts = q->GetAnswerTexts();
        ASSERT_EQ(texts.size(), 4u) << id;
        if (id == 12)
        {
            bool found = false;
            for (const std::u16string& t : texts)
                found = found || ParseDigits(t.c_str()) == e;
            EXPECT_TRUE(found) << e;
            EXPECT_GE(e, 1);
            continue;
        }
        ASSERT_GE(e, 0);
        ASSERT_LT(e, 4);
        if (id == 23)
            for (const std::u16string& t : texts)
            {
                EXPECT_EQ(t.find(u'\n'), std::u16string::npos);
                EXPECT_EQ(QlCountOf(std::string(t.begin(), t.end()), "   "), 3u);
            }
    }
    EXPECT_EQ(seen, (std::map<int32_t, int32_t>{{5, 3}, {12, 3}, {23, 3}}));
}
