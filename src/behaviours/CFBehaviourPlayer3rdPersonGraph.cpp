// The graph-driven third-person walker: state tables, idle draws, jumps, landings, carrying and throws.
#include "behaviours/CFBehaviourPlayer3rdPersonGraph.h"

#include <cmath>
#include <iterator>

#include "actor/qAnimPlayers.h"
#include "app/managers/DisplayManager.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "behaviours/CFBehaviourAnimGraph.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CameraParameters.h"
#include "behaviours/CharacterFootIk.h"
#include "physics/SimulationServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
// Body flag bits read through Sim().BodyFlags: a body with PgBodyNoJump set cannot start a jump,
// and PgBodyGrounded counts as standing in Standing even without a ground contact.
constexpr uint32_t PgBodyNoJump = 0x20;
constexpr uint32_t PgBodyGrounded = 0x80;
// A body must fall faster than this (vertical speed below -100) for TryFallStart to enter the
// in-air state without a jump.
constexpr float PgFallSpeed = -100.0f;

// The state names of each machine in table order, null where a machine has fewer than three.
// SetUpGraph hashes them so StateIndex can turn a current state hash into a position; for example,
// "Land" is position 2 of the jump machine.
const char* const kPgStateNames[PLAYER_MACHINE_COUNT][3] = {
    {"Movement", "JumpSequence", nullptr},
    {"Jump", "InAir", "Land"},
    {"MoveAndLook", "Object", nullptr},
    {"Carry", "Throw", nullptr},
};

// Every state, target and bone hash in this file comes from this one function, so the tables,
// jumpTarget and heldBoneHash are all built the same way.
uint32_t PgHash(const char* name)
{
    return qkNameHash(name);
}
} // namespace

// Binding order gives each name its index. The PLAYER_GRAPH_ values pick from it (4 is
// "MoveSpeed", 5 "Idle", 14 "Jump", 15 "Land", 17 "FootIK"), and kPlayerMachineBinding's 0, 13, 2,
// 16 are "TopLevel", "JumpSequence", "Movement" and "Object".
const char* const kPlayerGraphNames[19] = {
    "TopLevel", "MoveAndLook", "Movement", "Turn",     "MoveSpeed", "Idle",      "Walk",
    "Run",      "Look",        "LookUp",   "LookDown", "LookLeft",  "LookRight", "JumpSequence",
    "Jump",     "Land",        "Object",   "FootIK",   "ObjectRef"};
// Top level, jump sequence, upper body ("Movement" holds "MoveAndLook" and "Object"), object.
const int32_t kPlayerMachineBinding[PLAYER_MACHINE_COUNT] = {0, 13, 2, 16};

// Update installs this as the integrator of the body's world, so it receives that world's bodies
// and has to pick out the ball by its owner's node name.
void PlayerBodyIntegrate(SimulationWorld* world, SimulationBody* body, float dt)
{
    // Bodies whose flags under mask 0x401 are not exactly 1 are not integrated by this hook at
    // all.
    if ((Sim().BodyFlags(body) & 0x401u) != 1u)
        return;
    // The ball keeps its own speed along every axis.
    static const uint32_t ballHash = qkNameHash("o_stock_TarskTechBall");
    // The body's user is read as a behaviour. Only when its node's name hash matches the ball's is
    // IntegrateBody's last argument false.
    auto* owner = static_cast<CFBehaviour*>(Sim().BodyUser(body));
    const bool ball = owner && owner->node && owner->node->data && owner->node->NameHash() == ballHash;
    Sim().IntegrateBody(world, body, dt, !ball);
}

int32_t PlayerGraphContact(void*, SimulationBody* own, SimulationBody* other)
{
    float value = 0.0f;
    // Contacts with a missing body, no value, or a value of 0 or more are left alone; every path
    // answers 1.
    if (!own || !other || !Sim().ContactValue(own, other, &value) || value >= 0.0f)
        return 1;
    // The touched mark goes to the prop of the other body's node, found through PropOfActorNode; a
    // body without owner or prop marks nothing.
    auto* owner = static_cast<CFBehaviour*>(Sim().BodyUser(other));
    if (CFBehaviourProp* prop = owner ? PropOfActorNode(owner->node) : nullptr)
        prop->MarkTouched();
    return 1;
}

namespace
{
CFSimulationObject* PgSimulationObject(CFWorldNode* n)
{
    // Null unless the node is valid and its slot's simulation object is both of kind
    // BK_SIMULATION_OBJECT and a CFSimulationObject.
    CFBehaviour* b = n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}
} // namespace

uint32_t PlayerGraphStateHash(AnimGraphDriver* graph, int32_t machine)
{
    // An out-of-range machine answers 0 just as a missing graph does, which StateIndex then maps
    // to -1.
    if (!graph || machine < 0 || machine >= PLAYER_MACHINE_COUNT)
        return 0;
    return graph->CurrentState(kPlayerMachineBinding[machine]);
}

CFBehaviourPlayer3rdPersonGraph::CFBehaviourPlayer3rdPersonGraph(CFWorldNode* owner) : CFBehaviourPlayer3rdPerson(owner)
{
    // Filling the state tables here lets StateIndex work before any graph is bound; BindGraph
    // fills them again.
    SetUpGraph();
}

CFBehaviourPlayer3rdPersonGraph::~CFBehaviourPlayer3rdPersonGraph()
{
    UnwatchModel(); // while this class's unload still runs
    // The contact handler is cleared only while it still points at this player, so another
    // behaviour's handler stays.
    if (CFSimulationObject* o = PgSimulationObject(node))
        if (o->contactUser == this)
            o->SetContactHandler(nullptr, nullptr);
}

void CFBehaviourPlayer3rdPersonGraph::OnSimulationCreated()
{
    InstallContactHook();
}

void CFBehaviourPlayer3rdPersonGraph::InstallContactHook()
{
    // Another behaviour's handler is left in place.
    CFSimulationObject* o = PgSimulationObject(node);
    // Called from OnSimulationCreated and from every Update that has a body, so a hook that could
    // not be set at creation is still installed later.
    if (o && !o->contactHandler)
        o->SetContactHandler(&PlayerGraphContact, this);
}

void CFBehaviourPlayer3rdPersonGraph::OnModelLoaded()
{
    // Running the unload first stops any graph already bound, so a reload never leaves two graphs
    // running. If StartClassGraph fails, graph stays null and graphReady stays false.
    OnModelUnloading();
    AnimGraphDriver* driver = StartClassGraph(CameraParameterSource(this), actor);
    if (!driver)
        return;
    graph = driver;
    BindGraph();
}

void CFBehaviourPlayer3rdPersonGraph::OnModelUnloading()
{
    // The base unload runs first so the walk players are forgotten along with the graph.
    CFBehaviourPlayer3rdPerson::OnModelUnloading();
    if (graph)
        graph->StopGraph();
    graph = nullptr;
    graphReady = false;
    ball = nullptr;
    // Zeroed states make StateIndex answer -1 for every machine until Update reads a new graph.
    for (uint32_t& c : currentStates)
        c = 0;
}

void CFBehaviourPlayer3rdPersonGraph::BindGraph()
{
    if (!graph)
        return;
    // The 19 names are bound in array order, which fixes the indices used by the PLAYER_GRAPH_
    // values.
    graph->BindNames(uint32_t(std::size(kPlayerGraphNames)), kPlayerGraphNames);
    // Each row is the speed range over which that clip blends on the "MoveSpeed" node: idle over
    // 0..0.5, walk over 0..1, run over 0.5..1.
    static const float kRanges[3][2] = {{0.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 1.0f}}; // idle, walk, run
    graph->SetBlendRanges(PLAYER_GRAPH_MOVE_SPEED, 3, kRanges);
    SetUpGraph();
    CFMode_World* w = node && node->IsValid() ? node->World() : nullptr;
    // The ball is looked up by name in the node's world; ballRotation is recorded only when the
    // ball is found with a committed transform.
    ball = w ? w->FindNodeByName("o_stock_TarskTechBall", 0) : nullptr;
    if (Transform* t = ball && ball->IsValid() ? ball->CommittedTransform() : nullptr)
        ballRotation = t->rotation;
    carryOffset = {-7.41f, -6.722f, 1.329f, 1.0f};
    heldBoneHash = PgHash("RWrist");
    throwBlend = 0.6f;
    throwSpeed = 0.8f;
    throwScale = 1.0f;
    idleTimer = kPlayerIdleRestart;
    // Foot IK starts switched off in the graph. UpdateCharacterFootIk gets the graph and this
    // index each frame once graphReady is set.
    graph->EnableModifier(PLAYER_GRAPH_FOOT_IK, false);
    graphReady = true;
}

void CFBehaviourPlayer3rdPersonGraph::SetUpGraph()
{
    for (int32_t m = 0; m < PLAYER_MACHINE_COUNT; ++m)
    {
        // Counts are reset before filling, so repeated calls never overrun the three slots. For
        // example, the jump machine gets three hashes and a count of 3, and the top machine gets
        // two and a count of 2.
        stateCounts[m] = 0;
        for (const char* name : kPgStateNames[m])
            if (name)
                stateTables[m][stateCounts[m]++] = PgHash(name);
    }
}

int32_t CFBehaviourPlayer3rdPersonGraph::StateIndex(int32_t machine) const
{
    // A zero current state (no graph or no state) gives -1 before the table is searched; a state
    // missing from the table also gives -1.
    if (machine < 0 || machine >= PLAYER_MACHINE_COUNT || !currentStates[machine])
        return -1;
    for (int32_t i = 0; i < stateCounts[machine]; ++i)
        if (stateTables[machine][i] == currentStates[machine])
            return i;
    return -1;
}

void CFBehaviourPlayer3rdPersonGraph::Send(const char* event)
{
    if (graph)
        graph->QueueEvent(event);
}

void CFBehaviourPlayer3rdPersonGraph::UpdateIdle(float seconds)
{
    idleTimer -= seconds;
    if (idleTimer > 0.0f)
        return;
    // With the default thresholds 0.33 and 0.66, a draw of 0.2 picks variant 0, 0.5 picks 1, and
    // 0.9 falls through to 2; the timer then restarts at kPlayerIdleRestart.
    const float value = PlayerRandom(&randomState);
    idleVariant = 2;
    for (int32_t i = 0; i < 2; ++i)
        if (value < idleThresholds[i])
        {
            idleVariant = i;
            break;
        }
    idleTimer = kPlayerIdleRestart;
}

bool CFBehaviourPlayer3rdPersonGraph::Standing() const
{
    SimulationBody* b = Body();
    SimGroundContact contact;
    // Either a first ground contact or the PgBodyGrounded flag counts as standing; no body means
    // not standing.
    return b && (Sim().BodyFirstContact(b, &contact) || (Sim().BodyFlags(b) & PgBodyGrounded));
}

bool CFBehaviourPlayer3rdPersonGraph::TryJumpStart()
{
    SimulationBody* b = Body();
    // A jump needs the jump channel in state 2, a body without PgBodyNoJump, and the player
    // standing.
    if (input.State(kPlayerJumpChannel) != 2 || !b || (Sim().BodyFlags(b) & PgBodyNoJump) || !Standing())
        return false;
    const Vec4 v = Sim().BodyLinearVelocity(b);
    // Only the vertical speed gains jumpSpeed. For example, gravity y -9.8 at scale 1 and height 2
    // gives sqrt(39.2) ≈ 6.26 added to v.y, with the horizontal speed kept.
    Sim().BodySetLinearVelocity(b, {v.x, v.y + jumpSpeed, v.z, 0.0f});
    Send("Jump");
    jumpTarget = PgHash("Jump");
    // Above half speed the jump counts as running; the graph's "Jump" variable gets 1 for that,
    // else 0.
    runningJump = speedFraction > 0.5f;
    if (graph)
    {
        graph->RequestState(kPlayerMachineBinding[PLAYER_MACHINE_JUMP], jumpTarget);
        graph->SetVariable(PLAYER_GRAPH_JUMP, runningJump ? 1.0f : 0.0f);
    }
    return true;
}

bool CFBehaviourPlayer3rdPersonGraph::TryFallStart()
{
    SimulationBody* b = Body();
    SimGroundContact contact;
    // Starts only while falling faster than PgFallSpeed with no ground contact. No velocity is
    // changed, and the jump machine is asked for "InAir" directly.
    if (!b || Sim().BodyLinearVelocity(b).y >= PgFallSpeed || Sim().BodyFirstContact(b, &contact))
        return false;
    Send("Jump");
    jumpTarget = PgHash("InAir");
    if (graph)
        graph->RequestState(kPlayerMachineBinding[PLAYER_MACHINE_JUMP], jumpTarget);
    return true;
}

bool CFBehaviourPlayer3rdPersonGraph::TryUseObject()
{
    // Either the use or the throw channel starts it, but only when there is a body.
    if ((!input.State(kPlayerUseChannel) && !input.State(kPlayerThrowChannel)) || !Body())
        return false;
    Send("UseObject");
    if (heldObject && heldObject->IsValid() && node && node->IsValid())
    {
        Transform offset;
        heldObject->AttachToNode(node, heldBoneHash, 7, &offset, false);
    }
    // holding is set even when no held object was attached, so ReleaseThrow's checks decide
    // whether anything is thrown.
    holding = true;
    return true;
}

bool CFBehaviourPlayer3rdPersonGraph::TryThrowStart()
{
    if (!input.State(kPlayerUseChannel) && !input.State(kPlayerThrowChannel))
        return false;
    Send("Throw");
    // A throw resets the idle draw: graph idle output 0, variant 0, full timer.
    if (graph)
        graph->SetVariable(PLAYER_GRAPH_IDLE, 0.0f);
    idleVariant = 0;
    idleTimer = kPlayerIdleRestart;
    return true;
}

bool CFBehaviourPlayer3rdPersonGraph::TestEndOfLand(bool grounded)
{
    // Fires only on a mismatch: grounded with "Land" at 0, or airborne with "Land" nonzero.
    if (!graph || grounded == (graph->Variable(PLAYER_GRAPH_LAND) != 0.0f))
        return false;
    Send("EndLand");
    graph->SetVariable(PLAYER_GRAPH_IDLE, 0.0f);
    idleVariant = 0;
    idleTimer = kPlayerIdleRestart;
    return true;
}

void CFBehaviourPlayer3rdPersonGraph::RunStateLogic()
{
    // Table positions: top 0 "Movement" or 1 "JumpSequence"; jump 0 "Jump", 1 "InAir" or 2 "Land";
    // activity 0 "MoveAndLook" or 1 "Object"; object 0 "Carry" or 1 "Throw". An index of -1
    // matches no branch.
    const int32_t top = StateIndex(PLAYER_MACHINE_TOP);
    const int32_t jump = StateIndex(PLAYER_MACHINE_JUMP);
    const int32_t activity = StateIndex(PLAYER_MACHINE_ACTIVITY);
    const int32_t object = StateIndex(PLAYER_MACHINE_OBJECT);
    if (top == 0 && activity == 0)
    {
        // A jump takes priority over a fall, and use is tried only when neither started.
        if (!TryJumpStart() && !TryFallStart())
            TryUseObject();
    }
    else if (top == 0 && activity == 1)
    {
        if (object == 0)
        {
            if (!TryFallStart())
                TryThrowStart();
        }
        else if (object == 1)
            TryFallStart();
    }
    else if (top == 1)
    {
        if (jump == 0)
        {
            if (Standing())
                Send("Land");
            else if (landedThisFrame)
                Send("EndJump");
        }
        else if (jump == 1)
        {
            if (Standing())
                Send("Land");
        }
        else if (jump == 2)
        {
            // In "Land" a fresh jump is tried first; only when none starts is the end of the
            // landing tested.
            if (!TryJumpStart())
                TestEndOfLand(Standing());
        }
    }
}

void CFBehaviourPlayer3rdPersonGraph::ReleaseThrow()
{
    if (!holding || !heldObject || !heldObject->IsValid())
        return;
    // Nothing is thrown while the held node still hangs from an attachment. holding stays set, so
    // the next frame tries again.
    if (heldObject->FeatureFlags() & NODE_HAS_ATTACHMENT)
        return;
    // holding is cleared before the body lookup, so a held node without a usable body ends the
    // hold without a throw.
    holding = false;
    Transform* own = node && node->IsValid() ? node->CommittedTransform() : nullptr;
    CFBehaviour* so = heldObject->data->simulationObject[heldObject->slot];
    if (!own || !so || so->kind != BK_SIMULATION_OBJECT || !so->IsA(SimulationObjectBase::ClassNameHash()))
        return;
    SimulationBody* b = static_cast<SimulationObjectBase*>(so)->GetBody();
    if (!b)
        return;
    Vec4 v;
    // The throw velocity is (0, 750, -600) in the node's own frame, rotated by its committed
    // rotation: upward and along -z.
    qmQuatRotateVector(v, own->rotation, {0, 750, -600, 0});
    v.w = 0.0f;
    Sim().BodySetLinearVelocity(b, v);
}

void CFBehaviourPlayer3rdPersonGraph::Update()
{
    // A model load is taken first, so OnModelLoaded binds the graph before this frame reads its
    // states.
    TakeModelLoad();
    const float dt = FrameDeltaTime;
    hasController = ReadController();
    // The start list runs on the first update only, because started is set right after.
    if (!started)
        PlayerRunActionList(CameraParameterSource(this), "StartActions", node, this);
    started = true;
    SimulationBody* b = Body();
    if (b)
    {
        // The integrator and contact hook are set on every frame that has a body, which covers
        // bodies or hooks that appear later.
        Sim().SetIntegrator(Sim().BodyWorld(b), PlayerBodyIntegrate);
        InstallContactHook();
    }
    Vec4 g;
    float scale = 1.0f;
    // jumpSpeed is derived once, while it is still 0 and gravity points down; without that it
    // stays 0 and a jump adds no speed.
    if (jumpSpeed == 0.0f && b && Sim().BodyGravity(b, &g, &scale) && g.y < 0.0f)
        jumpSpeed = std::sqrt(-g.y * scale * params.jumpHeight * 2.0f);
    for (int32_t m = 0; m < PLAYER_MACHINE_COUNT; ++m)
        currentStates[m] = PlayerGraphStateHash(graph, m);
    UpdateIdle(dt);
    Vec4 velocity, up;
    ComputeMovement(&velocity, &up);
    Transform* t = Moved();
    if (b)
    {
        const Vec4 v = Sim().BodyLinearVelocity(b);
        // The body keeps its own vertical speed; only x and z come from ComputeMovement.
        Sim().BodySetLinearVelocity(b, {velocity.x, v.y, velocity.z, 0.0f});
    }
    else if (t && (t->flags & TRANSFORM_MOVING))
        static_cast<MovingTransform*>(t)->velocity = {velocity.x / 60.0f, velocity.y / 60.0f, velocity.z / 60.0f, 1.0f};
    RunStateLogic();
    ReleaseThrow();
    // Cleared after the state logic, so a landing mark only affects the logic of the frame it was
    // set in.
    landedThisFrame = false;
    if (node && node->IsValid())
        for (Transform* each : {node->CommittedTransform(), node->PendingTransform()})
            if (each)
                each->flags |= TRANSFORM_CHANGED;
    // Frame length in sixtieths: a dt of 1/30 gives 2.
    lastFrameLength = dt * 60.0f;
    if (Transform* committed = node && node->IsValid() ? node->CommittedTransform() : nullptr)
        previousX = committed->position.x;
    if (graphReady)
        UpdateCharacterFootIk(node, actor ? actor->Instance() : nullptr, graph, PLAYER_GRAPH_FOOT_IK);
    // The prop's own update runs last, after this frame's velocity and state events.
    CFBehaviourProp::Update();
}
