// Prop animation control on a fake animator: requests played once, held on the last frame, repeated,
// missing; the timed event; the hold flag; and the cue lists that sound along a clip.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/core/SequenceId.h"
#include "game/play/GameEventQueue.h"
#include "game/play/ModelProp.h"
#include "game/play/PropAnimationRequest.h"
#include "game/play/PropAnimator.h"
#include "game/core/TimedCueList.h"
#include "kernel/qkNameHash.h"

namespace
{
// Clips by name hash; the phase moves only when the test steps it, and stops at 1 for a clip played once.
class FakeAnimator : public PropAnimator
{
  public:
    explicit FakeAnimator(std::vector<std::string> clips)
    {
        for (const std::string& c : clips)
            m_clips[qkStrCrc32(c.c_str())] = c;
    }
    bool HasClip(uint32_t hash) override { return m_clips.count(hash) != 0; }
    bool Play(uint32_t hash, float blend) override
    {
        auto it = m_clips.find(hash);
        if (it == m_clips.end())
            return false;
        played.push_back(it->second);
        blends.push_back(blend);
        current = it->second;
        phase = 0.0f;
        return true;
    }
    void SetSpeed(float s) override { speed = s; }
    bool IsCurrentValid() override { return !current.empty(); }
    float GetPhase() override { return phase; }
    void SetPhase(float p) override { phase = p; }
    float GetDuration() override { return current.empty() ? 0.0f : 2.0f; }

    std::string current;
    float phase = 0.0f;
    float speed = -1.0f;
    std::vector<std::string> played;
    std::vector<float> blends;

  private:
    std::map<uint32_t, std::string> m_clips;
};

// A prop of no node whose clips are the fake's "Idle" and "Open".
struct FakeProp
{
    FakeProp() : prop(-1, "no node here", nullptr)
    {
        auto owned = std::make_unique<FakeAnimator>(std::vector<std::string>{"Idle", "Open"});
        animator = owned.get();
        prop.SetAnimator(std::move(owned));
        prop.SetEventTarget(&queue);
    }
    // Moves the clip to the phase and runs one prop update.
    void StepTo(float phase)
    {
        animator->phase = phase;
        prop.Update();
    }
    int Raised(const SequenceId& id) { return queue.IsRaised(id) ? 1 : 0; }

    ModelProp prop;
    FakeAnimator* animator = nullptr;
    GameEventQueue queue;
};

std::vector<int32_t>& PlayedCues()
{
    static std::vector<int32_t> cues;
    return cues;
}

class CueRecorder
{
  public:
    CueRecorder()
    {
        PlayedCues().clear();
        SetTimedCuePlayer([](int32_t cue) { PlayedCues().push_back(cue); });
    }
    ~CueRecorder() { SetTimedCuePlayer(nullptr); }
};
} // namespace

TEST(PropAnimation, RequestsByLoopCount)
{
    const SequenceId done;
    struct Case
    {
        const char* what;
        bool resting; // SetCurrentAnimation("Idle"), which clears hold
        int32_t loops;
        std::vector<float> phases;
        int posted;                       // the completion event after the last step
        std::vector<std::string> played;  // clips started, in order
        float finalPhase;
    } cases[] = {
        {"once, then back to rest", true, 1, {0.5f, 1.0f}, 1, {"Open", "Idle"}, 0.0f},
        {"once and held on the last frame", true, 0, {0.5f, 1.0f, 1.0f}, 0, {"Open"}, 1.0f},
        {"held from construction: no return", false, 1, {1.0f}, 1, {"Open"}, 1.0f},
        {"twice: the phase goes back once", true, 2, {1.0f}, 0, {"Open"}, 0.0f},
        {"twice, then finished", true, 2, {1.0f, 1.0f}, 1, {"Open", "Idle"}, 0.0f},
        {"for ever", true, -1, {1.0f, 1.0f, 1.0f}, 0, {"Open"}, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeProp f;
        if (c.resting)
            f.prop.SetCurrentAnimation("Idle");
        f.prop.PlayRequest(PropAnimationRequest("Open", done, c.loops));
        for (float p : c.phases)
        {
            f.queue.Swap(); // only the last step's events stay in the current set
            f.StepTo(p);
        }
        EXPECT_EQ(f.Raised(done), c.posted);
        EXPECT_EQ(f.animator->played, c.played);
        EXPECT_EQ(f.animator->phase, c.finalPhase);
    }
}

TEST(PropAnimation, TheCompletionIsPostedOnceAndClipsBlendInAtTheFixedTime)
{
    const SequenceId done;
    FakeProp f;
    f.prop.SetCurrentAnimation("Idle");
    f.prop.PlayRequest(PropAnimationRequest("Open", done, 1));
    f.StepTo(1.0f);
    ASSERT_EQ(f.Raised(done), 1);
    f.queue.Swap();
    f.StepTo(1.0f); // "Idle" reaches its end with no request left
    EXPECT_EQ(f.Raised(done), 0);
    EXPECT_EQ(f.animator->blends, (std::vector<float>{0.12f, 0.12f}));
    EXPECT_EQ(f.animator->speed, 1.0f) << "the speed a model prop starts with";
}

TEST(PropAnimation, AMissingClipPostsAtOnce)
{
    const SequenceId done;
    FakeProp f;
    f.prop.SetCurrentAnimation("Idle");
    f.prop.PlayRequest(PropAnimationRequest("Wave", done, 1));
    EXPECT_EQ(f.Raised(done), 1) << "posted by the request itself";
    EXPECT_EQ(f.animator->played, (std::vector<std::string>{"Idle"}));
    // Without an event there is nobody to release: the prop stays as it was.
    FakeProp g;
    g.prop.PlayRequest(PropAnimationRequest("Wave", kInvalidSequenceId, 1));
    EXPECT_TRUE(g.animator->played.empty());
}

TEST(PropAnimation, TheTimedEventIsPostedOnceWhenItsPhaseIsReached)
{
    const SequenceId half;
    FakeProp f;
    ASSERT_TRUE(f.prop.PlayAnimation("Open"));
    f.prop.SetTimedEvent(half, 0.5f);
    struct Step
    {
        float phase;
        int posted;
    } steps[] = {{0.25f, 0}, {0.5f, 1}, {0.75f, 0}, {0.9f, 0}};
    for (const Step& s : steps)
    {
        f.queue.Swap();
        f.StepTo(s.phase);
        EXPECT_EQ(f.Raised(half), s.posted) << s.phase;
    }
}

TEST(PropAnimation, FinishingStopsOnTheLastFrameAndReleasesTheWaiter)
{
    const SequenceId done;
    FakeProp f;
    f.prop.SetCurrentAnimation("Idle");
    f.prop.PlayRequest(PropAnimationRequest("Open", done, 0));
    f.StepTo(0.3f);
    f.prop.FinishAnimation();
    EXPECT_EQ(f.animator->speed, 0.0f);
    EXPECT_EQ(f.Raised(done), 1);
    EXPECT_EQ(f.animator->played, (std::vector<std::string>{"Open", "Idle"}));
    // Seeking holds the clip: time over the clip's length is its phase.
    f.prop.SetAnimationSpeed(1.0f);
    f.prop.SeekTimeAndHold(0.5f);
    EXPECT_EQ(f.animator->phase, 0.25f);
    EXPECT_EQ(f.animator->speed, 0.0f);
    EXPECT_EQ(f.prop.GetAnimationTime(), 0.5f);
}

TEST(PropAnimation, LoopingPlaysForEverAndOnlyKnownClipsPlay)
{
    FakeProp f;
    f.prop.PlayLooping("Open");
    EXPECT_EQ(f.prop.GetLoopsLeft(), -1);
    EXPECT_TRUE(f.prop.HasAnimation("Open"));
    EXPECT_FALSE(f.prop.HasAnimation("open")) << "clip names keep their case";
    EXPECT_FALSE(f.prop.PlayAnimation("Wave"));
    f.prop.SetCurrentAnimation("");
    f.prop.PlayCurrent();
    EXPECT_EQ(f.animator->played, (std::vector<std::string>{"Open"}));
}

TEST(TimedCueList, CuesPlayInTheSpanSinceTheLastUpdateInListOrder)
{
    CueRecorder recorder;
    TimedCueList list;
    list.Add(1, 0.0f);
    list.Add(2, 0.25f);
    list.Add(3, 0.5f);
    list.Add(4, 0.25f);
    struct Step
    {
        float t;
        std::vector<int32_t> played;
    } steps[] = {
        {0.0f, {}},     // a cue at 0 never plays: the span starts after 0
        {0.25f, {2, 4}}, // two at one time in list order; the end of the span is included
        {0.25f, {}},
        {0.4f, {}},
        {1.0f, {3}},
    };
    for (const Step& s : steps)
    {
        PlayedCues().clear();
        list.Update(s.t);
        EXPECT_EQ(PlayedCues(), s.played) << s.t;
        EXPECT_EQ(list.GetLastTime(), s.t);
    }
}

TEST(TimedCueList, ARequestsCuesSoundAlongItsClip)
{
    CueRecorder recorder;
    PropAnimationRequest request("Open", kInvalidSequenceId, 1);
    request.Add(7, 0.5f);
    FakeProp f;
    f.prop.PlayRequest(request);
    request.Add(8, 0.75f); // the prop keeps its own copy
    f.StepTo(0.4f);
    EXPECT_TRUE(PlayedCues().empty());
    f.StepTo(0.8f);
    EXPECT_EQ(PlayedCues(), (std::vector<int32_t>{7}));
}
