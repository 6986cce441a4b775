// The online menu element behaviour (kind 31): shows a display slot as a text or a list of texts cloned
// from a template node, binds the dialog's buttons and reads the player's input while active.
#pragma once

#include "framework/online/COnlineMenuNode.h"
#include "framework/online/OnlineMenuInput.h"

class CFBehaviourController;
class CFWorldNodeOnlineButton;

constexpr int32_t ONLINE_MENU_CLONES = 16;
constexpr int32_t ONLINE_MENU_CHILD_BUTTONS = 8;
constexpr float ONLINE_MENU_DIM = 0.75f;

class CFWorldNodeOnlineMenu : public COnlineMenuNode
{
    KORVO_BEHAVIOUR_CLASS(COnlineMenuNode, "CFWorldNodeOnlineMenu")

  public:
    explicit CFWorldNodeOnlineMenu(CFWorldNode* node);
    ~CFWorldNodeOnlineMenu() override;

    // Controller, slot, child buttons (hidden) and the template.
    void Initialise(int32_t slotIndex) override;
    void Show() override;
    void Hide() override;
    void ElementUpdate() override;
    void ClearClones() override;
    void RefreshButtons() override;
    void HandleInput() override;

    // One frame of the controller's channels; the menu's input reads it (tests hand in their own).
    virtual OnlineMenuInputFrame ReadInput();
    // Builds the copies of the slot's items (at most 16) under the template; answers the copies made.
    int32_t BuildList();
    // The colours after a selection change.
    void ApplySelectionColours();
    // The button of a channel: a child button of this element, failing that another element's.
    CFWorldNodeOnlineButton* FindButton(int32_t channel) const;
    // The text of item i of the slot, or null.
    const char16_t* ItemText(int32_t i) const;

    CFWorldNodeOnlineButton* buttons[ONLINE_BUTTON_IDS] = {};
    CFWorldNodeOnlineButton* childButtons[ONLINE_MENU_CHILD_BUTTONS] = {};
    int32_t childButtonCount = 0;
    CFBehaviourController* controller = nullptr;
    int32_t pressedId = 0;
    uint32_t templateNode = 0xFFFF;
    uint32_t frameNode = 0xFFFF;
    uint32_t clones[ONLINE_MENU_CLONES] = {};
    int32_t cloneCount = 0;
    float lineHeight = 0.0f;
    bool selectionChanged = false;
    int32_t channelIds[ONLINE_BUTTON_IDS] = {}; // by button id; -1 none
    int32_t moveChannel = -1;
    int32_t extraChannel = -1;
};

// The colour of a list item: the template's, or 0.75 of each colour channel (alpha kept) when dimmed.
void OnlineMenuItemColour(const float templateColour[4], bool dimmed, float out[4]);
// Registers the two behaviour classes (alignment 4, sorted at once, flags 1).
void RegisterOnlineNodeClasses();
