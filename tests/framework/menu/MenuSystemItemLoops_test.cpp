// The menu system expands the item loops of a page's lists when it takes the page.
#include "MenuItemWorld.h"

namespace
{
using namespace menutest;

// Loop marker records. Their handler does nothing; the test only compares record pointers to spot
// markers left in the list.
const ActionTableRecord kForEachRecord = {NoHandler, 0x020881C5u, nullptr, "faFramework_LoopForEachItem"};
const ActionTableRecord kNextItemRecord = {NoHandler, 0xCB0CE631u, nullptr, "faFramework_LoopNextItem"};

class MenuLoops : public ItemWorld
{
};

TEST_F(MenuLoops, TakingAPageRepeatsItsLoopBodiesPerItem)
{
    for (int i = 0; i < 3; ++i)
        AddItem(("item" + std::to_string(i)).c_str(), 0.0f, -40.0f * float(i));
    CFAction* forEach = Probe("for each");
    forEach->m_record = &kForEachRecord;
    CFAction* body = Probe("body");
    CFAction* next = Probe("next");
    next->m_record = &kNextItemRecord;
    // The enter list is for-each, then body, then next-item, placed straight into page 10's enter
    // slot.
    CFAction::InsertAtTail(forEach, body);
    CFAction::InsertAtTail(forEach, next);
    CFAction** slot = MenuActionSlot(page->Data(), tarsktech::framework::menu::kPageEnterList);
    ASSERT_NE(slot, nullptr);
    *slot = forEach;

    MakeMenu({sector});

    // Taking the page wrote a new list into the slot. It is a ring over m_next, walked until it
    // returns to its head, with a cap of 10 in case the ring never closes.
    CFAction* list = *slot;
    ASSERT_NE(list, nullptr);
    int entries = 0;
    CFAction* a = list;
    do
    {
        EXPECT_NE(a->m_record, &kForEachRecord);
        EXPECT_NE(a->m_record, &kNextItemRecord);
        ++entries;
        a = a->m_next;
    } while (a != list && entries < 10);
    // The three items repeat the body three times, and no loop marker is left.
    EXPECT_EQ(entries, 3);
    // The expanded list is not in the fixture's list records, so the test destroys it and clears
    // the slot itself.
    list->Destroy();
    *slot = nullptr;
}
} // namespace
