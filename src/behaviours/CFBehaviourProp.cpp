// The prop behaviour: its world data, its actors and their packages, and its solid and alpha draws.
#include "behaviours/CFBehaviourProp.h"

#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/BehaviourKinds.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"
#include "world/WorldFrame.h"
#include "world/WorldRooms.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorLights.h"
#include "actor/qActorModel.h"
#include "app/contexts/CFLightingContext.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "app/contexts/CFCamera.h"
#include "runtime/resourcesystem/StartupWorld.h"
#include "world/AttachmentStore.h"
#include "world/BehaviourBlock.h"
#include "world/ViewCulling.h"
#include "world/WorldDrawList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Set through PropSetDebugDraw; while false, RenderSolid skips props flagged PROP_DEBUG_ONLY.
bool g_debugDraw = false;
// While set, RenderAlpha asks the actor's own IsVisible instead of reading its pass-4 flag.
bool g_visibilityTest = false;
// Bit 0 picks the constructor's starting prop flags: 0x820 when set, 0x20 when clear.
uint32_t g_defaultFlagSwitch = 1;

// ReadToken gets this capacity, so every name buffer holds the terminator after up to 256
// characters.
constexpr int kNameCapacity = 257; // names of at most 256 characters
constexpr uint32_t kPropBoundsChanging = 0x1000000; // node state: bounds taken afresh at each view
// The resource type given to CFResource for every collision mesh the prop creates.
constexpr uint32_t kResourceCollisionMesh = 6;

// Values each record holds at the least; a token takes at least one byte in either form.
constexpr size_t kMeshTokens = 3;
// An attachment reads three names, three position floats, four rotation floats, three extents and
// one triangle count: 14 reads. A mesh entry reads a name, a distance and an unused token: 3.
constexpr size_t kAttachmentTokens = 14;
// A triangle is three points of four floats each: 12 reads.
constexpr size_t kTriangleTokens = 12;
// A named record reads two names, three position floats and four rotation floats: 9 reads.
constexpr size_t kNamedRecordTokens = 9;

bool IsNoMesh(const char* name)
{
    return std::strcmp(name, "<nomesh>") == 0;
}

// An empty name or the placeholder hashes to 0, which the rest of the prop treats as "none". For
// example, HashOrNone("<noanimtree>", "<noanimtree>") is 0.
uint32_t HashOrNone(const char* name, const char* none)
{
    return !name[0] || std::strcmp(name, none) == 0 ? 0 : qkNameHash(name);
}

// The stream's world stops its file; a stream of no world stops itself.
void StopLoad(TokenStream* stream, const char* reason)
{
    // The owner counts as a world stopping its file only when this stream is that world's own
    // worldStream. Any other stream only logs the reason. Load state 2 is set in both cases.
    if (auto* world = static_cast<CFMode_World*>(stream->Owner()); world && &world->worldStream == stream)
        world->StopWorldFile("prop", reason);
    else
        qkLog("CFBehaviourProp: ERROR - prop data: %s\n", reason);
    stream->loadState = 2;
}

// Whether a record can start here: the text form reads past its end as empty values without failing.
bool DataLeft(TokenStream* stream)
{
    // A failed stream has nothing left. A binary stream checks its byte count. A text stream peeks
    // two characters, because reading past its end would not fail.
    if (stream->Failed())
        return false;
    if (stream->IsBinary())
        return stream->BytesLeft() > 0;
    char probe[2];
    return stream->Peek(probe, sizeof probe, 0) > 0;
}

bool PropCountFits(const TokenStream* stream, int32_t count, size_t tokensEach)
{
    // A negative count is refused. Otherwise count times the minimum reads must fit the bytes
    // left. For example, 10 attachments need at least 140 bytes. The product is taken in size_t.
    return count >= 0 && size_t(count) * tokensEach <= stream->BytesLeft();
}

uint32_t PackageOf(void* package)
{
    // The package pointer is truncated to 32 bits to serve as the package value the resource calls
    // take.
    return uint32_t(reinterpret_cast<uintptr_t>(package));
}

void AssignTo(CFResource* resource, void* primary, void* secondary, uint8_t mode)
{
    // Package modes outside 1..4 leave the resource unassigned.
    if (resource && mode >= 1 && mode <= 4)
        resource->AssignPackage(PackageOf(primary), PackageOf(secondary), mode, false, false);
}

void ReleaseResource(CFResource*& resource)
{
    if (resource)
        resource->Release();
    resource = nullptr;
}

// The actor follows the node's committed transform and names the node as its owner.
void PropOwnActor(CFActorResource* actor, CFWorldNode* owner)
{
    // The owner view is reset first, so an owner without data or without a committed transform
    // leaves the actor with no transform pointers.
    actor->m_ownerNode = owner;
    actor->m_owner = ActorOwnerView{};
    if (owner && owner->data)
        if (Transform* t = owner->CommittedTransform())
        {
            // The actor keeps pointers into the node's committed transform and reads its live
            // values, not a copy.
            actor->m_owner.flags = &t->flags;
            actor->m_owner.position = &t->position;
            actor->m_owner.rotation = &t->rotation;
            actor->m_owner.scale = &t->scale;
        }
}

// The solid and transparent render-state groups: blending off with depth writes, or blended without them;
// both faces drawn on request.
void ApplyStateGroup(bool transparent, bool bothFaces)
{
    // The solid group turns blending off and writes depth. The transparent group blends without
    // depth writes. Culling is turned off only for both faces.
    qdSetRenderState(QD_RS_BLEND, transparent ? 1 : 0, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, transparent ? 0 : 1, 0);
    qdSetRenderState(QD_RS_CULL, bothFaces ? 0 : 1, 0);
}

constexpr uint32_t kNodeKeepsStates = 0x4000000;

// The node's render-state block around one draw: applied in place of the prop's own group, and the
// states it set put back afterwards so the next node does not inherit them.
struct PropNodeStates
{
    explicit PropNodeStates(CFWorldNode* node)
    {
        // Without a draw record or a render-state class, applied stays false and the caller
        // applies the prop's own group.
        DrawRecord* draw = node && node->data ? node->GetDrawRecord(false) : nullptr;
        if (!draw || !draw->renderStateClass)
            return;
        // The states are saved before the node's block changes them, so the destructor can put
        // them back.
        qdSaveRenderStates(&saved);
        applied = node->ApplyRenderStates();
    }
    ~PropNodeStates()
    {
        // The states are restored only when ApplyRenderStates reported that it applied something.
        if (applied)
            qdRestoreRenderStates(&saved);
    }
    PropNodeStates(const PropNodeStates&) = delete;
    PropNodeStates& operator=(const PropNodeStates&) = delete;

    RenderStateResume saved;
    bool applied = false;
};
} // namespace

void PropMarkFromCull(CFActorResource* actor, CFWorldNode* node)
{
    ActorInstance* pose = actor ? actor->Instance() : nullptr;
    DrawRecord* draw = node && node->data ? node->GetDrawRecord(false) : nullptr;
    if (pose && draw)
        pose->visible = uint16_t(int16_t(int8_t(draw->cullResult))); // the byte is signed: -1 stays -1
}

void PropSetDebugDraw(bool on)
{
    g_debugDraw = on;
}

void PropSetVisibilityTest(bool on)
{
    g_visibilityTest = on;
}

namespace
{
// While false, RenderAlternate skips props flagged PROP_REFLECTION_ONLY.
bool g_reflectionPass = false;
} // namespace

void PropSetReflectionPass(bool on)
{
    g_reflectionPass = on;
}

void CFBehaviourProp::PrepareRender()
{
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    // Lights are selected only for a prop that has both the rig flag and a rig list, on a node
    // that has a world.
    if (!(propFlags & PROP_LIGHT_RIG) || !lightRig || !world)
        return;
    // The node's light mask is its draw record's value 11 (all bits without a draw record).
    DrawRecord* draw = node->GetDrawRecord(false);
    world->SelectLights(node, lightRig, draw ? draw->lightValue : 0xFFFFFFFFu, 0.0f);
}

int32_t CFBehaviourProp::GetBounds(void* boxOut, void*)
{
    if (!actor || !boxOut)
        return 0;
    auto* box = static_cast<NodeBox*>(boxOut);
    // An attachment count above 1 means at least one read attachment besides the default entry.
    // Such props, like those with their own matrices, answer the node's stored box.
    if ((attachmentCount > 1 || (propFlags & PROP_OWN_MATRICES)) && node && node->data && node->data->box)
    {
        *box = node->data->box[node->slot];
        return 1;
    }
    if (const ActorInstance* pose = actor->Instance())
    {
        // Where the posed box and the model's own overlap.
        box->min = {std::max(pose->boxMin.x, pose->savedBoxMin.x), std::max(pose->boxMin.y, pose->savedBoxMin.y),
                    std::max(pose->boxMin.z, pose->savedBoxMin.z), 1.0f};
        box->max = {std::min(pose->boxMax.x, pose->savedBoxMax.x), std::min(pose->boxMax.y, pose->savedBoxMax.y),
                    std::min(pose->boxMax.z, pose->savedBoxMax.z), 1.0f};
        return 1;
    }
    const ActorModel* model = actor->m_models[0];
    if (!model)
        return 0;
    // The header's box interleaves each axis's minimum and maximum: min x at +0, max x at +4, min
    // y at +8, and so on up to max z at +20.
    const uint8_t* h = qActorHeader(model);
    box->min = {qaF32(h, QA_MODEL_BOX), qaF32(h, QA_MODEL_BOX + 8), qaF32(h, QA_MODEL_BOX + 16), 1.0f};
    box->max = {qaF32(h, QA_MODEL_BOX + 4), qaF32(h, QA_MODEL_BOX + 12), qaF32(h, QA_MODEL_BOX + 20), 1.0f};
    return 1;
}

void CFBehaviourProp::OnVisibilityChanged(int32_t shown)
{
    // The pose is current when drawing starts.
    if (shown && actor && node && node->data && !(node->StateFlags() & NODE_STATE_VISIBLE))
        actor->Animate(0.0f);
}

void CFBehaviourProp::OnTransformChanged()
{
    if (actor)
        actor->ApplyRootTransform(0, 0);
}

void CFBehaviourProp::RenderAlternate(CFDisplayContext*)
{
    // An actor still loading draws nothing in this pass.
    if (!actor || !actor->Loaded())
        return;
    if ((propFlags & PROP_REFLECTION_ONLY) && !g_reflectionPass)
        return;
    PropMarkFromCull(actor, node);
    // The cull mark is set before the pass check, so the pose records the cull result even when no
    // pass draws.
    if (!(actor->m_flags1 & (ACTOR_IN_PASS1 | ACTOR_IN_PASS2)))
        return;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    actor->RenderPass(1, 0.0f, nullptr);
    actor->RenderPass(2, 0.0f, nullptr);
}

void* CFBehaviourProp::DrawLightList()
{
    if ((propFlags & PROP_LIGHT_RIG) && lightRig)
        return lightRig;
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    return world ? world->defaultLightList : nullptr;
}

void CFBehaviourProp::Render3(CFDisplayContext*)
{
    CFActorResource* shadow = secondaryModel ? secondaryModel : actor;
    // Uses the separate shadow model when there is one, else the actor itself. Nothing draws
    // unless the stencil-shadow flag is set.
    if (!(propFlags & PROP_STENCIL_SHADOW) || !shadow || !shadow->Loaded())
        return;
    // A separate shadow actor stands in the actor's pose.
    if (shadow != actor && actor)
    {
        shadow->CopyPoseFrom(actor, nullptr, 1);
        // The pose copy must not be skipped: its skip flag is cleared and its dirty flag set
        // before the root transform is reapplied.
        shadow->m_flags1 = (shadow->m_flags1 & ~ACTOR_SKIP_B) | ACTOR_DIRTY_B;
        shadow->ApplyRootTransform(0, 0);
    }
    PropMarkFromCull(shadow, node);
    auto* list = static_cast<LightList*>(DrawLightList());
    if (!list)
        return;
    qdSetRenderState(QD_RS_LIGHTING, 1, 0);
    // One pass-1 draw per light-list entry. An entry that is not a CFBehaviourLight, or that has
    // no context light, draws with a null shadow light.
    for (int32_t i = 0; i < list->count; ++i)
    {
        CFBehaviour* b = list->entries[i].light;
        auto* light = b && b->IsA(CFBehaviourLight::ClassNameHash()) ? static_cast<CFBehaviourLight*>(b) : nullptr;
        qActorSetShadowLight(light && light->contextLight ? light->contextLight->light : nullptr);
        shadow->RenderPass(1, 0.0f, nullptr);
    }
    // The shadow light is reset so later actor draws do not cast from the last light.
    qActorSetShadowLight(nullptr);
}

void CFBehaviourProp::OnDestroy()
{
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    // The actor is taken off the world's frame preparation lists before the prop leaves the
    // animation list.
    if (world)
        RemoveActorFromPrep(world->frameLists, PropFrameActor(this));
    LeaveAnimationList();
}

namespace
{
// A clone of an actor (of its own class) that follows the target's node; a shared actor answers itself.
CFActorResource* PropCloneActor(CFWorldNode* targetNode, CFActorResource* source)
{
    // A Clone that is not a CFActorResource yields null through the dynamic_cast. A clone that is
    // the source itself is shared and keeps its owner.
    auto* clone = source ? dynamic_cast<CFActorResource*>(source->Clone(nullptr)) : nullptr;
    if (clone && clone != source)
        PropOwnActor(clone, targetNode);
    return clone;
}

CFResource* PropCloneResource(CFResource* source)
{
    return source ? source->Clone(nullptr) : nullptr;
}
} // namespace

void CFBehaviourProp::CopyTo(CFBehaviour* targetIn, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(targetIn, context, targetNode, desc);
    auto* target =
        targetIn && targetIn->IsA(ClassNameHash()) ? static_cast<CFBehaviourProp*>(targetIn) : nullptr;
    if (!target || target == this)
        return;
    // The target's own data is freed before the settings and resources are copied over it.
    target->ReleaseData();
    target->propFlags = propFlags;
    target->defaultAnimHash = defaultAnimHash;
    target->animDataHash = animDataHash;
    target->secondaryModelHash = secondaryModelHash;
    target->animTreeHash = animTreeHash;
    target->meshKind = meshKind;
    target->lightRigIndex = lightRigIndex;
    target->actorPackageMode = actorPackageMode;
    target->animDataPackageMode = animDataPackageMode;
    target->collisionPackageMode = collisionPackageMode;
    target->secondaryModelPackageMode = secondaryModelPackageMode;
    target->animTreePackageMode = animTreePackageMode;
    target->animatedActorVariant = animatedActorVariant;
    target->fade = fade;
    // Never the source's light list: each prop frees its own.
    CFWorldNode* at = target->node && target->node->data ? target->node : node;
    CFMode_World* world = at && at->data ? at->World() : nullptr;
    if (lightRig && world)
        target->SetLightRig(world->CreateLightList(lightRigIndex, 10));
    target->actor = PropCloneActor(target->node, actor);
    target->lightmapActor = PropCloneActor(target->node, lightmapActor);
    target->collisionMeshA = PropCloneResource(collisionMeshA);
    target->collisionMeshB = PropCloneResource(collisionMeshB);
    // An alias of the actor stays an alias, so ReleaseData on the target still frees that actor
    // only once.
    if (secondaryModel == actor)
        target->secondaryModel = target->actor;
    else
        target->secondaryModel = PropCloneActor(target->node, secondaryModel);
    // Animation data is shared with an added reference only when the target has an actor and the
    // mesh kind is nonzero.
    if (animData && target->actor && target->meshKind)
    {
        animData->AddRef();
        target->animData = animData;
    }
    if (target->actor)
        target->propFlags |= PROP_ACTOR_CREATED | PROP_REFRESH_PHASES;
}

void CFBehaviourProp::CopyStateFrom(CFBehaviour* sourceIn)
{
    // Copying from itself, from nothing or from a behaviour that is not a prop does nothing.
    auto* source = sourceIn && sourceIn != this && sourceIn->IsA(ClassNameHash())
                       ? static_cast<CFBehaviourProp*>(sourceIn)
                       : nullptr;
    if (!source)
        return;
    defaultAnimHash = source->defaultAnimHash;
    // Only the both-faces, light-rig and sampled-ambient bits come from the source; all other
    // flags stay.
    const uint32_t taken = PROP_BOTH_FACES | PROP_LIGHT_RIG | PROP_SAMPLED_AMBIENT;
    propFlags = (propFlags & ~taken) | (source->propFlags & taken);
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    const bool capacityChanged = lightRigIndex != source->lightRigIndex;
    lightRigIndex = source->lightRigIndex;
    // The light list is rebuilt when the source has one and this prop has none or uses a different
    // rig index.
    if (source->lightRig && world && (!lightRig || capacityChanged))
        SetLightRig(world->CreateLightList(lightRigIndex, 10));
    if (!actor && source->actor)
    {
        animatedActorVariant = source->animatedActorVariant;
        meshKind = source->meshKind;
        actor = PropCloneActor(node, source->actor);
    }
    // The actor keeps its own instance but takes the source's LOD table: the models are cleared,
    // hashes and distances copied, and present models set again.
    if (actor && source->actor && actor != source->actor)
    {
        const CFActorResource* from = source->actor;
        for (ActorModel*& m : actor->m_models)
            m = nullptr;
        // The current LOD is pulled below the new count. For example, count 2 with current LOD 3
        // gives 1, and count 0 gives 0.
        actor->m_lodCount = std::clamp(from->m_lodCount, 0, ACTOR_MAX_LODS);
        if (actor->m_currentLod >= actor->m_lodCount)
            actor->m_currentLod = std::max(actor->m_lodCount - 1, 0);
        for (int i = 0; i < ACTOR_MAX_LODS; ++i)
        {
            actor->m_lodHashes[i] = from->m_lodHashes[i];
            actor->m_lodDistances[i] = from->m_lodDistances[i];
        }
        for (int i = 0; i < actor->m_lodCount; ++i)
            if (from->m_models[i])
                actor->SetMeshResource(from->m_models[i], i, false);
    }
    if (meshKind && source->animData && source->animData != animData)
    {
        // The source's data gets its reference before this prop's old data is released.
        source->animData->AddRef();
        ReleaseResource(animData);
        animData = source->animData;
    }
    if (actor)
        propFlags |= PROP_ACTOR_CREATED | PROP_REFRESH_PHASES;
}

void CFBehaviourProp::BeginLighting()
{
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    // Lighting is set only while the world manages lights in mode 2.
    if (!world || world->manageLights != 2)
        return;
    if (propFlags & PROP_SHADOW_RECEIVER)
    {
        auto* list = static_cast<LightList*>(DrawLightList());
        // Both draws of a node share one application, as the world's draw does.
        if (list && !(world->lastLitNode == node && (world->worldFlags & WORLD_DEFAULT_LIGHTS_LAST)))
        {
            world->ApplyLightList(list, node);
            world->worldFlags |= WORLD_DEFAULT_LIGHTS_LAST;
            world->lastLitNode = node;
        }
        if (node->FirstBehaviourOfKind(BK_SHADOW_MAP_RECEIVER))
            ApplyProjectedShadow(node, list);
    }
    uint8_t rgb[3];
    // A sampled ambient colour is taken at the node; otherwise the world's fixed three-byte colour
    // is used.
    if (propFlags & PROP_SAMPLED_AMBIENT)
        world->GetAmbientColour(node, rgb);
    else
        std::memcpy(rgb, world->ambientColour, 3);
    qSetAmbientColour(rgb[0], rgb[1], rgb[2]);
}

void CFBehaviourProp::EndLighting()
{
    if (propFlags & PROP_SHADOW_RECEIVER)
        EndProjectedShadow();
}

void PropSetDefaultFlagSwitch(uint32_t value)
{
    g_defaultFlagSwitch = value;
}

CFBehaviourProp::CFBehaviourProp(CFWorldNode* owner)
    : CFBehaviour(owner, BK_PROP), propFlags((g_defaultFlagSwitch & 1) ? 0x820u : 0x20u)
{
    // Update, the solid and alpha draws, the transform notice, and the node is view-tested (0x40 is a
    // node bit of its own, not a phase).
    SetPhaseFlags(0x8059, 0x8059, true);
}

CFBehaviourProp::~CFBehaviourProp()
{
    LeaveAnimationList();
    // The prop leaves the world's animation list before its data is freed, so the world is not
    // left holding an entry for this prop.
    ReleaseData();
}

void CFBehaviourProp::ReleaseData()
{
    // Each attachment's triangle buffer is freed before the attachment array that holds the
    // pointers.
    for (uint32_t i = 0; i < attachmentCount; ++i)
        QK_FREE(attachments[i].triangles);
    QK_FREE(attachments);
    attachments = nullptr;
    attachmentCount = 0;
    QK_FREE(listA);
    QK_FREE(listB);
    listA = listB = nullptr;
    listACount = listBCount = 0;
    SetLightRig(nullptr);
    // The alias is cleared first, so an actor shared as the secondary model is released once.
    if (secondaryModel == actor)
        secondaryModel = nullptr;
    CFResource* resources[] = {actor,          lightmapActor,  secondaryModel, collisionMeshA,
                               collisionMeshB, animTree,       animData};
    // ReleaseResource nulls only its loop copy, so the fields are nulled explicitly below.
    for (CFResource* r : resources)
        ReleaseResource(r);
    actor = lightmapActor = secondaryModel = nullptr;
    collisionMeshA = collisionMeshB = animTree = animData = nullptr;
}

namespace
{
constexpr uint32_t kPlainActorFlags = 0x40414;
constexpr uint32_t kAnimatedActorFlags = 0x40408;
constexpr uint32_t kActorBoneFree = 0x40000; // cleared while a node hangs from a bone
constexpr uint32_t kActorOwnMaterials = 64;   // creation option: per-actor material instances

// Whether a node is attached to one of node's bones (its dependants' ring).
bool PropHasBoneDependant(CFWorldNode* node)
{
    if (!node || !node->data || !node->data->dependants)
        return false;
    AttachmentRecord* head = node->data->dependants[node->slot];
    AttachmentRecord* r = head;
    // Walks the ring back to its head; the guard caps the walk at 65536 records for a ring that
    // never closes.
    for (int guard = 0; r && guard < 65536; ++guard)
    {
        if (r->boneNameHash)
            return true;
        r = r->next;
        if (r == head)
            break;
    }
    return false;
}
} // namespace

CFActorResource* CFBehaviourProp::CreateActor(const char* meshName)
{
    // An animated mesh kind starts from the animated flag set. A bone dependant clears the
    // bone-free bit for either kind.
    uint32_t flags = meshKind ? kAnimatedActorFlags : kPlainActorFlags;
    if (PropHasBoneDependant(node))
        flags &= ~kActorBoneFree;
    const uint32_t option = (propFlags & PROP_RENDER_FLAG_64) ? kActorOwnMaterials : 0u;
    CFActorResource* made = nullptr;
    // The actor class follows the mesh kind and variant: plain for kind 0, playback for variant 1,
    // graph for variant 2, and the animation resource otherwise.
    if (!meshKind)
        made = new CFActorResource(0, 0u, 0, flags, option);
    else if (animatedActorVariant == 1)
        made = new CFActorPlaybackResource(0, 0u, 0, flags, option);
    else if (animatedActorVariant == 2) // driven by an animation graph instance
        made = new CFActorGraphResource(0, 0u, 0, flags, option);
    else
        made = new CFActorAnimResource(0, 0u, 0, flags, option);
    // An animated actor's bounds change all the time: the view test takes them afresh.
    if (meshKind && node && node->data)
        node->StateFlags() |= kPropBoundsChanging;
    if (meshName && meshName[0])
        made->SetNameHash(qkNameHash(meshName), false);
    PropOwnActor(made, node);
    return made;
}

void CFBehaviourProp::Update()
{
    if (!actor)
        return;
    DrawRecord* draw = node && node->data ? node->GetDrawRecord(false) : nullptr;
    // The pose's evaluation marker: seen in some view or in view; an unseen actor still follows its node.
    if (ActorInstance* pose = actor->Instance())
    {
        // The pose is marked seen when any view bit is set in the draw record or the node is in
        // view.
        const bool seen = (draw && draw->viewMask) || (node && node->data && (node->FeatureFlags() & NODE_IN_VIEW));
        pose->visible = seen ? 1 : 0;
        if (!seen)
            actor->ApplyRootTransform(0, 0);
    }
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    // The LOD comes from the draw record only when the world runs detail lists.
    if (draw && world && (world->worldFlags & WORLD_DETAIL_LISTS))
        actor->SetLOD(int(draw->lodIndex));
    const float seconds = FrameDeltaTime;
    // When the actor's update answers false, the animation is finished at once. Otherwise the
    // evaluation is queued for the world's animation pass, or run here in three steps when it
    // cannot be queued.
    if (!actor->Update(seconds))
        FinishAnimation();
    else if (!QueueAnimation(seconds))
    {
        evaluationStep = seconds;
        EvaluateAnimationBegin();
        EvaluateAnimationMiddle();
        EvaluateAnimationEnd();
    }
    // The default animation is retried each update until the actors have loaded.
    if (defaultAnimPending)
        StartPendingAnimations();
    // Once loaded, the node's bounds are the actor's, unless the node keeps fixed ones.
    if ((propFlags & PROP_ACTOR_CREATED) && actor->Loaded() && node && node->data &&
        !(node->StateFlags() & NODE_STATE_FIXED_BOUNDS))
    {
        node->UpdateBounds();
        propFlags &= ~PROP_ACTOR_CREATED;
    }
}

// Answers true when the world's animation pass will evaluate the prop, queued now or earlier;
// false tells Update to evaluate now. Only deferred animated props on a node with data can queue.
bool CFBehaviourProp::QueueAnimation(float step)
{
    if (!(propFlags & PROP_DEFERRED_ANIMATION) || !meshKind || !node || !node->data)
        return false;
    // The queued mark keeps the entry from being pushed twice.
    if (animationQueued)
        return true;
    // Only the update phase is followed by the world's animation pass in the same frame.
    CFMode_World* world = node->World();
    if (!world || world->currentPhase != 0)
        return false;
    world->frameLists.animationList.push_back(&animationEntry);
    animationQueued = true;
    evaluationStep = step;
    return true;
}

void CFBehaviourProp::LeaveAnimationList()
{
    if (!animationQueued)
        return;
    animationQueued = false;
    CFMode_World* world = node && node->data ? node->World() : nullptr;
    if (!world)
        return;
    std::vector<FrameAnimation*>& list = world->frameLists.animationList;
    // Every copy of the entry is removed, and the queued mark is cleared before the list is
    // touched.
    list.erase(std::remove(list.begin(), list.end(), static_cast<FrameAnimation*>(&animationEntry)),
               list.end());
}

bool PropAnimationEntry::EvaluateActorTree()
{
    return prop->RunDeferredAnimation();
}

bool CFBehaviourProp::RunDeferredAnimation()
{
    // The mark is cleared first, so a second call in the same pass does not evaluate again. The
    // answer is false only without an actor.
    const bool queued = animationQueued;
    animationQueued = false;
    if (!actor)
        return false;
    if (queued)
    {
        EvaluateAnimationBegin();
        EvaluateAnimationMiddle();
        EvaluateAnimationEnd();
    }
    return true;
}

void CFBehaviourProp::EvaluateAnimationBegin()
{
    if (actor)
        actor->Animate(evaluationStep);
}

void CFBehaviourProp::EvaluateAnimationEnd()
{
    FinishAnimation();
}

void CFBehaviourProp::FinishAnimation()
{
    if (actor)
    {
        // Node matrices are recomputed only for a posed actor whose skip flag is clear; the motion
        // bone is applied either way.
        if (actor->Instance() && !(actor->m_flags1 & ACTOR_SKIP_FRAME))
            actor->UpdateNodeMatrices(0, 1);
        actor->ApplyMotionBone();
    }
    if (lightmapActor)
    {
        // The lightmap actor advances here by the frame time on its own, since Update drives only
        // the main actor.
        const float seconds = FrameDeltaTime;
        if (lightmapActor->Update(seconds))
            lightmapActor->Animate(seconds);
        if (lightmapActor->Instance() && !(lightmapActor->m_flags1 & ACTOR_SKIP_FRAME))
            lightmapActor->UpdateNodeMatrices(0, 1);
    }
    // A separate shadow model stands where the actor's pose puts it.
    if (secondaryModel && actor && secondaryModel != actor && secondaryModel->Instance())
    {
        secondaryModel->CopyPoseFrom(actor, nullptr, 1);
        secondaryModel->m_flags1 = (secondaryModel->m_flags1 & ~ACTOR_SKIP_FRAME) | ACTOR_DIRTY_A;
        secondaryModel->UpdateNodeMatrices(1, 1);
    }
}

CFResource* CFBehaviourProp::CreateCollisionMesh(const char* name)
{
    // The name is kept by the resource; it loads nothing until Activate assigns it a package.
    return new CFResource(0, name, int(kResourceCollisionMesh));
}

CFActorResource* CFBehaviourProp::CreateSecondaryModel(const char* name)
{
    // A secondary model is an actor with one LOD of that name at distance 0.
    CFActorResource* model = new CFActorResource(0, 0u, 0, 0, 0);
    model->SetNameHash(qkNameHash(name), false);
    model->AddLOD(name, 0.0f);
    return model;
}

CFResource* CFBehaviourProp::CreateAnimTree(const char*)
{
    // The name argument is not used; the tree is keyed by animTreeHash.
    return new CFAnimTreeResource(0, animTreeHash);
}

void CFBehaviourProp::AddMesh(const char* name, float distance, bool toLightmap)
{
    // The first mesh for either target creates its actor; every mesh, the first included, adds one
    // LOD at its distance.
    CFActorResource*& target = toLightmap ? lightmapActor : actor;
    if (!target)
    {
        target = CreateActor(name);
        propFlags |= PROP_ACTOR_CREATED | PROP_REFRESH_PHASES;
    }
    target->AddLOD(name, distance);
}

void CFBehaviourProp::SetLightRig(void* list)
{
    // Setting the same list again frees nothing. Otherwise the prop owns the list and frees the
    // old one with qkFree.
    if (list == lightRig)
        return;
    qkFree(lightRig);
    lightRig = list;
}

void CFBehaviourProp::SetFade(float start, float end)
{
    fade.start = start;
    fade.end = end;
    // For example, start 40 and end 10 give a factor of 1/30, so a projected size of 25 fades to
    // (25 - 10) / 30 = 0.5. Equal ends give a factor of 0.
    fade.factor = start == end ? 0.0f : 1.0f / (start - end);
    fade.scale[0] = fade.scale[1] = 1.0f;
}

void CFBehaviourProp::Load(TokenStream* s)
{
    if (s->ReadInt() & 1)
        propFlags |= PROP_RENDER_FLAG_64;
    const bool lightmapVariants = s->ReadInt() != 0;
    animatedActorVariant = uint32_t(s->ReadInt());
    meshKind = uint8_t(s->ReadInt());
    if (s->ReadInt())
    {
        const float d = s->ReadFloat();
        // Stored squared, to compare with the squared camera distances of TestScreenFade; the
        // node's draw record gets the same value.
        fade.drawDistanceSq = d * d;
        if (node && node->data)
            if (DrawRecord* record = node->GetDrawRecord(false))
                record->drawDistanceSq = fade.drawDistanceSq;
    }
    const int32_t meshCount = s->ReadInt();
    actorPackageMode = uint8_t(s->ReadInt());
    const float fadeStart = s->ReadFloat();
    const float fadeEnd = s->ReadFloat();
    SetFade(fadeStart, fadeEnd);
    // The fixed header reads are checked before meshCount is trusted to size the loop.
    if (s->Failed())
        return StopLoad(s, "prop data cut short");
    if (!PropCountFits(s, meshCount, kMeshTokens))
        return StopLoad(s, "mesh count beyond the data");

    char name[kNameCapacity], unused[kNameCapacity];
    for (int32_t i = 0; i < meshCount; ++i)
    {
        if (!DataLeft(s))
            return StopLoad(s, "mesh list cut short");
        s->ReadToken(name, kNameCapacity);
        const float distance = s->ReadFloat();
        s->ReadToken(unused, kNameCapacity);
        // Empty, placeholder and unreadable entries are skipped after all three of their reads, so
        // the next entry stays aligned.
        if (s->Failed() || !name[0] || IsNoMesh(name))
            continue;
        // ".lmp" is looked for only when the record enables lightmap variants.
        const char* lmp = lightmapVariants ? std::strstr(name, ".lmp") : nullptr;
        if (lmp)
        {
            // The lightmap actor takes the full name, the actor the name without ".lmp".
            AddMesh(name, distance, true);
            char plain[kNameCapacity];
            // For example, "rock.lmp.msh" goes whole to the lightmap actor and as "rock.msh" to
            // the actor; the plain name is 4 characters shorter, so it fits.
            const size_t head = size_t(lmp - name);
            std::memcpy(plain, name, head);
            std::strcpy(plain + head, lmp + 4);
            AddMesh(plain, distance, false);
        }
        else
        {
            AddMesh(name, distance, false);
        }
    }

    // Read here but used only after the collision names and list counts, once the actor exists.
    const int32_t attachmentsToRead = s->ReadInt();
    s->ReadToken(name, kNameCapacity);
    animDataHash = HashOrNone(name, "<nomesh>");
    animDataPackageMode = uint8_t(s->ReadInt());
    defaultAnimHash = s->ReadHex();
    if (s->ReadInt() & 1)
        propFlags |= PROP_LOOP_DEFAULT_ANIM;
    if (s->ReadInt() & 1)
    {
        propFlags |= PROP_POST_UPDATE;
        // The post-update phase is set; the third argument is whether the node has data.
        SetPhaseFlags(0x20, 0x20, node && node->data);
    }
    s->ReadToken(name, kNameCapacity);
    secondaryModelHash = HashOrNone(name, "<nomesh>");
    secondaryModelPackageMode = uint8_t(s->ReadInt());
    s->ReadToken(name, kNameCapacity);
    animTreeHash = HashOrNone(name, "<noanimtree>");
    animTreePackageMode = uint8_t(s->ReadInt());
    if (s->ReadInt() & 1)
        propFlags |= PROP_BOTH_FACES;
    lightRigIndex = uint8_t(s->ReadInt());
    if (s->ReadInt() & 1)
    {
        propFlags |= PROP_LIGHT_RIG;
        if (auto* world = static_cast<CFMode_World*>(s->Owner()))
            SetLightRig(world->CreateLightList(lightRigIndex, 10));
        // The light-rig phase 0x800 is set; the list is created only when the stream's owner is a
        // world.
        SetPhaseFlags(0x800, 0x800, node && node->data);
    }
    if (s->ReadInt() & 1)
        propFlags |= PROP_FLAG_80;
    const int32_t transformFlag = s->ReadInt();
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            t->flags = uint16_t((transformFlag & 1) ? t->flags | 0x4 : t->flags & ~0x4);
    const int32_t actorFlag = s->ReadInt();
    if (actor)
        actor->m_flags1 = (actorFlag & 1) ? actor->m_flags1 | 0x10000u : actor->m_flags1 & ~0x10000u;

    s->ReadToken(name, kNameCapacity);
    // "<merged>" in the first collision slot sets the merged flag instead of a mesh; in the second
    // slot it creates nothing.
    if (std::strcmp(name, "<merged>") == 0)
        propFlags |= PROP_MERGED_COLLISION;
    else if (name[0] && !IsNoMesh(name))
        collisionMeshA = CreateCollisionMesh(name);
    collisionPackageMode = uint8_t(s->ReadInt());
    s->ReadToken(name, kNameCapacity);
    if (name[0] && !IsNoMesh(name) && std::strcmp(name, "<merged>") != 0)
        collisionMeshB = CreateCollisionMesh(name);
    const int32_t countA = s->ReadInt();
    const int32_t countB = s->ReadInt();
    if (s->Failed())
        return StopLoad(s, "prop data cut short");

    // Without an actor the data carries no attachment entries.
    if (actor && attachmentsToRead > 0 && !ReadAttachments(s, attachmentsToRead))
        return;
    // A negative count reads no attachments above and stops the load here.
    if (attachmentsToRead < 0)
        return StopLoad(s, "negative attachment count");
    if (!ReadNamedList(s, countA, &listA, &listACount) || !ReadNamedList(s, countB, &listB, &listBCount))
        return;
    // Props with attachment points never fade.
    if (attachmentCount)
        fade.start = fade.end = fade.factor = 0.0f, fade.scale[0] = fade.scale[1] = 1.0f;
}

bool CFBehaviourProp::ReadAttachments(TokenStream* s, int32_t count)
{
    if (!PropCountFits(s, count, kAttachmentTokens))
    {
        StopLoad(s, "attachment count beyond the data");
        return false;
    }
    // One entry more than read, for the default entry: 3 attachments give 4 entries and an
    // attachment count of 4.
    const uint32_t total = uint32_t(count) + 1;
    attachments = static_cast<PropAttachment*>(QK_ALLOC(sizeof(PropAttachment) * total, nullptr));
    if (!attachments)
    {
        StopLoad(s, "no memory for the attachments");
        return false;
    }
    // Zeroing leaves every triangle pointer null, so ReleaseData can free entries that were never
    // filled.
    std::memset(attachments, 0, sizeof(PropAttachment) * total);
    attachmentCount = total;
    // The node runs the prop's own view test, which only view-tested nodes reach.
    SetPhaseFlags(0x10040, 0x10040, true);
    char name[kNameCapacity];
    for (int32_t i = 0; i < count; ++i)
    {
        if (!DataLeft(s))
        {
            StopLoad(s, "attachment cut short");
            return false;
        }
        PropAttachment& a = attachments[i];
        s->ReadToken(name, kNameCapacity);
        a.nameHash = qkNameHash(name);
        s->ReadToken(name, kNameCapacity);
        a.boneHash = name[0] ? qkNameHash(name) : 0;
        // A bone node attachment is added only for a named bone, and only through the actor, which
        // the caller guarantees.
        a.bone = a.boneHash ? actor->AddNodeAttachment(a.boneHash) : nullptr;
        s->ReadToken(name, kNameCapacity);
        a.secondHash = qkNameHash(name);
        a.position = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 1.0f};
        a.rotation = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), s->ReadFloat()};
        a.extents = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 1.0f};
        // The radius is the largest extent. For example, extents 1, 3, 2 give 3.
        a.radius = std::max(a.extents.x, std::max(a.extents.y, a.extents.z));
        const int32_t triangles = s->ReadInt();
        if (s->Failed())
        {
            StopLoad(s, "attachment cut short");
            return false;
        }
        // Triangles and the box that follows them are read only for a nonzero count; a negative
        // count fails the size check.
        if (triangles != 0)
        {
            if (!PropCountFits(s, triangles, kTriangleTokens))
            {
                StopLoad(s, "triangle count beyond the data");
                return false;
            }
            a.triangles =
                static_cast<float(*)[3][4]>(QK_ALLOC(sizeof(float[3][4]) * size_t(triangles), nullptr));
            if (!a.triangles)
            {
                StopLoad(s, "no memory for the attachment triangles");
                return false;
            }
            a.triangleCount = uint32_t(triangles);
            for (int32_t t = 0; t < triangles; ++t)
                for (auto& point : a.triangles[t])
                    for (float& v : point)
                        v = s->ReadFloat();
            for (float& v : a.box)
                v = s->ReadFloat();
        }
        if (s->Failed())
        {
            StopLoad(s, "attachment cut short");
            return false;
        }
    }
    // The default entry: the root bone, the node's sector value, extents from the node's scale.
    PropAttachment& d = attachments[count];
    d.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    d.position = {0.0f, 0.0f, 0.0f, 1.0f};
    d.extents = {1.0f, 1.0f, 1.0f, 1.0f};
    if (node && node->data)
    {
        if (Transform* t = node->CommittedTransform())
            d.extents = {t->scale.x, t->scale.y, t->scale.z, 1.0f};
        if (Sector* sector = node->NodeSector())
            d.secondHash = uint32_t(reinterpret_cast<uintptr_t>(sector) & 0xFFFFFFFFu);
    }
    d.radius = std::max(d.extents.x, std::max(d.extents.y, d.extents.z));
    return true;
}

bool CFBehaviourProp::ReadNamedList(TokenStream* s, int32_t count, PropNamedRecord** out, uint16_t* outCount)
{
    // A zero count leaves the output pointer and count untouched.
    if (count == 0)
        return true;
    // The count must fit the 16-bit record count.
    if (count > 0xFFFF || !PropCountFits(s, count, kNamedRecordTokens))
    {
        StopLoad(s, "named record count beyond the data");
        return false;
    }
    auto* records = static_cast<PropNamedRecord*>(QK_ALLOC(sizeof(PropNamedRecord) * size_t(count), nullptr));
    if (!records)
    {
        StopLoad(s, "no memory for the named records");
        return false;
    }
    char name[kNameCapacity];
    *out = records;
    *outCount = uint16_t(count);
    for (int32_t i = 0; i < count; ++i)
    {
        if (!DataLeft(s))
        {
            StopLoad(s, "named records cut short");
            return false;
        }
        PropNamedRecord& r = records[i];
        s->ReadToken(name, kNameCapacity);
        r.firstHash = qkNameHash(name);
        s->ReadToken(name, kNameCapacity);
        r.secondHash = qkNameHash(name);
        r.position = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), 1.0f};
        r.rotation = {s->ReadFloat(), s->ReadFloat(), s->ReadFloat(), s->ReadFloat()};
    }
    // Each entry start is checked with DataLeft; stream failure is checked once after all entries.
    if (s->Failed())
    {
        StopLoad(s, "named records cut short");
        return false;
    }
    return true;
}

bool ReadPropClassSettings(CFEntityClass* entityClass, PropClassSettings* out)
{
    if (!entityClass || !out)
        return false;
    uint32_t words[kPropClassSettingCount];
    uint32_t n = 0;
    ReflectedParam p;
    // Walks the class's parameters in index order until the settings are full. Any parameter that
    // is empty or wider than 4 bytes before then refuses the class.
    for (uint32_t index = 0; n < kPropClassSettingCount && entityClass->GetParamByIndex(index, &p); ++index)
    {
        const void* at = p.Element();
        const uint32_t size = p.Size();
        if (!at || size == 0 || size > 4)
            return false; // not a prop's settings
        uint32_t w = 0;
        // The parameter's bytes go to the start of a zeroed word, so a narrow parameter leaves the
        // rest of the word 0.
        std::memcpy(&w, at, size);
        words[n++] = w;
    }
    if (n < kPropClassSettingCount)
        return false;
    // The words map to the fields in this fixed order: the class's n-th parameter fills the n-th
    // field.
    uint32_t* fields[kPropClassSettingCount] = {
        &out->flags,         &out->actorVariant,       &out->meshKind,
        &out->meshHash,      &out->actorPackageMode,   &out->animDataHash,
        &out->animDataPackageMode, &out->secondaryModelHash, &out->secondaryModelPackageMode,
        &out->animTreeHash,  &out->animTreePackageMode, &out->defaultAnimHash,
        &out->lightRigIndex, &out->transformFlag,      &out->actorFlag,
        &out->collisionMeshAHash, &out->collisionMeshBHash, &out->collisionPackageMode};
    for (uint32_t i = 0; i < kPropClassSettingCount; ++i)
        *fields[i] = words[i];
    return true;
}

void CFBehaviourProp::ApplyParameters(CFEntityClass* entityClass, void*)
{
    PropClassSettings settings;
    if (!ReadPropClassSettings(entityClass, &settings))
    {
        // Without an entity class nothing is logged; a class that fails the read is logged by its
        // hash.
        if (entityClass)
            qkLog("CFBehaviourProp::ApplyParameters: class %08x has no prop settings\n", entityClass->classHash);
        return;
    }
    ApplySettings(settings);
}

void CFBehaviourProp::ApplySettings(const PropClassSettings& c)
{
    // The merged-collision flag is never taken from the class.
    propFlags = c.flags & ~PROP_MERGED_COLLISION;
    animatedActorVariant = c.actorVariant;
    meshKind = uint8_t(c.meshKind);
    if (c.meshHash)
    {
        if (!actor)
        {
            actor = CreateActor(nullptr);
            actor->SetNameHash(c.meshHash, false);
            propFlags |= PROP_ACTOR_CREATED | PROP_REFRESH_PHASES;
        }
        // The class mesh is appended as one more LOD at distance 0 while the table has room; a
        // full table drops it.
        if (actor->m_lodCount < ACTOR_MAX_LODS)
        {
            actor->m_lodHashes[actor->m_lodCount] = c.meshHash;
            actor->m_lodDistances[actor->m_lodCount] = 0.0f;
            ++actor->m_lodCount;
        }
    }
    actorPackageMode = uint8_t(c.actorPackageMode);
    animDataHash = c.animDataHash;
    animDataPackageMode = uint8_t(c.animDataPackageMode);
    secondaryModelHash = c.secondaryModelHash;
    secondaryModelPackageMode = uint8_t(c.secondaryModelPackageMode);
    animTreeHash = c.animTreeHash;
    animTreePackageMode = uint8_t(c.animTreePackageMode);
    defaultAnimHash = c.defaultAnimHash;
    if (propFlags & PROP_POST_UPDATE)
        SetPhaseFlags(0x20, 0x20, node && node->data);
    lightRigIndex = uint8_t(c.lightRigIndex);
    if (propFlags & PROP_LIGHT_RIG)
    {
        CFMode_World* world = node && node->data ? node->World() : nullptr;
        if (world)
            SetLightRig(world->CreateLightList(lightRigIndex, 10));
        SetPhaseFlags(0x800, 0x800, node && node->data);
    }
    if (node && node->data)
        if (Transform* t = node->CommittedTransform())
            t->flags = uint16_t(c.transformFlag ? t->flags | 0x4 : t->flags & ~0x4);
    if (actor)
        actor->m_flags1 = c.actorFlag ? actor->m_flags1 | 0x10000u : actor->m_flags1 & ~0x10000u;
    // A zero hash keeps whatever collision mesh the prop already has.
    if (c.collisionMeshAHash)
    {
        ReleaseResource(collisionMeshA);
        collisionMeshA = new CFResource(0, c.collisionMeshAHash, int(kResourceCollisionMesh));
    }
    if (c.collisionMeshBHash)
    {
        ReleaseResource(collisionMeshB);
        collisionMeshB = new CFResource(0, c.collisionMeshBHash, int(kResourceCollisionMesh));
    }
    collisionPackageMode = uint8_t(c.collisionPackageMode);
}

namespace
{
// The package an actor's own animation data comes from under its package mode.
uint32_t PropOwnAnimPackage(uint8_t mode, void* primary, void* secondary)
{
    // Modes 1 and 3 take the primary package, mode 2 the secondary, mode 4 RES_NO_PACKAGE, and any
    // other mode 0.
    if (mode == 1 || mode == 3)
        return PackageOf(primary);
    if (mode == 2)
        return PackageOf(secondary);
    return mode == 4 ? RES_NO_PACKAGE : 0u;
}

bool PropActorAnimated(const CFActorResource* actor)
{
    return actor && (actor->m_flags2 & ACTOR2_ANIMATED);
}
} // namespace

bool CFBehaviourProp::StartDefaultAnimation(CFActorResource* target)
{
    // Answers true when there is nothing to start, and false only when the named animation is
    // missing from the tree. Looping plays in mode 2, otherwise mode 1.
    auto* animated = PropActorAnimated(target) ? dynamic_cast<CFActorAnimResource*>(target) : nullptr;
    if (!animated || !defaultAnimHash)
        return true; // nothing to start
    const uint8_t* anim = animated->FindAnimByHashInTree(defaultAnimHash, 1);
    if (!anim)
        return false;
    animated->SetDefaultAnimation(anim);
    animated->PlayAnimation(anim, (propFlags & PROP_LOOP_DEFAULT_ANIM) ? 2u : 1u, 0, 0.0f, 1.0f, 0.0f, nullptr);
    return true;
}

void CFBehaviourProp::StartPendingAnimations()
{
    // Tried once the actors have loaded: an animation missing then stays missing.
    if (actor && !actor->Loaded())
        return;
    if (lightmapActor && !lightmapActor->Loaded())
        return;
    // The pending mark is cleared before the starts, so a missing animation is not looked for
    // again.
    defaultAnimPending = false;
    StartDefaultAnimation(actor);
    // A lightmap actor with a shared model does not get its own start.
    if (lightmapActor && !(lightmapActor->m_flags2 & ACTOR2_SHARED_MODEL))
        StartDefaultAnimation(lightmapActor);
}

void CFBehaviourProp::Activate(CFMode_World* world, void* primary, void* secondary)
{
    CFBehaviour::Activate(world, primary, secondary);
    // The collision meshes are assigned first, both under the one collision package mode.
    AssignTo(collisionMeshA, primary, secondary, collisionPackageMode);
    AssignTo(collisionMeshB, primary, secondary, collisionPackageMode);
    const bool animated = PropActorAnimated(actor);
    // Animation data is resolved only for an actor that is not animated or has no animation source
    // yet.
    if (!animated || !actor->AnimSource())
    {
        if (animDataHash)
        {
            if (!animData)
            {
                ResourceManager* manager = ResourceManager::Instance();
                CFResource* found = nullptr;
                // A shared lookup is made only with the find flag and a package mode of 1..4.
                if ((propFlags & PROP_FIND_ANIM_DATA) && manager && animDataPackageMode >= 1 &&
                    animDataPackageMode <= 4)
                {
                    const ResourceFindKey key{animDataHash,         RES_TYPE_ANIM_DATA, PackageOf(primary),
                                              PackageOf(secondary), animDataPackageMode, RES_FIND_SHARED_ONLY};
                    found = manager->FindByKey(key);
                }
                if (found)
                {
                    found->AddRef();
                    animData = found;
                }
                else
                {
                    CFResource* made = new CFAnimDataResource(0, animDataHash);
                    const bool share = (propFlags & PROP_FIND_ANIM_DATA) != 0;
                    // With the find flag, AssignPackage may answer a shared resource already
                    // present; that one is kept, otherwise the new resource.
                    CFResource* kept = animDataPackageMode >= 1 && animDataPackageMode <= 4
                                           ? made->AssignPackage(PackageOf(primary), PackageOf(secondary),
                                                                 animDataPackageMode, share, share)
                                           : made;
                    animData = kept ? kept : made; // a shared one found on the way replaces ours
                }
            }
            if (animated)
                actor->SetAnimSource(animData);
        }
        else if (animated)
        {
            // Without a data hash, an animated actor loads animation under its own name hash from
            // the package its actor mode picks.
            actor->SetAnimData(PropOwnAnimPackage(actorPackageMode, primary, secondary), actor->m_nameHash, true);
        }
    }
    if (actor && actorPackageMode >= 1 && actorPackageMode <= 4)
        actor->AssignPackage(PackageOf(primary), PackageOf(secondary), actorPackageMode,
                             (propFlags & PROP_PACKAGE_FLAG) != 0, false);
    if (lightmapActor)
    {
        if (PropActorAnimated(lightmapActor) && animData)
            lightmapActor->SetAnimSource(animData);
        AssignTo(lightmapActor, primary, secondary, actorPackageMode);
    }
    // A start is pending when there is a default hash and any animated actor. It runs now if the
    // actors are loaded, otherwise Update retries it.
    defaultAnimPending = defaultAnimHash && (animated || PropActorAnimated(lightmapActor));
    if (defaultAnimPending && (!actor || actor->Loaded()) && (!lightmapActor || lightmapActor->Loaded()))
        StartPendingAnimations();
    if (!secondaryModel && secondaryModelHash)
    {
        secondaryModel = new CFActorResource(0, secondaryModelHash, 0, 0, 0);
        secondaryModel->SetMesh(secondaryModelHash, 0);
        AssignTo(secondaryModel, primary, secondary, secondaryModelPackageMode);
    }
    else if (!secondaryModel && (propFlags & PROP_POST_UPDATE))
    {
        secondaryModel = actor; // not an extra reference: ReleaseData tells them apart
    }
    if (animTreeHash && !animTree)
    {
        animTree = CreateAnimTree(nullptr);
        AssignTo(animTree, primary, secondary, animTreePackageMode);
        // Only the anim-tree actor plays through a tree.
        auto* treeActor = animated ? dynamic_cast<CFActorAnimResource*>(actor) : nullptr;
        // The tree is attached only to an animation-resource actor whose animation kind is 0.
        if (animTree && treeActor && treeActor->m_animKind == 0)
            actor->SetAnimTree(animTree, 0.0f);
    }
}

void CFBehaviourProp::RenderSolid(CFDisplayContext*)
{
    const bool actorLoaded = actor && actor->Loaded();
    const bool lightmapLoaded = lightmapActor && lightmapActor->Loaded();
    if (!actorLoaded && !lightmapLoaded)
        return;
    if ((propFlags & PROP_DEBUG_ONLY) && !g_debugDraw)
        return;
    // The phases follow the actor's passes: pass 4 gives 0x10, pass 1 or 2 gives 0x8, within the
    // mask 0x18. For example, an actor in pass 1 only keeps 0x8 and drops 0x10.
    if ((propFlags & PROP_REFRESH_PHASES) && actorLoaded)
    {
        const uint32_t f = actor->m_flags1;
        SetPhaseFlags(((f & ACTOR_IN_PASS4) ? 0x10u : 0u) |
                          ((f & (ACTOR_IN_PASS1 | ACTOR_IN_PASS2)) ? 0x8u : 0u),
                      0x18);
        propFlags &= ~PROP_REFRESH_PHASES;
    }
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    if (actorLoaded && (actor->m_flags1 & (ACTOR_IN_PASS1 | ACTOR_IN_PASS2)))
    {
        // The block's scope covers the lighting calls, so the node's states are restored after
        // EndLighting.
        PropNodeStates block(node);
        if (!block.applied)
            ApplyStateGroup(false, (propFlags & PROP_BOTH_FACES) != 0);
        BeginLighting();
        actor->RenderPass(1, 0.0f, nullptr);
        actor->RenderPass(2, 0.0f, nullptr);
        EndLighting();
    }
    if (lightmapLoaded && (lightmapActor->m_flags1 & ACTOR_IN_PASS1))
    {
        // The lightmap modulates what the solid pass laid down, just in front of it.
        qdSetDepthBias(-0.02f);
        qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
        qdSetRenderState(QD_RS_BLEND_MODE, 2, 0);
        qdSetRenderState(QD_RS_CULL, 1, 0);
        lightmapActor->RenderPass(1, 0.0f, nullptr);
        // Texture stage 2 is cleared and the bias reset, so later draws do not inherit them.
        qdSetTexture(2, nullptr);
        qdSetDepthBias(0.0f);
    }
}

void CFBehaviourProp::RenderAlpha(CFDisplayContext*)
{
    // An actor with bit 0x800 set in its first flags draws no alpha pass.
    if (!actor || !actor->Loaded() || (actor->m_flags1 & 0x800))
        return;
    if (propFlags & PROP_REFRESH_PHASES)
    {
        const uint32_t f = actor->m_flags1;
        SetPhaseFlags(((f & ACTOR_IN_PASS4) ? 0x10u : 0u) |
                          ((f & (ACTOR_IN_PASS1 | ACTOR_IN_PASS2)) ? 0x8u : 0u),
                      0x18);
        propFlags &= ~PROP_REFRESH_PHASES;
    }
    if (g_visibilityTest ? !actor->IsVisible() : !(actor->m_flags1 & ACTOR_IN_PASS4))
        return;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    PropNodeStates block(node);
    // A node with the keeps-states bit and no render-state block of its own gets no state group.
    if (!block.applied && !(node && node->data && (node->StateFlags() & kNodeKeepsStates)))
        ApplyStateGroup(true, (propFlags & PROP_BOTH_FACES) != 0);
    BeginLighting();
    actor->RenderPass(4, 0.0f, nullptr);
    EndLighting();
}

void CFBehaviourProp::PlaceRoot(const Vec4& position, const Quaternion* rotation)
{
    if (!node || !node->data)
        return;
    // A pending transform, when there is one, is moved in preference to the committed one; the w
    // of the position is kept.
    Transform* t = node->PendingTransform() ? node->PendingTransform() : node->CommittedTransform();
    if (!t)
        return;
    t->position = {position.x, position.y, position.z, t->position.w};
    if (rotation)
        t->rotation = *rotation;
    t->flags |= TRANSFORM_CHANGED;
    // The simulation object follows the node instead of pulling it back while the actor's matrices are
    // recomputed; a system is moved to the new root; then it goes back to what it was.
    auto* simulation = node->data->simulationObject
                           ? dynamic_cast<SimulationObjectBase*>(node->data->simulationObject[node->slot])
                           : nullptr;
    // The driven-by-node state is saved so it can be restored once the actor's matrices and the
    // system body have been moved.
    const bool wasDriven = simulation && (simulation->flags & SIMOBJ_NODE_DRIVES);
    if (simulation)
        simulation->SetDrivenByNode(true, false);
    if (actor)
        actor->ApplyRootTransform(1, 1);
    // The body is pushed only for a mode-2 object that has a system; the rotation is pushed only
    // when one was given.
    if (simulation && simulation->mode == 2 && simulation->GetSystem())
        simulation->PushTransformToBody(true, rotation != nullptr, -1.0f);
    if (simulation)
        simulation->SetDrivenByNode(wasDriven, false);
}

namespace
{
// Six view planes of a view x projection matrix as the actor's visibility test takes them:
// n . p + d >= 0 inside.
void PropViewPlanes(const Matrix44& m, ActorPlaneSet* out)
{
    // Planes 0 to 4 are the matrix's fourth column plus or minus its x, y or z column; plane 5 is
    // the z column alone. Each plane is scaled to a unit normal, and a zero-length normal leaves
    // all zeros.
    const float sign[6] = {1.0f, -1.0f, -1.0f, 1.0f, -1.0f, 0.0f};
    const int axis[6] = {0, 0, 1, 1, 2, 2};
    out->count = 6;
    for (int i = 0; i < 6; ++i)
    {
        float p[4];
        for (int r = 0; r < 4; ++r)
            p[r] = (i == 5 ? m.m[r][2] : m.m[r][3] + sign[i] * m.m[r][axis[i]]);
        const float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const float s = l > 0.0f ? 1.0f / l : 0.0f;
        for (int r = 0; r < 4; ++r)
            out->planes[i][r] = p[r] * s;
    }
}

// The node at the end of the attachment chain that has a draw record (the node itself without one).
CFWorldNode* PropFadeSource(CFWorldNode* node)
{
    CFWorldNode* source = node;
    CFWorldNode* at = node;
    // Follows attachment links for at most 64 steps, stopping at a broken link or one that leads
    // back to the node.
    for (int guard = 0; guard < 64 && at->data->attachment; ++guard)
    {
        AttachmentRecord* link = at->data->attachment[at->slot];
        if (!link || !link->target || !link->target->data || link->target == node)
            break;
        at = link->target;
        if (at->GetDrawRecord(false))
            source = at;
    }
    return source;
}
} // namespace

bool CFBehaviourProp::TestScreenFade(const Vec4& viewpoint)
{
    if (!node || !node->data)
        return false;
    DrawRecord* own = node->GetDrawRecord(false);
    // A node without a draw record passes with no fade written.
    if (!own)
        return true;
    // The fade slot is 1 when the actor pass mode is 1, otherwise 0; the slot starts fully shown.
    const int pass = ActorPassMode() == 1 ? 1 : 0;
    own->fade[pass] = 1.0f;
    // An attached node fades with the topmost drawn node it hangs from.
    CFWorldNode* source = PropFadeSource(node);
    const DrawRecord* d = source->GetDrawRecord(false);
    const Transform* t = source->CommittedTransform();
    if (!d || !t)
        return true;
    float d2;
    // Large nodes measure to their box; others measure to the transform's position. Both give
    // squared distances.
    if (source->StateFlags() & NODE_STATE_LARGE)
    {
        const NodeBox& b = source->data->box[source->slot];
        d2 = t->SquaredDistanceToBox(viewpoint, TransformBox{b.min, b.max});
    }
    else
    {
        const float dx = t->position.x - viewpoint.x, dy = t->position.y - viewpoint.y,
                    dz = t->position.z - viewpoint.z;
        d2 = dx * dx + dy * dy + dz * dz;
    }
    if (pass == 1)
        SetDrawRecordDepth(own, d2);
    // Past a set draw distance the prop is faded out and fails. A zero draw distance means no
    // limit.
    if (d->drawDistanceSq > 0.0f && d2 > d->drawDistanceSq)
    {
        own->fade[pass] = 0.0f;
        return false;
    }
    const ScreenSpaceCulling& cull = GetScreenSpaceCulling();
    const float size = qdProjectedSize(d->size, d2);
    float f = 1.0f;
    // Below both the global cull share and the fade end, the prop is kept only inside the outer
    // radius, with a fade linear in the squared distance.
    if (size < 0.01f * cull.globalCull || size < fade.end)
    {
        // Too small to see: only inside the outer radius, fading out towards it.
        if (d2 >= cull.outerRadiusSqr)
        {
            own->fade[pass] = 0.0f;
            return false;
        }
        f = (d2 - cull.outerRadiusSqr) * cull.factor;
    }
    else if (size < fade.start)
    {
        f = (size - fade.end) * fade.factor;
        if (d2 < cull.outerRadiusSqr)
        {
            const float m = (d2 - cull.outerRadiusSqr) * cull.factor;
            // Inside the outer radius, the two fades combine as m + f(1 - m). For example, m 0.5
            // and f 0.4 give 0.7.
            f = m + f * (1.0f - m);
        }
    }
    own->fade[pass] = f;
    return f > 0.0f;
}

// Answers 1 when the actor passes its visibility test, and 3 otherwise, including when the prop
// has no actor or node data.
int32_t CFBehaviourProp::TestVisibility(const CFView*, const CFView*, const ViewportRecord*)
{
    if (!actor || !node || !node->data)
        return 3;
    // The viewport's camera; without one, the display's camera that the world draws with.
    CFMode_World* world = node->World();
    CFCamera* camera = world ? world->GetViewportCamera(world->currentViewport, nullptr) : CurrentCamera;
    Matrix44 viewProjection;
    Vec4 viewpoint;
    if (camera)
    {
        camera->GetViewProjectionMatrix(&viewProjection);
        viewpoint = camera->position;
    }
    else
    {
        qdGetCameraViewProjection(viewProjection);
        viewpoint = qdGetCameraPosition();
    }
    if (!TestScreenFade(viewpoint))
        return 3;
    Transform* t = node->CommittedTransform();
    if (!t)
        return 3;
    Matrix44 placed;
    t->GetMatrix(placed);
    ActorPlaneSet view;
    PropViewPlanes(viewProjection, &view);
    const DrawRecord* d = node->GetDrawRecord(false);
    const float eye[3] = {viewpoint.x, viewpoint.y, viewpoint.z};
    // The actor tests itself against the placed matrix, the node's size and the eye point.
    return actor->TestVisibility(&placed.m[0][0], d ? d->size : 0.0f, eye, view, nullptr) ? 1 : 3;
}

namespace
{
// Each prop behaviour of the node, in the chain's order.
template <typename Visit> void PropEachOfNode(CFWorldNode* node, Visit visit)
{
    BehaviourBlock& block = node->Behaviours();
    // FindByKind advances the index to each match; the loop ends when it answers null.
    for (int32_t index = 0; CFBehaviour* b = block.FindByKind(BK_PROP, &index); ++index)
        if (b->IsA(CFBehaviourProp::ClassNameHash()))
            visit(static_cast<CFBehaviourProp*>(b));
}

bool PropNodeScreenFade(CFWorldNode* node, const Vec4& viewpoint)
{
    if (!node || !node->data)
        return true;
    CFBehaviourProp* first = nullptr;
    PropEachOfNode(node, [&first](CFBehaviourProp* p) { first = first ? first : p; });
    if (!first)
        return true;
    // Only the node's first prop runs the fade test; the fade it writes in the node's draw record
    // goes to every prop's actor.
    const bool passed = first->TestScreenFade(viewpoint);
    const DrawRecord* d = node->GetDrawRecord(false);
    const float fade = d ? d->fade[ActorPassMode() == 1 ? 1 : 0] : 1.0f;
    PropEachOfNode(node,
                   [fade](CFBehaviourProp* p)
                   {
                       if (p->actor)
                           p->actor->SetViewFade(fade);
                   });
    return passed;
}

void PropNodeShownInView(CFWorldNode* node)
{
    if (!node || !node->data)
        return;
    // A prop that tests itself was shown by its actor's own test.
    if (node->FeatureFlags() & NODE_TEST_VISIBILITY)
        return;
    PropEachOfNode(node,
                   [](CFBehaviourProp* p)
                   {
                       if (p->actor)
                           p->actor->ShowFaded();
                   });
}

// The pair installed as the world's node view-fade hooks: the screen fade, then the shown-in-view
// notice.
const NodeViewFadeHooks kPropViewFade = {PropNodeScreenFade, PropNodeShownInView};
} // namespace

void PropInstallViewFade()
{
    SetNodeViewFadeHooks(&kPropViewFade);
}

void PropRemoveViewFade()
{
    SetNodeViewFadeHooks(nullptr);
}

uint32_t CFBehaviourProp::TakeTouched()
{
    // Read and clear: a second call answers 0 until the mark is set again.
    const uint32_t mark = touched;
    touched = 0;
    return mark;
}

CFBehaviourProp* PropOfActorNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    CFBehaviourProp* found = nullptr;
    // Answers the node's first prop that has an actor, skipping props without one.
    PropEachOfNode(node, [&found](CFBehaviourProp* p) { found = found ? found : (p->actor ? p : nullptr); });
    return found;
}
