// Animation-graph and physics switch actions: a prop's actor takes animation data and graph events,
// graphs and instances; a node's actor springs, collision, joint and simulation membership switch.
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// Shorthand for a parameter bound under an explicit key with the plain description.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// Bit of the actor flags that must be set before animation data may be added to a prop.
constexpr uint32_t kActorBound = 0x4;
// The AnimationKind value that marks a prop as driven by an animation graph.
constexpr int32_t kAnimationGraph = 2;

struct AddAnimationToPropP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAddAnimationToProp";
    static constexpr uint32_t kLayout = 0x0003090A;
    NodeReference m_prop{};
    // The animation data is bound under its own key and description rather than the plain one.
    ResourceRef m_animData{0, 4, nullptr};
};
STOCK_CLASS(AddAnimationToPropP, STOCK_PARAM(AddAnimationToPropP, m_prop, PK_NODE, kDescPlain),
            STOCK_PARAM_KEY(AddAnimationToPropP, m_animData, PK_RESOURCE, kDescAnimData, 0x26842915))

struct AnimGraphEventP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAnimGraphEvent";
    static constexpr uint32_t kLayout = 0x8DFE9386;
    // Fixed 32-byte buffer, bound as a string with the 32-character description.
    char m_eventName[32] = {};
    NodeReference m_node{};
};
STOCK_CLASS(AnimGraphEventP, STOCK_PARAM(AnimGraphEventP, m_eventName, PK_STRING, kDescText32),
            STOCK_PARAM(AnimGraphEventP, m_node, PK_NODE, kDescPlain))

// The four graph actions share one layout: the animated node, the graph and a name.
#define GRAPH_CLASS(P, className, nodeKey, nodeMember, textMember)                                           \
    struct P                                                                                                 \
    {                                                                                                        \
        using Base = CFAction;                                                                               \
        static constexpr const char* kName = className;                                                      \
        static constexpr uint32_t kLayout = 0x5035A36C;                                                      \
        NodeReference nodeMember{};                                                                          \
        ResourceRef m_animGraph{0, 4, nullptr};                                                              \
        char textMember[64] = {};                                                                            \
    };                                                                                                       \
    STOCK_CLASS(P, STOCK_PARAM_KEY(P, nodeMember, PK_NODE, kDescPlain, nodeKey),                             \
                STOCK_PARAM(P, m_animGraph, PK_RESOURCE, kDescAnimGraph),                                    \
                STOCK_PARAM(P, textMember, PK_STRING, kDescText64))

GRAPH_CLASS(AttachAnimGraphP, "faAttachAnimGraph", 0x02B70949, m_graphNode, m_referenceNodeName)
GRAPH_CLASS(CreateAnimGraphInstanceP, "faCreateAnimGraphInstance", 0x02B70949, m_graphNode, m_newInstanceName)
GRAPH_CLASS(DestroyAnimGraphInstanceP, "faDestroyAnimGraphInstance", 0x02B70949, m_graphNode, m_instanceName)
GRAPH_CLASS(DetachAnimGraphP, "faDetachAnimGraph", 0xBF78FC69, m_graphNodeRef, m_referenceNodeName)

struct EnableActorNodePhysicsP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnableActorNodePhysics";
    static constexpr uint32_t kLayout = 0x81718798;
    NodeReference m_prop{};
    StockHashedName m_actorNode{};
    uint8_t m_enable = 1;
    float m_smoothing = 0.15f;
    float m_damping = 0.1f;
    float m_gravity = 0;
    uint8_t m_limitByAngles = 1;
    float m_coneAngle = 0;
    float m_minAngle1 = 0;
    float m_maxAngle1 = 0;
    float m_minAngle2 = 0;
    float m_maxAngle2 = 0;
};
// Parameters are bound in this order, with most tuning values under explicit keys; the handler
// reorders them when it builds the physics record.
STOCK_CLASS(EnableActorNodePhysicsP, STOCK_PARAM(EnableActorNodePhysicsP, m_prop, PK_NODE, kDescPlain),
            STOCK_PARAM(EnableActorNodePhysicsP, m_actorNode, PK_HASH_PAIR, kDescPlain),
            STOCK_PARAM(EnableActorNodePhysicsP, m_enable, PK_BYTE, kDescPlain),
            KEY(EnableActorNodePhysicsP, m_smoothing, PK_FLOAT, 0x20B7399E),
            KEY(EnableActorNodePhysicsP, m_damping, PK_FLOAT, 0x3DCAC8E1),
            STOCK_PARAM(EnableActorNodePhysicsP, m_gravity, PK_FLOAT, kDescPlain),
            KEY(EnableActorNodePhysicsP, m_limitByAngles, PK_BYTE, 0x1F76EF81),
            KEY(EnableActorNodePhysicsP, m_coneAngle, PK_FLOAT, 0xF3C79058),
            KEY(EnableActorNodePhysicsP, m_minAngle1, PK_FLOAT, 0x866532F8),
            KEY(EnableActorNodePhysicsP, m_maxAngle1, PK_FLOAT, 0x073CC29F),
            KEY(EnableActorNodePhysicsP, m_minAngle2, PK_FLOAT, 0x5D729A6F),
            KEY(EnableActorNodePhysicsP, m_maxAngle2, PK_FLOAT, 0xDC2B6A08))

struct EnableCollisionP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnableCollision";
    static constexpr uint32_t kLayout = 0x2CC3E663;
    NodeReference m_nodeName{};
    uint32_t m_enableFlags = 0; // 0x1 enable, 0x2 the children too
};
// The flag word is bound three times: once whole, then bit 1 and bit 2 separately, so either form
// edits the same member.
STOCK_CLASS(EnableCollisionP, STOCK_PARAM(EnableCollisionP, m_nodeName, PK_NODE, kDescPlain),
            KEY(EnableCollisionP, m_enableFlags, PK_FLAG_WORD, 0xD7CBB05D),
            STOCK_PARAM_KEY(EnableCollisionP, m_enableFlags, PK_FLAG_BIT, kDescBit1, 0xD720F4A2),
            STOCK_PARAM_KEY(EnableCollisionP, m_enableFlags, PK_FLAG_BIT, kDescBit2, 0x761BB5AD))

struct EnableJointP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnableJoint";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_nodeName{};
    uint8_t m_enabled = 0;
};
STOCK_CLASS(EnableJointP, STOCK_PARAM(EnableJointP, m_nodeName, PK_NODE, kDescPlain),
            STOCK_PARAM(EnableJointP, m_enabled, PK_BYTE, kDescPlain))

struct ExcludeFromSimulationP
{
    using Base = CFAction;
    static constexpr const char* kName = "faExcludeFromSimulation";
    // Same layout value as EnableCollisionP.
    static constexpr uint32_t kLayout = 0x2CC3E663;
    NodeReference m_nodeName{};
    uint8_t m_exclude = 0;
    uint8_t m_recursive = 0;
};
STOCK_CLASS(ExcludeFromSimulationP, STOCK_PARAM(ExcludeFromSimulationP, m_nodeName, PK_NODE, kDescPlain),
            STOCK_PARAM(ExcludeFromSimulationP, m_exclude, PK_BYTE, kDescPlain),
            STOCK_PARAM(ExcludeFromSimulationP, m_recursive, PK_BYTE, kDescPlain))

// --- Handlers ---------------------------------------------------------------------------------------

// The prop of a node whose actor is driven by a graph instance; null otherwise.
CFBehaviour* GraphProp(CFWorldNode* node)
{
    // Null when the node is missing or the actor or node service is absent.
    if (!node || !W().actors || !W().nodes)
        return nullptr;
    CFBehaviour* prop = W().nodes->FirstBehaviourOfKind(node, kKindProp);
    // Only the node's first prop behaviour is checked; a prop whose animation is not graph-driven
    // yields null.
    return prop && W().actors->AnimationKind(prop) == kAnimationGraph ? prop : nullptr;
}

int AddAnimationToProp(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(AddAnimationToPropP, e);
    if (!W().actors)
        return 0;
    // The prop reference is resolved relative to the entry's context node.
    CFBehaviour* prop = StockFindBehaviour(p.m_prop, kKindProp, StockContextNode(e));
    uint32_t flags = 0;
    // Before the actor binds its model nothing is added, and nothing retries later.
    if (prop && p.m_animData.resource && W().actors->ActorFlags(prop, &flags) && (flags & kActorBound))
        W().actors->AddAnimationData(prop, p.m_animData.resource);
    // Every handler returns 0, whether or not it acted.
    return 0;
}

int AnimGraphEvent(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(AnimGraphEventP, e);
    CFWorldNode* context = StockContextNode(e);
    // If the reference does not resolve, the event goes to the context node's own graph prop
    // instead.
    CFWorldNode* node = StockResolve(p.m_node, context);
    if (CFBehaviour* prop = GraphProp(node ? node : context))
        W().actors->QueueGraphEvent(prop, p.m_eventName);
    return 0;
}

// The graph prop of the animated node, which resolves only with a context node.
CFBehaviour* AnimatedProp(CFActionListEntry* e, NodeReference& node)
{
    // Unlike AnimGraphEvent there is no fallback: with no context node, or an unresolved
    // reference, nothing is found.
    CFWorldNode* context = StockContextNode(e);
    return context ? GraphProp(StockResolve(node, context)) : nullptr;
}

int AttachAnimGraph(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(AttachAnimGraphP, e);
    // The graph is passed by its resource name hash, not by the loaded resource.
    if (CFBehaviour* prop = AnimatedProp(e, p.m_graphNode))
        W().actors->AttachGraph(prop, p.m_animGraph.nameHash, p.m_referenceNodeName);
    return 0;
}

int DetachAnimGraph(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(DetachAnimGraphP, e);
    if (CFBehaviour* prop = AnimatedProp(e, p.m_graphNodeRef))
        W().actors->DetachGraph(prop, p.m_animGraph.nameHash, p.m_referenceNodeName);
    return 0;
}

int CreateAnimGraphInstance(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(CreateAnimGraphInstanceP, e);
    // The new instance is named by the text parameter under the chosen graph's hash.
    if (CFBehaviour* prop = AnimatedProp(e, p.m_graphNode))
        W().actors->CreateGraphInstance(prop, p.m_animGraph.nameHash, p.m_newInstanceName);
    return 0;
}

int DestroyAnimGraphInstance(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(DestroyAnimGraphInstanceP, e);
    if (CFBehaviour* prop = AnimatedProp(e, p.m_graphNode))
        W().actors->DestroyGraphInstance(prop, p.m_animGraph.nameHash, p.m_instanceName);
    return 0;
}

// Turns physics on or off for one named node inside a prop's model, found by its name hash.
int EnableActorNodePhysics(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableActorNodePhysicsP, e);
    if (!W().actors)
        return 0;
    CFBehaviour* prop = StockFindBehaviour(p.m_prop, kKindProp, StockContextNode(e));
    void* node = nullptr;
    void* instance = nullptr;
    // FindModelNode must succeed and fill both the node and its instance; any failure skips the
    // call.
    if (!prop || !W().actors->FindModelNode(prop, p.m_actorNode.hash, &node, &instance) || !node || !instance)
        return 0;
    // The record takes damping before smoothing, the reverse of the parameter order, and gravity
    // after the cone angle; limiting by angles becomes flag 0x2, e.g. m_limitByAngles 1 gives 0x2
    // and 0 gives 0.
    const StockNodePhysics physics{p.m_enable != 0,
                                   p.m_damping,
                                   p.m_smoothing,
                                   p.m_coneAngle,
                                   p.m_gravity,
                                   p.m_limitByAngles ? 0x2u : 0u,
                                   {p.m_minAngle1, p.m_maxAngle1, p.m_minAngle2, p.m_maxAngle2}};
    W().actors->EnableNodePhysics(node, instance, physics);
    return 0;
}

int EnableCollision(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableCollisionP, e);
    // Bit 0x1 chooses enable or disable and bit 0x2 whether children follow, e.g. flags 3 enables
    // the node and its children, 2 disables both.
    if (CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e)))
        W().nodes->SetCollisionEnabled(node, (p.m_enableFlags & 0x1) != 0, (p.m_enableFlags & 0x2) != 0);
    return 0;
}

int EnableJoint(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableJointP, e);
    if (!W().bodies)
        return 0;
    // The joint is found as a joint behaviour on the referenced node, then mapped to its
    // simulation joint.
    CFBehaviour* joint = StockFindBehaviour(p.m_nodeName, kKindJoint, StockContextNode(e));
    if (void* simulationJoint = joint ? W().bodies->Joint(joint) : nullptr)
        W().bodies->SetJointFlags(simulationJoint, 0x1, p.m_enabled != 0);
    return 0;
}

int ExcludeFromSimulation(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ExcludeFromSimulationP, e);
    if (!W().simulations)
        return 0;
    // Only nodes carrying a simulation object behaviour are affected.
    CFBehaviour* object = StockFindBehaviour(p.m_nodeName, kKindSimulationObject, StockContextNode(e));
    if (!object)
        return 0;
    // An object without its body or system yet is left alone.
    const bool hasBody = W().simulations->Body(object, 0) || (W().bodies && W().bodies->System(object));
    if (!hasBody)
        return 0;
    // The behaviour's own node is preferred; the reference is resolved again only if that lookup
    // fails.
    CFWorldNode* node = W().nodes->BehaviourNode(object);
    if (!node)
        node = StockResolve(p.m_nodeName, StockContextNode(e));
    if (node)
        W().nodes->SetSimulationExcluded(node, p.m_exclude != 0, false, p.m_recursive != 0);
    return 0;
}

// One record per action, pairing each parameter class with its handler;
// AppendStockAnimationActions copies them out in this order.
const ActionTableRecord kAnimationRecords[] = {
    STOCK_RECORD(AddAnimationToPropP, AddAnimationToProp),
    STOCK_RECORD(AnimGraphEventP, AnimGraphEvent),
    STOCK_RECORD(AttachAnimGraphP, AttachAnimGraph),
    STOCK_RECORD(CreateAnimGraphInstanceP, CreateAnimGraphInstance),
    STOCK_RECORD(DestroyAnimGraphInstanceP, DestroyAnimGraphInstance),
    STOCK_RECORD(DetachAnimGraphP, DetachAnimGraph),
    STOCK_RECORD(EnableActorNodePhysicsP, EnableActorNodePhysics),
    STOCK_RECORD(EnableCollisionP, EnableCollision),
    STOCK_RECORD(EnableJointP, EnableJoint),
    STOCK_RECORD(ExcludeFromSimulationP, ExcludeFromSimulation),
};

} // namespace

// The caller must supply room for every record, ten here; the count written is returned so the
// caller can advance its output pointer.
uint32_t AppendStockAnimationActions(ActionTableRecord* out)
{
    std::copy(std::begin(kAnimationRecords), std::end(kAnimationRecords), out);
    return static_cast<uint32_t>(std::size(kAnimationRecords));
}
