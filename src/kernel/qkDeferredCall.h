// Deferred calls: frees (or callbacks) that run two flushes later, once the display no longer reads.
#pragma once

#include <cstdint>

// Return non-zero to have the pointer freed after the callback.
using QkDeferredCallback = int (*)(void* pointer, void* argument);

// 1 when queued. A null pointer gives 0. When the queue cannot grow, the call runs at once unless
// noImmediate is set (then the caller frees now). callback null means qkFree(pointer).
int qkDeferCall(void* pointer, QkDeferredCallback callback, void* argument, int noImmediate);
// Runs the calls queued two flushes ago (the display calls this once per frame through
// qkProcessDeferredCalls).
void qkFlushDeferredCalls();
void qkInitDeferredCalls();
// One flush, or with drain set, flushes until nothing is pending.
void qkProcessDeferredCalls(int drain);
// Entries queued and not yet run.
uint32_t qkGetPendingDeferredCalls();
