// The online button behaviour (kind 31): one of a dialog's buttons, a text node and a frame node.
#pragma once

#include "framework/online/COnlineMenuNode.h"

class CFWorldNodeOnlineButton : public COnlineMenuNode
{
    KORVO_BEHAVIOUR_CLASS(COnlineMenuNode, "CFWorldNodeOnlineButton")

  public:
    explicit CFWorldNodeOnlineButton(CFWorldNode* node);

    // Resolves the text and frame nodes (both hidden) and binds the slot.
    void Initialise(int32_t slotIndex) override;
    // Sets the text, shows both nodes and starts the timer.
    void Show() override;
    void Hide() override;
    void ElementUpdate() override;

    float timer = 0.0f;
    CFBehaviour* textBehaviour = nullptr;
    uint32_t textNode = 0xFFFF;
    uint32_t frameNode = 0xFFFF;
    int32_t channelId = -1;
};
