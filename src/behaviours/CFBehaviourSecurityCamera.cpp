// The security camera and its sweep transform.
#include "behaviours/CFBehaviourSecurityCamera.h"

#include <cmath>

#include "app/managers/DisplayManager.h"
#include "behaviours/CameraParameters.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{
// π / 180, for the sweep angle given in degrees.
constexpr float SweepkDegreesToRadians = 0.017453292f;
}

SweepTransform::~SweepTransform()
{
    if (base)
        base->Release(0);
}

// With pause 1 and sweep 3, the half period is 4 and the period 8. So t=0.5 gives 0, t=2.5 gives
// 0.5, t=4.5 gives 1, and t=6.5 gives 0.5. A negative t wraps: t=-1 becomes 7 and gives 1/3. A
// half period of zero or NaN gives 0.
float SweepTransform::ShareAt(float t) const
{
    const float half = pauseTime + sweepTime;
    if (!(half > 0.0f))
        return 0.0f;
    float u = std::fmod(t, 2.0f * half);
    if (u < 0.0f)
        u += 2.0f * half;
    if (u < pauseTime)
        return 0.0f;
    if (u < half)
        return sweepTime > 0.0f ? (u - pauseTime) / sweepTime : 1.0f;
    if (u < 2.0f * pauseTime + sweepTime)
        return 1.0f;
    return sweepTime > 0.0f ? (2.0f * half - u) / sweepTime : 0.0f;
}

void SweepTransform::Evaluate(float t)
{
    time = t;
    Matrix44 baseMatrix;
    if (base)
        base->GetMatrix(baseMatrix);
    else
        baseMatrix = qmIdentityMatrix;
    // Share 0 to 1 maps to minus to plus half the sweep angle: with 90 degrees, from -45 to +45.
    const float angle = (ShareAt(t) - 0.5f) * sweepAngle * SweepkDegreesToRadians;
    Quaternion q;
    qmQuatRotationY(q, angle);
    Matrix44 rotation;
    Transform::RotationMatrix(rotation, q);
    Matrix44 m;
    qmMatMultiply(m, baseMatrix, rotation); // the swing acts first, then the base placement
    SetMatrix(m);
}

CFBehaviourSecurityCamera::CFBehaviourSecurityCamera(CFWorldNode* owner) : CFBehaviourCamera(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

// The followed pointer is cleared if it names the sweep, so it never outlives the sweep's release.
CFBehaviourSecurityCamera::~CFBehaviourSecurityCamera()
{
    if (followed == sweep)
        followed = nullptr;
    if (sweep)
        sweep->Release(0);
    sweep = nullptr;
}

void CFBehaviourSecurityCamera::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviourCamera::ApplyParameters(entityClass, context);
    CFEntityClass* own = node && node->data ? node->EntityClass() : nullptr;
    const uint32_t type = qkNameHash("RurevizIrudaRezoredaRedeza");
    parametersOfType = own && (own->classHash == type || own->IsA(type));
}

void CFBehaviourSecurityCamera::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourCamera::InitialiseStage(world, stage);
    // The sweep is made once, at stage 0, and only for a live node.
    if (stage != 0 || !node || !node->data || sweep)
        return;
    CFEntityClass* params = CameraParameterSource(this);
    sweep = new SweepTransform();
    if (!sweep)
        return;
    sweep->sweepAngle = CameraParamFloat(params, "SweepAngle", 90.0f);
    sweep->sweepTime = CameraParamFloat(params, "SweepTime", 3.0f);
    sweep->pauseTime = CameraParamFloat(params, "PauseTime", 1.0f);
    // A new transform holds one reference: the clone's is the sweep's, the sweep's the behaviour's.
    if (Transform* placed = node->CommittedTransform())
        sweep->base = placed->Clone(nullptr, nullptr);
    sweep->Evaluate(0.0f);
    followed = sweep;
    Transform*& pending = node->PendingTransform();
    // The sweep now has two references, the behaviour's and the node's; the pending transform it
    // replaces loses its reference.
    sweep->AddRef(0); // the node's reference
    if (pending)
        pending->Release(0);
    pending = sweep;
    sweep->flags |= 0x800;
    SyncPose();
}

void CFBehaviourSecurityCamera::Update()
{
    // The clock only grows; ShareAt wraps it into one period.
    clock += FrameDeltaTime;
    if (sweep)
        sweep->Evaluate(clock);
}
