// Start-up options: the static option table, the kernel start-up settings and their parsing.
#pragma once

#include <cstdint>

enum class StartupOptionKind : uint8_t
{
    Int,
    Float,
    Text,
};

// One option: long and short name and a default of its kind.
struct StartupOption
{
    const char* longName;
    const char* shortName;
    StartupOptionKind kind;
    int32_t intDefault;
    float floatDefault;
    const char* textDefault; // may be null (no default text)
};

constexpr int STARTUP_OPTION_COUNT = 225;
extern const StartupOption g_StartupOptions[STARTUP_OPTION_COUNT];

// The option whose long or short name matches (case-insensitive), or null.
const StartupOption* FindStartupOption(const char* name);
// The configuration store's value for a table option (long name, then short name, then the
// table default). A name missing from the table reads as 0, 0.0 or null. A count option outside its
// range (ConfigStore::GetInt) is logged and reads as its default.
int32_t StartupOptionInt(const char* longName);
float StartupOptionFloat(const char* longName);
const char* StartupOptionString(const char* longName);

// Kernel init flags.
enum : uint32_t
{
    KERNEL_INIT_NON_EXCLUSIVE = 0x1,
    KERNEL_INIT_VERBOSE_RESOURCES = 0x2,
    KERNEL_INIT_MAXIMUM_HEAP = 0x4,
    KERNEL_INIT_NO_DEBUG_OUTPUT = 0x8,
    KERNEL_INIT_ALWAYS = 0x10,
    KERNEL_INIT_NO_DEBUG_LOG = 0x100,
    KERNEL_INIT_DEBUG_CONSOLE = 0x200,
    KERNEL_INIT_MULTIPLE_APPS = 0x800,
};

constexpr int DEBUG_LOG_PATH_SIZE = 260;
// The smallest "heapsize" (KB) accepted: below it the start-up's own tables do not fit.
constexpr int32_t STARTUP_MIN_HEAP_KB = 16384;
constexpr int STARTUP_ITEM_SIZE = 512;

// What the kernel start needs before the configuration store exists.
struct KernelStartupSettings
{
    int32_t heapSizeKB = 409600;
    bool heapSizeTooSmall = false; // "heapsize" asked for less than STARTUP_MIN_HEAP_KB: start-up stops
    int32_t heapSizeReserved = 0;
    uint32_t initFlags = 0x900;
    int32_t legacyAudio = 1;
    int32_t minMicDftFrequency = 0;
    int32_t dftHighestFrequency = 1300;
    int32_t maxParts = 0;
    int32_t maxSeqs = 0;
    int32_t maxVidInstances = 2;
    char debugLogPath[DEBUG_LOG_PATH_SIZE] = {};
    bool hasDebugLogPath = false;
    int32_t useWorkingDirectory = 0; // 1 when "useexehomedir" is 0
    int32_t closeDisabled = 0;
    int32_t resourceStreamWindowSize = 65536;
    int32_t resourceStreamMaxSharedResources = 1024;
    int32_t resourceStreamWindowAlignment = 128;
};

KernelStartupSettings* GetKernelStartupSettings();
void ResetKernelStartupSettings();

// Reads the settings from their options, builds the init flags, then applies every command-line
// item (qkGetCommandLine), and hands the resource-stream settings to the stream windows. Items of
// STARTUP_ITEM_SIZE characters or more are refused with a log line; empty pieces are ignored. A relative
// path option is taken from the working directory (ResolveCommandLinePath).
void ParseStartupOptions();
// One key and value; keys are compared case-insensitively with long and short names.
// Booleans are true for "TRUE" or "1". Unknown keys are ignored.
void ApplyStartupOption(const char* key, const char* value);

constexpr int SEARCH_PATH_COUNT = 32;
// Fills table with the "addsearchpath" values in order (at most SEARCH_PATH_COUNT); answers the count.
int ReadSearchPaths(const char* table[SEARCH_PATH_COUNT]);
