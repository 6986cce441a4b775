// Audio device start-up and shut-down, each failing step's message, the layer switched off, and the
// Sample resource.
#include "audio/qAudioTestSupport.h"
#include "audio/qSoundBank.h"

using namespace qatest;

namespace
{
// The call kind that FailingDevice makes fail. Count is the value the tear-down restores, and it
// is what the cases use when no call should fail.
plAudioCallKind g_failCall = plAudioCallKind::Count;
// The result that the chosen call returns when it fails.
plAudioResult g_failWith = PL_AUDIO_FAILED;
// The reverb support bits given to each new device. The default offers both get and set, and a
// test lowers them to make reverb support go missing.
uint32_t g_support = PL_AUDIO_SUPPORT_GET | PL_AUDIO_SUPPORT_SET;

// This is the device factory handed to qSetAudioDeviceFactory. Each call builds a fresh null
// device from the three globals, so a test sets the globals before qInitAudio and the next start
// picks them up.
plAudioDevice* FailingDevice()
{
    auto* d = new plAudioNullDevice();
    d->failCall = g_failCall;
    d->failCount = 1;
    d->failWith = g_failWith;
    d->reverbSupport = g_support;
    return d;
}

class AudioDeviceTest : public AudioTest
{
  protected:
    // The globals are reset before the base tear-down, so the next test's factory starts from a
    // device that fails nothing and offers reverb get and set.
    void TearDown() override
    {
        g_failCall = plAudioCallKind::Count;
        g_failWith = PL_AUDIO_FAILED;
        g_support = PL_AUDIO_SUPPORT_GET | PL_AUDIO_SUPPORT_SET;
        AudioTest::TearDown();
    }
};
} // namespace

// A start without flags gives a 2-channel, 22050 Hz, 16-bit primary format, no effects and no
// effect slot. After shutdown the device pointer is null and the ready flag reads 0.
TEST_F(AudioDeviceTest, PlainStartSetsThePrimaryFormatAndTheRateRange)
{
    Start();
    ASSERT_TRUE(Device());
    EXPECT_EQ(qIsAudioDeviceReady(), 1);
    EXPECT_EQ(qIsAudioEffectsActive(), 0);
    EXPECT_EQ(Device()->PrimaryFormat().channels, 2);
    EXPECT_EQ(Device()->PrimaryFormat().rate, 22050u);
    EXPECT_EQ(Device()->PrimaryFormat().bits, 16);
    EXPECT_EQ(Device()->CountCalls(plAudioCallKind::CreateEffectSlot), 0u);
    qShutdownAudio();
    EXPECT_EQ(qGetAudioDevice(), nullptr);
    EXPECT_EQ(qIsAudioDeviceReady(), 0);
}

TEST_F(AudioDeviceTest, EffectsStartEnablesReverbAtLevelZero)
{
    Start(Q_INIT_EFFECTS);
    EXPECT_EQ(qIsAudioDeviceReady(), 1);
    EXPECT_EQ(qIsAudioEffectsActive(), 1);
    // With Q_INIT_EFFECTS the start applies a reverb at once. Its room is -10000, the entry at
    // index 0 of the volume table.
    EXPECT_TRUE(Device()->ReverbApplied());
    EXPECT_EQ(Device()->Reverb().room, -10000); // environment 0 forces level 0
    EXPECT_EQ(Device()->Reverb().environment, 0u);
    EXPECT_FLOAT_EQ(Device()->Listener().rolloffFactor, 1.0f);
}

TEST_F(AudioDeviceTest, EachFailingStepLogsItsMessage)
{
    // Each case names the start flags, the device call that fails, the result it returns, the
    // message expected in the log, and whether the device and effects should be up afterwards.
    // Only the first three cases, where Create fails with effects asked for, end with a ready
    // device; it has no effects. Every other case leaves the layer silent.
    const struct
    {
        uint32_t flags;
        plAudioCallKind call;
        plAudioResult result;
        const char* message;
        bool ready, effects;
    } cases[] = {
        {Q_INIT_EFFECTS, plAudioCallKind::Create, PL_AUDIO_NO_EFFECTS,
         "qInitSpecificWave: Unable to open EAX.DLL\n", true, false},
        {Q_INIT_EFFECTS, plAudioCallKind::Create, PL_AUDIO_NO_ENTRY,
         "qInitSpecificWave: Could not acquire EAXDirectSoundCreate8 function in EAX.DLL\n", true, false},
        {Q_INIT_EFFECTS, plAudioCallKind::Create, PL_AUDIO_FAILED,
         "qInitSpecificWave: Could not create EAX DirectSound object 'PL_AUDIO_FAILED' (falling back to "
         "DirectSound)\n",
         true, false},
        {0, plAudioCallKind::Create, PL_AUDIO_NO_DEVICE,
         "qInitSpecificWave: Could not create DirectSound object 'PL_AUDIO_NO_DEVICE' (sound has been "
         "disabled)\n",
         false, false},
        {0, plAudioCallKind::SetCooperativeLevel, PL_AUDIO_FAILED,
         "qInitSpecificWave: Could not set DirectSound cooperative level 'PL_AUDIO_FAILED' (sound has been "
         "disabled)\n",
         false, false},
        {0, plAudioCallKind::CreatePrimary, PL_AUDIO_FAILED,
         "qInitSpecificWave: Could not create primary sound buffer 'PL_AUDIO_FAILED' (sound has been "
         "disabled)\n",
         false, false},
        {Q_INIT_EFFECTS, plAudioCallKind::CreatePrimary, PL_AUDIO_FAILED,
         "qInitSpecificWave: Could not create 3D primary sound buffer 'PL_AUDIO_FAILED' (sound has been "
         "disabled)\n",
         false, false},
        {Q_INIT_EFFECTS, plAudioCallKind::CreateEffectSlot, PL_AUDIO_OUT_OF_MEMORY,
         "qInitSpecificWave: Could not create EAX secondary helper sound buffer 'PL_AUDIO_OUT_OF_MEMORY' "
         "(sound "
         "has been disabled)\n",
         false, false},
        {Q_INIT_EFFECTS, plAudioCallKind::CreateReverbEffect, PL_AUDIO_UNSUPPORTED,
         "qInitSpecificWave: Error querying IDirectSound3DBuffer from EAX secondary helper sound buffer "
         "'PL_AUDIO_UNSUPPORTED' (sound has been disabled)\n",
         false, false},
        {Q_INIT_EFFECTS, plAudioCallKind::AttachReverb, PL_AUDIO_FAILED,
         "qInitSpecificWave: Error getting EAX property set 'PL_AUDIO_FAILED' (sound has been disabled)\n",
         false, false},
        {0, plAudioCallKind::SetPrimaryFormat, PL_AUDIO_FAILED,
         "qInitSpecificWave: Could not set format of primary buffer 'PL_AUDIO_FAILED' (sound has been "
         "disabled)\n",
         false, false},
    };
    // The factory is installed before the loop, so each qInitAudio in it builds its device from
    // that case's globals.
    qSetAudioDeviceFactory(FailingDevice);
    for (const auto& c : cases)
    {
        g_failCall = c.call;
        g_failWith = c.result;
        qSetAudioStartFlags(c.flags);
        LogCapture log;
        // qInitAudio returns 1 even when a step fails. The failure shows only in the log and in
        // the ready and effects flags.
        EXPECT_EQ(qInitAudio(), 1);
        std::string text = log.Text();
        // On a mismatch, the expected message and the whole captured log are added to the report.
        EXPECT_NE(text.find(c.message), std::string::npos) << c.message << "\ngot: " << text;
        EXPECT_EQ(qIsAudioDeviceReady() != 0, c.ready) << c.message;
        EXPECT_EQ(qIsAudioEffectsActive() != 0, c.effects) << c.message;
        // A silent layer answers failures and never crashes.
        if (!c.ready)
        {
            // With no device, a play with a null sample answers -1 and an update answers 0.
            EXPECT_EQ(qPlaySampleOnFreeVoice(nullptr, 255, 0, 0, 0), -1);
            EXPECT_EQ(qUpdateSounds(10), 0);
        }
        // Shutdown ends each case, so the next start builds a new device with the new failing
        // call.
        qShutdownAudio();
    }
}

// In the first case the ReverbSupport call itself fails and "EAX 2.0 not supported!" is logged
// twice. In the second case no call fails, but the device offers get without set, and the message
// is logged once. Either way the device is ready, with effects off and no reverb applied.
TEST_F(AudioDeviceTest, MissingReverbSupportKeepsTheDeviceWithoutEffects)
{
    qSetAudioDeviceFactory(FailingDevice);
    const struct
    {
        plAudioCallKind call;
        uint32_t support;
        size_t lines;
    } cases[] = {{plAudioCallKind::ReverbSupport, 0, 2}, {plAudioCallKind::Count, PL_AUDIO_SUPPORT_GET, 1}};
    for (const auto& c : cases)
    {
        g_failCall = c.call;
        g_support = c.support;
        LogCapture log;
        Start(Q_INIT_EFFECTS);
        std::string text = log.Text();
        size_t lines = 0;
        // The search resumes one past the start of each match, so every occurrence of the line is
        // counted once.
        for (size_t at = 0; (at = text.find("EAX 2.0 not supported!\n", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(qIsAudioDeviceReady(), 1);
        EXPECT_EQ(qIsAudioEffectsActive(), 0);
        EXPECT_FALSE(Device()->ReverbApplied());
        qShutdownAudio();
    }
}

// With the legacy option off, qInitAudio still returns 1 but creates no device. Every later call
// then gives its empty answer: -1 for plays, 0 for stop, state and update. The listener and reverb
// calls return with nothing to act on.
TEST_F(AudioDeviceTest, LegacyAudioOffMakesEveryCallANoOp)
{
    qSetLegacyAudio(0);
    EXPECT_EQ(qInitAudio(), 1);
    EXPECT_EQ(qGetAudioDevice(), nullptr);
    // The sample is never loaded; only its rate is set.
    SoundSample sample;
    sample.rate = 22050;
    Vec4 p{1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_EQ(qPlaySampleOnFreeVoice(&sample, 255, 0, 0, 0), -1);
    EXPECT_EQ(qPlaySample3DOnFreeVoice(&sample, &p, 255, 0, 0, 1.0f, 10.0f), -1);
    EXPECT_EQ(qStopSample(0), 0);
    EXPECT_EQ(qGetVoiceState(0), 0);
    Matrix44 m = qmIdentityMatrix;
    qSetListenerMatrix(&m);
    qUpdateVoices3D();
    ReverbSetting r;
    r.environment = 3;
    qsEnableGlobalReverb(&r);
    EXPECT_EQ(qUpdateSounds(100), 0);
    qShutdownAudio();
}

// The layer runs when the legacy option or the sound event player wants it, whichever was set last.
TEST_F(AudioDeviceTest, TheEventPlayerKeepsTheLayerOnWithoutTheLegacyOption)
{
    struct Case
    {
        int legacy, player, enabled;
    };
    // Each case sets both options in both orders. The expected results turn the layer on whenever
    // either option is 1, and off only when both are 0.
    for (const Case& c : {Case{1, 0, 1}, Case{0, 0, 0}, Case{0, 1, 1}, Case{1, 1, 1}})
    {
        qSetAudioForEventPlayer(c.player);
        qSetLegacyAudio(c.legacy);
        EXPECT_EQ(qIsAudioEnabled(), c.enabled) << c.legacy << c.player;
        qSetLegacyAudio(c.legacy); // in either order
        qSetAudioForEventPlayer(c.player);
        EXPECT_EQ(qIsAudioEnabled(), c.enabled) << c.legacy << c.player;
    }
    // With the legacy option off and the event player on, the start still creates a device.
    qSetLegacyAudio(0);
    qSetAudioForEventPlayer(1);
    Start();
    EXPECT_NE(Device(), nullptr);
    SoundSample* s = LoadSample(SampleImage(22050, 100));
    ASSERT_NE(s, nullptr);
    const int v = qPlaySampleOnFreeVoice(s, 255, 0, 0, 0);
    ASSERT_GE(v, 0);
    // The start count tells apart successive sounds on one voice. Playing again on voice v raises
    // it by one, and an invalid voice index reads 0.
    const uint32_t first = qGetVoiceStartCount(v);
    ASSERT_EQ(qPlaySampleOnVoice(s, 255, 0, 0, 0, v), v); // a later sound on the same voice is told apart
    EXPECT_EQ(qGetVoiceStartCount(v), first + 1);
    EXPECT_EQ(qGetVoiceStartCount(-1), 0u);
    // The game gives the layer back before the kernel stops it: the stop still frees what the start made.
    qSetAudioForEventPlayer(0);
    qShutdownAudio();
    EXPECT_EQ(qGetAudioDevice(), nullptr);
    EXPECT_EQ(qGetVoiceStartCount(v), 0u); // no voices left
}

// A mono sample at 11025 Hz with 100 frames loads into a 200-byte buffer, two bytes per frame, at
// the sample's rate. Without effects it gets no 3D buffer.
TEST_F(AudioDeviceTest, SampleLoadsIntoADeviceBuffer)
{
    Start();
    auto image = SampleImage(11025, 100, 0 /* read as mono */);
    SoundSample* s = LoadSample(image);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->channels, 1);
    EXPECT_EQ(s->rate, 11025u);
    EXPECT_EQ(s->frameCount, 100u);
    const plAudioNullBuffer* b = Device()->Buffer(s->buffer);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->data->size(), 200u);
    // The buffer holds exactly image bytes 80 through 279. The 80 bytes before them are not
    // copied.
    EXPECT_EQ(std::memcmp(b->data->data(), image.data() + 80, 200), 0);
    EXPECT_EQ(b->format.rate, 11025u);
    EXPECT_EQ(s->buffer3D, 0u);
}

// With effects, a mono sample gets a second buffer flagged for 3D control and not for pan, holding
// the same bytes as its plain buffer. A stereo sample gets no second buffer, and a log line is
// written instead. Each load passes its own hash, so the two packages do not share a resource.
TEST_F(AudioDeviceTest, EffectsGiveMonoSamplesA3DCopyAndStereoOnesAMessage)
{
    Start(Q_INIT_EFFECTS);
    SoundSample* mono = LoadSample(SampleImage(22050, 64, 1), 0x11);
    ASSERT_NE(mono, nullptr);
    ASSERT_NE(mono->buffer3D, 0u);
    const plAudioNullBuffer* copy = Device()->Buffer(mono->buffer3D);
    EXPECT_TRUE(copy->flags & PL_AUDIO_BUF_CTRL3D);
    EXPECT_FALSE(copy->flags & PL_AUDIO_BUF_CTRLPAN);
    EXPECT_EQ(*copy->data, *Device()->Buffer(mono->buffer)->data);
    LogCapture log;
    SoundSample* stereo = LoadSample(SampleImage(22050, 64, 2), 0x12);
    EXPECT_NE(log.Text().find("qLoadSampleByCRC: Not creating 3D sound buffer because sample isn't mono\n"),
              std::string::npos);
    ASSERT_NE(stereo, nullptr);
    EXPECT_EQ(stereo->buffer3D, 0u);
}

// Five images are refused: a 60-byte image, 12-bit samples, a frame count larger than the image, a
// rate of 0, and six channels. Each refusal logs a line that begins "qLoadSampleByCRC: sample".
TEST_F(AudioDeviceTest, BadSamplesAreRefused)
{
    Start();
    std::vector<uint8_t> shortImage(60, 0);
    auto badBits = SampleImage(22050, 10, 1, 12);
    auto tooMany = SampleImage(22050, 10);
    PutU32(tooMany, 52, 1000000); // frames beyond the image
    auto noRate = SampleImage(0, 10);
    auto sixChannels = SampleImage(22050, 10, 6);
    // The hash is incremented before each load, so every image gets a hash that no earlier package
    // used.
    uint32_t hash = 0x700;
    for (auto* image : {&shortImage, &badBits, &tooMany, &noRate, &sixChannels})
    {
        LogCapture log;
        EXPECT_EQ(LoadSample(*image, ++hash), nullptr);
        EXPECT_NE(log.Text().find("qLoadSampleByCRC: sample"), std::string::npos);
    }
}

// If Create fails, the start disables sound, and a later sample load returns null.
TEST_F(AudioDeviceTest, NoSampleWithoutADevice)
{
    qSetAudioDeviceFactory(FailingDevice);
    // Only Create fails, and it fails with the default result PL_AUDIO_FAILED.
    g_failCall = plAudioCallKind::Create;
    {
        // The capture ends at the closing brace, so the check reads only what the start logged.
        LogCapture log;
        Start();
        EXPECT_NE(log.Text().find("(sound has been disabled)"), std::string::npos);
    }
    EXPECT_EQ(LoadSample(SampleImage(22050, 10)), nullptr);
}

// A playing looping voice holds a buffer of its own beside the sample's buffer. Releasing the
// package's records stops the voice, and both buffers go.
TEST_F(AudioDeviceTest, ReleasingASampleStopsItsVoices)
{
    Start();
    SoundSample* s = LoadSample(SampleImage(22050, 22050));
    ASSERT_NE(s, nullptr);
    int v = qPlaySampleOnFreeVoice(s, 255, 0, 0, Q_PLAY_LOOP);
    ASSERT_GE(v, 0);
    EXPECT_EQ(Device()->LiveBufferCount(), 2u);
    // The records are released now rather than at tear-down. The tear-down pass then finds the
    // slots already null and skips them.
    ReleasePackageRecords(m_packages.back()->package);
    EXPECT_EQ(qGetVoiceState(v), 0);
    EXPECT_EQ(Device()->LiveBufferCount(), 0u);
}
