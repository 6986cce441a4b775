// The link hands each per-frame call, with its arguments, to the controller singleton.
#include <gtest/gtest.h>

#include <string>

#include "game/play/GameEventQueue.h"
#include "game/play/PlayModeControllerInterface.h"
#include "game/play/PlayModeControllerLink.h"

namespace
{
// Logs each call as one letter in calls and keeps its arguments, so a single string compare checks
// both which calls arrived and their order.
struct Recorder final : PlayModeControllerInterface
{
    void Init(GameEventQueue* q, MusicChooser* m) override
    {
        calls += 'I';
        queue = q;
        music = m;
    }
    void HandleInput(GameInput* i) override
    {
        calls += 'H';
        input = i;
    }
    void Update(float d) override
    {
        calls += 'U';
        dt = d;
    }
    void Draw() override { calls += 'D'; }
    void Shutdown() override { calls += 'S'; }
    std::string calls;
    GameEventQueue* queue = nullptr;
    MusicChooser* music = nullptr;
    GameInput* input = nullptr;
    float dt = 0.0f;
};
} // namespace

TEST(PlayModeControllerLink, ForwardsEveryCallInOrder)
{
    PlayModeControllerLink link;
    GameFrameListener& listener = link;
    // With no controller set, the call must do nothing; the Update made here adds no 'U' to the
    // expected string.
    listener.Update(1.0f); // no controller yet: nothing happens

    Recorder controller;
    SetPlayModeController(&controller);
    GameEventQueue queue;
    // These pointers are never dereferenced; the recorder only stores them and the expectations
    // compare addresses.
    MusicChooser* music = reinterpret_cast<MusicChooser*>(&controller); // only passed through
    GameInput* input = reinterpret_cast<GameInput*>(&queue);
    listener.Init(&queue, music);
    listener.HandleInput(input);
    listener.Update(0.25f);
    listener.Draw();
    listener.Shutdown();
    // Cleared so the link does not keep pointing at this stack-local recorder after the test.
    SetPlayModeController(nullptr);

    EXPECT_EQ(controller.calls, "IHUDS");
    EXPECT_EQ(controller.queue, &queue);
    EXPECT_EQ(controller.music, music);
    EXPECT_EQ(controller.input, input);
    EXPECT_EQ(controller.dt, 0.25f);
}
