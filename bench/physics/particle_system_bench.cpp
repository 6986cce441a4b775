// 100 particle systems of 100 particles linked into ropes, 600 updates of 1/120 s with one link pass each,
// against a plain Verlet loop with the same gravity, drag and one distance-constraint pass.
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimParticle.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qParticle.h"
#include "physics/dynamics/qSimParticles.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// Each ropes benchmark iteration simulates 600 updates of 1/120 s, which is 5 s.
constexpr int kSystems = 100;
constexpr int kParticles = 100;
constexpr int kUpdates = 600;
constexpr float kStep = 1.0f / 120.0f;
// This is both the starting gap and each link's rest length, so every rope is 9.9 long.
constexpr float kSpacing = 0.1f;
constexpr float kStiffness = 400.0f;
constexpr float kDragFactor = 1000.0f;
// kDragFactor times kViscosity gives the plain loop's drag coefficient of 0.0181.
constexpr float kViscosity = 1.81e-5f;
constexpr float kGravity = -9.8f;

// A rope along x starting at the system's offset, its first particle pinned.
void RopeStart(int system, int i, float& x, float& y, float& z)
{
    x = float(i) * kSpacing;
    y = 0.0f;
    // Ropes sit 2 apart in z, so the 100 ropes span z from 0 to 198.
    z = float(system) * 2.0f;
}

struct Ropes
{
    // All systems point at this one world, which supplies the gravity and viscosity they share.
    SimulationWorld world{};
    std::vector<SimulationSystem*> systems;
    Ropes()
    {
        qCollisionPoolsInit(4, 128, 0, 0, nullptr);
        qSimulationWorldLayerInstall();
        world.gravity = {0.0f, kGravity, 0.0f, 1.0f};
        world.viscosity = kViscosity;
        const ShapeSphereData shape = {{0, 0, 0, 1}, 20.0f};
        for (int s = 0; s < kSystems; ++s)
        {
            SimulationSystem* system = qSimSystemCreate(nullptr, kParticles, 0, 1.0f, ShapeSphere, &shape,
                                                        ParticleSystemLinks, 0, 0, kParticles - 1);
            system->world = &world;
            system->dragFactor = kDragFactor;
            // A single link pass per update matches the plain loop's single constraint pass.
            system->linkPasses = 1;
            systems.push_back(system);
        }
        Reset();
    }
    ~Ropes()
    {
        for (SimulationSystem* s : systems)
            qSimSystemDestroy(s);
        qCollisionPoolsShutdown();
    }
    void Reset()
    {
        for (int s = 0; s < kSystems; ++s)
        {
            SimulationSystem* system = systems[size_t(s)];
            // Clearing lifetimes, the live count and lastLink empties each system, so Reset can
            // rebuild the ropes from scratch on every iteration.
            for (int i = 0; i < kParticles; ++i)
                system->lifetimes[i] = 0.0f;
            system->liveParticles = 0;
            system->lastLink = -1;
            for (int i = 0; i < kParticles; ++i)
            {
                // The link below uses p - 1 as the previous particle, which relies on consecutive
                // adds returning neighbouring entries.
                SimParticle* p = qSimParticleAdd(system, 1000.0f);
                RopeStart(s, i, p->position.x, p->position.y, p->position.z);
                p->prevPosition = p->position;
                // Only the first particle of each rope is pinned.
                p->particleFlags = i == 0 ? ParticleKinematic : 0u;
                if (i > 0)
                {
                    // lastLink is raised before the write, so the links fill indices 0 to 98.
                    system->lastLink += 1;
                    system->links[system->lastLink] = {p - 1, p, kStiffness, kSpacing, 0, 0};
                }
            }
        }
    }
};

void BM_ParticleSystemRopes(benchmark::State& state)
{
    Ropes ropes;
    for (auto _ : state)
    {
        // Rebuilding the ropes is untimed.
        state.PauseTiming();
        ropes.Reset();
        state.ResumeTiming();
        // Each update advances all 100 systems one step before the next update begins.
        for (int u = 0; u < kUpdates; ++u)
            for (SimulationSystem* s : ropes.systems)
                qSimParticleSystemUpdate(s, kStep);
        benchmark::DoNotOptimize(ropes.systems[0]->particles);
        benchmark::ClobberMemory();
    }
    // Each iteration counts 100 × 100 × 600 = 6,000,000 particle updates.
    state.SetItemsProcessed(state.iterations() * kSystems * kParticles * kUpdates);
}
BENCHMARK(BM_ParticleSystemRopes)->Unit(benchmark::kMillisecond);

// The plain loop: positions and previous positions, Verlet with the same forces, then one pass that moves
// each linked pair towards its rest length with the same stiffness.
struct PlainRope
{
    // The ropes are stored as separate per-axis arrays, with current and previous positions side
    // by side.
    std::vector<float> x, y, z, px, py, pz;
    std::vector<unsigned char> pinned;
};

void BM_PlainVerletRopes(benchmark::State& state)
{
    std::vector<PlainRope> ropes(kSystems);
    // The previous positions equal the current ones, so every rope starts at rest.
    auto reset = [&]
    {
        for (int s = 0; s < kSystems; ++s)
        {
            PlainRope& r = ropes[size_t(s)];
            r.x.resize(kParticles), r.y.resize(kParticles), r.z.resize(kParticles);
            r.px.resize(kParticles), r.py.resize(kParticles), r.pz.resize(kParticles);
            r.pinned.assign(kParticles, 0);
            r.pinned[0] = 1;
            for (int i = 0; i < kParticles; ++i)
            {
                RopeStart(s, i, r.x[size_t(i)], r.y[size_t(i)], r.z[size_t(i)]);
                r.px[size_t(i)] = r.x[size_t(i)], r.py[size_t(i)] = r.y[size_t(i)],
                r.pz[size_t(i)] = r.z[size_t(i)];
            }
        }
    };
    const float drag = -kDragFactor * kViscosity;
    // h2 is 1/14400, the squared step used by the Verlet update.
    const float h2 = kStep * kStep;
    const float k = kStiffness; // per unit mass
    for (auto _ : state)
    {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        for (int u = 0; u < kUpdates; ++u)
            for (PlainRope& r : ropes)
            {
                for (size_t i = 0; i < size_t(kParticles); ++i)
                {
                    if (r.pinned[i])
                        continue;
                    // Velocity is taken from the position change over one step. Pinned particles
                    // skip this and never move.
                    const float vx = (r.x[i] - r.px[i]) / kStep, vy = (r.y[i] - r.py[i]) / kStep,
                                vz = (r.z[i] - r.pz[i]) / kStep;
                    const float ax = drag * vx, ay = kGravity + drag * vy, az = drag * vz;
                    // The previous position must be saved before the position is advanced, or the
                    // next step's velocity would be lost.
                    r.px[i] = r.x[i], r.py[i] = r.y[i], r.pz[i] = r.z[i];
                    r.x[i] += vx * kStep + ax * h2;
                    r.y[i] += vy * kStep + ay * h2;
                    r.z[i] += vz * kStep + az * h2;
                }
                // Pairs are corrected in order and in place, so each pair sees the corrections
                // made to the pairs before it.
                for (size_t i = 1; i < size_t(kParticles); ++i)
                {
                    const float dx = r.x[i] - r.x[i - 1], dy = r.y[i] - r.y[i - 1], dz = r.z[i] - r.z[i - 1];
                    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
                    if (length == 0.0f)
                        continue;
                    // f is k × strain × h2 / length, so dx·f is a displacement of k × strain × h2
                    // along the pair. For example, a length of 0.11 gives 400 × 0.1 / 14400 ≈
                    // 0.0028 in total.
                    const float f = k * (length - kSpacing) / kSpacing * h2 / length;
                    // When the lower particle is pinned, the upper one takes the whole move. A
                    // stretched pair gives a positive f, which pulls the two ends together.
                    const float wa = r.pinned[i - 1] ? 0.0f : 0.5f, wb = r.pinned[i - 1] ? 1.0f : 0.5f;
                    r.x[i - 1] += dx * f * wa, r.y[i - 1] += dy * f * wa, r.z[i - 1] += dz * f * wa;
                    r.x[i] -= dx * f * wb, r.y[i] -= dy * f * wb, r.z[i] -= dz * f * wb;
                }
            }
        benchmark::DoNotOptimize(ropes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSystems * kParticles * kUpdates);
}
BENCHMARK(BM_PlainVerletRopes)->Unit(benchmark::kMillisecond);
} // namespace
