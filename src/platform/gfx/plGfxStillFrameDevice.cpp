// A graphics device that does not draw a frame again when it repeats the last one call for call: an idle
// menu would otherwise cost the software rasteriser most of a core to redraw the same picture.
//
// Every call that shapes a frame (states, targets, constants, clears, draws) is keyed by its name, its
// arguments and the bytes it passes. Once a frame has matched the one before it and changed no resource,
// the next frame is held: its calls are kept, not passed on, for as long as each matches the last frame's
// call at its place. A frame held to its end is not drawn; the picture on show is already its picture,
// and the device's state is already the state the frame leaves. At the first call that differs, or one that
// reads or changes the device (a getter, a lock, a creation), the kept calls are passed on in order and
// the rest of the frame goes straight through, so the frame is drawn whole as ever.
//
// Every method of plGfxDevice is passed on here; a method added there is added here as well.
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// Each key mixes its call's Op first, so two calls with equal arguments but different names get
// different keys.
enum class Op : uint32_t
{
    BeginScene = 1,
    EndScene,
    Clear,
    ClearRect,
    SetRenderState,
    SetTextureStageState,
    SetViewport,
    SetScissorRect,
    SetVertexConstants,
    SetPixelConstants,
    SetVertexDeclaration,
    SetStreamSource,
    SetIndices,
    SetTexture,
    SetSamplerState,
    SetVertexShader,
    SetPixelShader,
    SetRenderTarget,
    SetDepthStencilSurface,
    StretchRect,
    SetLight,
    LightEnable,
    SetStreamSourceFreq,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
};

// FNV-1a over a call's name, arguments and data.
class CallKey
{
  public:
    // Mix hashes all 8 bytes of the value widened to 64 bits, so 32-bit and bool arguments hash
    // the same as their 64-bit value.
    explicit CallKey(Op op) { Mix(static_cast<uint32_t>(op)); }
    CallKey& Mix(uint64_t value) { return Bytes(&value, sizeof value); }
    // The float's bit pattern is hashed, so 0.0 and -0.0 give different keys and a NaN matches
    // only the same NaN bits.
    CallKey& MixFloat(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return Mix(bits);
    }
    // A size of 0 leaves the hash unchanged, so a null pointer with size 0 is never read. Structs
    // passed here are hashed with any padding bytes they contain.
    CallKey& Bytes(const void* data, size_t size)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            m_hash = (m_hash ^ p[i]) * 1099511628211ull;
        return *this;
    }
    uint64_t Value() const { return m_hash; }

  private:
    // The FNV-1a 64-bit offset basis; 1099511628211 above is the 64-bit FNV prime.
    uint64_t m_hash = 14695981039346656037ull;
};

using KeptCall = std::function<void(plGfxDevice&)>;

// Owns the inner device and deletes it when destroyed.
class plGfxStillFrameDevice final : public plGfxDevice
{
  public:
    explicit plGfxStillFrameDevice(plGfxDevice* inner) : m_inner(inner) {}
    ~plGfxStillFrameDevice() override { delete m_inner; }

    // Queries about adapters, formats and device status go straight through; they neither release
    // kept calls nor count as frame calls.
    plGfxBackend Backend() const override { return m_inner->Backend(); }
    uint32_t AdapterCount() override { return m_inner->AdapterCount(); }
    bool AdapterIdentifier(uint32_t adapter, plGfxAdapterId* out) override
    {
        return m_inner->AdapterIdentifier(adapter, out);
    }
    bool AdapterDisplayMode(uint32_t adapter, plGfxDisplayMode* out) override
    {
        return m_inner->AdapterDisplayMode(adapter, out);
    }
    uint32_t AdapterModeCount(uint32_t adapter, plGfxFormat format) override
    {
        return m_inner->AdapterModeCount(adapter, format);
    }
    bool EnumAdapterMode(uint32_t adapter, plGfxFormat format, uint32_t index, plGfxDisplayMode* out) override
    {
        return m_inner->EnumAdapterMode(adapter, format, index, out);
    }
    bool CheckDeviceType(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                         plGfxFormat backFormat, bool windowed) override
    {
        return m_inner->CheckDeviceType(adapter, type, displayFormat, backFormat, windowed);
    }
    bool CheckDepthFormat(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                          plGfxFormat depthFormat) override
    {
        return m_inner->CheckDepthFormat(adapter, type, displayFormat, depthFormat);
    }
    bool CheckDepthStencilMatch(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                                plGfxFormat backFormat, plGfxFormat depthFormat) override
    {
        return m_inner->CheckDepthStencilMatch(adapter, type, displayFormat, backFormat, depthFormat);
    }
    bool CheckMultiSample(uint32_t adapter, plGfxDeviceType type, plGfxFormat backFormat, bool windowed,
                          uint32_t samples, uint32_t* qualityLevels) override
    {
        return m_inner->CheckMultiSample(adapter, type, backFormat, windowed, samples, qualityLevels);
    }
    bool GetCaps(uint32_t adapter, plGfxDeviceType type, plGfxCaps* out) override
    {
        return m_inner->GetCaps(adapter, type, out);
    }
    void DesktopSize(int32_t* width, int32_t* height) override { m_inner->DesktopSize(width, height); }
    bool SupportsTextureFormat(plGfxFormat format) override { return m_inner->SupportsTextureFormat(format); }
    bool CheckRenderTargetFormat(plGfxFormat format) override
    {
        return m_inner->CheckRenderTargetFormat(format);
    }
    bool IsCreated() const override { return m_inner->IsCreated(); }
    plGfxResult TestCooperativeLevel() override { return m_inner->TestCooperativeLevel(); }

    // Lifetime: the device starts afresh.
    plGfxResult Create(uint32_t adapter, plGfxDeviceType type, uint32_t behaviourFlags,
                       const plGfxPresentParams& params) override
    {
        // Changed passes on any kept calls before the inner call, so they reach the device in
        // order, and marks the frame so the next one is not held.
        Changed();
        return m_inner->Create(adapter, type, behaviourFlags, params);
    }
    plGfxResult Reset(const plGfxPresentParams& params) override
    {
        Changed();
        return m_inner->Reset(params);
    }
    void Destroy() override
    {
        Changed();
        m_inner->Destroy();
    }
    void ForceDeviceLost(uint32_t lostChecks) override
    {
        Changed();
        m_inner->ForceDeviceLost(lostChecks);
    }
    void SetWindowGeometry(const plGfxWindowGeometry& geometry) override
    {
        Changed();
        m_inner->SetWindowGeometry(geometry);
    }

    plGfxResult Present(const plGfxRect* destination) override
    {
        // A frame counts as the same only when nothing changed and its key list matches the last
        // frame's in full. After frames A and A, the third frame A is held to its end; its kept
        // calls are cleared without being run, but the inner Present is still called.
        const bool same = !m_changed && m_keys == m_lastKeys;
        // A held frame that stopped short of the last one, or went past it, is drawn now.
        if (!same)
            Release();
        m_holding = false;
        m_kept.clear();
        // This frame's keys and answers become the last frame's, which the next frame's Held and
        // Keep compare against and replay from.
        m_keys.swap(m_lastKeys);
        m_keys.clear();
        m_answers.swap(m_lastAnswers);
        m_answers.clear();
        m_changed = false;
        const plGfxResult result = m_inner->Present(destination);
        // Holding starts only after the inner present, and only when this frame matched the one
        // before it.
        m_holding = same;
        return result;
    }

    // Frame calls.
    plGfxResult BeginScene() override
    {
        // Each frame call pushes exactly one key in Held and one answer, either in Keep or in
        // Answered. This keeps m_answers in step with m_keys, so Keep's index lands on the same
        // call's answer in the last frame.
        if (Held(CallKey(Op::BeginScene)))
            return plGfxResult(Keep([](plGfxDevice& d) { d.BeginScene(); }));
        return Answered(m_inner->BeginScene());
    }
    plGfxResult EndScene() override
    {
        if (Held(CallKey(Op::EndScene)))
            return plGfxResult(Keep([](plGfxDevice& d) { d.EndScene(); }));
        return Answered(m_inner->EndScene());
    }
    plGfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override
    {
        if (Held(CallKey(Op::Clear).Mix(flags).Mix(colour).MixFloat(depth).Mix(stencil)))
            return plGfxResult(Keep([=](plGfxDevice& d) { d.Clear(flags, colour, depth, stencil); }));
        return Answered(m_inner->Clear(flags, colour, depth, stencil));
    }
    plGfxResult ClearRect(const plGfxRect& rect, uint32_t flags, uint32_t colour, float depth,
                          uint32_t stencil) override
    {
        if (Held(CallKey(Op::ClearRect).Bytes(&rect, sizeof rect).Mix(flags).Mix(colour).MixFloat(depth).Mix(stencil)))
            return plGfxResult(Keep([=](plGfxDevice& d) { d.ClearRect(rect, flags, colour, depth, stencil); }));
        return Answered(m_inner->ClearRect(rect, flags, colour, depth, stencil));
    }
    void SetRenderState(plGfxRs state, uint32_t value) override
    {
        if (Held(CallKey(Op::SetRenderState).Mix(uint32_t(state)).Mix(value)))
            return void(Keep([=](plGfxDevice& d) { d.SetRenderState(state, value); }));
        m_inner->SetRenderState(state, value);
        // A void call still records an answer, so the answer positions stay aligned with the keys.
        Answered(0);
    }
    void SetTextureStageState(uint32_t stage, plGfxTss state, uint32_t value) override
    {
        if (Held(CallKey(Op::SetTextureStageState).Mix(stage).Mix(uint32_t(state)).Mix(value)))
            return void(Keep([=](plGfxDevice& d) { d.SetTextureStageState(stage, state, value); }));
        m_inner->SetTextureStageState(stage, state, value);
        Answered(0);
    }
    void SetViewport(const plGfxViewport& viewport) override
    {
        if (Held(CallKey(Op::SetViewport).Bytes(&viewport, sizeof viewport)))
            return void(Keep([=](plGfxDevice& d) { d.SetViewport(viewport); }));
        m_inner->SetViewport(viewport);
        Answered(0);
    }
    void SetScissorRect(const plGfxRect& rect) override
    {
        if (Held(CallKey(Op::SetScissorRect).Bytes(&rect, sizeof rect)))
            return void(Keep([=](plGfxDevice& d) { d.SetScissorRect(rect); }));
        m_inner->SetScissorRect(rect);
        Answered(0);
    }
    void SetVertexShaderConstantF(uint32_t reg, const float* values, uint32_t count) override
    {
        // count is a number of four-float registers, and their contents go into the key, so
        // changed constants break the match. The closure keeps its own copy because it may run
        // after the caller's array is gone; a null array hashes no bytes and replays as null.
        const size_t floats = values ? size_t(count) * 4 : 0;
        if (Held(CallKey(Op::SetVertexConstants).Mix(reg).Mix(count).Bytes(values, floats * sizeof(float))))
        {
            std::vector<float> copy(values, values + floats);
            return void(Keep([=](plGfxDevice& d) { d.SetVertexShaderConstantF(reg, values ? copy.data() : nullptr, count); }));
        }
        m_inner->SetVertexShaderConstantF(reg, values, count);
        Answered(0);
    }
    void SetPixelShaderConstantF(uint32_t reg, const float* values, uint32_t count) override
    {
        const size_t floats = values ? size_t(count) * 4 : 0;
        if (Held(CallKey(Op::SetPixelConstants).Mix(reg).Mix(count).Bytes(values, floats * sizeof(float))))
        {
            std::vector<float> copy(values, values + floats);
            return void(Keep([=](plGfxDevice& d) { d.SetPixelShaderConstantF(reg, values ? copy.data() : nullptr, count); }));
        }
        m_inner->SetPixelShaderConstantF(reg, values, count);
        Answered(0);
    }
    void SetVertexDeclaration(plGfxHandle declaration) override
    {
        if (Held(CallKey(Op::SetVertexDeclaration).Mix(declaration)))
            return void(Keep([=](plGfxDevice& d) { d.SetVertexDeclaration(declaration); }));
        m_inner->SetVertexDeclaration(declaration);
        Answered(0);
    }
    void SetStreamSource(uint32_t stream, plGfxHandle buffer, uint32_t offset, uint32_t stride) override
    {
        if (Held(CallKey(Op::SetStreamSource).Mix(stream).Mix(buffer).Mix(offset).Mix(stride)))
            return void(Keep([=](plGfxDevice& d) { d.SetStreamSource(stream, buffer, offset, stride); }));
        m_inner->SetStreamSource(stream, buffer, offset, stride);
        Answered(0);
    }
    void SetIndices(plGfxHandle buffer) override
    {
        if (Held(CallKey(Op::SetIndices).Mix(buffer)))
            return void(Keep([=](plGfxDevice& d) { d.SetIndices(buffer); }));
        m_inner->SetIndices(buffer);
        Answered(0);
    }
    void SetTexture(uint32_t stage, plGfxHandle texture) override
    {
        if (Held(CallKey(Op::SetTexture).Mix(stage).Mix(texture)))
            return void(Keep([=](plGfxDevice& d) { d.SetTexture(stage, texture); }));
        m_inner->SetTexture(stage, texture);
        Answered(0);
    }
    void SetSamplerState(uint32_t stage, plGfxSamp state, uint32_t value) override
    {
        if (Held(CallKey(Op::SetSamplerState).Mix(stage).Mix(uint32_t(state)).Mix(value)))
            return void(Keep([=](plGfxDevice& d) { d.SetSamplerState(stage, state, value); }));
        m_inner->SetSamplerState(stage, state, value);
        Answered(0);
    }
    void SetVertexShader(plGfxHandle shader) override
    {
        if (Held(CallKey(Op::SetVertexShader).Mix(shader)))
            return void(Keep([=](plGfxDevice& d) { d.SetVertexShader(shader); }));
        m_inner->SetVertexShader(shader);
        Answered(0);
    }
    void SetPixelShader(plGfxHandle shader) override
    {
        if (Held(CallKey(Op::SetPixelShader).Mix(shader)))
            return void(Keep([=](plGfxDevice& d) { d.SetPixelShader(shader); }));
        m_inner->SetPixelShader(shader);
        Answered(0);
    }
    plGfxResult SetRenderTarget(uint32_t index, plGfxHandle surface) override
    {
        if (Held(CallKey(Op::SetRenderTarget).Mix(index).Mix(surface)))
            return plGfxResult(Keep([=](plGfxDevice& d) { d.SetRenderTarget(index, surface); }));
        return Answered(m_inner->SetRenderTarget(index, surface));
    }
    plGfxResult SetDepthStencilSurface(plGfxHandle surface) override
    {
        if (Held(CallKey(Op::SetDepthStencilSurface).Mix(surface)))
            return plGfxResult(Keep([=](plGfxDevice& d) { d.SetDepthStencilSurface(surface); }));
        return Answered(m_inner->SetDepthStencilSurface(surface));
    }
    plGfxResult StretchRect(plGfxHandle source, plGfxHandle destination, bool linear) override
    {
        if (Held(CallKey(Op::StretchRect).Mix(source).Mix(destination).Mix(linear)))
            return plGfxResult(Keep([=](plGfxDevice& d) { d.StretchRect(source, destination, linear); }));
        return Answered(m_inner->StretchRect(source, destination, linear));
    }
    bool SetLight(uint32_t index, const plGfxLight& light) override
    {
        if (Held(CallKey(Op::SetLight).Mix(index).Bytes(&light, sizeof light)))
            return Keep([=](plGfxDevice& d) { d.SetLight(index, light); }) != 0;
        return Answered(m_inner->SetLight(index, light));
    }
    bool LightEnable(uint32_t index, bool on) override
    {
        if (Held(CallKey(Op::LightEnable).Mix(index).Mix(on)))
            return Keep([=](plGfxDevice& d) { d.LightEnable(index, on); }) != 0;
        return Answered(m_inner->LightEnable(index, on));
    }
    bool SetStreamSourceFreq(uint32_t stream, uint32_t value) override
    {
        if (Held(CallKey(Op::SetStreamSourceFreq).Mix(stream).Mix(value)))
            return Keep([=](plGfxDevice& d) { d.SetStreamSourceFreq(stream, value); }) != 0;
        return Answered(m_inner->SetStreamSourceFreq(stream, value));
    }
    plGfxResult DrawPrimitive(plGfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        if (Held(CallKey(Op::DrawPrimitive).Mix(uint32_t(type)).Mix(startVertex).Mix(primitiveCount)))
            return plGfxResult(Keep([=](plGfxDevice& d) { d.DrawPrimitive(type, startVertex, primitiveCount); }));
        return Answered(m_inner->DrawPrimitive(type, startVertex, primitiveCount));
    }
    plGfxResult DrawIndexedPrimitive(plGfxPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t vertexCount, uint32_t startIndex,
                                     uint32_t primitiveCount) override
    {
        if (Held(CallKey(Op::DrawIndexedPrimitive)
                     .Mix(uint32_t(type))
                     .Mix(uint32_t(baseVertex))
                     .Mix(minIndex)
                     .Mix(vertexCount)
                     .Mix(startIndex)
                     .Mix(primitiveCount)))
            return plGfxResult(Keep([=](plGfxDevice& d) {
                d.DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount);
            }));
        return Answered(
            m_inner->DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex, primitiveCount));
    }
    plGfxResult DrawPrimitiveUP(plGfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride) override
    {
        // The byte count is the vertex count for the primitives times the stride: if 2 primitives
        // need 6 vertices at stride 24, then 144 bytes are hashed and copied.
        const size_t bytes = vertices ? size_t(plGfxPrimitiveVertexCount(type, primitiveCount)) * stride : 0;
        if (Held(CallKey(Op::DrawPrimitiveUP).Mix(uint32_t(type)).Mix(primitiveCount).Mix(stride).Bytes(vertices, bytes)))
        {
            const unsigned char* from = static_cast<const unsigned char*>(vertices);
            std::vector<unsigned char> copy(from, from + bytes);
            return plGfxResult(Keep([=](plGfxDevice& d) {
                d.DrawPrimitiveUP(type, primitiveCount, vertices ? copy.data() : nullptr, stride);
            }));
        }
        return Answered(m_inner->DrawPrimitiveUP(type, primitiveCount, vertices, stride));
    }

    // Reads answer what the frame so far has done: the kept calls go first.
    bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override
    {
        // Reads release first, so their answers include the kept calls; after that the rest of the
        // frame goes straight through.
        Release();
        return m_inner->ReadBackBuffer(x, y, width, height, out);
    }
    bool ReadSurface(plGfxHandle surface, void* out, uint32_t bytes) override
    {
        Release();
        return m_inner->ReadSurface(surface, out, bytes);
    }
    uint32_t GetRenderState(plGfxRs state) override
    {
        Release();
        return m_inner->GetRenderState(state);
    }
    uint32_t GetTextureStageState(uint32_t stage, plGfxTss state) override
    {
        Release();
        return m_inner->GetTextureStageState(stage, state);
    }
    plGfxViewport GetViewport() override
    {
        Release();
        return m_inner->GetViewport();
    }
    plGfxRect GetScissorRect() override
    {
        Release();
        return m_inner->GetScissorRect();
    }
    plGfxHandle GetTexture(uint32_t stage) override
    {
        Release();
        return m_inner->GetTexture(stage);
    }
    uint32_t GetSamplerState(uint32_t stage, plGfxSamp state) override
    {
        Release();
        return m_inner->GetSamplerState(stage, state);
    }
    bool GetLight(uint32_t index, plGfxLight* out) override
    {
        Release();
        return m_inner->GetLight(index, out);
    }
    bool GetLightEnable(uint32_t index) override
    {
        Release();
        return m_inner->GetLightEnable(index);
    }
    uint32_t GetStreamSourceFreq(uint32_t stream) override
    {
        Release();
        return m_inner->GetStreamSourceFreq(stream);
    }

    // Resources: what they hold may differ from the last frame even where the calls do not.
    plGfxHandle CreateVertexDeclaration(const plGfxVertexElement* elements, uint32_t count) override
    {
        // Resource calls mark the frame as changed, since contents are not in any key: a buffer
        // rewritten under the same draw calls would otherwise be held.
        Changed();
        return m_inner->CreateVertexDeclaration(elements, count);
    }
    void ReleaseVertexDeclaration(plGfxHandle declaration) override
    {
        Changed();
        m_inner->ReleaseVertexDeclaration(declaration);
    }
    plGfxHandle CreateVertexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool) override
    {
        Changed();
        return m_inner->CreateVertexBuffer(bytes, usage, pool);
    }
    plGfxHandle CreateIndexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool, bool index32) override
    {
        Changed();
        return m_inner->CreateIndexBuffer(bytes, usage, pool, index32);
    }
    void* LockBuffer(plGfxHandle buffer, uint32_t offset, uint32_t size, uint32_t lockFlags) override
    {
        Changed();
        return m_inner->LockBuffer(buffer, offset, size, lockFlags);
    }
    plGfxResult UnlockBuffer(plGfxHandle buffer) override
    {
        Changed();
        return m_inner->UnlockBuffer(buffer);
    }
    plGfxResult UnlockBufferWritten(plGfxHandle buffer, uint32_t offset, uint32_t size) override
    {
        Changed();
        return m_inner->UnlockBufferWritten(buffer, offset, size);
    }
    void ReleaseBuffer(plGfxHandle buffer) override
    {
        Changed();
        m_inner->ReleaseBuffer(buffer);
    }
    plGfxHandle CreateTexture(const plGfxTextureDesc& desc) override
    {
        Changed();
        return m_inner->CreateTexture(desc);
    }
    void ReleaseTexture(plGfxHandle texture) override
    {
        Changed();
        m_inner->ReleaseTexture(texture);
    }
    void* LockTexture(plGfxHandle texture, uint32_t face, uint32_t level, plGfxLevelLayout* layout) override
    {
        Changed();
        return m_inner->LockTexture(texture, face, level, layout);
    }
    plGfxResult UnlockTexture(plGfxHandle texture, uint32_t face, uint32_t level) override
    {
        Changed();
        return m_inner->UnlockTexture(texture, face, level);
    }
    plGfxHandle CreateShader(plGfxShaderStage stage, const char* source, uint32_t length, char* log,
                             uint32_t logSize) override
    {
        Changed();
        return m_inner->CreateShader(stage, source, length, log, logSize);
    }
    void ReleaseShader(plGfxHandle shader) override
    {
        Changed();
        m_inner->ReleaseShader(shader);
    }
    plGfxHandle GetTextureSurface(plGfxHandle texture, uint32_t face) override
    {
        Changed();
        return m_inner->GetTextureSurface(texture, face);
    }
    plGfxHandle CreateRenderTargetSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override
    {
        Changed();
        return m_inner->CreateRenderTargetSurface(width, height, format, samples);
    }
    plGfxHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override
    {
        Changed();
        return m_inner->CreateDepthStencilSurface(width, height, format, samples);
    }
    void ReleaseSurface(plGfxHandle surface) override
    {
        Changed();
        m_inner->ReleaseSurface(surface);
    }
    // An occlusion query counts what this frame draws, so a frame that asks one is drawn; the clock queries
    // measure time alone.
    plGfxHandle CreateQuery(plGfxQueryKind kind) override
    {
        const plGfxHandle query = m_inner->CreateQuery(kind);
        // Only occlusion queries are tracked; other kinds never mark a frame as changed.
        if (query && kind == plGfxQueryKind::Occlusion)
            m_occlusionQueries.push_back(query);
        return query;
    }
    void ReleaseQuery(plGfxHandle query) override
    {
        // Removes every tracked copy of the handle before it is released.
        std::erase(m_occlusionQueries, query);
        m_inner->ReleaseQuery(query);
    }
    bool IssueQuery(plGfxHandle query, bool begin) override
    {
        // Issuing a tracked occlusion query marks this frame as changed, so this frame and the
        // next are drawn.
        if (std::find(m_occlusionQueries.begin(), m_occlusionQueries.end(), query) != m_occlusionQueries.end())
            Changed();
        return m_inner->IssueQuery(query, begin);
    }
    int GetQueryData(plGfxHandle query, void* out, uint32_t size, bool flush) override
    {
        // Reading query results passes through without releasing kept calls.
        return m_inner->GetQueryData(query, out, size, flush);
    }

  private:
    // Notes a frame call's key; true when the call is to be kept, not passed on.
    bool Held(const CallKey& key)
    {
        // Keys are noted even when not holding, so the frame's full key list is ready for the
        // comparison at Present.
        m_keys.push_back(key.Value());
        if (!m_holding)
            return false;
        // Keys are compared place by place. Say the last frame was k1, k2, k3 and this one is k1,
        // k2, kx: the first two calls are kept, then at kx Release replays them and kx goes
        // straight to the inner device.
        const size_t at = m_keys.size() - 1;
        if (at < m_lastKeys.size() && m_lastKeys[at] == key.Value())
            return true;
        Release();
        return false;
    }
    // Keeps a held call; answers what it answered in the last frame.
    int32_t Keep(KeptCall call)
    {
        m_kept.push_back(std::move(call));
        // The index is in range, because Held returns true only within the last frame's length and
        // the last frame holds one answer per key.
        const int32_t answer = m_lastAnswers[m_answers.size()];
        m_answers.push_back(answer);
        return answer;
    }
    plGfxResult Answered(plGfxResult result)
    {
        m_answers.push_back(static_cast<int32_t>(result));
        return result;
    }
    bool Answered(bool result)
    {
        m_answers.push_back(result ? 1 : 0);
        return result;
    }
    void Answered(int32_t answer) { m_answers.push_back(answer); }
    // Passes the kept calls on, in order, and the rest of the frame straight through.
    void Release()
    {
        // Does nothing when not holding, so calls after the first mismatch in a frame are never
        // kept again until the next Present.
        if (!m_holding)
            return;
        m_holding = false;
        for (KeptCall& call : m_kept)
            call(*m_inner);
        m_kept.clear();
    }
    void Changed()
    {
        Release();
        m_changed = true;
    }

    plGfxDevice* m_inner;
    bool m_holding = false;
    // Starts as changed, so the first frame can never count as a match for an empty last frame.
    bool m_changed = true;
    std::vector<uint64_t> m_keys, m_lastKeys;
    std::vector<int32_t> m_answers, m_lastAnswers;
    std::vector<KeptCall> m_kept;
    std::vector<plGfxHandle> m_occlusionQueries;
};
} // namespace

plGfxDevice* plGfxHoldStillFrames(plGfxDevice* inner)
{
    // A null inner device gives null; otherwise the wrapper takes ownership of it.
    return inner ? new plGfxStillFrameDevice(inner) : nullptr;
}
