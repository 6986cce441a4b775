// The party menu monitor.
#include "framework/menu/MenuComponent_PartyMenuMonitor.h"

#include "framework/menu/MenuData.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuUserRecord.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

namespace
{
// The lists of states 1, 0 and 2, in data order.
constexpr uint32_t kPmStateOneList = 0x3B90B4E5u;
constexpr uint32_t kPmStateZeroList = 0x5315F6C3u;
constexpr uint32_t kPmStateTwoList = 0x47CC08B3u;
constexpr int32_t kPmActivePage = 1;
// Upper bound on the ancestor walk in EnclosingPage, so a very long or looping parent chain ends
// with null after 64 steps.
constexpr uint32_t kPmMaxDepth = 64;
} // namespace

MenuPage* MenuComponent_PartyMenuMonitor::EnclosingPage() const
{
    // The walk starts at the node's parent, not at the node itself; a null or invalid node yields
    // no page.
    CFWorldNode* at = node && node->IsValid() ? CFWorldNode::FromLink(node->Parent()) : nullptr;
    for (uint32_t depth = 0; at && depth < kPmMaxDepth; ++depth)
    {
        if (MenuPage* page = FindMenuPageOfNode(at))
            return page;
        at = at->IsValid() ? CFWorldNode::FromLink(at->Parent()) : nullptr;
    }
    return nullptr;
}

void MenuComponent_PartyMenuMonitor::EnterState(int32_t newState)
{
    // Any value other than 0 or 1, such as 5 or -1, runs the state-2 list, but monitorState still
    // records the value passed.
    const uint32_t list = newState == 0   ? kPmStateZeroList
                          : newState == 1 ? kPmStateOneList
                                          : kPmStateTwoList;
    // Without a user record no list runs, yet the state below is still recorded.
    if (user)
        user->RunActionListOnNode(MenuActionList(Data(), list), node, 0, false);
    monitorState = newState;
}

void MenuComponent_PartyMenuMonitor::OnPageEnter(uint8_t flagsIn)
{
    MenuComponent::OnPageEnter(flagsIn);
    if (!(flagsIn & 0x1))
        EnterState(2);
}

void MenuComponent_PartyMenuMonitor::Update()
{
    MenuComponent::Update();
    const MenuPage* page = EnclosingPage();
    // The monitorState test stops the state-2 list from running again every frame while the page
    // stays in state 1.
    if (page && page->state == kPmActivePage && monitorState != 2)
        EnterState(2);
}

} // namespace tarsktech::framework::menu
