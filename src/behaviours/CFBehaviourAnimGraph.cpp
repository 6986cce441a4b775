// Animation-graph behaviours: the graph binding and the characters.
#include "behaviours/CFBehaviourAnimGraph.h"

#include <iterator>

#include "actor/qActorInstance.h"
#include "actor/qAnimPlayers.h"
#include "behaviours/CFBehaviourPlayer1stPerson.h"
#include "behaviours/CFBehaviourPlayer3rdPersonGraph.h"
#include "behaviours/CameraParameters.h"
#include "behaviours/CharacterFootIk.h"
#include "behaviours/PlayerInput.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"
#include "world/Transform.h"

namespace
{
// Passed as both mask and value, with the extra flag, in the movement test's constructor.
constexpr uint32_t AgPostUpdatePhase = 0x2;
// The player-input channel whose analogue value drives the simple character's "Move". Any nonzero
// reading counts as moving.
constexpr int32_t AgRunChannel = 0;
} // namespace

// The base stage always runs first. Only stage 2 on a valid node does any work here.
void CFBehaviourAnimGraph::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (stage != 2 || !node || !node->IsValid())
        return;
    // The behaviour's own entity class resolves its references only when it differs from the
    // node's class.
    CFEntityClass* own = GetEntityClass(0);
    if (own && own != node->EntityClass())
        own->ResolveReferences(world, node, 0);
    Unwatch(); // a graph bound on an earlier actor is released with it
    // Cleared before the prop lookup, so every early return below leaves the behaviour with no
    // actor and no tree.
    actor = nullptr;
    tree = nullptr;
    if (!(node->FeatureFlags() & NODE_HAS_PROP))
        return;
    // The kind only selects a candidate. The IsA check below is what makes the static_cast to the
    // prop class sound.
    CFBehaviour* prop = FindNodeBehaviour(node, [](CFBehaviour* b) { return b->kind == BK_PROP; });
    if (!prop || !prop->IsA(CFBehaviourProp::ClassNameHash()))
        return;
    auto* p = static_cast<CFBehaviourProp*>(prop);
    actor = p->actor;
    if (!actor)
        return;
    tree = p->animTree;
    // Set before the callback is added, so Unwatch can remove it. If the actor is already loaded,
    // Bind may run inside AddLoadCallback.
    m_watched = actor;
    actor->AddLoadCallback(&m_callback, &OnActorEvent, this); // told at once when already loaded
}

CFBehaviourAnimGraph::~CFBehaviourAnimGraph()
{
    Unwatch();
}

void CFBehaviourAnimGraph::Unwatch()
{
    // Clearing m_watched first makes a second Unwatch, such as from the destructor, do nothing.
    // Removing the callback before Release means no later load event can bind the graph again.
    if (!m_watched)
        return;
    CFResource* model = m_watched;
    m_watched = nullptr;
    model->RemoveLoadCallback(&m_callback, false);
    Release();
}

// Only the end of a load or an unload matters. Every other event is ignored, and the result is
// always 0.
int CFBehaviourAnimGraph::OnActorEvent(int event, CFResource*, CFResource*, void* user)
{
    auto* self = static_cast<CFBehaviourAnimGraph*>(user);
    if (event == RES_EVENT_LOAD_END)
        self->Bind();
    else if (event == RES_EVENT_UNLOAD_END)
        self->Release();
    return 0;
}

AnimGraphDriver* StartClassGraph(CFEntityClass* entityClass, CFResource* actor)
{
    ReflectedParam p;
    // A missing entity class or a missing `AnimGraph` parameter yields null before the actor is
    // examined.
    if (!entityClass || !entityClass->FindParam(qkNameHash("AnimGraph"), &p))
        return nullptr;
    const ResourceRef* ref = p.GetResourceReference(0);
    // The dynamic_cast gives null for an actor that is not graph-driven, so such an actor never
    // gets a driver.
    auto* model = dynamic_cast<CFActorGraphResource*>(actor);
    AnimGraphDriver* driver = model ? model->GraphInstance() : nullptr;
    // A zero name hash counts as no graph.
    if (!ref || !ref->nameHash || !driver)
        return nullptr;
    // The pool sizes are set before the graph starts. A failed StartGraph returns null even though
    // the driver exists.
    driver->SetPoolSizes(40, 1024, 8);
    return driver->StartGraph(ref->nameHash, false) ? driver : nullptr;
}

void CFBehaviourAnimGraph::Bind()
{
    // The bound flag makes repeated load notifications harmless. When the start fails, bound stays
    // false, so the next load end tries again.
    if (bound)
        return;
    // A graph-driven actor is the one that asks for its graph: it starts with the binding.
    if (StartClassGraph(GetEntityClass(1), actor))
        bound = true;
}

void CFBehaviourAnimGraph::Release()
{
    // The driver is looked up again through the actor rather than kept. For an actor that is not
    // graph-driven, only the flag is cleared.
    if (!bound)
        return;
    auto* model = dynamic_cast<CFActorGraphResource*>(actor);
    if (AnimGraphDriver* driver = model ? model->GraphInstance() : nullptr)
        driver->StopGraph();
    bound = false;
}

CFBehaviourAnimGraphCharacter::CFBehaviourAnimGraphCharacter(CFWorldNode* owner) : CFBehaviourProp(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

CFBehaviourAnimGraphCharacter::~CFBehaviourAnimGraphCharacter()
{
    UnwatchModel(); // the prop's destructor releases the model after this
}

void CFBehaviourAnimGraphCharacter::Activate(CFMode_World* world, void* primary, void* secondary)
{
    // The watch starts after the prop's own activation, on whatever actor that leaves.
    CFBehaviourProp::Activate(world, primary, secondary);
    WatchModel();
}

void CFBehaviourAnimGraphCharacter::Deactivate()
{
    // The reverse order of Activate: the watch is dropped before the prop deactivates.
    UnwatchModel();
    CFBehaviourProp::Deactivate();
}

void CFBehaviourAnimGraphCharacter::WatchModel()
{
    m_modelWatch.Watch(actor);
}

void CFBehaviourAnimGraphCharacter::UnwatchModel()
{
    m_modelWatch.Unwatch();
}

// The trampoline registered with m_modelWatch in its member initialiser; self is this character.
void CFBehaviourAnimGraphCharacter::OnWatchedModelUnloading(void* self)
{
    static_cast<CFBehaviourAnimGraphCharacter*>(self)->UnbindGraph();
}

void CFBehaviourAnimGraphCharacter::Update()
{
    // BindGraph's own guard makes a repeated load report harmless.
    if (m_modelWatch.TakeLoad())
        BindGraph();
    // Foot IK is fed only with a bound graph and a binding index of 0 or more. The actor instance
    // passed may be null.
    if (graph && footIkBinding >= 0)
        UpdateCharacterFootIk(node, actor ? actor->Instance() : nullptr, graph, footIkBinding);
    CFBehaviourProp::Update();
}

void CFBehaviourAnimGraphCharacter::BindGraph()
{
    if (graphBound)
        return;
    // On failure nothing changes, so the next reported load tries again.
    AnimGraphDriver* driver = StartClassGraph(GetEntityClass(1), actor);
    if (!driver)
        return;
    graph = driver;
    graphBound = true;
    // The result is ignored, so a character without foot IK still keeps its graph.
    SetUpFootIK();
}

bool CFBehaviourAnimGraphCharacter::SetUpFootIK()
{
    CFEntityClass* ec = GetEntityClass(1);
    // `UseFootIK` defaults to on. Only an explicit false or a missing entity class skips the
    // setup.
    if (!ec || !CameraParamBool(ec, "UseFootIK", true))
        return false;
    return SetUpCharacterFootIk(node, actor ? actor->Instance() : nullptr);
}

void CFBehaviourAnimGraphCharacter::UnbindGraph()
{
    if (!graphBound)
        return;
    if (graph)
        graph->StopGraph();
    graph = nullptr;
    graphBound = false;
    // Reset so Update stops feeding IK until a derived RegisterNames sets a binding again.
    footIkBinding = -1;
}

void CFBehaviourAnimGraphCharacterSimple::Update()
{
    CFMode_World* w = node && node->IsValid() ? node->World() : nullptr;
    // The controller is looked up by name every frame. A missing world, node or controller
    // behaviour all end as an unreadable input.
    CFWorldNode* pad = w ? w->FindNodeByName("PlayerController", 0) : nullptr;
    CFBehaviour* controller = FindNodeBehaviour(pad, [](CFBehaviour* b) { return b->kind == BK_CONTROLLER; });
    PlayerInput input;
    if (!ReadPlayerInput(controller, &input))
    {
        // Without input only the base update runs, and the graph variables are not rewritten this
        // frame.
        CFBehaviourAnimGraphCharacter::Update();
        return;
    }
    // Collapsed to 0 or 1: a reading of 0.3 gives 1, and 0.0 gives 0.
    moveValue = input.Value(AgRunChannel) != 0.0f ? 1u : 0u;
    if (input.State(kPlayerJumpChannel) && jumpEnable && graph)
        graph->QueueEvent("TriggerJump");
    // Inputs are written before the base update, which may bind the graph. On the binding frame,
    // RegisterNames writes the current value itself.
    WriteGraphInputs();
    CFBehaviourAnimGraphCharacter::Update();
}

// The order matters: RegisterNames takes index 1 as the "Move" variable.
const char* const kSimpleCharacterNames[2] = {"GameTopLevel", "Move"};

void CFBehaviourAnimGraphCharacterSimple::BindGraph()
{
    CFBehaviourAnimGraphCharacter::BindGraph();
    // Names are registered only when the base binding succeeded.
    if (graphBound)
        RegisterNames();
}

void CFBehaviourAnimGraphCharacterSimple::UnbindGraph()
{
    CFBehaviourAnimGraphCharacter::UnbindGraph();
    // At -1, WriteVariables writes nothing until the next binding.
    moveVariable = -1;
}

void CFBehaviourAnimGraphCharacterSimple::RegisterNames()
{
    if (!graph)
        return;
    graph->BindNames(uint32_t(std::size(kSimpleCharacterNames)), kSimpleCharacterNames);
    moveVariable = 1;
    WriteVariables();
}

void CFBehaviourAnimGraphCharacterSimple::WriteVariables()
{
    // moveValue 0 or 1 becomes 0.0f or 1.0f.
    if (graph && moveVariable >= 0)
        graph->SetVariable(moveVariable, static_cast<float>(moveValue));
}

CFBehaviourAnimGraphMovementTest::CFBehaviourAnimGraphMovementTest(CFWorldNode* owner)
    : CFBehaviourAnimGraphCharacter(owner)
{
    SetPhaseFlags(AgPostUpdatePhase, AgPostUpdatePhase, true);
}

CFBehaviourAnimGraphMovementTest::~CFBehaviourAnimGraphMovementTest()
{
    for (float& o : outputs)
        o = 0.0f;
}

// The positions must match the constants: "HeadLookAt" is at 11 and "FootIK" at 12. Reordering the
// list breaks the look-at and foot IK.
const char* const kMovementTestNames[17] = {
    "SpeedStates",    "Walk",       "Run",    "BreatheToWalk", "BreatheToRun",
    "RunToBreathe",   "DirectionF", "Move",   "BreatheToMove", "MoveToBreathe",
    "SpeedD",         "HeadLookAt", "FootIK", "Sprint",        "WalkOrientation",
    "RunOrientation", "Breathe"};
const char* const kMovementTestLookBones[2] = {"neck", "head"};

void CFBehaviourAnimGraphMovementTest::BindGraph()
{
    CFBehaviourAnimGraphCharacter::BindGraph();
    if (!graphBound)
        return;
    // The camera nodes are found by name only after a successful binding. They are null when the
    // world lacks them.
    RegisterNames();
    CFMode_World* w = node && node->IsValid() ? node->World() : nullptr;
    cameraFixed = w ? w->FindNodeByName("CameraFixed", 0) : nullptr;
    cameraFollow = w ? w->FindNodeByName("CameraFollow", 0) : nullptr;
}

void CFBehaviourAnimGraphMovementTest::UnbindGraph()
{
    CFBehaviourAnimGraphCharacter::UnbindGraph();
    // Clearing lookAtBound stops PostUpdate until the next binding.
    lookAtBound = false;
    lookAtNode = cameraFixed = cameraFollow = nullptr;
}

void CFBehaviourAnimGraphMovementTest::RegisterNames()
{
    if (!graph)
        return;
    graph->BindNames(uint32_t(std::size(kMovementTestNames)), kMovementTestNames);
    CFMode_World* w = node && node->IsValid() ? node->World() : nullptr;
    // The look-at node is found by name. Without it, or without a pending transform, the target
    // passed is null.
    lookAtNode = w ? w->FindNodeByName("o_stock_TarskTechBall", 0) : nullptr;
    Transform* ball = lookAtNode && lookAtNode->IsValid() ? lookAtNode->PendingTransform() : nullptr;
    const Vec4 at = ball ? ball->position : Vec4{0, 0, 0, 1};
    const float target[4] = {at.x, at.y, at.z, 1.0f};
    // Without the ball the target keeps its cleared value.
    lookAtBound = graph->SetLookAt(kMovementTestHeadLookAt, ball ? target : nullptr, kMovementTestLookBones,
                                   uint32_t(std::size(kMovementTestLookBones)));
    // Both modifiers start switched off. PostUpdate switches the look-at on each frame. Foot IK is
    // driven through footIkBinding = 12.
    graph->EnableModifier(kMovementTestHeadLookAt, false);
    graph->EnableModifier(kMovementTestFootIK, false);
    footIkBinding = kMovementTestFootIK;
    // The variables it drives (1-10 and 13-16) start at 0.
    for (int32_t k = 1; k <= 16; ++k)
        if (k != kMovementTestHeadLookAt && k != kMovementTestFootIK)
            graph->SetVariable(k, 0.0f);
}

void CFBehaviourAnimGraphMovementTest::PostUpdate()
{
    // Nothing runs until RegisterNames has bound the look-at.
    if (!graph || !lookAtBound)
        return;
    Transform* ball = lookAtNode && lookAtNode->IsValid() ? lookAtNode->PendingTransform() : nullptr;
    // When the ball has gone, the previous target stays, but the modifier is still switched on.
    if (ball)
    {
        const float target[4] = {ball->position.x, ball->position.y, ball->position.z, 1.0f};
        graph->SetLookAt(kMovementTestHeadLookAt, target, nullptr, 0);
    }
    if (actor)
    {
        // Rewritten every frame, so other changes to these bits do not last. For example, flags
        // 0x6003 become 0x0002 | 0x14 = 0x16.
        actor->m_flags1 = (actor->m_flags1 & ~0x6001u) | 0x14u;
        // The look-at factor no Part sets: the head turns while the character looks.
        if (ActorInstance* instance = actor->Instance())
            instance->lookAtFactor = 1.0f;
    }
    graph->EnableModifier(kMovementTestHeadLookAt, true);
}

int32_t CFBehaviourAnimGraphMovementTest::StateIndexOf(uint32_t stateHash)
{
    static const char* const kStates[] = {"Breathe",         "Move",          "Sprint",
                                          "BreatheToMove",   "MoveToBreathe", "BreatheToSprint",
                                          "SprintToBreathe", "MoveToSprint",  "SprintToMove"};
    // A zero hash is rejected without hashing any name.
    if (!stateHash)
        return -1;
    // A linear scan that hashes each name on every call. The hash of "Sprint" returns 2.
    for (int32_t i = 0; i < int32_t(std::size(kStates)); ++i)
        if (qkNameHash(kStates[i]) == stateHash)
            return i;
    return -1;
}

bool RegisterAnimGraphBehaviourClasses()
{
    // Every registration runs even after a failure. The result is false if any one returned null.
    bool ok = true;
    ok &= RegisterBehaviourClass("CFBehaviourAnimGraph", uint32_t(sizeof(CFBehaviourAnimGraph)),
                                 uint32_t(alignof(CFBehaviourAnimGraph)), 0,
                                 CreateBehaviourOf<CFBehaviourAnimGraph>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourAnimGraphCharacter",
                                 uint32_t(sizeof(CFBehaviourAnimGraphCharacter)),
                                 uint32_t(alignof(CFBehaviourAnimGraphCharacter)), 1,
                                 CreateBehaviourOf<CFBehaviourAnimGraphCharacter>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourAnimGraphCharacterSimple",
                                 uint32_t(sizeof(CFBehaviourAnimGraphCharacterSimple)),
                                 uint32_t(alignof(CFBehaviourAnimGraphCharacterSimple)), 1,
                                 CreateBehaviourOf<CFBehaviourAnimGraphCharacterSimple>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourAnimGraphMovementTest",
                                 uint32_t(sizeof(CFBehaviourAnimGraphMovementTest)),
                                 uint32_t(alignof(CFBehaviourAnimGraphMovementTest)), 1,
                                 CreateBehaviourOf<CFBehaviourAnimGraphMovementTest>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourPlayer1stPerson", uint32_t(sizeof(CFBehaviourPlayer1stPerson)),
                                 uint32_t(alignof(CFBehaviourPlayer1stPerson)), 1,
                                 CreateBehaviourOf<CFBehaviourPlayer1stPerson>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourPlayer3rdPerson", uint32_t(sizeof(CFBehaviourPlayer3rdPerson)),
                                 uint32_t(alignof(CFBehaviourPlayer3rdPerson)), 1,
                                 CreateBehaviourOf<CFBehaviourPlayer3rdPerson>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourPlayer3rdPersonGraph",
                                 uint32_t(sizeof(CFBehaviourPlayer3rdPersonGraph)),
                                 uint32_t(alignof(CFBehaviourPlayer3rdPersonGraph)), 1,
                                 CreateBehaviourOf<CFBehaviourPlayer3rdPersonGraph>) != nullptr;
    return ok;
}
