// Audio-stream emitters over the sound manager's positional emitters.
#include "behaviours/CFBehaviourAudioStreamEmitter.h"

#include <cstring>

#include "app/managers/SoundManager.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// Index i of streamFlags sets or clears kStreamFlagBits[i] on the stream every frame.
constexpr uint32_t kStreamFlagBits[4] = {0x20, 0x40, 0x10, 0x80};
constexpr uint32_t kStreamLevel = 0x4; // level every frame
constexpr uint32_t kStreamPan = 0x8;   // pan every frame
} // namespace

CFBehaviourAudioStreamEmitter::CFBehaviourAudioStreamEmitter(CFWorldNode* n)
    : CFBehaviour(n, BK_AUDIO_STREAM_EMITTER)
{
    SetPhaseFlags(NODE_UPDATE, NODE_UPDATE);
}

CFBehaviourAudioStreamEmitter::~CFBehaviourAudioStreamEmitter()
{
    StopStream();
}

void CFBehaviourAudioStreamEmitter::Load(TokenStream* s)
{
    // Stored as 0 to 255 and scaled: 255 gives 1.0, and 128 gives about 0.502.
    volume = float(s->ReadInt()) / 255.0f;
    mode = s->ReadInt();
    for (float& v : values)
        v = s->ReadFloat();
    char name[65];
    s->ReadToken(name, sizeof(name));
    // An empty name hashes to 0, which Update treats as no stream to start.
    streamHash = name[0] ? qkNameHash(name) : 0;
    s->ReadToken(name, sizeof(name));
    bankHash = name[0] ? qkNameHash(name) : 0;
    placement = s->ReadInt();
    for (uint8_t& f : streamFlags)
        f = s->ReadByte();
    if (s->Failed() && s->loadState != 2)
    {
        qkLog("audio stream emitter: record of %08x cannot be read\n", streamHash);
        s->loadState = 2;
    }
}

void CFBehaviourAudioStreamEmitter::StopStream()
{
    // Safe to repeat: the pointer is cleared even without a sound manager.
    if (!stream)
        return;
    if (SoundManager* m = GetSoundManager())
        m->RemoveEmitter(stream);
    stream = nullptr;
}

void CFBehaviourAudioStreamEmitter::ShutdownStage(int32_t stage)
{
    if (stage == 0)
        StopStream();
}

void CFBehaviourAudioStreamEmitter::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                           const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || target == this || !target->IsA(ClassNameHash()))
        return;
    auto* copy = static_cast<CFBehaviourAudioStreamEmitter*>(target);
    copy->volume = volume;
    copy->mode = mode;
    std::memcpy(copy->values, values, sizeof(values));
    copy->streamHash = streamHash;
    copy->bankHash = bankHash;
    copy->placement = placement;
    std::memcpy(copy->streamFlags, streamFlags, sizeof(streamFlags));
}

void CFBehaviourAudioStreamEmitter::OnEnabledChanged(int32_t enabled)
{
    // Update overwrites this every frame from the node's state flags.
    if (stream)
        stream->enabled = enabled != 0;
}

void CFBehaviourAudioStreamEmitter::SetVolume(float v)
{
    // Kept in volume so Update keeps applying the same level.
    volume = v;
    if (stream)
        stream->volume = v;
}

void CFBehaviourAudioStreamEmitter::Update()
{
    // The emitter starts lazily and needs both hashes. A failed start leaves stream null, so the
    // next frame tries again.
    if (!stream && streamHash && bankHash)
    {
        SoundManager* m = GetSoundManager();
        Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
        if (m)
            stream =
                m->StartEmitter(t ? &t->position : nullptr, streamHash, bankHash, mode, values[0], values[1]);
        if (!stream)
            return; // tried again next frame
    }
    if (!stream)
        return;
    // Enabled state, volume and flags are pushed every frame, overriding anything set on the
    // stream elsewhere.
    stream->enabled = node && node->data && (node->StateFlags() & NODE_STATE_ENABLED);
    stream->volume = volume;
    stream->secondVolume = 1.0f;
    for (int i = 0; i < 4; ++i)
        stream->flags =
            streamFlags[i] ? (stream->flags | kStreamFlagBits[i]) : (stream->flags & ~kStreamFlagBits[i]);
    // Placement 0 or 1 sets level only, 2 or 3 sets level and pan, and any other value clears
    // both. For example, placement 2 adds 0x4 | 0x8.
    if (placement == 0 || placement == 1)
        stream->flags = (stream->flags | kStreamLevel) & ~kStreamPan;
    else if (placement == 2 || placement == 3)
        stream->flags |= kStreamLevel | kStreamPan;
    else
        stream->flags &= ~(kStreamLevel | kStreamPan);
}

ClassFactoryEntry* RegisterAudioStreamEmitterBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourAudioStreamEmitter",
                                  uint32_t(sizeof(CFBehaviourAudioStreamEmitter)),
                                  uint32_t(alignof(CFBehaviourAudioStreamEmitter)), 0,
                                  CreateBehaviourOf<CFBehaviourAudioStreamEmitter>);
}
