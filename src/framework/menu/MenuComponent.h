// The menu component: the behaviour base of every active part of a page that is not an item (handles,
// displays, credits). It binds to the page's menu, runs its enter and exit lists, and is offered the
// page's buttons, cursors and broadcasts.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"

class CUser;
class EventChannel;
class MenuSystem;
class MenuUserRecord;

namespace tarsktech::framework::menu
{

// Component flags: bit 0, on page.
constexpr uint8_t COMPONENT_ON_PAGE = 0x01;

constexpr uint32_t kMenuComponentType = 0xEAD9F574u;       // "Framework_MenuComponent"
constexpr uint32_t kMenuComponentHandleType = 0x564ECA33u; // "Framework_MenuComponent_Handle"
constexpr uint32_t kComponentListedParam = 0x82896AA1u;

class MenuRegions;

class MenuComponent : public tarsktech::overlay::BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourOverlay, "tarsktech::framework::menu::MenuComponent")

  public:
    explicit MenuComponent(CFWorldNode* node);
    ~MenuComponent() override;
    void Update() override;

    virtual void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool);
    virtual void Release();
    virtual void HandleInput(CUser* user, int32_t button, float value) {}
    virtual void HandleCursor(void* controller, void* entry) {}
    virtual void OnPageEnter(uint8_t flags);
    virtual void OnPageExit(uint8_t flags);
    virtual void CancelActionLists(MenuUserRecord* record) {}
    virtual void OnBroadcast(int32_t value) {}

    // The data row: the behaviour's own instance, else its node's.
    CFEntityClass* Data();
    // The user action-list run of slot n (0 enter, 1 exit, 2 alternate enter, 3 alternate exit).
    void RunList(int32_t slot);

    uint8_t flags = 0;
    MenuSystem* menuSystem = nullptr;
    MenuUserRecord* user = nullptr;
    EventChannel* channel = nullptr;
    MenuRegions* cursorRegions = nullptr; // only handles make one; owned
    int32_t pool = 8;
};

// The component behaviour of a node, or null.
MenuComponent* ComponentOfNode(CFWorldNode* node);

} // namespace tarsktech::framework::menu
