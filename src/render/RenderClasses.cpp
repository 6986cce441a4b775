// Registration of the renderer's classes.
#include "render/RenderClasses.h"

#include "render/MultiMethodProp.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/ViewportManager.h"

bool RegisterRenderClasses()
{
    bool ok = RegisterViewportManagerClass() != nullptr;
    ok &= RegisterMultiMethodPropClass() != nullptr;
    ok &= RegisterPropRendererClass();
    return ok;
}
