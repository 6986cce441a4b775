// korvo in this process started in Equilibrium, Symbol sums and Number relationships through the start
// game choice: the level is ready once for the chosen game, its questions are logged with their answers
// in plain digits, and the run ends cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"

namespace
{
struct KnpCase
{
    int32_t gameId;
    const char* name;
};

void PrintTo(const KnpCase& c, std::ostream* out)
{
    *out << c.name;
}

class KorvoNumberPictures : public ::testing::TestWithParam<KnpCase>
{
};
} // namespace

TEST_P(KorvoNumberPictures, StartsThroughTheChoiceAndLogsItsQuestions)
{
    const KnpCase& c = GetParam();
    std::string text;
    const std::vector<std::string> answers = KpkPlayQuestions(c.gameId, c.name, {}, &text);
    ASSERT_GE(answers.size(), 2u) << text;
    for (size_t i = 0; i < answers.size(); ++i)
    {
        const std::string& a = answers[i];
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.find_first_not_of("0123456789"), std::string::npos) << a;
        if (i < 2)
            EXPECT_GE(std::atoi(a.c_str()), 1) << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Games, KorvoNumberPictures,
                         ::testing::Values(KnpCase{16, "NUM_EQUILIBRIUM"}, KnpCase{15, "NUM_SYMSUMS"},
                                           KnpCase{14, "NUM_NUMBERRELATIONSHIPS"}));
