// The background file thread: queued opens and package loads, read and write requests on five
// stream slots served round robin, completion events and cancellation.
#include "kernel/services/qkFileSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "kernel/services/qkThread.h"

namespace
{
// One queued read, write or package step. It lives in the pool and is listed in g_active while in
// use. kind 0 is a plain read, or a write when QK_FR_WRITE is set. flags is atomic because
// cancellers set QK_FR_CANCEL from other threads.
struct FileRequest
{
    char fileName[256];
    char eventName[128];
    int kind; // 1: streamed part of a package, 2: entry reads of a package load
    uintptr_t value;
    uint8_t* destination;
    uint64_t destinationSize;
    uint64_t byteCount;
    int64_t position;
    uint64_t total;
    FILE* file;
    int slot;
    std::atomic<uint32_t> flags;
    int status;
    QkPackage* package;
    int state; // 0 free, 1 in use
    // Set by StartRequests: steps 0 to 4 read, 5 writes, 7 loads package entries, 9 streams a
    // package part.
    int step;  // state machine step on its slot
    uint64_t done;
    // Set once the request has become its slot's current one; from then on cancellation only flags
    // it.
    bool started;
    const void* source;
    QkDeferredRead* cursor; // kind 1: the next deferred record
    QkPackageLoad* load;    // kind 2
    uint8_t* backing;       // kind 2: bytes behind an in-memory file
    FILE* loadFile;         // kind 2: the package's file, the caller's until the load binds
};

// One queued open or package load; the background thread serves these in queue order.
struct OpenRequest
{
    char fileName[256];
    char eventName[128];
    uintptr_t value;
    std::atomic<uint32_t> flags;
    // Atomic so that a canceller can mark the entry being served; a package load also reads it
    // through cancelFlags.
    std::atomic<uint32_t> cancel; // QK_FR_CANCEL once cancelled
    QkPackage* container;
    uint8_t* buffer;
    uint64_t bufferSize;
    AllocDesc desc; // the loaded part's descriptor (packages)
};

// A stream. The requests queued on a slot run one at a time, and the current one is stepped once
// per round. bufferSize bounds each read piece and writeChunk each written piece, where 0 means
// everything at once.
struct StreamSlot
{
    FileRequest* current;
    uint32_t bufferSize;
    uint32_t writeChunk;
    char name[32];
    // Bytes read or written through this slot.
    uint64_t moved;
    // Requests allocated on this slot and not yet freed.
    int requests;
};

// A file-event client: the named event's callback client forwards to fn.
struct FileEventBridge
{
    char name[QK_EVENT_NAME_SIZE];
    QkFileEventFn fn;
    void* user;
    EventClient* client;
};

std::mutex g_lock;                            // guards both queues, the pool and the slots
std::atomic<ThreadRecord*> g_thread{nullptr}; // "qBkgThread" in the kernel thread table
std::atomic<bool> g_running{false};
std::atomic<bool> g_stop{false};

// Lets waiting functions refuse to block when called from a completion callback, which would
// otherwise wait for its own thread.
thread_local bool t_onBackgroundThread = false; // completion callbacks run there

// Does nothing once qkStopBackgroundThread has cleared the thread record.
void Wake()
{
    if (ThreadRecord* t = g_thread)
        qkWakeThread(t, 0, 0, 1);
}

// QK_FS_REQUESTS records allocated at start; state 0 marks a free one.
FileRequest* g_pool = nullptr;
std::vector<FileRequest*> g_active; // in queue order
// A fixed queue of pending opens; entry 0 is served next and the others shift down after it.
OpenRequest g_open[QK_FS_OPEN_QUEUE];
int g_openCount = 0;
std::atomic<bool> g_openBusy{false}; // the thread works on g_open[0]
StreamSlot g_slots[QK_FS_SLOTS];
// The slot that the next round starts from.
int g_rotate = 0;
// Counts bytes from reads flagged QK_FR_COUNT_BYTES and from whole-file loads.
std::atomic<uint64_t> g_readBytes{0};

std::mutex g_pathLock;
std::string g_basePath = "./";
std::vector<std::string> g_searchPaths;

std::mutex g_eventLock;
std::vector<FileEventBridge*> g_clients;

// Truncates to size - 1 characters and turns null into an empty string.
void CopyName(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src ? src : "");
}

// ---- paths ----

bool OpenCaseInsensitive(const std::string& root, const std::string& rel, FILE** out, std::string* path)
{
    // The exact path is tried first. A hit that is not a regular file fails without trying any
    // other case.
    std::string full = root + rel;
    if (FILE* f = std::fopen(full.c_str(), "rb"))
    {
        struct stat st;
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode))
        {
            *out = f;
            *path = full;
            return true;
        }
        std::fclose(f);
        return false;
    }
    // A miss under the root: match each component without regard to case.
    std::string dir = root.empty() ? std::string("./") : root;
    // Example: root "./data/" and rel "Maps/Town.BIN" first list "./data/" for an entry matching
    // "Maps", such as "maps", then "./data/maps/" for "Town.BIN". When several entries differ only
    // in case, the first one readdir yields wins. An empty component, as in "a//b" or a trailing
    // slash, fails.
    size_t start = 0;
    while (start <= rel.size())
    {
        size_t slash = rel.find('/', start);
        std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty())
            return false;
        DIR* d = opendir(dir.c_str());
        if (!d)
            return false;
        std::string match;
        while (dirent* e = readdir(d))
            if (strcasecmp(e->d_name, part.c_str()) == 0)
            {
                match = e->d_name;
                break;
            }
        closedir(d);
        if (match.empty())
            return false;
        dir += match;
        if (slash == std::string::npos)
            break;
        dir += '/';
        start = slash + 1;
    }
    FILE* f = std::fopen(dir.c_str(), "rb");
    if (!f)
        return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))
    {
        std::fclose(f);
        return false;
    }
    *out = f;
    *path = dir;
    return true;
}

// Backslashes become slashes, and a slash is added unless the path is empty or already ends in
// one.
std::string WithSlash(std::string p)
{
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (!p.empty() && p.back() != '/')
        p += '/';
    return p;
}

// ---- events ----

void Complete(FileRequest* r, int status, bool raise);

// ---- the thread ----

FileRequest* AllocRequestLocked(int slot)
{
    // The caller holds g_lock. Takes the first free record, resets every field, counts it on its
    // slot and appends it to g_active, so StartRequests starts it after earlier requests. Null
    // when the pool is missing or full.
    if (!g_pool)
        return nullptr;
    for (int i = 0; i < QK_FS_REQUESTS; ++i)
    {
        FileRequest* r = &g_pool[i];
        if (r->state != 0)
            continue;
        r->fileName[0] = 0;
        r->eventName[0] = 0;
        r->kind = 0;
        r->value = 0;
        r->destination = nullptr;
        r->destinationSize = 0;
        r->byteCount = 0;
        r->position = 0;
        r->total = 0;
        r->file = nullptr;
        r->slot = slot;
        r->flags = 0;
        r->status = 0;
        r->package = nullptr;
        r->state = 1;
        r->step = 0;
        r->done = 0;
        r->started = false;
        r->source = nullptr;
        r->cursor = nullptr;
        r->load = nullptr;
        r->backing = nullptr;
        r->loadFile = nullptr;
        g_slots[slot].requests++;
        g_active.push_back(r);
        return r;
    }
    return nullptr;
}

// The caller holds g_lock. Clearing the slot's current lets StartRequests start the next request
// queued on that slot.
void FreeRequestLocked(FileRequest* r)
{
    g_active.erase(std::remove(g_active.begin(), g_active.end(), r), g_active.end());
    if (g_slots[r->slot].current == r)
        g_slots[r->slot].current = nullptr;
    g_slots[r->slot].requests--;
    r->state = 0;
}

// Ends a package load that did not bind: everything it made is freed, its file closed.
void DropLoad(FileRequest* r)
{
    // Finishing with QK_PAK_CANCELLED hands what the load built back to the package code to
    // release.
    if (r->load)
        qkFinishPackageLoad(r->load, QK_PAK_CANCELLED, nullptr);
    if (r->loadFile)
        std::fclose(r->loadFile);
    qkFreeAligned(r->backing);
    r->load = nullptr;
    r->loadFile = nullptr;
    r->backing = nullptr;
}

// Runs on the background thread. A set QK_FR_CANCEL turns any status into QK_FS_CANCELLED, and
// QK_FR_COMPLETING tells CancelActive that the request can no longer be cancelled.
void Complete(FileRequest* r, int status, bool raise)
{
    if (r->flags & QK_FR_CANCEL)
        status = QK_FS_CANCELLED;
    r->flags |= QK_FR_COMPLETING;
    if (r->kind == 2)
    {
        QkPackage* package = nullptr;
        status = qkFinishPackageLoad(r->load, status, &package);
        r->load = nullptr;
        // A bound package takes the backing memory and the file, so neither is freed or closed
        // here.
        if (package)
        {
            package->backing = r->backing;
            r->backing = nullptr;
            r->loadFile = nullptr;
        }
        else
            DropLoad(r);
        r->package = package;
    }
    r->status = status;
    // Only with QK_FR_KEEP_OPEN is the file left open and handed to the event; otherwise it is
    // closed and the event's file is null.
    bool keep = (r->flags & QK_FR_KEEP_OPEN) != 0;
    if (r->file && !keep)
    {
        std::fclose(r->file);
        r->file = nullptr;
    }
    // The event's data is the package for kinds 1 and 2 and the destination for plain requests;
    // for a load, the event's file is the package's own file.
    QkFileCompletion block{status, 0, r->value,
                           r->kind != 0 ? static_cast<void*>(r->package) : r->destination,
                           keep ? r->file : nullptr};
    if (r->kind == 2)
        block.file = r->package ? r->package->file : nullptr;
    char eventName[128];
    char text[256];
    CopyName(eventName, sizeof eventName, r->eventName);
    CopyName(text, sizeof text, r->fileName);
    // The event is raised before the record is freed, so the slot stays busy during the callback.
    // It is also raised outside g_lock because callbacks may queue new requests, which take that
    // lock.
    if (raise && eventName[0])
        qkRaiseFileEvent(eventName, text, block);
    std::lock_guard<std::mutex> lock(g_lock);
    FreeRequestLocked(r);
}

// Serves one open on the background thread and raises its event, except for a package load that
// has started, whose event comes later from the request it becomes. A cancelled open still raises
// its event, with QK_FS_CANCELLED.
void ServeOpen(OpenRequest& o)
{
    uint32_t flags = o.flags.load();
    if (o.cancel.load())
        flags |= QK_OPEN_CANCELLED;
    QkFileCompletion block{QK_FS_DONE, 0, o.value, nullptr, nullptr};
    const char* text = o.fileName;
    std::string eventText = o.fileName;
    if (flags & QK_OPEN_CANCELLED)
        block.status = QK_FS_CANCELLED;
    else if (flags & QK_OPEN_PACKAGE)
    {
        // The event's text is the package name without ".pc".
        size_t n = eventText.size();
        // Example: "level1.pc" gives the event text "level1", and the stripped name also labels
        // the load request.
        if (n > 3 && eventText.compare(n - 3, 3, ".pc") == 0)
            eventText.resize(n - 3);
        text = eventText.c_str();
        FILE* f = nullptr;
        uint8_t* backing = nullptr;
        if (o.container)
        {
            // A package inside a container: its bytes are read (or taken) and loaded from memory.
            int index = qkFindPackageEntry(o.container, qkStrCrc32(o.fileName));
            uint32_t size = 0;
            void* data = index >= 0 ? qkArchiveLoadEntry(o.container, qkStrCrc32(o.fileName), nullptr, &size,
                                                         nullptr, 0)
                                    : nullptr;
            if (data)
            {
                // The entry's bytes go into a 16-aligned buffer allocated with o.desc and are read
                // back through fmemopen. A size of 0 still allocates 1 byte so the stream can be
                // made.
                backing = static_cast<uint8_t*>(qkAllocAligned(size ? size : 1, 16, &o.desc));
                if (backing)
                {
                    std::memcpy(backing, data, size);
                    f = fmemopen(backing, size ? size : 1, "rb");
                }
                // data is freed only when qkPackageEntryData answers null for the entry; backing
                // holds its own copy either way.
                if (!qkPackageEntryData(o.container, uint32_t(index)))
                    qkFreeFileBuffer(data);
            }
        }
        else
        {
            char path[512];
            qkOpenFile(o.fileName, &f, path, sizeof path,
                       (flags & QK_OPEN_USER_NAME) ? uint32_t(QK_OPENF_USER_NAME) : 0u);
        }
        if (!f)
        {
            qkFreeAligned(backing);
            qkLog("qkLoadPackage: %s could not be opened\n", o.fileName);
            block.status = QK_FS_NOT_OPENED;
        }
        else
        {
            // Header, loaded part and entry buffers here; the entries are read on the "DATA" slot,
            // one per turn, so other streams keep moving.
            QkPackageLoadParams params;
            params.fileName = o.fileName;
            params.buffer = o.buffer;
            params.bufferSize = o.bufferSize;
            params.cancelFlags = &o.cancel;
            params.desc = &o.desc;
            QkPackageLoad* load = nullptr;
            block.status = qkBeginPackageLoad(f, params, &load);
            // A cancel that arrived during the begin step finishes the load as cancelled.
            if (block.status == 0 && o.cancel.load())
                block.status = qkFinishPackageLoad(load, QK_PAK_CANCELLED, nullptr);
            else if (block.status == 0)
            {
                std::lock_guard<std::mutex> lock(g_lock);
                // The request goes on slot 0 ("DATA") and owns the load, backing and the file from
                // here on; Complete or DropLoad releases them.
                if (FileRequest* r = AllocRequestLocked(0))
                {
                    CopyName(r->fileName, sizeof r->fileName, eventText.c_str());
                    CopyName(r->eventName, sizeof r->eventName, o.eventName);
                    r->kind = 2;
                    r->value = o.value;
                    r->load = load;
                    r->backing = backing;
                    r->loadFile = f;
                    r->flags = QK_FR_CALLER_MEMORY | QK_FR_KEEP_OPEN;
                    return; // the request raises the event
                }
                // With no free request, the load is finished as failed, and below its file is
                // closed and backing freed.
                block.status = qkFinishPackageLoad(load, QK_PAK_QUEUE_FAILED, nullptr);
            }
            std::fclose(f);
            qkFreeAligned(backing);
        }
    }
    else
    {
        FILE* f = nullptr;
        char path[512];
        int rc;
        while ((rc = qkOpenFile(o.fileName, &f, path, sizeof path, 0)) == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (rc != 1)
            block.status = QK_FS_NOT_OPENED;
        else if (flags & QK_OPEN_LOAD)
        {
            // Whole file into memory.
            uint64_t size = 0;
            if (fseeko(f, 0, SEEK_END) == 0)
                size = uint64_t(ftello(f));
            fseeko(f, 0, SEEK_SET);
            // An empty file, or one larger than QK_PAK_MAX_LOADED_PART, fails. A caller's buffer
            // must hold the whole file; without one, a 16-aligned buffer is allocated, handed to
            // the event as data, and freed again only if the read comes up short.
            if (size == 0 || size > QK_PAK_MAX_LOADED_PART)
                block.status = QK_FS_READ_FAILED;
            else
            {
                uint8_t* dst = o.buffer;
                if (dst && o.bufferSize < size)
                    block.status = QK_FS_NO_DESTINATION;
                else if (!dst && !(dst = static_cast<uint8_t*>(qkAllocAligned(size, 16))))
                    block.status = QK_FS_NO_DESTINATION;
                else if (std::fread(dst, 1, size_t(size), f) != size)
                {
                    block.status = QK_FS_READ_FAILED;
                    if (!o.buffer)
                        qkFreeAligned(dst);
                }
                else
                {
                    g_readBytes += size;
                    block.data = dst;
                    block.value = o.value;
                }
            }
            std::fclose(f);
        }
        else
        {
            // QK_OPEN_PEEK16 fails the open for a file shorter than 16 bytes and then rewinds; the
            // open file goes to the event in block.file.
            if (flags & QK_OPEN_PEEK16)
            {
                uint8_t peek[16];
                if (std::fread(peek, 1, 16, f) != 16)
                    block.status = QK_FS_READ_FAILED;
                std::rewind(f);
            }
            block.file = f;
        }
    }
    // Without an event name nobody takes the opened file, so it is closed here.
    if (o.eventName[0])
        qkRaiseFileEvent(o.eventName, text, block);
    else if (block.file && (flags & QK_OPEN_PACKAGE) == 0)
        std::fclose(block.file);
}

// Serves opens until the queue is empty and answers whether it served any. g_lock is not held
// during ServeOpen, so other threads can queue or cancel opens meanwhile.
bool ServeOpenQueue()
{
    bool did = false;
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (g_openCount == 0)
                return did;
            g_openBusy = true;
        }
        // Entry 0 stays put while it is served: new opens are appended behind it.
        ServeOpen(g_open[0]);
        std::lock_guard<std::mutex> lock(g_lock);
        // The fields are copied one by one because the atomic members make OpenRequest
        // unassignable as a whole.
        for (int i = 1; i < g_openCount; ++i)
        {
            OpenRequest& dst = g_open[i - 1];
            OpenRequest& src = g_open[i];
            std::memcpy(dst.fileName, src.fileName, sizeof dst.fileName);
            std::memcpy(dst.eventName, src.eventName, sizeof dst.eventName);
            dst.value = src.value;
            dst.flags = src.flags.load();
            dst.cancel = src.cancel.load();
            dst.container = src.container;
            dst.buffer = src.buffer;
            dst.bufferSize = src.bufferSize;
            dst.desc = src.desc;
        }
        g_openCount--;
        g_openBusy = false;
        did = true;
    }
}

// For each slot with no current request, starts the first not-yet-started request on it in queue
// order and sets its first step. Answers true if any request started.
bool StartRequests()
{
    std::lock_guard<std::mutex> lock(g_lock);
    bool did = false;
    for (FileRequest* r : g_active)
    {
        StreamSlot& s = g_slots[r->slot];
        if (r->started || s.current)
            continue;
        s.current = r;
        r->started = true;
        // A read with QK_FR_START_AT_ONCE skips the open, size, seek and destination checks and
        // reads from the file's current position.
        if (r->kind == 1)
        {
            r->step = 9;
            r->cursor = r->package ? r->package->deferred : nullptr;
        }
        else if (r->kind == 2)
            r->step = 7;
        else if (r->flags & QK_FR_WRITE)
            r->step = 5;
        else
            r->step = (r->flags & QK_FR_START_AT_ONCE) ? 4 : 0;
        did = true;
    }
    return did;
}

// Steps one request; answers true when it made progress.
bool StepRequest(StreamSlot& s, FileRequest* r)
{
    // This check runs before every step, so a flagged request ends at its next turn and raises
    // QK_FS_CANCELLED.
    if (r->flags & QK_FR_CANCEL)
    {
        Complete(r, QK_FS_CANCELLED, true);
        return true;
    }
    switch (r->step)
    {
    case 0: // open
        // A file given by the caller is used as it is, unless QK_FR_REOPEN asks for the name to be
        // opened again.
        if (!r->file || (r->flags & QK_FR_REOPEN))
        {
            if (r->file)
                std::fclose(r->file);
            r->file = nullptr;
            int rc = qkOpenFile(r->fileName, &r->file, nullptr, 0, 0);
            if (rc == 2)
                return false;
            if (rc != 1)
            {
                Complete(r, QK_FS_NOT_OPENED, true);
                return true;
            }
        }
        r->step = 1;
        return true;
    case 1: // size
        // A byte count of 0 means read to the end: with a 1000-byte file and position 200,
        // byteCount becomes 800 and total 1000. The file position is restored afterwards. An empty
        // file, or a position at or past the end, fails.
        if (r->byteCount == 0)
        {
            off_t here = ftello(r->file);
            off_t end = (fseeko(r->file, 0, SEEK_END) == 0) ? ftello(r->file) : -1;
            fseeko(r->file, here, SEEK_SET);
            uint64_t start = r->position > 0 ? uint64_t(r->position) : 0;
            if (end <= 0 || uint64_t(end) <= start)
            {
                Complete(r, QK_FS_READ_FAILED, true);
                return true;
            }
            r->byteCount = uint64_t(end) - start;
            r->total = uint64_t(end);
        }
        r->step = 2;
        return true;
    case 2: // seek
        if (fseeko(r->file, off_t(r->position > 0 ? r->position : 0), SEEK_SET) != 0)
        {
            Complete(r, QK_FS_READ_FAILED, true);
            return true;
        }
        r->step = 3;
        return true;
    case 3: // destination
        // A missing destination, or one smaller than byteCount without QK_FR_NO_SIZE_CHECK, fails
        // before any byte is read.
        if (!r->destination || (!(r->flags & QK_FR_NO_SIZE_CHECK) && r->destinationSize < r->byteCount))
        {
            Complete(r, QK_FS_NO_DESTINATION, true);
            return true;
        }
        r->step = 4;
        return true;
    case 4: // read a piece
    {
        uint64_t left = r->byteCount - r->done;
        // Reads one piece per turn, at most the slot's bufferSize: 0x50000 bytes on a 0x20000 slot
        // take three turns of 0x20000, 0x20000 and 0x10000. A short piece ends the request as
        // failed.
        uint64_t piece = std::min<uint64_t>(left, s.bufferSize);
        size_t got = piece ? std::fread(r->destination + r->done, 1, size_t(piece), r->file) : 0;
        r->done += got;
        s.moved += got;
        if (r->flags & QK_FR_COUNT_BYTES)
            g_readBytes += got;
        if (got != piece)
            Complete(r, QK_FS_READ_FAILED, true);
        else if (r->done == r->byteCount)
            Complete(r, QK_FS_DONE, true);
        return true;
    }
    case 5: // write a piece
    {
        // The seek happens only before the first piece; a negative position writes at the file's
        // current position.
        if (r->done == 0 && r->position >= 0 && fseeko(r->file, off_t(r->position), SEEK_SET) != 0)
        {
            Complete(r, QK_FS_READ_FAILED, true);
            return true;
        }
        uint64_t left = r->byteCount - r->done;
        // Slots whose writeChunk is 0 write everything that is left in one call.
        uint64_t piece = s.writeChunk ? std::min<uint64_t>(left, s.writeChunk) : left;
        size_t put =
            piece ? std::fwrite(static_cast<const uint8_t*>(r->source) + r->done, 1, size_t(piece), r->file)
                  : 0;
        r->done += put;
        s.moved += put;
        if (put != piece)
            Complete(r, r->done ? QK_FS_WRITE_FAILED : QK_FS_READ_FAILED, true);
        else if (r->done == r->byteCount)
        {
            // Flushed before completing, so the bytes have left the stream's buffer by the time
            // the event fires.
            std::fflush(r->file);
            Complete(r, QK_FS_DONE, true);
        }
        return true;
    }
    case 7: // one entry of a package load
    {
        // A positive answer means more entries remain. Otherwise 0 completes with QK_PAK_OK, and a
        // negative answer completes with its negated status.
        int more = qkPackageLoadStep(r->load, &r->flags);
        if (more > 0)
            return true;
        Complete(r, more < 0 ? -more : QK_PAK_OK, true);
        return true;
    }
    case 9: // streamed part of a package, one deferred record per turn
    {
        // Clearing file stops Complete from closing the package's file.
        r->file = nullptr; // the package keeps its file
        if (!r->cursor)
        {
            Complete(r, QK_PAK_OK, true);
            return true;
        }
        int status = qkReadStreamedRecord(r->package, r->cursor, &r->flags);
        // Handles one deferred record per turn; a null cursor at the next turn completes the
        // request.
        r->cursor = r->cursor->next;
        if (status != QK_PAK_OK)
            Complete(r, status, true);
        return true;
    }
    default:
        return false;
    }
}

// Steps each slot's current request once, starting one slot further along on each call so that no
// slot always goes first. The step runs outside g_lock so file I/O does not hold up queueing.
bool RotateStreams()
{
    bool any = false;
    int start = g_rotate;
    g_rotate = (g_rotate + 1) % QK_FS_SLOTS;
    for (int k = 0; k < QK_FS_SLOTS; ++k)
    {
        StreamSlot& s = g_slots[(start + k) % QK_FS_SLOTS];
        FileRequest* r;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            r = s.current;
        }
        if (r && StepRequest(s, r))
            any = true;
    }
    return any;
}

// The thread function: serve opens, start requests, step the slots; idle when nothing moved.
int32_t BackgroundThread(ThreadContext*, void*)
{
    // Answers QK_THREAD_LEAVE once stopping, QK_THREAD_AGAIN after any progress, and
    // QK_THREAD_IDLE otherwise.
    t_onBackgroundThread = true;
    if (g_stop)
        return QK_THREAD_LEAVE;
    bool did = ServeOpenQueue();
    did |= StartRequests();
    did |= RotateStreams();
    return did ? QK_THREAD_AGAIN : QK_THREAD_IDLE;
}
} // namespace

// ---- events ----

static void BridgeCallback(const char* eventName, const char* text, const void* block, void* user)
{
    // The event's block is the QkFileCompletion passed by qkRaiseFileEvent. A null block gives a
    // zeroed completion and a null text gives an empty string.
    auto* bridge = static_cast<FileEventBridge*>(user);
    QkFileCompletion empty{};
    bridge->fn(eventName, text ? text : "", block ? *static_cast<const QkFileCompletion*>(block) : empty,
               bridge->user);
}

int qkAddFileEventClient(const char* eventName, QkFileEventFn fn, void* user)
{
    // Each call adds its own bridge and takes one registration of the event, so adding the same
    // triple twice needs two removals. Names of QK_EVENT_NAME_SIZE characters or more are refused
    // so the stored name matches the registered one.
    if (!eventName || !fn || std::strlen(eventName) >= QK_EVENT_NAME_SIZE)
        return 0;
    auto* bridge = new (std::nothrow) FileEventBridge{};
    if (!bridge)
        return 0;
    CopyName(bridge->name, sizeof bridge->name, eventName);
    bridge->fn = fn;
    bridge->user = user;
    if (!qkRegisterEvent(eventName) ||
        !(bridge->client = qkAddEventClientCallback(eventName, BridgeCallback, bridge, 1)))
    {
        qkUnregisterEvent(eventName);
        delete bridge;
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_eventLock);
    g_clients.push_back(bridge);
    return 1;
}

static void RemoveBridge(FileEventBridge* bridge)
{
    // Removes the event client, drops the registration the bridge took, then frees the bridge.
    qkRemoveEventClient(&bridge->client);
    qkUnregisterEvent(bridge->name);
    delete bridge;
}

// Removes the first bridge that matches name, function and user. It is taken off the list under
// g_eventLock and torn down afterwards, because tearing down takes the event lock.
void qkRemoveFileEventClient(const char* eventName, QkFileEventFn fn, void* user)
{
    FileEventBridge* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_eventLock);
        for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
            if (std::strcmp((*it)->name, eventName ? eventName : "") == 0 && (*it)->fn == fn &&
                (*it)->user == user)
            {
                found = *it;
                g_clients.erase(it);
                break;
            }
    }
    if (found)
        RemoveBridge(found);
}

// Callbacks run before this returns, so passing the address of block is enough.
void qkRaiseFileEvent(const char* eventName, const char* text, const QkFileCompletion& block)
{
    if (eventName && *eventName)
        qkGenerateEvent(eventName, text, &block, 1);
}

// ---- start-up and shut-down ----

int qkInitFileSystem()
{
    // Creates the pool and the slots, registers "_DiskError" and starts the background thread; a
    // call while already running answers 1 at once. g_lock is held until return, so the thread's
    // first pass waits for it.
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_running)
        return 1;
    g_pool = new (std::nothrow) FileRequest[QK_FS_REQUESTS]();
    if (!g_pool)
        return 0;
    g_active.clear();
    g_active.reserve(QK_FS_REQUESTS);
    g_openCount = 0;
    for (int i = 0; i < QK_FS_SLOTS; ++i)
    {
        StreamSlot& s = g_slots[i];
        s = StreamSlot{};
        // Slot 0 is "DATA", with 0x40000-byte read pieces and write chunks. Slots 1 and 2 are
        // "AUDIO1" and "AUDIO2", and later slots are "AUDIOPRIMING" numbered from 1; these use
        // 0x20000-byte reads and write everything at once.
        if (i == 0)
        {
            CopyName(s.name, sizeof s.name, "DATA");
            s.bufferSize = 0x40000;
            s.writeChunk = 0x40000;
        }
        else
        {
            std::snprintf(s.name, sizeof s.name, i <= 2 ? "AUDIO%d" : "AUDIOPRIMING%d", i <= 2 ? i : i - 2);
            s.bufferSize = 0x20000;
        }
    }
    g_stop = false;
    qkRegisterEvent("_DiskError");
    g_running = true; // before the thread runs: queueing checks it
    if (!qkThreadsInitialised())
        qkLog("qkInitFileSystem: the thread table is not up\n");
    g_thread = qkCreateThread(BackgroundThread, nullptr, 0, 0, "qBkgThread", QK_THREAD_GROUP_DEFAULT,
                              QK_THREAD_MODE_BOTH, -1, nullptr);
    // On failure the registration, the running flag and the pool are undone, so a later call can
    // try again.
    if (!g_thread)
    {
        qkUnregisterEvent("_DiskError");
        g_running = false;
        delete[] g_pool;
        g_pool = nullptr;
        qkLog("qkInitFileSystem: the background thread could not be started\n");
        return 0;
    }
    return 1;
}

void qkStopBackgroundThread()
{
    {
        // The stop flag is set under g_lock, and the thread record is swapped out before stopping
        // so that Wake no longer reaches the thread.
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_running)
            return;
        g_stop = true;
    }
    ThreadRecord* thread = g_thread.exchange(nullptr);
    qkStopThread(&thread, 1, 1);
    std::lock_guard<std::mutex> lock(g_lock);
    // Requests left in g_active are dropped without events: plain requests' files are closed and
    // package loads released. Queued opens stay until qkShutdownFileSystem clears them.
    for (FileRequest* r : g_active)
    {
        if (r->file && r->kind == 0)
            std::fclose(r->file);
        if (r->kind == 2)
            DropLoad(r);
        r->state = 0;
    }
    // Swapping with an empty vector frees the storage, which clear would keep.
    std::vector<FileRequest*>().swap(g_active); // reserved again at the next start
    for (StreamSlot& s : g_slots)
        s.current = nullptr, s.requests = 0;
    delete[] g_pool;
    g_pool = nullptr;
    g_running = false;
}

void qkShutdownFileSystem()
{
    // Read before stopping, so "_DiskError" is unregistered only when a start registered it.
    bool wasRunning = g_running;
    qkStopBackgroundThread();
    if (wasRunning)
        qkUnregisterEvent("_DiskError");
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_openCount = 0;
    }
    std::vector<FileEventBridge*> clients;
    {
        std::lock_guard<std::mutex> elock(g_eventLock);
        clients.swap(g_clients);
    }
    // Each bridge is removed outside g_eventLock, as in qkRemoveFileEventClient.
    for (FileEventBridge* b : clients)
        RemoveBridge(b);
    // The paths' storage goes back before the heaps close; the next start sets them again.
    std::lock_guard<std::mutex> lock(g_pathLock);
    std::vector<std::string>().swap(g_searchPaths);
    std::string("./").swap(g_basePath);
}

bool qkFileSystemRunning()
{
    return g_running;
}

// ---- paths ----

void qkSetBasePath(int mode)
{
    // Mode 1 uses the working directory when it is shorter than 259 characters. Otherwise the base
    // is the executable's folder, read from the /proc/self/exe link, so "/opt/app/bin/run" gives
    // "/opt/app/bin/". Without a usable link the base is ".".
    char buf[4096];
    if (mode == 1 && getcwd(buf, sizeof buf) && std::strlen(buf) < 259)
    {
        qkSetBasePathTo(buf);
        return;
    }
    // The executable's folder.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    char* slash = nullptr;
    if (n > 0)
    {
        buf[n] = 0;
        slash = std::strrchr(buf, '/');
    }
    if (!slash)
    {
        qkSetBasePathTo(".");
        return;
    }
    *slash = 0;
    qkSetBasePathTo(buf);
}

// A null or empty path gives "./".
void qkSetBasePathTo(const char* path)
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_basePath = WithSlash(path && *path ? path : ".");
}

const char* qkGetBasePath()
{
    // Each thread gets its own copy, so the pointer stays valid even if another thread changes the
    // path, until this thread calls again.
    thread_local std::string copy;
    std::lock_guard<std::mutex> lock(g_pathLock);
    copy = g_basePath;
    return copy.c_str();
}

// Refused when the path is null or when QK_FS_SEARCH_PATHS paths are already held; duplicates are
// kept.
int qkAddSearchPath(const char* path)
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    if (!path || g_searchPaths.size() >= QK_FS_SEARCH_PATHS)
    {
        qkLog("qkAddSearchPath: %s not added (%zu held)\n", path ? path : "(null)", g_searchPaths.size());
        return 0;
    }
    g_searchPaths.emplace_back(path);
    return 1;
}

void qkClearSearchPaths()
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    g_searchPaths.clear();
}

int qkSearchPathCount()
{
    std::lock_guard<std::mutex> lock(g_pathLock);
    return int(g_searchPaths.size());
}

bool qkPathIsAbsolute(const char* name)
{
    // A colon anywhere counts, so drive-letter names are treated as absolute.
    return name && (name[0] == '/' || name[0] == '\\' || std::strchr(name, ':') != nullptr);
}

// Backslashes become slashes. Absolute names and any component that is exactly ".." are refused,
// while "a..b" passes. The result must fit, with its terminator, in outSize.
bool qkSanitiseDataName(const char* name, char* out, size_t outSize)
{
    if (!name || !*name || !out || outSize == 0)
        return false;
    std::string s = name;
    for (char& c : s)
        if (c == '\\')
            c = '/';
    if (qkPathIsAbsolute(s.c_str()))
        return false;
    size_t start = 0;
    while (start <= s.size())
    {
        size_t slash = s.find('/', start);
        std::string part = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (s.size() + 1 > outSize)
        return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

// Answers 1 with *out open for reading, or 0 with *out null. When outPath is given, it receives
// the opened path.
int qkOpenFile(const char* name, FILE** out, char* outPath, size_t outPathSize, uint32_t flags)
{
    if (out)
        *out = nullptr;
    if (!name || !*name || !out)
        return 0;
    std::string base, matched;
    std::vector<std::string> search;
    {
        std::lock_guard<std::mutex> lock(g_pathLock);
        base = g_basePath;
        search = g_searchPaths;
    }
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    std::string path;
    FILE* f = nullptr;
    auto report = [&](const std::string& p)
    {
        if (outPath && outPathSize)
            std::snprintf(outPath, outPathSize, "%s", p.c_str());
    };
    // A user name that is absolute, or contains ".." anywhere, is opened exactly as given, with no
    // search.
    if (flags & QK_OPENF_USER_NAME)
    {
        // The user's own choice: as given first, then the data roots.
        if (qkPathIsAbsolute(n.c_str()) || n.find("..") != std::string::npos)
        {
            f = std::fopen(n.c_str(), "rb");
            if (f)
                report(n);
            *out = f;
            return f ? 1 : 0;
        }
    }
    // A name that already starts with the base path loses that prefix: with base "/game/",
    // "/game/maps/a.bin" becomes "maps/a.bin".
    if (n.compare(0, base.size(), base) == 0)
        n = n.substr(base.size());
    char rel[512];
    if (!qkSanitiseDataName(n.c_str(), rel, sizeof rel))
    {
        qkLog("qkOpenFile: %s refused: outside the data folders\n", name);
        return 0;
    }
    // The base path is tried first, then each search path in the order added. "." stands for the
    // base itself, and relative entries are taken under the base.
    if (OpenCaseInsensitive(base, rel, &f, &path))
    {
        *out = f;
        report(path);
        return 1;
    }
    for (const std::string& sp : search)
    {
        std::string root = sp == "." ? base : WithSlash(sp);
        if (!qkPathIsAbsolute(root.c_str()) && sp != ".")
            root = base + root;
        if (OpenCaseInsensitive(root, rel, &f, &path))
        {
            *out = f;
            // With QK_OPENF_REPORT_SEARCH_PATH, a search-path hit reports the search-path entry
            // instead of the full path.
            report((flags & QK_OPENF_REPORT_SEARCH_PATH) ? sp : path);
            return 1;
        }
    }
    return 0;
}

// ---- queueing ----

int qkQueueRead(const QkReadParams& p)
{
    // Queues a read on slot p.slot. The records exist only while the file system runs, so a
    // stopped system answers 0.
    if (p.slot < 0 || p.slot >= QK_FS_SLOTS)
        return 0;
    std::unique_lock<std::mutex> lock(g_lock);
    FileRequest* r = AllocRequestLocked(p.slot);
    if (!r)
    {
        qkLog("qkQueueRead: no free request for %s\n", p.fileName ? p.fileName : "(open file)");
        return 0;
    }
    if (p.fileName && *p.fileName)
        CopyName(r->fileName, sizeof r->fileName, p.fileName);
    else
        std::snprintf(r->fileName, sizeof r->fileName, "FP = 0x%llX", (unsigned long long)(uintptr_t)p.file);
    CopyName(r->eventName, sizeof r->eventName, p.eventName);
    r->value = p.value;
    r->destination = static_cast<uint8_t*>(p.destination);
    // The offset moves the destination and shrinks its size: a 0x1000-byte destination with offset
    // 0x400 leaves 0xC00, and an offset at or past the size leaves 0.
    if (r->destination)
        r->destination += p.destinationOffset;
    r->destinationSize =
        p.destinationSize > p.destinationOffset ? p.destinationSize - p.destinationOffset : 0;
    r->byteCount = p.byteCount;
    r->position = p.position < 0 ? 0 : p.position;
    r->file = p.file;
    // Callers cannot set the cancel, completing or write bits. QK_FR_NO_WAKE queues without
    // waking, so the thread finds the request on its next pass.
    r->flags = p.flags & ~uint32_t(QK_FR_CANCEL | QK_FR_COMPLETING | QK_FR_WRITE);
    lock.unlock();
    if (!(p.flags & QK_FR_NO_WAKE))
        Wake();
    return 1;
}

// A write always keeps the file open, so the file stays the caller's. Null data is allowed only
// with 0 bytes.
int qkQueueWrite(int slot, const void* data, FILE* file, int64_t position, uint64_t bytes, uint32_t flags,
                 const char* eventName, uintptr_t value)
{
    if (slot < 0 || slot >= QK_FS_SLOTS || !file || (!data && bytes))
        return 0;
    std::unique_lock<std::mutex> lock(g_lock);
    FileRequest* r = AllocRequestLocked(slot);
    if (!r)
        return 0;
    std::snprintf(r->fileName, sizeof r->fileName, "FP = 0x%llX", (unsigned long long)(uintptr_t)file);
    CopyName(r->eventName, sizeof r->eventName, eventName);
    r->source = data;
    r->file = file;
    r->position = position;
    r->byteCount = bytes;
    r->value = value;
    r->flags = (flags & ~uint32_t(QK_FR_CANCEL | QK_FR_COMPLETING)) | QK_FR_WRITE | QK_FR_KEEP_OPEN;
    lock.unlock();
    Wake();
    return 1;
}

static int QueueOpen(const char* name, const char* eventName, uintptr_t value, uint32_t flags,
                     QkPackage* container, uint8_t* buffer, uint64_t bufferSize,
                     const AllocDesc* desc = nullptr)
{
    // Refused when the file system is not running or the queue already holds QK_FS_OPEN_QUEUE
    // opens. Without desc, the package-data descriptor is used.
    if (!name)
        return 0;
    std::unique_lock<std::mutex> lock(g_lock);
    if (!g_running || g_openCount >= QK_FS_OPEN_QUEUE)
    {
        qkLog("qkQueueFileOpen: %s not queued\n", name);
        return 0;
    }
    OpenRequest& o = g_open[g_openCount++];
    CopyName(o.fileName, sizeof o.fileName, name);
    CopyName(o.eventName, sizeof o.eventName, eventName);
    o.value = value;
    o.flags = flags & ~uint32_t(QK_OPEN_CANCELLED);
    o.cancel = 0;
    o.container = container;
    o.buffer = buffer;
    o.bufferSize = bufferSize;
    o.desc = desc ? *desc : *qkAllocDesc(QK_AD_PACKAGE_DATA);
    lock.unlock();
    Wake();
    return 1;
}

int qkQueueFileOpen(const char* name, const char* eventName, uintptr_t value, uint32_t flags)
{
    // The package flag is cleared, so package loads are queued only through qkLoadPackage.
    return QueueOpen(name, eventName, value, flags & ~uint32_t(QK_OPEN_PACKAGE), nullptr, nullptr, 0);
}

// ".pc" is appended to name. With a container, the entry must exist at queue time and *outSize
// gets its unpacked size; otherwise *outSize stays 0.
int qkLoadPackage(QkPackage* container, const char* name, const char* eventName, uintptr_t value,
                  uint8_t* buffer, uint64_t bufferSize, bool userName, uint32_t* outSize, const AllocDesc* desc)
{
    if (!name)
        return 0;
    std::string file = std::string(name) + ".pc";
    if (outSize)
        *outSize = 0;
    if (container)
    {
        int index = qkFindPackageEntry(container, qkStrCrc32(file.c_str()));
        QkPakEntry e;
        if (index < 0 || !qkPackageEntry(container, uint32_t(index), &e))
        {
            qkLog("qkLoadPackage: %s is not in its container\n", file.c_str());
            return 0;
        }
        if (outSize)
            *outSize = e.unpackedSize;
    }
    return QueueOpen(file.c_str(), eventName, value,
                     QK_OPEN_LOAD | QK_OPEN_PACKAGE | (userName ? QK_OPEN_USER_NAME : 0u), container, buffer,
                     bufferSize, desc);
}

// Queued on slot 0, so it shares the "DATA" stream with package loads; the package's file must
// already be open.
int qkQueueStreamedPartRead(QkPackage* package, const char* eventName)
{
    if (!package || !package->file)
        return 0;
    std::unique_lock<std::mutex> lock(g_lock);
    FileRequest* r = AllocRequestLocked(0);
    if (!r)
        return 0;
    std::snprintf(r->fileName, sizeof r->fileName, "%s.pc", qkPackageName(package));
    CopyName(r->eventName, sizeof r->eventName, eventName);
    r->kind = 1;
    r->package = package;
    r->flags = QK_FR_CALLER_MEMORY | QK_FR_KEEP_OPEN;
    lock.unlock();
    Wake();
    return 1;
}

// ---- cancellation ----

static int CancelActive(bool (*match)(const FileRequest*, const void*), const void* key)
{
    struct Freed
    {
        char eventName[128];
        char text[256];
        QkFileCompletion block;
    };
    std::vector<Freed> freed;
    // Stays 1 when nothing matches and becomes 0 when a request is cancelled. A started request is
    // only flagged, and the thread finishes it at its next step; one already completing makes the
    // call answer 2 at once. Unstarted requests are freed here.
    int result = 1;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        std::vector<FileRequest*> victims;
        for (FileRequest* r : g_active)
        {
            if (!match(r, key))
                continue;
            if (r->started)
            {
                if (r->flags & QK_FR_COMPLETING)
                    return 2;
                r->flags |= QK_FR_CANCEL;
                result = 0;
            }
            else
                victims.push_back(r);
        }
        for (FileRequest* r : victims)
        {
            // Not started: any file is still the caller's.
            Freed f{};
            CopyName(f.eventName, sizeof f.eventName, r->eventName);
            CopyName(f.text, sizeof f.text, r->fileName);
            // Cancellation events are raised after g_lock is released, since their callbacks may
            // queue or cancel requests.
            f.block = {QK_FS_CANCELLED, 0, r->value, r->kind == 0 ? r->destination : nullptr, nullptr};
            freed.push_back(f);
            if (r->kind == 2)
                DropLoad(r);
            FreeRequestLocked(r);
            result = 0;
        }
    }
    for (const Freed& f : freed)
        if (f.eventName[0])
            qkRaiseFileEvent(f.eventName, f.text, f.block);
    return result;
}

static bool WaitOpenQueue(bool (*match)(const OpenRequest&, const void*), const void* key)
{
    // Marks matching queued opens as cancelled, then polls every 1 ms until the thread has served
    // them, each raising its QK_FS_CANCELLED event. It stops waiting when the thread is not
    // running, is stopping, or is the caller. Answers whether any open matched.
    bool any = false;
    std::unique_lock<std::mutex> lock(g_lock);
    for (int i = 0; i < g_openCount; ++i)
        if (match(g_open[i], key))
        {
            g_open[i].flags |= QK_OPEN_CANCELLED;
            g_open[i].cancel = QK_FR_CANCEL;
            any = true;
        }
    // Wait until the thread has taken every marked request.
    for (;;)
    {
        bool left = false;
        for (int i = 0; i < g_openCount; ++i)
            if ((g_open[i].flags & QK_OPEN_CANCELLED) && match(g_open[i], key))
                left = true;
        if (!left || !g_running || g_stop ||
            t_onBackgroundThread) // a completion callback cannot wait for itself
            break;
        lock.unlock();
        Wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    return any;
}

int qkCancelFileRequests(const char* eventName)
{
    if (!eventName)
        return 1;
    // Queued opens are cancelled first, then active requests with the same event name.
    WaitOpenQueue([](const OpenRequest& o, const void* k)
                  { return std::strcmp(o.eventName, (const char*)k) == 0; },
                  eventName);
    return CancelActive([](const FileRequest* r, const void* k)
                        { return std::strcmp(r->eventName, (const char*)k) == 0; },
                        eventName);
}

// Matches by owner value; answers 0 when any queued open matched, otherwise CancelActive's answer.
int qkCancelOwnerRequests(uintptr_t value)
{
    bool any = WaitOpenQueue([](const OpenRequest& o, const void* k)
                             { return o.value == *static_cast<const uintptr_t*>(k); },
                             &value);
    int r = CancelActive([](const FileRequest* q, const void* k)
                         { return q->value == *static_cast<const uintptr_t*>(k); },
                         &value);
    return any ? 0 : r;
}

// Wakes the thread only when work is queued and at least one slot has no current request.
void qkWakeBackgroundThread()
{
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        bool slotFree = false;
        for (const StreamSlot& slot : g_slots)
            slotFree |= slot.current == nullptr;
        wanted = (g_openCount > 0 || !g_active.empty()) && slotFree;
    }
    if (wanted)
        Wake();
}

int qkActiveRequestCount()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return int(g_active.size()) + g_openCount;
}

int qkQueuedOpenCount(bool cancelledOnly)
{
    std::lock_guard<std::mutex> lock(g_lock);
    int n = 0;
    for (int i = 0; i < g_openCount; ++i)
        if (!cancelledOnly || g_open[i].cancel.load())
            ++n;
    return n;
}

bool qkFileCopyCountersMatch(); // qkFileCopy.cpp

// Polls up to 100 times, 100 ms apart (about 10 seconds in all), until the copy counters match and
// no open or request is left. Answers 0 at once on the background thread, which would otherwise
// wait for itself.
int qkWaitFileSystemIdle()
{
    if (t_onBackgroundThread)
        return 0;
    for (int i = 0; i < 100; ++i)
    {
        if (qkFileCopyCountersMatch() && qkActiveRequestCount() == 0)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

uint64_t qkReadBytesCounter()
{
    return g_readBytes;
}

// ---- synchronous helpers ----

FILE* qkFileOpen(const char* name, const char* mode)
{
    // A relative name is taken under the base path, with no search paths and no case matching.
    if (!name || !mode)
        return nullptr;
    std::string path = name;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (!qkPathIsAbsolute(path.c_str()))
        path = std::string(qkGetBasePath()) + path;
    return std::fopen(path.c_str(), mode);
}

size_t qkFileRead(void* dst, size_t bytes, FILE* f)
{
    return (f && dst) ? std::fread(dst, 1, bytes, f) : 0;
}

size_t qkFileWrite(const void* src, size_t bytes, FILE* f)
{
    return (f && src) ? std::fwrite(src, 1, bytes, f) : 0;
}

void qkFileClose(FILE* f)
{
    if (f)
        std::fclose(f);
}

// Answers 1 when the file was removed, with a relative name taken under the base path.
int qkDeleteFile(const char* name)
{
    if (!name)
        return 0;
    std::string path = name;
    if (!qkPathIsAbsolute(path.c_str()))
        path = std::string(qkGetBasePath()) + path;
    return std::remove(path.c_str()) == 0 ? 1 : 0;
}
