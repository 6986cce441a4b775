// The running game gives every widget group one update a frame through the global mode, and the global
// mode keeps its extra listener on the start-up channel.
#include <gtest/gtest.h>

#include "KorvoInProcess.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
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
    int completeListeners = -1; // listeners on the start-up channel that hear the sequence's end
};
KwpLook g_kwpLook;

bool KwpFrame(KorvoInProcessRun*, int frame, DisplayManager*)
{
    if (frame == 200)
    {
        g_kwpLook.group = new KwpCountingGroup();
        g_kwpLook.completeListeners = 0;
        if (StartupChannel)
            for (uint32_t i = 0; i < StartupChannel->entries.Count(); ++i)
            {
                EventListener* l = StartupChannel->entries[i].listener;
                for (uint32_t s = 0; s < l->subscriptions.Count(); ++s)
                    if (l->subscriptions[s].type == SequenceCompleteEvent::TypeId())
                        ++g_kwpLook.completeListeners;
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
    EXPECT_GE(g_kwpLook.completeListeners, 1) << "the extra listener is on the start-up channel";
}
