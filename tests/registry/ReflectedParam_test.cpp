// Parameter kinds, the compiled parameter table and its per-class views, iteration.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ReflectedParam.h"

// A kind with no name must keep its printed hash as is; the list of names that disagree has to
// stay empty.
TEST(ParamKinds, NamedKindsHashToTheirPrintedValues)
{
    // Named kinds take the case-kept CRC-32 of their names. Any printed value that disagrees
    // with its name is listed here; the computed one is in use.
    const ParamKindName* names = GetParamKindNames();
    const ReflectedParamKind* kinds = GetParamKindTable();
    std::vector<std::string> disagreeing;
    for (int i = 0; i < PK_COUNT; ++i)
    {
        if (!names[i].name)
        {
            EXPECT_EQ(kinds[i].kindHash, names[i].printedHash) << i;
            continue;
        }
        EXPECT_EQ(kinds[i].kindHash, qkCrc32(names[i].name, strlen(names[i].name))) << names[i].name;
        if (kinds[i].kindHash != names[i].printedHash)
            disagreeing.push_back(names[i].name);
    }
    EXPECT_EQ(disagreeing, std::vector<std::string>{});
}

TEST(ParamKinds, TableRowsAndLookup)
{
    struct Row
    {
        int index;
        uint32_t hash;
        uint32_t valueClass;
        uint16_t size;
        uint16_t alignment;
    };
    // Kinds whose values hold no pointers keep their stored sizes.
    const Row rows[] = {
        {PK_FLOAT, 0x0c7d2f6c, 6, 4, 4},         {PK_BYTE, 0xef5161d8, 10, 1, 1},
        {PK_INT16, 0x7758ce20, 2, 2, 2},         {PK_UINT32, 0xd5e2c7ee, 5, 4, 4},
        {PK_STRING, 0x637bdb3e, 9, 1, 1},        {PK_COLOUR, 0xb5f2bd7a, 17, 4, 1},
        {PK_VECTOR3, 0x3ae35ad1, 11, 16, 4},     {PK_NAMED_VALUE, 0x49349512, 17, 64, 4},
        {PK_VECTOR_INTS, 0x6f44efd3, 17, 24, 4}, {PK_PLANE, 0xc200193c, 17, 20, 4},
    };
    const ReflectedParamKind* kinds = GetParamKindTable();
    for (const Row& r : rows)
    {
        EXPECT_EQ(kinds[r.index].kindHash, r.hash) << r.index;
        EXPECT_EQ(kinds[r.index].valueClass, r.valueClass) << r.index;
        EXPECT_EQ(kinds[r.index].size, r.size) << r.index;
        EXPECT_EQ(kinds[r.index].alignment, r.alignment) << r.index;
        // The hash maps back to its kind index, and an unknown hash gives -1.
        EXPECT_EQ(FindParamKind(r.hash), r.index);
    }
    EXPECT_EQ(FindParamKind(0x12345678), -1);
    // Every pair of kind hashes differs, so a lookup by hash cannot match two kinds.
    for (int i = 0; i < PK_COUNT; ++i)
        for (int j = i + 1; j < PK_COUNT; ++j)
            EXPECT_NE(kinds[i].kindHash, kinds[j].kindHash) << i << " " << j;
}

namespace
{

struct ActionParams
{
    float speed;
    uint32_t flags;
    char label[32];
    void* list;
};

const ReflectedParamDescriptor kParamDescriptors[] = {
    {0xFFFFFFFF, 1, 0, nullptr}, // 0: plain
    {0x8, 1, 0, nullptr},        // 1: bit 3
    {0xFFFFFFFF, 32, 0x2, nullptr},
    {0xFFFFFFFF, 1, 0x10, nullptr},
};

// Two classes: A owns entries 0-4, B owns 5-6 and shares the name "m_speed" with A.
ReflectedParamEntry gParamEntries[] = {
    {0, offsetof(ActionParams, speed), 4, PK_FLOAT, 0, 0, "m_speed"},
    {0, offsetof(ActionParams, flags), 4, PK_FLAG_WORD, 0, 0, "m_flags"},
    {0, offsetof(ActionParams, flags), 4, PK_FLAG_BIT, 0, 1, "m_loop"},
    {0, offsetof(ActionParams, label), 32, PK_STRING, 0, 2, "m_label"},
    {0, offsetof(ActionParams, list), 8, PK_ACTION_LIST, 0, 3, "m_actionList"},
    {0, 8, 4, PK_INT32, 0, 0, "m_count"},
    {0, 0, 4, PK_FLOAT, 0, 0, "m_speed"},
};
// Sixteen slots for mask 15, so the seven entries leave empty slots in the index.
int16_t gParamIndex[16];
ReflectedParamTable gParamTable = {gParamIndex, 15, gParamEntries, 7, kParamDescriptors, 4};

class ReflectedParamTableTest : public ::testing::Test
{
  protected:
    // The table is rebuilt before each test, which also shows that building the same table again
    // succeeds.
    void SetUp() override { ASSERT_TRUE(BuildReflectedParamTable(&gParamTable)); }
    // Half-open entry ranges: a is [0, 5), b is [5, 7), and none is the empty range [3, 3), so it
    // finds nothing.
    ReflectedParamView a{&gParamTable, 0, 5};
    ReflectedParamView b{&gParamTable, 5, 7};
    ReflectedParamView none{&gParamTable, 3, 3};
    ActionParams data{};
};

} // namespace

TEST_F(ReflectedParamTableTest, FindFillsTheDescriptor)
{
    ReflectedParam p{};
    ASSERT_EQ(a.Find(&p, qkNameHash("m_loop"), &data), 1);
    // The stored name hash also equals the hash of the upper-case spelling.
    EXPECT_EQ(p.nameHash, qkNameHash("M_LOOP"));
    // m_loop's value points at the whole flags word; bitMask 8 from descriptor 1 picks its bit.
    EXPECT_EQ(p.value, &data.flags); // a one-bit flag addresses its word
    EXPECT_EQ(p.bitMask, 8u);
    EXPECT_EQ(p.kindHash, ParamKindHash::FlagBit);
    EXPECT_EQ(p.indirect, 0u);

    ASSERT_EQ(a.Find(&p, qkNameHash("m_label"), &data), 1);
    EXPECT_EQ(p.value, data.label);
    EXPECT_EQ(p.count, 32u);
    EXPECT_EQ(p.flags, 0x2u);
    EXPECT_EQ(p.valueClass, 9u);
    // The low half holds the string kind's size (1) and the high half its alignment (1).
    EXPECT_EQ(p.sizeAlign, 1u | (1u << 16));
}

TEST_F(ReflectedParamTableTest, ClassesSeeOnlyTheirOwnEntries)
{
    struct Case
    {
        const ReflectedParamView* view;
        const char* name;
        int found;
        uint32_t offset;
    };
    // Both a and b own an "m_speed" with the same hash; a lookup in either view matches only the
    // entry inside its own range, e.g. offset 0 for b.
    const Case cases[] = {
        {&a, "m_speed", 1, offsetof(ActionParams, speed)},
        {&b, "m_speed", 1, 0}, // same hash, its own entry
        {&b, "m_count", 1, 8},
        {&a, "m_count", 0, 0}, // belongs to B: stepped over
        {&b, "m_label", 0, 0},
        {&none, "m_label", 0, 0},
        {&a, "m_missing", 0, 0},
    };
    for (const Case& c : cases)
    {
        ReflectedParam p{};
        ASSERT_EQ(c.view->Find(&p, qkNameHash(c.name), &data), c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(static_cast<uint8_t*>(p.value) - reinterpret_cast<uint8_t*>(&data), c.offset) << c.name;
        }
    }
}

TEST_F(ReflectedParamTableTest, GetByIndexHandsTheRemainderOn)
{
    ReflectedParam p{};
    struct Case
    {
        const ReflectedParamView* view;
        uint32_t index;
        int result;
        uint32_t indexAfter;
    };
    // On a hit the index stays the same; on a miss the view's entry count is subtracted, e.g. b (2
    // entries) turns 5 into 3 and a (5 entries) turns 5 into 0, so a caller can carry on into the
    // next source.
    const Case cases[] = {
        {&b, 0, 1, 0},    {&b, 1, 1, 1}, {&b, 2, 0, 0}, {&b, 5, 0, 3},
        {&none, 0, 0, 0}, {&a, 4, 1, 4}, {&a, 5, 0, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t index = c.index;
        EXPECT_EQ(c.view->GetByIndex(&p, index, &data), c.result) << c.index;
        EXPECT_EQ(index, c.indexAfter) << c.index;
    }
}

TEST(ReflectedParamTableBuild, RefusesTablesThatCannotBeIndexed)
{
    int16_t index[4];
    ReflectedParamEntry entries[4] = {
        {0, 0, 4, PK_FLOAT, 0, 0, "a"},
        {0, 0, 4, PK_FLOAT, 0, 0, "b"},
        {0, 0, 4, PK_FLOAT, 0, 0, "c"},
        {0, 0, 4, PK_FLOAT, 0, 0, "d"},
    };
    // Mask 3 gives four slots, and four entries would fill them all.
    ReflectedParamTable full = {index, 3, entries, 4, kParamDescriptors, 4}; // no empty slot would remain
    EXPECT_FALSE(BuildReflectedParamTable(&full));
    // Mask 2 is not one less than a power of two, so the build refuses it.
    ReflectedParamTable oddMask = {index, 2, entries, 1, kParamDescriptors, 4};
    EXPECT_FALSE(BuildReflectedParamTable(&oddMask));
    entries[0].kind = PK_COUNT;
    ReflectedParamTable badKind = {index, 3, entries, 1, kParamDescriptors, 4};
    EXPECT_FALSE(BuildReflectedParamTable(&badKind));
    entries[0].kind = PK_FLOAT;
    // Descriptor 4 is past the end of the four descriptors.
    entries[0].descriptor = 4;
    EXPECT_FALSE(BuildReflectedParamTable(&badKind));
}

namespace
{

// A reflectable whose parameters come from one view.
class ViewObject : public CFReflectable
{
  public:
    ViewObject(const ReflectedParamView& view, void* data) : m_view(view), m_data(data) {}
    // Only the by-index lookup is overridden; the FindParam and IterateParams calls below get
    // their results through it.
    int GetParamByIndex(uint32_t index, ReflectedParam* out) override
    {
        return m_view.GetByIndex(out, index, m_data);
    }

  private:
    ReflectedParamView m_view;
    void* m_data;
};

} // namespace

TEST_F(ReflectedParamTableTest, IterationFiltersByKindInTableOrder)
{
    ViewObject object(a, &data);
    struct Case
    {
        uint32_t filter;
        std::vector<std::string> names;
    };
    // A filter of 0 yields every entry of a in table order; any other value yields only entries of
    // that kind, and none of a's entries is Int32.
    const Case cases[] = {
        {0, {"m_speed", "m_flags", "m_loop", "m_label", "m_actionList"}},
        {ParamKindHash::ActionList, {"m_actionList"}},
        {ParamKindHash::Float, {"m_speed"}},
        {ParamKindHash::Int32, {}},
    };
    for (const Case& c : cases)
    {
        ReflectedParamIterator it{};
        it.kindFilter = c.filter;
        std::vector<std::string> seen;
        // The iterator exposes only a name hash, so each result is matched back to its entry to
        // get a readable name.
        while (object.IterateParams(&it))
            for (const ReflectedParamEntry& e : gParamEntries)
                if (e.nameHash == it.current.nameHash && e.name)
                {
                    seen.push_back(e.name);
                    break;
                }
        EXPECT_EQ(seen, c.names) << std::hex << c.filter;
    }
    ReflectedParam p{};
    EXPECT_EQ(object.FindParam(qkNameHash("m_label"), &p), 1);
    EXPECT_EQ(p.value, data.label);
    // m_count belongs to view b, so a's object does not find it.
    EXPECT_EQ(object.FindParam(qkNameHash("m_count"), &p), 0);
}
