/*
 * Opens and closes the menu page of a level's introduction by posting menu events: a page move
 * plus first-channel input when the introduction sub-mode is current, and a menu close plus input
 * reset once it ends. m_openPage remembers the page that is up, so the per-frame Update posts
 * nothing while the same page stays open.
 */
#include "game/LevelIntroPage.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/SoloLevelFlow.h"

namespace
{
constexpr int32_t kSoloIntroPage = 23;
constexpr int32_t kCoachIntroPage = 61;

// The menus take input from the first channel while a page is up, as the pause page does.
void PostMenuInput(int32_t mask)
{
    MenuInputChannelMask input;
    input.channel = 0;
    input.mask = mask;
    PostIfChannel(MenuChannel, input);
}
} // namespace

int32_t IntroPageForPlayMode(int32_t playMode)
{
    switch (playMode)
    {
    case 0:
        return kSoloIntroPage;
    case 2:
        return kCoachIntroPage;
    default:
        return 0;
    }
}

void LevelIntroPage::Update(int32_t subMode, int32_t playMode)
{
    if (subMode != kSubModeIntro)
    {
        Close();
        return;
    }
    const int32_t page = IntroPageForPlayMode(playMode);
    // Play mode 1, for instance, maps to page 0 and posts nothing; a page already open is not
    // posted again each frame.
    if (page == 0 || page == m_openPage)
        return;
    MoveToPage move;
    move.pageId = page;
    move.user = nullptr;
    move.replace = 0;
    PostIfChannel(MenuChannel, move);
    PostMenuInput(1);
    m_openPage = page;
}

void LevelIntroPage::Close()
{
    if (m_openPage == 0)
        return;
    CloseMenus close;
    close.value = 1;
    PostIfChannel(MenuChannel, close);
    PostMenuInput(0);
    m_openPage = 0;
}
