// Writes packages in the stored layout: 400-byte header, sorted 40-byte directory, block-aligned entries.
#include "writers/PackageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zlib.h>

#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"

namespace
{
// Rounds v up to the next multiple of a, leaving exact multiples as they are: RoundUp(40, 16) =
// (40 + 15) / 16 * 16 = 48, and RoundUp(400, 16) = 400.
uint64_t RoundUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}
} // namespace

PackageBuilder::PackageBuilder(uint32_t blockSize) : m_blockSize(blockSize) {}

PackageBuilder& PackageBuilder::Add(uint32_t nameHash, const char* tag, std::vector<uint8_t> data,
                                    bool compress, uint32_t languages, uint32_t value)
{
    // Value-initialised, so stored starts empty; the check after compression relies on that to
    // tell whether compressed bytes were kept.
    Entry e{};
    e.nameHash = nameHash;
    // The tag's first four bytes are copied into the word in memory order, so tag must point to at
    // least four bytes.
    std::memcpy(&e.tag, tag, 4);
    // unpacked is always the input size, compressed or not; Build treats an entry as compressed
    // exactly when its stored size is below this.
    e.unpacked = uint32_t(data.size());
    e.languages = languages;
    e.value = value;
    if (compress && !data.empty())
    {
        // compressBound gives the worst-case output length, and compress2 then shrinks size to the
        // length it actually wrote.
        uLongf size = compressBound(uLong(data.size()));
        std::vector<uint8_t> out(size);
        // Compressed bytes are kept only when zlib succeeds and the result is strictly smaller;
        // otherwise, and for empty input, the raw bytes are stored.
        if (compress2(out.data(), &size, data.data(), uLong(data.size()), 6) == Z_OK && size < data.size())
        {
            out.resize(size);
            e.stored = std::move(out);
        }
    }
    if (e.stored.empty())
        e.stored = std::move(data);
    m_entries.push_back(std::move(e));
    return *this;
}

PackageBuilder& PackageBuilder::AddText(uint32_t nameHash, const char* tag, const std::string& text,
                                        bool compress)
{
    // The text's bytes are stored without a terminating zero.
    return Add(nameHash, tag, std::vector<uint8_t>(text.begin(), text.end()), compress);
}

PackageBuilder& PackageBuilder::AddPackage(const char* fileName, const std::vector<uint8_t>& package)
{
    // A nested package is stored uncompressed, with languages and value zero.
    return Add(qkStrCrc32(fileName), "PACK", package);
}

uint64_t PackageBuilder::AddStreamed(const std::vector<uint8_t>& bytes)
{
    // Returns the offset before appending: adding 10 bytes and then 5 answers 0, then 10. Build
    // places the streamed part at a block boundary after the entries.
    uint64_t at = m_streamed.size();
    m_streamed.insert(m_streamed.end(), bytes.begin(), bytes.end());
    return at;
}

PackageBuilder& PackageBuilder::SetMark(uint32_t mark)
{
    m_mark = mark;
    return *this;
}

PackageBuilder& PackageBuilder::SetSeed(uint32_t seed)
{
    m_seed = seed;
    return *this;
}

PackageBuilder& PackageBuilder::SetInfo(uint32_t first, uint32_t second)
{
    m_info1 = first;
    m_info2 = second;
    return *this;
}

PackageBuilder& PackageBuilder::SetFlags(uint32_t flags)
{
    m_flags = flags;
    return *this;
}

PackageBuilder& PackageBuilder::SetLoadWholeFile()
{
    m_loadWhole = true;
    return *this;
}

std::vector<uint8_t> PackageBuilder::Build() const
{
    // Sorts a copy, so Build can be called again; stable_sort keeps entries with equal hashes in
    // the order they were added.
    std::vector<Entry> entries = m_entries;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.nameHash < b.nameHash; });
    const uint64_t bs = m_blockSize;
    // Despite its name this is where the directory starts. With block size 16 and 3 entries: the
    // directory is at 400, its 120 bytes round to 128, and the first entry's data starts at 528.
    const uint64_t dataOffset = RoundUp(400, bs);
    const uint64_t dirBytes = RoundUp(entries.size() * 40, bs);
    uint64_t pos = dataOffset + dirBytes;
    std::vector<uint64_t> at;
    uint32_t maxCompressed = 0;
    bool anyCompressed = false;
    for (const Entry& e : entries)
    {
        // Each entry starts on a block boundary and takes its stored size rounded up: 50 bytes
        // take 64.
        at.push_back(pos);
        pos += RoundUp(e.stored.size(), bs);
        // The header records whether any entry is compressed (flag 0x20) and the largest
        // compressed stored size.
        if (e.stored.size() < e.unpacked)
        {
            anyCompressed = true;
            maxCompressed = std::max<uint32_t>(maxCompressed, uint32_t(e.stored.size()));
        }
    }
    const uint64_t streamedAt = RoundUp(pos, bs);
    // Zero-filled, so padding and every header or directory word not written below reads as zero.
    std::vector<uint8_t> out(streamedAt + RoundUp(m_streamed.size(), bs), 0);
    PatchU32(out, 0x00, m_seed);
    PatchU32(out, 0x04, m_blockSize);
    PatchU32(out, 0x08, m_flags | (anyCompressed ? 0x20u : 0u));
    PatchU32(out, 0x0C, uint32_t(entries.size()));
    PatchU32(out, 0x10, uint32_t(dataOffset / bs));
    PatchU32(out, 0x14, maxCompressed);
    // Byte length from the directory's start to the streamed part, covering the directory and
    // every entry.
    PatchU32(out, 0x20, uint32_t(streamedAt - dataOffset));
    PatchU32(out, 0x24, m_loadWhole ? 0 : 1);
    PatchU32(out, 0x28, m_info1);
    PatchU32(out, 0x38, m_mark);
    PatchU32(out, 0x4C, m_info2);
    PatchU32(out, 0x170, uint32_t(dirBytes));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const Entry& e = entries[i];
        size_t d = dataOffset + i * 40;
        // Each 40-byte directory entry holds the block index, name hash, unpacked size, stored
        // size, a zero word, tag, value and languages; bytes 32 to 39 stay zero.
        PatchU32(out, d + 0, uint32_t(at[i] / bs));
        PatchU32(out, d + 4, e.nameHash);
        PatchU32(out, d + 8, e.unpacked);
        PatchU32(out, d + 12, uint32_t(e.stored.size()));
        PatchU32(out, d + 20, e.tag);
        PatchU32(out, d + 24, e.value);
        PatchU32(out, d + 28, e.languages);
        std::copy(e.stored.begin(), e.stored.end(), out.begin() + long(at[i]));
    }
    std::copy(m_streamed.begin(), m_streamed.end(), out.begin() + long(streamedAt));
    return out;
}

std::vector<uint8_t> PackageBuilder::Dictionary(const std::vector<std::pair<uint32_t, std::string>>& pairs)
{
    // A count word, then an 8-byte {key, offset} pair per text. Each offset is the image size
    // before its text is appended: for two pairs the table ends at 20, "ab" goes at 20 with its
    // zero, and the next text at 23.
    std::vector<uint8_t> out(4 + pairs.size() * 8);
    PatchU32(out, 0, uint32_t(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        PatchU32(out, 4 + i * 8, pairs[i].first);
        PatchU32(out, 8 + i * 8, uint32_t(out.size()));
        out.insert(out.end(), pairs[i].second.begin(), pairs[i].second.end());
        out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> PackageBuilder::Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t s = seed;
    for (size_t i = 0; i < size; ++i)
    {
        // Linear congruential step. Bytes at multiples of 7 take bits 16 to 23 of the state; the
        // others repeat 0 to 31. The same seed always gives the same bytes.
        s = s * 214013u + 2531011u;
        out[i] = uint8_t((i % 7 == 0) ? (s >> 16) : (i & 0x1F)); // compressible, not constant
    }
    return out;
}

bool PackageBuilder::WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty vector writes nothing and counts as written; fclose is checked too, so a failed
    // flush also returns false.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

uint32_t PackageBuilder::ReadU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Reads running past the end answer 0 rather than failing.
    if (offset + 4 > bytes.size())
        return 0;
    return qkLoadU32(bytes.data() + offset);
}

void PackageBuilder::PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Grows the vector with zero bytes when the word would run past its end.
    if (offset + 4 > bytes.size())
        bytes.resize(offset + 4);
    qkStoreU32(bytes.data() + offset, value);
}

size_t PackageBuilder::EntryOffset(const std::vector<uint8_t>& package, uint32_t index)
{
    // Reads the directory block (0x10) and block size (0x04) from the package itself: 25 blocks of
    // 16 put entry i at 400 + 40 * i.
    return size_t(ReadU32(package, 0x10)) * ReadU32(package, 0x04) + size_t(index) * 40;
}

std::vector<uint8_t> PackageBuilder::Damaged(std::vector<uint8_t> package, Damage how)
{
    // Computed before any change, so every case finds entry 0 through the undamaged header. The
    // entry cases need at least one entry, Unsorted two.
    size_t e0 = EntryOffset(package, 0);
    switch (how)
    {
    case Damage::BadMark:
        PatchU32(package, 0x38, 0xA4);
        break;
    case Damage::TruncatedHeader:
        package.resize(200);
        break;
    case Damage::TruncatedData:
        package.resize(package.size() > 20 ? package.size() - 20 : 0);
        break;
    case Damage::EntryBeyondFile:
        PatchU32(package, e0 + 0, 0x7FFFFFFF);
        break;
    case Damage::UnpackedTooLarge:
        PatchU32(package, e0 + 8, 0xFFFFFFF0);
        break;
    case Damage::CountBeyondDirectory:
        PatchU32(package, 0x0C, 0x10000000);
        break;
    case Damage::DirectoryOutside:
        PatchU32(package, 0x10, 0xFFFFFF);
        break;
    case Damage::LoadSizeBeyondFile:
        PatchU32(package, 0x170, 0x7FFFFFFF);
        break;
    case Damage::BadBlockSize:
        PatchU32(package, 0x04, 48);
        break;
    case Damage::Unsorted:
        // Swaps the two 40-byte directory entries but not their data; each block index moves with
        // its entry.
        for (size_t i = 0; i < 40; ++i)
            std::swap(package[e0 + i], package[e0 + 40 + i]);
        break;
    case Damage::DataOverHeader:
        PatchU32(package, e0 + 0, 0);
        break;
    case Damage::DataOverDirectory:
        // Entry 0's block becomes the directory's block number read from 0x10.
        PatchU32(package, e0 + 0, ReadU32(package, 0x10));
        break;
    }
    return package;
}
