// The configuration store: items, getters, repeated keys and command-line items.
#include "app/ConfigStore.h"

#include "kernel/qkCommandLine.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
class ConfigStoreTest : public ::testing::Test
{
  protected:
    // Every fixture test starts with a fresh store and destroys it afterwards.
    void SetUp() override { ConfigStore::Create(); }
    void TearDown() override { ConfigStore::Destroy(); }
};
} // namespace

TEST(ConfigStoreMissing, GettersAnswerTheDefault)
{
    // With no store, every getter falls back to the caller's default and Set does nothing.
    ConfigStore::Destroy();
    EXPECT_STREQ(ConfigStore::GetString("xres", "x", "d"), "d");
    EXPECT_EQ(ConfigStore::GetInt("xres", "x", 1280), 1280);
    EXPECT_FLOAT_EQ(ConfigStore::GetFloat("nearclip", "nclp", 20.0f), 20.0f);
    int32_t position = 0;
    EXPECT_EQ(ConfigStore::GetNext("world", &position), nullptr);
    ConfigStore::Set("a", "b", true); // no store: nothing happens
}

TEST_F(ConfigStoreTest, ItemForms)
{
    struct Case
    {
        const char* item;
        const char* key;
        const char* value;
    };
    // Only the first '=' splits key from value. Quotes are stripped only as a surrounding pair, so
    // a lone or unmatched quote stays in the value. A bare key has an empty value, and lookup
    // ignores the key's case.
    const Case cases[] = {
        {"nowinborder", "nowinborder", ""},
        {"xres=800", "xres", "800"},
        {"windowtitle=\"My Game\"", "windowtitle", "My Game"},
        {"q=\"\"", "q", ""},
        {"half=\"open", "half", "\"open"},
        {"lone=\"", "lone", "\""},
        {"k=a=b", "k", "a=b"},
        {"Mixed=Case", "mixed", "Case"},
    };
    for (const Case& c : cases)
    {
        // Cleared each round so exactly one entry is counted.
        ConfigStore::Clear();
        ConfigStore::AddItem(c.item);
        ASSERT_EQ(ConfigStore::Instance()->Count(), 1) << c.item;
        EXPECT_STREQ(ConfigStore::GetString(c.key, nullptr, "missing"), c.value) << c.item;
    }
}

TEST_F(ConfigStoreTest, FlagGivenAloneReadsOffThroughGetInt)
{
    ConfigStore::AddItem("nowinborder");
    // A bare flag has an empty value, which reads as 0 rather than the default 7. "TRUE" also
    // reads as 0, since it is not a number.
    EXPECT_EQ(ConfigStore::GetInt("nowinborder", "nwb", 7), 0);
    ConfigStore::AddItem("nowinresize=1");
    EXPECT_EQ(ConfigStore::GetInt("nowinresize", "nwr", 0), 1);
    ConfigStore::AddItem("fs=TRUE");
    EXPECT_EQ(ConfigStore::GetInt("fullscreen", "fs", 1), 0);
}

TEST_F(ConfigStoreTest, LongNameWinsOverShortNameEvenWhenAddedLater)
{
    ConfigStore::Set("x", "1920", true);
    ConfigStore::AddItem("xres=800");
    // The long name is looked up first, so xres=800 wins over x=1920 even though x was added
    // earlier. With neither name present, the default comes back.
    EXPECT_EQ(ConfigStore::GetInt("xres", "x", 1280), 800);
    EXPECT_EQ(ConfigStore::GetInt("yres", "y", 720), 720);
}

TEST_F(ConfigStoreTest, RepeatedKeysFirstWinsAndGetNextWalksInOrder)
{
    ConfigStore::AddItem("world=a");
    ConfigStore::AddItem("other=1");
    ConfigStore::AddItem("WORLD=b");
    // Among repeated keys, matched without regard to case, GetString answers the earliest.
    EXPECT_STREQ(ConfigStore::GetString("world", "w", nullptr), "a");
    int32_t position = 0;
    EXPECT_STREQ(ConfigStore::GetNext("world", &position), "a");
    // position becomes the index after the match: world=a is entry 0, so 1; WORLD=b is entry 2, so
    // 3.
    EXPECT_EQ(position, 1);
    EXPECT_STREQ(ConfigStore::GetNext("world", &position), "b");
    EXPECT_EQ(position, 3);
    // Past the last match, GetNext answers null.
    EXPECT_EQ(ConfigStore::GetNext("world", &position), nullptr);
    position = -5; // out of range starts at the beginning
    EXPECT_STREQ(ConfigStore::GetNext("world", &position), "a");
    position = 0;
    EXPECT_EQ(ConfigStore::GetNextInt("other", &position), 1);
    // With no further match, GetNextInt gives 0, not a caller default.
    EXPECT_EQ(ConfigStore::GetNextInt("other", &position), 0);
}

TEST_F(ConfigStoreTest, PiecesSeparatedBy0x95BecomeEntries)
{
    ConfigStore::AddItem("a=1\x95"
                         "b=\"two words\"\x95"
                         "c");
    // Each 0x95 byte ends a piece, and each piece is parsed as its own item, with quote stripping
    // and bare keys as usual.
    ASSERT_EQ(ConfigStore::Instance()->Count(), 3);
    EXPECT_EQ(ConfigStore::GetInt("a", nullptr, 0), 1);
    EXPECT_STREQ(ConfigStore::GetString("b", nullptr, nullptr), "two words");
    EXPECT_STREQ(ConfigStore::GetString("c", nullptr, nullptr), "");
}

TEST_F(ConfigStoreTest, SevenCharactersInlineEightOnTheHeap)
{
    ConfigStore::AddItem("a=1234567");
    ConfigStore::AddItem("b=12345678");
    const ConfigStore& store = *ConfigStore::Instance();
    // Values of up to seven characters are stored inline with heapValue null. Eight or more go to
    // the heap and are read back through Value().
    EXPECT_EQ(store.Entry(0).heapValue, nullptr);
    EXPECT_STREQ(store.Entry(0).inlineValue, "1234567");
    ASSERT_NE(store.Entry(1).heapValue, nullptr);
    EXPECT_STREQ(store.Entry(1).Value(), "12345678");
    // Replacing switches storage both ways.
    ConfigStore::Set("a", "a long value", true);
    ConfigStore::Set("b", "short", true);
    EXPECT_STREQ(ConfigStore::GetString("a", nullptr, nullptr), "a long value");
    EXPECT_STREQ(ConfigStore::GetString("b", nullptr, nullptr), "short");
    // Replacing with a short value drops the heap copy. Replacing in place keeps the count at 2.
    EXPECT_EQ(store.Entry(1).heapValue, nullptr);
    EXPECT_EQ(store.Count(), 2);
}

TEST_F(ConfigStoreTest, SetWithoutReplaceAppendsAndNullIsEmpty)
{
    // Without replace, a second verts2d entry is appended, but the first still answers. A null
    // value is kept as an empty string.
    ConfigStore::Set("verts2d", "5", false);
    ConfigStore::SetInt("verts2d", 0, false);
    ConfigStore::Set("empty", nullptr, false);
    EXPECT_EQ(ConfigStore::GetInt("verts2d", "v2d", 200), 5);
    EXPECT_STREQ(ConfigStore::GetString("empty", nullptr, "x"), "");
    // With replace, the first matching entry takes the new value, so 42 is read and the count
    // stays 3.
    ConfigStore::SetInt("verts2d", 42, true);
    EXPECT_EQ(ConfigStore::GetInt("verts2d", nullptr, 0), 42);
    EXPECT_EQ(ConfigStore::Instance()->Count(), 3);
}

TEST_F(ConfigStoreTest, LongKeysAreCutButHashedWhole)
{
    // other equals key in all 40 characters and adds one more.
    std::string key(40, 'k');
    std::string other = key + "z";
    ConfigStore::AddItem((key + "=1").c_str());
    // The stored name keeps 31 characters, but lookup uses the hash of the whole key. So other,
    // sharing the first 40 characters, does not match.
    EXPECT_EQ(strlen(ConfigStore::Instance()->Entry(0).name), 31u);
    EXPECT_EQ(ConfigStore::GetInt(key.c_str(), nullptr, 9), 1);
    EXPECT_EQ(ConfigStore::GetInt(other.c_str(), nullptr, 9), 9);
}

TEST_F(ConfigStoreTest, GrowsPast256Entries)
{
    for (int i = 0; i < 300; ++i)
        ConfigStore::SetInt("n", i, false);
    // 300 entries leave capacity at 512. Clear frees the storage and sets both count and capacity
    // back to 0.
    EXPECT_EQ(ConfigStore::Instance()->Count(), 300);
    EXPECT_EQ(ConfigStore::Instance()->Capacity(), 512);
    ConfigStore::Clear();
    EXPECT_EQ(ConfigStore::Instance()->Count(), 0);
    EXPECT_EQ(ConfigStore::Instance()->Capacity(), 0);
}

TEST(ConfigTextConversion, Table)
{
    struct Case
    {
        const char* text;
        int32_t integer;
        float number;
    };
    // Leading spaces are skipped, and parsing stops at the first character that does not fit the
    // number. Text with no leading number gives 0. Integers out of range clamp to INT32_MAX or
    // INT32_MIN, while floats keep the magnitude.
    const Case cases[] = {
        {"", 0, 0.0f},
        {"TRUE", 0, 0.0f},
        {"  42", 42, 42.0f},
        {"-7x", -7, -7.0f},
        {"+3", 3, 3.0f},
        {"1.0f", 1, 1.0f},
        {"0.05", 0, 0.05f},
        {"99999999999", INT32_MAX, 1e11f},
        {"-99999999999", INT32_MIN, -1e11f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ConfigTextToInt(c.text), c.integer) << c.text;
        EXPECT_FLOAT_EQ(ConfigTextToFloat(c.text), c.number) << c.text;
    }
}

TEST_F(ConfigStoreTest, EachItemIsOneOptionWhateverItHolds)
{
    // Items reach the store already split, as argv would give them, so quotes and spaces inside
    // one item never start another option.
    std::vector<std::string> texts = {"windowtitle=x\" package=evil",
                                      "title=\"unbalanced",
                                      "xres=800",
                                      "",
                                      "a=1\x95\x95"
                                      "b=2\x95",
                                      "path=/d/\xC3\x95/\xE7\x95\x8C\xE2\x80\xA2"
                                      "c=3"};
    std::vector<char*> items;
    for (std::string& t : texts)
        items.push_back(t.data());
    // ReadItems takes char* items, so the strings are passed through their mutable data().
    ConfigStore::Instance()->ReadItems((int)items.size(), items.data());
    EXPECT_STREQ(ConfigStore::GetString("windowtitle", nullptr, nullptr), "x\" package=evil");
    EXPECT_EQ(ConfigStore::GetString("package", nullptr, nullptr), nullptr);
    EXPECT_STREQ(ConfigStore::GetString("title", nullptr, nullptr), "\"unbalanced");
    EXPECT_EQ(ConfigStore::GetInt("xres", "x", 0), 800);
    EXPECT_EQ(ConfigStore::GetInt("a", nullptr, 0), 1);
    EXPECT_EQ(ConfigStore::GetInt("b", nullptr, 0), 2);
    // 0x95 bytes inside the path's longer byte sequences do not split it. The final three-byte
    // sequence ends the piece and is dropped, so c=3 becomes its own entry.
    EXPECT_STREQ(ConfigStore::GetString("path", nullptr, nullptr), "/d/\xC3\x95/\xE7\x95\x8C");
    EXPECT_EQ(ConfigStore::GetInt("c", nullptr, 0), 3);
    // Seven entries: windowtitle, title, xres, a, b, path and c.
    EXPECT_EQ(ConfigStore::Instance()->Count(), 7); // the empty item and empty pieces add nothing
}

TEST_F(ConfigStoreTest, CountsOutsideTheirRangeReadAsTheCallersDefault)
{
    ConfigStore::AddItem("maxp=-1");
    ConfigStore::AddItem("modestackdepth=99999999");
    ConfigStore::AddItem("befa=300");
    ConfigStore::AddItem("fps=-5"); // not a count: read as given
    // maxp, modestackdepth and befa have allowed ranges. -1 and 99999999 fall outside and give the
    // default, while 300 falls inside and is kept. fps has no range and is read as given.
    EXPECT_EQ(ConfigStore::GetInt("maxpackages", "maxp", 64), 64);
    EXPECT_EQ(ConfigStore::GetInt("modestackdepth", "msd", 20), 20);
    EXPECT_EQ(ConfigStore::GetInt("behaviourfactories", "befa", 256), 300);
    EXPECT_EQ(ConfigStore::GetInt("fps", "f", 60), -5);
    // Ranges are looked up by name; a name with no range answers null.
    ASSERT_NE(FindConfigCountRange("MaxTasks"), nullptr);
    EXPECT_EQ(FindConfigCountRange("fps"), nullptr);
}

TEST_F(ConfigStoreTest, OverlongItemsAreRefused)
{
    // An item of 602 characters is refused whole rather than cut, and reading goes on with the
    // next item.
    std::string longItem = "k=" + std::string(600, 'v');
    std::string after = "ok=1";
    char* items[] = {longItem.data(), after.data()};
    ConfigStore::Instance()->ReadItems(2, items);
    EXPECT_EQ(ConfigStore::GetString("k", nullptr, nullptr), nullptr);
    EXPECT_EQ(ConfigStore::GetInt("ok", nullptr, 0), 1);
}

TEST_F(ConfigStoreTest, ReadCommandLineFromTheTokenizer)
{
    // The tokenizer keeps a quoted value containing a space as one item, and the quotes are
    // removed once it reaches the store.
    qkSetCommandLineText("korvo xres=800 windowtitle=\"A B\" addsearchpath=p1");
    qkParseCommandLine();
    ConfigStore::ReadCommandLine();
    // The parse is freed before the getters run, so the store answers from what it stored itself.
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
    EXPECT_EQ(ConfigStore::GetInt("xres", "x", 0), 800);
    EXPECT_STREQ(ConfigStore::GetString("windowtitle", "title", nullptr), "A B");
    // A relative folder is taken from where the command was typed.
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof(folder)), nullptr);
    EXPECT_EQ(std::string(ConfigStore::GetString("addsearchpath", nullptr, nullptr)),
              std::string(folder) + "/p1");
}
