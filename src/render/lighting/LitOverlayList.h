// The lit world's 2D draw list: the main sector's overlays as the overlay pass reads them. An overlay
// whose renderable queued its quads into the pass's layer is marked so that its set's draw skips it;
// the others (texture boxes, meshes, unbound or clipped overlays) stay with the set's draw.
#pragma once

#include <cstdint>

#include "render/lighting/LightingPass.h"

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::lighting
{
// The frame's entries of the mode's main sector (rebuilt by each call; every mark of the previous
// frame is cleared first). Null with a count of 0 without a main sector.
const OverlayDrawItem* const* LitOverlayList(LitWorldMode* mode, uint32_t* count);
// Installs the list as the overlay pass's source; Remove puts the empty source back.
void InstallLitOverlayList();
void RemoveLitOverlayList();
// The overlay that clips the overlay's drawing (itself or the nearest ancestor reached through the clip
// inherit flag), or null.
tarsktech::overlay::BehaviourOverlay* LitOverlayClipOwner(tarsktech::overlay::BehaviourOverlay* overlay);
} // namespace tarsktech::lighting
