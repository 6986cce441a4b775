// The game's main object: the order of its set-up steps, the values it hands the framework, the title
// with the user's id, and its classes registered under the framework's names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/GameIdentity.h"
#include "app/contexts/FrameworkClasses.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkGameHooks.h"
#include "framework/menu/MenuComponent_LeaderboardDisplay.h"
#include "support/LogCapture.h"
#include "framework/utils/BuildInformation.h"
#include "game/app/GameApplication.h"
#include "game/app/GameModes.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"

namespace
{
// Records the order in which Configure calls its virtual steps. FillIdentity still forwards to the
// game's own so the identity gets filled, while PlatformSetUp and SetUp only record, so none of
// their real work runs here.
class RecordingApplication : public GameApplication
{
  public:
    void FillIdentity(GameIdentityRecord** identity, uint8_t** flags) override
    {
        steps.push_back("FillIdentity");
        GameApplication::FillIdentity(identity, flags);
    }
    void PlatformSetUp() override { steps.push_back("PlatformSetUp"); }
    void SetUp() override { steps.push_back("SetUp"); }

    std::vector<std::string> steps;
};

// The kernel's default heap for the factories' objects, made here when no test made it before.
class KernelHeapScope
{
  public:
    KernelHeapScope()
    {
        // The heap is made and later shut down only when no default heap exists yet, so a heap
        // made by an earlier test is left alone. The heap's size is 8u << 20 = 8,388,608 bytes.
        own = qkGetDefaultHeap() == nullptr;
        if (own)
            qkInitMemory(nullptr, 8u << 20, 0, 0);
    }
    ~KernelHeapScope()
    {
        if (own)
            qkShutdownMemory();
    }

  private:
    bool own = false;
};
} // namespace

TEST(GameApplication, ConfigureFillsTheIdentityBeforeTheSetUps)
{
    RecordingApplication application;
    GameIdentityRecord* identity = nullptr;
    uint8_t* flags = nullptr;
    application.Configure(&identity, &flags);
    // FillIdentity must come first, then PlatformSetUp, then SetUp.
    EXPECT_EQ(application.steps, (std::vector<std::string>{"FillIdentity", "PlatformSetUp", "SetUp"}));
    ASSERT_NE(identity, nullptr);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(identity->supportedLanguages, 0x802u);
    EXPECT_EQ(identity->defaultLanguage, 11);
    EXPECT_STREQ(identity->title, "Korvo");
    EXPECT_EQ(*flags, 0);
}

TEST(GameApplication, SetUpHandsTheFrameworkItsValues)
{
    // SetUp writes into framework-wide hooks and build information. Clearing both first means
    // every value checked comes from this call. Clearing them afterwards, together with the build
    // identity, keeps the values out of later tests.
    ResetFrameworkGameHooks();
    ClearBuildInformation();
    GetGameApplication()->SetUp();

    const FrameworkGameHooks& hooks = GetFrameworkGameHooks();
    EXPECT_EQ(hooks.gameSaveDataSize, 6048);
    EXPECT_EQ(hooks.gameSaveFormat, 2);
    EXPECT_EQ(hooks.frameworkSetting, 1);
    EXPECT_EQ(hooks.achievementCount, 12);
    EXPECT_FLOAT_EQ(hooks.networkTimeout, 3000.0f);
    EXPECT_EQ(hooks.networkRetries, 5);
    const BuildInformation& build = GetBuildInformation();
    for (uint32_t id : build.ids)
        EXPECT_EQ(id, 700001u);
    EXPECT_EQ(build.numberA, 1);
    EXPECT_EQ(build.numberB, 1);
    EXPECT_STREQ(build.dateText, "Jul 20 2012");
    EXPECT_STREQ(build.timeText, "16:30:27");
    EXPECT_STREQ(build.windowTitle, "Korvo");
    EXPECT_EQ(build.formatKind, 0);
    // SetUp also sets the debug settings' transition number and player count.
    EXPECT_EQ(GetDebugSettings()->transitionNumber, 9);
    EXPECT_EQ(GetDebugSettings()->playerCount, 1);

    ResetFrameworkGameHooks();
    ClearBuildInformation();
    SetBuildIdentity(nullptr);
}

// The start-up hook registers the menus' three boards, in board order, however often it runs; the step-3
// hook asks nothing of an online layer with no state attached, and says nothing about it.
TEST(GameApplication, TheFrameworkHooksRegisterTheBoards)
{
    using namespace tarsktech::framework::menu;
    ResetFrameworkGameHooks();
    ClearFrameworkLeaderboards();
    GetGameApplication()->SetUp();
    const FrameworkGameHooks& hooks = GetFrameworkGameHooks();
    ASSERT_NE(hooks.startup, nullptr);
    ASSERT_NE(hooks.startupStep3, nullptr);
    ASSERT_NE(hooks.shutdown, nullptr);
    ASSERT_NE(hooks.achievementStart, nullptr);
    ASSERT_NE(hooks.achievementEnd, nullptr);
    // Before the start-up hook runs, board 3 has no index.
    EXPECT_EQ(FrameworkLeaderboardIndex(3), -1);
    hooks.startup();
    // The hook runs twice, yet boards 3, 4 and 5 hold indices 0, 1 and 2, so the second run added
    // no duplicates.
    hooks.startup();
    EXPECT_EQ(FrameworkLeaderboardIndex(3), 0);
    EXPECT_EQ(FrameworkLeaderboardIndex(4), 1);
    EXPECT_EQ(FrameworkLeaderboardIndex(5), 2);
    {
        // The capture collects log text while it is in scope; empty text shows that the step-3
        // hook, given null, logs nothing.
        LogCapture log;
        hooks.startupStep3(nullptr);
        EXPECT_EQ(LogCapture::Text(), "");
    }
    // These two hooks are only called; the test checks nothing but that they return.
    hooks.achievementEnd(nullptr);
    hooks.shutdown();
    ClearFrameworkLeaderboards();
    ResetFrameworkGameHooks();
    ClearBuildInformation();
    SetBuildIdentity(nullptr);
}

// The id is never cut: two users with long ids must not share a save file.
TEST(GameApplication, UserTitleKeepsTheWholeIdWithinThirtyOneCharacters)
{
    struct Case
    {
        const char* title;
        uint32_t id;
        const char* expected;
    };
    // The title is cut to at most 23 characters, then cut further so the id fits within 31. The id
    // is formatted as signed, so 0xFFFFFFFF prints as -1. For example, 23 characters plus
    // "1234567890" would be 33, so the title keeps 21 characters. With -2147483648 (11
    // characters), the title keeps 20.
    const Case cases[] = {
        {"Korvo", 0, "Korvo0"},
        {"Korvo", 16016, "Korvo16016"},
        {"Korvo", 0xFFFFFFFFu, "Korvo-1"},
        {"Korvo", 0x80000000u, "Korvo-2147483648"},
        {"abcdefghijklmnopqrst", 16016, "abcdefghijklmnopqrst16016"},
        {"abcdefghijklmnopqrstuvw", 16016, "abcdefghijklmnopqrstuvw16016"},
        {"abcdefghijklmnopqrstuvw", 1234567890, "abcdefghijklmnopqrstu1234567890"},
        {"abcdefghijklmnopqrstuvw", 0x80000000u, "abcdefghijklmnopqrst-2147483648"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 0, "abcdefghijklmnopqrstuvw0"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 16016, "abcdefghijklmnopqrstuvw16016"},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", 0xFFFFFFFFu, "abcdefghijklmnopqrstuvw-1"},
    };
    for (const Case& c : cases)
    {
        char out[32];
        // Filling the buffer with 'x' first means a missing terminator or a tail that was never
        // written would show up in the checks below.
        std::memset(out, 'x', sizeof out);
        FormatUserTitle(out, sizeof out, c.title, c.id);
        EXPECT_STREQ(out, c.expected) << c.title << " " << c.id;
        // At most 31 characters leaves room for the terminator in the 32-byte buffer.
        EXPECT_LE(std::strlen(out), 31u);
    }
}

TEST(GameModeClasses, ReRegisteredNamesKeepOneEntryWithTheGamesClass)
{
    KernelHeapScope heap;
    // The factory tables, 64 entries each, are made here only when none exist (capacity 0), and
    // they are destroyed at the end only in that case.
    const bool ownTables = GetModeFactoryTable()->capacity == 0;
    if (ownTables)
    {
        CreateModeFactoryTable(64);
        CreateRefCountedFactoryTable(64);
    }
    RegisterFrameworkModes();
    RegisterFrameworkClasses();

    struct Case
    {
        const char* name;
        bool mode;
        uint32_t size;
        uint32_t alignment;
        bool (*isGames)(void* made);
    };
    // Each name the framework registers is paired with the game class expected to replace it,
    // along with its size and alignment. isGames casts the untyped result to the framework base
    // class first, because dynamic_cast needs a pointer to a polymorphic type.
    const Case cases[] = {
        {"tarsktech::framework::mode::Game", true, sizeof(GameMode), 16,
         [](void* m) { return dynamic_cast<GameMode*>(static_cast<CFMode*>(m)) != nullptr; }},
        {"tarsktech::framework::mode::FrontEnd", true, sizeof(GameFrontEndMode), 16,
         [](void* m) { return dynamic_cast<GameFrontEndMode*>(static_cast<CFMode*>(m)) != nullptr; }},
        {"tarsktech::framework::mode::Global", true, sizeof(GameGlobalMode), 16,
         [](void* m) { return dynamic_cast<GameGlobalMode*>(static_cast<CFMode*>(m)) != nullptr; }},
        {"tarsktech::framework::mode::BootLoad", true, sizeof(GameBootLoadMode), 16,
         [](void* m) { return dynamic_cast<GameBootLoadMode*>(static_cast<CFMode*>(m)) != nullptr; }},
        {"tarsktech::framework::mode::GameLevel", true, sizeof(GameLevelMode), 16,
         [](void* m) { return dynamic_cast<GameLevelMode*>(static_cast<CFMode*>(m)) != nullptr; }},
        {"CFMode_FullScreenToggle", true, sizeof(GameFullScreenToggleMode), alignof(GameFullScreenToggleMode),
         [](void* m) { return dynamic_cast<GameFullScreenToggleMode*>(static_cast<CFMode*>(m)) != nullptr; }},
        {"CFDisplayContext", false, sizeof(GameDisplayContext), 16,
         [](void* m) { return dynamic_cast<GameDisplayContext*>(static_cast<CFRefCounted*>(m)) != nullptr; }},
    };
    const uint32_t modeCount = GetModeFactoryTable()->count;
    const uint32_t countedCount = GetRefCountedFactoryTable()->count;
    std::vector<ClassFactoryEntry*> before;
    for (const Case& c : cases)
    {
        const uint32_t hash = qkNameHash(c.name);
        // The entry pointers are kept so that, after the game registers, the test can check the
        // same entries were overwritten.
        before.push_back(c.mode ? FindModeFactory(hash) : FindRefCountedFactory(hash));
        ASSERT_NE(before.back(), nullptr) << c.name;
    }

    RegisterGameModeClasses();

    // Equal counts show that registering the game's classes under names already taken adds no
    // entries.
    EXPECT_EQ(GetModeFactoryTable()->count, modeCount);
    EXPECT_EQ(GetRefCountedFactoryTable()->count, countedCount);
    // Allocations from a heap too small for any of the classes fail.
    KernelHeap* tiny = qkFindHeap(qkCreateHeap("game class test", nullptr, 64, 0x1, 0, 0, 0));
    ASSERT_NE(tiny, nullptr);
    const AllocDesc noRoom = {tiny, "Tests", QK_ALLOC_NO_RETRY, 0, QK_PLACE_AUTO, nullptr};
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        const uint32_t hash = qkNameHash(c.name);
        ClassFactoryEntry* entry = c.mode ? FindModeFactory(hash) : FindRefCountedFactory(hash);
        ASSERT_EQ(entry, before[i]) << c.name;
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_EQ(entry->size, c.size) << c.name;
        EXPECT_EQ(entry->alignment, c.alignment) << c.name;
        EXPECT_EQ(entry->flags, 0u) << c.name;
        void* made = entry->create(0, 0, nullptr, entry);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_TRUE(c.isGames(made)) << c.name;
        // Modes are deleted directly, while reference-counted objects are released instead.
        if (c.mode)
            delete static_cast<CFMode*>(made);
        else
            static_cast<CFRefCounted*>(made)->Release();
        // A failed allocation makes create return null, and placement creation from null memory
        // also returns null.
        EXPECT_EQ(entry->create(0, 0, &noRoom, entry), nullptr) << c.name;
        EXPECT_EQ(entry->placementCreate(nullptr), nullptr) << c.name;
    }
    qkDestroyHeap(tiny);
    if (ownTables)
        DestroyFactoryTables();
}
