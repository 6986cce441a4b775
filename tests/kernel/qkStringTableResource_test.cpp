// String table resources: packaged tables fixed up into records, damaged ones refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkStringTableResource.h"
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"
#include "support/StringTableImage.h"

namespace
{

// Wraps raw package bytes as a loaded package named strings.pc.
std::unique_ptr<LoadedPackage> LoadStrings(std::vector<uint8_t> bytes)
{
    return LoadPackageFromBytes(std::move(bytes), "strings.pc");
}

class StringTableResourceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test starts with an empty resource table, language 1, not headless and the default
        // string table handlers, so an earlier test's settings cannot leak in.
        qkClearResources();
        qkSetLanguage(1);
        qkSetResourceHeadless(false);
        qkSetResourceLoadHandler(QK_RES_STRINGTABLE, nullptr); // the kernel's own handler
        qkSetResourceReleaseHandler(QK_RES_STRINGTABLE, nullptr);
    }
    void TearDown() override { qkClearResources(); }

    // Drops the record and then its image; the image release has to report success.
    static void Release(QkResourceRecord* record)
    {
        qkReleaseResource(record);
        EXPECT_EQ(qkReleaseResourceImage(record), 1);
    }
};

TEST_F(StringTableResourceTest, PackagedTableAnswersLookUps)
{
    const uint32_t hash = qkNameHash("menu_texts");
    auto l = LoadStrings(PackageBuilder(16)
                      .Add(hash, "STAB", StringTableImage({{7, u"Start"}, {15, u"Quit"}, {3, u"Options"}}))
                      .Build());
    ASSERT_EQ(l->status, QK_PAK_OK);
    // With the handler reset to nullptr, the registered load handler has to be the kernel's string
    // table fix-up.
    EXPECT_EQ(qkGetResourceLoadHandler(QK_RES_STRINGTABLE), qkStringTableFixUpHandler);
    EXPECT_EQ(qkProcessPackage(l->package, "PAKLOADED"), 1);
    QkResourceRecord* record = qkFindResource(hash, QK_RES_STRINGTABLE, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->data, nullptr); // the texts live in the kept image
    StringTable* table = qkStringTableOfRecord(record);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(qkStringTableCount(table), 3u);
    // Key 4 is absent, so the look-up gives null and qkStringTableText turns that into an empty
    // text.
    const std::pair<uint32_t, const char16_t*> cases[] = {
        {7, u"Start"}, {15, u"Quit"}, {3, u"Options"}, {4, u""}};
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(qkStringTableText(qkStringTableFind(table, c.first))), c.second) << c.first;
    // The package's first slot has to hold the record made from its only item.
    EXPECT_EQ(l->package->slots[0], record);
    // A second fix-up after the slot table was dropped follows the kernel's start-up flags.
    EXPECT_EQ(qkStringTableRecordFixUpAgain(record), 1);
    EXPECT_EQ(qkReleaseStringTableSlots(table), 1);
    EXPECT_EQ(qkStringTableFind(table, 7), nullptr);
    const bool rebuild = (qkGetKernelFlags() & QK_KERNEL_REBUILD_STRING_SLOTS) != 0;
    // Once the slots are dropped, a second fix-up succeeds only when the kernel's rebuild flag is
    // set.
    EXPECT_EQ(qkStringTableRecordFixUpAgain(record), rebuild ? 1 : 0);
    EXPECT_EQ(qkStringTableFind(table, 7) != nullptr, rebuild);
    Release(record);
    EXPECT_EQ(qkFindResource(hash, QK_RES_STRINGTABLE, 0), nullptr);
}

TEST_F(StringTableResourceTest, DamagedTablesAreRefusedWithALogLine)
{
    const std::vector<uint8_t> good = StringTableImage({{1, u"one"}, {2, u"two"}});
    struct Case
    {
        const char* what;
        size_t offset; // word patched, or 0 to cut the image to cutTo bytes
        uint32_t value;
        size_t cutTo;
    };
    // Offset 4 is the entry count and 28 + 4 is the first entry's text offset; 40 bytes keep the
    // 28-byte header but only 12 bytes of the first 24-byte entry, and 8 bytes is less than a
    // header.
    const Case cases[] = {
        {"count beyond the image", 4, 5000, 0},
        {"text outside the image", 28 + 4, 0x7FFFFFF0, 0},
        {"cut inside the entries", 0, 0, 40},
        {"smaller than a header", 0, 0, 8},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> image = good;
        if (c.offset)
            PutImageU32(image, c.offset, c.value);
        else
            image.resize(c.cutTo);
        const uint32_t hash = qkNameHash(c.what);
        auto l = LoadStrings(PackageBuilder(16).Add(hash, "STAB", image).Build());
        ASSERT_EQ(l->status, QK_PAK_OK) << c.what;
        // The refusal is only visible through the log, so stderr is captured around the package
        // processing.
        testing::internal::CaptureStderr();
        qkProcessPackage(l->package, "PAKLOADED");
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(qkFindResource(hash, QK_RES_STRINGTABLE, 0), nullptr) << c.what;
        // A refused table leaves no record and an empty package slot.
        EXPECT_EQ(l->package->slots[0], nullptr) << c.what;
        EXPECT_NE(log.find("string table"), std::string::npos) << c.what << ": " << log;
    }
}

TEST_F(StringTableResourceTest, OtherRecordsHaveNoTable)
{
    // A null record and a record of another type have no table, cannot be fixed up again and
    // report an entry size of 0.
    EXPECT_EQ(qkStringTableOfRecord(nullptr), nullptr);
    QkResourceRecord other;
    other.type = QK_RES_DICTIONARY;
    EXPECT_EQ(qkStringTableOfRecord(&other), nullptr);
    EXPECT_EQ(qkStringTableRecordFixUpAgain(&other), 0);
    EXPECT_EQ(qkStringTableRecordFixUpAgain(nullptr), 0);
    EXPECT_EQ(qkResourceEntrySize(nullptr, &other), 0u);
}
} // namespace
