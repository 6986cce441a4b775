// One collision pass of a resting pile of 1,000 spheres and boxes on a plane: the world's collision pass
// (node placement, refresh, pair search and contact generation) beside Bullet's broad and narrow phase
// over the same bodies. Both sides find the same touching pairs, but not as many points per pair (a box
// edge on a box edge gives one point here and a four-point manifold there), so each side reports its
// pairs and points by kind and its time per pair and per point: the plain time ratio is per pass only.
// BM_CollisionPassPileAlike fails when the two sides' pair sets differ.
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <benchmark/benchmark.h>

#if KORVO_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Ten columns a side and ten layers give 10 x 10 x 10 = 1,000 pile bodies; with the plane, the
// world holds 1,001.
constexpr int kSide = 10;       // 10 x 10 columns
constexpr int kLayers = 10;     // 1,000 bodies
// Bodies of radius or half-size 0.5, set one pitch apart, overlap their axis neighbours by 1 -
// 0.98 = 0.02, so those neighbours touch from the first pass.
constexpr float kPitch = 0.98f; // neighbours overlap by 0.02

// Body i: its centre and whether it is a sphere (checkerboard of spheres and boxes).
Vec4 PileCentre(int i, bool* sphere)
{
    // The index counts x fastest, then z, then layer y. For example, i = 123 gives x = 3, z = 2
    // and y = 1; x + y + z = 6 is even, so it is a sphere centred at (2.94, 1.47, 1.96).
    const int x = i % kSide, z = (i / kSide) % kSide, y = i / (kSide * kSide);
    *sphere = ((x + y + z) & 1) == 0;
    // Bottom-layer centres sit at 0.49, so a body of half-size 0.5 dips 0.01 into the plane at y =
    // 0.
    return {float(x) * kPitch, 0.49f + float(y) * kPitch, float(z) * kPitch, 1.0f};
}

// Body index 0 is the plane, 1 + i the pile's body i.
bool PileIsSphere(int index)
{
    bool sphere = false;
    // PairKindOf also calls this for index 0, the plane, but never reads the answer there.
    PileCentre(index - 1, &sphere);
    return sphere;
}

// Pair kinds follow the two bodies' shapes, with the plane always first; PairKinds is the count
// and sizes the per-kind arrays.
enum PairKind
{
    PairPlaneSphere,
    PairPlaneBox,
    PairSphereSphere,
    PairSphereBox,
    PairBoxBox,
    PairKinds,
};
constexpr const char* kPairKindNames[PairKinds] = {"plane_sphere", "plane_box", "sphere_sphere", "sphere_box",
                                                   "box_box"};

// The pair is ordered so that only i can be the plane. For example, (5, 0) becomes (0, 5); pile
// body 4 at x = 4, y = z = 0 is a sphere, so the result is PairPlaneSphere.
PairKind PairKindOf(int i, int j)
{
    if (i > j)
        std::swap(i, j);
    const bool si = PileIsSphere(i), sj = PileIsSphere(j);
    if (i == 0)
        return sj ? PairPlaneSphere : PairPlaneBox;
    // A mixed pair is PairSphereBox whichever of the two bodies is the sphere.
    return si && sj ? PairSphereSphere : !si && !sj ? PairBoxBox : PairSphereBox;
}

// The touching pairs of one pass (body indices, lower first, sorted) and the points of each kind.
struct PairCensus
{
    std::vector<std::pair<int, int>> pairs;
    int pairsOfKind[PairKinds] = {};
    int pointsOfKind[PairKinds] = {};
    int points = 0;

    // This side calls it once per contact slot and Bullet's once per manifold, so one pair can be
    // appended many times. Points add up at once; duplicate pairs are merged only in Finish.
    void AddPoints(int i, int j, int count)
    {
        // A pair with no points, such as an empty manifold, is not counted as touching.
        if (count <= 0)
            return;
        pairs.emplace_back(std::min(i, j), std::max(i, j));
        pointsOfKind[PairKindOf(i, j)] += count;
        points += count;
    }
    // Finish must run once, after every AddPoints and before Report or any set comparison. It
    // sorts and de-duplicates the pairs, which std::set_difference needs, and pairs are counted by
    // kind only here, so a second call would count them twice.
    void Finish()
    {
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const auto& p : pairs)
            pairsOfKind[PairKindOf(p.first, p.second)] += 1;
    }
    void Report(benchmark::State& state) const
    {
        state.counters["pairs"] = double(pairs.size());
        state.counters["contacts"] = double(points);
        for (int k = 0; k < PairKinds; ++k)
            if (pairsOfKind[k] != 0)
            {
                state.counters[std::string(kPairKindNames[k]) + "_pairs"] = double(pairsOfKind[k]);
                state.counters[std::string(kPairKindNames[k]) + "_points"] = double(pointsOfKind[k]);
            }
        // Time per pair and per point: the like-for-like figures when the manifolds differ in size.
        const auto perItem = benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert;
        state.counters["per_pair"] = benchmark::Counter(double(pairs.size()), perItem);
        state.counters["per_contact"] = benchmark::Counter(double(points), perItem);
    }
};

// The deques keep each shape record and geometry at a fixed address as more are added, because
// their addresses are handed to the geometry and body calls.
struct Pile
{
    SimulationWorld* world = nullptr;
    // These are the world hooks as they were before Build installs the world layer; the destructor
    // puts them back.
    SimWorldOps saved{};
    std::deque<CollisionGeometry> geometries;
    std::deque<ShapeSphereData> spheres;
    std::deque<ShapeOrientedBoxData> boxes;
    ShapePlaneData plane = {0, 1, 0, 0};
    std::vector<SimulationBody*> bodies;

    bool Build()
    {
        // Any result other than 1 means the collision pools did not start, and nothing else is
        // built.
        if (qCollisionPoolsInit(64, 64, 0, 0, nullptr) != 1)
            return false;
        saved = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world = qSimulationCreate(nullptr, 16384, 0, nullptr, 0, 8, 0, 0, -1, 0);
        if (!world)
            return false;
        // The plane goes first and massless, so it becomes bodies[0], the index both censuses and
        // PairKindOf treat as the plane.
        Add(ShapePlane, &plane, {0, 0, 0, 1}, 0.0f);
        for (int i = 0; i < kSide * kSide * kLayers; ++i)
        {
            bool sphere;
            const Vec4 c = PileCentre(i, &sphere);
            if (sphere)
            {
                spheres.push_back({{0, 0, 0, 1}, 0.5f});
                Add(ShapeSphere, &spheres.back(), c, 1.0f);
            }
            else
            {
                boxes.push_back({{0, 0, 0, 1}, qmIdentityQuat, {0.5f, 0.5f, 0.5f}});
                Add(ShapeOrientedBox, &boxes.back(), c, 1.0f);
            }
        }
        // Build returns true even if some Add calls made no body, so callers check the body count.
        return true;
    }

    void Add(int type, void* data, const Vec4& p, float mass)
    {
        CollisionGeometry& g = geometries.emplace_back();
        // Zeroing gives every geometry field that the init call leaves alone a value of zero.
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        // Only bodies with mass get inertia; the massless plane gets none and is created without
        // the BodyDynamic flag.
        if (mass > 0.0f)
            qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b = qBodyCreate(nullptr, &g, &q, &p, mass > 0.0f ? BodyDynamic : 0u, 0, 0, nullptr);
        // A body that fails to be made is left out of bodies, which shifts every later index;
        // BM_CollisionPassPile skips when the count falls short of 1,001.
        if (!b)
            return;
        qSimulationAddBody(world, b, qCollisionNodeInvalid());
        bodies.push_back(b);
    }

    PairCensus Census() const
    {
        PairCensus census;
        // The lambda maps a body pointer to its index in bodies by linear search and returns -1 if
        // it is absent; it runs only after the timed loop.
        auto indexOf = [&](const SimulationBody* b)
        {
            const auto it = std::find(bodies.begin(), bodies.end(), b);
            return it == bodies.end() ? -1 : int(it - bodies.begin());
        };
        // Each contact slot counts as one point of its pair.
        for (int k = 0; k < world->contactSlotCount; ++k)
        {
            const WorldContact& c = world->contactSlots[k];
            // A null body counts as index 0, the plane; a contact naming a body outside bodies is
            // dropped.
            const int i = c.bodyA ? indexOf(c.bodyA) : 0, j = c.bodyB ? indexOf(c.bodyB) : 0;
            if (i >= 0 && j >= 0)
                census.AddPoints(i, j, 1);
        }
        census.Finish();
        return census;
    }

    // Bodies are destroyed before the world, then the hooks are restored and the pools shut down,
    // undoing Build in reverse order.
    ~Pile()
    {
        for (SimulationBody* b : bodies)
            qBodyDestroy(b);
        if (world)
            qSimulationDestroy(world);
        SimWorldHooks = saved;
        qCollisionPoolsShutdown();
    }
};

void BM_CollisionPassPile(benchmark::State& state)
{
    auto pile = std::make_unique<Pile>();
    if (!pile->Build() || pile->bodies.size() != size_t(kSide * kSide * kLayers + 1))
    {
        state.SkipWithError("the pile could not be built");
        return;
    }
    // One pass runs before timing, so the loop times passes over contacts that already exist, and
    // a pile with no contacts is caught first.
    qSimulationCollisionPass(pile->world);
    if (pile->world->contactSlotCount == 0)
    {
        state.SkipWithError("the pile gives no contacts");
        return;
    }
    for (auto _ : state)
    {
        qSimulationCollisionPass(pile->world);
        benchmark::DoNotOptimize(pile->world->contactSlotCount);
    }
    // The census reads the contacts left by the last timed pass.
    pile->Census().Report(state);
}
BENCHMARK(BM_CollisionPassPile)->Unit(benchmark::kMicrosecond);

#if KORVO_BENCH_BULLET
// Bullet's world is built from pointers to the dispatcher, broadphase, solver and configuration,
// so those are declared first; members are destroyed in reverse order.
struct BulletPile
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btStaticPlaneShape planeShape{btVector3(0, 1, 0), 0};
    // One shape of each kind is shared by every body of that kind.
    btSphereShape sphereShape{0.5f};
    btBoxShape boxShape{btVector3(0.5f, 0.5f, 0.5f)};
    // The destructor body removes each body from the world before these members free the bodies
    // and their motion states.
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;

    BulletPile()
    {
        world.setGravity(btVector3(0, -9.8f, 0));
        Add(&planeShape, btVector3(0, 0, 0), 0.0f);
        for (int i = 0; i < kSide * kSide * kLayers; ++i)
        {
            bool sphere;
            const Vec4 c = PileCentre(i, &sphere);
            Add(sphere ? static_cast<btCollisionShape*>(&sphereShape) : &boxShape, btVector3(c.x, c.y, c.z),
                1.0f);
        }
    }
    BulletPile(const BulletPile&) = delete;
    BulletPile& operator=(const BulletPile&) = delete;

    void Add(btCollisionShape* shape, const btVector3& at, float mass)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        // The motion state gives the body its starting transform: identity rotation at the given
        // centre.
        states.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // User index 0 is the plane and 1 + i is pile body i, the same numbering Pile uses, so the
        // two pair sets can be compared directly.
        bodies.back()->setUserIndex(int(bodies.size()) - 1);
        world.addRigidBody(bodies.back().get());
    }

    PairCensus Census()
    {
        PairCensus census;
        // Each manifold adds its body pair with its contact count; one with no contacts adds
        // nothing.
        for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
        {
            const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            census.AddPoints(m->getBody0()->getUserIndex(), m->getBody1()->getUserIndex(),
                             m->getNumContacts());
        }
        census.Finish();
        return census;
    }

    ~BulletPile()
    {
        for (auto& b : bodies)
            world.removeRigidBody(b.get());
    }
};

void BM_BulletCollisionPassPile(benchmark::State& state)
{
    auto pile = std::make_unique<BulletPile>();
    // A warm-up pass fills the broadphase and manifolds before timing, as on the other side.
    pile->world.performDiscreteCollisionDetection();
    for (auto _ : state)
    {
        pile->world.performDiscreteCollisionDetection();
        benchmark::DoNotOptimize(pile->dispatcher.getNumManifolds());
    }
    pile->Census().Report(state);
}
BENCHMARK(BM_BulletCollisionPassPile)->Unit(benchmark::kMicrosecond);

// Not timed: both sides' passes over the pile must find the same touching pairs, or their times measure
// different work. The points per pair kind are reported; where they differ, the label says which kinds.
void BM_CollisionPassPileAlike(benchmark::State& state)
{
    auto own = std::make_unique<Pile>();
    if (!own->Build())
    {
        state.SkipWithError("the pile could not be built");
        return;
    }
    auto reference = std::make_unique<BulletPile>();
    // Each side runs the same two passes before its census, so both are counted after equal work;
    // Bullet's persistent manifolds carry over from one pass to the next.
    qSimulationCollisionPass(own->world);
    qSimulationCollisionPass(own->world);
    reference->world.performDiscreteCollisionDetection();
    reference->world.performDiscreteCollisionDetection();
    const PairCensus ours = own->Census(), theirs = reference->Census();
    // With Iterations(1) below, this loop only satisfies the framework; all checking happens
    // outside it.
    for (auto _ : state)
        benchmark::DoNotOptimize(ours.points);
    std::vector<std::pair<int, int>> onlyOurs, onlyTheirs;
    // After Finish both lists are sorted and unique, as set_difference requires. onlyOurs holds
    // pairs this world finds and Bullet does not; onlyTheirs holds the reverse.
    std::set_difference(ours.pairs.begin(), ours.pairs.end(), theirs.pairs.begin(), theirs.pairs.end(),
                        std::back_inserter(onlyOurs));
    std::set_difference(theirs.pairs.begin(), theirs.pairs.end(), ours.pairs.begin(), ours.pairs.end(),
                        std::back_inserter(onlyTheirs));
    state.counters["pairs"] = double(ours.pairs.size());
    state.counters["pairs_only_ours"] = double(onlyOurs.size());
    state.counters["pairs_only_reference"] = double(onlyTheirs.size());
    state.counters["contacts"] = double(ours.points);
    state.counters["reference_contacts"] = double(theirs.points);
    std::string label;
    // Only kinds whose point totals differ are named, each with points and pairs on both sides,
    // and the parts are joined by semicolons.
    for (int k = 0; k < PairKinds; ++k)
    {
        if (ours.pointsOfKind[k] == theirs.pointsOfKind[k])
            continue;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s %d pts/%d pairs here, %d/%d there", label.empty() ? "" : "; ",
                      kPairKindNames[k], ours.pointsOfKind[k], ours.pairsOfKind[k], theirs.pointsOfKind[k],
                      theirs.pairsOfKind[k]);
        label += part;
    }
    state.SetLabel(label.empty() ? "same pairs, same points" : "same pairs; points differ: " + label);
    // Differing pair sets fail the run, while differing point counts only change the label.
    if (!onlyOurs.empty() || !onlyTheirs.empty())
        state.SkipWithError("the two collision passes find different pairs: their times do not compare");
}
BENCHMARK(BM_CollisionPassPileAlike)->Iterations(1);
#endif
} // namespace
