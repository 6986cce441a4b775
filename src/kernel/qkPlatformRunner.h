// The platform runner: the first engine code of the process; opens the window and calls main.
#pragma once

using qkMainFunction = int (*)(void* argument);

// Starts the host window layer, creates the application window, pumps once, splits the command
// line (set beforehand with qkSetCommandLineArgs), calls main(argument), then cleans up.
// When the window cannot be made, shows a message box and never calls main; answers 0 then,
// else 1. main's own result is kept for qkGetRunnerResult.
int qkRunHal(qkMainFunction main, void* argument);
int qkGetRunnerResult();
