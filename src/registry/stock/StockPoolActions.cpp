// Pool, room-sector and world-loading actions: node pools lock, place and reserve their instances, rooms
// get their required sectors, and another world is loaded by its path.
#include <cstring>
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// KEY binds a member to its reflected parameter key with the plain description; parameters that
// need another description, such as the sector and world references below, call STOCK_PARAM_KEY
// directly.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// These keys are shared by several classes in this file, so the node, lock-state and room
// parameters of different actions bind under the same key.
constexpr uint32_t kNodeKey = 0xF2B386B3;
constexpr uint32_t kLockStateKey = 0x4FFDE81E;
constexpr uint32_t kRoomKey = 0x5E138E26;
// Upper bound on placement points for one PlacePoolNodes run: the reference-point node itself plus
// at most nine of its children, so one run takes at most ten instances from the pool.
constexpr int32_t kMaxPlaces = 10;

// A resource reference followed directly by its inline name buffer; the static_assert ties the
// struct's size to a named resource reference, so the reflected PK_RESOURCE parameter fills it
// exactly.
struct StockWorldPath
{
    ResourceRef ref;
    char name[kResourceRefNameSize];
};
static_assert(sizeof(StockWorldPath) == ResourceRefSize(kParamFlagResourceNamed));

struct LockPoolNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faLockPoolNode";
    static constexpr uint32_t kLayout = 0x1D245436;
    NodeReference m_node{};
    // Index into the template pool's instance array; PoolInstance answers no instance for an index
    // outside it, and then nothing is locked.
    int32_t m_physicalIndex = 0;
    // Nonzero locks and zero unlocks; the default locks.
    uint8_t m_lockState = 1;
};
STOCK_CLASS(LockPoolNodeP, KEY(LockPoolNodeP, m_node, PK_NODE, kNodeKey),
            KEY(LockPoolNodeP, m_physicalIndex, PK_INT32, 0x593B60BF),
            KEY(LockPoolNodeP, m_lockState, PK_BYTE, kLockStateKey))

struct LockNodeRefAssignmentP
{
    using Base = CFAction;
    static constexpr const char* kName = "faLockNodeRefAssignment";
    static constexpr uint32_t kLayout = 0x7EEB309C;
    NodeReference m_nodeRef{};
    NodeReference m_node{};
    // Nonzero locks and zero unlocks, passed to SetPoolNodeLocked as a bool.
    uint8_t m_lockState = 1;
};
STOCK_CLASS(LockNodeRefAssignmentP, KEY(LockNodeRefAssignmentP, m_nodeRef, PK_NODE, 0xACB2F598),
            KEY(LockNodeRefAssignmentP, m_node, PK_NODE, kNodeKey),
            KEY(LockNodeRefAssignmentP, m_lockState, PK_BYTE, kLockStateKey))

struct PlacePoolNodesP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPlacePoolNodes";
    static constexpr uint32_t kLayout = 0x85EF8A49;
    NodeReference m_node{0xDC26D74A, 1, 0, 0, nullptr}; // "$self"
    NodeReference m_refPoints{};
    // Output parameter: PlacePoolNodes writes the first instance it places into this reference
    // through the world service.
    NodeReference m_firstPlaced{};
};
STOCK_CLASS(PlacePoolNodesP, KEY(PlacePoolNodesP, m_node, PK_NODE, kNodeKey),
            KEY(PlacePoolNodesP, m_refPoints, PK_NODE, 0xBAF66D06),
            KEY(PlacePoolNodesP, m_firstPlaced, PK_NODE, 0x91977C56))

struct SetPoolReserveSizeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetPoolReserveSize";
    static constexpr uint32_t kLayout = 0xDC6E93BD;
    NodeReference m_node{};
    // Applied only when smaller than the pool's capacity, and then narrowed to 16 bits; the
    // comparison guarantees the value fits.
    uint32_t m_size = 0;
};
STOCK_CLASS(SetPoolReserveSizeP, KEY(SetPoolReserveSizeP, m_node, PK_NODE, kNodeKey),
            KEY(SetPoolReserveSizeP, m_size, PK_UINT32, 0x716ECBFF))

struct LoadRequiredSectorsP
{
    using Base = CFAction;
    static constexpr const char* kName = "faLoadRequiredSectors";
    static constexpr uint32_t kLayout = 0x59724EB8;
    NodeReference m_room{};
};
STOCK_CLASS(LoadRequiredSectorsP, KEY(LoadRequiredSectorsP, m_room, PK_NODE, kRoomKey))

struct SetSectorsRequiredForRoomP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetSectorsRequiredForRoom";
    static constexpr uint32_t kLayout = 0x334B22C1;
    NodeReference m_room{};
    // Up to four sector references; SetSectorsRequiredForRoom drops any that do not resolve and
    // compacts the rest.
    NodeReference m_sectors[4] = {};
};
STOCK_CLASS(SetSectorsRequiredForRoomP, KEY(SetSectorsRequiredForRoomP, m_room, PK_NODE, kRoomKey),
            STOCK_PARAM_KEY(SetSectorsRequiredForRoomP, m_sectors[0], PK_NODE, kDescSector, 0x5642CE85),
            STOCK_PARAM_KEY(SetSectorsRequiredForRoomP, m_sectors[1], PK_NODE, kDescSector, 0x5B01E85C),
            STOCK_PARAM_KEY(SetSectorsRequiredForRoomP, m_sectors[2], PK_NODE, kDescSector, 0x5FC0F5EB),
            STOCK_PARAM_KEY(SetSectorsRequiredForRoomP, m_sectors[3], PK_NODE, kDescSector, 0x4187A5EE))

struct LoadWorldP
{
    using Base = CFAction;
    static constexpr const char* kName = "faLoadWorld";
    static constexpr uint32_t kLayout = 0xE5686661;
    // The {} initializer zeroes every name byte, and LoadWorld loads nothing when the copied name
    // is empty.
    StockWorldPath m_world{{0, 4, nullptr}, {}};
};
STOCK_CLASS(LoadWorldP, STOCK_PARAM_KEY(LoadWorldP, m_world, PK_RESOURCE, kDescWorldRef, 0x46230A47))

// --- Handlers ---------------------------------------------------------------------------------------

// The node's pool information: second-word flag 0x20000 and a kind-25 behaviour; null otherwise.
CFBehaviour* PoolInfo(CFWorldNode* node)
{
    // The flag bit in flags word 1 is tested before the behaviour search, so a node without it is
    // rejected without searching its behaviours.
    if (!node || !(W().nodes->Flags(node, 1) & kNode2HasPoolInfo))
        return nullptr;
    return W().nodes->FirstBehaviourOfKind(node, kKindPoolInfo);
}

// The pool information of a pool template (node flag 0x80000) that holds a pool record; null otherwise.
CFBehaviour* TemplatePool(CFWorldNode* node, uint16_t* capacity, uint16_t* reserve)
{
    // Needs the pools service, a node with the pool-owner bit in flags word 0, its pool
    // information and a successful PoolRecord call; the capacity and reserve outputs are written
    // only by that call.
    if (!W().pools || !node || !(W().nodes->Flags(node, 0) & kNodePoolOwner))
        return nullptr;
    CFBehaviour* info = PoolInfo(node);
    return info && W().pools->PoolRecord(info, capacity, reserve) ? info : nullptr;
}

int LockPoolNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LockPoolNodeP, e);
    uint16_t capacity = 0, reserve = 0;
    // Capacity and reserve are not used here; they are filled only because TemplatePool's record
    // check writes them.
    CFBehaviour* pool = TemplatePool(StockResolve(p.m_node, StockContextNode(e)), &capacity, &reserve);
    if (!pool)
        return 0;
    // An index outside the instance array answers no instance.
    CFWorldNode* instance = W().pools->PoolInstance(pool, p.m_physicalIndex);
    // PoolInfo rejects a null instance, so an index outside the array ends here; the lock goes to
    // the instance's own pool slot, not to the template's pool information.
    if (CFBehaviour* slot = PoolInfo(instance))
        W().pools->SetSlotLocked(slot, p.m_lockState != 0);
    return 0;
}

int LockNodeRefAssignment(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LockNodeRefAssignmentP, e);
    if (!W().pools)
        return 0;
    CFWorldNode* context = StockContextNode(e);
    // The target may be given either as a node or as a node-reference behaviour; only one of the
    // two may resolve for anything to happen.
    CFWorldNode* node = StockResolve(p.m_node, context);
    CFBehaviour* nodeRef = StockFindBehaviour(p.m_nodeRef, kKindNodeRef, context);
    // Both found, or neither: nothing.
    if (node && !nodeRef)
    {
        // A node given directly must itself carry the pool-owner bit; a node reached through the
        // reference is locked without that check.
        if (W().nodes->Flags(node, 0) & kNodePoolOwner)
            W().pools->SetPoolNodeLocked(node, p.m_lockState != 0);
    }
    else if (!node && nodeRef)
    {
        if (CFWorldNode* referred = W().nodes->ReferredNode(nodeRef))
            W().pools->SetPoolNodeLocked(referred, p.m_lockState != 0);
    }
    return 0;
}

int PlacePoolNodes(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PlacePoolNodesP, e);
    if (!W().pools)
        return 0;
    CFWorldNode* context = StockContextNode(e);
    CFWorldNode* templ = StockResolve(p.m_node, context);
    // Only pool information is required here, not the pool-owner bit the lock and reserve actions
    // test; PoolInfo also rejects a template that did not resolve.
    if (!PoolInfo(templ))
        return 0;
    CFWorldNode* refPoints = StockResolve(p.m_refPoints, context);
    if (!refPoints)
        return 0;
    // places[0] is the reference-point node itself; the other nine entries start null and
    // CollectChildrenWithKind fills them from index 1.
    CFWorldNode* places[kMaxPlaces] = {refPoints};
    int32_t count =
        W().pools->CollectChildrenWithKind(refPoints, kKindReferencePoint, places + 1, kMaxPlaces - 1);
    // Clamps the child count into 0..9 and adds the parent: a negative result gives 1 place, 4
    // children give 5, and 12 reported children give 10.
    count = 1 + (count < 0 ? 0 : (count > kMaxPlaces - 1 ? kMaxPlaces - 1 : count));
    CFWorldNode* first = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
        // An empty pool ends the loop early; instances already placed stay placed and the first of
        // them is still reported.
        CFWorldNode* instance = W().pools->TakeFromPool(templ);
        if (!instance)
            break;
        // A place without a transform puts the instance at the origin, with w set to 1.
        Vec4 position{0, 0, 0, 1};
        if (Transform* t = W().nodes->GetTransform(places[i]))
            position = W().nodes->Position(t);
        // Each instance is placed with its own pool link node and sector, only its position coming
        // from the place.
        W().pools->Place(instance, position, W().nodes->PoolLinkNode(instance), W().nodes->Sector(instance),
                         1);
        W().nodes->SetEnabledAndVisible(instance, true, true, true, true);
        if (!first)
            first = instance;
    }
    // With no instance taken, m_firstPlaced keeps whatever it held before.
    if (first)
        W().world->Set(&p.m_firstPlaced, first);
    return 0;
}

int SetPoolReserveSize(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetPoolReserveSizeP, e);
    uint16_t capacity = 0, reserve = 0;
    CFBehaviour* pool = TemplatePool(StockResolve(p.m_node, StockContextNode(e)), &capacity, &reserve);
    // The comparison is strict: with capacity 8, sizes 0 to 7 are applied and 8 or more is
    // ignored.
    if (pool && p.m_size < capacity)
        W().pools->SetReserveSize(pool, static_cast<uint16_t>(p.m_size));
    return 0;
}

int LoadRequiredSectors(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LoadRequiredSectorsP, e);
    CFBehaviour* room = StockFindBehaviour(p.m_room, kKindRoom, StockContextNode(e));
    // The world is looked up from the entry's context only after a room behaviour is found.
    CFMode_World* world = room ? W().world->GetWorld(e->m_context) : nullptr;
    if (world)
        W().world->LoadSectorsForRoom(world, room);
    return 0;
}

int SetSectorsRequiredForRoom(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetSectorsRequiredForRoomP, e);
    CFWorldNode* node = StockResolve(p.m_room, StockContextNode(e));
    if (!node)
        return 0;
    // The world may be null; sectors already cached in the references are still used then.
    CFMode_World* world = W().world->GetWorld(e->m_context);
    void* sectors[4] = {};
    int32_t count = 0;
    for (NodeReference& r : p.m_sectors)
    {
        // A reference that already holds a cached sector uses it; otherwise the sector is searched
        // by name hash, and a zero hash is never searched.
        void* sector = r.cached;
        if (!sector && world && r.nameHash)
            sector = W().world->FindSector(world, r.nameHash);
        // Found sectors are packed from the front: if only the first and third resolve, they land
        // in slots 0 and 1 and count is 2.
        if (sector)
            sectors[count++] = sector;
    }
    // The room comes from the resolved node, and the list is set even when count is 0.
    if (CFBehaviour* room = W().world->GetRoom(node))
        W().world->SetRequiredSectors(room, sectors, count);
    return 0;
}

int LoadWorld(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LoadWorldP, e);
    if (!W().world)
        return 0;
    // Zero-filling gives the copied name a terminator as long as kResourceRefNameSize is below the
    // buffer's 256 bytes.
    char path[256] = {};
    memcpy(path, p.m_world.name, kResourceRefNameSize); // stored text need not end in a terminator
    // The folder is the text before the last separator; without one there is none.
    char* split = strrchr(path, '\\');
    // Either separator counts and the later one wins: "a/b\c" splits at the backslash, "a\b/c" at
    // the slash.
    if (char* slash = strrchr(path, '/'); slash > split)
        split = slash;
    if (!split)
    {
        // A name with no separator loads with no folder.
        if (path[0])
            W().world->LoadWorld(path, nullptr);
        return 0;
    }
    *split = 0;
    if (split[1])
        W().world->LoadWorld(split + 1, path[0] ? path : nullptr);
    return 0;
}

// Each record pairs a parameter class with its handler; entries are appended in this order.
const ActionTableRecord kPoolRecords[] = {
    STOCK_RECORD(LockPoolNodeP, LockPoolNode),
    STOCK_RECORD(LockNodeRefAssignmentP, LockNodeRefAssignment),
    STOCK_RECORD(PlacePoolNodesP, PlacePoolNodes),
    STOCK_RECORD(SetPoolReserveSizeP, SetPoolReserveSize),
    STOCK_RECORD(LoadRequiredSectorsP, LoadRequiredSectors),
    STOCK_RECORD(SetSectorsRequiredForRoomP, SetSectorsRequiredForRoom),
    STOCK_RECORD(LoadWorldP, LoadWorld),
};

} // namespace

// The caller must supply room for all seven records; the return value is how many were written.
uint32_t AppendStockPoolActions(ActionTableRecord* out)
{
    std::copy(std::begin(kPoolRecords), std::end(kPoolRecords), out);
    return static_cast<uint32_t>(std::size(kPoolRecords));
}
