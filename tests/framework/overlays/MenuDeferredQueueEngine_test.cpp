// The deferred queue on the engine's own overlays: the alphas it asks for arrive as colour bytes.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/overlays/MenuDeferredQueue.h"

using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
using DeferredQueueOnEngineOverlays = FrameworkOverlayFixture;

TEST_F(DeferredQueueOnEngineOverlays, AlphasAreColourBytes)
{
    SetDeferredOverlayOps(nullptr);
    CFWorldNode* setNode = nullptr;
    MakeSet(&setNode);
    auto* o = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", setNode);
    MenuDeferredQueue queue(8, 4, 4, 4);
    for (uint8_t alpha : {uint8_t(127), uint8_t(63), uint8_t(0)})
    {
        SCOPED_TRACE(int(alpha));
        ASSERT_EQ(queue.AddFade(o, 0.0f, 0, false, alpha), 1);
        queue.Update(); // faded out at once, so back in the frame after
        queue.Update();
        queue.Update();
        EXPECT_EQ(Alpha(o), alpha);
    }
}
} // namespace
