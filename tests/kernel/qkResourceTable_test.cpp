// Resource table: type tags, languages, the registered-resource index and the shared table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

TEST(ResourceTypes, TagsAndNames)
{
    // Tags are found whether built with qkFourCC or given as the raw little-endian word. An
    // unknown tag gives -1, and index 47 has no name.
    EXPECT_EQ(qkResourceTypeIndex(qkFourCC("DICT")), 37);
    EXPECT_EQ(qkResourceTypeIndex(qkFourCC("TEXR")), 0);
    EXPECT_EQ(qkResourceTypeIndex(0x52584554), 0); // "TEXR" read little-endian
    EXPECT_EQ(qkResourceTypeIndex(qkFourCC("_SPT")), 33);
    EXPECT_EQ(qkResourceTypeIndex(qkFourCC("NOPE")), -1);
    EXPECT_STREQ(qkResourceTypeName(17), "Vertex Shader");
    EXPECT_STREQ(qkResourceTypeName(QK_RES_ALL), ".");
    EXPECT_EQ(qkResourceTypeName(47), nullptr);
    EXPECT_EQ(qkResourceTypeAlignment(qkFourCC("CMES")), 16u);
    EXPECT_EQ(qkResourceTypeAlignment(qkFourCC("TEXR")), 4u);
    // Every tag round-trips and the fix-up order holds each type once.
    std::vector<int> seen(QK_RES_PACKAGE_TYPES, 0);
    for (int t = 0; t < QK_RES_PACKAGE_TYPES; ++t)
    {
        EXPECT_EQ(qkResourceTypeIndex(qkResourceTypeTag(t)), t);
        seen[qkFixupOrder[t]]++;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), QK_RES_PACKAGE_TYPES);
    // The dictionary, index 37, is fixed up first, and type 35 last.
    EXPECT_EQ(qkFixupOrder[0], 37);
    EXPECT_EQ(qkFixupOrder[QK_RES_PACKAGE_TYPES - 1], 35);
}

TEST(Languages, SetAndNames)
{
    qkSetLanguage(5);
    // Each of 0, 24, -1 and 100 is ignored, leaving language 5 in place. Names exist for 1 and 23
    // but not for 0 or 24.
    for (int bad : {0, 24, -1, 100})
    {
        qkSetLanguage(bad);
        EXPECT_EQ(qkGetLanguage(), 5) << bad;
    }
    EXPECT_STREQ(qkGetLanguageName(1), "uk");
    EXPECT_STREQ(qkGetLanguageName(23), "usf");
    EXPECT_EQ(qkGetLanguageName(0), nullptr);
    EXPECT_EQ(qkGetLanguageName(24), nullptr);
    // Restores language 1 for later tests.
    qkSetLanguage(1);
}

TEST(Languages, SystemLanguageTable)
{
    struct Case
    {
        uint32_t langId;
        int language;
    } cases[] = {
        {0x0009, 11}, {0x0409, 11}, {0x0809, 1},  {0x1809, 1},  {0x0419, 0},  {0x040C, 2},  {0x0C07, 3},
        {0x500A, 4},  {0x040A, 4},  {0x0810, 5},  {0x0813, 6},  {0x081D, 7},  {0x040B, 8},  {0x0814, 9},
        {0x0406, 10}, {0x3409, 11}, {0x0411, 12}, {0x0816, 13}, {0x0416, 14}, {0x0412, 15}, {0x1404, 16},
        {0x041E, 17}, {0x040D, 18}, {0x0415, 0},  {0x0000, 0},
    };
    // Ids with no engine language, 0 among them, map to 0, which has no language name.
    for (const Case& c : cases)
        EXPECT_EQ(qkEngineLanguageForLangId(c.langId), c.language) << std::hex << c.langId;
}

TEST(Languages, LocaleGivesTheSystemLanguage)
{
    struct Case
    {
        const char* locale;
        int language;
    } cases[] = {
        {"en_GB.UTF-8", 1}, {"en_US.UTF-8", 11}, {"fr_FR.UTF-8", 2}, {"de_AT", 3},  {"pt_BR.UTF-8", 14},
        {"pt_PT", 13},      {"ru_RU.UTF-8", 0},  {"C", 11},          {"zh_TW", 16}, {"xx_YY", 0},
    };
    // LC_ALL takes precedence over the other locale variables, so it alone decides each case. Its
    // old value is saved and restored afterwards.
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    for (const Case& c : cases)
    {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_EQ(qkGetSystemLanguage(), c.language) << c.locale;
    }
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

namespace
{
// Number of release-handler calls, and the value the handler returns, set per case.
int g_releaseCalls = 0;
int g_releaseAnswer = 1;
int CountingRelease(QkResourceRecord*)
{
    ++g_releaseCalls;
    return g_releaseAnswer;
}
} // namespace

TEST(ResourceIndex, AddFindRelease)
{
    qkClearResources();
    qkSetLanguage(1);
    QkResourceRecord a, b, unnamed1, unnamed2;
    a.type = 26;
    // A record added with name hash 0 gets a generated name. It is then released and added again
    // under 0x1000 so the test can find it.
    qkAddResourceOfType(&a, nullptr, 26, 0, 0, 0);
    EXPECT_NE(a.nameHash, 0u); // named after its type with a rising seed
    a.nameHash = 0x1000;
    qkReleaseResource(&a);
    // This add, with 5 and 10 in place of zeros, must mark the record QK_RESF_FROM_PACKAGE.
    qkAddResourceOfType(&a, nullptr, 26, 5, 10, 0);
    EXPECT_EQ(a.flags & QK_RESF_FROM_PACKAGE, QK_RESF_FROM_PACKAGE);
    b.nameHash = 0x2000;
    qkAddResourceOfType(&b, nullptr, 26, 0, 0, 1u << 1);
    EXPECT_EQ(qkFindResource(0x1000, 26, 0), &a);
    // The type must match as well as the name.
    EXPECT_EQ(qkFindResource(0x1000, 25, 0), nullptr);
    EXPECT_EQ(qkFindResourceCurrentLanguage(0x2000, 26), &b); // language 1 is bit 1 of the mask
    qkSetLanguage(2);
    EXPECT_EQ(qkFindResourceCurrentLanguage(0x2000, 26), nullptr);
    qkSetLanguage(1);
    // Two unnamed records of the same type must get different generated names.
    qkAddResourceOfType(&unnamed1, nullptr, 26, 0, 0, 0);
    qkAddResourceOfType(&unnamed2, nullptr, 26, 0, 0, 0);
    EXPECT_NE(unnamed1.nameHash, unnamed2.nameHash);
    QkResourceRecord loc;
    loc.nameHash = qkNameHash("logo_uk");
    qkAddResourceOfType(&loc, nullptr, 0, 0, 0, 0);
    // In language 1, a lookup of "logo" finds the record named "logo_uk": the base name joined by
    // an underscore to the language name "uk".
    EXPECT_EQ(qkFindLocalisedResource(0, qkNameHash("logo")), &loc);
    qkReleaseResource(&a);
    // Releasing removes the record from the index.
    EXPECT_EQ(qkFindResource(0x1000, 26, 0), nullptr);
    qkClearResources();
}

// A served lookup takes the current language's record, else one of no language, else one marked for
// every language; a record of another language only is not served.
TEST(ResourceIndex, ServedLookupFallsBackToNeutralRecords)
{
    qkClearResources();
    qkSetLanguage(1);
    QkResourceRecord neutral, all, english, german;
    neutral.nameHash = 0x3000;
    qkAddResourceOfType(&neutral, nullptr, 0, 0, 0, 0);
    all.nameHash = 0x3001;
    qkAddResourceOfType(&all, nullptr, 0, 0, 0, 0xFFFFFFFFu);
    german.nameHash = 0x3002;
    qkAddResourceOfType(&german, nullptr, 0, 0, 0, 1u << 3);
    english.nameHash = 0x3000;
    // english shares hash 0x3000 with neutral, so the language-2 lookup below shows the fallback
    // to the neutral copy.
    qkAddResourceOfType(&english, nullptr, 0, 0, 0, 1u << 1);
    EXPECT_EQ(qkFindServedResource(0x3000, 0), &english); // the language's own copy first
    qkSetLanguage(2);
    EXPECT_EQ(qkFindServedResource(0x3000, 0), &neutral);
    EXPECT_EQ(qkFindServedResource(0x3001, 0), &all);
    // german carries only bit 3 and has no neutral twin, so language 2 gets nothing.
    EXPECT_EQ(qkFindServedResource(0x3002, 0), nullptr);
    EXPECT_EQ(qkFindServedResource(0x3000, 1), nullptr); // another type
    EXPECT_EQ(qkFindServedResource(0, 0), nullptr);
    qkSetLanguage(1);
    qkClearResources();
}

TEST(ResourceIndex, ReleaseImage)
{
    qkSetResourceReleaseHandler(0, CountingRelease);
    qkSetResourceReleaseHandler(26, CountingRelease);
    struct Case
    {
        int type;
        bool headless;
        int answer;
        int result;
        int calls;
    } cases[] = {
        {26, false, 1, 1, 1}, {26, false, 0, 0, 1}, {0, true, 0, 1, 0},
        {0, false, 1, 1, 1},  {26, true, 1, 1, 1},
    };
    // Per case: type 26 calls the handler and returns its answer, 1 or 0, in either mode. Type 0
    // returns 1 in headless mode without calling the handler, and calls it otherwise. When the
    // result is 0, the releasing flag is clear and the test frees the data itself.
    for (const Case& c : cases)
    {
        g_releaseCalls = 0;
        g_releaseAnswer = c.answer;
        qkSetResourceHeadless(c.headless);
        QkResourceRecord r;
        r.type = uint8_t(c.type);
        r.data = qkAllocAligned(64, 16);
        EXPECT_EQ(qkReleaseResourceImage(&r), c.result) << c.type << c.headless;
        EXPECT_EQ(g_releaseCalls, c.calls);
        if (c.result == 0)
        {
            EXPECT_EQ(r.flags & QK_RESF_RELEASING, 0);
            qkFreeAligned(r.data);
        }
    }
    QkResourceRecord untouched;
    untouched.type = 255;
    // Type 255 returns 0 with no handler set for it.
    EXPECT_EQ(qkReleaseResourceImage(&untouched), 0);
    QkResourceRecord notOwned;
    notOwned.type = 26;
    notOwned.flags = QK_RESF_NOT_OWNED;
    int stackData = 0;
    notOwned.data = &stackData; // would crash if freed
    g_releaseAnswer = 1;
    // A not-owned record still goes through the handler and returns 1, while its data, a stack
    // variable here, must not be freed.
    EXPECT_EQ(qkReleaseResourceImage(&notOwned), 1);
    qkSetResourceHeadless(false);
    qkSetResourceReleaseHandler(0, nullptr);
    qkSetResourceReleaseHandler(26, nullptr);
}

TEST(SharedResources, AddFindReleaseAndCapacity)
{
    // The second setting caps the shared table at four entries for this test, which is why the
    // fifth add is ignored. The cap is set back to 1024 at the end.
    qkSetStreamWindowSettings(0, 4, 0);
    qkResetSharedResources();
    QkResourceRecord r[5];
    qkAddSharedResource(30, 1, 0, &r[0]);
    qkAddSharedResource(10, 1, 0, &r[1]);
    qkAddSharedResource(20, 1, 0, &r[2]);
    qkAddSharedResource(20, 2, 3, &r[3]);
    qkAddSharedResource(40, 1, 0, &r[4]); // full: ignored
    EXPECT_EQ(qkFindSharedResource(40, 1, 0), nullptr);
    EXPECT_EQ(qkFindSharedResource(20, 2, 3), &r[3]);
    EXPECT_EQ(qkFindSharedResource(20, 1, 0), &r[2]);
    // An entry matches only when all three keys agree: (20,1,1) finds nothing although (20,1,0)
    // exists.
    EXPECT_EQ(qkFindSharedResource(20, 1, 1), nullptr);
    // Taking a reference raises the count to two. The first release reports 1 but hands back no
    // record, and the second hands back r[1].
    EXPECT_EQ(qkAddRefSharedResource(10, 1, 0), &r[1]);
    QkResourceRecord* out = &r[0];
    EXPECT_EQ(qkReleaseSharedResource(10, 1, 0, &out), 1);
    EXPECT_EQ(out, nullptr); // still one reference
    EXPECT_EQ(qkReleaseSharedResource(10, 1, 0, &out), 1);
    EXPECT_EQ(out, &r[1]);
    // Releasing a key that was never added returns 0.
    EXPECT_EQ(qkReleaseSharedResource(99, 1, 0, &out), 0);
    // The released entry is compacted away, making room.
    qkAddSharedResource(40, 1, 0, &r[4]);
    EXPECT_EQ(qkFindSharedResource(40, 1, 0), &r[4]);
    EXPECT_EQ(qkFindSharedResource(10, 1, 0), nullptr);
    qkSetStreamWindowSettings(0, 1024, 0);
    qkResetSharedResources();
}

TEST(SharedResources, AlignmentOnlyRises)
{
    uint32_t before = qkGlobalAlignment();
    // A request of 16 does not raise the current value, and 100 is refused because it is not a
    // power of two.
    qkSetStreamWindowSettings(0, 0, 16);
    EXPECT_EQ(qkGlobalAlignment(), before);
    qkSetStreamWindowSettings(0, 0, 100); // not a power of two
    EXPECT_EQ(qkGlobalAlignment(), before);
}
