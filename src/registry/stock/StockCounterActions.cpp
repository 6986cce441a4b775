// Node counter and timer actions, and printing numbers into string overlays.
#include <iterator>

#include "kernel/services/qkSharedRandom.h"
#include "registry/stock/StockEntry.h"

namespace
{

// Shorthand for a keyed parameter with the plain description; it is undefined at the end of the
// file.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

template <class T, int Which> struct IncrementP
{
    using Base = CFAction;
    static constexpr const char* kName = Which == 0 ? "faIncrementNodeCounter" : "faIncrementNodeTimer";
    static constexpr uint32_t kLayout = Which == 0 ? 0xF9E99100 : 0x3906F5DC;
    NodeReference m_node{};
    // Counters add 1 by default; timers add 0.
    T m_increment = Which == 0 ? 1 : 0;
};
using IncrementCounterP = IncrementP<int32_t, 0>;
using IncrementTimerP = IncrementP<float, 1>;
// The counter and timer variants register the same keys for matching members.
STOCK_CLASS(IncrementCounterP, KEY(IncrementCounterP, m_node, PK_NODE, 0xF2B386B3),
            KEY(IncrementCounterP, m_increment, PK_INT32, 0xC1C2E262))
STOCK_CLASS(IncrementTimerP, KEY(IncrementTimerP, m_node, PK_NODE, 0xF2B386B3),
            KEY(IncrementTimerP, m_increment, PK_FLOAT, 0xC1C2E262))

template <class T, int Which> struct RandomiseP
{
    using Base = CFAction;
    static constexpr const char* kName = Which == 0 ? "faRandomiseNodeCounter" : "faRandomiseNodeTimer";
    static constexpr uint32_t kLayout = Which == 0 ? 0xBDBC8284 : 0xA0563153;
    NodeReference m_node{};
    // Bounds of the random value. Nothing orders them, and reversed bounds simply run the range
    // backwards.
    T m_min = 0;
    T m_max = 0;
};
using RandomiseCounterP = RandomiseP<int32_t, 0>;
using RandomiseTimerP = RandomiseP<float, 1>;
STOCK_CLASS(RandomiseCounterP, KEY(RandomiseCounterP, m_node, PK_NODE, 0xF2B386B3),
            KEY(RandomiseCounterP, m_min, PK_INT32, 0x020E4F94),
            KEY(RandomiseCounterP, m_max, PK_INT32, 0xDED19A04))
STOCK_CLASS(RandomiseTimerP, KEY(RandomiseTimerP, m_node, PK_NODE, 0xF2B386B3),
            KEY(RandomiseTimerP, m_min, PK_FLOAT, 0x020E4F94),
            KEY(RandomiseTimerP, m_max, PK_FLOAT, 0xDED19A04))

template <class T, int Which> struct SetValueP
{
    using Base = CFAction;
    static constexpr const char* kName = Which == 0 ? "faSetNodeCounter" : "faSetNodeTimer";
    // This is the same layout value as the ffAreNodesWithinDistance parameters, which also hold
    // two node references and a float.
    static constexpr uint32_t kLayout = Which == 0 ? 0xDE73E62E : 0x1E9C82F2;
    NodeReference m_node{};
    // When this node resolves, its counter or timer is added after the value is set.
    NodeReference m_fromNode{};
    T m_value = 0;
};
using SetCounterP = SetValueP<int32_t, 0>;
using SetTimerP = SetValueP<float, 1>;
STOCK_CLASS(SetCounterP, KEY(SetCounterP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetCounterP, m_fromNode, PK_NODE, 0x90E65DBB),
            KEY(SetCounterP, m_value, PK_INT32, 0x6D76D26C))
STOCK_CLASS(SetTimerP, KEY(SetTimerP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetTimerP, m_fromNode, PK_NODE, 0x90E65DBB), KEY(SetTimerP, m_value, PK_FLOAT, 0x6D76D26C))

struct PauseTimerP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPauseNodeTimer";
    static constexpr uint32_t kLayout = 0x2CC3E663;
    NodeReference m_node{};
    uint8_t m_pause = 0;
    // Used only when resuming: if nonzero, the node's flags are also set and the node is enabled.
    uint8_t m_enableNode = 1;
};
STOCK_CLASS(PauseTimerP, KEY(PauseTimerP, m_node, PK_NODE, 0xF2B386B3),
            KEY(PauseTimerP, m_pause, PK_BYTE, 0x28D9219C),
            KEY(PauseTimerP, m_enableNode, PK_BYTE, 0x8D3A8484))

template <int Which> struct AsStringP
{
    using Base = CFAction;
    static constexpr const char* kName = Which == 0 ? "faSetNodeCounterAsString" : "faSetNodeTimerAsString";
    static constexpr uint32_t kLayout = 0xBC1921D3;
    NodeReference m_node{};
    NodeReference m_stringOverlay{};
};
using CounterAsStringP = AsStringP<0>;
using TimerAsStringP = AsStringP<1>;
STOCK_CLASS(CounterAsStringP, KEY(CounterAsStringP, m_node, PK_NODE, 0xF2B386B3),
            KEY(CounterAsStringP, m_stringOverlay, PK_NODE, 0xB7CB9016))
STOCK_CLASS(TimerAsStringP, KEY(TimerAsStringP, m_node, PK_NODE, 0xF2B386B3),
            KEY(TimerAsStringP, m_stringOverlay, PK_NODE, 0xB7CB9016))

struct FloatAsStringP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetFloatAsString";
    static constexpr uint32_t kLayout = 0x9E68C068;
    float m_float = 0;
    NodeReference m_stringOverlay{};
    // Number of digits after the point, passed to SetFloatText.
    uint8_t m_decimalPlaces = 0;
};
STOCK_CLASS(FloatAsStringP, KEY(FloatAsStringP, m_float, PK_FLOAT, 0xA81A1B2C),
            KEY(FloatAsStringP, m_stringOverlay, PK_NODE, 0xB7CB9016),
            KEY(FloatAsStringP, m_decimalPlaces, PK_UINT8, 0x0A67D64D))

// --- Handlers ---------------------------------------------------------------------------------------

template <class P> CFWorldNode* NodeOf(CFActionListEntry* e, P& p)
{
    // Resolves m_node against the entry's context node, so it works for every parameter struct
    // with an m_node.
    return StockResolve(p.m_node, StockContextNode(e));
}

int IncrementCounter(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(IncrementCounterP, e);
    if (CFWorldNode* node = NodeOf(e, p))
        AddToCounter(node, p.m_increment);
    // These actions return 0 whether or not the node resolved.
    return 0;
}

int IncrementTimer(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(IncrementTimerP, e);
    if (CFWorldNode* node = NodeOf(e, p))
        AddToTimer(node, p.m_increment);
    return 0;
}

int RandomiseCounter(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RandomiseCounterP, e);
    CFWorldNode* node = NodeOf(e, p);
    if (!node)
        return 0;
    const int r = qkSharedRandom();
    // f runs from 0 down to -1 as r goes from 0 to 32767, so t is non-positive and subtracting it
    // moves up from min. For example, min 10, max 20 and r 16383 give f*span of about -5.0, t = -4
    // and a counter of 14.
    const float f = static_cast<float>(r) * (-1.0f / 32767.0f);
    // Spans wider than an int wrap like the integer arithmetic they stand for.
    const int32_t span =
        static_cast<int32_t>(static_cast<uint32_t>(p.m_max) - static_cast<uint32_t>(p.m_min));
    // |f x span| reaches 2^31 at most: truncated through 64 bits, then wrapped.
    const int64_t t = static_cast<int64_t>(f * static_cast<float>(span));
    // Unsigned subtraction wraps instead of overflowing.
    SetNodeCounter(node, static_cast<int32_t>(static_cast<uint32_t>(p.m_min) - static_cast<uint32_t>(t)));
    return 0;
}

int RandomiseTimer(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RandomiseTimerP, e);
    CFWorldNode* node = NodeOf(e, p);
    if (!node)
        return 0;
    // r = 32767 reaches m_max exactly. For example, min 1.0, max 3.0 and r 16383 give about 2.0.
    const float f = static_cast<float>(qkSharedRandom()) * (1.0f / 32767.0f);
    SetNodeTimer(node, p.m_min + f * (p.m_max - p.m_min));
    return 0;
}

int SetCounter(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetCounterP, e);
    CFWorldNode* node = NodeOf(e, p);
    if (!node)
        return 0;
    SetNodeCounter(node, p.m_value);
    // The from node's counter is added after setting, so value 10 with a from counter of 5 gives
    // 15.
    if (CFWorldNode* from = StockResolve(p.m_fromNode, StockContextNode(e)))
        AddToCounter(node, GetCounterValue(from));
    return 0;
}

int SetTimer(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetTimerP, e);
    CFWorldNode* node = NodeOf(e, p);
    if (!node)
        return 0;
    SetNodeTimer(node, p.m_value);
    // As with counters, the from node's timer is added after the set value.
    if (CFWorldNode* from = StockResolve(p.m_fromNode, StockContextNode(e)))
        AddToTimer(node, GetTimerValue(from));
    return 0;
}

int PauseTimer(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PauseTimerP, e);
    CFWorldNode* node = NodeOf(e, p);
    if (!node)
        return 0;
    // Pausing only stops the timer; m_enableNode is ignored in that case.
    if (p.m_pause)
    {
        SetNodeTimerRunning(node, false);
        return 0;
    }
    SetNodeTimerRunning(node, true);
    if (p.m_enableNode)
    {
        // Resuming with m_enableNode also updates flag word 1 and enables the node.
        W().nodes->SetFlags(node, 1, 1, false, true);
        W().nodes->SetEnabled(node, true, false);
    }
    return 0;
}

CFBehaviour* StringOverlay(CFActionListEntry* e, NodeReference& ref)
{
    // Without overlay services no overlay is searched, and every as-string action does nothing.
    return W().overlays ? StockFindBehaviour(ref, kKindOverlay, StockContextNode(e)) : nullptr;
}

int CounterAsString(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(CounterAsStringP, e);
    CFWorldNode* node = NodeOf(e, p);
    // The overlay is looked up only when the source node resolves.
    CFBehaviour* overlay = node ? StringOverlay(e, p.m_stringOverlay) : nullptr;
    if (overlay)
        W().overlays->SetIntegerText(overlay, GetCounterValue(node));
    return 0;
}

int TimerAsString(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TimerAsStringP, e);
    CFWorldNode* node = NodeOf(e, p);
    CFBehaviour* overlay = node ? StringOverlay(e, p.m_stringOverlay) : nullptr;
    // Timers are always printed with two decimal places.
    if (overlay)
        W().overlays->SetFloatText(overlay, GetTimerValue(node), 2);
    return 0;
}

int FloatAsString(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(FloatAsStringP, e);
    if (CFBehaviour* overlay = StringOverlay(e, p.m_stringOverlay))
        W().overlays->SetFloatText(overlay, p.m_float, p.m_decimalPlaces);
    return 0;
}

const ActionTableRecord kCounterRecords[] = {
    STOCK_RECORD(IncrementCounterP, IncrementCounter),
    STOCK_RECORD(IncrementTimerP, IncrementTimer),
    STOCK_RECORD(RandomiseCounterP, RandomiseCounter),
    STOCK_RECORD(RandomiseTimerP, RandomiseTimer),
    STOCK_RECORD(SetCounterP, SetCounter),
    STOCK_RECORD(SetTimerP, SetTimer),
    STOCK_RECORD(PauseTimerP, PauseTimer),
    STOCK_RECORD(CounterAsStringP, CounterAsString),
    STOCK_RECORD(TimerAsStringP, TimerAsString),
    STOCK_RECORD(FloatAsStringP, FloatAsString),
};

} // namespace

// Copies all 10 records to out, which must have room for them, and returns the count.
uint32_t AppendStockCounterActions(ActionTableRecord* out)
{
    for (const ActionTableRecord& r : kCounterRecords)
        *out++ = r;
    return static_cast<uint32_t>(std::size(kCounterRecords));
}

#undef KEY
