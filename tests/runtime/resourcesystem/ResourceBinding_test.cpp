// Binding by package: a resource binds to its own package, through its secondary package, or to a
// package that binds everything; the package entry's record array grows in order and frees at 0.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"

namespace
{

class ResourceBindingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        qkSetLanguage(1);
        ResWarehouse::Create(16, 1);
        manager = ResourceManager::CreateWith(16, 4);
        entry.flags = PKG_IN_USE | PKG_NO_CONTEXT_NEEDED;
        entry.nameHash = qkNameHash("pack");
    }
    void TearDown() override
    {
        ResourceManager::Destroy();
        handles.clear();
        ResWarehouse::Destroy();
    }
    void Provide(uint32_t hash, int type)
    {
        handles.push_back(std::make_unique<ResWarehouseHandle>(RES_HANDLE_COUNTED));
        ResWarehouse::Instance()->Create(handles.back().get(), ResourceKey(hash, type, 0), 0x12, RES_OWN_NONE,
                                         false, nullptr, &payload, 0, 0, nullptr);
    }
    ResourceManager* manager = nullptr;
    PackageEntry entry;
    std::vector<std::unique_ptr<ResWarehouseHandle>> handles;
    int payload = 7;
};

void Noop(const PackageEventRecord&, void*) {}

} // namespace

TEST_F(ResourceBindingTest, OtherPrimaryPackageStaysUnbound)
{
    // Type 40 travels with its package, so the package given at construction is its primary one.
    Provide(21u, 40);
    CFResource* r = manager->Register(new CFResource(qkNameHash("other"), 21u, 40), true, true);
    EXPECT_EQ(manager->TryBind(r, &entry), 0);
    EXPECT_FALSE(r->Loaded());
    // Its secondary package is this one, but the primary package is not known to a handler: unbound.
    r->m_secondary = entry.nameHash;
    EXPECT_EQ(manager->TryBind(r, &entry), 0);
    EXPECT_FALSE(r->Loaded());
    // A package that binds every resource takes it.
    entry.flags |= PKG_BINDS_ALL;
    EXPECT_EQ(manager->TryBind(r, &entry), 1);
    EXPECT_TRUE(r->Loaded());
    r->Release();

    entry.flags &= ~PKG_BINDS_ALL;
    Provide(22u, 40);
    CFResource* own = manager->Register(new CFResource(entry.nameHash, 22u, 40), true, true);
    EXPECT_EQ(manager->TryBind(own, &entry), 1);
    own->Release();
}

TEST(PackageEntryRecords, ReserveGrowsInOrderAndZeroFrees)
{
    PackageEntry e;
    int users[5];
    for (int& u : users)
        ASSERT_TRUE(e.AddCallback(Noop, &u));
    ASSERT_GE(e.callbackCapacity, 5u);
    ASSERT_TRUE(e.ReserveResources(64));
    EXPECT_EQ(e.callbackCapacity, 64u);
    ASSERT_EQ(e.callbackCount, 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(e.callbacks[i].user, &users[i]) << i;
    ASSERT_TRUE(e.ReserveResources(0));
    EXPECT_EQ(e.callbacks, nullptr);
    EXPECT_EQ(e.callbackCount, 0u);
    EXPECT_EQ(e.callbackCapacity, 0u);
}

#include "runtime/resourcesystem/CFPackageHandler.h"

TEST_F(ResourceBindingTest, UnbindingMarksAwaitedPackagesAndKeepsSecondaryTies)
{
    CFPackageHandler::Create();
    CFPackageHandler* h = CFPackageHandler::Instance();
    ASSERT_NE(h, nullptr);
    struct Case
    {
        const char* what;
        bool awaited;
        uint32_t flags; // primary package set, tied to the secondary one
        bool secondaryIsThis;
        bool marked;
    };
    const Case cases[] = {
        {"own package, not awaited", false, 0, false, false},
        {"own package, awaited again", true, 0, false, true},
        {"tied to this secondary", true, RESF_SECONDARY | RESF_SECONDARY_TABLE, true, true},
        {"primary set, secondary elsewhere", false, RESF_SECONDARY | RESF_SECONDARY_TABLE, false, false},
    };
    uint32_t name = 100;
    for (const Case& c : cases)
    {
        ++name;
        Provide(name, 40);
        // Tied to this package as its secondary one: it lives in this package's table.
        const uint32_t primary = c.secondaryIsThis ? qkNameHash("elsewhere") : entry.nameHash;
        CFResource* r = new CFResource(primary, name, 40);
        r->m_secondary = c.secondaryIsThis ? entry.nameHash : qkNameHash("third");
        r->m_flags |= c.flags;
        manager->Register(r, true, true);
        entry.flags |= PKG_BINDS_ALL; // binds whatever its table holds
        ASSERT_EQ(manager->TryBind(r, &entry), 1) << c.what;
        entry.flags &= ~PKG_BINDS_ALL;
        const uint32_t table = r->TablePackage();
        h->SetWaitedHash(c.awaited ? entry.nameHash : 0);
        if (r->TablePackage() == entry.nameHash)
            manager->UnbindPackage(&entry);
        else
        {
            // Bound here but kept in another package's table: unbinding that one releases it.
            PackageEntry other;
            other.nameHash = r->TablePackage();
            manager->UnbindPackage(&other);
        }
        EXPECT_FALSE(r->Loaded()) << c.what;
        EXPECT_EQ((r->m_flags & RESF_UNLOAD_MARK) != 0, c.marked) << c.what;
        EXPECT_EQ(r->m_flags & RESF_BINDING, 0u) << c.what;
        EXPECT_EQ(r->TablePackage(), table) << c.what; // a tie to this secondary package stays
        EXPECT_TRUE(r->m_flags & RESF_REGISTERED) << c.what;
        // Offered again, the mark goes.
        entry.flags |= PKG_BINDS_ALL;
        EXPECT_EQ(manager->TryBind(r, &entry), 1) << c.what;
        entry.flags &= ~PKG_BINDS_ALL;
        EXPECT_EQ(r->m_flags & RESF_UNLOAD_MARK, 0u) << c.what;
        r->Release();
    }
    h->SetWaitedHash(0);
    CFPackageHandler::Destroy();
}
