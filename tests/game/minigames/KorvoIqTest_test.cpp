// korvo in this process, the IQ test taken from the front end: "IQ Test", "Start", thirty pages of questions
// turned by pointer clicks without an answer, the page buttons at the last page, the overview, the paper
// handed in, its certificate and the results page. A second run on the same save folder, under an X server
// with one screen mode, lists the certificate, deletes it (the save file, the player's own, is replaced
// without a question) and steps the video page's resolutions; the file then holds no certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "../KorvoInProcess.h"
#include "../KorvoXvfb.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemListBox.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "game/level/GameLevelMode.h"
#include "game/level/GameModeIQTestUI.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/script/DisplayModeList.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/mode/StorageDevice.h"
#include "input/qiStorage.h"
#include "framework/user/UserManager.h"
#include "framework/utils/BuildInformation.h"
#include "app/GameIdentity.h"
#include "game/play/GameScriptHelpers.h"
#include "game/script/HistoryPopulator.h"
#include "game/script/IqTestScripts.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "support/ScopedEnv.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using namespace tarsktech::framework::menu;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
// The exam screen's places on its 1280 x 720 layout (y up from the centre), on the default 640 x 480
// window: half size, 60 px bars above and below.
struct IqSpot
{
    float x, y;
};
constexpr IqSpot kIqNext = {500, -300}, kIqFinish = {500, -220}, kIqHandIn = {300, -250}, kIqDone = {0, -260};
constexpr IqSpot kIqDialogYes = {-150, -70}; // the dialog page's first button

// A walk through the front end's pages: on `page` with `item` highlighted, `look` (when given) reads what
// the page shows, then `key` is pressed (none: the walk ends); on the page with another item highlighted,
// `seek` is pressed to move on.
struct IqWalk;
struct IqStep
{
    int32_t page;
    const char* item; // null: any
    int key;
    int seek;
    void (*look)(IqWalk* walk, MenuPage* top) = nullptr;
    bool (*ready)() = nullptr; // waited for (a bounded while) before the key
};

struct IqWalk
{
    const IqStep* steps = nullptr;
    size_t count = 0;
    size_t step = 0;
    int settle = 0;
    int seeks = 0;
    int waited = 0;
    int key = 0;
    int keyFrame = 0;
};

// What the runs saw, in plain words only: the run's heaps are not the test's.
struct IqSeen
{
    IqWalk walk;
    bool inExam = false;
    // The exam, clicked through.
    int clickFrame = -1; // frames into the click under way, -1 with none
    IqSpot at = {};
    int settle = 0;
    int32_t pages = 0; // pages seen, the first included
    int32_t lastIndex = -1;
    int nextClicks = 0;
    bool lastPageChecked = false;
    bool nextLockedAndHidden = false;
    char lastUnanswered[8] = {};
    bool finishClicked = false;
    int32_t pageAfterFinish = -1;
    bool handedIn = false;
    int32_t pageAfterHandIn = -1;
    char certificateResult[8] = {};
    bool doneClicked = false;
    // The front end's results page.
    int resultFrames = 0;
    char resultValue[8] = {};
    uint32_t adviceId = 0;
    int32_t lobbyPage = 0;
    // The second run: the certificates before and after the delete, and the video page.
    char title[32] = {}; // the title the first run saved under
    bool loadAsked = false;
    int32_t listed[2] = {-1, -1}; // the list box's entries
    int32_t held[2] = {-1, -1};   // the profile's certificates
    char entry[48] = {};          // the list's first entry
    char resolution[3][16] = {};
    bool resultsRead = false;
    // After the delete: the save's end, with no storage question on the way; then back from the
    // certificates page, which takes keys again.
    bool walked = false;
    int after = 0; // 0 the save, 2 back, 3 done
    int afterFrames = 0;
    bool asked = false;
    bool saveDone = false;
    int32_t pageAfterBack = -1;
};

MenuSystem* IqMainMenus()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (MenuSystem* menus = registry->entries[i].menu; menus && std::strcmp(menus->name, "Main Menus") == 0)
            return menus;
    return nullptr;
}

MenuSystem* IqDialogMenus()
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (MenuSystem* menus = registry->entries[i].menu;
            menus && std::strcmp(menus->name, "Dialog Box Menus") == 0)
            return menus;
    return nullptr;
}

// The main menus' active top page (null otherwise) and its highlighted item's name hash.
MenuPage* IqMainTop(uint32_t* item)
{
    *item = 0;
    MenuSystem* menus = IqMainMenus();
    MenuPage* top = menus ? menus->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive)
        return nullptr;
    MenuItem* highlighted = top->HighlightedItem();
    *item = highlighted && highlighted->node ? highlighted->node->NameHash() : 0;
    return top;
}

void IqCopyText(char* out, size_t size, CFWorldNode* node)
{
    auto* text = static_cast<BehaviourStringOverlay*>(GetNodeMenuOverlay(node));
    size_t n = 0;
    for (const char16_t* c = text && text->Text() ? text->Text() : u""; *c && n + 1 < size; ++c)
        out[n++] = char(*c);
    out[n] = 0;
}

CFWorldNode* IqPageNode(MenuPage* top, const char* name)
{
    Sector* sector = top && top->node ? top->node->NodeSector() : nullptr;
    return sector ? sector->FindNodeByName(name) : nullptr;
}

MenuSystem* IqExamMenu()
{
    GameLevelMode* level = GetGameLevelMode();
    GameModeIQTestUI* ui = level ? level->GetIQTestUIMode() : nullptr;
    return ui ? ui->Menu() : nullptr;
}

CFWorldNode* IqExamNode(const char* name)
{
    MenuSystem* menu = IqExamMenu();
    return IqPageNode(menu ? menu->GetTopPage() : nullptr, name);
}

// Holds the key four frames so the input's poll sees it, then lets it go for four; true while busy.
bool IqKeyBusy(IqWalk* w)
{
    if (w->key == 0)
        return false;
    if (w->keyFrame == 0)
        plInputInjectKey(w->key, true);
    else if (w->keyFrame == 4)
        plInputInjectKey(w->key, false);
    if (++w->keyFrame == 8)
        w->key = 0;
    return true;
}

void IqPress(IqWalk* w, int key)
{
    w->key = key;
    w->keyFrame = 0;
}

// One frame of the walk; true once its last step's key was pressed (or its last look made).
bool IqWalkFrame(IqWalk* w)
{
    if (w->step >= w->count)
        return true;
    uint32_t item = 0;
    MenuPage* top = IqMainTop(&item);
    const IqStep& step = w->steps[w->step];
    if (!top || top->pageId != step.page || ++w->settle < 20)
        return false;
    w->settle = 0;
    // What the step waits for comes first: a page holds its input while a load or save is under way.
    if (step.ready && !step.ready() && (w->waited += 20) < 60 * 20)
        return false;
    if (step.item && item != qkNameHash(step.item))
    {
        if (step.seek && ++w->seeks < 40) // a page may hold its input a while (a save under way)
            IqPress(w, step.seek);
        return false;
    }
    w->seeks = 0;
    w->waited = 0;
    if (step.look)
        step.look(w, top);
    ++w->step;
    if (step.key)
        IqPress(w, step.key);
    return w->step >= w->count;
}

void IqStartClick(IqSeen* s, IqSpot spot)
{
    s->at = spot;
    s->clickFrame = 0;
}

// The pointer over the spot, then the button down and up once the hover has taken the item.
bool IqClicking(IqSeen* s)
{
    if (s->clickFrame < 0)
        return false;
    // Moved onto the spot from the corner, so the hover takes the item there even when the last click was
    // at the same spot.
    if (s->clickFrame == 0)
        plInputInjectCursor(0, 0);
    else
        plInputInjectCursor(int(320 + s->at.x * 0.5f), int(240 - s->at.y * 0.5f));
    if (s->clickFrame == 5 || s->clickFrame == 7)
        plInputInjectMouseButton(0, s->clickFrame == 5);
    if (++s->clickFrame > 12)
        s->clickFrame = -1;
    return true;
}

// The exam, page by page: next up to the last page, its buttons read, finish to the overview, hand in,
// the certificate read, and done.
void IqExamFrame(IqSeen* s)
{
    IqTestLevel* test = ScriptIqTest();
    MenuSystem* menu = IqExamMenu();
    MenuPage* top = menu ? menu->GetTopPage() : nullptr;
    if (!test || !top || top->state != kPageActive || ++s->settle < 20)
        return;
    s->settle = 0;
    if (s->handedIn)
    {
        s->pageAfterHandIn = top->pageId;
        IqCopyText(s->certificateResult, sizeof s->certificateResult, IqExamNode("FE_030_04_Certificate_Result"));
        IqStartClick(s, kIqDone);
        s->doneClicked = true;
        return;
    }
    if (s->finishClicked)
    {
        s->pageAfterFinish = top->pageId;
        IqStartClick(s, kIqHandIn);
        s->handedIn = true;
        return;
    }
    const int32_t index = test->GetCurrentIndex();
    if (index != s->lastIndex)
    {
        s->lastIndex = index;
        ++s->pages;
    }
    CFWorldNode* next = IqExamNode("FE_030_Next_Button");
    auto* item = static_cast<MenuItem*>(GetNodeMenuOverlay(next));
    if (index < kExamQuestionCount - 1)
    {
        // A turn under way hides the buttons; the next click waits for them.
        if (next && item && !item->IsLocked() && next->IsVisible())
        {
            ++s->nextClicks;
            IqStartClick(s, kIqNext);
        }
        return;
    }
    s->nextLockedAndHidden = next && item && item->IsLocked() && !next->IsVisible();
    IqCopyText(s->lastUnanswered, sizeof s->lastUnanswered, IqExamNode("FE_030_Key_Number"));
    s->lastPageChecked = true;
    IqStartClick(s, kIqFinish);
    s->finishClicked = true;
}

// The results page, opened as the front end opens the page the game noted for its return: it counts the
// result up over its two seconds and gives its advice.
void IqResultsFrame(IqSeen* s)
{
    uint32_t item = 0;
    MenuPage* top = IqMainTop(&item);
    if (s->lobbyPage == 0)
    {
        if (!top || top->pageId != 2 || ++s->resultFrames < 60) // the front end's home page, settled
            return;
        s->resultFrames = 0;
        s->lobbyPage = GetLobbyPageId();
        MoveToPage move;
        move.pageId = s->lobbyPage;
        move.user = nullptr;
        move.replace = 0;
        PostIfChannel(MenuChannel, move);
        return;
    }
    if (!top || top->pageId != 63 || ++s->resultFrames < 180) // the count's two seconds and the fade
        return;
    IqCopyText(s->resultValue, sizeof s->resultValue, IqPageNode(top, "FE_063_Result_Value"));
    if (auto* advice = static_cast<BehaviourStringOverlay*>(
            GetNodeMenuOverlay(IqPageNode(top, "FE_032_Exam_Results_Advice"))))
        s->adviceId = advice->textId;
    s->resultsRead = true;
}

void IqFixedClock(DisplayManager* display)
{
    display->fixedStep = 1;
    display->targetRate = 60.0f;
    display->timeScaleEnabled = 1;
    display->timeScale = 1.0f;
    plInputInjectFocus(true); // the offscreen window is never given the focus input reading waits for
}

const IqStep kIqToTheTest[] = {{2, "Play", PL_VK_RETURN, PL_VK_UP},
                               {3, "IQ Test", PL_VK_RETURN, PL_VK_DOWN},
                               {43, "Start_043", PL_VK_RETURN, 0}};

bool IqTakeTestFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* s = static_cast<IqSeen*>(run->user);
    IqFixedClock(display);
    if (frame > 60 * 200)
        return true;
    if (IqKeyBusy(&s->walk) || IqClicking(s))
        return false;
    if (!s->inExam)
    {
        // The save file is named by the title, which holds the stand-in store's account: that follows the
        // loopback slot the run got, which other processes may shift between runs.
        uint32_t item = 0;
        const GameIdentityRecord* identity = GetBuildIdentityForUpdate();
        if (!s->title[0] && identity && IqMainTop(&item))
            std::memcpy(s->title, identity->title, sizeof s->title);
        s->inExam = IqWalkFrame(&s->walk);
        return false;
    }
    if (!s->doneClicked)
        IqExamFrame(s);
    else
        IqResultsFrame(s);
    return s->resultsRead;
}

// The certificate page's looks: what the list box lists and the profile holds.
void IqLookCertificates(IqWalk* w, MenuPage* top, int n)
{
    auto* s = reinterpret_cast<IqSeen*>(w); // the walk leads the record
    auto* box = static_cast<MenuItem_ListBox*>(GetNodeMenuOverlay(IqPageNode(top, "FE_030_List_Box")));
    if (box && !box->IsA(MenuItem_ListBox::ClassNameHash()))
        box = nullptr;
    s->listed[n] = box && box->Index() ? int32_t(box->Index()->count) : -1;
    const ProfileSaveRecord* profile = GetGameProfile();
    s->held[n] = profile ? profile->GetCertificateCount() : -1;
    auto* history = box ? dynamic_cast<HistoryPopulatorList*>(box->populator) : nullptr;
    if (n == 0 && history && !history->texts.empty())
    {
        size_t k = 0;
        for (char16_t c : history->texts[0])
            if (k + 1 < sizeof s->entry)
                s->entry[k++] = char(c);
        s->entry[k] = 0;
    }
}

// The save manager is idle with nothing left to store: a load or the delete's save is over.
bool IqSavesIdle()
{
    GameSaveManager* saves = GetGameSaveManager();
    return saves && saves->operation == 4 && saves->deferredCount == 0 && !AnyProfileChanged();
}

// The video page's looks.
void IqLookResolution(IqWalk* w, MenuPage* top, int n)
{
    auto* s = reinterpret_cast<IqSeen*>(w); // the walk leads the record
    IqCopyText(s->resolution[n], sizeof s->resolution[n], IqPageNode(top, "CP_030_Resolution_Value"));
}


// Once the save is loaded: the video page, left and right, then back to the home page and on to the
// certificates: listed, and the one deleted.
const IqStep kIqSecondRun[] = {
    {2, "Video", PL_VK_RETURN, PL_VK_DOWN, nullptr, IqSavesIdle},
    {71, "Resolution_071", PL_VK_LEFT, 0, [](IqWalk* w, MenuPage* top) { IqLookResolution(w, top, 0); }},
    {71, "Resolution_071", PL_VK_RIGHT, 0, [](IqWalk* w, MenuPage* top) { IqLookResolution(w, top, 1); }},
    {71, "Resolution_071", PL_VK_ESCAPE, 0, [](IqWalk* w, MenuPage* top) { IqLookResolution(w, top, 2); }},
    {2, "Play", PL_VK_RETURN, PL_VK_UP},
    {3, "IQ Test", PL_VK_RETURN, PL_VK_DOWN},
    {43, "Certificates_043", PL_VK_RETURN, PL_VK_DOWN},
    {57, "FE_030_List_Box", 0, 0, [](IqWalk* w, MenuPage* top) { IqLookCertificates(w, top, 0); }},
    {57, "Delete_057", PL_VK_RETURN, PL_VK_RIGHT},
    // The emptied list keeps the highlight.
    {57, nullptr, 0, 0, [](IqWalk* w, MenuPage* top) { IqLookCertificates(w, top, 1); },
     [] { return GetGameProfile() && GetGameProfile()->GetCertificateCount() == 0; }},
};
static_assert(offsetof(IqSeen, walk) == 0, "the looks reach the record through its walk");

// After the delete's walk: the save replaces the player's own file without asking (a question that shows
// anyway is noted and answered yes, so the run goes on), the save ends, and back on the certificates page
// goes to the IQ page.
bool IqAfterDeleteFrame(IqSeen* s)
{
    if (++s->afterFrames > 60 * 60)
        return true;
    GameSaveManager* saves = GetGameSaveManager();
    uint32_t item = 0;
    MenuPage* top = IqMainTop(&item);
    switch (s->after)
    {
    case 0:
    {
        MenuSystem* dialogs = IqDialogMenus();
        MenuPage* question = dialogs ? dialogs->GetTopPage() : nullptr;
        if (question && question->pageId == 38 && question->state == kPageActive && ++s->walk.settle >= 20)
        {
            s->walk.settle = 0;
            s->asked = true;
            IqStartClick(s, kIqDialogYes);
            return false;
        }
        if (!saves || !saves->device || saves->device->IsBusy() || !IqSavesIdle())
            return false;
        s->saveDone = saves->device->GetResult() == 1;
        s->after = 2;
        return false;
    }
    case 2:
        if (!top || top->pageId != 57 || ++s->walk.settle < 20)
            return false;
        s->walk.settle = 0;
        IqPress(&s->walk, PL_VK_ESCAPE);
        s->after = 3;
        return false;
    default:
        if (!top || top->pageId == 57)
            return false;
        s->pageAfterBack = top->pageId;
        return true;
    }
}

bool IqSecondRunFrame(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* s = static_cast<IqSeen*>(run->user);
    IqFixedClock(display);
    // The first run's file, read as the same player's: the title is set before the start-up reads it.
    if (frame == 0)
        if (GameIdentityRecord* identity = GetBuildIdentityForUpdate(); identity && s->title[0])
            std::memcpy(identity->title, s->title, sizeof s->title);
    if (frame > 60 * 150)
        return true;
    if (IqKeyBusy(&s->walk) || IqClicking(s))
        return false;
    if (!s->loadAsked)
    {
        // The player at the keyboard joins and loads at the home page, as the front end's start and its
        // load action do.
        uint32_t item = 0;
        MenuPage* top = IqMainTop(&item);
        UserManager* users = GetUserManager();
        PoolVector<CUser*>* joined = users ? users->GetJoinedUsers() : nullptr;
        if (!top || top->pageId != 2)
            return false;
        if (!joined || joined->Count() == 0)
        {
            UserJoinedChanged join;
            join.user = GetUserByIndex(0);
            join.joined = 1;
            PostIfChannel(UserChannel, join);
            return false;
        }
        MenuStorageRequestEvent load;
        load.user = (*joined)[0];
        PostIfChannel(StorageChannel, load);
        s->loadAsked = true;
        return false;
    }
    if (!s->walked)
    {
        s->walked = IqWalkFrame(&s->walk);
        return false;
    }
    return IqAfterDeleteFrame(s);
}

// The certificates of the game's profile in the save file of `home`, read as the game reads it: the
// storage's header, the options block, then the first profile record; -1 without a whole file.
int32_t IqSavedCertificates(const std::string& home)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.path().extension() == ".save")
        {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = QI_SAVE_HEADER_SIZE + kSaveOptionsBlockSize + kProfileCertificateCount;
            if (file.size() != QI_SAVE_HEADER_SIZE + 6048u)
                return -1;
            return int32_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8 | uint8_t(file[at + 2]) << 16 |
                           uint32_t(uint8_t(file[at + 3])) << 24);
        }
    return -1;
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

// One run on the save folder `home` with the debug log on; the log's text. The log folder, the play mode
// and the resolution list are put back; the profiles in memory are cleared unless kept for the next run.
std::string IqRun(KorvoInProcessRun* run, const std::string& home, bool keepProfiles, bool* ran)
{
    const std::string logFolder = qkGetLogFolder();
    qkSetLogFolder(""); // a fresh process has none: the start-up puts the logs in the save folder
    DestroyDisplayModeList();
    if (!keepProfiles)
        ResetAllProfiles();
    *ran = RunKorvoInProcess(run, {"enableDebugLog=1"}, {}, &home);
    qkSetLogFolder(logFolder.c_str());
    // Made in the run's heaps, the list must go with the game.
    EXPECT_EQ(GetDisplayModeList(), nullptr);
    if (!keepProfiles)
        ResetAllProfiles();
    GameState::Instance()->SetPlayMode(6);
    return IqReadLog(home);
}
} // namespace

TEST(KorvoIqTest, TakenFromTheFrontEndItsResultIsShownAndSavedAndTheVideoPageKeepsItsOneMode)
{
    if (!getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "no SDL_VIDEODRIVER set for a display";
    std::string home = (std::filesystem::temp_directory_path() / "korvo-iqtest-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(home.data()));
    IqSeen seen;
    seen.walk = {kIqToTheTest, sizeof kIqToTheTest / sizeof kIqToTheTest[0]};
    KorvoInProcessRun run;
    run.frame = IqTakeTestFrame;
    run.user = &seen;
    run.seconds = 240;
    bool ran = false;
    const std::string log = IqRun(&run, home, false, &ran);
    if (!ran)
        std::filesystem::remove_all(home);
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(seen.inExam) << "the walk stopped at page " << seen.walk.steps[seen.walk.step].page;
    // Twenty-nine clicks on next turn thirty pages, one question each, under the game that asked it:
    // every kind from its own game, three pages each, none from the fallback.
    EXPECT_EQ(seen.nextClicks, kExamQuestionCount - 1);
    EXPECT_EQ(seen.pages, kExamQuestionCount);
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
    EXPECT_EQ(perGame["LNG_OPPOSITES"], 0u);
    // The last page: next is locked and hidden, all thirty unanswered; the finish button's next opens the
    // overview.
    ASSERT_TRUE(seen.lastPageChecked);
    EXPECT_TRUE(seen.nextLockedAndHidden) << "the next button stays on the last page";
    EXPECT_STREQ(seen.lastUnanswered, "30");
    EXPECT_EQ(seen.pageAfterFinish, 60) << "the overview";
    // Handed in with nothing answered: the lowest result, stored with its certificate.
    EXPECT_EQ(seen.pageAfterHandIn, 61) << "the certificate";
    EXPECT_STREQ(seen.certificateResult, "40");
    EXPECT_NE(log.find("IQ test result 40 (best 40, 1 certificate)"), std::string::npos) << log;
    // Back in the front end the results page counts up to the result and gives its advice.
    EXPECT_EQ(seen.lobbyPage, 63);
    EXPECT_STREQ(seen.resultValue, "40");
    EXPECT_EQ(seen.adviceId, 0x6C14ED7Au);
    // The save was written.
    bool saved = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        saved = saved || entry.path().extension() == ".save";
    EXPECT_TRUE(saved);
    for (const char* fault : {"ERROR", "unknown action"})
        EXPECT_EQ(log.find(fault), std::string::npos) << fault;
    EXPECT_EQ(IqSavedCertificates(home), 1) << "the save file holds the certificate";

    // A second run on the same save folder, on an X server whose one screen mode is 1024 x 768 (without
    // one, on the usual display, the video page goes unchecked): the certificate is listed from the file
    // and deleting it leaves none; the video page lists the one mode, and left and right keep it.
    KorvoXvfb server("1024x768x24");
    const bool underX = !server.Display().empty();
    IqSeen second;
    std::memcpy(second.title, seen.title, sizeof second.title);
    second.walk = {kIqSecondRun, sizeof kIqSecondRun / sizeof kIqSecondRun[0]};
    KorvoInProcessRun again;
    again.frame = IqSecondRunFrame;
    again.user = &second;
    again.seconds = 240; // software drawing on the X server is slow
    std::string secondLog;
    {
        ScopedEnv display("DISPLAY", underX ? server.Display().c_str() : "", underX);
        ScopedEnv driver("SDL_VIDEODRIVER", "x11", underX);
        secondLog = IqRun(&again, home, false, &ran);
    }
    const int32_t savedAfterDelete = IqSavedCertificates(home);
    std::filesystem::remove_all(home);
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(again.failure, "");
    EXPECT_EQ(second.walk.step, second.walk.count)
        << "the walk stopped at page " << second.walk.steps[std::min(second.walk.step, second.walk.count - 1)].page;
    EXPECT_EQ(second.listed[0], 1) << "the certificate page lists the one certificate";
    EXPECT_EQ(second.held[0], 1);
    const std::string entryText = second.entry; // "<date> <result>"
    EXPECT_TRUE(entryText.size() > 3 && entryText.compare(entryText.size() - 3, 3, " 40") == 0) << entryText;
    EXPECT_EQ(second.listed[1], 0) << "deleted, none is listed";
    EXPECT_EQ(second.held[1], 0);
    // The delete's save replaces the player's own file without a question, and the pages take keys again.
    EXPECT_FALSE(second.asked) << "the storage asked before replacing the player's own save";
    EXPECT_TRUE(second.saveDone) << "the delete's save did not finish (step " << second.after << ", "
                                 << second.afterFrames << " frames)";
    EXPECT_EQ(savedAfterDelete, 0) << "the save file still holds the deleted certificate";
    EXPECT_EQ(second.pageAfterBack, 43) << "back on the certificates page went nowhere";
    EXPECT_EQ(secondLog.find("closed unanswered"), std::string::npos);
    if (!underX)
        GTEST_SKIP() << "no Xvfb here: the video page's one mode goes unchecked";
    // The list's size and first entry as logged; the page shows that entry and both buttons keep it.
    const size_t line = secondLog.find("DisplayModeList: ");
    ASSERT_NE(line, std::string::npos) << secondLog;
    const std::string listed = secondLog.substr(line, secondLog.find_first_of("\r\n", line) - line);
    EXPECT_EQ(listed, "DisplayModeList: 1 mode(s), first 1024x768");
    for (const auto& shown : second.resolution)
        EXPECT_STREQ(shown, "1024x768");
}
