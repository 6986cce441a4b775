// The named variable registry: sorted adds, look-ups and integer reads of every kind.
#include "app/NamedTimerRegistry.h"

#include "kernel/qkNameHash.h"

namespace
{
// Sets currentIndex and flag to non-zero values so tests can see that Add resets both. For
// NAMED_VAR_BITS, minimum is the first bit and maximum the bit count: with 0x18, minimum 3 and
// maximum 2 read bits 3 and 4 as 3.
NamedVariable Var(const char* name, void* value, int32_t kind, int32_t count = 1, float minimum = 0.0f,
                  float maximum = 0.0f)
{
    NamedVariable v = {};
    v.value = value;
    v.minimum = minimum;
    v.maximum = maximum;
    v.count = count;
    v.nameHash = qkNameHash(name);
    v.kind = kind;
    v.currentIndex = 7; // cleared on add
    v.flag = 3;         // cleared on add
    return v;
}
} // namespace

TEST(NamedTimerRegistry, AddFindAndDuplicates)
{
    NamedTimerRegistry registry(3);
    int32_t a = 1, b = 2, c = 3, d = 4;
    // Add returns 1 for a new hash. A repeated hash returns 0 and keeps the first entry's value,
    // and a full registry (capacity 3 here) also returns 0.
    EXPECT_EQ(registry.Add(Var("alpha", &a, NAMED_VAR_I32)), 1);
    EXPECT_EQ(registry.Add(Var("beta", &b, NAMED_VAR_I32)), 1);
    EXPECT_EQ(registry.Add(Var("alpha", &c, NAMED_VAR_I32)), 0);
    EXPECT_EQ(registry.Add(Var("gamma", &c, NAMED_VAR_I32)), 1);
    EXPECT_EQ(registry.Add(Var("delta", &d, NAMED_VAR_I32)), 0); // full
    EXPECT_EQ(registry.Count(), 3);

    for (const char* name : {"alpha", "beta", "gamma"})
    {
        NamedVariable found = {};
        found.nameHash = qkNameHash(name);
        // Find fills the caller's entry by nameHash and returns 1; the copy shows the currentIndex
        // and flag that Add cleared.
        ASSERT_EQ(registry.Find(&found), 1) << name;
        EXPECT_EQ(found.currentIndex, 0);
        EXPECT_EQ(found.flag, 0);
    }
    NamedVariable first = {};
    first.nameHash = qkNameHash("alpha");
    registry.Find(&first);
    EXPECT_EQ(first.value, &a); // the second add left it untouched

    NamedVariable missing = {};
    missing.nameHash = qkNameHash("delta");
    EXPECT_EQ(registry.Find(&missing), 0);
    missing.nameHash = 0;
    EXPECT_EQ(registry.Find(&missing), 0);
    NamedTimerRegistry empty(0);
    first.nameHash = qkNameHash("alpha");
    // A registry built with capacity 0 refuses both look-ups and adds.
    EXPECT_EQ(empty.Find(&first), 0);
    EXPECT_EQ(empty.Add(first), 0);
}

TEST(NamedTimerRegistry, ReadIntOfEveryKind)
{
    uint8_t bytes[3] = {5, 200, 7};
    int32_t ints[2] = {-12, 0};
    int32_t bools[2] = {0, 42};
    uint32_t word = 0x18; // bits 3 and 4
    float floats[2] = {-2.75f, 9.9f};
    struct Record
    {
        float f;
        int32_t other;
    } records[2] = {{1.5f, 99}, {-3.5f, 99}};

    struct Case
    {
        NamedVariable v;
        int32_t index;
        int32_t expected;
    };
    // Traces: index -1 reads the current index (0), and an index at or past count gives 0. BOOL
    // gives 1 for any non-zero value, and I32_C reads like I32. FLOAT truncates toward zero (-2.75
    // gives -2, 9.9 gives 9), and FLOAT_RECORD index 1 reads the second record's float, -3.5, as
    // -3. A kind outside these, or a null value, gives 0.
    const Case cases[] = {
        {Var("u8", bytes, NAMED_VAR_U8, 3), 1, 200},
        {Var("u8", bytes, NAMED_VAR_U8, 3), -1, 5}, // the current index, 0 after adding
        {Var("u8", bytes, NAMED_VAR_U8, 3), 3, 0},
        {Var("bool", bools, NAMED_VAR_BOOL, 2), 1, 1},
        {Var("bool", bools, NAMED_VAR_BOOL, 2), 0, 0},
        {Var("i32", ints, NAMED_VAR_I32, 2), 0, -12},
        {Var("i32", ints, NAMED_VAR_I32_C, 2), 0, -12},
        {Var("bits", &word, NAMED_VAR_BITS, 1, 3.0f, 2.0f), 0, 3},
        {Var("bits", &word, NAMED_VAR_BITS, 1, 4.0f, 1.0f), 0, 1},
        {Var("bits", &word, NAMED_VAR_BITS, 1, 5.0f, 3.0f), 0, 0},
        {Var("float", floats, NAMED_VAR_FLOAT, 2), 0, -2},
        {Var("float", floats, NAMED_VAR_FLOAT, 2), 1, 9},
        {Var("record", records, NAMED_VAR_FLOAT_RECORD, 2), 1, -3},
        {Var("bad", ints, 8, 2), 0, 0},
        {Var("null", nullptr, NAMED_VAR_I32, 2), 0, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh registry for each case, since the cases reuse names and a shared one would
        // refuse the repeats as duplicates.
        NamedTimerRegistry registry(1);
        ASSERT_EQ(registry.Add(c.v), 1);
        NamedVariable v = {};
        v.nameHash = c.v.nameHash;
        ASSERT_EQ(registry.Find(&v), 1);
        EXPECT_EQ(NamedVariableReadInt(&v, c.index), c.expected) << c.v.kind << " " << c.index;
    }
    EXPECT_EQ(NamedVariableReadInt(nullptr, 0), 0);
}

TEST(NamedTimerRegistry, TimeDeltaIsPublishedWithFlagOne)
{
    float delta = 0.25f;
    // Registers the address of delta under "timedelta", so later writes are seen: 3.75 reads as 3.
    CreateNamedTimerRegistry(&delta);
    ASSERT_NE(GetNamedTimerRegistry(), nullptr);
    NamedVariable v = {};
    v.nameHash = qkNameHash("timedelta");
    ASSERT_EQ(GetNamedTimerRegistry()->Find(&v), 1);
    EXPECT_EQ(v.value, &delta);
    EXPECT_EQ(v.flag, 1);
    EXPECT_EQ(v.kind, NAMED_VAR_FLOAT);
    delta = 3.75f;
    EXPECT_EQ(NamedVariableReadInt(&v, -1), 3);
    // Destroying resets the global registry to null.
    DestroyNamedTimerRegistry();
    EXPECT_EQ(GetNamedTimerRegistry(), nullptr);
}

TEST(NamedTimerRegistry, RemovedEntriesLeaveTheRestFindable)
{
    NamedTimerRegistry registry(4);
    int32_t v[4] = {1, 2, 3, 4};
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(registry.Add(Var(names[i], &v[i], NAMED_VAR_I32)), 1);
    // Remove returns 1 only for a present hash. The other entries stay findable, and the freed
    // slot lets a fourth Add succeed again at capacity 4.
    EXPECT_EQ(registry.Remove(qkNameHash("beta")), 1);
    EXPECT_EQ(registry.Remove(qkNameHash("beta")), 0);
    EXPECT_EQ(registry.Count(), 3);
    for (int i : {0, 2, 3})
    {
        NamedVariable found = {};
        found.nameHash = qkNameHash(names[i]);
        ASSERT_EQ(registry.Find(&found), 1) << names[i];
        EXPECT_EQ(found.value, &v[i]);
    }
    EXPECT_EQ(registry.Add(Var("beta", &v[1], NAMED_VAR_I32)), 1); // room again
}
