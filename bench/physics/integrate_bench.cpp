// The default integrator over 10,000 awake bodies, beside the same step written plainly over the same body
// records (the world's velocity factors, the step's displacement, the predicted position and the
// quaternion advanced and normalised), and beside a plain loop over packed arrays of positions, velocities
// and quaternions, which reads a fraction of the memory.
#include "PhysicsBench.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qSimulationIntegrate.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// The items processed per iteration equal this count, so the reported rate is bodies stepped per
// second.
constexpr int kIntegrateBodies = 10000;
constexpr float kStep = 1.0f / 120.0f;

struct Bodies
{
    SimulationWorld world;
    CollisionGeometry geometry = {};
    std::vector<SimulationBody> bodies;
    // The vector is sized first, then each record is zeroed and filled; every body shares one
    // geometry of mass 1 and points at the one world.
    Bodies() : bodies(kIntegrateBodies)
    {
        qSimulationWorldSetDefaults(&world);
        geometry.mass = 1.0f;
        geometry.inverseMass = 1.0f;
        // A fixed seed gives every run and every benchmark the same positions in [-10, 10] and
        // velocities in [-3, 3] on each axis.
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> at(-10, 10), speed(-3, 3);
        for (SimulationBody& b : bodies)
        {
            std::memset(static_cast<void*>(&b), 0, sizeof b);
            b.flags = BodyDynamic;
            b.geometry = &geometry;
            b.world = &world;
            b.position = {at(rng), at(rng), at(rng), 1};
            b.orientation = qmIdentityQuat;
            b.linearVelocity = {speed(rng), speed(rng), speed(rng), 1};
            b.angularVelocity = {speed(rng), speed(rng), speed(rng), 1};
        }
    }
};

void BM_IntegrateBody(benchmark::State& state)
{
    Bodies s;
    for (auto _ : state)
    {
        for (SimulationBody& b : s.bodies)
        {
            qSimulationIntegrateBody(&s.world, &b, kStep);
            // Taking the predictions as the new state makes each iteration step on from the
            // previous one, as an accepted step would.
            b.position = b.predictedPosition;
            b.orientation = b.predictedOrientation;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kIntegrateBodies);
}

// The quaternion advanced by angular velocity r over half step h and normalised: a + h a (r, 0).
inline Quaternion PlainAdvance(const Quaternion& a, const Vec4& r, float h)
{
    const Quaternion d = {a.w * r.x + a.y * r.z - a.z * r.y, a.w * r.y + a.z * r.x - a.x * r.z,
                          a.w * r.z + a.x * r.y - a.y * r.x, -(a.x * r.x + a.y * r.y + a.z * r.z)};
    const Quaternion s = {a.x + h * d.x, a.y + h * d.y, a.z + h * d.z, a.w + h * d.w};
    const float k = 1.0f / std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z + s.w * s.w);
    return {s.x * k, s.y * k, s.z * k, s.w * k};
}

void BM_PlainEulerBodies(benchmark::State& state)
{
    Bodies s;
    const float h = kStep * 0.5f;
    // These per-axis factors come from the world's defaults and scale the velocity each step
    // before it moves the body.
    const float* f = s.world.velocityMultipliers;
    for (auto _ : state)
    {
        for (SimulationBody& b : s.bodies)
        {
            Vec4& v = b.linearVelocity;
            v.x *= f[0];
            v.y *= f[1];
            v.z *= f[2];
            // The displacement and prediction are written to the record, so this loop touches the
            // same fields as the integrator.
            b.stepDisplacement = {v.x * kStep, v.y * kStep, v.z * kStep, 1.0f};
            b.predictedPosition = {b.position.x + b.stepDisplacement.x, b.position.y + b.stepDisplacement.y,
                                   b.position.z + b.stepDisplacement.z, 1.0f};
            b.predictedOrientation = PlainAdvance(b.orientation, b.angularVelocity, h);
            b.position = b.predictedPosition;
            b.orientation = b.predictedOrientation;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kIntegrateBodies);
}

void BM_PlainEulerLoop(benchmark::State& state)
{
    Bodies s;
    // The state is copied once into four packed arrays, outside the timing.
    const size_t n = s.bodies.size();
    std::vector<Vec4> p(n), v(n), w(n);
    std::vector<Quaternion> q(n);
    for (size_t i = 0; i < n; ++i)
    {
        p[i] = s.bodies[i].position;
        v[i] = s.bodies[i].linearVelocity;
        w[i] = s.bodies[i].angularVelocity;
        q[i] = s.bodies[i].orientation;
    }
    const float h = kStep * 0.5f;
    for (auto _ : state)
    {
        // This loop applies no velocity factors and writes no record fields: only position and
        // orientation advance.
        for (size_t i = 0; i < n; ++i)
        {
            p[i].x += v[i].x * kStep;
            p[i].y += v[i].y * kStep;
            p[i].z += v[i].z * kStep;
            q[i] = PlainAdvance(q[i], w[i], h);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(p.data());
    benchmark::DoNotOptimize(q.data());
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
} // namespace

BENCHMARK(BM_IntegrateBody);
BENCHMARK(BM_PlainEulerBodies);
BENCHMARK(BM_PlainEulerLoop);
