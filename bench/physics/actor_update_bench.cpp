// "Simulation Update Actors From Systems" for 300 twelve-body ragdolls: batched jobs on two workers against
// the same transfer in one plain loop on the caller.
#include "physics/dynamics/KernelWorkers.h"
#include "physics/dynamics/RagdollChainScene.h"
#include "physics/dynamics/qSimSystemActorJobs.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int kSystems = 300;

// The chain ragdolls of the pose-exchange tests, all of one system type, with a step time to hand over.
struct AuScene : RagdollChainScene
{
    AuScene() : RagdollChainScene(kSystems)
    {
        for (auto& d : dolls)
        {
            d->system.type = 2;
            d->actor.physicsStepTime = 1.0f;
        }
    }
};

void BM_UpdateActorsFromSystemsTwoWorkers(benchmark::State& state)
{
    AuScene scene;
    KernelWorkers workers(2);
    if (!workers.started)
    {
        state.SkipWithError("no workers");
        return;
    }
    for (auto _ : state)
        qSimulationUpdateActorsFromSystems(scene.world.get());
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
