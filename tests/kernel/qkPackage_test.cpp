// Package reader: header checks, loading raw and zlib entries, damaged packages, look-up and fix-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <zlib.h>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

namespace
{
// Moves the bytes into LoadPackageFromBytes with the given name and optional cancel word. The
// returned LoadedPackage carries the status, the package (null on failure) and the bytes.
std::unique_ptr<LoadedPackage> Load(std::vector<uint8_t> bytes, const char* name = "test.pc",
                                    const std::atomic<uint32_t>* cancel = nullptr)
{
    return LoadPackageFromBytes(std::move(bytes), name, cancel);
}

// Records made by RecordingLoad and not yet released. DeletingRelease removes each one as it is
// freed, and TearDown drains whatever is left.
std::vector<QkResourceRecord*> g_made;
// Type index of each entry, in the order the load handler ran, so a test can compare it with
// qkFixupOrder.
std::vector<int> g_order;

// Load handler for every package type except the dictionary. It finds the entry by name hash
// alone, logs the type index of that entry's tag, and returns a new empty record tracked in
// g_made.
QkResourceRecord* RecordingLoad(QkPackage* package, const char*, uint32_t nameHash, int*, void*)
{
    QkPakEntry e;
    qkPackageEntry(package, uint32_t(qkFindPackageEntry(package, nameHash)), &e);
    g_order.push_back(qkResourceTypeIndex(e.tag));
    auto* r = new QkResourceRecord();
    g_made.push_back(r);
    return r;
}

// Paired with RecordingLoad: drops the record from g_made before deleting it, then returns 1 for
// success.
int DeletingRelease(QkResourceRecord* r)
{
    g_made.erase(std::remove(g_made.begin(), g_made.end(), r), g_made.end());
    delete r;
    return 1;
}

class PackageTest : public ::testing::Test
{
  protected:
    // Every test starts from an empty resource table, language 1, display types enabled and no
    // language filtering. The dictionary type keeps its own handlers, so dictionaries are parsed
    // by the loader and are not logged in g_order.
    void SetUp() override
    {
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        qkSetLanguageFiltering(false);
        g_order.clear();
        for (int t = 0; t < QK_RES_PACKAGE_TYPES; ++t)
            if (t != QK_RES_DICTIONARY)
            {
                qkSetResourceLoadHandler(t, RecordingLoad);
                qkSetResourceReleaseHandler(t, DeletingRelease);
            }
    }
    // The loop ends only because qkReleaseResourceImage reaches DeletingRelease, which erases the
    // back record from g_made. Handlers are cleared last, so later tests see none.
    void TearDown() override
    {
        while (!g_made.empty())
        {
            QkResourceRecord* r = g_made.back();
            qkReleaseResource(r);
            qkReleaseResourceImage(r);
        }
        qkClearResources();
        for (int t = 0; t < QK_RES_PACKAGE_TYPES; ++t)
            if (t != QK_RES_DICTIONARY)
            {
                qkSetResourceLoadHandler(t, nullptr);
                qkSetResourceReleaseHandler(t, nullptr);
            }
    }
};
} // namespace

TEST(PackageFormat, HeaderChecksAndDataOffset)
{
    // Each case patches a block size at 0x04 and a mark at 0x38 into a zeroed 400-byte header. The
    // expected data offsets are 400 rounded up to the block size: 16 and 1 leave 400, while 512
    // and 2048 round up to themselves. Block sizes 0, 24 and 1<<24, and the mark 0xA4, are
    // refused.
    struct Case
    {
        uint32_t block;
        uint32_t mark;
        bool ok;
        uint32_t dataOffset;
    } cases[] = {
        {16, 0xA5, true, 400}, {2048, 0xA5, true, 2048}, {512, 0xA5, true, 512}, {1, 0xA5, true, 400},
        {16, 0xA4, false, 0},  {0, 0xA5, false, 0},      {24, 0xA5, false, 0},   {1u << 24, 0xA5, false, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> h(400, 0);
        PackageBuilder::PatchU32(h, 0x04, c.block);
        PackageBuilder::PatchU32(h, 0x38, c.mark);
        QkPakLayout l{};
        EXPECT_EQ(qkPakCheckHeader(h.data(), h.size(), &l), c.ok) << c.block << " " << c.mark;
        if (c.ok)
        {
            // The offset is only compared for accepted headers, since a refused one leaves the
            // layout unspecified.
            EXPECT_EQ(l.dataOffset, c.dataOffset);
        }
    }
    // One byte short of the 400-byte header fails, here with a null layout pointer.
    std::vector<uint8_t> shortHeader(399, 0);
    EXPECT_FALSE(qkPakCheckHeader(shortHeader.data(), shortHeader.size(), nullptr));
}

TEST_F(PackageTest, LoadsRawAndZlibEntriesAtBothBlockSizes)
{
    // Both block sizes from the header test are covered: 16 gives a data offset of 400, and 2048
    // gives 2048.
    for (uint32_t block : {16u, 2048u})
    {
        auto raw = PackageBuilder::Pattern(1000, 1);
        // 70000 pattern bytes stored with zlib must come out with a stored size below the unpacked
        // size, which the test checks below.
        auto packed = PackageBuilder::Pattern(70000, 2);
        auto l = Load(PackageBuilder(block)
                          .Add(qkNameHash("raw"), "USER", raw)
                          .Add(qkNameHash("packed"), "USER", packed, true)
                          .SetSeed(7)
                          .Build(),
                      "data/Level.pc");
        ASSERT_EQ(l->status, QK_PAK_OK) << block;
        QkPackage* p = l->package;
        EXPECT_EQ(p->entryCount, 2u);
        EXPECT_EQ(p->layout.dataOffset, block == 16 ? 400u : 2048u);
        uint32_t flags = qkPackageFlags(p);
        // A package loaded from memory must carry the in-memory, bound and opened flags together.
        // Other bits are masked off.
        EXPECT_EQ(flags & (QK_PAKF_IN_MEMORY | QK_PAKF_BOUND | QK_PAKF_OPENED),
                  QK_PAKF_IN_MEMORY | QK_PAKF_BOUND | QK_PAKF_OPENED);
        // The package name drops the ".pc" extension but keeps the directory. The identity hashes
        // the full path with the builder's seed of 7.
        EXPECT_STREQ(qkPackageName(p), "data/Level");
        EXPECT_EQ(p->identity, qkPathHash("data/Level.pc", 7));
        int iRaw = qkFindPackageEntry(p, qkNameHash("raw"));
        int iPacked = qkFindPackageEntry(p, qkNameHash("packed"));
        ASSERT_GE(iRaw, 0);
        ASSERT_GE(iPacked, 0);
        QkPakEntry e;
        ASSERT_TRUE(qkPackageEntry(p, uint32_t(iPacked), &e));
        EXPECT_LT(e.storedSize, e.unpackedSize);
        // Both entries must read back exactly: the raw one as stored, the packed one after
        // inflation to its 70000 bytes.
        EXPECT_EQ(0, std::memcmp(qkPackageEntryData(p, uint32_t(iRaw)), raw.data(), raw.size()));
        EXPECT_EQ(0, std::memcmp(qkPackageEntryData(p, uint32_t(iPacked)), packed.data(), packed.size()));
        // Raw entry data must start on a block boundary in memory, so its address is a multiple of
        // 16 or 2048.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(qkPackageEntryData(p, uint32_t(iRaw))) % block, 0u);
    }
}

TEST_F(PackageTest, WholeFileLoadAndHeaderInfo)
{
    auto l = Load(PackageBuilder(16).Add(1, "USER", {1, 2, 3}).SetLoadWholeFile().SetInfo(11, 22).Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    // With SetLoadWholeFile the image covers every byte of the file. The two info words, 11 and
    // 22, come back through qkPackageHeaderWord.
    EXPECT_EQ(l->package->imageSize, l->bytes->size());
    EXPECT_EQ(qkPackageHeaderWord(l->package, QK_PAKH_INFO1), 11u);
    EXPECT_EQ(qkPackageHeaderWord(l->package, QK_PAKH_INFO2), 22u);
    EXPECT_EQ(qkPackageHeaderWord(l->package, 400), 0u); // outside the header
}

TEST_F(PackageTest, FindEntry)
{
    auto one = Load(PackageBuilder(16).Add(0x1234, "USER", {9}).Build());
    ASSERT_EQ(one->status, QK_PAK_OK);
    EXPECT_EQ(qkFindPackageEntry(one->package, 0x1234), 0);
    // A key one above the only stored key is not found, so the lookup needs an exact match.
    EXPECT_EQ(qkFindPackageEntry(one->package, 0x1235), -1);
    PackageBuilder many(16);
    // Keys run from 0x01010101 to 0x32323232 for h = 1 to 50, and each entry holds the single byte
    // h. A wrong match therefore shows up as a wrong byte.
    for (uint32_t h = 1; h <= 50; ++h)
        many.Add(h * 0x01010101u, "USER", {uint8_t(h)});
    auto l = Load(many.Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    for (uint32_t h = 1; h <= 50; ++h)
    {
        int i = qkFindPackageEntry(l->package, h * 0x01010101u);
        ASSERT_GE(i, 0);
        EXPECT_EQ(*static_cast<uint8_t*>(qkPackageEntryData(l->package, uint32_t(i))), h);
    }
    // Key 0 and a null package both report -1.
    EXPECT_EQ(qkFindPackageEntry(l->package, 0), -1);
    EXPECT_EQ(qkFindPackageEntry(nullptr, 1), -1);
}

TEST_F(PackageTest, BadPackagesFailWithTheirStatus)
{
    auto good = PackageBuilder(16)
                    .Add(qkNameHash("a"), "USER", PackageBuilder::Pattern(300, 3))
                    .Add(qkNameHash("b"), "USER", PackageBuilder::Pattern(5000, 4), true)
                    .Build();
    // The compressed entry is the one whose word at +12 (stored size) is below its word at +8
    // (unpacked size). Entry 0 is tested, and entry 1 is taken otherwise.
    size_t e0 = PackageBuilder::EntryOffset(good, 0);
    uint32_t compressedIndex =
        PackageBuilder::ReadU32(good, e0 + 12) < PackageBuilder::ReadU32(good, e0 + 8) ? 0 : 1;
    size_t ec = PackageBuilder::EntryOffset(good, compressedIndex);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    };
    // Copies the good bytes and overwrites one 32-bit word, so each case damages exactly one
    // field.
    auto patched = [&](size_t offset, uint32_t value)
    {
        auto b = good;
        PackageBuilder::PatchU32(b, offset, value);
        return b;
    };
    // Keeps only the first size bytes of the good package: 200 ends inside the header and 420
    // inside the directory.
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + long(size)); };
    // The raw entry gets both size words set to 0x100000. Equal sizes keep it raw by the same rule
    // used for compressedIndex, while its end lies past the file.
    size_t er = PackageBuilder::EntryOffset(good, 1 - compressedIndex);
    auto rawBeyond = patched(er + 8, 0x100000);
    PackageBuilder::PatchU32(rawBeyond, er + 12, 0x100000);
    auto damagedZlib = good;
    // The entry's block number times the block size of 16 gives the byte offset of its zlib
    // stream. Flipping the byte 10 bytes in damages the stream without touching the directory.
    damagedZlib[PackageBuilder::ReadU32(good, ec) * 16 + 10] ^= 0xFF;
    // The statuses group the faults. A bad mark, a short or cut header, a loaded part past the
    // file or a bad block size give QK_PAK_BAD_HEADER. Bounds faults found among the entries and
    // the directory give QK_PAK_PREPARE_FAILED. An inflated size that disagrees with the
    // directory, or a damaged stream, gives QK_PAK_BAD_HEADER again.
    Case cases[] = {
        {"empty file", {}, QK_PAK_EMPTY},
        {"bad mark", PackageBuilder(16).SetMark(0xA4).Add(1, "USER", {1}).Build(), QK_PAK_BAD_HEADER},
        {"no entries", PackageBuilder(16).Build(), QK_PAK_EMPTY},
        {"short header", cut(200), QK_PAK_BAD_HEADER},
        {"truncated in the directory", cut(420), QK_PAK_BAD_HEADER},
        {"truncated in the data", cut(good.size() - 20), QK_PAK_PREPARE_FAILED},
        {"entry block beyond the file", patched(e0 + 0, 0x7FFFFFFF), QK_PAK_PREPARE_FAILED},
        {"unpacked size beyond the limit", patched(e0 + 8, 0xFFFFFFF0), QK_PAK_PREPARE_FAILED},
        {"raw size beyond the file", rawBeyond, QK_PAK_PREPARE_FAILED},
        {"entry count beyond the directory", patched(0x0C, 0x10000000), QK_PAK_PREPARE_FAILED},
        {"directory beyond the loaded part", patched(0x10, 0xFFFFFF), QK_PAK_PREPARE_FAILED},
        {"directory inside the header", patched(0x10, 0), QK_PAK_PREPARE_FAILED},
        {"loaded part beyond the file", patched(0x170, 0x7FFFFFFF), QK_PAK_BAD_HEADER},
        {"block size not a power of two", patched(0x04, 48), QK_PAK_BAD_HEADER},
        {"compressed size beyond the window", patched(ec + 12, 0x200000), QK_PAK_PREPARE_FAILED},
        {"impossible ratio", patched(ec + 8, 0x0FFFFFFF), QK_PAK_PREPARE_FAILED},
        {"wrong unpacked size", patched(ec + 8, PackageBuilder::ReadU32(good, ec + 8) + 1),
         QK_PAK_BAD_HEADER},
        {"damaged zlib stream", damagedZlib, QK_PAK_BAD_HEADER},
    };
    // Every failure must also leave the package null, never a partly built one.
    for (Case& c : cases)
    {
        auto l = Load(c.bytes);
        EXPECT_EQ(l->status, c.status) << c.what;
        EXPECT_EQ(l->package, nullptr) << c.what;
    }
}

TEST_F(PackageTest, CancelledLoadReportsCancelled)
{
    // A cancel word holding 0x10 must stop the zlib entry's load with QK_PAK_CANCELLED rather than
    // a failure status.
    std::atomic<uint32_t> cancel{0x10};
    auto l = Load(PackageBuilder(16).Add(1, "USER", PackageBuilder::Pattern(9000, 5), true).Build(), "x.pc",
                  &cancel);
    EXPECT_EQ(l->status, QK_PAK_CANCELLED);
    auto data = PackageBuilder::Pattern(4000, 6);
    // compressBound gives the worst-case output size. compress2 then lowers size to the bytes
    // actually written, and that is what qkInflateChecked is given.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> z(size);
    compress2(z.data(), &size, data.data(), uLong(data.size()), 6);
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(qkInflateChecked(z.data(), uint32_t(size), out.data(), uint32_t(out.size()), &cancel),
              QK_PAK_CANCELLED);
    // With the cancel word cleared, the same stream inflates fully and must match the source
    // bytes.
    cancel = 0;
    EXPECT_EQ(qkInflateChecked(z.data(), uint32_t(size), out.data(), uint32_t(out.size()), &cancel),
              QK_PAK_OK);
    EXPECT_EQ(out, data);
}

TEST_F(PackageTest, FixupFollowsTheFixedOrderAndSkipsType12)
{
    PackageBuilder b(16);
    // Entries are added from the highest type index down, so the order in g_order comes from the
    // fix-up pass and not from the order of entries in the file.
    for (int t = QK_RES_PACKAGE_TYPES - 1; t >= 0; --t)
    {
        if (t == QK_RES_DICTIONARY || t == QK_RES_STREAMDATA)
            continue;
        uint32_t tag = qkResourceTypeTag(t);
        // The tag's four bytes become the entry name, ended by the fifth zero byte. The name's
        // hash is the entry key.
        char name[5] = {};
        std::memcpy(name, &tag, 4);
        b.Add(qkNameHash(name), name, {uint8_t(t), 1, 2, 3});
    }
    auto l = Load(b.Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    int made = qkProcessPackage(l->package, "PAKLOADED");
    std::vector<int> expected;
    // The expected log is the fix-up order minus three types. The dictionary and stream data types
    // were never added. QK_RES_SOUNDPATCHOLD was added but must not reach the load handler.
    for (uint8_t t : qkFixupOrder)
        if (t != QK_RES_SOUNDPATCHOLD && t != QK_RES_DICTIONARY && t != QK_RES_STREAMDATA)
            expected.push_back(t);
    EXPECT_EQ(g_order, expected);
    EXPECT_EQ(made, int(expected.size()));
    // The pass marks the package fixed up, which is why a second call loads nothing.
    EXPECT_TRUE(qkPackageFlags(l->package) & QK_PAKF_FIXED_UP);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 0); // a second pass does nothing
    EXPECT_NE(qkFindResource(qkNameHash("TEXR"), 0, 0), nullptr);
    EXPECT_EQ(qkFindResource(qkNameHash("SPAT"), 12, 0), nullptr);
}

TEST_F(PackageTest, HeadlessSkipsDisplayTypes)
{
    // In headless mode only one of the four entries reaches the load handler. The others are
    // skipped, so g_order holds the single type index 2.
    qkSetResourceHeadless(true);
    auto l = Load(PackageBuilder(16)
                      .Add(qkNameHash("tex"), "TEXR", {1})
                      .Add(qkNameHash("shader"), "VSHR", {1})
                      .Add(qkNameHash("mesh"), "ACTR", {1})
                      .Add(qkNameHash("sound"), "SAMP", {1})
                      .Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 1);
    EXPECT_EQ(g_order, std::vector<int>{2});
}

TEST_F(PackageTest, KeyInTwoPackagesUsesTheFirstRecord)
{
    // The same bytes are loaded under two names, so both packages hold the key "shared". The USER
    // entry is found as type 26.
    auto bytes = PackageBuilder(16).Add(qkNameHash("shared"), "USER", {1, 2, 3, 4}).Build();
    auto first = Load(bytes, "one.pc");
    ASSERT_EQ(qkProcessPackage(first->package, "PAKLOADED"), 1);
    QkResourceRecord* rec = qkFindResource(qkNameHash("shared"), 26, 0);
    ASSERT_NE(rec, nullptr);
    // The second package finds the key held: no buffer is prepared, the slot gets the first record.
    auto second = Load(bytes, "two.pc");
    ASSERT_EQ(second->status, QK_PAK_OK);
    EXPECT_EQ(qkPackageEntryData(second->package, 0), nullptr);
    EXPECT_EQ(qkProcessPackage(second->package, "PAKLOADED"), 0);
    EXPECT_EQ(second->package->slots[0], rec);
    // The load handler ran once in total, for the first package.
    EXPECT_EQ(g_order.size(), 1u);
}

TEST_F(PackageTest, LanguageMaskedEntriesAreFiltered)
{
    qkSetLanguageFiltering(true);
    qkSetLanguage(2);
    // Filtering is on and the language is 2, so the mask 1<<2 selects "fr". The 1<<1 copy is
    // skipped, and mask 0 loads for any language, giving two records.
    auto l = Load(PackageBuilder(16)
                      .Add(qkNameHash("hello"), "USER", {'u', 'k'}, false, 1u << 1)
                      .Add(qkNameHash("hello"), "USER", {'f', 'r'}, false, 1u << 2)
                      .Add(qkNameHash("any"), "USER", {'a'}, false, 0)
                      .Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
    QkResourceRecord* fr = qkFindResourceCurrentLanguage(qkNameHash("hello"), 26);
    ASSERT_NE(fr, nullptr);
    EXPECT_EQ(static_cast<char*>(fr->data)[0], 'f');
    EXPECT_EQ(qkResourceCount(), 2); // the entry of language 1 was never read
}

TEST_F(PackageTest, DictionaryNamesResources)
{
    // The dictionary maps name hashes to texts. The "tex" entry takes its display name from it,
    // while 77 is only looked up directly.
    auto dict = PackageBuilder::Dictionary({{qkNameHash("tex"), "Stone wall"}, {77, "Other"}});
    auto l = Load(
        PackageBuilder(16).Add(qkNameHash("dict"), "DICT", dict).Add(qkNameHash("tex"), "USER", {1}).Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    // Two records are made: the dictionary itself and the "tex" entry.
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 2);
    ASSERT_NE(l->package->dictionary, nullptr);
    EXPECT_STREQ(qkLookupDictionary(77, nullptr), "Other");
    EXPECT_EQ(qkLookupDictionary(78, nullptr), nullptr);
    QkResourceRecord* tex = qkFindResource(qkNameHash("tex"), 26, 0);
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(tex->displayName, "Stone wall");
    // The dictionary is not in g_made, so the test releases it here. Once its image is gone, 77 no
    // longer resolves.
    QkResourceRecord* d = l->package->dictionary;
    qkReleaseResource(d);
    EXPECT_EQ(qkReleaseResourceImage(d), 1);
    EXPECT_EQ(qkLookupDictionary(77, nullptr), nullptr);
}

TEST_F(PackageTest, DamagedDictionaryIsRefused)
{
    // The first pair stays usable while the second is dropped. The second dictionary claims
    // 0x40000000 pairs and is not registered at all.
    auto dict = PackageBuilder::Dictionary({{1, "ok"}, {2, "bad"}});
    PackageBuilder::PatchU32(dict, 12, 0xFFFF); // second text offset outside
    auto tooMany = PackageBuilder::Dictionary({{1, "x"}});
    PackageBuilder::PatchU32(tooMany, 0, 0x40000000);
    auto l = Load(PackageBuilder(16).Add(5, "DICT", dict).Add(6, "DICT", tooMany).Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    qkProcessPackage(l->package, "PAKLOADED");
    EXPECT_STREQ(qkLookupDictionary(1, nullptr), "ok");
    EXPECT_EQ(qkLookupDictionary(2, nullptr), nullptr);
    EXPECT_EQ(qkFindResource(6, QK_RES_DICTIONARY, 0), nullptr);
    // The surviving dictionary is released by hand because TearDown only drains g_made.
    QkResourceRecord* d = qkFindResource(5, QK_RES_DICTIONARY, 0);
    qkReleaseResource(d);
    qkReleaseResourceImage(d);
}

TEST_F(PackageTest, DictionaryIsCheckedAgainstItsOwnSizeWhenAnotherEntrySharesItsHash)
{
    // Three pairs claimed in four bytes; a larger entry of another type has the same name hash.
    std::vector<uint8_t> shortDict = {3, 0, 0, 0};
    // Both entries share hash 5. The dictionary must be judged by its own four bytes and refused,
    // while the 256-byte entry still registers as type 26.
    auto l = Load(PackageBuilder(16)
                      .Add(5, "USER", PackageBuilder::Pattern(256, 1))
                      .Add(5, "DICT", shortDict)
                      .Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    for (uint32_t i = 0; i < 2; ++i)
    {
        QkPakEntry e;
        ASSERT_TRUE(qkPackageEntry(l->package, i, &e));
        EXPECT_EQ(e.nameHash, 5u);
    }
    qkProcessPackage(l->package, "PAKLOADED");
    EXPECT_EQ(qkFindResource(5, QK_RES_DICTIONARY, 0), nullptr);
    EXPECT_NE(qkFindResource(5, 26, 0), nullptr);
}

TEST_F(PackageTest, ArchiveLoadEntryReadsFromMemoryOrFile)
{
    auto packed = PackageBuilder::Pattern(20000, 8);
    auto l = Load(PackageBuilder(16).Add(1, "USER", {5, 6, 7}).Add(2, "STRD", packed, true).Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    uint32_t size = 0, tag = 0;
    // For a buffered entry the call returns the package's own data pointer, and fills in the size
    // and tag.
    EXPECT_EQ(qkArchiveLoadEntry(l->package, 1, nullptr, &size, &tag, 0), qkPackageEntryData(l->package, 0));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(tag, qkFourCC("USER"));
    // StreamData gets no buffer at load: read (and inflated) from the file on demand.
    void* streamed = qkArchiveLoadEntry(l->package, 2, nullptr, &size, &tag, 0);
    ASSERT_NE(streamed, nullptr);
    EXPECT_EQ(size, packed.size());
    EXPECT_EQ(0, std::memcmp(streamed, packed.data(), packed.size()));
    // The streamed buffer belongs to the caller and is freed with qkFreeFileBuffer.
    qkFreeFileBuffer(streamed);
    // Key 3 is not in the package, so the call gives null.
    EXPECT_EQ(qkArchiveLoadEntry(l->package, 3, nullptr, &size, &tag, 0), nullptr);
}

TEST_F(PackageTest, ReduceToHeaderKeepsOnlyTheHeader)
{
    auto l = Load(PackageBuilder(16).Add(1, "USER", {1}).SetFlags(QK_PAKF_HEADER_ONLY).SetInfo(5, 6).Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    // The package carries QK_PAKF_HEADER_ONLY, so reduction succeeds through the address of the
    // package pointer. Afterwards the flags and entry count are zero but the info words survive,
    // so no entry can be found.
    ASSERT_EQ(qkReducePackageToHeader(&l->package), 1);
    EXPECT_EQ(qkPackageFlags(l->package), 0u);
    EXPECT_EQ(qkPackageHeaderWord(l->package, QK_PAKH_ENTRY_COUNT), 0u);
    EXPECT_EQ(qkPackageHeaderWord(l->package, QK_PAKH_INFO1), 5u);
    EXPECT_EQ(qkFindPackageEntry(l->package, 1), -1);
    auto plain = Load(PackageBuilder(16).Add(1, "USER", {1}).Build());
    // Without the header-only flag the call returns 0.
    EXPECT_EQ(qkReducePackageToHeader(&plain->package), 0);
}

TEST_F(PackageTest, StreamedPartReadsDeferredRecordsInOrder)
{
    PackageBuilder b(16);
    b.Add(1, "USER", {1});
    auto first = PackageBuilder::Pattern(100, 9);
    auto second = PackageBuilder::Pattern(3000, 10);
    // AddStreamed returns the position of each block in the streamed part, used as the first field
    // of each read record.
    uint64_t p1 = b.AddStreamed(first);
    uint64_t p2 = b.AddStreamed(second);
    auto l = Load(b.Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    std::vector<uint8_t> d1(first.size()), d2(second.size()), copy(second.size());
    // r2 also names a second destination, copy, which must end up holding the same bytes as d2.
    QkDeferredRead r2{p2, d2.data(), copy.data(), 0, uint32_t(second.size()), nullptr, 1, nullptr};
    QkDeferredRead r1{p1, d1.data(), nullptr, 0, uint32_t(first.size()), nullptr, 2, nullptr};
    QkDeferredRead empty{0, nullptr, nullptr, 0, 0, nullptr, 3, nullptr};
    EXPECT_EQ(qkQueueResourceRead(l->package, &r2), 1);
    EXPECT_EQ(qkQueueResourceRead(l->package, &r1), 1);
    // A read with size 0 and no destination is refused with 0.
    EXPECT_EQ(qkQueueResourceRead(l->package, &empty), 0);
    // Although r2 was queued first, the list starts at r1 and continues with r2.
    EXPECT_EQ(l->package->deferred, &r1);
    EXPECT_EQ(r1.next, &r2);
    EXPECT_EQ(qkPackageHeaderWord(l->package, QK_PAKH_DEFERRED_COUNT), 3u);
    // One pass reads every queued record, filling d1, d2 and copy.
    EXPECT_EQ(qkReadStreamedPart(l->package, nullptr), QK_PAK_OK);
    EXPECT_EQ(d1, first);
    EXPECT_EQ(d2, second);
    EXPECT_EQ(copy, second);
    // A position of 1<<30 lies past the streamed part. Linking it after r2 makes the next pass
    // fail with QK_PAK_BAD_HEADER.
    QkDeferredRead beyond{1u << 30, d1.data(), nullptr, 0, 10, nullptr, 1, nullptr};
    r2.next = &beyond;
    EXPECT_EQ(qkReadStreamedPart(l->package, nullptr), QK_PAK_BAD_HEADER);
    // Clears the list so the package keeps no pointers to these stack records.
    l->package->deferred = nullptr;
}

TEST_F(PackageTest, LoaderBitsInTheFileAreIgnored)
{
    // A file claiming "caller's memory" and "fixed up" must still be owned and fixed up by the loader.
    auto l = Load(PackageBuilder(16)
                      .Add(qkNameHash("x"), "USER", {1})
                      .SetFlags(QK_PAKF_CALLER_MEMORY | QK_PAKF_FIXED_UP | QK_PAKF_BOUND)
                      .Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    // The loader clears the caller-memory bit it finds in the file. Because the stored fixed-up
    // bit is not honoured, the pass still loads the one entry.
    EXPECT_FALSE(l->package->callerMemory);
    EXPECT_FALSE(qkPackageFlags(l->package) & QK_PAKF_CALLER_MEMORY);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 1);
}

TEST_F(PackageTest, EveryDamageOfTheBuilderIsRefused)
{
    using D = PackageBuilder::Damage;
    // The last entry's data ends the file, so cutting the file's end damages it.
    auto good =
        PackageBuilder(16).Add(1, "USER", PackageBuilder::Pattern(100, 1)).Add(2, "USER", {1, 2, 3}).Build();
    // Each damage kind applied to the same good package must fail and leave no package. Only the
    // status may differ between kinds.
    for (D how : {D::BadMark, D::TruncatedHeader, D::TruncatedData, D::EntryBeyondFile, D::UnpackedTooLarge,
                  D::CountBeyondDirectory, D::DirectoryOutside, D::LoadSizeBeyondFile, D::BadBlockSize,
                  D::Unsorted, D::DataOverHeader, D::DataOverDirectory})
    {
        auto l = Load(PackageBuilder::Damaged(good, how));
        EXPECT_NE(l->status, QK_PAK_OK) << int(how);
        EXPECT_EQ(l->package, nullptr) << int(how);
    }
}
