// The six handle kinds: how the grip follows the cursor and when the pulse is armed.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"
#include "framework/menu/MenuComponent_Handle.h"

namespace tarsktech::framework::menu
{

class MenuPage;

constexpr int32_t kMaxHandleDestinations = 4;

// The grip never moves; hovering arms the pulse with the handle's own list and button.
class MenuComponent_FixedGripHandle : public MenuComponent_Handle
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_Handle, "tarsktech::framework::menu::MenuComponent_FixedGripHandle")

  public:
    using MenuComponent_Handle::MenuComponent_Handle;
    void FollowCursor(CCursor* cursor) override;
    void WaitForReturn() override {}
    void OnHoverChanged(bool hovering, CCursor* cursor) override;
    void OnReturnHome() override;
};

// Two positions (on, off); the grip slides between them and the switch turns at either end.
class MenuComponent_SwitchHandle : public MenuComponent_Handle
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_Handle, "tarsktech::framework::menu::MenuComponent_SwitchHandle")

  public:
    using MenuComponent_Handle::MenuComponent_Handle;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void FollowCursor(CCursor* cursor) override;
    void OnHoverChanged(bool, CCursor*) override {}
    virtual void OnSwitchStateChanged(bool on);
    // Home moves to the state's position; with arm, the pulse is armed with that position's list.
    void TurnTo(bool on, bool arm);

    HandleDestination positions[2]; // on, off
    bool switchOn = false;

  protected:
    void OnEvent(const FrameworkEvent* event) override;
    int32_t ItemState() const; // -1 when the linked item is no state item
};

// The grip follows the cursor within a radius of home; up to four destinations arm the pulse once.
class MenuComponent_FreeFormHandle : public MenuComponent_Handle
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_Handle, "tarsktech::framework::menu::MenuComponent_FreeFormHandle")

  public:
    using MenuComponent_Handle::MenuComponent_Handle;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void FollowCursor(CCursor* cursor) override;
    void OnHoverChanged(bool, CCursor*) override {}
    void SetDestinationEnabled(CFWorldNode* destination, bool enabled) override;
    bool IsDestinationEnabled(CFWorldNode* destination) override;

    float radius = 0.0f;
    HandleDestination destinations[kMaxHandleDestinations];
    int32_t destinationCount = 0;
    bool inDestination = false;
};

// The grip slides from home towards the destination nearest the cursor; arriving arms the pulse.
class MenuComponent_TriggerHandle : public MenuComponent_Handle
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_Handle, "tarsktech::framework::menu::MenuComponent_TriggerHandle")

  public:
    using MenuComponent_Handle::MenuComponent_Handle;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void FollowCursor(CCursor* cursor) override;
    void OnHoverChanged(bool hovering, CCursor* cursor) override;
    void OnReturnHome() override;
    void SetDestinationEnabled(CFWorldNode* destination, bool enabled) override;
    bool IsDestinationEnabled(CFWorldNode* destination) override;

    // The enabled destination nearest the point (the earlier on a tie); -1 for none.
    int32_t Nearest(float x, float y) const;
    // 0..1 along the way to the current destination (or through the hold).
    float Progress();

    HandleDestination destinations[kMaxHandleDestinations];
    int32_t destinationCount = 0;
    int32_t current = -1;
    int32_t holdDestination = -1;
    bool triggered = false;
    bool held = false;
    MenuTimer holdTimer;
};

// A trigger handle with a second, repeating pulse that quickens as the grip nears the destination.
class MenuComponent_AnalogueHandle : public MenuComponent_TriggerHandle
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_TriggerHandle,
                          "tarsktech::framework::menu::MenuComponent_AnalogueHandle")

  public:
    using MenuComponent_TriggerHandle::MenuComponent_TriggerHandle;
    ~MenuComponent_AnalogueHandle() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void FollowCursor(CCursor* cursor) override;

    HandlePulse* analogue = nullptr;
};

// One slot of a slot list.
struct HandleSlot
{
    CFWorldNode* node = nullptr;
    CFEntityClass* data = nullptr;
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
    tarsktech::overlay::BehaviourOverlay* destination = nullptr;
    MenuItem* item = nullptr;
    tarsktech::overlay::BehaviourOverlay* gripPart = nullptr;
    float restX = 0.0f, restY = 0.0f; // the grip part's rest position
    float x = 0.0f, y = 0.0f;
    uint8_t flags = 0; // SLOT_ bits
    MenuTimer timer;
    float returnTime = 0.25f;
    float holdTime = 0.0f, holdRadius = 0.0f;
    HandlePulse* pulse = nullptr;
};

enum : uint8_t
{
    SLOT_TRIGGERED = 0x01,
    SLOT_DISABLED = 0x02,
    SLOT_ITEM_AS_GRIP = 0x04,
    SLOT_ENTERED = 0x08,
    SLOT_ARMING_DELAY = 0x10,
};

// Slots along a line (one per page item with the per-item flag); the grip runs along the line and the
// slot it stands at takes the focus and arms the pulse.
class MenuComponent_SlotListHandle : public MenuComponent_Handle
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent_Handle, "tarsktech::framework::menu::MenuComponent_SlotListHandle")

  public:
    using MenuComponent_Handle::MenuComponent_Handle;
    ~MenuComponent_SlotListHandle() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Update() override;
    void FollowCursor(CCursor* cursor) override;
    void WaitForReturn() override;
    void OnHoverChanged(bool, CCursor*) override {}
    void OnReturnHome() override;
    void OnMoved(float dx, float dy, bool moving) override;

    // By index, or by node when the node is given; a node that is not a slot does nothing.
    void SetSlotEnabled(int32_t index, CFWorldNode* slotNode, bool enabled);
    void Rebuild();
    uint32_t SlotCount() const { return slots.Count(); }

    PoolVector<HandleSlot> slots;
    float stepX = 0.0f, stepY = 0.0f;
    float lineStartX = 0.0f, lineStartY = 0.0f, lineEndX = 0.0f, lineEndY = 0.0f;
    int32_t current = -1;
    bool triggered = false;
    bool rebuild = false;

  protected:
    void OnEvent(const FrameworkEvent* event) override;
    void Collect();
    void Generate(uint32_t wanted);
    void LeaveSlot(int32_t index);
    void EnterSlot(int32_t index);
    MenuPage* Page() const;
};

} // namespace tarsktech::framework::menu
