// The user's save folder and the single-instance lock file.
#pragma once

#include <cstddef>

// Builds "<data home>/<studio>/<title>/" ($XDG_DATA_HOME, else ~/.local/share) and creates the
// folders that are missing. Names are made safe as single path components. 1 on success.
int qkMakeSaveFolder(const char* studio, const char* title, char* out, size_t size);

// Takes an exclusive lock on "<runtime dir>/<title> <subtitle>.lock" ($XDG_RUNTIME_DIR when it names
// a folder, else /tmp with the user id in the name; a log line says so). Answers the open descriptor, -2
// when another process (or another open of the same file) holds the lock, -1 (logged) when the file
// cannot be opened or locked.
int qkLockSingleInstance(const char* title, const char* subtitle);
void qkUnlockSingleInstance(int descriptor);
