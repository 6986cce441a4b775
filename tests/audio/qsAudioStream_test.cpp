// Audio streams read from a package file on the background thread: decoding into the halves, block
// sizes, the two-stream limit, restarts, markers, loops, ends; lip-sync records; refused headers.
#include "audio/qAudioTestSupport.h"
#include "audio/qsAdpcmReference.h"
#include "audio/qsAudioStream.h"
#include "writers/StreamHeader.h"

#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkRingBuffer.h"
#include "kernel/services/qkThread.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace qatest;

namespace
{
uint32_t BlockBytes(uint32_t channels)
{
    return channels <= 4 ? 0x8000 : 0x4000;
}

std::vector<uint8_t> StreamData(uint32_t channels, uint16_t blocks, uint32_t seed)
{
    size_t bytes = size_t(BlockBytes(channels)) * channels * blocks;
    return AdpcmFrames(bytes / 16, seed, 4);
}

float qLoadF32Test(const uint8_t* p)
{
    return std::bit_cast<float>(qkLoadU32(p));
}

struct Events
{
    std::vector<int> list;
    std::vector<float> markers;
    std::vector<uint32_t> markerKeys;
};

void Record(AudioStreamHeader*, int event, const void* data, uintptr_t argument)
{
    auto* e = reinterpret_cast<Events*>(argument);
    e->list.push_back(event);
    if (event == QS_EVENT_MARKER)
    {
        e->markers.push_back(qLoadF32Test(static_cast<const uint8_t*>(data)));
        e->markerKeys.push_back(qsAudioStreamMarkerKey(data));
    }
}

class AudioStreamTest : public AudioTest
{
  protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "qsstream_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        qkSetBasePathTo(m_root.c_str());
        if (!qkThreadsInitialised())
        {
            ASSERT_EQ(qkInitThreads(), 1);
        }
        ASSERT_EQ(qkInitFileSystem(), 1);
        Start();
    }

    void TearDown() override
    {
        AudioTest::TearDown();
        qkDestroyReleasedRingBuffers();
        qkShutdownFileSystem();
        std::filesystem::remove_all(m_root);
    }

    // A package with the given streams sharing one data block, written where the ring reads it.
    std::vector<AudioStreamHeader*> LoadStreams(const std::vector<StreamSetup>& setups, uint32_t seed = 5)
    {
        PackageBuilder b;
        m_data = StreamData(setups[0].channels, setups[0].blocks, seed);
        uint32_t offset = uint32_t(b.AddStreamed(m_data));
        for (size_t i = 0; i < setups.size(); ++i)
            b.Add(0xA000 + uint32_t(i), "ASTR", StreamHeader(setups[i], offset));
        auto bytes = b.Build();
        EXPECT_TRUE(PackageBuilder::WriteFile(m_root + "/streams.pc", bytes));
        Load(b, "streams.pc");
        std::vector<AudioStreamHeader*> out;
        for (size_t i = 0; i < setups.size(); ++i)
            out.push_back(
                static_cast<AudioStreamHeader*>(qkFindResource(0xA000 + uint32_t(i), QK_RES_AUDIOSTREAM, 0)));
        return out;
    }

    // Services the streams until the header's stream reaches the state (or 5 s pass).
    static bool ServiceUntil(AudioStreamHeader* h, int state)
    {
        for (int i = 0; i < 5000; ++i)
        {
            qsServiceAudioStreams();
            qkProcessReleasedRingBuffers();
            if (qsGetAudioStreamState(h) == state)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Reference samples of one channel of a block, the history carried from the blocks before.
    std::vector<int16_t> Reference(uint32_t channels, uint32_t block, uint32_t channel, uint32_t firstBlock)
    {
        uint32_t bpc = BlockBytes(channels);
        float y1 = 0.0f, y2 = 0.0f;
        std::vector<int16_t> out;
        for (uint32_t k = firstBlock; k <= block; ++k)
            out =
                ReferenceDecode(m_data.data() + (size_t(k) * channels + channel) * bpc, bpc, nullptr, y1, y2);
        return out;
    }

    // Whether one half of a sub-buffer holds the reference decoding of a block.
    // firstBlock: where the stream started (its history starts at zero there).
    bool HalfHolds(AudioStreamHeader* h, int sub, uint32_t half, uint32_t block, uint32_t firstBlock = 0)
    {
        const plAudioNullBuffer* b = Device()->Buffer(qsGetAudioStreamSubBuffer(h, sub));
        if (!b)
            return false;
        uint32_t channels = h->channelsPerSub[sub];
        uint32_t frames = BlockBytes(h->channelCount) / 16 * 28;
        const int16_t* pcm =
            reinterpret_cast<const int16_t*>(b->data->data()) + size_t(half) * frames * channels;
        for (uint32_t c = 0; c < channels; ++c)
        {
            auto expected = Reference(h->channelCount, block, h->firstChannel[sub] + c, firstBlock);
            if (expected.size() != frames)
                return false;
            for (uint32_t i = 0; i < frames; ++i)
                if (pcm[size_t(i) * channels + c] != expected[i])
                    return false;
        }
        return true;
    }

    void ExpectHalf(AudioStreamHeader* h, int sub, uint32_t half, uint32_t block, uint32_t firstBlock = 0)
    {
        EXPECT_TRUE(HalfHolds(h, sub, half, block, firstBlock))
            << "sub " << sub << " half " << half << " block " << block;
    }

    // Services the streams until the half holds the block (or 5 s pass).
    bool ServiceUntilHalf(AudioStreamHeader* h, uint32_t half, uint32_t block)
    {
        for (int i = 0; i < 5000; ++i)
        {
            qsServiceAudioStreams();
            if (HalfHolds(h, 0, half, block))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::string m_root;
    std::vector<uint8_t> m_data;
    Events m_first, m_second; // outlive the streams, which report their stop at tear-down
};
} // namespace

TEST_F(AudioStreamTest, HalvesFillFromTheRingInOrder)
{
    auto h = LoadStreams({StreamSetup{}});
    ASSERT_NE(h[0], nullptr);
    Events& events = m_first;
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, Record, uintptr_t(&events), 0, nullptr), 1);
    EXPECT_EQ(qsGetAudioStreamState(h[0]), QS_STATE_OPENING);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    ExpectHalf(h[0], 0, 0, 0);
    const plAudioNullBuffer* b = Device()->Buffer(qsGetAudioStreamSubBuffer(h[0], 0));
    EXPECT_TRUE(b->playing);
    EXPECT_TRUE(b->looping);
    EXPECT_EQ(b->volume, 0);
    // The cursor is in half 0: half 1 is filled next, then half 0 once the cursor has moved on.
    EXPECT_TRUE(ServiceUntilHalf(h[0], 1, 1));
    qsServiceAudioStreams();
    ExpectHalf(h[0], 0, 0, 0); // not refilled while the cursor is still in it
    uint32_t frames = 0x8000 / 16 * 28;
    Tick(double(frames) * 1000.0 / 22050.0 + 10.0); // into half 1
    EXPECT_TRUE(ServiceUntilHalf(h[0], 0, 2));
    qsStopAudioStream(h[0]);
    ASSERT_FALSE(events.list.empty());
    EXPECT_EQ(events.list.back(), QS_EVENT_STOPPED);
    EXPECT_EQ(qsGetStreamsPlaying(), 0);
}

TEST_F(AudioStreamTest, FiveChannelsUseSmallerBlocksAcrossSubBuffers)
{
    StreamSetup s;
    s.channels = 5;
    s.blocks = 2;
    s.subs = {{2, 0}, {2, 2}, {1, 4}};
    auto h = LoadStreams({s});
    ASSERT_NE(h[0], nullptr);
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    for (int sub = 0; sub < 3; ++sub)
    {
        uint32_t size = 0;
        Device()->GetSize(qsGetAudioStreamSubBuffer(h[0], sub), &size);
        EXPECT_EQ(size, uint32_t(h[0]->channelsPerSub[sub]) * (0x4000 * 56 / 16) * 2);
        ExpectHalf(h[0], sub, 0, 0);
    }
}

TEST_F(AudioStreamTest, AThirdStartIsRefusedAndARestartStopsFirst)
{
    auto h = LoadStreams({StreamSetup{}, StreamSetup{}, StreamSetup{}});
    Events &first = m_first, &second = m_second;
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, Record, uintptr_t(&first), 0, nullptr), 1);
    ASSERT_EQ(qsPlayAudioStream(h[1], 0, 255, 0, 0, Record, uintptr_t(&second), 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    ASSERT_TRUE(ServiceUntil(h[1], QS_STATE_PLAYING));
    {
        LogCapture log;
        EXPECT_EQ(qsPlayAudioStream(h[2], 0, 255, 0, 0, nullptr, 0, 0, nullptr), 0);
        EXPECT_NE(log.Text().find("qsPlayAudioStream: The maximum number of streams are already playing\n"),
                  std::string::npos);
    }
    EXPECT_EQ(qsGetAudioStreamState(h[0]), QS_STATE_PLAYING);
    EXPECT_EQ(qsGetAudioStreamState(h[1]), QS_STATE_PLAYING);
    EXPECT_TRUE(first.list.empty());
    // Restarting a playing header stops its stream first.
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, Record, uintptr_t(&first), 0, nullptr), 1);
    ASSERT_EQ(first.list.size(), 1u);
    EXPECT_EQ(first.list[0], QS_EVENT_STOPPED);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    EXPECT_EQ(qsGetStreamsPlaying(), 2);
}

// The sound layer stops after the kernel's file threads have destroyed the released rings: a stream still
// playing then must not leave its ring (and its blocks) behind.
TEST_F(AudioStreamTest, AStreamPlayingWhenTheSoundLayerStopsLeavesNoRingBehind)
{
    auto h = LoadStreams({StreamSetup{}});
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, Record, uintptr_t(&m_first), 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    for (int i = 0; i < 5000 && qkActiveRequestCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(qkActiveRequestCount(), 0) << "the ring never finished filling";
    qShutdownAudio();
    EXPECT_EQ(m_first.list, std::vector<int>{QS_EVENT_STOPPED});
    EXPECT_EQ(qsGetStreamsPlaying(), 0);
    EXPECT_EQ(qkReleasedRingBufferCount(), 0);
}

TEST_F(AudioStreamTest, MarkersLoopsAndEnds)
{
    StreamSetup looping;
    looping.duration = 100.0f;
    looping.flags = QS_STREAM_LOOP;
    looping.markers = {0.0f, 50.0f};
    StreamSetup once;
    once.endSample = 2205; // 100 ms
    auto h = LoadStreams({looping, once});
    Events &loop = m_first, &end = m_second;
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, Record, uintptr_t(&loop), 0, nullptr), 1);
    ASSERT_EQ(qsPlayAudioStream(h[1], 0, 255, 0, 0, Record, uintptr_t(&end), 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    ASSERT_TRUE(ServiceUntil(h[1], QS_STATE_PLAYING));
    EXPECT_EQ(loop.markers, std::vector<float>({0.0f}));
    const double steps[] = {60.0, 60.0, 40.0, 70.0};
    for (double ms : steps)
    {
        Tick(ms);
        qsServiceAudioStreams();
    }
    // 60: marker 50; 120: wraps to 20 (event 2); 60: marker 50; 130: wraps to 30 (event 2).
    EXPECT_EQ(loop.markers, std::vector<float>({0.0f, 50.0f, 50.0f}));
    EXPECT_EQ(std::count(loop.list.begin(), loop.list.end(), QS_EVENT_LOOPED), 2);
    EXPECT_EQ(qsGetAudioStreamState(h[0]), QS_STATE_PLAYING);
    EXPECT_NEAR(qsGetAudioStreamTime(h[0]), 30.0f, 0.01f);
    // The one-shot stopped at its end sample.
    ASSERT_FALSE(end.list.empty());
    EXPECT_EQ(end.list.back(), QS_EVENT_STOPPED);
    EXPECT_EQ(qsGetAudioStreamState(h[1]), QS_STATE_FREE);
    EXPECT_EQ(qsGetStreamsPlaying(), 1);
}

// A marker event hands on the marker record: its time and the name hash of its name, as written.
TEST_F(AudioStreamTest, MarkerEventsCarryTheMarkersKeys)
{
    StreamSetup setup;
    setup.duration = 100.0f;
    setup.endSample = 2205; // 100 ms
    setup.markers = {20.0f, 60.0f};
    setup.markerKeys = {qkNameHash("loop_start"), qkNameHash("loop_end")};
    auto h = LoadStreams({setup});
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, Record, uintptr_t(&m_first), 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    for (double ms : {30.0, 40.0})
    {
        Tick(ms);
        qsServiceAudioStreams();
    }
    EXPECT_EQ(m_first.markers, std::vector<float>({20.0f, 60.0f}));
    EXPECT_EQ(m_first.markerKeys, setup.markerKeys);
}

TEST_F(AudioStreamTest, StartSampleClampsAndPauseResume)
{
    uint32_t perBlock = 0x8000 * 28 / 16;
    StreamSetup setup;
    setup.sampleCount = setup.endSample = 3 * perBlock;
    setup.duration = float(setup.sampleCount) * 1000.0f / 22050.0f;
    auto h = LoadStreams({setup});
    const struct
    {
        int32_t start;
        uint32_t block;
    } cases[] = {{-5, 0}, {int32_t(perBlock) + 3, 1}, {1 << 30, 2}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, nullptr, 0, c.start, nullptr), 1);
        ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
        EXPECT_NEAR(qsGetAudioStreamTime(h[0]),
                    setup.duration * float(c.block * perBlock) / float(setup.sampleCount), 0.01f)
            << c.start;
        ExpectHalf(h[0], 0, 0, c.block, c.block);
        qsStopAudioStream(h[0]);
    }
    ASSERT_EQ(qsPlayAudioStream(h[0], 0x20, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PAUSED));
    EXPECT_FALSE(Device()->Buffer(qsGetAudioStreamSubBuffer(h[0], 0))->playing);
    Tick(500);
    EXPECT_EQ(qsClearAudioStreamFlags(h[0], QS_STREAM_PAUSED), 1);
    EXPECT_EQ(qsGetAudioStreamState(h[0]), QS_STATE_PLAYING);
    EXPECT_TRUE(Device()->Buffer(qsGetAudioStreamSubBuffer(h[0], 0))->playing);
    Tick(100);
    qsServiceAudioStreams();
    EXPECT_NEAR(qsGetAudioStreamPosition(h[0]), 100.0f, 0.01f); // the pause is not counted
    EXPECT_EQ(qsSetAudioStreamFrequency(h[0], 96000), 1);
    EXPECT_EQ(Device()->Buffer(qsGetAudioStreamSubBuffer(h[0], 0))->frequency, 48000u);
}

TEST_F(AudioStreamTest, SmallCallsAndRefusedHeaders)
{
    StreamSetup bad;
    bad.subs = {{3, 0}}; // three channels in one sub-buffer
    StreamSetup outside;
    outside.blocks = 40; // more data than the file holds
    auto h = LoadStreams({StreamSetup{}, bad, outside});
    ASSERT_NE(h[0], nullptr);
    EXPECT_EQ(h[1], nullptr);
    EXPECT_EQ(h[2], nullptr);
    EXPECT_EQ(qsAudioStreamTimeToSample(h[0], -5.0f), 0u);
    EXPECT_EQ(qsAudioStreamTimeToSample(h[0], 2500.0f), 11025u);
    EXPECT_EQ(h[0]->flags & QS_STREAM_CALLER_BUFFER, 0u); // cleared at fix-up
    {
        LogCapture log;
        EXPECT_EQ(qsPrimeAudioStream(h[0]), 0);
        EXPECT_NE(log.Text().find("STUB: qsPrimeAudioStream\n"), std::string::npos);
    }
    uint8_t small[16];
    EXPECT_EQ(qsSetAudioStreamBuffer(h[0], small, sizeof small), 0);
    auto* storage = static_cast<uint8_t*>(qkAllocAligned(4 * 2 * 0x8000, 64));
    EXPECT_EQ(qsSetAudioStreamBuffer(h[0], storage, 4 * 2 * 0x8000), 1);
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    ExpectHalf(h[0], 0, 0, 0); // decoded from the handed-in ring storage; freed with the header
    EXPECT_EQ(qsGetAudioStreamPosition(nullptr), 0.0f);
    EXPECT_EQ(qsSetAudioStreamVolume(nullptr, 1, 0, -1), 0);
}

TEST_F(AudioStreamTest, LipSyncArraysAndRecords)
{
    const uint32_t arrayHash = qkStrCrc32("__lipsyncarray__", 0);
    std::vector<uint8_t> array(80 * 3, 0);
    PutU32(array, 8, 0xC001);
    PutU32(array, 80 + 8, 0xC002);
    PutU32(array, 160 + 8, arrayHash);
    PackageBuilder b;
    b.Add(arrayHash, "LIPS", array);
    b.Add(0xC003, "LIPS", std::vector<uint8_t>(80, 0));
    Load(b, "lips.pc");
    for (uint32_t hash : {0xC001u, 0xC002u, 0xC003u})
    {
        auto* r = static_cast<LipSyncRecord*>(qkFindResource(hash, QK_RES_LIPSYNC, 0));
        ASSERT_NE(r, nullptr) << std::hex << hash;
        EXPECT_EQ(r->parameters[0], 1310);
        EXPECT_EQ(r->parameters[1], 37);
        EXPECT_EQ(r->parameters[2], 154);
        EXPECT_EQ((r->lipFlags & 0x8000) != 0, hash != 0xC003u);
    }
    EXPECT_EQ(qkFindResource(arrayHash, QK_RES_LIPSYNC, 0), nullptr);
    for (uint32_t hash : {0xC001u, 0xC002u})
    {
        QkResourceRecord* r = qkFindResource(hash, QK_RES_LIPSYNC, 0);
        qkReleaseResource(r);
        qkReleaseResourceImage(r);
    }
    // An array without its end record is refused.
    PackageBuilder broken;
    broken.Add(arrayHash, "LIPS", std::vector<uint8_t>(160, 0));
    LogCapture log;
    Load(broken, "broken.pc");
    EXPECT_NE(log.Text().find("qsLoadLipSync: lip-sync array of"), std::string::npos);
}

TEST_F(AudioStreamTest, DamagedHeadersAreRefusedOrPlayWithoutHarm)
{
    StreamSetup setup;
    setup.markers = {0.0f, 10.0f, 20.0f};
    setup.flags = QS_STREAM_LOOP;
    PackageBuilder base;
    m_data = StreamData(setup.channels, setup.blocks, 5);
    uint32_t offset = uint32_t(base.AddStreamed(m_data));
    const auto good = StreamHeader(setup, offset);
    uint32_t s = 7;
    for (int round = 0; round < 60; ++round)
    {
        auto image = good;
        for (int flips = 1 + round % 3; flips > 0; --flips)
        {
            s = s * 1664525u + 1013904223u;
            size_t at = 48 + (s >> 8) % (image.size() - 48);
            image[at] ^= uint8_t(1u << (s % 8));
        }
        PackageBuilder b;
        b.AddStreamed(m_data);
        b.Add(0xA100, "ASTR", image);
        std::string name = "damaged" + std::to_string(round) + ".pc";
        ASSERT_TRUE(PackageBuilder::WriteFile(m_root + "/" + name, b.Build()));
        LogCapture log;
        Load(b, name.c_str());
        auto* h = static_cast<AudioStreamHeader*>(qkFindResource(0xA100, QK_RES_AUDIOSTREAM, 0));
        if (h && qsPlayAudioStream(h, 0, 255, 0, 0, nullptr, 0, 0, nullptr))
        {
            for (int i = 0; i < 20; ++i)
            {
                Tick(7);
                qsServiceAudioStreams();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ReleasePackageRecords(m_packages.back()->package);
        EXPECT_EQ(qsGetStreamsPlaying(), 0) << round;
    }
}

TEST_F(AudioStreamTest, PlaysOnTheOpenALDevice)
{
    qShutdownAudio();
    qSetAudioBackend(plAudioBackend::OpenAL);
    Start();
    ASSERT_EQ(qIsAudioDeviceReady(), 1);
    StreamSetup setup;
    setup.flags = QS_STREAM_LOOP;
    auto h = LoadStreams({setup});
    ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 44100, nullptr, 0, 0, nullptr), 1);
    ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
    for (int i = 0; i < 100; ++i)
    {
        Tick(5);
        qsServiceAudioStreams();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(qsGetAudioStreamState(h[0]), QS_STATE_PLAYING);
    uint32_t status = 0;
    EXPECT_EQ(qGetAudioDevice()->GetStatus(qsGetAudioStreamSubBuffer(h[0], 0), &status), PL_AUDIO_OK);
    EXPECT_TRUE(status & PL_AUDIO_STATUS_PLAYING);
    EXPECT_NEAR(qsGetAudioStreamTime(h[0]), 1000.0f, 0.5f); // 500 ms at twice the rate
    qsStopAudioStream(h[0]);
}
