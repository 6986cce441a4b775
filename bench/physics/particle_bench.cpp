// The deformation limit over a chain of 10,000 linked pairs, against a plain loop that clamps each pair's
// length with the same arithmetic written in place.
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qParticle.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// The chain has kPairs + 1 particles and kPairs links.
constexpr int kPairs = 10000;

// A chain of kPairs + 1 particles, one unit apart before the step, each pair now stretched or shrunk by
// up to 40 % (some within the limit), every seventh particle pinned.
struct Chain
{
    // start is the unchanged chain; particles is the working copy, restored from start before
    // every iteration.
    std::vector<SimParticle> start;
    std::vector<SimParticle> particles;
    // Each link points into particles, so particles must never reallocate after the links are
    // made.
    std::vector<SimParticleLink> links;
    SimulationSystem system{};
    Chain()
    {
        start.resize(kPairs + 1);
        // A fixed seed makes every run build the same chain. Bits 16 to 30 give 0 to 32767, which
        // maps stretch into [0.6, 1.4]: 0 gives 0.6 and 32767 gives 1.4.
        uint32_t seed = 12345;
        float x = 0.0f;
        for (int i = 0; i <= kPairs; ++i)
        {
            seed = seed * 214013u + 2531011u;
            const float stretch = 0.6f + 0.8f * float((seed >> 16) & 0x7FFF) / 32767.0f;
            SimParticle& p = start[size_t(i)];
            // prevPosition holds the unit spacing, which the clamp treats as each pair's reference
            // length. position adds the random stretch along x and a y offset of 0, 0.1 or 0.2.
            p.prevPosition = {float(i), 0.0f, 0.0f, 1.0f};
            p.position = {x, 0.1f * float(i % 3), 0.0f, 1.0f};
            p.velocity = {0.0f, 0.0f, 0.0f, 1.0f};
            // Particles 0, 7, 14 and so on are kinematic.
            p.particleFlags = i % 7 == 0 ? ParticleKinematic : 0u;
            x += stretch;
        }
        particles = start;
        links.resize(kPairs);
        for (int i = 0; i < kPairs; ++i)
            links[size_t(i)] = {&particles[size_t(i)], &particles[size_t(i) + 1], 1.0f, 1.0f, 0, 0};
        // Pairs whose length changed by more than 10% get clamped.
        system.deformationLimit = 0.1f;
    }
    void Reset(benchmark::State& state)
    {
        // The copy is untimed, and it reuses the same storage because the sizes match.
        state.PauseTiming();
        particles = start; // same storage: the links stay valid
        state.ResumeTiming();
    }
};

// Clamps q-p back to the nearest bound along its current direction. For example, with a = 1, b =
// 1.3 and limit 0.1, k = 1.1 - 1.3 = -0.2: q moves 0.1 toward p and p moves 0.1 toward q, giving a
// length of 1.1.
void PlainClamp(float limit, float r, SimParticle* q, SimParticle* p)
{
    const float ax = p->prevPosition.x - q->prevPosition.x, ay = p->prevPosition.y - q->prevPosition.y,
                az = p->prevPosition.z - q->prevPosition.z;
    const float a = std::sqrt(ax * ax + ay * ay + az * az);
    const float dx = p->position.x - q->position.x, dy = p->position.y - q->position.y,
                dz = p->position.z - q->position.z;
    const float b = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A zero length would divide by zero, so such pairs are left unchanged.
    if (a == 0.0f || b == 0.0f || std::fabs((b - a) / a) <= limit)
        return;
    const float nx = dx / b, ny = dy / b, nz = dz / b;
    const float k = (b > a ? a * (1.0f + limit) : a * (1.0f - limit)) - b;
    float sq = 0.5f, sp = 0.5f;
    // When one end is kinematic, the other end takes the whole correction.
    if (q->particleFlags & ParticleKinematic)
        sq = 0.0f, sp = 1.0f;
    else if (p->particleFlags & ParticleKinematic)
        sq = 1.0f, sp = 0.0f;
    const float mq = -k * sq, mp = k * sp;
    q->position.x += mq * nx, q->position.y += mq * ny, q->position.z += mq * nz;
    p->position.x += mp * nx, p->position.y += mp * ny, p->position.z += mp * nz;
    // Velocities get the same displacement scaled by r; both benchmarks pass 60.
    q->velocity.x += r * (mq * nx), q->velocity.y += r * (mq * ny), q->velocity.z += r * (mq * nz);
    p->velocity.x += r * (mp * nx), p->velocity.y += r * (mp * ny), p->velocity.z += r * (mp * nz);
}

void BM_ParticleDeformationLimit(benchmark::State& state)
{
    Chain chain;
    for (auto _ : state)
    {
        chain.Reset(state);
        for (const SimParticleLink& link : chain.links)
            qParticleApplyDeformationLimit(&chain.system, 60.0f, &link);
        benchmark::DoNotOptimize(chain.particles.data());
        benchmark::ClobberMemory();
    }
    // Each iteration counts one item per link.
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_ParticleDeformationLimit);

void BM_PlainLengthClamp(benchmark::State& state)
{
    Chain chain;
    for (auto _ : state)
    {
        chain.Reset(state);
        for (const SimParticleLink& link : chain.links)
            PlainClamp(chain.system.deformationLimit, 60.0f, link.particleA, link.particleB);
        benchmark::DoNotOptimize(chain.particles.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_PlainLengthClamp);
} // namespace
