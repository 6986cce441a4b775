// Dense complementarity solver: elimination, Gauss-Seidel and the pivoting solver.
#include "physics/dynamics/qSolverLcp.h"

#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"

#include <cfloat>
#include <cmath>

namespace
{
// The world whose rowSkip array MarkRemoved writes. qSolverLcp also borrows its reducedRows when
// no row scratch is passed.
SimulationWorld* gSolving = nullptr;
// While a reduced system is eliminated: the island row of each reduced row.
const int32_t* gReducedRows = nullptr;

// Flags the island row behind pivot k as removed. While gReducedRows is set, k is a reduced index
// mapped through it; otherwise k is taken as the island row. It does nothing without a world or a
// rowSkip array, or when the row lies outside rowCapacity.
void MarkRemoved(int k)
{
    if (!gSolving || !gSolving->rowSkip)
        return;
    const int row = gReducedRows ? gReducedRows[k] : k;
    if (row >= 0 && row < gSolving->rowCapacity)
        gSolving->rowSkip[row] = RowRemoved;
}

bool IsEquality(uint32_t f)
{
    return (f & SolverRowEquality) != 0;
}
// The kinds are tested by precedence: equality over one-sided, one-sided over friction. A row
// carrying several kind bits therefore counts as one kind only.
bool IsOneSided(uint32_t f)
{
    return !(f & SolverRowEquality) && (f & SolverRowOneSided);
}
bool IsFriction(uint32_t f)
{
    return !(f & (SolverRowEquality | SolverRowOneSided)) && (f & SolverRowFriction);
}
} // namespace

void qSolverSetWorld(SimulationWorld* world)
{
    gSolving = world;
}

SimulationWorld* qSolverWorld()
{
    return gSolving;
}

// Works in blocks of four, then handles the remainder one by one. For count 6 the block loop
// covers 0..3 and the tail covers 4 and 5; a count of zero or less changes nothing.
void qmVecAddScaled(float* y, const float* x, int count, float s)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        y[i] += s * x[i];
        y[i + 1] += s * x[i + 1];
        y[i + 2] += s * x[i + 2];
        y[i + 3] += s * x[i + 3];
    }
    for (; i < count; ++i)
        y[i] += s * x[i];
}

void qmVecScale(float* x, int count, float s)
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        x[i] *= s;
        x[i + 1] *= s;
        x[i + 2] *= s;
        x[i + 3] *= s;
    }
    for (; i < count; ++i)
        x[i] *= s;
}

// Gauss-Jordan elimination on the n-by-n row-major m with right-hand side b. It takes up to
// `pivots` diagonal pivots from k and stops at row n. Each pivot row is scaled to 1 on the
// diagonal, and its column is then cleared from every other row, above and below. A run over every
// pivot from 0 leaves the identity.
void qSolverEliminateRow(float* m, float* b, int n, int k, int pivots)
{
    for (int c = 0; c < pivots && k < n; ++c, ++k)
    {
        float* rowK = m + size_t(k) * n;
        const float p = rowK[k];
        float f = 0.0f;
        // A pivot of magnitude 0.0001 or less keeps f at 0. The scaling below then zeroes the rest
        // of the row and b[k] and sets the diagonal to 1, so that unknown comes out 0, uncoupled
        // from the others.
        if (std::fabs(p) > 0.0001f)
            f = 1.0f / p;
        else
            MarkRemoved(k);
        // Only columns k+1 through the row's last nonzero are scaled and added. Columns past it
        // are zero in row k and would add nothing; with none at all, width is 0 and only b
        // changes.
        int last = k;
        for (int j = n - 1; j > k; --j)
            if (rowK[j] != 0.0f)
            {
                last = j;
                break;
            }
        const int width = last - k;
        if (f != 1.0f)
        {
            qmVecScale(rowK + k + 1, width, f);
            b[k] *= f;
            rowK[k] = 1.0f;
        }
        // Each other row loses h times the normalised pivot row. Rows already zero in column k are
        // skipped.
        for (int j = 0; j < n; ++j)
        {
            if (j == k)
                continue;
            float* rowJ = m + size_t(j) * n;
            const float h = rowJ[k];
            if (h == 0.0f)
                continue;
            qmVecAddScaled(rowJ + k + 1, rowK + k + 1, width, -h);
            rowJ[k] = 0.0f;
            b[j] -= h * b[k];
        }
    }
}

// Reads x off an eliminated system; an exact identity just copies b. Otherwise it repeatedly
// solves every row left with a single nonzero coefficient and substitutes that unknown out. When
// that stalls, it fixes one open unknown with a zero diagonal at 0 and retries, for at most n
// rounds.
void qSolverSolveEliminated(float* m, float* b, float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = FLT_MAX;
    bool identity = true;
    for (int i = 0; i < n && identity; ++i)
        for (int j = 0; j < n; ++j)
            if (m[size_t(i) * n + j] != (i == j ? 1.0f : 0.0f))
            {
                identity = false;
                break;
            }
    if (identity)
    {
        for (int i = 0; i < n; ++i)
            x[i] = b[i];
        return;
    }
    for (int round = 0; round < n; ++round)
    {
        bool solved = true;
        for (int sweep = 0; sweep < n && solved; ++sweep)
        {
            solved = false;
            for (int k = 0; k < n; ++k)
            {
                float* rowK = m + size_t(k) * n;
                int s = -1, count = 0;
                for (int j = 0; j < n; ++j)
                    if (rowK[j] != 0.0f)
                    {
                        s = j;
                        ++count;
                    }
                if (count != 1)
                    continue;
                // A row reading c·x[s] = b[k]: for 2·x = 6 this gives x = 3.
                x[s] = b[k] / rowK[s];
                rowK[s] = 0.0f;
                b[k] = 0.0f;
                // Substituting x[s] removes its term from every b and clears column s. Rows that
                // had two nonzeros may then have one left for the next sweep.
                for (int l = 0; l < n; ++l)
                {
                    float* rowL = m + size_t(l) * n;
                    b[l] -= rowL[s] * x[s];
                    rowL[s] = 0.0f;
                }
                solved = true;
            }
        }
        // Solved unknowns also have a cleared column, so the FLT_MAX test is what picks an unknown
        // still open. When none is left, the function returns and any unknown still coupled stays
        // FLT_MAX.
        int k = n - 1;
        while (k >= 0 && !(m[size_t(k) * n + k] == 0.0f && x[k] == FLT_MAX))
            --k;
        if (k < 0)
            return;
        x[k] = 0.0f;
        for (int l = 0; l < n; ++l)
            m[size_t(l) * n + k] = 0.0f;
    }
}

// Within a sweep each x[i] uses the values already updated earlier in that same sweep, then is
// scaled by the given inverse diagonal.
void qSolverGaussSeidel(const float* a, const float* b, float* x, const float* inverseDiagonal, int n,
                        float tolerance, int iterations, int warm)
{
    if (!warm)
        for (int i = 0; i < n; ++i)
            x[i] = b[i] * inverseDiagonal[i];
    if (iterations == 0)
        iterations = 3;
    for (int it = 0; it < iterations; ++it)
    {
        for (int i = 0; i < n; ++i)
        {
            const float* row = a + size_t(i) * n;
            float sum = b[i];
            for (int j = 0; j < n; ++j)
                if (j != i)
                    sum -= row[j] * x[j];
            x[i] = sum * inverseDiagonal[i];
        }
        // Costs a full matrix-vector product per sweep. It returns early only when every row of
        // A·x is within tolerance of b.
        if (tolerance != 0.0f)
        {
            bool within = true;
            for (int i = 0; i < n && within; ++i)
            {
                const float* row = a + size_t(i) * n;
                float sum = 0.0f;
                for (int j = 0; j < n; ++j)
                    sum += row[j] * x[j];
                within = std::fabs(sum - b[i]) <= tolerance;
            }
            if (within)
                return;
        }
    }
}

// Collects the held rows: those other than d that take part and are active, counted or sticking.
// The first pass counts them, because m is r's row stride and must be known before copying. Rows
// keep island order in the reduced system.
int qSolverBuildReduced(const float* a, float* r, float* q, int d, int n, const int32_t* states,
                        const int32_t* skip, int32_t* rows)
{
    int m = 0;
    for (int i = 0; i < n; ++i)
    {
        const int32_t s = states[i];
        if (i != d && skip[i] == RowTakesPart && (s == RowActive || s == RowCounted || s == RowFrictionStick))
        {
            if (rows)
                rows[m] = i;
            ++m;
        }
    }
    int ri = 0;
    for (int i = 0; i < n; ++i)
    {
        const int32_t s = states[i];
        if (i == d || skip[i] != RowTakesPart ||
            !(s == RowActive || s == RowCounted || s == RowFrictionStick))
            continue;
        const float* rowI = a + size_t(i) * n;
        int rj = 0;
        for (int j = 0; j < n; ++j)
        {
            const int32_t t = states[j];
            if (j == d || skip[j] != RowTakesPart ||
                !(t == RowActive || t == RowCounted || t == RowFrictionStick))
                continue;
            r[size_t(ri) * m + rj] = rowI[j];
            ++rj;
        }
        // q is minus the driving row's column. Solving r·y = q thus gives the held rows' lambda
        // change that cancels, in their own w, a unit rise of lambda[d].
        q[ri] = -rowI[d];
        ++ri;
    }
    return m;
}

// Returns the direction lambda[i] must move: +1 up, -1 down, 0 when the row holds within
// SimSolverTolerance. One-sided rows need w and lambda both non-negative and not both positive.
int qSolverRowViolation(int i, const float* w, const float* lambda, const float* mu, const int32_t* states,
                        const uint32_t* rowFlags)
{
    const float tol = SimSolverTolerance;
    const uint32_t f = rowFlags[i];
    if (IsEquality(f))
        return w[i] > tol ? -1 : (w[i] < -tol ? 1 : 0);
    if (IsOneSided(f))
    {
        if (w[i] < -tol)
            return 1;
        if (w[i] > tol && lambda[i] > tol)
            return -1;
        return lambda[i] < -tol ? 1 : 0;
    }
    if (IsFriction(f))
    {
        // A friction row pairs with the row just before it as its normal row, so row 0 cannot be
        // one.
        if (i == 0)
            return 0;
        const int nr = i - 1;
        const int32_t s = states[i];
        if (states[nr] == RowInactive)
            return lambda[i] > tol ? -1 : (lambda[i] < -tol ? 1 : 0);
        if (s == RowFrictionUpper)
            return w[i] > tol ? -1 : 0;
        if (s == RowFrictionLower)
            return w[i] < -tol ? 1 : 0;
        if (s == RowFrictionInactive && lambda[nr] > tol)
            return w[i] > tol ? -1 : (w[i] < -tol ? 1 : 0);
        if (s == RowFrictionStick)
        {
            // With mu 0.5 and a normal lambda of 4 the bound is 2, so a friction lambda of 2.5
            // returns -1. Inside the bound, w must be 0.
            const float c = mu[i] * lambda[nr];
            if (lambda[i] > c)
                return -1;
            if (lambda[i] < -c)
                return 1;
            return w[i] > tol ? -1 : (w[i] < -tol ? 1 : 0);
        }
    }
    return 0;
}

// When no taking-part row is violated, cycling rows rejoin while removed ones stay out, and the
// scan repeats. Cycling rows thus return only once the rest hold. *index is written only on a
// find.
int qSolverFindViolation(const float* w, const float* lambda, const float* mu, int n, int* index,
                         const int32_t* states, int32_t* skip, const uint32_t* rowFlags)
{
    for (int i = 0; i < n; ++i)
        if (skip[i] == RowTakesPart)
            if (int e = qSolverRowViolation(i, w, lambda, mu, states, rowFlags))
            {
                *index = i;
                return e;
            }
    for (int i = 0; i < n; ++i)
        if (skip[i] != RowRemoved)
            skip[i] = RowTakesPart;
    for (int i = 0; i < n; ++i)
        if (skip[i] == RowTakesPart)
            if (int e = qSolverRowViolation(i, w, lambda, mu, states, rowFlags))
            {
                *index = i;
                return e;
            }
    return 0;
}

// Finds the step along dl and dw before some row must change state: first the driving row's own
// limit, then the other taking-part rows. Those need a strictly smaller step, so ties go to d and
// to earlier rows. FLT_MAX means nothing limits the step; *blocking may still name d.
float qSolverRatioTest(int d, const float* mu, const float* w, const float* lambda, const float* dw,
                       const float* dl, const int32_t* states, int32_t* skip, int n, int* blocking,
                       const uint32_t* rowFlags)
{
    const float tol = SimSolverTolerance;
    float a = FLT_MAX;
    int b = -1;
    const uint32_t fd = rowFlags[d];
    if (IsEquality(fd))
    {
        b = d;
        if (dw[d] != 0.0f)
        {
            // A negative step means the move drives w[d] away from 0, so the row is dropped
            // instead.
            const float t = -w[d] / dw[d];
            if (t < 0.0f)
            {
                skip[d] = RowRemoved;
                *blocking = d;
                // The removed row's lambda lands on 0 whichever way it was driven.
                return -lambda[d] / dl[d];
            }
            a = t;
        }
    }
    else if (IsOneSided(fd))
    {
        // Both positive breaks complementarity; the step stops where the first of the two reaches
        // 0.
        if (w[d] > tol && lambda[d] > tol)
        {
            const float t2 = dl[d] != 0.0f ? -lambda[d] / dl[d] : FLT_MAX;
            const float t1 = dw[d] != 0.0f ? -w[d] / dw[d] : FLT_MAX;
            a = t1 <= t2 ? t1 : t2;
            b = d;
        }
        else if (lambda[d] < -tol)
        {
            // dl[d] is +1 here, so a lambda of -0.3 lands on 0 after a step of 0.3.
            a = -lambda[d];
            b = d;
        }
        else if (dw[d] > 0.0f)
        {
            a = -w[d] / dw[d];
            b = d;
        }
        else
        {
            // Raising lambda cannot lift w here, so the row leaves the problem with its lambda
            // returned to 0.
            skip[d] = RowRemoved;
            *blocking = d;
            return -lambda[d] / dl[d];
        }
    }
    else if (IsFriction(fd) && d > 0)
    {
        const int nr = d - 1;
        const float m = mu[d];
        const int32_t s = states[d];
        // t1 and t2 solve lambda[d] + t·dl[d] = ±mu·(lambda[nr] + t·dl[nr]), the steps to the
        // upper and lower cone bound.
        const float den1 = m * dl[nr] - dl[d];
        const float den2 = m * dl[nr] + dl[d];
        bool zeroResidual = false;
        if (states[nr] == RowInactive)
        {
            // dl[d] points toward 0 here, so a step of |lambda[d]| lands it there.
            a = std::fabs(lambda[d]);
            b = d;
        }
        else if (s == RowFrictionStick || (s == RowFrictionInactive && lambda[nr] > tol))
        {
            if (den1 != 0.0f)
            {
                const float t1 = (lambda[d] - m * lambda[nr]) / den1;
                if (t1 >= 0.0f)
                {
                    a = t1;
                    b = d;
                }
            }
            if (den2 != 0.0f)
            {
                const float t2 = (-lambda[d] - m * lambda[nr]) / den2;
                if (t2 >= 0.0f && t2 < a)
                {
                    a = t2;
                    b = d;
                }
            }
            zeroResidual = s == RowFrictionInactive || m * lambda[nr] > std::fabs(lambda[d]);
        }
        else if (s == RowFrictionUpper)
        {
            if (den2 != 0.0f)
            {
                const float t2 = (-lambda[d] - m * lambda[nr]) / den2;
                if (t2 >= 0.0f && t2 < FLT_MAX)
                {
                    a = t2;
                    b = d;
                }
            }
            zeroResidual = true;
        }
        else if (s == RowFrictionLower)
        {
            if (den1 != 0.0f)
            {
                const float t1 = (lambda[d] - m * lambda[nr]) / den1;
                if (t1 >= 0.0f)
                {
                    a = t1;
                    b = d;
                }
            }
            zeroResidual = true;
        }
        if (zeroResidual && dw[d] != 0.0f)
        {
            const float t = -w[d] / dw[d];
            if (t >= 0.0f && t < a)
            {
                a = t;
                b = d;
            }
        }
    }

    // Equality rows never block. Sticking friction blocks at its cone bounds, and sliding friction
    // when w reaches 0. Active one-sided rows block when lambda falls to 0, inactive ones when a
    // positive w does.
    for (int i = 0; i < n; ++i)
    {
        if (i == d || skip[i] != RowTakesPart)
            continue;
        const uint32_t f = rowFlags[i];
        if (IsEquality(f))
            continue;
        const int32_t s = states[i];
        if (IsFriction(f))
        {
            if (i == 0)
                continue;
            const int nr = i - 1;
            if (s == RowFrictionStick)
            {
                const float den1 = mu[i] * dl[nr] - dl[i];
                if (den1 != 0.0f)
                {
                    const float t1 = (lambda[i] - mu[i] * lambda[nr]) / den1;
                    // A zero step counts only for a row already on that bound and moving past it.
                    if ((t1 > 0.0f || (t1 == 0.0f && dl[i] > 0.0f)) && t1 < a)
                    {
                        a = t1;
                        b = i;
                    }
                }
                const float den2 = mu[i] * dl[nr] + dl[i];
                if (den2 != 0.0f)
                {
                    const float t2 = (-lambda[i] - mu[i] * lambda[nr]) / den2;
                    if ((t2 > 0.0f || (t2 == 0.0f && dl[i] < 0.0f)) && t2 < a)
                    {
                        a = t2;
                        b = i;
                    }
                }
            }
            else if ((s == RowFrictionUpper || s == RowFrictionLower) && dw[i] != 0.0f)
            {
                const float t = -w[i] / dw[i];
                if (t > 0.0f && t < a)
                {
                    a = t;
                    b = i;
                }
            }
        }
        else if (IsOneSided(f))
        {
            if (s == RowActive)
            {
                if (dl[i] < 0.0f && lambda[i] > 0.0f)
                {
                    const float t = -lambda[i] / dl[i];
                    if (t < a)
                    {
                        a = t;
                        b = i;
                    }
                }
            }
            else if (dw[i] < 0.0f && w[i] > 0.0f)
            {
                const float t = -w[i] / dw[i];
                if (t < a)
                {
                    a = t;
                    b = i;
                }
            }
        }
    }
    *blocking = b;
    return a;
}

namespace
{
// Records the state reached by blocking row b. Equality rows turn active only when driving, and
// one-sided rows toggle. Friction goes inactive with its normal row. As the driving row, friction
// sticks when w is within tolerance and otherwise slides the way its lambda points. Blocking, it
// swaps between sliding and sticking.
void ChangeState(int b, int d, float* w, const float* lambda, int32_t* states, const uint32_t* rowFlags)
{
    const float tol = SimSolverTolerance;
    const uint32_t f = rowFlags[b];
    int32_t& s = states[b];
    if (IsEquality(f))
    {
        if (b == d)
            s = RowActive;
        return;
    }
    if (IsOneSided(f))
    {
        if (s == RowInactive)
            s = RowActive;
        else if (s == RowActive)
            s = RowInactive;
        return;
    }
    if (!IsFriction(f) || b == 0)
        return;
    if (states[b - 1] == RowInactive)
    {
        s = RowFrictionInactive;
        return;
    }
    if (b == d)
    {
        if (s >= RowFrictionInactive && s <= RowFrictionStick)
            s = std::fabs(w[b]) < tol ? RowFrictionStick
                                      : (lambda[b] > 0.0f ? RowFrictionUpper : RowFrictionLower);
        return;
    }
    if (s == RowFrictionUpper || s == RowFrictionLower)
        s = RowFrictionStick;
    else if (s == RowFrictionStick)
        s = lambda[b] > 0.0f ? RowFrictionUpper : RowFrictionLower;
}
} // namespace

// Each pivot picks a violated row and direction, then solves the held rows' response and forms dw
// = A·dl. It steps lambda and w by the ratio-test length and updates the blocking row's state. It
// stops when nothing is violated, after 4n pivots, or on an unbounded step.
int qSolverLcp(const float* a, float* /*elimination*/, float* lambda, float* w, float* r, float* y, float* q,
               float* dl, float* dw, int32_t* states, int32_t* skip, const float* mu, int n,
               const uint32_t* rowFlags, int32_t* rows)
{
    const float tol = SimSolverTolerance;
    if (!rows && gSolving)
        rows = gSolving->reducedRows;
    if (!rows)
        return 0;
    // Equality rows start active when w is near 0. One-sided rows start active, and friction rows
    // sticking, when lambda is nonzero.
    for (int i = 0; i < n; ++i)
    {
        const uint32_t f = rowFlags[i];
        if (IsEquality(f))
            states[i] = std::fabs(w[i]) <= tol ? RowActive : RowInactive;
        else if (IsOneSided(f))
            states[i] = std::fabs(lambda[i]) > tol ? RowActive : RowInactive;
        else if (IsFriction(f))
            states[i] = std::fabs(lambda[i]) > tol ? RowFrictionStick : RowFrictionInactive;
        dl[i] = 0.0f;
        dw[i] = 0.0f;
    }
    // -2 matches neither a row index nor the -1 of no blocking row.
    int previous = -2;
    int d = 0;
    int e = qSolverFindViolation(w, lambda, mu, n, &d, states, skip, rowFlags);
    int pivots = 0;
    while (e != 0 && pivots < 4 * n)
    {
        ++pivots;
        const int m = qSolverBuildReduced(a, r, q, d, n, states, skip, rows);
        // q is negated so y matches dl[d] = -1.
        if (e == -1)
            for (int k = 0; k < m; ++k)
                q[k] = -q[k];
        if (m > 0)
        {
            // Set only around this elimination, so a singular pivot is reported as its island row.
            gReducedRows = rows;
            qSolverEliminateRow(r, q, m, 0, m);
            gReducedRows = nullptr;
            qSolverSolveEliminated(r, q, y, m);
        }
        // The driving row first, so that friction rows after it follow its step.
        dl[d] = float(e);
        int next = 0;
        for (int i = 0; i < n; ++i)
        {
            if (i == d)
                continue;
            // rows holds the reduced rows in ascending island order, so one forward walker matches
            // them.
            if (next < m && rows && rows[next] == i)
            {
                dl[i] = skip[i] == RowRemoved ? 0.0f : y[next];
                ++next;
                continue;
            }
            // Sliding friction follows its normal's change: mu 0.3 and a normal change of 2 give
            // 0.6 on the upper bound.
            const int32_t s = states[i];
            if (skip[i] != RowTakesPart || s == RowInactive || s == RowFrictionInactive)
                dl[i] = 0.0f;
            else if (s == RowFrictionUpper)
                dl[i] = mu[i] * dl[i - 1];
            else if (s == RowFrictionLower)
                dl[i] = -mu[i] * dl[i - 1];
            else
                dl[i] = 0.0f;
        }
        for (int i = 0; i < n; ++i)
        {
            const float* row = a + size_t(i) * n;
            float sum = 0.0f;
            for (int j = 0; j < n; ++j)
                sum += row[j] * dl[j];
            dw[i] = sum;
        }
        int b = -1;
        const float s = qSolverRatioTest(d, mu, w, lambda, dw, dl, states, skip, n, &b, rowFlags);
        // No row limits the step: stepping by FLT_MAX would wreck every lambda.
        if (s == FLT_MAX)
            break;
        for (int i = 0; i < n; ++i)
        {
            lambda[i] += s * dl[i];
            w[i] += s * dw[i];
        }
        if (b >= 0)
            ChangeState(b, d, w, lambda, states, rowFlags);
        // A row blocking two pivots running is parked as cycling, so FindViolation skips it until
        // the other rows hold.
        if (b == previous && b >= 0)
            skip[b] = RowCycling;
        previous = b;
        e = qSolverFindViolation(w, lambda, mu, n, &d, states, skip, rowFlags);
    }
    return pivots;
}
