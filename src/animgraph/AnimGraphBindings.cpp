// Bindings and queries: tables per context and per designer graph, lookups in context and use order.
#include "animgraph/AnimGraphBindings.h"

#include "animgraph/AnimGraphInstance.h"
#include "animgraph/CFBlenderNodes.h"
#include "animgraph/CFDesignerGraphNode.h"
#include "animgraph/CFStateMachineNodes.h"
#include "animgraph/CFSwitcherNodes.h"

#include <cstring>

namespace
{
// A node's name sits at byte 56 of its component, in a field of 32 bytes.
constexpr uint32_t kNameAt = 56, kNameSize = 32;

// Null for a null context or for a use index outside its graphs.
DesignerGraph* UseGraph(AnimPlaybackContext* c, int32_t use)
{
    if (!c || use < 0 || static_cast<size_t>(use) >= c->graphs.size())
        return nullptr;
    return &c->graphs[static_cast<size_t>(use)];
}

// Resolves a binding's use and node indices; null when either is out of range.
CFDesignerGraphNode* EntryNode(AnimPlaybackContext* c, const AnimBinding& b)
{
    DesignerGraph* g = UseGraph(c, b.use);
    if (!g || b.node < 0 || static_cast<size_t>(b.node) >= g->nodes.size())
        return nullptr;
    return g->nodes[static_cast<size_t>(b.node)];
}

// 0 when the context has no set or the set's table is shorter than the graph list; UseId follows
// the same rule.
uint32_t UseKey(const AnimPlaybackContext* c, size_t use)
{
    return c->set && use < c->set->useKeys.size() ? c->set->useKeys[use] : 0;
}
uint32_t UseId(const AnimPlaybackContext* c, size_t use)
{
    return c->set && use < c->set->useIds.size() ? c->set->useIds[use] : 0;
}
} // namespace

// The field need not be terminated: strnlen stops at 32 bytes, and the name must match the field's
// full length, so "Run" does not match a field holding "Runner", and a name longer than 32
// characters never matches. A missing build or a component shorter than 88 bytes never matches.
bool GraphNodeNamed(const DesignerGraph& graph, size_t i, const char* name)
{
    if (!name || !graph.build || i >= graph.build->nodes.size())
        return false;
    const GraphNodeBuild& n = graph.build->nodes[i];
    if (!n.component || n.componentSize < kNameAt + kNameSize)
        return false;
    const char* text = reinterpret_cast<const char*>(n.component + kNameAt);
    const size_t length = strnlen(text, kNameSize);
    return std::strlen(name) == length && std::memcmp(text, name, length) == 0;
}

// Each context's table and each graph's table grows to count entries and never shrinks. In each
// graph only the first node named names[k] binds. Later graphs overwrite the context's entry, so
// that entry points to the last graph use holding the name. Graph entries store use -1, and the
// node records k as its binding index. A null entry in names never binds.
void BindNodeNames(const std::vector<AnimPlaybackContext*>& contexts, uint32_t count, const char* const* names)
{
    if (!names)
        return;
    for (AnimPlaybackContext* c : contexts)
    {
        if (!c)
            continue;
        if (c->bindings.size() < count)
            c->bindings.resize(count);
        for (size_t u = 0; u < c->graphs.size(); ++u)
        {
            DesignerGraph& g = c->graphs[u];
            if (g.bindings.size() < count)
                g.bindings.resize(count);
            for (uint32_t k = 0; k < count; ++k)
                for (size_t i = 0; i < g.nodes.size(); ++i)
                    if (g.nodes[i] && GraphNodeNamed(g, i, names[k]))
                    {
                        c->bindings[k] = {static_cast<int32_t>(u), static_cast<int32_t>(i)};
                        g.bindings[k] = {-1, static_cast<int32_t>(i)};
                        g.nodes[i]->bindingIndex = static_cast<int32_t>(k);
                        break;
                    }
        }
    }
}

// The first context whose entry k has a node decides: its resolved node is returned even when that
// is null, and later contexts are not tried.
CFDesignerGraphNode* FindBoundNode(const std::vector<AnimPlaybackContext*>& contexts, int32_t k)
{
    if (k < 0)
        return nullptr;
    for (AnimPlaybackContext* c : contexts)
        if (c && static_cast<size_t>(k) < c->bindings.size() && c->bindings[static_cast<size_t>(k)].node != -1)
            return EntryNode(c, c->bindings[static_cast<size_t>(k)]);
    return nullptr;
}

void* BoundValues(const std::vector<AnimPlaybackContext*>& contexts, int32_t k)
{
    CFDesignerGraphNode* n = FindBoundNode(contexts, k);
    // Null when the binding resolves to no node.
    return n ? n->values : nullptr;
}

void* BoundLinkValues(const std::vector<AnimPlaybackContext*>& contexts, int32_t k, uint32_t position)
{
    CFDesignerGraphNode* n = FindBoundNode(contexts, k);
    // Null when position is past the node's links or that link has no object.
    if (!n || position >= n->links.count || !n->links.entries[position].link)
        return nullptr;
    return n->links.entries[position].link->values;
}

// A graphKey of 0 matches every graph; otherwise only graphs whose use key equals it are searched.
// The first node with nodeKey, in context, graph and node order, wins.
CFDesignerGraphNode* FindNodeByKey(const std::vector<AnimPlaybackContext*>& contexts, uint32_t nodeKey,
                                   uint32_t graphKey)
{
    for (AnimPlaybackContext* c : contexts)
        for (size_t u = 0; c && u < c->graphs.size(); ++u)
        {
            if (graphKey && UseKey(c, u) != graphKey)
                continue;
            for (CFDesignerGraphNode* n : c->graphs[u].nodes)
                if (n && n->nodeKey == nodeKey)
                    return n;
        }
    return nullptr;
}

// Use keys are searched across all contexts before use ids, so a key match in a later context wins
// over an id match in an earlier one.
DesignerGraph* FindGraphByKey(const std::vector<AnimPlaybackContext*>& contexts, uint32_t key)
{
    for (AnimPlaybackContext* c : contexts)
        for (size_t u = 0; c && u < c->graphs.size(); ++u)
            if (UseKey(c, u) == key)
                return &c->graphs[u];
    for (AnimPlaybackContext* c : contexts)
        for (size_t u = 0; c && u < c->graphs.size(); ++u)
            if (UseId(c, u) == key)
                return &c->graphs[u];
    return nullptr;
}

// Returns the first match in context, graph and node order, together with its graph's use key; the
// result is empty when nothing matches or name is null.
AnimNamedNode FindNodeByName(const std::vector<AnimPlaybackContext*>& contexts, const char* name)
{
    for (AnimPlaybackContext* c : contexts)
        for (size_t u = 0; c && u < c->graphs.size(); ++u)
        {
            const DesignerGraph& g = c->graphs[u];
            for (size_t i = 0; i < g.nodes.size(); ++i)
                if (g.nodes[i] && GraphNodeNamed(g, i, name))
                    return {g.nodes[i], static_cast<int32_t>(UseKey(c, u))};
        }
    return {};
}

// Empty when the instance has not started or has no main holder; the holder owns the contexts, so
// these pointers last only as long as it keeps them.
std::vector<AnimPlaybackContext*> InstanceContexts(const AnimGraphInstance& instance)
{
    std::vector<AnimPlaybackContext*> out;
    if (!instance.Started() || !instance.MainHolder())
        return out;
    for (const auto& c : instance.MainHolder()->contexts)
        out.push_back(c.get());
    return out;
}

void BindNodeNames(AnimGraphInstance& instance, uint32_t count, const char* const* names)
{
    BindNodeNames(InstanceContexts(instance), count, names);
}

CFDesignerGraphNode* FindBoundNode(const AnimGraphInstance& instance, int32_t k)
{
    return FindBoundNode(InstanceContexts(instance), k);
}

void* BoundValues(const AnimGraphInstance& instance, int32_t k)
{
    return BoundValues(InstanceContexts(instance), k);
}

void* BoundLinkValues(const AnimGraphInstance& instance, int32_t k, uint32_t position)
{
    return BoundLinkValues(InstanceContexts(instance), k, position);
}

AnimNamedNode FindNodeByName(const AnimGraphInstance& instance, const char* name)
{
    return FindNodeByName(InstanceContexts(instance), name);
}

// The oldest queued name, pointing into the queue's storage; it becomes invalid once the queue is
// cleared, trimmed or grows.
const char* FirstQueuedEventName(const AnimGraphInstance& instance)
{
    const AnimPlaybackContext* c = instance.CurrentContext();
    if (!instance.Started() || !c || !c->hookBase.lists || c->hookBase.lists->eventQueue.empty())
        return nullptr;
    return c->hookBase.lists->eventQueue.front().text;
}

namespace
{
// The parameter word of the parametric kinds, or null.
float* AgbParameter(const CFDesignerGraphNode* node)
{
    // Null when the node has no value block, before any kind is tested.
    if (!node || !node->values)
        return nullptr;
    if (auto* b = dynamic_cast<const CFDesignerGraphNodeBlenderParametric*>(node))
        return &b->Parameter();
    if (auto* s = dynamic_cast<const CFDesignerGraphNodeSwitcherParametric*>(node))
        return &s->Parameter();
    if (auto* r = dynamic_cast<const CFDesignerGraphNodeSwitcherRandomParametric*>(node))
        return &r->RandomValues().parameter;
    return nullptr;
}

// A plain switcher (no kind of its own choosing): its child index is the variable.
const CFDesignerGraphNodeSwitcher* AgbPlainSwitcher(const CFDesignerGraphNode* node)
{
    auto* s = dynamic_cast<const CFDesignerGraphNodeSwitcher*>(node);
    // A node that is also a parametric switcher, a random switcher or a state machine is refused,
    // so only plain switchers expose a child index.
    if (!s || !s->values || dynamic_cast<const CFDesignerGraphNodeSwitcherParametric*>(node) ||
        dynamic_cast<const CFDesignerGraphNodeSwitcherRandom*>(node) ||
        dynamic_cast<const CFDesignerGraphNodeStateMachine*>(node))
        return nullptr;
    return s;
}
} // namespace

// Parametric kinds take value as it is; a plain switcher truncates it toward zero, so 2.7 gives
// child 2. Any other node returns false and is left unchanged.
bool SetNodeVariable(CFDesignerGraphNode* node, float value)
{
    if (float* p = AgbParameter(node))
    {
        *p = value;
        return true;
    }
    if (const CFDesignerGraphNodeSwitcher* s = AgbPlainSwitcher(node))
    {
        s->Values().childIndex = static_cast<int32_t>(value);
        return true;
    }
    return false;
}

// Gives 0 for nodes without a variable, the same as a real value of 0.
float NodeVariable(const CFDesignerGraphNode* node)
{
    if (const float* p = AgbParameter(node))
        return *p;
    if (const CFDesignerGraphNodeSwitcher* s = AgbPlainSwitcher(node))
        return static_cast<float>(s->Values().childIndex);
    return 0.0f;
}

uint32_t NodeCurrentState(const CFDesignerGraphNode* node)
{
    // The engine kind asks its machine; the result is 0 when it has no machine or the machine
    // reports no current state.
    if (auto* e = dynamic_cast<const CFDesignerGraphNodeStateMachineEngine*>(node))
    {
        uint32_t id = 0;
        return e->machine && e->machine->CurrentState(id) ? id : 0u;
    }
    auto* m = dynamic_cast<const CFDesignerGraphNodeStateMachine*>(node);
    // Table machines give 0 when no state is current (a negative index) or the index is past the
    // states.
    if (!m || m->currentState < 0 || static_cast<size_t>(m->currentState) >= m->states.size())
        return 0;
    return m->states[static_cast<size_t>(m->currentState)].id;
}

bool RequestNodeState(CFDesignerGraphNode* node, uint32_t id)
{
    if (auto* e = dynamic_cast<CFDesignerGraphNodeStateMachineEngine*>(node))
    {
        // Once it has a machine, the engine kind accepts any id; the id is not checked here.
        if (!e->machine)
            return false;
        e->machine->SetState(id);
        return true;
    }
    auto* m = dynamic_cast<CFDesignerGraphNodeStateMachine*>(node);
    // Table machines accept only ids that StateIndex finds; an unknown id returns false and leaves
    // the state as it was.
    const int32_t index = m ? m->StateIndex(id) : -1;
    if (index < 0)
        return false;
    m->currentState = static_cast<int16_t>(index);
    m->pendingTransition = -1; // a waiting table transition gives way to the request
    return true;
}

// Works only on parametric blenders: it sets the first min(count, key count) keys and ignores any
// extra ranges. Returns true even when count is 0.
bool SetNodeBlendRanges(CFDesignerGraphNode* node, uint32_t count, const float (*ranges)[2])
{
    auto* b = dynamic_cast<CFDesignerGraphNodeBlenderParametric*>(node);
    if (!b || !ranges)
        return false;
    for (uint32_t i = 0; i < count && i < b->curve.keys.size(); ++i)
        b->curve.SetKey(i, ranges[i][0], ranges[i][1]);
    return true;
}
