// The third-person walker's movement: tank, camera-relative, fixed and scripted directions, and jumps.
#include "behaviours/CFBehaviourPlayer3rdPerson.h"

#include <cmath>

#include "app/contexts/CFCamera.h"
#include "app/contexts/CFCameraContext.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CharacterFootIk.h"
#include "behaviours/CameraParameters.h"
#include "actor/qActorAnimate.h"
#include "actor/qActorInstance.h"
#include "actor/qAnimTree.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "kernel/qmQuaternion.h"
#include "physics/SimulationServices.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr float P3TwoPi = 6.2831855f;
constexpr uint32_t P3BodyNoJump = 0x20;
constexpr uint32_t P3BodyGrounded = 0x80;

// Null when the node has no world, the world no camera context or that no active camera.
CFCamera* P3ActiveCamera(CFWorldNode* n)
{
    CFMode_World* w = n && n->data ? n->World() : nullptr;
    return w && w->cameraContext ? w->cameraContext->activeCamera : nullptr;
}
} // namespace

// The yaw of the turned -z axis: the identity gives 0, a turn facing -x gives pi/2, so
// PlayerYawRotation of the result rebuilds a pure yaw turn.
float PlayerYawOf(const Quaternion& rotation)
{
    Vec4 f;
    qmQuatRotateVector(f, rotation, {0, 0, -1, 0});
    return std::atan2(-f.x, -f.z);
}

Quaternion PlayerYawRotation(float yaw)
{
    Quaternion q;
    qmQuatFromAxisAngle(q, {0, 1, 0, 0}, yaw);
    return q;
}

CFBehaviourPlayer3rdPerson::CFBehaviourPlayer3rdPerson(CFWorldNode* owner) : CFBehaviourProp(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

CFBehaviourPlayer3rdPerson::~CFBehaviourPlayer3rdPerson()
{
    UnwatchModel(); // the prop's destructor releases the model after this
}

// The model is watched only after the prop has activated, and below it is unwatched before the
// prop deactivates.
void CFBehaviourPlayer3rdPerson::Activate(CFMode_World* world, void* primary, void* secondary)
{
    CFBehaviourProp::Activate(world, primary, secondary);
    WatchModel();
}

void CFBehaviourPlayer3rdPerson::Deactivate()
{
    UnwatchModel();
    CFBehaviourProp::Deactivate();
}

void CFBehaviourPlayer3rdPerson::WatchModel()
{
    m_modelWatch.Watch(actor);
}

void CFBehaviourPlayer3rdPerson::UnwatchModel()
{
    m_modelWatch.Unwatch();
}

void CFBehaviourPlayer3rdPerson::OnWatchedModelUnloading(void* self)
{
    static_cast<CFBehaviourPlayer3rdPerson*>(self)->OnModelUnloading();
}

// The animation players are rebuilt only when the watch reports a load.
void CFBehaviourPlayer3rdPerson::TakeModelLoad()
{
    if (m_modelWatch.TakeLoad())
        OnModelLoaded();
}

namespace
{
// The animation an `...Anim` reference of the class names in the model, or null.
const uint8_t* P3ReferencedAnim(CFEntityClass* ec, const char* name, const ActorInstance* instance)
{
    // Null unless the class has the parameter by name hash, with a resource reference whose name
    // hash is not 0, and the model holds that animation.
    ReflectedParam p;
    if (!ec || !instance || !instance->model || !ec->FindParam(qkNameHash(name), &p))
        return nullptr;
    const ResourceRef* ref = p.GetResourceReference(0);
    return ref && ref->nameHash ? qActorFindAnimByHash(instance->model, ref->nameHash) : nullptr;
}
} // namespace

void CFBehaviourPlayer3rdPerson::OnModelLoaded()
{
    // The old players are forgotten first, so a model without a "move" node leaves none.
    OnModelUnloading();
    ActorInstance* instance = actor ? actor->Instance() : nullptr;
    AnimTreeNode* move = instance ? qAnimTreeFindNode(instance, qkStrCrc32("move"), nullptr) : nullptr;
    if (!move)
        return;
    CFEntityClass* ec = CameraParameterSource(this);
    static const char* const kAnims[3] = {"IdleAnim", "WalkAnim", "RunAnim"};
    bool any = false;
    for (int i = 0; i < 3; ++i)
    {
        const uint8_t* anim = P3ReferencedAnim(ec, kAnims[i], instance);
        // A player is made only for an animation that the class names and the model holds; the
        // others stay null.
        AnimTreeNode* player = anim ? qAnimTreeCreateNode(instance, move) : nullptr;
        if (!player)
            continue;
        qAnimTreeSetAnim(instance, player, anim, 0.0f, 0.0f, 0, 0);
        // Idle starts at full weight and walk and run at none.
        const float w = i == 0 ? 1.0f : 0.0f;
        qAnimTreeSetWeight(player, w, 0.0f, w, 0);
        walkPlayers[i] = player;
        any = true;
    }
    // moveNode is set only when at least one player exists, so Update blends only then.
    moveNode = any ? move : nullptr;
}

void CFBehaviourPlayer3rdPerson::OnModelUnloading()
{
    moveNode = nullptr;
    for (AnimTreeNode*& p : walkPlayers)
        p = nullptr;
    // Clearing started makes the start actions run again after the next load.
    started = false;
}

// Speed 0 to 0.5 blends idle into walk, 0.5 to 1 walk into run: 0.25 gives idle 0.5 and walk 0.5,
// and 0.495 gives 0.99, which snaps to walk alone.
void PlayerWalkWeights(float speed, float weights[3])
{
    const auto snap = [](float b) { return b > 0.98f ? 1.0f : (b < 0.02f ? 0.0f : b); };
    if (speed < 0.5f)
    {
        const float b = snap(2.0f * speed);
        weights[0] = 1.0f - b;
        weights[1] = b;
        weights[2] = 0.0f;
    }
    else
    {
        const float b = snap(2.0f * (speed - 0.5f));
        weights[0] = 0.0f;
        weights[1] = 1.0f - b;
        weights[2] = b;
    }
}

void CFBehaviourPlayer3rdPerson::BlendWalk(float speed)
{
    float w[3];
    PlayerWalkWeights(speed, w);
    static const float kSeconds[3] = {0.1f, 0.2f, 0.2f}; // idle fades faster
    for (int i = 0; i < 3; ++i)
        if (walkPlayers[i])
            qAnimTreeSetWeight(walkPlayers[i], w[i], kSeconds[i], -1.0f, 0);
}

void CFBehaviourPlayer3rdPerson::ApplyParameters(CFEntityClass* entityClass, void* extra)
{
    CFBehaviourProp::ApplyParameters(entityClass, extra);
    CFEntityClass* ec = CameraParameterSource(this);
    // The class is stored even when null.
    parameterClass = ec;
    if (!ec)
        return;
    Player3rdPersonParameters& p = params;
    p.turnFactor = CameraParamFloat(ec, "TurnFactor", p.turnFactor);
    p.maxSpeed = CameraParamFloat(ec, "MaxSpeed", p.maxSpeed);
    p.jumpHeight = CameraParamFloat(ec, "JumpHeight", p.jumpHeight);
    p.cameraRelative = CameraParamBool(ec, "CameraRelative", p.cameraRelative);
    p.fixedDirection = CameraParamBool(ec, "FixedDirection", p.fixedDirection);
    p.direction.x = CameraParamFloat(ec, "DirectionX", p.direction.x);
    p.direction.y = CameraParamFloat(ec, "DirectionY", p.direction.y);
    p.direction.z = CameraParamFloat(ec, "DirectionZ", p.direction.z);
}

SimulationBody* PlayerDrivenBody(CFWorldNode* n, bool* hasObject)
{
    if (hasObject)
        *hasObject = false;
    if (!n || !n->IsValid())
        return nullptr;
    CFBehaviour* b = n->data->simulationObject[n->slot];
    // The node's simulation slot must hold a simulation object by kind and by class.
    if (!b || b->kind != BK_SIMULATION_OBJECT || !b->IsA(CFSimulationObject::ClassNameHash()))
        return nullptr;
    // hasObject is true even when no body is returned.
    if (hasObject)
        *hasObject = true;
    auto* o = static_cast<CFSimulationObject*>(b);
    // Mode 1 drives the object's own body; otherwise the first body of its system, and only when
    // it is not kinematic.
    if (o->mode == 1)
        return o->body;
    SimulationBody* first =
        o->system && Sim().SystemBodyCount(o->system) > 0 ? Sim().SystemBody(o->system, 0) : nullptr;
    return first && !(Sim().BodyFlags(first) & SIM_BODY_KINEMATIC) ? first : nullptr;
}

SimulationBody* CFBehaviourPlayer3rdPerson::Body() const
{
    return PlayerDrivenBody(node);
}

Transform* CFBehaviourPlayer3rdPerson::Moved() const
{
    if (!node || !node->IsValid())
        return nullptr;
    Transform* pending = node->PendingTransform();
    // A moving pending transform is used, else the committed one.
    return pending && (pending->flags & TRANSFORM_MOVING) ? pending : node->CommittedTransform();
}

bool CFBehaviourPlayer3rdPerson::ReadController()
{
    CFEntityClass* ec = CameraParameterSource(this);
    CFBehaviour* c = PlayerFindController(ec, "ControllerNode", node);
    if (!ReadPlayerInput(c, &input))
    {
        // A failed read zeroes the input, so stale channels move nothing.
        input = PlayerInput{};
        return false;
    }
    return true;
}

void CFBehaviourPlayer3rdPerson::ComputeJumpSpeed()
{
    SimulationBody* b = Body();
    Vec4 g;
    float scale = 1.0f;
    // Once set the speed is kept; it stays 0, and is tried again each frame, while there is no
    // body or gravity.
    if (jumpSpeed != 0.0f || !b || !Sim().BodyGravity(b, &g, &scale))
        return;
    const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    // Rising to a height h needs sqrt(2 g h): gravity 9.8, scale 1 and a height of 1 give about
    // 4.43.
    jumpSpeed = std::sqrt(length * scale * params.jumpHeight * 2.0f);
}

bool CFBehaviourPlayer3rdPerson::SetUpFootIK()
{
    return SetUpCharacterFootIk(node, actor ? actor->Instance() : nullptr);
}

void CFBehaviourPlayer3rdPerson::ComputeMovement(Vec4* velocity, Vec4* up)
{
    *velocity = {0, 0, 0, 0};
    *up = {0, 1, 0, 0};
    speedFraction = 0.0f;
    Vec4 g;
    float scale = 1.0f;
    // Up is against gravity: gravity (0, -9.8, 0) gives up (0, 1, 0).
    if (SimulationBody* b = Body(); b && Sim().BodyGravity(b, &g, &scale))
    {
        const float length = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
        if (length > 0.0f)
            *up = {-g.x / length, -g.y / length, -g.z / length, 0.0f};
    }
    Transform* t = Moved();
    if (!t || (!scriptedMove && !hasController && !params.fixedDirection))
        return; // only the animation's root motion would move it
    const float dt = FrameDeltaTime;
    const float weight = PlayerBlendWeight(params.turnFactor, dt * 60.0f);
    float heading = PlayerYawOf(t->rotation);
    float fraction = 0.0f;
    // A scripted target comes before the fixed direction; only its x and z count, its length is
    // capped at maxSpeed, and maxSpeed 4 with length 2 gives fraction 0.5.
    const Vec4* aim = scriptedMove ? &scriptedTarget : (params.fixedDirection ? &params.direction : nullptr);
    if (aim)
    {
        float length = std::sqrt(aim->x * aim->x + aim->z * aim->z);
        if (length > params.maxSpeed)
            length = params.maxSpeed;
        fraction = params.maxSpeed > 0.0f ? length / params.maxSpeed : 0.0f;
        if (fraction > 0.0f)
            heading = PlayerTurnTowards(heading, std::atan2(-aim->x, -aim->z), weight);
    }
    else if (CFCamera* camera = P3ActiveCamera(node); !camera || !params.cameraRelative)
    {
        // Tank steering, used without an active camera or when camera-relative is off: full turn
        // is turnFactor turns a second, and a forward value of -1 gives fraction 1, so a positive
        // value walks backwards.
        heading -= params.turnFactor * input.Value(input.turnChannel) * P3TwoPi * dt;
        fraction = -input.Value(input.forwardChannel);
    }
    else if (input.stickMagnitude > 0.0f)
    {
        // Camera-relative walking turns towards the camera's yaw plus the stick angle; with the
        // stick at rest the heading and a fraction of 0 remain.
        heading = PlayerTurnTowards(heading, PlayerYawOf(camera->rotation) + input.stickAngle, weight);
        fraction = input.stickMagnitude;
    }
    Quaternion rotation = PlayerYawRotation(heading);
    // On tilted gravity the yaw turn is multiplied by the turn that takes +y to up.
    if (up->y < 0.9999f)
    {
        Quaternion align;
        qmQuatFromToDefault(align, {0, 1, 0, 0}, *up);
        qmQuatMultiply(rotation, rotation, align);
    }
    // The committed transform gets the same turn, so both transforms agree.
    t->SetRotation(rotation);
    if (Transform* committed = node->CommittedTransform(); committed && committed != t)
        committed->SetRotation(rotation);
    qmQuatRotateVector(*velocity, rotation, {0, 0, -params.maxSpeed * fraction, 0});
    velocity->w = 0.0f;
    speedFraction = fraction;
}

void CFBehaviourPlayer3rdPerson::Update()
{
    // The model load is taken first, so the players exist before the blend below.
    TakeModelLoad();
    hasController = ReadController();
    if (!started)
        PlayerRunActionList(CameraParameterSource(this), "StartActions", node, this);
    started = true;
    ComputeJumpSpeed();
    SetUpFootIK(); // when missing
    Vec4 velocity, up;
    ComputeMovement(&velocity, &up);
    SimulationBody* b = Body();
    Transform* t = Moved();
    if (b)
    {
        // The body keeps its fall: only the walk along the ground is replaced.
        const Vec4 v = Sim().BodyLinearVelocity(b);
        // The part of the body's speed along up is kept: up (0, 1, 0), speed (3, -2, 1) and walk
        // (0, 0, -4) give (0, -2, -4).
        const float along = v.x * up.x + v.y * up.y + v.z * up.z;
        Vec4 next = {velocity.x + up.x * along, velocity.y + up.y * along, velocity.z + up.z * along, 0.0f};
        SimGroundContact contact;
        // Standing is any contact or the grounded flag; the jump needs it and a body without flag
        // 0x20.
        const bool standing = Sim().BodyFirstContact(b, &contact) || (Sim().BodyFlags(b) & P3BodyGrounded);
        if (input.State(kPlayerJumpChannel) && !(Sim().BodyFlags(b) & P3BodyNoJump) && standing)
            next = {next.x + up.x * jumpSpeed, next.y + up.y * jumpSpeed, next.z + up.z * jumpSpeed, 0.0f};
        Sim().BodySetLinearVelocity(b, next);
    }
    else if (t && (t->flags & TRANSFORM_MOVING))
        static_cast<MovingTransform*>(t)->velocity = {velocity.x / 60.0f, velocity.y / 60.0f,
                                                      velocity.z / 60.0f, 1.0f};
    if (moveNode)
        BlendWalk(speedFraction);
    if (node && node->IsValid())
        for (Transform* each : {node->CommittedTransform(), node->PendingTransform()})
            if (each)
                each->flags |= TRANSFORM_CHANGED;
    // The prop updates last, after the movement and the change flags are set.
    CFBehaviourProp::Update();
}
