// The online page follower: moves the main menus to the page of each online state the session enters,
// in the game at once, in the front end only while it is in its online-lobby state.
#pragma once

#include <cstdint>

class EventListener;
class FrameworkEvent;
namespace tarsktech::framework::menu
{
class MenuPage;
}

// Follower flags.
constexpr uint8_t PAGE_FOLLOWER_REPORTED = 0x01; // an online page has been reported this visit
constexpr uint8_t PAGE_FOLLOWER_IN_PLAY = 0x02;  // the framework state is front end or game
constexpr uint8_t PAGE_FOLLOWER_IN_LOBBY = 0x04; // the front end is in its online-lobby state

class OnlinePageFollower
{
  public:
    // Listens on the online, menu, framework and front-end channels (those that exist).
    OnlinePageFollower();
    ~OnlinePageFollower();
    OnlinePageFollower(const OnlinePageFollower&) = delete;
    OnlinePageFollower& operator=(const OnlinePageFollower&) = delete;

    void OnStateEntered(int32_t state);
    // While the main menus have a menu system and no online session is busy: an online page on top of
    // them is told once per visit to leave the online pages.
    void Update();

    // The main menus' top page, or null without main menus (tests give their own).
    tarsktech::framework::menu::MenuPage* (*currentPage)();

    uint8_t flags = 0;
    EventListener* listener = nullptr;
    int32_t (*frameworkState)(); // the core manager's state (tests give their own)

  private:
    static void OnEvent(const FrameworkEvent* event, void* owner);
};

// The framework's current online page (42 none), as the follower last remembered it.
int32_t GetCurrentOnlinePage();
void SetCurrentOnlinePage(int32_t page);
