// Reference nodes: a switcher whose single child is the root of another graph use of the same set.
#pragma once

#include "animgraph/CFSwitcherNodes.h"

#include <cstdint>

struct ReferenceValues : SwitcherValues
{
    CFDesignerGraphNode* referencedRoot = nullptr; // null: nothing referenced
};

class CFDesignerGraphNodeReference : public CFDesignerGraphNodeSwitcher
{
  public:
    CFDesignerGraphNodeReference();
    bool IsChildActive(int32_t) override { return true; }
    void OnStarted() override;
    // Cross-fades to the values' referenced root when it differs from the current one; 1 when it did.
    int32_t Activate(void* argument) override;
    void ActivateEnd() override;
    void CopyStateFrom(const CFDesignerGraphNode& other, void* argument) override;
    ReferenceValues& RefValues() const { return *static_cast<ReferenceValues*>(values); }

    CFDesignerGraphNode* currentRoot = nullptr;
};

CFDesignerGraphNode* CreateDesignerReferenceNode(void* memory);

// The reference's ReadValues: child index 0; the referenced root as the build connected it, unless the slot
// has more than one candidate and the component's key word (u32 at 108) is not 0: then the root of the first
// use with that use key when a build-time entry or a (0, key) run-time attachment carries it, else none.
void ReferenceReadValues(CFDesignerGraphNode* node, void* argument);
