// The name entry over the host's text input.
#include "game/app/NameEntry.h"

#include <cstring>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuSystemRegistry.h"
#include "game/core/GameState.h"
#include "game/play/GameScriptHelpers.h"
#include "game/progress/ProfileBlock.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/script/SceneScriptParams.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
// The control units the host's text queue delivers for Backspace, Return and Escape;
// NameEntryApply compares each typed unit against them before any glyph check.
constexpr char16_t kNeBackspace = 8, kNeReturn = 13, kNeEscape = 27;

// The entry open over a page: the action that runs it every frame, the label that shows the name, the menu
// it holds still.
struct NeOpen
{
    CFActionListEntry* action = nullptr;
    CFWorldNode* label = nullptr;
    uint32_t labelTextId = 0;
    MenuSystem* menu = nullptr; // paused by the entry; null when it was paused already
    NameEntryText typed;
};
// Only one entry is open at a time, and its action field is what marks it open; every reset
// assigns a fresh NeOpen, so the label, text id, menu, text and both flags all go back to empty
// together.
NeOpen g_entry;

// The game state's profile record is preferred, with GetGameProfile's as the fallback; both can be
// null, and NeOpenOver then refuses to open.
ProfileSaveRecord* NeProfile()
{
    ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord();
    return profile ? profile : GetGameProfile();
}

// The node's first child that shows a text.
CFWorldNode* NeLabelOf(CFWorldNode* node)
{
    // Walks the children in sibling order and takes the first whose menu overlay is a string
    // overlay; a null node or no such child gives null, and NeShow and NeClose then leave the
    // label alone.
    for (CFWorldNode* c = node ? CFWorldNode::FromLink(node->FirstChild()) : nullptr; c;
         c = CFWorldNode::FromLink(c->NextSibling()))
        if (dynamic_cast<BehaviourStringOverlay*>(GetNodeMenuOverlay(c)))
            return c;
    return nullptr;
}

// The menu whose page is on top in the sector.
MenuSystem* NeMenuOf(Sector* sector)
{
    // Registry entries are checked in order, so if two menus have their top page in this sector
    // the earlier entry wins; no registry or no sector gives null.
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && sector && i < registry->count; ++i)
        if (MenuSystem* menu = registry->entries[i].menu)
            if (tarsktech::framework::menu::MenuPage* top = menu->GetTopPage();
                top && top->node && top->node->NodeSector() == sector)
                return menu;
    return nullptr;
}

// Used before unpausing a stale entry's menu, since that menu may have been destroyed with its
// page; it compares pointers only and never dereferences the menu.
bool NeIsRegistered(const MenuSystem* menu)
{
    MenuSystemRegistry* registry = GetMenuSystemRegistry();
    for (uint32_t i = 0; registry && i < registry->count; ++i)
        if (registry->entries[i].menu == menu)
            return true;
    return false;
}

void NeShow(bool caret)
{
    if (!g_entry.label)
        return;
    // The caret is a trailing underscore shown while typing: typed "Ann" shows "Ann_", and the
    // close shows "Ann".
    const std::u16string shown = g_entry.typed.text + (caret ? u"_" : u"");
    SetMenuWideText(shown.c_str(), g_entry.label);
}

void NeClose()
{
    // Host text input stops first, so no more units queue once the entry is gone; only a menu this
    // entry paused itself is unpaused.
    plInputTextEnd();
    if (g_entry.menu)
        g_entry.menu->SetPaused(0);
    // The label keeps an accepted name; otherwise it says again what it said.
    if (g_entry.label && (!g_entry.typed.accepted || g_entry.typed.text.empty()))
        SetMenuTextById(g_entry.labelTextId, g_entry.label);
    else
        NeShow(false);
    g_entry = NeOpen();
}

bool NeOpenOver(CFActionListEntry* action)
{
    CFWorldNode* node = ScriptContextNode(action);
    Sector* sector = ScriptPageSector(action);
    ProfileSaveRecord* profile = NeProfile();
    if (!node || !sector || !profile)
    {
        qkLog("name entry: no page or no profile to type a name for; the keyboard stays shut\n");
        return false;
    }
    if (g_entry.action)
    {
        // An entry whose action stopped running: its page went away, maybe with its menu and label.
        plInputTextEnd();
        if (g_entry.menu && NeIsRegistered(g_entry.menu))
            g_entry.menu->SetPaused(0);
        // The stale entry is cleared before the new one is filled, so its text and its accepted or
        // cancelled flags cannot carry over.
        g_entry = NeOpen();
    }
    g_entry.action = action;
    g_entry.label = NeLabelOf(node);
    // The label's text id is kept so that a cancelled or empty entry can put the original text
    // back on close.
    if (auto* label = dynamic_cast<BehaviourStringOverlay*>(GetNodeMenuOverlay(g_entry.label)))
        g_entry.labelTextId = label->textId;
    // A menu that was already paused stays out of g_entry.menu, so closing never unpauses
    // something this entry did not pause.
    if (MenuSystem* menu = NeMenuOf(sector); menu && !menu->IsPaused())
    {
        g_entry.menu = menu;
        menu->SetPaused(1);
    }
    // Typing starts from the current name so Backspace can edit it; units are copied up to the
    // first zero unit or 63 units, and an unset name starts empty.
    if (profile->IsNameSet())
        for (int32_t i = 0; i < kNameEntryMostUnits && profile->GetNameUnit(i); ++i)
            g_entry.typed.text += profile->GetNameUnit(i);
    // Text input begins only after every check has passed; a failed open returns false, and the
    // caller then does not mark the action repeating.
    plInputTextBegin();
    NeShow(true);
    return true;
}

// Runs every frame while the entry is open.
int ShowSoftwareKeyboard(CFActionListEntry* action)
{
    // A different action means a new request: it is opened and marked repeating so it runs every
    // frame; no input is read on the frame it opens.
    if (g_entry.action != action)
    {
        if (NeOpenOver(action))
            MarkScriptActionRepeating(action);
        return 0;
    }
    char16_t units[PL_INPUT_TEXT_QUEUE];
    // At most PL_INPUT_TEXT_QUEUE units are taken per frame; a frame with none changes nothing and
    // the caret stays shown.
    const int32_t count = plInputTakeText(units, PL_INPUT_TEXT_QUEUE);
    if (count == 0)
        return 0;
    NameEntryApply(&g_entry.typed, units, count);
    if (!g_entry.typed.accepted && !g_entry.typed.cancelled)
    {
        NeShow(true);
        return 0;
    }
    // Only Return stores the name and asks for a profile save; Escape leaves the profile
    // untouched. Both paths close the entry and mark the action done.
    if (g_entry.typed.accepted)
        if (ProfileSaveRecord* profile = NeProfile())
        {
            profile->SetName(g_entry.typed.text.c_str());
            qkLog("name entry: the profile's name is %d characters long\n", int(g_entry.typed.text.size()));
            RequestProfileSave();
        }
    NeClose();
    MarkScriptActionDone(action);
    return 0;
}
} // namespace

bool NameEntryHasGlyph(char16_t unit)
{
    // Accepts 32 to 126 and 160 to 255, so 233 (é) passes while 127, 8 or 8364 fail.
    return (unit >= 32 && unit < 127) || (unit >= 160 && unit <= 255);
}

void NameEntryApply(NameEntryText* entry, const char16_t* units, int32_t count)
{
    if (!entry || !units)
        return;
    // Stops at the first Return or Escape, so later units in the same batch are dropped; a null
    // entry or null units, or a count of zero or less, changes nothing.
    for (int32_t i = 0; i < count && !entry->accepted && !entry->cancelled; ++i)
    {
        const char16_t u = units[i];
        if (u == kNeReturn)
            entry->accepted = true;
        else if (u == kNeEscape)
            entry->cancelled = true;
        else if (u == kNeBackspace)
        {
            if (!entry->text.empty())
                entry->text.pop_back();
        }
        else if (!NameEntryHasGlyph(u))
            qkLog("name entry: U+%04X has no glyph in the fonts; left out\n", unsigned(u));
        else if (int32_t(entry->text.size()) < kNameEntryMostUnits &&
                 !(entry->text.empty() && (u == u' ' || u == 0xA0)))
            entry->text += u;
    }
    // A name is not left with blanks at its end.
    if (entry->accepted)
        while (!entry->text.empty() && (entry->text.back() == u' ' || entry->text.back() == 0xA0))
            entry->text.pop_back();
}

void RegisterNameEntryScripts()
{
    // The handler always returns 0 and reports its progress only through the repeating and done
    // marks on the action.
    SetGameScriptHandler("korvo_show_software_keyboard", ShowSoftwareKeyboard);
}
