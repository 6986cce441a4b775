// The sound event player's voice list over a recording double: the first free voice, failed starts,
// unknown keys, stale handles, stops the player counts and voice events.
#include <gtest/gtest.h>

#include <vector>

#include "app/QuietSoundEventPlayer.h"

// Defined here with just a key, so the double can hand out its own definition.
struct SoundDefinition
{
    uint32_t key;
};

namespace
{

// Knows only key 7. StartVoiceAudio records each volume and fails while fail is set, and the
// update and stop hooks count calls and record fade times.
class VoiceListPlayer : public QuietSoundEventPlayer
{
  public:
    VoiceListPlayer() : QuietSoundEventPlayer(2) {}
    const SoundDefinition* FindDefinition(uint32_t key) override { return key == hum.key ? &hum : nullptr; }

    bool StartVoiceAudio(SoundVoice& v) override
    {
        started.push_back(v.volume);
        return !fail;
    }
    void UpdateVoiceAudio(SoundVoice&) override { ++updates; }
    void StopVoiceAudio(SoundVoice&, float fadeMs) override { fades.push_back(fadeMs); }

    SoundDefinition hum = {7};
    bool fail = false;
    int updates = 0;
    std::vector<float> started;
    std::vector<float> fades;
};

// Filled by the capture-less voice event callback, which has no other place to write.
std::vector<std::pair<SoundVoiceEvent, SoundVoiceHandle>> gEvents;

TEST(SoundEventPlayer, StartVoiceTakesTheFirstFreeVoiceAndAnswersSerialAndIndex)
{
    VoiceListPlayer p;
    int emitter = 0;
    SoundPlayRecord record;
    record.emitter = &emitter;
    // Takes voice 0 and stores the emitter, the record as parameters and the volume, then updates
    // the voice exactly once.
    const SoundVoiceHandle a = p.PlaySoundEvent(7, 0.5f, &record);
    ASSERT_TRUE(a.Valid());
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(p.voices[0].emitter, &emitter);
    EXPECT_EQ(p.voices[0].parameters, &record);
    EXPECT_FLOAT_EQ(p.voices[0].volume, 0.5f);
    EXPECT_EQ(p.updates, 1) << "the voice is updated once";
    const SoundVoiceHandle b = p.StartVoice(&p.hum, nullptr, nullptr, 1.0f);
    EXPECT_EQ(b.index, 1);
    EXPECT_NE(a.serial, b.serial);
    // With both voices busy the handle is invalid, serial 0 and index 255, as the failure cases
    // below check.
    EXPECT_FALSE(p.StartVoice(&p.hum, nullptr, nullptr, 1.0f).Valid()) << "no free voice: {0, 255}";

    // StopVoice returns true once and counts the stop. A second stop of the same handle returns
    // false and leaves stopCount at 1.
    EXPECT_TRUE(p.StopVoice(a, 250.0f));
    EXPECT_EQ(p.stopCount, 1);
    EXPECT_FALSE(p.StopVoice(a, 0.0f)) << "a stopped voice is not stopped twice";
    EXPECT_EQ(p.stopCount, 1);
    const SoundVoiceHandle c = p.StartVoice(&p.hum, nullptr, nullptr, 1.0f);
    EXPECT_EQ(c.index, 0) << "the stopped voice is free again";
    // Voice 0 is reused with a new serial, so the old handle no longer matches: VoiceOf gives null
    // and SetVoiceVolume is ignored.
    EXPECT_EQ(p.VoiceOf(a), nullptr) << "the old handle is stale";
    p.SetVoiceVolume(a, 0.1f);
    EXPECT_FLOAT_EQ(p.voices[0].volume, 1.0f);
}

TEST(SoundEventPlayer, UnknownKeysAndFailedStartsGiveNoVoice)
{
    VoiceListPlayer p;
    // An unknown key never reaches StartVoiceAudio.
    const SoundVoiceHandle unknown = p.PlaySoundEvent(8, 1.0f, nullptr);
    EXPECT_EQ(unknown.serial, 0u);
    EXPECT_EQ(unknown.index, 255);
    EXPECT_TRUE(p.started.empty());
    p.fail = true;
    // A failed start gives the same invalid handle and leaves the voice not playing.
    const SoundVoiceHandle failed = p.PlaySoundEvent(7, 1.0f, nullptr);
    EXPECT_EQ(failed.serial, 0u);
    EXPECT_EQ(failed.index, 255);
    EXPECT_FALSE(p.voices[0].playing);
}

TEST(SoundEventPlayer, VoiceEventsReachTheCallbackAndRepointing)
{
    VoiceListPlayer p;
    gEvents.clear();
    p.SetVoiceEventCallback([](SoundVoiceEvent e, SoundVoiceHandle h) { gEvents.push_back({e, h}); });
    const SoundVoiceHandle a = p.StartVoice(&p.hum, nullptr, nullptr, 1.0f);
    int other = 0;
    SoundPlayRecord record;
    record.emitter = &other;
    EXPECT_TRUE(p.RepointVoice(a, &record));
    EXPECT_EQ(p.voices[0].emitter, &other);
    // Stopped only clears playing, and the handle stays valid until Freed. Both events reach the
    // callback with the handle.
    p.ReportVoiceEvent(SoundVoiceEvent::Stopped, a);
    EXPECT_FALSE(p.voices[0].playing);
    EXPECT_NE(p.VoiceOf(a), nullptr);
    p.ReportVoiceEvent(SoundVoiceEvent::Freed, a);
    EXPECT_EQ(p.VoiceOf(a), nullptr);
    ASSERT_EQ(gEvents.size(), 2u);
    EXPECT_EQ(gEvents[1].first, SoundVoiceEvent::Freed);
    EXPECT_TRUE(gEvents[1].second == a);
}

} // namespace
