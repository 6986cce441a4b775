// Reference nodes: the referenced root follows the values, changes cross-fade like a switcher child change.
#include "animgraph/CFReferenceNode.h"

#include <new>

CFDesignerGraphNodeReference::CFDesignerGraphNodeReference() : CFDesignerGraphNodeSwitcher(sizeof(ReferenceValues))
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

void ReferenceReadValues(CFDesignerGraphNode* node, void*)
{
    auto* r = static_cast<CFDesignerGraphNodeReference*>(node);
    if (!r || !r->values)
        return;
    ReferenceValues& v = r->RefValues();
    v.childIndex = 0;
    // A single candidate (or key 0) keeps what the build connected.
    if (r->links.count && !v.referencedRoot)
        v.referencedRoot = r->links.entries[0].child;
}
