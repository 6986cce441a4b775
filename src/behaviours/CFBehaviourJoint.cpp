// Joint behaviours: the stored record, the creation of the simulation joint and its distance switch.
#include "behaviours/CFBehaviourJoint.h"

#include <cmath>

#include "app/contexts/CFCamera.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/SimulationServices.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
constexpr float kJtDegrees = 0.017453292f;

// The default camera source is viewport 0's camera position. It answers false with no world or
// camera, and then Update leaves the joint's switch alone.
bool JtViewportCamera(CFMode_World* world, Vec4* out)
{
    CFCamera* camera = world ? world->GetViewportCamera(0, nullptr) : nullptr;
    if (!camera)
        return false;
    *out = camera->position;
    return true;
}

// SetCameraSource replaces this, and null restores the viewport source.
bool (*sJtCameraSource)(CFMode_World*, Vec4*) = JtViewportCamera;

Vec4 JtSub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, 1.0f};
}

float JtDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float JtLength(const Vec4& a)
{
    return std::sqrt(JtDot(a, a));
}

// Into a body's frame: the conjugate of its orientation applied.
Vec4 JtToBody(SimulationBody* body, const Vec4& v)
{
    // A missing body leaves v unchanged. The w of v is kept, so points and directions stay
    // distinguishable.
    if (!body)
        return v;
    Vec4 out;
    qmQuatInverseRotate(out, Sim().BodyOrientation(body), v);
    out.w = v.w;
    return out;
}

SimulationObjectBase* JtObjectOfNode(CFMode_World* world, CFWorldNode* context, uint32_t hash)
{
    // Answers null for a zero hash, no world, a missing or invalid node, or a slot behaviour that
    // is not a SimulationObjectBase.
    if (!hash || !world)
        return nullptr;
    CFWorldNode* n = world->FindNode(hash, nullptr, context, 0);
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    return b && b->IsA(SimulationObjectBase::ClassNameHash()) ? static_cast<SimulationObjectBase*>(b) : nullptr;
}

struct JtValueList
{
    float* out;
    int32_t n;
    int32_t capacity;
    // Values past the capacity are dropped silently, and n counts only the stored ones. Vec4s
    // contribute x, y and z.
    void Add(float v)
    {
        if (n < capacity)
            out[n++] = v;
    }
    void Add(const Vec4& v)
    {
        Add(v.x), Add(v.y), Add(v.z);
    }
};
} // namespace

void CFBehaviourJoint::SetCameraSource(bool (*source)(CFMode_World*, Vec4*))
{
    sJtCameraSource = source ? source : JtViewportCamera;
}

void BehaviourJointBase::Load(TokenStream* s)
{
    JointDescription& d = desc;
    // Tokens are read in this fixed order, so a record must list kind, four hex ids, the anchor,
    // six flag ints, then the floats.
    d.kind = s->ReadInt();
    d.bodyA = s->ReadHex();
    d.bodyB = s->ReadHex();
    d.partA = s->ReadHex();
    d.partB = s->ReadHex();
    d.anchor.x = s->ReadFloat();
    d.anchor.y = s->ReadFloat();
    d.anchor.z = s->ReadFloat();
    d.anchor.w = 1.0f;
    static const uint32_t kFlagBits[6] = {JOINT_ACTIVE, JOINT_USE_BREAK_LIMIT, JOINT_FLAG_04,
                                          JOINT_FLAG_08, JOINT_FLAG_10,         JOINT_FLAG_20};
    d.flags = 0;
    // Each of the six ints sets its bit when nonzero, in the table's order.
    for (uint32_t bit : kFlagBits)
        if (s->ReadInt())
            d.flags |= bit;
    for (float& v : d.strength)
        v = s->ReadFloat();
    d.solverScale = s->ReadFloat();
    for (float& v : d.rowValues)
        v = s->ReadFloat();
    d.breakLimit = s->ReadFloat();
    d.activationDistance = s->ReadFloat();
    for (uint8_t& a : d.axis)
    {
        const int32_t v = s->ReadInt();
        // A bad axis sets loadState 2 and stops, leaving every later field unread.
        if (v < 0 || v > 2)
        {
            qkLog("CFBehaviourJoint::Load: ERROR - axis index %d is not 0, 1 or 2\n", int(v));
            s->loadState = 2;
            return;
        }
        a = uint8_t(v);
    }
    // Kinds 16 and 17 name their main axis by the one the other two leave.
    if (d.kind == 16 || d.kind == 17)
        if (d.axis[1] != d.axis[2])
            d.axis[0] = uint8_t(3 - d.axis[1] - d.axis[2]);
    // Two pairs fill angleLimits[0,1] and [2,3]. A pair of 0 and 0 means unlimited, else degrees
    // become radians, so 45 gives 0.785.
    for (int i = 0; i < 4; i += 2)
    {
        const float a = s->ReadFloat(), b = s->ReadFloat();
        const bool unlimited = a == 0.0f && b == 0.0f;
        d.angleLimits[i] = unlimited ? kJointUnlimited : a * kJtDegrees;
        d.angleLimits[i + 1] = unlimited ? kJointUnlimited : b * kJtDegrees;
    }
    for (float& v : d.linear)
        v = s->ReadFloat();
    d.twist = s->ReadFloat() * kJtDegrees;
    for (float& v : d.extra)
        v = s->ReadFloat();
    // Failure is checked once after all reads, so a short record is caught only here.
    if (s->Failed())
    {
        qkLog("CFBehaviourJoint::Load: ERROR - joint record is cut short\n");
        s->loadState = 2;
        return;
    }
    if (d.activationDistance != 0.0f)
        SetPhaseFlags(0x1, 0x1, node && node->data);
}

void BehaviourJointBase::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 2)
        return;
    simObjectA = JtObjectOfNode(world, node, desc.bodyA);
    simObjectB = JtObjectOfNode(world, node, desc.bodyB);
    CreateJoint(world);
}

void BehaviourJointBase::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* d)
{
    CFBehaviour::CopyTo(target, context, targetNode, d);
    // Only a target of this class receives the record. The frames are copied too, so a copy
    // carrying JOINT_FRAMES_DONE reuses them rather than rebuilding from its own node.
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<BehaviourJointBase*>(target);
    t->desc = desc;
    t->desc.flags = (t->desc.flags & ~JOINT_FRAMES_DONE) | (desc.flags & JOINT_FRAMES_DONE);
    for (int i = 0; i < 2; ++i)
        t->frameAnchors[i] = frameAnchors[i];
    for (int i = 0; i < 3; ++i)
        t->axisFrames[i] = axisFrames[i];
}

CFBehaviourJoint::~CFBehaviourJoint()
{
    DestroyJoint();
}

uint32_t CFBehaviourJoint::CreationFlags(uint32_t f)
{
    // A joint without JOINT_ACTIVE is created switched off. Example: JOINT_ACTIVE | JOINT_FLAG_04
    // gives 0x02.
    uint32_t out = (f & JOINT_ACTIVE) ? 0u : SIM_JOINT_OFF;
    if (f & JOINT_FLAG_10)
        out |= 0x20000000;
    if (f & JOINT_FLAG_08)
        out |= 0x80;
    if (f & JOINT_FLAG_04)
        out |= 0x02;
    if (f & JOINT_FLAG_20)
        out |= 0x01;
    return out;
}

void CFBehaviourJoint::CreateJoint(CFMode_World*)
{
    if (joint)
        return;
    for (SimulationObjectBase* o : {simObjectA, simObjectB})
        if (o && !o->GetBody())
            return; // not ready: a later call makes it
    SimulationBody* a = simObjectA ? simObjectA->GetBody() : nullptr;
    SimulationBody* b = simObjectB ? simObjectB->GetBody() : nullptr;
    Transform* t = node && node->IsValid() ? node->CommittedTransform() : nullptr;
    const Vec4 position = t ? t->position : Vec4{0, 0, 0, 1};
    // Frames are built once. Each anchor is the node position relative to its body, turned into
    // that body's frame, or the world position with no body. Axis rows picked by desc.axis go to
    // body A for axes 0 and 1 and to body B for axis 2.
    if (!(desc.flags & JOINT_FRAMES_DONE))
    {
        const Vec4 anchor = position;
        frameAnchors[0] = a ? JtToBody(a, JtSub(anchor, Sim().BodyPosition(a))) : anchor;
        frameAnchors[1] = b ? JtToBody(b, JtSub(anchor, Sim().BodyPosition(b))) : anchor;
        Matrix44 rot;
        Transform::RotationMatrix(rot, t ? t->rotation : Quaternion{0, 0, 0, 1});
        for (int i = 0; i < 3; ++i)
        {
            const int k = desc.axis[i];
            const Vec4 axis = {rot.m[k][0], rot.m[k][1], rot.m[k][2], 0.0f};
            axisFrames[i] = JtToBody(i < 2 ? a : b, axis);
        }
        // For kinds 1 and 12, when both anchors lie on the non-negative side of axis 0, axes 0 and
        // 2 are reversed.
        if ((desc.kind == 1 || desc.kind == 12) && JtDot(frameAnchors[0], axisFrames[0]) >= 0.0f &&
            JtDot(frameAnchors[1], axisFrames[0]) >= 0.0f)
            for (int i : {0, 2})
                axisFrames[i] = {-axisFrames[i].x, -axisFrames[i].y, -axisFrames[i].z, 0.0f};
    }
    float scale = desc.solverScale;
    // A zero solver scale becomes the shorter anchor length of the bodies present, floored at the
    // global minimum. Lengths 12 and 4 with minimum 1 give 4. With no bodies it is the minimum
    // itself.
    if (scale == 0.0f)
    {
        float smaller = kJointUnlimited;
        if (a)
            smaller = std::fmin(smaller, JtLength(frameAnchors[0]));
        if (b)
            smaller = std::fmin(smaller, JtLength(frameAnchors[1]));
        scale = std::fmax(Sim().GlobalMinimum(), smaller == kJointUnlimited ? 0.0f : smaller);
    }
    SimJointSetup setup{};
    setup.a = a;
    setup.b = b;
    setup.anchorA = frameAnchors[0];
    setup.anchorB = frameAnchors[1];
    setup.flags = CreationFlags(desc.flags);
    setup.kind = desc.kind;
    JtValueList v{setup.values, 0, int32_t(sizeof setup.values / sizeof setup.values[0])};
    const float* lim = desc.angleLimits;
    const Vec4* f = axisFrames;
    // Value layouts per kind are 10 for kind 1, 6 for 5, 5 for 6, 7 for 7, 4 for 11, 14 for 12, 3
    // for 16 and 17, 14 for 18, 12 for 19, and none for 0 and 20.
    switch (desc.kind)
    {
    case 0:
    case 20:
        break;
    case 1:
        v.Add(f[0]), v.Add(f[2]);
        for (int i = 0; i < 4; ++i)
            v.Add(lim[i]);
        break;
    case 5:
        v.Add(f[0]), v.Add(JtToBody(b, f[0]));
        break;
    case 6:
        v.Add(f[0]), v.Add(lim[0]), v.Add(lim[1]);
        break;
    case 7:
        v.Add(f[0]), v.Add(lim[0]), v.Add(lim[1]), v.Add(desc.twist), v.Add(desc.extra[0]);
        break;
    case 11:
    case 12:
    {
        // Example: linear[0] = -10 and linear[3] = 30 give mean 10. Anchor A moves 10 along axis
        // 1, and the stored offset is -20.
        const float mean = (desc.linear[0] + desc.linear[3]) * 0.5f;
        setup.anchorA = {setup.anchorA.x + f[1].x * mean, setup.anchorA.y + f[1].y * mean,
                         setup.anchorA.z + f[1].z * mean, 1.0f};
        if (desc.kind == 12)
            v.Add(f[0]);
        v.Add(f[1]);
        if (desc.kind == 12)
            v.Add(f[2]);
        v.Add(desc.linear[0] - mean);
        if (desc.kind == 12)
            for (int i = 0; i < 4; ++i)
                v.Add(lim[i]);
        break;
    }
    case 16:
    case 17:
        v.Add(f[0]);
        break;
    case 18:
        v.Add(f[0]), v.Add(f[1]), v.Add(f[2]);
        for (int i = 0; i < 4; ++i)
            v.Add(lim[i]);
        v.Add(desc.twist);
        break;
    case 19:
        v.Add(f[0]), v.Add(f[1]), v.Add(f[2]);
        for (int i = 0; i < 3; ++i)
            v.Add(desc.linear[i]);
        break;
    default:
        return; // an unknown kind makes no joint
    }
    setup.valueCount = v.n;
    // The global minimum is swapped only around creation, so other joints keep the previous value.
    const float saved = Sim().GlobalMinimum();
    Sim().SetGlobalMinimum(scale);
    joint = Sim().JointCreate(setup);
    Sim().SetGlobalMinimum(saved);
    // On failure JOINT_FRAMES_DONE stays clear, and a later call rebuilds the frames.
    if (!joint)
        return;
    const float factors[5] = {desc.strength[0], desc.strength[1], desc.strength[2], desc.rowValues[0],
                              desc.rowValues[1]};
    Sim().JointSetRowFactors(joint, factors);
    if (desc.flags & JOINT_USE_BREAK_LIMIT)
        Sim().JointSetBreakLimit(joint, desc.breakLimit);
    // The joint joins the world of whichever body exists. With no body it is never added.
    SimulationBody* anyBody = a ? a : b;
    if (SimulationWorld* w = anyBody ? Sim().BodyWorld(anyBody) : nullptr)
        Sim().JointAdd(w, joint);
    if (t)
        t->flags |= TRANSFORM_CHANGED;
    if (Transform* p = node && node->IsValid() ? node->PendingTransform() : nullptr)
        p->flags |= TRANSFORM_CHANGED;
    // Set only after success. A later CreateJoint after DestroyJoint reuses these frames.
    desc.flags |= JOINT_FRAMES_DONE;
}

void CFBehaviourJoint::DestroyJoint()
{
    if (!joint)
        return;
    if (Sim().JointInSystem(joint))
        Sim().JointRemove(joint);
    Sim().JointDestroy(joint);
    joint = nullptr;
}

void CFBehaviourJoint::ShutdownStage(int32_t stage)
{
    // Stage 0 only takes the joint out of the system. The object itself lives until the
    // destructor's DestroyJoint.
    if (stage == 0 && joint && Sim().JointInSystem(joint))
        Sim().JointRemove(joint);
}

int32_t CFBehaviourJoint::QueryJoint(int32_t a, int32_t b)
{
    return joint ? Sim().JointQuery(joint, a, b) : 0;
}

void CFBehaviourJoint::Update()
{
    Vec4 camera;
    Transform* t = node && node->IsValid() ? node->CommittedTransform() : nullptr;
    if (!joint || !t || !sJtCameraSource(node->World(), &camera))
        return;
    const Vec4 d = JtSub(camera, t->position);
    // Squared distances avoid a root. With distance 100, a camera 60 away switches the joint on. A
    // distance of 0 leaves it off whenever this runs.
    const float limit = desc.activationDistance * desc.activationDistance;
    Sim().JointSetFlags(joint, SIM_JOINT_OFF, JtDot(d, d) < limit ? 0u : SIM_JOINT_OFF);
}

bool RegisterJointBehaviourClasses()
{
    // Both names register the same size, alignment and factory, and ok is true only if both
    // succeed.
    bool ok = RegisterBehaviourClass("tarsktech::engine::BehaviourJointBase", uint32_t(sizeof(CFBehaviourJoint)),
                                     uint32_t(alignof(CFBehaviourJoint)), 0,
                                     CreateBehaviourOf<CFBehaviourJoint>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourJoint", uint32_t(sizeof(CFBehaviourJoint)),
                                 uint32_t(alignof(CFBehaviourJoint)), 0, CreateBehaviourOf<CFBehaviourJoint>) != nullptr;
    return ok;
}
