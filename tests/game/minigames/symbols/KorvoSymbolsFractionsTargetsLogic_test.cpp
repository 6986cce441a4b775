// korvo in this process started in Symbols, Fractions, Target practice and Logic odd one out through the
// start game choice: the level is ready once for the chosen game, and its questions are generated and
// logged as the game asks them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"

namespace
{
// Plays two questions of the game: the question lines after its level came up, which must come up once.
std::vector<std::string> KsftQuestions(int32_t gameId, const char* name)
{
    std::string text;
    std::vector<std::string> lines = KpkPlayQuestions(gameId, name, {}, &text);
    EXPECT_GE(lines.size(), 2u) << text;
    return lines;
}
} // namespace

TEST(KorvoSymbolsFractionsTargetsLogic, SymbolsLogsOneSign)
{
    for (const std::string& line : KsftQuestions(10, "NUM_SYMBOLS"))
        EXPECT_TRUE(line == "+" || line == "-" || line == "*" || line == "\\") << line;
}

TEST(KorvoSymbolsFractionsTargetsLogic, FractionsLogsAValue)
{
    const std::regex value("[0-9]+/[0-9]+|[0-9]*\\.[0-9]+|[0-9]+%");
    for (const std::string& line : KsftQuestions(13, "NUM_FRACTIONS"))
        EXPECT_TRUE(std::regex_match(line, value)) << line;
}

TEST(KorvoSymbolsFractionsTargetsLogic, TargetPracticeLogsMultiplesOfOneNumber)
{
    for (const std::string& line : KsftQuestions(11, "NUM_TARGET_PRACTICE"))
    {
        std::vector<int32_t> numbers;
        std::stringstream in(line);
        std::string item;
        while (std::getline(in, item, ','))
        {
            const size_t at = item.find("<0x4800>");
            ASSERT_NE(at, std::string::npos) << line;
            numbers.push_back(std::atoi(item.c_str() + at + 8));
        }
        ASSERT_GE(numbers.size(), 1u) << line;
        ASSERT_LE(numbers.size(), 3u) << line;
        int32_t common = 0;
        for (int32_t n : numbers)
            common = std::gcd(common, n);
        EXPECT_GE(common, 2) << line;
    }
}

TEST(KorvoSymbolsFractionsTargetsLogic, LogicOddOneOutLogsACard)
{
    const std::regex card("#[0-6]");
    for (const std::string& line : KsftQuestions(26, "LGC_ODD_ONE_OUT"))
        EXPECT_TRUE(std::regex_match(line, card)) << line;
}
