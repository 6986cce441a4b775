// A world with code-created sectors over fresh node pools, and a behaviour that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "world/CFBehaviour.h"
#include "kernel/qkNameHash.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

// Records every notification it gets as "<name>.<operation>" in the shared log.
class ProbeBehaviour : public CFBehaviour
{
  public:
    // The log pointer is borrowed from the fixture, and the probe never owns it; the kind goes to
    // CFBehaviour, and no owner pointer is passed up.
    ProbeBehaviour(std::vector<std::string>* logIn, std::string nameIn, uint8_t kindIn, uint16_t phase)
        : CFBehaviour(nullptr, kindIn), log(logIn), name(std::move(nameIn))
    {
        // phaseFlags belongs to CFBehaviour, so it can only be set in the body, after the base
        // constructor has run; it chooses which passes (for example PHASE_UPDATE or PHASE_SCENE)
        // reach this probe.
        phaseFlags = phase;
    }
    // Entries read "<name>.<what>": a probe named "rock" that enters the scene logs
    // "rock.enterscene", the string the package test searches for.
    void Note(const std::string& what) { log->push_back(name + "." + what); }
    // The stage is logged before the hook runs, so a hook that changes node flags at stage 2 finds
    // "n.stage2" already in the log.
    void InitialiseStage(CFMode_World*, int32_t stage) override
    {
        Note("stage" + std::to_string(stage));
        if (onStage)
            onStage(stage);
    }
    void Activate(CFMode_World*, void*, void*) override
    {
        Note("activate");
        if (onActivate)
            onActivate();
    }
    void Deactivate() override { Note("deactivate"); }
    void OnEnterSector(Sector*) override { Note("enter"); }
    void OnLeaveSector(Sector*) override { Note("leave"); }
    void OnAddedToWorld(CFMode_World*) override { Note("added"); }
    void OnRemovedFromWorld(CFMode_World*) override { Note("removed"); }
    void Reset() override { Note("reset"); }
    void SwitchOff() override { Note("off"); }
    void OnVisibilityChanged(int32_t v) override { Note("visible" + std::to_string(v)); }
    void OnEnabledChanged(int32_t v) override { Note("enabled" + std::to_string(v)); }
    void SetDormant(int32_t v) override { Note("dormant" + std::to_string(v)); }
    // Logs first and then runs the hook, so in the update-walk cases "n0.update" comes before any
    // change the hook makes, and the pass sees that change afterwards.
    void Update() override
    {
        Note("update");
        if (onUpdate)
            onUpdate();
    }
    void EnterScene() override { Note("enterscene"); }
    void LeaveScene() override { Note("leavescene"); }
    // Returns 0 and leaves both outputs untouched unless giveBounds is set; otherwise it writes a
    // NodeBox through box and a float through radius, so callers must pass pointers to those
    // types.
    int32_t GetBounds(void* box, void* radius) override
    {
        if (!giveBounds)
            return 0;
        *static_cast<NodeBox*>(box) = bounds;
        *static_cast<float*>(radius) = boundsRadius;
        return 1;
    }

    std::vector<std::string>* log;
    std::string name;
    // Optional hooks, empty by default; each override checks for emptiness before calling.
    std::function<void()> onUpdate;
    std::function<void(int32_t)> onStage;
    std::function<void()> onActivate;
    bool giveBounds = false;
    NodeBox bounds = {};
    float boundsRadius = 0.0f;
    CFWorldNode* target = nullptr; // kind 20: the node referred to
    // Read by ByPriority and by the condition priority reader that the sector tests install.
    int32_t priority = 0;          // kind 8
};

// Each test gets fresh config, hooks and node pools, plus a world of three code-created sectors
// whose first is the main sector; TearDown undoes this in reverse.
class SectorWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        world = new CFMode_World();
        // Makes the sectors "World", "CodeCreatedSector001" and "CodeCreatedSector002", in that
        // list order.
        world->CreateCodeSectors(3);
        root = world->mainSector;
    }
    void TearDown() override
    {
        // Both worlds are deleted while the node pools still exist, because deleting a sector can
        // release its nodes back into those pools.
        delete world;
        delete otherWorld;
        // The probes are freed only after both worlds have gone.
        behaviours.clear();
        // Kind order functions are global state, so every kind is reset to keep a test's BK_LIGHT
        // order from reaching the next test.
        for (int k = 0; k < kSectorKindCount; ++k)
            SetBehaviourKindOrder(uint8_t(k), nullptr);
        SetConditionPriorityReader(nullptr);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
    }

    // Walks the world's sector list from its head; index 0 is the main sector, and an index past
    // the end gives nullptr.
    Sector* SectorAt(int index)
    {
        WorldSectorCell* c = world->sectorHead;
        for (int i = 0; c && i < index; ++i)
            c = c->next;
        return c ? c->sector : nullptr;
    }

    // A node named `name`, enabled and visible unless told otherwise, with the feature flags given.
    CFWorldNode* MakeNode(const char* name, uint32_t features = 0, bool drawable = false,
                          uint32_t state = NODE_STATE_ENABLED | NODE_STATE_VISIBLE)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a helper that
        // returns a value.
        CFWorldNode* n = CFWorldNode::Create(drawable);
        EXPECT_NE(n, nullptr);
        // Hashed with qkNameHash, so lookups by H(name) find the node.
        n->NameHash() = qkNameHash(name);
        n->FeatureFlags() = features;
        // Replaces the state outright: passing 0 gives a node that is neither enabled nor visible.
        n->StateFlags() = state;
        // Only drawable nodes get a draw record requested; the render-array test makes all its
        // nodes drawable.
        if (drawable)
            n->GetDrawRecord(true);
        return n;
    }

    // The probe is owned by behaviours and logs into the fixture's log; its node is set before
    // AddBehaviour, and a refused attach fails the test.
    ProbeBehaviour* Attach(CFWorldNode* node, const char* name, uint8_t kind = BK_USER, uint16_t phase = 0)
    {
        behaviours.push_back(std::make_unique<ProbeBehaviour>(&log, name, kind, phase));
        ProbeBehaviour* b = behaviours.back().get();
        b->node = node;
        EXPECT_TRUE(node->Behaviours().AddBehaviour(b));
        return b;
    }

    // The names of a category ring in ring order.
    std::vector<uint32_t> Ring(Sector* s, int category)
    {
        std::vector<uint32_t> out;
        // NextInCategory with nullptr gives the ring's first node, and each later call gives the
        // next one, until it returns null.
        for (CFWorldNode* n = s->NextInCategory(category, nullptr); n; n = s->NextInCategory(category, n))
            out.push_back(n->NameHash());
        return out;
    }

    // Swapping leaves the log empty, so tests also call this only to drop notifications from setup
    // steps.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    // otherWorld stays null unless a test creates a second world; TearDown deletes both.
    CFMode_World* world = nullptr;
    CFMode_World* otherWorld = nullptr;
    Sector* root = nullptr;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<ProbeBehaviour>> behaviours;
};

// A short form for comparing against the NameHash and nameHash fields.
inline uint32_t H(const char* name)
{
    return qkNameHash(name);
}
