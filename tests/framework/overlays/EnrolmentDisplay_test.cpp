// The enrolment display with the identity record's enrolment word 0 (off, no listener, nothing runs)
// and 1 (active, listening, running the start list and the list of each event).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuTestWorld.h"
#include "framework/overlays/EnrolmentDisplay.h"

using tarsktech::framework::overlays::EnrolmentDisplay_GamerImage;

namespace
{
// The enrolment word the display reads through EdWord; each test sets it before Make.
int32_t g_edWord = 0;
int32_t EdWord()
{
    return g_edWord;
}

// Names logged for the lists, indexed like kEnrolmentLists: four event lists, then the start list
// at 4.
const char* const kListNames[5] = {"first", "second", "third", "fourth", "start"};

class EnrolmentDisplays : public menutest::MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        // Routes the display's enrolment word to g_edWord until TearDown removes it.
        SetEnrolmentSupportSource(EdWord);
        sector = AddSector(owner, "enrolment", false, false);
    }
    void TearDown() override
    {
        Drop();
        SetEnrolmentSupportSource(nullptr);
        MenuWorld::TearDown();
    }
    // A gamer-image display on a node of its data type, with the lists named (null: left empty).
    EnrolmentDisplay* Make(const std::vector<int32_t>& withLists)
    {
        // The fixture owns the display; Drop takes it off the node before freeing it.
        display = std::make_unique<EnrolmentDisplay_GamerImage>(nullptr);
        CFWorldNode* n = AddNode(sector, nullptr, "display", qkNameHash("Framework_EnrolmentDisplay_GamerImage"),
                                 display.get());
        for (int32_t i : withLists)
            Attach(n->EntityClass(), kEnrolmentLists[i], kListNames[i]);
        // All five phase bits are set, so the tests can see which ones set-up clears.
        display->phaseFlags = 0x1F;
        return display.get();
    }
    void Drop()
    {
        if (!display)
            return;
        CFWorldNode* n = display->node;
        // The behaviour is removed only while the node is still valid.
        if (n->IsValid())
            n->RemoveBehaviour(display.get(), false, false);
        display.reset(); // its user record lets go of the running lists first
        // The lists are dropped only after the display has let go of them.
        DropLists(n->EntityClass());
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        // Swaps out the shared log, so each check sees only the lists run since the last one.
        out.swap(menutest::Log());
        return out;
    }
    void PostState(int32_t value)
    {
        EnrolmentNotice notice;
        notice.value = value;
        EnrolmentChannel->Post(&notice, 1);
    }
    void PostPlayer(int32_t which)
    {
        EnrolmentStateNotice notice;
        notice.words[0] = which;
        EnrolmentChannel->Post(&notice, 1);
    }

    Sector* sector = nullptr;
    std::unique_ptr<EnrolmentDisplay> display;
};
} // namespace

TEST_F(EnrolmentDisplays, WordZeroLeavesItsPhasesAndRunsNothing)
{
    g_edWord = 0;
    EnrolmentDisplay* d = Make({0, 1, 2, 3, 4});
    for (int32_t stage = 0; stage <= 9; ++stage)
        d->InitialiseStage(nullptr, stage);
    // Word 0 clears every bit in 0x1D and leaves no listener, user or flag.
    EXPECT_EQ(d->phaseFlags & 0x1D, 0);
    EXPECT_EQ(d->listener, nullptr);
    EXPECT_EQ(d->user, nullptr);
    EXPECT_EQ(d->flags, 0);
    EXPECT_EQ(EnrolmentChannel->GetListenerCount(), 0u);
    PostState(2);
    PostPlayer(1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(EnrolmentDisplays, WordOneRunsTheStartListThenTheListOfEachEvent)
{
    g_edWord = 1;
    EnrolmentDisplay* d = Make({0, 1, 2, 3, 4});
    EXPECT_TRUE(d->IsA(EnrolmentDisplay::ClassNameHash()));
    d->InitialiseStage(nullptr, 9);
    EXPECT_EQ(d->phaseFlags & 0x1D, 0x1); // keeps 0x1
    EXPECT_EQ(d->flags & 0x1, 0x1);
    ASSERT_NE(d->listener, nullptr);
    EXPECT_EQ(Take(), std::vector<std::string>{"start"});

    struct Case
    {
        bool state;
        int32_t value;
        const char* list;
    } cases[] = {
        {true, 2, "second"}, {true, 0, "first"}, {true, 5, "first"}, {false, 1, "third"}, {false, 0, "fourth"},
    };
    // State notices run a list by value: 2 runs the second, while 0 and 5 both run the first;
    // player notices run the third for 1 and the fourth for 0.
    for (const Case& c : cases)
    {
        if (c.state)
            PostState(c.value);
        else
            PostPlayer(c.value);
        EXPECT_EQ(Take(), std::vector<std::string>{c.list}) << c.state << c.value;
    }
    Drop();
    EXPECT_EQ(EnrolmentChannel->GetListenerCount(), 0u); // the destructor withdrew it
}

TEST_F(EnrolmentDisplays, EmptyListsRunNothing)
{
    g_edWord = 1;
    EnrolmentDisplay* d = Make({1});
    d->InitialiseStage(nullptr, 9);
    EXPECT_EQ(d->flags & 0x1, 0x1);
    EXPECT_TRUE(Take().empty()); // no start list
    // A state whose list is empty reports 0 and logs nothing; state 2 has a list and reports 1.
    EXPECT_EQ(d->RunStateList(0), 0);
    EXPECT_EQ(d->RunStateList(2), 1);
    EXPECT_EQ(Take(), std::vector<std::string>{"second"});
}
