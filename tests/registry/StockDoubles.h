// Test doubles of the stock world seam: plain nodes and behaviours, and a world that records what the
// stock handlers ask of it as (operation, arguments) lines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "behaviours/ActionContext.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockEntry.h"
#include "registry/stock/StockWorld.h"

namespace stockdouble
{

// Test doubles of the stock world seam: FakeNode and FakeBehaviour are plain records that the
// H/N/B/T/A casts pass through the seam as opaque handles, and FakeWorld implements every service
// interface by reading and writing those records. Calls with a visible effect append a formatted
// line to FakeWorld::log, which tests compare as call sequences. StockFixture registers the stock
// tables, installs the fake world, and offers Make, Run, P and Ref, so a test can build an entry,
// set parameters by key, run its handler and inspect the fakes. Nodes are found by name hash, so a
// reference of hash 0 resolves to nothing.
struct FakeTransform
{
    Vec4 position{0, 0, 0, 1};
    Quaternion rotation{0, 0, 0, 1};
    Vec4 scale{1, 1, 1, 1};
    uint32_t flags = 0;
};

struct FakeNode;

struct FakeBehaviour
{
    uint8_t kind;
    FakeNode* node = nullptr;
    FakeNode* link = nullptr; // kind 20: the node it refers to
    // Controller: channel values and edges (a map of count < 0 is none).
    int32_t channels = -1;
    std::map<int32_t, float> values;
    std::map<int32_t, int> edges;
    // Condition, group, state machine.
    int32_t state = 0;
    CFAction* lists[2] = {nullptr, nullptr};
    std::vector<FakeNode*> members;
    uint32_t flags = 0;
    int32_t updates = -1; // completed updates of the current state; -1 without one
    int finishAfter = 0;  // state machine: Updates until it reports finished; -1 never
    // Trigger: containment answer, type, plane.
    bool contains = false;
    uint32_t type = 2;
    StockTriggerPlane plane{100, 100, 0};
    // Prop.
    bool animating = false;
    const char* transition = nullptr;
    // Pool information.
    std::vector<FakeNode*> nodeList;
    bool hasList = false;
    NodeReplicaPool* pool = nullptr;
    // Spline.
    float length = 0;
    float durationSeconds = 0;
    // Simulation object, acting as its own body: type, body type, parts, contacts.
    bool queryExcluded = false;
    int32_t objectType = 1;
    int32_t bodyType = 0;
    std::vector<FakeBehaviour*> parts;   // a compound object's parts
    std::vector<FakeBehaviour*> touches; // bodies it reports contacts with
    bool hasGround = false, hasFirst = false;
    StockContact contact{};
    bool hasBody = true;
    // Pool information of a template: a pool record with capacity, reserve and instances; an instance's
    // slot record.
    bool hasRecord = false;
    uint16_t capacity = 0, reserve = 0;
    std::vector<FakeNode*> instances;
    bool slotLocked = false;
    FakeNode* handsOut = nullptr; // the template itself when it has no pool object
    // Room: its required sectors.
    std::vector<void*> required;
};

struct FakeNode
{
    // The name hash is computed once here; ByHash, Resolve and FindNode compare against it.
    explicit FakeNode(const char* n) : name(n), nameHash(qkNameHash(n)) {}
    std::string name;
    uint32_t nameHash;
    // Nodes start enabled and visible; tests that check "nothing changed" compare against this
    // default.
    uint32_t flags[2] = {kNodeEnabled | kNodeVisible, 0};
    FakeTransform transform;
    bool hasTransform = true;
    FakeTransform* attachment = nullptr;
    Vec4 motion{0, 0, 0, 0};
    std::vector<std::unique_ptr<FakeBehaviour>> behaviours;
    // Null until TimerCounter is asked to create one, which lets tests see whether an action
    // allocated it.
    std::unique_ptr<StockTimerCounter> timerCounter;
    CFAction* list = nullptr;
    uint32_t entityClass = 0;
    uint32_t baseClass = 0; // answers is-a for this hash too
    FakeNode* observed = nullptr;
    void* sector = nullptr;
    bool visibleOnScreen = false;
    bool sectorsLoaded = true;

    // The behaviour is owned by the node and records it as its owner, as BehaviourNode and several
    // log lines expect.
    FakeBehaviour* Add(uint8_t kind)
    {
        behaviours.push_back(std::make_unique<FakeBehaviour>());
        behaviours.back()->kind = kind;
        behaviours.back()->node = this;
        return behaviours.back().get();
    }
    // Returns the first behaviour of the kind in insertion order, or null.
    FakeBehaviour* Find(uint8_t kind)
    {
        for (auto& b : behaviours)
            if (b->kind == kind)
                return b.get();
        return nullptr;
    }
};

// The fakes travel through the seam as opaque handles; only the fake world casts them back, so
// handlers must never dereference them.
inline CFWorldNode* H(FakeNode* n)
{
    return reinterpret_cast<CFWorldNode*>(n);
}
inline FakeNode* N(CFWorldNode* n)
{
    return reinterpret_cast<FakeNode*>(n);
}
inline CFBehaviour* H(FakeBehaviour* b)
{
    return reinterpret_cast<CFBehaviour*>(b);
}
inline FakeBehaviour* B(CFBehaviour* b)
{
    return reinterpret_cast<FakeBehaviour*>(b);
}
inline Transform* H(FakeTransform* t)
{
    return reinterpret_cast<Transform*>(t);
}
inline FakeTransform* T(Transform* t)
{
    return reinterpret_cast<FakeTransform*>(t);
}

// A tween as the alter pool runs it: once, repeat or ping-pong, linear, value before the step.
struct FakeAlter
{
    float value = 1;
    float from = 0, to = 0, elapsed = 0, duration = 0;
    uint32_t loop = 0;
    bool running = false;
};
inline AlterValue* H(FakeAlter* a)
{
    return reinterpret_cast<AlterValue*>(a);
}
inline FakeAlter* A(AlterValue* a)
{
    return reinterpret_cast<FakeAlter*>(a);
}

inline std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 255 characters is truncated by vsnprintf rather than overflowing the buffer.
inline std::string Fmt(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

class FakeWorld final : public StockWorldServices,
                        public StockNodeServices,
                        public StockControllerServices,
                        public StockConditionServices,
                        public StockGroupServices,
                        public StockStateMachineServices,
                        public StockTriggerServices,
                        public StockOverlayServices,
                        public StockLightServices,
                        public StockSplineServices,
                        public StockPropServices,
                        public StockPoolServices,
                        public StockSimulationServices,
                        public StockAlterServices
{
  public:
    std::vector<std::string> log;
    std::vector<std::unique_ptr<FakeNode>> nodes;
    std::vector<std::unique_ptr<FakeAlter>> alters;
    FakeNode* context = nullptr;
    // A dummy non-null handle; the fake never dereferences it and only compares it, to add "
    // elsewhere" when a call names another world.
    CFMode_World* world = reinterpret_cast<CFMode_World*>(0x1000);
    float step = 1.0f / 60.0f;
    float displayRate = 60;
    float targetRate = 60;
    bool expression = false;
    std::map<uint32_t, void*> sectors;
    std::map<void*, bool> sectorLoaded;
    std::vector<OverlayAlter> overlayAlters;
    bool hit = false;
    StockHit hitAt{};

    FakeNode* Node(const char* name)
    {
        nodes.push_back(std::make_unique<FakeNode>(name));
        return nodes.back().get();
    }
    // The same object fills all fourteen service slots, since FakeWorld implements every
    // interface.
    StockWorld Seam()
    {
        return {this, this, this, this, this, this, this, this, this, this, this, this, this, this};
    }
    // Hash 0 never matches, so an unset reference resolves to null even if some name hashed to 0.
    FakeNode* ByHash(uint32_t hash)
    {
        for (auto& n : nodes)
            if (n->nameHash == hash && hash)
                return n.get();
        return nullptr;
    }
    // Looks on the node first, then follows one node-reference behaviour to the node it links to;
    // links are not followed further.
    FakeBehaviour* KindOf(FakeNode* n, uint8_t kind)
    {
        if (!n)
            return nullptr;
        if (FakeBehaviour* b = n->Find(kind))
            return b;
        FakeBehaviour* link = n->Find(kKindNodeRef);
        return link && link->link ? link->link->Find(kind) : nullptr;
    }

    // 1. World.
    CFWorldNode* GetNode(ActionContext*) override { return H(context); }
    CFMode_World* GetWorld(ActionContext*) override { return world; }
    void SetViewportArea(CFMode_World* on, int32_t index, const float* a) override
    {
        char text[96];
        snprintf(text, sizeof text, "area %d %g %g %g %g%s", index, double(a[0]), double(a[1]), double(a[2]),
                 double(a[3]), on == world ? "" : " elsewhere");
        log.push_back(text);
    }
    void EnableViewport(CFMode_World*, int32_t index, bool enable) override
    {
        log.push_back("viewport " + std::to_string(index) + (enable ? " on" : " off"));
    }
    void RemoveRenderCallback(CFMode_World*, uint32_t id) override
    {
        log.push_back("remove callback " + std::to_string(id));
    }
    void SetViewportCamera(CFMode_World* on, CFBehaviour* camera, int32_t index) override
    {
        log.push_back(Fmt("ViewportCamera %s %d%s", B(camera)->node->name.c_str(), index,
                          on == world ? "" : " elsewhere"));
    }
    void SetSoundPackages(CFMode_World*, const char* const* names, int32_t count) override
    {
        std::string line = Fmt("SoundPackages %d", count);
        for (int32_t i = 0; i < count; ++i)
            line += std::string(" ") + names[i];
        log.push_back(line);
    }
    // World logic: run context, events, callbacks, camera, worlds, rooms.
    StockRunContext* runContext = nullptr;
    StockRunContext* RunContext(ActionContext*) override { return runContext; }
    void RaiseEvent(const char* name, const char* parameter) override
    {
        log.push_back(Fmt("Event %s [%s]", name, parameter));
    }
    void AddRenderCallback(CFMode_World*, uint32_t name, CFAction* list, int8_t priority, int32_t stage) override
    {
        log.push_back(Fmt("RenderCallback %x %s %d %d", name, list ? "list" : "none", priority, stage));
    }
    void CameraWobble(CFMode_World*, float amplitude, float duration, uint32_t style, float frequency) override
    {
        log.push_back(Fmt("Wobble %g %g %u %g", amplitude, duration, style, frequency));
    }
    void CloseWorld(CFMode_World* current, const char* name) override
    {
        log.push_back(Fmt("CloseWorld %s%s", name ? name : "(current)", current == world ? "" : " elsewhere"));
    }
    void EnablePostProcessingPipeline(CFMode_World*, void* pipeline, bool enable) override
    {
        log.push_back(Fmt("Pipeline %p %d", pipeline, enable));
    }
    void LoadWorld(const char* name, const char* folder) override
    {
        log.push_back(Fmt("LoadWorld %s %s", name, folder ? folder : "(none)"));
    }
    CFBehaviour* GetRoom(CFWorldNode* n) override { return H(N(n)->Find(kKindRoom)); }
    void SetRequiredSectors(CFBehaviour* room, void* const* list, int32_t count) override
    {
        B(room)->required.assign(list, list + count);
        log.push_back(Fmt("RequiredSectors %d", count));
    }
    void LoadSectorsForRoom(CFMode_World*, CFBehaviour* room) override
    {
        log.push_back("LoadSectorsForRoom " + B(room)->node->name);
    }
    void ForceSectorLoaded(void* sector, bool on) override
    {
        sectorLoaded[sector] = on;
        log.push_back(on ? "force loaded" : "force unloaded");
    }
    CFWorldNode* Resolve(NodeReference* r, CFWorldNode* from) override
    {
        static const uint32_t kSelf = qkNameHash("$self");
        // "$self" resolves to the calling node only with search mode 1; any other mode looks the
        // name up like a normal one.
        if (r->nameHash == kSelf && r->searchMode == 1)
            return from;
        return H(ByHash(r->nameHash));
    }
    CFBehaviour* FindBehaviour(NodeReference* r, uint8_t kind, CFWorldNode*) override
    {
        return H(KindOf(ByHash(r->nameHash), kind));
    }
    void Set(NodeReference* r, CFWorldNode* n) override
    {
        // A null node clears the reference to hash 0 and no handle.
        r->nameHash = n ? N(n)->nameHash : 0;
        r->searchMode = 0;
        r->handle = kNoNodeHandle;
        // The handle is 100 plus the node's index in nodes, so two nodes sharing a name still get
        // different handles.
        for (size_t i = 0; n && i < nodes.size(); ++i)
            if (nodes[i].get() == N(n))
                r->handle = static_cast<uint32_t>(100 + i); // tells copies of one name apart
    }
    uint32_t ResolveInWorld(CFWorldNode* n, uint32_t hash) override
    {
        // Returns 7 when the hash names this very node, else 0xFFFF.
        return ByHash(hash) == N(n) ? 7 : 0xFFFF;
    }
    CFWorldNode* FindNode(CFMode_World*, uint32_t hash, CFWorldNode*) override { return H(ByHash(hash)); }
    void* FindSector(CFMode_World*, uint32_t hash) override
    {
        return sectors.count(hash) ? sectors[hash] : nullptr;
    }
    bool IsSectorLoaded(void* s) override { return sectorLoaded[s]; }
    void ForEachNode(CFMode_World*, uint8_t kind, void (*visit)(CFWorldNode*, void*), void* argument) override
    {
        log.push_back(Fmt("ForEachNode %u", kind));
        // kKindNoBehaviour visits every node; any other kind visits only nodes holding that kind,
        // in creation order.
        for (auto& n : nodes)
            if (kind == kKindNoBehaviour || n->Find(kind))
                visit(H(n.get()), argument);
    }
    float FrameTimeStep() override { return step; }
    float DisplayFrameRate() override { return displayRate; }
    float TargetFrameRate() override { return targetRate; }
    bool EvaluateExpression(void*, ActionContext*) override { return expression; }
    CFAction* CloneActionList(CFAction*, void*, CFWorldNode* n) override
    {
        log.push_back("CloneActionList " + N(n)->name);
        return cloneResult;
    }
    CFAction* cloneResult = nullptr;
    void ResetActionList(CFAction* list) override
    {
        log.push_back("ResetActionList");
        // Walks the circular list exactly once with a do-while, so the list must be non-null.
        CFAction* e = list;
        do
        {
            // Example: done | delay-in-frames becomes delay-in-frames | countdown-in-frames,
            // matching the reset test.
            e->m_flags = (e->m_flags & ~(ACTION_COUNTDOWN_IN_FRAMES | ACTION_DONE)) |
                         ((e->m_flags & ACTION_DELAY_IN_FRAMES) ? static_cast<uint32_t>(ACTION_COUNTDOWN_IN_FRAMES) : 0u);
            e->m_countdown = e->m_startDelay;
            e->m_remainingRepeats = e->m_initialRepeats;
            e = e->m_next;
        } while (e != list);
    }
    int updatesUntilFinished = 1;
    int UpdateActionList(CFAction* list, ActionContext*) override
    {
        log.push_back(Fmt("UpdateActionList %x", list->m_flags));
        // The counter is shared by all lists: with the default 1 the first call already reports
        // finished; set it to 3 and the third call does.
        return --updatesUntilFinished <= 0 ? 1 : 0;
    }

    // 2. Nodes.
    uint32_t Flags(CFWorldNode* n, int word) override { return N(n)->flags[word]; }
    void SetFlagsDirect(CFWorldNode* n, int word, uint32_t v) override { N(n)->flags[word] = v; }
    uint32_t NameHash(CFWorldNode* n) override { return N(n)->nameHash; }
    void* Sector(CFWorldNode* n) override { return N(n)->sector; }
    CFWorldNode* PoolLinkNode(CFWorldNode*) override { return nullptr; }
    Transform* GetTransform(CFWorldNode* n) override
    {
        return N(n)->hasTransform ? H(&N(n)->transform) : nullptr;
    }
    Transform* WritableTransform(CFWorldNode* n) override { return GetTransform(n); }
    Transform* AttachmentOffset(CFWorldNode* n) override { return H(N(n)->attachment); }
    Vec4 Position(Transform* t) override { return T(t)->position; }
    void SetPosition(Transform* t, const Vec4& p) override { T(t)->position = p; }
    Quaternion Rotation(Transform* t) override { return T(t)->rotation; }
    void SetRotation(Transform* t, const Quaternion& q) override
    {
        T(t)->rotation = q;
        T(t)->flags |= kTransformChanged;
    }
    Vec4 Scale(Transform* t) override { return T(t)->scale; }
    void SetScale(Transform* t, const Vec4& s) override
    {
        T(t)->scale = s;
        T(t)->flags |= kTransformChanged;
    }
    void MarkChanged(Transform* t) override { T(t)->flags |= kTransformChanged; }
    Vec4 MotionVector(CFWorldNode* n) override { return N(n)->motion; }
    bool BoundsCentre(CFWorldNode* n, Vec4* out) override
    {
        *out = N(n)->transform.position;
        // The centre is the position raised by 10 on y, so tests can tell it apart from the
        // position.
        out->y += 10;
        return true;
    }
    Vec4 ToLocal(CFWorldNode* n, const Vec4& p) override
    {
        const Vec4& o = N(n)->transform.position;
        // Only subtracts the position; rotation and scale are ignored.
        return {p.x - o.x, p.y - o.y, p.z - o.z, 1};
    }
    void SyncFromTransform(CFWorldNode* n, int pos, int rot, float d2) override
    {
        log.push_back(Fmt("Sync %s %d %d %g", N(n)->name.c_str(), pos, rot, d2));
    }
    void SetRotateAround(CFWorldNode* n, bool on) override
    {
        log.push_back(Fmt("RotateAround %s %d", N(n)->name.c_str(), on));
    }
    void SetVisible(CFWorldNode* n, bool v, bool r) override
    {
        log.push_back(Fmt("SetVisible %s %d %d", N(n)->name.c_str(), v, r));
        // Only the visible bit of word 0 changes; the recursion flag is just logged.
        N(n)->flags[0] = v ? N(n)->flags[0] | kNodeVisible : N(n)->flags[0] & ~kNodeVisible;
    }
    bool IsVisible(CFWorldNode* n) override { return N(n)->visibleOnScreen; }
    void SetEnabled(CFWorldNode* n, bool e, bool c) override
    {
        log.push_back(Fmt("SetEnabled %s %d %d", N(n)->name.c_str(), e, c));
        N(n)->flags[0] = e ? N(n)->flags[0] | kNodeEnabled : N(n)->flags[0] & ~kNodeEnabled;
    }
    void SetEnabledAndVisible(CFWorldNode* n, bool e, bool v, bool s, bool c) override
    {
        log.push_back(Fmt("SetEnabledAndVisible %s %d %d %d %d", N(n)->name.c_str(), e, v, s, c));
    }
    void SetFlags(CFWorldNode* n, uint32_t values, uint32_t mask, bool r, bool notify) override
    {
        log.push_back(Fmt("SetFlags %s %x %x %d %d", N(n)->name.c_str(), values, mask, r, notify));
        // Writes word 1 only, bits under the mask; word 0 is left to SetFlagsDirect, SetVisible
        // and SetEnabled.
        N(n)->flags[1] = (N(n)->flags[1] & ~mask) | (values & mask);
    }
    bool AreRequiredSectorsLoaded(CFWorldNode* n) override { return N(n)->sectorsLoaded; }
    void MoveTowards(CFWorldNode* n, const Vec4& p, const Quaternion* q, float v, float s, float a) override
    {
        log.push_back(Fmt("MoveTowards %s %g %g %g %s %g %g %g", N(n)->name.c_str(), p.x, p.y, p.z,
                          q ? "rot" : "none", v, s, a));
    }
    void MoveToNode(CFWorldNode* n, CFWorldNode* t, bool o, bool s, bool r) override
    {
        log.push_back(Fmt("MoveToNode %s %s %d %d %d", N(n)->name.c_str(), N(t)->name.c_str(), o, s, r));
    }
    CFWorldNode* Replicate(CFWorldNode* t, CFWorldNode* parent, void* sector, bool root, const char* format,
                           int o1, int o2, int o3, int o4, int o5) override
    {
        char name[64];
        // The format receives the template's name; results are cut to 63 characters.
        snprintf(name, sizeof(name), format, N(t)->name.c_str());
        log.push_back(Fmt("Replicate %s %s %p %d %s %d%d%d%d%d", N(t)->name.c_str(),
                          parent ? N(parent)->name.c_str() : "-", sector, root, name, o1, o2, o3, o4, o5));
        // The copy joins nodes, so later lookups by its name find it and the node count grows.
        FakeNode* copy = Node(name);
        copy->sector = sector;
        return H(copy);
    }
    void Delete(CFWorldNode* n) override { log.push_back("Delete " + N(n)->name); }
    void Detach(CFWorldNode* n) override { log.push_back("Detach " + N(n)->name); }
    void AttachToNode(CFWorldNode* n, CFWorldNode* p, uint32_t actor, uint32_t f) override
    {
        log.push_back(Fmt("AttachToNode %s %s %x %x", N(n)->name.c_str(), N(p)->name.c_str(), actor, f));
    }
    void TakeBehaviour(CFWorldNode* target, CFWorldNode* source, CFBehaviour* b) override
    {
        log.push_back(Fmt("TakeBehaviour %s %s", N(target)->name.c_str(), N(source)->name.c_str()));
        // Moves ownership of the behaviour to the target and repoints its owner; a behaviour not
        // held by the source is left where it is.
        auto& from = N(source)->behaviours;
        for (size_t i = 0; i < from.size(); ++i)
            if (from[i].get() == B(b))
            {
                from[i]->node = N(target);
                N(target)->behaviours.push_back(std::move(from[i]));
                // Erasing after the move drops the now-empty slot from the source's list.
                from.erase(from.begin() + static_cast<long>(i));
                return;
            }
    }
    CFWorldNode* GetObservedNode(CFWorldNode* n) override { return H(N(n)->observed); }
    void SetObservedNode(CFWorldNode* n, CFWorldNode* o) override { N(n)->observed = N(o); }
    void ResetBehaviours(CFWorldNode* n, bool r) override
    {
        log.push_back(Fmt("ResetBehaviours %s %d", N(n)->name.c_str(), r));
    }
    void RenewSerial(CFWorldNode* n, bool c) override
    {
        log.push_back(Fmt("RenewSerial %s %d", N(n)->name.c_str(), c));
    }
    void SwitchOffEffects(CFWorldNode* n, bool r) override
    {
        log.push_back(Fmt("SwitchOff %s %d", N(n)->name.c_str(), r));
    }
    void SetSimulationExcluded(CFWorldNode* n, bool e, bool s, bool r) override
    {
        log.push_back(Fmt("SetExcluded %s %d %d %d", N(n)->name.c_str(), e, s, r));
    }
    StockTimerCounter* TimerCounter(CFWorldNode* n, bool create) override
    {
        if (!N(n)->timerCounter && create)
            N(n)->timerCounter = std::make_unique<StockTimerCounter>(StockTimerCounter{0, 0, 0});
        return N(n)->timerCounter.get();
    }
    void StartTimerUpdates(CFWorldNode* n) override
    {
        // Starting updates makes sure the record exists, as resuming the pause action relies on.
        TimerCounter(n, true);
        log.push_back("StartTimerUpdates " + N(n)->name);
    }
    CFAction* GetActionList(CFWorldNode* n) override { return N(n)->list; }
    void AttachActionList(CFWorldNode* n, CFAction* l) override { N(n)->list = l; }
    uint32_t EntityClassHash(CFWorldNode* n) override { return N(n)->entityClass; }
    bool EntityClassIsA(CFWorldNode* n, uint32_t h) override
    {
        // True only when entityClass is nonzero and baseClass equals the hash; entityClass itself
        // is not compared.
        return N(n)->entityClass && N(n)->baseClass == h;
    }
    uint8_t FirstBehaviourKind(CFWorldNode* n) override
    {
        // With no behaviours this answers kKindNoBehaviour.
        return N(n)->behaviours.empty() ? static_cast<uint8_t>(kKindNoBehaviour) : N(n)->behaviours[0]->kind;
    }
    CFBehaviour* FirstBehaviourOfKind(CFWorldNode* n, uint8_t kind) override { return H(N(n)->Find(kind)); }
    CFWorldNode* BehaviourNode(CFBehaviour* b) override { return H(B(b)->node); }
    CFWorldNode* ReferredNode(CFBehaviour* b) override { return H(B(b)->link); }
    void SetCollisionEnabled(CFWorldNode* n, bool enable, bool children) override
    {
        log.push_back(Fmt("Collision %s %d %d", N(n)->name.c_str(), enable, children));
    }
    void BeginTransfer(CFBehaviour*) override { log.push_back("BeginTransfer"); }
    void EndTransfer(CFBehaviour*) override { log.push_back("EndTransfer"); }

    // 3. Behaviours.
    int32_t ChannelCount(CFBehaviour* c) override { return B(c)->channels; }
    // std::map::operator[] inserts and returns 0 for an unset channel, so unknown channels read as
    // 0 and edges as 0.
    float GetChannelValue(CFBehaviour* c, int32_t ch, int32_t) override { return B(c)->values[ch]; }
    int GetChannelEdge(CFBehaviour* c, int32_t ch, int32_t) override { return B(c)->edges[ch]; }
    int32_t State(CFBehaviour* c) override { return B(c)->state; }
    // which & 1 keeps the index inside the two-slot array: 2 reads lists[0], 3 reads lists[1].
    CFAction* List(CFBehaviour* c, int which) override { return B(c)->lists[which & 1]; }
    // An empty group answers -1.
    int32_t LastIndex(CFBehaviour* g) override { return static_cast<int32_t>(B(g)->members.size()) - 1; }
    CFWorldNode* Member(CFBehaviour* g, int32_t i) override { return H(B(g)->members[i]); }
    uint32_t Flags(CFBehaviour* m) override { return B(m)->flags; }
    void SetFlags(CFBehaviour* m, uint32_t f) override { B(m)->flags = f; }
    void Reset(CFBehaviour* m) override
    {
        log.push_back(Fmt("Reset %x", B(m)->flags));
        // Clears the finished bit 0x20 after logging the flags as they were during the reset.
        B(m)->flags &= ~0x20u;
    }
    void Update(CFBehaviour* m) override
    {
        log.push_back("Update");
        // finishAfter counts Updates down: 2 sets 0x20 on the second call, the default 0 on the
        // first, and -1 never.
        if (B(m)->finishAfter >= 0 && --B(m)->finishAfter <= 0)
            B(m)->flags |= 0x20;
    }
    bool CurrentStateCompletedUpdates(CFBehaviour* m, int32_t* out) override
    {
        *out = B(m)->updates;
        // Reports no current state while updates is -1.
        return B(m)->updates >= 0;
    }
    int32_t StateCount(CFBehaviour* m) override { return static_cast<int32_t>(B(m)->members.size()); }
    bool StateReferenced(CFBehaviour*, int32_t) override { return false; }
    CFAction* StateList(CFBehaviour* m, int32_t, int which) override
    {
        // Only slot 0 is given, and it is the machine's lists[0] for every state.
        return which == 0 ? B(m)->lists[0] : nullptr;
    }
    bool Contains(CFBehaviour* t, const Vec4&) override { return B(t)->contains; }
    uint32_t TypeWord(CFBehaviour* t) override { return B(t)->type; }
    float PlaneDistance(CFBehaviour* t, const Vec4& p) override
    {
        return p.z - B(t)->node->transform.position.z;
    }
    StockTriggerPlane Plane(CFBehaviour* t) override { return B(t)->plane; }
    // The behaviour is its own part.
    CFBehaviour* SetPart(CFBehaviour* s) override { return s; }
    void Alter(CFBehaviour*, const OverlayAlter& a) override { overlayAlters.push_back(a); }
    void SetIntegerText(CFBehaviour*, int32_t v) override { log.push_back(Fmt("IntegerText %d", v)); }
    void SetFloatText(CFBehaviour*, float v, int32_t places) override
    {
        log.push_back(Fmt("FloatText %g %d", v, places));
    }
    // Colour channels read light[c]; the intensity is light[3].
    FakeAlter light[4];
    AlterValue* Colour(CFBehaviour*, int c) override { return H(&light[c]); }
    AlterValue* Intensity(CFBehaviour*) override { return H(&light[3]); }
    void MarkChanged(CFBehaviour*, uint32_t f) override { log.push_back(Fmt("LightChanged %x", f)); }
    void SetGroups(CFBehaviour*, uint16_t g) override { log.push_back(Fmt("LightGroups %x", g)); }
    void SetAreaNode(CFBehaviour*, CFWorldNode* n) override { log.push_back("LightArea " + N(n)->name); }
    void Evaluate(CFBehaviour*, Vec4* p, float t, uint32_t mode, uint32_t loop, Vec4* tangent) override
    {
        *p = {t, 0, 0, 1};
        if (tangent)
            *tangent = {0, 1, 0, 0};
        log.push_back(Fmt("Evaluate %g %u %u %d", t, mode, loop, tangent != nullptr));
    }
    float Length(CFBehaviour* s) override { return B(s)->length; }
    float DurationSeconds(CFBehaviour* s) override { return B(s)->durationSeconds; }
    bool IsAnimating(CFBehaviour* p) override { return B(p)->animating; }
    const char* TransitionConditionText(CFBehaviour* p) override { return B(p)->transition; }
    CFWorldNode* const* NodeList(CFBehaviour* p, int32_t* count) override
    {
        *count = static_cast<int32_t>(B(p)->nodeList.size());
        return B(p)->hasList ? reinterpret_cast<CFWorldNode* const*>(B(p)->nodeList.data()) : nullptr;
    }
    NodeReplicaPool* ReplicaPool(CFBehaviour* p) override { return B(p)->pool; }
    void SetPoolRecord(CFWorldNode* n, int32_t i, NodeReplicaPool*, CFWorldNode* owner) override
    {
        log.push_back(Fmt("PoolRecord %s %d %s", N(n)->name.c_str(), i, N(owner)->name.c_str()));
    }
    bool PoolRecord(CFBehaviour* p, uint16_t* capacity, uint16_t* reserve) override
    {
        *capacity = B(p)->capacity;
        *reserve = B(p)->reserve;
        return B(p)->hasRecord;
    }
    void SetReserveSize(CFBehaviour* p, uint16_t size) override
    {
        B(p)->reserve = size;
        log.push_back(Fmt("Reserve %u", size));
    }
    CFWorldNode* PoolInstance(CFBehaviour* p, int32_t i) override
    {
        auto& v = B(p)->instances;
        // Out-of-range indices, negative included, give null.
        return i >= 0 && static_cast<size_t>(i) < v.size() ? H(v[static_cast<size_t>(i)]) : nullptr;
    }
    void SetSlotLocked(CFBehaviour* p, bool locked) override
    {
        B(p)->slotLocked = locked;
        log.push_back(Fmt("SlotLocked %s %d", B(p)->node->name.c_str(), locked));
    }
    void SetPoolNodeLocked(CFWorldNode* n, bool locked) override
    {
        log.push_back(Fmt("PoolNodeLocked %s %d", N(n)->name.c_str(), locked));
    }
    // Hands out the pool's instances in order, then none; a pool without instances hands out handsOut.
    CFWorldNode* TakeFromPool(CFWorldNode* n) override
    {
        FakeBehaviour* p = N(n)->Find(kKindPoolInfo);
        if (!p)
            return nullptr;
        for (FakeNode* i : p->instances)
            if (!(i->flags[0] & kNodePoolSlotLocked))
            {
                // Marking the instance locked makes the next call pass it by, so instances come
                // out in order at most once.
                i->flags[0] |= kNodePoolSlotLocked;
                return H(i);
            }
        return H(p->handsOut);
    }
    void Place(CFWorldNode* n, const Vec4& at, CFWorldNode* parent, void*, int32_t option) override
    {
        N(n)->transform.position = at;
        log.push_back(Fmt("Place %s (%g %g %g) %s %d", N(n)->name.c_str(), at.x, at.y, at.z,
                          parent ? N(parent)->name.c_str() : "none", option));
    }
    // Children: nodes whose parent is the node, in creation order (tree order here).
    std::map<FakeNode*, FakeNode*> parentOf;
    int32_t CollectChildrenWithKind(CFWorldNode* n, uint8_t kind, CFWorldNode** out, int32_t max) override
    {
        int32_t count = 0;
        // parentOf[...] inserts a null parent for nodes never given one, so those never count as
        // children; collection stops at max.
        for (auto& c : nodes)
            if (count < max && parentOf[c.get()] == N(n) && c->Find(kind))
                out[count++] = H(c.get());
        return count;
    }
    // The world itself stands in as the simulation handle; the query methods ignore it.
    CFBehaviour* FindSimulation(CFWorldNode*) override { return reinterpret_cast<CFBehaviour*>(this); }
    bool RayTest(CFBehaviour*, const Vec4& f, const Vec4& v, StockHit* h) override
    {
        log.push_back(Fmt("RayTest %g %g %g", v.x, v.y, v.z));
        (void)f;
        *h = hitAt;
        return hit;
    }
    bool SweepTest(CFBehaviour*, const Vec4&, const Vec4& v, float r, StockHit* h) override
    {
        log.push_back(Fmt("SweepTest %g %g %g %g", v.x, v.y, v.z, r));
        *h = hitAt;
        return hit;
    }
    bool SetQueryExcluded(CFBehaviour* o, bool e) override
    {
        log.push_back(Fmt("QueryExcluded %d", e));
        const bool was = B(o)->queryExcluded;
        B(o)->queryExcluded = e;
        // Returns the previous setting so a caller can restore it.
        return was;
    }
    int32_t ObjectType(CFBehaviour* o) override { return B(o)->objectType; }
    void* Body(CFBehaviour* o, int32_t part) override
    {
        // Part 0 is the object acting as its own body (null if hasBody is false); part k is
        // parts[k - 1], and past the last part the answer is null.
        if (part == 0)
            return B(o)->hasBody ? B(o) : nullptr;
        return part <= static_cast<int32_t>(B(o)->parts.size()) ? B(o)->parts[part - 1] : nullptr;
    }
    int32_t BodyType(void* body) override { return static_cast<FakeBehaviour*>(body)->bodyType; }
    bool HasContactWith(CFBehaviour* o, void* body) override
    {
        for (FakeBehaviour* t : B(o)->touches)
            if (t == body)
                return true;
        return false;
    }
    bool GroundContact(void* body, StockContact* out) override
    {
        *out = static_cast<FakeBehaviour*>(body)->contact;
        return static_cast<FakeBehaviour*>(body)->hasGround;
    }
    bool FirstContact(void* body, StockContact* out) override
    {
        *out = static_cast<FakeBehaviour*>(body)->contact;
        return static_cast<FakeBehaviour*>(body)->hasFirst;
    }

    // 4. Tweens.
    AlterValue* Create() override
    {
        alters.push_back(std::make_unique<FakeAlter>());
        log.push_back("AlterCreate");
        return H(alters.back().get());
    }
    void Destroy(AlterValue* v) override
    {
        log.push_back("AlterDestroy");
        for (size_t i = 0; i < alters.size(); ++i)
            if (alters[i].get() == A(v))
                alters.erase(alters.begin() + static_cast<long>(i));
    }
    void FromTo(AlterValue* v, float from, float to, float d, float start, uint32_t curve, uint32_t loop,
                bool rel) override
    {
        log.push_back(Fmt("FromTo %g %g %g %g %u %u %d", from, to, d, start, curve, loop, rel));
        FakeAlter& a = *A(v);
        // A zero or negative duration jumps straight to the end value without running.
        if (d <= 0)
        {
            a.value = to;
            a.running = false;
            return;
        }
        // Field order: value and from both start at from, elapsed starts at start, and loop 2
        // halves the duration.
        a = {from, from, to, start, loop == 2 ? d * 0.5f : d, loop, true};
    }
    void Stop(AlterValue* v) override { A(v)->running = false; }
    void Update(AlterValue* v, float dt) override
    {
        FakeAlter& a = *A(v);
        if (!a.running)
            return;
        // The end is reached on the call after elapsed passes duration: 0 to 10 over 1 with dt 0.5
        // gives 0, 5, 10, then 10 and stops.
        if (a.duration < a.elapsed)
        {
            a.value = a.to;
            a.running = false;
            return;
        }
        const float u = a.elapsed / a.duration;
        // The value is set before elapsed advances, so each call reports where the tween was at
        // the start of its step.
        a.value = (1 - u) * a.from + u * a.to;
        a.elapsed += dt;
    }
    float Value(AlterValue* v) override { return A(v)->value; }
    bool Running(AlterValue* v) override { return A(v)->running; }
};

// A plain action for lists the doubles hand out.
class ListEntry final : public CFAction
{
  public:
    ListEntry() : CFAction(0) {}
};

// Makes a circular list of n plain entries.
inline CFAction* MakeList(int n)
{
    // The head alone is a one-entry circular list; each InsertAtTail adds before the head.
    CFAction* head = CreateActionEntry<ListEntry>(nullptr);
    for (int i = 1; i < n; ++i)
        CFAction::InsertAtTail(head, CreateActionEntry<ListEntry>(nullptr));
    return head;
}

inline int ListLength(CFAction* head, bool backwards = false)
{
    int n = 0;
    CFAction* e = head;
    do
    {
        ++n;
        e = backwards ? e->m_prev : e->m_next;
    } while (e != head && n < 1000);
    return n;
}

// Registers the stock tables and installs a fresh fake world; entries made are released at the end.
class StockFixture : public ::testing::Test
{
  public:
    void SetUp() override
    {
        // Registries must exist before the stock actions register into them.
        InitActionRegistries();
        RegisterStockActions();
        // Clears any previous install before the fresh fake world goes in.
        ResetStockWorld();
        InstallStockWorld(w.Seam());
        // The context node is always nodes[0], the one node the "nothing to find" test expects to
        // remain.
        w.context = w.Node("context");
    }
    void TearDown() override
    {
        // Entries are released while the registries still exist; the registries are shut down
        // after.
        for (CFActionListEntry* e : made)
            e->Release();
        made.clear();
        ResetStockWorld();
        ShutdownActionRegistries();
    }

    CFActionListEntry* Make(const char* name)
    {
        const uint32_t hash = qkNameHash(name);
        // A name whose second character is 'f' is looked up among conditions; any other name among
        // actions.
        const ActionTableRecord* r =
            name[1] == 'f' ? FindCondition(hash, kStockActionGroup) : FindAction(hash, kStockActionGroup);
        EXPECT_NE(r, nullptr) << name;
        if (!r)
            return nullptr;
        CFActionListEntry* e = r->create(nullptr);
        e->InitParams();
        e->m_context = &context;
        // Only action entries carry a back pointer to their record.
        if (auto* a = dynamic_cast<CFAction*>(e))
            a->m_record = r;
        // Run looks up the handler here, so Run only accepts entries made by this fixture.
        records[e] = r;
        made.push_back(e);
        return e;
    }
    int Run(CFActionListEntry* e) { return records[e]->handler(e); }

    // A parameter by member name or by 8 hex digits of its key.
    template <class T> T& P(CFActionListEntry* e, const char* key)
    {
        // Exactly 8 hex digits is read as a key; any other string is hashed as a member name.
        const bool hex = strlen(key) == 8 && strspn(key, "0123456789ABCDEFabcdef") == 8;
        const uint32_t k = hex ? static_cast<uint32_t>(strtoul(key, nullptr, 16)) : qkNameHash(key);
        ReflectedParam p{};
        EXPECT_EQ(e->FindParam(k, &p), 1) << key;
        // When the key is missing, the failed expectation marks the test, and the write lands in a
        // per-type static dummy instead of crashing.
        static T dummy{};
        return p.value ? *static_cast<T*>(p.value) : dummy;
    }
    void Ref(CFActionListEntry* e, const char* key, FakeNode* n)
    {
        // Only the name hash is written; a null node writes 0, which no lookup resolves.
        P<NodeReference>(e, key).nameHash = n ? n->nameHash : 0;
    }

    FakeWorld w;
    ActionContext context;
    std::vector<CFActionListEntry*> made;
    std::map<CFActionListEntry*, const ActionTableRecord*> records;
};

} // namespace stockdouble
