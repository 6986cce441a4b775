// Action-list and state-machine control actions: reset lists, change entry timing, reset behaviours.
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// Every parameter here is registered with kDescPlain except the transition point's name; the macro
// is undefined at the end of the file.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// faResetActionList and faResetStateMachine differ only in name: same layout, same single node
// parameter and same key.
template <int Which> struct NodeOnlyP
{
    using Base = CFAction;
    static constexpr const char* kName = Which == 0 ? "faResetActionList" : "faResetStateMachine";
    static constexpr uint32_t kLayout = 0x59724EB8;
    NodeReference m_node{};
};
using ResetActionListP = NodeOnlyP<0>;
using ResetStateMachineP = NodeOnlyP<1>;
STOCK_CLASS(ResetActionListP, KEY(ResetActionListP, m_node, PK_NODE, 0xF2B386B3))
STOCK_CLASS(ResetStateMachineP, KEY(ResetStateMachineP, m_node, PK_NODE, 0xF2B386B3))

struct ListPropertiesP
{
    using Base = CFAction;
    // m_listSource 0 or 1 picks one of a condition's lists and 2 picks a node's own list; any
    // other value does nothing. m_delayUnit picks how the countdown is set.
    static constexpr const char* kName = "FaSetActionListProperties";
    static constexpr uint32_t kLayout = 0x3C04A027;
    // Default 2: the list node's own list.
    uint32_t m_listSource = 2;
    NodeReference m_conditionNode{};
    NodeReference m_listNode{};
    uint8_t m_setRepeats = 0;
    int32_t m_repeats = 1;
    uint8_t m_setRepeatForever = 0;
    uint8_t m_repeatForever = 0;
    uint8_t m_optionC = 0;
    uint8_t m_optionD = 0;
    uint32_t m_periodUnit = 2;
    float m_period = 0;
    int32_t m_periodFrames = 0;
    // Default 2: entries get back their own start delay or period.
    uint32_t m_delayUnit = 2;
    float m_startDelay = 0;
    int32_t m_startDelayFrames = 0;
    // When set, every entry in the list is changed and m_entryIndex is ignored.
    uint8_t m_allEntries = 1;
    int32_t m_entryIndex = 0;
};
STOCK_CLASS(ListPropertiesP, KEY(ListPropertiesP, m_listSource, PK_ENUM, 0xB9EAF449),
            KEY(ListPropertiesP, m_conditionNode, PK_NODE, 0xDFC917BB),
            KEY(ListPropertiesP, m_listNode, PK_NODE, 0x010F3789),
            KEY(ListPropertiesP, m_setRepeats, PK_BYTE, 0x2629439C),
            KEY(ListPropertiesP, m_repeats, PK_INT32, 0xDCACE818),
            KEY(ListPropertiesP, m_setRepeatForever, PK_BYTE, 0x5D199168),
            KEY(ListPropertiesP, m_repeatForever, PK_BYTE, 0xF96C96F9),
            KEY(ListPropertiesP, m_optionC, PK_BYTE, 0x06C42BE5),
            KEY(ListPropertiesP, m_optionD, PK_BYTE, 0xBF2B3B90),
            KEY(ListPropertiesP, m_periodUnit, PK_ENUM, 0xE7102158),
            KEY(ListPropertiesP, m_period, PK_FLOAT, 0x42B642F5),
            KEY(ListPropertiesP, m_periodFrames, PK_INT32, 0x87D1B741),
            KEY(ListPropertiesP, m_delayUnit, PK_ENUM, 0x8F73E482),
            KEY(ListPropertiesP, m_startDelay, PK_FLOAT, 0xF5EBB8CA),
            KEY(ListPropertiesP, m_startDelayFrames, PK_INT32, 0x0E5A3972),
            KEY(ListPropertiesP, m_allEntries, PK_BYTE, 0x75EC478C),
            KEY(ListPropertiesP, m_entryIndex, PK_INT32, 0x38696F8F))

struct ResetConditionP
{
    using Base = CFAction;
    static constexpr const char* kName = "faResetCondition";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_nodeName{};
    uint8_t m_enableFirst = 0;
};
STOCK_CLASS(ResetConditionP, KEY(ResetConditionP, m_nodeName, PK_NODE, 0x407CAFA7),
            KEY(ResetConditionP, m_enableFirst, PK_BYTE, 0x1C2714F1))

struct TransitionPointP
{
    using Base = CFAction;
    static constexpr const char* kName = "faTransitionPoint";
    static constexpr uint32_t kLayout = 0x258702BD;
    char m_pointName[64]{};
};
STOCK_CLASS(TransitionPointP,
            STOCK_PARAM_KEY(TransitionPointP, m_pointName, PK_STRING, kDescText64, 0x7D77EAED))

// faWait has no parameters: layout 0.
class WaitAction final : public CFAction
{
  public:
    WaitAction() : CFAction(0) {}
    const char* GetName() const override { return "faWait"; }
    uint32_t GetSize() const override { return sizeof(*this); }
    int HasParamsToBind() const override { return 1; }
};

// --- Handlers ---------------------------------------------------------------------------------------

int ResetActionList(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ResetActionListP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    CFAction* list = node ? W().nodes->GetActionList(node) : nullptr;
    if (!list)
        return 0;
    // After the reset, the run flag is set on the node's first flag word so that the list runs
    // again.
    W().world->ResetActionList(list);
    W().nodes->SetFlagsDirect(node, 0, W().nodes->Flags(node, 0) | kNodeActionListRuns);
    return 0;
}

int ResetStateMachineAction(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ResetStateMachineP, e);
    // Looked up as a state-machine behaviour, relative to the entry's context node.
    ResetStateMachine(StockFindBehaviour(p.m_node, kKindStateMachine, StockContextNode(e)));
    return 0;
}

// Sets the countdown of one entry, then optionally its initial repeats and its repeat-forever
// flag. Each part is applied independently of the others.
void ApplyListSettings(const ListPropertiesP& p, CFAction* entry)
{
    // A finished entry gets the start delay and an unfinished one gets the period.
    const bool done = (entry->m_flags & ACTION_DONE) != 0;
    // The word is copied as it is, a float or a frame count; the frame flags stay.
    switch (p.m_delayUnit)
    {
    case 0:
        // Case 0 writes the float seconds from the parameters.
        entry->m_countdown.seconds = done ? p.m_startDelay : p.m_period;
        break;
    case 1:
        // Case 1 writes a frame count from the parameters.
        entry->m_countdown.frames = done ? p.m_startDelayFrames : p.m_periodFrames;
        break;
    case 2:
        // Case 2 copies the entry's own stored value whole. Unit values above 2 leave the
        // countdown untouched.
        entry->m_countdown = done ? entry->m_startDelay : entry->m_period;
        break;
    default:
        break;
    }
    if (p.m_setRepeats)
        entry->m_initialRepeats = static_cast<uint16_t>(p.m_repeats);
    if (p.m_setRepeatForever)
        entry->m_flags = p.m_repeatForever ? entry->m_flags | ACTION_REPEAT_FOREVER
                                           : entry->m_flags & ~ACTION_REPEAT_FOREVER;
}

int ListProperties(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ListPropertiesP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFAction* list = nullptr;
    if (p.m_listSource == 0 || p.m_listSource == 1)
    {
        // The condition is found relative to the context node; without it, or without the
        // condition service, nothing happens.
        CFBehaviour* condition = StockFindBehaviour(p.m_conditionNode, kKindCondition, ctx);
        if (!condition || !W().conditions)
            return 0;
        // m_listSource, 0 or 1 here, is passed on as the list index.
        list = W().conditions->List(condition, static_cast<int>(p.m_listSource));
    }
    else if (p.m_listSource == 2)
    {
        CFWorldNode* node = StockResolve(p.m_listNode, ctx);
        list = node ? W().nodes->GetActionList(node) : nullptr;
    }
    if (!list)
        return 0;
    if (p.m_allEntries)
    {
        // The list is a circle through m_next. The do-while visits the head first and stops on
        // returning to it, so each entry is changed once.
        CFAction* entry = list;
        do
        {
            ApplyListSettings(p, entry);
            entry = entry->m_next;
        } while (entry != list);
        return 0;
    }
    CFAction* entry = list;
    // Index 0 or a negative index changes the head. In a three-entry list, index 2 reaches the
    // third entry and index 3 wraps to the head and returns.
    for (int32_t i = 0; i < p.m_entryIndex; ++i)
    {
        entry = entry->m_next;
        if (entry == list) // the list is shorter than the index
            return 0;
    }
    ApplyListSettings(p, entry);
    return 0;
}

int ResetCondition(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ResetConditionP, e);
    CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e));
    if (!node)
        return 0;
    // A disabled node is enabled first, only when m_enableFirst is set, so its behaviours reset on
    // an enabled node.
    if (p.m_enableFirst && !(W().nodes->Flags(node, 0) & kNodeEnabled))
        W().nodes->SetEnabled(node, true, false);
    W().nodes->ResetBehaviours(node, false);
    return 0;
}

// Handler for faWait and faTransitionPoint: both actions change nothing when run.
int DoNothing(CFActionListEntry*)
{
    return 0;
}

// faWait is listed by hand because it is a class of its own rather than a parameter struct for
// STOCK_RECORD.
const ActionTableRecord kListRecords[] = {
    STOCK_RECORD(ResetActionListP, ResetActionList),
    STOCK_RECORD(ListPropertiesP, ListProperties),
    STOCK_RECORD(ResetConditionP, ResetCondition),
    STOCK_RECORD(ResetStateMachineP, ResetStateMachineAction),
    ActionTableRecord{DoNothing, 0, &CreateStockEntry<WaitAction>, "faWait"},
    STOCK_RECORD(TransitionPointP, DoNothing),
};

} // namespace

// out must have room for six records, and six is the returned count.
uint32_t AppendStockListActions(ActionTableRecord* out)
{
    for (const ActionTableRecord& r : kListRecords)
        *out++ = r;
    return static_cast<uint32_t>(std::size(kListRecords));
}

#undef KEY
