// Class-factory tables, the ref-counted base and the application globals table.
#include <gtest/gtest.h>

#include "app/AppGlobals.h"
#include "app/CFRefCounted.h"
#include "app/ClassFactory.h"
#include "kernel/qkNameHash.h"

namespace
{
// Counts Counted destructor runs, so a test can tell whether a Release actually deleted its
// object. Tests reset it to 0 before the releases they check.
int g_deleted = 0;

// A minimal ref-counted class whose constructor passes its name. That name gives it the hash that
// factory lookups and NameHash are compared against.
struct Counted : CFRefCounted
{
    Counted() : CFRefCounted("Counted") {}
    ~Counted() override { ++g_deleted; }
};

// A plain type with a default member value, used to show that placement construction runs the
// member initialiser.
struct Wide
{
    int value = 7;
};

// A create callback that makes nothing, for registrations that only need a table entry.
void* CreateNothing(uint32_t, uint32_t, const AllocDesc*, const ClassFactoryEntry*)
{
    return nullptr;
}
} // namespace

TEST(ClassFactory, RegisterReplaceAndFind)
{
    // Capacity 4: the four distinct names registered below fill the table, so the fifth is
    // refused.
    CreateRefCountedFactoryTable(4);
    // Registered twice: one entry with the second registration's size and callbacks, the name kept.
    ClassFactoryEntry* a = RegisterRefCountedFactory("Counted", 4, false, 1, 10, CreateNothing, nullptr);
    ASSERT_NE(a, nullptr);
    // Different case but the same entry, so the name hash ignores case. The arguments after the
    // name are alignment, sort request, flags, size and the two callbacks, as the checks below
    // read them back.
    ClassFactoryEntry* b = RegisterRefCountedFactory("COUNTED", 8, false, 2, sizeof(Counted),
                                                     FactoryCreateOf<Counted>, FactoryPlacementOf<Counted>);
    EXPECT_EQ(a, b);
    EXPECT_EQ(GetRefCountedFactoryTable()->count, 1u);
    EXPECT_STREQ(b->name, "Counted");
    EXPECT_EQ(b->size, sizeof(Counted));
    EXPECT_EQ(b->alignment, 8u);
    EXPECT_EQ(b->flags, 2u);
    // Unsorted: found by the linear search.
    RegisterRefCountedFactory("Zeta", 4, false, 0, 4, CreateNothing, nullptr);
    RegisterRefCountedFactory("Alpha", 4, false, 0, 4, CreateNothing, nullptr);
    // Zeta and Alpha were added with the sort request off, so the table now holds three entries
    // and is flagged unsorted.
    EXPECT_TRUE(GetRefCountedFactoryTable()->unsorted);
    EXPECT_NE(FindRefCountedFactory(qkNameHash("Alpha")), nullptr);
    // Sorting now: ascending by hash, found by binary search.
    ClassFactoryEntry* beta = RegisterRefCountedFactory("Beta", 4, true, 0, 4, CreateNothing, nullptr);
    ASSERT_NE(beta, nullptr);
    EXPECT_STREQ(beta->name, "Beta");
    // Passing true for the sort request sorts the whole table, including the three earlier
    // entries. The strict ordering check also shows that no two of these names share a hash.
    ClassFactoryTable* t = GetRefCountedFactoryTable();
    EXPECT_FALSE(t->unsorted);
    for (uint32_t i = 1; i < t->count; ++i)
        EXPECT_LT(t->entries[i - 1].nameHash, t->entries[i].nameHash);
    for (const char* n : {"Counted", "Zeta", "Alpha", "Beta"})
        EXPECT_NE(FindRefCountedFactory(qkNameHash(n)), nullptr) << n;
    // A name never registered gives null from the binary search too.
    EXPECT_EQ(FindRefCountedFactory(qkNameHash("Missing")), nullptr);
    // Full: refused.
    EXPECT_EQ(RegisterRefCountedFactory("Fifth", 4, false, 0, 4, CreateNothing, nullptr), nullptr);
    // Created by hash.
    ClassFactoryEntry* e = FindRefCountedFactory(qkNameHash("Counted"));
    // The second registration's callback, FactoryCreateOf<Counted>, builds the object; a null
    // descriptor uses the default allocation.
    auto* obj = static_cast<Counted*>(e->create(0, 0, nullptr, e));
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->NameHash(), qkNameHash("Counted"));
    g_deleted = 0;
    // A fresh object holds one reference, so one Release returns 0, deletes it and bumps
    // g_deleted.
    EXPECT_EQ(obj->Release(), 0);
    EXPECT_EQ(g_deleted, 1);
    // Destroying the tables drops every entry, so lookups afterwards answer null.
    DestroyFactoryTables();
    EXPECT_EQ(FindRefCountedFactory(qkNameHash("Counted")), nullptr);
}

TEST(ClassFactory, TablesAreSeparateAndEmptyTablesAnswerNull)
{
    // The mode table has room for two. The entity-data table is made with capacity 0, so it
    // refuses every registration and finds nothing.
    CreateModeFactoryTable(2);
    CreateEntityDataFactoryTable(0);
    EXPECT_NE(RegisterModeFactory("CFMode_Test", 4, true, 0, 4, CreateNothing, nullptr), nullptr);
    // Each kind has its own table: the mode registration is invisible to the ref-counted lookup.
    EXPECT_EQ(FindRefCountedFactory(qkNameHash("CFMode_Test")), nullptr);
    EXPECT_NE(FindModeFactory(qkNameHash("CFMode_Test")), nullptr);
    EXPECT_EQ(RegisterEntityDataFactory("Data", 4, false, 0, 4, CreateNothing, nullptr), nullptr);
    EXPECT_EQ(FindEntityDataFactory(qkNameHash("Data")), nullptr);
    DestroyFactoryTables();
}

TEST(ClassFactory, PlacementAndDescriptors)
{
    alignas(Wide) unsigned char memory[sizeof(Wide)];
    // Constructs a Wide in the caller's aligned buffer without allocating; the member initialiser
    // sets value to 7.
    auto* w = static_cast<Wide*>(FactoryPlacementOf<Wide>(memory));
    EXPECT_EQ(w->value, 7);
    // Null memory yields null rather than a constructed object.
    EXPECT_EQ(FactoryPlacementOf<Wide>(nullptr), nullptr);
    AllocDesc mine{nullptr, "Mine", 0, 0, 0, nullptr};
    AllocDesc out{};
    // A caller's descriptor is copied out as given. With null, the class-factory default
    // descriptor is copied instead.
    GetFactoryAllocDesc(&mine, &out);
    EXPECT_STREQ(out.category, "Mine");
    GetFactoryAllocDesc(nullptr, &out);
    EXPECT_STREQ(out.category, qkAllocDesc(QK_AD_CLASS_FACTORY)->category);
}

TEST(ClassFactory, ObjectsAndTablesComeFromTheirDescriptors)
{
    // A 4 MiB default heap is set up only when none exists, and shut down at the end only in that
    // case, so a heap made elsewhere is left alone.
    bool ownHeaps = qkGetDefaultHeap() == nullptr;
    if (ownHeaps)
        ASSERT_EQ(qkInitMemory(nullptr, 4u << 20, 0, 0), 1);
    // Returns how many blocks of a category are live in the default heap. The test compares counts
    // before and after rather than absolute numbers.
    auto live = [](const char* category)
    {
        HeapCategoryStats stats{};
        qkGetCategoryStats(category, &stats, qkGetDefaultHeap());
        return stats.blocks;
    };
    // Baseline, since other blocks in this category may already be live.
    uint32_t tables = live("Class Factory");
    CreateModeFactoryTable(8);
    // The table itself is one block in the class-factory category.
    EXPECT_EQ(live("Class Factory"), tables + 1);
    // Built by hand and never registered, so the create callback is exercised without any table
    // entry.
    ClassFactoryEntry entry{qkNameHash("Counted"), sizeof(Counted), "Counted", 0, 8, FactoryCreateOf<Counted>,
                            FactoryPlacementOf<Counted>};
    AllocDesc mine{nullptr, "Factory Test Objects", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
    // With a descriptor, the object's block is charged to that descriptor's category.
    auto* made = static_cast<Counted*>(entry.create(0, 0, &mine, &entry));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(live("Factory Test Objects"), 1u);
    // Without a descriptor, the block falls under the class-factory category beside the table,
    // hence tables + 2.
    auto* plain = static_cast<Counted*>(entry.create(0, 0, nullptr, &entry));
    EXPECT_EQ(live("Class Factory"), tables + 2);
    g_deleted = 0;
    made->Release(); // operator delete hands the block back
    plain->Release();
    // Both objects had one reference, so each Release deleted it and freed its block.
    EXPECT_EQ(g_deleted, 2);
    EXPECT_EQ(live("Factory Test Objects"), 0u);
    DestroyFactoryTables();
    // Only the table's block goes, returning the category to its baseline.
    EXPECT_EQ(live("Class Factory"), tables);
    if (ownHeaps)
        qkShutdownMemory();
}

TEST(RefCounted, ReleaseAndReleaseLast)
{
    g_deleted = 0;
    auto* a = new Counted();
    // The count goes from 1 to 2. Release returns the count left, deleting only at 0.
    a->AddRef();
    EXPECT_EQ(a->Release(), 1);
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(g_deleted, 1);
    auto* b = new Counted();
    b->AddRef();
    // ReleaseLast gives the same counts as Release here and deletes at zero.
    EXPECT_EQ(b->ReleaseLast(), 1);
    EXPECT_EQ(b->ReleaseLast(), 0);
    EXPECT_EQ(g_deleted, 2);
    // Made on the stack with no name: its hash is 0 and it keeps the starting count of 1, since it
    // is never released.
    CFRefCounted plain;
    EXPECT_EQ(plain.NameHash(), 0u);
    EXPECT_EQ(plain.RefCount(), 1);
}

TEST(TypeIds, RiseByOne)
{
    // Each call returns one more than the last; the first value seen is at least 1.
    uint32_t first = NextTypeId();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(NextTypeId(), first + 1);
}

TEST(AppGlobals, SetFindGrowAndReserve)
{
    // Counts live AppGlobals users: constructing one adds one, and its destruction at the end of
    // the scope takes it back.
    int before = AppGlobals::WarehouseUses();
    {
        AppGlobals g;
        EXPECT_EQ(AppGlobals::WarehouseUses(), before + 1);
        int a = 0, b = 0, c = 0;
        struct Expect
        {
            uint32_t count;
            uint32_t capacity;
        } growth[] = {{1, 1}, {2, 2}, {3, 3}, {4, 5}, {5, 5}, {6, 8}};
        // Keys are compared by address, so six distinct array elements are six keys whatever they
        // contain.
        static const char keys[6] = {};
        for (int i = 0; i < 6; ++i)
        {
            g.Set(&keys[i], &a);
            EXPECT_EQ(g.Count(), growth[i].count);
            EXPECT_EQ(g.Capacity(), growth[i].capacity);
        }
        g.Set(&keys[2], &b); // replaced, no growth
        EXPECT_EQ(g.Count(), 6u);
        EXPECT_EQ(g.Find(&keys[2])->value, &b);
        // An address never used as a key is not found.
        EXPECT_EQ(g.Find(&c), nullptr);
        EXPECT_EQ(g.Find(AppGlobalsKey<int>()), nullptr);
        g.Set(AppGlobalsKey<int>(), &c);
        EXPECT_EQ(g.Find(AppGlobalsKey<int>())->value, &c);
        // Each type gets its own key address, so int and float entries never collide.
        EXPECT_NE(AppGlobalsKey<int>(), AppGlobalsKey<float>());
        // Reserve below the count keeps the first three entries in insertion order and drops the
        // rest.
        g.Reserve(3);
        EXPECT_EQ(g.Count(), 3u);
        EXPECT_EQ(g.Find(&keys[2])->value, &b);
        EXPECT_EQ(g.Find(&keys[3]), nullptr);
        // Reserve(0) empties the table and frees its storage.
        g.Reserve(0);
        EXPECT_EQ(g.Count(), 0u);
        EXPECT_EQ(g.Capacity(), 0u);
    }
    EXPECT_EQ(AppGlobals::WarehouseUses(), before);
}
