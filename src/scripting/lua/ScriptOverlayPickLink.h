// The overlay pick's link to the overlay behaviours (kind 23).
#pragma once

namespace tarsktech::lua
{
// Installs the link that describes overlay behaviours to the script pick (start-up, main thread).
void InstallScriptOverlayLink();
} // namespace tarsktech::lua
