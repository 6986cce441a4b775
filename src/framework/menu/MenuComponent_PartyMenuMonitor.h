// The party menu monitor: runs one of its three action lists as it enters a state; the page's activation
// enters state 2, once per activation.
#pragma once

#include <cstdint>

#include "framework/menu/MenuComponent.h"

namespace tarsktech::framework::menu
{

class MenuPage;

class MenuComponent_PartyMenuMonitor : public MenuComponent
{
    KORVO_BEHAVIOUR_CLASS(MenuComponent, "tarsktech::framework::menu::MenuComponent_PartyMenuMonitor")

  public:
    explicit MenuComponent_PartyMenuMonitor(CFWorldNode* node) : MenuComponent(node) {}
    void Update() override;
    // Unless flags bit 0: state 2.
    void OnPageEnter(uint8_t flags) override;

    // Runs the state's list (0: the second, 1: the first, 2: the third) and keeps the state.
    void EnterState(int32_t newState);
    // The page of the first ancestor that is a menu page, or null.
    MenuPage* EnclosingPage() const;

    int32_t monitorState = 0;
};

} // namespace tarsktech::framework::menu
