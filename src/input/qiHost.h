// What the input layer takes from its neighbours (clock, named events, display size), settable for tests.
#pragma once

#include <cstdint>

// Timer: ticks and ticks per second. The default is the kernel timer.
using QiTickSource = uint64_t (*)();
// Null restores the default. With a source, ticksPerSecond 0 is taken as 1000000.
void qiSetTickSource(QiTickSource source, uint64_t ticksPerSecond);
uint64_t qiGetTicks();
uint64_t qiTicksPerSecond();

// Named events: the kernel's event table unless hooks are set.
struct QiEventHooks
{
    int (*registerEvent)(const char* name); // 1 on success
    void (*unregisterEvent)(const char* name);
    void (*generateEvent)(const char* name, const char* parameter);
};
// Null clears the hooks. The layer copies the record.
void qiSetEventHooks(const QiEventHooks* hooks);
int qiHostRegisterEvent(const char* name);
void qiHostUnregisterEvent(const char* name);
void qiHostGenerateEvent(const char* name, const char* parameter);

// Display width and height that cursor positions are clamped to. The default asks the display
// layer, and the host layer for the window's client size while no display is open.
using QiDisplaySizeSource = void (*)(int32_t* width, int32_t* height);
void qiSetDisplaySizeSource(QiDisplaySizeSource source);
void qiGetDisplaySize(int32_t* width, int32_t* height);
