/*
 * Builds simulation systems from the stored data block that SimDataWriter lays out, and checks the
 * header layout and accessors, how shape entries, body, joint, generator and node records become
 * bodies, joints and generators, the validator's refusals, loading through the resource handler,
 * and that a built system steps bit for bit like one made by direct calls. The fixture runs on a
 * SimTestWorld and replaces further SimWorldHooks entries with lambdas that append each call to
 * the Calls object reached through gCalls; tests then check those records. Tests fill the writer
 * first and call Build afterwards.
 */
#include "physics/dynamics/SimulationData.h"

#include "SimDataWriter.h"
#include "SimTestWorld.h"
#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/services/qkPackage.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimSystemHelpers.h"

#include <gtest/gtest.h>
#include "support/LoadedPackage.h"
#include "support/PackageBuilder.h"

#include <deque>
#include <functional>

namespace
{
// One recorded bodyLinkModelNodes call: the body, the two node values it was given, and the parent
// body the builder chose.
struct LinkCall
{
    SimulationBody* body;
    int32_t own, link;
    SimulationBody* parent;
};

// Per-hook records in call order. Generators live in a deque because emplace_back there keeps
// earlier elements in place, so the pointers handed back from forceGeneratorCreate stay valid as
// more are made.
struct Calls
{
    std::vector<LinkCall> links;
    std::vector<std::pair<SimulationBody*, Vec4>> recentres;
    std::vector<std::pair<JointRow*, int32_t>> groups;
    std::vector<std::pair<SimulationBody*, int>> types;
    std::deque<SimulationForceGenerator> generators;
};
// The hook lambdas are captureless function pointers and cannot see the fixture, so they reach the
// records through this global; it is set in SetUp and cleared in TearDown.
Calls* gCalls = nullptr;

class SimDataTest : public ::testing::Test
{
  protected:
    // Constructed before SetUp, so the hook table it saves does not hold the lambdas below. It is
    // destroyed after TearDown and puts that table back, which also removes them.
    SimTestWorld t;
    // Zero-initialised so TearDown's null and count checks hold even when Build never ran or the
    // build refused the block.
    SimulationSystem system{};
    Calls calls;
    SimDataWriter w;
    // Kept as a member: the view points into these bytes, and the built system is read after Build
    // returns.
    std::vector<uint8_t> bytes;
    SimDataView view;
    SimDataBuildArgs args;

    void SetUp() override
    {
        gCalls = &calls;
        // Records the link and links nothing, so the tests can check which parent body each body
        // was given.
        SimWorldHooks.bodyLinkModelNodes = [](SimulationBody* b, ActorInstance*, int, int32_t own,
                                              int32_t link, SimulationBody* parent, const AllocDesc*) {
            gCalls->links.push_back({b, own, link, parent});
        };
        // Only the offset is recorded; TwoBodiesWithAHinge expects no call when the stored shape
        // offset is zero.
        SimWorldHooks.bodyRecentreShape = [](SimulationBody* b, const Vec4& o, int, void*, int, int) {
            gCalls->recentres.push_back({b, o});
        };
        SimWorldHooks.jointSetSystemGroup = [](JointRow* row, int32_t v) {
            gCalls->groups.push_back({row, v});
        };
        SimWorldHooks.simSystemSetType = [](SimulationSystem*, int type, SimulationBody* b, int, int) {
            gCalls->types.push_back({b, type});
        };
        // Returns a zeroed generator holding the kind and a copy of the parameter block; memcpy
        // copies sizeof parameters bytes, so the block the builder passes must be at least that
        // long.
        SimWorldHooks.forceGeneratorCreate = [](void*, int kind, const void* block, int, int32_t)
        {
            SimulationForceGenerator& g = gCalls->generators.emplace_back();
            std::memset(static_cast<void*>(&g), 0, sizeof g);
            g.kind = kind;
            std::memcpy(g.parameters, block, sizeof g.parameters);
            return &g;
        };
        // Binding only stores the body, which is what OneGeneratorPerTypeWithFieldMaps and
        // KeyModeFindsEntriesJointsAndGenerators compare against.
        SimWorldHooks.forceGeneratorBind = [](SimulationForceGenerator* g, SimulationBody* b, void*, void*)
        { g->body = b; };
    }

    // Geometries of the bodies and of the root, then joints, go before qSimDataReleaseSystem,
    // while the arrays that name them still exist; the bodies themselves are not freed here.
    void TearDown() override
    {
        auto drop = [](SimulationBody* b)
        {
            if (b && b->geometry)
                qCollisionGeometryDestroy(b->geometry);
        };
        // system.bodies stays null when nothing was built (NoBodiesAppliesOnlyTheNodeRecords
        // expects exactly that), so the loop checks it before reading.
        for (int32_t i = 0; system.bodies && i < system.bodyCount; ++i)
            drop(system.bodies[i]);
        drop(system.rootBody);
        for (int32_t i = 0; system.joints && i < system.jointCount; ++i)
            qJointRelease(system.joints[i]);
        qSimDataReleaseSystem(&system);
        gCalls = nullptr;
    }

    // Serialises the writer, makes a view over the bytes and runs the builder; EXPECT rather than
    // ASSERT is used because the function returns a value. The tests expect 1 from a built system
    // and 0 from a refused one.
    int Build()
    {
        bytes = w.Build();
        view = qSimDataView(bytes.data(), uint32_t(bytes.size()));
        EXPECT_NE(view.base, nullptr);
        return qSimDataBuildSystem(&system, view, args);
    }

    // A sphere body and a box body joined by a hinge about z.
    void TwoBodies()
    {
        // Sphere entry of mass 2 and radius 0.5, and box entry of mass 6 with half extents (0.5,
        // 1, 0.25); the hand-built test repeats exactly these values.
        w.AddSphere(2.0f, 0, 0, 0, 0.5f);
        w.AddBox(6.0f, 0.5f, 1.0f, 0.25f);
        // Body on shape 0 at y = 2 with id 11, and body on shape 1 at y = 0.5 with id 12; the last
        // arguments are the link keys reported to bodyLinkModelNodes.
        w.AddBody(0, 0, 2, 0, 11, 0x1111);
        w.AddBody(1, 0, 0.5f, 0, 12, 0x2222);
        // Hinge between bodies 0 and 1 with both anchors at (0, 1, 0). Record offsets 12 and 64
        // become resourceId 77 and resourceValue 88, and the eight floats at 80 are the joint
        // parameters: P2 and P6 are 1, as params.p[2] and p[6] in the hand-built test.
        SimDataWriter::Joint& j = w.AddJoint(JointHinge, 0, 1, {0, 1, 0, 1}, {0, 1, 0});
        SimDataWriter::PutI(j, 12, 77);
        SimDataWriter::PutI(j, 64, 88);
        SimDataWriter::PutFs(j, 80, {0, 0, 1, 0, 0, 0, 1, 0});
    }
};

// memcpy reads the word without any alignment requirement on the byte vector.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace

// Header 96 bytes, then two shape entries of 224, two body records of 96, one joint of 160, one
// generator of 160 and one node of 112: 1168 bytes in all.
TEST_F(SimDataTest, StoredLayoutIsByteExact)
{
    w.kind = 2;
    w.flags = 0x5;
    TwoBodies();
    w.AddGenerator(4, 0, 3);
    w.AddNode(0xABCD, 7, {1, 2, 3, 4, 5, 6, 7, 8});
    bytes = w.Build();
    ASSERT_EQ(bytes.size(), 96u + 2 * 224 + 2 * 96 + 160 + 160 + 112);
    // Word 48 holds the kind and word 52 the flags. Five counts (shapes, bodies, joints,
    // generators, nodes) start at 56 and their five offsets at 76.
    EXPECT_EQ(U32At(bytes, 48), 2u);
    EXPECT_EQ(U32At(bytes, 52), 5u);
    const uint32_t counts[5] = {2, 2, 1, 1, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(U32At(bytes, 56 + 4 * size_t(i)), counts[i]);
    // Each table starts where the previous one ends: 96, 544, 736, 896 and 1056.
    const uint32_t offsets[5] = {96, 96 + 448, 96 + 448 + 192, 96 + 448 + 192 + 160, 96 + 448 + 192 + 320};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(U32At(bytes, 76 + 4 * size_t(i)), offsets[i]);
    const std::vector<uint8_t> before = bytes;
    view = qSimDataView(bytes.data(), uint32_t(bytes.size()));
    ASSERT_NE(view.base, nullptr);
    // Accessors resolve base + offset; the block is never written.
    EXPECT_EQ(qSimDataShape(view, 1), bytes.data() + 96 + 224);
    EXPECT_EQ(qSimDataBody(view, 1), bytes.data() + offsets[1] + 96);
    EXPECT_EQ(qSimDataJoint(view, 0), bytes.data() + offsets[2]);
    EXPECT_EQ(qSimDataGenerator(view, 0), bytes.data() + offsets[3]);
    EXPECT_EQ(qSimDataNode(view, 0), bytes.data() + offsets[4]);
    // An index equal to the count gives null rather than a pointer past the table.
    EXPECT_EQ(qSimDataShape(view, 2), nullptr);
    EXPECT_EQ(qSimDataF32(view, offsets[2] + 80 + 8), 1.0f); // P2, the hinge axis z
    EXPECT_EQ(qSimDataU32(view, offsets[4] + 84), 0xABCDu);
    args.actor = nullptr;
    // The build runs only to show that it leaves the block unchanged; its result is not checked
    // here.
    qSimDataBuildSystem(&system, view, args);
    EXPECT_EQ(bytes, before);
}

TEST_F(SimDataTest, TwoBodiesWithAHinge)
{
    TwoBodies();
    // 0.5 halves each entry's mass: the sphere goes from 2 to 1 and the box from 6 to 3.
    args.massScale = 0.5f;
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(system.bodyCount, 2);
    SimulationBody* a = system.bodies[0];
    SimulationBody* b = system.bodies[1];
    ASSERT_TRUE(a && b);
    EXPECT_EQ(system.firstBody, a);
    EXPECT_EQ(system.rootBody, nullptr);
    EXPECT_EQ(a->geometry->shapeType, ShapeSphere);
    EXPECT_EQ(b->geometry->shapeType, ShapeOrientedBox);
    EXPECT_FLOAT_EQ(a->geometry->mass, 1.0f); // scaled
    EXPECT_FLOAT_EQ(b->geometry->mass, 3.0f);
    EXPECT_EQ(a->system, &system);
    EXPECT_EQ(a->flags & BodyDynamic, BodyDynamic);
    // The lookup goes by the stored body id, not by the index: id 12 gives the second body, and an
    // id that no record holds gives null.
    EXPECT_EQ(qSimSystemFindBody(&system, 12), b);
    EXPECT_EQ(qSimSystemFindBody(&system, 13), nullptr);
    EXPECT_EQ(system.flags & 0x100000, 0u); // header flag 0x1 set
    ASSERT_EQ(system.jointCount, 1);
    JointRow* j = system.joints[0];
    EXPECT_EQ(j->kind, JointHinge);
    EXPECT_EQ(j->flags & (JointEnabled | JointWorldParams), JointEnabled | JointWorldParams);
    EXPECT_EQ(j->flags & JointRecordForce, 0u);
    EXPECT_EQ(j->resourceId, 77);
    EXPECT_EQ(j->resourceValue, 88);
    EXPECT_EQ(j->bodyA, a);
    EXPECT_EQ(j->bodyB, b);
    ASSERT_EQ(calls.groups.size(), 1u);
    EXPECT_EQ(calls.groups[0].first, j);
    // Both bodies linked, the second under the first.
    ASSERT_EQ(calls.links.size(), 2u);
    EXPECT_EQ(calls.links[0].parent, nullptr);
    EXPECT_EQ(calls.links[1].parent, a);
    EXPECT_EQ(uint32_t(calls.links[1].own), 0x2222u);
    // shapeOffset (0, 0, 0) changes nothing.
    EXPECT_TRUE(calls.recentres.empty());
}

TEST_F(SimDataTest, JointFlagsAnchorsAndBreakForce)
{
    TwoBodies();
    // A box whose data sits off its centre: the anchor is measured from the reference point.
    w.shapes[1] = {};
    SimDataWriter::PutI(w.shapes[1], 0, ShapeBox);
    SimDataWriter::PutF(w.shapes[1], 4, 1.0f);
    SimDataWriter::PutFs(w.shapes[1], 48, {1, 1, 1, 1, 3, 2, 2, 1});
    SimDataWriter::PutI(w.shapes[1], 12, -1);
    // Byte 68 carries the joint's option bits and the float at 72 its break force; the stored 5
    // becomes breakForceMax2 = 25, the square.
    w.joints[0][68] = SimJointRecordForce;
    SimDataWriter::PutF(w.joints[0], 72, 5.0f);
    // This build argument is what sets joint flag 0x200, checked below together with
    // JointRecordForce.
    args.jointFlag200 = 1;
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(system.jointCount, 1);
    JointRow* j = system.joints[0];
    EXPECT_EQ(j->flags & (0x200u | JointRecordForce), 0x200u | JointRecordForce);
    EXPECT_EQ(j->breakFlags & JointBreakForceAbove, JointBreakForceAbove);
    EXPECT_FLOAT_EQ(j->breakForceMax2, 25.0f);
    // The reference point is the middle of the stored corners: x (1 + 3) / 2 = 2 and y (1 + 2) / 2
    // = 1.5.
    const Vec4 ref = system.bodies[1]->geometry->referencePoint;
    EXPECT_FLOAT_EQ(ref.x, 2.0f);
    EXPECT_FLOAT_EQ(ref.y, 1.5f);
    // The anchor (0, 1, 0) is measured from that point: (0 - 2, 1 - 1.5) = (-2, -0.5).
    EXPECT_FLOAT_EQ(j->localAnchorB.x, -2.0f);
    EXPECT_FLOAT_EQ(j->localAnchorB.y, 1.0f - 1.5f);
}

TEST_F(SimDataTest, RootRecordVariants)
{
    // Flag 0x2 and one body record: a root and no bodies.
    w.flags = SimDataHasRoot;
    // Under SimDataHasRoot the single body record becomes the root, so bodyCount stays 0.
    w.AddSphere(1.0f, 0, 0, 0, 1.0f);
    w.AddBody(0, 0, 0, 0, 5);
    ASSERT_EQ(Build(), 1);
    ASSERT_NE(system.rootBody, nullptr);
    EXPECT_EQ(system.bodyCount, 0);
    EXPECT_EQ(system.rootBody->bodyId, 5);
    EXPECT_EQ(system.flags & 0x100000, 0x100000u); // header flag 0x1 clear
    // The root is not among the bodies searched by qSimSystemFindBody, even with its own id.
    EXPECT_EQ(qSimSystemFindBody(&system, 5), nullptr);
}

TEST_F(SimDataTest, RootJointIsSkippedAndOutOfRangeJointsLowerTheCount)
{
    w.flags = SimDataHasRoot | SimDataNoFollow;
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    w.AddBody(0, 0, 0, 0, 1); // root
    w.AddBody(0, 1, 0, 0, 2);
    w.AddBody(0, 2, 0, 0, 3);
    // Joint indices count the body records with the root at 0; the root joint is skipped, so the
    // pair (1, 2) resolves to bodies[0] and bodies[1].
    w.AddJoint(JointBall, 0, 1, {0, 0, 0, 1}, {0, 0, 0}); // names the root
    w.AddJoint(JointBall, 1, 2, {0, 0, 0, 1}, {0, 0, 0}); // the two bodies
    // An index past the records, a negative index and an unknown kind each drop their joint, and
    // jointCount counts only the joint that was built.
    w.AddJoint(JointBall, 1, 9, {0, 0, 0, 1}, {0, 0, 0}); // out of range
    w.AddJoint(JointBall, -4, 2, {0, 0, 0, 1}, {0, 0, 0});
    w.AddJoint(3, 1, 2, {0, 0, 0, 1}, {0, 0, 0}); // a kind that does not exist
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(system.bodyCount, 2);
    ASSERT_EQ(system.jointCount, 1);
    EXPECT_EQ(system.joints[0]->bodyA, system.bodies[0]);
    EXPECT_EQ(system.joints[0]->bodyB, system.bodies[1]);
}

TEST_F(SimDataTest, WorldSideJointUsesAnchorAsGiven)
{
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    w.AddBody(0, 0, 0, 0, 1);
    SimDataWriter::Joint& j = w.AddJoint(JointBall, 55, 0, {3, 4, 5, 1}, {0, 0, 0});
    // With the world-side flag on side A, index 55 is not refused as out of range: side A becomes
    // the world (null body).
    j[68] = SimJointWorldSideA;
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(system.jointCount, 1);
    EXPECT_EQ(system.joints[0]->bodyA, nullptr);
    EXPECT_EQ(system.joints[0]->bodyB, system.bodies[0]);
}

TEST_F(SimDataTest, KeyModeFindsEntriesJointsAndGenerators)
{
    w.flags = SimDataByKey | SimDataNoFollow;
    // In key mode a body collects every entry whose key matches its own. Key 0xB1 matches two
    // spheres of mass 2 and 4, which makes a compound of mass 6; key 0xB2 matches one sphere.
    w.AddShape(ShapeSphere, 1.0f, 0, {0, 0, 0, 1, 0.5f}, -1, 0xB2);
    w.AddShape(ShapeSphere, 2.0f, 0, {0, 0, 0, 1, 0.25f}, -1, 0xB1);
    w.AddShape(ShapeSphere, 4.0f, 0, {1, 0, 0, 1, 0.25f}, -1, 0xB1);
    w.AddBody(99, 0, 0, 0, 1, 0xB1); // firstShape is not read in key mode
    w.AddBody(-7, 0, 1, 0, 2, 0xB2);
    // Joint ends are keys as well: 0xB2 names the second body and 0xB1 the first. The joint naming
    // key 0xFF finds no body and is dropped.
    w.AddJoint(JointBall, 0xB2, 0xB1, {0, 0, 0, 1}, {0, 0, 0});
    w.AddJoint(JointBall, 0xB2, 0xFF, {0, 0, 0, 1}, {0, 0, 0});
    w.AddGenerator(6, 0xB2, 40);
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(system.bodyCount, 2);
    EXPECT_EQ(system.bodies[0]->geometry->shapeType, ShapeCompound);
    EXPECT_FLOAT_EQ(system.bodies[0]->geometry->mass, 6.0f);
    EXPECT_EQ(system.bodies[1]->geometry->shapeType, ShapeSphere);
    ASSERT_EQ(system.jointCount, 1);
    EXPECT_EQ(system.joints[0]->bodyA, system.bodies[1]);
    EXPECT_EQ(system.joints[0]->bodyB, system.bodies[0]);
    ASSERT_NE(qSimSystemFindGenerator(&system, 40), nullptr);
    EXPECT_EQ(qSimSystemFindGenerator(&system, 40)->body, system.bodies[1]);
}

TEST_F(SimDataTest, TriangleListEntryBecomesNativeList)
{
    SimDataWriter::Shape& s = w.AddShape(ShapeTriangleList, 0.0f, 0, {});
    // Triangle count 2 at 48 and the list's flag word at 56; each triangle below is 16 floats.
    SimDataWriter::PutI(s, 48, 2);
    SimDataWriter::Put32(s, 48 + 8, 0x01000000u);
    SimDataWriter::Put32(s, 92, 0xDEADBEEFu);                         // the stored box word: never read
    w.triangles[0] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, // triangle 0
                      2, 0, 0, 1, 3, 0, 0, 1, 2, 0, 1, 1, 0, 1, 0, 0};
    w.AddBody(0, 0, 0, 0, 1);
    ASSERT_EQ(Build(), 1);
    // The stored offset counts from the entry.
    const uint32_t entryAt = U32At(bytes, 76);
    EXPECT_EQ(qSimDataTriangles(view, 0), bytes.data() + entryAt + U32At(bytes, entryAt + 84));
    EXPECT_EQ(U32At(bytes, entryAt + 84), 224u + 96u - 0u); // after the entry and the body record
    CollisionGeometry* g = system.bodies[0]->geometry;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->shapeType, ShapeTriangleList);
    auto* list = static_cast<ShapeTriangleListData*>(g->shapeData);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->flags, 0x01000000u);
    // The built list has no per-triangle boxes and its triangles start on a 16-byte boundary.
    EXPECT_EQ(list->triangleBoxes, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(list->triangles) % 16, 0u);
    EXPECT_EQ(list->triangles[1].vertex[1].x, 3.0f);
    EXPECT_GT(list->boundingRadius, 0.0f);
}

TEST_F(SimDataTest, EntryChainMakesOneCompound)
{
    // Entry 0 chains to entry 2 and passes over entry 1; entry 2 chains on to the mesh entry,
    // which adds nothing, so the compound has two children.
    w.AddSphere(1.0f, 0, 0, 0, 0.5f, SimEntryChain, 2);
    w.AddSphere(100.0f, 0, 0, 0, 9.0f); // not in the chain
    w.AddBox(3.0f, 0.5f, 0.5f, 0.5f, SimEntryChain | SimEntryAbsoluteMass, 3);
    w.AddShape(ShapeMesh, 1.0f, 0, {}); // refused: no geometry from it
    w.AddBody(0, 0, 0, 0, 1);
    // With scale 2, entry 0 adds 1 × 2 and the absolute-mass entry adds its 3 unscaled: 5 in all.
    args.massScale = 2.0f;
    ASSERT_EQ(Build(), 1);
    CollisionGeometry* g = system.bodies[0]->geometry;
    ASSERT_EQ(g->shapeType, ShapeCompound);
    EXPECT_EQ(g->childCount, 2);
    EXPECT_FLOAT_EQ(g->mass, 2.0f + 3.0f);
}

TEST_F(SimDataTest, SphereSetEntries)
{
    // Box, capsule and sphere entries marked to become sphere sets, then two that cannot be made:
    // a very thin, long capsule and a box too large for the builders' sums.
    w.AddBox(8.0f, 1.0f, 0.5f, 0.5f, SimEntrySphereSet);
    w.AddShape(ShapeCapsule, 2.0f, SimEntrySphereSet, {0, 0, 0, 1, 0.25f, 1.0f});
    w.AddSphere(1.0f, 0, 0, 0, 1.0f, SimEntrySphereSet);
    // Far longer than thick, or too large for the builders' sums: no set of any size is made.
    w.AddShape(ShapeCapsule, 2.0f, SimEntrySphereSet, {0, 0, 0, 1, 0.001f, 100.0f});
    w.AddShape(ShapeOrientedBox, 2.0f, SimEntrySphereSet, {0, 0, 0, 1, 0, 0, 0, 1, 3e38f, 3e38f, 3e38f});
    w.AddBody(0, 0, 0, 0, 1);
    w.AddBody(1, 0, 0, 0, 2);
    w.AddBody(2, 0, 0, 0, 3);
    w.AddBody(3, 0, 0, 0, 4);
    w.AddBody(4, 0, 0, 0, 5);
    ASSERT_EQ(Build(), 1);
    CollisionGeometry* box = system.bodies[0]->geometry;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->shapeType, ShapeSphereSet);
    const auto* set = static_cast<const ShapeSphereSetData*>(box->shapeData);
    EXPECT_GT(set->count, 1);
    EXPECT_FLOAT_EQ(box->mass, 8.0f);
    // The box's set leaves rotation on, and its mass stays the stored 8. The capsule's set turns
    // rotation off, as the comment below says.
    EXPECT_EQ(system.bodies[0]->flags & BodyNoRotation, 0u);
    ASSERT_NE(system.bodies[1]->geometry, nullptr);
    EXPECT_EQ(system.bodies[1]->geometry->shapeType, ShapeSphereSet);
    EXPECT_EQ(system.bodies[1]->flags & BodyNoRotation, BodyNoRotation); // an upright capsule
    // A sphere gets no set, and neither do the two impossible entries; each of those bodies is
    // left without geometry.
    EXPECT_EQ(system.bodies[2]->geometry, nullptr);                      // no approximation of a sphere
    EXPECT_EQ(system.bodies[3]->geometry, nullptr);
    EXPECT_EQ(system.bodies[4]->geometry, nullptr);
}

TEST_F(SimDataTest, ShapeOffsetCollisionBitsOptionsAndTypes)
{
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    SimDataWriter::Body& a = w.AddBody(0, 0, 0, 0, 1);
    // Three floats at 64 are the body's shape offset. A nonzero offset (0.5, 0, 0) is passed to
    // bodyRecentreShape exactly once.
    SimDataWriter::PutFs(a, 64, {0.5f, 0, 0});
    // Byte 52 holds option bits: the static bit clears BodyDynamic. The second body's int at 44
    // becomes its material index 3.
    a[52] = SimBodyStatic | SimBodyOwnType | SimBodyWaterType;
    SimDataWriter::Body& b = w.AddBody(0, 0, 0, 0, 2);
    b[52] = SimBodyOwnType;
    SimDataWriter::PutI(b, 44, 3);
    // With the system's type at 0, only the first body, whose bits give a different type, is
    // reported to simSystemSetType, and it gets type 6.
    system.type = 0;
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(calls.recentres.size(), 1u);
    EXPECT_EQ(calls.recentres[0].first, system.bodies[0]);
    EXPECT_EQ(calls.recentres[0].second.x, 0.5f);
    EXPECT_EQ(system.bodies[0]->flags & BodyDynamic, 0u);
    EXPECT_EQ(system.bodies[1]->materialIndex, 3);
    // Only the body whose type differs from the system's.
    ASSERT_EQ(calls.types.size(), 1u);
    EXPECT_EQ(calls.types[0].first, system.bodies[0]);
    EXPECT_EQ(calls.types[0].second, 6);
}

TEST_F(SimDataTest, SystemKindAboveThreeBuildsNothing)
{
    const struct
    {
        int32_t kind;
        int variant;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, -1}, {-1, -1}};
    for (const auto& c : cases)
    {
        SimDataWriter k;
        k.kind = c.kind;
        std::vector<uint8_t> b = k.Build();
        EXPECT_EQ(qSimDataSystemVariant(qSimDataView(b.data(), uint32_t(b.size()))), c.variant) << c.kind;
    }
    // A kind-4 header makes the build return 0 and leaves bodyCount at 0, even with valid body
    // records.
    w.kind = 4;
    TwoBodies();
    EXPECT_EQ(Build(), 0);
    EXPECT_EQ(system.bodyCount, 0);
}

TEST_F(SimDataTest, NoBodiesAppliesOnlyTheNodeRecords)
{
    // Node records find actor nodes by name hash; 0x99 matches none and is skipped without failing
    // the build.
    w.AddNode(0x22, 0x5, {1, 2, 3, 4, 5, 6, 7, 8});
    w.AddNode(0x99, 0, {}); // no such node
    NodeInstance nodes[3] = {};
    // subtreeSize 3 on node 0 covers all three nodes of the array.
    nodes[0].subtreeSize = 3;
    nodes[0].nameHash = 0x11;
    nodes[1].nameHash = 0x22;
    nodes[2].nameHash = 0x33;
    ActorInstance actor;
    actor.nodes = nodes;
    actor.nodeCount = 3;
    args.actor = &actor;
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(system.bodies, nullptr);
    ASSERT_NE(nodes[1].physics, nullptr);
    EXPECT_EQ(nodes[0].physics, nullptr);
    const auto* p = reinterpret_cast<const NodePhysicsBlock*>(nodes[1].physics);
    // The eight floats land in the block: 1 as damping, 4 as gravity, and 5 to 8 as the four
    // limits.
    EXPECT_EQ(p->damping, 1.0f);
    EXPECT_EQ(p->gravity, 4.0f);
    EXPECT_EQ(p->flags & 0x5, 0x5u);
    EXPECT_EQ(p->limits[0], 5.0f);
    EXPECT_EQ(p->limits[3], 8.0f);
    // TearDown does not free node blocks, so the test frees the one that was made.
    qActorFreeNodePhysics(&nodes[1]);
}

TEST_F(SimDataTest, ParentBodyFromTheModelHierarchy)
{
    // Nodes: 0 root -> 1 hip -> 2 knee -> 3 foot. Bodies on hip, foot (linked to knee's body via hash).
    NodeInstance nodes[4] = {};
    // Each node's parent is the one before it, giving the chain root, hip, knee, foot.
    nodes[0].subtreeSize = 4;
    const uint32_t hashes[4] = {0x10, 0x20, 0x30, 0x40};
    for (int i = 0; i < 4; ++i)
    {
        nodes[i].nameHash = hashes[i];
        nodes[i].parent = i ? &nodes[i - 1] : nullptr;
    }
    ActorInstance actor;
    actor.nodes = nodes;
    args.actor = &actor;
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    w.AddBody(0, 0, 0, 0, 1, 0x20);
    w.AddBody(0, 0, 0, 0, 2, 0x40);
    w.AddBody(0, 0, 0, 0, 3, 0x30);
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(calls.links.size(), 3u);
    // The foot's body is linked under the knee's body, the nearest ancestor that has one, even
    // though that body comes from a later record.
    EXPECT_EQ(calls.links[1].parent, system.bodies[2]); // the knee's body: the nearest ancestor
    EXPECT_EQ(calls.links[2].parent, system.bodies[0]);
}

TEST_F(SimDataTest, OneGeneratorPerTypeWithFieldMaps)
{
    w.flags = SimDataHasRoot | SimDataNoFollow;
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    // With SimDataHasRoot, record 0 is the root and records 1 to 3 become bodies[0] to bodies[2],
    // which is how generator and list indices below are read.
    w.AddBody(0, 0, 0, 0, 100); // root
    for (int i = 0; i < 3; ++i)
        w.AddBody(0, float(i), 0, 0, i);
    w.AddJoint(JointWheel, 1, 2, {0, 0, 0, 1}, {0, 0, 0});
    SimDataWriter::PutFs(w.joints[0], 80, {1, 0, 0, 0, 0, 1, 0, 0});
    SimDataWriter::Generator& g4 = w.AddGenerator(4, 1, 40);
    // Record floats 16 to 76 are copied to parameters 0 to 60, 16 bytes lower: record 16 reads
    // back as 16.0 at 0.
    for (uint32_t at = 16; at < 80; at += 4)
        SimDataWriter::PutF(g4, at, float(at));
    SimDataWriter::Put32(g4, 84, 0x3);
    SimDataWriter::PutF(g4, 88, 8.5f);
    SimDataWriter::PutF(g4, 100, 2.0f);
    SimDataWriter::PutF(g4, 104, 10.5f);
    // Ten entries: the root (dropped), bodies 1..3, 9 (dropped), then 1..3 again, 2 and 1: eight kept, cut at
    // the room of seven.
    SimDataWriter::PutI(g4, 108, 10);
    // Indices 0 (the root) and 9 (no record) are dropped. The rest, {1, 2, 3, 1, 2, 3, 2, 1},
    // become {0, 1, 2, 0, 1, 2, 1, 0}, and the list is cut to the room of seven.
    const int32_t list4[10] = {0, 1, 2, 3, 9, 1, 2, 3, 2, 1};
    for (uint32_t k = 0; k < 10; ++k)
        SimDataWriter::PutI(g4, 112 + 4 * k, list4[k]);
    SimDataWriter::PutF(g4, 156, 15.6f);
    SimDataWriter::Generator& g5 = w.AddGenerator(5, 2, 50);
    SimDataWriter::PutF(g5, 16, 1.5f);
    // The stored count 3 does not survive: the built count at parameter 4 is 1, the number of
    // listed entries that resolved.
    SimDataWriter::PutI(g5, 20, 3);
    SimDataWriter::PutF(g5, 24, 2.5f);
    SimDataWriter::PutI(g5, 64, 6);
    SimDataWriter::PutF(g5, 76, 7.5f);
    SimDataWriter::PutI(g5, 48, 0); // joint 0: a wheel
    SimDataWriter::PutI(g5, 52, 3); // body 3 (index + 1)
    SimDataWriter::PutI(g5, 56, 40);
    SimDataWriter::Generator& g6 = w.AddGenerator(6, 3, 60);
    // Record fields 100 to 112 move 36 bytes lower, to parameters 64 to 76.
    SimDataWriter::PutF(g6, 100, 1.0f);
    SimDataWriter::PutF(g6, 104, 2.0f);
    SimDataWriter::PutI(g6, 108, 2);
    SimDataWriter::PutI(g6, 80, 1);
    SimDataWriter::PutI(g6, 84, 3);
    SimDataWriter::PutI(g6, 96, 1); // without the + 1: body index 1
    SimDataWriter::PutI(g6, 112, 0x70);
    // An unknown type and an out-of-range body each keep a slot, so generatorCount is 5 with null
    // in slots 3 and 4.
    w.AddGenerator(9, 1, 90);  // unknown type: an empty slot
    w.AddGenerator(4, 77, 91); // body out of range: an empty slot
    ASSERT_EQ(Build(), 1);
    ASSERT_EQ(system.generatorCount, 5);
    EXPECT_EQ(system.generators[3], nullptr);
    EXPECT_EQ(system.generators[4], nullptr);
    // Fields are read through memcpy, so the parameter bytes need no alignment for int or float.
    auto i32 = [](const SimulationForceGenerator* g, uint32_t at)
    {
        int32_t v;
        std::memcpy(&v, g->parameters + at, 4);
        return v;
    };
    auto f32 = [](const SimulationForceGenerator* g, uint32_t at)
    {
        float v;
        std::memcpy(&v, g->parameters + at, 4);
        return v;
    };
    const SimulationForceGenerator* a = system.generators[0];
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->generatorId, 40);
    EXPECT_EQ(a->body, system.bodies[0]);
    EXPECT_EQ(f32(a, 0), 16.0f);
    EXPECT_EQ(f32(a, 60), 76.0f);
    EXPECT_EQ(i32(a, 64), 0);
    // Record 80 was never written, so its copy at 68 reads 0.
    EXPECT_EQ(f32(a, 68), 0.0f); // record 80
    EXPECT_EQ(i32(a, 76), 3);
    EXPECT_EQ(f32(a, 80), 8.5f);
    EXPECT_EQ(f32(a, 96), 10.5f);
    EXPECT_EQ(f32(a, 104), 15.6f);
    EXPECT_EQ(i32(a, 100), int32_t(SimGen4BodyRoom));
    // The seven kept body indices from list4, in order.
    const int32_t want4[7] = {0, 1, 2, 0, 1, 2, 1};
    for (uint32_t k = 0; k < 7; ++k)
        EXPECT_EQ(i32(a, SimGen4BodyListAt + 4 * k), want4[k]) << k;
    ResponseCurve* curve;
    std::memcpy(&curve, a->parameters + SimGen4CurveAt, sizeof curve);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->count, 13);
    EXPECT_EQ(curve->scale, 2.0f);
    const SimulationForceGenerator* b = system.generators[1];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(f32(b, 0), 1.5f);
    EXPECT_EQ(i32(b, 4), 1); // one joint listed
    EXPECT_EQ(f32(b, 8), 2.5f);
    EXPECT_EQ(i32(b, 32), 1); // and one body
    EXPECT_EQ(f32(b, 44), 7.5f);
    EXPECT_EQ(i32(b, SimGen5WheelListAt), 0);
    EXPECT_EQ(i32(b, SimGen5BodyListAt), 2);
    const SimulationForceGenerator* c = system.generators[2];
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(f32(c, 64), 1.0f);
    EXPECT_EQ(f32(c, 68), 2.0f);
    EXPECT_EQ(i32(c, 72), 2);
    EXPECT_EQ(i32(c, 76), 0x70);
    EXPECT_EQ(i32(c, SimGen6BodyListAt), 0);
    EXPECT_EQ(i32(c, SimGen6BodyListAt + 4), 2);
    EXPECT_EQ(i32(c, 104), 1);
}

TEST(SimDataValidate, MalformedBlocksAreRefused)
{
    // A block with a chained entry, a plain sphere, a one-triangle list (16 floats for entry 2), a
    // body, a joint, a kind-4 generator listing one body and a node; each case below damages one
    // field of a fresh copy.
    auto base = []
    {
        SimDataWriter w;
        w.AddSphere(1.0f, 0, 0, 0, 0.5f, SimEntryChain, 1);
        w.AddSphere(1.0f, 0, 0, 0, 0.5f);
        SimDataWriter::Shape& t = w.AddShape(ShapeTriangleList, 0.0f, 0, {});
        SimDataWriter::PutI(t, 48, 1);
        w.triangles[2] = std::vector<float>(16, 0.0f);
        w.AddBody(0, 0, 0, 0, 1);
        w.AddJoint(0, 0, 0, {0, 0, 0, 1}, {0, 0, 0});
        SimDataWriter::Generator& g = w.AddGenerator(4, 0, 1);
        SimDataWriter::PutI(g, 108, 1);
        w.AddNode(1, 0, {});
        return w.Build();
    };
    std::vector<uint8_t> good = base();
    ASSERT_EQ(qSimDataValidate(good.data(), uint32_t(good.size()), nullptr), 1);
    // Table offsets from the good header; shape entry i is at shapes + 224 × i, so the triangle
    // entry is at shapes + 448.
    const uint32_t shapes = U32At(good, 76), bodies = U32At(good, 80), gens = U32At(good, 88);
    auto set = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const struct
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"short header", [](auto& b) { b.resize(95); }},
        {"negative body count", [&](auto& b) { set(b, 60, 0xFFFFFFFFu); }},
        {"shape table past the end", [&](auto& b) { set(b, 56, 1000); }},
        {"joint table past the end", [&](auto& b) { set(b, 84, uint32_t(b.size()) - 100); }},
        {"generator offset in the header", [&](auto& b) { set(b, 88, 40); }},
        {"node offset zero", [&](auto& b) { set(b, 92, 0); }},
        {"misaligned body offset", [&](auto& b) { set(b, 80, bodies + 2); }},
        {"huge count wraps", [&](auto& b) { set(b, 72, 0x40000000u); }},
        {"chain past the entries", [&](auto& b) { set(b, shapes + 12, 3); }},
        {"chain loops",
         [&](auto& b)
         {
             // Entry 0 already chains to entry 1; giving entry 1 the chain bit and link 0 closes a
             // loop.
             b[shapes + 224 + 8] = SimEntryChain;
             set(b, shapes + 224 + 12, 0);
         }},
        {"chain to itself", [&](auto& b) { set(b, shapes + 12, 0); }},
        {"triangles past the end", [&](auto& b) { set(b, shapes + 448 + 48, 50); }},
        {"triangle count negative", [&](auto& b) { set(b, shapes + 448 + 48, 0xFFFFFFFFu); }},
        {"triangle offset zero", [&](auto& b) { set(b, shapes + 448 + 84, 0); }},
        {"triangle offset wraps", [&](auto& b) { set(b, shapes + 448 + 84, 0xFFFFFFF0u); }},
        {"first shape out of range", [&](auto& b) { set(b, bodies + 32, 3); }},
        {"first shape below -1", [&](auto& b) { set(b, bodies + 32, uint32_t(-2)); }},
        {"generator list past its record", [&](auto& b) { set(b, gens + 108, 13); }},
        {"generator list negative", [&](auto& b) { set(b, gens + 108, uint32_t(-1)); }},
        {"kind 5 list past its record",
         [&](auto& b)
         {
             set(b, gens, 5);
             set(b, gens + 20, 29);
         }},
        {"sphere radius infinite", [&](auto& b) { set(b, shapes + 48 + 16, 0x7F800000u); }},
        {"entry mass not a number", [&](auto& b) { set(b, shapes + 4, 0x7FC00000u); }},
        {"kind 6 list past its record",
         [&](auto& b)
         {
             set(b, gens, 6);
             set(b, gens + 108, 21);
         }},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> b = good;
        c.damage(b);
        const char* why = nullptr;
        // Each damaged block must be refused with a reason, and qSimDataView must refuse it as
        // well, returning a null base.
        EXPECT_EQ(qSimDataValidate(b.data(), uint32_t(b.size()), &why), 0) << c.name;
        EXPECT_NE(why, nullptr) << c.name;
        EXPECT_EQ(qSimDataView(b.data(), uint32_t(b.size())).base, nullptr) << c.name;
    }
    // Zero counts leave any offset alone; a zero-triangle list may keep offset 0.
    std::vector<uint8_t> b = good;
    set(b, 64, 0);
    set(b, 84, 0xFFFFFFFFu);
    set(b, shapes + 448 + 48, 0);
    set(b, shapes + 448 + 84, 0);
    EXPECT_EQ(qSimDataValidate(b.data(), uint32_t(b.size()), nullptr), 1);
}

TEST(SimDataResource, LoadsThroughTheHandlerAndRefusesABadBlock)
{
    qkClearResources();
    // Registers the handlers so that processing the package passes SIMD items to the data loader.
    qSimDataRegisterHandlers();
    SimDataWriter w;
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    w.AddBody(0, 0, 0, 0, 1);
    std::vector<uint8_t> good = w.Build();
    std::vector<uint8_t> bad = good;
    // The low byte of the shape count makes the shape table run past the block, so the handler
    // refuses this item.
    bad[56] = 0xFF; // shape count past the block
    auto l = LoadPackageFromBytes(
        PackageBuilder(16).Add(0x5100, "SIMD", good).Add(0x5101, "SIMD", bad).Build(), "s.pc");
    ASSERT_EQ(l->status, QK_PAK_OK);
    qkProcessPackage(l->package, "PAKLOADED");
    QkResourceRecord* r = qkFindResource(0x5100, 14, 0);
    ASSERT_NE(r, nullptr);
    const SimDataView* v = qSimDataOfRecord(r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->size, good.size());
    // The record's view covers exactly the stored bytes.
    EXPECT_EQ(std::memcmp(v->base, good.data(), good.size()), 0);
    EXPECT_EQ(qSimDataOfRecord(nullptr), nullptr);
    // The refused item leaves no resource behind.
    EXPECT_EQ(qkFindResource(0x5101, 14, 0), nullptr);
    qkReleaseResource(r);
    // A release and an image release afterwards; the image release returns 1 here.
    EXPECT_EQ(qkReleaseResourceImage(r), 1);
    qkClearResources();
}

namespace
{
// One step without contacts or solver passes: gravity, velocities, positions, then the joint's frames.
void StepBodies(SimTestWorld& t, const std::vector<SimulationBody*>& bodies, JointRow* joint, float dt)
{
    // Same order as SimTestWorld::Step without collision or solver passes: gravity as a force,
    // forces into velocities, integration, then the rotation and inertia refresh.
    for (SimulationBody* b : bodies)
        if (qBodyIsMoving(b))
        {
            Vec4 g;
            qBodyGetGravity(b, g);
            qBodyAddForceAtPoint(b, b->geometry->mass, g, nullptr);
        }
    qSimulationApplyForces(&t.world, dt);
    for (SimulationBody* b : bodies)
        if (qBodyIsMoving(b))
        {
            qSimulationIntegrateBody(&t.world, b, dt);
            b->position = b->predictedPosition;
            b->orientation = b->predictedOrientation;
            SimTestWorld::Refresh(b);
        }
    // The joint's rows are refreshed after the bodies have moved, so its world frames follow this
    // step's positions.
    qJointRefreshRows(joint);
    t.world.worldTime += dt;
}

} // namespace

TEST_F(SimDataTest, BuiltSystemStepsLikeTheSameSystemBuiltByHand)
{
    TwoBodies();
    ASSERT_EQ(Build(), 1);
    t.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    ASSERT_EQ(system.jointCount, 1);
    std::vector<SimulationBody*> built = {system.bodies[0], system.bodies[1]};

    // The same values through the direct calls, in a second world.
    SimTestWorld hand;
    // hand is constructed after Build, so the qBodyCreate calls below go to hand's world while the
    // built bodies stay in t's.
    hand.world.gravity = t.world.gravity;
    alignas(16) ShapeSphereData sphere = {{0, 0, 0, 1}, 0.5f};
    alignas(16) ShapeOrientedBoxData box = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0.5f, 1.0f, 0.25f}};
    CollisionGeometry* ga =
        qCollisionGeometryInitCopy(nullptr, ShapeSphere, &sphere, 2.0f, 0, GeometryOwnsData, nullptr);
    CollisionGeometry* gb =
        qCollisionGeometryInitCopy(nullptr, ShapeOrientedBox, &box, 6.0f, 0, GeometryOwnsData, nullptr);
    const Quaternion q = {0, 0, 0, 1};
    const Vec4 pa = {0, 2, 0, 1}, pb = {0, 0.5f, 0, 1};
    SimulationBody* a = qBodyCreate(nullptr, ga, &q, &pa, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
    SimulationBody* b = qBodyCreate(nullptr, gb, &q, &pb, BodyDynamic | BodyOwnsGeometry, 0, 0, nullptr);
    JointCreateParams params{};
    // P2 and P6 set to 1, matching the eight floats that TwoBodies stores at joint offset 80.
    params.p[2] = 1.0f;
    params.p[6] = 1.0f;
    const Vec4 anchorA = {0, 1, 0, 1}, anchorB = {0, 1, 0, 1};
    JointRow* j = qJointCreateOfKind(nullptr, a, b, &anchorA, &anchorB, JointEnabled | JointWorldParams,
                                     JointHinge, &params, 0);
    ASSERT_NE(j, nullptr);
    std::vector<SimulationBody*> direct = {a, b};
    // A push that makes the hinge work.
    built[1]->linearVelocity = direct[1]->linearVelocity = {1.0f, 0.0f, 0.5f, 1.0f};

    for (int step = 0; step < 60; ++step)
    {
        StepBodies(t, built, system.joints[0], 1.0f / 60.0f);
        StepBodies(hand, direct, j, 1.0f / 60.0f);
    }
    // The joint's frames, local and world, to the bit.
    const size_t from = offsetof(JointRow, localAnchorA), to = offsetof(JointRow, constraintForce);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(system.joints[0]) + from,
                          reinterpret_cast<const uint8_t*>(j) + from, to - from),
              0);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(std::memcmp(&built[i]->position, &direct[i]->position, sizeof(Vec4)), 0) << i;
        EXPECT_EQ(std::memcmp(&built[i]->orientation, &direct[i]->orientation, sizeof(Quaternion)), 0) << i;
        EXPECT_EQ(std::memcmp(&built[i]->linearVelocity, &direct[i]->linearVelocity, sizeof(Vec4)), 0) << i;
        EXPECT_EQ(std::memcmp(&built[i]->angularVelocity, &direct[i]->angularVelocity, sizeof(Vec4)), 0) << i;
    }
    // It moved.
    EXPECT_NE(built[1]->position.x, 0.0f);
    // The joint and the two geometries were made by hand and belong to no system, so the test
    // frees them itself.
    qJointRelease(j);
    qCollisionGeometryDestroy(ga);
    qCollisionGeometryDestroy(gb);
}
