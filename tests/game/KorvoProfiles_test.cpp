// korvo in this process with a scratch user data folder: a level score stored from the front end reaches
// the save file and comes back in the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/transition/MainMenuModule.h"
#include "framework/user/UserManager.h"
#include "game/ProfileBlock.h"
#include "input/qiStorage.h"
#include "framework/utils/BuildInformation.h"
#include <cstring>
#include "app/GameIdentity.h"

namespace
{
constexpr int32_t kKpScore = 777;
constexpr int kKpLoadFrames = 10;       // the load has started by then
constexpr int kKpLoadFrameLimit = 3000; // and is over long before this

struct KpSeen
{
    bool store = false;  // the first run stores; the next reads back
    int frontEnd = -1;   // the frame page 2 showed with a joined user
    int stored = -1;     // the frame the save request was posted
    int32_t score = -1;  // the level score once the load is done
    bool saved = false;  // the save manager finished its write
    char title[32] = {}; // the title the first run saved under
};

CUser* KpJoinedUser()
{
    UserManager* users = GetUserManager();
    PoolVector<CUser*>* joined = users ? users->GetJoinedUsers() : nullptr;
    return joined && joined->Count() > 0 ? (*joined)[0] : nullptr;
}

bool KpFrontEndUp()
{
    MainMenuModule* menus = GetMainMenuModule();
    tarsktech::framework::menu::MenuPage* top = menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    return top && top->state == tarsktech::framework::menu::kPageActive && top->pageId == 2;
}

bool KpFrame(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* seen = static_cast<KpSeen*>(run->user);
    if (seen->frontEnd < 0)
    {
        if (!KpFrontEndUp())
            return frame > 3000;
        if (!KpJoinedUser())
        {
            // The player at the keyboard joins and loads, as the front end's start and its load action do.
            UserJoinedChanged join;
            join.user = GetUserByIndex(0);
            join.joined = 1;
            PostIfChannel(UserChannel, join);
        }
        if (!KpJoinedUser())
            return frame > 3000;
        // The stand-in store's account id follows the loopback slot it got, which other processes on the
        // machine may shift between runs; the next run reads the first run's file as the same player.
        GameIdentityRecord* identity = GetBuildIdentityForUpdate();
        if (seen->store && identity)
            std::memcpy(seen->title, identity->title, sizeof seen->title);
        else if (identity && seen->title[0])
            std::memcpy(identity->title, seen->title, sizeof seen->title);
        MenuStorageRequestEvent load;
        load.user = KpJoinedUser();
        PostIfChannel(StorageChannel, load);
        seen->frontEnd = frame;
        return false;
    }
    GameSaveManager* saves = GetGameSaveManager();
    const bool idle = saves && saves->operation == 4 && saves->deferredCount == 0;
    // The load may wait behind the start-up's storage check; it is over once the manager is idle.
    if (frame < seen->frontEnd + kKpLoadFrames || (!idle && frame < seen->frontEnd + kKpLoadFrameLimit))
        return false;
    if (!seen->store)
    {
        seen->score = GetGameProfile()->GetLevelScore(0, 0);
        return true;
    }
    if (seen->stored < 0)
    {
        GetGameProfile()->RecordLevelScore(0, 0, kKpScore);
        SaveGameDataRequest save;
        save.user = KpJoinedUser();
        PostIfChannel(StorageChannel, save);
        seen->stored = frame;
        return false;
    }
    seen->saved = idle && !AnyProfileChanged();
    return seen->saved && frame > seen->stored + 10;
}

// The save files of the scratch folder whose names end in " 0.save".
std::vector<std::filesystem::path> KpSaveFiles(const std::string& home)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
    {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 7 && name.compare(name.size() - 7, 7, " 0.save") == 0)
            files.push_back(entry.path());
    }
    return files;
}
} // namespace

TEST(KorvoProfiles, AStoredScoreComesBackInTheNextRun)
{
    if (!getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "no SDL_VIDEODRIVER set for a display";
    std::string home = (std::filesystem::temp_directory_path() / "korvo-profiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);

    KpSeen first;
    first.store = true;
    KorvoInProcessRun run1;
    run1.frame = KpFrame;
    run1.user = &first;
    ASSERT_TRUE(RunKorvoInProcess(&run1, {}, {}, &home)) << "no window";
    EXPECT_EQ(run1.failure, "");
    ASSERT_GE(first.frontEnd, 0) << "page 2 never showed with a joined user";
    EXPECT_TRUE(first.saved);

    const std::vector<std::filesystem::path> files = KpSaveFiles(home);
    ASSERT_EQ(files.size(), 1u) << "one save file of user 0";
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("Korvo", 0), 0u) << name;
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), QI_SAVE_HEADER_SIZE + 6048u);
    const uint8_t* data = file.data() + QI_SAVE_HEADER_SIZE; // the save data after the storage's header
    for (int32_t i = 0; i < kProfileRecordCount; ++i)
        EXPECT_EQ(data[32 + kProfileRecordSize * size_t(i) + kProfileChanged], 0) << i;
    // Language level 0's score, little-endian at the record's byte 152.
    EXPECT_EQ(data[32 + 152] | data[32 + 153] << 8, kKpScore);

    ResetAllProfiles(); // what the next run knows comes from the file
    KpSeen second;
    std::memcpy(second.title, first.title, sizeof second.title);
    KorvoInProcessRun run2;
    run2.frame = KpFrame;
    run2.user = &second;
    ASSERT_TRUE(RunKorvoInProcess(&run2, {}, {}, &home)) << "no window";
    EXPECT_EQ(run2.failure, "");
    ASSERT_GE(second.frontEnd, 0);
    EXPECT_EQ(second.score, kKpScore) << "the load did not give the score back";
    ResetAllProfiles();
    std::filesystem::remove_all(home);
}
