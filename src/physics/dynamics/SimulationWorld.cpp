// Simulation settings: the scale and step derivations, gravity, rest thresholds and listeners.
#include "physics/dynamics/SimulationWorld.h"

#include "kernel/services/qkLog.h"
#include "physics/dynamics/SimTunables.h"

#include <cmath>
#include <cstring>

namespace
{
// Sets up and retunes a simulation world's settings. qSimulationWorldSetDefaults zeroes the whole
// record, fills fixed defaults and links every list head to itself, so it must run before any
// other call here. qSimulationSetScale rederives the thresholds, gravity, rates and stiffness from
// a length scale and a fixed step, optionally taking a pass mask and step flags from a profile
// table. qSimulationSetFixedStep rescales only the per-step rates. Listeners sit in a ring whose
// head is stored in the world; each node keeps a pointer to the link that points at it.
struct SolverProfile
{
    uint32_t passMask;
    uint32_t stepFlags;
};

constexpr SolverProfile kProfiles[] = {{576, 0}, {600, 0}, {984, 0x100}, {985, 0}, {539, 0x1280}, {792, 0}};
} // namespace

void qSimulationWorldSetDefaults(SimulationWorld* w)
{
    // Every field not assigned below stays zero, including the list heads until they are linked.
    std::memset(static_cast<void*>(w), 0, sizeof *w);
    w->gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    w->stepFlags = 0x8000;
    w->solverPassMask = 576;
    w->penetrationStiffness = 2000.0f;
    w->contactRateA = w->contactRateB = 40.0f;
    w->jointStiffnessBase = 2000.0f;
    w->jointDampingBase = 40.0f;
    w->fixedStep = 1.0f / 120.0f;
    w->epsilonRate = 1e-10f;
    w->maxLinearAccel = 1000000.0f;
    w->maxAngularAccel = 10000.0f;
    w->restLinearSpeed2 = 0.01f;
    w->restAngularSpeed2 = 0.25f;
    w->restLinearAccel2 = 25.0f;
    w->restAngularAccel2 = 1600.0f;
    w->lengthScale = 0.0f;
    w->lengthValue = 0.0f;
    w->solverTolerance[0] = 1.0f;
    w->solverTolerance[1] = 0.1f;
    w->solverTolerance[2] = 1.0f;
    w->restTime = 0.5f;
    w->restDrift2 = 0.01f;
    w->restTurn = 0.1f;
    w->integrator = nullptr;
    // An empty listener ring: the head points to itself, so insertion can always dereference the
    // first node.
    w->listeners.next = &w->listeners;
    w->listeners.prevLink = &w->listeners.next;
    w->listeners.callback = nullptr;
    w->listeners.user = nullptr;
    // Active ring: head, then the system sublist's head; bodies go after either.
    w->activeHead.activeNext = &w->systemHead;
    w->activeHead.activePrev = &w->systemHead;
    w->systemHead.activeNext = &w->activeHead;
    w->systemHead.activePrev = &w->activeHead;
    w->secondHead.secondNext = w->secondHead.secondPrev = &w->secondHead;
    w->allHead.allNext = w->allHead.allPrev = &w->allHead;
    w->jointHead.nextJoint = w->jointHead.prevJoint = &w->jointHead;
    w->contactLast = -1;
    w->velocityMultipliers[0] = w->velocityMultipliers[1] = w->velocityMultipliers[2] = 1.0f;
    w->thread.thread = std::thread::id();
}

bool qSimulationFixedStepValid(float step)
{
    // Rejects NaN, infinities and steps below kSimulationMinFixedStep.
    return std::isfinite(step) && step >= kSimulationMinFixedStep;
}

int qSimulationSetScale(SimulationWorld* w, int profile, float s, float lengthValue, float h)
{
    if (!qSimulationFixedStepValid(h))
    {
        qkLog("qSimulationSetScale: fixed step %g refused; the world keeps its step %g\n", double(h),
              double(w->fixedStep));
        // A refused step falls back to the current one; the scale is still applied.
        h = w->fixedStep;
    }
    w->lengthScale = s;
    w->lengthValue = lengthValue;
    // Squared thresholds grow with s squared; with s = 2 the rest speed is 0.2, stored as 0.04.
    w->restLinearSpeed2 = s * s * 0.1f * 0.1f;
    w->restAngularSpeed2 = 0.25f;
    w->restLinearAccel2 = s * s * 25.0f;
    w->restAngularAccel2 = 1600.0f;
    const float drift = 0.1f * s;
    w->restDrift2 = drift * drift;
    w->restTurn = 0.1f;
    w->gravity.x = 0.0f;
    w->gravity.y = -9.8f * s;
    w->gravity.z = 0.0f;
    // With h = 1/120, r = 120, so epsilonRate is 0.024 and both contact rates and the joint
    // damping base become 90.
    const float r = 1.0f / h;
    w->epsilonRate = 0.0002f * r;
    SimJointPointSpacing = 0.25f * s;
    w->stepFlags = 0;
    w->solverPassMask = 0;
    w->jointDampingBase = w->contactRateA = w->contactRateB = 0.75f * r;
    w->maxLinearAccel = 100.0f * s;
    w->maxAngularAccel = 100.0f;
    // Stiffness falls as the step grows; h = 1/120 (about 0.00833) lands in the third band, giving
    // 1500.
    if (h < 0.005f)
        w->jointStiffnessBase = 2000.0f;
    else if (h < 0.007142857f)
        w->jointStiffnessBase = 1800.0f;
    else if (h < 0.009090909f)
        w->jointStiffnessBase = 1500.0f;
    else if (h < 0.0125f)
        w->jointStiffnessBase = 1200.0f;
    else
        w->jointStiffnessBase = 800.0f;
    w->penetrationStiffness = 2000.0f;
    // An out-of-range profile leaves the mask and flags at zero but is still returned.
    if (profile >= 0 && profile < int(sizeof kProfiles / sizeof kProfiles[0]))
    {
        w->solverPassMask = kProfiles[profile].passMask;
        w->stepFlags = kProfiles[profile].stepFlags;
    }
    // With s = 2, middle is 0.002 and the first tolerance 0.004.
    const float middle = 0.001f * s;
    w->solverTolerance[0] = s * middle;
    w->solverTolerance[1] = middle;
    w->solverTolerance[2] = 0.001f;
    w->fixedStep = h;
    return profile;
}

void qSimulationSetGravity(SimulationWorld* w, const Vec4& g)
{
    w->gravity = g;
    // Only an exactly zero vector sets the no-gravity flag.
    if (g.x == 0.0f && g.y == 0.0f && g.z == 0.0f)
        w->stepFlags |= SimStepNoGravity;
    else
        w->stepFlags &= ~SimStepNoGravity;
}

SimulationWorld* qSimulationSetPenetrationStiffness(SimulationWorld* w, float value)
{
    w->penetrationStiffness = value;
    return w;
}

SimulationWorld* qSimulationSetFixedStep(SimulationWorld* w, float h)
{
    if (!qSimulationFixedStepValid(h))
    {
        qkLog("qSimulationSetFixedStep: fixed step %g refused; the world keeps its step %g\n", double(h),
              double(w->fixedStep));
        return w;
    }
    const float newRate = 1.0f / h;
    const float oldRate = 1.0f / w->fixedStep;
    // The ratio is old step over new step: going from 1/60 to 1/120 doubles every rate; the
    // stiffness bases are left as they are.
    const float ratio = newRate / oldRate;
    w->epsilonRate *= ratio;
    w->jointDampingBase *= ratio;
    w->contactRateA *= ratio;
    w->contactRateB *= ratio;
    w->fixedStep = h;
    return w;
}

SimIntegrateFn qSimulationSetIntegrator(SimulationWorld* w, SimIntegrateFn callback)
{
    w->integrator = callback;
    return callback;
}

void qSimulationSetRestThresholds(SimulationWorld* w, float a, float b, float c, float d, float t, float f,
                                  float turn)
{
    w->restLinearSpeed2 = a * a;
    w->restAngularSpeed2 = b * b;
    w->restLinearAccel2 = c * c;
    w->restAngularAccel2 = d * d;
    // A time of zero or less leaves the timing flag and restTime unchanged.
    if (t > 0.0f)
    {
        w->stepFlags |= SimStepRestTiming;
        w->restTime = t;
    }
    w->restDrift2 = f * f;
    w->restTurn = turn;
}

SimulationListener* qSimulationAddRemoveListener(SimulationWorld* w, SimulationListener* node)
{
    SimulationListener* first = w->listeners.next;
    // Insertion at the front: the node's prevLink names the head's next, which lets removal work
    // without the world.
    node->prevLink = &w->listeners.next;
    node->next = first;
    first->prevLink = &node->next;
    w->listeners.next = node;
    return node;
}

SimulationListener* qSimulationRemoveListener(SimulationListener* node)
{
    // A null next marks a node outside the ring; clearing both links makes a second removal do
    // nothing.
    if (node->next)
    {
        node->next->prevLink = node->prevLink;
        *node->prevLink = node->next;
        node->next = nullptr;
        node->prevLink = nullptr;
    }
    return node;
}
