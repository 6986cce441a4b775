// The dialog box page: its buttons, their texts and availability, and the default highlight.
#include "framework/menu/MenuPageDialog.h"

#include <cstring>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/user/CUser.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace tarsktech::framework::menu
{
namespace
{
BehaviourStringOverlay* DpStringOverlay(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    return b && b->IsA(BehaviourStringOverlay::ClassNameHash()) ? static_cast<BehaviourStringOverlay*>(b)
                                                                : nullptr;
}

CFWorldNode* DpFirstTextChild(CFWorldNode* node)
{
    CFWorldNode* found = nullptr;
    if (node && node->IsValid())
        ForEachChildNode(node,
                         [&](CFWorldNode* child)
                         {
                             if (!found && DpStringOverlay(child))
                                 found = child;
                         });
    return found;
}

// The text from its table, else from "Framework_Strings"; a missing key clears the display.
void DpShowText(CFWorldNode* display, DialogPageText text)
{
    BehaviourStringOverlay* overlay = DpStringOverlay(display);
    if (!overlay)
        return;
    if (!text.key)
    {
        overlay->SetText(u"");
        return;
    }
    static const uint32_t kFrameworkStrings = qkNameHash("Framework_Strings");
    overlay->SetTextFromId(text.table ? text.table : kFrameworkStrings, text.key);
}
} // namespace

MenuPage_DialogPage::MenuPage_DialogPage(CFWorldNode* nodeIn) : MenuPage(nodeIn) {}

void MenuPage_DialogPage::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                     void* extra, int32_t poolIn)
{
    MenuPage::Initialise(menu, record, channelIn, extra, poolIn);
    CFEntityClass* data = Data();
    const bool separate = MenuDataBool(data, kDialogPageSeparateTexts, false);
    const bool asItems = MenuDataBool(data, kDialogPageButtonsAreItems, true);
    for (int32_t i = 0; i < 4; ++i)
    {
        Button& b = buttons[i];
        b = Button{0, nullptr, nullptr, nullptr};
        CFWorldNode* holder = nullptr;
        if (asItems)
        {
            holder = MenuDataNode(data, kDialogPageButtonItems[i], node);
            b.item = ItemOfNode(holder);
        }
        else
            b.altDisplay = holder = MenuDataNode(data, kDialogPageAltDisplays[i], node);
        b.textDisplay =
            separate ? MenuDataNode(data, kDialogPageTextDisplays[i], node) : DpFirstTextChild(holder);
    }
}

void MenuPage_DialogPage::SetCaller(int32_t a, int32_t b)
{
    callerA = a;
    callerB = b;
}

int32_t MenuPage_DialogPage::IsButtonAvailable(int32_t index) const
{
    return index >= 0 && index < 4 ? buttons[index].available : 0;
}

void MenuPage_DialogPage::Configure(const DialogPageContent& content, intptr_t, intptr_t,
                                    int32_t defaultButton, CUser* user)
{
    CFEntityClass* data = Data();
    DpShowText(MenuDataNode(data, kDialogPageTitleDisplay, node), content.title);
    DpShowText(MenuDataNode(data, kDialogPageMessageDisplay, node), content.message);
    // The button items drop their highlight: only an available button is highlighted again.
    for (const Button& b : buttons)
        if (b.item && items && items->highlighted == b.item)
        {
            b.item->OnUnhighlight(0);
            items->highlighted = nullptr;
        }
    MenuItem* previous = nullptr;
    bool any = false;
    for (int32_t i = 0; i < 4; ++i)
    {
        Button& b = buttons[i];
        const DialogPageText& text = content.buttons[i];
        DpShowText(b.textDisplay, text);
        b.available = b.textDisplay && text.table && text.key ? 1 : 0;
        if (!b.item)
        {
            if (CFWorldNode* alt = b.altDisplay; alt && alt->IsValid())
                if (auto* o = static_cast<BehaviourOverlay*>(alt->FirstBehaviourOfKind(BK_OVERLAY)))
                    o->AlterAlphaTo(b.available ? 127.0f : 0.0f, 0.0f, 0, false);
        }
        else if (b.available)
        {
            if (items && (items->flags & CONTAINER_ACTIVE) && b.item->IsHidden() &&
                (!previous || !previous->IsHidden()))
                b.item->Show();
            if (items && previous)
                items->SetNeighbour(previous, kDirectionLeft, b.item);
            if (items)
                items->firstItem = items->FindFirstItem();
            previous = b.item;
        }
        any = any || b.available;
    }
    if (MenuDataBool(data, kDialogPageButtonsAreItems, true))
        if (void* at = FrameworkDataParam(data, kPageFirstButtonShownParam))
        {
            const uint8_t shown = any ? 1 : 0;
            std::memcpy(at, &shown, 1);
        }
    if (GetMenuInputMode() != 0 || !user)
        return;
    int32_t chosen =
        defaultButton >= 0 && defaultButton < 4 && buttons[defaultButton].available ? defaultButton : -1;
    for (int32_t i = 0; i < 4 && chosen < 0; ++i)
        if (buttons[i].available)
            chosen = i;
    if (chosen < 0)
        return;
    if (buttons[chosen].item && items && AsLocalUser(user))
        items->SetHighlighted(buttons[chosen].item, user, kDirectionNone);
}

} // namespace tarsktech::framework::menu
