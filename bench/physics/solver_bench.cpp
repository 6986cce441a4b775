// The pivoting complementarity solver on the islands of resting box stacks (10, 30 and 60 rows), beside a
// dense projected Gauss-Seidel written here on the same matrix, right-hand side and bounds, iterated until
// its complementarity residual is down to the pivoting solver's. Both start cold (no force on any row):
// from the elimination's equality answer the pivoting solver has nothing left to do on a resting stack,
// so that start is timed only with the elimination inside (BM_SolverEliminationAndLcp).
#include "PhysicsBench.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/SimSolverArrays.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qConstraintGroups.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSolverIsland.h"
#include "physics/dynamics/qSolverLcp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
// A stack of boxes on a static ground, each box shifted against the one below so that the equality solution
// pulls on some contacts and the pivoting has work; two contacts per face, one island built by the driver.
struct StackIsland
{
    SimulationWorld world;
    std::vector<unsigned char> arrays;
    std::vector<SimulationContact> contacts;
    std::deque<ShapeOrientedBoxData> shapes;
    std::deque<CollisionGeometry> geometries;
    std::deque<SimulationBody> bodies;
    int n = 0;
    std::vector<float> a, b, lambda0; // the island's matrix, right-hand side and equality solution
    double lcpResidual = 0.0;         // of the pivoting solve from the equality solution

    SimulationBody* AddBody(float x, float y, float mass)
    {
        ShapeOrientedBoxData& s = shapes.emplace_back();
        s = {{0, 0, 0, 1}, qmIdentityQuat, {0.5f, 0.5f, 0.5f}};
        CollisionGeometry& g = geometries.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, ShapeOrientedBox, &s, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        qCollisionGeometryComputeInertia(&g);
        SimulationBody& body = bodies.emplace_back();
        std::memset(static_cast<void*>(&body), 0, sizeof body);
        body.flags = mass > 0.0f ? BodyDynamic : 0u;
        body.geometry = &g;
        body.world = &world;
        body.position = {x, y, 0, 1};
        body.orientation = qmIdentityQuat;
        body.rotation = body.rotationT = qmIdentityMatrix;
        qBodyUpdateWorldInertia(&body);
        SimulationBody& head = world.activeHead;
        body.activeNext = head.activeNext;
        body.activePrev = &head;
        head.activeNext->activePrev = &body;
        head.activeNext = &body;
        return &body;
    }

    bool Build(int rows)
    {
        qSimulationWorldSetDefaults(&world);
        world.solverPassMask = 0x1;
        world.solverTolerance[0] = 1e-5f;
        arrays.resize(qSolverArraysSize(rows) + 16);
        qSolverArraysBind(&world, rows,
                          reinterpret_cast<void*>((uintptr_t(arrays.data()) + 15) & ~uintptr_t(15)));
        contacts.assign(size_t(rows), SimulationContact{});
        world.contacts = contacts.data();
        world.contactCapacity = rows;
        SimulationBody* below = AddBody(0.0f, -0.5f, 0.0f);
        for (int k = 0; k < rows / 2; ++k)
        {
            // Shifted by 0.3 one way, then the other: the faces overlap on [-0.2, 0.2] around 0.
            const float shift = (k % 2) ? -0.3f : 0.3f;
            SimulationBody* box = AddBody(shift, 0.5f + float(k), 1.0f);
            const float lo = k == 0 ? shift - 0.45f : -0.2f;
            const float hi = k == 0 ? shift + 0.45f : 0.2f;
            const Vec4 points[2] = {{lo, float(k), 0.2f, 1}, {hi, float(k), -0.2f, 1}};
            for (const Vec4& p : points)
            {
                SimulationContact& c = contacts[size_t(++world.contactLast)];
                c.bodyA = box;
                c.bodyB = below;
                c.flags = ContactActive;
                c.record.point = p;
                c.record.normal = {0, 1, 0, 1};
                world.contactCount += 1;
            }
            below = box;
        }
        qSimulationBuildGroups(&world, 0);
        qSolverSetPass(&world, 0);
        n = qSolverBeginIsland(&world);
        if (n != rows)
            return false;
        a.assign(world.matrix, world.matrix + size_t(n) * n);
        // Gravity on every box: relative acceleration along the normal, the ground's rows pulling apart.
        b.assign(size_t(n), 0.0f);
        for (int i = 0; i < n; ++i)
        {
            const auto* c = static_cast<const SimulationContact*>(world.rowOwner[i]);
            b[size_t(i)] = qBodyIsMoving(c->bodyB) ? 0.0f : -9.8f;
        }
        std::vector<float> e(a);
        std::vector<float> rhs(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            rhs[size_t(i)] = -b[size_t(i)];
        qSolverSetWorld(&world);
        qSolverEliminateRow(e.data(), rhs.data(), n, 0, n);
        lambda0.assign(size_t(n), 0.0f);
        qSolverSolveEliminated(e.data(), rhs.data(), lambda0.data(), n);
        std::vector<float> l(lambda0);
        SolveLcp(l);
        lcpResidual = Residual(l);
        return true;
    }

    // From the equality solution (w zero), or cold (no force, w = b): the pivoting solve.
    int SolveLcp(std::vector<float>& l, bool cold = false)
    {
        if (cold)
        {
            std::fill(l.begin(), l.end(), 0.0f);
            std::memcpy(world.w, b.data(), sizeof(float) * size_t(n));
        }
        else
            std::memset(world.w, 0, sizeof(float) * size_t(n));
        std::memset(world.rowSkip, 0, sizeof(int32_t) * size_t(n));
        return qSolverLcp(a.data(), world.eliminationCopy, l.data(), world.w, world.reduced,
                          world.reducedSolution, world.reducedRhs, world.deltaLambda, world.deltaW,
                          world.rowState, world.rowSkip, world.rowFriction, n, world.rowFlags,
                          world.reducedRows);
    }

    // max |min(lambda_i, w_i)| and any bound broken, with w = A lambda + b.
    double Residual(const std::vector<float>& l) const
    {
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
        {
            double w = b[size_t(i)];
            for (int j = 0; j < n; ++j)
                w += double(a[size_t(i) * n + j]) * l[size_t(j)];
            worst = std::max(worst, std::fabs(std::min(double(l[size_t(i)]), w)));
        }
        return worst;
    }
};

// Projected Gauss-Seidel sweeps from zero until the residual is within the target; returns the sweeps.
int ProjectedGaussSeidel(const StackIsland& s, std::vector<float>& l, double target, int maxSweeps)
{
    const int n = s.n;
    std::fill(l.begin(), l.end(), 0.0f);
    for (int sweep = 1; sweep <= maxSweeps; ++sweep)
    {
        for (int i = 0; i < n; ++i)
        {
            const float* row = &s.a[size_t(i) * n];
            float w = s.b[size_t(i)];
            for (int j = 0; j < n; ++j)
                w += row[j] * l[size_t(j)];
            l[size_t(i)] = std::max(0.0f, l[size_t(i)] - w / row[i]);
        }
        if (s.Residual(l) <= target)
            return sweep;
    }
    return -1;
}

// The residual projected Gauss-Seidel is held to: the pivoting solver's from the equality solution (from a
// cold start it ends within a few times of it; BM_SolverLcp reports both).
double Target(const StackIsland& s)
{
    return s.lcpResidual;
}

void BM_SolverLcp(benchmark::State& state)
{
    StackIsland s;
    const float savedTolerance = SimSolverTolerance;
    if (!s.Build(int(state.range(0))))
    {
        state.SkipWithError("the stack did not make one island of the asked rows");
        return;
    }
    SimSolverTolerance = 1e-5f;
    std::vector<float> l(size_t(s.n));
    int pivots = 0;
    for (auto _ : state)
    {
        pivots = s.SolveLcp(l, true);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["pivots"] = pivots;
    state.counters["residual"] = s.Residual(l);
    state.counters["target"] = Target(s);
    // A cold start that settles nothing has measured nothing.
    if (pivots == 0 || s.Residual(l) > 10.0 * Target(s) + 1e-4)
        state.SkipWithError("the cold pivoting solve did not reach the warm solve's residual");
    SimSolverTolerance = savedTolerance;
    qSolverSetWorld(nullptr);
}

// The driver's whole solve: the equality system by elimination, then the pivoting.
void BM_SolverEliminationAndLcp(benchmark::State& state)
{
    StackIsland s;
    const float savedTolerance = SimSolverTolerance;
    if (!s.Build(int(state.range(0))))
    {
        state.SkipWithError("the stack did not make one island of the asked rows");
        return;
    }
    SimSolverTolerance = 1e-5f;
    const int n = s.n;
    std::vector<float> e(s.a);
    std::vector<float> rhs(static_cast<size_t>(n));
    std::vector<float> l(static_cast<size_t>(n));
    int pivots = 0;
    for (auto _ : state)
    {
        e = s.a;
        for (int i = 0; i < n; ++i)
            rhs[size_t(i)] = -s.b[size_t(i)];
        qSolverEliminateRow(e.data(), rhs.data(), n, 0, n);
        qSolverSolveEliminated(e.data(), rhs.data(), l.data(), n);
        pivots = s.SolveLcp(l);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["pivots"] = pivots;
    state.counters["residual"] = s.Residual(l);
    SimSolverTolerance = savedTolerance;
    qSolverSetWorld(nullptr);
}

void BM_ProjectedGaussSeidel(benchmark::State& state)
{
    StackIsland s;
    if (!s.Build(int(state.range(0))))
    {
        state.SkipWithError("the stack did not make one island of the asked rows");
        return;
    }
    const double target = Target(s);
    std::vector<float> l(size_t(s.n));
    int sweeps = 0;
    for (auto _ : state)
    {
        sweeps = ProjectedGaussSeidel(s, l, target, 1000000);
        if (sweeps < 0)
        {
            state.SkipWithError("projected Gauss-Seidel did not reach the residual");
            break;
        }
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["sweeps"] = sweeps;
    state.counters["residual"] = s.Residual(l);
    state.counters["target"] = target;
    qSolverSetWorld(nullptr);
}
} // namespace

BENCHMARK(BM_SolverLcp)->Arg(10)->Arg(30)->Arg(60);
BENCHMARK(BM_SolverEliminationAndLcp)->Arg(10)->Arg(30)->Arg(60);
BENCHMARK(BM_ProjectedGaussSeidel)->Arg(10)->Arg(30)->Arg(60);
