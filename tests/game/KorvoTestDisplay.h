// The display an in-process korvo run of a given window size opens on: a private X server of that size when
// Xvfb is there, else whatever SDL_VIDEODRIVER the caller set. Both are put back at scope end.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "KorvoXvfb.h"
#include "support/ScopedEnv.h"

class KorvoTestDisplay
{
  public:
    KorvoTestDisplay(int width, int height)
        : server((std::to_string(width) + "x" + std::to_string(height) + "x24").c_str())
    {
        if (server.Display().empty())
            return;
        display.emplace("DISPLAY", server.Display().c_str());
        driver.emplace("SDL_VIDEODRIVER", "x11");
    }
    // False when there is neither a private server nor a video driver the caller chose: the test skips.
    bool Usable() const { return !server.Display().empty() || getenv("SDL_VIDEODRIVER"); }

  private:
    KorvoXvfb server;
    std::optional<ScopedEnv> display, driver;
};
