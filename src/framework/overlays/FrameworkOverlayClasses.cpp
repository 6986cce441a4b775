// Registration of the framework's overlay behaviours under their full class names.
#include "framework/overlays/FrameworkOverlayClasses.h"

#include "framework/overlays/CPlayerOverlay.h"
#include "framework/overlays/CStateReporter.h"
#include "framework/overlays/OverlayPopulatorNodes.h"

// Each of the four overlay behaviours is registered with its full class name, its size and
// alignment, and a factory that builds that exact type. All four pass 0 as the fourth argument.
void RegisterFrameworkOverlayClasses()
{
    using namespace tarsktech::framework::overlays;
    using namespace tarsktech::framework::overlays::populator;
    // The name string matches the one CStateReporter gives to KORVO_BEHAVIOUR_CLASS, so it must be
    // changed in both places together.
    RegisterBehaviourClass("tarsktech::framework::overlays::CStateReporter", uint32_t(sizeof(CStateReporter)),
                           uint32_t(alignof(CStateReporter)), 0, CreateBehaviourOf<CStateReporter>);
    RegisterBehaviourClass("tarsktech::framework::overlays::CPlayerOverlay", uint32_t(sizeof(CPlayerOverlay)),
                           uint32_t(alignof(CPlayerOverlay)), 0, CreateBehaviourOf<CPlayerOverlay>);
    // The populator nodes' names carry the extra "populator" namespace level that the
    // using-directive above brings in.
    RegisterBehaviourClass("tarsktech::framework::overlays::populator::COverlayPopulatorTextureWorldNode",
                           uint32_t(sizeof(COverlayPopulatorTextureWorldNode)),
                           uint32_t(alignof(COverlayPopulatorTextureWorldNode)), 0,
                           CreateBehaviourOf<COverlayPopulatorTextureWorldNode>);
    RegisterBehaviourClass("tarsktech::framework::overlays::populator::COverlayPopulatorStringWorldNode",
                           uint32_t(sizeof(COverlayPopulatorStringWorldNode)),
                           uint32_t(alignof(COverlayPopulatorStringWorldNode)), 0,
                           CreateBehaviourOf<COverlayPopulatorStringWorldNode>);
}
