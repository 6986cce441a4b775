// Display-context transitions, the whole-display viewport and the fog range it hands the display.
#include "app/contexts/CFDisplayContext.h"

#include "app/managers/DisplayManager.h"
#include "app/support/Ease.h"
#include "display/qdDisplay.h"

TEST(CFDisplayContext, TransitionsBySetterAndCurve)
{
    CFDisplayContext c;
    // The default clear alpha is 127. Five of the ten seconds reach halfway: 100 → 50, 50 → 25,
    // and alpha 127 − 100 / 2 = 77.
    c.SetClearColour(100, 50, 10, 27, EASE_LINEAR, 10.0f);
    c.Update(5.0f);
    EXPECT_EQ(c.clearColour[0], 50);
    EXPECT_EQ(c.clearColour[1], 25);
    EXPECT_EQ(c.clearColour[3], 77); // 127 -> 27 halfway
    c.Update(5.0f);
    EXPECT_EQ(c.clearColour[0], 100);
    // When the ease completes, its curve returns to EASE_NONE.
    EXPECT_EQ(c.clearMove.curve, EASE_NONE);

    c.SetFogColour(1, 2, 3, EASE_NONE, 10.0f); // curve 0: nothing
    EXPECT_EQ(c.fogColour[0], 127);
    c.SetFogColour(1, 2, 3, EASE_LINEAR, 0.0f); // zero duration: at once
    EXPECT_EQ(c.fogColour[2], 3);
    c.SetFogRange(50.0f, 150.0f, EASE_AT_ONCE, 10.0f);
    EXPECT_EQ(c.fogNear, 50.0f);
    // The in-out curve is at its midpoint at half time, so 50 + 100 × 0.5 = 100 after 2 of 4 s.
    // After 5 s in all it has ended on 250.
    c.SetFogRange(150.0f, 250.0f, EASE_IN_OUT, 4.0f);
    c.Update(2.0f);
    EXPECT_FLOAT_EQ(c.fogNear, 100.0f);
    c.Update(3.0f);
    EXPECT_EQ(c.fogFar, 250.0f);
}

TEST(CFDisplayContext, WholeDisplayViewportFollowsResolution)
{
    DisplayManager* display = CreateDisplayManager();
    // The size is set on the manager directly. A viewport that has not been set follows the
    // manager's resolution on each Update.
    display->displayFlags |= DISPLAY_FLAG_NO_DISPLAY;
    display->width = 640;
    display->height = 480;
    CFDisplayContext c;
    c.Update(1.0f);
    EXPECT_EQ(c.viewport[2], 640);
    EXPECT_EQ(c.viewport[3], 480);
    display->SetDisplayMode(1280, 720, 1, 0);
    c.Update(1.0f);
    EXPECT_EQ(c.viewport[2], 1280);
    EXPECT_EQ(c.viewport[3], 720);
    // The viewport eases from the whole display. After 1 of 2 s, x goes from 0 toward 10 and
    // reaches 5, and width is (1280 + 100) / 2 = 690.
    c.SetViewport(10, 20, 100, 50, EASE_LINEAR, 2.0f);
    c.Update(1.0f);
    EXPECT_EQ(c.viewport[0], 5);
    EXPECT_EQ(c.viewport[2], 690); // from the whole display's 1280 toward 100
    DestroyDisplayManager();
}

TEST(CFDisplayContext, ApplyFogRangeAndCurrentContext)
{
    struct Case
    {
        uint32_t flags;
        float nearDistance, farDistance;
        float start, end;
    };
    // With fog on, equal near and far give an end one past the start (30 → 31). With fog off, the
    // display gets the range 1000000 to 1100000.
    const Case cases[] = {
        {DISPLAY_CONTEXT_FOG, 30.0f, 30.0f, 30.0f, 31.0f},
        {DISPLAY_CONTEXT_FOG, 30.0f, 90.0f, 30.0f, 90.0f},
        {0, 30.0f, 90.0f, 1000000.0f, 1100000.0f},
    };
    for (const Case& k : cases)
    {
        CFDisplayContext* c = new CFDisplayContext();
        c->flags = k.flags;
        c->SetFogRange(k.nearDistance, k.farDistance, EASE_AT_ONCE, 0.0f);
        // Apply makes the context current, and releasing it clears CurrentDisplayContext.
        c->Apply(1);
        EXPECT_EQ(CurrentDisplayContext, c);
        EXPECT_EQ(qdDisplay.fogStart, k.start);
        EXPECT_EQ(qdDisplay.fogEnd, k.end);
        c->Release();
        EXPECT_EQ(CurrentDisplayContext, nullptr);
    }
}

// Clears and the translucent quad on the null device, against the first rendering mode of a stack.
#include "app/Application.h"
#include "app/CFMode.h"
#include "app/ModeStack.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "platform/gfx/plGfxNullDevice.h"

TEST(CFDisplayContext, ApplyClearsOnTheNullDevice)
{
    // Opens a 320 × 240 window on the null backend, which records calls so they can be counted.
    ASSERT_EQ(qdInitDisplay(), 1);
    qdSetDisplayBackend(plGfxBackend::Null);
    ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
    auto* device = static_cast<plGfxNullDevice*>(qdGetDevice());
    ModeStack stack;
    // The test's stack stands in for the application's and is put back at the end. Its first mode
    // runs the render stage with its own context.
    ModeStack* saved = SetApplicationModeStack(&stack);
    CFMode* first = new CFMode("first");
    ASSERT_TRUE(stack.Push(nullptr, first, 1, 0));
    first->runningStages = 1u << MODE_STAGE_RENDER;
    CFDisplayContext* own = new CFDisplayContext();
    first->displayContext = own;
    CFDisplayContext other;

    struct Case
    {
        uint32_t flags;
        int32_t alpha;
        size_t clears, quads;
    };
    // A translucent clear with alpha 127 is a plain clear, and below 127 it draws a quad instead.
    // A depth-only clear still counts as one clear, and with no flags nothing is drawn.
    const Case cases[] = {
        {DISPLAY_CONTEXT_CLEAR, 20, 1, 0},
        {DISPLAY_CONTEXT_CLEAR | DISPLAY_CONTEXT_TRANSLUCENT_CLEAR, 127, 1, 0},
        {DISPLAY_CONTEXT_CLEAR | DISPLAY_CONTEXT_TRANSLUCENT_CLEAR, 126, 0, 1},
        {DISPLAY_CONTEXT_CLEAR_DEPTH, 20, 1, 0},
        {0, 20, 0, 0},
    };
    for (const Case& c : cases)
    {
        other.flags = c.flags;
        other.SetClearColour(10, 20, 30, c.alpha, EASE_AT_ONCE, 0.0f);
        uint32_t blend = qdGetRenderStateValue(QD_RS_BLEND, nullptr);
        uint32_t depthWrite = qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr);
        device->ClearCalls();
        other.Apply(0);
        EXPECT_EQ(device->CountCalls(plGfxCallKind::Clear), c.clears) << c.flags << "/" << c.alpha;
        EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP), c.quads) << c.flags << "/" << c.alpha;
        // Apply must leave blend and depth-write as it found them.
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), blend);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), depthWrite);
    }
    // The first rendering mode's own context never clears over itself; noClear stops before clearing.
    own->flags = DISPLAY_CONTEXT_CLEAR;
    device->ClearCalls();
    // The first mode's own context skips clearing, and an argument of 1 stops the other context
    // before it clears, so neither clears.
    own->Apply(0);
    other.flags = DISPLAY_CONTEXT_CLEAR;
    other.Apply(1);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Clear), 0u);
    int32_t colour[4];
    // ChooseClearColour takes the colour of the first rendering mode's context: alpha 127 by
    // default, then 1,2,3,4 once those are set.
    ChooseClearColour(colour);
    EXPECT_EQ(colour[3], 127);
    own->SetClearColour(1, 2, 3, 4, EASE_AT_ONCE, 0.0f);
    ChooseClearColour(colour);
    EXPECT_EQ(colour[0], 1);
    EXPECT_EQ(colour[3], 4);

    // Undoes the setup in reverse: pop the modes, restore the saved stack, close the display, go
    // back to the OpenGL backend and shut down.
    stack.PopAll(true, 0);
    SetApplicationModeStack(saved);
    qdCloseDisplay(1);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdShutdownDisplay();
}

#include "app/managers/DisplayManager.h"

TEST(CFDisplayContext, ApplyPutsEachEyeInItsHalf)
{
    ASSERT_EQ(qdInitDisplay(), 1);
    qdSetDisplayBackend(plGfxBackend::Null);
    ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
    auto* device = static_cast<plGfxNullDevice*>(qdGetDevice());
    DisplayManager* manager = CreateDisplayManager();
    manager->width = 320;
    manager->height = 240;
    // With stereoscopy active, Apply puts each eye's viewport in its own half: left at x 0 with
    // width 160, right at x 160 with width 160.
    manager->stereoscopy.SetPreset(2); // side by side
    CFDisplayContext context;
    context.flags = DISPLAY_CONTEXT_VIEWPORT;
    context.SetViewport(0, 0, 320, 240, EASE_AT_ONCE, 0.0f);
    struct Case
    {
        int32_t active, eye;
        uint32_t x, width;
    };
    const Case cases[] = {{0, STEREO_EYE_RIGHT, 0, 320}, // outside the eyes' frame: the whole screen
                          {1, STEREO_EYE_LEFT, 0, 160},
                          {1, STEREO_EYE_RIGHT, 160, 160}};
    for (const Case& c : cases)
    {
        manager->stereoscopy.active = c.active;
        manager->stereoscopy.currentEye = c.eye;
        device->ClearCalls();
        context.Apply(1);
        const plGfxViewport vp = device->GetViewport();
        EXPECT_EQ(vp.x, c.x) << c.active << "/" << c.eye;
        EXPECT_EQ(vp.width, c.width) << c.active << "/" << c.eye;
        EXPECT_EQ(vp.height, 240u);
    }
    DestroyDisplayManager();
    qdCloseDisplay(1);
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdShutdownDisplay();
}
