// The online button: its text and frame nodes follow the button's shown state.
#include "framework/online/CFWorldNodeOnlineButton.h"

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "kernel/services/qkLog.h"
#include "registry/ParamValues.h"
#include "world/BehaviourBlock.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"

CFWorldNodeOnlineButton::CFWorldNodeOnlineButton(CFWorldNode* nodeIn) : COnlineMenuNode(nodeIn) {}

void CFWorldNodeOnlineButton::Initialise(int32_t index)
{
    // A missing node or entity class leaves data null, so both readers below find nothing and the
    // button stays unbound with channel -1.
    CFEntityClass* data = node ? node->EntityClass() : nullptr;
    NodeReference* refs[2] = {};
    // The first node reference is the text node and the second the frame node; the count decides
    // which of them are resolved at all.
    const int32_t count = OnlineNodeReferences(data, refs, 2);
    int32_t channel = -1;
    // The channel keeps -1 when the data holds no 32-bit integer, because the reader then writes
    // nothing.
    OnlineNodeIntegers(data, &channel, 1);
    channelId = channel;
    CFWorldNode* textTarget = count > 0 ? NodeReferenceResolve(refs[0], node) : nullptr;
    CFWorldNode* frameTarget = count > 1 ? NodeReferenceResolve(refs[1], node) : nullptr;
    // 0xFFFF marks an unresolved node; the menu's child-button scan rejects a button whose text or
    // frame handle is still 0xFFFF.
    textNode = textTarget ? textTarget->Handle() : 0xFFFF;
    frameNode = frameTarget ? frameTarget->Handle() : 0xFFFF;
    textBehaviour = textTarget ? BehaviourBlock::GetByKind(textTarget, BK_OVERLAY) : nullptr;
    if (!textTarget || !frameTarget)
        qkLog("online button: a text or frame reference does not resolve; left unbound\n");
    // Both nodes start hidden; only Show makes them visible.
    OnlineShowNode(textNode, false);
    OnlineShowNode(frameNode, false);
    COnlineMenuNode::Initialise(index);
}

void CFWorldNodeOnlineButton::Show()
{
    using tarsktech::overlay::BehaviourOverlay;
    using tarsktech::overlay::BehaviourStringOverlay;
    // Only a string overlay (type 2) takes the text; a null text is shown as an empty string.
    if (textBehaviour && static_cast<BehaviourOverlay*>(textBehaviour)->IsOverlayType(2))
        static_cast<BehaviourStringOverlay*>(textBehaviour)->SetText(text ? text : u"");
    OnlineShowNode(textNode, true);
    OnlineShowNode(frameNode, true);
    // Starting just above zero lets ElementUpdate, which only advances a positive timer, begin
    // counting from this frame.
    timer = 0.001f;
    COnlineMenuNode::Show();
}

void CFWorldNodeOnlineButton::Hide()
{
    OnlineShowNode(textNode, false);
    OnlineShowNode(frameNode, false);
    COnlineMenuNode::Hide();
}

void CFWorldNodeOnlineButton::ElementUpdate()
{
    // Adds a fixed 1/60 per call while shown, so 60 calls after Show take the timer from 0.001 to
    // about 1.001.
    if (shown && timer > 0.0f)
        timer += 1.0f / 60.0f;
}
