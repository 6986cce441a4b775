// Video playback: refusals and slot rules on the null device; a two-frame Theora clip with Vorbis sound,
// encoded here, played into a texture and full screen on GL with its colours read back.
#include "display/qdImmediate.h"
#include "display/qdScreenImage.h"
#include "display/qdTexture.h"
#include "display/qdVideo.h"
#include "qdGlTestDisplay.h"
#include "qdTestDisplay.h"
#include "qdVideoClip.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// A clock the tests set by hand, installed with qdSetVideoClock so playback timing follows g_now
// instead of real time.
double g_now = 0.0;
double Clock()
{
    return g_now;
}

// The notebook Record writes into: every event in order, copies of the BUFFERS and OPENED
// payloads, the answer to give OPENED, and how far to move g_now on each FRAME event.
struct Events
{
    std::vector<uint32_t> seen;
    // As the tests below read them: block size, block count, 0 for a memory source or 6 for a
    // file, and the source size.
    uint32_t buffers[4] = {};
    // For the 64-wide clip at 10 frames a second, [0] holds 64 and [3] holds 10.
    uint32_t opened[5] = {};
    int answerOpened = 1;
    // Moving the clock on each frame event lets blocking full-screen play reach later frames
    // without waiting.
    double stepPerFrame = 0.0;
    std::vector<uint32_t> pixels; // read at each full-screen frame
};

int Record(uint32_t event, uint32_t, void* data, uintptr_t user)
{
    // user carries the Events pointer given at open. OPENED receives the chosen answer, and every
    // other event receives 0.
    auto* e = reinterpret_cast<Events*>(user);
    e->seen.push_back(event);
    if (event == QD_VIDEO_EV_BUFFERS)
        std::memcpy(e->buffers, data, sizeof(e->buffers));
    if (event == QD_VIDEO_EV_OPENED)
    {
        std::memcpy(e->opened, data, sizeof(e->opened));
        return e->answerOpened;
    }
    if (event == QD_VIDEO_EV_FRAME)
        g_now += e->stepPerFrame;
    return 0;
}

bool Saw(const Events& e, uint32_t event)
{
    return std::find(e.seen.begin(), e.seen.end(), event) != e.seen.end();
}

// Y, U and V of a red picture and a blue picture; the BT.601 test converts the red one to 255, 0,
// 0.
const ClipColour kClipRed = {81, 90, 240}, kClipBlue = {41, 240, 110};

class VideoTest : public NullDisplayTest
{
  protected:
    // With two stream slots, a third open is refused.
    void SetUp() override
    {
        NullDisplayTest::SetUp();
        qdSetMaxVideoStreams(2);
        qdInitVideo();
    }
    void TearDown() override
    {
        qdShutdownVideo();
        NullDisplayTest::TearDown();
    }
};

TEST_F(VideoTest, BinkAndOtherPlayersAreRefused)
{
    // Bink is refused both by name and as a memory block with the Bink flag. Play returns 5 for a
    // Bink name in either letter case and 6 for other refused names. Those include paths that are
    // absolute, climb with .., or carry a drive letter.
    EXPECT_EQ(qdVideoOpenStream(nullptr, "intro.bik", 0, nullptr, 0, 255, 0, 0, nullptr), nullptr);
    const uint8_t block[16] = {};
    EXPECT_EQ(qdVideoOpenStream(nullptr, reinterpret_cast<const char*>(block), QD_VIDEO_MEMORY | QD_VIDEO_MEMORY_BINK,
                                nullptr, 0, 255, 0, sizeof(block), nullptr),
              nullptr);
    EXPECT_EQ(qdVideoPlayFile("intro.BIK", 0, nullptr, 0, 255, 0, nullptr), 5);
    EXPECT_EQ(qdVideoPlayFile("intro.wmv", 0, nullptr, 0, 255, 0, nullptr), 6);
    for (const char* name : {"/etc/passwd.ogv", "../up.ogv", "movies/../../x.ogv", "C:\\x.ogv"})
    {
        EXPECT_EQ(qdVideoOpenStream(nullptr, name, 0, nullptr, 0, 255, 0, 0, nullptr), nullptr) << name;
        EXPECT_EQ(qdVideoPlayFile(name, 0, nullptr, 0, 255, 0, nullptr), 6) << name;
    }
    EXPECT_EQ(qdVideoActiveCount(), 0);
}

TEST_F(VideoTest, OtherNamesReserveSlotsThatNeverPlay)
{
    // Names with other extensions still take a slot, so with two slots the third open is refused.
    // The update leaves these streams OPENING with budget 50 and no texture, and CloseAll frees
    // both.
    VideoStream* a = qdVideoOpenStream(nullptr, "one.avi", 0, nullptr, 0, 255, 0, 0, nullptr);
    VideoStream* b = qdVideoOpenStream(nullptr, "two.avi", 0, nullptr, 0, 255, 0, 0, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(qdVideoOpenStream(nullptr, "three.avi", 0, nullptr, 0, 255, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qdVideoActiveCount(), 2);
    qdVideoUpdateStreams();
    EXPECT_EQ(a->state, QD_VIDEO_OPENING);
    EXPECT_EQ(a->budget, 50);
    EXPECT_EQ(qdVideoGetStreamTexture(a), nullptr);
    qdVideoCloseAll();
    EXPECT_EQ(qdVideoActiveCount(), 0);
}

// Shut-down presents while streams remain and three frames more; a stream that never ends is closed after a
// bounded wait instead of holding the shut-down forever.
TEST_F(VideoTest, ShutDownPresentsUntilStreamsAreDoneAndThreeMore)
{
    struct Case
    {
        int reserved; // streams that never play
        size_t minPresents, maxPresents;
    };
    // With no stream open, shut-down presents exactly three times. One stream that never plays
    // forces at least one more present and at most 200 before it is closed. After shut-down any
    // open is refused, so qdInitVideo prepares the next case.
    const Case cases[] = {{0, 3, 3}, {1, 4, 200}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reserved);
        for (int i = 0; i < c.reserved; ++i)
            ASSERT_NE(qdVideoOpenStream(nullptr, "held.avi", 0, nullptr, 0, 255, 0, 0, nullptr), nullptr);
        device->ClearCalls();
        qdShutdownVideo();
        const size_t presents = DeviceCalls(plGfxCallKind::Present).size();
        EXPECT_GE(presents, c.minPresents);
        EXPECT_LE(presents, c.maxPresents);
        EXPECT_EQ(qdVideoActiveCount(), 0);
        EXPECT_EQ(qdVideoOpenStream(nullptr, "late.avi", 0, nullptr, 0, 255, 0, 0, nullptr), nullptr);
        qdInitVideo();
    }
}

TEST_F(VideoTest, BufferParametersAndAMissingFile)
{
    Events e;
    // A file that can't be opened returns null before any event, so no buffer parameters are
    // offered.
    EXPECT_EQ(qdVideoOpenStream(nullptr, "missing.ogv", 0, Record, reinterpret_cast<uintptr_t>(&e), 255, 0, 0,
                                nullptr),
              nullptr);
    EXPECT_TRUE(e.seen.empty()); // not opened: no buffers offered
    const std::vector<uint8_t> clip = EncodeClip({kClipRed, kClipBlue});
    VideoStream* s =
        qdVideoOpenStream(nullptr, reinterpret_cast<const char*>(clip.data()), QD_VIDEO_MEMORY | QD_VIDEO_THEORA,
                          Record, reinterpret_cast<uintptr_t>(&e), 255, 0, static_cast<uint32_t>(clip.size()), nullptr);
    ASSERT_NE(s, nullptr);
    // Once open, the memory stream shows budget 49, against the 50 of a slot that never opens. It
    // is offered 7 blocks of 0x10000, with the clip's size as the source length.
    EXPECT_EQ(s->budget, 49);
    EXPECT_EQ(e.buffers[0], 0x10000u);
    EXPECT_EQ(e.buffers[1], 7u);
    EXPECT_EQ(e.buffers[2], 0u); // memory
    EXPECT_EQ(e.buffers[3], clip.size());
    qdVideoCloseStream(s);
    // Closing sends CLOSING to the callback.
    EXPECT_TRUE(Saw(e, QD_VIDEO_EV_CLOSING));
}

TEST(VideoConversion, IntegerBt601)
{
    struct Case
    {
        uint8_t y, u, v, r, g, b;
    };
    // These are limited-range inputs: Y 16 is black, 235 is white, and grey 126 gives (126 − 16) ×
    // 255 / 219 ≈ 128. Each channel may be off by one.
    const Case cases[] = {{16, 128, 128, 0, 0, 0}, {235, 128, 128, 255, 255, 255}, {81, 90, 240, 255, 0, 0},
                          {126, 128, 128, 128, 128, 128}};
    for (const Case& c : cases)
    {
        uint8_t r, g, b;
        qdVideoConvertBt601(c.y, c.u, c.v, &r, &g, &b);
        EXPECT_NEAR(r, c.r, 1) << int(c.y);
        EXPECT_NEAR(g, c.g, 1) << int(c.y);
        EXPECT_NEAR(b, c.b, 1) << int(c.y);
    }
}

class VideoGlTest : public GlPixelTest
{
  protected:
    void SetUp() override
    {
        GlPixelTest::SetUp();
        // When the base set-up skipped the test for lack of GL, nothing here is set up, and
        // tear-down skips it too.
        if (IsSkipped())
            return;
        g_now = 0.0;
        qdSetVideoClock(Clock);
        qdSetMaxVideoStreams(2);
        qdInitVideo();
        // The clip is written to a file so the tests open it by name; target is a 4 × 4 texture
        // passed as the stream's target.
        clip = EncodeClip({kClipRed, kClipBlue});
        FILE* f = std::fopen(kName, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(clip.data(), 1, clip.size(), f);
        std::fclose(f);
        target = qdCreateTexture("videotarget", 4, 4, 1, 1, 0, 1, nullptr);
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            qdShutdownVideo();
            qdSetVideoClock(nullptr);
            qdSetVideoCpuConversion(0);
            std::remove(kName);
            if (target)
                qdReleaseTexture(target);
        }
        GlPixelTest::TearDown();
    }
    uint32_t Shown(VideoStream* s)
    {
        // Without a texture this returns 0xDEAD, whose red 0 and blue 0xAD both fail ExpectColour.
        // Otherwise the texture is drawn and the pixel at (32, 32) is read back.
        TextureHandle* t = qdVideoGetStreamTexture(s);
        if (!t)
            return 0xDEAD;
        qdDrawScreenImage(t, 1, 1, 0.5f, 0, 127, 127, 127, 127, nullptr);
        return Pixel(32, 32);
    }
    // One file per process: ctest runs these tests side by side in the same folder.
    const std::string m_clipName = "qdVideo_test_clip_" + std::to_string(getpid()) + ".ogv";
    const char* const kName = m_clipName.c_str();
    std::vector<uint8_t> clip;
    TextureHandle* target = nullptr;
};

void ExpectColour(uint32_t p, bool red)
{
    // Pixels hold red, green and blue in the low three bytes. The wanted channel must be above 230
    // and the others low, which allows some loss from the encoder.
    const uint32_t r = p >> 16 & 0xFF, b = p & 0xFF, g = p >> 8 & 0xFF;
    EXPECT_GT(red ? r : b, 230u) << std::hex << p;
    EXPECT_LT(red ? b : r, 30u) << std::hex << p;
    EXPECT_LT(g, 40u) << std::hex << p;
}

TEST_F(VideoGlTest, ClipPlaysIntoATexture)
{
    for (int cpu = 0; cpu < 2; ++cpu)
    {
        // Each pass runs with one conversion setting; 1 selects conversion on the processor.
        qdSetVideoCpuConversion(cpu);
        g_now = 0.0;
        Events e;
        VideoStream* s = qdVideoOpenStream(target, kName, 0, Record, reinterpret_cast<uintptr_t>(&e), 255, 0, 0,
                                           nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(e.buffers[2], 6u); // a file
        EXPECT_EQ(qdVideoFindStream(target), s);
        EXPECT_EQ(qdVideoGetStreamTexture(s), nullptr);
        qdVideoUpdateStreams(); // headers and textures
        EXPECT_EQ(s->state, QD_VIDEO_PLAYING);
        EXPECT_EQ(e.opened[0], 64u);
        EXPECT_EQ(e.opened[3], 10u);
        // The second update shows the first frame, red, at clock 0.
        qdVideoUpdateStreams();
        SCOPED_TRACE(cpu ? "processor conversion" : "pair 35");
        ExpectColour(Shown(s), true);
        // Paused, the clock moves on but the picture stays.
        qdVideoPause(s, 1);
        g_now = 5.0;
        qdVideoUpdateStreams();
        EXPECT_EQ(s->frames, 1u);
        ExpectColour(Shown(s), true);
        qdVideoPause(s, 0); // 0 s played so far
        // The clock moved from 5.0 to 5.15 after the unpause, so 0.15 s have played. At 10 frames
        // a second that is past the 0.1 s start of frame 2.
        g_now = 5.15;
        qdVideoUpdateStreams();
        EXPECT_EQ(s->frames, 2u);
        ASSERT_EQ(s->state, QD_VIDEO_PLAYING);
        ExpectColour(Shown(s), false);
        // At 10 s the two-frame clip is long over: the stream sends FINISHED and CLOSING, and its
        // slot goes back to FREE.
        g_now = 10.0;
        qdVideoUpdateStreams();
        EXPECT_EQ(s->state, QD_VIDEO_FREE) << cpu;
        EXPECT_TRUE(Saw(e, QD_VIDEO_EV_FINISHED));
        EXPECT_TRUE(Saw(e, QD_VIDEO_EV_CLOSING));
    }
}

TEST_F(VideoGlTest, ClipPlaysFullScreen)
{
    // Full-screen play runs outside a scene: the fixture's scene is ended before it and begun
    // again after.
    qdEndScene();
    Events e;
    // Each frame event moves the fake clock 0.1 s, one frame, so the blocking call reaches the
    // end; it returns 0 when the clip has played.
    e.stepPerFrame = 0.1;
    EXPECT_EQ(qdVideoPlayFile(kName, 0, Record, reinterpret_cast<uintptr_t>(&e), 255, 0, nullptr), 0);
    EXPECT_TRUE(Saw(e, QD_VIDEO_EV_OPENED));
    EXPECT_TRUE(Saw(e, QD_VIDEO_EV_FINISHED));
    EXPECT_GE(std::count(e.seen.begin(), e.seen.end(), QD_VIDEO_EV_FRAME), 2);
    // A zero answer to the opened event declines the video.
    Events no;
    no.answerOpened = 0;
    EXPECT_EQ(qdVideoPlayFile(kName, 0, Record, reinterpret_cast<uintptr_t>(&no), 255, 0, nullptr), 6);
    qdBeginScene();
}
} // namespace

#include "platform/audio/plAudioNullDevice.h"

namespace
{
TEST_F(VideoTest, SoundPlaysOnAStreamVoice)
{
    // The null audio device records buffers and calls, which lets the test inspect the stream's
    // voice.
    plAudioNullDevice audio;
    ASSERT_EQ(audio.Create(false), PL_AUDIO_OK);
    qdSetVideoAudioDevice(&audio);
    g_now = 0.0;
    qdSetVideoClock(Clock);
    const std::vector<uint8_t> clip = EncodeClip({kClipRed, kClipBlue});
    VideoStream* s =
        qdVideoOpenStream(nullptr, reinterpret_cast<const char*>(clip.data()), QD_VIDEO_MEMORY | QD_VIDEO_THEORA,
                          nullptr, 0, 255, 0, static_cast<uint32_t>(clip.size()), nullptr);
    ASSERT_NE(s, nullptr);
    qdVideoUpdateStreams(); // headers: the voice is made
    ASSERT_EQ(audio.LiveBufferCount(), 1u);
    plAudioHandle voice = 0;
    // Handles 1 to 15 are searched for the single live buffer.
    for (plAudioHandle h = 1; h < 16 && !voice; ++h)
        if (audio.Buffer(h) && audio.Buffer(h)->live)
            voice = h;
    const plAudioNullBuffer* b = audio.Buffer(voice);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->format.channels, 1);
    EXPECT_EQ(b->format.rate, 22050u);
    EXPECT_EQ(b->data->size(), 2u * 18432); // 22050 x 2 / 10 x 4, rounded up to 1024, twice
    qdVideoUpdateStreams(); // both halves go at the first submission
    // The voice plays looping over its two halves, so one half can be refilled while the other
    // sounds.
    EXPECT_TRUE(b->playing);
    EXPECT_TRUE(b->looping);
    const auto* samples = reinterpret_cast<const int16_t*>(b->data->data());
    // More than 100 samples above 1000 shows the quarter-amplitude tone reached the buffer.
    int loud = 0;
    for (size_t i = 0; i < b->data->size() / 2; ++i)
        loud += std::abs(samples[i]) > 1000;
    EXPECT_GT(loud, 100); // the tone
    const size_t locks = audio.CountCalls(plAudioCallKind::Lock);
    audio.MutableBuffer(voice)->cursor = 18432 + 10; // into the second half: the first is refilled
    qdVideoUpdateStreams();
    EXPECT_EQ(audio.CountCalls(plAudioCallKind::Lock), locks + 1);
    qdVideoUpdateStreams(); // nothing more until the cursor moves on
    EXPECT_EQ(audio.CountCalls(plAudioCallKind::Lock), locks + 1);
    // Pausing stops the voice and unpausing restarts it; closing the stream frees its buffer.
    qdVideoPause(s, 1);
    EXPECT_FALSE(b->playing);
    qdVideoPause(s, 0);
    EXPECT_TRUE(b->playing);
    qdVideoCloseStream(s);
    EXPECT_EQ(audio.LiveBufferCount(), 0u);
    // The device and the clock are cleared before the local device is destroyed.
    qdSetVideoAudioDevice(nullptr);
    qdSetVideoClock(nullptr);
    audio.Destroy();
}
} // namespace

#include "display/qdSubtitle.h"

namespace
{
// Callbacks run under the video lock and may ask about the streams again.
struct Reentry
{
    // AskAgain fills these from inside the OPENED callback: the active count and whether the
    // target's stream is found.
    int active = -1;
    bool found = false;
    const TextureHandle* target = nullptr;
};
int AskAgain(uint32_t event, uint32_t, void*, uintptr_t user)
{
    auto* r = reinterpret_cast<Reentry*>(user);
    if (event == QD_VIDEO_EV_OPENED)
    {
        // Reaching the checks at all shows these queries can run from inside the callback and
        // return.
        r->active = qdVideoActiveCount();
        r->found = qdVideoFindStream(r->target) != nullptr;
    }
    return 1;
}

TEST_F(VideoTest, CallbacksMayAskAboutStreamsAndALostSoundDeviceLeavesTheVideoSilent)
{
    plAudioNullDevice audio;
    ASSERT_EQ(audio.Create(false), PL_AUDIO_OK);
    qdSetVideoAudioDevice(&audio);
    g_now = 0.0;
    qdSetVideoClock(Clock);
    const std::vector<uint8_t> clip = EncodeClip({kClipRed, kClipBlue});
    TextureHandle* target = qdCreateTexture("videoreentry", 4, 4, 1, 1, 0, 1, nullptr);
    Reentry r;
    r.target = target;
    VideoStream* s = qdVideoOpenStream(target, reinterpret_cast<const char*>(clip.data()),
                                       QD_VIDEO_MEMORY | QD_VIDEO_THEORA, AskAgain, reinterpret_cast<uintptr_t>(&r),
                                       255, 0, static_cast<uint32_t>(clip.size()), nullptr);
    ASSERT_NE(s, nullptr);
    qdVideoUpdateStreams();
    EXPECT_EQ(r.active, 1);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(audio.LiveBufferCount(), 1u);
    qdVideoUpdateStreams();
    // The sound device goes away mid-play: the voice is let go, the picture plays on to its end.
    qdSetVideoAudioDevice(nullptr);
    EXPECT_EQ(audio.LiveBufferCount(), 0u);
    ASSERT_EQ(s->state, QD_VIDEO_PLAYING);
    // At 0.15 s the second frame shows even with no voice, and at 10 s the stream ends and frees
    // its slot.
    g_now = 0.15;
    qdVideoUpdateStreams();
    EXPECT_EQ(s->frames, 2u);
    g_now = 10.0;
    qdVideoUpdateStreams();
    EXPECT_EQ(s->state, QD_VIDEO_FREE);
    EXPECT_EQ(qdVideoActiveCount(), 0);
    qdSetVideoClock(nullptr);
    qdReleaseTexture(target);
    audio.Destroy();
}

// Start times of the cues the callback was asked for, in order.
std::vector<float> g_cueStarts;
// Supplies a cue's text when it is shown, recording its start time.
const char16_t* CueText(uint32_t, const SubtitleCue* cue, void*)
{
    g_cueStarts.push_back(cue->start);
    return u"line";
}

// Full-screen play updates the caller's subtitles with each frame's time and clears them at the end.
TEST_F(VideoGlTest, FullScreenPlayShowsSubtitles)
{
    qdEndScene();
    // Two cues start at 0.0 and 0.1, each 0.05 s long. With the clock moving 0.05 per frame event,
    // each cue is asked for exactly once, in order.
    const SubtitleCue cues[2] = {{0.0f, 0.05f, 0, 0, {255, 255, 255, 255}, nullptr, nullptr},
                                 {0.1f, 0.05f, 0, 0, {255, 255, 255, 255}, nullptr, nullptr}};
    SubtitleState subtitles;
    subtitles.active = 1;
    subtitles.cues = cues;
    subtitles.cueCount = 2;
    subtitles.callback = CueText;
    g_cueStarts.clear();
    Events e;
    e.stepPerFrame = 0.05;
    EXPECT_EQ(qdVideoPlayFile(kName, 0, Record, reinterpret_cast<uintptr_t>(&e), 255, 0, &subtitles), 0);
    EXPECT_EQ(g_cueStarts, (std::vector<float>{0.0f, 0.1f}));
    EXPECT_EQ(subtitles.active, 0u);
    EXPECT_EQ(subtitles.cues, nullptr);
    // Without the active flag the record is left alone.
    SubtitleState idle;
    idle.cues = cues;
    idle.cueCount = 2;
    idle.callback = CueText;
    g_cueStarts.clear();
    // The clock is reset so the second play starts from 0, like the first.
    g_now = 0.0;
    EXPECT_EQ(qdVideoPlayFile(kName, 0, Record, reinterpret_cast<uintptr_t>(&e), 255, 0, &idle), 0);
    EXPECT_TRUE(g_cueStarts.empty());
    EXPECT_EQ(idle.cues, cues);
    qdBeginScene();
}
} // namespace

#include <filesystem>

namespace
{
// Open files of this process whose path ends in the name.
int OpenFilesNamed(const std::string& name)
{
    // Descriptors whose link can't be read set ec and are skipped; if /proc/self/fd can't be
    // opened, the count is 0.
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
    {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec && target.filename() == name)
            ++n;
    }
    return n;
}

// The block count SetBlocks hands back; each case of the whole-file test sets it.
uint32_t g_blockCount = 7;
int SetBlocks(uint32_t event, uint32_t, void* data, uintptr_t)
{
    if (event == QD_VIDEO_EV_BUFFERS)
    {
        // The player offers its values in data, and overwriting them sets 4096-byte blocks and
        // g_blockCount of them.
        static_cast<uint32_t*>(data)[0] = 4096;
        static_cast<uint32_t*>(data)[1] = g_blockCount;
    }
    return 1;
}

// Whole-file mode reads the file into one buffer of block size x count and lets the file go; a file larger
// than that buffer, or a stream without the flag, keeps reading the file as it plays.
TEST_F(VideoTest, WholeFileModeReadsTheFileIntoItsBuffer)
{
    const std::string name = "qdVideo_test_whole_" + std::to_string(getpid()) + ".ogv";
    const std::vector<uint8_t> clip = EncodeClip({kClipRed, kClipBlue});
    // The clip must exceed one block so that fits − 1 is still at least one block.
    ASSERT_GT(clip.size(), 4096u);
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(clip.data(), 1, clip.size(), f);
    std::fclose(f);
    g_now = 0.0;
    qdSetVideoClock(Clock);
    struct Case
    {
        uint32_t flags, blocks;
        int filesOpen;
    };
    // This is the block count that holds the clip. A 9000-byte clip would need 9000/4096 + 1 = 3
    // blocks (12288 bytes), while fits − 1 = 2 gives only 8192.
    const uint32_t fits = static_cast<uint32_t>(clip.size() / 4096 + 1);
    const Case cases[] = {{QD_VIDEO_WHOLE_FILE, fits, 0}, {QD_VIDEO_WHOLE_FILE, fits - 1, 1}, {0, fits, 1}};
    for (const Case& c : cases)
    {
        g_blockCount = c.blocks;
        g_now = 0.0;
        VideoStream* s = qdVideoOpenStream(nullptr, name.c_str(), c.flags, SetBlocks, 0, 255, 0, 0, nullptr);
        ASSERT_NE(s, nullptr);
        // Only whole-file mode with a large enough buffer has released the file right after open.
        // Every case still plays both frames, and closing leaves no descriptor on the file.
        EXPECT_EQ(OpenFilesNamed(name), c.filesOpen) << c.flags << " " << c.blocks;
        qdVideoUpdateStreams();
        g_now = 0.15;
        qdVideoUpdateStreams();
        EXPECT_EQ(s->frames, 2u) << c.flags << " " << c.blocks;
        qdVideoCloseStream(s);
        EXPECT_EQ(OpenFilesNamed(name), 0);
    }
    qdSetVideoClock(nullptr);
    std::remove(name.c_str());
}
} // namespace

namespace
{
// Counted through the display's beforePresent hook.
int g_kernelUpdates = 0;
void CountKernelUpdate()
{
    ++g_kernelUpdates;
}

// Full-screen play blocks the caller: each of its frames runs the kernel update, so the window is pumped.
int g_inputUpdates = 0;
float g_inputSeconds = 0.0f;
// Counts input updates and keeps the time step from the last one.
void CountInputUpdate(float seconds)
{
    ++g_inputUpdates;
    g_inputSeconds = seconds;
}

// Each full-screen frame runs the kernel update and, unless the stream asks not to, the input update.
TEST_F(VideoTest, FullScreenPlayRunsTheKernelAndInputUpdatesEachFrame)
{
    const std::string name = "qdVideo_test_pump_" + std::to_string(getpid()) + ".ogv";
    const std::vector<uint8_t> clip = EncodeClip({kClipRed, kClipBlue});
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(clip.data(), 1, clip.size(), f);
    std::fclose(f);
    // The kernel update is counted through the beforePresent hook, set over a copy of the current
    // hooks.
    qdDisplayHooks hooks = qdGetDisplayHooks();
    hooks.beforePresent = CountKernelUpdate;
    qdSetDisplayHooks(hooks);
    qdSetVideoInputUpdate(CountInputUpdate);
    qdSetVideoClock(Clock);
    for (uint32_t flags : {0u, QD_VIDEO_NO_INPUT})
    {
        SCOPED_TRACE(flags);
        g_now = 0.0;
        g_kernelUpdates = g_inputUpdates = 0;
        g_inputSeconds = 0.0f;
        Events e;
        // The clock moves half a frame per frame event, since the clip's frames are 0.1 s apart.
        e.stepPerFrame = 0.05;
        EXPECT_EQ(qdVideoPlayFile(name.c_str(), flags, Record, reinterpret_cast<uintptr_t>(&e), 255, 0, nullptr), 0);
        const auto frames = std::count(e.seen.begin(), e.seen.end(), QD_VIDEO_EV_FRAME);
        EXPECT_GE(frames, 2);
        EXPECT_EQ(g_kernelUpdates, frames);
        EXPECT_EQ(g_inputUpdates, flags ? 0 : frames);
        // Each input update is given 1/60 s; with QD_VIDEO_NO_INPUT it is never called and
        // g_inputSeconds stays 0.
        EXPECT_FLOAT_EQ(g_inputSeconds, flags ? 0.0f : 1.0f / 60.0f);
    }
    // The input update and the clock are cleared and the file is removed.
    qdSetVideoInputUpdate(nullptr);
    qdSetVideoClock(nullptr);
    std::remove(name.c_str());
}
} // namespace
