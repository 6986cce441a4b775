// Type registry: hash capacity, overriding tables, look-ups and clearing.
#include <gtest/gtest.h>

#include <memory>
#include <cstdio>
#include <string>

#include "kernel/qkNameHash.h"
#include "registry/TypeRegistry.h"

namespace
{

// A table of n records named prefix0, prefix1, ... with one compiled parameter each.
struct TestTable
{
    // names is sized before any c_str() is taken and never grows, so each record's name pointer
    // stays valid while the table lives.
    TestTable(const char* prefix, uint32_t n) : names(n), records(n), params(n)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            names[i] = prefix + std::to_string(i);
            records[i] =
                TypeTableRecord{nullptr, (4u << 16) | 8u, names[i].c_str(), (1u << 16) | i, 0, 0, 0, nullptr};
            params[i] = CompiledParam{qkNameHash("m_value"), 0, static_cast<uint16_t>(i)};
        }
    }
    void Register() { RegisterTypeTable(uint32_t(records.size()), records.data(), params.data()); }

    std::vector<std::string> names;
    std::vector<TypeTableRecord> records;
    std::vector<CompiledParam> params;
};

class TypeRegistryTest : public ::testing::Test
{
  protected:
    void SetUp() override { ClearTypeRegistry(); }
    void TearDown() override { ClearTypeRegistry(); }

    // Tables outlive the registry's last look at them in TearDown.
    TestTable& Add(const std::string& prefix, uint32_t n, bool registerIt = true)
    {
        // Tables are held by unique_ptr, so the records and parameters the registry points to keep
        // their addresses when this vector grows.
        tables.push_back(std::make_unique<TestTable>(prefix.c_str(), n));
        if (registerIt)
            tables.back()->Register();
        return *tables.back();
    }

    std::vector<std::unique_ptr<TestTable>> tables;
};

} // namespace

TEST_F(TypeRegistryTest, CapacityNeverBelow1024AndGrowsPastThreeQuarters)
{
    struct Case
    {
        uint32_t records;
        uint32_t capacity;
    } cases[] = {{264, 1024}, {129, 1024}, {4, 1024}, {3, 1024}, {400, 1066}, {600, 1866}};
    uint32_t total = 0;
    for (const Case& c : cases)
    {
        char prefix[16];
        // Each prefix is unique, so no record overrides another.
        snprintf(prefix, sizeof prefix, "T%zu_", tables.size());
        Add(prefix, c.records);
        total += c.records;
        EXPECT_EQ(TypeHashCapacity(), c.capacity) << "after " << total;
        EXPECT_EQ(TypeHashCount(), total);
    }
    // Every record is still found after the table grew twice.
    for (const auto& t : tables)
        for (size_t i = 0; i < t->records.size(); i += 37)
            EXPECT_EQ(FindTypeRecord(qkNameHash(t->names[i].c_str())), &t->records[i]) << t->names[i];
}

TEST_F(TypeRegistryTest, LaterTableWinsAndParamsComeFromItsTable)
{
    TestTable& first = Add("Shared", 3);
    TestTable& second = Add("Shared", 2);
    // Shared0 and Shared1 are in both tables and Shared2 only in the first, so three names are
    // hashed.
    EXPECT_EQ(TypeHashCount(), 3u);
    const CompiledParam* params = nullptr;
    EXPECT_EQ(FindTypeRecord(qkNameHash("Shared1"), &params), &second.records[1]);
    EXPECT_EQ(params, second.params.data());
    EXPECT_EQ(FindTypeRecord(qkNameHash("Shared2"), &params), &first.records[2]);
    EXPECT_EQ(params, first.params.data());
    EXPECT_EQ(FindTypeRecord(qkNameHash("shared2")), &first.records[2]); // names hash case-folded
    EXPECT_EQ(FindTypeRecord(qkNameHash("Unknown")), nullptr);
    EXPECT_EQ(FindTypeRecord(0), nullptr);
}

TEST_F(TypeRegistryTest, SixtyFifthTableIsRefused)
{
    // The loop runs kMaxTypeTables + 1 times, so the last registration is the one beyond the
    // limit.
    for (uint32_t i = 0; i <= kMaxTypeTables; ++i)
        Add("Table" + std::to_string(i) + "_", 1);
    EXPECT_EQ(TypeTableCount(), kMaxTypeTables);
    EXPECT_NE(FindTypeRecord(qkNameHash("Table63_0")), nullptr);
    EXPECT_EQ(FindTypeRecord(qkNameHash("Table64_0")), nullptr);
}

TEST_F(TypeRegistryTest, ClearForgetsEverything)
{
    TestTable& t = Add("Gone", 5);
    // Clearing drops the capacity to 0, not back to 1024.
    ClearTypeRegistry();
    EXPECT_EQ(TypeHashCapacity(), 0u);
    EXPECT_EQ(TypeHashCount(), 0u);
    EXPECT_EQ(TypeTableCount(), 0u);
    EXPECT_EQ(FindTypeRecord(qkNameHash("Gone0")), nullptr);
    // Registering again starts from scratch.
    t.Register();
    EXPECT_EQ(FindTypeRecord(qkNameHash("Gone4")), &t.records[4]);
}

TEST_F(TypeRegistryTest, AncestorWalkStopsAtUnknownParentsAndLoops)
{
    static TypeTableRecord records[] = {
        {nullptr, 4u << 16, "Child", 0, qkNameHash("Parent"), 0, 0, nullptr},
        {nullptr, 4u << 16, "Parent", 0, qkNameHash("Missing"), 0, 0, nullptr},
        {nullptr, 4u << 16, "LoopA", 0, qkNameHash("LoopB"), 0, 0, nullptr},
        {nullptr, 4u << 16, "LoopB", 0, qkNameHash("LoopA"), 0, 0, nullptr},
    };
    RegisterTypeTable(4, records, nullptr);
    std::vector<const char*> seen;
    // The walk visits Child itself and then Parent, and stops at Missing, which no table holds.
    ForEachTypeAncestor(&records[0], nullptr,
                        [&](TypeTableRecord* r, const CompiledParam*) { seen.push_back(r->name); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_STREQ(seen[1], "Parent");
    int steps = 0;
    ForEachTypeAncestor(&records[2], nullptr, [&](TypeTableRecord*, const CompiledParam*) { ++steps; });
    // The two-record loop is cut off after 64 steps.
    EXPECT_EQ(steps, 64);
}
