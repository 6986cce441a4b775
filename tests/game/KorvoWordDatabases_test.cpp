// korvo on the built content: the game state's start-up loads the word databases from the data files
// and logs what they hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KorvoProcess.h"

namespace
{
// The shuffle-word file's words: seven sections, each a big-endian count and its '0'-ended words.
uint32_t CountShuffleWords(const std::vector<uint8_t>& bytes)
{
    uint32_t total = 0;
    size_t at = 0;
    for (int section = 0; section < 7 && at + 4 <= bytes.size(); ++section)
    {
        const uint32_t count = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                               uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        for (uint32_t i = 0; i < count && at < bytes.size(); ++i, ++total)
            while (at < bytes.size() && bytes[at++] != '0')
                ;
    }
    return total;
}
} // namespace

TEST(KorvoWordDatabases, StartUpLoadsTheBuiltDatabasesWhole)
{
    std::ifstream in(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_shufflewords_e.ini",
                     std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> shuffle((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    const uint32_t shuffleWords = CountShuffleWords(shuffle);
    ASSERT_GT(shuffleWords, 0u);

    KorvoTempFolder temp("korvo-worddatabases");
    ASSERT_TRUE(temp.Made());
    // The content folder named relative to korvo's working folder.
    const std::filesystem::path content(KORVO_CONTENT_DIR);
    const pid_t pid =
        StartKorvo({"addsearchpath=" + content.filename().string(), "SkipFrontEnd", "timeout=4"},
                   temp.Path() + "/out.txt", temp.Path(), "offscreen", content.parent_path().string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForKorvoExit(pid, &status));
    const std::string output = ReadKorvoOutput(temp.Path() + "/out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    const std::string line = "word databases: 20 groups, 150 deduction entries, 300 opposite pairs, " +
                             std::to_string(shuffleWords) + " shuffle words\n";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(".ini section "), std::string::npos) << "a database file complained\n" << output;
    EXPECT_EQ(output.find("word picker:"), std::string::npos) << output;
}
