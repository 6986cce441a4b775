// The engine layers above the application core: the action registries, the resource layer and the
// package handler, handed to the application as hooks because the core cannot link them.
#include "game/engine/EngineLayers.h"
#include "game/engine/CollisionEventLink.h"
#include "game/engine/GameStockBodies.h"
#include "game/engine/GameStockEffects.h"
#include "game/engine/GameStockMedia.h"
#include "game/engine/GameTextVariables.h"
#include "game/engine/GameStockWorld.h"
#include "game/engine/RoomPortalTracking.h"
#include "game/engine/SimulationSectorLink.h"

#include "app/Application.h"
#include "app/ModeStack.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/BehaviourClasses.h"
#include "behaviours/BehaviourShapeServices.h"
#include "behaviours/CFBehaviourCondition.h"
#include "behaviours/CFBehaviourController.h"
#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "behaviours/CFBehaviourTrigger.h"
#include "behaviours/CFSimulationObject.h"
#include "game/engine/SimulationLinks.h"
#include "world/BehaviourTypeTable.h"
#include "behaviours/CFStateMachine.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/CFNodeReferencing.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "behaviours/RoomWorldHooks.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "effects/EffectClasses.h"
#include "kernel/qkKernel.h"
#include "physics/collision/CollisionPools.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "registry/ActionRegistry.h"
#include "registry/WorldSystem.h"
#include "registry/WorldSystemHooks.h"
#include "world/types/EngineTypes.h"
#include "render/ActorDraw.h"
#include "behaviours/CFBehaviourProp.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "render/DynamicContainers.h"
#include "render/RenderClasses.h"
#include "render/RendererFactory.h"
#include "render/lighting/LightingModule.h"
#include "render/lighting/LitOverlayList.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "runtime/resourcesystem/ResourceSystem.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/StartupWorld.h"
#include "scripting/lua/BehaviourLua.h"
#include "scripting/lua/ScriptOverlayPickLink.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/NodeMotion.h"
#include "world/ParamValueOps.h"
#include "world/PropertiesObject.h"
#include "world/Sector.h"
#include "world/SectorRenderArrays.h"
#include "world/TokenStream.h"
#include "world/WorldLightTable.h"
#include "world/WorldNodePools.h"
#include "world/WorldStockSeam.h"
#include "world/types/RenderStateBlock.h"
#include "world/WorldVisibleActors.h"

namespace
{
int StartCollisionPools(const KernelStartArgs*)
{
    return qCollisionPoolsInit(100, 128, 0, 1, nullptr) ? 1 : 0;
}

void CollisionPoolsFromWorldSettings(int32_t pages, int32_t perPage, int32_t prealloc, int32_t freeEmpty,
                                     int32_t)
{
    qCollisionPoolsInit(pages, perPage, prealloc, freeEmpty, nullptr);
}

// Once a frame for each sector, before the viewports: the projectors' shadow maps, then the environment
// maps' faces (which may show those shadows).
void SectorPreRender(CFMode_World* world, Sector* sector)
{
    RenderSectorShadowProjectors(world, sector);
    EnvironmentMapsPreRender(world, sector);
}

void StartWorldSystem()
{
    WorldSystemHooks collision = {};
    collision.collisionPoolsInit = CollisionPoolsFromWorldSettings;
    InstallWorldSystemHooks(collision);
    WorldInstallParamServices();
    WorldInstallResourceParamHooks();
    BehavioursInstallParamServices();
    WorldInstallEntityClassHooks();
    WorldInstallNodePoolHooks();
    WorldInstallStockSeam();
    WorldInstallSectorServices();
    WorldInstallVisibleActorNotify();
    WorldInstallNodeMotionHooks();
    WorldInstallLightTableHooks(); // the display manager's start makes the potential-light table
    WorldInstallFindNodeService();
    // The simulation world layer: the dynamics core's hooks, the package bracket and the sectors' link.
    qSimulationWorldLayerInstall();
    CFPackageHandler::SetDeferredRefreshHooks(qCollisionBeginDeferredRefresh, qCollisionEndDeferredRefresh);
    InstallSimulationSectorLink();
    InstallSimulationLinks();
    BehavioursInstallStockWorld();
    BehavioursInstallStateMachineServices();
    BehavioursInstallShapeServices();
    BehavioursInstallWorldSystemHooks();
    BehavioursInstallNodeHooks();     // after the stock seam: its node services take the place of the world's
    BehavioursInstallNodeServiceHooks();
    BehavioursInstallNodeReferencing();
    BehavioursInstallRoomHooks();
    InstallRoomPortalTracking();
    WorldInstallRenderStateBlocks();
    BehavioursInstallConditionServices();
    BehavioursInstallControllerServices();
    InstallGameStockMedia();
    InstallGameTextVariables();
    InstallGameStockWorld();
    InstallGameStockEffects();
    InstallGameStockBodies();
    BehavioursInstallTriggerServices();
    BehavioursInstallSimulationObjectHooks();
    BehavioursInstallSimulationServices();
    InstallCollisionEventPoster();
    InstallEngineTypeTable();         // registered by RegisterStockActions
    RegisterTypedResourceFactories(); // likewise
    SetPropertiesObjectHooks([](const uint8_t* d, uint32_t n) -> void* { return ReadPropertiesObject(d, n); },
                             ReleasePropertiesObject);
    InitWorldSystem();
    RegisterBehaviourClasses(); // the class table exists from here
    // Projectors and environment maps draw the world once a frame, before the viewports.
    SetEnvironmentFaceDrawer(EnvironmentMapDrawWorld);
    // A node drawn again in the render arrays prepares and lights again; its prop's actor comes up to date.
    const SectorRenderArrayHooks arrays = {nullptr, ResetNodeRenderState, BringPropActorUpToDate};
    SetSectorRenderArrayHooks(&arrays);
    CFMode_World::SetSectorPreRenderHook(SectorPreRender);
    RegisterEffectClasses();
    EffectsInstallPoolHooks();
    // Every renderer family's table, sized by "mmrf", before any renderer class registers.
    for (uint32_t family = 0; family < RENDERER_FAMILIES; ++family)
        RendererFactoryTables::Create(static_cast<RendererFamily>(family));
    RegisterRenderClasses();
    InstallActorDrawing();
    ActorSetFadeFunction(ActorModelDistanceFade);
    PropInstallViewFade();
    RegisterWorldModeClasses();
    tarsktech::lighting::RegisterLightingModule();
    tarsktech::lighting::InstallLitOverlayList(); // the lit 2D pass draws overlays through their renderables
    tarsktech::lua::InstallWorldScriptPass();
    tarsktech::lua::InstallScriptOverlayLink();
}

int CreatePackageHandler(ModeStack* stack)
{
    stack->SetContainerHooks([] { LockFormatContainers(), LockDynamicContainers(1); },
                             [] { UnlockFormatContainers(), UnlockDynamicContainers(1); });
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

void StartWorldFromOptions(uint32_t classHash, const char* name, const char* folder, int32_t mode)
{
    // Without a class named, the lit world mode (lighting off in the world draws as the plain mode).
    if (classHash == 0)
        classHash = qkNameHash("tarsktech::lighting::LitWorldMode");
    StartWorldMode(GetApplicationModeStack(), nullptr, classHash, name, folder, mode);
}

void StartFromOptions()
{
    SetWorldStartHook(StartWorldFromOptions);
    ApplyStartupOptions(GetApplicationModeStack());
}

void UnloadPackages()
{
    if (CFPackageHandler* handler = CFPackageHandler::Instance())
        handler->UnloadAll();
}

// The handler goes before the resource manager: the stereoscopy materials still release through it.
void ShutdownResources()
{
    ConnectPackageHandlerToModeStack(nullptr);
    ResourceSystemShutdown();
}

// The renderer's factory tables go with the world system that made them.
void ShutdownWorldAndRenderer()
{
    RemoveActorDrawing();
    ActorSetFadeFunction(nullptr);
    PropRemoveViewFade();
    SetEnvironmentFaceDrawer(nullptr);
    CFMode_World::SetSectorPreRenderHook(nullptr);
    WorldRemoveVisibleActorNotify();
    RendererFactoryTables::DestroyAll();
    ShutdownWorldSystem();
}

const EngineLayerHooks kEngineLayerHooks = {
    ResourceSystemStartup, StartWorldSystem,     RegisterStockActions,
    CreatePackageHandler,  PackageHandlerUpdate, StartFromOptions,
    ShutdownWorldAndRenderer, ShutdownResources, UnloadPackages,
};
} // namespace

const EngineLayerHooks* GetEngineLayerHooks()
{
    // The collision pools start and stop with the kernel, which is started after this is asked for.
    qkSetLayerHooks(QK_LAYER_COLLISION, {StartCollisionPools, qCollisionPoolsShutdown});
    return &kEngineLayerHooks;
}
