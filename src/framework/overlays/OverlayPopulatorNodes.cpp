// Populator nodes: the rows of the node's data table built into a string or texture list.
#include "framework/overlays/OverlayPopulatorNodes.h"

#include <new>

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/overlays/COverlayPopulator.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamValues.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFWorldNode.h"

namespace
{
// The first hash is read from the node's entity class to pick the pool. The other two are read
// from each row: one for a string row's table and id, one for a texture row's reference.
constexpr uint32_t kPopulatorPoolParam = 0x41C208FEu;
constexpr uint32_t kRowStringParam = 0xE664BBECu;
constexpr uint32_t kRowTextureParam = 0xA130A605u;
constexpr int kResStringTable = 4;

// A list in the framework pool it draws its entries from; null when memory runs out.
template <class T> T* PnNew(int32_t pool)
{
    // The object is built with placement new in memory taken from the given pool, and the same
    // pool index goes to its constructor. A failed allocation gives null rather than an object.
    void* memory = FrameworkPoolAllocate(pool, uint32_t(sizeof(T)));
    return memory ? new (memory) T(pool) : nullptr;
}

// A string row's value as it is read whole from the row: the string table's name hash, then the
// string's id in that table. A row without the value yields zeros, and a zero hash finds no table.
struct PnHashPair
{
    uint32_t table;
    uint32_t id;
};

// Rows up to the first of another type (one log line for it); 0 when the first row is wrong.
uint32_t PnUsableRows(const CFDataTable& table, const char* rowType, const char* who)
{
    // A table with no entries array counts as no usable rows, so Build returns without making a
    // list.
    if (!table.entries)
        return 0;
    for (uint32_t i = 0; i < table.count; ++i)
        if (!IsOfDataType(table.entries[i], rowType))
        {
            // Rows are logged counting from 1. For example, a bad third row logs "row 3" and
            // returns 2, so only the first two rows become entries.
            qkLog("%s: row %u is not a %s, the list ends there\n", who, unsigned(i + 1), rowType);
            return i;
        }
    return table.count;
}

CFStringTableResource* PnFindTable(uint32_t hash, int32_t language)
{
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager || !hash)
        return nullptr;
    // The language-specific lookup is tried first. The lookup by hash and type alone is the
    // fallback. A missing manager or a zero hash gives null, which the caller appends as it is.
    CFResource* found = manager->FindResourceForLanguage(hash, kResStringTable, language, 0);
    if (!found)
        found = manager->FindResource(hash, kResStringTable, 0);
    return static_cast<CFStringTableResource*>(found);
}
} // namespace

COverlayPopulatorWorldNode::~COverlayPopulatorWorldNode()
{
    // The list was made with placement new in pool memory. So it is destroyed by an explicit
    // destructor call and its memory is freed with qkFree, not deleted.
    if (list)
    {
        list->~COverlayPopulator();
        qkFree(list);
    }
    list = nullptr;
}

void COverlayPopulatorWorldNode::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourDataTable::InitialiseStage(world, stage);
    // A list that already exists is kept, so repeated stage-0 calls build only once. The pool
    // parameter is mapped through GetFrameworkPoolIndex before use.
    if (stage == 0 && !list)
        Build(GetFrameworkPoolIndex(FrameworkDataValue<int32_t>(GetEntityClass(1), kPopulatorPoolParam, 8)));
}

namespace tarsktech::framework::overlays::populator
{
COverlayPopulatorStringWorldNode::~COverlayPopulatorStringWorldNode()
{
    // Drops the reference Build took on the framework strings table.
    if (frameworkStrings)
        frameworkStrings->Release();
    frameworkStrings = nullptr;
}

void COverlayPopulatorStringWorldNode::Build(int32_t pool)
{
    const uint32_t rows = PnUsableRows(table, "Framework_OverlayPopulator_String", "COverlayPopulatorString");
    if (!rows)
        return;
    // The language is fixed at the first build. Later builds reuse it and take no second reference
    // on the strings table.
    if (language < 0)
    {
        language = qkGetLanguage();
        frameworkStrings = PnFindTable(kFrameworkStringsHash, language);
        if (frameworkStrings)
            frameworkStrings->AddRef();
    }
    auto* strings = PnNew<COverlayPopulatorString>(pool);
    if (!strings)
        return;
    strings->Reserve(rows);
    for (uint32_t i = 0; i < rows; ++i)
    {
        const PnHashPair pair = FrameworkDataValue<PnHashPair>(table.entries[i], kRowStringParam, PnHashPair{});
        // A row whose table is not found still gets an entry, with a null table, so entry
        // positions match row positions.
        strings->Append(PnFindTable(pair.table, language), pair.id);
    }
    // The list is set only after every usable row is appended. Any early return leaves it null.
    list = strings;
}

void COverlayPopulatorTextureWorldNode::Build(int32_t pool)
{
    const uint32_t rows = PnUsableRows(table, "Framework_OverlayPopulator_Texture", "COverlayPopulatorTexture");
    if (!rows)
        return;
    auto* textures = PnNew<COverlayPopulatorTexture>(pool);
    if (!textures)
        return;
    textures->Reserve(rows);
    for (uint32_t i = 0; i < rows; ++i)
    {
        const auto* ref = static_cast<const ResourceRef*>(FrameworkDataParam(table.entries[i], kRowTextureParam));
        // A row without a texture reference gets a null entry, which keeps entries aligned with
        // rows.
        textures->Append(ref ? static_cast<CFTextureResource*>(ref->resource) : nullptr);
    }
    list = textures;
}
} // namespace tarsktech::framework::overlays::populator

COverlayPopulator* GetNodePopulator(CFWorldNode* node)
{
    // Both checks must pass. A node of the right data type whose data-table behaviour is of
    // another class still gives null.
    if (!node || !IsOfDataType(node->EntityClass(), "Framework_PopulatorNode"))
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_DATA_TABLE);
    if (!b || !b->IsA(COverlayPopulatorWorldNode::ClassNameHash()))
        return nullptr;
    return static_cast<COverlayPopulatorWorldNode*>(b)->list;
}
