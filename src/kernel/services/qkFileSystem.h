// Asynchronous file system: base and search paths, the background thread qBkgThread, read/write
// requests on five stream slots, queued opens and package loads, completion events and cancellation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AllocDesc;

struct QkPackage;

// Completion block of every file event. Callback clients get the whole block; queue clients of the
// named event keep its first 16 bytes (status and the requester's value).
struct QkFileCompletion
{
    int32_t status; // QK_FS_* (package loads: the package statuses)
    uint32_t reserved;
    uintptr_t value; // requester's value
    void* data;      // loaded record, package or destination
    FILE* file;      // open file kept after completion, or null
};

enum : int32_t
{
    QK_FS_DONE = 0,
    QK_FS_NOT_OPENED = 1,
    QK_FS_NO_DESTINATION = 2,
    QK_FS_READ_FAILED = 3,
    QK_FS_WRITE_FAILED = 5,
    QK_FS_CANCELLED = 6,
};

// Request flags.
enum : uint32_t
{
    QK_FR_COUNT_BYTES = 0x01,
    QK_FR_WRITE = 0x08,
    QK_FR_CANCEL = 0x10,
    QK_FR_NO_SIZE_CHECK = 0x20,
    QK_FR_REOPEN = 0x40,
    QK_FR_KEEP_OPEN = 0x80,
    QK_FR_LOCK_HELD = 0x100,
    QK_FR_START_AT_ONCE = 0x200,
    QK_FR_NO_WAKE = 0x400,
    QK_FR_COMPLETING = 0x800,
    QK_FR_CALLER_MEMORY = 0x1000,
};

// Open-request flags.
enum : uint32_t
{
    QK_OPEN_CANCELLED = 0x1,
    QK_OPEN_LOAD = 0x2,
    QK_OPEN_PEEK16 = 0x4,
    QK_OPEN_PACKAGE = 0x8,    // load as a package (set by qkLoadPackage)
    QK_OPEN_USER_NAME = 0x10, // the name came from the user (command line): opened as given
};

// qkOpenFile flags.
enum : uint32_t
{
    QK_OPENF_REPORT_SEARCH_PATH = 0x1,
    QK_OPENF_USER_NAME = 0x2, // a name the user gave: opened as given (absolute and ".." allowed)
};

constexpr int QK_FS_SLOTS = 5;
constexpr int QK_FS_REQUESTS = 64;
constexpr int QK_FS_OPEN_QUEUE = 32;
constexpr int QK_FS_SEARCH_PATHS = 32;

// Completion events are kernel named events; these clients run on the background thread, inside the
// event lock. Adding a client registers the event once; removing it releases that registration.
using QkFileEventFn = void (*)(const char* eventName, const char* text, const QkFileCompletion& block,
                               void* user);
int qkAddFileEventClient(const char* eventName, QkFileEventFn fn, void* user);
void qkRemoveFileEventClient(const char* eventName, QkFileEventFn fn, void* user);
void qkRaiseFileEvent(const char* eventName, const char* text, const QkFileCompletion& block);

int qkInitFileSystem();
void qkStopBackgroundThread();
void qkShutdownFileSystem();
bool qkFileSystemRunning();

// Paths. The base path always ends in '/'.
void qkSetBasePath(int mode);
void qkSetBasePathTo(const char* path);
const char* qkGetBasePath();
int qkAddSearchPath(const char* path);
void qkClearSearchPaths();
int qkSearchPathCount();

// Opens for reading: 1 opened, 0 not found (or refused), 2 busy.
int qkOpenFile(const char* name, FILE** out, char* outPath, size_t outPathSize, uint32_t flags);
// Turns a name from data into a relative path under the roots: backslashes become slashes; answers
// false for absolute names and ".." components.
bool qkSanitiseDataName(const char* name, char* out, size_t outSize);

// Reads and writes.
struct QkReadParams
{
    int slot = 0;
    void* destination = nullptr;
    uint64_t destinationSize = 0; // usable bytes at destination (checked unless QK_FR_NO_SIZE_CHECK)
    FILE* file = nullptr;
    const char* fileName = nullptr;
    uintptr_t value = 0;
    int64_t position = 0; // -1 means 0
    uint64_t destinationOffset = 0;
    uint64_t byteCount = 0; // 0: the whole file
    uint32_t flags = 0;
    const char* eventName = "";
};
int qkQueueRead(const QkReadParams& params);
int qkQueueWrite(int slot, const void* data, FILE* file, int64_t position, uint64_t bytes, uint32_t flags,
                 const char* eventName, uintptr_t value);

// Queued opens: the event's block carries the open file (or the loaded data with QK_OPEN_LOAD).
int qkQueueFileOpen(const char* name, const char* eventName, uintptr_t value, uint32_t flags);

// Loads name + ".pc" (from container when given); the event's block carries the package. The event's
// text is the name. Names from data stay inside the data folders; userName marks a name the user gave.
// outSize gets the unpacked size of a container's entry (0 for files on disk). desc: the loaded
// part's allocation descriptor (null: "Package Data"; freed late either way).
int qkLoadPackage(QkPackage* container, const char* name, const char* eventName, uintptr_t value,
                  uint8_t* buffer = nullptr, uint64_t bufferSize = 0, bool userName = false,
                  uint32_t* outSize = nullptr, const AllocDesc* desc = nullptr);
// Reads a package's streamed part on the background thread and raises eventName when done.
int qkQueueStreamedPartRead(QkPackage* package, const char* eventName);

int qkCancelFileRequests(const char* eventName); // 1 nothing matched, 2 busy, 0 cancelled
int qkCancelOwnerRequests(uintptr_t value);
void qkWakeBackgroundThread();
int qkWaitFileSystemIdle(); // 1 when the copy's counters match and no request is left; 0 after 10 s
int qkActiveRequestCount();
int qkQueuedOpenCount(bool cancelledOnly);
uint64_t qkReadBytesCounter();

// File copy moved forward by the kernel's service step, one chunk (at most 0x40000 bytes) at a time:
// a read into the copy buffer ("fileCopyRead") then a write to the destination ("fileCopyWrite").
// Begin opens both files (names as given: the caller's own choice) and answers 0 when a copy is active.
int qkBeginFileCopy(const char* source, const char* destination);
void qkFileCopyStep();
bool qkFileCopyActive(); // chunks left or in flight
bool qkFileCopyFailed();
void qkEndFileCopy();

// Synchronous helpers.
FILE* qkFileOpen(const char* name, const char* mode);
size_t qkFileRead(void* dst, size_t bytes, FILE* f);
size_t qkFileWrite(const void* src, size_t bytes, FILE* f);
void qkFileClose(FILE* f);
int qkDeleteFile(const char* name);
bool qkPathIsAbsolute(const char* name);
