// The simulation services over the dynamics layer.
#include "physics/DynamicsSimulationServices.h"

#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/CollisionSplit.h"
#include "physics/collision/CollisionWorld.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationData.h"
#include "physics/dynamics/SimulationJoint.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qJointRows.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qSimulationIntegrate.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimSystemFromActor.h"
#include "physics/dynamics/qSimSystemModes.h"
#include "physics/dynamics/qSimulationContacts.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationWorld.h"
#include "physics/dynamics/SimTunables.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// The listener node is registered with a world. Its user word points back at this record, so
// ListenerCall can reach the caller's callback and user. Records are owned by unique_ptr in the
// world's list, so the node's address never moves while it is registered.
struct DynamicsSimulationServices::ListenerRecord
{
    SimulationListener node;
    SimBodyLeftFn callback;
    void* user;
};

namespace
{
// The most recently constructed services. The static callbacks BodyFilter and BodyContact find
// body records only through it. A body it did not make is treated as unknown, and its filter then
// passes.
DynamicsSimulationServices* sDssCurrent = nullptr;

// Room for the largest shape record the services make.
static_assert(sizeof(ShapeOrientedBoxData) <= 64 && sizeof(ShapeOrientedCylinderData) <= 64);

// Helpers that force w to 1 for points and 0 for directions, so a caller's w never reaches the
// dynamics layer.
Vec4 DssPoint(const Vec4& v)
{
    return {v.x, v.y, v.z, 1.0f};
}

Vec4 DssDirection(const Vec4& v)
{
    return {v.x, v.y, v.z, 0.0f};
}

// Only x, y and z are checked, because w is always replaced by the helpers above.
bool DssFinite(const Vec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The shape record of a setup in the body's frame; false for a kind without one (18: a mesh).
bool DssShape(const SimBodySetup& s, void* out, int32_t* type)
{
    // Without the rotated flag, the identity quaternion is used. The offset becomes the shape's
    // centre in the body's frame.
    const Quaternion turn = s.shapeRotated ? s.shapeRotation : Quaternion{0, 0, 0, 1};
    const Vec4 centre = DssPoint(s.shapeOffset);
    switch (s.shape)
    {
    // The box record takes the centre, the turn and the first three shape values in order.
    case ShapeOrientedBox:
    {
        auto* box = static_cast<ShapeOrientedBoxData*>(out);
        *box = {centre, turn, {s.shapeData[0], s.shapeData[1], s.shapeData[2]}};
        break;
    }
    case ShapeSphere:
        *static_cast<ShapeSphereData*>(out) = {centre, s.shapeData[0]};
        break;
    // A plane takes three shape values and a zero fourth. The offset and the rotation are not
    // used.
    case ShapePlane:
        *static_cast<ShapePlaneData*>(out) = {s.shapeData[0], s.shapeData[1], s.shapeData[2], 0.0f};
        break;
    // Worked example: height 2, offset (0,1,0) and no rotation give half = (0,1,0). The base is
    // then (0,0,0), and the record spans from y=0 to y=2.
    case ShapeOrientedCylinder:
    case ShapeOrientedCapsule:
    case ShapeOrientedCone:
    {
        // The record's axis runs along +Y from its base: the base sits half the height below the centre.
        Vec4 half;
        qmQuatRotateVector(half, turn, Vec4{0, s.shapeData[1] * 0.5f, 0, 0});
        auto* c = static_cast<ShapeOrientedCylinderData*>(out);
        *c = {{centre.x - half.x, centre.y - half.y, centre.z - half.z, 1.0f},
              turn,
              s.shapeData[0],
              s.shapeData[1]};
        break;
    }
    // Any other kind yields no record. The caller then makes no geometry, and `type` is left
    // unwritten.
    default:
        return false;
    }
    *type = s.shape;
    return true;
}

// The contract's joint switch: set, the joint is off whatever its enabled bit says.
constexpr uint32_t kDssJointOff = 0x8000;

// A joint's values as the creation parameters of its kind: vectors at P0, P4, P8, scalars from P12.
// Angle pairs become a cone of the wider bound and a twist range. False for a kind the contract does not
// make or too few values.
bool DssJointParams(const SimJointSetup& s, JointCreateParams* p)
{
    // The least value count each kind needs. A kind missing from this table keeps need = -1 and is
    // refused.
    static const struct
    {
        int32_t kind;
        int32_t values;
    } kCounts[] = {{JointBall, 0},
                   {JointBallLimited, 10},
                   {JointHinge, 6},
                   {JointHingeLimited, 5},
                   {JointHingeSpring, 7},
                   {JointPointOnLine, 4},
                   {JointPointOnLineLimited, 14},
                   {JointPointOnPlane, 3},
                   {JointPlane, 3},
                   {JointPlaneLimited, 14},
                   {JointBoxLimit, 12},
                   {JointWeld, 0}};
    int32_t need = -1;
    for (const auto& c : kCounts)
        if (c.kind == s.kind)
            need = c.values;
    const int32_t have = s.valueCount;
    // For example, JointHinge with 5 values is refused because it needs 6. A count beyond the
    // values array is refused too.
    if (need < 0 || have < need || have > int32_t(sizeof s.values / sizeof s.values[0]))
        return false;
    std::memset(p, 0, sizeof *p);
    const float* v = s.values;
    // vector(slot, from) copies three values into p[4*slot] to p[4*slot+2]. The fourth of each
    // group stays zero from the memset.
    auto vector = [&](int slot, int from)
    {
        for (int i = 0; i < 3; ++i)
            p->p[4 * slot + i] = v[from + i];
    };
    // The cone takes the wider magnitude: bounds of -0.3 and 0.5 give 0.5.
    auto cone = [](float a, float b) { return std::fmax(std::fabs(a), std::fabs(b)); };
    switch (s.kind)
    {
    case JointBallLimited:
        vector(0, 0), vector(1, 3);
        // Ball limited: vectors at P0 and P4, values 6 and 7 give the cone at P8, and values 8 and
        // 9 give the twist range at P9 and P10.
        p->p[8] = cone(v[6], v[7]), p->p[9] = v[8], p->p[10] = v[9];
        break;
    case JointHinge:
        vector(0, 0), vector(1, 3);
        break;
    case JointHingeLimited:
        vector(0, 0);
        // Hinge limited has one vector. Its two scalars sit at P4 and P5, right after the first
        // vector group.
        p->p[4] = v[3], p->p[5] = v[4];
        break;
    case JointHingeSpring:
        vector(0, 0);
        p->p[4] = v[3], p->p[5] = v[4], p->p[6] = v[5], p->p[7] = v[6];
        break;
    case JointPointOnLine:
        vector(0, 0);
        p->p[4] = v[3];
        break;
    case JointPointOnLineLimited:
        // The slide runs along the second axis the caller gives.
        vector(0, 3), vector(1, 0), vector(2, 6);
        // Values 10 and 11 form one cone at P13. The scalars on either side are copied as they
        // stand.
        p->p[12] = v[9], p->p[13] = cone(v[10], v[11]), p->p[14] = v[12], p->p[15] = v[13];
        break;
    case JointPointOnPlane:
    case JointPlane:
        vector(0, 0);
        break;
    case JointPlaneLimited:
        // Free in the plane; the angle limits bound the turn.
        vector(0, 0), vector(1, 3), vector(2, 6);
        // FLT_MAX in P12 and P13 leaves the movement within the plane unbounded.
        p->p[12] = p->p[13] = FLT_MAX;
        p->p[14] = cone(v[9], v[10]), p->p[15] = v[11], p->p[16] = v[12];
        break;
    case JointBoxLimit:
        vector(0, 0), vector(1, 3);
        p->p[8] = v[9], p->p[9] = v[10], p->p[10] = v[11];
        break;
    default:
        break;
    }
    // Any NaN that reached the parameters refuses the joint. Infinities pass, which the FLT_MAX
    // values above rely on.
    for (float f : p->p)
        if (std::isnan(f))
            return false;
    return true;
}
} // namespace

DynamicsSimulationServices::DynamicsSimulationServices()
{
    // Construction makes this instance the one the static contact callbacks consult, replacing any
    // earlier one.
    sDssCurrent = this;
}

// Teardown order: collision nodes first, then joint rows, systems, bodies with their geometries,
// and worlds last. The current pointer is cleared only if it still names this instance.
DynamicsSimulationServices::~DynamicsSimulationServices()
{
    if (sDssCurrent == this)
        sDssCurrent = nullptr;
    for (uint32_t word : nodes)
    {
        CollisionNodeHandle h = qCollisionNodeFromWord(word);
        if (qCollisionNodeValid(h))
            qCollisionNodeDestroyNode(&h, "DynamicsSimulationServices", 0);
    }
    nodes.clear();
    for (auto& entry : joints)
        qJointDestroy(entry.second->row);
    joints.clear();
    for (auto& entry : systems)
        qSimSystemDestroy(entry.first);
    systems.clear();
    for (auto& [body, record] : bodies)
    {
        qBodyDestroy(body);
        if (record->geometry)
            qCollisionGeometryDestroy(record->geometry);
    }
    bodies.clear();
    for (auto& entry : worlds)
        qSimulationDestroy(entry.first);
    worlds.clear();
}

// Null for any body these services did not create.
DynamicsSimulationServices::BodyRecord* DynamicsSimulationServices::RecordOf(SimulationBody* body)
{
    auto it = bodies.find(body);
    return it == bodies.end() ? nullptr : it->second.get();
}

// ---- bodies ----

SimulationWorld* DynamicsSimulationServices::BodyWorld(SimulationBody* b)
{
    return b ? b->world : nullptr;
}

void DynamicsSimulationServices::BodyWake(SimulationBody* b)
{
    if (b)
        qBodyWakeBody(b, true);
}

void DynamicsSimulationServices::BodySleep(SimulationBody* b)
{
    // Only a body held by a world is put to sleep.
    if (b && b->world)
        qBodySleep(b, false, false, true);
}

bool DynamicsSimulationServices::BodyIsAsleep(SimulationBody* b)
{
    return b && (b->state & BodyAsleep);
}

// True when the body is awake, unknown, or its position bytes differ from the snapshot StepWorld
// took before its last step. The comparison is bytewise, so -0 against 0 counts as moved.
bool DynamicsSimulationServices::BodyUpdatedLastStep(SimulationBody* b)
{
    if (!b)
        return false;
    BodyRecord* r = RecordOf(b);
    return !(b->state & BodyAsleep) || !r || std::memcmp(&r->lastPosition, &b->position, sizeof(Vec4)) != 0;
}

uint32_t DynamicsSimulationServices::BodyFlags(SimulationBody* b)
{
    return b ? b->flags : 0u;
}

void DynamicsSimulationServices::BodySetFlags(SimulationBody* b, uint32_t mask, uint32_t values)
{
    if (b)
        qBodyChangeFlags(b, mask, values);
}

void DynamicsSimulationServices::BodySetCollisionFlags(SimulationBody* b, uint32_t mask, uint32_t values)
{
    // Flags go to the body's collision node. A body without a valid node is left untouched.
    const CollisionNodeHandle node = b ? qBodyNode(b) : qCollisionNodeInvalid();
    if (qCollisionNodeValid(node))
        qCollisionNodeSetFlags(node, mask, values, 0, 0, false, false);
}

void DynamicsSimulationServices::BodySetFilter(SimulationBody* b, uint32_t group, uint32_t mask)
{
    // Group and mask are the node's categories and excludes beyond the bits the world keeps (static,
    // dynamic, asleep).
    const CollisionNodeHandle node = b ? qBodyNode(b) : qCollisionNodeInvalid();
    if (!qCollisionNodeValid(node))
        return;
    // Bits in `kept` are masked out of both the mask and the values. A group that includes the
    // static bit therefore leaves the node's static bit as the world set it.
    constexpr uint32_t kept = NodeWordStatic | NodeWordDynamic | NodeWordAsleep | SimQueryIgnored;
    qCollisionNodeSetFlags(node, ~kept, group & ~kept, ~kept, mask & ~kept, false, false);
}

Vec4 DynamicsSimulationServices::BodyPosition(SimulationBody* b)
{
    // The origin reference is read. No body gives the point (0,0,0,1).
    Vec4 p = {0, 0, 0, 1};
    if (b)
        qBodyGetPosition(b, p, BodyRefOrigin);
    return DssPoint(p);
}

Quaternion DynamicsSimulationServices::BodyOrientation(SimulationBody* b)
{
    return b ? b->orientation : Quaternion{0, 0, 0, 1};
}

void DynamicsSimulationServices::BodySetPosition(SimulationBody* b, const Vec4& p, int32_t reference)
{
    // A non-finite position is ignored silently.
    if (b && DssFinite(p))
        qBodySetPosition(b, DssPoint(p), reference, false);
}

void DynamicsSimulationServices::BodySetOrientation(SimulationBody* b, const Quaternion& q, int32_t reference)
{
    if (b)
        qBodySetOrientationAbout(b, q, reference);
}

Vec4 DynamicsSimulationServices::BodyLinearVelocity(SimulationBody* b)
{
    Vec4 v = {0, 0, 0, 0};
    // Velocities are read and written with reference 1, and returned as directions with w = 0.
    if (b)
        qBodyGetLinearVelocity(b, v, 1);
    return DssDirection(v);
}

void DynamicsSimulationServices::BodySetLinearVelocity(SimulationBody* b, const Vec4& v)
{
    if (b)
        qBodySetLinearVelocity(b, v, 1);
}

Vec4 DynamicsSimulationServices::BodyAngularVelocity(SimulationBody* b)
{
    return b ? DssDirection(b->angularVelocity) : Vec4{0, 0, 0, 0};
}

void DynamicsSimulationServices::BodySetAngularVelocity(SimulationBody* b, const Vec4& v)
{
    if (b)
        qBodySetAngularVelocity(b, v, 1);
}

bool DynamicsSimulationServices::BodyGravityDirection(SimulationBody* b, Vec4* out)
{
    if (!b || !out)
        return false;
    qBodyGetGravityDirection(b, *out);
    return true;
}

float DynamicsSimulationServices::BodyRadius(SimulationBody* b)
{
    // Zero for a body without geometry.
    return b && b->geometry ? b->geometry->boundingRadius : 0.0f;
}

void DynamicsSimulationServices::BodySyncCollision(SimulationBody* b)
{
    // Commits the body's current position to its collision node, so a position written directly is
    // picked up.
    if (b)
        qBodyCommitPosition(b, b->position, false);
}

bool DynamicsSimulationServices::BodyFirstContact(SimulationBody* b, SimGroundContact* out)
{
    // Without a world or a contact array there are no contacts to report.
    SimulationWorld* w = b ? b->world : nullptr;
    if (!w || !w->contacts)
        return false;
    for (const BodyPartner& partner : b->partners)
    {
        const int32_t i = partner.contactIndex;
        // Partners whose index is out of the array, or whose record no longer involves this body,
        // are skipped.
        if (!partner.body || i < 0 || i >= w->contactCapacity)
            continue;
        const SimulationContact& c = w->contacts[i];
        if (c.bodyA != b && c.bodyB != b)
            continue;
        // The record's normal points from B towards A.
        const float sign = c.bodyA == b ? 1.0f : -1.0f;
        // The normal points from B towards A. For body B it is flipped, so the reported normal
        // always points from the partner towards this body.
        if (out)
            *out = {{c.record.normal.x * sign, c.record.normal.y * sign, c.record.normal.z * sign, 0.0f},
                    DssPoint(c.record.point),
                    partner.body};
        // Only the first live contact is reported.
        return true;
    }
    return false;
}

bool DynamicsSimulationServices::BodyGroundContact(SimulationBody* b, SimGroundContact* out)
{
    SimGroundContact c{};
    if (!BodyFirstContact(b, &c))
        return false;
    // Only the first contact is tested. The default down stands if no direction is written.
    Vec4 down = {0, -1, 0, 0};
    qBodyGetGravityDirection(b, down);
    // Ground holds the body up: its normal points against gravity.
    if (-(c.normal.x * down.x + c.normal.y * down.y + c.normal.z * down.z) <= 0.5f)
        return false;
    // The contact counts as ground when the normal's dot with up exceeds 0.5. With gravity
    // (0,-1,0), a normal (0,1,0) gives 1 and counts. A normal tilted 60 degrees gives 0.5 and is
    // refused. A wall gives 0.
    if (out)
        *out = c;
    return true;
}

void DynamicsSimulationServices::BodyClearContacts(SimulationBody* b)
{
    // A launched body leaves the ground now, not at the next check of its rings.
    if (b && b->world && bodies.count(b))
        qBodyReleaseContacts(b->world, b);
}

// Zero for a body without geometry.
int32_t DynamicsSimulationServices::BodyShapeType(SimulationBody* b)
{
    return b && b->geometry ? b->shapeType : 0;
}

int32_t DynamicsSimulationServices::ContactBetween(SimulationBody* a, SimulationBody* other)
{
    if (!a || !other || !a->world)
        return -1;
    // The contact index of the first partner entry naming `other`, or -1 when there is none.
    for (const BodyPartner& partner : a->partners)
        if (partner.body == other)
            return partner.contactIndex;
    return -1;
}

int DynamicsSimulationServices::BodyFilter(SimulationWorld*, SimulationBody* self, SimulationBody* other,
                                           void*, int, int)
{
    // An unknown body always passes. Each installed filter can veto the pair, so both filters must
    // accept it.
    BodyRecord* r = sDssCurrent ? sDssCurrent->RecordOf(self) : nullptr;
    if (!r)
        return 1;
    if (r->filterA && !r->filterA(r->filterUser, self, other))
        return 0;
    if (r->filterB && !r->filterB(r->filterUser, self, other))
        return 0;
    return 1;
}

void DynamicsSimulationServices::BodySetContactFilters(SimulationBody* b, SimContactFilterFn a,
                                                       SimContactFilterFn f, void* user)
{
    BodyRecord* r = RecordOf(b);
    if (!r)
        return;
    r->filterA = a;
    r->filterB = f;
    r->filterUser = user;
    // The world is handed the filter only while at least one filter is set.
    b->contactFilter = (a || f) ? BodyFilter : nullptr;
}

int DynamicsSimulationServices::BodyContact(SimulationWorld*, SimulationBody* self, SimulationBody* other,
                                            void* contacts, int n, int isSecond)
{
    DynamicsSimulationServices* s = sDssCurrent;
    BodyRecord* r = s ? s->RecordOf(self) : nullptr;
    // The handlers may ask for the value of the contacts they are told of (ContactValue).
    if (s)
    {
        // The reported contacts are valid only during the handler calls and are cleared before
        // returning. A ContactValue call outside a handler uses the world's record instead.
        s->reported = static_cast<SimulationContact*>(contacts);
        s->reportedCount = n;
    }
    int result = 1;
    if (r && r->handler && r->handler(r->handlerUser, self, other) == 0)
        result = 0;
    // The world calls one callback per ring when both bodies share it: the other body is told here. Its
    // record is looked up first: a handler may have destroyed it.
    BodyRecord* o = result && s && !isSecond && other ? s->RecordOf(other) : nullptr;
    // The other body's handler runs only while its callback is still BodyContact, and only if the
    // first handler did not reject the contact.
    if (o && o->handler && other->contactCallback == BodyContact && o->handler(o->handlerUser, other, self) == 0)
        result = 0;
    if (s)
    {
        s->reported = nullptr;
        s->reportedCount = 0;
    }
    return result;
}

bool DynamicsSimulationServices::ContactValue(SimulationBody* own, SimulationBody* other, float* value)
{
    // The record's normal points from B towards A and its relative velocity is B's point relative to A's,
    // so for either body dot(v_own - v_other, n) = -dot(relative velocity, normal).
    auto valueOf = [](const SimulationContact& c)
    {
        return -(c.relativeVelocity.x * c.record.normal.x + c.relativeVelocity.y * c.record.normal.y +
                 c.relativeVelocity.z * c.record.normal.z);
    };
    auto pairs = [&](const SimulationContact& c)
    { return (c.bodyA == own && c.bodyB == other) || (c.bodyA == other && c.bodyB == own); };
    bool found = false;
    float best = 0.0f;
    SimulationContact* c = reported;
    // Walks reportedCount records along chainNext and keeps the lowest value for the pair.
    for (int k = 0; c && k < reportedCount; ++k, c = c->chainNext)
        if (pairs(*c) && (!found || valueOf(*c) < best))
        {
            best = valueOf(*c);
            found = true;
        }
    // Without a reported match, the pair's record in the world's contact array is used, when it
    // still names both bodies.
    if (!found && own && own->world && own->world->contacts)
    {
        const int32_t i = ContactBetween(own, other);
        if (i >= 0 && i < own->world->contactCapacity && pairs(own->world->contacts[i]))
        {
            best = valueOf(own->world->contacts[i]);
            found = true;
        }
    }
    if (found && value)
        *value = best;
    return found;
}

void DynamicsSimulationServices::BodySetContactHandler(SimulationBody* b, SimContactHandlerFn handler, void* user)
{
    BodyRecord* r = RecordOf(b);
    if (!r)
        return;
    r->handler = handler;
    // Clearing the handler also clears its user word and detaches the world callback.
    r->handlerUser = handler ? user : nullptr;
    b->contactCallback = handler ? BodyContact : nullptr;
}

void DynamicsSimulationServices::BodySetContactCallback(SimulationBody* b, void* user)
{
    // The user word is only stored on the record.
    if (BodyRecord* r = RecordOf(b))
        r->callbackUser = user;
}

Vec4 DynamicsSimulationServices::BodyReferencePosition(SimulationBody* b, int32_t reference)
{
    Vec4 p = {0, 0, 0, 1};
    // A reference outside the contract's range falls back to the origin.
    if (b && reference >= SIM_REFERENCE_ORIGIN && reference <= SIM_REFERENCE_CENTRE_OF_MASS)
        qBodyGetPosition(b, p, reference);
    else if (b)
        qBodyGetPosition(b, p, BodyRefOrigin);
    return DssPoint(p);
}

void DynamicsSimulationServices::BodyCopyProperties(SimulationBody* target, SimulationBody* source)
{
    BodyRecord* t = RecordOf(target);
    BodyRecord* s = RecordOf(source);
    // Both bodies must be known and distinct, and the source's geometry must be the one its record
    // owns.
    if (!t || !s || t == s || !source->geometry || source->geometry != s->geometry)
        return;
    const CollisionGeometry* from = s->geometry;
    alignas(16) unsigned char shape[sizeof t->shape];
    // The source's shape bytes are set aside before the new geometry is built over the target's
    // buffer. They are written into that buffer only after init succeeds, so a failed init leaves
    // the target's shape untouched.
    std::memcpy(shape, s->shape, sizeof shape);
    CollisionGeometry* g = qCollisionGeometryInit(nullptr, from->shapeType, t->shape, from->mass, from->userWord,
                                                  0, nullptr);
    if (!g)
        return;
    std::memcpy(t->shape, shape, sizeof shape);
    // Mass properties are copied over from the source rather than computed.
    g->boundingRadius = from->boundingRadius;
    g->centre = from->centre;
    g->referencePoint = from->referencePoint;
    g->inertia = from->inertia;
    g->inverseInertia = from->inverseInertia;
    g->mass = from->mass;
    g->inverseMass = from->inverseMass;
    g->volume = from->volume;
    g->smallestMoment = from->smallestMoment;
    // The body keeps its origin position while it takes the new geometry. The old geometry is
    // destroyed only after the swap.
    CollisionGeometry* old = t->geometry;
    Vec4 at = {0, 0, 0, 1};
    qBodyGetPosition(target, at, BodyRefOrigin);
    qBodySetGeometry(target, g, at);
    t->geometry = g;
    if (old)
        qCollisionGeometryDestroy(old);
}

void* DynamicsSimulationServices::BodyUser(SimulationBody* b)
{
    BodyRecord* r = RecordOf(b);
    return r ? r->user : nullptr;
}

void DynamicsSimulationServices::BodySetUser(SimulationBody* b, void* user)
{
    if (BodyRecord* r = RecordOf(b))
        r->user = user;
}

void DynamicsSimulationServices::BodyResetMotion(SimulationBody* b)
{
    if (b)
        qBodyResetToRest(b);
}

void DynamicsSimulationServices::BodyDestroy(SimulationBody* b)
{
    auto it = bodies.find(b);
    if (it == bodies.end())
        return;
    // The record is moved out before erasing, so the geometry outlives the body. Joints are
    // orphaned first, so none is stepped with the freed body.
    std::unique_ptr<BodyRecord> record = std::move(it->second);
    bodies.erase(it);
    JointsLoseBody(b);
    qBodyDestroy(b);
    if (record->geometry)
        qCollisionGeometryDestroy(record->geometry);
}

// The geometry uses the record's shape buffer as its shape data, so the record must outlive it.
CollisionGeometry* DynamicsSimulationServices::MakeGeometry(const SimBodySetup& s, BodyRecord* r)
{
    int32_t type = 0;
    if (!DssShape(s, r->shape, &type))
        return nullptr;
    CollisionGeometry* g =
        qCollisionGeometryInit(nullptr, type, r->shape, s.dynamic ? 1.0f : 0.0f, 0, 0, nullptr);
    if (!g)
        return nullptr;
    qCollisionGeometryComputeRadius(g);
    // A static body keeps mass 0 and gets no volume or inertia.
    if (s.dynamic)
    {
        qCollisionGeometryComputeVolume(g);
        float mass = s.density * g->volume;
        // A density of 0, negative or NaN falls back to mass 1. For example, density 2 with volume
        // 0.5 gives mass 1 and inverse mass 1.
        if (!(mass > 0.0f) || !std::isfinite(mass))
            mass = 1.0f;
        g->mass = mass;
        g->inverseMass = 1.0f / mass;
        qCollisionGeometryComputeInertia(g);
    }
    return g;
}

SimulationBody* DynamicsSimulationServices::BodyCreate(const SimBodySetup& s)
{
    if (!DssFinite(s.position))
    {
        qkLog("DynamicsSimulationServices::BodyCreate: ERROR - position is not finite\n");
        return nullptr;
    }
    // A shape kind with no record, a mesh for one, leaves g null. The body is still made, without
    // geometry and without the dynamic bit.
    auto record = std::make_unique<BodyRecord>();
    CollisionGeometry* g = MakeGeometry(s, record.get());
    // Of the caller's collision flags, only BodyNoCollision reaches the body.
    uint32_t flags = (s.dynamic && g ? BodyDynamic : 0u) | (s.collisionFlags & BodyNoCollision);
    const Vec4 p = DssPoint(s.position);
    SimulationBody* b = qBodyCreate(nullptr, g, &s.rotation, &p, flags, s.material, 0, nullptr);
    if (!b)
    {
        if (g)
            qCollisionGeometryDestroy(g);
        return nullptr;
    }
    record->geometry = g;
    // A snapshot taken here, so BodyUpdatedLastStep before any step compares against the creation
    // position.
    record->lastPosition = b->position;
    bodies[b] = std::move(record);
    return b;
}

void DynamicsSimulationServices::BodySetShape(SimulationBody* b, const SimBodySetup& s)
{
    BodyRecord* r = RecordOf(b);
    if (!r)
        return;
    // The fresh record is only scratch room for the shape bytes. The bytes move into the body's
    // record, and the geometry is pointed at them, because `fresh` is freed on return.
    auto fresh = std::make_unique<BodyRecord>();
    CollisionGeometry* g = MakeGeometry(s, fresh.get());
    // A shape that makes no geometry leaves the body's old shape in place.
    if (!g)
        return;
    std::memcpy(r->shape, fresh->shape, sizeof r->shape);
    g->shapeData = r->shape;
    CollisionGeometry* old = r->geometry;
    Vec4 at = {0, 0, 0, 1};
    qBodyGetPosition(b, at, BodyRefOrigin);
    qBodySetGeometry(b, g, at);
    r->geometry = g;
    if (old)
        qCollisionGeometryDestroy(old);
}

void DynamicsSimulationServices::BodySetGravityScale(SimulationBody* b, float scale)
{
    // A non-finite scale is ignored.
    if (b && std::isfinite(scale))
        b->gravityScale = scale;
}

void DynamicsSimulationServices::BodySetScale(SimulationBody* b, float scale)
{
    // A scale that is zero, negative or not finite is ignored.
    if (b && scale > 0.0f && std::isfinite(scale))
        qBodyScaleShape(b, scale);
}

Vec4 DynamicsSimulationServices::BodyInertia(SimulationBody* b)
{
    if (!b || !b->geometry)
        return {0, 0, 0, 0};
    const Matrix44& m = b->geometry->inertia;
    // Only the diagonal moments are returned.
    return {m.m[0][0], m.m[1][1], m.m[2][2], 0.0f};
}

void DynamicsSimulationServices::BodySetInertia(SimulationBody* b, const Vec4& d)
{
    if (!b || !b->geometry || !DssFinite(d))
        return;
    // Builds a diagonal matrix with [3][3] = 1. The world-space inertia is then recomputed from
    // it.
    Matrix44 m;
    std::memset(&m, 0, sizeof m);
    m.m[0][0] = d.x;
    m.m[1][1] = d.y;
    m.m[2][2] = d.z;
    m.m[3][3] = 1.0f;
    qCollisionGeometrySetInertia(b->geometry, m);
    qBodyUpdateWorldInertia(b);
}

void DynamicsSimulationServices::BodySetBounds(SimulationBody* b, const Vec4& lo, const Vec4& hi)
{
    // Written only when the body has bounds storage.
    if (b && b->bounds)
        *b->bounds = {DssPoint(lo), DssPoint(hi)};
}

void DynamicsSimulationServices::BodySetMaterial(SimulationBody* b, int32_t material)
{
    // Materials outside 0..255 are ignored because they would not fit the byte.
    if (b && material >= 0 && material < 256)
        b->materialIndex = uint8_t(material);
}

bool DynamicsSimulationServices::BodyGravity(SimulationBody* b, Vec4* gravity, float* scale)
{
    if (!b || !b->world)
        return false;
    if (gravity)
        qBodyGetGravity(b, *gravity);
    if (scale)
        *scale = b->gravityScale;
    return true;
}

void DynamicsSimulationServices::BodyApplyForce(SimulationBody* b, const Vec4& force)
{
    if (b && DssFinite(force))
        qBodyAddForce(b, DssDirection(force), nullptr);
}

// ---- systems ----

namespace
{
// The fluid's values from a buoyancy setup: its level is the volume spread over the drag area.
bool DssFluidValues(const SimSystemSetup& s, float* level, float* area)
{
    // For example, volume 8 over area 4 gives level 2. An area of zero or less falls back to 1,
    // and a volume of zero or less gives level 0.
    const float values[5] = {s.fluidDensity, s.dragArea, s.volume, s.damping, s.factor};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    *area = s.dragArea > 0.0f ? s.dragArea : 1.0f;
    *level = s.volume > 0.0f ? s.volume / *area : 0.0f;
    // A negative density refuses the values, though both outputs have already been written.
    return s.fluidDensity >= 0.0f;
}
} // namespace

SimulationSystem* DynamicsSimulationServices::SystemCreate(const SimSystemSetup& s)
{
    if (!DssFinite(s.position))
    {
        qkLog("DynamicsSimulationServices::SystemCreate: ERROR - position is not finite\n");
        return nullptr;
    }
    SimulationSystem* made = nullptr;
    // Kind 1 makes a fluid body from a shape, kind 2 a system from a data description, and kind 3
    // an empty free-bodies system.
    if (s.kind == 1)
    {
        SimBodySetup shape{};
        shape.shape = s.shape;
        std::memcpy(shape.shapeData, s.shapeData, sizeof shape.shapeData);
        // A zero offset centres the shape on the system.
        shape.shapeOffset = {0, 0, 0, 1};
        alignas(16) unsigned char data[64];
        int32_t type = 0;
        float level = 0.0f, area = 1.0f;
        if (!DssShape(shape, data, &type) || !DssFluidValues(s, &level, &area))
        {
            qkLog("DynamicsSimulationServices::SystemCreate: ERROR - buoyancy shape %d or values refused\n",
                  int(s.shape));
            return nullptr;
        }
        made = qSimSystemCreatePlaneBody(nullptr, type, data, level, area, s.fluidDensity, s.damping,
                                         s.factor, 0, s.filter);
    }
    else if (s.kind == 2)
    {
        const auto* model = static_cast<const SimRagdollModel*>(s.model);
        SimDataView description =
            model && model->description ? qSimDataView(model->description, model->descriptionBytes) : SimDataView{};
        // With no inline description, a record of type 14 is looked up by name, in the current
        // language first and then language 0.
        if (model && !model->description && model->dataName)
        {
            QkResourceRecord* record = qkFindResourceCurrentLanguage(model->dataName, 14);
            if (!record)
                record = qkFindResource(model->dataName, 14, 0);
            if (const SimDataView* loaded = qSimDataOfRecord(record))
                description = *loaded;
        }
        // A null model also stops here, because its view stays empty.
        if (!description.base)
        {
            qkLog("DynamicsSimulationServices::SystemCreate: ERROR - a rag doll needs a sound description\n");
            return nullptr;
        }
        made = qSimSystemCreateFromDescription(nullptr, &description, 0, 1.0f, model->actor, 0, 0, 1.0f);
    }
    else if (s.kind == 3)
        made = qSimSystemInit(nullptr, 1, 0, 0, 0, 0, SimSystemFreeBodies, nullptr);
    else
    {
        qkLog("DynamicsSimulationServices::SystemCreate: ERROR - kind %d makes no system here\n",
              int(s.kind));
        return nullptr;
    }
    if (!made)
        return nullptr;
    // The position is set with teleport on, then the rotation. Every new system is recorded with a
    // null user word.
    qSimSystemSetPosition(made, DssPoint(s.position), 1, 0);
    qSimSystemSetTransform(made, s.rotation, 0, 0);
    systems[made] = nullptr;
    return made;
}

void DynamicsSimulationServices::SystemSetParameters(SimulationSystem* sys, const SimSystemSetup& s)
{
    float level = 0.0f, area = 1.0f;
    // Only known fluid systems with valid values change.
    if (!sys || systems.find(sys) == systems.end() || sys->kind != SimKindFluid ||
        !DssFluidValues(s, &level, &area))
        return;
    sys->density = s.fluidDensity;
    sys->linearDrag = s.damping;
    sys->quadraticDrag = s.factor;
    sys->waterArea = area;
    // area * level gives back the setup's volume when it is positive. For example, volume 8 over
    // area 4 gives level 2 and volume 8 again.
    sys->waterVolume = area * level;
}

void DynamicsSimulationServices::SystemSetUser(SimulationSystem* s, void* user)
{
    auto it = systems.find(s);
    if (it != systems.end())
        it->second = user;
}

void DynamicsSimulationServices::SystemSetFlags(SimulationSystem* s, uint32_t mask, uint32_t value)
{
    // The services' own bits (caller memory, world-owned, destroyed) stay theirs.
    constexpr uint32_t kept = SimSystemCallerMemory | SimSystemDestroyed | SimSystemWorldOwned;
    // `value` is passed whole, but only the bits left in the mask apply.
    if (s && systems.count(s))
        qSimSystemSetFlags(s, mask & ~kept, value);
}

void DynamicsSimulationServices::SystemSetCollisionFlags(SimulationSystem* s, uint32_t mask, uint32_t value)
{
    if (!s || !systems.count(s))
        return;
    // The same flags go to the system's own nodes, each of its bodies and its root body.
    for (const CollisionNodeHandle& node : s->nodes)
        if (qCollisionNodeValid(node))
            qCollisionNodeSetFlags(node, mask, value, 0, 0, false, false);
    for (int32_t i = 0; s->bodies && i < s->bodyCount; ++i)
        if (s->bodies[i])
            BodySetCollisionFlags(s->bodies[i], mask, value);
    if (s->rootBody)
        BodySetCollisionFlags(s->rootBody, mask, value);
}

void DynamicsSimulationServices::SystemSetType(SimulationSystem* s, int32_t type)
{
    // Types outside 0..7 are ignored.
    if (s && systems.count(s) && type >= 0 && type <= 7)
        qSimSystemSetType(s, type, nullptr, 0, 0);
}

void DynamicsSimulationServices::SystemWake(SimulationSystem* s)
{
    if (!s || !s->world)
        return;
    // Bodies not held by a world are skipped.
    for (int32_t i = 0; s->bodies && i < s->bodyCount; ++i)
        if (s->bodies[i] && s->bodies[i]->world)
            qBodyWakeBody(s->bodies[i], true);
    if (s->rootBody && s->rootBody->world)
        qBodyWakeBody(s->rootBody, true);
}

void DynamicsSimulationServices::SystemDestroy(SimulationSystem* s)
{
    auto it = systems.find(s);
    if (it == systems.end())
        return;
    // The entry is erased before the system is destroyed.
    systems.erase(it);
    qSimSystemDestroy(s);
}

SimulationWorld* DynamicsSimulationServices::SystemWorld(SimulationSystem* s)
{
    return s ? s->world : nullptr;
}

int32_t DynamicsSimulationServices::SystemType(SimulationSystem* s)
{
    return s ? s->type : 0;
}

void DynamicsSimulationServices::SystemSetPosition(SimulationSystem* s, const Vec4& p, bool teleport)
{
    if (s && DssFinite(p))
        qSimSystemSetPosition(s, DssPoint(p), teleport ? 1 : 0, 0);
}

void DynamicsSimulationServices::SystemSetTransform(SimulationSystem* s, const Quaternion& q)
{
    if (s)
        qSimSystemSetTransform(s, q, 0, 0);
}

void DynamicsSimulationServices::SystemSleep(SimulationSystem* s)
{
    if (s && s->world)
        qSimSystemSleep(s, 0, 1);
}

int32_t DynamicsSimulationServices::SystemBodyCount(SimulationSystem* s)
{
    return s && s->bodies ? s->bodyCount : 0;
}

SimulationBody* DynamicsSimulationServices::SystemBody(SimulationSystem* s, int32_t i)
{
    return s && s->bodies && i >= 0 && i < s->bodyCount ? s->bodies[i] : nullptr;
}

SimulationBody* DynamicsSimulationServices::SystemRoot(SimulationSystem* s)
{
    return s ? s->rootBody : nullptr;
}

void DynamicsSimulationServices::SystemSetJointFactor(SimulationSystem* s, float factor)
{
    if (s && systems.count(s) && std::isfinite(factor))
        qSimSystemSetJointFactor(s, factor);
}

// ---- worlds ----

SimulationWorld* DynamicsSimulationServices::CreateWorld(const SimWorldSetup& s)
{
    // The simulation thread is not started here: korvo steps its worlds on the main thread.
    const int contacts = s.contacts > 0 ? s.contacts : 64;
    // Zero or negative contact counts fall back to 64. The threaded bit is always cleared.
    SimulationWorld* w = qSimulationCreate(nullptr, contacts, s.flags & ~uint32_t(SimCreateThreaded), nullptr,
                                           0, 0, s.joints, 0, -1, 0);
    // Default-constructs the world's entry, with zero steps and no listeners.
    if (w)
        worlds[w];
    return w;
}

void DynamicsSimulationServices::DestroyWorld(SimulationWorld* w)
{
    auto it = worlds.find(w);
    if (it == worlds.end())
        return;
    // Listeners are unregistered before the entry that owns their nodes is erased.
    for (auto& listener : it->second.listeners)
        qSimulationRemoveListener(&listener->node);
    worlds.erase(it);
    for (auto& entry : joints)
        if (entry.second->row->world == w)
            qSimulationRemoveJoint(w, entry.second->row);
    for (auto& entry : systems)
        if (entry.first->world == w)
            qSimulationRemoveSystem(w, entry.first);
    // The bodies the services made outlive the world: they leave it while its collision world stands.
    for (auto& entry : bodies)
        if (entry.first->world == w)
            qSimulationRemoveBody(w, entry.first);
    // The step scratch is released only when no world remains.
    qSimulationDestroy(w);
    if (worlds.empty())
        qSimulationReleaseStepScratch();
}

void DynamicsSimulationServices::SetScale(SimulationWorld* w, int32_t preset, float length, float value,
                                          float, float step)
{
    if (w && length > 0.0f && step > 0.0f && std::isfinite(step))
        qSimulationSetScale(w, preset, length, value, step);
}

void DynamicsSimulationServices::SetGravity(SimulationWorld* w, const Vec4& g)
{
    if (w && DssFinite(g))
        qSimulationSetGravity(w, DssPoint(g));
}

void DynamicsSimulationServices::SetTolerances(SimulationWorld* w, const float* seven)
{
    if (!w || !seven)
        return;
    for (int i = 0; i < 7; ++i)
        if (!std::isfinite(seven[i]))
        {
            qkLog("DynamicsSimulationServices::SetTolerances: a value is not finite\n");
            return;
        }
    qSimulationSetRestThresholds(w, seven[0], seven[1], seven[2], seven[3], seven[4], seven[5], seven[6]);
}

void DynamicsSimulationServices::SetWorldFlags(SimulationWorld* w, uint32_t mask, uint32_t value)
{
    // A direct write: only bits in the mask change.
    if (w)
        w->stepFlags = (w->stepFlags & ~mask) | (value & mask);
}

SimIntegrateFn DynamicsSimulationServices::SetIntegrator(SimulationWorld* w, SimIntegrateFn callback)
{
    // Only known worlds are passed on. The result is whatever qSimulationSetIntegrator answers, or
    // null for an unknown world.
    return worlds.count(w) ? qSimulationSetIntegrator(w, callback) : nullptr;
}

void DynamicsSimulationServices::IntegrateBody(SimulationWorld* w, SimulationBody* b, float dt, bool factors)
{
    if (w && b)
        qSimulationIntegrateBodyWith(w, b, dt, factors);
}

int32_t DynamicsSimulationServices::StepCounter(SimulationWorld* w)
{
    auto it = worlds.find(w);
    // Counts StepWorld calls that ran at least one step, not the steps run inside a call.
    return it == worlds.end() ? 0 : it->second.steps;
}

float DynamicsSimulationServices::LookAhead(SimulationWorld* w)
{
    return w ? w->accumulator : 0.0f;
}

Vec4 DynamicsSimulationServices::WorldGravityDirection(SimulationWorld* w)
{
    if (!w)
        return {0, -1, 0, 0};
    const Vec4& g = w->gravity;
    const float n = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    // For example, gravity (0,-19.6,0) gives (0,-1,0). Zero gravity falls back to straight down.
    return n > 0.0f ? Vec4{g.x / n, g.y / n, g.z / n, 0.0f} : Vec4{0, -1, 0, 0};
}

int32_t DynamicsSimulationServices::StepWorld(SimulationWorld* w, float dt)
{
    auto it = worlds.find(w);
    if (it == worlds.end())
        return 0;
    // A position snapshot taken before stepping, which BodyUpdatedLastStep compares against.
    for (auto& [body, record] : bodies)
        if (body->world == w)
            record->lastPosition = body->position;
    const int ran = qSimulationStep(w, dt, -1, 0);
    if (ran > 0)
        it->second.steps += 1;
    // The listener hears each dynamic body once, on its first sleep seen after a step. sleptOnce
    // is never reset.
    if (restListener)
        for (auto& [body, record] : bodies)
            if (body->world == w && !record->sleptOnce && (body->flags & BodyDynamic) &&
                (body->state & BodyAsleep))
            {
                record->sleptOnce = true;
                restListener(body, restUser);
            }
    return ran;
}

void DynamicsSimulationServices::SetFirstSleepListener(BodyRestFn listener, void* user)
{
    restListener = listener;
    restUser = user;
}

int32_t DynamicsSimulationServices::WorldBodies(SimulationWorld* w, SimulationBody** out, int32_t capacity)
{
    if (!w)
        return 0;
    int32_t n = 0;
    SimulationBody* const head = &w->allHead;
    // Walks the circular list from its head sentinel. The full count is returned even when it
    // exceeds capacity, and only the first `capacity` bodies are written.
    for (SimulationBody* b = head->allNext; b && b != head; b = b->allNext, ++n)
        if (out && n < capacity)
            out[n] = b;
    return n;
}

void DynamicsSimulationServices::AddBody(SimulationWorld* w, SimulationBody* b)
{
    // A body already held by a world is left where it is.
    if (w && b && !b->world)
        qSimulationAddBody(w, b, qCollisionNodeInvalid());
}

void DynamicsSimulationServices::RemoveBody(SimulationWorld* w, SimulationBody* b)
{
    if (!w || !b || b->world != w)
        return;
    // Its joints leave with it: the world must not step a joint to a body it no longer holds.
    for (auto& entry : joints)
    {
        JointRecord* r = entry.second.get();
        if (r->row->world == w && (r->bodies[0] == b || r->bodies[1] == b))
            qSimulationRemoveJoint(w, r->row);
    }
    qSimulationRemoveBody(w, b);
}

void DynamicsSimulationServices::AddSystem(SimulationWorld* w, SimulationSystem* s)
{
    if (w && s)
        qSimulationAddSystem(w, s, qCollisionNodeInvalid());
}

void DynamicsSimulationServices::RemoveSystem(SimulationWorld* w, SimulationSystem* s)
{
    if (w && s && s->world == w)
        qSimulationRemoveSystem(w, s);
}

void DynamicsSimulationServices::ListenerCall(SimulationWorld*, SimulationBody* body, void* user)
{
    auto* r = static_cast<ListenerRecord*>(user);
    // The node's user word is the owning ListenerRecord.
    r->callback(body, r->user);
}

void DynamicsSimulationServices::AddListener(SimulationWorld* w, SimBodyLeftFn fn, void* user)
{
    auto it = worlds.find(w);
    if (it == worlds.end() || !fn)
        return;
    auto r = std::make_unique<ListenerRecord>();
    // The node is zeroed before its callback and user are set. Adding the same pair twice
    // registers two listeners.
    std::memset(static_cast<void*>(&r->node), 0, sizeof r->node);
    r->node.callback = ListenerCall;
    r->node.user = r.get();
    r->callback = fn;
    r->user = user;
    qSimulationAddRemoveListener(w, &r->node);
    it->second.listeners.push_back(std::move(r));
}

void DynamicsSimulationServices::RemoveListener(SimulationWorld* w, SimBodyLeftFn fn, void* user)
{
    auto it = worlds.find(w);
    if (it == worlds.end())
        return;
    auto& list = it->second.listeners;
    // Only the first matching callback and user pair is removed.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->callback == fn && list[i]->user == user)
        {
            qSimulationRemoveListener(&list[i]->node);
            list.erase(list.begin() + long(i));
            return;
        }
}

// ---- materials ----

SimMaterialHandle DynamicsSimulationServices::DefaultMaterial()
{
    // Index 0 of the shared table.
    return {0, SimMaterialTable};
}

bool DynamicsSimulationServices::MaterialValid(const SimMaterialHandle& h, SimulationWorld* w)
{
    if (h.index < 0 || !h.table)
        return false;
    // A handle into a known world's own table is checked against that world's count.
    if (w && worlds.count(w) && h.table == w->materials)
        return h.index < w->materialCount;
    if (h.table != SimMaterialTable || h.index >= SimMaterialCount)
        return false;
    // A world of its own materials cannot use the shared table.
    return !w || !worlds.count(w) || !w->materials || w->materials == SimMaterialTable;
}

bool DynamicsSimulationServices::MaterialMarked(const SimMaterialHandle& h)
{
    // Checked against the shared table alone.
    return MaterialValid(h, nullptr);
}

// ---- collision nodes ----

namespace
{
CollisionNodeHandle DssNode(uint32_t word)
{
    // The sentinel word maps to an invalid handle, which every node call below refuses.
    return word == SimNoCollisionNode ? qCollisionNodeInvalid() : qCollisionNodeFromWord(word);
}
} // namespace

uint32_t DynamicsSimulationServices::CollisionNodeCreate(uint32_t state, const Vec4* lo, const Vec4* hi)
{
    CollisionNodeHandle h = qCollisionNodeInvalid();
    if (!qCollisionNodeCreate(&h, state, nullptr, nullptr, "Unknown", 0) || !qCollisionNodeValid(h))
        return SimNoCollisionNode;
    // Bounds are written only when both corners are finite and the node has bounds storage.
    if (lo && hi && DssFinite(*lo) && DssFinite(*hi))
        if (auto* box = static_cast<CollisionBox*>(qCollisionNodeGetBounds(h)))
            *box = {DssPoint(*lo), DssPoint(*hi)};
    const uint32_t word = qCollisionNodeWord(h);
    // The word is recorded so the destructor destroys the node.
    nodes.insert(word);
    return word;
}

void DynamicsSimulationServices::CollisionNodeDestroy(uint32_t word)
{
    auto it = nodes.find(word);
    // Only nodes these services created or split are destroyed.
    if (it == nodes.end())
        return;
    nodes.erase(it);
    CollisionNodeHandle h = DssNode(word);
    if (qCollisionNodeValid(h))
        qCollisionNodeDestroyNode(&h, "Unknown", 0);
}

uint32_t DynamicsSimulationServices::CollisionNodeStateWord(uint32_t word)
{
    const CollisionNodeHandle h = DssNode(word);
    return qCollisionNodeValid(h) ? qCollisionNodeState(h) : 0u;
}

bool DynamicsSimulationServices::CollisionNodeBox(uint32_t word, Vec4* lo, Vec4* hi)
{
    const CollisionNodeHandle h = DssNode(word);
    // Only nodes whose state carries the box bit report a box.
    if (!qCollisionNodeValid(h) || !(qCollisionNodeState(h) & NodeStateBox))
        return false;
    const auto* box = static_cast<const CollisionBox*>(qCollisionNodeGetBounds(h));
    if (!box)
        return false;
    if (lo)
        *lo = box->min;
    if (hi)
        *hi = box->max;
    return true;
}

bool DynamicsSimulationServices::CollisionNodeInWorld(uint32_t word)
{
    const CollisionNodeHandle h = DssNode(word);
    return qCollisionNodeValid(h) && qCollisionNodeWorld(h) != nullptr;
}

void DynamicsSimulationServices::CollisionNodeAddToWorld(SimulationWorld* w, uint32_t word)
{
    const CollisionNodeHandle h = DssNode(word);
    // The world must be known and have a collision world, and the node must not already be in one.
    if (!w || !worlds.count(w) || !w->collisionWorld || !qCollisionNodeValid(h) || qCollisionNodeWorld(h))
        return;
    qCollisionNodeAddToWorld(w->collisionWorld, h, qCollisionNodeInvalid(), true);
}

void DynamicsSimulationServices::CollisionNodeRemoveFromWorld(uint32_t word)
{
    const CollisionNodeHandle h = DssNode(word);
    if (qCollisionNodeValid(h))
        if (CollisionWorld* cw = qCollisionNodeWorld(h))
            qCollisionNodeRemoveFromWorld(cw, h);
}

void DynamicsSimulationServices::CollisionNodeSetParent(uint32_t word, uint32_t parentWord)
{
    const CollisionNodeHandle h = DssNode(word);
    const CollisionNodeHandle p = DssNode(parentWord);
    // Refused when a node would be its own parent or the two nodes are in different collision
    // worlds.
    if (!qCollisionNodeValid(h) || !qCollisionNodeValid(p) || qCollisionNodeSame(h, p))
        return;
    CollisionWorld* cw = qCollisionNodeWorld(h);
    if (!cw || qCollisionNodeWorld(p) != cw)
        return;
    // A parent below the node would make a loop in the hierarchy.
    for (CollisionNodeHandle up = p; qCollisionNodeValid(up); up = qCollisionNodeRef(up, NodeParent))
        if (qCollisionNodeSame(up, h))
            return;
    qCollisionNodeSetParent(h, p, true);
}

void DynamicsSimulationServices::CollisionNodeRefresh(uint32_t word, int32_t kind)
{
    const CollisionNodeHandle h = DssNode(word);
    if (kind > 0 && qCollisionNodeValid(h))
        if (CollisionWorld* cw = qCollisionNodeWorld(h))
            qCollisionNodeRefresh(cw, h, uint32_t(kind));
}

int32_t DynamicsSimulationServices::CollisionNodeChildCount(uint32_t word)
{
    const CollisionNodeHandle h = DssNode(word);
    return qCollisionNodeValid(h) ? qCollisionNodeChildCount(h) : 0;
}

int32_t DynamicsSimulationServices::CollisionNodeSplit(uint32_t word, int32_t limit, uint32_t* out,
                                                       int32_t capacity)
{
    const CollisionNodeHandle h = DssNode(word);
    CollisionWorld* cw = qCollisionNodeValid(h) ? qCollisionNodeWorld(h) : nullptr;
    // Every output slot is written. Unused slots get the sentinel, and new nodes are recorded for
    // teardown.
    if (!cw || !out || capacity <= 0)
        return 0;
    std::vector<CollisionNodeHandle> made(size_t(capacity), qCollisionNodeInvalid());
    const int used = qCollisionNodeSplit(cw, h, limit, made.data(), capacity);
    for (int32_t i = 0; i < capacity; ++i)
    {
        out[i] = qCollisionNodeValid(made[size_t(i)]) ? qCollisionNodeWord(made[size_t(i)]) : SimNoCollisionNode;
        if (out[i] != SimNoCollisionNode)
            nodes.insert(out[i]);
    }
    return used;
}

// ---- joints ----

DynamicsSimulationServices::JointRecord* DynamicsSimulationServices::JointOf(SimulationJoint* joint)
{
    // The handle is the record's own address, so the map lookup validates it.
    auto it = joints.find(joint);
    return it == joints.end() ? nullptr : it->second.get();
}

SimulationJoint* DynamicsSimulationServices::JointCreate(const SimJointSetup& s)
{
    JointCreateParams params;
    if (!DssJointParams(s, &params))
    {
        qkLog("DynamicsSimulationServices::JointCreate: ERROR - kind %d with %d values makes no joint\n",
              int(s.kind), int(s.valueCount));
        return nullptr;
    }
    // A null body stands for the world. One body on both ends is refused.
    if (!DssFinite(s.anchorA) || !DssFinite(s.anchorB) || (s.a && s.a == s.b))
    {
        qkLog("DynamicsSimulationServices::JointCreate: ERROR - bad anchors or one body twice\n");
        return nullptr;
    }
    for (SimulationBody* b : {s.a, s.b})
        if (b && !RecordOf(b))
        {
            qkLog("DynamicsSimulationServices::JointCreate: ERROR - a body the services did not make\n");
            return nullptr;
        }
    const Vec4 anchorA = DssPoint(s.anchorA), anchorB = DssPoint(s.anchorB);
    // The rows take every creation bit but the contract's switch, and start enabled.
    const uint32_t flags =
        (s.flags & ~(kDssJointOff | uint32_t(JointWorldAnchors | JointWorldParams))) | JointEnabled;
    // JointWorldAnchors and JointWorldParams are also stripped before the row is made.
    JointRow* row = qJointCreateOfKind(nullptr, s.a, s.b, &anchorA, &anchorB, flags, s.kind, &params, 0);
    if (!row)
    {
        qkLog("DynamicsSimulationServices::JointCreate: ERROR - joint of kind %d not made\n", int(s.kind));
        return nullptr;
    }
    auto record = std::make_unique<JointRecord>();
    record->row = row;
    record->bodies[0] = s.a;
    record->bodies[1] = s.b;
    // The caller's enabled and off bits live on the record. JointApplySwitch then sets the row's
    // effective enabled bit from them.
    record->enabled = (s.flags & JointEnabled) != 0;
    record->off = (s.flags & kDssJointOff) != 0;
    auto* handle = reinterpret_cast<SimulationJoint*>(record.get());
    JointApplySwitch(record.get());
    joints[handle] = std::move(record);
    return handle;
}

void DynamicsSimulationServices::JointApplySwitch(JointRecord* r)
{
    // For example, with enabled and off both set the row is disabled. Clearing off re-enables it
    // unless the joint is orphaned.
    const bool on = r->enabled && !r->off && !r->orphan;
    qJointSetFlags(r->row, JointEnabled, on ? JointEnabled : 0u);
}

void DynamicsSimulationServices::JointsLoseBody(SimulationBody* body)
{
    // A joint left holding a freed body must never be stepped again.
    for (auto& entry : joints)
    {
        JointRecord* r = entry.second.get();
        if (r->bodies[0] != body && r->bodies[1] != body)
            continue;
        if (r->row->world)
            qSimulationRemoveJoint(r->row->world, r->row);
        // An orphan is never cleared, so JointAdd refuses the joint from then on.
        r->orphan = true;
        JointApplySwitch(r);
    }
}

void DynamicsSimulationServices::JointSetRowFactors(SimulationJoint* j, const float* f)
{
    JointRecord* r = JointOf(j);
    if (!r || !f)
        return;
    // All five values must be finite. The third is not passed on.
    for (int i = 0; i < 5; ++i)
        if (!std::isfinite(f[i]))
            return;
    // The first two strengths scale the rows' stiffness and damping (zero keeps them); the row values are
    // the rows' two factors.
    qJointSetSprings(r->row, f[0], f[1], 0.0f, 0.0f, 0.0f, 0.0f);
    qJointSetRowFactorsOfJoint(r->row, f[3], f[4]);
}

void DynamicsSimulationServices::JointSetBreakLimit(SimulationJoint* j, float limit)
{
    JointRecord* r = JointOf(j);
    // The joint breaks above the limit. A limit that is zero, negative or not finite is ignored.
    if (r && limit > 0.0f && std::isfinite(limit))
        qJointSetBreakLimits(r->row, JointBreakForceAbove, limit, 0.0f, 0);
}

uint32_t DynamicsSimulationServices::JointFlags(SimulationJoint* j)
{
    JointRecord* r = JointOf(j);
    if (!r)
        return 0;
    // The enabled bit is the row's effective one, so a joint switched off reads as not enabled.
    return (r->row->flags & ~kDssJointOff) | (r->off ? kDssJointOff : 0u);
}

void DynamicsSimulationServices::JointSetFlags(SimulationJoint* j, uint32_t mask, uint32_t value)
{
    JointRecord* r = JointOf(j);
    if (!r)
        return;
    // The enabled and off bits never reach the row directly. They go through the record and
    // JointApplySwitch.
    const uint32_t rest = mask & ~(kDssJointOff | uint32_t(JointEnabled));
    if (rest)
        qJointSetFlags(r->row, rest, value);
    if (mask & JointEnabled)
        r->enabled = (value & JointEnabled) != 0;
    if (mask & kDssJointOff)
        r->off = (value & kDssJointOff) != 0;
    if (mask & (kDssJointOff | JointEnabled))
        JointApplySwitch(r);
}

bool DynamicsSimulationServices::JointInSystem(SimulationJoint* j)
{
    JointRecord* r = JointOf(j);
    return r && r->row->world;
}

void DynamicsSimulationServices::JointAdd(SimulationWorld* w, SimulationJoint* j)
{
    JointRecord* r = JointOf(j);
    // Orphans, joints already in a world and unknown worlds are refused.
    if (!r || !w || r->orphan || r->row->world || worlds.find(w) == worlds.end())
        return;
    // Both bodies must be in that world (or be absent: the world itself).
    for (SimulationBody* b : r->bodies)
        if (b && b->world != w)
        {
            qkLog("DynamicsSimulationServices::JointAdd: ERROR - a body of the joint is not in the world\n");
            return;
        }
    // Priority 1 keeps the joints in the order they were added.
    qSimulationAddJoint(w, r->row, 1);
}

void DynamicsSimulationServices::JointRemove(SimulationJoint* j)
{
    JointRecord* r = JointOf(j);
    if (r && r->row->world)
        qSimulationRemoveJoint(r->row->world, r->row);
}

void DynamicsSimulationServices::JointDestroy(SimulationJoint* j)
{
    auto it = joints.find(j);
    if (it == joints.end())
        return;
    // The row is destroyed before its record is erased.
    qJointDestroy(it->second->row);
    joints.erase(it);
}

// ---- queries ----

int32_t DynamicsSimulationServices::RayTest(SimulationWorld* w, const Vec4& start, const Vec4& ray,
                                            void* query, void* callback, void* value, SimulationBody* ignored,
                                            SimRayHit* nearest)
{
    if (!w || !DssFinite(start) || !DssFinite(ray))
        return 0;
    CollisionQuery own;
    auto* q = static_cast<CollisionQuery*>(query);
    // Without a caller's query, a local one asks for the nearest hit's time, point and normal.
    if (!q)
    {
        qCollisionQueryInit(&own);
        own.flags |= uint32_t(QueryNearest) | CollideTime | CollidePoint | CollideNormal;
        q = &own;
    }
    const int hits =
        qSimulationRayTest(w, start, ray, q, reinterpret_cast<SimRayCallbackFn>(callback), value, ignored);
    // The nearest hit is reported only when the query asks for the nearest. It is read from the
    // results array when one exists, or else from firstResult.
    if (hits > 0 && nearest && (q->flags & QueryNearest))
    {
        const ContactRecord& r = q->results ? q->results[0] : q->firstResult;
        *nearest = {r.time, DssPoint(r.point), static_cast<SimulationBody*>(q->firstHit)};
    }
    return hits;
}

int32_t DynamicsSimulationServices::SweepTest(SimulationWorld* w, const Vec4& start, const Vec4& ray,
                                              float radius, SimulationBody* ignored, SimRayHit* nearest)
{
    // The `!(radius >= 0)` form also refuses a NaN radius.
    if (!w || !DssFinite(start) || !DssFinite(ray) || !(radius >= 0.0f))
        return 0;
    CollisionQuery q;
    qCollisionQueryInit(&q);
    q.flags |= uint32_t(QueryNearest) | CollideTime | CollidePoint | CollideNormal;
    // The swept shape is a sphere of that radius at the start point, moved along the ray.
    const ShapeSphereData sphere = {DssPoint(start), radius};
    const Vec4 motion = DssPoint(ray);
    const int hits = qSimulationSweepTest(w, ShapeSphere, &sphere, &motion, &q, nullptr, nullptr, ignored);
    if (hits > 0 && nearest)
        *nearest = {q.firstResult.time, DssPoint(q.firstResult.point),
                    static_cast<SimulationBody*>(q.firstHit)};
    return hits;
}
