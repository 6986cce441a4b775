// The stock handlers' world calls from the behaviour layer: nested lists run by "faExecuteActionList",
// expressions by "ffEvaluateExpression", and answers without a world.
#include <gtest/gtest.h>

#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/BehaviourStockWorld.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockWorld.h"
#include "world/TokenStream.h"

namespace
{

// Group id of the two-record table SetUp registers; each faSeamCount token record names this group
// so the reader looks the action up in that table.
constexpr uint32_t kSeamGroup = 0x5EA11u;
// Layout word SeamCountAction is built with; the test writes the same word into each faSeamCount
// record.
constexpr uint32_t kSeamLayout = 0x5EA10001u;
// Counts CountCall runs; SetUp and each loop pass zero it so an assertion sees only the calls of
// its own pass.
int gSeamCalls = 0;

// An action with no parameters: ReadParams consumes nothing, so a faSeamCount record ends right
// after its layout word.
class SeamCountAction : public CFAction
{
  public:
    SeamCountAction() : CFAction(kSeamLayout) {}
    void ReadParams(TokenStream*) override {}
};

// Handler of faSeamCount: adds one run to gSeamCalls and returns 0.
int CountCall(CFActionListEntry*)
{
    ++gSeamCalls;
    return 0;
}

// Factory kept in the table record, used to build each faSeamCount entry the reader meets.
CFActionListEntry* CreateSeamCount(const AllocDesc* desc)
{
    return CreateActionEntry<SeamCountAction>(desc);
}

class StockSeamTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gSeamCalls = 0;
        // Resetting first clears whatever an earlier test installed; the parameter services and
        // stock world are then installed before the registries start and the stock actions
        // register.
        ResetParamServices();
        ResetStockWorld();
        WorldInstallParamServices();
        BehavioursInstallParamServices();
        BehavioursInstallStockWorld();
        InitActionRegistries();
        RegisterStockActions();
        // Record 0 is all null and only record 1 carries a handler, factory and name; both go to
        // RegisterActionTable with count 2.
        records[0] = ActionTableRecord{nullptr, 0, nullptr, nullptr};
        records[1] = ActionTableRecord{&CountCall, 0, &CreateSeamCount, "faSeamCount"};
        ASSERT_NE(RegisterActionTable(kSeamGroup, 2, records), nullptr);
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the list the test read goes first, then the
        // registries, the stock world and the services.
        DestroyActionList(list);
        ShutdownActionRegistries();
        ResetStockWorld();
        ResetParamServices();
    }
    // One action record of the compact layout, no delay; params writes the parameter tokens.
    static void Action(TokenWriter& w, const char* name, uint32_t group, int32_t periodInFrames, int32_t period,
                       int32_t repeats, int32_t forever, uint32_t layout, void (*params)(TokenWriter&))
    {
        // Field order of one record: name hash, group, -1, 0, 0, periodInFrames, period, then
        // repeats, forever, 1 and the layout word; the nested faSeamCount below writes its hash,
        // kSeamGroup, -1, 0, 0, 1, 1, 2, 0, 1, kSeamLayout.
        w.Hex(qkNameHash(name)).Hex(group).Int(-1).Int(0).Int(0).Int(periodInFrames).Int(period);
        w.Int(repeats).Int(forever).Int(1).Hex(layout);
        // Records without parameters pass nullptr and get nothing after the layout word.
        if (params)
            params(w);
    }
    CFAction* Read(const TokenWriter& w, TokenWriter::Form form, int32_t count)
    {
        // The binary form sets TOKEN_BINARY and the text form opens with no flags; both then get
        // the compact-layout flag that Action's records are written in.
        stream.Open(w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        stream.flags |= TOKEN_COMPACT_LAYOUT;
        // count is the number of top-level entries to read; the whole list is owned by the
        // fixture's list member.
        return ReadActionList(&stream, count, nullptr);
    }
    ActionTableRecord records[2];
    CFAction* list = nullptr;
    TokenStream stream;
    ActionContext context;
};

} // namespace

TEST_F(StockSeamTest, ExecuteActionListRunsItsNestedListUntilItFinishes)
{
    // Both forms run the same script; the list is destroyed and the counter zeroed each pass so
    // the passes never share state.
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
    {
        SCOPED_TRACE(form);
        gSeamCalls = 0;
        DestroyActionList(list);
        TokenWriter w(form);
        w.Int(0); // outer list: not immediate
        // Repeat forever: the entry lasts until the nested list is done (flags: reset 0, finished 0).
        Action(w, "faExecuteActionList", 0, 0, 0, 1, 1, 0x439B9C17,
               [](TokenWriter& n)
               {
                   n.Int(1).Int(0); // nested list: one entry, period 1 frame, two runs
                   // Period of one frame, two repeats, not forever, so the nested entry can run on
                   // two successive updates.
                   Action(n, "faSeamCount", kSeamGroup, 1, 1, 2, 0, kSeamLayout, nullptr);
                   n.Int(0).Int(0);
               });
        list = Read(w, form, 1);
        ASSERT_NE(list, nullptr);
        // loadState 0 together with AtEnd shows the reader consumed every token, the nested list
        // included.
        ASSERT_EQ(stream.loadState, 0);
        ASSERT_TRUE(stream.AtEnd());
        // The first update runs the nested entry once; the outer entry is still busy and answers
        // 0.
        EXPECT_EQ(UpdateActionList(list, &context), 0);
        EXPECT_EQ(gSeamCalls, 1);
        // The second update uses up the nested entry's two repeats.
        EXPECT_EQ(UpdateActionList(list, &context), 1) << "finished with its nested list";
        EXPECT_EQ(gSeamCalls, 2);
        // Later updates neither run the nested entry again nor restart it.
        EXPECT_EQ(UpdateActionList(list, &context), 1);
        EXPECT_EQ(gSeamCalls, 2);
    }
}

TEST_F(StockSeamTest, EvaluateExpressionAnswersItsEmbeddedExpression)
{
    // The stock condition is found by its name hash in group 0.
    const ActionTableRecord* record = FindCondition(qkNameHash("ffEvaluateExpression"), 0);
    ASSERT_NE(record, nullptr);
    struct Case
    {
        int32_t a, b;
        int32_t op;
        int expected;
    };
    // Each case is ffTestBool's two bytes a and b, the expression's op, and the expected answer:
    // op 1 gives 1 for 1,1 and 0 for 1,0; op 2 gives 1 for 1,0; op 0 gives 1 for 0,0.
    const Case cases[] = {{1, 1, 1, 1}, {1, 0, 1, 0}, {1, 0, 2, 1}, {0, 0, 0, 1}};
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "form " << form << " op " << c.op << " " << c.a << c.b);
            TokenWriter w(form);
            // Expression: op, mode 0, one leaf "ffTestBool" (layout, two bytes), child mode 0.
            w.Int(c.op).Int(0).Int(1);
            // Leaf record: a 0 word, the leaf's name hash, group 0, 3, the leaf's layout word,
            // then the bytes a and b.
            w.Int(0).Hex(qkNameHash("ffTestBool")).Hex(0).Int(3).Hex(0x0B59914D).Int(c.a).Int(c.b);
            w.Int(0);
            stream.Open(w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            stream.flags |= TOKEN_COMPACT_LAYOUT;
            // The entry is built with no allocation descriptor; it must accept the expression
            // layout before ReadParams is handed the stream.
            CFActionListEntry* condition = record->create(nullptr);
            ASSERT_NE(condition, nullptr);
            ASSERT_TRUE(condition->AcceptsLayout(0xEAE946F1));
            condition->ReadParams(&stream);
            // AtEnd shows the op, mode, leaf and trailing child mode were all consumed.
            EXPECT_TRUE(stream.AtEnd());
            // The handler runs with this context, so it is set before the call.
            condition->m_context = &context;
            EXPECT_EQ(record->handler(condition), c.expected);
            condition->Detach(); // its expression goes with it
            condition->Destroy();
        }
}

TEST_F(StockSeamTest, WithoutAWorldLookUpsFindNothing)
{
    // The stock world's services are the behaviour layer's own, installed by SetUp.
    StockWorldServices* w = GetStockWorld().world;
    ASSERT_EQ(w, GetBehaviourStockWorld());
    NodeReference ref{0x1234, 0, 0xFFFF, 0, nullptr};
    EXPECT_EQ(w->GetNode(nullptr), nullptr);
    EXPECT_EQ(w->Resolve(&ref, nullptr), nullptr);
    // A failed Resolve also clears the handle, which started at 0.
    EXPECT_EQ(ref.handle, kNoNodeHandle);
    EXPECT_EQ(w->FindBehaviour(&ref, kKindStateMachine, nullptr), nullptr);
    EXPECT_EQ(w->ResolveInWorld(nullptr, 0x1234), kNoNodeHandle);
    EXPECT_EQ(w->FindSector(nullptr, 0x1234), nullptr);
    EXPECT_FALSE(w->IsSectorLoaded(nullptr));
    // Set with no node clears both the name hash and the handle.
    w->Set(&ref, nullptr);
    EXPECT_EQ(ref.nameHash, 0u);
    EXPECT_EQ(ref.handle, kNoNodeHandle);
    EXPECT_FALSE(w->EvaluateExpression(nullptr, &context));
    EXPECT_EQ(w->UpdateActionList(nullptr, &context), 1) << "no list counts as finished";
    // The frame rate is fixed at 60; the time step is only checked to be positive.
    EXPECT_FLOAT_EQ(w->TargetFrameRate(), 60.0f);
    EXPECT_GT(w->FrameTimeStep(), 0.0f);
}
