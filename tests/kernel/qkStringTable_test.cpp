// String table: decoding stored images, probing look-ups, references and refusal of bad images.
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Builds a stored image: header, 24-byte entries, then strings and a reference block.
struct ImageBuilder
{
    // One entry of the image: its lookup key, its UTF-16 text and its attribute name.
    struct Entry
    {
        uint32_t key;
        std::u16string text;
        std::string name;
    };
    std::vector<Entry> entries;
    std::vector<uint32_t> referenceHashes;

    // Lays out a 28-byte header holding the entry count at offset 4, then one 24-byte entry per
    // key, each followed by its text and name, then the reference block; every offset is measured
    // from the image's start.
    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> image(28 + entries.size() * 24, 0);
        put(image, 4, uint32_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i)
        {
            size_t base = 28 + i * 24;
            // Padding to 4 bytes before each text keeps every text offset even, which is why an
            // odd offset such as 29 is refused.
            align(image);
            // The text offset is taken before the text is appended, and the name offset at +0
            // after the text and its terminating 0.
            put(image, base + 4, uint32_t(image.size()));
            for (char16_t unit : entries[i].text)
                append16(image, unit);
            append16(image, 0);
            put(image, base + 0, uint32_t(image.size()));
            image.insert(image.end(), entries[i].name.begin(), entries[i].name.end());
            image.push_back(0);
            // Each entry's value is ten times its index, so the fourth entry carries 30.
            put(image, base + 8, uint32_t(i * 10));
            put(image, base + 16, entries[i].key);
        }
        align(image);
        // The reference block's offset goes at 20 and its count at 24; each reference takes 12
        // bytes with its hash at +4.
        put(image, 20, uint32_t(image.size()));
        put(image, 24, uint32_t(referenceHashes.size()));
        for (uint32_t hash : referenceHashes)
        {
            size_t at = image.size();
            image.resize(at + 12, 0);
            put(image, at + 4, hash);
        }
        return image;
    }
    static void put(std::vector<uint8_t>& image, size_t at, uint32_t value)
    {
        // Writes the word in host byte order, unlike append16, which always writes the low byte
        // first.
        memcpy(image.data() + at, &value, 4);
    }
    static void append16(std::vector<uint8_t>& image, char16_t unit)
    {
        image.push_back(uint8_t(unit));
        image.push_back(uint8_t(unit >> 8));
    }
    static void align(std::vector<uint8_t>& image)
    {
        while (image.size() % 4)
            image.push_back(0);
    }
};

TEST(StringTable, LookupsWithCollisions)
{
    // Four entries: slots are key mod 8, so 3, 11 and 19 collide.
    ImageBuilder builder;
    // Keys 3, 11 and 19 leave the same remainder mod 8, so all three compete for one slot.
    builder.entries = {{3, u"three", "a"}, {11, u"eleven", "b"}, {19, u"nineteen", "c"}, {5, u"five", "d"}};
    std::vector<uint8_t> image = builder.build();
    StringTable* table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(qkStringTableCount(table), 4u);
    struct Case
    {
        uint32_t key;
        int nth;
        const char16_t* text;
    };
    // The expectations treat nth as a step from the matched entry along the run three, eleven,
    // nineteen, five: key 3 with nth 3 reaches five, key 11 with nth 3 runs past the end, and key
    // 3 with nth -1 runs past the start.
    const Case cases[] = {{3, 0, u"three"},  {11, 0, u"eleven"},   {19, 0, u"nineteen"}, {5, 0, u"five"},
                          {3, 1, u"eleven"}, {3, 3, u"five"},      {11, 3, nullptr},     {4, 0, nullptr},
                          {27, 0, nullptr}, // probes 3, 4 (five is at 5? no: 4 empty) and stops
                          {6, 0, nullptr},   {5, -1, u"nineteen"}, {11, -1, u"three"},   {3, -1, nullptr},
                          {5, 1, nullptr}};
    for (const Case& c : cases)
    {
        const StringTableEntry* entry = qkStringTableFind(table, c.key, c.nth);
        if (!c.text)
        {
            EXPECT_EQ(entry, nullptr) << c.key << "/" << c.nth;
            // A null entry's text still reads as an empty string.
            EXPECT_EQ(std::u16string(qkStringTableText(entry)), u"");
            continue;
        }
        ASSERT_NE(entry, nullptr) << c.key << "/" << c.nth;
        EXPECT_EQ(std::u16string(qkStringTableText(entry)), c.text);
    }
    EXPECT_STREQ(qkStringTableFind(table, 19)->name, "c");
    EXPECT_EQ(qkStringTableFind(table, 5)->value, 30u);
    qkReleaseStringTable(table);
    EXPECT_EQ(qkStringTableFind(nullptr, 3), nullptr);
}

// gWhite and gFound are marker addresses that are only compared and never dereferenced.
void* gWhite = reinterpret_cast<void*>(0x1000);
void* gFound = reinterpret_cast<void*>(0x2000);
// Resolves only the hash of "known", so every other reference has to fall back to whiteTexture.
void* findTexture(uint32_t hash)
{
    return hash == qkNameHash("known") ? gFound : nullptr;
}
void* whiteTexture()
{
    return gWhite;
}

TEST(StringTable, ReferencesResolveThroughTheHooks)
{
    ImageBuilder builder;
    builder.entries = {{1, u"x", "x"}};
    builder.referenceHashes = {qkNameHash("known"), qkNameHash("unknown")};
    std::vector<uint8_t> image = builder.build();
    qkSetStringTableTextureHooks(findTexture, whiteTexture);
    StringTable* table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
    // The hooks are cleared before the checks, so the results below must have been resolved during
    // the fix-up.
    qkSetStringTableTextureHooks(nullptr, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(qkStringTableReference(table, 0), gFound);
    EXPECT_EQ(qkStringTableReference(table, 1), gWhite);
    // Index 2 lies beyond the two references and gives null.
    EXPECT_EQ(qkStringTableReference(table, 2), nullptr);
    qkReleaseStringTable(table);
}

TEST(StringTable, BadImagesAreRefused)
{
    ImageBuilder builder;
    builder.entries = {{1, u"one", "one"}, {2, u"two", "two"}};
    const std::vector<uint8_t> good = builder.build();
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
        size_t truncateTo;
    };
    // Offsets 4, 24 and 28 + 4 patch the entry count, the reference count and the first text
    // offset; offset 28 + 0 sets the first name offset to the image's length, just past its end.
    const Case cases[] = {
        {"count beyond the image", 4, 100000, 0},
        {"huge count", 4, 0xFFFFFFFF, 0},
        {"text outside", 28 + 4, 0x7FFFFFF0, 0},
        {"odd text offset", 28 + 4, 29, 0},
        {"name outside", 28 + 0, uint32_t(good.size()), 0},
        {"references outside", 24, 1000, 0},
        {"pointer arrays outside", 16, 4, 0},
        {"too small", 0, 0, 20},
        {"strings cut off", 0, 0, good.size() - 8},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = good;
        if (c.truncateTo)
            image.resize(c.truncateTo);
        else
            ImageBuilder::put(image, c.offset, c.value);
        // The offset-16 case also patches the first entry's word at +20.
        if (c.offset == 16)
            ImageBuilder::put(image, 28 + 20, 0x7FFFFFF0);
        StringTable* table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
        EXPECT_EQ(table, nullptr) << c.what;
        qkReleaseStringTable(table);
    }
    StringTable* table = qkFixUpStringTable(good.data(), uint32_t(good.size()));
    EXPECT_NE(table, nullptr);
    qkReleaseStringTable(table);
    // A null image is refused even when a size is given.
    EXPECT_EQ(qkFixUpStringTable(nullptr, 100), nullptr);
}

// A table whose slot table was released and is fixed up again: the slot table comes back only
// under the kernel start-up flag 0x2000, and then answers as before (collisions and nth included).
TEST(StringTable, FixUpAgainRebuildsReleasedSlotsOnlyUnderTheKernelFlag)
{
    ImageBuilder builder;
    builder.entries = {{3, u"three", "a"}, {11, u"eleven", "b"}, {19, u"nineteen", "c"}, {5, u"five", "d"}};
    const std::vector<uint8_t> image = builder.build();
    struct Case
    {
        const char* what;
        uint32_t kernelFlags;
        bool rebuilt;
    };
    const Case cases[] = {
        {"no flags", 0, false},
        {"default flags", 0x900, false},
        {"neighbouring bits", 0x1000 | 0x4000, false},
        {"rebuild flag", QK_KERNEL_REBUILD_STRING_SLOTS, true},
        {"rebuild among others", 0xFFFFFFFF, true},
    };
    for (const Case& c : cases)
    {
        StringTable* table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
        ASSERT_NE(table, nullptr) << c.what;
        EXPECT_EQ(qkReleaseStringTableSlots(table), 1) << c.what;
        EXPECT_EQ(qkStringTableFind(table, 3), nullptr) << c.what;
        EXPECT_EQ(qkFixUpStringTableAgain(table, c.kernelFlags), c.rebuilt ? 1 : 0) << c.what;
        const StringTableEntry* three = qkStringTableFind(table, 3);
        // Two steps from eleven along the run three, eleven, nineteen, five reach five.
        const StringTableEntry* fourth = qkStringTableFind(table, 11, 2);
        if (c.rebuilt)
        {
            ASSERT_NE(three, nullptr) << c.what;
            ASSERT_NE(fourth, nullptr) << c.what;
            EXPECT_EQ(std::u16string(three->text), u"three") << c.what;
            EXPECT_EQ(std::u16string(fourth->text), u"five") << c.what;
            EXPECT_EQ(std::u16string(qkStringTableText(qkStringTableFind(table, 19))), u"nineteen") << c.what;
            // Key 27 falls in the same slot as 3, 11 and 19 but matches none of them.
            EXPECT_EQ(qkStringTableFind(table, 27), nullptr) << c.what;
        }
        else
        {
            EXPECT_EQ(three, nullptr) << c.what;
            EXPECT_EQ(fourth, nullptr) << c.what;
        }
        // The entries themselves are untouched either way.
        EXPECT_EQ(qkStringTableCount(table), 4u) << c.what;
        qkReleaseStringTable(table);
    }
}

TEST(StringTable, FixUpAgainLeavesAWholeTableAlone)
{
    ImageBuilder builder;
    builder.entries = {{1, u"one", "one"}, {2, u"two", "two"}};
    const std::vector<uint8_t> image = builder.build();
    StringTable* table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
    ASSERT_NE(table, nullptr);
    const StringTableEntry* before = qkStringTableFind(table, 2);
    for (uint32_t flags : {0u, QK_KERNEL_REBUILD_STRING_SLOTS})
    {
        // A table that still has its slots succeeds with any flags and keeps the same entry
        // pointers.
        EXPECT_EQ(qkFixUpStringTableAgain(table, flags), 1) << flags;
        EXPECT_EQ(qkStringTableFind(table, 2), before) << flags;
    }
    // Releasing twice is harmless; so is a rebuild after a second release.
    EXPECT_EQ(qkReleaseStringTableSlots(table), 1);
    EXPECT_EQ(qkReleaseStringTableSlots(table), 1);
    EXPECT_EQ(qkFixUpStringTableAgain(table, QK_KERNEL_REBUILD_STRING_SLOTS), 1);
    // A rebuild after a double release gives back the same entry pointer, so the entries
    // themselves never move.
    EXPECT_EQ(qkStringTableFind(table, 2), before);
    qkReleaseStringTable(table);

    // An empty table has nothing to rebuild; a missing table is never fixed up.
    ImageBuilder empty;
    // An empty builder gives only the 28-byte header with both the entry count and the reference
    // count 0.
    const std::vector<uint8_t> emptyImage = empty.build();
    StringTable* none = qkFixUpStringTable(emptyImage.data(), uint32_t(emptyImage.size()));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(qkReleaseStringTableSlots(none), 1);
    // With no entries, a fix-up succeeds even without the rebuild flag.
    EXPECT_EQ(qkFixUpStringTableAgain(none, 0), 1);
    EXPECT_EQ(qkStringTableFind(none, 0), nullptr);
    qkReleaseStringTable(none);
    // A null table cannot be fixed up again, but releasing its slots still reports 1.
    EXPECT_EQ(qkFixUpStringTableAgain(nullptr, QK_KERNEL_REBUILD_STRING_SLOTS), 0);
    EXPECT_EQ(qkReleaseStringTableSlots(nullptr), 1);
}

} // namespace

TEST(StringTable, IndexOfKeyAndAttributeNames)
{
    ImageBuilder builder;
    builder.entries = {{3, u"three", "a"}, {11, u"eleven", "b"}, {19, u"nineteen", ""}, {5, u"five", "d"}};
    std::vector<uint8_t> image = builder.build();
    StringTable* table = qkFixUpStringTable(image.data(), uint32_t(image.size()));
    ASSERT_NE(table, nullptr);
    const struct
    {
        uint32_t key, from;
        int32_t index;
    } cases[] = {{3, 0, 0},  {19, 0, 2}, {5, 0, 3}, {5, 11, 2},  {3, 19, -2},
                 {7, 0, kStringTableNoIndex}, {3, 7, kStringTableNoIndex}};
    for (const auto& c : cases)
        EXPECT_EQ(qkStringTableIndexOfKey(table, c.key, c.from), c.index) << c.key << " from " << c.from;
    EXPECT_EQ(qkStringTableIndexOfKey(nullptr, 3), kStringTableNoIndex);
    // Attribute names are read by entry index, and index 4, past the last entry, gives null.
    EXPECT_STREQ(qkStringTableAttributeName(table, 1), "b");
    EXPECT_EQ(qkStringTableAttributeName(table, 4), nullptr);
    qkReleaseStringTable(table);
}
