// A game script action named by the front end's data: a variant of the menu world whose first page's Play
// item also lists "korvo_set_mini_game_level m_level=3". In a korvo run in this process, Enter on the item
// calls the record's handler once with level 3, and the run logs no fault. The framework string table
// answers the front end's labels meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "../KorvoInProcess.h"
#include "../KorvoProcess.h"
#include "../KorvoStderr.h"
#include "../KorvoWorldVariant.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/transition/MainMenuModule.h"
#include "game/play/GameScriptHelpers.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "registry/CFActionListEntry.h"
#include "support/DisplaySkip.h"
#include "world/CFWorldNode.h"

using namespace tarsktech::framework::menu;

namespace
{
constexpr uint32_t kMiniGameLevelKey = 0x63C4C623u; // "m_level"

// What the recording handler saw; plain words, as the run's heaps are not the test's.
int gLevelCalls = 0;
int32_t gLevelSeen = 0;
char16_t gPlayLabel[32] = {};

int RecordMiniGameLevel(CFActionListEntry* e)
{
    ++gLevelCalls;
    ReflectedParam p{};
    if (e->FindParam(kMiniGameLevelKey, &p))
        gLevelSeen = *static_cast<const int32_t*>(p.value);
    return 0;
}

// Page 2 active with Play highlighted.
bool PlayHighlighted()
{
    MainMenuModule* menus = GetMainMenuModule();
    MenuPage* top = menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive || top->pageId != 2)
        return false;
    MenuItem* item = top->HighlightedItem();
    return item && item->node && item->node->NameHash() == qkNameHash("Play");
}

struct EnterScript
{
    int settle = 0; // frames on the page before the key
    int key = 0;    // frames the key has been handled
    int after = 0;  // frames after the key
    // Once, on the first frame: the game has registered its own handlers by then.
    void (*firstFrame)() = nullptr;
};

bool PressEnterOnPlay(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* s = static_cast<EnterScript*>(run->user);
    if (s->firstFrame)
    {
        s->firstFrame();
        s->firstFrame = nullptr;
    }
    plInputInjectFocus(true); // the offscreen window is never given the focus keyboard reading waits for
    if (s->key == 0 && (!PlayHighlighted() || ++s->settle < 30))
        return false;
    if (s->key == 0)
    {
        // The framework string table of the current language, as the front end shows it.
        const std::u16string label = GetFrameworkString(qkNameHash("fe_play"));
        label.copy(gPlayLabel, std::min<size_t>(label.size(), 31));
    }
    if (s->key < 8)
    {
        // Held for four frames, so that the input poll sees it, then let go.
        if (s->key == 0)
            plInputInjectKey(PL_VK_RETURN, true);
        else if (s->key == 4)
            plInputInjectKey(PL_VK_RETURN, false);
        ++s->key;
        return false;
    }
    return ++s->after >= 30;
}

} // namespace

TEST(KorvoScriptMenu, EnterOnAnItemRunsTheGameActionWithItsLevel)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-scriptmenu");
    ASSERT_TRUE(temp.Made());
    std::string source = ReadKorvoWorldSource("w_Menu");
    ASSERT_TRUE(InsertLinesAfter(&source, "on 0x1D181F23: faFramework_MenuPage_MoveToPageByID 3",
                                 "          on 0x1D181F23: korvo_set_mini_game_level m_level=3\n"));
    ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), "w_Menu", source))
        << ReadKorvoOutput(temp.Path() + "/contentc.txt");

    gLevelCalls = 0;
    gLevelSeen = 0;
    std::fill(std::begin(gPlayLabel), std::end(gPlayLabel), u'\0');
    ActionHandlerFn before = nullptr;
    static ActionHandlerFn* beforeAt;
    beforeAt = &before;
    EnterScript script;
    script.firstFrame = []
    { *beforeAt = SetGameScriptHandler("korvo_set_mini_game_level", RecordMiniGameLevel); };
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.frame = PressEnterOnPlay;
    run.user = &script;
    StderrToFile caught(temp.Path() + "/log.txt");
    const bool ran = RunKorvoInProcess(&run, {}, {temp.Path()});
    const std::string log = caught.Take();
    SetGameScriptHandler("korvo_set_mini_game_level", before);
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_GE(script.key, 8) << "page 2 never showed Play highlighted";
    EXPECT_EQ(gLevelCalls, 1);
    EXPECT_EQ(gLevelSeen, 3);
    EXPECT_EQ(std::u16string(gPlayLabel), u"Play");
    EXPECT_NE(log.find("world w_menu enters load state 4"), std::string::npos) << log;
    for (const char* fault : {"ERROR", "unknown action", "GameScript:", "allocations live"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
}

// The running game puts its own handlers on the records: Play also lists "korvo_set_category
// m_category=0", and Enter on it logs the category and the game it chose.
TEST(KorvoScriptMenu, TheGamesOwnCategoryActionRunsFromTheMenuData)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-scriptcategory");
    ASSERT_TRUE(temp.Made());
    std::string source = ReadKorvoWorldSource("w_Menu");
    ASSERT_TRUE(InsertLinesAfter(&source, "on 0x1D181F23: faFramework_MenuPage_MoveToPageByID 3",
                                 "          on 0x1D181F23: korvo_set_category m_category=0\n"));
    ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), "w_Menu", source))
        << ReadKorvoOutput(temp.Path() + "/contentc.txt");

    EnterScript script;
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.frame = PressEnterOnPlay;
    run.user = &script;
    StderrToFile caught(temp.Path() + "/log.txt");
    const bool ran = RunKorvoInProcess(&run, {}, {temp.Path()});
    const std::string log = caught.Take();
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_GE(script.key, 8) << "page 2 never showed Play highlighted";
    for (const char* line :
         {"Korvo_set_category CALLED 0", "Setting category to Language", "setting game to alphabet action!!"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    for (const char* fault : {"ERROR", "unknown action", "allocations live"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
}
