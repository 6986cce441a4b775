// The overlay set: groups the overlays below its node into one drawing unit, kept in one circular list in
// draw order (render layer, then order number), updated in tree order and drawn with clip rectangles.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"

namespace tarsktech::overlay
{

class BehaviourOverlaySet : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::overlay::BehaviourOverlaySet")

  public:
    // Makes its own node holding the root overlay (the list's head); post-update and render variant 2.
    explicit BehaviourOverlaySet(CFWorldNode* node);
    ~BehaviourOverlaySet() override;

    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void PostUpdate() override;
    void RefreshVisibilityLevel(int32_t level) override;
    void Render2(CFDisplayContext* context) override;
    int32_t TestVisibility(const CFView*, const CFView*, const ViewportRecord*) override;

    void Insert(BehaviourOverlay* overlay);
    void Remove(BehaviourOverlay* overlay);
    void Sort();
    // Pre-order over the sibling ring from the node and their subtrees: parents update first.
    static void UpdateOverlayTree(CFWorldNode* from);
    // Draws every member in list order with its clip owner (the set's render operation).
    void DrawMembers();

    // The overlays in list order, the head first (tests and the script pick).
    int32_t CountMembers() const;

    BehaviourOverlay* head;
    uint32_t resort = 0;
    CFWorldNode* ownNode = nullptr;
    BehaviourOverlay root;
    uint32_t scaleMode = 3;

  private:
    void ShareFirstChild();
    static bool Precedes(const BehaviourOverlay* a, const BehaviourOverlay* b);
};

} // namespace tarsktech::overlay
