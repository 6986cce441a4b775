// The play indicators and the game's input in korvo, run in this process on the GL test display: a world
// of ten coloured question lights "01".."10", the red background "01_Red_BG" and the overlay set
// "02_Timer_Needle000" holding a needle. The lights show the current question only, the timer at its end
// shows the red background fully, and keys and the mouse reach controller record 0 for one update.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/ButtonState.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "input/qiInput.h"
#include "game/play/PlayOverlays.h"
#include "game/play/QuestionLights.h"
#include "game/play/SoundPlayer.h"
#include "game/play/TimerDisplay.h"
#include "platform/input/plInput.h"
#include "registry/WorldSystem.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr int kPiLights = 10;
constexpr int kPiInputFrames = 24;

// The light colours, as the overlay's colour bytes (127 is full).
const int kPiLightColour[kPiLights][3] = {
    {127, 0, 0},   {0, 127, 0},  {0, 0, 127},  {127, 127, 0}, {0, 127, 127},
    {127, 0, 127}, {64, 127, 0}, {0, 64, 127}, {127, 64, 0},  {64, 0, 127},
};

// Overlay places are from the screen's centre, y up, in units that the 800-wide world shows at 0.8 of a
// pixel on the 640 x 480 window.
float PiLightX(int i)
{
    return -300.0f + 60.0f * float(i);
}
constexpr float kPiLightY = 200.0f;
constexpr float kPiRedX = 0.0f, kPiRedY = -100.0f;

float PiScreenX(float x)
{
    return (320.0f + 0.8f * x) / 640.0f;
}
float PiScreenY(float y)
{
    return (240.0f - 0.8f * y) / 480.0f;
}

void PiOverlayBase(TokenWriter& w, float width, float height)
{
    w.Int(0).Int(0).Hex(0x7FF).Float(0.0f).String("<noentclass>");
    w.Float(width).Float(height).Float(0.5f).Float(0.5f).Int(0).Int(0).Int(0);
}

// An untextured quad of the given colour bytes at (x, y) of the 640 x 480 screen.
WorldNodeDataDesc PiQuad(float x, float y, float width, float height, int r, int g, int b,
                         bool visible = true)
{
    WorldNodeDataDesc d;
    d.drawable = 1;
    d.visible = visible ? 1 : 0;
    d.position[0] = x;
    d.position[1] = y;
    d.position[2] = 0.0f;
    d.behaviourData = [=](TokenWriter& w)
    {
        PiOverlayBase(w, width, height);
        w.String("").Int(0);
        w.Int(r).Int(g).Int(b).Int(127).Int(0).Float(0).Float(1).Float(0).Float(1);
    };
    return d;
}

WorldNodeDataDesc PiSet(float x, float y)
{
    WorldNodeDataDesc d;
    d.drawable = 1;
    d.position[0] = x;
    d.position[1] = y;
    d.position[2] = 0.0f;
    d.behaviourData = [](TokenWriter& w)
    { w.Float(640).Float(480).Float(0.5f).Float(0.5f).Int(0).Int(0).Int(0); };
    return d;
}

bool PiWriteWorld(KorvoWorldRun& run, const std::string& name)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs and draws its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(2 + kPiLights + 2).Int(1);
    world.TypedNode("overlayset", "Level", PiSet(0.0f, 0.0f), 1).Int(kPiLights + 2);
    for (int i = 0; i < kPiLights; ++i)
    {
        char label[4];
        std::snprintf(label, sizeof(label), "%02d", i + 1);
        const int* c = kPiLightColour[i];
        world.TypedNode("textureoverlay", label, PiQuad(PiLightX(i), kPiLightY, 40, 40, c[0], c[1], c[2]), 0);
    }
    world.TypedNode("textureoverlay", "01_Red_BG", PiQuad(kPiRedX, kPiRedY, 160, 80, 127, 0, 0, false), 0);
    world.TypedNode("overlayset", "02_Timer_Needle000", PiSet(0.0f, 0.0f), 1).Int(1);
    world.TypedNode("textureoverlay", "Needle", PiQuad(250, -200, 8, 60, 127, 127, 127), 0);
    world.End();
    return run.Write(name, world.Binary());
}

// Everything the frame call keeps lives here, made before the run.
struct PiLook
{
    KorvoScreenLook screen;
    int framesRunning = 0;
    int step = 0;
    bool outsidePass = false;
    bool lit[4][kPiLights] = {}; // which lights show after SetQuestion of 11, 10, 0, 3
    float needleDegrees = -1.0f;
    bool redShown = false;
    uint32_t upPressed[kPiInputFrames] = {};
    uint32_t selectPressed[kPiInputFrames] = {};
    uint32_t otherRecords = 0; // any bit in records 1..7
    QuestionLights lights;
    TimerDisplay* timer = nullptr;
    int screenLights = 0, screenRed = 0, screenClear = 0;
};

void PiUpdateInput()
{
    GamePadSet::Instance()->Update();
    PadButtons::Instance()->Update();
    GameInput* input = GetGameInput();
    input->Update();
}

uint32_t PiPressed(int32_t record)
{
    return GetGameInput()->GetRecord(record)->pressed;
}

bool PiWatch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<PiLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, look->screen.world) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    if (++look->framesRunning < 10)
        return false;
    // The pad chain is made here, so that its maps exist before the presses.
    PiUpdateInput();
    const int step = look->step++;
    if (step == 0)
    {
        // The level makes its world the game's current one, and its scene drives the indicators from the
        // level's update, outside any pass over the world's sectors.
        SetCurrentWorld(world);
        look->outsidePass = GetActiveWorld() != world;
        const int questions[4] = {11, 10, 0, 3};
        for (int q = 0; q < 4; ++q)
        {
            look->lights.SetQuestion(questions[q]);
            for (int i = 0; i < kPiLights; ++i)
            {
                char label[4];
                std::snprintf(label, sizeof(label), "%02d", i + 1);
                CFWorldNode* node = FindPlayOverlayNode(label);
                look->lit[q][i] = node && (node->StateFlags() & NODE_STATE_VISIBLE);
            }
        }
        look->timer = CreateTimerDisplay();
        if (look->timer)
        {
            look->timer->Show();
            look->timer->SetFraction(1.0f);
            look->timer->Refresh();
        }
        CFWorldNode* red = FindPlayOverlayNode("01_Red_BG");
        look->redShown = red && (red->StateFlags() & NODE_STATE_VISIBLE);
        if (auto* needle = FirstChildOverlay(FindPlayOverlayNode("02_Timer_Needle000")))
            look->needleDegrees = needle->values[tarsktech::overlay::OVERLAY_ROTATION_Z].value;
        SetCurrentWorld(nullptr);
        return false;
    }
    if (step < 4)
        return false; // the colour alters run out
    if (step == 4)
    {
        ApplicationFrameStep(display);
        CaptureKorvoScreen(&look->screen);
        plInputInjectFocus(true); // the offscreen window is never given the focus keyboard reading waits for
        plInputInjectKey(PL_VK_UP, true);
        return false;
    }
    if (step > 4 && step <= 4 + kPiInputFrames)
    {
        const int i = step - 5;
        look->upPressed[i] = PiPressed(0);
        for (int32_t r = 1; r < kGameControllerCount; ++r)
            look->otherRecords |= GetGameInput()->GetRecord(r)->held;
        if (i == 8)
            plInputInjectKey(PL_VK_UP, false);
        return false;
    }
    if (step == 5 + kPiInputFrames)
    {
        plInputInjectMouseButton(0, true);
        return false;
    }
    if (step > 5 + kPiInputFrames && step <= 5 + 2 * kPiInputFrames)
    {
        const int i = step - 6 - kPiInputFrames;
        look->selectPressed[i] = PiPressed(0);
        if (i == 8)
            plInputInjectMouseButton(0, false);
        return false;
    }
    return true;
}

void PiBeforeQuit(KorvoInProcessRun* run)
{
    auto* look = static_cast<PiLook*>(run->user);
    delete look->timer;
    look->timer = nullptr;
    DestroyGameMusicPlayer();
    DestroyGameInputService();
    DestroyPadButtons();
    DestroyGamePadSet();
}

int PiCount(const uint32_t* bits, int n, uint32_t mask)
{
    int count = 0;
    for (int i = 0; i < n; ++i)
        count += (bits[i] & mask) ? 1 : 0;
    return count;
}

bool PiNear(uint32_t rgb, int r, int g, int b)
{
    const int got[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
    const int want[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 0x18)
            return false;
    return true;
}
} // namespace

TEST(KorvoPlayIndicators, LightsTimerAndInputInKorvo)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoWorldRun files("korvo-playindicators");
    ASSERT_TRUE(files.Made());
    ASSERT_TRUE(PiWriteWorld(files, "playindicators"));

    PiLook look;
    look.screen.world = "playindicators";
    const int light3 = look.screen.Place(PiScreenX(PiLightX(2)), PiScreenY(kPiLightY));
    const int light4 = look.screen.Place(PiScreenX(PiLightX(3)), PiScreenY(kPiLightY));
    const int red = look.screen.Place(PiScreenX(kPiRedX), PiScreenY(kPiRedY));
    const int clear = look.screen.Place(PiScreenX(0.0f), PiScreenY(100.0f));
    KorvoInProcessRun run;
    run.frame = PiWatch;
    run.beforeQuit = PiBeforeQuit;
    run.user = &look;
    ASSERT_TRUE(RunKorvoInProcess(&run, {std::string("world=") + look.screen.world}, {files.Dir()}))
        << "no window";
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    ASSERT_TRUE(look.screen.read) << "no read-back";
    EXPECT_TRUE(look.outsidePass);

    // Question 11 lights "01", 10 "10", 0 "06" (the unsigned question less one), 3 "03".
    const int expectedLight[4] = {0, 9, 5, 2};
    for (int q = 0; q < 4; ++q)
        for (int i = 0; i < kPiLights; ++i)
            EXPECT_EQ(look.lit[q][i], i == expectedLight[q]) << "case " << q << " light " << i + 1;

    EXPECT_TRUE(look.redShown);
    EXPECT_FLOAT_EQ(look.needleDegrees, 360.0f);
    const uint32_t clearColour = look.screen.colours[clear];
    EXPECT_NE(look.screen.colours[light3], clearColour);
    EXPECT_TRUE(PiNear(look.screen.colours[light3], 0, 0, 0xFF)) << std::hex << look.screen.colours[light3];
    EXPECT_EQ(look.screen.colours[light4], clearColour) << std::hex << look.screen.colours[light4];
    // Colour bytes of 255 on every channel: the quad's vertex colour at full.
    EXPECT_TRUE(PiNear(look.screen.colours[red], 0xFF, 0xFF, 0xFF)) << std::hex << look.screen.colours[red];

    EXPECT_EQ(PiCount(look.upPressed, kPiInputFrames, kGameButtonUp), 1);
    EXPECT_EQ(PiCount(look.selectPressed, kPiInputFrames, kGameButtonSelect), 1);
    EXPECT_EQ(look.otherRecords, 0u);
}
