// Resource manager and resource base class: construction, sharing, lookups, tables, links and callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace
{
// Records every load-callback event as "<event>" or "<event>:<other's hash>".
struct EventLog
{
    std::vector<std::string> events;
    // Casts user back to an EventLog, so the callback must be registered with an EventLog pointer.
    // The first resource argument is ignored. Every event gets 0 back. For example, event 2 with
    // an other resource of hash 2 is logged as "2:2", and a null other gives just "2".
    static int Fn(int event, CFResource*, CFResource* other, void* user)
    {
        auto* log = static_cast<EventLog*>(user);
        log->events.push_back(other ? std::to_string(event) + ":" + std::to_string(other->m_nameHash)
                                    : std::to_string(event));
        return 0;
    }
};

// A package-less test resource that bumps a caller-owned counter in its destructor, so a test can
// see exactly when the manager frees it. The counter must outlive every Counted that points at it.
struct Counted : CFResource
{
    Counted(uint32_t hash, int type, int* destroyed)
        : CFResource(RES_NO_PACKAGE, hash, type), m_destroyed(destroyed)
    {
    }
    ~Counted() override { ++*m_destroyed; }
    int* m_destroyed;
};

// Each test gets a fresh warehouse, a manager and a package entry hashed from "pack" that is in
// use and needs no context. TearDown takes them down in reverse order: the manager, then the
// handles held in data, then the warehouse.
class ResourceManagerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qkSetLanguage(1);
        ResWarehouse::Create(16, 1);
        // Later tests count on these arguments. FreeLinks reads 16 with no links, and registration
        // into a fifth package table is refused.
        m = ResourceManager::CreateWith(16, 4);
        entry.flags = PKG_IN_USE | PKG_NO_CONTEXT_NEEDED;
        entry.nameHash = qkNameHash("pack");
    }
    void TearDown() override
    {
        ResourceManager::Destroy();
        data.clear();
        ResWarehouse::Destroy();
    }
    // Warehouse data for {hash, type}, language-neutral.
    void Provide(uint32_t hash, int type)
    {
        // The fixture owns every handle, so clearing data drops the warehouse records; one test
        // uses this to unload a bound resource without calling the manager.
        data.push_back(std::make_unique<ResWarehouseHandle>(RES_HANDLE_COUNTED));
        // Every provided record points at the same payload int, so a bound resource's Data() can
        // be compared with &payload.
        ResWarehouse::Instance()->Create(data.back().get(), ResourceKey(hash, type, 0), 0x12, RES_OWN_NONE,
                                         false, nullptr, &payload, 0, 0, nullptr);
    }
    // Provides the data first, then registers the resource as shared with de-duplication and binds
    // it through entry, so the result comes back loaded. The caller owns one reference. EXPECT
    // rather than ASSERT lets a failed bind still return the pointer.
    CFResource* Loaded(uint32_t hash, int type)
    {
        Provide(hash, type);
        CFResource* r = m->Register(new CFResource(RES_NO_PACKAGE, hash, type), true, true);
        EXPECT_EQ(m->TryBind(r, &entry), 1);
        return r;
    }
    ResourceManager* m = nullptr;
    PackageEntry entry;
    std::vector<std::unique_ptr<ResWarehouseHandle>> data;
    int payload = 42;
};
} // namespace

// Types 4 and 37 drop the given package 5 and carry the extra 0x4 flag bit (0x13084 against
// 0x13080). Types 38 and 44 keep package 5. Every constructed resource starts with one reference.
TEST(CFResourceConstruction, PackageRuleAndFlags)
{
    struct Case
    {
        uint32_t package;
        int type;
        uint32_t expectPackage;
        uint32_t expectFlags;
    } cases[] = {
        {5, 4, RES_NO_PACKAGE, 0x13084}, // types that travel in packages: package-less
        {5, 37, RES_NO_PACKAGE, 0x13084},
        {5, 38, 5, 0x13080},
        {5, 44, 5, 0x13080},
    };
    for (const Case& c : cases)
    {
        CFResource r(c.package, 77u, c.type);
        EXPECT_EQ(r.m_package, c.expectPackage) << c.type;
        EXPECT_EQ(r.m_flags, c.expectFlags) << c.type;
        EXPECT_EQ(r.m_refs, 1);
    }
    // A name string is hashed with qkNameHash and leaves RESF_NAME_IS_HASH clear.
    CFResource byName(5, "Textures\\Rock", 0);
    EXPECT_EQ(byName.m_nameHash, qkNameHash("Textures\\Rock"));
    EXPECT_EQ(byName.m_flags & RESF_NAME_IS_HASH, 0u);
    // The default constructor gives type 0xffff and flags 0x13000, the bits every case above also
    // has.
    CFResource plain;
    EXPECT_EQ(plain.m_flags, 0x13000u);
    EXPECT_EQ(plain.m_type, 0xffff);
}

// De-duplication returns the resource already registered and adds a reference to it. It also moves
// the newcomer's load callbacks onto it, so second must not be touched after that call.
TEST_F(ResourceManagerTest, EqualSharedResourcesAreDeduplicated)
{
    CFResource* first = m->Register(new CFResource(RES_NO_PACKAGE, 10u, 4), true, true);
    auto* second = new CFResource(RES_NO_PACKAGE, 10u, 4);
    EventLog log;
    second->AddLoadCallback(nullptr, EventLog::Fn, &log);
    EXPECT_EQ(m->Register(second, true, true), first); // second is destroyed
    EXPECT_EQ(first->m_refs, 2);
    EXPECT_TRUE(first->m_flags & RESF_SHARED);
    // Without de-duplication the newcomer stays its own resource.
    CFResource* third = m->Register(new CFResource(RES_NO_PACKAGE, 10u, 4), true, false);
    EXPECT_NE(third, first);
    // The moved callback now hears the first resource load.
    Provide(10u, 4);
    EXPECT_EQ(m->TryBind(first, &entry), 1);
    // The moved callback logged nothing when added, because second was not loaded. Only the bind
    // produced "0" then "4".
    EXPECT_EQ(log.events, std::vector<std::string>({"0", "4"}));
    // first holds two references, one from its own registration and one from the de-duplicated
    // second, hence two releases.
    third->Release();
    first->Release();
    first->Release();
}

TEST_F(ResourceManagerTest, WaitingPackagelessResourceMovesToLoadedTable)
{
    CFResource* r = m->Register(new CFResource(RES_NO_PACKAGE, 11u, 4), true, true);
    EXPECT_FALSE(r->Loaded());
    // An unloaded package-less resource waits in TableB. A successful bind moves it to TableA and
    // stamps it with the binding package's hash.
    EXPECT_EQ(r->m_table, m->TableB());
    EXPECT_EQ(m->TryBind(r, &entry), 0); // no data yet
    Provide(11u, 4);
    EXPECT_EQ(m->TryBind(r, &entry), 1);
    EXPECT_EQ(r->m_table, m->TableA());
    EXPECT_EQ(r->m_package, entry.nameHash);
    EXPECT_EQ(r->Data(), &payload);
    // The data going away unloads it and sends it back to wait, package-less again.
    EventLog log;
    r->AddLoadCallback(nullptr, EventLog::Fn, &log);
    // Dropping the only handles to the warehouse record unloads r at once, without any call on the
    // manager.
    data.clear();
    EXPECT_FALSE(r->Loaded());
    EXPECT_EQ(r->m_table, m->TableB());
    EXPECT_EQ(r->m_package, RES_NO_PACKAGE);
    EXPECT_EQ(r->Data(), nullptr);
    // The callback added while r was loaded first logged "0","4"; the unload then appended
    // "1","5".
    EXPECT_EQ(log.events, std::vector<std::string>({"0", "4", "1", "5"}));
    r->Release();
}

TEST_F(ResourceManagerTest, FindByTypeOptionsAndPackage)
{
    CFResource* shared = m->Register(new CFResource(RES_NO_PACKAGE, 20u, 4), true, true);
    // Registered unshared, so RES_FIND_SHARED_ONLY hides it.
    CFResource* priv = m->Register(new CFResource(RES_NO_PACKAGE, 21u, 5), false, false);
    // Type 40 keeps its package, so this resource goes into a table for package 9. Find reaches it
    // only with package 9 or with RES_FIND_EVERYWHERE.
    CFResource* packaged = m->Register(new CFResource(9u, 22u, 40), true, true);
    auto* variant = new CFResource(RES_NO_PACKAGE, 23u, 4);
    variant->m_flags |= RESF_VARIANT;
    m->Register(variant, true, true);
    struct Case
    {
        uint32_t hash;
        int type;
        uint32_t package;
        uint8_t options;
        CFResource* expect;
    } cases[] = {
        {20u, 4, RES_NO_PACKAGE, 0, shared},
        {20u, QK_RES_ALL, RES_NO_PACKAGE, 0, shared}, // '.' matches any type
        {20u, 5, RES_NO_PACKAGE, 0, nullptr},
        {21u, 5, RES_NO_PACKAGE, 0, priv},
        {21u, 5, RES_NO_PACKAGE, RES_FIND_SHARED_ONLY, nullptr},
        {22u, 40, 9u, 0, packaged},
        {22u, 40, RES_NO_PACKAGE, 0, nullptr},
        {22u, 40, RES_NO_PACKAGE, RES_FIND_EVERYWHERE, packaged},
        {22u, 40, 8u, 0, nullptr},
        {23u, 4, RES_NO_PACKAGE, 0, nullptr},
        {23u, 4, RES_NO_PACKAGE, RES_FIND_VARIANT, variant},
    };
    // The cases give the rules. QK_RES_ALL matches any type. A wrong type or package misses. A
    // variant is found only with RES_FIND_VARIANT.
    for (const Case& c : cases)
        EXPECT_EQ(m->Find(c.hash, c.type, c.package, c.options), c.expect)
            << c.hash << " type " << c.type << " options " << int(c.options);
    ResourceTable* where = nullptr;
    // FindResource searches across tables and reports, through where, the table that held the
    // match, here the one for package 9.
    EXPECT_EQ(m->FindResource(22u, QK_RES_ALL, 0, &where), packaged);
    EXPECT_EQ(where, m->FindTable(9u));
    ResourceFindKey key{22u, 40, 9u, 9u, 1, 0};
    EXPECT_EQ(m->FindByKey(key), packaged);
    // Mode 1 and mode 4 both reach the packaged resource for this key.
    key.mode = 4;
    EXPECT_EQ(m->FindByKey(key), packaged);
    for (CFResource* r : {shared, priv, packaged, variant})
        r->Release();
}

// Worked cases: the french record has only bit 3 set, so language 3 finds it and language 2 does
// not, language 0 also finds it, and language 40 finds nothing. The neutral record is found with
// -1 but not with 3. A resource with no record is found only with 0.
TEST_F(ResourceManagerTest, FindResourceForLanguageTakesOnlyRecordsOfThatLanguage)
{
    QkResourceRecord french, neutral;
    french.languages = 1u << 3;
    auto* localised = new CFStringTableResource(RES_NO_PACKAGE, 30u);
    localised->m_record = &french;
    auto* plain = new CFStringTableResource(RES_NO_PACKAGE, 31u);
    plain->m_record = &neutral;
    auto* unbound = new CFStringTableResource(RES_NO_PACKAGE, 32u);
    for (CFResource* r : {static_cast<CFResource*>(localised), static_cast<CFResource*>(plain),
                          static_cast<CFResource*>(unbound)})
        m->Register(r, true, true);
    const int type = localised->m_type;
    const struct
    {
        uint32_t hash;
        int language;
        CFResource* expect;
    } cases[] = {{30u, 3, localised}, {30u, 2, nullptr}, {30u, 0, localised}, {31u, 3, nullptr},
                 {31u, -1, plain},    {32u, 3, nullptr},  {32u, 0, unbound},  {30u, 40, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(m->FindResourceForLanguage(c.hash, type, c.language, 0), c.expect)
            << c.hash << " language " << c.language;
    // A wrong type misses even when the language matches.
    EXPECT_EQ(m->FindResourceForLanguage(30u, type + 1, 3, 0), nullptr);
    // The records are stack locals, so the resources stop pointing at them before release tears
    // the resources down.
    localised->m_record = plain->m_record = nullptr;
    for (CFResource* r : {static_cast<CFResource*>(localised), static_cast<CFResource*>(plain),
                          static_cast<CFResource*>(unbound)})
        r->Release();
}

// With the fixture's cap of four, each package gets its own table. Registration that needs a fifth
// table returns nullptr and leaves RESF_REGISTERED clear, so the caller must delete the resource.
TEST_F(ResourceManagerTest, PackageTablesStaySortedAndEmptyOnesGo)
{
    std::vector<CFResource*> list;
    for (uint32_t package : {30u, 10u, 20u, 40u})
        list.push_back(m->Register(new CFResource(package, 100u + package, 40), true, true));
    EXPECT_EQ(m->PackageTableCount(), 4);
    // A fifth package table does not fit: the resource stays unregistered.
    auto* extra = new CFResource(50u, 150u, 40);
    EXPECT_EQ(m->Register(extra, true, true), nullptr);
    EXPECT_FALSE(extra->m_flags & RESF_REGISTERED);
    delete extra;
    list[2]->Release(); // package 20: its table goes and the array closes up
    EXPECT_EQ(m->PackageTableCount(), 3);
    EXPECT_EQ(m->FindTable(20u), nullptr);
    for (uint32_t package : {10u, 30u, 40u})
    {
        ASSERT_NE(m->FindTable(package), nullptr) << package;
        EXPECT_NE(m->Find(100u + package, 40, package, 0), nullptr) << package;
    }
    // Releasing the last three resources empties every package table, so the count falls to zero.
    for (size_t i : {0u, 1u, 3u})
        list[i]->Release();
    EXPECT_EQ(m->PackageTableCount(), 0);
}

TEST_F(ResourceManagerTest, CallbacksOnLoadedResourceTellDependencies)
{
    CFResource* user = Loaded(1u, 4);
    CFResource* used = Loaded(2u, 4);
    EventLog viaLink;
    user->AddLoadCallback(nullptr, EventLog::Fn, &viaLink);
    viaLink.events.clear();
    // Linking two loaded resources returns 0 and tells the user's existing callbacks with an event
    // naming the used resource's hash, logged as "2:2".
    ASSERT_EQ(m->AddDependency(user, used, true), 0);
    EXPECT_EQ(viaLink.events, std::vector<std::string>({"2:2"}));
    EXPECT_NE(m->AddDependency(user, used, true), 0); // already linked
    // Only the successful link added a reference, so used holds 2.
    EXPECT_EQ(used->m_refs, 2);
    EventLog log;
    ResourceCallback* c = user->AddLoadCallback(nullptr, EventLog::Fn, &log);
    // A callback added to a loaded resource hears the current state at once: "0", then one "2:2"
    // for the dependency, then "4".
    EXPECT_EQ(log.events, std::vector<std::string>({"0", "2:2", "4"}));
    log.events.clear();
    // Removing with true replays the reverse sequence "1","3:2","5" to that callback and returns
    // 1.
    EXPECT_EQ(user->RemoveLoadCallback(c, true), 1);
    EXPECT_EQ(log.events, std::vector<std::string>({"1", "3:2", "5"}));
    // RemoveDependency returns 1 and gives back the link's reference, then returns 0 once no link
    // is left.
    EXPECT_EQ(m->RemoveDependency(user, used), 1);
    EXPECT_EQ(used->m_refs, 1);
    EXPECT_EQ(m->RemoveDependency(user, used), 0);
    user->Release();
    used->Release();
}

// A dependency holds a reference, so used outlives its own Release. Releasing user frees both
// objects and returns all 16 links to the pool.
TEST_F(ResourceManagerTest, DependenciesKeepTheirResourcesAlive)
{
    int destroyed = 0;
    CFResource* user = m->Register(new Counted(1u, 4, &destroyed), false, false);
    CFResource* used = m->Register(new Counted(2u, 4, &destroyed), false, false);
    ASSERT_EQ(m->AddDependency(user, used, false), 0);
    used->Release(); // the user still holds it
    EXPECT_EQ(destroyed, 0);
    user->Release();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(m->FreeLinks(), 16);
}

// Eight dependencies use up the 16-link pool, two links each. The ninth fails without a partial
// link: list[9] gets neither a user nor an extra reference. DetachAll on the user drops every link
// and the references the links held.
TEST_F(ResourceManagerTest, FullLinkPoolLeavesBothUnlinked)
{
    std::vector<CFResource*> list;
    for (uint32_t i = 0; i < 10; ++i)
        list.push_back(m->Register(new CFResource(RES_NO_PACKAGE, 1000u + i, 4), false, false));
    for (uint32_t i = 1; i < 9; ++i)
        ASSERT_EQ(m->AddDependency(list[0], list[i], true), 0);
    EXPECT_EQ(m->FreeLinks(), 0);
    EXPECT_NE(m->AddDependency(list[0], list[9], true), 0);
    EXPECT_EQ(list[9]->IsUsedBy(list[0]), 0);
    EXPECT_EQ(list[9]->m_refs, 1);
    m->DetachAll(list[0]);
    EXPECT_EQ(m->FreeLinks(), 16);
    for (CFResource* r : list)
        EXPECT_EQ(r->m_refs, 1);
    for (CFResource* r : list)
        r->Release();
}

// Cloning a shared resource returns the same object with one more reference. Cloning an unshared
// one makes a new registered, unshared resource with the same hash and the same bound data.
TEST_F(ResourceManagerTest, CloneSharesSharedResourcesAndCopiesOthers)
{
    CFResource* shared = Loaded(5u, 4);
    EXPECT_EQ(shared->Clone(nullptr), shared);
    EXPECT_EQ(shared->m_refs, 2);
    shared->Release();
    CFResource* priv = m->Register(new CFResource(RES_NO_PACKAGE, 6u, 4), false, false);
    Provide(6u, 4);
    ASSERT_EQ(m->TryBind(priv, &entry), 1);
    CFResource* copy = priv->Clone(nullptr);
    ASSERT_NE(copy, priv);
    EXPECT_EQ(copy->m_nameHash, 6u);
    EXPECT_TRUE(copy->m_flags & RESF_REGISTERED);
    EXPECT_FALSE(copy->m_flags & RESF_SHARED);
    EXPECT_EQ(copy->Data(), &payload);
    copy->Release();
    priv->Release();
    // This release matches the reference Loaded gave; the reference from Clone was already
    // dropped.
    shared->Release();
}

// SetNameHash with true moves the entry from hash 7 to hash 8 and leaves it unloaded. Data for 8
// is provided first so that the next package offer binds it.
TEST_F(ResourceManagerTest, RenamingRelinksAndRebinds)
{
    CFResource* r = Loaded(7u, 4);
    Provide(8u, 4);
    r->SetNameHash(8u, true);
    EXPECT_EQ(m->Find(8u, 4, RES_NO_PACKAGE, 0), r);
    EXPECT_EQ(m->Find(7u, 4, RES_NO_PACKAGE, 0), nullptr);
    EXPECT_FALSE(r->Loaded()); // re-binding waits for a package offer
    EXPECT_EQ(m->TryBind(r, &entry), 1);
    r->Release();
}

// While another reference remains, Release neither unloads nor fires events, and the resource
// stays findable. The last Release logs "1","5", unregisters the resource and drops its watching
// handle on the warehouse record.
TEST_F(ResourceManagerTest, LastReleaseUnloadsAndUnregisters)
{
    CFResource* r = Loaded(9u, 4);
    r->AddRef();
    EventLog log;
    r->AddLoadCallback(nullptr, EventLog::Fn, &log);
    log.events.clear();
    r->Release();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(m->Find(9u, 4, RES_NO_PACKAGE, 0), r);
    ResWarehouseRecord* record = r->m_handle.Record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->watching, 1);
    r->Release();
    EXPECT_EQ(log.events, std::vector<std::string>({"1", "5"}));
    EXPECT_EQ(m->Find(9u, 4, RES_NO_PACKAGE, 0), nullptr);
    EXPECT_EQ(record->watching, 0); // its watching handle went with it
    EXPECT_TRUE(record->watchers.empty());
}
