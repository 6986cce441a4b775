// korvo in this process started in the IQ test through the start game choice, played by pointer clicks on
// the exam screen: thirty pages with a question each, the page buttons at the last page, the overview,
// and a number typed on the calculator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../KorvoInProcess.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "game/GameLevelMode.h"
#include "game/GameModeIQTestUI.h"
#include "game/GameNames.h"
#include "game/MiniGameFactories.h"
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
constexpr Spot kNext = {500, -300}, kFinish = {500, -220}, kKey4 = {400, 38}, kKey2 = {480, -24}, kOk = {560, -86};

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
};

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
    IqTestLevel* test = ScriptIqTest();
    MenuSystem* menu = ExamMenu();
    MenuPage* top = menu ? menu->GetTopPage() : nullptr;
    if (!test || !top || top->state != kPageActive || ++play->settle < 20)
        return false;
    play->settle = 0;
    if (play->finishClicked)
    {
        play->pageAfterFinish = top->pageId;
        return true;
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
    // Each kind is asked by its own game where that game has landed; the fallback stands in for the rest.
    auto linesOf = [&log](const std::string& prefix)
    {
        size_t n = 0;
        for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
            ++n;
        return n;
    };
    size_t fallback = 0;
    for (const ExamQuestionKind& kind : kExamQuestionKinds)
    {
        if (GetMiniGameFactories().games[kind.gameId])
            EXPECT_EQ(linesOf(std::string("question ") + GetGameName(kind.gameId) + ": "), 3u)
                << GetGameName(kind.gameId) << "\n"
                << log;
        else
            fallback += 3;
    }
    EXPECT_EQ(linesOf("question LNG_OPPOSITES: "), fallback) << log;
    ASSERT_TRUE(play.numberChecked) << "no number page came";
    EXPECT_EQ(play.numberTotal, "42");
    EXPECT_EQ(play.numberUnanswered, "29");
    ASSERT_TRUE(play.lastPageChecked);
    EXPECT_TRUE(play.nextLockedAndHidden) << "the next button stays on the last page";
    EXPECT_EQ(play.lastUnanswered, "29");
    EXPECT_EQ(play.pageAfterFinish, 60) << "the overview";
}
