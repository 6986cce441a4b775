// Heap allocator strategies: size-class trees and the address-ordered list, sharing carve and free.
#include "kernel/qkHeapStrategy.h"

#include "kernel/qkDeferredCall.h"
#include "kernel/qkHeap_local.h"
#include "kernel/qkNameHash.h"

#include <cstring>

namespace
{

// Example: 13 becomes 16, and 16 stays 16.
inline uint32_t roundUp4(uint32_t size)
{
    return (size + 3u) & ~3u;
}

// alignment must be a power of two. Example: 0x1005 at 16 gives 0x1010.
inline uintptr_t alignUp(uintptr_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
}

// The address chain and all links store these byte offsets from the heap's base, not pointers.
inline uint32_t offsetOf(const KernelHeap* heap, const BlockHeader* block)
{
    return uint32_t(reinterpret_cast<const uint8_t*>(block) - heap->memory);
}

// Mapping QK_NIL to null lets callers hand a missing neighbour straight to isFree.
inline BlockHeader* blockOrNull(const KernelHeap* heap, uint32_t offset)
{
    return offset == QK_NIL ? nullptr : qkBlockAt(heap, offset);
}

// A null block counts as not free, so a missing neighbour never merges.
inline bool isFree(const BlockHeader* block)
{
    return block && !(block->flags & QK_BLOCK_ALLOCATED);
}

// The hot paths keep the heap's base in a register rather than reloading it through the heap.
inline BlockHeader* blockIn(uint8_t* memory, uint32_t offset)
{
    return reinterpret_cast<BlockHeader*>(memory + offset);
}

// Answers the free block's link array, indexed by PARENT/SMALLER/LARGER/SAME or
// LIST_NEXT/LIST_PREV.
inline uint32_t* linksIn(uint8_t* memory, uint32_t offset)
{
    return qkLinksOf(blockIn(memory, offset))->link;
}

// --- Size classes -------------------------------------------------------------------------------

// Classes 0-16 by the ceiling of log2 of the size (64 bytes and below in class 0, above 2 MiB in 16),
// each split into quarters of its span; class 16 spans up to the heap's size.
int sizeQuarter(uint32_t size, int cls, uint32_t heapSize)
{
    // The midpoints are sums of halves, which keeps them within 32 bits even for a heap near 4
    // GiB. Example: for class 16 of an 8 MiB heap, lo/2 is 1048576 and mid is 5242880. The
    // quarters then start at 3670016, 5242880 and 6815744, so a 3 MiB block lands in quarter 0.
    uint32_t lo = cls == 0 ? 0 : (1u << (cls + 5)) + 1;
    uint32_t hi = cls == 16 ? heapSize : 1u << (cls + 6);
    uint32_t mid = hi / 2 + lo / 2;
    if (size >= mid)
        return size >= hi / 2 + mid / 2 ? 3 : 2;
    return size >= lo / 2 + mid / 2 ? 1 : 0;
}

// The trees are 17 classes of 4 quarters, indexed as roots[index >> 2][index & 3].
constexpr uint32_t kTreeCount = 17 * 4;

// The tree (class * 4 + quarter) that files a size. Classes 1-15 span (4u, 8u] with u = 2^(class+3),
// so their quarters start at 5u, 6u and 7u: the quarter is size / u - 4, the top end going to 3.
inline uint32_t treeIndex(uint32_t size, uint32_t heapSize)
{
    // Class 0 splits at 16, 32 and 48: sizes 0-15 go to tree 0, 16-31 to tree 1, 32-47 to tree 2
    // and 48-64 to tree 3.
    if (size <= 64)
        return size >= 48 ? 3 : size >> 4;
    if (size <= 0x200000)
    {
        // size - 1 puts an exact power of two in the lower class. Example: 100 - 1 = 99 has 25
        // leading zeros, so the class is 1 and the quarter (100 >> 4) - 4 = 2, giving tree 6. Size
        // 128 gives 8 - 4 = 4, which is clamped to 3.
        uint32_t cls = 26 - uint32_t(__builtin_clz(size - 1));
        uint32_t quarter = (size >> (cls + 3)) - 4;
        return cls * 4 + (quarter > 3 ? 3 : quarter);
    }
    // Above 2 MiB, the quarter boundaries depend on the heap's size, through sizeQuarter.
    return 16 * 4 + uint32_t(sizeQuarter(size, 16, heapSize));
}

// The root is found from the size, so a block must be looked up under the same size it was filed
// with.
inline uint32_t& treeRoot(KernelHeap* heap, uint32_t size)
{
    uint32_t index = treeIndex(size, heap->size);
    return heap->roots[index >> 2][index & 3];
}

// --- Strategy 0: filing into the trees ----------------------------------------------------------

enum
{
    // In a tree node, PARENT holds the parent's offset, or QK_NIL at the root; SMALLER and LARGER
    // hold children and SAME heads the chain of blocks of the node's size.
    PARENT = 0,
    SMALLER = 1,
    LARGER = 2,
    SAME = 3
};

// Files a block (or a whole subtree by its root) under root; the block's SMALLER, LARGER and SAME
// links are already set.
inline void treeInsertNode(uint8_t* memory, uint32_t& root, uint32_t offset, uint32_t size)
{
    // Each size appears as at most one tree node, because an equal size joins that node's chain. A
    // descent therefore ends on a matching node or at an empty child.
    uint32_t* links = linksIn(memory, offset);
    uint32_t node = root;
    if (node == QK_NIL)
    {
        root = offset;
        links[PARENT] = QK_NIL;
        return;
    }
    for (;;)
    {
        BlockHeader* nodeBlock = blockIn(memory, node);
        uint32_t* nodeLinks = qkLinksOf(nodeBlock)->link;
        uint32_t nodeSize = nodeBlock->size;
        if (size == nodeSize)
        {
            // Front of the node's same-size chain; chain members keep their predecessor in PARENT.
            uint32_t after = nodeLinks[SAME];
            links[PARENT] = node;
            links[SMALLER] = QK_CHAIN_MEMBER;
            links[LARGER] = QK_CHAIN_MEMBER;
            links[SAME] = after;
            nodeLinks[SAME] = offset;
            if (after != QK_NIL)
                linksIn(memory, after)[PARENT] = offset;
            return;
        }
        uint32_t& child = nodeLinks[size < nodeSize ? SMALLER : LARGER];
        if (child == QK_NIL)
        {
            child = offset;
            links[PARENT] = node;
            return;
        }
        node = child;
    }
}

// The downward links are cleared so that no stale children are filed with the block;
// treeInsertNode writes PARENT.
[[gnu::always_inline]] inline void treeFile(KernelHeap* heap, BlockHeader* block)
{
    uint8_t* memory = heap->memory;
    uint32_t* links = qkLinksOf(block)->link;
    uint32_t size = block->size;
    links[SMALLER] = QK_NIL;
    links[LARGER] = QK_NIL;
    links[SAME] = QK_NIL;
    treeInsertNode(memory, treeRoot(heap, size), uint32_t(reinterpret_cast<uint8_t*>(block) - memory), size);
    // freeBlocks counts every filed block, chain members included.
    ++heap->freeBlocks;
}

// block->size must still be the size the block was filed under, since the root is found from it
// again; callers unfile a block before resizing it. The removed block's own links are left as they
// were.
[[gnu::always_inline]] inline void treeRemove(KernelHeap* heap, BlockHeader* block)
{
    uint8_t* memory = heap->memory;
    uint32_t* links = qkLinksOf(block)->link;
    uint32_t smaller = links[SMALLER];
    uint32_t after = links[SAME];
    --heap->freeBlocks;
    // A chain member is spliced out: its predecessor, node or member, takes over its SAME link.
    if (smaller == QK_CHAIN_MEMBER)
    {
        uint32_t before = links[PARENT];
        linksIn(memory, before)[SAME] = after;
        if (after != QK_NIL)
            linksIn(memory, after)[PARENT] = before;
        return;
    }
    uint32_t offset = uint32_t(reinterpret_cast<uint8_t*>(block) - memory);
    uint32_t parent = links[PARENT];
    uint32_t larger = links[LARGER];
    // The next of the same size takes the node's place, else the smaller child, else the larger.
    uint32_t replacement = after;
    // The successor inherits the node's two children and, below, its parent; its own SAME link
    // already carries the rest of the chain.
    if (after != QK_NIL)
    {
        uint32_t* successorLinks = linksIn(memory, after);
        successorLinks[SMALLER] = smaller;
        successorLinks[LARGER] = larger;
        if (smaller != QK_NIL)
            linksIn(memory, smaller)[PARENT] = after;
        if (larger != QK_NIL)
            linksIn(memory, larger)[PARENT] = after;
    }
    else
    {
        replacement = smaller != QK_NIL ? smaller : larger;
    }
    if (replacement != QK_NIL)
        linksIn(memory, replacement)[PARENT] = parent;
    // The tree's root is looked up only when it changes or a subtree is filed again from it.
    if (parent == QK_NIL)
    {
        treeRoot(heap, block->size) = replacement;
    }
    else
    {
        uint32_t* parentLinks = linksIn(memory, parent);
        // The side is found by comparing the parent's SMALLER link with this block's offset.
        parentLinks[parentLinks[SMALLER] == offset ? SMALLER : LARGER] = replacement;
    }
    // With both children and no successor, the whole larger subtree is filed again, keeping its children.
    if (after == QK_NIL && smaller != QK_NIL && larger != QK_NIL)
        treeInsertNode(memory, treeRoot(heap, block->size), larger, blockIn(memory, larger)->size);
}

// --- Strategy 1: the address-ordered list -------------------------------------------------------

enum
{
    // These link the free blocks in address order, from freeHead to freeTail, with QK_NIL at both
    // ends.
    LIST_NEXT = 0,
    LIST_PREV = 1
};

// The block must already sit in the address chain. The backward walk steps over each allocated
// block, so filing costs grow with the run of allocated blocks before this one.
void listFile(KernelHeap* heap, BlockHeader* block)
{
    uint32_t offset = offsetOf(heap, block);
    // The previous free block in address order, found through the address chain.
    uint32_t before = block->prev;
    while (before != QK_NIL && !isFree(qkBlockAt(heap, before)))
        before = qkBlockAt(heap, before)->prev;
    // Inserting right after the nearest free block before it keeps the list sorted by offset; with
    // none, the block becomes the head.
    uint32_t after = before == QK_NIL ? heap->freeHead : qkLinksOf(qkBlockAt(heap, before))->link[LIST_NEXT];
    FreeLinks* links = qkLinksOf(block);
    links->link[LIST_PREV] = before;
    links->link[LIST_NEXT] = after;
    if (before == QK_NIL)
        heap->freeHead = offset;
    else
        qkLinksOf(qkBlockAt(heap, before))->link[LIST_NEXT] = offset;
    if (after == QK_NIL)
        heap->freeTail = offset;
    else
        qkLinksOf(qkBlockAt(heap, after))->link[LIST_PREV] = offset;
    ++heap->freeBlocks;
}

// The removed block's own links are not cleared.
void listRemove(KernelHeap* heap, BlockHeader* block)
{
    FreeLinks* links = qkLinksOf(block);
    uint32_t before = links->link[LIST_PREV];
    uint32_t after = links->link[LIST_NEXT];
    if (before == QK_NIL)
        heap->freeHead = after;
    else
        qkLinksOf(qkBlockAt(heap, before))->link[LIST_NEXT] = after;
    if (after == QK_NIL)
        heap->freeTail = before;
    else
        qkLinksOf(qkBlockAt(heap, after))->link[LIST_PREV] = before;
    --heap->freeBlocks;
}

// --- Shared block handling ----------------------------------------------------------------------

inline void fileFree(KernelHeap* heap, BlockHeader* block)
{
    // Strategy 1 is the address-ordered list; any other value files into the trees.
    if (heap->strategy == 1)
        listFile(heap, block);
    else
        treeFile(heap, block);
}

inline void unfileFree(KernelHeap* heap, BlockHeader* block)
{
    if (heap->strategy == 1)
        listRemove(heap, block);
    else
        treeRemove(heap, block);
}

inline void callObserver(BlockHeader* block)
{
    // The hash of "default" is worked out once, on the first call made while an observer is
    // installed.
    if (QkAllocObserver observer = qkGetAllocObserver()) [[unlikely]]
    {
        static const uint32_t defaultHash = qkNameHash("default");
        observer(block, defaultHash);
    }
}

// Links a header written at offset into the address chain between prev and next.
inline void linkBlock(KernelHeap* heap, uint32_t offset, uint32_t prev, uint32_t next)
{
    // prev and next must be adjacent in the chain beforehand, otherwise the blocks between them
    // drop out. heap->first and heap->last follow when an end is reached.
    uint8_t* memory = heap->memory;
    BlockHeader* block = blockIn(memory, offset);
    block->prev = prev;
    block->next = next;
    if (prev == QK_NIL)
        heap->first = offset;
    else
        blockIn(memory, prev)->next = offset;
    if (next == QK_NIL)
        heap->last = offset;
    else
        blockIn(memory, next)->prev = offset;
}

// The block's own prev and next are left as they were; callers that reuse the header rewrite them.
inline void unlinkBlock(KernelHeap* heap, BlockHeader* block)
{
    uint8_t* memory = heap->memory;
    uint32_t prev = block->prev, next = block->next;
    if (prev == QK_NIL)
        heap->first = next;
    else
        blockIn(memory, prev)->next = next;
    if (next == QK_NIL)
        heap->last = prev;
    else
        blockIn(memory, next)->prev = prev;
}

// A cleared header: every field written once instead of a memset and then the fields.
inline BlockHeader* writeHeader(uint8_t* memory, uint32_t offset, uint32_t size, uint32_t heapWord)
{
    // Flags start at 0, so the header reads as free until a caller sets QK_BLOCK_ALLOCATED.
    BlockHeader* block = blockIn(memory, offset);
    block->offset = offset;
    block->size = size;
    block->slack = 0;
    block->flags = 0;
    block->tag = 0;
    block->category = 0;
    block->heapWord = heapWord;
    return block;
}

// A free block header (not yet filed) over [offset, offset + size).
BlockHeader* makeFreeHeader(KernelHeap* heap, uint32_t offset, uint32_t size, uint32_t prev, uint32_t next)
{
    uint8_t* memory = heap->memory;
    BlockHeader* block = writeHeader(memory, offset, size, qkHeapWord(heap));
    linkBlock(heap, offset, prev, next);
    // When the boundary names an allocated block, this new free block becomes the boundary. A
    // QK_NIL boundary is left unset. The caller still has to file the block.
    uint32_t boundary = heap->boundary;
    if (boundary != QK_NIL && (blockIn(memory, boundary)->flags & QK_BLOCK_ALLOCATED))
        heap->boundary = offset;
    return block;
}

void initStrategy(KernelHeap* heap)
{
    heap->first = heap->last = heap->boundary = QK_NIL;
    for (auto& cls : heap->roots)
        for (uint32_t& root : cls)
            root = QK_NIL;
    heap->freeHead = heap->freeTail = QK_NIL;
    heap->freeBlocks = 0;
    // The whole heap starts as one free block at offset 0, its size rounded down to a multiple of
    // 4 (1003 gives 1000). The boundary is set by hand because makeFreeHeader leaves a QK_NIL
    // boundary alone.
    uint32_t size = heap->size & ~3u;
    BlockHeader* block = makeFreeHeader(heap, 0, size, QK_NIL, QK_NIL);
    heap->boundary = 0;
    fileFree(heap, block);
}

// The first free block walking forward from a block, else walking backward.
uint32_t nearestFree(KernelHeap* heap, const BlockHeader* block)
{
    // Walks block by block, forward first; QK_NIL means no other block in the chain is free.
    for (uint32_t at = block->next; at != QK_NIL; at = qkBlockAt(heap, at)->next)
        if (isFree(qkBlockAt(heap, at)))
            return at;
    for (uint32_t at = block->prev; at != QK_NIL; at = qkBlockAt(heap, at)->prev)
        if (isFree(qkBlockAt(heap, at)))
            return at;
    return QK_NIL;
}

// Cuts (or uses whole) the free block found for a request and returns the user pointer.
void* carve(KernelHeap* heap, BlockHeader* found, uint32_t size, uint32_t alignment, int kind,
            const AllocDesc* desc)
{
    uint8_t* memory = heap->memory;
    uint32_t foundOffset = uint32_t(reinterpret_cast<uint8_t*>(found) - memory);
    uint32_t boundary = heap->boundary;
    bool wasBoundary = boundary == foundOffset;
    bool aboveBoundary = foundOffset > boundary; // never so with no boundary (QK_NIL)
    if (wasBoundary)
        heap->boundary = QK_NIL; // chosen again below, once the new blocks are in place
    uint32_t listPrev = QK_NIL, listNext = QK_NIL;
    // The list neighbours are saved before unfiling, since new headers may overwrite the found
    // block's links. They stand for the two sides at the end, when no front or tail block is made.
    if (heap->strategy == 1)
    {
        listPrev = qkLinksOf(found)->link[LIST_PREV];
        listNext = qkLinksOf(found)->link[LIST_NEXT];
    }
    unfileFree(heap, found);

    uint32_t blockPrev = found->prev;
    uint32_t blockNext = found->next;
    uint32_t foundSize = found->size;
    uint32_t foundEnd = foundOffset + foundSize;
    uint32_t heapWord = qkHeapWord(heap);
    BlockHeader* front = nullptr;
    BlockHeader* tail = nullptr;
    BlockHeader* block;
    uint32_t blockOffset;

    // The block is split when the rest can hold a header plus a minimum free block, or when
    // alignment may force a gap in front. Otherwise the whole block is used and the excess becomes
    // slack.
    if (foundSize > size + QK_BLOCK_HEADER + QK_MIN_FREE_BLOCK || alignment > QK_MIN_ALIGNMENT)
    {
        uintptr_t base = reinterpret_cast<uintptr_t>(memory);
        uintptr_t user;
        // Above the boundary, or at it for a request of at least placementThreshold, the block
        // goes to the top end, aligned down; otherwise to the bottom, aligned up. Example at the
        // bottom, with base + 1000 + QK_BLOCK_HEADER already aligned: a 400-byte free block at
        // 1000 and a 100-byte request put the header at 1000. That leaves 300 - QK_BLOCK_HEADER
        // bytes after the user data.
        if (aboveBoundary || (wasBoundary && size >= heap->placementThreshold))
            user = (base + foundEnd - size) & ~uintptr_t(alignment - 1);
        else
            user = alignUp(base + foundOffset + QK_BLOCK_HEADER, alignment);
        blockOffset = uint32_t(user - base) - QK_BLOCK_HEADER;
        uint32_t gapStart = foundOffset;
        uint32_t gap = blockOffset - foundOffset;
        uint32_t headPrev = blockPrev;
        if (gap > 0)
        {
            // The previous block's slack is first taken back into the gap. A gap that is still too
            // small to stand alone becomes slack of the previous block, or the heap's leading
            // slack when the block is first.
            BlockHeader* prevBlock = blockOrNull(heap, blockPrev);
            if (prevBlock && prevBlock->slack)
            {
                // The previous block gives its slack back to the gap.
                gap += prevBlock->slack;
                gapStart -= prevBlock->slack;
                prevBlock->size -= prevBlock->slack;
                heap->used -= prevBlock->slack;
                prevBlock->slack = 0;
            }
            if (gap > QK_MIN_FREE_BLOCK)
            {
                // front is linked to blockNext for now; linking the new block next puts the block
                // between front and blockNext.
                front = makeFreeHeader(heap, gapStart, gap, blockPrev, blockNext);
                headPrev = gapStart;
            }
            else if (prevBlock)
            {
                prevBlock->size += gap;
                prevBlock->slack = uint16_t(prevBlock->slack + gap);
                heap->used += gap;
            }
            else
            {
                heap->leadingSlack += gap;
                heap->used += gap;
            }
        }
        block = writeHeader(memory, blockOffset, size + QK_BLOCK_HEADER, heapWord);
        linkBlock(heap, blockOffset, headPrev, blockNext);
        uint32_t userEnd = blockOffset + QK_BLOCK_HEADER + size;
        uint32_t rest = foundEnd - userEnd;
        // A rest of at most QK_MIN_FREE_BLOCK joins the block as slack; a larger rest becomes a
        // free tail block after the user data.
        if (rest < QK_MIN_FREE_BLOCK + 1)
        {
            block->size += rest;
            block->slack = uint16_t(rest);
        }
        else
        {
            tail = makeFreeHeader(heap, userEnd, rest, blockOffset, blockNext);
        }
    }
    else
    {
        block = found;
        blockOffset = foundOffset;
        // The header and address links stay as they were; only slack records the excess.
        block->slack = uint16_t(foundSize - (size + QK_BLOCK_HEADER));
    }

    // Only the kind bits in 0x56 are kept. The flags are set before the tail is filed, because
    // listFile walks back from the tail through this block and would take it, still cleared by
    // writeHeader, for free.
    block->flags = uint8_t((kind & 0x56) | QK_BLOCK_ALLOCATED);
    // Without a descriptor, the tag is 0xFF and the category 0.
    block->tag = desc ? desc->tag : 0xFF;
    block->category = desc ? qkInternCategory(desc->category) : 0;
    // used counts the block's full size, header and slack included.
    heap->used += block->size;
    ++heap->allocations;
    if (front)
        fileFree(heap, front);
    if (tail)
        fileFree(heap, tail);

    if (wasBoundary || heap->boundary == blockOffset)
    {
        if (heap->strategy == 1)
        {
            // List strategy: the larger free neighbour in list order becomes the boundary, the
            // tail side on a tie or when the front side has none. With neither, the boundary names
            // the new block.
            uint32_t tailSide = tail ? offsetOf(heap, tail) : listNext;
            uint32_t frontSide = front ? offsetOf(heap, front) : listPrev;
            uint32_t chosen = tailSide;
            if (frontSide != QK_NIL &&
                (tailSide == QK_NIL || qkBlockAt(heap, frontSide)->size > qkBlockAt(heap, tailSide)->size))
                chosen = frontSide;
            heap->boundary = chosen == QK_NIL ? blockOffset : chosen;
        }
        else if (heap->freeBlocks == 0)
        {
            heap->boundary = blockOffset;
        }
        else
        {
            BlockHeader* next = blockOrNull(heap, block->next);
            BlockHeader* prev = blockOrNull(heap, block->prev);
            bool nextFree = isFree(next), prevFree = isFree(prev);
            // Tree strategy: the larger adjacent free block wins, the next one on a tie. Failing
            // both, the nearest free block by address walk wins.
            if (nextFree && (!prevFree || next->size >= prev->size))
                heap->boundary = block->next;
            else if (prevFree)
                heap->boundary = block->prev;
            else
                heap->boundary = nearestFree(heap, block);
        }
    }
    callObserver(block);
    return reinterpret_cast<uint8_t*>(block) + QK_BLOCK_HEADER;
}

// --- Tree search --------------------------------------------------------------------------------

// Placements as the search handles them; any other value searches for the best fit.
enum SearchMode
{
    SEARCH_BEST,
    SEARCH_SMALL,
    SEARCH_LARGE,
    SEARCH_LOWEST,
    SEARCH_HIGHEST,
    SEARCH_FIRST
};

// What stays fixed over one request is worked out once: the heap's base and boundary, the size a
// block must reach with its header, the alignment mask.
struct TreeSearch
{
    uint8_t* memory;
    uintptr_t boundary; // address of the boundary block, 0 when the heap has none
    uintptr_t alignMask;
    uint32_t size;
    uint32_t need; // size + header
    BlockHeader* preferred = nullptr;
    BlockHeader* alternate = nullptr;
    uint32_t preferredSize = 0xFFFFFFFFu; // larger than any block, while there is no preferred block
    uint32_t alternateSize = 0xFFFFFFFFu;
    // done also tells the callers of a nested searchSubtree to stop.
    bool done = false;
};

// Fetches a link's target. With no link it names the node's own block again, just loaded: that costs
// next to nothing and spares a branch the predictor cannot learn.
inline void prefetchLink(const uint8_t* memory, uint32_t link, uint32_t self)
{
    // Any link value at or above QK_CHAIN_MEMBER counts as no link. The address is rounded down to
    // a 128-byte boundary.
    uint32_t at = link < QK_CHAIN_MEMBER ? link : self;
    __builtin_prefetch(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(memory + at) & ~uintptr_t(127)));
}

// Weighs one block; true when the search is over.
template <int Mode> inline bool visit(TreeSearch& s, BlockHeader* block, uint32_t blockSize)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    // end is where the user data would end after aligning past the header; the block fits when end
    // stays within it. LOWEST and HIGHEST only keep the extreme fitting address and never stop;
    // FIRST stops at the first fit.
    uintptr_t end = ((start + QK_BLOCK_HEADER + s.alignMask) & ~s.alignMask) + s.size;
    uintptr_t blockEnd = start + blockSize;
    if (end > blockEnd)
        return false;
    if constexpr (Mode == SEARCH_LOWEST)
    {
        if (!s.preferred || block < s.preferred)
            s.preferred = block;
        return false;
    }
    else if constexpr (Mode == SEARCH_HIGHEST)
    {
        if (!s.preferred || block > s.preferred)
            s.preferred = block;
        return false;
    }
    else if constexpr (Mode == SEARCH_FIRST)
    {
        s.preferred = block;
        s.done = true;
        return true;
    }
    else
    {
        if constexpr (Mode == SEARCH_SMALL || Mode == SEARCH_LARGE)
        {
            // SMALL prefers blocks at or below the boundary and LARGE blocks at or above it; the
            // others compete by size for alternate. With no boundary (0), SMALL finds no preferred
            // block and falls back on the alternate, while LARGE takes every block as preferred.
            bool best = Mode == SEARCH_SMALL ? start <= s.boundary : start >= s.boundary;
            if (!best)
            {
                if (blockSize < s.alternateSize)
                {
                    s.alternate = block;
                    s.alternateSize = blockSize;
                }
                return false;
            }
        }
        if (blockSize < s.preferredSize)
        {
            s.preferred = block;
            s.preferredSize = blockSize;
        }
        // Only an exact fit, with the user data ending on the block's end, stops the search.
        if (end != blockEnd)
            return false;
        s.done = true;
        return true;
    }
}

// Depth first from root: the smaller child only when a smaller block can still fit, the same-size
// chain only when this size can, the larger child always. A node with no child to visit ends the
// search once there is a preferred block (not so for the address-ordered placements).
template <int Mode> void searchSubtree(TreeSearch& s, uint32_t root);

template <int Mode> [[gnu::always_inline]] inline void searchTree(TreeSearch& s, uint32_t root)
{
    constexpr bool addressOrder = Mode == SEARCH_LOWEST || Mode == SEARCH_HIGHEST;
    uint8_t* memory = s.memory;
    uint32_t need = s.need;
    uint32_t stack[64];
    int depth = 0;
    stack[depth++] = root;
    do
    {
        uint32_t nodeOffset = stack[--depth];
        BlockHeader* node = blockIn(memory, nodeOffset);
        const uint32_t* links = qkLinksOf(node)->link;
        uint32_t smaller = links[SMALLER], larger = links[LARGER], same = links[SAME];
        // The link targets are fetched while this node is handled.
        prefetchLink(memory, smaller, nodeOffset);
        prefetchLink(memory, larger, nodeOffset);
        prefetchLink(memory, same, nodeOffset);
        uint32_t nodeSize = node->size;
        if (visit<Mode>(s, node, nodeSize))
            return;
        // Chain members share the node's size, so they are weighed only when that size can hold
        // need. Alignment can still reject some of them, so each one is visited.
        if (need <= nodeSize)
        {
            for (uint32_t at = same; at != QK_NIL;)
            {
                BlockHeader* member = blockIn(memory, at);
                if (visit<Mode>(s, member, member->size))
                    return;
                at = qkLinksOf(member)->link[SAME];
            }
        }
        // At or below need, every smaller block is too small, so the smaller child is skipped.
        bool takeSmaller = need < nodeSize && smaller != QK_NIL;
        bool takeLarger = larger != QK_NIL;
        // Entries still on the stack are then left unvisited.
        if (!addressOrder && !takeSmaller && !takeLarger && s.preferred)
        {
            s.done = true;
            return;
        }
        // Larger below smaller: the smaller side is searched first.
        if (takeLarger)
        {
            // The stack holds 64 entries. A subtree beyond that is searched by a nested call, and
            // s.done carries its stop back.
            if (depth < 64)
            {
                stack[depth++] = larger;
            }
            else
            {
                searchSubtree<Mode>(s, larger); // deeper parts get a nested search
                if (s.done)
                    return;
            }
        }
        if (takeSmaller)
        {
            if (depth < 64)
            {
                stack[depth++] = smaller;
            }
            else
            {
                searchSubtree<Mode>(s, smaller);
                if (s.done)
                    return;
            }
        }
    } while (depth > 0);
}

// The nested search is kept out of line: the search loop itself is inlined where it starts.
template <int Mode> [[gnu::noinline]] void searchSubtree(TreeSearch& s, uint32_t root)
{
    searchTree<Mode>(s, root);
}

// The first tree is the one that would file need; the trees above it follow in order. A tree may
// still hold blocks that are too small or badly aligned for the request, and visit rejects these.
template <int Mode> BlockHeader* treeFindFit(KernelHeap* heap, uint32_t size, uint32_t alignment)
{
    constexpr bool addressOrder = Mode == SEARCH_LOWEST || Mode == SEARCH_HIGHEST;
    TreeSearch s;
    s.memory = heap->memory;
    s.boundary = heap->boundary == QK_NIL ? 0 : reinterpret_cast<uintptr_t>(s.memory + heap->boundary);
    s.alignMask = alignment - 1;
    s.size = size;
    s.need = size + QK_BLOCK_HEADER;
    for (uint32_t tree = treeIndex(s.need, heap->size); tree < kTreeCount; ++tree)
    {
        uint32_t root = heap->roots[tree >> 2][tree & 3];
        if (root == QK_NIL)
            continue;
        searchTree<Mode>(s, root);
        // A tree that gave a preferred block ends the search; the address orders look at every tree.
        if (!addressOrder && s.preferred)
            break;
    }
    // Only SMALL and LARGE ever set an alternate, so the other modes answer null when nothing
    // fits.
    return s.preferred ? s.preferred : s.alternate;
}

BlockHeader* treeFindFit(KernelHeap* heap, uint32_t size, uint32_t alignment, int32_t placement)
{
    if (size > heap->size)
        return nullptr;
    // Any placement not named here takes the best fit.
    switch (placement)
    {
    case QK_PLACE_SMALL:
        return treeFindFit<SEARCH_SMALL>(heap, size, alignment);
    case QK_PLACE_LARGE:
        return treeFindFit<SEARCH_LARGE>(heap, size, alignment);
    case QK_PLACE_LOWEST:
        return treeFindFit<SEARCH_LOWEST>(heap, size, alignment);
    case QK_PLACE_HIGHEST:
        return treeFindFit<SEARCH_HIGHEST>(heap, size, alignment);
    case QK_PLACE_FIRST:
        return treeFindFit<SEARCH_FIRST>(heap, size, alignment);
    default:
        return treeFindFit<SEARCH_BEST>(heap, size, alignment);
    }
}

// *exact is written even when the block does not fit.
bool fits(uint32_t size, uint32_t alignment, BlockHeader* block, bool* exact)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t end = alignUp(start + QK_BLOCK_HEADER, alignment) + size;
    *exact = end == start + block->size;
    return end <= start + block->size;
}

// Walks up from freeHead, or down from freeTail for LARGE and HIGHEST, keeping the smallest fit;
// an exact fit ends the walk. Once something fits, LOWEST and FIRST stop going up and HIGHEST
// stops going down. SMALL stops on passing the boundary, and LARGE on reaching it.
BlockHeader* listFindFit(KernelHeap* heap, uint32_t size, uint32_t alignment, int32_t placement)
{
    if (size > heap->size)
        return nullptr;
    bool downward = placement == QK_PLACE_LARGE || placement == QK_PLACE_HIGHEST;
    uint32_t boundary = heap->boundary;
    BlockHeader* best = nullptr;
    uint32_t at = downward ? heap->freeTail : heap->freeHead;
    while (at != QK_NIL)
    {
        if (best)
        {
            if (!downward && (placement == QK_PLACE_LOWEST || placement == QK_PLACE_FIRST))
                break;
            // Example, SMALL with the boundary at 5000: fits of 800 bytes at 1000 and 500 at 3000
            // come first. The walk then reaches 6000 and stops, answering the block at 3000.
            if (!downward && placement == QK_PLACE_SMALL && boundary != QK_NIL && at >= boundary)
                break;
            if (downward && (placement == QK_PLACE_HIGHEST || placement == QK_PLACE_FIRST))
                break;
            if (downward && placement == QK_PLACE_LARGE && boundary != QK_NIL && at <= boundary)
                break;
        }
        BlockHeader* block = qkBlockAt(heap, at);
        bool exact;
        if (fits(size, alignment, block, &exact) && (!best || block->size < best->size))
        {
            best = block;
            if (exact)
                break;
        }
        at = qkLinksOf(block)->link[downward ? LIST_PREV : LIST_NEXT];
    }
    return best;
}

// Counts the bytes from the aligned user start to the block's end; when the header and alignment
// already pass the end, the answer is 0.
uint32_t largestRun(const BlockHeader* block, uint32_t alignment)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    intptr_t run = intptr_t(start + block->size) - intptr_t(alignUp(start + QK_BLOCK_HEADER, alignment));
    return run > 0 ? uint32_t(run) : 0;
}

inline void* strategyAllocate(KernelHeap* heap,
                              BlockHeader* (*findFit)(KernelHeap*, uint32_t, uint32_t, int32_t),
                              uint32_t size, uint32_t alignment, int32_t placement, int kind,
                              const AllocDesc* desc)
{
    // Size and alignment are raised to their minimums before the search, so the finder and carve
    // see the same values.
    if (size < QK_MIN_BLOCK_DATA)
        size = QK_MIN_BLOCK_DATA;
    if (alignment < QK_MIN_ALIGNMENT)
        alignment = QK_MIN_ALIGNMENT;
    BlockHeader* found = findFit(heap, size, alignment, placement);
    return found ? carve(heap, found, size, alignment, kind, desc) : nullptr;
}

// Takes the free block after an allocated one into it.
inline void absorbNext(KernelHeap* heap, BlockHeader* block, bool countUsed)
{
    // The next block must exist and be free; it is unfiled and unlinked before the block grows.
    // countUsed adds its bytes to used when the block is already counted there, as when it grows
    // in place. If the absorbed block was the boundary, the boundary moves onto this block.
    uint32_t nextOffset = block->next;
    BlockHeader* next = blockIn(heap->memory, nextOffset);
    unfileFree(heap, next);
    unlinkBlock(heap, next);
    uint32_t nextSize = next->size;
    block->size += nextSize;
    if (countUsed)
        heap->used += nextSize;
    if (heap->boundary == nextOffset)
        heap->boundary = offsetOf(heap, block);
}

} // namespace

// --- Public operations --------------------------------------------------------------------------

void qkTreeHeapInit(KernelHeap* heap)
{
    // Both strategies start the same way; heap->strategy decides how the first block is filed.
    initStrategy(heap);
}

void qkListHeapInit(KernelHeap* heap)
{
    initStrategy(heap);
}

uint32_t qkTreeHeapFreeSpace(KernelHeap* heap, uint32_t alignment, uint32_t* largest)
{
    // Scans from class 16, quarter 3, downward. In the first non-empty tree, the LARGER links lead
    // to its largest node, whose run is the answer. A run of 0 lets the scan go on to lower
    // classes.
    if (largest)
    {
        *largest = 0;
        for (int cls = 16; cls >= 0 && !*largest; --cls)
            for (int q = 3; q >= 0; --q)
            {
                uint32_t at = heap->roots[cls][q];
                if (at == QK_NIL)
                    continue;
                while (qkLinksOf(qkBlockAt(heap, at))->link[LARGER] != QK_NIL)
                    at = qkLinksOf(qkBlockAt(heap, at))->link[LARGER];
                *largest = largestRun(qkBlockAt(heap, at), alignment);
                break;
            }
    }
    // One header's worth is held back from the free bytes.
    return heap->size - heap->used - QK_BLOCK_HEADER;
}

uint32_t qkListHeapFreeSpace(KernelHeap* heap, uint32_t alignment, uint32_t* largest)
{
    if (largest)
    {
        *largest = 0;
        // Every free block's run is compared, since the list is ordered by address, not size.
        for (uint32_t at = heap->freeHead; at != QK_NIL; at = qkLinksOf(qkBlockAt(heap, at))->link[LIST_NEXT])
        {
            uint32_t run = largestRun(qkBlockAt(heap, at), alignment);
            if (run > *largest)
                *largest = run;
        }
    }
    return heap->size - heap->used - QK_BLOCK_HEADER;
}

void* qkTreeHeapAllocate(KernelHeap* heap, uint32_t size, uint32_t, uint32_t alignment, int32_t placement,
                         int kind, const AllocDesc* desc)
{
    // The unnamed third argument is unused.
    return strategyAllocate(heap, treeFindFit, size, alignment, placement, kind, desc);
}

void* qkListHeapAllocate(KernelHeap* heap, uint32_t size, uint32_t, uint32_t alignment, int32_t placement,
                         int kind, const AllocDesc* desc)
{
    return strategyAllocate(heap, listFindFit, size, alignment, placement, kind, desc);
}

void qkHeapStrategyFree(void* pointer, KernelHeap* heap)
{
    BlockHeader* block = qkBlockFromUser(pointer);
    uint8_t flags = block->flags;
    if (!(flags & QK_BLOCK_ALLOCATED)) [[unlikely]]
        return; // already free: a double free is ignored rather than corrupting the chains
    if (flags & QK_BLOCK_DELAYED) [[unlikely]]
    {
        // The flag moves from DELAYED to QUEUED, so a later free of this block is not deferred
        // again. With noImmediate set, a failed queueing falls through and frees the block now.
        block->flags = uint8_t((flags & ~QK_BLOCK_DELAYED) | QK_BLOCK_QUEUED);
        if (qkDeferCall(pointer, nullptr, nullptr, 1))
        {
            // Records the display frame of the latest deferral.
            heap->lastDelayedFreeFrame = qkGetDisplayFrame();
            return;
        }
    }
    uint8_t* memory = heap->memory;
    uint32_t offset = uint32_t(reinterpret_cast<uint8_t*>(block) - memory);
    bool wasBoundary = heap->boundary == offset;
    uint32_t blockSize = block->size;
    // used and allocations drop before any merging, so absorbNext below is told not to count the
    // absorbed bytes.
    heap->used -= blockSize;
    --heap->allocations;
    // A block above half the heap's size becomes the boundary, so the boundary follows the free
    // space it leaves through the merges below.
    if (blockSize > heap->size / 2) [[unlikely]]
        heap->boundary = offset, wasBoundary = true;

    uint32_t nextOffset = block->next;
    if (nextOffset != QK_NIL && !(blockIn(memory, nextOffset)->flags & QK_BLOCK_ALLOCATED))
    {
        absorbNext(heap, block, false);
        // absorbNext moved the boundary onto this block if the absorbed block held it.
        wasBoundary = wasBoundary || heap->boundary == offset;
    }
    uint32_t prevOffset = block->prev;
    BlockHeader* prev = blockOrNull(heap, prevOffset);
    if (isFree(prev))
    {
        // prev is unfiled before it grows, since refiling keys on its new size; this block's
        // header simply leaves the chain.
        unfileFree(heap, prev);
        unlinkBlock(heap, block);
        prev->size += block->size;
        if (wasBoundary)
            heap->boundary = prevOffset;
        fileFree(heap, prev);
        callObserver(prev);
        return;
    }
    uint32_t start = offset;
    uint32_t size = block->size;
    // With no free block before it, the previous block's slack is given back, or the heap's
    // leading slack when this block is first. Example: a previous slack of 8 before offset 1000
    // gives a free block at 992 that is 8 bytes larger.
    if (prev && prev->slack)
    {
        uint32_t slack = prev->slack;
        start -= slack;
        size += slack;
        prev->size -= slack;
        heap->used -= slack;
        prev->slack = 0;
    }
    else if (!prev && heap->leadingSlack) [[unlikely]]
    {
        start -= heap->leadingSlack;
        size += heap->leadingSlack;
        heap->used -= heap->leadingSlack;
        heap->leadingSlack = 0;
    }
    if (start != offset)
    {
        // The header moves down over the slack it takes back.
        nextOffset = block->next;
        unlinkBlock(heap, block);
        block = writeHeader(memory, start, size, qkHeapWord(heap));
        linkBlock(heap, start, prevOffset, nextOffset);
        if (wasBoundary)
            heap->boundary = start;
    }
    else
    {
        // In place, the header only needs its allocation state cleared. The boundary takes this
        // block when there is none or it names an allocated block.
        block->flags = 0;
        block->slack = 0;
        block->category = 0;
        uint32_t boundary = heap->boundary;
        if (boundary == QK_NIL || (blockIn(memory, boundary)->flags & QK_BLOCK_ALLOCATED))
            heap->boundary = offset;
    }
    fileFree(heap, block);
    callObserver(block);
}

// The name is only looked up, never added, so an unknown name frees nothing and answers 0. Blocks
// already queued for a delayed free are skipped; delayed ones lose the flag and are freed now.
int qkHeapStrategyFreeCategory(const char* name, KernelHeap* heap)
{
    uint32_t id = qkFindCategory(name);
    if (!id)
        return 0;
    int freed = 0;
    uint32_t at = heap->first;
    while (at != QK_NIL)
    {
        BlockHeader* block = qkBlockAt(heap, at);
        if (!(block->flags & QK_BLOCK_ALLOCATED))
        {
            at = block->next;
            continue;
        }
        // The next allocated block keeps its header whatever this free merges.
        uint32_t following = block->next;
        // A free neighbour may be merged into this block by the free, so it is stepped over here.
        if (following != QK_NIL && isFree(qkBlockAt(heap, following)))
            following = qkBlockAt(heap, following)->next;
        if (!(block->flags & QK_BLOCK_QUEUED) && block->category == id)
        {
            block->flags &= uint8_t(~QK_BLOCK_DELAYED);
            qkHeapStrategyFree(reinterpret_cast<uint8_t*>(block) + QK_BLOCK_HEADER, heap);
            ++freed;
        }
        at = following;
    }
    return freed;
}

void* qkHeapStrategyReallocate(void* pointer, uint32_t size, const AllocDesc* desc, int kind,
                               uint32_t alignment, KernelHeap* heap)
{
    uint32_t rounded = roundUp4(size);
    uint32_t word = qkUserWord(pointer);
    if (word & QK_HEAP_WORD_REGION)
    {
        HeapRegion* region = heap->currentRegion;
        uint8_t* p = static_cast<uint8_t*>(pointer);
        // The region's latest allocation grows or shrinks in place by moving the cursor, as long
        // as the region is open and its end leaves room.
        if (region && !(region->state & QK_REGION_CLOSED) && p > region->base && p < region->end &&
            p == region->lastAllocation && uint32_t(region->end - p) >= rounded)
        {
            region->cursor = p + rounded;
            return pointer;
        }
        // A region block cannot grow in place: it moves.
        uint32_t oldBytes = qkRegionBytesAfter(pointer, heap);
        // The move uses the caller's descriptor, or the default one, aimed at this heap with
        // QK_ALLOC_LOCK dropped and QK_ALLOC_FROM_NEW set. The copy is limited to the smaller of
        // the old bytes and the new size.
        AllocDesc moved = desc ? *desc : qkAllocDescs[QK_AD_DEFAULT];
        moved.flags = (moved.flags & ~QK_ALLOC_LOCK) | QK_ALLOC_FROM_NEW;
        moved.heap = heap;
        void* fresh = qkAllocate(rounded, &moved, kind, alignment, "Unknown", 0, 1);
        if (!fresh)
            return nullptr;
        memcpy(fresh, pointer, oldBytes < rounded ? oldBytes : rounded);
        qkFree(pointer, 0, nullptr, 0, 0);
        return fresh;
    }

    BlockHeader* block = qkBlockFromUser(pointer);
    // Sizes are rounded to 4 and raised to QK_MIN_BLOCK_DATA; usable excludes both header and
    // slack.
    uint32_t newSize = rounded < QK_MIN_BLOCK_DATA ? QK_MIN_BLOCK_DATA : rounded;
    uint32_t usable = block->size - block->slack - QK_BLOCK_HEADER;
    if (newSize == usable)
        return pointer;
    if (newSize > usable)
    {
        // Growth within the slack. Example: block->size - QK_BLOCK_HEADER is 112 with 100 usable;
        // a request of 108 leaves slack 4.
        if (block->size - QK_BLOCK_HEADER >= newSize)
        {
            block->slack = uint16_t(block->size - newSize - QK_BLOCK_HEADER);
            return pointer;
        }
        BlockHeader* next = blockOrNull(heap, block->next);
        // A free next block that is large enough is absorbed, and the surplus is trimmed below
        // like any shrink.
        if (isFree(next) && block->size + next->size - QK_BLOCK_HEADER >= newSize)
        {
            absorbNext(heap, block, true);
        }
        else
        {
            // The new block keeps this block's category text and tag in this heap, with the
            // caller's flags and placement. The old block is freed only after the copy; on failure
            // null is answered and the old block stays.
            AllocDesc moved{heap,
                            qkCategoryName(block->category),
                            ((desc ? desc->flags : 0) & ~QK_ALLOC_LOCK) | QK_ALLOC_FROM_NEW,
                            block->tag,
                            desc ? desc->placement : QK_PLACE_AUTO,
                            nullptr};
            void* fresh = qkAllocate(newSize, &moved, kind, alignment, "Unknown", 0, block->tag);
            if (!fresh)
                return nullptr;
            memcpy(fresh, pointer, usable < newSize ? usable : newSize);
            qkFree(pointer, 0, nullptr, 0, 0);
            return fresh;
        }
    }
    // rest is what the block holds beyond the new size. A free next block is absorbed into it
    // first, so the trimmed tail becomes one free block.
    uint32_t rest = block->size - newSize - QK_BLOCK_HEADER;
    if (rest == 0)
    {
        block->slack = 0;
        return pointer;
    }
    BlockHeader* next = blockOrNull(heap, block->next);
    if (isFree(next))
    {
        rest += next->size;
        absorbNext(heap, block, true);
    }
    // A rest of at most QK_MIN_FREE_BLOCK stays behind as slack.
    if (rest < QK_MIN_FREE_BLOCK + 1)
    {
        block->slack = uint16_t(rest);
        return pointer;
    }
    block->size -= rest;
    heap->used -= rest;
    block->slack = 0;
    uint32_t offset = offsetOf(heap, block);
    // The block shrinks to header plus new size, and the rest becomes a free block right after it.
    BlockHeader* tail = makeFreeHeader(heap, offset + block->size, rest, offset, block->next);
    fileFree(heap, tail);
    return pointer;
}

uint32_t qkHeapStrategyBlockSize(const void* pointer, int onlyAllocated)
{
    const BlockHeader* block = qkBlockFromUser(pointer);
    if (onlyAllocated && !(block->flags & QK_BLOCK_ALLOCATED))
        return 0;
    // Excludes header and slack; with onlyAllocated set, a free block answers 0.
    return block->size - block->slack - QK_BLOCK_HEADER;
}

void qkHeapStrategyMark(void* pointer)
{
    qkBlockFromUser(pointer)->flags |= QK_BLOCK_MARKED;
}

void qkHeapStrategyUnmark(void* pointer)
{
    qkBlockFromUser(pointer)->flags &= uint8_t(~QK_BLOCK_MARKED);
}

// The two tables differ only in init, free space and allocate. The shared functions file blocks by
// heap->strategy, so a heap using qkListHeapOps needs strategy 1 and one using qkTreeHeapOps any
// other value.
const HeapStrategyOps qkTreeHeapOps = {
    qkTreeHeapInit,          qkTreeHeapFreeSpace,        qkTreeHeapAllocate,
    qkHeapStrategyFree,      qkHeapStrategyFreeCategory, qkHeapStrategyReallocate,
    qkHeapStrategyBlockSize, qkHeapStrategyMark,         qkHeapStrategyUnmark};
const HeapStrategyOps qkListHeapOps = {
    qkListHeapInit,          qkListHeapFreeSpace,        qkListHeapAllocate,
    qkHeapStrategyFree,      qkHeapStrategyFreeCategory, qkHeapStrategyReallocate,
    qkHeapStrategyBlockSize, qkHeapStrategyMark,         qkHeapStrategyUnmark};
