// Host services of the process: message box, single-instance lock, host-tool embedding.
#pragma once

#include <cstdint>

// Writes "caption: text" to stderr, and shows a box when a real display is open.
void plMessageBox(const char* text, const char* caption);

// Takes an exclusive lock on a file of that name in the lock folder. Answers a lock handle >= 0, -1
// only when another process holds the lock, and -2 (with a line on stderr) when it cannot be taken for any
// other reason: a bad name (a plain file name is needed: no '/', not "." or ".."), no usable folder, a file
// that cannot be opened. A fallback folder is said on stderr too.
int plInstanceLockAcquire(const char* name);
// Negative handles are ignored.
void plInstanceLockRelease(int handle);
// The folder used for the lock files: $XDG_RUNTIME_DIR when it names a folder, else "korvo-<uid>" under
// $TMPDIR or /tmp, made private to the user when missing. Empty when there is none.
const char* plInstanceLockFolder(char* out, int size);

// Putting the window inside another process's window, and sending it data, is not possible on
// this host. Both answer false.
bool plHostCanEmbed();
bool plSendHostData(uint64_t targetWindow, uint64_t senderWindow, uint32_t tag, const void* data,
                    uint32_t size);
