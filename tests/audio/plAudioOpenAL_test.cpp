// The OpenAL device under ALSOFT_DRIVERS=null: the layer starts on it with effects, and samples,
// voices, reverb and a stream buffer's halves run through it.
#include "audio/qAudioTestSupport.h"

#include <cstdlib>

using namespace qatest;

namespace
{
class OpenALTest : public AudioTest
{
  protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        setenv("ALSOFT_DRIVERS", "null", 0);
        qSetAudioBackend(plAudioBackend::OpenAL);
    }
};
} // namespace

TEST_F(OpenALTest, LayerRunsOnTheOpenALDevice)
{
    Start(Q_INIT_EFFECTS);
    plAudioDevice* d = qGetAudioDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Backend(), plAudioBackend::OpenAL);
    ASSERT_EQ(qIsAudioDeviceReady(), 1);
    SoundSample* s = LoadSample(SampleImage(22050, 2205));
    ASSERT_NE(s, nullptr);
    int v = qPlaySampleOnFreeVoice(s, 200, -100, 44100, Q_PLAY_LOOP);
    ASSERT_GE(v, 0);
    uint32_t status = 0;
    EXPECT_EQ(d->GetStatus(qGetVoiceBuffer(v), &status), PL_AUDIO_OK);
    EXPECT_TRUE(status & PL_AUDIO_STATUS_PLAYING);
    uint32_t size = 0;
    EXPECT_EQ(d->GetSize(qGetVoiceBuffer(v), &size), PL_AUDIO_OK);
    EXPECT_EQ(size, 4410u);
    EXPECT_EQ(qPauseSample(v, 1), 1);
    EXPECT_EQ(d->GetStatus(qGetVoiceBuffer(v), &status), PL_AUDIO_OK);
    EXPECT_FALSE(status & PL_AUDIO_STATUS_PLAYING);
    EXPECT_EQ(qIsAudioEffectsActive(), 1); // OpenAL Soft offers EFX even on its null driver
    if (qIsAudioEffectsActive())
    {
        ASSERT_NE(s->buffer3D, 0u);
        Vec4 p{0.0f, 0.0f, 3.0f, 1.0f};
        int w = qPlaySample3DTrackedOnFreeVoice(s, &p, 255, 0, Q_PLAY_LOOP | Q_PLAY_CULL, nullptr, 0, 1.0f,
                                                10.0f);
        ASSERT_GE(w, 0);
        Matrix44 m = qmIdentityMatrix;
        qSetListenerMatrix(&m);
        qUpdateVoices3D();
        ReverbSetting r;
        r.environment = 7;
        r.level = 200;
        qsEnableGlobalReverb(&r);
        int32_t room = 0;
        EXPECT_EQ(d->GetReverbRoom(&room), PL_AUDIO_OK);
        EXPECT_EQ(room, qVolumeTableEntry(qMillibelsToVolume(-1000) * 200 / 255));
    }
    // A stream buffer: halves are queued as they are filled, and the cursor stays inside the buffer.
    plAudioFormat f;
    f.channels = 2;
    f.rate = 22050;
    plAudioHandle stream = 0;
    ASSERT_EQ(d->CreateBuffer(PL_AUDIO_BUF_STREAM | PL_AUDIO_BUF_CTRLVOLUME, f, 8192, &stream), PL_AUDIO_OK);
    auto write = [&](uint32_t offset, uint32_t bytes)
    {
        void* p = nullptr;
        ASSERT_EQ(d->Lock(stream, offset, bytes, &p), PL_AUDIO_OK);
        std::memset(p, 0x11, bytes);
        ASSERT_EQ(d->Unlock(stream), PL_AUDIO_OK);
    };
    write(0, 8192); // cleared whole, as a stream starts
    write(0, 4096);
    EXPECT_EQ(d->Play(stream, true), PL_AUDIO_OK);
    uint32_t cursor = 99999;
    EXPECT_EQ(d->GetCurrentPosition(stream, &cursor), PL_AUDIO_OK);
    EXPECT_LT(cursor, 4096u); // in the first half
    write(4096, 4096);        // the second half goes in behind it
    EXPECT_EQ(d->GetStatus(stream, &status), PL_AUDIO_OK);
    EXPECT_TRUE(status & PL_AUDIO_STATUS_PLAYING);
    EXPECT_EQ(d->Stop(stream), PL_AUDIO_OK);
    EXPECT_EQ(d->SetVolume(stream, -600), PL_AUDIO_OK);
    EXPECT_EQ(d->SetVolume(stream, 10), PL_AUDIO_INVALID);
    d->ReleaseBuffer(stream);
    qStopAllVoices();
}
