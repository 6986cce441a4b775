// One collision pass of a resting pile of 1,000 spheres and boxes on a plane: the world's collision pass
// (node placement, refresh, pair search and contact generation) beside Bullet's broad and narrow phase
// over the same bodies.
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

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
constexpr int kSide = 10;       // 10 x 10 columns
constexpr int kLayers = 10;     // 1,000 bodies
constexpr float kPitch = 0.98f; // neighbours overlap by 0.02

// Body i: its centre and whether it is a sphere (checkerboard of spheres and boxes).
Vec4 PileCentre(int i, bool* sphere)
{
    const int x = i % kSide, z = (i / kSide) % kSide, y = i / (kSide * kSide);
    *sphere = ((x + y + z) & 1) == 0;
    return {float(x) * kPitch, 0.49f + float(y) * kPitch, float(z) * kPitch, 1.0f};
}

struct Pile
{
    SimulationWorld* world = nullptr;
    SimWorldOps saved{};
    std::deque<CollisionGeometry> geometries;
    std::deque<ShapeSphereData> spheres;
    std::deque<ShapeOrientedBoxData> boxes;
    ShapePlaneData plane = {0, 1, 0, 0};
    std::vector<SimulationBody*> bodies;

    bool Build()
    {
        if (qCollisionPoolsInit(64, 64, 0, 0, nullptr) != 1)
            return false;
        saved = SimWorldHooks;
        qSimulationWorldLayerInstall();
        world = qSimulationCreate(nullptr, 16384, 0, nullptr, 0, 8, 0, 0, -1, 0);
        if (!world)
            return false;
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
        return true;
    }

    void Add(int type, void* data, const Vec4& p, float mass)
    {
        CollisionGeometry& g = geometries.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        if (mass > 0.0f)
            qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b = qBodyCreate(nullptr, &g, &q, &p, mass > 0.0f ? BodyDynamic : 0u, 0, 0, nullptr);
        if (!b)
            return;
        qSimulationAddBody(world, b, qCollisionNodeInvalid());
        bodies.push_back(b);
    }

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
    state.counters["contacts"] = double(pile->world->contactSlotCount);
}
BENCHMARK(BM_CollisionPassPile)->Unit(benchmark::kMicrosecond);

#if KORVO_BENCH_BULLET
void BM_BulletCollisionPassPile(benchmark::State& state)
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.8f, 0));
    btStaticPlaneShape planeShape(btVector3(0, 1, 0), 0);
    btSphereShape sphereShape(0.5f);
    btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    auto add = [&](btCollisionShape* shape, const btVector3& at, float mass)
    {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f)
            shape->calculateLocalInertia(mass, inertia);
        states.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
    };
    add(&planeShape, btVector3(0, 0, 0), 0.0f);
    for (int i = 0; i < kSide * kSide * kLayers; ++i)
    {
        bool sphere;
        const Vec4 c = PileCentre(i, &sphere);
        add(sphere ? static_cast<btCollisionShape*>(&sphereShape) : &boxShape, btVector3(c.x, c.y, c.z),
            1.0f);
    }
    world.performDiscreteCollisionDetection();
    for (auto _ : state)
    {
        world.performDiscreteCollisionDetection();
        benchmark::DoNotOptimize(dispatcher.getNumManifolds());
    }
    int contacts = 0;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
        contacts += dispatcher.getManifoldByIndexInternal(i)->getNumContacts();
    state.counters["contacts"] = double(contacts);
    for (auto& b : bodies)
        world.removeRigidBody(b.get());
}
BENCHMARK(BM_BulletCollisionPassPile)->Unit(benchmark::kMicrosecond);
#endif
} // namespace
