// The binding runtime as a script state holds it: the registry tables, the display texts of every class,
// and the messages of the wrapper shape.
#include "LuaEval.h"

#include "scripting/lua/ScriptBinding.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
class ScriptBindingTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        L = OpenTestScriptState(&machine);
        ASSERT_NE(L, nullptr);
        // The registry as a script sees it, for the table rows below.
        lua_pushvalue(L, LUA_REGISTRYINDEX);
        lua_setglobal(L, "registry");
        // A userdata of a block's size that no push made: it carries no type.
        std::memset(lua_newuserdata(L, sizeof(ScriptUserdata)), 0, sizeof(ScriptUserdata));
        lua_setglobal(L, "foreign");
    }
    void TearDown() override { CloseTestScriptState(machine); }

    void* machine = nullptr;
    lua_State* L = nullptr;
};
} // namespace

TEST_F(ScriptBindingTest, RegistryHoldsTheClassTablesAndTheTypeData)
{
    ExpectLuaResults(
        L, {
               {"local n = 0 for name, mt in pairs(registry.SWIG) do "
                "  if mt['.type'] == name and mt['.get'] and mt['.set'] and mt['.fn'] then n = n + 1 end "
                "end return n",
                "13"},
               {"return type(registry.swig_runtime_data_type_pointer4)", "userdata"},
               {"return getmetatable(TarskTech.Vector3()) == registry.SWIG.Vector3", "true"},
               // A derived class carries its base's Set beside its own members.
               {"local a = registry.SWIG.ActionInterface['.fn'] return type(a.Set), type(a.Run)",
                "function,function"},
               {"return getmetatable(TarskTech.CFDataTable()).__gc ~= nil", "true"},
           });
    lua_getfield(L, LUA_REGISTRYINDEX, "swig_runtime_data_type_pointer4");
    EXPECT_EQ(lua_touserdata(L, -1), GetScriptType(0)) << "the type table itself";
    lua_pop(L, 1);
}

TEST_F(ScriptBindingTest, GotTextsAndMessagesFollowTheWrapperShape)
{
    ExpectLuaResults(
        L,
        {
            {"return swig_type(5), swig_type(nil), swig_type('x'), swig_type({}), swig_type(print)",
             "number,nil,string,table,function"},
            {"return swig_type(TarskTech.Vector3())", "tarsktech::maths::Vector3 *|tarsktech::Vector *"},
            {"return swig_type(TarskTech.DataTableBehaviour())",
             "DataTableBehaviour *|tarsktech::engine::BehaviourHandle< CFBehaviourDataTable > *"},
            {"return swig_type(TarskTech.CameraBehaviour())",
             "tarsktech::engine::BehaviourHandle< CFBehaviourCamera > *|CameraBehaviour *"},
            {"return swig_type(TarskTech.CFWorldNode()), swig_type(TarskTech.CFDataTable())",
             "CFWorldNode *,CFDataTable *"},
            {"return swig_type(foreign), swig_equals(foreign, foreign)", "userdata (unknown type),false"},
            // Count with the check name, kinds with the check name, conversions with the binding name.
            {"return TarskTech.Vector3():Length(1)",
             "error: Error in tarsktech::maths::Vector3::Length expected 1..1 args, got 2"},
            {"return TarskTech.Colour():Copy(1)", "error: Error in TFColour::Copy expected 1..1 args, got 2"},
            {"return TarskTech.Vector3():Lerp(TarskTech.Vector3(), 'x')",
             "error: Error in tarsktech::maths::Vector3::Lerp (arg 3), expected 'float' got 'string'"},
            {"return TarskTech.Vector3():Cross(TarskTech.Colour())",
             "error: Error in Vector3_Cross (arg 2), expected 'tarsktech::maths::Vector3 *|tarsktech::Vector "
             "*' "
             "got 'TFColour *'"},
            {"return TarskTech.Vector3().Length(TarskTech.Colour())",
             "error: Error in Vector3_Length (arg 1), expected 'tarsktech::maths::Vector3 "
             "*|tarsktech::Vector *' "
             "got 'TFColour *'"},
            // An overloaded name with a wrong argument raises only its own text.
            {"return TarskTech.Vector3() * TarskTech.Colour()",
             "error: Wrong arguments for overloaded function 'Vector3___mul'\n  Possible C/C++ prototypes "
             "are:\n"
             "    tarsktech::maths::Vector3::operator *(tarsktech::maths::Vector3 const &)\n"
             "    tarsktech::maths::Vector3::operator *(float const &)\n"},
            {"return TarskTech.Vector3('a')",
             "error: Wrong arguments for overloaded function 'new_Vector3'\n  Possible C/C++ prototypes "
             "are:\n"
             "    tarsktech::maths::Vector3::Vector3(float,float,float)\n"
             "    tarsktech::maths::Vector3::Vector3(float,float)\n"
             "    tarsktech::maths::Vector3::Vector3(float)\n    tarsktech::maths::Vector3::Vector3()\n"},
            {"TarskTech.Behaviour().entityClass = 1", "error: This variable is immutable"},
            {"TarskTech.CFWorldNode().entityClass = nil", "error: This variable is immutable"},
            // The module stores what scripts add and binds no variables.
            {"TarskTech.Mine = 4 return rawget(TarskTech, 'Mine'), TarskTech.Nothing", "4,nil"},
            {"local a = TarskTech.Vector3() return swig_equals(a, a), swig_equals(a, TarskTech.Vector3())",
             "true,false"},
        });
}

TEST_F(ScriptBindingTest, AnchoredBlocksWithoutTheirNodeConvertToNothing)
{
    // A borrowed block anchored to a node handle that names no live slot: its object is never read.
    static float farAway[3] = {1.0f, 2.0f, 3.0f};
    ScriptPush(L, farAway, SCRIPT_TYPE_VECTOR3, false);
    ScriptUserdata* block = ScriptBlockAt(L, -1);
    ASSERT_NE(block, nullptr);
    block->nodeHandle = 0x00030201; // page 1, slot 2, serial 3: no pools in this test
    block->anchor = SCRIPT_ANCHOR_NODE_RECORD;
    lua_setglobal(L, "view");
    ExpectLuaResults(
        L, {
               {"return view.x", "nil"},
               {"return view[1]", "error: Vector read: vector is nil"},
               {"return TarskTech.Vector3() + view",
                "error: Error in Vector3___add (arg 2), expected 'tarsktech::maths::Vector3 "
                "*|tarsktech::Vector *' got 'tarsktech::maths::Vector3 *|tarsktech::Vector *'"},
               {"view.x = 9 return swig_type(view)", "tarsktech::maths::Vector3 *|tarsktech::Vector *"},
           });
    EXPECT_EQ(farAway[0], 1.0f);
}
