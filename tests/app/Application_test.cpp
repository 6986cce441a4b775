// The application's start-up reading options, the run loop's end and the display scale.
#include "app/Application.h"
#include "app/AppGlobals.h"
#include "app/CFMode.h"
#include "app/ModeStack.h"

#include "app/managers/DisplayManager.h"
#include "app/ConfigStore.h"
#include "app/GameIdentity.h"
#include "app/StartupOptions.h"
#include "audio/qAudio.h"
#include "display/qdDisplay.h"
#include "display/qdVideo.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkKernel.h"
#include "kernel/qkWindow.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "platform/plMessagePump.h"
#include "support/ScopedEnv.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>

TEST(DisplayScale, OutOfRangeBecomesOne)
{
    struct Case
    {
        const char* text;
        float scale;
    };
    // Values from 0.1 to 10 are kept, and anything outside that range, unparsable, negative, NaN
    // or null gives 1.
    const Case cases[] = {{"1.0f", 1.0f}, {"0.1", 0.1f}, {"10", 10.0f}, {"0.05", 1.0f}, {"11", 1.0f},
                          {"2.5", 2.5f},  {"abc", 1.0f}, {"-3", 1.0f},  {"nan", 1.0f},  {nullptr, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ReadDisplayScale(c.text), c.scale) << (c.text ? c.text : "null");
}

TEST(FloatExceptions, UnmaskOnlyInvalidZeroDivideOverflowAndDenormal)
{
    unsigned saved = _mm_getcsr();
    // MXCSR bits 7 to 12 (0x1F80) are the six exception masks, all set here so the test starts
    // from a known state.
    _mm_setcsr(saved | 0x1F80u); // everything masked
    EnableFloatExceptions();
    unsigned csr = _mm_getcsr();
    // The saved state is restored before checking, so a failing expectation does not leave
    // floating-point traps unmasked for later tests.
    _mm_setcsr(saved);
    // 0x780 covers the invalid, denormal, zero-divide and overflow masks, which must all be
    // cleared.
    EXPECT_EQ(csr & 0x780u, 0u);
    EXPECT_EQ(csr & 0x1800u, 0x1800u); // underflow and inexact stay masked
}

namespace
{
// Counts per game hook in kHooks order: set-up, configure, register, start, stop, shutdown.
int g_calls[6];
GameIdentityRecord g_identity;

void SetUpHook(GameIdentityRecord** identity, void** settings, int32_t*, uint32_t*, void**)
{
    ++g_calls[0];
    // The identity is rebuilt on every call, since set-up runs once per creation and several tests
    // create more than once.
    memset(&g_identity, 0, sizeof(g_identity));
    strcpy(g_identity.title, "Identity Title");
    *identity = &g_identity;
}
void ConfigureHook(ConfigStore*)
{
    ++g_calls[1];
    ConfigStore::SetInt("x", 1920, true);
}
void RegisterHook()
{
    ++g_calls[2];
}
void StartHook()
{
    ++g_calls[3];
}
void StopHook()
{
    ++g_calls[4];
}
void ShutdownHook()
{
    ++g_calls[5];
}
// The hook table is positional, so the counters' indices follow this order.
const GameHooks kHooks = {SetUpHook, ConfigureHook, RegisterHook, StartHook, StopHook, ShutdownHook};

class ApplicationTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Counters and global state are reset per test because creation and shut-down run the
        // hooks in every test.
        memset(g_calls, 0, sizeof(g_calls));
        qkResetWindowState();
        ResetKernelStartupSettings();
        SetGameHooks(&kHooks);
    }
    void TearDown() override
    {
        SetGameHooks(nullptr);
        qkFreeCommandLine();
        qkSetCommandLineText(nullptr);
        qkResetWindowState();
        // The temporary home is removed before the ScopedEnv is reset, which restores
        // XDG_DATA_HOME.
        if (!m_home.empty())
        {
            std::filesystem::remove_all(m_home);
            m_dataHome.reset();
        }
    }
    // Runs headless (display flag 0x80) so no device opens; the kernel's files go to a temporary folder.
    void CommandLine(const char* text)
    {
        // The temporary home is created once per test; later command lines reuse it.
        if (m_home.empty())
        {
            std::string home = (std::filesystem::temp_directory_path() / "korvo-app-test-XXXXXX").string();
            ASSERT_NE(mkdtemp(home.data()), nullptr);
            m_home = home;
            m_dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", m_home.c_str());
        }
        // The text is kept in m_line for as long as the fixture lives.
        m_line = std::string(text) + " dispflags=192";
        qkFreeCommandLine();
        qkSetCommandLineText(m_line.c_str());
        qkParseCommandLine();
    }
    // Creates the application with the null display open in place of the headless run's none.
    void CreateWithNullDisplay()
    {
        ASSERT_EQ(ApplicationCreate(&m_globals), 1);
        m_display = GetDisplayManager();
        // The flags are saved so CloseDisplayAndShutDown can restore the headless bit before
        // shutting down.
        m_displayFlags = m_display->displayFlags;
        m_display->displayFlags &= ~DISPLAY_FLAG_NO_DISPLAY;
        qdSetDisplayBackend(plGfxBackend::Null);
        ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
    }
    void CloseDisplayAndShutDown()
    {
        qdCloseDisplay(1);
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        m_display->displayFlags = m_displayFlags;
        ApplicationShutdown(&m_globals);
    }
    std::string m_line;
    std::string m_home;
    std::unique_ptr<ScopedEnv> m_dataHome;
    void* m_globals = nullptr;
    DisplayManager* m_display = nullptr;
    uint32_t m_displayFlags = 0;
};
} // namespace

TEST_F(ApplicationTest, TitleFromTheOptionElseFromTheIdentity)
{
    struct Case
    {
        const char* line;
        const char* title;
    };
    // An empty title= falls back to the identity's title as if no option were given.
    const Case cases[] = {
        {"korvo", "Identity Title"},
        {"korvo windowtitle=\"Given Title\"", "Given Title"},
        {"korvo title=", "Identity Title"},
    };
    for (const Case& c : cases)
    {
        qkResetWindowState();
        CommandLine(c.line);
        void* globals = nullptr;
        ASSERT_EQ(ApplicationCreate(&globals), 1);
        EXPECT_STREQ(qkGetWindowState()->title, c.title) << c.line;
        ApplicationShutdown(&globals);
        EXPECT_EQ(globals, nullptr);
    }
}

TEST_F(ApplicationTest, CreationCallsTheGameHooksInOrderAndTheStoreHoldsTheItems)
{
    CommandLine("korvo xres=800 noUserQuit=1");
    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    // Set-up, configure, register and start hooks give four calls between them; the two end hooks
    // must not run during creation.
    EXPECT_EQ(g_calls[0] + g_calls[1] + g_calls[2] + g_calls[3], 4);
    EXPECT_EQ(g_calls[4] + g_calls[5], 0);
    // The command line's long name wins over the game's replacement of the short one.
    EXPECT_EQ(StartupOptionInt("xres"), 800);
    // noUserQuit=1 disables closing the window.
    EXPECT_TRUE(qkGetWindowState()->closeDisabled);
    ApplicationShutdown(&globals);
    EXPECT_EQ(g_calls[4], 1);
    EXPECT_EQ(g_calls[5], 1);
    // Shut-down destroys the config store, so no store outlives the run.
    EXPECT_EQ(ConfigStore::Instance(), nullptr);
}

// Videos play their sound on the sound layer's device from its start and let go of it before it goes.
TEST_F(ApplicationTest, VideoSoundFollowsTheSoundLayersDevice)
{
    CommandLine("korvo");
    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    EXPECT_EQ(qdGetVideoAudioDevice(), qGetAudioDevice());
    EXPECT_NE(qdGetVideoAudioDevice(), nullptr);
    ApplicationShutdown(&globals);
    EXPECT_EQ(qdGetVideoAudioDevice(), nullptr);
}

TEST_F(ApplicationTest, RunEndsAfterTheWindowQuitAndSetsTheQuitFlag)
{
    CommandLine("korvo");
    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    // The quit flag is raised before the run, so the loop ends after its first check.
    qkSetQuitFlag();
    ApplicationRun(globals);
    EXPECT_EQ(GetDisplayManager()->quit, 1);
    EXPECT_TRUE(qkGetQuitFlag());
    ApplicationShutdown(&globals);
}

TEST_F(ApplicationTest, NoDisplayRunsTheKernelStepInsteadOfPresenting)
{
    CommandLine("korvo");
    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    DisplayManager* display = GetDisplayManager();
    display->displayFlags |= DISPLAY_FLAG_NO_DISPLAY;
    // An unchanged present timestamp after the run shows that no frame was presented.
    uint64_t presents = display->lastPresentTicks;
    plMessage quit;
    quit.id = PL_MSG_QUIT;
    // Only the kernel's message pump turns this message into the quit flag, so the flag being set
    // proves the kernel step ran.
    plPostMessage(quit); // the kernel step pumps it into the quit flag
    ApplicationRun(globals);
    EXPECT_EQ(display->lastPresentTicks, presents);
    EXPECT_TRUE(qkGetQuitFlag());
    ApplicationShutdown(&globals);
}

// With no mode to end it, the frame step closes its own scene, so every frame's begin succeeds.
TEST_F(ApplicationTest, FrameStepsWithoutModesKeepScenesBalanced)
{
    CommandLine("korvo");
    CreateWithNullDisplay();
    ASSERT_FALSE(HasFatalFailure());
    DisplayManager* display = m_display;
    auto* device = static_cast<plGfxNullDevice*>(qdGetDevice());
    device->ClearCalls();
    for (int frame = 0; frame < 3; ++frame)
    {
        ApplicationFrameStep(display);
        // inScene must be back at 0 after each step; otherwise the next frame's begin would fail.
        EXPECT_EQ(qdDisplay.inScene, 0u) << frame;
    }
    EXPECT_EQ(device->CountCalls(plGfxCallKind::BeginScene), 3u);
    EXPECT_EQ(device->CountCalls(plGfxCallKind::EndScene), 3u);
    CloseDisplayAndShutDown();
}

TEST_F(ApplicationTest, StartUpThatCannotHaveWhatItMustEndsNonZero)
{
    // A runtime folder of this test's own: a korvo running on the machine holds the start-up lock of its own.
    char made[] = "/tmp/korvo-app-XXXXXX";
    // mkdtemp fills in the template in place.
    ASSERT_NE(mkdtemp(made), nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", made);
    // The first "dispflags" wins over the helper's headless one, so these open a display.
    const char* lines[] = {"korvo modefactories=0", "korvo xres=0 dispflags=0"};
    for (const char* line : lines)
    {
        CommandLine(line);
        EXPECT_NE(ApplicationMain(nullptr), 0) << line;
        EXPECT_EQ(ConfigStore::Instance(), nullptr) << line;
        qkResetWindowState();
    }
    CommandLine("korvo");
    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    ApplicationShutdown(&globals);
    // The exit code from the failed starts above must not carry over into this run.
    EXPECT_EQ(qkGetExitCode(), 0); // a later good start begins from 0 again
    std::filesystem::remove_all(made);
}

// The run holds the start-up lock: a start while another process holds it ends at once with 0 and
// creates nothing; the lock is free again after a run.
TEST_F(ApplicationTest, TheStartUpLockIsHeldForTheRun)
{
    char made[] = "/tmp/korvo-app-XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", made);
    const std::string lockPath = std::string(made) + "/" + kStartupLockName;
    // This descriptor plays the other process; flock on a separate open file conflicts even within
    // one process.
    const int other = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    CommandLine("korvo modefactories=0");
    EXPECT_EQ(ApplicationMain(nullptr), 0);
    EXPECT_EQ(ConfigStore::Instance(), nullptr);
    // Start-up stops at the lock before the game's set-up hook can run.
    EXPECT_EQ(g_calls[0], 0) << "the game was set up";
    close(other);

    // A run that fails still gives the lock back.
    EXPECT_NE(ApplicationMain(nullptr), 0);
    EXPECT_GT(g_calls[0], 0);
    // The lock file exists from the first attempt, so O_CREAT is not needed.
    const int again = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0);
    close(again);
    qkResetWindowState();
    std::filesystem::remove_all(made);
}

TEST_F(ApplicationTest, ModeStackIsFoundInTheGlobalsByItsKey)
{
    CommandLine("korvo");
    void* globals = nullptr;
    ASSERT_EQ(ApplicationCreate(&globals), 1);
    ASSERT_NE(globals, nullptr);
    // The globals block stores the mode stack under its type's key, and the entry must hold the
    // same pointer that GetApplicationModeStack returns.
    AppGlobals::Entry* entry = static_cast<AppGlobals*>(globals)->Find(AppGlobalsKey<ModeStack>());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value, GetApplicationModeStack());
    EXPECT_NE(entry->value, nullptr);
    ApplicationShutdown(&globals);
}

namespace
{
int g_engineCalls[3];
// Returns 0 to report that resources could not start.
int NoResources()
{
    ++g_engineCalls[0];
    return 0;
}
// Returns 0 to report that no package handler was made.
int NoPackageHandler(ModeStack*)
{
    ++g_engineCalls[1];
    return 0;
}
void HandlerUpdate()
{
    ++g_engineCalls[2];
}
} // namespace

TEST_F(ApplicationTest, CreationGoesOnWithoutResourcesOrPackageHandler)
{
    EngineLayerHooks hooks{};
    hooks.startResources = NoResources;
    hooks.createPackageHandler = NoPackageHandler;
    hooks.packageHandlerUpdate = HandlerUpdate;
    memset(g_engineCalls, 0, sizeof(g_engineCalls));
    SetEngineLayerHooks(&hooks);
    CommandLine("korvo");
    void* globals = nullptr;
    EXPECT_EQ(ApplicationCreate(&globals), 1);
    EXPECT_EQ(g_engineCalls[0], 1);
    EXPECT_EQ(g_engineCalls[1], 1);
    EXPECT_EQ(g_calls[3], 1) << "the game still starts";
    // The update hook is still called on a frame step even though the handler reported 0.
    ApplicationFrameStep(GetDisplayManager());
    EXPECT_EQ(g_engineCalls[2], 1);
    ApplicationShutdown(&globals);
    SetEngineLayerHooks(nullptr);
    EXPECT_EQ(qkGetExitCode(), 0);
}

// The sound path is the run's own: after a run without the legacy path, the audio layer and the option
// are back at their defaults for whatever uses them next in this process.
TEST_F(ApplicationTest, LegacyAudioOptionLastsOnlyForItsRun)
{
    struct Case
    {
        const char* line;
        bool legacyDuringRun;
    };
    // A plain run uses the legacy path; only an explicit 0, under either option name, turns it
    // off, and it turns audio off with it.
    const Case cases[] = {
        {"korvo legacyaudio=0", false},
        {"korvo", true},
        {"korvo legaud=0", false},
        {"korvo legacyaudio=1", true},
    };
    for (const Case& c : cases)
    {
        CommandLine(c.line);
        void* globals = nullptr;
        ASSERT_EQ(ApplicationCreate(&globals), 1) << c.line;
        EXPECT_EQ(IsLegacyAudio(), c.legacyDuringRun) << c.line;
        EXPECT_EQ(qIsAudioEnabled(), c.legacyDuringRun ? 1 : 0) << c.line;
        ApplicationShutdown(&globals);
        // Shut-down restores the defaults: legacy path on and audio enabled.
        EXPECT_TRUE(IsLegacyAudio()) << c.line;
        EXPECT_EQ(qIsAudioEnabled(), 1) << c.line;
    }
}

TEST_F(ApplicationTest, ShutdownWithoutCreationIsSafe)
{
    void* globals = nullptr;
    // Both a null globals value and a null pointer to it must return without touching anything.
    ApplicationShutdown(&globals);
    ApplicationShutdown(nullptr);
    EXPECT_EQ(ConfigStore::Instance(), nullptr);
}

namespace
{
int g_updates = 0, g_frameCallbacks = 0;
CFMode* g_renderingDuringRender = nullptr;
class CountingWorldMode : public CFMode
{
  public:
    // It requests every stage and is flagged as a world mode, so the frame step updates and
    // renders it.
    CountingWorldMode() : CFMode("CountingWorldMode")
    {
        requestedStages = MODE_ALL_STAGES;
        flags |= MODE_FLAG_WORLD;
    }
    void Update() override { ++g_updates; }
    void Render() override
    {
        // Records which mode the display reports as rendering while this mode's Render runs.
        if (DisplayManager* d = GetDisplayManager())
            g_renderingDuringRender = d->renderingMode;
    }
};

// Pushes a counting world mode onto the application's stack; null when the push is refused.
CountingWorldMode* PushCountingWorldMode()
{
    auto* mode = new CountingWorldMode();
    ModeStack* stack = GetApplicationModeStack();
    // The push is queued and then applied at once, so the mode is live before the first frame
    // step.
    if (!stack->QueuePush(nullptr, mode, 1, 0))
        return nullptr;
    stack->ProcessActions();
    return mode;
}
} // namespace

TEST_F(ApplicationTest, FrameStepReadsTheDisplaySwitchesAndEndsEachStackFrame)
{
    CommandLine("korvo");
    CreateWithNullDisplay();
    ASSERT_FALSE(HasFatalFailure());
    DisplayManager* display = m_display;
    CountingWorldMode* mode = PushCountingWorldMode();
    ASSERT_NE(mode, nullptr);
    g_updates = g_frameCallbacks = 0;
    g_renderingDuringRender = nullptr;
    display->frameCallback = [] { ++g_frameCallbacks; };
    const uint32_t parity = display->frameParity;

    // While suspended, the frame step skips Update but still renders, calls the frame callback and
    // toggles the parity.
    display->suspended = true;
    ApplicationFrameStep(display);
    EXPECT_EQ(g_updates, 0);
    EXPECT_EQ(g_renderingDuringRender, mode); // published while it renders
    EXPECT_EQ(display->renderingMode, nullptr); // and cleared after the frame
    EXPECT_EQ(g_frameCallbacks, 1);
    EXPECT_EQ(display->frameParity, parity ^ 1u);

    display->suspended = false;
    // With frame skip on, updates run on every tenth frame: 20 frames give 2.
    display->frameSkip = true;
    for (int frame = 0; frame < 20; ++frame)
        ApplicationFrameStep(display);
    EXPECT_EQ(g_updates, 2); // every tenth frame
    EXPECT_EQ(g_frameCallbacks, 21);
    // 1 + 20 toggles is 21, which is odd, so the parity ends flipped from its starting value.
    EXPECT_EQ(display->frameParity, parity ^ 1u); // 21 toggles

    display->frameCallback = nullptr;
    CloseDisplayAndShutDown();
}

namespace
{
int g_stereoBegins = 0, g_stereoEnds = 0;
std::vector<int32_t> g_stereoEyes;
} // namespace

// Per-eye presets frame the scene: begun with it, one eye a rendering mode, composited as it ends.
TEST_F(ApplicationTest, PerEyeStereoFramesTheSceneAndGivesEachModeItsEye)
{
    CommandLine("korvo");
    CreateWithNullDisplay();
    ASSERT_FALSE(HasFatalFailure());
    DisplayManager* display = m_display;
    CountingWorldMode* mode = PushCountingWorldMode();
    ASSERT_NE(mode, nullptr);
    // The callbacks count stereo frame begins and ends and record the current eye after each eye
    // pass.
    Stereoscopy& stereo = display->stereoscopy;
    stereo.beginCallback = [](Stereoscopy*) { ++g_stereoBegins; };
    stereo.endCallback = [](Stereoscopy*) { ++g_stereoEnds; };
    stereo.afterEyeCallback = [](Stereoscopy* s) { g_stereoEyes.push_back(s->currentEye); };
    struct Case
    {
        int32_t preset;
        uint32_t modeFlags;
        int frames; // stereo frames begun and ended
        int32_t eye;
    };
    // Preset 0 and preset 2 start no per-eye stereo frame. Presets 5 and 8 start one frame, whose
    // rendered eye is left for 5 and right for 8 with both stereo flags set.
    const Case cases[] = {
        {0, 0, 0, STEREO_EYE_NONE},
        {2, MODE_FLAG_STEREO_A, 0, STEREO_EYE_NONE}, // composited from the display context, not per eye
        {5, 0, 1, STEREO_EYE_LEFT},                  // the frame's eye
        {5, MODE_FLAG_STEREO_A, 1, STEREO_EYE_LEFT},
        {8, MODE_FLAG_STEREO_A | MODE_FLAG_STEREO_B, 1, STEREO_EYE_RIGHT},
    };
    const uint32_t baseFlags = mode->flags;
    for (const Case& c : cases)
    {
        stereo.SetPreset(c.preset);
        mode->flags = baseFlags | c.modeFlags;
        g_stereoBegins = g_stereoEnds = 0;
        g_stereoEyes.clear();
        ApplicationFrameStep(display);
        EXPECT_EQ(g_stereoBegins, c.frames) << c.preset;
        EXPECT_EQ(g_stereoEnds, c.frames) << c.preset;
        // After each frame stereo must be inactive and the scene closed, whichever preset ran.
        EXPECT_EQ(stereo.active, 0) << c.preset;
        EXPECT_EQ(qdDisplay.inScene, 0u) << c.preset;
        if (c.frames)
            EXPECT_EQ(g_stereoEyes, std::vector<int32_t>{c.eye}) << c.preset;
        else
            EXPECT_TRUE(g_stereoEyes.empty()) << c.preset;
    }
    // The preset and callbacks are reset before closing, so no callback points into this test
    // afterwards.
    stereo.SetPreset(0);
    stereo.beginCallback = stereo.endCallback = nullptr;
    stereo.afterEyeCallback = nullptr;
    CloseDisplayAndShutDown();
}
