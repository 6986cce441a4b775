// korvo runs a world with a fly-around control carrying the camera of viewport 0, and a marker that
// "faFollowSpline" carries round a closed curved path. In this process, injected arrow keys fly the
// camera; as its own process, the run ends at its timeout and exits 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FlyCameraNode.h"
#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "app/Application.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/managers/DisplayManager.h"
#include "framework/mode/FrameworkShutdown.h"
#include "game/engine/EngineLayers.h"
#include "game/app/GameHooks.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkPlatformRunner.h"
#include "kernel/qmQuaternion.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "registry/ActionRegistry.h"
#include "support/DisplaySkip.h"
#include "support/ScopedEnv.h"
#include "support/WorldFileBuilder.h"
#include "world/CFBehaviour.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldActions.h"

namespace
{
constexpr float kRadius = 200.0f;

// The circle of kRadius about the origin in the ground plane, as four quarter curves of one second
// each; the last ends on the first knot, so the path is closed.
void WriteCirclePath(TokenWriter& w)
{
    const float k = 0.5523f * kRadius;
    const float knots[4][3] = {{kRadius, 0, 0}, {0, 0, kRadius}, {-kRadius, 0, 0}, {0, 0, -kRadius}};
    // Each knot's direction of travel round the circle, for the control points.
    const float along[4][3] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    const float quarter = 3.14159265f * 0.5f * kRadius;
    w.Float(0).String("<noentclass>").String("<noentclass>");
    w.Int(4);
    for (const auto& p : knots)
        w.Float(p[0]).Float(p[1]).Float(p[2]);
    w.Int(4);
    for (int i = 0; i < 4; ++i)
    {
        const int j = (i + 1) % 4;
        w.Int(1).Int(i).Int(j);
        for (int c = 0; c < 3; ++c)
            w.Float(knots[i][c] + k * along[i][c]);
        for (int c = 0; c < 3; ++c)
            w.Float(knots[j][c] - k * along[j][c]);
        w.Float(quarter).Float(0).Float(quarter);
        // A class-less segment template before a non-zero knot count still gives each segment an item
        // record: name, layout and no values.
        w.Hex(0).Hex(0).Int(0);
    }
}

// "flyer": the fly-around control with a camera behaviour, its entity class enabling input, and an
// action putting its camera in viewport 0. "path": the circle. "marker": follows the path in
// thousandths of its whole time, 500 a second (a lap in two seconds), wrapping, turned along it.
std::vector<uint8_t> FlyWorld()
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(3);

    const WorldNodeDataDesc flyer = FlyCameraNode(0, 50, 300);
    world.TypedNode("user", "flyer", flyer, 0);

    WorldNodeDataDesc path;
    path.position[0] = path.position[1] = path.position[2] = 0;
    path.drawable = 1; // a spline node is drawn, so its record carries draw data
    path.behaviourData = WriteCirclePath;
    world.TypedNode("spline", "path", path, 0);

    WorldNodeDataDesc marker;
    marker.actions = 1;
    marker.extraFlags = 0x100000;
    marker.actionList = [](TokenWriter& w)
    {
        w.Int(0).ActionRecord(qkNameHash("faFollowSpline"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 1, 19,
                              0xC8DA724E);
        w.Hex(qkNameHash("path")).Int(0).Hex(qkNameHash("marker")).Int(0);
        for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u, 0x20u, 0x40u})
            w.Int(bit == 0x20u); // frame time, turned along the reversed tangent
        w.Float(500.0f).Int(2).Int(2).Float(0).Float(0).Float(0).Int(0);
    };
    world.TypedNode("user", "marker", marker, 0);
    world.End();
    return world.Binary();
}

struct FlyRun
{
    std::string failure;
    bool cameraInViewport0 = false;
    Vec4 start{}, afterUp{}, afterRight{};
    Quaternion startRotation{}, afterRightRotation{};
    std::vector<Vec4> markerAt;
    std::vector<Vec4> markerAxis; // the marker's turned z axis where it was
};

FlyRun* g_fly = nullptr;
// The run's records outlive the kernel's heaps: their room is taken before they exist (RunFlyWorld).
constexpr size_t kMarkerFrames = 512;

void SetFlyFailure(const std::string& text)
{
    g_fly->failure.assign(text, 0, std::min(text.size(), g_fly->failure.capacity()));
}

CFMode_World* FlyWorldMode()
{
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "flycam") : nullptr;
    return world && world->loadState == 4 ? world : nullptr;
}

Transform* NodeTransform(CFMode_World* world, const char* name)
{
    CFWorldNode* node = world->FindNodeByName(name, 0);
    return node && node->data ? node->CommittedTransform() : nullptr;
}

int FlyMain(void*)
{
    void* globals = nullptr;
    if (!ApplicationCreate(&globals))
    {
        SetFlyFailure("the application was not created");
        ApplicationShutdown(&globals);
        return 1;
    }
    DisplayManager* display = GetDisplayManager();
    const auto begin = std::chrono::steady_clock::now();
    // Steps: 0 wait for the running world, 1 hold Up, 2 settle, 3 hold Right, 4 settle, 5 watch the
    // marker; each counts its frames.
    int step = 0, frames = 0;
    bool running = true;
    while (step < 6 && (running = ApplicationRunFrame(display)))
    {
        if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(60))
        {
            SetFlyFailure("timed out at step " + std::to_string(step));
            break;
        }
        CFMode_World* world = FlyWorldMode();
        Transform* flyer = world ? NodeTransform(world, "flyer") : nullptr;
        Transform* marker = world ? NodeTransform(world, "marker") : nullptr;
        if (!flyer || !marker)
            continue;
        ++frames;
        plInputInjectFocus(true);
        if (step > 0 && g_fly->markerAt.size() < kMarkerFrames)
        {
            g_fly->markerAt.push_back(marker->position);
            Vec4 axis{};
            qmQuatRotateVector(axis, marker->rotation, Vec4{0, 0, 1, 0});
            g_fly->markerAxis.push_back(axis);
        }
        switch (step)
        {
        case 0:
            if (frames < 10)
                break;
            {
                CFBehaviour* camera = world->viewports[0].camera;
                g_fly->cameraInViewport0 = camera && camera->node == world->FindNodeByName("flyer", 0);
            }
            g_fly->start = flyer->position;
            g_fly->startRotation = flyer->rotation;
            plInputInjectKey(PL_VK_UP, true);
            step = 1, frames = 0;
            break;
        case 1:
        case 3:
            if (frames < 20)
                break;
            plInputInjectKey(step == 1 ? PL_VK_UP : PL_VK_RIGHT, false);
            step += 1, frames = 0;
            break;
        case 2:
            if (frames < 5)
                break;
            g_fly->afterUp = flyer->position;
            plInputInjectKey(PL_VK_RIGHT, true);
            step = 3, frames = 0;
            break;
        case 4:
            if (frames < 5)
                break;
            g_fly->afterRight = flyer->position;
            g_fly->afterRightRotation = flyer->rotation;
            step = 5, frames = 0;
            break;
        default:
            if (frames >= 150)
                step = 6;
            break;
        }
    }
    if (g_fly->failure.empty() && step < 6)
        SetFlyFailure("the run ended at step " + std::to_string(step));
    if (running)
    {
        FrameworkQuit();
        const auto quit = std::chrono::steady_clock::now();
        while (ApplicationRunFrame(display) && std::chrono::steady_clock::now() - quit < std::chrono::seconds(20))
        {
        }
    }
    ApplicationShutdown(&globals);
    return 0;
}

// korvo in this process on the built boot content with the world's folder; false without a window.
bool RunFlyWorld(FlyRun* run, const std::string& dir)
{
    ScopedEnv dataHome("XDG_DATA_HOME", dir.c_str());
    ScopedEnv audio("ALSOFT_DRIVERS", "null", false);
    const std::string content = std::string("addsearchpath=") + KORVO_CONTENT_DIR;
    const std::string own = "addsearchpath=" + dir;
    std::vector<const char*> argv = {"korvo",     content.c_str(), own.c_str(), "fullscreen=0",
                                     "xres=640", "yres=480",      "world=flycam"};
    qkSetCommandLineArgs(int(argv.size()), argv.data());
    SetGameHooks(GetKorvoGameHooks());
    SetEngineLayerHooks(GetEngineLayerHooks());
    run->markerAt.reserve(kMarkerFrames);
    run->markerAxis.reserve(kMarkerFrames);
    run->failure.reserve(256);
    g_fly = run;
    const bool ran = qkRunHal(FlyMain, nullptr) != 0;
    g_fly = nullptr;
    SetEngineLayerHooks(nullptr);
    SetGameHooks(nullptr);
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);
    return ran;
}

float Distance(const Vec4& a, const Vec4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
} // namespace

TEST(KorvoWorldFlyCamera, ArrowKeysFlyTheCameraAndTheMarkerRidesTheCircle)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-flycam");
    ASSERT_TRUE(temp.Made());
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(temp.Path(), "flycam", FlyWorld()));
    FlyRun run;
    ASSERT_TRUE(RunFlyWorld(&run, temp.Path())) << "no window";
    ASSERT_EQ(run.failure, "");
    EXPECT_TRUE(run.cameraInViewport0);

    // Up flies along the start's heading (z), and leaves the height and the side alone.
    EXPECT_GT(std::fabs(run.afterUp.z - run.start.z), 10.0f);
    EXPECT_NEAR(run.afterUp.x, run.start.x, 0.01f);
    EXPECT_NEAR(run.afterUp.y, run.start.y, 0.01f);
    // Right strafes along +x only.
    EXPECT_GT(run.afterRight.x, run.afterUp.x + 10.0f);
    EXPECT_NEAR(run.afterRight.z, run.afterUp.z, 0.01f);
    EXPECT_GT(qmQuatDotAbs(run.afterRightRotation, run.startRotation), 0.9999f);

    // The marker stays on the circle and goes all the way round, upright, its z axis turning every way
    // as it laps.
    ASSERT_GE(run.markerAt.size(), 150u);
    bool quadrant[4] = {}, heading[4] = {};
    for (size_t i = 0; i < run.markerAt.size(); ++i)
    {
        const Vec4& p = run.markerAt[i];
        const Vec4& axis = run.markerAxis[i];
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.z * p.z), kRadius, 1.0f) << i;
        EXPECT_NEAR(p.y, 0.0f, 0.01f) << i;
        EXPECT_NEAR(axis.y, 0.0f, 0.01f) << "upright, frame " << i;
        quadrant[(p.x >= 0 ? 0 : 1) + (p.z >= 0 ? 0 : 2)] = true;
        heading[(axis.x >= 0 ? 0 : 1) + (axis.z >= 0 ? 0 : 2)] = true;
    }
    for (int q = 0; q < 4; ++q)
    {
        EXPECT_TRUE(quadrant[q]) << q;
        EXPECT_TRUE(heading[q]) << q;
    }
    EXPECT_GT(Distance(run.markerAt.front(), run.markerAt[run.markerAt.size() / 3]), 1.0f);
}

TEST(KorvoWorldFlyCamera, TheWorldRunsToItsTimeoutAndExitsCleanly)
{
    KorvoTempFolder temp("korvo-flycam");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "flycam", FlyWorld()));
    std::string output;
    const int status = RunKorvo({"addsearchpath=" + dir, "world=flycam", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world flycam enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("CFBehaviourSpline::Load"), std::string::npos) << output;
    EXPECT_EQ(output.find("ReadActionList"), std::string::npos) << output;
    EXPECT_EQ(output.find("exceeds the data left"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
