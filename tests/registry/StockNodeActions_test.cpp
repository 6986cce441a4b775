// Node, group, pool, action-list and state-machine actions, and the node replica pool, on the doubles.
#include <algorithm>
#include <gtest/gtest.h>

#include "StockDoubles.h"

using namespace stockdouble;

namespace
{
// Empty fixture; the tests use only the StockFixture helpers.
class StockNodeActionTest : public StockFixture
{
};

// Counts live CountedEntry objects, so a test can prove that releasing a ring destroyed every
// entry.
int gListEntriesAlive = 0;
class CountedEntry final : public CFAction
{
  public:
    CountedEntry() : CFAction(0) { ++gListEntriesAlive; }
    ~CountedEntry() override { --gListEntriesAlive; }
};
// Builds a list of n counted entries: the head is made first and the rest are added at the tail,
// so n below 2 still gives one entry.
CFAction* CountedList(int n)
{
    CFAction* head = CreateActionEntry<CountedEntry>(nullptr);
    for (int i = 1; i < n; ++i)
        CFAction::InsertAtTail(head, CreateActionEntry<CountedEntry>(nullptr));
    return head;
}
} // namespace

TEST_F(StockNodeActionTest, AttachActionListJoinsTwoListsIntoOneRing)
{
    FakeNode* to = w.Node("to");
    FakeNode* from = w.Node("from");
    CFActionListEntry* e = Make("faAttachActionList");
    Ref(e, "m_destinationNode", to);
    Ref(e, "m_sourceNode", from);
    to->list = CountedList(3);
    Run(e); // the source has no list: nothing, also when replicating
    P<uint8_t>(e, "m_replicateActionList") = 1;
    Run(e);
    // The destination keeps its three entries.
    EXPECT_EQ(ListLength(to->list), 3);
    EXPECT_TRUE(w.log.empty());

    from->list = CountedList(3);
    CFAction* sourceHead = from->list;
    // The destination's last entry, the head's m_prev, is where the source list must be joined.
    CFAction* destinationLast = to->list->m_prev;
    P<uint8_t>(e, "m_replicateActionList") = 0;
    Run(e);
    EXPECT_EQ(ListLength(to->list), 6);
    EXPECT_EQ(ListLength(to->list, true), 6);
    EXPECT_EQ(destinationLast->m_next, sourceHead);
    EXPECT_EQ(sourceHead->m_prev, destinationLast);
    // Without replication the source node gives up its list.
    EXPECT_EQ(from->list, nullptr);
    // A list attached to itself is left as it is.
    from->list = to->list;
    Run(e);
    // Still six: no entry was joined a second time.
    EXPECT_EQ(ListLength(to->list), 6);
    to->list->Release();
    EXPECT_EQ(gListEntriesAlive, 0); // destroying the ring destroys all six

    // Replicating joins the clone and leaves the source its list.
    to->list = CountedList(2);
    from->list = CountedList(1);
    // The clone double returns this two-entry list, which is joined to the destination: 2 + 2 = 4.
    w.cloneResult = CountedList(2);
    P<uint8_t>(e, "m_replicateActionList") = 1;
    Run(e);
    EXPECT_EQ(w.log.back(), "CloneActionList to");
    EXPECT_EQ(ListLength(to->list), 4);
    // The source keeps its single entry.
    EXPECT_EQ(ListLength(from->list), 1);
    to->list->Release();
    from->list->Release();
    EXPECT_EQ(gListEntriesAlive, 0);
}

TEST_F(StockNodeActionTest, NodeStructureActions)
{
    FakeNode* n = w.Node("n");
    FakeNode* parent = w.Node("parent");

    CFActionListEntry* attach = Make("faAttachNode");
    Ref(attach, "m_node", n);
    Ref(attach, "m_parent", parent);
    P<uint32_t>(attach, "m_actorNode") = 0xBEEF;
    P<uint32_t>(attach, "12D02CFE") = 0xF5; // only the low four bits go on
    Run(attach);
    // 0xF5 is logged as 5 and the actor value as beef.
    EXPECT_EQ(w.log.back(), "AttachToNode n parent beef 5");

    CFActionListEntry* detach = Make("faDetachNode");
    Ref(detach, "m_node", n);
    Run(detach);
    EXPECT_EQ(w.log.back(), "Detach n");

    CFActionListEntry* del = Make("faDeleteNode");
    Ref(del, "m_node", n);
    // Deleting must clear the reference's handle, here from 55 to 0.
    P<NodeReference>(del, "m_node").handle = 55;
    Run(del);
    EXPECT_EQ(w.log.back(), "Delete n");
    EXPECT_EQ(P<NodeReference>(del, "m_node").handle, 0u);

    CFActionListEntry* enable = Make("faEnableNode");
    Ref(enable, "m_nodeName", n);
    P<uint32_t>(enable, "D7CBB05D") = 0x2;
    Run(enable);
    EXPECT_EQ(w.log.back(), "SetEnabled n 0 1");

    CFActionListEntry* runs = Make("faEnableActionList");
    Ref(runs, "m_actionNode", n);
    P<uint8_t>(runs, "m_enabled") = 1;
    Run(runs);
    // The kNodeActionListRuns bit in flags[0] follows m_enabled.
    EXPECT_TRUE(n->flags[0] & kNodeActionListRuns);
    P<uint8_t>(runs, "m_enabled") = 0;
    Run(runs);
    EXPECT_FALSE(n->flags[0] & kNodeActionListRuns);

    // Groups: members 0 to the last index, empty slots skipped, an empty group nothing.
    FakeNode* groupNode = w.Node("group");
    FakeBehaviour* group = groupNode->Add(kKindGroup);
    CFActionListEntry* g = Make("faEnableGroup");
    Ref(g, "m_groupName", groupNode);
    w.log.clear();
    Run(g);
    EXPECT_TRUE(w.log.empty());
    // The null slot is skipped, so exactly two members are enabled.
    group->members = {n, nullptr, parent};
    Run(g);
    const std::vector<std::string> groupLog = {"SetEnabled n 0 0", "SetEnabled parent 0 0"};
    EXPECT_EQ(w.log, groupLog);
}

TEST_F(StockNodeActionTest, CopyOrientationNeedsBothTransforms)
{
    FakeNode* to = w.Node("to");
    FakeNode* from = w.Node("from");
    from->transform.rotation = {0, 0.6f, 0, 0.8f};
    CFActionListEntry* e = Make("faCopyOrientation");
    Ref(e, "m_destination_node", to);
    Ref(e, "m_source_node", from);
    from->hasTransform = false;
    Run(e);
    // When the source has no transform, the destination keeps w = 1 and no changed flag.
    EXPECT_EQ(to->transform.rotation.w, 1);
    EXPECT_EQ(to->transform.flags, 0u);
    from->hasTransform = true;
    Run(e);
    EXPECT_EQ(to->transform.rotation.y, 0.6f);
    EXPECT_TRUE(to->transform.flags & kTransformChanged);
}

TEST_F(StockNodeActionTest, ReplicaPoolBuildsSwitchesEntriesAndRefusesRepeats)
{
    FakeNode* owner = w.Node("owner");
    NodeReplicaPool pool(H(owner), 3, 0);
    // Returns 0 because Build has not run yet.
    EXPECT_EQ(pool.SetActive(0, true), 0); // not built
    EXPECT_EQ(pool.Build(), 3);
    // Entry 0 is the owner itself, the others are new nodes named by their index, and indexes
    // outside 0..2 give null.
    EXPECT_EQ(pool.Entry(0), H(owner));
    EXPECT_EQ(N(pool.Entry(2))->name, "2");
    EXPECT_EQ(pool.Entry(3), nullptr);
    EXPECT_EQ(pool.Entry(-1), nullptr);
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "PoolRecord 1 1 owner"), w.log.end());
    EXPECT_NE(std::find(w.log.begin(), w.log.end(), "SetExcluded 2 1 0 1"), w.log.end());

    w.log.clear();
    // SetActive returns 1 only when the entry's state changes.
    EXPECT_EQ(pool.SetActive(1, true), 1);
    EXPECT_EQ(pool.State(1), 1);
    EXPECT_EQ(w.log.back(), "SetEnabledAndVisible 1 1 1 1 1");
    w.log.clear();
    EXPECT_EQ(pool.SetActive(1, true), 0); // in use: nothing changes
    EXPECT_TRUE(w.log.empty());
    EXPECT_EQ(pool.SetActive(1, false), 1);
    // Switching off renews the serial and resets behaviours before the node is disabled and
    // hidden.
    const std::vector<std::string> off = {"RenewSerial 1 1", "ResetBehaviours 1 1",
                                          "SetEnabledAndVisible 1 0 0 1 1"};
    EXPECT_EQ(w.log, off);
    EXPECT_EQ(pool.SetActive(1, false), 0);
    // Index 7 is past the three entries, so 0 is returned.
    EXPECT_EQ(pool.SetActive(7, true), 0);
}

TEST_F(StockNodeActionTest, DeactivatePoolNodeStaysInsideThePool)
{
    FakeNode* owner = w.Node("owner");
    NodeReplicaPool pool(H(owner), 2, 0);
    pool.Build();
    FakeBehaviour* info = owner->Add(kKindPoolInfo);
    info->pool = &pool;
    CFActionListEntry* e = Make("faDeactivatePoolNode");
    Ref(e, "m_node", owner);
    P<int32_t>(e, "m_physicalIndex") = 1;
    w.log.clear();
    Run(e); // not marked a pool owner
    EXPECT_TRUE(w.log.empty());
    // Both flags are needed: the pool-owner bit in flags[0] and the pool-info bit in flags[1].
    owner->flags[0] |= kNodePoolOwner;
    owner->flags[1] |= kNode2HasPoolInfo;
    // 2 equals the size of this two-entry pool; 100000 and -1 are also out of range, so nothing is
    // logged.
    for (int32_t index : {2, 100000, -1})
    {
        P<int32_t>(e, "m_physicalIndex") = index;
        Run(e);
        EXPECT_TRUE(w.log.empty()) << index;
    }
    P<int32_t>(e, "m_physicalIndex") = 1;
    Run(e);
    // The node at index 1 is disabled and hidden directly, without a serial renewal or behaviour
    // reset.
    EXPECT_EQ(w.log.back(), "SetEnabledAndVisible 1 0 0 1 0");
    EXPECT_EQ(pool.State(1), 0); // the pool's state is not changed
}

TEST_F(StockNodeActionTest, StateMachineEnablingAndRunningToTheEnd)
{
    FakeNode* n = w.Node("machine");
    FakeBehaviour* machine = n->Add(kKindStateMachine);
    CFActionListEntry* enable = Make("FaEnableStateMachine");
    Ref(enable, "m_node", n);
    P<uint8_t>(enable, "m_enable") = 1;
    Run(enable);
    // Enabling sets bit 0x1 of the machine's flags.
    EXPECT_EQ(machine->flags, 0x1u);
    // Finished: only enable together with restart resets it.
    machine->flags = 0x20;
    P<uint8_t>(enable, "m_enable") = 0;
    P<uint8_t>(enable, "E0659F5C") = 1;
    // Restart alone, with enable 0, leaves the finished bit 0x20 as it was.
    Run(enable);
    EXPECT_EQ(machine->flags, 0x20u);
    P<uint8_t>(enable, "m_enable") = 1;
    Run(enable);
    EXPECT_EQ(w.log.back(), "Reset 20");

    // Run to the end: not while the node is enabled, unless the machine runs also then (0x100).
    CFActionListEntry* complete = Make("faExecCompleteStateMachine");
    Ref(complete, "m_stateMachine", n);
    w.log.clear();
    // The node is still enabled and 0x100 is not set, so nothing runs.
    Run(complete);
    EXPECT_TRUE(w.log.empty());
    n->flags[0] &= ~kNodeEnabled;
    // The double finishes after three updates, so the log is a reset followed by three updates.
    machine->finishAfter = 3;
    machine->members.resize(2); // two states, their enter lists marked while it runs
    machine->lists[0] = MakeList(1);
    P<uint8_t>(complete, "DC8774F7") = 1;
    machine->flags = 0;
    Run(complete);
    const std::vector<std::string> runLog = {"Reset 8", "Update", "Update", "Update"};
    EXPECT_EQ(w.log, runLog);
    // Bit 0x8, part of the reset, is clear again afterwards, and so is the enter list's 0x200
    // mark.
    EXPECT_EQ(machine->flags & 0x8, 0u);
    EXPECT_EQ(machine->lists[0]->m_flags & 0x200, 0u);
    machine->lists[0]->Release();
    machine->lists[0] = nullptr;

    // A machine that never finishes is not run forever.
    machine->finishAfter = -1;
    // 0x100 lets the machine run while the node is enabled, so the cap is what stops it.
    machine->flags = 0x100;
    n->flags[0] |= kNodeEnabled;
    w.log.clear();
    testing::internal::CaptureStderr();
    Run(complete);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(machine->flags & 0x20);
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), std::string("Update")), 10000);
    // Stops at exactly 10000 updates and reports this on stderr.
    EXPECT_NE(err.find("did not finish in 10000 updates"), std::string::npos) << err;
}

TEST_F(StockNodeActionTest, ExecuteActionListFinishesWithItsNestedList)
{
    auto* e = static_cast<CFAction*>(Make("faExecuteActionList"));
    Run(e); // no list: done at once
    EXPECT_TRUE(e->m_flags & ACTION_DONE);

    e->m_flags = 0;
    CFAction* nested = MakeList(2);
    P<CFAction*>(e, "m_actionList") = nested;
    // The nested list needs two updates, so the first Run leaves the action unfinished and the
    // list marked running.
    w.updatesUntilFinished = 2;
    Run(e);
    EXPECT_FALSE(e->m_flags & ACTION_DONE);
    EXPECT_TRUE(nested->m_flags & ACTION_LIST_RUNNING);
    EXPECT_EQ(w.log.back(), "UpdateActionList 100");
    Run(e);
    EXPECT_TRUE(e->m_flags & ACTION_DONE);
    EXPECT_FALSE(nested->m_flags & ACTION_LIST_RUNNING);
    EXPECT_EQ(P<uint32_t>(e, "E24D2BA4"), 0x2u); // has finished

    // Restart when done: the nested list is reset first.
    P<uint32_t>(e, "E24D2BA4") = 0x3;
    e->m_flags = 0;
    w.updatesUntilFinished = 5;
    w.log.clear();
    Run(e);
    EXPECT_EQ(w.log.front(), "ResetActionList");
    // 0x3 becomes 0x1 after the restart run: bit 0x2 is cleared while the nested list runs again.
    EXPECT_EQ(P<uint32_t>(e, "E24D2BA4"), 0x1u);
    // Detached before release, so the action no longer points at the released list.
    P<CFAction*>(e, "m_actionList") = nullptr;
    nested->Release();
}
