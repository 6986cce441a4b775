// contentc's game data text form: rows keyed by index, gaps left empty, and the built GAME and TRC files
// the game reads as files 14, 20, 21 and 27.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "Manifest.h"
#include "TextTable.h"
#include "game/KorvoProcess.h"

namespace
{
// A .DAT file's texts: the first offset ends the offset table. False when a record does not fit.
bool ReadGameTextDat(const std::string& path, std::vector<std::u16string>* texts)
{
    // The whole file is read into memory; a file that cannot be opened gives an empty buffer,
    // which the size check below rejects.
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads a little-endian 32-bit value at a byte offset; the caller must already know that four
    // bytes fit there.
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    // The first offset points at the first record, so it also gives the size of the table of
    // 4-byte offsets in front of it. It must be a multiple of 4 and lie inside the file; for
    // example, a first offset of 8 means two texts. The size test comes first, so u32(0) is never
    // read from a buffer shorter than four bytes.
    if (b.size() < 4 || u32(0) % 4 != 0 || u32(0) > b.size())
        return false;
    texts->clear();
    for (size_t i = 0; i < u32(0) / 4; ++i)
    {
        const size_t offset = u32(i * 4);
        // Each record starts with a 16-bit little-endian count of UTF-16 units, so those two bytes
        // must fit first.
        if (offset + 2 > b.size())
            return false;
        const size_t length = size_t(b[offset]) | size_t(b[offset + 1]) << 8;
        // The units follow the count at two bytes each; for example, a count of 3 at offset 8
        // needs the file to reach byte 16.
        if (offset + 2 + length * 2 > b.size())
            return false;
        std::u16string text;
        for (size_t k = 0; k < length; ++k)
            text.push_back(char16_t(b[offset + 2 + 2 * k] | b[offset + 3 + 2 * k] << 8));
        texts->push_back(text);
    }
    return true;
}
} // namespace

namespace
{
// The rows above 419 the games read: their questions, instructions and encouragements.
std::set<size_t> GameTextFilledRows()
{
    // The single filled rows; the two ranges added below are inclusive, 462..475 and 479..496.
    std::set<size_t> rows = {423, 424, 425, 426, 427, 428, 432, 437, 497, 498, 499, 500, 501, 502};
    for (size_t row = 462; row <= 475; ++row)
        rows.insert(row);
    for (size_t row = 479; row <= 496; ++row)
        rows.insert(row);
    return rows;
}
} // namespace

// Keys 0, 2 and 5 expand to six rows, and the missing indexes 1, 3 and 4 become rows with empty
// texts.
TEST(ContentcGameText, RowsAreKeyedByRisingIndexesAndGapsAreEmpty)
{
    std::vector<TextTableRow> rows, indexed;
    SourceError error;
    // The header's columns are key, uk and us, so texts[0] holds uk and texts[1] holds us.
    ASSERT_TRUE(ReadTextTable("g.tsv", "key\tuk\tus\n0\tnil\t\n2\ttwo\tdos\n5\tfive\t\n", &rows, &error));
    ASSERT_TRUE(IndexTextRows("g.tsv", rows, &indexed, &error)) << error.Text();
    ASSERT_EQ(indexed.size(), 6u);
    const char16_t* uk[6] = {u"nil", u"", u"two", u"", u"", u"five"};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(indexed[i].texts[0], uk[i]) << i;
    EXPECT_EQ(indexed[2].texts[1], u"dos");
    EXPECT_EQ(indexed[5].texts[1], u"five") << "an empty us column repeats the uk text";

    // One file comes out per language column, named from the "GAME" prefix plus the edition; the
    // us file must be byte for byte what TextDatBytes gives for column 1.
    const std::vector<CompiledFile> files = CompileGameDataText(indexed, "GAME");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "gamedata/text/GAMEENGLISH.DAT");
    EXPECT_EQ(files[1].name, "gamedata/text/GAMEUSA.DAT");
    EXPECT_EQ(files[1].bytes, TextDatBytes(indexed, 1));

    struct Bad
    {
        const char* source;
        const char* reason;
    };
    const Bad bad[] = {
        {"key\tuk\tus\n0\ta\t\n2\tb\t\n1\tc\t\n", "g.tsv:4: index 1 comes after index 2"},
        {"key\tuk\tus\nzero\ta\t\n", "g.tsv:2: key 'zero' must be a text index"},
        {"key\tuk\tus\n16777216\ta\t\n", "g.tsv:2: key '16777216' must be a text index"},
        {"key\tuk\tus\n-1\ta\t\n", "g.tsv:2: key '-1' must be a text index"},
    };
    for (const Bad& b : bad)
    {
        rows.clear();
        ASSERT_TRUE(ReadTextTable("g.tsv", b.source, &rows, &error));
        EXPECT_FALSE(IndexTextRows("g.tsv", rows, &indexed, &error)) << b.source;
        EXPECT_NE(error.Text().find(b.reason), std::string::npos) << error.Text();
    }
}

TEST(ContentcGameText, TheCommandWritesTheTwoGamedataFiles)
{
    KorvoTempFolder folder("contentc-gametext");
    ASSERT_TRUE(folder.Made());
    const std::string source = folder.Path() + "/T.tsv";
    std::ofstream(source) << "key\tuk\tus\n1\tcolour\tcolor\n";
    // Runs the built contentc with prefix "T" into an out folder; its output is discarded, so only
    // the exit status is checked.
    const std::string command = std::string(CONTENTC_BINARY) + " text --gamedata " + source + " T " +
                                folder.Path() + "/out > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::u16string> uk, us;
    // The prefix "T" names the files TENGLISH.DAT and TUSA.DAT.
    ASSERT_TRUE(ReadGameTextDat(folder.Path() + "/out/gamedata/text/TENGLISH.DAT", &uk));
    ASSERT_TRUE(ReadGameTextDat(folder.Path() + "/out/gamedata/text/TUSA.DAT", &us));
    // Only row 1 is given, so row 0 is an empty gap in both files.
    EXPECT_EQ(uk, (std::vector<std::u16string>{u"", u"colour"}));
    EXPECT_EQ(us, (std::vector<std::u16string>{u"", u"color"}));
}

TEST(ContentcGameText, TheBuiltGameFilesHold503TextsWithTheNumbersAt355)
{
    const std::string text = std::string(KORVO_CONTENT_DIR) + "/gamedata/text/";
    for (const char* name : {"GAMEENGLISH.DAT", "GAMEUSA.DAT"})
    {
        SCOPED_TRACE(name);
        std::vector<std::u16string> texts;
        ASSERT_TRUE(ReadGameTextDat(text + name, &texts));
        ASSERT_EQ(texts.size(), 503u);
        // Rows 355..404 hold the numbers 0..49 in decimal, so row 367 holds "12"; rows 399 and 400
        // hold "*" and "\" instead.
        for (size_t row = 355; row <= 404; ++row)
        {
            std::u16string want;
            for (char c : std::to_string(row - 355))
                want.push_back(char16_t(c));
            if (row == 399)
                want = u"*";
            if (row == 400)
                want = u"\\";
            EXPECT_EQ(texts[row], want) << row;
        }
        // The sums' fifteen questions and the word games' hold their first placeholder; the games' other
        // questions and instructions are written; the rows no game reads are empty.
        const std::set<size_t> filled = GameTextFilledRows();
        for (size_t row = 405; row < 503; ++row)
        {
            // These rows must contain char16_t 1 somewhere in their text.
            if (row <= 419 || row == 431 || row == 433 || row == 434 || row == 435)
                EXPECT_NE(texts[row].find(char16_t(1)), std::u16string::npos) << row;
            else if (filled.count(row))
                EXPECT_FALSE(texts[row].empty()) << row;
            else
                EXPECT_EQ(texts[row], u"") << row;
        }
        EXPECT_FALSE(texts[5].empty());
    }
    std::vector<std::u16string> uk, us;
    ASSERT_TRUE(ReadGameTextDat(text + "GAMEENGLISH.DAT", &uk));
    ASSERT_TRUE(ReadGameTextDat(text + "GAMEUSA.DAT", &us));
    // Row 5 is filled in both files, and the two editions must differ there.
    EXPECT_NE(uk[5], us[5]) << "each edition reads its own spelling";
    for (const char* name : {"TRCENGLISH.DAT", "TRCUSA.DAT"})
    {
        std::vector<std::u16string> texts;
        ASSERT_TRUE(ReadGameTextDat(text + name, &texts)) << name;
        // The TRC files need only parse and hold at least one text.
        EXPECT_GE(texts.size(), 1u) << name;
    }
}
