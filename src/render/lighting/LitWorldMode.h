// The lit world mode: the world mode every framework mode derives from. Its passes come with the
// lighting layer; until then it is a world mode with a name of its own and the world-event handling.
#pragma once

#include <cstdint>

#include "world/CFMode_World.h"

namespace tarsktech::lighting
{
class LitWorldMode : public CFMode_World
{
  public:
    explicit LitWorldMode(const char* modeName);
    ~LitWorldMode() override;

    // -1: the world releases its objects, so the passes go (built again at the next stage 0).
    void OnWorldEvent(int32_t code) override;

    uint32_t passReleases = 0; // how often the passes were released
};
} // namespace tarsktech::lighting
