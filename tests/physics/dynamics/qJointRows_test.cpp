// Whole-joint operations: row factors over a joint and a system, the holding flag, scaling by 1, the
// slider's middle anchor and a static body carried in the joint's static slot.
#include "SimStepWorld.h"

#include "physics/dynamics/JointBlockSolver.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qSimVector.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
// Fixture that starts from SimStepWorld's setup, creates two spheres a and b, and collects every
// joint passed through Keep so TearDown can release it; joints created without Keep are not
// released here.
class JointRows : public SimStepWorld
{
  protected:
    void SetUp() override
    {
        SimStepWorld::SetUp();
        // ASSERT_NE ends SetUp when Make returns null, so the spheres are never created on a
        // missing world.
        ASSERT_NE(Make(), nullptr);
        a = Sphere({0, 0, 0, 1});
        b = Sphere({1, 0, 0, 1});
    }
    void TearDown() override
    {
        for (JointRow* j : joints)
            qJointRelease(j);
        SimStepWorld::TearDown();
    }
    // Returns its argument unchanged, so a joint can be created and registered for release in one
    // expression.
    JointRow* Keep(JointRow* j)
    {
        joints.push_back(j);
        return j;
    }
    SimulationBody* a = nullptr;
    SimulationBody* b = nullptr;
    std::vector<JointRow*> joints;
};
} // namespace

TEST_F(JointRows, RowFactorsOverJointsAndSystems)
{
    // The prismatic joint is a block of three consecutive rows, p[0] to p[2]; the loops below
    // check all three.
    JointRow* p = Keep(qJointCreatePrismatic(nullptr, a, b, nullptr, nullptr, {1, 0, 0, 1}, 0, 0));
    struct Case
    {
        float a, b;
        bool zero;
    };
    // Both factors zero sets JointFactorsZero, and any nonzero factor clears it; the last case
    // repeats the first to check that the flag comes back after being cleared.
    const Case cases[] = {{0, 0, true}, {0.5f, 0, false}, {0, 2, false}, {0, 0, true}};
    for (const Case& c : cases)
    {
        // Through the hook the joint creators call.
        qJointSetRowFactors(p + 1, c.a, c.b);
        // The factors were set through the middle row p + 1, yet every row of the joint must carry
        // them.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ((p[i].flags & JointFactorsZero) != 0, c.zero) << c.a << " " << c.b << " row " << i;
            EXPECT_EQ(p[i].rowFactors[0], c.a);
            EXPECT_EQ(p[i].rowFactors[1], c.b);
        }
    }
    JointRow* ball = Keep(qJointCreateBall(nullptr, a, b, nullptr, nullptr, 0, 0));
    JointRow* list[2] = {p, ball};
    SimulationSystem system;
    // The system is zeroed so that only joints and jointCount are filled in for
    // qSimSystemSetJointFactor.
    std::memset(static_cast<void*>(&system), 0, sizeof system);
    system.joints = list;
    system.jointCount = 2;
    // A factor of 0.5 over the system gives each row of both joints rowFactors {0.5, 0} with the
    // zero flag clear, including the ball's single row.
    qSimSystemSetJointFactor(&system, 0.5f);
    for (JointRow* r : {p, p + 1, p + 2, ball})
    {
        EXPECT_EQ(r->rowFactors[0], 0.5f);
        EXPECT_EQ(r->rowFactors[1], 0.0f);
        EXPECT_FALSE(r->flags & JointFactorsZero);
    }
    // Springs have no rows to set.
    EXPECT_EQ(qJointSetRowTag(p, 7), 1);
    // Setting the tag through the first row reaches the last row p[2], and the call returns 1 for
    // a joint with rows.
    EXPECT_EQ(p[2].rowTag, 7);
    JointRow spring;
    std::memset(static_cast<void*>(&spring), 0, sizeof spring);
    // A zeroed row whose only set field is kind JointSpring makes the tag call return 0.
    spring.kind = JointSpring;
    EXPECT_EQ(qJointSetRowTag(&spring, 7), 0);
}

TEST_F(JointRows, AnchorErrorsAndTheHoldingFlag)
{
    struct Case
    {
        float gap;
        bool holds;
    };
    // A gap of 2.9 keeps JointHolds and 3.5 clears it, so the release point lies between these two
    // gaps.
    const Case cases[] = {{0.0f, true}, {2.9f, true}, {3.5f, false}};
    for (const Case& c : cases)
    {
        // Body B is null, so localAnchorB is a world point, and the gap is its distance from
        // sphere a.
        JointRow* j = Keep(qJointCreateBall(nullptr, a, nullptr, nullptr, nullptr, JointEnabled, 0));
        // The flag is set before the update so the test sees whether the update clears it.
        j->flags |= JointHolds;
        j->localAnchorB = {c.gap, 0, 0, 1}; // the world point the body is held to
        qJointUpdateRows(j, true);
        EXPECT_EQ((j->flags & JointHolds) != 0, c.holds) << c.gap;
        // The squared separation equals gap squared in every case, whether or not the hold was
        // dropped.
        EXPECT_NEAR(qSimDot3(j->separation, j->separation), c.gap * c.gap, 1e-4f);
    }
}

TEST_F(JointRows, ScalingByOneChangesNothing)
{
    JointRow* p = Keep(qJointCreatePrismatic(nullptr, a, b, nullptr, nullptr, {0, 1, 0, 1}, 0, 0));
    // Snapshots the raw bytes of all three rows of the joint.
    std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(p),
                                      reinterpret_cast<unsigned char*>(p + 3));
    // Scaling by 1 through the middle row must leave every byte of all three rows unchanged.
    qJointScaleRows(p + 1, 1.0f);
    EXPECT_EQ(std::memcmp(before.data(), p, before.size()), 0);
    // Scaling by 2 through the first row must change at least one byte in the block.
    qJointScaleRows(p, 2.0f);
    EXPECT_NE(std::memcmp(before.data(), p, before.size()), 0);
}

TEST_F(JointRows, SliderAnchoredAtTheMiddle)
{
    SimSliderArgs s = {};
    // Body 0 is null, so anchor 0 lies on the world side.
    s.bodies[0] = nullptr;
    s.bodies[1] = b;
    s.anchors[0] = {0, 0, 0, 1};
    s.anchors[1] = {0, 0, 0, 1};
    s.axis = {1, 0, 0, 1};
    s.slideMin = 0.0f;
    s.slideMax = 2.0f;
    s.angleMin = s.angleMax = FLT_MAX;
    // Through the kind-14 creation entry.
    JointCreateParams params = {};
    // Same values as s: axis {1,0,0}, slide range 0 to 2, and FLT_MAX for both angle limits.
    const float values[] = {1, 0, 0, 0, 0.0f, 2.0f, FLT_MAX, FLT_MAX};
    std::memcpy(params.p, values, sizeof values);
    JointRow* j = Keep(qJointCreateOfKind(nullptr, nullptr, b, nullptr, nullptr, 0, JointSlider, &params, 0));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(qJointRowCount(j->kind, j), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(j[i].kind, JointSlider);
    // The anchor moves to the middle of the slide range, (0 + 2) / 2 = 1 along x; axisLimit[2]
    // holds the half-width (2 - 0) / 2 = 1, and anchorShift -1 leads back to the given anchor at
    // 0.
    EXPECT_FLOAT_EQ(j->localAnchorA.x, 1.0f);
    EXPECT_FLOAT_EQ(j->axisLimit[2], 1.0f);
    EXPECT_FLOAT_EQ(j->anchorShift.x, -1.0f);
    // With angle limits: two rows that keep 0x4 on the first.
    s.angleMin = -0.5f;
    s.angleMax = 0.5f;
    // With finite angle limits the slider has two rows, not three, and the second row's
    // axisLimit[0] stays FLT_MAX.
    JointRow* h = Keep(qJointCreateSlider(nullptr, s));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qJointRowCount(h->kind, h), 2);
    EXPECT_FLOAT_EQ(h->axisLimit[2], 1.0f);
    EXPECT_EQ(h[1].axisLimit[0], FLT_MAX);
    // The pair adds a distance row at anchor + axis x springRest.
    s.angleMin = s.angleMax = FLT_MAX;
    s.springRest = 3.0f;
    s.springStiffness = 40.0f;
    // The spring row's anchor is taken from the given anchor, not from the middle one: 0 + 1 × 3 =
    // 3 along x.
    JointRow* pair = Keep(qJointCreateSliderSpring(nullptr, s));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(qJointRowCount(pair->kind, pair), 4);
    EXPECT_EQ(pair[3].kind, JointSliderSpring);
    EXPECT_FALSE(pair[3].flags & JointFirstRow);
    EXPECT_FLOAT_EQ(pair[3].localAnchorA.x, 3.0f);
    EXPECT_FLOAT_EQ(pair[3].stiffness, 40.0f);
}

TEST_F(JointRows, StaticBodyMovedCarriesItsAnchor)
{
    // The last argument false gives a body without BodyDynamic; setting that flag later makes it
    // dynamic.
    SimulationBody* s = Sphere({0, 2, 0, 1}, 1.0f, 0.5f, false);
    const Vec4 anchorA = {0, -1, 0, 1}, anchorB = {0, 0, 0, 1};
    // Anchor A lies 1 below s at y = 2, which is world y = 1; with a moved to y = 1 the separation
    // is zero.
    JointRow* j = Keep(qJointCreateBall(nullptr, s, a, &anchorA, &anchorB, JointEnabled, 0));
    a->position = {0, 1, 0, 1};
    qJointUpdateRows(j, true);
    // The update moves the non-dynamic body out of bodyA and into staticBody.
    EXPECT_EQ(j->bodyA, nullptr);
    EXPECT_EQ(j->staticBody, s);
    EXPECT_NEAR(qSimDot3(j->separation, j->separation), 0.0f, 1e-10f);
    // The static body moves by 3 along x: the joint's world anchor moves with it.
    qBodySetPosition(s, {3, 2, 0, 1}, 2, false);
    s->position = {3, 2, 0, 1};
    qJointUpdateRows(j, true);
    // The world anchor follows the body: (3, 2) + (0, -1) = (3, 1). The separation x is a's 0
    // minus 3, which is -3.
    EXPECT_NEAR(j->worldAnchorA.x, 3.0f, 1e-6f);
    EXPECT_NEAR(j->worldAnchorA.y, 1.0f, 1e-6f);
    EXPECT_NEAR(j->separation.x, -3.0f, 1e-5f);
    // Made dynamic again, it returns to its side with its body-space anchor.
    s->flags |= BodyDynamic;
    qJointUpdateRows(j, true);
    EXPECT_EQ(j->bodyA, s);
    EXPECT_EQ(j->staticBody, nullptr);
    EXPECT_FLOAT_EQ(j->localAnchorA.y, -1.0f);
}

TEST_F(JointRows, SpringsSetOnlyTheirNonZeroValues)
{
    JointRow* j = Keep(qJointCreateBallLimited(nullptr, a, b, nullptr, nullptr, {1, 0, 0, 1}, {1, 0, 0, 1},
                                               0.5f, -0.3f, 0.3f, 0, 0));
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE((j->flags & JointConeInUse) && j->coneLimit);
    ASSERT_TRUE((j->flags & JointTwistInUse) && j->twistLimit);
    // Preset values that the zero arguments below must leave alone.
    j->stiffnessScale = 7.0f;
    j->coneLimit->dampingScale = 9.0f;
    const float twistStiffness = j->twistLimit->stiffnessScale;
    // Through a system: a = 0 and d = 0 leave their values, the others are scaled into the records.
    JointRow* list[1] = {j};
    SimulationSystem system;
    std::memset(static_cast<void*>(&system), 0, sizeof system);
    system.joints = list;
    system.jointCount = 1;
    // Zero arguments leave the row stiffness at 7, the cone damping at 9 and the twist stiffness
    // as it was; the nonzero ones are written, with the cone stiffness ending at 3 and the twist
    // damping at 2.
    qSimSystemSetJointSprings(&system, 0.0f, 2.0f, 10.0f, 0.0f, 0.0f, 5.0f);
    EXPECT_EQ(j->stiffnessScale, 7.0f);
    EXPECT_EQ(j->dampingScale, 2.0f);
    EXPECT_FLOAT_EQ(j->coneLimit->stiffnessScale, 3.0f);
    EXPECT_EQ(j->coneLimit->dampingScale, 9.0f);
    EXPECT_EQ(j->twistLimit->stiffnessScale, twistStiffness);
    EXPECT_FLOAT_EQ(j->twistLimit->dampingScale, 2.0f);
    JointRow spring;
    std::memset(static_cast<void*>(&spring), 0, sizeof spring);
    spring.kind = JointSpring;
    // A row of kind JointSpring has no rows to set, so its zeroed stiffnessScale stays 0.
    qJointSetSprings(&spring, 1, 1, 1, 1, 1, 1); // no rows: untouched
    EXPECT_EQ(spring.stiffnessScale, 0.0f);
}

TEST_F(JointRows, FramesOfAJointToTheWorldAreTransformed)
{
    const Vec4 world = {2, 0, 0, 1};
    // Body B is null, so world is a world point at x = 2 and the transform moves it.
    JointRow* j = Keep(qJointCreateBall(nullptr, a, nullptr, nullptr, &world, JointEnabled, 0));
    JointRow* both = Keep(qJointCreateBall(nullptr, a, b, nullptr, nullptr, JointEnabled, 0));
    // This joint has both bodies; after the transform below its localAnchorB must match kept byte
    // for byte.
    const Vec4 kept = both->localAnchorB;
    // A quarter turn about y moves the world anchor round the origin and keeps its distance; the turn back
    // with a translation leaves it shifted by that translation.
    const float h = std::sqrt(0.5f);
    const Quaternion quarter = {0, h, 0, h};
    // A quarter turn about y takes (2, 0, 0) to x = 0 and |z| = 2; only the size of z is checked,
    // so the sign of the turn is not fixed here.
    qJointTransformFrames(j, quarter, nullptr);
    EXPECT_NEAR(j->localAnchorB.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(j->localAnchorB.z), 2.0f, 1e-5f);
    const Vec4 shift = {0, 1, 0, 1};
    const Quaternion back = {0, -h, 0, h};
    // The turn back restores (2, 0, 0), then the shift adds (0, 1, 0) to give (2, 1, 0), and
    // worldAnchorB.y follows.
    qJointTransformFrames(j, back, &shift);
    EXPECT_NEAR(j->localAnchorB.x, 2.0f, 1e-5f);
    EXPECT_NEAR(j->localAnchorB.y, 1.0f, 1e-5f);
    EXPECT_NEAR(j->localAnchorB.z, 0.0f, 1e-5f);
    EXPECT_NEAR(j->worldAnchorB.y, 1.0f, 1e-5f);
    qJointTransformFrames(both, quarter, &shift);
    EXPECT_EQ(std::memcmp(&both->localAnchorB, &kept, sizeof kept), 0);
}

TEST_F(JointRows, SystemJointBlockRebuiltAndSolved)
{
    const Vec4 pivot = {0, 0, 0, 1};
    JointRow* j = Keep(qJointCreateBall(nullptr, b, nullptr, nullptr, &pivot, JointEnabled, 0));
    JointRow* list[1] = {j};
    JointBlockSolver* block = qJointBlockSolverCreate(nullptr, list, 1, 0, 0, nullptr);
    ASSERT_NE(block, nullptr);
    // After a rebuild, JointBlockInverseReady is clear.
    qSimSystemSolverRebuild(block);
    EXPECT_EQ(block->flags & JointBlockInverseReady, 0u);
    // Below the world's threshold nothing is solved; above it the anchor is stopped.
    b->linearVelocity = {0, world->solverTolerance[1] * 0.5f, 0, 1};
    qSimSystemSolve(block);
    EXPECT_EQ(b->linearVelocity.y, world->solverTolerance[1] * 0.5f);
    // This velocity is far above the threshold, so after solving, the anchor's velocity must be
    // almost zero.
    b->linearVelocity = {0.3f, 1.0f, -0.2f, 1};
    qSimSystemSolve(block);
    Vec4 v;
    qJointBlockAnchorVelocity(j, v);
    EXPECT_LT(std::sqrt(qSimDot3(v, v)), 1e-3f);
    qJointBlockSolverDestroy(block);
}

TEST_F(JointRows, DistanceModesAndSlackLeaveOnlyTheExcess)
{
    struct Case
    {
        int mode; // 0: axis errors with slack
        float limit, slack;
        Vec4 at; // body B's centre; the joint holds it to the world origin
        Vec4 error;
        bool holds;
    };
    // Worked cases: in mode 2 the y part is limited across the line, so 1 - 0.5 = 0.5 and 1 within
    // 2 gives 0; in mode 3 the gap is 5 and, with limit 1, the excess of 4 lies along (0.6, 0.8),
    // which gives (2.4, 3.2); in mode 0 a length of 1 minus slack 0.5 leaves (0, 0.3, 0.4).
    const Case cases[] = {
        {2, FLT_MAX, 0, {2, 1, 0, 1}, {2, 0, 0, 1}, true},      // on a line: only the part along it
        {2, 0.5f, 0, {2, 1, 0, 1}, {2, 0.5f, 0, 1}, true},      // across allowed up to 0.5
        {2, 2.0f, 0, {0.5f, 1, 0, 1}, {0.5f, 0, 0, 1}, true},
        {3, 1.0f, 0, {3, 4, 0, 1}, {2.4f, 3.2f, 0, 1}, false},  // beyond the distance by 4: no longer held
        {3, 10.0f, 0, {3, 4, 0, 1}, {0, 0, 0, 1}, true},        // a gap of 5 within 10 still holds
        {0, 0, 0.5f, {0, 0.6f, 0.8f, 1}, {0, 0.3f, 0.4f, 1}, true},
        {0, 0, 2.0f, {0, 0.6f, 0.8f, 1}, {0, 0, 0, 1}, true},
        {0, 0, 0.0f, {0, 0.6f, 0.8f, 1}, {0, 0.6f, 0.8f, 1}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " limit " << c.limit << " slack " << c.slack);
        const Vec4 origin = {0, 0, 0, 1};
        // Body A is null with anchor A at the world origin; B's anchor defaults to body b's
        // centre.
        JointRow* j = Keep(qJointCreateBall(nullptr, nullptr, b, &origin, nullptr, JointEnabled, 0));
        ASSERT_NE(j, nullptr);
        // An identity frame with no free axes, so each axisError equals the matching world
        // component of the separation.
        j->frameA[0] = {1, 0, 0, 1};
        j->frameA[1] = {0, 1, 0, 1};
        j->frameA[2] = {0, 0, 1, 1};
        j->freeAxisCount = 0;
        j->flags |= JointHolds;
        // JointRoundLimit is set only for modes 2 and 3.
        if (c.mode > 1)
            j->flags |= JointRoundLimit;
        j->distanceMode = c.mode;
        // The same limit is written to both axisLimit[0] and distanceLimit.
        j->axisLimit[0] = c.limit;
        j->distanceLimit = c.limit;
        j->slackLength = c.slack;
        b->position = c.at;
        qJointUpdateRows(j, true);
        EXPECT_NEAR(j->separation.x, c.error.x, 1e-5f);
        EXPECT_NEAR(j->separation.y, c.error.y, 1e-5f);
        EXPECT_NEAR(j->separation.z, c.error.z, 1e-5f);
        EXPECT_NEAR(j->axisError[0], c.error.x, 1e-5f);
        EXPECT_NEAR(j->axisError[1], c.error.y, 1e-5f);
        EXPECT_NEAR(j->axisError[2], c.error.z, 1e-5f);
        EXPECT_EQ((j->flags & JointHolds) != 0, c.holds);
    }
}
