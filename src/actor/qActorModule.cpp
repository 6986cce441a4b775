// Start-up and shut-down of the actor runtime.
#include "actor/qActorModule.h"

#include "actor/qActorCamera.h"
#include "actor/qActorGraphResources.h"
#include "actor/qActorLights.h"
#include "actor/qActorModel.h"
#include "actor/qActorMorph.h"
#include "actor/qActorRender.h"
#include "actor/qAnimTree.h"
#include "display/qdTransform.h"
#include "kernel/qkKernel.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<bool> g_started{false};
uint8_t g_actionNodes[256];

int LayerInit(const KernelStartArgs*)
{
    return qActorModuleInit();
}
} // namespace

int qActorModuleInit()
{
    qActorResetLights();
    qActorResetRenderState();
    qActorSetMainThread();
    std::memset(g_actionNodes, 0, sizeof(g_actionNodes));
    qActorInstallHandlers();
    qAnimTreeInstallHandlers();
    qActorGraphInstallHandlers();
    qdSetCameraRecordApplier(qActorApplyCamera);
    g_started = true;
    return 1;
}

void qActorModuleShutdown()
{
    if (!g_started.exchange(false))
        return;
    qActorDestroyCamera(nullptr);
    qdSetCameraRecordApplier(nullptr);
    qActorDestroyAllLights();
    qActorReleaseShadowBuffer();
}

bool qActorModuleStarted()
{
    return g_started;
}

void qActorInstallKernelLayer()
{
    qkSetLayerHooks(QK_LAYER_ANIMATION, KernelLayerHooks{LayerInit, qActorModuleShutdown});
}

uint8_t* qActorActionNodeTable()
{
    return g_actionNodes;
}
