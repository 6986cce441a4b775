// Dense complementarity solver: the one-row cases, removals, the cycling guard and the pivot cap, and random
// positive definite problems against every active set.
#include "physics/dynamics/qSolverLcp.h"

#include "physics/dynamics/SimSolverArrays.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The solver's arrays for n rows, one-sided unless told.
struct Lcp
{
    int n;
    std::vector<float> a, lambda, w, r, y, q, dl, dw, mu, elim;
    std::vector<int32_t> states, skip, rows;
    std::vector<uint32_t> flags;
    explicit Lcp(int rows_, uint32_t kind = SolverRowOneSided)
        : n(rows_), a(size_t(n) * n), lambda(n), w(n), r(size_t(n) * n), y(n), q(n), dl(n), dw(n), mu(n),
          elim(size_t(n) * n), states(n), skip(n), rows(n), flags(n, kind)
    {
    }
    int Solve()
    {
        return qSolverLcp(a.data(), elim.data(), lambda.data(), w.data(), r.data(), y.data(), q.data(),
                          dl.data(), dw.data(), states.data(), skip.data(), mu.data(), n, flags.data(),
                          rows.data());
    }
};

struct ToleranceScope
{
    float saved = SimSolverTolerance;
    explicit ToleranceScope(float t) { SimSolverTolerance = t; }
    ~ToleranceScope() { SimSolverTolerance = saved; }
};

// The engine's random sequence.
struct Lcg
{
    uint32_t state;
    int Next() { return int(((state = state * 214013u + 2531011u) >> 16) & 0x7FFF); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Next() / 32767.0; }
};

// Solves the k x k system in place by Gauss elimination with partial pivoting; false when singular.
bool SolveDense(std::vector<double> m, std::vector<double> rhs, int k, std::vector<double>& x)
{
    for (int c = 0; c < k; ++c)
    {
        int p = c;
        for (int r = c + 1; r < k; ++r)
            if (std::fabs(m[r * k + c]) > std::fabs(m[p * k + c]))
                p = r;
        if (std::fabs(m[p * k + c]) < 1e-12)
            return false;
        for (int j = 0; j < k; ++j)
            std::swap(m[c * k + j], m[p * k + j]);
        std::swap(rhs[c], rhs[p]);
        for (int r = 0; r < k; ++r)
        {
            if (r == c)
                continue;
            const double f = m[r * k + c] / m[c * k + c];
            for (int j = c; j < k; ++j)
                m[r * k + j] -= f * m[c * k + j];
            rhs[r] -= f * rhs[c];
        }
    }
    x.resize(k);
    for (int c = 0; c < k; ++c)
        x[c] = rhs[c] / m[c * k + c];
    return true;
}

// The solution of w = A lambda + b, lambda >= 0, w >= 0, lambda . w = 0 by trying every active set.
bool BruteForceLcp(const std::vector<double>& a, const std::vector<double>& b, int n,
                   std::vector<double>& lambda)
{
    for (int set = 0; set < (1 << n); ++set)
    {
        std::vector<int> idx;
        for (int i = 0; i < n; ++i)
            if (set & (1 << i))
                idx.push_back(i);
        const int k = int(idx.size());
        std::vector<double> m(size_t(k) * k), rhs(k), x;
        for (int i = 0; i < k; ++i)
        {
            for (int j = 0; j < k; ++j)
                m[i * k + j] = a[idx[i] * n + idx[j]];
            rhs[i] = -b[idx[i]];
        }
        if (k > 0 && !SolveDense(m, rhs, k, x))
            continue;
        std::vector<double> l(n, 0.0);
        for (int i = 0; i < k; ++i)
            l[idx[i]] = x[i];
        bool ok = true;
        for (int i = 0; i < n && ok; ++i)
        {
            double wi = b[i];
            for (int j = 0; j < n; ++j)
                wi += a[i * n + j] * l[j];
            ok = l[i] >= -1e-9 && wi >= -1e-9;
        }
        if (ok)
        {
            lambda = l;
            return true;
        }
    }
    return false;
}
} // namespace

TEST(qSolverLcp, OneRowCases)
{
    ToleranceScope tol(0.001f);
    struct Case
    {
        float b;
        float lambda;
        float w;
        int32_t state;
    };
    // A = [2]: the equality solution is -b / 2.
    const Case cases[] = {{-4.0f, 2.0f, 0.0f, RowActive}, {4.0f, 0.0f, 4.0f, RowInactive}};
    for (const Case& c : cases)
    {
        Lcp p(1);
        p.a[0] = 2.0f;
        p.lambda[0] = -c.b / 2.0f;
        p.Solve();
        EXPECT_EQ(p.lambda[0], c.lambda) << "b " << c.b;
        EXPECT_EQ(p.w[0], c.w) << "b " << c.b;
        EXPECT_EQ(p.states[0], c.state) << "b " << c.b;
        EXPECT_EQ(p.skip[0], RowTakesPart);
    }
}

TEST(qSolverLcp, EqualityRowNeedingANegativeStepIsRemoved)
{
    ToleranceScope tol(0.001f);
    // A = [-2] with w > 0: lambda must fall, but falling raises w: no feasible step.
    Lcp p(1, SolverRowEquality);
    p.a[0] = -2.0f;
    p.lambda[0] = 3.0f;
    p.w[0] = 1.0f;
    p.Solve();
    EXPECT_EQ(p.skip[0], RowRemoved);
    EXPECT_EQ(p.lambda[0], 0.0f);

    // The ratio test alone: the step returned takes lambda to 0.
    float dl = -1.0f, dw = 2.0f, w = 1.0f, lambda = 3.0f, mu = 0.0f;
    int32_t state = RowInactive, skip = 0;
    uint32_t flags = SolverRowEquality;
    int blocking = -5;
    EXPECT_EQ(qSolverRatioTest(0, &mu, &w, &lambda, &dw, &dl, &state, &skip, 1, &blocking, &flags), 3.0f);
    EXPECT_EQ(blocking, 0);
    EXPECT_EQ(skip, RowRemoved);
}

TEST(qSolverLcp, RowsBlockingEachOtherAreSkippedAndThePivotsCapped)
{
    ToleranceScope tol(0.001f);
    // Row 0 blocks pivots 1 and 2 (skip 1 from then on until every other row holds), then rows 1 and 0 take
    // turns; the solve stops at 4n = 8 pivots.
    Lcp p(2);
    const float a[4] = {3, 2, 2, 2};
    std::memcpy(p.a.data(), a, sizeof a);
    p.lambda = {-1.0f, 1.0f};
    p.w = {-3.0f, -3.0f};
    EXPECT_EQ(p.Solve(), 8);
    EXPECT_EQ(p.skip[0], RowCycling);
    EXPECT_EQ(p.skip[1], RowTakesPart);
}

TEST(qSolverLcp, NoCandidateEndsThePivoting)
{
    ToleranceScope tol(0.001f);
    // An equality row whose residual does not move with lambda: the step would be FLT_MAX.
    Lcp p(1, SolverRowEquality);
    p.a[0] = 0.0f;
    p.lambda[0] = 1.0f;
    p.w[0] = 5.0f;
    EXPECT_EQ(p.Solve(), 1);
    EXPECT_EQ(p.lambda[0], 1.0f);
    EXPECT_EQ(p.w[0], 5.0f);
}

TEST(qSolverLcp, EliminationRemovesSmallPivotsAndReadsIdentityDirectly)
{
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    std::vector<unsigned char> block(qSolverArraysSize(4) + 16);
    qSolverArraysBind(&world, 4, reinterpret_cast<void*>((uintptr_t(block.data()) + 15) & ~uintptr_t(15)));
    qSolverSetWorld(&world);

    float m[4] = {0.00005f, 0.0f, 0.0f, 2.0f};
    float b[2] = {1.0f, 4.0f};
    qSolverEliminateRow(m, b, 2, 0, 2);
    EXPECT_EQ(world.rowSkip[0], RowRemoved);
    EXPECT_EQ(world.rowSkip[1], RowTakesPart);
    const float identity[4] = {1, 0, 0, 1};
    EXPECT_EQ(std::memcmp(m, identity, sizeof m), 0);
    float x[2];
    qSolverSolveEliminated(m, b, x, 2);
    EXPECT_EQ(x[0], 0.0f);
    EXPECT_EQ(x[1], 2.0f);

    // Not yet eliminated: single-entry rows are read and substituted out; an unsettled unknown is FLT_MAX.
    float m2[9] = {0, 2, 0, 1, 1, 0, 0, 0, 0};
    float b2[3] = {4, 5, 0};
    float x2[3];
    qSolverSolveEliminated(m2, b2, x2, 3);
    EXPECT_EQ(x2[1], 2.0f);
    EXPECT_EQ(x2[0], 3.0f);
    EXPECT_EQ(x2[2], 0.0f); // the last zero-diagonal row still unsolved is set to 0
    qSolverSetWorld(nullptr);
}

TEST(qSolverLcp, SingularReducedPivotRemovesTheIslandRowItStandsFor)
{
    ToleranceScope tol(0.001f);
    SimulationWorld world;
    qSimulationWorldSetDefaults(&world);
    std::vector<unsigned char> block(qSolverArraysSize(4) + 16);
    qSolverArraysBind(&world, 4, reinterpret_cast<void*>((uintptr_t(block.data()) + 15) & ~uintptr_t(15)));
    qSolverSetWorld(&world);
    // Rows 0 and 1 are inactive, row 2 is active with a zero diagonal, row 3 drives. The reduced system is
    // the single row 2: its removal must land on island row 2, not on row 0.
    const int n = 4;
    std::vector<float> a(n * n, 0.0f);
    a[0 * n + 0] = 1.0f;
    a[1 * n + 1] = 1.0f;
    a[3 * n + 3] = 1.0f;
    a[2 * n + 3] = a[3 * n + 2] = 0.5f;
    std::vector<float> lambda = {0.0f, 0.0f, 1.0f, -1.0f}, w(n, 0.0f);
    std::vector<float> r(n * n), y(n), q(n), dl(n), dw(n), mu(n, 0.0f);
    std::vector<uint32_t> flags(n, SolverRowOneSided);
    int32_t* states = world.rowState;
    int32_t* skip = world.rowSkip;
    std::memset(skip, 0, sizeof(int32_t) * n);
    qSolverLcp(a.data(), nullptr, lambda.data(), w.data(), r.data(), y.data(), q.data(), dl.data(), dw.data(),
               states, skip, mu.data(), n, flags.data(), world.reducedRows);
    EXPECT_EQ(skip[0], RowTakesPart);
    EXPECT_EQ(skip[2], RowRemoved);
    qSolverSetWorld(nullptr);
}

TEST(qSolverLcp, GaussSeidelZeroIterationsRunsThreeSweeps)
{
    // A strongly coupled 2 x 2 system: every sweep changes x, so the sweep count shows.
    const float a[4] = {2, 1, 1, 2};
    const float b[2] = {1, 1};
    const float inv[2] = {0.5f, 0.5f};
    float three[2], zero[2], two[2], four[2];
    qSolverGaussSeidel(a, b, three, inv, 2, 0.0f, 3, 0);
    qSolverGaussSeidel(a, b, zero, inv, 2, 0.0f, 0, 0);
    qSolverGaussSeidel(a, b, two, inv, 2, 0.0f, 2, 0);
    qSolverGaussSeidel(a, b, four, inv, 2, 0.0f, 4, 0);
    EXPECT_EQ(std::memcmp(zero, three, sizeof zero), 0);
    EXPECT_NE(std::memcmp(zero, two, sizeof zero), 0);
    EXPECT_NE(std::memcmp(zero, four, sizeof zero), 0);
    // Start 0.5, 0.5; sweep 1: 0.25, 0.375; sweep 2: 0.3125, 0.34375.
    EXPECT_FLOAT_EQ(two[0], 0.3125f);
    EXPECT_FLOAT_EQ(two[1], 0.34375f);
    // A residual tolerance stops the sweeps once every row is within it.
    float early[2];
    qSolverGaussSeidel(a, b, early, inv, 2, 0.5f, 50, 0);
    EXPECT_FLOAT_EQ(early[0], 0.25f);
}

TEST(qSolverLcp, RandomPositiveDefiniteProblemsMatchEveryActiveSet)
{
    ToleranceScope tol(1e-5f);
    Lcg rng{12345};
    int checked = 0;
    for (int trial = 0; trial < 300; ++trial)
    {
        const int n = 1 + trial % 6;
        std::vector<double> m(size_t(n) * n), ad(size_t(n) * n, 0.0), bd(n);
        for (double& v : m)
            v = rng.Uniform(-1.0, 1.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                for (int k = 0; k < n; ++k)
                    ad[i * n + j] += m[i * n + k] * m[j * n + k];
                if (i == j)
                    ad[i * n + j] += 0.5;
            }
        for (double& v : bd)
            v = rng.Uniform(-2.0, 2.0);
        Lcp p(n);
        for (int i = 0; i < n * n; ++i)
            p.a[i] = float(ad[i]);
        // The equality solution of all rows, then the pivoting.
        std::vector<float> e(p.a), rhs(n);
        for (int i = 0; i < n; ++i)
            rhs[i] = -float(bd[i]);
        qSolverEliminateRow(e.data(), rhs.data(), n, 0, n);
        qSolverSolveEliminated(e.data(), rhs.data(), p.lambda.data(), n);
        p.Solve();

        std::vector<double> expected;
        ASSERT_TRUE(BruteForceLcp(ad, bd, n, expected));
        const float tolerance = 1e-3f;
        for (int i = 0; i < n; ++i)
        {
            double wi = bd[i];
            for (int j = 0; j < n; ++j)
                wi += ad[i * n + j] * p.lambda[j];
            EXPECT_GE(p.lambda[i], -tolerance) << "trial " << trial << " row " << i;
            EXPECT_GE(wi, -tolerance) << "trial " << trial << " row " << i;
            EXPECT_LE(std::fabs(p.lambda[i] * wi), tolerance) << "trial " << trial << " row " << i;
            EXPECT_NEAR(p.lambda[i], expected[i], 2e-3) << "trial " << trial << " row " << i;
            EXPECT_NE(p.skip[i], RowRemoved) << "trial " << trial << " row " << i;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 300);
}
