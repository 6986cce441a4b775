// The running world's frame: the engine-wide active-sector mask, the actor and animation preparation
// lists, and the seams through which the frame reaches condition and script behaviours. Main thread,
// except the preparation callbacks, which run on the engine task pool's workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class CFBehaviour;
class CFMode_World;
class Sector;

// ---- the active-sector mask ----
// Rebuilt by the running world each frame: bit i (word i / 32) is set when the i-th sector of the list
// has flag 0x10. Shared by every world; valid until the next world rebuilds it.
void RebuildActiveSectorMask(CFMode_World* world);
bool IsSectorBitSet(int32_t index);
uint32_t ActiveSectorMaskWord(int32_t word); // 0 beyond the words built
int32_t ActiveSectorMaskWordCount();

// A sector may run its passes: it lacks 0x800 (active only when loaded) or its package is loaded.
bool SectorMayRun(Sector* sector);

// ---- preparation lists ----
constexpr uint32_t kActorQueued = 0x800000;

// An actor that the frame prepares (the animation layer's actors take this shape).
class FrameActor
{
  public:
    virtual ~FrameActor() = default;
    // Runs on a worker for list A, on the main thread for list B.
    virtual void Prepare(int32_t a, int32_t b) = 0;
    virtual void RunArgument(void* argument, int32_t a, int32_t b)
    {
        (void)argument;
        (void)a;
        (void)b;
    }
    // Copies the owner's transform into the animation record and sets 0x4000.
    virtual void SyncTransform(int32_t a, int32_t b)
    {
        (void)a;
        (void)b;
        actorFlags.fetch_or(0x4000);
    }
    std::atomic<uint32_t> actorFlags{0};
    uint16_t requestWord = 0; // the animation record's request word
};

// A behaviour whose animation is evaluated this frame.
class FrameAnimation
{
  public:
    virtual ~FrameAnimation() = default;
    // The three run on a worker, in this order.
    virtual void Evaluate() {}
    virtual void Blend() {}
    virtual void Finish() {}
    // Main thread, afterwards; false when there is no actor.
    virtual bool EvaluateActorTree() { return false; }
};

struct FrameActorWithArgument
{
    FrameActor* actor;
    void* argument;
};

// The lists a world keeps for the frame's preparation passes.
struct WorldFrameLists
{
    std::vector<FrameActor*> listA;                 // prepared in parallel
    std::vector<FrameActorWithArgument> listB;      // prepared on the main thread
    std::vector<FrameAnimation*> animationList;     // evaluated this frame
};

// Appends an actor to list A and marks it queued; false when it was queued already.
bool QueueActorForPrep(WorldFrameLists& lists, FrameActor* actor);
// Removes every entry of list A equal to the actor, the others keeping their order; answers how many.
int32_t RemoveActorFromPrep(WorldFrameLists& lists, const FrameActor* actor);
// The frame actor of a prop behaviour (kind 28) through the installed reader, or null.
FrameActor* PropFrameActor(CFBehaviour* prop);

// ---- seams to the behaviour layer ----
// Runs a condition behaviour (kind 8) when its activity word is not 0 and its group key equals key.
using ConditionRunner = void (*)(CFBehaviour* condition, uint32_t key);
void SetConditionRunner(ConditionRunner runner); // null: conditions run nothing
ConditionRunner GetConditionRunner();

// The per-sector script pass's operations on a script behaviour (kind 33).
struct ScriptPassOps
{
    int32_t (*contextState)(CFBehaviour* script); // 3: suspended, resume it
    void (*resume)(CFBehaviour* script);
    bool (*update)(CFBehaviour* script);   // true: it joins the completion batch
    void (*complete)(CFBehaviour* script); // the batch's completion, in order
};
// With ops installed the world runs its scripts sector by sector; without, the world script pass runs.
void SetScriptPassOps(const ScriptPassOps* ops);
const ScriptPassOps* GetScriptPassOps();
constexpr int32_t kScriptBatch = 40;

// The actor of a prop behaviour (kind 28), or null; installed by the behaviour layer.
using PropActorReader = FrameActor* (*)(CFBehaviour* prop);
void SetPropActorReader(PropActorReader reader);

// The camera of a camera behaviour (kind 5), or null; installed by the behaviour layer.
class CFCamera;
using CameraBehaviourReader = CFCamera* (*)(CFBehaviour* camera);
void SetCameraBehaviourReader(CameraBehaviourReader reader);
CFCamera* CameraOfBehaviour(CFBehaviour* camera);

// Per-frame work of other layers that the frame calls at its place (null: nothing).
using WorldFrameHook = void (*)(CFMode_World* world);
// Attachment stores update their nodes' attachments (after the late passes).
void SetAttachmentUpdateHook(WorldFrameHook hook);
// The end-of-world-render hook (after every Render).
void SetEndOfWorldRenderHook(WorldFrameHook hook);
// Called first as a world is deleted, while its sectors and nodes still stand (scripts drop its responses).
void SetWorldDeletedHook(WorldFrameHook hook);
void RunWorldDeletedHook(CFMode_World* world);

// Where the listening camera's matrix goes (null: the audio layer's qSetListenerMatrix).
struct Matrix44;
using ListenerSink = void (*)(const Matrix44* cameraToWorld);
void SetListenerSink(ListenerSink sink);

// The scripting layer's world pass (SetWorldScriptPass), when the per-sector operations are absent.
void RunInstalledWorldScriptPass(CFMode_World* world, float frameSeconds);

// The task pools the frame uses.
constexpr uint32_t kEngineTaskPool = 0;
constexpr uint32_t kVisibilityPool = 2;
constexpr uint32_t kAnimationTaskPool = 5;
constexpr int32_t kUpdateBatch = 100;
void RunEndOfWorldRenderHook(CFMode_World* world);
// The prop actors of the draw list's live items, last to first, joined to list A.
struct DrawList;
void CollectActorsOfDrawList(CFMode_World* world, DrawList* list);
