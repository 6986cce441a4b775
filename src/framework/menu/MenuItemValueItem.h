// The value item, a fraction between 0 and 1, and its slider bar, which steps it by 1 / step count.
#pragma once

#include "framework/menu/MenuItem.h"

namespace tarsktech::framework::menu
{

constexpr uint32_t kValueItemChangedListParam = 0x67AF8D7Au;
constexpr uint32_t kValueItemIncreasedListParam = 0x878383FDu;
constexpr uint32_t kValueItemDecreasedListParam = 0x06EE1D8Fu;
constexpr uint32_t kValueItemReachedMaximumListParam = 0x2DE53C52u;
constexpr uint32_t kValueItemReachedMinimumListParam = 0x475F2795u;
constexpr uint32_t kSliderBarStepCountParam = 0x44D45BDEu;

// State bit of a value item: the value sits at 0 or 1.
constexpr uint8_t ITEM_VALUE_AT_END = 0x80;

class MenuValueItemState : public MenuItemState
{
  public:
    float value = 0.5f;
    float step = 0.0f;
};

class MenuItem_ValueItem : public MenuItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem, "tarsktech::framework::menu::MenuItem_ValueItem")

  public:
    using MenuItem::MenuItem;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void CancelActionLists(MenuUserRecord* record) override;

    float GetValue() const;
    // Clamped to 0..1; a change calls OnValueChanged.
    void SetValue(float value);
    // value + d, below 0.0001 taken as 0, clamped; true when the value changed.
    bool StepValue(float d);
    // After a step from old: leaving an end, then reaching one.
    void CheckValueEnds(float old);
    void LeaveEnd(float old);
    void ReachEnd();
    // A changed value from old: left end, increased or decreased, reached end.
    void ReportStep(float old);
    void SetValueFromCursor(float x);

    virtual void OnValueChanged();
    virtual void OnIncreased(float delta);
    virtual void OnDecreased(float delta);
    virtual void OnReachedMaximum();
    virtual void OnReachedMinimum();
    virtual void OnLeftMaximum() {}
    virtual void OnLeftMinimum() {}

  protected:
    MenuValueItemState* Value() const { return static_cast<MenuValueItemState*>(state); }
    void MakeState(float step);
};

class MenuItem_SliderBar : public MenuItem_ValueItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem_ValueItem, "tarsktech::framework::menu::MenuItem_SliderBar")

  public:
    using MenuItem_ValueItem::MenuItem_ValueItem;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void Update() override;
    // One step up (or down) as the buttons make it.
    void StepOnce(bool up);
};

} // namespace tarsktech::framework::menu
