// The rolling ball's push.
#include "behaviours/CFBehaviourRollerBall.h"

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "behaviours/CFBehaviourPlayer3rdPerson.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CameraParameters.h"
#include "behaviours/PlayerInput.h"
#include "kernel/qmQuaternion.h"
#include "physics/SimulationServices.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{
// The push strength (power x stick magnitude) must exceed this to move the ball: power 1 with
// magnitude 0.1 gives exactly 0.1 and pushes nothing.
constexpr float RbLeastStrength = 0.1f;
} // namespace

CFBehaviourRollerBall::CFBehaviourRollerBall(CFWorldNode* owner) : CFBehaviourProp(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

void CFBehaviourRollerBall::ApplyParameters(CFEntityClass* entityClass, void* extra)
{
    CFBehaviourProp::ApplyParameters(entityClass, extra);
    // Each value missing from the class keeps its current one, so the member defaults (force 100,
    // power 1, enabled) stand.
    if (CFEntityClass* ec = CameraParameterSource(this))
    {
        force = CameraParamFloat(ec, "Force", force);
        power = CameraParamFloat(ec, "Power", power);
        enabled = CameraParamBool(ec, "Enabled", enabled);
    }
}

bool CFBehaviourRollerBall::Push(float stickAngle, float stickMagnitude, float cameraYaw)
{
    if (!enabled || !node || !node->IsValid())
        return false;
    CFBehaviour* so = node->data->simulationObject[node->slot];
    if (!so || so->kind != BK_SIMULATION_OBJECT || !so->IsA(CFSimulationObject::ClassNameHash()))
        return false;
    auto* o = static_cast<CFSimulationObject*>(so);
    // Mode 1 pushes the object's own body; mode 2 pushes its system's first body unless that is
    // kinematic; any other mode finds no body and answers false.
    SimulationBody* body = o->mode == 1 ? o->body : nullptr;
    if (o->mode == 2 && o->system && Sim().SystemBodyCount(o->system) > 0)
    {
        SimulationBody* first = Sim().SystemBody(o->system, 0);
        body = first && !(Sim().BodyFlags(first) & SIM_BODY_KINEMATIC) ? first : nullptr;
    }
    // For example power 1 and magnitude 0.5 give 0.5, above the least strength, so the ball is
    // pushed.
    const float a = power * stickMagnitude;
    if (!body || a <= RbLeastStrength)
        return false;
    Vec4 f;
    // A vector along -z of length force x a (100 x 0.5 = 50), turned by camera yaw plus stick
    // angle, so the stick steers relative to the camera.
    qmQuatRotateVector(f, PlayerYawRotation(cameraYaw + stickAngle), {0, 0, -force * a, 0});
    // Zeroing w keeps the rotated result a pure direction before it is applied as a force.
    f.w = 0.0f;
    Sim().BodyApplyForce(body, f);
    return true;
}

void CFBehaviourRollerBall::Update()
{
    CFBehaviourProp::Update();
    // The controller is looked up through "ControllerNode" and kept; while none is found the
    // search repeats every frame.
    if (!controller)
        controller = PlayerFindController(CameraParameterSource(this), "ControllerNode", node);
    PlayerInput input;
    if (!controller || !ReadPlayerInput(controller, &input))
        return;
    // Without a valid node, camera context or active camera no push happens this frame.
    CFMode_World* w = node && node->IsValid() ? node->World() : nullptr;
    CFCamera* camera = w && w->cameraContext ? w->cameraContext->activeCamera : nullptr;
    if (!camera)
        return;
    Push(input.stickAngle, input.stickMagnitude, PlayerYawOf(camera->rotation));
}

bool RegisterRollerBallClass()
{
    return RegisterBehaviourClass("CFBehaviourRollerBall", uint32_t(sizeof(CFBehaviourRollerBall)),
                                  uint32_t(alignof(CFBehaviourRollerBall)), 1,
                                  CreateBehaviourOf<CFBehaviourRollerBall>) != nullptr;
}
