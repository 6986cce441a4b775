// The dialog box: building requests from the dialog and message rows, the priority queue, showing its
// head on the dialog menu system, closing and removals.
#include "framework/transition/DialogBox.h"

#include <initializer_list>

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuPageDialog.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/user/CUser.h"
#include "framework/user/UserManager.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

using tarsktech::framework::menu::DialogPageContent;
using tarsktech::framework::menu::MenuPage;
using tarsktech::framework::menu::MenuPage_DialogPage;

namespace
{
// Set by the constructor and cleared by the destructor only while it still points at that box, so
// when boxes overlap the one built last is the one GetDialogBox and IsDialogShowing see.
DialogBox* g_dialogBox = nullptr;
// Pre-incremented by DbNextSerial, so the first queued request gets serial 1 and the zeroed
// current starts at serial 0; as a uint16_t it wraps to 0 after 65535.
uint16_t g_dialogSerial = 0;

// One row per system message layout, indexed by the layout value, each holding four button text
// keys with 0 for no button: row 3 has three buttons and the other rows two.
constexpr uint32_t kDialogLayouts[kDialogLayoutCount][4] = {{0xD8B39BE7u, 0xF0B95282u, 0, 0},
                                                            {0x4930564Eu, 0xF0B95282u, 0, 0},
                                                            {0x5A6CCABDu, 0x747610C8u, 0, 0},
                                                            {0xD8B39BE7u, 0xF0B95282u, 0x79EBACA5u, 0},
                                                            {0x16ECBDDEu, 0xF0B95282u, 0, 0}};
// Returned for a layout outside the table, so callers can always read four entries; every key is
// 0, so no button is set.
constexpr uint32_t kNoLayout[4] = {0, 0, 0, 0};

// Linear scan returning the first row whose keyParam equals key; a null table or entry array, a
// null row or no match gives null.
CFEntityClass* DbFindRow(const CFDataTable* table, uint32_t keyParam, int32_t key)
{
    if (!table || !table->entries)
        return nullptr;
    for (uint32_t i = 0; i < table->count; ++i)
    {
        CFEntityClass* row = table->entries[i];
        // Rows lacking the parameter are skipped before reading it, so the default 0 that
        // FrameworkDataValue would return never matches a search for key 0.
        if (row && FrameworkDataParam(row, keyParam) && FrameworkDataValue<int32_t>(row, keyParam, 0) == key)
            return row;
    }
    return nullptr;
}

// The parameter holds two consecutive words, the table hash then the key; a row without it yields
// {0, 0}.
DialogText DbText(CFEntityClass* row, uint32_t param)
{
    DialogText t{0, 0};
    if (const auto* at = static_cast<const uint32_t*>(FrameworkDataParam(row, param)))
    {
        t.table = at[0];
        t.key = at[1];
    }
    return t;
}

int32_t DbPageId(const DialogRequest& r)
{
    // A request without a definition asks for page 0.
    return r.definition ? FrameworkDataValue<int32_t>(r.definition, kDialogEntryPage, 0) : 0;
}

uint16_t DbNextSerial()
{
    return ++g_dialogSerial;
}

// A custom request carries its owner in a word: the owner asking for its removal is recognised by its low
// 32 bits, as the owner itself recognises the answer.
bool DbOwnedBy(const DialogRequest& r, const void* owner)
{
    // An exact pointer match counts for every request kind, including a null owner matching
    // requests that have no owner.
    if (r.owner == owner)
        return true;
    // Only custom requests (dialogId 2) fall back to the low-32-bit comparison, and only for a
    // non-null owner.
    return r.dialogId == 2 && owner &&
           uint32_t(reinterpret_cast<uintptr_t>(r.owner)) == uint32_t(reinterpret_cast<uintptr_t>(owner));
}
} // namespace

const uint32_t* DialogLayoutKeys(int32_t layout)
{
    // For example, layout 3 returns the row with three keys, while -1 or 5 returns kNoLayout.
    return layout >= 0 && layout < kDialogLayoutCount ? kDialogLayouts[layout] : kNoLayout;
}

// Result 0, which Refuse and every removal post, is unlisted and so maps to answer 1.
int32_t SystemMessageAnswer(int32_t result)
{
    switch (result)
    {
    case 1:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 1;
    }
}

DialogBox* GetDialogBox()
{
    return g_dialogBox;
}

bool IsDialogShowing()
{
    return g_dialogBox && g_dialogBox->IsShowing();
}

DialogBox::DialogBox(CFMode_World* owner, Sector* const* sectors, uint32_t count,
                     const CFDataTable* const tablesIn[4])
{
    // Registered before anything else is built; the destructor clears it again.
    g_dialogBox = this;
    for (int32_t i = 0; i < 4; ++i)
        tables[i] = tablesIn ? tablesIn[i] : nullptr;
    queue.SetDescriptor(GetFrameworkPoolDescriptor(kPoolDialogs));
    channel = CreateEventChannel(kPoolDialogs, 10);
    requestListener = CreateEventListener(kPoolDialogs, 16);
    pageListener = CreateEventListener(kPoolDialogs, 16);
    if (requestListener)
    {
        requestListener->priority = 1;
        // The box's own channel, the one later handed to the menu system, is joined as well, so
        // requests posted on it also reach OnRequest.
        for (EventChannel* c : {UserChannel, DialogChannel, EnrolmentChannel, FrameworkChannel, channel})
            if (c)
                c->AddListener(requestListener, 0);
    }
    if (pageListener)
    {
        pageListener->priority = 3;
        if (channel)
            channel->AddListener(pageListener, 0);
        // OnPage fills a dialog page from current as it is entered, so current must hold the
        // request before MoveToPage is posted, which ShowHead does.
        pageListener->Subscribe<PageEnteringEvent>(OnPage, this);
    }
    if (requestListener)
    {
        // Every request kind goes to the same OnRequest, which dispatches on the event's type id.
        requestListener->Subscribe<DialogButtonSelected>(OnRequest, this);
        requestListener->Subscribe<ShowDialog>(OnRequest, this);
        requestListener->Subscribe<ShowCustomDialog>(OnRequest, this);
        requestListener->Subscribe<ShowSystemMessage>(OnRequest, this);
        requestListener->Subscribe<DialogClosed>(OnRequest, this);
        requestListener->Subscribe<RemoveDialogsById>(OnRequest, this);
        requestListener->Subscribe<UserSignInLost>(OnRequest, this);
        requestListener->Subscribe<RemoveDialogsUpToPriority>(OnRequest, this);
        requestListener->Subscribe<RemoveDialogsOfOwner>(OnRequest, this);
        requestListener->Subscribe<SystemMessagesAllowed>(OnRequest, this);
        requestListener->Subscribe<ReleaseMenus>(OnRequest, this);
    }
    // If the pool allocation fails menuSystem stays null: requests are still queued and become
    // current, but nothing is shown and IsSettled reports true.
    void* memory = FrameworkPoolAllocate(kPoolDialogs, uint32_t(sizeof(MenuSystem)));
    if (memory)
        menuSystem =
            new (memory) MenuSystem(owner, sectors, count, channel, kPoolDialogs, "Dialog Box Menus", 100);
    // Starts with room for five requests; Queue grows the capacity by half whenever it is full.
    queue.Reserve(5);
}

DialogBox::~DialogBox()
{
    // The menu system goes first, while the channel it was given still exists.
    DestroyMenuSystem();
    if (requestListener)
    {
        for (EventChannel* c : {UserChannel, DialogChannel, EnrolmentChannel, FrameworkChannel, channel})
            if (c)
                c->RemoveListener(requestListener);
        DestroyEventListener(requestListener);
        requestListener = nullptr;
    }
    if (pageListener)
    {
        if (channel)
            channel->RemoveListener(pageListener);
        DestroyEventListener(pageListener);
        pageListener = nullptr;
    }
    // The channel is destroyed only after both listeners have left it.
    DestroyEventChannel(channel);
    channel = nullptr;
    if (g_dialogBox == this)
        g_dialogBox = nullptr;
    // Requests still queued are freed here without any DialogClosed being posted.
    queue.Free();
}

void DialogBox::DestroyMenuSystem()
{
    // The pointer is cleared before deleting, so anything reached during the deletion already sees
    // no menu system; after ReleaseMenus the box keeps queueing but no longer shows anything.
    MenuSystem* m = menuSystem;
    menuSystem = nullptr;
    DeleteFrameworkObject(m);
}

void DialogBox::Update(CUser* const* localUsers)
{
    if (menuSystem)
        menuSystem->Update(localUsers, 1);
}

bool DialogBox::IsSettled() const
{
    // This is the exact negation of IsShowing when a menu system exists; with none, the box always
    // counts as settled.
    return !menuSystem || (menuSystem->IsStopped() && menuSystem->IsPageReady());
}

bool DialogBox::IsShowing() const
{
    return menuSystem && !(menuSystem->IsStopped() && menuSystem->IsPageReady());
}

CFEntityClass* DialogBox::FindDialog(int32_t id) const
{
    // Table A is searched first, so an id present in both tables uses A's row.
    CFEntityClass* row = DbFindRow(tables[0], kDialogEntryId, id);
    return row ? row : DbFindRow(tables[2], kDialogEntryId, id);
}

CFEntityClass* DialogBox::FindMessage(int32_t id) const
{
    CFEntityClass* row = DbFindRow(tables[1], kMessageEntryId, id);
    return row ? row : DbFindRow(tables[3], kMessageEntryId, id);
}

// A request that no row describes is answered at once instead of being shown.
void DialogBox::Refuse(const DialogRequest& r, const char* what, int32_t id)
{
    qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE, "DialogBox: no %s with id %d; answered as closed\n",
               what, id);
    // The request is never queued, and since refusal happens before a serial is assigned, the
    // DialogClosed carries serial 0.
    PostClosed(r, 0);
}

void DialogBox::PostClosed(const DialogRequest& r, int32_t result)
{
    DialogClosed closed;
    closed.id = r.dialogId;
    closed.callerKey = r.callerKey;
    closed.result = result;
    closed.user = r.user;
    closed.owner = r.owner;
    // closingRequest points at r only while the post runs, so the DialogClosed handler reads
    // layout and message id from this request rather than from current.
    closingRequest = &r;
    PostIfChannel(DialogChannel, closed);
    closingRequest = nullptr;
}

void DialogBox::Queue(DialogRequest request)
{
    // Capacity grows by half, with a minimum of one: 5 becomes 7, 7 becomes 10, and 1 or 0 grows
    // by one.
    if (queue.Count() == queue.Capacity())
        queue.Reserve(queue.Capacity() + (queue.Capacity() / 2 ? queue.Capacity() / 2 : 1));
    // If the push fails, the request is dropped without a DialogClosed.
    if (!queue.PushBack(request))
        return;
    // Adjacent swaps only past a strictly lower priority: equal priorities keep their order.
    for (uint32_t i = queue.Count() - 1; i > 0 && queue[i].priority > queue[i - 1].priority; --i)
    {
        const DialogRequest t = queue[i];
        queue[i] = queue[i - 1];
        queue[i - 1] = t;
    }
    ShowHead();
}

void DialogBox::ShowHead()
{
    // With an empty queue, current is left as it was.
    if (queue.Empty())
        return;
    const DialogRequest& head = queue[0];
    // A head that is already current is not posted again while the menu is busy, but a different
    // head, or the same one once settled, is shown.
    if (!IsSettled() && head.serial == current.serial)
        return;
    // current is set before the menu check, so even without a menu system Close and OnButton act
    // on this request.
    current = head;
    if (!menuSystem)
        return; // nothing to ask: the request waits as the current one
    const int32_t pageId = DbPageId(current);
    DialogPageOpening opening;
    opening.pageId = pageId;
    opening.lockMode = current.user ? 5 : 1;
    PostIfChannel(channel, opening);
    MoveToPage move;
    move.pageId = pageId;
    move.user = current.user;
    move.replace = 1;
    PostIfChannel(channel, move);
}

void DialogBox::Close(int32_t result)
{
    // The copy is needed because DialogClosed handlers may queue requests whose ShowHead
    // overwrites current during the post.
    const DialogRequest closing = current;
    PostClosed(closing, result);
    // The head is erased only if it is still the request being closed; otherwise the queue keeps
    // its head.
    if (!queue.Empty() && queue[0].serial == current.serial)
        queue.Erase(0);
    if (!queue.Empty())
        ShowHead();
    else
    {
        CloseMenus close;
        close.value = 1;
        PostIfChannel(channel, close);
    }
}

template <class Match> void DialogBox::Remove(Match match, bool headAlways)
{
    // Walks from the back down to index 1, so each Erase shifts only entries already visited; the
    // head is left for Close, so the showing dialog closes through the menu and the next one is
    // shown.
    for (uint32_t i = queue.Count(); i-- > 1;)
    {
        if (!match(queue[i]))
            continue;
        const DialogRequest r = queue[i];
        queue.Erase(i);
        PostClosed(r, 0);
    }
    // With headAlways the head is closed even when it does not match; an empty queue or one of a
    // single unmatched entry is left as it is.
    if (!queue.Empty() && (headAlways || match(queue[0])))
        Close(0);
}

void DialogBox::OnButton(int32_t button)
{
    MenuPage* top = menuSystem ? menuSystem->GetTopPage() : nullptr;
    if (!top || !top->IsA(MenuPage_DialogPage::ClassNameHash()))
        return;
    auto* page = static_cast<MenuPage_DialogPage*>(top);
    // Buttons outside 0..3 or not available on the page are ignored, so the request stays open.
    if (button < 0 || button > 3 || !page->IsButtonAvailable(button))
        return;
    // The result comes from the definition's result parameter for that button, for example
    // kDialogEntryResults[2] for button 2; a missing parameter or definition gives 0.
    const int32_t result =
        current.definition ? FrameworkDataValue<int32_t>(current.definition, kDialogEntryResults[button], 0)
                           : 0;
    Close(result);
}

void DialogBox::OnPage(const FrameworkEvent* event, void* owner)
{
    auto* box = static_cast<DialogBox*>(owner);
    const auto* e = static_cast<const PageEnteringEvent*>(event);
    // Only dialog pages are filled; every such page entered on the box's channel gets current's
    // content.
    if (!e->page || !e->page->IsA(MenuPage_DialogPage::ClassNameHash()))
        return;
    auto* page = static_cast<MenuPage_DialogPage*>(e->page);
    const DialogRequest& r = box->current;
    page->SetCaller(r.dialogId, int32_t(r.callerKey));
    DialogPageContent content;
    content.title = {r.content[0].table, r.content[0].key};
    content.message = {r.content[1].table, r.content[1].key};
    for (int32_t i = 0; i < 4; ++i)
        content.buttons[i] = {r.buttons[i].table, r.buttons[i].key};
    page->SetTextSource(r.textSource);
    page->Configure(content, r.callerValue1, r.callerValue2, r.defaultButton, r.user);
}

void DialogBox::OnRequest(const FrameworkEvent* event, void* owner)
{
    auto* box = static_cast<DialogBox*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == ShowDialog::TypeId())
    {
        const auto* e = static_cast<const ShowDialog*>(event);
        DialogRequest r = {};
        r.dialogId = e->dialogId;
        r.callerValue1 = e->callerValues[0];
        r.callerValue2 = e->callerValues[1];
        r.textSource = e->textCallback;
        r.owner = e->owner;
        r.user = AsLocalUser(e->user);
        r.layout = 2;
        r.definition = box->FindDialog(e->dialogId);
        // Refused before a serial or priority is assigned.
        if (!r.definition)
            return box->Refuse(r, "dialog", e->dialogId);
        r.serial = DbNextSerial();
        r.priority = FrameworkDataValue<int32_t>(r.definition, kDialogEntryPriority, 0);
        r.content[0] = DbText(r.definition, kDialogEntryTitle);
        r.content[1] = DbText(r.definition, kDialogEntryMessage);
        for (int32_t i = 0; i < 4; ++i)
            r.buttons[i] = DbText(r.definition, kDialogEntryButtons[i]);
        // The row stores the default button 1-based: a missing parameter reads 1 and gives button
        // 0, and a stored 0 gives -1.
        r.defaultButton = FrameworkDataValue<int32_t>(r.definition, kDialogEntryDefault, 1) - 1;
        box->Queue(r);
    }
    else if (type == ShowCustomDialog::TypeId())
    {
        // Words: content 0-3, buttons 4-11, caller values 12-13, owner 14, local user index 15 (a word
        // cannot hold a pointer; out of range: none), priority 16, caller key 17, default button 18.
        const auto* e = static_cast<const ShowCustomDialog*>(event);
        const uint32_t* w = e->words;
        DialogRequest r = {};
        r.dialogId = 2;
        r.owner = reinterpret_cast<void*>(uintptr_t(w[14]));
        // The index is read from a word.
        r.user = AsLocalUser(GetUserByIndex(int32_t(w[15])));
        r.callerKey = intptr_t(w[17]);
        r.layout = 2;
        r.definition = box->FindDialog(2);
        if (!r.definition)
            return box->Refuse(r, "dialog", 2);
        r.serial = DbNextSerial();
        r.content[0] = {w[0], w[1]};
        r.content[1] = {w[2], w[3]};
        for (int32_t i = 0; i < 4; ++i)
            r.buttons[i] = {w[4 + 2 * i], w[5 + 2 * i]};
        // If either pointer-sized caller value is nonzero, both are used; only when both are zero
        // do words 12 and 13 supply them.
        const bool wide = e->callerValues[0] || e->callerValues[1];
        r.callerValue1 = wide ? e->callerValues[0] : intptr_t(w[12]);
        r.callerValue2 = wide ? e->callerValues[1] : intptr_t(w[13]);
        r.textSource = e->textCallback;
        r.priority = int32_t(w[16]);
        // The word is unsigned, so any value of 4 or more, including what would be a negative int,
        // falls back to button 0.
        r.defaultButton = w[18] >= 4 ? 0 : int32_t(w[18]);
        box->Queue(r);
    }
    else if (type == ShowSystemMessage::TypeId())
    {
        const auto* e = static_cast<const ShowSystemMessage*>(event);
        DialogRequest r = {};
        r.dialogId = 1;
        r.owner = e->owner;
        r.user = AsLocalUser(e->user);
        r.messageId = e->messageId;
        r.definition = box->FindDialog(1);
        CFEntityClass* message = box->FindMessage(e->messageId);
        // The message row is looked up first, but a missing definition is reported before a
        // missing message.
        if (!r.definition)
            return box->Refuse(r, "dialog", 1);
        if (!message)
            return box->Refuse(r, "system message", e->messageId);
        r.serial = DbNextSerial();
        // Message id 4 always gets priority 4; every other message takes the system message
        // definition's priority, 0 when absent.
        r.priority =
            e->messageId == 4 ? 4 : FrameworkDataValue<int32_t>(r.definition, kDialogEntryPriority, 0);
        r.content[0] = DbText(message, kMessageEntryTitle);
        r.content[1] = DbText(message, kMessageEntryMessage);
        r.defaultButton = FrameworkDataValue<int32_t>(message, kDialogEntryDefault, 1) - 1;
        // A missing layout reads 0, the first row of kDialogLayouts.
        r.layout = FrameworkDataValue<int32_t>(message, kMessageEntryLayout, 0);
        // The layout's keys are framework strings: a button without a table would never be available.
        static const uint32_t kFrameworkStrings = qkNameHash("Framework_Strings");
        const uint32_t* keys = DialogLayoutKeys(r.layout);
        for (int32_t i = 0; i < 4; ++i)
            r.buttons[i] = {keys[i] ? kFrameworkStrings : 0u, keys[i]};
        box->Queue(r);
    }
    else if (type == DialogButtonSelected::TypeId())
        box->OnButton(static_cast<const DialogButtonSelected*>(event)->button);
    else if (type == DialogClosed::TypeId())
    {
        const auto* e = static_cast<const DialogClosed*>(event);
        // Only closes of system messages (id 1) produce SystemMessageAnswered.
        if (e->id != 1)
            return;
        // The event does not carry the layout and message id: they come from the request being closed.
        const DialogRequest& r = box->closingRequest ? *box->closingRequest : box->current;
        SystemMessageAnswered answered;
        answered.layout = r.layout;
        answered.messageId = r.messageId;
        // For example, result 3 gives answer 2, and a refused message's result 0 gives answer 1.
        answered.answer = SystemMessageAnswer(e->result);
        answered.user = e->user;
        answered.owner = e->owner;
        PostIfChannel(DialogChannel, answered);
    }
    else if (box->clearing)
        return;
    else if (type == RemoveDialogsById::TypeId())
    {
        const int32_t id = static_cast<const RemoveDialogsById*>(event)->id;
        box->Remove([id](const DialogRequest& r) { return r.dialogId == id; }, false);
    }
    else if (type == RemoveDialogsUpToPriority::TypeId())
    {
        const int32_t p = static_cast<const RemoveDialogsUpToPriority*>(event)->priority;
        // The comparison is inclusive: with p 3, priorities 3 and lower go, and a priority 4
        // system message stays.
        box->Remove([p](const DialogRequest& r) { return r.priority <= p; }, false);
    }
    else if (type == RemoveDialogsOfOwner::TypeId())
    {
        void* o = static_cast<const RemoveDialogsOfOwner*>(event)->owner;
        box->clearing = 1;
        box->Remove([o](const DialogRequest& r) { return DbOwnedBy(r, o); }, false);
        box->clearing = 0;
    }
    else if (type == UserSignInLost::TypeId())
    {
        box->clearing = 1;
        // Every queued request is answered with result 0, the head through Close.
        box->Remove([](const DialogRequest&) { return true; }, true);
        box->clearing = 0;
    }
    else if (type == SystemMessagesAllowed::TypeId())
    {
        // Allowing system messages again leaves the queue unchanged; only a 0 removes the queued
        // system messages.
        if (static_cast<const SystemMessagesAllowed*>(event)->allowed == 0)
            box->Remove([](const DialogRequest& r) { return r.dialogId == 1; }, false);
    }
    else if (type == ReleaseMenus::TypeId())
        box->DestroyMenuSystem();
}
