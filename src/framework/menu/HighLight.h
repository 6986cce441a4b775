// The highlight: a texture overlay that sits on the highlighted item of the active page. Its data row
// gives the alignment on the item and the arrive, move, hide and show lists.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourTextureOverlay.h"

class MenuUserRecord;

namespace tarsktech::framework::menu
{

class MenuItem;

constexpr uint32_t kHighLightAlignmentParam = 0x4E63AE39u;
constexpr uint8_t HIGHLIGHT_SHOWN = 0x01;

// The anchor code of an alignment 0..8; anything else takes the default, the centre.
int32_t HighlightAnchor(int32_t alignment);

class HighLight : public tarsktech::overlay::BehaviourTextureOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourTextureOverlay, "tarsktech::framework::menu::HighLight")

  public:
    explicit HighLight(CFWorldNode* node) : BehaviourTextureOverlay(node) {}
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    virtual void CancelActionLists(MenuUserRecord* record);
    // Re-parents under the target item keeping the world position, then moves to the item's anchor.
    virtual void MoveToItem(float duration, uint32_t curve);
    virtual void RunArriveList();
    virtual void RunMoveList();
    virtual void SetShown(int32_t shown);

    bool IsShown() const { return (highlightFlags & HIGHLIGHT_SHOWN) != 0; }
    CFEntityClass* HighlightData();

    CFEntityClass* data = nullptr;
    MenuItem* target = nullptr;
    MenuUserRecord* record = nullptr;
    uint8_t highlightFlags = 0;

  private:
    void RunSlot(int32_t slot);
};

// The highlight behaviour of a node, or null.
HighLight* HighlightOfNode(CFWorldNode* node);

} // namespace tarsktech::framework::menu
