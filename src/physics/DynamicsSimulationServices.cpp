// The simulation services over the dynamics layer.
#include "physics/DynamicsSimulationServices.h"

#include "kernel/qmQuaternion.h"
#include "kernel/services/qkLog.h"
#include "physics/collision/CollisionGeometry.h"
#include "physics/collision/CollisionNode.h"
#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimWorldOps.h"
#include "physics/dynamics/SimulationSystem.h"
#include "physics/dynamics/SimulationWorld.h"
#include "physics/dynamics/qBody.h"
#include "physics/dynamics/qBodyLifecycle.h"
#include "physics/dynamics/qBodyMotion.h"
#include "physics/dynamics/qBodyTransform.h"
#include "physics/dynamics/qMassProperties.h"
#include "physics/dynamics/qSimSystem.h"
#include "physics/dynamics/qSimulationQueries.h"
#include "physics/dynamics/qSimulationStep.h"
#include "physics/dynamics/qSimulationWorld.h"

#include <cmath>
#include <cstring>

struct DynamicsSimulationServices::ListenerRecord
{
    SimulationListener node;
    SimBodyLeftFn callback;
    void* user;
};

namespace
{
DynamicsSimulationServices* sDssCurrent = nullptr;

// Room for the largest shape record the services make.
static_assert(sizeof(ShapeOrientedBoxData) <= 64 && sizeof(ShapeOrientedCylinderData) <= 64);

Vec4 DssPoint(const Vec4& v)
{
    return {v.x, v.y, v.z, 1.0f};
}

Vec4 DssDirection(const Vec4& v)
{
    return {v.x, v.y, v.z, 0.0f};
}

bool DssFinite(const Vec4& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The shape record of a setup in the body's frame; false for a kind without one (18: a mesh).
bool DssShape(const SimBodySetup& s, void* out, int32_t* type)
{
    const Quaternion turn = s.shapeRotated ? s.shapeRotation : Quaternion{0, 0, 0, 1};
    const Vec4 centre = DssPoint(s.shapeOffset);
    switch (s.shape)
    {
    case ShapeOrientedBox:
    {
        auto* box = static_cast<ShapeOrientedBoxData*>(out);
        *box = {centre, turn, {s.shapeData[0], s.shapeData[1], s.shapeData[2]}};
        break;
    }
    case ShapeSphere:
        *static_cast<ShapeSphereData*>(out) = {centre, s.shapeData[0]};
        break;
    case ShapePlane:
        *static_cast<ShapePlaneData*>(out) = {s.shapeData[0], s.shapeData[1], s.shapeData[2], 0.0f};
        break;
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
    default:
        return false;
    }
    *type = s.shape;
    return true;
}
} // namespace

DynamicsSimulationServices::DynamicsSimulationServices()
{
    sDssCurrent = this;
}

DynamicsSimulationServices::~DynamicsSimulationServices()
{
    if (sDssCurrent == this)
        sDssCurrent = nullptr;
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
    if (b && b->world)
        qBodySleep(b, false, false, true);
}

bool DynamicsSimulationServices::BodyIsAsleep(SimulationBody* b)
{
    return b && (b->state & BodyAsleep);
}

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
    constexpr uint32_t kept = NodeWordStatic | NodeWordDynamic | NodeWordAsleep | SimQueryIgnored;
    qCollisionNodeSetFlags(node, ~kept, group & ~kept, ~kept, mask & ~kept, false, false);
}

Vec4 DynamicsSimulationServices::BodyPosition(SimulationBody* b)
{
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
    return b && b->geometry ? b->geometry->boundingRadius : 0.0f;
}

void DynamicsSimulationServices::BodySyncCollision(SimulationBody* b)
{
    if (b)
        qBodyCommitPosition(b, b->position, false);
}

bool DynamicsSimulationServices::BodyFirstContact(SimulationBody* b, SimGroundContact* out)
{
    SimulationWorld* w = b ? b->world : nullptr;
    if (!w || !w->contacts)
        return false;
    for (const BodyPartner& partner : b->partners)
    {
        const int32_t i = partner.contactIndex;
        if (!partner.body || i < 0 || i >= w->contactCapacity)
            continue;
        const SimulationContact& c = w->contacts[i];
        if (c.bodyA != b && c.bodyB != b)
            continue;
        // The record's normal points from B towards A.
        const float sign = c.bodyA == b ? 1.0f : -1.0f;
        if (out)
            *out = {{c.record.normal.x * sign, c.record.normal.y * sign, c.record.normal.z * sign, 0.0f},
                    DssPoint(c.record.point),
                    partner.body};
        return true;
    }
    return false;
}

bool DynamicsSimulationServices::BodyGroundContact(SimulationBody* b, SimGroundContact* out)
{
    SimGroundContact c{};
    if (!BodyFirstContact(b, &c))
        return false;
    Vec4 down = {0, -1, 0, 0};
    qBodyGetGravityDirection(b, down);
    // Ground holds the body up: its normal points against gravity.
    if (-(c.normal.x * down.x + c.normal.y * down.y + c.normal.z * down.z) <= 0.5f)
        return false;
    if (out)
        *out = c;
    return true;
}

void DynamicsSimulationServices::BodyClearContacts(SimulationBody*)
{
    // The contacts are gathered again by every step.
}

int32_t DynamicsSimulationServices::BodyShapeType(SimulationBody* b)
{
    return b && b->geometry ? b->shapeType : 0;
}

int32_t DynamicsSimulationServices::ContactBetween(SimulationBody* a, SimulationBody* other)
{
    if (!a || !other || !a->world)
        return -1;
    for (const BodyPartner& partner : a->partners)
        if (partner.body == other)
            return partner.contactIndex;
    return -1;
}

int DynamicsSimulationServices::BodyFilter(SimulationWorld*, SimulationBody* self, SimulationBody* other,
                                           void*, int, int)
{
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
    b->contactFilter = (a || f) ? BodyFilter : nullptr;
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
    std::unique_ptr<BodyRecord> record = std::move(it->second);
    bodies.erase(it);
    qBodyDestroy(b);
    if (record->geometry)
        qCollisionGeometryDestroy(record->geometry);
}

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
    if (s.dynamic)
    {
        qCollisionGeometryComputeVolume(g);
        float mass = s.density * g->volume;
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
    auto record = std::make_unique<BodyRecord>();
    CollisionGeometry* g = MakeGeometry(s, record.get());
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
    record->lastPosition = b->position;
    bodies[b] = std::move(record);
    return b;
}

void DynamicsSimulationServices::BodySetShape(SimulationBody* b, const SimBodySetup& s)
{
    BodyRecord* r = RecordOf(b);
    if (!r)
        return;
    auto fresh = std::make_unique<BodyRecord>();
    CollisionGeometry* g = MakeGeometry(s, fresh.get());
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
    if (b && std::isfinite(scale))
        b->gravityScale = scale;
}

void DynamicsSimulationServices::BodySetScale(SimulationBody* b, float scale)
{
    if (b && scale > 0.0f && std::isfinite(scale))
        qBodyScaleShape(b, scale);
}

Vec4 DynamicsSimulationServices::BodyInertia(SimulationBody* b)
{
    if (!b || !b->geometry)
        return {0, 0, 0, 0};
    const Matrix44& m = b->geometry->inertia;
    return {m.m[0][0], m.m[1][1], m.m[2][2], 0.0f};
}

void DynamicsSimulationServices::BodySetInertia(SimulationBody* b, const Vec4& d)
{
    if (!b || !b->geometry || !DssFinite(d))
        return;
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
    if (b && b->bounds)
        *b->bounds = {DssPoint(lo), DssPoint(hi)};
}

void DynamicsSimulationServices::BodySetMaterial(SimulationBody* b, int32_t material)
{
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

// ---- worlds ----

SimulationWorld* DynamicsSimulationServices::CreateWorld(const SimWorldSetup& s)
{
    // The simulation thread is not started here: korvo steps its worlds on the main thread.
    const int contacts = s.contacts > 0 ? s.contacts : 64;
    SimulationWorld* w = qSimulationCreate(nullptr, contacts, s.flags & ~uint32_t(SimCreateThreaded), nullptr,
                                           0, 0, s.joints, 0, -1, 0);
    if (w)
        worlds[w];
    return w;
}

void DynamicsSimulationServices::DestroyWorld(SimulationWorld* w)
{
    auto it = worlds.find(w);
    if (it == worlds.end())
        return;
    for (auto& listener : it->second.listeners)
        qSimulationRemoveListener(&listener->node);
    worlds.erase(it);
    // The bodies the services made outlive the world: they leave it while its collision world stands.
    for (auto& entry : bodies)
        if (entry.first->world == w)
            qSimulationRemoveBody(w, entry.first);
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

int32_t DynamicsSimulationServices::StepCounter(SimulationWorld* w)
{
    auto it = worlds.find(w);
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
    return n > 0.0f ? Vec4{g.x / n, g.y / n, g.z / n, 0.0f} : Vec4{0, -1, 0, 0};
}

int32_t DynamicsSimulationServices::StepWorld(SimulationWorld* w, float dt)
{
    auto it = worlds.find(w);
    if (it == worlds.end())
        return 0;
    for (auto& [body, record] : bodies)
        if (body->world == w)
            record->lastPosition = body->position;
    const int ran = qSimulationStep(w, dt, -1, 0);
    if (ran > 0)
        it->second.steps += 1;
    return ran;
}

int32_t DynamicsSimulationServices::WorldBodies(SimulationWorld* w, SimulationBody** out, int32_t capacity)
{
    if (!w)
        return 0;
    int32_t n = 0;
    SimulationBody* const head = &w->allHead;
    for (SimulationBody* b = head->allNext; b && b != head; b = b->allNext, ++n)
        if (out && n < capacity)
            out[n] = b;
    return n;
}

void DynamicsSimulationServices::AddBody(SimulationWorld* w, SimulationBody* b)
{
    if (w && b && !b->world)
        qSimulationAddBody(w, b, qCollisionNodeInvalid());
}

void DynamicsSimulationServices::RemoveBody(SimulationWorld* w, SimulationBody* b)
{
    if (w && b && b->world == w)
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
    r->callback(body, r->user);
}

void DynamicsSimulationServices::AddListener(SimulationWorld* w, SimBodyLeftFn fn, void* user)
{
    auto it = worlds.find(w);
    if (it == worlds.end() || !fn)
        return;
    auto r = std::make_unique<ListenerRecord>();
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
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->callback == fn && list[i]->user == user)
        {
            qSimulationRemoveListener(&list[i]->node);
            list.erase(list.begin() + long(i));
            return;
        }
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
    if (!q)
    {
        qCollisionQueryInit(&own);
        own.flags |= QueryNearest | CollideTime | CollidePoint | CollideNormal;
        q = &own;
    }
    const int hits =
        qSimulationRayTest(w, start, ray, q, reinterpret_cast<SimRayCallbackFn>(callback), value, ignored);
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
    if (!w || !DssFinite(start) || !DssFinite(ray) || !(radius >= 0.0f))
        return 0;
    CollisionQuery q;
    qCollisionQueryInit(&q);
    q.flags |= QueryNearest | CollideTime | CollidePoint | CollideNormal;
    const ShapeSphereData sphere = {DssPoint(start), radius};
    const Vec4 motion = DssPoint(ray);
    const int hits = qSimulationSweepTest(w, ShapeSphere, &sphere, &motion, &q, nullptr, nullptr, ignored);
    if (hits > 0 && nearest)
        *nearest = {q.firstResult.time, DssPoint(q.firstResult.point),
                    static_cast<SimulationBody*>(q.firstHit)};
    return hits;
}
