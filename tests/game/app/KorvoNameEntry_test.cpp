// korvo in this process from the front end to the name page ("Play", "IQ Test", "Your Name", "Keyboard"):
// the keyboard opens a text entry, the menu takes no keys while it is open, typed text with its editing keys
// becomes the profile's name and shows on the item, and once Return closed it the menu takes keys again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../KorvoMainMenus.h"
#include "../KorvoInProcess.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "game/core/GameState.h"
#include "game/play/GameScriptHelpers.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/ProfileSaveRecord.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using namespace tarsktech::framework::menu;

namespace
{
struct NeStep
{
    int32_t page;
    const char* item;
    int seek; // pressed until the item is highlighted
};
constexpr NeStep kNeWalk[] = {{2, "Play", PL_VK_UP},
                              {3, "IQ Test", PL_VK_DOWN},
                              {43, "Name_043", PL_VK_DOWN},
                              {70, "Keyboard_070", PL_VK_DOWN}};
constexpr size_t kNeWalkSteps = sizeof kNeWalk / sizeof kNeWalk[0];

// What the run saw, in plain words only: the run's heaps are not the test's.
struct NeSeen
{
    size_t step = 0;
    int settle = 0;
    int key = 0, keyFrame = 0;
    int phase = 0; // 0 the walk, 1 the entry open, 2 typed, 3 closed, 4 back on page 43
    int frames = 0;
    bool pausedWhileOpen = false;
    bool keysHeldWhileOpen = false; // a Down during the entry left the highlight where it was
    char16_t name[64] = {};
    char16_t label[64] = {};
    bool pausedAfter = true;
    int32_t pageAfter = -1;
};

bool NeKeyBusy(NeSeen* s)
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

void NePress(NeSeen* s, int key)
{
    s->key = key;
    s->keyFrame = 0;
}

void NeCopy(char16_t* out, const char16_t* text)
{
    size_t n = 0;
    for (; text && text[n] && n + 1 < 64; ++n)
        out[n] = text[n];
    out[n] = 0;
}

bool NeFrame(KorvoInProcessRun* run, int, DisplayManager* display)
{
    auto* s = static_cast<NeSeen*>(run->user);
    display->fixedStep = 1;
    display->targetRate = 60.0f;
    display->timeScaleEnabled = 1;
    display->timeScale = 1.0f;
    plInputInjectFocus(true);
    if (++s->frames > 60 * 90 || NeKeyBusy(s))
        return s->frames > 60 * 90;
    uint32_t item = 0;
    MenuPage* top = KorvoMainMenusTop(&item);
    MenuSystem* menus = KorvoMainMenus();
    switch (s->phase)
    {
    case 0:
    {
        const NeStep& step = kNeWalk[s->step];
        if (!top || top->pageId != step.page || ++s->settle < 20)
            return false;
        s->settle = 0;
        if (item != qkNameHash(step.item))
        {
            NePress(s, step.seek);
            return false;
        }
        NePress(s, PL_VK_RETURN);
        if (++s->step == kNeWalkSteps)
            s->phase = 1;
        return false;
    }
    case 1:
        if (!plInputTextActive() || ++s->settle < 10)
            return false;
        s->settle = 0;
        s->pausedWhileOpen = menus && menus->IsPaused();
        NePress(s, PL_VK_DOWN); // held by the entry: the highlight stays on the keyboard
        s->phase = 2;
        return false;
    case 2:
        s->keysHeldWhileOpen = item == qkNameHash("Keyboard_070");
        // A name, a letter taken back, a character the fonts lack, and Return.
        plInputInjectText("Zo\xC3\xAB Q\b\xE4\xB8\xAD\r");
        s->phase = 3;
        return false;
    case 3:
    {
        if (plInputTextActive() || ++s->settle < 20)
            return false;
        s->settle = 0;
        const ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord();
        if (!profile)
            profile = GetGameProfile();
        if (profile)
            for (int32_t i = 0; i < 63; ++i)
                s->name[i] = profile->GetNameUnit(i);
        if (top)
            if (Sector* sector = top->node ? top->node->NodeSector() : nullptr)
                if (auto* label = dynamic_cast<tarsktech::overlay::BehaviourStringOverlay*>(
                        GetNodeMenuOverlay(sector->FindNodeByName("Keyboard_070Text"))))
                    NeCopy(s->label, label->Text());
        s->pausedAfter = menus && menus->IsPaused();
        NePress(s, PL_VK_DOWN);
        s->phase = 4;
        return false;
    }
    case 4:
        if (!top || top->pageId != 70 || item != qkNameHash("Done_070") || ++s->settle < 10)
        {
            if (top && top->pageId == 43)
            {
                s->pageAfter = 43;
                return true;
            }
            return false;
        }
        s->settle = 0;
        NePress(s, PL_VK_RETURN);
        return false;
    default:
        return true;
    }
}
} // namespace

TEST(KorvoNameEntry, TheKeyboardTakesATypedNameForTheProfileAndGivesTheMenuItsKeysBack)
{
    if (!getenv("SDL_VIDEODRIVER"))
        GTEST_SKIP() << "no SDL_VIDEODRIVER set for a display";
    static NeSeen seen;
    seen = NeSeen();
    ResetAllProfiles();
    KorvoInProcessRun run;
    run.frame = NeFrame;
    run.user = &seen;
    run.seconds = 120;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    ResetAllProfiles();
    EXPECT_EQ(run.failure, "");
    ASSERT_GE(seen.phase, 3) << "the entry did not open (step " << seen.step << ")";
    EXPECT_TRUE(seen.pausedWhileOpen) << "the menu took keys during the entry";
    EXPECT_TRUE(seen.keysHeldWhileOpen) << "Down moved the highlight during the entry";
    // A letter taken back, the character the fonts lack left out, the blank left at the end dropped.
    EXPECT_EQ(std::u16string(seen.name), u"Zo\u00EB");
    EXPECT_EQ(std::u16string(seen.label), u"Zo\u00EB");
    EXPECT_FALSE(seen.pausedAfter);
    EXPECT_EQ(seen.pageAfter, 43) << "the menu took no keys after the entry";
}
