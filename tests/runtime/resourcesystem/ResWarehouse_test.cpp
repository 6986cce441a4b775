// Resource warehouse: keys and languages, handles, watchers, destruction and iteration.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>

#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/ResWarehouse.h"

namespace
{
// Each test gets a fresh warehouse from Create in SetUp and tears it down in TearDown; handles
// made through Make live in the fixture's vector until then.
class WarehouseTest : public ::testing::Test
{
  protected:
    void SetUp() override { w = ResWarehouse::Create(4, 0); }
    void TearDown() override
    {
        // The handles are destroyed before Destroy, while the warehouse they refer to still
        // exists.
        handles.clear();
        ResWarehouse::Destroy();
    }
    // Makes a counted handle owned by the fixture and creates a record with no owner for the hash,
    // type and language mask. Create must answer 1, and keep is passed through as given.
    ResWarehouseHandle* Make(uint32_t hash, int type, uint32_t mask, void* data, bool keep = false)
    {
        handles.push_back(std::make_unique<ResWarehouseHandle>(RES_HANDLE_COUNTED));
        EXPECT_EQ(w->Create(handles.back().get(), ResourceKey::WithMask(hash, type, mask), 0x12, RES_OWN_NONE,
                            keep, nullptr, data, 0, 0, "test"),
                  1);
        return handles.back().get();
    }
    ResWarehouse* w = nullptr;
    std::vector<std::unique_ptr<ResWarehouseHandle>> handles;
    int data[4] = {1, 2, 3, 4};
};

// Watcher callback target: the user pointer is the WatchLog, and each call appends its event code,
// so tests can compare the whole sequence.
struct WatchLog
{
    std::vector<int> events;
    static void Fn(int event, ResWarehouseRecord*, void* user)
    {
        static_cast<WatchLog*>(user)->events.push_back(event);
    }
};
} // namespace

TEST(ResWarehouseTypes, NamesAndKeys)
{
    // TypeName maps 255 to the no-type text and an unlisted value such as 47 to Unknown.
    EXPECT_STREQ(ResWarehouse::TypeName(255), "<No resource type>");
    EXPECT_STREQ(ResWarehouse::TypeName(47), "Unknown");
    EXPECT_STREQ(ResWarehouse::TypeName(0), "Texture");
    EXPECT_STREQ(ResWarehouse::TypeName(37), "Dictionary");
    // A key built from a language number gets the mask 1 << language: language 3 gives 8, and
    // language 0 gives 1, the neutral bit.
    EXPECT_EQ(ResourceKey(7, 2, 3).languageMask, 8u);
    EXPECT_EQ(ResourceKey(7, 2, 0).languageMask, 1u);
    // One more CRC step of the hash over the type byte.
    EXPECT_EQ(ResWarehouse::TreeKey(0, 0), 0u);
    // The type takes part in the tree key, so the same hash under two types gives different keys.
    EXPECT_NE(ResWarehouse::TreeKey(1, 0), ResWarehouse::TreeKey(1, 1));
}

TEST_F(WarehouseTest, LanguageModesOfFind)
{
    Make(100, 4, 1u, &data[0]);                    // neutral
    Make(200, 4, (1u << 2) | (1u << 3), &data[1]); // languages 2 and 3
    // Record 200 holds mask 0b1100. Any-bit mode finds it when a query bit is shared (bit 3 alone,
    // or bits 3 and 5). All-bits mode needs every query bit in the record, so 3|5 fails and 2|3
    // succeeds. Exact mode needs an equal mask, so bit 2 alone fails.
    struct Case
    {
        uint32_t hash;
        uint32_t mask;
        int mode;
        int* expect;
    } cases[] = {
        {100, 1u, RES_LANG_ANY_BIT, &data[0]},
        {100, 1u << 2, RES_LANG_ANY_BIT, nullptr}, // language 2 does not see neutral-only data by mode 0
        {200, 1u, RES_LANG_ANY_BIT, nullptr},      // language 0 finds only neutral data
        {200, 1u << 3, RES_LANG_ANY_BIT, &data[1]},
        {200, (1u << 3) | (1u << 5), RES_LANG_ANY_BIT, &data[1]},
        {200, (1u << 3) | (1u << 5), RES_LANG_ALL_BITS, nullptr},
        {200, (1u << 2) | (1u << 3), RES_LANG_ALL_BITS, &data[1]},
        {200, 1u << 2, RES_LANG_EXACT, nullptr},
        {200, (1u << 2) | (1u << 3), RES_LANG_EXACT, &data[1]},
        {300, 1u, RES_LANG_ANY_BIT, nullptr},
    };
    for (const Case& c : cases)
    {
        // Each case uses a fresh handle, so a miss shows as null data rather than data left over
        // from an earlier case.
        ResWarehouseHandle h(RES_HANDLE_COUNTED);
        int found = w->Find(&h, ResourceKey::WithMask(c.hash, 4, c.mask), c.mode);
        EXPECT_EQ(found, c.expect ? 1 : 0) << c.hash << " mask " << c.mask << " mode " << c.mode;
        EXPECT_EQ(h.GetData(), c.expect);
    }
    // Same hash, other type: a different record.
    ResWarehouseHandle h(RES_HANDLE_COUNTED);
    // Type 5 against the stored type 4 misses, although hash and mask match.
    EXPECT_EQ(w->Find(&h, ResourceKey::WithMask(100, 5, 1u), RES_LANG_ANY_BIT), 0);
}

TEST_F(WarehouseTest, LastCountedReleaseWithdrawsAndClearsWatchers)
{
    ResWarehouseHandle* owner = Make(1, 2, 1u, &data[0]);
    // A watching handle does not keep the record alive the way a counted one does: once the owner
    // releases, the record is gone.
    ResWarehouseHandle watcher(RES_HANDLE_WATCHING);
    ASSERT_EQ(w->Find(&watcher, ResourceKey(1, 2, 0), RES_LANG_ANY_BIT), 1);
    WatchLog log;
    // The record already has data, so the first AddWatcher reports AVAILABLE at once; the second
    // call, with the same function and user, adds nothing.
    w->AddWatcher(watcher.Record(), WatchLog::Fn, &log);
    w->AddWatcher(watcher.Record(), WatchLog::Fn, &log); // once only
    EXPECT_EQ(log.events, std::vector<int>({RES_WATCH_AVAILABLE}));
    EXPECT_EQ(watcher.Record()->watching, 1);
    EXPECT_EQ(w->RecordCount(), 1u);
    // Releasing the only counted handle withdraws the data, tells the watcher, clears the watching
    // handle and removes the record, which has no keep flag.
    owner->Release();
    EXPECT_EQ(log.events, std::vector<int>({RES_WATCH_AVAILABLE, RES_WATCH_WITHDRAWN}));
    EXPECT_EQ(watcher.Record(), nullptr);
    EXPECT_EQ(watcher.GetData(), nullptr);
    EXPECT_EQ(w->RecordCount(), 0u); // no keep flag: gone with its last handle
    EXPECT_EQ(w->PageCount(), 0u);   // an empty page is freed at once
}

TEST_F(WarehouseTest, KeptRecordsStayUntilReleasedUnreferenced)
{
    // Both records lose their only handle at once; only the one created with keep survives.
    Make(1, 2, 1u, &data[0], true)->Release();
    Make(2, 2, 1u, &data[1], false)->Release();
    EXPECT_EQ(w->RecordCount(), 1u);
    EXPECT_EQ(w->KeptCount(), 1u);
    ResWarehouseHandle h(RES_HANDLE_COUNTED);
    EXPECT_EQ(w->Find(&h, ResourceKey(1, 2, 0), 0), 1); // found again while kept
    h.Release();
    // Once the kept record has no handle left, ReleaseUnreferenced removes it.
    w->ReleaseUnreferenced(false);
    EXPECT_EQ(w->RecordCount(), 0u);
    EXPECT_EQ(w->KeptCount(), 0u);
}

TEST_F(WarehouseTest, SetAvailableNotifiesOnChangeOnly)
{
    ResWarehouseHandle h(RES_HANDLE_COUNTED);
    // Add makes a record without data, so it is not available and a watcher added now hears
    // nothing.
    ResWarehouseRecord* r = w->Add(&h, ResourceKey(9, 3, 0), 0x12);
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(r->Available());
    WatchLog log;
    w->AddWatcher(r, WatchLog::Fn, &log);
    EXPECT_TRUE(log.events.empty());
    w->SetAvailable(r, &data[0], 5, 6);
    w->SetAvailable(r, &data[0], 5, 6); // unchanged pointer: nothing
    // The creator words given with the data are stored on the record.
    EXPECT_EQ(r->creatorWords[1], 6u);
    w->SetAvailable(r, nullptr);
    EXPECT_EQ(log.events, std::vector<int>({RES_WATCH_AVAILABLE, RES_WATCH_WITHDRAWN}));
    EXPECT_EQ(r->state, 3);
    // With the watcher removed, making the record available again adds no event.
    w->RemoveWatcher(r, WatchLog::Fn, &log);
    w->SetAvailable(r, &data[1]);
    EXPECT_EQ(log.events.size(), 2u);
    // Adding the same key again (exact language) gives the same record.
    ResWarehouseHandle h2(RES_HANDLE_COUNTED);
    // Add finds the existing record for an equal key and counts the new handle on it, so counted
    // becomes 2.
    EXPECT_EQ(w->Add(&h2, ResourceKey(9, 3, 0), 0x12), r);
    EXPECT_EQ(r->counted, 2);
}

TEST_F(WarehouseTest, OwnerReleaseMayReleaseFurtherRecords)
{
    struct Owner : ResWarehouseOwner
    {
        std::vector<void*> released;
        ResWarehouseHandle* chained = nullptr;
        // Releasing the chained handle inside this callback must not tear down the second record
        // in the middle of the first one's destruction. The test expects that release to be
        // deferred, so data[1] is released after data[0].
        void ReleaseResourceData(ResWarehouseRecord*, void* d) override
        {
            released.push_back(d);
            if (chained)
            {
                ResWarehouseHandle* c = chained;
                chained = nullptr;
                c->Release(); // destroyed after the outer destruction: deferred
            }
        }
    } owner;
    auto second = std::make_unique<ResWarehouseHandle>(RES_HANDLE_COUNTED);
    w->Create(second.get(), ResourceKey(2, 1, 0), 0x12, RES_OWN_OBJECT, false, &owner, &data[1], 0, 0,
              nullptr);
    ResWarehouseHandle first(RES_HANDLE_COUNTED);
    w->Create(&first, ResourceKey(1, 1, 0), 0x12, RES_OWN_OBJECT, false, &owner, &data[0], 0, 0, nullptr);
    // Linking now makes the release of the first record also drop the last handle of the second.
    owner.chained = second.get();
    first.Release();
    EXPECT_EQ(owner.released, std::vector<void*>({&data[0], &data[1]}));
    EXPECT_EQ(w->RecordCount(), 0u);
}

TEST_F(WarehouseTest, IterationByTypeFilter)
{
    // Types cycle 1, 2, 0 by i % 3, and every fourth record (i = 4, 8, 12) has no data. That gives
    // 12 records, 9 with data, 4 of type 0 (3, 6, 9, 12) and 4 of type 1 (1, 4, 7, 10). Record 4
    // has no data, which leaves 3 of type 1 with data.
    for (uint32_t i = 1; i <= 12; ++i)
        Make(i * 0x01010101u, int(i % 3), 1u, (i % 4) ? &data[0] : nullptr);
    struct Case
    {
        int filter;
        bool needData;
        size_t expected;
    } cases[] = {{QK_RES_ALL, false, 12}, {QK_RES_ALL, true, 9}, {0, false, 4}, {1, false, 4}, {1, true, 3}};
    for (const Case& c : cases)
    {
        ResWarehouseIterator it(w, c.filter, c.needData);
        std::set<ResWarehouseRecord*> seen;
        while (it.Next())
        {
            ASSERT_NE(it.Record(), nullptr);
            if (c.filter != QK_RES_ALL)
            {
                EXPECT_EQ(it.Record()->type, c.filter);
            }
            // insert fails on a repeat, which catches a record yielded twice.
            EXPECT_TRUE(seen.insert(it.Record()).second) << "visited twice";
        }
        EXPECT_EQ(seen.size(), c.expected) << "filter " << c.filter;
        // After Next returns false, the iterator holds no record.
        EXPECT_EQ(it.Record(), nullptr);
    }
}

TEST_F(WarehouseTest, IndexSurvivesRandomRemovalOrder)
{
    // Equal tree keys (the same hash and type in several languages) and many slots, removed in random order.
    std::vector<std::pair<ResourceKey, ResWarehouseHandle*>> made;
    for (uint32_t i = 0; i < 200; ++i)
    {
        // Each run of four indices shares a hash, types alternate by i % 2 and languages by i % 4.
        // So i = 0 and i = 2 share hash and type but differ in language: their tree keys are equal
        // while their keys stay distinct.
        uint32_t hash = (i / 4) * 0x9E3779B1u;
        ResourceKey k = ResourceKey::WithMask(hash, int(i % 2), 1u << (i % 4));
        handles.push_back(std::make_unique<ResWarehouseHandle>(RES_HANDLE_COUNTED));
        ASSERT_EQ(w->Create(handles.back().get(), k, 0x12, RES_OWN_NONE, false, nullptr, &data[i % 4], 0, 0,
                            nullptr),
                  1);
        made.push_back({k, handles.back().get()});
    }
    // 200 records fill more than one page, so removals also cross pages.
    EXPECT_GT(w->PageCount(), 1u);
    // A fixed seed keeps the removal order the same on every run.
    std::mt19937 rng(12345);
    std::shuffle(made.begin(), made.end(), rng);
    for (size_t n = 0; n < made.size(); ++n)
    {
        made[n].second->Release();
        // After every 17th removal, each record not yet released must still be found by its exact
        // key.
        if (n % 17 == 0 || n + 1 == made.size())
            for (size_t m = n + 1; m < made.size(); ++m)
            {
                ResWarehouseHandle probe(RES_HANDLE_COUNTED);
                ASSERT_EQ(w->Find(&probe, made[m].first, RES_LANG_EXACT), 1)
                    << "lost after " << n << " removals";
            }
    }
    EXPECT_EQ(w->RecordCount(), 0u);
    // Each emptied page is freed, so none remain once every record is gone.
    EXPECT_EQ(w->PageCount(), 0u);
}

namespace
{
// Filter for AcceptRecord: returning 0 refuses the key, so only hash 99 is refused.
int RefuseHash99(const ResourceKey& key, void*)
{
    return key.nameHash == 99 ? 0 : 1;
}
} // namespace

TEST_F(WarehouseTest, AcceptRecordSwitchesAndFilters)
{
    int ownDict = 0;
    int otherDict = 0;
    struct Case
    {
        const char* what;
        bool acceptOwnDictionary;
        bool matchLanguage;
        uint32_t hash;
        int type;
        uint32_t mask;
        const void* entry;
        int expected;
    };
    // Own-dictionary refusal needs all three conditions: the switch off, the dictionary type, and
    // an entry equal to the own dictionary passed in. With the language switch on, a mask with bit
    // 3 set (3 is passed) or the neutral bit is accepted, while bit 4 alone is refused.
    const Case cases[] = {
        {"own dictionary, switch on", true, true, 5, QK_RES_DICTIONARY, 1, &ownDict, 1},
        {"own dictionary, switch off", false, true, 5, QK_RES_DICTIONARY, 1, &ownDict, 0},
        {"another dictionary, switch off", false, true, 5, QK_RES_DICTIONARY, 1, &otherDict, 1},
        {"no entry given, switch off", false, true, 5, QK_RES_DICTIONARY, 1, nullptr, 1},
        {"not a dictionary, same entry, switch off", false, true, 5, 0, 1, &ownDict, 1},
        {"other language, language switch on", true, true, 6, 0, 1u << 4, nullptr, 0},
        {"other language, language switch off", true, false, 6, 0, 1u << 4, nullptr, 1},
        {"current language", true, true, 6, 0, (1u << 3) | (1u << 4), nullptr, 1},
        {"neutral data", true, true, 6, 0, 1, nullptr, 1},
        {"filter refuses", true, true, 99, 0, 1, nullptr, 0},
        {"record already holds data", true, true, 42, 2, 1, nullptr, 0},
        {"record held with another language", true, false, 42, 2, 1u << 4, nullptr, 1},
    };
    // Holds hash 42, type 2, neutral. A key matching this record is refused because it already
    // holds data. With the language switch off, the same hash and type with language 4 alone is
    // still accepted.
    Make(42, 2, 1, &data[0]);
    // Both switches start on.
    EXPECT_TRUE(w->AcceptOwnDictionary());
    EXPECT_TRUE(w->MatchCurrentLanguage());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        w->SetAcceptOwnDictionary(c.acceptOwnDictionary);
        w->SetMatchCurrentLanguage(c.matchLanguage);
        EXPECT_EQ(w->AcceptRecord(ResourceKey::WithMask(c.hash, c.type, c.mask), 3, RefuseHash99, nullptr,
                                  &ownDict, c.entry),
                  c.expected);
    }
    // The installed filter answers too.
    w->SetAcceptOwnDictionary(true);
    w->SetMatchCurrentLanguage(true);
    w->SetFilter(RefuseHash99, nullptr);
    // Given no filter argument, AcceptRecord consults the filter installed by SetFilter.
    EXPECT_EQ(w->AcceptRecord(ResourceKey(99, 0, 0), 3, nullptr, nullptr), 0);
    EXPECT_EQ(w->AcceptRecord(ResourceKey(98, 0, 0), 3, nullptr, nullptr), 1);
    w->SetFilter(nullptr, nullptr);
}
