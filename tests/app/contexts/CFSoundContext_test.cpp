// Context sounds over an audio double: start delays, endless repeats with new delays, fades, audio off.
#include "app/contexts/CFSoundContext.h"

#include "kernel/qkNameHash.h"
#include "kernel/services/qkSharedRandom.h"

#include <set>

namespace
{
// State of the audio double: the clock in ms, whether audio is on, whether the one voice is
// playing, a play count, and a sample object whose address stands for bell.wav.
double g_ctxNow = 1000.0;
bool g_ctxOn = true;
bool g_ctxVoicePlaying = false;
int g_ctxPlays = 0;
int g_ctxSample = 0;

bool CtxOn()
{
    return g_ctxOn;
}
void* CtxSample(uint32_t hash)
{
    // Only the hash of bell.wav finds a sample; any other name is missing.
    return hash == qkNameHash("bell.wav") ? &g_ctxSample : nullptr;
}
void* CtxStream(uint32_t)
{
    return nullptr;
}
int32_t CtxPlay(ContextSound*, uint32_t, const Vec4*)
{
    ++g_ctxPlays;
    g_ctxVoicePlaying = true;
    // Each play marks the voice as playing and returns voice 3, which PlaySample passes back.
    return 3;
}
bool CtxPlaying(const ContextSound*)
{
    return g_ctxVoicePlaying;
}
void CtxStop(ContextSound*)
{
    g_ctxVoicePlaying = false;
}
double CtxNow()
{
    return g_ctxNow;
}
} // namespace

class SoundContextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_saved = GetContextSoundOps();
        SetContextSoundOps(ContextSoundOps{CtxOn, CtxSample, CtxStream, CtxPlay, CtxPlaying, CtxStop, nullptr,
                                           nullptr, CtxNow});
        g_ctxNow = 1000.0;
        g_ctxOn = true;
        g_ctxVoicePlaying = false;
        g_ctxPlays = 0;
    }
    void TearDown() override { SetContextSoundOps(m_saved); }
    // Sets the fake clock and runs one Update, so each step happens at an exact time.
    void At(double ms)
    {
        g_ctxNow = ms;
        context->Update();
    }
    CFSoundContext* context = new CFSoundContext();
    ContextSoundOps m_saved;
    ~SoundContextTest() override { context->Release(); }
};

TEST_F(SoundContextTest, FixedDelayStartsAfterExactly500ms)
{
    // Minimum and maximum delay are both 0.5 s, so the delay is fixed at 500 ms. The sound plays
    // once.
    ContextSound* s = context->CreateSound("bell", 100, 1, 0.5f, 0.5f, 0.0f, 0.0f, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->sample, &g_ctxSample); // found through the ".wav" name
    context->StartSound(s);
    EXPECT_EQ(s->delayMs, 500.0);
    // Started at 1000 ms, the sound does not play at 1499 and plays at 1500.
    At(1499.0);
    EXPECT_EQ(g_ctxPlays, 0);
    At(1500.0);
    EXPECT_EQ(g_ctxPlays, 1);
    EXPECT_TRUE(s->flags & CONTEXT_SOUND_STARTED);
    At(1510.0);
    // A later update, with the voice still playing, confirms the sound. Once the voice ends, a
    // one-play sound goes inactive and never plays again.
    EXPECT_TRUE(s->flags & CONTEXT_SOUND_CONFIRMED);
    g_ctxVoicePlaying = false; // the voice ends: one play only
    At(1600.0);
    EXPECT_FALSE(s->flags & CONTEXT_SOUND_ACTIVE);
    At(5000.0);
    EXPECT_EQ(g_ctxPlays, 1);
}

TEST_F(SoundContextTest, EndlessPlaysRestartWithNewDelays)
{
    // Seeded so the random delays are the same on every run.
    qkSeedSharedRandom(7);
    // A count of -1 repeats forever. The delay lies between 0.1 and 0.9 s, that is 100 to 900 ms.
    ContextSound* s = context->CreateSound("bell", 100, -1, 0.1f, 0.9f, 0.0f, 0.0f, 0);
    context->StartSound(s);
    std::set<double> delays;
    double t = 1000.0;
    for (int round = 0; round < 4; ++round)
    {
        double delay = s->delayMs;
        EXPECT_GE(delay, 100.0);
        EXPECT_LE(delay, 900.0);
        delays.insert(delay);
        // Each delay counts from the sound's startTick, so half a ms past it the play is due.
        t = s->startTick + delay + 0.5;
        At(t); // plays
        EXPECT_EQ(g_ctxPlays, round + 1);
        At(t + 1.0); // confirmed
        g_ctxVoicePlaying = false;
        At(t + 2.0); // ended: started again with a new delay
        EXPECT_TRUE(s->flags & CONTEXT_SOUND_ACTIVE);
        EXPECT_FALSE(s->flags & CONTEXT_SOUND_STARTED);
        EXPECT_EQ(s->remaining, -1);
    }
    // Four rounds must draw at least two different delays.
    EXPECT_GT(delays.size(), 1u);
}

TEST_F(SoundContextTest, FadeInThenFadeOutStop)
{
    // A one-second fade-in and a two-second fade-out at volume 100.
    ContextSound* s = context->CreateSound("bell", 100, 1, 0.0f, 0.0f, 1.0f, 2.0f, 0);
    context->StartSound(s);
    At(1000.0);
    EXPECT_EQ(s->appliedVolume, 0);
    At(1500.0);
    // 500 ms into a one-second fade-in gives 50; at 1100 ms it holds at 100.
    EXPECT_EQ(s->appliedVolume, 50);
    At(2100.0);
    EXPECT_EQ(s->appliedVolume, 100);
    context->StopSound(s);
    // The fade-out is timed from this update. At 3200, 1 s of the 2 s gives 50. By 4300 it has
    // ended, the sound is inactive and its voice is stopped.
    At(2200.0); // the fade-out starts now
    At(3200.0);
    EXPECT_EQ(s->appliedVolume, 50);
    At(4300.0);
    EXPECT_FALSE(s->flags & CONTEXT_SOUND_ACTIVE);
    EXPECT_FALSE(g_ctxVoicePlaying);
}

TEST_F(SoundContextTest, AudioOffPlaysNothing)
{
    g_ctxOn = false;
    // With audio off, PlaySample returns -1 and CreateSound returns null.
    EXPECT_EQ(context->PlaySample("bell", 100, 0, nullptr), -1);
    EXPECT_EQ(context->CreateSound("bell", 100, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0), nullptr);
    g_ctxOn = true;
    EXPECT_EQ(context->PlaySample("missing", 100, 0, nullptr), -1);
    EXPECT_EQ(context->PlaySample("bell", 100, 0, nullptr), 3);
    ContextSound* s = context->CreateSound("bell", 100, 1, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    context->StartSound(s);
    // StopByKey takes the hash of the name without .wav and returns how many sounds it stopped,
    // here 1.
    EXPECT_EQ(context->StopByKey(qkNameHash("bell")), 1);
    EXPECT_FALSE(s->flags & CONTEXT_SOUND_ACTIVE);
}
