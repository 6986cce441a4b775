// The platform runner: the first engine code of the process; opens the window and calls main.
#pragma once

#include <cstdint>

using qkMainFunction = int (*)(void* argument);

// Starts the host window layer, creates the application window, pumps once, splits the command
// line (set beforehand with qkSetCommandLineArgs), calls main(argument), then cleans up.
// When the window cannot be made, shows a message box and never calls main; answers 0 then,
// else 1. main's own result is kept for qkGetRunnerResult.
int qkRunHal(qkMainFunction main, void* argument);
int qkGetRunnerResult();

// The process entry's start-up mutex: a lock on a file of that name in the runtime folder.
// Answers a handle >= 0, or -1 when another process holds it.
int qkStartupMutexCreate(const char* name);
void qkStartupMutexRelease(int handle);

// The desktop size; false (and 0 by 0) without a display.
bool qkGetDesktopSize(int32_t* width, int32_t* height);
