// The simulation behaviour (kind 42): owns the simulation world of the nodes beneath it, read from its
// world-file record. Main thread only.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

struct SimulationWorld;

// The world's record in file order, with the derived creation values.
struct SimulationRecord
{
    Vec4 gravity = {0, 0, 0, 0};
    float scaleValue = 1.0f;
    float rate = 60.0f;
    float inverseValue = 0.0f;
    int32_t option = 0;
    int32_t preset = 0;
    int32_t bodyCount = 0;
    uint32_t flags = 0;
    uint32_t worldFlags = 0;
    uint32_t optionBits = 0;
    int32_t threadOption = 0;
    int32_t jointCount = 0;
    int32_t contactCount = 0;
    float distance = 0.0f;
    float worldValue = 0.0f;
    float factor = 1.0f;
    float tolerances[7] = {};
    int32_t rowBase = 0;
    int32_t rowCount = 0;
    int32_t priority = -1; // -1: not set
};

class BehaviourSimulationBase : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::engine::BehaviourSimulationBase")

  public:
    explicit BehaviourSimulationBase(CFWorldNode* node) : CFBehaviour(node, BK_SIMULATION) {}
};

class CFBehaviourSimulation : public BehaviourSimulationBase
{
    KORVO_BEHAVIOUR_CLASS(BehaviourSimulationBase, "CFBehaviourSimulation")

  public:
    explicit CFBehaviourSimulation(CFWorldNode* node) : BehaviourSimulationBase(node) { self = this; }
    ~CFBehaviourSimulation() override;
    // Reads the world's record and creates the world; a bad record stops the world with one log line.
    void Load(TokenStream* stream) override;
    // From a creation record: body count, joint count, rate and thread option (flags 0x40C, 16 contacts).
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;

    // The row count of a record whose own is below 1.
    static int32_t RowsFor(const SimulationRecord& record);
    // Creates (or recreates) the world from the record.
    void CreateWorld();
    // The frame's simulation: every object in the world pushes a moved node, the world runs the frame's
    // fixed steps, and every object pulls its body's pose into its node.
    void Update() override;

    static float LengthScale(); // the world mode's length scale: 1

    SimulationRecord record;
    SimulationWorld* world = nullptr;
    float inverseFixed = 0.0f;
    int32_t optionWord = 0;
    CFBehaviour* self = nullptr;
    uint32_t worldFlags = 0;
    float stepFraction = 0.06666667f; // one fifteenth
};

// Counts a record may give; past them the record is refused.
constexpr int32_t kSimulationMaxBodies = 65536;
constexpr int32_t kSimulationMaxJoints = 65536;
constexpr int32_t kSimulationMaxContacts = 262144;
constexpr int32_t kSimulationMaxRows = 1048576;
// The solver preset of a world made from the creation record alone: the one whose stacks stand, whose
// dropped boxes rest level and whose impacts keep their material's restitution.
constexpr int32_t kSimulationDefaultPreset = 3;

bool RegisterSimulationBehaviourClasses();
