// Anim-tree actor: requests to the instance, the queue before binding, and tracks saved across unbinds.
#include "runtime/resourcesystem/CFActorAnimResource.h"

#include <algorithm>
#include <atomic>

#include "actor/qActorAnimate.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "app/managers/DisplayManager.h"
#include "runtime/resourcesystem/ActorTracks_local.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "kernel/services/qkLog.h"

namespace
{
// Read only when an anim-tree actor is constructed; changing it later does not add or remove
// existing actors' clip players.
std::atomic<bool> g_animationPlayerMode{false};
// The 2^20 fixed-point scale between requested speed and the rate handed to the instance, divided
// by each animation's key rate.
constexpr float kKeyScale = 1048576.0f;
constexpr float kFrameSeconds = 1.0f / 60.0f;

float KeyRate(const uint8_t* anim)
{
    return anim ? float(qaI32(anim, QA_ANIM_KEY_RATE)) : 0.0f;
}

// Handed to the instance with the actor as user; it always answers 0 and ignores the instance
// argument.
int ActorTrackEvent(int event, ActorInstance*, const uint8_t* anim, void* user)
{
    if (user)
        static_cast<CFActorAnimResource*>(user)->OnTrackEvent(event, anim);
    return 0;
}
} // namespace

void ActorSetAnimationPlayerMode(bool on)
{
    g_animationPlayerMode = on;
}

bool ActorAnimationPlayerMode()
{
    return g_animationPlayerMode.load();
}

CFActorAnimResource::CFActorAnimResource(uint32_t package, uint32_t nameHash, uint32_t trackCount,
                                         uint32_t flags1, uint32_t flags2)
    : CFActorResource(package, nameHash, trackCount, flags1, flags2)
{
    m_flags2 |= ACTOR2_ANIMATED;
    m_animKind = 0;
    if (ActorAnimationPlayerMode())
        m_clipPlayer = std::make_unique<AnimClipPlayer>(nullptr);
    // Without the queue flag the capacity stays 0, so requests made before binding are refused
    // rather than queued.
    if (m_flags1 & ACTOR_QUEUE_REQUESTS)
    {
        m_queueCapacity = trackCount;
        m_queue.reserve(trackCount);
    }
    // Links anim data of this actor's own name, shared, at construction; clones have the flag
    // cleared and skip it.
    if (m_flags2 & ACTOR2_LINK_ANIM_DATA)
        SetAnimData(package, nameHash, true);
}

CFActorResource* CFActorAnimResource::MakeClone() const
{
    // Of flags1 only the queue flag passes on, and flags2 loses the anim-data link, so the clone
    // does no anim-data lookup of its own when built.
    return new CFActorAnimResource(m_package, m_nameHash, m_trackCount, m_flags1 & ACTOR_QUEUE_REQUESTS,
                                   m_flags2 & ~ACTOR2_LINK_ANIM_DATA);
}

CFResource* CFActorAnimResource::Clone(CFResource* target)
{
    CFResource* out = CFActorResource::Clone(target);
    // The base may answer this actor itself; only a distinct anim actor takes the defaults.
    if (auto* t = dynamic_cast<CFActorAnimResource*>(out); t && t != this)
    {
        t->m_defaultAnim = m_defaultAnim;
        t->m_defaultBlend = m_defaultBlend;
        if (m_animKind == 0) // only the anim-tree actor's clones take over its animation state
            t->CopyAnimationState(this);
    }
    return out;
}

int CFActorAnimResource::CopyAnimationState(const CFActorAnimResource* other)
{
    // Level-of-detail counts must agree before anything is copied.
    if (!other || other == this || other->m_lodCount != m_lodCount)
        return 0;
    if (m_flags1 & ACTOR_QUEUE_REQUESTS)
    {
        // The queue is copied only up to this actor's capacity: five queued requests into capacity
        // 3 keep the first three.
        m_queue.clear();
        for (const ActorAnimRequest& r : other->m_queue)
            if (m_queue.size() < m_queueCapacity)
                m_queue.push_back(r);
    }
    const ActorInstance* from = other->m_instance;
    // Missing instances or slots still answer 1, with only the queue copied.
    if (!from || !from->slots || !m_instance || !m_instance->slots)
        return 1;
    // Each track's animation found again by name through this actor's own animations.
    auto* data = dynamic_cast<const CFAnimDataResource*>(m_animSource);
    const ActorModel* source = data ? data->m_animSet : nullptr;
    // Slots pair by index up to the smaller slot count; a track whose animation cannot be found by
    // name leaves this actor's slot as it was.
    for (uint32_t i = 0; i < from->slotCount && i < m_instance->slotCount; ++i)
    {
        const AnimSlot& track = from->slots[i];
        AnimSlot& mine = m_instance->slots[i];
        if (!track.inUse || !track.anim)
            continue;
        const uint32_t name = qaU32(track.anim, QA_ANIM_NAME_HASH);
        const uint8_t* anim = actortracks::AnimByName(source, name);
        if (!anim)
            anim = actortracks::AnimByName(m_instance->model, name);
        if (!anim)
            continue;
        // The whole slot is copied first so key, speed and weight carry over, then the animation
        // and callback are replaced.
        mine = track;
        mine.anim = anim;
        mine.callback = track.callback ? ActorTrackEvent : nullptr; // events come to this actor
        mine.user = track.callback ? this : nullptr;
    }
    return 1;
}

void CFActorAnimResource::OnDependencyLoaded(CFResource* resource, int unloading)
{
    if (!resource)
        return;
    if (resource != m_animSource)
    {
        // Further anim data: its animations go with it, and it widens the bounds while loaded.
        if (auto* data = dynamic_cast<CFAnimDataResource*>(resource))
        {
            if (unloading)
                DropAnimationsOf(data);
            else
                RefreshAnimBounds();
        }
        return;
    }
    if (unloading)
        DetachAnimSource();
    else
        AttachAnimSource();
}

bool CFActorAnimResource::CurrentTrack(const uint8_t** anim, int32_t* key) const
{
    if (!m_instance || !m_instance->slots || m_instance->currentSlot >= m_instance->slotCount)
        return false;
    const AnimSlot& slot = m_instance->slots[m_instance->currentSlot];
    if (!slot.inUse || !slot.anim)
        return false;
    *anim = slot.anim;
    *key = slot.time;
    return true;
}

void CFActorAnimResource::OnTrackEvent(int event, const uint8_t* anim)
{
    // Only the first requester of this animation is told; a null target stands for the actor
    // itself.
    for (const Requester& r : m_requesters)
        if (r.anim == anim && r.callback)
        {
            r.callback(r.target ? r.target : this, event, anim);
            break;
        }
    // The end hook sees every event, not only the end.
    if (m_endHook)
        m_endHook(this, event, anim);
    // Only event 0 falls back, and only when OnAnimationEvent answers 0; the fallback uses the
    // fixed default blend, not m_defaultBlend.
    if (event != 0 || OnAnimationEvent(event, anim))
        return;
    m_flags1 &= ~ACTOR_PLAYING;
    PlayDefault(true, ACTOR_DEFAULT_BLEND, 0);
}

CFActorAnimResource::~CFActorAnimResource() = default;

int CFActorAnimResource::PlayOnInstance(const uint8_t* anim, uint32_t instanceFlags, float rate, int32_t startKey,
                                        float blend, int blendKind, uint16_t extraFlags)
{
    if (!m_instance)
        return 0;
    // Fade is a per-frame fraction: blend 0.12 gives (1/60)/0.12, about 0.139; a cut (kind 1) or
    // non-positive blend gives 0.
    const float fade = blendKind == 1 || blend <= 0 ? 0.0f : kFrameSeconds / blend;
    return qActorPlayAnim(m_instance, instanceFlags, anim, rate, startKey, fade, uint16_t(extraFlags), ActorTrackEvent,
                          this, 0);
}

void CFActorAnimResource::CollectPlayingTracks(std::vector<ActorPlayingTrack>* out) const
{
    if (!m_instance || !m_instance->slots)
        return;
    for (uint32_t i = 0; i < m_instance->slotCount; ++i)
    {
        const AnimSlot& slot = m_instance->slots[i];
        // Mode 2 marks a repeating slot and 1 any other; the rate is the slot's converted speed,
        // and out is appended to, not cleared.
        if (slot.inUse && slot.anim)
            out->push_back({slot.anim, slot.time, (slot.flags & QA_SF_REPEAT) ? 2u : 1u, slot.speed});
    }
}

void CFActorAnimResource::StopAnimation()
{
    if (m_clipPlayer)
        m_clipPlayer->Stop();
    else if (m_instance)
        qActorStopSlots(m_instance, 0);
}

bool CFActorAnimResource::AdvancePlayer(float seconds)
{
    if (!m_clipPlayer)
        return false;
    // The three calls run in this order each step; false tells the caller that no clip player
    // advanced.
    m_clipPlayer->Advance(seconds);
    m_clipPlayer->Evaluate();
    m_clipPlayer->Finish();
    return true;
}

int CFActorAnimResource::PlayAnimation(const uint8_t* anim, uint32_t mode, uint32_t flags, float blend,
                                       float speed, float startFraction, CFResource* target)
{
    ActorAnimRequest r;
    r.anim = anim;
    r.mode = mode;
    r.flags = flags;
    r.blend = blend;
    r.speed = speed;
    // The start fraction travels as weight; startKey stays -1 so Play derives the key from it.
    r.weight = startFraction;
    r.target = target;
    return PlayRequest(r);
}

int CFActorAnimResource::PlayRequest(const ActorAnimRequest& r)
{
    const uint32_t flags = r.flags;
    if (HasInstance())
        return Play(r);
    if (!(m_flags1 & ACTOR_QUEUE_REQUESTS))
        return 0;
    // A replacing request empties the queue first, so it fits whenever capacity is at least 1;
    // appends fail once capacity is reached.
    if (!(flags & ACTOR_ANIM_APPEND))
        m_queue.clear();
    if (m_queue.size() >= m_queueCapacity)
    {
        qkLogPrint(7, 0, 0, "CFActorAnimResource::PlayAnimation: request queue full (%u)\n", m_queueCapacity);
        return 0;
    }
    m_queue.push_back(r);
    return 1;
}

int CFActorAnimResource::Play(const ActorAnimRequest& r)
{
    if (!r.anim)
        return 0;
    // Mode 1 (once) maps to instance flags 1, mode 2 (loop) to 17, anything else to 0.
    const uint32_t instanceFlags = r.mode == 1 ? 1u : r.mode == 2 ? 17u : 0u;
    // Blend grows with the level of detail: 0.12 at LOD 2 becomes 0.36, while 0.5 at LOD 2 reaches
    // 1.5 and becomes 0, a cut.
    float blend = r.blend * float(m_currentLod + 1);
    if (blend > 1.0f)
        blend = 0.0f;
    // Kind 1 is chosen when ACTOR_EVERY_FRAME is set or blend is 0, and PlayOnInstance then uses
    // no fade.
    const int blendKind = (m_flags1 & ACTOR_EVERY_FRAME) || blend == 0.0f ? 1 : 2;
    const int32_t s = qaI32(r.anim, QA_ANIM_START), e = qaI32(r.anim, QA_ANIM_END);
    const float keyRate = KeyRate(r.anim);
    int32_t start = r.startKey;
    const uint8_t* currentAnim = nullptr;
    int32_t currentKey = 0;
    if (start < 0 && (r.flags & ACTOR_ANIM_CARRY_PHASE) && keyRate > 0 && CurrentTrack(&currentAnim, &currentKey))
    {
        // The running animation's phase carried over, less the frame the instance is about to advance.
        const int32_t cs = qaI32(currentAnim, QA_ANIM_START), ce = qaI32(currentAnim, QA_ANIM_END);
        const float phase = ce != cs ? float(currentKey - cs) / float(ce - cs) : 0.0f;
        // Example: current 0 to 100 at key 50 gives phase 0.5, so a new 0 to 200 starts near 100,
        // less FrameDeltaTime's worth of keys at this key rate.
        start = s + int32_t(phase * float(e - s) - FrameDeltaTime * kKeyScale / keyRate);
    }
    else if (start < 0)
    {
        // An explicit fraction wins, then a negative speed starts at the end; otherwise -1 is
        // passed on unchanged.
        if (r.weight > 0)
            start = s + int32_t(r.weight * float(e - s));
        else if (r.speed < 0)
            start = e;
        else
            start = -1;
    }
    // Replacing requests stop everything and forget earlier requesters; appends keep both.
    if (!(r.flags & ACTOR_ANIM_APPEND))
    {
        StopAnimation();
        m_requesters.clear();
    }
    m_requesters.push_back({r.anim, r.target, r.callback});
    m_flags1 |= ACTOR_PLAYING;
    m_frameCounter = 99;
    m_lastAnim = r.anim;
    m_lastSpeed = r.speed;
    // With a clip player the request goes there in mode 3 with the unconverted speed and always
    // answers 1.
    if (m_clipPlayer)
    {
        AnimClipRequest request;
        request.anim = r.anim;
        request.mode = ACTOR_PLAYER_REQUEST_MODE;
        request.flags = r.flags;
        request.blend = blend;
        request.speed = r.speed;
        request.startKey = start;
        m_clipPlayer->Play(request);
        return 1;
    }
    // Example: speed 1 at key rate 524288 gives rate 2; any non-negative answer from the instance
    // counts as played.
    const float rate = keyRate > 0 ? r.speed * kKeyScale / keyRate : r.speed;
    return PlayOnInstance(r.anim, instanceFlags, rate, start, blend, blendKind,
                          uint16_t((r.flags & ACTOR_ANIM_FLAG_20) ? 0x20 : 0)) >= 0
               ? 1
               : 0;
}

int CFActorAnimResource::PlayDefault(bool useGivenBlend, float blend, uint32_t flags)
{
    if (!m_defaultAnim)
        return 0;
    // Loops (mode 2) at speed 1 from the start, with no requester target.
    return PlayAnimation(m_defaultAnim, 2, flags, useGivenBlend ? blend : m_defaultBlend, 1.0f, 0.0f, nullptr);
}

void CFActorAnimResource::AttachAnimSource()
{
    // Without an instance the queue stays as it is for a later attach.
    if (!HasInstance())
        return;
    m_flags1 |= ACTOR_ANIM_TREE;
    std::vector<ActorAnimRequest> queued;
    // Swapping leaves the member empty afterwards even when a replayed request fails.
    queued.swap(m_queue);
    bool first = true;
    for (ActorAnimRequest r : queued)
    {
        if (first)
            r.flags &= ~ACTOR_ANIM_APPEND; // the first replaces whatever plays
        first = false;
        Play(r);
    }
    if (m_clipPlayer)
        m_clipPlayer->Attach(m_instance, m_defaultAnim);
    // The default or last animation starts only when nothing was queued and nothing plays; the
    // last one keeps its speed.
    if (queued.empty() && !(m_flags1 & ACTOR_PLAYING))
    {
        if (m_defaultAnim)
            PlayDefault(false, 0, 0);
        else if (m_lastAnim)
            PlayAnimation(m_lastAnim, 2, 0, m_defaultBlend, m_lastSpeed, 0.0f, nullptr);
    }
    m_flags1 |= ACTOR_DIRTY_A | ACTOR_DIRTY_B;
    m_flags1 &= ~(ACTOR_SKIP_FRAME | ACTOR_SKIP_B);
}

void CFActorAnimResource::DetachAnimSource()
{
    std::vector<ActorPlayingTrack> tracks;
    CollectPlayingTracks(&tracks);
    for (const ActorPlayingTrack& t : tracks)
    {
        // The limit is the larger of capacity and the track count, counting requests already
        // queued, so tracks are saved even with capacity 0.
        if (m_queue.size() >= std::max<uint32_t>(m_queueCapacity, uint32_t(tracks.size())))
            break;
        ActorAnimRequest r;
        r.anim = t.anim;
        r.startKey = t.key;
        r.mode = t.mode;
        r.flags = ACTOR_ANIM_APPEND;
        // Inverts Play's conversion: rate 2 at key rate 524288 gives speed 1.
        r.speed = KeyRate(t.anim) > 0 ? KeyRate(t.anim) * t.rate / kKeyScale : t.rate;
        m_queue.push_back(r);
    }
    // Tracks keep playing on the instance; only the anim-tree flag is cleared.
    m_flags1 &= ~ACTOR_ANIM_TREE;
}

void CFActorAnimResource::SetMeshAnimSource(uint32_t meshHash, uint32_t sourceHash, const uint8_t* defaultAnim,
                                           int lod)
{
    ResourceManager* manager = ResourceManager::Instance();
    CFResource* source =
        manager ? manager->Find(sourceHash, RES_TYPE_ACTOR, m_package, RES_FIND_SHARED_ONLY) : nullptr;
    // The detach saves what plays and the attach replays it with the new source; an actor naming
    // itself or not found skips all of it.
    if (source && source != this)
    {
        DetachAnimSource();
        SetAnimSource(source);
        SetDefaultAnimation(defaultAnim);
        AttachAnimSource();
    }
    // The mesh changes in every case.
    SetMesh(meshHash, lod);
}
