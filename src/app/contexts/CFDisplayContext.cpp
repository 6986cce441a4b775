// Display contexts: transitions of viewport, clear colour and fog, and their application to the display.
#include "app/contexts/CFDisplayContext.h"

#include "app/Application.h"
#include "app/CFMode.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "app/support/Ease.h"
#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "display/qdRenderTarget.h"
#include "kernel/qmMatrix34.h"

// Keeps each context's viewport, clear colour, fog colour and fog range, moves each toward a
// target over frame steps, and pushes the result to the display layer. Setters start a transition
// through StartMove or the fog-range fields. Update advances them with the easing curve and copies
// the eased floats into the integer fields that Apply reads, so Update must run before Apply for a
// change to show. Apply records itself in CurrentDisplayContext, sets viewport and fog, then
// clears depth, clears colour or draws a translucent quad, as its flags say. A default context and
// ChooseClearColour serve the present.
CFDisplayContext* CurrentDisplayContext = nullptr;

namespace
{
// Holds one reference, taken by CreateDefaultDisplayContext and dropped by
// DestroyDefaultDisplayContext.
CFDisplayContext* g_defaultDisplayContext = nullptr;

// EASE_NONE ignores the call. EASE_AT_ONCE or a zero duration writes the target into both the
// integer fields and the floats and ends any running move. Otherwise the move starts from now, the
// integer fields, so a viewport whose size was -1 starts from the display size that Update last
// resolved.
template <int N>
void StartMove(DisplayTransition<N>& t, const int32_t* now, const int32_t* target, int32_t curve,
               float duration, int32_t* integers)
{
    if (curve == EASE_NONE)
        return;
    if (curve == EASE_AT_ONCE || duration == 0.0f)
    {
        for (int i = 0; i < N; ++i)
        {
            integers[i] = target[i];
            t.current[i] = (float)target[i];
        }
        t.curve = EASE_NONE;
        return;
    }
    for (int i = 0; i < N; ++i)
    {
        t.start[i] = now[i];
        t.target[i] = target[i];
    }
    t.duration = duration;
    t.elapsed = 0.0f;
    t.curve = curve;
}

// Advances a move; answers whether it ran.
template <int N> bool StepMove(DisplayTransition<N>& t, float steps)
{
    if (t.curve == EASE_NONE)
        return false;
    t.elapsed += steps;
    // A zero duration counts as finished. With a start of 0, a target of 200 and an eased value of
    // 0.25, current becomes 50; once the curve reaches 1 the target is copied exactly and the move
    // ends.
    float g = Ease(t.curve, t.duration > 0.0f ? t.elapsed / t.duration : 1.0f);
    if (g >= 1.0f)
    {
        for (int i = 0; i < N; ++i)
            t.current[i] = (float)t.target[i];
        t.curve = EASE_NONE;
    }
    else
        for (int i = 0; i < N; ++i)
            t.current[i] = g * (float)t.target[i] + (1.0f - g) * (float)t.start[i];
    return true;
}

// The first live mode of the stack that runs its render stage.
CFMode* FirstRenderingMode()
{
    // Searches from index 0, so stack order decides which mode wins; null when there is no stack.
    ModeStack* stack = GetApplicationModeStack();
    if (!stack)
        return nullptr;
    for (int32_t i = 0; i < stack->Count(); ++i)
    {
        CFMode* mode = stack->ModeAt(i);
        if (mode && (mode->runningStages & (1u << MODE_STAGE_RENDER)) && mode->states[MODE_STAGE_RENDER] != 2)
            return mode;
    }
    return nullptr;
}

// Vertex layout for the translucent clear: position, the colour packed by qdMakeColour, and
// texture coordinates.
struct QuadVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
} // namespace

void DisplayContextScreenSize(int32_t* width, int32_t* height)
{
    if (DisplayManager* d = GetDisplayManager())
    {
        *width = d->width;
        *height = d->height;
        return;
    }
    // The display layer's colour and depth outputs are read and then dropped.
    uint16_t w = 0, h = 0;
    uint8_t c = 0, z = 0;
    qdGetDisplayInfo(&w, &h, &c, &z);
    *width = w;
    *height = h;
}

CFDisplayContext::CFDisplayContext() : CFRefCounted("CFDisplayContext")
{
    // The floats are seeded with the same values as the integer fields, so Update's per-frame copy
    // of the viewport floats keeps the defaults until a move starts.
    for (int i = 0; i < 3; ++i)
        fogColourMove.current[i] = 127.0f;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 127.0f};
    const float view[4] = {0.0f, 0.0f, -1.0f, -1.0f};
    for (int i = 0; i < 4; ++i)
    {
        clearMove.current[i] = clear[i];
        viewportMove.current[i] = view[i];
    }
}

CFDisplayContext::~CFDisplayContext()
{
    // Clears the global so it does not keep pointing at this context.
    if (CurrentDisplayContext == this)
        CurrentDisplayContext = nullptr;
}

void CFDisplayContext::SetViewport(int32_t x, int32_t y, int32_t w, int32_t h, int32_t curve, float duration)
{
    const int32_t target[4] = {x, y, w, h};
    // viewport is both the start of the move and the field written when it applies at once.
    StartMove(viewportMove, viewport, target, curve, duration, viewport);
}

void CFDisplayContext::SetClearColour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t curve,
                                      float duration)
{
    const int32_t target[4] = {r, g, b, a};
    StartMove(clearMove, clearColour, target, curve, duration, clearColour);
}

void CFDisplayContext::SetFogColour(int32_t r, int32_t g, int32_t b, int32_t curve, float duration)
{
    const int32_t target[3] = {r, g, b};
    StartMove(fogColourMove, fogColour, target, curve, duration, fogColour);
}

void CFDisplayContext::SetFogRange(float nearDistance, float farDistance, int32_t curve, float duration)
{
    // Follows the same rules as StartMove, but on floats, so the distances keep their fractions.
    if (curve == EASE_NONE)
        return;
    if (curve == EASE_AT_ONCE || duration == 0.0f)
    {
        fogNear = nearDistance;
        fogFar = farDistance;
        fogRangeCurve = EASE_NONE;
        return;
    }
    fogStartNear = fogNear;
    fogStartFar = fogFar;
    fogTargetNear = nearDistance;
    fogTargetFar = farDistance;
    fogRangeDuration = duration;
    fogRangeElapsed = 0.0f;
    fogRangeCurve = curve;
}

void CFDisplayContext::Update(float steps)
{
    if (StepMove(fogColourMove, steps))
        for (int i = 0; i < 3; ++i)
            fogColour[i] = (int32_t)fogColourMove.current[i];
    if (StepMove(clearMove, steps))
        for (int i = 0; i < 4; ++i)
            clearColour[i] = (int32_t)clearMove.current[i];
    if (fogRangeCurve != EASE_NONE)
    {
        fogRangeElapsed += steps;
        float g = Ease(fogRangeCurve, fogRangeDuration > 0.0f ? fogRangeElapsed / fogRangeDuration : 1.0f);
        if (g >= 1.0f)
        {
            fogNear = fogTargetNear;
            fogFar = fogTargetFar;
            fogRangeCurve = EASE_NONE;
        }
        else
        {
            fogNear = g * fogTargetNear + (1.0f - g) * fogStartNear;
            fogFar = g * fogTargetFar + (1.0f - g) * fogStartFar;
        }
    }
    // The return value is not needed, because the viewport floats are copied below on every
    // update.
    StepMove(viewportMove, steps);
    // Negative sizes follow the display, so they are refreshed every update, moving or not.
    int32_t screenW = 0, screenH = 0;
    DisplayContextScreenSize(&screenW, &screenH);
    const float* v = viewportMove.current;
    viewport[0] = (int32_t)v[0];
    viewport[1] = (int32_t)v[1];
    viewport[2] = v[2] < 0.0f ? screenW : (int32_t)v[2];
    viewport[3] = v[3] < 0.0f ? screenH : (int32_t)v[3];
}

// Products are taken in 64 bits so large sizes cannot overflow. For example, 1920x1200 at 1280:720
// gives 0, 60, 1920, 1080, and 2560x1080 gives 320, 0, 1920, 1080. A zero or negative input
// returns the whole screen.
void KeptAspectRectangle(int32_t screenW, int32_t screenH, int32_t aspectW, int32_t aspectH, int32_t rect[4])
{
    int32_t w = screenW, h = screenH;
    if (aspectW > 0 && aspectH > 0 && screenW > 0 && screenH > 0)
    {
        if (int64_t(screenW) * aspectH > int64_t(screenH) * aspectW)
            w = int32_t(int64_t(screenH) * aspectW / aspectH);
        else
            h = int32_t(int64_t(screenW) * aspectH / aspectW);
    }
    rect[0] = (screenW - w) / 2;
    rect[1] = (screenH - h) / 2;
    rect[2] = w;
    rect[3] = h;
}

void CFDisplayContext::Apply(int32_t noClear)
{
    CurrentDisplayContext = this;
    // With neither flag set, the display keeps whatever viewport it already has.
    if (flags & (DISPLAY_CONTEXT_VIEWPORT | DISPLAY_CONTEXT_KEEP_ASPECT))
    {
        int32_t x = viewport[0], y = viewport[1], w = viewport[2], h = viewport[3];
        int32_t screenW = 0, screenH = 0;
        DisplayContextScreenSize(&screenW, &screenH);
        // VIEWPORT wins when both flags are set. KEEP_ASPECT alone replaces the context's own
        // viewport with the centred rectangle.
        if (!(flags & DISPLAY_CONTEXT_VIEWPORT))
        {
            int32_t rect[4];
            KeptAspectRectangle(screenW, screenH, aspect[0], aspect[1], rect);
            x = rect[0], y = rect[1], w = rect[2], h = rect[3];
        }
        if (w < 0)
            w = screenW;
        if (h < 0)
            h = screenH;
        // While both eyes render, each draws into its part of the screen.
        bool toTarget = false;
        DisplayManager* manager = GetDisplayManager();
        // A split that reports drawing to a target also forces the scaling below, even on the back
        // buffer.
        if (manager && manager->stereoscopy.active && manager->stereoscopy.preset != 0)
            toTarget = manager->stereoscopy.SplitViewport(&x, &y, &w, &h, screenW, screenH) != 0;
        // A swap-chain target other than the back buffer is scaled from the display size.
        RenderTarget* target = qdDisplay.currentTarget;
        if (target && (toTarget || target != qdDisplay.backBufferTarget) && screenW > 0 && screenH > 0)
        {
            int32_t tw = target->width, th = target->height;
            if (tw && th)
            {
                // For example, a 1280x720 display and a 640x360 target turn x 100 and w 400 into
                // 50 and 200. A target with a zero side is left unscaled.
                x = x * tw / screenW;
                w = w * tw / screenW;
                y = y * th / screenH;
                h = h * th / screenH;
            }
        }
        qdSetViewport(x, y, w, h);
    }
    if (flags & DISPLAY_CONTEXT_FOG)
    {
        // Equal near and far distances are widened by one, so the range passed on never has zero
        // length.
        float farDistance = fogFar == fogNear ? fogNear + 1.0f : fogFar;
        qdSetFogRange(fogNear, farDistance);
        qdSetFogColour(fogColour[0], fogColour[1], fogColour[2]);
        qdSetRenderState(QD_RS_FOG, 1, 0);
    }
    else
    {
        // The range is pushed out to a million units and beyond before fog is turned off.
        qdSetFogRange(1000000.0f, 1100000.0f);
        qdSetRenderState(QD_RS_FOG, 0, 0);
    }
    // noClear stops after viewport and fog. The depth clear does not depend on the colour clear
    // flag.
    if (noClear)
        return;
    if (flags & DISPLAY_CONTEXT_CLEAR_DEPTH)
        qdClear(0, 0, 0, 0, 1.0f, 0, 0x10);
    if (!(flags & DISPLAY_CONTEXT_CLEAR))
        return;
    CFMode* first = FirstRenderingMode();
    // No colour clear happens without a rendering mode, and the first rendering mode's own context
    // skips this step; its colour is the one ChooseClearColour reports for the present.
    if (!first || first->displayContext == this)
        return;
    const int32_t* c = clearColour;
    if (!(flags & DISPLAY_CONTEXT_TRANSLUCENT_CLEAR))
    {
        qdClear(c[0], c[1], c[2], c[3], 0.0f, 0, 15);
        return;
    }
    // An alpha above 126 draws nothing translucent; the screen is cleared directly at 127.
    if (c[3] > 126)
    {
        qdClear(c[0], c[1], c[2], 127, 0.0f, 0, 15);
        return;
    }
    // A translucent clear: one screen quad in the clear colour over what is there.
    int32_t screenW = 0, screenH = 0;
    DisplayContextScreenSize(&screenW, &screenH);
    float hw = (float)screenW * 0.5f, hh = (float)screenH * 0.5f;
    uint32_t colour = 0;
    qdMakeColour(&colour, (uint32_t)c[0], (uint32_t)c[1], (uint32_t)c[2], (uint32_t)c[3]);
    // The quad spans half the screen each way around the origin, with an identity world matrix and
    // no texture. Blend and depth-write states are pushed before the draw and popped in reverse
    // order after it.
    qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
    Matrix44 identity;
    qmMatrix44Identity(identity);
    qdSetWorldMatrix(identity);
    qdSetTexture(0, nullptr);
    qdPushRenderState(QD_RS_BLEND, 1, 0);
    qdPushRenderState(QD_RS_BLEND_MODE, 0, 0);
    qdPushRenderState(QD_RS_DEPTH_WRITE, 0, 0);
    const QuadVertex quad[4] = {{-hw, -hh, 0.0f, colour, 0.0f, 0.0f},
                                {hw, -hh, 0.0f, colour, 1.0f, 0.0f},
                                {hw, hh, 0.0f, colour, 1.0f, 1.0f},
                                {-hw, hh, 0.0f, colour, 0.0f, 1.0f}};
    qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_FAN, quad, 4, 1);
    qdPopRenderState(QD_RS_DEPTH_WRITE);
    qdPopRenderState(QD_RS_BLEND_MODE);
    qdPopRenderState(QD_RS_BLEND);
}

CFDisplayContext* GetDefaultDisplayContext()
{
    return g_defaultDisplayContext;
}

void CreateDefaultDisplayContext()
{
    // Releases any earlier default first, so two calls leave a single default.
    DestroyDefaultDisplayContext();
    g_defaultDisplayContext = new CFDisplayContext();
}

void DestroyDefaultDisplayContext()
{
    // Drops the reference held through the global, and clears the global even when it is already
    // null.
    if (g_defaultDisplayContext)
        g_defaultDisplayContext->Release();
    g_defaultDisplayContext = nullptr;
}

void ChooseClearColour(int32_t colour[4])
{
    CFMode* first = FirstRenderingMode();
    // Falls back to the default when no mode renders or the first rendering mode has no context;
    // gives all zeros when neither exists.
    const CFDisplayContext* context =
        first && first->displayContext ? first->displayContext : g_defaultDisplayContext;
    for (int i = 0; i < 4; ++i)
        colour[i] = context ? context->clearColour[i] : 0;
}
