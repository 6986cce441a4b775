// The framework's online state node: ties the online state of its display slot to a page of the main
// menus, announces entering and leaving the state, and reads input only while that page is on top.
#pragma once

#include "framework/online/CFWorldNodeOnlineMenu.h"

#include <cstdint>

class CFEntityClass;

namespace tarsktech::framework::online
{

constexpr uint32_t kOnlineNodeInputEnabledParam = 0x98923952u; // bool, default true
constexpr int32_t kOnlineNodeNoPage = 42;

class COnlineMenuNode : public CFWorldNodeOnlineMenu
{
    KORVO_BEHAVIOUR_CLASS(CFWorldNodeOnlineMenu, "tarsktech::framework::online::COnlineMenuNode")

  public:
    explicit COnlineMenuNode(CFWorldNode* node) : CFWorldNodeOnlineMenu(node) {}

    // The node's state index: its display slot less one.
    int32_t StateIndex() const { return slotIndex - 1; }
    // Showing the slot enters its state; hiding it leaves it.
    void Show() override;
    void Hide() override;
    void StateEntered(int32_t state);
    void StateLeft(int32_t state);
    // Only with input enabled in the data and this node's page on top of ready main menus: the online
    // user's first controller becomes the active pad, then the element's input step runs.
    void HandleInput() override;
    // Refreshes the data pointer.
    void Update() override;

    // True when the main menus are ready for input and their top page has this id (tests give their own).
    static bool (*pageOnTop)(int32_t pageId);

    uint32_t pageId = kOnlineNodeNoPage;
    CFEntityClass* data = nullptr;
};

} // namespace tarsktech::framework::online

// Registers the framework's online state node class (alignment 4, sorted at once, flags 1).
void RegisterFrameworkOnlineMenuNode();
