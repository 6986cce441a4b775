// Text tables: text ids, the language's two files, and refusal of every record that does not fit its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/data/DataFileDiskReader.h"
#include "game/data/GameDataFiles.h"
#include "game/data/GameTextLanguage.h"
#include "game/data/GameTextTables.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LogCapture.h"
#include "support/ScratchFileSystem.h"

namespace
{
// A .DAT image: an offset per text, then {length, units}; offsets may be overridden afterwards.
std::string TextDatImage(const std::vector<std::u16string>& texts)
{
    // The offset table comes first, 4 bytes per text; each record's offset is the image size just
    // before that record is appended, stored little-endian.
    std::string bytes(texts.size() * 4, '\0');
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const uint32_t offset = uint32_t(bytes.size());
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + size_t(b)] = char(offset >> (8 * b));
        // The record length is a 16-bit little-endian count of units, followed by each unit low
        // byte first; for {"ab"} the image is 4, 0, 0, 0, then 2, 0, 'a', 0, 'b', 0, which is 10
        // bytes.
        bytes.push_back(char(texts[i].size()));
        bytes.push_back(char(texts[i].size() >> 8));
        for (char16_t unit : texts[i])
        {
            bytes.push_back(char(unit));
            bytes.push_back(char(unit >> 8));
        }
    }
    return bytes;
}

// Rewrites the index-th 4-byte offset entry little-endian, so a test can aim a record at a chosen
// position.
void SetTextDatOffset(std::string& bytes, size_t index, uint32_t offset)
{
    for (int b = 0; b < 4; ++b)
        bytes[index * 4 + size_t(b)] = char(offset >> (8 * b));
}

void WriteTextDat(const std::string& root, const char* name, const std::string& bytes)
{
    std::filesystem::create_directories(root + "/gamedata/text");
    std::ofstream(root + "/gamedata/text/" + name, std::ios::binary) << bytes;
}

class GameTextTablesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Start("gametext"));
        // Each test starts from freshly registered data files and tears them down again, so loaded
        // tables do not carry over between tests.
        SetUpGameDataFiles();
    }
    void TearDown() override
    {
        TearDownGameDataFiles();
        scratch.Close();
    }

    ScratchFileSystem scratch;
};
} // namespace

TEST_F(GameTextTablesTest, IdsPickTheFileAndTheIndex)
{
    const std::string base = scratch.root + "/base";
    // Languages 0 and 1 both read GAMEENGLISH and TRCENGLISH, which are file indices 14 and 21 in
    // the table checked below.
    WriteTextDat(base, "GAMEENGLISH.DAT", TextDatImage({u"zero", u"", u"two", u"three", u"four", u"game five"}));
    WriteTextDat(base, "TRCENGLISH.DAT", TextDatImage({u"", u"", u"", u"", u"", u"trc five"}));
    WriteTextDat(base, "GAMEUSA.DAT", TextDatImage({u"", u"", u"", u"", u"", u"usa five"}));
    WriteTextDat(base, "TRCUSA.DAT", TextDatImage({u"", u"usa trc one"}));
    GameTextTables* tables = GameTextTables::Instance();
    for (uint32_t language : {0u, 1u})
    {
        SCOPED_TRACE(language);
        tables->Load(language, 0);
        tables->Load(language, 1);
        EXPECT_EQ(tables->GetLanguage(), int32_t(language));
        // Id 0 gives the empty text, even though record 0 of the game file holds "zero".
        EXPECT_EQ(tables->GetText(0), u"") << "id 0 is the empty text";
        EXPECT_EQ(tables->GetText(MakeTextId(0, 5)), u"game five");
        // The literal id shows the layout of MakeTextId: the file in bits 24 and up and the index
        // below, so file 1, index 5 is TRCENGLISH's "trc five".
        EXPECT_EQ(tables->GetText(1u << 24 | 5), u"trc five");
        EXPECT_EQ(tables->GetText(MakeTextId(0, 1)), u"") << "a record of length 0";
        // Only files 0 and 1 exist, so an id for file 2 gives the empty text.
        EXPECT_EQ(tables->GetText(MakeTextId(2, 1)), u"") << "no third file";
    }
    // Language 6 reads indices 20 and 27, the two USA files.
    tables->Load(6, 0);
    tables->Load(6, 1);
    EXPECT_EQ(tables->GetText(MakeTextId(0, 5)), u"usa five");
    EXPECT_EQ(tables->GetText(MakeTextId(1, 1)), u"usa trc one");

    // Outside 0..6 or 0..1 nothing changes.
    tables->Load(7, 0);
    // Neither the language 7 load nor the file 2 load is accepted: the language stays 6 and
    // nothing is loaded for 7.
    tables->Load(1, 2);
    EXPECT_EQ(tables->GetLanguage(), 6);
    EXPECT_FALSE(tables->IsLoaded(7, 0));
    // Languages 0 and 1 share 14/21; the rest take 15 to 17 and 22 to 24, then 19/26 and 20/27, so
    // indices 18 and 25 belong to no language.
    const int32_t expected[7][2] = {{14, 21}, {14, 21}, {15, 22}, {16, 23}, {17, 24}, {19, 26}, {20, 27}};
    for (uint32_t language = 0; language < 7; ++language)
        for (uint32_t file = 0; file < 2; ++file)
            EXPECT_EQ(GameTextTables::FileIndexFor(language, file), expected[language][file]);
    // A language outside 0 to 6 has no file index and gives -1.
    EXPECT_EQ(GameTextTables::FileIndexFor(7, 0), -1);

    // A language whose files are missing gives empty texts.
    tables->Load(2, 0);
    // Language 2 maps to indices 15 and 22, which are not written, so its texts come out empty.
    EXPECT_EQ(tables->GetText(MakeTextId(0, 5)), u"");
}

TEST_F(GameTextTablesTest, RecordsThatDoNotFitTheirFileAreRefused)
{
    // 513 units is the longest record accepted; 514 units is refused.
    const std::u16string longest(513, u'x'), tooLong(514, u'y');
    std::string game = TextDatImage({u"zero", longest, tooLong, u"three", u"four", u"five"});
    // Only one byte remains after this offset, while the length field needs two.
    SetTextDatOffset(game, 3, uint32_t(game.size()) - 1); // its length would be read past the end
    // This offset lies far beyond the end of the file.
    SetTextDatOffset(game, 4, 0xFFFFFFF0u);               // far past the end
    WriteTextDat(scratch.root + "/base", "GAMEENGLISH.DAT", game);
    std::string truncated = TextDatImage({u"", u"whole", u"cut short"});
    // Cutting 3 bytes removes one and a half units of "cut short", so its declared length of 9
    // units runs past the end of the file.
    truncated.resize(truncated.size() - 3);
    WriteTextDat(scratch.root + "/base", "TRCENGLISH.DAT", truncated);

    LogCapture log;
    GameTextTables* tables = GameTextTables::Instance();
    tables->Load(1, 0);
    tables->Load(1, 1);
    EXPECT_EQ(tables->GetText(MakeTextId(0, 1)), longest) << "513 units fit";
    EXPECT_EQ(tables->GetText(MakeTextId(0, 5)), u"five");
    EXPECT_EQ(tables->GetText(MakeTextId(0, 2)), u"") << "514 units do not";
    EXPECT_EQ(tables->GetText(MakeTextId(0, 3)), u"");
    EXPECT_EQ(tables->GetText(MakeTextId(0, 4)), u"");
    // The game file has six offsets, numbered 0 to 5, so index 6 has no entry.
    EXPECT_EQ(tables->GetText(MakeTextId(0, 6)), u"") << "past the offset table";
    EXPECT_EQ(tables->GetText(MakeTextId(0, 0xFFFFFF)), u"");
    EXPECT_EQ(tables->GetText(MakeTextId(1, 1)), u"whole");
    EXPECT_EQ(tables->GetText(MakeTextId(1, 2)), u"") << "the record runs past the file";
    const std::string& text = LogCapture::Text();
    size_t gameLines = 0, trcLines = 0;
    // Counts the log lines that begin with each file's name; despite several bad records, each
    // file is expected to be reported once.
    for (size_t at = text.find("gametext: "); at != std::string::npos; at = text.find("gametext: ", at + 1))
    {
        // The prefix "gametext: gamedata\\text\\GAMEENGLISH.DAT " is 40 characters long; the
        // TRCENGLISH prefix on the next line is 39.
        gameLines += text.compare(at, 40, "gametext: gamedata\\text\\GAMEENGLISH.DAT ") == 0 ? 1 : 0;
        trcLines += text.compare(at, 39, "gametext: gamedata\\text\\TRCENGLISH.DAT ") == 0 ? 1 : 0;
    }
    EXPECT_EQ(gameLines, 1u) << "one line per file: " << text;
    EXPECT_EQ(trcLines, 1u) << text;
}

TEST_F(GameTextTablesTest, TheTearDownLeavesNoTexts)
{
    WriteTextDat(scratch.root + "/base", "GAMEENGLISH.DAT", TextDatImage({u"", u"one"}));
    // British English, whichever holder and engine language earlier runs left.
    const int engineLanguage = qkGetLanguage();
    // The engine language is set to 1 only while the texts load, then restored, so later tests see
    // the engine language they had before.
    qkSetLanguage(1);
    GameTextLanguage::Instance()->SetLanguage(1);
    GameTextLanguage::Instance()->LoadTexts();
    qkSetLanguage(engineLanguage);
    EXPECT_EQ(GameTextTables::Instance()->GetText(MakeTextId(0, 1)), u"one");
    // Tearing down the data files also drops the loaded text tables, so the same id now gives the
    // empty text.
    TearDownGameDataFiles();
    EXPECT_EQ(GameTextTables::Instance()->GetText(MakeTextId(0, 1)), u"");
    // The files are set up again so that the fixture's TearDown finds them registered.
    SetUpGameDataFiles();
}
