// The page kinds: the dialog page's buttons and default highlight, the title page's sign-in cycle and
// the transition page's own-id lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MenuItemWorld.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/menu/MenuPageDialog.h"
#include "framework/menu/MenuPageKinds.h"
#include "framework/mode/DebugSettings.h"
#include "framework/utils/FrameworkSettings.h"
#include "kernel/qkNameHash.h"

using tarsktech::framework::menu::DialogPageContent;
using tarsktech::framework::menu::kDialogPageButtonItems;
using tarsktech::framework::menu::kDialogPageSeparateTexts;
using tarsktech::framework::menu::kDialogPageTextDisplays;
using tarsktech::framework::menu::kDialogPageTitleDisplay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::framework::menu::kDirectionLeft;
using tarsktech::framework::menu::kPageActive;
using tarsktech::framework::menu::kPageIdParam;
using tarsktech::framework::menu::kTransitionPageLists;
using tarsktech::framework::menu::MenuPage_DialogPage;
using tarsktech::framework::menu::MenuPage_TitlePage;
using tarsktech::framework::menu::MenuPage_TransitionPage;
using tarsktech::framework::menu::SetTransitionIdQuery;

namespace
{
using Log = std::vector<std::string>;

// The fixture records four kinds of posts from the sign-in, dialog and menu channels. Each post is
// written into log as short text such as "dialog 19", so a test can compare the order of posts.
class PageKindWorld : public menutest::ItemWorld
{
  protected:
    void SetUp() override
    {
        ItemWorld::SetUp();
        user.isRemote = 0;
        posts = CreateEventListener(0, 12);
        posts->Subscribe<SignInRequestEvent>(Record, this);
        posts->Subscribe<ShowSystemMessage>(Record, this);
        posts->Subscribe<ShowDialog>(Record, this);
        posts->Subscribe<ReplayButtonEvent>(Record, this);
        SignInChannel->AddListener(posts, 0);
        DialogChannel->AddListener(posts, 0);
        MenuChannel->AddListener(posts, 0);
    }
    // The listener comes off every channel before it is destroyed. The debug flags, framework
    // settings and transition query are reset here because the title page test changes them and
    // calls TearDown and SetUp between cases. Without the reset, one case's setting would carry
    // into the next.
    void TearDown() override
    {
        for (EventChannel* c : {SignInChannel, DialogChannel, MenuChannel})
            c->RemoveListener(posts);
        DestroyEventListener(posts);
        GetDebugSettings()->flags = 0;
        ResetFrameworkSettings();
        SetTransitionIdQuery(nullptr);
        ItemWorld::TearDown();
    }
    // Each event is matched on its type id and only the four subscribed kinds are logged. The
    // static_cast is chosen by that id.
    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<PageKindWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        if (type == SignInRequestEvent::TypeId())
            w->log.push_back("sign in");
        else if (type == ShowSystemMessage::TypeId())
            w->log.push_back("message " +
                             std::to_string(static_cast<const ShowSystemMessage*>(event)->messageId));
        else if (type == ShowDialog::TypeId())
            w->log.push_back("dialog " + std::to_string(static_cast<const ShowDialog*>(event)->dialogId));
        else if (type == ReplayButtonEvent::TypeId())
            w->log.push_back("replay " +
                             std::to_string(static_cast<const ReplayButtonEvent*>(event)->button));
    }
    // The swap returns everything logged so far and leaves log empty for the next step.
    Log Take()
    {
        Log out;
        out.swap(log);
        return out;
    }
    // A page of that kind and data type below the sector's root, readied as its menu would.
    template <class K> K* AddKindPage(const char* type, int32_t id)
    {
        auto* k = new K(nullptr);
        CFWorldNode* n = AddNode(sector, nullptr, type, qkNameHash(type), k);
        Set<int32_t>(n->EntityClass(), kPageIdParam, id);
        // Every page slot's keepOwn byte is set before BindData, so BindData sees these values
        // when it reads the page's data.
        for (const MenuEventSlot& slot : kMenuPageSlots)
            Set<uint8_t>(n->EntityClass(), slot.keepOwn, 1);
        k->BindData();
        owned.push_back(k);
        return k;
    }
    // Initialise comes before PrepareItems. The page is given the fixture's recorder and the menu
    // channel, as its menu would give them.
    template <class K> void ReadyPage(K* k)
    {
        k->Initialise(nullptr, &record, MenuChannel, nullptr, 8);
        k->PrepareItems(nullptr);
    }

    EventListener* posts = nullptr;
    Log log;
};

TEST_F(PageKindWorld, DialogPageHighlightsTheFirstAvailableButton)
{
    auto* dialog = AddKindPage<MenuPage_DialogPage>("Framework_MenuPage_DialogPage", 38);
    CFEntityClass* data = dialog->node->EntityClass();
    Set<uint8_t>(data, kDialogPageSeparateTexts, 1);
    menutest::RecordingItem* buttons[4];
    for (int32_t i = 0; i < 4; ++i)
    {
        // The buttons are placed 100 apart along x, from 0 to 300, each with its own text display
        // below the dialog.
        buttons[i] = AddItem(("button" + std::to_string(i)).c_str(), 100.0f * float(i), 0, dialog->node);
        SetNode(data, kDialogPageButtonItems[i], buttons[i]->node);
        SetNode(data, kDialogPageTextDisplays[i],
                AddNode(sector, dialog->node, ("t" + std::to_string(i)).c_str(), 0));
    }
    ReadyPage(dialog);
    SetMenuInputMode(0); // pads: the default button takes the highlight

    // With empty content no button is available and nothing is highlighted.
    DialogPageContent none;
    dialog->Configure(none, 0, 0, 0, &user);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(dialog->IsButtonAvailable(i), 0) << i;
    EXPECT_EQ(dialog->HighlightedItem(), nullptr);

    // Only buttons 1 and 3 get text, so availability reads {0, 1, 0, 1}. The highlight skips the
    // empty default button 0 and goes to button 1. Left from button 1 then lands on button 3,
    // since 0 and 2 are unavailable.
    DialogPageContent content;
    content.buttons[1] = {0x1234u, 2};
    content.buttons[3] = {0x1234u, 4};
    dialog->Configure(content, 0, 0, 0, &user); // default button 0 has no text
    const int32_t expected[4] = {0, 1, 0, 1};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(dialog->IsButtonAvailable(i), expected[i]) << i;
    EXPECT_EQ(dialog->HighlightedItem(), buttons[1]);
    EXPECT_EQ(dialog->items->Neighbour(buttons[1], kDirectionLeft), buttons[3]);
}

TEST_F(PageKindWorld, DialogTextVariablesReadTheSourceWithTheUserElseTheSecondValue)
{
    auto* dialog = AddKindPage<MenuPage_DialogPage>("Framework_MenuPage_DialogPage", 38);
    auto title = std::make_unique<BehaviourStringOverlay>(nullptr);
    CFWorldNode* display = AddNode(sector, dialog->node, "title", 0, title.get());
    SetNode(dialog->node->EntityClass(), kDialogPageTitleDisplay, display);
    ReadyPage(dialog);
    // The source is a capture-free lambda so it can be stored as a DialogTextFn, which is why it
    // reports its context through this static.
    static const void* seen = nullptr;
    // The source writes "42" only for tag 7 when at least three characters fit, and returns the
    // count 2. Any other tag or a smaller buffer gives 0, meaning no text.
    const DialogTextFn source = [](uint32_t tag, const void* context, char16_t* out, uint32_t capacity) -> int32_t
    {
        seen = context;
        if (tag != 7 || capacity < 3)
            return 0;
        out[0] = u'4';
        out[1] = u'2';
        return 2;
    };
    // Each case is one Configure followed by one read of the title's variable. With a user, the
    // source's context is that user. Without one, it is the fourth argument b, here 0x55. Tag 8
    // gives no text, so the callback returns null.
    struct Case
    {
        DialogTextFn source;
        CUser* user;
        intptr_t b;
        uint32_t tag;
        const char16_t* text; // null: no text
        const void* context;
    } cases[] = {
        {source, &user, 0x55, 7, u"42", &user},
        {source, nullptr, 0x55, 7, u"42", reinterpret_cast<const void*>(0x55)},
        {source, &user, 0, 8, nullptr, &user},
    };
    DialogPageContent content;
    content.title = {0x1234u, 1};
    for (const Case& c : cases)
    {
        dialog->SetTextSource(c.source);
        dialog->Configure(content, 0x11, c.b, 0, c.user);
        EXPECT_EQ(dialog->valueA, 0x11);
        EXPECT_EQ(dialog->valueB, c.b);
        ASSERT_NE(title->variableCallback, nullptr);
        seen = nullptr;
        // The title's variable callback is called as the string overlay would call it, with room
        // for 16 characters and an empty default.
        const char16_t* text = title->variableCallback(title.get(), c.tag, 16, u"", 0, title->variableUser);
        EXPECT_EQ(seen, c.context);
        if (c.text)
            EXPECT_EQ(std::u16string(text ? text : u"<none>"), c.text);
        else
            EXPECT_EQ(text, nullptr);
    }
    dialog->SetTextSource(nullptr); // a dialog without a source leaves the shared one in charge
    dialog->Configure(content, 0, 0, 0, &user);
    EXPECT_EQ(title->variableCallback, nullptr);
    // The title behaviour belongs to the unique_ptr, so it is taken off the display node before it
    // is freed at the end of the test.
    display->RemoveBehaviour(title.get(), false, false);
}

TEST_F(PageKindWorld, TitlePageSignsInBeforeLettingStartThrough)
{
    struct Case
    {
        const char* name;
        bool disableSignIn;
        bool dialogFlag;
        Log afterAnswer; // posts from the sign-in's end to the answer
    };
    // The message case expects "message 6" and "replay 0" once the sign-in answer is done. The
    // dialog case, with the project flag set, expects "dialog 19". The disabled case expects no
    // post at all.
    const Case cases[] = {{"message", false, false, {"message 6", "replay 0"}},
                          {"dialog", false, true, {"dialog 19"}},
                          {"sign-in disabled", true, false, {}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh fixture, and TearDown clears the debug flags and project
        // settings the last case set.
        TearDown();
        SetUp();
        if (c.disableSignIn)
            GetDebugSettings()->flags |= kDebugDisableSignInRequests;
        if (c.dialogFlag)
        {
            ProjectSettingsData d;
            for (uint8_t& r : d.row)
                r = 0;
            d.row[5] = 1; // project flag bit 3
            ApplyProjectSettings(d);
        }
        auto* title = AddKindPage<MenuPage_TitlePage>("Framework_MenuPage_TitlePage", 2);
        ReadyPage(title);
        // The state is set by hand because no menu runs this page, and the page only handles input
        // while it is active.
        title->state = kPageActive;
        if (c.disableSignIn)
        {
            EXPECT_EQ(title->HandleInput(&user, 0, 1.0f), 0); // straight on to the page's lists
            EXPECT_TRUE(Take().empty());
            continue;
        }
        // The first press returns 1 and asks for sign-in. A second press during the sign-in is
        // also swallowed, and no second request is posted.
        EXPECT_EQ(title->HandleInput(&user, 0, 1.0f), 1);
        EXPECT_EQ(title->HandleInput(&user, 0, 1.0f), 1); // swallowed while signing in
        EXPECT_EQ(Take(), (Log{"sign in"}));
        title->Update(); // not answered yet
        EXPECT_TRUE(Take().empty());
        // Marking the request done lets the next Update finish the sign-in. Until the answer
        // arrives, a press is still swallowed.
        title->request.done = 1;
        title->Update();
        EXPECT_EQ(title->HandleInput(&user, 0, 1.0f), 1); // a dialog is pending
        if (c.dialogFlag)
        {
            DialogClosed closed; // dialog 19 closed: the press starts a new sign-in
            closed.id = 19;
            DialogChannel->Post(&closed, 0);
            EXPECT_EQ(Take(), c.afterAnswer);
            EXPECT_EQ(title->HandleInput(&user, 0, 1.0f), 1);
            EXPECT_EQ(Take(), (Log{"sign in"}));
            continue;
        }
        // Answering the message with 0 lets the next press return 0, so the page's own lists take
        // it.
        SystemMessageAnswered answer;
        answer.answer = 0;
        DialogChannel->Post(&answer, 0);
        EXPECT_EQ(Take(), c.afterAnswer);
        EXPECT_EQ(title->HandleInput(&user, 0, 1.0f), 0); // proceeds without signing in
    }
}

TEST_F(PageKindWorld, TransitionPageRunsItsListsForItsOwnIdOnly)
{
    // The query reads an int32_t stored where the transition pointer points, so the id posted
    // below is the int behind each pointer.
    SetTransitionIdQuery([](void* t) { return *static_cast<int32_t*>(t); });
    auto* page5 = AddKindPage<MenuPage_TransitionPage>("Framework_MenuPage_TransitionPage", 5);
    Attach(page5->Data(), kTransitionPageLists[0], "started");
    Attach(page5->Data(), kTransitionPageLists[3], "uncovered");
    ReadyPage(page5);
    int32_t own = 5, other = 6;
    // Id 6 is posted first and then the page's own id 5. Only the two posts for 5 run lists, and
    // they run in post order, so the log holds each name once.
    for (int32_t* id : {&other, &own})
    {
        TransitionStarted started;
        started.transition = id;
        TransitionChannel->Post(&started, 0);
        TransitionUncovered uncovered;
        uncovered.transition = id;
        TransitionChannel->Post(&uncovered, 0);
    }
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"started", "uncovered"}));
}
} // namespace
