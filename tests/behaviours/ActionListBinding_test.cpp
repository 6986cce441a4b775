// Binding action lists: every entry bound, wait-for indices resolved.
#include <gtest/gtest.h>

#include "behaviours/ActionListBinding.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"

namespace
{

// Holds the m_id of each entry in the order its OnBind ran.
std::vector<int> gBound;
const ActionTableRecord kBindRecord{nullptr, 1, nullptr, "faBindTest"};

class CountingAction : public CFAction
{
  public:
    // Every entry shares one table record, with layout 0.
    explicit CountingAction(int id) : CFAction(0), m_id(id) { m_record = &kBindRecord; }
    void OnBind(CFMode_World*, CFWorldNode*) override { gBound.push_back(m_id); }
    int m_id;
};

} // namespace

TEST(ActionListBinding, BindsEveryEntryAndResolvesWaitFor)
{
    gBound.clear();
    CountingAction a(0), b(1), c(2);
    // Appending b, then c, gives the list order a, b, c.
    CFAction::InsertAtTail(&a, &b);
    CFAction::InsertAtTail(&a, &c);
    struct Case
    {
        CFAction* entry;
        int32_t index;
        CFAction* expected;
    };
    // An index counts entries from the head, so 0 resolves to a and 1 to b; -1 resolves to
    // nothing.
    const Case cases[] = {{&a, -1, nullptr}, {&b, 0, &a}, {&c, 1, &b}};
    for (const Case& k : cases)
        k.entry->m_waitForIndex = k.index;
    BindActionList(&a, nullptr, nullptr);
    EXPECT_EQ(gBound, (std::vector<int>{0, 1, 2}));
    for (const Case& k : cases)
        EXPECT_EQ(k.entry->m_waitFor, k.expected);

    // Indices past the list or naming the entry itself wait for nothing.
    b.m_waitForIndex = 7;
    // Index 2 is c itself.
    c.m_waitForIndex = 2;
    BindActionList(&a, nullptr, nullptr);
    EXPECT_EQ(b.m_waitFor, nullptr);
    EXPECT_EQ(c.m_waitFor, nullptr);
}
