// Stored layout of ".pc" packages: header and directory offsets, and checked little-endian accessors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/qkByteOrder.h"

constexpr uint32_t QK_PAK_HEADER_SIZE = 400;
constexpr uint32_t QK_PAK_ENTRY_SIZE = 40;
constexpr uint32_t QK_PAK_MARK = 0xA5;

// Header word offsets (all little-endian u32).
enum : uint32_t
{
    QK_PAKH_SEED = 0x00,
    QK_PAKH_BLOCK_SIZE = 0x04,
    QK_PAKH_FLAGS = 0x08,
    QK_PAKH_ENTRY_COUNT = 0x0C,
    QK_PAKH_DIR_BLOCK = 0x10,
    QK_PAKH_MAX_COMPRESSED = 0x14,
    QK_PAKH_LOADED_PART = 0x20,
    QK_PAKH_HAS_LOAD_SIZE = 0x24,
    QK_PAKH_INFO1 = 0x28,
    QK_PAKH_DEFERRED_COUNT = 0x2C,
    QK_PAKH_WORD_30 = 0x30,
    QK_PAKH_MARK = 0x38,
    QK_PAKH_FIXED_BYTES = 0x3C,
    QK_PAKH_FIXED_ENTRIES = 0x40,
    QK_PAKH_INFO2 = 0x4C,
    QK_PAKH_NAME = 0x50, // 256 bytes
    QK_PAKH_NAME_SIZE = 256,
    QK_PAKH_LOAD_SIZE = 0x170,
};

// Directory entry offsets.
enum : uint32_t
{
    QK_PAKE_BLOCK = 0,
    QK_PAKE_HASH = 4,
    QK_PAKE_UNPACKED = 8,
    QK_PAKE_STORED = 12,
    QK_PAKE_TAG = 20,
    QK_PAKE_VALUE = 24,
    QK_PAKE_LANGUAGES = 28,
    QK_PAKE_DATA = 32, // address slot in the stored layout; unused in memory
};

// Header flags.
enum : uint32_t
{
    QK_PAKF_CALLER_MEMORY = 0x01,
    QK_PAKF_IN_MEMORY = 0x08,
    QK_PAKF_WINDOW_A = 0x20,
    QK_PAKF_HEADER_ONLY = 0x40,
    QK_PAKF_WINDOW_B = 0x80,
    QK_PAKF_OPENED = 0x20000000,
    QK_PAKF_BOUND = 0x40000000,
    QK_PAKF_FIXED_UP = 0x80000000,
};

// Load statuses (first word of the completion block).
enum : int
{
    QK_PAK_OK = 0,
    QK_PAK_OPEN_FAILED = 1,
    QK_PAK_NO_BUFFER = 2,
    QK_PAK_BAD_HEADER = 3,
    QK_PAK_EMPTY = 4,
    QK_PAK_QUEUE_FAILED = 5,
    QK_PAK_CANCELLED = 6,
    QK_PAK_PREPARE_FAILED = 8,
};

// Limits applied to every package before anything is allocated.
constexpr uint32_t QK_PAK_MAX_BLOCK_SIZE = 1u << 20;
constexpr uint32_t QK_PAK_MAX_ENTRY_SIZE = 256u << 20;
constexpr uint32_t QK_PAK_MAX_WINDOW = 64u << 20;
constexpr uint64_t QK_PAK_MAX_LOADED_PART = 512ull << 20;
constexpr uint32_t QK_ZLIB_MAX_RATIO = 1032; // deflate cannot expand further than this

inline uint64_t qkRoundUp(uint64_t value, uint64_t align)
{
    return align ? (value + align - 1) / align * align : value;
}

inline uint32_t qkFourCC(const char tag[4])
{
    return qkLoadU32(reinterpret_cast<const uint8_t*>(tag));
}

// One directory entry decoded from its 40 stored bytes.
struct QkPakEntry
{
    uint32_t block;
    uint32_t nameHash;
    uint32_t unpackedSize;
    uint32_t storedSize;
    uint32_t tag;
    uint32_t value;
    uint32_t languages;
};

// Where things lie in a package, worked out from a checked header.
struct QkPakLayout
{
    uint32_t blockSize;
    uint32_t dataOffset; // roundup(400, block size)
    uint32_t entryCount;
    uint64_t directoryOffset;
    uint64_t loadSize; // 0: the whole file
    uint32_t maxCompressed;
};

// Checks the mark and the block size of a 400-byte header; logs and answers false when bad.
bool qkPakCheckHeader(const uint8_t* header, size_t size, QkPakLayout* out);

// Checks that the directory lies inside the loaded image, is sorted by name hash, and every entry
// lies inside the file clear of the header and the directory: sizes against the limits, stored data
// within fileLength, compressed sizes against the window.
bool qkPakCheckDirectory(const QkPakLayout& layout, const uint8_t* image, uint64_t imageSize,
                         uint64_t fileLength, uint64_t windowSize);

// Decodes entry index of a directory of count entries; false when out of range.
bool qkPakEntryAt(const uint8_t* directory, uint32_t count, uint32_t index, QkPakEntry* out);

// Window size a package asks for: 0 means the default window.
uint64_t qkPakWindowSize(const QkPakLayout& layout);
