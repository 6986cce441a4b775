// The six light actions: each finds the light data on its context node and overwrites one value; the
// light picks it up at its next constant update.
#include "registry/stock/StockLightActions.h"

#include <cstring>
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{
// Lighting-layer callback set through SetStockLightDataSource and read by LightOfEntry on every
// light action; while it is null, every write fails and nothing changes.
StockLightDataFn sLightSource = nullptr;

// The same key names the colour action's own parameter and the colour parameter that
// StockWriteLightColour looks up on the light data.
constexpr uint32_t kLightColourKey = 0x30eddda8;
constexpr uint32_t kColourLayout = 0x127F42C8u;
// All five float actions share this layout; only the colour action uses kColourLayout.
constexpr uint32_t kFloatLayout = 0x3906F5DCu;

// Parameters of the colour action. The default is four 0xFF bytes, but only the first three bytes
// ever reach the light.
struct LightColourActionP
{
    using Base = CFAction;
    static constexpr const char* kName = "faFeRenderSetLightColour";
    static constexpr uint32_t kLayout = kColourLayout;
    NodeReference m_node{};
    uint8_t m_colour[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};
STOCK_CLASS(LightColourActionP, STOCK_PARAM_KEY(LightColourActionP, m_node, PK_NODE, kDescPlain, 0x8de5e334),
            STOCK_PARAM_KEY(LightColourActionP, m_colour, PK_COLOUR, kDescPlain, kLightColourKey))

// One float action: its name, value key and default.
template <int Id> struct LightFloatActionP;

// Each use defines one specialisation, the alias LightFloatN and its registration. Every action
// takes a node parameter under the same key as the colour action's node, plus one float.
#define LIGHT_FLOAT_ACTION(Id, Name, Key, Default)                                                           \
    template <> struct LightFloatActionP<Id>                                                                 \
    {                                                                                                        \
        using Base = CFAction;                                                                               \
        static constexpr const char* kName = Name;                                                           \
        static constexpr uint32_t kLayout = kFloatLayout;                                                    \
        NodeReference m_node{};                                                                              \
        float m_value = Default;                                                                             \
    };                                                                                                       \
    using LightFloat##Id = LightFloatActionP<Id>;                                                            \
    STOCK_CLASS(LightFloat##Id, STOCK_PARAM_KEY(LightFloat##Id, m_node, PK_NODE, kDescPlain, 0x8de5e334),    \
                STOCK_PARAM_KEY(LightFloat##Id, m_value, PK_FLOAT, kDescPlain, Key))

// Each value key equals the StockLightParamKey entry that its handler writes on the matching kind.
// LightFloat1 matches kPoint[0], LightFloat0 kPoint[1], LightFloat4 kSpot[0], LightFloat2 kSpot[1]
// and LightFloat3 kSpot[2].
LIGHT_FLOAT_ACTION(0, "faFeRenderSetPointLightFalloffPower", 0xdaea3792, 1.0f)
LIGHT_FLOAT_ACTION(1, "faFeRenderSetPointLightRadius", 0x977b3fd7, 100.0f)
LIGHT_FLOAT_ACTION(2, "faFeRenderSetSpotLightDistFalloff", 0x97e59a2c, 1.0f)
LIGHT_FLOAT_ACTION(3, "faFeRenderSetSpotLightOuterConeAngle", 0x56bae418, 60.0f)
LIGHT_FLOAT_ACTION(4, "faFeRenderSetSpotLightRange", 0xfe900dfd, 100.0f)

StockLightData LightOfEntry(CFActionListEntry* e)
{
    // The light is looked for on the entry's context node, not on the node parameter stored in the
    // action's own parameters.
    CFWorldNode* node = StockContextNode(e);
    // With no node or no source, the result has null data and kind kStockLightOther, so both write
    // functions return false.
    if (!node || !sLightSource)
        return {nullptr, kStockLightOther};
    return sLightSource(node);
}

int faFeRenderSetLightColour(CFActionListEntry* e)
{
    // A failed write is ignored: the handler returns 0 either way.
    StockWriteLightColour(LightOfEntry(e), STOCK_PARAMS_OF(LightColourActionP, e).m_colour);
    return 0;
}

// Radius and range share the first place, falloff power and distance falloff the second: one handler
// each, whatever the kind of light.
int LightFloatHandler(CFActionListEntry* e, float value, uint32_t which)
{
    // which is 0, 1 or 2. The light's own kind picks the key, so a point-light action run against
    // a spot light writes the spot light's parameter in the same place.
    StockWriteLightFloat(LightOfEntry(e), which, value);
    return 0;
}

int LightFirstParamPoint(CFActionListEntry* e)
{
    // LightFloat1 is the point-light radius action.
    return LightFloatHandler(e, STOCK_PARAMS_OF(LightFloat1, e).m_value, 0);
}
int LightFirstParamSpot(CFActionListEntry* e)
{
    // LightFloat4 is the spot-light range action.
    return LightFloatHandler(e, STOCK_PARAMS_OF(LightFloat4, e).m_value, 0);
}
int LightSecondParamPoint(CFActionListEntry* e)
{
    // LightFloat0 is the point-light falloff power action.
    return LightFloatHandler(e, STOCK_PARAMS_OF(LightFloat0, e).m_value, 1);
}
int LightSecondParamSpot(CFActionListEntry* e)
{
    // LightFloat2 is the spot-light distance falloff action.
    return LightFloatHandler(e, STOCK_PARAMS_OF(LightFloat2, e).m_value, 1);
}
int faFeRenderSetSpotLightOuterConeAngle(CFActionListEntry* e)
{
    // The third place. On a point light this resolves to kPoint[2].
    return LightFloatHandler(e, STOCK_PARAMS_OF(LightFloat3, e).m_value, 2);
}
} // namespace

void SetStockLightDataSource(StockLightDataFn source)
{
    sLightSource = source;
}

// Returns 0 for which above 2 or for kStockLightOther, and StockWriteLightFloat treats 0 as no
// target. For example, (kStockLightSpot, 1) gives kSpot[1].
uint32_t StockLightParamKey(StockLightDataKind kind, uint32_t which)
{
    static const uint32_t kPoint[3] = {0x977b3fd7, 0xdaea3792, 0x4013663d};
    static const uint32_t kSpot[3] = {0xfe900dfd, 0x97e59a2c, 0x56bae418};
    if (which > 2)
        return 0;
    if (kind == kStockLightPoint)
        return kPoint[which];
    if (kind == kStockLightSpot)
        return kSpot[which];
    return 0;
}

bool StockWriteLightColour(const StockLightData& light, const uint8_t colour[4])
{
    ReflectedParam p;
    // Fails when the light data is null or has no parameter under the colour key.
    if (!light.data || !light.data->FindParam(kLightColourKey, &p))
        return false;
    void* at = p.Element();
    // The element must hold at least four bytes, although only three are written.
    if (!at || p.Size() < 4)
        return false;
    // Copies red, green and blue only, so the destination's fourth byte keeps its value.
    std::memcpy(at, colour, 3);
    return true;
}

bool StockWriteLightFloat(const StockLightData& light, uint32_t which, float value)
{
    // An unknown kind or an index above 2 gives key 0 and the write fails before any lookup.
    const uint32_t key = StockLightParamKey(light.kind, which);
    ReflectedParam p;
    if (!key || !light.data || !light.data->FindParam(key, &p))
        return false;
    void* at = p.Element();
    if (!at || p.Size() < 4)
        return false;
    // The write goes through memcpy, so it makes no assumption about the element's alignment; four
    // bytes is the size of a float.
    std::memcpy(at, &value, 4);
    return true;
}

// out must have room for six records, and six is the returned count.
uint32_t AppendStockLightActions(ActionTableRecord* out)
{
    const ActionTableRecord records[] = {
        STOCK_RECORD(LightColourActionP, faFeRenderSetLightColour),
        STOCK_RECORD(LightFloat0, LightSecondParamPoint),
        STOCK_RECORD(LightFloat1, LightFirstParamPoint),
        STOCK_RECORD(LightFloat2, LightSecondParamSpot),
        STOCK_RECORD(LightFloat3, faFeRenderSetSpotLightOuterConeAngle),
        STOCK_RECORD(LightFloat4, LightFirstParamSpot),
    };
    std::copy(std::begin(records), std::end(records), out);
    return uint32_t(std::size(records));
}
