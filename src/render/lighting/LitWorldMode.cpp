// The lit world mode's construction and world events.
#include "render/lighting/LitWorldMode.h"

namespace tarsktech::lighting
{
LitWorldMode::LitWorldMode(const char* modeName) : CFMode_World(0, modeName) {}

LitWorldMode::~LitWorldMode() = default;

void LitWorldMode::OnWorldEvent(int32_t code)
{
    if (code == -1)
        ++passReleases; // no passes are built yet; the count lets derived modes see the release
}
} // namespace tarsktech::lighting
