// Ray and sweep queries: every body of the world whose collision node the query may meet is tested with
// the shape tests; in closest-hit mode the segment shortens at each hit so later bodies answer only when
// nearer.
#include "physics/dynamics/qSimulationQueries.h"

#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyQueries.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <cmath>

namespace
{
constexpr float kSqShortest = 0.0002f;
constexpr float kSqSweepSmallest = 1e-6f;
// The shape tests prune their hits by place: they always write the time and the point.
constexpr uint32_t kSqAlwaysAsked = CollideTime | CollidePoint;

struct SqBuffer
{
    ContactRecord* records;
    int capacity;
};

// The query's categories and excludes, with the query category and the ignored mark.
struct SqFilter
{
    uint32_t categories;
    uint32_t excludes;
};

SqBuffer SqPrepare(CollisionQuery* q, bool hasCallback)
{
    if (!q->results && !hasCallback)
        q->flags &= ~0xFFu;
    if (q->flags & QueryNearest)
        q->flags |= CollideTime;
    SqBuffer b = {q->results ? q->results : &q->firstResult, q->results ? q->maxResults : 1};
    if (b.capacity < 1)
        b.capacity = 1;
    for (int i = 0; i < b.capacity; ++i)
        b.records[i].point.w = 0.0f;
    return b;
}

// The body's node in the collision world, and whether the query may meet it (the pair rule).
bool SqMeets(const SimulationBody* body, const SqFilter& f)
{
    const CollisionNodeHandle node = qBodyNode(body);
    if (!qCollisionNodeValid(node) || !qCollisionNodeWorld(node))
        return false;
    return !(qCollisionNodeExcludes(node) & f.categories) && !(f.excludes & qCollisionNodeCategories(node));
}

void SqMarkIgnored(SimulationBody* body, bool on)
{
    if (!body)
        return;
    const CollisionNodeHandle node = qBodyNode(body);
    if (qCollisionNodeValid(node))
        qCollisionNodeSetFlags(node, SimQueryIgnored, on ? SimQueryIgnored : 0u, 0, 0, false, true);
}

SqFilter SqFilterOf(const CollisionQuery* q, const SimulationBody* ignored)
{
    SqFilter f = {q->filter[0] | SimQueryCategory, q->filter[1]};
    if (ignored)
        f.excludes |= SimQueryIgnored;
    return f;
}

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
} // namespace

int qSimulationRayTest(SimulationWorld* world, const Vec4& origin, const Vec4& segment, CollisionQuery* query,
                       SimRayCallbackFn callback, void* user, SimulationBody* ignored)
{
    if (!world || !query)
        return 0;
    const SqFilter filter = SqFilterOf(query, ignored);
    SqMarkIgnored(ignored, true);
    const SqBuffer buffer = SqPrepare(query, callback != nullptr);
    const bool nearest = (query->flags & QueryNearest) != 0;
    const ShapePointData start = {{origin.x, origin.y, origin.z, 1.0f}};
    Vec4 motion = {segment.x, segment.y, segment.z, 1.0f};
    float scale = 1.0f;
    int found = 0;
    SimulationBody* hitBody = nullptr;
    SimulationBody* const head = &world->allHead;
    for (SimulationBody* b = head->allNext; b && b != head; b = b->allNext)
    {
        if (!SqMeets(b, filter))
            continue;
        const int n = qBodyCastShape(b, ShapePoint, &start, &motion, (query->flags & 0xFFu) | kSqAlwaysAsked,
                                     buffer.records, buffer.capacity, 0, 0);
        if (n <= 0)
            continue;
        found = n;
        hitBody = b;
        if (!nearest)
        {
            if (callback && !callback(world, b, origin, segment, buffer.records, n, user))
                break;
            continue;
        }
        const float f = SqFirstTime(buffer.records, n);
        for (int i = 0; i < n; ++i)
            buffer.records[i].time *= scale;
        motion = {motion.x * f, motion.y * f, motion.z * f, 1.0f};
        scale *= f;
        if (SqLength(motion) <= kSqShortest)
            break;
    }
    SqMarkIgnored(ignored, false);
    if (!found)
    {
        query->firstHit = nullptr;
        return 0;
    }
    if (nearest && callback)
    {
        callback(world, hitBody, origin, segment, buffer.records, found, user);
        found = found > buffer.capacity ? buffer.capacity : found;
    }
    query->firstHit = hitBody;
    return found;
}

int qSimulationSweepTest(SimulationWorld* world, int shapeType, const void* shapeData, const Vec4* motionIn,
                         CollisionQuery* query, SimSweepCallbackFn callback, void* user,
                         SimulationBody* ignored)
{
    if (!world || !query || !shapeData)
        return 0;
    if (shapeType > ShapeOrientedCapsule || shapeType < 0 || shapeType == ShapePlane ||
        shapeType == ShapeTriangleList || shapeType == ShapeMesh)
        return 0;
    const SqFilter filter = SqFilterOf(query, ignored);
    const SqBuffer buffer = SqPrepare(query, callback != nullptr);
    SqMarkIgnored(ignored, true);
    const bool nearest = (query->flags & QueryNearest) != 0;
    Vec4 motion = motionIn ? Vec4{motionIn->x, motionIn->y, motionIn->z, 1.0f} : Vec4{0, 0, 0, 1};
    float fraction = 1.0f;
    int found = 0;
    SimulationBody* hitBody = nullptr;
    SimulationBody* const head = &world->allHead;
    for (SimulationBody* b = head->allNext; b && b != head; b = b->allNext)
    {
        if (!SqMeets(b, filter))
            continue;
        const int n =
            qBodyCastShape(b, shapeType, shapeData, motionIn ? &motion : nullptr,
                           (query->flags & 0xFFu) | kSqAlwaysAsked, buffer.records, buffer.capacity, 0, 0);
        if (n <= 0)
            continue;
        found = n;
        hitBody = b;
        if (!nearest)
        {
            if (callback && !callback(world, b, shapeType, shapeData, motion, buffer.records, n, user))
                break;
            continue;
        }
        const float f = SqFirstTime(buffer.records, n);
        for (int i = 0; i < n; ++i)
            buffer.records[i].time *= fraction;
        if (f < kSqSweepSmallest || !motionIn)
            break;
        motion = {motion.x * f, motion.y * f, motion.z * f, 1.0f};
        fraction *= f;
        if (SqLength(motion) < kSqShortest)
            break;
    }
    SqMarkIgnored(ignored, false);
    if (!found)
    {
        query->firstHit = nullptr;
        return 0;
    }
    if (nearest && callback)
        callback(world, hitBody, shapeType, shapeData, motion, buffer.records, found, user);
    query->firstHit = hitBody;
    return found;
}
