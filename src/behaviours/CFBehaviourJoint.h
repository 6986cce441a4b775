// Joint behaviours (kind 16): a simulation joint between the simulation objects of two nodes, made once
// both bodies exist, switched off while the camera is far away. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class SimulationObjectBase;
struct SimulationJoint;

constexpr float kJointUnlimited = 3.4028235e38f;

enum : uint32_t
{
    JOINT_ACTIVE = 0x01,
    JOINT_USE_BREAK_LIMIT = 0x02,
    JOINT_FLAG_04 = 0x04,
    JOINT_FLAG_08 = 0x08,
    JOINT_FLAG_10 = 0x10,
    JOINT_FLAG_20 = 0x20,
    JOINT_FRAMES_DONE = 0x40,
    SIM_JOINT_OFF = 0x8000, // the simulation joint's switch
};

struct JointDescription
{
    Vec4 anchor = {0, 0, 0, 1};
    float strength[3] = {1, 1, 1};
    float solverScale = 0.0f;
    float rowValues[2] = {0, 0};
    float breakLimit = 0.0f;
    float activationDistance = 0.0f;
    float angleLimits[4] = {-30, 30, -30, 30};
    float linear[6] = {100, 100, 100, -100, -100, -100};
    float twist = 0.0f;
    float extra[3] = {100, 100, 0};
    uint32_t bodyA = 0, bodyB = 0;
    uint32_t partA = 0, partB = 0;
    int32_t kind = -1;
    uint32_t flags = 0x20;
    uint8_t axis[3] = {0, 0, 0};
};

class BehaviourJointBase : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourJointBase")

  public:
    explicit BehaviourJointBase(CFWorldNode* node) : CFBehaviour(node, BK_JOINT) {}
    // A bad record stops the world (load state 2) with one log line.
    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    virtual void CreateJoint(CFMode_World*) {}
    virtual void DestroyJoint() {}

    JointDescription desc;
    SimulationObjectBase* simObjectA = nullptr;
    SimulationObjectBase* simObjectB = nullptr;
    Vec4 frameAnchors[2] = {};
    Vec4 axisFrames[3] = {};
    SimulationJoint* joint = nullptr;
};

class CFBehaviourJoint : public BehaviourJointBase
{
    KORVO_BEHAVIOUR_CLASS(BehaviourJointBase, "CFBehaviourJoint")

  public:
    explicit CFBehaviourJoint(CFWorldNode* node) : BehaviourJointBase(node) {}
    ~CFBehaviourJoint() override;
    void ShutdownStage(int32_t stage) override;
    // Switches the joint off while the current camera is at least the activation distance away.
    void Update() override;
    void CreateJoint(CFMode_World* world) override;
    void DestroyJoint() override;
    int32_t QueryJoint(int32_t a, int32_t b);

    // The joint's creation flags from the description's flags.
    static uint32_t CreationFlags(uint32_t flags);
    // The camera position the activation distance is measured from; null: none.
    static void SetCameraSource(bool (*source)(CFMode_World* world, Vec4* position));
};

bool RegisterJointBehaviourClasses();
