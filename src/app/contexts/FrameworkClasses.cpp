// The application core's classes: contexts and cameras (refcounted table), the full-screen toggle mode.
#include "app/contexts/FrameworkClasses.h"

#include "app/ClassFactory.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/contexts/CFLightingContext.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/DisplayManager.h"

// Registers three context classes in the refcounted factory table under their class names, each
// with its alignment, size and a create and placement constructor made from the class. It then
// leaves the camera classes and the full-screen toggle mode to their own registration functions,
// so those are registered in this same call.
void RegisterFrameworkClasses()
{
    RegisterRefCountedFactory("CFDisplayContext", alignof(CFDisplayContext), true, 0,
                              sizeof(CFDisplayContext), FactoryCreateOf<CFDisplayContext>,
                              FactoryPlacementOf<CFDisplayContext>);
    RegisterRefCountedFactory("CFLightingContext", alignof(CFLightingContext), true, 0,
                              sizeof(CFLightingContext), FactoryCreateOf<CFLightingContext>,
                              FactoryPlacementOf<CFLightingContext>);
    RegisterRefCountedFactory("CFSoundContext", alignof(CFSoundContext), true, 0, sizeof(CFSoundContext),
                              FactoryCreateOf<CFSoundContext>, FactoryPlacementOf<CFSoundContext>);
    RegisterCameraClasses();
    RegisterFullScreenToggleMode();
}
