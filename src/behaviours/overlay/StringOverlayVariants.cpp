// The circular and scrolling string overlays' glyph post-processes.
#include "behaviours/overlay/StringOverlayVariants.h"

#include <cmath>
#include <cstring>

#include "behaviours/overlay/OverlayClassParams.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace tarsktech::overlay
{
namespace
{
void CircularCallback(BehaviourStringOverlay* o, void*, GlyphRecord* glyphs, int32_t count)
{
    // Each variant's constructor installs its own callback, so the cast always matches the overlay
    // that calls it.
    static_cast<BehaviourCircularStringOverlay*>(o)->ProcessGlyphs(glyphs, count,
                                                                   StringOverlayWorldSeconds(o));
}

void ScrollingCallback(BehaviourStringOverlay* o, void*, GlyphRecord* glyphs, int32_t count)
{
    static_cast<BehaviourScrollingStringOverlay*>(o)->ProcessGlyphs(glyphs, count,
                                                                    StringOverlayWorldSeconds(o));
}

// Fades one axis of the glyphs: wholly outside [low, high] hidden, inside a fade zone scaled.
void FadeAxis(GlyphRecord* glyphs, int32_t count, bool vertical, float low, float high, float fade)
{
    for (int32_t i = 0; i < count; ++i)
    {
        GlyphRecord& g = glyphs[i];
        // Vertically, the extent is the minimum and maximum of corners 0 and 2, because y
        // decreases downward. Horizontally, it runs from corner 0's x to corner 1's x.
        const float a = vertical ? std::fmin(g.y[2], g.y[0]) : g.x[0];
        const float b = vertical ? std::fmax(g.y[2], g.y[0]) : g.x[1];
        float k = 1.0f;
        // A glyph wholly outside the range goes fully transparent. Inside a fade zone its alpha
        // scales linearly: with range 0 to 100 and fade 10, a glyph spanning 92 to 98 gets k =
        // (100 - 98) / 10 = 0.2. With no fade width, any glyph crossing an edge is hidden.
        if (b < low || a > high)
            k = 0.0f;
        else if (fade > 0.0f)
        {
            if (b > high - fade)
                k = std::fmin(k, std::fmax(0.0f, (high - b) / fade));
            if (a < low + fade)
                k = std::fmin(k, std::fmax(0.0f, (a - low) / fade));
        }
        else if (a < low || b > high)
            k = 0.0f;
        for (uint8_t* c : {g.main, g.outline, g.shadow})
            c[3] = uint8_t(float(c[3]) * k);
    }
}
} // namespace

float StringOverlayWorldSeconds(BehaviourStringOverlay* overlay)
{
    CFMode_World* world = overlay->node && overlay->node->IsValid() ? overlay->node->World() : nullptr;
    // The world clock divided by 60. This is 0 when the node is invalid or has no world.
    return world ? world->clock / 60.0f : 0.0f;
}

BehaviourCircularStringOverlay::BehaviourCircularStringOverlay(CFWorldNode* n) : BehaviourStringOverlay(n)
{
    glyphCallback = CircularCallback;
}

void BehaviourCircularStringOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourStringOverlay::ApplyParameters(data, context);
    // OverlayClassOf answers null for a class of another kind or layout. The float reads then fail
    // and leave the constructor's defaults in place.
    CFEntityClass* c = OverlayClassOf(data, "CircularStringOverlay");
    OverlayClassFloat(c, "m_turnsPerSecond", &speed);
    OverlayClassFloat(c, "m_angle", &arc);
}

void BehaviourCircularStringOverlay::ProcessGlyphs(GlyphRecord* glyphs, int32_t count, float seconds)
{
    // With no text width there is no angle per unit, so the glyphs are left as laid out.
    if (textWidth <= 0.0f)
        return;
    // X becomes an angle and y becomes a radius. The arc in degrees is spread across the text
    // width, and the whole ring turns speed times per second. For example, an arc of 180 with
    // textWidth 100 puts x = 50 at 90 degrees plus the rotation.
    const float c = seconds * speed * 6.2831855f;
    const float k = arc * 3.1415927f / 180.0f / textWidth;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t v = 0; v < 4; ++v)
        {
            const float x = glyphs[i].x[v], y = glyphs[i].y[v];
            glyphs[i].x[v] = y * std::cos(c + k * x);
            glyphs[i].y[v] = y * std::sin(c + k * x);
        }
}

BehaviourScrollingStringOverlay::BehaviourScrollingStringOverlay(CFWorldNode* n) : BehaviourStringOverlay(n)
{
    glyphCallback = ScrollingCallback;
}

void BehaviourScrollingStringOverlay::ApplyParameters(CFEntityClass* data, void* context)
{
    BehaviourStringOverlay::ApplyParameters(data, context);
    CFEntityClass* c = OverlayClassOf(data, "ScrollingStringOverlay");
    OverlayClassFloat(c, "m_speedX", &horizontalSpeed);
    OverlayClassFloat(c, "m_speedY", &verticalSpeed);
    OverlayClassFloat(c, "m_fadeWidth", &fadeWidth);
}

void BehaviourScrollingStringOverlay::ProcessGlyphs(GlyphRecord* glyphs, int32_t count, float seconds)
{
    if (horizontalSpeed != 0.0f)
    {
        // The horizontal scroll repeats every width + textWidth. The position is wrapped into [0,
        // period), and subtracting textWidth starts the text just outside the box. For example,
        // width 200, textWidth 100, speed 50 and 4 seconds give u = 200 and an offset of 100.
        const float period = width + textWidth;
        float u = period > 0.0f ? std::fmod(horizontalSpeed * seconds, period) : 0.0f;
        if (u < 0.0f)
            u += period;
        float offset = u - textWidth;
        // For hAlign 1 and 2, the offset also takes half of, or all of, textWidth - width.
        if (hAlign == 1)
            offset += (textWidth - width) * 0.5f;
        else if (hAlign == 2)
            offset += textWidth - width;
        for (int32_t i = 0; i < count; ++i)
            for (float& x : glyphs[i].x)
                x += offset;
        const float left = -pivotX * width;
        // The visible box runs from -pivotX * width over one width. The fade is capped at half the
        // box, so the two fade zones never overlap.
        FadeAxis(glyphs, count, false, left, left + width, std::fmin(fadeWidth, width * 0.5f));
    }
    if (verticalSpeed != 0.0f)
    {
        // The vertical scroll wraps the same way over height + textHeight. The visible band runs
        // from top - height to top, where top is pivotY * height.
        const float period = height + textHeight;
        float u = period > 0.0f ? std::fmod(verticalSpeed * seconds, period) : 0.0f;
        if (u < 0.0f)
            u += period;
        const float offset = u - textHeight;
        for (int32_t i = 0; i < count; ++i)
            for (float& y : glyphs[i].y)
                y += offset;
        const float top = pivotY * height;
        FadeAxis(glyphs, count, true, top - height, top, std::fmin(fadeWidth, height * 0.5f));
    }
}

} // namespace tarsktech::overlay
