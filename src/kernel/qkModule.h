// The kernel module registry: callbacks other subsystems hook into the kernel's start, frame and shut-down.
#pragma once

#include <cstdint>

using ModuleCallback = int (*)(void* argument);

// Callback slots, in descriptor order.
enum : int
{
    QK_MODULE_INIT = 0,
    QK_MODULE_UNUSED = 1, // never called by the kernel
    QK_MODULE_PRE_UPDATE = 2,
    QK_MODULE_POST_UPDATE = 3, // also the tick of modules whose key has QK_MODULE_TICKED
    QK_MODULE_BEFORE_PRESENT = 4,
    QK_MODULE_AFTER_PRESENT = 5,
    QK_MODULE_RELEASE = 6,
    QK_MODULE_SHUTDOWN = 7,
    QK_MODULE_SLOTS = 8,
};

constexpr uint32_t QK_MODULE_ALL = 0xFFFFFF;
constexpr uint32_t QK_MODULE_TICKED = 0x200;

// Eight callbacks (null allowed) and the argument passed to each.
struct KernelModuleDesc
{
    ModuleCallback callbacks[QK_MODULE_SLOTS];
    void* argument;
};

struct KernelModule
{
    uint32_t key; // identity and flag mask; 0 for anonymous modules
    KernelModuleDesc desc;
    KernelModule* next;
};

// With a non-zero key already registered: fills only the empty words and answers 0.
// Otherwise a new record goes to the head of the list and 1 is answered. Main thread only.
int qkRegisterModule(uint32_t key, const KernelModuleDesc* desc);
int qkAddModule(const KernelModuleDesc* desc);
// Unlinks the first module with the key and calls its shutdown; frees it or clears its words.
int qkRemoveModule(uint32_t key, int free);
void qkInitModules();
// For every module sharing a bit with mask (all for QK_MODULE_ALL): the slot's callback.
// Answers the last callback's result, 0 when none ran.
int qkCallModuleCallbacks(uint32_t mask, int slot);
void qkShutdownModules();
// Runs the ticked modules' post-update when more than thresholdMs passed since the previous call.
void qkTickModules(double thresholdMs);
uint32_t qkCountModules();
KernelModule* qkFirstModule();

// The application core's anonymous module (an empty shutdown).
void RegisterAppCoreModule();
