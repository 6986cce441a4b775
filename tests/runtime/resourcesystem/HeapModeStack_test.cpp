// Heap allocation-mode words: save and restore order and the nine-deep limit.
#include <gtest/gtest.h>

#include "runtime/resourcesystem/HeapModeStack.h"

// Pushing a mode saves the heap's previous mode and sets the new one; each pop restores one saved
// mode, newest first.
TEST(HeapModeStackTest, RestoresInReverseOrderAndHoldsNine)
{
    alignas(8) static char heaps[3];
    auto* a = reinterpret_cast<const KernelHeap*>(&heaps[0]);
    auto* b = reinterpret_cast<const KernelHeap*>(&heaps[1]);
    // Mode 5 is set before any push, so the last pop must bring it back.
    SetHeapAllocMode(a, 5);
    HeapModeStack stack;
    EXPECT_FALSE(stack.Pop());
    // Nesting on one heap, then another heap in between.
    ASSERT_TRUE(stack.Push(a, HEAP_MODE_PACKAGE));
    ASSERT_TRUE(stack.Push(a, HEAP_MODE_RESIDENT));
    ASSERT_TRUE(stack.Push(b, 9));
    EXPECT_EQ(GetHeapAllocMode(a), HEAP_MODE_RESIDENT);
    EXPECT_EQ(GetHeapAllocMode(b), 9u);
    struct Step
    {
        uint32_t a, b;
    };
    // Heap b had no mode before its push, so it reads 0 after the first pop; a then returns to
    // PACKAGE and finally to 5.
    const Step afterPop[] = {{0, 0}, {HEAP_MODE_PACKAGE, 0}, {5, 0}};
    for (const Step& s : afterPop)
    {
        ASSERT_TRUE(stack.Pop());
        EXPECT_EQ(GetHeapAllocMode(a), s.a);
        EXPECT_EQ(GetHeapAllocMode(b), s.b);
    }
    EXPECT_EQ(stack.Depth(), 0);
    // Nine deep; a tenth push changes nothing.
    for (uint32_t i = 1; i <= HeapModeStack::kDepth; ++i)
        ASSERT_TRUE(stack.Push(a, 100 + i));
    // The tenth push fails and leaves the top mode, 100 + 9 = 109, in place.
    EXPECT_FALSE(stack.Push(a, 999));
    EXPECT_EQ(GetHeapAllocMode(a), 100u + HeapModeStack::kDepth);
    EXPECT_EQ(stack.Depth(), HeapModeStack::kDepth);
    for (uint32_t i = HeapModeStack::kDepth; i >= 1; --i)
    {
        EXPECT_EQ(GetHeapAllocMode(a), 100 + i);
        ASSERT_TRUE(stack.Pop());
    }
    EXPECT_EQ(GetHeapAllocMode(a), 5u);
    // Forgetting the heap drops its mode, so it reads 0 like a heap that was never set.
    ForgetHeapAllocMode(a);
    EXPECT_EQ(GetHeapAllocMode(a), 0u);
}
