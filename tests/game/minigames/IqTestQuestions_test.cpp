// The IQ test's questions and score: thirty questions of ten kinds shuffled with the number questions
// kept off the first and last page, text scales by game, generation at the hardest grade by the
// question's game or the fallback game 7 with the profile's grade restored, and the score table.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "IqTestFixture.h"
#include "support/LogCapture.h"

// The table runs from 40 for none right to 180 for all thirty right, and counts outside 0 to 30
// clamp to those ends.
TEST(IqScore, TheTableOfRightAnswersToScores)
{
    const int32_t expected[31] = {40,  44,  49,  54,  58,  63,  68,  72,  77,  82,  86,
                                  91,  96,  100, 105, 110, 114, 119, 124, 128, 133, 137,
                                  142, 147, 152, 156, 161, 165, 170, 175, 180};
    for (int32_t c = 0; c <= 30; ++c)
        EXPECT_EQ(IqScoreForCorrect(c), expected[c]) << c;
    EXPECT_EQ(IqScoreForCorrect(-3), 40);
    EXPECT_EQ(IqScoreForCorrect(31), 180);
}

// Text scales differ by game, and only game 25 has an answer scale other than 0.0034.
TEST(ExamQuestionScales, ByGame)
{
    const struct
    {
        int32_t game;
        float text, answers;
    } cases[] = {{12, 0.006f, 0.0034f},  {15, 0.0032f, 0.0034f}, {20, 0.0022f, 0.0034f},
                 {21, 0.0022f, 0.0034f}, {22, 0.0028f, 0.0034f}, {25, 0.0048f, 0.005f},
                 {5, 0.0036f, 0.0034f},  {7, 0.0036f, 0.0034f}};
    for (const auto& c : cases)
    {
        ExamQuestion q({c.game, 2});
        EXPECT_EQ(q.GetTextScale(), c.text) << c.game;
        EXPECT_EQ(q.GetAnswerTextScale(), c.answers) << c.game;
    }
}

// A question is right only with as many answers as expected and every expected value present: {2}
// is right, while none, {2, 1} and {1} are wrong.
TEST(ExamQuestionCheck, RightNeedsTheSameCountAndEveryExpectedValue)
{
    ExamQuestion q({21, 5});
    q.SetGenerated(u"q", {u"a", u"b", u"c"}, {2});
    EXPECT_FALSE(q.IsCorrect()) << "unanswered";
    q.SetPlayerAnswers({2});
    EXPECT_TRUE(q.IsCorrect());
    q.SetPlayerAnswers({2, 1});
    EXPECT_FALSE(q.IsCorrect());
    q.SetPlayerAnswers({1});
    EXPECT_FALSE(q.IsCorrect());
}

// For 300 seeds, the thirty questions cover ten games three times each, with each style taken from
// the kind table. None is generated before it is shown, index 30 is null, and a number question is
// never first or last.
TEST_F(IqTestFixture, ThirtyQuestionsThreeOfEachKindAndNoNumberQuestionFirstOrLast)
{
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        qkSeedSharedRandom(seed);
        level->BuildQuestions();
        std::map<int32_t, int32_t> perGame;
        for (int32_t i = 0; i < kExamQuestionCount; ++i)
        {
            ExamQuestion* q = level->GetQuestion(i);
            ASSERT_NE(q, nullptr);
            ++perGame[q->GetGameId()];
            bool known = false;
            for (const ExamQuestionKind& k : kExamQuestionKinds)
                if (k.gameId == q->GetGameId())
                {
                    known = true;
                    EXPECT_EQ(q->GetStyle(), k.style);
                }
            EXPECT_TRUE(known) << q->GetGameId();
            EXPECT_FALSE(q->IsGenerated());
        }
        EXPECT_EQ(level->GetQuestion(30), nullptr);
        EXPECT_EQ(perGame.size(), 10u) << seed;
        for (const auto& [game, count] : perGame)
            EXPECT_EQ(count, 3) << "game " << game << " seed " << seed;
        EXPECT_NE(level->GetQuestion(0)->GetStyle(), kExamStyleNumber) << seed;
        EXPECT_NE(level->GetQuestion(29)->GetStyle(), kExamStyleNumber) << seed;
    }
}

// Game 7 generates six times, three for game 23 and three for game 25, while no question belongs
// to game 7 itself; the nine games each generate at grade 4.
TEST_F(IqTestFixture, QuestionsAreGeneratedAtGradeFourByTheirGameOrGameSevenAndTheGradeIsRestored)
{
    level->SetUpScene();
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
        level->ShowQuestion(i);
    ASSERT_EQ(FakeGameLog().size(), 30u);
    std::map<std::string, int32_t> lines;
    for (const std::string& line : FakeGameLog())
        ++lines[line];
    const std::map<std::string, int32_t> expected = {
        {"generate 5 at 4", 3},  {"generate 7 at 4", 6},  {"generate 12 at 4", 3},
        {"generate 14 at 4", 3}, {"generate 15 at 4", 3}, {"generate 16 at 4", 3},
        {"generate 20 at 4", 3}, {"generate 21 at 4", 3}, {"generate 22 at 4", 3},
    };
    EXPECT_EQ(lines, expected) << "games 23 and 25 are not in the session: game 7 asks for them";
    EXPECT_EQ(GameState::Instance()->GetDifficulty(), 1) << "the profile's own grade again";

    for (int32_t i = 0; i < kExamQuestionCount; ++i)
    {
        ExamQuestion* q = level->GetQuestion(i);
        ASSERT_TRUE(q->IsGenerated());
        if (q->GetStyle() == kExamStyleNumber)
        {
            EXPECT_EQ(q->GetExpectedAnswers(), std::vector<int32_t>{100 + q->GetGameId()})
                << "read from the text";
            EXPECT_EQ(q->GetAnswerTexts().size(), 2u);
        }
        else
        {
            // Questions of games 23 and 25 are asked by game 7, so they expect 7 mod 3 = 1 and
            // carry game 7's text.
            const int32_t asked = q->GetGameId() == 23 || q->GetGameId() == 25 ? 7 : q->GetGameId();
            EXPECT_EQ(q->GetExpectedAnswers(), std::vector<int32_t>{asked % 3});
            EXPECT_EQ(q->GetAnswerTexts(), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
            const std::string text = "question of " + std::to_string(asked);
            EXPECT_EQ(q->GetText(), std::u16string(text.begin(), text.end()));
        }
    }
    // The choices are emptied after each question is copied, so none are left once all thirty are
    // generated.
    EXPECT_EQ(AnswerChoices::Instance()->GetItemCount(), 0)
        << "the game's question is cleared after the copy";

    // Shown again, a question is not generated again.
    FakeGameLog().clear();
    // A question already generated keeps its copy when shown again.
    level->ShowQuestion(3);
    EXPECT_TRUE(FakeGameLog().empty());
}

// Built by the factory, the level is game 2 with scene cue 8, shows no question, and returns false
// for IsAnswered(0) and IsCorrect(-1) before its scene is set up.
TEST(IqTestFactoryTest, MakesGameTwoWithThemeEightAndNoQuestionOnShow)
{
    GameEventQueue queue;
    std::unique_ptr<GameComponent> game(CreateIqTestLevel(nullptr, nullptr, &queue, nullptr));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->GetGameId(), 2);
    EXPECT_EQ(game->GetSceneCue(), 8);
    auto* level = dynamic_cast<IqTestLevel*>(game.get());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetCurrentIndex(), kExamNoQuestion);
    EXPECT_EQ(level->GetCurrentGameId(), 29);
    EXPECT_FALSE(level->IsAnswered(0)) << "no questions before the scene is set up";
    EXPECT_FALSE(level->IsCorrect(-1));
}

// Lines beginning with "question " are counted by the name between the 9-character prefix and the
// colon. Showing question 0 a second time adds no line, and LNG_OPPOSITES appears six times,
// matching game 7's six generations.
TEST_F(IqTestFixture, EachGeneratedQuestionIsLoggedOnceUnderTheGameThatAskedIt)
{
    LogCapture capture;
    level->SetUpScene();
    for (int32_t i = 0; i < kExamQuestionCount; ++i)
        level->ShowQuestion(i);
    level->ShowQuestion(0);
    std::map<std::string, int32_t> perGame;
    std::istringstream lines(LogCapture::Text());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("question ", 0) == 0)
            ++perGame[line.substr(9, line.find(':') - 9)];
    const std::map<std::string, int32_t> expected = {
        {"LGC_ALCHEMY", 3},
        {"LGC_CHAIN_REACTION", 3},
        {"LGC_DECODER", 3},
        {"LNG_OPPOSITES", 6},
        {"LNG_MIXED_UP", 3},
        {"NUM_EQUILIBRIUM", 3},
        {"NUM_NUMBERRELATIONSHIPS", 3},
        {"LGC_SEQUENCES", 3},
        {"NUM_SYMSUMS", 3},
    };
    EXPECT_EQ(perGame, expected) << LogCapture::Text();
}
