// Free-camera controls: a behaviour that steers its own node from an input controller it holds. The
// fly-around control flies the node; the pivot control orbits it around a point at a changing distance.
#pragma once

#include <cstdint>

#include "app/contexts/CFController.h"
#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class Transform;

class BehaviourControl : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourControl")

  public:
    BehaviourControl(CFWorldNode* node, int32_t pad, float moveSpeed, float lookSpeed);

    // Stage 9: InputEnabled and Paused from the behaviour's own parameters, else the node's.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    virtual void SetInputEnabled(int32_t flag);
    virtual void SetPaused(int32_t flag) { active = flag ? 0 : 1; }
    // Clears the channels, stores the pad, makes the nine channels with this class's bindings (when
    // "debugcampcinput" is on) and leaves the input disabled until InputEnabled says otherwise.
    virtual void SetPad(int32_t pad) = 0;

    CFController controller;
    float moveSpeed;
    float lookSpeed;
    int32_t invertY;
    int32_t swapSticks;
    int32_t active = 1;
    float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
    int32_t pad = 0;

  protected:
    // The nine channels, each binding a {channel, code, second code, modifier} row.
    void MakeChannels(int32_t pad, const ControllerBinding* bindings);
    // The channel's raw signed value, 0 without one.
    float Ch(int32_t channel) const;
    bool Held(int32_t channel) const { return Ch(channel) != 0.0f; }
    // The transform the control moves: the pending one for an enabled node on a moving transform.
    Transform* MovedTransform() const;
};

namespace tarsktech::engine
{
class BehaviourFlyAroundControl : public BehaviourControl
{
    KORVO_BEHAVIOUR_CLASS(BehaviourControl, "tarsktech::engine::BehaviourFlyAroundControl")

  public:
    explicit BehaviourFlyAroundControl(CFWorldNode* node, int32_t pad = 0);
    void Update() override;
    void SetPad(int32_t pad) override;
};

class BehaviourPivotControl : public BehaviourControl
{
    KORVO_BEHAVIOUR_CLASS(BehaviourControl, "tarsktech::engine::BehaviourPivotControl")

  public:
    explicit BehaviourPivotControl(CFWorldNode* node, float pitch = 0.0f, float yaw = 0.0f, float roll = 0.0f,
                                   int32_t pad = 0);
    void Update() override;
    void SetPad(int32_t pad) override;
    // Places the node distance back from the point, facing it.
    virtual void SetPivot(const Vec4& point);
    virtual void SetDistance(float distance, const Vec4& point);

    int32_t invertX;
    float distance = 500.0f;
    float minDistance = 1.0f;
    float maxDistance = 100000.0f;
};
} // namespace tarsktech::engine

// (0, 0, z) turned about x by a, then about y by b.
Vec4 ControlTurn(float a, float b, const Vec4& v);

bool RegisterControlBehaviourClasses();
