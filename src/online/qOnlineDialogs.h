// The online dialogs: per screen up to four buttons (A to D) with their text keys, the display slot each
// is bound to and the machine entry point each calls, a list selection and an extra handler. The menu
// node reads the bound buttons from the interface record and calls back through the button calls.
// Main thread only.
#pragma once

#include "online/qOnlineSession.h"

#include <cstdint>

// A button's handler, called with the pressing controller.
using OnlineDialogHandler = void (*)(int32_t controller);

// One screen's buttons; count and selection belong to the list it shows.
struct OnlineDialogTable
{
    int32_t count;
    int32_t selection;
    OnlineDialogHandler handlers[4]; // A, B, C, D; none: no such button
    uint32_t textKeys[4];
    int32_t slots[4];
    int32_t listSlot; // 0 none
    OnlineDialogHandler extraHandler;
};

// Text keys of the dialogs' buttons.
constexpr uint32_t ONLINE_TEXT_START_GAME = 0xE2C16A88;
constexpr uint32_t ONLINE_TEXT_LEAVE_LOBBY = 0xEF824C51;
constexpr uint32_t ONLINE_TEXT_INVITE = 0x0EC31FB9;
constexpr uint32_t ONLINE_TEXT_SELECT = 0xEAD811EA;
constexpr uint32_t ONLINE_TEXT_HOST = 0x10C18268;
constexpr uint32_t ONLINE_TEXT_REFRESH = 0xCCD0FC52;
constexpr uint32_t ONLINE_TEXT_JOIN = 0xF50401E3;
constexpr uint32_t ONLINE_TEXT_SEARCH_AGAIN = 0xF9DC6736;

// The dialog's table (ONLINE_DIALOG_*), or null for none or an unknown id.
OnlineDialogTable* qOnlineDialogTable(int32_t dialog);
// Nothing when it is the current one; else binds each button with a handler and a text to its slot.
void qOnlineSetDialog(int32_t dialog);
// Clears the dialog's count and selection, makes it current and marks the interface changed.
void qOnlineResetDialog(int32_t dialog);
// Every dialog's count and selection back to 0 (a new session).
void qOnlineResetDialogs();
// No current dialog; every slot's button cleared.
void qOnlineClearDialog();
int32_t qOnlineCurrentDialog();

// The current dialog's button handlers (lastController = the controller when below 4, else 0).
void qOnlineDialogButtonA(int32_t controller);
void qOnlineDialogButtonB(int32_t controller);
void qOnlineDialogButtonC(int32_t controller);
void qOnlineDialogButtonD(int32_t controller);
// One item up (the interface's moveDirection below 1) or down, kept within the dialog's count.
void qOnlineDialogMove(int32_t controller);
void qOnlineDialogExtra(int32_t controller);

// The online menu's item set (menuSetSelector 0 the default three, else the second set of four).
int32_t qOnlineMenuItemCount();
const uint32_t* qOnlineMenuItems();
// Chooses the item set: the menu dialog's count follows it.
void qOnlineChooseMenuSet();
// Slot 1 shows the item set as text keys with the interface's selection.
void qOnlinePublishMenuList();
// Requested players 0; the selected item's sub-state and state with slot 1 reset; no dialog.
void qOnlineMenuSelect(int32_t controller);

// The player list of the lobby (sub-states 164 and 173): rebuilt while listBuilt is clear, shown in slot 6.
void qOnlineUpdatePlayerList();
