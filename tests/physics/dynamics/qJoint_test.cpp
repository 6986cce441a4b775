// Joints: row counts, creation of every kind (bodies at a turned pose, local and world-given inputs), limits
// as tip distances, breaking, scaling, steering, stiffness and the frame refresh.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include "physics/dynamics/qJoint.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
constexpr float kS = 0.25f; // the default point spacing

Vec4 Unit(float x, float y, float z)
{
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l, 1.0f};
}

bool JointNear(const Vec4& a, const Vec4& b, float tol = 1e-5f)
{
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

#define EXPECT_VEC_NEAR(a, b, tol)                                                                           \
    EXPECT_TRUE(JointNear((a), (b), (tol))) << #a << " = (" << (a).x << ", " << (a).y << ", " << (a).z       \
                                            << ") vs (" << (b).x << ", " << (b).y << ", " << (b).z << ")"

Vec4 Rot(const SimulationBody* b, const Vec4& v)
{
    Vec4 o;
    qmMatRotateVector(o, b->rotation, v);
    return {o.x, o.y, o.z, 1.0f};
}

Vec4 Unrot(const SimulationBody* b, const Vec4& v)
{
    Vec4 o;
    qmMatRotateVector(o, b->rotationT, v);
    return {o.x, o.y, o.z, 1.0f};
}

bool Finite4(const Vec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Every vector of a row is a number.
void ExpectNoNaN(const JointRow* r)
{
    const Vec4* vs[] = {&r->localAnchorA,   &r->localAnchorB,   &r->worldAnchorA, &r->worldAnchorB,
                        &r->frameA[0],      &r->frameA[1],      &r->frameA[2],    &r->frameAWorld[0],
                        &r->frameAWorld[1], &r->frameAWorld[2], &r->refFrameA[0], &r->refFrameA[1],
                        &r->refFrameA[2],   &r->refAxisB,       &r->refAxis2B,    &r->refAxisBWorld,
                        &r->refAxis2BWorld, &r->slideAxisA,     &r->primaryAxis,  &r->anchorShift};
    for (const Vec4* v : vs)
        EXPECT_TRUE(Finite4(*v));
    for (const JointLimitRecord* rec : {r->coneLimit, r->twistLimit})
        if (rec)
        {
            EXPECT_TRUE(Finite4(rec->tipA) && Finite4(rec->tipB) && std::isfinite(rec->chord));
        }
}

// Bodies at a turned pose in a test world.
struct Pose
{
    SimTestWorld t;
    SimulationBody* a;
    SimulationBody* b;
    Pose()
    {
        a = t.AddBox(V(0, 1, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
        b = t.AddBox(V(0.5f, 0.2f, -0.3f), V(0.2f, 0.2f, 0.2f), 2.0f);
        Turn(a, Unit(1, 2, 3), 0.7f);
        Turn(b, Unit(-2, 1, 0.5f), 1.1f);
    }
    static void Turn(SimulationBody* body, const Vec4& axis, float angle)
    {
        qmQuatFromAxisAngle(body->orientation, axis, angle);
        SimTestWorld::Refresh(body);
    }
};

JointCreateParams Params(std::initializer_list<float> values)
{
    JointCreateParams p = {};
    int i = 0;
    for (float v : values)
        p.p[i++] = v;
    return p;
}

// Axes used by the creation cases.
const Vec4 kAxis = Unit(0.6f, 0.0f, 0.8f);
const Vec4 kAxis2 = Unit(0.0f, 1.0f, 0.0f);
const Vec4 kAxisB = Unit(0.3f, -0.4f, 0.5f);

struct KindCase
{
    int32_t kind;
    JointCreateParams params;
    int rows;
    std::vector<uint32_t> flags;
    std::vector<int> freeAxes;
};

std::vector<KindCase> KindCases()
{
    const float F = FLT_MAX;
    return {
        {0, Params({}), 1, {0x40c0003}, {0}},
        {1,
         Params({kAxis.x, kAxis.y, kAxis.z, 0, kAxisB.x, kAxisB.y, kAxisB.z, 0, 0.5f, -0.3f, 0.4f}),
         1,
         {0x40c001f},
         {0}},
        {5,
         Params({kAxis.x, kAxis.y, kAxis.z, 0, kAxisB.x, kAxisB.y, kAxisB.z, 0}),
         2,
         {0x40c0001, 0x84080001},
         {0, 1}},
        {6, Params({kAxis.x, kAxis.y, kAxis.z, 0, -0.5f, 1.5f}), 2, {0x40c0015, 0x84080001}, {0, 1}},
        {7,
         Params({kAxis.x, kAxis.y, kAxis.z, 0, -0.5f, 1.5f, 0.2f, 30.0f}),
         3,
         {0x40c0015, 0x84080001, 0x84298003},
         {0, 1, 0}},
        {9,
         Params({kAxis2.x, kAxis2.y, kAxis2.z, 0, kAxis.x, kAxis.y, kAxis.z, 0, kAxisB.x, kAxisB.y, kAxisB.z,
                 0, 0.6f, -0.2f, 0.2f}),
         2,
         {0x40c001f, 0x84000005},
         {0, 2}},
        {10,
         Params({kAxisB.x, kAxisB.y, kAxisB.z, 0, kAxis2.x, kAxis2.y, kAxis2.z, 0, 0.3f, 0, F, F, 0}),
         3,
         {0x4040001, 0x85018001, 0x85018001},
         {0, 2, 1}},
        {10,
         Params({kAxisB.x, kAxisB.y, kAxisB.z, 0, kAxis2.x, kAxis2.y, kAxis2.z, 0, 0.3f, 0, -0.1f, 0.3f, 50}),
         4,
         {0x4840001, 0x85818001, 0x85818001, 0x84a18001},
         {1, 2, 1, 2}},
        {11, Params({kAxis.x, kAxis.y, kAxis.z, 0, 0.4f}), 1, {0x4040001}, {1}},
        {12,
         Params({kAxis.x, kAxis.y, kAxis.z, 0, kAxis2.x, kAxis2.y, kAxis2.z, 0, kAxisB.x, kAxisB.y, kAxisB.z,
                 0, 0.4f, 0.7f, -0.2f, 0.6f}),
         1,
         {0x404001d},
         {1}},
        {13, Params({kAxis.x, kAxis.y, kAxis.z, 0}), 3, {0x4040001, 0x84000001, 0x84000001}, {1, 1, 2}},
        {16, Params({kAxis.x, kAxis.y, kAxis.z, 0}), 1, {0x4040001}, {2}},
        {17, Params({kAxis.x, kAxis.y, kAxis.z, 0}), 3, {0x4040001, 0x84000001, 0x84000001}, {2, 2, 2}},
        {18,
         Params({kAxis2.x, kAxis2.y, kAxis2.z, 0, kAxis.x, kAxis.y, kAxis.z, 0, kAxisB.x, kAxisB.y, kAxisB.z,
                 0, 0.3f, 0.2f, 0.5f, -0.4f, 0.4f}),
         1,
         {0x40c001f},
         {2}},
        {19,
         Params({kAxis.x, kAxis.y, kAxis.z, 0, kAxis2.x, kAxis2.y, kAxis2.z, 0, 0.1f, 0.2f, 0.3f}),
         1,
         {0x4040001},
         {3}},
        {20, Params({}), 3, {0x40c0001, 0x84080001, 0x84080001}, {0, 1, 2}},
        {21, Params({5.0f, 0.0f, 0.8f}), 1, {0x4258003}, {0}},
        {23, Params({kAxis.x, kAxis.y, kAxis.z, 0, -0.2f, 0.6f, 40.0f}), 1, {0x4040001}, {1}},
    };
}

// The same parameters with the vectors turned into world orientation by the bodies the table names.
JointCreateParams ToWorldParams(int32_t kind, JointCreateParams p, const SimulationBody* a,
                                const SimulationBody* b)
{
    int frames[3] = {0, 0, 0};
    switch (kind)
    {
    case 1:
    case 5:
        frames[0] = 1, frames[1] = 2;
        break;
    case 6:
    case 7:
    case 11:
    case 13:
    case 16:
    case 17:
    case 23:
        frames[0] = 1;
        break;
    case 9:
    case 12:
    case 18:
        frames[0] = frames[1] = 1, frames[2] = 2;
        break;
    case 10:
        frames[0] = 2, frames[1] = 1;
        break;
    case 19:
        frames[0] = frames[1] = 1;
        break;
    }
    for (int i = 0; i < 3; ++i)
        if (frames[i])
        {
            const Vec4 w = Rot(frames[i] == 1 ? a : b, V(p.p[4 * i], p.p[4 * i + 1], p.p[4 * i + 2]));
            p.p[4 * i] = w.x, p.p[4 * i + 1] = w.y, p.p[4 * i + 2] = w.z;
        }
    return p;
}

void ExpectSameRow(const JointRow& x, const JointRow& y)
{
    EXPECT_VEC_NEAR(x.localAnchorA, y.localAnchorA, 1e-5f);
    EXPECT_VEC_NEAR(x.localAnchorB, y.localAnchorB, 1e-5f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_VEC_NEAR(x.frameA[i], y.frameA[i], 1e-5f);
        EXPECT_VEC_NEAR(x.frameAWorld[i], y.frameAWorld[i], 1e-5f);
        EXPECT_VEC_NEAR(x.refFrameA[i], y.refFrameA[i], 1e-5f);
        EXPECT_EQ(x.axisLimit[i], y.axisLimit[i]);
    }
    EXPECT_VEC_NEAR(x.refAxisB, y.refAxisB, 1e-5f);
    EXPECT_VEC_NEAR(x.refAxis2B, y.refAxis2B, 1e-5f);
    EXPECT_VEC_NEAR(x.slideAxisA, y.slideAxisA, 1e-5f);
    EXPECT_VEC_NEAR(x.primaryAxis, y.primaryAxis, 1e-5f);
    EXPECT_EQ(x.freeAxisCount, y.freeAxisCount);
    EXPECT_EQ(x.coneAngle, y.coneAngle);
    EXPECT_EQ(x.twistHalfRange, y.twistHalfRange);
    for (auto [p, q] : {std::pair{x.coneLimit, y.coneLimit}, std::pair{x.twistLimit, y.twistLimit}})
    {
        ASSERT_EQ(p == nullptr, q == nullptr);
        if (!p)
            continue;
        EXPECT_VEC_NEAR(p->tipA, q->tipA, 1e-5f);
        EXPECT_VEC_NEAR(p->tipB, q->tipB, 1e-5f);
        EXPECT_FLOAT_EQ(p->chord, q->chord);
        EXPECT_EQ(p->sense, q->sense);
    }
}
} // namespace

TEST(qJoint, RowCountByKindAndFlags)
{
    JointRow r = {};
    struct Case
    {
        int32_t kind;
        uint32_t flags;
        int rows;
    } cases[] = {
        {5, 0, 2},  {6, 0, 2},         {9, 0, 2},    {7, 0, 3},  {13, 0, 3},   {17, 0, 3}, {20, 0, 3},
        {10, 0, 3}, {10, 0x800000, 4}, {14, 0x4, 2}, {14, 0, 3}, {15, 0x4, 3}, {15, 0, 4}, {0, 0, 1},
        {1, 0, 1},  {11, 0, 1},        {12, 0, 1},   {16, 0, 1}, {18, 0, 1},   {19, 0, 1}, {21, 0, 1},
        {22, 0, 1}, {23, 0, 1},        {2, 0, 1},    {99, 0, 1}, {-3, 0, 1},
    };
    for (const Case& c : cases)
    {
        r.flags = c.flags;
        EXPECT_EQ(qJointRowCount(c.kind, &r), c.rows) << "kind " << c.kind << " flags " << c.flags;
    }
    EXPECT_EQ(qJointRowCount(10, nullptr), 3);
}

TEST(qJoint, MissingKindsCreateNothing)
{
    Pose p;
    for (int32_t kind : {2, 3, 4, 8, 24, 100, -1})
        EXPECT_EQ(qJointCreateOfKind(nullptr, p.a, p.b, nullptr, nullptr, 1, kind, nullptr, 0), nullptr)
            << kind;
}

// Every kind at a turned pose: rows, flags, free axes, frames refreshed from the bodies, no NaN; and the same
// joint when anchors and parameter vectors are given in world orientation (0x800 and 0x1000).
TEST(qJoint, CreationTableByKind)
{
    Pose p;
    const Vec4 anchorA = V(0.1f, -0.2f, 0.3f), anchorB = V(-0.3f, 0.1f, 0.05f);
    for (const KindCase& c : KindCases())
    {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " rows " << c.rows);
        JointRow* j = qJointCreateOfKind(nullptr, p.a, p.b, &anchorA, &anchorB, 1, c.kind, &c.params, 7);
        ASSERT_NE(j, nullptr);
        ASSERT_EQ(qJointRowCount(c.kind, j), c.rows);
        for (int i = 0; i < c.rows; ++i)
        {
            const JointRow& r = j[i];
            SCOPED_TRACE(testing::Message() << "row " << i);
            EXPECT_EQ(r.kind, c.kind);
            EXPECT_EQ(r.flags, c.flags[size_t(i)]) << std::hex << r.flags;
            EXPECT_EQ(r.freeAxisCount, c.freeAxes[size_t(i)]);
            EXPECT_EQ(r.userValue, 7);
            EXPECT_EQ(r.anchorSpacing, kS);
            EXPECT_VEC_NEAR(r.worldAnchorA, Rot(p.a, r.localAnchorA), 1e-6f);
            EXPECT_VEC_NEAR(r.worldAnchorB, Rot(p.b, r.localAnchorB), 1e-6f);
            for (int k = 0; k < 3; ++k)
                EXPECT_VEC_NEAR(r.frameAWorld[k], (r.flags & 0x2) ? r.frameA[k] : Rot(p.a, r.frameA[k]),
                                1e-6f);
            EXPECT_VEC_NEAR(r.refAxisBWorld, Rot(p.b, r.refAxisB), 1e-6f);
            ExpectNoNaN(&r);
        }

        const Vec4 wa = Rot(p.a, anchorA), wb = Rot(p.b, anchorB);
        const JointCreateParams wp = ToWorldParams(c.kind, c.params, p.a, p.b);
        JointRow* w = qJointCreateOfKind(nullptr, p.a, p.b, &wa, &wb, 1 | 0x800 | 0x1000, c.kind, &wp, 7);
        ASSERT_NE(w, nullptr);
        for (int i = 0; i < c.rows; ++i)
        {
            SCOPED_TRACE(testing::Message() << "world-given row " << i);
            EXPECT_EQ(w[i].flags, j[i].flags | 0x1000u);
            ExpectSameRow(w[i], j[i]);
        }
        qJointRelease(j);
        qJointRelease(w);
    }
}

TEST(qJoint, WorldAnchorsWithoutBodyAStayAsGiven)
{
    Pose p;
    const Vec4 anchorA = V(1, 2, 3), anchorB = V(0.5f, 0, 0);
    JointRow* j = qJointCreateOfKind(nullptr, nullptr, p.b, &anchorA, &anchorB, 0x800, 0, nullptr, 0);
    ASSERT_NE(j, nullptr);
    EXPECT_VEC_NEAR(j->localAnchorA, anchorA, 0.0f);
    EXPECT_VEC_NEAR(j->localAnchorB, Unrot(p.b, anchorB), 1e-6f);
    EXPECT_EQ(j->flags & 0x800u, 0u);
    qJointRelease(j);
}

TEST(qJoint, BallWithOneBodyKeepsItsWorldSide)
{
    Pose p;
    const Vec4 anchorA = V(0.2f, 0.1f, 0), anchorB = V(3, 4, 5);
    JointRow* j = qJointCreateBall(nullptr, p.a, nullptr, &anchorA, &anchorB, 0, 0);
    ASSERT_NE(j, nullptr);
    EXPECT_VEC_NEAR(j->worldAnchorB, anchorB, 0.0f);
    EXPECT_NE(j->flags & 0x2u, 0u);
    qJointRelease(j);
    JointRow* k = qJointCreateBall(nullptr, nullptr, p.b, &anchorB, &anchorA, 0, 0);
    EXPECT_VEC_NEAR(k->worldAnchorA, anchorB, 0.0f);
    EXPECT_NE(k->flags & 0x2u, 0u);
    qJointRelease(k);
}

TEST(qJoint, HingeLimits)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    const Vec4 anchorB = V(-1, 0, 0);
    // Both ends open: no limit rows, no record.
    JointRow* open =
        qJointCreateHingeLimited(nullptr, a, b, nullptr, &anchorB, V(0, 0, 1), FLT_MAX, FLT_MAX, 0, 0);
    EXPECT_EQ(open[0].flags & 0x4u, 0u);
    EXPECT_EQ(open[1].flags & 0x4u, 0u);
    EXPECT_EQ(open->coneLimit, nullptr);
    qJointRelease(open);

    JointRow* j = qJointCreateHingeLimited(nullptr, a, b, nullptr, &anchorB, V(0, 0, 1), -0.5f, 1.5f, 0, 0);
    ASSERT_NE(j->coneLimit, nullptr);
    EXPECT_NE(j[0].flags & 0x14u, 0u);
    EXPECT_EQ(j[1].flags & 0x4u, 0u);
    EXPECT_FLOAT_EQ(j->coneAngle, 1.0f);
    EXPECT_FLOAT_EQ(j->coneLimit->chord, 0.23971277f);
    EXPECT_EQ(j->coneLimit->sense, 1);
    // The reference points from the joint to B's centre (+x), turned by the mid angle 0.5 about z.
    EXPECT_VEC_NEAR(j->frameA[0], V(1, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(j->refFrameA[0], V(std::cos(0.5f), std::sin(0.5f), 0), 1e-6f);
    EXPECT_VEC_NEAR(j->refAxisB, V(1, 0, 0), 1e-6f);
    // Tips at spacing from the anchors: at rest the tips are 2 s sin(0.25) apart, inside the chord.
    qJointLimitError(j, a, b, 1, 1, j->coneLimit);
    EXPECT_NEAR(j->coneLimit->length, 2 * kS * std::sin(0.25f), 1e-6f);
    EXPECT_EQ(j->coneLimit->violation, 0.0f);
    EXPECT_EQ(j->coneLimit->inactive, 1.0f);
    // B turned to 1.7 about z (past 1.5): violated by the chord difference.
    Pose::Turn(b, V(0, 0, 1), -1.7f);
    qJointRefreshRows(j);
    qJointLimitError(j, a, b, 1, 1, j->coneLimit);
    const float length = 2 * kS * std::sin(0.6f);
    EXPECT_NEAR(j->coneLimit->length, length, 1e-5f);
    EXPECT_NEAR(j->coneLimit->violation, length - 0.23971277f, 1e-5f);
    EXPECT_EQ(j->coneLimit->inactive, 0.0f);
    qJointRelease(j);
}

TEST(qJoint, ConeAngleWiderThanRightAngle)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    JointRow* j = qJointCreateBallLimited(nullptr, a, b, nullptr, nullptr, V(1, 0, 0), V(1, 0, 0), 2.0f,
                                          FLT_MAX, FLT_MAX, 0, 0);
    ASSERT_NE(j->coneLimit, nullptr);
    EXPECT_EQ(j->twistLimit, nullptr);
    EXPECT_VEC_NEAR(j->coneLimit->tipA, V(-kS, 0, 0), 1e-7f);
    EXPECT_VEC_NEAR(j->coneLimit->tipB, V(kS, 0, 0), 1e-7f);
    EXPECT_FLOAT_EQ(j->coneLimit->chord, 0.27015114f);
    EXPECT_EQ(j->coneLimit->sense, 0);
    // Stiffness and damping factors of a cone record.
    EXPECT_FLOAT_EQ(j->coneLimit->stiffnessScale, 0.3f);
    EXPECT_FLOAT_EQ(j->coneLimit->dampingScale, 0.6f);
    qJointRelease(j);
}

TEST(qJoint, LimitErrorNormalWhenTipsCoincide)
{
    JointRow row = {};
    row.anchorSpacing = kS;
    JointLimitRecord rec = {};
    // Tips on top of each other, no bodies: the normal falls back to +x, nothing is NaN.
    qJointInitLimitRecord(&row, &rec, V(0, 0, 0), V(0, 0, 0), 0.4f, 0);
    qJointLimitError(&row, nullptr, nullptr, 1, 1, &rec);
    EXPECT_EQ(rec.length, 0.0f);
    EXPECT_EQ(rec.normal.x, 1.0f);
    EXPECT_EQ(rec.normal.y, 0.0f);
    EXPECT_EQ(rec.normal.z, 0.0f);
    EXPECT_EQ(rec.normal.w, 1.0f);
    EXPECT_TRUE(std::isfinite(rec.error.x) && std::isfinite(rec.violation));
}

TEST(qJoint, DegenerateAxesGiveNoNaN)
{
    Pose p;
    const Vec4 zero = V(0, 0, 0);
    for (int32_t kind : {1, 5, 6, 7, 9, 10, 11, 12, 13, 16, 17, 18, 19, 23})
    {
        // Zero axes everywhere, limits finite.
        JointCreateParams params = Params({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
        params.p[4] = -0.5f, params.p[5] = 0.5f, params.p[8] = 0.5f, params.p[9] = -0.5f, params.p[10] = 0.5f;
        JointRow* j = qJointCreateOfKind(nullptr, p.a, p.b, &zero, &zero, 0, kind, &params, 0);
        ASSERT_NE(j, nullptr) << kind;
        for (int i = 0; i < qJointRowCount(kind, j); ++i)
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " row " << i);
            ExpectNoNaN(j + i);
            for (JointLimitRecord* rec : {j[i].coneLimit, j[i].twistLimit})
                if (rec)
                {
                    qJointLimitError(j + i, p.a, p.b, 1, 1, rec);
                    EXPECT_TRUE(Finite4(rec->normal) && std::isfinite(rec->violation));
                }
        }
        qJointRelease(j);
    }
}

TEST(qJoint, TwistLimitHoldsTheMidRange)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    JointRow* j = qJointCreateBallLimited(nullptr, a, b, nullptr, nullptr, V(1, 0, 0), V(1, 0, 0), FLT_MAX,
                                          -0.2f, 0.6f, 0, 0);
    ASSERT_NE(j->twistLimit, nullptr);
    EXPECT_EQ(j->coneLimit, nullptr);
    EXPECT_FLOAT_EQ(j->twistHalfRange, 0.4f);
    EXPECT_FLOAT_EQ(j->twistLimit->chord, 2 * kS * std::sin(0.2f));
    EXPECT_FLOAT_EQ(j->twistLimit->stiffnessScale, 0.05f);
    // At rest the tips sit 2 s sin(0.1) apart: inside the range.
    qJointUpdateTwistTip(j);
    qJointLimitError(j, a, b, 1, 1, j->twistLimit);
    EXPECT_NEAR(j->twistLimit->length, 2 * kS * std::sin(0.1f), 1e-6f);
    EXPECT_EQ(j->twistLimit->violation, 0.0f);
    // B turned by angle about the axis; the tips meet at minus the mid angle, the range is [-0.6, 0.2].
    auto lengthAt = [&](float angle)
    {
        Pose::Turn(b, V(1, 0, 0), -angle);
        qJointRefreshRows(j);
        qJointUpdateTwistTip(j);
        qJointLimitError(j, a, b, 1, 1, j->twistLimit);
        return j->twistLimit->length;
    };
    EXPECT_NEAR(lengthAt(-0.2f), 0.0f, 1e-5f);
    EXPECT_EQ(j->twistLimit->violation, 0.0f);
    EXPECT_NEAR(lengthAt(-0.6f), j->twistLimit->chord, 1e-5f);
    EXPECT_NEAR(lengthAt(0.2f), j->twistLimit->chord, 1e-5f);
    lengthAt(0.15f);
    EXPECT_EQ(j->twistLimit->violation, 0.0f);
    lengthAt(0.3f);
    EXPECT_GT(j->twistLimit->violation, 0.0f);
    lengthAt(-0.8f);
    EXPECT_GT(j->twistLimit->violation, 0.0f);
    qJointRelease(j);
}

TEST(qJoint, SetLimitAngle)
{
    JointRow row = {};
    row.anchorSpacing = kS;
    JointLimitRecord rec = {};
    rec.violation = 0.05f;
    rec.chord = 0.1f;
    qJointSetLimitAngle(&row, &rec, 0.0f, 1, 1);
    EXPECT_FLOAT_EQ(rec.chord, 0.15f);
    EXPECT_FLOAT_EQ(rec.chord2, 0.15f * 0.15f);
    qJointSetLimitAngle(&row, &rec, 0.0f, 1, 0);
    EXPECT_EQ(rec.chord, 1e6f);
    qJointSetLimitAngle(&row, &rec, 2.0f, 0, 0);
    EXPECT_FLOAT_EQ(rec.chord, 0.27015114f);
    qJointSetLimitAngle(&row, &rec, 1.0f, 0, 0);
    EXPECT_FLOAT_EQ(rec.chord, 2 * kS * std::sin(0.5f));
}

TEST(qJoint, BreakLimitsRemapFreeAxes)
{
    struct Case
    {
        int freeAxes;
        uint32_t given;
        uint32_t stored;
    } cases[] = {
        {0, 0x2, 0x3}, {0, 0x2000, 0x2001}, {1, 0x4, 0x41},  {1, 0x2 | 0x8, 0x29},
        {2, 0x2, 0x9}, {2, 0x8, 0x21},      {2, 0x1e, 0x79}, {3, 0x6, 0x7},
    };
    for (const Case& c : cases)
    {
        JointRow rows[2] = {};
        rows[0].flags = JointFirstRow;
        rows[0].freeAxisCount = c.freeAxes;
        qJointSetBreakLimits(&rows[1], c.given, 3.0f, 0.5f, 42);
        EXPECT_EQ(rows[0].breakFlags, c.stored) << c.freeAxes << " " << std::hex << c.given;
        EXPECT_EQ(rows[0].breakUserValue, 42);
        EXPECT_FLOAT_EQ(rows[0].breakForceMax2, 9.0f);
        EXPECT_FLOAT_EQ(rows[0].breakForceMin2, 0.25f);
    }
}

TEST(qJoint, CheckBreakAnswersTheFirstFiringBit)
{
    JointRow r = {};
    r.flags = JointFirstRow;
    for (int k = 0; k < 3; ++k)
    {
        r.frameAWorld[k] = V(k == 0, k == 1, k == 2);
        r.axisLimit[k] = 1.0f;
    }
    r.breakForceMax2 = 4.0f;
    r.breakForceMin2 = 1.0f;
    struct Case
    {
        uint32_t flags;
        Vec4 separation;
        Vec4 force;
        uint32_t fired;
    } cases[] = {
        {0x7ffff, V(2, 2, 2), V(3, 0, 0), 0x2},
        {0x7fffd, V(-2, 2, 2), V(3, 0, 0), 0x4},
        {0x7fff9, V(0, 2, -2), V(3, 0, 0), 0x8},
        {0x7fff9, V(0, -2, -2), V(3, 0, 0), 0x10},
        {0x7ffe1, V(0, -2, 2), V(3, 0, 0), 0x20},
        {0x7ffe1, V(0, 0, -2), V(3, 0, 0), 0x40},
        {0x6781, V(0, 0, -2), V(3, 0, 0), 0x2000},
        {0x6781, V(0, 0, 0), V(0.5f, 0, 0), 0x4000},
        {0x6781, V(0.5f, 0.5f, 0.5f), V(1.5f, 0, 0), 0},
        {0x2001, V(9, 9, 9), V(1.5f, 1.5f, 0), 0x2000},
        // Dropping the constrained axes (0 and 1 with one free axis) leaves 1.0 along axis 2.
        {0x2001 | 0x8000, V(0, 0, 0), V(3, 3, 1), 0},
        {0x2001 | 0x10000, V(0, 0, 0), V(3, 0, 9), 0x2000},
        {0x2001 | 0x10000, V(0, 0, 0), V(1, 0, 9), 0},
    };
    r.freeAxisCount = 1;
    for (const Case& c : cases)
    {
        r.breakFlags = c.flags;
        r.separation = c.separation;
        r.constraintForce = c.force;
        EXPECT_EQ(qJointCheckBreak(&r), c.fired) << std::hex << c.flags;
    }
}

TEST(qJoint, ScaleByOneChangesNothingByTwoDoublesLengths)
{
    Pose p;
    const Vec4 anchorB = V(0.2f, 0.1f, 0);
    JointCreateParams params = Params({kAxis.x, kAxis.y, kAxis.z, 0, -0.5f, 1.5f});
    JointRow* j = qJointCreateOfKind(nullptr, p.a, p.b, nullptr, &anchorB, 0, 6, &params, 0);
    JointRow* d = qJointCreateDistance(nullptr, p.a, p.b, nullptr, &anchorB, 8.0f, 0.0f, 1.5f, 0, 0, nullptr);
    j->stiffness = 10.0f;
    j->endSpringStiffness = 6.0f;
    j->axisLimit[1] = 0.3f;
    JointRow before[2];
    JointLimitRecord coneBefore = *j->coneLimit;
    std::memcpy(static_cast<void*>(before), j, sizeof before);
    qJointScale(j, 1.0f);
    EXPECT_EQ(std::memcmp(before, j, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&coneBefore, j->coneLimit, sizeof coneBefore), 0);

    for (int i = 0; i < 2; ++i)
        qJointScale(j + i, 2.0f);
    qJointScale(d, 2.0f);
    EXPECT_VEC_NEAR(j[1].localAnchorA, qSimScale3(before[1].localAnchorA, 2), 1e-6f);
    EXPECT_VEC_NEAR(j[0].localAnchorB, qSimScale3(before[0].localAnchorB, 2), 1e-6f);
    EXPECT_VEC_NEAR(j[0].worldAnchorA, qSimScale3(before[0].worldAnchorA, 2), 1e-6f);
    EXPECT_FLOAT_EQ(j[1].axisLimit[2], 2 * before[1].axisLimit[2]);
    EXPECT_FLOAT_EQ(j->axisLimit[1], 0.6f);
    EXPECT_EQ(j->axisLimit[0], FLT_MAX); // no limit stays none
    EXPECT_FLOAT_EQ(j->anchorSpacing, 0.5f);
    EXPECT_FLOAT_EQ(j->stiffness, 5.0f);
    EXPECT_FLOAT_EQ(j->stiffnessScale, 0.5f);
    EXPECT_FLOAT_EQ(j->endSpringStiffness, 3.0f);
    EXPECT_FLOAT_EQ(j->coneLimit->chord, 2 * coneBefore.chord);
    EXPECT_FLOAT_EQ(j->coneLimit->chord2, 4 * coneBefore.chord2);
    EXPECT_FLOAT_EQ(j->coneLimit->stiffnessScale, coneBefore.stiffnessScale / 2);
    EXPECT_VEC_NEAR(j->coneLimit->tipA, qSimScale3(coneBefore.tipA, 2), 1e-6f);
    EXPECT_FLOAT_EQ(d->restLength, 3.0f);
    EXPECT_FLOAT_EQ(d->stiffness, 4.0f);
    // A world side is scaled about the joint point on the body side (here (1, 0, 0)).
    SimTestWorld t;
    SimulationBody* c = t.AddBox(V(0, 0, 0), V(0.1f, 0.1f, 0.1f), 1.0f);
    const Vec4 wa = V(1, 0, 0), wb = V(3, 0, 0);
    JointRow* w = qJointCreateBall(nullptr, c, nullptr, &wa, &wb, 0, 0);
    qJointScale(w, 2.0f);
    EXPECT_VEC_NEAR(w->localAnchorA, V(2, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(w->worldAnchorB, V(5, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(w->localAnchorB, w->worldAnchorB, 0.0f);
    // A factor that would divide by nothing is refused.
    qJointScale(w, 0.0f);
    EXPECT_VEC_NEAR(w->localAnchorA, V(2, 0, 0), 0.0f);
    qJointRelease(w);
    qJointRelease(d);
    qJointRelease(j);
}

TEST(qJoint, WheelSteeringTurnsLikeCreation)
{
    SimTestWorld t;
    SimulationBody* car = t.AddBox(V(0, 0, 0), V(1, 0.2f, 0.5f), 10.0f);
    SimulationBody* wheel = t.AddBox(V(1, -0.5f, 0.8f), V(0.2f, 0.2f, 0.2f), 1.0f);
    const Vec4 anchorA = V(1, -0.5f, 0.8f);
    const Vec4 axle = V(0, 0, 1), up = V(0, 1, 0);
    const float F = FLT_MAX;
    struct Case
    {
        float created;
        float steered;
    } cases[] = {{0.0f, 0.3f}, {0.3f, 0.0f}, {-0.4f, 0.25f}, {0.5f, -0.5f}};
    for (const Case& c : cases)
    {
        JointRow* j = qJointCreateWheel(nullptr, car, wheel, &anchorA, nullptr, axle, up, c.created, F, F, 0,
                                        0, 0, nullptr);
        ASSERT_NE(j->steering, nullptr);
        EXPECT_VEC_NEAR(j->steering->steerAxis, up, 0.0f);
        // A positive angle turns the tip from the axle (+z) towards +x about +y.
        EXPECT_VEC_NEAR(j[2].localAnchorA, V(kS * std::sin(c.created), 0, kS * std::cos(c.created)), 1e-6f);
        EXPECT_EQ(j[1].firstRow, j);
        EXPECT_EQ(j[2].firstRow, j);
        EXPECT_EQ(qJointFirstRow(j + 2), j);
        // Steering turns relative to the creation pose, in the same sense.
        qJointSetSteering(j + 1, c.steered);
        const float total = c.created + c.steered;
        EXPECT_VEC_NEAR(j[2].localAnchorA, V(kS * std::sin(total), 0, kS * std::cos(total)), 1e-6f);
        EXPECT_VEC_NEAR(j[2].worldAnchorA, j[2].localAnchorA, 1e-6f);
        JointRow* same = qJointCreateWheel(nullptr, car, wheel, &anchorA, nullptr, axle, up, total, F, F, 0,
                                           0, 0, nullptr);
        EXPECT_VEC_NEAR(same[2].localAnchorA, j[2].localAnchorA, 1e-6f);
        qJointRelease(same);
        qJointRelease(j);
    }
    // Limits and a spring: the first row sits at the middle of the travel, the spring row at its minimum.
    JointRow* s = qJointCreateWheel(nullptr, car, wheel, &anchorA, nullptr, axle, up, 0, -0.1f, 0.3f, 50.0f,
                                    0, 0, nullptr);
    EXPECT_VEC_NEAR(s[0].localAnchorA, V(1, -0.4f, 0.8f), 1e-6f);
    EXPECT_FLOAT_EQ(s[0].axisLimit[2], 0.2f);
    EXPECT_VEC_NEAR(s[0].slideAxisA, up, 0.0f);
    EXPECT_VEC_NEAR(s[3].localAnchorA, V(1, -0.6f, 0.8f), 1e-6f);
    EXPECT_EQ(s[3].stiffness, 50.0f);
    EXPECT_EQ(s[3].axisLimit[1], FLT_MAX);
    qJointRelease(s);
}

TEST(qJoint, WheelIgnoresCreatorStorage)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(1, 0.2f, 0.5f), 10.0f);
    SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    alignas(16) unsigned char storage[sizeof(JointRow) * 4] = {};
    JointCreateParams params = Params({0, 0, 1, 0, 0, 1, 0, 0, 0, 0, FLT_MAX, FLT_MAX, 0});
    JointRow* j = qJointCreateOfKind(storage, a, b, nullptr, nullptr, 0, 10, &params, 0);
    ASSERT_NE(j, nullptr);
    EXPECT_NE(static_cast<void*>(j), static_cast<void*>(storage));
    EXPECT_EQ(j->flags & JointCallerStorage, 0u);
    qJointRelease(j);
}

TEST(qJoint, CallerStorageIsNotFreed)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    alignas(16) JointRow rows[3];
    JointCreateParams params = Params({0, 0, 1, 0});
    JointRow* j = qJointCreateOfKind(rows, a, nullptr, nullptr, nullptr, 0, 13, &params, 0);
    ASSERT_EQ(j, rows);
    for (const JointRow& r : rows)
        EXPECT_NE(r.flags & JointCallerStorage, 0u);
    qJointRelease(j); // nothing to free: the rows are ours

    alignas(16) JointSpringRecord spring;
    JointCreateParams values = Params({1.5f, 2.5f, 3.5f});
    JointRow* s = qJointCreateOfKind(&spring, a, nullptr, nullptr, nullptr, 0x1, 22, &values, 9);
    ASSERT_EQ(static_cast<void*>(s), static_cast<void*>(&spring));
    EXPECT_EQ(s->kind, 22);
    EXPECT_EQ(spring.value1, 1.5f);
    EXPECT_EQ(spring.value2, 2.5f);
    EXPECT_EQ(spring.value3, 3.5f);
    EXPECT_EQ(spring.self1, &spring);
    EXPECT_EQ(spring.self2, &spring);
    EXPECT_EQ(spring.userValue, 9);
    EXPECT_VEC_NEAR(spring.anchorA, kSimZeroVector, 0.0f);
    qJointRelease(s);
    JointRow* owned = qJointCreateOfKind(nullptr, a, nullptr, nullptr, nullptr, 0, 22, nullptr, 0);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(reinterpret_cast<JointSpringRecord*>(owned)->value1, 0.0f);
    qJointRelease(owned);
}

namespace
{
float gFactors[2];
JointRow* gSliderStorage;
void RecordFactors(JointRow* row, float a, float b)
{
    row->rowFactors[0] = b;
    row->rowFactors[1] = a;
    gFactors[0] = a;
    gFactors[1] = b;
}
JointRow* FakeSlider(void* storage, const SimSliderArgs& args)
{
    gSliderStorage = static_cast<JointRow*>(storage);
    return args.slideMax == 0.9f ? static_cast<JointRow*>(storage) : nullptr;
}
} // namespace

TEST(qJoint, SliderRangeAndTheWorldSliders)
{
    SimTestWorld t;
    SimWorldHooks.jointSetRowFactors = RecordFactors;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    const Vec4 anchorA = V(0.1f, 0, 0);
    JointRow* j =
        qJointCreateSliderRange(nullptr, a, nullptr, &anchorA, nullptr, V(1, 0, 0), -0.2f, 0.6f, 40.0f, 0, 0);
    EXPECT_VEC_NEAR(j->localAnchorA, V(0.3f, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(j->anchorShift, V(-0.2f, 0, 0), 1e-6f);
    EXPECT_FLOAT_EQ(j->axisLimit[2], 0.4f);
    EXPECT_VEC_NEAR(j->slideAxisA, V(-1, 0, 0), 0.0f);
    EXPECT_VEC_NEAR(j->primaryAxis, V(1, 0, 0), 0.0f);
    EXPECT_EQ(j->endSpringStiffness, 40.0f);
    EXPECT_EQ(j->rowFactors[0], 20.0f);
    EXPECT_EQ(j->rowFactors[1], 0.0f);
    qJointRelease(j);
    // Kinds 14 and 15 go to the world layer with the block's values.
    SimWorldHooks.jointCreateSlider = FakeSlider;
    alignas(16) JointRow rows[3];
    JointCreateParams params = Params({1, 0, 0, 0, -0.3f, 0.9f, -1, 1});
    EXPECT_EQ(qJointCreateOfKind(rows, a, nullptr, nullptr, nullptr, 0, 14, &params, 0), rows);
    EXPECT_EQ(gSliderStorage, rows);
}

TEST(qJoint, StiffnessAndDampingFromTheWorld)
{
    SimTestWorld t;
    t.world.jointStiffnessBase = 1500.0f;
    t.world.jointDampingBase = 90.0f;
    SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.2f, 0.2f, 0.2f), 1.0f);
    SimulationBody* b = t.AddBox(V(1, 0, 0), V(0.2f, 0.2f, 0.2f), 3.0f);
    JointRow* j = qJointCreateBallLimited(nullptr, a, b, nullptr, nullptr, V(1, 0, 0), V(1, 0, 0), 0.5f,
                                          -0.2f, 0.2f, 0, 0);
    j->stiffnessScale = 2.0f;
    qJointUpdateStiffness(&t.world, j);
    qJointUpdateDamping(&t.world, j);
    const float k = 1500.0f * 0.75f; // effective mass of 1 and 3
    EXPECT_FLOAT_EQ(j->stiffness, 2.0f * k);
    EXPECT_FLOAT_EQ(j->coneLimit->stiffness, k * j->coneLimit->stiffnessScale);
    EXPECT_FLOAT_EQ(j->twistLimit->stiffness, k * j->twistLimit->stiffnessScale);
    EXPECT_FLOAT_EQ(j->damping, 90.0f);
    EXPECT_FLOAT_EQ(j->coneLimit->damping, 90.0f * 0.6f);
    EXPECT_FLOAT_EQ(j->twistLimit->damping, 90.0f * 0.4f);
    // Creation flag 0x100 of the world: the base alone.
    t.world.flags |= 0x100u;
    qJointUpdateStiffness(&t.world, j);
    EXPECT_FLOAT_EQ(j->stiffness, 3000.0f);
    // User-given values stay.
    j->flags |= JointUserStiffness | JointUserDamping;
    j->stiffness = 7.0f;
    j->damping = 3.0f;
    qJointUpdateStiffness(&t.world, j);
    qJointUpdateDamping(&t.world, j);
    EXPECT_EQ(j->stiffness, 7.0f);
    EXPECT_EQ(j->damping, 3.0f);
    qJointRelease(j);
}

TEST(qJoint, RefreshRowsKeepsFixedFrames)
{
    Pose p;
    JointCreateParams params = Params({kAxis.x, kAxis.y, kAxis.z, 0});
    JointRow* j = qJointCreateOfKind(nullptr, p.a, p.b, nullptr, nullptr, 0, 13, &params, 0);
    j[1].flags |= JointFixedFrame;
    Pose::Turn(p.a, Unit(0, 1, 1), 0.4f);
    Pose::Turn(p.b, Unit(1, 0, 1), -0.9f);
    qJointRefreshRows(j);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_VEC_NEAR(j[i].worldAnchorA, Rot(p.a, j[i].localAnchorA), 1e-6f);
        EXPECT_VEC_NEAR(j[i].worldAnchorB, Rot(p.b, j[i].localAnchorB), 1e-6f);
        for (int k = 0; k < 3; ++k)
            EXPECT_VEC_NEAR(j[i].frameAWorld[k], i == 1 ? j[i].frameA[k] : Rot(p.a, j[i].frameA[k]), 1e-6f);
    }
    qJointRelease(j);
}

TEST(qJoint, GetAnchorAndTransformFixedSide)
{
    SimTestWorld t;
    SimulationBody* a = t.AddBox(V(1, 2, 3), V(0.2f, 0.2f, 0.2f), 1.0f);
    const Vec4 anchorA = V(0, 0.5f, 0), anchorB = V(1, 2.5f, 3);
    JointRow* h = qJointCreateHinge(nullptr, a, nullptr, &anchorA, &anchorB, V(1, 0, 0), V(1, 0, 0), 0, 0);
    Vec4 p;
    qJointGetAnchor(h + 1, p, 0, 0);
    EXPECT_VEC_NEAR(p, V(1, 2.5f, 3), 1e-6f); // the middle of the two hinge points
    qJointGetAnchor(h + 1, p, 0, 1);
    EXPECT_VEC_NEAR(p, V(1 - kS / 2, 2.5f, 3), 1e-6f);
    qJointGetAnchor(h, p, 1, 0);
    EXPECT_VEC_NEAR(p, anchorB, 1e-6f);
    Matrix44 turn;
    Quaternion q;
    qmQuatFromAxisAngle(q, V(0, 0, 1), 0.5f);
    qmQuatToMatrix(turn, q);
    Matrix44 move = qmIdentityMatrix;
    move.m[3][0] = 2.0f;
    qJointTransformFixedSide(turn, h, move);
    EXPECT_VEC_NEAR(h->localAnchorB, V(1 + kS / 2 + 2, 2.5f, 3), 1e-6f);
    EXPECT_VEC_NEAR(h->worldAnchorB, h->localAnchorB, 0.0f);
    qJointRelease(h);
}
