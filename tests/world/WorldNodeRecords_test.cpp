// Node records with behaviours: nodes made by node class or type, further behaviours, the simulation
// object, scripts, rooms handed to children, the region switch and the world's creation hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "world/BehaviourTypeTable.h"
#include "world/CFBehaviour.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "WorldFileFixture.h"

namespace
{

// A behaviour that reads one integer as its data.
class Loading : public CFBehaviour
{
  public:
    // The kind is passed straight to CFBehaviour, and loaded starts at -1 so a test can tell a
    // behaviour whose Load never ran from one that read a value.
    Loading(CFWorldNode* n, uint8_t k) : CFBehaviour(n, k) {}
    // Reads exactly one integer, matching the single integer that Data(v) writes, so the record
    // that follows is read in step.
    void Load(TokenStream* s) override { loaded = s->ReadInt(); }
    int32_t loaded = -1;
};

// Fixes the kind at compile time, so one template gives a class per kind whose constructor takes
// only the node.
template <uint8_t Kind> class LoadingOf : public Loading
{
  public:
    explicit LoadingOf(CFWorldNode* n) : Loading(n, Kind) {}
};

// Registered under "TestNodeClass" in SetUp with kind BK_USER. Answering true to
// AcceptsTypedBehaviour lets the type's own behaviour join after it, which is why that case
// expects {BK_USER, BK_GROUP}.
class TestNodeClass : public LoadingOf<BK_USER>
{
  public:
    using LoadingOf::LoadingOf;
    bool AcceptsTypedBehaviour() override { return true; }
};
using TestGroup = LoadingOf<BK_GROUP>;
using TestRefPoint = LoadingOf<BK_REF_POINT>;
using TestRoom = LoadingOf<BK_ROOM>;
// Kind BK_SIMULATION_OBJECT; registered only through RegisterSimulationClass, so a test can load
// without the class.
class TestSimulation : public LoadingOf<BK_SIMULATION_OBJECT>
{
  public:
    using LoadingOf::LoadingOf;
    // Stays 0 until the first simulation hook installed in SetUp writes the mode the loader hands
    // it.
    int32_t mode = 0;
};

// Every behaviour these tests make reads an integer.
int32_t LoadedOf(CFBehaviour* b)
{
    // Null gives -2, which differs from both an unread behaviour (-1) and every value the tests
    // write. The cast holds only because every class these tests register derives from Loading.
    return b ? static_cast<Loading*>(b)->loaded : -2;
}

// Every world is named "recordworld", the prefix the tests look for in the error lines on stderr.
class NodeRecords : public WorldFileFixture
{
  protected:
    NodeRecords() : WorldFileFixture("recordworld") {}
    // Tests call TearDown() then SetUp() to get a fresh world and fresh tables for each case
    // inside one test.
    void SetUp() override
    {
        WorldFileFixture::SetUp();
        WorldNodeHooks hooks{};
        hooks.destroyBehaviours = DestroyNodeBehaviours;
        InstallWorldNodeHooks(hooks);
        // The factory table is made before any class is registered; TearDown remakes it with 0 so
        // no registration carries into the next case.
        CreateBehaviourFactoryTable(24);
        // Fills the typeHash and classHash columns that TearDown zeroes. Type names such as
        // "group" resolve only while these are filled.
        FillBehaviourTypeHashes();
        RegisterBehaviourClass("TestNodeClass", sizeof(TestNodeClass), alignof(TestNodeClass), 0,
                               CreateBehaviourOf<TestNodeClass>);
        RegisterBehaviourClass("CFBehaviourGroup", sizeof(TestGroup), alignof(TestGroup), 0,
                               CreateBehaviourOf<TestGroup>);
        RegisterBehaviourClass("CFBehaviourRefPoint", sizeof(TestRefPoint), alignof(TestRefPoint), 0,
                               CreateBehaviourOf<TestRefPoint>);
        RegisterBehaviourClass("CFBehaviourRoom", sizeof(TestRoom), alignof(TestRoom), 0,
                               CreateBehaviourOf<TestRoom>);
        // The first member writes the mode into the TestSimulation; the second is left null.
        SetWorldSimulationObjectHooks(
            {[](CFBehaviour* o, int32_t mode) { static_cast<TestSimulation*>(o)->mode = mode; }, nullptr});
    }
    // Hooks are cleared before the base teardown. The factory table and type hashes are reset
    // after it.
    void TearDown() override
    {
        SetWorldNodeScriptReader(nullptr);
        SetWorldSimulationObjectHooks({});
        SetWorldNodeValueHooks({});
        WorldFileFixture::TearDown();
        CreateBehaviourFactoryTable(0);
        // Other tests of this process read type names against an unfilled table.
        for (BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row)
            row->typeHash = row->classHash = 0;
    }
    // Kept out of SetUp, so the "simulation object without its class" case can see the load fail.
    void RegisterSimulationClass()
    {
        RegisterBehaviourClass("tarsktech::engine::SimulationObjectBase", sizeof(TestSimulation),
                               alignof(TestSimulation), 0, CreateBehaviourOf<TestSimulation>);
    }
    // One sector with the top-level records the callback writes (count first), then the end tag.
    void Load(int32_t count, const std::function<void(WorldFileBuilder&)>& nodes)
    {
        // Writes count twice, ahead of the records. In this helper both ints equal the number of
        // top-level records.
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}).Int(count).Int(count);
        nodes(b);
        b.End();
        Read(b);
    }
    // Walks GetAt from index 0 and stops at the first null, giving the node's behaviours in list
    // order.
    static std::vector<CFBehaviour*> BehavioursOf(CFWorldNode* n)
    {
        std::vector<CFBehaviour*> out;
        for (int32_t i = 0; CFBehaviour* b = n->Behaviours().GetAt(i); ++i)
            out.push_back(b);
        return out;
    }
    // Writes a single integer, exactly what Loading::Load consumes.
    static TokenWrite Data(int32_t v)
    {
        return [v](TokenWriter& w) { w.Int(v); };
    }
    // A typed node with every record a damaged file can cut into: drawable, attachment, behaviours,
    // simulation (of the kind given) and a receiving draw record.
    static WorldNodeDataDesc EveryRecord(int32_t simulation)
    {
        // The simulation kind comes from the caller; the other records are fixed. The three data
        // writers use distinct values 5, 6 and 7.
        WorldNodeDataDesc d;
        d.drawable = 1;
        d.attachment = 1;
        d.attachmentOffset = 1;
        d.behaviourData = Data(5);
        d.behaviours = {{"room", Data(6)}};
        d.simulation = simulation;
        d.simulationData = Data(7);
        d.draw.receiver = 1;
        return d;
    }
};

TEST_P(NodeRecords, NodesAreMadeByNodeClassElseByType)
{
    struct Case
    {
        const char* what;
        const char* type;
        const char* nodeClass;
        std::vector<uint8_t> kinds; // the node's behaviours in order
        bool fromType;              // the first behaviour was made from the type for want of the class
    };
    // Only an unknown node class sets fromType. A reference point is never added under a node
    // class, and an unknown type under a known class leaves just the class behaviour.
    const Case cases[] = {
        {"type only", "group", "", {BK_GROUP}, false},
        {"node class takes the typed behaviour", "group", "TestNodeClass", {BK_USER, BK_GROUP}, false},
        {"reference points never join a node class", "refpoint", "TestNodeClass", {BK_USER}, false},
        {"unknown node class falls back on the type", "group", "NoSuchClass", {BK_GROUP}, true},
        {"unknown type and no class: a bare node", "nosuchtype", "", {}, false},
        {"unknown type under a node class", "nosuchtype", "TestNodeClass", {BK_USER}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // gtest's own SetUp and TearDown bracket the whole test, so each case rebuilds the world
        // and tables here. The fixture's TearDown still runs once more at the end.
        TearDown();
        SetUp();
        WorldNodeDataDesc d;
        d.nodeClass = c.nodeClass;
        d.behaviourData = Data(77);
        if (c.kinds.empty())
            d.behaviourData = nullptr; // a bare node has no first behaviour to read data
        Load(2, [&](WorldFileBuilder& b) { b.TypedNode(c.type, "n", d, 0).DummyNode("after", 0); });
        ASSERT_EQ(world->fileState.failure, nullptr);
        // "after" can be found only if the "n" record consumed exactly its own bytes.
        ASSERT_NE(Node("after"), nullptr) << "read in step";
        CFWorldNode* n = Node("n");
        ASSERT_NE(n, nullptr);
        const std::vector<CFBehaviour*> list = BehavioursOf(n);
        ASSERT_EQ(list.size(), c.kinds.size());
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ(list[i]->kind, c.kinds[i]);
            // Compares handles to check that each behaviour points back at the node it was made
            // for.
            EXPECT_EQ(list[i]->node->Handle(), n->Handle());
        }
        if (!list.empty())
        {
            EXPECT_EQ(LoadedOf(list[0]), 77) << "the first behaviour reads the record's data";
            // PHASE_FROM_TYPE is expected only in the case where the class name is unknown and the
            // type made the first behaviour.
            EXPECT_EQ((list[0]->phaseFlags & PHASE_FROM_TYPE) != 0, c.fromType);
        }
        if (list.size() > 1)
            EXPECT_EQ(LoadedOf(list[1]), -1) << "the typed behaviour reads nothing";
    }
}

TEST_P(NodeRecords, ATypeNameIsLookedUpAgainWhenTheTypeTableIsFilledOrCleared)
{
    // The same type name loaded over and over while the table is cleared and filled between loads:
    // an answer kept from before the change must not be reused.
    struct Step
    {
        bool filled;
        size_t behaviours; // a "group" record makes a bare node until the table names the type
    };
    // Unfilled and filled steps alternate. For example, step 2 comes after two unfilled loads and
    // must still find 1 behaviour, and step 4 comes after filled loads and must find 0.
    const Step steps[] = {{false, 0}, {false, 0}, {true, 1}, {true, 1}, {false, 0}, {true, 1}};
    for (const Step& step : steps)
    {
        // The step's index from pointer arithmetic; the assertions below stream it instead of
        // using SCOPED_TRACE.
        const int index = int(&step - steps);
        TearDown();
        SetUp();
        // SetUp always fills the table, so an unfilled step zeroes it again before loading.
        if (!step.filled)
            for (BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row)
                row->typeHash = row->classHash = 0;
        WorldNodeDataDesc d;
        if (step.filled)
            d.behaviourData = Data(9);
        Load(2, [&](WorldFileBuilder& b) { b.TypedNode("group", "a", d, 0).TypedNode("group", "b", d, 0); });
        ASSERT_EQ(world->fileState.failure, nullptr) << index;
        for (const char* name : {"a", "b"})
        {
            CFWorldNode* n = Node(name);
            ASSERT_NE(n, nullptr) << index;
            const std::vector<CFBehaviour*> list = BehavioursOf(n);
            ASSERT_EQ(list.size(), step.behaviours) << index << name;
            if (!list.empty())
                EXPECT_EQ(list[0]->kind, BK_GROUP) << index << name;
        }
    }
}

TEST_P(NodeRecords, UnknownEntityClassesLeaveTheTypeToMakeTheNode)
{
    WorldNodeDataDesc unknown;
    unknown.behaviourData = Data(3);
    // The two trailing integers are the unknown class's values. The loader has to skip them for
    // the next records to be read.
    unknown.entityClass = [](TokenWriter& w)
    { w.EntityClassRecord("NoSuchEntityClass", 1, "TestNodeClass", 0x1234, 2).Int(8).Int(9); };
    WorldNodeDataDesc none;
    none.behaviourData = Data(4);
    Load(4,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("group", "unknown", unknown, 0).TypedNode("group", "none", none, 0);
             // A children flag of 1 followed by a child count of 0.
             b.DummyNode("dummy", 1).Int(0); // children flag 1, no children
             b.DummyNode("after", 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_NE(Node("after"), nullptr) << "the unknown class's values are skipped";
    CFWorldNode* u = Node("unknown");
    // An unknown class leaves the node with no entity class. Unlike a node with no class record,
    // the node is not flagged.
    EXPECT_EQ(u->EntityClass(), nullptr);
    EXPECT_EQ(u->LifeFlags() & NODE_LIFE_NO_ENTITY_CLASS, 0) << "only \"<noentclass>\" marks the node";
    ASSERT_EQ(BehavioursOf(u).size(), 1u);
    EXPECT_EQ(u->Behaviours().GetAt(0)->kind, BK_GROUP);
    EXPECT_EQ(LoadedOf(u->Behaviours().GetAt(0)), 3);
    // "none" wrote no entity class record and is flagged; "dummy" below shows dummy nodes are
    // flagged too.
    EXPECT_NE(Node("none")->LifeFlags() & NODE_LIFE_NO_ENTITY_CLASS, 0);
    CFWorldNode* d = Node("dummy");
    EXPECT_TRUE(BehavioursOf(d).empty());
    EXPECT_TRUE(d->FirstChild().IsNone());
    EXPECT_NE(d->LifeFlags() & NODE_LIFE_NO_ENTITY_CLASS, 0);
}

TEST_P(NodeRecords, FurtherBehavioursLoadTheirOwnData)
{
    WorldNodeDataDesc d;
    d.behaviourData = Data(1);
    // "nosuchtype" with no data makes no behaviour and reads nothing, so three behaviours remain:
    // the group's and the two known types'.
    d.behaviours = {{"refpoint", Data(2)}, {"nosuchtype", nullptr}, {"room", Data(3)}};
    Load(2, [&](WorldFileBuilder& b) { b.TypedNode("group", "n", d, 0).DummyNode("after", 0); });
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_NE(Node("after"), nullptr);
    const std::vector<CFBehaviour*> list = BehavioursOf(Node("n"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->kind, BK_GROUP);
    EXPECT_EQ(LoadedOf(list[0]), 1);
    EXPECT_EQ(list[1]->kind, BK_REF_POINT);
    EXPECT_EQ(LoadedOf(list[1]), 2);
    EXPECT_EQ(list[2]->kind, BK_ROOM);
    EXPECT_EQ(LoadedOf(list[2]), 3);
}

TEST_P(NodeRecords, ChildrenTakeTheRoomOfTheirParent)
{
    WorldNodeDataDesc room;
    room.behaviourData = Data(0);
    WorldNodeDataDesc plain;
    plain.behaviourData = Data(0);
    Load(1,
         [&](WorldFileBuilder& b)
         {
             // Flag 1 then Int(2): "hall" has two children, "chair" (itself with the child "leg")
             // and "lamp".
             b.TypedNode("room", "hall", room, 1).Int(2);
             b.TypedNode("group", "chair", plain, 1).Int(1).DummyNode("leg", 0);
             b.DummyNode("lamp", 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    CFWorldNode* hall = Node("hall");
    ASSERT_NE(hall, nullptr);
    CFBehaviour* hallRoom = hall->FirstBehaviourOfKind(BK_ROOM);
    ASSERT_NE(hallRoom, nullptr);
    // A room node with children takes its own room behaviour as its region.
    EXPECT_EQ(hall->Region(), hallRoom) << "a room with children is its own region";
    for (const char* name : {"chair", "leg", "lamp"})
    {
        SCOPED_TRACE(name);
        ASSERT_NE(Node(name), nullptr);
        // "leg" is a grandchild, so the room passes down through "chair" as well as to direct
        // children.
        EXPECT_EQ(Node(name)->Region(), hallRoom);
    }
}

TEST_P(NodeRecords, EveryNodeIsFiledOnceInItsCategoryRingInFileOrder)
{
    // Bare nodes are filed once their record is read, nodes made with a behaviour as soon as they are
    // linked: either way each ends in the ring of its category, once, after the nodes read before it.
    WorldNodeDataDesc moving; // drawn and not driven: a moving transform, filed for the post-update pass
    moving.drawable = 1;
    WorldNodeDataDesc still;
    still.driven = 1;
    WorldNodeDataDesc drawn = still;
    drawn.drawable = 1;
    WorldNodeDataDesc group = still;
    group.behaviourData = Data(0);
    Load(6,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("nosuchtype", "moving", moving, 0).DummyNode("dummy", 0);
             b.TypedNode("nosuchtype", "drawn", drawn, 0).TypedNode("group", "group", group, 0);
             b.TypedNode("nosuchtype", "parent", moving, 1).Int(2);
             b.TypedNode("nosuchtype", "child", moving, 0).TypedNode("group", "groupchild", group, 0);
             b.TypedNode("nosuchtype", "still", still, 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    const char* const order[] = {"moving", "dummy", "drawn",      "group",
                                 "parent", "child", "groupchild", "still"};
    std::vector<CFWorldNode*> nodes;
    for (const char* name : order)
    {
        nodes.push_back(Node(name));
        ASSERT_NE(nodes.back(), nullptr) << name;
    }
    Sector* sector = nodes[0]->NodeSector();
    ASSERT_NE(sector, nullptr);
    std::vector<int> categories;
    size_t filed = 0;
    for (int32_t c = 0; c < kSectorCategoryCount; ++c)
    {
        std::vector<size_t> ring; // file positions of the ring's nodes, in ring order
        uint32_t features = 0;
        // The size guard ends a ring that cycles back on itself; any extra entries then fail the
        // count check at the end.
        for (CFWorldNode* n = sector->NextInCategory(c, nullptr); n && ring.size() <= nodes.size();
             n = sector->NextInCategory(c, n))
        {
            size_t at = 0;
            // Finds the node's position in file order by handle.
            while (at < nodes.size() && nodes[at]->Handle() != n->Handle())
                ++at;
            ASSERT_LT(at, nodes.size()) << "ring " << c << " holds a node the file did not make";
            EXPECT_EQ(n->GetCategory(), c) << order[at];
            ring.push_back(at);
            features |= n->FeatureFlags();
        }
        // Ring order must follow file order; for example "child" at position 5 may not precede
        // "parent" at 4 in the same ring.
        EXPECT_TRUE(std::is_sorted(ring.begin(), ring.end())) << "ring " << c;
        // The sector's flags for the category must include every feature flag of the nodes in that
        // ring.
        EXPECT_EQ(sector->categoryFlags[c] & features, features) << "ring " << c;
        filed += ring.size();
        if (!ring.empty())
            categories.push_back(c);
    }
    // Equal neighbours pass the sort check, so a node filed twice is caught here by the total
    // going past 8.
    EXPECT_EQ(filed, nodes.size()) << "every node filed, each once";
    EXPECT_GE(categories.size(), 2u) << "the world spans several rings";
}

TEST_P(NodeRecords, SimulationObjectsLoadTheirData)
{
    RegisterSimulationClass();
    // Kind 2 gives mode 2; kinds 1 and 7 both give mode 1. Each kind reads 40 + kind, for example
    // 47 for kind 7.
    for (int32_t kind : {1, 2, 7})
    {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        RegisterSimulationClass();
        WorldNodeDataDesc d;
        d.behaviourData = Data(0);
        d.simulation = kind;
        d.simulationData = Data(40 + kind);
        Load(2, [&](WorldFileBuilder& b) { b.TypedNode("group", "body", d, 0).DummyNode("after", 0); });
        ASSERT_EQ(world->fileState.failure, nullptr);
        ASSERT_NE(Node("after"), nullptr);
        CFWorldNode* n = Node("body");
        // The node data keeps the simulation object at the node's slot. It must be the same object
        // as the node's first simulation behaviour.
        auto* object = static_cast<TestSimulation*>(n->data->simulationObject[n->slot]);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object, n->FirstBehaviourOfKind(BK_SIMULATION_OBJECT));
        EXPECT_EQ(object->mode, kind == 2 ? 2 : 1);
        EXPECT_EQ(object->loaded, 40 + kind);
    }
}

TEST_P(NodeRecords, RecordsThatCannotBeReadStopTheLoad)
{
    struct Case
    {
        const char* what;
        std::function<void(WorldNodeDataDesc&)> edit;
    };
    // Each case must stop the load with loadState 2 and a failure set. "after" must be left
    // unread, and stderr must carry a line starting "world recordworld:".
    const Case cases[] = {
        {"simulation object without its class",
         [](WorldNodeDataDesc& d)
         {
             d.simulation = 1;
             d.simulationData = Data(1);
         }},
        {"Lua script without the script layer", [](WorldNodeDataDesc& d)
         { d.script = [](TokenWriter& w) { w.Int(1).Int(1).String("<noentclass>"); }; }},
        {"state count beyond the data",
         [](WorldNodeDataDesc& d) { d.script = [](TokenWriter& w) { w.Int(0).Int(1).Int(100000); }; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        WorldNodeDataDesc d;
        d.behaviourData = Data(0);
        c.edit(d);
        testing::internal::CaptureStderr();
        Load(2, [&](WorldFileBuilder& b) { b.TypedNode("group", "n", d, 0).DummyNode("after", 0); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(world->worldStream.loadState, 2);
        EXPECT_NE(world->fileState.failure, nullptr);
        EXPECT_EQ(Node("after"), nullptr);
        EXPECT_NE(err.find("world recordworld:"), std::string::npos) << err;
    }
}

TEST_P(NodeRecords, ScriptsJoinTheNodesBehaviours)
{
    // A state machine of one state read by the world itself.
    const uint32_t stateClass = qkNameHash("CFStateMachineState");
    WorldNodeDataDesc machine;
    machine.behaviourData = Data(0);
    machine.script = [stateClass](TokenWriter& w)
    {
        // A script starting with 0 is read by the world itself; the third integer, 1, is the
        // number of states.
        w.Int(0).Int(1).Int(1).String("<noentclass>").Hex(0xAB);
        w.Hex(0x20).Hex(stateClass).Hex(0).String("<noentclass>").Int(0).Hex(0).Int(0).Int(0).Int(0);
    };
    WorldNodeDataDesc none;
    none.behaviourData = Data(0);
    // A state count of 0 adds no behaviour, so the node keeps only its group.
    none.script = [](TokenWriter& w) { w.Int(0).Int(1).Int(0); }; // no states: no machine
    WorldNodeDataDesc bare = machine; // no behaviour of its own: the script reads no record data
    bare.behaviourData = nullptr;
    Load(4,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("group", "machine", machine, 0).TypedNode("group", "none", none, 0);
             b.TypedNode("nosuchtype", "bare", bare, 0).DummyNode("after", 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_NE(Node("after"), nullptr);
    EXPECT_NE(Node("machine")->FirstBehaviourOfKind(BK_STATE_MACHINE), nullptr);
    // The state machine joins after the record's own behaviour, which stays first.
    EXPECT_EQ(Node("machine")->Behaviours().GetAt(0)->kind, BK_GROUP);
    // A node of unknown type with no behaviour still gets the state machine from its script.
    EXPECT_NE(Node("bare")->FirstBehaviourOfKind(BK_STATE_MACHINE), nullptr);
    EXPECT_EQ(BehavioursOf(Node("none")).size(), 1u);

    // With the script layer's reader installed, the reader reads the record and its script joins.
    TearDown();
    SetUp();
    // Static, so the captureless lambda can be passed as a plain function and still record the
    // node.
    static CFWorldNode* seen;
    seen = nullptr;
    SetWorldNodeScriptReader(
        [](TokenStream* s, CFWorldNode* node) -> CFBehaviour*
        {
            seen = node;
            // Consumes the two integers lua.script writes; leaving them unread would throw the
            // load out of step.
            s->ReadInt();
            s->ReadInt();
            // The returned behaviour must join the node's behaviours, which the BK_REF_POINT check
            // below shows.
            return CreateBehaviour(qkNameHash("CFBehaviourRefPoint"), node, "Unknown", nullptr, nullptr);
        });
    WorldNodeDataDesc lua;
    lua.behaviourData = Data(0);
    lua.script = [](TokenWriter& w) { w.Int(1).Int(1); };
    Load(1, [&](WorldFileBuilder& b) { b.TypedNode("group", "lua", lua, 0); });
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Handle(), Node("lua")->Handle());
    EXPECT_NE(Node("lua")->FirstBehaviourOfKind(BK_REF_POINT), nullptr);
}

// A mode that makes nodes of its own for one type and counts its region switches.
class HookWorld : public CFMode_World
{
  public:
    // Records the kind of every call and makes a node only for the "special" type hash. Returning
    // null leaves the node to the loader's own path.
    CFWorldNode* NodeCreationHook(int32_t kind, uint32_t, CFEntityClass*, uint32_t typeHash,
                                  uint32_t) override
    {
        hookKinds.push_back(kind);
        if (typeHash != qkNameHash("special"))
            return nullptr;
        CFWorldNode* node = CFWorldNode::Create(false);
        made.push_back(node);
        return node;
    }
    // Counts calls and returns closeAnswer; the test sets it to 0 to see that BeginWorldRegion is
    // then not called.
    int32_t CloseWorldRegion() override
    {
        ++closed;
        return closeAnswer;
    }
    void BeginWorldRegion() override { ++begun; }
    std::vector<int32_t> hookKinds;
    std::vector<CFWorldNode*> made;
    int closed = 0, begun = 0, closeAnswer = 1;
};

TEST_P(NodeRecords, TheModeMayMakeNodesAndRegionsCloseAroundRecords)
{
    delete world;
    auto* hooked = new HookWorld();
    world = hooked;
    // The replacement world needs the same name, or the log prefix the tests match would differ.
    snprintf(world->worldName, sizeof world->worldName, "recordworld");
    world->loadBudgetMs = 0.0f;
    WorldNodeDataDesc special;
    special.outsideRegion = 1;
    WorldNodeDataDesc inside;
    inside.behaviourData = Data(0);
    Load(3,
         [&](WorldFileBuilder& b)
         {
             b.TypedNode("special", "s", special, 0).TypedNode("group", "t", inside, 0);
             b.DummyNode("d", 0);
         });
    ASSERT_EQ(world->fileState.failure, nullptr);
    ASSERT_EQ(hooked->made.size(), 1u);
    EXPECT_EQ(Node("s")->Handle(), hooked->made[0]->Handle());
    // One call per record in file order. The kind is none for "special", which has no row in the
    // type table, and for the dummy; it is BK_GROUP for the group record.
    EXPECT_EQ(hooked->hookKinds, (std::vector<int32_t>{kBehaviourKindNone, BK_GROUP, kBehaviourKindNone}));
    EXPECT_EQ(Node("t")->FirstBehaviourOfKind(BK_GROUP), Node("t")->Behaviours().GetAt(0));
    // Only the record marked outsideRegion closes the region, and one begin follows it.
    EXPECT_EQ(hooked->closed, 1) << "only the record outside the region";
    EXPECT_EQ(hooked->begun, 1);

    // A region that would not close is not begun again.
    TearDown();
    SetUp();
    delete world;
    hooked = new HookWorld();
    hooked->closeAnswer = 0;
    world = hooked;
    snprintf(world->worldName, sizeof world->worldName, "recordworld");
    world->loadBudgetMs = 0.0f;
    Load(1, [&](WorldFileBuilder& b) { b.TypedNode("special", "s", special, 0); });
    EXPECT_EQ(hooked->closed, 1);
    EXPECT_EQ(hooked->begun, 0);
}

TEST_P(NodeRecords, EveryCutOfATypedWorldStopsWithOneLogLine)
{
    RegisterSimulationClass();
    WorldNodeDataDesc d = EveryRecord(2);
    d.draw.replicaHash = 0x1234;
    WorldFileBuilder b;
    WorldSettingsDesc settings;
    settings.attachments = 4;
    b.Header().Settings(settings).SectorHead({}).Int(2).Int(1);
    b.TypedNode("group", "n", d, 1).Int(1).TypedNode("room", "child", d, 0);
    b.End();
    // GetParam() picks the form: true is the text form, false the binary one, as the instantiation
    // names show.
    const std::vector<uint8_t> whole = b.Form(GetParam());
    // Cuts inside the node records and the end tag (the text form ends in a line break).
    for (size_t keep = whole.size() - 5; keep > whole.size() * 2 / 3; --keep)
    {
        SCOPED_TRACE(keep);
        TearDown();
        SetUp();
        RegisterSimulationClass();
        data = WorldFileBuilder::Truncated(whole, keep);
        // A cut that does not even open is skipped; only cuts that start loading are checked.
        if (!world->OpenWorldFile(data.data(), data.size(), 0))
            continue;
        testing::internal::CaptureStderr();
        // Reads chunk by chunk until ReadWorldChunks returns nonzero.
        while (!world->ReadWorldChunks())
        {
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(world->worldStream.loadState, 2);
        int lines = 0;
        for (size_t at = err.find("world recordworld:"); at != std::string::npos;
             at = err.find("world recordworld:", at + 1))
            ++lines;
        // Exactly one error line per cut: the load must stop once, not report the same damage
        // again.
        EXPECT_EQ(lines, 1) << err;
    }
}

TEST_P(NodeRecords, DamagedBytesOfATypedWorldStopOrReadWithoutHarm)
{
    RegisterSimulationClass();
    WorldNodeDataDesc d = EveryRecord(1);
    // Differs from the cut test: simulation kind 1, a draw pool size, a one-state script, and a
    // "refpoint" child.
    d.draw.poolSize = 3;
    const uint32_t stateClass = qkNameHash("CFStateMachineState");
    d.script = [stateClass](TokenWriter& w)
    {
        w.Int(0).Int(1).Int(1).String("<noentclass>").Hex(0xAB);
        w.Hex(0x20).Hex(stateClass).Hex(0).String("<noentclass>").Int(0).Hex(0).Int(0).Int(0).Int(0);
    };
    WorldFileBuilder b;
    WorldSettingsDesc settings;
    settings.attachments = 1;
    b.Header().Settings(settings).SectorHead({}).Int(2).Int(1);
    b.TypedNode("group", "n", d, 1).Int(1).TypedNode("refpoint", "child", d, 0);
    b.End();
    const std::vector<uint8_t> whole = b.Form(GetParam());
    data = whole;
    ASSERT_EQ(world->OpenWorldFile(data.data(), data.size(), 0), 1);
    // The undamaged file reads in one call, so a reference exists before damaging it.
    ASSERT_EQ(world->ReadWorldChunks(), 1);
    ASSERT_EQ(world->fileState.failure, nullptr) << "the undamaged world reads";
    // Each byte of the second half is set in turn to each of three values, for three loads per
    // byte.
    for (size_t at = whole.size() / 2; at < whole.size(); ++at)
        for (uint8_t value : {uint8_t(0xFF), uint8_t(0x7F), uint8_t('9')})
        {
            SCOPED_TRACE(testing::Message() << at << " := " << int(value));
            TearDown();
            SetUp();
            RegisterSimulationClass();
            data = WorldFileBuilder::WithByte(whole, at, value);
            if (!world->OpenWorldFile(data.data(), data.size(), 0))
                continue;
            testing::internal::CaptureStderr();
            while (!world->ReadWorldChunks())
            {
            }
            // Captured only to keep the output quiet; the test asks only that the load ends with
            // loadState 2, whether it fails or reads.
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(world->worldStream.loadState, 2);
        }
}

// Values handed to behaviours of later layers, as their hooks see them.
struct TakenValue
{
    CFBehaviour* behaviour;
    uint32_t value;
};
// Globals, because the value hooks are captureless lambdas.
std::vector<TakenValue> gObserved, gLight, gReceiver;

TEST_P(NodeRecords, LaterLayersTakeTheirValuesFromTheNodeData)
{
    // Classes of later layers, registered under the names the loader asks for, so their behaviours
    // are made and handed values through the hooks.
    RegisterBehaviourClass("tarsktech::engine::BehaviourObserveNode", sizeof(LoadingOf<BK_OBSERVE_NODE>),
                           alignof(LoadingOf<BK_OBSERVE_NODE>), 0,
                           CreateBehaviourOf<LoadingOf<BK_OBSERVE_NODE>>);
    RegisterBehaviourClass("CFBehaviourLight", sizeof(LoadingOf<BK_LIGHT>), alignof(LoadingOf<BK_LIGHT>), 0,
                           CreateBehaviourOf<LoadingOf<BK_LIGHT>>);
    RegisterBehaviourClass("CFBehaviourShadowMapReceiver", sizeof(LoadingOf<BK_SHADOW_MAP_RECEIVER>),
                           alignof(LoadingOf<BK_SHADOW_MAP_RECEIVER>), 0,
                           CreateBehaviourOf<LoadingOf<BK_SHADOW_MAP_RECEIVER>>);
    gObserved.clear();
    gLight.clear();
    gReceiver.clear();
    SetWorldNodeValueHooks({[](CFBehaviour* b, uint32_t v) {
                                gObserved.push_back({b, v});
                            },
                            [](CFBehaviour* b, uint16_t v) {
                                gLight.push_back({b, v});
                            },
                            [](CFBehaviour* b, uint32_t v) {
                                gReceiver.push_back({b, v});
                            }});
    WorldNodeDataDesc light;
    light.behaviourData = Data(0);
    light.drawable = 1;
    light.observed = 0x0B5E;
    light.draw.value11 = 0x77;
    light.draw.receiver = 1;
    light.draw.receiverValue = 0xCAFE;
    WorldNodeDataDesc unobserved;
    unobserved.behaviourData = Data(0);
    Load(2, [&](WorldFileBuilder& b)
         { b.TypedNode("dynamic_light", "lamp", light, 0).TypedNode("group", "plain", unobserved, 0); });
    // Cleared right after the load, before any ASSERT can return early and leave hooks pointing at
    // these lambdas.
    SetWorldNodeValueHooks({});
    ASSERT_EQ(world->fileState.failure, nullptr);
    CFWorldNode* lamp = Node("lamp");
    // "plain" sets no observed hash, so only "lamp" makes an observe-node behaviour.
    ASSERT_EQ(gObserved.size(), 1u) << "no observe-node behaviour is made for a hash of 0";
    EXPECT_EQ(gObserved[0].behaviour, lamp->FirstBehaviourOfKind(BK_OBSERVE_NODE));
    EXPECT_EQ(gObserved[0].value, 0x0B5Eu);
    ASSERT_EQ(gLight.size(), 1u);
    EXPECT_EQ(gLight[0].behaviour, lamp->FirstBehaviourOfKind(BK_LIGHT));
    EXPECT_EQ(gLight[0].value, 0x77u);
    ASSERT_EQ(gReceiver.size(), 1u);
    EXPECT_EQ(gReceiver[0].behaviour, lamp->FirstBehaviourOfKind(BK_SHADOW_MAP_RECEIVER));
    EXPECT_EQ(gReceiver[0].value, 0xCAFEu);
    // Every value from the draw records was handed on during the load.
    EXPECT_EQ(world->fileState.drawExtrasCount, 0) << "nothing left for later";
    EXPECT_EQ(Node("plain")->FirstBehaviourOfKind(BK_OBSERVE_NODE), nullptr);
}

// Every test runs twice, once with the binary form and once with the text form.
INSTANTIATE_TEST_SUITE_P(Forms, NodeRecords, ::testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Text" : "Binary"; });

} // namespace
