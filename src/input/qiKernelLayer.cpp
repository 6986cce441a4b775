// The input layer's start-up and shut-down as the kernel's input layer hooks.
#include "input/qiKernelLayer.h"

#include "input/qiStorage.h"
#include "input/qiSystem.h"
#include "kernel/qkKernel.h"

namespace
{
int StartInputLayer(const KernelStartArgs* args)
{
    qiStorageSetFolder(qkGetSavePath());
    return qiInit(args ? args->flags : 0);
}
} // namespace

KernelLayerHooks qiKernelLayerHooks()
{
    return KernelLayerHooks{StartInputLayer, qiShutdown};
}

void qiInstallKernelLayer()
{
    qkSetLayerHooks(QK_LAYER_INPUT, qiKernelLayerHooks());
}
