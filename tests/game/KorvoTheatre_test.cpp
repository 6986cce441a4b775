// The theatre as built: W_Theatre, the empty symbol sector and the front end each run as korvo's only world,
// started from the project root with the content named relative to it; and, in this process, a W_Theatre
// with its props shown loads them as shared models with their prop behaviour, draws the question box's
// picture where the stage camera puts its middle, and the answer box's "Active" clip moves it off the place
// "Idle" holds it at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldVariant.h"
#include "behaviours/CFBehaviourCamera.h"
#include "behaviours/CFBehaviourProp.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/DisplaySkip.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

namespace
{
std::string ThProjectRoot()
{
    return std::filesystem::path(KORVO_CONTENT_SOURCE_DIR).parent_path().string();
}

// The built packages, named from the project root.
std::string ThRelativePackages()
{
    return std::filesystem::relative(std::string(KORVO_CONTENT_DIR) + "/packages", ThProjectRoot()).string();
}
} // namespace

TEST(KorvoTheatre, EachBuiltWorldRunsToItsTimeoutFromTheProjectRoot)
{
    KorvoTempFolder temp("korvo-theatre");
    ASSERT_TRUE(temp.Made());
    const std::string packages = ThRelativePackages();
    ASSERT_FALSE(packages.empty());
    ASSERT_NE(packages[0], '/');
    for (const char* world : {"W_Theatre", "Sector_Divezedavorez", "w_FrontEnd"})
    {
        SCOPED_TRACE(world);
        const std::string outputPath = temp.Path() + "/" + world + ".txt";
        const pid_t pid = StartKorvo({"addsearchpath=" + packages, std::string("world=") + world, "timeout=2"},
                                     outputPath, "", "offscreen", ThProjectRoot());
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(WaitForKorvoExit(pid, &status));
        const std::string output = ReadKorvoOutput(outputPath);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        std::string lower = world;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(output.find("world " + lower + " enters load state 4 (running)"), std::string::npos) << output;
        for (const char* fault : {"ERROR", "failed", "unknown action", "allocations live", "could not"})
            EXPECT_EQ(output.find(fault), std::string::npos) << fault << "\n" << output;
    }
}

namespace
{
// On the question box's face, right of its middle: the stick the game places by matrix stands at the origin.
constexpr float kQuestionBoxFace[3] = {150.0f, 30.0f, 0.0f};
// On the white face of the answer box below its middle and left of the stick, both placed by matrix at the
// origin; its "Active" clip lifts it clear.
constexpr float kAnswerBoxLow[3] = {-40.0f, -12.0f, -10.0f};

// What the run saw. Everything lives here, made before the run.
struct ThLook
{
    int step = 0;
    int wait = 0;
    bool projected = false;
    float boxAt[2] = {}, answerAt[2] = {}; // screen pixels from the top left
    uint32_t box = 0, idle = 0, active = 0;
    bool idlePlayed = false, activePlayed = false;
    int width = 0, height = 0;
    int shared = 0; // the common sector's props loaded as shared models with their prop behaviour
};

const char* const kSharedProps[] = {"QuestionBox01", "ANSWERBOX01", "ARROW01", "STRING01", "Stick01",
                                    "Tick01", "Cross01", "TimeOut01", "SNAPTOSLOT", "empty_prop_at_origin"};

CFActorResource* ThActor(CFMode_World* world, const char* name)
{
    CFWorldNode* n = world->FindNodeByName(name, 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
    auto* prop = b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    return prop && prop->actor && prop->actor->Loaded() ? prop->actor : nullptr;
}

bool ThProject(CFMode_World* world, const float point[3], float out[2])
{
    CFWorldNode* n = world->FindNodeByName("StageCamera", 0);
    CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_CAMERA) : nullptr;
    if (!b || !b->IsA(CFBehaviourCamera::ClassNameHash()))
        return false;
    Vec4 screen;
    if (!static_cast<CFBehaviourCamera*>(b)->WorldToScreen(&screen, {point[0], point[1], point[2], 1.0f}))
        return false;
    out[0] = screen.x;
    out[1] = screen.y;
    return true;
}

// The pixel at a screen place of a fresh frame, as 0xRRGGBB.
uint32_t ThRead(DisplayManager* display, const float at[2], ThLook* look)
{
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return 0xFFFFFFFFu;
    look->width = w;
    look->height = h;
    const int x = int(at[0]), y = int(at[1]);
    const uint32_t rgb = x >= 0 && y >= 0 && x < w && y < h ? KorvoCapturedPixel(image, w, h, x, y) : 0xFFFFFFFFu;
    qkFree(image);
    return rgb;
}

// Plays the clip once and holds its last frame, as a prop's animation request does.
bool ThPlay(CFActorResource* actor, const char* clip)
{
    auto* animated = dynamic_cast<CFActorAnimResource*>(actor);
    const uint8_t* anim = animated ? animated->FindAnimByHashInTree(qkNameHash(clip), 1) : nullptr;
    return anim && animated->PlayAnimation(anim, 1u, 0, 0.0f, 1.0f, 0.0f, nullptr) == 1;
}

bool ThDrive(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<ThLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "w_theatre") : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    CFActorResource* answer = ThActor(world, "ANSWERBOX01");
    if (!answer || !ThActor(world, "QuestionBox01"))
        return frame > 2000; // the actors' packages load and bind meanwhile
    switch (look->step)
    {
    case 0: // the camera has taken its place and the props have drawn
        if (++look->wait < 20)
            return false;
        look->projected = ThProject(world, kQuestionBoxFace, look->boxAt) &&
                          ThProject(world, kAnswerBoxLow, look->answerAt);
        if (!look->projected)
            return true;
        for (const char* name : kSharedProps)
        {
            CFWorldNode* n = world->FindNodeByName(name, 0);
            CFBehaviour* b = n && n->IsValid() ? BehaviourBlock::GetByKind(n, BK_PROP) : nullptr;
            look->shared += n && (n->FeatureFlags() & NODE_HAS_PROP) && b && b->IsA(CFBehaviourProp::ClassNameHash());
        }
        look->idlePlayed = ThPlay(answer, "Idle");
        look->wait = 0;
        look->step = 1;
        return false;
    case 1:
        if (++look->wait < 20)
            return false;
        look->box = ThRead(display, look->boxAt, look);
        look->idle = ThRead(display, look->answerAt, look);
        look->activePlayed = ThPlay(answer, "Active");
        look->wait = 0;
        look->step = 2;
        return false;
    default: // a second is well past the clip's ten frames
        if (++look->wait < 60)
            return false;
        look->active = ThRead(display, look->answerAt, look);
        return true;
    }
}

bool ThNear(uint32_t rgb, uint32_t want)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(rgb >> shift & 0xFF) - int(want >> shift & 0xFF)) > 12)
            return false;
    return true;
}
} // namespace

TEST(KorvoTheatre, TheShownPropsDrawTheirPicturesAndTheAnswerBoxMovesWhenActive)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    std::string source = ReadKorvoWorldSource("W_Theatre");
    ASSERT_FALSE(source.empty());
    // The variant shows the props the game would show.
    for (size_t at = source.find("node prop "); at != std::string::npos; at = source.find("node prop ", at + 1))
    {
        const size_t end = source.find('\n', at);
        const size_t hidden = source.find(" visible=0", at);
        if (hidden < end)
            source.erase(hidden, 10);
    }
    KorvoTempFolder temp("korvo-theatre-pixels");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), "W_Theatre", source))
        << ReadKorvoOutput(temp.Path() + "/contentc.txt");

    ThLook look;
    KorvoInProcessRun run;
    run.frame = ThDrive;
    run.user = &look;
    ASSERT_TRUE(RunKorvoInProcess(&run, {"world=W_Theatre"}, {temp.Path() + "/packages"})) << "no window";
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(look.projected) << "no stage camera to project through";
    ASSERT_EQ(look.step, 2) << "the props' actors never loaded";
    EXPECT_EQ(look.shared, int(std::size(kSharedProps)));
    EXPECT_TRUE(look.idlePlayed);
    EXPECT_TRUE(look.activePlayed);
    // The stage camera frames the board: the question box lies inside the screen, above its centre.
    EXPECT_GT(look.boxAt[0], 0.0f);
    EXPECT_LT(look.boxAt[0], float(look.width));
    EXPECT_GT(look.boxAt[1], 0.0f);
    EXPECT_LT(look.boxAt[1], float(look.height) / 2);
    // The question box's picture is cream across its face.
    EXPECT_TRUE(ThNear(look.box, 0xF4EAD0u)) << std::hex << look.box;
    // Standing, the answer box's white face covers the place below its middle; lifted, it has left it.
    EXPECT_NE(look.idle, look.active) << std::hex << look.idle;
    EXPECT_TRUE(ThNear(look.idle, 0xFFFFFFu)) << std::hex << look.idle;
}
