// The menu page: the behaviour that makes a node a page of a menu system. Its page flow enters, exits,
// activates and deactivates it; it runs its data row's action lists with the menu's user record current.
// The page owns its item container and component list and offers them its input.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlaySet.h"
#include "framework/menu/MenuCursorList.h"

class CUser;
class EventChannel;
class EventListener;
class MenuSystem;
class MenuUserRecord;
class FrameworkEvent;
class MenuDefaults;

namespace tarsktech::framework::menu
{

class MenuItemContainer;
class MenuComponentList;
class MenuItem;

enum MenuPageState : int32_t
{
    kPageInactive = 0,
    kPageActive = 1,
    kPageCovered = 2,
    kPageExited = 3,
    kPageEntering = 4,
};

enum : uint8_t
{
    PAGE_POPUP = 0x1,
    PAGE_LEAVES_WHEN_COVERED = 0x2,
};

// Parameters of "Framework_MenuPage" the core reads.
constexpr uint32_t kPageIdParam = 0x3063374Eu;
constexpr uint32_t kPagePopupParam = 0x415325F0u;
constexpr uint32_t kPageAnnounceParam = 0x4FFDE81Eu;
constexpr uint32_t kPageDialogOnEntryParam = 0x7F1EF5BEu;
constexpr uint32_t kPageDialogIdParam = 0x9C1241B5u;
constexpr uint32_t kPageHasIntroParam = 0xCC731117u;
constexpr uint32_t kPageHasOutroParam = 0x38B6946Au;
constexpr uint32_t kPageDurationParam = 0x735B41D3u;
constexpr uint32_t kPageFrozenParam = 0x4ACE50E0u;
constexpr uint32_t kPageDefaultItemParam = 0x94ADBF34u;
constexpr uint32_t kPageLayoutChainParam = 0xF30A74BEu;
constexpr uint32_t kPageLayoutOriginParam = 0x064FE3F0u;
constexpr uint32_t kPageLayoutStepXParam = 0xB9B43234u;
constexpr uint32_t kPageLayoutStepYParam = 0xBD752F83u;
constexpr uint32_t kPageLinkParams[4] = {0xA0135320u, 0x756DE1BCu, 0x015159A0u, 0xFC752A51u};
// Action lists.
constexpr uint32_t kPageLoadList = 0x91DBBDA1u;
constexpr uint32_t kPageDeactivateList = 0xE91B4B98u;
constexpr uint32_t kPageEnterList = 0x3A799544u;
constexpr uint32_t kPageExitList = 0x0617B7E0u;
constexpr uint32_t kPageReturnList = 0xADA82677u;
constexpr uint32_t kPageCoveredList = 0x53A9C266u;
constexpr uint32_t kPageLeaveForwardList = 0x73285C22u;
constexpr uint32_t kPageLeaveBackList = 0x87288A3Bu;
constexpr uint32_t kPageMenuStartedList = 0x4A655C91u;
constexpr uint32_t kPageMenuStoppedList = 0x458ECAD6u;
constexpr uint32_t kPageCancelOnlyLists[2] = {0x77EF5B02u, 0xB07C5F0Bu};

class MenuPage : public tarsktech::overlay::BehaviourOverlaySet
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourOverlaySet, "tarsktech::framework::menu::MenuPage")

  public:
    explicit MenuPage(CFWorldNode* node);
    ~MenuPage() override;
    // After the base: at the data-binding stage the page id and popup flag come from the data row.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    virtual void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                            int32_t pool);
    virtual void Release();
    virtual void OnLinksChanged() {}
    virtual void Broadcast(int32_t value);
    // 1 when consumed (never without items).
    virtual int32_t HandleInput(CUser* user, int32_t button, float value);
    // The frame's cursors: each entry to the highlighted item; unless it takes one, every entry to every
    // component. Answers 0.
    virtual int32_t HandlePointerInput(const MenuCursorList* cursors);
    virtual void Enter(int32_t flags);
    virtual void Exit(int32_t flags);
    virtual void Activate(int32_t inputMode);
    virtual void Deactivate(int32_t covered, int32_t releaseHighlight);
    virtual void OnStacked(int32_t) {}
    virtual void LeaveForward();
    virtual void LeaveBack();
    virtual void SetState(int32_t value) { state = value; }
    virtual void Subscribe();
    virtual void CancelActionLists(MenuUserRecord* record);

    void OnMenuStarted();
    void OnMenuStopped();
    // The menu's default actions into the items and components; the container becomes active.
    void PrepareItems(const MenuDefaults* defaults);
    // Follows the neighbour links from the highlighted (else remembered, else default) item.
    void MoveHighlight(int32_t direction, CUser* user);
    void SetHighlight(MenuItem* item, CUser* user, int32_t direction);
    MenuItem* HighlightedItem() const;
    // Reads the page id and popup flag from the data row.
    void BindData();

    // The data row: the behaviour's own instance, else its node's.
    CFEntityClass* Data();
    // Runs a list of the data row: one step now, the rest in the record's running lists.
    void RunList(uint32_t listHash);
    bool IsPopup() const { return (pageFlags & PAGE_POPUP) != 0; }
    bool HasIntro();
    bool HasOutro();
    float Duration();
    int32_t LinkId(int32_t index);

    MenuUserRecord* userRecord = nullptr;
    MenuSystem* menuSystem = nullptr;
    int32_t pageId = 0;
    MenuItemContainer* items = nullptr;      // made by Initialise
    MenuComponentList* components = nullptr; // made by Initialise
    int32_t reserved = 0;
    uint8_t pageFlags = 0;
    int32_t state = kPageInactive;
    EventListener* listener = nullptr;
    EventChannel* channel = nullptr;
    int32_t pool = 8;

  private:
    static void OnDialogPageOpening(const FrameworkEvent* event, void* owner);
    void OnItemAvailabilityChanged(MenuItem* item);
    void OnFocusChanged(MenuItem* item, int32_t kind, CUser* user);
};

// The page's data is, or derives from, "Framework_MenuPage_OnlinePage", and either its record names no
// behaviour class or the page's flag bit 1 is clear.
bool IsOnlinePage(MenuPage* page);

} // namespace tarsktech::framework::menu

// Registers the menu's behaviour classes (the framework's menu step).
void RegisterMenuClasses();
