// 1,000 boxes dropped into a pile on a plane, 600 fixed steps of 1/120 s: the world's fixed-step pipeline
// beside the reference library's discrete dynamics world on the same bodies and step.
#include "PhysicsBench.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationWorld.h"

#if KORVO_BENCH_BULLET
#include <btBulletDynamicsCommon.h>
#endif

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
constexpr int kPileBoxes = 1000;
constexpr int kPileSteps = 600;
constexpr float kPileStep = 1.0f / 120.0f;

// A 10 x 10 grid of columns, ten boxes high, each box offset a little so the pile topples.
Vec4 PileStart(int i)
{
    const int column = i % 100, level = i / 100;
    return {float(column % 10) * 1.1f - 5.0f + 0.05f * float(level % 3), 0.6f + 1.2f * float(level),
            float(column / 10) * 1.1f - 5.0f, 1.0f};
}

void PileOwnPipeline(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        if (qCollisionPoolsInit(8, 256, 0, 0, nullptr) != 1)
        {
            state.SkipWithError("no collision pools");
            return;
        }
        qSimulationWorldLayerInstall();
        SimulationWorld* world = qSimulationCreate(nullptr, 8192, 0, nullptr, 0, 0, 0, 0, -1, 0);
        qSimulationSetScale(world, 0, 1.0f, 1.0f, kPileStep);
        ShapeOrientedBoxData box = {{0, 0, 0, 1}, qmIdentityQuat, {0.5f, 0.5f, 0.5f}};
        ShapePlaneData planeData = {0, 1, 0, 0}; // the ground: normal up through the origin
        CollisionGeometry boxGeometry, planeGeometry;
        std::memset(static_cast<void*>(&boxGeometry), 0, sizeof boxGeometry);
        std::memset(static_cast<void*>(&planeGeometry), 0, sizeof planeGeometry);
        qCollisionGeometryInit(&boxGeometry, ShapeOrientedBox, &box, 1.0f, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&boxGeometry);
        qCollisionGeometryComputeInertia(&boxGeometry);
        qCollisionGeometryInit(&planeGeometry, ShapePlane, &planeData, 0.0f, 0, 0, nullptr);
        std::vector<SimulationBody*> bodies;
        const Vec4 origin = {0, 0, 0, 1};
        bodies.push_back(qBodyCreate(nullptr, &planeGeometry, nullptr, &origin, 0, 0, 0, nullptr));
        for (int i = 0; i < kPileBoxes; ++i)
        {
            const Vec4 p = PileStart(i);
            bodies.push_back(qBodyCreate(nullptr, &boxGeometry, nullptr, &p, BodyDynamic, 0, 0, nullptr));
        }
        for (SimulationBody* b : bodies)
            qSimulationAddBody(world, b, qCollisionNodeInvalid());
        state.ResumeTiming();
        int contacts = 0;
        for (int s = 0; s < kPileSteps; ++s)
        {
            qSimulationStep(world, kPileStep, -1, 0);
            contacts += world->contactCount;
        }
        state.PauseTiming();
        // A pile needs contacts: without them the boxes fall through the plane and nothing was measured.
        const float lowest = bodies[1]->position.y;
        for (SimulationBody* b : bodies)
            qBodyDestroy(b);
        qSimulationDestroy(world);
        qCollisionPoolsShutdown();
        state.ResumeTiming();
        if (contacts == 0 || lowest < 0.0f)
        {
            state.SkipWithError("no contacts were gathered: the pile needs the collision pass");
            return;
        }
    }
}
BENCHMARK(PileOwnPipeline)->Unit(benchmark::kMillisecond)->Iterations(1);

#if KORVO_BENCH_BULLET
void PileReference(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto config = std::make_unique<btDefaultCollisionConfiguration>();
        auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
        auto broadphase = std::make_unique<btDbvtBroadphase>();
        auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
        auto dynamics = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                                  solver.get(), config.get());
        dynamics->setGravity(btVector3(0, -9.8f, 0));
        btStaticPlaneShape plane(btVector3(0, 1, 0), 0);
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        btVector3 inertia;
        boxShape.calculateLocalInertia(1.0f, inertia);
        std::deque<btDefaultMotionState> motions;
        std::deque<btRigidBody> bodies;
        btTransform at;
        at.setIdentity();
        motions.emplace_back(at);
        bodies.emplace_back(btRigidBody::btRigidBodyConstructionInfo(0.0f, &motions.back(), &plane));
        dynamics->addRigidBody(&bodies.back());
        for (int i = 0; i < kPileBoxes; ++i)
        {
            const Vec4 p = PileStart(i);
            at.setOrigin(btVector3(p.x, p.y, p.z));
            motions.emplace_back(at);
            bodies.emplace_back(
                btRigidBody::btRigidBodyConstructionInfo(1.0f, &motions.back(), &boxShape, inertia));
            dynamics->addRigidBody(&bodies.back());
        }
        state.ResumeTiming();
        for (int s = 0; s < kPileSteps; ++s)
            dynamics->stepSimulation(kPileStep, 1, kPileStep);
        state.PauseTiming();
        benchmark::DoNotOptimize(bodies[1].getCenterOfMassPosition().y());
        for (btRigidBody& b : bodies)
            dynamics->removeRigidBody(&b);
        state.ResumeTiming();
    }
}
BENCHMARK(PileReference)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
} // namespace
