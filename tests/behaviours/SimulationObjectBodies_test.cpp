// Simulation objects' further bodies and shared state over the recording double: companion and
// sub-bodies, copied state, the material search, contacts with a system, system settings and the
// controller's turn about a pivot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RecordingSimulation.h"
#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/SimulationBodyController.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
using Rows = std::vector<std::string>;

// The stored sub-body record: local position, then local rotation, then unread words.
void SobtRecord(std::vector<uint8_t>* bytes, Vec4 position, Quaternion rotation)
{
    // Each call appends one record. The buffer grows by SimSubBodyRecordBytes filled with 0xEE,
    // then position is written at offset 0 and rotation at offset 16, 16 bytes each, leaving the
    // rest of the record as filler.
    const size_t at = bytes->size();
    bytes->resize(at + SimSubBodyRecordBytes, 0xEE);
    std::memcpy(bytes->data() + at, &position, 16);
    std::memcpy(bytes->data() + at + 16, &rotation, 16);
}

// Fixture whose Placed nodes each own a fresh transform. TearDown releases every transform still
// attached and clears its slot before the sector world is torn down.
class SimulationBodiesTest : public SectorWorld
{
  protected:
    void TearDown() override
    {
        for (CFWorldNode* n : placed)
            if (n->CommittedTransform())
            {
                n->CommittedTransform()->Release(0);
                n->CommittedTransform() = nullptr;
            }
        SectorWorld::TearDown();
    }
    CFWorldNode* Placed(const char* name, Vec4 position, CFWorldNode* parent = nullptr)
    {
        CFWorldNode* n = MakeNode(name);
        auto* t = new Transform();
        t->SetPosition(position);
        n->CommittedTransform() = t;
        // A parent links the node as its child in sector 1; without one the node becomes a
        // top-level sibling there.
        if (parent)
            n->LinkAsChild(SectorAt(1), parent);
        else
            n->LinkAsSibling(SectorAt(1), nullptr);
        // Remembering the node is what lets TearDown release its transform.
        placed.push_back(n);
        return n;
    }
    // Minimal dynamic box class data; all other fields keep SimClassData's defaults.
    static SimClassData Box()
    {
        SimClassData d;
        d.typeHash = qkNameHash("SimBodyBox");
        d.dynamic = true;
        return d;
    }
    RecordingSimulation sim;
    std::vector<CFWorldNode*> placed;
};
} // namespace

// The A list takes the body's filter words and the B list the companion's; both sit at node x local.
TEST_F(SimulationBodiesTest, CompanionAndSubBodiesAreMadeAtTheNodeWithTheirFilterWords)
{
    CFWorldNode* n = Placed("Cart", {10, 0, 0, 1});
    Quaternion quarter; // a quarter turn about y

    // A quarter turn about y, applied to the node so the local sub-body positions are visibly
    // rotated.
    qmQuatFromAxisAngle(quarter, {0, 1, 0, 0}, 1.5707964f);
    n->CommittedTransform()->SetRotation(quarter);
    std::vector<uint8_t> records;
    // Three records at local x 1, y 2 and z 3 with identity rotations.
    SobtRecord(&records, {1, 0, 0, 1}, {0, 0, 0, 1});
    SobtRecord(&records, {0, 2, 0, 1}, {0, 0, 0, 1});
    SobtRecord(&records, {0, 0, 3, 1}, {0, 0, 0, 1});

    CFSimulationObject o(n);
    o.classData = Box();
    o.classData.companion = true;
    o.classData.group = 0x11;
    o.classData.mask = 0x22;
    o.collisionGroup = 0x11;
    o.collisionMask = 0x22;
    o.companionGroup = 0x33;
    o.companionMask = 0x44;
    // Counts 2 and 1 split the three records: the first two go to list A and the last to list B.
    ASSERT_TRUE(o.SetSubBodyRecords(records.data(), records.size(), 2, 1));
    // CreateBody here also makes the companion, because classData.companion is set, and the
    // sub-bodies from the stored records.
    o.CreateBody();
    ASSERT_NE(o.body, nullptr);
    ASSERT_NE(o.companion, nullptr);
    ASSERT_EQ(o.subBodiesA.size(), 2u);
    ASSERT_EQ(o.subBodiesB.size(), 1u);

    // body, companion, A0, A1, B0 in creation order
    ASSERT_EQ(sim.bodySetups.size(), 5u);
    EXPECT_FALSE(sim.bodySetups[1].dynamic) << "the companion is kinematic";
    // The companion's kinematic flag is read from the recorded body itself, not only from its
    // setup.
    EXPECT_EQ(RecordingSimulation::F(o.companion)->flags & SIM_BODY_KINEMATIC, SIM_BODY_KINEMATIC);
    // Each at the node's position plus its local position turned by the node's rotation.
    const struct
    {
        size_t setup;
        Vec4 local;
    } places[] = {{2, {1, 0, 0, 0}}, {3, {0, 2, 0, 0}}, {4, {0, 0, 3, 0}}};
    for (const auto& p : places)
    {
        Vec4 turned; // a node's rotation turns points as its matrix does
        // The expected offset is the local position turned the way the node's rotation turns
        // points, then added to the node at x 10.
        qmQuatInverseRotate(turned, quarter, p.local);
        EXPECT_NEAR(sim.bodySetups[p.setup].position.x, 10.0f + turned.x, 1e-5f) << p.setup;
        EXPECT_NEAR(sim.bodySetups[p.setup].position.y, turned.y, 1e-5f) << p.setup;
        EXPECT_NEAR(sim.bodySetups[p.setup].position.z, turned.z, 1e-5f) << p.setup;
        // Every sub-body also takes the node's rotation, checked through its y component.
        EXPECT_NEAR(sim.bodySetups[p.setup].rotation.y, quarter.y, 1e-6f) << p.setup;
    }
    // Filters in creation order after the body's own: companion, A0, A1, B0.
    const std::vector<std::pair<uint32_t, uint32_t>> tail(sim.filters.end() - 4, sim.filters.end());
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x33, 0x44}, {0x11, 0x22}, {0x11, 0x22}, {0x33, 0x44}};
    EXPECT_EQ(tail, expected);
    // Every body the object made reports the object as its user.
    for (SimulationBody* b : o.Bodies())
        EXPECT_EQ(sim.BodyUser(b), static_cast<CFBehaviour*>(&o));

    // A second call makes nothing; moving the node places every sub-body again and wakes it.
    sim.Take();
    // A second round of creation finds everything already made and records no rows at all.
    o.CreateSubBodies();
    o.CreateCompanion();
    EXPECT_TRUE(sim.Take().empty());
    n->CommittedTransform()->SetRotation({0, 0, 0, 1});
    n->CommittedTransform()->SetPosition({0, 5, 0, 1});
    // With identity rotation and the node at (0, 5, 0), each sub-body lands at node plus local.
    // Bodies 3, 4 and 5 go to (1,5,0), (0,7,0) and (0,5,3), each with an orientation row and a
    // wake.
    o.PlaceSubBodies();
    const Rows rows = sim.Take();
    const Rows placedRows = {"position 3 1 5 0 ref 0", "orientation 3 ref 0", "wake 3",
                             "position 4 0 7 0 ref 0", "orientation 4 ref 0", "wake 4",
                             "position 5 0 5 3 ref 0", "orientation 5 ref 0", "wake 5"};
    EXPECT_EQ(rows, placedRows);

    // DestroyBodies empties both sub-body lists and nulls the companion and the body.
    o.DestroyBodies();
    EXPECT_TRUE(o.subBodiesA.empty() && o.subBodiesB.empty() && !o.companion && !o.body);
}

TEST_F(SimulationBodiesTest, SubBodyRecordsAreBoundedByTheirCountsAndTheirData)
{
    std::vector<uint8_t> records;
    // Three records at x 0, 1 and 2.
    for (int i = 0; i < 3; ++i)
        SobtRecord(&records, {float(i), 0, 0, 1}, {0, 0, 0, 1});
    const struct
    {
        uint32_t a, b;
        size_t bytes;
        bool taken;
    } cases[] = {
        {2, 1, records.size(), true},
        {0, 0, 0, true},
        {3, 1, records.size(), false},     // one record past the data
        {2, 1, records.size() - 1, false}, // the last record cut short
        {SimSubBodyLimit + 1, 0, records.size(), false},
        {0xFFFFFFFFu, 1, records.size(), false}, // a count that would wrap the size
    };
    CFWorldNode* n = Placed("Cart", {0, 0, 0, 1});
    // Each case uses a fresh object on the same node, so lists left over from an earlier case
    // cannot leak into the next.
    for (const auto& c : cases)
    {
        CFSimulationObject o(n);
        // Taking records needs a + b whole records within the bytes given. For example, counts 3
        // and 1 need four records when only three exist, so the call refuses.
        EXPECT_EQ(o.SetSubBodyRecords(records.data(), c.bytes, c.a, c.b), c.taken) << c.a << " " << c.b;
        // A refused call leaves both lists empty; it never keeps part of the data.
        EXPECT_EQ(o.subBodyRecordsA.size(), c.taken ? c.a : 0u);
        EXPECT_EQ(o.subBodyRecordsB.size(), c.taken ? c.b : 0u);
    }
}

// Upper 16 group bits and the masked (or upper 18) mask bits come from the other; the rest stay.
TEST_F(SimulationBodiesTest, CopiedStateTakesTheUpperFilterBitsThePackageAndTheBody)
{
    CFWorldNode* n = Placed("Copy", {0, 0, 0, 1});
    CFSimulationObject source(n), target(n);
    source.collisionGroup = 0xABCD1234;
    source.collisionMask = 0xFFFFFFFF;
    source.companionGroup = 0x56780000;
    source.companionMask = 0x0000000F;
    source.packageWord = 7;
    target.collisionGroup = 0x0000FFFF;
    target.collisionMask = 0x00000010;
    target.companionGroup = 0x00000001;
    target.companionMask = 0x00000003;
    source.body = RecordingSimulation::B(sim.NewBody());
    target.body = RecordingSimulation::B(sim.NewBody());
    // Group: upper 16 bits 0xABCD come from the source and lower 16 bits 0xFFFF stay, giving
    // 0xABCDFFFF. Mask: upper 18 bits 0xFFFFC000 come from the source and the target's own 0x10
    // stays, giving 0xFFFFC010.
    target.CopyStateFrom(&source);
    EXPECT_EQ(target.collisionGroup, 0xABCDFFFFu);
    EXPECT_EQ(target.collisionMask, 0xFFFFC010u);
    // The companion group follows the same split: 0x5678 from the source over the target's 0x0001.
    EXPECT_EQ(target.companionGroup, 0x56780001u);
    // The source's companion mask 0xF has no upper-18 bits, so none of it arrives.
    EXPECT_EQ(target.companionMask, 0x00000003u) << "only its own mask bits 0x3 and the upper 18";
    EXPECT_EQ(target.packageWord, 7);
    // The body properties are copied too, from body 1 (the source's) to body 2 (the target's).
    EXPECT_EQ(sim.Take(), Rows{"copy properties 2 from 1"});

    CFBehaviourCollisionNode other(n);
    // Copying from a collision node is refused outright; even the package word keeps its earlier
    // value.
    target.CopyStateFrom(&other);
    EXPECT_EQ(target.packageWord, 7) << "not a simulation object: nothing is copied";
    // Both bodies are cleared before the objects are destroyed.
    source.body = target.body = nullptr;
}

// Own handle, else a collision node up the parents (stopping at the simulation's node), else the default.
TEST_F(SimulationBodiesTest, MaterialSearchRunsUpToTheSimulationNode)
{
    CFWorldNode* top = Placed("Top", {0, 0, 0, 1});
    // The chain is top, then the simulation node, then mid, then leaf. The simulation behaviour
    // sits on the second node, so the search from leaf stops there.
    CFWorldNode* sim42 = Placed("Sim", {0, 0, 0, 1}, top);
    CFWorldNode* mid = Placed("Mid", {0, 0, 0, 1}, sim42);
    CFWorldNode* leaf = Placed("Leaf", {0, 0, 0, 1}, mid);
    Attach(sim42, "simulation", BK_SIMULATION);
    CFBehaviourCollisionNode onTop(top), onMid(mid);
    // Top's collision node holds index 1. That index would show up in the results if the search
    // ever went past the simulation node.
    onTop.materialIndex = 1;
    onTop.materialTable = &sim.materialTable;
    ASSERT_TRUE(top->Behaviours().AddBehaviour(&onTop));
    ASSERT_TRUE(mid->Behaviours().AddBehaviour(&onMid));

    const struct
    {
        const char* what;
        int32_t own;
        int32_t onMid;
        bool awakeDynamic;
        uint32_t marked;
        int32_t expected;
    } cases[] = {
        {"own handle", 2, 3, false, 0, 2},
        {"own handle out of the table", 9, 3, false, 0, 3},
        {"the collision node below the simulation", -1, 3, false, 0, 3},
        {"above the simulation is not searched", -1, -1, false, 0, 0},
        {"moving body, unmarked entry", -1, 3, true, 0, 0},
        {"moving body, marked entry", -1, 3, true, 1u << 3, 3},
    };
    for (const auto& c : cases)
    {
        CFSimulationObject o(leaf);
        o.materialIndex = c.own;
        o.materialTable = &sim.materialTable;
        onMid.materialIndex = c.onMid;
        onMid.materialTable = &sim.materialTable;
        // For a body in dynamic state, mid's index 3 is accepted only when bit 3 of
        // markedMaterials is set; otherwise the default 0 comes back.
        sim.markedMaterials = c.marked;
        if (c.awakeDynamic)
        {
            o.body = RecordingSimulation::B(sim.NewBody());
            o.createFlags |= SIMCREATE_DYNAMIC_STATE;
        }
        SimMaterialHandle h{};
        o.GetMaterial(&h);
        EXPECT_EQ(h.index, c.expected) << c.what;
        // Whatever index is chosen, the handle always points at the recording's material table.
        EXPECT_EQ(h.table, &sim.materialTable) << c.what;
        // The body pointer is cleared each round before the object is destroyed.
        o.body = nullptr;
    }
    // Both collision nodes are removed before they go out of scope at the end of the test.
    top->Behaviours().RemoveBehaviour(&onTop);
    mid->Behaviours().RemoveBehaviour(&onMid);
}

TEST_F(SimulationBodiesTest, JoiningAWorldDropsAMaterialItCannotUse)
{
    const struct
    {
        bool usable;
        int32_t kept;
    } cases[] = {{true, 2}, {false, -1}};
    CFWorldNode* n = Placed("Obj", {0, 0, 0, 1});
    for (const auto& c : cases)
    {
        FakeWorld* target = sim.NewWorld();
        // The recording marks the target world as unable to take materials only in the unusable
        // case.
        sim.materialless = c.usable ? nullptr : target;
        CFSimulationObject o(n);
        o.body = RecordingSimulation::B(sim.NewBody());
        o.materialIndex = 2;
        o.materialTable = &sim.materialTable;
        // The world comes from another object's body on the given node.
        CFWorldNode* holder = Placed("Holder", {0, 0, 0, 1});
        CFSimulationObject other(holder);
        other.body = RecordingSimulation::B(sim.NewBody(target));
        // JoinSimulationWorld finds the world through the holder node's simulation object slot,
        // which points at another object whose body lives in the target world.
        holder->data->simulationObject[holder->slot] = &other;
        // Joining succeeds either way. Only the material index differs: it is kept at 2, or
        // dropped to -1 when the world cannot take materials.
        EXPECT_EQ(o.JoinSimulationWorld(holder, nullptr), 1);
        EXPECT_EQ(o.materialIndex, c.kept) << c.usable;
        // The slot and both body pointers are cleared before the locals are destroyed.
        holder->data->simulationObject[holder->slot] = nullptr;
        o.body = other.body = nullptr;
    }
}

TEST_F(SimulationBodiesTest, SystemContactsAskTheBodyOrTheRootOrEverySystemBody)
{
    FakeWorld* w = sim.NewWorld();
    FakeSystem* other = sim.NewSystem(w);
    // The other system's bodies are ids 1 and 2, and the single object's body becomes id 3.
    other->bodies = {sim.NewBody(w), sim.NewBody(w)}; // 1, 2
    CFWorldNode* n = Placed("Obj", {0, 0, 0, 1});

    CFSimulationObject single(n);
    single.body = RecordingSimulation::B(sim.NewBody(w)); // 3
    sim.contacts[{2, 3}] = 5;
    // Each body of the other system is asked against body 3 in order, and the pair (2, 3) gives 5.
    EXPECT_EQ(single.FindSystemContactWith(RecordingSimulation::S(other)), 5);
    EXPECT_EQ(sim.Take(), (Rows{"contact? 1 3", "contact? 2 3"}));
    // A null system gives -1.
    EXPECT_EQ(single.FindSystemContactWith(nullptr), -1);
    single.body = nullptr;

    FakeSystem* own = sim.NewSystem(w);
    // The root (id 4) is in world w, while bodies 5 and 6 belong to no world.
    own->bodies = {sim.NewBody(w), sim.NewBody(), sim.NewBody()}; // 4 (root), 5, 6
    CFSimulationObject ragdoll(n);
    ragdoll.mode = 2;
    ragdoll.system = RecordingSimulation::S(own);
    sim.contacts[{1, 6}] = 8;
    // With its root in a world, only the root is asked. It has no contact with bodies 1 or 2, so
    // the answer is -1 even though the pair (1, 6) has one.
    EXPECT_EQ(ragdoll.FindSystemContactWith(RecordingSimulation::S(other)), -1)
        << "the root in a world is final";
    EXPECT_EQ(sim.Take(), (Rows{"contact? 1 4", "contact? 2 4"}));
    // Once the root leaves its world, every body of the system is asked in turn. The search stops
    // at the first hit, (1, 6) = 8, so (2, 6) is never asked.
    own->bodies.front()->world = nullptr;
    EXPECT_EQ(ragdoll.FindSystemContactWith(RecordingSimulation::S(other)), 8);
    EXPECT_EQ(sim.Take(),
              (Rows{"contact? 1 4", "contact? 2 4", "contact? 1 5", "contact? 2 5", "contact? 1 6"}));
    ragdoll.system = nullptr;
}

TEST_F(SimulationBodiesTest, SystemSettingsByMotionTypeAndDataFlags)
{
    const struct
    {
        const char* type;
        int32_t motion;
        uint32_t dataFlags;
        bool loaded;
        uint32_t systemFlags; // 0: nothing applied
    } cases[] = {
        {"SimSystemBuoyancyBox", 1, 0, false, 0x4 | 0x100 | 0x200},
        {"SimSystemBuoyancyBox", 2, 0x4, false, 0x1 | 0x800 | 0x300},
        {"SimSystemBuoyancyBox", 3, 0x10, false, 0x8 | 0x200 | 0x200},
        {"SimSystemBuoyancyBox", 4, 0x8, false, 0x2 | 0x100 | 0x100},
        {"SimSystemBuoyancyBox", 7, 0x18, false, 0x200 | 0x100},
        {"SimSystem", 1, 0, false, 0},
        {"SimSystemRagDoll", 1, 0, false, 0},
        {"SimSystem", 1, 0, true, 0x4 | 0x300},
    };
    CFWorldNode* n = Placed("Boat", {0, 0, 0, 1});
    int dataResource = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " motion " + std::to_string(c.motion));
        // A fresh recording per case makes the system id 1 and leaves no rows from earlier cases.
        RecordingSimulation local;
        FakeSystem* s = local.NewSystem();
        CFSimulationObject o(n);
        o.mode = 2;
        o.system = RecordingSimulation::S(s);
        // Any non-null pointer counts as loaded data here.
        o.simulationData = c.loaded ? &dataResource : nullptr;
        SimClassData d;
        d.typeHash = qkNameHash(c.type);
        d.motionType = c.motion;
        d.dataFlags = c.dataFlags;
        // The rag doll argument is true only when the type name contains "RagDoll".
        o.ApplySystemSettingsFrom(d, std::strstr(c.type, "RagDoll") != nullptr);
        const Rows rows = local.Take();
        char row[64];
        // The row carries the expected flag word in hex after the fixed prefix "b0f".
        std::snprintf(row, sizeof row, "system flags 1 b0f %x", c.systemFlags);
        if (c.systemFlags)
            EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end());
        else
            EXPECT_TRUE(rows.empty());
        o.system = nullptr;
    }
}

TEST_F(SimulationBodiesTest, BuoyancyTypeAndJointFactorFollowTheData)
{
    CFWorldNode* n = Placed("Boat", {0, 0, 0, 1});
    FakeSystem* s = sim.NewSystem();
    CFSimulationObject o(n);
    o.mode = 2;
    o.system = RecordingSimulation::S(s);
    SimClassData d;
    d.typeHash = qkNameHash("SimSystemBuoyancyBox");
    d.size[0] = 2;
    d.size[1] = 4;
    d.size[2] = 6;
    d.systemType = 3;
    d.jointFactor = 0.5f;
    // In order these are the drag value, the volume, the damping value, the factor and the fluid
    // density.
    const float values[5] = {2.0f, 3.0e6f, 1000.0f, 0.25f, 1.5f};
    std::copy(values, values + 5, d.buoyancy);
    o.ApplySystemSettingsFrom(d, false);
    ASSERT_EQ(sim.parameterSetups.size(), 1u);
    const SimSystemSetup& p = sim.parameterSetups.back();
    // Without a root body the size is 100.
    EXPECT_FLOAT_EQ(p.dragArea, 100.0f * 100.0f * 2.0f);
    EXPECT_FLOAT_EQ(p.volume, 3.0e6f / (100.0f * 100.0f * 100.0f));
    // The damping is scaled by 0.001005, so 1000 becomes 1.005.
    EXPECT_FLOAT_EQ(p.damping, 1000.0f * 0.001005f);
    EXPECT_FLOAT_EQ(p.factor, 0.25f);
    EXPECT_FLOAT_EQ(p.fluidDensity, 1.5f);
    // The box sizes 2 and 6 are halved to half extents 1 and 3.
    EXPECT_FLOAT_EQ(p.shapeData[0], 1.0f) << "box half extents";
    EXPECT_FLOAT_EQ(p.shapeData[2], 3.0f);
    const Rows first = sim.Take();
    // The system type row comes first among this call's rows.
    EXPECT_EQ(first.front(), "system type 1 3");
    EXPECT_NE(std::find(first.begin(), first.end(), "joint factor 1 0.5"), first.end());

    // The same data again: the type and the factor are not applied twice.
    o.ApplySystemSettingsFrom(d, false);
    for (const std::string& r : sim.Take())
        EXPECT_TRUE(r.rfind("system type", 0) != 0 && r.rfind("joint factor", 0) != 0) << r;

    // The out-of-simulation byte takes the system out.
    d.outOfSimulation = true;
    // Setting the out-of-simulation byte in the data makes the object set SIMOBJ_OUT.
    o.ApplySystemSettingsFrom(d, false);
    EXPECT_TRUE(o.flags & SIMOBJ_OUT);
    o.system = nullptr;
}

// The centre of mass swings about the pivot by the turn from the old orientation to the new one.
TEST_F(SimulationBodiesTest, ControllerRotatesTheBodyAboutItsPivot)
{
    CFWorldNode* n = Placed("Walker", {0, 0, 0, 1});
    CFSimulationObject o(n);
    FakeBody* b = sim.NewBody();
    o.body = RecordingSimulation::B(b);
    SimulationBodyController c(&o);
    Quaternion aboutZ, aboutY;
    qmQuatFromAxisAngle(aboutZ, {0, 0, 1, 0}, 1.5707964f);
    qmQuatFromAxisAngle(aboutY, {0, 1, 0, 0}, 1.5707964f);
    const struct
    {
        const char* what;
        Quaternion from;
        Vec4 localCom; // centre of mass from the pivot, in the body's frame
        const Vec4* offset;
        Vec4 pivot;
    } cases[] = {
        {"turn from rest", {0, 0, 0, 1}, {1, 0, 0, 0}, nullptr, {5, 0, 0, 1}},
        {"turn from a turned body", aboutZ, {1, 0, 0, 0}, nullptr, {5, 0, 0, 1}},
    };
    for (const auto& k : cases)
    {
        b->position = k.pivot;
        b->orientation = k.from;
        // The body sits at the pivot, and its centre-of-mass offset is the local centre of mass
        // turned by the starting orientation.
        qmQuatInverseRotate(b->comOffset, k.from, k.localCom);
        sim.Take();
        // With no pivot offset, the body turns to aboutY about its position.
        c.RotateBody(aboutY, SIM_REFERENCE_ORIGIN, k.offset);
        Vec4 expected;
        // The expected centre of mass is the pivot plus the local centre of mass turned by the new
        // orientation, whatever the starting one was.
        qmQuatInverseRotate(expected, aboutY, k.localCom);
        // The double keeps the centre-of-mass placement as the position it was given.
        EXPECT_NEAR(b->position.x, k.pivot.x + expected.x, 1e-5f) << k.what;
        EXPECT_NEAR(b->position.y, k.pivot.y + expected.y, 1e-5f) << k.what;
        EXPECT_NEAR(b->position.z, k.pivot.z + expected.z, 1e-5f) << k.what;
        EXPECT_FLOAT_EQ(b->orientation.y, aboutY.y) << k.what;
        const Rows rows = sim.Take();
        // Each turn records three rows: a wake, a middle row left unchecked, and an orientation
        // row with reference 2.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0], "wake 1");
        EXPECT_EQ(rows[2], "orientation 1 ref 2");
    }
    // A pivot offset in the body's frame moves the pivot: a centre of mass on the pivot stays put.
    b->position = {0, 0, 0, 1};
    b->orientation = aboutZ;
    const Vec4 offset = {1, 0, 0, 0};
    // Here the centre of mass lies exactly at the pivot offset (1, 0, 0) in the body's frame.
    qmQuatInverseRotate(b->comOffset, aboutZ, offset);
    const Vec4 com = b->comOffset;
    // The pivot moves onto the centre of mass, so after the turn the position still equals the old
    // centre-of-mass offset.
    c.RotateBody(aboutY, SIM_REFERENCE_ORIGIN, &offset);
    EXPECT_NEAR(b->position.x, com.x, 1e-5f);
    EXPECT_NEAR(b->position.y, com.y, 1e-5f);
    EXPECT_NEAR(b->position.z, com.z, 1e-5f);
    o.body = nullptr;
}
