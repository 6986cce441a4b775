// The shadow-map projector's camera set-up, the receiver's projector node and the copies of all three.
#include "behaviours/ShadowMapBehaviours.h"

#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "app/support/Ease.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFBehaviourProp.h"
#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdProjectedShadow.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/BehaviourBlock.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/Transform.h"
#include "world/ViewCulling.h"
#include "world/WorldRooms.h"

namespace
{
// Radians-to-degrees factor; InitialiseStage multiplies a spot light's extent[1] by it before
// handing the camera its field of view.
constexpr float kDegreesPerRadian = 57.29578f;
// Width and height of a type-1 light's orthographic view when the node has no fixed bounds (no
// LIGHT_NODE_FIXED_BOUNDS flag or no box).
constexpr float kUnboundedView = 1000.0f;
// Side of the square shadow target that RenderShadowMapOfFrame creates on the first frame it may
// render.
constexpr uint16_t kSmTargetSize = 512;
// Stock mesh formats counted as skinned; a caster with a mesh in either format draws through the
// skinned shader pair below.
constexpr uint8_t kSmSkinnedFormat = 9, kSmSkinnedFormatB = 31;
constexpr uint32_t kSmSkinnedVertexShader = 33, kSmSkinnedPixelShader = 32;
// Clear mask passed to qdSetRenderTarget only when PROJECTOR_CLEAR is set; otherwise the pass
// passes 0.
constexpr uint32_t kSmClearAll = 0xE0000000u;
// qActorFlags bit that makes PrepareCaster return without setting a world matrix or switching
// shaders.
constexpr uint32_t kSmModelHidden = 0x80000;
// m_flags1 bit that makes BringPropActorUpToDate skip ApplyRootTransform.
constexpr uint32_t kSmActorKeepsRoot = 0x4000;
// m_flags1 bit that makes BringPropActorUpToDate skip UpdateNodeMatrices.
constexpr uint32_t kSmActorKeepsMatrices = 0x2000;
// The projector's view test uses a view bit and a render view of its own, so the main view's bits and
// depths in the draw records stay as they were.
constexpr int32_t kSmViewIndex = 7;
// Written into the view context after BuildViewTestContext, so the context keeps its other fields
// and only the render view changes.
constexpr int32_t kSmRenderView = 2;

// Only the node's first light-kind behaviour is checked: if that one is not a CFBehaviourLight,
// the result is null even when a later one would be.
CFBehaviourLight* SmLightOf(CFWorldNode* n)
{
    CFBehaviour* b = n && n->data ? n->FirstBehaviourOfKind(BK_LIGHT) : nullptr;
    return b && b->IsA(CFBehaviourLight::ClassNameHash()) ? static_cast<CFBehaviourLight*>(b) : nullptr;
}

// Same rule as SmLightOf for the prop kind: the first prop-kind behaviour or null.
CFBehaviourProp* SmPropOf(CFWorldNode* n)
{
    CFBehaviour* b = n && n->data ? n->FirstBehaviourOfKind(BK_PROP) : nullptr;
    return b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
}

bool SmFormatIsSkinned(int32_t format)
{
    return format == kSmSkinnedFormat || format == kSmSkinnedFormatB;
}

// A model with a mesh in a skinned stock format, or a soft skin whose vertices are in one (a soft skin
// names its format by hash; its vertex buffer knows the stock id).
bool SmModelIsSkinned(const ActorModel* model)
{
    // A mesh's format is read from the model image at the mesh's offset; soft skins are checked
    // afterwards through their vertex buffers, and a soft skin without vertices is passed over.
    for (const ActorGeometryRefs& g : model->meshes)
        if (SmFormatIsSkinned(qaU8(model->image.base + g.offset, QA_MESH_STOCK_FORMAT)))
            return true;
    for (const ActorGeometryRefs& g : model->softSkins)
        if (g.vertices && SmFormatIsSkinned(g.vertices->formatId))
            return true;
    return false;
}

// Null for a null node, so ApplyProjectedShadow can pass a node it did not find.
CFBehaviourShadowMapProjector* SmProjectorOf(CFWorldNode* n)
{
    CFBehaviour* b = n && n->data ? n->FirstBehaviourOfKind(BK_SHADOW_MAP_PROJECTOR) : nullptr;
    return b && b->IsA(CFBehaviourShadowMapProjector::ClassNameHash())
               ? static_cast<CFBehaviourShadowMapProjector*>(b)
               : nullptr;
}
} // namespace

CFBehaviourShadowMapProjector::CFBehaviourShadowMapProjector(CFWorldNode* n)
    : CFBehaviour(n, BK_SHADOW_MAP_PROJECTOR)
{
    // Default near and far; RenderShadowMap keeps this near and replaces the far with farDistance
    // on every pass.
    camera.SetNearFar(10.0f, 10000.0f);
}

CFBehaviourShadowMapProjector::~CFBehaviourShadowMapProjector()
{
    // Only a target this projector created is destroyed; a supplied target (ownsTarget false) is
    // left alone.
    if (ownsTarget && shadowTarget)
        qdDestroyRenderTarget(shadowTarget);
}

void CFBehaviourShadowMapProjector::RenderShadowMapOfFrame(CFMode_World* world)
{
    if (!MayRender())
        return;
    if (!shadowTarget)
    {
        // A single surface entry of 0 is passed to the mixed-target creation.
        const uint32_t surface = 0;
        shadowTarget = qdCreateRenderTargetMixed(kSmTargetSize, kSmTargetSize, 32, 24, QD_RT_OWN_DEPTH, &surface, 1,
                                                 nullptr);
        // If creation fails, shadowTarget stays null, RenderShadowMap returns at once, and the
        // next frame tries to create it again.
        ownsTarget = shadowTarget != nullptr;
    }
    RenderShadowMap(world);
}

void RenderSectorShadowProjectors(CFMode_World* world, Sector* sector)
{
    if (!world || !sector || !(sector->flags & SECTOR_SHOWN))
        return;
    // A copy: a pass may change the sector's lists.
    const std::vector<CFBehaviour*> projectors = sector->KindList(BK_SHADOW_MAP_PROJECTOR);
    for (CFBehaviour* b : projectors)
        if (b && b->IsA(CFBehaviourShadowMapProjector::ClassNameHash()))
            static_cast<CFBehaviourShadowMapProjector*>(b)->RenderShadowMapOfFrame(world);
}

void CFBehaviourShadowMapProjector::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // The base class runs every stage first; only stage 2 shapes the camera, and only when the
    // node has data and a light.
    if (stage != 2 || !node || !node->data)
        return;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_LIGHT);
    auto* light = b && b->IsA(CFBehaviourLight::ClassNameHash()) ? static_cast<CFBehaviourLight*>(b) : nullptr;
    if (!light)
        return;
    // Type 1 gets an orthographic view and type 3 a cone; any other light type leaves the camera's
    // field of view unchanged.
    if (light->lightType == 1)
    {
        camera.flags |= CAMERA_ORTHOGRAPHIC;
        float width = kUnboundedView, height = kUnboundedView;
        if ((node->StateFlags() & LIGHT_NODE_FIXED_BOUNDS) && node->data->box)
        {
            const NodeBox& box = node->data->box[node->slot];
            // The view is centred on the node, so it takes twice the farther side: min.x -30 and
            // max.x 20 give the larger of 20 and 30, so a width of 60.
            width = 2.0f * (box.max.x > -box.min.x ? box.max.x : -box.min.x);
            height = 2.0f * (box.max.y > -box.min.y ? box.max.y : -box.min.y);
        }
        camera.SetFieldOfView(width, height, EASE_AT_ONCE, 0.0f);
    }
    else if (light->lightType == 3)
    {
        // The same angle on both axes, for example an extent of 0.5 gives about 28.6 degrees.
        const float degrees = light->extent[1] * kDegreesPerRadian;
        camera.SetFieldOfView(degrees, degrees, EASE_AT_ONCE, 0.0f);
    }
}

void CFBehaviourShadowMapProjector::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                           const AllocDesc* desc)
{
    // After the base copy, only bias and farDistance carry over; the target's camera, shadow
    // target, flags and cull mode stay as they were.
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* p = static_cast<CFBehaviourShadowMapProjector*>(target);
    p->bias = bias;
    p->farDistance = farDistance;
}

bool CFBehaviourShadowMapProjector::MayRender() const
{
    // A current camera is required because the pass makes its own camera current and puts the
    // previous one back and reapplies it afterwards.
    return node && node->data && (node->StateFlags() & NODE_STATE_ENABLED) && (projectorFlags & PROJECTOR_ON) &&
           CurrentCamera;
}

void CFBehaviourShadowMapProjector::BeginShadowPass()
{
    // The current target and viewport are saved before the target changes; cull and alpha test are
    // pushed so EndShadowPass can pop them.
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    savedTarget = qdDisplay.currentTarget;
    qdSaveViewport();
    qdPushRenderState(QD_RS_CULL, cullMode, 0);
    qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
    qdSetRenderState(QD_RS_BLEND, 0, 0);
    qdPushRenderState(QD_RS_ALPHA_TEST, 1, 0);
    qdSetRenderTarget(shadowTarget, 0, 0, 0, 127, 1.0f, 0, (projectorFlags & PROJECTOR_CLEAR) ? kSmClearAll : 0);
    qdSetShadowGeneration(true, bias);
    // The camera is applied after the target is set, so the view-projection captured next is the
    // projector's; ApplyProjectedShadow later hands it to the display.
    camera.Apply(nullptr);
    qdGetCameraViewProjection(viewProjection);
}

void CFBehaviourShadowMapProjector::EndShadowPass()
{
    // The forced shader pair is released first, while the shadow target is still bound, and then
    // the saved target comes back.
    UseSkinnedCasterShaders(false);
    qdSetRenderTarget(savedTarget, 0, 0, 0, 0, 1.0f, 0, 0);
    savedTarget = nullptr;
    qdPopRenderState(QD_RS_CULL);
    qdPopRenderState(QD_RS_ALPHA_TEST);
    qdRestoreViewport();
    qdSetShadowGeneration(false, 0.0f);
}

bool CFBehaviourShadowMapProjector::PrepareCaster(CFWorldNode* caster)
{
    // A node without a prop, or a prop without an actor, still gets its alternate draws, with no
    // matrix or shader change made here.
    if (!caster || !(caster->FeatureFlags() & NODE_HAS_PROP))
        return true;
    CFBehaviourProp* prop = SmPropOf(caster);
    CFActorResource* actor = prop ? prop->actor : nullptr;
    if (!actor)
        return true;
    // A loaded level-of-detail model without a pose has no matrix to draw with: skipped this frame.
    ActorInstance* pose = actor->Instance();
    // False makes DrawCaster skip this node's alternate draws.
    if (!pose)
        return false;
    const ActorModel* model = pose->model;
    // An unloaded or flagged model returns true without setting a matrix or switching shaders.
    if (!model || !model->image.base || (qActorFlags(model) & kSmModelHidden))
        return true;
    // The pair is switched per caster; UseSkinnedCasterShaders does nothing when the state already
    // matches, so a run of casters of the same kind makes no override calls.
    UseSkinnedCasterShaders(SmModelIsSkinned(model));
    qdSetWorldMatrix(pose->root);
    return true;
}

void CFBehaviourShadowMapProjector::UseSkinnedCasterShaders(bool on)
{
    // skinnedShaders records what is forced, so EndShadowPass's release is a no-op when nothing
    // was forced.
    if (on == skinnedShaders)
        return;
    if (!on)
    {
        qdOverrideVertexShader(nullptr, 0, 0);
        qdOverridePixelShader(nullptr, 0, 0);
        skinnedShaders = false;
        return;
    }
    ShaderRecord* vs = qdGetBuiltinVertexShader(kSmSkinnedVertexShader);
    ShaderRecord* ps = qdGetBuiltinPixelShader(kSmSkinnedPixelShader);
    // If either built-in shader is missing, nothing is overridden and skinnedShaders stays false,
    // so the next skinned caster tries again.
    if (!vs || !ps)
        return;
    qdOverrideVertexShader(vs, 0, 0);
    qdOverridePixelShader(ps, 0, 0);
    ShaderConstantHandle biasConstant;
    qdShaderFindConstant(&biasConstant, vs, "cBias", 0);
    // The bias is written only when the lookup found the constant (non-zero blockKind).
    if (biasConstant.blockKind)
        qdSetShaderConstantFloat(vs, biasConstant, bias);
    skinnedShaders = true;
}

void CFBehaviourShadowMapProjector::RenderShadowMap(CFMode_World* world)
{
    if (!MayRender() || !world || !shadowTarget)
        return;
    // The camera takes the committed position and rotation, so without a committed transform there
    // is no pass at all.
    Transform* placed = node->CommittedTransform();
    if (!placed)
        return;
    CFBehaviourLight* light = SmLightOf(node);

    CFCamera* previous = CurrentCamera;
    // Only the near distance is kept; the far one is replaced by farDistance.
    float nearDistance = 0.0f, ignored = 0.0f;
    camera.GetNearFar(&nearDistance, &ignored);
    camera.Activate(1);
    camera.SetNearFar(nearDistance, farDistance);
    camera.ownPose.position = placed->position;
    camera.ownPose.rotation = placed->rotation;
    // The pose is marked changed and the camera dirty so Recompute rebuilds its matrices from the
    // new pose before the view test context reads them.
    camera.ownPose.flags |= TRANSFORM_CHANGED;
    camera.SetTransform(&camera.ownPose);
    camera.flags |= CAMERA_DIRTY;
    CurrentCamera = &camera;
    camera.Recompute(nullptr);
    ViewTestContext view;
    BuildViewTestContext(&view, &camera, kSmViewIndex);
    view.renderViewIndex = kSmRenderView;

    BeginShadowPass();
    // Every shown sector of the world is walked, not only the sector whose list invoked this
    // projector.
    for (WorldSectorCell* cell = world->sectorHead; cell; cell = cell->next)
    {
        Sector* sector = cell->sector;
        if (!sector || !(sector->flags & SECTOR_SHOWN))
            continue;
        for (int32_t c = 0; c < kSectorCategoryCount; ++c)
            for (CFWorldNode* n = sector->NextInCategory(c, nullptr); n; n = sector->NextInCategory(c, n))
            {
                // Only visible nodes that are view-tested or already in view are considered.
                if (!n->data || !(n->StateFlags() & NODE_STATE_VISIBLE) ||
                    !(n->FeatureFlags() & (NODE_VIEW_TESTED | NODE_IN_VIEW)))
                    continue;
                DrawRecord* d = n->GetDrawRecord(false);
                Transform* t = n->CommittedTransform();
                // A node without a committed transform is tested at the origin; with no light on
                // the projector's node, every candidate passes.
                if (!d || (light && !light->Affects(t ? t->position : Vec4{0, 0, 0, 1}, n)))
                    continue;
                DrawCaster(world, n, *d, view);
            }
    }
    EndShadowPass();

    // The previous camera is reapplied so the display's matrices match the main view again after
    // the shadow camera.
    camera.Deactivate();
    CurrentCamera = previous;
    if (previous)
        previous->Apply(nullptr);
}

void CFBehaviourShadowMapProjector::DrawCaster(CFMode_World* world, CFWorldNode* n, DrawRecord& d,
                                               const ViewTestContext& view)
{
    // NodeTestInView writes the node's cullResult, so the main view's result is saved and restored
    // on both paths.
    const bool tested = (n->FeatureFlags() & NODE_VIEW_TESTED) != 0;
    const uint8_t savedResult = d.cullResult;
    // Nodes not flagged view-tested skip the test and always draw.
    if (tested && (!NodeTestInView(world, n, view) || d.cullResult == 0))
    {
        d.cullResult = savedResult;
        return;
    }
    uint32_t& features = n->FeatureFlags();
    // PrepareRender runs at most once per node while NODE_PREPARED_IN_SHADOW_PASS is set; nothing
    // here clears that flag.
    if ((features & NODE_PREPARE_RENDER) && !(features & NODE_PREPARED_IN_SHADOW_PASS))
    {
        n->Behaviours().RunPrepareRender();
        features |= NODE_PREPARED_IN_SHADOW_PASS;
    }
    // A null prop is passed through; BringPropActorUpToDate returns at once for it.
    BringPropActorUpToDate(SmPropOf(n));
    if (PrepareCaster(n))
        ForEachNodeBehaviour(n, [](CFBehaviour* b) { b->RenderAlternate(nullptr); });
    if (tested)
        d.cullResult = savedResult;
}

void BringPropActorUpToDate(CFBehaviour* b)
{
    if (!b || !b->IsA(CFBehaviourProp::ClassNameHash()))
        return;
    CFActorResource* a = static_cast<CFBehaviourProp*>(b)->actor;
    if (!a)
        return;
    // Each refresh is skipped by its own bit, so an actor can keep its root but refresh its
    // matrices, or the other way round.
    if (!(a->m_flags1 & kSmActorKeepsRoot))
        a->ApplyRootTransform(0, 1);
    if (!(a->m_flags1 & kSmActorKeepsMatrices))
        a->UpdateNodeMatrices(0, 1);
}

bool ApplyProjectedShadow(CFWorldNode* node, const LightList* lights)
{
    if (!node || !node->data)
        return false;
    // The receiver's projector node wins; only when there is none does the first entry of the
    // light list supply the node.
    CFWorldNode* from = nullptr;
    CFBehaviour* r = node->FirstBehaviourOfKind(BK_SHADOW_MAP_RECEIVER);
    if (r && r->IsA(CFBehaviourShadowMapReceiver::ClassNameHash()))
        from = static_cast<CFBehaviourShadowMapReceiver*>(r)->projectorNode;
    if (!from && lights && lights->count > 0 && lights->entries[0].light)
        from = lights->entries[0].light->node;
    CFBehaviourShadowMapProjector* p = SmProjectorOf(from);
    if (!p || !(p->projectorFlags & PROJECTOR_ON) || !p->shadowTarget)
        return false;
    // The frame counter is stamped each time a receiver uses this projector.
    p->lastUsedFrame = qdDisplay.frameCounter;
    Matrix44 projection;
    // The display gets both the view-projection captured in the last pass and the camera's current
    // projection matrix.
    p->camera.GetProjectionMatrix(&projection);
    qdSetProjectedShadow(p->shadowTarget, SmLightOf(from), p->viewProjection, projection);
    return true;
}

void EndProjectedShadow()
{
    qdClearProjectedShadow();
}

void CFBehaviourShadowMapReceiver::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // The name hash is resolved once, at stage 0; a zero hash leaves projectorNode as it was.
    if (stage == 0 && projectorHash && world)
        projectorNode = world->FindNode(projectorHash, nullptr, node, 0);
}

void CFBehaviourShadowMapReceiver::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                          const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
    {
        auto* r = static_cast<CFBehaviourShadowMapReceiver*>(target);
        // Only bit 0 comes from the source: a target holding 0b110 copied from a source of 0b1
        // becomes 0b111.
        r->enabledFlags = (r->enabledFlags & ~1u) | (enabledFlags & 1u);
    }
}

void CFBehaviourShadowMapCaster::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                        const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (target && target->IsA(ClassNameHash()))
    {
        auto* c = static_cast<CFBehaviourShadowMapCaster*>(target);
        c->enabledFlags = (c->enabledFlags & ~1u) | (enabledFlags & 1u);
    }
}

void ShadowReceiverTakeProjector(CFBehaviour* receiver, uint32_t nameHash)
{
    // Ignored for any behaviour that is not a receiver.
    if (receiver && receiver->IsA(CFBehaviourShadowMapReceiver::ClassNameHash()))
        static_cast<CFBehaviourShadowMapReceiver*>(receiver)->projectorHash = nameHash;
}

bool RegisterShadowMapBehaviourClasses()
{
    // The &= keeps going, so all three registrations are attempted even after a failure, and the
    // result is false if any one failed.
    bool ok = RegisterBehaviourClass("CFBehaviourShadowMapProjector", uint32_t(sizeof(CFBehaviourShadowMapProjector)),
                                     uint32_t(alignof(CFBehaviourShadowMapProjector)), 1,
                                     CreateBehaviourOf<CFBehaviourShadowMapProjector>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourShadowMapReceiver", uint32_t(sizeof(CFBehaviourShadowMapReceiver)),
                                 uint32_t(alignof(CFBehaviourShadowMapReceiver)), 1,
                                 CreateBehaviourOf<CFBehaviourShadowMapReceiver>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourShadowMapCaster", uint32_t(sizeof(CFBehaviourShadowMapCaster)),
                                 uint32_t(alignof(CFBehaviourShadowMapCaster)), 1,
                                 CreateBehaviourOf<CFBehaviourShadowMapCaster>) != nullptr;
    return ok;
}
