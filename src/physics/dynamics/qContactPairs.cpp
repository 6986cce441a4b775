// Pair search, contact generation for body pairs and the mesh-pair batch.
#include "physics/dynamics/qContactPairs.h"

#include "display/qdDisplay.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/MeshFrontier.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qCollideShapes.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBoxManifold.h"
#include "physics/dynamics/qCollisionNode.h"
#include "physics/dynamics/qCollisionPairSweep.h"
#include "physics/dynamics/qContactBookkeeping.h"
#include "physics/dynamics/qContactHelpers.h"
#include "physics/dynamics/qMeshCache.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr const char* kCpBatchJobName = "Simulation Collision Detection (Array full)";
// A relative step displacement below this on every axis counts as resting, and the pair is then
// tested without a sweep.
constexpr float kCpRestMotion = 0.0002f;
// Below this many nodes a list is walked pair by pair.
constexpr size_t kCpSweepMinimum = 32;
// The share of a bound's size by which two bounds may miss and still pair.
constexpr float kCpTouchAllowance = 1e-4f;
// The least contact array that takes a box pair's face outline (four points) instead of one point.
constexpr int kCpManifoldCapacity = 64;

// The process-wide queue: two sides of pairs and output contacts.
struct CpPairQueue
{
    // Holds two sides of pair records. While one side's job runs, new pairs fill the other, and
    // side names the filling one.
    ContactPairRecord pairs[2][ContactBatchPairs];
    // Each queued pair writes its contacts into its own reserved stretch of its side's output.
    ContactRecord output[2][ContactBatchContacts];
    int side;
    // Per-side pair counts; reserved is the output already handed out on the filling side.
    int count[2];
    int reserved;
    // True while the other side has a started job whose contacts are not yet copied into the
    // world.
    bool pending;
    void* job;
    // The world whose pair search holds the queue; a second world is refused while it is set.
    const SimulationWorld* owner;
    // Keeps the full-array message to once per search, since qContactPairSearch clears it.
    bool droppedLogged;
    uint32_t frame; // the display frame when the owner's walk began
};
CpPairQueue gCpQueue = {};

// Parallel-for body: collides the slice starting at start of the record array passed in user1.
void CpRunRecords(uint32_t start, uint32_t count, uint32_t, uintptr_t user1, uintptr_t)
{
    qCollideBodiesJob(reinterpret_cast<ContactPairRecord*>(user1) + start, count);
}

// With no task pool 0, the records are collided before returning, and the returned handle is null.
void* CpPoolStart(const char* name, ContactPairRecord* records, uint32_t count, int)
{
    if (!qkTaskPoolExists(0))
    {
        qCollideBodiesJob(records, count); // no workers: the caller runs them
        return nullptr;
    }
    ParallelForBatch* batch = nullptr;
    // Runs one record per item; the batch handle returned is what CpPoolWait later waits on.
    qkParallelFor(0, name, 0, count, 1, CpRunRecords, reinterpret_cast<uintptr_t>(records), 0, 0, 0, &batch);
    return batch;
}

void CpPoolWait(void* handle)
{
    qkWaitParallelFor(static_cast<ParallelForBatch*>(handle));
}

const ContactBatchRunner kCpPoolRunner = {CpPoolStart, CpPoolWait};
// The runner the batch uses; qContactSetBatchRunner replaces it, and a null runner restores the
// pool runner.
ContactBatchRunner gCpRunner = kCpPoolRunner;

void CpLogDropped(const SimulationWorld* w)
{
    if (gCpQueue.droppedLogged)
        return;
    gCpQueue.droppedLogged = true;
    qkLog("Simulation: the contact array (%d) is full; further contacts of this step are dropped\n",
          w->contactCapacity);
}

// Appends a pair's contacts to the world's contact array while it has room.
void CpPutContacts(SimulationWorld* w, SimulationBody* a, SimulationBody* b, SimulationContact* previous,
                   bool swept, const ContactRecord* contacts, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // Once the slots run out, or there is no slot array, the rest of this pair's contacts are
        // dropped and logged.
        if (w->contactSlotCount >= w->contactCapacity || !w->contactSlots)
        {
            CpLogDropped(w);
            return;
        }
        WorldContact& slot = w->contactSlots[w->contactSlotCount++];
        slot.record = contacts[i];
        // Flag 0x1 is always set and 0x4 marks contacts of a swept test; previous is the pair's
        // earlier contact, or null.
        slot.flags = 0x1u | (swept ? 0x4u : 0u);
        slot.bodyA = a;
        slot.bodyB = b;
        slot.link = 0;
        slot.previous = previous;
    }
}

// A node's children sit on a ring whose sentinel is reached through NodeChildList.
CollisionNodeHandle CpChildSentinel(const CollisionNodeHandle& n)
{
    return qCollisionNodeRef(n, NodeChildList);
}

// Has children only when the sentinel is valid and its next is a different valid node, since an
// empty ring points back to the sentinel.
bool CpHasChildren(const CollisionNodeHandle& n)
{
    const CollisionNodeHandle s = CpChildSentinel(n);
    if (!qCollisionNodeValid(s))
        return false;
    const CollisionNodeHandle first = qCollisionNodeRef(s, NodeNext);
    return qCollisionNodeValid(first) && !qCollisionNodeSame(first, s);
}

// Pairs the children of parent with other (a single node) or with the children of otherParent.
int CpPairChildren(void* context, const CollisionNodeHandle& parent, const CollisionNodeHandle* other,
                   const CollisionNodeHandle* otherParent, SimNodePairCallback callback, void* user)
{
    // Either pairs one node against every child, or two child rings against each other, each walk
    // ending at its sentinel.
    const CollisionNodeHandle s = CpChildSentinel(parent);
    const NodeLinkWord first = qCollisionNodeLink(qCollisionNodeRef(s, NodeNext));
    if (other)
        return qCollisionNodeWalkPairs(context, first, qCollisionNodeWord(s), qCollisionNodeLink(*other),
                                       NodeLinkNone, callback, user);
    const CollisionNodeHandle t = CpChildSentinel(*otherParent);
    return qCollisionNodeWalkPairs(context, first, qCollisionNodeWord(s),
                                   qCollisionNodeLink(qCollisionNodeRef(t, NodeNext)), qCollisionNodeWord(t),
                                   callback, user);
}

SimulationBody* CpBodyOf(const CollisionNodeHandle& n)
{
    return static_cast<SimulationBody*>(qCollisionNodeUserData(n));
}

CollisionNodeHandle CpNodeOf(const SimulationBody* b)
{
    return {b->nodePage, b->nodeSlot, b->nodePageStorage};
}

bool CpIsMesh(const SimulationBody* b)
{
    return b && b->shapeType == ShapeMesh;
}

void* CpChildInstance(const SimulationBody* b, int i)
{
    // A compound's shapeInstance is an array of child instances, indexed like geometry->children.
    return static_cast<void* const*>(b->shapeInstance)[i];
}

// A shape against a shape, recording compound child indices (-1 where a side is no compound).
int CpCollideOne(int typeA, const void* a, int typeB, const void* b, const Vec4* d, uint32_t flags,
                 ContactRecord* out, int maximum, int childA, int childB, uintptr_t cache)
{
    // Returns 0 without a test when a side has no instance or no room is left.
    if (!a || !b || maximum <= 0)
        return 0;
    const int n = qCollideShapes(typeA, a, typeB, b, d, flags, out, maximum, cache);
    for (int i = 0; i < n; ++i)
    {
        // The indices are stored as uint16_t, so a -1 becomes 0xFFFF.
        out[i].childA = uint16_t(childA);
        out[i].childB = uint16_t(childB);
    }
    return n;
}
// What A's system cache says of mesh B, read on the stepping thread.
struct CpCacheUse
{
    const MeshFrontier* cache;
    bool nothingNear;
};

// A's system cache counts only when it was built for this very mesh. A cache with entries is
// passed on. An empty one gives nothingNear from qMeshCacheCovers over A's bounds box, which makes
// CpCollideBodies return 0.
CpCacheUse CpCacheFor(const SimulationBody* a, const SimulationBody* b)
{
    const ShapeMeshData* m = qMeshCacheMeshOf(a, b);
    if (!m || a->system->meshCache.mesh != m)
        return {nullptr, false};
    const MeshFrontier& c = a->system->meshCache;
    if (c.count > 0)
        return {&c, false};
    if (!a->bounds)
        return {nullptr, false};
    const ShapeBoxData box{a->bounds->min, a->bounds->max};
    return {nullptr, qMeshCacheCovers(box, c.valid, m) != 0};
}

uint32_t CpFrame(const SimulationWorld* w)
{
    // During a search, the frame stays fixed at the walk's start, so all its pairs see one frame;
    // otherwise it is the live display frame.
    return gCpQueue.owner == w ? gCpQueue.frame : qdGetFrameCounter();
}

// The user shape's own collision function: A's when A is one, else B's.
int CpCollideUser(SimulationBody* a, SimulationBody* b, const Vec4* d, uint32_t flags, ContactRecord* out,
                  int maximum)
{
    const bool own = a->shapeType == ShapeUser;
    const SimulationBody* user = own ? a : b;
    const SimulationBody* other = own ? b : a;
    const auto* u = static_cast<const ShapeUserData*>(user->shapeInstance);
    if (!u || !u->collide)
        return 0;
    // The callback is told which side the user shape is on (0 for A, 1 for B) and gets the other
    // body's shape.
    const int n = u->collide(u->user, user->position, user->orientation, own ? 0 : 1, other->shapeType,
                             other->shapeInstance, d, flags, out, maximum);
    // The count is clamped into [0, maximum], so a negative result means no contacts.
    return n < 0 ? 0 : (n > maximum ? maximum : n);
}

int CpCollideBodies(SimulationBody* a, SimulationBody* b, const Vec4* d, uint32_t flags, ContactRecord* out,
                    int maximum, const CpCacheUse& use);

// Bounds that touch or lie a hair apart still pair: boxes stacked face to face fall together and stay
// exactly touching, and a strict test finds each layer only once it has sunk into the one below.
bool CpBoxesMeet(const ShapeBoxData& a, const ShapeBoxData& b)
{
    const float* amin = &a.min.x;
    const float* amax = &a.max.x;
    const float* bmin = &b.min.x;
    const float* bmax = &b.max.x;
    bool meet = true;
    for (int k = 0; k < 3; ++k)
    {
        // The allowance scales with A's extent plus 1; a box from 10 to 12 on x allows 1e-4 × 23 =
        // 0.0023.
        const float allowance = kCpTouchAllowance * (std::fabs(amin[k]) + std::fabs(amax[k]) + 1.0f);
        // Both overlap tests of each axis are evaluated and folded in with bitwise &, which gives
        // the same result as &&.
        meet &= (bmin[k] <= amax[k] + allowance) & (amin[k] <= bmax[k] + allowance);
    }
    return meet;
}
} // namespace

void qContactSetBatchRunner(const ContactBatchRunner* runner)
{
    gCpRunner = runner ? *runner : kCpPoolRunner;
}

// A plane node goes to the plane test with the plane passed as the fourth argument. Otherwise,
// unless context flag 0x2 is set, a moving and swept node is tested as a sphere at its motion's
// midpoint against the other's end point. When that test passes, both nodes get NodeSweptMark.
// Plain pairs clear the mark and must pass an end-point sphere test, then a box test when both
// have bounds.
bool qCollisionNodesOverlap(void* context, uint32_t contextFlags, const CollisionNodeHandle& a,
                            const CollisionNodeHandle& b, uint32_t stateA, uint32_t stateB)
{
    if (stateA & NodeStatePlane)
        return qCollisionNodeTestPlane(context, contextFlags, b, a) != 0;
    if (stateB & NodeStatePlane)
        return qCollisionNodeTestPlane(context, contextFlags, a, b) != 0;
    const uint32_t sweep = NodeStateMoving | NodeStateSwept;
    const float ra = qCollisionNodeRadius(a), rb = qCollisionNodeRadius(b);
    if (!(contextFlags & 0x2u) && ((stateA & sweep) == sweep || (stateB & sweep) == sweep))
    {
        const bool aSweeps = (stateA & sweep) == sweep;
        const CollisionNodeHandle& s = aSweeps ? a : b;
        const CollisionNodeHandle& o = aSweeps ? b : a;
        const float rs = aSweeps ? ra : rb, ro = aSweeps ? rb : ra;
        const Vec4& m = qCollisionNodePoint(s, NodeMotion);
        const Vec4 mid = qSimAdd3(qCollisionNodePoint(s, NodeStartPoint), qSimScale3(m, 0.5f));
        const Vec4 d = qSimSub3(mid, qCollisionNodePoint(o, NodeEndPoint));
        // The swept sphere's radius is half the motion length plus both radii; a motion of 2 with
        // radii 0.5 and 0.3 gives 1.8.
        const float reach = m.w * 0.5f + rs + ro;
        if (reach * reach < qSimDot3(d, d))
            return false;
        qCollisionNodeState(a) |= NodeSweptMark;
        qCollisionNodeState(b) |= NodeSweptMark;
        return true;
    }
    // qContactAddPair reads this mark on A's node to choose a swept test, so a plain test must
    // clear any mark left from before.
    qCollisionNodeState(a) &= ~NodeSweptMark;
    qCollisionNodeState(b) &= ~NodeSweptMark;
    const Vec4 d = qSimSub3(qCollisionNodePoint(a, NodeEndPoint), qCollisionNodePoint(b, NodeEndPoint));
    if ((ra + rb) * (ra + rb) < qSimDot3(d, d))
        return false;
    const auto* boxA = static_cast<const ShapeBoxData*>(qCollisionNodeGetBounds(a));
    const auto* boxB = static_cast<const ShapeBoxData*>(qCollisionNodeGetBounds(b));
    // Without bounds, the sphere test decides alone.
    if (!boxA || !boxB)
        return true;
    return CpBoxesMeet(*boxA, *boxB);
}

// NodeNoBoundsTest on either node skips the bounds test. A non-group pair goes to callback, and a
// result of 0 or -1 ends the pair there. Any other result, like any group pair, descends into
// children. Of two parents, a NodeKeepWhole node stays whole against the other's children. Failing
// that, a node under a quarter of the other's radius stays whole, and similar sizes pair ring
// against ring.
int qCollisionPairNodes(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b,
                        uint32_t stateA, uint32_t stateB, SimNodePairCallback callback, void* user)
{
    const uint32_t contextFlags = context ? static_cast<CollisionWorld*>(context)->options : 0u;
    if (!((stateA | stateB) & NodeNoBoundsTest) &&
        !qCollisionNodesOverlap(context, contextFlags, *a, *b, stateA, stateB))
        return 0;
    if (!((stateA | stateB) & NodeGroup))
    {
        const int r = callback(context, a, b, user);
        if (r == -1 || r == 0)
            return r;
    }
    const bool ca = CpHasChildren(*a), cb = CpHasChildren(*b);
    if (!ca && !cb)
        return 0;
    if (ca && !cb)
        return CpPairChildren(context, *a, b, nullptr, callback, user);
    if (cb && !ca)
        return CpPairChildren(context, *b, a, nullptr, callback, user);
    if (stateA & NodeKeepWhole)
        return CpPairChildren(context, *b, a, nullptr, callback, user);
    if (stateB & NodeKeepWhole)
        return CpPairChildren(context, *a, b, nullptr, callback, user);
    const float ra = qCollisionNodeRadius(*a), rb = qCollisionNodeRadius(*b);
    if (0.25f * rb > ra)
        return CpPairChildren(context, *b, a, nullptr, callback, user);
    if (rb < 0.25f * ra)
        return CpPairChildren(context, *a, b, nullptr, callback, user);
    return CpPairChildren(context, *a, nullptr, b, callback, user);
}

int qCollisionWalkPairs(void* context, const CollisionNodeHandle& first, const CollisionNodeHandle& end,
                        SimNodePairCallback callback, void* user)
{
    // A long list is walked over the candidates of a sweep; the pairs it leaves out fail the bounds test.
    std::vector<CollisionNodeHandle> nodes;
    bool sweepable = true;
    for (CollisionNodeHandle n = first; qCollisionNodeValid(n) && !qCollisionNodeSame(n, end);
         n = qCollisionNodeRef(n, NodeNext))
    {
        nodes.push_back(n);
        // A single node that skips the bounds test rules out the sweep for the whole list.
        sweepable = sweepable && !(qCollisionNodeState(n) & NodeNoBoundsTest);
    }
    const uint32_t contextFlags = context ? static_cast<CollisionWorld*>(context)->options : 0u;
    std::vector<uint64_t> candidates;
    // Each candidate packs i in the high 32 bits and j in the low; the loop below expects them in
    // ascending i. Lists under 32 nodes use the plain double loop.
    if (sweepable && nodes.size() >= kCpSweepMinimum)
        qCollisionPairSweep(nodes, contextFlags, candidates);
    else
        sweepable = false;
    size_t next = 0;
    const uint32_t unpaired = NodeOutOfRing80 | NodeOutOfRing200;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const CollisionNodeHandle n = nodes[i];
        if (qCollisionNodeAsleep(n))
            break; // sleeping nodes stand at the end of a list
        const uint32_t state = qCollisionNodeState(n);
        // A node of several bodies whose categories it does not exclude walks its own children
        // first, then pairs like a content node. A node that is neither several nor content pairs
        // with nothing.
        if ((state & NodeStateSeveral) && !(state & 0x4u) &&
            !(qCollisionNodeCategories(n) & qCollisionNodeExcludes(n)) && CpHasChildren(n))
        {
            const CollisionNodeHandle s = CpChildSentinel(n);
            if (qCollisionWalkPairs(context, qCollisionNodeRef(s, NodeNext), s, callback, user) == -1)
                return -1;
        }
        else if (!(state & (NodeStateSeveral | NodeStateContent)))
            continue;
        if (state & unpaired)
            continue;
        const bool keptOnly = (state & NodeStateContactsKept) != 0;
        if (sweepable)
            while (next < candidates.size() && (candidates[next] >> 32) < i)
                ++next;
        for (size_t j = i + 1; j < nodes.size(); ++j)
        {
            if (sweepable)
            {
                // With a sweep, j jumps to i's next candidate, overriding the for loop's ++j, and
                // the loop ends once i's candidates are used up.
                if (next >= candidates.size() || (candidates[next] >> 32) != i)
                    break;
                j = size_t(candidates[next++] & 0xFFFFFFFFu);
            }
            const CollisionNodeHandle m = nodes[j];
            const uint32_t sm = qCollisionNodeState(m);
            if (!(sm & NodeStateContent) || (sm & unpaired) || !qCollisionNodesMayPair(n, m))
                continue;
            // A node whose contacts are kept pairs only with awake nodes.
            if (keptOnly && qCollisionNodeAsleep(m))
                continue;
            // A -1 from any depth aborts the whole walk.
            if (qCollisionPairNodes(context, &n, &m, state, sm, callback, user) == -1)
                return -1;
        }
    }
    return 0;
}

int qContactPairCallback(void*, const CollisionNodeHandle* na, const CollisionNodeHandle* nb, void* user)
{
    auto* w = static_cast<SimulationWorld*>(user);
    SimulationBody* a = CpBodyOf(*na);
    SimulationBody* b = CpBodyOf(*nb);
    // Returns 1 when a node has no body, which lets qCollisionPairNodes descend into that node's
    // children.
    if (!a || !b)
        return 1;
    if (a == b || !qBodiesMayCollide(a, b))
        return 0;
    const bool da = (a->flags & BodyDynamic) != 0, db = (b->flags & BodyDynamic) != 0;
    // The dynamic body first; of two, the lower id (addresses differ from run to run).
    if ((db && !da) || (da && db && b->bodyId < a->bodyId))
    {
        SimulationBody* t = a;
        a = b;
        b = t;
    }
    qContactAddPair(w, a, b);
    return 0;
}

// Tests or queues one pair and returns its contact count or reservation. A non-mesh B is collided
// at once into pairScratch and copied to the world. A mesh B is queued in the batch with a
// reserved output stretch, and its contacts reach the world at a later flush.
int qContactAddPair(SimulationWorld* w, SimulationBody* a, SimulationBody* b)
{
    if (w->contactSlotCount >= w->contactCapacity)
        return 0;
    // A world without a scratch capacity gets a budget of 8.
    int budget = w->pairScratchCapacity > 0 ? w->pairScratchCapacity : 8;
    SimulationContact* previous = nullptr;
    const bool bothDynamic = (a->flags & b->flags & BodyDynamic) != 0;
    // The earlier contact is looked up only when both bodies carry BodyHasPair; two dynamic bodies
    // must also both touch a dynamic body.
    if ((a->state & b->state & BodyHasPair) && (!bothDynamic || (a->state & b->state & BodyTouchesDynamic)))
        previous = qSimulationFindPairContact(w, a, b);
    // Bit 0x1000 is set only when the pair has no earlier contact.
    uint32_t flags = previous ? 0x16u : 0x1016u;
    Vec4 d = kSimZeroVector;
    bool swept = false;
    const CollisionNodeHandle nodeA = CpNodeOf(a);
    if (qCollisionNodeValid(nodeA) && (qCollisionNodeState(nodeA) & NodeSweptMark))
    {
        d = qSimSub3(a->stepDisplacement, b->stepDisplacement);
        // A swept test needs the relative step displacement to reach 0.0002 on some axis; (0.0001,
        // 0, 0.0003) sweeps.
        if (!(std::fabs(d.x) < kCpRestMotion && std::fabs(d.y) < kCpRestMotion &&
              std::fabs(d.z) < kCpRestMotion))
        {
            swept = true;
            flags |= CollideTime;
        }
    }
    // A stale mesh cache is rebuilt here, on the stepping thread, before any job can read it.
    if (const ShapeMeshData* m = qMeshCacheMeshOf(a, b))
    {
        MeshFrontier& cache = a->system->meshCache;
        const uint32_t frame = CpFrame(w);
        if (qMeshCacheStale(cache, m, frame))
            qMeshCacheBuild(m, a->system, &cache, frame);
    }
    if (!CpIsMesh(b))
    {
        if (!w->pairScratch)
            return 0;
        int n = qCollideBodies(a, b, swept ? &d : nullptr, flags, w->pairScratch, budget);
        // A box resting on a box face to face stands on the face's outline; the pair test gives one point,
        // about which the box tips. A small array keeps the one point, so that five boxes still fit; so do
        // worlds that do not answer impacts: their overlaps are only slowly pushed out (a depth spring, or
        // deep contacts alone), and an upright stack sinks into itself and through its floor.
        if (n == 1 && !swept && a->shapeType == ShapeOrientedBox && b->shapeType == ShapeOrientedBox &&
            w->contactCapacity >= kCpManifoldCapacity && (w->solverPassMask & SolverPassImpacts))
            n = qBoxFaceManifold(*static_cast<const ShapeOrientedBoxData*>(a->shapeInstance),
                                 *static_cast<const ShapeOrientedBoxData*>(b->shapeInstance), w->pairScratch,
                                 budget);
        // Stacked boxes that fell together lie a rounding apart, which the pair test finds apart: they
        // touch, else the box above falls on through the step before its pair is found.
        else if (n == 0 && !swept && a->shapeType == ShapeOrientedBox && b->shapeType == ShapeOrientedBox &&
                 (w->solverPassMask & SolverPassImpacts))
            n = qBoxFaceTouch(*static_cast<const ShapeOrientedBoxData*>(a->shapeInstance),
                              *static_cast<const ShapeOrientedBoxData*>(b->shapeInstance), w->pairScratch,
                              budget, w->contactCapacity >= kCpManifoldCapacity ? 4 : 1);
        CpPutContacts(w, a, b, previous, swept, w->pairScratch, n);
        return n;
    }
    // A mesh pair's budget is the body's own limit, else 4 for sphere-to-oriented-capsule shapes
    // and 255 otherwise. It is then capped by the scratch budget and by one side's output size; a
    // sphere with budget 8 gets 4.
    const int own = a->meshContactLimit;
    const int maximum =
        own > 0 ? own : ((a->shapeType >= ShapeSphere && a->shapeType <= ShapeOrientedCapsule) ? 4 : 255);
    budget = budget < maximum ? budget : maximum;
    budget = budget < ContactBatchContacts ? budget : ContactBatchContacts;
    // Flushes first when the filling side has no pair slot or too little output left; the flush
    // swaps to an emptied side.
    if (gCpQueue.count[gCpQueue.side] >= ContactBatchPairs ||
        ContactBatchContacts - gCpQueue.reserved < budget)
        qContactBatchFlush(w);
    const int side = gCpQueue.side;
    ContactPairRecord& r = gCpQueue.pairs[side][gCpQueue.count[side]++];
    r.bodyA = a;
    r.bodyB = b;
    r.displacement = d;
    // The pointer refers to the record's own field, which stays in place in the static queue until
    // its job is collected.
    r.displacementRef = swept ? &r.displacement : nullptr;
    r.testFlags = flags;
    r.previousConstraint = previous;
    r.output = &gCpQueue.output[side][gCpQueue.reserved];
    r.maxContacts = uint8_t(budget);
    r.produced = 0;
    r.swept = swept ? 1 : 0;
    // Decided here: a later pair may rebuild the cache while this one's job runs.
    const CpCacheUse use = CpCacheFor(a, b);
    r.meshCache = use.cache;
    r.nothingNear = use.nothingNear ? 1 : 0;
    gCpQueue.reserved += budget;
    // Returns the reservation, not a contact count, since the test has not yet run.
    return budget;
}

// Waits for the other side's job and copies its contacts into the world. It then starts the
// filling side's job and swaps sides, so later pairs fill the side just emptied. Two calls in a
// row leave nothing pending or queued.
void qContactBatchFlush(SimulationWorld* w)
{
    CpPairQueue& q = gCpQueue;
    const int other = q.side ^ 1;
    if (q.pending)
    {
        gCpRunner.wait(q.job);
        q.job = nullptr;
        for (int i = 0; i < q.count[other]; ++i)
        {
            const ContactPairRecord& r = q.pairs[other][i];
            CpPutContacts(w, r.bodyA, r.bodyB, r.previousConstraint, r.swept != 0, r.output, r.produced);
        }
        q.pending = false;
    }
    if (q.count[q.side] > 0)
    {
        const int category =
            (q.count[q.side] >= ContactBatchPairs || ContactBatchContacts - q.reserved <= 16) ? 5 : 6;
        q.job = gCpRunner.start(kCpBatchJobName, q.pairs[q.side], uint32_t(q.count[q.side]), category);
        q.pending = true;
    }
    // The other side's count is cleared only after its contacts are copied; reserved restarts
    // because the new filling side's output is unused.
    q.count[other] = 0;
    q.reserved = 0;
    q.side = other;
}

void qContactBatchFinish(SimulationWorld* w)
{
    // The first flush starts any queued pairs; the second collects that job, or a job already
    // pending.
    if (gCpQueue.count[gCpQueue.side] > 0)
        qContactBatchFlush(w);
    qContactBatchFlush(w);
}

int qCollideBodies(SimulationBody* a, SimulationBody* b, const Vec4* d, uint32_t flags, ContactRecord* out,
                   int maximum)
{
    // Reads the cache use at call time, where a queued pair uses the one fixed when it was queued.
    return CpCollideBodies(a, b, d, flags, out, maximum, CpCacheFor(a, b));
}

namespace
{
int CpCollideBodies(SimulationBody* a, SimulationBody* b, const Vec4* d, uint32_t flags, ContactRecord* out,
                    int maximum, const CpCacheUse& use)
{
    // Nothing is tested when a shape instance is missing, there is no room, or the cache says
    // nothing of the mesh is near.
    if (!a->shapeInstance || !b->shapeInstance || maximum <= 0 || use.nothingNear)
        return 0;
    const uintptr_t cache = reinterpret_cast<uintptr_t>(use.cache);
    const int ta = a->shapeType, tb = b->shapeType;
    // Plane-box pairs go straight to the shape test with flags 0x801000 added, no caller bit and
    // no cache.
    if ((ta == ShapePlane && tb == ShapeOrientedBox) || (ta == ShapeOrientedBox && tb == ShapePlane))
        return qCollideShapes(ta, a->shapeInstance, tb, b->shapeInstance, d, flags | 0x801000u, out, maximum,
                              0);
    flags |= CollideCallerBit;
    if (ta == ShapeUser || tb == ShapeUser)
        return CpCollideUser(a, b, d, flags, out, maximum);
    // A compound side without geometry is treated as a single shape.
    const bool compoundA = ta == ShapeCompound && a->geometry, compoundB = tb == ShapeCompound && b->geometry;
    if (!compoundA && !compoundB)
        return qCollideShapes(ta, a->shapeInstance, tb, b->shapeInstance, d, flags, out, maximum, cache);
    int total = 0;
    const int countA = compoundA ? a->geometry->childCount : 1;
    const int countB = compoundB ? b->geometry->childCount : 1;
    // Each call gets only the room left, so total stays within maximum and the loops stop once it
    // is reached; null child geometry is skipped.
    for (int i = 0; i < countA && total < maximum; ++i)
    {
        const CollisionGeometry* ga = compoundA ? a->geometry->children[i] : nullptr;
        if (compoundA && !ga)
            continue;
        const int typeA = compoundA ? ga->shapeType : ta;
        const void* instA = compoundA ? CpChildInstance(a, i) : a->shapeInstance;
        for (int j = 0; j < countB && total < maximum; ++j)
        {
            const CollisionGeometry* gb = compoundB ? b->geometry->children[j] : nullptr;
            if (compoundB && !gb)
                continue;
            const int typeB = compoundB ? gb->shapeType : tb;
            const void* instB = compoundB ? CpChildInstance(b, j) : b->shapeInstance;
            // The mesh cache is passed only when B is not a compound.
            total += CpCollideOne(typeA, instA, typeB, instB, d, flags, out + total, maximum - total,
                                  compoundA ? i : -1, compoundB ? j : -1, compoundB ? 0 : cache);
        }
    }
    return total;
}
} // namespace

void qCollideBodiesJob(ContactPairRecord* records, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        ContactPairRecord& r = records[i];
        // Runs on a worker or in place; each record's produced count stays in it for the flush to
        // copy.
        r.produced = uint8_t(CpCollideBodies(r.bodyA, r.bodyB, r.displacementRef, r.testFlags, r.output,
                                             r.maxContacts, CpCacheUse{r.meshCache, r.nothingNear != 0}));
    }
}

bool qContactPairSearchOwned(const SimulationWorld* w)
{
    if (gCpQueue.owner && gCpQueue.owner != w)
    {
        qkLog("Simulation: a second world's contact stage started while another runs; it is skipped\n");
        return false;
    }
    return true;
}

// Claims the queue, fixes the frame and clears the dropped-contacts message. It walks the
// top-level list with qContactPairCallback, then finishes the batch so every queued pair's
// contacts reach the world before the queue is released.
int qContactPairSearch(SimulationWorld* w)
{
    if (!w->collisionWorld || !qContactPairSearchOwned(w))
        return 0;
    gCpQueue.owner = w;
    gCpQueue.droppedLogged = false;
    gCpQueue.frame = qdGetFrameCounter();
    CollisionWorld* cw = w->collisionWorld;
    const CollisionNodeHandle top = cw->topLevel;
    const int r = qCollisionWalkPairs(cw, qCollisionNodeRef(top, NodeNext), top, qContactPairCallback, w);
    qContactBatchFinish(w);
    gCpQueue.owner = nullptr;
    return r;
}
