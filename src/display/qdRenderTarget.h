// Render targets: creation with their formats and depth buffers, cube targets, making a target current with a
// clear, read-backs, resolves, binding their textures, device loss, render-target resources (type 20) and
// the display's own targets (softening targets, frame target ring). Main thread only.
#pragma once

#include "display/qdDisplayState.h"

#include <cstdint>

struct AllocDesc;
struct QkResourceRecord;

constexpr int QD_RES_RENDER_TARGET = 20;

// Target flags.
constexpr uint32_t QD_RT_OWN_DEPTH = 0x1;
constexpr uint32_t QD_RT_LOCKABLE_DEPTH = 0x2;
constexpr uint32_t QD_RT_NO_ALPHA = 0x10;
constexpr uint32_t QD_RT_ALPHA = 0x20;
constexpr uint32_t QD_RT_MSAA_2 = 0x200;
constexpr uint32_t QD_RT_MSAA_4 = 0x400;
constexpr uint32_t QD_RT_FLOAT1 = 0x800;
constexpr uint32_t QD_RT_NO_DEPTH_TEXTURE = 0x1000;
constexpr uint32_t QD_RT_FLOAT2 = 0x2000;
constexpr uint32_t QD_RT_NO_DEPTH = 0x20000;
constexpr uint32_t QD_RT_NO_DEPTH_REQUEST = 0x40000;
constexpr uint32_t QD_RT_FROM_RESOURCE = 0x100000;
constexpr uint32_t QD_RT_DEPTH_LOCKED = 0x200000;
constexpr uint32_t QD_RT_CUBE = 0x400000;
constexpr uint32_t QD_RT_KEEP_VIEWPORT = 0x1000000;
constexpr uint32_t QD_RT_FRAME_CLEAR = 0x40000000;

// Clear flags of qdSetRenderTargetAndClear.
constexpr uint32_t QD_RTCLEAR_COLOUR = 0x80000000;
constexpr uint32_t QD_RTCLEAR_DEPTH = 0x40000000;
constexpr uint32_t QD_RTCLEAR_STENCIL = 0x20000000;
constexpr uint32_t QD_RTCLEAR_FORCE = 0x00800000;

struct RenderTargetDesc
{
    uint16_t width, height;
    uint8_t colourClass; // 0 none, 1 float one channel, 2 float two channels, 3 without alpha, 4 with alpha
    uint8_t colourBits;  // 16, 32, 64 or 128; 0 none
    uint8_t depthBits;
    uint32_t flags;
    uint8_t surfaceCount;
    const AllocDesc* desc;
};

plGfxFormat qdChooseRenderTargetFormat(uint32_t colourBits, uint32_t colourClass, uint32_t flags);
int qdIsRenderTargetFormatAllowed(plGfxFormat format, uint32_t flags);
void qdNormaliseRenderTargetFlags(uint32_t* flags, uint8_t* colourClass, uint8_t colourBits,
                                  uint8_t* depthBits);

RenderTarget* qdCreateRenderTarget(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits,
                                   uint32_t flags, uint8_t surfaceCount, const AllocDesc* desc);
RenderTarget* qdCreateRenderTargetFromDesc(const RenderTargetDesc& desc);
RenderTarget* qdCreateCubeRenderTargetFromDesc(const RenderTargetDesc& desc); // width is the edge
// Every colour surface chooses its format from its own flags; all must end with the same bits per pixel.
RenderTarget* qdCreateRenderTargetMixed(uint16_t width, uint16_t height, uint8_t colourBits,
                                        uint8_t depthBits, uint32_t flags, const uint32_t* surfaceFlags,
                                        uint8_t surfaceCount, const AllocDesc* desc);
int qdDestroyRenderTarget(RenderTarget* target);
void qdDestroyAllRenderTargets();
uint32_t qdRenderTargetCount(); // the back buffer's excluded

DepthRecord* qdCreateDepthBuffer(RenderTarget* target, uint16_t width, uint16_t height, uint8_t depthBits,
                                 uint32_t flags, const AllocDesc* desc);
int qdRenderTargetSetDepthBuffer(RenderTarget* target, DepthRecord* depth);
int qdReleaseDepthBuffer(DepthRecord* depth);

int qdSetRenderTargetAndClear(RenderTarget* target, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                              float depth, uint32_t stencil, uint32_t clearFlags, uint32_t face);
int qdSetRenderTarget(RenderTarget* target, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                      float depth, uint32_t stencil, uint32_t clearFlags);
int qdSetRenderTargetFace(RenderTarget* target, int32_t red, int32_t green, int32_t blue, int32_t alpha,
                          float depth, uint32_t stencil, uint32_t clearFlags, uint32_t face);
void qdSelectDefaultTarget();

int qdRenderTargetHasStencil(const RenderTarget* target);
int qdRenderTargetHasDepth(const RenderTarget* target);
int qdRenderTargetHasColour(const RenderTarget* target);
void qdGetRenderTargetInfo(const RenderTarget* target, uint16_t* width, uint16_t* height, uint8_t* colourBits,
                           uint8_t* depthBits, uint16_t* surfaceWidth, uint16_t* surfaceHeight);
int qdSetRenderTargetTexture(RenderTarget* target, uint32_t stage, uint32_t which);

// Read-back of a colour surface: rows top first, pitch in bytes. Lock flag 0x10000 asks for the depth
// buffer, which cannot be read here (null).
void* qdLockRenderTarget(RenderTarget* target, uint16_t* width, uint16_t* height, uint32_t* pitch,
                         uint8_t* bitsPerPixel, uint8_t* format, uint32_t lockFlags, uint32_t surface,
                         uint32_t face);
void qdUnlockRenderTarget(RenderTarget* target, uint32_t lockFlags, uint32_t face, uint32_t surface);
void qdResolveRenderTarget(RenderTarget* target);
RenderTarget* qdCopyBackBufferTexture();
void qdReleaseCopyBackBufferTarget();

// A screen region drawn into a whole target: what qdSetRenderTargetSubRect worked out.
struct RenderTargetSubRect
{
    int32_t x, y, width, height;      // in target pixels
    int32_t vx, vy, vw, vh;           // the viewport in which that rectangle fills the target
    float left, bottom, sizeX, sizeY; // the drawn rectangle in centred screen coordinates
    float untouched[4];
    uint32_t grown;
    uint32_t untouched2;
    float halfX, halfY;
    float uv[4], uv2[4]; // {u min, v min, u max, v max}, twice
};
int qdSetRenderTargetSubRect(RenderTarget* target, const float centre[2], const float half[2], uint32_t flags,
                             RenderTargetSubRect* out);

// The render-target entries of a post-processing pipeline, while it is the active chain.
constexpr uint32_t QD_CHAIN_FROM_FRAME = 0x01;
constexpr uint32_t QD_CHAIN_DRAWS_TO_FRAME = 0x08;
constexpr uint32_t QD_CHAIN_RESOURCES = 0x10;
struct RenderTargetChainEntry
{
    uint32_t flags;
    uint32_t current; // index of the entry's current target, 0-3
    RenderTarget* slots[4];
};
struct RenderTargetChain
{
    RenderTargetChainEntry* entries;
    uint32_t count;
    void (*waitWorker)(void* user); // blocks until the pipeline's worker is idle; null without one
    void* user;
};
int qdSelectRenderTargetChain(RenderTargetChain* chain, int begin, int end);
void qdBeginRenderTargetChain(RenderTargetChain* chain);
void qdEndRenderTargetChain(RenderTargetChain* chain);
// The active chain's current target, or null without one.
RenderTarget* qdChainCurrentTarget();

void qdRenderTargetQueueClear(RenderTarget* target);
RenderTarget* qdFrameStartClearHead();
// Drops the target's frame-clear mark (the next marked target becomes the clear head), then destroys it.
int qdReleaseRenderTarget(RenderTarget* target);

// Device loss walks (the back buffer's record excepted), and the close/re-open of the device.
void qdSuspendRenderTargets();
void qdResumeRenderTargets();

// The image of a render-target resource to a target; null, with a log line, when refused.
RenderTarget* qdFixupRenderTarget(const uint8_t* image, uint32_t size);
RenderTarget* qdRenderTargetOfRecord(const QkResourceRecord* record);
void qdRegisterRenderTargetHandlers();
void qdUnregisterRenderTargetHandlers();

// The display's own targets: the two half-size stencil-shadow softening targets and the frame target ring.
void qdUpdateSofteningTargets();
void qdDestroySofteningTargets();
RenderTarget* qdGetSofteningTarget(uint32_t index);
struct FrameTargetRing
{
    uint8_t count;
    uint8_t current;
    RenderTarget* entries[1];
};
FrameTargetRing* qdGetFrameTargetRing();
