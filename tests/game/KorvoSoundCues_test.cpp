// korvo in this process on the built content: once the front end shows its first page, every sound cue of
// the game is found by its key: the effects by the sound context's sample lookup, the music and the hosts'
// lines by the sound manager's stream lookup (the packages w_Global's sectors load); a music stream plays
// from its package.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/SoundManager.h"
#include "audio/qsAudioStream.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/transition/MainMenuModule.h"
#include "kernel/qkNameHash.h"
#include "support/DisplaySkip.h"
#include "support/GameCueNames.h"

using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::MenuPage;

namespace
{
// What the lookups answered for each cue 0..127 once page 2 showed; room taken before the run.
struct CueLookups
{
    bool checked = false;
    bool sample[128] = {};
    bool stream[128] = {};
    bool looping[128] = {};             // the stream layer loops it by itself
    AudioStreamHeader* music = nullptr; // "lobby_music", started once the lookups are done
    int playingFrames = 0;              // frames it has played
    float time = 0.0f;                  // its stream time when the run ended, ms
};

CueLookups g_lookups;

int ScFrontEndPage()
{
    MainMenuModule* menus = GetMainMenuModule();
    MenuPage* top = menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
    return top && top->state == kPageActive ? top->pageId : -1;
}

bool LookUpCues(KorvoInProcessRun*, int, DisplayManager*)
{
    if (g_lookups.music)
    {
        // The stream reads its data from the package file its sector loaded.
        if (qsGetAudioStreamState(g_lookups.music) == QS_STATE_PLAYING)
            ++g_lookups.playingFrames;
        g_lookups.time = qsGetAudioStreamTime(g_lookups.music);
        if (g_lookups.playingFrames < 30)
            return false;
        qsStopAudioStream(g_lookups.music);
        return true;
    }
    if (ScFrontEndPage() != 2)
        return false;
    const ContextSoundOps& context = GetContextSoundOps();
    const SoundAudioOps manager = SoundAudioLayerOps();
    for (size_t cue = 0; cue < 128; ++cue)
    {
        const uint32_t key = qkNameHash(kGameCueNames[cue]);
        g_lookups.sample[cue] = context.findSample && context.findSample(key) != nullptr;
        void* stream = manager.find ? manager.find(key) : nullptr;
        g_lookups.stream[cue] = stream != nullptr;
        if (stream && manager.info)
        {
            SoundStreamInfo info = {};
            manager.info(stream, &info);
            g_lookups.looping[cue] = info.looping;
        }
    }
    g_lookups.checked = true;
    g_lookups.music = static_cast<AudioStreamHeader*>(manager.find(qkNameHash("lobby_music")));
    return !g_lookups.music || qsPlayAudioStream(g_lookups.music, 0, 255, 0, 0, nullptr, 0, 0, nullptr) != 1;
}
} // namespace

TEST(KorvoSoundCues, EveryCueIsFoundByItsKeyOnceTheFrontEndRuns)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    g_lookups = CueLookups();
    KorvoInProcessRun run;
    run.frame = LookUpCues;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(g_lookups.checked) << "the front end's page 2 never showed";
    for (size_t cue = 0; cue < 128; ++cue)
    {
        SCOPED_TRACE(std::to_string(cue) + " " + kGameCueNames[cue]);
        const bool effect = cue >= 23 && cue <= 95;
        EXPECT_EQ(g_lookups.sample[cue], effect);
        EXPECT_EQ(g_lookups.stream[cue], !effect);
        EXPECT_FALSE(g_lookups.looping[cue]) << "music loops by its markers; lines play once";
    }
    EXPECT_GE(g_lookups.playingFrames, 30);
    EXPECT_GT(g_lookups.time, 0.0f);
}
