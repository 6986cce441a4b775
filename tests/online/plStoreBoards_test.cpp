// The local service's board block in the stats file: refused when any count, length or name does not
// check; written beside the achievements without disturbing them.
#include "platform/online/plStoreStatsFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// Lays out a board block: the mark, a persona length byte taken from personaLength rather than
// from persona, the persona bytes, a four-byte little-endian count, then per score a length byte,
// the name and a four-byte little-endian score; a score of -5 becomes FB FF FF FF.
std::vector<uint8_t> BoardBlock(uint8_t personaLength, const std::string& persona, uint32_t count,
                           const std::vector<std::pair<std::string, int32_t>>& scores)
{
    // The length byte is passed apart from the persona so a case can claim 20 bytes while only the
    // 3 of "ann" follow.
    std::vector<uint8_t> b = {'K', 'O', 'B', 'D', personaLength};
    b.insert(b.end(), persona.begin(), persona.end());
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(count >> (8 * i)));
    for (const auto& [name, score] : scores)
    {
        // The size is cut to one byte, so names are only framed correctly up to 255 bytes.
        b.push_back(uint8_t(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(score) >> (8 * i)));
    }
    return b;
}

TEST(StoreBoards, BlocksThatDoNotCheckAreRefused)
{
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"good", BoardBlock(3, "ann", 1, {{"Leaderboard_test_score", -5}}), true},
        {"no boards", BoardBlock(0, "", 0, {}), true},
        {"persona longer than 63", BoardBlock(64, std::string(64, 'p'), 0, {}), false},
        {"persona past the end", BoardBlock(20, "ann", 0, {}), false},
        {"count above the limit", BoardBlock(0, "", 65, {}), false},
        {"count past the data", BoardBlock(0, "", 2, {{"a", 1}}), false},
        {"empty board name", BoardBlock(0, "", 1, {{"", 1}}), false},
        {"control byte in a name", BoardBlock(0, "", 1, {{"a\nb", 1}}), false},
        {"bytes after the boards", [] { auto b = BoardBlock(0, "", 0, {}); b.push_back(0); return b; }(), false},
        {"another block", std::vector<uint8_t>{'X', 'O', 'B', 'D', 0, 0, 0, 0, 0}, false},
        {"cut short", std::vector<uint8_t>{'K', 'O', 'B'}, false},
    };
    // Each case decodes into a fresh user, and the case name is printed beside any mismatch.
    for (const auto& c : cases)
    {
        PlStoreBoardUser user;
        EXPECT_EQ(plStoreDecodeBoards(c.bytes, &user), c.ok) << c.what;
    }
    PlStoreBoardUser user;
    // The good block is decoded once more to check the fields it yields, not just that it is
    // accepted.
    ASSERT_TRUE(plStoreDecodeBoards(BoardBlock(3, "ann", 1, {{"Leaderboard_test_score", -5}}), &user));
    EXPECT_EQ(user.persona, "ann");
    ASSERT_EQ(user.scores.size(), 1u);
    EXPECT_EQ(user.scores[0].board, "Leaderboard_test_score");
    EXPECT_EQ(user.scores[0].score, -5);
}

// The persona of 100 characters comes back as 63, and of the three scores only "ok" survives the
// round trip: the empty name and the 200-byte name are left out by the encoder.
TEST(StoreBoards, EncodingBoundsThePersonaAndSkipsBadNames)
{
    PlStoreBoardUser user;
    user.persona = std::string(100, 'q');
    user.scores = {{"ok", 7}, {"", 1}, {std::string(200, 'n'), 2}};
    PlStoreBoardUser back;
    ASSERT_TRUE(plStoreDecodeBoards(plStoreEncodeBoards(user), &back));
    EXPECT_EQ(back.persona, std::string(63, 'q'));
    ASSERT_EQ(back.scores.size(), 1u);
    EXPECT_EQ(back.scores[0].board, "ok");
}

TEST(StoreBoards, BoardsAndAchievementsShareASectionWithoutLoss)
{
    char pattern[] = "/tmp/korvo_boards_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Writes achievements for user 42 before any boards exist.
    ASSERT_TRUE(plStoreSaveUserStats(folder, 42, {{"ACH", true}}));
    PlStoreBoardUser mine;
    mine.userId = 42;
    mine.persona = "me";
    mine.scores = {{"Leaderboard_gold_medals", 9}};
    // Adds the boards for the same user 42.
    ASSERT_TRUE(plStoreSaveUserBoards(folder, mine));
    // A second stats save with one more achievement must leave the board data of user 42 in place.
    ASSERT_TRUE(plStoreSaveUserStats(folder, 42, {{"ACH", true}, {"MORE", true}}));
    std::vector<PlStoreAchievement> achievements;
    ASSERT_TRUE(plStoreLoadUserStats(folder, 42, &achievements));
    // Both achievements are read back, so the board write did not disturb the achievement data
    // either.
    EXPECT_EQ(achievements.size(), 2u);
    std::vector<PlStoreBoardUser> users;
    ASSERT_TRUE(plStoreLoadBoards(folder, &users));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].userId, 42u);
    EXPECT_EQ(users[0].persona, "me");
    ASSERT_EQ(users[0].scores.size(), 1u);
    EXPECT_EQ(users[0].scores[0].score, 9);
    std::error_code ignored;
    // The scratch folder is removed without throwing, even if a step above failed.
    std::filesystem::remove_all(folder, ignored);
}
} // namespace
