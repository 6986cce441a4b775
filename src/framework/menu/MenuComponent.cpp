// The menu component base.
#include "framework/menu/MenuComponent.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

MenuComponent::MenuComponent(CFWorldNode* nodeIn) : BehaviourOverlay(nodeIn)
{
    SetPhaseFlags(1, 1);
}

MenuComponent::~MenuComponent()
{
    // The component owns its cursor regions and deletes them here.
    delete cursorRegions;
    cursorRegions = nullptr;
    flags = 0;
}

void MenuComponent::Update()
{
    if (cursorRegions)
        cursorRegions->Refresh();
}

CFEntityClass* MenuComponent::Data()
{
    if (entityClass)
        return entityClass;
    return node && node->IsValid() ? node->EntityClass() : nullptr;
}

void MenuComponent::RunList(int32_t slot)
{
    // Only slots 0 to 3 exist, and a component with no user record runs nothing.
    if (slot < 0 || slot > 3 || !user)
        return;
    if (CFAction* list = MenuActionList(Data(), kMenuComponentSlots[slot].list))
        user->RunActionListOnNode(list, node, 0, false);
}

void MenuComponent::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, int32_t poolIn)
{
    menuSystem = menu;
    user = record;
    channel = channelIn;
    pool = GetFrameworkPoolIndex(poolIn);
}

void MenuComponent::Release()
{
    // Cancels the lists started through the user record, then drops any deferred work queued for
    // this component on the main menus' queue.
    CancelActionLists(user);
    if (MenuDeferredQueue* queue = GetMainMenusDeferredQueue())
        queue->Cancel(this, true);
}

void MenuComponent::OnPageEnter(uint8_t f)
{
    flags |= COMPONENT_ON_PAGE;
    // Bit 0 of the flags picks the alternate list: enter runs slot 2 instead of 0, and exit runs
    // slot 3 instead of 1.
    RunList((f & 1) ? 2 : 0);
}

void MenuComponent::OnPageExit(uint8_t f)
{
    flags &= uint8_t(~COMPONENT_ON_PAGE);
    RunList((f & 1) ? 3 : 1);
}

MenuComponent* ComponentOfNode(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    // Only the first overlay behaviour of the node is tested.
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    return b && b->IsA(MenuComponent::ClassNameHash()) ? static_cast<MenuComponent*>(b) : nullptr;
}

} // namespace tarsktech::framework::menu
