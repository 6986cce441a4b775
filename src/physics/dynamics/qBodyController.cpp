// Body controllers: creation, attaching, the per-kind dispatch, power, destruction and the kinds themselves.
#include "physics/dynamics/qBodyController.h"

#include <algorithm>
#include <cstring>

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationBody.h"
#include "physics/dynamics/SimulationContact.h"
#include "physics/dynamics/SimulationForceGenerator.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qForceGenerator.h"
#include "physics/dynamics/qSimVector.h"

#include <cmath>
#include <cstring>
#include <algorithm>

// Each kind's record is read in place from the controller's parameters block through BcParams, so
// these sizes bound how large a caller's record may be for its kind.
static_assert(sizeof(ControllerEngineParams) == 176, "the engine block fills the parameter block");
static_assert(sizeof(ControllerServoParams) == 80, "the servo block is 80 bytes");
static_assert(sizeof(ControllerBrakeParams) <= 120, "the brake block fits its 120 bytes");
static_assert(sizeof(ControllerSeekParams) <= 64, "the seek block fits its 64 bytes");
static_assert(sizeof(ControllerCallbackParams) <= 16, "the callback block fits its 16 bytes");

namespace
{
// BcMinSpin floors wheel spin in the engine. BcRpmPerRadS turns radians per second into
// revolutions per minute (60 / 2π). BcTwoPi turns a wheel radius into its circumference.
// BcLastKind is the highest kind that Create accepts.
constexpr float BcMinSpin = 0.01f, BcRpmPerRadS = 9.549296f, BcTwoPi = 6.2831855f;
constexpr int32_t BcLastKind = 10;

// The caller must choose the record type that matches k->kind, as the switches below do; nothing
// here checks it.
template <typename T> T* BcParams(SimulationForceGenerator* k)
{
    return reinterpret_cast<T*>(k->parameters);
}

// The w of the input is forced to 0, so any translation in m never moves the vector; only its
// direction is turned.
Vec4 BcRotate(const Matrix44& m, const Vec4& v)
{
    Vec4 out;
    qmMatRotateVector(out, m, {v.x, v.y, v.z, 0.0f});
    out.w = 0.0f;
    return out;
}

Vec4 BcVec(const float v[3])
{
    return {v[0], v[1], v[2], 0.0f};
}

bool BcFrozen(const SimulationBody* b)
{
    return (b->flags & BodyFrozen) != 0;
}

// A body of the controller body's system by index, or null.
SimulationBody* BcSystemBody(const SimulationForceGenerator* k, int32_t index)
{
    const SimulationSystem* s = k->body ? k->body->system : nullptr;
    // An index of -1, which marks "none" in the parameter records, or any index past bodyCount
    // answers null, so callers just skip that slot.
    if (!s || !s->bodies || index < 0 || index >= s->bodyCount)
        return nullptr;
    return s->bodies[index];
}

// The force at the controller's point, turned into the world frame; woken first, never a frozen body.
void BcForceAtPoint(SimulationForceGenerator* k, const Vec4& force)
{
    SimulationBody* b = k->body;
    if (BcFrozen(b))
        return;
    // The lever is the controller's body-frame point turned by the body's rotation. The force is
    // passed on unchanged, so callers with a body-frame force must rotate it first.
    const Vec4 lever = BcRotate(b->rotation, k->point);
    qBodyWake(b);
    qBodyAddForceAtPoint(b, 1.0f, force, &lever);
}

void BcWing(SimulationForceGenerator* k)
{
    float lift[3], drag[3];
    // Lift and drag are summed and applied together as one force at the wing's point.
    qForceGeneratorAerodynamics(k, lift, drag);
    BcForceAtPoint(k, {lift[0] + drag[0], lift[1] + drag[1], lift[2] + drag[2], 0.0f});
}

void BcAxisDrive(SimulationForceGenerator* k)
{
    const auto* p = BcParams<const ForceGeneratorSpeedParams>(k);
    float speed = 0.0f, magnitude = 0.0f;
    // Only the magnitude from qForceGeneratorSpeedForce is used; the speed output is ignored.
    qForceGeneratorSpeedForce(p, k->body, &speed, &magnitude);
    Vec4 f = qSimScale3(p->direction, magnitude);
    // Without ForceSpeedWorldFrame, the direction is taken in the body frame and is turned into
    // the world frame before it is applied.
    if (!(p->flags & ForceSpeedWorldFrame))
        f = BcRotate(k->body->rotation, f);
    BcForceAtPoint(k, f);
}

// linearVelocity moves rate of the way to the target; keepFall keeps the velocity along gravity.
void BcBlendLinearVelocity(SimulationBody* b, Vec4 t, float rate, bool keepFall)
{
    // s is taken before the gravity adjustment, so the wake test uses the caller's target. For
    // example, a target of (0.01, 0, 0) gives s = 0.0001, which is not above the threshold, so the
    // body is not woken.
    const float s = qSimDot3(t, t);
    if (keepFall)
    {
        Vec4 g;
        qBodyGetGravityDirection(b, g);
        // This replaces the target's component along gravity with the body's current one, so the
        // blend leaves the falling speed as it is.
        t = qSimAdd3(t, qSimScale3(g, qSimDot3(b->linearVelocity, g) - qSimDot3(t, g)));
    }
    if (s > 0.0001f)
        qBodyWake(b);
    Vec4& v = b->linearVelocity;
    // With rate 0.25, v.x 0 and t.x 4, v.x becomes 1 after one call. Rate 1 snaps straight to the
    // target.
    v.x += (t.x - v.x) * rate;
    v.y += (t.y - v.y) * rate;
    v.z += (t.z - v.z) * rate;
}

// The power word by kind; null for kinds that keep none.
float* BcPowerOf(SimulationForceGenerator* k)
{
    // Kinds 1 to 3 share the thrust record. Kinds 0, 8, 9 and 10 answer null, so for them SetPower
    // only applies its servo and change tests.
    switch (k->kind)
    {
    case 1:
    case 2:
    case 3:
        return &BcParams<ControllerThrustParams>(k)->power;
    case 4:
        return &BcParams<ControllerEngineParams>(k)->throttle;
    case 5:
        return &BcParams<ControllerServoParams>(k)->input;
    case 6:
        return &BcParams<ControllerBrakeParams>(k)->strength;
    case 7:
        return &BcParams<ForceGeneratorSpeedParams>(k)->gain;
    default:
        return nullptr;
    }
}

// These adapters fit the SimWorldHooks signatures, converting the int flags and the void pointers
// to the controller API's types.
SimulationForceGenerator* BcCreateHook(void* storage, int kind, const void* parameters, int flags, int32_t value)
{
    return qBodyControllerCreate(storage, kind, parameters, uint32_t(flags), value);
}

void BcBindHook(SimulationForceGenerator* k, SimulationBody* body, void* point, void* rotation)
{
    qBodyControllerAttach(k, body, static_cast<const Vec4*>(point), static_cast<const Quaternion*>(rotation));
}
} // namespace

namespace
{
// The bytes of a kind's caller-side parameter record.
size_t ControllerParamBytes(int32_t kind)
{
    switch (kind)
    {
    case 1:
    case 2:
    case 3:
        return sizeof(ControllerThrustParams);
    case 4:
        return sizeof(ControllerEngineParams);
    case 5:
        return sizeof(ControllerServoParams);
    case 6:
        return sizeof(ControllerBrakeParams);
    case 8:
        return sizeof(ControllerSeekParams);
    case 9:
        return sizeof(ControllerCallbackParams);
    default:
        // Kinds 0, 7 and 10 take the generator's own parameter size.
        return size_t(qForceGeneratorParamBytes(kind));
    }
}
} // namespace

SimulationForceGenerator* qBodyControllerCreate(void* storage, int32_t kind, const void* parameters,
                                                uint32_t flags, int32_t userValue)
{
    // Kinds 0 to 10 pass this check; kind 10 has no case in Update, so it runs as a no-op.
    if (kind < 0 || kind > BcLastKind)
    {
        qkLog("qBodyControllerCreate: ERROR - controller kind %d is refused\n", int(kind));
        return nullptr;
    }
    void* at = storage;
    if (!at)
        at = qkAllocate(sizeof(SimulationForceGenerator), qkAllocDesc(QK_AD_SIMULATION), QK_KIND_RAW,
                        alignof(SimulationForceGenerator), "Body controller");
    if (!at)
    {
        qkLog("qBodyControllerCreate: ERROR - no memory for a controller\n");
        return nullptr;
    }
    // The record is zeroed whether it was allocated here or supplied by the caller, so no stale
    // next, body or cleared value survives into the new controller.
    std::memset(at, 0, sizeof(SimulationForceGenerator));
    auto* k = static_cast<SimulationForceGenerator*>(at);
    // The flags land in the owner word, which Update reads for ControllerEnabled and Destroy reads
    // for ControllerOwnsMemory.
    k->owner = int32_t(flags);
    k->kind = kind;
    k->creationValue = userValue;
    // The point starts at the origin and the orientation at the identity quaternion until Attach
    // sets them.
    k->point = {0, 0, 0, 1};
    k->orientation = {0, 0, 0, 1};
    // The caller's record may be shorter than the kind's generator block: copy what it holds, zero the rest.
    alignas(16) unsigned char block[sizeof k->parameters] = {};
    if (parameters)
        std::memcpy(block, parameters, std::min(ControllerParamBytes(kind), sizeof block));
    // With null parameters, qForceGeneratorSetParams receives null rather than the zeroed block.
    qForceGeneratorSetParams(k, parameters ? block : nullptr);
    // The caller's storage is not freed with the controller.
    if (storage)
        k->cleared = 1;
    return k;
}

void qBodyControllerAttach(SimulationForceGenerator* k, SimulationBody* body, const Vec4* point,
                           const Quaternion* rotation)
{
    if (!k || !body)
        return;
    // Detaching from the previous body first keeps a controller in at most one body's list.
    if (k->body)
        qBodyControllerDetach(k);
    // Linking k a second time would make the list loop. After the detach above, this scan finds k
    // only when it sits in the list without k->body pointing at this body.
    for (SimulationForceGenerator* c = body->controllers; c; c = c->next)
        if (c == k)
        {
            k->body = body;
            return;
        }
    // A null point or rotation gives the origin or the identity.
    k->point = point ? *point : Vec4{0, 0, 0, 1};
    k->orientation = rotation ? *rotation : Quaternion{0, 0, 0, 1};
    k->body = body;
    // Controllers are pushed at the head of the list, so the newest one runs first in
    // qBodyControllersRun.
    k->next = body->controllers;
    body->controllers = k;
    // The body is woken so the new controller's force takes effect on a sleeping body.
    qBodyWake(body);
}

void qBodyControllerDetach(SimulationForceGenerator* k)
{
    if (!k || !k->body)
        return;
    SimulationBody* b = k->body;
    // The body is woken before unlinking, so losing this force is seen by the next step.
    qBodyWake(b);
    // Walking pointer-to-pointer unlinks the head or a middle entry the same way. If k is not
    // found, the list is left unchanged, but k's links are still cleared.
    for (SimulationForceGenerator** at = &b->controllers; *at; at = &(*at)->next)
        if (*at == k)
        {
            *at = k->next;
            break;
        }
    k->body = nullptr;
    k->next = nullptr;
}

int qBodyControllerUpdate(SimulationForceGenerator* k, float dt)
{
    // A null, disabled or unattached controller does nothing and answers 0.
    if (!k || !(uint32_t(k->owner) & ControllerEnabled) || !k->body)
        return 0;
    switch (k->kind)
    {
    case 0:
        BcWing(k);
        break;
    case 1:
        qControllerThrust(k, false);
        break;
    case 2:
        qControllerThrust(k, true);
        break;
    case 3:
        qControllerTorque(k);
        break;
    case 4:
        qControllerEngine(k);
        break;
    case 5:
        qControllerServo(k, dt);
        break;
    case 6:
        qControllerSpinBrake(k);
        break;
    case 7:
        BcAxisDrive(k);
        break;
    case 8:
        qControllerSeek(k, dt);
        break;
    case 9:
        if (const auto* p = BcParams<ControllerCallbackParams>(k); p->function)
            return p->function(k->body, dt, p->user);
        break;
    default:
        break;
    }
    return 0;
}

void qBodyControllersRun(SimulationBody* body, float dt)
{
    for (SimulationForceGenerator* k = body ? body->controllers : nullptr; k;)
    {
        SimulationForceGenerator* next = k->next; // a callback may detach its own controller
        qBodyControllerUpdate(k, dt);
        k = next;
    }
}

void qBodyControllerSetPower(SimulationForceGenerator* k, float v)
{
    if (!k)
        return;
    float* power = BcPowerOf(k);
    // old is 0 for kinds with no power word, so setting 0 on them never wakes the body through the
    // change test below.
    const float old = power ? *power : 0.0f;
    if (power)
        *power = v;
    // An unattached controller only stores the value.
    if (!k->body)
        return;
    // A servo also wakes its body while its angle has not reached its target, even if the input
    // did not change.
    if (k->kind == 5)
    {
        const auto* p = BcParams<const ControllerServoParams>(k);
        if (p->current != p->target)
            qBodyWake(k->body);
    }
    if (old != v)
        qBodyWake(k->body);
}

void qBodyControllerDestroy(SimulationForceGenerator* k)
{
    if (!k)
        return;
    // Detaching before freeing keeps the body's list from holding a freed record.
    qBodyControllerDetach(k);
    // Curves are freed only under ControllerOwnsMemory; otherwise they stay with whoever made
    // them.
    if (uint32_t(k->owner) & ControllerOwnsMemory)
    {
        if (k->kind == 0)
        {
            auto* p = BcParams<ForceGeneratorAeroParams>(k);
            qkFree(p->liftCurve);
            qkFree(p->dragCurve);
        }
        else if (k->kind == 4)
            qkFree(BcParams<ControllerEngineParams>(k)->torqueCurve);
    }
    // An allocated record goes back through qkFree. Caller storage is zeroed instead and stays the
    // caller's.
    if (!k->cleared)
        qkFree(k);
    else
        std::memset(static_cast<void*>(k), 0, sizeof *k);
}

void qBodyControllerScale(SimulationForceGenerator* k, float r)
{
    if (!k)
        return;
    // For example, r = 2 multiplies kind 3's power, or the curve's scale, minimum and maximum, by
    // 4. Thrusters of kinds 1 and 2 are not changed.
    const float r2 = r * r;
    if (k->kind == 3)
        BcParams<ControllerThrustParams>(k)->power *= r2;
    else if (k->kind == 4)
        if (ResponseCurve* c = BcParams<ControllerEngineParams>(k)->torqueCurve)
        {
            c->scale *= r2;
            c->minimum *= r2;
            c->maximum *= r2;
        }
}

void qControllerServo(SimulationForceGenerator* k, float dt)
{
    auto* p = BcParams<ControllerServoParams>(k);
    const float old = p->current;
    // For example, scale 0.5, input 1 and offset 0.1 give a wanted angle of 0.6 radians.
    const float wanted = p->scale * p->input + p->offset;
    if (p->servoFlags & 0x1u)
    {
        p->target = wanted;
        // When rate-limited with maxRate 2 and dt 0.1, the step is 0.2, so the angle goes from 0
        // to 0.2, 0.4, then 0.6. A gap within one step is closed exactly.
        const float step = p->maxRate * dt;
        const float gap = wanted - p->current;
        p->current += std::fabs(gap) <= step ? gap : std::copysign(step, gap);
    }
    else
        p->current = wanted;
    const bool changed = p->current != old;
    SimulationBody* owner = k->body;
    // With no listed bodies, or with a sleeping owner whose angle did not move, nothing is
    // re-aimed, so the servo does not keep waking bodies.
    if (p->bodyCount <= 0 || (!changed && (owner->state & BodyAsleep)))
        return;
    const float a = p->current;
    const Vec4 x = {owner->rotation.m[0][0], owner->rotation.m[0][1], owner->rotation.m[0][2], 0.0f};
    const Vec4 z = {owner->rotation.m[2][0], owner->rotation.m[2][1], owner->rotation.m[2][2], 0.0f};
    // dir is the owner's x axis swung by angle a toward its -z axis: a = 0 gives x, and a = π/2
    // gives -z.
    const Vec4 dir = qSimAdd3(qSimScale3(x, std::cos(a)), qSimScale3(z, -std::sin(a)));
    // At most four listed bodies are set; indices that resolve to no body are skipped.
    for (int32_t i = 0; i < p->bodyCount && i < 4; ++i)
    {
        SimulationBody* b = BcSystemBody(k, p->bodies[i]);
        if (!b)
            continue;
        const Vec4 y = {b->rotation.m[1][0], b->rotation.m[1][1], b->rotation.m[1][2], 0.0f};
        Vec4 d, e;
        // d is normal to both dir and the body's current y axis, and e then completes the frame,
        // keeping the body's up direction as close as it can.
        qmVectorNormalise(d, qSimCross3(dir, y));
        qmVectorNormalise(e, qSimCross3(d, dir));
        // Rows dir, e, d: the body's x axis along the servo direction.
        Matrix44 m;
        qmMatFromAxes(m, &dir, e, d);
        Quaternion q;
        qmMatToQuat(q, m);
        qBodyWake(b);
        b->orientation = q;
        // The orientation quaternion, the rotation, its transpose and qBodySetOrientation are all
        // updated together so none of them lags behind.
        qmQuatToMatrix3x3AndTranspose(b->rotationT, b->rotation, q);
        qBodySetOrientation(b, q);
        // Only the spin about dir is kept, so the body can turn only about the servo direction.
        b->angularVelocity = qSimScale3(dir, qSimDot3(b->angularVelocity, dir));
    }
}

void qControllerThrust(SimulationForceGenerator* k, bool world)
{
    auto* p = BcParams<ControllerThrustParams>(k);
    SimulationBody* b = k->body;
    const Vec4 direction = BcVec(p->direction);
    // Kind 1 measures the velocity in the body frame through rotationT; kind 2 measures it in the
    // world frame.
    Vec4 v = world ? b->linearVelocity : BcRotate(b->rotationT, b->linearVelocity);
    // Negative power flips v, so s below measures speed in the direction being pushed.
    if (p->power < 0.0f)
        v = qSimScale3(v, -1.0f);
    // The force is power / max(1, speed along the direction). For example, power 100 at speed 4
    // gives 25; any speed below 1 gets the full 100.
    const float s = std::fmax(1.0f, qSimDot3(v, direction));
    Vec4 f = qSimScale3(direction, p->power / s);
    if (!world)
        f = BcRotate(b->rotation, f);
    BcForceAtPoint(k, f);
}

void qControllerTorque(SimulationForceGenerator* k)
{
    auto* p = BcParams<ControllerThrustParams>(k);
    SimulationBody* b = k->body;
    // The axis is taken in the body frame and turned into the world frame.
    const Vec4 a = BcRotate(b->rotation, BcVec(p->direction));
    Vec4 w = b->angularVelocity;
    if (p->power < 0.0f)
        w = qSimScale3(w, -1.0f);
    // The same falloff applies with spin about the axis: power 10 at a spin of 5 adds 2.
    const float s = std::fmax(1.0f, qSimDot3(a, w));
    qBodyWake(b);
    // This is added to the torque directly, with no lever arm or point.
    qSimAddScaled3(b->torque, a, p->power / s);
}

void qControllerDriveWheel(const ControllerEngineParams* e, SimulationBody* w, const Vec4& torque)
{
    // Under EngineNeedsGround, an awake wheel without a support contact gets no torque; a sleeping
    // wheel still does.
    if ((e->engineFlags & EngineNeedsGround) && !(w->state & BodyAsleep) && !w->supportContact)
        return;
    if ((e->engineFlags & EngineNeedsGrip) && w->supportContact)
    {
        const Vec4& r = w->supportContact->relativeVelocity;
        // Under EngineNeedsGrip, the contact's slip is compared squared: a gripSpeed of 2 cuts the
        // drive above a squared slip of 4.
        if (qSimDot3(r, r) > e->gripSpeed * e->gripSpeed)
            return;
    }
    qBodyWake(w);
    qSimAddScaled3(w->torque, torque, 1.0f);
}

void qControllerEngine(SimulationForceGenerator* k)
{
    auto* e = BcParams<ControllerEngineParams>(k);
    SimulationBody* wheels[4] = {};
    for (int i = 0; i < 4; ++i)
        wheels[i] = BcSystemBody(k, e->wheels[i]);
    // Wheel 0 is required, because it supplies the spin and the axis for the rpm.
    if (!wheels[0])
        return;
    // The driven range is wheels 0 to wheelCount−1, capped at 4. With four wheels, the front flag
    // drives 0–1 (all four with EngineAllWheels); otherwise 2–3 are driven.
    int first = 0, last = e->wheelCount > 0 ? std::min(e->wheelCount, 4) - 1 : 0;
    if (e->wheelCount == 4)
    {
        if (e->engineFlags & EngineFrontWheels)
            last = (e->engineFlags & EngineAllWheels) ? 3 : 1;
        else
            first = 2, last = 3;
    }
    Vec4 axes[4] = {};
    // axes[0] is always filled, even when wheel 0 is outside the driven range, because rpmAt reads
    // wheel 0.
    axes[0] = BcRotate(wheels[0]->rotation, e->wheelAxis[0]);
    for (int i = first; i <= last; ++i)
        if (wheels[i])
            axes[i] = BcRotate(wheels[i]->rotation, e->wheelAxis[i]);
    const bool reverse = e->gear == 0;
    const int32_t gears = std::min(e->gearCount, 7);
    // A gear outside 0 to 6 returns before gearRatio is indexed with it.
    if (e->gear < 0 || e->gear >= 7)
        return;
    float spin = qSimDot3(axes[0], wheels[0]->angularVelocity);
    if (reverse)
        spin = -spin;
    // In reverse the spin is flipped, then floored at BcMinSpin so the rpm never goes negative or
    // zero.
    spin = std::fmax(spin, BcMinSpin);
    // From speed: with speed 2π, radius 1, ratio 3 and final drive 2, the rpm is 1 rev/s × 6 × 60
    // = 360. From spin: 10 rad/s × 6 × 9.549 ≈ 573.
    auto rpmAt = [&](int32_t gear) {
        if (e->engineFlags & EngineRpmFromSpeed)
        {
            const float radius = wheels[0]->geometry ? wheels[0]->geometry->boundingRadius : 1.0f;
            const Vec4& v = k->body->linearVelocity;
            return std::sqrt(qSimDot3(v, v)) / (radius * BcTwoPi) * e->gearRatio[gear] * e->finalDrive * 60.0f;
        }
        return spin * e->gearRatio[gear] * e->finalDrive * BcRpmPerRadS;
    };
    e->rpm = rpmAt(e->gear);
    if (e->engineFlags & EngineAutomatic)
    {
        // Shifting up stops at gear gears−1 and shifting down stops at gear 1, so the automatic
        // never shifts into or out of reverse (gear 0).
        while (e->rpm > e->shiftUpRpm && e->gear > 0 && e->gear <= gears - 2)
            e->rpm = rpmAt(++e->gear);
        while (e->rpm < e->shiftDownRpm && e->gear > 1)
            e->rpm = rpmAt(--e->gear);
    }
    // At zero throttle, EngineIdle is set and the driven wheels are woken once, on the change to
    // idle; later idle steps do nothing.
    if (e->throttle == 0.0f)
    {
        if (!(e->engineFlags & EngineIdle))
        {
            e->engineFlags |= EngineIdle;
            for (int i = first; i <= last; ++i)
                if (wheels[i])
                    qBodyWake(wheels[i]);
        }
        return;
    }
    e->engineFlags &= ~uint32_t(EngineIdle);
    // The torque is the curve's value at the rpm times throttle, ratio and final drive. With no
    // curve there is no torque.
    const float curve = e->torqueCurve ? qResponseCurveEvaluate(e->torqueCurve, e->rpm, 0) : 0.0f;
    float torque = curve * e->throttle * e->gearRatio[e->gear] * e->finalDrive;
    if (reverse)
        torque = -torque;
    // A single-wheel engine puts the whole torque on wheel 0.
    if (e->wheelCount <= 1)
    {
        qControllerDriveWheel(e, wheels[0], qSimScale3(axes[0], torque));
        return;
    }
    float spins[4] = {}, mean = 0.0f;
    int driven = 0;
    for (int i = first; i <= last; ++i)
        if (wheels[i])
        {
            float s = qSimDot3(axes[i], wheels[i]->angularVelocity);
            // Each driven wheel's spin is floored like the rpm spin; the mean is taken over the
            // wheels that exist.
            spins[i] = std::fmax(BcMinSpin, reverse ? -s : s);
            mean += spins[i];
            ++driven;
        }
    mean = driven ? mean / float(driven) : 0.0f;
    for (int i = first; i <= last; ++i)
    {
        if (!wheels[i])
            continue;
        float t = torque;
        // Each wheel gets the full torque. With a differential of 2 and torque 100, a wheel faster
        // than the mean gets 50 and a slower one gets 200.
        if ((e->engineFlags & EngineDifferential) && e->differential != 0.0f)
            t = spins[i] > mean ? torque / e->differential : torque * e->differential;
        qControllerDriveWheel(e, wheels[i], qSimScale3(axes[i], t));
    }
}

void qControllerSpinBrake(SimulationForceGenerator* k)
{
    auto* p = BcParams<ControllerBrakeParams>(k);
    // A zero or negative strength turns the brake off.
    if (p->strength <= 0.0f)
        return;
    // With a reference body, the brake acts on the spin relative to it.
    const SimulationBody* reference = BcSystemBody(k, p->referenceBody);
    for (int32_t i = 0; i < p->bodyCount && i < 4; ++i)
    {
        SimulationBody* b = BcSystemBody(k, p->bodies[i]);
        if (!b)
            continue;
        Vec4 w = b->angularVelocity;
        if (reference)
            w = qSimSub3(w, reference->angularVelocity);
        const Vec4 a = BcRotate(b->rotation, p->brakeAxis[i]);
        // brake = scale × spin about the axis × strength. fmin caps it only from above, so a
        // negative brake is not limited.
        float brake = p->scale * qSimDot3(a, w) * p->strength;
        if (p->maxBrake != 0.0f)
            brake = std::fmin(brake, p->maxBrake);
        // Mode 0 changes the angular velocity directly and wakes the body only if the result is
        // not near zero; mode 1 adds torque instead.
        if (p->mode == 0)
        {
            Vec4 next = b->angularVelocity;
            qSimAddScaled3(next, a, -brake);
            if (qSimDot3(next, next) > 0.0001f)
                qBodyWake(b);
            // Only x, y and z are written, so the velocity's w is kept.
            b->angularVelocity.x = next.x;
            b->angularVelocity.y = next.y;
            b->angularVelocity.z = next.z;
        }
        else
        {
            qBodyWake(b);
            qSimAddScaled3(b->torque, a, -brake);
        }
    }
}

void qControllerSeek(SimulationForceGenerator* k, float dt)
{
    auto* p = BcParams<ControllerSeekParams>(k);
    // Without the 0x1 flag, seeking is off.
    if (!(p->seekFlags & 0x1u))
        return;
    SimulationBody* b = k->body;
    // With 0x10, the height gap is ignored and only x and z are sought.
    const bool flat = (p->seekFlags & 0x10u) != 0;
    Vec4 d = {p->target[0] - b->position.x, flat ? 0.0f : p->target[1] - b->position.y,
              p->target[2] - b->position.z, 0.0f};
    const float length = std::sqrt(qSimDot3(d, d));
    // A target within one step's travel is snapped to: with speed 5 and dt 0.1, anything closer
    // than 0.5 is reached at once.
    if (length < p->speed * dt)
    {
        if (length != 0.0f)
        {
            Vec4 at = b->position;
            at.x = p->target[0];
            at.z = p->target[2];
            if (!flat)
                at.y = p->target[1];
            b->position = at;
            // The position is committed only for a body with geometry.
            if (b->geometry)
                qBodyCommitPosition(b, at, false);
        }
        // A flat seek leaves the vertical velocity and acceleration alone, so gravity keeps
        // acting.
        if (flat)
        {
            b->linearAcceleration.x = b->linearAcceleration.z = 0.0f;
            b->linearVelocity.x = b->linearVelocity.z = 0.0f;
        }
        else
            b->linearAcceleration = b->linearVelocity = {0, 0, 0, 1};
        return;
    }
    d = qSimScale3(d, 1.0f / length);
    // Otherwise the velocity blends toward speed along the unit direction, at the given rate.
    BcBlendLinearVelocity(b, qSimScale3(d, p->speed), p->rate, flat);
}

void qBodyControllerInstall()
{
    // This must run before the world calls these hooks, or they stay unset.
    SimWorldHooks.forceGeneratorCreate = BcCreateHook;
    SimWorldHooks.forceGeneratorBind = BcBindHook;
}
