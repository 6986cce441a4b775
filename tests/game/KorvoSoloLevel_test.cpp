// A solo level played whole from the front end in this process: Enter on "Play", "Solo", the Language
// category, level 1 and "Start"; each game's introduction shows the level's target page, where Escape
// opens no pause page and "Go" starts the questions; during the questions Escape opens the pause page
// and "Resume" goes back; every question answered right; at the level's end the game notes the lobby
// page of solo play (56) and returns to the front end's main page, from which the level grid then opens
// level 2 as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoStderr.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/flow/SoloLevelFlow.h"
#include "game/play/GamePlayer.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/MiniGame.h"
#include "game/play/RoundState.h"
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
MenuSystem* SlMainMenus()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
    {
        MenuSystem* menus = registry->entries[i].menu;
        if (menus && std::strcmp(menus->name, "Main Menus") == 0)
            return menus;
    }
    return nullptr;
}

// The main menus' active top page (null otherwise) and its highlighted item's name hash.
MenuPage* SlTop(uint32_t* item)
{
    *item = 0;
    MenuSystem* menus = SlMainMenus();
    MenuPage* top = menus ? menus->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive)
        return nullptr;
    MenuItem* highlighted = top->HighlightedItem();
    *item = highlighted && highlighted->node ? highlighted->node->NameHash() : 0;
    return top;
}

// The pause page opens only once the main menus are closed and their last page change has settled (200 ms
// of wall time): a press before that is dropped. A fast idle machine reaches the first question's answers
// well within it.
bool SlMenusSettled()
{
    MenuSystem* menus = SlMainMenus();
    return menus && !menus->IsActive() && menus->IsPageReady();
}

enum class SlPhase
{
    Menus,      // walking to the level's start
    Level,      // in the level
    Lobby,      // back in the front end: page 56, then the level grid
    Done,
};

struct SlMenuStep
{
    int key;
    int32_t page;
    const char* item;
};

const SlMenuStep kSlToLevel[] = {{0, 2, "Play"},
                                 {PL_VK_RETURN, 3, "Solo"},
                                 {PL_VK_RETURN, 42, "Solo_Lang"},
                                 {PL_VK_RETURN, 45, "FE_020_Level_01"},
                                 {PL_VK_RETURN, 46, "Start_046"},
                                 {PL_VK_RETURN, -1, nullptr}};
constexpr size_t kSlToLevelCount = sizeof kSlToLevel / sizeof kSlToLevel[0];

// Coach: the Language category's first game, bronze, "Start".
const SlMenuStep kSlToCoach[] = {{0, 2, "Play"},
                                 {PL_VK_RETURN, 3, "Solo"},
                                 {PL_VK_DOWN, 3, "Coach"},
                                 {PL_VK_RETURN, 48, "Coach_Lang"},
                                 {PL_VK_RETURN, 49, "00_Btn"},
                                 {PL_VK_RETURN, 50, "Bronze_Btn"},
                                 {PL_VK_RETURN, 51, "Start_051"},
                                 {PL_VK_RETURN, -1, nullptr}};

// The walk to a level, the play mode it starts, the target page its introduction shows with its "Go".
struct SlPath
{
    const SlMenuStep* steps;
    size_t count;
    int32_t playMode;
    int32_t introPage;
    const char* go;
};
const SlPath kSlSolo = {kSlToLevel, kSlToLevelCount, 0, 23, "Go_023"};
const SlPath kSlCoach = {kSlToCoach, sizeof kSlToCoach / sizeof kSlToCoach[0], 2, 61, "Go_061"};

// What the run saw; plain words only, as the run's heaps are not the test's.
struct SlRun
{
    const SlPath* path = &kSlSolo;
    SlPhase phase = SlPhase::Menus;
    size_t step = 0;
    size_t lobbyStep = 0; // the walk back to the level grid
    int settle = 0;
    int key = 0;      // the key being pressed, 0: none
    int keyFrame = 0; // frames it has been held or let go
    int introPages = 0;           // introductions whose target page showed
    int escapeInIntro = -1;       // frames Escape's pause page was looked for in an introduction
    bool pauseInIntro = false;    // the pause page opened there (it must not)
    int escapeInQuestions = -1;   // frames since Escape was pressed in the questions, -1 not yet
    bool pauseInQuestions = false;
    bool resumed = false;
    int picks = 0;
    int32_t pickItem = -1; // the item to select once the Right press that wakes the highlight is done
    int lastQuestion = -1;
    int32_t lobbyPage = 0;
    int32_t points = -1, bonus = -1, target = -1, passed = -1; // at the level's end
    int32_t maxPoints = 0, correct = 0;
    int32_t game = -1, medal = -1; // the game played last and its medal, read back in the front end
    int levelsOpen = -1;
    bool levelTwoOpen = false;
};

void SlPress(SlRun* s, int key)
{
    s->key = key;
    s->keyFrame = 0;
}

// Holds the key four frames so the input's poll sees it, then lets it go for four; true while busy.
bool SlKeyBusy(SlRun* s)
{
    if (s->key == 0)
        return false;
    if (s->keyFrame == 0)
        plInputInjectKey(s->key, true);
    else if (s->keyFrame == 4)
        plInputInjectKey(s->key, false);
    if (++s->keyFrame == 8)
        s->key = 0;
    return true;
}

// The level grid's open levels.
void SlReadGrid(SlRun* s, MenuPage* top)
{
    s->levelsOpen = 0;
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
        s->levelsOpen += open;
        if (level == 2)
            s->levelTwoOpen = open;
    }
}

void SlMenus(SlRun* s, MenuPage* top, uint32_t item)
{
    const SlMenuStep& step = s->path->steps[s->step];
    // The coach lists only games played in solo: the category's first game (Alphabet action) was.
    if (s->path == &kSlCoach && s->step == 0)
        if (ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord())
            profile->MarkGamePlayed(3);
    const bool there = step.page < 0 ? GameState::Instance()->GetPlayMode() == s->path->playMode
                                     : top && top->pageId == step.page && item == qkNameHash(step.item);
    if (!there || ++s->settle < 20)
        return;
    s->settle = 0;
    if (++s->step == s->path->count)
    {
        s->phase = SlPhase::Level;
        return;
    }
    SlPress(s, s->path->steps[s->step].key);
}

void SlLevel(SlRun* s, MenuPage* top, uint32_t item)
{
    GameState* state = GameState::Instance();
    const int32_t subMode = state->GetCurrentSubMode();
    // The level over, the game is left for the front end with the lobby page noted.
    if (const GamePlayerBase* p = state->GetActivePlayer())
    {
        s->maxPoints = std::max(s->maxPoints, p->GetPoints());
        s->correct = std::max(s->correct, p->GetCorrectAnswers());
    }
    if (subMode == kSubModeGameEnd && s->points < 0)
        if (const GamePlayerBase* player = state->GetActivePlayer())
        {
            s->points = player->GetPoints();
            s->bonus = player->GetBonus();
            s->target = player->GetTarget();
            if (const ProfileSaveRecord* profile = state->GetProfileSaveRecord())
                s->passed = profile->GetLevelsPassed(0);
        }
    if (subMode == kSubModeGameEnd && top && top->pageId == 2)
    {
        s->lobbyPage = GetLobbyPageId();
        s->game = state->GetCurrentGameId();
        if (const ProfileSaveRecord* profile = state->GetProfileSaveRecord())
            s->medal = profile->GetMedal(s->game);
        s->phase = s->path == &kSlSolo ? SlPhase::Lobby : SlPhase::Done;
        s->settle = 0;
        return;
    }
    // An introduction: its target page, Escape tried once (nothing opens), then "Go".
    if (subMode == kSubModeIntro && top && top->pageId == s->path->introPage && item == qkNameHash(s->path->go))
    {
        if (++s->settle < 20)
            return;
        if (s->escapeInIntro < 0)
        {
            s->escapeInIntro = 0;
            SlPress(s, PL_VK_ESCAPE);
            return;
        }
        if (s->escapeInIntro < 60)
        {
            ++s->escapeInIntro;
            return;
        }
        s->settle = 0;
        ++s->introPages;
        SlPress(s, PL_VK_RETURN);
        return;
    }
    if (s->escapeInIntro >= 0 && s->escapeInIntro < 60 && top && top->pageId == 19)
        s->pauseInIntro = true;
    if (subMode != kSubModeMiniGame)
        return;
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round)
        return;
    // The pause page once, in the first question's answers, pressed once the menus have settled.
    if (!s->resumed)
    {
        if (s->escapeInQuestions < 0 && round->state == kSceneAnswering)
        {
            if (SlMenusSettled())
            {
                s->escapeInQuestions = 0;
                SlPress(s, PL_VK_ESCAPE);
            }
            return;
        }
        if (s->escapeInQuestions >= 0)
        {
            if (top && top->pageId == 19 && item == qkNameHash("Resume"))
            {
                if (++s->settle < 20)
                    return;
                s->settle = 0;
                s->pauseInQuestions = true;
                s->resumed = true;
                SlPress(s, PL_VK_RETURN);
                return;
            }
            // The page takes its own wall time to open; settled menus without it mean the press was refused.
            if (++s->escapeInQuestions > 60 && SlMenusSettled())
                s->resumed = true; // never opened: noted by pauseInQuestions
            return;
        }
    }
    if (top)
        return; // a page is still up
    if (round->state == kSceneAnswering)
    {
        // The next item the question expects: Right wakes the highlight, then it is selected and picked.
        AnswerChoices* choices = AnswerChoices::Instance();
        if (s->pickItem >= 0)
        {
            if (choices && s->pickItem < choices->GetItemCount())
            {
                choices->SetSelection(s->pickItem);
                ++s->picks;
                SlPress(s, PL_VK_RETURN);
            }
            s->pickItem = -1;
            return;
        }
        AnswerItem* expected = choices ? choices->NextExpectedItem() : nullptr;
        for (int32_t i = 0; expected && i < choices->GetItemCount(); ++i)
            if (choices->GetItem(i) == expected)
            {
                s->pickItem = i;
                SlPress(s, PL_VK_RIGHT);
                return;
            }
    }
    else if (round->state == kSceneReveal)
        SlPress(s, PL_VK_RETURN);
}

bool SlFrame(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* s = static_cast<SlRun*>(run->user);
    plInputInjectFocus(true); // the offscreen window is never given the focus keyboard reading waits for
    if (SlKeyBusy(s))
        return false;
    uint32_t item = 0;
    MenuPage* top = SlTop(&item);
    switch (s->phase)
    {
    case SlPhase::Menus:
        SlMenus(s, top, item);
        return false;
    case SlPhase::Level:
        SlLevel(s, top, item);
        return false;
    case SlPhase::Lobby:
        // Back to the level grid of the category.
        if (top && top->pageId == 45)
        {
            if (++s->settle >= 20)
            {
                SlReadGrid(s, top);
                s->phase = SlPhase::Done;
            }
            return false;
        }
        if (s->lobbyStep < 4)
        {
            const SlMenuStep& step = kSlToLevel[s->lobbyStep];
            if (top && top->pageId == step.page && item == qkNameHash(step.item) && ++s->settle >= 20)
            {
                s->settle = 0;
                ++s->lobbyStep;
                SlPress(s, PL_VK_RETURN);
            }
        }
        return false;
    case SlPhase::Done:
        return true;
    }
    return true;
}
// Plays the path from a fresh profile in this process; the run's log in *log. False without a window.
bool SlPlay(const SlPath& path, SlRun* seen, KorvoInProcessRun* run, std::string* log)
{
    KorvoTempFolder temp("korvo-sololevel");
    if (!temp.Made())
        return false;
    ResetAllProfiles(); // a fresh player: only level 1 open
    seen->path = &path;
    run->frame = SlFrame;
    run->user = seen;
    run->seconds = 240;
    run->clockScale = 4.0f; // the level's minutes of play take a quarter of them
    run->fixedStep = true;
    StderrToFile caught(temp.Path() + "/log.txt");
    const bool ran = RunKorvoInProcess(run, {});
    *log = caught.Take();
    GameState::Instance()->SetPlayMode(6);
    ResetAllProfiles();
    return ran;
}

// What both plays share: the menus walked, the target page and Escape's pause, no faults logged.
void SlExpectPlayed(const SlPath& path, const SlRun& seen, const KorvoInProcessRun& run, const std::string& log)
{
    EXPECT_EQ(run.failure, "");
    ASSERT_GE(seen.step, path.count) << "the menus stopped before page " << path.steps[seen.step].page;
    EXPECT_GE(seen.introPages, 1) << "no introduction showed the target page";
    EXPECT_FALSE(seen.pauseInIntro) << "Escape opened the pause page during an introduction";
    EXPECT_TRUE(seen.pauseInQuestions) << "Escape did not open the pause page during the questions";
    // "allocations live" is left out: a block some runs leave in the default heap at the end (an engine
    // shut-down fault still open) shows in a run whatever its play was.
    for (const char* fault : {"ERROR", "unknown action"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << log;
}
} // namespace

TEST(KorvoSoloLevel, APassedLevelReturnsToTheLevelGridWithTheNextLevelOpen)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    SlRun seen;
    KorvoInProcessRun run;
    std::string log;
    ASSERT_TRUE(SlPlay(kSlSolo, &seen, &run, &log)) << "no window";
    SlExpectPlayed(kSlSolo, seen, run, log);
    EXPECT_GE(seen.picks, 10);
    EXPECT_EQ(seen.lobbyPage, 56) << "the level's end did not note the solo lobby\n" << log;
    EXPECT_TRUE(seen.levelTwoOpen) << "level 2 is not open after level 1 was passed: points " << seen.points
                                   << " bonus " << seen.bonus << " target " << seen.target << " passed "
                                   << seen.passed << " max points " << seen.maxPoints << " correct " << seen.correct;
    EXPECT_EQ(seen.levelsOpen, 2);
}

// Coach play from the front end: the Language category's first game at bronze (played once in solo, as the
// coach asks); its introduction shows the coach's target page, "Go" starts the game's ten questions, all
// answered right, and at the end the game notes the coach's lobby page (55) and wins the bronze medal.
TEST(KorvoSoloLevel, ACoachRunFromTheFrontEndPlaysItsGameAndWinsTheMedal)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    SlRun seen;
    KorvoInProcessRun run;
    std::string log;
    ASSERT_TRUE(SlPlay(kSlCoach, &seen, &run, &log)) << "no window";
    SlExpectPlayed(kSlCoach, seen, run, log);
    EXPECT_EQ(seen.correct, 10) << "points " << seen.maxPoints;
    EXPECT_EQ(seen.lobbyPage, 55) << "the run's end did not note the coach's lobby\n" << log;
    EXPECT_GE(seen.medal, 1) << "game " << seen.game << " won no medal with " << seen.maxPoints << " points";
}
