// The display manager's frame clock on a fake clock, its time-out and the headless opening.
#include "app/managers/DisplayManager.h"

#include "kernel/qkTimer.h"

namespace
{
// This fake tick counter replaces the manager's clock source, and only Frame advances it.
uint64_t g_fakeTicks = 0;
uint64_t DmFakeTicks()
{
    return g_fakeTicks;
}
} // namespace

// Ticks in nanoseconds for the clock's rate conversion; restored afterwards.
class DisplayClockTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The test saves the process's timer source and frequency here and puts them back in
        // TearDown, since the nanosecond source set below is process-wide.
        m_source = qkGetTimerSource();
        m_frequency = qkGetTickFrequency();
        qkSetTimerSource(QK_TIMER_PERFORMANCE_COUNTER, 1000000000ull);
        g_fakeTicks = 1000000000ull;
        display = CreateDisplayManager();
        display->getTicks = DmFakeTicks;
        // The manager's last reading matches the fake counter, so the first Frame measures only
        // the time it adds.
        display->currentTicks = g_fakeTicks;
        // With a minimum rate of 10 any frame is capped at 0.1 s, and with a target rate of 60 the
        // step counts are the time multiplied by 60.
        display->minimumRate = 10.0f;
        display->targetRate = 60.0f;
    }
    void TearDown() override
    {
        DestroyDisplayManager();
        qkSetTimerSource(m_source, m_frequency);
    }
    void Frame(double seconds)
    {
        // This converts seconds to nanosecond ticks rounded to the nearest tick; for example 0.02
        // s adds 20,000,000 ticks.
        g_fakeTicks += (uint64_t)(seconds * 1e9 + 0.5);
        display->UpdateFrameTime();
    }

    DisplayManager* display = nullptr;
    int m_source = 0;
    uint64_t m_frequency = 0;
};

TEST(DisplayManagerRates, TableOfFps30)
{
    FrameRateTable table;
    BuildFrameRateTable(30.0f, &table);
    // The expected rates are 60/n for n = 2 to 9: 30, 20, 15, 12, 10, 8.571, 7.5 and 6.667.
    const float expected[] = {30.0f, 20.0f, 15.0f, 12.0f, 10.0f, 8.571429f, 7.5f, 6.6666665f};
    ASSERT_EQ(table.count, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(table.rates[i], expected[i]) << i;
}

TEST_F(DisplayClockTest, ConstructionResetsTheClock)
{
    // A newly made manager starts with one step of 1/60 s, a zero frame counter, quit unset and
    // present set.
    EXPECT_FLOAT_EQ(FrameDeltaTime, 1.0f / 60.0f);
    EXPECT_EQ(FrameSteps, 1.0f);
    EXPECT_EQ(RealFrameSteps, 1.0f);
    EXPECT_EQ(FrameCounter, 0u);
    EXPECT_EQ(display->quit, 0);
    EXPECT_EQ(display->present, 1);
}

TEST_F(DisplayClockTest, FramesClampedScaledAndFixed)
{
    struct Case
    {
        double seconds;
        int32_t fixedStep;
        float scale; // 0: scaling off
        float delta;
        float real;
    };
    // The cases run in order on one clock. Half a second is over the 0.1 s cap, so the delta is
    // 0.1 while the real time stays 0.5. A zero-length frame keeps the previous real time and
    // takes the capped delta. A fixed step gives exactly 1/60. A time scale of 0.5 turns 0.02 s
    // into 0.01.
    const Case cases[] = {
        {0.02, 0, 0.0f, 0.02f, 0.02f},        {0.5, 0, 0.0f, 0.1f, 0.5f}, // slower than the minimum rate
        {0.0, 0, 0.0f, 0.1f, 0.5f}, // rate 0: real time kept, delta 1/minimum
        {0.02, 1, 0.0f, 1.0f / 60.0f, 0.02f}, {0.02, 0, 0.5f, 0.01f, 0.02f},
    };
    for (const Case& c : cases)
    {
        display->fixedStep = c.fixedStep;
        display->timeScaleEnabled = c.scale != 0.0f;
        display->timeScale = c.scale;
        Frame(c.seconds);
        EXPECT_NEAR(FrameDeltaTime, c.delta, 1e-6f) << c.seconds;
        EXPECT_NEAR(RealFrameTime, c.real, 1e-6f) << c.seconds;
        // The step counts follow each delta at the 60 Hz target: 0.1 s gives 6 steps, and 0.5 s
        // gives 30 real steps.
        EXPECT_NEAR(FrameSteps, FrameDeltaTime * 60.0f, 1e-5f);
        EXPECT_NEAR(RealFrameSteps, RealFrameTime * 60.0f, 1e-5f);
    }
    // Each of the five Frame calls is counted, including the zero-length one.
    EXPECT_EQ(FrameCounter, 5u);
}

TEST_F(DisplayClockTest, TimeoutQuitsOnTheFirstFramePastIt)
{
    display->timeout = 5;
    // Lowering the minimum rate to 0.5 raises the cap to 2 s, so the one-second frames below are
    // not clamped.
    display->minimumRate = 0.5f;
    // With a time-out of 5, five one-second frames leave quit unset; only the sixth frame, at 6 s,
    // sets it.
    for (int frame = 1; frame <= 5; ++frame)
    {
        Frame(1.0);
        EXPECT_EQ(display->quit, 0) << frame;
    }
    Frame(1.0);
    EXPECT_EQ(display->quit, 1);
}

TEST_F(DisplayClockTest, HeadlessOpensNothingAndSucceeds)
{
    // With the no-display flag set, OpenDisplay reports success and leaves the width as it was
    // set; SetDisplayMode still stores the new size, and halfHeight is 480 / 2 = 240.
    display->displayFlags = 64 | DISPLAY_FLAG_NO_DISPLAY;
    display->width = 320;
    EXPECT_EQ(display->OpenDisplay(nullptr), 1);
    EXPECT_EQ(display->width, 320);
    display->SetDisplayMode(640, 480, 1, 0);
    EXPECT_EQ(display->width, 640);
    EXPECT_EQ(display->halfHeight, 240.0f);
}

#include "app/ClassFactory.h"
#include "app/CFMode.h"
#include "app/ConfigStore.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/plMessage.h"

TEST(DisplayManagerLanguage, OptionThenSystemThenDefault)
{
    const int saved = qkGetLanguage();
    // The test keeps a copy of LC_ALL, since the pointer getenv returns may be invalidated once
    // setenv changes the variable; the locale is restored at the end.
    const char* savedLocale = getenv("LC_ALL");
    std::string keptLocale = savedLocale ? savedLocale : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // The German locale makes the system language a non-zero id, so the masks below can include
    // it.
    const int german = qkGetSystemLanguage();
    ASSERT_NE(german, 0);
    struct Case
    {
        const char* option;
        uint32_t mask;
        int expected;
    };
    // The cases check the order of preference. The option "F" maps to id 2, which is in the mask,
    // so id 2 is chosen. "it" is not in the mask, so the system's language is chosen when the mask
    // includes it and the default of 1 otherwise. An empty option falls back to the system's
    // language.
    const Case cases[] = {
        {"F", (1u << 2) | (1u << german), 2},       // named and supported, any case
        {"it", (1u << 2) | (1u << german), german}, // outside the mask: the system's
        {"it", 1u << 2, 1},                         // neither: the default
        {"", 1u << german, german},
    };
    for (const Case& c : cases)
    {
        // Each case builds a new store and a new manager, so no option or selection carries over
        // from the case before.
        ConfigStore::Create();
        ConfigStore::Set("language", c.option, true);
        DisplayManager* d = CreateDisplayManager();
        d->supportedLanguages = c.mask;
        d->defaultLanguage = 1;
        d->SelectLanguage();
        EXPECT_EQ(qkGetLanguage(), c.expected) << c.option << " " << c.mask;
        DestroyDisplayManager();
        ConfigStore::Destroy();
    }
    if (savedLocale)
        setenv("LC_ALL", keptLocale.c_str(), 1);
    else
        unsetenv("LC_ALL");
    qkSetLanguage(saved);
}

namespace
{
InputChannel* FindAnyChannel(const char* name)
{
    // The input maps form a ring. The walk stops when it comes back to the first map or reaches
    // null, and it returns the first channel with the name.
    InputMap* first = qiGetFirstMap();
    for (InputMap* m = first; m;)
    {
        if (InputChannel* c = qiFindChannel(m, name))
            return c;
        m = m->next;
        if (m == first)
            break;
    }
    return nullptr;
}
} // namespace

TEST(FullScreenToggle, QuitKeyFullScreenAndResizeMessages)
{
    CreateModeFactoryTable(8);
    RegisterFullScreenToggleMode();
    DisplayManager* d = CreateDisplayManager();
    d->displayFlags |= DISPLAY_FLAG_NO_DISPLAY;
    d->width = 640;
    d->height = 480;
    ClassFactoryEntry* entry = FindModeFactory(qkNameHash("CFMode_FullScreenToggle"));
    ASSERT_NE(entry, nullptr);
    // The entry's create function gives a mode holding one reference, which Release at the end
    // drops.
    auto* mode = static_cast<CFMode*>(entry->create(0, 0, nullptr, entry));
    EXPECT_TRUE(mode->flags & MODE_FLAG_KEEP_ON_POPALL);
    EXPECT_EQ(mode->requestedStages, 1u << MODE_STAGE_CONTROLLERS);
    EXPECT_EQ(mode->pauseGroups, 0u);
    EXPECT_EQ(mode->refCount, 1);
    mode->Activate(0);
    InputChannel* quit = FindAnyChannel("Quit");
    InputChannel* full = FindAnyChannel("Fullscreen");
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(full, nullptr);

    // A set value with a crossed edge looks like a fresh press. The mode quits on it only after
    // escapeToQuit has been turned on.
    quit->value = 1;
    quit->edge = QI_EDGE_CROSSED;
    mode->UpdateControllers(0);
    EXPECT_EQ(d->quit, 0); // escape-to-quit is off
    d->escapeToQuit = 1;
    mode->UpdateControllers(0);
    EXPECT_EQ(d->quit, 1);
    // The channels are cleared after each check, so the press does not carry into the next
    // UpdateControllers call.
    quit->value = 0;
    quit->edge = 0;

    d->quit = 0;
    full->value = 1;
    full->edge = QI_EDGE_CROSSED;
    mode->UpdateControllers(0);
    // Fullscreen toggles while headless at 640×480, and the width stays 640.
    EXPECT_EQ(d->width, 640); // toggled at the same size
    full->value = 0;
    full->edge = 0;

    // The window's size messages reach the manager through the kernel's resize callback.
    qkWindowResizeCallback callback = qkGetWindowState()->resizeCallback;
    ASSERT_NE(callback, nullptr);
    // For the maximised state (2) the size is taken from the rectangle, 810 − 10 = 800 by 620 − 20
    // = 600. The restored state (0) brings back the saved 640×480 instead.
    callback(PL_MSG_SIZE, 2, 10, 20, 810, 620); // maximised
    EXPECT_EQ(d->width, 800);
    EXPECT_EQ(d->height, 600);
    callback(PL_MSG_SIZE, 0, 10, 20, 810, 620); // restored: back to the saved size
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->halfHeight, 240.0f);
    // At the end of a size or move, the message's 1024×768 becomes the display size.
    callback(PL_MSG_EXITSIZEMOVE, 0, 0, 0, 1024, 768);
    EXPECT_EQ(d->width, 1024);

    mode->OnRemoved(0);
    mode->Release();
    DestroyDisplayManager();
    // Destroying the manager unhooks its resize callback from the kernel's window state.
    EXPECT_EQ(qkGetWindowState()->resizeCallback, nullptr);
    DestroyFactoryTables();
}

#include "display/qdBuffers.h"
#include "display/qdDisplay.h"
#include "platform/gfx/plGfxNullDevice.h"

TEST(DisplayManagerQuads, QuadIndexBufferOnTheNullDevice)
{
    ASSERT_EQ(qdInitDisplay(), 1);
    // The null backend records buffers in memory, so the index data can be read back without a
    // GPU.
    qdSetDisplayBackend(plGfxBackend::Null);
    ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
    DisplayManager* d = CreateDisplayManager();
    // Three quads take 18 16-bit indices, which is 36 bytes.
    ASSERT_EQ(d->CreateQuadIndexBuffer(3), 1);
    IndexBuffer* ib = d->quadIndexBuffer;
    ASSERT_NE(ib, nullptr);
    EXPECT_STREQ(ib->name, "_quadRendering");
    EXPECT_EQ(ib->count, 18u);
    EXPECT_EQ(ib->indexSize, 2u);
    auto* device = static_cast<plGfxNullDevice*>(qdGetDevice());
    const std::vector<uint8_t>* data = device->BufferData(ib->device[0]);
    ASSERT_NE(data, nullptr);
    ASSERT_GE(data->size(), 36u);
    // Quad q uses the vertices 4q to 4q+3 as two triangles: (4q, 4q+1, 4q+2) and (4q, 4q+2, 4q+3).
    const uint16_t expected[18] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(uint16_t((*data)[2 * i] | ((*data)[2 * i + 1] << 8)), expected[i]) << i;
    d->Shutdown(); // releases the buffer and closes the display
    EXPECT_EQ(d->quadIndexBuffer, nullptr);
    DestroyDisplayManager();
    // The default backend is put back for the tests that follow.
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdShutdownDisplay();
}

#include "audio/qsAudioStream.h"
#include "display/qdFont.h"

namespace
{
int32_t g_lightTableSize = -1;
int g_lightTableReleases = 0;
// These world hooks record the size of the light table that Init asks for and count how many times
// it is released.
void RecordLightTable(int32_t size)
{
    g_lightTableSize = size;
}
void RecordLightTableRelease()
{
    ++g_lightTableReleases;
}
} // namespace

TEST(DisplayManagerLifecycle, InitHandsOptionsOnAndShutdownCleansUp)
{
    const uint32_t savedFlags = qdDisplay.flags;
    ConfigStore::Create();
    // These options are read during Init and passed on to the font, audio stream and light-table
    // layers, which the checks below read back.
    ConfigStore::SetInt("dispflags", 64 | DISPLAY_FLAG_NO_DISPLAY, true);
    ConfigStore::SetInt("fontbuffersize", 100, true);
    ConfigStore::SetInt("ringbuffersize", 6, true);
    ConfigStore::SetInt("ringbufferthreshold", 2, true);
    ConfigStore::SetInt("maxnoofpotlights", 7, true);
    g_lightTableSize = -1;
    g_lightTableReleases = 0;
    SetDisplayWorldHooks({RecordLightTable, RecordLightTableRelease});
    DisplayManager* d = CreateDisplayManager();
    d->Init();
    EXPECT_EQ(qdGetFontBufferSize(), 100u);
    EXPECT_EQ(qsGetStreamRingBlocks(), 6u);
    EXPECT_EQ(g_lightTableSize, 7);
    EXPECT_TRUE(d->generatedNameLock.flags.load() & QK_LOCK_CREATED);
    EXPECT_TRUE(qdDisplay.flags & QD_DISPLAY_NONE); // the display layer sees the same flags
    // Each array gets one element, so there is capacity for Shutdown to free, which the zero
    // capacities below then prove.
    void* slot = d;
    ASSERT_TRUE(d->arrays[0].PushBack(slot));
    ASSERT_TRUE(d->arrays[1].PushBack(slot));

    d->Shutdown();
    EXPECT_EQ(g_lightTableReleases, 1);
    EXPECT_EQ(d->generatedNameLock.flags.load(), 0u);
    EXPECT_EQ(d->arrays[0].Capacity(), 0u);
    EXPECT_EQ(d->arrays[1].Capacity(), 0u);
    // A second release after Shutdown has nothing left to free and must not fail.
    d->Release(); // again: nothing left to free
    DestroyDisplayManager();

    // Values a ring cannot use leave the current ones.
    qsSetStreamRingBlocks(1, 1);
    EXPECT_EQ(qsGetStreamRingBlocks(), 6u);
    // The ring, font buffer, hooks and display flags are set back so that global state does not
    // leak into later tests.
    qsSetStreamRingBlocks(4, 3);
    qdSetFontBufferSize(int32_t(QD_TEXT_MAX_CHARS));
    SetDisplayWorldHooks({});
    ConfigStore::Destroy();
    qdDisplay.flags = savedFlags;
}

TEST(DisplayManagerPools, SharedVertexPoolsSizedFromTheirOptionsAndDrawn)
{
    ASSERT_EQ(qdInitDisplay(), 1);
    qdSetDisplayBackend(plGfxBackend::Null);
    ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
    DisplayManager* d = CreateDisplayManager();
    d->CreateRenderPools(200, 10000);
    EXPECT_EQ(d->pool2d.Capacity(), 200u);
    // With 24 bytes per 2D vertex and 36 per 3D vertex, the 3D vertex has three more floats, the
    // normal.
    EXPECT_EQ(d->pool2d.Stride(), 24u); // position, colour, one coordinate set
    EXPECT_EQ(d->pool3d.Capacity(), 10000u);
    EXPECT_EQ(d->pool3d.Stride(), 36u); // with a normal
    auto* device = static_cast<plGfxNullDevice*>(qdGetDevice());
    device->ClearCalls();
    uint32_t free = 0;
    // Reserve returns a write pointer and reports through free how many vertices the pool still
    // has, here all 200.
    ASSERT_NE(d->pool2d.Reserve(3, &free), nullptr);
    EXPECT_EQ(free, 200u);
    d->pool2d.Draw(3, QD_PRIM_TRIANGLES);
    // Three vertices fill 72 bytes. The position then advances to the next vertex whose byte
    // offset is a multiple of 64; since lcm(24, 64) = 192, that is vertex 8.
    EXPECT_EQ(d->pool2d.Position(), 8u); // 8 x 24 bytes: the next 64-byte boundary
    EXPECT_EQ(device->CountCalls(plGfxCallKind::DrawPrimitiveUP) + device->CountCalls(plGfxCallKind::DrawPrimitive), 1u);
    // Remaking the pools at size 0 makes any reservation fail with null.
    d->CreateRenderPools(0, 0); // sized 0: nothing to reserve
    EXPECT_EQ(d->pool2d.Reserve(1, &free), nullptr);
    EXPECT_EQ(d->pool3d.Capacity(), 0u);
    d->Shutdown();
    DestroyDisplayManager();
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdShutdownDisplay();
}

#include "display/qdRenderTarget.h"

TEST(DisplayManagerLifecycle, StereoscopyMadeAtStartAndGoneAtShutdown)
{
    ASSERT_EQ(qdInitDisplay(), 1);
    qdSetDisplayBackend(plGfxBackend::Null);
    ASSERT_EQ(qdOpenDisplay(320, 240, 32, 24, QD_DISPLAY_WINDOWED), 1);
    ConfigStore::Create();
    ConfigStore::SetInt("stereoscopySupport", 1, true);
    ConfigStore::SetInt("stereoscopyPreset", 2, true);
    DisplayManager* d = CreateDisplayManager();
    // The count taken before setup shows that setup adds exactly one render target.
    const uint32_t targets = qdRenderTargetCount();
    d->SetupStereoscopy();
    // Setup reads the support and preset options, so preset 2 comes from the store.
    EXPECT_EQ(d->stereoscopy.preset, 2);
    ASSERT_NE(d->stereoscopy.target, nullptr);
    EXPECT_NE(d->stereoscopy.outputTextures[0], nullptr);
    EXPECT_EQ(qdRenderTargetCount(), targets + 1);
    d->Shutdown(); // the target goes before the display closes
    EXPECT_EQ(d->stereoscopy.target, nullptr);
    // Shutdown frees the target, and a later Release clears the output textures.
    d->Release();
    EXPECT_EQ(d->stereoscopy.outputTextures[0], nullptr);
    DestroyDisplayManager();
    ConfigStore::Destroy();
    qdSetDisplayBackend(plGfxBackend::OpenGL);
    qdShutdownDisplay();
}

#include "platform/plMessagePump.h"
#include "platform/plWindow.h"
#include "support/DisplaySkip.h"

TEST(DisplayManagerModes, ModeChangeAsksTheWindowToFitOnce)
{
    qkResetWindowState();
    plClearMessageQueue();
    // Without a window system the test is skipped rather than failed.
    if (!plWindowSystemInit())
        SKIP_WITHOUT_DISPLAY(plGetLastErrorText());
    plWindowDesc desc;
    desc.proc = qkWindowProc;
    desc.clientWidth = 200;
    desc.clientHeight = 150;
    plWindowHandle window = plWindowCreate(desc);
    ASSERT_NE(window, 0u);
    qkWindowState* state = qkGetWindowState();
    // The kernel's window state is pointed at the real window, so that its window procedure and
    // resize bookkeeping handle this window.
    state->window = window;
    state->windowExists = true;
    qkSetWindowTitle("game", 0);
    DisplayManager* d = CreateDisplayManager();
    d->displayFlags |= DISPLAY_FLAG_NO_DISPLAY; // sizes taken as given
    // While the no-display flag is set, the mode change leaves the window alone, as the zero
    // resize count shows.
    d->SetDisplayMode(320, 240, 1, 0);
    EXPECT_EQ(state->resizeCount, 0); // headless: the window is left alone
    d->displayFlags &= ~DISPLAY_FLAG_NO_DISPLAY;
    d->SetDisplayMode(320, 240, 1, 0);
    // The window procedure saw the resize end once and reported the window's real size back, which
    // did not start another round.
    EXPECT_FALSE(state->resizeCallbackBusy);
    // The window title keeps the "game" prefix given to qkSetWindowTitle, followed by " : ".
    EXPECT_NE(std::string(state->title).find("game : "), std::string::npos);
    DestroyDisplayManager();
    plWindowSystemShutdown();
    // The window state and the message queue are reset on both ends, so no window or message
    // passes between tests.
    qkResetWindowState();
    plClearMessageQueue();
}
