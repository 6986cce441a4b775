// The global input mode and the menu input controller: button picking, routing and the button rules.
#include "framework/menu/MenuInputController.h"

#include <cmath>

#include "behaviours/ConditionExpression.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/controller/CController.h"
#include "framework/cursor/CCursor.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemContainer.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/SystemOverlayWatcher.h"
#include "framework/user/CUser.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuPage;
using tarsktech::framework::menu::MenuCursorList;
using tarsktech::framework::menu::MenuCursorUser;
using tarsktech::framework::menu::kMenuCursorUsers;

namespace
{
// The input mode starts at 2, and ResetMenuInputMode restores 2. The session state source is
// optional; without one SessionState() reads 0.
int32_t g_inputMode = 2;
int32_t (*g_sessionState)() = nullptr;

// At most this many local users are scanned.
constexpr int32_t kMaxLocalUsers = 8;

// The four rules of the common block, for buttons 0 and 4, 1 and 5, 6, and 7.
struct DialogRule
{
    // dialogId is the key of an int naming the message to show; 0 means no dialog.
    uint32_t dialogId;
    uint32_t gates[5];
};
// Indexed by RuleIndex.
const DialogRule kDialogRules[4] = {
    {0xBEE1064Eu, {0xA3073F14u, 0xF94E9141u, 0xDB59B314u, 0x22E0EA9Du, 0xA0595652u}},
    {0x304AD0A2u, {0x5278B598u, 0x0BBDFDFFu, 0xA80FCB73u, 0x3FF8F8A6u, 0x52AA3AECu}},
    {0xE812C3E9u, {0x665A94D5u, 0xEEAAABB3u, 0x6D35CA61u, 0xBB452EDDu, 0xB7BD6CA0u}},
    {0x66B91505u, {0x97251E59u, 0x1C59C70Du, 0x1E63B206u, 0xA65D3CE6u, 0x454E001Eu}},
};
// inUse is a bool key (default false) that switches the rule on. condition is the key of a
// ConditionExpression parameter.
struct ConditionRule
{
    uint32_t inUse;
    uint32_t condition;
    uint32_t gates[5];
};
const ConditionRule kConditionRules[4] = {
    {0x3285AA34u, 0xC6E96100u, {0x7FDA638Du, 0x0085D8CCu, 0xBB613312u, 0x42FA2862u, 0x59921FDFu}},
    {0x29FD53FBu, 0xD94ABE11u, {0x62C271B6u, 0x654BBE6Fu, 0xCE673DEEu, 0x608B38A8u, 0x3C5C797Cu}},
    {0x64E501B6u, 0xC45305B5u, {0xE67FA7CDu, 0xA295535Du, 0x5347CF72u, 0x767AF771u, 0xFB82944Eu}},
    {0x7F9DF879u, 0xDBF0DAA4u, {0xFB67B5F6u, 0xC75B35FEu, 0x2641C18Eu, 0x540BE7BBu, 0x9E4CF2EDu}},
};
// Page-enable bools of buttons 4 to 11.
const uint32_t kPageEnable4To11[8] = {0xF9101502u, 0xF56D106Fu, 0x285DF755u, 0x2420F238u,
                                      0x7F33187Au, 0xC508AD6Cu, 0x6DC3EA3Au, 0xFB9255C6u};
// The page's button lists: 6 to 11.
const uint32_t kPageButtonLists6To11[6] = {0x6342ADFCu, 0xC2F1AEEDu, 0x652DD08Bu,
                                           0x13814601u, 0x0347D76Bu, 0x4B88355Cu};

// The rule of a button: 0 and 4, 1 and 5, 6, 7; -1 for the rest.
int32_t RuleIndex(int32_t button)
{
    // Buttons 0 and 4 share a rule, as do 1 and 5. Buttons 2, 3 and 8 to 11 get -1, so they never
    // meet a dialog or a condition.
    switch (button)
    {
    case 0:
    case 4:
        return 0;
    case 1:
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
        return 3;
    default:
        return -1;
    }
}

int32_t SessionState()
{
    return g_sessionState ? g_sessionState() : 0;
}

bool GatesPass(CFEntityClass* data, const uint32_t gates[5], CUser* user)
{
    const int32_t state = GetFrameworkState();
    // Each gate bool defaults to true, which always passes. A gate set false passes only in its
    // case: gate 1 when the session state is not 1, gate 2 when a user is present and signed in,
    // gate 3 when the framework state is not 2, gate 4 when it is not 1. All four must pass, so
    // with gate 2 false and a null user the rule fails.
    return (MenuDataBool(data, gates[1], true) || SessionState() != 1) &&
           (MenuDataBool(data, gates[2], true) || (user && user->SignInState() != 0)) &&
           (MenuDataBool(data, gates[3], true) || state != 2) && (MenuDataBool(data, gates[4], true) || state != 1);
}

CFAction* PageButtonList(MenuPage* page, int32_t button, float value)
{
    CFEntityClass* data = page->Data();
    uint32_t hash = 0;
    // Button 0 prefers its own list and falls back to the list it shares with button 4. Buttons 1
    // and 5 share a list. Buttons 2 and 3 pick by sign, so a value of exactly 0 counts as
    // negative. Buttons 6 to 11 come from the table; any other button gets no list.
    switch (button)
    {
    case 0:
        if (CFAction* own = MenuActionList(data, 0x0218F5C0u))
            return own;
        hash = 0xB55022D0u;
        break;
    case 4:
        hash = 0xB55022D0u;
        break;
    case 1:
    case 5:
        hash = 0x14E321C1u;
        break;
    case 2:
        hash = value > 0.0f ? 0xB7D4234Eu : 0x7E9E5B00u;
        break;
    case 3:
        hash = value > 0.0f ? 0x8D65A9DFu : 0xE299D11Bu;
        break;
    default:
        if (button >= 6 && button <= 11)
            hash = kPageButtonLists6To11[button - 6];
        break;
    }
    return hash ? MenuActionList(data, hash) : nullptr;
}
} // namespace

int32_t GetMenuInputMode()
{
    return g_inputMode;
}

void SetMenuInputMode(int32_t mode)
{
    // Setting the same mode posts nothing. The notice carries 1 for any non-zero mode.
    if (mode == g_inputMode)
        return;
    g_inputMode = mode;
    InputModeChangedEvent changed;
    changed.mode = mode;
    PostIfChannel(MenuChannel, changed);
    InputNoticeEvent notice;
    notice.value = mode != 0 ? 1 : 0;
    PostIfChannel(EnrolmentChannel, notice);
}

void ResetMenuInputMode()
{
    // Resets without posting either event.
    g_inputMode = 2;
}

void SetMenuSessionStateSource(int32_t (*source)())
{
    g_sessionState = source;
}

MenuInputController::MenuInputController(EventChannel* channelIn, int32_t pool) : channel(channelIn)
{
    listener = CreateEventListener(pool, kDefaultListenerCapacity);
    if (listener)
    {
        listener->Subscribe<MoveSelectionRequest>(OnEvent, this);
        listener->Subscribe<ReplayButtonEvent>(OnEvent, this);
        listener->Subscribe<InputModeEvent>(OnEvent, this);
        listener->Subscribe<MenuInputLock>(OnEvent, this);
        listener->Subscribe<MenuInputChannelMask>(OnEvent, this);
        listener->Subscribe<FocusRequestEvent>(OnEvent, this);
        listener->Subscribe<CloseMenus>(OnEvent, this);
        listener->Subscribe<SystemMessageAnswered>(OnEvent, this);
        // The listener goes on DialogChannel and on its own channel. When the two are the same
        // channel it is added once.
        if (DialogChannel)
            DialogChannel->AddListener(listener, 0);
        if (channel && channel != DialogChannel)
            channel->AddListener(listener, 0);
    }
    // Starts the input delay at construction, so the first input waits kMenuInputDelay seconds.
    delay.Restart();
    // Cursor support is decided once, at construction.
    if (tarsktech::framework::menu::MenuCursorsEnabled())
        flags |= INPUT_CURSORS;
}

MenuInputController::~MenuInputController()
{
    // When listener creation failed there is nothing to detach.
    if (!listener)
        return;
    if (DialogChannel)
        DialogChannel->RemoveListener(listener);
    if (channel && channel != DialogChannel)
        channel->RemoveListener(listener);
    DestroyEventListener(listener);
    listener = nullptr;
}

bool MenuInputController::IsInputDelayActive()
{
    return (delay.flags & 0x2) && delay.ElapsedMilliseconds() < kMenuInputDelay * 1000.0f && !IsSystemOverlayActive();
}

bool MenuInputController::IsMasked(int32_t c) const
{
    for (int32_t i = 0; i < maskedCount; ++i)
        if (masked[i] == c)
            return true;
    return false;
}

void MenuInputController::UpdateReadiness(bool ready)
{
    // Restarting the delay every frame while a system overlay is up means input resumes only a
    // full delay after the overlay goes.
    if (IsSystemOverlayActive())
        delay.Restart();
    // Readiness is recomputed every frame. The handled flag costs exactly one frame.
    flags &= uint8_t(~INPUT_READY);
    if (flags & INPUT_HANDLED)
    {
        flags &= uint8_t(~INPUT_HANDLED); // never the frame after a handled button
        return;
    }
    // Ready needs: not blocked, the delay elapsed, the caller's ready flag, and an active top
    // page.
    if (!(flags & INPUT_BLOCKED) && delay.ElapsedMilliseconds() >= kMenuInputDelay * 1000.0f && ready && page &&
        page->state == tarsktech::framework::menu::kPageActive)
        flags |= INPUT_READY;
}

int32_t MenuInputController::Update(CUser* const* users, MenuPage* top, bool ready, int32_t inputMode)
{
    page = top;
    int32_t result = inputMode;
    // A modeResult of 2 means none is pending. A pending result overrides the caller's mode once
    // and is then cleared.
    if (modeResult != 2)
    {
        result = modeResult;
        modeResult = 2;
    }
    // With no first user, readiness is not even updated.
    if (!users || !users[0])
        return result;
    UpdateReadiness(ready);
    if (!(flags & INPUT_READY))
        return result;
    bool handled = false;
    // Order of precedence: a queued replay, then one focus request, then the pointer, then a key.
    // Each later step runs only when nothing earlier was handled, except that a replay and a focus
    // request can both run in one frame.
    if (flags & INPUT_REPLAY_PENDING)
    {
        HandleButton(replay.user, replay.button, replay.value);
        if (replay.modeResult != 2)
            result = replay.modeResult;
        flags &= uint8_t(~INPUT_REPLAY_PENDING);
        handled = true;
    }
    if (ProcessFocusRequest())
        handled = true;
    MenuCursorList cursors;
    if (flags & INPUT_CURSORS)
        GatherCursors(users, &cursors);
    MenuHeldButton key;
    const bool keyDown = !handled && FindKey(users, &key);
    if (!handled && (flags & INPUT_CURSORS))
        handled = PointerUpdate(&cursors, &result, keyDown);
    if (!handled && keyDown)
    {
        // Keys always work: the first one after the pointer left brings the highlight back, and a back
        // key goes through as well, so that it never needs a second press.
        const bool back = key.button == 1 || key.button == 5;
        if (ReclaimHighlight(key.user))
        {
            // Reclaiming the highlight sets the result to 0.
            result = 0;
            if (back)
                HandleButton(key.user, key.button, key.value);
            else
                flags |= INPUT_HANDLED;
        }
        else
            HandleButton(key.user, key.button, key.value);
    }
    // Pointer input reaches the page on every ready frame, even when something else was handled.
    if (page && (flags & INPUT_CURSORS))
        page->HandlePointerInput(&cursors);
    return result;
}

void MenuInputController::GatherCursors(CUser* const* users, MenuCursorList* out)
{
    out->count = 0;
    // Stops at the first null user, at 8 users or when the list is full. Non-local users are
    // skipped without taking a slot.
    for (int32_t u = 0; u < kMaxLocalUsers && users[u] && out->count < kMenuCursorUsers; ++u)
    {
        CUserLocal* user = AsLocalUser(users[u]);
        if (!user)
            continue;
        MenuCursorUser& e = out->users[out->count++];
        e.user = user;
        e.entry = &user->cursors;
        e.item = nullptr;
    }
}

namespace
{
// Shown, not locked: a cursor that may point (state bit 0 clear, bit 2 set).
bool IcActiveCursor(const CCursor* c)
{
    return c && !(c->state & CURSOR_LOCK_BIT) && (c->state & CURSOR_SHOWN);
}

// The item that the user of the entry's first cursor took through a focus change.
MenuItem* IcHeldItem(tarsktech::framework::menu::MenuItemContainer* items, const CursorEntry* entry)
{
    if (!entry || !entry->count || !entry->cursors[0])
        return nullptr;
    // The owner is compared as the cursor's user pointer turned into an integer against the item
    // state's ownerValue.
    const intptr_t owner = reinterpret_cast<intptr_t>(entry->cursors[0]->user);
    for (uint32_t i = 0; i < items->Count(); ++i)
    {
        MenuItem* item = items->At(i);
        if (item->Has(tarsktech::framework::menu::ITEM_OWNER_PENDING) && item->state->ownerValue == owner)
            return item;
    }
    return nullptr;
}

bool IcHeldByAnyone(MenuItem* item)
{
    return item->Has(tarsktech::framework::menu::ITEM_OWNER_PENDING);
}
} // namespace

bool MenuInputController::PointerUpdate(MenuCursorList* cursors, int32_t* mode, bool keyDown)
{
    if (!page || !page->items)
        return false;
    tarsktech::framework::menu::MenuItemContainer* items = page->items;
    MenuItem* found = nullptr;
    bool held = false;
    // Held items are found first and claim their user's slot, so that user is not hit-tested
    // below. found takes the first such item in user order.
    for (int32_t u = 0; u < cursors->count; ++u)
        if (MenuItem* item = IcHeldItem(items, cursors->users[u].entry))
        {
            cursors->users[u].item = item;
            found = found ? found : item;
            held = true;
        }
    for (int32_t u = 0; u < cursors->count; ++u)
    {
        MenuCursorUser& e = cursors->users[u];
        if (e.item || !e.entry)
            continue;
        // A user whose cursors are all hidden or locked keeps no item.
        bool anyActive = false;
        for (uint32_t c = 0; c < e.entry->count && c < kCursorEntryCapacity; ++c)
            anyActive = anyActive || IcActiveCursor(e.entry->cursors[c]);
        if (!anyActive)
            continue;
        for (uint32_t i = 0; i < items->Count(); ++i)
        {
            MenuItem* item = items->At(i);
            // Items held by any user, hidden items and items without regions or state are never
            // hovered. Locked items are hovered only when the container allows a locked highlight.
            if (!item->cursorRegions || !item->state || IcHeldByAnyone(item) || item->IsHidden())
                continue;
            if (item->IsLocked() && !(items->flags & tarsktech::framework::menu::CONTAINER_LOCKED_HIGHLIGHT))
                continue;
            for (uint32_t c = 0; c < e.entry->count && c < kCursorEntryCapacity; ++c)
            {
                CCursor* cursor = e.entry->cursors[c];
                if (!cursor)
                    continue;
                const bool hit = item->cursorRegions->set.IsHit(0, cursor, 0);
                if (cursor->IsShown())
                {
                    // frameTarget is only ever raised here, to 2 on a hit; the 0 for a miss never
                    // lowers it.
                    const uint32_t level = hit ? 2u : 0u;
                    if (cursor->frameTarget < level)
                        cursor->frameTarget = level;
                    cursor->frameFlag &= uint8_t(~0x1);
                }
                if (hit)
                    e.item = item; // the later of overlapping items wins
            }
        }
        // found is the first user's item in list order; later users do not replace it.
        if (e.item && !found)
            found = e.item;
    }
    bool pressed = false;
    for (int32_t u = 0; u < cursors->count && !pressed; ++u)
    {
        const CursorEntry* entry = cursors->users[u].entry;
        for (uint32_t c = 0; entry && c < entry->count && c < kCursorEntryCapacity && !pressed; ++c)
            if (CCursor* cursor = entry->cursors[c])
            {
                // Each cursor owns six channels from index*6, and a press is an edge on the first
                // or second of them. Example: index 2 checks channels 12 and 13; a negative index
                // uses 0 and 1.
                const int32_t base = (cursor->index > 0 ? cursor->index : 0) * 6;
                pressed = cursor->GetChannelEdge(base + 1) != 0 || cursor->GetChannelEdge(base) != 0;
            }
    }
    // A press over nothing takes the highlight away too, so that the click's select finds no item rather
    // than the one the keys left highlighted; unless a key went down with it, as the pointer may share the
    // keys' channels, and a resting pointer must not eat the keys.
    if (pressed && !found && keyDown)
        pressed = false;
    // The highlight changes when the hovered item differs from last frame's, or on a press over an
    // item that is not highlighted. Example: moving off every item clears the highlight and sets
    // mode 1.
    if (found != lastHovered || (pressed && found != items->highlighted))
    {
        items->SetHighlightedDirect(found);
        *mode = 1;
        lastHovered = found;
        return true;
    }
    // With no change, the frame still counts as handled while some item is held.
    return held;
}

bool MenuInputController::FindKey(CUser* const* users, MenuHeldButton* out)
{
    for (int32_t u = 0; u < kMaxLocalUsers && users[u]; ++u)
    {
        CUserLocal* user = AsLocalUser(users[u]);
        CController* controller = user ? user->controllerA : nullptr;
        if (!controller)
            continue;
        // Of the two axes only the larger deflection counts; channel 3 when they are equal.
        const int32_t quietAxis =
            std::fabs(controller->GetValue(2, 0)) > std::fabs(controller->GetValue(3, 0)) ? 3 : 2;
        // The lowest channel with an edge wins, and an earlier user wins over a later one. Masked
        // channels never fire.
        for (int32_t c = 0; c < kMenuButtonCount; ++c)
        {
            if (c == quietAxis || IsMasked(c) || controller->GetEdge(c, 0) == 0)
                continue;
            *out = MenuHeldButton{user, c, controller->GetValue(c, 0), 2};
            return true; // one button per frame
        }
    }
    return false;
}

bool MenuInputController::ReclaimHighlight(CUser* user)
{
    // Acts only when nothing is highlighted and the user is local.
    if (!page || !page->items || page->items->highlighted || !AsLocalUser(user))
        return false;
    tarsktech::framework::menu::MenuItemContainer* items = page->items;
    auto usable = [items](MenuItem* item)
    { return item && items->Contains(item) && items->MayHighlight(item) && !item->IsCursorOnly(); };
    MenuItem* target = nullptr;
    // Candidates in order: last highlighted, default, first. The first usable one wins.
    for (MenuItem* candidate : {items->lastHighlighted, items->defaultItem, items->firstItem})
        if (!target && usable(candidate))
            target = candidate;
    if (!target)
        return false;
    items->SetHighlightedDirect(target);
    return true;
}

bool MenuInputController::IsButtonEnabledOnPage(MenuPage* p, int32_t button, float value)
{
    if (!p)
        return false;
    uint32_t hash = 0;
    // Button 1 has no page key, so it is never enabled on the page. Any missing key reads false.
    if (button == 0)
        hash = 0x54B4F3DAu;
    else if (button >= 4 && button <= 11)
        hash = kPageEnable4To11[button - 4];
    else if (button == 3)
        hash = value > 0.0f ? 0x67942DD9u : 0xAB1B3174u;
    else if (button == 2)
        hash = value > 0.0f ? 0x2F8429D7u : 0x0D1BFB61u;
    return hash && MenuDataBool(p->Data(), hash, false);
}

void MenuInputController::HandleButton(CUser* user, int32_t button, float value)
{
    // Marked handled before anything else, so even a press with no page skips the next frame.
    flags |= INPUT_HANDLED;
    if (!page)
        return;
    // A non-zero return from the page's own handler ends it here, before any dialog or rule.
    if (page->HandleInput(user, button, value) != 0)
        return;
    const bool enabled = IsButtonEnabledOnPage(page, button, value);
    if (DialogBinding(user, button, value, enabled))
        return;
    if (ButtonCondition(user, button, enabled) == 1)
        ActivateButton(user, button, value, enabled);
}

// The row whose rules apply: the highlighted item's for a usable user and a button the page leaves to it.
static CFEntityClass* RuleRow(MenuPage* page, CUser* user, bool enabledOnPage, MenuItem** owner)
{
    // The highlighted item's row applies only for a local user and a button the page does not
    // enable. Otherwise the page's row applies.
    MenuItem* item = AsLocalUser(user) && !enabledOnPage ? page->HighlightedItem() : nullptr;
    *owner = item;
    return item ? item->Data() : page->Data();
}

bool MenuInputController::DialogBinding(CUser* user, int32_t button, float value, bool enabledOnPage)
{
    // Lets a button replayed after an accepted dialog through without asking again.
    if (flags & INPUT_SKIP_BINDING)
    {
        flags &= uint8_t(~INPUT_SKIP_BINDING); // the replayed button passes once
        return false;
    }
    const int32_t rule = RuleIndex(button);
    if (rule < 0)
        return false;
    MenuItem* owner = nullptr;
    CFEntityClass* data = RuleRow(page, user, enabledOnPage, &owner);
    if (!GatesPass(data, kDialogRules[rule].gates, user))
        return false;
    const int32_t dialogId = MenuDataInt(data, kDialogRules[rule].dialogId, 0);
    if (!dialogId)
        return false;
    ShowSystemMessage show;
    show.user = user;
    show.messageId = dialogId;
    PostIfChannel(DialogChannel, show);
    // The button is kept in dialogPending so that an accepting answer in OnEvent can replay it.
    dialogPending = MenuHeldButton{user, button, value, 2};
    flags |= INPUT_DIALOG_WAIT;
    return true;
}

int32_t MenuInputController::ButtonCondition(CUser* user, int32_t button, bool enabledOnPage)
{
    const int32_t rule = RuleIndex(button);
    // Every way out except the expression itself returns 1, which allows the button: no rule, rule
    // not in use, gates failing, or no expression.
    if (rule < 0)
        return 1;
    MenuItem* owner = nullptr;
    CFEntityClass* data = RuleRow(page, user, enabledOnPage, &owner);
    if (!MenuDataBool(data, kConditionRules[rule].inUse, false) || !GatesPass(data, kConditionRules[rule].gates, user))
        return 1;
    auto* expression = static_cast<ConditionExpression*>(FrameworkDataParam(data, kConditionRules[rule].condition));
    if (!expression)
        return 1;
    // The acting user is written into the record before the test, so the expression can see who
    // pressed.
    MenuUserRecord* record = owner ? owner->user : page->userRecord;
    if (record && user)
        record->actingUser = user;
    FrameworkActionContext context;
    context.node = owner ? owner->node : page->node;
    context.user = record;
    return TestConditionExpression(expression, &context) ? 1 : 0;
}

void MenuInputController::ActivateButton(CUser* user, int32_t button, float value, bool enabledOnPage)
{
    MenuItem* item = AsLocalUser(user) ? page->HighlightedItem() : nullptr;
    CFWorldNode* node = page->node;
    MenuUserRecord* record = page->userRecord;
    CFAction* list = nullptr;
    if (item && !enabledOnPage)
    {
        // Buttons 0, 4, 6 and 7 on an item that is locked or has no state post
        // ItemLockedPressEvent and do nothing else.
        if ((button == 0 || button == 4 || button == 6 || button == 7) && (!item->state || item->IsLocked()))
        {
            ItemLockedPressEvent locked;
            locked.item = item;
            if (channel)
                channel->Post(&locked, 1);
            return;
        }
        const tarsktech::framework::menu::MenuButtonList own = item->GetButtonActionList(button, value);
        // An item with no list for the button runs nothing; it does not fall back to the page's
        // list.
        if (!own.list)
            return;
        // The select event is posted before the list runs.
        if (own.select)
        {
            ItemSelectedEvent selected;
            selected.item = item;
            if (channel)
                channel->Post(&selected, 1);
        }
        list = own.list;
        node = item->node;
        record = item->user;
    }
    else
        list = PageButtonList(page, button, value);
    // Nothing runs without both a list and a record.
    if (list && record)
        record->RunList(list, node, user);
}

bool MenuInputController::ProcessFocusRequest()
{
    if (!focusCount || !page || !page->items)
        return false;
    // Requests are served first in, first out, one per Update. Each is removed before it is acted
    // on.
    const MenuFocusRequest r = focus[0];
    for (int32_t i = 1; i < focusCount; ++i)
        focus[i - 1] = focus[i];
    --focusCount;
    tarsktech::framework::menu::MenuItemContainer* items = page->items;
    if (!items->Contains(r.item))
        return true; // an item of another page: the request is spent
    MenuItem* highlighted = items->highlighted;
    // Kind 1 highlights the item and notifies only when asked. Any other kind acts only on the
    // highlighted item: it always notifies, then clears the highlight.
    if (r.kind == 1)
    {
        if (highlighted != r.item)
            items->SetHighlightedDirect(r.item);
        if (r.notify == 1)
        {
            FocusChangedEvent e;
            e.item = r.item;
            e.kind = 1;
            e.user = r.user;
            if (channel)
                channel->Post(&e, 1);
        }
    }
    else if (highlighted == r.item)
    {
        FocusChangedEvent e;
        e.item = r.item;
        e.kind = 0;
        e.user = r.user;
        if (channel)
            channel->Post(&e, 1);
        items->SetHighlightedDirect(nullptr);
    }
    return true;
}

void MenuInputController::DropItems(Sector* const* sectors, uint32_t count)
{
    // Walks backwards so removing an entry does not skip the next one. A request is dropped when
    // its item has no valid node or its node's sector is in the list.
    for (int32_t i = focusCount; i-- > 0;)
    {
        CFWorldNode* n = focus[i].item ? focus[i].item->node : nullptr;
        Sector* s = n && n->IsValid() ? n->NodeSector() : nullptr;
        bool drop = !s;
        for (uint32_t k = 0; k < count && !drop; ++k)
            drop = sectors[k] == s;
        if (!drop)
            continue;
        for (int32_t j = i + 1; j < focusCount; ++j)
            focus[j - 1] = focus[j];
        --focusCount;
    }
}

// Static callback; owner is the controller passed at Subscribe.
void MenuInputController::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* self = static_cast<MenuInputController*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == MoveSelectionRequest::TypeId())
        self->modeResult = 0;
    else if (type == ReplayButtonEvent::TypeId())
    {
        const auto* e = static_cast<const ReplayButtonEvent*>(event);
        if (!AsLocalUser(e->user))
            return;
        self->replay = MenuHeldButton{e->user, e->button, e->value, e->modeResult};
        self->flags |= INPUT_REPLAY_PENDING;
    }
    else if (type == InputModeEvent::TypeId())
        self->modeResult = static_cast<const InputModeEvent*>(event)->mode;
    else if (type == MenuInputLock::TypeId())
    {
        // A release decrements the count and anything else increments it. Input is blocked while
        // the count is at least 1. The clamp after the check stops extra releases from piling up:
        // a release at 0 goes to -1, unblocks, then becomes 0.
        if (static_cast<const MenuInputLock*>(event)->release == 1)
            --self->blockCount;
        else
            ++self->blockCount;
        if (self->blockCount >= 1)
            self->flags |= INPUT_BLOCKED;
        else
            self->flags &= uint8_t(~INPUT_BLOCKED);
        if (self->blockCount < 0)
            self->blockCount = 0;
    }
    else if (type == MenuInputChannelMask::TypeId())
    {
        const auto* e = static_cast<const MenuInputChannelMask*>(event);
        if (e->mask)
        {
            // A channel is masked at most once and only while there is room. Unmasking moves the
            // last entry into the freed slot, so order is not kept.
            if (!self->IsMasked(e->channel) && self->maskedCount < kMaxMaskedChannels)
                self->masked[self->maskedCount++] = e->channel;
            return;
        }
        for (int32_t i = 0; i < self->maskedCount; ++i)
            if (self->masked[i] == e->channel)
            {
                self->masked[i] = self->masked[--self->maskedCount];
                break;
            }
    }
    else if (type == FocusRequestEvent::TypeId())
    {
        const auto* e = static_cast<const FocusRequestEvent*>(event);
        auto* item = static_cast<MenuItem*>(e->item);
        if (!AsLocalUser(e->user) || !item)
            return;
        // A repeat of the same user, item and kind is ignored. The same user and item with a
        // different kind drops the older request and queues the new one at the end.
        for (int32_t i = 0; i < self->focusCount; ++i)
        {
            MenuFocusRequest& r = self->focus[i];
            if (r.user != e->user || r.item != item)
                continue;
            if (r.kind == e->kind)
                return;
            for (int32_t j = i + 1; j < self->focusCount; ++j)
                self->focus[j - 1] = self->focus[j];
            --self->focusCount;
            break;
        }
        // When the queue is full the new request is lost.
        if (self->focusCount < kMaxFocusRequests)
            self->focus[self->focusCount++] = MenuFocusRequest{e->user, item, e->kind, e->notify};
    }
    else if (type == CloseMenus::TypeId())
        self->lastHovered = nullptr;
    else if (type == SystemMessageAnswered::TypeId())
    {
        if (!(self->flags & INPUT_DIALOG_WAIT))
            return;
        // Answer 0 replays the held button with the dialog skipped. Any answer ends the wait.
        if (static_cast<const SystemMessageAnswered*>(event)->answer == 0)
        {
            self->replay = self->dialogPending;
            self->flags |= INPUT_REPLAY_PENDING | INPUT_SKIP_BINDING;
        }
        self->flags &= uint8_t(~INPUT_DIALOG_WAIT);
    }
}
