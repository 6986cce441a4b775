// The null graphics device: keeps the device state in memory and records every call, for tests without
// pixels.
#pragma once

#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxLostState.h"

#include <cstring>
#include <vector>

// One enumerator per logged device call; CountCalls and tests match on these. Queries, caps checks
// and getters have no enumerator here, so they leave no log entry.
enum class plGfxCallKind : uint32_t
{
    Create,
    Reset,
    Destroy,
    TestCooperativeLevel,
    SetWindowGeometry,
    BeginScene,
    EndScene,
    Present,
    Clear,
    SetRenderState,
    SetTextureStageState,
    SetViewport,
    SetVertexConstants,
    SetPixelConstants,
    CreateVertexDeclaration,
    ReleaseVertexDeclaration,
    SetVertexDeclaration,
    CreateVertexBuffer,
    CreateIndexBuffer,
    LockBuffer,
    UnlockBuffer,
    ReleaseBuffer,
    SetStreamSource,
    SetIndices,
    DrawPrimitive,
    DrawIndexedPrimitive,
    DrawPrimitiveUP,
    CreateTexture,
    ReleaseTexture,
    LockTexture,
    UnlockTexture,
    SetTexture,
    SetSamplerState,
    CreateShader,
    ReleaseShader,
    SetVertexShader,
    SetPixelShader,
    GetTextureSurface,
    CreateRenderTargetSurface,
    CreateDepthStencilSurface,
    ReleaseSurface,
    SetRenderTarget,
    SetDepthStencilSurface,
    StretchRect,
    ReadSurface,
    SetLight,
    LightEnable,
    SetScissorRect, // left, top, right, bottom
    ClearRect,      // flags, colour, left, top, right, bottom (depth and stencil: lastClearRect*)
};

// One recorded call; the meaning of a..f follows the call's argument order.
struct plGfxCall
{
    plGfxCallKind kind;
    // Slots past the call's arguments hold 0. Signed and float arguments are stored as their
    // uint32 bit patterns.
    uint32_t a, b, c, d, e, f;
};

// The null backend: each interface method works on in-memory state, and the public fields are
// knobs and logs that tests set or read directly between calls.
class plGfxNullDevice final : public plGfxDevice
{
  public:
    plGfxNullDevice();
    ~plGfxNullDevice() override;

    // Test controls.
    std::vector<plGfxCall> calls;
    // Turning this off stops new entries without clearing the existing log.
    bool recording = true;
    plGfxDisplayMode desktop;                // the adapter's display mode
    std::vector<plGfxDisplayMode> modes;     // full-screen modes offered (any format listed)
    uint32_t multiSampleSupport = 0x4 | 0x2; // bit n: n samples supported
    bool twoSidedStencil = true;
    uint32_t failCreates = 0;                 // the next n Creates fail
    bool failHardwareTransformCreate = false; // Creates with hardware/mixed processing fail
    bool failResets = false;
    uint32_t failBufferCreates = 0;   // the next n buffer creations fail
    uint32_t failTextureCreates = 0;  // the next n texture creations fail
    bool compressedTextures = true;   // DXT formats are offered
    bool failShaders = false;         // every program source is refused
    uint32_t failSurfaceCreates = 0;  // the next n surface creations fail
    bool refuseLockableDepth = false; // D16Lockable depth surfaces are refused
    // GetCaps reports this as both the maximum texture width and the maximum texture height.
    uint32_t maxTextureSize = 8192;
    // Copied into the caps by GetCaps.
    uint32_t simultaneousTargets = 4;
    uint32_t maxActiveLights = 8; // what the caps report
    bool occlusionQueries = true; // each query kind can be refused
    bool timestampQueries = true;
    // Gates every query kind other than occlusion, timestamp and elapsed time; once ready, such
    // queries report 1,000,000,000.
    bool timestampFrequency = true;
    bool elapsedQueries = true;
    uint64_t elapsedNanoseconds = 0; // what an elapsed-time query reports
    uint32_t queryPendingPolls = 0;  // a query answers "not ready" this many times after its end
    uint32_t occlusionSamples = 0;   // what an occlusion query reports
    // When false, SetStreamSourceFreq refuses every stream.
    bool instancing = true;          // stream frequencies
    bool halfFloatTargets = true;    // A16B16G16R16F render targets
    // Counts queries not yet released. Released entries stay in m_queries, so this can be lower
    // than the number ever created.
    uint32_t LiveQueryCount() const
    {
        uint32_t n = 0;
        for (const Query& q : m_queries)
            n += q.live;
        return n;
    }

    // Empties the log only; device state and objects are untouched.
    void ClearCalls() { calls.clear(); }
    size_t CountCalls(plGfxCallKind kind) const;
    // Buffer contents as the device holds them (null for an unknown handle).
    const std::vector<uint8_t>* BufferData(plGfxHandle buffer) const;
    uint32_t LiveBufferCount() const;
    uint32_t LiveDeclarationCount() const;
    uint32_t LiveTextureCount() const;
    // A texture level as the device holds it (null for an unknown handle, face or level).
    const std::vector<uint8_t>* TextureData(plGfxHandle texture, uint32_t face, uint32_t level) const;
    const plGfxTextureDesc* TextureDesc(plGfxHandle texture) const;
    uint32_t LiveShaderCount() const;
    uint32_t LiveSurfaceCount() const;
    // Indices of 4 and above read slot 0 instead of failing.
    plGfxHandle RenderTargetAt(uint32_t index) const { return m_targets[index < 4 ? index : 0]; }
    plGfxHandle DepthSurface() const { return m_depthSurface; }
    struct SurfaceInfo
    {
        plGfxHandle texture;
        uint32_t face, width, height, samples;
        plGfxFormat format;
        bool depth;
    };
    bool Surface(plGfxHandle surface, SurfaceInfo* out) const;
    const float* PixelConstants() const { return m_psConst; }
    plGfxHandle VertexShader() const { return m_vertexShader; }
    plGfxHandle PixelShader() const { return m_pixelShader; }
    // The source a program was made from (null for an unknown handle).
    const std::vector<uint8_t>* ShaderSource(plGfxHandle shader) const;
    // Out-of-range streams read the binding of stream 0.
    plGfxHandle StreamBuffer(uint32_t stream) const
    {
        return m_stream[stream < PL_GFX_MAX_STREAMS ? stream : 0];
    }
    plGfxHandle IndexBuffer() const { return m_indices; }
    plGfxHandle Declaration() const { return m_declaration; }
    const plGfxPresentParams& Params() const { return m_params; }
    const plGfxWindowGeometry& Window() const { return m_window; }
    const float* VertexConstants() const { return m_vsConst; }
    uint32_t CreatedBehaviour() const { return m_behaviour; }
    plGfxDeviceType CreatedType() const { return m_type; }
    const plGfxLightTable& Lights() const { return m_lights; }

    plGfxBackend Backend() const override { return plGfxBackend::Null; }
    // A single adapter with index 0; every adapter query here refuses any other index.
    uint32_t AdapterCount() override { return 1; }
    bool AdapterIdentifier(uint32_t adapter, plGfxAdapterId* out) override;
    bool AdapterDisplayMode(uint32_t adapter, plGfxDisplayMode* out) override;
    uint32_t AdapterModeCount(uint32_t adapter, plGfxFormat format) override;
    bool EnumAdapterMode(uint32_t adapter, plGfxFormat format, uint32_t index,
                         plGfxDisplayMode* out) override;
    bool CheckDeviceType(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                         plGfxFormat backFormat, bool windowed) override;
    bool CheckDepthFormat(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                          plGfxFormat depthFormat) override;
    bool CheckDepthStencilMatch(uint32_t adapter, plGfxDeviceType type, plGfxFormat displayFormat,
                                plGfxFormat backFormat, plGfxFormat depthFormat) override;
    bool CheckMultiSample(uint32_t adapter, plGfxDeviceType type, plGfxFormat backFormat, bool windowed,
                          uint32_t samples, uint32_t* qualityLevels) override;
    bool GetCaps(uint32_t adapter, plGfxDeviceType type, plGfxCaps* out) override;
    void DesktopSize(int32_t* width, int32_t* height) override;

    plGfxResult Create(uint32_t adapter, plGfxDeviceType type, uint32_t behaviourFlags,
                       const plGfxPresentParams& params) override;
    plGfxResult Reset(const plGfxPresentParams& params) override;
    void Destroy() override;
    bool IsCreated() const override { return m_created; }
    plGfxResult TestCooperativeLevel() override;
    void ForceDeviceLost(uint32_t lostChecks) override;
    void SetWindowGeometry(const plGfxWindowGeometry& geometry) override;

    plGfxResult BeginScene() override;
    plGfxResult EndScene() override;
    plGfxResult Present(const plGfxRect* destination) override;
    plGfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override;
    // Back-buffer reads always fail, since the device holds no pixels.
    bool ReadBackBuffer(int32_t, int32_t, int32_t, int32_t, uint32_t*) override { return false; }

    void SetRenderState(plGfxRs state, uint32_t value) override;
    uint32_t GetRenderState(plGfxRs state) override;
    void SetTextureStageState(uint32_t stage, plGfxTss state, uint32_t value) override;
    uint32_t GetTextureStageState(uint32_t stage, plGfxTss state) override;
    void SetViewport(const plGfxViewport& viewport) override;
    plGfxViewport GetViewport() override { return m_viewport; }
    void SetScissorRect(const plGfxRect& rect) override;
    plGfxRect GetScissorRect() override { return m_scissor; }
    plGfxResult ClearRect(const plGfxRect& rect, uint32_t flags, uint32_t colour, float depth,
                          uint32_t stencil) override;
    // Kept here because the ClearRect log entry has no slot left for them. Each ClearRect
    // overwrites them, even one made before Create.
    float lastClearRectDepth = 0.0f;
    uint32_t lastClearRectStencil = 0;
    void SetVertexShaderConstantF(uint32_t reg, const float* values, uint32_t count) override;
    void SetPixelShaderConstantF(uint32_t reg, const float* values, uint32_t count) override;

    plGfxHandle CreateVertexDeclaration(const plGfxVertexElement* elements, uint32_t count) override;
    void ReleaseVertexDeclaration(plGfxHandle declaration) override;
    void SetVertexDeclaration(plGfxHandle declaration) override;

    plGfxHandle CreateVertexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool) override;
    plGfxHandle CreateIndexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool, bool index32) override;
    void* LockBuffer(plGfxHandle buffer, uint32_t offset, uint32_t size, uint32_t lockFlags) override;
    // Both unlocks record UnlockBuffer with (buffer, offset, size): the range given to the GPU.
    plGfxResult UnlockBuffer(plGfxHandle buffer) override;
    plGfxResult UnlockBufferWritten(plGfxHandle buffer, uint32_t offset, uint32_t size) override;
    void ReleaseBuffer(plGfxHandle buffer) override;
    void SetStreamSource(uint32_t stream, plGfxHandle buffer, uint32_t offset, uint32_t stride) override;
    void SetIndices(plGfxHandle buffer) override;

    bool SupportsTextureFormat(plGfxFormat format) override;
    plGfxHandle CreateTexture(const plGfxTextureDesc& desc) override;
    void ReleaseTexture(plGfxHandle texture) override;
    void* LockTexture(plGfxHandle texture, uint32_t face, uint32_t level, plGfxLevelLayout* layout) override;
    plGfxResult UnlockTexture(plGfxHandle texture, uint32_t face, uint32_t level) override;
    void SetTexture(uint32_t stage, plGfxHandle texture) override;
    plGfxHandle GetTexture(uint32_t stage) override;
    void SetSamplerState(uint32_t stage, plGfxSamp state, uint32_t value) override;
    uint32_t GetSamplerState(uint32_t stage, plGfxSamp state) override;
    plGfxHandle CreateShader(plGfxShaderStage stage, const char* source, uint32_t length, char* log,
                             uint32_t logSize) override;
    void ReleaseShader(plGfxHandle shader) override;
    void SetVertexShader(plGfxHandle shader) override;
    void SetPixelShader(plGfxHandle shader) override;
    plGfxHandle GetTextureSurface(plGfxHandle texture, uint32_t face) override;
    plGfxHandle CreateRenderTargetSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override;
    plGfxHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override;
    void ReleaseSurface(plGfxHandle surface) override;
    plGfxResult SetRenderTarget(uint32_t index, plGfxHandle surface) override;
    plGfxResult SetDepthStencilSurface(plGfxHandle surface) override;
    plGfxResult StretchRect(plGfxHandle source, plGfxHandle destination, bool linear) override;
    bool ReadSurface(plGfxHandle surface, void* out, uint32_t bytes) override;
    // Lights: a SetLight records (slot, type), a LightEnable (slot, on).
    bool SetLight(uint32_t index, const plGfxLight& light) override;
    bool GetLight(uint32_t index, plGfxLight* out) override { return m_lights.Get(index, out); }
    bool LightEnable(uint32_t index, bool on) override;
    bool GetLightEnable(uint32_t index) override { return m_lights.IsEnabled(index); }

    // Queries: an end makes the result ready after queryPendingPolls polls; timestamps count up by 1000.
    plGfxHandle CreateQuery(plGfxQueryKind kind) override
    {
        // Handles are 1-based positions in m_queries, so 0 means refused. Entries are never
        // reused: each create appends a new one. Kinds other than the three named ones are gated
        // by timestampFrequency.
        const bool offered = kind == plGfxQueryKind::Occlusion     ? occlusionQueries
                             : kind == plGfxQueryKind::Timestamp   ? timestampQueries
                             : kind == plGfxQueryKind::TimeElapsed ? elapsedQueries
                                                                   : timestampFrequency;
        if (!m_created || !offered)
            return 0;
        m_queries.push_back({true, kind, false, 0, 0});
        return static_cast<plGfxHandle>(m_queries.size());
    }
    // Only marks the query dead. Its handle stays allocated, and later issue or data calls on it
    // fail.
    void ReleaseQuery(plGfxHandle query) override
    {
        if (query && query <= m_queries.size())
            m_queries[query - 1].live = false;
    }
    // A begin only validates the handle. An end marks the query ready to poll, arms
    // queryPendingPolls and stamps it with the next clock tick. Example: the first end on a device
    // stamps 1000 and the second stamps 2000. Ending the same query again re-arms its polls and
    // takes a new stamp.
    bool IssueQuery(plGfxHandle query, bool begin) override
    {
        if (!query || query > m_queries.size() || !m_queries[query - 1].live)
            return false;
        Query& q = m_queries[query - 1];
        if (!begin)
            q.ended = true, q.polls = queryPendingPolls, q.stamp = m_clock += 1000;
        return true;
    }
    // Returns -1 for an unknown, released or never-ended query, 0 while polls remain (each such
    // call spends one), and 1 with the value once ready. Example: with queryPendingPolls 2, two
    // calls return 0 and the third returns 1. At most 8 bytes are copied, fewer if size is
    // smaller, and the last flag is ignored.
    int GetQueryData(plGfxHandle query, void* out, uint32_t size, bool) override
    {
        if (!query || query > m_queries.size() || !m_queries[query - 1].live || !m_queries[query - 1].ended)
            return -1;
        Query& q = m_queries[query - 1];
        if (q.polls)
            return --q.polls, 0;
        // The value depends on the kind: the sample count for occlusion, the end stamp for
        // timestamps, the configured nanoseconds for elapsed time, and 1,000,000,000 for any other
        // kind.
        uint64_t v = q.kind == plGfxQueryKind::Occlusion     ? occlusionSamples
                     : q.kind == plGfxQueryKind::Timestamp   ? q.stamp
                     : q.kind == plGfxQueryKind::TimeElapsed ? elapsedNanoseconds
                                                             : 1000000000ull;
        if (out)
            std::memcpy(out, &v, size < 8 ? size : 8);
        return 1;
    }
    // The value is stored as given, with no range check.
    bool SetStreamSourceFreq(uint32_t stream, uint32_t value) override
    {
        if (!instancing || stream >= PL_GFX_MAX_STREAMS)
            return false;
        m_freq[stream] = value;
        return true;
    }
    // Out-of-range streams read as frequency 1.
    uint32_t GetStreamSourceFreq(uint32_t stream) override
    {
        return stream < PL_GFX_MAX_STREAMS ? m_freq[stream] : 1;
    }
    // Only the half-float format can be refused; every other format is accepted.
    bool CheckRenderTargetFormat(plGfxFormat format) override
    {
        return format != plGfxFormat::A16B16G16R16F || halfFloatTargets;
    }

    plGfxResult DrawPrimitive(plGfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount) override;
    plGfxResult DrawIndexedPrimitive(plGfxPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                     uint32_t vertexCount, uint32_t startIndex,
                                     uint32_t primitiveCount) override;
    plGfxResult DrawPrimitiveUP(plGfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride) override;

  private:
    // One handle slot shared by every object kind. Only the fields for its kind are used, and kind
    // Free marks a slot that NewObject may reuse.
    struct Object
    {
        enum Kind : uint8_t
        {
            Free,
            Declaration,
            VertexBuffer,
            IndexBuffer,
            Texture,
            Shader,
            Surface
        } kind = Free;
        SurfaceInfo surface = {};
        // Buffer lock state: lockOffset and lockSize hold the range LockBuffer granted, which the
        // unlocks read back.
        bool locked = false;
        uint32_t lockOffset = 0, lockSize = 0;
        std::vector<uint8_t> data;
        std::vector<plGfxVertexElement> elements;
        plGfxTextureDesc texture;
        std::vector<std::vector<uint8_t>> levels; // face-major
        uint32_t lockedLevels = 0;                // bit per face x level
    };
    // Argument slots left out stay 0 in the log.
    void Record(plGfxCallKind kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
                uint32_t e = 0, uint32_t f = 0);
    plGfxHandle NewObject(Object::Kind kind);
    Object* Find(plGfxHandle handle, Object::Kind kind);
    const Object* Find(plGfxHandle handle) const;

    bool m_created = false;
    bool m_inScene = false;
    // One entry per CreateQuery, indexed by handle - 1; entries are never removed.
    struct Query
    {
        bool live;
        plGfxQueryKind kind;
        bool ended;
        uint32_t polls;
        uint64_t stamp;
    };
    std::vector<Query> m_queries;
    // Advanced by 1000 at each query end. It starts at 0 and is not reset by Destroy or Reset.
    uint64_t m_clock = 0;
    uint32_t m_freq[PL_GFX_MAX_STREAMS] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The simulated loss. Create clears it fully, while Reset and Destroy clear only its lost
    // flag.
    plGfxLostState m_loss;
    uint32_t m_behaviour = 0;
    // Saved with m_behaviour by a successful Create for CreatedType and CreatedBehaviour; both
    // keep their values after Destroy.
    plGfxDeviceType m_type = plGfxDeviceType::Hardware;
    plGfxPresentParams m_params;
    plGfxWindowGeometry m_window;
    // Set by Create and Reset to cover the whole back buffer; SetViewport replaces it without
    // checks.
    plGfxViewport m_viewport;
    plGfxRect m_scissor = {0, 0, 0, 0};
    // Indexed by plGfxRs value; indices at or past PL_GFX_RS_COUNT are never stored.
    uint32_t m_rs[PL_GFX_RS_COUNT] = {};
    plGfxLightTable m_lights;
    uint32_t m_tss[PL_GFX_MAX_STAGES][PL_GFX_TSS_COUNT] = {};
    float m_vsConst[PL_GFX_VS_REGISTERS * 4] = {};
    float m_psConst[PL_GFX_PS_REGISTERS * 4] = {};
    // The handle table: a handle is an index into it, and slot 0 always stays Free.
    std::vector<Object> m_objects;
    // Current stream bindings as handles; ReleaseBuffer and Destroy reset the ones they affect to
    // 0.
    plGfxHandle m_stream[PL_GFX_MAX_STREAMS] = {};
    plGfxHandle m_indices = 0;
    plGfxHandle m_declaration = 0;
    plGfxHandle m_textures[PL_GFX_MAX_STAGES] = {};
    uint32_t m_samp[PL_GFX_MAX_STAGES][PL_GFX_SAMP_COUNT] = {};
    plGfxHandle m_vertexShader = 0, m_pixelShader = 0;
    plGfxHandle m_targets[4] = {};
    plGfxHandle m_depthSurface = 0;
};
