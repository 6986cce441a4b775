// Ray and sweep queries: the ray walks the collision hierarchy from the top level, opening only the groups
// whose boxes it reaches; a sweep pairs a temporary node with the top level the way the contact stage pairs
// nodes. Each body reached is tested with the shape tests; in closest-hit mode the segment shortens at each
// hit, so later nodes are pruned against the shorter segment and answer only when nearer.
#include "physics/dynamics/qSimulationQueries.h"

#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/CollisionRay.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/collision/qShapeBounds.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyQueries.h"
#include "physics/dynamics/qCollisionNode.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float kSqShortest = 0.0002f;
constexpr float kSqSweepSmallest = 1e-6f;
constexpr float kSqPointRadius = 0.01f;
// The shape tests prune their hits by place: they always write the time and the point.
constexpr uint32_t kSqAlwaysAsked = CollideTime | CollidePoint;
constexpr uint32_t kSqPlaneMode = 0x4;

void SqPrepare(SimQueryContext& c, CollisionQuery* q, bool hasCallback)
{
    // With neither a result array nor a callback, the low flag byte is cleared, so the shape tests
    // are asked only for the time and the point that kSqAlwaysAsked adds back.
    if (!q->results && !hasCallback)
        q->flags &= ~0xFFu;
    // Closest-hit mode shortens the motion by hit time, so the time is always asked for there.
    if (q->flags & QueryNearest)
        q->flags |= CollideTime;
    // The records are the caller's array, or the query's own single record when there is none;
    // capacity is maxResults only for an array with more than one slot. For example, an array with
    // maxResults 0 still gets capacity 1.
    c.records = q->results ? q->results : &q->firstResult;
    c.capacity = q->results && q->maxResults > 1 ? q->maxResults : 1;
    // Every record's point.w starts at 0 before any shape test runs.
    for (int i = 0; i < c.capacity; ++i)
        c.records[i].point.w = 0.0f;
    c.testFlags = (q->flags & 0xFFu) | kSqAlwaysAsked;
    c.nearest = (q->flags & QueryNearest) != 0;
}

// The ignored body's node and its sub-tree carry the ignored category while the query runs (no refresh).
void SqMarkIgnored(SimulationBody* body, bool on)
{
    if (!body)
        return;
    // A body whose node is not valid is left unmarked.
    const CollisionNodeHandle node = qBodyNode(body);
    if (qCollisionNodeValid(node))
        qCollisionNodeSetFlags(node, SimQueryIgnored, on ? SimQueryIgnored : 0u, 0, 0, false, true);
}

// The smallest time of the first n records. Callers pass n of at least 1, and std::fmin drops a
// NaN operand in favour of the other one.
float SqFirstTime(const ContactRecord* r, int n)
{
    float t = r[0].time;
    for (int i = 1; i < n; ++i)
        t = std::fmin(t, r[i].time);
    return t;
}

float SqLength(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Zero maps to zero rather than infinity. A motion with no x part gets a reciprocal x of 0, and a
// zero-length segment gets a zero direction.
float SqInverse(float v)
{
    return v != 0.0f ? 1.0f / v : 0.0f;
}

// The ray record of the segment from origin along motion: unit direction and length, reciprocal motion,
// the filter words after it and the segment's box.
void SqRayOf(CollisionRay* ray, const Vec4& origin, const Vec4& motion, uint32_t categories, uint32_t excludes)
{
    const float length = SqLength(motion);
    const float inverseLength = SqInverse(length);
    ray->origin = {origin.x, origin.y, origin.z, 1.0f};
    // direction.w carries the segment's length. The walk later reads it as the ray's remaining
    // length.
    ray->direction = {motion.x * inverseLength, motion.y * inverseLength, motion.z * inverseLength, length};
    ray->inverseMotion = {SqInverse(motion.x), SqInverse(motion.y), SqInverse(motion.z), 0.0f};
    std::memset(&ray->spare, 0, sizeof ray->spare);
    const uint32_t words[2] = {categories, excludes};
    // The spare words hold the categories first, then the excludes.
    std::memcpy(&ray->spare, words, sizeof words);
    const Vec4 end = {origin.x + motion.x, origin.y + motion.y, origin.z + motion.z, 1.0f};
    ray->bounds.min = {std::fmin(origin.x, end.x), std::fmin(origin.y, end.y), std::fmin(origin.z, end.z), 1.0f};
    ray->bounds.max = {std::fmax(origin.x, end.x), std::fmax(origin.y, end.y), std::fmax(origin.z, end.z), 1.0f};
}

// Scales every hit to the whole motion and shortens the motion to the first of them; false when the
// query should stop there.
bool SqShorten(SimQueryContext& c, int n, float smallest)
{
    // f is the first hit as a fraction of the current, possibly already shortened motion.
    // Multiplying by c.fraction turns every time into a fraction of the whole motion. For example,
    // after one shortening to 0.5, a hit at 0.4 is stored as 0.2.
    const float f = SqFirstTime(c.records, n);
    for (int i = 0; i < n; ++i)
        c.records[i].time *= c.fraction;
    // A sweep without motion has nothing to shorten, so its first hits end the walk. A first time
    // below smallest also ends it, and the scaled hits stay recorded.
    if (f < smallest || !c.moving)
        return false;
    // The motion and the running fraction shrink by the same f. Later times therefore keep scaling
    // back to the original motion.
    c.motion = {c.motion.x * f, c.motion.y * f, c.motion.z * f, 1.0f};
    c.fraction *= f;
    return true;
}

// Records the hits of a body; -1 stops the walk.
int SqReport(SimQueryContext& c, SimulationBody* body, int n)
{
    // Each reporting body overwrites the count and the hit body, and its hits overwrite the same
    // records.
    c.found = n;
    c.hitBody = body;
    // In closest-hit mode the callback waits for SqFinish and runs once, with the final hits.
    if (c.nearest)
        return 0;
    if (!c.callback)
        return 1;
    // c.ray is set only by ray queries, and it picks which callback type is called. A zero answer
    // stops the walk.
    const int answer =
        c.ray ? reinterpret_cast<SimRayCallbackFn>(c.callback)(c.world, body, c.origin, c.segment, c.records, n,
                                                               c.user)
              : reinterpret_cast<SimSweepCallbackFn>(c.callback)(c.world, body, c.shapeType, c.shapeData,
                                                                 c.motion, c.records, n, c.user);
    if (!answer)
    {
        c.stopped = true;
        return -1;
    }
    return 1;
}

// A body's n hits: recorded and answered, and in closest-hit mode the motion shortened to the first of
// them (*shortened). -1 ends the walk, 0 means no hit, 1 goes on.
int SqTakeHits(SimQueryContext& c, SimulationBody* body, int n, float smallest, bool* shortened)
{
    *shortened = false;
    // No hits leaves found, hitBody and the motion as they were.
    if (n <= 0)
        return 0;
    if (SqReport(c, body, n) == -1)
        return -1;
    if (!c.nearest)
        return 1;
    if (!SqShorten(c, n, smallest))
        return -1;
    *shortened = true;
    return 1;
}

uint32_t SqModeOf(const SimulationBody* body)
{
    return body->shapeType == ShapePlane ? kSqPlaneMode : 0u;
}

// The end of a query: firstHit, the closing callback in closest-hit mode, and the count.
int SqFinish(SimQueryContext& c)
{
    // When no body reported, firstHit is cleared and the query returns 0 without calling the
    // callback.
    if (!c.found)
    {
        c.query->firstHit = nullptr;
        return 0;
    }
    // The closing callback's answer is ignored, and the count is capped to the records the query
    // holds.
    if (c.nearest && c.callback)
    {
        if (c.ray)
            reinterpret_cast<SimRayCallbackFn>(c.callback)(c.world, c.hitBody, c.origin, c.segment, c.records,
                                                           c.found, c.user);
        else
            reinterpret_cast<SimSweepCallbackFn>(c.callback)(c.world, c.hitBody, c.shapeType, c.shapeData,
                                                             c.motion, c.records, c.found, c.user);
        c.found = c.found > c.capacity ? c.capacity : c.found;
    }
    c.query->firstHit = c.hitBody;
    return c.found;
}

// The moving shape's bounding sphere: centre and radius by shape type.
void SqSphereOf(int type, const void* data, const ShapeBoxData& box, Vec4* centre, float* radius)
{
    // The box centre serves cylinders, capsules and other shapes. Points and spheres take their
    // own centre from the shape data.
    const Vec4 mid = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                      (box.min.z + box.max.z) * 0.5f, 1.0f};
    const auto* f = static_cast<const float*>(data);
    switch (type)
    {
    case ShapePoint:
        *centre = static_cast<const ShapePointData*>(data)->position;
        *radius = kSqPointRadius;
        return;
    case ShapeSphere:
        *centre = static_cast<const ShapeSphereData*>(data)->centre;
        *radius = static_cast<const ShapeSphereData*>(data)->radius;
        return;
    case ShapeCylinder:
    case ShapeCapsule:
        *centre = mid;
        *radius = f[5] * 0.5f + f[4];
        return;
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
        *centre = mid;
        *radius = f[9] * 0.5f + f[8];
        return;
    default:
    {
        *centre = mid;
        // Other shapes use half the box diagonal. A 2 by 2 by 1 box gives half extents 1, 1 and
        // 0.5, so the radius is 1.5.
        const float hx = (box.max.x - box.min.x) * 0.5f, hy = (box.max.y - box.min.y) * 0.5f,
                    hz = (box.max.z - box.min.z) * 0.5f;
        *radius = std::sqrt(hx * hx + hy * hy + hz * hz);
        return;
    }
    }
}

bool SqSweepable(int type)
{
    // The sweepable types are every type from 0 up to ShapeOrientedCapsule, except planes,
    // triangle lists and meshes.
    return type >= 0 && type <= ShapeOrientedCapsule && type != ShapePlane && type != ShapeTriangleList &&
           type != ShapeMesh;
}
} // namespace

int qNodeRayCallback(void*, const NodeLinkWord* link, const CollisionRay*, void* user)
{
    auto& c = *static_cast<SimQueryContext*>(user);
    const CollisionNodeHandle node = qCollisionNodeFromLink(*link);
    auto* body = static_cast<SimulationBody*>(qCollisionNodeUserData(node));
    if (!body)
        return 1; // an ownerless node (a system's) opens to its children
    // The ray is tested as a point shape that starts at the ray origin and moves along the
    // current, possibly shortened motion.
    const ShapePointData start = {c.ray->origin};
    const int n = qBodyCastShape(body, ShapePoint, &start, &c.motion, c.testFlags, c.records, c.capacity,
                                 SqModeOf(body), 0);
    bool shortened;
    // Rays pass -1 as the smallest time, so a near hit never stops a ray. Only the remaining
    // length checked below does.
    const int answer = SqTakeHits(c, body, n, -1.0f, &shortened);
    if (!shortened)
        return answer;
    // The walk reads the same ray: shorter length, reciprocal motion and box.
    c.ray->direction.w = SqLength(c.motion);
    c.ray->inverseMotion = {SqInverse(c.motion.x), SqInverse(c.motion.y), SqInverse(c.motion.z), 0.0f};
    const Vec4 end = {c.ray->origin.x + c.motion.x, c.ray->origin.y + c.motion.y, c.ray->origin.z + c.motion.z,
                      1.0f};
    c.ray->bounds.min = {std::fmin(c.ray->origin.x, end.x), std::fmin(c.ray->origin.y, end.y),
                         std::fmin(c.ray->origin.z, end.z), 1.0f};
    c.ray->bounds.max = {std::fmax(c.ray->origin.x, end.x), std::fmax(c.ray->origin.y, end.y),
                         std::fmax(c.ray->origin.z, end.z), 1.0f};
    // A ray shortened to kSqShortest or less ends the walk.
    return c.ray->direction.w <= kSqShortest ? -1 : 1;
}

int qNodeSweepCallback(void*, const CollisionNodeHandle* a, const CollisionNodeHandle* b, void* user)
{
    auto& c = *static_cast<SimQueryContext*>(user);
    // The pair includes the query node itself, whose user data is this context. The body is on the
    // other node.
    const CollisionNodeHandle& other = qCollisionNodeUserData(*a) == user ? *b : *a;
    auto* body = static_cast<SimulationBody*>(qCollisionNodeUserData(other));
    if (!body)
        return 1;
    // A sweep without motion tests the shape where it stands, with a null motion.
    const int n = qBodyCastShape(body, c.shapeType, c.shapeData, c.moving ? &c.motion : nullptr, c.testFlags,
                                 c.records, c.capacity, SqModeOf(body), 0);
    bool shortened;
    const int answer = SqTakeHits(c, body, n, kSqSweepSmallest, &shortened);
    if (!shortened)
        return answer;
    // A closest-hit sweep whose motion has shrunk below kSqShortest ends the walk.
    return SqLength(c.motion) < kSqShortest ? -1 : 1;
}

int qNodeOverlapCallback(const CollisionNodeHandle& node, SimOverlapContext* o)
{
    void* owner = qCollisionNodeUserData(node);
    // With a result array, the walk stops as soon as it is full, before writing. With capacity 2,
    // the third node returns -1 and the count stays 2.
    if (o->results)
    {
        if (o->count >= o->capacity)
            return -1;
        o->results[o->count] = owner;
    }
    // Without an array, every owner visited is counted.
    o->count += 1;
    // A visitor that answers 0 stops the walk, after this owner has been counted.
    if (o->visitor && !o->visitor(o->value, owner, qCollisionNodeGetBounds(node)))
        return -1;
    return 1;
}

void qCollisionNodeInitQuery(CollisionWorld* world, const CollisionNodeHandle& node, uint32_t categories,
                             uint32_t excludes)
{
    // The node is reset to a standalone dynamic content node with no plane or box attached. It has
    // no parent, children, siblings or linked node, no owner, and the query category added to its
    // categories.
    qCollisionNodeAttachPlane(node, nullptr);
    qCollisionNodeAttachBox(node, nullptr);
    qCollisionNodeState(node) = NodeStateContent | NodeStateDynamic;
    qCollisionNodeCategories(node) = categories | SimQueryCategory;
    qCollisionNodeExcludes(node) = excludes;
    qCollisionNodeContentCount(node) = 1;
    const CollisionNodeHandle none = qCollisionNodeInvalid();
    for (int a : {NodeParent, NodeChildList, NodeNext, NodePrev, NodeLinkedNode})
        qCollisionNodeRef(node, a) = none;
    qCollisionNodeWorld(node) = world;
    qCollisionNodeUserData(node) = nullptr;
}

void qCollisionNodePrepareSweep(SimulationWorld* world, const CollisionNodeHandle& node, uint32_t typeFlags,
                                const void* shapeData)
{
    qCollisionNodeInitQuery(world ? world->collisionWorld : nullptr, node, typeFlags, 0);
    // The shape data becomes the node's user data. qSimulationSweepNode replaces it with its
    // context for the walk and clears it afterwards.
    qCollisionNodeUserData(node) = const_cast<void*>(shapeData);
}

int qSimulationRayTest(SimulationWorld* world, const Vec4& origin, const Vec4& segment, CollisionQuery* query,
                       SimRayCallbackFn callback, void* user, SimulationBody* ignored)
{
    if (!world || !query)
        return 0;
    SimQueryContext c{};
    c.world = world;
    c.query = query;
    c.callback = reinterpret_cast<void*>(callback);
    c.user = user;
    c.origin = origin;
    c.segment = segment;
    // The motion keeps the segment's x, y and z with w set to 1. The fraction starts at the whole
    // segment.
    c.motion = {segment.x, segment.y, segment.z, 1.0f};
    c.moving = true;
    c.fraction = 1.0f;
    CollisionRay ray;
    c.ray = &ray;
    // When a body is ignored, the ray's excludes take the same SimQueryIgnored bit that
    // SqMarkIgnored puts on that body's nodes.
    SqRayOf(&ray, origin, c.motion, query->filter[0] | SimQueryCategory,
            query->filter[1] | (ignored ? SimQueryIgnored : 0u));
    // The marking must come before the walk and be undone after it, since the nodes are not
    // refreshed in between.
    SqMarkIgnored(ignored, true);
    SqPrepare(c, query, callback != nullptr);
    if (CollisionWorld* cw = world->collisionWorld)
    {
        // The walk starts at the node after the top level and takes the top level's word with it.
        const NodeLinkWord first = qCollisionNodeLink(qCollisionNodeRef(cw->topLevel, NodeNext));
        qCollisionNodeWalkRay(cw, ray, first, qCollisionNodeWord(cw->topLevel), qNodeRayCallback, &c);
    }
    SqMarkIgnored(ignored, false);
    return SqFinish(c);
}

int qSimulationSweepNode(SimulationWorld* world, const CollisionNodeHandle& node, int shapeType,
                         const void* shapeData, const Vec4* motionIn, CollisionQuery* query,
                         SimSweepCallbackFn callback, void* user, SimulationBody* ignored)
{
    // Null input, an invalid node, a non-sweepable type or a world without a collision world
    // returns 0 before any state changes.
    if (!world || !query || !shapeData || !qCollisionNodeValid(node) || !SqSweepable(shapeType))
        return 0;
    CollisionWorld* cw = world->collisionWorld;
    if (!cw)
        return 0;
    SimQueryContext c{};
    c.world = world;
    c.query = query;
    c.callback = reinterpret_cast<void*>(callback);
    c.user = user;
    c.shapeType = shapeType;
    c.shapeData = shapeData;
    c.moving = motionIn != nullptr;
    c.motion = motionIn ? Vec4{motionIn->x, motionIn->y, motionIn->z, 1.0f} : Vec4{0, 0, 0, 1};
    c.fraction = 1.0f;
    // The query node's user data is this context, which lets qNodeSweepCallback tell the query
    // node from the body's node in each pair.
    qCollisionNodeUserData(node) = &c;
    SqPrepare(c, query, callback != nullptr);

    // The node's box and bounding sphere from the shape, then its motion.
    bool boxed = false;
    // The box is attached only when the type has a bounds function. The box lives in c, so it is
    // detached again before returning.
    if (const ShapeBoundsFn bounds = ShapeBoundsTable[size_t(shapeType)])
    {
        bounds(shapeData, &c.box);
        qCollisionNodeAttachBox(node, &c.box);
        boxed = true;
    }
    // The node's excludes take the ignored bit only for this call; it is cleared again after the
    // walk.
    if (ignored)
        qCollisionNodeExcludes(node) |= SimQueryIgnored;
    SqMarkIgnored(ignored, true);
    Vec4 centre;
    float radius;
    SqSphereOf(shapeType, shapeData, c.box, &centre, &radius);
    qCollisionNodeRadius(node) = radius;
    uint32_t& state = qCollisionNodeState(node);
    qCollisionNodePoint(node, NodeStartPoint) = {centre.x, centre.y, centre.z, 1.0f};
    if (motionIn)
    {
        const float length = SqLength(c.motion);
        state |= NodeStateSwept;
        // A motion shorter than kSqShortest marks the node as swept but not moving. NodeMotion.w
        // keeps the length either way.
        if (length >= kSqShortest)
            state |= NodeStateMoving;
        else
            state &= ~NodeStateMoving;
        qCollisionNodePoint(node, NodeMotion) = {c.motion.x, c.motion.y, c.motion.z, length};
    }
    else
    {
        state &= ~(NodeStateSwept | NodeStateMoving);
        qCollisionNodePoint(node, NodeMotion) = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    const Vec4& m = qCollisionNodePoint(node, NodeMotion);
    // The end point is the sphere centre plus the motion, which is the centre itself when there is
    // no motion.
    qCollisionNodePoint(node, NodeEndPoint) = {centre.x + m.x, centre.y + m.y, centre.z + m.z, 1.0f};

    // The query sweeps along its motion whatever the last step asked of the collision world's tests.
    const uint32_t noMotion = cw->options & CollisionWorldNoMotionExtent;
    // The option is saved, cleared for the walk, and put back afterwards. The walk in between must
    // not return early.
    cw->options &= ~CollisionWorldNoMotionExtent;
    const NodeLinkWord first = qCollisionNodeLink(qCollisionNodeRef(cw->topLevel, NodeNext));
    qCollisionNodeWalkPairs(cw, qCollisionNodeLink(node), NodeLinkNone, first, qCollisionNodeWord(cw->topLevel),
                            qNodeSweepCallback, &c);
    cw->options |= noMotion;

    SqMarkIgnored(ignored, false);
    qCollisionNodeExcludes(node) &= ~SimQueryIgnored;
    if (boxed)
        qCollisionNodeAttachBox(node, nullptr);
    // The user data pointed at this call's context, so it cannot outlive the call.
    qCollisionNodeUserData(node) = nullptr;
    return SqFinish(c);
}

int qSimulationSweepTest(SimulationWorld* world, int shapeType, const void* shapeData, const Vec4* motion,
                         CollisionQuery* query, SimSweepCallbackFn callback, void* user,
                         SimulationBody* ignored)
{
    if (!world || !query || !shapeData || !world->collisionWorld || !SqSweepable(shapeType))
        return 0;
    CollisionNodeHandle node = qCollisionNodeInvalid();
    // The node comes from the collision node pool; a failed allocation returns 0.
    if (!qHandlePoolAlloc(&CollisionNodePool, &node.page, &node.slot, &node.storage))
        return 0;
    // A bare slot: whatever its last user left is not ours to free.
    qCollisionNodeState(node) = 0;
    qCollisionNodeField<void*>(node, NodeAttachment) = nullptr;
    qCollisionNodeInitQuery(world->collisionWorld, node, query->filter[0], query->filter[1]);
    const int found =
        qSimulationSweepNode(world, node, shapeType, shapeData, motion, query, callback, user, ignored);
    // The world is cleared before the slot goes back to the pool.
    qCollisionNodeWorld(node) = nullptr;
    qCollisionNodeRelease(&node);
    return found;
}
