// A mode's display context: viewport, clear colour and fog, each with a timed transition.
#pragma once

#include "app/CFRefCounted.h"

#include <cstdint>

enum : uint32_t
{
    DISPLAY_CONTEXT_FOG = 0x1,
    DISPLAY_CONTEXT_CLEAR = 0x2,
    DISPLAY_CONTEXT_CLEAR_DEPTH = 0x4,
    DISPLAY_CONTEXT_VIEWPORT = 0x8,
    DISPLAY_CONTEXT_TRANSLUCENT_CLEAR = 0x10,
    // Without a viewport of its own: the largest rectangle of the authored aspect, centred on the display.
    DISPLAY_CONTEXT_KEEP_ASPECT = 0x20,
};

// n channels moving from start to target over a duration (counted in frame steps).
template <int N> struct DisplayTransition
{
    float current[N];
    int32_t target[N];
    int32_t start[N];
    float duration = 0.0f;
    float elapsed = 0.0f;
    int32_t curve = 0;
};

class CFDisplayContext : public CFRefCounted
{
  public:
    CFDisplayContext();
    ~CFDisplayContext() override;

    void Apply(int32_t noClear);
    void Update(float steps);
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h, int32_t curve, float duration);
    void SetClearColour(int32_t r, int32_t g, int32_t b, int32_t a, int32_t curve, float duration);
    void SetFogColour(int32_t r, int32_t g, int32_t b, int32_t curve, float duration);
    void SetFogRange(float nearDistance, float farDistance, int32_t curve, float duration);

    // Fog range transition (floats).
    float fogTargetNear = 0.0f, fogTargetFar = 0.0f, fogStartNear = 0.0f, fogStartFar = 0.0f;
    float fogRangeDuration = 0.0f, fogRangeElapsed = 0.0f;
    int32_t fogRangeCurve = 0;
    DisplayTransition<3> fogColourMove;
    DisplayTransition<4> clearMove;
    DisplayTransition<4> viewportMove;
    int32_t clearColour[4] = {0, 0, 0, 127};
    int32_t fogColour[3] = {127, 127, 127};
    float fogNear = 10.0f;
    float fogFar = 10000.0f;
    int32_t viewport[4] = {0, 0, -1, -1}; // negative size: the display's
    int32_t aspect[2] = {1280, 720};      // the authored screen, for DISPLAY_CONTEXT_KEEP_ASPECT
    uint32_t flags = 0;
};

extern CFDisplayContext* CurrentDisplayContext;

// The display size the contexts work to (the display manager's, else the display layer's).
void DisplayContextScreenSize(int32_t* width, int32_t* height);

// The largest rectangle of aspect aspectW:aspectH centred on a screen of that size, as x, y, w, h from the
// top left: bars at the sides or at top and bottom where the aspects differ.
void KeptAspectRectangle(int32_t screenW, int32_t screenH, int32_t aspectW, int32_t aspectH, int32_t rect[4]);

// The application's default display context (null before start-up).
CFDisplayContext* GetDefaultDisplayContext();
void CreateDefaultDisplayContext();
void DestroyDefaultDisplayContext();
// The clear colour the present goes with: the first rendering mode's display context, else the default.
void ChooseClearColour(int32_t colour[4]);
