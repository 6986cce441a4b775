// Animation-graph behaviours: the plain graph binding (the node's prop's actor and its animation tree)
// and the character family built on the prop.
#pragma once

#include "behaviours/CFBehaviourProp.h"
#include "behaviours/PropModelWatch.h"
#include "runtime/resourcesystem/CFResource.h"

class AnimGraphDriver;
class CFActorResource;
class CFEntityClass;

// Starts the graph the class's `AnimGraph` names on a graph-driven actor's graph instance (40 playback
// nodes in blocks of 1024, 8 clip entries); the driver, or null without the parameter, such an actor or
// a started graph.
AnimGraphDriver* StartClassGraph(CFEntityClass* entityClass, CFResource* actor);

class CFBehaviourAnimGraph : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourAnimGraph")

  public:
    explicit CFBehaviourAnimGraph(CFWorldNode* node) : CFBehaviour(node, BK_USER) {}
    ~CFBehaviourAnimGraph() override;
    // Stage 2: the node's prop gives the actor and its animation tree, and the actor is watched: once its
    // load notifications are complete the graph is bound, once its unload ones are it is released.
    // Nothing without a prop.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Starts the graph `AnimGraph` names on the graph-driven actor's graph instance (40 playback nodes in
    // blocks of 1024, 8 clip entries); without the parameter or such an actor nothing is bound.
    void Bind();
    void Release();

    CFActorResource* actor = nullptr;
    CFResource* tree = nullptr;
    bool bound = false;

  private:
    void Unwatch();
    static int OnActorEvent(int event, CFResource* model, CFResource* other, void* user);
    ResourceCallback m_callback;
    CFResource* m_watched = nullptr;
};

class CFBehaviourAnimGraphCharacter : public CFBehaviourProp
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourProp, "CFBehaviourAnimGraphCharacter")

  public:
    explicit CFBehaviourAnimGraphCharacter(CFWorldNode* node);
    ~CFBehaviourAnimGraphCharacter() override;
    // The prop's activation, then the model is watched: its load binds the graph, its unload unbinds it.
    void Activate(CFMode_World* world, void* primary, void* secondary) override;
    void Deactivate() override;
    // Binds the graph at the first update after the model loaded (the package that brought the model has
    // registered its graphs by then), then the prop's update.
    void Update() override;
    // Writes the graph inputs of this frame (the derived characters fill them).
    virtual void WriteGraphInputs() {}
    // Starts the graph that the entity class's `AnimGraph` names on the model's graph instance (40
    // playback nodes in blocks of 1024, 8 clip entries, no recording). A missing parameter, resource or
    // graph-driven model leaves the character without graph.
    virtual void BindGraph();
    // Stops the bound graph.
    virtual void UnbindGraph();
    // With `UseFootIK` (default on): the foot-IK chains the model's bones allow go to the node's
    // simulation object, unless it has some.
    bool SetUpFootIK();

    AnimGraphDriver* graph = nullptr;
    uint32_t inputs[5] = {};
    bool graphBound = false;
    int32_t footIkBinding = -1; // the graph's bound "FootIK" node, fed before each update; -1 none

  private:
    void WatchModel();
    void UnwatchModel();
    static void OnWatchedModelUnloading(void* self);
    PropModelWatch m_modelWatch{this, &OnWatchedModelUnloading};
};

class CFBehaviourAnimGraphCharacterSimple : public CFBehaviourAnimGraphCharacter
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourAnimGraphCharacter, "CFBehaviourAnimGraphCharacterSimple")

  public:
    explicit CFBehaviourAnimGraphCharacterSimple(CFWorldNode* node) : CFBehaviourAnimGraphCharacter(node) {}
    // Runs from the "PlayerController" node's analogue channel; a held jump sends "TriggerJump".
    void Update() override;
    // The character's binding, then its names.
    void BindGraph() override;
    void UnbindGraph() override;
    // Binds "GameTopLevel" and "Move", takes the "Move" variable, then writes the variables.
    void RegisterNames();
    // "Move" = moveValue.
    void WriteVariables();
    void WriteGraphInputs() override { WriteVariables(); }

    uint32_t moveValue = 0;
    int32_t moveVariable = -1; // binding index of "Move"; -1 while unbound
    int32_t jumpEnable = 1;
};

// The names the simple character binds, in binding order.
extern const char* const kSimpleCharacterNames[2];

class CFBehaviourAnimGraphMovementTest : public CFBehaviourAnimGraphCharacter
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourAnimGraphCharacter, "CFBehaviourAnimGraphMovementTest")

  public:
    explicit CFBehaviourAnimGraphMovementTest(CFWorldNode* node);
    ~CFBehaviourAnimGraphMovementTest() override;
    // The character's binding, then the names are registered and the camera nodes found.
    void BindGraph() override;
    void UnbindGraph() override;
    // Binds the 17 names, aims the "HeadLookAt" node at "o_stock_TarskTechBall" and switches the
    // "HeadLookAt" and "FootIK" nodes off.
    void RegisterNames();
    // Once "HeadLookAt" is bound: the ball's position becomes its target, the model's look flags are set
    // and the node is switched on.
    void PostUpdate() override;

    // The position of a state's name hash in the movement table ("Breathe" ... "SprintToMove"); -1
    // when it is not there.
    static int32_t StateIndexOf(uint32_t stateHash);

    // Speed, angle, turn and camera-switch outputs.
    float outputs[4] = {};
    bool lookAtBound = false;
    CFWorldNode* lookAtNode = nullptr;
    CFWorldNode* cameraFixed = nullptr;
    CFWorldNode* cameraFollow = nullptr;
};

// The graph names the movement test binds, in binding order; the "HeadLookAt" and "FootIK" nodes' entries.
extern const char* const kMovementTestNames[17];
constexpr int32_t kMovementTestHeadLookAt = 11;
constexpr int32_t kMovementTestFootIK = 12;
// The bones its head look-at turns (the last one found turns).
extern const char* const kMovementTestLookBones[2];

// The character's default entity class type.
constexpr const char* kDefaultAnimGraphCharacterType = "DefaultAnimGraphCharacter";

bool RegisterAnimGraphBehaviourClasses();
