// The on/off state item and its check-box variant: buttons 0 and 4 flip the state and the on or off
// list runs with every change.
#pragma once

#include "framework/menu/MenuItem.h"

namespace tarsktech::framework::menu
{

constexpr uint32_t kStateItemOnAtStartParam = 0x2D83C705u;
constexpr uint32_t kStateItemOnListParam = 0x5CF81AFFu;
constexpr uint32_t kStateItemOffListParam = 0x9DCE1FAEu;

class MenuStateItemState : public MenuItemState
{
  public:
    uint8_t on = 0;
};

class MenuItem_StateItem : public MenuItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem, "tarsktech::framework::menu::MenuItem_StateItem")

  public:
    using MenuItem::MenuItem;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Release() override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    void CancelActionLists(MenuUserRecord* record) override;

    virtual int32_t GetState();
    // 1 is on, anything else off; an unchanged state runs nothing unless forced.
    virtual void SetState(int32_t on, int32_t force);
    virtual void ToggleState();
    virtual void OnStateChanged();

  protected:
    MenuStateItemState* On() { return static_cast<MenuStateItemState*>(state); }
};

class MenuItem_CheckBox : public MenuItem_StateItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem_StateItem, "tarsktech::framework::menu::MenuItem_CheckBox")

  public:
    using MenuItem_StateItem::MenuItem_StateItem;
};

} // namespace tarsktech::framework::menu
