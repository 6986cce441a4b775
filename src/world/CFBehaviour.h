// The behaviour base: everything attached to a world node derives from it. The world runs a node's
// behaviours phase by phase through its BehaviourBlock chain (world/BehaviourBlock.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/BehaviourKinds.h"
#include "world/ViewTypes.h"
#include "kernel/qkNameHash.h"

struct AllocDesc;
struct ClassFactoryEntry;
class CFDisplayContext;
class CFEntityClass;
class CFMode_World;
class CFWorldNode;
class Sector;
class TokenStream;

// Phase flags (CFBehaviour::phaseFlags; the block keeps a copy of each).
enum : uint16_t
{
    PHASE_NO_REPLICATE = 0x0001, // left out when the node is replicated
    PHASE_FROM_TYPE = 0x0002,    // made from the type's class because the node class gave no node
    PHASE_TRANSFORM_CHANGED = 0x0004,
    PHASE_TEST_VISIBILITY = 0x0008,
    PHASE_UPDATE = 0x0010,
    PHASE_POST_UPDATE = 0x0020,
    PHASE_PREPARE_RENDER = 0x0040,
    PHASE_RENDER0 = 0x0080,
    PHASE_RENDER1 = 0x0100,
    PHASE_RENDER2 = 0x0200,
    PHASE_RENDER3 = 0x0400,
    PHASE_SCENE = 0x0800, // EnterScene / LeaveScene
};

// The phase bit of each node-flag bit that has one (0 for the others).
uint16_t PhaseOfNodeFlags(uint32_t nodeFlags);
// The node-flag bits of a phase word.
uint32_t NodeFlagsOfPhase(uint16_t phase);
// The node's kind-mask bit of a behaviour kind (kinds 5, 25, 28, 34 to 37), else 0.
uint32_t NodeFlagsOfKind(uint8_t kind);

// Type test of a derived class: its full class name and its parent. The hash is computed once.
#define KORVO_BEHAVIOUR_CLASS(Parent, FullName)                                                              \
  public:                                                                                                    \
    static uint32_t ClassNameHash()                                                                          \
    {                                                                                                        \
        static const uint32_t hash = qkNameHash(FullName);                                                   \
        return hash;                                                                                         \
    }                                                                                                        \
    bool IsA(uint32_t typeHash) override                                                                     \
    {                                                                                                        \
        return typeHash == ClassNameHash() || Parent::IsA(typeHash);                                         \
    }

class CFBehaviour
{
  public:
    CFBehaviour(CFWorldNode* node, uint8_t kind);
    CFBehaviour(const CFBehaviour&) = delete;
    CFBehaviour& operator=(const CFBehaviour&) = delete;

    // Behaviours live in engine memory ("Behaviour" unless a factory's descriptor says otherwise);
    // null when it runs out.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t, void* memory) noexcept { return memory; }
    static void operator delete(void* memory);

    static uint32_t ClassNameHash()
    {
        static const uint32_t hash = qkNameHash("CFBehaviour");
        return hash;
    }

    // Operations in table order; derived classes append theirs after TestVisibility.
    virtual ~CFBehaviour();                                                            // 1
    virtual bool AcceptsTypedBehaviour() { return false; }                             // 2
    virtual bool IsA(uint32_t typeHash) { return typeHash == ClassNameHash(); }        // 3
    virtual void Load(TokenStream*) {}                                                 // 4
    virtual void InitialiseStage(CFMode_World* world, int32_t stage);                  // 5
    virtual void Activate(CFMode_World* world, void* a, void* b);                      // 6
    virtual void Deactivate();                                                         // 7
    virtual void RestartStage(int32_t) {}                                              // 8
    virtual void OnEnterSector(Sector*) {}                                             // 9
    virtual void OnLeaveSector(Sector*) {}                                             // 10
    virtual void OnAddedToWorld(CFMode_World*) {}                                      // 11
    virtual void OnRemovedFromWorld(CFMode_World*) {}                                  // 12
    virtual int32_t Intercept(void*, void*) { return 0; }                              // 13
    virtual void OnSimulationCreated() {}                                              // 14
    virtual void OnSimulationReleased() {}                                             // 15
    virtual void ShutdownStage(int32_t) {}                                             // 16
    virtual void OnDestroy() {}                                                        // 17
    virtual CFBehaviour* Clone(void* context, CFWorldNode* targetNode, int32_t attach, // 18
                               const AllocDesc* desc);
    virtual void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, // 19
                        const AllocDesc* desc);
    virtual void OnParentChanged(void*, void*, void*, void*) {}      // 20
    virtual void SetEntityClass(CFEntityClass* entityClass);         // 21
    virtual void CopyStateFrom(CFBehaviour*) {}                      // 22
    virtual void ApplyParameters(CFEntityClass*, void*) {}           // 23
    virtual void Reset() {}                                          // 24
    virtual void Restart() {}                                        // 25
    virtual void SwitchOn() {}                                       // 26
    virtual void SwitchOff() {}                                      // 27
    virtual int32_t GetBounds(void*, void*) { return 0; }            // 28
    virtual void RelinkLights() {}                                   // 29
    virtual void OnRegionChanged(CFBehaviour*) {}                    // 30
    virtual void OnVisibilityChanged(int32_t) {}                     // 31
    virtual void OnEnabledChanged(int32_t) {}                        // 32
    virtual void Refresh() {}                                        // 33
    virtual void SpareNotification(void*, void*) {}                  // 34
    virtual void SetDormant(int32_t) {}                              // 35
    virtual void SetVisibilityLevel(int32_t) {}                      // 36
    virtual void RefreshVisibilityLevel(int32_t) {}                  // 37
    virtual bool IsShown() { return false; }                         // 38
    virtual void DrawOverlay() {}                                    // 39
    virtual void SetSecondaryEntityClass(CFEntityClass*) {}          // 40
    virtual uint32_t* GetAuxiliaryValue(uint32_t* out, void*, void*) // 41
    {
        *out = 0;
        return out;
    }
    virtual void RenderAlternate(CFDisplayContext* context) { Render1(context); } // 42
    virtual void SetRenderLayer(int32_t) {}                                       // 43
    virtual int32_t GetRenderLayer() { return 0; }                                // 44
    virtual void SetRenderOrder(int32_t) {}                                       // 45
    virtual int32_t GetRenderOrder() { return 24; }                               // 46
    virtual void UpdateOverlayTransform() {}                                      // 47
    virtual void Update() {}                                                      // 48
    virtual void PostUpdate() {}                                                  // 49
    virtual void PrepareRender() {}                                               // 50
    virtual void Render0(CFDisplayContext*) {}                                    // 51
    virtual void Render1(CFDisplayContext*) {}                                    // 52
    virtual void Render2(CFDisplayContext*) {}                                    // 53
    virtual void Render3(CFDisplayContext*) {}                                    // 54
    virtual void OnTransformChanged() {}                                          // 55
    virtual void EnterScene() {}                                                  // 56
    virtual void LeaveScene() {}                                                  // 57
    // 0 no verdict, 1 or 2 visible (the node's culling result), 3 not visible.
    virtual int32_t TestVisibility(const CFView*, const CFView*, const ViewportRecord*) { return 0; } // 58

    // Switches phases by node-flag bits: for each mask bit with a phase, the phase bit takes the
    // value's bit. The node's block sees a change; with applyToNode the node's flags take the value
    // under the mask too (its children as well when recursive). Answers whether a phase changed.
    bool SetPhaseFlags(uint32_t value, uint32_t mask, bool applyToNode = false, bool recursive = false,
                       bool notify = false);

    // The owned instance; without one, null when fallback is 0, else the node's entity class.
    CFEntityClass* GetEntityClass(int32_t fallback);
    void SetNodeEnabledAndVisible(int32_t enabled, int32_t visible, int32_t recursive, int32_t notify);

    uint8_t kind;
    uint16_t phaseFlags = 0;
    CFWorldNode* node;
    CFEntityClass* entityClass = nullptr;
    uint32_t classHash = 0; // set by CreateBehaviour

  private:
    void DropEntityClass();
};

// (node, name, extra, descriptor, record) -> a new behaviour for the node, or null.
using BehaviourCreateFn = CFBehaviour* (*)(CFWorldNode* node, const char* name, void* extra,
                                           const AllocDesc* desc, const ClassFactoryEntry* record);

// Registers a behaviour class in the behaviour factory table (made at world-system start-up); null
// (with a log line) when there is no table or it is full. flags non-zero: the class's nodes draw.
ClassFactoryEntry* RegisterBehaviourClass(const char* className, uint32_t size, uint32_t alignment,
                                          uint32_t flags, BehaviourCreateFn create, bool sortNow = true);
// The same under a class hash that data names without a known class name; the name is kept for logs.
ClassFactoryEntry* RegisterBehaviourClassWithHash(uint32_t classHash, const char* className, uint32_t size,
                                                  uint32_t alignment, uint32_t flags, BehaviourCreateFn create);
// The record of a class-name hash, or null.
const ClassFactoryEntry* FindBehaviourClass(uint32_t classNameHash);
BehaviourCreateFn BehaviourCreateOf(const ClassFactoryEntry* record);

// A behaviour of that class for the node, its classHash set; null for an unknown class or a failed
// create. desc null: the "Behaviour" descriptor.
CFBehaviour* CreateBehaviour(uint32_t classHash, CFWorldNode* node, const char* name, void* extra,
                             const AllocDesc* desc);

void* AllocateBehaviour(uint32_t size, uint32_t alignment, const AllocDesc* desc);

// Stock create callback for a class constructible from (node).
template <class T>
CFBehaviour* CreateBehaviourOf(CFWorldNode* node, const char*, void*, const AllocDesc* desc,
                               const ClassFactoryEntry*)
{
    void* memory = AllocateBehaviour(uint32_t(sizeof(T)), uint32_t(alignof(T)), desc);
    return memory ? new (memory) T(node) : nullptr;
}
