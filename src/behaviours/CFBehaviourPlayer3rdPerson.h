// The third-person walker: turns and moves its node from a controller, in tank mode or relative to the
// active camera, or along a fixed or scripted direction; moves its body, or its moving transform when it
// has none, and jumps from the ground.
#pragma once

#include "behaviours/CFBehaviourProp.h"
#include "behaviours/PlayerInput.h"
#include "behaviours/PropModelWatch.h"
#include "runtime/resourcesystem/CFResource.h"

struct AnimTreeNode;

struct SimulationBody;
class Transform;

// The body a player drives: its simulation object's body, or the first body of the object's system unless
// that one is kinematic; null otherwise. *hasObject (when given) says whether the node has an object at all.
SimulationBody* PlayerDrivenBody(CFWorldNode* node, bool* hasObject = nullptr);

struct Player3rdPersonParameters
{
    float turnFactor = 0.2f;
    float maxSpeed = 5.0f; // units per second
    float jumpHeight = 2.0f;
    bool cameraRelative = true;
    bool fixedDirection = false;
    Vec4 direction = {0, 0, -1, 0};
};

class CFBehaviourPlayer3rdPerson : public CFBehaviourProp
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourProp, "CFBehaviourPlayer3rdPerson")

  public:
    explicit CFBehaviourPlayer3rdPerson(CFWorldNode* node);
    ~CFBehaviourPlayer3rdPerson() override;
    void ApplyParameters(CFEntityClass* entityClass, void* extra) override;
    void Update() override;
    // The prop's activation, then the model is watched: its load makes the walk players (the graph player:
    // its graph), its unload forgets them.
    void Activate(CFMode_World* world, void* primary, void* secondary) override;
    void Deactivate() override;
    // Model loaded: the tree node "move" (CRC-32 of the name, case kept) gets players for `IdleAnim`
    // (weight 1), `WalkAnim` and `RunAnim` (0); without any, "move" is dropped.
    virtual void OnModelLoaded();
    // Model unloading: the players are forgotten and the start list may run again.
    virtual void OnModelUnloading();
    // Speed 0..1 over the three players: idle to walk below 0.5, walk to run above (b near 0 or 1 snaps).
    void BlendWalk(float speed);

    // Velocity (per second) and up vector of this frame; turns the node.
    virtual void ComputeMovement(Vec4* velocity, Vec4* up);

    // The node's body: the simulation object's (mode 1), or its system's first body when dynamic.
    SimulationBody* Body() const;
    // The transform the walker turns and moves: the node's moving transform when it has one.
    Transform* Moved() const;
    // The controller of the class's reference, read into input; false without one.
    bool ReadController();
    // The jump speed from the body's gravity once: sqrt(|g| x scale x height x 2).
    void ComputeJumpSpeed();
    // Hands the node's simulation object the foot-IK chains the model's bones allow, unless it has some.
    bool SetUpFootIK();

    Player3rdPersonParameters params;
    PlayerInput input;
    bool hasController = false;
    float jumpSpeed = 0.0f;
    bool started = false;
    bool scriptedMove = false;
    Vec4 scriptedTarget = {0, 0, 0, 0};
    float storedFactor = 1.0f;
    float speedFraction = 0.0f;
    CFEntityClass* parameterClass = nullptr; // not held: the behaviour's class or the node's
    AnimTreeNode* moveNode = nullptr;
    AnimTreeNode* walkPlayers[3] = {}; // idle, walk, run

  protected:
    void WatchModel();
    void UnwatchModel();
    // Runs OnModelLoaded when the model loaded since the last update.
    void TakeModelLoad();

  private:
    static void OnWatchedModelUnloading(void* self);
    PropModelWatch m_modelWatch{this, &OnWatchedModelUnloading};
};

// The weights BlendWalk gives (idle, walk, run) for a speed 0..1.
void PlayerWalkWeights(float speed, float weights[3]);

// The yaw (radians) of a rotation's forward axis (-z) about y.
float PlayerYawOf(const Quaternion& rotation);
// The rotation of a yaw about y.
Quaternion PlayerYawRotation(float yaw);

bool RegisterPlayerBehaviourClasses();
