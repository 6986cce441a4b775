// The engine layers above the application core: the action registries, the resource layer and the
// package handler, handed to the application as hooks because the core cannot link them.
#include "game/EngineLayers.h"

#include "app/Application.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/BehaviourTypeTable.h"
#include "registry/ActionRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/types/EngineTypes.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/ResourceSystem.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/TokenStream.h"
#include "world/WorldNodePools.h"

namespace
{
void StartWorldSystem()
{
    WorldInstallParamServices();
    BehavioursInstallParamServices();
    WorldInstallEntityClassHooks();
    WorldInstallNodePoolHooks();
    BehavioursInstallWorldSystemHooks();
    InstallEngineTypeTable(); // registered by RegisterStockActions
    InitWorldSystem();
    RegisterWorldModeClasses();
}

int CreatePackageHandler(ModeStack* stack)
{
    RegisterResourceSystemClasses();
    if (!CreatePackageHandlerByName())
        return 0;
    ConnectPackageHandlerToModeStack(stack);
    LogPackageEvents(true);
    return 1;
}

void PackageHandlerUpdate()
{
    if (CFPackageHandler* handler = CFPackageHandler::Instance())
        handler->Update();
}

void StartFromOptions()
{
    RequestPackagesFromOptions();
}

void ShutdownResources()
{
    ConnectPackageHandlerToModeStack(nullptr);
    ResourceSystemShutdown();
}

const EngineLayerHooks kHooks = {
    ResourceSystemStartup, StartWorldSystem, RegisterStockActions, CreatePackageHandler,
    PackageHandlerUpdate,  StartFromOptions, ShutdownWorldSystem, ShutdownResources,
};
} // namespace

const EngineLayerHooks* GetEngineLayerHooks()
{
    return &kHooks;
}
