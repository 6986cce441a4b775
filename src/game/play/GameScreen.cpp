// The game screen and its holder.
#include "game/play/GameScreen.h"

#include <new>

#include "app/managers/DisplayManager.h"
#include "display/qdViewport.h"
#include "game/audio/GameAudio.h"
#include "game/play/ScreenView.h"

namespace
{
// The single game screen: GetGameScreen makes it on first call, and DestroyGameScreen deletes it
// and sets this back to null.
GameScreen* g_gameScreen = nullptr;
}

PlayArea ComputePlayArea(int32_t w, int32_t h)
{
    PlayArea area = {0, 0, w, h};
    if (h <= 0)
        return area;
    const double wide = double(kGameScreenAspect);
    // Displays narrower than 16:9 keep their width. For example, 1024x768 (ratio 1.333) gets
    // height int(1024/1.7777778) = 575 and y = (768-575)/2 = 96.
    if (float(w) / float(h) < kGameScreenAspect)
    {
        area.height = int32_t(double(w) / wide);
        area.y = (h - area.height) / 2;
    }
    else
    {
        // Wider displays keep their height. For example, 2560x1080 gets width int(1080*1.7777778)
        // = 1920 and x = (2560-1920)/2 = 320.
        area.width = int32_t(double(h) * wide);
        area.x = (w - area.width) / 2;
    }
    return area;
}

GameScreen::GameScreen()
{
    uint16_t w = 0, h = 0;
    uint8_t colour = 0, depth = 0;
    qdGetDisplayInfo(&w, &h, &colour, &depth);
    m_colourBits = colour;
    m_depthBits = depth;
    const PlayArea area = ComputePlayArea(w, h);
    m_width = area.width;
    m_height = area.height;
    // With nothrow, a failed allocation leaves the view null; GetView then answers null, which
    // DrawView checks.
    m_view.Set(new (std::nothrow) ScreenView(uint32_t(area.x), uint32_t(area.y), uint32_t(area.width),
                                             uint32_t(area.height)));
}

float GameScreen::GetFrameTime() const
{
    return FrameDeltaTime;
}

void GameScreen::DrawView()
{
    ScreenViewInterface* view = GetView();
    if (!view)
        return;
    view->Refresh();
    view->DrawProps();
}

GameScreenInterface* GetGameScreen()
{
    if (!g_gameScreen)
    {
        g_gameScreen = new (std::nothrow) GameScreen();
        // Initialise runs and the frame rate reaches audio only when allocation succeeded; on
        // failure the pointer stays null, so the next call tries again.
        if (g_gameScreen)
        {
            g_gameScreen->Initialise();
            SetGameAudioFrameRate(g_gameScreen->GetFrameRate());
        }
    }
    return g_gameScreen;
}

void DestroyGameScreen()
{
    delete g_gameScreen;
    g_gameScreen = nullptr;
}
