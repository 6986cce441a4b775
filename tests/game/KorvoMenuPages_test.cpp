// The front end's pages as built: the menu world runs as korvo's only world, started from the project root;
// and in this process Enter on "Play", "Solo", the Language category and level 1 walks to the level's start
// page, where every page id the game's scripts move to is a page of the main menus and every node they look
// up by name is in the pages' sector, the menu items among them as items.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoStderr.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "game/progress/ProfileBlock.h"
#include "game/script/HistoryPopulator.h"
#include "game/play/GameScriptHelpers.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "support/DisplaySkip.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using namespace tarsktech::framework::menu;

namespace
{
// The pages the scripts and the front end's items move to.
// No page 0: the menus take 0 for no page (a move to it moves nowhere).
const int32_t kMpPageIds[] = {2,  3,  4,  19, 21, 23, 24, 42, 43, 44, 45, 46, 47, 48,
                              49, 50, 51, 52, 53, 55, 56, 57, 61, 63, 69, 70, 71, 74};

enum class MpKind
{
    Node,    // any node
    Overlay, // a node with an overlay the scripts set
    Item,    // a menu item the scripts lock, hide or index
};

struct MpName
{
    std::string name;
    MpKind kind;
};

// Every node the front-end scripts look up by name.
std::vector<MpName> MpNames()
{
    std::vector<MpName> names = {
        {"FE_000_Head_String", MpKind::Overlay},
        {"AL_HeaderText_Fade_In", MpKind::Node},
        {"FE_019_01_Solo_Progress_Lang", MpKind::Overlay},
        {"FE_019_02_Solo_Progress_Num", MpKind::Overlay},
        {"FE_019_03_Solo_Progress_Log", MpKind::Overlay},
        {"FE_019_04_Solo_Progress_Vis", MpKind::Overlay},
        {"FE_019_05_Solo_Progress_Mem", MpKind::Overlay},
        {"FE_021_Solo_Pass_Mark_Value", MpKind::Overlay},
        {"FE_021_Solo_High_Score_Value", MpKind::Overlay},
        {"FE_022_Title", MpKind::Overlay},
        {"FE_022_Text", MpKind::Overlay},
        {"FE_023_Target_Score_Dynamic", MpKind::Overlay},
        {"FE_027_Coach_Pass_Mark_Value", MpKind::Overlay},
        {"FE_027_Coach_High_Score_Value", MpKind::Overlay},
        {"FE_028_Test_Last_Result_Value", MpKind::Overlay},
        {"FE_028_Test_Best_Result_Value", MpKind::Overlay},
        {"Bronze_Btn", MpKind::Item},
        {"Silver_Btn", MpKind::Item},
        {"Gold_Btn", MpKind::Item},
        {"Silver_Icon", MpKind::Overlay},
        {"Gold_Icon", MpKind::Overlay},
        {"FE_032_Exam_Results_Advice", MpKind::Overlay},
        {"FE_030_04_Certificate_Name", MpKind::Overlay},
        {"FE_030_04_Certificate_Date", MpKind::Overlay},
        {"FE_030_04_Certificate_Result", MpKind::Overlay},
        {"FE_030_List_Box", MpKind::Item},
        {"FE_031_Certificate_Name", MpKind::Overlay},
        {"FE_031_Certificate_Date", MpKind::Overlay},
        {"FE_031_Certificate_Result", MpKind::Overlay},
        {"CP_030_Resolution_Value", MpKind::Overlay},
    };
    char name[64];
    for (int level = 1; level <= 20; ++level)
    {
        snprintf(name, sizeof name, "FE_020_Level_%02d", level);
        names.push_back({name, MpKind::Item});
        snprintf(name, sizeof name, "FE_020_Level_Stars_%02d", level);
        names.push_back({name, MpKind::Overlay});
    }
    // The coach's category icons, one a game of the category.
    const struct
    {
        const char* prefix;
        int games;
    } categories[] = {{"Lang", 7}, {"Num", 7}, {"Vis", 3}, {"Mem", 3}, {"Log", 7}};
    for (const auto& c : categories)
        for (int j = 0; j < c.games; ++j)
        {
            snprintf(name, sizeof name, "%s_Icon_%02d", c.prefix, j);
            names.push_back({name, MpKind::Overlay});
        }
    for (int i = 0; i <= 6; ++i)
    {
        snprintf(name, sizeof name, "%02d_Btn", i);
        names.push_back({name, MpKind::Item});
        snprintf(name, sizeof name, "%02d_Text", i);
        names.push_back({name, MpKind::Overlay});
        snprintf(name, sizeof name, "%02d_Icon", i);
        names.push_back({name, MpKind::Overlay});
    }
    return names;
}

MenuSystem* MpMainMenus()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (registry->entries[i].menu && std::strcmp(registry->entries[i].menu->name, "Main Menus") == 0)
            return registry->entries[i].menu;
    return nullptr;
}

// The active top page and its highlighted item, or null.
MenuPage* MpTop(uint32_t* item)
{
    MenuSystem* menus = MpMainMenus();
    MenuPage* top = menus ? menus->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive)
        return nullptr;
    MenuItem* highlighted = top->HighlightedItem();
    *item = highlighted && highlighted->node ? highlighted->node->NameHash() : 0;
    return top;
}

struct MpStep
{
    int key;
    int32_t page;
    const char* item;
};

// What the run saw, in room taken before it: the names and pages it missed, and page 3's locked items.
struct MpSeen
{
    size_t done = 0;
    int keyFrame = -1;
    int settle = 0;
    std::vector<int32_t> missingPages;
    std::vector<size_t> missingNames; // indices into the name table
    std::vector<size_t> wrongKinds;
    int lockedOnPage3 = -1;
    int levelsOpen = -1; // on the level grid: how many of the twenty are open, and whether level 1 is
    bool levelOneOpen = false;
    bool historyPopulator = false;
    bool checked = false;
};

const MpStep kMpSteps[] = {{0, 2, "Play"},
                           {PL_VK_RETURN, 3, "Solo"},
                           {PL_VK_RETURN, 42, "Solo_Lang"},
                           {PL_VK_RETURN, 45, "FE_020_Level_01"},
                           {PL_VK_RETURN, 46, "Start_046"}};
constexpr size_t kMpStepCount = sizeof kMpSteps / sizeof kMpSteps[0];

std::vector<MpName>* g_mpNames = nullptr;
MpSeen* g_mpSeen = nullptr;

void MpCheck(MenuPage* top)
{
    MpSeen& seen = *g_mpSeen;
    MenuSystem* menus = MpMainMenus();
    for (int32_t id : kMpPageIds)
        if (!menus->FindPage(id))
            seen.missingPages.push_back(id);
    Sector* sector = top->node ? top->node->NodeSector() : nullptr;
    for (size_t i = 0; i < g_mpNames->size(); ++i)
    {
        const MpName& want = (*g_mpNames)[i];
        CFWorldNode* node = sector ? sector->FindNodeByName(want.name.c_str()) : nullptr;
        if (!node)
        {
            seen.missingNames.push_back(i);
            continue;
        }
        tarsktech::overlay::BehaviourOverlay* overlay = GetNodeMenuOverlay(node);
        const bool ok =
            want.kind == MpKind::Node ||
            (overlay && (want.kind == MpKind::Overlay || overlay->IsA(MenuItem::ClassNameHash())));
        if (!ok)
            seen.wrongKinds.push_back(i);
    }
    // The certificate list's populator node is the game's history populator, not a bare data table.
    CFWorldNode* history = sector ? sector->FindNodeByName("FE_030_History") : nullptr;
    if (history && history->data)
        for (CFBehaviour* b = history->Behaviours().behaviours[0]; b; b = history->Behaviours().NextBehaviour(b))
            seen.historyPopulator = seen.historyPopulator || b->IsA(HistoryPopulatorWorldNode::ClassNameHash());
    seen.checked = true;
}

bool MpFrame(KorvoInProcessRun*, int, DisplayManager*)
{
    MpSeen& seen = *g_mpSeen;
    const MpStep& step = kMpSteps[seen.done];
    plInputInjectFocus(true); // the offscreen window is never given the focus keyboard reading waits for
    if (step.key && seen.keyFrame >= 0 && seen.keyFrame < 8)
    {
        if (seen.keyFrame == 0)
            plInputInjectKey(step.key, true);
        else if (seen.keyFrame == 4)
            plInputInjectKey(step.key, false);
        ++seen.keyFrame;
        return false;
    }
    uint32_t item = 0;
    MenuPage* top = MpTop(&item);
    if (!top || top->pageId != step.page || item != qkNameHash(step.item) || ++seen.settle < 20)
        return false;
    seen.settle = 0;
    if (step.page == 3)
    {
        seen.lockedOnPage3 = 0;
        for (uint32_t i = 0; top->items && i < top->items->Count(); ++i)
            if (MenuItem* it = top->items->At(i); it && it->IsLocked())
                ++seen.lockedOnPage3;
    }
    if (step.page == 45)
    {
        seen.levelsOpen = 0;
        Sector* sector = top->node ? top->node->NodeSector() : nullptr;
        for (int level = 1; sector && level <= 20; ++level)
        {
            char name[32];
            std::snprintf(name, sizeof name, "FE_020_Level_%02d", level);
            CFWorldNode* node = sector->FindNodeByName(name);
            tarsktech::overlay::BehaviourOverlay* overlay = node ? GetNodeMenuOverlay(node) : nullptr;
            if (!overlay || !overlay->IsA(MenuItem::ClassNameHash()))
                continue;
            const bool open = !static_cast<MenuItem*>(overlay)->IsLocked();
            seen.levelsOpen += open;
            if (level == 1)
                seen.levelOneOpen = open;
        }
    }
    if (++seen.done == kMpStepCount)
    {
        MpCheck(top);
        return true;
    }
    seen.keyFrame = kMpSteps[seen.done].key ? 0 : -1;
    return false;
}

std::string MpProjectRoot()
{
    return std::filesystem::path(KORVO_CONTENT_SOURCE_DIR).parent_path().string();
}
} // namespace

TEST(KorvoMenuPages, TheMenuWorldRunsToItsTimeoutFromTheProjectRoot)
{
    KorvoTempFolder temp("korvo-menupages");
    ASSERT_TRUE(temp.Made());
    const std::string packages =
        std::filesystem::relative(std::string(KORVO_CONTENT_DIR) + "/packages", MpProjectRoot()).string();
    ASSERT_FALSE(packages.empty());
    ASSERT_NE(packages[0], '/');
    const std::string outputPath = temp.Path() + "/w_Menu.txt";
    const pid_t pid = StartKorvo({"addsearchpath=" + packages, "world=w_Menu", "timeout=2"}, outputPath, "",
                                 "offscreen", MpProjectRoot());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForKorvoExit(pid, &status));
    const std::string output = ReadKorvoOutput(outputPath);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("world w_menu enters load state 4 (running)"), std::string::npos) << output;
    for (const char* fault : {"ERROR", "failed", "unknown action", "allocations live", "could not"})
        EXPECT_EQ(output.find(fault), std::string::npos) << fault << "\n" << output;
}

TEST(KorvoMenuPages, EnterWalksToALevelStartAndEveryNamedPageAndNodeIsBuilt)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    std::vector<MpName> names = MpNames();
    MpSeen seen;
    // Room for every miss, taken before the run (its heaps are not the test's).
    seen.missingPages.reserve(sizeof kMpPageIds / sizeof kMpPageIds[0]);
    seen.missingNames.reserve(names.size());
    seen.wrongKinds.reserve(names.size());
    g_mpNames = &names;
    g_mpSeen = &seen;
    KorvoTempFolder temp("korvo-menupages-walk");
    ASSERT_TRUE(temp.Made());
    ResetAllProfiles(); // a fresh player: no level passed yet
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.frame = MpFrame;
    StderrToFile caught(temp.Path() + "/log.txt");
    const bool ran = RunKorvoInProcess(&run, {});
    const std::string log = caught.Take();
    g_mpNames = nullptr;
    g_mpSeen = nullptr;
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    // The Language category chose its category and first game through the game's own scripts.
    for (const char* line :
         {"Korvo_set_category CALLED 0", "Setting category to Language", "setting game to alphabet action!!"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_TRUE(seen.levelOneOpen) << "level 1 is open to a new player";
    EXPECT_EQ(seen.levelsOpen, 1) << "levels 2 to 20 are locked until level 1 is passed";
    ASSERT_EQ(seen.done, kMpStepCount)
        << "stopped before page " << kMpSteps[seen.done].page << " showed " << kMpSteps[seen.done].item;
    EXPECT_EQ(seen.lockedOnPage3, 0) << "Coach and IQ Test are open from the start";
    ASSERT_TRUE(seen.checked);
    EXPECT_TRUE(seen.historyPopulator) << "FE_030_History does not carry the certificate list's populator";
    for (int32_t id : seen.missingPages)
        ADD_FAILURE() << "no page " << id;
    for (size_t i : seen.missingNames)
        ADD_FAILURE() << "no node " << names[i].name;
    for (size_t i : seen.wrongKinds)
        ADD_FAILURE() << names[i].name << " is not "
                      << (names[i].kind == MpKind::Item ? "an item" : "an overlay");
}
