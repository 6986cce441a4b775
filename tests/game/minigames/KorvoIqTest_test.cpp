// korvo in this process started in the IQ test through the start game choice, played by pointer clicks on
// the exam screen: thirty pages with a question each, the page buttons at the last page, the overview,
// a number typed on the calculator, the paper handed in, its certificate, and back to the front end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../KorvoInProcess.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "game/GameLevelMode.h"
#include "game/GameModeIQTestUI.h"
#include "game/StartGameChoice.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/script/GameScriptHelpers.h"
#include "game/script/IqTestScripts.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using namespace tarsktech::framework::menu;

namespace
{
// The exam screen's places on its 1280 x 720 layout (y up from the centre), on the default 640 x 480
// window: half size, 60 px bars above and below.
struct Spot
{
    float x, y;
};
constexpr Spot kNext = {500, -300}, kFinish = {500, -220}, kKey4 = {400, 38}, kKey2 = {480, -24}, kOk = {560, -86},
               kHandIn = {300, -250}, kDone = {0, -260};

struct IqPlay
{
    int clickFrame = -1; // frames into the click under way, -1 with none
    Spot at = {};
    int settle = 0;
    int32_t pages = 0;        // pages seen, the first included
    int32_t lastIndex = -1;
    int typed = 0;            // of 4, 2 and OK on the first number page
    bool numberChecked = false;
    int32_t numberIndex = -1;
    std::string numberTotal, numberUnanswered;
    bool lastPageChecked = false;
    bool nextLockedAndHidden = false;
    std::string lastUnanswered;
    bool finishClicked = false;
    int32_t pageAfterFinish = -1;
    bool handedIn = false;
    int32_t pageAfterHandIn = -1;
    bool doneClicked = false;
    int32_t lobbyPage = 0; // the lobby page noted once the front end is back
};

MenuPage* MainMenusTop()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (MenuSystem* menus = registry->entries[i].menu; menus && std::string(menus->name) == "Main Menus")
        {
            MenuPage* top = menus->GetTopPage();
            return top && top->state == kPageActive ? top : nullptr;
        }
    return nullptr;
}


MenuSystem* ExamMenu()
{
    GameLevelMode* level = GetGameLevelMode();
    GameModeIQTestUI* ui = level ? level->GetIQTestUIMode() : nullptr;
    return ui ? ui->Menu() : nullptr;
}

CFWorldNode* ExamNode(const char* name)
{
    MenuSystem* menu = ExamMenu();
    MenuPage* top = menu ? menu->GetTopPage() : nullptr;
    Sector* sector = top && top->node ? top->node->NodeSector() : nullptr;
    return sector ? sector->FindNodeByName(name) : nullptr;
}

std::string ExamText(const char* name)
{
    auto* text = static_cast<tarsktech::overlay::BehaviourStringOverlay*>(GetNodeMenuOverlay(ExamNode(name)));
    std::string out;
    for (const char16_t* c = text && text->Text() ? text->Text() : u""; *c; ++c)
        out.push_back(char(*c));
    return out;
}

void StartClick(IqPlay* play, Spot spot)
{
    play->at = spot;
    play->clickFrame = 0;
}

// The pointer over the spot, then the button down and up once the hover has taken the item.
bool Clicking(IqPlay* play)
{
    if (play->clickFrame < 0)
        return false;
    plInputInjectFocus(true);
    plInputInjectCursor(int(320 + play->at.x * 0.5f), int(240 - play->at.y * 0.5f));
    if (play->clickFrame == 5 || play->clickFrame == 7)
        plInputInjectMouseButton(0, play->clickFrame == 5);
    if (++play->clickFrame > 12)
        play->clickFrame = -1;
    return true;
}

bool IqFrame(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* play = static_cast<IqPlay*>(run->user);
    if (frame > 60 * 100)
        return true;
    if (Clicking(play))
        return false;
    if (play->doneClicked)
    {
        // Back in the front end, with the IQ test's lobby page noted.
        MenuPage* top = MainMenusTop();
        if (!top || top->pageId != 2)
            return false;
        play->lobbyPage = GetLobbyPageId();
        return true;
    }
    IqTestLevel* test = ScriptIqTest();
    MenuSystem* menu = ExamMenu();
    MenuPage* top = menu ? menu->GetTopPage() : nullptr;
    if (!test || !top || top->state != kPageActive || ++play->settle < 20)
        return false;
    play->settle = 0;
    if (play->handedIn)
    {
        // The certificate; "Done" leaves the test.
        play->pageAfterHandIn = top->pageId;
        StartClick(play, kDone);
        play->doneClicked = true;
        return false;
    }
    if (play->finishClicked)
    {
        play->pageAfterFinish = top->pageId;
        StartClick(play, kHandIn);
        play->handedIn = true;
        return false;
    }
    const int32_t index = test->GetCurrentIndex();
    if (index != play->lastIndex)
    {
        play->lastIndex = index;
        ++play->pages;
    }
    // The first number page: 4, 2 and OK on the calculator.
    ExamPage* page = test->GetPage();
    if (!play->numberChecked && page && page->TakesNumber())
    {
        const Spot keys[] = {kKey4, kKey2, kOk};
        if (play->typed < 3)
        {
            StartClick(play, keys[play->typed++]);
            return false;
        }
        play->numberTotal = ExamText("FE_030_Calculator_Total");
        play->numberIndex = index;
        play->numberChecked = true;
    }
    // The count of unanswered pages follows each turn.
    if (play->numberChecked && play->numberUnanswered.empty() && index == play->numberIndex + 1)
        play->numberUnanswered = ExamText("FE_030_Key_Number");
    if (index < kExamQuestionCount - 1)
    {
        StartClick(play, kNext);
        return false;
    }
    if (!play->lastPageChecked)
    {
        CFWorldNode* next = ExamNode("FE_030_Next_Button");
        auto* item = static_cast<MenuItem*>(GetNodeMenuOverlay(next));
        play->nextLockedAndHidden = next && item && item->IsLocked() && !next->IsVisible();
        play->lastUnanswered = ExamText("FE_030_Key_Number");
        play->lastPageChecked = true;
        StartClick(play, kFinish);
        play->finishClicked = true;
    }
    return false;
}

std::string IqReadLog(const std::string& home)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.path().filename() == "debugLog.txt")
        {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
    return std::string();
}
} // namespace

TEST(KorvoIqTest, ClicksTurnThirtyPagesOfQuestionsTypeANumberAndReachTheOverview)
{
    if (!getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "no SDL_VIDEODRIVER set for a display";
    std::string home = (std::filesystem::temp_directory_path() / "korvo-iqtest-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(home.data()));
    IqPlay play;
    KorvoInProcessRun run;
    run.frame = IqFrame;
    run.user = &play;
    ASSERT_TRUE(ChooseStartGame(2));
    qkSetLogFolder(""); // the start-up puts the logs in this run's save folder
    const bool ran = RunKorvoInProcess(&run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    const std::string log = IqReadLog(home);
    std::filesystem::remove_all(home);
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(play.pages, kExamQuestionCount);
    // One question line a page, under the game that asked it: every kind comes from its own game, three
    // pages each, and none from the fallback.
    std::map<std::string, size_t> perGame;
    size_t questions = 0;
    for (size_t at = log.find("question "); at != std::string::npos; at = log.find("question ", at + 1))
    {
        const size_t from = at + 9;
        const size_t colon = log.find(": ", from);
        const std::string name = log.substr(from, colon == std::string::npos ? 0 : colon - from);
        if (name.empty() || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") != std::string::npos)
            continue;
        ++perGame[name];
        ++questions;
    }
    EXPECT_EQ(questions, size_t(kExamQuestionCount)) << log;
    for (const char* name : {"LGC_ALCHEMY", "LGC_CHAIN_REACTION", "LGC_DECODER", "LGC_DIVEZEDAVOREZ",
                             "LNG_WORD_DEDUCTIONS", "LNG_MIXED_UP", "LGC_SEQUENCES", "NUM_EQUILIBRIUM",
                             "NUM_SYMSUMS", "NUM_NUMBERRELATIONSHIPS"})
        EXPECT_EQ(perGame[name], 3u) << name;
    EXPECT_EQ(perGame["LNG_OPPOSITES"], 0u) << log;
    ASSERT_TRUE(play.numberChecked) << "no number page came";
    EXPECT_EQ(play.numberTotal, "42");
    EXPECT_EQ(play.numberUnanswered, "29");
    ASSERT_TRUE(play.lastPageChecked);
    EXPECT_TRUE(play.nextLockedAndHidden) << "the next button stays on the last page";
    EXPECT_EQ(play.lastUnanswered, "29");
    EXPECT_EQ(play.pageAfterFinish, 60) << "the overview";
    // Handed in with one wrong number and the rest unanswered: the lowest result and its certificate; "Done"
    // leaves the test for the front end with the IQ test's lobby page noted.
    EXPECT_EQ(play.pageAfterHandIn, 61) << "the certificate";
    EXPECT_NE(log.find("IQ test result 40 (best 40, 1 certificate)"), std::string::npos) << log;
    EXPECT_EQ(play.lobbyPage, 63);
}
