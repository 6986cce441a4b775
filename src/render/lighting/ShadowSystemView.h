// The viewer's view as the shadow-map generation sees it: the camera's pose and perspective, and the
// shadow-map streams whose layers start each frame empty.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class CFCamera;

namespace tarsktech::lighting
{
class LitWorldMode;
class ShadowStreams;

class ShadowSystemView
{
  public:
    // Identity matrices, zero counters; every stream's layers reset.
    ShadowSystemView(LitWorldMode* mode, uint32_t modeValue, ShadowStreams* streams);

    // Resets the streams' layers and the counter; with a camera, takes its pose, lens and depth range.
    // A camera whose flag 0x20 is set is brought up to date first (twice when the flag stays set).
    void FromCamera(CFCamera* camera);

    uint32_t modeValue;
    ShadowStreams* streams;
    uint32_t counter = 0;
    CFCamera* camera = nullptr;
    Matrix44 view, projection, viewProjection;
    LitWorldMode* mode;

  private:
    void ResetStreamLayers();
};
} // namespace tarsktech::lighting
