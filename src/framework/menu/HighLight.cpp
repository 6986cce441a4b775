// The highlight.
#include "framework/menu/HighLight.h"

#include "framework/menu/MenuData.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/utils/FrameworkUtilities.h"
#include "framework/utils/ScreenRect.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

namespace
{
constexpr int32_t kHighlightDataBindingStage = 1;
constexpr int32_t kAlignmentAnchors[9] = {7, 3, 5, 2, 0, 1, 8, 4, 6};
} // namespace

int32_t HighlightAnchor(int32_t alignment)
{
    // Out-of-range values become 4 before the lookup, so the nine-entry table is never read
    // outside its bounds.
    if (alignment < 0 || alignment > 8)
        alignment = 4;
    return kAlignmentAnchors[alignment];
}

void HighLight::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // The base overlay's stage runs first. At the data-binding stage the row found by
    // HighlightData is cached in data and returned from then on.
    BehaviourTextureOverlay::InitialiseStage(world, stage);
    if (stage == kHighlightDataBindingStage)
        data = HighlightData();
}

CFEntityClass* HighLight::HighlightData()
{
    // Until that cache is set, the behaviour's own entity class wins, then the node's; an invalid
    // node gives null.
    if (data)
        return data;
    if (entityClass)
        return entityClass;
    return node && node->IsValid() ? node->EntityClass() : nullptr;
}

void HighLight::RunSlot(int32_t slot)
{
    // The slot indexes kMenuHighLightSlots: 0 arrive, 1 move, 2 for hiding and 3 for showing, as
    // the Run methods and SetShown use them. Nothing runs without a record to run it.
    CFAction* list = MenuActionList(HighlightData(), kMenuHighLightSlots[slot].list);
    if (list && record)
        record->RunList(list, node, nullptr);
}

void HighLight::CancelActionLists(MenuUserRecord* userRecord)
{
    if (!userRecord)
        return;
    for (const MenuEventSlot& slot : kMenuHighLightSlots)
        userRecord->CancelList(MenuActionList(HighlightData(), slot.list));
}

void HighLight::RunArriveList()
{
    RunSlot(0);
}

void HighLight::RunMoveList()
{
    RunSlot(1);
}

void HighLight::SetShown(int32_t shown)
{
    // Any value other than 1 hides. The list runs before the shown flag changes.
    if (shown == 1)
    {
        RunSlot(3);
        highlightFlags |= HIGHLIGHT_SHOWN;
    }
    else
    {
        RunSlot(2);
        highlightFlags &= uint8_t(~HIGHLIGHT_SHOWN);
    }
}

void HighLight::MoveToItem(float duration, uint32_t curve)
{
    if (!target || !target->node || !target->node->IsValid() || !node || !node->IsValid())
        return;
    float ix = 0.0f, iy = 0.0f;
    target->GetNodePosition(&ix, &iy);
    CFWorldNode* parent = CFWorldNode::FromLink(node->Parent());
    // Example: at (10, 0) under an item at (100, 50), moving under an item at (200, 50), the new
    // local position is (10 + 100 - 200, 0 + 50 - 50) = (-90, 0), the same place on screen. A
    // failed reparent leaves the position alone.
    if (parent != target->node)
    {
        // Keep the world position: own position plus the old parent's, less the item's.
        float x = 0.0f, y = 0.0f, px = 0.0f, py = 0.0f;
        GetPosition(&x, &y);
        if (MenuItem* held = ItemOfNode(parent))
            held->GetNodePosition(&px, &py);
        if (node->Reparent(target->node))
            AlterPositionXYTo(x + px - ix, y + py - iy, 0.0f, 0, false);
    }
    // The rectangle is refreshed before it is read. The anchor uses the alignment from the data
    // row, default 4, and is turned from screen pixels into virtual units.
    target->UpdateRectangle();
    const MenuItemRect& r = target->rect;
    ScreenRect screen(r.centreX, r.centreY, r.width, r.height);
    Vec2f anchor{0.0f, 0.0f};
    screen.GetAnchor(HighlightAnchor(MenuDataInt(HighlightData(), kHighLightAlignmentParam, 4)), &anchor, true);
    ScreenPixelsToVirtual(&anchor);
    // Relative to the item the highlight now hangs under: the rectangle's centre from the item's pivot.
    float ox = 0.0f, oy = 0.0f;
    target->GetPosition(&ox, &oy);
    AlterPositionXYTo(r.centreX - ox + anchor.x, r.centreY - oy + anchor.y, duration, curve, false);
}

HighLight* HighlightOfNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    // Only the node's first overlay behaviour is tested, and it must report IsA for the HighLight
    // class.
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    return b && b->IsA(HighLight::ClassNameHash()) ? static_cast<HighLight*>(b) : nullptr;
}

} // namespace tarsktech::framework::menu
