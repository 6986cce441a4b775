// The area particle system: box emission and a shared drift.
#include "effects/CFBehaviourAreaParticleSystem.h"

#include <cstddef>

#include "effects/EffectRandom.h"

// Each row is an offset into AreaParticleParams read as a float, and the rows are in X, Z, Y
// order.
static const ParticleParamRow kAreaParticleRows[] = {
    {"AreaSizeX", 0x30800EDCu, PPK_FLOAT, uint16_t(offsetof(AreaParticleParams, areaSizeX))},
    {"AreaSizeZ", 0x78DBDC87u, PPK_FLOAT, uint16_t(offsetof(AreaParticleParams, areaSizeZ))},
    {"AreaSizeY", 0xAED9AEF0u, PPK_FLOAT, uint16_t(offsetof(AreaParticleParams, areaSizeY))},
    {"DriftSpeed", 0xBC623D96u, PPK_FLOAT, uint16_t(offsetof(AreaParticleParams, driftSpeed))},
};

const ParticleParamRow* AreaParticleParamRows(uint32_t* count)
{
    if (count)
        *count = uint32_t(sizeof(kAreaParticleRows) / sizeof(kAreaParticleRows[0]));
    return kAreaParticleRows;
}

CFBehaviourAreaParticleSystem::CFBehaviourAreaParticleSystem(CFWorldNode* nodeIn) : CFBehaviourParticleSystem(nodeIn)
{
}

void CFBehaviourAreaParticleSystem::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviourParticleSystem::ApplyParameters(entityClass, context);
    uint32_t count = 0;
    const ParticleParamRow* rows = AreaParticleParamRows(&count);
    ReadParticleParams(GetEntityClass(1), rows, count, &area);
}

void CFBehaviourAreaParticleSystem::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourParticleSystem::InitialiseStage(world, stage);
    // The working sizes are copied at each initialise stage, and a new drift is drawn each time.
    areaSizeX = area.areaSizeX;
    areaSizeZ = area.areaSizeZ;
    areaSizeY = area.areaSizeY;
    RandomiseDrift();
}

void CFBehaviourAreaParticleSystem::RandomiseDrift()
{
    const double r1 = EffectUnitRandom(), r2 = EffectUnitRandom(), r3 = EffectUnitRandom();
    // Each draw r becomes (2r - 1) times driftSpeed, so r 0.75 with speed 4 gives 2. The first
    // draw goes to z, the second to y and the third to x.
    drift.z = float((2.0 * r1 - 1.0) * area.driftSpeed);
    drift.y = float((2.0 * r2 - 1.0) * area.driftSpeed);
    drift.x = float((2.0 * r3 - 1.0) * area.driftSpeed);
    drift.w = 1.0f;
}

void CFBehaviourAreaParticleSystem::PlaceStart(ParticleRecord* p, const Vec4&, float)
{
    const double r1 = EffectUnitRandom(), r2 = EffectUnitRandom(), r3 = EffectUnitRandom();
    const float scale = params.scale;
    // The position already in the record is offset by (0.5 - r) times size times scale, and the
    // direction and time arguments are unused. With areaSizeX 10, scale 2 and r 0.25, x moves by
    // 5.
    p->position.x += float((0.5 - r3) * areaSizeX * scale);
    p->position.y += float((0.5 - r2) * areaSizeY * scale);
    p->position.z += float((0.5 - r1) * areaSizeZ * scale);
}

void CFBehaviourAreaParticleSystem::AddSharedVelocity(ParticleRecord* p)
{
    // The same drift is added to every particle's velocity, and w is left unchanged.
    p->velocity.x += drift.x;
    p->velocity.y += drift.y;
    p->velocity.z += drift.z;
}

void CFBehaviourAreaParticleSystem::ScatterParticles()
{
    if (!particles)
        return;
    // Unlike PlaceStart, this sets absolute positions around the node position and replaces
    // whatever the particles held.
    const Vec4 P = NodePosition();
    const float scale = params.scale;
    for (int32_t i = 0; i < count; ++i)
    {
        const double r1 = EffectUnitRandom(), r2 = EffectUnitRandom(), r3 = EffectUnitRandom();
        ParticleRecord& p = particles[i];
        p.position.x = float(P.x + (0.5 - r3) * areaSizeX * scale);
        p.position.y = float(P.y + (0.5 - r2) * areaSizeY * scale);
        p.position.z = float(P.z + (0.5 - r1) * areaSizeZ * scale);
    }
}
