// Node, group, pool, action-list and state-machine actions.
#include <iterator>

#include "kernel/services/qkLog.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockEntry.h"

namespace
{

// With m_replicateActionList set, the source's list is cloned and the source is left alone;
// otherwise the list itself moves.
struct AttachActionListP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAttachActionList";
    static constexpr uint32_t kLayout = 0x7EEB309C;
    NodeReference m_destinationNode{};
    NodeReference m_sourceNode{};
    uint8_t m_replicateActionList = 0;
};
STOCK_CLASS(AttachActionListP, STOCK_PARAM(AttachActionListP, m_destinationNode, PK_NODE, kDescPlain),
            STOCK_PARAM(AttachActionListP, m_sourceNode, PK_NODE, kDescPlain),
            STOCK_PARAM(AttachActionListP, m_replicateActionList, PK_BYTE, kDescPlain))

struct AttachNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAttachNode";
    static constexpr uint32_t kLayout = 0x441F12EE;
    NodeReference m_node{};
    NodeReference m_parent{};
    uint32_t m_actorNode = 0;
    // The low four bits are separate flags, each with its own key; AttachNode passes on only these
    // four bits.
    uint32_t m_attachFlags = 0xF;

    // Resets every field to its default but keeps the flag word's bits above the low four and
    // forces the low four on. For example, 0x35 becomes 0x3F.
    void InitParams()
    {
        const uint32_t flags = (m_attachFlags & ~0xFu) | 0xFu;
        *this = AttachNodeP{};
        m_attachFlags = flags;
    }
};
STOCK_CLASS(AttachNodeP, STOCK_PARAM(AttachNodeP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(AttachNodeP, m_parent, PK_NODE, kDescPlain),
            STOCK_PARAM(AttachNodeP, m_actorNode, PK_UINT32, kDescPlain),
            STOCK_PARAM_KEY(AttachNodeP, m_attachFlags, PK_FLAG_WORD, kDescPlain, 0x12D02CFE),
            STOCK_PARAM_KEY(AttachNodeP, m_attachFlags, PK_FLAG_BIT, kDescBit1, 0xB3DAB7E1),
            STOCK_PARAM_KEY(AttachNodeP, m_attachFlags, PK_FLAG_BIT, kDescBit2, 0xC0A2CCF7),
            STOCK_PARAM_KEY(AttachNodeP, m_attachFlags, PK_FLAG_BIT, kDescBit4, 0x09B36B91),
            STOCK_PARAM_KEY(AttachNodeP, m_attachFlags, PK_FLAG_BIT, kDescBit8, 0x09630F3C))

struct CopyOrientationP
{
    using Base = CFAction;
    static constexpr const char* kName = "faCopyOrientation";
    static constexpr uint32_t kLayout = 0xBC1921D3;
    NodeReference m_destination_node{};
    NodeReference m_source_node{};
};
STOCK_CLASS(CopyOrientationP, STOCK_PARAM(CopyOrientationP, m_destination_node, PK_NODE, kDescPlain),
            STOCK_PARAM(CopyOrientationP, m_source_node, PK_NODE, kDescPlain))

struct DeactivatePoolNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faDeactivatePoolNode";
    static constexpr uint32_t kLayout = 0xF9E99100;
    NodeReference m_node{};
    // Passed unchanged to the pool's Entry; an index that names no entry leaves everything alone.
    int32_t m_physicalIndex = 0;
};
STOCK_CLASS(DeactivatePoolNodeP, STOCK_PARAM(DeactivatePoolNodeP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(DeactivatePoolNodeP, m_physicalIndex, PK_INT32, kDescPlain))

template <int Which> struct OneNodeActionP
{
    using Base = CFAction;
    // Same layout as the two node-only actions in StockListActions.cpp.
    static constexpr const char* kName = Which == 0 ? "faDeleteNode" : "faDetachNode";
    static constexpr uint32_t kLayout = 0x59724EB8;
    NodeReference m_node{};
};
using DeleteNodeP = OneNodeActionP<0>;
using DetachNodeP = OneNodeActionP<1>;
STOCK_CLASS(DeleteNodeP, STOCK_PARAM(DeleteNodeP, m_node, PK_NODE, kDescPlain))
STOCK_CLASS(DetachNodeP, STOCK_PARAM(DetachNodeP, m_node, PK_NODE, kDescPlain))

// A node and a bool: faEnableActionList, faEnableGroup.
template <int Which> struct NodeBoolP
{
    using Base = CFAction;
    // The node parameter is registered under a different name for each action: m_actionNode or
    // m_groupName.
    static constexpr const char* kName = Which == 0 ? "faEnableActionList" : "faEnableGroup";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_node{};
    uint8_t m_enabled = 0;
};
using EnableActionListP = NodeBoolP<0>;
using EnableGroupP = NodeBoolP<1>;
STOCK_CLASS(EnableActionListP,
            STOCK_PARAM_NAMED(EnableActionListP, m_node, PK_NODE, kDescPlain, "m_actionNode"),
            STOCK_PARAM(EnableActionListP, m_enabled, PK_BYTE, kDescPlain))
STOCK_CLASS(EnableGroupP, STOCK_PARAM_NAMED(EnableGroupP, m_node, PK_NODE, kDescPlain, "m_groupName"),
            STOCK_PARAM(EnableGroupP, m_enabled, PK_BYTE, kDescPlain))

struct EnableNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnableNode";
    static constexpr uint32_t kLayout = 0x2CC3E663;
    NodeReference m_nodeName{};
    uint32_t m_enableFlags = 0;

    // Resets every field to its default and clears the two low flag bits, keeping the rest: 0x7
    // becomes 0x4. Bit 1 is the enable value and bit 2 is SetEnabled's third argument.
    void InitParams()
    {
        const uint32_t flags = m_enableFlags & ~3u;
        *this = EnableNodeP{};
        m_enableFlags = flags;
    }
};
STOCK_CLASS(EnableNodeP, STOCK_PARAM(EnableNodeP, m_nodeName, PK_NODE, kDescPlain),
            STOCK_PARAM_KEY(EnableNodeP, m_enableFlags, PK_FLAG_WORD, kDescPlain, 0xD7CBB05D),
            STOCK_PARAM_KEY(EnableNodeP, m_enableFlags, PK_FLAG_BIT, kDescBit1, 0xD720F4A2),
            STOCK_PARAM_KEY(EnableNodeP, m_enableFlags, PK_FLAG_BIT, kDescBit2, 0x761BB5AD))

struct EnableStateMachineP
{
    using Base = CFAction;
    static constexpr const char* kName = "FaEnableStateMachine";
    static constexpr uint32_t kLayout = 0x2CC3E663;
    NodeReference m_node{};
    uint8_t m_enable = 0;
    uint8_t m_restartFinished = 0;
};
STOCK_CLASS(EnableStateMachineP, STOCK_PARAM(EnableStateMachineP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(EnableStateMachineP, m_enable, PK_BYTE, kDescPlain),
            STOCK_PARAM_KEY(EnableStateMachineP, m_restartFinished, PK_BYTE, kDescPlain, 0xE0659F5C))

struct ExecCompleteStateMachineP
{
    using Base = CFAction;
    static constexpr const char* kName = "faExecCompleteStateMachine";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_stateMachine{};
    uint8_t m_suppressActionLists = 0;
};
STOCK_CLASS(ExecCompleteStateMachineP,
            STOCK_PARAM(ExecCompleteStateMachineP, m_stateMachine, PK_NODE, kDescPlain),
            STOCK_PARAM_KEY(ExecCompleteStateMachineP, m_suppressActionLists, PK_BYTE, kDescPlain,
                            0xDC8774F7))

struct ExecuteActionListP
{
    using Base = CFAction;
    static constexpr const char* kName = "faExecuteActionList";
    static constexpr uint32_t kLayout = 0x439B9C17;
    // m_actionList is a nested action list, not a node reference.
    static constexpr int kSlots = kStockAll;
    CFAction* m_actionList = nullptr;
    uint32_t m_executeFlags = 0;

    // Resets every field to its default but keeps the list pointer and the flag word with its two
    // low bits cleared.
    void InitParams()
    {
        CFAction* list = m_actionList; // the list is owned through the parameter
        const uint32_t flags = m_executeFlags & ~3u;
        *this = ExecuteActionListP{};
        m_actionList = list;
        m_executeFlags = flags;
    }
};
STOCK_CLASS(ExecuteActionListP, STOCK_PARAM(ExecuteActionListP, m_actionList, PK_ACTION_LIST, kDescPlain),
            STOCK_PARAM_KEY(ExecuteActionListP, m_executeFlags, PK_FLAG_WORD, kDescPlain, 0xE24D2BA4),
            STOCK_PARAM_KEY(ExecuteActionListP, m_executeFlags, PK_FLAG_BIT, kDescBit1, 0x6559CEB6),
            STOCK_PARAM_KEY(ExecuteActionListP, m_executeFlags, PK_FLAG_BIT, kDescBit2, 0xD639CB79))

// --- Handlers ---------------------------------------------------------------------------------------

// Joins list b after the last entry of list a: one circle, both directions.
void JoinLists(CFAction* a, CFAction* b)
{
    // Both lists are circles linked both ways. With a = A1 A2 and b = B1 B2, the result is the
    // single circle A1 A2 B1 B2.
    CFAction* lastA = a->m_prev;
    CFAction* lastB = b->m_prev;
    lastA->m_next = b;
    b->m_prev = lastA;
    lastB->m_next = a;
    a->m_prev = lastB;
}

int AttachActionList(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(AttachActionListP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* destination = StockResolve(p.m_destinationNode, ctx);
    CFWorldNode* source = StockResolve(p.m_sourceNode, ctx);
    if (!destination || !source)
        return 0;
    StockNodeServices* n = W().nodes;
    CFAction* to = n->GetActionList(destination);
    CFAction* from = n->GetActionList(source);
    // A list joined to itself would lose its other entries' links.
    if (!to || !from || to == from)
        return 0;
    if (p.m_replicateActionList)
    {
        // The clone is made for the destination and in the destination's sector. If the clone
        // fails, nothing is joined.
        CFAction* copy = W().world->CloneActionList(from, n->Sector(destination), destination);
        if (copy)
            JoinLists(to, copy);
        return 0;
    }
    JoinLists(to, from);
    // After the move, the source node's list is cleared, so the joined entries belong only to the
    // destination.
    n->AttachActionList(source, nullptr);
    return 0;
}

int AttachNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(AttachNodeP, e);
    CFWorldNode* ctx = StockContextNode(e);
    // The parent is resolved first, and a missing parent returns before the node is looked up.
    CFWorldNode* parent = StockResolve(p.m_parent, ctx);
    if (!parent)
        return 0;
    if (CFWorldNode* node = StockResolve(p.m_node, ctx))
        W().nodes->AttachToNode(node, parent, p.m_actorNode, p.m_attachFlags & 0xF);
    return 0;
}

int CopyOrientation(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(CopyOrientationP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* destination = StockResolve(p.m_destination_node, ctx);
    CFWorldNode* source = StockResolve(p.m_source_node, ctx);
    if (!destination || !source)
        return 0;
    StockNodeServices* n = W().nodes;
    Transform* to = n->WritableTransform(destination);
    Transform* from = n->WritableTransform(source);
    if (to && from) // a node without a transform leaves both alone
        n->SetRotation(to, n->Rotation(from));
    return 0;
}

int DeactivatePoolNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(DeactivatePoolNodeP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    StockNodeServices* n = W().nodes;
    // Needs the pool service and a node that carries both the pool-owner flag and the pool-info
    // flag.
    if (!node || !W().pools || !(n->Flags(node, 0) & kNodePoolOwner) ||
        !(n->Flags(node, 1) & kNode2HasPoolInfo))
        return 0;
    CFBehaviour* info = n->FirstBehaviourOfKind(node, kKindPoolInfo);
    NodeReplicaPool* pool = info ? W().pools->ReplicaPool(info) : nullptr;
    // An index outside the pool names no entry.
    CFWorldNode* entry = pool ? pool->Entry(p.m_physicalIndex) : nullptr;
    if (entry)
        n->SetEnabledAndVisible(entry, false, false, true, false);
    return 0;
}

int DeleteNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(DeleteNodeP, e);
    if (CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e)))
    {
        W().nodes->Delete(node);
        // The stored handle is cleared, so the reference no longer holds the deleted node's
        // handle.
        p.m_node.handle = 0;
    }
    return 0;
}

int DetachNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(DetachNodeP, e);
    if (CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e)))
        W().nodes->Detach(node);
    return 0;
}

int EnableActionList(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableActionListP, e);
    if (CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e)))
    {
        const uint32_t flags = W().nodes->Flags(node, 0);
        // Only kNodeActionListRuns changes; every other bit of the first flag word is kept.
        W().nodes->SetFlagsDirect(node, 0,
                                  p.m_enabled ? flags | kNodeActionListRuns : flags & ~kNodeActionListRuns);
    }
    return 0;
}

int EnableGroup(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableGroupP, e);
    CFBehaviour* group = StockFindBehaviour(p.m_node, kKindGroup, StockContextNode(e));
    if (!group || !W().groups)
        return 0;
    const int32_t last = W().groups->LastIndex(group);
    // LastIndex is inclusive and empty slots are skipped; a LastIndex below 0 changes nothing.
    for (int32_t i = 0; i <= last; ++i)
        if (CFWorldNode* member = W().groups->Member(group, i))
            W().nodes->SetEnabled(member, p.m_enabled != 0, false);
    return 0;
}

int EnableNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableNodeP, e);
    if (CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e)))
        W().nodes->SetEnabled(node, (p.m_enableFlags & 1) != 0, (p.m_enableFlags & 2) != 0);
    return 0;
}

int EnableStateMachine(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableStateMachineP, e);
    CFBehaviour* machine = StockFindBehaviour(p.m_node, kKindStateMachine, StockContextNode(e));
    StockStateMachineServices* sm = W().stateMachines;
    if (!machine || !sm)
        return 0;
    const uint32_t flags = sm->Flags(machine);
    // The 0x20 bit is what ExecCompleteStateMachine waits for. Without it, m_enable sets or clears
    // bit 0x1; with it, the machine is reset only when both m_enable and m_restartFinished are
    // set.
    if (!(flags & 0x20))
        sm->SetFlags(machine, p.m_enable ? flags | 0x1 : flags & ~0x1u);
    else if (p.m_enable && p.m_restartFinished)
        sm->Reset(machine);
    return 0;
}

// Keeps a state's list from running while the machine is run to its end.
constexpr uint32_t kListSuppressed = 0x200;

void MarkStateLists(StockStateMachineServices* sm, CFBehaviour* machine, bool mark)
{
    // States for which StateReferenced is true are skipped; each other state has up to three
    // lists, and null ones are skipped.
    const int32_t states = sm->StateCount(machine);
    for (int32_t s = 0; s < states; ++s)
    {
        if (sm->StateReferenced(machine, s))
            continue;
        for (int which = 0; which < 3; ++which)
            if (CFAction* list = sm->StateList(machine, s, which))
                list->m_flags = mark ? list->m_flags | kListSuppressed : list->m_flags & ~kListSuppressed;
    }
}

// A machine that never finishes is given this many updates, then left where it is.
constexpr int kMaxCompletionUpdates = 10000;

int ExecCompleteStateMachine(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ExecCompleteStateMachineP, e);
    // Resolved in the default world, not relative to the context node.
    CFBehaviour* machine = StockFindBehaviour(p.m_stateMachine, kKindStateMachine, nullptr);
    StockStateMachineServices* sm = W().stateMachines;
    if (!machine || !sm)
        return 0;
    // Without the 0x100 bit, the machine is run only when its node is missing or disabled.
    if (!(sm->Flags(machine) & 0x100))
    {
        CFWorldNode* node = W().nodes->BehaviourNode(machine);
        if (node && (W().nodes->Flags(node, 0) & kNodeEnabled))
            return 0;
    }
    // Lists are marked just for the forced run and unmarked afterwards, even when the machine did
    // not finish.
    if (p.m_suppressActionLists)
        MarkStateLists(sm, machine, true);
    ResetStateMachine(machine);
    int updates = 0;
    // The machine is updated until the 0x20 bit appears or the limit is reached; updates is the
    // count reported in the log.
    for (; updates < kMaxCompletionUpdates && !(sm->Flags(machine) & 0x20); ++updates)
        sm->Update(machine);
    if (!(sm->Flags(machine) & 0x20))
        qkLog("faExecCompleteStateMachine: state machine %08X did not finish in %d updates\n",
              p.m_stateMachine.nameHash, updates);
    if (p.m_suppressActionLists)
        MarkStateLists(sm, machine, false);
    return 0;
}

int ExecuteActionList(CFActionListEntry* e)
{
    // The full entry type is needed to reach both the entry's flags and its parameters.
    auto* entry = static_cast<ExecuteActionListPEntry*>(e);
    auto& p = entry->m_params;
    CFAction* list = p.m_actionList;
    if (!list || !W().world)
    {
        // Without a list or a world, the action is marked done at once so it does not stay
        // pending.
        entry->m_flags |= ACTION_DONE;
        return 0;
    }
    // Bit 1 asks for a reset, and bit 2 is set only after the list last finished. So with bit 1
    // set, the list is reset on the next run after it completes, and bit 2 is cleared again.
    if ((p.m_executeFlags & 3) == 3)
    {
        W().world->ResetActionList(list);
        p.m_executeFlags &= ~2u;
    }
    // The running flag stays set across calls until UpdateActionList reports the list finished.
    list->m_flags |= ACTION_LIST_RUNNING;
    if (W().world->UpdateActionList(list, e->m_context))
    {
        list->m_flags &= ~ACTION_LIST_RUNNING;
        entry->m_flags |= ACTION_DONE;
        p.m_executeFlags |= 2;
    }
    return 0;
}

// twelve records, in alphabetical order of action name.
const ActionTableRecord kNodeRecords[] = {
    STOCK_RECORD(AttachActionListP, AttachActionList),
    STOCK_RECORD(AttachNodeP, AttachNode),
    STOCK_RECORD(CopyOrientationP, CopyOrientation),
    STOCK_RECORD(DeactivatePoolNodeP, DeactivatePoolNode),
    STOCK_RECORD(DeleteNodeP, DeleteNode),
    STOCK_RECORD(DetachNodeP, DetachNode),
    STOCK_RECORD(EnableActionListP, EnableActionList),
    STOCK_RECORD(EnableGroupP, EnableGroup),
    STOCK_RECORD(EnableNodeP, EnableNode),
    STOCK_RECORD(EnableStateMachineP, EnableStateMachine),
    STOCK_RECORD(ExecCompleteStateMachineP, ExecCompleteStateMachine),
    STOCK_RECORD(ExecuteActionListP, ExecuteActionList),
};

} // namespace

// out must have room for twelve records, and twelve is the returned count.
uint32_t AppendStockNodeActions(ActionTableRecord* out)
{
    for (const ActionTableRecord& r : kNodeRecords)
        *out++ = r;
    return static_cast<uint32_t>(std::size(kNodeRecords));
}
