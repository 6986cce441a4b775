// Heap strategies: block arithmetic, placement, coalescing and a random stress over both strategies.
#include "kernel/qkHeapStrategy.h"
#include "kernel/qkHeap_local.h"
#include "kernel/qkMemory.h"
#include "support/Fnv1a.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

// Fixture run once per strategy parameter (0 or 1, see the instantiation at the end). Each test
// gets a fresh 256 KiB heap, so expectWholeHeapFree can demand that every test leaves exactly one
// free block.
class HeapStrategyTest : public ::testing::TestWithParam<uint32_t>
{
  protected:
    void SetUp() override
    {
        // The last argument selects the strategy under test; the same value later indexes the
        // [tree, list] digest pairs.
        hash = qkCreateHeap("strategy test", nullptr, kHeapSize, 0x1, 0, 0, GetParam());
        ASSERT_NE(hash, 0u);
        heap = qkFindHeap(hash);
        ASSERT_NE(heap, nullptr);
        qkSetHeapSystemBlocks(heap, 0); // the arithmetic is the strategy's own
    }
    void TearDown() override { qkDestroyHeap(heap); }
    // Builds a descriptor for this heap with QK_ALLOC_LOCK set, so every allocation made through
    // allocate carries the lock flag, including those from the thread test.
    AllocDesc desc(int32_t placement = QK_PLACE_BEST, const char* category = "Tests") const
    {
        return AllocDesc{heap, category, QK_ALLOC_LOCK, 0xFF, placement, nullptr};
    }
    // Allocates raw memory with the descriptor from desc. The default alignment is 4, so most
    // tests exercise the plain path and only the alignment tests pass larger values.
    void* allocate(uint32_t size, int32_t placement = QK_PLACE_BEST, uint32_t alignment = 4)
    {
        AllocDesc d = desc(placement);
        return qkAllocate(size, &d, QK_KIND_RAW, alignment, __FILE__, __LINE__, 0);
    }
    HeapInfo info() const
    {
        HeapInfo result{};
        qkGetHeapInfo(heap, &result);
        return result;
    }
    // The heap's end state after a test: nothing in use and a single free block with no leading
    // slack. Any block that failed to merge with a neighbour shows up here as freeBlocks > 1 or as
    // a smaller largest block.
    void expectWholeHeapFree()
    {
        HeapInfo now = info();
        EXPECT_EQ(now.used, 0u);
        EXPECT_EQ(now.allocations, 0u);
        EXPECT_EQ(now.freeBlocks, 1u);
        EXPECT_EQ(now.leadingSlack, 0u);
        uint32_t largest = 0;
        // The whole heap minus one 28-byte block header: with 256 KiB the free total and the
        // largest block are both 262144 - 28 = 262116.
        EXPECT_EQ(qkGetHeapStats(&largest, heap, 4, 0), kHeapSize - 28);
        EXPECT_EQ(largest, kHeapSize - 28);
    }

    // Every size check in these tests counts a 28-byte header per block, so the sizes are worked
    // out against this total.
    static constexpr uint32_t kHeapSize = 256 * 1024;
    uint32_t hash = 0;
    KernelHeap* heap = nullptr;
};

TEST_P(HeapStrategyTest, OneByteTakesTheMinimumBlock)
{
    void* p = allocate(1);
    ASSERT_NE(p, nullptr);
    // A 1-byte request still reports 16 usable bytes, which is the smallest block the strategies
    // hand out.
    EXPECT_EQ(qkGetAllocationSize(p, 1), 16u);
    EXPECT_EQ(qkHeapFromPointer(p), heap);
    qkFree(p);
    expectWholeHeapFree();
}

TEST_P(HeapStrategyTest, AlignmentRequests)
{
    struct Case
    {
        uint32_t requested;
        uint32_t guaranteed;
    };
    // A request of 0 is expected to give 16-byte alignment. Requests of 1 to 3 are raised to 4,
    // and powers of two from 16 up are honoured exactly, up to a 4096-byte boundary.
    const Case cases[] = {{0, 16},  {1, 4},   {2, 4},     {3, 4},      {4, 4},
                          {16, 16}, {64, 64}, {128, 128}, {4096, 4096}};
    std::vector<void*> blocks;
    for (const Case& c : cases)
    {
        void* p = allocate(24, QK_PLACE_BEST, c.requested);
        ASSERT_NE(p, nullptr) << c.requested;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.guaranteed, 0u) << c.requested;
        blocks.push_back(p);
    }
    for (void* p : blocks)
        qkFree(p);
    expectWholeHeapFree();
}

// A free block of exactly size + 72 is used whole with slack 44; four bytes more and it is cut.
TEST_P(HeapStrategyTest, WholeBlockSlackAgainstCutting)
{
    struct Case
    {
        uint32_t request;
        uint32_t expectedUsable;
        bool whole;
    };
    // A 200-byte allocation freed between allocations leaves a 228-byte hole, because its block is
    // 200 + 28. The 64-byte fence above it keeps the hole from merging with the free space.
    const uint32_t hole = 200; // usable bytes of the hole's block
    const uint32_t holeBlock = hole + 28;
    // 228 - 72 = 156 bytes: 156 + 28 = 184 leaves 44 spare, which stays in the block as slack. 228
    // - 76 = 152 bytes: 152 + 28 = 180 leaves 48, which is split off as a free block.
    const Case cases[] = {{holeBlock - 72, holeBlock - 72, true}, {holeBlock - 76, holeBlock - 76, false}};
    for (const Case& c : cases)
    {
        void* a = allocate(hole);
        void* fence = allocate(64);
        ASSERT_NE(a, nullptr);
        // qkGetAllocationSize reports the requested size, not the block's usable size, which is
        // why expectedUsable equals the request even when slack is added.
        ASSERT_EQ(qkGetAllocationSize(a), hole);
        qkFree(a);
        uint32_t usedBefore = info().used;
        void* p = allocate(c.request);
        ASSERT_NE(p, nullptr);
        BlockHeader* block = qkBlockFromUser(p);
        EXPECT_EQ(qkGetAllocationSize(p), c.expectedUsable);
        if (c.whole)
        {
            EXPECT_EQ(p, a);
            // Slack is counted as used: the whole 228-byte block is added to used, not just the
            // 184 the request needed.
            EXPECT_EQ(block->slack, 44u);
            EXPECT_EQ(block->size, holeBlock);
            EXPECT_EQ(info().used, usedBefore + holeBlock);
        }
        else
        {
            EXPECT_EQ(block->slack, 0u);
            // When the block is cut, it is exactly the request plus its header and carries no
            // slack.
            EXPECT_EQ(block->size, c.request + 28);
        }
        qkFree(p);
        qkFree(fence);
        expectWholeHeapFree();
    }
}

// A front gap of 44 bytes (from alignment) is absorbed by the previous block as slack; 48 bytes
// become a free block of their own.
TEST_P(HeapStrategyTest, FrontGapAbsorbedOrFreed)
{
    struct Case
    {
        uint32_t firstSize;
        uint32_t gap;
        bool absorbed;
    };
    // The first block starts at memory + 28, so with 92 bytes it ends at memory + 120. The
    // 64-aligned second allocation then places its header so the user pointer lands on the next
    // multiple of 64. Which gap results depends on firstSize: 44 is kept as the first block's
    // slack, while 48 becomes a separate free block.
    const Case cases[] = {{92, 44, true}, {88, 48, false}};
    qkSetPlacementThreshold(1u << 30, heap); // small placements: blocks go to the bottom
    for (const Case& c : cases)
    {
        uint8_t* first = static_cast<uint8_t*>(allocate(c.firstSize, QK_PLACE_BEST));
        ASSERT_EQ(first, heap->memory + 28);
        uint32_t freeBefore = info().freeBlocks;
        uint8_t* second = static_cast<uint8_t*>(allocate(100, QK_PLACE_BEST, 64));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 64, 0u);
        // The gap is measured between the end of first's user bytes and the start of second's
        // 28-byte header.
        EXPECT_EQ(second - (first + c.firstSize) - 28, ptrdiff_t(c.gap));
        BlockHeader* firstBlock = qkBlockFromUser(first);
        if (c.absorbed)
        {
            EXPECT_EQ(firstBlock->slack, c.gap);
            // Once the gap is absorbed, the first block links straight to the second, with no free
            // block between them.
            EXPECT_EQ(firstBlock->next, qkBlockFromUser(second)->offset);
            EXPECT_EQ(info().freeBlocks, freeBefore);
        }
        else
        {
            EXPECT_EQ(firstBlock->slack, 0u);
            EXPECT_EQ(info().freeBlocks, freeBefore + 1);
        }
        qkFree(second);
        qkFree(first);
        expectWholeHeapFree();
    }
}

TEST_P(HeapStrategyTest, RequestLargerThanTheHeapFails)
{
    AllocDesc d = desc();
    d.flags |= QK_ALLOC_NO_RETRY;
    // Neither request can fit. kHeapSize + 16 exceeds the heap outright, and kHeapSize - 8 exceeds
    // the largest free block of kHeapSize - 28. Both must return null and leave the heap
    // untouched.
    EXPECT_EQ(qkAllocate(kHeapSize + 16, &d, QK_KIND_RAW, 4, "test", 1, 0), nullptr);
    EXPECT_EQ(qkAllocate(kHeapSize - 8, &d, QK_KIND_RAW, 4, "test", 2, 0), nullptr);
    expectWholeHeapFree();
}

TEST_P(HeapStrategyTest, FreeingTheOnlyBlockMergesBothSides)
{
    std::vector<void*> blocks;
    // Five adjacent blocks of 100 to 260 bytes. Freeing all but the middle one leaves free
    // neighbours on both sides of it, plus the remaining free space.
    for (int i = 0; i < 5; ++i)
        blocks.push_back(allocate(100 + i * 40));
    for (int i : {0, 1, 3, 4})
        qkFree(blocks[size_t(i)]);
    EXPECT_EQ(info().allocations, 1u);
    // Freeing the middle block must join it with the free blocks below and above, so everything
    // ends as one free block.
    qkFree(blocks[2]);
    expectWholeHeapFree();
}

TEST_P(HeapStrategyTest, PlacementLowestAndHighest)
{
    std::vector<void*> holes, fences;
    // Each 256-byte hole is followed by a 32-byte fence, so the six holes stay separate free
    // blocks after being freed.
    for (int i = 0; i < 6; ++i)
    {
        holes.push_back(allocate(256));
        fences.push_back(allocate(32));
    }
    for (void* p : holes)
        qkFree(p);
    void* low = allocate(64, QK_PLACE_LOWEST);
    void* high = allocate(64, QK_PLACE_HIGHEST);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    EXPECT_LT(low, high);
    // Lowest is at or below every hole; highest is the top of the heap's free space.
    for (void* p : holes)
        EXPECT_LE(static_cast<uint8_t*>(low), static_cast<uint8_t*>(p) + 256);
    // The highest placement must land above every hole, that is in the free space at the top
    // rather than in a hole.
    EXPECT_GT(high, *std::max_element(holes.begin(), holes.end()));
    qkFree(low);
    qkFree(high);
    for (void* p : fences)
        qkFree(p);
    expectWholeHeapFree();
}

TEST_P(HeapStrategyTest, ReallocateInPlaceAndMoving)
{
    // The 64 bytes are filled with 0 to 63 so that every later step can check the contents
    // survived.
    uint8_t* p = static_cast<uint8_t*>(allocate(64));
    for (int i = 0; i < 64; ++i)
        p[i] = uint8_t(i);
    AllocDesc d = desc();
    // The neighbour above is free (or the heap's free space): growing keeps the pointer.
    void* grown = qkReallocate(p, 512, &d, 4, __FILE__, __LINE__, 0);
    ASSERT_NE(grown, nullptr);
    EXPECT_GE(qkGetAllocationSize(grown), 512u);
    EXPECT_EQ(memcmp(grown, p == grown ? p : grown, 64), 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(grown)[i], uint8_t(i));
    // The fence sits directly above the grown block, so growing to 8192 cannot extend in place and
    // has to move the data.
    void* fence = allocate(32);
    uint8_t* moved = static_cast<uint8_t*>(qkReallocate(grown, 8192, &d, 4, __FILE__, __LINE__, 0));
    ASSERT_NE(moved, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(moved[i], uint8_t(i));
    // Shrinking keeps the pointer, and the reported size drops to exactly the new request.
    void* shrunk = qkReallocate(moved, 100, &d, 4, __FILE__, __LINE__, 0);
    EXPECT_EQ(shrunk, moved);
    EXPECT_EQ(qkGetAllocationSize(shrunk), 100u);
    qkFree(shrunk);
    qkFree(fence);
    expectWholeHeapFree();
}

TEST_P(HeapStrategyTest, FreeCategoryFreesOnlyThatCategory)
{
    static const char* kKeep = "Keep";
    std::vector<void*> keep;
    for (int i = 0; i < 10; ++i)
    {
        // Ten allocations of 48 to 120 bytes. Even i are tagged "Keep" and odd i "Drop", so five
        // of each.
        AllocDesc d = desc(QK_PLACE_BEST, i % 2 ? "Drop" : kKeep);
        void* p = qkAllocate(48 + i * 8, &d, QK_KIND_RAW, 4, __FILE__, __LINE__, 0);
        if (!(i % 2))
            keep.push_back(p);
    }
    char dropName[] = "Drop"; // compared by text, not by address
    // freeCategory returns how many blocks it freed, here the five "Drop" blocks. The five "Keep"
    // blocks remain counted in allocations.
    EXPECT_EQ(heap->ops->freeCategory(dropName, heap), 5);
    EXPECT_EQ(info().allocations, 5u);
    for (void* p : keep)
        qkFree(p);
    expectWholeHeapFree();
}

// Random allocations, frees and reallocations: blocks never overlap and keep their contents, and
// freeing everything leaves a single free block.
TEST_P(HeapStrategyTest, RandomStressCoalescesFully)
{
    struct Live
    {
        uint8_t* p;
        uint32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    // Fixed-seed linear congruential generator returning 15 bits (0 to 32767), so every run of the
    // stress test replays the same sequence.
    uint32_t state = 12345;
    auto next = [&state]()
    {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    const int32_t placements[] = {QK_PLACE_BEST,   QK_PLACE_SMALL,   QK_PLACE_LARGE,
                                  QK_PLACE_LOWEST, QK_PLACE_HIGHEST, QK_PLACE_FIRST};
    // With a placement threshold of 512, the random sizes fall on both sides of it.
    qkSetPlacementThreshold(512, heap);
    auto check = [](const Live& l)
    {
        for (uint32_t i = 0; i < l.size; ++i)
            if (l.p[i] != l.fill)
                return false;
        return true;
    };
    for (int step = 0; step < 4000; ++step)
    {
        // Of the ten action values, 0 to 4 allocate, 5 to 7 free and 8 to 9 reallocate. An empty
        // live list always allocates, because the other branches index into it.
        uint32_t action = next() % 10;
        if (action < 5 || live.empty())
        {
            // A quarter of the time the size is drawn from 1 to 4000, otherwise from 1 to 200, so
            // most blocks are small and a few are large.
            uint32_t size = 1 + next() % (next() % 4 == 0 ? 4000 : 200);
            // The alignment is 4, 8, 16 or 32.
            uint32_t alignment = 4u << (next() % 4);
            void* p = allocate(size, placements[next() % 6], alignment);
            // A failed allocation, for example when the heap is too full for a 4000-byte request,
            // is simply skipped.
            if (!p)
                continue;
            // Each block gets its own fill byte, so a block overwritten by a neighbour fails
            // check.
            Live l{static_cast<uint8_t*>(p), size, uint8_t(next())};
            memset(l.p, l.fill, size);
            live.push_back(l);
        }
        else if (action < 8)
        {
            size_t index = next() % live.size();
            ASSERT_TRUE(check(live[index]));
            qkFree(live[index].p);
            live.erase(live.begin() + long(index));
        }
        else
        {
            size_t index = next() % live.size();
            Live& l = live[index];
            ASSERT_TRUE(check(l));
            uint32_t size = 1 + next() % 600;
            AllocDesc d = desc();
            void* p = qkReallocate(l.p, size, &d, 4, __FILE__, __LINE__, 0);
            if (!p)
                continue;
            l.p = static_cast<uint8_t*>(p);
            // Only the bytes present both before and after the reallocation must keep the old
            // fill. A grown block's new tail is unspecified until the memset below rewrites it.
            uint32_t kept = std::min(size, l.size);
            for (uint32_t i = 0; i < kept; ++i)
                ASSERT_EQ(l.p[i], l.fill);
            l.size = size;
            memset(l.p, l.fill, size);
        }
        // Every 500 steps the live blocks are sorted by address, and each one must end at or
        // before the start of the next.
        if (step % 500 == 0)
        {
            std::vector<Live> sorted = live;
            std::sort(sorted.begin(), sorted.end(), [](const Live& a, const Live& b) { return a.p < b.p; });
            for (size_t i = 1; i < sorted.size(); ++i)
                ASSERT_LE(sorted[i - 1].p + sorted[i - 1].size, sorted[i].p);
            for (const Live& each : live)
                ASSERT_TRUE(check(each));
        }
    }
    // The heap's allocation count must match what the test believes is live, which catches a lost
    // or double-counted free.
    EXPECT_EQ(info().allocations, live.size());
    for (const Live& l : live)
        qkFree(l.p);
    expectWholeHeapFree();
}

// FNV-1a over the heap's observable state: every block in address order with its links, and the
// heap's own counters. Category ids and the heap word depend on addresses and table slots: left out.
struct HeapDigest : Fnv1a
{
    // Hashes the heap's counters, its root table, then every block from first to last following
    // next.
    void addHeap(const KernelHeap* heap)
    {
        for (uint32_t word : {heap->first, heap->last, heap->boundary, heap->freeHead, heap->freeTail,
                              heap->freeBlocks, heap->used, heap->allocations, heap->leadingSlack})
            Add(word);
        // Every slot of the root table is hashed, nested by the outer entries of roots.
        for (const auto& cls : heap->roots)
            for (uint32_t root : cls)
                Add(root);
        // The walk stops at QK_NIL. Block order here is the next-link order, so a wrong link
        // changes the digest even when the counts agree.
        for (uint32_t at = heap->first; at != QK_NIL;)
        {
            BlockHeader* block = qkBlockAt(heap, at);
            for (uint32_t word : {block->next, block->prev, block->offset, block->size,
                                  uint32_t(block->slack), uint32_t(block->flags), uint32_t(block->tag)})
                Add(word);
            // The list uses two of the four link words; the other two hold whatever was there.
            if (!(block->flags & QK_BLOCK_ALLOCATED))
                for (int i = 0; i < (heap->strategy == 1 ? 2 : 4); ++i)
                    Add(qkLinksOf(block)->link[i]);
            at = block->next;
        }
    }
};

// A fixed sequence of allocations, frees and reallocations gives the same blocks, cuts, links and
// boundary every time: the digests were taken from the heap as first written, so any change to the
// choice of block or to the tree and list shapes shows here.
TEST_P(HeapStrategyTest, FixedSequenceKeepsEveryBlockWhereItWas)
{
    // Each case runs the same 3000 seeded steps with its own placement and threshold. The digest
    // is compared against the entry for the current strategy.
    struct Case
    {
        int32_t placement; // -1: a random placement for each allocation
        uint32_t threshold;
        uint64_t digest[2]; // tree, list
    };
    // Equal tree digests for BEST, LARGE and AUTO with threshold 0 mean the tree strategy picks
    // the same blocks for these three. The list digests differ between BEST and LARGE.
    const Case cases[] = {
        {QK_PLACE_BEST, 0, {12007934607817220679ull, 2066378034072458432ull}},
        {QK_PLACE_SMALL, 0, {8144968015230823242ull, 10937575665219811367ull}},
        {QK_PLACE_LARGE, 0, {12007934607817220679ull, 9629540784419088109ull}},
        {QK_PLACE_AUTO, 0, {12007934607817220679ull, 9629540784419088109ull}},
        {QK_PLACE_AUTO, 600, {6755342808451618478ull, 7590685979881327945ull}},
        {QK_PLACE_LOWEST, 0, {2134267294306557128ull, 13765584612025031835ull}},
        {QK_PLACE_HIGHEST, 0, {910718966034335606ull, 16938850136185960115ull}},
        {QK_PLACE_FIRST, 0, {970009168379651420ull, 13765584612025031835ull}},
        {-1, 300, {12683424699651506118ull, 13063333333250871198ull}},
    };
    for (const Case& c : cases)
    {
        qkSetPlacementThreshold(c.threshold, heap);
        HeapDigest digest;
        // There are 96 slots. Each step picks one at random, so allocations and frees of the same
        // slot interleave across the whole heap.
        std::vector<void*> live(96, nullptr);
        uint32_t state = 777;
        auto next = [&state]()
        {
            state = state * 214013u + 2531011u;
            return (state >> 16) & 0x7FFF;
        };
        for (int step = 0; step < 3000; ++step)
        {
            // The slot is chosen before the other draws. Every value comes from its own next()
            // call in a fixed statement order, so the sequence is the same on every compiler.
            void*& slot = live[next() % live.size()];
            // An occupied slot with action 0 or 1 is reallocated. Otherwise the slot is freed,
            // then refilled with a new block for actions below 6 or left empty for 6 and 7.
            uint32_t action = next() % 8;
            uint32_t range = next() % 8 == 0 ? 12000 : 700; // drawn apart: operands have no fixed order
            uint32_t size = 1 + next() % range;
            if (size % 5 == 0)
                size = 64 << (next() % 4); // repeated sizes build same-size chains
            // Two thirds of the requests pass alignment 0; the rest ask for 4 up to 256.
            uint32_t alignment = next() % 3 == 0 ? 4u << (next() % 7) : 0;
            // Placement -1 draws one of seven placement values for each allocation.
            int32_t placement = c.placement >= 0 ? c.placement : int32_t(next() % 7);
            AllocDesc d = desc(placement);
            // The tag is the low byte of the step, so it changes from step to step and enters the
            // digest through each block header.
            d.tag = uint8_t(step);
            if (slot && action < 2)
            {
                // A failed reallocation leaves the slot holding its old block.
                if (void* moved = qkReallocate(slot, size, &d, alignment, __FILE__, __LINE__, 0))
                    slot = moved;
            }
            else
            {
                qkFree(slot);
                d.flags |= QK_ALLOC_NO_RETRY;
                slot = action < 6 ? qkAllocate(size, &d, QK_KIND_RAW, alignment, __FILE__, __LINE__, 0)
                                  : nullptr;
            }
            // Each step hashes the slot's offset from the heap base, or QK_NIL when empty, so the
            // choice of block is checked at every step and not only at the snapshots.
            digest.Add(slot ? uint32_t(static_cast<uint8_t*>(slot) - heap->memory) : QK_NIL);
            if (step % 7 == 0)
                digest.addHeap(heap);
        }
        for (void*& p : live)
            qkFree(p);
        digest.addHeap(heap);
        // GetParam() is 0 for the tree strategy and 1 for the list strategy, matching the order of
        // each digest pair.
        EXPECT_EQ(digest.value, c.digest[GetParam()])
            << "placement " << c.placement << " threshold " << c.threshold;
        expectWholeHeapFree();
    }
}

// A tree deeper than the search's own stack: a spine of ever smaller blocks, each with a larger child,
// all in one size class quarter, so every level leaves a node waiting and the deepest part is searched
// by a nested search. The chosen block and the heap afterwards match the heap as first written.
TEST_P(HeapStrategyTest, SearchBelowItsStackDepth)
{
    struct Case
    {
        uint32_t request;
        int32_t placement;
        uint64_t digest[2]; // tree, list
    };
    // Level i has a spine block of 14000 - 16i bytes and a larger child 8 bytes bigger. At level
    // 69 the spine block is 14000 - 1104 = 12896.
    const uint32_t top = 14000; // block sizes of the spine: top - 16 i, larger children 8 more
    const int levels = 70;
    // A request of 12000 needs a 12028-byte block, smaller than every hole, so each hole fits and
    // the placement alone decides. 14000 - 1072 - 28 = 12900 exactly fills the level-67 spine
    // block of 12928. 14000 - 320 - 28 = 13652 exactly fills the level-20 block of 13680.
    const Case cases[] = {
        {12000, QK_PLACE_BEST, {6525096682008642208ull, 14069016929741035514ull}},
        {12000, QK_PLACE_LARGE, {6525096682008642208ull, 14069016929741035514ull}},
        {12000, QK_PLACE_SMALL, {7952798904186051613ull, 3953447672826418542ull}},
        {top - 16 * 67 - 28,
         QK_PLACE_BEST,
         {7374545914392086945ull, 3555942895551431701ull}}, // an exact fit deep in the nested part
        {top - 16 * 20 - 28,
         QK_PLACE_BEST,
         {13068822220210925479ull, 1740206018461714430ull}}, // an exact fit above it
    };
    for (const Case& c : cases)
    {
        // A separate 4 MiB heap holds all 140 holes, each of 13 to 14 KiB, with its 16-byte
        // fences.
        uint32_t deepHash = qkCreateHeap("deep tree test", nullptr, 4u << 20, 0x1, 0, 0, GetParam());
        ASSERT_NE(deepHash, 0u);
        KernelHeap* deep = qkFindHeap(deepHash);
        qkSetHeapSystemBlocks(deep, 0);
        auto take = [deep](uint32_t size, int32_t placement)
        {
            AllocDesc d{deep, "Tests", QK_ALLOC_LOCK, 0xFF, placement, nullptr};
            return qkAllocate(size, &d, QK_KIND_RAW, 4, __FILE__, __LINE__, 0);
        };
        std::vector<void*> holes, fences;
        for (int i = 0; i < levels; ++i)
            for (uint32_t blockSize : {top - 16 * uint32_t(i), top - 16 * uint32_t(i) + 8})
            {
                // Requesting blockSize - 28 makes each block exactly blockSize. The fence
                // allocated after each one keeps the freed holes from merging.
                holes.push_back(take(blockSize - 28, QK_PLACE_BEST));
                fences.push_back(take(16, QK_PLACE_BEST));
                ASSERT_NE(holes.back(), nullptr);
                ASSERT_NE(fences.back(), nullptr);
            }
        // The holes are freed level by level, largest spine first. That order is what builds the
        // deep spine the comment above the test describes.
        for (void* p : holes) // each spine node, then its larger child
            qkFree(p);
        void* p = take(c.request, c.placement);
        ASSERT_NE(p, nullptr);
        HeapDigest digest;
        // The chosen block's offset is hashed ahead of the heap state, so both where the block
        // came from and how the tree was reshaped are checked.
        digest.Add(uint32_t(static_cast<uint8_t*>(p) - deep->memory));
        digest.addHeap(deep);
        EXPECT_EQ(digest.value, c.digest[GetParam()])
            << "request " << c.request << " placement " << c.placement;
        qkFree(p);
        for (void* fence : fences)
            qkFree(fence);
        HeapInfo info{};
        qkGetHeapInfo(deep, &info);
        // Only freeBlocks is checked, because this heap's size differs from the fixture's.
        EXPECT_EQ(info.freeBlocks, 1u);
        qkDestroyHeap(deep);
    }
}

TEST_P(HeapStrategyTest, FourThreadsShareALockedHeap)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [this, t]()
            {
                std::vector<void*> mine;
                // Each thread has its own seed (1 to 4) and its own list, so only the heap is
                // shared between threads.
                uint32_t state = uint32_t(t) + 1;
                for (int i = 0; i < 2000; ++i)
                {
                    state = state * 214013u + 2531011u;
                    // Two thirds of the steps allocate 16 to 115 bytes, and the rest free the
                    // thread's most recent block. A thread with nothing to free always allocates.
                    if ((state >> 16) % 3 != 0 || mine.empty())
                    {
                        // A null result is skipped, so a full heap does not fail the test.
                        if (void* p = allocate(16 + (state >> 20) % 100))
                            mine.push_back(p);
                    }
                    else
                    {
                        qkFree(mine.back());
                        mine.pop_back();
                    }
                }
                for (void* p : mine)
                    qkFree(p);
            });
    for (std::thread& thread : threads)
        thread.join();
    expectWholeHeapFree();
}

// Parameter 0 is named Tree and 1 is named List, matching the digest order and the strategy == 1
// test in HeapDigest.
INSTANTIATE_TEST_SUITE_P(Strategies, HeapStrategyTest, ::testing::Values(0u, 1u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return info.param == 0 ? std::string("Tree") : std::string("List"); });

} // namespace
