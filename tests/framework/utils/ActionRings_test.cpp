// Action rings: unlink, remove and splice, and the merge of default actions into an event slot.
#include <gtest/gtest.h>

#include <vector>

#include "behaviours/ActionList.h"
#include "framework/utils/ActionRings.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

namespace
{
class RingAction : public CFAction
{
  public:
    RingAction() : CFAction(0x5A5A0003) {}
    void CopyParamsTo(CFActionListEntry* target, void*, void*, void*) override
    {
        // The cast assumes target is a RingAction, which holds when copies are created through
        // g_ringRecord, so a copy keeps the number that Values reads.
        static_cast<RingAction*>(target)->value = value;
    }
    int32_t value = 0;
};

CFActionListEntry* CreateRingAction(const AllocDesc* desc)
{
    return CreateActionEntry<RingAction>(desc);
}

int RingHandler(CFActionListEntry*)
{
    return 0;
}
// MakeRing points every action at this record, which pairs RingHandler with CreateRingAction.
ActionTableRecord g_ringRecord{&RingHandler, 0x3333, &CreateRingAction, "faRingTest"};

// Builds a circular, doubly linked ring in the order given: the first value is the head and each
// later one goes in at the tail, so {1, 2, 3} reads 1, 2, 3 from the head. An empty vector gives
// nullptr.
CFAction* MakeRing(const std::vector<int32_t>& values)
{
    CFAction* head = nullptr;
    for (int32_t v : values)
    {
        auto* a = static_cast<RingAction*>(CreateRingAction(nullptr));
        a->value = v;
        a->m_record = &g_ringRecord; // copies are made through the record
        if (head)
            CFAction::InsertAtTail(head, a);
        else
            head = a;
    }
    return head;
}

// Walks m_next from the head until it is back at the head, checking each back link on the way; the
// cap of 100 ends the walk on a ring that never closes.
std::vector<int32_t> Values(CFAction* head)
{
    std::vector<int32_t> out;
    if (!head)
        return out;
    CFAction* a = head;
    do
    {
        out.push_back(static_cast<RingAction*>(a)->value);
        EXPECT_EQ(a->m_next->m_prev, a);
        a = a->m_next;
    } while (a != head && out.size() < 100);
    return out;
}
} // namespace

TEST(ActionRings, UnlinkRemoveAndSplice)
{
    CFAction* head = MakeRing({1, 2, 3});
    CFAction* first = head;
    // Unlinking the head moves the head to its next member: {1, 2, 3} becomes {2, 3}, and the
    // unlinked action is left as a ring of one that points to itself.
    UnlinkFromRing(&head, first);
    EXPECT_EQ(Values(head), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(first->m_next, first);
    CFAction* only = first;
    // Unlinking the only member of a ring sets its head to nullptr.
    UnlinkFromRing(&only, first);
    EXPECT_EQ(only, nullptr);
    // Splicing adds at the tail, so the lone 1 lands after 3.
    SpliceRing(&head, first);
    EXPECT_EQ(Values(head), (std::vector<int32_t>{2, 3, 1}));
    SpliceRing(&head, MakeRing({4, 5}));
    EXPECT_EQ(Values(head), (std::vector<int32_t>{2, 3, 1, 4, 5}));
    // Takes out the second member, 3, and the head stays on 2.
    RemoveFromRing(&head, head->m_next);
    EXPECT_EQ(Values(head), (std::vector<int32_t>{2, 1, 4, 5}));
    CFAction* empty = nullptr;
    // Splicing into an empty slot makes the spliced ring the slot's ring.
    SpliceRing(&empty, MakeRing({7}));
    EXPECT_EQ(Values(empty), (std::vector<int32_t>{7}));
    DestroyActionList(empty);
    DestroyActionList(head);
}

TEST(ActionRings, MergeDefaultActions)
{
    struct Case
    {
        const char* name;
        bool keepOwn;
        int32_t mode;
        std::vector<int32_t> own, defaults, result;
    };
    // Traced: with keepOwn false, the slot becomes a copy of the defaults in modes 0 and 1. With
    // keepOwn true, mode 0 puts the defaults first, mode 1 puts them after, mode 2 keeps only its
    // own actions and mode 5 changes nothing. Empty defaults leave the slot as it was.
    const Case cases[] = {
        {"replaced by the defaults", false, 0, {1, 2}, {9}, {9}},
        {"replaced by nothing", false, 1, {1, 2}, {}, {}},
        {"own only", true, 2, {1, 2}, {9}, {1, 2}},
        {"no defaults: unchanged", true, 1, {1, 2}, {}, {1, 2}},
        {"defaults first", true, 0, {1, 2}, {9, 8}, {9, 8, 1, 2}},
        {"defaults after", true, 1, {1, 2}, {9, 8}, {1, 2, 9, 8}},
        {"another mode: unchanged", true, 5, {1, 2}, {9}, {1, 2}},
        {"empty stays empty in mode 2", true, 2, {}, {9}, {}},
        {"empty takes the defaults", true, 0, {}, {9}, {9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFAction* slot = MakeRing(c.own);
        CFAction* defaults = MakeRing(c.defaults);
        MergeDefaultActions(c.keepOwn, c.mode, &slot, defaults, nullptr, nullptr);
        EXPECT_EQ(Values(slot), c.result);
        EXPECT_EQ(Values(defaults), c.defaults); // the defaults are copied, never taken
        // The slot and the defaults are destroyed separately, so the slot must hold its own
        // copies.
        DestroyActionList(slot);
        DestroyActionList(defaults);
    }
}
