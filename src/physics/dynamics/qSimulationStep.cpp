// The fixed-step accumulator, the sub-step loop and the sub-step pipeline.
#include "physics/dynamics/qSimulationStep.h"

#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/dynamics/ImpactRecord.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qContactResponse.h"
#include "physics/dynamics/qImpacts.h"
#include "physics/dynamics/qSimSystemActorJobs.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationIntegrate.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationStages.h"
#include "physics/dynamics/qSimulationSystemsUpdate.h"
#include "physics/dynamics/qSolverPasses.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
// The impact list of the contact response: one entry per gathered contact slot, same index. It grows to the
// largest contact array stepped on this thread and is then reused, so a step allocates nothing.
thread_local std::vector<ImpactRecord> tImpacts;

} // namespace

void qSimulationReleaseStepScratch()
{
    std::vector<ImpactRecord>().swap(tImpacts);
    qImpactsReleaseScratch();
}

namespace
{
// An impact answered through the world's raw-contact response on the slot it was made from.
void SpAnswerSlot(SimulationWorld* w, ImpactRecord* impact, float weight)
{
    const ptrdiff_t i = impact - w->impacts;
    if (i < 0 || i >= w->contactSlotCount || !w->contactCallbacks.rawResponse)
        return;
    w->contactCallbacks.rawResponse(w, &w->contactSlots[i], weight);
}

float SpRespondList(SimulationWorld* w, float dt)
{
    if (w->stepFlags & SimStepOneSubStep)
    {
        qSimulationRespondAll(w);
        return dt;
    }
    qSimulationRespondResting(w, dt);
    return qSimulationAdvanceToImpact(w, dt);
}

// Stage 16 over the gathered contacts; returns the time consumed. Without any, the world's own impact list
// (if it was given one) is answered.
float SpRespond(SimulationWorld* w, float dt)
{
    const int n = w->contactSlotCount;
    if (n <= 0 || !w->contactSlots)
        return SpRespondList(w, dt);
    if (tImpacts.size() < size_t(n))
        tImpacts.resize(size_t(w->contactCapacity > n ? w->contactCapacity : n));
    for (int i = 0; i < n; ++i)
    {
        const WorldContact& slot = w->contactSlots[i];
        ImpactRecord& r = tImpacts[size_t(i)];
        r.record = slot.record;
        Vec4 v;
        qContactRelativeVelocity(v, w, slot.bodyA, slot.bodyB, slot.record.point, 0);
        r.relativeVelocity[0] = v.x;
        r.relativeVelocity[1] = v.y;
        r.relativeVelocity[2] = v.z;
        // Slots that are no longer valid or are taken by another consumer are never answered here.
        const bool open =
            (slot.flags & WorldContactValid) && !(slot.link != 0 && (slot.flags & WorldContactOwned));
        r.handled = open ? 0u : 0x1u;
        r.bodyA = slot.bodyA;
        r.bodyB = slot.bodyB;
        r.next = nullptr;
    }
    SimContactResponseFn own = w->contactResponse;
    ImpactRecord* const list = w->impacts;
    const int listCount = w->impactCount;
    w->impacts = tImpacts.data();
    w->impactCount = n;
    if (!own)
        w->contactResponse = SpAnswerSlot;
    const float used = SpRespondList(w, dt);
    // A pair the response moved apart hands its contacts' remaining depth on to the records built from them.
    for (int i = 0; i < n; ++i)
        w->contactSlots[i].record.depth = tImpacts[size_t(i)].record.depth;
    w->contactResponse = own;
    w->impacts = list;
    w->impactCount = listCount;
    return used;
}

// The linked model's flag asking for its matrices after the frame's last fixed step.
constexpr uint16_t SpModelRebuildsMatrices = 0x4;

SimulationBody* SpFirstAwake(SimulationWorld* w)
{
    SimulationBody* b = w->activeHead.activeNext;
    while (b && b != &w->activeHead && qSimulationIsListHead(w, b))
        b = b->activeNext;
    return b;
}

SimulationBody* SpNextAwake(SimulationWorld* w, SimulationBody* b)
{
    SimulationBody* n = b->activeNext;
    while (n && n != &w->activeHead && qSimulationIsListHead(w, n))
        n = n->activeNext;
    return n;
}

// The sub-steps one frame may run: a fixed step far shorter than the frame, or a frame far longer than
// the step, would otherwise keep the frame from ending. What does not fit is dropped.
constexpr int kMaxSubStepsPerFrame = 10;

// The most sub-steps one fixed step may be cut into.
int SpSubStepsOfFixedStep(const SimulationWorld* w)
{
    return (w->stepFlags & SimStepOneSubStep) || w->subStepCount <= 1 ? 1 : w->subStepCount;
}

// The frame's time beyond its sub-steps is dropped, said at most once a second of frame time.
void SpDropBacklog(SimulationWorld* w, int count)
{
    if (w->dropLineQuiet <= 0.0f)
    {
        qkLog("qSimulationStep: %d sub-steps run, %g s of simulation time dropped\n", count,
              double(w->accumulator));
        w->dropLineQuiet = 1.0f;
    }
    w->accumulator = 0.0f;
}

int SpFixedStep(SimulationWorld* w, float step, uint32_t solverMode, int most);
} // namespace

void qSimulationWriteBackNodes(SimulationWorld* w, float dt)
{
    (void)dt;
    // Linked bodies stand at the head of the awake list; the first unlinked body ends the walk. Moving the
    // nodes is the node layer's; here the bodies' poses are made current and their models follow them.
    // A paused world has no step displacement to hand on (the last one would be added again every frame).
    const bool moved = !(w->stepFlags & SimStepPaused);
    for (SimulationBody* b = SpFirstAwake(w); b && b != &w->activeHead; b = SpNextAwake(w, b))
    {
        if (!(b->flags & BodyNodeLinked))
            break;
        if (b->system || !b->nodeLink || (b->nodeLink->flags & 0x11u) != 0x11u)
            continue;
        b->predictedPosition = b->position;
        b->predictedOrientation = b->orientation;
        ActorInstance* model = b->nodeLink->model;
        if (!moved || !model)
            continue;
        model->position.x += b->position.x - b->previousPosition.x;
        model->position.y += b->position.y - b->previousPosition.y;
        model->position.z += b->position.z - b->previousPosition.z;
        if (b->tag == 0 && (model->flags & SpModelRebuildsMatrices) && (w->stepFlags & 0x40000u))
            qActorUpdateTransform(model, 1);
    }
}

int qSimulationStep(SimulationWorld* w, float dt, int32_t flags, uint32_t solverMode)
{
    if (!w)
        return 0;
    if (!std::isfinite(dt) || dt < 0.0f)
    {
        qkLog("qSimulationStep: frame time %g refused; no step\n", double(dt));
        return 0;
    }
    if (flags >= 0)
        w->stepFlags = uint32_t(flags);
    if (w->stepFlags & SimStepPaused)
    {
        if (!(w->stepFlags & SimStepActorLinksOff))
        {
            qSimulationWriteBackNodes(w, dt);
            qSimulationUpdateActorsFromSystems(w);
        }
        return 0;
    }
    w->stepFlags |= SimStepFirstFixed;
    w->frameTime = dt;
    if (!(w->stepFlags & (SimStepNoDrive | SimStepActorLinksOff)))
        qSimulationDriveLinkedBodies(w);
    const double threshold = double(w->fixedStep) * double(0.02f);
    w->accumulator += dt;
    w->dropLineQuiet = w->dropLineQuiet > dt ? w->dropLineQuiet - dt : 0.0f;
    int count = 0;
    while (double(w->accumulator) > threshold)
    {
        const float rest = w->accumulator - w->fixedStep;
        // The frame's last fixed step is the one that empties the accumulator or may spend the rest of the
        // frame's sub-steps; it gets no more sub-steps than are left.
        const int left = kMaxSubStepsPerFrame - count;
        const bool last = double(rest) <= threshold || left <= SpSubStepsOfFixedStep(w);
        if (last)
            w->stepFlags |= SimStepLastFixed;
        else
            w->stepFlags &= ~SimStepLastFixed;
        count += SpFixedStep(w, w->fixedStep, solverMode, left);
        w->worldTime += w->fixedStep;
        w->stepFlags &= ~SimStepFirstFixed;
        w->accumulator = rest;
        if (last)
        {
            if (double(rest) > threshold)
                SpDropBacklog(w, count);
            break;
        }
    }
    w->stepFlags &= ~(SimStepFirstFixed | SimStepLastFixed);
    if (!(w->stepFlags & SimStepActorLinksOff))
        qSimulationUpdateActorsFromSystems(w);
    // The snap clears what rounding leaves after steps; a short frame that ran none keeps its time.
    if (count > 0 && std::fabs(double(w->accumulator)) < threshold)
        w->accumulator = 0.0f;
    return count;
}

int qSimulationFixedStep(SimulationWorld* w, float step, int32_t flags, uint32_t solverMode)
{
    (void)flags;
    return SpFixedStep(w, step, solverMode, SpSubStepsOfFixedStep(w));
}

namespace
{
int SpFixedStep(SimulationWorld* w, float step, uint32_t solverMode, int most)
{
    int n;
    const int subSteps = SpSubStepsOfFixedStep(w) < most ? SpSubStepsOfFixedStep(w) : most;
    if (subSteps <= 1)
    {
        n = 1;
        w->stepFlags |= SimStepLastSubStep;
    }
    else
    {
        n = subSteps - 1;
        w->stepFlags &= ~SimStepLastSubStep;
    }
    float left = step;
    int i = 0;
    do
    {
        if (i >= n)
            w->stepFlags |= SimStepLastSubStep;
        left = float(double(left) - double(qSimulationSubStep(w, left, int32_t(w->stepFlags), solverMode)));
        ++i;
        // The last sub-step consumes everything left; nothing runs past it.
    } while (left > 0.0f && i <= n);
    w->stepFlags &= ~SimStepLastSubStep;
    if (!(w->stepFlags & SimStepActorLinksOff))
        qSimulationWriteBackNodes(w, step);
    if (w->stepDoneCallback)
        w->stepDoneCallback(w);
    return i;
}
} // namespace

float qSimulationSubStep(SimulationWorld* w, float dt, int32_t flags, uint32_t solverMode)
{
    (void)flags;
    w->subStepTime = dt;
    w->solverMode = solverMode;
    for (SimulationBody* b = SpFirstAwake(w); b && b != &w->activeHead;)
    {
        SimulationBody* next = SpNextAwake(w, b);
        qSimulationPreIntegrate(w, b, &dt);
        b = next;
    }
    qSimulationCheckContacts(w);
    if (w->jointCount > 0)
        qSimulationBreakJoints(w);
    if (w->solverPassMask & 0x40u)
        qContactPrePass(w, dt);
    if (w->jointCount > 0 && (w->solverPassMask & 0x200u))
        qSimulationJointDrives(w, dt);
    if (w->springCount > 0)
        qSimulationSprings(w, dt);
    qSimulationApplyForces(w, dt);
    if (!(w->stepFlags & SimStepActorLinksOff))
        qSimulationSystemsFromActors(w, dt);
    if (w->solverPassMask & 0x3Fu)
        qSimulationSolveConstraints(w);
    if (w->systemCount > 0)
        qSimulationSystemsUpdate(w, dt);
    qSimulationBodyPass(w, dt);
    qSimulationCollisionPass(w);
    qSimulationReduceContacts(w);
    qContactPairCallbacks(w);
    const float used = SpRespond(w, dt);
    for (SimulationBody* b = SpFirstAwake(w); b && b != &w->activeHead;)
    {
        SimulationBody* next = SpNextAwake(w, b);
        if (!(b->flags & BodyDiscardForces))
            qBodyPostStepUpdate(b);
        b = next;
    }
    if (w->solverPassMask & 0x80u)
        qContactPostPass(w);
    // Records are built from what this pass gathered, not from the records already held.
    if (w->contactSlotCount > 0)
        qSimulationBuildContacts(w);
    return used;
}
