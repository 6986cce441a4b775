// Creation and destruction of a simulation world: the header, the one block with its sentinels, contact and
// solver arrays, the built-in materials and the collision world.
#include "physics/dynamics/qSimulationWorld.h"

#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/dynamics/SimSolverArrays.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationSpring.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qContactResponse.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationThread.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Counts past these would overflow the block's arithmetic long before memory runs out.
constexpr int kScMaxCount = 1 << 20;
// A caller-given matrix size above this is refused by qSimulationCreate; a derived size never
// comes near it, because qSimulationMatrixSize caps it at kScDerivedMatrixCap.
constexpr int kScMaxMatrix = 1 << 12;
constexpr int kScDerivedMatrixCap = 200;

// Rounds n up to a multiple of a, which must be a power of two for the mask to work: n=13, a=16
// gives 16; n=32 stays 32.
size_t ScAlignUp(size_t n, size_t a)
{
    return (n + a - 1) & ~(a - 1);
}

// Hands out pieces of the block, each at its record's alignment; with a null base it only counts.
struct ScCarver
{
    // With a null base, every Take returns null, but used still advances. This lets one counting
    // pass size the block exactly.
    unsigned char* base;
    size_t used = 0;
    void* Take(size_t bytes, size_t alignment)
    {
        used = ScAlignUp(used, alignment);
        void* p = base ? base + used : nullptr;
        used += bytes;
        return p;
    }
};

struct ScBlockParts
{
    SimulationSpring* spring;
    SimulationSystem* system;
    ContactRecord* scratch;
    WorldContact* slots;
    SimulationContact* constraints;
    SimBodyPair* pairs;
    SimPairLinks* pairLinks;
    void* solver;
};

// Lays out, in this order: the spring sentinel, the system sentinel, m scratch records, four
// arrays of n each, and then the solver arrays only when d>0. qSimulationCreate calls it twice
// with the same inputs, counting first and carving second, so both passes give the same offsets
// and the carve fits in count.used bytes.
ScBlockParts ScCarve(ScCarver& c, size_t n, size_t m, int d)
{
    ScBlockParts p;
    p.spring = static_cast<SimulationSpring*>(c.Take(sizeof(SimulationSpring), alignof(SimulationSpring)));
    p.system = static_cast<SimulationSystem*>(c.Take(sizeof(SimulationSystem), alignof(SimulationSystem)));
    p.scratch = static_cast<ContactRecord*>(c.Take(m * sizeof(ContactRecord), alignof(ContactRecord)));
    p.slots = static_cast<WorldContact*>(c.Take(n * sizeof(WorldContact), alignof(WorldContact)));
    p.constraints =
        static_cast<SimulationContact*>(c.Take(n * sizeof(SimulationContact), alignof(SimulationContact)));
    p.pairs = static_cast<SimBodyPair*>(c.Take(n * sizeof(SimBodyPair), alignof(SimBodyPair)));
    p.pairLinks = static_cast<SimPairLinks*>(c.Take(n * sizeof(SimPairLinks), alignof(SimPairLinks)));
    p.solver = d > 0 ? c.Take(qSolverArraysSize(d), 16) : nullptr;
    return p;
}

// Takes a copy of the default descriptor and swaps in the current allocation category when one is
// set. The shared default is never modified.
AllocDesc ScCurrentCategory()
{
    AllocDesc desc = *qkAllocDesc(QK_AD_DEFAULT);
    if (const char* category = qkGetAllocCategory())
        desc.category = category;
    return desc;
}
} // namespace

// A negative given size is derived, but only under SimCreateDeriveMatrix; otherwise it becomes 0.
// Any result is then rounded up to a multiple of 4. Example: n=10, k=3, both row kinds kept, two
// rows per contact: 18+20=38, which rounds to 40. A given size is not capped here.
int qSimulationMatrixSize(int n, int k, uint32_t flags, int given)
{
    int d = given;
    if (d < 0)
    {
        d = 0;
        if (flags & SimCreateDeriveMatrix)
        {
            if (!(flags & SimCreateNoJointRows))
                d += 6 * k;
            if (!(flags & SimCreateNoContactRows))
                d += (flags & SimCreateOneRowPerContact) ? n : 2 * n;
            if (d > kScDerivedMatrixCap)
                d = kScDerivedMatrixCap;
        }
    }
    return (d + 3) & ~3;
}

SimulationWorld* qSimulationCreate(SimulationWorld* world, int n, uint32_t flags, SimMaterial* materials,
                                   int materialCount, int m, int k, uint32_t userValue, int matrixSize,
                                   uint32_t creatorValue)
{
    // A negative m is allowed and becomes 8 scratch records. A negative matrixSize asks for
    // derivation.
    if (n < 0 || k < 0 || n > kScMaxCount || k > kScMaxCount || m > kScMaxCount || matrixSize > kScMaxMatrix)
    {
        qkLog("qSimulationCreate: refused counts (contacts %d, joints %d, scratch %d, matrix %d)\n", n, k, m,
              matrixSize);
        return nullptr;
    }
    if (materials && materialCount <= 0)
    {
        qkLog("qSimulationCreate: a material table needs at least one row\n");
        return nullptr;
    }
    const int scratch = m < 1 ? 8 : m;
    const int d = qSimulationMatrixSize(n, k, flags, matrixSize);

    const AllocDesc desc = ScCurrentCategory();
    // Counting pass. A zero total still allocates 16 bytes, so the block pointer is never null on
    // success.
    ScCarver count{nullptr};
    ScCarve(count, size_t(n), size_t(scratch), d);
    void* block = qkAllocate(count.used ? count.used : 16, &desc, QK_KIND_RAW, 16, "SimulationWorld", 0);
    if (!block)
        return nullptr;
    // A caller-supplied header is never freed. SimCreateCallerHeader records this so that
    // qSimulationDestroy only marks it released.
    const bool supplied = world != nullptr;
    if (!supplied)
    {
        world = static_cast<SimulationWorld*>(qkAllocate(sizeof(SimulationWorld), &desc, QK_KIND_RAW,
                                                         alignof(SimulationWorld), "SimulationWorld", 0));
        if (!world)
        {
            qkFree(block);
            return nullptr;
        }
    }
    // The whole carved area starts zeroed, so every slot, contact and pair begins cleared.
    std::memset(block, 0, count.used);
    qSimulationWorldSetDefaults(world);
    world->block = block;
    world->createFlags = flags | (supplied ? SimCreateCallerHeader : 0u);

    // Real pass over the same inputs as the count, so each piece lands inside the allocation.
    ScCarver carve{static_cast<unsigned char*>(block)};
    const ScBlockParts parts = ScCarve(carve, size_t(n), size_t(scratch), d);
    world->springList = parts.spring;
    // Each sentinel links to itself to mark an empty ring. The walks in qSimulationDestroy stop
    // when they come back to the head.
    parts.spring->next = parts.spring->prev = parts.spring;
    world->systemList = parts.system;
    parts.system->listNext = parts.system->listPrev = parts.system;
    world->pairScratchCapacity = scratch;
    world->pairScratch = parts.scratch;
    world->contactCapacity = n;
    world->contactSlots = parts.slots;
    world->contacts = parts.constraints;
    world->pairs = parts.pairs;
    world->pairLinks = parts.pairLinks;
    world->pairFreeFrom = 0;
    world->contactLast = -1;
    world->contactSlotCount = 0;
    qContactInstallDefaultCallbacks(world);
    world->matrixSize = d;
    // The solver arrays use the block's last piece, or null when d is 0.
    qSolverArraysBind(world, d, parts.solver);

    world->collisionWorld = qCollisionWorldCreate(nullptr, 0, nullptr);
    // This failure frees only what this call allocated: the block always, and the header only when
    // it was not supplied.
    if (!world->collisionWorld)
    {
        qkLog("qSimulationCreate: no collision world\n");
        qkFree(block);
        if (!supplied)
            qkFree(world);
        return nullptr;
    }

    world->solverMode = 8;
    world->velocitySnap = world->epsilonRate; // the dead zone the velocity setters clear with
    world->jointCapacity = k;
    world->jointList = &world->jointHead;
    world->subStepCount = 4;
    world->subStepTime = 1.0f / 120.0f;
    world->viscosity = 1.81e-5f;
    world->userValue = userValue;
    world->creatorValue = creatorValue;
    world->activeBodies = &world->activeHead;
    world->drivenBodies = &world->systemHead;
    world->axisMask = {1.0f, 1.0f, 1.0f, 1.0f};
    // The built-in tables never use the square or triangular layouts, so those flags are cleared.
    // A caller table has no values array and at least one row, which was checked above.
    if (!materials)
    {
        world->materials = SimMaterialTable;
        world->materialValues = SimMaterialDensities;
        world->materialCount = SimMaterialCount;
        world->createFlags &= ~(SimCreateSquareMaterials | SimCreateTriangularMaterials);
    }
    else
    {
        world->materials = materials;
        world->materialValues = nullptr;
        world->materialCount = materialCount;
    }
    if (flags & SimCreateThreaded)
    {
        world->threadRecord = &world->thread;
        // threadRecord is cleared before qSimulationDestroy so that the destroy does not try to
        // stop a thread that never started.
        if (!qSimulationStartThread(world))
        {
            qkLog("qSimulationCreate: the simulation thread did not start; no world\n");
            world->threadRecord = nullptr;
            qSimulationDestroy(world);
            return nullptr;
        }
    }
    return world;
}

// Teardown order: stop the thread, then handle joints, springs, the collision world, bodies,
// systems and listeners. The block is freed last, because the spring and system sentinels the
// loops start from live inside it.
void qSimulationDestroy(SimulationWorld* w)
{
    if (!w)
        return;
    if (w->threadRecord)
        qSimulationStopThread(w);

    // World-owned joints are destroyed (collected first: a joint's rows leave the list together); the other
    // rows only leave the world.
    std::vector<JointRow*> owned;
    // First rows are gathered without duplicates before any destroy. A joint's rows leave the list
    // together, so destroying during this walk would cut the iteration.
    for (JointRow* row = w->jointHead.nextJoint; row && row != &w->jointHead; row = row->nextJoint)
        if (row->flags & JointWorldOwned)
        {
            JointRow* first = qJointFirstRow(row);
            if (std::find(owned.begin(), owned.end(), first) == owned.end())
                owned.push_back(first);
        }
    for (JointRow* joint : owned)
        qJointDestroy(joint);
    // Non-owned rows stay alive but are detached, with both links cleared.
    for (JointRow* row = w->jointHead.nextJoint; row && row != &w->jointHead;)
    {
        JointRow* next = row->nextJoint;
        row->nextJoint = row->prevJoint = nullptr;
        row->world = nullptr; // a later qJointDestroy must not reach back into this world
        row = next;
    }
    // Springs are only unlinked here; none is freed.
    if (SimulationSpring* head = w->springList)
        for (SimulationSpring* s = head->next; s && s != head;)
        {
            SimulationSpring* next = s->next;
            s->next = s->prev = nullptr;
            s = next;
        }
    w->springCount = 0;
    w->jointHead.nextJoint = w->jointHead.prevJoint = &w->jointHead;
    w->jointCount = 0;

    qCollisionWorldDestroy(w->collisionWorld);
    w->collisionWorld = nullptr;

    // Bodies held by a system are left for the system pass below. A world-owned body is destroyed
    // only when nothing holds it (holdCount 0). next is read before removal unlinks b.
    for (SimulationBody* b = w->allHead.allNext; b && b != &w->allHead;)
    {
        SimulationBody* next = b->allNext;
        if (!b->system)
        {
            qSimulationRemoveBody(w, b);
            if ((b->flags & BodyWorldOwned) && b->holdCount == 0)
                qBodyDestroy(b);
        }
        b = next;
    }

    if (SimulationSystem* head = w->systemList)
        for (SimulationSystem* s = head->listNext; s && s != head;)
        {
            SimulationSystem* next = s->listNext;
            // World-owned systems are destroyed. Each other system is detached: when flag 0x100 is
            // set, its root body is removed, and when 0x200 is set, each listed body is removed,
            // but only if that body still belongs to this world.
            if (s->flags & SimSystemWorldOwned)
            {
                qSimSystemDestroy(s);
                s = next;
                continue;
            }
            s->listNext = s->listPrev = nullptr;
            s->world = nullptr; // the system outlives its world
            w->systemCount -= 1;
            if ((s->flags & 0x100) && s->rootBody && s->rootBody->world == w)
                qSimulationRemoveBody(w, s->rootBody);
            if (s->flags & 0x200)
                for (int i = 0; i < s->bodyCount && s->bodies; ++i)
                    if (s->bodies[i] && s->bodies[i]->world == w)
                        qSimulationRemoveBody(w, s->bodies[i]);
            s = next;
        }

    // Each listener is cut loose, with prevLink holding the address of the previous next pointer.
    // The head is then reset to the empty state, where next points to itself and prevLink points
    // at its own next.
    for (SimulationListener* l = w->listeners.next; l && l != &w->listeners;)
    {
        SimulationListener* next = l->next;
        l->next = nullptr;
        l->prevLink = nullptr;
        l = next;
    }
    w->listeners.next = &w->listeners;
    w->listeners.prevLink = &w->listeners.next;

    qkFree(w->block);
    w->block = nullptr;
    // A caller header is marked released instead of freed, so its memory stays valid for the
    // caller.
    if (w->createFlags & SimCreateCallerHeader)
        w->createFlags |= SimCreateReleased;
    else
        qkFree(w);
}
