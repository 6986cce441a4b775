// Audio streams read from a package file on the background thread: decoding into the halves, block
// sizes, the two-stream limit, restarts, starts at any sample, markers, loops, ends; lip-sync records;
// refused headers.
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

// A stream whose samples tell their own place: unfiltered frames (each sample decodes exactly, whatever
// came before) in which sample 0 is the only -8 step, samples 1-6 the frame's number in 3-bit digits and
// sample 7 the channel.
int PositionNibble(uint32_t sample, uint32_t channel)
{
    uint32_t j = sample % 28, frame = sample / 28;
    if (j == 0)
        return -8;
    if (j <= 6)
        return int((frame >> (3 * (j - 1))) & 7);
    return j == 7 ? int(channel) : int(j & 7);
}

int16_t PositionSample(uint32_t sample, uint32_t channel)
{
    return int16_t(PositionNibble(sample, channel) * 4096);
}

std::vector<uint8_t> PositionData(uint32_t channels, uint16_t blocks)
{
    uint32_t bpc = BlockBytes(channels), frames = bpc / 16;
    std::vector<uint8_t> b(size_t(bpc) * channels * blocks, 0);
    for (uint32_t k = 0; k < blocks; ++k)
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t f = 0; f < frames; ++f)
            {
                uint8_t* frame = b.data() + (size_t(k) * channels + c) * bpc + size_t(f) * 16;
                for (uint32_t j = 0; j < 28; ++j)
                {
                    uint32_t nibble = uint32_t(PositionNibble((k * frames + f) * 28 + j, c)) & 15;
                    frame[2 + j / 2] |= uint8_t(j % 2 ? nibble << 4 : nibble);
                }
            }
    return b;
}

// The place of the first of the samples (every stride-th), read from the first frame start among them;
// -1 when they hold none.
int64_t PositionOf(const int16_t* pcm, uint32_t stride, uint32_t count)
{
    for (uint32_t k = 0; k + 7 <= count; ++k)
    {
        if (pcm[size_t(k) * stride] != -8 * 4096)
            continue;
        uint32_t frame = 0;
        for (uint32_t j = 1; j <= 6; ++j)
            frame |= uint32_t(pcm[size_t(k + j) * stride] / 4096) << (3 * (j - 1));
        return int64_t(frame) * 28 - k;
    }
    return -1;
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

    // A package of one stream whose data is the given bytes.
    AudioStreamHeader* LoadStreamData(const StreamSetup& setup, std::vector<uint8_t> data)
    {
        PackageBuilder b;
        m_data = std::move(data);
        uint32_t offset = uint32_t(b.AddStreamed(m_data));
        b.Add(0xA000, "ASTR", StreamHeader(setup, offset));
        EXPECT_TRUE(PackageBuilder::WriteFile(m_root + "/streams.pc", b.Build()));
        Load(b, "streams.pc");
        return static_cast<AudioStreamHeader*>(qkFindResource(0xA000, QK_RES_AUDIOSTREAM, 0));
    }

    // Services the streams until the half of every sub-buffer holds the stream's samples from `first` on
    // (or 5 s pass); the data's samples wrap when it loops, else are silence past its end.
    bool ServiceUntilPlaced(AudioStreamHeader* h, uint32_t half, uint64_t first, bool loops)
    {
        for (int i = 0; i < 5000; ++i)
        {
            qsServiceAudioStreams();
            if (HalfPlaced(h, half, first, loops))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    static bool HalfPlaced(AudioStreamHeader* h, uint32_t half, uint64_t first, bool loops)
    {
        uint32_t perBlock = BlockBytes(h->channelCount) / 16 * 28;
        uint64_t dataSamples = uint64_t(perBlock) * h->blockCount;
        for (int sub = 0; sub < h->subBufferCount; ++sub)
        {
            const plAudioNullBuffer* b = Device()->Buffer(qsGetAudioStreamSubBuffer(h, sub));
            if (!b)
                return false;
            uint32_t channels = h->channelsPerSub[sub];
            const int16_t* pcm =
                reinterpret_cast<const int16_t*>(b->data->data()) + size_t(half) * perBlock * channels;
            for (uint32_t c = 0; c < channels; ++c)
                for (uint32_t i = 0; i < perBlock; ++i)
                {
                    uint64_t at = first + i;
                    if (loops)
                        at %= dataSamples;
                    int16_t expected =
                        at < dataSamples ? PositionSample(uint32_t(at), h->firstChannel[sub] + c) : 0;
                    if (pcm[size_t(i) * channels + c] != expected)
                        return false;
                }
        }
        return true;
    }

    // The place of the first sample the stream's sub-buffer plays.
    static int64_t FirstPlayed(AudioStreamHeader* h, int sub)
    {
        const plAudioNullBuffer* b = Device()->Buffer(qsGetAudioStreamSubBuffer(h, sub));
        return b ? PositionOf(reinterpret_cast<const int16_t*>(b->data->data()), h->channelsPerSub[sub], 64)
                 : -2;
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

    // Whether half 0 of sub-buffer 0 holds the reference decoding from `skip` samples into the block on,
    // through the next block, silent past the data.
    bool HalfHoldsFrom(AudioStreamHeader* h, uint32_t block, uint32_t skip)
    {
        const plAudioNullBuffer* b = Device()->Buffer(qsGetAudioStreamSubBuffer(h, 0));
        if (!b)
            return false;
        uint32_t channels = h->channelsPerSub[0];
        uint32_t frames = BlockBytes(h->channelCount) / 16 * 28;
        const int16_t* pcm = reinterpret_cast<const int16_t*>(b->data->data());
        for (uint32_t c = 0; c < channels; ++c)
        {
            std::vector<int16_t> expected;
            float y1 = 0.0f, y2 = 0.0f;
            uint32_t bpc = BlockBytes(h->channelCount), channel = h->firstChannel[0] + c;
            for (uint32_t k = block; k < block + 2 && k < h->blockCount; ++k)
            {
                auto part = ReferenceDecode(m_data.data() + (size_t(k) * h->channelCount + channel) * bpc,
                                            bpc, nullptr, y1, y2);
                expected.insert(expected.end(), part.begin(), part.end());
            }
            expected.resize(size_t(skip) + frames, 0);
            for (uint32_t i = 0; i < frames; ++i)
                if (pcm[size_t(i) * channels + c] != expected[skip + i])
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
    // A start inside a block decodes it from its beginning (history from zero there) and drops the samples
    // before the start; the last sample is the latest start.
    const struct
    {
        int32_t start;
        uint32_t block, skip;
    } cases[] = {{-5, 0, 0}, {int32_t(perBlock) + 3, 1, 3}, {1 << 30, 2, perBlock - 1}};
    for (const auto& c : cases)
    {
        ASSERT_EQ(qsPlayAudioStream(h[0], 0, 255, 0, 0, nullptr, 0, c.start, nullptr), 1);
        ASSERT_TRUE(ServiceUntil(h[0], QS_STATE_PLAYING));
        EXPECT_NEAR(qsGetAudioStreamTime(h[0]),
                    setup.duration * float(c.block * perBlock + c.skip) / float(setup.sampleCount), 0.01f)
            << c.start;
        EXPECT_TRUE(HalfHoldsFrom(h[0], c.block, c.skip)) << c.start;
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

// A start at any sample plays from that sample: the first samples played tell their own place, and each
// half goes on where the one before ended, across the blocks the ring reads and across a loop's wrap.
TEST_F(AudioStreamTest, AStartInsideABlockPlaysFromItsOwnSample)
{
    const struct
    {
        const char* name;
        uint32_t channels;
        std::vector<std::pair<uint8_t, uint8_t>> subs;
        uint32_t flags;
        float startMs; // or, below 0, the start sample -startMs
    } cases[] = {
        {"stereo at 1234 ms", 2, {{2, 0}}, 0, 1234.0f},
        {"stereo 3 samples into block 1", 2, {{2, 0}}, 0, -(0x8000 * 28 / 16 + 3.0f)},
        {"five channels at 1234 ms", 5, {{2, 0}, {2, 2}, {1, 4}}, 0, 1234.0f},
        {"looping, 100 before the end", 1, {{1, 0}}, QS_STREAM_LOOP, -(3 * 0x8000 * 28 / 16 - 100.0f)},
        {"once, the last sample", 1, {{1, 0}}, 0, -(3 * 0x8000 * 28 / 16 - 1.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint32_t perBlock = BlockBytes(c.channels) / 16 * 28;
        StreamSetup setup;
        setup.channels = c.channels;
        setup.subs = c.subs;
        setup.flags = c.flags;
        setup.sampleCount = setup.endSample = 3 * perBlock;
        setup.duration = float(setup.sampleCount) * 1000.0f / 22050.0f;
        AudioStreamHeader* h = LoadStreamData(setup, PositionData(c.channels, 3));
        ASSERT_NE(h, nullptr);
        uint32_t start = c.startMs >= 0.0f ? qsAudioStreamTimeToSample(h, c.startMs) : uint32_t(-c.startMs);
        ASSERT_EQ(qsPlayAudioStream(h, 0, 255, 0, 0, nullptr, 0, int32_t(start), nullptr), 1);
        ASSERT_TRUE(ServiceUntil(h, QS_STATE_PLAYING));
        if (c.startMs >= 0.0f)
        {
            EXPECT_EQ(start, uint32_t(c.startMs * 22.05f));
            EXPECT_NEAR(qsGetAudioStreamTime(h), c.startMs, 0.05f);
        }
        bool loops = (c.flags & QS_STREAM_LOOP) != 0;
        uint64_t left = loops ? ~0ull : 3ull * perBlock - start; // samples to the data's end
        if (left >= 64)
            for (int sub = 0; sub < h->subBufferCount; ++sub)
                EXPECT_EQ(FirstPlayed(h, sub), int64_t(start)) << "sub " << sub;
        EXPECT_TRUE(HalfPlaced(h, 0, start, loops));
        // The cursor is in half 0: half 1 follows on at once; half 0 again once the cursor has left it
        // (a stream played once stops before a half past its end would play).
        EXPECT_TRUE(ServiceUntilPlaced(h, 1, uint64_t(start) + perBlock, loops));
        Tick(double(perBlock) * 1000.0 / 22050.0 + 10.0);
        if (left > 2ull * perBlock)
            EXPECT_TRUE(ServiceUntilPlaced(h, 0, uint64_t(start) + 2 * perBlock, loops));
        qsStopAudioStream(h);
        ReleasePackageRecords(m_packages.back()->package);
    }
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
