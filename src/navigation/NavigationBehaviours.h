// The three navigation behaviours: the mesh builder (kind 29), the jump link (kind 1) and the path
// finder (kind 30), and their registration.
#pragma once

#include <cstdint>

#include "navigation/NavDebugDraw.h"
#include "navigation/NavRequestIds.h"
#include "navigation/NavTaskHolder.h"
#include "navigation/NavTimeBudget.h"
#include "navigation/RecastBuildContext.h"
#include "navigation/RecastPathPlanner.h"
#include "world/CFBehaviour.h"

namespace tarsktech::gameai
{

struct RecastBuilderParams;
struct RecastJumpLinkParams;
struct RecastPathFinderParams;

// The simulation world a simulation behaviour (kind 42) holds. The simulation behaviour has not
// landed: the layer that owns it installs the answer (null: no world).
using NavSimulationWorldOfFn = SimulationWorld* (*)(CFBehaviour* simulation);
void SetNavSimulationWorldOf(NavSimulationWorldOfFn fn);

class BehaviourRecastBuilder : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::gameai::BehaviourRecastBuilder")

  public:
    explicit BehaviourRecastBuilder(CFWorldNode* node);
    ~BehaviourRecastBuilder() override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void Update() override;

    // Starts the pool-4 task again (after the jump-link store changed).
    void StartTask();
    // Waits for pool 4 and releases the task.
    void StopTask();
    const RecastBuilderParams* Params();

    RecastBuildContext context;
    NavTaskHolder task;
    NavTimeBudget budget;
    bool useTask = false;
    // Declared after the context: it goes first.
    NavDebugDrawPlugin debugDraw{0x400, nullptr};
};

class BehaviourRecastJumpLink : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::gameai::BehaviourRecastJumpLink")

  public:
    explicit BehaviourRecastJumpLink(CFWorldNode* node);
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;

    int32_t linkId = 0; // 0 none; -1 when the store was full
};

// Answers path requests on a builder's mesh, in pool 4 with m_UseTask, else on the main thread.
class BehaviourRecastPathFinder : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::gameai::BehaviourRecastPathFinder")

  public:
    explicit BehaviourRecastPathFinder(CFWorldNode* node);
    ~BehaviourRecastPathFinder() override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void ShutdownStage(int32_t stage) override;
    void Update() override;

    // Waits for pool 4, releases the task and switches the planner's locks off.
    void StopTask();

    RecastPathPlanner planner;
    NavTaskHolder task;
    NavRequestIdGenerator requestIds;
    NavTimeBudget budget;
    BehaviourRecastBuilder* source = nullptr;
    bool useTask = false;
    bool useBudget = true;
};

// Registers the empty condition and action tables, the three entity classes and the three behaviour
// classes, and makes pool 4 "Pathing" once. Answers 1 when the pool exists afterwards.
int32_t RegisterNavigationClasses();

} // namespace tarsktech::gameai
