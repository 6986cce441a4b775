// The built sound packages against the game's cue table: every cue has its sound under the name hash of
// its name, music as marker-looped streams, effects as distinct samples, the hosts' lines as streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "audio/qsAudioStream.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "support/GameCueNames.h"
#include "support/LoadedPackage.h"

namespace
{
std::unique_ptr<LoadedPackage> LoadBuilt(const char* name)
{
    std::ifstream in(std::string(KORVO_CONTENT_DIR) + "/packages/" + name + ".pc", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return LoadPackageFromBytes(bytes, name);
}

uint32_t CueTag(const char* text)
{
    uint32_t tag;
    std::memcpy(&tag, text, 4);
    return tag;
}

// The entry of the name in the package: its tag and data, or a zero tag when it has none.
struct Entry
{
    uint32_t tag = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    int index = -1;
};

Entry Find(const LoadedPackage& p, const char* name)
{
    Entry e;
    e.index = qkFindPackageEntry(p.package, qkNameHash(name));
    QkPakEntry entry;
    if (e.index < 0 || !qkPackageEntry(p.package, uint32_t(e.index), &entry))
        return e;
    e.tag = entry.tag;
    e.size = entry.unpackedSize;
    e.data = static_cast<const uint8_t*>(qkPackageEntryData(p.package, uint32_t(e.index)));
    return e;
}

uint32_t EntryCount(const LoadedPackage& p)
{
    QkPakEntry entry;
    uint32_t n = 0;
    while (qkPackageEntry(p.package, n, &entry))
        ++n;
    return n;
}

class ContentcSoundCues : public ::testing::Test
{
  protected:
    void TearDown() override { qkClearResources(); }

    // The stream header of the entry, fixed up; released by the caller.
    static AudioStreamHeader* Stream(LoadedPackage& p, const char* name, const Entry& e)
    {
        int keep = 0;
        return static_cast<AudioStreamHeader*>(
            qsFixupAudioStream(p.package, "", qkNameHash(name), &keep, const_cast<uint8_t*>(e.data)));
    }
};
} // namespace

TEST_F(ContentcSoundCues, EveryCueHasItsSoundUnderItsKey)
{
    auto music = LoadBuilt("game_music"), effects = LoadBuilt("game_effects"),
         speech = LoadBuilt("game_speech");
    ASSERT_EQ(music->status, QK_PAK_OK);
    ASSERT_EQ(effects->status, QK_PAK_OK);
    ASSERT_EQ(speech->status, QK_PAK_OK);
    const uint32_t loopStart = qkNameHash("loop_start"), loopEnd = qkNameHash("loop_end");

    // Music 0-22: mono 22,050 Hz streams played once, looped by the game between two markers.
    for (size_t cue = 0; cue <= 22; ++cue)
    {
        const char* name = kGameCueNames[cue];
        SCOPED_TRACE(name);
        const Entry e = Find(*music, name);
        ASSERT_EQ(e.tag, CueTag("ASTR"));
        AudioStreamHeader* h = Stream(*music, name, e);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->rate, 22050u);
        EXPECT_EQ(h->channelCount, 1u);
        EXPECT_EQ(h->flags & QS_STREAM_LOOP, 0u) << "the game loops it, not the stream layer";
        const void* start = qsFindAudioStreamMarker(h, loopStart);
        const void* end = qsFindAudioStreamMarker(h, loopEnd);
        ASSERT_NE(start, nullptr);
        ASSERT_NE(end, nullptr);
        EXPECT_LT(qsAudioStreamMarkerTime(start), qsAudioStreamMarkerTime(end));
        EXPECT_LT(qsAudioStreamMarkerTime(end), h->duration)
            << "the end marker is reached before the stream ends";
        EXPECT_LE(h->duration, 8000.0f) << "a short loop";
        if (cue == 11)
        {
            EXPECT_NEAR(h->duration, 4000.0f, 0.1f);
            EXPECT_EQ(qsAudioStreamMarkerTime(start), 500.0f);
            EXPECT_EQ(qsAudioStreamMarkerTime(end), 3500.0f);
        }
        qsReleaseAudioStream(h);
    }

    // Effects 23-95: mono 16-bit 22,050 Hz samples, 71 names ("zoocapers" three times), no two alike.
    std::set<std::string> names;
    std::set<std::vector<uint8_t>> sounds;
    for (size_t cue = 23; cue <= 95; ++cue)
    {
        const char* name = kGameCueNames[cue];
        SCOPED_TRACE(name);
        const Entry e = Find(*effects, name);
        ASSERT_EQ(e.tag, CueTag("SAMP"));
        ASSERT_GT(e.size, 80u);
        EXPECT_EQ(qkLoadU32(e.data + 48), 22050u);
        EXPECT_EQ(e.data[60], 1);
        EXPECT_EQ(qkLoadU16(e.data + 64), 16);
        EXPECT_EQ(qkLoadU32(e.data + 52) * 2 + 80, e.size);
        if (names.insert(name).second)
            sounds.insert(std::vector<uint8_t>(e.data + 80, e.data + e.size));
    }
    EXPECT_EQ(names.size(), 71u);
    EXPECT_EQ(sounds.size(), 71u);

    // The hosts' lines 96-127: short mono streams, played once.
    for (size_t cue = 96; cue <= 127; ++cue)
    {
        const char* name = kGameCueNames[cue];
        SCOPED_TRACE(name);
        const Entry e = Find(*speech, name);
        ASSERT_EQ(e.tag, CueTag("ASTR"));
        AudioStreamHeader* h = Stream(*speech, name, e);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->channelCount, 1u);
        EXPECT_EQ(h->flags & QS_STREAM_LOOP, 0u);
        EXPECT_LT(h->duration, 5000.0f);
        qsReleaseAudioStream(h);
    }
    // The packages hold the cues and nothing else.
    EXPECT_EQ(EntryCount(*music), 23u);
    EXPECT_EQ(EntryCount(*effects), 71u);
    EXPECT_EQ(EntryCount(*speech), 32u);
}
