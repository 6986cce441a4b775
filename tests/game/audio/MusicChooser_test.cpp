// The music chooser: which wanted cue plays as cues are requested and released, and the front end's
// state changes asking it for the lobby music.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/mode/FrontEndModule.h"
#include "game/audio/GameFrontEndMusic.h"
#include "game/audio/MusicChooser.h"

namespace
{
// Records the tracks it is asked to start and stop: "start 11", "stop 30".
class McRecordingChooser : public MusicChooser
{
  public:
    void StartTrack(int32_t cue) override { calls.push_back("start " + std::to_string(cue)); }
    void StopTrack(int32_t fadeFrames) override { calls.push_back("stop " + std::to_string(fadeFrames)); }
    std::vector<std::string> calls;
};

// One step: a cue requested, a cue released (kNone: none), then what was started or stopped, the cue
// playing and the wanted list.
constexpr int32_t kNone = -1000;

struct McStep
{
    int32_t request;
    int32_t release;
    std::vector<std::string> calls;
    int32_t current;
    std::vector<int32_t> wanted;
};

void RunSteps(const std::vector<McStep>& steps)
{
    McRecordingChooser chooser;
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const McStep& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        chooser.calls.clear();
        if (step.request != kNone)
            chooser.Request(step.request);
        if (step.release != kNone)
            chooser.Release(step.release);
        EXPECT_EQ(chooser.calls, step.calls);
        EXPECT_EQ(chooser.Current(), step.current);
        EXPECT_EQ(chooser.Wanted(), step.wanted);
    }
}
} // namespace

TEST(MusicChooser, PriorityIsZeroForTheZooCuesAndFourOtherwise)
{
    const struct
    {
        int32_t cue, priority;
    } cases[] = {{22, 4}, {23, 0}, {24, 0}, {25, 0}, {26, 4}, {11, 4}, {0, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(MusicChooser::Priority(c.cue), c.priority) << c.cue;
}

TEST(MusicChooser, AHigherPriorityCueKeepsPlayingUntilReleased)
{
    RunSteps({
        {11, kNone, {"start 11"}, 11, {11}},
        {23, kNone, {}, 11, {11, 23}}, // listed, 11 plays on
        {kNone, 11, {"start 23"}, 23, {23}},
        {11, kNone, {"start 11"}, 11, {23, 11}}, // switches at once
        {11, kNone, {}, 11, {23, 11}},           // the playing cue again: nothing
        {kNone, 23, {}, 11, {11}},               // wanted, not playing: only listed no more
        {kNone, 11, {"stop 30"}, -1, {}},        // the last one fades out
    });
}

TEST(MusicChooser, TheLaterRequestedOfTheRemainingCuesWins)
{
    RunSteps({
        {6, kNone, {"start 6"}, 6, {6}},
        {11, kNone, {"start 11"}, 11, {6, 11}},
        {21, kNone, {"start 21"}, 21, {6, 11, 21}},
        {24, kNone, {}, 21, {6, 11, 21, 24}},
        {kNone, 21, {"start 11"}, 11, {6, 11, 24}},
        {kNone, 11, {"start 6"}, 6, {6, 24}},
        {kNone, 6, {"start 24"}, 24, {24}},
    });
}

TEST(MusicChooser, StopsEmptyTheListAtOnceOrFaded)
{
    const struct
    {
        bool faded;
        const char* call;
    } cases[] = {{false, "stop 0"}, {true, "stop 30"}};
    for (const auto& c : cases)
    {
        McRecordingChooser chooser;
        chooser.Request(11);
        chooser.Request(21);
        chooser.calls.clear();
        c.faded ? chooser.StopFaded() : chooser.StopNow();
        EXPECT_EQ(chooser.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(chooser.Current(), -1);
        EXPECT_TRUE(chooser.Wanted().empty());
    }
}

TEST(MusicChooser, TheFrontEndsStatesAskForTheLobbyMusicAndStopIt)
{
    auto* chooser = new McRecordingChooser();
    RegisterMusicChooser(chooser);
    const struct
    {
        int32_t state;
        std::vector<std::string> calls;
    } cases[] = {
        {FRONTEND_COVERED, {}},
        {FRONTEND_UNCOVERED, {"start 11"}},
        {FRONTEND_SHOWN, {}},
        {FRONTEND_UNCOVERED, {}}, // already playing
        {FRONTEND_LEAVING, {"stop 30"}},
        {FRONTEND_COVERED, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.state);
        chooser->calls.clear();
        FrontEndMusicState(c.state);
        EXPECT_EQ(chooser->calls, c.calls);
    }
    DestroyMusicChooser();
    EXPECT_EQ(GetMusicChooser(), nullptr);
    FrontEndMusicState(FRONTEND_UNCOVERED); // no chooser: nothing
}
