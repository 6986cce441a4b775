// Menu handles: components whose grip a pointer cursor grabs and drags. The base keeps the grip, its home
// point, the hover and release sequences, the link to a menu item and the feedback pulse; the kinds
// (MenuHandleKinds.h, MenuComponent_SlotListHandle.h) decide how the grip follows the cursor.
#pragma once

#include <cstdint>

#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuTimer.h"

class CCursor;
struct CursorEntry;
class CFAction;
class CFEntityClass;
class EventListener;
class FrameworkEvent;

namespace tarsktech::framework::menu
{

class MenuItem;
class MenuComponent_Handle;

// "Framework_MenuComponent_Handle" and the data types around it.
constexpr uint32_t kHandleGripType = 0x989F6C0Au; // "Framework_MenuComponent_Handle_Grip"
constexpr uint32_t kHandleDestinationType =
    0x0409B50Fu; // "Framework_MenuComponent_Handle_TriggerDestination"
constexpr uint32_t kHandleAnalogueTriggerType = 0xB3ED66A9u;
constexpr uint32_t kHandleSlotType = 0xF230838Cu;
constexpr uint32_t kHandleItemParam = 0x1C7B55F4u;
constexpr uint32_t kHandlePeriodParam = 0x8F04DEB4u;
constexpr uint32_t kHandleArmingDelayParam = 0x7208ED83u;
constexpr uint32_t kGripCaptureRadiusParam = 0xEA1A7D98u;
constexpr uint32_t kGripReturnTimeParam = 0xE2623B0Bu;
// Trigger destinations, slots and the fixed grip share these keys.
constexpr uint32_t kEnabledParam = 0x6B3780FFu;
constexpr uint32_t kDestinationOneShotParam = 0x318CF07Bu;
constexpr uint32_t kSlotOneShotParam = 0xFCA763A2u;
constexpr uint32_t kPulseListParam = 0x7EA5D0F7u;
constexpr uint32_t kPulseButtonParam = 0x781CFECCu;
constexpr uint32_t kAnalogueListParam = 0x0EEC1A9Au;
constexpr uint32_t kAnalogueButtonParam = 0xD1628E2Bu;

// The handle's nine event lists, merged with the menu's defaults like the component's four.
enum HandleList : int32_t
{
    kHandleListAware,
    kHandleListUnaware,
    kHandleListHover,
    kHandleListUnhover,
    kHandleListReleased,
    kHandleListItemShown,
    kHandleListItemHidden,
    kHandleListItemLocked,
    kHandleListItemUnlocked,
};

// Handle flags.
enum : uint8_t
{
    HANDLE_RESETTING = 0x01,
    HANDLE_MOVING = 0x02,
    HANDLE_AWARE = 0x04,
    HANDLE_HOVERED = 0x08,
    HANDLE_ON_PAGE = 0x20,
    HANDLE_BROADCAST_OFF = 0x40,
};
// Handle state flags.
enum : uint8_t
{
    HANDLE_ACTIVE = 0x01,
    HANDLE_ITEM_HIDDEN = 0x02,
    HANDLE_ITEM_LOCKED = 0x04,
};

// An injected button: the button code and its value. False for index 0 and anything past 16.
bool InjectedButtonOf(int32_t index, int32_t* button, float* value);

// The feedback pulse: an action list (and an injected button) repeated at a period while armed.
class HandlePulse
{
  public:
    // Stores them and arms; fires at once unless fireAtOnce is false and less than a period has passed
    // since the last pulse or arming.
    void Arm(CUser* controller, CFAction* list, int32_t button, bool oneShot, bool fireAtOnce);
    void Disarm() { flags &= uint8_t(~0x1); }
    void NoteTime() { last.Restart(); }
    // Fires when armed and a period has passed.
    void Update();
    void Fire();
    bool Armed() const { return (flags & 0x1) != 0; }

    uint8_t flags = 0; // bit 0 armed, bit 1 one-shot
    CUser* controller = nullptr;
    CFAction* list = nullptr;
    int32_t button = 0;
    CFWorldNode* node = nullptr;
    float period = 0.5f;
    MenuTimer last;
    MenuComponent_Handle* handle = nullptr;
    MenuUserRecord* user = nullptr;
    EventChannel* channel = nullptr;
};

// Data of a trigger destination node (also the switch positions and the free-form destinations).
struct HandleDestination
{
    CFWorldNode* node = nullptr;
    CFEntityClass* data = nullptr;
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
    bool enabled = true;
};
// Reads a destination node: false when it carries no trigger-destination data.
bool ReadHandleDestination(CFWorldNode* node, HandleDestination* out);
float DestinationX(const HandleDestination& d);
float DestinationY(const HandleDestination& d);

class MenuComponent_Handle : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_Handle")

  public:
    explicit MenuComponent_Handle(CFWorldNode* node);
    ~MenuComponent_Handle() override;
    void Update() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Release() override;
    // entry: the frame's CursorEntry; controller: the user of its cursors (none when inactive).
    void HandleCursor(void* controller, void* entry) override;
    void OnPageEnter(uint8_t flags) override;
    void OnPageExit(uint8_t flags) override;
    void OnBroadcast(int32_t value) override;

    virtual void FollowCursor(CCursor* cursor) = 0;
    // The grip back within the capture radius of home ends the reset.
    virtual void WaitForReturn();
    virtual void OnHoverChanged(bool hovering, CCursor* cursor) = 0;
    virtual void OnAwarenessChanged(bool) {}
    virtual void OnReturnHome() {}
    virtual void OnActiveChanged(bool) {}
    virtual void OnItemHiddenChanged(bool) {}
    virtual void OnItemLockedChanged(bool) {}
    virtual void OnMoved(float, float, bool) {}
    // Trigger and free-form handles: the destinations by node.
    virtual void SetDestinationEnabled(CFWorldNode*, bool) {}
    virtual bool IsDestinationEnabled(CFWorldNode*) { return false; }

    // The released sequence; forceHoverEnd ends the hover even when no cursor hovers.
    void ResetHandle(bool forceHoverEnd = false, bool instant = false);
    bool IsActive() const { return (stateFlags & HANDLE_ACTIVE) != 0; }
    void RefreshState(bool checkItem);
    void HoverChanged(bool hovering, CCursor* cursor, bool instant);
    // Region nodes below the handle (never its own overlay), leaving out those of items nested in it.
    void BuildCursorRegions();
    // Each cursor against the awareness regions; a change of whether any is inside runs the aware lists.
    void PassAwareness(const CursorEntry* entry);
    void RunHandleList(HandleList which);
    // The point a cursor stands at, in the grip's screen units.
    static void CursorPoint(CCursor* cursor, float* x, float* y);
    void GripPosition(float* x, float* y) const;
    // The grip towards a point over the time, ease in and out (0: at once).
    void MoveGripTo(float x, float y, float time);
    float CaptureRadius() const;
    float ReturnTime() const;
    bool GripNearHome() const;
    bool FireAtOnce();

    float homeX = 0.0f, homeY = 0.0f;
    float restX = 0.0f, restY = 0.0f;
    tarsktech::overlay::BehaviourOverlay* grip = nullptr;
    CFEntityClass* gripData = nullptr;
    CCursor* hoverCursor = nullptr;
    CUser* hoverController = nullptr;
    float handleX = 0.0f, handleY = 0.0f;
    uint8_t handleFlags = 0;
    uint8_t stateFlags = 0;
    MenuItem* linkedItem = nullptr;
    HandlePulse* pulse = nullptr;
    EventListener* listener = nullptr;
    uint32_t nodeNameHash = 0;

  protected:
    // Events of the menu system's channel the kinds listen to.
    virtual void OnEvent(const FrameworkEvent*) {}
    static void OnChannelEvent(const FrameworkEvent* event, void* owner);
    void Measure(float* x, float* y) const;
    bool OverlayMoving() const;
};

// The handle behaviour of a node, or null.
MenuComponent_Handle* HandleOfNode(CFWorldNode* node);
// The handle on the node or on the nearest node above it carrying one.
MenuComponent_Handle* HandleAtOrAbove(CFWorldNode* node);

// Registers the handle kinds, the camera state, the achievement panels and the credits.
void RegisterMenuComponentClasses();

} // namespace tarsktech::framework::menu

namespace tarsktech::framework::menu
{
// A copy of the template node beside it (under parent when given), named from the format with the
// template's name, through the installed node services. Its overlay joins the set above it.
CFWorldNode* ReplicateMenuNode(CFWorldNode* templ, CFWorldNode* parent, const char* format);
} // namespace tarsktech::framework::menu
