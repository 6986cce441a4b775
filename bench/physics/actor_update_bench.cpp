// "Simulation Update Actors From Systems" for 300 twelve-body ragdolls: batched jobs on two workers against
// the same transfer in one plain loop on the caller.
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/services/qkTaskPool.h"
#include "kernel/services/qkThread.h"
#include "kernel/services/qkWorkerPool.h"
#include "physics/collision/CollisionNode.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimSystemActorJobs.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kSystems = 300, kBodies = 12;

// One ragdoll: a chain of twelve bodies on twelve nodes, eleven pose-driving ball joints.
struct AuRagdoll
{
    SimulationSystem system;
    SimulationBody bodies[kBodies];
    SimulationBody* bodyList[kBodies];
    BodyNodeLink links[kBodies];
    NodeInstance nodes[kBodies];
    JointRow joints[kBodies - 1];
    JointRow* jointList[kBodies - 1];
    ActorInstance actor;
};

struct AuScene
{
    std::unique_ptr<SimulationWorld> world{new SimulationWorld};
    SimulationSystem head;
    std::vector<std::unique_ptr<AuRagdoll>> dolls;

    AuScene()
    {
        std::memset(static_cast<void*>(world.get()), 0, sizeof *world);
        std::memset(static_cast<void*>(&head), 0, sizeof head);
        head.listNext = head.listPrev = &head;
        world->systemList = &head;
        world->frameTime = 1.0f / 60;
        for (int d = 0; d < kSystems; ++d)
        {
            auto r = std::make_unique<AuRagdoll>();
            SimulationSystem& s = r->system;
            std::memset(static_cast<void*>(&s), 0, sizeof s);
            for (CollisionNodeHandle& n : s.nodes)
                n = qCollisionNodeInvalid();
            for (int i = 0; i < kBodies; ++i)
            {
                SimulationBody& b = r->bodies[i];
                std::memset(static_cast<void*>(&b), 0, sizeof b);
                b.nodePage = b.nodeSlot = 0xFFFF;
                b.position = {float(d), float(i) * 0.3f, 0.0f, 1.0f};
                b.orientation = {0.0f, 0.1f * float(i % 3), 0.0f, 1.0f};
                b.rotation.m[0][0] = b.rotation.m[1][1] = b.rotation.m[2][2] = b.rotation.m[3][3] = 1.0f;
                b.system = &s;
                std::memset(static_cast<void*>(&r->nodes[i]), 0, sizeof r->nodes[i]);
                r->nodes[i].parent = i ? &r->nodes[i - 1] : nullptr;
                r->nodes[i].orientation = {0.0f, 0.0f, 0.0f, 1.0f};
                std::memset(static_cast<void*>(&r->links[i]), 0, sizeof r->links[i]);
                r->links[i].flags = 0x11;
                r->links[i].node = &r->nodes[i];
                r->links[i].model = &r->actor;
                b.nodeLink = &r->links[i];
                r->bodyList[i] = &b;
            }
            for (int j = 0; j < kBodies - 1; ++j)
            {
                JointRow& row = r->joints[j];
                std::memset(static_cast<void*>(&row), 0, sizeof row);
                row.kind = JointBall;
                row.flags = JointFirstRow | 0x100;
                row.bodyA = &r->bodies[j];
                row.bodyB = &r->bodies[j + 1];
                row.poseAngleScale[0] = row.poseAngleScale[1] = row.poseAngleScale[2] = 1.0f; // as created
                r->jointList[j] = &row;
            }
            s.type = 2;
            s.bodies = r->bodyList;
            s.bodyCount = kBodies;
            s.firstBody = &r->bodies[0];
            s.joints = r->jointList;
            s.jointCount = kBodies - 1;
            s.actor = &r->actor;
            s.world = world.get();
            r->actor.physicsStepTime = 1.0f;
            s.listPrev = head.listPrev;
            s.listNext = &head;
            head.listPrev->listNext = &s;
            head.listPrev = &s;
            dolls.push_back(std::move(r));
        }
    }
};

void BM_UpdateActorsFromSystemsTwoWorkers(benchmark::State& state)
{
    AuScene scene;
    qkInitThreads();
    qkInitTaskSystem(256, 64, 2);
    qkCreateTaskPool(0, 2, "Simulation");
    WorkerPool* workers = qkGetKernelWorkerPool();
    qkSetWantedWorkers(workers, 2);
    qkResizeWorkerPool(workers);
    for (auto _ : state)
        qSimulationUpdateActorsFromSystems(scene.world.get());
    qkShutdownThreads();
    qkShutdownTaskSystem();
}
BENCHMARK(BM_UpdateActorsFromSystemsTwoWorkers)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_UpdateActorsFromSystemsPlainLoop(benchmark::State& state)
{
    AuScene scene;
    for (auto _ : state)
        for (auto& d : scene.dolls)
            qSimSystemUpdateActor(&d->system, nullptr);
}
BENCHMARK(BM_UpdateActorsFromSystemsPlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
