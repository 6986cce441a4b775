// The 22 stock conditions: their parameters, defaults and tests.
#include <cmath>
#include <cstring>

#include "registry/stock/StockEntry.h"

namespace
{

using Cond = CFActionListEntry;

// Gets a node's position from the node services. It returns false and leaves out untouched when
// there are no node services or the node has no transform.
bool PositionOf(CFWorldNode* node, Vec4* out)
{
    Transform* t = W().nodes ? W().nodes->GetTransform(node) : nullptr;
    if (!t)
        return false;
    *out = W().nodes->Position(t);
    return true;
}

// --- Parameter structs ------------------------------------------------------------------------------

struct NodeExistsP
{
    using Base = Cond;
    static constexpr const char* kName = "ffNodeExists";
    // This is the same layout value as the one-node conditions below, whose parameters are also a
    // single node reference.
    static constexpr uint32_t kLayout = 0x59724EB8;
    NodeReference m_nodeName{};
};
STOCK_CLASS(NodeExistsP, STOCK_PARAM(NodeExistsP, m_nodeName, PK_NODE, kDescPlain))

struct TestInputChannelP
{
    using Base = Cond;
    static constexpr const char* kName = "ffTestInputChannel";
    static constexpr uint32_t kLayout = 0x0F5A93FE;
    NodeReference m_controller{};
    int32_t m_channel = 0;
    // The mode goes to StockCompare together with the value that was read and m_compareValue.
    uint32_t m_compareMode = 3;
    float m_compareValue = 0;
    // It is passed unchanged to GetChannelValue, and in InputEdge also to GetChannelEdge; nothing
    // here interprets the default -1.
    int8_t m_pad = -1;
    // Output field. Each evaluation that reads the channel overwrites it, whether or not the
    // comparison passes.
    float m_outputValue = 0;
};
STOCK_CLASS(TestInputChannelP, STOCK_PARAM(TestInputChannelP, m_controller, PK_NODE, kDescPlain),
            STOCK_PARAM(TestInputChannelP, m_channel, PK_INT32, kDescPlain),
            STOCK_PARAM(TestInputChannelP, m_compareMode, PK_ENUM, kDescPlain),
            STOCK_PARAM(TestInputChannelP, m_compareValue, PK_FLOAT, kDescPlain),
            STOCK_PARAM(TestInputChannelP, m_pad, PK_INT8, kDescPlain),
            STOCK_PARAM(TestInputChannelP, m_outputValue, PK_FLOAT, kDescPlain))

// ffTestNodeCounter and ffTestCurrentStateCompletedUpdates share their shape.
template <int Which> struct CounterCompareP
{
    using Base = Cond;
    static constexpr const char* kName =
        Which == 0 ? "ffTestNodeCounter" : "ffTestCurrentStateCompletedUpdates";
    // Both instantiations share this layout because their fields are identical; only kName
    // differs.
    static constexpr uint32_t kLayout = 0x492BDB5A;
    NodeReference m_node{};
    NodeReference m_compareNode{};
    // The offset is added to the compare node's counter to form the reference, or used alone when
    // no compare node resolves.
    int32_t m_compareValue = 0;
    uint32_t m_compareMode = 4;
};
using TestNodeCounterP = CounterCompareP<0>;
using TestStateUpdatesP = CounterCompareP<1>;
STOCK_CLASS(TestNodeCounterP, STOCK_PARAM(TestNodeCounterP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(TestNodeCounterP, m_compareNode, PK_NODE, kDescPlain),
            STOCK_PARAM(TestNodeCounterP, m_compareValue, PK_INT32, kDescPlain),
            STOCK_PARAM(TestNodeCounterP, m_compareMode, PK_ENUM, kDescPlain))
STOCK_CLASS(TestStateUpdatesP, STOCK_PARAM(TestStateUpdatesP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(TestStateUpdatesP, m_compareNode, PK_NODE, kDescPlain),
            STOCK_PARAM(TestStateUpdatesP, m_compareValue, PK_INT32, kDescPlain),
            STOCK_PARAM(TestStateUpdatesP, m_compareMode, PK_ENUM, kDescPlain))

struct TestNodeTimerP
{
    using Base = Cond;
    static constexpr const char* kName = "ffTestNodeTimer";
    static constexpr uint32_t kLayout = 0x942E0C51;
    NodeReference m_node{};
    NodeReference m_compareNode{};
    // Float offset added to the compare node's timer, or used alone when no compare node resolves.
    float m_compareValue = 0;
    uint32_t m_compareMode = 4;
};
STOCK_CLASS(TestNodeTimerP, STOCK_PARAM(TestNodeTimerP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(TestNodeTimerP, m_compareNode, PK_NODE, kDescPlain),
            STOCK_PARAM(TestNodeTimerP, m_compareValue, PK_FLOAT, kDescPlain),
            STOCK_PARAM(TestNodeTimerP, m_compareMode, PK_ENUM, kDescPlain))

struct IsNearNodeOfTypeP
{
    using Base = Cond;
    static constexpr const char* kName = "ffIsNearNodeOfType";
    static constexpr uint32_t kLayout = 0x1B43EDAB;
    // Radius in world units. The search compares squared distances, so the default 300 becomes
    // 90000 internally.
    float m_maximumDistance = 300;
    NodeReference m_prompt_pos{};
    NodeReference m_typeNode{};
    // Bit value 1 limits the world walk to the type node's first behaviour kind. Bit value 2
    // requires the candidate's entity class to match or derive from the type node's class. The
    // default 3 sets both.
    uint32_t m_searchFlags = 3;
    // Output field, written through the world's Set call only when a winner is found.
    NodeReference m_outputNearestNode{};
    // Output field: direction from the searcher to the winner, normalised in xyz. w keeps its
    // previous value, which is 1 by default.
    StockVector m_outputUnitDirection{1, 0, 0, 1};
    // Output field: the unsquared distance to the winner.
    float m_outputNearestDistance = 0;

    // Resets every field to its default but keeps the bits of m_searchFlags above the low two and
    // forces those two on. For example, 0x14 becomes 0x17.
    void InitParams()
    {
        const uint32_t flags = (m_searchFlags & ~3u) | 3u; // only the exposed bits take defaults
        *this = IsNearNodeOfTypeP{};
        m_searchFlags = flags;
    }
};
// m_searchFlags is registered three times, once as a whole word and twice as single bits, each
// under its own key.
STOCK_CLASS(IsNearNodeOfTypeP, STOCK_PARAM(IsNearNodeOfTypeP, m_maximumDistance, PK_FLOAT, kDescPlain),
            STOCK_PARAM(IsNearNodeOfTypeP, m_prompt_pos, PK_NODE, kDescPlain),
            STOCK_PARAM_KEY(IsNearNodeOfTypeP, m_typeNode, PK_NODE, kDescPlain, 0x7A7297C2),
            STOCK_PARAM_KEY(IsNearNodeOfTypeP, m_searchFlags, PK_FLAG_WORD, kDescPlain, 0xFFC05F29),
            STOCK_PARAM_KEY(IsNearNodeOfTypeP, m_searchFlags, PK_FLAG_BIT, kDescBit1, 0xE46F9917),
            STOCK_PARAM_KEY(IsNearNodeOfTypeP, m_searchFlags, PK_FLAG_BIT, kDescBit2, 0xA19BDBCD),
            STOCK_PARAM(IsNearNodeOfTypeP, m_outputNearestNode, PK_NODE, kDescPlain),
            STOCK_PARAM(IsNearNodeOfTypeP, m_outputUnitDirection, PK_VECTOR3, kDescPlain),
            STOCK_PARAM(IsNearNodeOfTypeP, m_outputNearestDistance, PK_FLOAT, kDescPlain))

// Conditions with one node reference.
template <int Which> struct OneNodeP
{
    using Base = Cond;
    static constexpr const char* kName = Which == 0   ? "ffNodeEnabled"
                                         : Which == 1 ? "ffIsAnimating"
                                         : Which == 2 ? "ffAreRequiredSectorsLoaded"
                                         : Which == 3 ? "ffConditionIsExecuting"
                                                      : "ffIsSectorLoaded";
    // This is the same layout value as NodeExistsP, since both hold a single node reference.
    static constexpr uint32_t kLayout = 0x59724EB8;
    NodeReference m_node{};
};
using NodeEnabledP = OneNodeP<0>;
using IsAnimatingP = OneNodeP<1>;
using RequiredSectorsP = OneNodeP<2>;
using ConditionExecutingP = OneNodeP<3>;
using SectorLoadedP = OneNodeP<4>;
// The member is named differently in data by some of them.
STOCK_CLASS(NodeEnabledP, STOCK_PARAM_NAMED(NodeEnabledP, m_node, PK_NODE, kDescPlain, "m_nodeName"))
STOCK_CLASS(IsAnimatingP, STOCK_PARAM(IsAnimatingP, m_node, PK_NODE, kDescPlain))
STOCK_CLASS(RequiredSectorsP, STOCK_PARAM(RequiredSectorsP, m_node, PK_NODE, kDescPlain))
STOCK_CLASS(ConditionExecutingP,
            STOCK_PARAM_NAMED(ConditionExecutingP, m_node, PK_NODE, kDescPlain, "m_nodeName"))
STOCK_CLASS(SectorLoadedP, STOCK_PARAM_NAMED(SectorLoadedP, m_node, PK_NODE, kDescSector, "m_sector"))

struct TestUserFlagP
{
    using Base = Cond;
    static constexpr const char* kName = "ffTestUserFlag";
    static constexpr uint32_t kLayout = 0xE56B6F6B;
    NodeReference m_node{};
    // Bit index into the node's flag word 0. Only its low five bits are used, so 33 tests bit 1.
    uint32_t m_flag = 0;
};
STOCK_CLASS(TestUserFlagP, STOCK_PARAM(TestUserFlagP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(TestUserFlagP, m_flag, PK_ENUM, kDescPlain))

struct InTriggerZoneP
{
    using Base = Cond;
    static constexpr const char* kName = "ffInTriggerZone";
    static constexpr uint32_t kLayout = 0xC9AB8002;
    NodeReference m_node{};
    // When nonzero, the test uses the node's bounds centre instead of its transform position.
    uint8_t m_useBoundsCentre = 0;
    NodeReference m_trigger{};
};
STOCK_CLASS(InTriggerZoneP, STOCK_PARAM(InTriggerZoneP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM_KEY(InTriggerZoneP, m_useBoundsCentre, PK_BYTE, kDescPlain, 0x71B39E10),
            STOCK_PARAM(InTriggerZoneP, m_trigger, PK_NODE, kDescPlain))

struct EvaluateExpressionP
{
    using Base = Cond;
    static constexpr const char* kName = "ffEvaluateExpression";
    static constexpr uint32_t kLayout = 0xEAE946F1;
    static constexpr int kSlots = kStockAll;
    // Raw storage handed as is to the world's EvaluateExpression. It is sized for six 4-byte words
    // plus a pointer and aligned for that pointer.
    alignas(void*) uint8_t m_expression[5 * 4 + 4 + sizeof(void*)]{};
};
STOCK_CLASS(EvaluateExpressionP, STOCK_PARAM(EvaluateExpressionP, m_expression, PK_EXPRESSION, kDescPlain))

struct NodesWithinDistanceP
{
    using Base = Cond;
    static constexpr const char* kName = "ffAreNodesWithinDistance";
    static constexpr uint32_t kLayout = 0x1E9C82F2;
    NodeReference m_node1{};
    NodeReference m_node2{};
    // The squared distance must be strictly smaller, so with the default, nodes exactly 100 apart
    // fail.
    float m_distance = 100;
};
STOCK_CLASS(NodesWithinDistanceP, STOCK_PARAM(NodesWithinDistanceP, m_node1, PK_NODE, kDescPlain),
            STOCK_PARAM(NodesWithinDistanceP, m_node2, PK_NODE, kDescPlain),
            STOCK_PARAM(NodesWithinDistanceP, m_distance, PK_FLOAT, kDescPlain))

struct TestBoolP
{
    using Base = Cond;
    static constexpr const char* kName = "ffTestBool";
    static constexpr uint32_t kLayout = 0x0B59914D;
    static constexpr int kSlots = 0;
    // The two defaults differ, so an unedited entry evaluates false.
    uint8_t m_valueA = 0;
    uint8_t m_valueB = 1;
};
STOCK_CLASS(TestBoolP, STOCK_PARAM_KEY(TestBoolP, m_valueA, PK_BYTE, kDescPlain, 0xAB32A459),
            STOCK_PARAM_KEY(TestBoolP, m_valueB, PK_BYTE, kDescPlain, 0x8D1E1C70))

struct CrossedTriggerPlaneP
{
    using Base = Cond;
    static constexpr const char* kName = "ffCrossedTriggerPlane";
    static constexpr uint32_t kLayout = 0x7FFC7FC6;
    NodeReference m_node{};
    NodeReference m_plane{};
    // 0 fires on crossings to the non-positive side, 1 on crossings to the positive side and 2 on
    // either; other values never fire.
    uint32_t m_crossing = 0;
    // Zero confines crossings to the plane's width by height rectangle.
    uint8_t m_infinite = 1;
    // The side last seen: -1 before the first usable evaluation, then 0 or 1. It persists between
    // evaluations.
    int8_t m_temp = -1;
};
STOCK_CLASS(CrossedTriggerPlaneP, STOCK_PARAM(CrossedTriggerPlaneP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(CrossedTriggerPlaneP, m_plane, PK_NODE, kDescPlain),
            STOCK_PARAM(CrossedTriggerPlaneP, m_crossing, PK_ENUM, kDescPlain),
            STOCK_PARAM(CrossedTriggerPlaneP, m_infinite, PK_BYTE, kDescPlain),
            STOCK_PARAM(CrossedTriggerPlaneP, m_temp, PK_INT8, kDescPlain))

struct NodeVisibleP
{
    using Base = Cond;
    static constexpr const char* kName = "ffNodeVisible";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_nodeName{};
    // When nonzero, the test asks the node services' IsVisible instead of testing the kNodeVisible
    // flag.
    uint8_t m_checkOnscreen = 0;
};
STOCK_CLASS(NodeVisibleP, STOCK_PARAM(NodeVisibleP, m_nodeName, PK_NODE, kDescPlain),
            STOCK_PARAM(NodeVisibleP, m_checkOnscreen, PK_BYTE, kDescPlain))

struct TransitionStringP
{
    using Base = Cond;
    static constexpr const char* kName = "ffTransitionConditionStringMatch";
    static constexpr uint32_t kLayout = 0x258702BD;
    static constexpr int kSlots = 0;
    // Compared against the transition text of the context node's first prop. Texts of 64 or more
    // characters never match.
    char m_eventName[64]{};
};
STOCK_CLASS(TransitionStringP, STOCK_PARAM(TransitionStringP, m_eventName, PK_STRING, kDescText64))

struct InputEdgeP
{
    using Base = Cond;
    static constexpr const char* kName = "ffInputEdge";
    static constexpr uint32_t kLayout = 0xCF5AF14E;
    NodeReference m_controller{};
    int32_t m_channel = 0;
    int8_t m_pad = -1;
    float m_outputValue = 0;
};
STOCK_CLASS(InputEdgeP, STOCK_PARAM(InputEdgeP, m_controller, PK_NODE, kDescPlain),
            STOCK_PARAM(InputEdgeP, m_channel, PK_INT32, kDescPlain),
            STOCK_PARAM(InputEdgeP, m_pad, PK_INT8, kDescPlain),
            STOCK_PARAM(InputEdgeP, m_outputValue, PK_FLOAT, kDescPlain))

struct LineOfSightP
{
    using Base = Cond;
    static constexpr const char* kName = "ffNodesHaveLineOfSight";
    static constexpr uint32_t kLayout = 0xBF57BB45;
    NodeReference m_node1{};
    NodeReference m_node2{};
    // When nonzero, the test uses a sweep of this radius instead of a thin ray.
    float m_rayRadius = 20;
    // Output field: the hit point with the hit fraction in w, or {0,0,0,1} when the line is clear.
    StockVector m_outputCollisionPosition{0, 0, 0, 1};
};
STOCK_CLASS(LineOfSightP, STOCK_PARAM(LineOfSightP, m_node1, PK_NODE, kDescPlain),
            STOCK_PARAM(LineOfSightP, m_node2, PK_NODE, kDescPlain),
            STOCK_PARAM(LineOfSightP, m_rayRadius, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LineOfSightP, m_outputCollisionPosition, PK_VECTOR3, kDescPlain))

struct IsInContactP
{
    using Base = Cond;
    static constexpr const char* kName = "ffIsInContact";
    static constexpr uint32_t kLayout = 0xF63A02AC;
    NodeReference m_node{};
    // When nonzero, only ground contacts whose upward value exceeds 0.7 count. It is ignored when
    // a target node resolves.
    uint8_t m_groundOnly = 0;
    NodeReference m_targetNode{};
    NodeReference m_outputNodeInContact{};
    // Output field, written only by the search that runs without a target.
    StockVector m_contactData{0, 0, 0, 1};
};
STOCK_CLASS(IsInContactP, STOCK_PARAM(IsInContactP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(IsInContactP, m_groundOnly, PK_BYTE, kDescPlain),
            STOCK_PARAM(IsInContactP, m_targetNode, PK_NODE, kDescPlain),
            STOCK_PARAM(IsInContactP, m_outputNodeInContact, PK_NODE, kDescPlain),
            STOCK_PARAM_KEY(IsInContactP, m_contactData, PK_VECTOR3, kDescPlain, 0x6098BF26))

// --- Handlers ---------------------------------------------------------------------------------------

int NodeExists(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(NodeExistsP, e);
    // Without world services there is nothing to search, so the condition is false.
    if (!W().world)
        return 0;
    CFMode_World* world = W().world->GetWorld(e->m_context);
    // The node is looked up by the hash of its reference within the entry's world, relative to the
    // context node.
    return world && W().world->FindNode(world, p.m_nodeName.nameHash, StockContextNode(e)) ? 1 : 0;
}

// The controller of the reference when the channel lies in its map; the value is then read into output.
CFBehaviour* ReadChannel(CFActionListEntry* e, NodeReference& ref, int32_t channel, int8_t pad, float* output)
{
    StockControllerServices* c = W().controllers;
    if (!c || channel < 0) // a negative channel is no channel
        return nullptr;
    CFBehaviour* controller = StockFindBehaviour(ref, kKindController, StockContextNode(e));
    if (!controller)
        return nullptr;
    const int32_t count = c->ChannelCount(controller);
    // A negative count means the controller reports no channel map. Channels at or above count are
    // out of range; for example, channel 4 with count 4 fails.
    if (count < 0 || channel >= count)
        return nullptr;
    *output = c->GetChannelValue(controller, channel, pad);
    // Returning the controller lets InputEdge query the same controller for the edge.
    return controller;
}

// When the channel can't be read, m_outputValue is left unchanged and the result is 0. When it
// can, the value stays in the output even if the comparison fails.
int TestInputChannel(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TestInputChannelP, e);
    if (!ReadChannel(e, p.m_controller, p.m_channel, p.m_pad, &p.m_outputValue))
        return 0;
    return StockCompare(p.m_compareMode, p.m_outputValue, p.m_compareValue) ? 1 : 0;
}

int InputEdge(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(InputEdgeP, e);
    CFBehaviour* controller = ReadChannel(e, p.m_controller, p.m_channel, p.m_pad, &p.m_outputValue);
    // Returns GetChannelEdge's result as is, not reduced to 0 or 1. ReadChannel refreshes
    // m_outputValue first.
    return controller ? W().controllers->GetChannelEdge(controller, p.m_channel, p.m_pad) : 0;
}

// Adds the compare node's counter to value in unsigned arithmetic, so overflow wraps instead of
// being signed overflow. Value 5 with a counter of 10 gives 15; with no compare node the result is
// 5.
int32_t CounterReference(CFWorldNode* compare, int32_t value)
{
    return compare ? static_cast<int32_t>(static_cast<uint32_t>(value) +
                                          static_cast<uint32_t>(GetCounterValue(compare)))
                   : value;
}

int TestNodeCounter(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TestNodeCounterP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_node, ctx);
    // An unresolved node makes the test false, whatever the compare node is.
    if (!node)
        return 0;
    const int32_t reference = CounterReference(StockResolve(p.m_compareNode, ctx), p.m_compareValue);
    return StockCompare(p.m_compareMode, GetCounterValue(node), reference) ? 1 : 0;
}

int TestStateUpdates(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TestStateUpdatesP, e);
    CFWorldNode* ctx = StockContextNode(e);
    // The counted value comes from the node's state machine behaviour, not its node counter. The
    // machine, the service and a successful query are all required.
    CFBehaviour* machine = StockFindBehaviour(p.m_node, kKindStateMachine, ctx);
    int32_t updates = 0;
    if (!machine || !W().stateMachines || !W().stateMachines->CurrentStateCompletedUpdates(machine, &updates))
        return 0;
    const int32_t reference = CounterReference(StockResolve(p.m_compareNode, ctx), p.m_compareValue);
    return StockCompare(p.m_compareMode, updates, reference) ? 1 : 0;
}

int TestNodeTimer(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TestNodeTimerP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_node, ctx);
    if (!node)
        return 0;
    // The reference is the offset plus the compare node's timer when that node resolves; for
    // example, 2.5 + 10.0 = 12.5.
    float reference = p.m_compareValue;
    if (CFWorldNode* compare = StockResolve(p.m_compareNode, ctx))
        reference += GetTimerValue(compare);
    return StockCompare(p.m_compareMode, GetTimerValue(node), reference) ? 1 : 0;
}

// State that VisitNear shares during one search. best and maximum hold squared distances.
struct NearSearch
{
    Vec4 point;
    CFWorldNode* searcher; // skipped; null in a pool list
    uint32_t typeClass;    // 0: no class test
    float best;
    float maximum;
    CFWorldNode* winner;
    Vec4 winnerPosition;
    // The number of candidates in range, which IsNearNodeOfType returns as its result.
    int matches;
};

// Callback for both the pool list and the world walk. It filters one candidate and updates the
// running nearest.
void VisitNear(CFWorldNode* candidate, void* argument)
{
    auto& s = *static_cast<NearSearch*>(argument);
    if (candidate == s.searcher)
        return;
    StockNodeServices* n = W().nodes;
    if (s.typeClass)
    {
        const uint32_t hash = n->EntityClassHash(candidate);
        // A candidate without a class hash never passes the class test. Otherwise an exact hash
        // match or an IsA match is enough.
        if (!hash || (hash != s.typeClass && !n->EntityClassIsA(candidate, s.typeClass)))
            return;
    }
    Vec4 at;
    if (!PositionOf(candidate, &at))
        return;
    const float dx = at.x - s.point.x, dy = at.y - s.point.y, dz = at.z - s.point.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Both sides are squared, so a candidate exactly at the maximum distance is still counted.
    if (d2 > s.maximum)
        return;
    ++s.matches;
    if (d2 <= s.best) // among equal distances the last visited wins
    {
        s.best = d2;
        s.winner = candidate;
        s.winnerPosition = at;
    }
}

int IsNearNodeOfType(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(IsNearNodeOfTypeP, e);
    StockNodeServices* n = W().nodes;
    // Both services are needed: positions come from the node services, and the walk and output
    // assignment come from the world services.
    if (!n || !W().world)
        return 0;
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* searcher = StockResolve(p.m_prompt_pos, ctx);
    CFWorldNode* type = StockResolve(p.m_typeNode, ctx);
    NearSearch s{};
    if (!searcher || !type || !PositionOf(searcher, &s.point))
        return 0;
    s.searcher = searcher;
    // The limit is squared so VisitNear can skip square roots. best starts at the limit, so the
    // first candidate in range becomes the winner.
    s.maximum = p.m_maximumDistance * p.m_maximumDistance;
    s.best = s.maximum;
    // With bit 2 set, candidates are filtered by the type node's class hash; 0 turns the filter
    // off.
    s.typeClass = (p.m_searchFlags & 2) ? n->EntityClassHash(type) : 0;

    // When the type node is flagged with pool info and pool services exist, the search covers only
    // that pool's node list instead of the whole world.
    CFBehaviour* poolInfo = (n->Flags(type, 1) & kNode2HasPoolInfo) && W().pools
                                ? n->FirstBehaviourOfKind(type, kKindPoolInfo)
                                : nullptr;
    int32_t count = 0;
    CFWorldNode* const* list = poolInfo ? W().pools->NodeList(poolInfo, &count) : nullptr;
    if (list)
    {
        // A pool that returns a list with no members finds nothing.
        if (count <= 0)
            return 0;
        s.searcher = nullptr; // the list is taken as it stands
        for (int32_t i = 0; i < count; ++i)
        {
            // Null entries, and members without the kNodeVisible flag in flag word 0, are skipped.
            if (list[i] && (n->Flags(list[i], 0) & kNodeVisible))
                VisitNear(list[i], &s);
        }
    }
    else
    {
        // With bit 1 clear, the world walk passes kKindNoBehaviour. With it set, the walk covers
        // only nodes of the type node's first behaviour kind.
        uint8_t kind = kKindNoBehaviour;
        if (p.m_searchFlags & 1)
            kind = n->FirstBehaviourKind(type);
        // Walks the world of the entry's context and passes the shared search state to each visit.
        W().world->ForEachNode(W().world->GetWorld(e->m_context), kind, VisitNear, &s);
    }
    if (s.matches == 0 || !s.winner)
        return 0;
    const float dx = s.winnerPosition.x - s.point.x, dy = s.winnerPosition.y - s.point.y,
                dz = s.winnerPosition.z - s.point.z;
    // Direction and distance are recomputed from the stored winner position, because the search
    // kept only squared values.
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Below the smallest normal float, the direction is set to zero instead of dividing by a
    // near-zero length.
    if (length < 1.1754944e-38f)
        p.m_outputUnitDirection = {0, 0, 0, p.m_outputUnitDirection.w};
    else
        p.m_outputUnitDirection = {dx / length, dy / length, dz / length, p.m_outputUnitDirection.w};
    p.m_outputNearestDistance = length;
    W().world->Set(&p.m_outputNearestNode, s.winner);
    // Returns the number of matches in range, so any nonzero count is true; for example, 3 nearby
    // matches return 3.
    return s.matches;
}

int NodeEnabled(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(NodeEnabledP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    // An unresolved node reads as disabled.
    return node && (W().nodes->Flags(node, 0) & kNodeEnabled) ? 1 : 0;
}

int TestUserFlag(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TestUserFlagP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    if (!node || !W().nodes)
        return 0;
    // Returns the masked bit itself, not 1: with m_flag 5, a set flag yields 32.
    return static_cast<int>(W().nodes->Flags(node, 0) & (1u << (p.m_flag & 31)));
}

int IsAnimating(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(IsAnimatingP, e);
    CFBehaviour* prop = StockFindBehaviour(p.m_node, kKindProp, StockContextNode(e));
    return prop && W().props && W().props->IsAnimating(prop) ? 1 : 0;
}

int InTriggerZone(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(InTriggerZoneP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_node, ctx);
    CFBehaviour* trigger = StockFindBehaviour(p.m_trigger, kKindTrigger, ctx);
    if (!node || !trigger || !W().triggers)
        return 0;
    Vec4 point;
    // Either way, failing to get a point makes the condition false.
    if (p.m_useBoundsCentre ? !W().nodes->BoundsCentre(node, &point) : !PositionOf(node, &point))
        return 0;
    return W().triggers->Contains(trigger, point) ? 1 : 0;
}

int EvaluateExpression(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EvaluateExpressionP, e);
    return W().world && W().world->EvaluateExpression(p.m_expression, e->m_context) ? 1 : 0;
}

int NodesWithinDistance(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(NodesWithinDistanceP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* a = StockResolve(p.m_node1, ctx);
    CFWorldNode* b = StockResolve(p.m_node2, ctx);
    Vec4 pa, pb;
    if (!a || !b || !PositionOf(a, &pa) || !PositionOf(b, &pb))
        return 0;
    const float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
    // The comparison is squared and strict. With distance 100, nodes 60 and 80 apart on two axes
    // (squared 10000) fail.
    return dx * dx + dy * dy + dz * dz < p.m_distance * p.m_distance ? 1 : 0;
}

int TestBool(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TestBoolP, e);
    return p.m_valueA == p.m_valueB ? 1 : 0;
}

int CrossedTriggerPlane(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(CrossedTriggerPlaneP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_node, ctx);
    CFBehaviour* plane = StockFindBehaviour(p.m_plane, kKindTrigger, ctx);
    StockTriggerServices* t = W().triggers;
    Vec4 at;
    // Only triggers whose TypeWord is 2 are treated as planes. Any other trigger, or a missing
    // node or position, gives false without touching m_temp.
    if (!node || !plane || !t || t->TypeWord(plane) != 2 || !PositionOf(node, &at))
        return 0;
    // A point exactly on the plane counts as side 0.
    const int8_t side = t->PlaneDistance(plane, at) > 0.0f ? 1 : 0;
    // The first evaluation only records the side, so a crossing needs at least two evaluations.
    if (p.m_temp == -1)
    {
        p.m_temp = side;
        return 0;
    }
    if (side == p.m_temp)
        return 0;
    // The side is saved before the rectangle test. A crossing outside a finite plane therefore
    // updates the side and does not fire later.
    p.m_temp = side;
    if (!p.m_infinite)
    {
        // Puts the point into the plane node's local frame. The axis picks which two local
        // components are tested.
        const Vec4 local = W().nodes->ToLocal(W().nodes->BehaviourNode(plane), at);
        const StockTriggerPlane shape = t->Plane(plane);
        float a = 0, b = 0;
        switch (shape.axis)
        {
        case 0:
            a = local.x, b = local.z;
            break;
        case 1:
            a = local.x, b = local.y;
            break;
        case 2:
            a = local.z, b = local.y;
            break;
        // An unknown axis leaves both values at zero, which always passes the bounds test.
        default:
            break;
        }
        // These are half extents: width 200 accepts |a| up to 100.
        if (std::fabs(a) > shape.width * 0.5f || std::fabs(b) > shape.height * 0.5f)
            return 0;
    }
    switch (p.m_crossing)
    {
    case 0:
        return side == 0 ? 1 : 0;
    case 1:
        return side == 1 ? 1 : 0;
    case 2:
        return 1;
    default:
        return 0;
    }
}

int NodeVisible(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(NodeVisibleP, e);
    CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e));
    if (!node)
        return 0;
    if (p.m_checkOnscreen)
        return W().nodes->IsVisible(node) ? 1 : 0;
    return (W().nodes->Flags(node, 0) & kNodeVisible) ? 1 : 0;
}

int RequiredSectorsLoaded(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RequiredSectorsP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    return node && W().nodes->AreRequiredSectorsLoaded(node) ? 1 : 0;
}

int TransitionStringMatch(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TransitionStringP, e);
    CFWorldNode* ctx = StockContextNode(e);
    // Only the context node's own first prop is consulted; m_eventName is not resolved as a node.
    if (!ctx || !W().nodes || !W().props)
        return 0;
    CFBehaviour* prop = W().nodes->FirstBehaviourOfKind(ctx, kKindProp);
    const char* text = prop ? W().props->TransitionConditionText(prop) : nullptr;
    // strncmp alone would accept a longer text that shares the first 64 characters; the length
    // test rejects those.
    return text && strncmp(text, p.m_eventName, sizeof(p.m_eventName)) == 0 &&
                   strlen(text) < sizeof(p.m_eventName)
               ? 1
               : 0;
}

int ConditionExecuting(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ConditionExecutingP, e);
    CFBehaviour* condition = StockFindBehaviour(p.m_node, kKindCondition, StockContextNode(e));
    // Only state value 1 from the conditions service counts as executing.
    return condition && W().conditions && W().conditions->State(condition) == 1 ? 1 : 0;
}

int SectorLoaded(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SectorLoadedP, e);
    if (!W().world)
        return 0;
    // A cached sector pointer in the reference takes precedence. Otherwise the sector is looked up
    // by name hash in the entry's world.
    void* sector = p.m_node.cached;
    if (!sector)
    {
        CFMode_World* world = W().world->GetWorld(e->m_context);
        sector = world ? W().world->FindSector(world, p.m_node.nameHash) : nullptr;
    }
    return sector && W().world->IsSectorLoaded(sector) ? 1 : 0;
}

int LineOfSight(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(LineOfSightP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* a = StockResolve(p.m_node1, ctx);
    if (!a)
        return 0;
    CFWorldNode* b = StockResolve(p.m_node2, ctx);
    Vec4 pa, pb;
    if (!b || !PositionOf(a, &pa) || !PositionOf(b, &pb))
        return 0;
    StockSimulationServices* sim = W().simulations;
    StockHit hit{};
    bool hitSomething = false;
    // Without simulation services no query is made, and the nodes are reported as in sight.
    if (sim)
    {
        CFBehaviour* simulation = sim->FindSimulation(a);
        CFBehaviour* objectA = W().nodes->FirstBehaviourOfKind(a, kKindSimulationObject);
        CFBehaviour* objectB = W().nodes->FirstBehaviourOfKind(b, kKindSimulationObject);
        // Both nodes' simulation objects are excluded from the query so they cannot block their
        // own line. Their previous settings are kept for restoring.
        const bool wasA = objectA ? sim->SetQueryExcluded(objectA, true) : false;
        const bool wasB = objectB ? sim->SetQueryExcluded(objectB, true) : false;
        const Vec4 vector{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z, 0};
        if (simulation)
            hitSomething = p.m_rayRadius != 0.0f ? sim->SweepTest(simulation, pa, vector, p.m_rayRadius, &hit)
                                                 : sim->RayTest(simulation, pa, vector, &hit);
        // The settings are restored in reverse order after the test, whether or not a simulation
        // was found.
        if (objectB)
            sim->SetQueryExcluded(objectB, wasB);
        if (objectA)
            sim->SetQueryExcluded(objectA, wasA);
    }
    p.m_outputCollisionPosition = hitSomething
                                      ? StockVector{hit.point.x, hit.point.y, hit.point.z, hit.fraction}
                                      : StockVector{0, 0, 0, 1};
    // True means nothing was hit between the two positions.
    return hitSomething ? 0 : 1;
}

int IsInContact(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(IsInContactP, e);
    StockSimulationServices* sim = W().simulations;
    CFWorldNode* ctx = StockContextNode(e);
    CFBehaviour* object = StockFindBehaviour(p.m_node, kKindSimulationObject, ctx);
    CFBehaviour* target = StockFindBehaviour(p.m_targetNode, kKindSimulationObject, ctx);
    // The output is cleared first, so every false result leaves it empty.
    AssignNode(&p.m_outputNodeInContact, nullptr);
    if (!object || !sim)
        return 0;
    if (target)
    {
        void* targetBody = sim->Body(target, 0);
        bool contact = false;
        const int32_t type = sim->ObjectType(target);
        // A type-1 target whose body's BodyType is neither 5 nor 18 tests the object against that
        // body. Other type-1 targets test the target against the object's first body. Type 2 needs
        // a body, and any other type is false.
        if (type == 1 && targetBody && sim->BodyType(targetBody) != 5 && sim->BodyType(targetBody) != 18)
            contact = sim->HasContactWith(object, targetBody);
        else if (type == 1)
            contact = sim->HasContactWith(target, sim->Body(object, 0));
        else if (type == 2)
            contact = targetBody && sim->HasContactWith(object, targetBody);
        else
            return 0;
        if (!contact)
            return 0;
        W().world->Set(&p.m_outputNodeInContact, W().nodes->BehaviourNode(target));
        return 1;
    }
    // Walks the object's bodies from part 0 until Body returns null. The first contact that counts
    // sets the outputs and ends the search.
    for (int32_t part = 0;; ++part)
    {
        void* body = sim->Body(object, part);
        if (!body)
            return 0;
        StockContact c{};
        // Ground-only mode also needs the contact's upward value above 0.7, so 0.5 is rejected.
        const bool counted =
            p.m_groundOnly ? sim->GroundContact(body, &c) && c.upward > 0.7f : sim->FirstContact(body, &c);
        if (counted)
        {
            W().world->Set(&p.m_outputNodeInContact, c.other);
            p.m_contactData = StockVector::From(c.data);
            return 1;
        }
    }
}

// AppendStockConditions writes the records in this order.
const ActionTableRecord kConditionRecords[] = {
    STOCK_RECORD(NodeExistsP, NodeExists),
    STOCK_RECORD(TestInputChannelP, TestInputChannel),
    STOCK_RECORD(TestNodeCounterP, TestNodeCounter),
    STOCK_RECORD(IsNearNodeOfTypeP, IsNearNodeOfType),
    STOCK_RECORD(NodeEnabledP, NodeEnabled),
    STOCK_RECORD(TestUserFlagP, TestUserFlag),
    STOCK_RECORD(IsAnimatingP, IsAnimating),
    STOCK_RECORD(InTriggerZoneP, InTriggerZone),
    STOCK_RECORD(EvaluateExpressionP, EvaluateExpression),
    STOCK_RECORD(TestStateUpdatesP, TestStateUpdates),
    STOCK_RECORD(TestNodeTimerP, TestNodeTimer),
    STOCK_RECORD(NodesWithinDistanceP, NodesWithinDistance),
    STOCK_RECORD(TestBoolP, TestBool),
    STOCK_RECORD(CrossedTriggerPlaneP, CrossedTriggerPlane),
    STOCK_RECORD(NodeVisibleP, NodeVisible),
    STOCK_RECORD(RequiredSectorsP, RequiredSectorsLoaded),
    STOCK_RECORD(TransitionStringP, TransitionStringMatch),
    STOCK_RECORD(InputEdgeP, InputEdge),
    STOCK_RECORD(ConditionExecutingP, ConditionExecuting),
    STOCK_RECORD(SectorLoadedP, SectorLoaded),
    STOCK_RECORD(LineOfSightP, LineOfSight),
    STOCK_RECORD(IsInContactP, IsInContact),
};

} // namespace

// Copies all 22 records to out, which must have room for them, and returns that count so the
// caller can advance.
uint32_t AppendStockConditions(ActionTableRecord* out)
{
    for (const ActionTableRecord& r : kConditionRecords)
        *out++ = r;
    return static_cast<uint32_t>(std::size(kConditionRecords));
}
