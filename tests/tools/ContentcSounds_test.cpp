// Sounds built by contentc: the ADPCM encoder against the engine's decoder, a package of a tone, a loop
// and a spoken line read back through the stream reader, the synthesis forms and their settings, stream
// markers from the writer through the reader, identical builds and refused sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "SoundSource.h"
#include "audio/qsAudioStream.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"
#include "writers/AdpcmEncoder.h"
#include "writers/PackageBuilder.h"
#include "writers/StreamHeader.h"

namespace
{
uint32_t SoundTag(const char* text)
{
    uint32_t tag;
    std::memcpy(&tag, text, 4);
    return tag;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& bytes, size_t count)
{
    // Sizes the output for every whole 16-byte frame at 28 samples each, so the decoder never
    // writes past the buffer; a trailing partial frame is dropped.
    std::vector<int16_t> out(bytes.size() / 16 * 28);
    float history[2] = {0.0f, 0.0f};
    // The decoder returns how many samples it wrote, and the vector shrinks to that count; history
    // starts at zero, as it does for the encoder in these tests.
    out.resize(qsDecodeAdpcm(bytes.data(), uint32_t(bytes.size()), out.data(), 1, history));
    // The last frame is padded to 28 samples, so the decoded output can run past the source;
    // trimming to count lets it be compared sample by sample.
    if (out.size() > count)
        out.resize(count);
    return out;
}

// Signal to error ratio in decibels.
double Snr(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    // Sums signal power and error power over the source's length, so decoded must hold at least as
    // many samples as source.
    double signal = 0, noise = 0;
    for (size_t i = 0; i < source.size(); ++i)
    {
        signal += double(source[i]) * source[i];
        const double e = double(decoded[i]) - source[i];
        noise += e * e;
    }
    // An exact match has no noise and would divide by zero, so it scores a fixed 200 dB.
    // Otherwise, for example, signal 100 over noise 1 gives 20 dB.
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

// Each kind gives one second's worth of samples per 22,050: a 440 Hz sine at half scale, a 97 Hz
// sine just under full scale, a chirp whose frequency rises with t, and any other kind gives
// noise.
std::vector<int16_t> Signal(const char* kind, size_t count)
{
    std::vector<int16_t> out(count);
    // A fixed seed makes the noise the same on every run, so the SNR limits stay repeatable.
    uint32_t seed = 12345;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = double(i) / 22050.0;
        double v = 0;
        if (std::strcmp(kind, "sine") == 0)
            v = 0.5 * std::sin(2 * M_PI * 440 * t);
        else if (std::strcmp(kind, "loud") == 0)
            v = 0.999 * std::sin(2 * M_PI * 97 * t);
        else if (std::strcmp(kind, "chirp") == 0)
            v = 0.6 * std::sin(2 * M_PI * (100 + 2000 * t) * t);
        else
        {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed over 2^24 lie in [0, 1); moving by 0.5 and scaling by
            // 0.3 keeps the noise within plus or minus 0.15 of full scale.
            v = 0.3 * (double(seed >> 8) / double(1u << 24) - 0.5);
        }
        // At most 0.999 of 32767 after rounding, so every kind fits in int16_t without wrapping.
        out[i] = int16_t(std::lround(v * 32767));
    }
    return out;
}

size_t Ms(double ms)
{
    // Rounds to the nearest sample: 50 ms is 1102.5 samples and becomes 1103, the count the tone
    // test expects.
    return size_t(std::llround(ms * 22050.0 / 1000.0));
}

// Root mean square level of [from, to) ms, on the 0..1 scale.
double Level(const std::vector<int16_t>& s, double fromMs, double toMs)
{
    double sum = 0;
    // The end is clamped to the samples present, so a window past the end only measures what
    // exists.
    const size_t to = std::min(Ms(toMs), s.size());
    for (size_t i = Ms(fromMs); i < to; ++i)
        sum += double(s[i]) * s[i];
    // An empty or reversed window gives 0 rather than a division by zero; dividing by 32767 puts
    // full scale at 1.
    return to > Ms(fromMs) ? std::sqrt(sum / double(to - Ms(fromMs))) / 32767.0 : 0.0;
}

// How strongly [from, to) ms holds the frequency, as the level of that component (Goertzel).
double Strength(const std::vector<int16_t>& s, double fromMs, double toMs, double hz)
{
    // w is the frequency's angle per sample and c the Goertzel coefficient 2 cos w used in the
    // recurrence below.
    const double w = 2.0 * M_PI * hz / 22050.0, c = 2.0 * std::cos(w);
    double a = 0, b = 0;
    const size_t from = Ms(fromMs), to = std::min(Ms(toMs), s.size());
    for (size_t i = from; i < to; ++i)
    {
        // Each sample, scaled to the 0..1 range, drives the second-order recurrence; a and b hold
        // its last two outputs.
        const double v = double(s[i]) / 32767.0 + c * a - b;
        b = a;
        a = v;
    }
    const double n = double(to - from);
    // a² + b² − c·a·b is the squared magnitude at that frequency. Scaling by 2/n makes a pure sine
    // of amplitude 0.5 measure about 0.5. The max with 0 keeps rounding from taking the root of a
    // small negative value.
    return n > 0 ? 2.0 * std::sqrt(std::max(0.0, a * a + b * b - c * a * b)) / n : 0.0;
}

// How much of the level lies in quick changes: the level of the first difference over the level.
double Brightness(const std::vector<int16_t>& s)
{
    // Skips the first sample on both sums, so a single-sample input measures 0.
    double level = 0, change = 0;
    for (size_t i = 1; i < s.size(); ++i)
    {
        const double d = double(s[i]) - s[i - 1];
        change += d * d;
        level += double(s[i]) * s[i];
    }
    // For a sine this ratio is about 2 sin(π f / 22050): roughly 0.085 at 300 Hz. White noise is
    // near 1.4, which is why the filter cases test below 0.2 and above 1.2.
    return level > 0 ? std::sqrt(change / level) : 0.0;
}

// The strongest period of a voice between 75 and 550 Hz, in Hz.
double Pitch(const std::vector<int16_t>& s)
{
    double best = -1;
    size_t bestLag = 1;
    // Lags 40 to 300 samples cover about 551 Hz down to about 73.5 Hz at 22,050 Hz.
    for (size_t lag = 40; lag <= 300; ++lag)
    {
        double r = 0;
        // An unnormalised autocorrelation. Longer lags sum fewer products, which leans the pick
        // slightly toward shorter periods.
        for (size_t i = 0; i + lag < s.size(); ++i)
            r += double(s[i]) * s[i + lag];
        if (r > best)
        {
            best = r;
            bestLag = lag;
        }
    }
    // Converts the winning lag to Hz: a lag of 100 samples is 220.5 Hz.
    return 22050.0 / double(bestLag);
}

// Sign changes per second over [from, to) ms.
double Crossings(const std::vector<int16_t>& s, double fromMs, double toMs)
{
    size_t n = 0;
    const size_t from = Ms(fromMs), to = std::min(Ms(toMs), s.size());
    for (size_t i = from + 1; i < to; ++i)
        n += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
    // Divides by the requested span, not the clamped one. A 440 Hz sine crosses about 880 times a
    // second.
    return double(n) * 1000.0 / (toMs - fromMs);
}
} // namespace

TEST(ContentcSounds, EncoderFollowsTheDecoderCloselyOnEverySignal)
{
    struct Case
    {
        const char* kind;
        double minimumSnr;
    } cases[] = {{"sine", 30}, {"loud", 30}, {"chirp", 20}, {"noise", 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const std::vector<int16_t> source = Signal(c.kind, 22050);
        float history[2] = {0.0f, 0.0f};
        const std::vector<uint8_t> bytes = EncodeAdpcm(source.data(), uint32_t(source.size()), history);
        // Every 28 samples, rounded up, make one 16-byte frame: 22,050 samples give 788 frames, or
        // 12,608 bytes.
        ASSERT_EQ(bytes.size(), (source.size() + 27) / 28 * 16);
        const std::vector<int16_t> decoded = Decode(bytes, source.size());
        ASSERT_EQ(decoded.size(), source.size());
        EXPECT_GT(Snr(source, decoded), c.minimumSnr);
        for (size_t f = 0; f < bytes.size(); f += 16)
        {
            // Each frame's first byte holds the filter in its high nibble and the shift in its low
            // nibble; the second holds the flags, which must stay clear mid-stream.
            ASSERT_LE(bytes[f] >> 4, 4) << "a filter the decoder does not have";
            ASSERT_LE(bytes[f] & 0x0F, 12);
            ASSERT_EQ(bytes[f + 1], 0) << "a frame flagged as the end";
        }
    }
}

TEST(ContentcSounds, EncodingInPiecesCarriesTheHistory)
{
    // 100 whole frames, so splitting after 40 frames leaves no partial frame at the joint.
    const std::vector<int16_t> source = Signal("chirp", 28 * 100);
    float whole[2] = {0.0f, 0.0f}, pieces[2] = {0.0f, 0.0f};
    const std::vector<uint8_t> once = EncodeAdpcm(source.data(), uint32_t(source.size()), whole);
    // pieces carries the encoder's two-value history from the first call into the second.
    std::vector<uint8_t> twice = EncodeAdpcm(source.data(), 28 * 40, pieces);
    const std::vector<uint8_t> rest = EncodeAdpcm(source.data() + 28 * 40, 28 * 60, pieces);
    twice.insert(twice.end(), rest.begin(), rest.end());
    // Equal bytes and equal final history show that a split encode matches the whole one exactly.
    EXPECT_EQ(once, twice);
    EXPECT_EQ(whole[0], pieces[0]);
    EXPECT_EQ(whole[1], pieces[1]);
}

class ContentcSoundPackage : public ::testing::Test
{
  protected:
    // TearDown runs even when an ASSERT ends a test early, so qkClearResources is called after
    // every package test.
    void TearDown() override { qkClearResources(); }
};

TEST_F(ContentcSoundPackage, ToneLoopAndLineReadBackThroughTheReaders)
{
    // A comment line, then one line each for a tone, a loop and a spoken line, in that order,
    // which the indexes below rely on.
    const std::string source = "# sounds\n"
                               "tone tick freq=880 ms=50 volume=0.4\n"
                               "loop music notes=220,330 step=250 ms=3000 volume=0.25\n"
                               "say hello \"Hello.\"\n";
    std::vector<SoundLine> sounds;
    SourceError error;
    ASSERT_TRUE(ReadSoundSource("s.sound", source, &sounds, &error)) << error.Text();
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[0].samples.size(), 1103u); // 50 ms at 22,050 Hz
    // 3000 ms at 22,050 Hz is exactly 66,150 samples.
    EXPECT_EQ(sounds[1].samples.size(), 66150u);
    // 2205 samples is a tenth of a second.
    ASSERT_GT(sounds[2].samples.size(), 2205u) << "the line is at least a tenth of a second";
    int16_t loudest = 0;
    for (int16_t s : sounds[2].samples)
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(s)));
    EXPECT_GT(loudest, 1000) << "the line is not silent";

    const CompiledFile file = CompileSounds(sounds, "sfx");
    EXPECT_EQ(file.name, "sfx.pc");
    // Building the same sounds twice must give identical bytes.
    EXPECT_EQ(file.bytes, CompileSounds(sounds, "sfx").bytes) << "two builds differ";
    auto loaded = LoadPackageFromBytes(file.bytes, "sfx.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);

    // The tone: a sample image of mono 16-bit frames at 22,050 Hz holding the synthesised samples.
    const int tick = qkFindPackageEntry(loaded->package, qkNameHash("tick"));
    ASSERT_GE(tick, 0);
    QkPakEntry entry;
    ASSERT_TRUE(qkPackageEntry(loaded->package, uint32_t(tick), &entry));
    EXPECT_EQ(entry.tag, SoundTag("SAMP"));
    const auto* samp = static_cast<const uint8_t*>(qkPackageEntryData(loaded->package, uint32_t(tick)));
    // An 80-byte header followed by 2 bytes per mono 16-bit frame: 1103 frames make 2286 bytes.
    ASSERT_EQ(entry.unpackedSize, 80 + 2 * sounds[0].samples.size());
    // The test reads the rate at offset 48, the frame count at 52, the channel count at byte 60
    // and the bits per sample at 64.
    EXPECT_EQ(qkLoadU32(samp + 48), 22050u);
    EXPECT_EQ(qkLoadU32(samp + 52), uint32_t(sounds[0].samples.size()));
    EXPECT_EQ(samp[60], 1);
    EXPECT_EQ(qkLoadU16(samp + 64), 16);
    // The stored frames must be byte for byte the synthesised samples in host order.
    EXPECT_EQ(std::memcmp(samp + 80, sounds[0].samples.data(), 2 * sounds[0].samples.size()), 0);

    // The streams: accepted by the stream reader, their data decoding close to the source.
    for (size_t i = 1; i < 3; ++i)
    {
        SCOPED_TRACE(sounds[i].name);
        const uint32_t hash = qkNameHash(sounds[i].name.c_str());
        const int index = qkFindPackageEntry(loaded->package, hash);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(qkPackageEntry(loaded->package, uint32_t(index), &entry));
        EXPECT_EQ(entry.tag, SoundTag("ASTR"));
        int keep = 0;
        auto* header = static_cast<AudioStreamHeader*>(
            qsFixupAudioStream(loaded->package, "", hash, &keep, qkPackageEntryData(loaded->package, uint32_t(index))));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->rate, 22050u);
        EXPECT_EQ(header->channelCount, 1u);
        EXPECT_EQ(header->sampleCount, uint32_t(sounds[i].samples.size()));
        // Only the loop line sets the stream layer's loop flag; the spoken line plays once.
        EXPECT_EQ((header->flags & QS_STREAM_LOOP) != 0, i == 1);
        // Duration is in milliseconds: 66,150 samples give 3000 ms.
        EXPECT_NEAR(header->duration, sounds[i].samples.size() * 1000.0 / 22050.0, 0.01);
        // The data spans blockCount blocks of 0x8000 bytes, checked against the package size
        // before it is copied out.
        const size_t bytes = size_t(header->blockCount) * 0x8000;
        ASSERT_LE(header->dataOffset + bytes, loaded->bytes->size());
        const std::vector<uint8_t> data(loaded->bytes->begin() + long(header->dataOffset),
                                        loaded->bytes->begin() + long(header->dataOffset + bytes));
        // Blocks are padded, so decoding is cut to the source length before the SNR is measured.
        const std::vector<int16_t> decoded = Decode(data, sounds[i].samples.size());
        ASSERT_EQ(decoded.size(), sounds[i].samples.size());
        EXPECT_GT(Snr(sounds[i].samples, decoded), 15.0);
        qsReleaseAudioStream(header);
    }
}

TEST(ContentcSounds, BadSourcesAreRefusedWithTheirLine)
{
    struct Case
    {
        const char* source;
        const char* message;
    } cases[] = {
        {"beep x freq=440 ms=10\n", "s.sound:1: unknown kind 'beep'"},
        {"# c\ntone\n", "s.sound:2: expected 'tone <name> ...'"},
        {"tone a freq=440 ms=10\ntone a freq=440 ms=10\n", "s.sound:2: the sound 'a' is named twice"},
        {"tone a freq=5 ms=10\n", "s.sound:1: freq must be 20 to 11000 Hz"},
        {"tone a freq=440 ms=0\n", "s.sound:1: ms must be 1 to 120000 and volume 0 to 1"},
        {"tone a freq=440 ms=10 volume=2\n", "s.sound:1: ms must be 1 to 120000 and volume 0 to 1"},
        {"tone a freq=440 ms=10 pitch=3\n", "s.sound:1: unknown setting 'pitch=3'"},
        {"loop a notes=220,x step=100 ms=1000\n", "s.sound:1: notes must be a list of 20 to 11000 Hz"},
        {"loop a notes=220 step=5 ms=1000\n", "s.sound:1: a loop needs notes and a step of 20 ms to its length"},
        {"say a hello\n", "s.sound:1: expected 'say <name> \"<words>\"'"},
        {"say a \"\"\n", "s.sound:1: the words must be 1 to 500 characters between quotes"},
        {"say a \"hi\" more\n", "s.sound:1: the words must be 1 to 500 characters between quotes"},
        {"tone a freq=440 ms=10 markers=x:1\n", "s.sound:1: unknown setting 'markers=x:1'"},
        {"music a melody=A4 step=100 ms=1000 markers=b:500,a:100\n",
         "s.sound:1: markers must be name:ms pairs, rising, within the sound"},
        {"music a melody=A4 step=100 ms=1000 markers=a:1500\n",
         "s.sound:1: markers must be name:ms pairs, rising, within the sound"},
        {"music a melody=A4 step=100 ms=1000 markers=:100\n",
         "s.sound:1: markers must be name:ms pairs, rising, within the sound"},
        {"say a voice=robot \"hi\"\n", "s.sound:1: voice must be female or male"},
        {"with tone freq=440 ms=10\n", "s.sound:1: 'with' adds to a sample above it"},
        {"say a \"hi\"\nwith tone freq=440 ms=10\n", "s.sound:2: 'with' adds to a sample above it"},
        {"tone a freq=440 ms=10\nwith loop notes=440 step=20 ms=100\n",
         "s.sound:2: expected 'with tone|sweep|noise|chord ...'"},
        {"tone a freq=440 ms=10 wave=organ\n", "s.sound:1: wave must be sine, square, saw or triangle"},
        {"tone a freq=H4 ms=10\n", "s.sound:1: freq must be 20 to 11000 Hz"},
        {"noise a ms=10 lowpass=300 highpass=500\n",
         "s.sound:1: lowpass and highpass must be 20 to 11025 Hz, highpass below lowpass"},
        {"tone a freq=440 ms=100 decay=0\n",
         "s.sound:1: attack must be 0 to the length and decay 1 to 120000 ms"},
        {"tone \"a freq=440 ms=10\n", "s.sound:1: a quoted name needs its closing quote"},
    };
    for (const Case& c : cases)
    {
        std::vector<SoundLine> sounds;
        SourceError error;
        // Every case must be refused, and the message must match exactly, file name and line
        // number included.
        EXPECT_FALSE(ReadSoundSource("s.sound", c.source, &sounds, &error)) << c.source;
        EXPECT_EQ(error.Text(), c.message) << c.source;
    }
}

// Each form and setting makes what it says: the pitch, the glide, the filter, the notes in turn, the
// envelope, the mixed-in part, the tune's rests, the two voices.
TEST(ContentcSounds, FormsAndSettingsShapeTheSound)
{
    using Sounds = std::vector<SoundLine>;
    struct Case
    {
        const char* source;
        // Zero skips the length check, for sounds whose length depends on their words.
        size_t count; // samples of the first sound
        bool stream;
        // Captureless lambdas convert to this plain function pointer, so each case keeps its check
        // inline.
        bool (*holds)(const Sounds& s);
    } cases[] = {
        {"tone t freq=A4 ms=200\n", Ms(200), false,
         [](const Sounds& s) {
             // A4 must give a strong 440 Hz and almost nothing a semitone up, so the note name
             // maps to one exact pitch.
             return Strength(s[0].samples, 10, 190, 440) > 0.4 &&
                    Strength(s[0].samples, 10, 190, 466.16) < 0.05;
         }},
        {"tone t freq=C#5 ms=200\n", Ms(200), false,
         [](const Sounds& s) { return Strength(s[0].samples, 10, 190, 554.37) > 0.4; }},
        {"tone t freq=440 ms=200 wave=square volume=1\n", Ms(200), false,
         [](const Sounds& s)
         {
             size_t flat = 0;
             for (int16_t v : s[0].samples)
                 flat += std::abs(std::abs(v) - 19660) < 400 ? 1 : 0;
             return flat > s[0].samples.size() * 8 / 10;
         }},
        {"tone t freq=440 ms=200 wave=saw\n", Ms(200), false,
         [](const Sounds& s) { return Strength(s[0].samples, 10, 190, 880) > 0.05; }}, // a saw has overtones
        {"sweep s from=200 to=2000 ms=500\n", Ms(500), false,
         [](const Sounds& s)
         { return Crossings(s[0].samples, 450, 495) > 5 * Crossings(s[0].samples, 5, 50); }},
        {"noise n ms=300 lowpass=300\n", Ms(300), false,
         [](const Sounds& s)
         { return Brightness(s[0].samples) < 0.2 && Level(s[0].samples, 10, 290) > 0.1; }},
        {"noise n ms=300 highpass=5000\n", Ms(300), false,
         [](const Sounds& s)
         { return Brightness(s[0].samples) > 1.2 && Level(s[0].samples, 10, 290) > 0.1; }},
        {"chord c notes=440,660 ms=300\n", Ms(300), false,
         [](const Sounds& s) {
             return Strength(s[0].samples, 10, 290, 440) > 0.15 &&
                    Strength(s[0].samples, 10, 290, 660) > 0.15;
         }},
        {"chord c notes=440,660 step=100 ms=300\n", Ms(300), false,
         [](const Sounds& s) {
             // With a step, the two notes take turns: 660 Hz is absent in the first 100 ms and
             // present after 150 ms.
             return Strength(s[0].samples, 10, 95, 660) < 0.02 &&
                    Strength(s[0].samples, 150, 290, 660) > 0.15;
         }},
        {"tone t freq=440 ms=500 decay=50\n", Ms(500), false,
         [](const Sounds& s) { return Level(s[0].samples, 400, 490) < 0.01 * Level(s[0].samples, 5, 50); }},
        {"tone t freq=440 ms=500 attack=200\n", Ms(500), false,
         [](const Sounds& s) { return Level(s[0].samples, 20, 40) < 0.3 * Level(s[0].samples, 250, 300); }},
        {"tone t freq=440 ms=100\nwith tone freq=880 ms=100 at=300\n", Ms(400), false,
         [](const Sounds& s)
         {
             // The with-line mixes into the sound above it rather than making a second one. The
             // gap before at=300 must be exact silence, and the 880 Hz part must appear after it.
             return s.size() == 1 && Level(s[0].samples, 110, 290) == 0.0 &&
                    Strength(s[0].samples, 310, 390, 880) > 0.4;
         }},
        {"tone \"Lift Woosh\" freq=440 ms=10\n", Ms(10), false,
         [](const Sounds& s) { return s[0].name == "Lift Woosh"; }},
        {"music m melody=A4,- step=100 ms=400 markers=loop_start:100,loop_end:300\n", Ms(400), true,
         [](const Sounds& s)
         {
             // The '-' in the melody is a rest, so the second 100 ms step is near silent; the
             // markers stay on the sound in the order given.
             return Strength(s[0].samples, 5, 95, 440) > 0.1 && Level(s[0].samples, 105, 195) < 0.001 &&
                    s[0].markers.size() == 2 && s[0].markers[1].name == "loop_end" &&
                    s[0].markers[1].ms == 300.0f;
         }},
        {"music m melody=A4 bass=A2 beat=200 step=100 ms=800\n", Ms(800), true,
         [](const Sounds& s) { return Strength(s[0].samples, 10, 790, 110) > 0.05 && s[0].markers.empty(); }},
        {"say f voice=female \"Hello there.\"\nsay m voice=male \"Hello there.\"\n", 0, true,
         [](const Sounds& s) { return Pitch(s[0].samples) > 1.5 * Pitch(s[1].samples); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        Sounds sounds;
        SourceError error;
        ASSERT_TRUE(ReadSoundSource("s.sound", c.source, &sounds, &error)) << error.Text();
        ASSERT_FALSE(sounds.empty());
        // Only cases with a known length check it.
        if (c.count)
            EXPECT_EQ(sounds[0].samples.size(), c.count);
        // Music and speech are streams; tones, sweeps, noise and chords are samples.
        EXPECT_EQ(IsStreamSound(sounds[0].kind), c.stream);
        EXPECT_TRUE(c.holds(sounds));
    }
}

// A marker written by the stream writer reads back through the stream reader as its time and the name
// hash of its name, in the short and the long form.
TEST_F(ContentcSoundPackage, StreamMarkersReadBackAsTimeAndKey)
{
    // The same markers go through both the short and the long marker form.
    for (uint32_t flags : {0u, uint32_t(QS_STREAM_LONG_MARKERS)})
    {
        SCOPED_TRACE(flags);
        StreamSetup setup;
        setup.channels = 1;
        setup.blocks = 1;
        setup.subs = {{1, 0}};
        setup.flags = flags;
        setup.duration = 4000.0f;
        // Marker times in ms and their keys pair up by index, both rising, within the 4000 ms
        // duration.
        setup.markers = {0.0f, 500.0f, 3500.0f};
        setup.markerKeys = {qkNameHash("start"), qkNameHash("loop_start"), qkNameHash("loop_end")};
        PackageBuilder package(16);
        // One silent 0x8000-byte block as the stream data. The returned offset goes into the
        // header so the reader can locate it.
        const uint64_t offset = package.AddStreamed(std::vector<uint8_t>(0x8000, 0));
        package.Add(0xA000, "ASTR", StreamHeader(setup, uint32_t(offset)));
        auto loaded = LoadPackageFromBytes(package.Build(), "markers.pc");
        ASSERT_EQ(loaded->status, QK_PAK_OK);
        // The entry was added under the raw key 0xA000, so it is looked up by that key rather than
        // by a name hash.
        const int index = qkFindPackageEntry(loaded->package, 0xA000);
        ASSERT_GE(index, 0);
        int keep = 0;
        auto* header = static_cast<AudioStreamHeader*>(qsFixupAudioStream(
            loaded->package, "", 0xA000, &keep, qkPackageEntryData(loaded->package, uint32_t(index))));
        ASSERT_NE(header, nullptr);
        ASSERT_EQ(header->markerCount, 3u);
        for (uint32_t m = 0; m < 3; ++m)
        {
            // Markers sit in an array with a stride of markerSize, so the same walk reads both
            // forms.
            const uint8_t* marker = header->markers + size_t(m) * header->markerSize;
            EXPECT_EQ(qsAudioStreamMarkerTime(marker), setup.markers[m]);
            EXPECT_EQ(qsAudioStreamMarkerKey(marker), setup.markerKeys[m]);
        }
        EXPECT_EQ(qsAudioStreamMarkerTime(qsFindAudioStreamMarker(header, qkNameHash("loop_end"))), 3500.0f);
        EXPECT_EQ(qsAudioStreamMarkerTime(qsFindAudioStreamMarker(header, qkNameHash("loop_start"))), 500.0f);
        // A key with no marker gives nullptr rather than a nearby marker.
        EXPECT_EQ(qsFindAudioStreamMarker(header, qkNameHash("nowhere")), nullptr);
        qsReleaseAudioStream(header);
    }
}

// contentc's markers= reach the built stream: a tune and a spoken line, neither with the layer's loop flag.
TEST_F(ContentcSoundPackage, SourceMarkersReachTheBuiltStreams)
{
    // Loop markers on a tune and a free marker on a spoken line; neither sets the loop flag.
    const std::string source =
        "music tune melody=C5,E5,G5,E5 step=250 ms=4000 markers=loop_start:500,loop_end:3500\n"
        "say line voice=male markers=middle:200 \"Well played.\"\n";
    std::vector<SoundLine> sounds;
    SourceError error;
    ASSERT_TRUE(ReadSoundSource("s.sound", source, &sounds, &error)) << error.Text();
    auto loaded = LoadPackageFromBytes(CompileSounds(sounds, "m").bytes, "m.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);
    struct Expect
    {
        const char* sound;
        const char* marker;
        float ms;
        // How many markers that sound's stream holds in all.
        uint16_t count;
    } expects[] = {
        {"tune", "loop_start", 500.0f, 2}, {"tune", "loop_end", 3500.0f, 2}, {"line", "middle", 200.0f, 1}};
    for (const Expect& e : expects)
    {
        SCOPED_TRACE(e.marker);
        const uint32_t hash = qkNameHash(e.sound);
        const int index = qkFindPackageEntry(loaded->package, hash);
        ASSERT_GE(index, 0);
        int keep = 0;
        auto* header = static_cast<AudioStreamHeader*>(qsFixupAudioStream(
            loaded->package, "", hash, &keep, qkPackageEntryData(loaded->package, uint32_t(index))));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->markerCount, e.count);
        // Loop markers alone leave the stream's loop flag clear; the looping is left to the
        // markers.
        EXPECT_EQ(header->flags & QS_STREAM_LOOP, 0u);
        const void* marker = qsFindAudioStreamMarker(header, qkNameHash(e.marker));
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(qsAudioStreamMarkerTime(marker), e.ms);
        qsReleaseAudioStream(header);
    }
}
