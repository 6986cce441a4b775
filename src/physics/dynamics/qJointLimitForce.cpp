// Joint cone limit force and damping.
#include "physics/dynamics/qJointLimitForce.h"

#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qContactHelpers.h"
#include "physics/dynamics/qSimVector.h"

void qJointLimitApply(SimulationWorld* w, JointRow* row, SimulationBody* a, SimulationBody* b,
                      JointLimitRecord* lim, float dt)
{
    const Vec4 error = {lim->error.x, lim->error.y, lim->error.z, 1.0f};
    // A sense 1 limit pushes once the tips are at least chord apart, and a sense 0 limit once they
    // are closer than chord, the same split qJointLimitError makes.
    const bool violated = (lim->chord > lim->length) != (lim->sense != 0);
    if (violated)
    {
        if (a)
        {
            const Vec4 lever = qSimSub3(lim->tipAWorld, row->worldAnchorA);
            // Equal and opposite forces of stiffness times error act at the tips, each lever
            // measured from that body's world anchor.
            qBodyAddForceAtPoint(a, lim->stiffness, error, &lever);
        }
        if (b)
        {
            const Vec4 lever = qSimSub3(lim->tipBWorld, row->worldAnchorB);
            qBodyAddForceAtPoint(b, -lim->stiffness, error, &lever);
        }
    }
    const float v2 = lim->violation * lim->violation;
    // Damping is skipped when the world turns it off, when violation squared is not above 0.001
    // (about 0.032 in size), or when neither body exists.
    if ((w->flags & SimWorldNoLimitDamping) || !(v2 > 0.001f) || (!a && !b))
        return;
    const Vec4 p = b ? qSimAdd3(lim->tipBWorld, b->position) : qSimAdd3(a->position, lim->tipAWorld);
    Vec4 v;
    if (a)
        qBodyRelativePointVelocity(v, w, a, b, p, 0);
    else
    {
        qBodyRelativePointVelocity(v, w, b, nullptr, p, 0);
        v = {-v.x, -v.y, -v.z, 1.0f};
    }
    // s is negative only when the relative tip velocity runs against error, and only then is that
    // velocity corrected, scaled by damping times dt.
    const float s = qSimDot3(error, v) / v2;
    if (s < 0.0f)
    {
        const Vec4 correction = qSimScale3(error, s);
        qSimulationCorrectVelocityAtPoint(w, a, b, p, lim->damping * dt, &correction, -1.0f, 0);
    }
}
