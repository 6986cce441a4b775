// Batched pose exchange between systems and their actors.
#include "physics/dynamics/qSimSystemActorJobs.h"

#include "actor/qActorNodes.h"

#include "actor/qActorInstance.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyFollowNode.h"
#include "physics/dynamics/qSimSystemDrive.h"
#include "physics/dynamics/qSimSystemHelpers.h"
#include "physics/dynamics/qSimSystemModes.h"
#include "physics/dynamics/qSimulationStep.h"

namespace
{
constexpr uint32_t AjLinkFollows = 0x1, AjLinkDriven = 0x10, AjLinkRoot = 0x40;

// A batch cut into one contiguous slice per runner (the caller and each worker): a system's update is too
// small to be a task. The tasks are tickets. A runner drains the slice of its own index first, so that a
// system's records stay in the cache of the core that wrote them last frame, then helps drain the others:
// a runner that starts late or runs on a slower core is not waited for while the others idle. Slices are
// drained a few systems at a time through their cursor.
constexpr uint32_t AjStep = 6;

struct alignas(64) AjSlice
{
    std::atomic<uint32_t> next;
    uint32_t end;
};

struct AjSlices
{
    SimulationSystem** systems;
    uint32_t count;
    uint32_t slices;
    ParallelForFunction fn;
    uintptr_t user2;
    AjSlice slice[1 + QK_MAX_WORKERS];
};

// 0 for the caller (any thread outside the worker pool), else 1 + the worker's rank among the live workers:
// ranks, unlike slots, stay below the runner count. A worker keeps its answer for the pool it found it in: the
// rank only picks the slice it drains first, and a look-up takes the pool's lock at the start of every batch.
uint32_t AjRunnerIndex()
{
    WorkerPool* pool = qkGetKernelWorkerPool();
    if (!pool)
        return 0;
    thread_local const WorkerPool* knownPool = nullptr;
    thread_local uint32_t knownIndex = 0;
    if (knownPool == pool)
        return knownIndex;
    // The thread id is a system call each time: ask once per thread.
    thread_local const uint32_t self = qkCurrentThreadId();
    uint32_t index = 0, rank = 0;
    qkEnterLock(&pool->lock);
    for (uint32_t i = 0; i < QK_MAX_WORKERS && !index; ++i)
    {
        if (!pool->slots[i])
            continue;
        ++rank;
        if (pool->slots[i]->threadId.load(std::memory_order_acquire) == self)
            index = rank;
    }
    qkLeaveLock(&pool->lock);
    // Only a worker's answer is kept: a thread outside the pool (or a worker asking before its slot is
    // filled) looks again next time.
    if (index)
    {
        knownPool = pool;
        knownIndex = index;
    }
    return index;
}

void AjDrain(AjSlices* s, AjSlice& slice)
{
    for (;;)
    {
        if (slice.next.load(std::memory_order_relaxed) >= slice.end)
            return;
        const uint32_t lo = slice.next.fetch_add(AjStep, std::memory_order_relaxed);
        if (lo >= slice.end)
            return;
        const uint32_t n = slice.end - lo < AjStep ? slice.end - lo : AjStep;
        s->fn(lo, n, 1, reinterpret_cast<uintptr_t>(s->systems), s->user2);
    }
}

// Every ticket drains all it can: its runner's own slice, then the rest in order.
void AjSliceJob(uint32_t, uint32_t, uint32_t, uintptr_t user1, uintptr_t)
{
    AjSlices* s = reinterpret_cast<AjSlices*>(user1);
    const uint32_t own = AjRunnerIndex();
    if (own < s->slices)
        AjDrain(s, s->slice[own]);
    for (uint32_t k = 0; k < s->slices; ++k)
        AjDrain(s, s->slice[k]);
}

void AjDefaultRunner(const char* name, SimulationSystem** systems, uint32_t count, ParallelForFunction fn,
                     uintptr_t user2)
{
    if (!count)
        return;
    if (!qkTaskPoolExists(0))
    {
        fn(0, count, 1, reinterpret_cast<uintptr_t>(systems), user2);
        return;
    }
    uint32_t slices = 1 + qkGetWantedWorkers(qkGetKernelWorkerPool());
    if (slices > 1 + QK_MAX_WORKERS)
        slices = 1 + QK_MAX_WORKERS;
    if (slices > count)
        slices = count;
    AjSlices s;
    s.systems = systems;
    s.count = count;
    s.slices = slices;
    s.fn = fn;
    s.user2 = user2;
    for (uint32_t k = 0; k < slices; ++k)
    {
        s.slice[k].next.store(uint32_t(uint64_t(k) * count / slices), std::memory_order_relaxed);
        s.slice[k].end = uint32_t(uint64_t(k + 1) * count / slices);
    }
    // One ticket per runner: whoever runs a ticket drains what is left.
    qkParallelFor(0, name, 0, slices, 1, AjSliceJob, reinterpret_cast<uintptr_t>(&s), 0, 0, 1, nullptr);
}

SimSystemJobRunner gAjRunner = AjDefaultRunner;

bool AjStillType(const SimulationSystem* s)
{
    return s->type == 0 || s->type == 1;
}

void AjUpdateActorsJob(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t)
{
    SimulationSystem** systems = reinterpret_cast<SimulationSystem**>(user1);
    for (uint32_t i = start; i < start + count; ++i)
        qSimSystemUpdateActor(systems[i], nullptr);
}

// The job's value: dt's bits in the low word, the step flags in the high one.
uintptr_t AjPack(float dt, uint32_t stepFlags)
{
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof dt);
    __builtin_memcpy(&bits, &dt, sizeof bits);
    return uintptr_t(bits) | (uintptr_t(stepFlags) << 32);
}

void AjFromActorsJob(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t user2)
{
    SimulationSystem** systems = reinterpret_cast<SimulationSystem**>(user1);
    const uint32_t stepFlags = uint32_t(uint64_t(user2) >> 32);
    const int last = (stepFlags & SimStepLastFixed) ? 1 : 0;
    const uint32_t bits = uint32_t(user2);
    float dt = 0.0f;
    __builtin_memcpy(&dt, &bits, sizeof dt);
    for (uint32_t i = start; i < start + count; ++i)
    {
        SimulationSystem* s = systems[i];
        if (qSimSystemNeedsActorPose(s, last))
            qSimSystemPoseFromLinks(s, 1, last, 1, 0);
        if (s->flags & SimSystemFollowsActor)
        {
            qSimSystemDriveJoints(s, dt, (stepFlags & SimStepFirstFixed) ? 1 : 0);
            qSimSystemDriveBodies(s, dt);
        }
    }
}
} // namespace

void qSimSystemSetJobRunner(SimSystemJobRunner runner)
{
    gAjRunner = runner ? runner : AjDefaultRunner;
}

void qSimSystemRunJobs(const char* name, SimulationSystem** systems, uint32_t count, ParallelForFunction fn,
                       uintptr_t user2)
{
    gAjRunner(name, systems, count, fn, user2);
}

void qSimSystemUpdateActor(SimulationSystem* s, void* pose)
{
    if (!s)
        return;
    ActorInstance* actor = s->actor;
    void* target = pose ? pose : s->poseBuffer;
    SimulationBody* root = s->rootBody;
    if (actor && (s->flags & SimSystemRootDriven) && !target && root && root->nodeLink &&
        (root->nodeLink->flags & (AjLinkFollows | AjLinkDriven | AjLinkRoot)) ==
            (AjLinkFollows | AjLinkDriven | AjLinkRoot))
    {
        Vec4 p;
        qSimSystemGetPosition(s, p, 0);
        actor->position = p;
    }
    qSimSystemApplyPose(s, pose);
    if (actor && !AjStillType(s) && actor->physicsStepTime == 0.0f && s->world)
    {
        actor->flags |= QA_IF_PHYSICS_STEP;
        actor->physicsStepTime = s->world->frameTime * 60.0f;
    }
}

void qSimulationUpdateActorsFromSystems(SimulationWorld* w)
{
    if (!w || !w->systemList)
        return;
    SimulationSystem* batch[SimSystemJobBatch];
    uint32_t n = 0;
    SimulationSystem* head = w->systemList;
    for (SimulationSystem* s = head->listNext; s && s != head; s = s->listNext)
    {
        if (!s->actor)
            continue;
        if (AjStillType(s))
        {
            qSimSystemUpdateActor(s, nullptr);
            continue;
        }
        batch[n++] = s;
        if (n == SimSystemJobBatch)
        {
            qSimSystemRunJobs("Simulation Update Actors From Systems", batch, n, AjUpdateActorsJob, 0);
            n = 0;
        }
    }
    if (n)
        qSimSystemRunJobs("Simulation Update Actors From Systems", batch, n, AjUpdateActorsJob, 0);
}

int qSimSystemNeedsActorPose(const SimulationSystem* s, int lastFixedStep)
{
    if (!s || !AjStillType(s) || s->bodyCount <= 0)
        return 0;
    // Outside the last fixed step only a system whose extra nodes are in use is refreshed.
    if (lastFixedStep)
        return 1;
    return (qCollisionNodeValid(s->nodes[1]) || qCollisionNodeValid(s->nodes[2])) ? 1 : 0;
}

void qSimulationSystemsFromActors(SimulationWorld* w, float dt)
{
    if (!w || !w->systemList)
        return;
    const int last = (w->stepFlags & SimStepLastFixed) ? 1 : 0;
    // Lone linked bodies and root bodies at the head of the awake list follow their actors.
    for (SimulationBody* b = w->activeHead.activeNext; b && b != &w->activeHead; b = b->activeNext)
    {
        if (qSimulationIsListHead(w, b))
            continue;
        if (!(b->flags & BodyNodeLinked))
            break;
        if (b->system && b->system->rootBody != b)
            continue;
        if (b->nodeLink && (b->nodeLink->flags & (NodeLinkDrives | NodeLinkPlaceOnly)) == NodeLinkDrives)
            qBodyFollowNode(b->system, b, 1, 1);
    }
    SimulationSystem* batch[SimSystemJobBatch];
    uint32_t n = 0;
    const uintptr_t value = AjPack(dt, w->stepFlags);
    SimulationSystem* head = w->systemList;
    for (SimulationSystem* s = head->listNext; s && s != head; s = s->listNext)
    {
        if (!s->actor)
            continue;
        // Still and rag-doll systems read their actor's nodes this frame: bring its transform up to date once.
        if ((w->stepFlags & SimStepFirstFixed) && (s->type == 0 || s->type == 1) && s->actor->model)
            qActorUpdateTransform(s->actor, 1);
        if (!qSimSystemNeedsActorPose(s, last) && !(s->flags & SimSystemFollowsActor))
            continue;
        batch[n++] = s;
        if (n == SimSystemJobBatch)
        {
            qSimSystemRunJobs("Simulation Systems Update From Actors", batch, n, AjFromActorsJob, value);
            n = 0;
        }
    }
    if (n)
        qSimSystemRunJobs("Simulation Systems Update From Actors", batch, n, AjFromActorsJob, value);
}

int qSimulationDriveLinkedBodies(SimulationWorld* w)
{
    if (!w)
        return 1;
    constexpr uint32_t kDriven = 0x22, kFollowsMotion = 0x100, kRestingOn = 0x2000;
    for (SimulationBody* b = w->activeHead.activeNext; b && b != &w->activeHead; b = b->activeNext)
    {
        if (qSimulationIsListHead(w, b))
            continue;
        if (!(b->flags & BodyNodeLinked))
            break;
        const BodyNodeLink* link = b->nodeLink;
        if (!link || !(link->flags & AjLinkFollows) || !(link->flags & kDriven) || !(link->flags & kFollowsMotion) ||
            !link->model || !b->geometry)
            continue;
        const ActorInstance* actor = link->model;
        Vec4 target = {0.0f, 0.0f, 0.0f, 0.0f};
        if (actor->physicsStepTime != 0.0f)
        {
            const float k = 60.0f / actor->physicsStepTime;
            target = {actor->motionPosition.x * k, actor->motionPosition.y * k, actor->motionPosition.z * k, 0.0f};
        }
        Vec4 dv = {target.x - b->linearVelocity.x, target.y - b->linearVelocity.y, target.z - b->linearVelocity.z,
                   0.0f};
        if (link->flags & NodeLinkKeepHeight)
            dv.y = 0.0f;
        for (const BodyPartner& p : b->partners)
        {
            if (!p.body || !(p.body->flags & kRestingOn) || !w->contacts || p.contactIndex < 0 ||
                p.contactIndex >= w->contactCapacity)
                continue;
            const SimulationContact& c = w->contacts[p.contactIndex];
            const Vec4& n = c.record.normal;
            const float along = n.x * dv.x + n.y * dv.y + n.z * dv.z;
            // The normal points from B towards A: into the contact is against it for A, along it for B.
            const bool into = (c.bodyB == b) ? along > 0.0f : along < 0.0f;
            if (into)
                dv = {dv.x - n.x * along, dv.y - n.y * along, dv.z - n.z * along, 0.0f};
        }
        float factor = 0.2f;
        if (b->system && b->system->bodyDriveFactor >= 0.0f)
            factor = b->system->bodyDriveFactor;
        if (factor != 0.0f)
            qBodyApplyImpulse(b, factor * b->geometry->mass, dv, nullptr);
    }
    return 1;
}
