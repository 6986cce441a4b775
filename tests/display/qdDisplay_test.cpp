// Display device and frame on the null device: opening ladder, presents, clears and the device-loss cycle.
#include "display/qdBuffers.h"
#include "display/qdFrame.h"
#include "display/qdQuery.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "kernel/qkTimer.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkEvent.h"
#include "platform/plMessagePump.h"
#include "platform/plVirtualKey.h"
#include "platform/plWindow.h"

#include "qdTestDisplay.h"
#include "support/DisplaySkip.h"

#include <cstring>

namespace
{
// Returns the index of the first call of the given kind at or after `from`, or `calls.size()` when
// there is none, so a missing call compares greater than every real index in the ordering checks
// below.
size_t IndexOf(const std::vector<plGfxCall>& calls, plGfxCallKind kind, size_t from = 0)
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].kind == kind)
            return i;
    return calls.size();
}
} // namespace

using DisplayTest = NullDisplayTest;

// The fixture has already opened the display, so a second open must fail without closing it, and a
// reopen with 0xFFFF for both sizes must keep the fixture's width and height.
TEST_F(DisplayTest, OpenTwiceFailsAndKeepsSizeForFFFF)
{
    EXPECT_EQ(qdOpenDisplay(640, 480, 32, 24, QD_DISPLAY_WINDOWED), 0);
    EXPECT_TRUE(qdIsDisplayOpen());
    qdCloseDisplay(1);
    EXPECT_FALSE(qdIsDisplayOpen());
    qdCloseDisplay(1); // logs, nothing else
    // The display is closed at this point, so 1 is the result for a fresh open, and 0xFFFF in both
    // sizes gives back the size the fixture first used.
    ASSERT_EQ(qdOpenDisplay(0xFFFF, 0xFFFF, 32, 24, QD_DISPLAY_WINDOWED), 1);
    EXPECT_EQ(qdDisplay.width, width);
    EXPECT_EQ(qdDisplay.height, height);
    // Reopening goes through `qdGetDevice` again so the fixture's `device` points at the device
    // the reopened display is using.
    device = static_cast<plGfxNullDevice*>(qdGetDevice());
}

TEST_F(DisplayTest, PresentCountsFramesAndClearsByState24)
{
    uint32_t frame = qdGetFrameCounter();
    // The clear packs alpha into the top byte and red, green and blue below it, so 10, 20 and 30
    // land as 0x0A, 0x14 and 0x1E.
    qdPresentFrame(10, 20, 30, 64, 0);
    EXPECT_EQ(qdGetFrameCounter(), frame + 1);
    ASSERT_EQ(device->CountCalls(plGfxCallKind::Clear), 1u);
    const plGfxCall& clear = device->calls[IndexOf(device->calls, plGfxCallKind::Clear)];
    EXPECT_EQ(clear.b, 0x800A141Eu); // alpha 64 becomes 0x80; colour bytes unchanged
    EXPECT_EQ(qdDisplay.lastClearColour[2], 30);

    device->ClearCalls();
    qdPresentFrame(0, 0, 0, 0, QD_PRESENT_NO_CLEAR);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Clear), 0u);
    // Setting the clear-flags state to 0 suppresses the clear just as the present flag does, yet
    // the frame still counts: three presents leave the counter three past its start.
    qdSetRenderState(QD_RS_CLEAR_FLAGS, 0, 0);
    qdPresentFrame(0, 0, 0, 0, 0);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Clear), 0u);
    EXPECT_EQ(qdGetFrameCounter(), frame + 3);
}

TEST_F(DisplayTest, PresentTimesComeFromTheKernelTicks)
{
    int source = qkGetTimerSource();
    uint64_t frequency = qkGetTickFrequency();
    // Restored at the end of the test, so later tests see the timer source and frequency they
    // started with.
    qkSetTimerSource(QK_TIMER_TICK_COUNT, 1000); // milliseconds: far from any nanosecond count
    qdPresentFrame(0, 0, 0, 0, QD_PRESENT_NO_CLEAR);
    qdPresentFrame(0, 0, 0, 0, QD_PRESENT_NO_CLEAR);
    uint64_t now = qkGetTicks();
    EXPECT_LE(qdDisplay.lastPresentTicks, now);
    // At the 1000 ticks per second set above, 10000 ticks is ten seconds, a bound that a
    // nanosecond-scale timestamp would break.
    EXPECT_LE(now - qdDisplay.lastPresentTicks, 10000u);
    EXPECT_LE(qdDisplay.frameTicks, 10000u);
    EXPECT_GE(qdDisplay.presentMilliseconds, 0.0f);
    qkSetTimerSource(source, frequency);
}

// Only the first case posts: the key must be held, the window state must say running, and the
// display must be windowed; each other case drops one of these.
TEST_F(DisplayTest, F11HeldInARunningWindowPostsThePauseMessage)
{
    struct Case
    {
        const char* what;
        bool running, held, windowed, posted;
    };
    const Case cases[] = {
        {"held in a running window", true, true, true, true},
        {"not held", true, false, true, false},
        {"window not running", false, true, true, false},
        {"full screen", true, true, false, false},
    };
    // Kept so each case can clear just the windowed bit, and so the flags can be restored
    // afterwards for later tests.
    uint32_t windowedFlags = qdDisplay.flags;
    for (const Case& c : cases)
    {
        // Window state and message queue are reset per case, so a message posted by an earlier
        // case cannot count for this one.
        qkResetWindowState();
        plClearMessageQueue();
        qkWindowState* state = qkGetWindowState();
        state->window = 7;
        state->windowExists = true;
        state->running = c.running;
        // Index `PL_VK_F1 + 10` is the key the test name calls F11.
        state->keys[PL_VK_F1 + 10].down = c.held ? 1 : 0;
        qdDisplay.flags = c.windowed ? windowedFlags : (windowedFlags & ~uint32_t(QD_DISPLAY_WINDOWED));
        qdPresentFrame(0, 0, 0, 0, QD_PRESENT_NO_CLEAR);
        plMessage message;
        bool posted = false;
        // Drains the whole queue and counts only the application message `PL_MSG_APP + 2`
        // addressed to window 7, so unrelated messages cannot make a case pass.
        while (plPeekMessage(&message))
            posted = posted || (message.id == PL_MSG_APP + 2 && message.window == 7);
        EXPECT_EQ(posted, c.posted) << c.what;
    }
    qdDisplay.flags = windowedFlags;
    qkResetWindowState();
}

// Needs a real window system; the test is skipped when it cannot start.
TEST(DisplayWindow, SetClientSizeGivesTheClientArea)
{
    if (!plWindowSystemInit())
        SKIP_WITHOUT_DISPLAY(plGetLastErrorText());
    plWindowDesc desc;
    desc.clientWidth = 200;
    desc.clientHeight = 100;
    plWindowHandle window = plWindowCreate(desc);
    ASSERT_NE(window, 0u);
    // The window was created with a 200x100 client area; afterwards it is the client rectangle,
    // not the outer frame, that must measure 320x240.
    qdSetClientSize(window, 320, 240);
    plRect client;
    ASSERT_TRUE(plWindowGetClientRect(window, &client));
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 240);
    qdSetClientSize(0, 10, 10); // no window: nothing happens
    plWindowDestroy(window);
    plClearMessageQueue();
}

// A target with colour bits but no depth bits turns the full 0x3F clear into a target-only clear;
// colour 1, 2, 3 with alpha 127 reaches the device as 0xFF010203.
TEST_F(DisplayTest, ClearDropsWhatTheTargetLacks)
{
    RenderTarget noDepth = {};
    noDepth.width = 32, noDepth.height = 32, noDepth.colourBits = 32;
    // The current target is swapped for a stack object and put back before any ASSERT, since an
    // early return would otherwise leave the display pointing at a dead local.
    qdDisplay.currentTarget = &noDepth;
    qdClear(1, 2, 3, 127, 1.0f, 0, 0x3F);
    qdDisplay.currentTarget = qdDisplay.backBufferTarget;
    ASSERT_EQ(device->CountCalls(plGfxCallKind::Clear), 1u);
    EXPECT_EQ(device->calls.back().a, PL_GFX_CLEAR_TARGET);
    EXPECT_EQ(device->calls.back().b, 0xFF010203u);
}

// Mask bit 0x1 on its own is only part of the colour channels, so that part is drawn as a single
// quad, while 0x10 reaches the device as a separate depth-only clear.
TEST_F(DisplayTest, PartialClearRestoresStatesAndClearsDepthSeparately)
{
    uint32_t mode = qdDisplay.transforms.projectionMode;
    qdClear(255, 0, 0, 127, 1.0f, 0, 0x1 | 0x10);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP), 1u);
    ASSERT_EQ(device->CountCalls(plGfxCallKind::Clear), 1u);
    EXPECT_EQ(device->calls.back().a, PL_GFX_CLEAR_DEPTH);
    // The states the quad changes must read back afterwards with these values, and the projection
    // mode must be the one saved above.
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 1u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_DEPTH_WRITE, nullptr), 1u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_ALPHA_TEST, nullptr), 7u);
    EXPECT_EQ(qdDisplay.transforms.projectionMode, mode);
}

TEST_F(DisplayTest, DeviceLossWaitsResetsResumesAndRaisesResume)
{
    VertexBuffer* vb = nullptr;
    // Flags 0 give the buffer two device copies, both of which are checked after the reset.
    ASSERT_EQ(qdCreateVertexBuffer("loss", &vb, 4, 13, 0, nullptr, 0, 0), 1);
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i)
        bytes[i] = static_cast<uint8_t>(i * 3);
    // The write reports 128 for 64 bytes, one count for each of the two copies.
    ASSERT_EQ(qdVertexBufferWrite(vb, bytes, 64), 128u);
    // A non-default blend mode is set before the loss so the test can check that the reset
    // reapplies it.
    qdSetRenderState(QD_RS_BLEND_MODE, 6, 0);
    // Clearing the call record first makes the indices below refer only to the loss cycle.
    device->ClearCalls();

    qdForceDeviceLost(2);
    qdPresentFrame(0, 0, 0, 127, 0);
    const auto& calls = device->calls;
    size_t present = IndexOf(calls, plGfxCallKind::Present);
    // Release and reset are both searched for after the present, and the create after the reset,
    // so the checks below fix this order: present, release, reset, create.
    size_t release = IndexOf(calls, plGfxCallKind::ReleaseBuffer, present);
    size_t reset = IndexOf(calls, plGfxCallKind::Reset, present);
    size_t create = IndexOf(calls, plGfxCallKind::CreateVertexBuffer, reset);
    // Since `IndexOf` returns `calls.size()` when nothing is found, and the search for the create
    // starts at the reset, this one check also proves that the reset and the present were found.
    ASSERT_LT(create, calls.size());
    EXPECT_LT(release, reset);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::TestCooperativeLevel),
              3u); // lost after present, lost, not reset
    ASSERT_EQ(qdTestLog::Events().size(), 1u);
    EXPECT_EQ(qdTestLog::Events()[0], "_Resume");
    for (int copy = 0; copy < 2; ++copy)
    {
        // Both copies must be recreated and refilled with the 64 bytes written before the loss.
        ASSERT_NE(vb->device[copy], 0u);
        const std::vector<uint8_t>* data = device->BufferData(vb->device[copy]);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::memcmp(data->data(), bytes, 64), 0) << "copy " << copy;
    }
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND_MODE, nullptr), 6u);
    // Blend mode 6 has to reach the reset device as a destination-alpha source blend.
    EXPECT_EQ(device->GetRenderState(plGfxRs::SrcBlend), PL_GFX_BLEND_DESTALPHA);
}

TEST_F(DisplayTest, FailedResetNeitherResumesNorRaisesUntilARetryWorks)
{
    VertexBuffer* vb = nullptr;
    // `QD_VB_SINGLE` gives one device copy, so only `device[0]` is checked.
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 2, 13, QD_VB_SINGLE, nullptr, 0, 0), 1);
    uint8_t bytes[32] = {1, 2, 3, 4, 5};
    qdVertexBufferWrite(vb, bytes, 32);
    // With resets failing, the present releases resources but never resumes them: no `_Resume`, no
    // device buffer, and begin-frame refuses.
    device->failResets = true;
    qdForceDeviceLost(0);
    qdPresentFrame(0, 0, 0, 127, 0);
    EXPECT_TRUE(qdTestLog::Events().empty());
    EXPECT_EQ(vb->device[0], 0u);
    EXPECT_EQ(qdBeginFrame(), 0);

    device->failResets = false;
    device->ClearCalls();
    qdPresentFrame(0, 0, 0, 127, 0);
    // The retry finds the resources already released, resets, and refills the buffer from the
    // bytes written before.
    EXPECT_EQ(device->CountCalls(plGfxCallKind::ReleaseBuffer), 0u); // suspended once only
    ASSERT_EQ(qdTestLog::Events().size(), 1u);
    ASSERT_NE(vb->device[0], 0u);
    EXPECT_EQ(std::memcmp(device->BufferData(vb->device[0])->data(), bytes, 32), 0);
    EXPECT_EQ(qdDisplay.deactivationSuspended, 0u);
    EXPECT_EQ(qdBeginFrame(), 1);
}

TEST_F(DisplayTest, QuitDuringTheWaitLeavesWithoutReset)
{
    qdDisplayHooks hooks = qdGetDisplayHooks();
    // The wait hook asks to quit on its first step, so the loss path leaves before any reset and
    // the next present does not present at all.
    hooks.waitStep = [] { qdSetDisplayQuit(1); };
    qdSetDisplayHooks(hooks);
    qdForceDeviceLost(5);
    qdPresentFrame(0, 0, 0, 127, 0);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Reset), 0u);
    EXPECT_TRUE(qdTestLog::Events().empty());
    device->ClearCalls();
    qdPresentFrame(0, 0, 0, 127, 0);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Present), 0u);
    // The quit request is cleared so later tests present normally.
    qdSetDisplayQuit(0);
}

// Resources are suspended by hand into the deactivation record while the stencil ref is 42; the
// later loss must use that record, not suspend again.
TEST_F(DisplayTest, DeactivationSuspendsOnceAndResumesFromItsRecord)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 2, 13, 0, nullptr, 0, 0), 1);
    qdSetRenderState(QD_RS_STENCIL_REF, 42, 0);
    qdSuspendDeviceForWindow(&qdDisplay.deactivationRecord);
    // Setting the flag tells the loss path the resources are already suspended, which is why no
    // buffer is released below.
    qdDisplay.deactivationSuspended = 1;
    // This value is set after the record was taken, so reading 42 afterwards proves the resume
    // took its states from the record.
    qdSetRenderState(QD_RS_STENCIL_REF, 1, 0);
    device->ClearCalls();
    qdForceDeviceLost(0);
    qdPresentFrame(0, 0, 0, 127, 0);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::ReleaseBuffer), 0u);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::CreateVertexBuffer), 3u); // with the particle quad's
    EXPECT_EQ(qdDisplay.deactivationSuspended, 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_STENCIL_REF, nullptr), 42u);
    EXPECT_EQ(qdTestLog::Events().size(), 1u);
}

// A state locked before the loss stays locked, and its value reaches the new device.
TEST_F(DisplayTest, LockedStatesReachTheDeviceAfterAReset)
{
    qdSetRenderState(QD_RS_BLEND, 1, 0);
    qdLockRenderState(QD_RS_BLEND);
    qdForceDeviceLost(0);
    qdPresentFrame(0, 0, 0, 127, 0);
    EXPECT_TRUE(qdIsRenderStateLocked(QD_RS_BLEND));
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_BLEND, nullptr), 1u);
    EXPECT_EQ(device->GetRenderState(plGfxRs::AlphaBlendEnable), 1u);
    // Unlocked so later tests can change the blend state.
    qdUnlockRenderState(QD_RS_BLEND);
}

// A single reset, with no reopen, applies the new size to the display, the device parameters and
// the screen width.
TEST_F(DisplayTest, ModeChangeResetsInPlace)
{
    ASSERT_EQ(qdChangeDisplayMode(800, 600, 0, 0), 1);
    EXPECT_EQ(qdDisplay.width, 800);
    EXPECT_EQ(device->Params().width, 800u);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Reset), 1u);
    EXPECT_EQ(qdTestLog::Events().size(), 1u);
    EXPECT_EQ(qdDisplay.screen.screenWidth, 800.0f);
}

class OpeningTest : public NullDisplayTest
{
  protected:
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        // Each opening test starts from a closed display and opens its own through `Open`.
        qdCloseDisplay(1);
    }

    // Opens on a fresh null device prepared by `prepare`.
    int Open(uint16_t w, uint16_t h, uint8_t colour, uint8_t depth, uint32_t flags,
             void (*prepare)(plGfxNullDevice&))
    {
        qdInitDisplay();
        qdSetDisplayBackend(plGfxBackend::Null);
        // The device object must exist before `prepare` sets its failure knobs, and `prepare` must
        // run before `qdOpenDisplay` creates the device.
        qdGetDesktopSize(nullptr, nullptr); // creates the device object
        device = static_cast<plGfxNullDevice*>(qdGetDevice());
        prepare(*device);
        return qdOpenDisplay(w, h, colour, depth, flags);
    }
};

// Each three failed creates move one rung down the ladder: three leave 16/16 at full width, six
// drop to 1024 wide at 32/16, and nine to 16/16 at 1024.
TEST_F(OpeningTest, FullScreenFormatsAndTheBitDepthLadder)
{
    struct Case
    {
        const char* name;
        uint8_t colour, depth;
        uint32_t failCreates;
        uint8_t colourAfter, depthAfter;
        uint16_t widthAfter;
        plGfxFormat backFormat;
    } cases[] = {
        {"32-bit picks X8R8G8B8", 32, 24, 0, 32, 24, 1280, plGfxFormat::X8R8G8B8},
        {"16-bit picks R5G6B5", 16, 16, 0, 16, 16, 1280, plGfxFormat::R5G6B5},
        // No 24-bit modes are offered, so 24/24 is passed over for 16/16.
        {"32/32 steps down to 16/16", 32, 32, 3, 16, 16, 1280, plGfxFormat::R5G6B5},
        {"then a smaller mode", 32, 32, 6, 32, 16, 1024, plGfxFormat::X8R8G8B8},
        {"then bits again", 32, 32, 9, 16, 16, 1024, plGfxFormat::R5G6B5},
    };
    for (const Case& c : cases)
    {
        // `Open` takes a plain function pointer, so the lambda cannot capture; the case's count
        // reaches it through this static instead.
        static uint32_t fail;
        fail = c.failCreates;
        ASSERT_EQ(Open(1280, 960, c.colour, c.depth, 0, [](plGfxNullDevice& d) { d.failCreates = fail; }), 1)
            << c.name;
        EXPECT_EQ(qdDisplay.colourBits, c.colourAfter) << c.name;
        EXPECT_EQ(qdDisplay.depthBits, c.depthAfter) << c.name;
        EXPECT_EQ(qdDisplay.width, c.widthAfter) << c.name;
        if (c.backFormat != plGfxFormat::Unknown)
        {
            EXPECT_EQ(device->Params().backFormat, c.backFormat) << c.name;
        }
        qdCloseDisplay(1);
    }
}

// A driver without a display offers its desktop mode (and maybe an empty one); a full-screen
// request for another size walks the ladder down to it, every failed step is logged, and when no
// full-screen mode fits at all a window of the size asked for opens instead.
TEST_F(OpeningTest, FullScreenWithDestinationAlphaOnADesktopOnlyDriver)
{
    struct Case
    {
        const char* name;
        uint16_t width, height;
        bool desktopMode; // the 1024x768 desktop mode is listed (an empty mode always is)
        uint16_t widthAfter, heightAfter;
        bool windowedAfter;
        std::vector<std::string> logged;
    };
    // The common tail of each per-mode creation failure logged below.
    const std::string noAlpha = " full-screen mode of 32 colour bits with destination alpha";
    const Case cases[] = {
        {"the desktop size opens at once", 1024, 768, true, 1024, 768, false, {}},
        {"a larger size steps down to the desktop mode",
         1920,
         1080,
         true,
         1024,
         768,
         false,
         {"qdCreateDevice: adapter 0 has no 1920x1080" + noAlpha}},
        {"a size with no mode at or below it opens a window",
         800,
         600,
         true,
         800,
         600,
         true,
         {"qdCreateDevice: adapter 0 has no 800x600" + noAlpha,
          "qdOpenDisplay: no device for 800x600, 32 colour and 24 depth bits, flags 0x20000040",
          "qdOpenDisplay: full screen at 800x600 failed, opening a window instead"}},
        {"an empty mode is never opened",
         1024,
         768,
         false,
         1024,
         768,
         true,
         {"qdCreateDevice: adapter 0 has no 1024x768" + noAlpha,
          "qdOpenDisplay: full screen at 1024x768 failed, opening a window instead"}},
    };
    for (const Case& c : cases)
    {
        // Static for the same reason as above: the prepare lambda has no captures.
        static bool desktopMode;
        desktopMode = c.desktopMode;
        // The log goes to stderr and is captured so the expected lines can be searched for.
        testing::internal::CaptureStderr();
        int opened = Open(
            c.width, c.height, 32, 24, QD_DISPLAY_DEST_ALPHA | QD_DISPLAY_MSAA_2,
            [](plGfxNullDevice& d)
            {
                d.desktop = {1024, 768, 0, plGfxFormat::X8R8G8B8};
                // The two 0x0 modes are always listed; the 1024x768 desktop mode is added in three
                // formats only when the case asks for it.
                d.modes = {{0, 0, 0, plGfxFormat::X8R8G8B8}, {0, 0, 0, plGfxFormat::A8R8G8B8}};
                if (desktopMode)
                    for (plGfxFormat f : {plGfxFormat::X8R8G8B8, plGfxFormat::A8R8G8B8, plGfxFormat::R5G6B5})
                        d.modes.push_back({1024, 768, 0, f});
            });
        std::string log = testing::internal::GetCapturedStderr();
        ASSERT_EQ(opened, 1) << c.name << "\n" << log;
        for (const std::string& line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << line << "\n" << log;
        if (c.logged.empty())
        {
            // A case that expects no log also requires that no `qdCreateDevice` line at all was
            // written.
            EXPECT_EQ(log.find("qdCreateDevice"), std::string::npos) << c.name << "\n" << log;
        }
        for (const plGfxCall& call : device->calls)
        {
            if (call.kind == plGfxCallKind::Create)
            {
                // Fields `d` and `e` of a create call must be non-zero, so the empty modes are
                // never used to create a device.
                EXPECT_TRUE(call.d > 0 && call.e > 0) << c.name << ": a device of no size";
            }
        }
        EXPECT_EQ(qdDisplay.width, c.widthAfter) << c.name;
        EXPECT_EQ(qdDisplay.height, c.heightAfter) << c.name;
        EXPECT_EQ(qdDisplay.colourBits, 32) << c.name;
        // Destination alpha makes every case create an A8R8G8B8 back buffer, whether it ends full
        // screen or windowed.
        EXPECT_EQ(device->Params().backFormat, plGfxFormat::A8R8G8B8) << c.name;
        EXPECT_EQ(device->Params().windowed, c.windowedAfter) << c.name;
        // The window's full-screen flag must always be the opposite of the device's windowed
        // parameter.
        EXPECT_EQ(device->Window().fullScreen, !c.windowedAfter) << c.name;
        qdCloseDisplay(1);
    }
}

TEST_F(OpeningTest, ExhaustedLadderFailsAndReferenceIsTried)
{
    // With every create failing and `QD_DISPLAY_NO_MODE_FALLBACK`, the open fails and leaves the
    // display closed.
    EXPECT_EQ(Open(1280, 960, 16, 16, QD_DISPLAY_NO_MODE_FALLBACK,
                   [](plGfxNullDevice& d) { d.failCreates = 1000; }),
              0);
    EXPECT_FALSE(qdIsDisplayOpen());
    // With three creates failing, a windowed open that keeps its depths still succeeds, and it
    // ends on the reference device type.
    EXPECT_EQ(Open(640, 480, 32, 24,
                   QD_DISPLAY_WINDOWED | QD_DISPLAY_KEEP_DEPTHS | QD_DISPLAY_NO_MODE_FALLBACK,
                   [](plGfxNullDevice& d) { d.failCreates = 3; }),
              1);
    EXPECT_EQ(qdDisplay.referenceDevice, 1u);
    EXPECT_EQ(device->CreatedType(), plGfxDeviceType::Reference);
}

TEST_F(OpeningTest, MultisamplingFallsBack)
{
    // With a support mask of `1u << 2`, a 4-sample request falls back to 2 samples, a discard swap
    // and a back buffer that cannot be locked.
    ASSERT_EQ(Open(640, 480, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_MSAA_4,
                   [](plGfxNullDevice& d) { d.multiSampleSupport = 1u << 2; }),
              1);
    EXPECT_EQ(qdDisplay.flags & (QD_DISPLAY_MSAA_4 | QD_DISPLAY_MSAA_2), QD_DISPLAY_MSAA_2);
    EXPECT_EQ(device->Params().multiSamples, 2u);
    EXPECT_EQ(device->Params().swapEffect, plGfxSwapEffect::Discard);
    EXPECT_FALSE(device->Params().lockableBackBuffer);
    qdCloseDisplay(1);
    // With no multisampling supported, the open still succeeds, using 0 samples and a copy swap.
    ASSERT_EQ(Open(640, 480, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_MSAA_4,
                   [](plGfxNullDevice& d) { d.multiSampleSupport = 0; }),
              1);
    EXPECT_EQ(device->Params().multiSamples, 0u);
    EXPECT_EQ(device->Params().swapEffect, plGfxSwapEffect::Copy);
}

TEST_F(OpeningTest, WindowScaleAndOptions)
{
    struct Case
    {
        float scale;
        int32_t clientWidth;
    } cases[] = {{1.5f, 960}, {20.0f, 640}, {0.05f, 640}, {1.0f, 640}};
    for (const Case& c : cases)
    {
        // The last two options make the window borderless and of fixed size, as checked below for
        // every scale.
        qdSetWindowOptions(10, 20, c.scale, 640, 480, 1, 1);
        ASSERT_EQ(Open(640, 480, 32, 24, QD_DISPLAY_WINDOWED, [](plGfxNullDevice&) {}), 1);
        EXPECT_EQ(device->Window().clientWidth, c.clientWidth) << c.scale;
        EXPECT_TRUE(device->Window().borderless);
        EXPECT_TRUE(device->Window().fixedSize);
        EXPECT_EQ(qdDisplayParams.clientRect[2], c.clientWidth);
        qdCloseDisplay(1);
    }
}

namespace
{
void Log(const char* what)
{
    // The same event list records the display's `_Resume`, so hook calls and the resume can be
    // ordered against each other.
    qdTestLog::Events().push_back(what);
}
} // namespace

// Hooks are registered in one order (timers, textures, targets, queries), yet suspends and resumes
// run as targets, textures, queries, timers, and `_Resume` comes last.
TEST_F(DisplayTest, FamiliesSuspendAndResumeInTheFixedOrder)
{
    qdSetDeviceFamilyHooks(QD_FAMILY_GPU_TIMERS,
                           {[] { Log("suspend timers"); }, [] { Log("resume timers"); }});
    qdSetDeviceFamilyHooks(QD_FAMILY_TEXTURES,
                           {[] { Log("suspend textures"); }, [] { Log("resume textures"); }});
    qdSetDeviceFamilyHooks(QD_FAMILY_RENDER_TARGETS,
                           {[] { Log("suspend targets"); }, [] { Log("resume targets"); }});
    qdSetDeviceFamilyHooks(QD_FAMILY_OCCLUSION_QUERIES,
                           {[] { Log("suspend queries"); }, [] { Log("resume queries"); }});
    // "replaced" is not in the expected list, so this hook is never called during the loss cycle.
    qdSetDeviceFamilyHooks(QD_FAMILY_VERTEX_BUFFERS, {[] { Log("replaced"); }, nullptr}); // the display's own
    qdForceDeviceLost(1);
    qdPresentFrame(0, 0, 0, 127, 0);
    const std::vector<std::string> expected = {"suspend targets", "suspend textures", "suspend queries",
                                               "suspend timers",  "resume targets",   "resume textures",
                                               "resume queries",  "resume timers",    "_Resume"};
    EXPECT_EQ(qdTestLog::Events(), expected);
    // The display's own families come back for the tests after this one.
    qdSetDeviceFamilyHooks(QD_FAMILY_RENDER_TARGETS, {qdSuspendRenderTargets, qdResumeRenderTargets});
    qdSetDeviceFamilyHooks(QD_FAMILY_TEXTURES, {qdSuspendTextures, qdResumeTextures});
    qdSetDeviceFamilyHooks(QD_FAMILY_OCCLUSION_QUERIES, {qdSuspendOcclusionQueries, qdResumeOcclusionQueries});
    qdSetDeviceFamilyHooks(QD_FAMILY_GPU_TIMERS, {qdSuspendGpuTimers, qdResumeGpuTimers});
}

TEST(DisplayHeadless, NoDisplayFlagRunsOnTheNullDevice)
{
    // Without the fixture, the hooks, params and backend are set up by hand; the OpenGL backend is
    // chosen so the test can check that `QD_DISPLAY_NONE` overrides it.
    qdResetDisplayHooks(); // the kernel's events, updates and deferred calls
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdDisplayParams = DisplayParams{};
    qdInitDisplay();
    ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED | QD_DISPLAY_NONE), 1);
    EXPECT_EQ(qdGetDevice()->Backend(), plGfxBackend::Null);
    EXPECT_EQ(qdBeginFrame(), 1);
    EXPECT_EQ(qdEndScene(), 0);
    qdPresentFrame(0, 0, 0, 127, 0);
    // The counter starts from this fresh init, so one present reads 1.
    EXPECT_EQ(qdGetFrameCounter(), 1u);

    // "_Resume" reaches the kernel's event clients.
    static int resumes;
    // Static so the capture-less callback can count into it.
    resumes = 0;
    EventClient* client = qkAddEventClientCallback(
        "_Resume", [](const char*, const char*, const void*, void*) { ++resumes; }, nullptr, 1);
    ASSERT_NE(client, nullptr);
    qdForceDeviceLost(0);
    qdPresentFrame(0, 0, 0, 127, 0);
    EXPECT_EQ(resumes, 1);
    // The client is removed before shutdown so nothing later reaches the static counter.
    qkRemoveEventClient(&client);
    qdShutdownDisplay();
    EXPECT_EQ(qdGetDevice(), nullptr);
}

TEST_F(DisplayTest, FailedModeChangeResetKeepsResourcesSuspendedOnce)
{
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(qdCreateVertexBuffer(nullptr, &vb, 2, 13, QD_VB_SINGLE, nullptr, 0, 0), 1);
    uint8_t bytes[32] = {4, 5, 6};
    qdVertexBufferWrite(vb, bytes, 32);
    device->failResets = true;
    // With resets failing, the mode change returns 0, raises no event and leaves the resources
    // suspended; the retry must resume them exactly once.
    EXPECT_EQ(qdChangeDisplayMode(800, 600, 0, 0), 0);
    EXPECT_TRUE(qdTestLog::Events().empty());
    EXPECT_EQ(qdDisplay.deactivationSuspended, 1u);
    device->failResets = false;
    ASSERT_EQ(qdChangeDisplayMode(800, 600, 0, 0), 1);
    EXPECT_EQ(qdDisplay.deactivationSuspended, 0u);
    ASSERT_EQ(qdTestLog::Events().size(), 1u);
    ASSERT_NE(vb->device[0], 0u);
    EXPECT_EQ(std::memcmp(device->BufferData(vb->device[0])->data(), bytes, 32), 0);
    device->ClearCalls();
    qdPresentFrame(1, 2, 3, 127, 0);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::Clear), 1u); // frames clear again
}
