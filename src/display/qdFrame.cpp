// The frame cycle: scenes, present with its measurements and frame counter, the device-loss wait, and clear.
#include "display/qdFrame.h"

#include "display/qdBuffers.h"
#include "display/qdConsole.h"
#include "display/qdDevice_local.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdQuery.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "display/qdVideo.h"
#include "kernel/qkTimer.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"
#include "platform/plMessagePump.h"
#include "platform/plVirtualKey.h"

#include <time.h>

#include <cstdio>
#include <initializer_list>

namespace
{
// Index of F11 in the window's key table, counted ten on from F1.
constexpr uint32_t kF11 = PL_VK_F1 + 10;

// Runs an optional display hook, skipping it when it is null, so unset hooks in qdDisplayHooks
// cost nothing.
void Call(void (*hook)())
{
    if (hook)
        hook();
}

// Binds the frame's target again: its applied viewport goes back to the device.
void BindFrameTarget()
{
    RenderTarget* target = qdDisplay.frameTarget;
    if (!target || target->isCube)
        return;
    qdDisplay.currentTarget = target;
    if (plGfxDevice* device = qdLiveDevice())
    {
        const int32_t* v = target->appliedViewport;
        // Only a viewport with positive width and height goes to the device; a zero-sized one
        // leaves the device's viewport as it was, though currentTarget has already changed.
        if (v[2] > 0 && v[3] > 0)
            device->SetViewport({static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                                 static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3]), 0.0f, 1.0f});
    }
}

// 0 or 1, set through qdSetFrameStamps; when 1, each qdPresentFrame writes a stamp after counting
// the frame.
int sFrameStamps = 0;

double FrameStampClock(clockid_t clock)
{
    // Zero-initialised, so a failed clock_gettime gives 0.0; the reading becomes seconds, e.g.
    // tv_sec 12 and tv_nsec 500000000 give 12.5.
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Straight to the debug log's file under the log lock, so the stamps never reach stderr or the other logs.
void WriteFrameStamp(uint32_t frame)
{
    LogOutput* output = qkGetLogOutput(QK_LOGFILE_DEBUG);
    if (!output)
        return;
    // qdFormatFrameStamp answers 0 when the line does not fit these 96 bytes, and then the length
    // check below writes nothing.
    char line[96];
    int length = qdFormatFrameStamp(line, sizeof(line), frame, FrameStampClock(CLOCK_MONOTONIC),
                                    FrameStampClock(CLOCK_PROCESS_CPUTIME_ID));
    qkLockLog();
    if (output->file && length > 0)
    {
        // Flush, raw write and fflush all happen while the log lock is held, so no other holder of
        // the lock writes between them.
        qkFlushLogOutput(output);
        fwrite(line, 1, size_t(length), output->file);
        fflush(output->file);
    }
    qkUnlockLog();
}

void DeviceLossCycle(plGfxDevice* device)
{
    qkLog("D3D device lost, waiting for ready state\n");
    const qdDisplayHooks& hooks = qdGetDisplayHooks();
    plGfxResult result;
    // Each round runs the wait, message-pump and idle hooks before polling the device; the loop
    // ends on any status other than DeviceLost, or when quit is set.
    do
    {
        Call(hooks.waitStep);
        Call(hooks.pumpMessages);
        Call(hooks.idle);
        result = device->TestCooperativeLevel();
    } while (result == plGfxResult::DeviceLost && !qdDisplay.quit);
    // Ok without quit means the device recovered without a reset, so nothing is suspended or
    // logged as an error.
    if (result == plGfxResult::Ok && !qdDisplay.quit)
        return; // came back by itself
    qkLog("D3D error code is: %s\n", plGfxResultText(result));
    qkLog("D3D device needs to be reset, suspending resources\n");
    DisplayResumeRecord local = {};
    // After an earlier failed reset the resources are already suspended in deactivationRecord, so
    // they are not suspended a second time.
    if (!qdDisplay.deactivationSuspended)
        qdSuspendDevice(&local);
    if (qdDisplay.quit)
        return;
    if (device->Reset(qdDisplay.presentParams) != plGfxResult::Ok)
    {
        // Resources stay suspended; the device still asks for a reset, so the next present retries.
        qkLog("Failed to reset D3D device, all is now lost\n");
        if (!qdDisplay.deactivationSuspended)
        {
            qdDisplay.deactivationRecord = local;
            qdDisplay.deactivationSuspended = 1;
        }
        return;
    }
    // Resume from whichever record holds the suspension: the stored one from an earlier failed
    // reset, or this call's local one.
    if (qdDisplay.deactivationSuspended)
    {
        qdResumeDevice(&qdDisplay.deactivationRecord);
        qdDisplay.deactivationSuspended = 0;
    }
    else
        qdResumeDevice(&local);
    qkLog("D3D device resumed\n");
    if (hooks.raiseEvent)
        hooks.raiseEvent("_Resume");
}
} // namespace

void qdSetFrameStamps(int on)
{
    // Any nonzero value is stored as 1.
    sFrameStamps = on ? 1 : 0;
}

int qdFrameStamps()
{
    return sFrameStamps;
}

int qdFormatFrameStamp(char* out, int size, uint32_t frame, double monotonicSeconds, double cpuSeconds)
{
    if (!out || size <= 0)
        return 0;
    int length = snprintf(out, size_t(size), "Frame stamp: frame %u at %.6f cpu %.6f\r\n", frame,
                          monotonicSeconds, cpuSeconds);
    // snprintf answers the length it wanted, so a value of size or more means the line was cut;
    // e.g. size 10 for a 50-character line gives 0.
    return length >= 0 && length < size ? length : 0;
}

void qdSetDisplayQuit(uint32_t quit)
{
    qdDisplay.quit = quit;
}

int qdBeginFrame()
{
    // Returns 1 only with a live device and a successful BeginScene; only then is inScene set and
    // the current target bound.
    if (!qdLiveDevice())
        return 0;
    if (!qdBeginScene())
        return 0;
    qdDisplay.inScene = 1;
    qdFrameStart();
    return 1;
}

int qdBeginScene()
{
    plGfxDevice* device = qdLiveDevice();
    if (!device)
        return 0;
    if (device->BeginScene() == plGfxResult::Ok)
        return 1;
    // The cooperative level is logged so a lost device can be told from other BeginScene failures.
    qkLog("qdBeginScene: BeginScene() FAILED: %s\n", plGfxResultText(device->TestCooperativeLevel()));
    return 0;
}

void qdFrameStart()
{
    if (!qdDisplay.currentTarget)
        qdDisplay.currentTarget = qdDisplay.frameTarget;
    // BindFrameTarget binds whatever frameTarget holds, so the current target is put there for the
    // call and frameTarget is restored after it.
    RenderTarget* keep = qdDisplay.frameTarget;
    qdDisplay.frameTarget = qdDisplay.currentTarget;
    BindFrameTarget();
    qdDisplay.frameTarget = keep;
}

int qdEndScene()
{
    plGfxDevice* device = qdLiveDevice();
    if (device)
        qdDrawConsoleAtSceneEnd();
    // Without a device, InvalidCall is returned and logged; inScene is cleared either way.
    plGfxResult result = device ? device->EndScene() : plGfxResult::InvalidCall;
    if (result != plGfxResult::Ok)
        qkLog("qdEndScene: EndScene() FAILED\n");
    qdDisplay.inScene = 0;
    return static_cast<int>(result);
}

void qdPresentFrame(int32_t red, int32_t green, int32_t blue, int32_t alpha, uint32_t flags)
{
    // Measured from before the device check, so presentMilliseconds covers video streams, hooks,
    // present and clear.
    uint64_t start = qkGetTicks();
    if (!qdLiveDevice())
        return;
    const qdDisplayHooks& hooks = qdGetDisplayHooks();
    qdVideoUpdateStreams(); // a video frame into its texture, once a frame
    if (flags & QD_PRESENT_KERNEL_UPDATE)
        Call(hooks.beforePresent);
    qdDisplay.lastClearColour[0] = red;
    qdDisplay.lastClearColour[1] = green;
    qdDisplay.lastClearColour[2] = blue;
    qdDisplay.lastClearColour[3] = alpha;
    qdPresentDevice(red, green, blue, alpha, flags);
    uint64_t now = qkGetTicks();
    qdDisplay.presentMilliseconds = qkTicksToMilliseconds(qkTicksDiff(start, now));
    // frameTicks is the time between consecutive presents; it stays 0 until a previous present has
    // been recorded.
    qdDisplay.frameTicks = qdDisplay.lastPresentTicks ? qkTicksDiff(qdDisplay.lastPresentTicks, now) : 0;
    qdDisplay.lastPresentTicks = now;
    if (flags & QD_PRESENT_KERNEL_UPDATE)
        Call(hooks.afterPresent);
    if (!(flags & QD_PRESENT_SKIP_DEFERRED))
        Call(hooks.deferredCalls);
    // The counter is raised after the deferred calls and before the stamp, so each stamp carries
    // the new count.
    ++qdDisplay.frameCounter;
    if (sFrameStamps)
        WriteFrameStamp(qdDisplay.frameCounter);
    // endOfFrame runs last and is skipped along with the deferred calls under
    // QD_PRESENT_SKIP_DEFERRED.
    if (!(flags & QD_PRESENT_SKIP_DEFERRED) && qdDisplay.endOfFrame)
        qdDisplay.endOfFrame();
}

void qdPresentDevice(int32_t red, int32_t green, int32_t blue, int32_t alpha, uint32_t flags)
{
    // Once quit is set, nothing is presented or cleared.
    if (qdDisplay.quit)
        return;
    plGfxDevice* device = qdLiveDevice();
    if (!device)
        return;
    // F11 held in a running window asks the window to show it is paused (the kernel's window
    // procedure takes WM_APP + 2).
    const qkWindowState* window = qkGetWindowState();
    if ((qdDisplay.flags & QD_DISPLAY_WINDOWED) && window->running && window->windowExists &&
        window->keys[kF11].down)
    {
        plMessage message;
        message.window = window->window;
        message.id = PL_MSG_APP + 2;
        plPostMessage(message);
    }
    // Presenting and the clear after it go to the frame target, so a different current target is
    // swapped back first.
    if (qdDisplay.currentTarget != qdDisplay.frameTarget)
        BindFrameTarget();
    const int32_t* r = qdDisplayParams.clientRect;
    plGfxRect dest = {r[0], r[1], r[2], r[3]};
    bool windowed = (qdDisplay.flags & QD_DISPLAY_WINDOWED) != 0;
    qdGpuTimersBeforePresent();
    // A destination rectangle is passed only when windowed with a client width of at least 1;
    // otherwise null is passed.
    device->Present(windowed && r[2] >= 1 ? &dest : nullptr);
    qdGpuTimersAfterPresent();
    plGfxResult level = device->TestCooperativeLevel();
    if (level == plGfxResult::DeviceLost || level == plGfxResult::DeviceNotReset)
        DeviceLossCycle(device);
    uint32_t clearFlags = qdGetRenderStateValue(QD_RS_CLEAR_FLAGS, nullptr);
    // Clears only when the render state holds clear flags, the caller allows it, the device is
    // still live and no failed reset left resources suspended.
    if (clearFlags && !(flags & QD_PRESENT_NO_CLEAR) && qdLiveDevice() && !qdDisplay.deactivationSuspended)
        qdClear(red, green, blue, alpha, 1.0f, 0, clearFlags);
}

int qdClear(int32_t red, int32_t green, int32_t blue, int32_t alpha, float depth, uint32_t stencil,
            uint32_t flags)
{
    plGfxDevice* device = qdLiveDevice();
    if (!device)
        return static_cast<int>(plGfxResult::InvalidCall);
    const RenderTarget* target = qdDisplay.currentTarget;
    // With no current target, depth always counts as present and stencil only when the display
    // depth format is D24S8.
    bool depthOk = !(target && target->depthBits == 0);
    bool stencilOk = target ? (target->depth && target->depth->stencilBits != 0)
                            : (qdDisplay.depthFormat == plGfxFormat::D24S8);
    // The low four bits are the colour-channel mask; 15 means all four channels.
    uint32_t m = flags & 0xF;
    uint32_t extra = ((flags & QD_CLEAR_DEPTH) && depthOk ? PL_GFX_CLEAR_DEPTH : 0u) |
                     ((flags & QD_CLEAR_STENCIL) && stencilOk ? PL_GFX_CLEAR_STENCIL : 0u);
    // Alpha goes from the engine's 0..127 to 0..255 by doubling: 64 gives 128, 127 or more gives
    // 255, negatives give 0.
    uint32_t a = alpha > 126 ? 255u : static_cast<uint32_t>(alpha < 0 ? 0 : alpha) * 2u;
    if (m == 15)
    {
        // Packed as ARGB: red 0x12, green 0x34, blue 0x56 and alpha 127 give 0xFF123456, cleared
        // together with any depth and stencil bits in one call.
        uint32_t colour = a << 24 | (static_cast<uint32_t>(red) & 0xFF) << 16 |
                          (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
        return static_cast<int>(device->Clear(PL_GFX_CLEAR_TARGET | extra, colour, depth, stencil));
    }
    int result = 0;
    if (m != 0)
    {
        // A partial mask cannot use a device clear, so a full-screen quad is drawn with colour
        // writes limited to the mask; every state pushed here is popped below.
        qdPushProjectionMode(QD_PROJ_SCREEN_2D, 0);
        qdPushRenderState(QD_RS_WORLD_IN_SCREEN, 0, 0);
        qdPushRenderState(QD_RS_DEPTH_WRITE, 0, 0);
        qdPushRenderState(QD_RS_DEPTH_TEST, 1, 0);
        qdPushRenderState(QD_RS_BLEND, 0, 0);
        qdPushRenderState(QD_RS_COLOUR_WRITE, 2 * m, 0);
        qdPushRenderState(QD_RS_ALPHA_TEST, 1, 0);
        // Red, green and blue are halved into the 0..127 lookup tables, and alpha indexes its
        // table directly.
        uint32_t colour = qdDisplay.red[(red & 0xFF) >> 1] | qdDisplay.green[(green & 0xFF) >> 1] |
                          qdDisplay.blue[(blue & 0xFF) >> 1] | qdDisplay.alpha[alpha & 0xFF];
        // The corners span the screen in the pushed 2D screen projection, from minus to plus half
        // width and half height.
        float hw = qdDisplay.halfWidth, hh = qdDisplay.halfHeight;
        struct QuadVertex
        {
            float x, y, z;
            uint32_t colour;
            float u0, v0, u1, v1;
        } quad[4] = {{-hw, hh, 0, colour, 0, 0, 0, 0},
                     {hw, hh, 0, colour, 1, 0, 1, 0},
                     {-hw, -hh, 0, colour, 0, 1, 0, 1},
                     {hw, -hh, 0, colour, 1, 1, 1, 1}};
        static_assert(sizeof(QuadVertex) == 32);
        qdDrawVerticesOfFormat(QD_PRIM_QUAD_STRIPS, quad, 4, 4);
        for (uint32_t id : {QD_RS_WORLD_IN_SCREEN, QD_RS_DEPTH_WRITE, QD_RS_DEPTH_TEST, QD_RS_BLEND,
                            QD_RS_COLOUR_WRITE, QD_RS_ALPHA_TEST})
            qdPopRenderState(id);
        qdPopProjectionMode();
    }
    // Depth and stencil are cleared on their own after the quad; with none of them requested,
    // result stays 0.
    if (extra)
        result = static_cast<int>(device->Clear(extra, 0, depth, stencil));
    return result;
}
