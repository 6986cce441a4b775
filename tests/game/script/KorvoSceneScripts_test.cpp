// In a korvo run in this process: the scene, history, results and audio-video actions carry their
// handlers, the history populator is a behaviour class under the hash data names, and the resolution
// list is built from the running display device.
#include <gtest/gtest.h>

#include <string>

#include "../KorvoInProcess.h"
#include "game/script/CertificateScripts.h"
#include "game/script/DisplayModeList.h"
#include "game/script/tables/GameScriptTables.h"
#include "support/DisplaySkip.h"
#include "world/CFBehaviour.h"

namespace
{
const char* const kHandledActions[] = {
    "korvo_follow_spline_simple",
    "korvo_follow_spline",
    "korvo_flash_node",
    "korvo_set_prop_mesh",
    "korvo_set_malehost_prop_mesh",
    "korvo_disable_prop_fast_offscreen_update",
    "korvo_set_texture_layout_uvs",
    "korvo_set_texture_layout_vs",
    "korvo_setup_and_show_round_counter",
    "korvo_execute_actions_from_node",
    "korvo_history_configure_listbox",
    "korvo_highlight_listbox_item",
    "korvo_increase_listbox_index",
    "korvo_decrease_listbox_index",
    "korvo_history_configure_certificate",
    "korvo_history_delete_certificate",
    "korvo_iq_test_set_result_message",
    "korvo_iq_test_move_result_arrow",
    "korvo_increase_final_result",
    "korvo_iq_test_configure_certificate",
    "korvo_play_music",
    "korvo_stop_music",
    "Korvo_say_something",
    "korvo_play_sound",
    "korvo_settings_configure_video_settings",
    "korvo_settings_video_settings_button_pressed",
};

// What the run showed, in plain words: the run's heaps are not the test's.
int gUnhandled = 0;
bool gPopulatorClass = false;
uint32_t gModeCount = 0;
float gShortName = -1.0f, gLongName = -1.0f;
char gFirstMode[32] = {};

bool LookOnce(KorvoInProcessRun*, int frameNumber, DisplayManager*)
{
    if (frameNumber < 120) // the front end's texts have bound their font by then
        return false;
    gUnhandled = 0;
    for (const char* name : kHandledActions)
    {
        const ActionHandlerFn handler = SetGameScriptHandler(name, GameScriptEmptyHandler);
        SetGameScriptHandler(name, handler);
        gUnhandled += handler == GameScriptEmptyHandler;
    }
    gPopulatorClass = FindBehaviourClass(0x0E315965u) != nullptr;
    gShortName = CertificateNameWidth(u"Ada");
    gLongName = CertificateNameWidth(u"Wilhelmina Wolfeschlegelsteinhausenbergerdorff");
    DestroyDisplayModeList();
    if (DisplayModeList* modes = ConfigureDisplayModeList(nullptr))
    {
        gModeCount = modes->Count();
        const std::u16string first = modes->CurrentText();
        for (size_t i = 0; i < first.size() && i + 1 < sizeof gFirstMode; ++i)
            gFirstMode[i] = char(first[i]);
    }
    DestroyDisplayModeList();
    return true;
}
} // namespace

TEST(KorvoSceneScripts, TheRunningGameHandlesTheActionsAndListsResolutions)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    gUnhandled = -1;
    gModeCount = 0;
    KorvoInProcessRun run;
    run.frame = LookOnce;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(gUnhandled, 0);
    EXPECT_TRUE(gPopulatorClass);
    // The certificate font is loaded: a short name fits, a long one is wider than the certificate.
    EXPECT_GT(gShortName, 0.0f);
    EXPECT_LE(gShortName, kCertificateNameWidth);
    EXPECT_GT(gLongName, kCertificateNameWidth);
    EXPECT_GE(gModeCount, 1u) << "at least the desktop mode";
    EXPECT_NE(std::string(gFirstMode).find('x'), std::string::npos) << gFirstMode;
}
