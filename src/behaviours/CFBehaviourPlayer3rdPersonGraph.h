// The third-person walker driven through an animation graph: its four state machines pick the jump,
// land, carry and throw steps; it draws idle variants and throws what it holds.
#pragma once

#include "behaviours/CFBehaviourPlayer3rdPerson.h"

class AnimGraphDriver;

enum : int32_t
{
    PLAYER_MACHINE_TOP,
    PLAYER_MACHINE_JUMP,
    PLAYER_MACHINE_ACTIVITY,
    PLAYER_MACHINE_OBJECT,
    PLAYER_MACHINE_COUNT,
};

// The name hash of a state machine's current state; 0 (no state) until the graph's machines report one.
uint32_t PlayerGraphStateHash(AnimGraphDriver* graph, int32_t machine);

class CFBehaviourPlayer3rdPersonGraph : public CFBehaviourPlayer3rdPerson
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourPlayer3rdPerson, "CFBehaviourPlayer3rdPersonGraph")

  public:
    explicit CFBehaviourPlayer3rdPersonGraph(CFWorldNode* node);
    void Update() override;

    // Fills the state-name tables (hashes in table order).
    virtual void SetUpGraph();
    // The position of the machine's state in its table; -1 when absent.
    int32_t StateIndex(int32_t machine) const;
    // Sends a graph event (nothing without a graph).
    void Send(const char* event);
    // The idle step: the timer drops by seconds; at or below 0 a variant is drawn and it restarts.
    void UpdateIdle(float seconds);
    // The state logic of one frame over the current state indices.
    void RunStateLogic();
    bool TryJumpStart();
    bool TryFallStart();
    bool TryUseObject();
    bool TryThrowStart();
    void TestEndOfLand();
    // The held object's body gets the throw once it hangs from nothing.
    void ReleaseThrow();
    bool Standing() const;

    AnimGraphDriver* graph = nullptr;
    uint32_t stateTables[PLAYER_MACHINE_COUNT][3] = {};
    int32_t stateCounts[PLAYER_MACHINE_COUNT] = {};
    uint32_t currentStates[PLAYER_MACHINE_COUNT] = {}; // read each frame
    uint32_t jumpTarget = 0;                            // the jump machine's target state hash
    bool runningJump = false;
    bool landedThisFrame = false;
    uint32_t eventCounter = 0, capturedEventCounter = 0;
    CFWorldNode* heldObject = nullptr;
    uint32_t heldBoneHash = 0;
    bool holding = false;
    int32_t idleVariant = 0;
    float idleThresholds[2] = {0.33f, 0.66f};
    float idleTimer = 5.0f;
    uint32_t randomState = 1;
    float lastFrameLength = 1.0f; // sixtieths
    float previousX = 0.0f;
};

constexpr float kPlayerIdleRestart = 5.0f;
