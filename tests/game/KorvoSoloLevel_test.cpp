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
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "KorvoMainMenus.h"
#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoStderr.h"
#include "framework/menu/MenuItem.h"
#include "app/GameIdentity.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/mode/StorageDevice.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/utils/BuildInformation.h"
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
// The pause page opens only once the main menus are closed and their last page change has settled (200 ms
// of wall time): a press before that is dropped. A fast idle machine reaches the first question's answers
// well within it.
bool SlMenusSettled()
{
    MenuSystem* menus = KorvoMainMenus();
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
    MenuPage* top = KorvoMainMenusTop(&item);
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

namespace
{
// One run of the two-process test: the first plays level 1 and is ended by SIGINT once the level is over,
// as Ctrl+C ends it; the next only waits for the start-up load and reads the profile.
struct SlKeep
{
    bool playing = false;
    SlRun play;
    int signalled = -1; // the frame SIGINT was raised
    int frontEnd = -1;  // the frame page 2 showed
    int32_t stars = -1, score = -1, passed = -1;
    char title[32] = {}; // the title the first run saved under
};

bool SlKeepFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* k = static_cast<SlKeep*>(run->user);
    const ProfileSaveRecord* profile = GetGameProfile();
    if (frame == 0)
    {
        // The stand-in store's account, which names the save, follows the loopback slot it got; the next
        // run reads the first run's file as the same player. Set before the start-up reads the save.
        GameIdentityRecord* identity = GetBuildIdentityForUpdate();
        if (identity && k->playing)
            std::memcpy(k->title, identity->title, sizeof k->title);
        else if (identity && k->title[0])
            std::memcpy(identity->title, k->title, sizeof k->title);
    }
    if (k->playing)
    {
        if (k->signalled >= 0)
            return frame > k->signalled + 3000; // the quit ends the run long before
        if (k->play.phase == SlPhase::Menus || k->play.phase == SlPhase::Level)
        {
            run->user = &k->play;
            SlFrame(run, frame, display);
            run->user = k;
            return false;
        }
        k->stars = profile->GetLevelStars(0, 0);
        k->score = profile->GetLevelScore(0, 0);
        k->passed = profile->GetLevelsPassed(0);
        k->signalled = frame;
        ::kill(::getpid(), SIGINT);
        return false;
    }
    uint32_t item = 0;
    MenuPage* top = KorvoMainMenusTop(&item);
    if (k->frontEnd < 0)
    {
        if (!top || top->pageId != 2)
            return frame > 3000;
        k->frontEnd = frame;
    }
    GameSaveManager* saves = GetGameSaveManager();
    const bool loaded = saves && saves->loaded == 1 && saves->operation == 4 && saves->deferredCount == 0;
    if (!loaded && frame < k->frontEnd + 3000)
        return false;
    k->stars = profile->GetLevelStars(0, 0);
    k->score = profile->GetLevelScore(0, 0);
    k->passed = profile->GetLevelsPassed(0);
    return true;
}

// Runs one korvo run in a child process over the user data folder `home`; the child's findings come back
// in `out`. False when the child did not run to its end.
bool SlKeepInChild(const std::string& home, SlKeep* out, std::string* why)
{
    std::string result = home;
    result += "/result.txt";
    std::remove(result.c_str());
    fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        ResetAllProfiles(); // the child knows only what the file holds
        KorvoInProcessRun run;
        run.frame = SlKeepFrame;
        run.user = out;
        run.seconds = 240;
        run.clockScale = 4.0f;
        run.fixedStep = true;
        const bool ran = RunKorvoInProcess(&run, {}, {}, &home);
        std::ofstream(result) << ran << ' ' << run.quitByItself << ' ' << out->signalled << ' ' << out->stars
                              << ' ' << out->score << ' ' << out->passed << ' ' << out->frontEnd << ' '
                              << run.failure.size() << '\n'
                              << out->title;
        fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(result);
    int ran = 0, quit = 0;
    size_t failure = 0;
    std::string title;
    if (!(in >> ran >> quit >> out->signalled >> out->stars >> out->score >> out->passed >> out->frontEnd >>
          failure))
    {
        *why = "the child left no findings (status ";
        *why += std::to_string(status);
        *why += ")";
        return false;
    }
    in.ignore(1);
    std::getline(in, title);
    if (out->playing)
        std::snprintf(out->title, sizeof out->title, "%s", title.c_str());
    if (!ran || failure != 0)
        *why = "the run failed";
    if (out->playing && !quit)
        *why = "SIGINT did not end the run";
    return why->empty();
}
} // namespace

// Progress is written when the level ends: a level played whole and the run ended by SIGINT, the next run
// (another process, as after a restart) finds the level's score and stars at its start.
TEST(KorvoSoloLevel, ALevelsStarsSurviveSigintAndAreThereInTheNextRun)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder home("korvo-keep");
    ASSERT_TRUE(home.Made());
    SlKeep first;
    first.playing = true;
    std::string why;
    ASSERT_TRUE(SlKeepInChild(home.Path(), &first, &why)) << why;
    ASSERT_GE(first.signalled, 0) << "the level never ended";
    ASSERT_GE(first.stars, 1) << "score " << first.score;
    SlKeep next;
    std::memcpy(next.title, first.title, sizeof next.title);
    ASSERT_TRUE(SlKeepInChild(home.Path(), &next, &why)) << why;
    EXPECT_EQ(next.score, first.score) << "the level's score was lost";
    EXPECT_EQ(next.stars, first.stars) << "the level's stars were lost";
    EXPECT_EQ(next.passed, first.passed);
}

namespace
{
MenuSystem* SlDialogMenus()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
    {
        MenuSystem* menus = registry->entries[i].menu;
        if (menus && std::strcmp(menus->name, "Dialog Box Menus") == 0)
            return menus;
    }
    return nullptr;
}

bool SlSavesIdle()
{
    GameSaveManager* saves = GetGameSaveManager();
    return saves && saves->loaded == 1 && saves->operation == 4 && saves->deferredCount == 0 &&
           (!saves->device || !saves->device->IsBusy());
}

// The certificate history in two runs: the first stores two certificates in the save; the next walks to
// the history page, deletes the first, answers the storage's question with Return on its highlighted
// button, and goes back with Escape.
struct SlHistory
{
    bool store = false;
    int frontEnd = -1;
    int stored = -1;
    size_t step = 0;
    int settle = 0;
    int key = 0, keyFrame = 0;
    int deleted = -1;       // the frame the delete was pressed
    int questions = 0;      // storage questions answered
    int idleAfter = -1;     // frames from the delete to an idle save manager
    bool backToTests = false;
    int32_t certificates = -1;
};

const SlMenuStep kSlToHistory[] = {{0, 2, "Play"},
                                   {PL_VK_RETURN, 3, "Solo"},
                                   {PL_VK_DOWN, 3, "Coach"},
                                   {PL_VK_DOWN, 3, "IQ Test"},
                                   {PL_VK_RETURN, 43, "Start_043"},
                                   {PL_VK_DOWN, 43, "Certificates_043"},
                                   {PL_VK_RETURN, 57, "FE_030_List_Box"},
                                   {PL_VK_RIGHT, 57, "Delete_057"}};
constexpr size_t kSlToHistoryCount = sizeof kSlToHistory / sizeof kSlToHistory[0];

bool SlHistoryFrame(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* h = static_cast<SlHistory*>(run->user);
    plInputInjectFocus(true);
    SlRun keys; // the key helper's state lives in the record
    keys.key = h->key;
    keys.keyFrame = h->keyFrame;
    const bool busy = SlKeyBusy(&keys);
    h->key = keys.key;
    h->keyFrame = keys.keyFrame;
    if (busy)
        return false;
    ProfileSaveRecord* profile = GetGameProfile();
    h->certificates = profile->GetCertificateCount();
    uint32_t item = 0;
    MenuPage* top = KorvoMainMenusTop(&item);
    if (h->frontEnd < 0)
    {
        if (!top || top->pageId != 2 || !SlSavesIdle())
            return frame > 3000;
        h->frontEnd = frame;
    }
    if (h->store)
    {
        if (h->stored < 0)
        {
            // The player at the keyboard joins, as the front end's start does.
            UserManager* users = GetUserManager();
            PoolVector<CUser*>* joined = users ? users->GetJoinedUsers() : nullptr;
            if (!joined || joined->Count() == 0)
            {
                UserJoinedChanged join;
                join.user = GetUserByIndex(0);
                join.joined = 1;
                PostIfChannel(UserChannel, join);
            }
            profile->RecordTestResult(120, u"First", CalendarDate(3, 4, 2012));
            profile->RecordTestResult(130, u"Second", CalendarDate(4, 4, 2012));
            RequestProfileSave();
            h->stored = frame;
            return false;
        }
        return (frame > h->stored + 10 && SlSavesIdle() && !AnyProfileChanged()) || frame > h->stored + 3000;
    }
    // A storage question up: Return on its highlighted button.
    MenuSystem* dialogs = SlDialogMenus();
    MenuPage* question = dialogs ? dialogs->GetTopPage() : nullptr;
    if (question && question->state == kPageActive)
    {
        if (++h->settle >= 20)
        {
            h->settle = 0;
            ++h->questions;
            h->key = PL_VK_RETURN;
            h->keyFrame = 0;
        }
        return false;
    }
    if (h->step < kSlToHistoryCount)
    {
        const SlMenuStep& step = kSlToHistory[h->step];
        if (!top || top->pageId != step.page || item != qkNameHash(step.item) || ++h->settle < 20)
            return frame > h->frontEnd + 6000;
        h->settle = 0;
        if (++h->step < kSlToHistoryCount)
        {
            h->key = kSlToHistory[h->step].key;
            h->keyFrame = 0;
        }
        return false;
    }
    if (h->deleted < 0)
    {
        h->deleted = frame;
        h->key = PL_VK_RETURN;
        h->keyFrame = 0;
        return false;
    }
    if (h->idleAfter < 0)
    {
        if (SlSavesIdle() && frame > h->deleted + 10)
        {
            h->idleAfter = frame - h->deleted;
            h->key = PL_VK_ESCAPE; // back to the IQ test's page
            h->keyFrame = 0;
            return false;
        }
        return frame > h->deleted + 3000;
    }
    h->backToTests = top && top->pageId == 43;
    return h->backToTests || frame > h->deleted + h->idleAfter + 600;
}
} // namespace

TEST(KorvoSoloLevel, ACertificateDeletedInTheNextRunIsSavedAndThePagesStillTakeKeys)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder home("korvo-history");
    ASSERT_TRUE(home.Made());
    ResetAllProfiles();
    SlHistory first;
    first.store = true;
    KorvoInProcessRun run1;
    run1.frame = SlHistoryFrame;
    run1.user = &first;
    ASSERT_TRUE(RunKorvoInProcess(&run1, {}, {}, &home.Path())) << "no window";
    EXPECT_EQ(run1.failure, "");
    ASSERT_GE(first.stored, 0) << "the front end never settled";
    ASSERT_EQ(first.certificates, 2);

    ResetAllProfiles(); // what the next run knows comes from the file
    SlHistory next;
    KorvoInProcessRun run2;
    run2.frame = SlHistoryFrame;
    run2.user = &next;
    run2.seconds = 180;
    ASSERT_TRUE(RunKorvoInProcess(&run2, {}, {}, &home.Path())) << "no window";
    EXPECT_EQ(run2.failure, "");
    ASSERT_EQ(next.step, kSlToHistoryCount) << "the walk to the history page stopped at step " << next.step;
    ASSERT_GE(next.deleted, 0);
    EXPECT_EQ(next.certificates, 1) << "the certificate was not deleted";
    EXPECT_GE(next.idleAfter, 0) << "the save after the delete never finished";
    EXPECT_TRUE(next.backToTests) << "the page no longer takes keys";
    ResetAllProfiles();
}
