// korvo's music on the built content: the front end uncovered asks for the lobby music, which loops
// between its markers for as long as the front end shows; a solo level's "Start" leaves the front end and
// fades it out; the audio levels reach the music group and the samples through the game audio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "app/managers/SoundManager.h"
#include "audio/qAudio.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/transition/MainMenuModule.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/audio/MusicChooser.h"
#include "kernel/qkNameHash.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "support/DisplaySkip.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuPage;

namespace
{
size_t KmCount(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// What the in-process run saw; plain values only, kept outside the run's heaps.
struct KmSeen
{
    int step = 0;
    int keyFrame = -1;
    int waited = 0;
    int lobbyBeforeSolo = -2; // the chooser's cue on page 3
    int musicAfterSolo = 0;   // the game audio's current key once the front end was left
    int musicGroup = -1;      // "streams_group" after the changed levels
    int samples = -1;         // the sample master volume then
};

KmSeen g_kmSeen;

// The main menus' active top page and its highlighted item's name hash.
bool KmShows(int32_t page, const char* item)
{
    MainMenuModule* menus = GetMainMenuModule();
    MenuPage* top = menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    if (!top || top->state != kPageActive || top->pageId != page)
        return false;
    MenuItem* highlighted = top->HighlightedItem();
    return highlighted && highlighted->node && highlighted->node->NameHash() == qkNameHash(item);
}

// Enter held for four frames, then let go; true once the eight frames of the press have passed.
bool KmPressEnter()
{
    plInputInjectFocus(true); // the offscreen window is never given the focus keyboard reading waits for
    ++g_kmSeen.keyFrame;
    if (g_kmSeen.keyFrame == 0)
        plInputInjectKey(PL_VK_RETURN, true);
    else if (g_kmSeen.keyFrame == 4)
        plInputInjectKey(PL_VK_RETURN, false);
    return g_kmSeen.keyFrame >= 8;
}

bool KmFrame(KorvoInProcessRun*, int, DisplayManager*)
{
    KmSeen& seen = g_kmSeen;
    switch (seen.step)
    {
    case 0: // page 2 on "Play"
        if (KmShows(2, "Play"))
            seen.step = 1;
        return false;
    case 1: // Enter: page 3 on "Solo"
        if (KmPressEnter() && KmShows(3, "Solo"))
        {
            seen.lobbyBeforeSolo = GetMusicChooser() ? GetMusicChooser()->Current() : -3;
            seen.keyFrame = -1;
            seen.step = 2;
        }
        return false;
    case 2: // Enter on "Solo", the Language category and level 1: the level's start page
    case 3:
    case 4:
    {
        static const int kPages[3] = {42, 45, 46};
        static const char* const kItems[3] = {"Solo_Lang", "FE_020_Level_01", "Start_046"};
        if (KmPressEnter() && KmShows(kPages[seen.step - 2], kItems[seen.step - 2]))
        {
            seen.keyFrame = -1;
            ++seen.step;
        }
        return false;
    }
    case 5: // Enter on "Start": the front end is left
        if (!KmPressEnter())
            return false;
        if (GetMusicChooser() && GetMusicChooser()->Current() != -1 && ++seen.waited < 600)
            return false;
        seen.musicAfterSolo = GetGameAudio() ? GetGameAudio()->CurrentMusicKey() : 1;
        seen.step = 6;
        return false;
    default:
    {
        float levels[4] = {1.0f, 1.0f, 0.5f, 1.0f}; // master, effects, music, speech
        OptionValuesChanged changed;
        changed.values = levels;
        CoreChannel->Post(&changed, 0);
        SoundManager* sound = GetSoundManager();
        const StreamGroup* group = sound ? sound->FindGroup(qkNameHash("streams_group")) : nullptr;
        seen.musicGroup = group ? group->volume : -1;
        seen.samples = qGetSampleMasterVolume();
        return true;
    }
    }
}
} // namespace

TEST(KorvoMusic, TheLobbyMusicLoopsBetweenItsMarkersWhileTheFrontEndShows)
{
    KorvoTempFolder folder("korvo-music");
    ASSERT_TRUE(folder.Made());
    const std::filesystem::path content(KORVO_CONTENT_DIR);
    const std::string output = folder.Path() + "/out.txt";
    // The content folder named relative to korvo's working folder.
    const pid_t pid = StartKorvo({"addsearchpath=" + content.filename().string(), "timeout=20"}, output,
                                 folder.Path(), "offscreen", content.parent_path().string());
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(WaitForKorvoExit(pid, &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = ReadKorvoOutput(output);
    EXPECT_EQ(KmCount(text, "music: cue 11 lobby_music\n"), 1u) << text;
    // 3 s from the loop start to the loop end each time round.
    EXPECT_GE(KmCount(text, "music: cue 11 from 500 ms\n"), 3u) << text;
    EXPECT_LT(text.find("music: cue 11 lobby_music"), text.find("music: cue 11 from 500 ms")) << text;
    EXPECT_EQ(text.find("music: stop"), std::string::npos) << text;
    // Each restart let a stream's ring go: the kernel's list of them leaves no block behind in its heaps.
    EXPECT_EQ(text.find("allocations live"), std::string::npos) << text;
}

TEST(KorvoMusic, SoloLeavesTheFrontEndFadingTheMusicAndTheLevelsReachTheSound)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    g_kmSeen = KmSeen();
    KorvoInProcessRun run;
    run.frame = KmFrame;
    testing::internal::CaptureStderr();
    const bool ran = RunKorvoInProcess(&run, {});
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_EQ(g_kmSeen.step, 6) << logged;
    EXPECT_EQ(g_kmSeen.lobbyBeforeSolo, 11);
    EXPECT_EQ(g_kmSeen.musicAfterSolo, -1);
    EXPECT_EQ(KmCount(logged, "music: cue 11 lobby_music\n"), 1u) << logged;
    EXPECT_EQ(KmCount(logged, "music: stop, 30 frames\n"), 1u) << logged;
    EXPECT_EQ(logged.find("allocations live"), std::string::npos) << logged;
    // Music 0.5 of master 1.0: 127 of 255, 63 on the group's scale; the effects at full.
    EXPECT_EQ(g_kmSeen.musicGroup, 63);
    EXPECT_EQ(g_kmSeen.samples, 255);
    qSetSampleMasterVolume(255);
}
