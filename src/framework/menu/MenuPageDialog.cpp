// The dialog box page: its buttons, their texts and availability, and the default highlight.
#include "framework/menu/MenuPageDialog.h"

#include <cstring>
#include <initializer_list>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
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
// Sets up and fills the dialog page's title, message and four buttons. Initialise finds, for each
// button, either a menu item or an alternative display, plus the node that shows its text.
// Configure then writes the texts, marks buttons available, links the available item buttons as
// neighbours and highlights a default one. HandleInput turns back input into selecting the last
// available button. The helpers find a node's string overlay and feed the page's text source into
// the overlays' markup variables through the page's variableText buffer.
BehaviourStringOverlay* DpStringOverlay(CFWorldNode* node)
{
    if (!node || !node->IsValid())
        return nullptr;
    CFBehaviour* b = node->FirstBehaviourOfKind(BK_OVERLAY);
    return b && b->IsA(BehaviourStringOverlay::ClassNameHash()) ? static_cast<BehaviourStringOverlay*>(b)
                                                                : nullptr;
}

// Visits every child but keeps only the first one that has a string overlay. A null or invalid
// node, such as a holder that MenuDataNode did not find, gives null.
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

// An overlay calls this for a markup variable; owner is the page that DpHookVariables stored.
// Without a text source it returns null.
const char16_t* DpVariable(BehaviourStringOverlay*, uint32_t id, uint32_t maxLength, const char16_t*, uint32_t,
                           void* owner)
{
    auto* page = static_cast<MenuPage_DialogPage*>(owner);
    if (!page->textSource)
        return nullptr;
    constexpr uint32_t room = sizeof(page->variableText) / sizeof(page->variableText[0]);
    // room is 128. With maxLength 20, capacity is 21; with maxLength 0, or 127 or more, capacity
    // is the whole 128.
    const uint32_t capacity = maxLength && maxLength + 1 < room ? maxLength + 1 : room;
    page->variableText[0] = 0;
    const int32_t n = page->textSource(id, page->textContext, page->variableText, capacity);
    if (n <= 0)
        return nullptr;
    // The terminator goes after the n characters, or at capacity-1 when n reaches capacity. For
    // example, n = 21 with capacity 21 ends the text at index 20.
    page->variableText[uint32_t(n) < capacity ? n : capacity - 1] = 0;
    return page->variableText;
}

// The display's variables read the page's text source, or the shared source when it has none.
void DpHookVariables(CFWorldNode* display, MenuPage_DialogPage* page)
{
    if (BehaviourStringOverlay* overlay = DpStringOverlay(display))
    {
        // A page with no source clears any hook set earlier, so the overlay stops calling back
        // into the page.
        overlay->variableCallback = page->textSource ? DpVariable : nullptr;
        overlay->variableUser = page->textSource ? page : nullptr;
    }
}

// The text from its table, else from "Framework_Strings"; a missing key clears the display.
void DpShowText(CFWorldNode* display, DialogPageText text)
{
    BehaviourStringOverlay* overlay = DpStringOverlay(display);
    if (!overlay)
        return;
    if (!text.key)
    {
        // A key of 0 blanks the display, whatever the table is.
        overlay->SetText(u"");
        return;
    }
    // The hash is computed once, on the first call.
    static const uint32_t kFrameworkStrings = qkNameHash("Framework_Strings");
    overlay->SetTextFromId(text.table ? text.table : kFrameworkStrings, text.key);
}
} // namespace

MenuPage_DialogPage::MenuPage_DialogPage(CFWorldNode* nodeIn) : MenuPage(nodeIn) {}

void MenuPage_DialogPage::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channelIn,
                                     void* extra, int32_t poolIn)
{
    // The base Initialise runs first, so items exists when Configure later uses it.
    MenuPage::Initialise(menu, record, channelIn, extra, poolIn);
    CFEntityClass* data = Data();
    // Without data, separate texts defaults to off and buttons-as-items defaults to on.
    const bool separate = MenuDataBool(data, kDialogPageSeparateTexts, false);
    const bool asItems = MenuDataBool(data, kDialogPageButtonsAreItems, true);
    for (int32_t i = 0; i < 4; ++i)
    {
        Button& b = buttons[i];
        // Every button starts unavailable, with no nodes; Configure decides availability later.
        b = Button{0, nullptr, nullptr, nullptr};
        CFWorldNode* holder = nullptr;
        if (asItems)
        {
            // In item mode, altDisplay stays null; in the other mode, item stays null. Configure
            // branches on b.item to tell the two apart.
            holder = MenuDataNode(data, kDialogPageButtonItems[i], node);
            b.item = ItemOfNode(holder);
        }
        else
            b.altDisplay = holder = MenuDataNode(data, kDialogPageAltDisplays[i], node);
        // Without separate text displays, the text node is the holder's first child that has a
        // string overlay. This is null when there is no holder.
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

int32_t MenuPage_DialogPage::HandleInput(CUser* user, int32_t button, float value)
{
    // Buttons 1 and 5 pick the highest available button. For example, with buttons 0 and 2
    // available, 2 is posted on DialogChannel. With none available, the input falls through to the
    // base page.
    if (button == 1 || button == 5)
        for (int32_t i = 3; i >= 0; --i)
            if (buttons[i].available)
            {
                DialogButtonSelected selected;
                selected.button = i;
                PostIfChannel(DialogChannel, selected);
                return 1;
            }
    return MenuPage::HandleInput(user, button, value);
}

void MenuPage_DialogPage::Configure(const DialogPageContent& content, intptr_t a, intptr_t b,
                                    int32_t defaultButton, CUser* user)
{
    CFEntityClass* data = Data();
    valueA = a;
    valueB = b;
    // The variables' context is the user when one is given; otherwise it is the value b.
    textContext = user ? static_cast<const void*>(user) : reinterpret_cast<const void*>(b);
    for (CFWorldNode* display :
         {MenuDataNode(data, kDialogPageTitleDisplay, node), MenuDataNode(data, kDialogPageMessageDisplay, node)})
        DpHookVariables(display, this);
    // Button text displays are hooked as well as the title and message; a null display is skipped
    // inside DpStringOverlay.
    for (const Button& button : buttons)
        DpHookVariables(button.textDisplay, this);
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
        // Availability needs nonzero table and key values. A text {0, key} is still shown, from
        // "Framework_Strings", but leaves the button unavailable.
        b.available = b.textDisplay && text.table && text.key ? 1 : 0;
        if (!b.item)
        {
            if (CFWorldNode* alt = b.altDisplay; alt && alt->IsValid())
                if (auto* o = static_cast<BehaviourOverlay*>(alt->FirstBehaviourOfKind(BK_OVERLAY)))
                    o->AlterAlphaTo(b.available ? 127.0f : 0.0f, 0.0f, 0, false);
        }
        else if (b.available)
        {
            // A hidden item is shown only while the container is active and the previous available
            // item is visible.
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
    // The page's first button-mapping slot is shown only when at least one dialog button is
    // available. This is written only in item mode, and only when the data row has that field.
    if (MenuDataBool(data, kDialogPageButtonsAreItems, true))
        if (void* at = FrameworkDataParam(data, kPageFirstButtonShownParam))
        {
            const uint8_t shown = any ? 1 : 0;
            std::memcpy(at, &shown, 1);
        }
    // A question that names no player (the storage's) is answered by the player at the keyboard: the
    // first local user's keys reach the default button.
    if (!user)
        if (UserManager* users = GetUserManager())
            if (PoolVector<CUserLocal*>* locals = users->GetFirstUser(); locals && !locals->Empty())
                user = (*locals)[0];
    // With a nonzero menu input mode, or no user found, nothing is highlighted.
    if (GetMenuInputMode() != 0 || !user)
        return;
    // The requested default is kept only when it is in range and available; otherwise the first
    // available button wins. For example, a default of 3 with only buttons 1 and 2 available picks
    // 1.
    int32_t chosen =
        defaultButton >= 0 && defaultButton < 4 && buttons[defaultButton].available ? defaultButton : -1;
    for (int32_t i = 0; i < 4 && chosen < 0; ++i)
        if (buttons[i].available)
            chosen = i;
    if (chosen < 0)
        return;
    // Only an item button is highlighted, and only for a local user.
    if (buttons[chosen].item && items && AsLocalUser(user))
        items->SetHighlighted(buttons[chosen].item, user, kDirectionNone);
}

} // namespace tarsktech::framework::menu
