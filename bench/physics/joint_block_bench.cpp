// The joint block solver's Gauss-Seidel on a 50-joint chain (ball and hinge joints) in profile storage,
// beside a dense Gauss-Seidel written here over the full n x n matrix of the same rows; seven sweeps each.
#include "PhysicsBench.h"

#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qMassProperties.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
// There is one body per joint, so the chain has 50 bodies.
constexpr int kJoints = 50;

struct Chain
{
    std::deque<ShapeOrientedBoxData> shapes;
    std::deque<CollisionGeometry> geometries;
    std::deque<SimulationBody> bodies;
    std::vector<JointRow*> joints;
    JointBlockSolver* profile = nullptr;
    JointBlockSolver* dense = nullptr;
    std::vector<float> full, rhs; // the dense matrix with its diagonal, and one right-hand side
    int n = 0;

    Chain()
    {
        for (int i = 0; i < kJoints; ++i)
        {
            ShapeOrientedBoxData& s = shapes.emplace_back();
            // Each box is 0.5 long on x and 0.1 thick; masses cycle through 1.0, 1.1, 1.2, 1.3 and
            // 1.4.
            s = {{0, 0, 0, 1}, qmIdentityQuat, {0.25f, 0.05f, 0.05f}};
            CollisionGeometry& g = geometries.emplace_back();
            std::memset(static_cast<void*>(&g), 0, sizeof g);
            qCollisionGeometryInit(&g, ShapeOrientedBox, &s, 1.0f + 0.1f * float(i % 5), 0, 0, nullptr);
            qCollisionGeometryComputeInertia(&g);
            SimulationBody& b = bodies.emplace_back();
            std::memset(static_cast<void*>(&b), 0, sizeof b);
            b.flags = BodyDynamic;
            b.geometry = &g;
            // Bodies lie 0.5 apart on x, each turned 0.05 i radians about z; the matrices are
            // computed before qBodyUpdateWorldInertia is called.
            b.position = {0.5f * float(i), 0.0f, 0.0f, 1.0f};
            qmQuatFromAxisAngle(b.orientation, {0.0f, 0.0f, 1.0f, 1.0f}, 0.05f * float(i));
            qmQuatToMatrixAndTranspose(b.rotationT, b.rotation, b.orientation);
            qBodyUpdateWorldInertia(&b);
            b.linearVelocity = {std::sin(float(i)), std::cos(float(i)), 0.1f, 1.0f};
            b.angularVelocity = {0.2f, -0.1f * float(i % 3), 0.3f, 1.0f};
        }
        // Box i's right end at +0.25 meets box i+1's left end at -0.25, matching the 0.5 spacing
        // of the bodies.
        const Vec4 right = {0.25f, 0, 0, 1}, left = {-0.25f, 0, 0, 1}, pivot = {-0.25f, 0, 0, 1};
        for (int i = 0; i < kJoints; ++i)
        {
            // The first joint has no body A and uses the pivot anchor; even joints are balls and
            // odd joints are hinges about z.
            SimulationBody* a = i ? &bodies[size_t(i) - 1] : nullptr;
            const Vec4* anchorA = i ? &right : &pivot;
            joints.push_back(i % 2 ? qJointCreateHinge(nullptr, a, &bodies[size_t(i)], anchorA, &left,
                                                       {0, 0, 1, 1}, {0, 0, 1, 1}, 0, 0)
                                   : qJointCreateBall(nullptr, a, &bodies[size_t(i)], anchorA, &left, 0, 0));
        }
        // Profile and dense solvers are built over the same joints; if either fails, n stays 0 and
        // the benchmarks skip.
        profile = qJointBlockSolverCreate(nullptr, joints.data(), kJoints, JointBlockProfile, 0, nullptr);
        dense = qJointBlockSolverCreate(nullptr, joints.data(), kJoints, 0, 0, nullptr);
        if (!profile || !dense)
            return;
        // The matrix comes from the dense solver and the right-hand side from the profile solver
        // after its errors are computed, so both benchmarks solve one system.
        n = dense->rowCount;
        full.assign(dense->matrix, dense->matrix + size_t(n) * size_t(n));
        qJointBlockErrors(profile);
        rhs.assign(profile->rhs, profile->rhs + n);
    }
    ~Chain()
    {
        qJointBlockSolverDestroy(profile);
        qJointBlockSolverDestroy(dense);
        for (JointRow* j : joints)
            qJointRelease(j);
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
};

// Dense Gauss-Seidel over the full matrix, diagonal kept: start x = rhs / diagonal, then seven sweeps.
void DenseGaussSeidel(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& x, int n)
{
    // Every diagonal entry must be nonzero. For example, A = [[2, 1], [1, 2]] and b = (3, 3) start
    // at (1.5, 1.5); the first sweep gives x0 = 0.75, then x1 = (3 - 0.75) / 2 = 1.125, tending
    // toward (1, 1).
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = b[size_t(i)] / a[size_t(i) * size_t(n) + size_t(i)];
    for (int sweep = 0; sweep < 7; ++sweep)
        for (int i = 0; i < n; ++i)
        {
            // Each row is solved with the newest x, so entries updated earlier in the same sweep
            // are already used.
            const float* row = &a[size_t(i) * size_t(n)];
            float sum = 0.0f;
            for (int j = 0; j < n; ++j)
                if (j != i)
                    sum += row[j] * x[size_t(j)];
            x[size_t(i)] = (b[size_t(i)] - sum) / row[i];
        }
}

// Residual returns the Euclidean norm of A x - b, accumulated in double.
double Residual(const std::vector<float>& a, const std::vector<float>& b, const float* x, int n)
{
    double r = 0.0;
    for (int i = 0; i < n; ++i)
    {
        double s = -double(b[size_t(i)]);
        for (int j = 0; j < n; ++j)
            s += double(a[size_t(i) * size_t(n) + size_t(j)]) * double(x[j]);
        r += s * s;
    }
    return std::sqrt(r);
}

void BM_JointBlockGaussSeidelProfile(benchmark::State& state)
{
    Chain c;
    // It skips unless the profile solver's flags show profile storage.
    if (!c.profile || !c.dense || !(c.profile->flags & JointBlockProfile))
    {
        state.SkipWithError("chain could not be set up in profile storage");
        return;
    }
    std::vector<float> x(size_t(c.n)), xd(size_t(c.n));
    qJointBlockGaussSeidel(c.profile, c.rhs.data(), x.data(), c.profile->inverseDiagonal);
    DenseGaussSeidel(c.full, c.rhs, xd, c.n);
    const double rp = Residual(c.full, c.rhs, x.data(), c.n), rd = Residual(c.full, c.rhs, xd.data(), c.n);
    // The two sweeps may round differently, so only their residuals are compared, to 1e-5
    // relative; with rd = 0.01 the allowed gap is 1.01e-5.
    if (std::fabs(rp - rd) > 1e-5 * (1.0 + rd))
    {
        state.SkipWithError("profile and dense sweeps disagree");
        return;
    }
    for (auto _ : state)
    {
        qJointBlockGaussSeidel(c.profile, c.rhs.data(), x.data(), c.profile->inverseDiagonal);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    // The residual reported here is the one from the check before timing.
    state.counters["residual"] = rp;
    state.counters["rows"] = c.n;
}
BENCHMARK(BM_JointBlockGaussSeidelProfile);

void BM_JointBlockGaussSeidelDenseLoop(benchmark::State& state)
{
    Chain c;
    if (!c.dense || c.n == 0)
    {
        state.SkipWithError("chain could not be set up");
        return;
    }
    std::vector<float> x(size_t(c.n));
    for (auto _ : state)
    {
        // Each call restarts x from the right-hand side, so every iteration does the same work and
        // the residual below equals that of a single call.
        DenseGaussSeidel(c.full, c.rhs, x, c.n);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.counters["residual"] = Residual(c.full, c.rhs, x.data(), c.n);
    state.counters["rows"] = c.n;
}
BENCHMARK(BM_JointBlockGaussSeidelDenseLoop);
} // namespace
