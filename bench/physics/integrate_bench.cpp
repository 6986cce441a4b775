// The default integrator over 10,000 awake bodies, beside a plain semi-implicit Euler loop over arrays of
// positions, velocities and quaternions (normalised each step).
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
constexpr int kIntegrateBodies = 10000;
constexpr float kStep = 1.0f / 120.0f;

struct Bodies
{
    SimulationWorld world;
    CollisionGeometry geometry = {};
    std::vector<SimulationBody> bodies;
    Bodies() : bodies(kIntegrateBodies)
    {
        qSimulationWorldSetDefaults(&world);
        geometry.mass = 1.0f;
        geometry.inverseMass = 1.0f;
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
        for (size_t i = 0; i < n; ++i)
        {
            p[i].x += v[i].x * kStep;
            p[i].y += v[i].y * kStep;
            p[i].z += v[i].z * kStep;
            const Quaternion& a = q[i];
            const Vec4& r = w[i];
            // a (x) (r, 0)
            const Quaternion d = {a.w * r.x + a.y * r.z - a.z * r.y, a.w * r.y + a.z * r.x - a.x * r.z,
                                  a.w * r.z + a.x * r.y - a.y * r.x, -(a.x * r.x + a.y * r.y + a.z * r.z)};
            Quaternion s2 = {a.x + h * d.x, a.y + h * d.y, a.z + h * d.z, a.w + h * d.w};
            const float k = 1.0f / std::sqrt(s2.x * s2.x + s2.y * s2.y + s2.z * s2.z + s2.w * s2.w);
            q[i] = {s2.x * k, s2.y * k, s2.z * k, s2.w * k};
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(p.data());
    benchmark::DoNotOptimize(q.data());
    state.SetItemsProcessed(state.iterations() * int64_t(n));
}
} // namespace

BENCHMARK(BM_IntegrateBody);
BENCHMARK(BM_PlainEulerLoop);
