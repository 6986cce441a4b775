// The question lights.
#include "game/play/QuestionLights.h"

#include <cstdio>
#include <new>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "game/play/PlayOverlays.h"
#include "game/play/TimerDisplay.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;

uint32_t QuestionLightIndex(int32_t n)
{
    // Unsigned wrap keeps the index within 0..9 for any n; for example n = 12 gives 1, which is
    // light "02".
    return (uint32_t(n) - 1u) % 10u;
}

void QuestionLights::SetQuestion(int32_t n)
{
    const uint32_t lit = QuestionLightIndex(n);
    for (uint32_t i = 0; i < 10; ++i)
    {
        char name[8];
        // The names run from "01" to "10", and a name missing from the overlay is skipped.
        std::snprintf(name, sizeof(name), "%02u", i + 1);
        CFWorldNode* node = FindPlayOverlayNode(name);
        if (!node)
            continue;
        // Every light is set on each call, so the previous question's light goes dark.
        node->SetVisible(i == lit, true);
        if (i != lit)
            continue;
        // Restarts the light's own animation clock.
        if (BehaviourOverlay* overlay = PlayOverlayOf(node))
        {
            const float from[1] = {0.0f};
            overlay->AlterTo(OverlayProperty::Time, from, 0.0f, 0, false);
        }
    }
}

QuestionLights* CreateQuestionLights()
{
    // The nothrow form of new returns null instead of throwing when allocation fails.
    return new (std::nothrow) QuestionLights();
}

TimerDisplay* CreateTimerDisplay()
{
    return new (std::nothrow) TimerDisplay();
}
