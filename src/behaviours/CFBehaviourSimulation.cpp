// The simulation behaviour: its world record, the world it creates and the world look-up for others.
#include "behaviours/CFBehaviourSimulation.h"

#include <cstring>
#include <vector>

#include "app/managers/DisplayManager.h"

#include "behaviours/BehaviourCollisionEvent.h"
#include "behaviours/CFBehaviourTrigger.h"
#include "behaviours/CFSimulationObject.h"
#include "kernel/services/qkLog.h"
#include "physics/SimulationServices.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

namespace
{
// Logs the node's hash (0 when the node is not valid), marks the stream's load state 2 and returns
// false.
bool SbRefuse(TokenStream* s, CFWorldNode* node, const char* reason)
{
    qkLog("CFBehaviourSimulation::Load: ERROR - node %08x: %s\n", node && node->IsValid() ? node->NameHash() : 0u,
          reason);
    s->loadState = 2;
    return false;
}

// Steps a second a world takes: more than 10000 (or none) would keep a frame's steps from ending.
constexpr float kSimulationMaxRate = 10000.0f;
// The steps a second of a new world, kept when the record's rate is refused.
constexpr float kSimulationNewWorldRate = 120.0f;

// The record's rate, or the new world's when it is refused (with one line).
float SbCheckedRate(const char* where, CFWorldNode* node, float rate)
{
    // The test refuses 0, negatives, NaN (which fails both comparisons) and rates above 10000, all
    // of which become 120.
    if (rate > 0.0f && rate <= kSimulationMaxRate)
        return rate;
    qkLog("CFBehaviourSimulation::%s: node %08x: step rate %g refused; the world keeps %g steps a second\n",
          where, node && node->IsValid() ? node->NameHash() : 0u, double(rate),
          double(kSimulationNewWorldRate));
    return kSimulationNewWorldRate;
}

// Reads the bits of a parameter word as a float; the rate arrives this way in ApplyParameters.
float SbAsFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
} // namespace

// Factor applied to gravity, distance and, unless flag 0x200000 is set, the first three
// tolerances; at 1 they are unchanged.
float CFBehaviourSimulation::LengthScale()
{
    return 1.0f;
}

CFBehaviourSimulation::~CFBehaviourSimulation()
{
    if (world)
        Sim().DestroyWorld(world);
}

// An explicit row count wins. Otherwise rows are six per joint: with rowBase 0 and 1 joint, 6
// rises to 10 unless flag 0x10 is set; 2 joints give 12.
int32_t CFBehaviourSimulation::RowsFor(const SimulationRecord& r)
{
    if (r.rowCount >= 1)
        return r.rowCount;
    int32_t rows = (r.rowBase >= 1 ? r.rowBase : r.jointCount) * 6;
    if (rows < 9 && !(r.flags & 0x10))
        rows = 10;
    return rows;
}

// Every field is read before any check, so one Failed test covers them all. The record is kept and
// the world created only if every check passes.
void CFBehaviourSimulation::Load(TokenStream* s)
{
    SimulationRecord r;
    const float length = LengthScale();
    r.gravity.x = s->ReadFloat() * length;
    r.gravity.y = s->ReadFloat() * length;
    r.gravity.z = s->ReadFloat() * length;
    r.scaleValue = s->ReadFloat();
    r.rate = s->ReadFloat();
    const float v = s->ReadFloat();
    // A zero value gives 0 instead of an infinite inverse.
    r.inverseValue = v != 0.0f ? 1.0f / v : 0.0f;
    r.option = s->ReadInt();
    r.preset = s->ReadInt();
    r.bodyCount = s->ReadInt();
    const int32_t mode = s->ReadInt();
    // Mode 0 adds 0x40, mode 1 adds 0x80, and any other mode adds nothing.
    r.worldFlags |= mode == 0 ? 0x40u : mode == 1 ? 0x80u : 0u;
    r.flags = s->ReadInt() ? 0x410u : 0x400u;
    if (s->ReadInt())
        r.flags |= 0x20;
    if (s->ReadInt() == 0)
        r.optionBits |= 0x10;
    // Unless both 0x10 and 0x20 are set, 0x0C is added: 0x410 becomes 0x41C, while 0x430 stays.
    if ((r.flags & 0x30) != 0x30)
        r.flags |= 0x0C;
    r.threadOption = s->ReadInt();
    r.jointCount = s->ReadInt();
    r.contactCount = s->ReadInt();
    s->ReadFloat(); // not used
    r.distance = s->ReadFloat() * length;
    r.worldValue = s->ReadFloat();
    if (s->ReadFloat() == 0.0f)
        r.worldFlags |= 0x200;
    r.factor = s->ReadFloat();
    for (int i = 0; i < 4; ++i)
        r.tolerances[i] = s->ReadFloat();
    if (s->ReadInt())
        r.worldFlags |= 0x100000;
    // With this flag the first three tolerances keep their values; without it they are scaled by
    // the length factor.
    if (s->ReadInt())
        r.worldFlags |= 0x200000;
    else
        for (int i = 0; i < 3; ++i)
            r.tolerances[i] *= length;
    r.tolerances[4] = s->ReadFloat();
    // A positive fifth tolerance also sets 0x100000, like the earlier flag.
    if (r.tolerances[4] > 0.0f)
        r.worldFlags |= 0x100000;
    r.tolerances[5] = s->ReadFloat();
    r.tolerances[6] = s->ReadFloat();
    s->ReadInt();
    s->ReadInt(); // two words not used
    r.rowBase = s->ReadInt();
    r.rowCount = s->ReadInt();
    if (s->ReadInt())
    {
        const int32_t m = s->ReadInt();
        // 0 becomes 3, 1 becomes 2, 2 becomes 1, and anything else 0. Without the flag the
        // priority keeps the record's initial value, and CreateWorld sets it only when not
        // negative.
        r.priority = m == 0 ? 3 : m == 1 ? 2 : m == 2 ? 1 : 0;
    }
    if (s->Failed())
    {
        SbRefuse(s, node, "simulation record is cut short");
        return;
    }
    if (r.preset < 0 || r.preset > 5)
    {
        SbRefuse(s, node, "scale preset is not 0 to 5");
        return;
    }
    if (r.bodyCount < 0 || r.bodyCount > kSimulationMaxBodies || r.jointCount < 0 ||
        r.jointCount > kSimulationMaxJoints || r.contactCount < 0 || r.contactCount > kSimulationMaxContacts ||
        r.rowBase > kSimulationMaxRows / 6 || r.rowCount > kSimulationMaxRows)
    {
        SbRefuse(s, node, "body, joint, contact or row count out of range");
        return;
    }
    r.rate = SbCheckedRate("Load", node, r.rate);
    // Rows are sized only after the counts pass their checks.
    r.rowCount = RowsFor(r);
    record = r;
    inverseFixed = r.inverseValue;
    optionWord = r.option;
    CreateWorld();
}

// Any previous world is destroyed first. worldFlags are copied even when creation fails, but
// nothing else is set then. The step length 1/rate relies on the rate already being checked.
void CFBehaviourSimulation::CreateWorld()
{
    if (world)
        Sim().DestroyWorld(world);
    const SimulationRecord& r = record;
    world = Sim().CreateWorld({r.bodyCount, r.flags, r.contactCount, r.jointCount, r.rowCount, r.threadOption});
    worldFlags = r.worldFlags;
    if (!world)
        return;
    SetPhaseFlags(0x1, 0x1, node && node->data);
    Sim().SetScale(world, r.preset, LengthScale(), r.scaleValue, r.inverseValue, 1.0f / r.rate);
    Sim().SetGravity(world, r.gravity);
    Sim().SetTolerances(world, r.tolerances);
    Sim().SetWorldFlags(world, r.worldFlags, r.worldFlags);
    if (r.priority >= 0)
        Sim().SetPriority(world, r.priority);
}

void CFBehaviourSimulation::Update()
{
    if (!world)
        return;
    // The first call returns the count and the second fills the list; a negative count gives an
    // empty list.
    const int32_t count = Sim().WorldBodies(world, nullptr, 0);
    std::vector<SimulationBody*> list(size_t(count > 0 ? count : 0));
    Sim().WorldBodies(world, list.data(), count);
    // Each object once, however many bodies it has.
    std::vector<SimulationObjectBase*> objects;
    for (SimulationBody* b : list)
    {
        auto* owner = static_cast<CFBehaviour*>(Sim().BodyUser(b));
        // Only bodies owned by a simulation object count, checked by both kind and class.
        if (!owner || owner->kind != BK_SIMULATION_OBJECT || !owner->IsA(SimulationObjectBase::ClassNameHash()))
            continue;
        auto* object = static_cast<SimulationObjectBase*>(owner);
        bool seen = false;
        for (SimulationObjectBase* o : objects)
            seen = seen || o == object;
        if (!seen)
            objects.push_back(object);
    }
    // Objects take their node's placement before the step and give the bodies' placement back
    // after it.
    for (SimulationObjectBase* o : objects)
        o->SyncFromNode();
    // Collision events are held through the step and posted only after every object has been
    // updated.
    HoldCollisionEvents();
    Sim().StepWorld(world, FrameDeltaTime);
    for (SimulationObjectBase* o : objects)
        o->PullTransformFromBody();
    PostHeldCollisionEvents(); // last: a response may delete these objects, this node or its world
}

// Needs all four words or changes nothing. Unlike Load, it sets no gravity, tolerances or
// priority, and it passes fixed scale values to the world.
void CFBehaviourSimulation::ApplyParameters(CFEntityClass* ec, void*)
{
    // The creation record: body count, joint count, steps per second and the thread option.
    uint32_t w[4];
    if (TriggerParamWords(ec, w, 4) < 4)
        return;
    const int32_t bodies = int32_t(w[0]), joints = int32_t(w[1]);
    // Only the body and joint counts are range-checked here; the rate is checked separately.
    if (bodies < 0 || bodies > kSimulationMaxBodies || joints < 0 || joints > kSimulationMaxJoints)
    {
        qkLog("CFBehaviourSimulation::ApplyParameters: creation record out of range\n");
        return;
    }
    const float rate = SbCheckedRate("ApplyParameters", node, SbAsFloat(w[2]));
    SimulationRecord r;
    r.bodyCount = bodies;
    r.jointCount = joints;
    r.flags = 0x40C;
    r.contactCount = 16;
    r.rowCount = 0; // the simulation sizes its rows itself
    r.threadOption = int32_t(w[3]);
    r.rate = rate;
    r.preset = kSimulationDefaultPreset;
    r.scaleValue = 1.0f;
    r.inverseValue = 1.0f / 30.0f;
    r.worldFlags = 0x108000;
    record = r;
    if (world)
        Sim().DestroyWorld(world);
    world = Sim().CreateWorld({r.bodyCount, r.flags, r.contactCount, r.jointCount, r.rowCount, r.threadOption});
    self = this;
    worldFlags = r.worldFlags;
    if (!world)
        return;
    SetPhaseFlags(0x1, 0x1, node && node->data);
    Sim().SetScale(world, r.preset, LengthScale(), 1.0f, 1.0f / 30.0f, 1.0f / rate);
    Sim().SetWorldFlags(world, 0x108000, 0x108000);
}

// The copy gets the same record and settings but creates its own world from them.
void CFBehaviourSimulation::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* t = static_cast<CFBehaviourSimulation*>(target);
    t->record = record;
    t->inverseFixed = inverseFixed;
    t->optionWord = optionWord;
    t->CreateWorld();
}

// Null unless the behaviour is a simulation by both kind and class.
SimulationWorld* SimulationWorldOfBehaviour(CFBehaviour* simulation)
{
    return simulation && simulation->kind == BK_SIMULATION && simulation->IsA(CFBehaviourSimulation::ClassNameHash())
               ? static_cast<CFBehaviourSimulation*>(simulation)->world
               : nullptr;
}

// Registers the same class under two names with the same factory; the result is false if either
// registration fails.
bool RegisterSimulationBehaviourClasses()
{
    bool ok = RegisterBehaviourClass("tarsktech::engine::BehaviourSimulationBase",
                                     uint32_t(sizeof(CFBehaviourSimulation)), uint32_t(alignof(CFBehaviourSimulation)),
                                     0, CreateBehaviourOf<CFBehaviourSimulation>) != nullptr;
    ok &= RegisterBehaviourClass("CFBehaviourSimulation", uint32_t(sizeof(CFBehaviourSimulation)),
                                 uint32_t(alignof(CFBehaviourSimulation)), 0,
                                 CreateBehaviourOf<CFBehaviourSimulation>) != nullptr;
    return ok;
}
