// Wide string lists: copies on insertion, including of the list's own strings.
#include <gtest/gtest.h>

#include "game/core/WStringList.h"

TEST(WStringLists, InsertCopiesEvenItsOwnStrings)
{
    WStringList list;
    list.PushFront(u"one");
    EXPECT_EQ(list.Size(), 1u);
    list.PushBack(u"a string long enough to live on the heap");
    list.PushBack(u"three");
    // The list is now one, the long string, three; inserting At(1) at the front hands InsertAt a
    // reference to the list's own element, and the expected contents show the string is copied
    // intact even though the elements move to make room.
    list.InsertAt(list.At(1), 0);
    // The list is now long, one, long, three, so At(3) is "three", and after insertion it appears
    // at both ends.
    list.InsertAt(list.At(3), 0);
    ASSERT_EQ(list.Size(), 5u);
    const std::u16string want[] = {u"three", u"a string long enough to live on the heap", u"one",
                                   u"a string long enough to live on the heap", u"three"};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(list.At(i), want[i]) << i;
    // End minus Data equals Size, so the strings sit contiguously from Data.
    EXPECT_EQ(list.End() - list.Data(), 5);
    list.EraseAt(0);
    EXPECT_EQ(list.At(0), want[1]);
    EXPECT_EQ(list.Size(), 4u);

    // Assigning a list to itself must keep its four strings rather than clear them first.
    list.Assign(list);
    EXPECT_EQ(list.Size(), 4u);
    WStringList copy;
    copy.PushBack(u"gone");
    // Assign replaces the earlier "gone" entry rather than appending to it, so the size is 4, not
    // 5.
    copy.Assign(list);
    ASSERT_EQ(copy.Size(), 4u);
    EXPECT_EQ(copy.At(3), u"three");
    copy.Clear();
    EXPECT_EQ(copy.Size(), 0u);
}
