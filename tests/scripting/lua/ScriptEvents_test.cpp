// Script events: the event actions' names and parameters, the response table, and dispatch with
// filters, stale owners, nested triggers and world deletion.
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ReflectedParam.h"
#include "scripting/lua/LuaEventActions.h"
#include "scripting/lua/LuaModule.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptEvents.h"
#include "world/WorldFrame.h"
#include "scripting/lua/ScriptParams.h"
#include "world/SectorTestWorld.h"
#include "LuaEval.h"
#include "behaviours/BehaviourStockWorld.h"
#include "kernel/qkMemory.h"
#include "registry/stock/StockWorld.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "scripting/lua/LuaVirtualMachine.h"
#include "world/WorldStockSeam.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A response that records its tag with the event's nodes, and may run more on its turn.
std::vector<std::string> sEventLog;
// A hook stored under a response's tag runs inside that response's handler, so the tests can post
// events or register responses while a dispatch is going on.
std::map<int, std::function<void()>> sOnRun;
// Each response's constructor adds one and its destructor takes one away; TearDown expects zero
// once every response reference has been given back.
int sLiveResponses = 0;

class RecordingResponse : public CFAction
{
  public:
    RecordingResponse() : CFAction(0) { ++sLiveResponses; }
    ~RecordingResponse() override { --sLiveResponses; }
    int tag = 0;
};

int RecordingHandler(CFActionListEntry* entry)
{
    auto* response = static_cast<RecordingResponse*>(entry);
    // The context is only read as an event context after IsType confirms it; a sourceHandle of
    // 0xFFFF adds ":-", which the tests see when an event has neither a source nor a trigger node.
    auto* context = static_cast<EventResponseContext*>(entry->m_context);
    std::string line = std::to_string(response->tag);
    if (context && context->IsType(EventResponseContext::TypeId()))
        line += context->sourceHandle == 0xFFFF ? ":-" : ":s";
    sEventLog.push_back(line);
    if (auto hook = sOnRun.find(response->tag); hook != sOnRun.end())
        hook->second();
    return 0;
}

CFActionListEntry* CreateRecording(const AllocDesc* desc)
{
    return CreateActionEntry<RecordingResponse>(desc);
}

// Respond creates its responses by the name "TestEventResponse" in row 1.
ActionTableRecord sRecordingTable[2] = {
    {nullptr, 0, nullptr, nullptr},
    {&RecordingHandler, 0, &CreateRecording, "TestEventResponse"},
};

class ScriptEventsTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        InitActionRegistries();
        RegisterActionTable(0x5C121703, 2, sRecordingTable);
        RegisterLuaModule();
        RegisterEventModuleTables();
        SetUpEventResponses();
        sEventLog.clear();
        sOnRun.clear();
        alpha = Placed("Alpha");
        beta = Placed("Beta");
        // Loose is in no world, so the world-deletion tests expect its responses to survive.
        loose = MakeNode("Loose"); // in no world
    }
    void TearDown() override
    {
        // The responses are shut down first, so the count of live responses checked next has
        // already dropped.
        ShutdownEventResponses();
        DestroyScriptEventChannel();
        EXPECT_EQ(sLiveResponses, 0) << "every response reference was given back";
        UnregisterLuaModuleHandlers();
        ShutdownActionRegistries();
        sOnRun.clear();
        SectorWorld::TearDown();
    }
    CFWorldNode* Placed(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->LinkAsSibling(SectorAt(1), nullptr);
        return n;
    }
    // Registers a new recording response; the table keeps the only reference.
    void Respond(const char* type, CFWorldNode* owner, int tag, CFWorldNode* source = nullptr,
                 CFWorldNode* target = nullptr)
    {
        CFAction* response = tarsktech::scripting::CreateActionForNode(nullptr, "TestEventResponse");
        ASSERT_NE(response, nullptr);
        static_cast<RecordingResponse*>(response)->tag = tag;
        // The response table takes its own reference here; the Release on the next line drops the
        // one from creation.
        AddEventResponse(qkNameHash(type), owner, response, source, target);
        response->Release();
    }
    void Post(const char* type, CFWorldNode* source, CFWorldNode* target, CFWorldNode* triggerNode = nullptr)
    {
        // The trigger context carries the fixture's world and the node that a dispatch uses when
        // the source is missing.
        ActionContext trigger;
        trigger.node = triggerNode;
        trigger.world = world;
        PostScriptEvent(qkNameHash(type), nullptr, &trigger, source, target);
    }
    std::vector<std::string> Log()
    {
        // Swapping empties the log, so each check sees only the lines written since the previous
        // one.
        std::vector<std::string> out;
        out.swap(sEventLog);
        return out;
    }

    CFWorldNode* alpha = nullptr;
    CFWorldNode* beta = nullptr;
    CFWorldNode* loose = nullptr;
};
using Lines = std::vector<std::string>;
} // namespace

TEST_F(ScriptEventsTest, ActionsAreFoundByTheirNamesAndParametersByMemberNames)
{
    struct Row
    {
        const char* name;
        uint32_t hash;
        uint32_t group;
        std::vector<const char*> params;
    };
    const Row rows[] = {
        {"faTriggerEvent", 0x0ABD9E31, kEventModuleGroup, {"event", "targetNode", "sourceNode"}},
        {"faRegisterEventResponse",
         0x8B181FEB,
         kEventModuleGroup,
         {"eventType", "responseActions", "targetNodeFilter", "sourceNodeFilter"}},
        {"faLuaFunction", 0x758E04DD, kLuaModuleGroup, {"targetNode", "functionName"}},
        {"faRegisterEventResponseLua",
         0xEFC9F195,
         kLuaModuleGroup,
         {"eventType", "targetNode", "functionName", "targetNodeFilter", "sourceNodeFilter"}},
    };
    // The group constants are checked as well, since FindAction looks up each action by hash and
    // group together.
    EXPECT_EQ(kEventModuleGroup, 0x88C52F25u);
    EXPECT_EQ(kLuaModuleGroup, 0x24D55A5Eu);
    for (const Row& row : rows)
    {
        // Each row's hash must equal the hash of its name, so the lookup below really searches by
        // that name.
        EXPECT_EQ(qkNameHash(row.name), row.hash) << row.name;
        const ActionTableRecord* record = FindAction(row.hash, row.group);
        ASSERT_NE(record, nullptr) << row.name;
        ASSERT_NE(record->handler, nullptr) << row.name;
        // Each entry is made without a context, and InitParams fills in its defaults before any
        // parameter is read.
        CFActionListEntry* entry = record->create(nullptr);
        ASSERT_NE(entry, nullptr);
        entry->InitParams();
        for (const char* param : row.params)
        {
            ReflectedParam p{};
            // A parameter is found through the hash of its member name.
            EXPECT_TRUE(entry->FindParam(ParamPathHash(param), &p)) << row.name << "." << param;
        }
        ReflectedParam flag{};
        if (row.hash == 0x758E04DD)
        {
            // Only faLuaFunction is checked for this extra parameter, and its value must be 1
            // right after InitParams.
            ASSERT_TRUE(entry->FindParam(0xBEA271C1, &flag));
            EXPECT_EQ(*static_cast<uint8_t*>(flag.Element()), 1) << "the unread flag defaults to 1";
        }
        // The entry is released so the test keeps no action alive.
        static_cast<CFAction*>(entry)->Release();
    }
}

TEST_F(ScriptEventsTest, TheTableReservesTwoHundredAndGrowsByHalf)
{
    // Growing by half takes the 201st response from a capacity of 200 to 200 + 100 = 300.
    EXPECT_EQ(EventResponseCapacity(), 200);
    ASSERT_NE(GetScriptEventChannel(), nullptr);
    EXPECT_EQ(GetScriptEventChannel()->ListenerValue(GetScriptEventListener()), 2);
    for (int i = 0; i < 201; ++i)
        Respond("event_test_Many", alpha, i);
    EXPECT_EQ(EventResponseCount(), 201);
    EXPECT_EQ(EventResponseCapacity(), 300);
}

TEST_F(ScriptEventsTest, FiltersChooseTheResponsesThatRun)
{
    Respond("event_test_Ping", alpha, 1);                 // every ping
    Respond("event_test_Ping", alpha, 2, nullptr, beta);  // pings at beta
    Respond("event_test_Ping", alpha, 3, alpha, nullptr); // pings from alpha
    Respond("event_test_Pong", alpha, 4);                 // another type
    Respond("event_test_Ping", beta, 5);                  // registered twice: runs twice
    Respond("event_test_Ping", beta, 5);
    // With beta as source and alpha as target, tag 2 needs the target to be beta and tag 3 needs
    // the source to be alpha, so only 1 and both copies of 5 run.
    Post("event_test_Ping", beta, alpha);
    EXPECT_EQ(Log(), (Lines{"1:s", "5:s", "5:s"}));
    Post("event_test_Ping", alpha, beta);
    EXPECT_EQ(Log(), (Lines{"1:s", "2:s", "3:s", "5:s", "5:s"}));
    // A missing source becomes the trigger's node.
    Post("event_test_Ping", nullptr, nullptr, alpha);
    EXPECT_EQ(Log(), (Lines{"1:s", "3:s", "5:s", "5:s"}));
    Post("event_test_Ping", nullptr, nullptr, nullptr);
    EXPECT_EQ(Log(), (Lines{"1:-", "5:-", "5:-"}));
}

TEST_F(ScriptEventsTest, ResponsesOfDestroyedOwnersAreSkippedThenRemoved)
{
    CFWorldNode* doomed = Placed("Doomed");
    Respond("event_test_Ping", doomed, 1);
    Respond("event_test_Ping", alpha, 2, doomed);
    Respond("event_test_Ping", alpha, 3);
    // Releasing doomed destroys it, but its records stay in the table until a dispatch meets them.
    doomed->Release();
    EXPECT_EQ(EventResponseCount(), 3);
    Post("event_test_Ping", beta, nullptr);
    EXPECT_EQ(Log(), (Lines{"3:s"}));
    // Both records that name doomed are removed: tag 1, whose owner it was, and tag 2, which used
    // it as a source filter; only tag 3 is left.
    EXPECT_EQ(EventResponseCount(), 1) << "gone once the dispatch ended";
}

TEST_F(ScriptEventsTest, NestedDispatchRemovesNothingAndNewResponsesWaitForTheNextEvent)
{
    CFWorldNode* doomed = Placed("Doomed");
    Respond("event_test_Outer", alpha, 1);
    Respond("event_test_Inner", doomed, 2);
    Respond("event_test_Outer", alpha, 3);
    doomed->Release();
    // While tag 1 runs, the hook posts the inner event, which finds only doomed's stale record,
    // and registers tag 4 in the middle of the outer walk.
    sOnRun[1] = [this]
    {
        Post("event_test_Inner", alpha, nullptr); // meets the stale record
        EXPECT_EQ(EventResponseCount(), 3) << "a nested dispatch removes nothing";
        Respond("event_test_Outer", beta, 4);
    };
    Post("event_test_Outer", alpha, nullptr);
    EXPECT_EQ(Log(), (Lines{"1:s", "3:s"}));
    // The count is 3 because the new tag 4 record was added and the stale one removed, leaving 3 +
    // 1 - 1.
    EXPECT_EQ(EventResponseCount(), 3) << "the outermost dispatch removed the stale record";
    sOnRun.clear();
    Post("event_test_Outer", alpha, nullptr);
    EXPECT_EQ(Log(), (Lines{"1:s", "3:s", "4:s"}));
}

TEST_F(ScriptEventsTest, DeletingAWorldRemovesItsResponsesFirst)
{
    Respond("event_stock_World_Deleted", alpha, 1);
    Respond("event_stock_World_Deleted", loose, 2);
    Respond("event_test_Ping", beta, 3);
    Respond("event_test_Ping", loose, 4);
    // At first there are four records; the two whose owners are in the world (tags 1 and 3) are
    // removed, and loose's two (tags 2 and 4) remain.
    Post("event_stock_World_Deleted", nullptr, nullptr);
    EXPECT_EQ(Log(), (Lines{"2:-"})) << "the world's own responses went before any ran";
    EXPECT_EQ(EventResponseCount(), 2);
    Post("event_test_Ping", loose, nullptr);
    EXPECT_EQ(Log(), (Lines{"4:s"}));
}

TEST_F(ScriptEventsTest, TheWorldsDeletionHookPostsTheEventWithItsOwnContext)
{
    Respond("event_stock_World_Deleted", alpha, 1);
    Respond("event_stock_World_Deleted", loose, 2);
    // The hook is installed only for this single call and removed again, so no other test posts
    // through it.
    SetWorldDeletedHook(PostWorldDeletedEvent);
    RunWorldDeletedHook(world);
    SetWorldDeletedHook(nullptr);
    EXPECT_EQ(Log(), (Lines{"2:-"})) << "no nodes, and the world's own responses went first";
    // Only loose's record is left after alpha's record was removed.
    EXPECT_EQ(EventResponseCount(), 1);
}

TEST_F(ScriptEventsTest, AWorldDeletedInsideAResponseOnlyMarksItsRecords)
{
    Respond("event_test_Ping", loose, 1);
    Respond("event_test_Ping", alpha, 2);
    Respond("event_test_Ping", loose, 3);
    // Tag 1 posts the deletion of the world while the outer walk over the table is still running.
    sOnRun[1] = [this]
    {
        Post("event_stock_World_Deleted", nullptr, nullptr);
        EXPECT_EQ(EventResponseCount(), 3) << "the outer walk keeps its table";
    };
    Post("event_test_Ping", loose, nullptr);
    EXPECT_EQ(Log(), (Lines{"1:s", "3:s"})) << "the deleted world's response is skipped";
    // alpha's record is only removed once the outer dispatch has ended.
    EXPECT_EQ(EventResponseCount(), 2);
}

TEST_F(ScriptEventsTest, ShutDownGivesEveryResponseBack)
{
    Respond("event_test_Ping", alpha, 1);
    Respond("event_test_Ping", beta, 2);
    EXPECT_EQ(sLiveResponses, 2);
    // Shutting down releases every response and clears the listener; TearDown later calls both
    // shutdown steps again.
    ShutdownEventResponses();
    EXPECT_EQ(sLiveResponses, 0);
    EXPECT_EQ(EventResponseCount(), 0);
    EXPECT_EQ(GetScriptEventListener(), nullptr);
    Post("event_test_Ping", alpha, nullptr); // the channel stays, with no one listening
    EXPECT_TRUE(Log().empty());
    DestroyScriptEventChannel();
    Post("event_test_Ping", alpha, nullptr); // dropped: no channel
    EXPECT_TRUE(Log().empty());
}

// The Lua side: a script registers a response by name and an action run from Lua triggers it.
TEST_F(ScriptEventsTest, ALuaResponseIsCalledWithSelfPayloadAndItsNodes)
{
    // The stock seam and stock world are installed before the Lua behaviour is set up, and
    // ResetStockWorld undoes this at the end.
    WorldInstallStockSeam();
    BehavioursInstallStockWorld();
    const char text[] = "function Door:Init()\n"
                        "  self:RegisterEventResponse('event_test_Ping', 'OnPing')\n"
                        "  self:RegisterEventResponse('event_test_Ping', 'OnPing')\n"
                        "  self:RegisterEventResponse('event_test_Ping', 'OnTargeted', "
                        "{ filterByTarget = true, targetNodeFilter = beta })\n"
                        "end\n"
                        "function Door:OnPing(payload, nodes)\n"
                        "  calls = (calls or 0) + 1\n"
                        "  seen = tostring(payload) .. ',' .. tostring(nodes.sourceNode == beta) .. ',' ..\n"
                        "         tostring(nodes.targetNode == self.node)\n"
                        "end\n"
                        "function Door:OnTargeted() targeted = (targeted or 0) + 1 end\n";
    auto door = std::make_unique<tarsktech::lua::BehaviourLua>(alpha);
    ASSERT_TRUE(alpha->Behaviours().AddBehaviour(door.get()));
    // Initialising the behaviour creates its script instance, which the next line needs to reach
    // the Lua state.
    door->InitialiseStage(world, 0);
    lua_State* L = door->GetScriptInstance()->Machine()->state;
    PushNode(L, beta);
    lua_setglobal(L, "beta");
    PushNode(L, alpha);
    lua_setglobal(L, "alpha");
    QkResourceRecord* record = MakeLuaScriptRecord("Door", text, uint32_t(sizeof text - 1));
    // Loading the script runs Door:Init, which registers OnPing twice and OnTargeted with a target
    // filter of beta, giving three records.
    ASSERT_EQ(door->runner.OnScriptLoaded(record), 1);
    EXPECT_EQ(EventResponseCount(), 3);

    Post("event_test_Ping", beta, alpha);
    // OnPing runs twice with a nil payload, beta as source and alpha as target; OnTargeted does
    // not run because the target is not beta.
    EXPECT_EQ(LuaEval(L, "return calls, seen, targeted"), "2,nil,true,true,nil");
    // faTriggerEvent from a script, by event name, at beta: the missing source is the action's node.
    EXPECT_EQ(LuaEval(L, "local r = TarskTech.ActionRunner(alpha, 'faTriggerEvent') "
                         "r:Set('event', 'event_test_Ping') r:Set('targetNode', beta) r:Run() "
                         "return calls, targeted, seen"),
              "4,1,nil,false,false");
    // The behaviour is removed from alpha before it is destroyed, and the script record is freed
    // only after the behaviour is gone.
    alpha->Behaviours().RemoveBehaviour(door.get());
    door.reset();
    qkFree(record);
    ResetStockWorld();
}
