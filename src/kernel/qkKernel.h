// Kernel start-up and shut-down: the layers in their fixed order, undo on failure, and the per-frame update.
#pragma once

#include <cstdint>

// The three texts of the game's identity the kernel reads; the kernel keeps the pointers, so the
// texts (the game's identity record) outlive it.
struct KernelIdentity
{
    const char* studio;
    const char* title;
    const char* subtitle;
};

// What qkInit was given; every layer start sees it.
struct KernelStartArgs
{
    const KernelIdentity* identity;
    void* gameSettings;
    void* memoryBlock;
    uint64_t heapSize;
    uint64_t reservedSize;
    uint32_t flags; // the kernel init flags with 0x10 added
    uint32_t extra;
};

// Kernel init flags the kernel itself reads.
enum : uint32_t
{
    QK_INIT_ALWAYS = 0x10,
    QK_INIT_ALLOW_MULTIPLE = 0x800, // no single-instance check
};

// Layers started through hooks, in start order. The kernel links no layer above it: the
// application (or a test) fills the hooks; an empty hook starts nothing and succeeds.
enum KernelLayer : int
{
    QK_LAYER_MEMORY,
    QK_LAYER_COLLISION,
    QK_LAYER_LOG,
    QK_LAYER_FILESYSTEM,
    QK_LAYER_DISPLAY,
    QK_LAYER_INPUT,
    QK_LAYER_ANIMATION,
    QK_LAYER_SOUND,
    QK_LAYER_COUNT,
};

struct KernelLayerHooks
{
    int (*init)(const KernelStartArgs* args); // 1 on success
    void (*shutdown)();
};

// Per-frame and shut-down services of other layers; each may be null.
struct KernelServiceHooks
{
    void (*clearKeyEdges)();
    void (*pumpMessages)();
    void (*serviceFiles)(); // wake the background thread, released ring buffers, file copies
    void (*serviceAudio)(uint32_t clockMs);
    void (*measureTimers)();
    void (*allocScratchBuffer)();
    void (*freeScratchBuffer)();
    void (*setConsoleWindow)(int on);
    void (*drainDeferredCalls)();
    void (*stopFileThreads)();   // stream windows, background thread, released ring buffers
    void (*writeGraphicsInfo)(); // appended to the log when a device layer fails to start
    uint64_t (*ticksNow)();      // default: monotonic nanoseconds
    double (*ticksToMilliseconds)(uint64_t ticks);
};

void qkSetLayerHooks(KernelLayer layer, const KernelLayerHooks& hooks);
void qkSetServiceHooks(const KernelServiceHooks& hooks);
KernelServiceHooks qkGetServiceHooks();
void qkClearKernelHooks();

// Process exit codes the start sets.
constexpr int QK_EXIT_ALREADY_RUNNING = -1;
constexpr int QK_EXIT_START_FAILED = 1;

// 1 on success; 0 with the exit code set and everything it started undone, newest first.
int qkInit(const KernelIdentity* identity, void* gameSettings, void* memoryBlock, uint64_t heapSize,
           uint64_t reservedSize, uint32_t flags, uint32_t extra);
void qkShutdown();
int qkIsKernelStarted();
int qkGetExitCode();
// Set by the application when a later start-up step fails; each qkInit starts from 0.
void qkSetExitCode(int code);
uint32_t qkGetKernelFlags();
const KernelIdentity* qkGetIdentity();
void* qkGetGameSettings();
// "<data home>/<studio>/<title>/", empty before the start.
const char* qkGetSavePath();

// The save-storage query the framework installs: whether saves go to the hard disk (the
// default answer is yes).
void qkSetSaveStorageQuery(int (*query)());
int qkIsUsingHardDiskSave();

// Update flags.
enum : uint32_t
{
    QK_UPDATE_CLOCK = 0x1,
    QK_UPDATE_FILES = 0x8,  // pump messages and service files
    QK_UPDATE_AUDIO = 0x40, // advance the clock and service audio
};

// Modules' pre-update, the service step, modules' post-update.
void qkUpdate(uint32_t flags);
void qkServiceUpdate(uint32_t flags);
double qkGetKernelClockMs();

uint64_t qkKernelTicksNow();
double qkKernelTicksToMilliseconds(uint64_t ticks);

// Steps a process-wide counter and answers the new value; any thread.
uint32_t qkNextUniqueId();
