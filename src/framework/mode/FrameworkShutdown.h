// Quitting the framework: the shut-down mode at the top of the stack, made once.
#pragma once

class ModeStack;

// The stack the framework's modes run on (the application's).
ModeStack* GetFrameworkModeStack();
// When no "ShutdownMode" is on the stack (or queued), creates tarsktech::framework::mode::ShutdownMode at
// the top and lowers the display manager's pending starts once. Repeats are harmless.
void StartShutdown();
// The display manager's quit flag, then StartShutdown.
void FrameworkQuit();
// True when the display manager's quit flag or the kernel's quit request is set.
bool IsFrameworkQuitRequested();
