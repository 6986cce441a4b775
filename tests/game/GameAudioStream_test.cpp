// The game audio's music through the real stream layer on the null sound device: a 4 s stream with
// "loop_start" at 500 ms and "loop_end" at 3500 ms, read from its package file, is started again from its
// loop start each time the loop end passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/managers/DisplayManager.h"
#include "app/managers/SoundManager.h"
#include "audio/qAudioTestSupport.h"
#include "audio/qsAdpcmReference.h"
#include "audio/qsAudioStream.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkRingBuffer.h"
#include "kernel/services/qkThread.h"
#include "support/LogCapture.h"
#include "writers/StreamHeader.h"

namespace
{
size_t KgsCount(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class GameAudioStreamTest : public qatest::AudioTest
{
  protected:
    void SetUp() override
    {
        qatest::AudioTest::SetUp();
        std::string folder = (std::filesystem::temp_directory_path() / "gamestream_XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_root = folder;
        qkSetBasePathTo(m_root.c_str());
        if (!qkThreadsInitialised())
        {
            ASSERT_EQ(qkInitThreads(), 1);
        }
        ASSERT_EQ(qkInitFileSystem(), 1);
        ASSERT_NO_FATAL_FAILURE(Start());
        CreateSoundManager();
        GetSoundManager()->Init(4);
    }
    void TearDown() override
    {
        RealFrameTime = 1.0f / 60.0f;
        RealFrameSteps = 1.0f;
        DestroyGameAudio();
        DestroySoundManager();
        qatest::AudioTest::TearDown();
        qkDestroyReleasedRingBuffers();
        qkShutdownFileSystem();
        std::filesystem::remove_all(m_root);
    }

    // "lobby_music": mono, 22,050 Hz, 4 s in two ring blocks, played once by the layer.
    AudioStreamHeader* LoadLobbyMusic()
    {
        StreamSetup setup;
        setup.channels = 1;
        setup.subs = {{1, 0}};
        setup.blocks = 2;
        setup.duration = 4000.0f;
        setup.sampleCount = setup.endSample = 88200;
        setup.markers = {500.0f, 3500.0f};
        setup.markerKeys = {qkNameHash("loop_start"), qkNameHash("loop_end")};
        PackageBuilder b;
        m_data = qatest::AdpcmFrames(0x8000 * 2 / 16, 9, 4);
        const uint32_t offset = uint32_t(b.AddStreamed(m_data));
        b.Add(qkNameHash("lobby_music"), "ASTR", StreamHeader(setup, offset));
        EXPECT_TRUE(PackageBuilder::WriteFile(m_root + "/music.pc", b.Build()));
        Load(b, "music.pc");
        return static_cast<AudioStreamHeader*>(
            qkFindResource(qkNameHash("lobby_music"), QK_RES_AUDIOSTREAM, 0));
    }

    // One frame of 50 ms: the layer's streams, the sound manager, the game audio.
    static void Frame(GameAudio* audio)
    {
        // The manager's fades run on the frame time the display sets: a frame here is 50 ms, whatever an
        // earlier run in this process left (a slow last frame faded the music in early and lost its loop).
        RealFrameTime = 0.05f;
        RealFrameSteps = RealFrameTime * 60.0f;
        Tick(50.0);
        qsServiceAudioStreams();
        qkProcessReleasedRingBuffers();
        GetSoundManager()->Update();
        audio->Update();
        // The frame's time is simulated: the file thread must have read the ring before the next one, or
        // a loaded machine starves the stream.
        for (int i = 0; i < 5000 && qkActiveRequestCount() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::string m_root;
    std::vector<uint8_t> m_data;
};
} // namespace

TEST_F(GameAudioStreamTest, TheMusicStartsAgainFromItsLoopStartEachTimeTheLoopEndPasses)
{
    AudioStreamHeader* header = LoadLobbyMusic();
    ASSERT_NE(header, nullptr);
    RegisterGameAudio(new GameAudio());
    GameAudio* audio = GetGameAudio();
    StreamRecord* first = audio->PlayMusic(11);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(audio->LoopStart(), 0.5f);
    const int32_t loopSample = int32_t(qsAudioStreamTimeToSample(header, 500.0f));
    ASSERT_EQ(loopSample, 11025);

    // Each restart queues the same stream in play mode 2 from the loop start's sample, the marker's name
    // hash having come through the layer's callback and the manager to the game's.
    LogCapture log;
    int restarts = 0, lastRestart = 0;
    for (int frame = 0; frame < 400 && restarts < 2; ++frame)
    {
        Frame(audio);
        const size_t noted = KgsCount(LogCapture::Text(), "music: cue 11 from 500 ms\n");
        if (noted == size_t(restarts))
            continue;
        ++restarts;
        StreamRecord* now = audio->CurrentMusic();
        ASSERT_NE(now, nullptr) << "frame " << frame;
        EXPECT_EQ(now->startMode, 2);
        EXPECT_EQ(now->startPosition, loopSample);
        EXPECT_EQ(now->resource, header);
        // From the start, 3.5 s to the loop end; then, from the loop start, 3 s.
        EXPECT_GE(frame - lastRestart, 60) << restarts;
        lastRestart = frame;
    }
    EXPECT_EQ(restarts, 2);
    EXPECT_EQ(audio->CurrentMusicKey(), int32_t(qkNameHash("lobby_music")));
    // The restarted stream plays from its loop start's own sample (not its ring block's first), one stream
    // in the layer and in the manager.
    for (int frame = 0; frame < 100 && qsGetAudioStreamState(header) != QS_STATE_PLAYING; ++frame)
        Frame(audio);
    ASSERT_EQ(qsGetAudioStreamState(header), QS_STATE_PLAYING);
    EXPECT_NEAR(qsGetAudioStreamTime(header), 500.0f, 0.01f);
    float y1 = 0.0f, y2 = 0.0f;
    const std::vector<int16_t> block = qatest::ReferenceDecode(m_data.data(), 0x8000, nullptr, y1, y2);
    const plAudioNullBuffer* buffer = Device()->Buffer(qsGetAudioStreamSubBuffer(header, 0));
    ASSERT_NE(buffer, nullptr);
    const auto* played = reinterpret_cast<const int16_t*>(buffer->data->data());
    EXPECT_TRUE(std::equal(played, played + 1000, block.begin() + loopSample));
    EXPECT_EQ(qsGetStreamsPlaying(), 1);
    EXPECT_EQ(GetSoundManager()->playing, 1);

    audio->StopMusic(0);
    for (int frame = 0; frame < 5; ++frame)
        Frame(audio);
    EXPECT_EQ(qsGetStreamsPlaying(), 0);
    EXPECT_EQ(GetSoundManager()->playing, 0);
}
