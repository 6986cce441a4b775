// Action-list runs for a user record: CurrentUser during the run, restored after, nested runs, and the
// acting user taken from the context's value.
#include <gtest/gtest.h>

#include <vector>

#include "framework/user/UserRecord.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

namespace
{
class ProbeAction : public CFAction
{
  public:
    // A fixed action id for the probe entries.
    ProbeAction() : CFAction(0x5A5A0777) {}
};

struct Probe
{
    std::vector<UserRecord*> seen;
    UserRecord* nestedRecord = nullptr;
    CFAction* nestedList = nullptr;
};

// Post callback: records CurrentUser, and on the first call with a nested record clears it, so the
// nested run does not nest again, runs the nested list on that record and records CurrentUser once
// more.
int RecordCurrent(CFActionListEntry*, void* argument)
{
    Probe* probe = static_cast<Probe*>(argument);
    probe->seen.push_back(CurrentUser);
    if (probe->nestedRecord)
    {
        UserRecord* inner = probe->nestedRecord;
        probe->nestedRecord = nullptr;
        inner->RunActionListWithValue(probe->nestedList, 0, true);
        probe->seen.push_back(CurrentUser);
    }
    return 0;
}

int NoHandler(CFActionListEntry*)
{
    return 1;
}
const ActionTableRecord kProbeRecord = {NoHandler, 0, nullptr, "probe"};

// An action entry whose post callback is RecordCurrent with the given probe.
CFAction* MakeProbe(Probe* probe)
{
    ProbeAction* action = CreateActionEntry<ProbeAction>(nullptr);
    action->m_record = &kProbeRecord;
    action->m_postCallback = RecordCurrent;
    action->m_postArgument = probe;
    return action;
}
} // namespace

TEST(UserRecordRun, NestedRunRestoresTheOuterRecord)
{
    Probe outerProbe, innerProbe;
    UserRecord a, b;
    CFAction* outer = MakeProbe(&outerProbe);
    CFAction* inner = MakeProbe(&innerProbe);
    outerProbe.nestedRecord = &b;
    outerProbe.nestedList = inner;
    ASSERT_EQ(CurrentUser, nullptr);
    // Run a: the outer probe sees a, b's nested run sets b, and a is back for the outer probe's
    // second entry.
    a.RunActionListWithValue(outer, 0, true);
    ASSERT_EQ(outerProbe.seen.size(), 2u);
    EXPECT_EQ(outerProbe.seen[0], &a);
    EXPECT_EQ(outerProbe.seen[1], &a); // restored after B's run
    ASSERT_EQ(innerProbe.seen.size(), 1u);
    EXPECT_EQ(innerProbe.seen[0], &b);
    EXPECT_EQ(CurrentUser, nullptr);
    EXPECT_TRUE(a.running.Empty()); // immediate runs are not kept
    outer->Destroy();
    inner->Destroy();
}

TEST(UserRecordRun, ValueBecomesTheActingUserAndStepsAreKept)
{
    Probe probe;
    UserRecord record;
    CFAction* list = MakeProbe(&probe);
    // 0x40 is only compared against, as the value the run turns into the acting user.
    CUser* user = reinterpret_cast<CUser*>(0x40);
    record.RunActionListWithValue(nullptr, 0x40, false); // null list: nothing
    EXPECT_EQ(record.actingUser, nullptr);
    // With false the run is kept in running, with its list and value, and CurrentUser is null
    // again afterwards.
    record.RunActionListWithValue(list, 0x40, false);
    EXPECT_EQ(record.actingUser, user);
    ASSERT_EQ(record.running.Count(), 1u);
    EXPECT_EQ(record.running[0].list, list);
    EXPECT_EQ(record.running[0].value, 0x40);
    EXPECT_EQ(CurrentUser, nullptr);
    list->Destroy();
}
