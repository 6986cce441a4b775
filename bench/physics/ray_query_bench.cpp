// 10,000 closest-hit rays through a world of 2,000 resting spheres and boxes kept under 100 group nodes:
// the world's ray query, which walks the collision hierarchy, beside the reference dynamics library's
// closest-hit ray test over the same bodies in its tree broadphase, and beside a plain loop that tests every
// body's bounding sphere and then its shape. Before timing, each side's answers are held to an exact test of
// every body in double precision.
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

#if KORVO_BENCH_BULLET
#include <btBulletCollisionCommon.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
// Builds one seeded scene and times three ways of finding each ray's first hit in it, after
// checking their answers. kCells by kCells groups of kPerCell bodies give 2,000 bodies. RayScene
// owns the world, its 100 group nodes, the bodies and the shape data they point into, plus 10,000
// ray origins and segments. Its Next draws all of these from one seed, so every benchmark builds
// the same scene. Each benchmark gets its own RayScene through BuildScene and scores each ray's
// answer against ExactNearest through Agrees before its timed loop, which only counts hits.
constexpr int kCells = 10;        // 10 x 10 groups
constexpr int kPerCell = 20;      // 2,000 bodies
// Each group covers a square of this side on the x-z plane, so the grid spans 200 by 200.
constexpr float kCellSize = 20.0f;
constexpr int kRays = 10000;
// Horizontal reach of each ray's segment; Agrees divides its tolerance by this.
constexpr float kRayLength = 30.0f;

// The exact answer of one ray: the body hit first and when, in double precision; grazed when a body's
// surface passes within kGraze of the path, where float answers may go either way.
constexpr double kGraze = 1e-4;
// Time meaning no hit; it is larger than any fraction in 0..1, so any real hit compares below it.
constexpr double kNoHit = 1e300;

// One ray's exact answer as ExactNearest builds it; body stays -1 and time kNoHit when nothing is
// hit.
struct Exact
{
    int body = -1;
    double time = kNoHit;
    // Set when any body, not only the nearest, flips between hit and miss as its size moves by
    // kGraze either way.
    bool grazed = false;
};

// Gives the fraction of the segment m from o at which the ray enters the sphere, or kNoHit, as the
// smaller root of |f + t m|² = r². Example: o at the origin, m = (10,0,0), c = (5,0,0) and r = 1
// give a = 100, b = -50, k = 24, disc = 100 and t = (50 - 10) / 100 = 0.4.
double ExactSphere(const double o[3], const double m[3], const double c[3], double r)
{
    const double f[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    const double a = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    const double b = f[0] * m[0] + f[1] * m[1] + f[2] * m[2];
    const double k = f[0] * f[0] + f[1] * f[1] + f[2] * f[2] - r * r;
    // An origin inside or on the sphere counts as a hit at time 0.
    if (k <= 0.0)
        return 0.0;
    const double disc = b * b - a * k;
    // No real root means the line misses. With the origin outside, b >= 0 means the path does not
    // move toward the centre, so it never enters.
    if (disc < 0.0 || b >= 0.0)
        return kNoHit;
    const double t = (-b - std::sqrt(disc)) / a;
    // A root past the segment's end is a miss.
    return t <= 1.0 ? t : kNoHit;
}

// Slab test of an axis-aligned cube of half extent h. near and far start at the segment's ends, 0
// and 1, and each axis narrows them to where the path lies inside that slab. The result is the
// entry time, or 0 when the origin is inside. Example on x: o = 0, m = 10, c = 5 and h = 1 give t1
// = 0.4 and t2 = 0.6.
double ExactBox(const double o[3], const double m[3], const double c[3], double h)
{
    double near = 0.0, far = 1.0;
    for (int a = 0; a < 3; ++a)
    {
        const double lo = c[a] - h, hi = c[a] + h;
        // A path parallel to this axis never crosses its planes, so it is either inside this slab
        // for the whole segment or never.
        if (m[a] == 0.0)
        {
            if (o[a] < lo || o[a] > hi)
                return kNoHit;
            continue;
        }
        double t1 = (lo - o[a]) / m[a], t2 = (hi - o[a]) / m[a];
        if (t1 > t2)
            std::swap(t1, t2);
        near = std::max(near, t1);
        far = std::min(far, t2);
        // The slab intervals no longer overlap within 0..1, so the box is missed.
        if (near > far)
            return kNoHit;
    }
    return near;
}

// Everything one benchmark tests against. Index i means the same body in bodies, isSphere and
// sizes, and ExactNearest, Agrees and the reference scene all rely on that index.
struct RayScene
{
    SimulationWorld* world = nullptr;
    // SimWorldHooks as they were before Build installed the world layer; the destructor puts them
    // back.
    SimWorldOps saved{};
    // Deques keep each element's address when more are appended, so the geometry and shape data
    // that bodies point into stay put while Build adds more.
    std::deque<CollisionGeometry> geometries;
    std::deque<ShapeSphereData> spheres;
    std::deque<ShapeOrientedBoxData> boxes;
    std::vector<SimulationBody*> bodies;
    std::vector<bool> isSphere;
    std::vector<float> sizes; // a sphere's radius, a box's half extent
    // One group node per cell, destroyed by the destructor after the bodies.
    std::vector<CollisionNodeHandle> groups;
    // Ray i runs from origins[i] to origins[i] + segments[i]; all hit times are fractions of that
    // segment.
    std::vector<Vec4> origins, segments;
    // Fixed seed, so every build draws the same bodies and rays.
    uint32_t seed = 12345;

    // Linear congruential step that keeps 15 bits of the new state and scales them to 0..1
    // inclusive. Build draws in one fixed order, so reordering its calls changes the whole scene.
    float Next() // 0..1
    {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF) / 32767.0f;
    }

    // Returns false at the first failing step and leaves what was made for the destructor.
    // BuildScene also checks that all 2,000 bodies exist.
    bool Build()
    {
        if (qCollisionPoolsInit(64, 64, 0, 0, nullptr) != 1)
            return false;
        // Saved before the install, so the destructor can restore the earlier hooks.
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
            // Each group joins the world at top level before bodies are added under it.
            qCollisionNodeAddToWorld(world->collisionWorld, group, qCollisionNodeInvalid(), true);
            groups.push_back(group);
            // The cell index runs along x first: cell 23 gives x0 = 3 * 20 = 60 and z0 = 2 * 20 =
            // 40.
            const float x0 = float(cell % kCells) * kCellSize, z0 = float(cell / kCells) * kCellSize;
            for (int i = 0; i < kPerCell; ++i)
            {
                // Bodies stay at least 1 unit inside their cell's edges, at heights 0.5 to 2.5,
                // the band the rays travel in.
                const Vec4 p = {x0 + 1.0f + Next() * (kCellSize - 2.0f), 0.5f + Next() * 2.0f,
                                z0 + 1.0f + Next() * (kCellSize - 2.0f), 1.0f};
                // Odd i gives spheres of radius 0.5 to 1.0 and even i gives cubes of half extent
                // 0.4 to 0.8, ten of each per cell.
                if (i & 1)
                {
                    spheres.push_back({{0, 0, 0, 1}, 0.5f + 0.5f * Next()});
                    if (!Add(ShapeSphere, &spheres.back(), p, group))
                        return false;
                    isSphere.push_back(true);
                    sizes.push_back(spheres.back().radius);
                }
                else
                {
                    const float h = 0.4f + 0.4f * Next();
                    boxes.push_back({{0, 0, 0, 1}, qmIdentityQuat, {h, h, h}});
                    if (!Add(ShapeOrientedBox, &boxes.back(), p, group))
                        return false;
                    isSphere.push_back(false);
                    sizes.push_back(h);
                }
            }
        }
        // Rays start anywhere over the 200 by 200 grid, at the bodies' heights.
        const float side = float(kCells) * kCellSize;
        for (int r = 0; r < kRays; ++r)
        {
            const float a = Next() * 6.2831853f;
            origins.push_back({Next() * side, 0.5f + Next() * 2.0f, Next() * side, 1.0f});
            // Horizontal length kRayLength in direction a, with a vertical change of -1 to 1 over
            // the segment.
            segments.push_back({std::cos(a) * kRayLength, (Next() - 0.5f) * 2.0f, std::sin(a) * kRayLength, 1.0f});
        }
        return true;
    }

    // Tests every body in double precision, using the float positions and sizes. The strict
    // comparison keeps the lower-indexed body when two are hit at the same time.
    Exact ExactNearest(int r) const
    {
        const double o[3] = {origins[size_t(r)].x, origins[size_t(r)].y, origins[size_t(r)].z};
        const double m[3] = {segments[size_t(r)].x, segments[size_t(r)].y, segments[size_t(r)].z};
        Exact e;
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            const double c[3] = {bodies[i]->position.x, bodies[i]->position.y, bodies[i]->position.z};
            const double size = sizes[i];
            auto time = [&](double slack)
            { return isSphere[i] ? ExactSphere(o, m, c, size + slack) : ExactBox(o, m, c, size + slack); };
            const double t = time(0.0);
            // If a body's hit or miss flips between its size shrunk and grown by kGraze, the ray
            // passes so near its surface that float answers may go either way.
            e.grazed = e.grazed || (time(-kGraze) == kNoHit) != (time(kGraze) == kNoHit);
            if (t < e.time)
            {
                e.time = t;
                e.body = int(i);
            }
        }
        return e;
    }

    // Whether a side's answer (body index or -1, time) is the exact one: the same body, or another hit
    // as early, within 1e-4 of the ray's length; a grazing ray passes either way.
    bool Agrees(const Exact& e, int body, double time) const
    {
        if (e.grazed)
            return true;
        // When either side has no hit, both must have none.
        if (body < 0 || e.body < 0)
            return body == e.body;
        // Times are fractions of the segment, so 1e-4 * 30 / kRayLength fixes the tolerance at
        // 0.003 of horizontal distance whatever kRayLength is.
        return std::fabs(time - e.time) <= 1e-4 * 30.0 / kRayLength;
    }

    // Linear search from a hit body pointer back to its index; returns -1 for a pointer that is
    // not one of the scene's bodies.
    int IndexOf(const void* body) const
    {
        const auto it = std::find(bodies.begin(), bodies.end(), body);
        return it == bodies.end() ? -1 : int(it - bodies.begin());
    }

    bool Add(int type, void* data, const Vec4& p, const CollisionNodeHandle& group)
    {
        // The geometry lives in the deque, so the body created from it can keep pointing at it.
        CollisionGeometry& g = geometries.emplace_back();
        // Zeroed before init, so any field the init leaves alone starts at zero.
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        // Mass 0 is used because this benchmark only queries the world and never steps it.
        qCollisionGeometryInit(&g, type, data, 0.0f, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b = qBodyCreate(nullptr, &g, &q, &p, 0u, 0, 0, nullptr);
        if (!b)
            return false;
        // The body goes under its cell's group node.
        qSimulationAddBody(world, b, group);
        bodies.push_back(b);
        return true;
    }

    // Undoes Build in reverse order: bodies, then groups, then the world, and only then restores
    // the hooks and shuts the pools down. It also runs after a failed Build, where world is
    // checked and the vectors hold only what was made.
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
    // Projects c onto the segment. t is the fraction of s nearest c, clamped to 0..1, and 0 for a
    // zero-length segment so the origin is used.
    const float dx = c.x - o.x, dy = c.y - o.y, dz = c.z - o.z;
    const float ss = s.x * s.x + s.y * s.y + s.z * s.z;
    float t = ss > 0.0f ? (dx * s.x + dy * s.y + dz * s.z) / ss : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = dx - s.x * t, ey = dy - s.y * t, ez = dz - s.z * t;
    // Squared distances avoid a root. Example: o at the origin, s = (10,0,0), c = (5,2,0) and r =
    // 1 give t = 0.5 and e = (0,2,0), and 4 > 1 means no.
    return ex * ex + ey * ey + ez * ez <= r * r;
}

// The plain loop: every body's bounding sphere, then its shape; the segment shortens at each hit.
int PlainNearest(const RayScene& scene, const Vec4& origin, const Vec4& segment, ContactRecord* record,
                 SimulationBody** hit)
{
    // The ray is cast as a point moving from the origin.
    const ShapePointData start = {{origin.x, origin.y, origin.z, 1.0f}};
    Vec4 motion = {segment.x, segment.y, segment.z, 1.0f};
    // scale is the share of the original segment that motion still spans. Multiplying a hit time
    // by it turns a fraction of the shortened motion into a fraction of the whole.
    float scale = 1.0f;
    int found = 0;
    for (SimulationBody* b : scene.bodies)
    {
        // Cheap reject against the body's bounding sphere along the current, possibly shortened,
        // motion.
        if (!SegmentNearSphere(origin, motion, b->position, b->geometry->boundingRadius))
            continue;
        const int n = qBodyCastShape(b, ShapePoint, &start, &motion, CollideTime | CollidePoint, record, 1,
                                     0x4, 0);
        if (n <= 0)
            continue;
        found = n;
        *hit = b;
        const float f = record->time;
        // Example: a first hit at 0.5 sets scale to 0.5. A later hit at 0.4 of the halved motion
        // is reported as 0.2 of the full segment, and scale becomes 0.2.
        record->time *= scale;
        // Later bodies are only tested up to this hit.
        motion = {motion.x * f, motion.y * f, motion.z * f, 1.0f};
        scale *= f;
    }
    // The count from the last hit found, or 0 when there is none; record and hit then hold that
    // nearest hit.
    return found;
}

// Marks the benchmark skipped and returns null when Build fails or does not make all kCells *
// kCells * kPerCell bodies; callers return at once.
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

// Times the world's own ray query over all rays, after an untimed pass that requires agreement on
// every ray.
void BM_WorldRayQuery(benchmark::State& state)
{
    auto scene = BuildScene(state);
    if (!scene)
        return;
    // The query must give the exact answer on every ray before it is timed.
    int agree = 0, hits = 0;
    for (int r = 0; r < kRays; ++r)
    {
        ContactRecord record;
        // A fresh query for each ray, set up by init, then asked for the nearest hit with its time
        // and point, written into record.
        CollisionQuery q;
        qCollisionQueryInit(&q);
        q.flags |= uint32_t(QueryNearest) | CollideTime | CollidePoint;
        q.results = &record;
        const int a = qSimulationRayTest(scene->world, scene->origins[r], scene->segments[r], &q, nullptr,
                                         nullptr, nullptr);
        hits += a > 0;
        // q.firstHit names the body hit; its index and record.time are what Agrees compares.
        agree += scene->Agrees(scene->ExactNearest(r), a > 0 ? scene->IndexOf(q.firstHit) : -1,
                               a > 0 ? record.time : 0.0);
    }
    state.counters["agree"] = double(agree);
    // The check also fails when no ray hits anything, so agreement on misses alone never passes.
    if (agree != kRays || hits == 0)
    {
        state.SkipWithError("the world's query disagrees with the exact answer");
        return;
    }
    // The timed loop runs the same queries and counts hits; DoNotOptimize keeps the count from
    // being discarded.
    for (auto _ : state)
    {
        int found = 0;
        for (int r = 0; r < kRays; ++r)
        {
            ContactRecord record;
            CollisionQuery q;
            qCollisionQueryInit(&q);
            q.flags |= uint32_t(QueryNearest) | CollideTime | CollidePoint;
            q.results = &record;
            found += qSimulationRayTest(scene->world, scene->origins[r], scene->segments[r], &q, nullptr,
                                        nullptr, nullptr) > 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_WorldRayQuery)->Unit(benchmark::kMillisecond);

// Times PlainNearest. Its agreement count is reported but, unlike the world query's, not required.
void BM_PlainRayLoop(benchmark::State& state)
{
    auto scene = BuildScene(state);
    if (!scene)
        return;
    int agree = 0;
    for (int r = 0; r < kRays; ++r)
    {
        ContactRecord record;
        SimulationBody* hit = nullptr;
        const int n = PlainNearest(*scene, scene->origins[r], scene->segments[r], &record, &hit);
        agree += scene->Agrees(scene->ExactNearest(r), n > 0 ? scene->IndexOf(hit) : -1,
                               n > 0 ? record.time : 0.0);
    }
    state.counters["agree"] = double(agree);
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
#if KORVO_BENCH_BULLET
// The same bodies as collision objects of the reference library's collision world (tree broadphase), each
// at its place with its body's index; the boxes without a collision margin, so both sides test one shape.
struct BulletRayScene
{
    // Declared in this order because members are built in order: the dispatcher takes the
    // configuration, and the world takes the dispatcher, the broadphase and the configuration.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    // Shapes and objects are owned here; the world only holds pointers to them.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    // Reads positions from the scene's bodies, so it must be built after BuildScene succeeds.
    explicit BulletRayScene(const RayScene& scene)
    {
        for (size_t i = 0; i < scene.bodies.size(); ++i)
        {
            const float size = scene.sizes[i];
            if (scene.isSphere[i])
                shapes.push_back(std::make_unique<btSphereShape>(size));
            else
            {
                shapes.push_back(std::make_unique<btBoxShape>(btVector3(size, size, size)));
                shapes.back()->setMargin(0.0f);
            }
            const Vec4& p = scene.bodies[i]->position;
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shapes.back().get());
            object->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            // The user index maps a hit back to the scene's body index for Agrees.
            object->setUserIndex(int(i));
            world.addCollisionObject(object.get());
            objects.push_back(std::move(object));
        }
        // No simulation step is taken, so the broadphase bounds are brought up to date here,
        // before any ray test.
        world.updateAabbs();
    }
    // No copies, because the world holds pointers to this object's own dispatcher, broadphase and
    // configuration.
    BulletRayScene(const BulletRayScene&) = delete;
    BulletRayScene& operator=(const BulletRayScene&) = delete;
    // Removes every object from the world before the members are destroyed; objects and shapes,
    // declared after the world, are destroyed first.
    ~BulletRayScene()
    {
        for (auto& o : objects)
            world.removeCollisionObject(o.get());
    }

    // The body index hit first (-1 for none) and the fraction of the segment.
    int Nearest(const Vec4& origin, const Vec4& segment, float* fraction)
    {
        const btVector3 from(origin.x, origin.y, origin.z);
        // The reference takes two end points, so the segment is added to the origin. The hit
        // fraction along from-to is then in the same units as the exact time.
        const btVector3 to(origin.x + segment.x, origin.y + segment.y, origin.z + segment.z);
        btCollisionWorld::ClosestRayResultCallback callback(from, to);
        world.rayTest(from, to, callback);
        *fraction = callback.m_closestHitFraction;
        return callback.hasHit() ? callback.m_collisionObject->getUserIndex() : -1;
    }
};

// Builds both scenes, notes how often the reference agrees, then times Nearest alone.
void BM_BulletRayQuery(benchmark::State& state)
{
    auto scene = BuildScene(state);
    if (!scene)
        return;
    auto bullet = std::make_unique<BulletRayScene>(*scene);
    // How often the reference agrees with the exact answer: noted, not required (its ray cast against
    // convex shapes answers within tolerances of its own).
    int agree = 0;
    for (int r = 0; r < kRays; ++r)
    {
        float fraction = 1.0f;
        const int body = bullet->Nearest(scene->origins[r], scene->segments[r], &fraction);
        agree += scene->Agrees(scene->ExactNearest(r), body, fraction);
    }
    state.counters["agree"] = double(agree);
    for (auto _ : state)
    {
        int found = 0;
        for (int r = 0; r < kRays; ++r)
        {
            float fraction = 1.0f;
            found += bullet->Nearest(scene->origins[r], scene->segments[r], &fraction) >= 0;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BulletRayQuery)->Unit(benchmark::kMillisecond);
#endif
} // namespace
