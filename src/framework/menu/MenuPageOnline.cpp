// The online page and the online game list.
#include "framework/menu/MenuPageOnline.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "online/qOnlineServices.h"
#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;

namespace tarsktech::framework::menu
{

namespace
{
// The announce value Initialise writes into the page's announce parameter.
constexpr int32_t kOnlineAnnounce = 5;
// Data parameter keys for the searching and no-games overlay nodes that Initialise looks up; both
// overlays fade over kGlFadeSeconds.
constexpr uint32_t kGlSearchingParam = 0xE06045CCu;
constexpr uint32_t kGlNoGamesParam = 0x264BA32Cu;
constexpr float kGlFadeSeconds = 0.3f;
constexpr uint32_t kMessageStringParam = 0x5EC825B1u;
// Page ids that Enter maps to the online service's queue 0 and queue 1.
constexpr int32_t kFirstQueuePage = 11;
constexpr int32_t kSecondQueuePage = 12;

// Fades the overlay's alpha to 1 or 0. A null overlay, which is what a page without that data node
// gets, is skipped, so callers need no check.
void OpFade(BehaviourOverlay* overlay, bool shown)
{
    if (overlay)
        overlay->AlterAlphaTo(shown ? 1.0f : 0.0f, kGlFadeSeconds, 0, false);
}
} // namespace

// ---- online page ----

MenuPage_OnlinePage::~MenuPage_OnlinePage()
{
    // The listener is removed only when onOnlineChannel says Subscribe added it, so a page that
    // never subscribed, or was already released, removes nothing.
    if (onOnlineChannel && listener && OnlineChannel)
        OnlineChannel->RemoveListener(listener);
}

void MenuPage_OnlinePage::Initialise(MenuSystem* menuIn, MenuUserRecord* recordIn, EventChannel* channelIn,
                                     void* extra, int32_t pool)
{
    // The base runs first so Data() is ready. Each parameter write is skipped when the page's data
    // lacks that parameter.
    MenuPage::Initialise(menuIn, recordIn, channelIn, extra, pool);
    CFEntityClass* data = Data();
    if (auto* link = static_cast<int32_t*>(FrameworkDataParam(data, kPageLinkParams[0])))
        *link = 1;
    if (auto* link = static_cast<int32_t*>(FrameworkDataParam(data, kPageLinkParams[1])))
        *link = 0;
    if (auto* announce = static_cast<int32_t*>(FrameworkDataParam(data, kPageAnnounceParam)))
        *announce = kOnlineAnnounce;
}

void MenuPage_OnlinePage::Release()
{
    MenuPage::Release();
    // After this the flag is false, so the destructor does not remove the listener a second time
    // and a later Subscribe adds it again.
    if (onOnlineChannel && listener && OnlineChannel)
        OnlineChannel->RemoveListener(listener);
    onOnlineChannel = false;
}

void MenuPage_OnlinePage::Subscribe()
{
    // The base may create the listener, so it runs first. The flag keeps the listener from joining
    // the online channel twice when Subscribe runs again.
    MenuPage::Subscribe();
    if (listener && OnlineChannel && !onOnlineChannel)
    {
        OnlineChannel->AddListener(listener, 0);
        onOnlineChannel = true;
    }
}

// ---- message page ----

void MenuPage_OnlineMessage::Initialise(MenuSystem* menuIn, MenuUserRecord* recordIn, EventChannel* channelIn,
                                        void* extra, int32_t pool)
{
    MenuPage_OnlinePage::Initialise(menuIn, recordIn, channelIn, extra, pool);
    // Stays null when the data has no message node, and Enter then shows no text.
    messageText = MenuOverlayOf(MenuDataNode(Data(), kMessageStringParam, node));
}

void MenuPage_OnlineMessage::Enter(int32_t flags)
{
    MenuPage_OnlinePage::Enter(flags);
    // The queue is chosen on the first Enter and kept after that. A page id other than 11 or 12
    // leaves it at -1, so it is worked out again on every Enter.
    if (queue < 0)
        queue = pageId == kFirstQueuePage ? 0 : pageId == kSecondQueuePage ? 1 : -1;
    const OnlineServiceQueue* q = qOnlineServiceQueue(queue);
    // A missing or empty queue leaves whatever text is already showing.
    if (!q || q->count <= 0)
        return;
    // The front key is recorded even when its string is not found or the overlay cannot take text.
    shownKey = q->textKeys[0];
    const char16_t* text = qOnlineFindString(shownKey);
    if (text && messageText && messageText->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING))
        static_cast<tarsktech::overlay::BehaviourStringOverlay*>(messageText)->SetText(text);
}

// ---- game list ----

void MenuPage_OnlineGameList::Initialise(MenuSystem* menuIn, MenuUserRecord* recordIn,
                                         EventChannel* channelIn, void* extra, int32_t pool)
{
    MenuPage_OnlinePage::Initialise(menuIn, recordIn, channelIn, extra, pool);
    searching = MenuOverlayOf(MenuDataNode(Data(), kGlSearchingParam, node));
    noGames = MenuOverlayOf(MenuDataNode(Data(), kGlNoGamesParam, node));
}

void MenuPage_OnlineGameList::Subscribe()
{
    // True only if no listener existed before the base call, so the refresh subscription is added
    // once, when the listener first appears.
    const bool fresh = listener == nullptr;
    MenuPage_OnlinePage::Subscribe();
    if (fresh && listener)
        listener->Subscribe<MatchListRefreshRequest>(OnOnlineEvent, this);
}

void MenuPage_OnlineGameList::PostUpdate()
{
    MenuPage_OnlinePage::PostUpdate();
    // Polled each post-update. Setting GAME_LIST_SHOWN in ShowResults stops the list being rebuilt
    // until OnRefresh clears the flag.
    if (!(listFlags & GAME_LIST_SHOWN) && qOnlineIsSearchFinished())
        ShowResults();
}

void MenuPage_OnlineGameList::OnRefresh()
{
    // A refresh during a search is ignored, so it does not restart the search again.
    if (!(listFlags & GAME_LIST_SHOWN))
        return;
    source.clear();
    // Clearing the flag lets PostUpdate show the next finished search.
    listFlags &= uint8_t(~GAME_LIST_SHOWN);
    searchingShown = true;
    noGamesShown = false;
    OpFade(searching, true);
    OpFade(noGames, false);
    qOnlineRestartSearch();
}

void MenuPage_OnlineGameList::ShowResults()
{
    listFlags |= GAME_LIST_SHOWN;
    searchingShown = false;
    OpFade(searching, false);
    source.clear();
    const OnlineServiceState* s = qOnlineServiceState();
    // A missing state or a count of zero or less gives 0. A larger count is capped at
    // ONLINE_SERVICE_MATCHES entries.
    const int32_t count = !s || s->matchCount <= 0                 ? 0
                          : s->matchCount < ONLINE_SERVICE_MATCHES ? s->matchCount
                                                                   : ONLINE_SERVICE_MATCHES;
    // The source holds match indices, not positions. For example, matches 0 and 2 available and
    // match 1 not gives {0, 2}.
    for (int32_t i = 0; i < count; ++i)
        if (s->matches[i].state == ONLINE_MATCH_AVAILABLE)
            source.push_back(i);
    // The no-games display also shows when the service state is missing.
    noGamesShown = source.empty();
    OpFade(noGames, noGamesShown);
}

void MenuPage_OnlineGameList::OnOnlineEvent(const FrameworkEvent* event, void* owner)
{
    // Other event types are ignored. The owner is the page that Subscribe registered.
    if (event->GetTypeId() == MatchListRefreshRequest::TypeId())
        static_cast<MenuPage_OnlineGameList*>(owner)->OnRefresh();
}

} // namespace tarsktech::framework::menu
