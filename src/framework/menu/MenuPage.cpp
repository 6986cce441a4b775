// The menu page: its data row, its life in the page flow and the lists it runs at each step.
#include "framework/menu/MenuPage.h"

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

namespace
{
// The stage at which behaviours take their data row.
constexpr int32_t kDataBindingStage = 1;
} // namespace

MenuPage::MenuPage(CFWorldNode* nodeIn) : BehaviourOverlaySet(nodeIn) {}

MenuPage::~MenuPage()
{
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    pageFlags = 0;
}

void MenuPage::InitialiseStage(CFMode_World* world, int32_t stage)
{
    BehaviourOverlaySet::InitialiseStage(world, stage);
    if (stage == kDataBindingStage)
        BindData();
}

CFEntityClass* MenuPage::Data()
{
    if (entityClass)
        return entityClass;
    return node && node->IsValid() ? node->EntityClass() : nullptr;
}

void MenuPage::BindData()
{
    CFEntityClass* data = Data();
    if (!IsOfDataType(data, kMenuPageType))
        return;
    pageId = MenuDataInt(data, kPageIdParam, 0);
    if (MenuDataBool(data, kPagePopupParam, false))
        pageFlags |= PAGE_POPUP;
    else
        pageFlags &= uint8_t(~PAGE_POPUP);
}

bool MenuPage::HasIntro()
{
    return MenuDataBool(Data(), kPageHasIntroParam, false);
}

bool MenuPage::HasOutro()
{
    return MenuDataBool(Data(), kPageHasOutroParam, false);
}

float MenuPage::Duration()
{
    return MenuDataFloat(Data(), kPageDurationParam, 3.0f);
}

int32_t MenuPage::LinkId(int32_t index)
{
    if (index < 0 || index >= 4)
        return 0;
    return MenuDataInt(Data(), kPageLinkParams[index], 0);
}

void MenuPage::RunList(uint32_t listHash)
{
    CFAction* list = MenuActionList(Data(), listHash);
    if (list && userRecord)
        userRecord->RunList(list, node, nullptr);
}

void MenuPage::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn, void*, int32_t poolIn)
{
    userRecord = record;
    channel = channelIn;
    pool = GetFrameworkPoolIndex(poolIn);
    menuSystem = menu;
    // The item container and the component list come with the item layer; the page has none yet.
    Subscribe();
}

void MenuPage::Subscribe()
{
    if (listener)
        return;
    listener = CreateEventListener(pool, kDefaultListenerCapacity);
    if (!listener)
        return;
    listener->Subscribe<DialogPageOpening>(OnDialogPageOpening, this);
    if (channel)
        channel->AddListener(listener, 0);
}

void MenuPage::OnDialogPageOpening(const FrameworkEvent* event, void* owner)
{
    auto* page = static_cast<MenuPage*>(owner);
    const auto* e = static_cast<const DialogPageOpening*>(event);
    if (e->pageId != page->pageId)
        return;
    if (int32_t* announce = static_cast<int32_t*>(FrameworkDataParam(page->Data(), kPageAnnounceParam)))
        *announce = e->lockMode;
}

void MenuPage::Release()
{
    // The channel may go before the page's node does: the page lets go of it now.
    if (listener && channel)
        channel->RemoveListener(listener);
    channel = nullptr;
    CancelActionLists(userRecord);
    MenuDeferredQueue* queue = GetMainMenusDeferredQueue();
    if (!queue || !node || !node->IsValid())
        return;
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    for (CFWorldNode* child = first; child;)
    {
        if (CFBehaviour* overlay = child->FirstBehaviourOfKind(23))
            queue->Cancel(overlay, true);
        child = CFWorldNode::FromLink(child->NextSibling());
        if (child == first)
            break;
    }
}

void MenuPage::Broadcast(int32_t) {}

int32_t MenuPage::HandleInput(CUser*, int32_t, float)
{
    return 0;
}

int32_t MenuPage::HandlePointerInput(void*)
{
    return 0;
}

void MenuPage::Enter(int32_t flags)
{
    SetState(kPageEntering);
    RunList((flags & 0x1) ? kPageReturnList : kPageEnterList);
}

void MenuPage::Exit(int32_t flags)
{
    RunList((flags & 0x1) ? kPageCoveredList : kPageExitList);
    SetState(kPageExited);
}

void MenuPage::Activate(int32_t inputMode)
{
    SetState(kPageActive);
    if (!channel)
        return;
    PageActivatedEvent e;
    e.page = this;
    e.inputMode = inputMode;
    channel->Post(&e, 1);
}

void MenuPage::Deactivate(int32_t covered, int32_t)
{
    if (covered)
    {
        SetState(kPageCovered);
        return;
    }
    SetState(kPageInactive);
    RunList(kPageDeactivateList);
}

void MenuPage::LeaveForward()
{
    RunList(kPageLeaveForwardList);
}

void MenuPage::LeaveBack()
{
    RunList(kPageLeaveBackList);
}

void MenuPage::OnMenuStarted()
{
    RunList(kPageMenuStartedList);
}

void MenuPage::OnMenuStopped()
{
    RunList(kPageMenuStoppedList);
}

void MenuPage::CancelActionLists(MenuUserRecord* record)
{
    if (!record)
        return;
    static const uint32_t kLists[] = {kPageMenuStartedList,  kPageMenuStoppedList,    kPageEnterList,
                                      kPageExitList,         kPageDeactivateList,     kPageLoadList,
                                      kPageLeaveForwardList, kPageLeaveBackList,      kPageCancelOnlyLists[0],
                                      kPageCancelOnlyLists[1]};
    CFEntityClass* data = Data();
    for (uint32_t hash : kLists)
        record->CancelList(MenuActionList(data, hash));
}

bool IsOnlinePage(MenuPage* page)
{
    if (!page)
        return false;
    CFEntityClass* data = page->Data();
    if (!IsOfDataType(data, kMenuOnlinePageType))
        return false;
    return data->runtimeClassHash == 0 || !(page->pageFlags & PAGE_LEAVES_WHEN_COVERED);
}

} // namespace tarsktech::framework::menu

void RegisterMenuClasses()
{
    using tarsktech::framework::menu::MenuPage;
    RegisterBehaviourClass("tarsktech::framework::menu::MenuPage", uint32_t(sizeof(MenuPage)),
                           uint32_t(alignof(MenuPage)), 1, CreateBehaviourOf<MenuPage>);
}
