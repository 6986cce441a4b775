// The particle system's load callbacks: the sheet follows Texture as it loads and unloads, and with
// CreateWithPackage the buffers follow the node's package.
#include <gtest/gtest.h>

#include "ParticleTestWorld.h"
#include "effects/CFBehaviourTrailParticleSystem.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/ResWarehouse.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/Sector.h"

namespace
{
// Adds a resource warehouse and manager around the particle world for every test here. TearDown
// destroys them in the reverse order of creation.
class LoadCallbackWorld : public ParticleWorld
{
  protected:
    void SetUp() override
    {
        ParticleWorld::SetUp();
        ResWarehouse::Create(16, 1);
        ResourceManager::CreateWith(64, 4);
    }
    void TearDown() override
    {
        ResourceManager::Destroy();
        ResWarehouse::Destroy();
        ParticleWorld::TearDown();
    }
};
} // namespace

// Activate looks up the texture by name hash and registers a callback on it before it loads. An
// unload clears the sheet's 0x02 bit, and a load cuts 4 x 2 = 8 frames. Frame 5 is row 1, column
// 1, so its corner is at u = 1/4, v = 1/2.
TEST_F(LoadCallbackWorld, ATextureLoadedAfterActivationCutsTheSheet)
{
    CFBehaviourParticleSystem s(Placed("sheet", {0, 0, 0, 1}));
    s.textureNameHash = qkNameHash("smoke_sheet");
    s.params.sheetColumns = 4;
    s.params.sheetRows = 2;
    s.Activate(nullptr, nullptr, nullptr);
    ASSERT_NE(s.textureCallback, nullptr);
    CFResource* texture = s.textureCallback->resource;
    ASSERT_NE(texture, nullptr);
    EXPECT_FALSE(texture->Loaded());
    // The test holds its own reference so that the texture outlives Deactivate. Afterwards that
    // held reference is the only one left.
    texture->AddRef(); // kept to check the release below

    // Unloaded: the sheet is emptied; loaded again: cut into the columns and rows as they stand.
    texture->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
    EXPECT_EQ(s.sheet.sheetFlags & 0x02, 0);
    texture->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    EXPECT_EQ(s.sheet.frameCount, 8);
    EXPECT_NE(s.sheet.sheetFlags & 0x02, 0);
    const FrameRect frame5 = s.sheet.GetFrame(5);
    EXPECT_FLOAT_EQ(frame5.uMin, 0.25f); // row 1, column 1
    EXPECT_FLOAT_EQ(frame5.vMin, 0.5f);

    // Deactivation removes the callback and drops the system's reference.
    s.Deactivate();
    EXPECT_EQ(s.textureCallback, nullptr);
    EXPECT_EQ(texture->m_callbacks, nullptr);
    EXPECT_EQ(texture->m_refs, 1);
    texture->Release();
}

// With createWithPackage, InitialiseStage registers on the node's package resource instead of
// making buffers. Each load makes buffers with the default capacity of 50, each unload frees them
// and empties the count, and ShutdownStage drops both the callback and the buffers.
TEST_F(LoadCallbackWorld, CreateWithPackageMakesBuffersOnlyWhileThePackageIsLoaded)
{
    CFWorldNode* n = Placed("packaged", {0, 0, 0, 1});
    CFBehaviourParticleSystem s(n);
    s.params.createWithPackage = true;
    s.InitialiseStage(nullptr, 0);
    ASSERT_NE(s.packageCallback, nullptr);
    EXPECT_EQ(s.particles, nullptr) << "nothing before the package loads";
    CFResource* package = s.packageCallback->resource;
    EXPECT_EQ(package->m_type, QK_RES_CUSTOM);
    EXPECT_EQ(package->m_nameHash, 0u);

    package->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    ASSERT_NE(s.particles, nullptr);
    EXPECT_EQ(s.capacity, 50);
    ASSERT_NE(s.EmitParticle(true), nullptr);
    package->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
    EXPECT_EQ(s.particles, nullptr);
    EXPECT_EQ(s.count, 0);
    package->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    EXPECT_NE(s.particles, nullptr);

    s.ShutdownStage(0);
    EXPECT_EQ(s.packageCallback, nullptr);
    EXPECT_EQ(s.particles, nullptr);
}

// Without the flag the buffers are made at once. With the flag but no resource manager, the system
// also falls back to making them at once.
TEST_F(LoadCallbackWorld, WithoutAPackageOrAManagerTheBuffersAreMadeAtOnce)
{
    CFBehaviourParticleSystem plain(Placed("plain", {0, 0, 0, 1}));
    plain.InitialiseStage(nullptr, 0);
    EXPECT_EQ(plain.packageCallback, nullptr);
    EXPECT_NE(plain.particles, nullptr);
    plain.ShutdownStage(0);

    ResourceManager::Destroy();
    CFBehaviourParticleSystem packaged(Placed("orphan", {0, 0, 0, 1}));
    packaged.params.createWithPackage = true;
    packaged.InitialiseStage(nullptr, 0);
    EXPECT_EQ(packaged.packageCallback, nullptr);
    EXPECT_NE(packaged.particles, nullptr);
    packaged.ShutdownStage(0);
    // The manager is recreated so that TearDown has one to destroy.
    ResourceManager::CreateWith(64, 4);
}

// The trail sheet is cut from the column and row counts current at load time, so rows changed
// after the unload count: 2 x 3 = 6 frames.
TEST_F(LoadCallbackWorld, TheTrailSheetFollowsTrailTexture)
{
    CFBehaviourTrailParticleSystem s(Placed("trail", {0, 0, 0, 1}));
    s.trailTextureNameHash = qkNameHash("streak_sheet");
    s.trail.trailSheetColumns = 2;
    s.Activate(nullptr, nullptr, nullptr);
    ASSERT_NE(s.trailTextureCallback, nullptr);
    CFResource* texture = s.trailTextureCallback->resource;
    texture->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
    EXPECT_EQ(s.trailSheet.sheetFlags & 0x02, 0);
    s.trail.trailSheetRows = 3;
    texture->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    EXPECT_EQ(s.trailSheet.frameCount, 6);
    EXPECT_EQ(s.textureCallback, nullptr) << "no Texture named";
    s.Deactivate();
    EXPECT_EQ(s.trailTextureCallback, nullptr);
}

// CopyStateFrom gives the copy its own callback record on its own node's package, with the same
// function and the copy as user. Copying from a system with no registration removes the copy's
// registration.
TEST_F(LoadCallbackWorld, CopiedStateMovesThePackageRegistration)
{
    CFBehaviourParticleSystem source(Placed("source", {0, 0, 0, 1}));
    source.params.createWithPackage = true;
    source.InitialiseStage(nullptr, 0);
    ASSERT_NE(source.packageCallback, nullptr);
    CFResource* package = source.packageCallback->resource;

    // A plain copy takes a registration of its own on its own node's package.
    CFBehaviourParticleSystem copy(Placed("copy", {0, 0, 0, 1}));
    copy.InitialiseStage(nullptr, 0);
    ASSERT_EQ(copy.packageCallback, nullptr);
    copy.CopyStateFrom(&source);
    ASSERT_NE(copy.packageCallback, nullptr);
    EXPECT_NE(copy.packageCallback, source.packageCallback);
    EXPECT_EQ(copy.packageCallback->user, &copy);
    EXPECT_EQ(copy.packageCallback->fn, source.packageCallback->fn);
    EXPECT_EQ(copy.packageCallback->resource, package) << "both nodes sit in one sector";
    package->NotifyCallbacks(RES_EVENT_UNLOADING, nullptr);
    EXPECT_EQ(copy.particles, nullptr) << "the copy's buffers now follow the package";
    package->NotifyCallbacks(RES_EVENT_LOADED, nullptr);
    EXPECT_NE(copy.particles, nullptr);

    // Copying from a system without one drops the registration.
    CFBehaviourParticleSystem plain(Placed("plain", {0, 0, 0, 1}));
    plain.InitialiseStage(nullptr, 0);
    copy.CopyStateFrom(&plain);
    EXPECT_EQ(copy.packageCallback, nullptr);

    // Each system is shut down so that its package callback is removed before the fixture destroys
    // the manager.
    copy.ShutdownStage(0);
    plain.ShutdownStage(0);
    source.ShutdownStage(0);
}
