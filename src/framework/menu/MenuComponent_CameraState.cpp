// The camera-state component: the option items, the camera picture and the status text.
#include "framework/menu/MenuComponent_CameraState.h"

#include <cstring>
#include <new>

#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace tarsktech::framework::menu
{

using tarsktech::overlay::BehaviourOverlay;

namespace
{
constexpr uint32_t kCsImageParam = 0x611FAA4Cu;
constexpr uint32_t kCsStatusParam = 0x366310E2u;
// The status texts in data order: statuses 1, 8, 5, 6, 3, 4, 2, 7.
constexpr uint32_t kCsTextParams[8] = {0x0DAE5853u, 0xE8F2E5ADu, 0x7F9CA1FDu, 0x32BE6B6Bu,
                                       0x6AEB0170u, 0xDE1064C3u, 0x444A3DEEu, 0xF3B41F50u};
// kCsStatusOfText[i] is the status served by kCsTextParams[i]. Update searches this table, so
// status 5 is found at index 2.
constexpr int32_t kCsStatusOfText[8] = {1, 8, 5, 6, 3, 4, 2, 7};
constexpr float kCsTextTime = 0.4f;
constexpr int kCsResStringTable = 4;

MenuItem_StateItem* CsStateItemOf(MenuItem* item)
{
    return item && item->IsA(MenuItem_StateItem::ClassNameHash()) ? static_cast<MenuItem_StateItem*>(item)
                                                                  : nullptr;
}

// A string table by name hash: for the current language, else in any.
void* CsFindStringTable(uint32_t hash)
{
    // Returns null when there is no resource manager or the hash is zero. A table for the current
    // language is preferred over one in any language.
    ResourceManager* manager = ResourceManager::Instance();
    if (!manager || !hash)
        return nullptr;
    CFResource* found = manager->FindResourceForLanguage(hash, kCsResStringTable, qkGetLanguage(), 0);
    return found ? found : manager->FindResource(hash, kCsResStringTable, 0);
}
} // namespace

MenuComponent_CameraState::MenuComponent_CameraState(CFWorldNode* nodeIn) : MenuComponent(nodeIn) {}

MenuComponent_CameraState::~MenuComponent_CameraState()
{
    // Unlike Release, this only deletes the text queue and does not cancel its pending work first.
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    delete textQueue;
    textQueue = nullptr;
}

void MenuComponent_CameraState::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                           int32_t poolIn)
{
    MenuComponent::Initialise(menu, record, channelIn, poolIn);
    CFEntityClass* data = Data();
    // Both overlays are found through data params relative to this node. Either may be null, and
    // each use checks.
    imageOverlay = MenuOverlayOf(MenuDataNode(data, kCsImageParam, node));
    statusOverlay = MenuOverlayOf(MenuDataNode(data, kCsStatusParam, node));
    // The status text starts fully transparent.
    if (statusOverlay)
        statusOverlay->AlterAlphaTo(0.0f, 0.0f, 4, false);
    // The listener is made once and attached to the channel given to Initialise. A later
    // Initialise reuses it.
    if (!listener && (listener = CreateEventListener(pool, 8)) != nullptr)
    {
        listener->Subscribe<StateItemChangedEvent>(OnEvent, this);
        listener->Subscribe<PageEnteringEvent>(OnEvent, this);
        if (channel)
            channel->AddListener(listener, 0);
    }
    // Allocated with nothrow, so the queue may stay null; every use checks it.
    if (!textQueue)
        textQueue = new (std::nothrow) MenuDeferredQueue(pool, 5, 5, 0);
}

void MenuComponent_CameraState::Release()
{
    MenuComponent::Release();
    if (listener)
    {
        if (channel)
            channel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    if (textQueue)
    {
        // Pending text owned by this component is cancelled before the queue is deleted.
        textQueue->Cancel(this, true);
        delete textQueue;
        textQueue = nullptr;
    }
}

void MenuComponent_CameraState::OnPageExit(uint8_t flagsIn)
{
    MenuComponent::OnPageExit(flagsIn);
    // Leaving the page with bit 0 clear drops any queued text.
    if (!(flagsIn & 1) && textQueue)
        textQueue->Clear();
}

void MenuComponent_CameraState::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<MenuComponent_CameraState*>(owner);
    if (event->GetTypeId() == PageEnteringEvent::TypeId())
    {
        const auto* e = static_cast<const PageEnteringEvent*>(event);
        self->OnPageEntering(e->page, e->user);
    }
    else if (event->GetTypeId() == StateItemChangedEvent::TypeId())
        self->OnStateItemChanged(static_cast<const StateItemChangedEvent*>(event)->item);
}

namespace
{
// The item of the id among the menu's pages, else the page's own items.
MenuItem* CsFindItemById(MenuSystem* menu, MenuPage* own, int32_t id)
{
    // Searches a page's items linearly by itemId, skipping a page that has no item container.
    auto search = [id](MenuPage* page) -> MenuItem*
    {
        if (!page || !page->items)
            return nullptr;
        for (uint32_t i = 0; i < page->items->Count(); ++i)
            if (page->items->At(i)->itemId == id)
                return page->items->At(i);
        return nullptr;
    };
    // The menu's pages are searched before the own page, so the first page in menu order that
    // holds the id wins.
    if (menu)
        for (MenuPage* page : menu->pages)
            if (MenuItem* found = search(page))
                return found;
    return search(own);
}

CUser* CsFirstRemoteUser()
{
    UserManager* manager = GetUserManager();
    PoolVector<CUser*>* remote = manager ? manager->GetRemoteUsers() : nullptr;
    return remote && !remote->Empty() ? (*remote)[0] : nullptr;
}
} // namespace

void MenuComponent_CameraState::OnPageEntering(CFBehaviour* page, CUser* userIn)
{
    // Reacts only when the page being entered is the one containing this node, and only for a
    // local user.
    MenuPage* own = FindMenuPageOfNode(CFWorldNode::FindAncestorByClass(node, kMenuPageType, 0));
    if (!own || page != own || !userIn || userIn->isRemote)
        return;
    enteredUser = userIn;
    slot = userIn->slot;
    if (!slot)
        return;
    // Items 5 and 6 take the entering user's two camera options as state 1 or 0. Item 7 takes the
    // first remote user's second option.
    if (MenuItem_StateItem* item = CsStateItemOf(CsFindItemById(menuSystem, own, 5)))
        item->SetState(slot->GetCameraFirstOption() ? 1 : 0, 0);
    if (MenuItem_StateItem* item = CsStateItemOf(CsFindItemById(menuSystem, own, 6)))
        item->SetState(slot->GetCameraSecondOption() ? 1 : 0, 0);
    CUser* remote = CsFirstRemoteUser();
    if (remote && remote->slot)
        if (MenuItem_StateItem* item = CsStateItemOf(CsFindItemById(menuSystem, own, 7)))
            item->SetState(remote->slot->GetCameraSecondOption() ? 1 : 0, 0);
}

void MenuComponent_CameraState::OnStateItemChanged(CFBehaviour* behaviour)
{
    // The slot comes from OnPageEntering, so changes before any page entry are ignored.
    if (!slot || !behaviour || !behaviour->IsA(MenuItem_StateItem::ClassNameHash()))
        return;
    auto* item = static_cast<MenuItem_StateItem*>(behaviour);
    // State 1 means on; any other state means off.
    const bool on = item->GetState() == 1;
    if (item->itemId == 5)
        slot->SetCameraFirstOption(on);
    else if (item->itemId == 6)
        slot->SetCameraSecondOption(on);
    else if (item->itemId == 7)
    {
        // Item 7 sets the second option on every remote user that has a slot, while OnPageEntering
        // reads it only from the first.
        UserManager* manager = GetUserManager();
        if (PoolVector<CUser*>* remote = manager ? manager->GetRemoteUsers() : nullptr)
            for (CUser* u : *remote)
                if (u && u->slot)
                    u->slot->SetCameraSecondOption(on);
    }
}

int32_t MenuComponent_CameraState::ComputeStatus() const
{
    // The checks run in priority order and the first failure picks the status: setting off gives
    // 7, no camera 5, first option off 6, signed out or unavailable 2, and feature query 2 on 0 or
    // 1 gives 3 or 4. Otherwise the second option picks 1 or 8.
    if (!slot)
        return 0;
    if (!GetFrameworkSettings().cameraEnabled)
        return 7;
    if (!slot->IsCameraPresent())
        return 5;
    if (!slot->GetCameraFirstOption())
        return 6;
    if (slot->GetSignInState() == 0 || !slot->IsAvailable())
        return 2;
    if (slot->QueryFeature(1, 0) == 2)
        return 3;
    if (slot->QueryFeature(1, 1) == 2)
        return 4;
    return slot->GetCameraSecondOption() ? 1 : 8;
}

void MenuComponent_CameraState::Update()
{
    MenuComponent::Update();
    if (!slot)
        return;
    // The queue advances every frame, before the status check, so queued fades keep moving.
    if (textQueue)
        textQueue->Update();
    // The camera picture is refreshed every frame, and only when the image overlay is a texture
    // overlay.
    if (imageOverlay && imageOverlay->IsA(tarsktech::overlay::BehaviourTextureOverlay::ClassNameHash()))
        static_cast<tarsktech::overlay::BehaviourTextureOverlay*>(imageOverlay)
            ->SetTextureHandle(static_cast<TextureHandle*>(slot->GetCameraPicture(1)));
    const int32_t now = ComputeStatus();
    // The status text changes only when the status changes.
    if (now == status)
        return;
    status = now;
    if (!textQueue || !statusOverlay)
        return;
    if (status == 0)
    {
        textQueue->Cancel(statusOverlay, false);
        statusOverlay->AlterAlphaTo(0.0f, kCsTextTime, 0, false);
        return;
    }
    // Finds the data text for the status; status 3, for example, maps to index 4. That param holds
    // a string-table name hash and a key, and the text fades in over kCsTextTime.
    for (int32_t i = 0; i < 8; ++i)
        if (kCsStatusOfText[i] == status)
        {
            uint32_t pair[2] = {0, 0};
            if (const void* at = FrameworkDataParam(Data(), kCsTextParams[i]))
                std::memcpy(pair, at, sizeof pair);
            textQueue->SetText(statusOverlay, CsFindStringTable(pair[0]), pair[1], kCsTextTime, 0, false,
                               127);
        }
}

} // namespace tarsktech::framework::menu
