// Every game that shuffles its answers puts the right one at each place equally often: one table over
// the games, each built by id on fake props and brought to its first question by the round driver, then
// 2,000 seeded questions made in a row; the right answer's place (the place the first expected answer
// is shown at, or every expected answer's place where they may be picked in any order) must take its
// share within three points.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RoundDriver.h"
#include "WordGameData.h"
#include "game/minigames/symbols/SymbolsGame.h"
#include "game/minigames/zoocapers/ZooCapersGame.h"
#include "game/play/AnswerItem.h"
#include "writers/WordDatabaseImage.h"

namespace
{
constexpr int32_t kSpreadQuestions = 2000;
constexpr double kSpreadTolerance = 0.03;

struct SpreadCase
{
    const char* name;
    int32_t gameId;
    int32_t difficulty;
    int32_t places;     // answers per question; 0 when it varies
    bool everyExpected; // all expected answers count (any order), not only the first
    // Before each question (may be empty).
    std::function<void(MiniGame*)> prepare;
    // Whether the question just made is one the game shuffles (empty: every one).
    std::function<bool(MiniGame*)> counts;
};

void SpreadLoadWords()
{
    LoadWordGameDeductions();
    LoadWordGameGroups();
    InitWordGamePicker();
    OppositesData opposites;
    const std::pair<std::string, std::string> pairs[] = {
        {"hot", "cold"},  {"big", "small"}, {"up", "down"},    {"left", "right"},
        {"wet", "dry"},   {"fast", "slow"}, {"old", "new"},    {"light", "dark"},
        {"happy", "sad"}, {"rich", "poor"}, {"full", "empty"}, {"day", "night"},
    };
    for (std::vector<std::pair<std::string, std::string>>& section : opposites.sections)
        section.assign(std::begin(pairs), std::end(pairs));
    const std::vector<uint8_t> image = OppositesImage(opposites);
    LoadWordDatabaseBytes(kOppositesFileId, image.data(), uint32_t(image.size()));
}

const std::vector<SpreadCase>& SpreadCases()
{
    static const std::vector<SpreadCase> cases = {
        {"alphabet action", 3, 1, 4, false, {}, {}},
        {"missing letters", 4, 1, 4, false, {}, {}},
        {"mixed up", 5, 1, 4, false, {}, {}},
        {"odd one out", 6, 1, 4, false, {}, {}},
        {"opposites", 7, 1, 4, true, {}, {}},
        {"symbols with two operators",
         10,
         3,
         4,
         false,
         {},
         [](MiniGame* g) { return static_cast<SymbolsGame*>(g)->HasTwoOperators(); }},
        {"target practice", 11, 2, 0, true, {}, {}},
        {"fractions", 13, 2, 4, false, {}, {}},
        {"zoo capers pictures", 19, 2, 4, false,
         [](MiniGame* g)
         {
             int32_t parade[kZooMaxParade];
             const int32_t n = DrawZooParade(2, parade);
             static_cast<ZooCapersGame*>(g)->SetParade(parade, n);
         },
         [](MiniGame* g) { return static_cast<ZooCapersGame*>(g)->GetLastQuestionKind() != 3; }},
        {"chain reaction", 20, 1, 4, false, {}, {}},
        {"decoder", 22, 1, 4, false, {}, {}},
        {"word deductions", 23, 1, 4, false, {}, {}},
        {"relationships", 24, 1, 3, false, {}, {}},
        {"divezedavorez", 25, 1, 4, false, {}, {}},
        {"logic odd one out", 26, 1, 0, false, {}, {}},
        {"lineup", 28, 1, 4, false, {}, {}},
        {"jungle japes", 29, 0, 4, false, {}, {}},
    };
    return cases;
}

class AnswerPositionSpread : public RoundDriverTest, public ::testing::WithParamInterface<size_t>
{
  protected:
    void SetUp() override
    {
        RoundDriverTest::SetUp();
        SpreadLoadWords();
    }
    void TearDown() override
    {
        RoundDriverTest::TearDown();
        UnloadWordDatabases();
    }
};
} // namespace

TEST_P(AnswerPositionSpread, TheRightAnswerTakesEachPlaceItsShare)
{
    const SpreadCase& c = SpreadCases()[GetParam()];
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Build(c.gameId, c.difficulty, 6, 1000, 4321u + uint32_t(c.gameId)));
    Start();
    ASSERT_TRUE(RunToAnswering()) << States();
    AnswerChoices* choices = AnswerChoices::Instance();
    // Per place: the right answers seen there, and the share due to it (1 / places of each question,
    // whose place count may vary).
    std::vector<double> seen(kMaxItemPositions, 0.0), due(kMaxItemPositions, 0.0);
    int32_t counted = 0, samples = 0;
    for (int32_t made = 0; counted < kSpreadQuestions && made < 20 * kSpreadQuestions; ++made)
    {
        game->ClearQuestion();
        if (c.prepare)
            c.prepare(game);
        game->GenerateQuestion();
        if (c.counts && !c.counts(game))
            continue;
        const int32_t places = choices->GetItemCount();
        ASSERT_GE(places, 2) << "question " << made;
        ASSERT_LE(places, kMaxItemPositions) << "question " << made;
        if (c.places)
            ASSERT_EQ(places, c.places) << "question " << made;
        ASSERT_GE(choices->GetExpectedCount(), 1) << "question " << made;
        const int32_t expected = c.everyExpected ? choices->GetExpectedCount() : 1;
        for (int32_t n = 0; n < expected; ++n)
        {
            const int32_t item = choices->FindItemListedFor(n);
            ASSERT_GE(item, 0) << "question " << made;
            ASSERT_LT(item, places) << "question " << made;
            const int32_t place = choices->GetItem(item)->GetPositionId();
            ASSERT_GE(place, 0) << "question " << made;
            ASSERT_LT(place, places) << "question " << made;
            seen[size_t(place)] += 1.0;
            for (int32_t p = 0; p < places; ++p)
                due[size_t(p)] += 1.0 / double(places);
            ++samples;
        }
        ++counted;
    }
    ASSERT_EQ(counted, kSpreadQuestions);
    std::string spread;
    for (size_t p = 0; p < seen.size() && due[p] > 0.0; ++p)
        spread += std::to_string(int32_t(seen[p])) + "/" + std::to_string(int32_t(due[p] + 0.5)) + " ";
    for (size_t p = 0; p < seen.size(); ++p)
        EXPECT_NEAR(seen[p] / samples, due[p] / samples, kSpreadTolerance)
            << "place " << p << "; seen/due " << spread;
}

INSTANTIATE_TEST_SUITE_P(Games, AnswerPositionSpread, ::testing::Range(size_t(0), SpreadCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info)
                         {
                             std::string name = SpreadCases()[info.param].name;
                             for (char& ch : name)
                                 ch = ch == ' ' ? '_' : ch;
                             return name;
                         });
