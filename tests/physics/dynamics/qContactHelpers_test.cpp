// Contact helpers: the recovery curve, material mixing, normal snapping, the collision filter, and the joint
// cone limit's force and damping.
#include "physics/dynamics/qContactHelpers.h"

#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"
#include "physics/collision/ShapeMeshData.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJointLimitForce.h"

#include <gtest/gtest.h>

#include <vector>

// Stiffness 2 over dt 0.5 scales each expected value by 4, so depth 2.5 expects 1.3 x 4 = 5.2.
TEST(qContactHelpers, RecoverySpeedFollowsThePenetrationCurve)
{
    SimTestWorld t;
    t.world.penetrationStiffness = 2.0f;
    struct Case
    {
        float depth;
        float approach; // relative velocity along the normal
        float expected; // times stiffness / dt
    };
    // Depth 40 expects 66.4 while depth 2.5 expects 1.3, so speed is not linear in depth; an
    // approach of 40 cuts the 2.5 result to a quarter, and zero depth gives zero speed.
    const Case cases[] = {
        {2.5f, 0.0f, 1.3f},          {40.0f, 0.0f, 66.4f}, {0.5f, 0.0f, 0.15f},
        {2.5f, 40.0f, 1.3f * 0.25f}, {0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SimulationContact contact = {};
        contact.record.depth = c.depth;
        contact.record.normal = {0, 1, 0, 1};
        contact.relativeVelocity = {0, c.approach, 0, 1};
        const float dt = 0.5f;
        EXPECT_NEAR(qContactRecoverySpeed(&t.world, &contact, dt), c.expected * 2.0f / dt, 1e-4f) << c.depth;
    }
    // Without the curve the depth is taken as it is; a chain of aligned contacts shares the recovery.
    SimulationContact a = {}, b = {};
    a.record.depth = 3.0f;
    a.record.normal = b.record.normal = {0, 1, 0, 1};
    // The two contacts form a ring of two through chainNext.
    a.chainNext = &b;
    b.chainNext = &a;
    // SimPenetrationCurveEnabled is a global, so it is saved and restored to keep its setting for
    // later tests.
    const int32_t saved = SimPenetrationCurveEnabled;
    SimPenetrationCurveEnabled = 0;
    // Depth 3 x stiffness 2 / dt 1 = 6, and halving it over the two chained contacts gives 3.
    EXPECT_FLOAT_EQ(qContactRecoverySpeed(&t.world, &a, 1.0f), 3.0f * 2.0f / 2.0f);
    SimPenetrationCurveEnabled = saved;
}

// The overrides 0.5 and 0.8 multiply to 0.4; neither body sets a materialIndex, so restitution
// comes from row 0 of SimMaterialTable for both.
TEST(qContactHelpers, MaterialMixTakesProducts)
{
    SimulationBody a = {}, b = {};
    a.frictionOverride = 0.5f;
    b.frictionOverride = 0.8f;
    float friction = -1.0f, restitution = -1.0f;
    qMaterialMix(nullptr, 0, &a, &b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, 0.4f);
    EXPECT_FLOAT_EQ(restitution, SimMaterialTable[0].restitution * SimMaterialTable[0].restitution);
    a.frictionOverride = 0.0f;
    // A zero override is taken as it is rather than replaced from the table, so the product is
    // exactly 0; a null restitution pointer is accepted.
    qMaterialMix(nullptr, 0, &a, &b, &friction, nullptr);
    EXPECT_EQ(friction, 0.0f);
    // A missing body and negative overrides use the table.
    b.frictionOverride = -1.0f;
    b.materialIndex = 4;
    // A null a counts as row 0, and b's negative override sends it to row 4.
    qMaterialMix(nullptr, 0, nullptr, &b, &friction, &restitution);
    EXPECT_FLOAT_EQ(friction, SimMaterialTable[0].friction * SimMaterialTable[4].friction);
}

// A world with a table of its own answers from it: one row a material (products), a square table of pairs
// (row first x count + second) or a triangular one; an index beyond the table uses row 0.
TEST(qContactHelpers, MaterialMixReadsTheWorldsOwnTable)
{
    // As the expected products show, each row's first value goes into restitution and its second
    // into friction: row 1 is (0.2, 0.1) and row 2 is (0.3, 0.15).
    SimMaterial rows[6];
    for (int i = 0; i < 6; ++i)
        rows[i] = {0.1f * float(i + 1), 0.05f * float(i + 1), 0.0f, 1.0f, 1.0f};
    SimulationWorld w;
    qSimulationWorldSetDefaults(&w);
    w.materials = rows;
    SimulationBody a = {}, b = {};
    a.frictionOverride = b.frictionOverride = -1.0f;
    struct Case
    {
        uint32_t createFlags;
        int count, ma, mb;
        float friction, restitution;
    };
    // The square case (1, 0) with count 2 reads row 1 x 2 + 0 = 2, giving (0.3, 0.15); (1, 1)
    // reads row 3, giving (0.4, 0.2); the triangular case (0, 0) reads row 0.
    const Case cases[] = {
        {0, 3, 1, 2, 0.1f * 0.15f, 0.2f * 0.3f},
        {0, 3, 5, 2, 0.05f * 0.15f, 0.1f * 0.3f}, // 5 is beyond the table: row 0
        {SimCreateSquareMaterials, 2, 1, 0, 0.15f, 0.3f},
        {SimCreateSquareMaterials, 2, 1, 1, 0.2f, 0.4f},
        {SimCreateTriangularMaterials, 3, 2, 1, 0.25f, 0.5f}, // lo 1, hi 2: row 1 x 3 - 1 + 2
        {SimCreateTriangularMaterials, 3, 0, 0, 0.05f, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.createFlags << " " << c.ma << ", " << c.mb);
        w.createFlags = c.createFlags;
        w.materialCount = c.count;
        a.materialIndex = uint8_t(c.ma);
        b.materialIndex = uint8_t(c.mb);
        float friction = -1.0f, restitution = -1.0f;
        qMaterialMix(&w, 0, &a, &b, &friction, &restitution);
        EXPECT_FLOAT_EQ(friction, c.friction);
        EXPECT_FLOAT_EQ(restitution, c.restitution);
    }
    // Restitution 1 in the world's table is 1 for the pair, whatever the built-in table says.
    rows[0].restitution = 1.0f;
    w.createFlags = 0;
    a.materialIndex = b.materialIndex = 0;
    float restitution = 0.0f;
    qMaterialMix(&w, 0, &a, &b, nullptr, &restitution);
    EXPECT_EQ(restitution, 1.0f);
}

// In the first three cases the normal is replaced by an axis with its sign kept and the call
// returns 1; in the last, (0.6, 0.8) comes back unchanged and the call returns 0.
TEST(qContactHelpers, SnapNormal)
{
    struct Case
    {
        Vec4 n;
        float vertical, horizontal;
        Vec4 expected;
        int changed;
    };
    const Case cases[] = {
        {V(0.1f, 0.97f, 0), 0.05f, 0.0f, V(0, 1, 0), 1},
        {V(0.1f, -0.97f, 0), 0.05f, 0.0f, V(0, -1, 0), 1},
        {V(0.9f, 0.05f, 0), 0.0f, 0.1f, V(1, 0, 0), 1},
        {V(0.6f, 0.8f, 0), 0.05f, 0.1f, V(0.6f, 0.8f, 0), 0},
    };
    for (const Case& c : cases)
    {
        Vec4 n = c.n;
        // n is changed in place, and the return value says whether it was changed.
        EXPECT_EQ(qContactSnapNormal(n, c.vertical, c.horizontal), c.changed);
        // Only x, y and z are compared; w is not checked.
        ExpectVecNear(V(n.x, n.y, n.z), V(c.expected.x, c.expected.y, c.expected.z), 1e-6f);
    }
}

// Each iteration rewrites every field it uses on the shared systems, joint and links, so nothing
// carries over from one case to the next.
TEST(qContactHelpers, BodiesMayCollideFilter)
{
    SimulationSystem one = {}, other = {};
    JointRow joint = {};
    JointRow* joints[1] = {&joint};
    BodyNodeLink linkA = {}, linkB = {};
    struct Case
    {
        const char* what;
        uint32_t flagsA;
        bool sameSystem;
        bool linked;
        uint32_t systemFlags;
        bool jointed;
        int expected;
    };
    // The last two cases differ only in whether the system's one joint connects a and b: with
    // system flags 0x4, jointed bodies are kept apart and unjointed ones are not.
    const Case cases[] = {
        {"other system", 0, false, false, 0, false, 1},
        {"other system, 0x10", 0x10, false, false, 0, false, 0},
        {"one system, 0x8", 0x8, true, false, 0, false, 0},
        {"one system, unlinked", 0, true, false, 0, false, 1},
        {"one system, jointed, 0x4", 0, true, true, 0x4, true, 0},
        {"one system, not jointed, 0x4", 0, true, true, 0x4, false, 1},
    };
    for (const Case& c : cases)
    {
        SimulationBody a = {}, b = {};
        a.flags = c.flagsA;
        one.flags = c.systemFlags;
        one.joints = joints;
        one.jointCount = 1;
        a.system = &one;
        b.system = c.sameSystem ? &one : &other;
        a.nodeLink = c.linked ? &linkA : nullptr;
        b.nodeLink = c.linked ? &linkB : nullptr;
        // The joint names b first and a second, so the check is expected to find it with the
        // bodies in either order.
        joint.bodyA = c.jointed ? &b : nullptr;
        joint.bodyB = c.jointed ? &a : nullptr;
        EXPECT_EQ(qBodiesMayCollide(&a, &b), c.expected) << c.what;
    }
    // Bodies of one joint group with 0x4 never collide.
    SimulationBody a = {}, b = {};
    a.flags = 0x4;
    // Both bodies are zeroed apart from these fields, so no system, link or joint row takes part
    // here.
    a.jointGroup = b.jointGroup = 3;
    EXPECT_EQ(qBodiesMayCollide(&a, &b), 0);
}

namespace
{
// Stores one call to the velocity-correction hook made by the damping path.
struct Correction
{
    float factor;
    Vec4 vector;
    float limit;
};
// Holds the calls gathered by RecordCorrection; it is cleared at the start of each case.
std::vector<Correction> gCorrections;
void RecordCorrection(SimulationWorld*, SimulationBody*, SimulationBody*, const Vec4&, float factor,
                      const Vec4* v, float limit, int)
{
    // A null vector is stored as zero.
    gCorrections.push_back({factor, v ? *v : Vec4{}, limit});
}
} // namespace

// Stiffness 10 times the unit error gives forces of exactly +10 on A and -10 on B in every forcing
// case, whatever the violation or length; damping 4 x dt 0.5 gives the recorded factor of 2.
TEST(qJointLimitForce, ViolationSenseDampingAndTheWorldSwitch)
{
    struct Case
    {
        const char* what;
        int sense;
        float length;
        uint32_t worldFlags;
        float violation;
        float approach; // velocity of A's tip along the error
        bool force;
        bool damped;
    };
    // Sense 0 at the chord damps but applies no force; each of the three cases at length 1.5
    // carries one condition, named in its label, under which the test expects no correction.
    const Case cases[] = {
        {"at the chord, sense 1", 1, 1.0f, 0, 0.5f, -1.0f, true, true},
        {"at the chord, sense 0", 0, 1.0f, 0, 0.5f, -1.0f, false, true},
        {"force only", 1, 1.5f, SimWorldNoLimitDamping, 0.5f, -1.0f, true, false},
        {"small violation", 1, 1.5f, 0, 0.03f, -1.0f, true, false},
        {"tips moving apart", 1, 1.5f, 0, 0.5f, 1.0f, true, false},
    };
    for (const Case& c : cases)
    {
        SimTestWorld t;
        // The hook is swapped so that each correction call ends up in gCorrections.
        SimWorldHooks.simulationCorrectVelocityAtPoint = RecordCorrection;
        gCorrections.clear();
        t.world.flags = c.worldFlags;
        // A moves along x at the case's approach speed, and B sits at rest 3 to its right.
        SimulationBody* a = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f, V(c.approach, 0, 0));
        SimulationBody* b = t.AddBox(V(3, 0, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        JointRow row = {};
        JointLimitRecord lim = {};
        lim.chord = 1.0f;
        lim.length = c.length;
        lim.sense = c.sense;
        lim.stiffness = 10.0f;
        lim.damping = 4.0f;
        lim.error = {1.0f, 0.0f, 0.0f};
        lim.violation = c.violation;
        lim.tipBWorld = {-3, 0, 0, 1}; // the damping point is A's centre
        qJointLimitApply(&t.world, &row, a, b, &lim, 0.5f);
        EXPECT_EQ(a->force.x, c.force ? 10.0f : 0.0f) << c.what;
        EXPECT_EQ(b->force.x, c.force ? -10.0f : 0.0f) << c.what;
        ASSERT_EQ(gCorrections.size(), c.damped ? 1u : 0u) << c.what;
        if (c.damped)
        {
            EXPECT_FLOAT_EQ(gCorrections[0].factor, 2.0f) << c.what;
            // The error (1, 0, 0) over the squared violation, negated, gives -4 for a violation of
            // 0.5.
            EXPECT_FLOAT_EQ(gCorrections[0].vector.x, -1.0f / (c.violation * c.violation)) << c.what;
            EXPECT_LT(gCorrections[0].limit, 0.0f);
        }
    }
}

// In the first case the part moves at (0, 2, 0) + (0, -1, 0) = (0, 1, 0) at p, and A's (1, 0, 0)
// minus that gives (1, -1, 0); in the other cases the part is ignored and the zero-velocity B
// leaves A's (1, 0, 0).
TEST(qContactHelpers, TheTouchedMovingPartOfAHierarchyMeshCountsInTheRelativeVelocity)
{
    SimTestWorld t;
    // A moves along x; B is a static group mesh whose touched part slides up y at 2 and spins about z.
    ShapeMeshData group{}, part{};
    group.kind = MeshGroup;
    // Only element 15 of the matrix is set, so the part's translation is zero.
    part.localToWorld[15] = 1.0f;
    part.linearVelocity[1] = 2.0f;
    part.angularVelocity[2] = 1.0f;
    CollisionGeometry mesh;
    // The geometry and both bodies are cleared byte by byte, so only the fields set afterwards
    // carry values.
    std::memset(static_cast<void*>(&mesh), 0, sizeof mesh);
    mesh.shapeType = ShapeMesh;
    mesh.shapeData = &group;
    SimulationBody a, b;
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    std::memset(static_cast<void*>(&b), 0, sizeof b);
    a.flags = BodyDynamic | BodyNoRotation;
    a.linearVelocity = {1, 0, 0, 1};
    b.geometry = &mesh;
    b.shapeType = ShapeMesh;
    const Vec4 p = {1, 0, 0, 1};
    struct Case
    {
        const char* name;
        uint32_t bodyFlags, stepFlags;
        const void* part;
        Vec4 expect;
    };
    // At p, 1 along x from the part's place, its spin adds r x w = (0, -1, 0) to its slide.
    const Case cases[] = {
        {"moving part", 0, 0, &part, {1, -1, 0, 0}},
        {"not a hierarchy shape", BodyNotHierarchyShape, 0, &part, {1, 0, 0, 0}},
        {"parts held still by the world", 0, 0x800, &part, {1, 0, 0, 0}},
        {"no part named", 0, 0, nullptr, {1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        b.flags = c.bodyFlags;
        t.world.stepFlags = c.stepFlags;
        Vec4 v;
        // v receives the result; c.part is the touched part, and it is null in the last case.
        qBodyRelativePartVelocity(v, &t.world, &a, &b, p, c.part);
        EXPECT_NEAR(v.x, c.expect.x, 1e-6f) << c.name;
        EXPECT_NEAR(v.y, c.expect.y, 1e-6f) << c.name;
        EXPECT_NEAR(v.z, c.expect.z, 1e-6f) << c.name;
    }
}
