// The per-step joint refresh: qJointUpdateFrames and qJointLimitError over 1,000 limited hinges and 1,000
// limited balls, beside a plain loop that turns the same anchors, axes and tips by the bodies' matrices and
// takes the tip distances.
#include "PhysicsBench.h"

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/qJoint.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace
{
constexpr int kJointsPerKind = 1000;
// There are fewer bodies than joints, so each body is shared by several joints of each kind.
constexpr int kBodies = 256;

struct JointSet
{
    std::deque<SimulationBody> bodies;
    std::vector<JointRow*> hinges, balls;

    JointSet()
    {
        for (int i = 0; i < kBodies; ++i)
        {
            SimulationBody& b = bodies.emplace_back();
            // Zeroing leaves every field not set below at zero.
            std::memset(static_cast<void*>(&b), 0, sizeof b);
            b.flags = BodyDynamic;
            b.position = {float(i) * 0.5f, 0.0f, 0.0f, 1.0f};
            // Each body turns by 0.1 i radians about its own axis, which l normalises.
            const Vec4 axis = {std::sin(float(i)), std::cos(float(i) * 0.7f), 0.5f, 1.0f};
            const float l = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            qmQuatFromAxisAngle(b.orientation, {axis.x / l, axis.y / l, axis.z / l, 1.0f}, 0.1f * float(i));
            // The rotation and its transpose are filled from the orientation here; the plain loop
            // reads the rotation in place.
            qmQuatToMatrixAndTranspose(b.rotationT, b.rotation, b.orientation);
        }
        // Each joint ties the point 0.25 along x on body A to the point 0.25 back along x on body
        // B.
        const Vec4 anchorA = {0.25f, 0.0f, 0.0f, 1.0f}, anchorB = {-0.25f, 0.0f, 0.0f, 1.0f};
        for (int i = 0; i < kJointsPerKind; ++i)
        {
            // Joint i links body i mod 256 to the next body, so body 255 links back to body 0.
            SimulationBody* a = &bodies[size_t(i % kBodies)];
            SimulationBody* b = &bodies[size_t((i + 1) % kBodies)];
            hinges.push_back(
                qJointCreateHingeLimited(nullptr, a, b, &anchorA, &anchorB, {0, 0, 1, 1}, -0.5f, 1.0f, 0, 0));
            balls.push_back(qJointCreateBallLimited(nullptr, a, b, &anchorA, &anchorB, {1, 0, 0, 1},
                                                    {1, 0, 0, 1}, 0.6f, -0.3f, 0.3f, 0, 0));
        }
    }
    ~JointSet()
    {
        for (JointRow* j : hinges)
            qJointRelease(j);
        for (JointRow* j : balls)
            qJointRelease(j);
    }
    JointSet(const JointSet&) = delete;
    JointSet& operator=(const JointSet&) = delete;

    // Complete is false if any joint failed to be made or lacks a cone limit record; both
    // benchmarks skip in that case.
    bool Complete() const
    {
        for (const std::vector<JointRow*>* v : {&hinges, &balls})
            for (const JointRow* j : *v)
                if (!j || !j->coneLimit)
                    return false;
        return true;
    }
};

// Refresh updates the row's frames, then computes the error of each limit record the row has.
void Refresh(JointRow* row)
{
    qJointUpdateFrames(row);
    if (row->coneLimit)
        qJointLimitError(row, row->bodyA, row->bodyB, 1, 1, row->coneLimit);
    if (row->twistLimit)
        qJointLimitError(row, row->bodyA, row->bodyB, 1, 1, row->twistLimit);
}

void BM_JointRefresh(benchmark::State& state)
{
    JointSet set;
    if (!set.Complete())
    {
        state.SkipWithError("joints could not be made");
        return;
    }
    for (auto _ : state)
    {
        for (JointRow* j : set.hinges)
        {
            Refresh(j);
            Refresh(j + 1);
        }
        for (JointRow* j : set.balls)
            Refresh(j);
        benchmark::DoNotOptimize(set.hinges[0]->coneLimit->length);
        benchmark::ClobberMemory();
    }
    // Each of the 1,000 hinges and 1,000 balls counts as one item.
    state.SetItemsProcessed(state.iterations() * 2 * kJointsPerKind);
}
BENCHMARK(BM_JointRefresh);

// The same vectors in flat arrays: per row two anchors, six frame axes, two axes of B; per limit two tips.
struct PlainRow
{
    // The bodies' matrices are read through these pointers on every pass, not copied.
    const Matrix44* ra;
    const Matrix44* rb;
    Vec4 in[10];
    Vec4 out[10];
};

struct PlainLimit
{
    const Matrix44* ra;
    const Matrix44* rb;
    Vec4 tipA, tipB;
    // These point into the owning row's out[0] and out[1], which hold its turned anchors.
    const Vec4* anchorA; // the row's turned anchors
    const Vec4* anchorB;
    float length;
};

// Turn multiplies v as a row vector by the upper 3 x 3 of m, taking v.x m[0][j] + v.y m[1][j] +
// v.z m[2][j] for each j, ignoring v.w and setting w to 1; an identity m returns v with w = 1.
inline Vec4 Turn(const Matrix44& m, const Vec4& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 1.0f};
}

void BM_JointRefreshPlainLoop(benchmark::State& state)
{
    JointSet set;
    if (!set.Complete())
    {
        state.SkipWithError("joints could not be made");
        return;
    }
    // A deque keeps each row's out array at one address while more rows are added, which the
    // limits' anchor pointers rely on.
    std::deque<PlainRow> rows;
    std::vector<PlainLimit> limits;
    auto take = [&](const JointRow* r)
    {
        PlainRow& p = rows.emplace_back();
        p.ra = &r->bodyA->rotation;
        p.rb = &r->bodyB->rotation;
        const Vec4 in[10] = {r->localAnchorA, r->localAnchorB, r->frameA[0],    r->frameA[1], r->frameA[2],
                             r->refFrameA[0], r->refFrameA[1], r->refFrameA[2], r->refAxisB,  r->refAxis2B};
        std::memcpy(p.in, in, sizeof in);
        // A limit gets its own entry only when its record exists, copying the record's tips and
        // the row's two matrices.
        for (const JointLimitRecord* l : {r->coneLimit, r->twistLimit})
            if (l)
                limits.push_back({p.ra, p.rb, l->tipA, l->tipB, &p.out[0], &p.out[1], 0.0f});
    };
    for (const JointRow* j : set.hinges)
    {
        take(j);
        take(j + 1);
    }
    for (const JointRow* j : set.balls)
        take(j);
    for (auto _ : state)
    {
        // Anchors and axes of A turn by A's matrix and those of B by B's. This must run before the
        // limits, which read the turned anchors.
        for (PlainRow& p : rows)
        {
            p.out[0] = Turn(*p.ra, p.in[0]);
            p.out[1] = Turn(*p.rb, p.in[1]);
            for (int k = 2; k < 8; ++k)
                p.out[k] = Turn(*p.ra, p.in[k]);
            p.out[8] = Turn(*p.rb, p.in[8]);
            p.out[9] = Turn(*p.rb, p.in[9]);
        }
        for (PlainLimit& l : limits)
        {
            const Vec4 a = Turn(*l.ra, l.tipA), b = Turn(*l.rb, l.tipB);
            // e is B's turned tip relative to B's turned anchor, minus the same for A; its length
            // is the limit's distance.
            const Vec4 e = {b.x - l.anchorB->x - a.x + l.anchorA->x, b.y - l.anchorB->y - a.y + l.anchorA->y,
                            b.z - l.anchorB->z - a.z + l.anchorA->z, 1.0f};
            l.length = std::sqrt(physics_bench::Dot(e, e));
        }
        benchmark::DoNotOptimize(limits[0].length);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kJointsPerKind);
}
BENCHMARK(BM_JointRefreshPlainLoop);
} // namespace
