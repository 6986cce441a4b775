// One step of a simulation system with its own clock: the system's callback, every step or at a fixed
// interval of that clock, then its integration and the constraint passes of alternating direction.
#pragma once

#include <cstdint>

struct SimulationSystem;

// System flag bits the timed step reads.
enum : uint32_t
{
    SimSystemConstraintPasses = 0x20, // run subStepCount constraint passes per step
    SimSystemPassParity = 0x100,      // direction of the next pass, toggled after each
};

// The integration and the passes go through SimWorldHooks. The interval callback runs at most once for
// each whole interval the clock passed (strictly beyond it); a clock set back restarts the interval.
void qSimSystemStepTimed(SimulationSystem* system, float dt);
