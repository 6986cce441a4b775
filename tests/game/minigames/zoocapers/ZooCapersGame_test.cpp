// Zoo Capers: the parade's rules over many seeds, the questions about one parade (never repeated, never
// before the first or after the last, never a count that 0..3 cannot answer), the animals' timing, and a
// level played end to end by the round driver.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../../SeededGameTest.h"
#include "../../play/FakeAnswerProps.h"
#include "../MemoryGamesDriver.h"
#include "game/play/QuestionLog.h"
#include "game/minigames/zoocapers/ParadeAnimal.h"
#include "game/minigames/zoocapers/ZooCapersGame.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/core/LayoutUnits.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
const char* const kZooTestModels[kZooKinds] = {"ZCBALL01", "ZCMONKEY01",    "ZCELEPHANT01", "ZCSNAKE01",
                                               "ZCLION01", "ZCALLIGATOR01", "ZCPANDA01"};

int32_t ZooTestKindOf(const std::string& model)
{
    for (int32_t k = 0; k < kZooKinds; ++k)
        if (model == kZooTestModels[k])
            return k;
    return -1;
}

class ZooSeeds : public SeededGameTest
{
  protected:
    void TearDown() override
    {
        if (AnswerChoices* choices = AnswerChoices::Instance())
            choices->Clear();
    }
    // Both generators at the seed itself.
    static void Seed(uint32_t seed)
    {
        qkSeedLibraryRandom(seed);
        qkSeedSharedRandom(seed);
    }
};

// A game whose questions can be made without a scene: its pictures are fake props.
class ZooQuestions : public ZooSeeds
{
  protected:
    void SetUp() override
    {
        ZooSeeds::SetUp();
        game.SetPropFactory(&factory);
    }
    // The kinds of the last four pictures made, in answer order.
    std::vector<int32_t> PictureKinds() const
    {
        std::vector<int32_t> kinds;
        for (size_t i = factory.made.size() - 4; i < factory.made.size(); ++i)
            kinds.push_back(ZooTestKindOf(factory.made[i]->GetName()));
        return kinds;
    }
    FakeAnswerPropFactory factory;
    ZooCapersGame game{nullptr, nullptr};
};
} // namespace

// Per difficulty index: the length and the kinds within the row (index 0: three different animals;
// 3 and 4: six or seven of at least four kinds), never two elephants side by side, every length of the
// row drawn.
TEST_F(ZooSeeds, ParadesKeepToTheirRowAndNeverPutElephantsSideBySide)
{
    const int32_t rows[5][3] = {{3, 3, 3}, {4, 4, 3}, {4, 5, 3}, {6, 7, 4}, {6, 7, 4}};
    for (int32_t d = 0; d < 5; ++d)
    {
        std::set<int32_t> lengths;
        for (uint32_t seed = 1; seed <= 300; ++seed)
        {
            Seed(seed * 7 + uint32_t(d));
            int32_t parade[kZooMaxParade];
            const int32_t n = DrawZooParade(d, parade);
            ASSERT_GE(n, rows[d][0]);
            ASSERT_LE(n, rows[d][1]);
            lengths.insert(n);
            std::set<int32_t> kinds;
            for (int32_t i = 0; i < kZooMaxParade; ++i)
            {
                if (i >= n)
                {
                    EXPECT_EQ(parade[i], kZooNoAnimal);
                    continue;
                }
                ASSERT_GE(parade[i], 0);
                ASSERT_LT(parade[i], kZooKinds);
                kinds.insert(parade[i]);
                if (i > 0)
                    EXPECT_FALSE(parade[i] == 2 && parade[i - 1] == 2) << "d " << d << " seed " << seed;
            }
            EXPECT_GE(int32_t(kinds.size()), rows[d][2]) << "d " << d << " seed " << seed;
            if (d == 0)
                EXPECT_EQ(kinds.size(), 3u);
        }
        EXPECT_EQ(int32_t(lengths.size()), rows[d][1] - rows[d][0] + 1) << d;
    }
}

// Each animal swings up for 1 s, walks for 2.5 s and tips over for 1 s, 1 s after the one before: a
// parade of n lasts n + 3.5 s. It walks from x = +0.5 to -0.5 layout units, the other way when mirrored.
TEST_F(ZooSeeds, AnimalsWalkInTurnAndTheParadeLastsItsLengthAndThreeAndAHalfSeconds)
{
    FakeAnswerPropFactory factory;
    for (bool mirrored : {false, true})
    {
        std::vector<ParadeAnimal*> animals;
        for (int32_t i = 0; i < 5; ++i)
            animals.push_back(
                new ParadeAnimal(i, float(i), i == 0 ? 0 : 4, mirrored, nullptr, nullptr, &factory));
        std::vector<int32_t> goneAt(animals.size(), -1);
        const float s = mirrored ? -1.0f : 1.0f;
        for (int32_t frame = 1; frame <= 60 * 10; ++frame)
        {
            for (size_t i = 0; i < animals.size(); ++i)
            {
                ParadeAnimal* a = animals[i];
                const int32_t before = a->GetState();
                a->Update(1.0f / 60.0f);
                if (before == kParadeEntering && a->GetState() == kParadeWalking)
                    EXPECT_NEAR(a->GetPosition().x, LayoutToWorld(s * 0.5f), 0.01f);
                if (before == kParadeWalking && a->GetState() == kParadeLeaving)
                    EXPECT_NEAR(a->GetPosition().x, LayoutToWorld(-s * 0.5f), 0.01f);
                if (a->GetState() == kParadeGone && goneAt[i] < 0)
                    goneAt[i] = frame;
            }
        }
        for (size_t i = 0; i < animals.size(); ++i)
        {
            EXPECT_NEAR(goneAt[i], int32_t((float(i) + 4.5f) * 60.0f), 2) << i;
            delete animals[i];
        }
        EXPECT_NEAR(goneAt.back(), int32_t((5 + 3.5f) * 60.0f), 2);
    }
}

// A parade with one kind four times: a how-many question about it would offer only 0..3, so it is
// drawn again; every count asked has its right number among the answers.
TEST_F(ZooQuestions, AKindThatWalkedFourTimesIsNeverAskedHowMany)
{
    const int32_t parade[7] = {1, 5, 1, 1, 3, 1, 6};
    bool refused = false;
    int32_t counts = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        Seed(seed);
        game.SetParade(parade, 7);
        for (int32_t q = 0; q < 4; ++q)
        {
            game.GenerateQuestion();
            AnswerChoices* choices = AnswerChoices::Instance();
            if (game.GetLastQuestionKind() == 3)
            {
                ++counts;
                ASSERT_NE(game.GetLastSubject(), 1) << "seed " << seed;
                ASSERT_EQ(choices->GetItemCount(), 4);
                const int32_t item = choices->FindItemListedFor(0);
                EXPECT_EQ(QuestionLogText(choices->GetItemText(item)), std::to_string(game.GetLastAnswer()));
                int32_t c = 0;
                for (int32_t k : parade)
                    c += k == game.GetLastSubject() ? 1 : 0;
                EXPECT_EQ(game.GetLastAnswer(), c);
            }
            choices->Clear();
        }
        refused = refused || game.WasCountAsked(1);
    }
    EXPECT_GT(counts, 0);
    EXPECT_TRUE(refused) << "the monkeys were never drawn for a count";
}

// Over many parades: no question is asked twice about one parade; a before question is never about
// the first animal and an after question never about the last; the right picture is the one added
// first, shown at a shuffled place (every place seen), and the four pictures are different kinds (the
// one asked about not among them); the last place has its own word; a count may ask about a kind that
// did not walk (answer 0), its numbers kept in order. A new parade clears the flags.
TEST_F(ZooQuestions, QuestionsAboutAParadeFollowItsRules)
{
    std::set<int32_t> kindsSeen;
    std::set<int32_t> picturePlaces;
    bool absentCount = false;
    for (uint32_t seed = 1; seed <= 150; ++seed)
    {
        Seed(seed);
        int32_t parade[kZooMaxParade];
        const int32_t n = DrawZooParade(int32_t(seed % 5), parade);
        game.SetParade(parade, n);
        EXPECT_EQ(game.CountAskedFlags(), 0);
        std::set<std::tuple<int32_t, int32_t>> asked;
        for (int32_t q = 0; q < 4; ++q)
        {
            game.GenerateQuestion();
            AnswerChoices* choices = AnswerChoices::Instance();
            const int32_t kind = game.GetLastQuestionKind();
            const int32_t subject = game.GetLastSubject();
            kindsSeen.insert(kind);
            EXPECT_TRUE(asked.insert({kind, subject}).second) << "seed " << seed << " asked twice";
            EXPECT_EQ(choices->GetExpectedCount(), 1);
            if (kind == 3)
            {
                absentCount = absentCount || game.GetLastAnswer() == 0;
                for (int32_t i = 0; i < choices->GetItemCount(); ++i)
                    EXPECT_EQ(QuestionLogText(choices->GetItemText(i)), std::to_string(i));
                choices->Clear();
                continue;
            }
            const int32_t right = choices->FindItemListedFor(0);
            ASSERT_GE(right, 0);
            ASSERT_LT(right, 4);
            picturePlaces.insert(right);
            EXPECT_EQ(choices->GetItem(right)->GetAnswerIndex(), 0);
            EXPECT_EQ(choices->GetItem(right)->GetPositionId(), right);
            const std::vector<int32_t> pictures = PictureKinds();
            EXPECT_EQ(pictures[0], game.GetLastAnswer());
            EXPECT_EQ(std::set<int32_t>(pictures.begin(), pictures.end()).size(), 4u);
            if (kind == 0)
            {
                EXPECT_EQ(game.GetLastAnswer(), parade[subject]);
                EXPECT_EQ(game.GetLastTextId(), 469);
                EXPECT_EQ(game.GetLastArgumentTextId(), subject == n - 1 ? 479 : 470 + subject);
            }
            else
            {
                int32_t p = 0;
                while (parade[p] != subject)
                    ++p;
                EXPECT_TRUE(kind == 1 ? p > 0 : p < n - 1) << "seed " << seed;
                EXPECT_EQ(game.GetLastAnswer(), parade[kind == 1 ? p - 1 : p + 1]);
                EXPECT_EQ(game.GetLastTextId(), kind == 1 ? 480 : 481);
                for (int32_t k : pictures)
                    EXPECT_NE(k, subject);
            }
            choices->Clear();
        }
        EXPECT_GE(game.CountAskedFlags(), 4);
    }
    EXPECT_EQ(kindsSeen.size(), 4u);
    EXPECT_EQ(picturePlaces.size(), 4u);
    EXPECT_TRUE(absentCount);
}

namespace
{
class ZooRound : public MemoryGamesDriverTest
{
  protected:
    ZooCapersGame* Zoo() { return static_cast<ZooCapersGame*>(game); }
    // The states of a question answered right (no reveal) or not.
    static std::string Question(bool right) { return right ? " 0 1 2 3 5 6" : " 0 1 2 3 4 5 6"; }
};
} // namespace

// A right, a wrong and a timed-out question: the parade (states 8, 9, 10) first, the parade's questions,
// a new parade when they run out, then the end. Picking a picture plays the pick cue and its animal.
TEST_F(ZooRound, ARightAWrongAndATimedOutQuestionAfterTheParade)
{
    LogCapture log;
    ASSERT_TRUE(Build(ZooCapersGame::kGameId, 0, 6, 3, 21));
    Start();
    ASSERT_EQ(Round()->state, kScenePropsEntering);
    ASSERT_TRUE(RunUntil(9));
    const int32_t n = Zoo()->GetParadeLength();
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Zoo()->GetAnimalCount(), n);
    const int32_t paradeStart = frames;
    ASSERT_TRUE(RunUntil(10, 60 * 20));
    EXPECT_NEAR(frames - paradeStart, int32_t((n + 3.5f) * 60.0f), 3);

    std::string expected = "8 9 10";
    int32_t left = -1;
    for (int32_t q = 0; q < 3; ++q)
    {
        ASSERT_TRUE(RunToAnswering()) << States();
        if (left < 0)
            left = Zoo()->GetQuestionsLeft();
        EXPECT_FLOAT_EQ(Round()->timeLimit, 15.0f);
        const std::vector<int32_t> right = ExpectedItems();
        ASSERT_EQ(right.size(), 1u);
        if (q == 0)
        {
            const size_t cues = sound.cues.size();
            ASSERT_TRUE(ChooseAll(right));
            EXPECT_EQ(results.back(), kRoundResultCorrect);
            ASSERT_GE(sound.cues.size(), cues + 2);
            EXPECT_EQ(sound.cues[cues], 56);
            const int32_t cue = sound.cues[cues + 1];
            if (Zoo()->GetLastQuestionKind() == 3)
                EXPECT_EQ(cue, 54);
            else
                EXPECT_TRUE(cue >= 88 && cue <= 94) << cue;
        }
        else if (q == 1)
        {
            ASSERT_TRUE(ChooseAll({WrongItem()}));
            EXPECT_EQ(results.back(), kRoundResultWrong);
            ASSERT_TRUE(RunUntil(kSceneReveal, 600));
            PressSelect();
        }
        else
        {
            ASSERT_TRUE(RunUntil(kSceneResult, 15 * 60 + 5));
            EXPECT_EQ(results.back(), kRoundResultTimedOut);
            EXPECT_NEAR(answerTimes.back(), 15.0f, 0.05f);
            ASSERT_TRUE(RunUntil(kSceneReveal, 600));
            PressSelect();
        }
        expected += Question(q == 0);
        if (q < 2 && --left == 0)
        {
            expected += " 8 9 10";
            ASSERT_TRUE(RunUntil(9, 600));
            left = -1;
        }
    }
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(States(), expected + " 7");
    EXPECT_EQ(Player()->GetCorrectAnswers(), 1);

    const std::string text = log.Text();
    size_t lines = 0;
    for (size_t at = text.find("question MEM_ZOO_CAPERS: "); at != std::string::npos;
         at = text.find("question MEM_ZOO_CAPERS: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u) << text;
}
