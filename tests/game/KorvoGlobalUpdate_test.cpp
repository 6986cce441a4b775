// The game's global mode moves the pads each frame: a key held in the front end reaches the pad buttons
// the players read, with nothing else updating them, and they are gone when the run ends.
#include <gtest/gtest.h>

#include "KorvoInProcess.h"
#include "game/play/ButtonState.h"
#include "platform/input/plInput.h"

namespace
{
struct KgLook
{
    int heldFrames = 0;     // frames the key was down and the pad buttons showed something held
    int releasedFrames = 0; // frames after the release with nothing held
};
KgLook g_kgLook;

bool KgFrame(KorvoInProcessRun*, int frame, DisplayManager*)
{
    // The front end is up well before frame 200; the key then stays down for 20 frames.
    if (frame == 200)
    {
        plInputInjectFocus(true); // the offscreen window never gets the focus keyboard reading waits for
        plInputInjectKey(PL_VK_DOWN, true);
    }
    if (frame > 210 && frame <= 220)
        g_kgLook.heldFrames += PadButtons::Instance()->State().AnyHeld() ? 1 : 0;
    if (frame == 220)
        plInputInjectKey(PL_VK_DOWN, false);
    if (frame > 230 && frame <= 240)
        g_kgLook.releasedFrames += PadButtons::Instance()->State().AnyHeld() ? 0 : 1;
    return frame >= 240;
}
} // namespace

TEST(KorvoGlobalUpdate, AKeyHeldInTheFrontEndReachesThePadButtons)
{
    KorvoInProcessRun run;
    run.frame = KgFrame;
    const bool ran = RunKorvoInProcess(&run, {});
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(g_kgLook.heldFrames, 10);
    EXPECT_EQ(g_kgLook.releasedFrames, 10);
}
