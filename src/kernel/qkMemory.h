// Engine heaps: allocation descriptors, heap creation and the allocation entry points.
#pragma once

#include <cstddef>
#include <cstdint>

struct KernelHeap;
struct HeapRegion;
struct HeapStrategyOps;

// Descriptor flags.
enum : uint32_t
{
    QK_ALLOC_LOCK = 0x01,           // take the heap's lock
    QK_ALLOC_NO_POOL = 0x02,        // never allocate from a region
    QK_ALLOC_DELAYED_FREE = 0x04,   // released only through the deferred-call queue
    QK_ALLOC_PREFER_CURRENT = 0x08, // current heap over the default heap
    QK_ALLOC_FROM_NEW = 0x10,       // set by the new paths and reallocation; not interpreted
    QK_ALLOC_NO_RETRY = 0x20,       // no hooks and no retry on failure
    QK_ALLOC_SYSTEM = 0x40,         // process allocator (malloc/free), not the heap
    QK_ALLOC_MARK = 0x80,           // mark the block
};

// Placement rules for choosing and cutting a free block.
enum : int32_t
{
    QK_PLACE_BEST = 0,
    QK_PLACE_SMALL = 1,
    QK_PLACE_LARGE = 2,
    QK_PLACE_AUTO = 3, // small below the heap's placement threshold, else large
    QK_PLACE_LOWEST = 4,
    QK_PLACE_HIGHEST = 5,
    QK_PLACE_FIRST = 6,
};

// Allocation kinds (bits 0x02 and 0x04 reach the block flags).
enum : int
{
    QK_KIND_OBJECT = 2, // made through new
    QK_KIND_RAW = 4,    // raw block
};

// Heap creation flags and heap record flags.
enum : uint32_t
{
    QK_HEAP_LOCKED = 0x2,
    QK_HEAP_REGIONS = 0x8,
    QK_HEAP_OWNS_MEMORY = 0x20,
    QK_HEAP_DEBUG = 0x1000,
    QK_HEAP_SYSTEM_BLOCKS = 0x10000, // sanitizer builds: blocks come from malloc, bookkeeping kept
};

// Heap statistics flags (qkGetHeapStats).
enum : uint32_t
{
    QK_STATS_REGIONS = 0x1,        // add the free bytes of open regions
    QK_STATS_KEEP_LARGEST = 0x2,   // largest = max(caller's value, strategy's)
    QK_STATS_REGION_LARGEST = 0x4, // region figures also raise the largest
    QK_STATS_NO_LOCK = 0x8,
};

struct AllocDesc
{
    KernelHeap* heap;     // null: the default heap (or the current one with QK_ALLOC_PREFER_CURRENT)
    const char* category; // copied into every block made through the descriptor
    uint32_t flags;
    uint8_t tag;
    int32_t placement;
    HeapRegion* region;
};

// The static descriptors, in table order.
enum QkAllocDescId : int
{
    QK_AD_NEVER_USE,
    QK_AD_DEFAULT,
    QK_AD_DEFAULT_NO_POOL,
    QK_AD_EXTENDED,
    QK_AD_EXTENDED_NO_POOL,
    QK_AD_PACKAGE_DATA,
    QK_AD_SHARED_PACKAGE_DATA,
    QK_AD_SHARED_PACKAGE_DATA_DELAYED_FREED,
    QK_AD_PACKAGE_HEADER,
    QK_AD_ACTOR,
    QK_AD_ACTOR_INSTANCE,
    QK_AD_TEXTURE,
    QK_AD_RENDER_TARGET,
    QK_AD_RENDER_GEOMETRY,
    QK_AD_POST_PROCESSING_PIPELINE,
    QK_AD_MATERIAL,
    QK_AD_COLLISION_GEOMETRY,
    QK_AD_PARTICLE_DATA,
    QK_AD_DECALS,
    QK_AD_TERRAIN,
    QK_AD_SHADER,
    QK_AD_GUI,
    QK_AD_TIMERS,
    QK_AD_AUDIO_STREAM,
    QK_AD_SOUND_BANK,
    QK_AD_SAMPLE,
    QK_AD_FEAUDIO,
    QK_AD_FONT,
    QK_AD_STRING_TABLE,
    QK_AD_CONSOLE,
    QK_AD_DEBUGGING,
    QK_AD_PROFILE,
    QK_AD_NETWORK,
    QK_AD_ONLINE,
    QK_AD_HEAP_SNAPSHOT,
    QK_AD_VIDEO,
    QK_AD_VIDEO_READ_BUFFERS,
    QK_AD_VIDEO_PUSH_BUFFERS,
    QK_AD_VIDEO_TRANSCODE,
    QK_AD_MICROPHONE,
    QK_AD_ENTITY_CLASS,
    QK_AD_SHARED_ENTITY_CLASS,
    QK_AD_SCREENSHOT,
    QK_AD_DECOMPRESSION_WINDOW,
    QK_AD_REMOTE_HEAP_HEADERS,
    QK_AD_CLASS_FACTORY,
    QK_AD_ANIMATION,
    QK_AD_GLYPH_DATA,
    QK_AD_DYNAMIC_GLYPH_DATA,
    QK_AD_HEAP_POOL_HEADERS,
    QK_AD_CACHED_SHADERS,
    QK_AD_SIMULATION,
    QK_AD_COLLISION,
    QK_AD_CPU_TEXTURE,
    QK_AD_RENDER,
    QK_AD_FILE,
    QK_AD_QUAZAL,
    QK_AD_MEM1_NO_POOL,
    QK_AD_HCI,
    QK_AD_HCI_HANDLES,
    QK_AD_GAMESAVE,
    QK_AD_TESTS,
    QK_AD_PERMANENT,
    QK_AD_LUA,
    QK_AD_EVENTS,
    QK_AD_AICORE,
    QK_AD_PATHING,
    QK_AD_COGNITION,
    QK_AD_COMMERCE,
    QK_AD_HTTP,
    QK_AD_DEVICE_MEMORY,
    QK_AD_LEADERBOARDS,
    QK_AD_STATS_READER,
    QK_AD_SPATIAL,
    QK_AD_BACKGROUND_LOADER,
    QK_AD_VIDEO_ENCODE,
    QK_AD_VIDEO_ENCODE_WRITE_BUFFERS,
    QK_AD_VIDEO_ENCODE_RSX_ENCODE_TEXTURES,
    QK_AD_VIDEO_ENCODE_ENCODE,
    QK_AD_WORLD_NODE,
    QK_AD_WORLD_NODE_DEBUGGING,
    QK_AD_BEHAVIOUR,
    QK_AD_ANALYTICS,
    QK_AD_ENGINE_AUDIO,
    QK_AD_ACTION_LIST,
    QK_AD_CONTROLLER,
    QK_AD_RES_SYSTEM_RESOURCES,
    QK_AD_RES_SYSTEM_CALLBACKS,
    QK_AD_AUDIO,
    QK_AD_RESOURCE_DOWNLOAD,
    QK_AD_PACKAGE_RESOURCES,
    QK_AD_DICTIONARY_RESOURCE,
    QK_AD_SEQUENCES,
    QK_AD_COUNT
};

extern AllocDesc qkAllocDescs[QK_AD_COUNT];

// The descriptor of a table entry, e.g. qkAllocDesc(QK_AD_TEXTURE).
inline AllocDesc* qkAllocDesc(QkAllocDescId id)
{
    return &qkAllocDescs[id];
}

// --- Start-up and heaps -------------------------------------------------------------------------

constexpr int QK_MAX_HEAPS = 20;
constexpr int QK_MAX_CATEGORY_DEPTH = 31;

// Creates the "default" heap (and "Debug memory" when a debug-memory size is set). Called by the
// kernel start-up before anything else allocates; memory null reserves the block. 1 on success.
int qkInitMemory(void* memory, uint32_t size, uint32_t reserve, uint32_t strategy);
// Drains the deferred calls and destroys every heap, smallest first. Last step of kernel shut-down.
void qkShutdownMemory();

// Returns the heap's name hash, or 0 (null or >31-character name, duplicate, no free record,
// size of 44 or less, memory not 4-byte aligned, reservation failed). flags bit 0x1: locked heap.
uint32_t qkCreateHeap(const char* name, void* memory, uint32_t size, uint32_t flags, uint32_t regionCapacity,
                      uint32_t reserve, uint32_t strategy);
KernelHeap* qkFindHeap(uint32_t nameHash);
// Re-initialises a heap in use: every block is forgotten. strategy 0 tree, 1 list, 2-9 caller's table.
void qkInitHeap(KernelHeap* heap, uint32_t regionCapacity, uint32_t strategy,
                const HeapStrategyOps* operations, uintptr_t strategyData);
void qkDestroyHeap(KernelHeap* heap);

// For every heap argument below, null means the current heap, else the default heap.
int qkEnableRegions(int on, KernelHeap* heap = nullptr);
uint32_t qkGetRegionCount(KernelHeap* heap = nullptr);
void qkSetPlacementThreshold(uint32_t size, KernelHeap* heap = nullptr);
uint32_t qkGetPlacementThreshold(KernelHeap* heap = nullptr);

KernelHeap* qkGetDefaultHeap();
KernelHeap* qkGetCurrentHeap();
void qkSetCurrentHeap(KernelHeap* heap);
KernelHeap* qkGetDebugHeap();
KernelHeap* qkGetHeap(int index); // heap-table record, null when out of range or not in use
// Debug heap size taken from the default heap by qkInitMemory (0: no debug heap).
void qkSetDebugMemorySize(uint32_t size);
// Kernel start-up flags; bit 0x4 sizes the "default" heap from free physical memory less reserve.
void qkSetMemoryStartFlags(uint32_t flags);

struct HeapInfo
{
    const char* name;
    uint32_t nameHash;
    uint32_t size;
    uint32_t used; // blocks, headers and absorbed slack
    uint32_t allocations;
    uint32_t freeBlocks;
    uint32_t leadingSlack;
    uint32_t strategy;
    uint32_t flags;
};
// 1 and the heap's figures, or 0 when the heap is not in use.
int qkGetHeapInfo(const KernelHeap* heap, HeapInfo* info);

// --- Allocation ---------------------------------------------------------------------------------

// desc null: the "Default" descriptor. alignment 0 means 16, below 4 becomes 4. file and line
// (or a label and 0) only serve the failure report. Null on failure, after the log line.
void* qkAllocate(size_t size, const AllocDesc* desc = nullptr, int kind = QK_KIND_RAW, uint32_t alignment = 0,
                 const char* file = nullptr, int line = 0, uint32_t tag = 0);
// Null does nothing. lock: take the owning heap's lock when it is locked. kind and source ignored.
void qkFree(void* pointer, int kind = 0, const char* file = nullptr, int line = 0, int lock = 1);
// Null pointer allocates; size 0 frees and returns a zero-size block.
void* qkReallocate(void* pointer, size_t size, const AllocDesc* desc = nullptr, uint32_t alignment = 0,
                   const char* file = nullptr, int line = 0, uint32_t tag = 0);
// Usable bytes of a heap block (0 for region and process-allocator blocks, 0 for a free block
// when onlyAllocated is set).
size_t qkGetAllocationSize(const void* pointer, int onlyAllocated = 0);
// The heap owning an allocation (null for process-allocator blocks and unknown words).
KernelHeap* qkHeapFromPointer(const void* pointer, void* unused = nullptr, int* isRegion = nullptr);

int qkPushAllocCategory(const char* name, KernelHeap* heap = nullptr);
int qkPopAllocCategory(KernelHeap* heap = nullptr);
const char* qkGetAllocCategory(KernelHeap* heap = nullptr);

// Free bytes of the heap; *largest gets the largest run (see QK_STATS_*). largest may be null.
uint32_t qkGetHeapStats(uint32_t* largest, KernelHeap* heap = nullptr, uint32_t alignment = 0,
                        uint32_t flags = 0);

struct HeapCategoryStats
{
    uint32_t blocks; // live blocks made under the category
    uint32_t bytes;  // their sizes, headers included
};
// Live blocks of one category (compared by text) in the heap (null: current, else default heap),
// whether the strategy or, in sanitizer builds, the process allocator holds them. 0 without a heap.
int qkGetCategoryStats(const char* name, HeapCategoryStats* stats, KernelHeap* heap = nullptr);

// The allocation behind the engine's new macro (kind 2, the current category).
void* qkNewTagged(size_t size, const char* file, int line, uint32_t tag, uint32_t alignment, uint32_t flags);
inline void* qkPlacementNew(size_t, void* pointer)
{
    return pointer;
}

// While on, global new takes process-allocator blocks.
void qkSetGlobalNewToSystem(int on);
// Category of global new allocations (null: the current heap's category). The display sets "D3D".
void qkSetGlobalNewCategory(const char* name);

// The 16 KB scratch buffer (128-byte aligned), allocated at kernel start-up.
int qkAllocScratchBuffer();
void* qkGetScratchBuffer();
void qkFreeScratchBuffer();

// --- Hooks (none installed by default) ------------------------------------------------------------

using QkAllocFailHook = void* (*)(size_t size, const AllocDesc* desc, int kind, uint32_t alignment,
                                  const char* file, int line, void* user);
using QkAllocObserver = void (*)(void* block, uint32_t heapHash);
void qkSetOutOfMemoryHook(QkAllocFailHook hook, void* user);
void qkSetRetryOtherHeaps(int on);
void qkSetRegionFullHook(QkAllocFailHook hook, void* user);
void qkSetAllocObserver(QkAllocObserver observer);

// The display frame counter that delayed frees compare against (the display installs its source).
void qkSetDisplayFrameSource(uint32_t (*source)());
uint32_t qkGetDisplayFrame();

#define QK_ALLOC(size, desc) qkAllocate((size), (desc), QK_KIND_RAW, 0, __FILE__, __LINE__, 0)
#define QK_FREE(pointer) qkFree((pointer), 0, __FILE__, __LINE__, 1)
