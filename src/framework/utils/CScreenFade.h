// Screen fades: an overlay set that moves a fade level between 0 and a target at a fixed speed and shows
// it; the full fade shows it as the alpha of one full-screen overlay. Main thread, in the world update.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlaySet.h"

enum : uint8_t
{
    SCREEN_FADE_RUNNING = 0x1,
    SCREEN_FADE_AT_ONCE = 0x2, // the duration was not above 0: the level takes its goal on the next update
};

class CScreenFade : public tarsktech::overlay::BehaviourOverlaySet
{
    KORVO_BEHAVIOUR_CLASS(BehaviourOverlaySet, "CScreenFade")

  public:
    explicit CScreenFade(CFWorldNode* node);
    ~CScreenFade() override;
    // While running: Advance, Apply, CheckFinished.
    void Update() override;

    // Moves the level by speed x the frame time towards the target (direction 1) or 0.
    virtual void Advance();
    // Clears the running flag and calls OnFinished once the level equals its goal.
    virtual void CheckFinished();
    virtual void OnStart(float duration) = 0;
    virtual void OnFinished() = 0;
    virtual void Apply() = 0;

    // direction 1 fades towards the target, 0 towards 0; the target is clamped to 0..1. Without keepLevel
    // the level starts at 0 (in) or at the target (out). A duration at or below 0 ends on the next update.
    void Start(int32_t direction, float duration, float target, bool keepLevel);
    // Start with the duration and target of the node's "Framework_ScreenFade" data (0.5 s and 1.0 without).
    void StartFromData(int32_t direction, bool keepLevel);
    bool IsRunning() const { return (flags & SCREEN_FADE_RUNNING) != 0; }
    float Goal() const { return direction ? target : 0.0f; }

    float level = 0.0f;
    float target = 1.0f;
    float speed = 0.0f;
    int32_t direction = 0;
    uint8_t flags = 0;
};

namespace tarsktech::framework::utils
{
class CScreenFade_FullFade : public CScreenFade
{
    KORVO_BEHAVIOUR_CLASS(CScreenFade, "tarsktech::framework::utils::CScreenFade_FullFade")

  public:
    explicit CScreenFade_FullFade(CFWorldNode* node) : CScreenFade(node) {}
    // Stage 9: the fade overlay is the first behaviour of the first overlay node below the fade's node.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void OnStart(float) override {}
    void OnFinished() override {}
    // The fade overlay's alpha, at once: level x 127 truncated.
    void Apply() override;

    CFBehaviour* fadeOverlay = nullptr;
};
} // namespace tarsktech::framework::utils

// Registers the full fade and installs the boot states' fade hooks (a fade behaviour that is not a
// screen fade counts as finished).
void RegisterScreenFadeClasses();
