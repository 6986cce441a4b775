// The circular and scrolling string overlays: the laid-out glyphs bent round a turning circle, or scrolled
// through the overlay's rectangle with soft edges, by a glyph post-process.
#pragma once

#include "behaviours/overlay/BehaviourStringOverlay.h"

namespace tarsktech::overlay
{

class BehaviourCircularStringOverlay : public BehaviourStringOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourStringOverlay, "tarsktech::overlay::BehaviourCircularStringOverlay")

  public:
    explicit BehaviourCircularStringOverlay(CFWorldNode* node);
    void ApplyParameters(CFEntityClass* data, void* context) override;
    // Each corner (x, y) becomes (y cos(c + k x), y sin(c + k x)) at the world time in seconds.
    void ProcessGlyphs(GlyphRecord* glyphs, int32_t count, float seconds);

    float speed = 0.0f; // turns per second
    float arc = 360.0f; // degrees covered by the whole text width
};

class BehaviourScrollingStringOverlay : public BehaviourStringOverlay
{
    KORVO_BEHAVIOUR_CLASS(BehaviourStringOverlay, "tarsktech::overlay::BehaviourScrollingStringOverlay")

  public:
    explicit BehaviourScrollingStringOverlay(CFWorldNode* node);
    void ApplyParameters(CFEntityClass* data, void* context) override;
    void ProcessGlyphs(GlyphRecord* glyphs, int32_t count, float seconds);

    float horizontalSpeed = 0.0f, verticalSpeed = 0.0f, fadeWidth = 0.0f;
};

// The world time the post-processes read: the node's world clock in seconds, 0 without a world.
float StringOverlayWorldSeconds(BehaviourStringOverlay* overlay);

} // namespace tarsktech::overlay
