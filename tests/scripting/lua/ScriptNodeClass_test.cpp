// World nodes as scripts see them: the child ring, parents, identity, flags and the module's extras.
#include "LuaEval.h"

#include "behaviours/CFSimulationObject.h"
#include "kernel/qkNameHash.h"
#include "physics/SimulationServices.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "world/CFEntityClass.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Fixture: a parent node rooted in sector 1 with three children, First, Second and Third, linked
// under it. Each node is also published as a Lua global (parent, first, second, third), so test
// scripts can reach them by name.
class ScriptNodeTest : public SectorWorld
{
  protected:
    // The order matters here: the sector world is set up before nodes are made, and the script
    // state is opened before Global pushes nodes into it.
    void SetUp() override
    {
        SectorWorld::SetUp();
        // If this assertion fails it returns from SetUp, and gtest then skips the test body, so no
        // test runs against a null state.
        L = OpenTestScriptState(&machine);
        ASSERT_NE(L, nullptr);
        parent = MakeNode("Parent");
        parent->LinkAsSibling(SectorAt(1), nullptr); // a root of the sector, so it has a world
        for (int i = 0; i < 3; ++i)
        {
            const char* names[] = {"First", "Second", "Third"};
            children[i] = MakeNode(names[i]);
            // Children are linked in loop order, and the tests depend on it: the script call
            // GetChild(1) gives First and GetChild(3) gives Third.
            children[i]->LinkAsChild(SectorAt(1), parent);
        }
        // After this point the scripts see the same C++ nodes the fixture holds.
        Global("parent", parent);
        for (int i = 0; i < 3; ++i)
            Global(i == 0 ? "first" : i == 1 ? "second" : "third", children[i]);
    }
    void TearDown() override
    {
        // This reverses the order of SetUp: the script state, which holds node userdata, is closed
        // before the world those nodes live in is torn down.
        CloseTestScriptState(machine);
        SectorWorld::TearDown();
    }
    // Pushes the node as a script userdata with PushNode, then pops it into a Lua global of the
    // given name.
    void Global(const char* name, CFWorldNode* node)
    {
        PushNode(L, node);
        lua_setglobal(L, name);
    }
    // Builds the text a node gives to tostring, which is its name hash in hex. The 64-byte buffer
    // holds the fixed prefix plus up to eight hex digits.
    std::string Text(const char* name)
    {
        char text[64];
        std::snprintf(text, sizeof text, "World Node: (crc 0x%x)", qkNameHash(name));
        return text;
    }

    // An opaque handle that OpenTestScriptState fills in and CloseTestScriptState takes back.
    void* machine = nullptr;
    lua_State* L = nullptr;
    CFWorldNode* parent = nullptr;
    // Starts zeroed and is filled in SetUp in the order First, Second, Third.
    CFWorldNode* children[3] = {};
};
} // namespace

TEST_F(ScriptNodeTest, ChildRingParentsAndIdentity)
{
    // The parent reports its three children, and a leaf reports zero.
    EXPECT_EQ(LuaEval(L, "return parent:GetNumberOfChildren(), first:GetNumberOfChildren()"), "3,0");
    EXPECT_EQ(LuaEval(L, "return tostring(parent:GetChild(1)), tostring(parent:GetChild(3))"),
              Text("First") + "," + Text("Third"));
    // Child indices start at 1: 0, -1 and 4 all give nil, and 2.9 truncates to 2, which gives
    // second. GetParent makes a new userdata on each call (rawequal is false), but __eq still
    // matches them. Two empty nodes are equal, hash to 65535 and print crc 0x0. An unknown field
    // reads as nil, and writing one does not store it in the metatable.
    ExpectLuaResults(
        L,
        {
            {"return parent:GetChild(4), parent:GetChild(0), parent:GetChild(-1)", "nil,nil,nil"},
            {"return parent:GetChild(2.9) == second", "true"},
            {"return first:GetChild(1)", "nil"},
            {"local a, b = first:GetParent(), third:GetParent() return rawequal(a, b), a == b, a == parent",
             "false,true,true"},
            {"return parent:GetParent()", "nil"},
            {"return first == second", "false"},
            {"return TarskTech.CFWorldNode() == TarskTech.CFWorldNode(), TarskTech.CFWorldNode():__hash__()",
             "true,65535"},
            {"return tostring(TarskTech.CFWorldNode())", "World Node: (crc 0x0)"},
            {"return parent.nothing", "nil"},
            {"parent.nothing = 5 return rawget(getmetatable(parent), 'nothing')", "nil"},
        });
    // The node hash is serial*65536 + page*256 + slot. For example, serial 3, page 1, slot 2 gives
    // 196608 + 256 + 2 = 196866. The sum is computed as lua_Number so a large serial cannot
    // overflow an int before the conversion.
    const lua_Number hash = lua_Number(parent->serial) * 65536 + parent->page * 256 + parent->slot;
    // Both sides go through LuaEval, so the expected value is printed with the same number
    // formatting as the script's own hash.
    EXPECT_EQ(LuaEval(L, "return parent:__hash__()"), LuaEval(L, "return " + std::to_string(int64_t(hash))));
}

TEST_F(ScriptNodeTest, FlagsEntityClassAndConsistentUserdata)
{
    // Disabling parent leaves first alone. enabled accepts only a bool. entityClass is read-only,
    // and a node without one prints the NULL text. GetConsitentUserdata gives the same userdata on
    // every call for one node and a different one for another node. Calling it with a non-node or
    // with no arguments raises the errors shown.
    ExpectLuaResults(L, {
                            {"return parent.enabled, parent.visible", "true,true"},
                            {"parent.enabled = false return parent.enabled, first.enabled", "false,true"},
                            {"first.visible = false return first.visible", "false"},
                            {"parent.enabled = 1",
                             "error: Error in CFWorldNode::enabled (arg 2), expected 'bool' got 'number'"},
                            {"parent.entityClass = 1", "error: This variable is immutable"},
                            {"return tostring(parent.entityClass)", "Entity Class: NULL (missing?)"},
                            {"local a, b = parent:GetConsitentUserdata(), parent:GetConsitentUserdata() "
                             "return rawequal(a, b), rawequal(a, first:GetConsitentUserdata())",
                             "true,false"},
                            {"return parent.GetConsitentUserdata(5)",
                             "error: GetConsitentUserdata function requires a world node"},
                            {"return parent.GetConsitentUserdata()",
                             "error: Error in GetConsitentUserdata expected 1..1 args, got 0"},
                        });
    // The script write reached the C++ node: parent's enabled bit is cleared while First's is
    // still set.
    EXPECT_EQ(parent->StateFlags() & NODE_STATE_ENABLED, 0u);
    EXPECT_NE(children[0]->StateFlags() & NODE_STATE_ENABLED, 0u);
}

TEST_F(ScriptNodeTest, PositionsThroughRecordsAndViews)
{
    // A pooled record at (1,2,3) with its changed flag cleared, so the later flag checks see only
    // what the scripts did.
    Transform* record = TakePooledTransform();
    record->position = {1.0f, 2.0f, 3.0f, 1.0f};
    record->flags &= uint16_t(~TRANSFORM_CHANGED);
    // Only First gets a committed record; Second stays without one and is used below as the
    // no-record case.
    children[0]->CommittedTransform() = record;
    ExpectLuaResults(L, {
                            {"return tostring(first:GetPosition()), tostring(first.position)",
                             "Vector(1,2,3),Vector(1,2,3)"},
                            {"first.position.x = 5 return first:GetPosition().x", "5"},
                        });
    // Writing one component through the view (first.position.x = 5) changed the record's x but
    // left TRANSFORM_CHANGED clear.
    EXPECT_EQ(record->flags & TRANSFORM_CHANGED, 0) << "a view writes the record without marking it";
    // Assigning a whole vector to position, by contrast, does set the changed flag.
    EXPECT_EQ(LuaEval(L, "first.position = Vector(7, 8, 9) return first.position.z"), "9");
    EXPECT_NE(record->flags & TRANSFORM_CHANGED, 0);
    // The flag is cleared again so the final check reflects only the writes made by the batch
    // below.
    record->flags &= uint16_t(~TRANSFORM_CHANGED);
    // SetPosition moves the node, and assigning nil leaves the position as it was. Arguments of
    // the wrong type raise errors that list the accepted types. This record's forward vector reads
    // (0,0,1). Second has no record, so it reads zero, has no view and ignores SetPosition.
    // FindNode returns nil for an unknown name or a nil start node, and finds Second starting from
    // its sibling Third.
    ExpectLuaResults(
        L, {
               {"first:SetPosition(Vector(0, 0, 1)) return tostring(first:GetPosition())", "Vector(0,0,1)"},
               {"first.position = nil return first.position.z", "1"},
               {"first.position = 5",
                "error: Error in CFWorldNode::position (arg 2), expected 'tarsktech::Vector *' got 'number'"},
               {"first:SetPosition(TarskTech.Colour())",
                "error: Error in CFWorldNode_SetPosition (arg 2), expected 'tarsktech::maths::Vector3 "
                "*|tarsktech::Vector *' got 'TFColour *'"},
               {"first:SetPosition({})", "error: Error in CFWorldNode::SetPosition (arg 2), expected "
                                         "'tarsktech::Vector &' got 'table'"},
               {"return tostring(first:GetForwardVector())", "Vector(0,0,1)"},
               // Without a record: the zero vector, no view, and moving does nothing.
               {"second:SetPosition(Vector(1, 1, 1)) return tostring(second:GetPosition()), second.position",
                "Vector(0,0,0),nil"},
               {"return TarskTech.FindNode(parent, 'Nowhere'), TarskTech.FindNode(nil, 'First')", "nil,nil"},
               {"return TarskTech.FindNode(third, 'Second') == second", "true"},
           });
    // A write in the batch above marked the record changed again.
    EXPECT_NE(record->flags & TRANSFORM_CHANGED, 0);
}

TEST_F(ScriptNodeTest, BehaviourHandlesFromTheNode)
{
    // The behaviour is owned by the unique_ptr and only registered with First. RemoveBehaviour at
    // the end of the test detaches it before the unique_ptr deletes it.
    std::unique_ptr<tarsktech::lua::BehaviourLua> script(new tarsktech::lua::BehaviourLua(children[0]));
    ASSERT_TRUE(children[0]->Behaviours().AddBehaviour(script.get()));
    // The entity class is given a className and classHash so that GetBehaviour('DoorScriptData')
    // can find the behaviour through it.
    CFEntityClass* data = CreateEntityClassOf<CFEntityClass>(nullptr, 4, uint32_t(sizeof(CFEntityClass)));
    data->className = "DoorScriptData";
    data->classHash = qkNameHash("DoorScriptData");
    script->SetEntityClass(data);
    data->Release(); // the behaviour keeps it
    char text[64];
    // A script handle prints the name hash of its node, here First.
    std::snprintf(text, sizeof text, "Script: (node crc 0x%x)", qkNameHash("First"));
    EXPECT_EQ(LuaEval(L, "return tostring(first:GetScript())"), text);
    // GetScript returns a new handle on each call, and those handles compare equal. Nodes without
    // a Lua script, prop or camera give nil. GetBehaviour accepts either a class name or an entity
    // class object, and gives nil for an unknown name or nil. Empty Behaviour and PropBehaviour
    // objects print nil. A non-node self or a table argument raises the errors shown.
    ExpectLuaResults(
        L,
        {
            {"return swig_type(first:GetScript())",
             "tarsktech::engine::BehaviourHandle< CFBehaviour > *|Behaviour *"},
            {"local a, b = first:GetScript(), first:GetScript() return rawequal(a, b), a == b", "false,true"},
            {"return second:GetScript(), first:GetProp(), first:GetCamera()", "nil,nil,nil"},
            // Behaviours are found by the class of their entity class.
            {"return first:GetBehaviour('DoorScriptData') == first:GetScript()", "true"},
            {"return first:GetBehaviour(first:GetScript().entityClass) == first:GetScript()", "true"},
            {"return first:GetBehaviour('CFBehaviourProp'), first:GetBehaviour(nil)", "nil,nil"},
            {"return tostring(first:GetScript().entityClass)", "Entity Class: DoorScriptData"},
            {"first:GetScript().entityClass = 1", "error: This variable is immutable"},
            {"return tostring(TarskTech.Behaviour()), tostring(TarskTech.PropBehaviour())",
             "Behaviour: nil,Prop: nil"},
            {"return TarskTech.Behaviour().entityClass", "nil"},
            {"return first.GetScript(5)", "error: GetScript function requires a world node"},
            {"return first:GetBehaviour({})",
             "error: Wrong arguments for overloaded function 'CFWorldNode_GetBehaviour'\n  Possible C/C++ "
             "prototypes are:\n    CFWorldNode::GetBehaviour(tarsktech::scripting::EntityClassInterface *)\n"
             "    CFWorldNode::GetBehaviour(char *)\n"},
        });
    // The override helpers walk the tree with these methods.
    ExpectLuaResults(
        L,
        {
            {"local seen = {} TarskTech.CallFunctionOnChildren(parent, function(c) seen[#seen + 1] = c end, "
             "true) "
             "return #seen, seen[1] == first, seen[3] == third",
             "3,true,true"},
            {"local all = WorldNode.GatherChildren({ node = parent }) "
             "local scripted = WorldNode.GatherChildren({ node = parent }, { behaviourClass = "
             "'DoorScriptData' }) "
             "return #all, #scripted, scripted[1].node == first, scripted[1].behaviour == first:GetScript()",
             "3,1,true,true"},
            {"local odd = WorldNode.GatherChildren({ node = parent }, { callback = function(c) return c ~= "
             "second end }) "
             "return #odd",
             "2"},
        });
    // Detaches the behaviour before the unique_ptr deletes it at the end of the scope, so First
    // never points at a freed behaviour.
    children[0]->Behaviours().RemoveBehaviour(script.get());
    LuaEval(L, "collectgarbage()"); // interfaces give their class references back
}

TEST_F(ScriptNodeTest, FacingAndVelocity)
{
    // First gets a plain record, and Second gets a moving record whose stored velocity is (0.5, 0,
    // -1).
    Transform* record = TakePooledTransform();
    children[0]->CommittedTransform() = record;
    MovingTransform* moving = TakePooledMovingTransform();
    moving->velocity = {0.5f, 0.0f, -1.0f, 0.0f};
    children[1]->CommittedTransform() = moving;
    children[1]->StateFlags() &= ~NODE_STATE_ENABLED; // the committed record stays the active one
    // Facing turns the active record as the transform's own look-at does.
    Transform reference;
    // The reference rotation comes from Transform::LookAt on a local transform. memcmp requires
    // exactly the same float bits, not just values that are close.
    reference.LookAt({5.0f, 0.0f, 0.0f, 1.0f}, nullptr);
    // LookAt returns nothing, so LuaEval gives an empty string.
    EXPECT_EQ(LuaEval(L, "first:LookAt(Vector(5, 0, 0))"), "");
    EXPECT_EQ(std::memcmp(&record->rotation, &reference.rotation, sizeof reference.rotation), 0);
    const Vec4 up = {0.0f, 1.0f, 0.0f, 1.0f};
    // The same comparison with an explicit up vector, this time through SetForwardVector.
    reference.LookAt({0.0f, 0.0f, -2.0f, 1.0f}, &up);
    EXPECT_EQ(LuaEval(L, "first:SetForwardVector(Vector(0, 0, -2), Vector(0, 1, 0))"), "");
    EXPECT_EQ(std::memcmp(&record->rotation, &reference.rotation, sizeof reference.rotation), 0);
    // Second's velocity reads (30,0,-60), which is 60 times the stored (0.5,0,-1). First's plain
    // record reads zero. Angular velocity without a body gives two nils. LookAt on Third, which
    // has no record, leaves its forward vector at (0,0,1). Passing two numbers to LookAt matches
    // neither overload.
    ExpectLuaResults(
        L, {
               {"return tostring(first:GetVelocity()), tostring(second:GetVelocity())",
                "Vector(0,0,0),Vector(30,0,-60)"},
               {"return first:GetAngularVelocity()", "nil,nil"},
               {"first:LookAt(1, 2)", "error: Wrong arguments for overloaded function 'CFWorldNode_LookAt'\n "
                                      " Possible C/C++ prototypes "
                                      "are:\n    CFWorldNode::LookAt(tarsktech::Vector &)\n"
                                      "    CFWorldNode::LookAt(tarsktech::Vector &,tarsktech::Vector)\n"},
               {"third:LookAt(Vector(1, 0, 0)) return tostring(third:GetForwardVector())", "Vector(0,0,1)"},
           });
}

TEST_F(ScriptNodeTest, AngularVelocityAndPositionOfANodesBody)
{
    // The body's answers come from the installed simulation services.
    class Spinning : public SimulationServices
    {
      public:
        // Returns fixed values for any body, so the script results can be checked exactly.
        Vec4 BodyAngularVelocity(SimulationBody*) override { return {1.5f, -2.0f, 0.25f, 0.0f}; }
        Vec4 BodyPosition(SimulationBody*) override { return {4.0f, 5.0f, 6.0f, 1.0f}; }
    } services;
    // Uninstalled at the end of the test by passing nullptr.
    InstallSimulationServices(&services);
    // These zeroed, aligned bytes serve only as a non-null body address; the services above ignore
    // their argument.
    alignas(16) unsigned char bodyBytes[16] = {};
    {
        // The object lives in this inner scope. The node's pointer to it is cleared before the
        // scope ends.
        CFSimulationObject object(children[2]);
        object.body = reinterpret_cast<SimulationBody*>(bodyBytes);
        // The node finds its simulation object through its data block, indexed by its slot.
        children[2]->data->simulationObject[children[2]->slot] = &object;
        // Third returns both the angular velocity and the position from the installed services.
        // Second has no simulation object and gives two nils.
        ExpectLuaResults(L, {
                                {"local w, p = third:GetAngularVelocity() return tostring(w), tostring(p)",
                                 "Vector(1.5,-2,0.25),Vector(4,5,6)"},
                                {"return second:GetAngularVelocity()", "nil,nil"},
                            });
        // Clears the slot before the stack object dies, so the node never points at a destroyed
        // object.
        children[2]->data->simulationObject[children[2]->slot] = nullptr;
        object.body = nullptr;
    }
    InstallSimulationServices(nullptr);
}

TEST_F(ScriptNodeTest, HashAndEqualityUseTheHandleTakenWhenPushed)
{
    CFWorldNode loose; // outside the pools: only its handle is read
    // page 1, slot 2, serial 3 gives a hash of 3*65536 + 1*256 + 2 = 196866.
    loose.page = 1;
    loose.slot = 2;
    loose.serial = 3;
    Global("loose", &loose);
    // Calling __hash__ with nil as self gives the empty hash, 65535. The loose node's lookups
    // through its handle find nothing, so it prints crc 0x0, reads as disabled and has no
    // children.
    ExpectLuaResults(L,
                     {
                         {"return loose:__hash__(), TarskTech.CFWorldNode().__hash__(nil)", "196866,65535"},
                         {"return tostring(loose), loose.enabled, loose:GetNumberOfChildren()",
                          "World Node: (crc 0x0),false,0"},
                     });
    // Drops the global and collects, so no userdata refers to the stack-local node once it goes
    // out of scope.
    LuaEval(L, "loose = nil collectgarbage()");
}

TEST_F(ScriptNodeTest, ANodeKeptAfterItsWorldIsGoneAnswersAsTheEmptyNode)
{
    Transform* record = TakePooledTransform();
    record->position = {1.0f, 2.0f, 3.0f, 1.0f};
    children[0]->CommittedTransform() = record;
    // Before the world goes, this keeps a position view, the node userdata in a table, and First's
    // hash.
    EXPECT_EQ(
        LuaEval(L, "view = first.position kept = { first, parent } hash = first:__hash__() return view.y"),
        "2");
    delete world; // its sectors release the nodes and their records
    // Set to null so nothing later reaches the deleted world.
    world = nullptr;
    // New nodes take the freed slots with new serials: the old objects must not answer for them.
    CFWorldNode* taker[4] = {};
    for (CFWorldNode*& n : taker)
    {
        n = MakeNode("Taker");
        // Each taker is enabled so that a stray write through an old userdata, which would clear
        // the bit, can be detected.
        n->StateFlags() |= NODE_STATE_ENABLED;
    }
    // Through the old userdata every read gives the empty node's answer and every write is
    // dropped. The view reads nil and ignores writes, and FindNode finds nothing. Only equality
    // and hash still use the handle taken at push time: kept[1] matches first, while parent
    // (kept[2]) does not.
    ExpectLuaResults(
        L, {
               {"return tostring(first), first.enabled, first.visible", "World Node: (crc 0x0),false,false"},
               {"return parent:GetNumberOfChildren(), parent:GetChild(1), first:GetParent()", "0,nil,nil"},
               {"return tostring(first:GetPosition()), first.position", "Vector(0,0,0),nil"},
               {"first.enabled = true first:SetPosition(Vector(5, 5, 5)) return first.enabled", "false"},
               {"return tostring(first.entityClass)", "Entity Class: NULL (missing?)"},
               {"return first:GetProp(), first:GetBehaviour('x'), first:GetScript()", "nil,nil,nil"},
               {"return view.y", "nil"},
               {"view.y = 7 return view.y", "nil"},
               {"return TarskTech.FindNode(first, 'Taker')", "nil"},
               // Hash and equality keep answering from the handle taken when pushed.
               {"return kept[1] == first, first:__hash__() == hash, kept[2] == first", "true,true,false"},
           });
    // None of the stale writes above cleared the enabled bit of a node in a reused slot.
    for (CFWorldNode* n : taker)
        EXPECT_NE(n->StateFlags() & NODE_STATE_ENABLED, 0u) << "no write reached a node in a reused slot";
    // Script references are dropped and collected before the takers are released.
    LuaEval(L, "view = nil kept = nil collectgarbage()");
    for (CFWorldNode* n : taker)
        n->Release();
}
