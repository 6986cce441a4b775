// The index item: a position in a list of entries, stepped with wrap or stop at the ends and skipping
// disabled entries. The single-display slider and the list box take their entries from a populator.
#pragma once

#include <vector>

#include "framework/menu/MenuItem.h"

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

class MenuItem_SingleDisplaySlider : public MenuItem_SingleIndexItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem_SingleIndexItem, "tarsktech::framework::menu::MenuItem_SingleDisplaySlider")

  public:
    using MenuItem_SingleIndexItem::MenuItem_SingleIndexItem;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void Update() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    void OnPopulatorChanged() override;

    // 0 idle, 1 stepping forward, -1 back.
    int32_t busy = 0;
};

} // namespace tarsktech::framework::menu
