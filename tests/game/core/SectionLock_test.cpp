// Letting go of a lock record: deleted only when its section was created.
#include <gtest/gtest.h>

#include "game/core/SectionLock.h"
#include "kernel/services/qkLock.h"

TEST(SectionLock, DeletesOnlyACreatedSection)
{
    KernelLock created;
    qkConstructLock(&created);
    ASSERT_NE(created.flags.load() & QK_LOCK_CREATED, 0u);
    EXPECT_EQ(ReleaseSectionLock(&created), 1);
    EXPECT_EQ(created.flags.load() & (QK_LOCK_CREATED | QK_LOCK_DELETED_EARLY), 0u);

    KernelLock never;
    EXPECT_EQ(ReleaseSectionLock(&never), 0);
    EXPECT_EQ(never.flags.load() & QK_LOCK_DELETED_EARLY, QK_LOCK_DELETED_EARLY);
    EXPECT_EQ(ReleaseSectionLock(&created), 0); // already deleted
}
