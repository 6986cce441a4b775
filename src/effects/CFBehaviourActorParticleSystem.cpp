// The actor particle system: one actor instance drawn at every particle.
#include "effects/CFBehaviourActorParticleSystem.h"

#include <cstddef>

#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

// The single row maps the Actor parameter to the actor field's offset, and ReadParticleParams
// fills actorParams from it.
static const ParticleParamRow kActorParticleRows[] = {
    {"Actor", 0xD2AFBEDEu, PPK_RESOURCE_NAME, uint16_t(offsetof(ActorParticleParams, actor))},
};

const ParticleParamRow* ActorParticleParamRows(uint32_t* count)
{
    if (count)
        *count = 1;
    return kActorParticleRows;
}

// The default factory makes an actor resource with no package for the name hash and flags.
static CFActorResource* CreateActorParticleInstance(uint32_t nameHash, uint32_t flags)
{
    return new CFActorResource(RES_NO_PACKAGE, nameHash, 0, flags, 0);
}

CFBehaviourActorParticleSystem::CreateInstanceFn CFBehaviourActorParticleSystem::createInstance =
    CreateActorParticleInstance;

CFBehaviourActorParticleSystem::CFBehaviourActorParticleSystem(CFWorldNode* nodeIn) : CFBehaviourParticleSystem(nodeIn)
{
    SetPhaseFlags(0x4000, 0x4000, nodeIn && nodeIn->data);
    instanceTransform.Init(0, nullptr, nullptr);
}

CFBehaviourActorParticleSystem::~CFBehaviourActorParticleSystem()
{
    // Dropping here detaches a shared instance from this system's transform before the transform
    // is destroyed.
    DropInstance();
}

void CFBehaviourActorParticleSystem::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviourParticleSystem::ApplyParameters(entityClass, context);
    // Parameters are read from the class that GetEntityClass(1) returns, after the base has
    // applied its own.
    ReadParticleParams(GetEntityClass(1), kActorParticleRows, 1, &actorParams);
}

void CFBehaviourActorParticleSystem::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviourParticleSystem::Activate(world, a, b);
    CFEntityClass* ec = GetEntityClass(1);
    // The hash is computed once, on the first activation.
    static const uint32_t kLitStock = qkNameHash("ec_stock_lit_actor_particle_system");
    // The stock lit class returns before DropInstance, so an instance it already holds is kept and
    // none is made.
    if (ec && ec->classHash == kLitStock)
        return;
    // A second activation would otherwise keep the first instance for good.
    DropInstance();
    if (!createInstance)
        return;
    // A null factory or a null result leaves actorInstance null, and Render2 then draws nothing.
    CFActorResource* made = createInstance(actorParams.actor.nameHash, kActorParticleCreateFlags);
    if (!made)
        return;
    // A shared instance of the same actor already registered is answered instead, and ours deleted.
    CFResource* kept =
        made->AssignPackage(RES_NO_PACKAGE, RES_NO_PACKAGE, int32_t(actorParams.actor.packageWord), true, true);
    actorInstance = kept ? static_cast<CFActorResource*>(kept) : made;
    // The transform is claimed only once the kept instance is known.
    ClaimInstance();
}

void CFBehaviourActorParticleSystem::ClaimInstance()
{
    if (!actorInstance)
        return;
    // The instance reads its owner frame through these pointers into this object, so DropInstance
    // must run before this system goes away.
    actorInstance->m_owner.flags = &instanceTransform.flags;
    actorInstance->m_owner.position = &instanceTransform.position;
    actorInstance->m_owner.rotation = &instanceTransform.rotation;
    actorInstance->m_owner.scale = &instanceTransform.scale;
}

void CFBehaviourActorParticleSystem::DropInstance()
{
    // Only the position pointer is checked below. ClaimInstance sets all four pointers together,
    // so a match means the frame is ours.
    if (!actorInstance)
        return;
    // Another system may still draw the shared instance: it must not keep reading our transform.
    if (actorInstance->m_owner.position == &instanceTransform.position)
        actorInstance->m_owner = ActorOwnerView{};
    actorInstance->Release();
    actorInstance = nullptr;
}

ActorParticlePose CFBehaviourActorParticleSystem::PoseOf(const ParticleRecord& p, float inFade, float outFade) const
{
    ActorParticlePose pose;
    pose.position = p.position;
    pose.rotation = p.rotation;
    // Size is scaled by 0.01, so size 50 draws at half scale on every axis.
    pose.scale = p.size * 0.01f;
    pose.opacity = 1.0f;
    // Life counts down from lifeAtBirth, and fade-out is checked first: fadeOutTime 2 with life
    // 0.5 gives opacity 0.25. Otherwise, within fadeInTime of birth, opacity is the elapsed time
    // over fadeInTime.
    if (params.fadeOutTime > p.life)
        pose.opacity = outFade * p.life;
    else if (p.lifeAtBirth < p.life + params.fadeInTime)
        pose.opacity = (p.lifeAtBirth - p.life) * inFade;
    return pose;
}

bool CFBehaviourActorParticleSystem::DrawInstanceAt(const ActorParticlePose& pose)
{
    // The transform is updated before the instance check, so it follows the particle even when
    // nothing draws.
    instanceTransform.SetPosition(pose.position);
    instanceTransform.flags |= TRANSFORM_CHANGED;
    instanceTransform.SetRotationEuler(pose.rotation, pose.rotation, 0.0f);
    instanceTransform.SetScale(pose.scale, pose.scale, pose.scale);
    if (!actorInstance || !actorInstance->m_instance)
        return false;
    // The model's sphere as a box in the instance's frame: outside the view costs no draw.
    Matrix44 m;
    instanceTransform.GetMatrix(m);
    // A radius of 0 or less skips culling, so the instance always draws.
    const float r = actorInstance->m_boundRadius;
    if (r > 0.0f && !qdClipBox(m, -r, r, -r, r, -r, r))
        return false;
    ClaimInstance(); // a shared instance draws from the transform of the system drawing it
    // Opacity is set on the possibly shared instance just before passes 1, 2 and 4 run in that
    // order.
    actorInstance->m_alpha = pose.opacity;
    actorInstance->RenderPass(1, 0.0f, nullptr);
    actorInstance->RenderPass(2, 0.0f, nullptr);
    actorInstance->RenderPass(4, 0.0f, nullptr);
    return true;
}

void CFBehaviourActorParticleSystem::Render2(CFDisplayContext*)
{
    if (!(particleFlags & PARTICLES_LIVE) || !actorInstance || !particles)
        return;
    // When the node cannot apply its own render states, depth test is set to 2 here.
    if (!node || !node->data || !node->ApplyRenderStates())
        qdSetRenderState(QD_RS_DEPTH_TEST, 2, 0);
    qdSetProjectionMode(1, 0);
    // The reciprocals are computed once per frame, and a zero fade time gives 0 instead of a
    // division by zero.
    const float inFade = params.fadeInTime != 0.0f ? 1.0f / params.fadeInTime : 0.0f;
    const float outFade = params.fadeOutTime != 0.0f ? 1.0f / params.fadeOutTime : 0.0f;
    // Every one of count particles is attempted, and the culling result is ignored.
    for (int32_t i = 0; i < count; ++i)
        DrawInstanceAt(PoseOf(particles[i], inFade, outFade));
}
