// Entity-class registries: shared instances, creation of registry-only classes, reference data.
#include <gtest/gtest.h>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "registry/EntityClassRegistry.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"

namespace
{

// What the entity-class layer would create, reduced to what the registry touches.
struct FakeInstance
{
    const TypeTableRecord* record;
    uint32_t refDataHash;
    void* owner;
    int32_t mode;
    const AllocDesc* desc;
    uint32_t flags;
    uint32_t classHash;
    int refs;
};

int sLive = 0;

FakeInstance* Fake(CFEntityClass* e)
{
    return reinterpret_cast<FakeInstance*>(e);
}

CFEntityClass* FakeCreate(const TypeTableRecord* record, uint32_t refDataHash, void* owner, int32_t mode,
                          const AllocDesc* desc)
{
    ++sLive;
    auto* f = new FakeInstance{record, refDataHash, owner, mode, desc, 0x3, qkNameHash(record->name), 1};
    return reinterpret_cast<CFEntityClass*>(f);
}

class EntityClassRegistryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ClearTypeRegistry();
        ResetWorldSystemHooks();
        WorldSystemHooks h = {};
        h.createEntityClass = FakeCreate;
        h.setEntityClassFlags = [](CFEntityClass* e, uint32_t set, uint32_t clear)
        { Fake(e)->flags = (Fake(e)->flags | set) & ~clear; };
        h.setEntityClassHash = [](CFEntityClass* e, uint32_t hash) { Fake(e)->classHash = hash; };
        h.addRefEntityClass = [](CFEntityClass* e) { ++Fake(e)->refs; };
        h.releaseEntityClass = [](CFEntityClass* e)
        {
            if (--Fake(e)->refs == 0)
            {
                --sLive;
                delete Fake(e);
            }
        };
        InstallWorldSystemHooks(h);
        sLive = 0;
        RegisterTypeTable(2, records, nullptr);
    }
    void TearDown() override
    {
        ClearTypeRegistry(); // releases the records' shared instances
        ResetWorldSystemHooks();
        for (TypeTableRecord& r : records)
            r.refKey = r.refDataHash = 0;
    }

    void Drop(CFEntityClass* e) { GetWorldSystemHooks().releaseEntityClass(e); }

    TypeTableRecord records[2] = {
        {nullptr, (4u << 16) | 16u, "WorldNodeProp", 0, 0, 0, 0, nullptr},
        {nullptr, (4u << 16) | 0u, "OtherClass", 0, 0, 0, 0, nullptr},
    };
};

} // namespace

TEST_F(EntityClassRegistryTest, SharedInstanceIsMadeOnceAndCounted)
{
    EntityClassRegistry world(8, reinterpret_cast<void*>(0x1234));
    CFEntityClass* a = world.GetShared(qkNameHash("WorldNodeProp"));
    CFEntityClass* b = world.GetShared(qkNameHash("WorldNodeProp"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(Fake(a)->flags, kEntityClassShared | kEntityClassCreatedShared);
    EXPECT_EQ(Fake(a)->refs, 3); // created with one, raised by two
    EXPECT_EQ(Fake(a)->mode, 1);
    EXPECT_EQ(Fake(a)->desc, qkAllocDesc(QK_AD_SHARED_ENTITY_CLASS));
    EXPECT_EQ(Fake(a)->owner, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(records[0].shared, a); // kept in the record: the registry has no entry for it
    EXPECT_EQ(world.GetShared(qkNameHash("NoSuchClass")), nullptr);
    Drop(a);
    Drop(b);
    EXPECT_EQ(sLive, 1);
    ClearTypeRegistry();
    EXPECT_EQ(sLive, 0);
}

TEST_F(EntityClassRegistryTest, CreateInstanceClearsSharingAndUsesTheGenericRecord)
{
    EntityClassRegistry world(8);
    // Known only to the registry: a plain entity class carrying the asked hash.
    world.RegisterRefData("DataOnlyClass", 7);
    const uint32_t h = qkNameHash("DataOnlyClass");
    CFEntityClass* plain = world.CreateInstance(h, 1, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Fake(plain)->record, GetGenericTypeRecord());
    EXPECT_STREQ(GetGenericTypeRecord()->name, "CFEntityClass");
    EXPECT_EQ(GetGenericTypeRecord()->Alignment(), 4u);
    EXPECT_EQ(Fake(plain)->classHash, h);
    EXPECT_EQ(Fake(plain)->refDataHash, RefDataHash("DataOnlyClass", 7));
    EXPECT_EQ(Fake(plain)->flags, 0u);
    EXPECT_EQ(Fake(plain)->mode, 1);

    CFEntityClass* typed = world.CreateInstance(qkNameHash("WorldNodeProp"));
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(Fake(typed)->record, &records[0]);
    EXPECT_EQ(Fake(typed)->classHash, qkNameHash("WorldNodeProp"));
    EXPECT_EQ(world.CreateInstance(qkNameHash("NoSuchClass")), nullptr);
    Drop(plain);
    Drop(typed);
    EXPECT_EQ(sLive, 0);
}

TEST_F(EntityClassRegistryTest, ReferenceDataHashIsItsTextsNameHash)
{
    EXPECT_EQ(RefDataHash("WorldNodeProp", 42), 0x691B2142u);
    EXPECT_EQ(RefDataHash("WorldNodeProp", 42), qkNameHash("refdata_WorldNodeProp_0x0000002a"));
    EXPECT_EQ(RefDataHash("WorldNodeProp", 0xABCDEF01), qkNameHash("REFDATA_worldnodeprop_0xabcdef01"));
}

TEST_F(EntityClassRegistryTest, RegisterRefDataKeepsTheRecordsKeyAndFillsTheWorldsRegistry)
{
    EntityClassRegistry global; // no entries: the records carry the reference data
    EntityClassRegistry world(4);
    const uint32_t h = qkNameHash("WorldNodeProp");

    global.RegisterRefData("WorldNodeProp", 42);
    EXPECT_EQ(records[0].refKey, 42u);
    EXPECT_EQ(records[0].refDataHash, 0x691B2142u);

    // The same key again: nothing changes, nothing enters the world's registry.
    world.RegisterRefData("WorldNodeProp", 42);
    EXPECT_EQ(world.Count(), 0u);
    EXPECT_EQ(records[0].refKey, 42u);

    // Another key: the world's registry takes it, the record keeps its own.
    world.RegisterRefData("WorldNodeProp", 43);
    ASSERT_NE(world.Find(h), nullptr);
    EXPECT_EQ(world.Find(h)->refKey, 43u);
    EXPECT_EQ(world.Find(h)->refDataHash, RefDataHash("WorldNodeProp", 43));
    EXPECT_EQ(records[0].refKey, 42u);
    EXPECT_EQ(world.Count(), 1u);
    world.RegisterRefData("WorldNodeProp", 43);
    EXPECT_EQ(world.Count(), 1u);

    // Instances of the world take the world's reference data.
    CFEntityClass* e = world.CreateInstance(h);
    EXPECT_EQ(Fake(e)->refDataHash, RefDataHash("WorldNodeProp", 43));
    Drop(e);

    // With no room and no record nothing is stored; with no room the record takes a new key.
    EntityClassRegistry none;
    none.RegisterRefData("Unregistered", 1);
    EXPECT_EQ(none.Find(qkNameHash("Unregistered")), nullptr);
    none.RegisterRefData("WorldNodeProp", 44);
    EXPECT_EQ(records[0].refKey, 44u);
}

TEST_F(EntityClassRegistryTest, NewKeyReleasesTheStaleSharedInstance)
{
    EntityClassRegistry world(4);
    world.RegisterRefData("OtherClass", 1);
    CFEntityClass* shared = world.GetShared(qkNameHash("OtherClass"));
    ASSERT_NE(shared, nullptr);
    Drop(shared); // the caller's reference; the record holds the other
    EXPECT_EQ(sLive, 1);
    world.RegisterRefData("OtherClass", 2); // goes into the world's registry: the record's stays
    EXPECT_EQ(records[1].shared, shared);
    EntityClassRegistry none;
    records[1].refKey = 0;
    none.RegisterRefData("OtherClass", 3); // rewrites the record: its shared instance is stale
    EXPECT_EQ(records[1].shared, nullptr);
    EXPECT_EQ(sLive, 0);
}

TEST_F(EntityClassRegistryTest, FullRegistryLooksUpWithoutHanging)
{
    EntityClassRegistry world(2);
    world.RegisterRefData("A", 1);
    world.RegisterRefData("B", 1);
    EXPECT_EQ(world.Count(), 2u);
    EXPECT_EQ(world.Find(qkNameHash("C")), nullptr);
    EXPECT_EQ(world.CreateInstance(qkNameHash("C")), nullptr);
    EXPECT_NE(world.Find(qkNameHash("B")), nullptr);
}

TEST_F(EntityClassRegistryTest, WithoutTheEntityClassLayerNothingIsCreated)
{
    ResetWorldSystemHooks();
    EntityClassRegistry world(2);
    EXPECT_EQ(world.CreateInstance(qkNameHash("WorldNodeProp")), nullptr);
    EXPECT_EQ(world.GetShared(qkNameHash("WorldNodeProp")), nullptr);
}
