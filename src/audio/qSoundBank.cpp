// The SoundBank resource: its stored tables decoded into native patches, entries, modulators, tracks,
// events and choices, with samples and patches resolved by name hash.
#include "audio/qAudio_local.h"
#include "audio/qSoundBank.h"

#include "kernel/qkByteOrder.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

#include <algorithm>
#include <new>

namespace
{
// Every decoded bank. When one bank is released, choice options in the other banks that point at
// its patches are cleared through this list. When a sample goes away, entries in all banks drop
// it.
std::vector<SoundBank*> g_banks;

// No table may begin before this many bytes. Init refuses smaller images and any table offset that
// points inside the header.
constexpr uint32_t kHeaderSize = 108;

// Reads records of one table in order, each inside the image.
struct TableCursor
{
    // Byte offset of the table's next unread record, advanced by Next.
    uint32_t at = 0;
    bool present = false;
};

// Looks the resource up for the current language first. When that finds nothing, it falls back to
// qkFindResource with 0 as the last argument.
QkResourceRecord* FindTyped(uint32_t hash, int type)
{
    QkResourceRecord* r = qkFindResourceCurrentLanguage(hash, type);
    return r ? r : qkFindResource(hash, type, 0);
}

class BankReader
{
  public:
    BankReader(const uint8_t* image, uint32_t size) : m_image(image), m_size(size) {}

    // Reads the seven table offsets stored 8 bytes apart from byte 56. An offset of 0 marks an
    // absent table. Any other offset must lie between kHeaderSize and the image size, or the whole
    // image is refused.
    bool Init()
    {
        if (m_size < kHeaderSize)
            return false;
        for (int t = 0; t < 7; ++t)
        {
            uint32_t off = qkLoadU32(m_image + 56 + 8 * t);
            m_tables[t].at = off;
            m_tables[t].present = off != 0;
            m_start[t] = off;
            if (off && (off < kHeaderSize || off > m_size))
                return false;
        }
        return true;
    }

    // The next record of table t (0 patches, 1 entries, 2 modulators, 3 points, 4 tracks, 5 events,
    // 6 choices); null when the table is absent or the record would leave the image.
    const uint8_t* Next(int t, uint32_t bytes)
    {
        TableCursor& c = m_tables[t];
        // The sum is taken in 64 bits, so a huge byte count cannot wrap past the size check.
        if (!c.present || uint64_t(c.at) + bytes > m_size)
            return nullptr;
        const uint8_t* p = m_image + c.at;
        c.at += bytes;
        return p;
    }

    uint32_t PointsStart() const { return m_start[3]; } // where the point table begins (0: none)
    uint32_t Size() const { return m_size; }

  private:
    const uint8_t* m_image;
    uint32_t m_size;
    TableCursor m_tables[7];
    uint32_t m_start[7] = {};
};

// Indices are saved while decoding and turned into pointers only once every vector has its final
// size, because push_back can move the elements.
struct Links
{
    std::vector<uint32_t> entryFirst, trackFirst, eventFirst, choiceFirst;
    std::vector<int32_t> modulatorOf; // per entry: volume, pitch, pan modulator index or -1
    std::vector<uint32_t> pointFirst; // per modulator
};

// Walks the patch table in order. Each patch pulls its own records from the entry, modulator and
// point tables, or from the track, event and choice tables, so each table's records must be stored
// in patch order. A record that would leave the image, or a count too large for the image, makes
// Decode answer false with the bank partly filled; the caller then deletes it.
bool Decode(SoundBank* bank, const uint8_t* image, uint32_t size, uint32_t nameHash)
{
    BankReader in(image, size);
    if (!in.Init())
        return false;
    uint32_t patchCount = qkLoadU32(image + 52);
    // Each patch record is 72 bytes, so more than size / 72 patches cannot fit. The check also
    // keeps the resize below from reaching an absurd count.
    if (patchCount > size / 72)
        return false;
    Links links;
    bank->patches.resize(patchCount);
    // Number of 4-byte floats from the start of the point table to the end of the image; the table
    // is read as running to the end.
    uint32_t pointFloats = in.PointsStart() ? (size - in.PointsStart()) / 4 : 0;
    for (uint32_t p = 0; p < patchCount; ++p)
    {
        const uint8_t* rec = in.Next(0, 72);
        if (!rec)
            return false;
        SoundBankPatch& patch = bank->patches[p];
        patch.nameHash = qkLoadU32(rec + 8);
        patch.activeCount = 0;
        patch.isSequence = qkLoadU16(rec + 50);
        patch.patchFlags = qkLoadU32(rec + 56);
        patch.entryCount = qkLoadU32(rec + 60);
        patch.mode = qkLoadU16(rec + 64);
        patch.priority = qkLoadU16(rec + 66);
        patch.group = int16_t(qkLoadU16(rec + 68));
        patch.limit = qkLoadU16(rec + 70);
        patch.bank = bank;
        // The same kind of bound for the patch's entries or tracks, which are at least 16 bytes
        // each.
        if (patch.entryCount > size / 16)
            return false;
        if (patch.isSequence)
        {
            // One trackFirst and one entryFirst are pushed per patch, with 0 for the kind it does
            // not use, so both vectors are indexed by patch number.
            links.trackFirst.push_back(uint32_t(bank->tracks.size()));
            links.entryFirst.push_back(0);
            for (uint32_t t = 0; t < patch.entryCount; ++t)
            {
                const uint8_t* tr = in.Next(4, 16);
                if (!tr)
                    return false;
                SoundTrack track;
                track.eventCount = qkLoadU32(tr + 4);
                track.startTime = qLoadF32(tr + 8);
                track.volume = int16_t(qkLoadU16(tr + 12));
                if (track.eventCount > size / 20)
                    return false;
                links.eventFirst.push_back(uint32_t(bank->events.size()));
                for (uint32_t e = 0; e < track.eventCount; ++e)
                {
                    const uint8_t* ev = in.Next(5, 20);
                    if (!ev)
                        return false;
                    SoundEvent event;
                    event.choiceCount = qkLoadU32(ev + 4);
                    event.minimumDelay = qLoadF32(ev + 12);
                    event.maximumDelay = qLoadF32(ev + 16);
                    if (event.choiceCount > size / 8)
                        return false;
                    links.choiceFirst.push_back(uint32_t(bank->choices.size()));
                    for (uint32_t c = 0; c < event.choiceCount; ++c)
                    {
                        const uint8_t* ch = in.Next(6, 8);
                        if (!ch)
                            return false;
                        SoundChoice choice;
                        choice.time = qLoadF32(ch);
                        choice.silentWeight = qkLoadU16(ch + 4);
                        choice.optionCount = ch[6];
                        choice.lastChosen = 255;
                        // The option hashes follow their choice record in the same table, 4 bytes
                        // each. The cursor therefore moves past them before the next choice is
                        // read.
                        const uint8_t* options = in.Next(6, 4u * choice.optionCount);
                        if (!options)
                            return false;
                        for (uint32_t o = 0; o < choice.optionCount; ++o)
                            choice.optionHashes.push_back(qkLoadU32(options + 4 * o));
                        // One resolved slot per hash, filled in by qFixupSoundBank.
                        choice.options.assign(choice.optionCount, nullptr);
                        bank->choices.push_back(std::move(choice));
                    }
                    bank->events.push_back(event);
                }
                bank->tracks.push_back(track);
            }
        }
        else
        {
            links.entryFirst.push_back(uint32_t(bank->entries.size()));
            links.trackFirst.push_back(0);
            for (uint32_t e = 0; e < patch.entryCount; ++e)
            {
                const uint8_t* en = in.Next(1, 40);
                if (!en)
                    return false;
                SoundPartEntry entry;
                entry.sampleHash = qkLoadU32(en);
                entry.rate = qkLoadU32(en + 4);
                entry.duration = qLoadF32(en + 8);
                entry.volume = int16_t(qkLoadU16(en + 16));
                entry.pitch = int16_t(qkLoadU16(en + 18));
                entry.pitchModulationRange = int16_t(qkLoadU16(en + 24));
                entry.flags = qkLoadU16(en + 26);
                entry.pan = int16_t(qkLoadU16(en + 32)); // 16-bit: the random ranges follow at 34
                entry.volumeRange = en[34];
                entry.pitchRange = en[35];
                entry.panRange = en[36];
                entry.volumeDirection = int8_t(en[37]);
                entry.pitchDirection = int8_t(en[38]);
                entry.panDirection = int8_t(en[39]);
                // The slots at 12, 20 and 28 are pushed in volume, pitch, pan order, three per
                // entry. The link pass reads them back at 3 * e.
                for (uint32_t slot : {12u, 20u, 28u})
                {
                    if (!qkLoadU32(en + slot))
                    {
                        links.modulatorOf.push_back(-1);
                        continue;
                    }
                    // Each present modulator takes a 20-byte record and an 8-byte step of the
                    // point table. That step marks where its (position, value) pairs begin.
                    const uint8_t* mo = in.Next(2, 20);
                    const uint8_t* pts = in.Next(3, 8);
                    if (!mo || !pts)
                        return false;
                    SoundModulator m;
                    m.rate = qLoadF32(mo);
                    m.depth = qLoadF32(mo + 4);
                    m.delay = qLoadF32(mo + 12);
                    m.flags = qkLoadU16(mo + 16);
                    // Index, in floats, of the modulator's first pair. pts lies inside the image
                    // because Next checked it.
                    uint32_t first = uint32_t(pts - (image + in.PointsStart())) / 4;
                    uint32_t fit = (pointFloats - first) / 2; // pairs left in the image from here
                    // Clamps the stored pair count to what is left. With 10 floats and first = 6,
                    // fit is 2, so a stored count of 5 becomes 2.
                    m.pointCount = uint8_t(std::min<uint32_t>(mo[18], fit));
                    links.modulatorOf.push_back(int32_t(bank->modulators.size()));
                    links.pointFirst.push_back(first);
                    bank->modulators.push_back(m);
                }
                bank->entries.push_back(entry);
            }
        }
    }
    // Points the modulators read, then the links between the tables.
    bank->points.resize(pointFloats);
    // Floats are copied from the image into native storage, so the bank does not depend on the
    // image afterwards.
    for (uint32_t i = 0; i < pointFloats; ++i)
        bank->points[i] = qLoadF32(image + in.PointsStart() + 4 * i);
    // Modulator pointers are taken only now, after bank->points has its final size.
    for (size_t m = 0; m < bank->modulators.size(); ++m)
        bank->modulators[m].points = bank->points.data() + links.pointFirst[m];
    for (size_t e = 0; e < bank->entries.size(); ++e)
    {
        // The three slots of entry e, in order; -1 gives a null modulator.
        int32_t v = links.modulatorOf[3 * e], p = links.modulatorOf[3 * e + 1],
                n = links.modulatorOf[3 * e + 2];
        bank->entries[e].volumeModulator = v >= 0 ? &bank->modulators[size_t(v)] : nullptr;
        bank->entries[e].pitchModulator = p >= 0 ? &bank->modulators[size_t(p)] : nullptr;
        bank->entries[e].panModulator = n >= 0 ? &bank->modulators[size_t(n)] : nullptr;
    }
    size_t track = 0, event = 0;
    for (uint32_t e = 0; e < bank->events.size(); ++e)
        bank->events[e].choices =
            bank->events[e].choiceCount ? &bank->choices[links.choiceFirst[e]] : nullptr;
    for (; track < bank->tracks.size(); ++track)
    {
        SoundTrack& t = bank->tracks[track];
        t.events = t.eventCount ? &bank->events[links.eventFirst[track]] : nullptr;
    }
    (void)event;
    // A patch with no entries keeps null pointers, because its saved first index may equal the
    // vector size.
    for (uint32_t p = 0; p < patchCount; ++p)
    {
        SoundBankPatch& patch = bank->patches[p];
        if (patch.entryCount == 0)
            continue;
        if (patch.isSequence)
            patch.tracks = &bank->tracks[links.trackFirst[p]];
        else
            patch.entries = &bank->entries[links.entryFirst[p]];
    }
    (void)nameHash;
    return true;
}
} // namespace

// Decodes the image into a new SoundBank, then resolves each patch's samples or choice options by
// name hash. Each patch is registered as its own resource of type QK_RES_SOUNDPATCH_OLD. Answers
// null for null data, a failed allocation or a refused image.
QkResourceRecord* qFixupSoundBank(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    if (!data)
        return nullptr;
    auto* bank = new (std::nothrow) SoundBank();
    if (!bank)
        return nullptr;
    auto* image = static_cast<uint8_t*>(data);
    uint32_t size = qkResourceEntrySize(package, data);
    if (!Decode(bank, image, size, nameHash))
    {
        qkLog("qFixupSoundBank: sound bank 0x%08X refused\n", nameHash);
        delete bank;
        return nullptr;
    }
    image[7] &= uint8_t(~0x2u);
    // Each patch record lives inside bank->patches, so it is flagged not owned and must stay
    // registered no longer than the bank.
    for (SoundBankPatch& patch : bank->patches)
    {
        if (patch.isSequence)
        {
            for (uint32_t t = 0; t < patch.entryCount; ++t)
            {
                SoundTrack& track = patch.tracks[t];
                for (uint32_t e = 0; e < track.eventCount; ++e)
                    for (uint32_t c = 0; c < track.events[e].choiceCount; ++c)
                    {
                        SoundChoice& choice = track.events[e].choices[c];
                        choice.lastChosen = 255;
                        // Options resolve only to patches already registered; a hash naming no
                        // loaded patch leaves a null option.
                        for (uint32_t o = 0; o < choice.optionCount; ++o)
                            choice.options[o] = static_cast<SoundBankPatch*>(
                                FindTyped(choice.optionHashes[o], QK_RES_SOUNDPATCH_OLD));
                    }
            }
        }
        else
        {
            for (uint32_t e = 0; e < patch.entryCount; ++e)
            {
                SoundPartEntry& entry = patch.entries[e];
                entry.sample = static_cast<SoundSample*>(FindTyped(entry.sampleHash, QK_RES_SAMPLE));
                // When the sample is found and has a rate, its rate and length replace the stored
                // values. For example, 22050 frames at 22050 Hz gives a duration of 1000 ms.
                if (entry.sample && entry.sample->rate)
                {
                    entry.rate = entry.sample->rate;
                    entry.duration = float(entry.sample->frameCount) / float(entry.sample->rate) * 1000.0f;
                }
            }
        }
        patch.activeCount = 0;
        patch.flags |= QK_RESF_NOT_OWNED;
        qkAddResourceOfType(&patch, package, QK_RES_SOUNDPATCH_OLD, 0, 72, 0);
        patch.registered = true;
    }
    g_banks.push_back(bank);
    if (keep)
        *keep = 0; // everything is decoded
    return bank;
}

// Stops every sound of each patch before unregistering it, so no part or sequence keeps a pointer
// into the bank. The bank then leaves g_banks, and choices elsewhere drop its patches before it is
// deleted. Answers 0 for a null record, else 1.
int qReleaseSoundBank(QkResourceRecord* record)
{
    auto* bank = static_cast<SoundBank*>(record);
    if (!bank)
        return 0;
    for (SoundBankPatch& patch : bank->patches)
    {
        qStopSoundsOfPatch(&patch);
        if (patch.registered)
            qkReleaseResource(&patch);
        patch.registered = false;
    }
    // Removed first, so the loop below skips the bank being released.
    g_banks.erase(std::remove(g_banks.begin(), g_banks.end(), bank), g_banks.end());
    // Choices of other banks that chose these patches let go of them.
    for (SoundBank* other : g_banks)
        for (SoundChoice& choice : other->choices)
            for (SoundBankPatch*& option : choice.options)
                if (option && option->bank == bank)
                    option = nullptr;
    delete bank;
    return 1;
}

// Parts playing the sample are freed before the entries forget it, so no live part is left holding
// it.
void qForgetSampleInBanks(const SoundSample* sample)
{
    qFreePartsOfSample(sample);
    for (SoundBank* bank : g_banks)
        for (SoundPartEntry& entry : bank->entries)
            if (entry.sample == sample)
                entry.sample = nullptr;
}
