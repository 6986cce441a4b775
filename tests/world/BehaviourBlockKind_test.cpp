// Finding a behaviour by kind along a chain of blocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "world/BehaviourBlock.h"

namespace
{
// Gives a distinct non-null pointer value for each n, such as n = 3 giving 48. The test only
// compares these values.
CFBehaviour* Fake(uintptr_t n)
{
    return reinterpret_cast<CFBehaviour*>(n * 16); // never dereferenced
}
} // namespace

TEST(BehaviourBlockKind, SearchesEachBlockInSlotOrderThenTheNext)
{
    // The chain runs from first to second; in first, kind 7 sits in two slots.
    BehaviourBlock first, second;
    first.Init();
    second.Init();
    first.next = &second;
    const uint8_t firstKinds[4] = {3, 7, 9, 7};
    for (int i = 0; i < 4; ++i)
    {
        first.kinds[i] = firstKinds[i];
        first.behaviours[i] = Fake(1 + i);
    }
    first.count = 4;
    second.kinds[0] = 4;
    second.behaviours[0] = Fake(10);
    second.kinds[1] = 5;
    second.behaviours[1] = Fake(11);
    second.kinds[2] = 12;
    second.behaviours[2] = Fake(12);
    second.count = 3;

    struct Case
    {
        const char* name;
        uint8_t kind;
        CFBehaviour* found;
    };
    // For kind 7, slots 1 and 3 of first both match, and the earlier slot wins, so the result is
    // Fake(2).
    const Case cases[] = {
        {"the third slot of the second block", 12, Fake(12)},
        {"the first of two in one block", 7, Fake(2)},
        {"the first slot of the first block", 3, Fake(1)},
        {"the empty kind finds nothing", kBehaviourKindFree, nullptr},
        {"a kind nowhere in the chain", 40, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BehaviourBlock::GetByKind(&first, c.kind), c.found);
    }
    // A null chain gives null. The cast fixes the argument type of the bare null pointer.
    EXPECT_EQ(BehaviourBlock::GetByKind(static_cast<BehaviourBlock*>(nullptr), 3), nullptr);
}
