// Sound emitters: the world-file record, the legacy sound and the event player's voice, duck groups,
// voice sharing, following the listener and the per-frame decisions.
#include "behaviours/CFBehaviourSoundEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/CFMode.h"
#include "app/contexts/CFSoundContext.h"
#include "behaviours/CFBehaviourCondition.h"
#include "behaviours/CFBehaviourSpline.h"
#include "kernel/services/qkLog.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// The emitters' shared lock: the list and the voice fields the player's events change.
std::mutex& EmitterLock()
{
    // A function-local static, so the lock exists before the first emitter uses it, whatever the
    // order of static initialisation.
    static std::mutex lock;
    return lock;
}
// Holds emitters on the event-player path. InitialiseEvent adds them and Unlist removes them, and
// ShareVoice and OnVoiceEvent read the list under the lock.
std::vector<CFBehaviourSoundEmitter*> g_emitters;
// Counts the emitters alive now. The destructor that brings it to zero removes the voice callback.
int32_t g_liveEmitters = 0;
bool g_callbackRegistered = false;

// Length of the xyz part; w is ignored.
float Length(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Takes the first behaviour of the kind only if it is really this class, so another class sharing
// the kind gives null. GroupOf and SplineOf work the same way.
CFBehaviourSoundEmitter* EmitterOf(CFWorldNode* node)
{
    CFBehaviour* b = node ? node->FirstBehaviourOfKind(BK_SOUND_EMITTER) : nullptr;
    return b && b->IsA(CFBehaviourSoundEmitter::ClassNameHash()) ? static_cast<CFBehaviourSoundEmitter*>(b)
                                                                 : nullptr;
}

CFBehaviourGroup* GroupOf(CFWorldNode* node)
{
    CFBehaviour* b = node ? node->FirstBehaviourOfKind(BK_GROUP) : nullptr;
    return b && b->IsA(CFBehaviourGroup::ClassNameHash()) ? static_cast<CFBehaviourGroup*>(b) : nullptr;
}

CFBehaviourSpline* SplineOf(CFWorldNode* node)
{
    CFBehaviour* b = node ? node->FirstBehaviourOfKind(BK_SPLINE) : nullptr;
    return b && b->IsA(CFBehaviourSpline::ClassNameHash()) ? static_cast<CFBehaviourSpline*>(b) : nullptr;
}
} // namespace

CFBehaviourSoundEmitter::CFBehaviourSoundEmitter(CFWorldNode* n) : CFBehaviour(n, BK_SOUND_EMITTER)
{
    // The update and enter-scene phases are on from the start, but Update still does nothing until
    // RestartStage sets the restart flag.
    SetPhaseFlags(NODE_UPDATE | NODE_ENTER_SCENE, NODE_UPDATE | NODE_ENTER_SCENE);
    std::lock_guard<std::mutex> hold(EmitterLock());
    ++g_liveEmitters;
    // With the event player present, the first emitter constructed installs the callback and
    // empties any list left at that point. On legacy audio no callback is installed.
    if (!g_callbackRegistered && !IsLegacyAudio())
        if (SoundEventPlayer* player = GetSoundEventPlayer())
        {
            player->SetVoiceEventCallback(OnVoiceEvent);
            g_callbackRegistered = true;
            g_emitters.clear();
        }
}

CFBehaviourSoundEmitter::~CFBehaviourSoundEmitter()
{
    // A legacy sound is released; otherwise a live voice is stopped with no fade.
    if (legacySound)
        ReleaseLegacySound();
    else if (SoundEventPlayer* player = GetSoundEventPlayer(); player && voice.Valid())
        player->StopVoice(voice, 0.0f);
    Unlist();
    std::lock_guard<std::mutex> hold(EmitterLock());
    // The last emitter to go removes the callback, so the player holds none once no emitter is
    // left.
    if (--g_liveEmitters == 0 && g_callbackRegistered)
    {
        if (SoundEventPlayer* player = GetSoundEventPlayer())
            player->SetVoiceEventCallback(nullptr);
        g_callbackRegistered = false;
    }
}

void CFBehaviourSoundEmitter::Load(TokenStream* stream)
{
    // Fields are read strictly in record order, and the whole record is judged once at the end.
    soundFlags = uint32_t(stream->ReadInt());
    volume = stream->ReadFloat();
    secondValue = stream->ReadFloat();
    innerDistance = stream->ReadFloat();
    outerDistance = stream->ReadFloat();
    delayMin = stream->ReadFloat();
    delayMax = stream->ReadFloat();
    legacyPair[0] = stream->ReadFloat();
    legacyPair[1] = stream->ReadFloat();
    allowedPlays = stream->ReadInt();
    char name[257];
    stream->ReadToken(name, sizeof(name));
    // A non-empty name token is hashed. An empty token, or a name that hashes to zero, falls back
    // to a hex hash read next.
    nameHash = name[0] ? qkNameHash(name) : 0;
    if (!nameHash)
        nameHash = stream->ReadHex();
    placement = stream->ReadInt();
    // Each boolean field sets or clears one flag bit. Runtime bits such as playing or paused keep
    // their values.
    flags = stream->ReadInt() ? (flags | SOUND_EMITTER_LOOPING) : (flags & ~SOUND_EMITTER_LOOPING);
    triggerMode = stream->ReadInt();
    fadeIn = stream->ReadFloat();
    fadeOut = stream->ReadFloat();
    const uint32_t countTime = stream->ReadInt() ? uint32_t(SOUND_EMITTER_COUNT_TIME) : 0u;
    const uint32_t share = stream->ReadInt() ? uint32_t(SOUND_EMITTER_SHARE_VOICE) : 0u;
    const uint32_t on = stream->ReadInt() ? uint32_t(SOUND_EMITTER_ON) : 0u;
    flags = (flags & ~(SOUND_EMITTER_COUNT_TIME | SOUND_EMITTER_SHARE_VOICE | SOUND_EMITTER_ON)) | countTime |
            share | on;
    for (float& c : cone)
        c = stream->ReadFloat();
    duckGroupHash = stream->ReadHex();
    // The duck level is read in decibels and stored as a power ratio: -10 gives 0.1, -3 about 0.5,
    // and 0 gives 1.
    duckFactor = std::pow(10.0f, stream->ReadFloat() / 10.0f);
    flags = stream->ReadInt() ? (flags | SOUND_EMITTER_FOLLOW) : (flags & ~SOUND_EMITTER_FOLLOW);
    roomMode = stream->ReadInt();
    roomGroupHash = stream->ReadHex();
    pathHash = stream->ReadHex();
    followFactor = stream->ReadFloat();
    // A read failure is logged and stops the world. A stream already stopped is not logged again.
    if (stream->Failed() && stream->loadState != 2)
    {
        qkLog("sound emitter: record of %08x cannot be read\n", nameHash);
        stream->loadState = 2;
    }
}

Vec4 CFBehaviourSoundEmitter::NodePosition() const
{
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    return t ? t->position : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

void CFBehaviourSoundEmitter::PlaceNode(const Vec4& p)
{
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    if (!t)
        return;
    t->SetPosition(p); // marks the transform changed (0x800)
}

void CFBehaviourSoundEmitter::InitialiseStage(CFMode_World* w, int32_t stage)
{
    // Sound setup happens only at stage 0, which picks the legacy or event path once. Every stage
    // still reaches the base class.
    if (stage == 0)
    {
        world = w;
        if (IsLegacyAudio())
            InitialiseLegacy();
        else
            InitialiseEvent();
    }
    CFBehaviour::InitialiseStage(w, stage);
}

void CFBehaviourSoundEmitter::InitialiseLegacy()
{
    CFSoundContext* context = world ? world->soundContext : nullptr;
    // Returns early with no context, no sound name, or a sound already made, so repeated calls
    // from Update never make a second sound.
    if (!context || !nameHash || legacySound)
        return;
    Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
    legacySound = context->PlaySound3D(-1, nameHash, t ? &t->position : nullptr, soundFlags);
    if (!legacySound)
        return;
    ContextSound* s = legacySound;
    s->SetDistances(innerDistance, outerDistance);
    s->flags |= soundFlags;
    s->delayMin = delayMin;
    s->delayMax = delayMax;
    s->playCount = allowedPlays;
    s->SetCone(legacyPair[0], legacyPair[1]);
    if (flags & SOUND_EMITTER_LOOPING)
        s->flags |= kEmitterSoundLooping;
    const Vec4* follow = t ? &t->position : nullptr;
    // Placement 0 tracks the node and 1 tracks it with a cone. Placement 2 follows without the
    // tracked bit, and 3 uses a cone without tracking. Any other value makes the sound
    // non-positional.
    switch (placement)
    {
    case 0:
        s->flags |= kEmitterSoundTracked;
        s->SetTransform(follow);
        break;
    case 1:
        s->flags |= kEmitterSoundCone | kEmitterSoundTracked;
        s->SetTransform(follow);
        break;
    case 2:
        s->SetTransform(follow);
        break;
    case 3:
        s->flags |= kEmitterSoundCone;
        s->SetTransform(follow);
        break;
    default: // 4, and any value outside the range: no position
        s->flags &= ~(CONTEXT_SOUND_POSITIONAL | kEmitterSoundCone);
        s->follow = nullptr;
        break;
    }
    // Without a committed transform the sound is made non-positional, whatever the placement.
    if (!follow)
        s->flags &= ~CONTEXT_SOUND_POSITIONAL;
    // The sound starts at once only when the node is enabled and the listener is in range.
    // Otherwise OnEnabledChanged or Update can start it later.
    if (node && node->data && (node->StateFlags() & NODE_STATE_ENABLED) && CanPlay())
    {
        context->StartSound(s);
        flags |= SOUND_EMITTER_PLAYING;
    }
}

void CFBehaviourSoundEmitter::InitialiseEvent()
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    definition = player ? player->FindDefinition(nameHash) : nullptr;
    if (definition)
    {
        float inner = innerDistance, outer = outerDistance;
        // A negative distance in the record means the definition's own value is used. Inner -1
        // with outer 50 takes the definition's inner and keeps 50; if the definition gives none,
        // the negatives stay.
        if ((innerDistance < 0.0f || outerDistance < 0.0f) &&
            player->DefinitionDistances(definition, &inner, &outer))
        {
            if (innerDistance < 0.0f)
                innerDistance = inner;
            if (outerDistance < 0.0f)
                outerDistance = outer;
        }
    }
    // The play record is rebuilt from scratch each time, with the settings, fades in milliseconds
    // (0.5 s gives 500) and the node's transform.
    record = SoundPlayRecord{};
    record.innerDistance = innerDistance;
    record.outerDistance = outerDistance;
    record.delayMin = delayMin;
    record.delayMax = delayMax;
    std::memcpy(record.cone, cone, sizeof(cone));
    record.fadeInMs = fadeIn * 1000.0f;
    record.fadeOutMs = fadeOut * 1000.0f;
    record.transform = node && node->data ? node->CommittedTransform() : nullptr;
    record.emitter = this;
    nodePosition = NodePosition();
    {
        std::lock_guard<std::mutex> hold(EmitterLock());
        // The listed flag stops a second initialisation from adding the emitter twice.
        if (!listed)
        {
            g_emitters.push_back(this);
            listed = true;
        }
    }
    // Duck groups, rooms and paths are looked up by name in the world now. Nodes not yet in the
    // world are simply not found.
    ResolveDuckGroup();
    ResolveRoomsAndPaths();
}

void CFBehaviourSoundEmitter::ResolveDuckGroup()
{
    // The member list is rebuilt from empty on every call, so no member from an earlier resolve
    // remains.
    duckCount = 0;
    std::fill(std::begin(duckMembers), std::end(duckMembers), nullptr);
    CFWorldNode* target =
        world && duckGroupHash ? world->FindNode(duckGroupHash, nullptr, nullptr, 0) : nullptr;
    if (!target)
        return;
    // A group target contributes each member node that carries an emitter. A plain node
    // contributes its own emitter, if it has one.
    if (CFBehaviourGroup* group = GroupOf(target))
    {
        for (int32_t i = 0; i < group->memberCount; ++i)
        {
            CFBehaviourSoundEmitter* member = EmitterOf(group->Member(i));
            if (!member)
                continue;
            // Past the cap, the overflow is logged once and the remaining members are passed over.
            if (duckCount == kSoundEmitterDuckMembers)
            {
                qkLog("sound emitter: duck group %08x has more than %d emitters; the rest are passed over\n",
                      duckGroupHash, kSoundEmitterDuckMembers);
                break;
            }
            duckMembers[duckCount++] = member;
        }
    }
    else if (CFBehaviourSoundEmitter* single = EmitterOf(target))
        duckMembers[duckCount++] = single;
}

void CFBehaviourSoundEmitter::ResolveRoomsAndPaths()
{
    // Both lists and the chosen path are reset before the lookup. With no world, they stay empty.
    rooms.clear();
    paths.clear();
    currentPath = -1;
    if (!world)
        return;
    // Rooms come from members of the named group that carry a room behaviour; members without one
    // are passed over.
    if (CFWorldNode* rg = roomGroupHash ? world->FindNode(roomGroupHash, nullptr, nullptr, 0) : nullptr)
        if (CFBehaviourGroup* group = GroupOf(rg))
            for (int32_t i = 0; i < group->memberCount; ++i)
                if (CFWorldNode* member = group->Member(i))
                    if (CFBehaviour* room = member->FirstBehaviourOfKind(BK_ROOM))
                        rooms.push_back(room);
    if (CFWorldNode* pn = pathHash ? world->FindNode(pathHash, nullptr, nullptr, 0) : nullptr)
    {
        // A path name may name a single spline node, or a group whose member splines each become a
        // path.
        if (CFBehaviourSpline* spline = SplineOf(pn))
            paths.push_back(spline);
        else if (CFBehaviourGroup* group = GroupOf(pn))
            for (int32_t i = 0; i < group->memberCount; ++i)
                if (CFBehaviourSpline* s = SplineOf(group->Member(i)))
                    paths.push_back(s);
    }
}

void CFBehaviourSoundEmitter::RestartStage(int32_t)
{
    // Update acts only while this flag is set. With a delay of one, the first Update after a
    // restart only counts it down, so the work starts on the following frame.
    flags |= SOUND_EMITTER_RESTART;
    restartDelay = 1;
}

void CFBehaviourSoundEmitter::OnAddedToWorld(CFMode_World* w)
{
    // Only a legacy sound that no context owns yet is added, so a second call adds nothing.
    if (!IsLegacyAudio() || !legacySound || legacySound->owner)
        return;
    if (CFSoundContext* context = w ? w->soundContext : nullptr)
        context->AddSound(legacySound);
}

void CFBehaviourSoundEmitter::OnRemovedFromWorld(CFMode_World* w)
{
    if (!IsLegacyAudio() || !legacySound)
        return;
    CFSoundContext* context = w ? w->soundContext : nullptr;
    // The sound is removed only when this world's context owns it.
    if (context && legacySound->owner == context)
        context->RemoveSound(legacySound);
}

void CFBehaviourSoundEmitter::ReleaseLegacySound()
{
    ContextSound* s = legacySound;
    // The member is cleared before the sound is stopped and released, so the emitter no longer
    // points at the sound when it goes.
    legacySound = nullptr;
    if (s->owner)
    {
        s->owner->StopSound(s);
        s->owner->RemoveSound(s);
    }
    s->Release();
}

void CFBehaviourSoundEmitter::Unlist()
{
    // Does nothing for an emitter that is not listed, so each shutdown stage and the destructor
    // can all call it.
    std::lock_guard<std::mutex> hold(EmitterLock());
    if (!listed)
        return;
    g_emitters.erase(std::remove(g_emitters.begin(), g_emitters.end(), this), g_emitters.end());
    listed = false;
    // The list's storage is a block of the default heap: the last emitter gives it back, so none is
    // left live when the heap ends.
    if (g_emitters.empty())
        std::vector<CFBehaviourSoundEmitter*>().swap(g_emitters);
}

void CFBehaviourSoundEmitter::ShutdownStage(int32_t stage)
{
    if (stage == 0)
    {
        if (legacySound)
        {
            // The sound is stopped here only when the node is enabled and the sound has an owner.
            // ReleaseLegacySound also stops any owned sound before releasing it.
            if (node && node->data && (node->StateFlags() & NODE_STATE_ENABLED) && legacySound->owner)
                legacySound->owner->StopSound(legacySound);
            ReleaseLegacySound();
            flags &= ~SOUND_EMITTER_PLAYING;
        }
        else if (!IsLegacyAudio())
            StopNow();
    }
    // Unlisting runs at every stage; after the first time it finds nothing to do.
    Unlist();
}

void CFBehaviourSoundEmitter::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                     const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // A copy of the same class receives only settings. The sound, voice, play count, play time,
    // duck members, rooms and paths stay with this emitter.
    if (!target || target == this || !target->IsA(ClassNameHash()))
        return;
    auto* copy = static_cast<CFBehaviourSoundEmitter*>(target);
    copy->soundFlags = soundFlags;
    copy->volume = volume;
    copy->secondValue = secondValue;
    copy->innerDistance = innerDistance;
    copy->outerDistance = outerDistance;
    copy->delayMin = delayMin;
    copy->delayMax = delayMax;
    copy->legacyPair[0] = legacyPair[0];
    copy->legacyPair[1] = legacyPair[1];
    copy->allowedPlays = allowedPlays;
    copy->nameHash = nameHash;
    copy->placement = placement;
    copy->triggerMode = triggerMode;
    copy->fadeIn = fadeIn;
    copy->fadeOut = fadeOut;
    std::memcpy(copy->cone, cone, sizeof(cone));
    copy->duckGroupHash = duckGroupHash;
    copy->duckFactor = duckFactor;
    copy->roomMode = roomMode;
    copy->roomGroupHash = roomGroupHash;
    copy->pathHash = pathHash;
    copy->followFactor = followFactor;
    // Of the flags, only the bits loaded from the record are carried over. The copy's playing,
    // paused and restart bits keep their own values.
    const uint32_t kept = SOUND_EMITTER_LOOPING | SOUND_EMITTER_ON | SOUND_EMITTER_COUNT_TIME |
                          SOUND_EMITTER_SHARE_VOICE | SOUND_EMITTER_FOLLOW;
    copy->flags = (copy->flags & ~kept) | (flags & kept);
}

void CFBehaviourSoundEmitter::LegacyStart()
{
    if (!legacySound)
        return;
    // A negative fade is clamped to zero before the context starts the sound.
    legacySound->fadeIn = fadeIn > 0.0f ? fadeIn : 0.0f;
    if (legacySound->owner)
        legacySound->owner->StartSound(legacySound);
    // The playing flag is set even when no context owns the sound yet.
    flags |= SOUND_EMITTER_PLAYING;
}

void CFBehaviourSoundEmitter::LegacyStop()
{
    if (!legacySound)
        return;
    legacySound->fadeOut = fadeOut > 0.0f ? fadeOut : 0.0f;
    if (legacySound->owner)
        legacySound->owner->StopSound(legacySound);
    flags &= ~SOUND_EMITTER_PLAYING;
}

void CFBehaviourSoundEmitter::OnEnabledChanged(int32_t enabled)
{
    if (IsLegacyAudio())
    {
        if (enabled)
            LegacyStart();
        else
            LegacyStop();
        return;
    }
    // On the event path, disabling stops the voice rather than pausing it, because SetOn is called
    // with keepVoice false.
    SetOn(enabled != 0, false);
}

void CFBehaviourSoundEmitter::SetDormant(int32_t dormant)
{
    // Only a dormant emitter that is playing is stopped. Waking does nothing here.
    if (!dormant || !(flags & SOUND_EMITTER_PLAYING))
        return;
    LeaveScene();
}

void CFBehaviourSoundEmitter::LeaveScene()
{
    if (IsLegacyAudio())
        LegacyStop();
    else
        StopNow();
}

float CFBehaviourSoundEmitter::ListenerDistance() const
{
    return Length(listenerVector);
}

bool CFBehaviourSoundEmitter::CanPlay()
{
    // This also refreshes listenerVector, the node-minus-listener offset that ListenerDistance
    // returns. UpdateDuckMembers and ShareVoice read it after Update has called this.
    Vec4 listener;
    if (IsLegacyAudio())
    {
        CFSoundContext* context = world ? world->soundContext : nullptr;
        if (!context || !context->GetListener(&listener))
            return false;
    }
    else
    {
        SoundEventPlayer* player = GetSoundEventPlayer();
        if (!player || !player->GetListener(&listener))
            return false;
    }
    const Vec4 p = NodePosition();
    listenerVector = {p.x - listener.x, p.y - listener.y, p.z - listener.z, 0.0f};
    // Trigger mode 1 needs the listener's room and mode 2 its sector; other modes test only the
    // distance.
    if (triggerMode == 1 && !InListenerRoom())
        return false;
    if (triggerMode == 2 && !InListenerSector())
        return false;
    // The range is strict: with outer 50, a listener exactly 50 away cannot hear the sound, and a
    // negative outer distance never plays.
    return ListenerDistance() < outerDistance;
}

bool CFBehaviourSoundEmitter::InListenerRoom()
{
    CFBehaviour* mine = node && node->data ? node->GetRoom() : nullptr;
    CFBehaviour* current = world ? world->currentRoom : nullptr;
    // An unknown room on either side counts as the same room. Only two known, different rooms fail
    // the test.
    return !(mine && current && mine != current);
}

bool CFBehaviourSoundEmitter::InListenerSector()
{
    Sector* mine = node && node->data ? node->NodeSector() : nullptr;
    Sector* current = world ? world->environmentSector : nullptr;
    return !(mine && current && mine != current);
}

void CFBehaviourSoundEmitter::SetOn(bool on, bool keepVoice)
{
    if (on)
    {
        // Switching on from off resumes a paused voice or starts a new one. Switching on again
        // while already on changes nothing.
        if (!(flags & SOUND_EMITTER_ON))
        {
            if (flags & SOUND_EMITTER_PAUSED)
                Pause(false);
            else
                Play();
        }
        flags |= SOUND_EMITTER_ON;
        return;
    }
    // Switching off acts only if the emitter was on and playing. keepVoice pauses instead of
    // stopping, and duck members return to their own volumes either way.
    if ((flags & SOUND_EMITTER_ON) && (flags & SOUND_EMITTER_PLAYING))
    {
        if (keepVoice)
            Pause(true);
        else
            StopNow();
        ResetDuckMembers();
    }
    flags &= ~SOUND_EMITTER_ON;
}

void CFBehaviourSoundEmitter::Play()
{
    if (IsLegacyAudio())
    {
        LegacyStart();
        return;
    }
    SoundEventPlayer* player = GetSoundEventPlayer();
    if (!player || !definition)
        return;
    // The new handle replaces any earlier one. Only a valid voice sets the playing flag and counts
    // against allowedPlays.
    voice = player->Play(definition, volume, &record);
    if (voice.Valid())
    {
        flags |= SOUND_EMITTER_PLAYING;
        ++playCount;
    }
}

void CFBehaviourSoundEmitter::StopNow()
{
    if (IsLegacyAudio())
    {
        LegacyStop();
        playCount = 0;
        return;
    }
    if (SoundEventPlayer* player = GetSoundEventPlayer(); player && voice.Valid())
    {
        // With time counting on, the voice's play time is added to playTime before the stop.
        if (flags & SOUND_EMITTER_COUNT_TIME)
            playTime += player->VoicePlayTime(voice);
        player->StopVoice(voice, record.fadeOutMs);
    }
    flags &= ~SOUND_EMITTER_PLAYING;
    // Resetting the count makes allowedPlays limit the plays within each stretch in range, not
    // over the emitter's whole life.
    playCount = 0;
}

void CFBehaviourSoundEmitter::Pause(bool pause)
{
    if (IsLegacyAudio())
    {
        // A context sound has no pause of its own: it fades out and starts again.
        if (pause)
            LegacyStop();
        else
            LegacyStart();
    }
    else if (SoundEventPlayer* player = GetSoundEventPlayer(); player && voice.Valid())
        player->PauseVoice(voice, pause);
    // The paused bit follows the request even when there is no voice to pause.
    flags = pause ? (flags | SOUND_EMITTER_PAUSED) : (flags & ~SOUND_EMITTER_PAUSED);
}

void CFBehaviourSoundEmitter::UpdateDuckMembers()
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    if (!player)
        return;
    const float d = ListenerDistance();
    for (int32_t i = 0; i < duckCount; ++i)
    {
        CFBehaviourSoundEmitter* m = duckMembers[i];
        if (!m || !m->voice.Valid())
            continue;
        // The duck level follows the listener's distance. At or inside the inner distance, members
        // drop to duckFactor; beyond it, the level rises linearly to the member's volume at the
        // outer distance. With duckFactor 0.25, inner 10, outer 50, volume 1 and the listener at
        // 30, the level is 1 - 20 x 0.75 / 40 = 0.625.
        float level = duckFactor;
        if (d > innerDistance && outerDistance != innerDistance)
            level = m->volume - (outerDistance - d) * (1.0f - duckFactor) / (outerDistance - innerDistance);
        player->SetVoiceVolume(m->voice, level);
    }
}

void CFBehaviourSoundEmitter::ResetDuckMembers()
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    if (!player)
        return;
    // Members go back to their own loaded volume.
    for (int32_t i = 0; i < duckCount; ++i)
        if (CFBehaviourSoundEmitter* m = duckMembers[i]; m && m->voice.Valid())
            player->SetVoiceVolume(m->voice, m->volume);
}

bool CFBehaviourSoundEmitter::ShareVoice(SoundEventPlayer* player)
{
    CFBehaviourSoundEmitter* other = nullptr;
    {
        std::lock_guard<std::mutex> hold(EmitterLock());
        // Looks for another playing, sharing emitter with the same definition and takes the first
        // one found.
        for (CFBehaviourSoundEmitter* e : g_emitters)
            if (e != this && e->definition == definition && e->voice.Valid() &&
                (e->flags & SOUND_EMITTER_PLAYING) && (e->flags & SOUND_EMITTER_SHARE_VOICE))
            {
                other = e;
                break;
            }
    }
    // True means this emitter must not start its own voice. It is returned whenever a sharer
    // exists, even when the voice stays with the other emitter.
    if (!other)
        return false;
    // The emitter nearer the listener takes the voice.
    Vec4 listener;
    if (!player->GetListener(&listener))
        return true;
    const Vec4 p = other->NodePosition();
    const float otherDistance = Length({p.x - listener.x, p.y - listener.y, p.z - listener.z, 0.0f});
    // The voice moves only when the other emitter is strictly farther: with the other at 40 and
    // this one at 10 it moves, and at equal distances it stays. This emitter's distance comes from
    // CanPlay's listenerVector.
    if (!(otherDistance > ListenerDistance()))
        return true;
    // If the player refuses to repoint the voice, neither emitter changes.
    if (!player->RepointVoice(other->voice, &record))
        return true;
    // The handoff happens under the lock, so OnVoiceEvent never sees the handle halfway through
    // being moved.
    std::lock_guard<std::mutex> hold(EmitterLock());
    voice = other->voice;
    other->voice = SoundVoiceHandle{};
    other->flags &= ~SOUND_EMITTER_PLAYING;
    flags |= SOUND_EMITTER_PLAYING;
    return true;
}

bool CFBehaviourSoundEmitter::RoomTestPasses()
{
    // Mode 0 always passes. Mode 1 needs the node's own room to be the current room, and mode 2
    // needs the current room in the resolved list. Mode 3 and any other value fail, which sends
    // FollowListener to the paths.
    switch (roomMode)
    {
    case 0:
        return true;
    case 1:
    {
        CFBehaviour* mine = node && node->data ? node->GetRoom() : nullptr;
        return mine && world && mine == world->currentRoom;
    }
    case 2:
        return world && world->currentRoom &&
               std::find(rooms.begin(), rooms.end(), world->currentRoom) != rooms.end();
    default:
        return false;
    }
}

bool CFBehaviourSoundEmitter::GetEffectivePosition(const Vec4& listener, Vec4* out)
{
    const Vec4 own = NodePosition();
    *out = own;
    // Only room mode 3 with paths moves the point; otherwise the node's own position is the
    // answer.
    if (roomMode == 3 && !paths.empty())
    {
        float bestDistSq = -1.0f;
        for (size_t i = 0; i < paths.size(); ++i)
        {
            Vec4 on;
            // The search is limited to the outer distance, and a negative answer means no point on
            // that path is near enough.
            float maxDistSq = outerDistance * outerDistance;
            if (!paths[i] ||
                paths[i]->FindNearestParameter(&on, listener, false, &maxDistSq, 8, -1.0f) < 0.0f)
                continue;
            const float dx = on.x - listener.x, dy = on.y - listener.y, dz = on.z - listener.z;
            const float distSq = dx * dx + dy * dy + dz * dz;
            // The nearest point over all paths wins, and its index becomes currentPath.
            if (bestDistSq < 0.0f || distSq < bestDistSq)
            {
                bestDistSq = distSq;
                *out = on;
                currentPath = int32_t(i);
            }
        }
    }
    // Returns true when the chosen point is more than 100 units from the node, which tells
    // FollowListener to jump instead of easing.
    return Length({out->x - own.x, out->y - own.y, out->z - own.z, 0.0f}) > 100.0f;
}

void CFBehaviourSoundEmitter::FollowListener()
{
    // Without a player, the listener defaults to the node's own position.
    Vec4 listener = NodePosition();
    if (SoundEventPlayer* player = GetSoundEventPlayer())
        player->GetListener(&listener);
    // When the room test passes, the emitter is placed on the listener itself.
    if (RoomTestPasses())
    {
        currentPath = -1;
        PlaceNode(listener);
        return;
    }
    Vec4 target;
    if (GetEffectivePosition(listener, &target))
    {
        PlaceNode(target);
        return;
    }
    // Otherwise the node eases towards the target by followFactor each frame; a factor of 0.1
    // moving from 0 towards 50 lands at 5. With no path point found, the target is the node's own
    // position and the node stays put.
    const Vec4 p = NodePosition();
    PlaceNode({p.x + (target.x - p.x) * followFactor, p.y + (target.y - p.y) * followFactor,
               p.z + (target.z - p.z) * followFactor, 1.0f});
}

void CFBehaviourSoundEmitter::Update()
{
    // Nothing runs until RestartStage has set the restart flag and its one-frame delay has passed.
    if (!(flags & SOUND_EMITTER_RESTART))
        return;
    if (restartDelay > 0)
    {
        --restartDelay;
        return;
    }
    if (IsLegacyAudio())
    {
        if (!legacySound)
        {
            InitialiseLegacy(); // the world's sound packages may load after stage 0
            return;
        }
        // On the legacy path the sound stops when out of range and starts when in range and
        // switched on. Ducking, sharing and following belong to the event path only.
        const bool can = CanPlay();
        if ((flags & SOUND_EMITTER_PLAYING) && !can)
            LegacyStop();
        else if (!(flags & SOUND_EMITTER_PLAYING) && can && (flags & SOUND_EMITTER_ON))
            LegacyStart();
        return;
    }
    SoundEventPlayer* player = GetSoundEventPlayer();
    // The definition is looked up again each frame until the event player knows it.
    if (!definition)
    {
        definition = player ? player->FindDefinition(nameHash) : nullptr;
        if (!definition)
            return;
    }
    // Following runs even while the emitter is off, so its node keeps tracking the listener.
    if (flags & SOUND_EMITTER_FOLLOW)
        FollowListener();
    if (!(flags & SOUND_EMITTER_ON))
        return;
    const bool can = CanPlay();
    // A playing emitter in range ducks its group; out of range, it stops and restores the duck
    // members.
    if (flags & SOUND_EMITTER_PLAYING)
    {
        if (can)
            UpdateDuckMembers();
        else
        {
            StopNow();
            ResetDuckMembers();
        }
        return;
    }
    // Falling out of range while idle resets the play count, so the next entry into range allows
    // allowedPlays fresh plays.
    if (!can)
    {
        playCount = 0;
        return;
    }
    // An existing shared voice may be taken over instead of starting a new one.
    if ((flags & SOUND_EMITTER_SHARE_VOICE) && player && ShareVoice(player))
        return;
    // A negative allowedPlays means there is no limit.
    if (allowedPlays < 0 || playCount < allowedPlays)
        Play();
}

void CFBehaviourSoundEmitter::OnVoiceEvent(SoundVoiceEvent event, SoundVoiceHandle handle)
{
    // Called back by the player; the loop runs under the shared lock. Any event clears the playing
    // flag on the emitter holding the handle, and Freed also drops the handle and resets the play
    // count.
    std::lock_guard<std::mutex> hold(EmitterLock());
    for (CFBehaviourSoundEmitter* e : g_emitters)
    {
        // Only the first listed emitter holding the handle is updated.
        if (!(e->voice == handle))
            continue;
        e->flags &= ~SOUND_EMITTER_PLAYING;
        if (event == SoundVoiceEvent::Freed)
        {
            e->voice = SoundVoiceHandle{};
            e->playCount = 0;
        }
        return;
    }
}

std::vector<CFBehaviourSoundEmitter*> CFBehaviourSoundEmitter::ListedEmitters()
{
    std::lock_guard<std::mutex> hold(EmitterLock());
    // Returns a copy taken under the lock, so callers can iterate over it without holding the
    // lock.
    return g_emitters;
}

ClassFactoryEntry* RegisterSoundEmitterBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourSoundEmitter", uint32_t(sizeof(CFBehaviourSoundEmitter)),
                                  uint32_t(alignof(CFBehaviourSoundEmitter)), 0,
                                  CreateBehaviourOf<CFBehaviourSoundEmitter>);
}
