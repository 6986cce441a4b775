// Registration of the renderer's classes.
#include "render/RenderClasses.h"

#include "render/MultiMethodMeshOverlay.h"
#include "render/MultiMethodProp.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/MultiMethodStringOverlay.h"
#include "render/MultiMethodTextureBoxOverlay.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/ViewportManager.h"

namespace
{
// The overlay renderer classes register with flags 0.
template <class T> bool RegisterOverlayRenderer(const char* name)
{
    // Registers T's size, alignment and creator under the given name, with flags 0; a null class
    // handle from the registry counts as failure.
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), 0, CreateBehaviourOf<T>) !=
           nullptr;
}
} // namespace

bool RegisterOverlayRendererClasses()
{
    using namespace tarsktech::engine::render;
    // Each registration is attempted even after an earlier one fails, because `&=` never skips a
    // call; the result is false if any one failed.
    bool ok = RegisterOverlayRenderer<MultiMethodTextureOverlay>("tarsktech::engine::render::MultiMethodTextureOverlay");
    ok &= RegisterOverlayRenderer<MultiMethodTextureBoxOverlay>(
        "tarsktech::engine::render::MultiMethodTextureBoxOverlay");
    ok &= RegisterOverlayRenderer<MultiMethodStringOverlay>("tarsktech::engine::render::MultiMethodStringOverlay");
    ok &= RegisterOverlayRenderer<MultiMethodMeshOverlay>("tarsktech::engine::render::MultiMethodMeshOverlay");
    ok &= RegisterOverlayRendererClass();
    return ok;
}

bool RegisterRenderClasses()
{
    // Runs in this order: viewport manager, prop class, prop renderer, then the overlay set. Every
    // step runs regardless of earlier results.
    bool ok = RegisterViewportManagerClass() != nullptr;
    ok &= RegisterMultiMethodPropClass() != nullptr;
    ok &= RegisterPropRendererClass();
    ok &= RegisterOverlayRendererClasses();
    return ok;
}
