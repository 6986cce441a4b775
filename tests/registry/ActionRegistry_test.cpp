// Registration and lookup of action, condition and factory-callback tables.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"

namespace
{

// HandlerA and HandlerB are distinct functions, so a test can tell which table a found record came
// from by comparing its handler pointer. These tests never call them.
int HandlerA(CFActionListEntry*)
{
    return 1;
}
int HandlerB(CFActionListEntry*)
{
    return 2;
}

// Every TEST_F starts with freshly initialised registries and shuts them down afterwards, so one
// test's registrations cannot leak into another. Plain TEST cases run with no initialisation at
// all.
class ActionRegistryTest : public ::testing::Test
{
  protected:
    void SetUp() override { InitActionRegistries(); }
    void TearDown() override { ShutdownActionRegistries(); }
};

// The chain must visit every node once, buckets ascending, and each bucket pointer must be the first
// node of its bucket.
void ExpectChainConsistent(const ActionGroupMap& map)
{
    // seen is zero for the first node, so that node's bucket pointer is always checked. This
    // matters when the first node is in bucket 0, where bucket != lastBucket is false.
    uint32_t lastBucket = 0;
    uint32_t seen = 0;
    for (RegistryNode* n = map.First(); n; n = n->next)
    {
        // The bucket is the key's low four bits. For example, 0xEA9E9EDF & 15 = 15 and 0x88C52F25
        // & 15 = 5.
        uint32_t bucket = n->key & 15;
        EXPECT_GE(bucket, lastBucket);
        if (bucket != lastBucket || seen == 0)
        {
            EXPECT_EQ(map.Bucket(bucket), n);
        }
        lastBucket = bucket;
        // The walk stops at 1000 nodes, so a chain that loops back on itself fails the test
        // instead of hanging it.
        ASSERT_LT(++seen, 1000u);
    }
}

} // namespace

TEST_F(ActionRegistryTest, TableIsSortedByComputedHashWhenRegistered)
{
    // Printed hashes are wrong or missing on purpose: the names decide.
    ActionTableRecord table[] = {
        {nullptr, 0, nullptr, ""},
        {HandlerA, 0x12345678, nullptr, "faDeleteNode"},
        {HandlerA, 0, nullptr, "ffNodeExists"},
        {HandlerB, 0, nullptr, "faCameraWobble"},
        {HandlerB, 0, nullptr, "faCloseWorld"},
        {HandlerB, 0, nullptr, "ffTestBool"},
    };
    // The count includes the null record at index 0, which registration requires (see
    // BrokenTablesAreRefused). Real entries start at index 1.
    const uint32_t count = sizeof(table) / sizeof(table[0]);
    // Registration recomputes each named record's nameHash from its name and sorts the caller's
    // array in place. After this call the array no longer follows the order written above.
    ASSERT_NE(RegisterActionTable(0x100, count, table), nullptr);
    // The loop starts at 1 to skip the null record. The i > 1 guard compares neighbours only when
    // both are real entries, and strict less-than also rules out duplicate hashes.
    for (uint32_t i = 1; i < count; ++i)
    {
        EXPECT_EQ(table[i].nameHash, qkNameHash(table[i].name));
        if (i > 1)
        {
            EXPECT_LT(table[i - 1].nameHash, table[i].nameHash);
        }
    }
    for (const char* name : {"faDeleteNode", "ffNodeExists", "faCameraWobble", "faCloseWorld", "ffTestBool"})
    {
        const ActionTableRecord* r = FindAction(qkNameHash(name), 0x100);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_STREQ(r->name, name);
    }
    // The printed 0x12345678 was replaced by the hash of "faDeleteNode", so that value no longer
    // finds anything.
    EXPECT_EQ(FindAction(0x12345678, 0x100), nullptr);
}

TEST_F(ActionRegistryTest, BrokenTablesAreRefused)
{
    // noNull lacks the leading null record. repeated holds "faA" and "FAA", which hash alike
    // because the hash folds case. zeroHash has neither a name nor a printed hash, so its key
    // would be 0.
    ActionTableRecord noNull[] = {{HandlerA, 0, nullptr, "faA"}, {HandlerA, 0, nullptr, "faB"}};
    ActionTableRecord repeated[] = {
        {nullptr, 0, nullptr, ""}, {HandlerA, 0, nullptr, "faA"}, {HandlerB, 0, nullptr, "FAA"}};
    ActionTableRecord zeroHash[] = {{nullptr, 0, nullptr, ""}, {HandlerA, 0, nullptr, nullptr}};
    EXPECT_EQ(RegisterActionTable(0x1, 2, noNull), nullptr);
    EXPECT_EQ(RegisterActionTable(0x2, 3, repeated), nullptr); // the hash folds case
    EXPECT_EQ(RegisterConditionTable(0x3, 2, zeroHash), nullptr);
    // A refused table must not leave a partly built group behind, so both maps stay empty.
    EXPECT_EQ(GetActionMap()->First(), nullptr);
    EXPECT_EQ(GetConditionMap()->First(), nullptr);
}

TEST_F(ActionRegistryTest, NamelessRecordKeepsItsPrintedKey)
{
    // A record with a null name keeps its printed nameHash as its key. FindCondition returns a
    // pointer into this very array, so the array must stay alive while it is registered.
    ActionTableRecord table[] = {{nullptr, 0, nullptr, ""}, {HandlerA, 0xCAFEF00D, nullptr, nullptr}};
    ASSERT_NE(RegisterConditionTable(0x10, 2, table), nullptr);
    EXPECT_EQ(FindCondition(0xCAFEF00D, 0x10), &table[1]);
}

TEST(FindSortedByHash, EdgeCases)
{
    // FindSortedByHash returns an index into the table, with 0 meaning not found. The count
    // includes the null record at index 0.
    ActionTableRecord table[] = {{nullptr, 0, nullptr, ""},
                                 {HandlerA, 5, nullptr, nullptr},
                                 {HandlerA, 9, nullptr, nullptr},
                                 {HandlerA, 0x80000000u, nullptr, nullptr},
                                 {HandlerA, 0xFFFFFFFFu, nullptr, nullptr}};
    struct Case
    {
        uint32_t count;
        uint32_t hash;
        uint32_t expected;
    };
    // Traced cases: counts 0 and 1 search nothing and return 0. {2, 9, 0} shows that records past
    // count are ignored, and {4, 0xFFFFFFFF, 0} is the same at the top end. Hash 0 is not found
    // even though the null record holds 0. {5, 7, 0} falls between 5 and 9. 0x80000000 and
    // 0xFFFFFFFF are found, so the search orders hashes as unsigned.
    const Case cases[] = {
        {0, 5, 0}, {1, 5, 0},           {2, 5, 1},           {2, 9, 0},           {5, 0, 0},
        {5, 5, 1}, {5, 9, 2},           {5, 0x80000000u, 3}, {5, 0xFFFFFFFFu, 4}, {5, 7, 0},
        {5, 1, 0}, {5, 0xFFFFFFFEu, 0}, {4, 0xFFFFFFFFu, 0}, {3, 9, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindSortedByHash(c.count, table, c.hash), c.expected) << c.count << " " << c.hash;
}

// Group keys chosen to land in buckets 1, 4, 5, 11, 13, 14 and 15 like the system's own registrations.
TEST_F(ActionRegistryTest, UngroupedLookupFollowsBucketThenRegistrationOrder)
{
    // The tables are static because the registry keeps pointers to them until TearDown runs, and
    // TearDown runs after the test body's locals are gone.
    static ActionTableRecord stock[] = {{nullptr, 0, nullptr, ""}, {HandlerA, 0, nullptr, "faShared"}};
    static ActionTableRecord empty[] = {{nullptr, 0, nullptr, ""}};
    static ActionTableRecord event[] = {{nullptr, 0, nullptr, ""}, {HandlerA, 0, nullptr, "faInBucketFive"}};
    static ActionTableRecord post[] = {{nullptr, 0, nullptr, ""},
                                       {HandlerB, 0, nullptr, "faInBucketFive"},
                                       {HandlerB, 0, nullptr, "faShared"}};
    static ActionTableRecord nav[] = {{nullptr, 0, nullptr, ""}};
    static ActionTableRecord script[] = {{nullptr, 0, nullptr, ""},
                                         {HandlerB, 0, nullptr, "faFramework_Only"}};
    static ActionTableRecord framework[] = {{nullptr, 0, nullptr, ""},
                                            {HandlerA, 0, nullptr, "faFramework_Only"},
                                            {HandlerA, 0, nullptr, "faFrameworkAction"}};
    // Registered out of bucket order on purpose.
    ASSERT_NE(RegisterActionTable(0xEA9E9EDF, 3, framework), nullptr); // bucket 15
    ASSERT_NE(RegisterActionTable(0x88C52F25, 2, event), nullptr);     // bucket 5, first
    ASSERT_NE(RegisterActionTable(0x743BC4A1, 2, stock), nullptr);     // bucket 1
    ASSERT_NE(RegisterActionTable(0xD467083D, 2, script), nullptr);    // bucket 13
    ASSERT_NE(RegisterActionTable(0x997F4195, 3, post), nullptr);      // bucket 5, second
    ASSERT_NE(RegisterActionTable(0x3B2807E4, 1, empty), nullptr);     // bucket 4
    ASSERT_NE(RegisterActionTable(0xABF8EA5B, 1, nav), nullptr);       // bucket 11
    // The groups were registered out of bucket order, yet the chain must still be ordered by
    // bucket with each bucket pointer at its first node.
    ExpectChainConsistent(*GetActionMap());

    // Within a bucket, nodes keep their registration order. 0x88C52F25 and 0x997F4195 both have
    // low nibble 5, and event stays ahead of post.
    std::vector<uint32_t> order;
    for (RegistryNode* n = GetActionMap()->First(); n; n = n->next)
        order.push_back(n->key);
    const std::vector<uint32_t> expected = {0x743BC4A1, 0x3B2807E4, 0x88C52F25, 0x997F4195,
                                            0xABF8EA5B, 0xD467083D, 0xEA9E9EDF};
    EXPECT_EQ(order, expected);

    struct Case
    {
        const char* name;
        uint32_t group;
        ActionHandlerFn expected; // null: not found
    };
    // Group 0 walks every group along the chain and returns the first match, so bucket order and
    // then registration order settle names found in several groups. A non-zero group searches only
    // that group's table.
    const Case cases[] = {
        {"faShared", 0, HandlerA},          // bucket 1 before bucket 5
        {"faShared", 0x997F4195, HandlerB}, // a named group is searched alone
        {"faInBucketFive", 0, HandlerA},    // same bucket: registered first wins
        {"faInBucketFive", 0x997F4195, HandlerB},
        {"faFramework_Only", 0, HandlerB},  // bucket 13 before bucket 15
        {"faFrameworkAction", 0, HandlerA}, // found in the last bucket
        {"faFrameworkAction", 0x743BC4A1, nullptr},
        {"faShared", 0x12345671, nullptr}, // unregistered group in an occupied bucket
        {"faNothing", 0, nullptr},
    };
    for (const Case& c : cases)
    {
        const ActionTableRecord* r = FindAction(qkNameHash(c.name), c.group);
        EXPECT_EQ(r ? r->handler : nullptr, c.expected) << c.name << " in " << std::hex << c.group;
    }
    // Hash 0 finds nothing, even though each table's index-0 record carries hash 0.
    EXPECT_EQ(FindAction(0, 0), nullptr);
    // Action tables are not visible through FindCondition, because conditions have a map of their
    // own.
    EXPECT_EQ(FindCondition(qkNameHash("faShared"), 0), nullptr); // conditions live apart
}

TEST_F(ActionRegistryTest, EmptyGroupFindsNothing)
{
    static ActionTableRecord empty[] = {{nullptr, 0, nullptr, ""}};
    // A table holding only the null record registers successfully, but no hash finds anything in
    // it, including 0 and the group key itself.
    ASSERT_NE(RegisterConditionTable(0x3B2807E4, 1, empty), nullptr);
    for (uint32_t hash : {0u, 1u, 0x3B2807E4u, 0xFFFFFFFFu})
        EXPECT_EQ(FindCondition(hash, 0x3B2807E4), nullptr);
}

TEST_F(ActionRegistryTest, SecondRegistrationOfAGroupIsDropped)
{
    static ActionTableRecord first[] = {{nullptr, 0, nullptr, ""}, {HandlerA, 0, nullptr, "ffFirst"}};
    static ActionTableRecord second[] = {
        {nullptr, 0, nullptr, ""}, {HandlerB, 0, nullptr, "ffSecond"}, {HandlerB, 0, nullptr, "ffFirst"}};
    int existed = -1;
    // Registering the same group key again returns the existing node and sets *existed to 1. The
    // node keeps the first table, so the second table's ffSecond is never searched.
    ActionGroupNode* a = RegisterConditionTable(0x743BC4A1, 2, first, &existed);
    EXPECT_EQ(existed, 0);
    ActionGroupNode* b = RegisterConditionTable(0x743BC4A1, 3, second, &existed);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->records, first);
    EXPECT_EQ(FindCondition(qkNameHash("ffFirst"), 0)->handler, HandlerA);
    EXPECT_EQ(FindCondition(qkNameHash("ffSecond"), 0), nullptr);
}

TEST_F(ActionRegistryTest, BucketArrayGrowsToTheHighestIndexOnly)
{
    static ActionTableRecord t[] = {{nullptr, 0, nullptr, ""}};
    ActionGroupMap& map = *GetActionMap();
    // The bucket array grows to the highest bucket index plus one, not to a power of two. 0x25 is
    // bucket 5, giving 6 buckets. 0x32 is bucket 2, which already fits. 0x3F is bucket 15, giving
    // 16. 0x40 is bucket 0.
    EXPECT_EQ(map.BucketCount(), 0u);
    RegisterActionTable(0x25, 1, t);
    EXPECT_EQ(map.BucketCount(), 6u);
    RegisterActionTable(0x32, 1, t);
    EXPECT_EQ(map.BucketCount(), 6u);
    RegisterActionTable(0x3F, 1, t);
    EXPECT_EQ(map.BucketCount(), 16u);
    RegisterActionTable(0x40, 1, t);
    ExpectChainConsistent(map);
    uint32_t nodes = 0;
    for (RegistryNode* n = map.First(); n; n = n->next)
        ++nodes;
    EXPECT_EQ(nodes, 4u);
}

TEST_F(ActionRegistryTest, ShrinkingFreesDroppedBucketsAndKeepsTheChain)
{
    static ActionTableRecord t[] = {{nullptr, 0, nullptr, ""}};
    ActionGroupMap& map = *GetActionMap();
    // The keys fall in buckets 1 (0x01, 0x11), 7 (0x07), 12 (0x0C, 0x1C) and 15 (0x0F).
    for (uint32_t key : {0x01u, 0x11u, 0x07u, 0x0Cu, 0x1Cu, 0x0Fu})
        ASSERT_NE(RegisterActionTable(key, 1, t), nullptr);
    // Shrinking to 8 buckets frees the nodes in buckets 12 and 15. The surviving chain keeps 0x01,
    // 0x11, 0x07 in their order, and 0x0C is no longer found.
    ASSERT_TRUE(map.Resize(8, false));
    std::vector<uint32_t> keys;
    for (RegistryNode* n = map.First(); n; n = n->next)
        keys.push_back(n->key);
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x01, 0x11, 0x07}));
    EXPECT_EQ(map.Find(0x0C), nullptr);

    ASSERT_TRUE(map.Resize(2, true)); // keep raises n to the highest occupied bucket + 1
    EXPECT_EQ(map.BucketCount(), 8u);
    // Resize(0, false) removes every node. FindAction on the emptied map then returns null rather
    // than touching freed buckets.
    ASSERT_TRUE(map.Resize(0, false));
    EXPECT_EQ(map.First(), nullptr);
    EXPECT_EQ(map.BucketCount(), 0u);
    EXPECT_EQ(FindAction(1, 0), nullptr);
}

TEST_F(ActionRegistryTest, FactoryCallbacksUseFiveBitBucketsAndFirstWins)
{
    // These lambdas capture nothing, so they convert to the plain callback pointer type. They
    // return 1 and 2 so the test can tell which one was kept.
    auto customA = [](const void*, int, uint32_t) -> void* { return reinterpret_cast<void*>(1); };
    auto customB = [](const void*, int, uint32_t) -> void* { return reinterpret_cast<void*>(2); };
    int existed = -1;
    // This map buckets by the low five bits: 0x9F & 31 = 31, giving 32 buckets. A second
    // registration of the same hash reports existed = 1 and keeps the first callback. Hash 0 is
    // accepted here, unlike action records.
    ASSERT_NE(RegisterFactoryCallback(0xC96EEA9F, customA, &existed), nullptr);
    EXPECT_EQ(existed, 0);
    ASSERT_NE(RegisterFactoryCallback(0xC96EEA9F, customB, &existed), nullptr);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(FindFactoryCallback(0xC96EEA9F)(nullptr, 0, 0), reinterpret_cast<void*>(1));
    EXPECT_EQ(GetFactoryCallbackMap()->BucketCount(), 0x1Fu + 1); // 0x9F & 31
    ASSERT_NE(RegisterFactoryCallback(0, customB), nullptr);      // hash 0 is an ordinary key
    EXPECT_NE(FindFactoryCallback(0), nullptr);
    EXPECT_EQ(FindFactoryCallback(0x5E0AEE79), nullptr);
}

// Without InitActionRegistries, registration and lookups return null instead of failing loudly.
TEST(ActionRegistryUninitialised, CallsFailQuietly)
{
    static ActionTableRecord t[] = {{nullptr, 0, nullptr, ""}};
    EXPECT_EQ(RegisterActionTable(1, 1, t), nullptr);
    EXPECT_EQ(FindAction(1, 0), nullptr);
    EXPECT_EQ(FindFactoryCallback(1), nullptr);
}

TEST_F(ActionRegistryTest, StockTablesRegisterUnderTheStockGroup)
{
    static const StockFactoryCallback factories[] = {
        {0xC96EEA9F, [](const void*, int, uint32_t) -> void* { return reinterpret_cast<void*>(1); }},
        {0x5E0AEE79, [](const void*, int, uint32_t) -> void* { return reinterpret_cast<void*>(2); }},
    };
    // RegisterStockActions reads the factory list supplied through SetStockFactoryCallbacks. The
    // callbacks stay registered after the list is cleared, and as the first registrants they win
    // over later ones.
    SetStockFactoryCallbacks(factories, 2);
    RegisterStockActions();
    SetStockFactoryCallbacks(nullptr, 0);
    // A later module registering the same hash changes nothing.
    int existed = 0;
    RegisterFactoryCallback(
        0xC96EEA9F, [](const void*, int, uint32_t) -> void* { return nullptr; }, &existed);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(FindFactoryCallback(0xC96EEA9F)(nullptr, 0, 0), reinterpret_cast<void*>(1));
    EXPECT_EQ(FindFactoryCallback(0x5E0AEE79)(nullptr, 0, 0), reinterpret_cast<void*>(2));
    // Find returns the base node type, so it is cast to ActionGroupNode to read its count. Both
    // maps must hold a stock group with records.
    auto* conditions = static_cast<ActionGroupNode*>(GetConditionMap()->Find(kStockActionGroup));
    auto* actions = static_cast<ActionGroupNode*>(GetActionMap()->Find(kStockActionGroup));
    ASSERT_NE(conditions, nullptr);
    ASSERT_NE(actions, nullptr);
    EXPECT_GE(conditions->count, 1u);
    EXPECT_GE(actions->count, 1u);
}

TEST_F(ActionRegistryTest, FullSizedTablesFromShuffledRecords)
{
    // Tables the size of the stock ones (22 + 1 and 200 + 1 records), given in a scrambled order.
    static std::vector<std::string> names;
    // Static storage keeps the records and name strings alive through TearDown. All names are
    // pushed before any c_str() is taken, so no later reallocation can invalidate the stored name
    // pointers.
    static std::vector<ActionTableRecord> conditions;
    static std::vector<ActionTableRecord> actions;
    names.clear();
    for (int i = 0; i < 222; ++i)
        names.push_back((i < 22 ? "ffStock" : "faStock") + std::to_string((i * 7) % 222));
    conditions.assign(1, ActionTableRecord{nullptr, 0, nullptr, ""});
    actions.assign(1, ActionTableRecord{nullptr, 0, nullptr, ""});
    for (int i = 0; i < 222; ++i)
        (i < 22 ? conditions : actions).push_back({HandlerA, 0, nullptr, names[i].c_str()});
    ASSERT_EQ(conditions.size(), 23u);
    ASSERT_EQ(actions.size(), 201u);
    ASSERT_NE(RegisterConditionTable(kStockActionGroup, 23, conditions.data()), nullptr);
    ASSERT_NE(RegisterActionTable(kStockActionGroup, 201, actions.data()), nullptr);
    for (int i = 0; i < 222; ++i)
    {
        const uint32_t hash = qkNameHash(names[i].c_str());
        // Conditions are searched across all groups and actions within the stock group. The
        // following check confirms each name is absent from the other map.
        const ActionTableRecord* r = i < 22 ? FindCondition(hash, 0) : FindAction(hash, kStockActionGroup);
        ASSERT_NE(r, nullptr) << names[i];
        EXPECT_EQ(std::string(r->name), names[i]);
        EXPECT_EQ(i < 22 ? FindAction(hash, 0) : FindCondition(hash, 0), nullptr) << names[i];
    }
}
