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

// The graph names the player binds, in binding order, and the binding index of each state machine.
extern const char* const kPlayerGraphNames[19];
extern const int32_t kPlayerMachineBinding[PLAYER_MACHINE_COUNT];
enum : int32_t
{
    PLAYER_GRAPH_MOVE_SPEED = 4,
    PLAYER_GRAPH_IDLE = 5,
    PLAYER_GRAPH_JUMP = 14,
    PLAYER_GRAPH_LAND = 15,
    PLAYER_GRAPH_FOOT_IK = 17,
};

struct SimulationBody;
struct SimulationWorld;
// The body integration the player installs on its body's world: the standard one, except that a dynamic
// body taking forces on the "o_stock_TarskTechBall" node keeps its velocity from the axis factors.
void PlayerBodyIntegrate(SimulationWorld* world, SimulationBody* body, float dt);

// The graph player's contact hook: a contact of the character's body that closes on (value below 0) an
// actor node with a prop behaviour sets that prop's touched mark; other contacts are left alone. Answers 1:
// the contact stands.
int32_t PlayerGraphContact(void* user, SimulationBody* own, SimulationBody* other);

// The name hash of a state machine's current state; 0 (no state) without a graph or a bound machine.
uint32_t PlayerGraphStateHash(AnimGraphDriver* graph, int32_t machine);

class CFBehaviourPlayer3rdPersonGraph : public CFBehaviourPlayer3rdPerson
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourPlayer3rdPerson, "CFBehaviourPlayer3rdPersonGraph")

  public:
    explicit CFBehaviourPlayer3rdPersonGraph(CFWorldNode* node);
    ~CFBehaviourPlayer3rdPersonGraph() override;
    void Update() override;
    // The node's simulation object tells this player of its body's contacts (PlayerGraphContact).
    void OnSimulationCreated() override;
    void InstallContactHook();
    // Model loaded: the graph `AnimGraph` names starts on the model (40 playback nodes in blocks of 1024,
    // 8 clip entries), then BindGraph. Without parameters, resource or graph-driven model: no graph.
    void OnModelLoaded() override;
    // Model unloading: a bound graph stops and the graph state is reset.
    void OnModelUnloading() override;
    // Binds the 19 names, the movement blender's three ranges, the ball, the carry set-up and the timers;
    // the "FootIK" node starts switched off.
    virtual void BindGraph();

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
    // The landing ends ("EndLand", idle output 0, timer restarted) once the ground state differs from the
    // graph's "Land" variable; false without a graph.
    bool TestEndOfLand(bool grounded);
    // The held object's body gets the throw once it hangs from nothing.
    void ReleaseThrow();
    bool Standing() const;

    AnimGraphDriver* graph = nullptr;
    bool graphReady = false;
    CFWorldNode* ball = nullptr;
    Quaternion ballRotation = {0, 0, 0, 1};
    Vec4 carryOffset = {0, 0, 0, 1};
    float throwBlend = 0.0f, throwSpeed = 0.0f, throwScale = 0.0f;
    uint32_t stateTables[PLAYER_MACHINE_COUNT][3] = {};
    int32_t stateCounts[PLAYER_MACHINE_COUNT] = {};
    uint32_t currentStates[PLAYER_MACHINE_COUNT] = {}; // read each frame
    uint32_t jumpTarget = 0;                            // the jump machine's target state hash
    bool runningJump = false;
    bool landedThisFrame = false;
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
