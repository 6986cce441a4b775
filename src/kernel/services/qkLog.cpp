// Kernel log: filters, the five outputs with their write buffers, CRLF line ends and stamps.
#include "kernel/services/qkLog.h"

#include "kernel/qkMemory.h"
#include "kernel/qkString.h"
#include "kernel/services/qkFileSystem.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace
{

// Per-kind routing: a line passes when the verbose level is at least minimumLevel, is also copied
// to output secondary, and is copied there only when maskBit is set in the output mask.
struct KindInfo
{
    const char* prefix;
    int minimumLevel;
    int secondary; // output index, -1 none
    uint32_t maskBit;
    bool toNodeLog;
};

// Indexed by kind 0 to 8; with the default level 5, MESSAGE (minimum 5) passes while VERBOSE
// (minimum 6) is dropped, and the entry with minimum 0 passes at any level from 0 up.
const KindInfo kKinds[9] = {
    {"ERROR:", 1, QK_LOGFILE_ERROR, QK_LOGMASK_ERROR, true},
    {"[ASSERT FAILED]", 2, QK_LOGFILE_ERROR, QK_LOGMASK_ERROR, false},
    {"[ASSERT PRECONDITION FAILED]", 2, QK_LOGFILE_ERROR, QK_LOGMASK_ERROR, false},
    {"[ASSERT POSTCONDITION FAILED]", 2, QK_LOGFILE_ERROR, QK_LOGMASK_ERROR, false},
    {"IMPORTANT:", 3, QK_LOGFILE_WARNING, QK_LOGMASK_WARNING, true},
    {"WARNING:", 4, QK_LOGFILE_WARNING, QK_LOGMASK_WARNING, true},
    {"MESSAGE:", 5, QK_LOGFILE_MESSAGE, QK_LOGMASK_MESSAGE, true},
    {"", 0, -1, 0, true},
    {"VERBOSE:", 6, -1, 0, false},
};

// Entry i names output i: the folder, then the base name, then the suffix, so folder "logs/" with
// suffix "_PC_Master" gives "logs/debugLog_PC_Master.txt".
const char* const kFileFormats[5] = {"%sdebugLog%s.txt", "%smessageLog%s.txt", "%swarningLog%s.txt",
                                     "%serrorLog%s.txt", "%snodeLog%s.txt"};

// Floor of each output's write buffer: qkOpenLogOutput turns a request of 0, or anything below
// 4000, into 4000 bytes.
constexpr uint32_t kMinimumWriteBuffer = 4000;
constexpr size_t kBuiltInBuffer = 256;

// The static outputs and state are constant-initialised: logging works before any constructor.
LogOutput sOutputs[5];
// The output that every passing line reaches; secondary and node copies are skipped when they are
// this same output.
LogOutput* sMain = &sOutputs[QK_LOGFILE_DEBUG];
std::atomic<int> sLevel{5};
std::atomic<uint32_t> sChannelMask{0xFFFFFFFFu};
std::atomic<uint32_t> sVerboseFlags{1};
std::atomic<uint32_t> sOutputMask{0xF};
struct Triple
{
    int level;
    uint32_t mask;
    uint32_t flags;
};
// Saved settings for qkPushVerboseLevel, four deep; a fifth push still sets the new values but
// saves nothing, so its pop restores what the fourth push saved.
Triple sStack[4];
int sDepth = 0;
char sBuiltInBuffer[kBuiltInBuffer];
// Shared by every formatted line under the log lock; 256 built-in bytes until qkSetLogBufferSize
// installs a heap block, and longer text is cut by vsnprintf.
char* sFormatBuffer = sBuiltInBuffer;
size_t sFormatSize = kBuiltInBuffer;
bool sHeapBuffer = false;
// Taken even before initialisation, so early lines from several threads never share the buffer.
pthread_mutex_t sLogMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
std::atomic<int> sInitialised{0};
char sFolder[260];
bool sFolderSet = false;
std::atomic<uint32_t> sStartFlags{0};
void (*sConsoleEcho)(const char*) = nullptr;
void (*sCleanup)(int) = nullptr;
std::atomic<int> sStderrMirror{1};

AllocDesc debuggingDesc()
{
    return qkAllocDescs[QK_AD_DEBUGGING];
}

// The used count is reset even without a file, so buffered text with nowhere to go is dropped.
void flushBuffer(LogOutput* output)
{
    if (output->file && output->buffer && output->bufferUsed)
        fwrite(output->buffer, 1, output->bufferUsed, output->file);
    output->bufferUsed = 0;
}

// A piece that would overflow flushes the buffer first, keeping order, then is copied when shorter
// than the buffer or else written straight: with 3990 of 4000 bytes used, a 20-byte piece flushes
// then lands at offset 0, while a 5000-byte piece flushes then goes to the file directly.
void writePiece(LogOutput* output, const char* piece, size_t length)
{
    if (!output->file || length == 0)
        return;
    if (!output->buffer)
    {
        fwrite(piece, 1, length, output->file);
        return;
    }
    if (output->bufferUsed + length > output->bufferSize)
        flushBuffer(output);
    if (length < output->bufferSize)
    {
        memcpy(output->buffer + output->bufferUsed, piece, length);
        output->bufferUsed += uint32_t(length);
    }
    else
    {
        fwrite(piece, 1, length, output->file);
    }
}

// Each "\n" reaches the file as "\r\n"; the rest after the last one is written unchanged.
void writeText(LogOutput* output, const char* text)
{
    const char* start = text;
    for (const char* p = text; *p; ++p)
        if (*p == '\n')
        {
            writePiece(output, start, size_t(p - start));
            writePiece(output, "\r\n", 2);
            start = p + 1;
        }
    writePiece(output, start, strlen(start));
}

// Writes day/month/year hour:minute:second and a space, two digits each; the question-mark
// fallback is written as ?\? so no trigraph forms.
void writeStamp(char* stamp, size_t size)
{
    uint8_t now[6];
    if (qkGetLocalTime(now))
        snprintf(stamp, size, "%02d/%02d/%02d %02d:%02d:%02d ", now[3], now[4], now[5], now[2], now[1],
                 now[0]);
    else
        qkStrCopyN(stamp, "?\?/?\?/?\? ?\?:?\?:?\? ", size);
}

// A line passes when its channel shares a bit with the channel mask and the level reaches the
// kind's minimum; kinds outside 0 to 8 use minimum 0.
bool passes(int kind, uint32_t channel)
{
    if (!(channel & sChannelMask.load(std::memory_order_relaxed)))
        return false;
    int minimum = (kind >= 0 && kind <= 8) ? kKinds[kind].minimumLevel : 0;
    return sLevel.load(std::memory_order_relaxed) >= minimum;
}

// Blocks released once the log lock is dropped: the heaps log, so the log never waits on a heap.
struct PendingFrees
{
    void* blocks[16];
    int count = 0;
    void add(void* p)
    {
        if (p && count < 16)
            blocks[count++] = p;
    }
    void release()
    {
        for (int i = 0; i < count; ++i)
            qkFree(blocks[i], 0, nullptr, 0, 1);
        count = 0;
    }
};

// Flushes before closing so buffered text reaches the file; a closed main output hands that role
// back to the debug output. The buffer, and an allocated record, are only queued for freeing.
void closeOutputLocked(LogOutput* output, PendingFrees& frees)
{
    qkFlushLogOutput(output);
    if (sMain == output)
        sMain = &sOutputs[QK_LOGFILE_DEBUG];
    frees.add(output->buffer);
    output->buffer = nullptr;
    output->bufferSize = 0;
    output->bufferUsed = 0;
    if (output->file)
        fclose(output->file);
    output->file = nullptr;
    if (output->flags & QK_LOGOUT_ALLOCATED)
        frees.add(output);
}

} // namespace

void qkLockLog()
{
    pthread_mutex_lock(&sLogMutex);
}

void qkUnlockLog()
{
    pthread_mutex_unlock(&sLogMutex);
}

// Fills seconds, minutes, hours, day, month 1 to 12 and the year modulo 100; a failed conversion
// leaves zeroed fields, giving month 1 and year 0. Always answers 1.
int qkGetLocalTime(uint8_t out[6])
{
    time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        memset(&local, 0, sizeof(local));
    out[0] = uint8_t(local.tm_sec);
    out[1] = uint8_t(local.tm_min);
    out[2] = uint8_t(local.tm_hour);
    out[3] = uint8_t(local.tm_mday);
    out[4] = uint8_t(local.tm_mon + 1);
    out[5] = uint8_t((local.tm_year + 1900) % 100);
    return 1;
}

// Order per call: console echo (stamp, then text), stderr when this is the main output, then the
// file with CRLF line ends; an output with an empty file name gets no file writes.
void qkWriteLogOutput(LogOutput* output, const char* text)
{
    if (!output || !text)
        return;
    char stamp[32] = "";
    if (output->flags & QK_LOGOUT_STAMP)
        writeStamp(stamp, sizeof(stamp));
    if ((output->flags & QK_LOGOUT_CONSOLE) && sConsoleEcho)
    {
        if (stamp[0])
            sConsoleEcho(stamp);
        sConsoleEcho(text);
    }
    if (output == sMain && sStderrMirror.load(std::memory_order_relaxed))
        fputs(text, stderr);
    if (output->fileName[0])
    {
        if (stamp[0])
            writeText(output, stamp);
        writeText(output, text);
        // A line reaches its file when it ends, so a killed or hung process leaves what it logged.
        if ((output->flags & QK_LOGOUT_FLUSH_EACH) || strchr(text, '\n'))
            qkFlushLogOutput(output);
    }
}

// Builds an optional leading newline plus the kind's prefix, writes to the main output, then to
// the kind's secondary file when that differs from main and its mask bit is set, then to the node
// log for errors and IMPORTANT through plain kinds. The mutex is recursive, so callers holding the
// log lock may call in.
void qkLogWrite(int kind, uint32_t lineFlags, const char* text)
{
    qkLockLog();
    char prefix[160] = "";
    if (lineFlags & QK_LOGLINE_LEADING_NEWLINE)
        qkStrCopyN(prefix, "\n", sizeof(prefix));
    int secondary = -1;
    uint32_t maskBit = 0;
    if (kind >= 0 && kind <= 8 && kind != QK_LOG_PLAIN)
    {
        qkStrCatN(prefix, kKinds[kind].prefix, sizeof(prefix));
        secondary = kKinds[kind].secondary;
        maskBit = kKinds[kind].maskBit;
    }
    else
    {
        // This also drops a leading newline requested for plain lines.
        prefix[0] = 0;
        // Plain lines say their level in their text ("Module: ERROR - ..."); their level's file gets them.
        if (strstr(text, "ERROR - "))
            secondary = QK_LOGFILE_ERROR, maskBit = QK_LOGMASK_ERROR;
        else if (strstr(text, "WARNING - "))
            secondary = QK_LOGFILE_WARNING, maskBit = QK_LOGMASK_WARNING;
    }
    // A prefix of only the leading newline still counts, so it is written to each output the line
    // reaches.
    bool withPrefix = !(lineFlags & QK_LOGLINE_NO_PREFIX) && prefix[0];
    LogOutput* main = sMain;
    if (withPrefix)
        qkWriteLogOutput(main, prefix);
    qkWriteLogOutput(main, text);
    if (lineFlags & QK_LOGLINE_CROSS_PLATFORM_CHECK)
        qkWriteLogOutput(
            main,
            "[Use qkPush/PopVerboseLevel without QDVERBOSEFLAG_CROSSPLATFORMCHECKS to remove this assert]\n");
    if (main && (main->flags & QK_LOGOUT_FLUSH_ON_ASSERT) && kind >= QK_LOG_ASSERT &&
        kind <= QK_LOG_ASSERT_POST)
        qkFlushLogOutput(main);
    uint32_t outputMask = sOutputMask.load(std::memory_order_relaxed);
    if (secondary >= 0 && &sOutputs[secondary] != main && (outputMask & maskBit))
    {
        if (withPrefix)
            qkWriteLogOutput(&sOutputs[secondary], prefix);
        qkWriteLogOutput(&sOutputs[secondary], text);
    }
    LogOutput* node = &sOutputs[QK_LOGFILE_NODE];
    bool nodeKind = kind == QK_LOG_ERROR || (kind >= QK_LOG_IMPORTANT && kind <= QK_LOG_PLAIN);
    if (main != node && (outputMask & QK_LOGMASK_NODE_ENABLED) && nodeKind)
    {
        if (withPrefix)
            qkWriteLogOutput(node, prefix);
        qkWriteLogOutput(node, text);
    }
    qkUnlockLog();
}

// Filtering happens before the lock, so dropped lines cost no locking; formatting then uses the
// shared buffer under the lock, truncated to its size.
void qkLogPrint(int kind, uint32_t lineFlags, uint32_t channel, const char* format, ...)
{
    if (!passes(kind, channel))
        return;
    qkLockLog();
    va_list args;
    va_start(args, format);
    vsnprintf(sFormatBuffer, sFormatSize, format, args);
    va_end(args);
    qkLogWrite(kind, lineFlags, sFormatBuffer);
    qkUnlockLog();
}

// Formats "prefix: text" and ensures one trailing newline: prefix "Audio" with text "ready" gives
// "Audio: ready" plus a newline. Cross-platform check lines need that verbose flag; a muted line
// still answers 1 because it passed the filters.
int qkLogPrintPrefixed(int kind, uint32_t lineFlags, uint32_t channel, const char* prefix, const char* format,
                       ...)
{
    if (!passes(kind, channel))
        return 0;
    uint32_t verboseFlags = sVerboseFlags.load(std::memory_order_relaxed);
    if ((lineFlags & QK_LOGLINE_CROSS_PLATFORM_CHECK) && !(verboseFlags & QDVERBOSEFLAG_CROSSPLATFORMCHECKS))
        return 0;
    qkLockLog();
    size_t used = 0;
    sFormatBuffer[0] = 0;
    if (prefix)
    {
        qkStrCopyN(sFormatBuffer, prefix, sFormatSize);
        qkStrCatN(sFormatBuffer, ": ", sFormatSize);
        used = strlen(sFormatBuffer);
    }
    va_list args;
    va_start(args, format);
    if (used + 1 < sFormatSize)
        vsnprintf(sFormatBuffer + used, sFormatSize - used, format, args);
    va_end(args);
    size_t length = strlen(sFormatBuffer);
    if (length == 0 || sFormatBuffer[length - 1] != '\n')
    {
        if (length + 1 < sFormatSize)
        {
            sFormatBuffer[length] = '\n';
            sFormatBuffer[length + 1] = 0;
        }
        else
        {
            sFormatBuffer[sFormatSize - 2] = '\n'; // the buffer is full: the last character gives way
        }
    }
    if (!(verboseFlags & QK_VERBOSEFLAG_MUTE_PREFIXED))
        qkLogWrite(kind, lineFlags, sFormatBuffer);
    qkUnlockLog();
    return 1;
}

void qkAssertFailed(int kind, const char* file, int line, const char* expression)
{
    qkLogPrint(kind, 0, QK_LOG_CHANNEL_ENGINE, "%s(%d): %s\n", file, line, expression);
}

// --- Levels -------------------------------------------------------------------------------------

void qkSetVerboseLevel(int level, uint32_t mask, uint32_t flags)
{
    sLevel.store(level, std::memory_order_relaxed);
    sChannelMask.store(mask, std::memory_order_relaxed);
    sVerboseFlags.store(flags, std::memory_order_relaxed);
}

void qkPushVerboseLevel(int level, uint32_t mask, uint32_t flags)
{
    qkLockLog();
    if (sDepth < 4)
        sStack[sDepth++] = {sLevel.load(), sChannelMask.load(), sVerboseFlags.load()};
    qkSetVerboseLevel(level, mask, flags);
    qkUnlockLog();
}

void qkPopVerboseLevel()
{
    qkLockLog();
    if (sDepth > 0)
    {
        const Triple& saved = sStack[--sDepth];
        qkSetVerboseLevel(saved.level, saved.mask, saved.flags);
    }
    qkUnlockLog();
}

int qkGetVerboseLevel()
{
    return sLevel.load(std::memory_order_relaxed);
}

uint32_t qkGetChannelMask()
{
    return sChannelMask.load(std::memory_order_relaxed);
}

uint32_t qkGetVerboseFlags()
{
    return sVerboseFlags.load(std::memory_order_relaxed);
}

// The node log is turned on only when its allowed bit is already in the output mask.
void qkEnableNodeLog()
{
    uint32_t mask = sOutputMask.load();
    if (mask & QK_LOGMASK_NODE_ALLOWED)
        sOutputMask.fetch_or(QK_LOGMASK_NODE_ENABLED);
}

void qkDisableNodeLog()
{
    sOutputMask.fetch_and(~uint32_t(QK_LOGMASK_NODE_ENABLED));
}

uint32_t qkGetLogOutputMask()
{
    return sOutputMask.load(std::memory_order_relaxed);
}

void qkSetLogOutputMask(uint32_t mask)
{
    sOutputMask.store(mask, std::memory_order_relaxed);
}

// --- Outputs ------------------------------------------------------------------------------------

LogOutput* qkOpenLogOutput(LogOutput* output, const char* name, uint32_t flags, uint32_t bufferSize)
{
    // Memory first, outside the log lock.
    AllocDesc desc = debuggingDesc();
    // With a null output a record is allocated and marked QK_LOGOUT_ALLOCATED, so closing it later
    // frees the record too.
    bool allocated = false;
    if (!output)
    {
        output = static_cast<LogOutput*>(
            qkAllocate(sizeof(LogOutput), &desc, QK_KIND_RAW, 8, __FILE__, __LINE__, 0));
        if (!output)
            return nullptr;
        memset(output, 0, sizeof(*output));
        flags |= QK_LOGOUT_ALLOCATED;
        allocated = true;
    }
    uint32_t size = bufferSize > kMinimumWriteBuffer ? bufferSize : kMinimumWriteBuffer;
    char* buffer = static_cast<char*>(qkAllocate(size, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0));
    char fileName[sizeof(output->fileName)];
    qkStrCopyN(fileName, name ? name : "", sizeof(fileName));
    // QK_LOGOUT_CREATE truncates with "wb", otherwise text is appended; an empty name opens no
    // file, leaving the output to console echo and stderr.
    FILE* file = fileName[0] ? qkFileOpen(fileName, (flags & QK_LOGOUT_CREATE) ? "wb" : "ab") : nullptr;
    bool failed = fileName[0] && !file;
    qkLockLog();
    output->flags = flags;
    output->file = file;
    output->bufferUsed = 0;
    output->buffer = failed ? nullptr : buffer;
    output->bufferSize = output->buffer ? size : 0; // without a buffer, writes go straight to the file
    memcpy(output->fileName, fileName, sizeof(fileName));
    // On failure the record keeps its name and flags but no file and no buffer; after the lock the
    // prepared buffer, and a record allocated here, are freed and null is answered.
    if (failed)
        qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, "Unable to create: %s\n", fileName);
    qkUnlockLog();
    if (!failed)
        return output;
    qkFree(buffer, 0, nullptr, 0, 1);
    if (allocated)
        qkFree(output, 0, nullptr, 0, 1);
    return nullptr;
}

void qkFlushLogOutput(LogOutput* output)
{
    if (!output)
        return;
    qkLockLog();
    flushBuffer(output);
    if (output->file)
        fflush(output->file);
    qkUnlockLog();
}

void qkCloseLogOutput(LogOutput* output)
{
    if (!output)
        return;
    PendingFrees frees;
    qkLockLog();
    closeOutputLocked(output, frees);
    qkUnlockLog();
    frees.release();
}

LogOutput* qkGetLogOutput(int which)
{
    return (which >= 0 && which < 5) ? &sOutputs[which] : nullptr;
}

LogOutput* qkGetMainLogOutput()
{
    return sMain;
}

// Backslashes become slashes and a trailing slash is added when there is room, so logs\run becomes
// logs/run/. A null or empty folder clears the setting and qkOpenLogFiles falls back to the
// executable's folder.
void qkSetLogFolder(const char* folder)
{
    qkLockLog();
    sFolder[0] = 0;
    sFolderSet = folder && folder[0];
    if (sFolderSet)
    {
        qkStrCopyN(sFolder, folder, sizeof(sFolder));
        size_t length = strlen(sFolder);
        for (size_t i = 0; i < length; ++i)
            if (sFolder[i] == '\\')
                sFolder[i] = '/';
        if (sFolder[length - 1] != '/' && length + 1 < sizeof(sFolder))
        {
            sFolder[length] = '/';
            sFolder[length + 1] = 0;
        }
    }
    qkUnlockLog();
}

const char* qkGetLogFolder()
{
    return sFolder;
}

void qkSetLogStartFlags(uint32_t flags)
{
    sStartFlags.store(flags, std::memory_order_relaxed);
}

namespace
{
// Creates the folder and its missing parents, as mkdir -p does. 0 on success, else the errno.
int makeLogFolder(const char* folder)
{
    char path[260];
    qkStrCopyN(path, folder, sizeof(path));
    const size_t length = strlen(path);
    // Calls mkdir at each slash and at the end: for "a/b/" it makes "a", "a/b", then "a/b/" again,
    // whose EEXIST is accepted. Starting at 1 skips an empty name for a leading slash; the final
    // stat reports ENOTDIR when a file holds the name.
    for (size_t at = 1; at <= length; ++at)
    {
        if (at < length && path[at] != '/')
            continue;
        const char kept = path[at];
        path[at] = 0;
        if (mkdir(path, 0777) != 0 && errno != EEXIST)
            return errno;
        path[at] = kept;
    }
    struct stat info;
    if (stat(path, &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}
} // namespace

// Start flag 0x100 leaves outputs without files, 0x08 leaves them without files or flags, 0x4000
// adds the _PC_Master suffix and 0x200 echoes the debug output to the console. The lock is dropped
// before reopening because qkOpenLogOutput allocates and locks itself.
void qkOpenLogFiles()
{
    PendingFrees frees;
    qkLockLog();
    uint32_t startFlags = sStartFlags.load(std::memory_order_relaxed);
    char folder[260] = "";
    bool noFiles = (startFlags & 0x100) != 0;
    if (!noFiles)
    {
        if (sFolderSet)
        {
            qkStrCopyN(folder, sFolder, sizeof(folder));
        }
        else
        {
            // The executable's folder.
            char exe[260];
            // readlink does not terminate the text, hence the byte left for the terminator set
            // below; the name is then cut after its last slash.
            ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
            if (length > 0)
            {
                exe[length] = 0;
                if (char* slash = qkStrRChr(exe, '/'))
                    slash[1] = 0;
                qkStrCopyN(folder, exe, sizeof(folder));
            }
        }
    }
    const char* suffix = (startFlags & 0x4000) ? "_PC_Master" : "";
    for (int i = 0; i < 5; ++i)
        closeOutputLocked(&sOutputs[i], frees);
    // Only a folder set with qkSetLogFolder is created; the executable's folder is taken as
    // existing.
    const bool makeFolder = sFolderSet && !noFiles && !(startFlags & 0x08);
    qkUnlockLog();
    frees.release();
    // A folder named for the logs is made when missing; one that cannot be made leaves the logs without files.
    if (makeFolder && folder[0])
    {
        const int error = makeLogFolder(folder);
        if (error != 0)
        {
            qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, "Unable to create the log folder %s: %s\n", folder,
                       strerror(error));
            noFiles = true;
        }
    }
    for (int i = 0; i < 5; ++i)
    {
        char name[260] = "";
        uint32_t flags = QK_LOGOUT_CREATE | QK_LOGOUT_FLUSH_ON_ASSERT;
        if (i == QK_LOGFILE_DEBUG && (startFlags & 0x200))
            flags |= QK_LOGOUT_CONSOLE;
        if (startFlags & 0x08)
            flags = 0;
        else if (!noFiles)
            qkSnprintf(name, sizeof(name), kFileFormats[i], folder, suffix);
        qkOpenLogOutput(&sOutputs[i], name, flags, 0);
    }
    qkLockLog();
    // Main is set back to the debug output even when it pointed at an output outside the five.
    sMain = &sOutputs[QK_LOGFILE_DEBUG];
    qkUnlockLog();
}

// --- Life cycle ---------------------------------------------------------------------------------

void qkInitLog()
{
    sInitialised.store(1);
}

int qkLogInitialised()
{
    return sInitialised.load();
}

// Runs the cleanup hook with the process id under the lock, then closes the five outputs and
// clears their names so later writes to them reach no file; blocks are freed after unlocking.
void qkShutdownLog()
{
    if (!sInitialised.load())
        return;
    PendingFrees frees;
    qkLockLog();
    if (sCleanup)
        sCleanup(int(getpid()));
    for (int i = 0; i < 5; ++i)
        closeOutputLocked(&sOutputs[i], frees);
    for (LogOutput& output : sOutputs)
        output.fileName[0] = 0;
    sInitialised.store(0);
    qkUnlockLog();
    frees.release();
}

// A size of 0, or a failed allocation, returns to the 256-byte built-in buffer. The swap happens
// under the lock so no line is formatted into a block being freed, and the old heap block is freed
// after unlocking.
void qkSetLogBufferSize(uint32_t size)
{
    char* buffer = nullptr;
    if (size)
    {
        AllocDesc desc = debuggingDesc();
        buffer = static_cast<char*>(qkAllocate(size, &desc, QK_KIND_RAW, 0, __FILE__, __LINE__, 0));
        if (buffer)
            buffer[0] = 0;
    }
    qkLockLog();
    char* old = sHeapBuffer ? sFormatBuffer : nullptr;
    sFormatBuffer = buffer ? buffer : sBuiltInBuffer;
    sFormatSize = buffer ? size : kBuiltInBuffer;
    sHeapBuffer = buffer != nullptr;
    qkUnlockLog();
    qkFree(old, 0, nullptr, 0, 1);
}

void qkSetLogConsoleEcho(void (*echo)(const char* text))
{
    qkLockLog();
    sConsoleEcho = echo;
    qkUnlockLog();
}

void qkSetLogCleanupHook(void (*cleanup)(int processId))
{
    qkLockLog();
    sCleanup = cleanup;
    qkUnlockLog();
}

void qkSetLogStderrMirror(int on)
{
    sStderrMirror.store(on, std::memory_order_relaxed);
}
