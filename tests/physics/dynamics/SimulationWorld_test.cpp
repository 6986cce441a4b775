// Simulation settings: the table from (scale, step, profile) to the derived fields, the step change,
// gravity, rest thresholds, listeners and the tunables' defaults.
#include "physics/PhysicsTestUtil.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/SimulationWorld.h"
#include "support/LogCapture.h"

#include <limits>
#include <string>

namespace
{
// One table row: the inputs given to qSimulationSetScale (scale, step, profile) and the exact
// value each derived world field must hold afterwards. The three tolerance entries are compared
// with solverTolerance[0..2], and passMask and stepFlags are compared whole.
struct ScaleCase
{
    float scale, step;
    int profile;
    float gravityY, stiffness, damping, maxLinear, restSpeed2, restDrift2, tolerance[3], spacing;
    uint32_t passMask, stepFlags;
};

// In the rows, gravity Y is -9.8 times the scale, and maxLinear and spacing grow with the scale.
// Rest speeds and tolerance[0] grow with its square; tolerance[1] grows with the scale;
// tolerance[2] stays 0.001. Damping is 0.75 over the step: 0.75 / 0.004 = 187.5. Profiles 6 and -1
// still return themselves but expect passMask and stepFlags of 0.
const ScaleCase kScaleCases[] = {
    {1, 1.0f / 120, 0, -9.8f, 1500, 90, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 576, 0},
    {100, 1.0f / 60, 1, -980, 800, 45, 10000, 100, 100, {10, 0.1f, 0.001f}, 25, 600, 0},
    {1, 0.005f, 2, -9.8f, 1800, 150, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 984, 0x100},
    {1, 0.004f, 3, -9.8f, 2000, 187.5f, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 985, 0},
    {1, 0.01f, 4, -9.8f, 1200, 75, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 539, 0x1280},
    {1, 0.0125f, 5, -9.8f, 800, 60, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 792, 0},
    {1, 1.0f / 120, 6, -9.8f, 1500, 90, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 0, 0},
    {1, 1.0f / 120, -1, -9.8f, 1500, 90, 100, 0.01f, 0.010000001f, {0.001f, 0.001f, 0.001f}, 0.25f, 0, 0},
};

// Each row starts from a freshly defaulted world, so no field carries over from the row before.
TEST(SimulationWorld, SetScaleDerivesEveryField)
{
    // SetScale writes the global SimJointPointSpacing (checked below), so the test saves it and
    // restores it at the end, keeping later tests on the starting value.
    const float spacing = SimJointPointSpacing;
    for (const ScaleCase& c : kScaleCases)
    {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " step " << c.step << " profile " << c.profile);
        SimulationWorld w;
        qSimulationWorldSetDefaults(&w);
        // The return value is the profile as passed, even for 6 and -1. The 7.0f length argument
        // comes back as lengthValue.
        EXPECT_EQ(qSimulationSetScale(&w, c.profile, c.scale, 7.0f, c.step), c.profile);
        ExpectVecBits(w.gravity, {0, c.gravityY, 0, 1});
        EXPECT_BITS(w.jointStiffnessBase, c.stiffness);
        EXPECT_FLOAT_EQ(w.jointDampingBase, c.damping);
        // Both contact rates are bit-for-bit copies of the joint damping base, so they move with
        // the step as it does.
        EXPECT_BITS(w.contactRateA, w.jointDampingBase);
        EXPECT_BITS(w.contactRateB, w.jointDampingBase);
        EXPECT_BITS(w.maxLinearAccel, c.maxLinear);
        EXPECT_BITS(w.maxAngularAccel, 100.0f);
        // EXPECT_FLOAT_EQ allows a few ULPs here. The rows' 0.01f and 0.010000001f both lie within
        // that window of the computed value.
        EXPECT_FLOAT_EQ(w.restLinearSpeed2, c.restSpeed2);
        EXPECT_FLOAT_EQ(w.restDrift2, c.restDrift2);
        // For example, scale 100 gives 100 * 100 * 25 = 250000.
        EXPECT_BITS(w.restLinearAccel2, c.scale * c.scale * 25.0f);
        EXPECT_BITS(w.restAngularSpeed2, 0.25f);
        EXPECT_BITS(w.restAngularAccel2, 1600.0f);
        EXPECT_BITS(w.restTurn, 0.1f);
        for (int i = 0; i < 3; ++i)
            EXPECT_BITS(w.solverTolerance[i], c.tolerance[i]) << i;
        EXPECT_BITS(SimJointPointSpacing, c.spacing);
        EXPECT_EQ(w.solverPassMask, c.passMask);
        EXPECT_EQ(w.stepFlags, c.stepFlags);
        EXPECT_BITS(w.penetrationStiffness, 2000.0f);
        EXPECT_BITS(w.fixedStep, c.step);
        EXPECT_BITS(w.lengthScale, c.scale);
        EXPECT_BITS(w.lengthValue, 7.0f);
        // The rate is 0.0002 times the step rate: at 1/120 s that is 0.0002 * 120 = 0.024.
        EXPECT_BITS(w.epsilonRate, 0.0002f * (1.0f / c.step));
    }
    SimJointPointSpacing = spacing;
}

TEST(SimulationWorld, ExactScaleOneAndHundredValues)
{
    const float spacing = SimJointPointSpacing;
    SimulationWorld w;
    qSimulationWorldSetDefaults(&w);
    // At scale 100 both squared rest values land on exactly 100.0f (0.01 * 100 * 100), so bits are
    // compared here, not a float tolerance.
    qSimulationSetScale(&w, 0, 100, 0, 1.0f / 60);
    EXPECT_BITS(w.restLinearSpeed2, 100.0f);
    EXPECT_BITS(w.restDrift2, 100.0f);
    qSimulationSetScale(&w, 0, 1, 0, 1.0f / 120);
    EXPECT_FLOAT_EQ(w.jointDampingBase, 90.0f); // 0.75 / (1/120 as a float)
    SimJointPointSpacing = spacing;
}

TEST(SimulationWorld, FixedStepRescalesRatesOnly)
{
    const float spacing = SimJointPointSpacing;
    SimulationWorld w;
    qSimulationWorldSetDefaults(&w);
    qSimulationSetScale(&w, 0, 1, 0, 1.0f / 120);
    const float eps = w.epsilonRate;
    // SetFixedStep returns the world it was given. Going from 1/120 s to 1/60 s doubles the step,
    // so each step-derived rate halves: damping goes from 90 to 45. Stiffness and the scale fields
    // are left as they were.
    EXPECT_EQ(qSimulationSetFixedStep(&w, 1.0f / 60), &w);
    EXPECT_FLOAT_EQ(w.jointDampingBase, 45.0f);
    EXPECT_FLOAT_EQ(w.contactRateA, 45.0f);
    EXPECT_FLOAT_EQ(w.contactRateB, 45.0f);
    EXPECT_BITS(w.epsilonRate, eps * 0.5f);
    EXPECT_BITS(w.jointStiffnessBase, 1500.0f);
    EXPECT_BITS(w.fixedStep, 1.0f / 60);
    SimJointPointSpacing = spacing;
}

// Steps that would never let a frame end (0, negative, shorter than 1e-4 s, more than 10000 a second)
// and non-finite ones are refused with one line each; the world keeps its last good step and the rates
// derived from it.
TEST(SimulationWorld, StepsOutsideTheRangeAreRefusedAndTheLastGoodStepKept)
{
    const float spacing = SimJointPointSpacing;
    const float bad[] = {0.0f,
                         -0.0f,
                         -1.0f / 120,
                         1e-9f,
                         1e-30f,
                         5e-5f, // 20000 a second
                         9.9e-5f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float step : bad)
    {
        SCOPED_TRACE(testing::Message() << "step " << step);
        SimulationWorld w;
        qSimulationWorldSetDefaults(&w);
        // Profile 1 at scale 1 and 1/60 s gives the known good state. It is copied next so that
        // every field can be compared after the refused calls.
        qSimulationSetScale(&w, 1, 1, 0, 1.0f / 60);
        const SimulationWorld good = w;
        // LogCapture gathers the log lines written while it is alive. Text() then reads them back.
        LogCapture log;
        EXPECT_EQ(qSimulationSetFixedStep(&w, step), &w);
        EXPECT_BITS(w.fixedStep, 1.0f / 60);
        EXPECT_BITS(w.jointDampingBase, good.jointDampingBase);
        EXPECT_BITS(w.contactRateA, good.contactRateA);
        EXPECT_BITS(w.epsilonRate, good.epsilonRate);
        // The scale is still applied, at the world's own step.
        EXPECT_EQ(qSimulationSetScale(&w, 3, 1, 0, step), 3);
        // 985 is profile 3's pass mask in the table. This shows the profile was applied even
        // though the step passed in was refused.
        EXPECT_EQ(w.solverPassMask, 985u);
        EXPECT_BITS(w.fixedStep, 1.0f / 60);
        EXPECT_BITS(w.jointDampingBase, good.jointDampingBase);
        EXPECT_BITS(w.jointStiffnessBase, good.jointStiffnessBase);
        EXPECT_BITS(w.epsilonRate, good.epsilonRate);
        const std::string& text = LogCapture::Text();
        const size_t fixed = text.find("qSimulationSetFixedStep: fixed step");
        const size_t scale = text.find("qSimulationSetScale: fixed step");
        EXPECT_NE(fixed, std::string::npos) << text;
        EXPECT_NE(scale, std::string::npos) << text;
        // Searching again from just past the first hit checks that each function wrote exactly one
        // line for the bad step, not one per refused field.
        EXPECT_EQ(text.find("qSimulationSetFixedStep", fixed + 1), std::string::npos) << text;
        EXPECT_EQ(text.find("qSimulationSetScale", scale + 1), std::string::npos) << text;
    }
    // The shortest step taken: 10000 a second.
    SimulationWorld w;
    qSimulationWorldSetDefaults(&w);
    // 1e-4f is the boundary itself and is kept, while 9.9e-5f above was refused.
    qSimulationSetFixedStep(&w, 1e-4f);
    EXPECT_BITS(w.fixedStep, 1e-4f);
    SimJointPointSpacing = spacing;
}

TEST(SimulationWorld, DefaultsGravityAndRestThresholds)
{
    SimulationWorld w;
    qSimulationWorldSetDefaults(&w);
    // Defaults set stepFlags to 0x8000, while SetScale in the table leaves 0 for profile 0. This
    // shows SetScale replaces the flags rather than adding to them.
    EXPECT_EQ(w.stepFlags, 0x8000u);
    EXPECT_EQ(w.solverPassMask, 576u);
    // 0.008333334f is 1/120 rounded to float, the same step as the table's first row.
    EXPECT_BITS(w.fixedStep, 0.008333334f);
    EXPECT_BITS(w.maxLinearAccel, 1000000.0f);
    EXPECT_BITS(w.solverTolerance[2], 1.0f);

    // A zero gravity vector sets SimStepNoGravity, and a non-zero one clears it again.
    qSimulationSetGravity(&w, {0, 0, 0, 1});
    EXPECT_TRUE(w.stepFlags & SimStepNoGravity);
    qSimulationSetGravity(&w, {0, -1, 0, 1});
    EXPECT_FALSE(w.stepFlags & SimStepNoGravity);
    ExpectVecBits(w.gravity, {0, -1, 0, 1});

    // The arguments are linear speed, angular speed, linear accel, angular accel, rest time, drift
    // and turn. Each one except the time and the turn is stored squared: 2 becomes 4 and 6 becomes
    // 36. Time 0 leaves restTime at its default of 0.5 and SimStepRestTiming clear.
    qSimulationSetRestThresholds(&w, 2, 3, 4, 5, 0, 6, 0.2f);
    EXPECT_BITS(w.restLinearSpeed2, 4.0f);
    EXPECT_BITS(w.restAngularSpeed2, 9.0f);
    EXPECT_BITS(w.restLinearAccel2, 16.0f);
    EXPECT_BITS(w.restAngularAccel2, 25.0f);
    EXPECT_BITS(w.restDrift2, 36.0f);
    EXPECT_BITS(w.restTurn, 0.2f);
    EXPECT_BITS(w.restTime, 0.5f);
    EXPECT_FALSE(w.stepFlags & SimStepRestTiming);
    qSimulationSetRestThresholds(&w, 2, 3, 4, 5, 1.5f, 6, 0.2f);
    EXPECT_BITS(w.restTime, 1.5f);
    EXPECT_TRUE(w.stepFlags & SimStepRestTiming);
    // A later time of 0 neither resets restTime nor clears the flag. Only a non-zero time changes
    // them.
    qSimulationSetRestThresholds(&w, 2, 3, 4, 5, 0, 6, 0.2f);
    EXPECT_BITS(w.restTime, 1.5f);
    EXPECT_TRUE(w.stepFlags & SimStepRestTiming);
}

// Listeners form a circular list whose sentinel is w.listeners. Each add links the new node right
// after the sentinel, and prevLink points at the next field that points to the node, so removal
// needs no world.
TEST(SimulationWorld, ListenersLinkAtTheHeadAndUnlinkOnce)
{
    SimulationWorld w;
    qSimulationWorldSetDefaults(&w);
    SimulationListener a = {}, b = {};
    qSimulationAddRemoveListener(&w, &a);
    qSimulationAddRemoveListener(&w, &b);
    EXPECT_EQ(w.listeners.next, &b);
    EXPECT_EQ(b.next, &a);
    EXPECT_EQ(a.next, &w.listeners);
    EXPECT_EQ(a.prevLink, &b.next);
    qSimulationRemoveListener(&b);
    EXPECT_EQ(w.listeners.next, &a);
    EXPECT_EQ(a.prevLink, &w.listeners.next);
    // Removal sets next to null. A second remove of the same node then finds it unlinked and
    // changes nothing.
    EXPECT_EQ(b.next, nullptr);
    qSimulationRemoveListener(&b); // not linked: nothing
    EXPECT_EQ(w.listeners.next, &a);
    qSimulationRemoveListener(&a);
    // An empty list is the sentinel pointing at itself both ways.
    EXPECT_EQ(w.listeners.next, &w.listeners);
    EXPECT_EQ(w.listeners.prevLink, &w.listeners.next);
}

TEST(SimTunables, Defaults)
{
    // Spot checks of the global tunables' starting values. Any test that writes one of them must
    // restore it, or this test depends on run order.
    const SimMaterial& m = SimMaterialTable[14];
    EXPECT_BITS(m.restitution, 0.1f);
    EXPECT_BITS(m.friction, 1.0f);
    EXPECT_BITS(m.materialParam2, 0.01f);
    EXPECT_BITS(m.materialParam3, 100.0f);
    EXPECT_BITS(m.materialParam4, 5000.0f);
    EXPECT_BITS(SimMaterialTable[11].restitution, 1.1f);
    EXPECT_BITS(SimMaterialDensities[10], 8000.0f);
    EXPECT_BITS(PlanarDefaultNormal[0], 1.0f);
    EXPECT_BITS(PlanarDefaultNormal[1], 0.0f);
    EXPECT_BITS(SimMinInertiaRatio, 500.0f);
    EXPECT_BITS(MeshLargeSphereRadius, 25.0f);
    // SimSolverTolerance is not checked here: the island solver works in it, taking the world's tolerance
    // each pass, so its start value (5) is gone once any earlier test has solved.
    EXPECT_BITS(SimJointErrorRate, 25.0f);
    EXPECT_BITS(SimContactErrorRate, 7.0f);
    EXPECT_BITS(SimContactSlop, 2.0f);
    EXPECT_EQ(SimMeshContactLimits[0], 4);
    EXPECT_EQ(SimDefaultContactCapacity, 8);
    EXPECT_EQ(SimRecycledGroupId, -1);
    EXPECT_EQ(SimCollisionArrayLimit, 256);
    EXPECT_EQ(SimContactReusePeriod, 4);
    // 3.4028235e38f is the largest finite float.
    EXPECT_BITS(SimPenetrationCurve[5].length, 3.4028235e38f);
    EXPECT_BITS(SimPenetrationCurve[3].slope, 1.6f);
    EXPECT_BITS(SimDriveCurvePoints[7].y, 550.0f);
    EXPECT_BITS(SimApproachSpeedLimit, 20.0f);
    EXPECT_BITS(SimSupportNormalLimit, 0.5f);
}
} // namespace
