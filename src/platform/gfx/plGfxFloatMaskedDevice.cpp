// A graphics device that runs every call into the driver with floating-point exceptions masked:
// "floatexceptions" is for engine code, and GL drivers compute with values that would trap.
// Every method of plGfxDevice is passed on here; a method added there is added here as well.
#include "platform/gfx/plGfxDevice.h"
#include "platform/plFloatMask.h"

namespace
{
// Owns one inner device and hands every call to it unchanged. Its only state is that pointer, so
// each result, out-parameter and failure a caller sees is the inner device's own; nothing is
// checked or cached on the way through.
class plGfxFloatMaskedDevice final : public plGfxDevice
{
  public:
    // Takes ownership of inner, which the destructor deletes. inner must not be null, since no
    // forward checks it; plGfxMaskFloatExceptions refuses a null before it constructs this object.
    explicit plGfxFloatMaskedDevice(plGfxDevice* inner) : m_inner(inner) {}
    // Deleting the inner device runs its whole teardown. For the GL device that is Destroy and,
    // where the device made them, its own window and SDL video, so that teardown also runs under
    // the mask.
    ~plGfxFloatMaskedDevice() override
    {
        // Built before the delete, so the mask is in place for the inner destructor and is lifted
        // only when this destructor body ends.
        plFloatMaskScope mask;
        delete m_inner;
    }

    // The one forward made without a mask scope. It is const, and the GL device answers it with a
    // constant and makes no driver call.
    plGfxBackend Backend() const override { return m_inner->Backend(); }
    uint32_t AdapterCount() override
    {
        // Every masked forward has this shape. The scope object is built first, then the inner
        // call runs, and the return value is formed before the scope's destructor runs at the
        // closing brace, so both the call and its result fall inside the mask.
        plFloatMaskScope mask;
        return m_inner->AdapterCount();
    }
    bool AdapterIdentifier(uint32_t adapter, plGfxAdapterId* out) override
    {
        plFloatMaskScope mask;
        // out is passed through unchecked. A null out, or an adapter other than 0, is the inner
        // device's to refuse, and the GL device returns false for both.
        return m_inner->AdapterIdentifier(adapter, out);
    }
    bool AdapterDisplayMode(uint32_t adapter, plGfxDisplayMode* out) override
    {
        plFloatMaskScope mask;
        return m_inner->AdapterDisplayMode(adapter, out);
    }
    uint32_t AdapterModeCount(uint32_t adapter, plGfxFormat format) override
    {
        plFloatMaskScope mask;
        // Count and enumeration are separate masked calls with nothing held between them. The GL
        // device rebuilds its mode list in each, and EnumAdapterMode checks the index against the
        // list it has just built.
        return m_inner->AdapterModeCount(adapter, format);
    }
    bool EnumAdapterMode(uint32_t adapter, plGfxFormat format, uint32_t index, plGfxDisplayMode* out) override
    {
        plFloatMaskScope mask;
        return m_inner->EnumAdapterMode(adapter, format, index, out);
    }
    bool CheckDeviceType(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                         plGfxFormat backFormat, bool windowed) override
    {
        plFloatMaskScope mask;
        return m_inner->CheckDeviceType(adapter, type, displayFormat, backFormat, windowed);
    }
    bool CheckDepthFormat(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                          plGfxFormat depthFormat) override
    {
        plFloatMaskScope mask;
        return m_inner->CheckDepthFormat(adapter, type, displayFormat, depthFormat);
    }
    bool CheckDepthStencilMatch(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                                plGfxFormat backFormat, plGfxFormat depthFormat) override
    {
        plFloatMaskScope mask;
        return m_inner->CheckDepthStencilMatch(adapter, type, displayFormat, backFormat, depthFormat);
    }
    bool CheckMultiSample(uint32_t adapter, plGfxDeviceType type, plGfxFormat backFormat, bool windowed,
                          uint32_t samples, uint32_t* qualityLevels) override
    {
        plFloatMaskScope mask;
        // qualityLevels may be null; whether it is written, and with what, is up to the inner
        // device.
        return m_inner->CheckMultiSample(adapter, type, backFormat, windowed, samples, qualityLevels);
    }
    bool GetCaps(uint32_t adapter, plGfxDeviceType type, plGfxCaps* out) override
    {
        plFloatMaskScope mask;
        return m_inner->GetCaps(adapter, type, out);
    }
    void DesktopSize(int32_t* width, int32_t* height) override
    {
        plFloatMaskScope mask;
        m_inner->DesktopSize(width, height);
    }
    plGfxResult Create(uint32_t adapter, plGfxDeviceType type, uint32_t behaviourFlags,
                       const plGfxPresentParams& params) override
    {
        plFloatMaskScope mask;
        // On the GL device, Create is where the window and context are made and the driver is
        // loaded, so the driver's own setup also runs under this mask.
        return m_inner->Create(adapter, type, behaviourFlags, params);
    }
    plGfxResult Reset(const plGfxPresentParams& params) override
    {
        plFloatMaskScope mask;
        return m_inner->Reset(params);
    }
    void Destroy() override
    {
        plFloatMaskScope mask;
        // Destroy releases what the inner device made but keeps the inner object, which only the
        // destructor deletes. Create may therefore be called again through this same object
        // afterwards.
        m_inner->Destroy();
    }
    bool IsCreated() const override
    {
        plFloatMaskScope mask;
        // Masked even though the GL device only reads a pointer here: every forward except Backend
        // takes the mask, whatever the inner device does.
        return m_inner->IsCreated();
    }
    plGfxResult TestCooperativeLevel() override
    {
        plFloatMaskScope mask;
        return m_inner->TestCooperativeLevel();
    }
    void ForceDeviceLost(uint32_t lostChecks) override
    {
        plFloatMaskScope mask;
        // The GL device ignores this until Create has succeeded, and nothing is checked here
        // either.
        m_inner->ForceDeviceLost(lostChecks);
    }
    void SetWindowGeometry(const plGfxWindowGeometry& geometry) override
    {
        plFloatMaskScope mask;
        m_inner->SetWindowGeometry(geometry);
    }
    plGfxResult BeginScene() override
    {
        plFloatMaskScope mask;
        return m_inner->BeginScene();
    }
    plGfxResult EndScene() override
    {
        plFloatMaskScope mask;
        return m_inner->EndScene();
    }
    plGfxResult Present(const plGfxRect* destination) override
    {
        plFloatMaskScope mask;
        // The GL device may sleep here for frame pacing and then swaps the window, so the mask is
        // held across both and is lifted only when Present returns.
        return m_inner->Present(destination);
    }
    plGfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override
    {
        plFloatMaskScope mask;
        // The depth value reaches the inner device exactly as the caller computed it; nothing here
        // clamps or checks it.
        return m_inner->Clear(flags, colour, depth, stencil);
    }
    bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override
    {
        plFloatMaskScope mask;
        return m_inner->ReadBackBuffer(x, y, width, height, out);
    }
    void SetRenderState(plGfxRs state, uint32_t value) override
    {
        plFloatMaskScope mask;
        // The GL device stores the value even before Create, so this call is masked although it
        // may make no driver call at all.
        m_inner->SetRenderState(state, value);
    }
    uint32_t GetRenderState(plGfxRs state) override
    {
        plFloatMaskScope mask;
        return m_inner->GetRenderState(state);
    }
    void SetTextureStageState(uint32_t stage, plGfxTss state, uint32_t value) override
    {
        plFloatMaskScope mask;
        m_inner->SetTextureStageState(stage, state, value);
    }
    uint32_t GetTextureStageState(uint32_t stage, plGfxTss state) override
    {
        plFloatMaskScope mask;
        return m_inner->GetTextureStageState(stage, state);
    }
    void SetViewport(const plGfxViewport& viewport) override
    {
        plFloatMaskScope mask;
        m_inner->SetViewport(viewport);
    }
    plGfxViewport GetViewport() override
    {
        plFloatMaskScope mask;
        return m_inner->GetViewport();
    }
    void SetScissorRect(const plGfxRect& rect) override
    {
        plFloatMaskScope mask;
        m_inner->SetScissorRect(rect);
    }
    plGfxRect GetScissorRect() override
    {
        plFloatMaskScope mask;
        return m_inner->GetScissorRect();
    }
    plGfxResult ClearRect(const plGfxRect& rect, uint32_t flags, uint32_t colour, float depth,
                          uint32_t stencil) override
    {
        plFloatMaskScope mask;
        return m_inner->ClearRect(rect, flags, colour, depth, stencil);
    }
    void SetVertexShaderConstantF(uint32_t reg, const float* values, uint32_t count) override
    {
        plFloatMaskScope mask;
        // values is only read during the call. No copy is kept here, and reg and count pass
        // through unchecked, so range rules are left to the inner device.
        m_inner->SetVertexShaderConstantF(reg, values, count);
    }
    void SetPixelShaderConstantF(uint32_t reg, const float* values, uint32_t count) override
    {
        plFloatMaskScope mask;
        m_inner->SetPixelShaderConstantF(reg, values, count);
    }
    plGfxHandle CreateVertexDeclaration(const plGfxVertexElement* elements, uint32_t count) override
    {
        plFloatMaskScope mask;
        // On the GL device a returned handle of 0 means failure, and declarations share one handle
        // table with the buffers.
        return m_inner->CreateVertexDeclaration(elements, count);
    }
    void ReleaseVertexDeclaration(plGfxHandle declaration) override
    {
        plFloatMaskScope mask;
        m_inner->ReleaseVertexDeclaration(declaration);
    }
    void SetVertexDeclaration(plGfxHandle declaration) override
    {
        plFloatMaskScope mask;
        m_inner->SetVertexDeclaration(declaration);
    }
    plGfxHandle CreateVertexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool) override
    {
        plFloatMaskScope mask;
        return m_inner->CreateVertexBuffer(bytes, usage, pool);
    }
    plGfxHandle CreateIndexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool, bool index32) override
    {
        plFloatMaskScope mask;
        return m_inner->CreateIndexBuffer(bytes, usage, pool, index32);
    }
    void* LockBuffer(plGfxHandle buffer, uint32_t offset, uint32_t size, uint32_t lockFlags) override
    {
        plFloatMaskScope mask;
        // The returned pointer is written by the caller after this returns, so those writes run
        // outside the mask. Only the lock and the later UnlockBuffer, which uploads what was
        // written, are masked.
        return m_inner->LockBuffer(buffer, offset, size, lockFlags);
    }
    plGfxResult UnlockBuffer(plGfxHandle buffer) override
    {
        plFloatMaskScope mask;
        return m_inner->UnlockBuffer(buffer);
    }
    plGfxResult UnlockBufferWritten(plGfxHandle buffer, uint32_t offset, uint32_t size) override
    {
        plFloatMaskScope mask;
        return m_inner->UnlockBufferWritten(buffer, offset, size);
    }
    void ReleaseBuffer(plGfxHandle buffer) override
    {
        plFloatMaskScope mask;
        m_inner->ReleaseBuffer(buffer);
    }
    void SetStreamSource(uint32_t stream, plGfxHandle buffer, uint32_t offset, uint32_t stride) override
    {
        plFloatMaskScope mask;
        m_inner->SetStreamSource(stream, buffer, offset, stride);
    }
    void SetIndices(plGfxHandle buffer) override
    {
        plFloatMaskScope mask;
        m_inner->SetIndices(buffer);
    }
    bool SupportsTextureFormat(plGfxFormat format) override
    {
        plFloatMaskScope mask;
        return m_inner->SupportsTextureFormat(format);
    }
    plGfxHandle CreateTexture(const plGfxTextureDesc& desc) override
    {
        plFloatMaskScope mask;
        return m_inner->CreateTexture(desc);
    }
    void ReleaseTexture(plGfxHandle texture) override
    {
        plFloatMaskScope mask;
        m_inner->ReleaseTexture(texture);
    }
    void* LockTexture(plGfxHandle texture, uint32_t face, uint32_t level, plGfxLevelLayout* layout) override
    {
        plFloatMaskScope mask;
        // As with LockBuffer, texel writes between LockTexture and UnlockTexture run unmasked;
        // only the two calls themselves are covered.
        return m_inner->LockTexture(texture, face, level, layout);
    }
    plGfxResult UnlockTexture(plGfxHandle texture, uint32_t face, uint32_t level) override
    {
        plFloatMaskScope mask;
        return m_inner->UnlockTexture(texture, face, level);
    }
    void SetTexture(uint32_t stage, plGfxHandle texture) override
    {
        plFloatMaskScope mask;
        m_inner->SetTexture(stage, texture);
    }
    plGfxHandle GetTexture(uint32_t stage) override
    {
        plFloatMaskScope mask;
        return m_inner->GetTexture(stage);
    }
    void SetSamplerState(uint32_t stage, plGfxSamp state, uint32_t value) override
    {
        plFloatMaskScope mask;
        m_inner->SetSamplerState(stage, state, value);
    }
    uint32_t GetSamplerState(uint32_t stage, plGfxSamp state) override
    {
        plFloatMaskScope mask;
        return m_inner->GetSamplerState(stage, state);
    }
    plGfxHandle CreateShader(plGfxShaderStage stage, const char* source, uint32_t length, char* log,
                             uint32_t logSize) override
    {
        plFloatMaskScope mask;
        // log and logSize pass through; any text written into log comes from the inner device
        // during the masked call.
        return m_inner->CreateShader(stage, source, length, log, logSize);
    }
    void ReleaseShader(plGfxHandle shader) override
    {
        plFloatMaskScope mask;
        m_inner->ReleaseShader(shader);
    }
    void SetVertexShader(plGfxHandle shader) override
    {
        plFloatMaskScope mask;
        m_inner->SetVertexShader(shader);
    }
    void SetPixelShader(plGfxHandle shader) override
    {
        plFloatMaskScope mask;
        m_inner->SetPixelShader(shader);
    }
    plGfxHandle GetTextureSurface(plGfxHandle texture, uint32_t face) override
    {
        plFloatMaskScope mask;
        return m_inner->GetTextureSurface(texture, face);
    }
    plGfxHandle CreateRenderTargetSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override
    {
        plFloatMaskScope mask;
        return m_inner->CreateRenderTargetSurface(width, height, format, samples);
    }
    plGfxHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override
    {
        plFloatMaskScope mask;
        return m_inner->CreateDepthStencilSurface(width, height, format, samples);
    }
    void ReleaseSurface(plGfxHandle surface) override
    {
        plFloatMaskScope mask;
        m_inner->ReleaseSurface(surface);
    }
    plGfxResult SetRenderTarget(uint32_t index, plGfxHandle surface) override
    {
        plFloatMaskScope mask;
        return m_inner->SetRenderTarget(index, surface);
    }
    plGfxResult SetDepthStencilSurface(plGfxHandle surface) override
    {
        plFloatMaskScope mask;
        return m_inner->SetDepthStencilSurface(surface);
    }
    plGfxResult StretchRect(plGfxHandle source, plGfxHandle destination, bool linear) override
    {
        plFloatMaskScope mask;
        return m_inner->StretchRect(source, destination, linear);
    }
    bool ReadSurface(plGfxHandle surface, void* out, uint32_t bytes) override
    {
        plFloatMaskScope mask;
        return m_inner->ReadSurface(surface, out, bytes);
    }
    bool SetLight(uint32_t index, const plGfxLight& light) override
    {
        plFloatMaskScope mask;
        return m_inner->SetLight(index, light);
    }
    bool GetLight(uint32_t index, plGfxLight* out) override
    {
        plFloatMaskScope mask;
        return m_inner->GetLight(index, out);
    }
    bool LightEnable(uint32_t index, bool on) override
    {
        plFloatMaskScope mask;
        return m_inner->LightEnable(index, on);
    }
    bool GetLightEnable(uint32_t index) override
    {
        plFloatMaskScope mask;
        return m_inner->GetLightEnable(index);
    }
    plGfxHandle CreateQuery(plGfxQueryKind kind) override
    {
        plFloatMaskScope mask;
        return m_inner->CreateQuery(kind);
    }
    void ReleaseQuery(plGfxHandle query) override
    {
        plFloatMaskScope mask;
        m_inner->ReleaseQuery(query);
    }
    bool IssueQuery(plGfxHandle query, bool begin) override
    {
        plFloatMaskScope mask;
        return m_inner->IssueQuery(query, begin);
    }
    int GetQueryData(plGfxHandle query, void* out, uint32_t size, bool flush) override
    {
        plFloatMaskScope mask;
        // The int result goes back unchanged. The GL device gives -1 for a query not yet ended, 0
        // while the result is pending, and 1 once the value is copied.
        return m_inner->GetQueryData(query, out, size, flush);
    }
    bool SetStreamSourceFreq(uint32_t stream, uint32_t value) override
    {
        plFloatMaskScope mask;
        return m_inner->SetStreamSourceFreq(stream, value);
    }
    uint32_t GetStreamSourceFreq(uint32_t stream) override
    {
        plFloatMaskScope mask;
        return m_inner->GetStreamSourceFreq(stream);
    }
    bool CheckRenderTargetFormat(plGfxFormat format) override
    {
        plFloatMaskScope mask;
        return m_inner->CheckRenderTargetFormat(format);
    }
    plGfxResult DrawPrimitive(plGfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        plFloatMaskScope mask;
        return m_inner->DrawPrimitive(type, startVertex, primitiveCount);
    }
    plGfxResult DrawIndexedPrimitive(plGfxPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t vertexCount, uint32_t startIndex,
                                     uint32_t primitiveCount) override
    {
        plFloatMaskScope mask;
        return m_inner->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex,
                                             primitiveCount);
    }
    plGfxResult DrawPrimitiveUP(plGfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride) override
    {
        plFloatMaskScope mask;
        // vertices need only last for the call: the GL device copies them into its upload buffer
        // with BufferData before returning.
        return m_inner->DrawPrimitiveUP(type, primitiveCount, vertices, stride);
    }

  private:
    // Set once by the constructor and deleted only by the destructor; no method replaces it.
    plGfxDevice* m_inner;
};
} // namespace

// Wraps any device, not only the GL one. A null inner gives null, so a creator that failed can
// pass its result straight through. Otherwise the caller owns the returned object and deletes that
// instead of inner, because deleting it also deletes inner.
plGfxDevice* plGfxMaskFloatExceptions(plGfxDevice* inner)
{
    // Construction needs no mask, since the constructor only stores the pointer.
    return inner ? new plGfxFloatMaskedDevice(inner) : nullptr;
}
