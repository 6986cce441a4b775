// korvo in this process started in Zoo Capers, Cacophony and Face Facts through the start game choice:
// the level is ready once for the chosen game and its questions are generated and logged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../KorvoPlayByKeys.h"

namespace
{
// The uk texts of the game text source between two indexes.
std::set<std::string> MemoryGamesTexts(int32_t low, int32_t high)
{
    std::set<std::string> texts;
    std::stringstream in(KpkReadText(std::string(KORVO_CONTENT_SOURCE_DIR) + "/text/GAME.tsv"));
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;
        const int32_t key = std::atoi(line.c_str());
        const size_t tab = line.find('\t');
        if (key >= low && key <= high && tab != std::string::npos)
            texts.insert(line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
    }
    return texts;
}
} // namespace

TEST(KorvoMemoryGames, ZooCapersAsksAboutItsParade)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KpkRunGame(19, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KpkQuestions(text, 19, "MEM_ZOO_CAPERS");
    ASSERT_GE(lines.size(), 2u) << text;
    const std::set<std::string> names = MemoryGamesTexts(468, 496);
    ASSERT_FALSE(names.empty());
    for (const std::string& line : lines)
        EXPECT_TRUE(names.count(line) == 1 || line == "0" || line == "1" || line == "2" || line == "3")
            << line;
}

TEST(KorvoMemoryGames, CacophonyPlaysThreeNoteTunesOfTwoInstrumentsOrMore)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KpkRunGame(18, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KpkQuestions(text, 18, "MEM_CACOPHONY");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        const std::vector<int32_t> notes = QlItems(line);
        ASSERT_EQ(notes.size(), 3u) << line;
        EXPECT_GE(std::set<int32_t>(notes.begin(), notes.end()).size(), 2u) << line;
        for (int32_t n : notes)
            EXPECT_LT(n, 3) << line;
    }
}

TEST(KorvoMemoryGames, FaceFactsAsksForThePartsOfItsGrid)
{
    KorvoInProcessRun run;
    KpkPlay play;
    const std::string text = KpkRunGame(17, &run, &play);
    ASSERT_FALSE(text.empty()) << "no window or no debug log";
    EXPECT_EQ(run.failure, "");
    const std::vector<std::string> lines = KpkQuestions(text, 17, "MEM_FACE_FACTS");
    ASSERT_GE(lines.size(), 2u) << text;
    for (const std::string& line : lines)
    {
        // Difficulty 0 draws configurations 0..2: two parts of a 2 x 2 grid or three of a 3 x 2 one.
        const std::vector<int32_t> parts = QlItems(line);
        ASSERT_TRUE(parts.size() == 2 || parts.size() == 3) << line;
        EXPECT_EQ(std::set<int32_t>(parts.begin(), parts.end()).size(), parts.size()) << line;
        for (int32_t p : parts)
            EXPECT_LT(p, 2 * int32_t(parts.size())) << line;
    }
}
