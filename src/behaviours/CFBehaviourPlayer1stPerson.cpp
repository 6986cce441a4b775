// The first-person walker's look, walk and jump.
#include "behaviours/CFBehaviourPlayer1stPerson.h"

#include <cmath>

#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourPlayer3rdPerson.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CameraParameters.h"
#include "kernel/qmQuaternion.h"
#include "physics/SimulationServices.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr float P1RereadLimit = 1.5393804f; // 88.2 degrees: nearer the pole the stored angles rule
constexpr float P1PitchLimit = 1.5707964f;
constexpr float P1TwoPi = 6.2831855f;
constexpr float P1DegreesToRadians = 0.017453292f;
constexpr uint32_t P1BodyGrounded = 0x80;
} // namespace

CFBehaviourPlayer1stPerson::CFBehaviourPlayer1stPerson(CFWorldNode* owner) : CFBehaviourProp(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

// Each parameter keeps its current value when the class does not name it.
void CFBehaviourPlayer1stPerson::ApplyParameters(CFEntityClass* entityClass, void* extra)
{
    CFBehaviourProp::ApplyParameters(entityClass, extra);
    CFEntityClass* ec = CameraParameterSource(this);
    if (!ec)
        return;
    params.lookSpeed = CameraParamFloat(ec, "LookSpeed", params.lookSpeed);
    params.moveSpeed = CameraParamFloat(ec, "MoveSpeed", params.moveSpeed);
    params.jumpSpeed = CameraParamFloat(ec, "JumpSpeed", params.jumpSpeed);
    params.jumpChannel = int32_t(CameraParamUInt(ec, "JumpChannel", uint32_t(params.jumpChannel)));
}

void CFBehaviourPlayer1stPerson::Update()
{
    CFBehaviourProp::Update();
    PlayerInput input;
    CFBehaviour* c = PlayerFindController(CameraParameterSource(this), "ControllerNode", node);
    // Without input Step gets null and does nothing.
    Step(ReadPlayerInput(c, &input) ? &input : nullptr);
}

bool CFBehaviourPlayer1stPerson::Step(const PlayerInput* in)
{
    if (!in || !node || !node->IsValid())
        return false;
    Transform* world = node->CommittedTransform();
    Transform* moving = node->PendingTransform();
    if (!world)
        return false;
    const float dt = FrameDeltaTime;
    // Below the limit, the pitch and yaw are read back from the committed rotation through its
    // conjugate, and yaw is brought into 0 to 2 pi.
    if (std::fabs(pitch) < P1RereadLimit)
    {
        // Outside changes to the node's turn are kept.
        float x = 0.0f, y = 0.0f, z = 0.0f;
        Quaternion stored;
        qmQuatConjugate(stored, world->rotation);
        qmQuatToEulerZXY(stored, &x, &y, &z);
        pitch = x;
        yaw = y;
        if (yaw < 0.0f)
            yaw += P1TwoPi;
    }
    // At 90 degrees per second and a 1/60 second frame, full deflection turns 1.5 degrees, about
    // 0.026 radians.
    const float look = params.lookSpeed * P1DegreesToRadians * dt;
    pitch -= in->Value(in->lookVerticalChannel) * look;
    yaw -= in->Value(in->lookHorizontalChannel) * look;
    // Pitch is held within straight up and straight down; yaw wraps, so -0.5 becomes about 5.783.
    pitch = pitch < -P1PitchLimit ? -P1PitchLimit : (pitch > P1PitchLimit ? P1PitchLimit : pitch);
    yaw = std::fmod(yaw, P1TwoPi);
    if (yaw < 0.0f)
        yaw += P1TwoPi;
    world->SetRotationEulerYXZ(pitch, yaw, 0.0f);
    // The walk's heading is the look yaw turned by the stick angle, so walking follows the view.
    const Quaternion heading = PlayerYawRotation(yaw + in->stickAngle);
    bool hasObject = false;
    // A node with a simulation object but no body it can drive still skips the transform path and
    // does not move.
    SimulationBody* body = PlayerDrivenBody(node, &hasObject);
    if (hasObject)
    {
        Vec4 move;
        qmQuatRotateVector(move, heading, {0, 0, -in->stickMagnitude * params.moveSpeed, 0});
        if (body)
        {
            SimGroundContact contact;
            // Ground is a first contact whose normal has y above 0.7; without a contact the body's
            // grounded flag decides.
            const bool ground = Sim().BodyFirstContact(body, &contact) ? contact.normal.y > 0.7f
                                                                      : (Sim().BodyFlags(body) & P1BodyGrounded) != 0;
            Vec4 v = Sim().BodyLinearVelocity(body);
            if (ground)
            {
                // Grace at 0 on the ground means a landing after a jump or after the grace ran
                // out, so the land actions run once.
                if (grace == 0)
                {
                    ++landsStarted;
                    PlayerRunActionList(CameraParameterSource(this), "LandActions", node, this);
                }
                jumping = 0;
                grace = kPlayerGroundGrace;
            }
            // In the air grace drops by one each frame, so a jump still starts for 8 frames after
            // leaving the ground; a jump sets grace to 0, so none follows until the next landing.
            if (grace)
            {
                if (in->State(params.jumpChannel))
                {
                    v.y += params.jumpSpeed;
                    ++jumpsStarted;
                    PlayerRunActionList(CameraParameterSource(this), "JumpActions", node, this);
                    jumping = 1;
                    grace = 0;
                }
                else if (!ground)
                    --grace;
            }
            // The vertical speed, with any jump, is kept; the horizontal speed is replaced by the
            // walk.
            Sim().BodySetLinearVelocity(body, {move.x, v.y, move.z, 0.0f});
        }
    }
    else if (moving && (moving->flags & TRANSFORM_MOVING))
    {
        Vec4 v;
        // Without a simulation object the moving transform walks along its own rotation, at a
        // sixtieth of the speed in units per second.
        qmQuatRotateVector(v, moving->rotation, {0, 0, -in->stickMagnitude * params.moveSpeed / 60.0f, 0});
        static_cast<MovingTransform*>(moving)->velocity = {v.x, v.y, v.z, 1.0f};
    }
    world->flags |= TRANSFORM_CHANGED;
    if (moving)
        moving->flags |= TRANSFORM_CHANGED;
    return true;
}
