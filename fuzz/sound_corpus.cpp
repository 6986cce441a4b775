// Writes packages of valid sound records (PCM samples, banks of parts with modulators and of sequences,
// a stream header over its data, lip-sync arrays and records) as the seed corpus of the sound target.
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "support/PackageBuilder.h"

namespace
{
// memcpy stores the value in host byte order at any offset, whether or not it is aligned.
void SeedU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    std::memcpy(&b[at], &v, 4);
}
void SeedU16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    std::memcpy(&b[at], &v, 2);
}
// The float is stored as its raw bit pattern.
void SeedF32(std::vector<uint8_t>& b, size_t at, float v)
{
    SeedU32(b, at, std::bit_cast<uint32_t>(v));
}
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// A stored sample: the 80-byte header, then 16-bit PCM frames.
std::vector<uint8_t> SeedSample(uint32_t rate, uint32_t frames, uint8_t channels)
{
    // For example, 22050 Hz with 400 frames on one channel gives 80 + 1 * 2 * 400 = 880 bytes, and
    // 44100 Hz with 100 frames on two channels gives 480.
    std::vector<uint8_t> b(80 + size_t(channels) * 2 * frames, 0);
    SeedU32(b, 48, rate);
    SeedU32(b, 52, frames);
    b[60] = channels;
    SeedU16(b, 64, 16);
    for (size_t i = 80; i < b.size(); ++i)
        b[i] = uint8_t(i * 7);
    return b;
}

// A bank: one looping patch of two parts (the second with a volume modulator) and one sequence of a track
// whose events choose between the parts patch and silence.
std::vector<uint8_t> SeedBank(uint32_t partsHash, uint32_t sequenceHash, uint32_t sample)
{
    std::vector<uint8_t> patches, entries, modulators, points, tracks, events, choices;
    std::vector<uint8_t> parts(72, 0);
    SeedU32(parts, 8, partsHash);
    SeedU32(parts, 56, 0x400); // loops
    // The 2 here matches the two entry records appended in the loop below.
    SeedU32(parts, 60, 2);
    SeedU16(parts, 64, 99);
    Append(patches, parts);
    for (int e = 0; e < 2; ++e)
    {
        std::vector<uint8_t> entry(40, 0);
        SeedU32(entry, 0, sample);
        SeedU16(entry, 16, 200);
        entry[34] = 20; // volume range
        if (e == 1)
        {
            // Only the second entry gets a volume modulator record of 20 bytes and four point
            // floats.
            SeedU32(entry, 12, 1); // has a volume modulator
            std::vector<uint8_t> m(20, 0);
            SeedF32(m, 0, 2.0f);
            SeedF32(m, 4, 0.5f);
            SeedU16(m, 16, 0x1000); // envelope
            m[18] = 2;
            Append(modulators, m);
            for (float f : {0.0f, 0.0f, 1.0f, 1.0f})
            {
                std::vector<uint8_t> v(4);
                SeedF32(v, 0, f);
                Append(points, v);
            }
        }
        Append(entries, entry);
    }
    // The sequence has the same 72-byte size as the parts patch and follows it in patches, so that
    // table holds 144 bytes.
    std::vector<uint8_t> sequence(72, 0);
    SeedU32(sequence, 8, sequenceHash);
    SeedU16(sequence, 50, 1);
    SeedU32(sequence, 60, 1); // one track
    Append(patches, sequence);
    std::vector<uint8_t> track(16, 0);
    SeedU32(track, 4, 2);
    SeedU16(track, 12, 255);
    Append(tracks, track);
    for (int e = 0; e < 2; ++e)
    {
        std::vector<uint8_t> event(20, 0);
        SeedU32(event, 4, 1);
        SeedF32(event, 12, 10.0f);
        SeedF32(event, 16, 50.0f);
        Append(events, event);
        // Choice e stores e * 100 (0 and then 100) at offset 0 and the parts hash at offset 8, so
        // both choices point back to the parts patch.
        std::vector<uint8_t> choice(12, 0);
        SeedF32(choice, 0, float(e) * 100.0f);
        SeedU16(choice, 4, 1);
        choice[6] = 1;
        SeedU32(choice, 8, partsHash);
        Append(choices, choice);
    }
    std::vector<uint8_t> image(108, 0);
    // The 2 at offset 52 matches the two records in patches.
    SeedU32(image, 52, 2);
    const std::pair<size_t, std::vector<uint8_t>*> tables[] = {
        {56, &patches}, {64, &entries}, {72, &modulators}, {80, &points},
        {88, &tracks},  {96, &events},  {104, &choices}};
    for (const auto& [slot, bytes] : tables)
    {
        // Each slot gets the image size before its table is appended, so the tables lie back to
        // back: patches at 108, entries at 252, modulators at 332, points at 352, tracks at 368,
        // events at 384, choices at 424, ending at 448.
        SeedU32(image, slot, uint32_t(image.size()));
        Append(image, *bytes);
    }
    return image;
}

// A stream header: one ADPCM channel of one block, with two markers, over data at dataOffset.
std::vector<uint8_t> SeedStream(uint32_t dataOffset)
{
    // (140 + 16 + 7) & ~7 = 160, so the data offset word sits at 160 and the header is 168 bytes;
    // the floats at 140 and 148 lie inside the 16 bytes below it.
    const size_t offsetAt = (140 + 2 * 8 + 7) & ~size_t(7);
    std::vector<uint8_t> b(offsetAt + 8, 0);
    SeedF32(b, 56, 1000.0f);
    SeedU32(b, 64, 22050);
    SeedU32(b, 68, 22050);
    SeedU32(b, 72, 22050);
    SeedU32(b, 76, 0x1); // loops
    SeedU16(b, 90, 2);
    SeedU16(b, 92, 1);
    b[94] = 1;
    b[95] = 16;
    b[112] = 1;
    SeedU32(b, 128, 1);
    SeedF32(b, 140, 100.0f);
    SeedF32(b, 148, 700.0f);
    SeedU32(b, offsetAt, dataOffset);
    return b;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: sound_corpus <folder>\n");
        return 1;
    }
    std::string dir = argv[1];
    int n = 0;
    auto write = [&](const std::vector<uint8_t>& bytes)
    { PackageBuilder::WriteFile(dir + "/seed" + std::to_string(n++) + ".pc", bytes); };
    const uint32_t sample = qkNameHash("beep"), parts = qkNameHash("parts"),
                   sequence = qkNameHash("sequence");
    // Both packages are written twice, first uncompressed and then compressed, which gives seeds 0
    // to 3.
    for (bool compress : {false, true})
    {
        write(PackageBuilder(16)
                  .Add(sample, "SAMP", SeedSample(22050, 400, 1), compress)
                  .Add(qkNameHash("bank"), "SBNK", SeedBank(parts, sequence, sample), compress)
                  .Build());
        // This bank names the hash of "missing", which no entry in this package has.
        write(PackageBuilder(16)
                  .Add(sample, "SAMP", SeedSample(44100, 100, 2), compress)
                  .Add(qkNameHash("bank"), "SBNK", SeedBank(parts, sequence, qkNameHash("missing")), compress)
                  .Build());
    }
    PackageBuilder streamed(16);
    std::vector<uint8_t> adpcm(0x8000, 0);
    // Each 16-byte group starts with 0x12 and 0; the rest of its bytes are i * 13 cut to 8 bits.
    for (size_t i = 0; i < adpcm.size(); ++i)
        adpcm[i] = i % 16 == 0 ? 0x12 : i % 16 == 1 ? 0 : uint8_t(i * 13);
    // The offset that AddStreamed returns becomes the data offset in the stream header.
    const uint32_t offset = uint32_t(streamed.AddStreamed(adpcm));
    streamed.Add(qkNameHash("music"), "ASTR", SeedStream(offset));
    write(streamed.Build());
    // The array's name is hashed with qkStrCrc32 rather than qkNameHash; it holds two 80-byte
    // records whose names sit at 8 and 88, and a lone zeroed record follows under "line3".
    const uint32_t arrayHash = qkStrCrc32("__lipsyncarray__", 0);
    std::vector<uint8_t> array(80 * 2, 0);
    SeedU32(array, 8, qkNameHash("line1"));
    SeedU32(array, 80 + 8, qkNameHash("line2"));
    write(PackageBuilder(16)
              .Add(arrayHash, "LIPS", array)
              .Add(qkNameHash("line3"), "LIPS", std::vector<uint8_t>(80, 0))
              .Build());
    // At this point n is 6: four bank packages, one streamed package and one lip-sync package.
    std::printf("%d seeds in %s\n", n, dir.c_str());
    return 0;
}
