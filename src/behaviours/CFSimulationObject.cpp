// Simulation objects: joining and leaving simulation worlds, dormancy, pushes and pulls, contact filters.
#include "behaviours/CFSimulationObject.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourJoint.h"
#include "behaviours/SimulationBodyController.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/SimulationServices.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/TokenStream.h"
#include "world/Transform.h"
#include "world/WorldFile.h"

namespace
{
constexpr uint32_t kSoUsesSecondTransform = 0x200; // feature flag: pushes and pulls use the moving transform
constexpr uint32_t kSoKeepsBounds = 0x1000000;     // feature flag: a system does not resize the node
constexpr uint16_t kSoTransformInSimulation = 0x1200;

// Gives null for a null behaviour, for a kind other than BK_SIMULATION_OBJECT, or when the class
// test fails. The kind is checked first, so IsA only runs on simulation-object behaviours.
SimulationObjectBase* SoObjectOf(CFBehaviour* b)
{
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(SimulationObjectBase::ClassNameHash())
               ? static_cast<SimulationObjectBase*>(b)
               : nullptr;
}

// The body's user pointer is treated as a behaviour. Only the concrete CFSimulationObject class
// passes, so a body whose user is some other simulation-object base yields null and has no filters
// asked.
CFSimulationObject* SoConcreteOf(void* user)
{
    auto* b = static_cast<CFBehaviour*>(user);
    return b && b->kind == BK_SIMULATION_OBJECT && b->IsA(CFSimulationObject::ClassNameHash())
               ? static_cast<CFSimulationObject*>(b)
               : nullptr;
}

// A null body yields null without querying the simulation.
CFSimulationObject* SoOwnerOfBody(SimulationBody* body)
{
    return body ? SoConcreteOf(Sim().BodyUser(body)) : nullptr;
}

// A contact stands only when the first body's owner agrees and, inside one system, the second's too.
int32_t SoDispatch(SimulationBody* first, SimulationBody* second, bool useB)
{
    CFSimulationObject* a = SoOwnerOfBody(first);
    CFSimulationObject* b = SoOwnerOfBody(second);
    auto ask = [useB](CFSimulationObject* o, SimulationBody* own, SimulationBody* other, int32_t same)
    { return useB ? o->ContactFilterB(own, other, same) : o->ContactFilterA(own, other, same); };
    // The first body's owner is always asked first, with same = 0, so its filters can veto a
    // contact with any body. A body with no owner lets the contact stand.
    if (a && !ask(a, first, second, 0))
        return 0;
    // The second owner is asked only when both bodies belong to the same object in system mode
    // (mode 2). The bodies are passed in reverse order with same = 1, so for two bodies of one
    // system the calls are (first, second, 0) and then (second, first, 1). Bodies of two different
    // objects only ever consult the first body's owner here.
    if (a && a == b && a->mode == 2)
        return ask(b, second, first, 1);
    return 1;
}

// Fits the contact-filter callback shape. The leading pointer, which InstallFilters registers as
// this, is ignored, because the owner is found from the body instead.
int32_t SoDispatchA(void*, SimulationBody* first, SimulationBody* second)
{
    return SoDispatch(first, second, false);
}

int32_t SoDispatchB(void*, SimulationBody* first, SimulationBody* second)
{
    return SoDispatch(first, second, true);
}

// The tolerance is inclusive: with a = 1.0, b = 1.00005 and a tolerance of 0.0001, the values
// count as near.
bool SoNear(float a, float b, float tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// A copy of the chain: a behaviour told something may leave the node.
std::vector<CFBehaviour*> SoBehavioursOf(CFWorldNode* n)
{
    std::vector<CFBehaviour*> list;
    ForEachNodeBehaviour(n, [&](CFBehaviour* b) { list.push_back(b); });
    return list;
}

// Reads the node's slot in its data block's simulation-object array. An invalid node gives null.
CFBehaviour* SoNodeObject(CFWorldNode* n)
{
    return n && n->IsValid() ? n->data->simulationObject[n->slot] : nullptr;
}
} // namespace

// ---- base ----

SimulationBodyController* SimulationObjectBase::CreateController(bool enable, bool a, bool b, bool c)
{
    // Passing enable = false removes any current controller through SetController(nullptr), which
    // also deletes it.
    if (!enable)
    {
        SetController(nullptr);
        return nullptr;
    }
    auto* made = new SimulationBodyController(this);
    // Clears the three option bits and sets each one from a, b and c. Any other bits left by the
    // constructor are kept.
    made->flags = (made->flags & ~(CONTROLLER_NO_RISE | CONTROLLER_OPTION_B | CONTROLLER_GROUNDED)) |
                  (a ? CONTROLLER_NO_RISE : 0u) | (b ? CONTROLLER_OPTION_B : 0u) | (c ? CONTROLLER_GROUNDED : 0u);
    // SetController deletes a previous controller. When a main body exists, it also installs the
    // dispatch filters and joins the controller to that body's world.
    SetController(made);
    return made;
}

void SimulationObjectBase::SetOutOfSimulation(bool out, bool keep, bool recurse)
{
    // OUT_FOR_NOW is set only when going out from a state that is not already out and keep is
    // true. Every other case clears it. For example, out = true and keep = true with SIMOBJ_OUT
    // clear sets it, and FinishCreation later clears both bits.
    if (!out || (flags & SIMOBJ_OUT))
        flags &= ~SIMOBJ_OUT_FOR_NOW;
    else
        flags = keep ? (flags | SIMOBJ_OUT_FOR_NOW) : (flags & ~SIMOBJ_OUT_FOR_NOW);
    // SIMOBJ_OUT must be written before the join below, because JoinSimulationWorld reads it. With
    // the bit set, the target is null and the object leaves its world.
    flags = out ? (flags | SIMOBJ_OUT) : (flags & ~SIMOBJ_OUT);
    // The parent node is passed so that, when coming back in, the object joins the world of the
    // parent's simulation object if it has one.
    JoinSimulationWorld(node && node->IsValid() ? CFWorldNode::FromLink(node->Parent()) : nullptr, nullptr);
    // Coming back in pushes both position and rotation from the node. A distance of -1 never
    // passes the system's jump threshold in PushTransformToBody.
    if (!out)
        PushTransformToBody(true, true, -1.0f);
    // For a dormant object of motion type 4 that is not kept, OUT_WHILE_DORMANT is cleared on
    // going out and set on coming back.
    if (!keep && (flags & SIMOBJ_DORMANT) && motionType == 4)
        flags = out ? (flags & ~SIMOBJ_OUT_WHILE_DORMANT) : (flags | SIMOBJ_OUT_WHILE_DORMANT);
    if (!recurse || !node || !node->IsValid())
        return;
    // Children form a circular sibling list. The walk stops on returning to the first child, on a
    // null link, or after 0x10000 steps. Each child receives the same arguments, so the whole
    // subtree follows.
    CFWorldNode* first = CFWorldNode::FromLink(node->FirstChild());
    CFWorldNode* c = first;
    for (uint32_t guard = 0; c && guard < 0x10000; ++guard)
    {
        if (SimulationObjectBase* o = SoObjectOf(SoNodeObject(c)))
            o->SetOutOfSimulation(out, keep, recurse);
        c = CFWorldNode::FromLink(c->NextSibling());
        if (c == first)
            break;
    }
}

// ---- CFSimulationObject ----

CFSimulationObject::~CFSimulationObject()
{
    // Mode 1 goes through DestroyBodies, which takes the bodies out of their world first. A system
    // is marked out so that JoinSimulationWorld removes it from its world before SystemDestroy.
    if (mode == 1)
        DestroyBodies();
    else if (system)
    {
        flags = (flags & ~SIMOBJ_OUT_FOR_NOW) | SIMOBJ_OUT;
        JoinSimulationWorld(nullptr, nullptr);
        Sim().SystemDestroy(system);
        system = nullptr;
    }
    // Releases the class and resource references held by this object. SetController(nullptr) then
    // takes the controller out of its world and deletes it.
    if (dataClass)
        dataClass->Release();
    if (systemResource)
        systemResource->Release();
    SetController(nullptr);
}

void CFSimulationObject::Load(TokenStream* s)
{
    if (mode == 2)
        LoadSystem(s);
    else
        LoadBody(s);
}

bool CFSimulationObject::LoadSystem(TokenStream* s)
{
    // The flag is set before reading, so it stays set even when the record turns out to be cut
    // short.
    flags |= SIMOBJ_FROM_BODY_DATA;
    CFEntityClass* cls = ReadEntityClass(s, static_cast<CFMode_World*>(s->Owner()), true, false, nullptr);
    // The previous class is released only when a different class was read.
    if (dataClass && dataClass != cls)
        dataClass->Release();
    dataClass = cls;
    // The buffer is one byte longer than the 64 read and starts zero-filled, so the name is always
    // terminated. An empty name stores 0 rather than a hash.
    char name[65] = {};
    s->ReadString(name, 64);
    systemDataName = name[0] ? qkNameHash(name) : 0u;
    packageWord = s->ReadInt();
    // On failure loadState is forced to 2, so a caller checking the stream sees the record failed.
    // The node's name hash is logged, or 0 when the node is invalid.
    if (s->Failed() || s->loadState == 2)
    {
        qkLog("CFSimulationObject::LoadSystem: ERROR - node %08x: system record is cut short\n",
              node && node->IsValid() ? node->NameHash() : 0u);
        s->loadState = 2;
        return false;
    }
    return true;
}

void CFSimulationObject::InitialiseStage(CFMode_World* w, int32_t stage)
{
    CFBehaviour::InitialiseStage(w, stage);
    // Only a mode 1 object with a main body is finished in stage 1. Every behaviour on the node is
    // told, over a copy of the chain. The controller is reset after the object has joined its
    // world.
    if (stage == 1 && mode == 1 && body)
    {
        FinishCreation();
        if (node && node->IsValid())
            for (CFBehaviour* b : SoBehavioursOf(node))
                b->OnSimulationCreated();
        if (controller)
            controller->Reset();
    }
}

std::vector<SimulationBody*> CFSimulationObject::Bodies()
{
    std::vector<SimulationBody*> out;
    // System mode lists every non-null body of the system but not its root. Callers that need the
    // root (SetBodyFlags, InstallFilters) add it separately.
    if (mode == 2)
    {
        const int32_t n = system ? Sim().SystemBodyCount(system) : 0;
        for (int32_t i = 0; i < n; ++i)
            if (SimulationBody* b = Sim().SystemBody(system, i))
                out.push_back(b);
        return out;
    }
    // Mode 1 order is main body, companion, then the A sub-bodies and the B sub-bodies, with nulls
    // skipped. The result may be empty.
    if (body)
        out.push_back(body);
    if (companion)
        out.push_back(companion);
    for (const SimSubBody& s : subBodiesA)
        if (s.body)
            out.push_back(s.body);
    for (const SimSubBody& s : subBodiesB)
        if (s.body)
            out.push_back(s.body);
    return out;
}

SimulationWorld* CFSimulationObject::CurrentWorld()
{
    if (mode == 2)
        return system ? Sim().SystemWorld(system) : nullptr;
    // In mode 1 the main body's world wins. The companion's world is used only when there is no
    // main body.
    if (body)
        return Sim().BodyWorld(body);
    return companion ? Sim().BodyWorld(companion) : nullptr;
}

Transform* CFSimulationObject::SourceTransform()
{
    if (!node || !node->IsValid())
        return nullptr;
    // The pending transform is used only when the node has the 0x200 feature flag and the pending
    // transform is a moving one. Otherwise the committed transform is used.
    Transform* second = node->PendingTransform();
    if ((node->FeatureFlags() & kSoUsesSecondTransform) && second && (second->flags & TRANSFORM_MOVING))
        return second;
    return node->CommittedTransform();
}

void CFSimulationObject::UpdateNodeTransformFlags(bool inWorld)
{
    if (!node || !node->IsValid())
        return;
    const int32_t state = system ? Sim().SystemState(system) : 0;
    // A single body only needs to be in a world. A system also needs a non-zero system state
    // before the bits are set.
    const bool on = inWorld && (mode == 1 || state != 0);
    for (Transform* t : {node->CommittedTransform(), node->PendingTransform()})
    {
        if (!t)
            continue;
        t->flags = on ? uint16_t(t->flags | kSoTransformInSimulation) : uint16_t(t->flags & ~kSoTransformInSimulation);
        // A system at state 0 has the velocity of each moving transform zeroed (w stays 1).
        if (mode == 2 && state == 0 && (t->flags & TRANSFORM_MOVING))
            static_cast<MovingTransform*>(t)->velocity = {0, 0, 0, 1};
    }
}

void CFSimulationObject::InstallFilters()
{
    // With no controller and neither filter, nothing is installed, and bodies keep whatever
    // filters they had.
    if (!controller && !filterA && !filterB)
        return;
    // System mode covers all bodies plus the root. Mode 1 covers only the main body, so the
    // companion and sub-bodies get no dispatch filters here.
    if (mode == 2)
    {
        for (SimulationBody* b : Bodies())
            Sim().BodySetContactFilters(b, SoDispatchA, SoDispatchB, this);
        if (SimulationBody* root = system ? Sim().SystemRoot(system) : nullptr)
            Sim().BodySetContactFilters(root, SoDispatchA, SoDispatchB, this);
    }
    else if (body)
        Sim().BodySetContactFilters(body, SoDispatchA, SoDispatchB, this);
}

int32_t CFSimulationObject::JoinSimulationWorld(CFWorldNode* given, CFBehaviour*)
{
    SimulationWorld* current = CurrentWorld();
    SimulationWorld* target = nullptr;
    // Target choice: an excluded object goes nowhere. A dormant type 4 object is marked out and
    // also goes nowhere. Otherwise the world of the given node's simulation object is used (its
    // body, then companion, then system), and failing that, the world of the main sector's first
    // simulation behaviour.
    if (flags & SIMOBJ_OUT)
        target = nullptr;
    else if ((flags & SIMOBJ_DORMANT) && motionType == 4)
        flags |= SIMOBJ_OUT_WHILE_DORMANT | SIMOBJ_OUT;
    else
    {
        SimulationObjectBase* other = SoObjectOf(SoNodeObject(given));
        if (other && other != this)
        {
            SimulationBody* b = other->GetBody() ? other->GetBody() : other->GetCompanion();
            target = b ? Sim().BodyWorld(b) : other->GetSystem() ? Sim().SystemWorld(other->GetSystem()) : nullptr;
        }
        if (!target)
        {
            // An invalid or null given node falls back to this object's own node to find the
            // world.
            CFWorldNode* from = given && given->IsValid() ? given : node;
            CFMode_World* w = from && from->IsValid() ? from->World() : nullptr;
            if (w && w->mainSector && !w->mainSector->KindList(BK_SIMULATION).empty())
                target = SimulationWorldOfBehaviour(w->mainSector->KindList(BK_SIMULATION).front());
        }
    }
    // Nothing moves when the world is unchanged. The result is 1 when the object is in a world and
    // 0 when it is in none.
    if (target == current)
        return current ? 1 : 0;
    // Leaving: the controller leaves first, then the joint is removed before the bodies.
    if (current)
    {
        if (controller)
            controller->JoinWorld(current, false);
        if (mode == 2)
        {
            if (system)
                Sim().RemoveSystem(current, system);
        }
        else
        {
            if (joint)
                Sim().JointRemove(joint);
            for (SimulationBody* b : Bodies())
                Sim().RemoveBody(current, b);
        }
    }
    if (target)
    {
        // A material the new world cannot use is dropped.
        SimMaterialHandle material{};
        GetMaterial(&material);
        // A material is dropped only when the object's own index and table are current and the
        // target world rejects it. The index then becomes -1 and the table null.
        if (materialIndex >= 0 && material.index == materialIndex && material.table == materialTable &&
            !Sim().MaterialValid(material, target))
        {
            materialIndex = -1;
            materialTable = nullptr;
        }
        if (mode == 2)
        {
            if (system)
                Sim().AddSystem(target, system);
        }
        else
        {
            // Joining adds the bodies before the joint, because the joint links them. The
            // controller joins next, and the filters are reinstalled for the new world.
            for (SimulationBody* b : Bodies())
                Sim().AddBody(target, b);
            if (joint)
                Sim().JointAdd(target, joint);
        }
        if (controller)
            controller->JoinWorld(target, true);
        InstallFilters();
    }
    world = target;
    // Joints and transform flags change only when crossing between no world and some world, not
    // when moving from one world to another.
    if ((current != nullptr) != (target != nullptr))
    {
        EnableJoints(target != nullptr);
        // The in-simulation transform bits also require a body in mode 1, or a system in mode 2.
        UpdateNodeTransformFlags(target != nullptr && (mode == 2 ? system != nullptr : body != nullptr));
    }
    return target ? 1 : 0;
}

void CFSimulationObject::AttachToParent(CFWorldNode* n)
{
    // A null node means the object's own parent, so the object follows the world of its parent's
    // simulation object.
    JoinSimulationWorld(n ? n : (node && node->IsValid() ? CFWorldNode::FromLink(node->Parent()) : nullptr), nullptr);
}

void CFSimulationObject::FinishCreation()
{
    // Only an object put out temporarily (with keep) comes back here. One put out without keep
    // keeps SIMOBJ_OUT and stays out.
    if (flags & SIMOBJ_OUT_FOR_NOW)
        flags &= ~(SIMOBJ_OUT_FOR_NOW | SIMOBJ_OUT);
    AttachToParent(nullptr);
    if (body)
    {
        // Joints are enabled at creation only for objects loaded with the body-data flag. A body
        // flagged to sleep when made is put to sleep once it has joined.
        if (flags & SIMOBJ_FROM_BODY_DATA)
            EnableJoints(true);
        if (flags & SIMOBJ_SLEEP_WHEN_MADE)
            Sim().BodySleep(body);
    }
}

bool CFSimulationObject::IsAsleep()
{
    if (mode == 1)
        return body && Sim().BodyIsAsleep(body);
    // A system is asleep only if its root is. Without a root, the result is false.
    SimulationBody* root = system ? Sim().SystemRoot(system) : nullptr;
    return root && Sim().BodyIsAsleep(root);
}

bool CFSimulationObject::IsInSimulation()
{
    // In mode 1 only the main body counts; a companion alone does not make the object in
    // simulation.
    if (mode == 1)
        return body && Sim().BodyWorld(body);
    return system && Sim().SystemWorld(system);
}

// The two trailing arguments are ignored here.
void CFSimulationObject::SetAwake(bool awake, int32_t, int32_t)
{
    if (mode == 1)
    {
        if (body)
            awake ? Sim().BodyWake(body) : Sim().BodySleep(body);
        return;
    }
    if (system)
        awake ? Sim().SystemWake(system) : Sim().SystemSleep(system);
}

void CFSimulationObject::SetBodyFlags(uint32_t mask, uint32_t values)
{
    std::vector<SimulationBody*> all = Bodies();
    // Unlike Bodies(), this also reaches the system root, so the flags cover every body of a
    // system.
    if (mode == 2 && system)
        if (SimulationBody* root = Sim().SystemRoot(system))
            all.push_back(root);
    for (SimulationBody* b : all)
        Sim().BodySetFlags(b, mask, values);
}

void CFSimulationObject::SetCollisionEnabled(bool enabled)
{
    // A system-only object has neither a main body nor a companion and is left untouched.
    if (body || companion)
        SetBodyFlags(SIM_BODY_COLLISION_OFF, enabled ? 0u : SIM_BODY_COLLISION_OFF);
}

void CFSimulationObject::SetBodyMarker(bool on)
{
    // In mode 1 only the main body is marked, not the companion or sub-bodies.
    if (mode == 1)
    {
        if (body)
            Sim().BodySetFlags(body, SIM_BODY_MARKER, on ? SIM_BODY_MARKER : 0u);
        return;
    }
    SetBodyFlags(SIM_BODY_MARKER, on ? SIM_BODY_MARKER : 0u);
}

void CFSimulationObject::SetDrivenByNode(bool driven, bool pushNow)
{
    flags = driven ? (flags | SIMOBJ_NODE_DRIVES) : (flags & ~SIMOBJ_NODE_DRIVES);
    // The system's 0x400 flag is set when driven is false and cleared when it is true.
    if (mode == 2 && system)
        Sim().SystemSetFlags(system, 0x400, driven ? 0u : 0x400u);
    if (pushNow)
        PushTransformToBody(true, true, -1.0f);
}

void CFSimulationObject::SetDormant(int32_t dormantIn)
{
    const bool dormant = dormantIn != 0;
    // An object without any bodies or system has nothing to make dormant.
    if (!body && !system && !companion)
        return;
    // Repeated calls with the same state return early, so the sleep state saved on entering
    // dormancy is not overwritten.
    if (dormant == ((flags & SIMOBJ_DORMANT) != 0))
        return;
    flags = dormant ? (flags | SIMOBJ_DORMANT) : (flags & ~SIMOBJ_DORMANT);
    if (dormant)
    {
        // Whether the object was already asleep is stored, so waking can restore exactly what
        // dormancy changed.
        flags = IsAsleep() ? (flags | SIMOBJ_WAS_ASLEEP) : (flags & ~SIMOBJ_WAS_ASLEEP);
        const bool wasAsleep = flags & SIMOBJ_WAS_ASLEEP;
        switch (motionType)
        {
        case 1:
            // Type 1: only an object that was awake is put to sleep, and only that object is woken
            // later.
            if (!wasAsleep)
                SetAwake(false, 1, 0);
            break;
        case 2:
            // Type 2: an object already asleep has its marker cleared instead of being slept;
            // waking sets the marker again.
            if (wasAsleep)
                SetBodyMarker(false);
            else
                SetAwake(false, 1, 1);
            break;
        case 3:
            SetCollisionEnabled(false);
            SetAwake(false, 1, 0);
            break;
        case 4:
            // Type 4: an object already excluded clears OUT_WHILE_DORMANT, so waking leaves it
            // out.
            if (flags & SIMOBJ_OUT)
                flags &= ~SIMOBJ_OUT_WHILE_DORMANT;
            else
            {
                SetOutOfSimulation(true, false, false);
                // Set after the call because SetOutOfSimulation clears this flag on this path: the
                // object is not kept, is dormant and is type 4.
                flags |= SIMOBJ_OUT_WHILE_DORMANT;
            }
            break;
        default:
            break; // the actor's activity check belongs to the actor layer
        }
        return;
    }
    const bool wasAsleep = flags & SIMOBJ_WAS_ASLEEP;
    switch (motionType)
    {
    case 1:
        if (!wasAsleep)
            SetAwake(true, 0, 0);
        break;
    case 2:
        if (wasAsleep)
            SetBodyMarker(true);
        else
            SetAwake(true, 1, 0);
        break;
    // Type 3: collision is always turned back on, but the bodies are woken only if they were awake
    // when dormancy began.
    case 3:
        SetCollisionEnabled(true);
        if (!wasAsleep)
            SetAwake(true, 1, 0);
        break;
    case 4:
        // Waking leaves an object alone if it is in a world and not excluded. It is brought back
        // only when dormancy took it out. DORMANT was already cleared above, so the join finds a
        // world.
        if (!(flags & SIMOBJ_OUT) && IsInSimulation())
            break;
        if (flags & SIMOBJ_OUT_WHILE_DORMANT)
            SetOutOfSimulation(false, false, false);
        break;
    default:
        break;
    }
}

void CFSimulationObject::SyncFromNode()
{
    // Nothing is synced unless the node drives the object and the object is in a world.
    if (!(body || companion || system) || !CurrentWorld() || !(flags & SIMOBJ_NODE_DRIVES))
        return;
    Transform* t = node && node->IsValid() ? node->CommittedTransform() : nullptr;
    Transform* second = node && node->IsValid() ? node->PendingTransform() : nullptr;
    // The second transform takes part only where the node asks for it and it is a moving one.
    if (second && !((node->FeatureFlags() & kSoUsesSecondTransform) && (second->flags & TRANSFORM_MOVING)))
        second = nullptr;
    // A push happens only when both transforms exist, are different objects, and differ by more
    // than 0.0001 in position or 0.00001 in any rotation component.
    if (t && second && t != second)
    {
        const Vec4& a = t->position;
        const Vec4& b = second->position;
        const bool samePosition = SoNear(a.x, b.x, 0.0001f) && SoNear(a.y, b.y, 0.0001f) && SoNear(a.z, b.z, 0.0001f);
        const Quaternion& qa = t->rotation;
        const Quaternion& qb = second->rotation;
        const bool sameRotation = SoNear(qa.x, qb.x, 0.00001f) && SoNear(qa.y, qb.y, 0.00001f) &&
                                  SoNear(qa.z, qb.z, 0.00001f) && SoNear(qa.w, qb.w, 0.00001f);
        if (!samePosition || !sameRotation)
        {
            const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            // Passes the squared distance. For example, dx = 3, dy = 4 and dz = 0 give 25, well
            // under the system's jump threshold of 400.
            PushTransformToBody(!samePosition, !sameRotation, dx * dx + dy * dy + dz * dz);
        }
    }
    // The controller steps on every call where it is enabled, whether or not a push happened.
    if (controller && controller->Enabled())
        controller->Step(FrameDeltaTime);
}

void CFSimulationObject::PushTransformToBody(bool positionChanged, bool rotationChanged, float distance2)
{
    if (!(flags & SIMOBJ_NODE_DRIVES))
        return;
    Transform* t = SourceTransform();
    if (!t)
        return;
    // SIMOBJ_PUSHED suppresses extrapolation in the next pull, which then clears it.
    if (positionChanged)
        flags |= SIMOBJ_PUSHED;
    if (mode == 1)
    {
        // The centre-of-mass reference applies only to orientation; position always uses the
        // origin. The flag is consumed by one push.
        const int32_t reference = (flags & SIMOBJ_PUSH_CENTRE_OF_MASS) ? SIM_REFERENCE_CENTRE_OF_MASS : SIM_REFERENCE_ORIGIN;
        for (SimulationBody* b : {body, companion})
        {
            if (!b)
                continue;
            if (positionChanged)
                Sim().BodySetPosition(b, t->position, SIM_REFERENCE_ORIGIN);
            if (rotationChanged)
                Sim().BodySetOrientation(b, t->rotation, reference);
        }
        // Sub-bodies are placed after the main body and companion so that they follow the new
        // pose.
        PlaceSubBodies();
        flags &= ~SIMOBJ_PUSH_CENTRE_OF_MASS;
        // Both bodies are woken so the simulation acts on the moved pose.
        for (SimulationBody* b : {body, companion})
            if (b)
                Sim().BodyWake(b);
    }
    else if (system)
    {
        // The third argument is true only for a jump of more than 20 units (squared distance over
        // 400). The -1 passed by callers never sets it.
        Sim().SystemSetPosition(system, t->position, distance2 > 400.0f);
        Sim().SystemSetTransform(system, t->rotation);
    }
    if (controller && controller->Enabled())
        controller->OnTransformPushed(positionChanged, rotationChanged, distance2);
}

void CFSimulationObject::PullTransformFromBody()
{
    SimulationWorld* w = CurrentWorld();
    if (!w)
        return;
    const int32_t step = Sim().StepCounter(w);
    // Runs at most once per simulation step: a repeated counter value returns early.
    if (step == lastStep)
        return;
    lastStep = step;
    if (mode == 2 && system)
    {
        // A change of system state refreshes the in-simulation transform bits.
        const int32_t state = Sim().SystemState(system);
        if (state != systemState)
        {
            systemState = state;
            UpdateNodeTransformFlags(true);
        }
    }
    SimulationBody* source = mode == 1 ? body : (system ? Sim().SystemRoot(system) : nullptr);
    // A body that is asleep and was not updated in the last step is left where the node has it.
    const bool resting = source && Sim().BodyIsAsleep(source) && !Sim().BodyUpdatedLastStep(source);
    Transform* t = SourceTransform();
    const bool nodeDriven = node && node->IsValid() && (node->StateFlags() & NODE_STATE_DRIVEN);
    if (!resting && source && t && (flags & SIMOBJ_NODE_DRIVES) && (mode == 1 || !nodeDriven) &&
        !(mode == 1 && nodeDriven))
    {
        Vec4 position = Sim().BodyPosition(source);
        const Quaternion rotation = Sim().BodyOrientation(source);
        const Vec4 velocity = Sim().BodyLinearVelocity(source);
        // Extrapolation moves the position ahead by velocity times the look-ahead. For example, a
        // velocity x of 2 with a look-ahead of 0.05 adds 0.1. It is skipped right after a push,
        // and for sleeping or kinematic bodies.
        if ((flags & SIMOBJ_EXTRAPOLATE) && !(flags & SIMOBJ_PUSHED) && !Sim().BodyIsAsleep(source) &&
            !(Sim().BodyFlags(source) & SIM_BODY_KINEMATIC))
        {
            const float ahead = Sim().LookAhead(w);
            position = {position.x + velocity.x * ahead, position.y + velocity.y * ahead,
                        position.z + velocity.z * ahead, 1.0f};
        }
        t->SetPosition(position);
        t->SetRotation(rotation);
        if (t->flags & TRANSFORM_MOVING)
        {
            // Scales each velocity axis by about 1/60, so a body velocity x of 6 becomes 0.1 in
            // the moving transform.
            const float perFrame = 0.016666668f;
            static_cast<MovingTransform*>(t)->velocity = {velocity.x * perFrame, velocity.y * perFrame,
                                                          velocity.z * perFrame, 1.0f};
        }
        Transform* own = node->CommittedTransform();
        // A committed transform flagged as set directly also takes the pose, when it is not the
        // source transform.
        if (own && own != t && (own->flags & TRANSFORM_SET_DIRECTLY))
        {
            own->SetPosition(position);
            own->SetRotation(rotation);
        }
        // A moving transform is remade from the pending one after the update: that one takes the pose too.
        Transform* pending = node->PendingTransform();
        if (own && (own->flags & TRANSFORM_MOVING) && pending && pending != t)
        {
            pending->SetPosition(position);
            pending->SetRotation(rotation);
        }
        // The companion copies the source's unextrapolated position, with its rotation and both
        // velocities, so the two bodies stay together.
        if (mode == 1 && companion)
        {
            Sim().BodySetPosition(companion, Sim().BodyPosition(source), SIM_REFERENCE_ORIGIN);
            Sim().BodySetOrientation(companion, rotation, SIM_REFERENCE_ORIGIN);
            Sim().BodySetLinearVelocity(companion, velocity);
            Sim().BodySetAngularVelocity(companion, Sim().BodyAngularVelocity(source));
        }
    }
    // Unless the node keeps its bounds, the node's box and radius are rewritten from the system
    // root. The radius is the length of the largest absolute extent on each axis. For example, x
    // from -1 to 3 with y and z extents of 2 gives sqrt(9 + 4 + 4), about 4.12.
    if (mode == 2 && node && node->IsValid() && !(node->FeatureFlags() & kSoKeepsBounds))
    {
        // Seeded with the largest float values; GetBounds overwrites both corners whenever it
        // returns 1.
        Vec4 box[2] = {{3.4028235e38f, 3.4028235e38f, 3.4028235e38f, 1}, {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, 1}};
        float radius = 0.0f;
        if (GetBounds(box, &radius))
        {
            const float ex = std::fmax(std::fabs(box[0].x), std::fabs(box[1].x));
            const float ey = std::fmax(std::fabs(box[0].y), std::fabs(box[1].y));
            const float ez = std::fmax(std::fabs(box[0].z), std::fabs(box[1].z));
            node->data->box[node->slot] = {box[0], box[1]};
            node->data->radius[node->slot] = std::sqrt(ex * ex + ey * ey + ez * ez);
        }
    }
    // Cleared each pull, so a push only blocks the extrapolation that immediately follows it.
    flags &= ~SIMOBJ_PUSHED;
    if (controller && controller->Enabled())
        controller->Update();
    if (t)
        t->flags |= TRANSFORM_CHANGED;
}

int32_t CFSimulationObject::GetBounds(void* boxOut, void* radiusOut)
{
    // Only a system with a root has bounds. Anything else returns 0 and leaves the box untouched.
    if (mode != 2 || !system || !boxOut)
        return 0;
    SimulationBody* root = Sim().SystemRoot(system);
    if (!root)
        return 0;
    Vec4 p = Sim().BodyPosition(root);
    const float r = Sim().BodyRadius(root);
    // The root's position is carried into the node's local space by the inverse matrix, treating
    // the position as a row vector with translation in row 3.
    if (Transform* t = node && node->IsValid() ? node->CommittedTransform() : nullptr)
    {
        Matrix44 inv;
        t->GetInverseMatrix(inv);
        const Vec4 l = {p.x * inv.m[0][0] + p.y * inv.m[1][0] + p.z * inv.m[2][0] + inv.m[3][0],
                        p.x * inv.m[0][1] + p.y * inv.m[1][1] + p.z * inv.m[2][1] + inv.m[3][1],
                        p.x * inv.m[0][2] + p.y * inv.m[1][2] + p.z * inv.m[2][2] + inv.m[3][2], 1.0f};
        p = l;
    }
    Vec4* box = static_cast<Vec4*>(boxOut);
    // The box is a cube around the root of side 2r. For example, a local root at (1, 0, 0) with r
    // = 2 gives (-1, -2, -2) to (3, 2, 2).
    box[0] = {p.x - r, p.y - r, p.z - r, 1.0f};
    box[1] = {p.x + r, p.y + r, p.z + r, 1.0f};
    if (radiusOut)
        *static_cast<float*>(radiusOut) = r;
    return 1;
}

void CFSimulationObject::ResetBodyState()
{
    // Mode 1 resets only the main body. A system resets all its bodies except the root.
    for (SimulationBody* b : mode == 1 ? std::vector<SimulationBody*>{body} : Bodies())
        if (b)
            Sim().BodyResetMotion(b);
    if (controller)
        controller->Stop();
}

void CFSimulationObject::SetCollisionFilter(uint32_t groupMask, uint32_t group, uint32_t maskMask, uint32_t mask)
{
    // Only the bits selected by each mask change. For example, with groupMask 0x0F, group 0x05 and
    // an old group of 0xF0, the result is 0xF5.
    collisionGroup = (group & groupMask) | (collisionGroup & ~groupMask);
    collisionMask = (mask & maskMask) | (collisionMask & ~maskMask);
    if (mode == 2)
    {
        for (SimulationBody* b : Bodies())
            Sim().BodySetFilter(b, collisionGroup, collisionMask);
        return;
    }
    // Mode 1 applies the filter to the main body and the A sub-bodies. The companion and the B
    // sub-bodies use SetCompanionFilter.
    if (body)
        Sim().BodySetFilter(body, collisionGroup, collisionMask);
    for (SimSubBody& s : subBodiesA)
        if (s.body)
            Sim().BodySetFilter(s.body, collisionGroup, collisionMask);
}

void CFSimulationObject::SetCompanionFilter(uint32_t groupMask, uint32_t group, uint32_t maskMask, uint32_t mask)
{
    companionGroup = (group & groupMask) | (companionGroup & ~groupMask);
    companionMask = (mask & maskMask) | (companionMask & ~maskMask);
    if (companion)
        Sim().BodySetFilter(companion, companionGroup, companionMask);
    // A B sub-body without a body stores the values so they are available once the body exists.
    for (SimSubBody& s : subBodiesB)
    {
        if (s.body)
            Sim().BodySetFilter(s.body, companionGroup, companionMask);
        else
            s.group = companionGroup, s.mask = companionMask;
    }
}

void CFSimulationObject::SetController(SimulationBodyController* made)
{
    // The old controller leaves its world before it is deleted.
    if (controller)
    {
        controller->JoinWorld(nullptr, false);
        delete controller;
    }
    controller = made;
    // A new controller joins a world only through the main body. It is reset before joining, and
    // without a body it stays unjoined.
    if (controller && body)
    {
        Sim().BodySetContactFilters(body, SoDispatchA, SoDispatchB, this);
        controller->Reset();
        controller->JoinWorld(Sim().BodyWorld(body), true);
    }
}

void CFSimulationObject::SetContactFilterA(SimObjectFilterFn callback)
{
    // Reinstalling makes the new callback reach bodies that already exist.
    filterA = callback;
    InstallFilters();
}

void CFSimulationObject::SetContactFilterB(SimObjectFilterFn callback)
{
    filterB = callback;
    InstallFilters();
}

int32_t CFSimulationObject::ContactFilterA(SimulationBody* own, SimulationBody* other, int32_t same)
{
    // The callback is skipped for same != 0, so for a contact inside one system only the
    // controller decides. It is passed a null body and 0.
    if (filterA && !same && !filterA(this, own, other, same))
        return 0;
    if (controller && controller->Enabled())
        return controller->TestContact(own, nullptr, 0);
    return 1;
}

int32_t CFSimulationObject::ContactFilterB(SimulationBody* own, SimulationBody* other, int32_t same)
{
    if (filterB && !same && !filterB(this, own, other, same))
        return 0;
    if (controller && controller->Enabled())
        return controller->TestContact(own, nullptr, 0);
    return 1;
}

int32_t CFSimulationObject::FindContactWith(SimulationBody* other)
{
    // Returns the first non-negative contact index with any of this object's bodies, or -1 when
    // there is none or the object is in no world.
    if (!other || !CurrentWorld())
        return -1;
    for (SimulationBody* b : Bodies())
    {
        const int32_t c = Sim().ContactBetween(other, b);
        if (c >= 0)
            return c;
    }
    return -1;
}

void CFSimulationObject::EnableJoints(bool enable)
{
    if (!node || !node->IsValid())
        return;
    // Only joints naming this object as A or B are touched, and the chain is walked over a copy.
    for (CFBehaviour* b : SoBehavioursOf(node))
        if (b->kind == BK_JOINT && b->IsA(CFBehaviourJoint::ClassNameHash()))
        {
            auto* j = static_cast<CFBehaviourJoint*>(b);
            if (j->simObjectA != this && j->simObjectB != this)
                continue;
            if (enable)
                j->CreateJoint(node->World());
            else
                j->DestroyJoint();
        }
}

void CFSimulationObject::DestroyBodies()
{
    // The joint is removed and destroyed before any body it links.
    if (joint)
    {
        Sim().JointRemove(joint);
        Sim().JointDestroy(joint);
        joint = nullptr;
    }
    // Joints are disabled and the object taken out, with keep set, so the bodies leave their world
    // before they are destroyed.
    if (body || companion)
    {
        EnableJoints(false);
        SetOutOfSimulation(true, true, false);
    }
    // Recorded before the lists are cleared, so behaviours are told only when something actually
    // existed.
    const bool had = body || companion || !subBodiesA.empty() || !subBodiesB.empty();
    for (SimulationBody*& b : {std::ref(body), std::ref(companion)})
        if (b)
        {
            Sim().BodyDestroy(b);
            b = nullptr;
        }
    for (std::vector<SimSubBody>* list : {&subBodiesA, &subBodiesB})
    {
        for (SimSubBody& s : *list)
            if (s.body)
                Sim().BodyDestroy(s.body);
        list->clear();
    }
    if (had && node && node->IsValid())
        for (CFBehaviour* b : SoBehavioursOf(node))
            b->OnSimulationReleased();
}

// ---- hooks and registration ----

namespace
{
void SoSetMode(CFBehaviour* object, int32_t m)
{
    if (SimulationObjectBase* o = SoObjectOf(object))
        o->SetMode(m);
}

void SoNotify(CFBehaviour* object, int32_t value)
{
    if (SimulationObjectBase* o = SoObjectOf(object))
        o->SetDormant(value);
}

void SoSuspend(CFBehaviour* object, bool suspended)
{
    // Suspending keeps the object, so FinishCreation can bring it back, and does not recurse into
    // children.
    if (SimulationObjectBase* o = SoObjectOf(object))
        o->SetOutOfSimulation(suspended, true, false);
}

void SoExclude(CFBehaviour* object, bool out, bool keep, bool recurse)
{
    if (SimulationObjectBase* o = SoObjectOf(object))
        o->SetOutOfSimulation(out, keep, recurse);
}

void SoWorldChanged(CFBehaviour* object, int32_t)
{
    // The value is ignored; the object rejoins through its parent.
    if (SimulationObjectBase* o = SoObjectOf(object))
        o->AttachToParent(nullptr);
}
} // namespace

void BehavioursInstallSimulationObjectHooks()
{
    WorldSimulationObjectHooks h{};
    h.setMode = SoSetMode;
    SetWorldSimulationObjectHooks(h);
    WorldNodeHooks hooks{};
    hooks.notifySimulationObject = SoNotify;
    hooks.setSimulationSuspended = SoSuspend;
    hooks.simulationWorldChanged = SoWorldChanged;
    hooks.setSimulationExcluded = SoExclude;
    InstallWorldNodeHooks(hooks);
}

bool RegisterSimulationObjectClass()
{
    // The world file names the abstract base; the concrete class answers for it.
    bool ok = RegisterBehaviourClass("tarsktech::engine::SimulationObjectBase", uint32_t(sizeof(CFSimulationObject)),
                                     uint32_t(alignof(CFSimulationObject)), 0,
                                     CreateBehaviourOf<CFSimulationObject>) != nullptr;
    // Both names use one factory. The result is false if either registration fails.
    ok &= RegisterBehaviourClass("CFSimulationObject", uint32_t(sizeof(CFSimulationObject)),
                                 uint32_t(alignof(CFSimulationObject)), 0,
                                 CreateBehaviourOf<CFSimulationObject>) != nullptr;
    return ok;
}
