// Sequence ids: numbering, copies of the invalid id and self-assignment.
#include <gtest/gtest.h>

#include "game/core/SequenceId.h"

// Each default-constructed id takes the next number in sequence. A copy takes no number, so d
// follows c directly.
TEST(SequenceIds, FreshIdsNumberOnAndNeverMatch)
{
    SequenceId a, b, c;
    EXPECT_EQ(b.GetValue(), a.GetValue() + 1);
    EXPECT_EQ(c.GetValue(), b.GetValue() + 1);
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.IsValid());
    SequenceId copy(a); // a copy takes no number
    SequenceId d;
    EXPECT_TRUE(copy.Equals(a));
    EXPECT_EQ(d.GetValue(), c.GetValue() + 1);
}

TEST(SequenceIds, CopiesAndAssignments)
{
    struct Case
    {
        const char* name;
        int32_t source;
        bool valid;
    };
    // -1 is the invalid value, while 0 and the largest int32_t value both count as valid.
    const Case cases[] = {
        {"a copy of the invalid id is invalid", -1, false},
        {"a copy of id 0 is valid", 0, true},
        {"a copy of a large id keeps it", 0x7FFFFFFF, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SequenceId source(c.source);
        SequenceId copy(source);
        EXPECT_EQ(copy.GetValue(), c.source);
        EXPECT_EQ(copy.IsValid(), c.valid);
        // A default-constructed id first takes a fresh number, and the assignment then overwrites
        // it with the source's value.
        SequenceId assigned;
        assigned = source;
        EXPECT_TRUE(assigned.Equals(source));
        // Assigning an id to itself through a reference keeps its value.
        SequenceId& same = assigned;
        assigned = same;
        EXPECT_EQ(assigned.GetValue(), c.source);
    }
    // Copying kInvalidSequenceId gives an id that is still invalid.
    SequenceId invalidCopy(kInvalidSequenceId);
    EXPECT_FALSE(invalidCopy.IsValid());
}
