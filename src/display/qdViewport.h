// Viewports, the 2D screen mapping, the zoom, safe areas and the display's small queries and helpers.
#pragma once

#include <cstdint>

// Lives in DisplayState.
struct ScreenParams
{
    // Size of the current area in pixels, which is the cut rectangle when a viewport was clipped
    // to its target.
    float screenWidth, screenHeight;
    float halfWidth, halfHeight;
    // Centre of the caller's request, which may lie outside the area after clipping.
    float centreX, centreY;
    // Top-left of the area in target pixels.
    float originX, originY;
    float viewportWidth, viewportHeight, aspect;
    // Area over display size for x and y, followed by the two inverses.
    float pixelRatios[4];
    // Zoom factor: the setter keeps it at least 1, and readers treat 0 as 1.
    float viewportScale;
    // Zoom centre as fractions of the target.
    float viewportCentre[2];
    float pixelOffset[2];
    // Origin and size stored by qdSaveViewport.
    float savedViewport[4];
};

void qdSetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void qdApplyViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void qdSetFullViewport();
void qdSetCreatedViewport();
void qdSaveViewport();
void qdRestoreViewport();
void qdSetViewportScale(float scale, float centreX, float centreY);
void qdScaleViewportRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void qdSetPixelOffset(float offsetX, float offsetY, int rebuild);
void qdGetDisplayInfo(uint16_t* width, uint16_t* height, uint8_t* colourBits, uint8_t* depthBits);
// Outputs are relative to the display centre, and the last value written is returned.
int32_t qdGetSafeArea(int32_t kind, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
float qdViewDepthToBufferDepth(float distance);
// Rebuilds the screen-to-clip transform from the display size, pixel offset and depth bias.
void qdRebuildScreenToClip();

uint32_t qdIsPowerOfTwo(uint32_t n);
int32_t qdFloatToInt(float f);
float qdColourGetAlpha(uint32_t colour);
float qdColourGetRed(uint32_t colour);
float qdColourGetGreen(uint32_t colour);
float qdColourGetBlue(uint32_t colour);
void qdColourSetRed(uint32_t* colour, float value);
void qdColourSetGreen(uint32_t* colour, float value);
void qdColourSetBlue(uint32_t* colour, float value);
void qdCopyBytes3(void* dst, const void* src);
uint32_t qdDiffBytes3(const void* a, const void* b);
uint32_t qdDiffWord(const void* a, const void* b);
uint32_t qdDiffByte(const void* a, const void* b);
