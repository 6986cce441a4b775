// Registration of the behaviour classes this layer builds.
#include "behaviours/BehaviourCollisionEvent.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "behaviours/BehaviourClasses.h"

#include "world/BehaviourKinds.h"
#include "world/CFBehaviour.h"
#include "behaviours/CFBehaviourCamera.h"
#include "behaviours/CFBehaviourFollowCamera.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFBehaviourLightMatrix.h"
#include "behaviours/CFBehaviourSecurityCamera.h"
#include "behaviours/CFBehaviourTrackingCamera.h"
#include "world/WorldFrame.h"
#include "world/WorldPreparation.h"
#include "behaviours/BehaviourControl.h"
#include "behaviours/CFBehaviourAnimGraph.h"
#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFBehaviourController.h"
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "behaviours/CFBehaviourDataTable.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourRefPoint.h"
#include "behaviours/CFNodeReferencing.h"
#include "behaviours/CFBehaviourSplashScreen.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/CFBehaviourSpriteBatches.h"
#include "behaviours/CFStateMachine.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/overlay/OverlayClasses.h"
#include "behaviours/CFBehaviourCellArray.h"
#include "behaviours/CFBehaviourCondition.h"
#include "behaviours/CFBehaviourDecalSystem.h"
#include "behaviours/CFBehaviourDynamicEnvironmentMap.h"
#include "behaviours/CFBehaviourPostProcessing.h"
#include "behaviours/CFBehaviourSkyBox.h"
#include "behaviours/CFBehaviourTileMesh.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "behaviours/CFBehaviourRollerBall.h"
#include "behaviours/CFBehaviourNavMesh.h"
#include "behaviours/CFBehaviourNodeRef.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/CFBehaviourTriggerPlane.h"
#include "behaviours/CFBehaviourTrigger.h"
#include "behaviours/CFBehaviourJoint.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "behaviours/CFBehaviourAudioEffectEmitter.h"
#include "behaviours/CFBehaviourAudioStreamEmitter.h"
#include "behaviours/CFBehaviourSoundEmitter.h"

namespace
{
// "user" nodes carry the plain base behaviour.
CFBehaviour* CreateUserBehaviour(CFWorldNode* node, const char*, void*, const AllocDesc* desc,
                                 const ClassFactoryEntry*)
{
    // The behaviour is constructed in place in memory from AllocateBehaviour; null when that
    // allocation fails.
    void* memory = AllocateBehaviour(uint32_t(sizeof(CFBehaviour)), uint32_t(alignof(CFBehaviour)), desc);
    return memory ? new (memory) CFBehaviour(node, BK_USER) : nullptr;
}

// Registers T with its own size and alignment and the generic CreateBehaviourOf<T> factory; true
// when the registry returns a record.
template <class T> bool RegisterOf(const char* name, uint32_t flags)
{
    return RegisterBehaviourClass(name, uint32_t(sizeof(T)), uint32_t(alignof(T)), flags,
                                  CreateBehaviourOf<T>) != nullptr;
}
} // namespace

// Registers every behaviour class. ok is combined with &= so one failure does not stop the later
// registrations, and the result is false if any of them failed.
bool RegisterBehaviourClasses()
{
    // Flags 1: the class's nodes draw.
    bool ok = RegisterBehaviourClass("CFBehaviour", uint32_t(sizeof(CFBehaviour)),
                                     uint32_t(alignof(CFBehaviour)), 0, CreateUserBehaviour) != nullptr;
    ok &= RegisterOf<CFBehaviourCamera>("CFBehaviourCamera", 1);
    ok &= RegisterOf<CFBehaviourFollowCamera>("CFBehaviourFollowCamera", 1);
    ok &= RegisterOf<CFBehaviourSecurityCamera>("CFBehaviourSecurityCamera", 1);
    ok &= RegisterOf<CFBehaviourTrackingCamera>("CFBehaviourTrackingCamera", 1);
    // The camera reader is installed right after the four camera classes are registered.
    SetCameraBehaviourReader(CameraOfCameraBehaviour);
    ok &= RegisterOf<CFBehaviourProp>("CFBehaviourProp", 1);
    ok &= RegisterOf<CFBehaviourTriggerPlane>("CFBehaviourTriggerPlane", 1);
    // Registrars that return a record are compared against nullptr; those that return bool are
    // combined directly.
    ok &= RegisterLightBehaviourClass() != nullptr;
    ok &= RegisterRefPointBehaviourClass() != nullptr;
    ok &= RegisterOf<CFBehaviourSpline>("CFBehaviourSpline", 1);
    // Flags 0: state-machine nodes do not draw.
    ok &= RegisterOf<CFStateMachine>("CFStateMachine", 0);
    ok &= RegisterSpriteBatchesBehaviourClass() != nullptr;
    ok &= RegisterDataTableBehaviourClass() != nullptr;
    ok &= RegisterControllerBehaviourClass() != nullptr;
    ok &= RegisterControlBehaviourClasses();
    ok &= RegisterNodeLogicBehaviourClasses();
    // The overlay classes come from their own namespace's registrar.
    ok &= tarsktech::overlay::RegisterOverlayBehaviourClasses();
    ok &= RegisterSplashAndTextHolderClasses() != nullptr;
    ok &= RegisterNodeServiceBehaviourClasses();
    ok &= RegisterNodeRefBehaviourClass() != nullptr;
    ok &= RegisterNodeReferencingClass() != nullptr;
    ok &= RegisterRoomBehaviourClass() != nullptr;
    ok &= RegisterPortalBehaviourClass() != nullptr;
    ok &= RegisterShadowMapBehaviourClasses();
    // Flags 0 as well: light-matrix nodes do not draw.
    ok &= RegisterOf<CFBehaviourLightMatrix>("CFBehaviourLightMatrix", 0);
    ok &= RegisterCellArrayBehaviourClass() != nullptr;
    ok &= RegisterNavMeshBehaviourClass() != nullptr;
    // Condition and group classes register together through a single bool-returning call.
    ok &= RegisterConditionAndGroupClasses();
    ok &= RegisterTriggerBehaviourClasses();
    ok &= RegisterSimulationObjectClass();
    ok &= RegisterSimulationBehaviourClasses();
    ok &= RegisterJointBehaviourClasses();
    ok &= RegisterCollisionNodeBehaviourClass();
    ok &= RegisterCollisionEventBehaviourClass();
    ok &= RegisterAnimGraphBehaviourClasses();
    ok &= RegisterRollerBallClass();
    ok &= RegisterDecalSystemBehaviourClass() != nullptr;
    ok &= RegisterReflectionPlaneClasses();
    ok &= RegisterSoundEmitterBehaviourClass() != nullptr;
    ok &= RegisterAudioStreamEmitterBehaviourClass() != nullptr;
    ok &= RegisterAudioEffectEmitterBehaviourClass() != nullptr;
    // The reflection slot allocator is set once the reflection-plane classes are registered.
    SetReflectionSlotAllocator(AllocateReflectionSlots);
    ok &= RegisterPostProcessingBehaviourClass() != nullptr;
    ok &= RegisterDynamicEnvironmentMapClass() != nullptr;
    ok &= RegisterSkyBoxBehaviourClass() != nullptr;
    ok &= RegisterTileMeshBehaviourClass() != nullptr;
    // True only when every registration above succeeded.
    return ok;
}
