// The menu strings the game's script actions look up by id: every game's title, help and four coach
// explanations, the solo level titles, the page headers and the IQ test's advice, in both editions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/play/GameScriptHelpers.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "support/LoadedPackage.h"

namespace
{
// Loads the packaged framework string table and checks that every text id the menus and game
// scripts ask for has a non-empty text under both the uk and us language masks. Each test starts
// and ends with an empty resource table, with no load or release handler set for string tables.
// Text looks a key up through the string table resource, and CoachWhyKey builds the coach
// explanation ids from the game names. The test gathers every key, checks each edition and
// compares one spelling. It then releases both tables' records before the loaded package is
// dropped.
class ContentcMenuStrings : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        qkSetResourceHeadless(false);
        qkSetResourceLoadHandler(QK_RES_STRINGTABLE, nullptr);
        qkSetResourceReleaseHandler(QK_RES_STRINGTABLE, nullptr);
    }
    void TearDown() override { qkClearResources(); }
};

std::u16string Text(uint32_t languages, uint32_t key)
{
    // Returns an empty string both when no table record exists for the mask and when the key is
    // absent. One emptiness check therefore covers a missing table as well as a missing text.
    QkResourceRecord* record = qkFindResource(qkNameHash("Korvo_Framework_Strings"), QK_RES_STRINGTABLE, languages);
    const StringTableEntry* entry = record ? qkStringTableFind(qkStringTableOfRecord(record), key) : nullptr;
    return entry ? std::u16string(qkStringTableText(entry)) : std::u16string();
}

// The coach's explanation ids keep the whole name for the two odd-one-out games.
std::string CoachWhyKey(int game, int n)
{
    // Other games drop the first four characters of their name, so a name such as LGC_ALCHEMY with
    // n = 1 gives COACH_WHY_ALCHEMY_01. Only n below 10 gives two digits after "_0".
    const std::string name = GetGameScriptGameName(game);
    const bool whole = game == 6 || game == 26;
    return "COACH_WHY_" + (whole ? name : name.substr(4)) + "_0" + std::to_string(n);
}
} // namespace

TEST_F(ContentcMenuStrings, EveryIdTheMenusAskForHasATextInBothEditions)
{
    std::string path = KORVO_CONTENT_DIR;
    path += "/packages/Korvo_Framework_Strings.pc";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    auto loaded = LoadPackageFromBytes(
        std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
        "Korvo_Framework_Strings.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    ASSERT_EQ(qkProcessPackage(loaded->package, "PAKLOADED"), 2);

    std::vector<std::pair<std::string, uint32_t>> keys;
    // Games 3 to 29 are 27 games, and each adds six keys: its title, its help text and four coach
    // explanations.
    for (int game = 3; game <= 29; ++game)
    {
        const std::string name = GetGameScriptGameName(game);
        keys.push_back({name, qkNameHash(name.c_str())});
        keys.push_back({name + "_HELP_STRING", qkNameHash((name + "_HELP_STRING").c_str())});
        for (int n = 1; n <= 4; ++n)
            keys.push_back({CoachWhyKey(game, n), qkNameHash(CoachWhyKey(game, n).c_str())});
    }
    for (int level = 1; level <= 20; ++level)
    {
        // Levels below 10 get a leading zero, so level 7 gives SOLO_LEVEL_TITLE_07 and level 12
        // gives SOLO_LEVEL_TITLE_12.
        const std::string key = std::string("SOLO_LEVEL_TITLE_") + (level < 10 ? "0" : "") + std::to_string(level);
        keys.push_back({key, qkNameHash(key.c_str())});
    }
    // Ids given directly have no name to show, so failure messages label them by their decimal
    // value.
    for (uint32_t id : {0x3CFD350Eu, 0x05E979F3u, 0xFADD2F06u, 0x2054A6BAu, 0x0AD8A304u, 0x0401C97Bu, 0x6D30E0B6u,
                        0x257C8FD0u, 0x6E498658u, 0x993D32B7u, 0x06D040BFu, 0xC23522ADu, 0x68C15520u, 0xB6B2F0FEu,
                        0x8E4FA544u, 0x88381D6Bu, 0x9FB6E7C3u, 0x6C14ED7Au, 0x15DDD553u, 0xCD8CFDD9u, 0x3CD61F27u,
                        0xEE40090Bu})
        keys.push_back({"id " + std::to_string(id), id});
    // 27 × 6 + 20 + 22 = 204. The count catches a loop bound or an id list edited without the
    // others.
    ASSERT_EQ(keys.size(), 27u * 6 + 20 + 22);
    for (const auto& [name, key] : keys)
        for (uint32_t languages : {1u << 1, 1u << 11}) // uk, us
            EXPECT_FALSE(Text(languages, key).empty()) << name << " in language mask " << languages;

    // The American edition spells its own way.
    const bool ukColour = Text(1u << 1, qkNameHash("LGC_ALCHEMY_HELP_STRING")).find(u"colour") != std::u16string::npos;
    const bool usColor = Text(1u << 11, qkNameHash("LGC_ALCHEMY_HELP_STRING")).find(u"color") != std::u16string::npos;
    EXPECT_TRUE(ukColour);
    EXPECT_TRUE(usColor);

    // The tables go with their records, as a package unload hands them back.
    for (uint32_t languages : {1u << 1, 1u << 11})
        if (QkResourceRecord* record =
                qkFindResource(qkNameHash("Korvo_Framework_Strings"), QK_RES_STRINGTABLE, languages))
        {
            qkReleaseResource(record);
            EXPECT_EQ(qkReleaseResourceImage(record), 1);
        }
    loaded.reset();
}
