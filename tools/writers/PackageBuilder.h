// Writes ".pc" packages, valid or deliberately damaged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PackageBuilder
{
  public:
    explicit PackageBuilder(uint32_t blockSize = 16);

    // An entry; compressed entries are zlib streams (stored raw when zlib cannot make them smaller).
    PackageBuilder& Add(uint32_t nameHash, const char* tag, std::vector<uint8_t> data, bool compress = false,
                        uint32_t languages = 0, uint32_t value = 0);
    PackageBuilder& AddText(uint32_t nameHash, const char* tag, const std::string& text,
                            bool compress = false);
    // A package inside this one, named by the raw CRC-32 of fileName (e.g. "inner.pc").
    PackageBuilder& AddPackage(const char* fileName, const std::vector<uint8_t>& package);
    // Bytes of the streamed part, after the entries; answers their position within it.
    uint64_t AddStreamed(const std::vector<uint8_t>& bytes);

    PackageBuilder& SetMark(uint32_t mark);
    PackageBuilder& SetSeed(uint32_t seed);
    PackageBuilder& SetInfo(uint32_t first, uint32_t second);
    PackageBuilder& SetFlags(uint32_t flags); // extra header flags
    PackageBuilder& SetLoadWholeFile();       // 0x24 = 0: the whole file is the loaded part

    std::vector<uint8_t> Build() const;

    // Dictionary resource bytes: count, {key, offset} pairs, then the texts.
    static std::vector<uint8_t> Dictionary(const std::vector<std::pair<uint32_t, std::string>>& pairs);
    static std::vector<uint8_t> Pattern(size_t size, uint32_t seed);
    static bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
    static uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t offset);
    static void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
    // Offset of directory entry index in a built package.
    static size_t EntryOffset(const std::vector<uint8_t>& package, uint32_t index);

    // Ways to damage a built package (entry 0 is the one damaged).
    enum class Damage
    {
        BadMark,              // format mark 0xA4
        TruncatedHeader,      // cut inside the header
        TruncatedData,        // the last bytes of the file cut off
        EntryBeyondFile,      // entry 0's block past the end of the file
        UnpackedTooLarge,     // entry 0's unpacked size beyond any limit
        CountBeyondDirectory, // entry count larger than the loaded part can hold
        DirectoryOutside,     // directory block past the loaded part
        LoadSizeBeyondFile,   // loaded part larger than the file
        BadBlockSize,         // block size not a power of two
        Unsorted,             // entries 0 and 1 swapped: the directory out of name-hash order
        DataOverHeader,       // entry 0's data at block 0, over the header
        DataOverDirectory,    // entry 0's data at the directory's first block
    };
    static std::vector<uint8_t> Damaged(std::vector<uint8_t> package, Damage how);

  private:
    struct Entry
    {
        uint32_t nameHash;
        uint32_t tag;
        std::vector<uint8_t> stored;
        uint32_t unpacked;
        uint32_t languages;
        uint32_t value;
    };
    uint32_t m_blockSize;
    uint32_t m_mark = 0xA5;
    uint32_t m_seed = 0;
    uint32_t m_info1 = 0, m_info2 = 0;
    uint32_t m_flags = 0;
    bool m_loadWhole = false;
    std::vector<Entry> m_entries;
    std::vector<uint8_t> m_streamed;
};
