// The countdown clock.
#include "game/play/TimerDisplay.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "game/play/PlayOverlays.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;

namespace
{
const char kRedBackground[] = "01_Red_BG";
const char kNeedleSet[] = "02_Timer_Needle000";
constexpr float kColourSeconds = 0.01f;

// A null node is skipped; otherwise the node is shown and the same value goes to all four colour
// arguments of its overlay, if it has one.
void ShowRed(CFWorldNode* node, float colour)
{
    if (!node)
        return;
    node->SetVisible(true, true);
    if (BehaviourOverlay* overlay = PlayOverlayOf(node))
        overlay->AlterColourTo(colour, colour, colour, colour, kColourSeconds, 0, false);
}

void TurnNeedle(float degrees)
{
    CFWorldNode* set = FindPlayOverlayNode(kNeedleSet);
    // The needle is the first child overlay of the needle set; without one, nothing turns.
    if (BehaviourOverlay* needle = FirstChildOverlay(set))
    {
        const float to[1] = {degrees};
        needle->AlterTo(OverlayProperty::OrientationZ, to, 0.0f, 0, false);
    }
}
} // namespace

float TimerFlashColour(float fraction)
{
    // The time past 0.75 is stretched by 68. At 0.76 v is 0.68; at 1.0 it is 17, which the loop
    // folds to 1, giving 255.
    float v = (fraction - 0.75f) * 68.0f;
    while (v > 2.0f)
        v -= 2.0f;
    // Rises from 0 to 1, then falls back over 1 to 2: a v of 1.36 gives 0.64, a colour of 163.2.
    const float w = v <= 1.0f ? v : 2.0f - v;
    return 255.0f * w;
}

void TimerDisplay::Refresh()
{
    CFWorldNode* red = FindPlayOverlayNode(kRedBackground);
    const float f = m_fraction;
    // From full time on, the background holds at 255 instead of flashing.
    if (f >= 1.0f)
    {
        ShowRed(red, 255.0f);
        m_flashing = 1;
    }
    else if (f < kWarningFraction)
    {
        // The background is hidden once, when leaving the flashing state, not on every refresh
        // below the warning.
        if (m_flashing)
        {
            if (red)
                red->SetVisible(false, true);
            m_flashing = 0;
        }
    }
    else
    {
        ShowRed(red, TimerFlashColour(f));
        m_flashing = 1;
    }
    // The needle follows the fraction in every branch: 0.5 turns it to 180 degrees.
    TurnNeedle(360.0f * f);
}

void TimerDisplay::Reset()
{
    if (CFWorldNode* red = FindPlayOverlayNode(kRedBackground))
        red->SetVisible(false, true);
    TurnNeedle(0.0f);
    m_flashing = 0;
}
