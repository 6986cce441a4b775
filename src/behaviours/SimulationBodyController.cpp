// The body controller's velocity smoothing, decays, ground probe, launch and platform riding.
#include "behaviours/SimulationBodyController.h"

#include <cmath>

#include "behaviours/CFSimulationObject.h"
#include "kernel/qmQuaternion.h"
#include "physics/SimulationServices.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
// These helpers ignore w: dot uses x, y and z, and add, sub and scale keep the first operand's w.
float ScDot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 ScAdd(const Vec4& a, const Vec4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w};
}
Vec4 ScSub(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w};
}
Vec4 ScScale(const Vec4& a, float s)
{
    return {a.x * s, a.y * s, a.z * s, a.w};
}
// v with its part along unit u replaced by ref's part along u.
Vec4 ScKeepPartOf(const Vec4& v, const Vec4& ref, const Vec4& u)
{
    // Example: v (3,4,0), ref (0,1,0), u (0,1,0) give (3,1,0); v keeps its x and z and takes ref's
    // y.
    return ScAdd(v, ScScale(u, ScDot(ref, u) - ScDot(v, u)));
}
} // namespace

bool SimulationBodyControllerBase::SetEnabled(bool on)
{
    // Only bit 0 changes; the result says whether it flipped, so enabling an enabled controller
    // returns false.
    const uint32_t before = enabled;
    enabled = (enabled & ~1u) | (on ? 1u : 0u);
    return before != enabled;
}

SimulationBodyController::SimulationBodyController(SimulationObjectBase* ownerIn)
    : SimulationBodyControllerBase(ownerIn)
{
}

SimulationBodyController::~SimulationBodyController()
{
    // The listener is removed so the world no longer calls OnBodyLeft with this controller, then
    // the leg rig is freed.
    JoinWorld(nullptr, false);
    FreeLegs();
}

SimulationBody* SimulationBodyController::Body()
{
    return owner ? owner->GetBody() : nullptr;
}

// The body's own gravity direction comes first, then its world's, and only with neither does it
// fall back to -Y.
Vec4 SimulationBodyController::Gravity(SimulationBody* body)
{
    Vec4 g;
    if (body && Sim().BodyGravityDirection(body, &g))
        return g;
    if (SimulationWorld* w = body ? Sim().BodyWorld(body) : nullptr)
        return Sim().WorldGravityDirection(w);
    return {0, -1, 0, 0};
}

void SimulationBodyController::ApplyVelocity(bool immediate, float dt)
{
    SimulationBody* body = Body();
    if (!body)
        return;
    // The target velocity is the sum drive + termA + termB.
    Vec4 v = ScAdd(ScAdd(drive, termA), termB);
    const Vec4 own = Sim().BodyLinearVelocity(body);
    const bool grounded = flags & CONTROLLER_GROUNDED;
    // On ground with projection and at least one contact update, the body keeps its own speed
    // along the ground normal; otherwise on ground it keeps its speed along gravity, and in the
    // air the whole target is used.
    const bool alongGround = grounded && (flags & CONTROLLER_PROJECT_DRIVE) && groundCounter != 0.0f;
    if (alongGround)
        v = ScKeepPartOf(v, own, groundNormal); // the body keeps its motion off the ground plane
    else if (grounded)
        v = ScKeepPartOf(v, own, Gravity(body));
    v.w = 0.0f;
    if (immediate)
    {
        Sim().BodySetLinearVelocity(body, v);
        return;
    }
    // A frame-rate independent blend: velocityBlend 0.2 at dt 1/60 gives f 0.2, and at dt 1/30
    // gives 1 - 0.8^2 = 0.36; a blend of 1 jumps straight to the target.
    const float f = 1.0f - std::pow(1.0f - velocityBlend, dt * 60.0f);
    Vec4 next = ScAdd(own, ScScale(ScSub(v, own), f));
    next.w = 0.0f;
    Sim().BodySetLinearVelocity(body, next);
    // The body is woken only for a target faster than 0.01 (squared 0.0001), so a stopped
    // controller lets it sleep.
    if (ScDot(v, v) > 0.0001f)
        Sim().BodyWake(body);
}

void SimulationBodyController::RotateBody(const Quaternion& rotation, int32_t reference, const Vec4* pivotOffset)
{
    SimulationBody* b = Body();
    if (!b)
        return;
    // Orientations turn body-frame vectors as a node's rotation does (qmQuatInverseRotate, as GetMatrix).
    const Quaternion from = Sim().BodyOrientation(b);
    // The pivot is a reference position of the body, moved by an offset turned from the body frame
    // into world space.
    Vec4 pivot = Sim().BodyReferencePosition(b, reference);
    if (pivotOffset)
    {
        Vec4 turned;
        qmQuatInverseRotate(turned, from, *pivotOffset);
        pivot = {pivot.x + turned.x, pivot.y + turned.y, pivot.z + turned.z, 1.0f};
    }
    // The centre of mass keeps its place in the body's frame: back into that frame by the old orientation,
    // out again by the new one.
    const Vec4 com = Sim().BodyReferencePosition(b, SIM_REFERENCE_CENTRE_OF_MASS);
    // The arm from pivot to centre of mass is taken into the body frame by the old orientation and
    // out by the new one, so the body turns about the pivot.
    const Vec4 arm = {com.x - pivot.x, com.y - pivot.y, com.z - pivot.z, 0.0f};
    Vec4 local, swung;
    qmQuatRotateVector(local, from, arm);
    qmQuatInverseRotate(swung, rotation, local);
    Sim().BodyWake(b);
    // The position is set and the collision synced before the orientation, both about the centre
    // of mass.
    Sim().BodySetPosition(b, {pivot.x + swung.x, pivot.y + swung.y, pivot.z + swung.z, 1.0f},
                          SIM_REFERENCE_CENTRE_OF_MASS);
    Sim().BodySyncCollision(b);
    Sim().BodySetOrientation(b, rotation, SIM_REFERENCE_CENTRE_OF_MASS);
}

void SimulationBodyController::ComputeDrive()
{
    SimulationBody* body = Body();
    const Vec4 g = Gravity(body);
    // Projection needs ground within 60 degrees of up: -normal·g above 0.5 means an angle whose
    // cosine exceeds 0.5.
    if (groundContact && (flags & CONTROLLER_PROJECT_DRIVE) && groundCounter != 0.0f && -ScDot(groundNormal, g) > 0.5f)
    {
        // The ground's frame: its normal as up, the Z axis made perpendicular to it as forward.
        const Vec4& up = groundNormal;
        // Forward is Z with its part along up removed: up (0,1,0) gives forward (0,0,1), and side
        // = up × forward = (1,0,0).
        Vec4 forward = ScKeepPartOf({0, 0, 1, 0}, {0, 0, 0, 0}, up);
        const float len = std::sqrt(ScDot(forward, forward));
        // When up is parallel to Z, forward has zero length and the raw input is used instead.
        if (len > 0.0f)
        {
            forward = ScScale(forward, 1.0f / len);
            const Vec4 side = {up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                               up.x * forward.y - up.y * forward.x, 0};
            const Vec4& d = inputDirection;
            drive = ScAdd(ScAdd(ScScale(side, d.x), ScScale(up, d.y)), ScScale(forward, d.z));
            drive.w = 0.0f;
            return;
        }
    }
    drive = inputDirection;
    drive.w = 0.0f;
}

void SimulationBodyController::Step(float dt)
{
    // An owner in mode 2 steps only while its system's state is 1.
    if (!owner || (owner->mode == 2 && Sim().SystemState(owner->GetSystem()) != 1))
        return;
    SimulationBody* body = Body();
    if (body)
        Sim().BodySetFlags(body, SIM_BODY_CONTROLLED, 0);
    ComputeDrive();
    // The moving test leaves out termA: drive plus termB must exceed 0.1 in speed (0.01 squared).
    const Vec4 push = ScAdd(drive, termB);
    if (ScDot(push, push) > 0.01f)
    {
        flags |= CONTROLLER_MOVING;
        if (body)
            Sim().BodyWake(body);
    }
    else
        flags &= ~CONTROLLER_MOVING;
    if (!(flags & CONTROLLER_ON_PLATFORM))
    {
        // termA is frozen while riding a platform. The decay is a fraction per second: 0.5 over dt
        // 0.5 gives k of about 0.707.
        const float k = std::pow(1.0f - decayA, dt);
        termA = {termA.x * k, termA.y * k, termA.z * k, termA.w};
    }
    const float kb = std::pow(1.0f - decayB, dt);
    termB = {termB.x * kb, termB.y * kb, termB.z * kb, termB.w};
    if (!body)
        return;
    if ((flags & CONTROLLER_GROUNDED) && !(flags & CONTROLLER_LAUNCHED))
    {
        const Vec4 g = Gravity(body);
        Vec4 vel = Sim().BodyLinearVelocity(body);
        const Vec4 before = vel;
        // No-rise drops any speed away from the ground above 0.1 and, until groundCounter reaches
        // its limit, any rise against gravity above 0.1.
        if (flags & CONTROLLER_NO_RISE)
        {
            const float along = ScDot(vel, groundNormal);
            if (along > 0.1f)
                vel = ScSub(vel, ScScale(groundNormal, along));
            if (-ScDot(vel, g) > 0.1f && groundCounter < float(groundCounterLimit))
                vel = ScSub(vel, ScScale(g, ScDot(vel, g)));
        }
        const uint32_t bodyFlags = Sim().BodyFlags(body);
        Transform* t = owner->node && owner->node->IsValid() ? owner->node->CommittedTransform() : nullptr;
        SimulationWorld* world = Sim().BodyWorld(body);
        // The probe is skipped for the listed body flags, for NO_PROBE, and when there is no
        // transform or world.
        if (!(bodyFlags & (0x1 | 0x80 | SIM_BODY_KINEMATIC)) && !(flags & CONTROLLER_NO_PROBE) && t && world)
        {
            const Vec4 pos = t->position;
            // The ray starts 5 units against gravity (above the node) and runs 40 units along it.
            const Vec4 start = ScSub(pos, ScScale(g, 5.0f));
            SimRayHit hit{};
            if (Sim().RayTest(world, start, ScScale(g, 40.0f), nullptr, nullptr, nullptr, body, &hit) > 0)
            {
                // d is negative when the node is above the hit; below -2, the rise speed u is
                // pulled 40% of the way toward w = 30d plus the hit body's rise speed. Example: d
                // -3 over a still body gives w -90; from u 0 the new rise speed is -36, so the
                // body falls at 36.
                const float d = ScDot(pos, g) - ScDot(hit.point, g);
                if (d < -2.0f)
                {
                    const float u = -ScDot(g, vel);
                    const Vec4 hitVel = hit.body ? Sim().BodyLinearVelocity(hit.body) : Vec4{0, 0, 0, 0};
                    const float w = 30.0f * d - ScDot(g, hitVel);
                    if (w < u)
                        vel = ScAdd(vel, ScScale(g, u - (0.6f * u + 0.4f * w)));
                }
            }
        }
        // The velocity is written back only when one of its components changed.
        if (vel.x != before.x || vel.y != before.y || vel.z != before.z)
            Sim().BodySetLinearVelocity(body, vel);
    }
    if ((flags & CONTROLLER_ON_PLATFORM) && platformBody)
    {
        Quaternion rot;
        // The body takes the platform's orientation composed with platformRotation, and a position
        // from platformOffset turned by the platform's orientation.
        qmQuatMultiply(rot, platformRotation, Sim().BodyOrientation(platformBody));
        Vec4 offset;
        qmQuatRotateVector(offset, Sim().BodyOrientation(platformBody), platformOffset);
        const Vec4 target = ScAdd(Sim().BodyPosition(platformBody), offset);
        const Vec4 at = Sim().BodyPosition(body);
        const float dx = target.x - at.x, dz = target.z - at.z;
        const float radius = Sim().BodyRadius(body);
        // Only x and z are compared and moved; the body keeps its own y, and a target farther than
        // the body's radius ends the ride.
        if (dx * dx + dz * dz <= radius * radius)
        {
            Sim().BodySetOrientation(body, rot, SIM_REFERENCE_ORIGIN);
            Sim().BodySetPosition(body, {target.x, at.y, target.z, 1.0f}, SIM_REFERENCE_ORIGIN);
            Sim().BodyWake(body);
            Sim().BodySyncCollision(body);
        }
        else
            flags &= ~CONTROLLER_ON_PLATFORM;
    }
}

void SimulationBodyController::OnTransformPushed(bool positionChanged, bool rotationChanged, float distance2)
{
    SimulationBody* body = Body();
    if (!body)
        return;
    // On a rotation push, the new platformRotation is the body orientation multiplied by the
    // conjugate of the old one.
    if (rotationChanged && platformBody)
    {
        Quaternion conj;
        qmQuatConjugate(conj, platformRotation);
        qmQuatMultiply(platformRotation, Sim().BodyOrientation(body), conj);
    }
    if (!positionChanged)
        return;
    SimGroundContact contact{};
    Transform* t = owner && owner->node && owner->node->IsValid() ? owner->node->CommittedTransform() : nullptr;
    // The ride continues only while in ground contact, not set directly, and moved at most 20
    // units (400 is that distance squared); the offset is then taken again in the platform's
    // frame.
    if (platformBody && Sim().BodyGroundContact(body, &contact) && t && !(t->flags & TRANSFORM_SET_DIRECTLY) &&
        distance2 <= 400.0f)
    {
        Vec4 rel;
        qmQuatInverseRotate(rel, Sim().BodyOrientation(platformBody),
                            ScSub(Sim().BodyPosition(body), Sim().BodyPosition(platformBody)));
        platformOffset = {rel.x, rel.y, rel.z, 0.0f};
        return;
    }
    // Any other position push drops the platform and all ground state.
    flags &= ~CONTROLLER_ON_PLATFORM;
    groundCounter = 0.0f;
    groundContact = nullptr;
}

int32_t SimulationBodyController::TestContact(SimulationBody* body, const Vec4* normals, int32_t count)
{
    // The result is always 1; the only effect is that a launch can end.
    if (!(flags & CONTROLLER_LAUNCHED) || !body)
        return 1;
    const Vec4 g = Gravity(body);
    // Early in a launch (under 0.5 s) while rising faster than 100, contacts do not end it.
    if (-ScDot(Sim().BodyLinearVelocity(body), g) > 100.0f && launchTime < 0.5f)
        return 1;
    // Any contact normal within 60 degrees of up ends the launch.
    for (int32_t i = 0; normals && i < count; ++i)
        if (-ScDot(normals[i], g) >= 0.5f)
        {
            flags &= ~CONTROLLER_LAUNCHED;
            break;
        }
    return 1;
}

void SimulationBodyController::SetVelocity(const Vec4& v, bool addTerms, bool storeAsA)
{
    SimulationBody* body = Body();
    Vec4 target = v;
    // addTerms adds termA and termB to the body's velocity, while storeAsA keeps v alone, without
    // the terms.
    if (addTerms)
        target = ScAdd(ScAdd(target, termA), termB);
    target.w = 0.0f;
    if (body)
        Sim().BodySetLinearVelocity(body, target);
    if (storeAsA)
        termA = {v.x, v.y, v.z, termA.w};
    // A rise above 10 against gravity launches: v (0,15,0) with g (0,-1,0) gives -15; contacts are
    // cleared and launchTime restarts.
    if (ScDot(v, Gravity(body)) < -10.0f)
    {
        flags |= CONTROLLER_LAUNCHED;
        launchTime = 0.0f;
        if (body)
            Sim().BodyClearContacts(body);
    }
}

void SimulationBodyController::Reset()
{
    // Reset clears only platform and ground state; the terms and the input direction stay.
    flags &= ~CONTROLLER_ON_PLATFORM;
    groundCounter = 0.0f;
    groundContact = nullptr;
    platformBody = nullptr;
}

// user is the controller passed to AddListener in JoinWorld.
void SimulationBodyController::OnBodyLeft(SimulationBody* body, void* user)
{
    auto* c = static_cast<SimulationBodyController*>(user);
    // Losing the ground body also drops the platform; losing only the platform body keeps the
    // ground state.
    if (body && body == c->groundContact)
    {
        c->groundContact = nullptr;
        c->groundCounter = 0.0f;
        c->platformBody = nullptr;
    }
    else if (body && body == c->platformBody)
        c->platformBody = nullptr;
}

void SimulationBodyController::JoinWorld(SimulationWorld* world, bool join)
{
    // One world at a time: joining while joined is ignored, and leaving uses the stored world, not
    // the argument.
    if (join && world && !listenerWorld)
    {
        Sim().AddListener(world, OnBodyLeft, this);
        listenerWorld = world;
    }
    else if (!join && listenerWorld)
    {
        Sim().RemoveListener(listenerWorld, OnBodyLeft, this);
        listenerWorld = nullptr;
    }
}

void SimulationBodyController::Stop()
{
    // The direction and termB go to zero, termB with no decay; termA is left as it is.
    SetDirection({0, 0, 0, 0}, false);
    SetTermB({0, 0, 0, 0}, false, 0.0f);
}

void SimulationBodyController::SetDirection(const Vec4& direction, bool applyNow)
{
    inputDirection = direction;
    // The drive is rebuilt at once from the current ground state, so applyNow uses the new
    // direction.
    ComputeDrive();
    if (applyNow)
        ApplyVelocity(true, 0.0f);
}

void SimulationBodyController::SetTermA(const Vec4& term, bool applyNow, float decay)
{
    termA = term;
    decayA = decay;
    if (applyNow)
        ApplyVelocity(true, 0.0f);
}

void SimulationBodyController::SetTermB(const Vec4& term, bool applyNow, float decay)
{
    termB = term;
    decayB = decay;
    if (applyNow)
        ApplyVelocity(true, 0.0f);
}

void SimulationBodyController::Update()
{
    SimulationBody* body = Body();
    SimGroundContact contact{};
    if (body && Sim().BodyGroundContact(body, &contact))
    {
        groundNormal = {contact.normal.x, contact.normal.y, contact.normal.z, 0.0f};
        groundPoint = contact.point;
        groundContact = contact.other;
        groundVector = groundNormal;
        flags |= CONTROLLER_FROM_CONTACT;
        // groundCounter counts consecutive updates with contact, up to the limit; one update
        // without contact resets it to 0.
        if (groundCounter < float(groundCounterLimit))
            groundCounter += 1.0f;
    }
    else
    {
        flags &= ~CONTROLLER_FROM_CONTACT;
        groundContact = nullptr;
        groundCounter = 0.0f;
    }
    if (flags & CONTROLLER_LAUNCHED)
        launchTime += 1.0f / 60.0f;
    if (!legs || !legs->enabled || !body)
        return;
    // Each leg probes the ground below it; pelvis and legs follow with a clamped spring.
    SimulationWorld* world = Sim().BodyWorld(body);
    const Vec4 g = Gravity(body);
    const Vec4 at = Sim().BodyPosition(body);
    float lowest = 0.0f;
    for (int32_t i = 0; i < legs->legCount && world; ++i)
    {
        SimRayHit hit{};
        float want = 0.0f;
        // Each ray starts values[3] above the body and runs range along gravity; a miss leaves
        // want at 0.
        if (Sim().RayTest(world, ScSub(at, ScScale(g, legs->values[3])), ScScale(g, legs->range), nullptr, nullptr,
                          nullptr, body, &hit) > 0)
            want = ScDot(at, g) - ScDot(hit.point, g);
        // want is clamped to [values[2], values[5]], as is each offset after the spring.
        want = std::fmax(legs->values[2], std::fmin(legs->values[5], want));
        // values[0] scales the pull toward want and stiffness damps the speed, both over a fixed
        // 1/60 step.
        legs->legSpeed[i] += (want - legs->legOffset[i]) * legs->values[0] * (1.0f / 60.0f) -
                             legs->legSpeed[i] * legs->stiffness * (1.0f / 60.0f);
        legs->legOffset[i] = std::fmax(legs->values[2], std::fmin(legs->values[5], legs->legOffset[i] + legs->legSpeed[i]));
        // lowest starts at 0, so the pelvis target is never above 0.
        lowest = std::fmin(lowest, legs->legOffset[i]);
    }
    legs->pelvisSpeed += (lowest - legs->pelvisOffset) * legs->values[0] * (1.0f / 60.0f) -
                         legs->pelvisSpeed * legs->stiffness * (1.0f / 60.0f);
    // The pelvis offset is clamped to plus or minus values[6].
    legs->pelvisOffset = std::fmax(-legs->values[6], std::fmin(legs->values[6], legs->pelvisOffset + legs->pelvisSpeed));
}

void SimulationBodyController::FreeLegs()
{
    delete legs;
    legs = nullptr;
}

void SimulationBodyController::SetLegs(bool enable, void* (*find)(uint32_t, void*), void* user, const uint32_t* ends,
                                       const uint32_t* middles, const uint32_t* roots, int32_t count)
{
    // The rig is created once and reused by later calls.
    if (!legs)
        legs = new ControllerLegRig();
    legs->enabled = enable ? 1 : 0;
    legs->legCount = 0;
    // The count is clamped to 0..4.
    if (count < 0)
        count = 0;
    if (count > 4)
        count = 4;
    for (int32_t i = 0; i < count; ++i)
    {
        void* e = find && ends ? find(ends[i], user) : nullptr;
        void* m = find && middles ? find(middles[i], user) : nullptr;
        void* r = find && roots ? find(roots[i], user) : nullptr;
        // The first leg with a missing node, or a missing finder or array, disables the rig;
        // legCount keeps only the legs filled before it, and a count of 0 leaves the rig enabled
        // with no legs.
        if (!e || !m || !r)
        {
            legs->enabled = 0;
            return;
        }
        legs->legNodes[i][0] = e;
        legs->legNodes[i][1] = m;
        legs->legNodes[i][2] = r;
        legs->legCount = i + 1;
    }
}
