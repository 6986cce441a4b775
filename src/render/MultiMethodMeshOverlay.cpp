// The mesh overlay renderer: the watched resources only unbind on unload; loading builds nothing.
#include "render/MultiMethodMeshOverlay.h"

#include "app/ClassFactory.h"
#include "render/MultiMethodTextureOverlay.h"
#include "render/RendererFactory.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace tarsktech::engine::render
{
using namespace tarsktech::overlay;

// The renderable the base behaviour uses is the embedded renderer, so it lives exactly as long as
// the overlay. The destructor clears the pointer after unwatching.
MultiMethodMeshOverlay::MultiMethodMeshOverlay(CFWorldNode* nodeIn) : BehaviourMeshOverlay(nodeIn)
{
    renderable = &meshRenderable;
}

MultiMethodMeshOverlay::~MultiMethodMeshOverlay()
{
    watch.Unwatch();
    renderable = nullptr;
}

// The overlay joins overlay rendering at stage 9, after the base class has run that stage.
void MultiMethodMeshOverlay::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourMeshOverlay::InitialiseStage(world, stage);
    if (stage == 9)
        JoinOverlayRendering(this);
}

// user is the overlay that Activate passed to Watch. Only unloading matters: the renderable
// unbinds, and every event answers 0.
int MultiMethodMeshOverlay::OnResourceEvent(int event, CFResource*, CFResource*, void* user)
{
    if (event == RES_EVENT_UNLOADING)
        static_cast<MultiMethodMeshOverlay*>(user)->meshRenderable.Unbind();
    return 0;
}

void MultiMethodMeshOverlay::Activate(CFMode_World* world, void* a, void* b)
{
    BehaviourMeshOverlay::Activate(world, a, b);
    CFResource* resources[3] = {};
    // Up to three of the overlay's resources are listed, and only as many as were listed are
    // watched.
    const uint32_t n = OverlayListResources(*this, resources, 3);
    watch.Watch(resources, n, OnResourceEvent, this);
}

// Unwatching first means no unload event reaches the renderable while it is being unbound.
void MultiMethodMeshOverlay::Deactivate()
{
    watch.Unwatch();
    meshRenderable.Unbind();
    BehaviourMeshOverlay::Deactivate();
}

} // namespace tarsktech::engine::render

// Fails when RegisterFactory answers null.
bool RegisterOverlayRendererClass()
{
    using tarsktech::engine::render::MultiMethodOverlayRenderer;
    ClassFactoryTable* table = RendererFactoryTables::Create(RENDERER_OVERLAYS);
    return RegisterFactory(table, "tarsktech::engine::render::MultiMethodOverlayRenderer",
                           uint32_t(alignof(MultiMethodOverlayRenderer)), true, 0,
                           uint32_t(sizeof(MultiMethodOverlayRenderer)),
                           FactoryCreateOf<MultiMethodOverlayRenderer>,
                           FactoryPlacementOf<MultiMethodOverlayRenderer>) != nullptr;
}
