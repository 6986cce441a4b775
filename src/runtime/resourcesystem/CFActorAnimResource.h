// The anim-tree actor: plays animations on its model instance, queues requests made before the model is
// bound and replays them in order, and saves playing tracks while its animation source is away.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "actor/qAnimPlayers.h"
#include "runtime/resourcesystem/CFActorResource.h"

class CFAnimDataResource;

// Request flags.
enum : uint32_t
{
    ACTOR_ANIM_APPEND = 0x1,    // added to the queue / to what plays, instead of replacing it
    ACTOR_ANIM_CARRY_PHASE = 0x2,
    ACTOR_ANIM_FLAG_20 = 0x4,
};

constexpr float ACTOR_DEFAULT_BLEND = 0.12f;

// The global animation-player mode: anim-tree actors made while it is on get a clip player (allocation
// descriptor "animation"), which takes their play requests (mode 3) in place of the instance. Off at start.
void ActorSetAnimationPlayerMode(bool on);
bool ActorAnimationPlayerMode();
constexpr int ACTOR_PLAYER_REQUEST_MODE = 3;

// Told of a track's events (0 ended) for the resource that asked for it.
using ActorAnimEventFn = void (*)(CFResource* target, int event, const uint8_t* anim);

struct ActorAnimRequest
{
    const uint8_t* anim = nullptr; // the animation record {start key, end key, key rate, ...}
    int32_t startKey = -1;         // -1: from the fraction
    uint32_t mode = 0;             // 1 once, 2 loop
    uint32_t flags = 0;
    float speed = 1.0f;
    float weight = 0.0f;           // start fraction
    CFResource* target = nullptr;
    float blend = ACTOR_DEFAULT_BLEND;
    ActorAnimEventFn callback = nullptr; // the requester's; null: none
};

// A track as it plays on the instance.
struct ActorPlayingTrack
{
    const uint8_t* anim;
    int32_t key;
    uint32_t mode;
    float rate; // key units per frame as handed to the instance
};

class CFActorAnimResource : public CFActorResource
{
  public:
    CFActorAnimResource(uint32_t package, uint32_t nameHash, uint32_t trackCount, uint32_t flags1, uint32_t flags2);
    ~CFActorAnimResource() override;

    // Answers 1 when played or queued, 0 when refused.
    int PlayAnimation(const uint8_t* anim, uint32_t mode, uint32_t flags, float blend, float speed,
                      float startFraction, CFResource* target);
    int PlayRequest(const ActorAnimRequest& request);
    // A track's event from the instance: the requester's callback, then the actor's end hook; an ended
    // track (event 0) falls back to the default animation unless OnAnimationEvent keeps control.
    void OnTrackEvent(int event, const uint8_t* anim);
    // Answers non-zero to keep control of an ended track.
    virtual int OnAnimationEvent(int, const uint8_t*) { return 0; }
    void (*m_endHook)(CFActorAnimResource* actor, int event, const uint8_t* anim) = nullptr;
    // The linked animation source loading (attach) or unloading (detach).
    void OnDependencyLoaded(CFResource* resource, int unloading) override;
    // Copies the default animation and, for the anim-tree actor (animation kind 0), the animation state.
    CFResource* Clone(CFResource* target) override;
    // Takes over the animation state of another actor with as many levels of detail: its request queue
    // and each playing track's animation (found again by name through this actor's anim data, else its
    // model), key, speed and weight. 0 when the levels of detail differ.
    int CopyAnimationState(const CFActorAnimResource* other);
    // The instance's bounds: the model's box grown by the box of every loaded anim-data dependency.
    void RefreshAnimBounds();
    // Drops the tracks playing animations of that anim data (it is going away).
    void DropAnimationsOf(const CFAnimDataResource* data);
    int PlayDefault(bool useGivenBlend, float blend, uint32_t flags);
    virtual void StopAnimation();
    void SetDefaultAnimation(const uint8_t* anim) { m_defaultAnim = anim; }

    // The animation source bound (replays the queue) and going away (saves what plays into the queue).
    virtual void AttachAnimSource();
    virtual void DetachAnimSource();

    const std::vector<ActorAnimRequest>& Queue() const { return m_queue; }
    // The clip player made in the global animation-player mode; null otherwise.
    AnimClipPlayer* ClipPlayer() const { return m_clipPlayer.get(); }

    float m_defaultBlend = ACTOR_DEFAULT_BLEND;
    const uint8_t* m_defaultAnim = nullptr;
    const uint8_t* m_lastAnim = nullptr;
    float m_lastSpeed = 1.0f;

    // Links the shared actor of sourceHash in this actor's package as the animation source (detached
    // and attached again around the change) with its default animation, then puts meshHash in as LOD lod.
    // Without that actor only the mesh changes.
    void SetMeshAnimSource(uint32_t meshHash, uint32_t sourceHash, const uint8_t* defaultAnim, int lod);
    using CFActorResource::PlayOnInstance;

  protected:
    CFActorResource* MakeClone() const override;
    bool AdvancePlayer(float seconds) override;
    std::unique_ptr<AnimClipPlayer> m_clipPlayer;
    virtual bool HasInstance() const { return m_instance != nullptr; }
    // Hands a track to the instance; the instance flags are 1 (once) or 17 (loop).
    virtual int PlayOnInstance(const uint8_t* anim, uint32_t instanceFlags, float rate, int32_t startKey,
                               float blend, int blendKind, uint16_t extraFlags);
    virtual void CollectPlayingTracks(std::vector<ActorPlayingTrack>* out) const;
    // The animation the current track plays and its key; false when none plays.
    virtual bool CurrentTrack(const uint8_t** anim, int32_t* key) const;
    int Play(const ActorAnimRequest& request);

    struct Requester
    {
        const uint8_t* anim;
        CFResource* target;
        ActorAnimEventFn callback;
    };
    std::vector<Requester> m_requesters; // of the tracks asked for since the last replacing request

    std::vector<ActorAnimRequest> m_queue;
    uint32_t m_queueCapacity = 0;
};

// Plays through the model instance only, with no animation player. Its tracks follow the linked anim
// data: attaching moves tracks onto the anim data's animations of the same names, detaching puts the
// model's own animations back (a track with none of its own stops).
class CFActorPlaybackResource : public CFActorAnimResource
{
  public:
    CFActorPlaybackResource(uint32_t package, uint32_t nameHash, uint32_t trackCount, uint32_t flags1,
                            uint32_t flags2);
    void AttachAnimSource() override;
    void DetachAnimSource() override;

  protected:
    CFActorResource* MakeClone() const override;
    // The model whose animations the linked source offers, or null.
    virtual const ActorModel* SourceAnimations() const;
};

// The second-player actor (animation kind 2): its animation player is an anim-graph instance, made with the
// actor in every mode (allocation descriptor "animation"); the graph advances the actor each frame and is
// handed the model instance whenever the actor binds. Requests play on the instance.
class CFActorGraphResource : public CFActorAnimResource
{
  public:
    CFActorGraphResource(uint32_t package, uint32_t nameHash, uint32_t trackCount, uint32_t flags1,
                         uint32_t flags2);
    ~CFActorGraphResource() override;
    int OnBound() override;
    void Unload() override;
    AnimGraphDriver* GraphInstance() const { return m_graph.get(); }

  protected:
    CFActorResource* MakeClone() const override;
    bool AdvancePlayer(float seconds) override;
    std::unique_ptr<AnimGraphDriver> m_graph;
};
