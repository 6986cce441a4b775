// The online page follower.
#include "framework/online/OnlinePageFollower.h"

#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPageOnline.h"
#include "framework/menu/MenuSystem.h"
#include "framework/online/CFMode_Online.h"
#include "framework/mode/CoreManager.h"
#include "framework/online/OnlineQueries.h"
#include "framework/transition/MainMenuModule.h"

using tarsktech::framework::menu::MenuPage;
using tarsktech::framework::menu::MenuPage_OnlinePage;

namespace
{
// Written on every state entry, even when no page move is posted, including the no-page value.
int32_t g_currentOnlinePage = kOnlineNoPage;
// Compared with the framework state in OnStateEntered.
constexpr int32_t kGameState = 2;
constexpr int32_t kFrontEndLobbyState = 2;

EventChannel** PfChannels()
{
    // Static and refilled from the channel globals on each call; null channels are skipped by both
    // constructor and destructor.
    static EventChannel* channels[4];
    channels[0] = OnlineChannel;
    channels[1] = MenuChannel;
    channels[2] = FrameworkChannel;
    channels[3] = FrontEndChannel;
    return channels;
}

MenuPage* PfMainMenusTopPage()
{
    const MainMenuModule* menus = GetMainMenuModule();
    return menus && menus->menuSystem ? menus->menuSystem->GetTopPage() : nullptr;
}

bool PfMainMenusExist()
{
    const MainMenuModule* menus = GetMainMenuModule();
    return menus && menus->menuSystem;
}
} // namespace

int32_t GetCurrentOnlinePage()
{
    return g_currentOnlinePage;
}

void SetCurrentOnlinePage(int32_t page)
{
    g_currentOnlinePage = page;
}

OnlinePageFollower::OnlinePageFollower() : currentPage(PfMainMenusTopPage), frameworkState(GetFrameworkState)
{
    // Without a listener no events arrive and the flags stay 0.
    listener = CreateEventListener(0, 5);
    if (!listener)
        return;
    listener->Subscribe<OnlineStateEntered>(OnEvent, this);
    listener->Subscribe<OnlineStateLeft>(OnEvent, this);
    listener->Subscribe<MenuSystemStartedEvent>(OnEvent, this);
    listener->Subscribe<FrameworkStateChanged>(OnEvent, this);
    listener->Subscribe<FrontEndStateChanged>(OnEvent, this);
    EventChannel** channels = PfChannels();
    for (int i = 0; i < 4; ++i)
        if (channels[i])
            channels[i]->AddListener(listener, 0);
}

OnlinePageFollower::~OnlinePageFollower()
{
    if (!listener)
        return;
    EventChannel** channels = PfChannels();
    for (int i = 0; i < 4; ++i)
        if (channels[i])
            channels[i]->RemoveListener(listener);
    DestroyEventListener(listener);
}

void OnlinePageFollower::OnStateEntered(int32_t state)
{
    const int32_t page = OnlinePageOfState(state);
    // Moves only while the framework is in the front end or game and the state has a page; in the
    // front end it also needs the lobby bit.
    if ((flags & PAGE_FOLLOWER_IN_PLAY) && page != kOnlineNoPage)
    {
        const bool inGame = frameworkState() == kGameState;
        if (inGame || (flags & PAGE_FOLLOWER_IN_LOBBY))
        {
            MoveToPage move;
            move.pageId = page;
            move.user = GetOnlineUser();
            // Only the lobby page sets replace.
            move.replace = page == kOnlineLobbyPage ? 1 : 0;
            PostIfChannel(MenuChannel, move);
        }
    }
    g_currentOnlinePage = page;
}

void OnlinePageFollower::Update()
{
    // The no-menus guard applies only with the default page source; a test-supplied source skips
    // it.
    if (currentPage == PfMainMenusTopPage && !PfMainMenusExist())
        return;
    // A session the online mode is busy with keeps its pages.
    if (qOnlineGetOnlineMode() && qOnlineIsSessionInProgress() && qOnlineIsBusy())
        return;
    MenuPage* page = currentPage();
    if (!page || !page->IsA(MenuPage_OnlinePage::ClassNameHash()))
    {
        // Leaving the online pages clears the mark, so the next arrival on an online page reports
        // again.
        flags &= uint8_t(~PAGE_FOLLOWER_REPORTED);
        return;
    }
    if (flags & PAGE_FOLLOWER_REPORTED)
        return;
    PostIfChannel(MenuChannel, LeaveOnlinePages{});
    // Set after posting, so each visit posts LeaveOnlinePages only once.
    flags |= PAGE_FOLLOWER_REPORTED;
}

void OnlinePageFollower::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* f = static_cast<OnlinePageFollower*>(owner);
    const EventTypeId type = event->GetTypeId();
    if (type == OnlineStateEntered::TypeId())
        f->OnStateEntered(static_cast<const OnlineStateEntered*>(event)->state);
    else if (type == MenuSystemStartedEvent::TypeId())
        f->flags &= uint8_t(~PAGE_FOLLOWER_REPORTED);
    else if (type == FrameworkStateChanged::TypeId())
    {
        const int32_t s = static_cast<const FrameworkStateChanged*>(event)->state;
        // Framework states 1 and 2 set the in-play bit; any other state clears it.
        if (s == 1 || s == 2)
            f->flags |= PAGE_FOLLOWER_IN_PLAY;
        else
            f->flags &= uint8_t(~PAGE_FOLLOWER_IN_PLAY);
    }
    else if (type == FrontEndStateChanged::TypeId())
    {
        if (static_cast<const FrontEndStateChanged*>(event)->state == kFrontEndLobbyState)
            f->flags |= PAGE_FOLLOWER_IN_LOBBY;
        else
            f->flags &= uint8_t(~PAGE_FOLLOWER_IN_LOBBY);
    }
}
