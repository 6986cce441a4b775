// The display layer's one global record and what the application gives the display.
#pragma once

#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "platform/gfx/plGfxTypes.h"

#include <cstdint>

class plGfxDevice;
struct VertexFormat;
struct VertexBuffer;
struct IndexBuffer;

// DisplayFlags.
constexpr uint32_t QD_DISPLAY_OPEN = 0x00000001;
constexpr uint32_t QD_DISPLAY_WINDOWED = 0x00000020;
constexpr uint32_t QD_DISPLAY_MSAA_2 = 0x00000040;
constexpr uint32_t QD_DISPLAY_NONE = 0x00000080; // headless: the application runs without opening a display
constexpr uint32_t QD_DISPLAY_IMMEDIATE = 0x00000100;
constexpr uint32_t QD_DISPLAY_MSAA_4 = 0x00000200;
constexpr uint32_t QD_DISPLAY_KEEP_DEPTHS = 0x00000400;
constexpr uint32_t QD_DISPLAY_NO_MODE_FALLBACK = 0x00000800;
constexpr uint32_t QD_DISPLAY_MULTITHREADED = 0x00004000;
constexpr uint32_t QD_DISPLAY_HALF_TEXTURES = 0x00080000;
constexpr uint32_t QD_DISPLAY_LOCKABLE_DEPTH = 0x00100000;
constexpr uint32_t QD_DISPLAY_SOFTEN_TARGETS = 0x08000000;
constexpr uint32_t QD_DISPLAY_REFERENCE = 0x10000000;
constexpr uint32_t QD_DISPLAY_DEST_ALPHA = 0x20000000;

struct TextureHandle;

// A depth-stencil buffer, shared by reference count; the device's own one has no surface handle.
struct DepthRecord
{
    uint16_t width, height;
    uint8_t depthBits;
    uint32_t referenceCount;
    uint32_t hasSurface;
    plGfxFormat format;
    uint32_t stencilBits;
    uint32_t flags;
    plGfxHandle surface;
    TextureHandle* texture; // "Render Target Z", or null
    uint32_t samples;
};

// A render target; the back buffer's record heads the circular list of all targets.
struct RenderTarget
{
    uint16_t width, height;
    uint8_t colourBits, depthBits;
    uint32_t colourSurfaces; // surface count
    DepthRecord* depth;
    uint32_t isCube;
    int32_t requestedViewport[4];
    int32_t appliedViewport[4];
    RenderTarget* dataRecord;
    RenderTarget* next;
    RenderTarget* prev;
    uint32_t flags;
    uint32_t lastSetFrame;
    uint32_t clearFlags;
    int32_t clearColour[4];
    float clearDepth;
    uint32_t clearStencil;
    TextureHandle* colourTextures[4];
    plGfxHandle multisampled[4];
    plGfxHandle textureSurfaces[4][6];
    plGfxFormat surfaceFormats[4];
    uint32_t surfaceFlags[4];
    uint8_t* readBack[4]; // what a lock handed out
    uint8_t* depthReadBack; // what a depth lock handed out
    uint32_t notOwned;    // the memory belongs to another owner
};

struct DisplayParams
{
    uint16_t width, height;
    uint8_t colourBits, depthBits;
    uint32_t flags;
    void* hostWindow;
    void* notifyWindow;
    int32_t windowX, windowY;
    float windowScale;
    int32_t clientRect[4];
    uint32_t borderless;
    void* windowRegion;
    uint32_t fixedSize;
    uint32_t hasPreferredAdapter;
    uint8_t preferredAdapter[16];
};

// What a suspend keeps for the resume.
struct DisplayResumeRecord
{
    RenderStateResume renderStates;
};

constexpr uint32_t QD_SAVED_RENDER_STATES = 54;
constexpr uint32_t QD_SAVED_STAGE_STATES = 14;

struct DisplayState
{
    uint16_t width, height;
    uint16_t halfWidth, halfHeight;
    uint16_t createdWidth, createdHeight;
    uint32_t flags;
    uint8_t colourBits, depthBits;
    uint32_t deviceCreated;
    uint32_t inScene;
    RenderTarget* currentTarget;
    RenderTarget* frameTarget;
    RenderTarget* backBufferTarget;
    int32_t lastClearColour[4];
    uint32_t referenceDevice;
    uint64_t mainThread;
    float presentMilliseconds;
    uint32_t stencilBits;
    uint32_t hardwareTransform;
    uint32_t vertexShader2;
    uint32_t pixelShader2;
    plGfxDevice* device;
    uint32_t hasBackBuffer;
    DepthRecord* depthRecord;
    uint32_t twoSidedStencil;
    plGfxFormat depthFormat, backBufferFormat;
    plGfxCaps capabilities;
    plGfxPresentParams presentParams;
    uint32_t textureCaps;
    uint32_t frameCounter;
    uint32_t maxActiveLights;

    RenderStateCache renderStates;
    ScreenParams screen;
    TransformState transforms;

    // Vertex formats and buffers.
    VertexFormat* currentFormat;
    plGfxHandle currentDeclaration;
    uint32_t instancingActive;
    VertexBuffer* streamBuffer;
    IndexBuffer* boundIndices;

    // Fog.
    float fogStart, fogEnd, fogInvRange;
    int32_t fogColour[3];

    // Window and frame.
    uint32_t quit;
    uint32_t deactivationSuspended;
    DisplayResumeRecord deactivationRecord;
    uint64_t lastPresentTicks;
    uint64_t frameTicks;
    void (*endOfFrame)();

    // Saved device states.
    uint32_t savedStatesValid;
    uint32_t savedRenderStates[QD_SAVED_RENDER_STATES];
    uint32_t savedStageStates[QD_SAVED_STAGE_STATES];

    // Engine colour tables.
    uint32_t red[256], green[256], blue[256], alpha[256];
    uint32_t halve[2][256];
    float unit[256], signedUnit[256];
    float lightColour[2][256]; // light colour indices: primary (0..255 to 0..1), secondary (127 is 1)
    uint32_t colourTablesFilled;
};

extern DisplayState qdDisplay;
extern DisplayParams qdDisplayParams;

// Engine colour (channels 0..127) to a packed device colour.
inline uint32_t qdEngineColour(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return qdDisplay.red[r & 0xFF] | qdDisplay.green[g & 0xFF] | qdDisplay.blue[b & 0xFF] |
           qdDisplay.alpha[a & 0xFF];
}
