// The widget base against a logging widget and listener, a real event queue and a recording audio: the
// pointer's gestures, button code 3, close and open, the cues and the event posted on activation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestDoubles.h"
#include "game/audio/GameAudioHolder.h"
#include "game/play/GameEventQueue.h"
#include "game/play/SoundPlayer.h"

namespace
{
class WidgetStateTest : public ::testing::Test
{
  protected:
    // Each test gets a fresh recording audio, so cues holds only its own cues; TearDown destroys
    // the music player and the audio again.
    void SetUp() override { RegisterGameAudio(new WtCueAudio(&cues)); }
    void TearDown() override
    {
        DestroyGameMusicPlayer();
        DestroyGameAudio();
    }

    std::vector<int32_t> cues;
};

// The default WtWidget sits at (50, 50) with half-size 50, so it is hit in [0, 100] x [0, 100]:
// kWsIn is its centre and kWsOut lies outside.
constexpr WidgetPointer kWsIn = {50, 50};
constexpr WidgetPointer kWsEdge = {100, 0}; // on the rectangle's corner: inside
constexpr WidgetPointer kWsOut = {200, 200};

// One step of a gesture.
struct WsStep
{
    char op; // m move, a arm, p press, r release, b button code, c close, o open, d disable, e enable
    WidgetPointer at;
    // Read only by the 'b' step.
    int32_t button;
};

WsStep Move(WidgetPointer p)
{
    return {'m', p, 0};
}
WsStep Arm(WidgetPointer p)
{
    return {'a', p, 0};
}
WsStep Press(WidgetPointer p)
{
    return {'p', p, 0};
}
WsStep Release(WidgetPointer p)
{
    return {'r', p, 0};
}
// Button and the other ops carry kWidgetNoPointer, which their calls do not read.
WsStep Button(int32_t b)
{
    return {'b', kWidgetNoPointer, b};
}
WsStep Op(char op)
{
    return {op, kWidgetNoPointer, 0};
}

// Runs one step on the widget; an op letter not listed does nothing.
void WsRun(Widget* w, const WsStep& s)
{
    switch (s.op)
    {
    case 'm': w->OnPointerMove(s.at); break;
    case 'a': w->Arm(s.at); break;
    case 'p': w->OnPointerPress(s.at); break;
    case 'r': w->OnPointerRelease(s.at); break;
    case 'b': w->OnButton(s.button); break;
    case 'c': w->Close(); break;
    case 'o': w->Open(); break;
    case 'd': w->Disable(); break;
    case 'e': w->Enable(); break;
    }
}

// One case: the steps, whether an event id is set, the press cue (-1 for none), and the expected
// log, post, cues and final flags.
struct WsCase
{
    const char* name;
    std::vector<WsStep> steps;
    bool validId;
    int32_t pressCue;
    const char* log;
    bool posted;
    std::vector<int32_t> cues;
    bool hovered, activated, interactive, cancelled;
};
} // namespace

TEST_F(WidgetStateTest, GesturesLooksCuesAndPostsFollowTheTable)
{
    // Per the cases, cue 55 plays on each entry into the widget; the press cue plays only when an
    // armed press is released inside; leaving cancels and re-entering logs rehover; button code 3
    // activates with no post and no cue; an activation posts only when an id was set.
    const WsCase cases[] = {
        {"move inside: hover look, cue 55, hover", {Move(kWsIn)}, true, -1, "hoverlook hover", false, {55},
         true, false, true, false},
        {"a second move inside changes nothing", {Move(kWsIn), Move(kWsEdge)}, true, -1, "hoverlook hover", false,
         {55}, true, false, true, false},
        {"no pointer never hovers", {Move(kWidgetNoPointer)}, true, -1, "", false, {}, false, false, true, false},
        {"no pointer never leaves", {Move(kWsIn), Move(kWidgetNoPointer)}, true, -1, "hoverlook hover", false, {55},
         true, false, true, false},
        {"move out: unhover and normal, cancelled", {Move(kWsIn), Move(kWsOut)}, true, -1,
         "hoverlook hover unhoverlook normal", false, {55}, false, false, true, true},
        {"back in after a cancel: rehover", {Move(kWsIn), Move(kWsOut), Move(kWsIn)}, true, -1,
         "hoverlook hover unhoverlook normal hoverlook hover rehover", false, {55, 55}, true, false, true, true},
        {"armed press and release: pressed look, press, posted; no press cue by default",
         {Arm(kWsIn), Press(kWsIn), Release(kWsIn)}, true, -1, "pressedlook press", true, {}, true, true, true,
         false},
        {"the press cue plays when armed", {Arm(kWsIn), Press(kWsIn), Release(kWsIn)}, true, 56, "pressedlook press",
         true, {56}, true, true, true, false},
        {"a press without arming does nothing", {Press(kWsIn), Release(kWsIn)}, true, 56, "", false, {}, false,
         false, true, false},
        {"an invalid id posts nothing", {Arm(kWsIn), Press(kWsIn), Release(kWsIn)}, false, 56, "pressedlook press",
         false, {56}, true, true, true, false},
        {"let go outside: nothing posted, cancelled", {Arm(kWsIn), Press(kWsIn), Release(kWsOut)}, true, 56,
         "pressedlook press", false, {}, true, false, true, true},
        {"a press outside cancels", {Arm(kWsOut), Press(kWsOut)}, true, 56, "", false, {}, false, false, true, true},
        {"button 3 presses and activates at once, with no post and no cue", {Button(3)}, true, 56,
         "pressedlook press activated", false, {}, true, true, true, false},
        {"other button codes do nothing", {Button(1), Button(4)}, true, 56, "", false, {}, false, false, true,
         false},
        {"close: not interactive, closed look, close", {Op('c')}, true, -1, "closedlook close", false, {}, false,
         false, false, false},
        {"a closed widget ignores the pointer", {Op('c'), Move(kWsIn), Arm(kWsIn), Press(kWsIn), Release(kWsIn)},
         true, 56, "closedlook close", false, {}, false, false, false, false},
        {"close clears the activation; open re-enables and clears the cancel",
         {Button(3), Move(kWsOut), Op('c'), Op('o')}, true, -1,
         "pressedlook press activated closedlook close openlook open unhoverlook normal enabledlook normal", false,
         {}, false, false, true, false},
        {"disable and enable", {Op('d'), Move(kWsIn), Op('e'), Move(kWsIn)}, true, -1,
         "disabledlook disable enabledlook normal hoverlook hover", false, {55}, true, false, true, false},
    };
    for (const WsCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // cues belongs to the fixture, so each case empties it first.
        cues.clear();
        WtLog log;
        GameEventQueue queue;
        WtWidget w(&log);
        // The widget deletes this listener, as the last test checks.
        w.SetListener(new WtListener(&log));
        w.SetEventSet(&queue);
        // One id per case; it is given to the widget only when validId is set, and IsRaised checks
        // it either way.
        const SequenceId id;
        if (c.validId)
            w.SetEventId(id);
        // -1 leaves the widget without a press cue.
        w.SetPressSound(c.pressCue);
        for (const WsStep& s : c.steps)
            WsRun(&w, s);
        EXPECT_EQ(log.Joined(), c.log);
        EXPECT_EQ(queue.IsRaised(id), c.posted);
        // At most one event is posted per case.
        EXPECT_EQ(queue.Current().Size(), c.posted ? 1u : 0u);
        EXPECT_EQ(cues, c.cues);
        EXPECT_EQ(w.IsHovered(), c.hovered);
        EXPECT_EQ(w.IsActivated(), c.activated);
        EXPECT_EQ(w.IsInteractive(), c.interactive);
        EXPECT_EQ(w.IsCancelled(), c.cancelled);
        // Every case ends neither pressed nor armed.
        EXPECT_FALSE(w.IsPressed());
        EXPECT_FALSE(w.IsArmed()) << "activation and close disarm";
    }
}

TEST_F(WidgetStateTest, ANewWidgetIsOpenAndInteractiveWithHoverCue55AndNoPressCue)
{
    WtLog log;
    WtWidget w(&log);
    EXPECT_FALSE(w.IsClosed());
    EXPECT_TRUE(w.IsInteractive());
    EXPECT_EQ(w.GetHoverSound(), 55);
    EXPECT_EQ(w.GetPressSound(), -1);
    EXPECT_FALSE(w.GetEventId().IsValid());
    int16_t x = 0, y = 0;
    // Calling the base version skips WtWidget's override; the base reports -32768, the smallest
    // int16_t, for both.
    w.Widget::GetScreenPosition(&x, &y);
    EXPECT_EQ(x, -32768);
    EXPECT_EQ(y, -32768);
    EXPECT_EQ(log.Joined(), "");
}

TEST_F(WidgetStateTest, ArmAnswersWhetherThePointerIsInsideAndMakeInteractiveWaitsForOpen)
{
    WtLog log;
    WtWidget w(&log);
    // A point on the rectangle's bound counts as inside, so arming there succeeds.
    EXPECT_TRUE(w.Arm(kWsEdge)) << "bounds are inside";
    EXPECT_TRUE(w.IsArmed());
    // Arming outside fails and marks the widget cancelled.
    EXPECT_FALSE(w.Arm(kWsOut));
    EXPECT_TRUE(w.IsCancelled());
    w.Close();
    // MakeInteractive and EnsureEnabled leave a closed widget non-interactive; only Open makes it
    // interactive.
    w.MakeInteractive();
    EXPECT_FALSE(w.IsInteractive()) << "closed";
    w.EnsureEnabled();
    EXPECT_FALSE(w.IsInteractive());
    w.Open();
    EXPECT_TRUE(w.IsInteractive());
}

TEST_F(WidgetStateTest, AListenerSetAgainReplacesAndDeletesTheOldOne)
{
    struct Counted : WtListener
    {
        Counted(WtLog* log, int* deaths) : WtListener(log), m_deaths(deaths) {}
        ~Counted() override { ++*m_deaths; }
        int* m_deaths;
    };
    int deaths = 0;
    WtLog log;
    {
        WtWidget w(&log);
        auto* first = new Counted(&log, &deaths);
        w.SetListener(first);
        // Setting the current listener again keeps it alive.
        w.SetListener(first);
        EXPECT_EQ(deaths, 0) << "the same listener again is kept";
        // A different listener replaces the old one, which the widget deletes at once.
        w.SetListener(new Counted(&log, &deaths));
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2) << "the widget deletes its listener";
}
