// The online menu element: the slot's items as copies of a template text, the dialog's buttons bound
// to child button nodes, and the player's input while the element is active.
#include "framework/online/CFWorldNodeOnlineMenu.h"

#include "behaviours/CFBehaviourController.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/online/CFMode_Online.h"
#include "framework/online/CFWorldNodeOnlineButton.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkStringTable.h"
#include "kernel/services/qkLog.h"
#include "online/qOnlineSlots.h"
#include "registry/ParamValues.h"
#include "world/BehaviourBlock.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Transform.h"

namespace
{
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

// Unpacks a handle into a link: the low byte and the next byte, so 0x0312 gives {0x12, 0x03}; a
// null or no longer valid handle gives null.
CFWorldNode* OmNodeOf(uint32_t handle)
{
    uint32_t h = handle;
    if (h == kNullNodeHandle || !CFWorldNode::IsValid(h))
        return nullptr;
    return CFWorldNode::FromLink(NodeLink{uint8_t(h & 0xFF), uint8_t((h >> 8) & 0xFF)});
}

// Null for a null node, a node with no overlay, or an overlay that is not a string overlay.
BehaviourStringOverlay* OmTextOf(CFWorldNode* n)
{
    CFBehaviour* b = n ? BehaviourBlock::GetByKind(n, BK_OVERLAY) : nullptr;
    if (b && static_cast<BehaviourOverlay*>(b)->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING))
        return static_cast<BehaviourStringOverlay*>(b);
    return nullptr;
}

// The menu element data: node references controller, template, frame; integers the channels of
// buttons 1 to 4 and 7 to 14, then the move and the extra axis.
constexpr int32_t kOmButtonOrder[] = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14};
} // namespace

// For example, template (1, 0.5, 0, 1) dimmed gives (0.75, 0.375, 0, 1).
void OnlineMenuItemColour(const float templateColour[4], bool dimmed, float out[4])
{
    for (int i = 0; i < 3; ++i)
        out[i] = dimmed ? templateColour[i] * ONLINE_MENU_DIM : templateColour[i];
    out[3] = templateColour[3];
}

CFWorldNodeOnlineMenu::CFWorldNodeOnlineMenu(CFWorldNode* nodeIn) : COnlineMenuNode(nodeIn)
{
    // -1 means the button id has no channel; ReadInput and FindButton skip negative channels.
    for (int32_t& c : channelIds)
        c = -1;
    for (uint32_t& c : clones)
        c = 0xFFFF;
}

// The slot belongs to the framework's state record, which may be gone before the world: not touched.
CFWorldNodeOnlineMenu::~CFWorldNodeOnlineMenu() = default;

void CFWorldNodeOnlineMenu::Initialise(int32_t index)
{
    CFEntityClass* data = node ? node->EntityClass() : nullptr;
    NodeReference* refs[3] = {};
    const int32_t refCount = OnlineNodeReferences(data, refs, 3);
    // Entries the data does not supply stay at -1.
    int32_t channels[14];
    for (int32_t& c : channels)
        c = -1;
    const int32_t channelCount = OnlineNodeIntegers(data, channels, 14);
    // Data integers map to button ids through kOmButtonOrder: integer 0 goes to id 1, integer 4 to
    // id 7, and ids 0, 5 and 6 keep -1.
    for (int32_t i = 0; i < 12 && i < channelCount; ++i)
        channelIds[kOmButtonOrder[i]] = channels[i];
    moveChannel = channelCount > 12 ? channels[12] : -1;
    extraChannel = channelCount > 13 ? channels[13] : -1;
    CFWorldNode* controllerNode = refCount > 0 ? NodeReferenceResolve(refs[0], node) : nullptr;
    CFBehaviour* c = controllerNode ? BehaviourBlock::GetByKind(controllerNode, BK_CONTROLLER) : nullptr;
    // The controller is kept only when the behaviour really is a CFBehaviourController; without
    // one ReadInput reports no input and a refresh request is never cleared.
    controller = c && c->IsA(CFBehaviourController::ClassNameHash()) ? static_cast<CFBehaviourController*>(c) : nullptr;
    COnlineMenuNode::Initialise(index);

    // Child buttons of entity class "OnlineButton" whose text and frame resolve, hidden.
    static const uint32_t kButtonClass = qkNameHash("OnlineButton");
    childButtonCount = 0;
    NodeLink first = node ? node->FirstChild() : NodeLink::None();
    CFWorldNode* child = first.IsNone() ? nullptr : CFWorldNode::FromLink(first);
    // The guard caps the sibling walk at 4096 steps, and the walk also stops once eight buttons
    // are accepted.
    for (int32_t guard = 0; child && guard < 4096 && childButtonCount < ONLINE_MENU_CHILD_BUTTONS; ++guard)
    {
        if (OnlineEntityClassIs(child->EntityClass(), kButtonClass))
        {
            CFBehaviour* b = BehaviourBlock::GetByKind(child, BK_REF_POINT);
            if (b && b->IsA(CFWorldNodeOnlineButton::ClassNameHash()))
            {
                auto* button = static_cast<CFWorldNodeOnlineButton*>(b);
                // Each child button is initialised with the element's own slot index.
                button->Initialise(index);
                // A button missing its text or frame is not listed, so FindButton never returns
                // it, and its node is not hidden here.
                if (button->textNode != 0xFFFF && button->frameNode != 0xFFFF)
                {
                    childButtons[childButtonCount++] = button;
                    child->SetVisible(false, true);
                }
            }
        }
        const NodeLink next = child->NextSibling();
        // The sibling links form a ring, so the walk ends when it comes back to the first child.
        child = next.IsNone() || next == first ? nullptr : CFWorldNode::FromLink(next);
    }

    // The template and the frame are hidden; the template's text gives the line height.
    CFWorldNode* templateTarget = refCount > 1 ? NodeReferenceResolve(refs[1], node) : nullptr;
    CFWorldNode* frameTarget = refCount > 2 ? NodeReferenceResolve(refs[2], node) : nullptr;
    templateNode = templateTarget ? templateTarget->Handle() : 0xFFFF;
    frameNode = frameTarget ? frameTarget->Handle() : 0xFFFF;
    if (!templateTarget)
        qkLog("online menu: slot %d has no template text node; nothing is drawn for it\n", int(index));
    OnlineShowNode(templateNode, false);
    OnlineShowNode(frameNode, false);
    lineHeight = 20.0f;
    if (BehaviourStringOverlay* t = OmTextOf(templateTarget))
        lineHeight = t->height > 0.0f ? t->height : t->textHeight > 0.0f ? t->textHeight : lineHeight;
}

const char16_t* CFWorldNodeOnlineMenu::ItemText(int32_t i) const
{
    // Out-of-range indices and an unbound slot give null.
    if (!slot || i < 0 || i >= slot->count)
        return nullptr;
    // A slot without the list flag has a single item, its text, at index 0.
    if (!(slot->flags & ONLINE_SLOT_LIST))
        return i == 0 ? slot->text : nullptr;
    if (!slot->items)
        return nullptr;
    // Slot 1's items are 32-bit string keys looked up in the table; the items of every other list
    // slot are text pointers.
    if (slotIndex == 1) // the menu list holds text keys
    {
        const StringTableEntry* e = qOnlineFindStringEntry(static_cast<const uint32_t*>(slot->items)[i]);
        return e ? e->text : nullptr;
    }
    return static_cast<const char16_t* const*>(slot->items)[i];
}

void CFWorldNodeOnlineMenu::ClearClones()
{
    // Every live clone node is deleted and its entry reset, so a second call finds nothing to
    // delete.
    for (int32_t i = 0; i < ONLINE_MENU_CLONES; ++i)
    {
        if (CFWorldNode* n = OmNodeOf(clones[i]))
            n->Delete();
        clones[i] = 0xFFFF;
    }
    cloneCount = 0;
}

int32_t CFWorldNodeOnlineMenu::BuildList()
{
    CFWorldNode* source = OmNodeOf(templateNode);
    if (!source || !slot)
        return 0;
    // The slot count is clamped to 0..16; a count of 20 builds 16 items and -1 builds none.
    const int32_t items = slot->count < 0 ? 0 : slot->count > ONLINE_MENU_CLONES ? ONLINE_MENU_CLONES : slot->count;
    Transform* t = source->TransformToWrite();
    const Vec4 origin = t ? t->position : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    for (int32_t i = 0; i < items; ++i)
    {
        // Each copy is made from the template into the template's own sector and is made visible
        // once it is placed.
        CFWorldNode* copy = CFWorldNode::Replicate(source, source, source->NodeSector(), true, "CopyOf%s", true,
                                                   false, false, 0, nullptr);
        // The first failed copy stops the loop; the return value is the number of copies actually
        // made.
        if (!copy)
            break;
        clones[cloneCount++] = copy->Handle();
        if (BehaviourStringOverlay* text = OmTextOf(copy))
        {
            const char16_t* itemText = ItemText(i);
            text->SetText(itemText ? itemText : u"");
        }
        if (Transform* ct = copy->TransformToWrite())
        {
            Vec4 p = origin;
            // Item i sits lineHeight * i from the template on y, so with a height of 20 item 3 is
            // placed at origin.y + 60.
            p.y = origin.y + lineHeight * float(i);
            ct->SetPosition(p);
            copy->TransformChanged(true, nullptr);
        }
        copy->SetVisible(true, true);
    }
    // The frame is shown whenever a template and a slot exist, even when there are no items.
    OnlineShowNode(frameNode, true);
    return cloneCount;
}

void CFWorldNodeOnlineMenu::ApplySelectionColours()
{
    BehaviourStringOverlay* source = OmTextOf(OmNodeOf(templateNode));
    if (!source)
        return;
    float base[4];
    for (int i = 0; i < 4; ++i)
        base[i] = float(source->colour[i]) / 127.0f;
    const bool several = cloneCount > 1;
    for (int32_t i = 0; i < cloneCount; ++i)
    {
        BehaviourStringOverlay* text = OmTextOf(OmNodeOf(clones[i]));
        if (!text)
            continue;
        // Dimming needs more than one clone, a selectable slot, and an index other than the
        // selection, so a single item is never dimmed.
        const bool dimmed = several && slot && slot->selectable && i != slot->selection;
        float c[4];
        OnlineMenuItemColour(base, dimmed, c);
        text->AlterColourTo(c[0], c[1], c[2], c[3], 0.0f, 0, false);
    }
}

void CFWorldNodeOnlineMenu::Show()
{
    // The list is rebuilt from nothing; setting the flag makes the next ElementUpdate colour it.
    ClearClones();
    BuildList();
    selectionChanged = true;
    COnlineMenuNode::Show();
}

void CFWorldNodeOnlineMenu::Hide()
{
    // The button pointers are kept after hiding; RefreshButtons hides and drops them on the next
    // interface change.
    active = false;
    for (CFWorldNodeOnlineButton* b : buttons)
        if (b)
            b->Hide();
    ClearClones();
    OnlineShowNode(frameNode, false);
    COnlineMenuNode::Hide();
}

void CFWorldNodeOnlineMenu::ElementUpdate()
{
    if (!slot || !shown)
        return;
    // Each flag is cleared as it is consumed. A content change rebuilds the clones, but recolours
    // them only for a selectable slot.
    if (slot->flags & ONLINE_SLOT_CONTENT_CHANGED)
    {
        slot->flags &= ~ONLINE_SLOT_CONTENT_CHANGED;
        ClearClones();
        BuildList();
        if (slot->selectable)
            selectionChanged = true;
    }
    if (slot->flags & ONLINE_SLOT_SELECTION_CHANGED)
    {
        slot->flags &= ~ONLINE_SLOT_SELECTION_CHANGED;
        selectionChanged = true;
    }
    if (selectionChanged)
    {
        selectionChanged = false;
        ApplySelectionColours();
    }
}

void CFWorldNodeOnlineMenu::RefreshButtons()
{
    OnlineInterface* record = qOnlineGetInterface();
    if (!record)
        return;
    // The request is cleared only when a controller exists, so without one it stays pending.
    if (record->refreshRequest && controller)
    {
        controller->ResetChannel(-1, -1);
        record->refreshRequest = 0;
    }
    // With no interface change, only the bound buttons' timers advance.
    if (!record->interfaceChanged)
    {
        for (CFWorldNodeOnlineButton* b : buttons)
            if (b)
                b->ElementUpdate();
        return;
    }
    record->interfaceChanged = 0;
    // Every old button is hidden and unbound first, so a button the record no longer names
    // disappears.
    for (CFWorldNodeOnlineButton*& b : buttons)
    {
        if (b)
            b->Hide();
        b = nullptr;
    }
    // Id 0 is never bound, and a zero text key means the id has no button.
    for (int32_t id = 1; id < ONLINE_BUTTON_IDS; ++id)
    {
        if (!record->buttonTextKeys[id])
            continue;
        // An id whose channel finds no button stays unbound even though it has a key.
        buttons[id] = FindButton(channelIds[id]);
        if (!buttons[id])
            continue;
        const StringTableEntry* e = qOnlineFindStringEntry(record->buttonTextKeys[id]);
        buttons[id]->text = e ? e->text : nullptr;
        buttons[id]->Show();
    }
}

CFWorldNodeOnlineButton* CFWorldNodeOnlineMenu::FindButton(int32_t channel) const
{
    auto ownButton = [channel](const CFWorldNodeOnlineMenu* element) -> CFWorldNodeOnlineButton*
    {
        for (int32_t i = 0; i < element->childButtonCount; ++i)
            if (element->childButtons[i] && element->childButtons[i]->channelId == channel)
                return element->childButtons[i];
        return nullptr;
    };
    if (channel < 0)
        return nullptr;
    if (CFWorldNodeOnlineButton* own = ownButton(this))
        return own;
    // Failing its own, another element's button of the same channel.
    const CFMode_Online* mode = qOnlineGetOnlineMode();
    // The other elements are searched in slot order, and the first match wins.
    for (int32_t slot = 0; mode && slot < ONLINE_DISPLAY_SLOTS; ++slot)
    {
        COnlineMenuNode* other = mode->elements[slot];
        // The search skips empty slots, this element itself, and elements that are not menu
        // elements.
        if (!other || other == this || !other->IsA(CFWorldNodeOnlineMenu::ClassNameHash()))
            continue;
        if (CFWorldNodeOnlineButton* b = ownButton(static_cast<CFWorldNodeOnlineMenu*>(other)))
            return b;
    }
    return nullptr;
}

OnlineMenuInputFrame CFWorldNodeOnlineMenu::ReadInput()
{
    OnlineMenuInputFrame f = OnlineMenuNoInput();
    if (!controller)
        return f;
    for (int32_t id = 1; id < ONLINE_BUTTON_IDS; ++id)
    {
        if (channelIds[id] < 0)
            continue;
        // The first of pads 0 to 3 with an edge on the channel is recorded, and the later pads are
        // not checked.
        for (int32_t pad = 0; pad < 4; ++pad)
            if (controller->GetChannelEdge(channelIds[id], pad))
            {
                f.pressedPad[id] = pad;
                break;
            }
    }
    if (moveChannel >= 0)
    {
        f.moveValue = controller->GetChannelValue(moveChannel, -1);
        const int32_t pad = controller->GetLastUsedPad(moveChannel);
        // A negative last-used pad counts as pad 0.
        f.movePad = pad < 0 ? 0 : pad;
    }
    if (extraChannel >= 0)
    {
        f.extraValue = controller->GetChannelValue(extraChannel, -1);
        const int32_t pad = controller->GetLastUsedPad(extraChannel);
        f.extraPad = pad < 0 ? 0 : pad;
    }
    return f;
}

void CFWorldNodeOnlineMenu::HandleInput()
{
    OnlineInterface* record = qOnlineGetInterface();
    OnlineState* st = qOnlineGetOnlineState();
    static const uint32_t kNoButtons[ONLINE_BUTTON_IDS] = {};
    const OnlineMenuInputFrame frame = ReadInput();
    int32_t dir = 0, pad = 0;
    float extra = 0.0f;
    // Without a state record the allowed mask falls back to 1; without an interface record every
    // key is zero, so no button qualifies.
    pressedId = OnlineMenuChooseButton(frame, st ? st->allowedControllerMask : 1u,
                                       record ? record->buttonTextKeys : kNoButtons, &dir, &extra, &pad);
    // An id of 0 means nothing was pressed, so nothing is written.
    if (pressedId == 0)
        return;
    direction = dir;
    if (st)
        st->lastPressedController = pad;
    // The pressed bit is the button id, so id 3 sets 0x8; bits accumulate and are not cleared
    // here.
    if (record)
        record->pressedButtons |= 1u << pressedId;
    OnlineMenuHandleButton(record, pressedId, dir, extra, pad);
}

void RegisterOnlineNodeClasses()
{
    RegisterBehaviourClass("CFWorldNodeOnlineMenu", uint32_t(sizeof(CFWorldNodeOnlineMenu)), 4, 1,
                           CreateBehaviourOf<CFWorldNodeOnlineMenu>, true);
    RegisterBehaviourClass("CFWorldNodeOnlineButton", uint32_t(sizeof(CFWorldNodeOnlineButton)), 4, 1,
                           CreateBehaviourOf<CFWorldNodeOnlineButton>, true);
}
