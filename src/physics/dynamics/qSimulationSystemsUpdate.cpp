// The per-system update of a sub-step.
#include "physics/dynamics/qSimulationSystemsUpdate.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimParticles.h"
#include "physics/dynamics/qSimSystem.h"

namespace
{
// Follows the body: position plus its rotation applied to followOffset, then its orientation times
// followRotation.
void SuFollow(SimulationSystem* s)
{
    const SimulationBody* f = s->followBody;
    Vec4 offset;
    qmQuatRotateVector(offset, f->orientation, s->followOffset);
    const Vec4 p = {f->position.x + offset.x, f->position.y + offset.y, f->position.z + offset.z, 1.0f};
    qSimSystemSetPosition(s, p, 0, 0);
    Quaternion q;
    qmQuatMultiply(q, f->orientation, s->followRotation);
    qSimSystemSetTransform(s, q, 0, 0);
}
} // namespace

void qSimulationSystemsUpdate(SimulationWorld* w, float dt)
{
    SimulationSystem* head = w->systemList;
    if (!head)
        return;
    for (SimulationSystem* s = head->listNext; s && s != head; s = s->listNext)
    {
        if (s->followBody)
            SuFollow(s);
        if (s->rootBody && s->rootBody->bounds && qCollisionNodeValid(s->nodes[0]) &&
            !qCollisionNodeWorld(s->nodes[0]))
        {
            s->bounds.min = s->rootBody->bounds->min;
            s->bounds.max = s->rootBody->bounds->max;
        }
        if (s->kind == SimKindParticles)
            qSimParticleSystemUpdate(s, dt);
        else if (s->kind == SimKindFluid)
        {
            s->addedVolume = 0.0f;
            s->surfaceHeight = s->waterDepth;
        }
    }
}
