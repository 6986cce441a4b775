// Storage of the containers: descriptors, alignment and empty blocks.
#include <gtest/gtest.h>

#include <cstdint>

#include "kernel/qkHeapAllocator.h"

TEST(ContainerAllocator, DescriptorsAlignmentAndSizeZero)
{
    // The default descriptor and the null-caller descriptor carry fixed flag values. A caller's
    // own descriptor is returned with its flags unchanged.
    EXPECT_EQ(ContainerAllocator::DefaultDesc().flags, 19u);
    EXPECT_EQ(ContainerAllocator::CallerDesc(nullptr).flags, 17u);
    AllocDesc mine = ContainerAllocator::DefaultDesc();
    mine.flags = 1;
    EXPECT_EQ(ContainerAllocator::CallerDesc(&mine).flags, 1u);

    AllocResult block{};
    // Allocate returns its out parameter and records the requested size; the block is 16-byte
    // aligned for 40 and 24 bytes alike.
    EXPECT_EQ(ContainerAllocator::Allocate(&block, 40), &block);
    ASSERT_NE(block.pointer, nullptr);
    EXPECT_EQ(block.size, 40u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.pointer) % 16, 0u);
    qkFree(block.pointer);

    ContainerAllocator::Allocate(&block, 24, nullptr);
    ASSERT_NE(block.pointer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.pointer) % 16, 0u);
    qkFree(block.pointer);

    ContainerAllocator::Allocate(&block, 0);
    EXPECT_EQ(block.size, 0u); // no storage, whatever the pointer
    // Whatever pointer a zero-size request gives is still passed to qkFree.
    qkFree(block.pointer);
}
