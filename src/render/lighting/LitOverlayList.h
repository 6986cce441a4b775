// The lit world's 2D draw list: the overlays of the main sector's shown sets as the overlay pass reads
// them. The pass's layer draws before the sets do, so the list holds the sets' overlays in their draw
// order only up to the first shown one its set must draw (a mesh, a clipped, world-space or unbound
// overlay, one without a renderer). An overlay whose renderable queued its quads is marked so that its
// set's draw skips it.
#pragma once

#include <cstdint>

#include "render/lighting/LightingPass.h"

namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::lighting
{
// The frame's entries (rebuilt by each call; the marks of the main sector's overlays are cleared first).
// Null with a count of 0 without a main sector or when nothing leads the draw order.
const OverlayDrawItem* const* LitOverlayList(LitWorldMode* mode, uint32_t* count);
// Installs the list as the overlay pass's source; Remove puts the empty source back.
void InstallLitOverlayList();
void RemoveLitOverlayList();
// The overlay that clips the overlay's drawing (itself or the nearest ancestor reached through the clip
// inherit flag), or null.
tarsktech::overlay::BehaviourOverlay* LitOverlayClipOwner(tarsktech::overlay::BehaviourOverlay* overlay);
} // namespace tarsktech::lighting
