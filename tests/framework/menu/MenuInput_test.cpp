// The menu input controller: the input delay, one button a frame, the axis choice, users in order, the
// page and item button rules, dialog bindings, focus requests, locks and masks, and a test page driven
// through its menu system.
#include "MenuItemWorld.h"

#include "framework/controller/CController.h"
#include "framework/menu/MenuInputController.h"

using namespace menutest;
using namespace tarsktech::framework::menu;

namespace
{
// A pad whose channel values and edges the test sets.
class TestPad : public CController
{
  public:
    // Only the channel is used. Channels must be below 16, the size of both arrays.
    float GetValue(int32_t channel, int32_t) override { return values[channel]; }
    uint32_t GetEdge(int32_t channel, int32_t) override { return edges[channel]; }
    // The edge marks a new press on this frame. The value carries the axis deflection, or 1 for a
    // button.
    void Press(int32_t channel, float value = 1.0f)
    {
        values[channel] = value;
        edges[channel] = 1;
    }
    // Called after every Tick, so each Press is seen for exactly one frame.
    void Release()
    {
        for (int32_t c = 0; c < 16; ++c)
            values[c] = 0.0f, edges[c] = 0;
    }
    float values[16] = {};
    uint32_t edges[16] = {};
};

// Data keys, used as they stand with Set and Attach.
constexpr uint32_t kPageEnableButton5 = 0xF56D106Fu;
constexpr uint32_t kPageButton1List = 0x14E321C1u;
constexpr uint32_t kPageAxis3NegativeList = 0xE299D11Bu;
constexpr uint32_t kItemDialogButton0 = 0xBEE1064Eu;

class InputWorld : public ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        // Each local user gets its own pad. The dialog listener records the id of each
        // ShowSystemMessage into shown.
        user.controllerA = &pad;
        second.controllerA = &otherPad;
        dialogs = CreateEventListener(0, 4);
        dialogs->Subscribe<ShowSystemMessage>(RecordDialog, this);
        DialogChannel->AddListener(dialogs, 0);
    }
    void TearDown() override
    {
        // The listener is removed from the channel before it is destroyed, and the pads are
        // detached before the fixture's members go away.
        DialogChannel->RemoveListener(dialogs);
        DestroyEventListener(dialogs);
        user.controllerA = nullptr;
        second.controllerA = nullptr;
        controller.reset();
        ItemWorld::TearDown();
    }
    static void RecordDialog(const FrameworkEvent* event, void* self)
    {
        static_cast<InputWorld*>(self)->shown.push_back(static_cast<const ShowSystemMessage*>(event)->messageId);
    }
    // Three items a, b, c top to bottom, a highlighted, the page active and the delay over.
    void Three()
    {
        a = AddItem("a", 0, 200);
        b = AddItem("b", 0, 100);
        c = AddItem("c", 0, 0);
        Ready();
        page->SetState(kPageActive);
        Items().SetHighlighted(a, &user, kDirectionNone);
        controller = std::make_unique<MenuInputController>(MenuChannel, 8);
        controller->page = page;
        // 300 ms ends the input delay: the first test shows it still active at 100 ms and over at
        // 300 ms.
        Now() += 300000000ull;
        TakeItemLog();
        TakeLog();
    }
    // One frame of the controller with the given users (null-terminated).
    void Tick(std::vector<CUser*> users)
    {
        // users is a copy, so the terminator is added only to this frame's list.
        users.push_back(nullptr);
        Now() += 16000000ull;
        controller->Update(users.data(), page, true, GetMenuInputMode());
        pad.Release();
        otherPad.Release();
    }
    void Tick() { Tick({&user}); }

    TestPad pad, otherPad;
    CUserLocal second;
    std::unique_ptr<MenuInputController> controller;
    RecordingItem *a = nullptr, *b = nullptr, *c = nullptr;
    EventListener* dialogs = nullptr;
    std::vector<int32_t> shown;
};
} // namespace

TEST_F(InputWorld, NothingIsTakenDuringTheDelayNorTheFrameAfterAButton)
{
    a = AddItem("a", 0, 0);
    Ready();
    page->SetState(kPageActive);
    Items().SetHighlighted(a, &user, kDirectionNone);
    controller = std::make_unique<MenuInputController>(MenuChannel, 8);
    // At 100 ms the delay is still active, so this press is dropped.
    Now() += 100000000ull;
    pad.Press(9);
    Tick();
    EXPECT_TRUE(a->buttons.empty());
    EXPECT_TRUE(controller->IsInputDelayActive());
    Now() += 200000000ull;
    EXPECT_FALSE(controller->IsInputDelayActive());
    pad.Press(9);
    Tick();
    // 8 is pressed on the frame after 9 was handled, so it is dropped and only 9 and 10 are heard.
    pad.Press(8);
    Tick(); // the frame after a handled button
    pad.Press(10);
    Tick();
    EXPECT_EQ(a->buttons, (std::vector<int32_t>{9, 10}));
    page->SetState(kPageEntering);
    pad.Press(9);
    Tick();
    EXPECT_EQ(a->buttons.size(), 2u); // only an active page takes input
}

TEST_F(InputWorld, OfTheTwoAxesTheLargerDeflectionWinsAndChannelThreeOnATie)
{
    Three();
    struct Case
    {
        float two, three;
        int32_t heard;
    };
    // The larger absolute deflection wins. |-0.9| beats 0.5 in either order, and 0.7 against -0.7
    // is a tie that goes to channel 3.
    const Case cases[] = {{0.5f, -0.9f, 3}, {-0.9f, 0.5f, 2}, {0.7f, -0.7f, 3}};
    for (const Case& k : cases)
    {
        a->buttons.clear();
        pad.Press(2, k.two);
        pad.Press(3, k.three);
        Tick();
        Tick(); // the quiet frame
        EXPECT_EQ(a->buttons, (std::vector<int32_t>{k.heard})) << k.two << " " << k.three;
    }
}

TEST_F(InputWorld, OfTwoUsersPressingOnlyTheFirstInTheListIsHeard)
{
    Three();
    second.controllerA = &otherPad;
    pad.Press(8);
    otherPad.Press(9);
    // Both pads press on the same frame; only the first user in the list, with 8, is heard.
    Tick({&user, &second});
    EXPECT_EQ(a->buttons, (std::vector<int32_t>{8}));
    // This is the frame after a handled button, so the next press is not dropped.
    Tick();
    otherPad.Press(9);
    // With second first in the list, its 9 is heard; user's pad is idle.
    Tick({&second, &user});
    EXPECT_EQ(a->buttons, (std::vector<int32_t>{8, 9}));
}

TEST_F(InputWorld, SelectOnALockedItemPostsTheLockedPressAndRunsNothing)
{
    Three();
    AttachItem(a, ITEM_LIST_SELECT, "a select");
    a->SetLockedState(1);
    Items().flags |= CONTAINER_LOCKED_HIGHLIGHT;
    TakeItemLog();
    TakeLog();
    // HandleButton is called directly, outside Update, so the delay and the one-button-a-frame
    // rule do not apply. Button 4 selects in these tests.
    controller->HandleButton(&user, 4, 1.0f);
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"locked press a"}));
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(InputWorld, ButtonZeroFallsBackToTheSelectListAndPostsSelected)
{
    Three();
    AttachItem(a, ITEM_LIST_SELECT, "a select");
    AttachItem(b, ITEM_LIST_SELECT, "b select");
    AttachItem(b, ITEM_LIST_BUTTON0, "b button 0");
    // a has only a select list, so button 0 falls back to it and posts the selected event.
    controller->HandleButton(&user, 0, 1.0f);
    EXPECT_EQ(TakeItemLog(), (std::vector<std::string>{"selected a"}));
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a select"}));
    Items().SetHighlighted(b, &user, kDirectionDown);
    TakeItemLog();
    // b has its own button 0 list, which runs instead and posts no selected event.
    controller->HandleButton(&user, 0, 1.0f);
    EXPECT_TRUE(TakeItemLog().empty());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b button 0"}));
}

TEST_F(InputWorld, ButtonRoutingByPageEnableAndUser)
{
    Three();
    AttachItem(a, ITEM_LIST_BUTTON1, "item 1/5");
    Attach(page, kPageButton1List, "page 1/5");
    struct Case
    {
        int32_t button;
        bool pageEnabled;
        bool remote;
        const char* runs;
    };
    // Button 5 goes to the item's button 1 list unless the page's enable flag for it is set, in
    // which case it goes to the page list. Button 1 stays with the item for a local user even when
    // the flag is set.
    const Case cases[] = {
        {5, false, false, "item 1/5"}, {5, true, false, "page 1/5"}, {1, true, false, "item 1/5"},
        {1, false, true, "page 1/5"}, // a remote user never activates an item
    };
    // A plain CUser, not a CUserLocal, plays the remote user.
    CUser remote;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.button);
        Set<uint8_t>(page->Data(), kPageEnableButton5, k.pageEnabled ? 1 : 0);
        // The cast gives both branches of the conditional the type CUser*.
        controller->HandleButton(k.remote ? &remote : static_cast<CUser*>(&user), k.button, 1.0f);
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{k.runs}));
    }
}

TEST_F(InputWorld, ADialogBoundButtonIsHeldAndReplayedOnceWhenAccepted)
{
    Three();
    AttachItem(a, ITEM_LIST_SELECT, "a select");
    // Binds message 77 to item a, so pressing 4 shows that message instead of selecting.
    Set<int32_t>(a->Data(), kItemDialogButton0, 77);
    pad.Press(4);
    Tick();
    EXPECT_EQ(shown, (std::vector<int32_t>{77}));
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_TRUE(controller->flags & INPUT_DIALOG_WAIT);

    // Answer 0 accepts: two frames later the held press runs a's select list once, and no second
    // message is shown.
    SystemMessageAnswered answer;
    answer.answer = 0;
    DialogChannel->Post(&answer, 1);
    Tick(); // the quiet frame after the held button
    Tick();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"a select"}));
    EXPECT_EQ(shown.size(), 1u);

    // Declined: the held button is dropped.
    Tick();
    // A new press shows the message again, so shown grows to two. Answer 1 then declines, and
    // three frames pass with no list run.
    pad.Press(4);
    Tick();
    answer.answer = 1;
    DialogChannel->Post(&answer, 1);
    Tick();
    Tick();
    Tick();
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(InputWorld, MasksFocusRequestsAndLocksHaveTheirLimits)
{
    Three();
    MenuInputChannelMask mask;
    mask.mask = 1;
    // Six masks are posted, for channels 6 to 11. The count stops at kMaxMaskedChannels, so
    // channel 10 is masked and 11 is not.
    for (int32_t c = 6; c < 12; ++c)
    {
        mask.channel = c;
        MenuChannel->Post(&mask, 1);
    }
    EXPECT_EQ(controller->maskedCount, kMaxMaskedChannels);
    pad.Press(10);
    Tick();
    EXPECT_TRUE(a->buttons.empty());
    pad.Press(11); // the sixth was ignored
    Tick();
    EXPECT_EQ(a->buttons, (std::vector<int32_t>{11}));

    // Twenty-one distinct users make 21 distinct requests; the queue stops at kMaxFocusRequests.
    std::vector<CUserLocal> users(21);
    FocusRequestEvent focus;
    focus.item = b;
    focus.kind = 1;
    for (CUserLocal& u : users)
    {
        focus.user = &u;
        MenuChannel->Post(&focus, 1);
    }
    EXPECT_EQ(controller->focusCount, kMaxFocusRequests);
    MenuChannel->Post(&focus, 1); // the same request again: dropped
    EXPECT_EQ(controller->focusCount, kMaxFocusRequests);
    // Empties the queue by hand, so the frames below start with no focus requests pending.
    controller->focusCount = 0;

    MenuInputLock lock;
    // A release with no lock held leaves blockCount at 0 and input unblocked.
    lock.release = 1;
    MenuChannel->Post(&lock, 1);
    EXPECT_EQ(controller->blockCount, 0);
    EXPECT_FALSE(controller->flags & INPUT_BLOCKED);
    lock.release = 0;
    MenuChannel->Post(&lock, 1);
    EXPECT_TRUE(controller->flags & INPUT_BLOCKED);
    a->buttons.clear();
    // An empty frame comes first, because 11 was handled on the last frame. Without it, the next
    // press would be dropped whatever the lock.
    Tick();
    pad.Press(11);
    Tick();
    EXPECT_TRUE(a->buttons.empty());
    lock.release = 1;
    MenuChannel->Post(&lock, 1);
    pad.Press(11);
    Tick();
    EXPECT_EQ(a->buttons, (std::vector<int32_t>{11}));
}

TEST_F(InputWorld, AFocusRequestMovesTheHighlightOncePerFrame)
{
    Three();
    FocusRequestEvent focus;
    focus.user = &user;
    focus.item = c;
    focus.kind = 1;
    focus.notify = 1;
    // Kind 1 with notify moves the highlight to c on the next frame; kind 0 then clears it.
    MenuChannel->Post(&focus, 1);
    Tick();
    EXPECT_EQ(Items().highlighted, c);
    focus.kind = 0;
    MenuChannel->Post(&focus, 1);
    Tick();
    EXPECT_EQ(Items().highlighted, nullptr);
}

namespace
{
// The action callback receives no user, so the test stores the pressing user here and nulls it at
// the end.
CUser* g_mover = nullptr;
// A test action: asks the menu to move the highlight down for the pressing user.
int MoveDown(CFActionListEntry*, void*)
{
    MoveSelectionRequest move;
    move.direction = kDirectionDown;
    move.user = g_mover;
    MenuChannel->Post(&move, 1);
    return 0;
}
} // namespace

TEST_F(InputWorld, AxisPressesMoveTheHighlightDownAndWrapAndSelectRunsTheItemsList)
{
    a = AddItem("a", 0, 200);
    b = AddItem("b", 0, 100);
    c = AddItem("c", 0, 0);
    AttachItem(b, ITEM_LIST_SELECT, "b select");
    SetNode(page->Data(), kPageDefaultItemParam, a->node);
    CFAction* mover = Probe("move");
    mover->m_postCallback = MoveDown;
    // The placeholder is attached only to get a slot and a tracked entry. It is then destroyed,
    // and both the slot and the entry are pointed at the mover, so the page's axis 3 negative list
    // is the mover and the fixture tracks what the slot holds.
    Attach(page, kPageAxis3NegativeList, "placeholder");
    CFAction** slot = MenuActionSlot(page->Data(), kPageAxis3NegativeList);
    lists.back().list->Destroy();
    *slot = mover;
    lists.back().list = mover;
    Set<uint8_t>(page->Data(), 0xAB1B3174u, 1); // the page answers axis 3 down
    g_mover = &user;

    // The full menu runs here: Start and Settle make page the top page with its default item a
    // highlighted.
    MenuSystem* menu = MakeMenu({sector});
    menu->Start(10, nullptr);
    Settle(menu);
    ASSERT_EQ(menu->GetTopPage(), page);
    EXPECT_EQ(Items().highlighted, a);
    CUser* users[2] = {&user, nullptr};
    // Each frame advances 50 ms and releases the pad, so a press frame is followed by a quiet
    // frame.
    auto frame = [&] {
        Now() += 50000000ull;
        menu->Update(users, 1);
        pad.Release();
    };
    std::vector<MenuItem*> seen;
    for (int i = 0; i < 3; ++i)
    {
        pad.Press(3, -1.0f);
        frame();
        frame();
        seen.push_back(Items().highlighted);
    }
    // Each press moves the highlight down one item, and the press from c wraps to a.
    EXPECT_EQ(seen, (std::vector<MenuItem*>{b, c, a}));
    // One more press brings the highlight to b, and button 4 then runs b's select list.
    pad.Press(3, -1.0f);
    frame();
    frame();
    TakeLog();
    pad.Press(4);
    frame();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"b select"}));
    g_mover = nullptr;
}
