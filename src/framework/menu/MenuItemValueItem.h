// The value item, a fraction between 0 and 1, and its slider bar, which steps it by 1 / step count.
#pragma once

#include "framework/menu/MenuItem.h"

class CCursor;

namespace tarsktech::framework::menu
{

constexpr uint32_t kValueItemChangedListParam = 0x67AF8D7Au;
constexpr uint32_t kValueItemIncreasedListParam = 0x878383FDu;
constexpr uint32_t kValueItemDecreasedListParam = 0x06EE1D8Fu;
constexpr uint32_t kValueItemReachedMaximumListParam = 0x2DE53C52u;
constexpr uint32_t kValueItemReachedMinimumListParam = 0x475F2795u;
constexpr uint32_t kSliderBarStepCountParam = 0x44D45BDEu;
constexpr uint32_t kSliderBarKnobParam = 0x901F1209u;
constexpr uint32_t kSliderBarKnobTimeParam = 0xFAACF527u;
constexpr uint32_t kSliderBarArrowsParam = 0x63299AAEu;
constexpr uint32_t kSliderBarIncreaseArrowParam = 0x3E2012D9u;
constexpr uint32_t kSliderBarDecreaseArrowParam = 0xF934AA53u;
constexpr uint32_t kSliderBarArrowTimeParam = 0xE6BDFE98u;
constexpr uint32_t kSliderBarTrackStartParam = 0xF09A0542u;
constexpr uint32_t kSliderBarTrackEndParam = 0x71C3F525u;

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
    void OnValueChanged() override;
    void OnIncreased(float delta) override;
    void OnDecreased(float delta) override;
    void OnReachedMaximum() override;
    void OnReachedMinimum() override;
    void OnLeftMaximum() override;
    void OnLeftMinimum() override;
    // One step up (or down) as the buttons make it.
    void StepOnce(bool up);
    // The knob at value x track length along the track, over the knob move time unless instant.
    void PlaceKnob(bool instant);
    // Where a cursor of the user stands on the parts: 0 increase arrow, 1 decrease arrow, 2 track,
    // 3 knob (a drag starts), 4 none, 5 on the item but off its parts (a label: the press is taken and does
    // nothing). Only button 4 asks.
    int32_t CursorResult(CUser* user, int32_t button);
    // Whether the cursor stands within the track's span.
    bool OnTrack(CCursor* cursor) const;
    // The fraction along the track nearest to the cursor, 0..1.
    float TrackFraction(CCursor* cursor) const;

    tarsktech::overlay::BehaviourOverlay* knob = nullptr;
    tarsktech::overlay::BehaviourOverlay* increaseArrow = nullptr;
    tarsktech::overlay::BehaviourOverlay* decreaseArrow = nullptr;
    bool hasTrack = false;
    float trackX = 0.0f, trackY = 0.0f; // start
    float directionX = 0.0f, directionY = 0.0f;
    float stepLength = 0.0f; // track length / step count
    uint8_t stepCount = 10;
    CCursor* dragCursor = nullptr;

  private:
    // How far along the track the cursor stands, in track lengths (unclamped); false without a track.
    bool TrackAlong(CCursor* cursor, float* along) const;
    void ShowArrowsForValue();
};

} // namespace tarsktech::framework::menu
