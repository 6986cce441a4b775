// Light behaviour and effect actions: colour, intensity, groups and area of a light at once or over
// time; an effect's offset, restart and switching, through its pool when it has one.
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// Every entry built through this macro uses the plain descriptor and an explicit key, so its table
// entry carries no member name.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// Parameters of the instant light colour action. The record table pairs this struct with
// SetLightColour, which is what makes the cast in STOCK_PARAMS_OF valid there.
struct SetLightColourP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetLightColour";
    // TStockEntry passes this value to its base constructor.
    static constexpr uint32_t kLayout = 0x127F42C8;
    // Resolved relative to the entry's context node, and it must name a light behaviour or the
    // handler does nothing.
    NodeReference m_light{};
    // Each component defaults to 127. The handler turns the byte into a float without scaling, so
    // 127 is written as 127.0f.
    uint8_t m_colour[4] = {127, 127, 127, 127};
};
// Builds the parameter table, its view and SetLightColourPEntry. The light key is the same in
// every light struct here, so one key names the light in each class.
STOCK_CLASS(SetLightColourP, KEY(SetLightColourP, m_light, PK_NODE, 0x8DE5E334),
            KEY(SetLightColourP, m_colour, PK_COLOUR, 0x30EDDDA8))

struct LightColourOverTimeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetLightColourOverTime";
    static constexpr uint32_t kLayout = 0xCCDA4B1F;
    NodeReference m_light{};
    uint8_t m_colour[4] = {127, 127, 127, 127};
    // Seconds handed to the alter service's To call for each tweened component.
    float m_duration = 1;
    // Passed through unchanged as the tween style.
    uint32_t m_style = 0;
};
STOCK_CLASS(LightColourOverTimeP, KEY(LightColourOverTimeP, m_light, PK_NODE, 0x8DE5E334),
            KEY(LightColourOverTimeP, m_colour, PK_COLOUR, 0x30EDDDA8),
            KEY(LightColourOverTimeP, m_duration, PK_FLOAT, 0xD38B5D87),
            KEY(LightColourOverTimeP, m_style, PK_ENUM, 0x00330205))

struct SetLightIntensityP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetLightIntensity";
    static constexpr uint32_t kLayout = 0x3906F5DC;
    NodeReference m_light{};
    // Written as is, with no range check.
    float m_intensity = 1;
};
STOCK_CLASS(SetLightIntensityP, KEY(SetLightIntensityP, m_light, PK_NODE, 0x8DE5E334),
            KEY(SetLightIntensityP, m_intensity, PK_FLOAT, 0x6E22906C))

struct LightIntensityOverTimeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetLightIntensityOverTime";
    static constexpr uint32_t kLayout = 0xB4429879;
    NodeReference m_light{};
    float m_intensity = 1;
    // Passed through unchanged as the tween's duration.
    float m_duration = 1;
    uint32_t m_style = 0;
};
STOCK_CLASS(LightIntensityOverTimeP, KEY(LightIntensityOverTimeP, m_light, PK_NODE, 0x8DE5E334),
            KEY(LightIntensityOverTimeP, m_intensity, PK_FLOAT, 0x6E22906C),
            KEY(LightIntensityOverTimeP, m_duration, PK_FLOAT, 0xD38B5D87),
            KEY(LightIntensityOverTimeP, m_style, PK_ENUM, 0x00330205))

struct SetLightGroupsP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetLightGroups";
    static constexpr uint32_t kLayout = 0x578FF21B;
    NodeReference m_light{};
    // Only the low 16 bits reach the light. For example, 0x00012345 is applied as 0x2345.
    uint32_t m_lightGroups = 0;
};
STOCK_CLASS(SetLightGroupsP, KEY(SetLightGroupsP, m_light, PK_NODE, 0x8DE5E334),
            KEY(SetLightGroupsP, m_lightGroups, PK_HASH_ARRAY, 0x2F7AD13D))

struct LightAreaOfEffectP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetLightAreaOfEffect";
    static constexpr uint32_t kLayout = 0xBC1921D3;
    NodeReference m_light{};
    // Optional. If it does not resolve, the light keeps its current area node.
    NodeReference m_area{};
};
STOCK_CLASS(LightAreaOfEffectP, KEY(LightAreaOfEffectP, m_light, PK_NODE, 0x8DE5E334),
            KEY(LightAreaOfEffectP, m_area, PK_NODE, 0x1F66FE8D))

struct OffsetEffectP
{
    using Base = CFAction;
    static constexpr const char* kName = "faOffsetEffect";
    static constexpr uint32_t kLayout = 0x3906F5DC;
    NodeReference m_effect{};
    // Handed to the effect services' SetOffset without change.
    float m_offsetAmount = 0;
};
STOCK_CLASS(OffsetEffectP, KEY(OffsetEffectP, m_effect, PK_NODE, 0xC57C76D1),
            KEY(OffsetEffectP, m_offsetAmount, PK_FLOAT, 0x4414B87C))

struct RestartEffectP
{
    using Base = CFAction;
    static constexpr const char* kName = "faRestartEffect";
    static constexpr uint32_t kLayout = 0x67B9ECCE;
    NodeReference m_effect{};
    // Any nonzero byte asks for a recursive restart.
    uint8_t m_recursive = 0;
    // Optional. When it resolves, the restarted node is moved onto it after the restart.
    NodeReference m_targetNode{};
    // Any nonzero byte passes true as the orientation argument of MoveToNode.
    uint8_t m_setOrientation = 1;
    // The pool is consulted only if this is nonzero and the effect node has a pool slot.
    uint8_t m_usePool = 1;
    // Nonzero picks the instance at m_poolIndex. Zero takes whatever the pool hands out next.
    uint8_t m_usePoolIndex = 0;
    uint8_t m_poolIndex = 0;
    // Receives the node that was actually restarted, which can be a pool instance and not the
    // m_effect node.
    NodeReference m_restarted{};
};
STOCK_CLASS(RestartEffectP, KEY(RestartEffectP, m_effect, PK_NODE, 0xC57C76D1),
            KEY(RestartEffectP, m_recursive, PK_BYTE, 0x51FDBF50),
            KEY(RestartEffectP, m_targetNode, PK_NODE, 0xAF3B835A),
            KEY(RestartEffectP, m_setOrientation, PK_BYTE, 0xC4E6C706),
            KEY(RestartEffectP, m_usePool, PK_BYTE, 0x6A4A1D5F),
            KEY(RestartEffectP, m_usePoolIndex, PK_BYTE, 0xA4405091),
            KEY(RestartEffectP, m_poolIndex, PK_UINT8, 0x4A788A8C),
            KEY(RestartEffectP, m_restarted, PK_NODE, 0x1AC7F35A))

// The two switch actions share one layout.
struct SwitchOnEffectP
{
    using Base = CFAction;
    // Shares its parameter keys with SwitchOffEffectP, but its handler draws from the effect pool.
    static constexpr const char* kName = "faSwitchOnEffect";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_effect{};
    uint8_t m_recursive = 0;
};
STOCK_CLASS(SwitchOnEffectP, KEY(SwitchOnEffectP, m_effect, PK_NODE, 0xC57C76D1),
            KEY(SwitchOnEffectP, m_recursive, PK_BYTE, 0x51FDBF50))

struct SwitchOffEffectP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSwitchOffEffect";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_effect{};
    uint8_t m_recursive = 0;
};
STOCK_CLASS(SwitchOffEffectP, KEY(SwitchOffEffectP, m_effect, PK_NODE, 0xC57C76D1),
            KEY(SwitchOffEffectP, m_recursive, PK_BYTE, 0x51FDBF50))

// The light behaviour (kind 17) the reference finds, with the light services present.
CFBehaviour* LightOf(CFActionListEntry* e, NodeReference& light)
{
    // Returning null when the light services are missing lets each caller use W().lights freely
    // once it has a light.
    if (!W().lights)
        return nullptr;
    return StockFindBehaviour(light, kKindLight, StockContextNode(e));
}

// Byte colour components are stored as floats without scaling.
int SetLightColour(CFActionListEntry* e)
{
    // Every handler below reads its parameters through a static cast. This relies on the record
    // table giving each handler its own entry class.
    auto& p = STOCK_PARAMS_OF(SetLightColourP, e);
    CFBehaviour* light = LightOf(e, p.m_light);
    // Without the alter service the handler returns before MarkChanged, so the light is not
    // marked.
    if (!light || !W().alters)
        return 0;
    // Components 0 to 2 are applied. A component whose value slot the services do not return is
    // skipped, and the others are still set.
    for (int c = 0; c < 3; ++c)
        if (AlterValue* v = W().lights->Colour(light, c))
            W().alters->Set(v, static_cast<float>(p.m_colour[c]));
    // The light is marked with 0x7 even when no component slot was found.
    W().lights->MarkChanged(light, 0x7);
    return 0;
}

// Tweens each component toward its byte value. For example, colour {255, 0, 0} with duration 2
// moves component 0 toward 255.0 and the others toward 0.0 over 2.
int LightColourOverTime(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LightColourOverTimeP, e);
    CFBehaviour* light = LightOf(e, p.m_light);
    if (!light || !W().alters)
        return 0;
    for (int c = 0; c < 3; ++c)
        if (AlterValue* v = W().lights->Colour(light, c))
            W().alters->To(v, static_cast<float>(p.m_colour[c]), p.m_duration, p.m_style);
    W().lights->MarkChanged(light, 0x7);
    return 0;
}

// Sets the intensity value at once through the alter service. The light is marked with 0x8, a
// different mask from the colour handlers.
int SetLightIntensity(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetLightIntensityP, e);
    CFBehaviour* light = LightOf(e, p.m_light);
    if (!light || !W().alters)
        return 0;
    if (AlterValue* v = W().lights->Intensity(light))
        W().alters->Set(v, p.m_intensity);
    W().lights->MarkChanged(light, 0x8);
    return 0;
}

// Same as SetLightIntensity, except that the value is tweened with m_duration and m_style.
int LightIntensityOverTime(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LightIntensityOverTimeP, e);
    CFBehaviour* light = LightOf(e, p.m_light);
    if (!light || !W().alters)
        return 0;
    if (AlterValue* v = W().lights->Intensity(light))
        W().alters->To(v, p.m_intensity, p.m_duration, p.m_style);
    W().lights->MarkChanged(light, 0x8);
    return 0;
}

// Needs no alter service, because the groups go straight to the light services.
int SetLightGroups(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetLightGroupsP, e);
    if (CFBehaviour* light = LightOf(e, p.m_light))
        W().lights->SetGroups(light, static_cast<uint16_t>(p.m_lightGroups & 0xFFFF));
    return 0;
}

int LightAreaOfEffect(CFActionListEntry* e)
{
    // Needs only the light services; the area is resolved against the same context node as the
    // light.
    auto& p = STOCK_PARAMS_OF(LightAreaOfEffectP, e);
    CFBehaviour* light = LightOf(e, p.m_light);
    if (!light)
        return 0;
    // An area that does not resolve leaves the light's area node.
    if (CFWorldNode* area = StockResolve(p.m_area, StockContextNode(e)))
        W().lights->SetAreaNode(light, area);
    return 0;
}

int OffsetEffect(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(OffsetEffectP, e);
    // Needs the effect services. If the reference does not find an effect behaviour, nothing
    // happens.
    if (!W().effects)
        return 0;
    if (CFBehaviour* effect = StockFindBehaviour(p.m_effect, kKindEffect, StockContextNode(e)))
        W().effects->SetOffset(effect, p.m_offsetAmount);
    return 0;
}

int RestartEffect(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RestartEffectP, e);
    StockEffectServices* fx = W().effects;
    // Both service sets are checked up front, because the move onto the target goes through the
    // node services.
    if (!fx || !W().nodes)
        return 0;
    CFWorldNode* context = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_effect, context);
    if (!node)
        return 0;
    CFWorldNode* chosen = node;
    // With no pool slot, or with m_usePool at zero, the effect node itself is restarted.
    if (p.m_usePool && fx->HasPoolSlot(node))
        chosen = p.m_usePoolIndex ? fx->PoolInstance(node, p.m_poolIndex) : fx->NextPoolInstance(node);
    // An index beyond the pool, or a pool that hands out nothing: nothing restarts.
    if (!chosen)
        return 0;
    // The restart comes before the move, so the restart acts on the node while it is still in its
    // old place.
    fx->RestartEffects(chosen, p.m_recursive != 0);
    if (CFWorldNode* target = StockResolve(p.m_targetNode, context))
        W().nodes->MoveToNode(chosen, target, p.m_setOrientation != 0, false, true);
    // Written even when no target resolved.
    W().world->Set(&p.m_restarted, chosen);
    return 0;
}

// Always tries the pool first; no parameter turns this off.
int SwitchOnEffect(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SwitchOnEffectP, e);
    StockEffectServices* fx = W().effects;
    if (!fx)
        return 0;
    CFWorldNode* node = StockResolve(p.m_effect, StockContextNode(e));
    if (!node)
        return 0;
    // A null result means the pool had nothing to give.
    CFWorldNode* chosen = fx->SpawnEffectFromPool(node);
    if (!chosen)
    {
        // The pool had nothing to hand out: it hears so, and the effect node itself switches on.
        fx->PoolExhausted(node);
        chosen = node;
    }
    // Whichever node was chosen is switched on, using the recursive flag.
    fx->SwitchOnEffects(chosen, p.m_recursive != 0);
    return 0;
}

int SwitchOffEffect(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SwitchOffEffectP, e);
    // Switching off uses the node services on the resolved node itself, with no pool look-up.
    if (!W().nodes)
        return 0;
    if (CFWorldNode* node = StockResolve(p.m_effect, StockContextNode(e)))
        W().nodes->SwitchOffEffects(node, p.m_recursive != 0);
    return 0;
}

// Each record pairs a parameter class with its handler. The factory and name in each record come
// from that class.
const ActionTableRecord kEffectRecords[] = {
    STOCK_RECORD(SetLightColourP, SetLightColour),
    STOCK_RECORD(LightColourOverTimeP, LightColourOverTime),
    STOCK_RECORD(SetLightIntensityP, SetLightIntensity),
    STOCK_RECORD(LightIntensityOverTimeP, LightIntensityOverTime),
    STOCK_RECORD(SetLightGroupsP, SetLightGroups),
    STOCK_RECORD(LightAreaOfEffectP, LightAreaOfEffect),
    STOCK_RECORD(OffsetEffectP, OffsetEffect),
    STOCK_RECORD(RestartEffectP, RestartEffect),
    STOCK_RECORD(SwitchOnEffectP, SwitchOnEffect),
    STOCK_RECORD(SwitchOffEffectP, SwitchOffEffect),
};

} // namespace

// The buffer at out must have room for every record in the table, ten here. The caller advances by
// the count returned.
uint32_t AppendStockEffectActions(ActionTableRecord* out)
{
    // Copies the records in table order.
    std::copy(std::begin(kEffectRecords), std::end(kEffectRecords), out);
    return static_cast<uint32_t>(std::size(kEffectRecords));
}
