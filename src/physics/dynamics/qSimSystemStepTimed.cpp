// The timed step of a simulation system.
#include "physics/dynamics/qSimSystemStepTimed.h"

#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qParticle.h"

namespace
{
// The trace points around the passes: the traced particle, when the system traces one.
void StLabel(const SimulationSystem* system, const char* label)
{
    // Both conditions are needed: the trace bit in particleFlags and a traced particle. If either
    // is missing, every label is a no-op.
    if ((system->particleFlags & ParticleSystemTrace) && system->tracedParticle)
        qParticleTrace(system->tracedParticle, label);
}

void StRunCallbacks(SimulationSystem* system, float dt)
{
    // An interval of zero runs the callback once on every step, ignoring the gate, dt and
    // nextCallbackTime.
    if (system->callbackInterval == 0.0f)
    {
        system->callback(system, system->callbackUser);
        return;
    }
    // Once callbackCount reaches callbackGate, interval callbacks stop. So does a zero or negative
    // dt, and a NaN dt too, because the test is negated.
    if (system->callbackCount >= system->callbackGate || !(dt > 0.0f))
        return;
    if (system->nextCallbackTime > system->clock)
    {
        system->nextCallbackTime = 0.0f; // the clock was set back
        return;
    }
    // With nextCallbackTime 1.0, interval 0.5 and clock 2.1, c takes 1.5 and then 2.0, so two
    // calls run and nextCallbackTime ends at 2.0. A c equal to the clock does not fire.
    float c = system->nextCallbackTime + system->callbackInterval;
    while (c < system->clock)
    {
        system->nextCallbackTime = c;
        system->callback(system, system->callbackUser);
        // Both the callback and the interval are read again after each call, so the callback can
        // end the catch-up by clearing either one.
        if (!system->callback || system->callbackInterval == 0.0f)
            break; // the callback changed the system's timing
        c += system->callbackInterval;
    }
}
} // namespace

void qSimSystemStepTimed(SimulationSystem* system, float dt)
{
    if (!system)
        return;
    // The clock advances before the callbacks run, so they compare against this step's time.
    system->clock += dt;
    if (system->callback)
        StRunCallbacks(system, dt);
    StLabel(system, "Pre-integration");
    qSimSystemIntegrate(system, dt);
    StLabel(system, "Post-integration");
    if ((system->flags & SimSystemConstraintPasses) && system->subStepCount >= 1)
    {
        // Each pass gets an equal share of dt, for example 0.02 over 4 sub-steps gives 0.005.
        const float step = dt / float(system->subStepCount);
        for (int32_t i = 0; i < system->subStepCount; ++i)
        {
            StLabel(system, "Pre-constraint");
            qSimSystemConstraintPass(system, step, int(system->flags & SimSystemPassParity));
            StLabel(system, "Post-constraint");
            // The parity bit outlives the step, so with an odd subStepCount the next step's first
            // pass runs in the other direction.
            system->flags ^= SimSystemPassParity;
        }
    }
}
