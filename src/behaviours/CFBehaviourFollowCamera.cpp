// The follow camera: its controller, target, and the per-frame orbit with its damping and limits.
#include "behaviours/CFBehaviourFollowCamera.h"

#include <cmath>

#include "app/ClassFactory.h"
#include "app/contexts/CFController.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CameraParameters.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "physics/SimulationServices.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{
// Used by FollowWrap to keep angles in the half-open band and by Update to turn up to pi radians a
// second at full left-right share.
constexpr float FollowkPi = 3.14159265f;
constexpr float FollowkDegreesToRadians = 0.017453292f;
constexpr float FollowkNearestPullIn = 30.0f;

Vec4 FollowRotate(const Matrix44& m, const Vec4& v)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// The shortest signed angle in (-pi, pi].
float FollowWrap(float a)
{
    // Worked example: a = 4.712 (3pi/2) gives fmod(7.854, 6.283) = 1.571, then 1.571 - 3.142 =
    // -1.571. The lower end -pi is included and +pi maps to -pi.
    a = std::fmod(a + FollowkPi, 2.0f * FollowkPi);
    if (a < 0.0f)
        a += 2.0f * FollowkPi;
    return a - FollowkPi;
}

// Prefers the pending transform only when the node is enabled, the committed transform exists with
// its 0x8 flag set and a pending transform exists; otherwise answers the committed one, which can
// be null.
Transform* FollowMovingTarget(CFWorldNode* target)
{
    Transform* committed = target->CommittedTransform();
    if ((target->StateFlags() & NODE_STATE_ENABLED) && committed && (committed->flags & 0x8) &&
        target->PendingTransform())
        return target->PendingTransform();
    return committed;
}
} // namespace

// The share is per second and dt is the exponent. With share 0.5, dt 1 gives 0.5 and dt 2 gives
// 0.75. A share of 1 or more snaps at once, and a share of 0 or less never moves.
float ApproachFactor(float share, float dt)
{
    if (share >= 1.0f)
        return 1.0f;
    if (share <= 0.0f)
        return 0.0f;
    return 1.0f - std::pow(1.0f - share, dt);
}

// Example with look at the origin and wanted at (100,0,0): a hit at distance 10 gives (30,0,0) on
// the wanted line, and a hit at 50 gives the hit itself. A wanted place within 30 always answers
// the hit.
Vec4 PullInFromObstacle(const Vec4& look, const Vec4& wanted, const Vec4& hit)
{
    const float wx = wanted.x - look.x, wy = wanted.y - look.y, wz = wanted.z - look.z;
    const float wantedLength = std::sqrt(wx * wx + wy * wy + wz * wz);
    const float hx = hit.x - look.x, hy = hit.y - look.y, hz = hit.z - look.z;
    const float hitLength = std::sqrt(hx * hx + hy * hy + hz * hz);
    if (wantedLength > FollowkNearestPullIn && hitLength < FollowkNearestPullIn)
    {
        const float k = FollowkNearestPullIn / wantedLength;
        return {look.x + wx * k, look.y + wy * k, look.z + wz * k, 1.0f};
    }
    return {hit.x, hit.y, hit.z, 1.0f};
}

CFBehaviourFollowCamera::CFBehaviourFollowCamera(CFWorldNode* owner) : CFBehaviourCamera(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

// Both pointers were counted by this object: the controller was created in InitialiseStage, and
// the transform was AddRef'd in TakeTarget.
CFBehaviourFollowCamera::~CFBehaviourFollowCamera()
{
    if (controller)
        controller->Release();
    if (targetTransform)
        targetTransform->Release(0);
}

void CFBehaviourFollowCamera::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    // The base reads first. Each key below falls back to the current field, so a class that lacks
    // a key keeps the earlier value. TargetNode is read with no such fallback.
    CFBehaviourCamera::ApplyParameters(entityClass, context);
    CFEntityClass* ec = CameraParameterSource(this);
    FollowCameraParameters& p = params;
    p.targetNode = CameraParamNodeHash(ec, "TargetNode");
    p.lookHeight = CameraParamFloat(ec, "LookHeight", p.lookHeight);
    p.lookForward = CameraParamFloat(ec, "LookForward", p.lookForward);
    p.targetRelative = CameraParamBool(ec, "TargetRelative", p.targetRelative);
    p.lookSmoothing = CameraParamFloat(ec, "LookSmoothing", p.lookSmoothing);
    p.followSmoothing = CameraParamFloat(ec, "FollowSmoothing", p.followSmoothing);
    p.minDistance = CameraParamFloat(ec, "MinDistance", p.minDistance);
    p.maxDistance = CameraParamFloat(ec, "MaxDistance", p.maxDistance);
    p.speedScaledDistance = CameraParamBool(ec, "SpeedScaledDistance", p.speedScaledDistance);
    p.speedForMaxDistance = CameraParamFloat(ec, "SpeedForMaxDistance", p.speedForMaxDistance);
    p.heightTolerance = CameraParamFloat(ec, "HeightTolerance", p.heightTolerance);
    p.cameraHeight = CameraParamFloat(ec, "CameraHeight", p.cameraHeight);
    p.yawOffset = CameraParamFloat(ec, "YawOffset", p.yawOffset);
    p.yawLimit = CameraParamFloat(ec, "YawLimit", p.yawLimit);
    p.yawSmoothing = CameraParamFloat(ec, "YawSmoothing", p.yawSmoothing);
    // Only a node with data has an entity class to test. parametersOfType is true when that class
    // is the hashed type or derives from it.
    CFEntityClass* own = node && node->data ? node->EntityClass() : nullptr;
    const uint32_t type = qkNameHash("DezezovUdaraVavoziDodidu");
    parametersOfType = own && (own->classHash == type || own->IsA(type));
}

Vec4 CFBehaviourFollowCamera::Occluded(const Vec4& look, const Vec4& place)
{
    // The simulation world comes from the first behaviour in the main sector's simulation list.
    // With no world, sector or simulation, the place is answered untouched.
    CFMode_World* w = node && node->data ? node->World() : nullptr;
    const std::vector<CFBehaviour*>* simulations =
        w && w->mainSector ? &w->mainSector->KindList(BK_SIMULATION) : nullptr;
    SimulationWorld* world = simulations && !simulations->empty() ? SimulationWorldOfBehaviour(simulations->front()) : nullptr;
    if (!world)
        return place;
    // The target's own body is left out of the test.
    SimulationBody* ignored = nullptr;
    if (CFWorldNode* target = params.targetNode ? w->FindNode(params.targetNode, nullptr, node, 0) : nullptr)
        if (CFBehaviour* so = target->data->simulationObject[target->slot];
            so && so->kind == BK_SIMULATION_OBJECT && so->IsA(SimulationObjectBase::ClassNameHash()))
            ignored = static_cast<SimulationObjectBase*>(so)->GetBody();
    // The ray is not normalised. It spans the full offset from the look point to the place, so
    // only hits between them count.
    const Vec4 ray = {place.x - look.x, place.y - look.y, place.z - look.z, 0.0f};
    SimRayHit hit{};
    // A result of zero or less means no hit, and the wanted place stands.
    if (Sim().RayTest(world, look, ray, nullptr, nullptr, nullptr, ignored, &hit) <= 0)
        return place;
    return PullInFromObstacle(look, place, hit.point);
}

// Resolved again on each call, so a switch between the committed and pending transform, or a
// vanished node, is followed. The new transform is AddRef'd before the old is released, and a null
// result drops the old reference.
void CFBehaviourFollowCamera::TakeTarget(CFMode_World* world)
{
    CFWorldNode* target = params.targetNode && world ? world->FindNode(params.targetNode, nullptr, node, 0) : nullptr;
    Transform* t = target && target->data ? FollowMovingTarget(target) : nullptr;
    if (t == targetTransform)
        return;
    if (t)
        t->AddRef(0);
    if (targetTransform)
        targetTransform->Release(0);
    targetTransform = t;
}

void CFBehaviourFollowCamera::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourCamera::InitialiseStage(world, stage);
    if (stage != 0 || !node || !node->data)
        return;
    // The controller is made once, on the first stage 0. Channel 0 (LeftRight) feeds
    // ChannelShare(0) for yaw in Update, and channel 1 (MoveInOut) feeds ChannelShare(1) for zoom.
    if (!controller)
        if (ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash("CFController")); entry && entry->create)
        {
            controller = static_cast<CFController*>(entry->create(0, 0, nullptr, entry));
            if (controller)
            {
                static const ControllerChannelDesc channels[2] = {
                    {"LeftRight", "Move camera left and right", 4, 0, 0, 0, 2},
                    {"MoveInOut", "Move camera in and out", 4, 0, 0, 0, 2},
                };
                static const ControllerBinding bindings[] = {
                    {0, 0x9B, 0x99, 0}, {0, 0xCA, 0, 0}, {1, 0x97, 0x9D, 0}, {1, 0xCB, 0, 0}, {-1, 0, 0, 0},
                };
                controller->CreateInputMap(0, 2, channels, bindings);
            }
        }
    SyncPose();
    TakeTarget(world ? world : node->World());
    if (targetTransform)
    {
        // Seeds both look points at the target's position plus lookForward along z and lookHeight
        // along y. These are rotated by the target when targetRelative, so the first smoothed step
        // does not start from the origin.
        Vec4 forward = {0, 0, params.lookForward, 0}, up = {0, params.lookHeight, 0, 0};
        if (params.targetRelative)
        {
            Matrix44 r;
            Transform::RotationMatrix(r, targetTransform->rotation);
            forward = FollowRotate(r, forward);
            up = FollowRotate(r, up);
        }
        const Vec4& p = targetTransform->position;
        lookPoint = {p.x + forward.x + up.x, p.y + forward.y + up.y, p.z + forward.z + up.z, 1.0f};
        smoothedLookPoint = lookPoint;
    }
}

float CFBehaviourFollowCamera::ChannelShare(int32_t channel) const
{
    const InputChannel* c = controller ? controller->ChannelAt(channel) : nullptr;
    // A zero range answers 0 rather than dividing. A value of 50 over a range of 100 gives 0.5.
    if (!c || c->range == 0)
        return 0.0f;
    return float(c->value) / float(c->range);
}

void CFBehaviourFollowCamera::Reset()
{
    const FollowCameraParameters saved = params;
    // ApproachFactor of 1 snaps every damped step in one Update. A yaw limit and height tolerance
    // of 0 pin the camera to the heading and the rest height. Min 500 with max 1000 collapses both
    // bounds to 750, which also holds with speed scaling.
    params.followSmoothing = params.yawSmoothing = params.lookSmoothing = 1.0f;
    params.yawLimit = params.heightTolerance = 0.0f;
    params.minDistance = params.maxDistance = (saved.minDistance + saved.maxDistance) * 0.5f;
    Update();
    const uint32_t target = params.targetNode;
    // The saved parameters are restored, but targetNode keeps its current value.
    params = saved;
    params.targetNode = target;
}

void CFBehaviourFollowCamera::Update()
{
    const float dt = FrameDeltaTime;
    // The controller is polled even when there is nothing to follow. Without a target from an
    // earlier TakeTarget, Update returns before re-resolving one.
    if (controller)
        controller->Update();
    if (!targetTransform || !node || !node->data)
        return;
    TakeTarget(node->World());
    if (!targetTransform)
        return;
    // The pending transform is preferred, so the move lands in the node's next state.
    Transform* own = node->PendingTransform() ? node->PendingTransform() : node->CommittedTransform();
    if (!own)
        return;
    const FollowCameraParameters& p = params;
    Matrix44 targetMatrix;
    targetTransform->GetMatrix(targetMatrix);
    Matrix44 targetRotation;
    Transform::RotationMatrix(targetRotation, targetTransform->rotation);
    // The working frame: the target's own (relative) or the world.
    Vec4 base, camera;
    // The angle limit holds only while the target stands upright enough.
    const Vec4 targetUp = FollowRotate(targetRotation, {0, 1, 0, 0});
    Vec4 up = p.targetRelative ? targetUp : Vec4{0, 1, 0, 0};
    if (p.targetRelative)
    {
        Matrix44 inverse;
        targetTransform->GetInverseMatrix(inverse);
        const Vec4& c = own->position;
        // In relative mode the camera is brought into target-local space. Row 3 of the inverse
        // holds the translation, and the target then sits at the origin.
        camera = {c.x * inverse.m[0][0] + c.y * inverse.m[1][0] + c.z * inverse.m[2][0] + inverse.m[3][0],
                  c.x * inverse.m[0][1] + c.y * inverse.m[1][1] + c.z * inverse.m[2][1] + inverse.m[3][1],
                  c.x * inverse.m[0][2] + c.y * inverse.m[1][2] + c.z * inverse.m[2][2] + inverse.m[3][2], 1.0f};
        base = {0, 0, 0, 1};
    }
    else
    {
        camera = own->position;
        base = targetTransform->position;
    }
    // The look point and its smoothed follower.
    const Vec4 previousLook = lookPoint;
    // In relative mode lookPoint is fixed in the target's frame, so its frame-to-frame motion is
    // zero.
    lookPoint = {base.x, base.y + p.lookHeight, base.z + p.lookForward, 1.0f};
    Vec4& s = smoothedLookPoint;
    // Example: lookSmoothing 0.1 with dt 1 moves the smoothed point 10% of the gap.
    const float look = ApproachFactor(p.lookSmoothing, dt);
    s = {s.x + (lookPoint.x - s.x) * look, s.y + (lookPoint.y - s.y) * look, s.z + (lookPoint.z - s.z) * look, 1.0f};
    // Distance, zoomed, then kept within its limits.
    const float dx = camera.x - s.x, dz = camera.z - s.z;
    const float zoom = ChannelShare(1);
    // A positive zoom share pushes out. A share of 1 at dt 1/60 gives 1 + 1/60·60·0.02 = 1.02, or
    // 2% farther per frame.
    float d = std::sqrt(dx * dx + dz * dz) * (1.0f + zoom * dt * 60.0f * 0.02f);
    float lo = p.minDistance, hi = p.maxDistance;
    // The speed of the unsmoothed look point picks a single distance. Speed 5 with
    // speedForMaxDistance 10 gives k 0.5, so min 500 and max 1000 give 750. In relative mode k
    // stays 0 and minDistance holds.
    if (p.speedScaledDistance)
    {
        float k = 0.0f;
        if (p.speedForMaxDistance > 0.0f && dt > 0.0f)
        {
            const float mx = lookPoint.x - previousLook.x, my = lookPoint.y - previousLook.y,
                        mz = lookPoint.z - previousLook.z;
            k = std::sqrt(mx * mx + my * my + mz * mz) / dt / p.speedForMaxDistance;
            k = k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
        }
        lo = hi = p.minDistance + (p.maxDistance - p.minDistance) * k;
    }
    const float follow = ApproachFactor(p.followSmoothing, dt);
    // Inside [lo, hi] the distance is left alone. Outside it, the distance is pulled toward the
    // nearer bound by the follow factor.
    if (d < lo)
        d += (lo - d) * follow;
    else if (d > hi)
        d += (hi - d) * follow;
    // Yaw, turned by the controller and kept near the target's heading.
    float a = std::atan2(dx, dz) + ChannelShare(0) * dt * FollowkPi;
    // Only while the target's up vector has y above 0.2 is the yaw kept near the heading.
    if (targetUp.y > 0.2f)
    {
        const Vec4 forward = FollowRotate(targetRotation, {0, 0, 1, 0});
        const float h = std::atan2(forward.x, forward.z) + p.yawOffset * FollowkDegreesToRadians;
        // e is the wrapped gap between the opposite of the offset heading and the camera azimuth.
        // With limit 90 degrees (1.571), e = 2.0 and yawSmoothing 1, a gains 0.429 and ends
        // exactly at the limit.
        const float e = FollowWrap(-h - a);
        const float limit = p.yawLimit * FollowkDegreesToRadians;
        const float yaw = ApproachFactor(p.yawSmoothing, dt);
        if (e > limit)
            a += (e - limit) * yaw;
        else if (e < -limit)
            a += (e + limit) * yaw;
    }
    // Height within its band about the rest height.
    const float rest = s.y + p.cameraHeight + zoom * dt * 60.0f * 5.0f;
    float y = camera.y;
    // Height inside rest ± heightTolerance is left alone. Outside that band it moves toward the
    // nearer edge by the follow factor.
    if (y < rest - p.heightTolerance)
        y += (rest - p.heightTolerance - y) * follow;
    else if (y > rest + p.heightTolerance)
        y += (rest + p.heightTolerance - y) * follow;
    // The orbit is centred on the smoothed look point. The camera aims at the unsmoothed lookPoint
    // below, so the aim leads the position.
    Vec4 place = {s.x + std::sin(a) * d, y, s.z + std::cos(a) * d, 1.0f};
    Vec4 target = lookPoint;
    if (p.targetRelative)
    {
        // Applies the target matrix with its row-3 translation, taking local place and aim back to
        // world space.
        auto toWorld = [&](const Vec4& v)
        {
            return Vec4{v.x * targetMatrix.m[0][0] + v.y * targetMatrix.m[1][0] + v.z * targetMatrix.m[2][0] + targetMatrix.m[3][0],
                        v.x * targetMatrix.m[0][1] + v.y * targetMatrix.m[1][1] + v.z * targetMatrix.m[2][1] + targetMatrix.m[3][1],
                        v.x * targetMatrix.m[0][2] + v.y * targetMatrix.m[1][2] + v.z * targetMatrix.m[2][2] + targetMatrix.m[3][2],
                        1.0f};
        };
        place = toWorld(place);
        target = toWorld(target);
    }
    // Occlusion runs in world space after the conversion.
    place = Occluded(target, place);
    own->SetPosition(place);
    // LookAt is skipped when the place equals the aim, since no direction exists. up is the
    // target's up in relative mode, else world up.
    if (place.x != target.x || place.y != target.y || place.z != target.z)
        own->LookAt(target, &up);
}
