// The input layer as the kernel's input start-up layer, with the kernel's save folder.
#pragma once

struct KernelLayerHooks;

// init: takes the save folder from the kernel, then qiInit with the kernel's start flags;
// shutdown: qiShutdown.
KernelLayerHooks qiKernelLayerHooks();
// Installs those hooks as the kernel's input layer; call before the kernel starts.
void qiInstallKernelLayer();
