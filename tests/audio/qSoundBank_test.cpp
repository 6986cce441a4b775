// Sound banks: fix-up and refusal, owner keys, polyphony, voice taking, sequences and their choices.
#include "audio/qAudioTestSupport.h"
#include "audio/qSoundBank.h"
#include "kernel/services/qkSharedRandom.h"

using namespace qatest;

namespace
{
// Fields of one 20-byte volume modulator record: rate, depth and delay as floats at bytes 0, 4 and
// 12, flags at 16, and at byte 18 the number of point pairs; the points themselves go to the
// separate point table.
struct ModulatorDef
{
    uint16_t flags = 0;
    float rate = 0.0f, depth = 0.0f, delay = 0.0f;
    std::vector<float> points; // (position, value) pairs
};
// Fields of one 40-byte entry record: sample hash at byte 0, volume at 16, volume range at byte 34
// and direction at byte 37; a modulator here also sets the word at byte 12 of the entry to 1.
struct EntryDef
{
    uint32_t sample = 0;
    int16_t volume = 255;
    uint8_t volumeRange = 0;
    int8_t volumeDirection = 0;
    std::vector<ModulatorDef> volumeModulator; // none or one
};
// One choice record, 8 bytes plus 4 per option: time at 0, silent word at 4, option count as one
// byte at 6 and the option patch hashes from byte 8, so two options give 16 bytes.
struct ChoiceDef
{
    float time = 0.0f;
    uint16_t silent = 0;
    std::vector<uint32_t> options;
};
struct EventDef
{
    std::vector<ChoiceDef> choices;
};
// One 16-byte track record: event count at 4, start time at 8, volume at 12; each of its events
// becomes a 20-byte record with the choice count at byte 4.
struct TrackDef
{
    float start = 0.0f;
    int16_t volume = 255;
    std::vector<EventDef> events;
};
// One 72-byte patch record; the count at byte 60 is the track count for a sequence and the entry
// count otherwise.
struct PatchDef
{
    uint32_t hash = 0;
    bool sequence = false;
    uint32_t flags = 0;
    uint16_t mode = 99, priority = 0, limit = 0;
    int16_t group = 0;
    std::vector<EntryDef> entries;
    std::vector<TrackDef> tracks;
};

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Builds a bank image: a 108-byte header with the patch count at byte 52, then up to seven tables,
// each holding the records of every patch one after another in patch order, with no per-patch
// links written. For one plain patch with one entry and no modulator, the patch table starts at
// 108 (72 bytes) and the entry table at 180 (40 bytes), giving 220 bytes, and the other five
// offset slots stay 0.
std::vector<uint8_t> BankImage(const std::vector<PatchDef>& patches)
{
    std::vector<uint8_t> p, e, t, ev, ch, mo, pt;
    for (const PatchDef& s : patches)
    {
        std::vector<uint8_t> r(72, 0);
        PutU32(r, 8, s.hash);
        PutU16(r, 50, s.sequence ? 1 : 0);
        PutU32(r, 56, s.flags);
        PutU32(r, 60, uint32_t(s.sequence ? s.tracks.size() : s.entries.size()));
        PutU16(r, 64, s.mode);
        PutU16(r, 66, s.priority);
        PutU16(r, 68, uint16_t(s.group));
        PutU16(r, 70, s.limit);
        Append(p, r);
        for (const EntryDef& x : s.entries)
        {
            std::vector<uint8_t> b(40, 0);
            PutU32(b, 0, x.sample);
            PutU16(b, 16, uint16_t(x.volume));
            b[34] = x.volumeRange;
            b[37] = uint8_t(x.volumeDirection);
            Append(e, b);
            for (const ModulatorDef& m : x.volumeModulator)
            {
                // The entry just appended ends the table, so its record begins 40 bytes before the
                // end; this marks that entry as having a modulator before the modulator record is
                // appended.
                PutU32(e, e.size() - 40 + 12, 1);
                std::vector<uint8_t> r(20, 0);
                PutF32(r, 0, m.rate);
                PutF32(r, 4, m.depth);
                PutF32(r, 12, m.delay);
                PutU16(r, 16, m.flags);
                // Counted in pairs: the points {0, 255, 1, 0} give a count of 2, which
                // RandomVolumeAndEnvelope reads back as pointCount.
                r[18] = uint8_t(m.points.size() / 2);
                Append(mo, r);
                // Its two floats, then the rest of its points after them.
                for (float f : m.points)
                {
                    std::vector<uint8_t> v(4);
                    PutF32(v, 0, f);
                    Append(pt, v);
                }
            }
        }
        for (const TrackDef& x : s.tracks)
        {
            std::vector<uint8_t> b(16, 0);
            PutU32(b, 4, uint32_t(x.events.size()));
            PutF32(b, 8, x.start);
            PutU16(b, 12, uint16_t(x.volume));
            Append(t, b);
            for (const EventDef& y : x.events)
            {
                std::vector<uint8_t> c(20, 0);
                PutU32(c, 4, uint32_t(y.choices.size()));
                Append(ev, c);
                for (const ChoiceDef& z : y.choices)
                {
                    std::vector<uint8_t> d(8 + 4 * z.options.size(), 0);
                    PutF32(d, 0, z.time);
                    PutU16(d, 4, z.silent);
                    d[6] = uint8_t(z.options.size());
                    for (size_t o = 0; o < z.options.size(); ++o)
                        PutU32(d, 8 + 4 * o, z.options[o]);
                    Append(ch, d);
                }
            }
        }
    }
    std::vector<uint8_t> image(108, 0);
    PutU32(image, 52, uint32_t(patches.size()));
    // Each slot takes the absolute offset where its table starts, read from the image size before
    // appending, so the tables follow the header in this order: patches, entries, modulators,
    // points, tracks, events, choices.
    const std::pair<size_t, std::vector<uint8_t>*> tables[] = {{56, &p}, {64, &e},  {72, &mo}, {80, &pt},
                                                               {88, &t}, {96, &ev}, {104, &ch}};
    for (const auto& [slot, bytes] : tables)
    {
        // An empty table adds no bytes and leaves its slot at 0.
        if (bytes->empty())
            continue;
        PutU32(image, slot, uint32_t(image.size()));
        Append(image, *bytes);
    }
    return image;
}

// Fixture for every bank test: the layer is set up through the Configure hook, started, and given
// a sample under hash 0x5A01, the hash the patches built by Parts name; the fix-up test expects it
// at rate 22050 and 1000 ms long.
class SoundBankTest : public AudioTest
{
  protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        Configure();
        Start();
        m_sample = LoadSample(SampleImage(22050, 22050), 0x5A01);
        ASSERT_NE(m_sample, nullptr);
    }

    // Layer settings made before the layer starts.
    virtual void Configure() {}

    // Null when no patch of that hash is registered, which is how the refusal tests see that a bad
    // bank left nothing behind.
    SoundBankPatch* Patch(uint32_t hash)
    {
        return static_cast<SoundBankPatch*>(qkFindResource(hash, QK_RES_SOUNDPATCH_OLD, 0));
    }

    // Each bank goes in as one SBNK record under its own bank hash; the priority test gives its
    // second bank 0xB002.
    void LoadBank(const std::vector<PatchDef>& patches, uint32_t hash = 0xB001)
    {
        PackageBuilder b;
        b.Add(hash, "SBNK", BankImage(patches));
        Load(b, "bank.pc");
    }

    // One step of the per-frame service, the clock moved on first.
    uint32_t m_now = 1000;
    // Tick and qUpdateSounds get the same step, 10 ms by default, with m_now starting at 1000 ms.
    void Update(uint32_t ms = 10)
    {
        m_now += ms;
        Tick(ms);
        qUpdateSounds(m_now);
    }

    // Set in SetUp; the fix-up test compares the entries' resolved sample pointers with it.
    SoundSample* m_sample = nullptr;
};

// A looping patch of one entry playing the given sample hash at volume 255, with mode 99 and limit
// and priority 0 unless given.
PatchDef Parts(uint32_t hash, uint32_t sample, uint16_t mode = 99, uint16_t limit = 0, uint16_t priority = 0)
{
    PatchDef p;
    p.hash = hash;
    p.mode = mode;
    p.limit = limit;
    p.priority = priority;
    p.flags = Q_PATCH_LOOP;
    p.entries = {EntryDef{sample, 255, 0, 0, {}}};
    return p;
}
} // namespace

TEST_F(SoundBankTest, FixupResolvesSamplesAndRegistersPatches)
{
    // The second entry names hash 0xDEAD, which no loaded sample has, so fix-up leaves that
    // entry's sample null without refusing the patch.
    PatchDef two = Parts(0xE002, 0x5A01);
    two.entries.push_back(EntryDef{0xDEAD, 255, 0, 0, {}}); // missing sample
    LoadBank({Parts(0xE001, 0x5A01), two});
    SoundBankPatch* a = Patch(0xE001);
    SoundBankPatch* b = Patch(0xE002);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->entries[0].sample, m_sample);
    EXPECT_EQ(a->entries[0].rate, 22050u);
    EXPECT_FLOAT_EQ(a->entries[0].duration, 1000.0f);
    EXPECT_EQ(b->entries[1].sample, nullptr);
    // The entry without a sample starts nothing; the other plays.
    uint32_t key = qStartPatch(b, 255, 0, 0, 0, nullptr, nullptr);
    EXPECT_NE(key, 0u);
    EXPECT_EQ(qGetLiveParts(), 1);
    Update();
    EXPECT_EQ(qGetSoundState(key), 2);
    // Releasing the sample lets the entries and the parts go.
    ReleasePackageRecords(m_packages.front()->package);
    EXPECT_EQ(a->entries[0].sample, nullptr);
    EXPECT_EQ(qGetLiveParts(), 0);
    EXPECT_EQ(qStartPatch(a, 255, 0, 0, 0, nullptr, nullptr), 0u);
}

// From the 220-byte good image: 1000 patches would need 72000 bytes of patch table; 100 bytes cut
// into the 108-byte header; an entry table at 212 runs 32 bytes past the end; a patch table at 20
// lies inside the header; a point table at 320 starts past the end.
TEST_F(SoundBankTest, BadBanksAreRefused)
{
    auto good = BankImage({Parts(0xE001, 0x5A01)});
    auto manyPatches = good;
    PutU32(manyPatches, 52, 1000);
    auto shortImage = std::vector<uint8_t>(good.begin(), good.begin() + 100);
    auto entriesOutside = good;
    PutU32(entriesOutside, 64, uint32_t(good.size()) - 8);
    auto offsetInHeader = good;
    PutU32(offsetInHeader, 56, 20);
    auto pointsPastTheEnd = good; // the point table's size would wrap to billions of floats
    PutU32(pointsPastTheEnd, 80, uint32_t(good.size()) + 100);
    uint32_t hash = 0xB100;
    // Each image loads under its own hash, 0xB101 to 0xB105, which the failure messages print to
    // name the case.
    for (auto* image : {&manyPatches, &shortImage, &entriesOutside, &offsetInHeader, &pointsPastTheEnd})
    {
        PackageBuilder b;
        b.Add(++hash, "SBNK", *image);
        LogCapture log;
        Load(b, "bad.pc");
        EXPECT_NE(log.Text().find("qFixupSoundBank: sound bank"), std::string::npos) << hash;
        EXPECT_EQ(qkFindResource(hash, QK_RES_SOUNDBANK, 0), nullptr);
    }
    // No image registered the patch, not even manyPatches, whose tables are left intact.
    EXPECT_EQ(Patch(0xE001), nullptr);
}

TEST_F(SoundBankTest, KeysAreNeverZero)
{
    LoadBank({Parts(0xE001, 0x5A01)});
    // The key counter is set to its largest value: the next keys are 0xFFFFFFFF, then 1 and 2,
    // skipping 0, the value returned for a failed start.
    qSetNextSoundKey(0xFFFFFFFF);
    EXPECT_EQ(qStartPatch(Patch(0xE001), 255, 0, 0, 0, nullptr, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(qStartPatch(Patch(0xE001), 255, 0, 0, 0, nullptr, nullptr), 1u);
    EXPECT_EQ(qStartPatch(Patch(0xE001), 255, 0, 0, 0, nullptr, nullptr), 2u);
    // Key 0 here stops all three sounds and returns their count; the patch's active count falls
    // back to 0.
    EXPECT_EQ(qStopSounds(0), 3);
    EXPECT_EQ(qGetLiveParts(), 0);
    EXPECT_EQ(Patch(0xE001)->activeCount, 0);
}

TEST_F(SoundBankTest, ModeZeroLimitFreesAThirdPartAtOnce)
{
    // Mode 0 with limit 2: the third start is let in (three live parts) and the next update frees
    // it, leaving the first two playing; the buffer count of 3 is the sample plus their two
    // voices.
    LoadBank({Parts(0xE001, 0x5A01, 0, 2)});
    SoundBankPatch* p = Patch(0xE001);
    uint32_t keys[3];
    keys[0] = qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
    keys[1] = qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
    Update();
    keys[2] = qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(qGetLiveParts(), 3);
    Update();
    EXPECT_EQ(qGetLiveParts(), 2);
    EXPECT_EQ(p->activeCount, 2);
    EXPECT_EQ(qGetSoundState(keys[0]), 2);
    EXPECT_EQ(qGetSoundState(keys[1]), 2);
    EXPECT_EQ(qGetSoundState(keys[2]), 0);
    int voices[4];
    EXPECT_EQ(qGetSoundVoices(keys[2], voices, 4), 0);
    EXPECT_EQ(Device()->LiveBufferCount(), 3u); // the sample and two voices
}

TEST_F(SoundBankTest, OfEqualPrioritiesTheLongestPlayingLosesItsVoice)
{
    LoadBank({Parts(0xE001, 0x5A01, 99, 0, 3)});
    SoundBankPatch* p = Patch(0xE001);
    // Looping plain sample plays fill all but two voices, so a and b take the last two and c has
    // to take a voice from a part.
    for (int i = 0; i < Q_MAX_VOICES - 2; ++i)
        ASSERT_GE(qPlaySampleOnFreeVoice(m_sample, 255, 0, 0, Q_PLAY_LOOP), 0);
    uint32_t a = qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
    Update(100);
    uint32_t b = qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
    Update(100);
    int va = -1, vb = -1;
    ASSERT_EQ(qGetSoundVoices(a, &va, 1), 1);
    ASSERT_EQ(qGetSoundVoices(b, &vb, 1), 1);
    EXPECT_TRUE(qGetVoiceFlagWord(va) & Q_VOICE_PART);
    // a, b and c share priority 3; a started 100 ms before b, so c takes a's voice and the patch's
    // active count stays at 2.
    uint32_t c = qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
    Update(100);
    EXPECT_EQ(qGetSoundState(a), 0);
    EXPECT_EQ(qGetSoundState(b), 2);
    EXPECT_EQ(qGetSoundState(c), 2);
    int vc = -1;
    ASSERT_EQ(qGetSoundVoices(c, &vc, 1), 1);
    EXPECT_EQ(vc, va);
    EXPECT_EQ(p->activeCount, 2);
    // A part of higher priority is never robbed by a weaker one.
    LoadBank({Parts(0xE002, 0x5A01, 99, 0, 1)}, 0xB002);
    uint32_t d = qStartPatch(Patch(0xE002), 255, 0, 0, 0, nullptr, nullptr);
    Update(100);
    EXPECT_EQ(qGetSoundState(d), 0);
    EXPECT_EQ(qGetSoundState(b), 2);
    EXPECT_EQ(qGetSoundState(c), 2);
}

TEST_F(SoundBankTest, ChoicesNeverRepeatAndTheSequenceKeyStopsItsParts)
{
    PatchDef seq;
    seq.hash = 0xE010;
    seq.sequence = true;
    TrackDef track;
    EventDef event;
    // One track, one event, one choice between two patches; fix-up turns the option hashes into
    // patch pointers, as the assert below checks.
    event.choices = {ChoiceDef{0.0f, 0, {0xE001, 0xE002}}};
    track.events = {event};
    seq.tracks = {track};
    LoadBank({Parts(0xE001, 0x5A01), Parts(0xE002, 0x5A01), seq});
    SoundBankPatch* x = Patch(0xE001);
    SoundBankPatch* y = Patch(0xE002);
    SoundBankPatch* s = Patch(0xE010);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->tracks[0].events[0].choices[0].options[1], y);
    int last = -1;
    // With two options and no repeat, the choice has to alternate between x and y over the 24
    // rounds; after three updates exactly one of them is active.
    for (int round = 0; round < 24; ++round)
    {
        uint32_t key = qStartPatch(s, 255, 0, 0, 0, nullptr, nullptr);
        ASSERT_NE(key, 0u);
        for (int i = 0; i < 3; ++i)
            Update();
        ASSERT_EQ(x->activeCount + y->activeCount, 1) << round;
        int chosen = x->activeCount ? 0 : 1;
        EXPECT_NE(chosen, last) << round;
        last = chosen;
        EXPECT_EQ(qGetSoundState(key), 2);
        EXPECT_EQ(qGetLiveParts(), 1);
        EXPECT_EQ(qStopSounds(key), 2); // the sequence and the part it started
        EXPECT_EQ(qGetLiveParts(), 0);
        EXPECT_EQ(qGetLiveSequences(), 0);
        EXPECT_EQ(s->activeCount, 0);
    }
}

TEST_F(SoundBankTest, PauseAndVolumeByKey)
{
    PatchDef p = Parts(0xE001, 0x5A01);
    // Entry volume 128 under start volume 255: (255 * 128) >> 8 = 127, then (127 * 255) >> 8 = 126
    // is the table index expected below.
    p.entries[0].volume = 128;
    LoadBank({p});
    uint32_t key = qStartPatch(Patch(0xE001), 255, 0, 0, 0, nullptr, nullptr);
    Update();
    int v = -1;
    ASSERT_EQ(qGetSoundVoices(key, &v, 1), 1);
    EXPECT_EQ(VoiceBuffer(v)->volume, qVolumeTableEntry((((255 * 128) >> 8) * 255) >> 8));
    EXPECT_EQ(qPauseSounds(key, 1), 1);
    EXPECT_EQ(qGetSoundState(key), 3);
    EXPECT_FALSE(VoiceBuffer(v)->playing);
    // Set while paused and seen after resume and one update: (64 * 128) >> 8 = 32, 32 * 64 / 255 =
    // 8, (8 * 255) >> 8 = 7.
    qSetSoundVolume(key, 64);
    EXPECT_EQ(qPauseSounds(key, 0), 1);
    Update();
    EXPECT_EQ(qGetSoundState(key), 2);
    EXPECT_TRUE(VoiceBuffer(v)->playing);
    EXPECT_EQ(VoiceBuffer(v)->volume, qVolumeTableEntry((((64 * 128) >> 8) * 64 / 255 * 255) >> 8));
}

TEST_F(SoundBankTest, RandomVolumeAndEnvelope)
{
    PatchDef random = Parts(0xE001, 0x5A01);
    // Range 10 with direction 2 lowers the volume by a draw modulo 11, so by 0 to 10.
    random.entries[0].volumeRange = 10;
    random.entries[0].volumeDirection = 2; // downward
    PatchDef envelope = Parts(0xE002, 0x5A01);
    ModulatorDef m;
    m.flags = Q_MOD_ENVELOPE;
    // Points as (position, value): 255 at position 0 falling to 0 at position 1.
    m.points = {0.0f, 255.0f, 1.0f, 0.0f};
    envelope.entries[0].volumeModulator = {m};
    LoadBank({random, envelope});
    ASSERT_NE(Patch(0xE002)->entries[0].volumeModulator, nullptr);
    EXPECT_EQ(Patch(0xE002)->entries[0].volumeModulator->pointCount, 2);
    // The switch word takes one draw, the volume range the next.
    qkSeedSharedRandom(1);
    uint32_t state = 1;
    // The linear congruential step the test expects of the shared generator after seeding with 1:
    // it draws 41, then 18467; 18467 % 11 = 9, so expected is 254 - 9 = 245 and the index below is
    // (245 * 255) >> 8 = 244.
    auto draw = [&state]
    {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    };
    draw();
    int expected = ((255 * 255) >> 8) - draw() % 11;
    uint32_t a = qStartPatch(Patch(0xE001), 255, 0, 0, 0, nullptr, nullptr);
    Update();
    int v = -1;
    ASSERT_EQ(qGetSoundVoices(a, &v, 1), 1);
    EXPECT_EQ(VoiceBuffer(v)->volume, qVolumeTableEntry((expected * 255 / 255 * 255) >> 8));
    qStopSounds(a);
    // Half-way through the sample the envelope is at half level.
    uint32_t b = qStartPatch(Patch(0xE002), 255, 0, 0, 0, nullptr, nullptr);
    Update();
    ASSERT_EQ(qGetSoundVoices(b, &v, 1), 1);
    // After 10 ms and 500 more the envelope is taken as 127.5, midway between 255 and 0: int(254 *
    // 127.5 / 255) = 127 and (127 * 255) >> 8 = 126.
    Update(500);
    int level = int(float((255 * 255) >> 8) * 127.5f / 255.0f);
    EXPECT_EQ(VoiceBuffer(v)->volume, qVolumeTableEntry((255 * level / 255 * 255) >> 8));
}

TEST_F(SoundBankTest, DamagedBanksAreRefusedOrPlayWithoutHarm)
{
    // Mode 0, limit 2, priority 1, a three-point envelope with an oscillator, a volume range and a
    // sequence whose first choice is silent and repeats one option, so all seven tables hold
    // records that damage can land in.
    PatchDef parts = Parts(0xE001, 0x5A01, 0, 2, 1);
    ModulatorDef m;
    m.flags = Q_MOD_ENVELOPE | Q_MOD_OSCILLATOR | 3;
    m.rate = 2.0f;
    m.depth = 0.5f;
    m.points = {0.0f, 255.0f, 0.5f, 100.0f, 1.0f, 0.0f};
    parts.entries[0].volumeModulator = {m};
    parts.entries[0].volumeRange = 20;
    PatchDef seq;
    seq.hash = 0xE010;
    seq.sequence = true;
    TrackDef track;
    EventDef event;
    event.choices = {ChoiceDef{0.0f, 1, {0xE001, 0xE001}}, ChoiceDef{5.0f, 0, {0xE001}}};
    track.events = {event, event};
    seq.tracks = {track};
    const auto good = BankImage({parts, seq});
    uint32_t s = 99;
    for (int round = 0; round < 300; ++round)
    {
        auto image = good;
        // One to four single-bit flips per round, cycling with round % 4, at bytes and bits drawn
        // from a linear congruential generator seeded with 99, so every run damages the same
        // places.
        for (int flips = 1 + round % 4; flips > 0; --flips)
        {
            s = s * 1664525u + 1013904223u;
            image[(s >> 8) % image.size()] ^= uint8_t(1u << (s % 8));
        }
        PackageBuilder b;
        b.Add(0xB200, "SBNK", image);
        LogCapture log;
        Load(b, "damaged.pc");
        // Whatever the damaged bank still registered is started; a refused bank registers nothing
        // and is skipped.
        for (uint32_t hash : {0xE001u, 0xE010u})
            if (SoundBankPatch* p = Patch(hash))
                qStartPatch(p, 255, 0, 0, 0, nullptr, nullptr);
        for (int i = 0; i < 4; ++i)
            Update(40);
        // The damaged package is the latest loaded; once it is released no part or sequence may be
        // left running.
        ReleasePackageRecords(m_packages.back()->package);
        EXPECT_EQ(qGetLiveParts(), 0) << round;
        EXPECT_EQ(qGetLiveSequences(), 0) << round;
    }
}

// The parts pool as start-up leaves it: a limit of 0 comes with the legacy path off, yet the event
// player still plays bank patches through the layer.
struct PoolCase
{
    int legacy;
    int eventPlayer;
    int partsLimit;
    bool plays;
};

// Configure runs inside SetUp before Start, so the three settings are in place when the layer
// starts.
class SoundPoolSizeTest : public SoundBankTest, public ::testing::WithParamInterface<PoolCase>
{
  protected:
    void Configure() override
    {
        qSetLegacyAudio(GetParam().legacy);
        qSetAudioForEventPlayer(GetParam().eventPlayer);
        qSetMaxParts(GetParam().partsLimit);
    }
};

TEST_P(SoundPoolSizeTest, APatchPlaysWhenThePoolHasRecords)
{
    LoadBank({Parts(0xE001, 0x5A01)});
    const uint32_t key = qStartPatch(Patch(0xE001), 255, 0, 0, 0, nullptr, nullptr);
    // A key of 0 means the start was refused.
    EXPECT_EQ(key != 0, GetParam().plays);
    EXPECT_EQ(qGetLiveParts(), GetParam().plays ? 1 : 0);
}

// Cases as (legacy, event player, parts limit, plays): only the legacy path with a limit of 0
// refuses; with the event player alone and the limit left at 0, parts still play.
INSTANTIATE_TEST_SUITE_P(Limits, SoundPoolSizeTest,
                         ::testing::Values(PoolCase{0, 1, 0, true},   // event player, limit left at 0
                                           PoolCase{0, 1, 4, true},   // event player, limit given
                                           PoolCase{1, 0, 0, false},  // legacy path asked for no parts
                                           PoolCase{1, 1, 0, false},  // legacy on: its own limit holds
                                           PoolCase{1, 0, 128, true}));
