// Action lists: the runner's timing, callbacks, immediate lists, cloning and the stored form.
#include <gtest/gtest.h>

#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ReflectedParam.h"
#include "world/TokenStream.h"

namespace
{

// ListTestAction is built with this layout. In the read tests a stored record with another layout
// has its parameters skipped.
constexpr uint32_t kTestLayout = 0x5A5A0001;

class ListTestAction : public CFAction
{
  public:
    ListTestAction() : CFAction(kTestLayout) {}
    // One stored integer.
    void ReadParams(TokenStream* stream) override { value = stream->ReadInt(); }
    // Clones get their value through this, so a copied entry runs with the same value.
    void CopyParamsTo(CFActionListEntry* target, void*, void*, void*) override
    {
        static_cast<ListTestAction*>(target)->value = value;
    }
    int32_t value = 0;
};

// Each handler call appends its entry's value, so the order of the values is the order in which
// the entries ran.
std::vector<int32_t> gCalls;
// Runs inside the handler call, so a test can act while an entry is executing, for example to
// clone the list.
ActionHandlerFn gExtraHandler = nullptr;

// Stands in as the handler of every test entry. It always returns 0.
int RecordCall(CFActionListEntry* e)
{
    gCalls.push_back(static_cast<ListTestAction*>(e)->value);
    if (gExtraHandler)
        gExtraHandler(e);
    return 0;
}

CFActionListEntry* CreateListTestAction(const AllocDesc* desc)
{
    return CreateActionEntry<ListTestAction>(desc);
}

ActionTableRecord gRecord{&RecordCall, 0x1111, &CreateListTestAction, "faListTest"};

// Each delay and period is in frames when its flag is set, otherwise in milliseconds. repeats
// gives the run count unless forever is set.
struct Timing
{
    bool delayInFrames;
    int32_t delay; // frames or milliseconds
    bool periodInFrames;
    int32_t period;
    uint16_t repeats;
    bool forever;
};

// Millisecond values are stored as seconds, so a delay of 500 becomes 0.5 s. With a head given,
// the entry is appended to that list. The new entry is returned in either case.
ListTestAction* MakeEntry(const Timing& t, int32_t value, CFAction* head = nullptr)
{
    auto* e = static_cast<ListTestAction*>(CreateListTestAction(nullptr));
    e->m_record = &gRecord;
    e->value = value;
    e->m_flags = (t.delayInFrames ? ACTION_DELAY_IN_FRAMES : 0) |
                 (t.periodInFrames ? ACTION_PERIOD_IN_FRAMES : 0) | (t.forever ? ACTION_REPEAT_FOREVER : 0);
    if (t.delayInFrames)
        e->m_startDelay.frames = t.delay;
    else
        e->m_startDelay.seconds = float(t.delay) * 0.001f;
    if (t.periodInFrames)
        e->m_period.frames = t.period;
    else
        e->m_period.seconds = float(t.period) * 0.001f;
    e->m_initialRepeats = t.repeats;
    if (head)
        CFAction::InsertAtTail(head, e);
    return e;
}

// TearDown destroys whatever head holds. A test that destroys its own list sets head to nullptr,
// and TearDown then passes that null.
class ActionListTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gCalls.clear();
        gExtraHandler = nullptr;
    }
    void TearDown() override
    {
        DestroyActionList(head);
        gExtraHandler = nullptr;
    }
    CFAction* head = nullptr;
    // The runner stores this context on the head, as RunnerTiming checks.
    ActionContext context;
};

} // namespace

TEST_F(ActionListTest, RunnerTiming)
{
    struct Case
    {
        const char* name;
        Timing timing;
        float dt;
        std::vector<int> callsPerUpdate; // the list finishes in the last update
    };
    // Traced cases. A 0.5 s delay drains after four updates of 0.125 s. A 2-frame delay with a
    // 2-frame period and 3 repeats runs in updates 3, 5 and 7. A 40 ms period at dt 0.1 s fits
    // three runs (0, 40 and 80 ms) in the first update and leaves the fourth for the next. A
    // period of 0 ms runs every repeat at once, while a period of 0 frames runs once a frame.
    const Case cases[] = {
        {"immediate single", {false, 0, false, 0, 1, false}, 1.0f / 60, {1}},
        {"500 ms at 0.125 s", {false, 500, false, 0, 1, false}, 0.125f, {0, 0, 0, 1}},
        {"period 0 ms, 3 repeats", {false, 0, false, 0, 3, false}, 1.0f / 60, {3}},
        {"2 frames then every 2", {true, 2, true, 2, 3, false}, 1.0f / 60, {0, 0, 1, 0, 1, 0, 1}},
        {"period shorter than a frame", {false, 0, false, 40, 4, false}, 0.1f, {3, 1}},
        {"period 0 frames runs every frame", {true, 0, true, 0, 3, false}, 1.0f / 60, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        gCalls.clear();
        head = MakeEntry(c.timing, 7);
        ResetActionList(head);
        for (size_t u = 0; u < c.callsPerUpdate.size(); ++u)
        {
            const size_t before = gCalls.size();
            // UpdateActionList returns 1 only in the update in which the list finishes and 0
            // before it.
            const int finished = UpdateActionList(head, &context, c.dt);
            EXPECT_EQ(int(gCalls.size() - before), c.callsPerUpdate[u]) << "update " << u + 1;
            EXPECT_EQ(finished, u + 1 == c.callsPerUpdate.size() ? 1 : 0) << "update " << u + 1;
        }
        EXPECT_EQ(head->m_context, &context);
        DestroyActionList(head);
        head = nullptr;
    }
}

TEST_F(ActionListTest, WaitingEntryRunsInTheUpdateItsTargetFinishes)
{
    // The head waits two frames, and the second entry waits for the head.
    head = MakeEntry({true, 2, false, 0, 1, false}, 0);
    CFAction* waiting = MakeEntry({false, 0, false, 0, 1, false}, 1, head);
    waiting->m_waitForIndex = 0;
    // Binding turns m_waitForIndex 0 into an m_waitFor that points at the head.
    BindActionList(head, nullptr, nullptr);
    ResetActionList(head);
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 0);
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 0);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 1);
    // The waiting entry runs in the same third update, after its target, and the list reports
    // finished in that update.
    EXPECT_EQ(gCalls, (std::vector<int32_t>{0, 1}));
}

TEST_F(ActionListTest, PreCallbackDecides)
{
    // The callbacks are lambdas without captures so they can convert to function pointers. A
    // static local is the only counter they can reach.
    static int posts;
    posts = 0;
    auto post = [](CFActionListEntry*, void*) { return ++posts; };
    head = MakeEntry({false, 0, false, 0, 1, false}, 0);
    head->m_postCallback = post;
    // A pre callback returning 2 holds the entry: no handler call, the repeats stay at 1 and the
    // list never finishes.
    head->m_preCallback = [](CFActionListEntry*, void*) { return 2; };
    ResetActionList(head);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 0);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(head->m_remainingRepeats, 1);

    // A return of 1 finishes the entry with neither the handler nor the post callback running, and
    // the repeats drop to 0.
    head->m_preCallback = [](CFActionListEntry*, void*) { return 1; };
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 1);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(head->m_remainingRepeats, 0);

    // With no pre callback and after a reset, the handler and the post callback each run once.
    head->m_preCallback = nullptr;
    ResetActionList(head);
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 1);
    EXPECT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(posts, 1);
}

TEST_F(ActionListTest, ImmediateHeadRunsEverythingAtOnceWithTimingUntouched)
{
    head = MakeEntry({false, 500, false, 100, 3, false}, 0);
    MakeEntry({true, 4, true, 2, 2, false}, 1, head);
    ResetActionList(head);
    // The flag is set after the reset, so the reset values are the ones expected to survive.
    head->m_flags |= ACTION_INSTANT_LIST;
    // Both entries run in one update despite the 500 ms and 4-frame delays. Afterwards their
    // countdowns, repeats and the done, executing and mark flags are as the reset left them.
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 1);
    EXPECT_EQ(gCalls, (std::vector<int32_t>{0, 1}));
    EXPECT_FLOAT_EQ(head->m_countdown.seconds, 0.5f);
    EXPECT_EQ(head->m_remainingRepeats, 3);
    EXPECT_EQ(head->m_next->m_countdown.frames, 4);
    EXPECT_EQ(head->m_flags & (ACTION_DONE | ACTION_EXECUTING | ACTION_IMMEDIATE_MARK), 0u);
}

TEST_F(ActionListTest, EntryWithoutRecordCountsItsRepeats)
{
    head = MakeEntry({false, 0, false, 0, 1, false}, 0);
    CFAction* bare = MakeEntry({false, 0, false, 0, 2, false}, 1, head);
    // With no record there is no handler to call, yet the list still finishes in one update with
    // the two repeats at a period of 0.
    bare->m_record = nullptr;
    ResetActionList(head);
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 1);
    EXPECT_EQ(gCalls, (std::vector<int32_t>{0}));
}

TEST_F(ActionListTest, RepeatForeverWithoutPeriodRunsOncePerUpdate)
{
    // A forever entry with a period of 0 runs once per update and never reports the list finished.
    head = MakeEntry({false, 0, false, 0, 0, true}, 0);
    ResetActionList(head);
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 0);
    EXPECT_EQ(UpdateActionList(head, &context, 0.1f), 0);
    EXPECT_EQ(gCalls.size(), 2u);
}

namespace
{
// These are globals because the handler hook is a lambda without captures.
CFAction* gCloneSource = nullptr;
CFAction* gClone = nullptr;
} // namespace

// Cloning from inside the first entry's handler gives a clone whose first entry is done and not
// executing. The second entry is copied with its repeats unspent and its wait-for pointing into
// the clone.
TEST_F(ActionListTest, CloneWhileExecutingHasThatEntryDone)
{
    head = MakeEntry({false, 0, false, 0, 1, false}, 0);
    MakeEntry({false, 100, false, 0, 2, false}, 1, head);
    head->m_next->m_waitForIndex = 0;
    ResetActionList(head);
    gCloneSource = head;
    gExtraHandler = [](CFActionListEntry* e)
    {
        if (static_cast<ListTestAction*>(e)->value == 0)
            gClone = CloneActionList(gCloneSource, nullptr, nullptr, nullptr);
        return 0;
    };
    // The second entry, with its 100 ms delay, is still pending in this 0.01 s update.
    UpdateActionList(head, &context, 0.01f);
    ASSERT_NE(gClone, nullptr);
    EXPECT_NE(gClone->m_flags & ACTION_DONE, 0u);
    EXPECT_EQ(gClone->m_flags & ACTION_EXECUTING, 0u);
    CFAction* second = gClone->m_next;
    ASSERT_NE(second, gClone);
    EXPECT_EQ(second->m_next, gClone);
    EXPECT_EQ(static_cast<ListTestAction*>(second)->value, 1);
    // The wait-for is resolved against the clone's own head, not the source list.
    EXPECT_EQ(second->m_waitFor, gClone);
    EXPECT_EQ(second->m_remainingRepeats, 2);
    EXPECT_EQ(second->m_flags & ACTION_DONE, 0u);
    DestroyActionList(gClone);
    gClone = nullptr;
}

// --- Stored form ------------------------------------------------------------------------------------

namespace
{

// The test table is registered under this group, and every written record names it.
constexpr uint32_t kTestGroup = 0x7E57A11u;

// One stored record, with fields in the order they are written. waitFor -1 means no wait, and the
// two InFrames flags choose the units of delay and period.
struct StoredAction
{
    uint32_t nameHash;
    int32_t waitFor;
    int32_t delayInFrames, delay, periodInFrames, period, repeats, forever;
    uint32_t layout;
    int32_t value;
};

// The immediate flag is written first, then each record followed by its single integer parameter.
// The entry count is not written: callers pass it to ReadActionList. The 2 passed to ActionRecord
// sits where the last case of OverCountedAndTruncatedRecordsAreRefused writes a token count of
// 50000.
void WriteActionList(TokenWriter& w, bool verbose, int32_t immediate,
                     const std::vector<StoredAction>& actions)
{
    w.Int(immediate);
    for (const StoredAction& a : actions)
        w.ActionRecord(a.nameHash, kTestGroup, a.waitFor, a.delayInFrames, a.delay, a.periodInFrames, a.period,
                       a.repeats, a.forever, 2, a.layout, verbose)
            .Int(a.value);
}

class ActionListReadTest : public ActionListTest
{
  protected:
    void SetUp() override
    {
        ActionListTest::SetUp();
        // Registration fills records[1].nameHash, which is why known is read only afterwards.
        InitActionRegistries();
        records[0] = ActionTableRecord{nullptr, 0, nullptr, nullptr};
        records[1] = ActionTableRecord{&RecordCall, 0, &CreateListTestAction, "faListTestRead"};
        ASSERT_NE(RegisterActionTable(kTestGroup, 2, records), nullptr);
        known = records[1].nameHash;
    }
    void TearDown() override
    {
        ActionListTest::TearDown();
        // The base teardown destroys any list before the registries it was read against shut down.
        ShutdownActionRegistries();
    }
    ActionTableRecord records[2];
    uint32_t known = 0;
};

} // namespace

TEST_F(ActionListReadTest, StoredFormInEveryFormReadsTheSame)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (bool verbose : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "form " << form << " verbose " << verbose);
            TokenWriter w(form);
            // Four records are read with a count of 4. The unregistered one is dropped, which
            // leaves three entries. Record a becomes a 0.25 s delay with a 3-frame period and 2
            // repeats. Record b keeps waitFor 0 as an index, with a 4-frame countdown and
            // repeat-forever. Record c's layout differs, so its value stays 0 and it is marked
            // done.
            WriteActionList(w, verbose, 0,
                            {{known, -1, 0, 250, 1, 3, 2, 0, kTestLayout, 10},
                             {0x0BADF00D, -1, 0, 0, 0, 0, 1, 0, kTestLayout, 99}, // not registered
                             {known, 0, 1, 4, 0, 0, 0, 1, kTestLayout, 11},
                             {known, -1, 0, 0, 0, 0, 1, 0, 0x1, 12}}); // layout mismatch
            // This marker must be the next token, which shows that even the skipped records were
            // fully consumed.
            w.Int(0x4242);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(),
                          form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            // The compact layout flag goes with the non-verbose writing only.
            if (!verbose)
                s.flags |= TOKEN_COMPACT_LAYOUT;
            head = ReadActionList(&s, 4, nullptr);
            ASSERT_NE(head, nullptr);
            EXPECT_EQ(s.ReadInt(), 0x4242) << "every record consumed";
            EXPECT_FALSE(s.Failed());

            auto* a = static_cast<ListTestAction*>(head);
            auto* b = static_cast<ListTestAction*>(head->m_next);
            auto* c = static_cast<ListTestAction*>(head->m_next->m_next);
            ASSERT_EQ(c->m_next, head) << "three entries";
            EXPECT_EQ(a->value, 10);
            EXPECT_FLOAT_EQ(a->m_startDelay.seconds, 0.25f);
            EXPECT_FLOAT_EQ(a->m_countdown.seconds, 0.25f);
            EXPECT_EQ(a->m_period.frames, 3);
            EXPECT_EQ(a->m_flags & (ACTION_DELAY_IN_FRAMES | ACTION_PERIOD_IN_FRAMES),
                      ACTION_PERIOD_IN_FRAMES);
            EXPECT_EQ(a->m_remainingRepeats, 2);
            EXPECT_EQ(a->m_record, &records[1]);
            EXPECT_EQ(b->value, 11);
            EXPECT_EQ(b->m_waitForIndex, 0);
            EXPECT_EQ(b->m_countdown.frames, 4);
            EXPECT_NE(b->m_flags & (ACTION_REPEAT_FOREVER | ACTION_COUNTDOWN_IN_FRAMES), 0u);
            EXPECT_EQ(c->value, 0) << "mismatched parameters are skipped";
            EXPECT_NE(c->m_flags & ACTION_DONE, 0u);
            EXPECT_EQ(head->m_flags & ACTION_INSTANT_LIST, 0u);
            ResetActionList(head);
            EXPECT_NE(c->m_flags & ACTION_DONE, 0u) << "a reset keeps it from running";
            DestroyActionList(head);
            head = nullptr;
        }
}

TEST_F(ActionListReadTest, ImmediateFlagAndUnknownOnly)
{
    TokenWriter w(TokenWriter::Binary);
    WriteActionList(w, false, 1, {{known, -1, 0, 0, 0, 0, 1, 0, kTestLayout, 1}});
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    s.flags |= TOKEN_COMPACT_LAYOUT;
    // An immediate flag of 1 sets ACTION_INSTANT_LIST on the head.
    head = ReadActionList(&s, 1, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_NE(head->m_flags & ACTION_INSTANT_LIST, 0u);

    TokenWriter u(TokenWriter::Binary);
    WriteActionList(u, false, 0, {{0x0BADF00D, -1, 0, 0, 0, 0, 1, 0, kTestLayout, 1}});
    TokenStream t(nullptr, u.Bytes().data(), u.Size());
    t.flags |= TOKEN_COMPACT_LAYOUT;
    // A list of only unregistered records reads as null, but its tokens are still consumed up to
    // the end.
    EXPECT_EQ(ReadActionList(&t, 1, nullptr), nullptr);
    EXPECT_TRUE(t.AtEnd());
}

TEST_F(ActionListReadTest, OverCountedAndTruncatedRecordsAreRefused)
{
    TokenWriter w(TokenWriter::Binary);
    WriteActionList(w, false, 0, {{known, -1, 0, 0, 0, 0, 1, 0, kTestLayout, 1}});
    {
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // A count far beyond the data is refused before anything is read: the result is null,
        // loadState is 2 and the position stays 0.
        EXPECT_EQ(ReadActionList(&s, 1000000, nullptr), nullptr);
        EXPECT_EQ(s.loadState, 2);
        EXPECT_EQ(s.Position(), 0u);
    }
    {
        // Cut inside the record: the read stops at the end of the data.
        TokenStream s(nullptr, w.Bytes().data(), w.Size() - 8);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // The result may be a partial list or null, and either is handed to DestroyActionList.
        CFAction* list = ReadActionList(&s, 1, nullptr);
        EXPECT_LE(s.Position(), w.Size() - 8);
        DestroyActionList(list);
    }
    {
        // A token count beyond the data.
        TokenWriter big(TokenWriter::Binary);
        // The tokens follow the WriteActionList order, with 50000 in the count slot and no tokens
        // after it.
        big.Int(0).Hex(known).Hex(kTestGroup).Int(-1).Int(0).Int(0).Int(0).Int(0).Int(1).Int(0).Int(50000);
        TokenStream s(nullptr, big.Bytes().data(), big.Size());
        s.flags |= TOKEN_COMPACT_LAYOUT;
        EXPECT_EQ(ReadActionList(&s, 1, nullptr), nullptr);
        EXPECT_EQ(s.loadState, 2);
    }
}

TEST_F(ActionListReadTest, ListParametersReadCopyAndFreeThroughTheHooks)
{
    ResetParamServices();
    BehavioursInstallParamServices();
    const ParamServices& s = GetParamServices();
    ASSERT_NE(s.readParamValue, nullptr);
    CFAction* list = nullptr;
    CFAction* copy = nullptr;
    // Describes one CFAction* slot as an action-list parameter. sizeAlign carries sizeof(void*) in
    // both its low and high 16 bits.
    auto view = [](CFAction** slot)
    {
        ReflectedParam p{};
        p.nameHash = 0x1;
        p.value = slot;
        p.count = 1;
        p.bitMask = 0xFFFFFFFFu;
        p.kindHash = ParamKindHash::ActionList;
        p.sizeAlign = sizeof(void*) | (sizeof(void*) << 16);
        return p;
    };
    TokenWriter w(TokenWriter::Text);
    // The entry count for the two records that follow.
    w.Int(2);
    WriteActionList(
        w, false, 0,
        {{known, -1, 0, 0, 0, 0, 1, 0, kTestLayout, 5}, {known, 0, 0, 0, 0, 0, 1, 0, kTestLayout, 6}});
    w.Int(77);
    TokenStream stream(nullptr, w.Bytes().data(), w.Size(), 0);
    stream.flags |= TOKEN_COMPACT_LAYOUT;
    // The hook reads the count and the list, returns 1, and leaves the stream at the 77 that
    // follows.
    EXPECT_EQ(s.readParamValue(&stream, view(&list)), 1);
    EXPECT_EQ(stream.ReadInt(), 77);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<ListTestAction*>(list->m_next)->value, 6);

    // Copy builds a separate list whose second entry waits for the copy's own head.
    s.actionList.copy(view(&list), view(&copy), ParamCopyArgs{0, 0, nullptr, nullptr, nullptr, 0});
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, list);
    EXPECT_EQ(static_cast<ListTestAction*>(copy->m_next)->value, 6);
    EXPECT_EQ(copy->m_next->m_waitFor, copy);
    // Free destroys the list and clears the slot to null.
    s.actionList.free(view(&copy));
    EXPECT_EQ(copy, nullptr);
    head = list; // freed by the fixture
    // The services are reset again so the installed hooks do not carry into later tests.
    ResetParamServices();
}
