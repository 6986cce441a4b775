// The actor particle system: every live particle is drawn as the system's one actor instance, moved to
// the particle, turned, scaled by its size and faded with it ("DefaultActorParticleSystem").
#pragma once

#include "effects/CFBehaviourParticleSystem.h"
#include "world/Transform.h"

class CFActorResource;

struct ActorParticleParams
{
    ParticleResourceName actor; // Actor 0xD2AFBEDE
};

// The row "DefaultActorParticleSystem" appends.
const ParticleParamRow* ActorParticleParamRows(uint32_t* count);

// Where and how the instance is drawn for one particle.
struct ActorParticlePose
{
    Vec4 position;
    float rotation; // Euler (rotation, rotation, 0)
    float scale;    // size x 0.01 on every axis
    float opacity;
};

constexpr uint32_t kActorParticleCreateFlags = 0x40414;

class CFBehaviourActorParticleSystem : public CFBehaviourParticleSystem
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourParticleSystem, "CFBehaviourActorParticleSystem")

  public:
    // Makes the instance for an actor name hash with the creation flags; the real one builds a
    // CFActorResource. Tests put a fake here.
    using CreateInstanceFn = CFActorResource* (*)(uint32_t nameHash, uint32_t flags);
    static CreateInstanceFn createInstance;

    explicit CFBehaviourActorParticleSystem(CFWorldNode* node);
    ~CFBehaviourActorParticleSystem() override; // releases the instance
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    // As the particle system, then a new instance (the earlier one released first), except for the stock
    // lit class, which draws its particles itself.
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Render2(CFDisplayContext* context) override;

    // The pose of one particle with the fade reciprocals given.
    ActorParticlePose PoseOf(const ParticleRecord& p, float inFade, float outFade) const;
    // Sets the instance transform to the pose; answers whether the instance may be seen (then it drew).
    virtual bool DrawInstanceAt(const ActorParticlePose& pose);

    // Points the instance at this system's transform; systems of the same actor share one instance.
    void ClaimInstance();
    // Lets go of the instance, leaving it no pointer into this system.
    void DropInstance();

    ActorParticleParams actorParams;
    CFActorResource* actorInstance = nullptr;
    Transform instanceTransform; // the instance's owner frame
};
