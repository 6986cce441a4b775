// korvo's sound event player on the null sound device: definitions from loaded samples, voices on the
// audio layer's voices, stops by handle and by key, and the "stopped" and "freed" events of ended voices.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "audio/qAudioTestSupport.h"
#include "game/audio/GameSoundEventPlayer.h"
#include "kernel/qkNameHash.h"

namespace
{
constexpr uint32_t kSepTestBeep = 0x5E900001; // one second, played once
constexpr uint32_t kSepTestHum = 0x5E900002;  // one second, looping

std::vector<std::pair<SoundVoiceEvent, SoundVoiceHandle>> g_sepTestEvents;

class GameSoundEventPlayerTest : public qatest::AudioTest
{
  protected:
    void SetUp() override
    {
        qatest::AudioTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Start());
        LoadSample(SampleImage(22050, 22050), kSepTestBeep);
        LoadSample(SampleImage(22050, 22050, 1, 16, Q_PLAY_LOOP), kSepTestHum);
        g_sepTestEvents.clear();
        player = std::make_unique<GameSoundEventPlayer>();
        player->SetVoiceEventCallback(
            [](SoundVoiceEvent e, SoundVoiceHandle h) {
                g_sepTestEvents.push_back({e, h});
            });
    }
    void TearDown() override
    {
        player.reset(); // its voices go before the samples do
        g_sepTestEvents.clear();
        qatest::AudioTest::TearDown();
    }

    // The layer voices that are playing (1) or paused (2).
    static int LayerVoices(int state)
    {
        int n = 0;
        for (int v = 0; v < Q_MAX_VOICES; ++v)
            n += qGetVoiceState(v) == state;
        return n;
    }

    // The device level of the one playing layer voice.
    static int32_t PlayingLevel()
    {
        for (int v = 0; v < Q_MAX_VOICES; ++v)
            if (qGetVoiceState(v) == 1)
                return Device()->Buffer(qGetVoiceBuffer(v))->volume;
        return 1;
    }
    // The device level the layer gives a sample started at a 0-255 level.
    static int32_t LayerLevel(int level)
    {
        auto* sample = static_cast<SoundSample*>(qkFindResource(kSepTestBeep, QK_RES_SAMPLE, 0));
        const int v = qPlaySampleOnFreeVoice(sample, level, 0, 0, 0);
        const int32_t millibels = v >= 0 ? Device()->Buffer(qGetVoiceBuffer(v))->volume : 1;
        qStopSample(v);
        return millibels;
    }

    std::unique_ptr<GameSoundEventPlayer> player;
};
} // namespace

TEST_F(GameSoundEventPlayerTest, DefinitionsAreTheLoadedSoundsOneRecordPerKey)
{
    const SoundDefinition* beep = player->FindDefinition(kSepTestBeep);
    ASSERT_NE(beep, nullptr);
    EXPECT_EQ(beep->key, kSepTestBeep);
    EXPECT_EQ(player->FindDefinition(kSepTestBeep), beep); // emitters of one sound share by this pointer
    EXPECT_NE(player->FindDefinition(kSepTestHum), beep);
    for (uint32_t missing : {0u, 0x5E90FFFFu})
        EXPECT_EQ(player->FindDefinition(missing), nullptr) << std::hex << missing;
}

TEST_F(GameSoundEventPlayerTest, PlayByKeyStartsALayerVoiceAndUnknownKeysGiveNone)
{
    SoundPlayRecord record;
    const SoundVoiceHandle a = player->PlaySoundEvent(kSepTestHum, 1.0f, &record);
    ASSERT_TRUE(a.Valid());
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(LayerVoices(1), 1);
    const SoundVoiceHandle b = player->Play(player->FindDefinition(kSepTestBeep), 0.5f, &record);
    EXPECT_EQ(b.index, 1);
    EXPECT_NE(b.serial, a.serial);
    EXPECT_EQ(LayerVoices(1), 2);

    const SoundVoiceHandle unknown = player->PlaySoundEvent(0x5E90FFFF, 1.0f, &record);
    EXPECT_EQ(unknown.index, 255);
    EXPECT_EQ(LayerVoices(1), 2);
}

TEST_F(GameSoundEventPlayerTest, PlaySoundTakesTheStockLevelsAndCopiesTheRequest)
{
    struct Case
    {
        float volume;
        int layer; // the layer voice's level
    };
    // 0-255 from the 2D and ambient actions; faPlaySound's own 0-1.
    for (const Case& c : {Case{255.0f, 255}, Case{51.0f, 51}, Case{1.0f, 255}, Case{0.5f, 128}})
    {
        {
            SoundPlayRecord request;
            request.emitter = this; // not kept: the sound belongs to no emitter
            player->PlaySound(&request, kSepTestHum, c.volume, "");
        }
        const SoundVoice& v = player->voices[0];
        ASSERT_TRUE(v.playing) << c.volume;
        EXPECT_EQ(v.emitter, nullptr);
        ASSERT_NE(v.parameters, nullptr);
        EXPECT_EQ(v.parameters->emitter, nullptr);
        const int32_t level = PlayingLevel();
        player->StopKey(kSepTestHum, 0.0f);
        EXPECT_EQ(level, LayerLevel(c.layer)) << c.volume;
    }
    player->PlaySound(nullptr, 0x5E90FFFF, 255.0f, ""); // unknown: nothing
    EXPECT_EQ(LayerVoices(1), 0);
}

TEST_F(GameSoundEventPlayerTest, StopsByHandleAndByKeyAreCounted)
{
    const SoundVoiceHandle a = player->PlaySoundEvent(kSepTestHum, 1.0f, nullptr);
    const SoundVoiceHandle b = player->PlaySoundEvent(kSepTestHum, 1.0f, nullptr);
    const SoundVoiceHandle c = player->PlaySoundEvent(kSepTestBeep, 1.0f, nullptr);
    ASSERT_TRUE(a.Valid() && b.Valid() && c.Valid());

    EXPECT_TRUE(player->StopVoice(a, 0.0f));
    EXPECT_FALSE(player->StopVoice(a, 0.0f)); // already stopped: not counted
    EXPECT_EQ(player->stopCount, 1);
    EXPECT_EQ(LayerVoices(1), 2);

    player->StopKey(kSepTestHum, 0.5f); // every voice of the key, only of that key
    EXPECT_EQ(player->stopCount, 2);
    EXPECT_FALSE(player->voices[b.index].playing);
    EXPECT_TRUE(player->voices[c.index].playing);
    EXPECT_EQ(LayerVoices(1), 1);

    // A voice stopped on request raises no event: its owner knows.
    player->Update();
    EXPECT_TRUE(g_sepTestEvents.empty());
}

TEST_F(GameSoundEventPlayerTest, AnEndedVoiceIsReportedStoppedThenFreedOnce)
{
    const SoundVoiceHandle beep = player->PlaySoundEvent(kSepTestBeep, 1.0f, nullptr);
    const SoundVoiceHandle hum = player->PlaySoundEvent(kSepTestHum, 1.0f, nullptr);
    Tick(500.0);
    player->Update();
    EXPECT_TRUE(g_sepTestEvents.empty());

    Tick(700.0); // the beep has run out; the hum loops
    player->Update();
    ASSERT_EQ(g_sepTestEvents.size(), 2u);
    EXPECT_EQ(g_sepTestEvents[0].first, SoundVoiceEvent::Stopped);
    EXPECT_EQ(g_sepTestEvents[1].first, SoundVoiceEvent::Freed);
    EXPECT_EQ(g_sepTestEvents[0].second, beep);
    EXPECT_EQ(g_sepTestEvents[1].second, beep);
    EXPECT_EQ(player->VoiceOf(beep), nullptr);
    EXPECT_NE(player->VoiceOf(hum), nullptr);

    player->Update();
    EXPECT_EQ(g_sepTestEvents.size(), 2u);
    // The freed slot takes the next sound with a new serial; the old handle stays stale.
    const SoundVoiceHandle next = player->PlaySoundEvent(kSepTestBeep, 1.0f, nullptr);
    EXPECT_EQ(next.index, beep.index);
    EXPECT_FALSE(next == beep);
}

TEST_F(GameSoundEventPlayerTest, ALayerVoiceTakenByAnotherSoundEndsThePlayersVoice)
{
    const SoundVoiceHandle beep = player->PlaySoundEvent(kSepTestBeep, 1.0f, nullptr);
    const int layer = []
    {
        for (int v = 0; v < Q_MAX_VOICES; ++v)
            if (qGetVoiceState(v) == 1)
                return v;
        return -1;
    }();
    ASSERT_GE(layer, 0);
    // The layer voice is stopped and started again for a sound of the legacy path before the next frame.
    qStopSample(layer);
    ASSERT_EQ(qPlaySampleOnVoice(static_cast<SoundSample*>(qkFindResource(kSepTestHum, QK_RES_SAMPLE, 0)),
                                 255, 0, 0, Q_PLAY_LOOP, layer),
              layer);
    player->Update();
    ASSERT_EQ(g_sepTestEvents.size(), 2u);
    EXPECT_EQ(g_sepTestEvents[1].second, beep);
    EXPECT_TRUE(player->StopVoice(player->PlaySoundEvent(kSepTestBeep, 1.0f, nullptr), 0.0f));
    EXPECT_EQ(qGetVoiceState(layer), 1); // the other sound's voice is left alone
}

TEST_F(GameSoundEventPlayerTest, PauseVolumeAndPlayTimeReachTheLayerVoice)
{
    const SoundVoiceHandle hum = player->PlaySoundEvent(kSepTestHum, 1.0f, nullptr);
    Tick(250.0);
    EXPECT_FLOAT_EQ(player->VoicePlayTime(hum), 0.25f);
    EXPECT_FLOAT_EQ(player->VoicePlayTime(SoundVoiceHandle{}), 0.0f);

    player->PauseVoice(hum, true);
    EXPECT_EQ(LayerVoices(2), 1);
    Tick(2000.0);
    player->Update(); // a paused voice has not ended
    EXPECT_TRUE(g_sepTestEvents.empty());
    player->PauseVoice(hum, false);
    EXPECT_EQ(LayerVoices(1), 1);

    player->SetVoiceVolume(hum, 0.2f);
    EXPECT_FLOAT_EQ(player->VoiceOf(hum)->volume, 0.2f);
    const int32_t level = PlayingLevel();
    player->StopVoice(hum, 0.0f);
    EXPECT_EQ(level, LayerLevel(51));
}

TEST_F(GameSoundEventPlayerTest, EffectsSwitchOnTheMasterBusOnly)
{
    SoundBus* master = player->FindBusByName("master");
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(player->FindBus(qkNameHash("master")), master);
    EXPECT_EQ(player->FindBusByName("music"), nullptr);
    EXPECT_EQ(player->FindEffectDefinition(qkNameHash("echo")), nullptr);

    SoundEffectInstance* echo = player->CreateEffectInstanceByName(qkNameHash("echo"), 2);
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->variant, 2);
    player->EnableEffect(master, echo, true);
    EXPECT_TRUE(echo->enabled);
    player->EnableEffect(nullptr, echo, false); // no bus: unchanged
    EXPECT_TRUE(echo->enabled);
    player->EnableEffect(master, echo, false);
    EXPECT_FALSE(echo->enabled);
}
