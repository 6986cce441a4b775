// The menu item: the behaviour base of everything on a page that the highlight can rest on. It keeps
// the item's state bits, runs its data row's lists when it is highlighted, left, locked, unlocked, reset
// and when its page is entered or left, and answers the list of each button.
#pragma once

#include <cstdint>

#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/menu/MenuData.h"

class CFAction;
class CUser;
class EventChannel;
class FrameworkEvent;
class MenuSystem;
class MenuUserRecord;

namespace tarsktech::framework::menu
{

class MenuRegions;

// State bits.
enum : uint8_t
{
    ITEM_LOCKED = 0x01,
    ITEM_NEWLY_UNLOCKED = 0x02,
    ITEM_HIDDEN = 0x04,
    ITEM_HIGHLIGHTED = 0x08,
    ITEM_OWNER_PENDING = 0x10,
    ITEM_COMMON = 0x20,
    ITEM_TOGGLE_SUPPRESSED = 0x40,
};

// Item flags: bit 0, not reachable by the pad highlight (cursor region mode 2).
constexpr uint8_t ITEM_CURSOR_ONLY = 0x01;

// Neighbour directions; 4 is none.
enum : int32_t
{
    kDirectionUp = 0, // +y
    kDirectionDown = 1,
    kDirectionLeft = 2,
    kDirectionRight = 3,
    kDirectionNone = 4,
};

// Parameters of "Framework_MenuItem" the item and its container read.
constexpr uint32_t kItemIdParam = 0x7424930Du;
constexpr uint32_t kItemListedParam = 0x966A03D8u;
constexpr uint32_t kItemAutoNeighboursParam = 0x3A52FDB0u;
constexpr uint32_t kItemWrapParam = 0xA1D85427u;
constexpr uint32_t kItemAngleParam = 0xD1FE09F7u;
constexpr uint32_t kItemNeighbourParams[4] = {0xCEC54B41u, 0x46373685u, 0x137AC4D0u, 0xE3098261u};
constexpr uint32_t kItemLockedAtStartParam = 0x9B971F1Au;
constexpr uint32_t kItemHiddenAtStartParam = 0xB98931C0u;
constexpr uint32_t kItemCursorRegionModeParam = 0x949B229Fu;
constexpr uint32_t kMenuItemType = 0x62649D09u; // "Framework_MenuItem"

enum : int32_t
{
    ITEM_LIST_BUTTON0 = 1,
    ITEM_LIST_SELECT = 2,
    ITEM_LIST_BUTTON1 = 3,
    ITEM_LIST_BUTTON6 = 4,
    ITEM_LIST_HIGHLIGHT = 10,
    ITEM_LIST_UNHIGHLIGHT = 11,
    ITEM_LIST_RESET = 12,
    ITEM_LIST_HIGHLIGHT_LOCKED = 13,
    ITEM_LIST_UNHIGHLIGHT_LOCKED = 14,
    ITEM_LIST_RESET_LOCKED = 15,
    ITEM_LIST_AXIS3_NEGATIVE = 16,
    ITEM_LIST_AXIS3_POSITIVE = 17,
    ITEM_LIST_AXIS2_NEGATIVE = 18,
    ITEM_LIST_AXIS2_POSITIVE = 19,
    ITEM_LIST_LOCK = 20,
    ITEM_LIST_UNLOCK = 21,
    ITEM_LIST_PAGE_ENTER = 22,
    ITEM_LIST_PAGE_EXIT = 23,
    ITEM_LIST_PAGE_ENTER_ALT = 24,
    ITEM_LIST_PAGE_EXIT_ALT = 25,
};

// Owned by its item; kinds derive larger states.
class MenuItemState
{
  public:
    virtual ~MenuItemState() = default;
    uint8_t bits = 0;
    intptr_t ownerValue = 0;
};

struct MenuItemRect
{
    float width = 0.0f, height = 0.0f, centreX = 0.0f, centreY = 0.0f;
};

struct MenuButtonList
{
    CFAction* list = nullptr;
    bool select = false;
};

class MenuItem : public tarsktech::overlay::BehaviourOverlay
{
    KORVO_BEHAVIOUR_CLASS(tarsktech::overlay::BehaviourOverlay, "tarsktech::framework::menu::MenuItem")

  public:
    explicit MenuItem(CFWorldNode* node);
    ~MenuItem() override;
    // After the base: at the data-binding stage the item id comes from the data row.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Update() override { UpdateRectangle(); }

    virtual void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool);
    virtual void Release();
    // 1 when consumed.
    virtual int32_t HandleInput(CUser* user, int32_t button, float value) { return 0; }
    virtual int32_t HandleCursor(void* controller, void* entry) { return 0; }
    virtual void UpdateRectangle();
    virtual void OnPageEnter(uint8_t flags);
    virtual void OnPageExit(uint8_t flags);
    // 1 when the item was highlighted already (nothing runs then).
    virtual int32_t OnHighlight(uint8_t flags);
    // 0 when the item was not highlighted (nothing runs then).
    virtual int32_t OnUnhighlight(uint8_t flags);
    virtual void OnReset();
    virtual void OnLock();
    virtual void OnUnlock();
    virtual void Hide();
    virtual void Show();
    virtual void SetOwnerValue(int32_t flag, intptr_t value);
    virtual void OnBroadcast(int32_t) {}
    virtual void CancelActionLists(MenuUserRecord* record);

    // 1 locks, any other value unlocks. Answers the old locked bit.
    int32_t SetLockedState(int32_t locked);
    // 1 hides, any other value shows. Answers the old hidden bit.
    int32_t SetHiddenState(int32_t hidden);
    MenuButtonList GetButtonActionList(int32_t button, float value);

    // The data row: the behaviour's own instance, else its node's.
    CFEntityClass* Data();
    // List n (1-based) of the row.
    CFAction* List(int32_t n);
    // The user action-list run of list n: one step now, the rest in the user record's running lists.
    void RunList(int32_t n);
    // The same for a kind's own list, by its parameter hash.
    void RunDataList(uint32_t listHash);
    // A state bit; false without a state.
    bool Has(uint8_t bit) const { return state && (state->bits & bit); }
    bool IsLocked() const { return Has(ITEM_LOCKED); }
    bool IsHidden() const { return Has(ITEM_HIDDEN); }
    bool IsCursorOnly() const { return (itemFlags & ITEM_CURSOR_ONLY) != 0; }
    // The node's world position (x, y).
    void GetNodePosition(float* x, float* y);
    void SetNodePosition(float x, float y);
    void Post(const FrameworkEvent& event);
    // The item's own overlay and the region nodes below it, not those of components nested in it.
    void BuildCursorRegions();

    MenuUserRecord* user = nullptr;
    MenuSystem* menuSystem = nullptr;
    EventChannel* channel = nullptr;
    MenuItemState* state = nullptr;
    void* cursorHandler = nullptr;
    MenuRegions* cursorRegions = nullptr; // with cursors on and region mode other than 1
    int32_t itemId = 0;
    MenuItemRect rect;
    uint8_t itemFlags = 0;
    int32_t pool = 8;
};

// The item behaviour of a node, or null when the node carries none.
MenuItem* ItemOfNode(CFWorldNode* node);

} // namespace tarsktech::framework::menu
