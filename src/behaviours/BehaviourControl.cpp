// The fly-around and pivot controls.
#include "behaviours/BehaviourControl.h"

#include <cmath>

#include "app/StartupOptions.h"
#include "app/managers/DisplayManager.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

using tarsktech::engine::BehaviourFlyAroundControl;
using tarsktech::engine::BehaviourPivotControl;

namespace
{
// One channel per enum entry below, in the same order as kChannels.
constexpr int32_t kChannelCount = 9;
constexpr uint32_t kChannelFlags = 4;
// 0.01 below π/2 (1.5707964 − 0.01), so the fly control's pitch never reaches straight up or down.
constexpr float kPitchLimit = 1.5607964f;

// Indices into kChannels and the channel numbers in the first column of the binding rows.
enum : int32_t
{
    kLeftRight,
    kRotateUpDown,
    kMoveUpDown,
    kForwardBack,
    kStrafe,
    kTurbo,
    kSlow,
    kToggleInput,
    kAllowMouse,
};

const ControllerChannelDesc kChannels[kChannelCount] = {
    {"LeftRight", "Rotate Camera Left/Right", kChannelFlags, 0, 0, 0, 12},
    {"RotateUpDown", "Rotate Camera Up/Down", kChannelFlags, 0, 0, 0, 12},
    {"MoveUpDown", "Move camera Up/Down", kChannelFlags, 0, 0, 0, 12},
    {"ForwardBack", "Move camera Forward/Back", kChannelFlags, 0, 0, 0, 12},
    {"Strafe", "Move camera Left/Right", kChannelFlags, 0, 0, 0, 12},
    {"Turbo", "Turbo Modifier", kChannelFlags, 0, 0, 0, 12},
    {"Slow", "Slow Movement Modifier", kChannelFlags, 0, 0, 0, 12},
    {"ToggleInput", "Toggle Camera Inputs", kChannelFlags, 0, 0, 0, 12},
    {"AllowMouse", "Allow Mouse Inputs", kChannelFlags, 0, 0, 0, 12},
};

// Rows are {channel, code, second code, modifier}, ended by channel −1. No row names channel 8, so
// AllowMouse stays unbound for the fly control.
const ControllerBinding kFlyBindings[] = {
    {0, 0x05, 0, 0},     {0, 0xCA, 0, 0x14},    {1, 0x06, 0, 0},    {1, 0xCB, 0, 0x14},
    {2, 0xA9, 0xAA, 0},  {2, 0xD4, 0xD1, 0},    {3, 0xAE, 0xAD, 0x14}, {3, 0xC9, 0, 0x14},
    {4, 0xB0, 0xAF, 0x14}, {4, 0xC8, 0, 0x14},  {5, 0x7C, 0, 0},    {5, 0xD3, 0, 0},
    {6, 0x7A, 0, 0},     {6, 0xD0, 0, 0},       {7, 0x04, 0, 0},    {7, 0xCD, 0, 0},
    {-1, 0, 0, 0},
};

// Unlike the fly table, this one binds channel 8 and gives channel 3 a row with only a second
// code.
const ControllerBinding kPivotBindings[] = {
    {0, 0x05, 0, 0},    {0, 0xCA, 0, 0},    {1, 0x06, 0, 0},    {1, 0xCB, 0, 0},    {2, 0xA9, 0xAA, 0},
    {2, 0xD4, 0xD1, 0}, {3, 0, 0x07, 0},    {3, 0xAE, 0xAD, 0}, {3, 0xC9, 0, 0},    {4, 0xB0, 0xAF, 0},
    {4, 0xC8, 0, 0},    {5, 0x7C, 0, 0},    {5, 0xD3, 0, 0},    {6, 0x7A, 0, 0},    {6, 0xD0, 0, 0},
    {7, 0x04, 0, 0},    {7, 0xCD, 0, 0},    {8, 0x02, 0, 0},    {-1, 0, 0, 0},
};

// A single add or subtract: −0.5 becomes about 5.783, but an angle more than one turn out of range
// stays out of range.
float Wrap(float angle)
{
    if (angle < 0.0f)
        angle += QM_TWO_PI;
    else if (angle > QM_TWO_PI)
        angle -= QM_TWO_PI;
    return angle;
}

// The rotation the stored angles give, as the transform keeps it.
Quaternion AnglesRotation(float pitch, float yaw, float roll)
{
    // Builds through Transform so that Update compares against the same conversion it later writes
    // with.
    Transform t;
    t.SetRotationEulerYXZ(pitch, yaw, roll);
    return t.rotation;
}

bool ControlParam(CFEntityClass* block, const char* name, bool fallback)
{
    // A missing block, parameter or value gives the fallback; otherwise the element's first byte
    // is read as a bool.
    ReflectedParam p = {};
    if (!block || !block->FindParam(qkNameHash(name), &p) || !p.value)
        return fallback;
    return *static_cast<const uint8_t*>(p.Element()) != 0;
}

float FrameMul()
{
    // 1.0 at 60 frames per second; a 1/30 s frame gives 2.0, so speeds stay per-second.
    return RealFrameTime * 60.0f;
}
} // namespace

Vec4 ControlTurn(float a, float b, const Vec4& v)
{
    // Turns about x by a (mixing y and z), then about y by b. Example: v=(0,0,1), a=0, b=π/2 gives
    // (1,0,0).
    const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    const float y = v.y * ca - v.z * sa;
    const float z = v.y * sa + v.z * ca;
    return {v.x * cb + z * sb, y, -v.x * sb + z * cb, 0.0f};
}

// invertY and swapSticks are read from startup options once, at construction.
BehaviourControl::BehaviourControl(CFWorldNode* nodeIn, int32_t padIn, float move, float look)
    : CFBehaviour(nodeIn, 1), moveSpeed(move), lookSpeed(look),
      invertY(StartupOptionInt("debuginvertyaxis")), swapSticks(StartupOptionInt("debugswapsticks")), pad(padIn)
{
    SetPhaseFlags(0x1, 0x1);
}

void BehaviourControl::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // The base stage runs first; the parameters are read only at stage 9.
    if (stage != 9)
        return;
    CFEntityClass* block = GetEntityClass(1);
    if (!block)
        return;
    // Paused is applied after InputEnabled, so its value is the last word on active.
    SetInputEnabled(ControlParam(block, "InputEnabled", true) ? 1 : 0);
    SetPaused(ControlParam(block, "Paused", false) ? 1 : 0);
}

void BehaviourControl::SetInputEnabled(int32_t flag)
{
    controller.SetEnabled(flag ? 1 : 0);
    // Disabling also pauses; enabling leaves the paused state alone.
    if (!flag)
        SetPaused(1);
}

void BehaviourControl::MakeChannels(int32_t padIn, const ControllerBinding* bindings)
{
    // The old channels are released before the pad changes. Without "debugcampcinput" no map is
    // created here, and Update then returns at once when controller.map is null.
    controller.ReleaseInput();
    pad = padIn;
    if (StartupOptionInt("debugcampcinput"))
        controller.CreateInputMap(padIn, kChannelCount, kChannels, bindings);
    controller.SetEnabled(0);
}

float BehaviourControl::Ch(int32_t channel) const
{
    const InputChannel* c = controller.ChannelAt(channel);
    // An unmapped channel reads as 0, which also makes Held false.
    return c ? float(c->value) : 0.0f;
}

Transform* BehaviourControl::MovedTransform() const
{
    // A node without data gives null, and both Update methods then return.
    if (!node || !node->data)
        return nullptr;
    Transform* committed = node->CommittedTransform();
    // Writes go to the pending transform only while the committed one is moving and the node is
    // enabled; otherwise the committed one is changed.
    if (committed && (committed->flags & TRANSFORM_MOVING) && (node->StateFlags() & NODE_STATE_ENABLED))
        if (Transform* pending = node->PendingTransform())
            return pending;
    return committed;
}

// Speeds are per raw channel unit: a full 32760 deflection moves 5 units and turns 0.3 radians per
// 60th of a second, before modifiers.
BehaviourFlyAroundControl::BehaviourFlyAroundControl(CFWorldNode* nodeIn, int32_t padIn)
    : BehaviourControl(nodeIn, padIn, 5.0f / 32760.0f, 0.3f / 32760.0f)
{
    SetPad(padIn);
}

void BehaviourFlyAroundControl::SetPad(int32_t padIn)
{
    MakeChannels(padIn, kFlyBindings);
}

void BehaviourFlyAroundControl::Update()
{
    if (!controller.map)
        return;
    const InputChannel* toggle = controller.ChannelAt(kToggleInput);
    // Checked before the active test, so the toggle can turn the control back on; it fires only on
    // an edge with a nonzero value.
    if (toggle && toggle->edge && toggle->value)
        active = active ? 0 : 1;
    Transform* t = MovedTransform();
    if (!active || !t)
        return;
    // The absolute dot treats q and −q as the same rotation. When something else has turned the
    // transform, the angles are re-read from its conjugate so that the change is kept, not
    // overwritten.
    if (qmQuatDotAbs(t->rotation, AnglesRotation(pitch, yaw, roll)) < 0.999f)
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        Quaternion q;
        qmQuatConjugate(q, t->rotation);
        qmQuatToEulerZXY(q, &x, &y, &z);
        pitch = x, yaw = y, roll = z;
    }
    const float frameMul = FrameMul();
    const float step = frameMul * lookSpeed;
    // swapSticks moves pitch onto the forward/back stick; invertY flips the sign.
    pitch += Ch(swapSticks ? kForwardBack : kRotateUpDown) * step * (invertY ? 1.0f : -1.0f);
    pitch = pitch < -kPitchLimit ? -kPitchLimit : pitch > kPitchLimit ? kPitchLimit : pitch;
    yaw = Wrap(yaw - Ch(swapSticks ? kStrafe : kLeftRight) * step);
    qkLogPrint(7, 0, 0x80000, "Transform: %f\n", double(t->rotation.x));
    // Keeps whatever flags SetRotationEulerYXZ reports alongside the ones already set.
    t->flags |= t->SetRotationEulerYXZ(pitch, yaw, roll);

    // Turbo grows while held: after 1 s, factor = 25 + 30·1 = 55. Slow applies only when turbo is
    // not held.
    float factor = 5.0f;
    const InputChannel* turbo = controller.ChannelAt(kTurbo);
    if (turbo && Held(kTurbo))
        factor = 25.0f + 30.0f * turbo->heldTime;
    else if (Held(kSlow))
        factor = 0.5f;
    // Example: full deflection at 60 fps with factor 5 gives 5/32760 · 1 · 5 · 32760 = 25 units
    // per frame.
    const float speed = moveSpeed * frameMul * factor;
    const Vec4 v = {speed * Ch(swapSticks ? kLeftRight : kStrafe), speed * Ch(kMoveUpDown),
                    -speed * Ch(swapSticks ? kRotateUpDown : kForwardBack), 0.0f};
    // v is in camera space with −z ahead; turning it by −pitch then −yaw gives the world step.
    const Vec4 d = ControlTurn(-pitch, -yaw, v);
    t->position.x += d.x, t->position.y += d.y, t->position.z += d.z;
    t->flags |= TRANSFORM_CHANGED;
}

BehaviourPivotControl::BehaviourPivotControl(CFWorldNode* nodeIn, float pitchIn, float yawIn, float rollIn,
                                             int32_t padIn)
    : BehaviourControl(nodeIn, padIn, 10.0f / 32760.0f, 1.0f / 32760.0f),
      invertX(StartupOptionInt("debuginvertxaxis"))
{
    // The angles are stored before SetPad, which resets only the channels.
    pitch = pitchIn, yaw = yawIn, roll = rollIn;
    SetPad(padIn);
}

void BehaviourPivotControl::SetPad(int32_t padIn)
{
    MakeChannels(padIn, kPivotBindings);
}

void BehaviourPivotControl::SetPivot(const Vec4& point)
{
    // Only the position changes; the rotation stays as it is.
    Transform* t = MovedTransform();
    if (!t)
        return;
    const Vec4 back = ControlTurn(-pitch, -yaw, {0.0f, 0.0f, -distance, 0.0f});
    t->position = {point.x + back.x, point.y + back.y, point.z + back.z, 1.0f};
    t->flags |= TRANSFORM_CHANGED;
}

void BehaviourPivotControl::SetDistance(float distanceIn, const Vec4& point)
{
    distance = distanceIn;
    SetPivot(point);
}

void BehaviourPivotControl::Update()
{
    Transform* t = MovedTransform();
    if (!controller.map || !active || !t)
        return;
    const float frameMul = FrameMul();
    // The pivot is not stored: it is rebuilt each frame as the point distance ahead along the
    // current view.
    const Vec4 ahead = ControlTurn(-pitch, -yaw, {0.0f, 0.0f, distance, 0.0f});
    Vec4 pivot = {t->position.x + ahead.x, t->position.y + ahead.y, t->position.z + ahead.z, 1.0f};

    // Pitch input is not scaled by frame time. With swapSticks a full deflection turns 0.05 rad
    // per update, AllowMouse gives up to 1 rad, and ToggleInput held zooms instead.
    if (swapSticks)
        pitch += Ch(kForwardBack) / 32760.0f * (invertY ? 0.05f : -0.05f);
    else if (Held(kAllowMouse))
        pitch += Ch(kRotateUpDown) / 32760.0f * (invertY ? 1.0f : -1.0f);
    else if (Held(kToggleInput))
        distance += Ch(kRotateUpDown) * frameMul * 0.1f;
    // Wrapped, not clamped as in the fly control, so pitch can pass overhead.
    pitch = Wrap(pitch);
    if (swapSticks)
        yaw -= Ch(kStrafe) / 32760.0f * (invertX ? 0.05f : -0.05f);
    else if (Held(kAllowMouse))
        yaw -= Ch(kLeftRight) / 32760.0f * (invertX ? 1.0f : -1.0f);
    yaw = Wrap(yaw);

    // Turbo multiplies by 5 and slow by 0.2, with turbo checked first.
    float speed = moveSpeed * frameMul;
    if (Held(kTurbo))
        speed *= 5.0f;
    else if (Held(kSlow))
        speed *= 0.2f;
    pivot.y += Ch(kMoveUpDown) * speed;
    // Turned about y only, by π/2 − yaw, so sideways motion stays horizontal; its y is ignored.
    const Vec4 side = ControlTurn(0.0f, QM_HALF_PI - yaw, {0.0f, 0.0f, speed * Ch(swapSticks ? kLeftRight : kStrafe), 0.0f});
    pivot.x += side.x, pivot.z += side.z;
    distance += speed * Ch(swapSticks ? kRotateUpDown : kForwardBack);
    // The clamp also covers the zoom applied above from ToggleInput.
    distance = distance < minDistance ? minDistance : distance > maxDistance ? maxDistance : distance;

    const Vec4 back = ControlTurn(-pitch, -yaw, {0.0f, 0.0f, -distance, 0.0f});
    t->position = {pivot.x + back.x, pivot.y + back.y, pivot.z + back.z, 1.0f};
    // The camera is placed distance back from the moved pivot, then its rotation is set.
    t->flags |= t->SetRotationEulerYXZ(pitch, yaw, roll) | TRANSFORM_CHANGED;
}

bool RegisterControlBehaviourClasses()
{
    // Both classes are attempted even when the first fails; the result is true only when both
    // succeed.
    const bool fly = RegisterBehaviourClass("tarsktech::engine::BehaviourFlyAroundControl",
                                            uint32_t(sizeof(BehaviourFlyAroundControl)),
                                            uint32_t(alignof(BehaviourFlyAroundControl)), 0,
                                            CreateBehaviourOf<BehaviourFlyAroundControl>) != nullptr;
    const bool pivot = RegisterBehaviourClass("tarsktech::engine::BehaviourPivotControl",
                                              uint32_t(sizeof(BehaviourPivotControl)),
                                              uint32_t(alignof(BehaviourPivotControl)), 0,
                                              CreateBehaviourOf<BehaviourPivotControl>) != nullptr;
    return fly && pivot;
}
