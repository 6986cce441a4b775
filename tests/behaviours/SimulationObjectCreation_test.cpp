// Simulation objects made from body and system classes over the recording double: shapes by class,
// flag maps, system filters, rag dolls, class changes and collision nodes, with the double's rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "../support/TokenWriter.h"
#include "RecordingSimulation.h"
#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/GroundContactTracker.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "support/RecordImage.h"
#include "world/CFEntityClass.h"
#include "world/ParamValueOps.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
using Rows = std::vector<std::string>;

// Fixture with one node, "Crate", at x 10 in sector 1, owning a fresh transform that TearDown
// releases.
class SimulationCreationTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        node = MakeNode("Crate");
        auto* t = new Transform();
        t->SetPosition({10, 0, 0, 1});
        node->CommittedTransform() = t;
        node->LinkAsSibling(SectorAt(1), nullptr);
    }
    void TearDown() override
    {
        node->CommittedTransform()->Release(0);
        node->CommittedTransform() = nullptr;
        SectorWorld::TearDown();
    }
    // Class data with sizes 2, 4 and 6, radius 0.5, height 3 and normal (0, 2, 0). Each shape type
    // reads the fields it needs from these.
    static SimClassData Class(const char* type, bool dynamic = true)
    {
        SimClassData d;
        d.typeHash = qkNameHash(type);
        d.dynamic = dynamic;
        d.size[0] = 2;
        d.size[1] = 4;
        d.size[2] = 6;
        d.radius = 0.5f;
        d.height = 3;
        d.normal = {0, 2, 0, 0};
        return d;
    }
    // Gives the object of its mode what it would have made already: a body from box data, or the system.
    static void MakeBodyOrSystem(CFSimulationObject& o, SimulationSystem* system)
    {
        // Mode 1 gets a box body made through CreateBody, mode 2 gets the given system pointer set
        // directly, and any other mode is left alone.
        if (o.mode == 1)
        {
            o.classData = Class("SimBodyBox");
            o.CreateBody();
        }
        else if (o.mode == 2)
            o.system = system;
    }
    RecordingSimulation sim;
    CFWorldNode* node = nullptr;
};
} // namespace

TEST_F(SimulationCreationTest, ShapesByClassAndOnlyMassiveShapesAreDynamic)
{
    const struct
    {
        const char* type;
        const char* row;
    } cases[] = {
        {"SimBodyBox", "create 1 shape 9 data 1 2 3 dynamic 1 collision 1 response 7 bits 70000000"},
        {"SimBodyCylinder", "create 1 shape 7 data 0.5 3 0 dynamic 1 collision 1 response 7 bits 70000000"},
        {"SimBodyPlane", "create 1 shape 3 data 0 1 0 dynamic 0 collision 1 response 7 bits 30000000"},
        {"SimBodyCone", "create 1 shape 16 data 0.5 3 0 dynamic 1 collision 1 response 7 bits 70000000"},
        {"SimBodyAnimMesh", "create 1 shape 18 data 0 0 0 dynamic 0 collision 1 response 7 bits 30000000"},
        {"SimBodyMesh", "create 1 shape 18 data 0 0 0 dynamic 1 collision 1 response 7 bits 70000000"},
        {"SimBodySphere", "create 1 shape 10 data 0.5 0 0 dynamic 1 collision 1 response 7 bits 70000000"},
        {"SimBodyCapsule", "create 1 shape 12 data 0.5 3 0 dynamic 1 collision 1 response 7 bits 70000000"},
    };
    for (const auto& c : cases)
    {
        // A local recording per case restarts body ids at 1, so every expected create row names
        // body 1.
        RecordingSimulation local;
        CFSimulationObject o(node);
        o.classData = Class(c.type);
        o.CreateBody();
        const Rows rows = local.Take();
        ASSERT_FALSE(rows.empty()) << c.type;
        EXPECT_EQ(rows.front(), c.row) << c.type;
        ASSERT_NE(o.body, nullptr) << c.type;
        EXPECT_EQ(local.BodyUser(o.body), static_cast<CFBehaviour*>(&o)) << c.type;
        EXPECT_EQ(local.bodySetups.back().position.x, 10.0f) << "placed at the node";
        // The body pointer is cleared before the object is destroyed.
        o.body = nullptr;
    }
    // From here on the fixture's own recording is the one read with sim.Take().
    InstallSimulationServices(&sim);

    CFSimulationObject unknown(node);
    // The bare type SimBody matches no shape, so no body is made and no row is recorded.
    unknown.classData = Class("SimBody");
    unknown.CreateBody();
    EXPECT_EQ(unknown.body, nullptr);
    EXPECT_TRUE(sim.Take().empty()) << "an unknown type creates nothing";

    CFSimulationObject fromRecord(node);
    fromRecord.classData = Class("SimBodyBox");
    // SIMCREATE_FROM_RECORD makes the box non-dynamic even though its class asks for dynamic.
    fromRecord.createFlags |= SIMCREATE_FROM_RECORD;
    fromRecord.CreateBody();
    EXPECT_FALSE(sim.bodySetups.back().dynamic) << "record flag 0x20 keeps the body static";
    fromRecord.body = nullptr;

    CFSimulationObject linked(node);
    linked.classData = Class("SimBodyBox");
    // linkFlags 0x10 stops creation: no body is made, and SIMCREATE_FAILED is set.
    linked.linkFlags = 0x10;
    linked.CreateBody();
    EXPECT_EQ(linked.body, nullptr);
    EXPECT_TRUE(linked.createFlags & SIMCREATE_FAILED);
}

TEST_F(SimulationCreationTest, CollisionAndResponseFlagMaps)
{
    const struct
    {
        uint32_t classFlags;
        int32_t massMode;
        bool dynamic;
        uint32_t collision;
        uint32_t response;
    } cases[] = {
        {0x2, 0, false, 0x800, 7},      {0x4, 0, false, 0x1000, 7},   {0x8, 0, false, 0x40, 7},
        {0x10, 0, false, 0x400, 7},     {0x20, 0, false, 0x100, 7},   {0x80, 0, false, 0x200, 7},
        {0, 3, false, 0x2, 7},          {0, 0, true, 0x1, 7},         {0x200, 0, false, 0, 0},
        {0, 1, false, 0, 0x20000007},   {0, 2, false, 0, 0x40000007}, {0x200, 2, false, 0, 0x40000000},
        {0xBE, 3, true, 0x1F43, 7},
    };
    for (const auto& c : cases)
    {
        SimClassData d;
        d.classFlags = c.classFlags;
        d.massMode = c.massMode;
        d.dynamic = c.dynamic;
        EXPECT_EQ(SimCollisionFlagsOf(d), c.collision) << std::hex << c.classFlags << " mode " << c.massMode;
        EXPECT_EQ(SimResponseFlagsOf(d), c.response) << std::hex << c.classFlags << " mode " << c.massMode;
    }
    // The system filter is 0x4080 plus one bit that depends on the type. Types 0 and 5 add
    // nothing.
    const uint32_t filters[] = {0x4080, 0x4084, 0x4081, 0x4088, 0x4082, 0x4080};
    for (int32_t type = 0; type <= 5; ++type)
        EXPECT_EQ(SimSystemFilterOf(type), filters[type]) << type;
}

TEST_F(SimulationCreationTest, EulerAnglesAreNegatedIntoTheShapeRotation)
{
    CFSimulationObject o(node);
    o.classData = Class("SimBodyBox");
    o.CreateBody();
    // An all-zero Euler triple leaves the shape unrotated.
    EXPECT_FALSE(sim.bodySetups.back().shapeRotated) << "identity orientation: no shape rotation";

    CFSimulationObject turned(node);
    turned.classData = Class("SimBodyBox");
    turned.classData.euler[0] = 90.0f;
    turned.classData.euler[1] = 30.0f;
    turned.CreateBody();
    const SimBodySetup& s = sim.bodySetups.back();
    ASSERT_TRUE(s.shapeRotated);
    Quaternion q;
    // The degrees are negated and turned into radians at 0.017453292 per degree, then built in XYZ
    // order. The components are compared exactly.
    qmQuatFromEulerXYZ(q, -90.0f * 0.017453292f, -30.0f * 0.017453292f, 0.0f);
    EXPECT_EQ(s.shapeRotation.x, q.x);
    EXPECT_EQ(s.shapeRotation.y, q.y);
    EXPECT_EQ(s.shapeRotation.w, q.w);
}

TEST_F(SimulationCreationTest, BodyExtrasFollowTheClass)
{
    CFSimulationObject o(node);
    o.classData = Class("SimBodySphere");
    o.classData.classFlags = 0x140; // even inertia, contact callback
    o.classData.lockMode = 2;
    o.classData.gravityScale = 0.5f;
    o.CreateBody();
    const Rows rows = sim.Take();
    // After the create row, the extras follow in order: gravity scale, then inertia, then the
    // contact callback.
    const Rows expected = {
        "create 1 shape 10 data 0.5 0 0 dynamic 1 collision 1 response 7 bits 70000000",
        "gravity scale 1 0.5",
        "inertia 1 3 0 3",
        "contact callback 1",
    };
    EXPECT_EQ(rows, expected);

    CFSimulationObject plane(node);
    plane.classData = Class("SimBodyPlane");
    plane.CreateBody();
    const Rows planeRows = sim.Take();
    ASSERT_EQ(planeRows.size(), 2u);
    // The plane at x 10 gets bounds 9..11 in x from half the width 2, and -3..3 in z from half the
    // depth 6. In y it spans -100 to 0.01.
    EXPECT_EQ(planeRows[1], "bounds 2 9 -100 -3 .. 11 0.01 3") << "half width and depth around the node";
}

TEST_F(SimulationCreationTest, UnchangedSizesRebuildNothing)
{
    CFSimulationObject o(node);
    o.classData = Class("SimBodyBox");
    o.CreateBody();
    sim.Take();
    // Only the material differs, so the shape is not rebuilt.
    SimClassData same = o.classData;
    same.material = 4;
    o.ApplyClassData(same);
    Rows rows = sim.Take();
    for (const std::string& r : rows)
        EXPECT_EQ(r.find("shape"), std::string::npos) << r;
    // Reapplying the class data still sends the collision flags, the body flags and the new
    // material.
    const Rows reapplied = {"collision flags 1 1f43 1", "flags 1 60000007 7", "material 1 4"};
    EXPECT_EQ(rows, reapplied) << "flags, filter and material are applied again";
    SimClassData wider = same;
    wider.size[0] = 8;
    // Widening x from 2 to 8 rebuilds the shape with half extent 4.
    o.ApplyClassData(wider);
    rows = sim.Take();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "shape 1 9 data 4 2 3");

    SimClassData other = Class("SimBodySphere");
    // Class data of a different shape type is ignored by this object, and no row is recorded.
    o.ApplyClassData(other);
    EXPECT_TRUE(sim.Take().empty()) << "another type is not this object's";
}

TEST_F(SimulationCreationTest, SystemsByClassAndRagDollsNeedAModel)
{
    const struct
    {
        const char* type;
        int32_t systemType;
        const char* row;
    } cases[] = {
        {"SimSystemBuoyancyBox", 1, "create system 1 kind 1 shape 9 filter 4084"},
        {"SimSystemBuoyancySphere", 3, "create system 1 kind 1 shape 10 filter 4088"},
        {"SimSystemBuoyancyPlane", 0, "create system 1 kind 1 shape 3 filter 4080"},
        {"SimSystemRagDoll", 4, "create system 1 kind 2 shape 0 filter 4082"},
        {"SimSystemRagDog", 2, "create system 1 kind 2 shape 0 filter 4081"},
    };
    int model = 0;
    for (const auto& c : cases)
    {
        RecordingSimulation local;
        CFSimulationObject o(node);
        o.classData = Class(c.type);
        o.classData.systemType = c.systemType;
        // Any non-null model pointer lets rag dolls be made.
        o.animatedModel = &model;
        EXPECT_EQ(o.CreateSystem(), 1) << c.type;
        const Rows rows = local.Take();
        ASSERT_EQ(rows.size(), 1u) << c.type;
        EXPECT_EQ(rows[0], c.row);
        EXPECT_EQ(o.mode, 2);
        // The system is dropped and the mode reset before the object is destroyed.
        o.system = nullptr;
        o.mode = 1;
    }
    InstallSimulationServices(&sim);
    CFSimulationObject doll(node);
    doll.classData = Class("SimSystemRagDoll");
    // Without an animated model, a rag doll returns 0 and records nothing.
    EXPECT_EQ(doll.CreateSystem(), 0) << "a rag doll without a model fails";
    EXPECT_EQ(doll.system, nullptr);
    EXPECT_TRUE(sim.Take().empty());

    CFSimulationObject box(node);
    box.classData = Class("SimBodyBox");
    // A body class still returns 1 but leaves the system null.
    EXPECT_EQ(box.CreateSystem(), 1) << "a body class makes no system";
    EXPECT_EQ(box.system, nullptr);
}

TEST_F(SimulationCreationTest, CollisionNodeRecordAndTheBodyGroup)
{
    const struct
    {
        int32_t switches[6];
        uint32_t flags;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 0x440}, {{1, 0, 0, 0, 0, 0}, 0x441}, {{0, 1, 0, 0, 0, 0}, 0x440},
        {{0, 0, 1, 0, 0, 0}, 0x444}, {{0, 0, 0, 1, 0, 0}, 0x4C0}, {{0, 0, 0, 0, 1, 0}, 0x540},
        {{0, 0, 0, 0, 0, 1}, 0x640}, {{1, 1, 1, 1, 1, 1}, 0x7C5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFBehaviourCollisionNode::FlagsOf(c.switches), c.flags);

    TokenWriter w(TokenWriter::Binary);
    // Six switch ints are followed by the group 12. Switches 0 and 2 on give 0x440|0x1|0x4 =
    // 0x445.
    w.Int(1).Int(0).Int(1).Int(0).Int(0).Int(0).Int(12);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    CFBehaviourCollisionNode cn(node);
    cn.Load(&s);
    EXPECT_NE(s.loadState, 2);
    EXPECT_EQ(cn.collisionFlags, 0x445u);
    EXPECT_EQ(cn.group, 12);
    EXPECT_EQ(CollisionNodeGroupOf(&cn), 12);

    TokenWriter cut(TokenWriter::Binary);
    // Only two ints are written, so the record ends before the other switches and the group.
    cut.Int(1).Int(0);
    TokenStream c(nullptr, cut.Bytes().data(), cut.Size());
    CFBehaviourCollisionNode broken(node);
    broken.Load(&c);
    EXPECT_EQ(c.loadState, 2) << "a short record stops the world";
}

TEST_F(SimulationCreationTest, ACutShortBodyRecordStopsTheWorld)
{
    TokenWriter cut(TokenWriter::Binary);
    // An empty binary record makes LoadBody fail, set loadState to 2 and leave the object without
    // a body.
    TokenStream c(nullptr, cut.Bytes().data(), cut.Size());
    CFSimulationObject o(node);
    EXPECT_FALSE(o.LoadBody(&c));
    EXPECT_EQ(c.loadState, 2);
    EXPECT_EQ(o.body, nullptr);
}

// Simulation data handed over: without a body it is kept and the body made; with one, only data of the
// object's kind is applied (its reference dropped), other data is refused and stays the caller's.
TEST_F(SimulationCreationTest, SimulationDataOfTheWrongKindIsRefusedOnceMade)
{
    auto data = [](const char* type)
    {
        CFEntityClass* c = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
        c->classHash = qkNameHash(type);
        // Each data class carries the test's own reference besides the one handed over.
        c->AddRef(); // the test's own reference besides the one handed over
        return c;
    };
    const struct
    {
        int32_t mode;
        bool made;
        const char* type;
        bool taken; // the handed-over reference was kept or dropped
        bool bodyRow;
    } cases[] = {
        {1, false, "SimBodyBox", true, true},
        {1, true, "SimBodyBox", true, false},
        {1, true, "SimBody", true, false},
        {1, true, "SimSystem", false, false},
        {1, true, "SimSystemBuoyancyBox", false, false},
        {2, true, "SimBodyBox", false, false},
    };
    int system = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        RecordingSimulation local;
        CFSimulationObject o(node);
        o.mode = c.mode;
        if (c.made)
            MakeBodyOrSystem(o, reinterpret_cast<SimulationSystem*>(&system));
        if (c.made && c.mode == 1)
            ASSERT_NE(o.body, nullptr);
        local.Take();
        CFEntityClass* d = data(c.type);
        o.SetSimulationData(d);
        const Rows rows = local.Take();
        // A taken reference is dropped by the object and leaves the count at 1; a refused one
        // stays at 2.
        EXPECT_EQ(d->refCount, c.taken ? 1 : 2);
        EXPECT_EQ(o.dataClass, nullptr) << "made at once: the data goes";
        // Only the unmade box case records a create row for body 1 with shape 9.
        EXPECT_EQ(!rows.empty() && rows.front().rfind("create 1 shape 9", 0) == 0, c.bodyRow);
        if (!c.taken)
            EXPECT_TRUE(rows.empty()) << "refused: nothing changes";
        // A refused reference is still the test's to release, on top of its own.
        if (!c.taken)
            d->Release();
        d->Release();
        // Both pointers are cleared before the object is destroyed.
        o.system = nullptr;
        o.body = nullptr;
    }
}

// A system that exists takes new system data through its settings (flags, type, buoyancy), and the
// caller's reference to the data is dropped.
TEST_F(SimulationCreationTest, ASystemTakesNewDataThroughItsSettings)
{
    RecordingSimulation local;
    CFSimulationObject o(node);
    o.mode = 2;
    o.system = RecordingSimulation::S(local.NewSystem());
    local.Take();
    CFEntityClass* d = CreateEntityClassOf<CFEntityClass>(nullptr, 16, 0);
    d->classHash = qkNameHash("SimSystemBuoyancyBox");
    d->AddRef();
    // The existing system receives the buoyancy data as settings, which records at least one
    // system flags row.
    o.SetSimulationData(d);
    const Rows rows = local.Take();
    // The object drops the handed-over reference, leaving only the test's.
    EXPECT_EQ(d->refCount, 1);
    EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                           [](const std::string& r) { return r.rfind("system flags", 0) == 0; }),
              rows.end());
    d->Release();
    o.system = nullptr;
}

namespace
{
// Simulation data of a named class whose one parameter is its out-of-simulation byte, laid out as if
// loaded.
struct SimDataClass
{
    // The image holds one byte parameter, OutOfSimulation (range 1 to 255, default 0), in a 4-byte
    // record named by the type.
    SimDataClass(const char* type, bool out)
        : image({{"OutOfSimulation", PK_BYTE, 1, 255, 0, false}}, 4, type)
    {
        ReflectionRecordView view{};
        EXPECT_TRUE(image.Open(&view, 0, 4));
        EXPECT_TRUE(LayoutReflectionRecord(&view));
        // The record is marked as reflection data before an entity class is made from it through
        // the generic type record.
        reinterpret_cast<QkResourceRecord*>(image.bytes.data())->type = kReflectionDataType;
        data = CFEntityClass::CreateFromType(
            GetGenericTypeRecord(), reinterpret_cast<QkResourceRecord*>(image.bytes.data()), 1, nullptr);
        // The generic type names the class after itself, so the hash is overwritten with the
        // simulation type's.
        if (data)
            data->classHash = qkNameHash(type); // the generic type names itself
        ReflectedParam p{};
        EXPECT_TRUE(data && data->FindParam(qkNameHash("OutOfSimulation"), &p));
        // The byte is written through the found parameter: 1 for out, 0 otherwise.
        if (uint8_t* b = data ? p.GetByte(0) : nullptr)
            *b = out ? 1 : 0;
    }
    RecordImage image;
    CFEntityClass* data = nullptr;
};

class SimulationDataTest : public SimulationCreationTest
{
  protected:
    void SetUp() override
    {
        SimulationCreationTest::SetUp();
        // The registry and parameter services are reset, then generic class creation and the
        // world's value operations are installed; CreateFromType in SimDataClass depends on these.
        // TearDown resets them again after the base fixture.
        ClearTypeRegistry();
        ResetParamServices();
        SetGenericEntityClassCreate(CreateEntityClassOf<CFEntityClass>);
        WorldInstallParamValueOps();
    }
    void TearDown() override
    {
        SimulationCreationTest::TearDown();
        ResetParamServices();
        ClearTypeRegistry();
    }
};
} // namespace

// Data handed to an object without a body or system is kept and sets the object up: the data's
// out-of-simulation value gives flag 0x2, a system gets flag 0x100, joint mode 2 and the "dummy.sim"
// resource it holds. Once made, data of the wrong kind is refused and changes nothing.
TEST_F(SimulationDataTest, DataSetsTheObjectUpByTypeAndWhatIsMade)
{
    const struct
    {
        const char* what;
        int32_t mode;
        bool made;
        const char* type;
        bool out;
        bool refused;
        uint32_t flags; // of 0x2 and 0x100 afterwards
        bool resource;  // holds "dummy.sim"
    } cases[] = {
        {"body from data", 1, false, "SimBodyBox", false, false, 0x0, false},
        {"body out of the simulation", 1, false, "SimBodyBox", true, false, 0x2, false},
        {"system from data", 2, false, "SimSystemBuoyancyBox", false, false, 0x100, true},
        {"system out of the simulation", 2, false, "SimSystemBuoyancyBox", true, false, 0x102, true},
        {"body made, system data", 1, true, "SimSystem", true, true, 0x0, false},
        {"system made, body data", 2, true, "SimBodyBox", true, true, 0x0, false},
        {"system made, system data", 2, true, "SimSystemBuoyancyBox", false, false, 0x0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        RecordingSimulation local;
        SimDataClass d(c.type, c.out);
        ASSERT_NE(d.data, nullptr);
        d.data->AddRef(); // the test's own reference besides the one handed over
        {
            // The inner scope ends the object's life before the test releases its own reference to
            // the data.
            CFSimulationObject o(node);
            o.mode = c.mode;
            if (c.made)
                MakeBodyOrSystem(o, RecordingSimulation::S(local.NewSystem()));
            if (c.made && c.mode == 1)
                ASSERT_NE(o.body, nullptr);
            local.Take();
            o.SetSimulationData(d.data);
            const Rows rows = local.Take();
            // Only bits 0x2 and 0x100 are checked. 0x2 follows the data's out byte and 0x100 comes
            // from system data, so out-of-simulation system data gives 0x102.
            EXPECT_EQ(o.flags & 0x102u, c.flags);
            EXPECT_EQ(o.jointMode, c.resource ? 2 : 0);
            // Only system data taken by an unmade system object holds the resource, with joint
            // mode 2.
            ASSERT_EQ(o.systemResource != nullptr, c.resource);
            if (c.resource)
            {
                EXPECT_EQ(o.systemResource->m_nameHash, qkNameHash("dummy.sim"));
                EXPECT_EQ(o.systemResource->m_refs, 1u);
                EXPECT_NE(o.system, nullptr) << "the system is made at once";
            }
            if (c.refused)
            {
                EXPECT_TRUE(rows.empty()) << "refused: nothing changes";
                EXPECT_EQ(d.data->refCount, 2) << "refused data stays the caller's";
                // A refused reference is released here on top of the test's own.
                d.data->Release();
            }
            if (c.made)
            {
                o.system = nullptr;
                o.body = nullptr;
            }
        } // the object goes, and its resource with it
        d.data->Release();
    }
}

// Data handed to a system object twice before its system exists keeps the one resource.
TEST_F(SimulationDataTest, ASystemHoldsOneResourceAcrossHandOvers)
{
    RecordingSimulation local;
    // The second data has the out byte set.
    SimDataClass first("SimSystemRagDoll", false), second("SimSystemRagDoll", true);
    CFSimulationObject o(node);
    o.mode = 2;
    o.SetSimulationData(first.data);
    // The pointers are nulled because the object now holds those references.
    first.data = nullptr; // handed over
    // No animated model is set, so no system can be made yet, but the resource is held.
    ASSERT_EQ(o.system, nullptr) << "a rag doll needs an animated model";
    CFCustomResource* held = o.systemResource;
    ASSERT_NE(held, nullptr);
    o.SetSimulationData(second.data);
    second.data = nullptr;
    // The second hand-over keeps the same resource with one reference, and the later data's out
    // byte sets flag 0x2.
    EXPECT_EQ(o.systemResource, held);
    EXPECT_EQ(held->m_refs, 1u);
    EXPECT_EQ(o.flags & 0x2u, 0x2u) << "the later data rules";
}

TEST_F(SimulationCreationTest, GroundContactIsRememberedForTheMemoryFrames)
{
    GroundContactTracker fresh;
    // A fresh tracker starts with flags 154, a memory of 10 frames and a first feed value of 0.3.
    EXPECT_EQ(fresh.flags, 154u);
    EXPECT_EQ(fresh.memory, 10);
    EXPECT_FLOAT_EQ(fresh.feedValues[0], 0.3f);

    for (int32_t lost : {1, 9, 10, 15})
    {
        GroundContactTracker t;
        FakeBody* character = sim.NewBody();
        FakeBody* floor = sim.NewBody();
        t.body = RecordingSimulation::B(character);
        character->touching = true;
        character->groundContact = {{0, 1, 0, 0}, {0, 0, 0, 1}, RecordingSimulation::B(floor)};
        t.Update(1.0f / 60.0f);
        EXPECT_TRUE(t.OnGround());
        EXPECT_TRUE(t.flags & GROUND_BY_CONTACTS);
        EXPECT_FALSE(t.flags & GROUND_DYNAMIC_CONTACT) << "a still floor";
        character->touching = false;
        for (int32_t i = 0; i < lost; ++i)
            t.Update(1.0f / 60.0f);
        // After the contact is lost, the ground is still reported for 1 or 9 frames but no longer
        // after 10 or 15, so it holds for fewer than the memory of 10 updates.
        EXPECT_EQ(t.OnGround(), lost < 10) << lost << " frames without the contact";
    }

    // A moving, turning surface lends its point's velocity.
    GroundContactTracker t;
    FakeBody* character = sim.NewBody();
    FakeBody* deck = sim.NewBody();
    // With the deck's flag 0x1 set, the contact counts as dynamic.
    deck->flags = 0x1;
    deck->velocity = {1, 0, 0, 0};
    deck->angular = {0, 2, 0, 0};
    t.body = RecordingSimulation::B(character);
    character->touching = true;
    character->groundContact = {{0, 1, 0, 0}, {0, 0, 3, 1}, RecordingSimulation::B(deck)};
    t.Update(1.0f / 60.0f);
    EXPECT_TRUE(t.flags & GROUND_DYNAMIC_CONTACT);
    // The point velocity is the linear 1 plus angular (0,2,0) crossed with the point (0,0,3),
    // which adds 2 x 3 = 6 in x, giving 7.
    EXPECT_FLOAT_EQ(t.surfaceVelocity.x, 1.0f + 2.0f * 3.0f);
    EXPECT_FLOAT_EQ(t.surfaceOut.x, 7.0f) << "flag 0x10 copies it out";
}

TEST_F(SimulationCreationTest, PlacementMovesTheNodeAndWakesTheBody)
{
    CFSimulationObject o(node);
    o.classData = Class("SimBodySphere");
    o.CreateBody();
    sim.Take();
    Quaternion quarter;
    qmQuatFromAxisAngle(quarter, {0, 1, 0, 0}, 1.5707964f);
    // Placement writes the position and rotation into the node's transform and marks it changed.
    o.SetPlacement({1, 2, 3, 1}, quarter);
    const Transform* t = node->CommittedTransform();
    EXPECT_EQ(t->position.y, 2.0f);
    EXPECT_EQ(t->rotation.w, quarter.w);
    EXPECT_TRUE(t->flags & TRANSFORM_CHANGED);
    const Rows rows = sim.Take();
    ASSERT_FALSE(rows.empty());
    // The last recorded row wakes body 1.
    EXPECT_EQ(rows.back(), "wake 1");
}
