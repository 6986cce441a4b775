// The world's sound packages: the settings chunk's list becomes package requests owned by the world
// (legacy sound path), which hold the load back until each has loaded or failed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LegacyAudioWorldTest.h"
#include "app/ConfigStore.h"
#include "app/QuietSoundEventPlayer.h"
#include "app/StartupOptions.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

namespace
{

class SoundPackages : public LegacyAudioWorldTest
{
  protected:
    void SetUp() override
    {
        LegacyAudioWorldTest::SetUp();
        // Worlds are rendering modes: the handler lets them own what they ask for.
        CFPackageHandler::SetOwnerIsRendering([](const void*) { return true; });
        handler = CFPackageHandler::Create();
        ASSERT_EQ(handler->Init(), 1);
        world = std::make_unique<CFMode_World>();
        snprintf(world->worldName, sizeof world->worldName, "soundworld");
        world->loadBudgetMs = 0.0f;
    }
    void TearDown() override
    {
        if (world && world->worldFileResource == &file)
            world->worldFileResource = nullptr; // the test's own resource
        world.reset();
        file.m_data = nullptr;
        file.m_size = 0;
        CFPackageHandler::Destroy();
        CFPackageHandler::SetOwnerIsRendering(nullptr);
        LegacyAudioWorldTest::TearDown();
    }
    void List(const char* text)
    {
        snprintf(world->soundPackageList, sizeof world->soundPackageList, "%s", text);
    }
    std::vector<std::string> SlotNames() const
    {
        std::vector<std::string> out;
        for (const PackageEntry* e : world->headerSoundPackages)
            out.push_back(e ? e->name : "");
        return out;
    }
    static bool OwnedBy(const PackageEntry* e, const void* owner)
    {
        for (const PackageEntry::Request& r : e->requests)
            if (r.owner == owner && r.priority != PKG_EMPTY_PRIORITY)
                return true;
        return false;
    }

    CFPackageHandler* handler = nullptr;
    std::unique_ptr<CFMode_World> world;
    CFDataResource file;
    PackageEntry reference;
    std::vector<uint8_t> data;
};

TEST_F(SoundPackages, WordsFillSixSlotsWithRequestsOwnedByTheWorld)
{
    List("  one two   ../escape /abs three four five six");
    testing::internal::CaptureStderr();
    EXPECT_EQ(world->LoadWorldSoundPackages(), 0); // requested, none loaded yet
    const std::string err = testing::internal::GetCapturedStderr();
    // Names leaving the data roots are refused and their slots stay empty; words past six are not taken.
    EXPECT_EQ(SlotNames(), (std::vector<std::string>{"one", "two", "", "", "three", "four"}));
    EXPECT_NE(err.find("\"../escape\" refused"), std::string::npos) << err;
    EXPECT_NE(err.find("\"/abs\" refused"), std::string::npos) << err;
    for (const PackageEntry* e : world->headerSoundPackages)
        if (e)
            EXPECT_TRUE(OwnedBy(e, world.get()));
    EXPECT_EQ(handler->UsedEntries(), 4);

    // Asking again requests nothing more.
    EXPECT_EQ(world->LoadWorldSoundPackages(), 0);
    EXPECT_EQ(handler->UsedEntries(), 4);
    EXPECT_EQ(SlotNames()[2], "");

    // Settled once each has loaded (state 2, or no context needed) or failed (flag 4 or the failed flag).
    world->headerSoundPackages[0]->state = PKG_STATE_LOADED;
    world->headerSoundPackages[1]->flags |= PKG_NO_CONTEXT_NEEDED;
    world->headerSoundPackages[4]->flags |= PKG_NOT_FOUND;
    EXPECT_EQ(world->LoadWorldSoundPackages(), 0);
    EXPECT_FALSE(world->IsReadyToStart(1));
    world->headerSoundPackages[5]->flags |= PKG_FAILED;
    EXPECT_EQ(world->LoadWorldSoundPackages(), 1);
    EXPECT_TRUE(world->IsReadyToStart(1));

    // Removing the world gives the requests back and empties the slots.
    PackageEntry* one = world->headerSoundPackages[0];
    EXPECT_EQ(one->owningMode, world.get());
    world->OnRemoved(0);
    EXPECT_FALSE(OwnedBy(one, world.get()));
    EXPECT_EQ(SlotNames(), std::vector<std::string>(6, ""));
}

TEST_F(SoundPackages, NothingIsRequestedWithoutTheLegacyPathOrAList)
{
    struct Case
    {
        const char* what;
        int32_t legacy;
        const char* list;
    };
    const Case cases[] = {
        {"sound event player path", 0, "one two"},
        {"empty list", 1, ""},
        {"only spaces", 1, "    "},
        {"every word refused", 1, "../a ../b"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        GetKernelStartupSettings()->legacyAudio = c.legacy;
        List(c.list);
        testing::internal::CaptureStderr();
        EXPECT_EQ(world->LoadWorldSoundPackages(), 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(handler->UsedEntries(), 0);
        EXPECT_EQ(SlotNames(), std::vector<std::string>(6, ""));
        EXPECT_TRUE(world->IsReadyToStart(1));
    }
}

TEST_F(SoundPackages, TheLoadWaitsForTheListedPackagesAndThenRuns)
{
    WorldSettingsDesc d;
    d.soundPackages = "sfx_a sfx_b";
    WorldFileBuilder b;
    b.Header().Settings(d).SectorHead({}).NoNodes().End();
    for (bool text : {false, true})
    {
        SCOPED_TRACE(text);
        TearDown();
        SetUp();
        data = b.Form(text);
        file.m_data = data.data();
        file.m_size = uint32_t(data.size());
        world->worldFileResource = &file;
        reference.state = PKG_STATE_LOADED;
        world->referencePackage = &reference;
        for (int i = 0; i < 50; ++i)
            world->RunLoadStates();
        EXPECT_EQ(world->loadState, 1); // the file is read; the sound packages are not ready
        ASSERT_NE(world->headerSoundPackages[1], nullptr);
        EXPECT_STREQ(world->headerSoundPackages[1]->name, "sfx_b");
        world->headerSoundPackages[0]->state = PKG_STATE_LOADED;
        world->headerSoundPackages[1]->flags |= PKG_NOT_FOUND; // a missing one holds nothing back
        for (int i = 0; i < 50 && world->loadState != 4; ++i)
            world->RunLoadStates();
        EXPECT_EQ(world->loadState, 4);
    }
}

// A player that records the banks it is asked to open and answers a token for each.
class BankRecordingPlayer : public QuietSoundEventPlayer
{
  public:
    BankRecordingPlayer() : QuietSoundEventPlayer(1) {}
    void* OpenBank(const char* name) override
    {
        opened.push_back(name);
        return &tokens[opened.size() - 1];
    }

    std::vector<std::string> opened;
    int tokens[8] = {};
};

// Without the legacy path the player opens the banks, in order, into the world's bank slots (at most
// six); the world asks the package handler for nothing. On the legacy path the player is not asked.
TEST_F(SoundPackages, SetSoundBanksOpensBanksThroughThePlayer)
{
    BankRecordingPlayer player;
    SetSoundEventPlayer(&player);
    const char* names[] = {"ambience", "voices", "a", "b", "c", "d", "seventh"};
    GetKernelStartupSettings()->legacyAudio = 0;
    world->SetSoundBanks(names, 7);
    EXPECT_EQ(player.opened, (std::vector<std::string>{"ambience", "voices", "a", "b", "c", "d"}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(world->headerSoundBanks[i], &player.tokens[i]) << i;
    EXPECT_EQ(handler->UsedEntries(), 0);
    for (const PackageEntry* e : world->soundPackages)
        EXPECT_EQ(e, nullptr);

    player.opened.clear();
    GetKernelStartupSettings()->legacyAudio = 1;
    world->SetSoundBanks(names, 1);
    EXPECT_TRUE(player.opened.empty());
    ASSERT_NE(world->soundPackages[0], nullptr);
    EXPECT_STREQ(world->soundPackages[0]->name, "ambience");
    SetSoundEventPlayer(nullptr);
}

} // namespace
