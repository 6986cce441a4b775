// Kernel log: kinds, channels and verbose levels over the five log outputs.
#pragma once

#include <cstdint>
#include <cstdio>

// Log kinds (index into the minimum-level table).
enum : int
{
    QK_LOG_ERROR = 0,
    QK_LOG_ASSERT = 1,
    QK_LOG_ASSERT_PRE = 2,
    QK_LOG_ASSERT_POST = 3,
    QK_LOG_IMPORTANT = 4,
    QK_LOG_WARNING = 5,
    QK_LOG_MESSAGE = 6,
    QK_LOG_PLAIN = 7,
    QK_LOG_VERBOSE = 8,
};

// The channel every engine line uses.
constexpr uint32_t QK_LOG_CHANNEL_ENGINE = 0x80000;

// Line flags.
enum : uint32_t
{
    QK_LOGLINE_NO_PREFIX = 0x01,
    QK_LOGLINE_CROSS_PLATFORM_CHECK = 0x04, // dropped unless QDVERBOSEFLAG_CROSSPLATFORMCHECKS
    QK_LOGLINE_LEADING_NEWLINE = 0x08,
};

// Verbose flags.
constexpr uint32_t QDVERBOSEFLAG_CROSSPLATFORMCHECKS = 0x1;
constexpr uint32_t QK_VERBOSEFLAG_MUTE_PREFIXED = 0x2;

// Output flags.
enum : uint32_t
{
    QK_LOGOUT_ALLOCATED = 0x01,
    QK_LOGOUT_CREATE = 0x04,  // "wb" instead of appending
    QK_LOGOUT_STAMP = 0x08,   // time stamp before every write
    QK_LOGOUT_CONSOLE = 0x10, // echo to the on-screen console
    QK_LOGOUT_FLUSH_EACH = 0x80,
    QK_LOGOUT_FLUSH_ON_ASSERT = 0x100,
};

// Output-mask bits.
enum : uint32_t
{
    QK_LOGMASK_MESSAGE = 0x1,
    QK_LOGMASK_WARNING = 0x2,
    QK_LOGMASK_ERROR = 0x4,
    QK_LOGMASK_NODE_ALLOWED = 0x8,
    QK_LOGMASK_NODE_ENABLED = 0x10,
};

// The five static outputs.
enum : int
{
    QK_LOGFILE_DEBUG = 0,
    QK_LOGFILE_MESSAGE = 1,
    QK_LOGFILE_WARNING = 2,
    QK_LOGFILE_ERROR = 3,
    QK_LOGFILE_NODE = 4,
};

struct LogOutput
{
    char fileName[256]; // empty: no file
    uint32_t flags;
    FILE* file;
    char* buffer;
    uint32_t bufferSize;
    uint32_t bufferUsed;
};

// Any thread may log; lines never interleave.
void qkLogPrint(int kind, uint32_t lineFlags, uint32_t channel, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Returns 1 when the line passed the filters. Writes prefix ": " text and always ends with "\n".
int qkLogPrintPrefixed(int kind, uint32_t lineFlags, uint32_t channel, const char* prefix, const char* format,
                       ...) __attribute__((format(printf, 5, 6)));
void qkLogWrite(int kind, uint32_t lineFlags, const char* text);
void qkWriteLogOutput(LogOutput* output, const char* text);

void qkSetVerboseLevel(int level, uint32_t mask, uint32_t flags);
// Four saved triples; pushes beyond four and pops below zero are ignored.
void qkPushVerboseLevel(int level, uint32_t mask, uint32_t flags);
void qkPopVerboseLevel();
int qkGetVerboseLevel();
uint32_t qkGetChannelMask();
uint32_t qkGetVerboseFlags();
void qkEnableNodeLog();
void qkDisableNodeLog();
uint32_t qkGetLogOutputMask();
void qkSetLogOutputMask(uint32_t mask);

// Prepares an output (allocates the record when output is null); opens the file when name is not
// empty. Null after logging "Unable to create: %s\n".
LogOutput* qkOpenLogOutput(LogOutput* output, const char* name, uint32_t flags, uint32_t bufferSize);
void qkFlushLogOutput(LogOutput* output);
void qkCloseLogOutput(LogOutput* output);
LogOutput* qkGetLogOutput(int which); // QK_LOGFILE_*
LogOutput* qkGetMainLogOutput();

// The folder of the five log files ("debuglogpath", or the save folder chosen at kernel start).
// Longer paths are cut to 259 characters; a missing trailing '/' is added when there is room.
void qkSetLogFolder(const char* folder);
const char* qkGetLogFolder();
// Kernel start-up flags the log reads: 0x08 outputs without files, 0x100 no files at all,
// 0x200 console echo of the debug log, 0x4000 the "_PC_Master" suffix.
void qkSetLogStartFlags(uint32_t flags);
// Opens "debugLog", "messageLog", "warningLog", "errorLog" and "nodeLog" and makes the first main.
void qkOpenLogFiles();

// Kernel start-up: the lock and the initialised flag. Shut-down closes the five outputs.
void qkInitLog();
void qkShutdownLog();
int qkLogInitialised();
// A heap formatting buffer of size bytes, or the built-in 256-byte one for 0.
void qkSetLogBufferSize(uint32_t size);
// The log lock (recursive); the crash report holds it while it appends to the main output.
void qkLockLog();
void qkUnlockLog();

// Six bytes: second, minute, hour, day, month, year modulo 100. Always succeeds.
int qkGetLocalTime(uint8_t out[6]);

// Hooks: the on-screen console echo and the debug-help clean-up run at shut-down.
void qkSetLogConsoleEcho(void (*echo)(const char* text));
void qkSetLogCleanupHook(void (*cleanup)(int processId));
// The main output's lines are mirrored to stderr as well as written to its file (on by default).
void qkSetLogStderrMirror(int on);

// The engine's own plain line (kind 7, channel 0x80000, no line flags).
#define qkLog(...) qkLogPrint(QK_LOG_PLAIN, 0, QK_LOG_CHANNEL_ENGINE, __VA_ARGS__)

void qkAssertFailed(int kind, const char* file, int line, const char* expression);
#if defined(KORVO_ASSERTS) && KORVO_ASSERTS
#define QK_ASSERT(condition)                                                                                 \
    ((condition) ? (void)0 : qkAssertFailed(QK_LOG_ASSERT, __FILE__, __LINE__, #condition))
#define QK_ASSERT_PRE(condition)                                                                             \
    ((condition) ? (void)0 : qkAssertFailed(QK_LOG_ASSERT_PRE, __FILE__, __LINE__, #condition))
#define QK_ASSERT_POST(condition)                                                                            \
    ((condition) ? (void)0 : qkAssertFailed(QK_LOG_ASSERT_POST, __FILE__, __LINE__, #condition))
#else
#define QK_ASSERT(condition) ((void)0)
#define QK_ASSERT_PRE(condition) ((void)0)
#define QK_ASSERT_POST(condition) ((void)0)
#endif
