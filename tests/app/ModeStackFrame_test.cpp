// The mode stack's frame against the display manager's switches: suspend, frame skip, the published
// rendering mode, the eye chosen for rendering and the frame's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/ModeStack.h"

namespace
{
// The events of a frame, in order, as written by the test mode and the hooks.
std::vector<std::string> g_frame;
bool g_suspended = false, g_skip = false;

class FrameMode : public CFMode
{
  public:
    // Asks for every stage so each callback below is reached.
    FrameMode(const char* n, uint32_t modeFlags) : CFMode(n)
    {
        requestedStages = MODE_ALL_STAGES;
        flags |= modeFlags;
    }
    void UpdateControllers(float seconds) override
    {
        g_frame.push_back(std::string("controllers ") + name);
        controllerSeconds.push_back(seconds);
    }
    void Update() override { g_frame.push_back(std::string("update ") + name); }
    void Render() override { g_frame.push_back(std::string("render ") + name); }
    void LateUpdate() override {}
    void PostRender() override {}
    std::vector<float> controllerSeconds;
};

// Hooks that read the two global switches and log publication, eye choice and frame end into
// g_frame.
ModeStackHooks RecordingHooks()
{
    ModeStackHooks h;
    h.displaySuspended = [] { return g_suspended; };
    h.frameSkip = [] { return g_skip; };
    h.publishRenderingMode = [](CFMode* m)
    { g_frame.push_back(std::string("publish ") + (m ? m->name : "none")); };
    h.renderSettings = [](CFMode* m, int eye)
    { g_frame.push_back(std::string("eye ") + m->name + " " + std::to_string(eye)); };
    h.frameEnd = [] { g_frame.push_back("frame end"); };
    return h;
}

class ModeStackFrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_frame.clear();
        g_suspended = g_skip = false;
        stack.SetHooks(RecordingHooks());
    }
    // Processes the queue at once, so the mode is on the stack before the next Update.
    FrameMode* Push(const char* name, uint32_t flags)
    {
        auto* m = new FrameMode(name, flags);
        EXPECT_TRUE(stack.QueuePush(nullptr, m, 1, 0));
        stack.ProcessActions();
        return m;
    }
    // Keeps the events that start with prefix, in their order.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& s : g_frame)
            if (s.rfind(prefix, 0) == 0)
                out.push_back(s);
        return out;
    }
    ModeStack stack{20, 16, 0};
};
} // namespace

TEST_F(ModeStackFrameTest, WorldModesArePublishedAndEyesChosen)
{
    // A world mode, a mode with stereo A only and a mode with both stereo flags.
    Push("world", MODE_FLAG_WORLD);
    Push("left", MODE_FLAG_STEREO_A);
    Push("right", MODE_FLAG_STEREO_A | MODE_FLAG_STEREO_B);
    g_frame.clear();
    stack.Update(0);
    // World gets eye -1, stereo A alone gets 0, and both flags get 1.
    EXPECT_EQ(Only("eye"), (std::vector<std::string>{"eye world -1", "eye left 0", "eye right 1"}));
    const std::vector<std::string> published = Only("publish");
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), "publish none"); // cleared once the frame is over
    // Each render is preceded by its own mode's publication.
    for (size_t i = 1; i < g_frame.size(); ++i)
        if (g_frame[i].rfind("render ", 0) == 0)
        {
            const std::string name = g_frame[i].substr(7);
            // The reverse iterator starts at event i-1 and walks back to the nearest earlier
            // publication.
            auto it = std::find_if(g_frame.rbegin() + std::ptrdiff_t(g_frame.size() - i), g_frame.rend(),
                                   [](const std::string& s) { return s.rfind("publish", 0) == 0; });
            ASSERT_NE(it, g_frame.rend());
            // Only the world mode is published while it renders; the others render with none
            // published.
            EXPECT_EQ(*it, name == "world" ? "publish world" : "publish none");
        }
    EXPECT_EQ(std::count(g_frame.begin(), g_frame.end(), "frame end"), 1);
}

TEST_F(ModeStackFrameTest, SuspendedDisplayStopsControllersAndUpdates)
{
    Push("game", 0);
    g_suspended = true;
    g_frame.clear();
    stack.Update(0);
    // While the display is suspended, controllers and updates are skipped, but rendering goes on.
    EXPECT_TRUE(Only("controllers").empty());
    EXPECT_TRUE(Only("update").empty());
    EXPECT_EQ(Only("render"), std::vector<std::string>{"render game"});
    g_suspended = false;
    g_frame.clear();
    stack.Update(0);
    EXPECT_EQ(Only("controllers").size(), 1u);
    EXPECT_EQ(Only("update").size(), 1u);
    // Without a display the switches do not apply.
    g_suspended = true;
    g_frame.clear();
    // UpdateWithoutDisplay ignores the suspend switch, so the update runs.
    stack.UpdateWithoutDisplay(0);
    EXPECT_EQ(Only("update").size(), 1u);
}

TEST_F(ModeStackFrameTest, FrameSkipUpdatesEveryTenthFrame)
{
    Push("game", 0);
    g_skip = true;
    std::vector<int> updated;
    for (int frame = 0; frame < 25; ++frame)
    {
        g_frame.clear();
        stack.Update(0);
        if (!Only("update").empty())
            updated.push_back(frame);
        EXPECT_EQ(Only("controllers").size(), 1u); // controllers go on every frame
    }
    // With frame skip on, only frames 0, 10 and 20 of the 25 update.
    EXPECT_EQ(updated, (std::vector<int>{0, 10, 20}));
}

TEST_F(ModeStackFrameTest, ControllersAreHandedTheFrameSeconds)
{
    FrameMode* game = Push("game", 0);
    stack.Update(0.025f);
    stack.UpdateWithoutDisplay(0.5f);
    // The seconds given to either update call reach the controllers unchanged.
    EXPECT_EQ(game->controllerSeconds, (std::vector<float>{0.025f, 0.5f}));
}
