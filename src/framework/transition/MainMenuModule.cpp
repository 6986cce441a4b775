// The "Main Menus" host: its listener, the game pause, the option items and the per-frame update.
#include "framework/transition/MainMenuModule.h"

#include "app/CFMode.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuItemStateItem.h"
#include "framework/menu/MenuItemValueItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/FrameworkModes.h"
#include "framework/mode/GameSaveManager.h"
#include "framework/transition/MenuHosts.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkNameHash.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuItem_StateItem;
using tarsktech::framework::menu::MenuItem_ValueItem;
using tarsktech::framework::menu::MenuPage;

namespace
{
// Set by StartMainMenuModule and cleared by DestroyMainMenuModule or by the destructor while it
// still points at that module.
MainMenuModule* g_mainMenus = nullptr;

// A project flag bit: when set, pausing goes through the owner mode's exclusive stages instead of
// GamePauseRequest.
constexpr uint16_t kProjectPauseThroughModes = 0x4;
// Item id of the storage option state item; ids 1 to 4 are the value items RefreshValueItems
// updates.
constexpr int32_t kStorageOptionItem = 8;

// The item of that id on any page of the menu system.
MenuItem* MmFindItem(MenuSystem* menu, int32_t id)
{
    if (!menu)
        return nullptr;
    // Pages are searched in order, and the first matching item wins; pages without items are
    // skipped.
    for (MenuPage* page : menu->pages)
        if (page->items)
            for (uint32_t i = 0; i < page->items->Count(); ++i)
                if (MenuItem* item = page->items->At(i); item && item->itemId == id)
                    return item;
    return nullptr;
}

bool MmUsable(MenuItem* item, const char* typeName)
{
    // Checked before the static_cast at each caller, so an item of another data type, or one that
    // is locked or has an invalid node, is left untouched.
    return item && item->node && item->node->IsValid() && !item->IsLocked() &&
           IsOfDataType(item->Data(), typeName);
}

// The six channels the listener joins, in order.
EventChannel** const kMmChannels[] = {&StorageChannel, &DialogChannel, &FrameworkChannel,
                                      &MenuChannel,    &CoreChannel,   &TransitionChannel};
} // namespace

MainMenuModule* GetMainMenuModule()
{
    return g_mainMenus;
}

MainMenuModule::MainMenuModule(CFMode* ownerMode)
    : FrameworkManager(ownerMode), deferredRequests(kPoolMenus, 10, 10, 10)
{
}

MainMenuModule::~MainMenuModule()
{
    // The listener leaves the six channels and also FrontEndChannel before it is destroyed.
    if (listener)
    {
        for (EventChannel** c : kMmChannels)
            if (*c)
                (*c)->RemoveListener(listener);
        if (FrontEndChannel)
            FrontEndChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    DestroyMenuSystem();
    deferredRequests.Clear();
    // The deferred queue is unregistered only if it is still the registered one, so a newer
    // module's registration is left in place.
    if (GetMainMenusDeferredQueue() == &deferredRequests)
        SetMainMenusDeferredQueue(nullptr);
    if (g_mainMenus == this)
        g_mainMenus = nullptr;
}

void MainMenuModule::Initialise(Sector* mainSector, const FrameworkSectors& sectors)
{
    FrameworkManager::Initialise(mainSector, sectors);
    listener = CreateEventListener(kPoolMenus, 10);
    // If the listener cannot be created, the menu system is still built but no events reach
    // OnEvent.
    if (listener)
    {
        listener->priority = 1;
        for (EventChannel** c : kMmChannels)
            if (*c)
                (*c)->AddListener(listener, 0);
        listener->Subscribe<MenuSystemStartedEvent>(OnEvent, this);
        listener->Subscribe<MenuSystemStoppedEvent>(OnEvent, this);
        listener->Subscribe<StorageOperationEnded>(OnEvent, this);
        listener->Subscribe<StorageAvailabilityChanged>(OnEvent, this);
        listener->Subscribe<OptionValuesChanged>(OnEvent, this);
        listener->Subscribe<TransitionStarted>(OnEvent, this);
        listener->Subscribe<ReleaseMenus>(OnEvent, this);
    }
    void* memory = FrameworkPoolAllocate(kPoolMenus, uint32_t(sizeof(MenuSystem)));
    if (memory)
        menuSystem =
            new (memory) MenuSystem(dynamic_cast<CFMode_World*>(owner), sectors.sectors,
                                    uint32_t(sectors.count), MenuChannel, kPoolMenus, "Main Menus", 50);
}

void MainMenuModule::Update()
{
    // Deferred requests are handled before the menu system's update each frame.
    deferredRequests.Update();
    if (menuSystem)
        menuSystem->Update(GetMenuHostLocalUsers(), 1);
}

void MainMenuModule::DestroyMenuSystem()
{
    MenuSystem* m = menuSystem;
    menuSystem = nullptr;
    DeleteFrameworkObject(m);
}

void MainMenuModule::SetGamePaused(int32_t request)
{
    // The game pauses only for request 1 while the framework state is 2 and no online session is
    // active; for example, request 1 during an online session unpauses.
    const uint8_t paused = request == 1 && GetFrameworkState() == 2 && !IsOnlineSessionActive() ? 1 : 0;
    // Only bit 0 of pauseState holds the pause; the other bits are kept, and an unchanged state
    // posts nothing.
    if (paused == (pauseState & 1))
        return;
    pauseState = uint8_t((pauseState & ~1) | paused);
    // With the flag set, the owner mode's stages are set to 2 when paused and 0 when not, and no
    // GamePauseRequest is posted.
    if (GetProjectFlags() & kProjectPauseThroughModes)
    {
        if (owner)
            owner->SetExclusiveStages(paused ? 2u : 0u, 0xFFFFFFFFu);
        return;
    }
    GamePauseRequest e;
    e.paused = paused;
    PostIfChannel(GameChannel, e);
}

void MainMenuModule::RefreshOptionItems()
{
    MenuItem* item = MmFindItem(menuSystem, kStorageOptionItem);
    if (MmUsable(item, "Framework_MenuItem_StateItem"))
    {
        // Stays 1 if no StorageChannel handler writes the query's value.
        int32_t value = 1;
        QueryStorageOption query;
        query.value = &value;
        PostIfChannel(StorageChannel, query);
        static_cast<MenuItem_StateItem*>(item)->SetState(value, 0);
    }
    RefreshValueItems();
}

void MainMenuModule::RefreshValueItems()
{
    // Values stay 0 for any entry no CoreChannel handler fills; item id n reads values[n - 1].
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    QueryOptionValues query;
    query.values = values;
    PostIfChannel(CoreChannel, query);
    for (int32_t id = 1; id <= 4; ++id)
    {
        MenuItem* item = MmFindItem(menuSystem, id);
        if (!MmUsable(item, "Framework_MenuItem_ValueItem"))
            continue;
        auto* valueItem = static_cast<MenuItem_ValueItem*>(item);
        // SetValue is called only when the value differs.
        if (valueItem->GetValue() != values[id - 1])
            valueItem->SetValue(values[id - 1]);
    }
}

void MainMenuModule::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* m = static_cast<MainMenuModule*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == MenuSystemStartedEvent::TypeId())
    {
        // Option items are refreshed before the game is paused when the menus start.
        m->RefreshOptionItems();
        m->SetGamePaused(1);
    }
    else if (type == MenuSystemStoppedEvent::TypeId())
        m->SetGamePaused(0);
    else if (type == StorageOperationEnded::TypeId())
    {
        // A load that went through may have changed the options under the pages.
        const auto* op = static_cast<const StorageOperationRecord*>(
            static_cast<const StorageOperationEnded*>(event)->operation);
        if (op && op->kind == 2 && op->result == 0)
            m->RefreshOptionItems();
    }
    else if (type == StorageAvailabilityChanged::TypeId())
    {
        if (MenuItem* item = MmFindItem(m->menuSystem, kStorageOptionItem))
            item->SetLockedState(static_cast<const StorageAvailabilityChanged*>(event)->value == 0 ? 1 : 0);
    }
    else if (type == OptionValuesChanged::TypeId())
        m->RefreshValueItems();
    else if (type == TransitionStarted::TypeId())
    {
        CloseMenus close;
        close.value = 0;
        PostIfChannel(MenuChannel, close);
    }
    else if (type == ReleaseMenus::TypeId())
        m->DestroyMenuSystem();
}

void StartMainMenuModule(CFMode_World* menuMode, Sector* mainSector)
{
    // The new module is allocated before the old one is destroyed; if allocation fails, the old
    // module is still destroyed and none is registered.
    MainMenuModule* module = NewFrameworkObject<MainMenuModule>(kPoolMenus, static_cast<CFMode*>(menuMode));
    // Destroying before SetMainMenusDeferredQueue lets the old destructor unregister its own
    // deferred queue while that queue is still the registered one.
    DestroyMainMenuModule();
    if (!module)
        return;
    g_mainMenus = module;
    SetMainMenusDeferredQueue(&module->deferredRequests);
    FrameworkSectors sectors;
    GatherFrameworkSectors(menuMode, &sectors);
    // The global and the deferred queue are registered before Initialise, so both are in place
    // when the listener and menu system are created.
    module->Initialise(mainSector, sectors);
}

void DestroyMainMenuModule()
{
    MainMenuModule* old = g_mainMenus;
    g_mainMenus = nullptr;
    DeleteFrameworkObject(old);
}

namespace
{
void MmStarted(tarsktech::framework::mode::Menu* mode)
{
    if (mode)
        StartMainMenuModule(mode, mode->mainSector);
}

void MmEnded(tarsktech::framework::mode::Menu* mode)
{
    // Only the module belonging to the ending mode is destroyed.
    if (g_mainMenus && g_mainMenus->owner == static_cast<CFMode*>(mode))
        DestroyMainMenuModule();
}
} // namespace

void InstallMainMenuModule()
{
    // Hooks the module to the starts and ends of menu modes.
    SetMenuModuleHooks(MmStarted, MmEnded);
}
