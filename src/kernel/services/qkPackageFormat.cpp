// Checks of package headers and directories before any of their values is used.
#include "kernel/services/qkPackageFormat.h"

#include "kernel/services/qkLog.h"

// Reads only little-endian words at fixed offsets of the 400-byte header, so a null or short
// buffer is refused before any read. The derived layout is written only when out is non-null,
// which lets a caller use this as a check alone.
bool qkPakCheckHeader(const uint8_t* header, size_t size, QkPakLayout* out)
{
    if (!header || size < QK_PAK_HEADER_SIZE)
    {
        qkLog("qkReadPackageHeader: short header (%zu bytes)\n", size);
        return false;
    }
    uint32_t mark = qkLoadU32(header + QK_PAKH_MARK);
    if (mark != QK_PAK_MARK)
    {
        qkLog("qkReadPackageHeader: bad format mark 0x%X\n", mark);
        return false;
    }
    uint32_t block = qkLoadU32(header + QK_PAKH_BLOCK_SIZE);
    // The zero test must come first: 0 & (0 - 1) is 0, so zero would pass the power-of-two test. A
    // zero block would also make qkRoundUp hand back its value unrounded.
    if (block == 0 || (block & (block - 1)) != 0 || block > QK_PAK_MAX_BLOCK_SIZE)
    {
        qkLog("qkReadPackageHeader: bad block size %u\n", block);
        return false;
    }
    QkPakLayout l{};
    l.blockSize = block;
    // Entry data starts at the first block boundary at or after the header. A block of 2048 gives
    // 2048, and a block of 256 gives 512.
    l.dataOffset = uint32_t(qkRoundUp(QK_PAK_HEADER_SIZE, block));
    l.entryCount = qkLoadU32(header + QK_PAKH_ENTRY_COUNT);
    // The directory is stored as a block number. It is widened before multiplying so a large block
    // number times a 1 MiB block cannot wrap 32 bits.
    l.directoryOffset = uint64_t(qkLoadU32(header + QK_PAKH_DIR_BLOCK)) * block;
    l.maxCompressed = qkLoadU32(header + QK_PAKH_MAX_COMPRESSED);
    l.loadSize = 0;
    // loadSize stays 0, meaning the whole file, unless the flag word is set. The stored size
    // counts from the data offset: block 2048 with stored size 0x10000 gives 0x12000.
    if (qkLoadU32(header + QK_PAKH_HAS_LOAD_SIZE) != 0)
        l.loadSize = uint64_t(l.dataOffset) + qkLoadU32(header + QK_PAKH_LOAD_SIZE);
    if (l.loadSize > QK_PAK_MAX_LOADED_PART)
    {
        qkLog("qkReadPackageHeader: loaded part too large (%llu)\n", (unsigned long long)l.loadSize);
        return false;
    }
    if (l.maxCompressed > QK_PAK_MAX_WINDOW)
    {
        qkLog("qkReadPackageHeader: compressed entry size %u beyond the window limit\n", l.maxCompressed);
        return false;
    }
    if (out)
        *out = l;
    return true;
}

// Entries are 40 bytes apart, and index i starts at i * 40, computed in size_t. A null directory,
// a null out or an index at or past count answers false and leaves out untouched.
bool qkPakEntryAt(const uint8_t* directory, uint32_t count, uint32_t index, QkPakEntry* out)
{
    if (!directory || index >= count || !out)
        return false;
    const uint8_t* e = directory + size_t(index) * QK_PAK_ENTRY_SIZE;
    out->block = qkLoadU32(e + QK_PAKE_BLOCK);
    out->nameHash = qkLoadU32(e + QK_PAKE_HASH);
    out->unpackedSize = qkLoadU32(e + QK_PAKE_UNPACKED);
    out->storedSize = qkLoadU32(e + QK_PAKE_STORED);
    out->tag = qkLoadU32(e + QK_PAKE_TAG);
    out->value = qkLoadU32(e + QK_PAKE_VALUE);
    out->languages = qkLoadU32(e + QK_PAKE_LANGUAGES);
    return true;
}

uint64_t qkPakWindowSize(const QkPakLayout& layout)
{
    // 0 tells the caller that no entry needs a window of its own.
    if (layout.maxCompressed == 0)
        return 0;
    // Example: maxCompressed 5000 with block 2048 gives roundup 6144 plus two blocks, 4096, for
    // 10240 bytes.
    return qkRoundUp(layout.maxCompressed, layout.blockSize) + 2ull * layout.blockSize;
}

bool qkPakCheckDirectory(const QkPakLayout& layout, const uint8_t* image, uint64_t imageSize,
                         uint64_t fileLength, uint64_t windowSize)
{
    // An empty directory passes without looking at the image or the offsets.
    if (layout.entryCount == 0)
        return true;
    uint64_t dirBytes = uint64_t(layout.entryCount) * QK_PAK_ENTRY_SIZE;
    // The offset is compared with imageSize before imageSize - directoryOffset is taken, so the
    // subtraction cannot underflow.
    if (!image || layout.directoryOffset < QK_PAK_HEADER_SIZE || layout.directoryOffset > imageSize ||
        dirBytes > imageSize - layout.directoryOffset)
    {
        qkLog("qkPreparePackageEntries: directory of %u entries outside the loaded part\n",
              layout.entryCount);
        return false;
    }
    const uint8_t* dir = image + layout.directoryOffset;
    uint32_t previousHash = 0;
    for (uint32_t i = 0; i < layout.entryCount; ++i)
    {
        QkPakEntry e;
        qkPakEntryAt(dir, layout.entryCount, i, &e);
        uint64_t pos = uint64_t(e.block) * layout.blockSize;
        // An entry counts as compressed only when its stored size is smaller than its unpacked
        // size. Otherwise the unpacked size is what gets read and the stored size is ignored.
        bool compressed = e.storedSize < e.unpackedSize;
        uint64_t readBytes = compressed ? e.storedSize : e.unpackedSize;
        const char* why = nullptr;
        // The binary search finds nothing in a directory out of order; the header and the
        // directory are never served as entry data.
        if (i > 0 && e.nameHash < previousHash)
            why = "directory not sorted by name hash";
        else if (readBytes > 0 && pos < layout.dataOffset)
            why = "data overlaps the header";
        else if (readBytes > 0 && pos < layout.directoryOffset + dirBytes &&
                 layout.directoryOffset < pos + readBytes)
            why = "data overlaps the directory";
        else if (e.unpackedSize > QK_PAK_MAX_ENTRY_SIZE)
            why = "unpacked size beyond the limit";
        else if (pos > fileLength || readBytes > fileLength - pos)
            why = "data outside the file";
        else if (compressed && e.storedSize > windowSize)
            why = "compressed size larger than the decompression window";
        else if (compressed && uint64_t(e.unpackedSize) > uint64_t(e.storedSize) * QK_ZLIB_MAX_RATIO + 64)
            why = "unpacked size impossible for its stored size";
        // The first failing test sets the message, and a single bad entry fails the whole
        // directory.
        if (why)
        {
            qkLog("qkPreparePackageEntries: entry %u (0x%08X): %s\n", i, e.nameHash, why);
            return false;
        }
        // Only a strictly smaller hash fails the order test, so runs of equal hashes pass.
        previousHash = e.nameHash;
    }
    return true;
}
