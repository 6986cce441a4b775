// Simulation objects made from a body or system class: the record, the body by shape, buoyancy and rag
// doll systems, and the class's later changes.
#include <cmath>
#include <vector>

#include "behaviours/CFSimulationObject.h"
#include "behaviours/CFBehaviourCollisionNode.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourSimulation.h"
#include "behaviours/CameraParameters.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/SimulationServices.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/NodeWalk.h"
#include "world/Sector.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// Pi over 180, used to turn the class's Euler angles from degrees to radians.
constexpr float SocDegreesToRadians = 0.017453292f;
// The phase bit a node gets while its body's creation is put off, set by LoadBody and
// SetSimulationData.
constexpr uint32_t SocNodePairedPhase = 0x100;
// The feature bit CreateSystem sets on the node before asking the simulation for a system.
constexpr uint32_t SocNodeHasSystem = 0x1000000;
// A linkFlags bit; while it is set, CreateBody makes no body and marks creation failed.
constexpr uint32_t SocLinkFromElsewhere = 0x10;
// The bits the class maps (the rest, such as the query exclusion 0x2000, belong to others).
constexpr uint32_t SocMappedCollisionBits = 0x1 | 0x2 | 0x40 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000;
// Covers every bit SimResponseFlagsOf can return: the three low bits plus the two mass-mode bits.
// ApplyClassData rewrites only these.
constexpr uint32_t SocResponseBits = 0x7 | 0x20000000 | 0x40000000;

// Maps a class type name to a simulation shape number. Names are hashed at lookup, not stored as
// hashes.
struct SocShapeRow
{
    const char* name;
    int32_t shape;
};

// Body classes by type name, in the order their shape data are described.
const SocShapeRow kSocBodyShapes[] = {
    {"SimBodyBox", 9},      {"SimBodyCylinder", 7}, {"SimBodyPlane", 3},  {"SimBodyCone", 16},
    {"SimBodyAnimMesh", 18}, {"SimBodyMesh", 18},    {"SimBodySphere", 10}, {"SimBodyCapsule", 12},
};

// System classes that build buoyancy systems, with the shape each one uses.
const SocShapeRow kSocBuoyancyShapes[] = {
    {"SimSystemBuoyancyBox", 9},      {"SimSystemBuoyancyCone", 16},   {"SimSystemBuoyancyCylinder", 7},
    {"SimSystemBuoyancySphere", 10},  {"SimSystemBuoyancyCapsule", 12}, {"SimSystemBuoyancyPlane", 3},
};

// Linear search that hashes each name on every call. A result of 0 means the type is not listed,
// which callers treat as no shape. Example: a type equal to the hash of "SimBodySphere" gives 10.
int32_t SocShapeOf(const SocShapeRow* rows, size_t count, uint32_t type)
{
    for (size_t i = 0; i < count; ++i)
        if (qkNameHash(rows[i].name) == type)
            return rows[i].shape;
    return 0;
}

// True when the type equals either name's hash or the class derives from either name. cls may be
// null.
bool SocIsRagDoll(uint32_t type, CFEntityClass* cls)
{
    // Both spellings name rag dolls in shipped data.
    for (const char* name : {"SimSystemRagDoll", "SimSystemRagDog"})
    {
        const uint32_t h = qkNameHash(name);
        if (type == h || (cls && cls->IsA(h)))
            return true;
    }
    return false;
}

// Zeroes the four parameters and the offset, then fills them per shape number; an unlisted shape
// stays all zero. Shape 9 takes half sizes, and a pivot axis 0-2 shifts the offset by half the
// size on that axis. Shapes 7, 12 and 16 take radius and height, 10 the radius, and 3 the unit
// normal. Example: size (2, 4, 6) with pivot axis 1 gives (1, 2, 3, 0) and offset (0, 2, 0, 0).
void SocShapeData(int32_t shape, uint32_t type, const SimClassData& d, float out[4], Vec4* offset)
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    *offset = {0, 0, 0, 0};
    switch (shape)
    {
    case 9:
        for (int i = 0; i < 3; ++i)
            out[i] = d.size[i] * 0.5f;
        if (d.pivotAxis >= 0 && d.pivotAxis < 3)
            (&offset->x)[d.pivotAxis] = d.size[d.pivotAxis] * 0.5f;
        break;
    case 7:
    case 12:
    case 16:
        out[0] = d.radius;
        out[1] = d.height;
        break;
    case 10:
        out[0] = d.radius;
        break;
    case 3:
    {
        const float n = std::sqrt(d.normal.x * d.normal.x + d.normal.y * d.normal.y + d.normal.z * d.normal.z);
        // A zero-length normal gives k = 0 and an all-zero normal instead of a division by zero.
        // Example: (0, 2, 0) normalises to (0, 1, 0).
        const float k = n > 0.0f ? 1.0f / n : 0.0f;
        out[0] = d.normal.x * k;
        out[1] = d.normal.y * k;
        out[2] = d.normal.z * k;
        break;
    }
    default:
        (void)type;
        break;
    }
}

CFWorldNode* SocNode(CFBehaviour* b)
{
    return b->node && b->node->IsValid() ? b->node : nullptr;
}

// The group of the collision node (kind 7) on the named node; -1 without one.
int32_t SocCollisionNodeGroup(CFWorldNode* n, uint32_t nameHash)
{
    // With no node or a zero name hash there is nothing to look up.
    if (!n || !nameHash)
        return -1;
    CFMode_World* w = n->World();
    CFWorldNode* target = w ? w->FindNode(nameHash, nullptr, n, 0) : nullptr;
    CFBehaviour* c = FindNodeBehaviour(target, [](CFBehaviour* b) { return b->kind == BK_COLLISION_NODE; });
    return c ? CollisionNodeGroupOf(c) : -1;
}
// Data of the body kind ("SimBody" or a body class) or of the system kind ("SimSystem" or a system class).
bool SocIsBodyData(CFEntityClass* data)
{
    // Matches the base name itself, any class derived from it, or a type listed in the body shape
    // table.
    const uint32_t base = qkNameHash("SimBody");
    return data->classHash == base || data->IsA(base) ||
           SocShapeOf(kSocBodyShapes, std::size(kSocBodyShapes), data->classHash) != 0;
}

bool SocIsSystemData(CFEntityClass* data)
{
    const uint32_t base = qkNameHash("SimSystem");
    return data->classHash == base || data->IsA(base) || SocIsRagDoll(data->classHash, data) ||
           SocShapeOf(kSocBuoyancyShapes, std::size(kSocBuoyancyShapes), data->classHash) != 0;
}
// The instance of the node's prop model, or null.
ActorInstance* SocNodeActor(CFWorldNode* n)
{
    // The feature flag is checked first so nodes without a prop skip the behaviour walk. IsA
    // confirms the class before the cast.
    if (!n || !(n->FeatureFlags() & NODE_HAS_PROP))
        return nullptr;
    CFBehaviour* prop = FindNodeBehaviour(n, [](CFBehaviour* b) { return b->kind == BK_PROP; });
    if (!prop || !prop->IsA(CFBehaviourProp::ClassNameHash()))
        return nullptr;
    CFActorResource* actor = static_cast<CFBehaviourProp*>(prop)->actor;
    return actor ? actor->Instance() : nullptr;
}
} // namespace

// Resets out to defaults and fills it from the class; a null class leaves the defaults. The two
// stored parameters are read first. Each named lookup then receives the current value as its
// default, so a named value replaces a stored one. Example: stored half extents (1, 2, 3) give
// size (2, 4, 6), and a "Width" value then replaces size[0].
void ReadSimClassData(CFEntityClass* ec, SimClassData* out)
{
    *out = SimClassData{};
    if (!ec)
        return;
    SimClassData& d = *out;
    d.typeHash = ec->classHash;
    // The stored body classes name their flag word and a box's half extents; the dynamic flag is the
    // flag word's bit 0x1, the one bit the collision map leaves free.
    ReflectedParam stored{};
    if (ec->FindParam(qkNameHash("m_simbody_flags0"), &stored))
        if (const uint32_t* word = stored.GetFlagWord(0))
        {
            d.classFlags = *word;
            d.dynamic = (*word & 0x1) != 0;
        }
    if (ec->FindParam(qkNameHash("m_halfExtents"), &stored))
        if (const float* half = stored.GetVector3(0))
            for (int i = 0; i < 3; ++i)
                d.size[i] = half[i] * 2.0f;
    // Flags and Dynamic are read separately, so when both are given, dynamic need not match bit
    // 0x1 of classFlags.
    d.classFlags = CameraParamUInt(ec, "Flags", d.classFlags);
    d.dynamic = CameraParamBool(ec, "Dynamic", d.dynamic);
    d.massMode = int32_t(CameraParamUInt(ec, "MassMode", uint32_t(d.massMode)));
    d.density = CameraParamFloat(ec, "Density", d.density);
    d.material = int32_t(CameraParamUInt(ec, "Material", uint32_t(d.material)));
    d.group = CameraParamUInt(ec, "CollisionGroup", d.group);
    d.mask = CameraParamUInt(ec, "CollisionMask", d.mask);
    d.collisionNode = CameraParamNodeHash(ec, "CollisionNode");
    d.size[0] = CameraParamFloat(ec, "Width", d.size[0]);
    d.size[1] = CameraParamFloat(ec, "Height", d.size[1]);
    d.size[2] = CameraParamFloat(ec, "Depth", d.size[2]);
    d.radius = CameraParamFloat(ec, "Radius", d.radius);
    d.height = CameraParamFloat(ec, "Length", d.height);
    d.normal.x = CameraParamFloat(ec, "NormalX", d.normal.x);
    d.normal.y = CameraParamFloat(ec, "NormalY", d.normal.y);
    d.normal.z = CameraParamFloat(ec, "NormalZ", d.normal.z);
    d.euler[0] = CameraParamFloat(ec, "RotationX", d.euler[0]);
    d.euler[1] = CameraParamFloat(ec, "RotationY", d.euler[1]);
    d.euler[2] = CameraParamFloat(ec, "RotationZ", d.euler[2]);
    d.pivotAxis = int32_t(CameraParamUInt(ec, "PivotAxis", uint32_t(d.pivotAxis)));
    d.gravityScale = CameraParamFloat(ec, "GravityScale", d.gravityScale);
    d.scale = CameraParamFloat(ec, "Scale", d.scale);
    d.lockMode = int32_t(CameraParamUInt(ec, "LockMode", uint32_t(d.lockMode)));
    d.systemType = int32_t(CameraParamUInt(ec, "SystemType", uint32_t(d.systemType)));
    d.fluidDensity = CameraParamFloat(ec, "FluidDensity", d.fluidDensity);
    d.dragArea = CameraParamFloat(ec, "DragArea", d.dragArea);
    d.volume = CameraParamFloat(ec, "Volume", d.volume);
    d.damping = CameraParamFloat(ec, "Damping", d.damping);
    d.factor = CameraParamFloat(ec, "Factor", d.factor);
    d.ratios[0] = CameraParamFloat(ec, "LimbRatioA", d.ratios[0]);
    d.ratios[1] = CameraParamFloat(ec, "LimbRatioB", d.ratios[1]);
    d.motionType = int32_t(CameraParamUInt(ec, "MotionType", uint32_t(d.motionType)));
    d.dataFlags = CameraParamUInt(ec, "SystemFlags", d.dataFlags);
    d.jointFactor = CameraParamFloat(ec, "JointFactor", d.jointFactor);
    d.outOfSimulation = CameraParamBool(ec, "OutOfSimulation", d.outOfSimulation);
    // The buoyancy array repeats five values in the order ApplySystemSettingsFrom reads them: drag
    // area, volume, damping, factor and fluid density.
    d.buoyancy[0] = d.dragArea;
    d.buoyancy[1] = d.volume;
    d.buoyancy[2] = d.damping;
    d.buoyancy[3] = d.factor;
    d.buoyancy[4] = d.fluidDensity;
    d.companion = CameraParamBool(ec, "Companion", d.companion);
}

// Maps class flag bits through the table, then adds 0x2 for mass mode 3 and 0x1 for a dynamic
// class. Every bit it can return lies in SocMappedCollisionBits. Example: classFlags 0x12 on a
// dynamic class gives 0x800 | 0x400 | 0x1 = 0xC01.
uint32_t SimCollisionFlagsOf(const SimClassData& d)
{
    static const uint32_t map[][2] = {{0x2, 0x800}, {0x4, 0x1000}, {0x8, 0x40},
                                      {0x10, 0x400}, {0x20, 0x100}, {0x80, 0x200}};
    uint32_t out = 0;
    for (const auto& m : map)
        if (d.classFlags & m[0])
            out |= m[1];
    if (d.massMode == 3)
        out |= 0x2;
    if (d.dynamic)
        out |= 0x1;
    return out;
}

// Class flag 0x200 leaves the three low bits clear, otherwise all three are set. Mass modes 1 and
// 2 each add one high bit, and other modes add none. Example: classFlags 0 with mass mode 2 gives
// 0x40000007.
uint32_t SimResponseFlagsOf(const SimClassData& d)
{
    uint32_t out = (d.classFlags & 0x200) ? 0u : 7u;
    if (d.massMode == 1)
        out |= 0x20000000;
    else if (d.massMode == 2)
        out |= 0x40000000;
    return out;
}

// Types 1-4 index the table, and any other type, 0 included, gives 0x4080. Example: type 2 gives
// 0x4081.
uint32_t SimSystemFilterOf(int32_t type)
{
    static const uint32_t filters[4] = {0x4084, 0x4081, 0x4088, 0x4082};
    return type >= 1 && type <= 4 ? filters[type - 1] : 0x4080u;
}

// Reads the class, then a from-record integer. On a failed or cut-short stream it releases the
// class, sets load state 2 and fails. Otherwise it stores the class, derives class data, filter
// words and create flags, and then either builds body, system and links now and drops the class,
// or, when class flag 0x800 puts creation off, keeps the class and marks the node's phase.
bool CFSimulationObject::LoadBody(TokenStream* s)
{
    CFEntityClass* cls = ReadEntityClass(s, static_cast<CFMode_World*>(s->Owner()), true, true, nullptr);
    const int32_t fromRecord = s->ReadInt();
    if (s->Failed() || s->loadState == 2)
    {
        qkLog("CFSimulationObject::LoadBody: ERROR - node %08x: body record is cut short\n",
              SocNode(this) ? node->NameHash() : 0u);
        if (cls)
            cls->Release();
        s->loadState = 2;
        return false;
    }
    // Only a class different from the one just read is released before it is replaced.
    if (dataClass && dataClass != cls)
        dataClass->Release();
    dataClass = cls;
    ReadSimClassData(cls, &classData);
    dataTypeHash = classData.typeHash;
    collisionGroup = initialGroup = classData.group;
    collisionMask = initialMask = classData.mask;
    // Three create bits are recomputed from the class and the record flag; all other bits are
    // kept.
    createFlags = (createFlags & ~(SIMCREATE_DYNAMIC_STATE | SIMCREATE_LATER | SIMCREATE_FROM_RECORD)) |
                  (classData.dynamic ? SIMCREATE_DYNAMIC_STATE : 0u) |
                  ((classData.classFlags & 0x800) ? SIMCREATE_LATER : 0u) | (fromRecord ? SIMCREATE_FROM_RECORD : 0u);
    if (!(createFlags & SIMCREATE_LATER))
    {
        // Both creators are called. Each one returns without building anything when the class is
        // not its kind: a system type has no body shape, and a body type is not a system.
        CreateBody();
        CreateSystem();
        CreateLinks();
        if (dataClass)
            dataClass->Release();
        dataClass = nullptr;
    }
    else if (SocNode(this))
        SetPhaseFlags(SocNodePairedPhase, SocNodePairedPhase, true);
    return true;
}

// Fills shape, shape data, offset, rotation, density, material and both flag words from class
// data, leaving placement and the dynamic choice to the caller. The angles are negated and
// converted from degrees. When all three are zero, the identity rotation stays and shapeRotated is
// false.
void CFSimulationObject::FillShape(const SimClassData& d, SimBodySetup* setup) const
{
    setup->shape = SocShapeOf(kSocBodyShapes, std::size(kSocBodyShapes), d.typeHash);
    SocShapeData(setup->shape, d.typeHash, d, setup->shapeData, &setup->shapeOffset);
    setup->shapeRotated = d.euler[0] != 0.0f || d.euler[1] != 0.0f || d.euler[2] != 0.0f;
    setup->shapeRotation = {0, 0, 0, 1};
    if (setup->shapeRotated)
        qmQuatFromEulerXYZ(setup->shapeRotation, -d.euler[0] * SocDegreesToRadians, -d.euler[1] * SocDegreesToRadians,
                           -d.euler[2] * SocDegreesToRadians);
    setup->density = d.density;
    setup->material = d.material;
    setup->collisionFlags = SimCollisionFlagsOf(d);
    setup->responseFlags = SimResponseFlagsOf(d);
}

void CFSimulationObject::CreateBody()
{
    CFWorldNode* n = SocNode(this);
    Transform* t = n ? n->CommittedTransform() : nullptr;
    if (!t)
        return;
    const SimClassData& d = classData;
    SimBodySetup setup{};
    FillShape(d, &setup);
    // A collision node group, when found, replaces the collision group even when no body is made
    // afterwards.
    collisionNodeGroup = SocCollisionNodeGroup(n, d.collisionNode);
    if (collisionNodeGroup != -1)
        collisionGroup = uint32_t(collisionNodeGroup);
    if (!setup.shape)
        return;
    // A link from elsewhere means no body: the class is dropped unless creation was put off, and
    // creation is marked failed.
    if (linkFlags & SocLinkFromElsewhere)
    {
        if (!(createFlags & SIMCREATE_LATER) && dataClass)
        {
            dataClass->Release();
            dataClass = nullptr;
        }
        createFlags |= SIMCREATE_FAILED;
        return;
    }
    // Shape 3 and the animated-mesh class never get a dynamic body, and neither does an object
    // loaded from a record, whatever the class says.
    const bool massive = setup.shape != 3 && d.typeHash != qkNameHash("SimBodyAnimMesh");
    setup.dynamic = d.dynamic && massive && !(createFlags & SIMCREATE_FROM_RECORD);
    setup.creationBits = setup.dynamic ? 0x70000000u : 0x30000000u;
    setup.position = t->position;
    setup.rotation = t->rotation;
    body = Sim().BodyCreate(setup);
    // On failure the mode is left unchanged and SIMCREATE_FAILED is set, which ApplyClassData
    // checks before applying anything.
    if (!body)
    {
        createFlags |= SIMCREATE_FAILED;
        return;
    }
    mode = 1;
    // The node and its body are kept in step from now on: pushes when the node moves, pulls after steps.
    flags |= SIMOBJ_NODE_DRIVES;
    Sim().BodySetFilter(body, collisionGroup, collisionMask);
    if (setup.shape == 3 && d.size[0] > 0.0f && d.size[2] > 0.0f)
    {
        // The rectangle around the node, turned with it: the box over its 8 corners.
        const float hx = d.size[0] * 0.5f, hz = d.size[2] * 0.5f;
        // lo and hi start near the float limits so the first corner sets both. Corners span the
        // half width and half depth, and run from 100 below to 0.01 above along the node's local
        // up. Example: size 10 by 20 with no rotation at the origin gives lo (-5, -100, -10) and
        // hi (5, 0.01, 10).
        Vec4 lo = {3.4e38f, 3.4e38f, 3.4e38f, 1}, hi = {-3.4e38f, -3.4e38f, -3.4e38f, 1};
        for (int i = 0; i < 8; ++i)
        {
            const Vec4 c = {(i & 1) ? hx : -hx, (i & 2) ? 0.01f : -100.0f, (i & 4) ? hz : -hz, 0};
            Vec4 r;
            qmQuatRotateVector(r, t->rotation, c);
            const float p[3] = {r.x + t->position.x, r.y + t->position.y, r.z + t->position.z};
            for (int k = 0; k < 3; ++k)
            {
                (&lo.x)[k] = std::fmin((&lo.x)[k], p[k]);
                (&hi.x)[k] = std::fmax((&hi.x)[k], p[k]);
            }
        }
        Sim().BodySetBounds(body, lo, hi);
    }
    Sim().BodySetUser(body, static_cast<CFBehaviour*>(this));
    if (d.gravityScale != 1.0f)
        Sim().BodySetGravityScale(body, d.gravityScale);
    if (d.scale != 1.0f)
        Sim().BodySetScale(body, d.scale);
    // Class flag 0x100 evens the inertia to its largest component; lock modes 1-3 then zero the x,
    // y or z component. Example: inertia (2, 5, 3) with 0x100 and lock mode 2 becomes (5, 0, 5).
    if ((d.classFlags & 0x100) || (d.lockMode >= 1 && d.lockMode <= 3))
    {
        Vec4 inertia = Sim().BodyInertia(body);
        if (d.classFlags & 0x100)
        {
            const float m = std::fmax(inertia.x, std::fmax(inertia.y, inertia.z));
            inertia = {m, m, m, inertia.w};
        }
        if (d.lockMode >= 1 && d.lockMode <= 3)
            (&inertia.x)[d.lockMode - 1] = 0.0f;
        Sim().BodySetInertia(body, inertia);
    }
    // The callback needs class flag 0x40 together with collision bit 0x1, which
    // SimCollisionFlagsOf sets only for a dynamic class.
    if ((d.classFlags & 0x40) && (setup.collisionFlags & 0x1))
        Sim().BodySetContactCallback(body, static_cast<CFBehaviour*>(this));
    // CreateCompanion returns without a main body, so it must follow the create above.
    // CreateSubBodies uses the records stored earlier.
    if (d.companion)
        CreateCompanion();
    CreateSubBodies();
}

// Returns 1 without acting when the class is not a buoyancy, rag-doll or generic system. Returns 0
// when a rag doll finds no model or the simulation refuses, and 1 once a system is made, which
// switches the object to mode 2.
int32_t CFSimulationObject::CreateSystem()
{
    const SimClassData& d = classData;
    const int32_t buoyancyShape = SocShapeOf(kSocBuoyancyShapes, std::size(kSocBuoyancyShapes), d.typeHash);
    const bool ragDoll = SocIsRagDoll(d.typeHash, dataClass);
    const bool generic = d.typeHash == qkNameHash("SimSystem");
    if (!buoyancyShape && !ragDoll && !generic)
        return 1;
    CFWorldNode* n = SocNode(this);
    Transform* t = n ? n->CommittedTransform() : nullptr;
    if (n)
        n->FeatureFlags() |= SocNodeHasSystem;
    SimSystemSetup setup{};
    setup.filter = SimSystemFilterOf(d.systemType);
    setup.position = t ? t->position : Vec4{0, 0, 0, 1};
    setup.rotation = t ? t->rotation : Quaternion{0, 0, 0, 1};
    if (buoyancyShape)
    {
        // Buoyancy values are scaled by the simulation's length unit: area by unit squared, volume
        // divided by unit cubed, and damping multiplied by 0.001005. Example: unit 100 with drag
        // area 2 gives 20000.
        const float unit = CFBehaviourSimulation::LengthScale();
        setup.kind = 1;
        setup.shape = buoyancyShape;
        Vec4 unused;
        SocShapeData(buoyancyShape, d.typeHash, d, setup.shapeData, &unused);
        setup.fluidDensity = d.fluidDensity;
        setup.dragArea = d.dragArea * unit * unit;
        setup.volume = d.volume / (unit * unit * unit);
        setup.damping = d.damping * 0.001005f;
        setup.factor = d.factor;
    }
    else if (ragDoll)
    {
        SimRagdollModel found{};
        // A set animated model wins. Otherwise the node's prop actor is paired with the system
        // data name in a local that lives until SystemCreate has returned.
        void* model = animatedModel;
        if (!model && (found.actor = SocNodeActor(n)) != nullptr && systemDataName)
        {
            found.dataName = systemDataName;
            model = &found;
        }
        if (!model)
        {
            qkLog("CFSimulationObject::CreateSystem: ERROR - node %08x: a rag doll needs an animated model\n",
                  n ? n->NameHash() : 0u);
            return 0;
        }
        // The limb ratios are scaled by the transform's x scale, or by 1 without a transform.
        const float s = t ? t->scale.x : 1.0f;
        setup.kind = 2;
        setup.model = model;
        setup.ratios[0] = d.ratios[0] * s;
        setup.ratios[1] = d.ratios[1] * s;
    }
    else
        setup.kind = 3;
    SimulationSystem* made = Sim().SystemCreate(setup);
    if (!made)
        return 0;
    system = made;
    mode = 2;
    Sim().SystemSetUser(system, static_cast<CFBehaviour*>(this));
    return 1;
}

void CFSimulationObject::ApplyClassChanges(CFEntityClass* ec)
{
    SimClassData d;
    ReadSimClassData(ec, &d);
    ApplyClassData(d);
}

void CFSimulationObject::ApplyClassData(const SimClassData& d)
{
    // Data for another type, or data arriving after a failed create, is ignored. The data and the
    // dynamic state are stored even without a body.
    if (d.typeHash != classData.typeHash || (createFlags & SIMCREATE_FAILED))
        return;
    const SimClassData old = classData;
    classData = d;
    if (d.dynamic != old.dynamic)
        createFlags = d.dynamic ? (createFlags | SIMCREATE_DYNAMIC_STATE) : (createFlags & ~SIMCREATE_DYNAMIC_STATE);
    if (!body)
        return;
    SimBodySetup setup{};
    FillShape(d, &setup);
    // Only the mapped collision bits and response bits are rewritten, so bits owned elsewhere
    // survive.
    Sim().BodySetCollisionFlags(body, SocMappedCollisionBits, setup.collisionFlags);
    Sim().BodySetFlags(body, SocResponseBits, setup.responseFlags);
    collisionGroup = d.group;
    collisionMask = d.mask;
    Sim().BodySetFilter(body, collisionGroup, collisionMask);
    Sim().BodySetMaterial(body, d.material);
    bool changed = false;
    for (int i = 0; i < 3; ++i)
        changed |= d.size[i] != old.size[i];
    changed |= d.radius != old.radius || d.height != old.height || d.density != old.density ||
               d.normal.x != old.normal.x || d.normal.y != old.normal.y || d.normal.z != old.normal.z;
    // The shape is rebuilt only when a size, radius, height, density or normal changed, at the
    // committed placement or the origin without one.
    if (changed)
    {
        Transform* t = SocNode(this) ? node->CommittedTransform() : nullptr;
        setup.dynamic = (createFlags & SIMCREATE_DYNAMIC_STATE) != 0;
        setup.position = t ? t->position : Vec4{0, 0, 0, 1};
        setup.rotation = t ? t->rotation : Quaternion{0, 0, 0, 1};
        Sim().BodySetShape(body, setup);
    }
}

void CFSimulationObject::ApplySystemChanges(CFEntityClass* ec)
{
    SimClassData d;
    ReadSimClassData(ec, &d);
    // Applies only to an existing system of the same type. Rag dolls are sent as kind 2 and every
    // other type as kind 1; the ratios are passed unscaled.
    if (!system || d.typeHash != classData.typeHash)
        return;
    classData = d;
    const float unit = CFBehaviourSimulation::LengthScale();
    SimSystemSetup setup{};
    setup.kind = SocIsRagDoll(d.typeHash, ec) ? 2 : 1;
    setup.shape = SocShapeOf(kSocBuoyancyShapes, std::size(kSocBuoyancyShapes), d.typeHash);
    Vec4 unused;
    SocShapeData(setup.shape, d.typeHash, d, setup.shapeData, &unused);
    setup.fluidDensity = d.fluidDensity;
    setup.dragArea = d.dragArea * unit * unit;
    setup.volume = d.volume / (unit * unit * unit);
    setup.damping = d.damping * 0.001005f;
    setup.factor = d.factor;
    setup.ratios[0] = d.ratios[0];
    setup.ratios[1] = d.ratios[1];
    setup.filter = SimSystemFilterOf(d.systemType);
    Sim().SystemSetParameters(system, setup);
}

void CFSimulationObject::ApplySystemSettings(CFEntityClass* data)
{
    // Needs a system and data. The rag-doll test also checks the class's ancestry.
    if (!system || !data)
        return;
    SimClassData d;
    ReadSimClassData(data, &d);
    ApplySystemSettingsFrom(d, SocIsRagDoll(d.typeHash, data));
}

void CFSimulationObject::ApplySystemSettingsFrom(const SimClassData& d, bool ragDoll)
{
    if (!system)
        return;
    static const uint32_t kByMotion[5] = {0, 0x4, 0x1, 0x8, 0x2};
    // Motion types 1-4 pick one bit from the table, and data flag 0x4 adds 0x800.
    uint32_t systemFlags = d.motionType >= 1 && d.motionType <= 4 ? kByMotion[d.motionType] : 0u;
    if (d.dataFlags & 0x4)
        systemFlags |= 0x800;
    // Generic and rag-doll systems wait for their simulation data.
    if ((d.typeHash == qkNameHash("SimSystem") || ragDoll) && !simulationData)
        return;
    // Both lines add to the flag word. Data flags 0 and 0x18 each set both 0x100 and 0x200; 0x10
    // alone gives only 0x200, and 0x8 alone only 0x100.
    systemFlags |= (d.dataFlags & 0x10) ? 0x200u : 0x100u;
    systemFlags |= (d.dataFlags & 0x8) ? 0x100u : 0x200u;
    if (d.systemType != Sim().SystemType(system))
        Sim().SystemSetType(system, d.systemType);
    if (const int32_t shape = SocShapeOf(kSocBuoyancyShapes, std::size(kSocBuoyancyShapes), d.typeHash))
    {
        SimulationBody* root = Sim().SystemRoot(system);
        // Sizes here come from the root's radius when the root reports a nonzero shape type, else
        // 100. The buoyancy array is scaled by that size, not by the length unit. Example: size
        // 100 with drag 2 gives 20000.
        const float size = root && Sim().BodyShapeType(root) ? Sim().BodyRadius(root) : 100.0f;
        SimSystemSetup setup{};
        setup.kind = 1;
        setup.shape = shape;
        Vec4 unused;
        SocShapeData(shape, d.typeHash, d, setup.shapeData, &unused);
        if (shape == 3)
            setup.shapeData[3] = 0.0f;
        setup.dragArea = size * size * d.buoyancy[0];
        setup.volume = d.buoyancy[1] / (size * size * size);
        setup.damping = d.buoyancy[2] * 0.001005f;
        setup.factor = d.buoyancy[3];
        setup.fluidDensity = d.buoyancy[4];
        setup.filter = SimSystemFilterOf(d.systemType);
        Sim().SystemSetParameters(system, setup);
    }
    // 2831 is 0xB0F, which covers every bit this function can put into systemFlags.
    Sim().SystemSetFlags(system, 2831, systemFlags);
    // The joint factor, the out-of-simulation state and the sleep state are pushed only when they
    // differ from the current ones. Data flag 0x1 means asleep.
    if (d.jointFactor != jointFactor)
    {
        jointFactor = d.jointFactor;
        Sim().SystemSetJointFactor(system, jointFactor);
    }
    if (d.outOfSimulation != ((flags & SIMOBJ_OUT) != 0))
        SetOutOfSimulation(d.outOfSimulation, false, false);
    const bool asleep = (d.dataFlags & 0x1) != 0;
    if (asleep != IsAsleep())
        SetAwake(!asleep, 0, 0);
}

// Needs a committed transform. It syncs from the node first so the new placement overwrites
// current state, then sets and marks the transform, pushes position and rotation to the body with
// -1 as the distance, and wakes the body.
void CFSimulationObject::SetPlacement(const Vec4& position, const Quaternion& rotation)
{
    CFWorldNode* n = SocNode(this);
    Transform* t = n ? n->CommittedTransform() : nullptr;
    if (!t)
        return;
    SyncFromNode();
    t->SetPosition(position);
    t->SetRotation(rotation);
    t->flags |= TRANSFORM_CHANGED;
    PushTransformToBody(true, true, -1.0f);
    if (body)
        Sim().BodyWake(body);
}

namespace
{
constexpr int kSimulationDataResourceType = 14; // "SimulationData"
} // namespace

// With a live body or system and data of its kind, the changes are applied and the data released.
// Data of the other kind is refused and kept unreleased. Without a live one, body mode stores the
// data and creates the body, and system mode stores it and creates the system. Any other mode
// returns. Every applying or storing branch then re-activates, reattaches and notifies.
void CFSimulationObject::SetSimulationData(CFEntityClass* data)
{
    if (!data)
        return;
    // A body made from data of another class goes with that data.
    if (mode == 1 && dataClass && dataClass != data && dataClass->classHash != data->classHash)
    {
        DestroyBodies();
        dataClass->Release();
        dataClass = nullptr;
    }
    // Mode 1 tests the body and mode 2 the system; any other mode counts as nothing live.
    if (mode == 1 ? body != nullptr : (mode == 2 && system != nullptr))
    {
        if (mode == 1 && SocIsBodyData(data))
            ApplyClassChanges(data);
        else if (mode == 2 && SocIsSystemData(data))
            ApplySystemSettings(data);
        else
            return; // not this object's kind: refused
        data->Release();
    }
    else if (mode == 1)
    {
        // Kept data says whether the object starts out of the simulation (the class's flag bit 0x1
        // is its dynamic bit here, so the named value stands for it).
        if (dataClass && dataClass != data)
            dataClass->Release();
        dataClass = data;
        ReadSimClassData(data, &classData);
        dataTypeHash = classData.typeHash;
        collisionGroup = initialGroup = classData.group;
        collisionMask = initialMask = classData.mask;
        const bool later = (classData.classFlags & 0x800) != 0;
        flags = (flags & ~(SIMOBJ_COMPOUND | SIMOBJ_FROM_BODY_DATA | SIMOBJ_OUT)) |
                (later ? SIMOBJ_FROM_BODY_DATA : 0u) | (classData.outOfSimulation ? SIMOBJ_OUT : 0u);
        createFlags = (createFlags & ~(SIMCREATE_DYNAMIC_STATE | SIMCREATE_LATER)) |
                      (classData.dynamic ? SIMCREATE_DYNAMIC_STATE : 0u) | (later ? SIMCREATE_LATER : 0u);
        CFWorldNode* n = SocNode(this);
        if (later && n)
            SetPhaseFlags(SocNodePairedPhase, SocNodePairedPhase, true);
        // A deferred body is still created at once when the node's sector is already loaded.
        if (!later || (n && n->NodeSector() && n->NodeSector()->IsLoaded()))
            CreateBody();
        // Immediate creation drops the class, while a deferred one keeps it for the later create.
        if (!later)
        {
            dataClass->Release();
            dataClass = nullptr;
        }
    }
    else if (mode == 2)
    {
        if (dataClass && dataClass != data)
            dataClass->Release();
        dataClass = data;
        ReadSimClassData(data, &classData);
        dataTypeHash = classData.typeHash;
        flags = (flags & ~SIMOBJ_OUT) | SIMOBJ_FROM_BODY_DATA | (classData.outOfSimulation ? SIMOBJ_OUT : 0u);
        jointMode = 2; // the class data carries no joint set-up
        // Data handed over a second time keeps the resource already held.
        if (!systemResource)
            systemResource = new CFCustomResource(0, "dummy.sim", kSimulationDataResourceType);
        CreateSystem();
    }
    else
        return;
    CFWorldNode* n = SocNode(this);
    Deactivate();
    Activate(n ? n->World() : nullptr, nullptr, nullptr);
    AttachToParent(nullptr);
    if ((mode == 1 && body) || (mode == 2 && system))
        if (n)
        {
            // A copy of the chain: a behaviour told may leave the node.
            std::vector<CFBehaviour*> told;
            ForEachNodeBehaviour(n, [&](CFBehaviour* b) { told.push_back(b); });
            for (CFBehaviour* b : told)
                b->OnSimulationCreated();
        }
}
