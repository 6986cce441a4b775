// The dialog box: the queue of requested dialogs and system messages, highest priority first, shown one
// at a time on the "Dialog Box Menus" menu system, and answered with DialogClosed. Main thread only.
#pragma once

#include <cstdint>

#include "framework/events/FrameworkEvents.h"
#include "framework/events/PoolVector.h"
#include "world/CFDataTable.h"

class CFEntityClass;
class CFMode_World;
class CUser;
class EventChannel;
class EventListener;
class FrameworkEvent;
class MenuSystem;
class Sector;

// A text reference as rows store it: the string table's name hash, then the key.
struct DialogText
{
    uint32_t table;
    uint32_t key;
};

struct DialogRequest
{
    uint16_t serial;
    CFEntityClass* definition; // the dialog row the page id and result codes come from
    int32_t dialogId;          // 1 system message, 2 custom dialog, else the definition's id
    intptr_t callerKey;
    int32_t priority;
    DialogText content[2]; // title, message
    DialogText buttons[4];
    intptr_t callerValue1;
    intptr_t callerValue2;
    void* owner;
    CUser* user; // local users only
    int32_t defaultButton;
    int32_t messageId;
    int32_t layout;
    DialogTextFn textSource; // what the page's text variables read
};

// Parameters of "Framework_DialogBoxEntry" and of the message rows ("Framework_ConfirmationEntry").
constexpr uint32_t kDialogEntryId = 0xDF6DB9ADu;
constexpr uint32_t kDialogEntryPriority = 0x550DFF5Du;
constexpr uint32_t kDialogEntryPage = 0xC9601229u;
constexpr uint32_t kDialogEntryTitle = 0x052CCDDEu;
constexpr uint32_t kDialogEntryMessage = 0xDE2FCA87u;
constexpr uint32_t kDialogEntryButtons[4] = {0xECC1F0ACu, 0x3D38489Fu, 0x726F208Eu, 0x9A0A254Eu};
constexpr uint32_t kDialogEntryResults[4] = {0x8C372C91u, 0x9EF7CF8Cu, 0x6CF765EAu, 0xBB7609B6u};
constexpr uint32_t kDialogEntryDefault = 0xFAD0ACC5u;
constexpr uint32_t kMessageEntryId = 0x491C7F59u;
constexpr uint32_t kMessageEntryLayout = 0xE1D08D24u;
constexpr uint32_t kMessageEntryTitle = 0x197769B5u;
constexpr uint32_t kMessageEntryMessage = 0xB30DB542u;

constexpr int32_t kDialogLayoutCount = 5;
// The button text keys of a system message layout (0 none); a layout outside 0..4 has none.
const uint32_t* DialogLayoutKeys(int32_t layout);
// SystemMessageAnswered's answer for a DialogClosed result: 1 -> 0, 3 -> 2, 4 -> 3, else 1.
int32_t SystemMessageAnswer(int32_t result);

class DialogBox
{
  public:
    // tables: dialog table A, message table A, dialog table B, message table B (any may be null).
    DialogBox(CFMode_World* owner, Sector* const* sectors, uint32_t count,
              const CFDataTable* const tables[4]);
    virtual ~DialogBox();
    DialogBox(const DialogBox&) = delete;
    DialogBox& operator=(const DialogBox&) = delete;

    void Update(CUser* const* localUsers);
    // The dialog menu system exists and is not both stopped and settled.
    bool IsShowing() const;
    void DestroyMenuSystem();

    CFEntityClass* FindDialog(int32_t id) const;
    CFEntityClass* FindMessage(int32_t id) const;

    PoolVector<DialogRequest> queue;
    DialogRequest current = {};
    MenuSystem* menuSystem = nullptr;
    EventChannel* channel = nullptr;
    EventListener* requestListener = nullptr;
    EventListener* pageListener = nullptr;
    const CFDataTable* tables[4] = {};
    uint32_t clearing = 0;
    const DialogRequest* closingRequest = nullptr; // while its DialogClosed is posted

  private:
    void Queue(DialogRequest request);
    void ShowHead();
    void Close(int32_t result);
    void Refuse(const DialogRequest& request, const char* what, int32_t id);
    // Answers the request with DialogClosed, naming it as the request being closed meanwhile.
    void PostClosed(const DialogRequest& request, int32_t result);
    bool IsSettled() const;
    template <class Match> void Remove(Match match, bool headAlways);
    void OnButton(int32_t button);
    static void OnRequest(const FrameworkEvent* event, void* owner);
    static void OnPage(const FrameworkEvent* event, void* owner);
};

// The dialog box while it exists, else null.
DialogBox* GetDialogBox();
// True when the dialog box and its menu system exist and the menu is not both stopped and settled.
bool IsDialogShowing();
