// String-table text look-ups: visible copies, distances, enumerated texts and value read-outs.
#include "app/support/TextLookup.h"

#include "kernel/qkStringTable.h"

#include <cstring>

namespace
{

// A stored string-table image: 28-byte header, 24-byte entries {name, text, value, third, key, -},
// texts after them.
std::vector<uint8_t> TextTableImage(const std::vector<std::pair<uint32_t, std::u16string>>& entries)
{
    // Header and entry table start zeroed; only the count, total size, text offsets and keys get
    // written.
    std::vector<uint8_t> image(28 + entries.size() * 24, 0);
    auto put = [&](size_t at, uint32_t v) { memcpy(image.data() + at, &v, 4); };
    put(4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each text starts on a 4-byte boundary, and the offset stored is its position from the
        // image start.
        while (image.size() % 4)
            image.push_back(0);
        put(28 + i * 24 + 4, uint32_t(image.size()));
        for (char16_t c : entries[i].second) {
            // UTF-16 little-endian (low byte first), then a two-byte zero terminator.
            image.push_back(uint8_t(c));
            image.push_back(uint8_t(c >> 8));
        }
        image.push_back(0);
        image.push_back(0);
        put(28 + i * 24 + 16, entries[i].first);
    }
    while (image.size() % 4)
        image.push_back(0);
    // The total size, padded to 4, goes at header offset 20.
    put(20, uint32_t(image.size()));
    return image;
}

class TextLookupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Keys 100 to 400 sit at indices 0 to 3. The third text mixes a zero-width space and
        // U+E012 into "three"; the fourth is only zero-width spaces.
        image = TextTableImage({{100, u"zero"}, {200, u"one"}, {300, u"\u200Bth\uE012ree"}, {400, u"\u200B\u200B"}});
        owner.table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
        ASSERT_NE(owner.table, nullptr);
    }
    void TearDown() override { qkReleaseStringTable(const_cast<StringTable*>(owner.table)); }

    std::vector<uint8_t> image;
    TextOwner owner;
};

} // namespace

TEST_F(TextLookupTest, TextsAndIds)
{
    EXPECT_EQ(std::u16string(GetText(&owner, 200, 0)), u"one");
    // The third argument steps on from the entry found: id 100 is index 0, and 1 more reaches
    // "one". A missing id, or an owner with no table, returns the g_emptyText pointer itself.
    EXPECT_EQ(std::u16string(GetText(&owner, 100, 1)), u"one");
    EXPECT_EQ(GetText(&owner, 999, 0), g_emptyText);
    TextOwner unloaded;
    EXPECT_EQ(GetText(&unloaded, 200, 0), g_emptyText);
    EXPECT_EQ(GetTextIdAt(&owner, 2), 300u);
    // Index 4 is one past the four entries and -1 is below them; both give id 0.
    EXPECT_EQ(GetTextIdAt(&owner, 4), 0u);
    EXPECT_EQ(GetTextIdAt(&owner, -1), 0u);
}

TEST_F(TextLookupTest, Distances)
{
    TextOwner unloaded;
    struct Case
    {
        const TextOwner* owner;
        uint32_t a, b;
        int32_t expected;
    };
    // The results fit index of a minus index of b: 400 at 3 minus 200 at 1 is 2, and 100 minus 400
    // is -3; b = 0 counts as index 0, so 300 gives 2. Equal ids give 0 without a look-up, and any
    // missing id gives 99999.
    const Case cases[] = {
        {&unloaded, 7, 7, 0},      // equal ids, even unloaded
        {&unloaded, 100, 200, 99999},
        {&owner, 999, 100, 99999}, // A missing
        {&owner, 300, 999, 99999}, // B missing
        {&owner, 300, 0, 2},       // index from the start
        {&owner, 400, 200, 2},
        {&owner, 100, 400, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextDistance(c.owner, c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(TextLookupTest, VisibleCopies)
{
    char16_t buffer[16];
    // Copies drop U+200B and U+E000 through U+E0FF and return the count kept.
    EXPECT_EQ(CopyText(&owner, buffer, 16, 400, 0), 0); // only zero-width spaces
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(CopyText(&owner, buffer, 16, 300, 0), 5);
    EXPECT_EQ(std::u16string(buffer), u"three");
    // A count of 3 holds two characters plus the terminator.
    EXPECT_EQ(CopyText(&owner, buffer, 3, 300, 0), 2); // count - 1 characters, then terminated
    EXPECT_EQ(std::u16string(buffer), u"th");
    EXPECT_EQ(CopyText(&owner, buffer, 16, 999, 0), 0);
    // Values on both sides of the dropped ranges mark where the ranges end: 0xDFFF, 0xE100, 0x200A
    // and 0x200C survive.
    const char16_t edges[] = {0xDFFF, 0xE000, 0xE0FF, 0xE100, 0x200A, 0x200C, 0};
    EXPECT_EQ(CopyVisibleText(edges, buffer, 16), 4);
    EXPECT_EQ(std::u16string(buffer), (std::u16string{0xDFFF, 0xE100, 0x200A, 0x200C}));
}

TEST_F(TextLookupTest, ParameterValues)
{
    // The word is 0xFFFFFFBF; shifting right 5 and keeping 3 bits gives 5 only if the set bits
    // around it are masked off.
    uint32_t word = 0xFFFFFF1Fu | (5u << 5); // bits 5-7 hold 5, the bits around them set
    float floats[2] = {1.5f, -2.25f};
    double wide[2] = {0.0, 0.0};
    // The wide type reads a float from the first 4 bytes of an 8-byte element, so only those bytes
    // of wide[1] are set.
    memcpy(reinterpret_cast<uint8_t*>(&wide[1]), &floats[1], 4);
    uint8_t bytes[3] = {1, 2, 250};
    int32_t ints[1] = {-42};
    struct Case
    {
        void* value;
        int32_t type;
        uint8_t shift, width;
        int32_t index;
        const char16_t* format;
        std::u16string expected;
    };
    const Case cases[] = {
        {&word, TEXTPARAM_BITFIELD, 5, 3, 0, u"%u", u"5"},
        {bytes, TEXTPARAM_BYTE, 0, 0, 2, u"%d", u"250"},
        {ints, TEXTPARAM_INT_2, 0, 0, 0, u"%d", u"-42"},
        {floats, TEXTPARAM_FLOAT, 0, 0, 1, u"%.2f", u"-2.25"},
        {wide, TEXTPARAM_FLOAT_WIDE, 0, 0, 1, u"%.2f", u"-2.25"},
        {ints, 9, 0, 0, 0, u"%d", u""},
    };
    for (const Case& c : cases) {
        TextParameter p;
        p.value = c.value;
        p.type = c.type;
        p.shift = c.shift;
        p.width = c.width;
        p.index = c.index;
        // out starts with 'x', so the "" expected for the unknown type 9 shows the formatter still
        // writes a terminator.
        char16_t out[32] = {u'x'};
        FormatParameterValue(out, &p, 32, c.format);
        EXPECT_EQ(std::u16string(out), c.expected) << c.type;
    }
}

TEST_F(TextLookupTest, EnumeratedTexts)
{
    int32_t value = 2;
    const TextValuePair pairs[] = {{1, 100}, {2, 300}, {3, 999}};
    TextParameter p;
    p.value = &value;
    p.type = TEXTPARAM_INT_1;
    p.pairs = pairs;
    p.pairCount = 3;
    EXPECT_EQ(GetEnumText(&p), nullptr); // no owner
    p.owner = &owner;
    ASSERT_NE(GetEnumText(&p), nullptr);
    // Value 2 pairs with id 300, and the result is the visible "three", without the zero-width and
    // U+E012 characters.
    EXPECT_EQ(std::u16string(GetEnumText(&p)), u"three");
    char16_t out[8];
    // The text found replaces the format and is cut to count - 1 = 3 characters.
    FormatParameterValue(out, &p, 4, u"%d");
    EXPECT_EQ(std::u16string(out), u"thr");
    value = 3; // the id is missing: the empty text
    EXPECT_EQ(std::u16string(GetEnumText(&p)), u"");
    value = 7; // no pair: printed
    EXPECT_EQ(GetEnumText(&p), nullptr);
    FormatParameterValue(out, &p, 8, u"%d");
    EXPECT_EQ(std::u16string(out), u"7");
}
