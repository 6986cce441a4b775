// The index item: a position in a list of entries, stepped with wrap or stop at the ends and skipping
// disabled entries. The single-display slider and the list box take their entries from a populator.
#pragma once

#include <vector>

#include "framework/menu/MenuItem.h"

class CFAction;
class COverlayPopulator;

namespace tarsktech::framework::menu
{

constexpr uint32_t kIndexItemStartIndexParam = 0x7ACE3D72u;
constexpr uint32_t kIndexItemChangedListParam = 0x41276930u;
constexpr uint32_t kIndexItemIncrementedListParam = 0xE9B8072Bu;
constexpr uint32_t kIndexItemDecrementedListParam = 0x68D59959u;
constexpr uint32_t kSliderSkipDisabledParam = 0xC9AFFBA8u;

// Index state flags.
constexpr uint8_t INDEX_SKIP_DISABLED = 0x01;
constexpr uint8_t INDEX_STOP_AT_ENDS = 0x02;
// Entry flags.
constexpr uint8_t ENTRY_DISABLED = 0x01;

class MenuIndexItemState : public MenuItemState
{
  public:
    uint32_t count = 0;
    uint32_t index = 0;
    std::vector<uint8_t> entryFlags;
    uint8_t flags = INDEX_SKIP_DISABLED;
};

class MenuItem_SingleIndexItem : public MenuItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem, "tarsktech::framework::menu::MenuItem_SingleIndexItem")

  public:
    using MenuItem::MenuItem;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void CancelActionLists(MenuUserRecord* record) override;

    void SetIndex(uint32_t index);
    void IncrementIndex(uint32_t n);
    void DecrementIndex(uint32_t n);
    uint32_t GetIndex() const { return state ? Index()->index : 0; }
    // The entry count, as a populator sets it; the entry flags are sized with it.
    void SetEntryCount(uint32_t count);
    MenuIndexItemState* Index() const { return static_cast<MenuIndexItemState*>(state); }

    virtual void OnIndexChanged();
    virtual void OnIncremented(uint32_t n);
    virtual void OnDecremented(uint32_t n);
    virtual void OnPopulatorChanged() {}
    virtual void RefreshDisplays(int32_t) {}

  protected:
    void MakeState();
    // One entry on with the wrap and stop rules.
    uint32_t StepEntry(uint32_t i, bool forward) const;
    // From i, the first enabled entry in the direction (i itself when enabled or skipping is off).
    uint32_t FindEnabledEntry(uint32_t i, bool forward) const;
    // Clamped to the entries and moved off a disabled entry.
    uint32_t Settle(uint32_t i, bool forward) const;
};

constexpr uint32_t kSliderDisplayParam = 0xB39EE95Cu;
constexpr uint32_t kSliderPopulatorParam = 0xF9CD0BF1u;
constexpr uint32_t kSliderMarkerParam = 0x44221308u;
// The six transition lists, 1 to 6 in data order.
constexpr uint32_t kSliderTransitionParams[6] = {0x58B0CA3Cu, 0xC4F1A8ECu, 0xEF3899E9u,
                                                 0x7379FB39u, 0xA201BC3Du, 0x3E40DEEDu};

// One of the slider's three displays, with its own copies of the transition lists.
struct SliderDisplay
{
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
    CFAction* lists[6] = {};
};

// Display roles.
enum : int32_t
{
    SLIDER_LEFT = 0,
    SLIDER_CURRENT = 1,
    SLIDER_RIGHT = 2,
};

class MenuItem_SingleDisplaySlider : public MenuItem_SingleIndexItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem_SingleIndexItem, "tarsktech::framework::menu::MenuItem_SingleDisplaySlider")

  public:
    using MenuItem_SingleIndexItem::MenuItem_SingleIndexItem;
    ~MenuItem_SingleDisplaySlider() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void Update() override;
    void OnIndexChanged() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    void OnPopulatorChanged() override;
    void RefreshDisplays(int32_t flag) override;
    void CancelActionLists(MenuUserRecord* record) override;

    // A different list is taken and shown; null leaves the slider without entries.
    void SetPopulator(COverlayPopulator* list);
    // Current, previous and next entries into the three displays.
    void FillDisplays();
    // Each display at once to its role's home, then list 2 of the left and list 1 of the right.
    void PutDisplaysHome();

    // 0 idle, 1 stepping forward, -1 back.
    int32_t busy = 0;
    COverlayPopulator* populator = nullptr;
    tarsktech::overlay::BehaviourOverlay* marker = nullptr;
    SliderDisplay displays[3]; // by role
    float homeX[3] = {}, homeY[3] = {};
    bool hasDisplays = false;

  private:
    void RunDisplayList(int32_t role, int32_t list);
    void ShowMarker(float seconds);
    bool EntryDisabled(uint32_t i) const;
};

} // namespace tarsktech::framework::menu
