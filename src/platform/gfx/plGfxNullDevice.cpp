// The null graphics device: state in memory, a call log, and knobs that tests turn to reach failure paths.
#include "platform/gfx/plGfxNullDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Maps each result to upper-case text for logs and test messages. A value outside the listed
// enumerators falls through the switch to "UNKNOWN".
const char* plGfxResultText(plGfxResult result)
{
    switch (result)
    {
    case plGfxResult::Ok:
        return "OK";
    case plGfxResult::Fail:
        return "FAIL";
    case plGfxResult::InvalidCall:
        return "INVALIDCALL";
    case plGfxResult::DeviceLost:
        return "DEVICELOST";
    case plGfxResult::DeviceNotReset:
        return "DEVICENOTRESET";
    case plGfxResult::NotAvailable:
        return "NOTAVAILABLE";
    case plGfxResult::OutOfMemory:
        return "OUTOFMEMORY";
    }
    return "UNKNOWN";
}

// Gives the vertices used by primitiveCount primitives. Lists take a fixed count per primitive,
// while strips and fans share vertices, so 3 triangles take 9 vertices as a list but 5 as a strip
// or fan. Zero primitives gives zero for every type, which is why the strip and fan cases test for
// zero instead of returning the bare +1 or +2.
uint32_t plGfxPrimitiveVertexCount(plGfxPrimitive type, uint32_t primitiveCount)
{
    switch (type)
    {
    case plGfxPrimitive::PointList:
        return primitiveCount;
    case plGfxPrimitive::LineList:
        return primitiveCount * 2;
    case plGfxPrimitive::LineStrip:
        return primitiveCount ? primitiveCount + 1 : 0;
    case plGfxPrimitive::TriangleList:
        return primitiveCount * 3;
    case plGfxPrimitive::TriangleStrip:
    case plGfxPrimitive::TriangleFan:
        return primitiveCount ? primitiveCount + 2 : 0;
    }
    return 0;
}

// Intersects the written range [offset, offset+size) with the locked range [lockOffset,
// lockOffset+lockSize) and returns the overlap. Ends are summed in 64 bits, so a size near the
// uint32 limit cannot wrap. Example: a lock of 16..48 and a write of 40..60 give offset 40, size
// 8. A write of 60..64 misses the lock, so its size is 0 and its offset is pinned to the lock end,
// 48.
void plGfxClipWrittenRange(uint32_t lockOffset, uint32_t lockSize, uint32_t offset, uint32_t size,
                           uint32_t* outOffset, uint32_t* outSize)
{
    const uint64_t lockEnd = uint64_t(lockOffset) + lockSize;
    const uint64_t lo = std::max<uint64_t>(offset, lockOffset);
    // hi falls below lo when the ranges do not overlap, and the size then reports 0 rather than a
    // wrapped difference.
    const uint64_t hi = std::min<uint64_t>(uint64_t(offset) + size, lockEnd);
    *outOffset = static_cast<uint32_t>(std::min(lo, lockEnd));
    *outSize = hi > lo ? static_cast<uint32_t>(hi - lo) : 0;
}

// Factory for the null backend. The device is allocated with new, and nothing here keeps a pointer
// to it.
plGfxDevice* plGfxCreateNullDevice()
{
    return new plGfxNullDevice();
}

// Default desktop is 1280x720 at 60 Hz. The full-screen list holds 12 modes of 4:3 shape, four
// widths for each of three formats, with each height three quarters of the width: 640x480,
// 800x600, 1024x768 and 1280x960. The 1280x720 desktop mode is therefore not among the enumerated
// full-screen modes.
plGfxNullDevice::plGfxNullDevice()
{
    desktop = {1280, 720, 60, plGfxFormat::X8R8G8B8};
    for (plGfxFormat f : {plGfxFormat::R5G6B5, plGfxFormat::X8R8G8B8, plGfxFormat::A8R8G8B8})
        for (uint32_t w : {640u, 800u, 1024u, 1280u})
            modes.push_back({w, w * 3 / 4, 60, f});
    // Slot 0 is reserved so that a zero handle can mean "none" or "failed" everywhere; NewObject
    // and both Find overloads start at 1.
    m_objects.resize(1); // handle 0 is none
}

plGfxNullDevice::~plGfxNullDevice() = default;

// Appends a call to the log only while recording is set. Unused argument slots stay 0, so tests
// can compare all of a..f without knowing the call's arity.
void plGfxNullDevice::Record(plGfxCallKind kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                             uint32_t f)
{
    if (recording)
        calls.push_back({kind, a, b, c, d, e, f});
}

// Scans the whole log on each call; ClearCalls empties the log between test phases.
size_t plGfxNullDevice::CountCalls(plGfxCallKind kind) const
{
    size_t n = 0;
    for (const plGfxCall& c : calls)
        n += c.kind == kind;
    return n;
}

// Reuses the lowest Free slot so that released handles come back, and otherwise grows the table.
// The slot is reset to a fresh Object, so no data, elements or lock state from a released object
// carry over. Example: with handles 1..3 created and 2 released, the next create returns 2.
plGfxHandle plGfxNullDevice::NewObject(Object::Kind kind)
{
    for (size_t i = 1; i < m_objects.size(); ++i)
        if (m_objects[i].kind == Object::Free)
        {
            m_objects[i] = Object{};
            m_objects[i].kind = kind;
            return static_cast<plGfxHandle>(i);
        }
    m_objects.push_back(Object{});
    m_objects.back().kind = kind;
    return static_cast<plGfxHandle>(m_objects.size() - 1);
}

// Typed lookup: a handle of the wrong kind fails the same way as an unknown or released one, so a
// declaration handle passed to LockBuffer yields null.
plGfxNullDevice::Object* plGfxNullDevice::Find(plGfxHandle handle, Object::Kind kind)
{
    if (handle == 0 || handle >= m_objects.size() || m_objects[handle].kind != kind)
        return nullptr;
    return &m_objects[handle];
}

// Untyped lookup for the const inspection helpers; it accepts any kind except Free.
const plGfxNullDevice::Object* plGfxNullDevice::Find(plGfxHandle handle) const
{
    if (handle == 0 || handle >= m_objects.size() || m_objects[handle].kind == Object::Free)
        return nullptr;
    return &m_objects[handle];
}

// Declarations hold no byte data, so their handles count as unknown here. Any other live kind
// returns its data vector.
const std::vector<uint8_t>* plGfxNullDevice::BufferData(plGfxHandle buffer) const
{
    const Object* o = Find(buffer);
    return o && o->kind != Object::Declaration ? &o->data : nullptr;
}

// Counts live vertex and index buffers across the whole table; slot 0 is Free and never counts.
uint32_t plGfxNullDevice::LiveBufferCount() const
{
    uint32_t n = 0;
    for (const Object& o : m_objects)
        n += o.kind == Object::VertexBuffer || o.kind == Object::IndexBuffer;
    return n;
}

uint32_t plGfxNullDevice::LiveDeclarationCount() const
{
    uint32_t n = 0;
    for (const Object& o : m_objects)
        n += o.kind == Object::Declaration;
    return n;
}

// Only adapter 0 exists. The identifier is zeroed before the description and the first GUID byte
// are filled in.
bool plGfxNullDevice::AdapterIdentifier(uint32_t adapter, plGfxAdapterId* out)
{
    if (adapter != 0 || !out)
        return false;
    *out = plGfxAdapterId{};
    std::snprintf(out->description, sizeof(out->description), "Null graphics device");
    out->deviceGuid[0] = 0x4E;
    return true;
}

bool plGfxNullDevice::AdapterDisplayMode(uint32_t adapter, plGfxDisplayMode* out)
{
    if (adapter != 0 || !out)
        return false;
    *out = desktop;
    return true;
}

// Counts modes of exactly the requested format. A format not in the list, or any adapter but 0,
// gives 0.
uint32_t plGfxNullDevice::AdapterModeCount(uint32_t adapter, plGfxFormat format)
{
    uint32_t n = 0;
    if (adapter == 0)
        for (const plGfxDisplayMode& m : modes)
            n += m.format == format;
    return n;
}

// index counts only modes of the requested format, in list order. For A8R8G8B8, index 2 skips
// 640x480 and 800x600 and returns 1024x768. An index past the last match returns false.
bool plGfxNullDevice::EnumAdapterMode(uint32_t adapter, plGfxFormat format, uint32_t index,
                                      plGfxDisplayMode* out)
{
    if (adapter != 0 || !out)
        return false;
    for (const plGfxDisplayMode& m : modes)
        if (m.format == format && index-- == 0)
        {
            *out = m;
            return true;
        }
    return false;
}

// Any format pair passes unless either side is Unknown; device type and the windowed flag are
// ignored.
bool plGfxNullDevice::CheckDeviceType(uint32_t adapter, plGfxDeviceType, plGfxFormat displayFormat,
                                      plGfxFormat backFormat, bool)
{
    return adapter == 0 && displayFormat != plGfxFormat::Unknown && backFormat != plGfxFormat::Unknown;
}

// D32FLockable is the only depth format refused.
bool plGfxNullDevice::CheckDepthFormat(uint32_t adapter, plGfxDeviceType, plGfxFormat,
                                       plGfxFormat depthFormat)
{
    return adapter == 0 && depthFormat != plGfxFormat::D32FLockable;
}

bool plGfxNullDevice::CheckDepthStencilMatch(uint32_t adapter, plGfxDeviceType, plGfxFormat, plGfxFormat,
                                             plGfxFormat)
{
    return adapter == 0;
}

// multiSampleSupport is a bit set indexed by sample count. The default 0x6 accepts 1 and 2 samples
// and refuses 0, 4, 8 and the rest. The samples < 32 test keeps the shift within the mask's width.
// Accepted counts report one quality level and refused counts report zero.
bool plGfxNullDevice::CheckMultiSample(uint32_t adapter, plGfxDeviceType, plGfxFormat, bool, uint32_t samples,
                                       uint32_t* qualityLevels)
{
    bool ok = adapter == 0 && samples < 32 && (multiSampleSupport >> samples & 1);
    if (qualityLevels)
        *qualityLevels = ok ? 1 : 0;
    return ok;
}

// Caps are zeroed first and then filled from the test knobs. Hardware transform and shader major
// version 3 are always reported, and two-sided stencil only while twoSidedStencil is set.
bool plGfxNullDevice::GetCaps(uint32_t adapter, plGfxDeviceType, plGfxCaps* out)
{
    if (adapter != 0 || !out)
        return false;
    *out = plGfxCaps{};
    out->flags = PL_GFX_CAP_HW_TRANSFORM | (twoSidedStencil ? uint32_t(PL_GFX_CAP_TWO_SIDED_STENCIL) : 0u);
    out->vertexShaderMajor = 3;
    out->pixelShaderMajor = 3;
    out->maxActiveLights = maxActiveLights;
    out->maxTextureWidth = out->maxTextureHeight = maxTextureSize;
    out->simultaneousTargets = simultaneousTargets;
    return true;
}

// Reports the desktop mode's size; either pointer may be null to skip that value.
void plGfxNullDevice::DesktopSize(int32_t* width, int32_t* height)
{
    if (width)
        *width = static_cast<int32_t>(desktop.width);
    if (height)
        *height = static_cast<int32_t>(desktop.height);
}

// The call is recorded before any check, so failed attempts also appear in the log. A second
// Create without Destroy, or any adapter but 0, is an invalid call. failCreates counts down by one
// per refused Create: with 2 set, the first two calls return NotAvailable and the third can
// succeed.
plGfxResult plGfxNullDevice::Create(uint32_t adapter, plGfxDeviceType type, uint32_t behaviourFlags,
                                    const plGfxPresentParams& params)
{
    Record(plGfxCallKind::Create, adapter, static_cast<uint32_t>(type), behaviourFlags, params.width,
           params.height);
    if (m_created || adapter != 0)
        return plGfxResult::InvalidCall;
    if (failCreates)
    {
        --failCreates;
        return plGfxResult::NotAvailable;
    }
    // Only hardware or mixed vertex processing is refused here, so a Create with neither flag
    // still succeeds while this knob is set.
    if (failHardwareTransformCreate &&
        (behaviourFlags & (PL_GFX_CREATE_HARDWARE_VP | PL_GFX_CREATE_MIXED_VP)))
        return plGfxResult::NotAvailable;
    // A successful Create starts from fresh state: loss and scene state are cleared, and the
    // viewport and scissor cover the whole back buffer.
    m_created = true;
    m_loss.lost = false;
    m_loss.checks = 0;
    m_inScene = false;
    m_behaviour = behaviourFlags;
    m_type = type;
    m_params = params;
    m_viewport = {0, 0, params.width, params.height, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<int32_t>(params.width), static_cast<int32_t>(params.height)};
    return plGfxResult::Ok;
}

// Reset is refused while the loss still has checks left to answer DeviceLost, that is, until
// TestCooperativeLevel has moved on to DeviceNotReset. Example: after ForceDeviceLost(2), Reset
// fails until two cooperative-level checks have returned DeviceLost. failResets refuses every
// Reset regardless.
plGfxResult plGfxNullDevice::Reset(const plGfxPresentParams& params)
{
    Record(plGfxCallKind::Reset, params.width, params.height, params.windowed);
    if (!m_created)
        return plGfxResult::InvalidCall;
    if (failResets || (m_loss.lost && m_loss.checks > 0))
        return plGfxResult::DeviceLost;
    // Whenever this point is reached on a lost device, checks is already 0, so clearing the lost
    // flag alone ends the loss.
    m_loss.lost = false;
    // Reset ends any open scene and, like Create, resizes the viewport and scissor to the new back
    // buffer.
    m_inScene = false;
    m_params = params;
    m_viewport = {0, 0, params.width, params.height, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<int32_t>(params.width), static_cast<int32_t>(params.height)};
    return plGfxResult::Ok;
}

// Clears the created flag, the lights and every binding. Objects in the table are left in place,
// so the Live*Count results still include them after Destroy.
void plGfxNullDevice::Destroy()
{
    Record(plGfxCallKind::Destroy);
    m_created = false;
    m_lights.Clear();
    m_loss.lost = false;
    for (plGfxHandle& s : m_stream)
        s = 0;
    m_indices = 0;
    m_declaration = 0;
    for (plGfxHandle& t : m_textures)
        t = 0;
    for (plGfxHandle& t : m_targets)
        t = 0;
    m_depthSurface = 0;
    m_vertexShader = m_pixelShader = 0;
}

// Before Create this is an invalid call. Otherwise each call advances the simulated loss by one
// check, as plGfxLostState::Test does.
plGfxResult plGfxNullDevice::TestCooperativeLevel()
{
    Record(plGfxCallKind::TestCooperativeLevel);
    if (!m_created)
        return plGfxResult::InvalidCall;
    return m_loss.Test();
}

// Ignored on a device that was never created or has been destroyed.
void plGfxNullDevice::ForceDeviceLost(uint32_t lostChecks)
{
    if (!m_created)
        return;
    m_loss.Force(lostChecks);
}

// Stored as given for the Window() inspector; the width and height are logged as their unsigned
// bit patterns.
void plGfxNullDevice::SetWindowGeometry(const plGfxWindowGeometry& geometry)
{
    Record(plGfxCallKind::SetWindowGeometry, static_cast<uint32_t>(geometry.clientWidth),
           static_cast<uint32_t>(geometry.clientHeight), geometry.fullScreen, geometry.borderless,
           geometry.fixedSize);
    m_window = geometry;
}

// Scenes do not nest: BeginScene inside an open scene is invalid, and a lost device refuses to
// start a scene.
plGfxResult plGfxNullDevice::BeginScene()
{
    Record(plGfxCallKind::BeginScene);
    if (!m_created || m_inScene)
        return plGfxResult::InvalidCall;
    if (m_loss.lost)
        return plGfxResult::DeviceLost;
    m_inScene = true;
    return plGfxResult::Ok;
}

// EndScene has no loss check, so a scene opened before ForceDeviceLost can still be closed.
plGfxResult plGfxNullDevice::EndScene()
{
    Record(plGfxCallKind::EndScene);
    if (!m_created || !m_inScene)
        return plGfxResult::InvalidCall;
    m_inScene = false;
    return plGfxResult::Ok;
}

// Only the right and bottom of the destination are logged, and a null destination logs zeros.
// Present reports DeviceLost for as long as the loss lasts, including the DeviceNotReset stage.
plGfxResult plGfxNullDevice::Present(const plGfxRect* destination)
{
    Record(plGfxCallKind::Present, destination ? static_cast<uint32_t>(destination->right) : 0,
           destination ? static_cast<uint32_t>(destination->bottom) : 0);
    if (!m_created)
        return plGfxResult::InvalidCall;
    return m_loss.lost ? plGfxResult::DeviceLost : plGfxResult::Ok;
}

// The depth float is logged by its bit pattern so that it fits a uint32 slot; 1.0f is logged as
// 0x3F800000.
plGfxResult plGfxNullDevice::Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil)
{
    uint32_t depthBits;
    std::memcpy(&depthBits, &depth, 4);
    Record(plGfxCallKind::Clear, flags, colour, depthBits, stencil);
    return m_created ? plGfxResult::Ok : plGfxResult::InvalidCall;
}

void plGfxNullDevice::SetScissorRect(const plGfxRect& rect)
{
    Record(plGfxCallKind::SetScissorRect, static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
           static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom));
    m_scissor = rect;
}

// The rectangle fills four of the six slots, which leaves no room for depth and stencil, so those
// two are kept in lastClearRectDepth and lastClearRectStencil instead.
plGfxResult plGfxNullDevice::ClearRect(const plGfxRect& rect, uint32_t flags, uint32_t colour, float depth,
                                       uint32_t stencil)
{
    Record(plGfxCallKind::ClearRect, flags, colour, static_cast<uint32_t>(rect.left),
           static_cast<uint32_t>(rect.top), static_cast<uint32_t>(rect.right),
           static_cast<uint32_t>(rect.bottom));
    lastClearRectDepth = depth;
    lastClearRectStencil = stencil;
    return m_created ? plGfxResult::Ok : plGfxResult::InvalidCall;
}

// Out-of-range state values are still logged but not stored, and GetRenderState returns 0 for
// them.
void plGfxNullDevice::SetRenderState(plGfxRs state, uint32_t value)
{
    uint32_t i = static_cast<uint32_t>(state);
    Record(plGfxCallKind::SetRenderState, i, value);
    if (i < PL_GFX_RS_COUNT)
        m_rs[i] = value;
}

uint32_t plGfxNullDevice::GetRenderState(plGfxRs state)
{
    uint32_t i = static_cast<uint32_t>(state);
    return i < PL_GFX_RS_COUNT ? m_rs[i] : 0;
}

// Both the stage and the state index are bounded; a call with either out of range is logged only.
void plGfxNullDevice::SetTextureStageState(uint32_t stage, plGfxTss state, uint32_t value)
{
    uint32_t i = static_cast<uint32_t>(state);
    Record(plGfxCallKind::SetTextureStageState, stage, i, value);
    if (stage < PL_GFX_MAX_STAGES && i < PL_GFX_TSS_COUNT)
        m_tss[stage][i] = value;
}

uint32_t plGfxNullDevice::GetTextureStageState(uint32_t stage, plGfxTss state)
{
    uint32_t i = static_cast<uint32_t>(state);
    return stage < PL_GFX_MAX_STAGES && i < PL_GFX_TSS_COUNT ? m_tss[stage][i] : 0;
}

void plGfxNullDevice::SetViewport(const plGfxViewport& viewport)
{
    Record(plGfxCallKind::SetViewport, viewport.x, viewport.y, viewport.width, viewport.height);
    m_viewport = viewport;
}

// Each register is four floats, or 16 bytes. The range check is written as count <= limit - reg so
// that reg + count cannot wrap. A write that would run past the last register is dropped entirely,
// not clipped. Example: reg 4 with count 2 fills floats 16 to 23.
void plGfxNullDevice::SetVertexShaderConstantF(uint32_t reg, const float* values, uint32_t count)
{
    Record(plGfxCallKind::SetVertexConstants, reg, count);
    if (values && reg < PL_GFX_VS_REGISTERS && count <= PL_GFX_VS_REGISTERS - reg)
        std::memcpy(&m_vsConst[reg * 4], values, count * 16);
}

void plGfxNullDevice::SetPixelShaderConstantF(uint32_t reg, const float* values, uint32_t count)
{
    Record(plGfxCallKind::SetPixelConstants, reg, count);
    if (values && reg < PL_GFX_PS_REGISTERS && count <= PL_GFX_PS_REGISTERS - reg)
        std::memcpy(&m_psConst[reg * 4], values, count * 16);
}

// A null element pointer is accepted only with count 0, which gives an empty declaration. Failures
// are logged with handle 0 in the first slot.
plGfxHandle plGfxNullDevice::CreateVertexDeclaration(const plGfxVertexElement* elements, uint32_t count)
{
    if (!m_created || (!elements && count))
    {
        Record(plGfxCallKind::CreateVertexDeclaration, 0, count);
        return 0;
    }
    plGfxHandle h = NewObject(Object::Declaration);
    m_objects[h].elements.assign(elements, elements + count);
    Record(plGfxCallKind::CreateVertexDeclaration, h, count);
    return h;
}

// The current binding is cleared whenever it matches the handle, even if the handle was not a live
// declaration.
void plGfxNullDevice::ReleaseVertexDeclaration(plGfxHandle declaration)
{
    Record(plGfxCallKind::ReleaseVertexDeclaration, declaration);
    if (Object* o = Find(declaration, Object::Declaration))
        *o = Object{};
    if (m_declaration == declaration)
        m_declaration = 0;
}

void plGfxNullDevice::SetVertexDeclaration(plGfxHandle declaration)
{
    Record(plGfxCallKind::SetVertexDeclaration, declaration);
    m_declaration = declaration;
}

// A failure for any reason also uses up one pending failBufferCreates. With 1 set, a zero-byte
// request consumes it and the next valid request succeeds. New buffers are zero-filled, and the
// log holds the handle, or 0 on failure.
plGfxHandle plGfxNullDevice::CreateVertexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool)
{
    if (!m_created || bytes == 0 || failBufferCreates)
    {
        if (failBufferCreates)
            --failBufferCreates;
        Record(plGfxCallKind::CreateVertexBuffer, 0, bytes, usage, static_cast<uint32_t>(pool));
        return 0;
    }
    plGfxHandle h = NewObject(Object::VertexBuffer);
    m_objects[h].data.assign(bytes, 0);
    Record(plGfxCallKind::CreateVertexBuffer, h, bytes, usage, static_cast<uint32_t>(pool));
    return h;
}

// Follows the same failure and logging rules as CreateVertexBuffer, plus the index32 flag in the
// last slot; the index width itself is not stored.
plGfxHandle plGfxNullDevice::CreateIndexBuffer(uint32_t bytes, uint32_t usage, plGfxPool pool, bool index32)
{
    if (!m_created || bytes == 0 || failBufferCreates)
    {
        if (failBufferCreates)
            --failBufferCreates;
        Record(plGfxCallKind::CreateIndexBuffer, 0, bytes, usage, static_cast<uint32_t>(pool), index32);
        return 0;
    }
    plGfxHandle h = NewObject(Object::IndexBuffer);
    m_objects[h].data.assign(bytes, 0);
    Record(plGfxCallKind::CreateIndexBuffer, h, bytes, usage, static_cast<uint32_t>(pool), index32);
    return h;
}

// The buffer may be of either kind, and a second lock before an unlock fails. offset is checked
// before the subtraction so that it cannot underflow. Size 0 means "to the end": with 64 bytes and
// offset 16, the lock covers 48 bytes. The returned pointer addresses the buffer's data vector, so
// writes through it show up in BufferData.
void* plGfxNullDevice::LockBuffer(plGfxHandle buffer, uint32_t offset, uint32_t size, uint32_t lockFlags)
{
    Record(plGfxCallKind::LockBuffer, buffer, offset, size, lockFlags);
    Object* o = Find(buffer, Object::VertexBuffer);
    if (!o)
        o = Find(buffer, Object::IndexBuffer);
    if (!o || o->locked || offset > o->data.size() || size > o->data.size() - offset)
        return nullptr;
    o->locked = true;
    o->lockOffset = offset;
    o->lockSize = size ? size : static_cast<uint32_t>(o->data.size()) - offset;
    return o->data.data() + offset;
}

// A plain unlock reports the whole locked range as written, by delegating with the lock's own
// offset and size.
plGfxResult plGfxNullDevice::UnlockBuffer(plGfxHandle buffer)
{
    Object* o = Find(buffer, Object::VertexBuffer);
    if (!o)
        o = Find(buffer, Object::IndexBuffer);
    if (!o || !o->locked)
    {
        Record(plGfxCallKind::UnlockBuffer, buffer);
        return plGfxResult::InvalidCall;
    }
    return UnlockBufferWritten(buffer, o->lockOffset, o->lockSize);
}

// The caller's range is clipped to the locked range before logging, and a range wholly outside the
// lock logs size 0. Either way the lock ends.
plGfxResult plGfxNullDevice::UnlockBufferWritten(plGfxHandle buffer, uint32_t offset, uint32_t size)
{
    Object* o = Find(buffer, Object::VertexBuffer);
    if (!o)
        o = Find(buffer, Object::IndexBuffer);
    if (!o || !o->locked)
    {
        Record(plGfxCallKind::UnlockBuffer, buffer);
        return plGfxResult::InvalidCall;
    }
    uint32_t lo = 0, bytes = 0;
    plGfxClipWrittenRange(o->lockOffset, o->lockSize, offset, size, &lo, &bytes);
    Record(plGfxCallKind::UnlockBuffer, buffer, lo, bytes);
    o->locked = false;
    return plGfxResult::Ok;
}

// The slot becomes Free for reuse, and any stream or index binding to the buffer is reset to 0, so
// those bindings drop the released handle.
void plGfxNullDevice::ReleaseBuffer(plGfxHandle buffer)
{
    Record(plGfxCallKind::ReleaseBuffer, buffer);
    Object* o = Find(buffer, Object::VertexBuffer);
    if (!o)
        o = Find(buffer, Object::IndexBuffer);
    if (!o)
        return;
    *o = Object{};
    for (plGfxHandle& s : m_stream)
        if (s == buffer)
            s = 0;
    if (m_indices == buffer)
        m_indices = 0;
}

// Streams at or past PL_GFX_MAX_STREAMS are logged only. offset and stride appear in the log but
// are not stored.
void plGfxNullDevice::SetStreamSource(uint32_t stream, plGfxHandle buffer, uint32_t offset, uint32_t stride)
{
    Record(plGfxCallKind::SetStreamSource, stream, buffer, offset, stride);
    if (stream < PL_GFX_MAX_STREAMS)
        m_stream[stream] = buffer;
}

void plGfxNullDevice::SetIndices(plGfxHandle buffer)
{
    Record(plGfxCallKind::SetIndices, buffer);
    m_indices = buffer;
}

// Draws only log and check creation. The bound buffers, the declaration and the vertex counts are
// not examined.
plGfxResult plGfxNullDevice::DrawPrimitive(plGfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount)
{
    Record(plGfxCallKind::DrawPrimitive, static_cast<uint32_t>(type), startVertex, primitiveCount);
    return m_created ? plGfxResult::Ok : plGfxResult::InvalidCall;
}

plGfxResult plGfxNullDevice::DrawIndexedPrimitive(plGfxPrimitive type, int32_t baseVertex, uint32_t minIndex,
                                                  uint32_t vertexCount, uint32_t startIndex,
                                                  uint32_t primitiveCount)
{
    Record(plGfxCallKind::DrawIndexedPrimitive, static_cast<uint32_t>(type),
           static_cast<uint32_t>(baseVertex), minIndex, vertexCount, startIndex, primitiveCount);
    return m_created ? plGfxResult::Ok : plGfxResult::InvalidCall;
}

// The vertex pointer is logged as 1 or 0 rather than as its address, and a null pointer makes the
// call invalid.
plGfxResult plGfxNullDevice::DrawPrimitiveUP(plGfxPrimitive type, uint32_t primitiveCount,
                                             const void* vertices, uint32_t stride)
{
    Record(plGfxCallKind::DrawPrimitiveUP, static_cast<uint32_t>(type), primitiveCount, stride,
           vertices ? 1u : 0u);
    return m_created && vertices ? plGfxResult::Ok : plGfxResult::InvalidCall;
}

// Slot limits and the return value come from the light table; the call is logged even when the
// table refuses it.
bool plGfxNullDevice::SetLight(uint32_t index, const plGfxLight& light)
{
    Record(plGfxCallKind::SetLight, index, static_cast<uint32_t>(light.type));
    return m_lights.Set(index, light);
}

bool plGfxNullDevice::LightEnable(uint32_t index, bool on)
{
    Record(plGfxCallKind::LightEnable, index, on ? 1 : 0);
    return m_lights.Enable(index, on);
}
