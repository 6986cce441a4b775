// System accessors, the triangle-list refresh, the collision-node tree walks and the pose transfer.
#include "physics/dynamics/qSimSystemHelpers.h"

#include "actor/BuiltActor.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qkMemory.h"
#include "kernel/qmQuaternion.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qJoint.h"
#include "support/ActorImageBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace
{
// Builds a body zeroed byte for byte, so every member the test does not set reads as zero. It then
// gives the body its id, its predicted position, the identity quaternion (w = 1) and an identity
// rotation matrix. nodePage and nodeSlot are both set to 0xFFFF rather than the zero the memset
// left.
SimulationBody MakeBody(int32_t id, const Vec4& predicted)
{
    SimulationBody b;
    std::memset(static_cast<void*>(&b), 0, sizeof b);
    b.bodyId = id;
    b.predictedPosition = predicted;
    b.orientation = {0, 0, 0, 1};
    b.rotation.m[0][0] = b.rotation.m[1][1] = b.rotation.m[2][2] = b.rotation.m[3][3] = 1.0f;
    b.nodePage = b.nodeSlot = 0xFFFF;
    return b;
}

// Three bodies with ids 7, 8 and 9 are reached through the bodies pointer array, and a separate
// root body sits outside that array. The bodies and both arrays are fixture members, so every
// pointer stays valid for the whole test.
class SimSystemHelpers : public testing::Test
{
  protected:
    SimulationSystem s{};
    SimulationBody store[3] = {MakeBody(7, {0, 0, 0, 1}), MakeBody(8, {1, 0, 0, 1}),
                               MakeBody(9, {0, 0, 1, 1})};
    SimulationBody root = MakeBody(1, {0, 0, 0, 1});
    SimulationBody* bodies[3] = {&store[0], &store[1], &store[2]};

    // The system is zero-initialised first and wired to the arrays here. Every node slot is set to
    // the invalid handle, so node walks and filter lookups start with no live node.
    void SetUp() override
    {
        s.bodies = bodies;
        s.bodyCount = 3;
        s.firstBody = bodies[0];
        s.rootBody = &root;
        for (CollisionNodeHandle& n : s.nodes)
            n = qCollisionNodeInvalid();
    }
};
} // namespace

TEST_F(SimSystemHelpers, FindSetTagAndAttachment)
{
    // A zero-initialised system has no bodies and no generators, so both lookups miss and return
    // null.
    SimulationSystem empty{};
    EXPECT_EQ(qSimSystemFindBody(&empty, 7), nullptr);
    EXPECT_EQ(qSimSystemFindGenerator(&empty, 7), nullptr);
    EXPECT_EQ(qSimSystemFindBody(&s, 8), bodies[1]);
    EXPECT_EQ(qSimSystemFindBody(&s, 1), nullptr); // the root is not in the array
    SimulationForceGenerator g{};
    g.generatorId = 31;
    // The first generator slot is null. The lookup has to pass over it and still find id 31 in the
    // second slot.
    SimulationForceGenerator* gens[2] = {nullptr, &g};
    s.generators = gens;
    s.generatorCount = 2;
    EXPECT_EQ(qSimSystemFindGenerator(&s, 31), &g);

    // One call reaches the system, each of the three array bodies and also the root body.
    qSimSystemSetTag(&s, 42);
    EXPECT_EQ(s.tag, 42);
    for (SimulationBody* b : bodies)
        EXPECT_EQ(b->tag, 42);
    EXPECT_EQ(root.tag, 42);

    const Vec4 p = {1, 2, 3, 1};
    qSimSystemSetAttachment(&s, 0, &p, nullptr);
    EXPECT_EQ(s.attachmentValue, 0);
    EXPECT_EQ(s.attached.position.x, 0.0f); // a zero value copies nothing
    // A nonzero value copies the given position, so y comes out as p's 2.
    qSimSystemSetAttachment(&s, 5, &p, nullptr);
    EXPECT_EQ(s.attached.position.y, 2.0f);
    EXPECT_EQ(s.attached.orientation.w, 0.0f); // null: (0, 0, 0, 0)
}

TEST_F(SimSystemHelpers, PositionAndOrientation)
{
    store[0].position = {1, 2, 3, 1};
    s.bodyOffset = {0.5f, 0, 0, 0};
    Vec4 out;
    // Without flags the result is body 0's position less bodyOffset: x = 1 - 0.5 = 0.5 and y = 2 -
    // 0 = 2.
    qSimSystemGetPosition(&s, out, 0);
    EXPECT_EQ(out.x, 0.5f);
    EXPECT_EQ(out.y, 2.0f);
    root.position = {9, 9, 9, 1};
    root.orientation = {0, 1, 0, 0};
    root.rotation = store[0].rotation;
    // With flag 0x100 both position and orientation come from the root body instead: x is 9 and
    // the quaternion's y is 1.
    s.flags = 0x100;
    qSimSystemGetPosition(&s, out, 0);
    EXPECT_EQ(out.x, 9.0f);
    Quaternion q;
    qSimSystemGetOrientation(&s, q);
    EXPECT_EQ(q.y, 1.0f);
    // With the flags cleared and attachmentValue nonzero, the orientation is read from
    // attached.orientation, so x is 1.
    s.flags = 0;
    s.attachmentValue = 1;
    s.attached.orientation = {1, 0, 0, 0};
    qSimSystemGetOrientation(&s, q);
    EXPECT_EQ(q.x, 1.0f);
    // A system with no bodies at all still answers from its attached position when attachmentValue
    // is nonzero, so z is 6.
    SimulationSystem lone{};
    lone.attachmentValue = 1;
    lone.attached.position = {4, 5, 6, 1};
    qSimSystemGetPosition(&lone, out, 0);
    EXPECT_EQ(out.z, 6.0f);
}

TEST_F(SimSystemHelpers, AllocTableTakesTheCountAsSixteenBits)
{
    void* table = nullptr;
    // Only the low sixteen bits of 0x10002 count, so the table holds 2 entries. The helper returns
    // 1 on success, and the memset that follows writes exactly the 64 bytes those two entries
    // span.
    ASSERT_EQ(qSimSystemAllocTable(&table, 0x10002u, nullptr), 1);
    ASSERT_NE(table, nullptr);
    std::memset(table, 0xAB, 2 * 32); // two entries of 32 bytes
    qkFree(table);
}

TEST_F(SimSystemHelpers, UpdateTrianglesRebuildsVerticesPlanesAndBounds)
{
    alignas(16) ShapeTriangleData tris[2] = {};
    ShapeTriangleListData list{};
    list.count = 2;
    list.triangles = tris;
    // Each group of three ints names bodies by index into the system's array. Triangle 0 uses
    // bodies 0, 1 and 2, whose predicted positions are (0,0,0), (1,0,0) and (0,0,1).
    int32_t triples[6] = {0, 1, 2, 2, 1, 7}; // the second names a body out of range: left alone
    s.triangleList = &list;
    s.triangleBodies = triples;
    // Every body's position is still zero from MakeBody, so the vertices checked below come from
    // predictedPosition: vertex 1 is (1,0,0) and vertex 2 is (0,0,1).
    qSimSystemUpdateTriangles(&s);
    EXPECT_EQ(tris[0].vertex[1].x, 1.0f);
    EXPECT_EQ(tris[0].vertex[2].z, 1.0f);
    EXPECT_FLOAT_EQ(tris[0].normal.y, -1.0f); // (1, 0, 0) x (0, 0, 1)
    // Triangle 1 keeps its zeroed vertices, because index 7 lies past the three bodies.
    EXPECT_EQ(tris[1].vertex[0].z, 0.0f);
    // Bounds over both triangles' vertices, the untouched ones at the origin included.
    EXPECT_GT(list.boundingRadius, 0.0f);
    // There are six vertices and only one has x = 1, so the centre's x is 1/6.
    EXPECT_FLOAT_EQ(list.boundingCentre.x, 1.0f / 6.0f);
}

TEST_F(SimSystemHelpers, FilterFallsBackThroughTheNodes)
{
    SimSystemFilter f{};
    // Every node slot is invalid, so no node supplies a filter and the defaults come back: all
    // category bits set and no exclusions.
    qSimSystemGetFilter(&f, &s);
    EXPECT_EQ(f.categories, 0xFFFFFFFFu);
    EXPECT_EQ(f.exclusions, 0u);
}

namespace
{
// This fixture uses a real collision world. The pools are set up before the world is created and
// shut down after it is destroyed. Nodes are kept in a deque, so the references Make returns stay
// valid as more nodes are added.
class SimNodeTree : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools must exist before qCollisionWorldCreate is called; a return of 1 means they
        // were set up.
        ASSERT_EQ(qCollisionPoolsInit(4, 16, 0, 0, nullptr), 1);
        world = qCollisionWorldCreate(nullptr, 0, nullptr);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of creation: the nodes go first, then the world, then the
        // pools.
        for (CollisionNodeHandle& n : nodes)
            qCollisionNodeDestroyNode(&n, "test", 0);
        qCollisionWorldDestroy(world);
        qCollisionPoolsShutdown();
    }
    // Creates a node whose bounds come from its children and links it under parent in the world.
    // It also sets state bit 0x8000 on the node. Later, clearing that bit on a2 alone is enough
    // for the filtered walk to skip a2.
    CollisionNodeHandle& Make(const CollisionNodeHandle& parent)
    {
        CollisionNodeHandle& n = nodes.emplace_back(qCollisionNodeInvalid());
        EXPECT_EQ(qCollisionNodeCreate(&n, NodeStateBoundsFromChildren, nullptr, nullptr, "test", 0), 1);
        qCollisionNodeAddToWorld(world, n, parent, false);
        qCollisionNodeState(n) |= 0x8000;
        return n;
    }
    // Pre-order over the rings as they stand.
    static void Expected(const CollisionNodeHandle& n, std::vector<uint32_t>& out)
    {
        // A node's children form a ring linked by NodeNext and reached from a head handle. The
        // loop starts at the head's successor and stops when it comes back round to the head, so
        // the head itself is never recorded.
        const CollisionNodeHandle head = qCollisionNodeRef(n, NodeChildList);
        if (!qCollisionNodeValid(head))
            return;
        for (CollisionNodeHandle c = qCollisionNodeRef(head, NodeNext); !qCollisionNodeSame(c, head);
             c = qCollisionNodeRef(c, NodeNext))
        {
            out.push_back(qCollisionNodeWord(c));
            Expected(c, out);
        }
    }
    // This callback serves both walks. It appends the visited node's word to the vector passed as
    // user data and ignores the system pointer.
    static void Record(SimulationSystem*, const CollisionNodeHandle* n, void* user)
    {
        static_cast<std::vector<uint32_t>*>(user)->push_back(qCollisionNodeWord(*n));
    }

    CollisionWorld* world = nullptr;
    std::deque<CollisionNodeHandle> nodes;
};
} // namespace

TEST_F(SimNodeTree, ChildrenBeforeTheNextSiblingAndTheFilters)
{
    CollisionNodeHandle& r = Make(qCollisionNodeInvalid());
    CollisionNodeHandle& a = Make(r);
    CollisionNodeHandle& b = Make(r);
    CollisionNodeHandle& a1 = Make(a);
    CollisionNodeHandle& a2 = Make(a);
    CollisionNodeHandle& b1 = Make(b);
    std::vector<uint32_t> want;
    Expected(r, want);
    ASSERT_EQ(want.size(), 5u);
    std::vector<uint32_t> got;
    // With a null system the unfiltered walk must match Expected exactly. That means the five
    // nodes below r, with r itself left out.
    qCollisionNodeVisitTreeAll(nullptr, r, Record, &got);
    EXPECT_EQ(got, want);
    // Each group's children come right after it.
    auto at = [&](const CollisionNodeHandle& n)
    { return std::find(got.begin(), got.end(), qCollisionNodeWord(n)) - got.begin(); };
    EXPECT_EQ(at(a1) > at(a) && at(a2) > at(a), true);
    // b has exactly one child, so b1 must sit directly next to it in the order.
    EXPECT_EQ(std::abs(at(b1) - at(b)), 1);

    // The filtered walk skips the owner's node, passive nodes and nodes not in use, but walks under them.
    SimulationSystem owner{};
    // Three nodes should be dropped: a as the owner's own node, b through its added category bit
    // 0x10, and a2 through its cleared 0x8000 bit. Their children a1 and b1 must still be visited.
    owner.nodes[0] = a;
    owner.nodes[1] = owner.nodes[2] = qCollisionNodeInvalid();
    qCollisionNodeCategories(b) |= 0x10;
    qCollisionNodeState(a2) &= ~0x8000u;
    got.clear();
    qCollisionNodeVisitTree(&owner, r, Record, &got);
    std::vector<uint32_t> filtered;
    for (uint32_t word : want)
        if (word != qCollisionNodeWord(a) && word != qCollisionNodeWord(b) && word != qCollisionNodeWord(a2))
            filtered.push_back(word);
    EXPECT_EQ(got, filtered);

    // The filter record comes from the first live node.
    SimSystemFilter f{};
    // Slots 0 and 1 are now invalid, so the filter is read from slot 2: b1's categories 0x44 and
    // exclusions 0x5.
    qCollisionNodeCategories(b1) = 0x44;
    qCollisionNodeExcludes(b1) = 0x5;
    owner.nodes[0] = qCollisionNodeInvalid();
    owner.nodes[2] = b1;
    qSimSystemGetFilter(&f, &owner);
    EXPECT_EQ(f.categories, 0x44u);
    EXPECT_EQ(f.exclusions, 0x5u);
}

TEST_F(SimSystemHelpers, BodyLocalPoseIsRelativeToTheObject)
{
    store[0].position = {1, 2, 3, 1};
    store[0].orientation = {0, 0, 0.6f, 0.8f};
    store[0].system = &s;
    SimAttachedObject object{};
    object.position = {1, 0, 0, 1};
    object.orientation = {0, 0, 0, 1};
    Vec4 p;
    Quaternion q;
    // The object has no rotation, so the local position is body minus object: (1,2,3) - (1,0,0) =
    // (0,2,3). The body's orientation (0, 0, 0.6, 0.8) passes through unchanged.
    qSimSystemBodyLocalPose(&store[0], &object, p, q);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, 3.0f);
    EXPECT_FLOAT_EQ(q.z, 0.6f);
    EXPECT_FLOAT_EQ(q.w, 0.8f);
}

TEST_F(SimSystemHelpers, PoseDrivingJointMovesItsChildNode)
{
    // Model nodes: 0 hip (body A) -> 1 mid -> 2 knee (body B).
    NodeInstance nodes[3] = {};
    nodes[0].subtreeSize = 3;
    for (uint16_t i = 0; i < 3; ++i)
    {
        nodes[i].ownIndex = i;
        nodes[i].nameHash = 0x100u + i;
        nodes[i].orientation = {0, 0, 0, 1};
        nodes[i].parent = i ? &nodes[i - 1] : nullptr;
    }
    nodes[2].position = {0, 1, 0, 1};
    ActorInstance model;
    model.nodes = nodes;
    model.nodeCount = 3;
    BodyNodeLink linkA = {};
    linkA.flags = 0x11, linkA.model = &model, linkA.node = &nodes[0];
    BodyNodeLink linkB = {};
    linkB.flags = 0x11, linkB.model = &model, linkB.node = &nodes[2];
    store[0].nodeLink = &linkA;
    store[1].nodeLink = &linkB;
    store[1].orientation = {0, 0.6f, 0, 0.8f};
    const Vec4 anchorA = {0.5f, 0, 0, 1}, anchorB = {0, 0, 0, 1};
    // The ball joint joins A at local anchor (0.5,0,0) to B at its origin, with JointEnabled plus
    // 0x100. The positions set next put A's anchor at x 0.5 and B's at x 1, and qJointRefreshRows
    // brings the joint up to date with those positions.
    JointRow* j =
        qJointCreateBall(nullptr, &store[0], &store[1], &anchorA, &anchorB, JointEnabled | 0x100, 0);
    ASSERT_NE(j, nullptr);
    store[0].position = {0, 0, 0, 1};
    store[1].position = {1, 0, 0, 1};
    qJointRefreshRows(j);
    JointRow* joints[1] = {j};
    s.joints = joints;
    s.jointCount = 1;
    s.firstBody = nullptr; // only the joint's part here
    // With a null buffer the pose is written straight into the model nodes. Node 2 takes body B's
    // orientation (0, 0.6, 0, 0.8), linkB gains flag 0x80 and the attached object gains flag 0x4.
    qSimSystemApplyPose(&s, nullptr);
    EXPECT_FLOAT_EQ(nodes[2].orientation.y, 0.6f);
    EXPECT_FLOAT_EQ(nodes[2].orientation.w, 0.8f);
    EXPECT_EQ(nodes[2].position.x, 0.0f); // without 0x200 the position stays
    EXPECT_EQ(linkB.flags & 0x80, 0x80u);
    EXPECT_EQ(s.attached.flags & 0x4, 0x4u);

    // With 0x200 the node also moves by the anchors' separation: B's anchor at 1, A's at 0.5.
    j->flags |= 0x200;
    // The buffer holds one 48-byte record per model node, so node 2's record starts at byte 96.
    // Its position is in the first 16 bytes and a scale float sits at offset 32. Position x is the
    // node's 0 plus the 0.5 separation, and y keeps the node's 1.
    alignas(16) uint8_t buffer[3 * 48] = {};
    qSimSystemApplyPose(&s, buffer);
    Vec4 written;
    std::memcpy(&written, buffer + 2 * 48, 16);
    EXPECT_FLOAT_EQ(written.x, 0.5f);
    EXPECT_FLOAT_EQ(written.y, 1.0f);
    float scale;
    std::memcpy(&scale, buffer + 2 * 48 + 32, 4);
    EXPECT_EQ(scale, 1.0f);
    qJointRelease(j);
}

TEST_F(SimSystemHelpers, PositionIsTheModelRootWhenThereIsAnActor)
{
    // The first body's node sits at position (1, 0, 0) in the model's frame; the model is turned half about Y.
    store[0].position = {1, 2, 3, 1};
    s.position = {1, 0, 0, 1};
    ActorInstance model;
    model.position = {7, 8, 9, 1};
    model.orientation = {0, 1, 0, 0};
    struct Case
    {
        int32_t type;
        bool withActor;
        Vec4 expected;
    };
    const Case cases[] = {
        {2, false, {1, 2, 3, 1}}, // no model: position is not used
        {2, true, {2, 2, 3, 1}},  // less (1, 0, 0) turned half about Y
        {1, true, {2, 2, 3, 1}},
        {0, true, {7, 8, 9, 1}}, // an animated system is where its model is
    };
    // For types 1 and 2 with a model, the result is body 0's position less s.position turned by
    // the model's orientation. The half turn about Y sends (1,0,0) to (-1,0,0), so (1,2,3) -
    // (-1,0,0) = (2,2,3). Type 0 returns the model's own position, and w is 1 in every case.
    for (const Case& c : cases)
    {
        s.type = c.type;
        s.actor = c.withActor ? &model : nullptr;
        Vec4 out;
        qSimSystemGetPosition(&s, out, 0);
        EXPECT_FLOAT_EQ(out.x, c.expected.x) << "type " << c.type << " actor " << c.withActor;
        EXPECT_FLOAT_EQ(out.y, c.expected.y) << "type " << c.type << " actor " << c.withActor;
        EXPECT_FLOAT_EQ(out.z, c.expected.z) << "type " << c.type << " actor " << c.withActor;
        EXPECT_EQ(out.w, 1.0f);
    }
}

namespace
{
// Model nodes 0 hip (body A) -> 1 mid -> 2 knee (body B), a pose-driving ball joint between the first two
// bodies with B's anchor 0.5 beyond A's.
class SimSystemJointPose : public SimSystemHelpers
{
  protected:
    NodeInstance nodes[3] = {};
    ActorInstance model;
    BodyNodeLink linkA = {};
    BodyNodeLink linkB = {};
    JointRow* joint = nullptr;
    JointRow* joints[1] = {};

    // The base SetUp runs first, so the system already has its three bodies and invalid node
    // slots. The joint set-up from the earlier test then goes into fields, which later tests
    // change case by case. sizeScale starts at 1, meaning no scaling.
    void SetUp() override
    {
        SimSystemHelpers::SetUp();
        nodes[0].subtreeSize = 3;
        for (uint16_t i = 0; i < 3; ++i)
        {
            nodes[i].ownIndex = i;
            nodes[i].orientation = {0, 0, 0, 1};
            nodes[i].parent = i ? &nodes[i - 1] : nullptr;
        }
        nodes[2].position = {0, 1, 0, 1};
        model.nodes = nodes;
        model.nodeCount = 3;
        linkA.flags = 0x11, linkA.model = &model, linkA.node = &nodes[0];
        linkB.flags = 0x11, linkB.model = &model, linkB.node = &nodes[2];
        store[0].nodeLink = &linkA;
        store[1].nodeLink = &linkB;
        store[0].system = store[1].system = &s;
        const Vec4 anchorA = {0.5f, 0, 0, 1}, anchorB = {0, 0, 0, 1};
        joint = qJointCreateBall(nullptr, &store[0], &store[1], &anchorA, &anchorB, JointEnabled | 0x100, 0);
        ASSERT_NE(joint, nullptr);
        store[0].position = {0, 0, 0, 1};
        store[1].position = {1, 0, 0, 1};
        qJointRefreshRows(joint);
        joints[0] = joint;
        s.joints = joints;
        s.jointCount = 1;
        s.firstBody = nullptr;
        s.sizeScale = 1.0f;
    }
    // The joint is released only if it exists, because the ASSERT in SetUp can return before the
    // joint is created.
    void TearDown() override
    {
        if (joint)
            qJointRelease(joint);
    }
};
} // namespace

TEST_F(SimSystemJointPose, AngleScalesWorkOnTheEulerAngles)
{
    const float x = 0.4f, y = 0.3f, z = 0.2f;
    // The pose scales each Euler angle by poseAngleScale before rebuilding the quaternion. Scales
    // (0.5, 2, 1) therefore give the quaternion for angles (0.2, 0.6, 0.2), and all-zero scales
    // give the identity.
    qmQuatFromEulerYXZ(store[1].orientation, x, y, z);
    struct Case
    {
        float scale[3];
        Quaternion expected;
    };
    Case cases[] = {
        {{1, 1, 1}, store[1].orientation}, // untouched, bit for bit
        {{0.5f, 2, 1}, {}},
        {{0, 0, 0}, {0, 0, 0, 1}},
    };
    qmQuatFromEulerYXZ(cases[1].expected, x * 0.5f, y * 2, z);
    for (const Case& c : cases)
    {
        // The scales are copied into the joint for each case. The resulting orientation is read
        // from node 2, the node linked to body B.
        std::copy(c.scale, c.scale + 3, joint->poseAngleScale);
        qSimSystemApplyPose(&s, nullptr);
        const Quaternion& q = nodes[2].orientation;
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f) << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f) << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f) << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f) << c.scale[0] << " " << c.scale[1] << " " << c.scale[2];
    }
    std::fill(joint->poseAngleScale, joint->poseAngleScale + 3, 1.0f);
    qSimSystemApplyPose(&s, nullptr);
    // With unit scales the node must match B's orientation exactly. memcmp is used instead of a
    // tolerance to check that.
    EXPECT_EQ(std::memcmp(&nodes[2].orientation, &store[1].orientation, sizeof(Quaternion)), 0);
}

TEST_F(SimSystemJointPose, ScaledSystemsMoveNodesByTheUnscaledSeparation)
{
    // Bit 0x200 makes the pose move node 2 by the anchors' separation of 0.5. With 0x20000 set,
    // that separation is divided by sizeScale: 0.5 / 2 = 0.25 and 0.5 / 0.5 = 1.
    joint->flags |= 0x200;
    struct Case
    {
        uint32_t flags;
        float sizeScale;
        float expectedX;
    };
    const Case cases[] = {
        {0, 2.0f, 0.5f},       // not marked scaled: the separation as it is
        {0x20000, 2.0f, 0.25f}, // scaled twice up: half the separation
        {0x20000, 0.5f, 1.0f},
    };
    for (const Case& c : cases)
    {
        s.flags = c.flags;
        s.sizeScale = c.sizeScale;
        qSimSystemApplyPose(&s, nullptr);
        EXPECT_FLOAT_EQ(nodes[2].position.x, c.expectedX) << std::hex << c.flags << " " << c.sizeScale;
        EXPECT_FLOAT_EQ(nodes[2].position.y, 1.0f);
        // The node is put back after each case, so one case's move does not add to the next.
        nodes[2].position = {0, 1, 0, 1};
    }
}

TEST_F(SimSystemJointPose, MovingSystemsHandTheirObjectToThePhysicsOnce)
{
    std::unique_ptr<SimulationWorld> world(new SimulationWorld);
    // The world is zeroed byte for byte after allocation, and only frameTime is set, to 0.5.
    std::memset(static_cast<void*>(world.get()), 0, sizeof *world);
    world->frameTime = 0.5f;
    struct Case
    {
        int32_t type;
        bool inWorld;
        float timerBefore;
        uint32_t expectedFlag;
        float expectedTimer;
    };
    const Case cases[] = {
        {0, true, 0.0f, 0, 0.0f},   {1, true, 0.0f, 0, 0.0f},    {2, true, 0.0f, 0x20, 30.0f},
        {4, true, 0.0f, 0x20, 30.0f}, {2, true, 5.0f, 0, 5.0f}, // already stepped: left alone
        {2, false, 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        s.type = c.type;
        s.world = c.inWorld ? world.get() : nullptr;
        // The attached flags and timer are reset before each call, so each case sees only what its
        // own call did.
        s.attached.flags = 0;
        s.attached.timer = c.timerBefore;
        qSimSystemApplyPose(&s, nullptr);
        EXPECT_EQ(s.attached.flags & 0x20, c.expectedFlag) << "type " << c.type << " timer " << c.timerBefore;
        EXPECT_EQ(s.attached.timer, c.expectedTimer) << "type " << c.type << " timer " << c.timerBefore;
    }
}

namespace
{
// Stride callback for BuiltActor; it returns 0 for every argument.
uint32_t ShNoVertexStrides(uint8_t, uint32_t)
{
    return 0;
}
} // namespace

TEST_F(SimSystemJointPose, SeparationMovesTheAnimatedPositionNotLastFramesOne)
{
    // The same three nodes in a model whose only animation keeps the knee at (0, 2, 0).
    ActorImageBuilder b;
    const uint32_t hip = b.AddNode(3, "hip", 0);
    const uint32_t mid = b.AddNode(3, "mid", 1, hip);
    const uint32_t knee = b.AddNode(3, "knee", 2, mid);
    b.SetRange(knee, ActorImageBuilder::Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const uint32_t rest = b.AddAnim("rest", 3, 10, 0, 3);
    b.SetKeys(b.SetTracks(rest, 2), ActorImageBuilder::Position, {3, 10}, {0, 4, 0, 0, 4, 0});
    BuiltActor built(b, ShNoVertexStrides);
    NodeInstance& kneeNode = built.nodes[2];
    // Both links now point into the built model's instance, so the pose reads that model's
    // animated node state.
    linkA.model = linkB.model = &built.instance;
    linkA.node = &built.nodes[0];
    linkB.node = &kneeNode;
    struct Case
    {
        uint32_t flags;
        Vec4 expected; // B's anchor lies 0.5 along x beyond A's
    };
    const Case cases[] = {
        {0x200, {0.5f, 2, 0, 1}},
        {0x10000000, {0.5f, 2, 0, 1}},
        {0, {7, 7, 7, 1}}, // no separation: the node's own position stays
    };
    for (const Case& c : cases)
    {
        // Each case clears both 0x200 and 0x10000000 and then sets only its own bit. This shows
        // that either bit alone applies the 0.5 separation.
        joint->flags = (joint->flags & ~0x10000200u) | c.flags;
        // The result (0.5, 2, 0) depends only on the animated knee position plus the separation,
        // not on this stale (7,7,7). Running a second frame with the same result shows the move is
        // not stacked on the previous frame's write.
        kneeNode.position = {7, 7, 7, 1}; // last frame's write
        for (int frame = 0; frame < 2; ++frame) // a second frame does not move it again
        {
            qSimSystemApplyPose(&s, nullptr);
            EXPECT_FLOAT_EQ(kneeNode.position.x, c.expected.x) << std::hex << c.flags << " frame " << frame;
            EXPECT_FLOAT_EQ(kneeNode.position.y, c.expected.y) << std::hex << c.flags << " frame " << frame;
            EXPECT_FLOAT_EQ(kneeNode.position.z, c.expected.z) << std::hex << c.flags << " frame " << frame;
        }
    }
}
