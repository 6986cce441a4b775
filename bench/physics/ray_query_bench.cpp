// 10,000 closest-hit rays through a world of 2,000 resting spheres and boxes kept under 100 group nodes:
// the world's ray query, which walks the collision hierarchy, beside a plain loop that tests every body's
// bounding sphere and then its shape.
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyQueries.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
constexpr int kCells = 10;        // 10 x 10 groups
constexpr int kPerCell = 20;      // 2,000 bodies
constexpr float kCellSize = 20.0f;
constexpr int kRays = 10000;
constexpr float kRayLength = 30.0f;

struct RayScene
{
    SimulationWorld* world = nullptr;
    SimWorldOps saved{};
    std::deque<CollisionGeometry> geometries;
    std::deque<ShapeSphereData> spheres;
    std::deque<ShapeOrientedBoxData> boxes;
    std::vector<SimulationBody*> bodies;
    std::vector<CollisionNodeHandle> groups;
    std::vector<Vec4> origins, segments;
    uint32_t seed = 12345;

    float Next() // 0..1
    {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    }

    bool Build()
    {
        if (qCollisionPoolsInit(64, 64, 0, 0, nullptr) != 1)
            return false;
        saved = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world = qSimulationCreate(nullptr, 1024, 0, nullptr, 0, 8, 0, 0, -1, 0);
        if (!world)
            return false;
        for (int cell = 0; cell < kCells * kCells; ++cell)
        {
            CollisionNodeHandle group = qCollisionNodeInvalid();
            if (!qCollisionNodeCreate(&group, NodeStateBoundsFromChildren | NodeStateOwnBox, nullptr, nullptr,
                                      "RayBench", 0))
                return false;
            qCollisionNodeAddToWorld(world->collisionWorld, group, qCollisionNodeInvalid(), true);
            groups.push_back(group);
            const float x0 = float(cell % kCells) * kCellSize, z0 = float(cell / kCells) * kCellSize;
            for (int i = 0; i < kPerCell; ++i)
            {
                const Vec4 p = {x0 + 1.0f + Next() * (kCellSize - 2.0f), 0.5f + Next() * 2.0f,
                                z0 + 1.0f + Next() * (kCellSize - 2.0f), 1.0f};
                if (i & 1)
                {
                    spheres.push_back({{0, 0, 0, 1}, 0.5f + 0.5f * Next()});
                    if (!Add(ShapeSphere, &spheres.back(), p, group))
                        return false;
                }
                else
                {
                    const float h = 0.4f + 0.4f * Next();
                    boxes.push_back({{0, 0, 0, 1}, qmIdentityQuat, {h, h, h}});
                    if (!Add(ShapeOrientedBox, &boxes.back(), p, group))
                        return false;
                }
            }
        }
        const float side = float(kCells) * kCellSize;
        for (int r = 0; r < kRays; ++r)
        {
            const float a = Next() * 6.2831853f;
            origins.push_back({Next() * side, 0.5f + Next() * 2.0f, Next() * side, 1.0f});
            segments.push_back({std::cos(a) * kRayLength, (Next() - 0.5f) * 2.0f, std::sin(a) * kRayLength, 1.0f});
        }
        return true;
    }

    bool Add(int type, void* data, const Vec4& p, const CollisionNodeHandle& group)
    {
        CollisionGeometry& g = geometries.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, 0.0f, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b = qBodyCreate(nullptr, &g, &q, &p, 0u, 0, 0, nullptr);
        if (!b)
            return false;
        qSimulationAddBody(world, b, group);
        bodies.push_back(b);
        return true;
    }

    ~RayScene()
    {
        for (SimulationBody* b : bodies)
            qBodyDestroy(b);
        for (CollisionNodeHandle& g : groups)
            qCollisionNodeDestroyNode(&g, "RayBench", 0);
        if (world)
            qSimulationDestroy(world);
        SimWorldHooks = saved;
        qCollisionPoolsShutdown();
    }
};

// Whether the segment from o along s passes within r of c.
bool SegmentNearSphere(const Vec4& o, const Vec4& s, const Vec4& c, float r)
{
    const float dx = c.x - o.x, dy = c.y - o.y, dz = c.z - o.z;
    const float ss = s.x * s.x + s.y * s.y + s.z * s.z;
    float t = ss > 0.0f ? (dx * s.x + dy * s.y + dz * s.z) / ss : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = dx - s.x * t, ey = dy - s.y * t, ez = dz - s.z * t;
    return ex * ex + ey * ey + ez * ez <= r * r;
}

// The plain loop: every body's bounding sphere, then its shape; the segment shortens at each hit.
int PlainNearest(const RayScene& scene, const Vec4& origin, const Vec4& segment, ContactRecord* record,
                 SimulationBody** hit)
{
    const ShapePointData start = {{origin.x, origin.y, origin.z, 1.0f}};
    Vec4 motion = {segment.x, segment.y, segment.z, 1.0f};
    float scale = 1.0f;
    int found = 0;
    for (SimulationBody* b : scene.bodies)
    {
        if (!SegmentNearSphere(origin, motion, b->position, b->geometry->boundingRadius))
            continue;
        const int n = qBodyCastShape(b, ShapePoint, &start, &motion, CollideTime | CollidePoint, record, 1,
                                     0x4, 0);
        if (n <= 0)
            continue;
        found = n;
        *hit = b;
        const float f = record->time;
        record->time *= scale;
        motion = {motion.x * f, motion.y * f, motion.z * f, 1.0f};
        scale *= f;
    }
    return found;
}

std::unique_ptr<RayScene> BuildScene(benchmark::State& state)
{
    auto scene = std::make_unique<RayScene>();
    if (!scene->Build() || scene->bodies.size() != size_t(kCells * kCells * kPerCell))
    {
        state.SkipWithError("the ray scene could not be built");
        return nullptr;
    }
    return scene;
}

void BM_WorldRayQuery(benchmark::State& state)
{
    auto scene = BuildScene(state);
    if (!scene)
        return;
    // Both sides must find the same nearest bodies before either is timed.
    int agree = 0, hits = 0;
    for (int r = 0; r < kRays; ++r)
    {
        ContactRecord record;
        CollisionQuery q;
        qCollisionQueryInit(&q);
        q.flags |= QueryNearest | CollideTime | CollidePoint;
        q.results = &record;
        SimulationBody* plainHit = nullptr;
        ContactRecord plain;
        const int a = qSimulationRayTest(scene->world, scene->origins[r], scene->segments[r], &q, nullptr,
                                         nullptr, nullptr);
        const int b = PlainNearest(*scene, scene->origins[r], scene->segments[r], &plain, &plainHit);
        hits += a > 0;
        // Bodies that overlap at the ray's origin tie at time 0; either may be named.
        agree += (a > 0) == (b > 0) &&
                 (a == 0 || q.firstHit == plainHit || (record.time == 0.0f && plain.time == 0.0f));
    }
    if (agree != kRays || hits == 0)
    {
        state.SkipWithError("the world's query and the plain loop disagree");
        return;
    }
    for (auto _ : state)
    {
        int found = 0;
        for (int r = 0; r < kRays; ++r)
        {
            ContactRecord record;
            CollisionQuery q;
            qCollisionQueryInit(&q);
            q.flags |= QueryNearest | CollideTime | CollidePoint;
            q.results = &record;
            found += qSimulationRayTest(scene->world, scene->origins[r], scene->segments[r], &q, nullptr,
                                        nullptr, nullptr) > 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_WorldRayQuery)->Unit(benchmark::kMillisecond);

void BM_PlainRayLoop(benchmark::State& state)
{
    auto scene = BuildScene(state);
    if (!scene)
        return;
    for (auto _ : state)
    {
        int found = 0;
        for (int r = 0; r < kRays; ++r)
        {
            ContactRecord record;
            SimulationBody* hit = nullptr;
            found += PlainNearest(*scene, scene->origins[r], scene->segments[r], &record, &hit) > 0;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PlainRayLoop)->Unit(benchmark::kMillisecond);
} // namespace
