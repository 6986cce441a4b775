// korvo in this process started in each symbol logic game through the start game choice: the level is
// ready once for the chosen game, its questions are generated and logged with their markup, and the run
// ends cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"

namespace
{
struct SymbolLogicCase
{
    int32_t gameId;
    const char* name;
};

class KorvoSymbolLogicGames : public ::testing::TestWithParam<SymbolLogicCase>
{
};
} // namespace

TEST_P(KorvoSymbolLogicGames, StartsThroughTheChoiceAndLogsItsQuestions)
{
    const SymbolLogicCase c = GetParam();
    std::string text;
    const std::vector<std::string> lines = KpkPlayQuestions(c.gameId, c.name, {}, &text);
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        // One answer of markup and glyph codes.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.rfind("<0x", 0), 0u) << line;
        EXPECT_EQ(line.find(','), std::string::npos) << line;
        if (c.gameId == 21)
        {
            const bool blob = line.size() >= 16 && line.compare(line.size() - 8, 8, "<0x400C>") == 0 &&
                              (line.compare(line.size() - 16, 8, "<0x4802>") == 0 ||
                               line.compare(line.size() - 16, 8, "<0x4803>") == 0 ||
                               line.compare(line.size() - 16, 8, "<0x4804>") == 0);
            EXPECT_TRUE(blob) << line << ": a red, green or blue blob";
        }
        if (c.gameId == 22)
            EXPECT_EQ(line.rfind("<0x480C>", 0), 0u) << line << ": glyph style 2 first";
    }
}

INSTANTIATE_TEST_SUITE_P(EachGame, KorvoSymbolLogicGames,
                         ::testing::Values(SymbolLogicCase{20, "LGC_CHAIN_REACTION"},
                                           SymbolLogicCase{22, "LGC_DECODER"},
                                           SymbolLogicCase{25, "LGC_DIVEZEDAVOREZ"},
                                           SymbolLogicCase{21, "LGC_ALCHEMY"}),
                         [](const ::testing::TestParamInfo<SymbolLogicCase>& info)
                         { return std::string("Game") + std::to_string(info.param.gameId); });
