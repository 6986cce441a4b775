// The prop renderer class: renderables built and destroyed with the render object's loads, their keys,
// and their world matrices.
#include "render/MultiMethodProp.h"

#include "actor/qActorModel.h"
#include "display/qdVertexFormat.h"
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

#include <algorithm>
#include <cstring>

namespace tarsktech::engine::render
{

MultiMethodProp::MultiMethodProp(CFWorldNode* owner) : CFBehaviourProp(owner) {}

MultiMethodProp::~MultiMethodProp()
{
    Unwatch();
    DestroyRenderers();
}

// Answers null past builtCount; otherwise the element at index i of a stride-spaced array.
MultiMethodPropRenderer* MultiMethodProp::Renderer(uint32_t i) const
{
    return i < builtCount
               ? static_cast<MultiMethodPropRenderer*>(RendererFactory::At(renderers, rendererStride, i))
               : nullptr;
}

uint32_t MultiMethodProp::RendererClassHash()
{
    // The hash is computed once, on the first call.
    static const uint32_t hash = qkNameHash("tarsktech::engine::render::MultiMethodPropRenderer");
    return hash;
}

// user is the prop registered in WatchRenderObject. Loading builds the renderers and unloading
// destroys them.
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
    // The override object takes precedence over the prop's own. While something is watched,
    // further calls do nothing until Unwatch.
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
    // watched is cleared before the callback is removed, so a later watch can start over.
    watched = nullptr;
    object->RemoveLoadCallback(&readyCallback, false);
}

void MultiMethodProp::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourProp::InitialiseStage(world, stage);
    // Only a prop with a render object sets phase flag 0x8000 and starts watching at stage 7.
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
    // Only the same non-null object returns early. Any other call tears down, drops the override
    // whatever was passed, and watches the prop's own object again.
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
    // The values are stored so that BuildRenderers applies them to renderers built later.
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
    // Answers 24 when nothing is built.
    return builtCount ? int32_t(Renderer(0)->Order()) : 24;
}

void MultiMethodProp::BuildRenderers()
{
    CFActorResource* object = overrideRenderObject ? overrideRenderObject : actor;
    // Building happens once: non-null renderers mean the build is done, and an unloaded object
    // builds nothing.
    if (!object || !object->Loaded() || renderers)
        return;
    // An instanced render object gets a renderable per instance; a plain one draws once.
    const ActorInstanceTable instances = qActorInstances(object->m_models[0]);
    // At least one and at most 0xFFFF renderables: 0 instances give 1, and 70000 give 65535.
    instanceCount = uint16_t(std::max<uint32_t>(1, std::min<uint32_t>(instances.count, 0xFFFF)));
    builtCount = 0;
    uint32_t stride = 0;
    renderers = RendererFactory::CreateArray(&stride, RendererClassHash(), instanceCount);
    rendererStride = uint16_t(stride);
    if (!renderers)
        return;
    // Each level of detail of the render object is a model of its own: its level 0.
    const int levels =
        std::min<int>(object->m_lodCount > 0 ? object->m_lodCount : 1, int(MultiMethodPropRenderer::kLevels));
    for (uint32_t i = 0; i < instanceCount; ++i)
    {
        auto* r = static_cast<MultiMethodPropRenderer*>(RendererFactory::At(renderers, rendererStride, i));
        bool any = false;
        // Each renderable binds every level's model at that model's level 0. If no level binds,
        // the loop stops and the partial set is destroyed below.
        for (int l = 0; l < levels; ++l)
            if (const ActorModel* model = object->m_models[l])
                any |= r->levels[l].Set(model, 0, 0);
        if (!any)
            break;
        r->instance = object->Instance();
        // noMeshes is true only for an instanced object whose instance i names no mesh in any
        // slot.
        r->noMeshes = instances.count != 0;
        for (uint32_t s = 0; s < instances.slots && r->noMeshes; ++s)
            r->noMeshes = !qActorInstanceMesh(object->m_models[0], instances, i, s);
        builtCount = uint16_t(i + 1);
    }
    // Renderables are built all or nothing.
    if (builtCount < instanceCount)
    {
        DestroyRenderers();
        return;
    }
    // The constant blocks: a world transform per renderable, its address in every level.
    const uint32_t size = rcWriteWorldTransform(nullptr, 0, nullptr, nullptr, nullptr);
    renderData = static_cast<uint8_t*>(QK_ALLOC(size * instanceCount, qkAllocDesc(QK_AD_RENDER)));
    if (instances.count)
        instanceRecords = static_cast<PropInstanceRecord*>(
            QK_ALLOC(sizeof(PropInstanceRecord) * instanceCount, qkAllocDesc(QK_AD_RENDER)));
    if (!renderData || (instances.count && !instanceRecords))
    {
        DestroyRenderers();
        return;
    }
    m_constantSize = uint16_t(size);
    Matrix44 identity;
    qmMatrix44Identity(identity);
    for (uint32_t i = 0; i < instanceCount; ++i)
    {
        uint8_t* block = renderData + size * i;
        rcWriteWorldTransform(block, size, this, nullptr, &identity.m[0][0]);
        MultiMethodPropRenderer* r = Renderer(i);
        r->constants = block;
        for (PropLevelBinding& level : r->levels)
            level.constants = block;
    }
    // Slot draws are built only for an instanced render object, and a failure there undoes the
    // whole build.
    if (instances.count && !BuildSlotDraws(object->m_models[0], levels))
    {
        DestroyRenderers();
        return;
    }
    // Renderers built after SetRenderInformation take the stored layer and order here.
    if (m_hasRenderInformation)
    {
        SetRenderLayer(m_renderLayer);
        SetRenderOrder(m_renderOrder);
    }
    UpdateTransform();
}

bool MultiMethodProp::BuildSlotDraws(const ActorModel* model, int levels)
{
    const ActorInstanceTable instances = qActorInstances(model);
    // The first instance naming a mesh in a slot; an instanced vertex format draws them all from there.
    auto firstNaming = [&](const uint8_t* mesh, uint32_t slot)
    {
        uint32_t j = 0;
        while (qActorInstanceMesh(model, instances, j, slot) != mesh)
            ++j;
        return j;
    };
    auto instancedFormat = [&](const uint8_t* mesh)
    {
        const ActorGeometryRefs* refs = qActorGeometryRefs(model, mesh);
        return refs && qdVertexFormatIsInstanced(refs->format);
    };
    // Two walks: the first counts draws and listed blocks, the second writes them.
    uint32_t draws = 0, listed = 0;
    PropSlotDraw* out = nullptr;
    const uint8_t** blocks = nullptr;
    // Pass 0 counts draws and listed blocks. Pass 1 allocates one buffer, draws first and then
    // block pointers, resets the counts, and writes.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            // Each part is sized for at least one element, so the allocation is never empty.
            const size_t bytes = sizeof(PropSlotDraw) * std::max<uint32_t>(draws, 1) +
                                 sizeof(const uint8_t*) * std::max<uint32_t>(listed, 1);
            slotDrawData = static_cast<uint8_t*>(QK_ALLOC(bytes, qkAllocDesc(QK_AD_RENDER)));
            if (!slotDrawData)
                return false;
            out = reinterpret_cast<PropSlotDraw*>(slotDrawData);
            blocks = reinterpret_cast<const uint8_t**>(slotDrawData +
                                                       sizeof(PropSlotDraw) * std::max<uint32_t>(draws, 1));
            draws = listed = 0;
        }
        for (uint32_t i = 0; i < builtCount; ++i)
        {
            MultiMethodPropRenderer* r = Renderer(i);
            if (out)
                r->slotDraws = out + draws, r->slotDrawCount = 0;
            for (int l = 0; l < levels; ++l)
            {
                const ModelDrawTable* table = r->levels[l].table;
                if (!table || table->model != model)
                    continue; // the slots name meshes of the first model only
                for (uint32_t s = 0; s < instances.slots; ++s)
                {
                    const uint8_t* mesh = qActorInstanceMesh(model, instances, i, s);
                    const int32_t entry = mesh ? ModelDrawEntryOfMesh(table, mesh) : -1;
                    // An entry above 0xFF does not fit the draw's byte field.
                    if (entry < 0 || entry > 0xFF)
                        continue;
                    uint32_t count = 1;
                    // For an instanced format, only the first instance naming the mesh in the slot
                    // draws. It lists the constants of every instance from itself onward naming
                    // that mesh, up to 255. If instances 0, 2 and 5 name it in slot 1, instance 0
                    // draws with count 3 and instances 2 and 5 add nothing.
                    if (instancedFormat(mesh))
                    {
                        if (firstNaming(mesh, s) != i)
                            continue;
                        count = 0;
                        for (uint32_t k = i; k < builtCount && count < 0xFF; ++k)
                            if (qActorInstanceMesh(model, instances, k, s) == mesh)
                            {
                                if (out)
                                    blocks[listed + count] = Renderer(k)->constants;
                                ++count;
                            }
                    }
                    else if (out)
                        blocks[listed] = r->constants;
                    if (out)
                    {
                        // Each draw records its level, its entry, how many blocks it lists, and
                        // where those blocks start.
                        out[draws] = {uint8_t(l), uint8_t(entry), uint8_t(count), blocks + listed};
                        ++r->slotDrawCount;
                    }
                    ++draws;
                    listed += count;
                }
            }
        }
    }
    return true;
}

// Clears the level bindings of built renderables and destroys all instanceCount of them. Every
// pointer ends null and every count zero, so BuildRenderers can run again.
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
    QK_FREE(slotDrawData);
    slotDrawData = nullptr;
    instanceCount = builtCount = 0;
    rendererStride = 0;
    m_constantSize = 0;
}

void MultiMethodProp::UpdateTransform()
{
    if (!builtCount || !renderData)
        return;
    Matrix44 world;
    qmMatrix44Identity(world);
    // Without a node or a committed transform, the world matrix stays identity.
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            t->GetMatrix(world);
    CFActorResource* object = overrideRenderObject ? overrideRenderObject : actor;
    const ActorModel* model = object ? object->m_models[0] : nullptr;
    const ActorInstanceTable instances = qActorInstances(model);
    for (uint32_t i = 0; i < builtCount; ++i)
    {
        // An instance's matrix is relative to the model root: it acts before the prop's.
        Matrix44 placed = world;
        if (const float* m = qActorInstanceMatrix(instances, i))
        {
            Matrix44 local;
            std::memcpy(&local, m, sizeof local);
            // The instance's matrix multiplies on the right of the prop's world matrix.
            qmMatMultiply(placed, world, local);
        }
        // Stored transposed, as shader constants take it.
        Matrix44 transposed;
        qmMatTranspose(transposed, placed);
        // Each renderable's block is m_constantSize bytes long, and its matrix goes at offset
        // WT_PAYLOAD within it.
        std::memcpy(renderData + m_constantSize * i + rc::WT_PAYLOAD, &transposed, sizeof transposed);
        // Boxes are only written for instances the table lists.
        if (instanceRecords && i < instances.count)
            instanceRecords[i] = WorldBox(model, placed);
    }
}

// Builds the axis-aligned box around the model box's eight transformed corners. Bits 0, 1 and 2 of
// c pick the low or high bound of x, y and z: c = 5 takes high x, low y and high z. Bounds of 1
// and 5 on an axis give centre 3 and half extent 2.
PropInstanceRecord MultiMethodProp::WorldBox(const ActorModel* model, const Matrix44& world)
{
    // The model box's eight corners, placed.
    const uint8_t* h = qActorHeader(model);
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (uint32_t c = 0; c < 8; ++c)
    {
        const Vec4 corner = {qaF32(h, QA_MODEL_BOX + ((c & 1) ? 4 : 0)),
                             qaF32(h, QA_MODEL_BOX + 8 + ((c & 2) ? 4 : 0)),
                             qaF32(h, QA_MODEL_BOX + 16 + ((c & 4) ? 4 : 0)), 1.0f};
        Vec4 p;
        qmMatTransformPoint(p, world, corner);
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a)
            lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    }
    PropInstanceRecord r;
    for (int a = 0; a < 3; ++a)
    {
        r.centre[a] = (lo[a] + hi[a]) * 0.5f;
        r.halfExtents[a] = (hi[a] - lo[a]) * 0.5f;
    }
    return r;
}

} // namespace tarsktech::engine::render

// Registers the behaviour class under its name, with its size and alignment and a creation
// function.
ClassFactoryEntry* RegisterMultiMethodPropClass()
{
    using tarsktech::engine::render::MultiMethodProp;
    return RegisterBehaviourClass("tarsktech::engine::render::MultiMethodProp",
                                  uint32_t(sizeof(MultiMethodProp)), uint32_t(alignof(MultiMethodProp)), 1,
                                  CreateBehaviourOf<MultiMethodProp>);
}
