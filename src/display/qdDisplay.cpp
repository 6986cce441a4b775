// The display device: start-up, the opening ladder, device creation and reset, suspend and resume, closing.
#include "display/qdDisplay.h"

#include "display/qdBuffers.h"
#include "display/qdConsole.h"
#include "display/qdDebugMenuDraw.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdMaterial.h"
#include "display/qdMatrix_local.h"
#include "display/qdParticles.h"
#include "display/qdPostProcess.h"
#include "display/qdQuery.h"
#include "display/qdRenderTarget.h"
#include "display/qdResourceHandlers.h"
#include "display/qdShader.h"
#include "display/qdSplash.h"
#include "display/qdSubtitle.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdVertexFormat.h"
#include "display/qdVideo.h"
#include "kernel/qkDeferredCall.h"
#include "kernel/qkKernel.h"
#include "kernel/qkMemory.h"
#include "kernel/qkModule.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/plWindow.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

// Display state shared by every display file; qdInitDisplay resets it to defaults but keeps the
// device pointer.
DisplayState qdDisplay;
// Window and adapter preferences kept across opens: position, scale, borderless, fixed size,
// client rect, and the adapter id saved after a successful create.
DisplayParams qdDisplayParams;

namespace
{
// Default wait between checks while the device is unavailable, 10 ms per step.
void DefaultWaitStep()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The default event hooks forward to the kernel's event service. qdInitDisplay registers
// "_Resume", a successful reset raises it, and qdShutdownDisplay unregisters it.
void DefaultRegisterEvent(const char* name)
{
    qkRegisterEvent(name);
}

void DefaultUnregisterEvent(const char* name)
{
    qkUnregisterEvent(name);
}

void DefaultRaiseEvent(const char* name)
{
    qkGenerateEvent(name, nullptr, nullptr, 1);
}

// The window stays responsive while the device is lost; a quit asked for meanwhile ends the wait.
void DefaultPumpMessages()
{
    qkPumpMessages();
    if (qkGetQuitFlag())
        qdDisplay.quit = 1;
}

// Runs every module's before-present callbacks, then a kernel update.
void DefaultBeforePresent()
{
    qkCallModuleCallbacks(QK_MODULE_ALL, QK_MODULE_BEFORE_PRESENT);
    qkUpdate(0xFFFFFF);
}

void DefaultAfterPresent()
{
    qkCallModuleCallbacks(QK_MODULE_ALL, QK_MODULE_AFTER_PRESENT);
}

void DefaultDeferredCalls()
{
    qkProcessDeferredCalls(0);
}

// The table installed at start and by qdResetDisplayHooks; two slots are null. The event hooks
// used in this file are null-checked before each call.
constexpr qdDisplayHooks kDefaultHooks = {DefaultRegisterEvent, DefaultUnregisterEvent,
                                          DefaultRaiseEvent,    DefaultWaitStep,
                                          DefaultPumpMessages,  nullptr,
                                          DefaultBeforePresent, DefaultAfterPresent,
                                          DefaultDeferredCalls, nullptr};
// Current hooks. qdSetDisplayHooks replaces the whole table at once, so a caller changing one slot
// starts from qdGetDisplayHooks.
qdDisplayHooks g_hooks = kDefaultHooks;
// Backend for the next device object EnsureDevice makes; a device object already made keeps its
// backend.
plGfxBackend g_backend = plGfxBackend::OpenGL;
// When set, every created or reset device presents immediately, whether or not
// QD_DISPLAY_IMMEDIATE is in the flags.
bool g_displayPresentImmediately = false;
// Render target standing for the back buffer; SetupBackBufferTarget refills its fields after each
// create, reset and resume.
RenderTarget g_backBufferTarget;
// Depth record paired with the back buffer. It is zeroed on create with referenceCount 1, resized
// on reset and resume, and marked as having no surface while suspended or released.
DepthRecord g_depthRecord;
// Display format chosen by the last qdCreateDevice. qdChooseDepthFormat checks depth formats
// against it, so it must be set before that call.
plGfxFormat g_displayFormat = plGfxFormat::Unknown;
// Suspend and resume pairs walked in array order by qdSuspendDevice and qdResumeDevice.
// qdSetDeviceFamilyHooks can replace any slot except the two buffer families.
qdDeviceFamilyHooks g_families[QD_FAMILY_COUNT] = {
    {qdSuspendRenderTargets, qdResumeRenderTargets},       {qdSuspendTextures, qdResumeTextures},
    {qdSuspendVertexBuffers, qdResumeVertexBuffers},       {qdSuspendIndexBuffers, qdResumeIndexBuffers},
    {qdSuspendOcclusionQueries, qdResumeOcclusionQueries}, {qdSuspendGpuTimers, qdResumeGpuTimers}};
// Device type for the next create. It becomes Reference once QD_DISPLAY_REFERENCE is set or a
// marked adapter is found, and the create loop may switch to Reference as a last resort.
plGfxDeviceType g_deviceType = plGfxDeviceType::Hardware;

// Full-screen candidates. qdCreateDevice scans them from the end to the front, so the earliest
// entry with matching bits wins. For example, 16 bits picks R5G6B5 over the two 5-5-5 formats when
// a mode of the size exists for it.
constexpr plGfxFormat kFullScreenFormats[] = {plGfxFormat::R5G6B5,   plGfxFormat::X1R5G5B5,
                                              plGfxFormat::A1R5G5B5, plGfxFormat::R8G8B8,
                                              plGfxFormat::X8R8G8B8, plGfxFormat::A8R8G8B8};
// Display and back-buffer pairs tried in order for full screen with destination alpha:
// alpha-carrying back buffers first, then the same format without alpha. No pair has 24 bits, so a
// 24-bit request finds no pair.
constexpr plGfxFormat kDestAlphaPairs[][2] = {{plGfxFormat::X8R8G8B8, plGfxFormat::A8R8G8B8},
                                              {plGfxFormat::X8R8G8B8, plGfxFormat::X8R8G8B8},
                                              {plGfxFormat::X1R5G5B5, plGfxFormat::A1R5G5B5},
                                              {plGfxFormat::X1R5G5B5, plGfxFormat::X1R5G5B5},
                                              {plGfxFormat::R5G6B5, plGfxFormat::R5G6B5}};
// Formats tried in order by qdFindSmallerDisplayMode; the first one with any fitting mode decides
// the result.
constexpr plGfxFormat kSmallerModeFormats[] = {plGfxFormat::A8R8G8B8,    plGfxFormat::X8R8G8B8,
                                               plGfxFormat::A2R10G10B10, plGfxFormat::R5G6B5,
                                               plGfxFormat::A1R5G5B5,    plGfxFormat::X1R5G5B5};
// Depth formats checked for each mode; only the first one that matches the mode's format is looked
// at.
constexpr plGfxFormat kSmallerModeDepths[] = {plGfxFormat::D24S8, plGfxFormat::D32, plGfxFormat::D24X8,
                                              plGfxFormat::D16};

// The 54 saved device render states and the 14 stage-0 texture-stage states.
constexpr plGfxRs kSavedStates[QD_SAVED_RENDER_STATES] = {
    plGfxRs::ZEnable,
    plGfxRs::FillMode,
    plGfxRs::ShadeMode,
    plGfxRs::ZWriteEnable,
    plGfxRs::AlphaTestEnable,
    plGfxRs::LastPixel,
    plGfxRs::SrcBlend,
    plGfxRs::DestBlend,
    plGfxRs::CullMode,
    plGfxRs::ZFunc,
    plGfxRs::AlphaRef,
    plGfxRs::AlphaFunc,
    plGfxRs::DitherEnable,
    plGfxRs::AlphaBlendEnable,
    plGfxRs::FogEnable,
    plGfxRs::SpecularEnable,
    plGfxRs::FogColor,
    plGfxRs::FogTableMode,
    plGfxRs::FogStart,
    plGfxRs::FogEnd,
    plGfxRs::FogDensity,
    plGfxRs::DepthBias,
    plGfxRs::SlopeScaleDepthBias,
    plGfxRs::RangeFogEnable,
    plGfxRs::StencilEnable,
    plGfxRs::StencilFail,
    plGfxRs::StencilZFail,
    plGfxRs::StencilPass,
    plGfxRs::StencilFunc,
    plGfxRs::StencilRef,
    plGfxRs::StencilMask,
    plGfxRs::StencilWriteMask,
    plGfxRs::TextureFactor,
    plGfxRs::Wrap0,
    plGfxRs::Wrap1,
    plGfxRs::Wrap2,
    plGfxRs::Wrap3,
    plGfxRs::Wrap4,
    plGfxRs::Wrap5,
    plGfxRs::Wrap6,
    plGfxRs::Wrap7,
    plGfxRs::Clipping,
    plGfxRs::Lighting,
    plGfxRs::Ambient,
    plGfxRs::FogVertexMode,
    plGfxRs::ColorVertex,
    plGfxRs::LocalViewer,
    plGfxRs::NormalizeNormals,
    plGfxRs::DiffuseMaterialSource,
    plGfxRs::SpecularMaterialSource,
    plGfxRs::AmbientMaterialSource,
    plGfxRs::EmissiveMaterialSource,
    plGfxRs::VertexBlend,
    plGfxRs::ClipPlaneEnable,
};

// Colour bits of a back-buffer format, or 0 for anything not listed. Callers treat 0 as unusable:
// it gives no full-screen pick and no smaller mode.
uint32_t ColourBitsOf(plGfxFormat f)
{
    switch (f)
    {
    case plGfxFormat::R8G8B8:
        return 24;
    case plGfxFormat::A8R8G8B8:
    case plGfxFormat::X8R8G8B8:
        return 32;
    case plGfxFormat::R5G6B5:
    case plGfxFormat::X1R5G5B5:
    case plGfxFormat::A1R5G5B5:
        return 16;
    default:
        return 0;
    }
}

// True when the adapter lists a mode of exactly w by h in the format, at any refresh rate.
bool HasMode(plGfxDevice* d, uint32_t adapter, plGfxFormat format, uint32_t w, uint32_t h)
{
    uint32_t n = d->AdapterModeCount(adapter, format);
    for (uint32_t i = 0; i < n; ++i)
    {
        plGfxDisplayMode m;
        if (d->EnumAdapterMode(adapter, format, i, &m) && m.width == w && m.height == h)
            return true;
    }
    return false;
}

// Returns the device object, making it if needed. The object is not yet created as a device, so
// callers use it only for queries until qdCreateDevice. A headless request swaps an existing
// non-Null device for a Null one; otherwise an existing device is kept as it is.
plGfxDevice* EnsureDevice(bool headless = false)
{
    if (qdDisplay.device && headless && qdDisplay.device->Backend() != plGfxBackend::Null)
    {
        delete qdDisplay.device;
        qdDisplay.device = nullptr;
    }
    if (!qdDisplay.device)
        qdDisplay.device =
            headless || g_backend == plGfxBackend::Null ? plGfxCreateNullDevice()
                                                        : plGfxHoldStillFrames(plGfxCreateGlDevice());
    return qdDisplay.device;
}

// Sizes the window to the display. A window uses the scale, so 640x480 at scale 1.5 gives a
// 960x720 client; full screen ignores the scale. Borderless and fixed size apply only to windows,
// and the client rect is rewritten to match.
void ApplyWindow()
{
    plGfxDevice* d = qdDisplay.device;
    bool windowed = (qdDisplay.flags & QD_DISPLAY_WINDOWED) != 0;
    float scale = qdDisplayParams.windowScale > 0.0f ? qdDisplayParams.windowScale : 1.0f;
    plGfxWindowGeometry g;
    g.x = qdDisplayParams.windowX;
    g.y = qdDisplayParams.windowY;
    g.clientWidth = static_cast<int32_t>(std::lround(qdDisplay.width * (windowed ? scale : 1.0f)));
    g.clientHeight = static_cast<int32_t>(std::lround(qdDisplay.height * (windowed ? scale : 1.0f)));
    g.fullScreen = !windowed;
    g.borderless = windowed && qdDisplayParams.borderless;
    g.fixedSize = windowed && qdDisplayParams.fixedSize;
    d->SetWindowGeometry(g);
    qdDisplayParams.clientRect[0] = 0;
    qdDisplayParams.clientRect[1] = 0;
    qdDisplayParams.clientRect[2] = g.clientWidth;
    qdDisplayParams.clientRect[3] = g.clientHeight;
}

// Fills the back-buffer target from the current display size and bits. If the depth record is
// smaller than the target, as it is while still zeroed, the target reports no depth bits, so no
// depth surface that cannot cover it is used.
void SetupBackBufferTarget()
{
    RenderTarget& t = g_backBufferTarget;
    t.colourSurfaces = qdDisplay.hasBackBuffer ? 1 : 0;
    t.width = qdDisplay.width;
    t.height = qdDisplay.height;
    t.colourBits = qdDisplay.colourBits;
    t.depthBits = qdDisplay.depthBits;
    t.depth = &g_depthRecord;
    if (g_depthRecord.width < t.width || g_depthRecord.height < t.height)
        t.depthBits = 0;
    qdDisplay.backBufferTarget = &t;
}

// One rung of the opening ladder. False when the pass has ended as failed.
bool LadderStep(uint32_t passFlags, bool* referenceMarker)
{
    DisplayState& d = qdDisplay;
    bool windowed = (passFlags & QD_DISPLAY_WINDOWED) != 0;
    bool keepDepths = (passFlags & QD_DISPLAY_KEEP_DEPTHS) != 0;
    // A window takes its colour bits from the desktop, so the only depth step is to match depth to
    // colour, once.
    if (windowed && !keepDepths && d.depthBits != d.colourBits)
    {
        d.depthBits = d.colourBits;
        return true;
    }
    // Full screen steps down 8 bits at a time: first the larger of the two, then both together
    // down to 16. For example, 32 colour and 24 depth goes to 24/24, then 16/16, then on to
    // smaller modes.
    if (!windowed && !keepDepths)
    {
        if (d.colourBits > d.depthBits)
        {
            d.colourBits = static_cast<uint8_t>(d.colourBits - 8);
            return true;
        }
        if (d.depthBits > d.colourBits)
        {
            d.depthBits = static_cast<uint8_t>(d.depthBits - 8);
            return true;
        }
        if (d.colourBits > 16)
        {
            d.colourBits = static_cast<uint8_t>(d.colourBits - 8);
            d.depthBits = static_cast<uint8_t>(d.depthBits - 8);
            return true;
        }
    }
    // Next rung: a narrower mode, unless the caller forbade mode changes.
    if (!(passFlags & QD_DISPLAY_NO_MODE_FALLBACK) && qdFindSmallerDisplayMode())
        return true;
    // Already on the reference device, so the pass fails. The preferred adapter is dropped so that
    // a second pass of RunPasses may try any adapter.
    if (d.flags & QD_DISPLAY_REFERENCE)
    {
        qdDisplayParams.hasPreferredAdapter = 0;
        return false;
    }
    // Last rung: switch to the reference device and tell RunPasses, which records it in
    // referenceDevice on success.
    d.flags |= QD_DISPLAY_REFERENCE;
    *referenceMarker = true;
    return true;
}

// The passes of opening and mode change; reset chooses Reset over Create.
bool RunPasses(uint16_t w, uint16_t h, uint8_t colour, uint8_t depth, uint32_t flags, int reset)
{
    DisplayState& d = qdDisplay;
    // With a preferred adapter, the first pass is limited to it and a failed ladder clears it, so
    // the second pass can use any adapter.
    int passes = qdDisplayParams.hasPreferredAdapter ? 2 : 1;
    bool reference = false;
    for (int pass = 0; pass < passes; ++pass)
    {
        uint32_t passFlags = flags;
        // For an open, and for a reset's first pass, each pass restarts from the requested size,
        // bits and flags, keeping only the open bit. A reset's second pass keeps the values the
        // first pass left, including flags the ladder changed.
        if (pass == 0 || !reset)
        {
            d.width = w, d.height = h, d.colourBits = colour, d.depthBits = depth;
            d.flags = (d.flags & QD_DISPLAY_OPEN) | flags;
        }
        else
            passFlags = d.flags;
        // Each failure climbs one rung and retries, until a create succeeds or the ladder ends the
        // pass.
        bool ok = qdCreateDevice(reset) != 0;
        while (!ok)
        {
            if (!LadderStep(passFlags, &reference))
                break;
            ok = qdCreateDevice(reset) != 0;
        }
        if (ok)
        {
            d.referenceDevice = reference ? 1 : 0;
            return true;
        }
    }
    qkLog("%s: no device for %ux%u, %u colour and %u depth bits, flags 0x%08x; every fall-back failed\n",
          reset ? "qdChangeDisplayMode" : "qdOpenDisplay", w, h, colour, depth, flags);
    return false;
}

// State setters that do nothing until the device has been created, so default-state code can run
// before creation.
void DeviceRs(plGfxRs state, uint32_t value)
{
    if (qdDisplay.device && qdDisplay.deviceCreated)
        qdDisplay.device->SetRenderState(state, value);
}

void DeviceTss(uint32_t stage, plGfxTss state, uint32_t value)
{
    if (qdDisplay.device && qdDisplay.deviceCreated)
        qdDisplay.device->SetTextureStageState(stage, state, value);
}
} // namespace

// Replaces every hook at once; the null slots in the new table are copied too.
void qdSetDisplayHooks(const qdDisplayHooks& hooks)
{
    g_hooks = hooks;
}

void qdResetDisplayHooks()
{
    g_hooks = kDefaultHooks;
}

const qdDisplayHooks& qdGetDisplayHooks()
{
    return g_hooks;
}

// Families out of range and the two buffer families are ignored, so buffer suspend and resume stay
// the built-in ones.
void qdSetDeviceFamilyHooks(uint32_t family, const qdDeviceFamilyHooks& hooks)
{
    if (family < QD_FAMILY_COUNT && family != QD_FAMILY_VERTEX_BUFFERS && family != QD_FAMILY_INDEX_BUFFERS)
        g_families[family] = hooks;
}

void qdSetDisplayBackend(plGfxBackend backend)
{
    g_backend = backend;
}

void qdSetPresentImmediately(bool immediately)
{
    g_displayPresentImmediately = immediately;
}

plGfxDevice* qdGetDevice()
{
    return qdDisplay.device;
}

// No effect unless a device has been created; the count is passed straight to the device.
void qdForceDeviceLost(uint32_t lostChecks)
{
    if (qdDisplay.device && qdDisplay.deviceCreated)
        qdDisplay.device->ForceDeviceLost(lostChecks);
}

// Fills lookup tables for byte values 0 to 255. Channel tables double the value into its byte and
// saturate from 127: red[64] is 128<<16, red[126] is 252<<16, and from red[127] on it is 255<<16.
// unit maps to 0..1 (255 gives 1.0), signedUnit maps to -1..1 (0 gives -1, 127 gives 0, 254 gives
// 1), and halve is v/2.
void qdFillColourTables()
{
    DisplayState& d = qdDisplay;
    for (uint32_t v = 0; v < 256; ++v)
    {
        d.red[v] = v < 127 ? v << 17 : 0x00FF0000u;
        d.green[v] = v < 127 ? v << 9 : 0x0000FF00u;
        d.blue[v] = v < 127 ? 2 * v : 0x000000FFu;
        d.alpha[v] = v < 127 ? v << 25 : 0xFF000000u;
        d.halve[0][v] = d.halve[1][v] = v >> 1;
        d.unit[v] = static_cast<float>(v) / 255.0f;
        d.signedUnit[v] = static_cast<float>(v) / 127.0f - 1.0f;
        d.lightColour[0][v] = static_cast<float>(v) / 255.0f;
        d.lightColour[1][v] = static_cast<float>(v) / 127.0f;
    }
    d.colourTablesFilled = 1;
}

// Resets display state to defaults, sets the camera's field of view and aspect, points every
// target at the back-buffer record and registers the display's resource handlers. It opens no
// device; qdOpenDisplay does that afterwards. Always returns 1.
int qdInitDisplay()
{
    plGfxDevice* keep = qdDisplay.device; // a device object survives a re-initialisation
    qdDisplay = DisplayState{};
    qdDisplay.device = keep;
    qdResetTransforms();
    qdResetRenderStateCache();
    qdInstallDebugMenuDrawer(); // draws only once something switches the menu on
    TransformState& t = qdDisplay.transforms;
    // 1.2217305 rad is 70 degrees horizontally and 0.9162979 rad about 52.5 degrees vertically.
    // The half-angle sine, cosine, tangent and cotangent are stored alongside.
    t.fovH = 1.2217305f;
    t.fovV = 0.9162979f;
    t.nearDistance = 40.0f;
    t.farDistance = 10000.0f;
    t.sinHalfH = std::sin(t.fovH * 0.5f), t.cosHalfH = std::cos(t.fovH * 0.5f);
    t.sinHalfV = std::sin(t.fovV * 0.5f), t.cosHalfV = std::cos(t.fovV * 0.5f);
    t.tanHalfH = t.sinHalfH / t.cosHalfH, t.tanHalfV = t.sinHalfV / t.cosHalfV;
    t.cotHalfH = t.cosHalfH / t.sinHalfH, t.cotHalfV = t.cosHalfV / t.sinHalfV;
    qdSetAspectSize(4.0f, 3.0f);
    qdDisplay.screen.viewportScale = 1.0f;
    qdDisplay.screen.viewportCentre[0] = qdDisplay.screen.viewportCentre[1] = 0.5f;
    // Both records are zeroed here, so the back buffer reports no depth until a device is created.
    g_backBufferTarget = RenderTarget{};
    g_depthRecord = DepthRecord{};
    qdDisplay.currentTarget = qdDisplay.frameTarget = qdDisplay.backBufferTarget = &g_backBufferTarget;
    // Hash of the calling thread's id, kept as the main thread's identity.
    qdDisplay.mainThread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    if (qdDisplayParams.windowScale == 0.0f)
        qdDisplayParams.windowScale = 1.0f;
    // The hook may have been replaced or cleared before init, hence the check.
    if (g_hooks.registerEvent)
        g_hooks.registerEvent("_Resume");
    qdDisplay.lastPresentTicks = 0;
    qdFillColourTables();
    qkSetDisplayFrameCounter(&qdDisplay.frameCounter); // stamps key presses
    qdRegisterResourceHandlers();
    qdRegisterTextureHandlers();
    qdClearTextureStages(true);
    qdRegisterDisplayModule();
    qdRegisterShaderHandlers();
    qdInitShaderConstants();
    qdRegisterRenderTargetHandlers();
    qdRegisterFontHandlers();
    qdRegisterMaterialHandlers();
    qdRegisterSplashHandlers();
    qdRegisterPostProcHandlers();
    qdRegisterSubtitleHandlers();
    qdInitSsaoDefaults();
    return 1;
}

// Tears down in dependency order: video, then handlers, then render targets, then the open
// display, which destroys the device. After that go the font buffers, deferred calls and buffer
// memory, and last the device object and the frame counter link.
void qdShutdownDisplay()
{
    qdShutdownVideo();
    qdUnregisterResourceHandlers(); // before the buffer lists and formats go
    qdUnregisterTextureHandlers();
    qdUnregisterDisplayModule();
    qdUnregisterShaderHandlers();
    qdUnregisterRenderTargetHandlers();
    qdUnregisterFontHandlers();
    qdUnregisterMaterialHandlers();
    qdUnregisterSplashHandlers();
    qdUnregisterPostProcHandlers();
    qdUnregisterSubtitleHandlers();
    qdDestroyAllRenderTargets();
    if (qdDisplay.flags & QD_DISPLAY_OPEN)
        qdCloseDisplay(1);
    qdReleaseFontBuffers();
    // Buffers handed to the deferred calls go now: freeing them below as well would free them twice.
    qkProcessDeferredCalls(1);
    qdFreeAllBuffers();
    qdReleaseStockVertexFormats();
    qdReleaseOffsetTableFormats();
    if (g_hooks.unregisterEvent)
        g_hooks.unregisterEvent("_Resume");
    delete qdDisplay.device;
    qdDisplay.device = nullptr;
    qkSetDisplayFrameCounter(nullptr);
}

// A null pointer is ignored quietly; any other window is only logged.
void qdSetHostWindow(void* hostWindow)
{
    if (!hostWindow)
        return;
    // Windows inside a host tool's window have no counterpart here.
    qkLog("qdSetHostWindow: host windows are not supported, ignored\n");
}

void qdSetNotifyWindow(void* window)
{
    qdDisplayParams.notifyWindow = window;
}

// Stores window options for the next ApplyWindow. A scale outside (0.1, 10] falls back to 1. The
// client rect is the given size times the scale, so 800x600 at 1.25 gives 1000x750.
void qdSetWindowOptions(int32_t x, int32_t y, float scale, int32_t width, int32_t height, int32_t borderless,
                        int32_t fixedSize)
{
    DisplayParams& p = qdDisplayParams;
    p.windowX = x;
    p.windowY = y;
    p.windowScale = (scale != 1.0f && scale > 0.1f && scale <= 10.0f) ? scale : 1.0f;
    p.clientRect[0] = 0;
    p.clientRect[1] = 0;
    p.clientRect[2] = static_cast<int32_t>(std::lround(width * p.windowScale));
    p.clientRect[3] = static_cast<int32_t>(std::lround(height * p.windowScale));
    p.borderless = borderless ? 1 : 0;
    p.fixedSize = fixedSize ? 1 : 0;
}

// A zero window id or a negative size is ignored; otherwise the window is resized and shown.
void qdSetClientSize(uint32_t window, int32_t width, int32_t height)
{
    if (!window || width < 0 || height < 0)
        return;
    plWindowSetClientSize(window, width, height);
    plWindowShow(window);
}

// Makes the device object if needed. With no device, the outputs are left as they were.
void qdGetDesktopSize(int32_t* right, int32_t* bottom)
{
    if (plGfxDevice* d = EnsureDevice())
        d->DesktopSize(right, bottom);
}

// Fails when a display is already open; close it first.
int qdOpenDisplay(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits, uint32_t flags)
{
    if (qdDisplay.flags & QD_DISPLAY_OPEN)
        return 0;
    return qdOpenDisplayDevice(width, height, colourBits, depthBits, flags);
}

int qdOpenDisplayDevice(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits,
                        uint32_t flags)
{
    // 0xFFFF keeps the current width or height, so a caller can pass it to mean unchanged.
    if (width == 0xFFFF)
        width = qdDisplay.width;
    if (height == 0xFFFF)
        height = qdDisplay.height;
    // QD_DISPLAY_NONE asks for a Null device, replacing a real device object if one exists.
    if (!EnsureDevice((flags & QD_DISPLAY_NONE) != 0))
    {
        qkLog("qdOpenDisplayDevice: no graphics device\n");
        return 0;
    }
    if (!RunPasses(width, height, colourBits, depthBits, flags, 0))
    {
        // Full screen may be out of reach (no mode of the size, a driver without a display); a window
        // of the size asked for still runs the game, unless the caller wants exactly what it asked for.
        if (flags & (QD_DISPLAY_WINDOWED | QD_DISPLAY_NO_MODE_FALLBACK))
            return 0;
        qkLog("qdOpenDisplay: full screen at %ux%u failed, opening a window instead\n", width, height);
        // A window larger than the desktop would have its far side off the screen.
        int32_t desktopWidth = 0, desktopHeight = 0;
        qdGetDesktopSize(&desktopWidth, &desktopHeight);
        const float scale = qdDisplayParams.windowScale > 0.0f ? qdDisplayParams.windowScale : 1.0f;
        // The window's client is the size times the scale, so the fit is the desktop divided by
        // the scale. A 1920x1080 desktop at scale 2 fits 960x540, so a 1280x720 request becomes
        // 960x540. A desktop reported as 0 leaves the size unchanged.
        const int32_t fitWidth = int32_t(float(desktopWidth) / scale);
        const int32_t fitHeight = int32_t(float(desktopHeight) / scale);
        if (fitWidth > 0 && width > fitWidth)
            width = uint16_t(fitWidth);
        if (fitHeight > 0 && height > fitHeight)
            height = uint16_t(fitHeight);
        if (!RunPasses(width, height, colourBits, depthBits, flags | QD_DISPLAY_WINDOWED, 0))
            return 0;
    }
    // These run only once a device exists: camera range and field of view, the vsync thread, the
    // particle quad and video.
    qdSetNearFar(10.0f, 10000.0f);
    qdSetFieldOfView(1.2217305f, 0.0f);
    qdStartVSyncThread();
    qdCreateGpuParticleQuad();
    qdInitVideo();
    return 1;
}

// Picks a depth format for the current qdDisplay.depthBits on the adapter, checked against
// g_displayFormat, and sets qdDisplay.stencilBits. Only 24 bits gives stencil (D24S8 with 8 bits).
// Lockable formats are tried first under QD_DISPLAY_LOCKABLE_DEPTH. A refused format, or a bit
// count other than 16, 24 or 32, leaves D16 with 16 bits.
void qdChooseDepthFormat(uint32_t adapter, plGfxFormat* format, uint8_t* depthBits)
{
    plGfxDevice* d = qdDisplay.device;
    auto ok = [&](plGfxFormat f)
    { return d && d->CheckDepthFormat(adapter, g_deviceType, g_displayFormat, f); };
    bool lockable = (qdDisplay.flags & QD_DISPLAY_LOCKABLE_DEPTH) != 0;
    plGfxFormat f = plGfxFormat::D16;
    uint8_t bits = 16;
    qdDisplay.stencilBits = 0;
    switch (qdDisplay.depthBits)
    {
    case 16:
        if (lockable && ok(plGfxFormat::D16Lockable))
            f = plGfxFormat::D16Lockable;
        else if (ok(plGfxFormat::D16))
            f = plGfxFormat::D16;
        break;
    case 24:
        if (ok(plGfxFormat::D24S8))
            f = plGfxFormat::D24S8, bits = 24, qdDisplay.stencilBits = 8;
        break;
    case 32:
        if (lockable && ok(plGfxFormat::D32FLockable))
            f = plGfxFormat::D32FLockable, bits = 32;
        else if (ok(plGfxFormat::D32))
            f = plGfxFormat::D32, bits = 32;
        break;
    default:
        break;
    }
    if (format)
        *format = f;
    if (depthBits)
        *depthBits = bits;
}

// Looks on adapter 0 for a mode narrower than the current width, trying formats in table order and
// returning on the first format with a hit. Within a format the widest such mode wins, with ties
// going to the later mode. It sets width, height and colour bits and returns 1; depth bits stay.
// Example: at 1024 wide, with 640x480, 800x600 and 1024x768 in A8R8G8B8, it picks 800x600 at 32
// bits.
int qdFindSmallerDisplayMode()
{
    plGfxDevice* d = qdDisplay.device;
    if (!d)
        return 0;
    for (plGfxFormat format : kSmallerModeFormats)
    {
        uint32_t bestW = 0, bestH = 0, bestBits = 0;
        bool found = false;
        uint32_t n = d->AdapterModeCount(0, format);
        for (uint32_t i = 0; i < n; ++i)
        {
            plGfxDisplayMode m;
            if (!d->EnumAdapterMode(0, format, i, &m))
                continue;
            if (m.width == 0 || m.height == 0)
                continue; // an empty mode would open a device of no size
            for (plGfxFormat depth : kSmallerModeDepths)
            {
                if (!d->CheckDepthStencilMatch(0, g_deviceType, format, format, depth))
                    continue;
                uint32_t bits = ColourBitsOf(format);
                if (bits && m.width >= bestW && m.width < qdDisplay.width && bits >= bestBits)
                {
                    bestW = m.width, bestH = m.height, bestBits = bits;
                    found = true;
                }
                // Only the first depth format that matches is considered for this mode.
                break;
            }
        }
        if (found)
        {
            qdDisplay.width = static_cast<uint16_t>(bestW);
            qdDisplay.height = static_cast<uint16_t>(bestH);
            qdDisplay.colourBits = static_cast<uint8_t>(bestBits);
            return 1;
        }
    }
    return 0;
}

namespace
{
// While the driver makes or resets its device it builds state of its own (its shader compiler's
// registries) that lives until the process ends: that comes from the process allocator, not the heap.
struct DriverAllocations
{
    // Scoped switch: global new goes to the system allocator while an instance lives, and back
    // when the instance is destroyed.
    DriverAllocations() { qkSetGlobalNewToSystem(1); }
    ~DriverAllocations() { qkSetGlobalNewToSystem(0); }
    DriverAllocations(const DriverAllocations&) = delete;
    DriverAllocations& operator=(const DriverAllocations&) = delete;
};
} // namespace

// Creates the device (reset 0) or resets it (reset 1) from the current qdDisplay size, bits and
// flags. It chooses an adapter and formats, checks depth and multisampling, and fills the present
// parameters. It then creates with fallbacks, or resets with suspend and resume. Returns 1 on
// success. On failure it returns 0 with state partly updated, and RunPasses changes settings and
// calls again.
int qdCreateDevice(int reset)
{
    DisplayState& ds = qdDisplay;
    plGfxDevice* d = ds.device;
    // Create needs a device object not yet created; reset needs one already created.
    if (!d || (!reset && ds.deviceCreated) || (reset && !ds.deviceCreated))
    {
        qkLog("qdCreateDevice: %s\n", !d                 ? "no graphics device"
                                      : ds.deviceCreated ? "the device exists already"
                                                         : "no device to reset");
        return 0;
    }
    const bool windowed = (ds.flags & QD_DISPLAY_WINDOWED) != 0;
    g_deviceType = (ds.flags & QD_DISPLAY_REFERENCE) ? plGfxDeviceType::Reference : plGfxDeviceType::Hardware;
    // A window uses only adapter 0; full screen may try every adapter.
    uint32_t last = windowed ? 0 : (d->AdapterCount() ? d->AdapterCount() - 1 : 0);
    bool perfHudOnly = false;
    // An adapter whose description carries the marker string limits the search to such adapters
    // and forces the reference type. It also widens the scan to every adapter, even for a window.
    for (uint32_t a = 0; a < d->AdapterCount(); ++a)
    {
        plGfxAdapterId id;
        if (d->AdapterIdentifier(a, &id) && std::strstr(id.description, "PerfHUD"))
        {
            perfHudOnly = true;
            g_deviceType = plGfxDeviceType::Reference;
            last = d->AdapterCount() - 1;
        }
    }
    uint32_t adapter = 0;
    plGfxFormat backFormat = plGfxFormat::Unknown;
    bool chosen = false;
    // The loop breaks on a chosen adapter before the increment, so adapter keeps its index after
    // the loop. A format failure on any adapter visited ends the call rather than moving on to the
    // next.
    for (adapter = 0; adapter <= last && !chosen; ++adapter)
    {
        if (windowed)
        {
            plGfxDisplayMode mode;
            if (!d->AdapterDisplayMode(adapter, &mode))
            {
                qkLog("qdCreateDevice: adapter %u reports no display mode\n", adapter);
                return 0;
            }
            g_displayFormat = mode.format;
            // In a window the colour bits are the desktop's and override the request.
            ds.colourBits = static_cast<uint8_t>(ColourBitsOf(mode.format));
            backFormat = mode.format;
            // Destination alpha on a 32-bit desktop upgrades the back buffer to A8R8G8B8 when the
            // device allows it, else keeps the desktop format. 16 and 24 bits keep the desktop
            // format; any other depth fails.
            if (ds.flags & QD_DISPLAY_DEST_ALPHA)
            {
                if (ds.colourBits == 32)
                {
                    if (d->CheckDeviceType(adapter, g_deviceType, g_displayFormat, plGfxFormat::A8R8G8B8,
                                           true))
                        backFormat = plGfxFormat::A8R8G8B8;
                }
                else if (ds.colourBits != 16 && ds.colourBits != 24)
                {
                    qkLog("qdCreateDevice: destination alpha on a desktop of %u colour bits\n",
                          ds.colourBits);
                    return 0;
                }
            }
        }
        else if (!(ds.flags & QD_DISPLAY_DEST_ALPHA))
        {
            plGfxFormat pick = plGfxFormat::Unknown;
            // Scanning backwards leaves the earliest matching entry in pick.
            for (int i = 5; i >= 0; --i)
                if (ColourBitsOf(kFullScreenFormats[i]) == ds.colourBits &&
                    HasMode(d, adapter, kFullScreenFormats[i], ds.width, ds.height))
                    pick = kFullScreenFormats[i];
            if (pick == plGfxFormat::Unknown)
            {
                qkLog("qdCreateDevice: adapter %u has no %ux%u full-screen mode of %u colour bits\n", adapter,
                      ds.width, ds.height, ds.colourBits);
                return 0;
            }
            g_displayFormat = backFormat = pick;
        }
        else
        {
            bool found = false;
            for (const auto& pair : kDestAlphaPairs)
                if (ColourBitsOf(pair[0]) == ds.colourBits &&
                    HasMode(d, adapter, pair[0], ds.width, ds.height) &&
                    d->CheckDeviceType(adapter, g_deviceType, pair[0], pair[1], false))
                {
                    g_displayFormat = pair[0], backFormat = pair[1], found = true;
                    break;
                }
            if (!found)
            {
                qkLog("qdCreateDevice: adapter %u has no %ux%u full-screen mode of %u colour bits with "
                      "destination alpha\n",
                      adapter, ds.width, ds.height, ds.colourBits);
                return 0;
            }
        }
        plGfxAdapterId id;
        if (!d->AdapterIdentifier(adapter, &id))
            id = plGfxAdapterId{};
        if (perfHudOnly && !std::strstr(id.description, "PerfHUD"))
            continue;
        // The preferred adapter is matched by its 16-byte device id.
        if (qdDisplayParams.hasPreferredAdapter &&
            std::memcmp(id.deviceGuid, qdDisplayParams.preferredAdapter, 16) != 0)
            continue;
        if (!d->CheckDeviceType(adapter, g_deviceType, g_displayFormat, backFormat, windowed))
            continue;
        chosen = true;
        break;
    }
    if (!chosen)
    {
        qkLog("qdCreateDevice: no adapter takes display format %u with back-buffer format %u\n",
              static_cast<uint32_t>(g_displayFormat), static_cast<uint32_t>(backFormat));
        return 0;
    }

    plGfxFormat depthFormat;
    uint8_t depthBits;
    qdChooseDepthFormat(adapter, &depthFormat, &depthBits);
    plGfxCaps caps;
    if (!d->CheckDepthStencilMatch(adapter, g_deviceType, g_displayFormat, backFormat, depthFormat))
    {
        qkLog("qdCreateDevice: depth format %u does not go with back-buffer format %u\n",
              static_cast<uint32_t>(depthFormat), static_cast<uint32_t>(backFormat));
        return 0;
    }
    if (!d->GetCaps(adapter, g_deviceType, &caps))
    {
        qkLog("qdCreateDevice: adapter %u reports no capabilities\n", adapter);
        return 0;
    }
    uint32_t levels = 0;
    // Multisampling steps down: 4 samples unsupported becomes 2, and 2 unsupported clears it.
    // levels comes from the check that passed and gives a quality of levels - 1.
    if ((ds.flags & QD_DISPLAY_MSAA_4) &&
        !d->CheckMultiSample(adapter, g_deviceType, backFormat, windowed, 4, &levels))
        ds.flags = (ds.flags & ~QD_DISPLAY_MSAA_4) | QD_DISPLAY_MSAA_2;
    if ((ds.flags & QD_DISPLAY_MSAA_2) && !(ds.flags & QD_DISPLAY_MSAA_4) &&
        !d->CheckMultiSample(adapter, g_deviceType, backFormat, windowed, 2, &levels))
        ds.flags &= ~QD_DISPLAY_MSAA_2;

    plGfxPresentParams pp;
    pp.width = ds.width;
    pp.height = ds.height;
    pp.backFormat = backFormat;
    pp.backBufferCount = 1;
    pp.multiSamples = (ds.flags & QD_DISPLAY_MSAA_4) ? 4 : (ds.flags & QD_DISPLAY_MSAA_2) ? 2 : 0;
    pp.multiSampleQuality = pp.multiSamples && levels ? levels - 1 : 0;
    // Multisampled buffers use Discard; otherwise a window copies and full screen flips. The back
    // buffer is lockable only without multisampling.
    pp.swapEffect = pp.multiSamples ? plGfxSwapEffect::Discard
                    : windowed      ? plGfxSwapEffect::Copy
                                    : plGfxSwapEffect::Flip;
    pp.lockableBackBuffer = pp.multiSamples == 0;
    pp.windowed = windowed;
    pp.autoDepthStencil = true;
    pp.depthFormat = depthFormat;
    pp.presentImmediately = (ds.flags & QD_DISPLAY_IMMEDIATE) != 0 || g_displayPresentImmediately;

    ds.hardwareTransform = (caps.flags & PL_GFX_CAP_HW_TRANSFORM) ? 1 : 0;
    ds.twoSidedStencil = (caps.flags & PL_GFX_CAP_TWO_SIDED_STENCIL) ? 1 : 0;
    ds.vertexShader2 = caps.vertexShaderMajor >= 2;
    ds.pixelShader2 = caps.pixelShaderMajor >= 2;
    // Mixed vertex processing with vertex shader 2 or better, else software.
    uint32_t behaviour = ds.vertexShader2 ? PL_GFX_CREATE_MIXED_VP : PL_GFX_CREATE_SOFTWARE_VP;
    if (ds.flags & QD_DISPLAY_MULTITHREADED)
        behaviour |= PL_GFX_CREATE_MULTITHREADED;
    ds.depthFormat = depthFormat;
    ds.backBufferFormat = backFormat;
    // The depth bits actually chosen replace the request; a refused 24 becomes 16.
    ds.depthBits = depthBits;

    if (reset)
    {
        // Resources already suspended (by the window or an earlier failed reset) are not suspended twice.
        const bool suspended = ds.deactivationSuspended != 0;
        DisplayResumeRecord local = {};
        if (!suspended)
            qdSuspendDevice(&local);
        ds.presentParams = pp;
        plGfxResult result;
        {
            DriverAllocations driver;
            result = d->Reset(pp);
        }
        if (result != plGfxResult::Ok)
        {
            // Resuming on a device that was not reset would hand resources to a dead device.
            qkLog("Failed to reset D3D device (%s)\n", plGfxResultText(plGfxResult::Fail));
            // The local record holds the states saved at suspension. It becomes the deactivation
            // record, so the next successful reset skips the suspend and resumes from it.
            if (!suspended)
            {
                ds.deactivationRecord = local;
                ds.deactivationSuspended = 1;
            }
            return 0;
        }
        qkLog("D3D device reset, resuming resources\n");
        // Resume uses whichever record holds the states saved at suspension.
        qdResumeDevice(suspended ? &ds.deactivationRecord : &local);
        ds.deactivationSuspended = 0;
        qkLog("D3D device resumed\n");
        if (g_hooks.raiseEvent)
            g_hooks.raiseEvent("_Resume");
    }
    else
    {
        ds.presentParams = pp;
        DriverAllocations driver;
        plGfxResult r = d->Create(adapter, g_deviceType, behaviour, pp);
        // Fallbacks in order: drop hardware transform for software processing, keeping the
        // multithreaded bit, then switch to the reference type, then fail. hardwareTransform
        // starts from the caps, so a device without it goes straight to the reference step.
        while (r != plGfxResult::Ok)
        {
            if (ds.hardwareTransform)
            {
                ds.hardwareTransform = 0;
                behaviour = PL_GFX_CREATE_SOFTWARE_VP | (behaviour & PL_GFX_CREATE_MULTITHREADED);
            }
            else if (g_deviceType != plGfxDeviceType::Reference)
                g_deviceType = plGfxDeviceType::Reference;
            else
            {
                qkLog("qdCreateDevice: %ux%u device not created (%s)\n", ds.width, ds.height,
                      plGfxResultText(r));
                return 0;
            }
            r = d->Create(adapter, g_deviceType, behaviour, pp);
        }
    }

    // Remembered so that qdChangeDisplayMode can skip a reset when the size is unchanged.
    ds.createdWidth = ds.width;
    ds.createdHeight = ds.height;
    ApplyWindow();
    // First creation only: GPU timers, the back buffer and a fresh depth record holding one
    // reference. A reset keeps the record and only resizes it below.
    if (!reset)
    {
        qdCreateGpuTimers();
        ds.hasBackBuffer = 1;
        g_depthRecord = DepthRecord{};
        g_depthRecord.referenceCount = 1;
    }
    g_depthRecord.width = ds.width;
    g_depthRecord.height = ds.height;
    g_depthRecord.depthBits = ds.depthBits;
    g_depthRecord.format = depthFormat;
    g_depthRecord.stencilBits = ds.stencilBits;
    g_depthRecord.hasSurface = 1;
    ds.depthRecord = &g_depthRecord;
    if (!reset)
    {
        d->SetStreamSource(0, 0, 0, 0);
        d->SetIndices(0);
        // Falls back to 32 lights when the caps report none.
        ds.maxActiveLights = caps.maxActiveLights >= 1 ? caps.maxActiveLights : 32;
        qdFillColourTables();
        qdSelectTextureBinder(ds.renderStates.entries[QD_RS_TEXTURE_MODULATE].value);
        ds.textureCaps = caps.textureCaps;
        ds.capabilities = caps;
    }
    ds.halfWidth = static_cast<uint16_t>(ds.width >> 1);
    ds.halfHeight = static_cast<uint16_t>(ds.height >> 1);
    SetupBackBufferTarget();
    // deviceCreated is set before qdSetDefaultDeviceStates so that its DeviceRs and DeviceTss
    // calls reach the device.
    if (!reset)
    {
        ds.deviceCreated = 1;
        ds.flags |= QD_DISPLAY_OPEN;
        qdSetDefaultDeviceStates();
        if (ds.flags & (QD_DISPLAY_MSAA_2 | QD_DISPLAY_MSAA_4))
            d->SetRenderState(plGfxRs::MultiSampleAntialias, 1);
    }
    qdDisplay.currentTarget = qdDisplay.frameTarget = &g_backBufferTarget;
    qdSetViewport(0, 0, ds.width, ds.height);
    {
        // The two cleared and presented frames run under the system allocator, as the existing
        // note says.
        DriverAllocations driver; // the first frames compile the driver's own programs
        for (int i = 0; i < 2; ++i)
        {
            d->Clear(PL_GFX_CLEAR_TARGET | PL_GFX_CLEAR_DEPTH, 0, 1.0f, 0);
            d->Present(nullptr);
        }
    }
    // First creation only: rebuilds the device objects of each resource family, the stock shaders
    // and the saved device states. It then stores this adapter as preferred, so the next RunPasses
    // tries it first.
    if (!reset)
    {
        qdCreateStockVertexFormats();
        qdResumeStockVertexDeclarations();
        qdRecreateBufferDevices();
        qdRecreateTextureDevices();
        qdResumeRenderTargets();
        qdCreateWhiteTexture();
        qdRecreateShaderDevices();
        qCreateStockShaders();
        qdRestoreDeviceStates();
        qdInvalidateDrawConstants();
        ds.inScene = 0;
        plGfxAdapterId id;
        if (d->AdapterIdentifier(adapter, &id))
        {
            std::memcpy(qdDisplayParams.preferredAdapter, id.deviceGuid, 16);
            qdDisplayParams.hasPreferredAdapter = 1;
        }
        qdGetFrameTargetRing();
        qdInitFontBuffers();
    }
    // Runs after both create and reset, at the new size.
    qdUpdateSofteningTargets();
    return 1;
}

// Resizes or toggles windowed mode by resetting the device; the third argument is unused, and
// colour and depth bits stay. Fails without a created device or while the device is not
// cooperative. With the same size and window state and nothing suspended, it returns 1 without a
// reset.
int qdChangeDisplayMode(uint16_t width, uint16_t height, uint32_t, int32_t toggleWindowed)
{
    DisplayState& d = qdDisplay;
    if (!d.device || !d.deviceCreated)
        return 0;
    uint32_t flags = d.flags;
    if (toggleWindowed)
        flags ^= QD_DISPLAY_WINDOWED;
    if (d.device->TestCooperativeLevel() != plGfxResult::Ok)
        return 0;
    // The same size and window state: the device stands as it is (a reset would rebuild every resource).
    if (!d.deactivationSuspended && width == d.createdWidth && height == d.createdHeight &&
        (flags & QD_DISPLAY_WINDOWED) == (d.flags & QD_DISPLAY_WINDOWED))
        return 1;
    // The open bit is stripped because RunPasses keeps it from the current flags itself.
    if (!RunPasses(width, height, d.colourBits, d.depthBits, flags & ~QD_DISPLAY_OPEN, 1))
        return 0;
    qdRefreshProjection();
    return 1;
}

// Always returns null.
void* qdApplyWindowRegion(void*, int32_t, int32_t)
{
    // Borderless windows are plain borderless here: no rounded-corner region.
    qkLog("qdApplyWindowRegion: window regions are not supported, ignored\n");
    return nullptr;
}

// With full set, the font buffers go too. The device object is deleted, so a later open makes a
// new one through EnsureDevice.
void qdCloseDisplay(int32_t full)
{
    if (!(qdDisplay.flags & QD_DISPLAY_OPEN))
    {
        qkLog("qdCloseDisplay: Display is not open\n");
        return;
    }
    if (full)
        qdReleaseFontBuffers();
    qdDestroySofteningTargets();
    qdReleaseCopyBackBufferTarget();
    qdReleaseGpuParticleQuad();
    qdReleaseDevice();
    delete qdDisplay.device;
    qdDisplay.device = nullptr;
    qdDisplay.flags &= ~QD_DISPLAY_OPEN;
}

// Destroys the created device after releasing each device object the display holds; the device
// object itself stays. States are saved first so a later create can restore them. Returns 0 when
// nothing was created.
int qdReleaseDevice()
{
    plGfxDevice* d = qdDisplay.device;
    if (!d || !qdDisplay.deviceCreated)
        return 0;
    qdStopVSyncThread();
    qdSaveDeviceStates();
    qdSuspendOcclusionQueries();
    qdFreeGpuTimers();
    qdReleaseActivePostProcPipe(); // its worker and chain targets go before the device objects
    qdReleaseOffsetTableFormats();
    qdReleaseStockVertexFormats();
    qdReleaseBufferDevices();
    qdReleaseTextureDevices();
    qdSuspendRenderTargets();
    qReleaseStockShaders();
    qdReleaseShaderDevices();
    qdDisplay.hasBackBuffer = 0;
    g_depthRecord.hasSurface = 0;
    qdDisplay.currentFormat = nullptr;
    qdDisplay.currentDeclaration = 0;
    d->Destroy();
    qdDisplay.deviceCreated = 0;
    return 1;
}

// Releases device resources family by family in table order and marks the back buffer and depth
// surface as gone. A record, when given, receives the render-state cache for qdResumeDevice.
void qdSuspendDevice(DisplayResumeRecord* record)
{
    for (const qdDeviceFamilyHooks& family : g_families)
        if (family.suspend)
            family.suspend();
    qdDisplay.hasBackBuffer = 0;
    g_depthRecord.hasSurface = 0;
    if (record)
        qdSaveRenderStates(&record->renderStates);
}

void qdSuspendDeviceForWindow(DisplayResumeRecord* record)
{
    qdSuspendDevice(record);
}

// Undoes qdSuspendDevice after a reset. It marks the surfaces present at the current size, resumes
// each family, unbinds geometry, applies defaults and then the saved states, and points the
// targets back at the back buffer.
void qdResumeDevice(DisplayResumeRecord* record)
{
    DisplayState& ds = qdDisplay;
    ds.hasBackBuffer = 1;
    g_depthRecord.hasSurface = 1;
    g_depthRecord.width = ds.width;
    g_depthRecord.height = ds.height;
    for (const qdDeviceFamilyHooks& family : g_families)
        if (family.resume)
            family.resume();
    if (ds.device)
    {
        ds.device->SetStreamSource(0, 0, 0, 0);
        ds.device->SetIndices(0);
    }
    ds.streamBuffer = nullptr;
    ds.boundIndices = nullptr;
    qdUnbindGeometry();
    // Locks are lifted while the saved values go back, so locked states reach the device too;
    // the restore then puts the saved locks back.
    ds.renderStates.lockMask = 0;
    qdSetDefaultDeviceStates();
    qdResetSamplerStates();
    if (record)
        qdRestoreRenderStates(&record->renderStates);
    SetupBackBufferTarget();
    ds.frameTarget = ds.currentTarget = &g_backBufferTarget;
    qdInvalidateDrawConstants();
}

// Reads the listed render states and stage 0's texture-stage states, indexing stage states by enum
// value 0 to QD_SAVED_STAGE_STATES - 1. It then marks them valid for qdRestoreDeviceStates.
void qdSaveDeviceStates()
{
    plGfxDevice* d = qdDisplay.device;
    if (!d || !qdDisplay.deviceCreated)
        return;
    for (uint32_t i = 0; i < QD_SAVED_RENDER_STATES; ++i)
        qdDisplay.savedRenderStates[i] = d->GetRenderState(kSavedStates[i]);
    for (uint32_t i = 0; i < QD_SAVED_STAGE_STATES; ++i)
        qdDisplay.savedStageStates[i] = d->GetTextureStageState(0, static_cast<plGfxTss>(i));
    qdDisplay.savedStatesValid = 1;
}

void qdRestoreDeviceStates()
{
    plGfxDevice* d = qdDisplay.device;
    // Nothing is restored until a save has happened.
    if (!d || !qdDisplay.deviceCreated || !qdDisplay.savedStatesValid)
        return;
    for (uint32_t i = 0; i < QD_SAVED_RENDER_STATES; ++i)
        d->SetRenderState(kSavedStates[i], qdDisplay.savedRenderStates[i]);
    for (uint32_t i = 0; i < QD_SAVED_STAGE_STATES; ++i)
        d->SetTextureStageState(0, static_cast<plGfxTss>(i), qdDisplay.savedStageStates[i]);
}

// Clears the render-state cache and marks all of it dirty so every state is sent again, then sets
// device defaults. These are dithering, material sources, modulated alpha on stages 0 and 1,
// linear vertex fog and point sizing. Fog runs from 8000 to 10000 in black, with the camera
// projection at near 10 and far 10000.
void qdSetDefaultDeviceStates()
{
    RenderStateCache& c = qdDisplay.renderStates;
    std::memset(c.entries, 0, sizeof(c.entries));
    std::memset(c.stageTexturing, 0, sizeof(c.stageTexturing));
    c.dirtyMask = QD_ALL_STATES_DIRTY;
    qdClearTextureStages(false);
    qdSetDefaultRenderStates(0);
    DeviceRs(plGfxRs::DitherEnable, 1);
    DeviceRs(plGfxRs::AmbientMaterialSource, PL_GFX_MCS_COLOR1);
    DeviceRs(plGfxRs::SpecularMaterialSource, PL_GFX_MCS_MATERIAL);
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        DeviceTss(stage, plGfxTss::AlphaOp, PL_GFX_TOP_MODULATE);
        DeviceTss(stage, plGfxTss::AlphaArg1, PL_GFX_TA_TEXTURE);
        DeviceTss(stage, plGfxTss::AlphaArg2, PL_GFX_TA_DIFFUSE);
        DeviceTss(stage, plGfxTss::TexCoordIndex, stage);
    }
    DeviceRs(plGfxRs::FogVertexMode, PL_GFX_FOG_LINEAR);
    DeviceRs(plGfxRs::PointSizeMin, std::bit_cast<uint32_t>(0.0f));
    DeviceRs(plGfxRs::PointScaleA, std::bit_cast<uint32_t>(0.0f));
    DeviceRs(plGfxRs::PointScaleB, std::bit_cast<uint32_t>(0.0f));
    DeviceRs(plGfxRs::PointScaleC, std::bit_cast<uint32_t>(1.0f));
    qdSetFogRange(8000.0f, 10000.0f);
    DeviceRs(plGfxRs::FogColor, 0xFF000000u);
    qdDisplay.fogColour[0] = qdDisplay.fogColour[1] = qdDisplay.fogColour[2] = 0;
    qdRefreshProjection();
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetNearFar(10.0f, 10000.0f);
}

// Equal ends would make the inverse range divide by zero, so the end moves one unit past the
// start. Example: 8000 to 10000 gives fogInvRange 1/2000 = 0.0005.
void qdSetFogRange(float start, float end)
{
    if (end == start)
        end = start + 1.0f;
    DeviceRs(plGfxRs::FogStart, std::bit_cast<uint32_t>(start));
    DeviceRs(plGfxRs::FogEnd, std::bit_cast<uint32_t>(end));
    qdDisplay.fogStart = start;
    qdDisplay.fogEnd = end;
    qdDisplay.fogInvRange = 1.0f / (end - start);
}

// Each channel is masked to its low byte for the device, with alpha fixed at 0xFF; fogColour keeps
// the values as passed.
void qdSetFogColour(int32_t red, int32_t green, int32_t blue)
{
    uint32_t c = 0xFF000000u | (static_cast<uint32_t>(red) & 0xFF) << 16 |
                 (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
    DeviceRs(plGfxRs::FogColor, c);
    qdDisplay.fogColour[0] = red;
    qdDisplay.fogColour[1] = green;
    qdDisplay.fogColour[2] = blue;
}
