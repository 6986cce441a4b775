// A simulation double for the behaviour tests: fake bodies, systems, worlds and joints whose state the
// tests set, and a row per call that changes something, in call order.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physics/SimulationServices.h"

// A fake world is addressed through the SimulationWorld handle that W() makes from its address;
// its bodies list holds only the bodies given it by NewBody(w), and only those are moved by
// StepWorld and counted by WorldBodies.
struct FakeWorld
{
    // Set by NewWorld to the world's 1-based position in worlds, so the third world made has id 3.
    int32_t id;
    int32_t step = 0;
    float lookAhead = 0.0f;
    Vec4 gravity = {0, -1, 0, 0};
    std::vector<SimulationBody*> bodies;
    // AddListener appends without the user pointer and RemoveListener drops the last entry
    // whatever function it is given.
    std::vector<SimBodyLeftFn> listeners;
    SimIntegrateFn integrator = nullptr;
};

// A fake body is handed out as a SimulationBody handle made from its address; tests set its fields
// directly and the Body* overrides read or write them.
struct FakeBody
{
    int32_t id;
    FakeWorld* world = nullptr;
    bool asleep = false;
    // Answered unchanged by BodyUpdatedLastStep, so bodies count as updated unless a test clears
    // it.
    bool updated = true;
    uint32_t flags = 0;
    Vec4 position = {0, 0, 0, 1};
    Quaternion orientation = {0, 0, 0, 1};
    Vec4 velocity = {0, 0, 0, 0};
    Vec4 angular = {0, 0, 0, 0};
    float radius = 1.0f;
    void* user = nullptr;
    SimContactFilterFn filterA = nullptr, filterB = nullptr;
    // BodyGroundContact copies groundContact out only while this is set; BodyFirstContact copies
    // the same groundContact but is gated by touching instead.
    bool ground = false;
    SimGroundContact groundContact{};
    bool touching = false; // BodyFirstContact answers groundContact
    bool hasContactValue = false; // ContactValue answers contactValue for this body as own
    float contactValue = 0.0f;
    // When false BodyGravity returns false and leaves both outputs untouched.
    bool hasGravity = false;
    Vec4 gravity = {0, 0, 0, 0};
    float gravityScale = 1.0f;
    Vec4 comOffset = {0, 0, 0, 0}; // the centre of mass from the position
};

// The tests fill bodies themselves; SystemRoot answers the first of them and SystemBody indexes
// them.
struct FakeSystem
{
    int32_t id;
    FakeWorld* world = nullptr;
    // Answered by SystemState for a non-null system; a null system answers 0.
    int32_t state = 1;
    int32_t type = 0;
    std::vector<FakeBody*> bodies;
};

// Stored in collisionNodes under the word CollisionNodeCreate hands out.
struct FakeCollisionNode
{
    uint32_t state = 0;
    bool hasBox = false;
    Vec4 min{}, max{};
    bool inWorld = false;
    int32_t children = 0;
};

// Made by JointCreate; flags starts as a copy of setup.flags, so JointSetFlags changes flags and
// leaves setup as created.
struct FakeJoint
{
    int32_t id;
    SimJointSetup setup;
    uint32_t flags;
    // The double's minimum at the moment the joint was created, so a test can check the order of
    // SetGlobalMinimum and JointCreate.
    float minimumAtCreation;
    bool inSystem = false;
};

// Every handle this double returns is the address of one of its own fakes, and every override
// casts back with F(); passing a handle from anywhere else is undefined.
class RecordingSimulation : public SimulationServices
{
  public:
    // Constructing installs this object as the simulation services and destruction installs null,
    // so the double must outlive any code under test that calls the services.
    RecordingSimulation() { InstallSimulationServices(this); }
    ~RecordingSimulation() override { InstallSimulationServices(nullptr); }

    // The new world is owned by worlds; its pointer stays valid as the vector grows because each
    // entry is a unique_ptr.
    FakeWorld* NewWorld()
    {
        worlds.push_back(std::make_unique<FakeWorld>());
        worlds.back()->id = int32_t(worlds.size());
        return worlds.back().get();
    }
    // The id is the count of bodies made so far, shared with BodyCreate, so ids run 1, 2, 3 in
    // creation order across both.
    FakeBody* NewBody(FakeWorld* w = nullptr)
    {
        bodies.push_back(std::make_unique<FakeBody>());
        FakeBody* b = bodies.back().get();
        b->id = int32_t(bodies.size());
        b->world = w;
        if (w)
            w->bodies.push_back(B(b));
        return b;
    }
    // The world is only recorded on the system; the system is not added to any list of the world.
    FakeSystem* NewSystem(FakeWorld* w = nullptr)
    {
        systems.push_back(std::make_unique<FakeSystem>());
        systems.back()->id = int32_t(systems.size());
        systems.back()->world = w;
        return systems.back().get();
    }
    // Casts between fakes and the opaque handles; the F overloads are picked by the handle's type.
    static SimulationBody* B(FakeBody* b) { return reinterpret_cast<SimulationBody*>(b); }
    static FakeBody* F(SimulationBody* b) { return reinterpret_cast<FakeBody*>(b); }
    static SimulationWorld* W(FakeWorld* w) { return reinterpret_cast<SimulationWorld*>(w); }
    static FakeWorld* F(SimulationWorld* w) { return reinterpret_cast<FakeWorld*>(w); }
    static SimulationSystem* S(FakeSystem* s) { return reinterpret_cast<SimulationSystem*>(s); }
    static FakeSystem* F(SimulationSystem* s) { return reinterpret_cast<FakeSystem*>(s); }
    static FakeJoint* F(SimulationJoint* j) { return reinterpret_cast<FakeJoint*>(j); }

    // Formats into a 160-byte buffer, so vsnprintf cuts any longer row to 159 characters; the
    // format attribute counts the implicit this as argument 1, hence 2 and 3.
    void Row(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        rows.push_back(text);
    }
    // Swapping hands back every row since the last Take and leaves rows empty, so each check sees
    // only the calls made after the previous one.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(rows);
        return out;
    }

    // ---- bodies ----
    SimulationWorld* BodyWorld(SimulationBody* b) override { return b ? W(F(b)->world) : nullptr; }
    void BodyWake(SimulationBody* b) override
    {
        F(b)->asleep = false;
        Row("wake %d", F(b)->id);
    }
    void BodySleep(SimulationBody* b) override
    {
        F(b)->asleep = true;
        Row("sleep %d", F(b)->id);
    }
    bool BodyIsAsleep(SimulationBody* b) override { return F(b)->asleep; }
    bool BodyUpdatedLastStep(SimulationBody* b) override { return F(b)->updated; }
    uint32_t BodyFlags(SimulationBody* b) override { return F(b)->flags; }
    // Keeps each bit of flags where mask is clear and takes values' bit where it is set; with
    // flags 1010, mask 0011 and values 0001 the result is 1000 | 0001 = 1001. Rows print mask and
    // values, not the resulting flags.
    void BodySetFlags(SimulationBody* b, uint32_t mask, uint32_t values) override
    {
        F(b)->flags = (F(b)->flags & ~mask) | (values & mask);
        Row("flags %d %x %x", F(b)->id, mask, values);
    }
    // Only recorded; no fake field holds collision flags.
    void BodySetCollisionFlags(SimulationBody* b, uint32_t mask, uint32_t values) override
    {
        Row("collision flags %d %x %x", F(b)->id, mask, values);
    }
    Vec4 BodyPosition(SimulationBody* b) override { return F(b)->position; }
    Quaternion BodyOrientation(SimulationBody* b) override { return F(b)->orientation; }
    // Stores the position and records it with the reference; the reference does not change what is
    // stored.
    void BodySetPosition(SimulationBody* b, const Vec4& p, int32_t reference) override
    {
        F(b)->position = p;
        Row("position %d %g %g %g ref %d", F(b)->id, p.x, p.y, p.z, reference);
    }
    void BodySetOrientation(SimulationBody* b, const Quaternion& q, int32_t reference) override
    {
        F(b)->orientation = q;
        Row("orientation %d ref %d", F(b)->id, reference);
    }
    Vec4 BodyLinearVelocity(SimulationBody* b) override { return F(b)->velocity; }
    // Velocity writes leave no row, so they show only through the fields or through StepWorld's
    // movement.
    void BodySetLinearVelocity(SimulationBody* b, const Vec4& v) override { F(b)->velocity = v; }
    Vec4 BodyAngularVelocity(SimulationBody* b) override { return F(b)->angular; }
    void BodySetAngularVelocity(SimulationBody* b, const Vec4& v) override { F(b)->angular = v; }
    float BodyRadius(SimulationBody* b) override { return F(b)->radius; }
    // out is written only when ground is set; otherwise the caller's value stays as it was.
    bool BodyGroundContact(SimulationBody* b, SimGroundContact* out) override
    {
        if (F(b)->ground)
            *out = F(b)->groundContact;
        return F(b)->ground;
    }
    void BodyClearContacts(SimulationBody* b) override { Row("clear contacts %d", F(b)->id); }
    // The row is written for every query, found or not; the key is the ordered pair (a's id, b's
    // id), so (1, 2) and (2, 1) are separate entries, and a missing pair answers -1.
    int32_t ContactBetween(SimulationBody* a, SimulationBody* b) override
    {
        Row("contact? %d %d", F(a)->id, F(b)->id);
        auto it = contacts.find({F(a)->id, F(b)->id});
        return it == contacts.end() ? -1 : it->second;
    }
    // The user pointer stored here is the same field BodyUser and BodySetUser read and write.
    void BodySetContactFilters(SimulationBody* b, SimContactFilterFn fa, SimContactFilterFn fb, void* user) override
    {
        F(b)->filterA = fa;
        F(b)->filterB = fb;
        F(b)->user = user;
    }
    void* BodyUser(SimulationBody* b) override { return F(b)->user; }
    // One handler per body id; a second call replaces the first.
    void BodySetContactHandler(SimulationBody* b, SimContactHandlerFn fn, void* user) override
    {
        handlers[F(b)->id] = {fn, user};
    }
    // A contact the double reports to the first body's handler; -1 when it has none.
    int32_t Touch(FakeBody* a, FakeBody* b)
    {
        // Only a's handler is asked; a body with a null handler counts as having none, and a
        // handler receives its user pointer, then a, then b.
        auto it = handlers.find(a->id);
        if (it == handlers.end() || !it->second.first)
            return -1;
        return it->second.first(it->second.second, B(a), B(b));
    }
    // Only recorded: the fake stays owned by bodies and can still be queried.
    void BodyDestroy(SimulationBody* b) override { Row("destroy %d", F(b)->id); }
    // With position (1, 2, 3) and comOffset (0, 0.5, 0), the centre-of-mass reference answers (1,
    // 2.5, 3, 1); any other reference answers the position itself, with w always 1.
    Vec4 BodyReferencePosition(SimulationBody* b, int32_t reference) override
    {
        const Vec4 p = F(b)->position;
        const Vec4 o = reference == SIM_REFERENCE_CENTRE_OF_MASS ? F(b)->comOffset : Vec4{0, 0, 0, 0};
        return {p.x + o.x, p.y + o.y, p.z + o.z, 1.0f};
    }
    void BodyCopyProperties(SimulationBody* to, SimulationBody* from) override
    {
        Row("copy properties %d from %d", F(to)->id, F(from)->id);
    }

    // The second body is ignored; a null value pointer is skipped but the flag is still returned.
    bool ContactValue(SimulationBody* own, SimulationBody*, float* value) override
    {
        if (F(own)->hasContactValue && value)
            *value = F(own)->contactValue;
        return F(own)->hasContactValue;
    }
    bool BodyFirstContact(SimulationBody* b, SimGroundContact* out) override
    {
        if (F(b)->touching)
            *out = F(b)->groundContact;
        return F(b)->touching;
    }
    bool BodyGravity(SimulationBody* b, Vec4* g, float* scale) override
    {
        if (!F(b)->hasGravity)
            return false;
        *g = F(b)->gravity;
        *scale = F(b)->gravityScale;
        return true;
    }
    void BodyApplyForce(SimulationBody* b, const Vec4& f) override
    {
        Row("force %d %g %g %g", F(b)->id, f.x, f.y, f.z);
    }

    // ---- creation ----
    SimulationBody* BodyCreate(const SimBodySetup& setup) override
    {
        // The setup is kept whole in bodySetups for fields the row does not print; the new body
        // belongs to no world, so StepWorld never moves it.
        bodySetups.push_back(setup);
        FakeBody* b = NewBody();
        Row("create %d shape %d data %g %g %g dynamic %d collision %x response %x bits %x", b->id, setup.shape,
            setup.shapeData[0], setup.shapeData[1], setup.shapeData[2], int(setup.dynamic), setup.collisionFlags,
            setup.responseFlags, setup.creationBits);
        return B(b);
    }
    void BodySetShape(SimulationBody* b, const SimBodySetup& setup) override
    {
        Row("shape %d %d data %g %g %g", F(b)->id, setup.shape, setup.shapeData[0], setup.shapeData[1],
            setup.shapeData[2]);
    }
    void BodySetUser(SimulationBody* b, void* user) override { F(b)->user = user; }
    // The body is not recorded, so filters shows the group and mask pairs only in call order.
    void BodySetFilter(SimulationBody* b, uint32_t group, uint32_t mask) override
    {
        filters.push_back({group, mask});
        (void)b;
    }
    void BodySetGravityScale(SimulationBody* b, float k) override { Row("gravity scale %d %g", F(b)->id, k); }
    void BodySetScale(SimulationBody* b, float k) override { Row("scale %d %g", F(b)->id, k); }
    // Every body answers the double's one shared inertia value.
    Vec4 BodyInertia(SimulationBody*) override { return inertia; }
    void BodySetInertia(SimulationBody* b, const Vec4& i) override
    {
        Row("inertia %d %g %g %g", F(b)->id, i.x, i.y, i.z);
    }
    void BodySetBounds(SimulationBody* b, const Vec4& lo, const Vec4& hi) override
    {
        Row("bounds %d %g %g %g .. %g %g %g", F(b)->id, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
    }
    void BodySetMaterial(SimulationBody* b, int32_t m) override { Row("material %d %d", F(b)->id, m); }
    void BodySetContactCallback(SimulationBody* b, void*) override { Row("contact callback %d", F(b)->id); }
    SimulationSystem* SystemCreate(const SimSystemSetup& setup) override
    {
        // The setup is kept in systemSetups; the new system has no world and no bodies until a
        // test gives them.
        systemSetups.push_back(setup);
        FakeSystem* made = NewSystem();
        Row("create system %d kind %d shape %d filter %x", made->id, setup.kind, setup.shape, setup.filter);
        return S(made);
    }
    void SystemSetParameters(SimulationSystem* s, const SimSystemSetup& setup) override
    {
        // Kept apart from systemSetups so creation and later parameter changes can be checked
        // separately.
        parameterSetups.push_back(setup);
        Row("system parameters %d filter %x", F(s)->id, setup.filter);
    }

    // ---- systems ----
    SimulationWorld* SystemWorld(SimulationSystem* s) override { return s ? W(F(s)->world) : nullptr; }
    int32_t SystemState(SimulationSystem* s) override { return s ? F(s)->state : 0; }
    void SystemSetFlags(SimulationSystem* s, uint32_t mask, uint32_t value) override
    {
        Row("system flags %d %x %x", F(s)->id, mask, value);
    }
    void SystemSetPosition(SimulationSystem* s, const Vec4&, bool teleport) override
    {
        Row("system position %d teleport %d", F(s)->id, int(teleport));
    }
    void SystemSetTransform(SimulationSystem* s, const Quaternion&) override { Row("system turn %d", F(s)->id); }
    void SystemSleep(SimulationSystem* s) override { Row("system sleep %d", F(s)->id); }
    int32_t SystemType(SimulationSystem* s) override { return F(s)->type; }
    // Stores the type so a later SystemType answers it.
    void SystemSetType(SimulationSystem* s, int32_t type) override
    {
        F(s)->type = type;
        Row("system type %d %d", F(s)->id, type);
    }
    void SystemSetJointFactor(SimulationSystem* s, float factor) override
    {
        Row("joint factor %d %g", F(s)->id, factor);
    }
    void SystemWake(SimulationSystem* s) override { Row("system wake %d", F(s)->id); }
    int32_t SystemBodyCount(SimulationSystem* s) override { return int32_t(F(s)->bodies.size()); }
    // The index is not checked: i must lie within the system's bodies.
    SimulationBody* SystemBody(SimulationSystem* s, int32_t i) override { return B(F(s)->bodies[size_t(i)]); }
    SimulationBody* SystemRoot(SimulationSystem* s) override
    {
        return F(s)->bodies.empty() ? nullptr : B(F(s)->bodies.front());
    }

    // ---- worlds ----
    SimulationWorld* CreateWorld(const SimWorldSetup& setup) override
    {
        // The setup is kept in created; the world's id continues the count NewWorld uses.
        created.push_back(setup);
        return W(NewWorld());
    }
    void DestroyWorld(SimulationWorld* w) override { Row("destroy world %d", F(w)->id); }
    // The world is not part of the row, so rows from different worlds look alike.
    void SetScale(SimulationWorld*, int32_t preset, float length, float value, float inverse, float step) override
    {
        Row("scale preset %d length %g value %g inverse %g step %g", preset, length, value, inverse, step);
    }
    void SetGravity(SimulationWorld*, const Vec4& g) override { Row("gravity %g %g %g", g.x, g.y, g.z); }
    void SetWorldFlags(SimulationWorld*, uint32_t mask, uint32_t value) override
    {
        Row("world flags %x %x", mask, value);
    }
    void SetPriority(SimulationWorld*, int32_t p) override { Row("priority %d", p); }
    SimIntegrateFn SetIntegrator(SimulationWorld* w, SimIntegrateFn fn) override
    {
        // A null world stores nothing; the function given is returned as is.
        if (w)
            F(w)->integrator = fn;
        return fn;
    }
    // Each standard integration asked for: the body's id and whether the axis factors applied.
    void IntegrateBody(SimulationWorld*, SimulationBody* b, float, bool factors) override
    {
        // The step length is not recorded.
        integrations.push_back({F(b)->id, factors});
    }
    std::vector<std::pair<int32_t, bool>> integrations;
    int32_t StepCounter(SimulationWorld* w) override { return F(w)->step; }
    // A step moves every body of the world by its velocity over dt.
    int32_t StepWorld(SimulationWorld* w, float dt) override
    {
        // The counter rises before the bodies move; with velocity (2, 0, 0) and dt 0.5 a body at x
        // 1 ends at x 2, and w is reset to 1. A body's own world field is not consulted.
        F(w)->step += 1;
        for (SimulationBody* b : F(w)->bodies)
        {
            FakeBody* f = F(b);
            f->position = {f->position.x + f->velocity.x * dt, f->position.y + f->velocity.y * dt,
                           f->position.z + f->velocity.z * dt, 1.0f};
        }
        Row("step %d", F(w)->id);
        return 1;
    }
    int32_t WorldBodies(SimulationWorld* w, SimulationBody** out, int32_t capacity) override
    {
        // Returns the full count even when fewer fit: with five bodies and capacity 3 it fills
        // three slots and answers 5; a null out only counts.
        const int32_t n = int32_t(F(w)->bodies.size());
        for (int32_t i = 0; out && i < n && i < capacity; ++i)
            out[i] = F(w)->bodies[size_t(i)];
        return n;
    }
    float LookAhead(SimulationWorld* w) override { return F(w)->lookAhead; }
    Vec4 WorldGravityDirection(SimulationWorld* w) override { return F(w)->gravity; }
    void AddBody(SimulationWorld* w, SimulationBody* b) override
    {
        // Sets the body's world field only; the world's bodies list is unchanged, so the body is
        // neither stepped nor listed by WorldBodies.
        F(b)->world = F(w);
        Row("add %d to %d", F(b)->id, F(w)->id);
    }
    void RemoveBody(SimulationWorld* w, SimulationBody* b) override
    {
        F(b)->world = nullptr;
        Row("remove %d from %d", F(b)->id, F(w)->id);
    }
    void AddSystem(SimulationWorld* w, SimulationSystem* s) override
    {
        F(s)->world = F(w);
        Row("add system %d to %d", F(s)->id, F(w)->id);
    }
    void RemoveSystem(SimulationWorld* w, SimulationSystem* s) override
    {
        F(s)->world = nullptr;
        Row("remove system %d from %d", F(s)->id, F(w)->id);
    }
    // The user pointer is not kept.
    void AddListener(SimulationWorld* w, SimBodyLeftFn fn, void*) override { F(w)->listeners.push_back(fn); }
    void RemoveListener(SimulationWorld* w, SimBodyLeftFn, void*) override
    {
        if (!F(w)->listeners.empty())
            F(w)->listeners.pop_back();
    }
    // The value JointCreate copies into each new joint's minimumAtCreation.
    float GlobalMinimum() override { return minimum; }
    void SetGlobalMinimum(float v) override { minimum = v; }

    // ---- materials: four entries in the double's table ----
    SimMaterialHandle DefaultMaterial() override { return {0, &materialTable}; }
    bool MaterialValid(const SimMaterialHandle& h, SimulationWorld* w) override
    {
        // A handle is valid only when it points at this double's table with index 0 to 3; a
        // non-null world must also differ from materialless, and a null world skips that test.
        return h.table == &materialTable && h.index >= 0 && h.index < 4 && (!w || F(w) != materialless);
    }
    bool MaterialMarked(const SimMaterialHandle& h) override
    {
        // Bit n of markedMaterials marks entry n: 0x4 marks index 2 only, and invalid handles are
        // never marked.
        return MaterialValid(h, nullptr) && (markedMaterials >> h.index) & 1;
    }

    // ---- joints ----
    SimulationJoint* JointCreate(const SimJointSetup& setup) override
    {
        joints.push_back(std::make_unique<FakeJoint>());
        FakeJoint* j = joints.back().get();
        j->id = int32_t(joints.size());
        j->setup = setup;
        // The working flags start from the setup's flags.
        j->flags = setup.flags;
        j->minimumAtCreation = minimum;
        Row("joint kind %d flags %x values %d", setup.kind, setup.flags, setup.valueCount);
        return reinterpret_cast<SimulationJoint*>(j);
    }
    uint32_t JointFlags(SimulationJoint* j) override { return F(j)->flags; }
    void JointSetFlags(SimulationJoint* j, uint32_t mask, uint32_t value) override
    {
        // The same mask merge as BodySetFlags, without a row.
        F(j)->flags = (F(j)->flags & ~mask) | (value & mask);
    }
    void JointSetBreakLimit(SimulationJoint*, float limit) override { Row("break limit %g", limit); }
    bool JointInSystem(SimulationJoint* j) override { return F(j)->inSystem; }
    // The world is ignored; only the joint's inSystem flag changes.
    void JointAdd(SimulationWorld*, SimulationJoint* j) override { F(j)->inSystem = true; }
    void JointRemove(SimulationJoint* j) override { F(j)->inSystem = false; }
    void JointDestroy(SimulationJoint* j) override { Row("destroy joint %d", F(j)->id); }

    // ---- collision nodes: words 0x100, 0x101, ... ----
    uint32_t CollisionNodeCreate(uint32_t state, const Vec4* lo, const Vec4* hi) override
    {
        // The word follows the map's size: the first node is 0x100, the next 0x101. Any entry
        // added to collisionNodes, including through the query methods' operator[] on a word not
        // yet created, counts toward the next word.
        const uint32_t word = 0x100u + uint32_t(collisionNodes.size());
        FakeCollisionNode& n = collisionNodes[word];
        n.state = state;
        // A box needs both corners; with either pointer null the node has none.
        n.hasBox = lo && hi;
        if (n.hasBox)
            n.min = *lo, n.max = *hi;
        Row("node create %x state %x box %d", word, state, int(n.hasBox));
        return word;
    }
    void CollisionNodeDestroy(uint32_t w) override { Row("node destroy %x", w); }
    uint32_t CollisionNodeStateWord(uint32_t w) override { return collisionNodes[w].state; }
    bool CollisionNodeBox(uint32_t w, Vec4* lo, Vec4* hi) override
    {
        const FakeCollisionNode& n = collisionNodes[w];
        // The outputs are written only when the node has a box.
        if (n.hasBox)
            *lo = n.min, *hi = n.max;
        return n.hasBox;
    }
    bool CollisionNodeInWorld(uint32_t w) override { return collisionNodes[w].inWorld; }
    void CollisionNodeAddToWorld(SimulationWorld*, uint32_t w) override
    {
        collisionNodes[w].inWorld = true;
        Row("node add %x", w);
    }
    void CollisionNodeRemoveFromWorld(uint32_t w) override
    {
        collisionNodes[w].inWorld = false;
        Row("node remove %x", w);
    }
    void CollisionNodeSetParent(uint32_t w, uint32_t parent) override { Row("node parent %x %x", w, parent); }
    void CollisionNodeRefresh(uint32_t w, int32_t kind) override { Row("node refresh %x %d", w, kind); }
    // Tests set children directly; nothing in the double changes it.
    int32_t CollisionNodeChildCount(uint32_t w) override { return collisionNodes[w].children; }
    // Uses splitUses of the words given, each a new node.
    int32_t CollisionNodeSplit(uint32_t w, int32_t limit, uint32_t* nodes, int32_t capacity) override
    {
        // Creates the smaller of splitUses and capacity nodes, each adding its own create row
        // after this one, but answers splitUses: with splitUses 3 and capacity 2 on an empty map
        // it fills 0x100 and 0x101 and returns 3.
        Row("node split %x limit %d capacity %d", w, limit, capacity);
        for (int32_t i = 0; i < splitUses && i < capacity; ++i)
            nodes[i] = CollisionNodeCreate(0x20000841u, nullptr, nullptr);
        return splitUses;
    }

    // ---- queries ----
    int32_t RayTest(SimulationWorld*, const Vec4& start, const Vec4& ray, void*, void*, void*, SimulationBody*,
                    SimRayHit* nearest) override
    {
        // Start and ray are recorded for every query, hit or not.
        lastRayStart = start;
        lastRay = ray;
        // With no hit set the answer is 0 and nearest is left untouched.
        if (!rayHits)
            return 0;
        // nearest may be null; the answer is still 1 for a hit.
        if (nearest)
            *nearest = rayHit;
        return 1;
    }

    // The fakes live in unique_ptr vectors, so their addresses, and so the handles, stay valid
    // until the double is destroyed.
    std::vector<std::unique_ptr<FakeWorld>> worlds;
    std::vector<std::unique_ptr<FakeBody>> bodies;
    std::vector<std::unique_ptr<FakeSystem>> systems;
    std::vector<std::unique_ptr<FakeJoint>> joints;
    std::vector<SimWorldSetup> created;
    std::vector<SimBodySetup> bodySetups;
    std::vector<SimSystemSetup> systemSetups;
    std::vector<SimSystemSetup> parameterSetups;
    // Only its address matters: it is the table identity in every material handle.
    int materialTable = 0;
    uint32_t markedMaterials = 0; // bit per entry
    FakeWorld* materialless = nullptr; // a world no material is valid in
    // Returned by BodyInertia for every body.
    Vec4 inertia = {1, 2, 3, 0};
    std::vector<std::pair<uint32_t, uint32_t>> filters; // kept apart: the older tests' rows do not list them
    // Set by tests; keyed by the ordered pair of body ids ContactBetween looks up.
    std::map<std::pair<int32_t, int32_t>, int32_t> contacts;
    std::map<uint32_t, FakeCollisionNode> collisionNodes;
    // How many new nodes CollisionNodeSplit reports; 0 means none are made.
    int32_t splitUses = 0;
    // Handler and user pointer per body id, as stored by BodySetContactHandler and used by Touch.
    std::map<int32_t, std::pair<SimContactHandlerFn, void*>> handlers;
    std::vector<std::string> rows;
    float minimum = 0.25f;
    bool rayHits = false;
    // Copied to the caller's nearest hit when rayHits is set.
    SimRayHit rayHit{};
    Vec4 lastRayStart{}, lastRay{};
};
