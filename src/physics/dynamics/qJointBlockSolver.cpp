// The joint block solver: diagonal and coupling blocks, the right-hand side with position feedback, the
// Gauss-Seidel sweeps and the impulses.
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/qJoint_local.h"

#include <cmath>

using namespace joint_local;

namespace
{
// Each solve runs this fixed number of sweeps over every row, with no early exit on convergence.
constexpr int kBlockSweeps = 7;

// A body counts as movable only when it is non-null, flagged dynamic and has geometry; any other
// body adds zero inverse mass and zero inverse inertia, so it acts as immovable.
bool BlockDynamic(const SimulationBody* b)
{
    return b && (b->flags & BodyDynamic) && b->geometry;
}

float BlockInverseMass(const SimulationBody* b)
{
    return BlockDynamic(b) ? b->geometry->inverseMass : 0.0f;
}

// The body's world inverse inertia applied to v (zero for a static body).
Vec4 BlockInverseInertia(const SimulationBody* b, const Vec4& v)
{
    return BlockDynamic(b) ? JointRotated(b->inverseInertiaWorld, v) : kSimZeroVector;
}

// Direction and lever arms of row r of a joint.
struct BlockRowGeom
{
    Vec4 d, a, b;
};

// Rows 0 to 2 use axes 0 to 2 of the joint's own world frame A. Rows 3 and 4 use axes 0 and 1 of
// the next record in memory (joint + 1), with that record's anchors as lever arms. For example, r
// = 4 gives joint[1].frameAWorld[1]. A five-row joint therefore depends on its second record
// directly following the first.
BlockRowGeom BlockRowOf(const JointRow* joint, int r)
{
    const JointRow* row = r < 3 ? joint : joint + 1;
    return {row->frameAWorld[r < 3 ? r : r - 3], row->worldAnchorA, row->worldAnchorB};
}

// Writes that fall outside the matrix or outside a row's profile band are silently dropped, so
// callers can write any block without checking storage first.
void BlockSet(JointBlockSolver* s, int i, int j, float v)
{
    if (float* e = qJointBlockEntry(s, i, j))
        *e = v;
}

// Fills the symmetric block for rows first to first + rows - 1. The angular part of entry (k,l) is
// the triple product d_l·(a_l × I_A⁻¹(d_k × a_k)) plus the same term for body B. The combined
// inverse mass is added only where both rows use the same frame axis, which treats those
// directions as equal unit vectors and all others as perpendicular. Only l ≥ k is computed, and
// each value is written to both (k,l) and (l,k).
void BlockDiagonal(const JointRow* joint, int first, int rows, JointBlockSolver* s)
{
    const SimulationBody* A = joint->bodyA;
    const SimulationBody* B = joint->bodyB;
    const float m = BlockInverseMass(A) + BlockInverseMass(B);
    for (int k = 0; k < rows; ++k)
    {
        const BlockRowGeom rk = BlockRowOf(joint, k);
        const Vec4 ta = BlockInverseInertia(A, qSimCross3(rk.d, rk.a));
        const Vec4 tb = BlockInverseInertia(B, qSimCross3(rk.d, rk.b));
        for (int l = k; l < rows; ++l)
        {
            const BlockRowGeom rl = BlockRowOf(joint, l);
            float e = qSimDot3(rl.d, qSimAdd3(qSimCross3(rl.a, ta), qSimCross3(rl.b, tb)));
            // Rows on the same axis of a shared frame; other axes are perpendicular.
            if (k == l || (rows == 5 && l == k + 3))
                e += m;
            BlockSet(s, first + k, first + l, e);
            BlockSet(s, first + l, first + k, e);
        }
    }
}

// Joint l's row j against joint k's row i through the shared body S (body A of l); sideK: S's side in k.
void BlockCouple(JointBlockSolver* s, int l, int k, int sideK, float sign)
{
    const JointRow* jl = s->joints[l];
    const JointRow* jk = s->joints[k];
    const SimulationBody* S = jl->bodyA;
    const float im = BlockInverseMass(S);
    for (int i = 0; i < s->rows[k]; ++i)
    {
        const BlockRowGeom ri = BlockRowOf(jk, i);
        const Vec4& c = sideK == 0 ? ri.a : ri.b;
        const Vec4 t = BlockInverseInertia(S, qSimCross3(ri.d, c));
        for (int j = 0; j < s->rows[l]; ++j)
        {
            const BlockRowGeom rj = BlockRowOf(jl, j);
            const float e = qSimDot3(rj.d, qSimAdd3(qSimCross3(rj.a, t), qSimScale3(ri.d, im)));
            BlockSet(s, s->firstRow[l] + j, s->firstRow[k] + i, sign * e);
        }
    }
}
} // namespace

// Kinds not listed here get zero rows; they take no matrix space and qJointBlockApply skips them.
// Five-row kinds draw their last two rows from the following record.
int qJointBlockRowsOfKind(int32_t kind)
{
    switch (kind)
    {
    case JointBall:
    case JointBallLimited:
    case JointWheel:
        return 3;
    case JointHinge:
    case JointHingeLimited:
    case JointHingeSpring:
        return 5;
    case JointSliderRange:
        return 2;
    default:
        return 0;
    }
}

// Returns null for indices outside the matrix. Dense storage is row-major with s->stride. In
// profile storage each row keeps one contiguous band of columns, starting at
// profileFirstColumn[i], profileWidth[i] wide and packed at profileStart[i]. For example, with
// first column 3, width 5 and start 20: j = 6 gives c = 3 and matrix[23], while j = 2 gives null.
float* qJointBlockEntry(JointBlockSolver* s, int i, int j)
{
    if (i < 0 || j < 0 || i >= s->rowCount || j >= s->rowCount)
        return nullptr;
    if (!(s->flags & JointBlockProfile))
        return &s->matrix[size_t(i) * size_t(s->stride) + size_t(j)];
    const int c = j - s->profileFirstColumn[i];
    if (c < 0 || c >= s->profileWidth[i])
        return nullptr;
    return &s->matrix[size_t(s->profileStart[i]) + size_t(c)];
}

void qJointBlock2(const JointRow* joint, int first, JointBlockSolver* s)
{
    BlockDiagonal(joint, first, 2, s);
}

void qJointBlock3(const JointRow* joint, int first, JointBlockSolver* s)
{
    BlockDiagonal(joint, first, 3, s);
}

void qJointBlock5(const JointRow* joint, int first, JointBlockSolver* s)
{
    BlockDiagonal(joint, first, 5, s);
}

void qJointBlockCoupleA(JointBlockSolver* s, int l, int k)
{
    BlockCouple(s, l, k, 0, 1.0f);
}

void qJointBlockCoupleB(JointBlockSolver* s, int l, int k)
{
    BlockCouple(s, l, k, 1, -1.0f);
}

// Makes the (k,l) block the transpose of the (l,k) block. Source entries that are outside the band
// are skipped.
void qJointBlockMirror(JointBlockSolver* s, int l, int k)
{
    for (int j = 0; j < s->rows[l]; ++j)
        for (int i = 0; i < s->rows[k]; ++i)
            if (const float* e = qJointBlockEntry(s, s->firstRow[l] + j, s->firstRow[k] + i))
                BlockSet(s, s->firstRow[k] + i, s->firstRow[l] + j, *e);
}

// Writes the block that belongs to the ordered pair (k,l). A diagonal pair with a row count other
// than 2, 3 or 5 is left untouched.
void qJointBlockPair(JointBlockSolver* s, int k, int l)
{
    const JointRow* jk = s->joints[k];
    const JointRow* jl = s->joints[l];
    if (k == l)
    {
        if (s->rows[k] == 2 || s->rows[k] == 3 || s->rows[k] == 5)
            BlockDiagonal(jk, s->firstRow[k], s->rows[k], s);
        return;
    }
    if (jk->bodyA && jk->bodyA == jl->bodyA)
    {
        // For a shared body A, only the call with l < k computes the block, so each such pair is
        // built once.
        if (l >= k)
            return;
        qJointBlockCoupleA(s, l, k);
    }
    else if (jl->bodyA && jl->bodyA == jk->bodyB)
        qJointBlockCoupleB(s, l, k);
    else
    {
        // When l's body B is k's body A, this call returns early. The swapped call (l,k) reaches
        // the coupling-B branch instead and writes both blocks. In dense storage, unrelated joints
        // get their (l,k) block zeroed, and the reversed call zeroes (k,l).
        if ((jl->bodyB && jl->bodyB == jk->bodyA) || (s->flags & JointBlockProfile))
            return;
        for (int j = 0; j < s->rows[l]; ++j)
            for (int i = 0; i < s->rows[k]; ++i)
                BlockSet(s, s->firstRow[l] + j, s->firstRow[k] + i, 0.0f);
        return;
    }
    qJointBlockMirror(s, l, k);
}

// Reassembles the matrix: diagonal blocks first, then both orders of each listed pair, then the
// pairs that share body A. Clearing the ready flag is required because qJointBlockInverseDiagonal
// zeroes the diagonal after inverting it. The fresh diagonals must therefore be inverted again
// before the next solve.
void qJointBlockBuild(JointBlockSolver* s)
{
    for (int k = 0; k < s->jointCount; ++k)
        qJointBlockPair(s, k, k);
    for (int p = 0; p < s->pairCount; ++p)
    {
        const int a = s->pairs[2 * p], b = s->pairs[2 * p + 1];
        qJointBlockPair(s, a, b);
        qJointBlockPair(s, b, a);
    }
    // Joints that share body A are no listed pair, but their coupling moves with that body too.
    for (int k = 0; k < s->jointCount; ++k)
        for (int l = 0; l < k; ++l)
            if (s->joints[k]->bodyA && s->joints[k]->bodyA == s->joints[l]->bodyA)
                qJointBlockPair(s, k, l);
    s->flags &= ~JointBlockInverseReady;
}

// Gives the velocity of anchor A minus that of anchor B. Each point velocity is the body's linear
// velocity plus the cross product of its lever arm and its angular velocity. A null body counts as
// at rest, but a non-null static body still contributes its stored velocities.
void qJointBlockAnchorVelocity(const JointRow* row, Vec4& out)
{
    auto point = [](const SimulationBody* b, const Vec4& lever)
    { return b ? qSimAdd3(b->linearVelocity, qSimCross3(lever, b->angularVelocity)) : kSimZeroVector; };
    out = qSimSub3(point(row->bodyA, row->worldAnchorA), point(row->bodyB, row->worldAnchorB));
}

// Fills the right-hand side with each row's relative anchor velocity along its direction, minus
// SimJointErrorRate times that axis's stored error, as position feedback. It returns 1 if any
// entry's magnitude exceeds s->threshold and 0 otherwise.
int qJointBlockErrors(JointBlockSolver* s)
{
    int over = 0;
    for (int k = 0; k < s->jointCount; ++k)
    {
        const JointRow* j = s->joints[k];
        const int rows = s->rows[k];
        float* rhs = s->rhs + s->firstRow[k];
        Vec4 v;
        qJointBlockAnchorVelocity(j, v);
        for (int r = 0; r < rows && r < 3; ++r)
            rhs[r] = qSimDot3(j->frameAWorld[r], v) - SimJointErrorRate * j->axisError[r];
        if (rows == 5)
        {
            qJointBlockAnchorVelocity(j + 1, v);
            for (int r = 0; r < 2; ++r)
                rhs[3 + r] = qSimDot3(j[1].frameAWorld[r], v) - SimJointErrorRate * j[1].axisError[r];
        }
        // Once one entry exceeds the threshold the check stops, but the right-hand side of every
        // remaining joint is still filled.
        for (int r = 0; r < rows && !over; ++r)
            if (std::fabs(rhs[r]) > s->threshold)
                over = 1;
    }
    return over;
}

// Moves the diagonal out of the matrix into reciprocals and zeroes it in place, so the
// Gauss-Seidel row sum leaves out each row's own term. For example, a diagonal of 4 stores 0.25. A
// missing, zero or non-finite result stores 0, so that row's solution stays 0.
void qJointBlockInverseDiagonal(JointBlockSolver* s)
{
    for (int i = 0; i < s->rowCount; ++i)
    {
        float* e = qJointBlockEntry(s, i, i);
        const float d = e ? *e : 0.0f;
        // A row whose bodies are both static has no diagonal: it does nothing.
        const float inv = d != 0.0f ? 1.0f / d : 0.0f;
        s->inverseDiagonal[i] = std::isfinite(inv) ? inv : 0.0f;
        if (e)
            *e = 0.0f;
    }
    s->flags |= JointBlockInverseReady;
}

// Starts from x = rhs times the inverse diagonal. Each sweep then sets x_i = (rhs_i − Σ
// a_ij·x_j)·inv_i in place, so later rows already see the updated earlier rows. The lazy inversion
// fills s->inverseDiagonal, not the array passed in.
void qJointBlockGaussSeidel(JointBlockSolver* s, const float* rhs, float* x, float* inverseDiagonal)
{
    if (!(s->flags & JointBlockInverseReady))
        qJointBlockInverseDiagonal(s);
    const int n = s->rowCount;
    for (int i = 0; i < n; ++i)
        x[i] = rhs[i] * inverseDiagonal[i];
    const bool profile = (s->flags & JointBlockProfile) != 0;
    for (int sweep = 0; sweep < kBlockSweeps; ++sweep)
        for (int i = 0; i < n; ++i)
        {
            const float* a;
            const float* xs;
            int count;
            if (profile)
            {
                // In profile storage xs is shifted to the band's first column, so a[c] multiplies
                // x[profileFirstColumn[i] + c].
                a = s->matrix + s->profileStart[i];
                xs = x + s->profileFirstColumn[i];
                count = s->profileWidth[i];
            }
            else
            {
                a = s->matrix + size_t(i) * size_t(s->stride);
                xs = x;
                count = n;
            }
            float sum = 0.0f;
            for (int c = 0; c < count; ++c)
                sum += a[c] * xs[c];
            x[i] = (rhs[i] - sum) * inverseDiagonal[i];
        }
}

// Applies p at both anchors in opposite directions: body A gets -p and body B gets +p. Each body
// changes linearly by its inverse mass and angularly by its world inverse inertia applied to p
// crossed with its lever arm. Bodies that are not movable are left untouched.
void qJointBlockApplyImpulse(const JointRow* row, const Vec4& p)
{
    if (SimulationBody* a = row->bodyA; BlockDynamic(a))
    {
        qSimAddScaled3(a->linearVelocity, p, -a->geometry->inverseMass);
        qSimAddScaled3(a->angularVelocity, BlockInverseInertia(a, qSimCross3(p, row->worldAnchorA)), -1.0f);
    }
    if (SimulationBody* b = row->bodyB; BlockDynamic(b))
    {
        qSimAddScaled3(b->linearVelocity, p, b->geometry->inverseMass);
        qSimAddScaled3(b->angularVelocity, BlockInverseInertia(b, qSimCross3(p, row->worldAnchorB)), 1.0f);
    }
}

// Turns each joint's solved multipliers into one impulse per record and records them in
// constraintForce2. For example, a two-row solution (0.5, -0.2) gives p = 0.5·axis0 − 0.2·axis1.
// The last two rows of a five-row joint go to the second record.
void qJointBlockApply(JointBlockSolver* s)
{
    for (int k = 0; k < s->jointCount; ++k)
    {
        JointRow* j = s->joints[k];
        const int rows = s->rows[k];
        if (rows == 0)
            continue;
        const float* x = s->solution + s->firstRow[k];
        Vec4 p = qSimAdd3(qSimScale3(j->frameAWorld[0], x[0]), qSimScale3(j->frameAWorld[1], x[1]));
        j->constraintForce2.x = x[0];
        j->constraintForce2.y = x[1];
        if (rows > 2)
        {
            qSimAddScaled3(p, j->frameAWorld[2], x[2]);
            j->constraintForce2.z = x[2];
        }
        qJointBlockApplyImpulse(j, p);
        if (rows == 5)
        {
            const Vec4 q =
                qSimAdd3(qSimScale3(j[1].frameAWorld[0], x[3]), qSimScale3(j[1].frameAWorld[1], x[4]));
            j[1].constraintForce2.x = x[3];
            j[1].constraintForce2.y = x[4];
            qJointBlockApplyImpulse(j + 1, q);
        }
    }
}
