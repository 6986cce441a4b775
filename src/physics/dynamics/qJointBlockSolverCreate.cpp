// Set-up of the joint block solver: rows per joint, coupling pairs, dense or profile storage, every array in
// one allocation, and the first assembly.
#include "kernel/qkMemory.h"
#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qJoint.h"

#include <cstring>
#include <vector>

namespace
{
// True when the two joints have any non-null body in common, on either side.
bool BlockShares(const JointRow* x, const JointRow* y)
{
    auto is = [](const SimulationBody* a, const SimulationBody* b) { return a && a == b; };
    return is(x->bodyA, y->bodyA) || is(x->bodyA, y->bodyB) || is(x->bodyB, y->bodyA) ||
           is(x->bodyB, y->bodyB);
}

// Joints of kinds 0 and 1 that meet another joint through body A: frame A no longer fixed.
void BlockClearFixedFrame(JointRow* j)
{
    if (j->kind == JointBall || j->kind == JointBallLimited)
        j->flags &= ~JointFixedFrame;
}

// Rounds up to a multiple of 64: 0 stays 0, 1 and 64 give 64, and 65 gives 128.
size_t BlockAlign64(size_t v)
{
    return (v + 63) & ~size_t(63);
}
} // namespace

// Rejects a negative count, or a null joint array when count is positive. With no record supplied,
// one is allocated and ownsRecord is set so that qJointBlockSolverDestroy frees it. Only the
// profile bit of flags is kept.
JointBlockSolver* qJointBlockSolverCreate(JointBlockSolver* s, JointRow** joints, int count, uint32_t flags,
                                          uint32_t userWord, const AllocDesc* desc)
{
    if (count < 0 || (count > 0 && !joints))
        return nullptr;
    const AllocDesc* d = desc ? desc : qkAllocDesc(QK_AD_SIMULATION);
    bool owns = false;
    if (!s)
    {
        s = static_cast<JointBlockSolver*>(
            qkAllocate(sizeof(JointBlockSolver), d, QK_KIND_RAW, alignof(JointBlockSolver), "Joint blocks"));
        if (!s)
            return nullptr;
        owns = true;
    }
    // Zeroing also resets pairCount, which the pair-filling loop below counts up from zero.
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    s->ownsRecord = owns ? 1 : 0;
    s->userWord = userWord;
    s->joints = joints;
    s->flags = flags & JointBlockProfile;
    s->jointCount = count;
    // Defaults to 0.0001 until a body's world supplies a tolerance. The first world found sets it,
    // but a tolerance of exactly 0.0001 leaves the search open for later bodies.
    s->threshold = 0.0001f;
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += qJointBlockRowsOfKind(joints[i]->kind);
    s->rowCount = s->stride = n;
    // The world's velocity tolerance when the joints have one.
    for (int i = 0; i < count; ++i)
        for (const SimulationBody* b : {joints[i]->bodyA, joints[i]->bodyB})
            if (b && b->world && s->threshold == 0.0001f)
                s->threshold = b->world->solverTolerance[1];

    // Counts only the pairs linked across sides (A to B), to size the pairs array. Pairs that
    // share body A are not counted, but they lose the fixed-frame flag for ball kinds.
    int pairCount = 0;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
        {
            JointRow* x = joints[i];
            JointRow* y = joints[j];
            if (x->bodyA && x->bodyA == y->bodyA)
            {
                BlockClearFixedFrame(x);
                BlockClearFixedFrame(y);
            }
            else if ((x->bodyA && x->bodyA == y->bodyB) || (x->bodyB && x->bodyB == y->bodyA))
                ++pairCount;
        }

    // First rows, and the span of columns each joint couples with.
    std::vector<int32_t> first(size_t(count) + 1, 0), spanStart(size_t(count), 0), spanEnd(size_t(count), 0);
    // Prefix sums of the row counts. For example, joints with 3, 5 and 2 rows give first = 0, 3,
    // 8, 10.
    for (int i = 0; i < count; ++i)
        first[size_t(i) + 1] = first[size_t(i)] + qJointBlockRowsOfKind(joints[i]->kind);
    size_t matrixFloats = size_t(n) * size_t(n);
    // Estimates profile size. Each joint's rows span from the first row of the lowest-indexed
    // joint sharing a body with it to the last row of the highest-indexed one, and the estimate
    // sums rows × span width. For example, with n = 10, a profile of 90 gives 900 > 900, which is
    // false, so profile storage stays; a profile of 91 falls back to dense.
    if (s->flags & JointBlockProfile)
    {
        size_t profile = 0;
        for (int j = 0; j < count; ++j)
        {
            int lo = j, hi = j;
            for (int i = 0; i < count; ++i)
                if (BlockShares(joints[i], joints[j]))
                {
                    if (joints[i]->bodyA && joints[i]->bodyA == joints[j]->bodyA)
                    {
                        BlockClearFixedFrame(joints[i]);
                        BlockClearFixedFrame(joints[j]);
                    }
                    lo = i < lo ? i : lo;
                    hi = i > hi ? i : hi;
                }
            spanStart[size_t(j)] = first[size_t(lo)];
            spanEnd[size_t(j)] = first[size_t(hi) + 1];
            profile += size_t(first[size_t(j) + 1] - first[size_t(j)]) *
                       size_t(spanEnd[size_t(j)] - spanStart[size_t(j)]);
        }
        // Compared in whole numbers: an estimate of exactly nine tenths keeps profile storage.
        if (profile * 10 > size_t(n) * size_t(n) * 9)
            s->flags &= ~JointBlockProfile;
        else
            matrixFloats = profile;
    }
    const bool profile = (s->flags & JointBlockProfile) != 0;

    // One block, each array 64-byte aligned, in the record's order.
    const size_t un = size_t(n);
    // Sizes in allocation order: matrix, right-hand side, solution, inverse diagonal, two work
    // arrays, first rows, pairs, row counts, then four profile tables (present only with profile
    // storage).
    const size_t sizes[] = {
        matrixFloats * sizeof(float),
        un * sizeof(float),
        un * sizeof(float),
        un * sizeof(float),
        un * sizeof(float),
        un * sizeof(float),
        (un > size_t(count) ? un : size_t(count)) * sizeof(int32_t), // first rows: n reserved
        size_t(pairCount) * 2 * sizeof(int32_t),
        size_t(count) * sizeof(int32_t),
        profile ? 4 * un * sizeof(int32_t) : 0,
    };
    // Every array starts on a 64-byte boundary. An all-empty layout still requests 64 bytes, so
    // the allocation is never of size zero.
    size_t offsets[10], total = 0;
    for (int i = 0; i < 10; ++i)
    {
        offsets[i] = total;
        total += BlockAlign64(sizes[i]);
    }
    auto* block =
        static_cast<unsigned char*>(qkAllocate(total ? total : 64, d, QK_KIND_RAW, 64, "Joint blocks"));
    if (!block)
    {
        // Frees the record only when this call allocated it; a record supplied by the caller is
        // left to the caller.
        if (owns)
            qkFree(s);
        return nullptr;
    }
    s->block = block;
    s->matrix = reinterpret_cast<float*>(block + offsets[0]);
    s->rhs = reinterpret_cast<float*>(block + offsets[1]);
    s->solution = reinterpret_cast<float*>(block + offsets[2]);
    s->inverseDiagonal = reinterpret_cast<float*>(block + offsets[3]);
    s->workA = reinterpret_cast<float*>(block + offsets[4]);
    s->workB = reinterpret_cast<float*>(block + offsets[5]);
    s->firstRow = reinterpret_cast<int32_t*>(block + offsets[6]);
    s->pairs = reinterpret_cast<int32_t*>(block + offsets[7]);
    s->rows = reinterpret_cast<int32_t*>(block + offsets[8]);
    if (profile)
    {
        // The four profile tables are n entries each, laid out back to back.
        auto* t = reinterpret_cast<int32_t*>(block + offsets[9]);
        s->profileStart = t;
        s->profileWidth = t + n;
        s->profileFirstColumn = t + 2 * n;
        s->profileRowColumn = t + 3 * n;
    }
    for (int i = 0; i < count; ++i)
    {
        s->firstRow[i] = first[size_t(i)];
        s->rows[i] = first[size_t(i) + 1] - first[size_t(i)];
    }

    // Pairs stored so that the second joint's body A is the shared body.
    for (int k = 0; k < count; ++k)
        for (int l = k + 1; l < count; ++l)
        {
            JointRow* x = joints[k];
            JointRow* y = joints[l];
            int a = -1, b = -1;
            if (x->bodyA && x->bodyA == y->bodyA)
            {
                BlockClearFixedFrame(x);
                BlockClearFixedFrame(y);
            }
            else if (x->bodyA && x->bodyA == y->bodyB)
                a = l, b = k;
            else if (x->bodyB && x->bodyB == y->bodyA)
                a = k, b = l;
            if (a >= 0)
            {
                s->pairs[2 * s->pairCount] = a;
                s->pairs[2 * s->pairCount + 1] = b;
                ++s->pairCount;
            }
        }

    // Packs the bands row after row. profileRowColumn holds the dense index of a row's first
    // stored column; for example, row 4 with span start 3 and n = 10 gives 43.
    if (profile)
    {
        int32_t offset = 0;
        for (int j = 0; j < count; ++j)
            for (int r = first[size_t(j)]; r < first[size_t(j) + 1]; ++r)
            {
                s->profileFirstColumn[r] = spanStart[size_t(j)];
                s->profileWidth[r] = spanEnd[size_t(j)] - spanStart[size_t(j)];
                s->profileRowColumn[r] = r * n + spanStart[size_t(j)];
                s->profileStart[r] = offset;
                offset += s->profileWidth[r];
            }
    }
    // Only the matrix, inverse diagonal and first work array are cleared here. The right-hand side
    // is written later by qJointBlockErrors.
    std::memset(s->matrix, 0, matrixFloats * sizeof(float));
    std::memset(s->inverseDiagonal, 0, un * sizeof(float));
    std::memset(s->workA, 0, un * sizeof(float));

    // Rows are refreshed before assembly so that the world frames and anchors read by the blocks
    // are current. Every ordered pair is then assembled, which also zeroes the blocks of unrelated
    // joints in dense storage.
    for (int i = 0; i < count; ++i)
        qJointRefreshRows(joints[i]);
    for (int k = 0; k < count; ++k)
        for (int l = 0; l < count; ++l)
            qJointBlockPair(s, k, l);
    s->flags &= ~JointBlockInverseReady;
    return s;
}

// Frees the array block, and frees the record only when this module allocated it.
void qJointBlockSolverDestroy(JointBlockSolver* s)
{
    if (!s)
        return;
    qkFree(s->block);
    s->block = nullptr;
    if (s->ownsRecord)
        qkFree(s);
}
