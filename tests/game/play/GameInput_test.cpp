// The game's input chain: keys and buttons injected into the input layer reach the pad set's channel
// bits, the pad buttons' repeats, the game input's bits in controller record 0 and a player's questions.
#include "input/qiTestSupport.h"

#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "game/play/ButtonState.h"
#include "game/play/GameInput.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/play/ScreenView.h"
#include "input/qiInputCodes.h"
#include "platform/gfx/plGfxNullDevice.h"

#include <cstring>

namespace
{
enum InputSource
{
    kGiKey,
    kGiMouse,
};

struct GiPress
{
    const char* what;
    InputSource source;
    int code; // virtual key or mouse button
    uint32_t gameBits;
};

const GiPress kGiPresses[] = {
    {"up arrow", kGiKey, PL_VK_UP, kGameButtonUp},
    {"down arrow", kGiKey, PL_VK_DOWN, kGameButtonDown},
    {"left arrow", kGiKey, PL_VK_LEFT, kGameButtonLeft},
    {"right arrow", kGiKey, PL_VK_RIGHT, kGameButtonRight},
    {"left button", kGiMouse, 0, kGameButtonSelect},
    {"left shift", kGiKey, PL_INPUT_VK_LSHIFT, kGameButtonSelect},
    {"right shift", kGiKey, PL_INPUT_VK_RSHIFT, kGameButtonSelect},
    {"space", kGiKey, PL_VK_SPACE, kGameButtonSelect},
    {"enter", kGiKey, PL_VK_RETURN, kGameButtonStart | kGameButtonSelect},
    {"B", kGiKey, 'B', kGameButtonBack},
    {"X", kGiKey, 'X', 0},
    {"Y", kGiKey, 'Y', 0},
    {"left ctrl", kGiKey, PL_INPUT_VK_LCONTROL, 0},
    {"right ctrl", kGiKey, PL_INPUT_VK_RCONTROL, 0},
    {"left alt", kGiKey, PL_INPUT_VK_LMENU, 0},
    {"right alt", kGiKey, PL_INPUT_VK_RMENU, 0},
};

class GameInputChainTest : public qitest::InputTest
{
  protected:
    void SetUp() override
    {
        InputTest::SetUp();
        std::memcpy(&m_savedDisplay, &qdDisplay, sizeof(DisplayState));
        qdDisplay.width = 800;
        qdDisplay.height = 600;
        player.SetInputIndex(0);
        // The maps exist before the first frame reads the devices.
        GamePadSet::Instance();
        PadButtons::Instance();
        GameInputService::Instance();
    }
    void TearDown() override
    {
        DestroyGameInputService();
        DestroyPadButtons();
        DestroyGamePadSet();
        std::memcpy(&qdDisplay, &m_savedDisplay, sizeof(DisplayState));
        InputTest::TearDown();
    }

    static void Press(const GiPress& p, bool down)
    {
        if (p.source == kGiMouse)
            plInputInjectMouseButton(p.code, down);
        else
            plInputInjectKey(p.code, down);
    }

    // One game update: the input layer, the pad set, the pad buttons, the game input.
    static void Update()
    {
        Frame();
        GamePadSet::Instance()->Update();
        PadButtons::Instance()->Update();
        GetGameInput()->Update();
    }

    static const ControllerRecord& Record(int32_t i) { return *GetGameInput()->GetRecord(i); }

    GamePlayer player;

  private:
    DisplayState m_savedDisplay;
};
} // namespace

TEST_F(GameInputChainTest, PadSetMakesEighteenChannelsInOrder)
{
    const char* names[kGamePadChannelCount] = {"A",
                                               "B",
                                               "X",
                                               "Y",
                                               "SELECT_OR_BACK",
                                               "START",
                                               "DPAD_UP",
                                               "DPAD_DOWN",
                                               "DPAD_RIGHT",
                                               "DPAD_LEFT",
                                               "L1_SHOULDER",
                                               "L2_TRIGGER",
                                               "L3_THUMBSTICK_CLICK",
                                               "R1_SHOULDER",
                                               "R2_TRIGGER",
                                               "R3_THUMBSTICK_CLICK",
                                               "POINTER_X",
                                               "POINTER_Y"};
    const uint32_t codes[kGamePadChannelCount] = {
        QI_MOUSE_LEFT, 89,          111,          112,           QI_KEY_SPACE, QI_KEY_ENTER, QI_KEY_UP,
        QI_KEY_DOWN,   QI_KEY_LEFT, QI_KEY_RIGHT, QI_KEY_LSHIFT, QI_KEY_LCTRL, QI_KEY_LALT,  QI_KEY_RSHIFT,
        QI_KEY_RCTRL,  QI_KEY_RALT, QI_CURSOR_X,  QI_CURSOR_Y};
    GamePadRecord* record = GamePadSet::Instance()->GetRecord(0);
    ASSERT_NE(record, nullptr);
    for (int32_t i = 0; i < kGamePadChannelCount; ++i)
    {
        InputChannel* c = record->GetChannel(i);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_STREQ(c->name, names[i]);
        EXPECT_STREQ(GamePadChannelName(i), names[i]);
        ASSERT_EQ(c->bindingCount, 1) << names[i];
        EXPECT_EQ(c->bindings[0].entries[0].code & QI_CODE_MASK, codes[i]) << names[i];
        EXPECT_EQ(c->kind, i < kGamePadPointerChannel ? QI_CHANNEL_BUTTON : QI_CHANNEL_AXIS) << names[i];
    }
}

TEST_F(GameInputChainTest, EachKeyFeedsItsGameBitsForOneUpdate)
{
    // The mouse reaches the channels a frame or two after the event; keys in the next one.
    for (const GiPress& p : kGiPresses)
    {
        Press(p, true);
        int32_t waited = 0;
        for (; waited < 3 && Record(0).held == 0; ++waited)
            Update();
        EXPECT_EQ(Record(0).held, p.gameBits) << p.what;
        EXPECT_EQ(Record(0).pressed, p.gameBits) << p.what;
        Update();
        EXPECT_EQ(Record(0).held, p.gameBits) << p.what;
        EXPECT_EQ(Record(0).pressed, 0u) << p.what << ": pressed lasts one update";
        Press(p, false);
        for (int32_t i = 0; i < 3 && Record(0).held != 0; ++i)
            Update();
        EXPECT_EQ(Record(0).held, 0u) << p.what;
        EXPECT_EQ(Record(0).released, p.gameBits) << p.what;
        Update();
        EXPECT_EQ(Record(0).released, 0u) << p.what;
    }
    for (int32_t i = 1; i < kGameControllerCount; ++i)
    {
        const ControllerRecord& r = Record(i);
        EXPECT_EQ(r.previous | r.held | r.pressed | r.released, 0u) << "record " << i;
    }
}

TEST_F(GameInputChainTest, PlayerAsksItsControllerRecord)
{
    plInputInjectKey(PL_VK_UP, true);
    Update();
    EXPECT_TRUE(player.WasPressed(kGameButtonUp));
    EXPECT_FALSE(player.WasPressed(kGameButtonUp | kGameButtonDown)) << "both bits must be new";
    plInputInjectKey(PL_VK_DOWN, true);
    Update();
    EXPECT_FALSE(player.WasPressed(kGameButtonUp | kGameButtonDown)) << "up was held before";
    EXPECT_TRUE(player.IsHeld(kGameButtonUp | kGameButtonDown));
    plInputInjectKey(PL_VK_UP, false);
    plInputInjectKey(PL_VK_DOWN, false);
    Update();
    plInputInjectKey(PL_VK_UP, true);
    plInputInjectKey(PL_VK_DOWN, true);
    Update();
    EXPECT_TRUE(player.WasPressed(kGameButtonUp | kGameButtonDown));

    plInputInjectMouseButton(0, true);
    for (int32_t i = 0; i < 3 && !player.IsHeld(kGameButtonSelect); ++i)
        Update();
    EXPECT_TRUE(player.IsSelectPressed());
    Update();
    EXPECT_FALSE(player.IsSelectPressed());

    // An index past the eight records answers false to everything.
    GamePlayer far;
    far.SetInputIndex(8);
    EXPECT_FALSE(far.IsHeld(kGameButtonSelect));
    EXPECT_FALSE(far.IsHeld(0));
    EXPECT_FALSE(far.IsPointerInRect({0.5f, 0.5f, 2.0f, 2.0f}));
}

TEST_F(GameInputChainTest, PointerIsRawUntilFirstUpdateThenNormalisedByDisplay)
{
    GamePadSet* set = GamePadSet::Instance();
    EXPECT_EQ(set->GetRecord(0)->GetRawPointerX(), kGamePadNoPointer);
    EXPECT_EQ(set->GetRecord(0)->GetRawPointerY(), kGamePadNoPointer);
    plInputInjectCursor(200, 450);
    Update();
    EXPECT_EQ(set->GetRawPointerX(), 200);
    EXPECT_EQ(set->GetRawPointerY(), 450);
    EXPECT_FLOAT_EQ(set->GetPointerX(), 0.25f);
    EXPECT_FLOAT_EQ(set->GetPointerY(), 0.75f);
    // Edges are inside.
    EXPECT_TRUE(player.IsPointerInRect({0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(player.IsPointerInRect({0.125f, 0.625f, 0.25f, 0.25f}));
    EXPECT_FALSE(player.IsPointerInRect({0.5f, 0.5f, 0.49f, 0.49f}));
}

TEST_F(GameInputChainTest, HeldButtonRepeatsAt45ThenEvery25ThenEvery5)
{
    plInputInjectKey(PL_VK_UP, true);
    std::vector<int> repeats;
    for (int update = 1; update <= 120 + 20; ++update)
    {
        Update();
        const ButtonState& s = PadButtons::Instance()->State();
        if (update > 1 && s.AnyRepeatedOf(1u << 6))
            repeats.push_back(update);
        if (update == 1)
            EXPECT_TRUE(s.AnyRepeatedOf(1u << 6)) << "a new press counts as repeated";
    }
    const std::vector<int> expected = {45, 70, 95, 120, 125, 130, 135, 140};
    EXPECT_EQ(repeats, expected);
}

TEST_F(GameInputChainTest, RepeatCountdownStopsWhileNothingIsHeld)
{
    struct BsFake : ButtonState
    {
        uint32_t raw = 0;
        uint32_t ReadRawBits() override { return raw; }
    } state;
    state.raw = 1;
    for (int i = 0; i < 40; ++i)
        state.Update();
    state.raw = 0;
    for (int i = 0; i < 100; ++i)
    {
        state.Update();
        EXPECT_FALSE(state.AnyRepeated());
    }
    // Held again: a new press restarts the full delay.
    state.raw = 1;
    int firstRepeat = 0;
    for (int i = 1; i <= 50 && !firstRepeat; ++i)
    {
        state.Update();
        if (i > 1 && state.AnyRepeated())
            firstRepeat = i;
    }
    EXPECT_EQ(firstRepeat, 45);
    EXPECT_EQ(state.GetAnalogueA(), 2147483648.0f);
}

namespace
{
// Places a point given in the view's own -1..1 (top left -1) at its display pixel, as the camera's projection
// does: the view's origin plus its place in the view. The view's own normalising then runs on that pixel.
class GiFlatView : public ScreenView
{
  public:
    using ScreenView::ScreenView;
    void ProjectToPixels(Vec3* out, const Vec3& point) override
    {
        out->x = float(GetX()) + (point.x + 1.0f) * 0.5f * float(GetWidth());
        out->y = float(GetY()) + (point.y + 1.0f) * 0.5f * float(GetHeight());
        out->z = point.z;
    }
};
} // namespace

TEST_F(GameInputChainTest, PointerOverBoxIsMeasuredInTheLetterBoxedView)
{
    // An 800 x 600 display letter-boxes the 16:9 view to 800 x 450 from y 75. The box spans the view's
    // top left: x 0..0.5, y 0..0.15 of the view.
    GiFlatView view(0, 75, 800, 450);
    const Vec3 a = {-1.0f, -1.0f, 0.0f}, b = {0.0f, -0.7f, 0.0f};
    struct Case
    {
        int32_t px, py; // display pixels
        float margin;
        bool inside;
    } cases[] = {
        {400, 120, 0.0f, true},   // view y 0.1; the display's 0.2 would miss
        {200, 60, 0.0f, false},   // in the bar above the view
        {200, 76, 0.0f, true},    // just inside the view's top edge
        {200, 150, 0.0f, false},  // view y 0.1667
        {200, 150, 0.05f, true},  // the margin widens the bottom edge
        {420, 100, 0.05f, false}, // the margin leaves the sides alone
    };
    for (const Case& c : cases)
    {
        plInputInjectCursor(c.px, c.py);
        Update();
        EXPECT_EQ(player.IsPointerOverBox(a, b, &view, c.margin), c.inside) << c.px << "," << c.py;
    }
    // A view over the whole display reads the pointer as it is.
    GiFlatView full(0, 0, 800, 600);
    plInputInjectCursor(200, 60);
    Update();
    EXPECT_TRUE(player.IsPointerOverBox(a, b, &full, 0.0f));
}

TEST_F(GameInputChainTest, APointerOnABoxsProjectedCentreIsOverItInALetterBoxedView)
{
    // The real projection on the null display: an 800 x 600 display letter-boxes the 16:9 view to
    // 800 x 450 from y 75. A box about a point ahead of the camera, and the pointer on the pixel that point
    // projects to, on the box's edges and off them.
    qdSetDisplayBackend(plGfxBackend::Null);
    ASSERT_EQ(qdInitDisplay(), 1);
    ASSERT_EQ(qdOpenDisplay(800, 600, 32, 24, QD_DISPLAY_WINDOWED), 1);
    qdSetAspectSize(800.0f, 450.0f);
    qdSetNearFar(10.0f, 1000.0f);
    qdSetFieldOfView(1.2217305f, 0.0f);
    qdSetCameraPosition(0.0f, 0.0f, 0.0f);
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 1);
    ScreenView view(0, 75, 800, 450);
    struct Case
    {
        Vec3 centre;
        float dx, dy; // pointer offset from the centre's pixel, in pixels
        bool inside;
    } cases[] = {
        {{0.0f, 0.0f, 100.0f}, 0.0f, 0.0f, true},
        {{20.0f, -15.0f, 100.0f}, 0.0f, 0.0f, true}, // right of and below the middle
        {{0.0f, 0.0f, 100.0f}, 0.0f, 40.0f, false},  // below the box
        {{0.0f, 0.0f, 100.0f}, 40.0f, 0.0f, false},  // beside it
    };
    for (const Case& c : cases)
    {
        const Vec3 a = {c.centre.x - 5.0f, c.centre.y + 5.0f, c.centre.z};
        const Vec3 b = {c.centre.x + 5.0f, c.centre.y - 5.0f, c.centre.z};
        Vec3 pixel;
        view.ProjectToPixels(&pixel, c.centre);
        plInputInjectCursor(int(pixel.x + c.dx), int(pixel.y + c.dy));
        Update();
        EXPECT_EQ(player.IsPointerOverBox(a, b, &view, 0.0f), c.inside)
            << c.centre.x << "," << c.centre.y << " at pixel " << pixel.x << "," << pixel.y;
    }
    qdShutdownDisplay();
    qdSetDisplayBackend(plGfxBackend::OpenGL);
}
