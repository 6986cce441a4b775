// The area particle system: particles start at random points of a box around the node and all carry
// one drift velocity drawn per initialisation ("DefaultAreaParticleSystem").
#pragma once

#include "effects/CFBehaviourParticleSystem.h"

struct AreaParticleParams
{
    float areaSizeX = 50.0f;
    float areaSizeZ = 50.0f;
    float areaSizeY = 50.0f;
    float driftSpeed = 20.0f;
};

// The four rows "DefaultAreaParticleSystem" appends.
const ParticleParamRow* AreaParticleParamRows(uint32_t* count);

class CFBehaviourAreaParticleSystem : public CFBehaviourParticleSystem
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourParticleSystem, "CFBehaviourAreaParticleSystem")

  public:
    explicit CFBehaviourAreaParticleSystem(CFWorldNode* node);
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    // The particle system's stages, then at every stage the box from the parameters and a new drift.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    // Every live particle to a new random point of the box around the node, in world coordinates.
    virtual void ScatterParticles();
    // Draws z, y and x of the drift in that order.
    virtual void RandomiseDrift();

    AreaParticleParams area;
    float areaSizeX = 0.0f, areaSizeZ = 0.0f, areaSizeY = 0.0f;
    Vec4 drift = {0.0f, 0.0f, 0.0f, 1.0f};

  protected:
    float DrawStartRadius() override { return 0.0f; } // no radius and no draw for it
    void PlaceStart(ParticleRecord* p, const Vec4& direction, float radius) override;
    void AddSharedVelocity(ParticleRecord* p) override;
};
