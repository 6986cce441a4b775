// The deferred light behaviours: building, classifying, registering and refreshing their light objects.
#include "render/lighting/LightBehaviours.h"
#include "render/lighting/LightClipPlanes.h"

#include <cstring>
#include <new>

#include "actor/qActorModel.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamValues.h"
#include "behaviours/CFBehaviourRoom.h"
#include "render/lighting/LightMaterialBinding.h"
#include "render/lighting/LitRenderable.h"
#include "render/lighting/LitWorldMode.h"
#include "world/CFWorldNode.h"
#include "world/RoomBoundsTree.h"
#include "world/Transform.h"

namespace tarsktech::lighting
{
namespace
{
// Rounds at up to a multiple of the alignment, taken as at least 4: at 10 with alignment 8 gives
// 16, and with alignment 2 gives 12.
uint32_t LightPlace(uint32_t at, uint32_t alignment)
{
    const uint32_t a = alignment < 4 ? 4u : alignment;
    return (at + a - 1) / a * a;
}

// Returns where T starts and moves the cursor past it.
template <class T> uint32_t LightAppend(uint32_t* at)
{
    const uint32_t start = LightPlace(*at, uint32_t(alignof(T)));
    *at = start + uint32_t(sizeof(T));
    return start;
}

// Any kind code but dir and point takes the spot types.
uint32_t LightObjectPart(uint8_t kindCode, bool shadowed, uint32_t* at)
{
    switch (kindCode)
    {
    case LIGHT_KIND_DIR:
        return shadowed ? LightAppend<ShadowedDirLightObject>(at) : LightAppend<DirLightObject>(at);
    case LIGHT_KIND_POINT:
        return shadowed ? LightAppend<ShadowedPointLightObject>(at) : LightAppend<PointLightObject>(at);
    default:
        return shadowed ? LightAppend<ShadowedSpotLightObject>(at) : LightAppend<SpotLightObject>(at);
    }
}

// The data's settings every drawable light takes at construction.
void LightApplyDrawSettings(LightRenderObject* o, const LightData& d)
{
    // Bits 2 to 6 hold the low five bits of the light group and bits 0 and 1 the blend: blend 1
    // gives 0, blend 2 gives 2, any other value 1. Light group 3 with blend 2 gives (3 << 2) | 2 =
    // 14.
    uint8_t flags = uint8_t((d.lightGroup & 0x1f) << 2);
    if (d.blend == 1)
        flags |= 0;
    else if (d.blend == 2)
        flags |= 2;
    else
        flags |= 1;
    if (d.decalLight)
        flags |= LIGHT_DRAW_DECAL;
    o->drawFlags = flags;
    if (d.clipPlanes)
        o->SetOptionBits(LIGHT_OPTION_CLIP_PLANES);
}

// Without its material a light stays registered but draws nothing. A stencil object reference that holds
// something other than a model is passed over: the light marks with its stock volume.
void BindLightMaterial(LightRenderObject& o, const LightData& d)
{
    // Zero when there is no marking object.
    const uint32_t markingHash = d.markingObject ? d.markingObject->nameHash : 0;
    const auto* held =
        d.stencilObject ? static_cast<const QkResourceRecord*>(d.stencilObject->resource) : nullptr;
    const ActorModel* stencilModel = qActorModelOfRecord(held);
    // Logged only when a resource is held but is not a model.
    if (held && !stencilModel)
        qkLog("LightBehaviour: stencil object 0x%08X is not a model; the light marks with its volume\n",
              d.stencilObject->nameHash);
    if (!LightMaterialBinding::Bind(o, d.lightingMaterial, nullptr, nullptr, markingHash, nullptr,
                                    stencilModel))
        qkLog("LightBehaviour: no lighting material 0x%08X; the light draws nothing\n", d.lightingMaterial);
}

LightNodeView ReadLightNodeView(CFWorldNode* node)
{
    // Missing node or data: no tree, invisible, layer 0xFFFF, no transform, mode flags 0.
    LightNodeView v;
    if (!node || !node->data)
        return v;
    // Also fills the view's tree through the pointer.
    const LitNodeState s = ReadLitNodeState(node, &v.tree);
    v.visible = s.visible;
    v.layerId = s.id;
    for (int i = 0; i < 6; ++i)
        v.nodeBounds[i] = s.bounds[i];
    if (const Transform* t = node->CommittedTransform())
    {
        t->GetMatrix(v.world);
        v.hasTransform = true;
    }
    // Mode flags stay 0 when the node's world is not a lit world mode.
    if (auto* lit = dynamic_cast<LitWorldMode*>(node->World()))
        v.modeFlags = lit->litFlags;
    return v;
}
} // namespace

bool LightNodeLive(CFWorldNode* node)
{
    return node && node->data;
}

uint8_t LightListClass(uint8_t castsShadows, uint8_t screenSpace, uint16_t modeFlags, uint8_t current)
{
    // The current class is kept unless the light casts shadows and the mode has shadow maps; then
    // screen space needs both the light's flag and the mode's screen-shadow flag. A casting
    // screen-space light under a mode with shadow maps but no screen shadows gets the
    // shadow-mapped list.
    if (!castsShadows || !(modeFlags & LIT_SHADOW_MAPS))
        return current;
    return screenSpace && (modeFlags & LIT_SCREEN_SHADOWS) ? LIGHT_LIST_SCREEN_SPACE
                                                           : LIGHT_LIST_SHADOW_MAPPED;
}

void LightBehaviourCore::Register(const LightNodeView& view, bool forced)
{
    if (!view.tree || !lightObject || !lightObject->IsDrawable())
        return;
    if (!forced && !view.visible)
        return;
    // The light object is the registration's user, so culling hands it back; the list class and
    // layer id go with it.
    BoundsRegistration r = {"", lightObject, listClass, view.layerId, {}};
    lightObject->GetBounds(r.bounds);
    boundsId = view.tree->Insert(r);
    // Insert gives -1 on refusal; the tree is remembered only on success, so Leave never removes
    // an id the tree did not give.
    registeredTree = boundsId != -1 ? view.tree : nullptr;
}

// Removes from the tree passed in, which need not be the one remembered; the id and tree are
// cleared either way, so a second call touches no tree.
void LightBehaviourCore::Unregister(RoomBoundsTree* tree)
{
    if (tree && boundsId != -1)
        tree->Remove(boundsId);
    boundsId = -1;
    registeredTree = nullptr;
}

void LightBehaviourCore::Leave()
{
    Unregister(registeredTree);
}

void LightBehaviourCore::UpdateBounds(const LightNodeView& view)
{
    // Nothing to move while unregistered or hidden.
    if (!view.tree || !view.visible || boundsId == -1 || !lightObject)
        return;
    float b[6];
    lightObject->GetBounds(b);
    view.tree->UpdateBounds(boundsId, b);
}

uint32_t LightStorageSize(uint8_t kindCode, bool shadowed, bool filter)
{
    // Filter, shadow part, then object: the same order BuildLightObject constructs them in, so
    // measured and built offsets match. An unshadowed light is its object alone at offset 0.
    uint32_t at = 0;
    if (shadowed && filter)
        LightAppend<LightShadowFilter>(&at);
    if (shadowed)
        LightAppend<LightShadowPart>(&at);
    LightObjectPart(kindCode, shadowed, &at);
    return at;
}

LightRenderObject* BuildLightObject(uint8_t kindCode, const LightData& d, uint16_t modeFlags, void** storage,
                                    const AllocDesc* desc)
{
    *storage = nullptr;
    // Shadow parts only when the light casts shadows and the mode has shadow maps; a filter also
    // needs a kind LightShadowFilter::Builds accepts.
    const bool shadowed = d.castsShadows && (modeFlags & LIT_SHADOW_MAPS);
    const bool filter = shadowed && LightShadowFilter::Builds(d.shadowFilterKind);
    const uint32_t size = LightStorageSize(kindCode, shadowed, filter);
    // The block is 16-byte aligned and parts sit at offsets from its start, so part alignments up
    // to 16 hold.
    auto* block =
        static_cast<uint8_t*>(qkAllocate(size, desc ? desc : qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW, 16));
    if (!block)
    {
        qkLog("LightBehaviour: no storage for a light object of %u bytes; the light stays undrawn\n", size);
        return nullptr;
    }
    uint32_t at = 0;
    LightShadowFilter* f = nullptr;
    LightShadowPart* part = nullptr;
    if (filter)
        f = new (block + LightAppend<LightShadowFilter>(&at)) LightShadowFilter{
            LightShadowFilter::SharedKind(d.shadowFilterKind), kindCode == LIGHT_KIND_POINT};
    if (shadowed)
        part = new (block + LightAppend<LightShadowPart>(&at))
            LightShadowPart(kindCode == LIGHT_KIND_POINT, f, d);
    uint8_t* place = block + LightObjectPart(kindCode, shadowed, &at);
    LightRenderObject* o = nullptr;
    switch (kindCode)
    {
    case LIGHT_KIND_DIR:
    {
        DirLightObject* dir =
            shadowed ? new (place) ShadowedDirLightObject(part) : new (place) DirLightObject();
        // Only a directional light can be full screen.
        if (d.fullScreen)
        {
            dir->fullScreenQuad = true;
            dir->SetOptionBits(LIGHT_OPTION_FULL_SCREEN);
        }
        o = dir;
        break;
    }
    case LIGHT_KIND_POINT:
        o = shadowed ? new (place) ShadowedPointLightObject(part) : new (place) PointLightObject();
        break;
    default:
        o = shadowed ? new (place) ShadowedSpotLightObject(part) : new (place) SpotLightObject();
        break;
    }
    LightApplyDrawSettings(o, d);
    *storage = block;
    // The caller now owns the block and frees it through ReleaseLightStorage.
    return o;
}

void ReleaseLightStorage(LightRenderObject* object, void* storage)
{
    if (object)
    {
        // The material binding is released before the object is destroyed; either argument may be
        // null.
        LightMaterialBinding::Release(*object);
        object->~LightRenderObject();
    }
    if (storage)
        qkFree(storage);
}

void UpdateLightObject(LightRenderObject* o, const LightData& d)
{
    if (!o)
        return;
    // Colour in bytes 0 to 3, intensity 4 to 7, light group at 8, first coefficient 12 to 15;
    // bytes 9 to 11 stay zero.
    uint8_t record[16] = {};
    std::memcpy(record, d.colour, 4);
    std::memcpy(record + 4, &d.intensity, 4);
    record[8] = d.lightGroup;
    std::memcpy(record + 12, &d.coefficientA, 4);
    o->SetColour(record);
    o->intensity = d.intensity;
    o->coefficientA = d.coefficientA;
    // A code matching none of the three labels returns here, skipping the add-ons and the shadow
    // refresh.
    switch (o->kindCode | LIGHT_KIND_DRAWABLE)
    {
    case LIGHT_KIND_DIR:
        static_cast<DirLightObject*>(o)->SetConstants(d);
        break;
    case LIGHT_KIND_POINT:
        static_cast<PointLightObject*>(o)->SetConstants(d);
        break;
    case LIGHT_KIND_SPOT:
        static_cast<SpotLightObject*>(o)->SetConstants(d);
        break;
    default:
        return;
    }
    LightSetConstantAddOn(*o, d);
    LightSetProjectedAddOn(*o, d);
    // Only a shadowed light has a shadow part to refresh.
    if (LightShadowPart* part = LightShadowOf(o))
        part->Refresh(*o);
}

template <class B> LightNodeView LightBehaviour<B>::View()
{
    return ReadLightNodeView(this->node);
}

template <class B> void LightBehaviour<B>::ClassifyAndRegister()
{
    LightNodeView view = View();
    // The node's own entity class is read here, while the kind behaviours read GetEntityClass(1).
    CFEntityClass* own = this->node && this->node->data ? this->node->EntityClass() : nullptr;
    const LightData d = ReadLightData(own);
    core.listClass = LightListClass(d.castsShadows, d.screenSpace, view.modeFlags, core.listClass);
    // The shadow part refreshes after the list class is chosen and before registering.
    if (LightShadowPart* part = LightShadowOf(core.lightObject))
        part->Refresh(*core.lightObject);
    core.Register(view, false);
}

template <class B> void LightBehaviour<B>::RefreshFromNode()
{
    LightNodeView view = View();
    // Transform first, then constants, then bounds, so the tree gets the bounds of the moved
    // light.
    if (core.lightObject && view.hasTransform)
        core.lightObject->SyncTransform(view.world);
    UpdateLightConstants();
    core.UpdateBounds(view);
}

template <class B> void LightBehaviour<B>::OnVisibilityChanged(int32_t visible)
{
    LightNodeView view = View();
    // Nothing happens when the requested state already matches the node's.
    if ((visible != 0) == view.visible)
        return;
    // On the way to visible the node still reads invisible, so registration is forced past
    // Register's visibility test.
    if (!visible)
        core.Unregister(view.tree);
    else
        core.Register(view, true);
}

template <class B> void LightBehaviour<B>::OnRegionChanged(CFBehaviour* region)
{
    LightNodeView view = View();
    // A hidden light is not registered, so there is nothing to move.
    if (!view.visible)
        return;
    core.Unregister(view.tree);
    if (!region)
        return;
    // The region is taken to be a room and its bounds tree used.
    view.tree = static_cast<CFBehaviourRoom*>(region)->boundsTree;
    core.Register(view, false);
}

// Only these two bases are instantiated here.
template class LightBehaviour<CFBehaviourLight>;
template class LightBehaviour<CFBehaviourLightMatrix>;

void SMLightBehaviour::CreateLightObject()
{
    const LightNodeView view = View();
    const LightData d = ReadLightData(GetEntityClass(1));
    void* block = nullptr;
    // On failure nothing is registered and core stays empty.
    LightRenderObject* o = BuildLightObject(lightKind, d, view.modeFlags, &block);
    if (!o)
        return;
    core.storage = block;
    core.lightObject = o;
    // Material, transform, constants and clip planes all come before registration, which reads the
    // object's bounds.
    BindLightMaterial(*o, d);
    if (view.hasTransform)
        o->SyncTransform(view.world);
    UpdateLightObject(o, d);
    LightClipPlanes::Collect(*o, GetEntityClass(1), node);
    ClassifyAndRegister();
}

void SMLightBehaviour::UpdateLightConstants()
{
    UpdateLightObject(core.lightObject, ReadLightData(GetEntityClass(1)));
    // The planes' nodes may have moved or come since: collected again with the colour.
    if (core.lightObject)
        LightClipPlanes::Collect(*core.lightObject, GetEntityClass(1), node);
}

void MatrixLightBehaviour::CreateLightObject()
{
    const LightNodeView view = View();
    // A matrix light is allocated alone, not through BuildLightObject; core.storage stays null and
    // the object's own memory is freed in ReleaseLightObject.
    void* memory = qkAllocate(sizeof(MatrixLightObject), qkAllocDesc(QK_AD_RENDER), QK_KIND_RAW,
                              uint32_t(alignof(MatrixLightObject)));
    if (!memory)
    {
        qkLog("LightBehaviour: no storage for a matrix light object; the light stays undrawn\n");
        return;
    }
    auto* o = new (memory) MatrixLightObject(this);
    core.lightObject = o;
    BindLightMaterial(*o, ReadLightData(GetEntityClass(1)));
    UpdateLightConstants();
    // Matrix lights take the matrix list directly instead of being classified.
    core.listClass = LIGHT_LIST_MATRIX;
    core.Register(view, false);
}

void MatrixLightBehaviour::ReleaseLightObject()
{
    if (core.lightObject)
    {
        // Binding released before destruction, then the object's memory freed; storage is freed
        // too if any was set.
        LightMaterialBinding::Release(*core.lightObject);
        core.lightObject->~LightRenderObject();
        qkFree(core.lightObject);
        core.lightObject = nullptr;
    }
    if (core.storage)
    {
        qkFree(core.storage);
        core.storage = nullptr;
    }
}

void MatrixLightBehaviour::UpdateLightConstants()
{
    auto* o = static_cast<MatrixLightObject*>(core.lightObject);
    if (!o)
        return;
    const LightData d = ReadLightData(GetEntityClass(1));
    // Same layout as UpdateLightObject's record, but byte 8 stays zero: no light group.
    uint8_t record[16] = {};
    std::memcpy(record, d.colour, 4);
    std::memcpy(record + 4, &d.intensity, 4);
    std::memcpy(record + 12, &d.coefficientA, 4);
    o->SetColour(record);
    o->intensity = d.intensity;
    o->coefficientA = d.coefficientA;
    const LightNodeView view = View();
    if (view.hasTransform)
        o->SyncTransform(view.world);
    // The node's bounds are copied again on each refresh.
    for (int i = 0; i < 6; ++i)
        o->nodeBounds[i] = view.nodeBounds[i];
}

bool RegisterLightBehaviourClasses()
{
    // ok is and-ed, so all four classes are registered even after one fails.
    bool ok =
        RegisterBehaviourClass("tarsktech::lighting::DirLightBehaviour", uint32_t(sizeof(DirLightBehaviour)),
                               4, 0, CreateBehaviourOf<DirLightBehaviour>) != nullptr;
    ok &= RegisterBehaviourClass("tarsktech::lighting::PointLightBehaviour",
                                 uint32_t(sizeof(PointLightBehaviour)), 4, 0,
                                 CreateBehaviourOf<PointLightBehaviour>) != nullptr;
    ok &= RegisterBehaviourClass("tarsktech::lighting::SpotLightBehaviour",
                                 uint32_t(sizeof(SpotLightBehaviour)), 4, 0,
                                 CreateBehaviourOf<SpotLightBehaviour>) != nullptr;
    ok &= RegisterBehaviourClass("tarsktech::lighting::MatrixLightBehaviour",
                                 uint32_t(sizeof(MatrixLightBehaviour)), 4, 0,
                                 CreateBehaviourOf<MatrixLightBehaviour>) != nullptr;
    return ok;
}
} // namespace tarsktech::lighting
