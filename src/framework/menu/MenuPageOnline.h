// The online pages: the base online page (links that resolve to nothing, on the online channel) and the
// online game list, which shows searching until the match search ends and then the matches found.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/menu/MenuPage.h"

class FrameworkEvent;

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::menu
{

class MenuPage_OnlinePage : public MenuPage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage, "tarsktech::framework::menu::MenuPage_OnlinePage")

  public:
    explicit MenuPage_OnlinePage(CFWorldNode* node) : MenuPage(node) {}
    ~MenuPage_OnlinePage() override;
    // Link 1 becomes 1 and link 2 0, so the page's own back link resolves to nothing; announce 5.
    // Its listener also hears the online channel.
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Release() override;
    void Subscribe() override;

  protected:
    bool onOnlineChannel = false;
};

// The online message page: shows the front message of the online layer's first queue (page 11) or its
// second (page 12); another page id shows none.
class MenuPage_OnlineMessage : public MenuPage_OnlinePage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_OnlinePage, "tarsktech::framework::menu::MenuPage_OnlineMessage")

  public:
    explicit MenuPage_OnlineMessage(CFWorldNode* node) : MenuPage_OnlinePage(node) {}
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Enter(int32_t flags) override;

    int32_t queue = -1;    // 0 or 1 once chosen
    uint32_t shownKey = 0; // the message key shown, 0 none
    tarsktech::overlay::BehaviourOverlay* messageText = nullptr;
};

// Game-list flags.
constexpr uint8_t GAME_LIST_SHOWN = 0x01;

class MenuPage_OnlineGameList : public MenuPage_OnlinePage
{
    KORVO_BEHAVIOUR_CLASS(MenuPage_OnlinePage, "tarsktech::framework::menu::MenuPage_OnlineGameList")

  public:
    explicit MenuPage_OnlineGameList(CFWorldNode* node) : MenuPage_OnlinePage(node) {}
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, void* extra,
                    int32_t pool) override;
    void Subscribe() override;
    void PostUpdate() override;

    // While the list shows: the list is emptied and hidden, searching shown and the search restarted.
    void OnRefresh();
    // The search's end: the list of available matches, or the no-games display.
    void ShowResults();

    uint8_t listFlags = 0;
    std::vector<int32_t> source; // list indices of the matches found
    bool searchingShown = true;
    bool noGamesShown = false;
    tarsktech::overlay::BehaviourOverlay* searching = nullptr;
    tarsktech::overlay::BehaviourOverlay* noGames = nullptr;

  private:
    static void OnOnlineEvent(const FrameworkEvent* event, void* owner);
};

} // namespace tarsktech::framework::menu
