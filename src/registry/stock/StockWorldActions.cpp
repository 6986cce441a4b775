// World, viewport, render-callback and sector actions: the world layer does the work through the seam.
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// Parameter block for faSetViewportArea; the defaults give a 640 by 480 area whose corner sits at
// (-320, -240), so it spans x from -320 to 320 and y from -240 to 240.
struct SetViewportAreaP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetViewportArea";
    static constexpr uint32_t kLayout = 0x7F872519;
    uint8_t m_viewportNumber = 0;
    float m_xPosition = -320.0f;
    float m_yPosition = -240.0f;
    float m_width = 640.0f;
    float m_height = 480.0f;
};
STOCK_CLASS(SetViewportAreaP, STOCK_PARAM(SetViewportAreaP, m_viewportNumber, PK_BYTE, kDescPlain),
            STOCK_PARAM(SetViewportAreaP, m_xPosition, PK_FLOAT, kDescPlain),
            STOCK_PARAM(SetViewportAreaP, m_yPosition, PK_FLOAT, kDescPlain),
            STOCK_PARAM(SetViewportAreaP, m_width, PK_FLOAT, kDescPlain),
            STOCK_PARAM(SetViewportAreaP, m_height, PK_FLOAT, kDescPlain))

struct EnableViewportP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnableViewport";
    static constexpr uint32_t kLayout = 0xD65C4646;
    // Selects which viewport EnableViewport acts on; values above 3 make that handler return
    // without doing anything.
    uint8_t m_viewportNumber = 0;
    // Defaults to 1, so an entry that leaves this unset enables the viewport; any nonzero byte
    // counts as true.
    uint8_t m_enable = 1;
};
STOCK_CLASS(EnableViewportP, STOCK_PARAM(EnableViewportP, m_viewportNumber, PK_BYTE, kDescPlain),
            STOCK_PARAM(EnableViewportP, m_enable, PK_BYTE, kDescPlain))

struct RemoveRenderCallbackP
{
    using Base = CFAction;
    static constexpr const char* kName = "faRemoveRenderCallback";
    static constexpr uint32_t kLayout = 0xF9EA980A;
    // Stored as a name hash and passed unchanged to the world layer's RemoveRenderCallback.
    uint32_t m_name = 0;
};
STOCK_CLASS(RemoveRenderCallbackP, STOCK_PARAM(RemoveRenderCallbackP, m_name, PK_NAME_HASH, kDescPlain))

struct ForceSectorLoadedP
{
    using Base = CFAction;
    static constexpr const char* kName = "faForceSectorLoaded";
    // Same layout value as both portal actions below, since all three hold a node reference
    // followed by one byte.
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_sector{};
    // Defaults to 1, so an unset entry forces the sector loaded; zero releases it.
    uint8_t m_loaded = 1;
};
STOCK_CLASS(ForceSectorLoadedP, STOCK_PARAM(ForceSectorLoadedP, m_sector, PK_NODE, kDescSector),
            STOCK_PARAM(ForceSectorLoadedP, m_loaded, PK_BYTE, kDescPlain))

// The two portal actions share one layout: the portal's node and a switch.
struct MakePortalPassableP
{
    using Base = CFAction;
    static constexpr const char* kName = "faMakePortalPassable";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_portalName{};
    uint8_t m_passable = 0;
};
// Both portal actions register the node field under the same key, 0xC46F8216, while each switch
// byte has its own key.
STOCK_CLASS(MakePortalPassableP, STOCK_PARAM_KEY(MakePortalPassableP, m_portalName, PK_NODE, kDescPlain, 0xC46F8216u),
            STOCK_PARAM_KEY(MakePortalPassableP, m_passable, PK_BYTE, kDescPlain, 0xC39BEC90u))

struct MakePortalTransparentP
{
    using Base = CFAction;
    static constexpr const char* kName = "faMakePortalTransparent";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_portalName{};
    uint8_t m_transparent = 0;
};
STOCK_CLASS(MakePortalTransparentP,
            STOCK_PARAM_KEY(MakePortalTransparentP, m_portalName, PK_NODE, kDescPlain, 0xC46F8216u),
            STOCK_PARAM_KEY(MakePortalTransparentP, m_transparent, PK_BYTE, kDescPlain, 0xEE7E6598u))

int MakePortalPassable(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(MakePortalPassableP, e);
    // Returns 0 on every path: a missing portal system or a portal that cannot be found makes the
    // action do nothing.
    if (!W().portals)
        return 0;
    // The lookup is limited to portal behaviours and resolved relative to the entry's context
    // node.
    if (CFBehaviour* portal = StockFindBehaviour(p.m_portalName, kKindPortal, StockContextNode(e)))
        W().portals->SetPassable(portal, p.m_passable != 0);
    return 0;
}

int MakePortalTransparent(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(MakePortalTransparentP, e);
    if (!W().portals)
        return 0;
    if (CFBehaviour* portal = StockFindBehaviour(p.m_portalName, kKindPortal, StockContextNode(e)))
        W().portals->SetTransparent(portal, p.m_transparent != 0);
    return 0;
}

CFMode_World* StockCurrentWorld(CFActionListEntry* e)
{
    // Returns null when there is no world layer or when it has no world for the entry's context,
    // and the callers below then skip their work.
    return W().world ? W().world->GetWorld(e->m_context) : nullptr;
}

int SetViewportArea(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetViewportAreaP, e);
    // The seam receives the area in the order x, y, width, height.
    const float area[4] = {p.m_xPosition, p.m_yPosition, p.m_width, p.m_height};
    if (CFMode_World* world = StockCurrentWorld(e))
        W().world->SetViewportArea(world, p.m_viewportNumber, area);
    return 0;
}

int EnableViewport(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableViewportP, e);
    // The range is 0-7 but a world has four viewports.
    if (p.m_viewportNumber > 3)
        return 0;
    // For example, viewport 5 was rejected by the check above, while viewport 3 reaches this call.
    if (CFMode_World* world = StockCurrentWorld(e))
        W().world->EnableViewport(world, p.m_viewportNumber, p.m_enable != 0);
    return 0;
}

int RemoveRenderCallback(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RemoveRenderCallbackP, e);
    if (CFMode_World* world = StockCurrentWorld(e))
        W().world->RemoveRenderCallback(world, p.m_name);
    return 0;
}

int ForceSectorLoaded(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ForceSectorLoadedP, e);
    // Checked first because both the cached path and the name lookup end in calls on the world
    // layer.
    if (!W().world)
        return 0;
    // A cached pointer is used directly; the name hash is only looked up in the current world when
    // nothing is cached.
    void* sector = p.m_sector.cached;
    if (!sector)
        if (CFMode_World* world = StockCurrentWorld(e))
            sector = W().world->FindSector(world, p.m_sector.nameHash);
    // If neither the cache nor the lookup yields a sector, the action does nothing.
    if (sector)
        W().world->ForceSectorLoaded(sector, p.m_loaded != 0);
    return 0;
}

// AppendStockWorldActions copies these six records in exactly this order.
const ActionTableRecord kWorldActionRecords[] = {
    STOCK_RECORD(EnableViewportP, EnableViewport),
    STOCK_RECORD(ForceSectorLoadedP, ForceSectorLoaded),
    STOCK_RECORD(RemoveRenderCallbackP, RemoveRenderCallback),
    STOCK_RECORD(SetViewportAreaP, SetViewportArea),
    STOCK_RECORD(MakePortalPassableP, MakePortalPassable),
    STOCK_RECORD(MakePortalTransparentP, MakePortalTransparent),
};

} // namespace

// The buffer `out` must have room for all six records; the returned count tells the caller how far
// to advance past them.
uint32_t AppendStockWorldActions(ActionTableRecord* out)
{
    for (const ActionTableRecord& r : kWorldActionRecords)
        *out++ = r;
    return static_cast<uint32_t>(std::size(kWorldActionRecords));
}
