// Recording doubles of the prop, body, effect, camera, render and sound services, beside the fake world:
// every call is written to the fake world's log as one line.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "StockDoubles.h"

namespace stockdouble
{

// State kept by one controller double. The body setters write power, direction and torque here,
// and ControllerType reports type, 1 unless a test changes it.
struct FakeController
{
    int32_t type = 1;
    float power = 0;
    int32_t direction = -1;
    float torque = 0;
};

// One object answers all six service interfaces, so calls to different services land in one shared
// log in the order they were made. A few setters store into maps instead, for tests that read
// state rather than lines.
class FakeServices final : public StockActorServices,
                           public StockBodyServices,
                           public StockEffectServices,
                           public StockCameraServices,
                           public StockRenderServices,
                           public StockSoundServices
{
  public:
    // The log belongs to the fake world. In StockActionFixture that world lives in the base class,
    // built before this member, so the referenced vector exists for this object's whole life.
    explicit FakeServices(std::vector<std::string>& l) : log(l) {}
    std::vector<std::string>& log;

    // Builds the world seam with each service slot aimed at this object; the fixture passes it to
    // InstallStockWorld.
    StockWorld Seam()
    {
        StockWorld w{};
        w.actors = this;
        w.bodies = this;
        w.effects = this;
        w.cameras = this;
        w.render = this;
        w.sound = this;
        return w;
    }

    // Actors: the flag word of each prop with an actor.
    std::map<CFBehaviour*, uint32_t> actorFlags;
    // A prop without an actorFlags entry has no actor: the answer is false and *flags is left
    // untouched.
    bool ActorFlags(CFBehaviour* prop, uint32_t* flags) override
    {
        auto it = actorFlags.find(prop);
        if (it == actorFlags.end())
            return false;
        *flags = it->second;
        return true;
    }
    // Logs whether the request blends or plays, the start and animation hashes in hex, then speed,
    // loop and transition.
    void TreeRequest(CFBehaviour*, bool blend, uint32_t start, uint32_t anim, float speed, uint32_t loop,
                     float transition) override
    {
        log.push_back(Fmt("Tree %s %x %x %g %u %g", blend ? "blend" : "play", start, anim, speed, loop, transition));
    }
    void PlayAnimation(CFBehaviour*, bool second, uint32_t anim, int32_t mode, int32_t flags, float blend) override
    {
        log.push_back(Fmt("%s %x %d %d %g", second ? "Request" : "Play", anim, mode, flags, blend));
    }
    void SetDefaultAnimation(CFBehaviour*, uint32_t anim, bool now) override
    {
        log.push_back(Fmt("Default %x %d", anim, now));
    }
    void SetAnimTree(CFBehaviour*, void* tree, float t) override
    {
        log.push_back(Fmt("AnimTree %s %g", tree ? "tree" : "none", t));
    }
    void SetPropFlags(CFBehaviour*, uint32_t f) override { log.push_back(Fmt("PropFlags %x", f)); }
    void SwapMeshAndAnimation(CFBehaviour*, const ResourceRef& mesh, const ResourceRef& anim, uint32_t d) override
    {
        log.push_back(Fmt("Swap %x %x %x", mesh.nameHash, anim.nameHash, d));
    }
    void SetMesh(CFBehaviour*, const ResourceRef& mesh) override { log.push_back(Fmt("Mesh %x", mesh.nameHash)); }

    // Animation graphs: each prop's animation kind; model nodes by hash with their instance.
    std::map<CFBehaviour*, int32_t> animationKind;
    // FindModelNode answers from these nodes only once modelInstance is set.
    std::map<uint32_t, void*> modelNodes;
    void* modelInstance = nullptr;
    int32_t AnimationKind(CFBehaviour* prop) override
    {
        // count is checked first, so asking about an unknown prop adds no entry; such a prop has
        // kind 0.
        return animationKind.count(prop) ? animationKind[prop] : 0;
    }
    void QueueGraphEvent(CFBehaviour* prop, const char* name) override
    {
        // Logs the name of the node behind the prop, so the prop must belong to a node.
        log.push_back(Fmt("GraphEvent %s %s", B(prop)->node->name.c_str(), name));
    }
    void AttachGraph(CFBehaviour*, uint32_t graph, const char* at) override
    {
        log.push_back(Fmt("AttachGraph %x %s", graph, at));
    }
    void DetachGraph(CFBehaviour*, uint32_t graph, const char* at) override
    {
        log.push_back(Fmt("DetachGraph %x %s", graph, at));
    }
    void CreateGraphInstance(CFBehaviour*, uint32_t graph, const char* name) override
    {
        log.push_back(Fmt("CreateInstance %x %s", graph, name));
    }
    void DestroyGraphInstance(CFBehaviour*, uint32_t graph, const char* name) override
    {
        log.push_back(Fmt("DestroyInstance %x %s", graph, name));
    }
    void AddAnimationData(CFBehaviour*, void* data) override
    {
        log.push_back(Fmt("AddAnimationData %s", data ? "data" : "none"));
    }
    bool FindModelNode(CFBehaviour* prop, uint32_t hash, void** node, void** instance) override
    {
        // A node is found only for a prop with an actor, once modelInstance is set and the hash is
        // known. Otherwise both outputs stay untouched.
        if (!actorFlags.count(prop) || !modelInstance || !modelNodes.count(hash))
            return false;
        *node = modelNodes[hash];
        *instance = modelInstance;
        return true;
    }
    void EnableNodePhysics(void* node, void*, const StockNodePhysics& p) override
    {
        // Logs the node pointer, enable, damping, stiffness, cone angle, gravity, flags in hex and
        // the four limits.
        log.push_back(Fmt("NodePhysics %p %d %g %g %g %g %x %g %g %g %g", node, p.enable, p.damping, p.stiffness,
                          p.coneAngle, p.gravity, p.flags, p.limits[0], p.limits[1], p.limits[2], p.limits[3]));
    }

    // Bodies: a type-2 object is its own system; bodies are any pointers.
    std::map<void*, uint32_t> bodyFlags;
    // Bodies are keyed by pointer; operator[] on these maps adds a zero entry for an unseen body.
    std::map<void*, Vec4> velocity, angular;
    std::map<void*, float> gravity;
    std::map<void*, std::vector<void*>> systemBodies;
    std::map<void*, void*> extraBody;
    std::map<uint32_t, FakeController> controllers;
    std::vector<float> friction = std::vector<float>(4, 0.0f);
    std::map<CFWorldNode*, Vec4> motion;
    // An object is its own system only when its object type is 2 and it has a body; any other
    // object yields no system.
    void* System(CFBehaviour* object) override
    {
        return B(object)->objectType == 2 && B(object)->hasBody ? object : nullptr;
    }
    // Joints: a joint behaviour with a simulation joint is its own joint; its flag word.
    std::set<CFBehaviour*> joints;
    std::map<void*, uint32_t> jointFlags;
    void* Joint(CFBehaviour* b) override { return joints.count(b) ? b : nullptr; }
    void SetJointFlags(void* j, uint32_t mask, bool on) override
    {
        // A joint's flags start at 0; on sets the mask bits and off clears them, so 0x3 with mask
        // 0x2 switched off becomes 0x1.
        jointFlags[j] = on ? (jointFlags[j] | mask) : (jointFlags[j] & ~mask);
        log.push_back(Fmt("JointFlags %x %d", mask, on));
    }
    // An unseen body reads as flags 0.
    uint32_t BodyFlags(void* b) override { return bodyFlags[b]; }
    void SetBodyFlags(void* b, uint32_t mask, uint32_t values) override
    {
        // Only bits inside mask take their values: 0xF0 with mask 0x0F and values 0x05 becomes
        // 0xF5.
        bodyFlags[b] = (bodyFlags[b] & ~mask) | (values & mask);
        log.push_back(Fmt("BodyFlags %x %x", mask, values));
    }
    // ang picks the map the velocity is stored in; space is only logged.
    void SetBodyVelocity(void* b, const Vec4& v, bool ang, int32_t space) override
    {
        (ang ? angular : velocity)[b] = v;
        log.push_back(Fmt("Body%s %g %g %g space %d", ang ? "Angular" : "Linear", v.x, v.y, v.z, space));
    }
    void SetSystemVelocity(void*, const Vec4& v, bool ang) override
    {
        log.push_back(Fmt("System%s %g %g %g", ang ? "Angular" : "Linear", v.x, v.y, v.z));
    }
    void SetSystemFlags(void*, uint32_t mask, uint32_t values) override
    {
        log.push_back(Fmt("SystemFlags %x %x", mask, values));
    }
    void SetSystemType(void*, int32_t type, int32_t wake) override { log.push_back(Fmt("SystemType %d %d", type, wake)); }
    // Gravity, controller power, friction, motion and stream volume are stored, not logged; tests
    // read them back from the maps.
    void SetGravityMultiplier(void* b, float m) override { gravity[b] = m; }
    int32_t SystemBodyCount(void* s) override { return static_cast<int32_t>(systemBodies[s].size()); }
    // i must lie below SystemBodyCount(s).
    void* SystemBody(void* s, int32_t i) override { return systemBodies[s][static_cast<size_t>(i)]; }
    void* SystemExtraBody(void* s) override { return extraBody.count(s) ? extraBody[s] : nullptr; }
    // The system is ignored: controllers are found by hash alone. The returned pointer into the
    // std::map stays valid while entries are added.
    void* FindController(void*, uint32_t hash) override
    {
        return controllers.count(hash) ? &controllers[hash] : nullptr;
    }
    int32_t ControllerType(void* c) override { return static_cast<FakeController*>(c)->type; }
    void SetControllerPower(void* c, float p) override { static_cast<FakeController*>(c)->power = p; }
    void SetControllerDirection(void* c, int32_t d) override { static_cast<FakeController*>(c)->direction = d; }
    void SetControllerTorque(void* c, float t) override { static_cast<FakeController*>(c)->torque = t; }
    uint32_t MaterialCount() override { return static_cast<uint32_t>(friction.size()); }
    // There are four materials unless a test resizes friction; at() throws for an index past them.
    void SetMaterialFriction(uint32_t i, float f) override { friction.at(i) = f; }
    void SetMotion(CFWorldNode* n, const Vec4& v) override { motion[n] = v; }

    // Effects: pools of instances by node; spawn answers are set per node.
    std::map<CFWorldNode*, std::vector<CFWorldNode*>> pools;
    std::map<CFWorldNode*, CFWorldNode*> spawn; // absent: the node itself
    // The instance that follows a node; an absent entry means none.
    std::map<CFWorldNode*, CFWorldNode*> next;
    void SetOffset(CFBehaviour*, float o) override { log.push_back(Fmt("Offset %g", o)); }
    void RestartEffects(CFWorldNode* n, bool r) override { log.push_back(Fmt("Restart %s %d", N(n)->name.c_str(), r)); }
    void SwitchOnEffects(CFWorldNode* n, bool r) override
    {
        log.push_back(Fmt("SwitchOn %s %d", N(n)->name.c_str(), r));
    }
    // Spawning never fails here: an unset node spawns itself.
    CFWorldNode* SpawnEffectFromPool(CFWorldNode* n) override { return spawn.count(n) ? spawn[n] : n; }
    void PoolExhausted(CFWorldNode* n) override { log.push_back("Exhausted " + N(n)->name); }
    bool HasPoolSlot(CFWorldNode* n) override { return pools.count(n) != 0; }
    CFWorldNode* PoolInstance(CFWorldNode* n, int32_t i) override
    {
        auto& p = pools[n];
        // Negative and out-of-range indices give null.
        return i >= 0 && static_cast<size_t>(i) < p.size() ? p[static_cast<size_t>(i)] : nullptr;
    }
    CFWorldNode* NextPoolInstance(CFWorldNode* n) override { return next.count(n) ? next[n] : nullptr; }

    // Cameras.
    FakeBehaviour tracking{5};
    bool reached = false;
    // Settings passed to the latest CreateTrackingCamera.
    StockTrackingSettings given{};
    CFBehaviour* CreateTrackingCamera(CFMode_World*, CFWorldNode* n, const StockTrackingSettings& s) override
    {
        given = s;
        log.push_back("CreateTracking " + N(n)->name);
        return H(&tracking);
    }
    bool UpdateTrackingCamera(CFBehaviour*) override
    {
        log.push_back("UpdateTracking");
        // Each update is logged and reports reached, as the test has set it.
        return reached;
    }
    void DestroyTrackingCamera(CFBehaviour*) override { log.push_back("DestroyTracking"); }

    // Render: the constant sets asked of the current pass, with the context they came with.
    std::vector<std::pair<StockFilterConstants, ActionContext*>> filterConstants;
    bool hasHdr = true;
    uint32_t hdrFlags = 0;
    void SetFilterConstants(ActionContext* c, StockFilterConstants which) override
    {
        // Requests are recorded with their context rather than logged, so tests can check which
        // context each set came with.
        filterConstants.emplace_back(which, c);
    }
    // Writes hdrFlags even when hasHdr is false, then reports hasHdr.
    bool HdrSettings(uint32_t* flags) override
    {
        *flags = hdrFlags;
        return hasHdr;
    }
    void StoreHdr(float t, float o) override { log.push_back(Fmt("StoreHdr %g %g", t, o)); }
    void ProcessHdr() override { log.push_back("ProcessHdr"); }
    void RunFilter(StockFilter f) override { log.push_back(Fmt("Filter %d", static_cast<int>(f))); }
    void SetShadowExtrude(float l) override { log.push_back(Fmt("Extrude %g", l)); }
    void SetShadowExtrudeScale(float s) override { log.push_back(Fmt("ExtrudeScale %g", s)); }
    void StartShadowPass() override { log.push_back("ShadowStart"); }
    void SetShadowVolumeStates() override { log.push_back("ShadowStates"); }
    void FillShadowPass(int32_t alpha) override { log.push_back(Fmt("ShadowFill %d", alpha)); }
    void StopShadowPass() override { log.push_back("ShadowStop"); }

    // Sound.
    bool legacy = false;
    // Defaults: not legacy audio, and a player present.
    bool player = true;
    FakeNode* playContext = nullptr;
    std::map<CFWorldNode*, float> streamVolume;
    bool IsLegacyAudio() override { return legacy; }
    CFWorldNode* PlayContextNode() override { return H(playContext); }
    bool HasPlayer() override { return player; }
    void PlayEvent(uint32_t key, float volume, const StockSoundRecord* r) override
    {
        // A record makes the event positional, logging its distances and whether it follows.
        // Without one, the event is logged as 2D.
        if (r)
            log.push_back(Fmt("Event %x %g %g %g %s", key, volume, r->minDistance, r->maxDistance,
                              r->follow ? "follow" : "none"));
        else
            log.push_back(Fmt("Event %x %g 2D", key, volume));
    }
    void StopEvent(uint32_t key, float fade) override { log.push_back(Fmt("StopEvent %x %g", key, fade)); }
    void Play2D(uint32_t key, float volume, uint32_t flags) override
    {
        log.push_back(Fmt("Play2D %x %g %x", key, volume, flags));
    }
    void Play3D(uint32_t key, float volume, const Vec4& p, float mn, float mx, uint32_t flags) override
    {
        log.push_back(Fmt("Play3D %x %g (%g %g %g) %g %g %x", key, volume, p.x, p.y, p.z, mn, mx, flags));
    }
    void PlayAmbient(uint32_t key, float volume, uint32_t fadeMs) override
    {
        log.push_back(Fmt("Ambient %x %g %u", key, volume, fadeMs));
    }
    void StopAmbient(uint32_t key, uint32_t fadeMs) override { log.push_back(Fmt("StopAmbient %x %u", key, fadeMs)); }
    void SetEmitterPlaying(CFBehaviour* e, int32_t play, int32_t pause) override
    {
        // Logs the emitter's node name, so the emitter must belong to a node.
        log.push_back(Fmt("Emitter %s %d %d", B(e)->node->name.c_str(), play, pause));
    }
    void SetStreamEmitterVolume(CFWorldNode* n, float v) override { streamVolume[n] = v; }
    void EnableGlobalReverb(uint32_t env, uint32_t level, uint32_t a, uint32_t b) override
    {
        log.push_back(Fmt("Reverb %u %u %u %u", env, level, a, b));
    }
    void PushStreamGroup(const char* n, bool x) override { log.push_back(Fmt("PushStream %s %d", n, x)); }
    void PopStreamGroup(uint32_t h) override { log.push_back(Fmt("PopStream %x", h)); }
    void PushVideoGroup(const char* n) override { log.push_back(Fmt("PushVideo %s", n)); }
    void PopVideoGroup(uint32_t h) override { log.push_back(Fmt("PopVideo %x", h)); }
    void OpenVideo(uint32_t t, const char* f, uint32_t flags) override
    {
        log.push_back(Fmt("OpenVideo %x %s %x", t, f, flags));
    }
    void CloseVideo(uint32_t h) override { log.push_back(Fmt("CloseVideo %x", h)); }
    void PauseVideo(const char* n, bool p) override { log.push_back(Fmt("PauseVideo %s %d", n, p)); }
};

// The stock fixture with the services above installed beside the fake world.
class StockActionFixture : public StockFixture
{
  public:
    void SetUp() override
    {
        // The base SetUp builds the fake world first; the seam is installed over it afterwards.
        StockFixture::SetUp();
        InstallStockWorld(s.Seam());
    }
    // Declared in the derived class, so it is built after the base fixture's w and can hold w.log.
    FakeServices s{w.log};
};

} // namespace stockdouble
