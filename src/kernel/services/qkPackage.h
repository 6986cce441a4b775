// Loaded ".pc" packages: the synchronous loader run by the background thread, binding, look-up and
// the fix-up pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "kernel/services/qkPackageFormat.h"

struct QkResourceRecord;
struct QkDeferredRead;
struct AllocDesc;

// A loaded package. The loaded part keeps its stored bytes (the 400-byte header first); the address
// slots of the stored layout are not used: entry data, slots and the directory are reached through
// the checked accessors below.
struct QkPackage
{
    uint8_t* image = nullptr;
    uint64_t imageSize = 0;
    QkPakLayout layout{};
    const uint8_t* directory = nullptr;
    uint32_t entryCount = 0;
    uint8_t** entryData = nullptr;      // per entry: its bytes in memory, or null
    QkResourceRecord** slots = nullptr; // per entry: the record that serves it
    FILE* file = nullptr;
    uint64_t fileLength = 0;
    uint32_t identity = 0;
    QkResourceRecord* dictionary = nullptr; // the package's own Dictionary, once fixed up
    QkDeferredRead* deferred = nullptr;
    uint32_t deferredCount = 0;
    char fileName[256] = {};
    uint8_t* backing = nullptr; // bytes behind an in-memory file (packages in containers)
    bool callerMemory = false;  // the loaded part belongs to the caller
};

uint32_t qkPackageHeaderWord(const QkPackage* package, uint32_t offset);
void qkPackageSetHeaderWord(QkPackage* package, uint32_t offset, uint32_t value);
uint32_t qkPackageFlags(const QkPackage* package);
const char* qkPackageName(const QkPackage* package);
bool qkPackageEntry(const QkPackage* package, uint32_t index, QkPakEntry* out);
void* qkPackageEntryData(const QkPackage* package, uint32_t index);
int qkFindPackageEntry(const QkPackage* package, uint32_t nameHash); // index, or -1

// What a load is given by its caller.
struct QkPackageLoadParams
{
    const char* fileName = ""; // the name the package was asked for (with ".pc")
    uint8_t* buffer = nullptr; // caller's memory for the loaded part (optional)
    uint64_t bufferSize = 0;
    uint64_t extra = 0;                                 // caller's extra bytes after the loaded part
    const std::atomic<uint32_t>* cancelFlags = nullptr; // bit 0x10: stop (status 6)
    bool keepFile = true;                               // the package keeps its file for later entry reads
    const AllocDesc* desc = nullptr; // the loaded part's descriptor (null: "Package Data")
};

// Loads a package from an open file (positioned anywhere). Answers the status; on success the bound
// package is handed out and owns f when keepFile, else f is left to the caller. On failure everything
// made for the load is freed and f is left to the caller.
int qkLoadPackageFromFile(FILE* f, const QkPackageLoadParams& params, QkPackage** out);

// The same in three parts, so the background thread can read one entry per turn of its slots:
// begin (header, loaded part, entry buffers), step (reads and inflates one entry: 1 while entries are
// left, 0 when done, -status on failure) and finish (binds, or frees everything on a non-zero status;
// answers the status). f stays the caller's unless a successful finish keeps it in the package.
struct QkPackageLoad;
int qkBeginPackageLoad(FILE* f, const QkPackageLoadParams& params, QkPackageLoad** out);
int qkPackageLoadStep(QkPackageLoad* load, const std::atomic<uint32_t>* cancelFlags);
int qkFinishPackageLoad(QkPackageLoad* load, int status, QkPackage** out);

// Frees the entry buffers, slots, loaded part (unless the caller owns it) and closes its file.
void qkUnloadPackage(QkPackage* package);

// Fix-up pass: every type in the fixed order; answers the number of entries turned into resources.
int qkProcessPackage(QkPackage* package, const char* eventName);

// Synchronous load of one entry: from memory, into buffer (when it holds unpacked + extra bytes), or
// read from the package's file into buffer or a new allocation (freed with qkFreeFileBuffer).
void* qkArchiveLoadEntry(QkPackage* package, uint32_t nameHash, void* buffer, uint32_t* outSize,
                         uint32_t* outType, uint32_t extra);
void qkFreeFileBuffer(void* buffer);

// For a package flagged header-only: keeps a 400-byte copy of its header and unloads the rest.
int qkReducePackageToHeader(QkPackage** package);

// Size of a file or package entry without loading it. With a container: the unpacked size of the entry
// named name (raw CRC-32), else 0. From disk: the size a package load would read (the file's length for
// other files), 0x7FFFFFFF while the file system is busy, 0 when absent or bad. out1 and out2 get the
// header words at 0x28 and 0x4C. flags bit 0: look through the search paths.
uint32_t qkGetFileInfo(const QkPackage* container, const char* name, uint32_t flags, uint32_t* out1,
                       uint32_t* out2);
uint32_t qkGetFileInfoFromDisk(const char* name, uint32_t flags, uint32_t* out1, uint32_t* out2);
uint32_t qkGetPlatformFileInfo(const QkPackage* container, const char* name, uint32_t flags, uint32_t* out1,
                               uint32_t* out2); // appends ".pc"

// Offset of the streamed part: roundup(roundup(400, block) + loaded part, block).
uint64_t qkStreamedPartOffset(const QkPackage* package);

// Reads one deferred record of a package (background thread); answers a load status.
int qkReadStreamedRecord(QkPackage* package, QkDeferredRead* record,
                         const std::atomic<uint32_t>* cancelFlags);
// Reads the deferred list of a package from its file (background thread); answers a load status.
int qkReadStreamedPart(QkPackage* package, const std::atomic<uint32_t>* cancelFlags);

// Inflates exactly outSize bytes; answers 0, QK_PAK_CANCELLED or QK_PAK_BAD_HEADER (bad data).
int qkInflateChecked(const uint8_t* in, uint32_t inSize, uint8_t* out, uint32_t outSize,
                     const std::atomic<uint32_t>* cancelFlags);

// Aligned allocation from the engine heaps (desc null: the "Default" descriptor); qkFreeAligned
// frees it, or any other qkAllocate block.
void* qkAllocAligned(uint64_t size, uint64_t alignment, const AllocDesc* desc = nullptr);
void qkFreeAligned(void* p);

// Reference-counted decompression windows; size 0 takes the default window.
struct QkDecompressionWindow
{
    uint8_t* data;
    uint64_t size;
};
bool qkAcquireDecompressionWindow(uint64_t size, QkDecompressionWindow* out);
void qkReleaseDecompressionWindow(const QkDecompressionWindow& window);
// Kernel start-up: the default window, made in one block with the shared-resource table's entries
// (sizes from qkSetStreamWindowSettings). 0 when memory ran out.
int qkInitStreamWindows();
void qkShutdownStreamWindows();
