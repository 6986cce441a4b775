// Binds the kernel's own layers (heaps, log, timers, file system) to the start-up hooks.
#pragma once

// Installs the memory, log and file-system layer hooks and the kernel's service hooks (timers,
// message pump, deferred calls, scratch buffer, file threads, ring buffers). The display, input, animation
// and sound layers are set by the application with qkSetLayerHooks. Call before qkInit.
// useWorkingDirectory picks the base path: 1 the current directory, 0 the executable's folder.
void qkInstallKernelLayerHooks(int useWorkingDirectory);
