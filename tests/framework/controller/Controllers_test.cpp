// Framework controllers: the read gate, neutral answers, the controller maps, the pad monitor's
// debounce, the pause counter and the pad-loss watcher.
#include "../user/UserFixture.h"

#include "app/contexts/CFController.h"
#include "framework/controller/ControllerManager.h"
#include "framework/controller/ControllerSet.h"
#include "framework/user/PadLossWatcher.h"
#include "input/qiInput.h"
#include "input/qiPause.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"

namespace
{
// Channel 0 digital, 1 digital, 2 and 3 analogue axes.
class FourChannelSource
{
  public:
    FourChannelSource()
    {
        const ControllerChannelDesc channels[4] = {{"A", "", 0x40, 0, 0, 0, 4},
                                                   {"B", "", 0x40, 0, 0, 0, 4},
                                                   {"X", "", 4, 0, 0, 0, 4},
                                                   {"Y", "", 4, 0, 0, 0, 4}};
        // The only binding entry has -1 as its first field, so the map is built from the channel
        // descriptors alone.
        const ControllerBinding none[] = {{-1, 0, 0, 0}};
        controller.CreateInputMap(0, 4, channels, none);
        for (int32_t i = 0; i < 4; ++i)
        {
            InputChannel* c = controller.ChannelAt(i);
            // Half the range is what the gate test reads back as 0.5 from GetValue. Edge and
            // activeState of 1 are what GetEdge and IsHeld report whenever the gate lets a read
            // through.
            c->value = c->range / 2;
            c->edge = 1;
            c->activeState = 1;
        }
    }
    CFController controller;
};

class FakeMap : public ControllerMap
{
  public:
    // Each slot is a distinct object, so a test can tell by address which map and slot a source
    // came from. The slot must be 0 to 4.
    CFController* GetPadController(int32_t slot) override { return &pads[slot]; }
    CFController pads[5];
};
} // namespace

TEST(ControllerGate, ByFlagsChannelAndForce)
{
    struct Case
    {
        uint8_t flags;
        int32_t channel;
        int32_t force;
        bool reads;
    };
    // Inactive users read only when forced, and restricted alone refuses even forced reads. Adding
    // restricted-digital lets channels 0 and 1 through but never 2 or 3, and still lets channel 0
    // through for an inactive user.
    const Case cases[] = {
        {0, 0, 0, true},
        {CONTROLLER_USER_INACTIVE, 0, 0, false},
        {CONTROLLER_USER_INACTIVE, 0, 1, true},
        {CONTROLLER_USER_INACTIVE, 2, 1, true},
        {CONTROLLER_RESTRICTED, 0, 1, false},
        {CONTROLLER_RESTRICTED | CONTROLLER_RESTRICTED_DIGITAL, 0, 0, true},
        {CONTROLLER_RESTRICTED | CONTROLLER_RESTRICTED_DIGITAL, 1, 0, true},
        {CONTROLLER_RESTRICTED | CONTROLLER_RESTRICTED_DIGITAL, 2, 1, false},
        {CONTROLLER_RESTRICTED | CONTROLLER_RESTRICTED_DIGITAL, 3, 0, false},
        {CONTROLLER_RESTRICTED | CONTROLLER_RESTRICTED_DIGITAL | CONTROLLER_USER_INACTIVE, 0, 0, true},
    };
    FourChannelSource source;
    for (const Case& c : cases)
    {
        EXPECT_EQ(ControllerGateAllows(c.flags, c.channel, c.force), c.reads)
            << int(c.flags) << " " << c.channel << " " << c.force;
        // A fresh user per row keeps the flags of an earlier row from carrying over.
        CControllerUser user;
        user.source = &source.controller;
        user.flags = c.flags;
        // When the gate refuses, value, edge and held all fall back to zero.
        EXPECT_FLOAT_EQ(user.GetValue(c.channel, c.force), c.reads ? 0.5f : 0.0f);
        EXPECT_EQ(user.GetEdge(c.channel, c.force), c.reads ? 1u : 0u);
        EXPECT_EQ(user.IsHeld(c.channel, c.force), c.reads ? 1 : 0);
        EXPECT_EQ(user.IsStateOne(c.channel, c.force), 1); // 1 read, and 1 when unreadable
    }
}

TEST(ControllerGate, NeutralAnswersWithoutSourceAndOfTheBase)
{
    CController base;
    CControllerScripted scripted;
    CControllerUser unsourced;
    // The base class, a scripted controller and a user with no source must all answer alike: zero
    // values and edges, and 1 for both state queries.
    for (CController* c :
         {&base, static_cast<CController*>(&scripted), static_cast<CController*>(&unsourced)})
    {
        EXPECT_EQ(c->GetValue(0, 1), 0.0f);
        EXPECT_EQ(c->GetEdge(0, 1), 0u);
        EXPECT_EQ(c->GetEdgeAlias(0, 1), 0u);
        EXPECT_EQ(c->IsHeld(0, 1), 0);
        EXPECT_EQ(c->GetHeldReal(0, 1), 0.0f);
        EXPECT_EQ(c->IsStateOne(0, 1), 1);
        EXPECT_EQ(c->IsStateSet(0, 1), 1);
        EXPECT_EQ(c->GetSecondReal(0, 1), 0.0f);
    }
    FourChannelSource source;
    unsourced.source = &source.controller;
    EXPECT_EQ(unsourced.GetValue(9, 1), 0.0f); // no such channel
    // A default CController starts with deviceKind 1 and no pad, shown as -1.
    EXPECT_EQ(base.deviceKind, 1);
    EXPECT_EQ(base.pad, -1);
}

using Controllers = UserFixture;

TEST_F(Controllers, MapChangeMovesTheMappedControllerOnly)
{
    ControllerSet* set = manager->controllers->controllerSet;
    FakeMap defaults, maps[3];
    ControllerMap* list[3] = {&maps[0], &maps[1], &maps[2]};
    // After LoadMaps, user 1's controllerA is sourced from the defaults map and controllerB from
    // the first listed map, both at slot 1.
    set->LoadMaps(&defaults, list, 3);
    EXPECT_EQ(Local(1)->controllerA->source, &defaults.pads[1]);
    EXPECT_EQ(Local(1)->controllerB->source, &maps[0].pads[1]);
    ControllerMapChanged change;
    change.pad = 1;
    change.mapIndex = 2;
    // A change for pad 1 to map 2 repoints controllerB and stores the index. The defaults-bound
    // controllerA is left alone.
    ControllerChannel->Post(&change, 1);
    EXPECT_EQ(Local(1)->controllerB->source, &maps[2].pads[1]);
    EXPECT_EQ(Local(1)->controllerB->mapIndex, 2u);
    EXPECT_EQ(Local(1)->controllerA->source, &defaults.pads[1]);
    // An index from a save at or past the map count, and pad -1, are refused.
    for (auto [pad, index] : {std::pair{1, 3}, std::pair{1, -1}, std::pair{-1, 0}, std::pair{7, 0}})
    {
        // Index 3 equals the map count, -1 is negative, and pads -1 and 7 name no user, so each
        // post must leave controllerB on map 2.
        change.pad = pad;
        change.mapIndex = index;
        ControllerChannel->Post(&change, 1);
        EXPECT_EQ(Local(1)->controllerB->source, &maps[2].pads[1]) << pad << " " << index;
    }
}

TEST_F(Controllers, PauseMenuShownMovesThePauseCounter)
{
    // The counter is read first because it may not start at zero. A shown post raises it by one
    // and a hidden post lowers it back.
    const int32_t before = qiGetPauseCounter();
    PauseMenuShown shown;
    shown.shown = 1;
    GameChannel->Post(&shown, 1);
    EXPECT_EQ(qiGetPauseCounter(), before + 1);
    shown.shown = 0;
    GameChannel->Post(&shown, 1);
    EXPECT_EQ(qiGetPauseCounter(), before);
}

namespace
{
// Device type per pad index 0 to 3, returned by FakeDeviceType. Tests set entries to plug pads in
// and pull them out.
int g_deviceTypes[4] = {};
// Clock value returned by FakeTicks. It moves only when a test advances it.
uint64_t g_now = 0;
int FakeDeviceType(int pad)
{
    return g_deviceTypes[pad];
}
uint64_t FakeTicks()
{
    return g_now;
}
// Converts seconds to ticks at the real frequency, truncated. For example, 0.9 s at 1000 ticks per
// second is 900 ticks.
uint64_t Seconds(double s)
{
    return uint64_t(s * double(qkGetTickFrequency()));
}
} // namespace

TEST(PadClassification, UnusableTypes)
{
    struct Case
    {
        int32_t type, kind, state;
    };
    // Type 28 gives kind 2 with state 0, and type 9 gives kind 1 with state 0. Types 0, 1 and 5
    // give kind 0, with the type itself as the state.
    for (const Case& c : {Case{28, 2, 0}, Case{9, 1, 0}, Case{0, 0, 0}, Case{1, 0, 1}, Case{5, 0, 5}})
    {
        int32_t kind = -1, state = -1;
        ClassifyPadDevice(c.type, &kind, &state);
        EXPECT_EQ(kind, c.kind) << c.type;
        EXPECT_EQ(state, c.state) << c.type;
    }
}

TEST_F(Controllers, PadMonitorDebouncesStateOneForASecond)
{
    SetPadDeviceTypeSource(FakeDeviceType);
    SetPadMonitorTicks(FakeTicks);
    // The clock starts at 10 s and every pad at type 0 before the monitor first looks.
    g_now = Seconds(10);
    for (int& t : g_deviceTypes)
        t = 0;
    PadMonitor monitor;
    std::vector<std::pair<int32_t, int32_t>> posted;
    // The owner pointer is the posted vector, so the callback records each connection change as a
    // pad, state pair.
    EventListener* l = CreateEventListener(kPoolUsers, 2);
    l->Subscribe<PadConnectionChanged>(
        [](const FrameworkEvent* e, void* owner)
        {
            const auto* c = static_cast<const PadConnectionChanged*>(e);
            static_cast<std::vector<std::pair<int32_t, int32_t>>*>(owner)->push_back({c->pad, c->state});
        },
        &posted);
    ControllerChannel->AddListener(l, 0);
    g_deviceTypes[0] = 1;  // a pad being confirmed
    g_deviceTypes[2] = 28; // unusable
    monitor.Update();
    // At 0.9 s after state 1 first appears, nothing is posted and states[0] is still 0. The
    // further 0.2 s takes it past one second, and the change posts once. The unusable pad 2 never
    // posts.
    g_now += Seconds(0.9);
    monitor.Update();
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(monitor.states[0], 0);
    g_now += Seconds(0.2);
    monitor.Update();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], std::make_pair(0, 1));
    g_deviceTypes[1] = 7; // any other state is taken at once
    monitor.Update();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1], std::make_pair(1, 7));
    // Connection changes reach the pad's two controllers.
    EXPECT_TRUE(Local(1)->controllerA->flags & CONTROLLER_CONNECTED);
    // Pad 1's change reached both of Local(1)'s controllers, as the connected flag and as device
    // kind 7.
    EXPECT_EQ(Local(1)->controllerB->deviceKind, 7);
    ControllerChannel->RemoveListener(l);
    DestroyEventListener(l);
    // Both hooks are cleared so later tests stop reading the fake arrays.
    SetPadDeviceTypeSource(nullptr);
    SetPadMonitorTicks(nullptr);
}

TEST_F(Controllers, LosingAnActivePadPausesAndShowsOneDialogAtATime)
{
    SetPadDeviceTypeSource(FakeDeviceType);
    for (int& t : g_deviceTypes)
        t = 5;
    PadMonitor* monitor = manager->controllers->padMonitor;
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(monitor->watcher, nullptr);
    // The first Update records all four pads at type 5 before the users become active. Only then
    // does the loss of pads 2 and 3 count as losing active pads.
    monitor->Update();
    for (uint32_t i = 0; i < 4; ++i)
        Local(i)->SetActive(1);
    g_deviceTypes[2] = 0;
    g_deviceTypes[3] = 0;
    monitor->Update();
    // Losing two pads at once opens a single dialog, id 6, for the lower pad's user, and posts one
    // pause.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].id, 6);
    EXPECT_EQ(dialogs[0].user, Local(2));
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0], (std::vector<int32_t>{1, 0, 19, 0}));
    char16_t text[8] = {};
    auto callback = dialogs[0].textCallback;
    // The callback writes the controller number one-based, so Local(2) on pad 2 gets '3'. Any
    // other key returns 0.
    ASSERT_EQ(callback(qkNameHash("controllerNumber"), Local(2), text, 8), 1);
    EXPECT_EQ(text[0], u'3');
    EXPECT_EQ(callback(qkNameHash("other"), Local(2), text, 8), 0);
    monitor->Update();
    EXPECT_EQ(dialogs.size(), 1u); // the second loss waits
    // Pad 2 returns and its dialog is closed for Local(2). Only then does the waiting loss of pad
    // 3 get its dialog.
    g_deviceTypes[2] = 5;
    monitor->Update();
    DialogClosed closed;
    closed.id = 6;
    closed.user = Local(2);
    DialogChannel->Post(&closed, 1);
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].user, Local(3));
    SetPadDeviceTypeSource(nullptr);
}
