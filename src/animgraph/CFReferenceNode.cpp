// Reference nodes: the referenced root follows the values, changes cross-fade like a switcher child change.
#include "animgraph/CFReferenceNode.h"

#include "actor/qActorGraphResources.h"
#include "animgraph/AnimGraphHooks.h"
#include "animgraph/AnimGraphSet.h"

#include <new>

namespace
{
// The key word of the component: a use key naming the use to reference (0: keep the build's choice).
constexpr uint32_t kReferenceKeyAt = 108;
} // namespace

CFDesignerGraphNodeReference::CFDesignerGraphNodeReference()
    : CFDesignerGraphNodeSwitcher(sizeof(ReferenceValues))
{
    switchEnabled = 0; // the switcher's node fields set it from the component
}

void CFDesignerGraphNodeReference::OnStarted()
{
    CFDesignerGraphNodeSwitcher::OnStarted();
    if (links.count && values)
        links.entries[0].child = RefValues().referencedRoot;
}

int32_t CFDesignerGraphNodeReference::Activate(void* argument)
{
    if (!values || !links.count || !switchEnabled || currentRoot == RefValues().referencedRoot)
        return 0;
    auto* allocator = static_cast<PlaybackNodeAllocator*>(argument);
    // The old root lets go on the designer side; its playback link fades out under the controller.
    if (currentRoot && links.entries[0].child == currentRoot)
        DetachDesignerLink(this, 0);
    links.entries[0].child = RefValues().referencedRoot;
    currentIndex = -1;
    const float blend = RefValues().blendTime > 0.0f ? RefValues().blendTime : 0.0f;
    return Switch(0, blend, allocator) ? 1 : 0;
}

void CFDesignerGraphNodeReference::ActivateEnd()
{
    if (!values)
        return;
    currentIndex = RefValues().childIndex;
    currentRoot = RefValues().referencedRoot;
}

void CFDesignerGraphNodeReference::CopyStateFrom(const CFDesignerGraphNode& other, void* argument)
{
    CFDesignerGraphNodeSwitcher::CopyStateFrom(other, argument);
    if (const auto* o = dynamic_cast<const CFDesignerGraphNodeReference*>(&other))
    {
        currentRoot = o->currentRoot;
        controller = o->controller;
    }
}

CFDesignerGraphNode* CreateDesignerReferenceNode(void* memory)
{
    return new (memory) CFDesignerGraphNodeReference();
}

void ReferenceReadValues(CFDesignerGraphNode* node, void* argument)
{
    auto* r = static_cast<CFDesignerGraphNodeReference*>(node);
    auto* a = static_cast<AnimGraphHookArgs*>(argument);
    if (!r || !r->values)
        return;
    ReferenceValues& v = r->RefValues();
    v.childIndex = 0;
    // A single candidate (or key 0) keeps what the build connected.
    if (r->links.count && !v.referencedRoot)
        v.referencedRoot = r->links.entries[0].child;
    AnimPlaybackContext* context = a ? a->context : nullptr;
    if (!context || !context->set || !a->component || a->componentSize < kReferenceKeyAt + 4)
        return;
    const uint32_t key = a->U32(kReferenceKeyAt);
    const AnimGraphSet& set = *context->set;
    const AnimGraphSet::Reference* slot = nullptr;
    for (const AnimGraphSet::Reference& ref : set.references)
    {
        const size_t use = static_cast<size_t>(ref.use);
        if (ref.use >= 0 && ref.node >= 0 && use < context->graphs.size() &&
            static_cast<size_t>(ref.node) < context->graphs[use].nodes.size() &&
            context->graphs[use].nodes[static_cast<size_t>(ref.node)] == node)
        {
            slot = &ref;
            break;
        }
    }
    if (!slot || key == 0 || slot->entries.size() + slot->attachments.size() <= 1)
        return;
    // A build-time entry with the key names the first use of that key; without one, a run-time attachment
    // of handle 0 and value key does the same.
    bool named = false;
    for (const AnimGraphSet::Reference::Entry& e : slot->entries)
        named = named || e.useKey == key;
    for (const AnimGraphSet::Reference::Attachment& at : slot->attachments)
        named = named || (at.handle == 0 && at.value == key);
    int32_t use = -1;
    for (size_t u = 0; named && use < 0 && u < set.useKeys.size(); ++u)
        if (set.useKeys[u] == key)
            use = static_cast<int32_t>(u);
    v.referencedRoot = use >= 0 && static_cast<size_t>(use) < context->graphs.size()
                           ? context->graphs[static_cast<size_t>(use)].root
                           : nullptr;
}
