// Package loading: header and loaded part, entry buffers, entry reads with inflate, binding, fix-up pass.
#include "kernel/services/qkPackage.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <libdeflate.h>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

// Raises the alignment to at least alignof(std::max_align_t) and returns null for an alignment
// above QK_PAK_MAX_BLOCK_SIZE or a size above 0xFFFFFF00. A size of 0 becomes a 1-byte request, so
// a zero-length allocation can still return a usable pointer.
void* qkAllocAligned(uint64_t size, uint64_t alignment, const AllocDesc* desc)
{
    if (alignment < alignof(std::max_align_t))
        alignment = alignof(std::max_align_t);
    if (alignment > QK_PAK_MAX_BLOCK_SIZE || size > 0xFFFFFF00ull)
        return nullptr;
    return qkAllocate(size_t(size ? size : 1), desc, QK_KIND_RAW, uint32_t(alignment), "qkAllocAligned", 0, 0);
}

void qkFreeAligned(void* p)
{
    qkFree(p);
}

// Buffers handed out by qkArchiveLoadEntry come from qkAllocAligned, so this is the matching
// release for them.
void qkFreeFileBuffer(void* buffer)
{
    qkFreeAligned(buffer);
}

// ---- decompression windows ----

namespace
{
// One heap decompression window. It is shared by every acquirer whose requested size fits, counted
// in refs, and unlinked and freed when refs drops to zero.
struct WindowNode
{
    uint8_t* data;
    uint64_t size;
    int refs;
    WindowNode* next;
};
std::mutex g_windowLock;
WindowNode* g_windows = nullptr;
WindowNode g_defaultWindow{};
// Set only when the default window's block also carries the shared-resource table, so shut-down
// detaches that table before freeing the block.
bool g_defaultHoldsSharedTable = false;
} // namespace

// Returns 1 straight away when a default window already exists. Otherwise the single allocation
// holds the default window followed by the shared-resource table, and both are released together
// by qkShutdownStreamWindows.
int qkInitStreamWindows()
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    if (g_defaultWindow.data)
        return 1;
    // One block: the window, a gap of 16 bytes (aligned), then the shared-resource table.
    uint64_t alignment = qkGlobalAlignment();
    uint64_t windowBytes = qkRoundUp(qkDefaultWindowSize(), alignment);
    uint64_t tableAt = windowBytes + qkRoundUp(16, alignment);
    uint32_t capacity = qkSharedResourceCapacity();
    uint64_t total = tableAt + uint64_t(capacity) * sizeof(QkSharedEntry);
    auto* block = static_cast<uint8_t*>(qkAllocAligned(total, alignment, qkAllocDesc(QK_AD_DECOMPRESSION_WINDOW)));
    if (!block)
    {
        qkLog("qkInitStreamWindows: no memory for %llu bytes\n", (unsigned long long)total);
        return 0;
    }
    g_defaultWindow.data = block;
    g_defaultWindow.size = windowBytes;
    g_defaultWindow.refs = 0;
    g_defaultHoldsSharedTable = true;
    qkSetSharedResourceStorage(reinterpret_cast<QkSharedEntry*>(block + tableAt), capacity);
    return 1;
}

// A size of 0 selects the default window, which is created on first use and only counted. Any
// other size reuses the first listed window at least that large, so a request for 4096 can be
// served by an existing 65536-byte window. Failing that, a new window of exactly size bytes is
// allocated and pushed to the front of the list.
bool qkAcquireDecompressionWindow(uint64_t size, QkDecompressionWindow* out)
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    if (size == 0)
    {
        if (!g_defaultWindow.data)
        {
            g_defaultWindow.size = qkRoundUp(qkDefaultWindowSize(), qkGlobalAlignment());
            g_defaultWindow.data =
                static_cast<uint8_t*>(qkAllocAligned(g_defaultWindow.size, qkGlobalAlignment(),
                                                     qkAllocDesc(QK_AD_DECOMPRESSION_WINDOW)));
            if (!g_defaultWindow.data)
                return false;
        }
        g_defaultWindow.refs++;
        *out = {g_defaultWindow.data, g_defaultWindow.size};
        return true;
    }
    for (WindowNode* n = g_windows; n; n = n->next)
    {
        if (n->size >= size)
        {
            n->refs++;
            *out = {n->data, n->size};
            return true;
        }
    }
    auto* n = new (std::nothrow) WindowNode{};
    if (!n)
        return false;
    n->data = static_cast<uint8_t*>(
        qkAllocAligned(size, qkGlobalAlignment(), qkAllocDesc(QK_AD_DECOMPRESSION_WINDOW)));
    if (!n->data)
    {
        delete n;
        qkLog("qkAcquireDecompressionWindow: no memory for %llu bytes\n", (unsigned long long)size);
        return false;
    }
    n->size = size;
    n->refs = 1;
    n->next = g_windows;
    g_windows = n;
    *out = {n->data, n->size};
    return true;
}

// The default window is matched by its data pointer and is never freed here, only counted down to
// zero. A pointer that matches no window is ignored.
void qkReleaseDecompressionWindow(const QkDecompressionWindow& window)
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    if (window.data == g_defaultWindow.data)
    {
        if (g_defaultWindow.refs > 0)
            g_defaultWindow.refs--;
        return;
    }
    for (WindowNode** link = &g_windows; *link; link = &(*link)->next)
    {
        WindowNode* n = *link;
        if (n->data != window.data)
            continue;
        if (--n->refs <= 0)
        {
            *link = n->next;
            qkFreeAligned(n->data);
            delete n;
        }
        return;
    }
}

// Frees the default window and every listed window whatever their reference counts, so no acquired
// window may be in use after this call.
void qkShutdownStreamWindows()
{
    std::lock_guard<std::mutex> lock(g_windowLock);
    if (g_defaultHoldsSharedTable)
        qkSetSharedResourceStorage(nullptr, 0);
    g_defaultHoldsSharedTable = false;
    qkFreeAligned(g_defaultWindow.data);
    g_defaultWindow = {};
    while (g_windows)
    {
        WindowNode* n = g_windows;
        g_windows = n->next;
        qkFreeAligned(n->data);
        delete n;
    }
}

// ---- accessors ----

uint32_t qkPackageHeaderWord(const QkPackage* package, uint32_t offset)
{
    // The bound keeps a 4-byte read inside the header. An offset past QK_PAK_HEADER_SIZE - 4, or a
    // package without an image, reads as 0.
    if (!package || !package->image || offset > QK_PAK_HEADER_SIZE - 4)
        return 0;
    return qkLoadU32(package->image + offset);
}

void qkPackageSetHeaderWord(QkPackage* package, uint32_t offset, uint32_t value)
{
    // Out-of-range offsets and packages without an image make the write a no-op.
    if (package && package->image && offset <= QK_PAK_HEADER_SIZE - 4)
        qkStoreU32(package->image + offset, value);
}

uint32_t qkPackageFlags(const QkPackage* package)
{
    return qkPackageHeaderWord(package, QK_PAKH_FLAGS);
}

static void qkPackageAddFlags(QkPackage* package, uint32_t flags)
{
    qkPackageSetHeaderWord(package, QK_PAKH_FLAGS, qkPackageFlags(package) | flags);
}

const char* qkPackageName(const QkPackage* package)
{
    // Points into the header's name field, which qkFinishPackageLoad overwrites with the file name
    // cut at its last dot.
    if (!package || !package->image)
        return "";
    return reinterpret_cast<const char*>(package->image + QK_PAKH_NAME);
}

bool qkPackageEntry(const QkPackage* package, uint32_t index, QkPakEntry* out)
{
    return package && qkPakEntryAt(package->directory, package->entryCount, index, out);
}

void* qkPackageEntryData(const QkPackage* package, uint32_t index)
{
    // Null for entries without a buffer, which qkPrepareEntries leaves for skipped or unwanted
    // entries.
    if (!package || !package->entryData || index >= package->entryCount)
        return nullptr;
    return package->entryData[index];
}

int qkFindPackageEntry(const QkPackage* package, uint32_t nameHash)
{
    if (!package || !package->directory || package->entryCount == 0)
        return -1;
    // Binary search, so the directory must be sorted by ascending name hash. With 5 entries, hi =
    // 4 and the first probe is entry 2; a larger hash there moves lo to 3 and the next probe is 3.
    int64_t lo = 0, hi = int64_t(package->entryCount) - 1;
    int64_t mid = hi / 2;
    while (lo <= hi)
    {
        uint32_t h = qkLoadU32(package->directory + size_t(mid) * QK_PAK_ENTRY_SIZE + QK_PAKE_HASH);
        if (h == nameHash)
            return int(mid);
        if (h < nameHash)
            lo = mid + 1;
        else
            hi = mid - 1;
        mid = lo + (hi - lo) / 2;
    }
    return -1;
}

uint64_t qkStreamedPartOffset(const QkPackage* package)
{
    if (!package)
        return 0;
    // The streamed part starts at the block after the header and the loaded part. With blockSize
    // 2048, a header rounding to 2048 and a loaded-part word of 5000, the sum 7048 rounds up to
    // 8192.
    uint32_t block = package->layout.blockSize;
    return qkRoundUp(qkRoundUp(QK_PAK_HEADER_SIZE, block) + qkPackageHeaderWord(package, QK_PAKH_LOADED_PART),
                     block);
}

// ---- inflate ----

// Every entry the reader inflates has its whole compressed image and its unpacked size at hand, so
// it decodes in one call with libdeflate's zlib-format decompressor. The decompressor's memory comes
// from a static buffer while that is free; a second one at the same time is a heap block in the
// category "Decompression Window".
namespace
{
constexpr size_t kDecompressorBytes = 16384;
alignas(64) uint8_t g_decompressorMemory[kDecompressorBytes];
// 0 while the static buffer is free and 1 while a decompressor holds it; the compare-exchange lets
// exactly one concurrent caller claim it.
std::atomic<int> g_decompressorMemoryUses{0};

void* DecompressorAlloc(size_t bytes)
{
    int idle = 0;
    // Requests larger than the static buffer, or made while it is taken, go to a 64-byte-aligned
    // heap block.
    if (bytes <= kDecompressorBytes && g_decompressorMemoryUses.compare_exchange_strong(idle, 1))
        return g_decompressorMemory;
    return qkAllocate(bytes, qkAllocDesc(QK_AD_DECOMPRESSION_WINDOW), QK_KIND_RAW, 64, "qkInflate", 0, 0);
}

void DecompressorFree(void* p)
{
    // The pointer comparison tells the static buffer apart from heap blocks, so only heap blocks
    // reach qkFree.
    if (p == g_decompressorMemory)
        g_decompressorMemoryUses--;
    else
        qkFree(p);
}

libdeflate_decompressor* AllocDecompressor()
{
    static std::once_flag once;
    // libdeflate's allocator hook is process-wide, so it is installed once, before the first
    // decompressor is created.
    std::call_once(once, [] { libdeflate_set_memory_allocator(DecompressorAlloc, DecompressorFree); });
    return libdeflate_alloc_decompressor();
}
} // namespace

int qkInflateChecked(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                     const std::atomic<uint32_t>* cancelFlags)
{
    // Bit 0x10 of the cancel flags stops the inflate before any work is done.
    if (cancelFlags && (cancelFlags->load(std::memory_order_relaxed) & 0x10))
        return QK_PAK_CANCELLED;
    // A decompressor is created and freed on every call, so concurrent callers never share one.
    // Only the first of them gets the static buffer.
    libdeflate_decompressor* d = AllocDecompressor();
    if (!d)
    {
        qkLog("qkInflate: no memory for the decompressor\n");
        return QK_PAK_BAD_HEADER;
    }
    // Without an actual-size pointer the stream must expand to exactly outSize bytes: shorter is
    // LIBDEFLATE_SHORT_OUTPUT, longer LIBDEFLATE_INSUFFICIENT_SPACE; the Adler-32 is checked.
    libdeflate_result rc = libdeflate_zlib_decompress(d, in, inSize, out, outSize, nullptr);
    libdeflate_free_decompressor(d);
    if (rc != LIBDEFLATE_SUCCESS)
    {
        qkLog("qkInflate: bad compressed data (%d, %u bytes in, %u bytes out)\n", int(rc), inSize, outSize);
        return QK_PAK_BAD_HEADER;
    }
    return QK_PAK_OK;
}

// ---- loading ----

static bool qkReadAt(FILE* f, uint64_t position, void* dst, uint64_t bytes)
{
    // A zero-byte read succeeds as soon as the seek does.
    if (fseeko(f, off_t(position), SEEK_SET) != 0)
        return false;
    return bytes == 0 || fread(dst, 1, size_t(bytes), f) == bytes;
}

static void qkFreeEntries(QkPackage* p)
{
    if (p->entryData)
    {
        // Every entry slot is passed to qkFreeAligned, including slots that were never given a
        // buffer.
        for (uint32_t i = 0; i < p->entryCount; ++i)
            qkFreeAligned(p->entryData[i]);
        qkFree(p->entryData);
        // Both pointers are cleared, so a second call leaves them alone.
        p->entryData = nullptr;
    }
    qkFree(p->slots);
    p->slots = nullptr;
}

void qkUnloadPackage(QkPackage* package)
{
    if (!package)
        return;
    // The lip-sync release runs first, while the entry buffers it may refer to still exist.
    if (QkLipSyncRelease releaseLipSync = qkGetLipSyncRelease())
        releaseLipSync(package);
    qkFreeEntries(package);
    if (package->file)
        fclose(package->file);
    // A buffer supplied by the caller stays with the caller; only a loader-allocated image is
    // freed.
    if (package->image && !package->callerMemory)
        qkFreeAligned(package->image);
    qkFreeAligned(package->backing);
    delete package;
}

static bool qkCancelled(const std::atomic<uint32_t>* flags)
{
    return flags && (flags->load(std::memory_order_relaxed) & 0x10);
}

// Carries one load from qkBeginPackageLoad through qkPackageLoadStep to qkFinishPackageLoad, which
// deletes it. nextEntry is the read cursor. The window is held from preparation until finish.
struct QkPackageLoad
{
    QkPackage* package = nullptr;
    FILE* file = nullptr;
    QkDecompressionWindow window{};
    bool haveWindow = false;
    // When true, a successful finish stores the FILE in the package, so unloading closes it.
    bool keepFile = true;
    uint32_t nextEntry = 0;
    char name[256] = {};
};

// Per-entry buffers for the entries the resource table wants; the directory is checked first.
static int qkPrepareEntries(QkPackageLoad* load)
{
    QkPackage* p = load->package;
    uint32_t count = p->entryCount;
    // At least one record, so an empty directory still gets non-null arrays.
    size_t records = count ? count : 1;
    p->entryData = static_cast<uint8_t**>(qkAllocAligned(records * sizeof(uint8_t*), 8,
                                                         qkAllocDesc(QK_AD_PACKAGE_HEADER)));
    p->slots = static_cast<QkResourceRecord**>(qkAllocAligned(records * sizeof(QkResourceRecord*), 8,
                                                              qkAllocDesc(QK_AD_PACKAGE_HEADER)));
    if (!p->entryData || !p->slots)
        return QK_PAK_PREPARE_FAILED;
    std::memset(p->entryData, 0, records * sizeof(uint8_t*));
    std::memset(p->slots, 0, records * sizeof(QkResourceRecord*));
    // A window is acquired only when the header marks window A or B. Without one, compressed
    // entries cannot be inflated during the load.
    if (qkPackageFlags(p) & (QK_PAKF_WINDOW_A | QK_PAKF_WINDOW_B))
    {
        if (!qkAcquireDecompressionWindow(qkPakWindowSize(p->layout), &load->window))
            return QK_PAK_QUEUE_FAILED;
        load->haveWindow = true;
    }
    // UINT64_MAX stands for "no window limit" when no window was acquired.
    if (!qkPakCheckDirectory(p->layout, p->image, p->imageSize, p->fileLength,
                             load->haveWindow ? load->window.size : UINT64_MAX))
        return QK_PAK_PREPARE_FAILED;
    uint32_t block = p->layout.blockSize;
    for (uint32_t i = 0; i < count; ++i)
    {
        QkPakEntry e;
        qkPackageEntry(p, i, &e);
        // Zero-size entries and "STRD" entries get no buffer. Neither do entries of a known
        // resource type that the resource table does not want. All of them are skipped by the read
        // steps.
        if (e.unpackedSize == 0 || e.tag == qkFourCC("STRD"))
            continue;
        if (qkResourceTypeIndex(e.tag) >= 0 && !qkResourceWantsEntry(p, i))
            continue;
        // The buffer alignment is the larger of the type's alignment and the block size, and its
        // length is the unpacked size rounded up to a whole block.
        uint64_t align = qkResourceTypeAlignment(e.tag);
        if (align < block)
            align = block;
        p->entryData[i] = static_cast<uint8_t*>(
            qkAllocAligned(qkRoundUp(e.unpackedSize, block), align, qkAllocDesc(QK_AD_PACKAGE_RESOURCES)));
        if (!p->entryData[i])
        {
            qkLog("qkPreparePackageEntries: no memory for entry %u (%u bytes)\n", i, e.unpackedSize);
            return QK_PAK_PREPARE_FAILED;
        }
    }
    return QK_PAK_OK;
}

// Reads one entry per call. It returns 1 while entries remain, 0 when done, and the negated status
// on failure or cancellation.
int qkPackageLoadStep(QkPackageLoad* load, const std::atomic<uint32_t>* cancelFlags)
{
    if (!load || !load->package)
        return -QK_PAK_OPEN_FAILED;
    QkPackage* p = load->package;
    // Entries without a buffer are skipped here, so the cursor always lands on an entry that needs
    // reading.
    while (load->nextEntry < p->entryCount && !p->entryData[load->nextEntry])
        load->nextEntry++;
    if (load->nextEntry >= p->entryCount)
        return 0;
    if (qkCancelled(cancelFlags))
        return -QK_PAK_CANCELLED;
    uint32_t i = load->nextEntry++;
    QkPakEntry e;
    qkPackageEntry(p, i, &e);
    uint32_t block = p->layout.blockSize;
    uint64_t pos = uint64_t(e.block) * block;
    uint64_t bufSize = qkRoundUp(e.unpackedSize, block);
    int status = QK_PAK_OK;
    // An entry is inflated only when it is stored smaller than its unpacked size and a window
    // exists. Otherwise unpackedSize bytes are read raw from the entry's block.
    if (e.storedSize < e.unpackedSize && load->haveWindow)
    {
        if (!qkReadAt(load->file, pos, load->window.data, e.storedSize))
            status = QK_PAK_BAD_HEADER;
        else
            status = qkInflateChecked(load->window.data, e.storedSize, p->entryData[i], e.unpackedSize,
                                      cancelFlags);
    }
    else if (!qkReadAt(load->file, pos, p->entryData[i], e.unpackedSize))
        status = QK_PAK_BAD_HEADER;
    // After a successful read the slack up to the block-rounded size is zeroed. For example, 3000
    // bytes in a 4096-byte buffer leaves bytes 3000 to 4095 as zero.
    if (status == QK_PAK_BAD_HEADER)
        qkLog("qkReadPackageEntries: entry %u (0x%08X) came back short\n", i, e.nameHash);
    else if (bufSize > e.unpackedSize)
        std::memset(p->entryData[i] + e.unpackedSize, 0, size_t(bufSize - e.unpackedSize));
    if (status != QK_PAK_OK)
        return -status;
    return load->nextEntry < p->entryCount ? 1 : 0;
}

// Always takes ownership of load and deletes it, and releases its window. A failing status also
// unloads the package, so the caller must not touch either afterwards. The FILE is kept only in a
// bound package.
int qkFinishPackageLoad(QkPackageLoad* load, int status, QkPackage** out)
{
    if (out)
        *out = nullptr;
    if (!load)
        return QK_PAK_OPEN_FAILED;
    QkPackage* p = load->package;
    if (load->haveWindow)
        qkReleaseDecompressionWindow(load->window);
    // A package that loaded cleanly but has no directory entries is turned into QK_PAK_EMPTY here.
    if (status == QK_PAK_OK && p && p->entryCount == 0)
    {
        qkLog("qkBindPackage: %s has no entries\n", load->name);
        status = QK_PAK_EMPTY;
    }
    if (status != QK_PAK_OK || !p)
    {
        qkUnloadPackage(p);
        delete load;
        // A null package with an OK status reports QK_PAK_OPEN_FAILED, so success is never
        // returned without a package.
        return status != QK_PAK_OK ? status : QK_PAK_OPEN_FAILED;
    }
    // Binding.
    p->identity = qkPathHash(load->name, qkPackageHeaderWord(p, QK_PAKH_SEED));
    qkPackageAddFlags(p, QK_PAKF_IN_MEMORY | QK_PAKF_BOUND);
    // The header name field receives the load name truncated to QK_PAKH_NAME_SIZE - 1 and cut at
    // its last dot. "level01.pak" becomes "level01" and "a.b.pak" becomes "a.b".
    char* field = reinterpret_cast<char*>(p->image + QK_PAKH_NAME);
    std::memset(field, 0, QK_PAKH_NAME_SIZE);
    std::memcpy(field, load->name, strnlen(load->name, QK_PAKH_NAME_SIZE - 1));
    if (char* dot = std::strrchr(field, '.'))
        *dot = 0;
    const size_t nameLength = strnlen(load->name, sizeof p->fileName - 1);
    std::memcpy(p->fileName, load->name, nameLength);
    p->fileName[nameLength] = 0;
    if (load->keepFile)
        p->file = load->file;
    // Without an out pointer the bound package is unloaded at once, yet QK_PAK_OK is still
    // returned.
    if (out)
        *out = p;
    else
        qkUnloadPackage(p);
    delete load;
    return QK_PAK_OK;
}

// Reads and checks the header and loaded part and prepares the entry buffers. On QK_PAK_OK the
// caller owns *out and must drive qkPackageLoadStep and then qkFinishPackageLoad. The FILE is
// never closed on failure.
int qkBeginPackageLoad(FILE* f, const QkPackageLoadParams& params, QkPackageLoad** out)
{
    if (out)
        *out = nullptr;
    if (!f || !out)
        return QK_PAK_OPEN_FAILED;
    const char* name = params.fileName ? params.fileName : "";
    uint64_t fileLength = 0;
    if (fseeko(f, 0, SEEK_END) != 0 || (fileLength = uint64_t(ftello(f))) == uint64_t(-1))
        return QK_PAK_BAD_HEADER;
    if (fileLength == 0)
    {
        qkLog("qkLoadPackage: %s is empty\n", name);
        return QK_PAK_EMPTY;
    }
    uint8_t header[QK_PAK_HEADER_SIZE];
    if (fileLength < QK_PAK_HEADER_SIZE || !qkReadAt(f, 0, header, QK_PAK_HEADER_SIZE))
    {
        qkLog("qkReadPackageHeader: %s: header could not be read\n", name);
        return QK_PAK_BAD_HEADER;
    }
    QkPakLayout layout;
    if (!qkPakCheckHeader(header, sizeof header, &layout))
        return QK_PAK_BAD_HEADER;
    // A load size of 0 in the header means the whole file is the loaded part.
    uint64_t loadSize = layout.loadSize ? layout.loadSize : fileLength;
    if (loadSize > fileLength || loadSize < QK_PAK_HEADER_SIZE)
    {
        qkLog("qkLoadPackage: %s: loaded part of %llu bytes does not fit the file\n", name,
              (unsigned long long)loadSize);
        return QK_PAK_BAD_HEADER;
    }
    if (loadSize > QK_PAK_MAX_LOADED_PART)
        return QK_PAK_NO_BUFFER;

    auto* load = new (std::nothrow) QkPackageLoad();
    auto* p = load ? new (std::nothrow) QkPackage() : nullptr;
    if (!p)
    {
        delete load;
        return QK_PAK_NO_BUFFER;
    }
    load->package = p;
    load->file = f;
    load->keepFile = params.keepFile;
    std::snprintf(load->name, sizeof load->name, "%s", name);
    uint32_t ownFlags = QK_PAKF_OPENED;
    if (params.buffer)
    {
        // A caller buffer must hold the loaded part plus the extra bytes. Failures from here on go
        // through qkFinishPackageLoad, which frees the load and the package.
        if (params.bufferSize < loadSize + params.extra)
        {
            qkLog("qkLoadPackage: %s: buffer of %llu bytes too small\n", name,
                  (unsigned long long)params.bufferSize);
            return qkFinishPackageLoad(load, QK_PAK_NO_BUFFER, nullptr);
        }
        p->image = params.buffer;
        p->callerMemory = true;
        ownFlags |= QK_PAKF_CALLER_MEMORY;
    }
    else
    {
        // A package's loaded part is freed late: the display may still read from it.
        AllocDesc desc = params.desc ? *params.desc : *qkAllocDesc(QK_AD_PACKAGE_DATA);
        // Delayed free is added to whichever descriptor is used, including one passed by the
        // caller.
        desc.flags |= QK_ALLOC_DELAYED_FREE;
        p->image = static_cast<uint8_t*>(qkAllocAligned(loadSize + params.extra, 16, &desc));
    }
    if (!p->image)
    {
        qkLog("qkLoadPackage: %s: no memory for %llu bytes\n", name, (unsigned long long)loadSize);
        return qkFinishPackageLoad(load, QK_PAK_NO_BUFFER, nullptr);
    }
    p->imageSize = loadSize;
    p->layout = layout;
    p->fileLength = fileLength;
    std::memcpy(p->image, header, QK_PAK_HEADER_SIZE);
    // The loader's own bits are never taken from the file.
    qkPackageSetHeaderWord(p, QK_PAKH_FLAGS,
                           qkPackageFlags(p) & ~uint32_t(QK_PAKF_CALLER_MEMORY | QK_PAKF_IN_MEMORY |
                                                         QK_PAKF_OPENED | QK_PAKF_BOUND | QK_PAKF_FIXED_UP));
    // OPENED, plus CALLER_MEMORY for a supplied buffer, are then set on the cleared word.
    qkPackageAddFlags(p, ownFlags);
    int status = QK_PAK_OK;
    if (!qkReadAt(f, QK_PAK_HEADER_SIZE, p->image + QK_PAK_HEADER_SIZE, loadSize - QK_PAK_HEADER_SIZE))
    {
        qkLog("qkLoadPackage: %s: loaded part came back short\n", name);
        status = QK_PAK_BAD_HEADER;
    }
    if (status == QK_PAK_OK && qkCancelled(params.cancelFlags))
        status = QK_PAK_CANCELLED;
    if (status == QK_PAK_OK)
    {
        p->entryCount = layout.entryCount;
        uint64_t dirBytes = uint64_t(layout.entryCount) * QK_PAK_ENTRY_SIZE;
        // The subtraction is taken only after the directory offset is known to lie within
        // loadSize, so the size test cannot wrap around.
        if (layout.entryCount && layout.directoryOffset >= QK_PAK_HEADER_SIZE &&
            layout.directoryOffset <= loadSize && dirBytes <= loadSize - layout.directoryOffset)
            p->directory = p->image + layout.directoryOffset;
        else if (layout.entryCount)
        {
            qkLog("qkLoadPackage: %s: directory outside the loaded part\n", name);
            // The entry count is zeroed so that later clean-up never walks a directory lying
            // outside the image.
            p->entryCount = 0;
            status = QK_PAK_PREPARE_FAILED;
        }
    }
    if (status == QK_PAK_OK)
        status = qkPrepareEntries(load);
    if (status != QK_PAK_OK)
        return qkFinishPackageLoad(load, status, nullptr);
    *out = load;
    return QK_PAK_OK;
}

// Runs the step loop to completion on the calling thread. A negative step result is turned back
// into a positive status for the finish.
int qkLoadPackageFromFile(FILE* f, const QkPackageLoadParams& params, QkPackage** out)
{
    if (out)
        *out = nullptr;
    QkPackageLoad* load = nullptr;
    int status = qkBeginPackageLoad(f, params, &load);
    if (status != QK_PAK_OK)
        return status;
    int step;
    while ((step = qkPackageLoadStep(load, params.cancelFlags)) > 0)
    {
    }
    return qkFinishPackageLoad(load, step < 0 ? -step : QK_PAK_OK, out);
}

// ---- entries after loading ----

void* qkArchiveLoadEntry(QkPackage* package, uint32_t nameHash, void* buffer, uint32_t* outSize,
                         uint32_t* outType, uint32_t extra)
{
    // The size and tag are written as soon as the entry is found, even when the read fails later.
    int index = qkFindPackageEntry(package, nameHash);
    if (index < 0)
        return nullptr;
    QkPakEntry e;
    qkPackageEntry(package, uint32_t(index), &e);
    if (outSize)
        *outSize = e.unpackedSize;
    if (outType)
        *outType = e.tag;
    // A loaded entry is returned as the package's own buffer when no buffer is given, and the
    // caller must not free it. With a buffer, unpackedSize bytes are copied into it.
    if (uint8_t* data = package->entryData[index])
    {
        if (!buffer)
            return data;
        std::memcpy(buffer, data, e.unpackedSize);
        return buffer;
    }
    // Unloaded entries can only be read while the package keeps its FILE; a package reduced to its
    // header has none.
    if (!package->file)
        return nullptr;
    uint64_t pos = uint64_t(e.block) * package->layout.blockSize;
    bool compressed = e.storedSize < e.unpackedSize;
    uint32_t readBytes = compressed ? e.storedSize : e.unpackedSize;
    // Rejects oversized entries, reads past the end of the file, and compressed entries whose
    // unpacked size exceeds QK_ZLIB_MAX_RATIO times the stored size plus 64 bytes.
    if (e.unpackedSize > QK_PAK_MAX_ENTRY_SIZE || pos > package->fileLength ||
        readBytes > package->fileLength - pos ||
        (compressed && uint64_t(e.unpackedSize) > uint64_t(e.storedSize) * QK_ZLIB_MAX_RATIO + 64))
    {
        qkLog("qkArchiveLoadEntry: entry 0x%08X out of range\n", nameHash);
        return nullptr;
    }
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    bool allocated = false;
    if (!dst)
    {
        // A fresh buffer gets extra bytes past the entry, which are not cleared. The caller frees
        // it with qkFreeAligned or qkFreeFileBuffer.
        dst = static_cast<uint8_t*>(qkAllocAligned(uint64_t(e.unpackedSize) + extra, 16, qkAllocDesc(QK_AD_FILE)));
        if (!dst)
            return nullptr;
        allocated = true;
    }
    bool ok;
    if (compressed)
    {
        auto* tmp = static_cast<uint8_t*>(qkAllocAligned(readBytes, 16, qkAllocDesc(QK_AD_DECOMPRESSION_WINDOW)));
        ok = tmp && qkReadAt(package->file, pos, tmp, readBytes) &&
             qkInflateChecked(tmp, readBytes, dst, e.unpackedSize, nullptr) == QK_PAK_OK;
        qkFreeAligned(tmp);
    }
    else
        ok = qkReadAt(package->file, pos, dst, readBytes);
    // The OPENED flag is set whether or not the read succeeded.
    qkPackageAddFlags(package, QK_PAKF_OPENED);
    if (!ok)
    {
        qkLog("qkArchiveLoadEntry: entry 0x%08X could not be read\n", nameHash);
        if (allocated)
            qkFreeAligned(dst);
        return nullptr;
    }
    return dst;
}

// Acts only on packages flagged HEADER_ONLY. It swaps *package for a fresh package holding just
// the header, with flags, entry count and word 30 cleared and identity and file name carried over,
// then unloads the old one. It returns 0 and leaves the old package alone if any allocation fails.
int qkReducePackageToHeader(QkPackage** package)
{
    if (!package || !*package)
        return 0;
    QkPackage* old = *package;
    if (!(qkPackageFlags(old) & QK_PAKF_HEADER_ONLY))
        return 0;
    auto* p = new (std::nothrow) QkPackage();
    if (!p)
        return 0;
    p->image = static_cast<uint8_t*>(qkAllocAligned(QK_PAK_HEADER_SIZE, 16, qkAllocDesc(QK_AD_PACKAGE_HEADER)));
    if (!p->image)
    {
        delete p;
        return 0;
    }
    std::memcpy(p->image, old->image, QK_PAK_HEADER_SIZE);
    p->imageSize = QK_PAK_HEADER_SIZE;
    p->layout = old->layout;
    p->layout.entryCount = 0;
    p->identity = old->identity;
    std::memcpy(p->fileName, old->fileName, sizeof p->fileName);
    qkPackageSetHeaderWord(p, QK_PAKH_FLAGS, 0);
    qkPackageSetHeaderWord(p, QK_PAKH_ENTRY_COUNT, 0);
    qkPackageSetHeaderWord(p, QK_PAKH_WORD_30, 0);
    qkUnloadPackage(old);
    *package = p;
    return 1;
}

// ---- fix-up pass ----

int qkProcessPackage(QkPackage* package, const char* eventName)
{
    // Runs at most once per package, guarded by the FIXED_UP flag, and returns 0 for an already
    // processed package.
    if (!package || (qkPackageFlags(package) & QK_PAKF_FIXED_UP))
        return 0;
    uint32_t before = qkPackageHeaderWord(package, QK_PAKH_FIXED_ENTRIES);
    // Types are processed in qkFixupOrder. The old sound-patch type is always skipped, and display
    // types are skipped when running headless.
    for (uint8_t type : qkFixupOrder)
    {
        if (type == QK_RES_SOUNDPATCHOLD)
            continue;
        if (qkResourceHeadless() && qkIsDisplayResourceType(type))
            continue;
        // The lip-sync loader, when one is registered, runs just before type 8's entries are fixed
        // up.
        if (type == 8)
            if (QkLipSyncLoader loadLipSync = qkGetLipSyncLoader())
                loadLipSync(package);
        qkFixupPackageEntries(package, type, eventName);
    }
    qkPackageAddFlags(package, QK_PAKF_FIXED_UP);
    // The streamed part is queued only after every fix-up type has run.
    if (package->deferred)
        qkQueueStreamedPartRead(package, eventName);
    // Counts the entries fixed up by this call as the growth of the fixed-entries header word.
    return int(qkPackageHeaderWord(package, QK_PAKH_FIXED_ENTRIES) - before);
}

int qkReadStreamedRecord(QkPackage* package, QkDeferredRead* r, const std::atomic<uint32_t>* cancelFlags)
{
    if (!package || !package->file)
        return QK_PAK_OPEN_FAILED;
    if (qkCancelled(cancelFlags))
        return QK_PAK_CANCELLED;
    if (!r || r->length == 0 || !r->destination)
        return QK_PAK_OK;
    uint64_t base = qkStreamedPartOffset(package);
    // A storedSize of 0, or one not smaller than length, means the record is read raw at full
    // length.
    bool compressed = r->storedSize && r->storedSize < r->length;
    uint32_t bytes = compressed ? r->storedSize : r->length;
    // Record positions are relative to the start of the streamed part, as computed by
    // qkStreamedPartOffset.
    uint64_t pos = base + r->position;
    if (r->position > package->fileLength || pos > package->fileLength || bytes > package->fileLength - pos)
    {
        qkLog("qkReadStreamedPart: deferred read beyond the file\n");
        return QK_PAK_BAD_HEADER;
    }
    int status = QK_PAK_OK;
    if (compressed)
    {
        auto* tmp = static_cast<uint8_t*>(qkAllocAligned(bytes, 16, qkAllocDesc(QK_AD_DECOMPRESSION_WINDOW)));
        bool ok = tmp && qkReadAt(package->file, pos, tmp, bytes);
        status =
            ok ? qkInflateChecked(tmp, bytes, static_cast<uint8_t*>(r->destination), r->length, cancelFlags)
               : QK_PAK_BAD_HEADER;
        qkFreeAligned(tmp);
    }
    else if (!qkReadAt(package->file, pos, r->destination, bytes))
        status = QK_PAK_BAD_HEADER;
    // On success the data is copied to the optional second destination as well.
    if (status == QK_PAK_OK && r->destination2)
        std::memcpy(r->destination2, r->destination, r->length);
    return status;
}

int qkReadStreamedPart(QkPackage* package, const std::atomic<uint32_t>* cancelFlags)
{
    if (!package || !package->file)
        return QK_PAK_OPEN_FAILED;
    int status = QK_PAK_OK;
    // Records are read in list order, stopping at the first failing or cancelled record, whose
    // status is returned.
    for (QkDeferredRead* r = package->deferred; r && status == QK_PAK_OK; r = r->next)
        status = qkReadStreamedRecord(package, r, cancelFlags);
    return status;
}
