// Prop, animation and physics actions: a prop's actor plays, takes a tree or a mesh; a node's simulation
// object gets velocities, gravity, friction, torque and controller power.
#include <iterator>

#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "registry/stock/StockEntry.h"

namespace
{

// Same KEY shorthand as the other stock files: plain description, explicit key.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// Actor flag bits read through ActorFlags: kActorBound gates playing and default animations,
// kActorAnimTree routes PlayAnim to a tree request and gates SetAnimTreeOnProp.
constexpr uint32_t kActorBound = 0x4;
constexpr uint32_t kActorAnimTree = 0x8;
// One sixtieth of a second; SetVelocity multiplies the velocity by it to get the node's motion for
// one frame.
constexpr float kFrameSeconds = 0.016666668f;

struct PlayAnimP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPlayAnim";
    static constexpr uint32_t kLayout = 0xFBA1D923;
    NodeReference m_node{};
    StockHashedName m_anim{};
    // Nonzero loops; PlayAnim turns it into a loop count for trees or a play mode otherwise.
    uint8_t m_loop = 0;
    uint8_t m_queue = 0;
    uint32_t m_startBone = 0;
    // Zero selects the first target and any nonzero value the second, both for tree requests and
    // for PlayAnimation.
    uint8_t m_type = 0;
    float m_transitionTime = 0;
};
STOCK_CLASS(PlayAnimP, KEY(PlayAnimP, m_node, PK_NODE, 0xF2B386B3), KEY(PlayAnimP, m_anim, PK_HASH_PAIR, 0x2D7E02CA),
            KEY(PlayAnimP, m_loop, PK_BYTE, 0xEDDE02F0), KEY(PlayAnimP, m_queue, PK_BYTE, 0x12695061),
            KEY(PlayAnimP, m_startBone, PK_NAME_HASH, 0x9D998B73), KEY(PlayAnimP, m_type, PK_BYTE, 0x0C7B821B),
            KEY(PlayAnimP, m_transitionTime, PK_FLOAT, 0x407D22EC))

struct SetDefaultAnimP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetDefaultAnim";
    static constexpr uint32_t kLayout = 0xB975F9C8;
    NodeReference m_node{};
    StockHashedName m_anim{};
    uint8_t m_playNow = 1;
};
STOCK_CLASS(SetDefaultAnimP, KEY(SetDefaultAnimP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetDefaultAnimP, m_anim, PK_HASH_PAIR, 0x2D7E02CA),
            KEY(SetDefaultAnimP, m_playNow, PK_BYTE, 0xDE061B87))

struct SetAnimTreeOnPropP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetAnimTreeOnProp";
    static constexpr uint32_t kLayout = 0x117144FE;
    ResourceRef m_animTree{0, 4, nullptr};
    NodeReference m_node{};
    float m_transitionTime = 0;
};
STOCK_CLASS(SetAnimTreeOnPropP,
            STOCK_PARAM_KEY(SetAnimTreeOnPropP, m_animTree, PK_RESOURCE, kDescAnimTree, 0x956DA6CC),
            KEY(SetAnimTreeOnPropP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetAnimTreeOnPropP, m_transitionTime, PK_FLOAT, 0x407D22EC))

struct SetPropMeshP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetPropMesh";
    static constexpr uint32_t kLayout = 0x40D9EF76;
    NodeReference m_node{};
    ResourceRef m_mesh{0, 4, nullptr};
    ResourceRef m_animation{0, 4, nullptr};
    StockHashedName m_defaultAnimation{};
};
STOCK_CLASS(SetPropMeshP, KEY(SetPropMeshP, m_node, PK_NODE, 0xF2B386B3),
            STOCK_PARAM_KEY(SetPropMeshP, m_mesh, PK_RESOURCE, kDescMesh, 0x89E36A51),
            STOCK_PARAM_KEY(SetPropMeshP, m_animation, PK_RESOURCE, kDescAnimData, 0xC68C7FCF),
            KEY(SetPropMeshP, m_defaultAnimation, PK_HASH_PAIR, 0x3C784215))

struct SetSystemAnimTypeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetSystemAnimType";
    static constexpr uint32_t kLayout = 0x9B805FF7;
    NodeReference m_systemNode{};
    // Selects the branch in SetSystemAnimType; the default is 1.
    uint32_t m_animType = 1;
    // Only animation types 0 and 1 read this flag.
    uint8_t m_addSkeleton = 1;
};
STOCK_CLASS(SetSystemAnimTypeP, KEY(SetSystemAnimTypeP, m_systemNode, PK_NODE, 0x509021EC),
            KEY(SetSystemAnimTypeP, m_animType, PK_ENUM, 0x1EAD4C1B),
            KEY(SetSystemAnimTypeP, m_addSkeleton, PK_BYTE, 0x3AA01F46))

// The two velocity actions share one layout.
struct SetVelocityP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetVelocity";
    static constexpr uint32_t kLayout = 0x6DF924F6;
    NodeReference m_node{};
    StockVector m_velocity{0, 0, 0, 1};
    uint8_t m_localSpace = 0;
};
STOCK_CLASS(SetVelocityP, KEY(SetVelocityP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetVelocityP, m_velocity, PK_VECTOR3, 0xB8A6AE43),
            KEY(SetVelocityP, m_localSpace, PK_BYTE, 0x781C2AA8))

struct SetAngularVelocityP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetAngularVelocity";
    // Same layout value as SetVelocityP, with the same members and keys.
    static constexpr uint32_t kLayout = 0x6DF924F6;
    NodeReference m_node{};
    StockVector m_velocity{0, 0, 0, 1};
    uint8_t m_localSpace = 0; // stored, never used: the velocity is in world space
};
STOCK_CLASS(SetAngularVelocityP, KEY(SetAngularVelocityP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetAngularVelocityP, m_velocity, PK_VECTOR3, 0xB8A6AE43),
            KEY(SetAngularVelocityP, m_localSpace, PK_BYTE, 0x781C2AA8))

struct SetGearboxTorqueP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetGearboxTorque";
    static constexpr uint32_t kLayout = 0x3906F5DC;
    NodeReference m_node{};
    float m_torque = 0;
};
STOCK_CLASS(SetGearboxTorqueP, KEY(SetGearboxTorqueP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetGearboxTorqueP, m_torque, PK_FLOAT, 0x4CAF28AD))

struct SetGravityMultiplierP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetGravityMultiplier";
    // Same layout value as SetGearboxTorqueP, a node and a float, though the parameter keys
    // differ.
    static constexpr uint32_t kLayout = 0x3906F5DC;
    NodeReference m_nodeName{};
    float m_gravityMultiplier = 1;
};
STOCK_CLASS(SetGravityMultiplierP, KEY(SetGravityMultiplierP, m_nodeName, PK_NODE, 0x407CAFA7),
            KEY(SetGravityMultiplierP, m_gravityMultiplier, PK_FLOAT, 0xC4E91D01))

struct SetMaterialFrictionP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetMaterialFriction";
    static constexpr uint32_t kLayout = 0xDC6D9AB7;
    // Row index into the material table; SetMaterialFriction ignores it when it is not below
    // MaterialCount.
    uint32_t m_material = 0;
    float m_value = 0.5f;
};
STOCK_CLASS(SetMaterialFrictionP, KEY(SetMaterialFrictionP, m_material, PK_ENUM, 0x5FBF1999),
            KEY(SetMaterialFrictionP, m_value, PK_FLOAT, 0x6D76D26C))

struct SetControllerPowerP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetSystemControllerPower";
    static constexpr uint32_t kLayout = 0x2F7B30A7;
    NodeReference m_systemNode{};
    // Name hash of the controller searched for within the system.
    uint32_t m_controllerName = 0;
    float m_power = 0;
};
STOCK_CLASS(SetControllerPowerP, KEY(SetControllerPowerP, m_systemNode, PK_NODE, 0x509021EC),
            KEY(SetControllerPowerP, m_controllerName, PK_NAME_HASH, 0x681A2876),
            KEY(SetControllerPowerP, m_power, PK_FLOAT, 0xB5BC2B84))

struct ControllerPowerFromInputP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetSystemControllerPowerFromInput";
    static constexpr uint32_t kLayout = 0x2E4B2E85;
    NodeReference m_systemNode{};
    uint32_t m_controllerName = 0;
    NodeReference m_controllerNode{};
    int32_t m_inputChannel = 0;
};
STOCK_CLASS(ControllerPowerFromInputP, KEY(ControllerPowerFromInputP, m_systemNode, PK_NODE, 0x509021EC),
            KEY(ControllerPowerFromInputP, m_controllerName, PK_NAME_HASH, 0x681A2876),
            KEY(ControllerPowerFromInputP, m_controllerNode, PK_NODE, 0xB2A70C11),
            KEY(ControllerPowerFromInputP, m_inputChannel, PK_INT32, 0x8748D56B))

// The prop found through a reference and its actor's flags; null when either is missing.
CFBehaviour* PropWithActor(CFActionListEntry* e, NodeReference& node, uint32_t* flags)
{
    // Needs the actors service, a prop behaviour and a successful ActorFlags call; the flags are
    // meaningful only when a prop is returned.
    if (!W().actors)
        return nullptr;
    CFBehaviour* prop = StockFindBehaviour(node, kKindProp, StockContextNode(e));
    return prop && W().actors->ActorFlags(prop, flags) ? prop : nullptr;
}

// The simulation object found through a reference, with the body services present.
CFBehaviour* SimulationObject(CFActionListEntry* e, NodeReference& node)
{
    // Both services are checked here, so callers that get an object may use bodies and simulations
    // without testing them again.
    if (!W().bodies || !W().simulations)
        return nullptr;
    return StockFindBehaviour(node, kKindSimulationObject, StockContextNode(e));
}

int PlayAnim(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PlayAnimP, e);
    uint32_t flags = 0;
    CFBehaviour* prop = PropWithActor(e, p.m_node, &flags);
    // Every PlayAnim path needs a bound actor; the tree flag only picks which request is made.
    if (!prop || !(flags & kActorBound))
        return 0;
    if (flags & kActorAnimTree)
    {
        // Tree requests take a loop count, 255 when looping and 1 otherwise, and a fixed weight of
        // 1.0.
        const uint32_t loop = p.m_loop ? 255 : 1;
        W().actors->TreeRequest(prop, p.m_type != 0, p.m_startBone, p.m_anim.hash, 1.0f, loop, p.m_transitionTime);
        return 0;
    }
    const bool second = p.m_type != 0;
    // Play mode: second target looping gives 2, first target looping gives 1, and no loop gives 0;
    // e.g. m_type 3 with m_loop 1 gives mode 2.
    const int32_t mode = second ? (p.m_loop ? 2 : 0) : (p.m_loop ? 1 : 0);
    W().actors->PlayAnimation(prop, second, p.m_anim.hash, mode, p.m_queue ? 1 : 0, p.m_transitionTime);
    return 0;
}

int SetDefaultAnim(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetDefaultAnimP, e);
    uint32_t flags = 0;
    CFBehaviour* prop = PropWithActor(e, p.m_node, &flags);
    if (prop && (flags & kActorBound))
        W().actors->SetDefaultAnimation(prop, p.m_anim.hash, p.m_playNow != 0);
    return 0;
}

int SetAnimTreeOnProp(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetAnimTreeOnPropP, e);
    uint32_t flags = 0;
    CFBehaviour* prop = PropWithActor(e, p.m_node, &flags);
    // Only the tree flag is required here, not kActorBound.
    if (prop && (flags & kActorAnimTree))
        W().actors->SetAnimTree(prop, p.m_animTree.resource, p.m_transitionTime);
    return 0;
}

int SetPropMesh(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetPropMeshP, e);
    uint32_t flags = 0;
    CFBehaviour* prop = PropWithActor(e, p.m_node, &flags);
    if (!prop)
        return 0;
    // The prop flags are set before either path, whether or not the actor is bound.
    W().actors->SetPropFlags(prop, 0x3);
    // A bound actor swaps mesh, animation data and default animation together; an unbound one gets
    // only the mesh, and the animation parameters are not used.
    if (flags & kActorBound)
        W().actors->SwapMeshAndAnimation(prop, p.m_mesh, p.m_animation, p.m_defaultAnimation.hash);
    else
        W().actors->SetMesh(prop, p.m_mesh);
    return 0;
}

int SetSystemAnimType(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetSystemAnimTypeP, e);
    CFBehaviour* object = SimulationObject(e, p.m_systemNode);
    // Only objects of type 2, the ones GiveObjectVelocity treats as systems, are handled.
    if (!object || W().simulations->ObjectType(object) != 2)
        return 0;
    void* system = W().bodies->System(object);
    if (!system)
        return 0;
    StockBodyServices* b = W().bodies;
    // Types 2 and 6 are handled alike and both set type 6; any other type above 1 is passed
    // through with second argument 1 and no flag change.
    switch (p.m_animType)
    {
    case 0:
        b->SetSystemFlags(system, 0x300, p.m_addSkeleton ? 0x200 : 0);
        b->SetSystemType(system, 0, 0);
        break;
    case 1:
        b->SetSystemFlags(system, p.m_addSkeleton ? 0x100 : 0x300, 0x100);
        b->SetSystemType(system, 1, 0);
        break;
    case 2:
    case 6:
        b->SetSystemFlags(system, 0x300, 0x200);
        b->SetSystemType(system, 6, 1);
        break;
    default:
        b->SetSystemType(system, static_cast<int32_t>(p.m_animType), 1);
        break;
    }
    return 0;
}

bool IsZero(const Vec4& v)
{
    // The w component is ignored, so the default {0, 0, 0, 1} counts as zero.
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// A body's velocity: a moving request wakes a body whose flag 0x1 is clear first.
void GiveBodyVelocity(void* body, const Vec4& v, bool angular, int32_t space)
{
    // Only a nonzero velocity sets flag 0x1 first; the velocity is written in either case.
    if (!(W().bodies->BodyFlags(body) & 0x1) && !IsZero(v))
        W().bodies->SetBodyFlags(body, 1, 1);
    W().bodies->SetBodyVelocity(body, v, angular, space);
}

// Gives the object's body or system the velocity.
void GiveObjectVelocity(CFBehaviour* object, const Vec4& v, bool angular, int32_t space)
{
    if (!object)
        return;
    // Type 1 objects take the velocity on their first body, type 2 on their system, and other
    // types are ignored; a system gets no space argument.
    const int32_t type = W().simulations->ObjectType(object);
    if (type == 1)
    {
        if (void* body = W().simulations->Body(object, 0))
            GiveBodyVelocity(body, v, angular, space);
    }
    else if (type == 2)
    {
        if (void* system = W().bodies->System(object))
            W().bodies->SetSystemVelocity(system, v, angular);
    }
}

int SetVelocity(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetVelocityP, e);
    if (!W().bodies || !W().nodes)
        return 0;
    CFWorldNode* context = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_node, context);
    if (!node)
        return 0;
    const Vec4 velocity = p.m_velocity.ToVec4();
    // w is zeroed for motion; e.g. a velocity of (60, 0, 0) gives a motion of about (1, 0, 0) per
    // frame.
    Vec4 motion{velocity.x * kFrameSeconds, velocity.y * kFrameSeconds, velocity.z * kFrameSeconds, 0.0f};
    // The motion is rotated by the node's rotation only for local space and only when the node has
    // a transform.
    if (p.m_localSpace)
        if (Transform* t = W().nodes->GetTransform(node))
            qmQuatRotateVectorInPlace(W().nodes->Rotation(t), motion);
    // The node's motion is set even when the simulations service is absent.
    W().bodies->SetMotion(node, motion);
    if (W().simulations)
        GiveObjectVelocity(StockFindBehaviour(p.m_node, kKindSimulationObject, context), velocity, false,
                           p.m_localSpace ? 0 : 1);
    return 0;
}

int SetAngularVelocity(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetAngularVelocityP, e);
    CFWorldNode* context = StockContextNode(e);
    // The node must resolve before the simulation object is searched; the velocity is passed in
    // space 1.
    if (!StockResolve(p.m_node, context))
        return 0;
    if (CFBehaviour* object = SimulationObject(e, p.m_node))
        GiveObjectVelocity(object, p.m_velocity.ToVec4(), true, 1);
    return 0;
}

int SetGearboxTorque(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetGearboxTorqueP, e);
    CFBehaviour* object = SimulationObject(e, p.m_node);
    void* system = object ? W().bodies->System(object) : nullptr;
    if (!system)
        return 0;
    // The name hash is computed once, on the first call, and kept in the function-local static.
    static const uint32_t kGearbox = qkStrCrc32("gearbox");
    void* controller = W().bodies->FindController(system, kGearbox);
    // Only controllers of type 4 take the torque; a controller of another type found by the name
    // is left alone.
    if (controller && W().bodies->ControllerType(controller) == 4)
        W().bodies->SetControllerTorque(controller, p.m_torque);
    return 0;
}

int SetGravityMultiplier(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetGravityMultiplierP, e);
    CFBehaviour* object = SimulationObject(e, p.m_nodeName);
    if (!object)
        return 0;
    StockBodyServices* b = W().bodies;
    const float m = p.m_gravityMultiplier;
    const int32_t type = W().simulations->ObjectType(object);
    if (type == 1)
    {
        if (void* body = W().simulations->Body(object, 0))
            b->SetGravityMultiplier(body, m);
    }
    else if (type == 2)
    {
        void* system = b->System(object);
        if (!system)
            return 0;
        // Every body of the system, and its extra body when there is one, gets the same
        // multiplier.
        const int32_t n = b->SystemBodyCount(system);
        for (int32_t i = 0; i < n; ++i)
            if (void* body = b->SystemBody(system, i))
                b->SetGravityMultiplier(body, m);
        if (void* extra = b->SystemExtraBody(system))
            b->SetGravityMultiplier(extra, m);
    }
    return 0;
}

int SetMaterialFriction(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetMaterialFrictionP, e);
    // A row beyond the table is never written.
    if (W().bodies && p.m_material < W().bodies->MaterialCount())
        W().bodies->SetMaterialFriction(p.m_material, p.m_value);
    return 0;
}

// The named controller of the system the reference finds, or null.
void* SystemController(CFActionListEntry* e, NodeReference& systemNode, uint32_t name)
{
    CFBehaviour* object = SimulationObject(e, systemNode);
    void* system = object ? W().bodies->System(object) : nullptr;
    return system ? W().bodies->FindController(system, name) : nullptr;
}

int SetControllerPower(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetControllerPowerP, e);
    if (void* controller = SystemController(e, p.m_systemNode, p.m_controllerName))
        W().bodies->SetControllerPower(controller, p.m_power);
    return 0;
}

int ControllerPowerFromInput(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ControllerPowerFromInputP, e);
    if (!W().controllers)
        return 0;
    CFWorldNode* context = StockContextNode(e);
    CFBehaviour* input = StockFindBehaviour(p.m_controllerNode, kKindController, context);
    // The controller behaviour must exist and the system node must resolve before the system
    // controller is searched.
    if (!input || !StockResolve(p.m_systemNode, context))
        return 0;
    void* controller = SystemController(e, p.m_systemNode, p.m_controllerName);
    if (!controller)
        return 0;
    // The controller behaviour answers the channel already divided by its range.
    const float x = W().controllers->GetChannelValue(input, p.m_inputChannel, -1);
    float power = x;
    // Type 4 controllers take direction and magnitude apart: x = -0.4 gives direction 1 and power
    // 0.4, x = 0 gives direction 1 and power 0; other types get x with its sign.
    if (W().bodies->ControllerType(controller) == 4)
    {
        W().bodies->SetControllerDirection(controller, x > 0.0f ? 0 : 1);
        power = x > 0.0f ? x : -x;
    }
    W().bodies->SetControllerPower(controller, power);
    return 0;
}

// Each record pairs a parameter class with its handler; entries are appended in this order.
const ActionTableRecord kPropRecords[] = {
    STOCK_RECORD(PlayAnimP, PlayAnim),
    STOCK_RECORD(SetDefaultAnimP, SetDefaultAnim),
    STOCK_RECORD(SetAnimTreeOnPropP, SetAnimTreeOnProp),
    STOCK_RECORD(SetPropMeshP, SetPropMesh),
    STOCK_RECORD(SetSystemAnimTypeP, SetSystemAnimType),
    STOCK_RECORD(SetVelocityP, SetVelocity),
    STOCK_RECORD(SetAngularVelocityP, SetAngularVelocity),
    STOCK_RECORD(SetGearboxTorqueP, SetGearboxTorque),
    STOCK_RECORD(SetGravityMultiplierP, SetGravityMultiplier),
    STOCK_RECORD(SetMaterialFrictionP, SetMaterialFriction),
    STOCK_RECORD(SetControllerPowerP, SetControllerPower),
    STOCK_RECORD(ControllerPowerFromInputP, ControllerPowerFromInput),
};

} // namespace

// The caller must supply room for all twelve records; the return value is how many were written.
uint32_t AppendStockPropActions(ActionTableRecord* out)
{
    std::copy(std::begin(kPropRecords), std::end(kPropRecords), out);
    return static_cast<uint32_t>(std::size(kPropRecords));
}
