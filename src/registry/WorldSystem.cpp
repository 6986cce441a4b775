// World-system set-up and shut-down, the world layer's factory tables and the active-world stack.
#include "registry/WorldSystem.h"

#include "app/CFMode.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"
#include "registry/ActionRegistry.h"
#include "registry/ReflectionDataHandlers.h"
#include "registry/TypeRegistry.h"
#include "registry/WorldSystemHooks.h"

namespace
{

// Every CreateTable sets this bit, so FreeTable releases the entry array on the next create or at
// shut-down. A table with the bit clear keeps its array.
constexpr uint32_t kTableOwnsArray = 0x1;

// Keeps the asked capacity apart from the live table. GetFactoryTableCapacity can then report the
// capacity while TableOf answers null, because present stays false after a failed allocation.
struct WorldFactoryTable
{
    ClassFactoryTable table;
    uint32_t capacity; // as asked, also when the allocation failed
    uint32_t flags;
    bool present;
};

// Slot 0 holds the sector table, 1 the behaviour table and 2 the designer-node table. The public
// create, get and capacity functions index it by these numbers.
WorldFactoryTable sWorldTables[3];

// The world that was current before push number d is kept at saved[d], so saved[0] is never
// written. depth keeps counting past kActiveWorldStackSize so that pushes and pops still pair.
struct ActiveWorldStack
{
    CFMode* current = nullptr;
    uint32_t depth = 0;
    CFMode* saved[kActiveWorldStackSize + 1] = {}; // entries 1 to 16
};

ActiveWorldStack sActive;

void FreeTable(WorldFactoryTable& t)
{
    if (t.flags & kTableOwnsArray)
        qkFree(t.table.entries);
    // Resetting to the default clears present and capacity, so TableOf answers null and the
    // capacity reads 0 until the next create.
    t = WorldFactoryTable{};
}

ClassFactoryTable* CreateTable(int which, uint32_t capacity)
{
    WorldFactoryTable& t = sWorldTables[which];
    // The old array is freed before the new size is tried, so a failed re-create leaves no table
    // at all.
    FreeTable(t);
    t.capacity = capacity;
    t.flags = kTableOwnsArray;
    // The product is formed in 64 bits, so a large capacity cannot wrap to a small size before the
    // 32-bit check below.
    const uint64_t bytes = uint64_t(capacity) * sizeof(ClassFactoryEntry);
    void* entries = nullptr;
    if (bytes > 0xFFFFFFFFu)
        qkLog("CreateFactoryTable: ERROR - %u entries do not fit\n", capacity);
    else if (capacity)
        entries = qkAllocate(size_t(bytes), qkAllocDesc(QK_AD_CLASS_FACTORY), QK_KIND_OBJECT,
                             alignof(ClassFactoryEntry), "ClassFactory", __LINE__);
    // Capacity 0 is not a failure: the table becomes present with no entries and capacity 0. Any
    // other capacity with no memory returns null. present stays false, but the asked capacity and
    // the owns-array flag stay recorded.
    if (capacity && !entries)
        return nullptr;
    // Registration fills the entries; they are not cleared here.
    t.table.entries = static_cast<ClassFactoryEntry*>(entries);
    t.table.capacity = capacity;
    t.present = true;
    return &t.table;
}

ClassFactoryTable* TableOf(int which)
{
    return sWorldTables[which].present ? &sWorldTables[which].table : nullptr;
}

struct PoolConfig
{
    int32_t pages, entriesPerPage, prealloc, deleteWhenEmpty;
};

// names holds (long key, short key) pairs in the order pages, entries per page, prealloc,
// delete-when-empty. The defaults are 100, 128, 0 and 1.
PoolConfig ReadPoolConfig(const char* const (&names)[8])
{
    return {ConfigStore::GetInt(names[0], names[1], 100), ConfigStore::GetInt(names[2], names[3], 128),
            ConfigStore::GetInt(names[4], names[5], 0), ConfigStore::GetInt(names[6], names[7], 1)};
}

// The order matters: ReadPoolConfig reads these as four key pairs by position.
constexpr const char* kCollNodeNames[8] = {"collNodeNumPages",
                                           "collNodeNumPages",
                                           "collNodeNumEntriesPerPage",
                                           "collNodeNumEntries",
                                           "collNodePreallocPageContents",
                                           "collNodePreallocPages",
                                           "collNodePageDeleteWhenEmpty",
                                           "collNodePageDelete"};
constexpr const char* kWorldNodeNames[8] = {"worldNodeNumPages",
                                            "nodeNumPages",
                                            "worldNodeNumEntriesPerPage",
                                            "nodeNumEntries",
                                            "worldNodePreallocPageContents",
                                            "nodePreallocPages",
                                            "worldNodePageDeleteWhenEmpty",
                                            "nodePageDelete"};

} // namespace

// Hooks must be installed first, since each missing one just skips its step. The steps run in this
// order: factory tables, pools, behaviour kind hashes, render state, action registries, then the
// type-10 handlers.
void InitWorldSystem()
{
    const WorldSystemHooks& hooks = GetWorldSystemHooks();
    // ConfigStore answers a signed value; a negative one converts to a capacity near 2^32 before
    // CreateTable sees it.
    CreateSectorFactoryTable(uint32_t(ConfigStore::GetInt("sectorfactories", "sefa", 8)));
    CreateBehaviourFactoryTable(uint32_t(ConfigStore::GetInt("behaviourfactories", "befa", 256)));
    CreateDesignerNodeFactoryTable(uint32_t(ConfigStore::GetInt("designernodefactories", "dnfa", 32)));

    const PoolConfig coll = ReadPoolConfig(kCollNodeNames);
    if (hooks.collisionPoolsInit)
        hooks.collisionPoolsInit(coll.pages, coll.entriesPerPage, coll.prealloc, coll.deleteWhenEmpty, 0);
    const PoolConfig nodes = ReadPoolConfig(kWorldNodeNames);
    if (hooks.worldNodePoolInit)
        hooks.worldNodePoolInit(nodes.pages, nodes.entriesPerPage, nodes.prealloc, nodes.deleteWhenEmpty, 0);

    if (hooks.fillBehaviourKindHashes)
        hooks.fillBehaviourKindHashes();
    if (hooks.setupDefaultRenderState)
        hooks.setupDefaultRenderState();
    InitActionRegistries();
    InstallReflectionDataHandlers();
}

// The reflection handlers are reset first, and the type registry is cleared after the condition
// and action registries. The hooks stay installed, so a later InitWorldSystem finds them again.
void ShutdownWorldSystem()
{
    const WorldSystemHooks& hooks = GetWorldSystemHooks();
    ResetReflectionDataHandlers();
    // The stereoscopy setting is read again here rather than remembered from start-up.
    if (ConfigStore::GetInt("stereoscopySupport", "s3d", 0) && hooks.releaseStereoscopy)
        hooks.releaseStereoscopy();
    for (WorldFactoryTable& t : sWorldTables)
        FreeTable(t);
    if (hooks.releaseWorldLock)
        hooks.releaseWorldLock();
    if (hooks.worldNodePoolShutdown)
        hooks.worldNodePoolShutdown();
    ShutdownConditionRegistry();
    ShutdownActionRegistry();
    ClearTypeRegistry();
    ShutdownFactoryCallbackRegistry();
}

ClassFactoryTable* CreateSectorFactoryTable(uint32_t capacity)
{
    return CreateTable(0, capacity);
}

ClassFactoryTable* CreateBehaviourFactoryTable(uint32_t capacity)
{
    return CreateTable(1, capacity);
}

ClassFactoryTable* CreateDesignerNodeFactoryTable(uint32_t capacity)
{
    return CreateTable(2, capacity);
}

ClassFactoryTable* GetSectorFactoryTable()
{
    return TableOf(0);
}

ClassFactoryTable* GetBehaviourFactoryTable()
{
    return TableOf(1);
}

ClassFactoryTable* GetDesignerNodeFactoryTable()
{
    return TableOf(2);
}

uint32_t GetFactoryTableCapacity(int which)
{
    // Any other index answers 0 instead of reading outside the array.
    return (which >= 0 && which < 3) ? sWorldTables[which].capacity : 0;
}

// Example: at depth 0, pushing world A stores null at saved[1] and makes A current. Pushing a mode
// without the world flag then stores A at saved[2] and makes current null. The next pop restores
// A.
CFMode* PushActiveWorld(CFMode* mode)
{
    CFMode* previous = sActive.current;
    ++sActive.depth;
    if (sActive.depth <= kActiveWorldStackSize)
        sActive.saved[sActive.depth] = previous;
    else // pushes and pops must pair: the extra pop restores nothing
        qkLog("PushActiveWorld: ERROR - depth %u beyond %u, world not saved\n", sActive.depth,
              kActiveWorldStackSize);
    // A null mode, like a mode without MODE_FLAG_WORLD, makes the current world null but still
    // takes a stack level.
    sActive.current = (mode && (mode->flags & MODE_FLAG_WORLD)) ? mode : nullptr;
    return previous;
}

void PopActiveWorld()
{
    // An unpaired pop at depth 0 is ignored.
    if (sActive.depth == 0)
        return;
    // Above the stack size nothing was saved, so the pop only lowers depth and the current world
    // stays as it is.
    if (sActive.depth <= kActiveWorldStackSize)
        sActive.current = sActive.saved[sActive.depth];
    --sActive.depth;
}

CFMode* GetActiveWorld()
{
    return sActive.current;
}

uint32_t GetActiveWorldDepth()
{
    return sActive.depth;
}

int32_t SelectResourcePackage(int32_t scope, int32_t a, int32_t b)
{
    // Scopes below 0 or above 4 answer 0, the same value scope 2 gives when a is 0.
    switch (scope)
    {
    case 0:
    case 4:
        return -1;
    case 1:
    case 3:
        return b;
    case 2:
        return a;
    default:
        return 0;
    }
}

void RunActionListAsRenderCallback(void*, void* actionList)
{
    // The first argument is never read. With a null list or no runActionListImmediately hook, the
    // call does nothing.
    if (actionList && GetWorldSystemHooks().runActionListImmediately)
        GetWorldSystemHooks().runActionListImmediately(actionList);
}
