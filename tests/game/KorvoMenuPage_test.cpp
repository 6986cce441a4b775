// korvo in this process on the built boot content: start-up reaches the front end's page 2, and injected
// keys move the highlight, open page 3 and come back, as a user at the keyboard would.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "KorvoInProcess.h"
#include "KorvoScreenRead.h"
#include "app/GameIdentity.h"
#include "app/managers/DisplayManager.h"
#include "app/managers/SoundManager.h"
#include "audio/qAudio.h"
#include "display/qdScreenshot.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "framework/mode/AudioLevelsManager.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/mode/GameModule.h"
#include "framework/utils/BuildInformation.h"
#include "game/core/GameState.h"
#include "game/flow/SoloLevelFlow.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "support/DisplaySkip.h"
#include "world/CFWorldNode.h"

using namespace tarsktech::framework::menu;

namespace
{
MenuSystem* FindMenus(const char* name)
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (registry->entries[i].menu && std::strcmp(registry->entries[i].menu->name, name) == 0)
            return registry->entries[i].menu;
    return nullptr;
}

// What a menu system shows now: its top page's id once that page is active, and the highlighted item's
// name hash.
struct Shown
{
    int32_t page = -1;
    uint32_t item = 0;
};

Shown MenusNow(const char* name)
{
    Shown shown;
    MenuSystem* menus = FindMenus(name);
    MenuPage* top = menus ? menus->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive)
        return shown;
    shown.page = top->pageId;
    MenuItem* item = top->HighlightedItem();
    shown.item = item && item->node ? item->node->NameHash() : 0;
    return shown;
}

// One step of the script: a key to press (0 none), then the menu system, page and item to wait for (page
// -1: no page is up). A step without a menu system waits for the run to end. The key waits for `ready`
// when a step has it.
struct Step
{
    int key;
    const char* menus;
    int32_t page;
    const char* item;
    bool (*ready)() = nullptr;
    // The pointer put at (x, y) of the window for the step (x -1: left alone), and clicked there.
    int pointerX = -1, pointerY = -1;
    bool click = false;
};

// A pointer step: moved to (x, y), clicked there when asked, then the menus, page and item to wait for.
Step PointerStep(int x, int y, bool click, const char* menus, int32_t page, const char* item)
{
    Step step{0, menus, page, item};
    step.pointerX = x, step.pointerY = y, step.click = click;
    return step;
}

// What the screen showed when a step was reached: how many colours a sample of its pixels holds, and how
// bright the left end of each item row of page 2 is (where the highlight bar lies, clear of the text).
struct Look
{
    size_t colours = 0;
    int playRow = -1, quitRow = -1;
    int yesButton = -1, noButton = -1; // the dialog's two buttons, left of their texts
    int playTextPixels = 0;            // near-white pixels where the "Play" label is written
    int optionsSpread = -1;            // brightest less darkest pixel where the "Options" label is written
    int barAt[8] = {};                 // left end of the rows at kBarRows, where an item's bar lies
    int masterBar = -1, besideMaster = -1; // page 4: over the "Master" fader's label, and just right of it
    int pointerPixels = 0; // near-white pixels just right of and below (100, 100), where the pointer is drawn there
    // Page 3's labels on the rows of kBarRows 0 to 3 (Solo, Coach, IQ Test, Back): pixels near white, and
    // pixels clearly brighter than the panel (a faint label has these and not the others).
    int labelWhite[4] = {}, labelLit[4] = {};
};

// The item rows the bar is looked for on (the bar is some 250 brighter than the panel beside a label), authored heights above the centre: page 3's Solo, Coach, IQ Test
// and Back, the pause page's Resume and Leave Game.
const int kBarRows[8] = {90, 30, -30, -90, 20, -40, 0, 0};
constexpr int kSolo = 0, kCoach = 1, kBack = 3, kResume = 4, kLeave = 5;

struct Script
{
    std::vector<Step> steps;
    size_t done = 0;
    int keyFrame = -1;
    int readyWait = 0; // frames a key has waited for its menu system to take input
    std::string failure;
    std::vector<Look> looks; // one per step reached
};

// A few frames drawn first, so the page's fade-in has ended, then one read back before it is shown.
Look LookAtScreen(DisplayManager* display)
{
    for (int i = 0; i < 30; ++i)
        ApplicationRunFrame(display);
    ApplicationFrameStep(display);
    Look look;
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return look;
    std::set<uint32_t> colours;
    for (size_t i = 0; i < size_t(w) * h; i += 13)
        colours.insert(uint32_t(image[i * 3]) | uint32_t(image[i * 3 + 1]) << 8 |
                       uint32_t(image[i * 3 + 2]) << 16);
    look.colours = colours.size();
    // The 1280 x 720 layout on the 640 x 480 window, halved with its aspect kept: "Play" 40 above the
    // centre, "Quit" 40 below, the bar 400 wide.
    if (w == 640 && h == 480)
    {
        look.playRow = KorvoCapturedBrightness(image, w, h, 240, 240 - 40 / 2);
        look.quitRow = KorvoCapturedBrightness(image, w, h, 240, 240 + 40 / 2);
        // "Yes" 150 left of the centre and "No" 150 right, both 70 below; their bars 200 wide.
        look.yesButton = KorvoCapturedBrightness(image, w, h, 320 - 190 / 2, 240 + 70 / 2);
        look.noButton = KorvoCapturedBrightness(image, w, h, 320 + 110 / 2, 240 + 70 / 2);
        for (int i = 0; i < 8; ++i)
            look.barAt[i] = KorvoCapturedBrightness(image, w, h, 240, 240 - kBarRows[i] / 2);
        // The "Master" label, 150 wide at (-240, -150), read above its glyphs; then 50 right of its end,
        // under the next fader's label.
        look.masterBar = KorvoCapturedBrightness(image, w, h, 320 - 240 / 2 - 30, 240 + 150 / 2 - 10);
        look.besideMaster = KorvoCapturedBrightness(image, w, h, 320 - 240 / 2 + (75 + 50) / 2, 240 + 150 / 2 - 10);
        for (int y = 200; y < 227; ++y)
            for (int x = 290; x < 350; ++x)
                look.playTextPixels += KorvoCapturedBrightness(image, w, h, x, y) > 600 ? 1 : 0;
        // "Options", 120 below the centre: under the dialog's panel but clear of its texts and buttons.
        int darkest = 765, brightest = 0;
        for (int y = 240 + 120 / 2 - 8; y < 240 + 120 / 2 + 8; ++y)
            for (int x = 320 - 40; x < 320 + 40; ++x)
            {
                darkest = std::min(darkest, KorvoCapturedBrightness(image, w, h, x, y));
                brightest = std::max(brightest, KorvoCapturedBrightness(image, w, h, x, y));
            }
        look.optionsSpread = brightest - darkest;
        for (int i = 0; i < 4; ++i)
            for (int y = 240 - kBarRows[i] / 2 - 7; y < 240 - kBarRows[i] / 2 + 7; ++y)
                for (int x = 290; x < 350; ++x)
                {
                    const int b = KorvoCapturedBrightness(image, w, h, x, y);
                    look.labelWhite[i] += b > 600 ? 1 : 0;
                    look.labelLit[i] += b > 300 ? 1 : 0;
                }
        for (int y = 101; y < 114; ++y)
            for (int x = 100; x < 109; ++x)
                look.pointerPixels += KorvoCapturedBrightness(image, w, h, x, y) > 600 ? 1 : 0;
    }
    qkFree(image);
    return look;
}

// The key is held for four frames, so that the input layer's poll sees it, then let go.
void PressAndRelease(int key, int frame)
{
    // The offscreen window is never given the focus that keyboard reading waits for.
    plInputInjectFocus(true);
    if (frame == 0)
        plInputInjectKey(key, true);
    else if (frame == 4)
        plInputInjectKey(key, false);
}

bool Reached(const Step& step)
{
    if (!step.menus)
        return false;
    const Shown shown = MenusNow(step.menus);
    return shown.page == step.page && shown.item == (step.item ? qkNameHash(step.item) : 0);
}

// The menu system the last step reached takes input this frame. A menu reads a key once, on the frame it
// goes down, and drops it while its page is settling (the input delay, a page flow still moving); on a
// loaded machine that window can outlast the frames drawn after a step, so a key waits for it. A step
// reached with no page up (the game shown) has no menu to wait for.
bool ReceiverTakesInput(const Script& script)
{
    if (script.done == 0)
        return true;
    const Step& last = script.steps[script.done - 1];
    if (!last.menus || last.page < 0)
        return true;
    MenuSystem* menus = FindMenus(last.menus);
    return !menus || menus->IsInputReady();
}

bool ScriptFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* script = static_cast<Script*>(run->user);
    const Step& step = script->steps[script->done];
    if (step.ready && script->keyFrame < 0 && !step.ready())
        return false;
    // Bounded: a menu that never reports ready still gets the key, and the step's check decides.
    if (step.key && script->keyFrame < 0 && script->readyWait < 600 && !ReceiverTakesInput(*script))
    {
        ++script->readyWait;
        return false;
    }
    const bool presses = step.key || step.click;
    if (step.pointerX >= 0)
    {
        plInputInjectFocus(true); // the buttons are read only with the focus
        plInputInjectCursor(step.pointerX, step.pointerY);
    }
    if (presses && script->keyFrame < 8)
    {
        ++script->keyFrame;
        if (step.key)
            PressAndRelease(step.key, script->keyFrame);
        else if (script->keyFrame == 5 || script->keyFrame == 7) // once the hover has taken the item
            plInputInjectMouseButton(0, script->keyFrame == 5);
    }
    if ((!presses || script->keyFrame >= 8) && Reached(step))
    {
        script->looks.push_back(LookAtScreen(display));
        ++script->done;
        script->keyFrame = -1;
        script->readyWait = 0;
    }
    return script->done == script->steps.size();
}

// Runs korvo in this process on the built content with the script; extra arguments after the window's.
// False when no window could be opened.
// With a data home given, the run keeps it (and the save folder in it) for the caller.
bool RunScript(Script* script, const std::vector<std::string>& extra, const std::string* keepHome = nullptr)
{
    script->looks.reserve(script->steps.size()); // one look per step at most, room taken before the run
    KorvoInProcessRun run;
    run.frame = ScriptFrame;
    run.user = script;
    const bool ran = RunKorvoInProcess(&run, extra, {}, keepHome);
    // The last step may be the run's own end.
    if (run.quitByItself && script->done + 1 == script->steps.size() && !script->steps.back().menus)
        ++script->done;
    script->failure = run.failure;
    if (script->done < script->steps.size())
        script->failure += (script->failure.empty() ? "the run ended" : "") + std::string(" at step ") +
                           std::to_string(script->done);
    return ran;
}

// The options run: the save folder, the save file of the run's title, and what the options page and the
// audio levels showed.
std::string g_saveFolder;
char g_saveFile[1024];
float g_sliders[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
float g_levels[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
// The sound layer then: the sample master volume and the music and speech stream groups' volumes.
int g_sampleVolume = -1, g_musicGroup = -1, g_speechGroup = -1;

int GroupVolume(const char* name)
{
    SoundManager* sound = GetSoundManager();
    const StreamGroup* group = sound ? sound->FindGroup(qkNameHash(name)) : nullptr;
    return group ? group->volume : -1;
}

// The save manager has no operation running and the save file of the title (with the user's id) is there.
bool SaveWritten()
{
    const GameSaveManager* save = GetGameSaveManager();
    const GameIdentityRecord* identity = GetBuildIdentity();
    if (!identity)
        return false;
    snprintf(g_saveFile, sizeof g_saveFile, "%s%.32s 0.save", g_saveFolder.c_str(), identity->title);
    return save && save->operation == 4 && std::filesystem::exists(g_saveFile);
}

// Once the load asked for by "Options" is answered: notes the faders of page 4 and the audio levels.
bool NoteOptions()
{
    const GameSaveManager* save = GetGameSaveManager();
    const AudioLevelsManager* levels = GetAudioLevelsManager();
    MenuSystem* menus = FindMenus("Main Menus");
    if (!save || save->operation != 4 || !levels || !menus)
        return false;
    for (MenuPage* page : menus->pages)
        for (uint32_t i = 0; page->items && i < page->items->Count(); ++i)
            if (MenuItem* item = page->items->At(i); item && item->itemId >= 1 && item->itemId <= 4 &&
                                                     item->IsA(MenuItem_ValueItem::ClassNameHash()))
                g_sliders[item->itemId - 1] = static_cast<MenuItem_ValueItem*>(item)->GetValue();
    for (int i = 0; i < 4; ++i)
        g_levels[i] = levels->levels[i];
    g_sampleVolume = qGetSampleMasterVolume();
    g_musicGroup = GroupVolume("streams_group");
    g_speechGroup = GroupVolume("speech_group");
    return true;
}

// Locks or unlocks page 3's "Coach", as a script may.
bool SetCoachLocked(int32_t locked)
{
    MenuSystem* menus = FindMenus("Main Menus");
    MenuPage* top = menus ? menus->GetTopPage() : nullptr;
    for (uint32_t i = 0; top && top->items && i < top->items->Count(); ++i)
        if (MenuItem* item = top->items->At(i); item->node && item->node->NameHash() == qkNameHash("Coach"))
        {
            item->SetLockedState(locked);
            return true;
        }
    return false;
}
bool LockCoach()
{
    return SetCoachLocked(1);
}
bool UnlockCoach()
{
    return SetCoachLocked(0);
}

bool GameShown()
{
    const GameModule* game = GetGameModule();
    return game && game->state == GAME_SHOWN;
}

// SIGTERM once, as a session manager stops the game: it posts the quit.
bool g_terminated = false;
bool Terminate()
{
    if (!g_terminated)
        raise(SIGTERM);
    g_terminated = true;
    return true;
}

// "Solo" chooses solo play, as the button's script will.
bool SoloChosen()
{
    GameState::Instance()->SetPlayMode(0);
    return true;
}

// The game shown and its questions come: the pause is open to the player from here.
bool GameShownForPause()
{
    return GameShown() && GameState::Instance()->GetCurrentSubMode() == kSubModeMiniGame;
}
} // namespace

TEST(KorvoMenuPage, KeysMoveTheHighlightAndOpenThePages)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    Script run;
    // Page 2 comes up with "Play"; Down and Up move the bar; Enter on "Play" opens page 3 on "Solo", where
    // Down moves to "Coach"; Escape (back) returns to page 2. Enter on "Quit" asks (the dialog box's page 38
    // on "Yes"), and Enter there ends the run.
    const char* main = "Main Menus";
    run.steps = {{0, main, 2, "Play"},
                 {PL_VK_DOWN, main, 2, "Quit"},
                 {PL_VK_UP, main, 2, "Play"},
                 {PL_VK_RETURN, main, 3, "Solo"},
                 {PL_VK_DOWN, main, 3, "Coach"},
                 {PL_VK_ESCAPE, main, 2, "Play"},
                 {PL_VK_DOWN, main, 2, "Quit"},
                 {PL_VK_RETURN, "Dialog Box Menus", 38, "Yes"},
                 {PL_VK_RETURN, nullptr, 0, nullptr}};
    ASSERT_TRUE(RunScript(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.done, run.steps.size());
    // The page is drawn over the front end's backdrop: texts, panel and bar make more than a few colours.
    ASSERT_GE(run.looks.size(), 3u);
    EXPECT_GE(run.looks[0].colours, 8u);
    EXPECT_GT(run.looks[0].playTextPixels, 40); // the label's glyphs, drawn from the font
    // The bar lies under "Play", then under "Quit" after Down, then back under "Play" after Up.
    EXPECT_GT(run.looks[0].playRow, run.looks[0].quitRow + 30);
    EXPECT_GT(run.looks[1].quitRow, run.looks[1].playRow + 30);
    EXPECT_GT(run.looks[2].playRow, run.looks[2].quitRow + 30);
    // Every item of page 3 is open: its label is drawn white.
    for (int i = 0; i < 4; ++i)
        EXPECT_GT(run.looks[3].labelWhite[i], 40) << i;
    // Page 3 shows the bar too, under "Solo" and then under "Coach"; back on page 2 it is under "Play".
    EXPECT_GT(run.looks[3].barAt[kSolo], run.looks[3].barAt[kCoach] + 150);
    EXPECT_GT(run.looks[4].barAt[kCoach], run.looks[4].barAt[kSolo] + 150);
    EXPECT_GT(run.looks[5].playRow, run.looks[5].quitRow + 150);
    // The dialog asks with its bar on "Yes".
    ASSERT_GE(run.looks.size(), 8u);
    EXPECT_GT(run.looks[7].yesButton, run.looks[7].noButton + 30);
    // Its panel hides the page under it: "Options" shows on page 2 and not through the dialog.
    EXPECT_GT(run.looks[6].optionsSpread, 200);
    EXPECT_LT(run.looks[7].optionsSpread, 30);
    // The boot world's project settings gave the identity record their byte (the set-up cleared it).
    ASSERT_NE(GetBuildIdentity(), nullptr);
    EXPECT_EQ(GetBuildIdentity()->projectByte, 4);
}

// The keys, one row each: arrows move the bar (Left and Right between the options page's faders), Return
// and Space select, Escape and BackSpace go back; each row starts where the one above ended.
TEST(KorvoMenuPage, EachKeyDoesItsPartOnThePages)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    Script run;
    const char* main = "Main Menus";
    run.steps = {{0, main, 2, "Play"},
                 {PL_VK_DOWN, main, 2, "Quit"},
                 {PL_VK_UP, main, 2, "Play"},
                 {PL_VK_SPACE, main, 3, "Solo"},
                 {PL_VK_BACK, main, 2, "Play"},
                 {PL_VK_RETURN, main, 3, "Solo"},
                 {PL_VK_ESCAPE, main, 2, "Play"},
                 {PL_VK_DOWN, main, 2, "Quit"},
                 {PL_VK_DOWN, main, 2, "Options"},
                 {PL_VK_RETURN, main, 4, "Master"},
                 {PL_VK_RIGHT, main, 4, "Effects"},
                 {PL_VK_RIGHT, main, 4, "Music"},
                 {PL_VK_LEFT, main, 4, "Effects"},
                 {PL_VK_ESCAPE, main, 2, "Options"}};
    ASSERT_TRUE(RunScript(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.done, run.steps.size());
}

// An item locked while its page is up is drawn faint (lit, but nowhere near white) and passed over; unlocked
// again it comes up to full brightness and takes the highlight.
TEST(KorvoMenuPage, AnUnlockedItemIsDrawnAndReachedAsTheOthers)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    Script run;
    const char* main = "Main Menus";
    run.steps = {{0, main, 2, "Play"},
                 {PL_VK_RETURN, main, 3, "Solo"},
                 {0, main, 3, "Solo", LockCoach},
                 {PL_VK_DOWN, main, 3, "IQ Test"},
                 {PL_VK_UP, main, 3, "Solo"},
                 {0, main, 3, "Solo", UnlockCoach},
                 {PL_VK_DOWN, main, 3, "Coach"}};
    ASSERT_TRUE(RunScript(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_EQ(run.looks.size(), 7u);
    EXPECT_GT(run.looks[1].labelWhite[1], 40);
    EXPECT_LT(run.looks[2].labelWhite[1], 5);
    EXPECT_GT(run.looks[2].labelLit[1], 20);
    EXPECT_GT(run.looks[2].labelWhite[2], 40); // IQ Test stays open
    EXPECT_GT(run.looks[5].labelWhite[1], 40);
}

// Back on the quit question answers "No" whichever button is highlighted: the dialog goes and page 2 is
// back on "Quit", the run going on.
TEST(KorvoMenuPage, BackOnTheQuitQuestionAnswersNoFromEitherButton)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    Script run;
    const char* main = "Main Menus";
    const char* dialog = "Dialog Box Menus";
    for (int key : {PL_VK_ESCAPE, PL_VK_BACK})
    {
        SCOPED_TRACE(key);
        run = Script();
        run.steps = {{0, main, 2, "Play"},
                     {PL_VK_DOWN, main, 2, "Quit"},
                     {PL_VK_RETURN, dialog, 38, "Yes"},
                     {key, main, 2, "Quit"},
                     {PL_VK_RETURN, dialog, 38, "Yes"},
                     {PL_VK_RIGHT, dialog, 38, "No"},
                     {key, main, 2, "Quit"},
                     {PL_VK_UP, main, 2, "Play"}};
        ASSERT_TRUE(RunScript(&run, {})) << "no window";
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.done, run.steps.size());
    }
}

// The pointer: the cursor is drawn, hovering an item highlights it (over nothing, none is), and a click
// selects the item under it: Play opens page 3, Back there returns, Quit asks, and No answers.
TEST(KorvoMenuPage, ThePointerHighlightsAndClicksItems)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    Script run;
    const char* main = "Main Menus";
    const char* dialog = "Dialog Box Menus";
    // Items on the 640 x 480 window: page 2's Play, Quit and Options at y 220, 260 and 300; page 3's Solo
    // at 195, Coach at 225 (under the pointer as the page comes) and Back at 285; the dialog's No at (395, 275).
    run.steps = {{0, main, 2, "Play"},
                 PointerStep(320, 260, false, main, 2, "Quit"),
                 PointerStep(320, 300, false, main, 2, "Options"),
                 PointerStep(100, 100, false, main, 2, nullptr),
                 PointerStep(320, 220, true, main, 3, "Coach"),
                 PointerStep(320, 225, false, main, 3, "Coach"),
                 PointerStep(320, 195, false, main, 3, "Solo"),
                 PointerStep(320, 285, true, main, 2, nullptr),
                 PointerStep(320, 260, true, dialog, 38, "Yes"),
                 PointerStep(395, 275, false, dialog, 38, "No"),
                 PointerStep(395, 275, true, main, 2, nullptr),
                 PointerStep(320, 220, false, main, 2, "Play")};
    ASSERT_TRUE(RunScript(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.done, run.steps.size());
    ASSERT_GE(run.looks.size(), 4u);
    EXPECT_GT(run.looks[3].pointerPixels, 10); // the pointer's picture at (100, 100)
    EXPECT_EQ(run.looks[0].pointerPixels, 0);  // and not there before it moved
    // The bar follows the pointer: under Quit, then under Play.
    EXPECT_GT(run.looks[1].quitRow, run.looks[1].playRow + 150);
    ASSERT_EQ(run.looks.size(), run.steps.size());
    EXPECT_GT(run.looks.back().playRow, run.looks.back().quitRow + 150);
}

// Orderly exits leave no block live in the kernel's heaps: quitting after a "No" to the question, SIGTERM
// while the game is paused, and quitting after a game.
TEST(KorvoMenuPage, EveryOrderlyExitLeavesNoAllocationLive)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    const char* main = "Main Menus";
    const char* dialog = "Dialog Box Menus";
    struct Path
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Path> paths = {
        {"quit, no, quit, yes",
         {{0, main, 2, "Play"},
          {PL_VK_DOWN, main, 2, "Quit"},
          {PL_VK_RETURN, dialog, 38, "Yes"},
          {PL_VK_RIGHT, dialog, 38, "No"},
          {PL_VK_RETURN, main, 2, "Quit"},
          {PL_VK_RETURN, dialog, 38, "Yes"},
          {PL_VK_RETURN, nullptr, 0, nullptr}}},
        {"SIGTERM while paused",
         {{0, main, 2, "Play"},
          {PL_VK_RETURN, main, 3, "Solo"},
          {PL_VK_RETURN, main, 42, "Solo_Lang"},
          {PL_VK_RETURN, main, 45, "FE_020_Level_01"},
          {PL_VK_RETURN, main, 46, "Start_046"},
          {PL_VK_RETURN, main, 23, "Go_023", SoloChosen},
          {PL_VK_RETURN, main, -1, nullptr},
          {PL_VK_ESCAPE, main, 19, "Resume", GameShownForPause},
          {0, nullptr, 0, nullptr, Terminate}}},
        {"a game, then quit",
         {{0, main, 2, "Play"},
          {PL_VK_RETURN, main, 3, "Solo"},
          {PL_VK_RETURN, main, 42, "Solo_Lang"},
          {PL_VK_RETURN, main, 45, "FE_020_Level_01"},
          {PL_VK_RETURN, main, 46, "Start_046"},
          {PL_VK_RETURN, main, 23, "Go_023", SoloChosen},
          {PL_VK_RETURN, main, -1, nullptr},
          {PL_VK_ESCAPE, main, 19, "Resume", GameShownForPause},
          {PL_VK_DOWN, main, 19, "Leave Game"},
          {PL_VK_RETURN, main, 2, "Play"},
          {PL_VK_DOWN, main, 2, "Quit"},
          {PL_VK_RETURN, dialog, 38, "Yes"},
          {PL_VK_RETURN, nullptr, 0, nullptr}}},
    };
    for (const Path& path : paths)
    {
        SCOPED_TRACE(path.name);
        Script run;
        run.steps = path.steps;
        g_terminated = false;
        testing::internal::CaptureStderr();
        const bool ran = RunScript(&run, {});
        const std::string logged = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ran) << "no window";
        EXPECT_EQ(run.failure, "");
        EXPECT_EQ(run.done, run.steps.size()) << logged.substr(logged.size() > 3000 ? logged.size() - 3000 : 0);
        const size_t live = logged.find("allocations live");
        EXPECT_EQ(live, std::string::npos) << logged.substr(live == std::string::npos ? 0 : live, 2000);
    }
}

// Frames from the start-up transition covering the screen (its page 2 up) to the front end's page 2.
struct CoverCount
{
    int covered = -1; // the frame the cover came, -1 before
    int shown = -1;
};

bool CountCoveredFrames(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* count = static_cast<CoverCount*>(run->user);
    MenuSystem* transitions = FindMenus("Transition Menus");
    MenuPage* cover = transitions ? transitions->GetTopPage() : nullptr;
    if (count->covered < 0 && cover && cover->pageId == 2)
        count->covered = frame;
    if (count->covered >= 0 && MenusNow("Main Menus").page == 2)
    {
        count->shown = frame;
        return true;
    }
    return frame > 6000;
}

// The start-up transition holds the screen covered no longer than its fade: the front end follows within
// a second's frames, not after seconds of black.
TEST(KorvoMenuPage, TheFrontEndFollowsTheStartUpCoverWithinItsFade)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    CoverCount count;
    KorvoInProcessRun run;
    run.frame = CountCoveredFrames;
    run.user = &count;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    ASSERT_GE(count.covered, 0) << "the cover never came";
    ASSERT_GE(count.shown, 0) << "the front end never came";
    // Frames are held to the display's 60 Hz at most: a 0.5 s fade takes about 30, three seconds of
    // black 180.
    EXPECT_LT(count.shown - count.covered, 60);
}

// Frames from the game's modes running under the cover to the cover lifting, after Return on "Play", on
// "Solo", on the Language category, on level 1 and on "Start" (each page's first item).
struct GameCoverCount
{
    int keyFrame = -1;
    int pressedOn = 0; // the page Return was last pressed on
    int covered = -1;  // the first frame the game module was there, covered
    int uncovered = -1;
};

bool CountGameCoverFrames(KorvoInProcessRun* run, int frame, DisplayManager*)
{
    auto* count = static_cast<GameCoverCount*>(run->user);
    const Shown shown = MenusNow("Main Menus");
    const bool onTheWay =
        shown.page == 2 || shown.page == 3 || shown.page == 42 || shown.page == 45 || shown.page == 46;
    if (onTheWay && shown.page != count->pressedOn)
    {
        count->pressedOn = shown.page;
        count->keyFrame = -1;
    }
    if (count->pressedOn > 0 && count->keyFrame < 8)
        PressAndRelease(PL_VK_RETURN, ++count->keyFrame);
    const GameModule* game = GetGameModule();
    if (game && game->state == GAME_COVERED && count->covered < 0)
        count->covered = frame;
    if (game && count->covered >= 0 && (game->state == GAME_UNCOVERED || game->state == GAME_SHOWN))
    {
        count->uncovered = frame;
        return true;
    }
    return frame > 6000;
}

// Once the game's modes run the cover lifts through its fade: the screen is not held black for a fixed
// time on top of the loading.
TEST(KorvoMenuPage, TheGameFollowsItsLoadingWithinTheFade)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    GameCoverCount count;
    KorvoInProcessRun run;
    run.frame = CountGameCoverFrames;
    run.user = &count;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    ASSERT_GE(count.covered, 0) << "the game never came";
    ASSERT_GE(count.uncovered, 0) << "the cover never lifted";
    // At most 60 Hz: the 0.5 s fade is some 30 frames, the three seconds once held covered some 150.
    EXPECT_LT(count.uncovered - count.covered, 90);
}

// "Solo" on page 3, the Language category, level 1 and "Start" start the game in solo play, whose target
// page's "Go" starts the level; there Escape opens the pause page of the main menus on "Resume"; Enter there
// closes it and the game goes on; leaving the game from the page returns to the front end's page 2.
TEST(KorvoMenuPage, SoloStartsTheGameWhoseEscapeOpensThePausePage)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    Script run;
    const char* main = "Main Menus";
    run.steps = {{0, main, 2, "Play"},
                 {PL_VK_RETURN, main, 3, "Solo"},
                 {PL_VK_RETURN, main, 42, "Solo_Lang"},
                 {PL_VK_RETURN, main, 45, "FE_020_Level_01"},
                 {PL_VK_RETURN, main, 46, "Start_046"},
                 {PL_VK_RETURN, main, 23, "Go_023", SoloChosen},
                 {PL_VK_RETURN, main, -1, nullptr},
                 {PL_VK_ESCAPE, main, 19, "Resume", GameShownForPause},
                 {PL_VK_DOWN, main, 19, "Leave Game"},
                 {PL_VK_UP, main, 19, "Resume"},
                 {PL_VK_RETURN, main, -1, nullptr},
                 {PL_VK_ESCAPE, main, 19, "Resume", GameShownForPause},
                 {PL_VK_DOWN, main, 19, "Leave Game"},
                 {PL_VK_RETURN, main, 2, "Play"}};
    const bool ran = RunScript(&run, {});
    GameState::Instance()->SetPlayMode(6);
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(run.done, run.steps.size());
    // The pause page is drawn over the game: its panel, texts and bar, the bar under "Resume" and then
    // under "Leave Game".
    ASSERT_GE(run.looks.size(), 9u);
    EXPECT_GE(run.looks[7].colours, 4u);
    EXPECT_GT(run.looks[7].barAt[kResume], run.looks[7].barAt[kLeave] + 150);
    EXPECT_GT(run.looks[8].barAt[kLeave], run.looks[8].barAt[kResume] + 150);
}

// The options page moves the audio levels; leaving it saves them in "Korvo<user id> 0.save", and a second
// run, in the same data folder, shows and applies what the first one kept.
TEST(KorvoMenuPage, OptionsSurviveARestart)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    std::string home = (std::filesystem::temp_directory_path() / "korvo-options-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    g_saveFolder = home + "/Hollowmere Studios/Korvo/";
    g_saveFile[0] = 0;
    const char* main = "Main Menus";
    // Down twice on the first fader, the master level (0.8 to 0.6), right to the second and up once (0.8 to 0.9); back saves.
    Script first;
    first.steps = {{0, main, 2, "Play"},
                   {PL_VK_DOWN, main, 2, "Quit"},
                   {PL_VK_DOWN, main, 2, "Options"},
                   {PL_VK_RETURN, main, 4, "Master"},
                   {PL_VK_DOWN, main, 4, "Master"},
                   {PL_VK_DOWN, main, 4, "Master"},
                   {PL_VK_RIGHT, main, 4, "Effects"},
                   {PL_VK_UP, main, 4, "Effects"},
                   {PL_VK_ESCAPE, main, 2, "Options"},
                   {0, main, 2, "Options", SaveWritten}};
    const bool ranFirst = RunScript(&first, {}, &home);
    EXPECT_EQ(first.failure, "");
    // The options page's bar is as wide as the fader's label it marks: it lies under "Master" and leaves
    // "Effects" beside it clear.
    if (first.looks.size() > 3)
    {
        EXPECT_GT(first.looks[3].masterBar, first.looks[3].besideMaster + 150);
    }
    EXPECT_TRUE(std::filesystem::exists(g_saveFile));
    // The online stand-in's account id: the user's number over four bits of its instance slot, which other
    // runs on this machine decide; the second run finds the file whichever slot it is given.
    const uint32_t account = ((uint32_t(getuid()) % 0x0FFFFFFEu) + 1u) << 4;
    const std::string saved = std::filesystem::path(g_saveFile).filename().string();
    uint32_t slot = 16;
    for (uint32_t s = 0; s < 16; ++s)
    {
        if (saved == "Korvo" + std::to_string(int32_t(account | s)) + " 0.save")
            slot = s;
    }
    EXPECT_LT(slot, 16u) << saved;
    for (uint32_t s = 0; s < 16 && slot < 16; ++s)
    {
        const std::string other = g_saveFolder + "Korvo" + std::to_string(int32_t(account | s)) + " 0.save";
        if (s != slot)
            std::filesystem::copy_file(g_saveFile, other, std::filesystem::copy_options::overwrite_existing);
    }
    // The second run opens the options page, which loads the save first.
    Script second;
    second.steps = {{0, main, 2, "Play"},
                    {PL_VK_DOWN, main, 2, "Quit"},
                    {PL_VK_DOWN, main, 2, "Options"},
                    {PL_VK_RETURN, main, 4, "Master"},
                    {0, main, 4, "Master", NoteOptions}};
    const bool ranSecond = ranFirst && RunScript(&second, {}, &home);
    std::filesystem::remove_all(home);
    ASSERT_TRUE(ranFirst && ranSecond) << "no window";
    EXPECT_EQ(second.failure, "");
    // Stored as bytes (level x 255, truncated); the faders step by a tenth from the defaults 0.8, 0.8, 0.6,
    // 0.8.
    const float step = 1.0f / 10.0f;
    const float moved[4] = {0.8f - step - step, 0.8f + step, 0.6f, 0.8f};
    float expected[4];
    for (int i = 0; i < 4; ++i)
        expected[i] = float(uint8_t(moved[i] * 255.0f)) / 255.0f;
    EXPECT_NE(uint8_t(moved[0] * 255.0f), 204); // the first level really moved
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(g_levels[i], expected[i]) << "level " << i;
        EXPECT_FLOAT_EQ(g_sliders[i], expected[i]) << "fader " << i + 1;
    }
    // The sound plays at the loaded levels (master, effects, music, speech): effects x master on the
    // samples, music and speech x master on their stream groups.
    EXPECT_EQ(g_sampleVolume, int(g_levels[1] * g_levels[0] * 255.0f));
    EXPECT_EQ(g_musicGroup, int(g_levels[2] * g_levels[0] * 127.0f));
    EXPECT_EQ(g_speechGroup, int(g_levels[3] * g_levels[0] * 127.0f));
    EXPECT_NE(g_sampleVolume, int(0.8f * 0.8f * 255.0f)); // not the defaults'
    qSetSampleMasterVolume(255);
}
