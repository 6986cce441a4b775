// Script behaviours on the world clock: Init after the text, Update with the elapsed time, a restart
// after being disabled, live text across the doors of one script, clones of code-made scripts,
// resource events, the class registration and the script holder of a world file.
#include "LuaTestSupport.h"

#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaModule.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "behaviours/CFStateMachine.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"
#include "scripting/lua/ReflectableInterface.h"
#include "support/TokenWriter.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/TokenStream.h"

#include <memory>
#include <string>
#include <vector>

using tarsktech::lua::BehaviourLua;

namespace
{
// Init counts its calls in the global inits, and Update counts its calls in updates and keeps its
// step in lastDt, so the tests can read how often each function ran and with what dt.
const char kDoor[] = "function Door:Init() inits = (inits or 0) + 1 end\n"
                     "function Door:Update(dt) updates = (updates or 0) + 1 lastDt = dt end\n";

// Records from MakeLuaScriptRecord are released with qkFree, so RecordPtr carries this deleter
// rather than the default delete.
struct RecordDeleter
{
    void operator()(QkResourceRecord* record) const { qkFree(record); }
};
using RecordPtr = std::unique_ptr<QkResourceRecord, RecordDeleter>;

// The name becomes the script's class table, as in "Door" for kDoor. The length comes from strlen,
// so the terminating zero is not part of the text.
RecordPtr Record(const char* name, const char* text)
{
    return RecordPtr(MakeLuaScriptRecord(name, text, uint32_t(std::strlen(text))));
}

// Reads a number from the globals of the behaviour's script instance. A global the script never
// set reads as 0, as the check of updates right after the load shows.
double Global(BehaviourLua* behaviour, const char* name)
{
    return GlobalNumber(behaviour->GetScriptInstance(), name);
}

class BehaviourLuaTest : public ::testing::Test
{
  protected:
    // Every test starts with a frame step of 1/60 s. The tests expect this value as dt on a first
    // Update and on an Update after a restart.
    void SetUp() override { FrameDeltaTime = 1.0f / 60.0f; }
    // The behaviour has no owner. The script hash is set before InitialiseStage because the stage
    // names its script resource by that hash. The default world is the fixture's, and a script
    // staged in another world gets a different Lua machine.
    std::unique_ptr<BehaviourLua> Door(uint32_t scriptHash, CFMode_World* in = nullptr)
    {
        auto door = std::make_unique<BehaviourLua>(nullptr);
        door->scriptHash = scriptHash;
        door->InitialiseStage(in ? in : &world, 0);
        return door;
    }
    // Every door made without a world argument is staged here, and this world's clock drives the
    // dt of their Updates.
    CFMode_World world;
};
} // namespace

TEST_F(BehaviourLuaTest, InitAfterTheTextThenUpdateOnTheWorldClock)
{
    // Hash 0 stands for a script with no resource name, here fed its text directly through the
    // runner.
    std::unique_ptr<BehaviourLua> door = Door(0);
    ASSERT_NE(door->GetScriptInstance(), nullptr);
    EXPECT_EQ(door->kind, BK_LUA);
    EXPECT_TRUE(door->IsA(qkNameHash("tarsktech::scripting::BehaviourScript")));
    EXPECT_TRUE(door->IsA(qkNameHash("CFBehaviour")));
    // InitialiseStage turns the update phase on, so the world pass will step this behaviour.
    EXPECT_NE(door->phaseFlags & PHASE_UPDATE, 0);

    door->ScriptUpdate(); // before the text arrives: nothing to call, and Init is not used up
    RecordPtr record = Record("Door", kDoor);
    // OnScriptLoaded returns 1 and runs Init at once, but it does not run Update.
    ASSERT_EQ(door->runner.OnScriptLoaded(record.get()), 1);
    EXPECT_EQ(Global(door.get(), "inits"), 1);
    EXPECT_EQ(Global(door.get(), "updates"), 0);

    // The clock jumps from 0 to 600, yet the first Update after the load gets exactly one frame's
    // step.
    world.clock = 600.0f;
    door->ScriptUpdate();
    EXPECT_FLOAT_EQ(float(Global(door.get(), "lastDt")), 1.0f / 60.0f);
    // Six clock units later the step is 6 × 1/60 = 0.1 s, so the clock counts frames of
    // FrameDeltaTime.
    world.clock += 6.0f;
    door->ScriptUpdate();
    EXPECT_NEAR(Global(door.get(), "lastDt"), 0.1, 1e-5);

    // Disabled for a minute: the next Update gets one frame's step, not the minute.
    door->OnEnabledChanged(0);
    // The behaviour is disabled while 3600 clock units pass, so without the restart rule this
    // Update would see 60 s.
    world.clock += 3600.0f;
    door->OnEnabledChanged(1);
    door->ScriptUpdate();
    EXPECT_FLOAT_EQ(float(Global(door.get(), "lastDt")), 1.0f / 60.0f);
    // Dormancy also resets the step: 600 units later the dt is still one frame, and Update still
    // runs.
    door->SetDormant(1);
    world.clock += 600.0f;
    door->ScriptUpdate();
    EXPECT_FLOAT_EQ(float(Global(door.get(), "lastDt")), 1.0f / 60.0f);
    // Four Updates ran after the load: one with the first step, one six units later, one after
    // re-enabling and one while dormant. The call made before the text arrived counts none.
    EXPECT_EQ(Global(door.get(), "updates"), 4);
    EXPECT_EQ(Global(door.get(), "inits"), 1);

    door->Reset(); // Init again at the next call
    world.clock += 1.0f;
    door->ScriptUpdate();
    // Reset cleared the Init flag, so the first Update after it ran Init a second time.
    EXPECT_EQ(Global(door.get(), "inits"), 2);
}

TEST_F(BehaviourLuaTest, RunningWorldFrameRunsItsScriptsThroughTheInstalledPass)
{
    std::unique_ptr<BehaviourLua> door = Door(0);
    RecordPtr record = Record("Door", kDoor);
    ASSERT_EQ(door->runner.OnScriptLoaded(record.get()), 1);
    // The mode stack owns the frame clock that the world reads.
    ModeStack stack(4, 4, 0);
    // The second argument becomes the world's clock after the frame, 30 as checked below.
    stack.SetFrameClock(0.5f, 30.0f);
    world.owner = &stack;
    // With this load state, RunLoadStates runs a world frame, which steps the scripts through the
    // installed pass.
    world.loadState = 4;
    // Installs the pass that RunLoadStates uses to run the world's scripts. It is removed again at
    // the end of this test.
    tarsktech::lua::InstallWorldScriptPass();
    world.RunLoadStates();
    EXPECT_FLOAT_EQ(world.clock, 30.0f);
    EXPECT_EQ(Global(door.get(), "updates"), 1);
    world.worldFlags |= WORLD_NOT_UPDATED; // such a world never updates its sectors or scripts
    world.RunLoadStates();
    EXPECT_EQ(Global(door.get(), "updates"), 1);
    // The pass and the owner are cleared so that later tests do not run frames through this stack.
    SetWorldScriptPass(nullptr);
    world.owner = nullptr;
}

TEST_F(BehaviourLuaTest, LiveTextWithAllReachesEveryDoorOfTheScriptInItsWorld)
{
    const uint32_t doorHash = qkNameHash("door.lua");
    CFMode_World other;
    // Three doors and the window share one world. The door staged elsewhere has the same script
    // hash but belongs to another world.
    std::unique_ptr<BehaviourLua> doors[3] = {Door(doorHash), Door(doorHash), Door(doorHash)};
    std::unique_ptr<BehaviourLua> window = Door(qkNameHash("window.lua"));
    std::unique_ptr<BehaviourLua> elsewhere = Door(doorHash, &other);
    // The top-level line runs at load and keeps nextId once it is set. Each Init takes the next
    // id, so the three doors get 1, 2 and 3 in load order.
    RecordPtr record = Record("Door", "function Door:Init() self.id = nextId nextId = nextId + 1 end\n"
                                      "nextId = nextId or 1\n");
    for (auto& door : doors)
        ASSERT_EQ(door->runner.OnScriptLoaded(record.get()), 1);
    RecordPtr windowRecord = Record("Window", "function Window:Init() end\n");
    ASSERT_EQ(window->runner.OnScriptLoaded(windowRecord.get()), 1);
    ASSERT_EQ(elsewhere->runner.OnScriptLoaded(record.get()), 1);

    // With its last argument true, the text goes to every door in this world with the same script
    // hash, not just to doors[1].
    ASSERT_EQ(
        doors[1]->SetScriptText("function Door:OnClick() clicked = (clicked or 0) + self.id end", 0, true),
        1);
    for (auto& door : doors)
    {
        // Each door now has an OnClick function, so its runner sets the OnClick callback flag.
        EXPECT_NE(door->runner.callbackFlags & LUA_CALLBACK_ON_CLICK, 0u);
        // Callback 0 runs OnClick under this door's self, adding that door's id to clicked.
        door->CallCallback(0);
    }
    EXPECT_EQ(Global(doors[0].get(), "clicked"), 1 + 2 + 3); // each under its own self
    EXPECT_EQ(window->runner.callbackFlags & LUA_CALLBACK_ON_CLICK, 0u);
    EXPECT_EQ(elsewhere->runner.callbackFlags & LUA_CALLBACK_ON_CLICK, 0u); // another world's state
    // Each world has its own Lua machine. The door in the other world never saw the text.
    EXPECT_NE(elsewhere->GetScriptInstance()->Machine(), doors[0]->GetScriptInstance()->Machine());
    EXPECT_EQ(doors[0]->GetScriptInstance()->Machine(), window->GetScriptInstance()->Machine());
    // The three doors and the window hold the machine of this world, hence a count of 4.
    EXPECT_EQ(doors[0]->GetScriptInstance()->Machine()->refCount, 4);
}

TEST_F(BehaviourLuaTest, CloneOfACodeMadeScriptRunsItsText)
{
    std::unique_ptr<BehaviourLua> door = Door(0);
    const char text[] = "copies = (copies or 0) + 1";
    // RunText runs the chunk in the door's state and returns 1 on success. It does not record the
    // text as the door's source.
    ASSERT_EQ(door->RunText(text, 0), 1);
    // A null class name marks a code-made script. The recorded text is what CopyTo reruns for the
    // clone.
    door->GetScriptInstance()->SetScriptSource(nullptr, text);
    EXPECT_EQ(Global(door.get(), "copies"), 1);

    BehaviourLua clone(nullptr);
    // The clone gets its own instance and reruns the text. copies goes from 1 to 2 in the door's
    // globals, so both use the same Lua state.
    door->CopyTo(&clone, nullptr, nullptr, nullptr);
    ASSERT_NE(clone.GetScriptInstance(), nullptr);
    EXPECT_EQ(Global(door.get(), "copies"), 2);

    std::unique_ptr<BehaviourLua> fromResource = Door(qkNameHash("door.lua"));
    fromResource->GetScriptInstance()->SetScriptSource("Door", text);
    BehaviourLua resourceClone(nullptr);
    // The source has a class name and the script has a resource hash, so the clone only copies the
    // hash and waits for its resource.
    fromResource->CopyTo(&resourceClone, nullptr, nullptr, nullptr);
    EXPECT_EQ(resourceClone.scriptHash, qkNameHash("door.lua"));
    EXPECT_EQ(resourceClone.GetScriptInstance(), nullptr); // its resource brings the text
    // Nothing reran the text, so copies stays 2.
    EXPECT_EQ(Global(door.get(), "copies"), 2);
}

TEST_F(BehaviourLuaTest, ScriptsItsClassRefersToRunInTheSameThreadUnderTheirOwnTable)
{
    std::unique_ptr<BehaviourLua> door = Door(qkNameHash("door.lua"));
    RecordPtr main = Record("Door", "function Door:Init() doubled = Helpers.Twice(4) end\n");
    RecordPtr helpers = Record("Helpers", "function Helpers.Twice(x) return 2 * x end\n");
    // A dependency loads into the same Lua state before the main script does.
    ASSERT_EQ(door->runner.LoadDependency(helpers.get()), 1);
    // A dependency does not set the class table name.
    EXPECT_EQ(door->GetScriptInstance()->GetClassTableName(), std::string()) << "the main script names it";
    ASSERT_EQ(door->runner.OnScriptLoaded(main.get()), 1);
    // Init called Helpers.Twice(4), giving 2 × 4 = 8, so the helper's table was already present
    // when the main script ran.
    EXPECT_EQ(Global(door.get(), "doubled"), 8);
    EXPECT_STREQ(door->GetScriptInstance()->GetClassTableName(), "Door");
    // The helper's table is a class table like the script's own: node methods come through WorldNode.
    lua_State* state = door->GetScriptInstance()->Machine()->state;
    EXPECT_EQ(
        LuaEval(state, "return getmetatable(Helpers) == WorldNode, Helpers.FindNode == WorldNode.FindNode"),
        "true,true");
    RecordPtr broken = Record("Broken", "this is not Lua");
    // Text that does not compile makes LoadDependency return 0.
    EXPECT_EQ(door->runner.LoadDependency(broken.get()), 0);
    // After the failed dependency the instance is left idle.
    EXPECT_EQ(door->GetScriptInstance()->runState, LUA_RUN_IDLE);
}
TEST_F(BehaviourLuaTest, ResourceEventsAndShutDown)
{
    const uint32_t doorHash = qkNameHash("door.lua");
    std::unique_ptr<BehaviourLua> door = Door(doorHash);
    // The stage created a script resource of the Lua script type under the door's hash, marked as
    // a variant.
    ASSERT_NE(door->scriptResource, nullptr);
    EXPECT_EQ(door->scriptResource->m_type, kLuaScriptType);
    EXPECT_EQ(door->scriptResource->m_nameHash, doorHash);
    EXPECT_NE(door->scriptResource->m_flags & RESF_VARIANT, 0u);

    RecordPtr record = Record("Door", kDoor);
    door->runner.OnScriptLoaded(record.get());
    // Unloading forgets the text and marks the reload; a load end of a resource without data is ignored.
    EXPECT_EQ(
        BehaviourLua::OnScriptResourceEvent(RES_EVENT_UNLOADING, door->scriptResource, nullptr, door.get()),
        0);
    EXPECT_EQ(door->GetScriptInstance()->source, nullptr);
    // The reloading flag stays set until the resource brings the text again.
    EXPECT_NE(door->runner.state & LUA_SCRIPT_RELOADING, 0);
    EXPECT_EQ(
        BehaviourLua::OnScriptResourceEvent(RES_EVENT_LOAD_END, door->scriptResource, nullptr, door.get()),
        0);
    // A dependency-loaded event that names the script's own resource changes nothing visible here.
    EXPECT_EQ(BehaviourLua::OnScriptResourceEvent(RES_EVENT_DEP_LOADED, door->scriptResource,
                                                  door->scriptResource, door.get()),
              0);

    // ShutdownStage drops the script instance. Each call after it finds no instance and does
    // nothing, and SetScriptText returns 0.
    door->ShutdownStage(0);
    EXPECT_EQ(door->GetScriptInstance(), nullptr);
    door->ScriptUpdate(); // no instance: nothing
    door->RunPendingAction();
    door->CallCallback(0);
    EXPECT_EQ(door->SetScriptText("x = 1", 0, false), 0);
}

TEST_F(BehaviourLuaTest, ModuleRegistersTheBehaviourClass)
{
    // The world system comes up before the module registers into it, and the two are torn down in
    // reverse order.
    InitWorldSystem();
    RegisterLuaModule();
    // The module registers the Lua behaviour class under the hash of kBehaviourLuaClass.
    ASSERT_NE(FindBehaviourClass(qkNameHash(tarsktech::lua::kBehaviourLuaClass)), nullptr);
    // Creating by the class hash gives a BK_LUA behaviour that IsA its own class.
    CFBehaviour* made = CreateBehaviour(BehaviourLua::ClassNameHash(), nullptr, "Unknown", nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, BK_LUA);
    EXPECT_TRUE(made->IsA(BehaviourLua::ClassNameHash()));
    // The created behaviour belongs to the caller and is deleted here.
    delete made;
    UnregisterLuaModuleHandlers();
    ShutdownWorldSystem();
}

TEST_F(BehaviourLuaTest, ScriptHolderReadsKindPresenceAndTheScriptResource)
{
    struct Case
    {
        // Tokens of a script holder: kind, presence, then the entity class name and the script
        // hash when a Lua script is present.
        const char* text;
        // What Create returns for the text.
        int32_t result;
        // Whether a Lua script results.
        bool lua;
        // The script hash the Lua script takes from the text.
        uint32_t hash;
    };
    // Only the first row makes a script. Kinds 1, 0 and -1 come back from Create as read, kind 3
    // gives 2, and a zero presence or a native kind makes nothing in these rows.
    const Case cases[] = {
        {"1 1 <noentclass> 0x1234abcd", 1, true, 0x1234abcd},
        {"1 0", 1, false, 0},
        {"-1 0", -1, false, 0},
        {"0 1 0", 0, false, 0},
        {"3 1", 2, false, 0},
    };
    for (const Case& c : cases)
    {
        TokenStream stream(nullptr, c.text, std::strlen(c.text), 0);
        ScriptHolder holder;
        EXPECT_EQ(holder.Create(&stream, nullptr, nullptr), c.result) << c.text;
        EXPECT_EQ(holder.GetLuaScript() != nullptr, c.lua) << c.text;
        // None of these texts yields a native script.
        EXPECT_EQ(holder.GetNativeScript(), nullptr) << c.text;
        if (c.lua)
        {
            EXPECT_EQ(static_cast<BehaviourLua*>(holder.GetLuaScript())->scriptHash, c.hash);
        }
    }

    ScriptHolder holder;
    holder.SetLua(new BehaviourLua(nullptr), true);
    // Take hands the behaviour out and empties the holder, so the same object can be placed again
    // as a native script.
    CFBehaviour* taken = holder.Take();
    EXPECT_EQ(holder.GetLuaScript(), nullptr);
    holder.SetNative(taken, true);
    EXPECT_EQ(holder.GetNativeScript(), taken);
    holder.SetKind(-1, true); // destroys it
    EXPECT_EQ(holder.script, nullptr);
}

TEST_F(BehaviourLuaTest, DoorsOfOneScriptShareItsResourceAndListenForItsLoads)
{
    // The resource manager must exist for Activate to share and count script resources. It is
    // destroyed after both doors are gone.
    ASSERT_NE(ResourceManager::CreateWith(64, 8), nullptr);
    const uint32_t doorHash = qkNameHash("door.lua");
    {
        std::unique_ptr<BehaviourLua> first = Door(doorHash);
        std::unique_ptr<BehaviourLua> second = Door(doorHash);
        // Activate takes a reference on the script resource and adds a load callback that names
        // this behaviour as its user.
        first->Activate(&world, nullptr, nullptr);
        second->Activate(&world, nullptr, nullptr);
        ASSERT_NE(first->scriptResource, nullptr);
        EXPECT_EQ(first->scriptResource, second->scriptResource);
        // Both doors hold the one resource, so it has 2 references.
        EXPECT_EQ(first->scriptResource->m_refs, 2);
        ASSERT_NE(first->loadCallback, nullptr);
        ASSERT_NE(second->loadCallback, nullptr);
        EXPECT_EQ(second->loadCallback->user, second.get());
        first.reset(); // its callback and reference go; the other door keeps the resource
        EXPECT_EQ(second->scriptResource->m_refs, 1);
        // Only the second door's callback is left on the resource.
        EXPECT_EQ(second->scriptResource->m_callbacks, second->loadCallback);
    }
    ResourceManager::Destroy();
}

// A game's own script behaviour class, named by an entity class.
class GameDoorScript : public BehaviourLua
{
  public:
    using BehaviourLua::BehaviourLua;
};

TEST_F(BehaviourLuaTest, ScriptHolderMakesTheBehaviourItsEntityClassNames)
{
    InitWorldSystem();
    WorldInstallEntityClassHooks();
    RegisterLuaModule();
    // Registers the game's subclass under its name, with its size and factory, so an entity class
    // can name it.
    RegisterBehaviourClass("GameDoorScript", uint32_t(sizeof(GameDoorScript)), 4, 0,
                           &CreateBehaviourOf<GameDoorScript>, true);
    // Registers one entity class, "DoorScriptData", made by the CFEntityClass factory.
    TypeTableRecord records[1] = {
        {&CreateEntityClassOf<CFEntityClass>, 4u << 16, "DoorScriptData", 0, 0, 0, 0, nullptr}};
    RegisterTypeTable(1, records, nullptr);

    struct Case
    {
        const char* entityClass; // null: no class record
        uint32_t runtimeClass;
        uint32_t madeClass;
    };
    const uint32_t lua = BehaviourLua::ClassNameHash();
    const uint32_t game = qkNameHash("GameDoorScript");
    // The made class is the game's only when a known entity class names a registered class. Every
    // other row falls back to the Lua class.
    const Case cases[] = {
        {nullptr, 0, lua},
        {"DoorScriptData", 0, lua},                          // names no class
        {"DoorScriptData", game, game},                      // names the game's class
        {"DoorScriptData", qkNameHash("NoSuchScript"), lua}, // an unknown class falls back
        {"UnknownScriptData", game, lua},                    // an unknown entity class gives no hash
    };
    // Binary and text token forms must read the same way.
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.entityClass ? c.entityClass : "<noentclass>");
            TokenWriter w(form);
            // Lua kind, present.
            w.Int(1).Int(1);
            if (c.entityClass)
                w.String(c.entityClass).Int(1).Hex(c.runtimeClass).Hex(0).Hex(0).Int(0);
            else
                w.String("<noentclass>");
            // The script hash follows the class record, then a marker value that must be the next
            // thing read after Create.
            w.Hex(0xD00A).Int(0x4242);
            TokenStream stream(&world, w.Bytes().data(), w.Size(),
                               form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            stream.flags |= TOKEN_COMPACT_LAYOUT;
            ScriptHolder holder;
            ASSERT_EQ(holder.Create(&stream, nullptr, nullptr), 1);
            auto* made = static_cast<BehaviourLua*>(holder.GetLuaScript());
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->classHash, c.madeClass);
            EXPECT_EQ(made->scriptHash, 0xD00Au);
            CFEntityClass* given = made->GetEntityClass(0);
            // The behaviour gets an entity class only when the record names the registered one.
            EXPECT_EQ(given != nullptr, c.entityClass && std::strcmp(c.entityClass, "DoorScriptData") == 0);
            if (given)
            {
                EXPECT_EQ(given->refCount, 1); // the behaviour holds the only reference
            }
            EXPECT_EQ(stream.ReadInt(), 0x4242) << "in step after the script";
        }
    // Teardown runs in reverse order of the setup.
    UnregisterLuaModuleHandlers();
    ClearTypeRegistry();
    ResetWorldSystemHooks();
    ShutdownWorldSystem();
}

TEST_F(BehaviourLuaTest, ScriptHolderReadsANativeScriptAsAStateMachine)
{
    const uint32_t stateClass = qkNameHash("CFStateMachineState");
    TokenWriter w(TokenWriter::Binary);
    w.Int(0).Int(1).Int(1);             // native, present, one state
    w.String("<noentclass>").Hex(0xAB); // machine class, key
    // The state record: its hash, which becomes the machine's initial hash 0x20, its class, a zero
    // field and no entity class.
    w.Hex(0x20).Hex(stateClass).Hex(0).String("<noentclass>");
    w.Int(0).Hex(0).Int(1).Int(0).Int(0); // the state's data
    w.Int(0x4242);
    TokenStream stream(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    stream.flags |= TOKEN_COMPACT_LAYOUT;
    ScriptHolder holder;
    // A native kind returns 0 and yields a CFStateMachine rather than a Lua script.
    ASSERT_EQ(holder.Create(&stream, nullptr, nullptr), 0);
    auto* machine = static_cast<CFStateMachine*>(holder.GetNativeScript());
    ASSERT_NE(machine, nullptr);
    EXPECT_TRUE(machine->IsA(CFStateMachine::ClassNameHash()));
    EXPECT_EQ(machine->machineKey, 0xABu);
    EXPECT_EQ(machine->initialHash, 0x20u);
    EXPECT_EQ(holder.GetLuaScript(), nullptr);
    // The marker after the state data is read next, so the machine consumed exactly its tokens.
    EXPECT_EQ(stream.ReadInt(), 0x4242);
}

namespace
{
// Counts how often the world ran the counting action, read by scripts through actionRuns().
int sActionRuns = 0;

class CountingAction : public CFAction
{
  public:
    CountingAction() : CFAction(0) {}
};

// Every run counts once and marks the action done, so it stays finished until it is reset.
int CountingHandler(CFActionListEntry* entry)
{
    ++sActionRuns;
    static_cast<CFAction*>(entry)->m_flags |= ACTION_DONE; // only a reset makes it run again
    return 0;
}

CFActionListEntry* CreateCountingAction(const AllocDesc* desc)
{
    return CreateActionEntry<CountingAction>(desc);
}

// Entry 1 carries the handler, the factory and the name that ActionInterface looks the action up
// by.
ActionTableRecord sCountingActions[2] = {
    {nullptr, 0, nullptr, nullptr},
    {&CountingHandler, 0, &CreateCountingAction, "TestCountingAction"},
};

// The pending action stays alive at file scope because the script's instance points at it across
// frames. The test resets it before shutting the registries.
std::unique_ptr<tarsktech::scripting::ActionInterface> sWaitedFor;

// waitForAction(): the script yields until the world has run the action for it.
int WaitForAction(lua_State* state)
{
    // Finds the script context whose Lua state called this function.
    LuaScriptContext* script = GetActiveLuaInterpreter(state);
    sWaitedFor =
        std::make_unique<tarsktech::scripting::ActionInterface>(script, nullptr, "TestCountingAction");
    // The result of RunActionAndYield is returned as this C function's result, which suspends the
    // script until the action has run.
    return script->RunActionAndYield(sWaitedFor.get());
}
} // namespace

TEST_F(BehaviourLuaTest, WorldPassStepsEveryScriptOnTheWorldClock)
{
    InitActionRegistries();
    // Registers the counting table so the name "TestCountingAction" resolves.
    RegisterActionTable(0x5C121700, 2, sCountingActions);
    sActionRuns = 0;
    struct Fixture
    {
        const char* name;
        const char* text;
    };
    const Fixture fixtures[] = {
        {"Door", "function Door:Init() doorInits = (doorInits or 0) + 1 end\n"
                 "function Door:Update(dt) doorUpdates = (doorUpdates or 0) + 1 doorDt = dt end\n"},
        {"Waiter", "function Waiter:Update(dt) waiterCalls = (waiterCalls or 0) + 1 return 0.5 end\n"},
        {"Yielder", "function Yielder:Update(dt)\n"
                    "  yielderStage = 1\n"
                    "  coroutine.yield()\n"
                    "  yielderStage = 2\n"
                    "end\n"},
        {"Broken", "function Broken:Update(dt)\n"
                   "  brokenFrames = (brokenFrames or 0) + 1\n"
                   "\n\n\n\n\n\n\n\n\n"
                   "  error('hinge broke')\n"
                   "end\n"},
        {"Actor", "function Actor:Update(dt)\n"
                  "  actorStage = 1\n"
                  "  waitForAction()\n"
                  "  actorStage = 2\n"
                  "  actorRunsSeen = actionRuns()\n"
                  "end\n"},
        {"Off", "function Off:Update(dt) offCalls = (offCalls or 0) + 1 end\n"},
    };
    std::vector<std::unique_ptr<BehaviourLua>> scripts;
    std::vector<RecordPtr> records;
    for (const Fixture& f : fixtures)
    {
        // Every script is staged in the fixture world, so all share one Lua state and their
        // globals can be read through scripts[0].
        scripts.push_back(Door(0));
        records.push_back(Record(f.name, f.text));
    }
    lua_State* state = scripts[0]->GetScriptInstance()->Machine()->state;
    // The helper functions are registered on the shared state before the scripts load.
    lua_register(state, "waitForAction", WaitForAction);
    lua_register(state, "actionRuns",
                 [](lua_State* s)
                 {
                     lua_pushinteger(s, sActionRuns);
                     return 1;
                 });
    for (size_t i = 0; i < scripts.size(); ++i)
        ASSERT_EQ(scripts[i]->runner.OnScriptLoaded(records[i].get()), 1) << fixtures[i].name;
    BehaviourLua* off = scripts.back().get();
    off->SetPhaseFlags(0, 1); // node flag 1 carries the update phase
    ASSERT_EQ(off->phaseFlags & PHASE_UPDATE, 0);
    BehaviourLua* actor = scripts[4].get();
    auto global = [&](const char* name) { return Global(scripts[0].get(), name); };

    const float frame = 1.0f / 60.0f;
    // Broken's error is written to stderr, so the test captures it to check the script name and
    // line.
    testing::internal::CaptureStderr();
    tarsktech::lua::RunWorldScripts(&world, frame);
    std::string log = testing::internal::GetCapturedStderr();
    // One pass moves the world clock forward one frame, from 0 to 1.
    EXPECT_FLOAT_EQ(world.clock, 1.0f);
    EXPECT_EQ(global("doorInits"), 1);
    EXPECT_EQ(global("doorUpdates"), 1);
    EXPECT_FLOAT_EQ(float(global("doorDt")), frame);
    EXPECT_EQ(global("waiterCalls"), 1);
    EXPECT_EQ(global("yielderStage"), 1);
    // Yielder stopped at coroutine.yield and waits to be resumed.
    EXPECT_EQ(scripts[2]->GetScriptInstance()->runState, LUA_RUN_SUSPENDED);
    EXPECT_EQ(global("brokenFrames"), 1);
    // The report names the script's class and the line of the error, 12 as counted above.
    EXPECT_NE(log.find("Lua script on 'Broken':(12) "), std::string::npos) << log;
    EXPECT_NE(log.find("hinge broke"), std::string::npos) << log;
    // The actor yielded for its action: the pass ran it once and resumed the script in the same frame.
    EXPECT_EQ(sActionRuns, 1);
    EXPECT_EQ(global("actorStage"), 2);
    EXPECT_EQ(global("actorRunsSeen"), 1);
    EXPECT_EQ(actor->GetScriptInstance()->pendingAction, nullptr);
    EXPECT_EQ(actor->GetScriptInstance()->runState, LUA_RUN_IDLE);
    // Off has no update phase, so the pass skips it.
    EXPECT_EQ(global("offCalls"), 0);

    testing::internal::CaptureStderr();
    tarsktech::lua::RunWorldScripts(&world, frame);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(global("yielderStage"), 2); // resumed by the next Update
    EXPECT_EQ(global("brokenFrames"), 2); // the failed script goes on, reported every frame
    EXPECT_NE(log.find("Lua script on 'Broken':(12) "), std::string::npos) << log;
    EXPECT_EQ(sActionRuns, 2); // the action was reset before it ran again
    // The waiter's half second is not up, so it was not called this frame.
    EXPECT_EQ(global("waiterCalls"), 1);

    testing::internal::CaptureStderr();
    for (int i = 0; i < 27; ++i) // 28 frames since the waiter's call: its half second is not up
        tarsktech::lua::RunWorldScripts(&world, frame);
    EXPECT_EQ(global("waiterCalls"), 1);
    for (int i = 0; i < 3; ++i) // 31 frames since: it was due once
        tarsktech::lua::RunWorldScripts(&world, frame);
    testing::internal::GetCapturedStderr();
    // Half a second is 30 frames of 1/60 s, so the waiter's second call falls within the last
    // three passes.
    EXPECT_EQ(global("waiterCalls"), 2);
    // 1 + 1 + 27 + 3 = 32 passes, each running Door's Update once.
    EXPECT_EQ(global("doorUpdates"), 32);
    EXPECT_EQ(global("doorInits"), 1);
    EXPECT_FLOAT_EQ(world.clock, 32.0f);
    EXPECT_EQ(global("offCalls"), 0);

    // Another world's pass leaves these scripts alone.
    CFMode_World other;
    // The other world's clock still advances one frame.
    tarsktech::lua::RunWorldScripts(&other, frame);
    EXPECT_EQ(global("doorUpdates"), 32);
    EXPECT_FLOAT_EQ(other.clock, 1.0f);
    // A null world is accepted.
    tarsktech::lua::RunWorldScripts(nullptr, frame);

    // The scripts are destroyed first, then the waited-for action, then the registries they used.
    scripts.clear();
    sWaitedFor.reset();
    ShutdownActionRegistries();
}
