// Voices on the test clock: the 48 voices, freeing stopped one-shots, exclusivity rules, 2D control,
// software and hardware 3D.
#include "audio/qAudioTestSupport.h"

using namespace qatest;

namespace
{
class AudioVoiceTest : public AudioTest
{
  protected:
    // 22050 frames at 22050 Hz make one second, longer than any tick in these tests.
    SoundSample* Long(uint32_t hash = 0x1001) { return LoadSample(SampleImage(22050, 22050), hash); }
    // A voice without a buffer reads as 1, a value no expected volume takes.
    static int32_t VoiceVolume(int v) { return VoiceBuffer(v) ? VoiceBuffer(v)->volume : 1; }
};

Vec4 At(float z)
{
    return Vec4{0.0f, 0.0f, z, 1.0f};
}
} // namespace

// Looping plays take voices 0 upward, one per call, until Q_MAX_VOICES are in use. The next play
// answers -1.
TEST_F(AudioVoiceTest, FortyEightVoicesAndNoMore)
{
    Start();
    SoundSample* s = Long();
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < Q_MAX_VOICES; ++i)
        ASSERT_EQ(qPlaySampleOnFreeVoice(s, 255, 0, 0, Q_PLAY_LOOP), i);
    EXPECT_EQ(qPlaySampleOnFreeVoice(s, 255, 0, 0, 0), -1);
    for (int i = 0; i < Q_MAX_VOICES; ++i)
    {
        EXPECT_EQ(qGetVoiceState(i), 1) << i;
        EXPECT_TRUE(VoiceBuffer(i)->playing) << i;
    }
    // Indices above 47 are rejected.
    EXPECT_EQ(qPlaySampleOnVoice(s, 255, 0, 0, 0, 48), -1);
    EXPECT_EQ(qStopSample(48), 0);
    EXPECT_EQ(qGetVoiceState(48), 0);
    EXPECT_EQ(qSetVoiceVolume(-1, 10), 0);
    qStopAllVoices();
    // Once every voice is stopped only the sample's buffer is left, so each voice's buffer was
    // released.
    EXPECT_EQ(Device()->LiveBufferCount(), 1u); // the sample's own buffer
}

// 441 frames at 22050 Hz last 20 ms. After 50 ms the buffer has stopped but the voice is still
// held. At 100 ms it is still held, and at 101 ms it is freed and its buffer handle reads 0.
TEST_F(AudioVoiceTest, StoppedOneShotIsFreedOnlyAfter100Ms)
{
    Start();
    SoundSample* s = LoadSample(SampleImage(22050, 441)); // 20 ms
    int v = qPlaySampleOnFreeVoice(s, 255, 0, 0, 0);
    ASSERT_EQ(v, 0);
    Tick(50);
    EXPECT_FALSE(VoiceBuffer(v)->playing);
    EXPECT_EQ(qGetVoiceState(v), 1);
    Tick(50);
    EXPECT_EQ(qGetVoiceState(v), 1); // exactly 100 ms: still held
    Tick(1);
    EXPECT_EQ(qGetVoiceState(v), 0);
    EXPECT_EQ(qGetVoiceBuffer(v), 0u);
}

TEST_F(AudioVoiceTest, ExclusivityRulesTakeTheFirstBitPresent)
{
    Start();
    SoundSample* a = Long(0x2001);
    SoundSample* b = Long(0x2002);
    // Before each case, looping a takes voice 0 and looping b takes voice 1. c.started is then
    // played with c.flags. Unique refuses both a and b while they play, only-one refuses a,
    // stop-same stops only a's voice, and stop-all stops both.
    const struct
    {
        uint32_t flags;
        SoundSample* started;
        int result;         // expected start result (-1 rejected)
        int aState, bState; // states of the voices of a and b afterwards
    } cases[] = {
        {Q_PLAY_UNIQUE, a, -1, 1, 1},   {Q_PLAY_UNIQUE, b, -1, 1, 1},
        {Q_PLAY_ONLY_ONE, a, -1, 1, 1}, {Q_PLAY_STOP_SAME, a, 0, 0, 1},
        {Q_PLAY_STOP_ALL, a, 0, 0, 0},  {Q_PLAY_STOP_SAME | Q_PLAY_UNIQUE, a, 0, 0, 1}, // only 0x1 counts
    };
    for (const auto& c : cases)
    {
        qStopAllVoices();
        int va = qPlaySampleOnFreeVoice(a, 255, 0, 0, Q_PLAY_LOOP);
        int vb = qPlaySampleOnFreeVoice(b, 255, 0, 0, Q_PLAY_LOOP);
        ASSERT_EQ(va, 0);
        ASSERT_EQ(vb, 1);
        int r = qPlaySampleOnFreeVoice(c.started, 255, 0, 0, c.flags);
        EXPECT_EQ(r < 0 ? -1 : 0, c.result) << std::hex << c.flags;
        // Voice 0 still counts as a's only if it has a state and a buffer and is not the voice the
        // new start took.
        EXPECT_EQ(qGetVoiceState(va) != 0 && qGetVoiceBuffer(va) && r != va ? 1 : 0, c.aState)
            << std::hex << c.flags;
        EXPECT_EQ(qGetVoiceState(vb) != 0 && r != vb ? 1 : 0, c.bState) << std::hex << c.flags;
    }
}

TEST_F(AudioVoiceTest, PlayFlagsResolveAgainstTheSampleDefaults)
{
    // No device is needed. A loop flag in the call inverts the sample's default loop. FORCE_ONCE
    // clears the loop, and FORCE_LOOP sets it even when FORCE_ONCE is also given.
    SoundSample s;
    s.defaultFlags = Q_PLAY_LOOP;
    EXPECT_EQ(qResolvePlayFlags(0, &s), uint32_t(Q_PLAY_LOOP));
    EXPECT_EQ(qResolvePlayFlags(Q_PLAY_LOOP, &s), 0u);
    EXPECT_EQ(qResolvePlayFlags(Q_PLAY_FORCE_ONCE, &s) & Q_PLAY_LOOP, 0u);
    s.defaultFlags = 0;
    EXPECT_EQ(qResolvePlayFlags(Q_PLAY_FORCE_LOOP, &s) & Q_PLAY_LOOP, uint32_t(Q_PLAY_LOOP));
    EXPECT_EQ(qResolvePlayFlags(Q_PLAY_FORCE_LOOP | Q_PLAY_FORCE_ONCE, &s) & Q_PLAY_LOOP,
              uint32_t(Q_PLAY_LOOP));
}

TEST_F(AudioVoiceTest, TwoDimensionalControl)
{
    Start();
    SoundSample* s = Long();
    // Pan -255 gives -10000, and volume 255 gives 0 millibels. Setting the frequency to 0 falls
    // back to the sample's 22050 Hz. A master volume of 0 mutes the voice at -10000.
    int v = qPlaySampleOnFreeVoice(s, 255, -255, 44100, Q_PLAY_LOOP);
    ASSERT_GE(v, 0);
    EXPECT_EQ(VoiceBuffer(v)->pan, -10000);
    EXPECT_EQ(VoiceBuffer(v)->volume, 0);
    EXPECT_EQ(VoiceBuffer(v)->frequency, 44100u);
    qSetVoiceVolume(v, 128);
    // A voice volume of 128 is scaled by the full master volume to index (128 * 255) >> 8 = 127.
    EXPECT_EQ(VoiceBuffer(v)->volume, qVolumeTableEntry((128 * 255) >> 8));
    qSetVoicePan(v, 255);
    EXPECT_EQ(VoiceBuffer(v)->pan, 10000);
    qSetVoiceFrequencyHz(v, 0);
    EXPECT_EQ(VoiceBuffer(v)->frequency, 22050u);
    qSetSampleMasterVolume(0);
    EXPECT_EQ(VoiceBuffer(v)->volume, -10000);
    qSetSampleMasterVolume(255);
    EXPECT_EQ(qPauseSample(v, 1), 1);
    EXPECT_EQ(qGetVoiceState(v), 2);
    EXPECT_FALSE(VoiceBuffer(v)->playing);
    Tick(500);
    EXPECT_EQ(qGetVoiceState(v), 2); // a paused voice is never freed
    qPauseSample(v, 0);
    EXPECT_EQ(qGetVoiceState(v), 1);
    // After the resume the voice is playing again and still loops.
    EXPECT_TRUE(VoiceBuffer(v)->looping);
}

TEST_F(AudioVoiceTest, SoftwareDistanceAttenuation)
{
    Start();
    int volume = -1, pan = -1;
    // At the minimum distance the volume is 255 and the result is 0. At the maximum the volume is
    // 0 and the result is 1. Beyond the maximum the volume and pan are both 0 and the result is 0.
    EXPECT_FLOAT_EQ(qComputeDistanceAttenuation(At(2.0f), 2.0f, 10.0f, &volume, &pan), 0.0f);
    EXPECT_EQ(volume, 255);
    EXPECT_FLOAT_EQ(qComputeDistanceAttenuation(At(10.0f), 2.0f, 10.0f, &volume, &pan), 1.0f);
    EXPECT_EQ(volume, 0);
    EXPECT_FLOAT_EQ(qComputeDistanceAttenuation(At(11.0f), 2.0f, 10.0f, &volume, &pan), 0.0f);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(pan, 0);
    // To the right, beyond a quarter of the maximum: full pan.
    qComputeDistanceAttenuation(Vec4{5.0f, 0.0f, 0.0f, 1.0f}, 2.0f, 10.0f, &volume, &pan);
    EXPECT_EQ(pan, 255);
    // Nearer than a quarter: the pan shrinks with the distance.
    qComputeDistanceAttenuation(Vec4{-1.25f, 0.0f, 0.0f, 1.0f}, 1.0f, 10.0f, &volume, &pan);
    EXPECT_EQ(pan, -127);
}

TEST_F(AudioVoiceTest, SoftwareStartsOutOfRange)
{
    Start();
    SoundSample* s = Long();
    Vec4 far = At(20.0f);
    // An untracked 3D play beyond the maximum distance answers -2 and creates no voice buffer.
    EXPECT_EQ(qPlaySample3DOnFreeVoice(s, &far, 255, 0, 0, 1.0f, 10.0f), -2);
    EXPECT_EQ(Device()->LiveBufferCount(), 1u);
    // Tracked: silent while far, audible once nearer; the near pitch applies out of range.
    Vec4 source = far;
    // A tracked voice starts even when far away, muted at -10000. A near pitch of 12 semitones
    // doubles the frequency to 44100 while the voice is out of range.
    int v = qPlaySample3DTrackedOnFreeVoice(s, &source, 255, 0, Q_PLAY_LOOP, nullptr, 0, 1.0f, 10.0f);
    ASSERT_GE(v, 0);
    EXPECT_EQ(VoiceVolume(v), -10000);
    qSetVoicePitchRange(v, 12.0f, 0.0f);
    EXPECT_EQ(VoiceBuffer(v)->frequency, 44100u);
    qUpdateVoices3D();
    EXPECT_EQ(VoiceVolume(v), -10000);
    source = At(1.0f);
    qUpdateVoices3D();
    EXPECT_EQ(VoiceVolume(v), qVolumeTableEntry(253)); // distance volume 255 of 255
    EXPECT_EQ(VoiceBuffer(v)->frequency, 44100u);
    source = At(10.0f);
    qUpdateVoices3D();
    EXPECT_EQ(VoiceVolume(v), -10000);
    EXPECT_EQ(VoiceBuffer(v)->frequency, 22050u); // far pitch at the maximum
}

TEST_F(AudioVoiceTest, TrackedCallbackWritesThePosition)
{
    Start();
    SoundSample* s = Long();
    // The variable is static so that the captureless lambda, which converts to the callback
    // pointer, can read it.
    static float z;
    z = 20.0f;
    auto callback = [](Vec4* p, int, uintptr_t arg) { *p = Vec4{0.0f, 0.0f, z + float(arg), 1.0f}; };
    Vec4 seed = At(20.0f);
    int v = qPlaySample3DTrackedOnFreeVoice(s, &seed, 255, 0, Q_PLAY_LOOP, callback, 1, 1.0f, 10.0f);
    ASSERT_GE(v, 0);
    EXPECT_TRUE(qGetVoiceFlagWord(v) & Q_VOICE_TRACKED);
    z = 0.0f;
    // The callback puts the source at z + arg, which is 1 once z is 0, so the voice is at the
    // minimum distance and sounds at index 253.
    qUpdateVoices3D();
    EXPECT_EQ(VoiceVolume(v), qVolumeTableEntry(253));
}

TEST_F(AudioVoiceTest, HardwareVoiceIsCutBeyondItsRangeAndComesBack)
{
    Start(Q_INIT_EFFECTS);
    SoundSample* s = Long();
    ASSERT_NE(s->buffer3D, 0u);
    Vec4 source = At(20.0f);
    // The minimum distance of 0.25 reaches the buffer as 1.0. At z = 20, beyond the maximum of 10,
    // the voice is cut to -10000.
    int v = qPlaySample3DTrackedOnFreeVoice(s, &source, 255, 0, Q_PLAY_LOOP | Q_PLAY_CULL, nullptr, 0, 0.25f,
                                            10.0f);
    ASSERT_GE(v, 0);
    EXPECT_TRUE(qGetVoiceFlagWord(v) & Q_VOICE_HARDWARE);
    EXPECT_EQ(VoiceVolume(v), -10000);
    EXPECT_FLOAT_EQ(VoiceBuffer(v)->minDistance, 1.0f); // below 1.0 is passed as 1.0
    EXPECT_FLOAT_EQ(VoiceBuffer(v)->maxDistance, 10.0f);
    source = At(5.0f);
    qUpdateVoices3D();
    EXPECT_EQ(VoiceVolume(v), 0);
    EXPECT_FLOAT_EQ(VoiceBuffer(v)->position.z, 5.0f);
    // The velocity is the new position minus the old one: 5 - 20 = -15.
    EXPECT_FLOAT_EQ(VoiceBuffer(v)->velocity.z, -15.0f); // displacement since the last frame
    source = At(12.0f);
    qUpdateVoices3D();
    EXPECT_EQ(VoiceVolume(v), -10000);
    // A stereo sample takes the software path even with effects.
    SoundSample* stereo = LoadSample(SampleImage(22050, 22050, 2), 0x3003);
    Vec4 near = At(1.0f);
    int w = qPlaySample3DOnFreeVoice(stereo, &near, 255, 0, 0, 1.0f, 10.0f);
    ASSERT_GE(w, 0);
    EXPECT_FALSE(qGetVoiceFlagWord(w) & Q_VOICE_HARDWARE);
}

TEST_F(AudioVoiceTest, ListenerMatrixMovesTheListener)
{
    Start();
    Matrix44 m = qmIdentityMatrix;
    // Row 3 holds the translation.
    m.m[3][2] = -5.0f; // the world moves back: the listener stands at z = 5
    qSetListenerMatrix(&m);
    int volume = 0, pan = 0;
    qComputeDistanceAttenuation(At(5.0f), 1.0f, 10.0f, &volume, &pan);
    EXPECT_EQ(volume, 255);
    qSetListenerMatrix(nullptr);
    qUpdateVoices3D(); // follows the (identity) camera again
    qComputeDistanceAttenuation(At(5.0f), 1.0f, 9.0f, &volume, &pan);
    // The listener is back at the origin. With minimum 1 and maximum 9, a source at 5 is 4 of the
    // 8 units in, so the volume is 255 - 127 = 128.
    EXPECT_EQ(volume, 255 - int(4.0f / 8.0f * 255.0f));
}
