// Host services of the process: message box, single-instance lock, host-tool embedding.
#pragma once

#include <cstdint>

// Writes "caption: text" to stderr, and shows a box when a real display is open.
void plMessageBox(const char* text, const char* caption);

// Takes an exclusive lock on a file of that name in $XDG_RUNTIME_DIR (else the temporary
// folder). Answers a lock handle >= 0, or -1 when another process holds it or it cannot be made.
// The name must be a plain file name (no '/', not "." or "..").
int plInstanceLockAcquire(const char* name);
void plInstanceLockRelease(int handle);
// The folder used for the lock files (for tests and logs).
const char* plInstanceLockFolder(char* out, int size);

// Putting the window inside another process's window, and sending it data, is not possible on
// this host. Both answer false.
bool plHostCanEmbed();
bool plSendHostData(uint64_t targetWindow, uint64_t senderWindow, uint32_t tag, const void* data,
                    uint32_t size);
