// The dialog box: queue order and removals against the DialogClosed answers, button layouts and the
// system-message answer mapping, unknown ids, and the dialog page's button handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/menu/MenuPageDialog.h"
#include "framework/transition/DialogBox.h"
#include "framework/user/CUser.h"
#include "kernel/qkNameHash.h"
#include "framework/menu/MenuTestWorld.h"

using tarsktech::framework::menu::MenuPage_DialogPage;

namespace
{
// The page id given to the dialog page node and named by every dialog definition, so showing any
// defined dialog opens this page.
constexpr int32_t kDialogPageId = 38;

class DialogWorld : public menutest::MenuWorld
{
  public:
    // Builds one sector with a dialog page node and four text display children, fills the dialog
    // and message tables, and subscribes the recorder to the closing, answering, menu-closing and
    // page-moving events on DialogChannel.
    void SetUp() override
    {
        MenuWorld::SetUp();
        sector = AddSector(owner, "dialogs", true, true);
        dialogPage = new MenuPage_DialogPage(nullptr);
        pageNode =
            AddNode(sector, nullptr, "dialogpage", qkNameHash("Framework_MenuPage_DialogPage"), dialogPage);
        Set<int32_t>(pageNode->EntityClass(), tarsktech::framework::menu::kPageIdParam, kDialogPageId);
        Set<uint8_t>(pageNode->EntityClass(), tarsktech::framework::menu::kDialogPageSeparateTexts, 1);
        Set<uint8_t>(pageNode->EntityClass(), tarsktech::framework::menu::kDialogPageButtonsAreItems, 0);
        // One text display node for each of the page's four display parameters.
        for (int32_t i = 0; i < 4; ++i)
            SetNode(pageNode->EntityClass(), tarsktech::framework::menu::kDialogPageTextDisplays[i],
                    AddNode(sector, pageNode, ("text" + std::to_string(i)).c_str(), 0));
        for (const MenuEventSlot& slot : kMenuPageSlots)
            Set<uint8_t>(pageNode->EntityClass(), slot.keepOwn, 1);
        dialogPage->BindData();
        // Definitions 1 (system messages), 2 (custom dialogs) and 10 to 12.
        AddDialog(1, 3);
        AddDialog(2, 2);
        AddDialog(10, 2);
        AddDialog(11, 2);
        // Dialog 12 has priority 5, above the priority 2 of dialogs 10 and 11, which is what lets
        // it displace the head in the queue tests.
        AddDialog(12, 5);
        // Message 6 uses layout 3 and message 7 layout 1; a system message with any other id has
        // no row.
        AddMessage(6, 3);
        AddMessage(7, 1);
        std::vector<CFEntityClass*> d, m;
        for (CFEntityClass* e : dialogRows)
            d.push_back(e);
        for (CFEntityClass* e : messageRows)
            m.push_back(e);
        dialogs.Assign(d.data(), uint32_t(d.size()));
        messages.Assign(m.data(), uint32_t(m.size()));
        recorder = CreateEventListener(0, 12);
        recorder->Subscribe<DialogClosed>(Record, this);
        recorder->Subscribe<SystemMessageAnswered>(Record, this);
        recorder->Subscribe<CloseMenus>(Record, this);
        recorder->Subscribe<MoveToPage>(Record, this);
        DialogChannel->AddListener(recorder, 0);
    }
    // Deletes the box before the recorder leaves DialogChannel and is destroyed, then releases the
    // rows, empties both tables, and takes the page behaviour off its node only while the node is
    // still valid before deleting it.
    void TearDown() override
    {
        delete box;
        box = nullptr;
        DialogChannel->RemoveListener(recorder);
        DestroyEventListener(recorder);
        for (CFEntityClass* e : dialogRows)
            e->Release();
        for (CFEntityClass* e : messageRows)
            e->Release();
        dialogRows.clear();
        messageRows.clear();
        dialogs.Assign(nullptr, 0);
        messages.Assign(nullptr, 0);
        if (pageNode->IsValid())
            pageNode->RemoveBehaviour(dialogPage, false, false);
        delete dialogPage;
        MenuWorld::TearDown();
    }
    // Every definition gives text to buttons 0 and 2 only, so buttons 1 and 3 are unavailable, and
    // sets result i to 100 times the id plus i plus 1; for dialog 10, button 2 yields 1003.
    void AddDialog(int32_t id, int32_t priority)
    {
        CFEntityClass* row = MakeData(qkNameHash("Framework_DialogBoxEntry"));
        Set<int32_t>(row, kDialogEntryId, id);
        Set<int32_t>(row, kDialogEntryPriority, priority);
        Set<int32_t>(row, kDialogEntryPage, kDialogPageId);
        const uint32_t text[2] = {0x1234u, 0x99u};
        Set(row, kDialogEntryButtons[0], DialogText{text[0], text[1]});
        Set(row, kDialogEntryButtons[2], DialogText{text[0], text[1] + 1});
        for (int32_t i = 0; i < 4; ++i)
            Set<int32_t>(row, kDialogEntryResults[i], 100 * id + i + 1);
        dialogRows.push_back(row);
    }
    void AddMessage(int32_t id, int32_t layout)
    {
        CFEntityClass* row = MakeData(qkNameHash("Framework_ConfirmationEntry"));
        Set<int32_t>(row, kMessageEntryId, id);
        Set<int32_t>(row, kMessageEntryLayout, layout);
        messageRows.push_back(row);
    }
    // The box gets the dialog table and the message table in the first two slots and the one test
    // sector; the recorder also joins the box's own channel so events posted there reach the log.
    void MakeBox()
    {
        const CFDataTable* tables[4] = {&dialogs, &messages, nullptr, nullptr};
        Sector* sectors[] = {sector};
        box = new DialogBox(owner, sectors, 1, tables);
        box->channel->AddListener(recorder, 0);
    }
    // Turns each recorded event into one log line; a MoveToPage is logged as "show" with the id
    // the box has current at that moment, or -1 while there is no box.
    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<DialogWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        if (type == DialogClosed::TypeId())
        {
            const auto* e = static_cast<const DialogClosed*>(event);
            w->log.push_back("closed " + std::to_string(e->id) + " " + std::to_string(e->result));
        }
        else if (type == SystemMessageAnswered::TypeId())
        {
            const auto* e = static_cast<const SystemMessageAnswered*>(event);
            w->log.push_back("answered " + std::to_string(e->messageId) + " " + std::to_string(e->answer));
        }
        else if (type == CloseMenus::TypeId())
            w->log.push_back("close menus " + std::to_string(static_cast<const CloseMenus*>(event)->value));
        else if (type == MoveToPage::TypeId())
            w->log.push_back("show " + std::to_string(w->box ? w->box->current.dialogId : -1));
    }
    void Show(int32_t id, CUser* user = nullptr)
    {
        ShowDialog e;
        e.dialogId = id;
        e.user = user;
        DialogChannel->Post(&e, 0);
    }
    template <class E> void Post(E e) { DialogChannel->Post(&e, 0); }
    // Hands back the log gathered so far and leaves it empty, so each check sees only the events
    // since the previous Take.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    Sector* sector = nullptr;
    MenuPage_DialogPage* dialogPage = nullptr;
    CFWorldNode* pageNode = nullptr;
    std::vector<CFEntityClass*> dialogRows, messageRows;
    CFDataTable dialogs, messages;
    DialogBox* box = nullptr;
    EventListener* recorder = nullptr;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// Trace: 10 is shown at once on an empty queue, 11 waits behind it at the same priority, and 12 at
// priority 5 displaces 10, so "show 10" and "show 12" are logged but nothing for 11.
TEST_F(DialogWorld, QueueShowsByPriorityThenPostedOrder)
{
    MakeBox();
    Show(10);
    Show(11);
    Show(12); // higher: shown at once
    EXPECT_EQ(Take(), (Log{"show 10", "show 12"}));
    EXPECT_EQ(box->current.dialogId, 12);
    // Closing the head brings back the one it displaced; equal priorities keep their order.
    for (int32_t id : {12, 10, 11})
    {
        RemoveDialogsById r;
        r.id = id;
        Post(r);
    }
    // Each removal closes with result 0 and shows the next waiting dialog; removing the last one
    // empties the queue and closes the menus with value 1.
    EXPECT_EQ(Take(),
              (Log{"closed 12 0", "show 10", "closed 10 0", "show 11", "closed 11 0", "close menus 1"}));
    EXPECT_TRUE(box->queue.Empty());
}

// Each case starts with 12 showing and 10 then 11 waiting; the expected logs close waiting
// requests from the back of the queue before the head.
TEST_F(DialogWorld, RemovalsTakeQueuedRequestsBeforeTheHead)
{
    struct Case
    {
        const char* name;
        void (*post)(DialogWorld*);
        Log expected;
    };
    const Case cases[] = {
        {"sign-in lost closes all",
         [](DialogWorld* w) { w->Post(UserSignInLost{}); },
         {"closed 11 0", "closed 10 0", "closed 12 0", "close menus 1"}},
        {"up to priority 2 keeps the head",
         [](DialogWorld* w)
         {
             // Priority 2 takes 10 and 11, both at priority 2, and leaves 12 at priority 5
             // showing, so the menus stay open.
             RemoveDialogsUpToPriority r;
             r.priority = 2;
             w->Post(r);
         },
         {"closed 11 0", "closed 10 0"}},
        {"by id behind the head",
         [](DialogWorld* w)
         {
             RemoveDialogsById r;
             r.id = 11;
             w->Post(r);
         },
         {"closed 11 0"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // TearDown and SetUp are run by hand so each case gets a fresh recorder, rows and box,
        // since the previous case changed the queue.
        TearDown();
        SetUp();
        MakeBox();
        Show(10);
        Show(11);
        Show(12);
        Take();
        c.post(this);
        EXPECT_EQ(Take(), c.expected);
    }
}

// An id with no definition is closed at once with result 0; an unknown system message is closed
// under definition 1 and answered with 1, which is SystemMessageAnswer's mapping for result 0.
TEST_F(DialogWorld, UnknownIdsAreAnsweredAtOnceAndShowNothing)
{
    MakeBox();
    Show(99);
    ShowSystemMessage m;
    m.messageId = 42;
    Post(m);
    EXPECT_EQ(Take(), (Log{"closed 99 0", "closed 1 0", "answered 42 1"}));
    EXPECT_TRUE(box->queue.Empty());
}

// Layout 7 gives four zero keys; message 6 has layout 3, so the box's third button takes that
// layout's third key from the Framework_Strings table and the fourth button gets none.
TEST_F(DialogWorld, SystemMessagesTakeTheirLayoutKeys)
{
    const uint32_t strings = qkNameHash("Framework_Strings");
    struct Case
    {
        int32_t layout;
        uint32_t keys[4];
    };
    const Case cases[] = {
        {0, {0xD8B39BE7u, 0xF0B95282u, 0, 0}}, {1, {0x4930564Eu, 0xF0B95282u, 0, 0}},
        {2, {0x5A6CCABDu, 0x747610C8u, 0, 0}}, {3, {0xD8B39BE7u, 0xF0B95282u, 0x79EBACA5u, 0}},
        {4, {0x16ECBDDEu, 0xF0B95282u, 0, 0}}, {7, {0, 0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layout);
        const uint32_t* keys = DialogLayoutKeys(c.layout);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(keys[i], c.keys[i]) << i;
    }
    MakeBox();
    ShowSystemMessage m;
    m.messageId = 6; // layout 3
    Post(m);
    EXPECT_EQ(box->current.layout, 3);
    EXPECT_EQ(box->current.buttons[2].key, 0x79EBACA5u);
    EXPECT_EQ(box->current.buttons[2].table, strings);
    EXPECT_EQ(box->current.buttons[3].key, 0u);
}

// Results 1, 3 and 4 map to answers 0, 2 and 3; results 0, 2 and 5 all map to 1.
TEST_F(DialogWorld, SystemMessageAnswersMapFromResults)
{
    const int32_t cases[][2] = {{1, 0}, {3, 2}, {4, 3}, {0, 1}, {2, 1}, {5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(SystemMessageAnswer(c[0]), c[1]) << c[0];
}

// A button event closes the dialog only when the dialog page is on top and the chosen button has
// text.
TEST_F(DialogWorld, ButtonsCloseOnlyOnAnAvailableDialogButton)
{
    MakeBox();
    // Not showing yet: the menu has no dialog page on top, the button is ignored.
    DialogButtonSelected early;
    early.button = 0;
    Post(early);
    EXPECT_TRUE(Take().empty());

    Show(10);
    // Settle lets the menu system bring the dialog page to the top before the page is checked.
    Settle(box->menuSystem);
    ASSERT_EQ(box->menuSystem->GetTopPage(), dialogPage);
    EXPECT_EQ(dialogPage->callerA, 10);
    EXPECT_EQ(dialogPage->IsButtonAvailable(0), 1);
    EXPECT_EQ(dialogPage->IsButtonAvailable(1), 0);
    Take();
    DialogButtonSelected b;
    b.button = 1; // no text: unavailable
    Post(b);
    EXPECT_TRUE(Take().empty());
    // Button 2 has text, and dialog 10's third result, 100 * 10 + 2 + 1 = 1003, closes it; with
    // the queue then empty the menus close too.
    b.button = 2;
    Post(b);
    EXPECT_EQ(Take(), (Log{"closed 10 1003", "close menus 1"}));
}

// After ReleaseMenus the box has no menu system, yet Update still runs and a shown request still
// becomes current, while no dialog is reported as showing.
TEST_F(DialogWorld, ReleasedMenusLeaveTheQueueWorking)
{
    MakeBox();
    Post(ReleaseMenus{});
    EXPECT_EQ(box->menuSystem, nullptr);
    box->Update(nullptr);
    Show(10);
    EXPECT_EQ(box->current.dialogId, 10);
    EXPECT_FALSE(IsDialogShowing());
}
} // namespace

namespace
{
// Writes one character and returns a length of 1; the test only compares its address with the one
// the box stores.
int32_t CustomText(uint32_t, const void*, char16_t* out, uint32_t)
{
    out[0] = u'x';
    return 1;
}
} // namespace

// A custom dialog's caller values come from the words unless the request carries them at full width,
// with its text substitution function; an out-of-range user index is no user.
TEST_F(DialogWorld, CustomDialogsCarryWideCallerValuesAndTheirTextFunction)
{
    MakeBox();
    int32_t device = 0;
    struct Case
    {
        const char* what;
        bool wide;
        uint32_t userWord;
        intptr_t first, second;
        DialogTextFn text;
    } cases[] = {
        {"words only", false, 0xFFFFFFFFu, 7, 8, nullptr},
        {"wide values and a text function", true, 0xFFFFFFFFu, reinterpret_cast<intptr_t>(&CustomText),
         reinterpret_cast<intptr_t>(&device), CustomText},
    };
    for (const Case& c : cases)
    {
        ShowCustomDialog e;
        // words[12] and words[13] hold 7 and 8, the caller values the words-only case expects;
        // words[15] is all ones, an out-of-range user index, so the box gets no user.
        e.words[1] = 0x55;
        e.words[12] = 7;
        e.words[13] = 8;
        e.words[15] = c.userWord;
        e.words[16] = 2;
        e.words[17] = 1;
        // With wide set, the full-width caller values and the text function are filled in, and the
        // box is expected to take them in place of 7 and 8 and a null function.
        if (c.wide)
        {
            e.callerValues[0] = c.first;
            e.callerValues[1] = c.second;
            e.textCallback = c.text;
        }
        Post(e);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->current.dialogId, 2) << c.what;
        EXPECT_EQ(box->current.callerValue1, c.first) << c.what;
        EXPECT_EQ(box->current.callerValue2, c.second) << c.what;
        EXPECT_EQ(box->current.textSource, c.text) << c.what;
        EXPECT_EQ(box->current.user, nullptr) << c.what;
        // Removing dialog 2 after each case leaves the box empty for the next one.
        RemoveDialogsById remove;
        remove.id = 2;
        Post(remove);
    }
}

namespace
{
// A custom request holds its owner as a word; the owner asks for its removal with its whole address, which
// on this platform lies above 4 GB for the stack and the heap alike.
TEST_F(DialogWorld, ACustomDialogGoesWithItsOwnerWhoseAddressItHoldsAsAWord)
{
    MakeBox();
    int32_t owners[2] = {};
    // Both requests become dialog 2, each holding a different owner; the first shows and the
    // second waits, so only one "show 2" is logged.
    for (int32_t& owner : owners)
    {
        ShowCustomDialog e;
        e.words[3] = 0x77;
        e.words[14] = uint32_t(reinterpret_cast<uintptr_t>(&owner));
        e.words[15] = 0xFFFFFFFFu;
        e.words[16] = 2;
        e.words[17] = 1;
        Post(e);
    }
    EXPECT_EQ(Take(), (Log{"show 2"}));
    // Removing by owner closes only that owner's requests: the waiting one of owners[1] first,
    // nothing for an owner with no requests, then the head of owners[0], after which the queue is
    // empty and the menus close.
    RemoveDialogsOfOwner remove;
    remove.owner = &owners[1]; // the one waiting behind the head
    Post(remove);
    EXPECT_EQ(Take(), (Log{"closed 2 0"}));
    int32_t stranger = 0;
    remove.owner = &stranger; // another owner: its dialogs only
    Post(remove);
    EXPECT_TRUE(Take().empty());
    remove.owner = &owners[0];
    Post(remove);
    EXPECT_EQ(Take(), (Log{"closed 2 0", "close menus 1"}));
    EXPECT_TRUE(box->queue.Empty());
}
} // namespace
