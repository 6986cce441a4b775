// Rag dolls built from an animated model's description: system kinds by description type, root-driven and
// compound bodies, per-body types, controllers, refused descriptions, and a rag doll made through the services.
#include "physics/dynamics/qSimSystemFromActor.h"

#include "SimDataWriter.h"
#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkResourceTable.h"
#include "physics/collision/CollisionNode.h"
#include "physics/DynamicsSimulationServices.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationData.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimSystemHelpers.h"
#include "physics/dynamics/qSimSystemModes.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Brings up the collision pools, the world layer and the simulation services, and provides a
// three-node model whose nodes, hashed 11, 22 and 33, are chained parent to child at heights 2, 1
// and 0.
class RagdollBuild : public testing::Test
{
  protected:
    void SetUp() override
    {
        // The pools come first; TearDown shuts them down last, after every system made here is
        // destroyed.
        ASSERT_EQ(qCollisionPoolsInit(4, 64, 0, 0, nullptr), 1);
        // Installing the world layer overwrites SimWorldHooks, so the old hooks are kept here and
        // put back in TearDown.
        saved_ = SimWorldHooks;
        qSimulationWorldLayerInstall();
        sim = std::make_unique<DynamicsSimulationServices>();
        // Installed globally for Sim(); TearDown uninstalls the services before freeing the
        // object.
        InstallSimulationServices(sim.get());
        actor.root = qmIdentityMatrix;
        actor.unscaledRoot = qmIdentityMatrix;
        for (int i = 0; i < 3; ++i)
        {
            std::memset(static_cast<void*>(&nodes[i]), 0, sizeof nodes[i]);
            // Hashes 11, 22 and 33 are the node keys the descriptions name.
            nodes[i].nameHash = uint32_t(11 * (i + 1));
            nodes[i].world = qmIdentityMatrix;
            // Each node sits one unit below its parent: y = 2, 1, 0.
            nodes[i].world.m[3][1] = float(2 - i);
            nodes[i].parent = i ? &nodes[i - 1] : nullptr;
        }
        // The root's subtree covers all three nodes.
        nodes[0].subtreeSize = 3;
        actor.nodes = nodes;
        actor.nodeCount = 3;
        actor.physicsStepTime = 1.0f;
    }
    void TearDown() override
    {
        // Systems are destroyed before the node physics and the pools they may use.
        for (SimulationSystem* s : made)
            qSimSystemDestroy(s);
        // The model's nodes keep the joint limits a description gave them; the test's model frees them.
        for (NodeInstance& n : nodes)
            qActorFreeNodePhysics(&n);
        InstallSimulationServices(nullptr);
        sim.reset();
        SimWorldHooks = saved_;
        qCollisionPoolsShutdown();
    }

    // A head over a trunk at the model's nodes 11 and 22, joined by a ball joint.
    void TwoBodies(int32_t type)
    {
        // The description type decides which system kind is built.
        w.kind = type;
        w.AddSphere(2.0f, 0, 0, 0, 0.25f);
        w.AddBox(6.0f, 0.3f, 0.5f, 0.2f);
        w.AddBody(0, 0, 2, 0, 1, 11, 22);
        w.AddBody(1, 0, 1, 0, 2, 22, 33);
        w.AddJoint(JointBall, 0, 1, {0, 1.6f, 0, 1}, {0, 1.6f, 0});
    }

    // Serializes the writer, checks it into a view and builds a system with no world, userData 7
    // and the given size scale; only non-null results are kept for destruction.
    SimulationSystem* Build(float sizeScale = 1.0f, ActorInstance* a = nullptr)
    {
        bytes = w.Build();
        view = qSimDataView(bytes.data(), uint32_t(bytes.size()));
        // A null base means the bytes did not pass the view's check.
        EXPECT_NE(view.base, nullptr);
        SimulationSystem* s = qSimSystemCreateFromDescription(nullptr, &view, 0, 1.0f, a, 0, 7, sizeScale);
        if (s)
            made.push_back(s);
        return s;
    }

    std::unique_ptr<DynamicsSimulationServices> sim;
    SimWorldOps saved_{};
    ActorInstance actor;
    NodeInstance nodes[3];
    SimDataWriter w;
    std::vector<uint8_t> bytes;
    SimDataView view;
    std::vector<SimulationSystem*> made;
};
} // namespace

// Types 0 and 2 give kind 1, type 1 gives kind 2, type 3 gives kind 4, and type 4 builds nothing;
// type 3 alone keeps size scale 1 instead of the 2 passed, and alone sets dragSwitch 2.
TEST_F(RagdollBuild, DescriptionTypesChooseTheSystemKind)
{
    struct Case
    {
        int32_t type;
        int32_t kind; // 0: none
        float sizeScale;
        uint32_t dragSwitch;
    } cases[] = {{0, 1, 2.0f, 0}, {1, 2, 2.0f, 0}, {2, 1, 2.0f, 0}, {3, 4, 1.0f, 2}, {4, 0, 0.0f, 0}};
    for (const Case& c : cases)
    {
        // A fresh writer for each case, since TwoBodies appends to it.
        w = SimDataWriter{};
        TwoBodies(c.type);
        w.flags = 0; // bodies midway between their two nodes
        SimulationSystem* s = Build(2.0f, &actor);
        ASSERT_EQ(s != nullptr, c.kind != 0) << "type " << c.type;
        if (!s)
            continue;
        EXPECT_EQ(s->kind, c.kind) << "type " << c.type;
        EXPECT_EQ(s->sizeScale, c.sizeScale) << "type " << c.type;
        EXPECT_EQ(s->dragSwitch, c.dragSwitch) << "type " << c.type;
        EXPECT_EQ(s->userData, 7u);
        EXPECT_EQ(s->flags & 0x300u, 0x200u) << "free bodies unless a mode is asked for";
        EXPECT_EQ(s->flags & 0x100000u, 0x100000u);
        EXPECT_EQ(s->bodyCount, 2);
        EXPECT_EQ(s->jointCount, 1);
        EXPECT_EQ(s->actor, &actor);
        for (int32_t i = 0; i < s->bodyCount; ++i)
        {
            ASSERT_NE(s->bodies[i], nullptr);
            EXPECT_EQ(s->bodies[i]->system, s);
            ASSERT_NE(s->bodies[i]->nodeLink, nullptr);
            // Body i links to model node i, and body 1's parent body is body 0, following the node
            // chain.
            EXPECT_EQ(s->bodies[i]->nodeLink->node, &nodes[i]);
        }
        EXPECT_EQ(s->bodies[1]->nodeLink->parentBody, s->bodies[0]);
        // Type 1 is the soft rag doll: its joints are solved as one block.
        EXPECT_EQ(s->jointBlock != nullptr, c.type == 1) << "type " << c.type;
    }
    // The actor is back where it stood.
    EXPECT_EQ(actor.position.w, 1.0f);
    EXPECT_EQ(actor.orientation.w, 1.0f);
}

// With a root record and one body, the system takes the 0x100 mode and keeps that body as
// rootBody, apart from the body list, so bodyCount is 0.
TEST_F(RagdollBuild, RootRecordAloneMakesARootDrivenSystem)
{
    w.flags = SimDataHasRoot | SimDataNoFollow;
    w.AddSphere(1.0f, 0, 0, 0, 0.5f);
    w.AddBody(0, 0, 1, 0, 9, 11);
    SimulationSystem* s = Build();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags & 0x300u, 0x100u);
    EXPECT_EQ(s->bodyCount, 0);
    ASSERT_NE(s->rootBody, nullptr);
    EXPECT_EQ(s->rootBody->flags & 0x2000100u, 0u);
    EXPECT_EQ(s->flags & 0x100000u, 0u);
}

// Each chained sphere names the next entry, and the four become one compound geometry whose mass
// of 4 is the sum of the four unit masses.
TEST_F(RagdollBuild, FourChainedShapesMakeOneCompoundBody)
{
    w.AddSphere(1.0f, 0, 0, 0, 0.2f, SimEntryChain, 1);
    w.AddSphere(1.0f, 0, 0.5f, 0, 0.2f, SimEntryChain, 2);
    w.AddSphere(1.0f, 0, 1.0f, 0, 0.2f, SimEntryChain, 3);
    w.AddSphere(1.0f, 0, 1.5f, 0, 0.2f);
    w.AddBody(0, 0, 0, 0, 1);
    SimulationSystem* s = Build();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->bodyCount, 1);
    ASSERT_NE(s->bodies[0]->geometry, nullptr);
    EXPECT_EQ(s->bodies[0]->geometry->shapeType, ShapeCompound);
    EXPECT_NEAR(s->bodies[0]->geometry->mass, 4.0f, 1e-5f);
}

TEST_F(RagdollBuild, ABodyWithItsOwnTypeIsSimulatedInAnAnimatedSystem)
{
    TwoBodies(0);
    // Byte 52 of body 1's record carries its own-type bits.
    w.bodies[1][52] = SimBodyOwnType | SimBodyWaterType;
    // The global default type is changed for this one build and restored right after it, before
    // any assert can end the test early.
    const int32_t savedType = SimSystemDefaultType;
    SimSystemDefaultType = 0; // made animated
    SimulationSystem* s = Build(1.0f, &actor);
    SimSystemDefaultType = savedType;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 0);
    EXPECT_EQ(s->bodies[0]->flags & 0xC00u, 0xC00u) << "type 0: driven by the animation";
    EXPECT_EQ(s->bodies[1]->flags & 0xD00u, 0u) << "its own type 6: simulated";
}

TEST_F(RagdollBuild, MovingAndTurningTheSystemCarriesItsActor)
{
    // A rag doll built at the origin, moved to (5, 0, -2) and turned a quarter about y: its free bodies turn about
    // the system position and arrive with it, and its actor stands and faces where the system went. Both the
    // animated system (positioned by its actor) and the simulated ones.
    const int32_t savedType = SimSystemDefaultType;
    // Each default type is tried, so both the animated system and the simulated ones are covered.
    for (int32_t type : {0, 1, 2})
    {
        SimSystemDefaultType = type;
        w = SimDataWriter{};
        TwoBodies(0);
        actor.position = {0, 0, 0, 1};
        actor.orientation = {0, 0, 0, 1};
        SimulationSystem* s = Build(1.0f, &actor);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->flags & 0x200u, 0x200u);
        Vec4 centre;
        // The centre and the body poses are taken before moving, as the reference for the expected
        // results.
        qSimSystemGetPosition(s, centre, 0);
        Vec4 start[2];
        Quaternion startTurn[2];
        for (int32_t i = 0; i < 2; ++i)
        {
            start[i] = s->bodies[i]->position;
            startTurn[i] = s->bodies[i]->orientation;
        }
        Quaternion system;
        qSimSystemGetOrientation(s, system);
        const Vec4 at = {5.0f, 0.0f, -2.0f, 1.0f};
        Quaternion turn, conjugate, change;
        // A quarter turn about y, in radians.
        qmQuatRotationY(turn, 1.5707964f);
        ASSERT_EQ(qSimSystemSetPosition(s, at, 1, 0), 1);
        ASSERT_EQ(qSimSystemSetTransform(s, turn, 0, 0), 1);
        // change = conj(system) * turn is the rotation from the system's starting orientation to
        // the new one; each body's offset from the centre is turned by it and added to the new
        // position.
        qmQuatConjugate(conjugate, system);
        qmQuatMultiply(change, conjugate, turn);
        for (int32_t i = 0; i < 2; ++i)
        {
            Vec4 want;
            qmQuatRotateVector(want, change,
                               {start[i].x - centre.x, start[i].y - centre.y, start[i].z - centre.z, 0.0f});
            const Vec4& p = s->bodies[i]->position;
            EXPECT_NEAR(p.x, at.x + want.x, 1e-4f) << "type " << type << " body " << i;
            EXPECT_NEAR(p.y, at.y + want.y, 1e-4f) << "type " << type << " body " << i;
            EXPECT_NEAR(p.z, at.z + want.z, 1e-4f) << "type " << type << " body " << i;
            Quaternion o;
            qmQuatMultiply(o, startTurn[i], change);
            const Quaternion& got = s->bodies[i]->orientation;
            // Orientations match when |dot| is 1, which counts q and -q as the same rotation.
            EXPECT_NEAR(std::fabs(o.x * got.x + o.y * got.y + o.z * got.z + o.w * got.w), 1.0f, 1e-4f)
                << "type " << type << " body " << i;
        }
        // The actor takes the system's position and turn exactly.
        EXPECT_EQ(actor.position.x, at.x) << "type " << type;
        EXPECT_EQ(actor.position.z, at.z) << "type " << type;
        EXPECT_EQ(actor.orientation.y, turn.y) << "type " << type;
        EXPECT_EQ(actor.orientation.w, turn.w) << "type " << type;
    }
    SimSystemDefaultType = savedType;
}

TEST_F(RagdollBuild, RefusedDescriptionsBuildNothing)
{
    // No bodies and no root record: only the joint limits reach the model.
    w.AddNode(22, 0, {0.1f, 0.2f, 0.3f, 0.4f});
    // The description holds only a joint-limit node record, so no system comes back.
    EXPECT_EQ(Build(1.0f, &actor), nullptr);
    // Without a checked view.
    EXPECT_EQ(qSimSystemCreateFromDescription(nullptr, nullptr, 0, 1.0f, nullptr, 0, 0, 1.0f), nullptr);
    // A default view that was never checked is refused by the actor path as well.
    SimDataView empty;
    EXPECT_EQ(qSimSystemCreateFromActor(0, 0, nullptr, 1, &empty, 1.0f, nullptr, 0, 0, 1.0f), nullptr);
}

// The services build a kind-2 system from the model's description, add it as simulated to a world
// and step it for half a second in 30 steps of 1/60; the head must drop by more than 0.5.
TEST_F(RagdollBuild, TheServicesMakeARagDollThatFallsInItsWorld)
{
    TwoBodies(1);
    bytes = w.Build();
    SimRagdollModel model{&actor, bytes.data(), uint32_t(bytes.size()), 0};
    SimSystemSetup setup{};
    setup.kind = 2;
    setup.model = &model;
    setup.position = {0, 3, 0, 1};
    setup.rotation = {0, 0, 0, 1};
    SimulationWorld* world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
    ASSERT_NE(world, nullptr);
    Sim().SetScale(world, 3, 1.0f, 1.0f, 30.0f, 1.0f / 120.0f);
    SimulationSystem* s = Sim().SystemCreate(setup);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 2);
    ASSERT_EQ(Sim().SystemBodyCount(s), 2);
    Sim().SystemSetType(s, 6); // simulated
    Sim().AddSystem(world, s);
    SimulationBody* head = Sim().SystemBody(s, 0);
    const float startY = Sim().BodyPosition(head).y;
    for (int i = 0; i < 30; ++i)
        Sim().StepWorld(world, 1.0f / 60.0f);
    EXPECT_LT(Sim().BodyPosition(head).y, startY - 0.5f);
    Sim().RemoveSystem(world, s);
    Sim().SystemDestroy(s);
    Sim().DestroyWorld(world);

    // A damaged description, or none, makes nothing.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 120);
    SimRagdollModel damaged{&actor, cut.data(), uint32_t(cut.size()), 0};
    setup.model = &damaged;
    EXPECT_EQ(Sim().SystemCreate(setup), nullptr);
    setup.model = nullptr;
    EXPECT_EQ(Sim().SystemCreate(setup), nullptr);
}

// Per the table, types 0 and 1 take the ball joint out of the world and type 2 puts it in; type 6
// puts it in unless 0x1000 is set without 0x10000, and type 3 with 0x1000 keeps it in.
TEST_F(RagdollBuild, TypeChangesTakeJointsInAndOutOfTheWorld)
{
    TwoBodies(0);
    bytes = w.Build();
    SimRagdollModel model{&actor, bytes.data(), uint32_t(bytes.size()), 0};
    SimSystemSetup setup{};
    setup.kind = 2;
    setup.model = &model;
    setup.position = {0, 0, 0, 1};
    setup.rotation = {0, 0, 0, 1};
    SimulationWorld* world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
    ASSERT_NE(world, nullptr);
    SimulationSystem* s = Sim().SystemCreate(setup);
    ASSERT_NE(s, nullptr);
    Sim().AddSystem(world, s);
    ASSERT_EQ(s->jointCount, 1);
    JointRow* joint = s->joints[0];
    const struct
    {
        int32_t type;
        uint32_t flags;
        bool inWorld;
    } cases[] = {{2, 0, true},       {0, 0, false},           {6, 0, true}, {6, 0x1000, false},
                 {6, 0x11000, true}, {1, 0, false},           {3, 0x1000, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " flags " << c.flags);
        // Only the two tested bits are replaced; the system's other flags stay.
        s->flags = (s->flags & ~0x11000u) | c.flags;
        Sim().SystemSetType(s, c.type);
        EXPECT_EQ(joint->world == world, c.inWorld);
    }
    // A root-driven system keeps its joints out of the world.
    s->flags = (s->flags & ~0x11000u & ~uint32_t(SimSystemFreeBodies)) | SimSystemRootDriven;
    Sim().SystemSetType(s, 2);
    EXPECT_NE(joint->world, world);
    Sim().RemoveSystem(world, s);
    Sim().SystemDestroy(s);
    Sim().DestroyWorld(world);
}

// A root record plus two bodies starts in the free-bodies mode; switching to 0x100 places the root
// on the actor and stops it, and switching back leaves it where it is.
TEST_F(RagdollBuild, BecomingRootDrivenPutsTheRootAtTheActor)
{
    w.flags = SimDataHasRoot | SimDataNoFollow;
    w.AddSphere(1.0f, 0, 0, 0, 0.3f);
    w.AddSphere(2.0f, 0, 0, 0, 0.25f);
    w.AddBody(0, 0, 2, 0, 9, 11);
    w.AddBody(1, 0, 1, 0, 1, 22);
    SimulationSystem* s = Build(1.0f, &actor);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->rootBody, nullptr);
    EXPECT_EQ(s->flags & 0x300u, 0x200u);
    SimulationWorld* world = Sim().CreateWorld({16, 0x0C, 256, 8, 0, 0});
    ASSERT_NE(world, nullptr);
    qSimulationAddSystem(world, s, qCollisionNodeInvalid());
    SimulationBody* root = s->rootBody;
    // A nonzero velocity, so that its reset is visible.
    root->linearVelocity = {1, 2, 3, 1};
    actor.position = {5, 1, -2, 1};
    Quaternion turn;
    qmQuatFromAxisAngle(turn, {0, 1, 0, 1}, 0.5f);
    actor.orientation = turn;
    // Mask 0x300 with value 0x100: only the mode bits change.
    qSimSystemSetFlags(s, 0x300, 0x100);
    EXPECT_EQ(s->flags & 0x300u, 0x100u);
    EXPECT_EQ(s->firstBody, root);
    Vec4 origin;
    qBodyGetPosition(root, origin, BodyRefOrigin);
    EXPECT_NEAR(origin.x, 5.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 1.0f, 1e-5f);
    EXPECT_NEAR(origin.z, -2.0f, 1e-5f);
    // Compared by magnitude, since the quaternion's sign may differ.
    EXPECT_NEAR(std::fabs(root->orientation.y), std::fabs(turn.y), 1e-5f);
    EXPECT_EQ(root->linearVelocity.x, 0.0f);
    // Back to free bodies: the root stays where it is.
    qSimSystemSetFlags(s, 0x300, 0x200);
    qBodyGetPosition(root, origin, BodyRefOrigin);
    EXPECT_NEAR(origin.x, 5.0f, 1e-5f);
    qSimulationRemoveSystem(world, s);
    Sim().DestroyWorld(world);
}

// Generators name their body by index or, with SimDataByKey, by node hash; the build must give the
// same attachments either way.
TEST_F(RagdollBuild, ControllersAreBuiltAndAttachedByIndexOrByNodeHash)
{
    for (bool byHash : {false, true})
    {
        SCOPED_TRACE(byHash ? "by node hash" : "by index");
        w = SimDataWriter{};
        TwoBodies(0);
        if (byHash)
        {
            // In key mode, the shape records and the joint's two body fields carry node hashes 11
            // and 22 in place of indices.
            w.flags |= SimDataByKey;
            SimDataWriter::Put32(w.shapes[0], 16, 11);
            SimDataWriter::Put32(w.shapes[1], 16, 22);
            SimDataWriter::PutI(w.joints[0], 4, 11);
            SimDataWriter::PutI(w.joints[0], 8, 22);
        }
        w.AddGenerator(6, byHash ? 22 : 1, 40);
        w.AddGenerator(3, byHash ? 11 : 0, 41); // not a kind a description builds
        w.AddGenerator(5, byHash ? 11 : 0, 42);
        w.AddGenerator(4, byHash ? 11 : 0, 43);
        SimulationSystem* s = Build(1.0f, &actor);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->bodyCount, 2);
        EXPECT_EQ(s->jointCount, 1);
        ASSERT_EQ(s->generatorCount, 4);
        const struct
        {
            int slot;
            int32_t kind;
            int body; // -1: none
        } want[] = {{0, 6, 1}, {1, 0, -1}, {2, 5, 0}, {3, 4, 0}};
        // Slot order follows the description: the kind-3 generator keeps its slot but stays null,
        // and ids 40 to 43 follow the slots.
        for (const auto& c : want)
        {
            SimulationForceGenerator* k = s->generators[c.slot];
            if (c.body < 0)
            {
                EXPECT_EQ(k, nullptr) << "slot " << c.slot;
                continue;
            }
            ASSERT_NE(k, nullptr) << "slot " << c.slot;
            EXPECT_EQ(k->kind, c.kind);
            EXPECT_EQ(k->generatorId, 40 + c.slot);
            EXPECT_EQ(k->owner, 3) << "enabled, owning its memory";
            EXPECT_EQ(k->body, s->bodies[c.body]);
            // The generator must also appear on its body's controllers list.
            bool listed = false;
            for (SimulationForceGenerator* at = s->bodies[c.body]->controllers; at; at = at->next)
                listed = listed || at == k;
            EXPECT_TRUE(listed) << "slot " << c.slot;
        }
    }
}

// Body 1 is swapped for a sphere or a capsule; its mass and the world position of the joint's
// anchor B must stay as before.
TEST_F(RagdollBuild, ABodyTurnedIntoASphereOrCapsuleKeepsMassAndJointAnchors)
{
    const struct
    {
        const char* name;
        float halfHeight;
        int lying;
        int32_t shape;
    } cases[] = {{"sphere", 0.0f, 0, ShapeSphere},
                 {"upright capsule", 0.4f, 0, ShapeOrientedCapsule},
                 {"lying capsule", 0.4f, 1, ShapeOrientedCapsule}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        w = SimDataWriter{};
        TwoBodies(2);
        SimulationSystem* s = Build();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->jointCount, 1);
        SimulationBody* b = s->bodies[1];
        JointRow* j = s->joints[0];
        // Anchor B in world space: the local anchor turned by the body's rotation, plus the body's
        // position.
        auto worldAnchor = [&] {
            Vec4 turned;
            qmMatRotateVector(turned, b->rotation, j->localAnchorB);
            return Vec4{b->position.x + turned.x, b->position.y + turned.y, b->position.z + turned.z, 1.0f};
        };
        const Vec4 before = worldAnchor();
        const float mass = b->geometry->mass;
        ASSERT_EQ(qSimSystemSetBodySphere(s, 1, 0.3f, c.halfHeight, {0.2f, 0.1f, 0, 1}, c.lying, nullptr), b);
        ASSERT_NE(b->geometry, nullptr);
        EXPECT_EQ(b->geometry->shapeType, c.shape);
        EXPECT_NEAR(b->geometry->mass, mass, 1e-5f);
        const Vec4 after = worldAnchor();
        EXPECT_NEAR(after.x, before.x, 1e-5f);
        EXPECT_NEAR(after.y, before.y, 1e-5f);
        EXPECT_NEAR(after.z, before.z, 1e-5f);
        if (c.shape == ShapeOrientedCapsule)
        {
            const auto* data = static_cast<const ShapeOrientedCylinderData*>(b->geometry->shapeData);
            // A lying capsule gets a turned orientation and an upright one the identity; the
            // stored height is the half height passed.
            EXPECT_EQ(data->orientation.x, c.lying ? -0.71f : 0.0f);
            EXPECT_EQ(data->orientation.w, c.lying ? 0.71f : 1.0f);
            EXPECT_EQ(data->height, c.halfHeight);
        }
        // Index 2 is past the two bodies, and a negative radius is refused; both return null.
        EXPECT_EQ(qSimSystemSetBodySphere(s, 2, 0.3f, 0.0f, {0, 0, 0, 1}, 0, nullptr), nullptr);
        EXPECT_EQ(qSimSystemSetBodySphere(s, 0, -1.0f, 0.0f, {0, 0, 0, 1}, 0, nullptr), nullptr);
    }
}

// With massScale 2, types 0 and 1 freeze body 1, set 0x100000 and double its mass; types 6 and 3
// unfreeze it and restore the original mass, so switching back and forth does not compound the
// scale.
TEST_F(RagdollBuild, AnimatedBodiesAreFrozenAndCarryTheMassScale)
{
    TwoBodies(0);
    SimulationSystem* s = Build(1.0f, &actor);
    ASSERT_NE(s, nullptr);
    s->massScale = 2.0f;
    SimulationBody* b = s->bodies[1];
    const float mass = b->geometry->mass;
    const struct
    {
        int32_t type;
        bool frozen;
        float massFactor;
    } steps[] = {{6, false, 1.0f}, {0, true, 2.0f}, {1, true, 2.0f}, {3, false, 1.0f}, {6, false, 1.0f}};
    for (const auto& c : steps)
    {
        SCOPED_TRACE(c.type);
        qSimSystemChangeType(s, c.type, nullptr, 0, 0);
        EXPECT_EQ((b->flags & BodyFrozen) != 0, c.frozen);
        EXPECT_EQ((b->flags & 0x100000u) != 0, c.frozen) << "mass scaled while driven";
        EXPECT_NEAR(b->geometry->mass, mass * c.massFactor, 1e-4f);
    }
}

// The description is registered as a loaded resource under a name hash; a model with no bytes
// finds it by that hash, while a neighbouring hash or 0 finds nothing.
TEST_F(RagdollBuild, TheServicesTakeTheDescriptionFromItsLoadedSimulationData)
{
    TwoBodies(1);
    bytes = w.Build();
    SimulationDataResource record;
    record.nameHash = 0x5A17DA7Au;
    record.type = 14;
    record.view = qSimDataView(bytes.data(), uint32_t(bytes.size()));
    qkAddResource(&record, 0, uint32_t(bytes.size()), 0);
    SimSystemSetup setup{};
    setup.kind = 2;
    setup.position = {0, 3, 0, 1};
    setup.rotation = {0, 0, 0, 1};
    const struct
    {
        uint32_t name;
        bool made;
    } cases[] = {{0x5A17DA7Au, true}, {0x5A17DA7Bu, false}, {0u, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // With no bytes and a zero size, only the name hash can locate the description.
        SimRagdollModel model{&actor, nullptr, 0, c.name};
        setup.model = &model;
        SimulationSystem* s = Sim().SystemCreate(setup);
        EXPECT_EQ(s != nullptr, c.made);
        if (!s)
            continue;
        EXPECT_EQ(Sim().SystemBodyCount(s), 2);
        Sim().SystemDestroy(s);
    }
    qkReleaseResource(&record);
}
