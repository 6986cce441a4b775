// The prop renderer class: renderables built and destroyed with the render object's loads, their keys,
// and their world matrices.
#include "render/MultiMethodProp.h"

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "render/ModelDrawTable.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderCommand.h"
#include "render/RendererFactory.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

#include <cstring>

namespace tarsktech::engine::render
{

MultiMethodProp::MultiMethodProp(CFWorldNode* owner) : CFBehaviourProp(owner) {}

MultiMethodProp::~MultiMethodProp()
{
    Unwatch();
    DestroyRenderers();
}

MultiMethodPropRenderer* MultiMethodProp::Renderer(uint32_t i) const
{
    return i < builtCount
               ? static_cast<MultiMethodPropRenderer*>(RendererFactory::At(renderers, rendererStride, i))
               : nullptr;
}

uint32_t MultiMethodProp::RendererClassHash()
{
    static const uint32_t hash = qkNameHash("tarsktech::engine::render::MultiMethodPropRenderer");
    return hash;
}

int MultiMethodProp::OnRenderObjectEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<MultiMethodProp*>(user);
    if (event == RES_EVENT_LOADED)
        self->BuildRenderers();
    else if (event == RES_EVENT_UNLOADING)
        self->DestroyRenderers();
    return 0;
}

void MultiMethodProp::WatchRenderObject()
{
    CFActorResource* object = overrideRenderObject ? overrideRenderObject : actor;
    if (!object || watched)
        return;
    watched = object;
    object->AddLoadCallback(&readyCallback, OnRenderObjectEvent, this);
}

void MultiMethodProp::Unwatch()
{
    if (!watched)
        return;
    CFResource* object = watched;
    watched = nullptr;
    object->RemoveLoadCallback(&readyCallback, false);
}

void MultiMethodProp::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourProp::InitialiseStage(world, stage);
    if (stage == 7 && (actor || overrideRenderObject))
    {
        SetPhaseFlags(0x8000, 0x8000);
        WatchRenderObject();
    }
}

void MultiMethodProp::ShutdownStage(int32_t stage)
{
    CFBehaviourProp::ShutdownStage(stage);
    if (stage == -2)
        Unwatch();
}

void MultiMethodProp::CopyStateFrom(CFBehaviour* other)
{
    CFBehaviourProp::CopyStateFrom(other);
    if (other && other->IsA(CFBehaviourProp::ClassNameHash()))
        SetOverrideRenderObject(static_cast<CFBehaviourProp*>(other)->actor);
    SetPhaseFlags(0x8000, 0x8000);
}

void MultiMethodProp::SetOverrideRenderObject(CFActorResource* renderObject)
{
    if (renderObject == overrideRenderObject && renderObject)
        return;
    DestroyRenderers();
    Unwatch();
    // Only an instanced render object replaces the prop's own; instancing is not available, so the
    // prop's own render object is watched again.
    overrideRenderObject = nullptr;
    behaviourFlags &= ~0x2000u;
    WatchRenderObject();
}

void MultiMethodProp::SetRenderInformation(int32_t layer, int32_t order)
{
    m_hasRenderInformation = true;
    m_renderLayer = layer;
    m_renderOrder = order;
    SetRenderLayer(layer);
    SetRenderOrder(order);
}

void MultiMethodProp::SetRenderLayer(int32_t index)
{
    for (uint32_t i = 0; i < builtCount; ++i)
        Renderer(i)->SetLayer(uint32_t(index));
}

int32_t MultiMethodProp::GetRenderLayer()
{
    return builtCount ? int32_t(Renderer(0)->Layer()) : 0;
}

void MultiMethodProp::SetRenderOrder(int32_t order)
{
    for (uint32_t i = 0; i < builtCount; ++i)
        Renderer(i)->SetOrder(uint32_t(order));
}

int32_t MultiMethodProp::GetRenderOrder()
{
    return builtCount ? int32_t(Renderer(0)->Order()) : 24;
}

void MultiMethodProp::BuildRenderers()
{
    CFActorResource* object = overrideRenderObject ? overrideRenderObject : actor;
    if (!object || !object->Loaded() || renderers)
        return;
    // Instanced render objects carry an instance count; plain ones draw once.
    instanceCount = 1;
    builtCount = 0;
    uint32_t stride = 0;
    renderers = RendererFactory::CreateArray(&stride, RendererClassHash(), instanceCount);
    rendererStride = uint16_t(stride);
    if (!renderers)
        return;
    auto* first = static_cast<MultiMethodPropRenderer*>(renderers);
    // Each level of detail of the render object is a model of its own: its level 0.
    const int levels =
        std::min<int>(object->m_lodCount > 0 ? object->m_lodCount : 1, int(MultiMethodPropRenderer::kLevels));
    bool any = false;
    for (int l = 0; l < levels; ++l)
    {
        const ActorModel* model = object->m_models[l];
        if (!model && l == 0 && object->Instance())
            model = nullptr;
        if (model)
            any |= first->levels[l].Set(model, 0, 0);
    }
    if (!any)
        return;
    first->instance = object->Instance();
    builtCount = 1;
    // The constant block: the world transform, its address in every level.
    const uint32_t size = rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr);
    renderData = static_cast<uint8_t*>(QK_ALLOC(size, qkAllocDesc(QK_AD_RENDER)));
    if (!renderData)
    {
        DestroyRenderers();
        return;
    }
    Matrix44 identity;
    qmMatrix44Identity(identity);
    rcWriteWorldTransform(renderData, size, this, nullptr, &identity.m[0][0]);
    first->constants = renderData;
    for (PropLevelBinding& level : first->levels)
        level.constants = renderData;
    if (m_hasRenderInformation)
    {
        SetRenderLayer(m_renderLayer);
        SetRenderOrder(m_renderOrder);
    }
    UpdateTransform();
}

void MultiMethodProp::DestroyRenderers()
{
    for (uint32_t i = 0; i < builtCount; ++i)
        for (PropLevelBinding& level : Renderer(i)->levels)
            level.Clear();
    RendererFactory::DestroyArray(renderers, rendererStride, instanceCount);
    renderers = nullptr;
    QK_FREE(instanceRecords);
    instanceRecords = nullptr;
    QK_FREE(renderData);
    renderData = nullptr;
    instanceCount = builtCount = 0;
    rendererStride = 0;
}

void MultiMethodProp::UpdateTransform()
{
    if (!builtCount || !renderData)
        return;
    Matrix44 world;
    qmMatrix44Identity(world);
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            t->GetMatrix(world);
    // Stored transposed, as shader constants take it.
    Matrix44 transposed;
    qmMatTranspose(transposed, world);
    std::memcpy(renderData + rc::WT_PAYLOAD, &transposed, sizeof transposed);
}

} // namespace tarsktech::engine::render

ClassFactoryEntry* RegisterMultiMethodPropClass()
{
    using tarsktech::engine::render::MultiMethodProp;
    return RegisterBehaviourClass("tarsktech::engine::render::MultiMethodProp",
                                  uint32_t(sizeof(MultiMethodProp)), uint32_t(alignof(MultiMethodProp)), 1,
                                  CreateBehaviourOf<MultiMethodProp>);
}
