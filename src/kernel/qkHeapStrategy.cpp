// Heap allocator strategies: size-class trees and the address-ordered list, sharing carve and free.
#include "kernel/qkHeapStrategy.h"

#include "kernel/qkDeferredCall.h"
#include "kernel/qkHeap_local.h"
#include "kernel/qkNameHash.h"

#include <cstring>

namespace
{

inline uint32_t roundUp4(uint32_t size)
{
    return (size + 3u) & ~3u;
}

inline uintptr_t alignUp(uintptr_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~uintptr_t(alignment - 1);
}

inline uint32_t offsetOf(const KernelHeap* heap, const BlockHeader* block)
{
    return uint32_t(reinterpret_cast<const uint8_t*>(block) - heap->memory);
}

inline BlockHeader* blockOrNull(const KernelHeap* heap, uint32_t offset)
{
    return offset == QK_NIL ? nullptr : qkBlockAt(heap, offset);
}

inline bool isFree(const BlockHeader* block)
{
    return block && !(block->flags & QK_BLOCK_ALLOCATED);
}

// --- Size classes -------------------------------------------------------------------------------

int sizeClass(uint32_t size)
{
    if (size <= 64)
        return 0;
    if (size > 0x200000)
        return 16;
    int log2Ceil = 32 - __builtin_clz(size - 1);
    return log2Ceil - 6;
}

int sizeQuarter(uint32_t size, int cls, uint32_t heapSize)
{
    uint32_t lo = cls == 0 ? 0 : (1u << (cls + 5)) + 1;
    uint32_t hi = cls == 16 ? heapSize : 1u << (cls + 6);
    uint32_t mid = hi / 2 + lo / 2;
    if (size >= mid)
        return size >= hi / 2 + mid / 2 ? 3 : 2;
    return size >= lo / 2 + mid / 2 ? 1 : 0;
}

uint32_t& treeRoot(KernelHeap* heap, uint32_t size)
{
    int cls = sizeClass(size);
    return heap->roots[cls][sizeQuarter(size, cls, heap->size)];
}

// --- Strategy 0: filing into the trees ----------------------------------------------------------

enum
{
    PARENT = 0,
    SMALLER = 1,
    LARGER = 2,
    SAME = 3
};

void treeInsertNode(KernelHeap* heap, uint32_t& root, uint32_t offset)
{
    BlockHeader* block = qkBlockAt(heap, offset);
    FreeLinks* links = qkLinksOf(block);
    if (root == QK_NIL)
    {
        root = offset;
        links->link[PARENT] = QK_NIL;
        return;
    }
    uint32_t node = root;
    for (;;)
    {
        BlockHeader* nodeBlock = qkBlockAt(heap, node);
        FreeLinks* nodeLinks = qkLinksOf(nodeBlock);
        if (block->size == nodeBlock->size)
        {
            // Front of the node's same-size chain; chain members keep their predecessor in PARENT.
            uint32_t after = nodeLinks->link[SAME];
            links->link[PARENT] = node;
            links->link[SMALLER] = QK_CHAIN_MEMBER;
            links->link[LARGER] = QK_CHAIN_MEMBER;
            links->link[SAME] = after;
            nodeLinks->link[SAME] = offset;
            if (after != QK_NIL)
                qkLinksOf(qkBlockAt(heap, after))->link[PARENT] = offset;
            return;
        }
        int side = block->size < nodeBlock->size ? SMALLER : LARGER;
        if (nodeLinks->link[side] == QK_NIL)
        {
            nodeLinks->link[side] = offset;
            links->link[PARENT] = node;
            return;
        }
        node = nodeLinks->link[side];
    }
}

void treeFile(KernelHeap* heap, BlockHeader* block)
{
    FreeLinks* links = qkLinksOf(block);
    links->link[SMALLER] = QK_NIL;
    links->link[LARGER] = QK_NIL;
    links->link[SAME] = QK_NIL;
    treeInsertNode(heap, treeRoot(heap, block->size), offsetOf(heap, block));
    ++heap->freeBlocks;
}

void treeReplaceChild(KernelHeap* heap, uint32_t& root, uint32_t parent, uint32_t old, uint32_t replacement)
{
    if (replacement != QK_NIL)
        qkLinksOf(qkBlockAt(heap, replacement))->link[PARENT] = parent;
    if (parent == QK_NIL)
    {
        root = replacement;
        return;
    }
    FreeLinks* parentLinks = qkLinksOf(qkBlockAt(heap, parent));
    if (parentLinks->link[SMALLER] == old)
        parentLinks->link[SMALLER] = replacement;
    else
        parentLinks->link[LARGER] = replacement;
}

void treeRemove(KernelHeap* heap, BlockHeader* block)
{
    FreeLinks* links = qkLinksOf(block);
    uint32_t offset = offsetOf(heap, block);
    if (links->link[SMALLER] == QK_CHAIN_MEMBER)
    {
        uint32_t before = links->link[PARENT];
        uint32_t after = links->link[SAME];
        qkLinksOf(qkBlockAt(heap, before))->link[SAME] = after;
        if (after != QK_NIL)
            qkLinksOf(qkBlockAt(heap, after))->link[PARENT] = before;
        --heap->freeBlocks;
        return;
    }
    uint32_t& root = treeRoot(heap, block->size);
    uint32_t parent = links->link[PARENT];
    if (links->link[SAME] != QK_NIL)
    {
        uint32_t successor = links->link[SAME];
        FreeLinks* successorLinks = qkLinksOf(qkBlockAt(heap, successor));
        successorLinks->link[SMALLER] = links->link[SMALLER];
        successorLinks->link[LARGER] = links->link[LARGER];
        for (int side : {SMALLER, LARGER})
            if (links->link[side] != QK_NIL)
                qkLinksOf(qkBlockAt(heap, links->link[side]))->link[PARENT] = successor;
        treeReplaceChild(heap, root, parent, offset, successor);
    }
    else if (links->link[SMALLER] != QK_NIL)
    {
        uint32_t smaller = links->link[SMALLER];
        uint32_t larger = links->link[LARGER];
        treeReplaceChild(heap, root, parent, offset, smaller);
        if (larger != QK_NIL)
            treeInsertNode(heap, root, larger); // the whole larger subtree keeps its children
    }
    else
    {
        treeReplaceChild(heap, root, parent, offset, links->link[LARGER]);
    }
    --heap->freeBlocks;
}

// --- Strategy 1: the address-ordered list -------------------------------------------------------

enum
{
    LIST_NEXT = 0,
    LIST_PREV = 1
};

void listFile(KernelHeap* heap, BlockHeader* block)
{
    uint32_t offset = offsetOf(heap, block);
    // The previous free block in address order, found through the address chain.
    uint32_t before = block->prev;
    while (before != QK_NIL && !isFree(qkBlockAt(heap, before)))
        before = qkBlockAt(heap, before)->prev;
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

void fileFree(KernelHeap* heap, BlockHeader* block)
{
    if (heap->strategy == 1)
        listFile(heap, block);
    else
        treeFile(heap, block);
}

void unfileFree(KernelHeap* heap, BlockHeader* block)
{
    if (heap->strategy == 1)
        listRemove(heap, block);
    else
        treeRemove(heap, block);
}

void callObserver(BlockHeader* block)
{
    if (QkAllocObserver observer = qkGetAllocObserver())
        observer(block, qkNameHash("default"));
}

// Links a header written at offset into the address chain between prev and next.
void linkBlock(KernelHeap* heap, uint32_t offset, uint32_t prev, uint32_t next)
{
    BlockHeader* block = qkBlockAt(heap, offset);
    block->prev = prev;
    block->next = next;
    if (prev == QK_NIL)
        heap->first = offset;
    else
        qkBlockAt(heap, prev)->next = offset;
    if (next == QK_NIL)
        heap->last = offset;
    else
        qkBlockAt(heap, next)->prev = offset;
}

void unlinkBlock(KernelHeap* heap, BlockHeader* block)
{
    if (block->prev == QK_NIL)
        heap->first = block->next;
    else
        qkBlockAt(heap, block->prev)->next = block->next;
    if (block->next == QK_NIL)
        heap->last = block->prev;
    else
        qkBlockAt(heap, block->next)->prev = block->prev;
}

// A free block header (not yet filed) over [offset, offset + size).
BlockHeader* makeFreeHeader(KernelHeap* heap, uint32_t offset, uint32_t size, uint32_t prev, uint32_t next)
{
    BlockHeader* block = qkBlockAt(heap, offset);
    memset(block, 0, QK_BLOCK_HEADER);
    block->offset = offset;
    block->size = size;
    block->heapWord = qkHeapWord(heap);
    linkBlock(heap, offset, prev, next);
    if (heap->boundary != QK_NIL && (qkBlockAt(heap, heap->boundary)->flags & QK_BLOCK_ALLOCATED))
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
    uint32_t size = heap->size & ~3u;
    BlockHeader* block = makeFreeHeader(heap, 0, size, QK_NIL, QK_NIL);
    heap->boundary = 0;
    fileFree(heap, block);
}

// The first free block walking forward from a block, else walking backward.
uint32_t nearestFree(KernelHeap* heap, const BlockHeader* block)
{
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
    uint32_t foundOffset = offsetOf(heap, found);
    bool wasBoundary = heap->boundary == foundOffset;
    bool aboveBoundary = heap->boundary != QK_NIL && !wasBoundary && foundOffset > heap->boundary;
    if (wasBoundary)
        heap->boundary = QK_NIL; // chosen again below, once the new blocks are in place
    uint32_t listPrev = QK_NIL, listNext = QK_NIL;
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
    BlockHeader* front = nullptr;
    BlockHeader* tail = nullptr;
    BlockHeader* block;

    if (foundSize > size + QK_BLOCK_HEADER + QK_MIN_FREE_BLOCK || alignment > QK_MIN_ALIGNMENT)
    {
        uintptr_t base = reinterpret_cast<uintptr_t>(heap->memory);
        uintptr_t user;
        if (aboveBoundary || (wasBoundary && size >= heap->placementThreshold))
            user = (base + foundEnd - size) & ~uintptr_t(alignment - 1);
        else
            user = alignUp(base + foundOffset + QK_BLOCK_HEADER, alignment);
        uint32_t newOffset = uint32_t(user - base) - QK_BLOCK_HEADER;
        uint32_t gapStart = foundOffset;
        uint32_t gap = newOffset - foundOffset;
        BlockHeader* prevBlock = blockOrNull(heap, blockPrev);
        if (gap > 0 && prevBlock && prevBlock->slack)
        {
            // The previous block gives its slack back to the gap.
            gap += prevBlock->slack;
            gapStart -= prevBlock->slack;
            prevBlock->size -= prevBlock->slack;
            heap->used -= prevBlock->slack;
            prevBlock->slack = 0;
        }
        uint32_t headPrev = blockPrev;
        if (gap > QK_MIN_FREE_BLOCK)
        {
            front = makeFreeHeader(heap, gapStart, gap, blockPrev, blockNext);
            headPrev = gapStart;
        }
        else if (gap > 0)
        {
            if (prevBlock)
            {
                prevBlock->size += gap;
                prevBlock->slack = uint16_t(prevBlock->slack + gap);
            }
            else
            {
                heap->leadingSlack += gap;
            }
            heap->used += gap;
        }
        block = qkBlockAt(heap, newOffset);
        memset(block, 0, QK_BLOCK_HEADER);
        block->offset = newOffset;
        block->size = size + QK_BLOCK_HEADER;
        block->heapWord = qkHeapWord(heap);
        linkBlock(heap, newOffset, headPrev, blockNext);
        uint32_t userEnd = newOffset + QK_BLOCK_HEADER + size;
        uint32_t rest = foundEnd - userEnd;
        if (rest < QK_MIN_FREE_BLOCK + 1)
        {
            block->size += rest;
            block->slack = uint16_t(rest);
        }
        else
        {
            tail = makeFreeHeader(heap, userEnd, rest, newOffset, blockNext);
        }
    }
    else
    {
        block = found;
        block->slack = uint16_t(foundSize - (size + QK_BLOCK_HEADER));
    }

    block->flags = uint8_t((kind & 0x56) | QK_BLOCK_ALLOCATED);
    block->tag = desc ? desc->tag : 0xFF;
    block->category = desc ? qkInternCategory(desc->category) : 0;
    heap->used += block->size;
    ++heap->allocations;
    if (front)
        fileFree(heap, front);
    if (tail)
        fileFree(heap, tail);

    uint32_t blockOffset = offsetOf(heap, block);
    if (wasBoundary || heap->boundary == blockOffset)
    {
        if (heap->strategy == 1)
        {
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

struct TreeSearch
{
    KernelHeap* heap;
    uint32_t size;
    uint32_t alignment;
    int32_t placement;
    BlockHeader* preferred = nullptr;
    BlockHeader* alternate = nullptr;
    bool done = false;
};

bool fits(const TreeSearch& s, BlockHeader* block, bool* exact)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t end = alignUp(start + QK_BLOCK_HEADER, s.alignment) + s.size;
    *exact = end == start + block->size;
    return end <= start + block->size;
}

void considerBest(TreeSearch& s, BlockHeader* block, bool exact)
{
    if (!s.preferred || block->size < s.preferred->size)
        s.preferred = block;
    if (exact)
        s.done = true;
}

void considerAlternate(TreeSearch& s, BlockHeader* block)
{
    if (!s.alternate || block->size < s.alternate->size)
        s.alternate = block;
}

void visit(TreeSearch& s, BlockHeader* block)
{
    bool exact;
    if (!fits(s, block, &exact))
        return;
    uint8_t* boundary = s.heap->boundary == QK_NIL ? nullptr : s.heap->memory + s.heap->boundary;
    uint8_t* at = reinterpret_cast<uint8_t*>(block);
    switch (s.placement)
    {
    case QK_PLACE_SMALL:
        if (at <= boundary)
            considerBest(s, block, exact);
        else
            considerAlternate(s, block);
        break;
    case QK_PLACE_LARGE:
        if (at >= boundary)
            considerBest(s, block, exact);
        else
            considerAlternate(s, block);
        break;
    case QK_PLACE_LOWEST:
        if (!s.preferred || block < s.preferred)
            s.preferred = block;
        break;
    case QK_PLACE_HIGHEST:
        if (!s.preferred || block > s.preferred)
            s.preferred = block;
        break;
    case QK_PLACE_FIRST:
        s.preferred = block;
        s.done = true;
        break;
    default:
        considerBest(s, block, exact);
        break;
    }
}

void searchTree(TreeSearch& s, uint32_t root)
{
    uint32_t stack[64];
    int depth = 0;
    stack[depth++] = root;
    bool addressOrder = s.placement == QK_PLACE_LOWEST || s.placement == QK_PLACE_HIGHEST;
    while (depth > 0 && !s.done)
    {
        BlockHeader* node = qkBlockAt(s.heap, stack[--depth]);
        FreeLinks* links = qkLinksOf(node);
        // The link targets are fetched while this node is handled.
        for (int side : {SMALLER, LARGER, SAME})
            if (links->link[side] < QK_CHAIN_MEMBER)
                __builtin_prefetch(reinterpret_cast<void*>(
                    reinterpret_cast<uintptr_t>(s.heap->memory + links->link[side]) & ~uintptr_t(127)));
        visit(s, node);
        if (s.done)
            return;
        uint32_t need = s.size + QK_BLOCK_HEADER;
        uint32_t children[3];
        int count = 0;
        if (links->link[LARGER] != QK_NIL)
            children[count++] = links->link[LARGER];
        if (need < node->size && links->link[SMALLER] != QK_NIL)
            children[count++] = links->link[SMALLER];
        if (need <= node->size)
        {
            for (uint32_t at = links->link[SAME]; at != QK_NIL && !s.done;
                 at = qkLinksOf(qkBlockAt(s.heap, at))->link[SAME])
                visit(s, qkBlockAt(s.heap, at));
            if (s.done)
                return;
        }
        if (count == 0 && s.preferred && !addressOrder)
        {
            s.done = true;
            return;
        }
        for (int i = 0; i < count; ++i)
        {
            if (depth < 64)
                stack[depth++] = children[i];
            else
                searchTree(s, children[i]); // deeper parts get a nested search
        }
    }
}

BlockHeader* treeFindFit(KernelHeap* heap, uint32_t size, uint32_t alignment, int32_t placement)
{
    if (size > heap->size)
        return nullptr;
    TreeSearch s{heap, size, alignment, placement};
    uint32_t need = size + QK_BLOCK_HEADER;
    int cls = sizeClass(need);
    int quarter = sizeQuarter(need, cls, heap->size);
    bool addressOrder = placement == QK_PLACE_LOWEST || placement == QK_PLACE_HIGHEST;
    for (; cls <= 16 && !s.done; ++cls, quarter = 0)
    {
        for (int q = quarter; q < 4 && !s.done; ++q)
        {
            uint32_t root = heap->roots[cls][q];
            if (root == QK_NIL)
                continue;
            bool hadPreferred = s.preferred != nullptr;
            searchTree(s, root);
            s.done = s.done && !addressOrder;
            if (!addressOrder && !hadPreferred && s.preferred)
                s.done = true;
        }
    }
    return s.preferred ? s.preferred : s.alternate;
}

BlockHeader* listFindFit(KernelHeap* heap, uint32_t size, uint32_t alignment, int32_t placement)
{
    if (size > heap->size)
        return nullptr;
    TreeSearch s{heap, size, alignment, placement};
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
            if (!downward && placement == QK_PLACE_SMALL && boundary != QK_NIL && at >= boundary)
                break;
            if (downward && (placement == QK_PLACE_HIGHEST || placement == QK_PLACE_FIRST))
                break;
            if (downward && placement == QK_PLACE_LARGE && boundary != QK_NIL && at <= boundary)
                break;
        }
        BlockHeader* block = qkBlockAt(heap, at);
        bool exact;
        if (fits(s, block, &exact) && (!best || block->size < best->size))
        {
            best = block;
            if (exact)
                break;
        }
        at = qkLinksOf(block)->link[downward ? LIST_PREV : LIST_NEXT];
    }
    return best;
}

uint32_t largestRun(const BlockHeader* block, uint32_t alignment)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    intptr_t run = intptr_t(start + block->size) - intptr_t(alignUp(start + QK_BLOCK_HEADER, alignment));
    return run > 0 ? uint32_t(run) : 0;
}

void* strategyAllocate(KernelHeap* heap, BlockHeader* (*findFit)(KernelHeap*, uint32_t, uint32_t, int32_t),
                       uint32_t size, uint32_t alignment, int32_t placement, int kind, const AllocDesc* desc)
{
    if (size < QK_MIN_BLOCK_DATA)
        size = QK_MIN_BLOCK_DATA;
    if (alignment < QK_MIN_ALIGNMENT)
        alignment = QK_MIN_ALIGNMENT;
    BlockHeader* found = findFit(heap, size, alignment, placement);
    return found ? carve(heap, found, size, alignment, kind, desc) : nullptr;
}

// Takes the free block after an allocated one into it.
void absorbNext(KernelHeap* heap, BlockHeader* block, bool countUsed)
{
    BlockHeader* next = qkBlockAt(heap, block->next);
    uint32_t nextOffset = block->next;
    unfileFree(heap, next);
    unlinkBlock(heap, next);
    block->size += next->size;
    if (countUsed)
        heap->used += next->size;
    if (heap->boundary == nextOffset)
        heap->boundary = offsetOf(heap, block);
}

} // namespace

// --- Public operations --------------------------------------------------------------------------

void qkTreeHeapInit(KernelHeap* heap)
{
    initStrategy(heap);
}

void qkListHeapInit(KernelHeap* heap)
{
    initStrategy(heap);
}

uint32_t qkTreeHeapFreeSpace(KernelHeap* heap, uint32_t alignment, uint32_t* largest)
{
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
    return heap->size - heap->used - QK_BLOCK_HEADER;
}

uint32_t qkListHeapFreeSpace(KernelHeap* heap, uint32_t alignment, uint32_t* largest)
{
    if (largest)
    {
        *largest = 0;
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
    if (!(block->flags & QK_BLOCK_ALLOCATED))
        return; // already free: a double free is ignored rather than corrupting the chains
    if (block->flags & QK_BLOCK_DELAYED)
    {
        block->flags = uint8_t((block->flags & ~QK_BLOCK_DELAYED) | QK_BLOCK_QUEUED);
        if (qkDeferCall(pointer, nullptr, nullptr, 1))
        {
            heap->lastDelayedFreeFrame = qkGetDisplayFrame();
            return;
        }
    }
    uint32_t offset = offsetOf(heap, block);
    bool wasBoundary = heap->boundary == offset;
    heap->used -= block->size;
    --heap->allocations;
    if (block->size > heap->size / 2)
        heap->boundary = offset, wasBoundary = true;

    BlockHeader* next = blockOrNull(heap, block->next);
    if (isFree(next))
    {
        absorbNext(heap, block, false);
        wasBoundary = wasBoundary || heap->boundary == offset;
    }
    BlockHeader* prev = blockOrNull(heap, block->prev);
    if (isFree(prev))
    {
        unfileFree(heap, prev);
        unlinkBlock(heap, block);
        prev->size += block->size;
        if (wasBoundary)
            heap->boundary = block->prev;
        fileFree(heap, prev);
        callObserver(prev);
        return;
    }
    uint32_t start = offset;
    uint32_t size = block->size;
    if (prev && prev->slack)
    {
        start -= prev->slack;
        size += prev->slack;
        prev->size -= prev->slack;
        heap->used -= prev->slack;
        prev->slack = 0;
    }
    else if (block->prev == QK_NIL && heap->leadingSlack)
    {
        start -= heap->leadingSlack;
        size += heap->leadingSlack;
        heap->used -= heap->leadingSlack;
        heap->leadingSlack = 0;
    }
    if (start != offset)
    {
        uint32_t prevOffset = block->prev, nextOffset = block->next;
        unlinkBlock(heap, block);
        block = qkBlockAt(heap, start);
        memset(block, 0, QK_BLOCK_HEADER);
        block->offset = start;
        block->size = size;
        block->heapWord = qkHeapWord(heap);
        linkBlock(heap, start, prevOffset, nextOffset);
        if (wasBoundary)
            heap->boundary = start;
    }
    else
    {
        block->flags = 0;
        block->slack = 0;
        block->category = 0;
        if (heap->boundary == QK_NIL || (qkBlockAt(heap, heap->boundary)->flags & QK_BLOCK_ALLOCATED))
            heap->boundary = offset;
    }
    fileFree(heap, block);
    callObserver(block);
}

int qkHeapStrategyFreeCategory(const char* name, KernelHeap* heap)
{
    if (!name)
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
        if (following != QK_NIL && isFree(qkBlockAt(heap, following)))
            following = qkBlockAt(heap, following)->next;
        const char* category = qkCategoryName(block->category);
        if (!(block->flags & QK_BLOCK_QUEUED) && category && strcmp(category, name) == 0)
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
        if (region && !(region->state & QK_REGION_CLOSED) && p > region->base && p < region->end &&
            p == region->lastAllocation && uint32_t(region->end - p) >= rounded)
        {
            region->cursor = p + rounded;
            return pointer;
        }
        // A region block cannot grow in place: it moves.
        uint32_t oldBytes = qkRegionBytesAfter(pointer, heap);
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
    uint32_t newSize = rounded < QK_MIN_BLOCK_DATA ? QK_MIN_BLOCK_DATA : rounded;
    uint32_t usable = block->size - block->slack - QK_BLOCK_HEADER;
    if (newSize == usable)
        return pointer;
    if (newSize > usable)
    {
        if (block->size - QK_BLOCK_HEADER >= newSize)
        {
            block->slack = uint16_t(block->size - newSize - QK_BLOCK_HEADER);
            return pointer;
        }
        BlockHeader* next = blockOrNull(heap, block->next);
        if (isFree(next) && block->size + next->size - QK_BLOCK_HEADER >= newSize)
        {
            absorbNext(heap, block, true);
        }
        else
        {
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
    if (rest < QK_MIN_FREE_BLOCK + 1)
    {
        block->slack = uint16_t(rest);
        return pointer;
    }
    block->size -= rest;
    heap->used -= rest;
    block->slack = 0;
    uint32_t offset = offsetOf(heap, block);
    BlockHeader* tail = makeFreeHeader(heap, offset + block->size, rest, offset, block->next);
    fileFree(heap, tail);
    return pointer;
}

uint32_t qkHeapStrategyBlockSize(const void* pointer, int onlyAllocated)
{
    const BlockHeader* block = qkBlockFromUser(pointer);
    if (onlyAllocated && !(block->flags & QK_BLOCK_ALLOCATED))
        return 0;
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

const HeapStrategyOps qkTreeHeapOps = {
    qkTreeHeapInit,          qkTreeHeapFreeSpace,        qkTreeHeapAllocate,
    qkHeapStrategyFree,      qkHeapStrategyFreeCategory, qkHeapStrategyReallocate,
    qkHeapStrategyBlockSize, qkHeapStrategyMark,         qkHeapStrategyUnmark};
const HeapStrategyOps qkListHeapOps = {
    qkListHeapInit,          qkListHeapFreeSpace,        qkListHeapAllocate,
    qkHeapStrategyFree,      qkHeapStrategyFreeCategory, qkHeapStrategyReallocate,
    qkHeapStrategyBlockSize, qkHeapStrategyMark,         qkHeapStrategyUnmark};
