/*
 * Builds and runs a menu system over the sectors of the mode's own world. StartModules creates it
 * only after the base start succeeds: it gathers up to 200 sectors from the sector list, opens a
 * page channel in the menu pool, then places the menu in pool memory. Update drives the menu
 * before the base update. The world-released event and removal both make the menu release the
 * world, then DestroyMenu tears down the menu and its channel. OpenMenu posts page requests on the
 * page channel, and CloseMenu posts on the menu's own channel.
 */
#include "game/engine/GameModeMenuHandler.h"

#include <new>

#include "framework/actions/FrameworkPools.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/FrameworkManager.h"
#include "framework/transition/MenuHosts.h"
#include "world/Sector.h"

namespace
{
// The world-event code for a released world. It is the only code that makes OnWorldEvent tear the
// menu down.
constexpr int32_t kMenuHandlerWorldReleased = -2;
constexpr int32_t kMenuHandlerPriority = 50;
} // namespace

GameModeMenuHandler::GameModeMenuHandler(int32_t menuId, const char* worldName, const char* modeName)
    : GameModeBase(modeName), m_menuId(menuId)
{
    SetWorldName(worldName, GetFrameworkWorldFolder(), 0);
}

GameModeMenuHandler::~GameModeMenuHandler()
{
    DestroyMenu();
}

void GameModeMenuHandler::DestroyMenu()
{
    // m_menu is nulled before the object goes, so Menu() and IsPageReady stop seeing it. The
    // channel pointer is cleared the same way after its channel is destroyed.
    MenuSystem* menu = m_menu;
    m_menu = nullptr;
    DeleteFrameworkObject(menu);
    DestroyEventChannel(m_pageChannel);
    m_pageChannel = nullptr;
}

int32_t GameModeMenuHandler::StartModules(int32_t prepareOnly)
{
    if (!GameModeBase::StartModules(prepareOnly))
        return 0;
    // Once a menu exists, a repeated start builds nothing more and still reports 1.
    if (m_menu)
        return 1;
    Sector* sectors[kMostMenuSectors];
    uint32_t count = 0;
    // Cells without a sector are skipped. Past 200 sectors the rest are left out, so the stack
    // array is never written past its end.
    for (WorldSectorCell* c = sectorHead; c && count < kMostMenuSectors; c = c->next)
        if (c->sector)
            sectors[count++] = c->sector;
    m_pageChannel = CreateEventChannel(kPoolMenus, kPageChannelCapacity);
    // Placement new into pool memory; DestroyMenu releases it through DeleteFrameworkObject. If
    // the pool gives no memory, no menu is made and the call still returns 1.
    if (void* memory = FrameworkPoolAllocate(kPoolMenus, uint32_t(sizeof(MenuSystem))))
        m_menu = new (memory) MenuSystem(this, sectors, count, m_pageChannel, kPoolMenus,
                                         "mode with menu handler menu", kMenuHandlerPriority);
    return 1;
}

void GameModeMenuHandler::Update()
{
    if (m_menu)
        m_menu->Update(GetMenuHostLocalUsers(), 1);
    GameModeBase::Update();
}

void GameModeMenuHandler::OnWorldEvent(int32_t code)
{
    GameModeBase::OnWorldEvent(code);
    if (code != kMenuHandlerWorldReleased)
        return;
    // The menu hands the sectors back while the world still holds them, and only then is
    // destroyed.
    if (m_menu)
        m_menu->ReleaseWorld(this);
    DestroyMenu();
}

void GameModeMenuHandler::OnRemoved(int32_t value)
{
    // This runs before the base removal, so the menu and its channel are gone before the world
    // closes.
    if (m_menu)
        m_menu->ReleaseWorld(this);
    DestroyMenu();
    GameModeBase::OnRemoved(value);
}

bool GameModeMenuHandler::IsPageReady() const
{
    // With no menu there is no page settling, so this reports ready.
    return m_menu ? m_menu->IsPageReady() : true;
}

void GameModeMenuHandler::OpenMenu()
{
    MoveToPage page;
    page.pageId = m_menuId;
    page.user = nullptr;
    page.replace = 0;
    PostIfChannel(m_pageChannel, page);
}

void GameModeMenuHandler::CloseMenu()
{
    // A page still settling is busy.
    if (!m_menu || !m_menu->IsPageReady())
        return;
    CloseMenus close;
    close.value = 1;
    // Closing goes on the menu's own channel, not on the page channel that OpenMenu uses.
    PostIfChannel(m_menu->channel, close);
}
