// 2,048 live particles: the behaviour's Update and WriteVertices a frame, against a plain loop that
// integrates the same records and writes the same 52-byte quads unsorted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/managers/DisplayManager.h"
#include "display/qdDisplay.h"
#include "effects/CFBehaviourParticleSystem.h"
#include "kernel/services/qkSharedRandom.h"

namespace
{
// Two thousand and forty-eight particles fill four vertices each, so each frame writes 2048 × 4 ×
// kParticleWriterStride bytes.
constexpr int32_t kBenchParticles = 2048;

// Emits until EmitParticle returns false. The callers then check that count reached
// kBenchParticles before timing anything.
void FillSystem(CFBehaviourParticleSystem& s)
{
    s.params.maxParticles = kBenchParticles;
    s.params.life = 1.0e6f; // nobody dies during the run
    s.params.lifeRandom = 0.0f;
    s.params.emitInterval = 1.0e6f;
    s.params.spreadX = 40.0f;
    s.params.spreadY = 40.0f;
    // The buffers made here are released at the end of each benchmark by ReleaseBuffers.
    s.CreateBuffers();
    s.emitTimer = 1.0e6f;
    // Seeding just before the emits gives each run the same starting records.
    qkSeedSharedRandom(7);
    while (s.EmitParticle(true))
        ;
}

void BM_ParticleSystemFrame(benchmark::State& state)
{
    qdFillColourTables();
    // This is the same 1/60 s step that the plain loop uses as dt, so both sides advance equally
    // per frame.
    FrameDeltaTime = 1.0f / 60.0f;
    CFBehaviourParticleSystem s(nullptr);
    FillSystem(s);
    // A short fill would make the items-processed figure overstate the work, so the run is skipped
    // instead.
    if (s.count != kBenchParticles)
    {
        state.SkipWithError("the system did not fill");
        return;
    }
    // Room for four vertices per particle at the writer's stride. The plain loop sizes its buffer
    // the same way.
    std::vector<uint8_t> vertices(size_t(kBenchParticles) * 4 * kParticleWriterStride);
    Matrix44 camera = qmIdentityMatrix;
    camera.m[3][2] = -1000.0f;
    for (auto _ : state)
    {
        s.Update();
        // ClobberMemory after the write keeps the vertex stores from being dropped as unread.
        benchmark::DoNotOptimize(s.WriteVertices(&camera, nullptr, vertices.data(), s.count));
        benchmark::ClobberMemory();
    }
    // Items are particles, so 100 iterations report 204,800.
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
    s.ReleaseBuffers();
}
BENCHMARK(BM_ParticleSystemFrame);

// The plain loop: the same integration and quads, no sorting, no fades, no frames.
void BM_PlainParticleLoop(benchmark::State& state)
{
    qdFillColourTables();
    CFBehaviourParticleSystem s(nullptr);
    FillSystem(s);
    if (s.count != kBenchParticles)
    {
        state.SkipWithError("the system did not fill");
        return;
    }
    // The records are copied out of the system, so the plain loop starts from exactly the emitted
    // state and never updates the system itself.
    std::vector<ParticleRecord> records(s.particles, s.particles + s.count);
    std::vector<uint8_t> vertices(size_t(kBenchParticles) * 4 * kParticleWriterStride);
    // With dt = 1/60, drag = 1 - 0.01/60 ≈ 0.999833 per step.
    const float dt = 1.0f / 60.0f, drag = 1.0f - 0.01f * dt;
    // Constant downward acceleration applied to y only.
    const float fy = -980.0f;
    for (auto _ : state)
    {
        uint8_t* v = vertices.data();
        for (ParticleRecord& p : records)
        {
            p.life -= dt;
            p.velocity.y += fy * dt;
            p.velocity.x *= drag, p.velocity.y *= drag, p.velocity.z *= drag;
            p.position.x += p.velocity.x * dt, p.position.y += p.velocity.y * dt, p.position.z += p.velocity.z * dt;
            p.rotation += p.spinRate * dt;
            p.size += p.sizeRate * dt;
            const float c = std::cos(p.rotation), sn = std::sin(p.rotation);
            // Half the square's side times √2 gives the corner's distance from the centre. For
            // example, size 10 gives h ≈ 7.071.
            const float h = 0.5f * p.size * 1.4142135f;
            const float l = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                      p.velocity.z * p.velocity.z);
            // Scales velocity to half a unit vector, guarding against zero speed. For example,
            // velocity (3,4,0) has l = 5 and inv = 0.1, giving (0.3,0.4,0).
            const float inv = l > 0.0f ? 0.5f / l : 0.0f;
            const float ax = c, ay = sn, bx = -sn, by = c;
            // The corner signs run (-1,-1), (-1,1), (1,1), (1,-1) around the quad along the
            // rotated axes a = (cos, sin) and b = (-sin, cos).
            const float sa[4] = {-1, -1, 1, 1}, sb[4] = {-1, 1, 1, -1};
            for (int k = 0; k < 4; ++k)
            {
                const float out[13] = {p.position.x + h * (sa[k] * ax + sb[k] * bx),
                                       p.position.y + h * (sa[k] * ay + sb[k] * by),
                                       p.position.z,
                                       p.velocity.x * inv + 0.5f * (sa[k] * ax + sb[k] * bx),
                                       p.velocity.y * inv + 0.5f * (sa[k] * ay + sb[k] * by),
                                       p.velocity.z * inv,
                                       0.0f,
                                       sa[k] > 0 ? 1.0f : 0.0f,
                                       sb[k] > 0 ? 0.0f : 1.0f,
                                       -0.5f * ax,
                                       -0.5f * ay,
                                       0.0f,
                                       1.0f};
                // Thirteen floats give the 52-byte vertex.
                memcpy(v, out, sizeof out);
                const uint32_t colour = 0x7F7F7F7Fu;
                // The packed colour overwrites byte 24, which is float index 6, the 0.0f
                // placeholder in out.
                memcpy(v + 24, &colour, 4);
                v += 52;
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBenchParticles);
    // The system's buffers were only read from for the copy. They are released here as in the
    // other benchmark.
    s.ReleaseBuffers();
}
BENCHMARK(BM_PlainParticleLoop);
} // namespace
