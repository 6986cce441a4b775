// Input layer start-up and shut-down, and the system events it owns by name.
#pragma once

#include <cstdint>

constexpr int QI_SYSTEM_EVENT_COUNT = 8;
// In registration order.
extern const char* const qiSystemEventNames[QI_SYSTEM_EVENT_COUNT];

// Called by the kernel's start-up after the display layer: devices and touch source, save
// storage, pad effects, then the system events. 1 on success; on failure nothing stays started.
int qiInit(uint32_t flags);
// Unregisters the events, destroys every input map, frees the save storage, releases the devices.
void qiShutdown();
int qiIsStarted();
