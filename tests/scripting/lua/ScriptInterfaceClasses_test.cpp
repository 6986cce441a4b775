// Action runners made by scripts: run, called with a table, text forms, missing actions, and a node
// script running an action through its self table.
#include "LuaTestSupport.h"
#include "scripting/lua/ScriptBinding.h"
#include "ScriptTestParams.h"

#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptInterfaceClasses.h"
#include "world/CFEntityClass.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace
{
// Counts handler calls. SetUp resets it to zero for each test, and the tests compare it with the
// number of runs the Lua code makes, including runs made through __call and through node scripts.
int sInterfaceRuns = 0;

// Speed the handler read from the action's own values on its last run. It lets a test confirm that
// a table passed to Run was applied to the action before the handler ran.
float sLastSpeed = 0.0f;

// Backing storage for RunCountAction's reflected parameters. Each row in FindParam locates its
// field by offsetof into this struct, so the rows and these fields must change together.
struct RunCountValues
{
    float speed = 0.0f;
    char label[8] = {};
    float offset[4] = {};
};

// Test action whose speed, label and offset parameters are reflected from its member v. Scripts
// can then read and write them by name through Get, Set, property access or a table passed to Run.
class RunCountAction : public CFAction
{
  public:
    RunCountAction() : CFAction(0) {}
    // Resolves a parameter name hash against the static rows. FindTestParam applies each row's
    // offset to the address of v, so the reflected parameter points into this instance's values.
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        // The table is static, so it is built once and shared by every instance. Only the base
        // pointer &v passed below differs between actions.
        static const TestParamRow rows[] = {
            {"speed", ParamKindHash::Float, 6, 1, ~0u, offsetof(RunCountValues, speed)},
            {"label", ParamKindHash::String, 9, 8, ~0u, offsetof(RunCountValues, label)},
            {"offset", ParamKindHash::Vector3, 11, 1, ~0u, offsetof(RunCountValues, offset)},
        };
        return FindTestParam(rows, sizeof rows / sizeof rows[0], &v, hash, out);
    }
    RunCountValues v;
};

// Handler the registry calls for each run. It counts the run and copies speed. When Run is given a
// table, the parameters are set before this runs: the {speed = 8} case in the parameter test
// leaves 8 in sLastSpeed.
int RunCountHandler(CFActionListEntry* entry)
{
    ++sInterfaceRuns;
    // Entries reaching this handler come from CreateRunCount in the same table record, which is
    // why the downcast matches.
    sLastSpeed = static_cast<RunCountAction*>(entry)->v.speed;
    return 0;
}

// Factory stored in the table record. CreateActionEntry builds a RunCountAction from the
// allocation descriptor.
CFActionListEntry* CreateRunCount(const AllocDesc* desc)
{
    return CreateActionEntry<RunCountAction>(desc);
}

// The first record is empty. The second ties the handler and factory to the name
// 'TestRunCountAction', which scripts pass to ActionRunner and RunAction. SetUp registers the
// array with a count of 2.
ActionTableRecord sRunCountTable[2] = {
    {nullptr, 0, nullptr, nullptr},
    {&RunCountHandler, 0, &CreateRunCount, "TestRunCountAction"},
};

// Value the condition handler reports. SetUp resets it to false, and tests set it to true when
// they need Test to succeed.
bool sOpen = false;
// Live IsOpenCondition objects, raised by the constructor and lowered by the destructor. It lets a
// test prove that collecting a tester destroys its condition.
int sLiveConditions = 0;
// Threshold the condition handler read on its last evaluation. It shows that a table passed to a
// tester reached the condition first.
float sLastThreshold = 0.0f;

struct IsOpenValues
{
    float threshold = 0.0f;
};

// Condition used by the tester tests. It derives from CFActionListEntry directly, reflects a
// single threshold parameter and answers every GetParamByIndex call with 0.
class IsOpenCondition : public CFActionListEntry
{
  public:
    IsOpenCondition() : CFActionListEntry(0) { ++sLiveConditions; }
    ~IsOpenCondition() override { --sLiveConditions; }
    int GetParamByIndex(uint32_t, ReflectedParam*) override { return 0; }
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        static const TestParamRow rows[] = {
            {"threshold", ParamKindHash::Float, 6, 1, ~0u, offsetof(IsOpenValues, threshold)},
        };
        // The row count is written as 1 rather than computed, so it must be raised if rows are
        // added.
        return FindTestParam(rows, 1, &v, hash, out);
    }
    IsOpenValues v;
};

// Reads the threshold that was set before this call, then returns 1 or 0 from sOpen. Scripts see
// these as true and false from Test, from calling the tester, and from TestFunction.
int IsOpenHandler(CFActionListEntry* entry)
{
    sLastThreshold = static_cast<IsOpenCondition*>(entry)->v.threshold;
    return sOpen ? 1 : 0;
}

CFActionListEntry* CreateIsOpen(const AllocDesc* desc)
{
    return CreateActionEntry<IsOpenCondition>(desc);
}

// Same layout as sRunCountTable. It maps the name 'TestIsOpen' to the condition's handler and
// factory, and SetUp registers it as a condition table.
ActionTableRecord sIsOpenTable[2] = {
    {nullptr, 0, nullptr, nullptr},
    {&IsOpenHandler, 0, &CreateIsOpen, "TestIsOpen"},
};

// Each test starts with freshly initialised registries holding both tables. TearDown shuts the
// registries down, so names registered in one test are not carried into the next.
class ScriptInterfaceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitActionRegistries();
        // The action table and the condition table share the same id but go to separate
        // registries. Runners and testers look names up in these registries, so registration has
        // to happen before the tests create any.
        RegisterActionTable(0x5C121702, 2, sRunCountTable);
        RegisterConditionTable(0x5C121702, 2, sIsOpenTable);
        // Only the run counter and the condition result are reset here.
        sInterfaceRuns = 0;
        sOpen = false;
    }
    void TearDown() override { ShutdownActionRegistries(); }
    // Owner object passed to LoadScript and CreateLuaScriptInstance in the node script tests.
    AppGlobals owner;
};
} // namespace

TEST_F(ScriptInterfaceTest, RunnersRunPrintAndTakeAParameterTable)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    // Each pair holds Lua source and the text expected from it: results are joined by commas, ""
    // means nothing is returned, and failures appear as "error: " followed by the message. Later
    // chunks use the global runner set by the first one.
    ExpectLuaResults(
        L, {
               {"runner = TarskTech.ActionRunner(nil, 'TestRunCountAction') runner:Run() runner:Run()", ""},
               {"return tostring(runner), swig_type(runner)",
                "Action: TestRunCountAction,tarsktech::scripting::ActionInterface *"},
               {"runner({}) runner:Run({})", ""},
               {"return tostring(TarskTech.ActionRunner(nil, 'NoSuchAction'))", "Action: NULL (missing?)"},
               {"TarskTech.ActionRunner(nil, 'NoSuchAction'):Run()", ""},
               {"runner:Run(5)", "error: Expected a table, but got number"},
               {"return TarskTech.ActionRunner(5, 'x')",
                "error: Error in ActionRunner (arg 1), expected 'CFWorldNode *' got 'number'"},
               {"return runner.Run == getmetatable(runner).__call", "true"},
           });
    // Four runs in all: the two plain Run calls, the call through __call with {}, and Run({}). The
    // runner for the missing action prints a NULL marker and its Run neither errors nor counts.
    EXPECT_EQ(sInterfaceRuns, 4);
    ReleaseLuaVirtualMachine(machine, nullptr);
}

TEST_F(ScriptInterfaceTest, NodeScriptRunsAnActionThroughItsSelfTable)
{
    LuaInstancePtr door = LoadScript(&owner, "Door",
                                     "function Door:Init()\n"
                                     "  local runner = self:RunAction('TestRunCountAction')\n"
                                     "  description = tostring(runner)\n"
                                     "end\n");
    // Init runs while the script loads, so a count of 1 shows that self:RunAction both creates the
    // action and runs it once.
    EXPECT_EQ(sInterfaceRuns, 1);
    lua_State* L = door->Machine()->state;
    // description is a global that Init wrote in the machine the instance uses.
    EXPECT_EQ(LuaEval(L, "return description"), "Action: TestRunCountAction");
}

TEST_F(ScriptInterfaceTest, ParametersBySetAssignmentAndProperties)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    // The chunks run in order on shared state. '4' is converted to the number 4, a table passed to
    // Set sets several parameters, Vector and three-element tables both fill offset, and
    // SetIfExists reports false for unknown names. Unknown names read as nil. A Set on a missing
    // action raises no error.
    ExpectLuaResults(
        L,
        {
            {"runner = TarskTech.ActionRunner(nil, 'TestRunCountAction') runner:Set('speed', 2.5) "
             "return runner:Get('speed'), runner.speed",
             "2.5,2.5"},
            {"runner.speed = '4' return runner.speed", "4"},
            {"runner:Set({ speed = 3, label = 'x2' }) return runner.speed, runner.label", "3,x2"},
            {"runner:Set('label', '7') return runner.label", "x2"}, // a digit string is a number
            {"runner:Set('offset', Vector(1, 2, 3)) return tostring(runner.offset)", "Vector(1,2,3)"},
            {"runner:Set({ offset = { 4, 5, 6 } }) return tostring(runner:GetIfExists('offset'))",
             "Vector(4,5,6)"},
            {"return runner:SetIfExists('speed', 6), runner:SetIfExists('nothing', 1), runner.speed",
             "true,false,6"},
            {"return runner.nothing", "nil"},
            {"runner:Run({ speed = 8 }) return runner.speed", "8"},
            {"return runner.Get(nil, 'speed')", "error: Tried to get property 'speed' on a nil object"},
            {"return runner:Get()", "error: Error in Get expected 2..2 args, got 1"},
            {"runner:Set('speed', {})",
             "error: Wrong arguments for overloaded function 'ReflectableInterface_Set'\n  Possible C/C++ "
             "prototypes are:\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,double)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,bool)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,char *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,CFWorldNode *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetRef *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetAttribute *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetAttributeStr *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,float,float,float)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,tarsktech::maths::Vector3 const &)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFColour &)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,"
             "tarsktech::scripting::EntityClassInterface *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char "
             "*,tarsktech::scripting::ActionInterface *)\n"},
            {"local missing = TarskTech.ActionRunner(nil, 'NoSuchAction') missing:Set('speed', 1) "
             "return missing:SetIfExists('speed', 1)",
             "false"},
        });
    // Run({ speed = 8 }) stored the new speed before the handler ran, so the handler saw 8.
    EXPECT_EQ(sLastSpeed, 8.0f);
    ReleaseLuaVirtualMachine(machine, nullptr);
}

TEST_F(ScriptInterfaceTest, TestersTestTakeParametersAndAreFreedWithTheirObject)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    // Testers report false before sOpen is set. Calling a tester is the same as Test through
    // __call. A tester for a missing condition prints the NULL marker and its Test returns false.
    ExpectLuaResults(
        L, {
               {"tester = TarskTech.FunctionTester(nil, 'TestIsOpen') return tester:Test(), tester()",
                "false,false"},
               {"return tostring(tester), tostring(TarskTech.FunctionTester(nil, 'NoSuchCondition'))",
                "Function: TestIsOpen,Function: NULL (missing?)"},
               {"return TarskTech.FunctionTester(nil, 'NoSuchCondition'):Test()", "false"},
               {"return tester.Test == getmetatable(tester).__call", "true"},
           });
    sOpen = true;
    // The table passed to the call sets threshold before the condition runs. The handler sees 2,
    // and the value stays readable afterwards as tester.threshold.
    EXPECT_EQ(LuaEval(L, "return tester({ threshold = 2 }), tester.threshold"), "true,2");
    EXPECT_EQ(sLastThreshold, 2.0f);
    // Dropping the only reference and collecting the garbage frees the tester's interface. The
    // interface then destroys its condition, which brings the live count back to 0.
    EXPECT_EQ(LuaEval(L, "tester = nil collectgarbage() return 1"), "1");
    EXPECT_EQ(sLiveConditions, 0);
    ReleaseLuaVirtualMachine(machine, nullptr);
}

TEST_F(ScriptInterfaceTest, NodeScriptTestsAConditionThroughItsSelfTable)
{
    // This is set before loading because Init runs during LoadScript and tests the condition at
    // that point.
    sOpen = true;
    LuaInstancePtr door =
        LoadScript(&owner, "Door",
                   "function Door:Init()\n"
                   "  local open, tester = self:TestFunction('TestIsOpen', { threshold = 5 })\n"
                   "  result = tostring(open) .. ' ' .. tostring(tester)\n"
                   "end\n");
    // TestFunction returns both the result and the tester, and here Init joins them into one
    // string.
    EXPECT_EQ(LuaEval(door->Machine()->state, "return result"), "true Function: TestIsOpen");
    // The parameter table given to TestFunction was applied before the handler ran.
    EXPECT_EQ(sLastThreshold, 5.0f);
}

namespace
{
// The defaults speed 1.5 and label "front" are what scripts read from a class whose values no test
// has written.
struct DoorValues
{
    float speed = 1.5f;
    char label[16] = "front";
    EntityClassRef partner = {};
    uint32_t title[2] = {};
    CFAction* onOpen = nullptr;
};

// Entity class type for the node tests. Its five reflected parameters cover a float, a string, an
// entity class reference, a hash pair and an action list.
class DoorData : public CFEntityClass
{
  public:
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        static const TestParamRow rows[] = {
            {"speed", ParamKindHash::Float, 6, 1, ~0u, offsetof(DoorValues, speed)},
            {"label", ParamKindHash::String, 9, 16, ~0u, offsetof(DoorValues, label)},
            {"partner", ParamKindHash::EntityClass, 17, 1, ~0u, offsetof(DoorValues, partner)},
            {"title", ParamKindHash::HashPair, 17, 1, ~0u, offsetof(DoorValues, title)},
            {"onOpen", ParamKindHash::ActionList, 16, 1, ~0u, offsetof(DoorValues, onOpen)},
        };
        // The row count is written as 5, so it must change whenever a row is added or removed.
        return FindTestParam(rows, 5, &v, hash, out);
    }
    DoorValues v;
};

// Builds a DoorData through CreateEntityClassOf and names it. The caller starts with one
// reference: the tests count it in refCount and drop it with Release.
DoorData* MakeDoorData(const char* name)
{
    auto* data =
        static_cast<DoorData*>(CreateEntityClassOf<DoorData>(nullptr, 4, uint32_t(sizeof(DoorData))));
    data->className = name;
    // classHash must equal qkNameHash of the name, because an interface's classHash is checked
    // against it after a Refresh.
    data->classHash = qkNameHash(name);
    return data;
}
} // namespace

TEST_F(ScriptInterfaceTest, NodeScriptReadsAndWritesItsEntityClassThroughSelf)
{
    DoorData* data = MakeDoorData("DoorData");
    tarsktech::lua::BehaviourLua behaviour(nullptr);
    behaviour.SetEntityClass(data);
    data->Release(); // the behaviour keeps it
    // Assigning Door.label on the class table makes self.label return the class table's text
    // rather than the entity class's "front". self.speed still comes from the entity class.
    // Writing self.speed goes to the entity class, while self.mine has no parameter and stays on
    // self. Unknown names read as nil.
    const char text[] = "Door.label = 'from the class table'\n"
                        "function Door:Init()\n"
                        "  seenSpeed = self.speed\n"
                        "  seenLabel = self.label\n"
                        "  self.speed = 4\n"
                        "  self.mine = 'kept on self'\n"
                        "  described = tostring(self.entityClass)\n"
                        "  missing = self.nothing\n"
                        "end\n";
    LuaInstancePtr door(CreateLuaScriptInstance(&owner, nullptr, ""));
    // The behaviour is attached before self is set up and the chunk runs. self.speed and
    // self.entityClass then reach the entity class that SetEntityClass gave the behaviour.
    door->actionContext.behaviour = &behaviour;
    door->SetScriptSource("Door", text);
    door->EnsureClassTable("Door", false);
    door->SetUpNodeSelf();
    // sizeof text includes the terminating NUL, and that full length is what is passed.
    ASSERT_EQ(door->RunChunk(text, int(sizeof text), "Door"), 1);
    ASSERT_EQ(door->CallFunction("Init", 0), 1);
    lua_State* L = door->Machine()->state;
    EXPECT_EQ(LuaEval(L, "return seenSpeed, seenLabel, described, missing"),
              "1.5,from the class table,Entity Class: DoorData,nil");
    EXPECT_EQ(data->v.speed, 4.0f) << "assigning a parameter writes it";
    ReflectedParam none{};
    // No parameter named mine exists, so the assignment to self.mine never reached the class.
    EXPECT_EQ(data->FindParam(ParamPathHash("mine"), &none), 0);
    EXPECT_EQ(data->refCount, 2) << "the behaviour's and the self table's interface";
}

TEST_F(ScriptInterfaceTest, EntityClassInterfacesFollowTheirSourceAndHoldOneReference)
{
    using tarsktech::scripting::EntityClassInterface;
    DoorData* first = MakeDoorData("FirstDoor");
    DoorData* second = MakeDoorData("SecondDoor");
    tarsktech::lua::BehaviourLua behaviour(nullptr);
    behaviour.SetEntityClass(first);
    {
        std::unique_ptr<EntityClassInterface> view(
            EntityClassInterface::OfBehaviour(nullptr, nullptr, &behaviour));
        EXPECT_EQ(view->source, EntityClassInterface::SOURCE_BEHAVIOUR);
        EXPECT_EQ(view->EntityClass(), first);
        // The three references are the one from MakeDoorData, the behaviour's and the view's.
        EXPECT_EQ(first->refCount, 3);
        behaviour.SetEntityClass(second); // replaced: the view reads the new class after a refresh
        view->Refresh();
        EXPECT_EQ(view->EntityClass(), second);
        EXPECT_EQ(view->classHash, qkNameHash("SecondDoor"));
        // Refresh moved the view's reference. first keeps only its creation reference, while
        // second holds its own, the behaviour's and the view's.
        EXPECT_EQ(first->refCount, 1);
        EXPECT_EQ(second->refCount, 3);

        std::unique_ptr<EntityClassInterface> own(EntityClassInterface::OfClass(nullptr, nullptr, first, 0));
        EXPECT_EQ(own->source, EntityClassInterface::SOURCE_OWN);
        own->Refresh(); // its own class stays
        EXPECT_EQ(own->EntityClass(), first);
    }
    // Leaving the block destroys both views. Each drops the reference it held, leaving second with
    // its creation reference and the behaviour's.
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(second->refCount, 2);

    // Storing an entity class into an entity-class parameter takes a reference.
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    // Each pushed interface takes a reference to its class and holds it until the Lua object is
    // collected, which happens when the machine is released.
    PushEntityClass(L, nullptr, nullptr, first, 0);
    lua_setglobal(L, "holder");
    PushEntityClass(L, nullptr, nullptr, second, 0);
    lua_setglobal(L, "other");
    EXPECT_EQ(LuaEval(L, "holder:Set('partner', other) holder.speed = 9 return holder.speed"), "9");
    // Setting an entity-class parameter stores both the instance pointer and its name hash in the
    // EntityClassRef.
    EXPECT_EQ(first->v.partner.instance, second);
    EXPECT_EQ(first->v.partner.nameHash, qkNameHash("SecondDoor"));
    // Reading references gives interfaces for them and views of asset values.
    ActionContext context;
    // The action created for a node is stored straight into the action-list parameter and later
    // read back as holder.onOpen.
    first->v.onOpen = tarsktech::scripting::CreateActionForNode(&context, "TestRunCountAction");
    first->v.title[0] = 0x1234;
    // Reading partner gives an interface whose own parameters are readable. onOpen becomes a
    // runnable action interface, and title reads back as a TFAssetAttribute view.
    ExpectLuaResults(
        L, {
               {"return tostring(holder.partner), holder.partner.speed", "Entity Class: SecondDoor,1.5"},
               {"return tostring(holder.onOpen)", "Action: TestRunCountAction"},
               {"holder.onOpen:Run() return swig_type(holder.title)", "TFAssetAttribute *"},
               {"collectgarbage()", ""},
           });
    // Only holder.onOpen:Run ran the handler.
    EXPECT_EQ(sInterfaceRuns, 1);
    // After collection the Lua interface for onOpen has given up its reference. The one left is
    // the creation reference, which the next line drops.
    EXPECT_EQ(first->v.onOpen->m_refCount, 1);
    first->v.onOpen->Release();
    // A nil node still gives an interface that prints the NULL marker. PushEntityClass with a null
    // class pushes nil instead of an interface.
    EXPECT_EQ(LuaEval(L, "return tostring(TarskTech.NodeEntityClass(nil))"), "Entity Class: NULL (missing?)");
    PushEntityClass(L, nullptr, nullptr, nullptr, 0);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    ReleaseLuaVirtualMachine(machine, nullptr);
    // The stored pointer is cleared before the reference it held is dropped, so the parameter
    // never points at a class after the class could be freed.
    first->v.partner.instance = nullptr;
    second->Release(); // the stored partner's reference
    first->Release();
    // Dropping the behaviour's reference to second leaves only the creation reference, which the
    // next line releases.
    behaviour.SetEntityClass(nullptr);
    second->Release();
}

// A view into a parameter keeps its interface (and so the action it views) alive.
TEST_F(ScriptInterfaceTest, AViewOutlivesItsInterfaceObject)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    // A view of offset taken from a temporary runner survives two collections, and writing y
    // through it changes the action's values. A view returned by Get keeps working after its
    // runner is dropped. Passing a tester to Set matches none of the overloads.
    ExpectLuaResults(
        L,
        {
            {"view = TarskTech.ActionRunner(nil, 'TestRunCountAction').offset "
             "collectgarbage() collectgarbage() view.y = 5 return tostring(view)",
             "Vector(0,5,0)"},
            {"local runner = TarskTech.ActionRunner(nil, 'TestRunCountAction') "
             "runner:Set('offset', Vector(1, 2, 3)) other = runner:Get('offset') runner = nil "
             "collectgarbage() collectgarbage() return other.z",
             "3"},
            {"local f = TarskTech.FunctionTester(nil, 'TestIsOpen') local t = f:Get('threshold') "
             "f:Set('offset', TarskTech.FunctionTester(nil, 'TestIsOpen')) return t",
             "error: Wrong arguments for overloaded function 'ReflectableInterface_Set'\n  Possible C/C++ "
             "prototypes are:\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,double)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,bool)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,char *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,CFWorldNode *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetRef *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetAttribute *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFAssetAttributeStr *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,float,float,float)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,tarsktech::maths::Vector3 const &)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,TFColour &)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char *,"
             "tarsktech::scripting::EntityClassInterface *)\n"
             "    tarsktech::scripting::ReflectableInterface::Set(char "
             "*,tarsktech::scripting::ActionInterface *)\n"},
        });
    // The view's environment table holds its owning interface at index 1. ScriptGotText reports
    // that object's type name.
    lua_getglobal(L, "view");
    lua_getfenv(L, -1);
    lua_rawgeti(L, -1, 1);
    EXPECT_STREQ(ScriptGotText(L, -1), "tarsktech::scripting::ActionInterface *")
        << "the view keeps its owner";
    // Clearing the stack removes the references held there, so the collection that follows can
    // free the view, its interface and the action.
    lua_settop(L, 0);
    LuaEval(L, "view = nil other = nil collectgarbage()");
    ReleaseLuaVirtualMachine(machine, nullptr);
}
