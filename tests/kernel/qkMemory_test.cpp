// Engine heaps: descriptors, heap creation, zero-size blocks, categories, fallbacks and global new.
#include "kernel/qkDeferredCall.h"
#include "kernel/qkHeapStrategy.h"
#include "kernel/qkHeap_local.h"
#include "kernel/qkMemory.h"
#include "platform/plForeignCalls.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "support/DefaultHeapChurn.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(AllocDescTable, NamesFlagsAndDefaults)
{
    struct Case
    {
        QkAllocDescId id;
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {
        {QK_AD_NEVER_USE, "Never use", 0x01},
        {QK_AD_DEFAULT, "Default", 0x01},
        {QK_AD_DEFAULT_NO_POOL, "Default No Pool", 0x03},
        {QK_AD_SHARED_PACKAGE_DATA_DELAYED_FREED, "Shared Package Data Delayed Freed", 0x07},
        {QK_AD_TEXTURE, "Texture", 0x05},
        {QK_AD_RENDER_TARGET, "Render Target", 0x85},
        {QK_AD_MATERIAL, "Material", 0x05},
        {QK_AD_DEBUGGING, "Debugging", 0x03},
        {QK_AD_DECOMPRESSION_WINDOW, "Decompression Window", 0x03},
        {QK_AD_REMOTE_HEAP_HEADERS, "Remote Heap Headers", 0x8B},
        {QK_AD_CLASS_FACTORY, "Class Factory", 0x01},
        {QK_AD_HEAP_POOL_HEADERS, "Heap Pool Headers", 0x03},
        {QK_AD_TESTS, "Tests", 0x01},
        {QK_AD_SPATIAL, "Spatial", 0x03},
        {QK_AD_VIDEO_ENCODE_ENCODE, "VideoEncode (Encode)", 0x03},
        {QK_AD_BEHAVIOUR, "Behaviour", 0x01},
        {QK_AD_PACKAGE_RESOURCES, "Package Resources", 0x07},
        {QK_AD_SEQUENCES, "Sequences", 0x03},
    };
    // Besides the listed entries, all 93 descriptors have tag 0xFF, automatic placement, no region
    // and a category name of their own, the set size proving no name repeats.
    EXPECT_EQ(int(QK_AD_COUNT), 93);
    for (const Case& c : cases)
    {
        EXPECT_STREQ(qkAllocDesc(c.id)->category, c.name);
        EXPECT_EQ(qkAllocDesc(c.id)->flags, c.flags) << c.name;
    }
    std::set<std::string> names;
    for (const AllocDesc& desc : qkAllocDescs)
    {
        EXPECT_EQ(desc.tag, 0xFF);
        EXPECT_EQ(desc.placement, QK_PLACE_AUTO);
        EXPECT_EQ(desc.region, nullptr);
        names.insert(desc.category);
    }
    EXPECT_EQ(names.size(), 93u);
}

class MemoryTest : public ::testing::Test
{
  protected:
    // The 64 KiB heap is found through the name hash qkCreateHeap returns; the baselines taken
    // here include the heap's own region table, so the helpers report only what a test allocated.
    void SetUp() override
    {
        hash = qkCreateHeap("memory test", nullptr, 64 * 1024, 0x1, 4, 0, 0);
        heap = qkFindHeap(hash);
        ASSERT_NE(heap, nullptr);
        desc = AllocDesc{heap, "Tests", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        HeapInfo info{};
        qkGetHeapInfo(heap, &info);
        baseAllocations = info.allocations; // the region table
        baseUsed = info.used;
    }
    // Subtracts the baseline, so 0 means every block the test made is freed.
    uint32_t liveAllocations() const
    {
        HeapInfo info{};
        qkGetHeapInfo(heap, &info);
        return info.allocations - baseAllocations;
    }
    uint32_t usedBytes() const
    {
        HeapInfo info{};
        qkGetHeapInfo(heap, &info);
        return info.used - baseUsed;
    }
    // Runs queued deferred calls first, so delayed frees into this heap finish before it is
    // destroyed.
    void TearDown() override
    {
        qkProcessDeferredCalls(1);
        qkDestroyHeap(heap);
    }
    uint32_t hash = 0;
    KernelHeap* heap = nullptr;
    AllocDesc desc{};
    uint32_t baseAllocations = 0;
    uint32_t baseUsed = 0;
};

// Holders that keep the heap lock past the others' spin (here by sleeping in it) send those to sleep; every
// release must hand it on, none lost, and it stays exclusive and recursive.
TEST_F(MemoryTest, HeapLockHandsOnToThreadsAsleepOnIt)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    // A plain int: if two threads ever held the lock at once, increments could be lost and the
    // total would fall short.
    int counted = 0; // guarded by the heap lock alone
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto work = [&]
    {
        for (int round = 0; round < kRounds; ++round)
        {
            // Taken twice to show the lock is recursive; each take needs its own unlock.
            qkLockHeap(heap);
            qkLockHeap(heap);
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            ++counted;
            // Every fourth round the holder sleeps 300 microseconds, longer than the others spin,
            // so they go to sleep on the lock and each release must wake one.
            if (round % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            inside.fetch_sub(1);
            qkUnlockHeap(heap);
            qkUnlockHeap(heap);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counted, kThreads * kRounds);
    EXPECT_EQ(overlaps.load(), 0);
    // Once all threads finish, nobody sleeps on the lock and it has no owner.
    EXPECT_EQ(heap->lock->sleepers.load(), 0u);
    EXPECT_EQ(heap->lock->owner.load(), 0u);
}

TEST_F(MemoryTest, CreateHeapRefusals)
{
    struct Case
    {
        const char* name;
        uint32_t size;
        uint32_t memoryMisalign;
        bool succeeds;
    };
    // 31 characters is the longest accepted name; "MEMORY TEST" is refused because its hash equals
    // that of the live "memory test"; 44 bytes is too small while 48 is enough; memory 2 bytes off
    // its 16-byte alignment is refused.
    const Case cases[] = {
        {nullptr, 4096, 0, false},
        {"0123456789012345678901234567890X", 4096, 0, false}, // 32 characters
        {"memory test", 4096, 0, false},                      // duplicate
        {"MEMORY TEST", 4096, 0, false},                      // same name hash
        {"small", 44, 0, false},
        {"misaligned", 4096, 2, false},
        {"0123456789012345678901234567890", 4096, 0, true}, // 31 characters
        {"just enough", 48, 0, true},
    };
    alignas(16) static uint8_t memory[8192];
    for (const Case& c : cases)
    {
        // Only the misaligned case supplies memory; every other case lets the heap map its own.
        void* supplied = c.memoryMisalign ? memory + c.memoryMisalign : nullptr;
        uint32_t created = qkCreateHeap(c.name, supplied, c.size, 0, 0, 0, 0);
        EXPECT_EQ(created != 0, c.succeeds) << (c.name ? c.name : "(null)");
        if (created)
        {
            // The returned handle is the name hash, which qkFindHeap looks up.
            EXPECT_EQ(created, qkNameHash(c.name));
            qkDestroyHeap(qkFindHeap(created));
        }
    }
    EXPECT_EQ(qkFindHeap(0), nullptr);
}

TEST_F(MemoryTest, CallerMemoryHeap)
{
    alignas(16) static uint8_t memory[16384];
    uint32_t created = qkCreateHeap("caller memory", memory, sizeof(memory), 0x1, 0, 0, 1);
    KernelHeap* own = qkFindHeap(created);
    ASSERT_NE(own, nullptr);
    // With system blocks off, the block must come from the caller's array, as the bounds checks
    // confirm.
    qkSetHeapSystemBlocks(own, 0);
    AllocDesc d{own, "Tests", 0x01, 0xFF, QK_PLACE_BEST, nullptr};
    uint8_t* p = static_cast<uint8_t*>(qkAllocate(100, &d, QK_KIND_RAW, 4, __FILE__, __LINE__, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(p, memory);
    EXPECT_LT(p, memory + sizeof(memory));
    qkFree(p);
    qkDestroyHeap(own);
    // Destroying the heap also removes it from lookup.
    EXPECT_EQ(qkFindHeap(created), nullptr);
}

// The VmFlags line of the mapping holding `address`, from /proc/self/smaps; empty when not found.
std::string MappingFlags(const void* address)
{
    FILE* f = fopen("/proc/self/smaps", "r");
    if (!f)
        return {};
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    std::string flags;
    char line[512];
    while (fgets(line, sizeof line, f))
    {
        unsigned long from = 0, to = 0;
        // Range header lines begin "from-to "; requiring the dash before the first space keeps
        // field lines that start with a hex-looking word from being taken as ranges.
        if (sscanf(line, "%lx-%lx ", &from, &to) == 2 && strchr(line, '-') < strchr(line, ' '))
            inside = at >= from && at < to;
        else if (inside && strncmp(line, "VmFlags:", 8) == 0)
        {
            // The flags keep their leading space, so a search for " hg" also matches the first
            // flag.
            flags = line + 8;
            break;
        }
    }
    fclose(f);
    return flags;
}

// A heap that maps its own memory asks for large pages (first touch faults once per large page);
// memory the caller hands in is left as it came.
TEST_F(MemoryTest, OwnMappingAsksForLargePages)
{
    // Without transparent large-page support there is no hg flag to find.
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "no large-page support in this kernel";
    EXPECT_NE(MappingFlags(heap->memory).find(" hg"), std::string::npos) << MappingFlags(heap->memory);

    alignas(16) static uint8_t memory[16384];
    KernelHeap* given = qkFindHeap(qkCreateHeap("given memory", memory, sizeof(memory), 0x1, 0, 0, 0));
    ASSERT_NE(given, nullptr);
    // Memory the caller supplied keeps the flags it came with.
    EXPECT_EQ(MappingFlags(given->memory).find(" hg"), std::string::npos) << MappingFlags(given->memory);
    qkDestroyHeap(given);
}

TEST_F(MemoryTest, ZeroSizeBlocksAreDistinctUntilTheTableIsFull)
{
    std::vector<void*> slots;
    std::set<void*> distinct;
    // 256 zero-size requests give 256 distinct pointers packed into consecutive bytes: highest
    // minus lowest is 255.
    for (int i = 0; i < 256; ++i)
    {
        void* p = qkAllocate(0, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        ASSERT_NE(p, nullptr);
        slots.push_back(p);
        distinct.insert(p);
    }
    EXPECT_EQ(distinct.size(), 256u);
    uint8_t* lowest = static_cast<uint8_t*>(*distinct.begin());
    EXPECT_EQ(static_cast<uint8_t*>(*distinct.rbegin()) - lowest, 255);
    // With the table full, the next zero-size request gets an ordinary block from the heap.
    void* normal = qkAllocate(0, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(distinct.count(normal), 0u);
    EXPECT_EQ(qkHeapFromPointer(normal), heap);
    qkFree(normal);
    // Freeing slot 10 returns its place to the table, and the next zero-size request reuses
    // exactly that address.
    qkFree(slots[10]);
    EXPECT_EQ(qkAllocate(0, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0), slots[10]);
    for (void* p : slots)
        qkFree(p);
}

TEST_F(MemoryTest, NullAndZeroSizeReallocation)
{
    qkFree(nullptr);
    // Reallocating null allocates a fresh heap block, counted as one live allocation.
    void* p = qkReallocate(nullptr, 40, &desc, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qkHeapFromPointer(p), heap);
    EXPECT_EQ(liveAllocations(), 1u);
    // Shrinking to 0 frees the heap block and hands back a zero-size slot that belongs to no heap
    // and reports size 0.
    void* slot = qkReallocate(p, 0, &desc, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(qkHeapFromPointer(slot), nullptr);
    EXPECT_EQ(qkGetAllocationSize(slot), 0u);
    EXPECT_EQ(liveAllocations(), 0u);
    // Growing from the slot allocates a new heap block.
    void* grown = qkReallocate(slot, 24, &desc, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(qkHeapFromPointer(grown), heap);
    qkFree(grown);
}

TEST_F(MemoryTest, ProcessAllocatorBlocks)
{
    AllocDesc system = desc;
    // The system flag sends blocks to the process allocator: no heap word, no heap and a reported
    // size of 0.
    system.flags |= QK_ALLOC_SYSTEM;
    for (uint32_t alignment : {0u, 4u, 64u, 256u})
    {
        uint8_t* p =
            static_cast<uint8_t*>(qkAllocate(100, &system, QK_KIND_RAW, alignment, __FILE__, __LINE__, 0));
        ASSERT_NE(p, nullptr);
        // Alignment 0 means the default of 16 bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment ? alignment : 16), 0u);
        EXPECT_EQ(qkUserWord(p), 0u);
        EXPECT_EQ(qkHeapFromPointer(p), nullptr);
        EXPECT_EQ(qkGetAllocationSize(p), 0u);
        memset(p, 0x5A, 100);
        // Reallocating to 300 bytes keeps the first 100.
        uint8_t* q = static_cast<uint8_t*>(qkReallocate(p, 300, &system, alignment, __FILE__, __LINE__, 0));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(q[i], 0x5A);
        qkFree(q); // releases the block malloc returned (the sanitizer checks it)
    }
}

TEST_F(MemoryTest, CategoryStack)
{
    // An empty stack reports "Default" and refuses to pop.
    EXPECT_STREQ(qkGetAllocCategory(heap), "Default");
    EXPECT_EQ(qkPopAllocCategory(heap), 0);
    static const char* names[32];
    static std::string storage[32];
    for (int i = 0; i < 32; ++i)
    {
        storage[i] = "category " + std::to_string(i);
        names[i] = storage[i].c_str();
    }
    // 31 pushes succeed and the 32nd is refused, leaving names[30] on top.
    for (int i = 0; i < 31; ++i)
        EXPECT_EQ(qkPushAllocCategory(names[i], heap), 1) << i;
    EXPECT_EQ(qkPushAllocCategory(names[31], heap), 0);
    EXPECT_STREQ(qkGetAllocCategory(heap), names[30]);
    // Pops return newest first until the stack is empty again.
    for (int i = 30; i >= 0; --i)
    {
        EXPECT_STREQ(qkGetAllocCategory(heap), names[i]);
        EXPECT_EQ(qkPopAllocCategory(heap), 1);
    }
    EXPECT_EQ(qkPopAllocCategory(heap), 0);
    EXPECT_STREQ(qkGetAllocCategory(heap), "Default");
}

// A package pushes its own name as the category and frees it when it unloads; blocks made under the
// name live on. Both block kinds (heap block, process block) must keep the text.
TEST_F(MemoryTest, CategoryKeepsItsNameAfterTheStringIsFreed)
{
    for (int systemBlocks = 0; systemBlocks < 2; ++systemBlocks)
    {
        // Round 0 uses heap blocks, round 1 process blocks; both must keep the category text.
        qkSetHeapSystemBlocks(heap, systemBlocks);
        char* packageName = new char[32];
        strcpy(packageName, "levels/harbour");
        ASSERT_EQ(qkPushAllocCategory(packageName, heap), 1);
        // `pushed` uses the pointer the stack returns, `direct` the caller's own string; both land
        // in the same category.
        AllocDesc pushed{heap, qkGetAllocCategory(heap), QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        AllocDesc direct{heap, packageName, QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        void* a = qkAllocate(48, &pushed, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        void* b = qkAllocate(64, &direct, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        ASSERT_TRUE(a && b);
        // The string is overwritten and freed, so nothing may still read the category name through
        // it.
        memset(packageName, 'X', 31);
        delete[] packageName;
        char* reused = new char[32]; // likely the same address, other text
        strcpy(reused, "levels/desert");
        AllocDesc other{heap, reused, QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        void* c = qkAllocate(32, &other, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        ASSERT_NE(c, nullptr);
        delete[] reused;

        EXPECT_STREQ(qkGetAllocCategory(heap), "levels/harbour") << systemBlocks;
        HeapCategoryStats stats{};
        // Statistics go by text: "levels/harbour" still counts both blocks made under it, and
        // "levels/desert" its one.
        ASSERT_EQ(qkGetCategoryStats("levels/harbour", &stats, heap), 1);
        EXPECT_EQ(stats.blocks, 2u) << systemBlocks;
        ASSERT_EQ(qkGetCategoryStats("levels/desert", &stats, heap), 1);
        EXPECT_EQ(stats.blocks, 1u) << systemBlocks;
        if (!systemBlocks)
        {
            // Only heap blocks have a header holding the category id.
            EXPECT_STREQ(qkCategoryName(qkBlockFromUser(a)->category), "levels/harbour");
            EXPECT_STREQ(qkCategoryName(qkBlockFromUser(b)->category), "levels/harbour");
            EXPECT_STREQ(qkCategoryName(qkBlockFromUser(c)->category), "levels/desert");
        }
        EXPECT_EQ(qkPopAllocCategory(heap), 1);
        qkFree(a);
        qkFree(b);
        qkFree(c);
    }
}

// The report a heap gives when it ends with blocks live names their categories, long after the
// strings those categories were made from are gone.
TEST(HeapCategoryNames, EndOfHeapReportNamesCategoryOfFreedString)
{
    std::string logged;
    void* live = nullptr;
    {
        // Collects what the heap logs while it is destroyed; the text is read before the capture
        // goes out of scope.
        LogCapture capture;
        KernelHeap* heap = qkFindHeap(qkCreateHeap("report test", nullptr, 64 * 1024, 0x1, 0, 0, 0));
        ASSERT_NE(heap, nullptr);
        // Process blocks, so the live block can still be freed after the heap is gone.
        qkSetHeapSystemBlocks(heap, 1);
        char* packageName = new char[32];
        strcpy(packageName, "levels/harbour");
        qkPushAllocCategory(packageName, heap);
        AllocDesc pushed{heap, qkGetAllocCategory(heap), QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        live = qkAllocate(48, &pushed, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        ASSERT_NE(live, nullptr);
        qkPopAllocCategory(heap);
        memset(packageName, 'X', 31);
        delete[] packageName;
        // Destroying with one block live writes the report naming its category, whose string was
        // freed above.
        qkDestroyHeap(heap);
        logged = LogCapture::Text();
    }
    qkFree(live); // after the heap's end: must not crash
    EXPECT_NE(logged.find("Heap report test: 1 live in category levels/harbour"), std::string::npos)
        << logged;
}

TEST(HeapCategoryNames, OneBoundedCopyPerText)
{
    struct Case
    {
        std::string first;
        std::string second;
        bool sameId;
        std::string kept;
    };
    // Names are kept up to 31 characters: the b names differ only after the 31st and share an id,
    // the c names differ at the 31st and do not; the empty string still gets a nonzero id.
    const Case cases[] = {
        {"Texture", "Texture", true, "Texture"},
        {"Texture", "Textures", false, "Texture"},
        {"Textures", "Texture", false, "Textures"},
        {"", "", true, ""},
        {std::string(31, 'a'), std::string(31, 'a'), true, std::string(31, 'a')},
        // Longer names are cut: the first 31 characters name the category.
        {std::string(31, 'b') + "one", std::string(31, 'b') + "two", true, std::string(31, 'b')},
        {std::string(30, 'c') + "d", std::string(30, 'c') + "e", false, std::string(30, 'c') + "d"},
    };
    for (const Case& c : cases)
    {
        uint32_t first = qkInternCategory(c.first.c_str());
        uint32_t second = qkInternCategory(c.second.c_str());
        ASSERT_NE(first, 0u) << c.first;
        ASSERT_NE(second, 0u) << c.second;
        EXPECT_EQ(first == second, c.sameId) << c.first << " / " << c.second;
        EXPECT_STREQ(qkCategoryName(first), c.kept.c_str()) << c.first;
        EXPECT_NE(qkCategoryName(first), c.first.c_str()); // a copy, never the caller's string
        // Interning an already interned name returns its id, and qkFindCategory finds it without
        // adding one.
        EXPECT_EQ(qkInternCategory(qkCategoryName(first)), first);
        EXPECT_EQ(qkFindCategory(c.first.c_str()), first);
    }
    EXPECT_EQ(qkInternCategory(nullptr), 0u);
    EXPECT_EQ(qkFindCategory("never made into a category"), 0u);
    // Id 0 and ids past QK_CATEGORY_SLOTS name nothing.
    EXPECT_EQ(qkCategoryName(0), nullptr);
    EXPECT_EQ(qkCategoryName(QK_CATEGORY_SLOTS + 1), nullptr);
}

TEST(HeapCategoryNames, ThreadsInterningTheSameNamesAgree)
{
    constexpr int kThreads = 4;
    constexpr int kNames = 64;
    // Four threads intern the same 64 names at once; each name must get one id across all threads,
    // and the 64 names 64 different ids.
    std::vector<std::vector<uint32_t>> ids(kThreads, std::vector<uint32_t>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [t, &ids]()
            {
                for (int i = 0; i < kNames; ++i)
                {
                    std::string name = "thread shared " + std::to_string(i);
                    ids[t][i] = qkInternCategory(name.c_str());
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> distinct;
    for (int i = 0; i < kNames; ++i)
    {
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(ids[t][i], ids[0][i]) << i;
        distinct.insert(ids[0][i]);
        EXPECT_EQ(qkCategoryName(ids[0][i]), "thread shared " + std::to_string(i));
    }
    EXPECT_EQ(distinct.size(), size_t(kNames));
}

TEST_F(MemoryTest, DelayedFreeRunsOnTheSecondFlush)
{
    // Empties the queue first so the count below sees only this test's entry.
    qkProcessDeferredCalls(1);
    AllocDesc delayed = desc;
    delayed.flags |= QK_ALLOC_DELAYED_FREE;
    void* p = qkAllocate(64, &delayed, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(p, nullptr);
    qkFree(p);
    // The delayed free keeps the block live and queues one call.
    EXPECT_EQ(liveAllocations(), 1u);
    EXPECT_EQ(qkGetPendingDeferredCalls(), 1u);
    // The first flush does not run it; the block goes only on the second.
    qkFlushDeferredCalls();
    EXPECT_EQ(liveAllocations(), 1u);
    qkFlushDeferredCalls();
    EXPECT_EQ(liveAllocations(), 0u);
    EXPECT_EQ(qkGetPendingDeferredCalls(), 0u);
}

// Counts callback runs; the test resets it before queuing.
int gCallbackRuns = 0;
int countingCallback(void* pointer, void* argument)
{
    ++gCallbackRuns;
    return argument != nullptr; // non-zero: the queue frees the pointer too
}

TEST_F(MemoryTest, DeferredCallbacks)
{
    qkProcessDeferredCalls(1);
    gCallbackRuns = 0;
    // A null pointer is refused with 0.
    EXPECT_EQ(qkDeferCall(nullptr, countingCallback, nullptr, 0), 0);
    static int keep;
    void* freed = qkAllocate(32, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
    // With a null argument the callback runs but `keep` is not freed; the next entry's non-null
    // argument makes the queue free `freed`.
    EXPECT_EQ(qkDeferCall(&keep, countingCallback, nullptr, 0), 1);
    EXPECT_EQ(qkDeferCall(freed, countingCallback, &keep, 0), 1);
    // Like delayed frees, callbacks run only on the second flush.
    qkFlushDeferredCalls();
    EXPECT_EQ(gCallbackRuns, 0);
    qkFlushDeferredCalls();
    EXPECT_EQ(gCallbackRuns, 2);
    EXPECT_EQ(liveAllocations(), 0u);
    // More than one chunk of entries drains completely.
    for (int i = 0; i < 200; ++i)
        qkDeferCall(&keep, countingCallback, nullptr, 0);
    // 200 entries need more than one chunk; processing drains them all, 2 + 200 = 202 runs in
    // total.
    qkProcessDeferredCalls(1);
    EXPECT_EQ(gCallbackRuns, 202);
    EXPECT_EQ(qkGetPendingDeferredCalls(), 0u);
}

TEST_F(MemoryTest, HeapWordsNameOnlyLiveHeaps)
{
    EXPECT_EQ(qkHeapFromWord(qkHeapWord(heap)), heap);
    EXPECT_EQ(qkHeapFromWord(0x12345678u), nullptr);
    // A word of the magic with index 19 shifted left by 2 gives whatever qkGetHeap(19) gives;
    // index 40 names no heap.
    EXPECT_EQ(qkHeapFromWord(QK_HEAP_WORD_MAGIC | (19u << 2)), qkGetHeap(19));
    EXPECT_EQ(qkHeapFromWord(QK_HEAP_WORD_MAGIC | (40u << 2)), nullptr);
}

TEST_F(MemoryTest, SanitizerBuildsKeepBookkeepingForSystemBlocks)
{
    // In this mode blocks stay in the heap's bookkeeping: size 100 reported, one live allocation,
    // and 128 used bytes for the 100 requested.
    qkSetHeapSystemBlocks(heap, 1);
    void* p = qkAllocate(100, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qkHeapFromPointer(p), heap);
    EXPECT_EQ(qkGetAllocationSize(p), 100u);
    EXPECT_EQ(liveAllocations(), 1u);
    EXPECT_EQ(usedBytes(), 128u);
    qkFree(p);
    EXPECT_EQ(liveAllocations(), 0u);
    EXPECT_EQ(usedBytes(), 0u);
}

TEST_F(MemoryTest, DelayedFreesFromSeveralThreadsWhileFlushing)
{
    qkProcessDeferredCalls(1);
    AllocDesc delayed = desc;
    delayed.flags |= QK_ALLOC_DELAYED_FREE;
    // Counts threads still working; the main thread flushes until it reaches 0, so frees are
    // queued while flushes run.
    std::atomic<int> running{4};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]()
            {
                for (int i = 0; i < 200; ++i)
                    if (void* p = qkAllocate(32, &delayed, QK_KIND_RAW, 0, __FILE__, __LINE__, 0))
                        qkFree(p);
                --running;
            });
    while (running.load() > 0)
        qkFlushDeferredCalls();
    for (std::thread& thread : threads)
        thread.join();
    // A final full pass drains what the last flushes left.
    qkProcessDeferredCalls(1);
    EXPECT_EQ(qkGetPendingDeferredCalls(), 0u);
    EXPECT_EQ(liveAllocations(), 0u);
}

int gHookCalls = 0;
// Returns its user pointer as the allocation's result, so a failed request hands back &fallback.
void* outOfMemory(size_t, const AllocDesc*, int, uint32_t, const char*, int, void* user)
{
    ++gHookCalls;
    return user;
}

TEST_F(MemoryTest, FailureHooksAndRetryOverOtherHeaps)
{
    uint32_t otherHash = qkCreateHeap("memory test other", nullptr, 256 * 1024, 0x1, 0, 0, 0);
    KernelHeap* other = qkFindHeap(otherHash);
    ASSERT_NE(other, nullptr);
    static int fallback;
    gHookCalls = 0;
    qkSetOutOfMemoryHook(outOfMemory, &fallback);
    // 128 KiB cannot fit the 64 KiB heap, so the hook runs once and its return becomes the result.
    EXPECT_EQ(qkAllocate(128 * 1024, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0), &fallback);
    EXPECT_EQ(gHookCalls, 1);
    AllocDesc noRetry = desc;
    noRetry.flags |= QK_ALLOC_NO_RETRY;
    // NO_RETRY skips the hook altogether and returns nullptr.
    EXPECT_EQ(qkAllocate(128 * 1024, &noRetry, QK_KIND_RAW, 0, __FILE__, __LINE__, 0), nullptr);
    EXPECT_EQ(gHookCalls, 1);
    qkSetOutOfMemoryHook(nullptr, nullptr);
    // With the hook removed and retrying on, the 256 KiB heap serves the request.
    qkSetRetryOtherHeaps(1);
    void* elsewhere = qkAllocate(128 * 1024, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
    qkSetRetryOtherHeaps(0);
    ASSERT_NE(elsewhere, nullptr);
    EXPECT_EQ(qkHeapFromPointer(elsewhere), other);
    qkFree(elsewhere);
    qkDestroyHeap(other);
}

TEST_F(MemoryTest, BlockHeaderKeepsKindTagCategoryAndMarks)
{
    // Heap blocks, so the header checked below lies in the heap's memory.
    qkSetHeapSystemBlocks(heap, 0);
    AllocDesc marked{heap, "Marked", QK_ALLOC_LOCK | QK_ALLOC_MARK, 0x42, QK_PLACE_BEST, nullptr};
    void* p = qkAllocate(40, &marked, QK_KIND_OBJECT, 0, __FILE__, __LINE__, 0);
    ASSERT_NE(p, nullptr);
    BlockHeader* block = qkBlockFromUser(p);
    EXPECT_EQ(block->flags, 0x01 | 0x02 | 0x40);
    EXPECT_EQ(block->tag, 0x42);
    EXPECT_STREQ(qkCategoryName(block->category), "Marked");
    EXPECT_EQ(block->heapWord, qkHeapWord(heap));
    // offset is the header's distance from the start of the heap's memory.
    EXPECT_EQ(block->offset, uint32_t(reinterpret_cast<uint8_t*>(block) - heap->memory));
    // Marking sets 0x80 in the header flags; unmarking clears it again.
    heap->ops->mark(p);
    EXPECT_EQ(block->flags & 0x80, 0x80);
    heap->ops->unmark(p);
    EXPECT_EQ(block->flags & 0x80, 0);
    // blockSize with 1 reports the 40 bytes asked for.
    EXPECT_EQ(heap->ops->blockSize(p, 1), 40u);
    qkFree(p);
}

TEST_F(MemoryTest, CategoryStatisticsCountLiveBlocksByName)
{
    for (int systemBlocks = 0; systemBlocks < 2; ++systemBlocks)
    {
        qkSetHeapSystemBlocks(heap, systemBlocks);
        // Same text at another address must count in the same category.
        std::string sameText = "Package Data"; // another address, same text
        AllocDesc data{heap, "Package Data", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        AllocDesc copy{heap, sameText.c_str(), QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        AllocDesc other{heap, "Package Header", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
        void* a = qkAllocate(100, &data, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        void* b = qkAllocate(200, &copy, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        void* c = qkAllocate(60, &other, QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
        ASSERT_TRUE(a && b && c);
        HeapCategoryStats stats{};
        ASSERT_EQ(qkGetCategoryStats("Package Data", &stats, heap), 1);
        EXPECT_EQ(stats.blocks, 2u) << systemBlocks;
        // Bytes include each block's header.
        EXPECT_GE(stats.bytes, 100u + 200u + 2 * QK_BLOCK_HEADER) << systemBlocks;
        uint32_t dataBytes = stats.bytes;
        ASSERT_EQ(qkGetCategoryStats("Package Header", &stats, heap), 1);
        EXPECT_EQ(stats.blocks, 1u);
        // The two categories together account for every used byte, so no block is counted twice or
        // missed.
        EXPECT_EQ(dataBytes + stats.bytes, usedBytes()) << systemBlocks; // every used byte is counted once
        qkFree(a);
        qkFree(b);
        qkFree(c);
        // After the frees the category is still found, with zero blocks and bytes.
        ASSERT_EQ(qkGetCategoryStats("Package Data", &stats, heap), 1);
        EXPECT_EQ(stats.blocks, 0u);
        EXPECT_EQ(stats.bytes, 0u);
    }
    HeapCategoryStats stats{};
    // A null name is refused.
    EXPECT_EQ(qkGetCategoryStats(nullptr, &stats, heap), 0);
}

TEST(HeapLifetime, RegionTableInsideTheHeapIsNotALiveBlock)
{
    uint32_t hash = qkCreateHeap("region table heap", nullptr, 1 << 20, 1, 4, 0, 0);
    KernelHeap* heap = qkFindHeap(hash);
    ASSERT_NE(heap, nullptr);
#ifdef KORVO_SANITIZER
    EXPECT_EQ(qkUserWord(heap->regionOrder), 0u); // sanitizer builds: a process block
#else
    EXPECT_EQ(qkUserWord(heap->regionOrder), qkHeapWord(heap)); // a block of the heap itself
#endif
    HeapInfo info{};
    ASSERT_EQ(qkGetHeapInfo(heap, &info), 1);
    EXPECT_EQ(info.allocations, 1u); // the region table
    uint8_t* memory = heap->memory;
    qkDestroyHeap(heap);
    EXPECT_EQ(qkFindHeap(hash), nullptr);
    // The reservation went back to the system: the page is no longer mapped.
    unsigned char resident = 0;
    long pageSize = sysconf(_SC_PAGESIZE);
    // Rounds down to the page start; mincore failing with ENOMEM there shows the range is
    // unmapped.
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(memory) & ~uintptr_t(pageSize - 1));
    EXPECT_EQ(mincore(page, size_t(pageSize), &resident), -1);
    EXPECT_EQ(errno, ENOMEM);
}

TEST(MemoryStartUp, DefaultHeapServesGlobalNewAndSurvivesShutdown)
{
    // The memory system must be down when this test starts.
    ASSERT_EQ(qkGetDefaultHeap(), nullptr);
    // Made before the heaps exist, so it comes from the process allocator, yet the engine's delete
    // frees it later.
    int* before = new int(1); // process allocator before the heaps exist
    EXPECT_EQ(qkHeapFromPointer(before), nullptr);
    ASSERT_EQ(qkInitMemory(nullptr, 8 * 1024 * 1024, 0, 0), 1);
    KernelHeap* heap = qkGetDefaultHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(qkGetCurrentHeap(), heap);
    // The default heap is named "default" and becomes the current heap.
    EXPECT_EQ(heap, qkFindHeap(qkNameHash("default")));
    int* during = new int(2);
    EXPECT_EQ(qkHeapFromPointer(during), heap);
    EXPECT_EQ(qkAllocScratchBuffer(), 1);
    // The scratch buffer is 128-byte aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(qkGetScratchBuffer()) % 128, 0u);
    qkFreeScratchBuffer();
    // Regions are enabled on the default heap.
    EXPECT_EQ(qkEnableRegions(1, heap), 0);
    delete before;
    int* late = new int(3);
    // Blocks made during the heap's life are deleted after shut-down and must not crash.
    qkShutdownMemory();
    EXPECT_EQ(qkGetDefaultHeap(), nullptr);
    delete during; // after shut-down: must not crash
    delete late;
}

// A host library called from the platform layer (the GL driver compiling a shader) keeps some blocks until
// it unloads: they must never count in (or outlive) an engine heap.
TEST(MemoryStartUp, GlobalNewInsideAForeignCallTakesProcessBlocks)
{
    ASSERT_EQ(qkGetDefaultHeap(), nullptr);
    ASSERT_EQ(qkInitMemory(nullptr, 8 * 1024 * 1024, 0, 0), 1);
    KernelHeap* heap = qkGetDefaultHeap();
    HeapInfo before{};
    ASSERT_EQ(qkGetHeapInfo(heap, &before), 1);
    std::string* foreign = nullptr;
    int* nested = nullptr;
    {
        // Scopes nest; global new inside either one gets a process block.
        plForeignCallScope outer;
        {
            plForeignCallScope inner;
            nested = new int(1);
        }
        foreign = new std::string(64, 'x');
    }
    int* ours = new int(2);
    EXPECT_EQ(qkHeapFromPointer(nested), nullptr);
    EXPECT_EQ(qkHeapFromPointer(foreign), nullptr);
    EXPECT_EQ(qkHeapFromPointer(ours), heap); // the scope ended with the call
    HeapInfo during{};
    ASSERT_EQ(qkGetHeapInfo(heap, &during), 1);
    // Only `ours` adds an allocation to the default heap.
    EXPECT_EQ(during.allocations, before.allocations + 1);
    delete nested; // freed outside the call, by the engine's delete
    delete foreign;
    delete ours;
    HeapInfo after{};
    ASSERT_EQ(qkGetHeapInfo(heap, &after), 1);
    EXPECT_EQ(after.allocations, before.allocations);
    qkShutdownMemory();
}

TEST(MemoryStartUp, DebugMemoryHeapServesTheDebuggingDescriptor)
{
    ASSERT_EQ(qkGetDefaultHeap(), nullptr);
    // Set before qkInitMemory so the debug heap is carved from the total.
    qkSetDebugMemorySize(256 * 1024);
    ASSERT_EQ(qkInitMemory(nullptr, 4 * 1024 * 1024, 0, 1), 1);
    KernelHeap* debug = qkGetDebugHeap();
    ASSERT_NE(debug, nullptr);
    HeapInfo info{};
    ASSERT_EQ(qkGetHeapInfo(debug, &info), 1);
    EXPECT_STREQ(info.name, "Debug memory");
    EXPECT_EQ(info.flags & QK_HEAP_DEBUG, uint32_t(QK_HEAP_DEBUG));
    EXPECT_EQ(info.size, 256u * 1024);
    ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &info), 1);
    // The default heap gets the rest: 4 MiB minus 256 KiB.
    EXPECT_EQ(info.size, 4u * 1024 * 1024 - 256 * 1024);
    EXPECT_EQ(info.strategy, 1u);
    // The debugging descriptor points at the debug heap while it lives.
    EXPECT_EQ(qkAllocDesc(QK_AD_DEBUGGING)->heap, debug);
    void* p = qkAllocate(64, qkAllocDesc(QK_AD_DEBUGGING), QK_KIND_RAW, 0, __FILE__, __LINE__, 0);
    EXPECT_EQ(qkHeapFromPointer(p), debug);
    qkFree(p);
    qkShutdownMemory();
    // Reset so later start-ups make no debug heap; after shut-down the descriptor names no heap.
    qkSetDebugMemorySize(0);
    EXPECT_EQ(qkAllocDesc(QK_AD_DEBUGGING)->heap, nullptr);
    EXPECT_EQ(qkGetDebugHeap(), nullptr);
}

} // namespace

// Objects made through qkNewTagged share the default heap with every other thread's blocks: the heap's lock
// is taken whatever flags the caller passes.
TEST(NewTagged, ObjectsShareTheDefaultHeapWithAnotherThread)
{
    // Needs the memory system down; skips otherwise.
    if (qkGetDefaultHeap())
        GTEST_SKIP() << "another test's heaps are up";
    ASSERT_EQ(qkInitMemory(nullptr, 4u << 20, 0, 0), 1);
    HeapInfo before{}, after{};
    ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &before), 1);
    DefaultHeapChurn other;
    int failures = 0;
    void* held[4] = {};
    for (int round = 0; round < 40000; ++round)
    {
        // Four slots rotate, each freed before it is refilled, so the first round frees null.
        void*& slot = held[round % 4];
        qkFree(slot);
        // Sizes cycle from 48 to 588 in steps of 90.
        slot = qkNewTagged(48 + (round % 7) * 90, "test", __LINE__, 0, 0, 0);
        failures += slot ? 0 : 1;
    }
    for (void* p : held)
        qkFree(p);
    // The churn is stopped before the final counts are read.
    other.Stop();
    ASSERT_EQ(qkGetHeapInfo(qkGetDefaultHeap(), &after), 1);
    qkShutdownMemory();
    EXPECT_EQ(failures, 0);
    // With every block freed, allocation count and used bytes return to where they started.
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.used, before.used);
}
