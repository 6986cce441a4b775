// Audio-effect emitters: an effect instance on a bus, on while the listener is in range.
#include "behaviours/CFBehaviourAudioEffectEmitter.h"

#include <cmath>
#include <cstring>

#include "app/CFMode.h"
#include "app/SoundEventPlayer.h"
#include "kernel/services/qkLog.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// A value kept as the signed byte it is truncated to.
float SignedByte(float v)
{
    // The negated comparison also sends NaN to -128. For example, 200.7 gives 127 and -3.9
    // truncates toward zero to -3.
    if (!(v > -128.0f))
        return -128.0f;
    if (v > 127.0f)
        return 127.0f;
    return std::trunc(v);
}
} // namespace

CFBehaviourAudioEffectEmitter::CFBehaviourAudioEffectEmitter(CFWorldNode* n)
    : CFBehaviour(n, BK_AUDIO_EFFECT_EMITTER)
{
    SetPhaseFlags(NODE_UPDATE | NODE_ENTER_SCENE, NODE_UPDATE | NODE_ENTER_SCENE);
}

void CFBehaviourAudioEffectEmitter::Load(TokenStream* s)
{
    // The token order is fixed: effect name, bus name, variant, flag, value, radius, an ignored
    // token, three groups, and the last value.
    char text[257];
    s->ReadToken(text, sizeof(text));
    effectHash = qkStrCrc32(text);
    s->ReadToken(text, sizeof(text));
    busHash = qkStrCrc32(text);
    variant = s->ReadInt();
    enabledFlag = s->ReadInt();
    value = s->ReadFloat();
    radius = s->ReadFloat();
    s->ReadToken(text, sizeof(text)); // read and dropped
    for (Group& g : groups)
    {
        g.enable = s->ReadInt();
        g.values[0] = SignedByte(s->ReadFloat());
        g.values[1] = SignedByte(s->ReadFloat());
    }
    lastValue = SignedByte(s->ReadFloat());
    // loadState 2 marks the stream as failed, so this message is logged only once per stream.
    if (s->Failed() && s->loadState != 2)
    {
        qkLog("audio effect emitter: record of %08x cannot be read\n", effectHash);
        s->loadState = 2;
    }
}

void CFBehaviourAudioEffectEmitter::InitialiseStage(CFMode_World* world, int32_t stage)
{
    // Runs only at stage 0 and only off the legacy audio path, before the base stage.
    if (stage == 0 && !IsLegacyAudio())
        if (SoundEventPlayer* player = GetSoundEventPlayer())
        {
            definition = player->FindEffectDefinition(effectHash);
            // A known definition gives an instance built from it. Otherwise the instance is
            // created by name hash and variant.
            instance = definition ? player->CreateEffectInstance(definition, 3)
                                  : player->CreateEffectInstanceByName(effectHash, variant);
            bus = player->FindBus(busHash);
            if (!bus)
                bus = player->FindBusByName("master");
            Transform* t = node && node->data ? node->CommittedTransform() : nullptr;
            // The position is captured once here, so the emitter does not follow a node that moves
            // later.
            position = t ? t->position : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        }
    CFBehaviour::InitialiseStage(world, stage);
}

void CFBehaviourAudioEffectEmitter::RestartStage(int32_t)
{
    // Update does nothing until this arms the emitter. The delay skips exactly one update.
    armed = true;
    delay = 1;
}

bool CFBehaviourAudioEffectEmitter::IsInRange()
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    Vec4 listener;
    if (!player || !player->GetListener(&listener))
        return false;
    const float dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
    // The distance is a strict 3D Euclidean one. A listener exactly 200 away with radius 200 is
    // out of range.
    return std::sqrt(dx * dx + dy * dy + dz * dz) < radius;
}

void CFBehaviourAudioEffectEmitter::Start()
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    // playing becomes true only after the effect was actually enabled.
    if (!player || !bus || !instance)
        return;
    player->EnableEffect(bus, instance, true);
    playing = true;
}

void CFBehaviourAudioEffectEmitter::Stop()
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    // playing always ends false, even when the player could not be asked.
    if (!playing || !player || !bus || !instance)
    {
        playing = false;
        return;
    }
    player->EnableEffect(bus, instance, false);
    playing = false;
}

void CFBehaviourAudioEffectEmitter::Update()
{
    if (!armed || IsLegacyAudio())
        return;
    if (delay > 0)
    {
        --delay;
        return;
    }
    // Start and Stop fire only on a change of state, not every frame.
    const bool inRange = IsInRange();
    if (playing && !inRange)
        Stop();
    else if (!playing && inRange)
        Start();
}

void CFBehaviourAudioEffectEmitter::OnEnabledChanged(int32_t)
{
    SoundEventPlayer* player = GetSoundEventPlayer();
    if (!player || !bus || !instance || IsLegacyAudio())
        return;
    // The argument is ignored and the node's state flags decide. The next Update's range check can
    // reverse this.
    const bool enabled = node && node->data && (node->StateFlags() & NODE_STATE_ENABLED);
    player->EnableEffect(bus, instance, enabled);
    playing = enabled;
}

void CFBehaviourAudioEffectEmitter::ShutdownStage(int32_t stage)
{
    if (stage == 0)
        Stop();
}

void CFBehaviourAudioEffectEmitter::SetDormant(int32_t dormant)
{
    if (dormant)
        Stop();
}

void CFBehaviourAudioEffectEmitter::LeaveScene()
{
    Stop();
}

void CFBehaviourAudioEffectEmitter::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                           const AllocDesc* desc)
{
    // Only the loaded fields are copied. The instance, bus, position and playing state stay with
    // the original, so the copy builds its own at stage 0.
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    if (!target || target == this || !target->IsA(ClassNameHash()))
        return;
    auto* copy = static_cast<CFBehaviourAudioEffectEmitter*>(target);
    copy->effectHash = effectHash;
    copy->busHash = busHash;
    copy->variant = variant;
    copy->enabledFlag = enabledFlag;
    copy->value = value;
    copy->radius = radius;
    for (int i = 0; i < 3; ++i)
        copy->groups[i] = groups[i];
    copy->lastValue = lastValue;
}

ClassFactoryEntry* RegisterAudioEffectEmitterBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourAudioEffectEmitter",
                                  uint32_t(sizeof(CFBehaviourAudioEffectEmitter)),
                                  uint32_t(alignof(CFBehaviourAudioEffectEmitter)), 0,
                                  CreateBehaviourOf<CFBehaviourAudioEffectEmitter>);
}
