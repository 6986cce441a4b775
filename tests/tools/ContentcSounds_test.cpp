// Sounds built by contentc: the ADPCM encoder against the engine's decoder, a package of a tone, a loop
// and a spoken line read back through the stream reader, identical builds and refused sources.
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

namespace
{
uint32_t Tag(const char* text)
{
    uint32_t tag;
    std::memcpy(&tag, text, 4);
    return tag;
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& bytes, size_t count)
{
    std::vector<int16_t> out(bytes.size() / 16 * 28);
    float history[2] = {0.0f, 0.0f};
    out.resize(qsDecodeAdpcm(bytes.data(), uint32_t(bytes.size()), out.data(), 1, history));
    if (out.size() > count)
        out.resize(count);
    return out;
}

// Signal to error ratio in decibels.
double Snr(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < source.size(); ++i)
    {
        signal += double(source[i]) * source[i];
        const double e = double(decoded[i]) - source[i];
        noise += e * e;
    }
    return noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
}

std::vector<int16_t> Signal(const char* kind, size_t count)
{
    std::vector<int16_t> out(count);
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
            v = 0.3 * (double(seed >> 8) / double(1u << 24) - 0.5);
        }
        out[i] = int16_t(std::lround(v * 32767));
    }
    return out;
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
        ASSERT_EQ(bytes.size(), (source.size() + 27) / 28 * 16);
        const std::vector<int16_t> decoded = Decode(bytes, source.size());
        ASSERT_EQ(decoded.size(), source.size());
        EXPECT_GT(Snr(source, decoded), c.minimumSnr);
        for (size_t f = 0; f < bytes.size(); f += 16)
        {
            ASSERT_LE(bytes[f] >> 4, 4) << "a filter the decoder does not have";
            ASSERT_LE(bytes[f] & 0x0F, 12);
            ASSERT_EQ(bytes[f + 1], 0) << "a frame flagged as the end";
        }
    }
}

TEST(ContentcSounds, EncodingInPiecesCarriesTheHistory)
{
    const std::vector<int16_t> source = Signal("chirp", 28 * 100);
    float whole[2] = {0.0f, 0.0f}, pieces[2] = {0.0f, 0.0f};
    const std::vector<uint8_t> once = EncodeAdpcm(source.data(), uint32_t(source.size()), whole);
    std::vector<uint8_t> twice = EncodeAdpcm(source.data(), 28 * 40, pieces);
    const std::vector<uint8_t> rest = EncodeAdpcm(source.data() + 28 * 40, 28 * 60, pieces);
    twice.insert(twice.end(), rest.begin(), rest.end());
    EXPECT_EQ(once, twice);
    EXPECT_EQ(whole[0], pieces[0]);
    EXPECT_EQ(whole[1], pieces[1]);
}

class ContentcSoundPackage : public ::testing::Test
{
  protected:
    void TearDown() override { qkClearResources(); }
};

TEST_F(ContentcSoundPackage, ToneLoopAndLineReadBackThroughTheReaders)
{
    const std::string source = "# sounds\n"
                               "tone tick freq=880 ms=50 volume=0.4\n"
                               "loop music notes=220,330 step=250 ms=3000 volume=0.25\n"
                               "say hello \"Hello.\"\n";
    std::vector<SoundLine> sounds;
    SourceError error;
    ASSERT_TRUE(ReadSoundSource("s.sound", source, &sounds, &error)) << error.Text();
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[0].samples.size(), 1103u); // 50 ms at 22,050 Hz
    EXPECT_EQ(sounds[1].samples.size(), 66150u);
    ASSERT_GT(sounds[2].samples.size(), 2205u) << "the line is at least a tenth of a second";
    int16_t loudest = 0;
    for (int16_t s : sounds[2].samples)
        loudest = std::max<int16_t>(loudest, int16_t(std::abs(s)));
    EXPECT_GT(loudest, 1000) << "the line is not silent";

    const CompiledFile file = CompileSounds(sounds, "sfx");
    EXPECT_EQ(file.name, "sfx.pc");
    EXPECT_EQ(file.bytes, CompileSounds(sounds, "sfx").bytes) << "two builds differ";
    auto loaded = LoadPackageFromBytes(file.bytes, "sfx.pc");
    ASSERT_EQ(loaded->status, QK_PAK_OK);

    // The tone: a sample image of mono 16-bit frames at 22,050 Hz holding the synthesised samples.
    const int tick = qkFindPackageEntry(loaded->package, qkNameHash("tick"));
    ASSERT_GE(tick, 0);
    QkPakEntry entry;
    ASSERT_TRUE(qkPackageEntry(loaded->package, uint32_t(tick), &entry));
    EXPECT_EQ(entry.tag, Tag("SAMP"));
    const auto* samp = static_cast<const uint8_t*>(qkPackageEntryData(loaded->package, uint32_t(tick)));
    ASSERT_EQ(entry.unpackedSize, 80 + 2 * sounds[0].samples.size());
    EXPECT_EQ(qkLoadU32(samp + 48), 22050u);
    EXPECT_EQ(qkLoadU32(samp + 52), uint32_t(sounds[0].samples.size()));
    EXPECT_EQ(samp[60], 1);
    EXPECT_EQ(qkLoadU16(samp + 64), 16);
    EXPECT_EQ(std::memcmp(samp + 80, sounds[0].samples.data(), 2 * sounds[0].samples.size()), 0);

    // The streams: accepted by the stream reader, their data decoding close to the source.
    for (size_t i = 1; i < 3; ++i)
    {
        SCOPED_TRACE(sounds[i].name);
        const uint32_t hash = qkNameHash(sounds[i].name.c_str());
        const int index = qkFindPackageEntry(loaded->package, hash);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(qkPackageEntry(loaded->package, uint32_t(index), &entry));
        EXPECT_EQ(entry.tag, Tag("ASTR"));
        int keep = 0;
        auto* header = static_cast<AudioStreamHeader*>(
            qsFixupAudioStream(loaded->package, "", hash, &keep, qkPackageEntryData(loaded->package, uint32_t(index))));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->rate, 22050u);
        EXPECT_EQ(header->channelCount, 1u);
        EXPECT_EQ(header->sampleCount, uint32_t(sounds[i].samples.size()));
        EXPECT_EQ((header->flags & QS_STREAM_LOOP) != 0, i == 1);
        EXPECT_NEAR(header->duration, sounds[i].samples.size() * 1000.0 / 22050.0, 0.01);
        const size_t bytes = size_t(header->blockCount) * 0x8000;
        ASSERT_LE(header->dataOffset + bytes, loaded->bytes->size());
        const std::vector<uint8_t> data(loaded->bytes->begin() + long(header->dataOffset),
                                        loaded->bytes->begin() + long(header->dataOffset + bytes));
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
    };
    for (const Case& c : cases)
    {
        std::vector<SoundLine> sounds;
        SourceError error;
        EXPECT_FALSE(ReadSoundSource("s.sound", c.source, &sounds, &error)) << c.source;
        EXPECT_EQ(error.Text(), c.message) << c.source;
    }
}
