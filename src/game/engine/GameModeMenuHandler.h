// A game mode that runs a data-driven menu over its own world's sectors; pages are asked for on its own
// page channel.
#pragma once

#include <cstdint>

#include "game/engine/GameModeBase.h"

class EventChannel;
class MenuSystem;

class GameModeMenuHandler : public GameModeBase
{
  public:
    // The world in the framework's world folder.
    GameModeMenuHandler(int32_t menuId, const char* worldName, const char* modeName);
    ~GameModeMenuHandler() override;

    // The readiness flags, then the page channel and the menu system over the world's sectors.
    int32_t StartModules(int32_t prepareOnly) override;
    // The menu for the first local user with input, then the base update.
    void Update() override;
    // The world released (-2): the menu gives its sectors back and goes with its channel.
    void OnWorldEvent(int32_t code) override;
    // The menu's pages are behaviours of the world's nodes: it goes before the world closes.
    void OnRemoved(int32_t value) override;
    bool IsPageReady() const;

    // Asks for the mode's menu page.
    void OpenMenu();
    // Closes every page unless the menu is busy.
    void CloseMenu();

    MenuSystem* Menu() const { return m_menu; }
    EventChannel* PageChannel() const { return m_pageChannel; }
    int32_t MenuId() const { return m_menuId; }

    static constexpr uint32_t kMostMenuSectors = 200;
    static constexpr uint32_t kPageChannelCapacity = 10;

  private:
    void DestroyMenu();

    MenuSystem* m_menu = nullptr;
    EventChannel* m_pageChannel = nullptr;
    int32_t m_menuId = 0;
};
