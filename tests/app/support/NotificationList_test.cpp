// Notification lists: handlers in slot order, early ends, self-removal and the highest slot.
#include "app/support/NotificationList.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One letter per handler call, in call order, compared against each case's expected string.
std::string g_noteCalls;
int GoOnA(void*)
{
    g_noteCalls += 'a';
    return 1;
}
int StopB(void*)
{
    g_noteCalls += 'b';
    return 0;
}
int OnceC(void*)
{
    g_noteCalls += 'c';
    return 2;
}
// Returns the int behind the dispatch argument, so the caller picks the result; the table passes
// 5, which is neither 0 nor 2.
int GoOnD(void* object)
{
    g_noteCalls += 'd';
    return *static_cast<int*>(object);
}
} // namespace

TEST(NotificationList, DispatchEndsEarlyOnZeroAndRemovesOnTwo)
{
    struct Case
    {
        NotificationHandler handlers[3];
        const char* calls;
        int endedEarly;
        const char* secondCalls; // a second dispatch, after any removal
    };
    // In the third case OnceC returns 2. The first dispatch stops after "c" and reports an early
    // end, and OnceC is removed, so the second dispatch calls only "a".
    const Case cases[] = {
        {{GoOnA, GoOnD, nullptr}, "ad", 0, "ad"},
        {{GoOnA, StopB, GoOnD}, "ab", 1, "ab"},
        {{OnceC, GoOnA, nullptr}, "c", 1, "a"},
        {{GoOnA, OnceC, GoOnD}, "ac", 1, "ad"},
    };
    for (const Case& c : cases)
    {
        NotificationList list;
        for (NotificationHandler h : c.handlers)
            if (h)
                list.Add(h);
        int goOn = 5;
        g_noteCalls.clear();
        EXPECT_EQ(list.Dispatch(&goOn), c.endedEarly) << c.calls;
        EXPECT_EQ(g_noteCalls, c.calls);
        g_noteCalls.clear();
        list.Dispatch(&goOn);
        EXPECT_EQ(g_noteCalls, c.secondCalls) << c.calls;
    }
}

TEST(NotificationList, SlotsFillTheFirstHoleAndTrackTheHighest)
{
    NotificationList list;
    EXPECT_EQ(list.HighestIndex(), NotificationList::kEmpty);
    int zero = 0;
    // An empty list runs no handler, so the 0 behind the argument is never read.
    EXPECT_EQ(list.Dispatch(&zero), 0); // empty: nothing ends early
    EXPECT_EQ(list.Add(GoOnA), 0);
    EXPECT_EQ(list.Add(GoOnD), 1);
    EXPECT_EQ(list.Add(StopB), 2);
    EXPECT_EQ(list.HighestIndex(), 2);
    // Removing slot 1 leaves a hole without lowering the highest index; removing slot 2 later
    // drops it to 1.
    list.Remove(GoOnD);
    EXPECT_EQ(list.HighestIndex(), 2);
    EXPECT_EQ(list.Add(OnceC), 1); // the hole first
    list.Remove(StopB);
    EXPECT_EQ(list.HighestIndex(), 1);
    list.Remove(OnceC);
    list.Remove(GoOnA);
    EXPECT_EQ(list.HighestIndex(), NotificationList::kEmpty);
    for (int i = 0; i < NotificationList::kCapacity; ++i)
        ASSERT_EQ(list.Add(GoOnA), i);
    // Past kCapacity an add fails with -1; a null handler also gets -1 here.
    EXPECT_EQ(list.Add(GoOnA), -1); // full at 255
    EXPECT_EQ(list.Add(nullptr), -1);
    // Different indices give different list objects.
    EXPECT_NE(&GetNotificationList(0), &GetNotificationList(1));
}
