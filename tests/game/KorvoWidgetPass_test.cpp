// The running game gives every widget group one update a frame through the global mode, and the global
// mode keeps its extra listener on the start-up channel.
#include <gtest/gtest.h>

#include "KorvoInProcess.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/app/GameModes.h"
#include "game/app/GlobalModeExtraListener.h"
#include "game/play/WidgetGroup.h"

namespace
{
class KwpCountingGroup : public WidgetGroup
{
  public:
    void Update() override { ++updates; }
    int updates = 0;
};

struct KwpLook
{
    KwpCountingGroup* group = nullptr;
    int at205 = -1, at215 = -1;
    bool extraOnChannel = false; // the global mode's extra listener is on the start-up channel
    int extraSubscriptions = -1;
};
KwpLook g_kwpLook;

bool KwpFrame(KorvoInProcessRun*, int frame, DisplayManager*)
{
    if (frame == 200)
    {
        g_kwpLook.group = new KwpCountingGroup();
        auto* global = dynamic_cast<GameGlobalMode*>(tarsktech::framework::mode::Global::Instance());
        EventListener* extra =
            global && global->GetExtraListener() ? global->GetExtraListener()->GetListener() : nullptr;
        if (extra && StartupChannel)
        {
            for (uint32_t i = 0; i < StartupChannel->entries.Count(); ++i)
                g_kwpLook.extraOnChannel |= StartupChannel->entries[i].listener == extra;
            g_kwpLook.extraSubscriptions = int(extra->subscriptions.Count());
        }
    }
    if (frame == 205)
        g_kwpLook.at205 = g_kwpLook.group->updates;
    if (frame == 215)
    {
        g_kwpLook.at215 = g_kwpLook.group->updates;
        delete g_kwpLook.group; // leaves the registry before the run ends
        g_kwpLook.group = nullptr;
    }
    return frame >= 215;
}
} // namespace

TEST(KorvoWidgetPass, AWidgetGroupIsUpdatedOnceAFrameInTheRunningGame)
{
    KorvoInProcessRun run;
    run.frame = KwpFrame;
    const bool ran = RunKorvoInProcess(&run, {});
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(run.failure, "");
    EXPECT_GT(g_kwpLook.at205, 0);
    EXPECT_EQ(g_kwpLook.at215 - g_kwpLook.at205, 10);
    EXPECT_TRUE(g_kwpLook.extraOnChannel);
    EXPECT_EQ(g_kwpLook.extraSubscriptions, 1);
}
