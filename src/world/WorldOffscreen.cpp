// Off-screen views: a behaviour asks the world to draw the scene into the render target it made current.
#include "world/CFMode_World.h"

#include "app/ModeStack.h"

// One request at a time: a view drawn inside another view would start again without end.
static OffscreenSceneRequest* g_openRequest = nullptr;

OffscreenSceneRequest* CFMode_World::OpenOffscreenRequest()
{
    return g_openRequest;
}

bool CFMode_World::BeginOffscreenSceneRender(OffscreenSceneRequest* request, int32_t kind, int32_t mode)
{
    if (!request || g_openRequest)
        return false;
    request->kind = kind;
    request->mode = mode;
    request->open = 1;
    g_openRequest = request;
    return true;
}

void CFMode_World::EndOffscreenSceneRender(OffscreenSceneRequest* request)
{
    if (!request || g_openRequest != request)
        return;
    request->open = 0;
    g_openRequest = nullptr;
}

static bool DrawsOffscreenViews(CFMode_World* world)
{
    return (world->worldFlags & WORLD_OFFSCREEN_VIEWS) &&
           !(world->worldFlags & (WORLD_NOT_UPDATED | WORLD_NOT_RENDERED)) && world->loadState == 4;
}

void CFMode_World::RenderOffscreenViews(const Frustum& frustum)
{
    if (!g_openRequest)
        return;
    if (!owner)
    {
        if (DrawsOffscreenViews(this))
            RenderOffscreenView(frustum);
        return;
    }
    for (int32_t i = 0; i < owner->Count(); ++i)
    {
        CFMode* mode = owner->ModeAt(i);
        if (!mode || !(mode->flags & MODE_FLAG_WORLD))
            continue;
        auto* world = static_cast<CFMode_World*>(mode);
        if (DrawsOffscreenViews(world))
            world->RenderOffscreenView(frustum);
    }
}

void CFMode_World::RenderOffscreenView(const Frustum& frustum)
{
    const Frustum savedFrustum = viewFrustum;
    const uint32_t savedPhase = currentPhase;
    viewFrustum = frustum;
    currentPhase = 4;
    RenderPasses();
    currentPhase = savedPhase;
    viewFrustum = savedFrustum;
}
