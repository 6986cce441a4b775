// The graphics device contract the display layer drives: adapters, device lifetime, frame, states, buffers,
// draws.
#pragma once

#include "platform/gfx/plGfxLight.h"
#include "platform/gfx/plGfxTypes.h"

#include <cstddef>

enum class plGfxBackend : uint32_t
{
    Null = 0,
    OpenGL = 1,
};

// One device per process, used on the main thread only. A call on a device that is not created
// answers a failure (or nothing) and never crashes. Device loss is simulated: ForceDeviceLost makes
// TestCooperativeLevel answer DeviceLost for `lostChecks` calls, then DeviceNotReset until a Reset.
class plGfxDevice
{
  public:
    virtual ~plGfxDevice() = default;
    virtual plGfxBackend Backend() const = 0;

    // Adapters and modes (answer without a created device).
    virtual uint32_t AdapterCount() = 0;
    virtual bool AdapterIdentifier(uint32_t adapter, plGfxAdapterId* out) = 0;
    virtual bool AdapterDisplayMode(uint32_t adapter, plGfxDisplayMode* out) = 0;
    virtual uint32_t AdapterModeCount(uint32_t adapter, plGfxFormat format) = 0;
    virtual bool EnumAdapterMode(uint32_t adapter, plGfxFormat format, uint32_t index,
                                 plGfxDisplayMode* out) = 0;
    virtual bool CheckDeviceType(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                                 plGfxFormat backFormat, bool windowed) = 0;
    virtual bool CheckDepthFormat(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                                  plGfxFormat depthFormat) = 0;
    virtual bool CheckDepthStencilMatch(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                                        plGfxFormat backFormat, plGfxFormat depthFormat) = 0;
    virtual bool CheckMultiSample(uint32_t adapter, plGfxDeviceType type, plGfxFormat backFormat,
                                  bool windowed, uint32_t samples, uint32_t* qualityLevels) = 0;
    virtual bool GetCaps(uint32_t adapter, plGfxDeviceType type, plGfxCaps* out) = 0;
    virtual void DesktopSize(int32_t* width, int32_t* height) = 0;

    // Lifetime.
    virtual plGfxResult Create(uint32_t adapter, plGfxDeviceType type, uint32_t behaviourFlags,
                               const plGfxPresentParams& params) = 0;
    virtual plGfxResult Reset(const plGfxPresentParams& params) = 0;
    virtual void Destroy() = 0;
    virtual bool IsCreated() const = 0;
    virtual plGfxResult TestCooperativeLevel() = 0;
    virtual void ForceDeviceLost(uint32_t lostChecks) = 0;
    virtual void SetWindowGeometry(const plGfxWindowGeometry& geometry) = 0;

    // Frame.
    virtual plGfxResult BeginScene() = 0;
    virtual plGfxResult EndScene() = 0;
    virtual plGfxResult Present(const plGfxRect* destination) = 0;
    virtual plGfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) = 0;
    // Reads back-buffer pixels, top row first, as 0xAARRGGBB. False when not supported.
    virtual bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) = 0;

    // States.
    virtual void SetRenderState(plGfxRs state, uint32_t value) = 0;
    virtual uint32_t GetRenderState(plGfxRs state) = 0;
    virtual void SetTextureStageState(uint32_t stage, plGfxTss state, uint32_t value) = 0;
    virtual uint32_t GetTextureStageState(uint32_t stage, plGfxTss state) = 0;
    virtual void SetViewport(const plGfxViewport& viewport) = 0;
    virtual plGfxViewport GetViewport() = 0;
    // The scissor rectangle in target pixels (y down from the target's top), used while ScissorTestEnable
    // is on. A device without it ignores it.
    virtual void SetScissorRect(const plGfxRect&) {}
    virtual plGfxRect GetScissorRect() { return {0, 0, 0, 0}; }
    // Clears one rectangle of the current targets (clipped to the viewport), honouring the colour and
    // stencil write masks and, while it is on, the scissor test.
    virtual plGfxResult ClearRect(const plGfxRect&, uint32_t, uint32_t, float, uint32_t)
    {
        return plGfxResult::NotAvailable;
    }
    // A vec4 register file per stage; count is in registers.
    virtual void SetVertexShaderConstantF(uint32_t reg, const float* values, uint32_t count) = 0;
    virtual void SetPixelShaderConstantF(uint32_t reg, const float* values, uint32_t count) = 0;

    // Vertex declarations.
    virtual plGfxHandle CreateVertexDeclaration(const plGfxVertexElement* elements, uint32_t count) = 0;
    virtual void ReleaseVertexDeclaration(plGfxHandle declaration) = 0;
    virtual void SetVertexDeclaration(plGfxHandle declaration) = 0;

    // Buffers. Lock size 0 locks the whole buffer; a lock answers null on failure. UnlockBuffer gives the
    // whole locked range to the GPU; UnlockBufferWritten only bytes [offset, offset + size) of it (clipped to
    // it), the part the caller wrote. A discard lock drops the rest of the buffer's contents either way.
    virtual plGfxHandle CreateVertexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool) = 0;
    virtual plGfxHandle CreateIndexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool, bool index32) = 0;
    virtual void* LockBuffer(plGfxHandle buffer, uint32_t offset, uint32_t size, uint32_t lockFlags) = 0;
    virtual plGfxResult UnlockBuffer(plGfxHandle buffer) = 0;
    virtual plGfxResult UnlockBufferWritten(plGfxHandle buffer, uint32_t offset, uint32_t size) = 0;
    virtual void ReleaseBuffer(plGfxHandle buffer) = 0;
    virtual void SetStreamSource(uint32_t stream, plGfxHandle buffer, uint32_t offset, uint32_t stride) = 0;
    virtual void SetIndices(plGfxHandle buffer) = 0;

    // Textures. A managed texture keeps a CPU copy of every level, so its contents survive a loss; a lock
    // hands out that copy in the level's layout and the unlock uploads it. Locks of other pools answer
    // null. A face is 0 except for cube textures (0-5). Compressed formats need SupportsTextureFormat.
    virtual bool SupportsTextureFormat(plGfxFormat format) = 0;
    virtual plGfxHandle CreateTexture(const plGfxTextureDesc& desc) = 0;
    virtual void ReleaseTexture(plGfxHandle texture) = 0;
    virtual void* LockTexture(plGfxHandle texture, uint32_t face, uint32_t level,
                              plGfxLevelLayout* layout) = 0;
    virtual plGfxResult UnlockTexture(plGfxHandle texture, uint32_t face, uint32_t level) = 0;
    // Stages 0-19; 0 empties the stage.
    virtual void SetTexture(uint32_t stage, plGfxHandle texture) = 0;
    virtual plGfxHandle GetTexture(uint32_t stage) = 0;
    virtual void SetSamplerState(uint32_t stage, plGfxSamp state, uint32_t value) = 0;
    virtual uint32_t GetSamplerState(uint32_t stage, plGfxSamp state) = 0;

    // Programs. A source that does not compile, or does not link with the device's partner program,
    // answers 0 and writes the reason into log (when given). A device without programs answers 0.
    virtual plGfxHandle CreateShader(plGfxShaderStage, const char*, uint32_t, char*, uint32_t) { return 0; }
    virtual void ReleaseShader(plGfxHandle) {}
    // 0 draws with the device's own program (texture stage 0 and the vertex colour).
    virtual void SetVertexShader(plGfxHandle) {}
    virtual void SetPixelShader(plGfxHandle) {}

    // Surfaces: level 0 of a texture (one face of a cube), a multisampled colour surface, or a depth-stencil
    // surface. Texture targets are stored with row 0 at the top, as every texture is. A device without
    // them answers 0 or a failure.
    virtual plGfxHandle GetTextureSurface(plGfxHandle, uint32_t) { return 0; }
    virtual plGfxHandle CreateRenderTargetSurface(uint32_t, uint32_t, plGfxFormat, uint32_t) { return 0; }
    virtual plGfxHandle CreateDepthStencilSurface(uint32_t, uint32_t, plGfxFormat, uint32_t) { return 0; }
    virtual void ReleaseSurface(plGfxHandle) {}
    // Colour slots 0-3; 0 puts the back buffer on slot 0 and empties the others.
    virtual plGfxResult SetRenderTarget(uint32_t, plGfxHandle) { return plGfxResult::NotAvailable; }
    // 0 puts the device's own depth buffer back.
    virtual plGfxResult SetDepthStencilSurface(plGfxHandle) { return plGfxResult::NotAvailable; }
    // Copies the whole source onto the whole destination (resolving multisampled surfaces); 0 is the back
    // buffer.
    virtual plGfxResult StretchRect(plGfxHandle, plGfxHandle, bool) { return plGfxResult::NotAvailable; }
    // A colour surface's pixels, top row first, rows packed in its format.
    virtual bool ReadSurface(plGfxHandle, void*, uint32_t) { return false; }

    // Fixed-function lights, slots 0..PL_GFX_LIGHT_SLOTS-1 (a slot outside answers false); the ambient colour
    // is the Ambient render state. Programs read the enabled slots (at most the caps' maxActiveLights).
    virtual bool SetLight(uint32_t, const plGfxLight&) { return false; }
    virtual bool GetLight(uint32_t, plGfxLight*) { return false; }
    virtual bool LightEnable(uint32_t, bool) { return false; }
    virtual bool GetLightEnable(uint32_t) { return false; }

    // Queries: occlusion (samples that passed between begin and end), timestamps (end only, in ticks of
    // TimestampFrequency) and elapsed GPU time (nanoseconds between begin and end). GetQueryData answers 1 with the value, 0 while it is not ready, -1 on failure.
    virtual plGfxHandle CreateQuery(plGfxQueryKind) { return 0; }
    virtual void ReleaseQuery(plGfxHandle) {}
    virtual bool IssueQuery(plGfxHandle, bool) { return false; }
    virtual int GetQueryData(plGfxHandle, void*, uint32_t, bool) { return -1; }
    // Instanced drawing: stream 0 takes PL_GFX_STREAM_INDEXED | instances, the per-instance streams
    // PL_GFX_STREAM_INSTANCED | 1; 1 everywhere draws plainly.
    virtual bool SetStreamSourceFreq(uint32_t, uint32_t) { return false; }
    virtual uint32_t GetStreamSourceFreq(uint32_t) { return 1; }
    // Whether textures of the format can be render targets.
    virtual bool CheckRenderTargetFormat(plGfxFormat) { return false; }

    // Draws.
    virtual plGfxResult DrawPrimitive(plGfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual plGfxResult DrawIndexedPrimitive(plGfxPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                             uint32_t vertexCount, uint32_t startIndex,
                                             uint32_t primitiveCount) = 0;
    virtual plGfxResult DrawPrimitiveUP(plGfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                        uint32_t stride) = 0;
};

// Number of vertices (or indices) a draw of primitiveCount primitives reads.
uint32_t plGfxPrimitiveVertexCount(plGfxPrimitive type, uint32_t primitiveCount);
// The part of a written range [offset, offset + size) that lies inside a locked range; size 0 when none does.
void plGfxClipWrittenRange(uint32_t lockOffset, uint32_t lockSize, uint32_t offset, uint32_t size,
                           uint32_t* outOffset, uint32_t* outSize);

// Backends. The null device runs anywhere; the GL device needs a video driver and answers null
// when SDL or OpenGL 3.3 cannot be started. Both are owned by the caller.
plGfxDevice* plGfxCreateNullDevice();
plGfxDevice* plGfxCreateGlDevice();
// Wraps a device (taking ownership) so that every call runs with floating-point exceptions masked.
plGfxDevice* plGfxMaskFloatExceptions(plGfxDevice* inner);
// Wraps a device (taking ownership) so that a frame which repeats the last one call for call, with no
// resource changed between them, is not drawn again; the picture on show stays. Anything that reads the
// device or makes the frame differ draws it whole, as ever.
plGfxDevice* plGfxHoldStillFrames(plGfxDevice* inner);
