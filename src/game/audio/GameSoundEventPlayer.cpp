// korvo's sound event player over the audio layer: definitions from loaded samples and bank patches,
// voices on the layer's voices, the ended voices reported to the emitters once a frame.
#include "game/audio/GameSoundEventPlayer.h"

#include <algorithm>

#include "app/CFMode.h"
#include "audio/qAudio.h"
#include "audio/qSoundBank.h"
#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFPackageHandler.h"
#include "world/Transform.h"

namespace
{
constexpr int kSepBankPriority = 4;        // the priority the world gives its sound packages
constexpr float kSepDefaultInner = 100.0f; // a placed sound without distances of its own
constexpr float kSepDefaultOuter = 200.0f;

// The current language's record, else the one of no language (sounds are mostly unlocalised).
QkResourceRecord* SepFindResource(uint32_t key, int type)
{
    QkResourceRecord* r = qkFindResourceCurrentLanguage(key, type);
    return r ? r : qkFindResource(key, type, 0);
}

SoundSample* SepSample(uint32_t key)
{
    return static_cast<SoundSample*>(SepFindResource(key, QK_RES_SAMPLE));
}

SoundBankPatch* SepPatch(uint32_t key)
{
    return static_cast<SoundBankPatch*>(SepFindResource(key, QK_RES_SOUNDPATCH_OLD));
}

// A voice's 0-1 level as the layer's 0-255.
int SepLayerVolume(float volume)
{
    // Clamped, then rounded to the nearest step: 0.5 gives 128, 1.0 gives 255, and a negative
    // level gives 0.
    return int(std::clamp(volume, 0.0f, 1.0f) * 255.0f + 0.5f);
}
} // namespace

// The per-voice vectors are sized to the base class's voice list, so voice i, its VoiceAudio and
// its record slot share index i; each VoiceAudio knows its player and index so TrackVoice can find
// its voice from the slot's address alone.
GameSoundEventPlayer::GameSoundEventPlayer() : SoundEventPlayer(kVoiceCount)
{
    m_audio.resize(voices.size());
    m_ownRecords.resize(voices.size());
    for (size_t i = 0; i < m_audio.size(); ++i)
    {
        m_audio[i].player = this;
        m_audio[i].index = int32_t(i);
    }
    // The one bus's hash, which FindBus compares against.
    m_master.hash = qkNameHash("master");
}

GameSoundEventPlayer::~GameSoundEventPlayer()
{
    // Only playing voices hold layer audio; it is stopped before the VoiceAudio slots, whose
    // addresses the layer was given as callback arguments, are destroyed.
    for (size_t i = 0; i < voices.size(); ++i)
        if (voices[i].playing)
            ReleaseAudio(m_audio[i]);
    // Releases the packages OpenBank loaded with this player as their owner.
    if (CFPackageHandler* handler = CFPackageHandler::Instance())
        handler->ReleaseOwner(this);
}

void* GameSoundEventPlayer::OpenBank(const char* name)
{
    CFPackageHandler* handler = CFPackageHandler::Instance();
    if (!handler || !name || !name[0])
        return nullptr;
    return handler->LoadPackage(name, kSepBankPriority, this);
}

bool GameSoundEventPlayer::GetListener(Vec4* position)
{
    // False for a null out pointer or when the layer reports no listener position.
    return position && qGetListenerPosition(position) != 0;
}

const SoundDefinition* GameSoundEventPlayer::FindDefinition(uint32_t key)
{
    // A key counts only while its sample or patch is found now; the record made for it stays in
    // the map, but once the data is gone this answers null again.
    if (!key || (!SepSample(key) && !SepPatch(key)))
        return nullptr;
    // operator[] inserts an empty pointer on a key's first lookup, which the next line fills.
    std::unique_ptr<SoundDefinition>& d = m_definitions[key];
    if (!d)
        d = std::make_unique<SoundDefinition>(SoundDefinition{key});
    return d.get(); // one record per key: emitters of the same sound compare them
}

void GameSoundEventPlayer::PlaySound(const SoundPlayRecord* request, uint32_t key, float volume, const char*)
{
    const SoundDefinition* definition = FindDefinition(key);
    if (!definition)
        return;
    // StartVoice takes the first voice not playing: its record slot holds the copy of the request.
    auto free = std::find_if(voices.begin(), voices.end(), [](const SoundVoice& v) { return !v.playing; });
    if (free == voices.end())
        return;
    // The free voice's index picks the record slot, so the copy lasts while that voice plays and
    // is overwritten only when the voice is taken again.
    SoundPlayRecord& copy = m_ownRecords[size_t(free - voices.begin())];
    // A null request plays with a default record.
    copy = request ? *request : SoundPlayRecord{};
    copy.emitter = nullptr; // a fire-and-forget sound belongs to no emitter
    // Its node may go before the sound ends: it plays where the node stands now.
    Vec4 place{};
    if (copy.transform)
    {
        place = copy.transform->position;
        copy.transform = nullptr;
        // place lives in this call's frame; m_pendingPlace is cleared right after StartVoice, so
        // StartVoiceAudio reads it only during this start.
        m_pendingPlace = &place;
    }
    // The 2D and ambient actions give their byte levels 0-255 as floats, "faPlaySound" its own 0-1.
    StartVoice(definition, nullptr, &copy, volume > 1.0f ? volume / 255.0f : volume);
    m_pendingPlace = nullptr;
}

void GameSoundEventPlayer::StopKey(uint32_t key, float fadeSeconds)
{
    // Stops every playing voice of the key; seconds become milliseconds, e.g. 0.5 s gives 500 ms,
    // though StopVoiceAudio does not use the fade.
    for (SoundVoice& v : voices)
        if (v.playing && v.definition && v.definition->key == key)
            StopVoice(v.handle, fadeSeconds * 1000.0f);
}

SoundEffectInstance* GameSoundEventPlayer::CreateEffectInstance(SoundEffectDefinition*, int32_t)
{
    return nullptr; // FindEffectDefinition never answers one
}

SoundEffectInstance* GameSoundEventPlayer::CreateEffectInstanceByName(uint32_t nameHash, int32_t variant)
{
    // Each call makes a new instance that m_effects owns until the player is destroyed; the
    // unique_ptrs keep its address fixed as the vector grows.
    m_effects.push_back(std::make_unique<SoundEffectInstance>(SoundEffectInstance{nameHash, variant, false}));
    return m_effects.back().get();
}

SoundBus* GameSoundEventPlayer::FindBus(uint32_t hash)
{
    // Only the hash of "master" answers the bus; every other hash answers null.
    return hash == m_master.hash ? &m_master : nullptr;
}

SoundBus* GameSoundEventPlayer::FindBusByName(const char* name)
{
    return name ? FindBus(qkNameHash(name)) : nullptr;
}

void GameSoundEventPlayer::EnableEffect(SoundBus* bus, SoundEffectInstance* instance, bool enable)
{
    // Only the instance's switch changes; the bus is checked just for being non-null.
    if (bus && instance)
        instance->enabled = enable;
}

void GameSoundEventPlayer::Update()
{
    // Polls each playing voice; its layer voice and patch key are cleared before the reports, so a
    // later ReleaseAudio on this slot has nothing left to stop.
    for (size_t i = 0; i < voices.size(); ++i)
    {
        SoundVoice& v = voices[i];
        if (!v.playing || !AudioEnded(m_audio[i]))
            continue;
        // Copied first so both reports name the same voice even if the first report changes v.
        const SoundVoiceHandle handle = v.handle;
        m_audio[i].layerVoice = -1;
        m_audio[i].patchKey = 0;
        ReportVoiceEvent(SoundVoiceEvent::Stopped, handle);
        ReportVoiceEvent(SoundVoiceEvent::Freed, handle);
    }
}

bool GameSoundEventPlayer::StartVoiceAudio(SoundVoice& voice)
{
    // The voice's index comes from its address, so the voice must be an element of voices.
    VoiceAudio& audio = m_audio[size_t(&voice - voices.data())];
    // Reset first so a failed start leaves the slot looking ended: AudioEnded answers true with
    // neither a layer voice nor a patch key.
    audio.layerVoice = -1;
    audio.layerStart = 0;
    audio.patchKey = 0;
    if (!voice.definition)
        return false;
    const uint32_t key = voice.definition->key;
    const SoundPlayRecord* record = voice.parameters;
    const Transform* transform = record ? record->transform : nullptr;
    float inner = record ? record->innerDistance : 0.0f;
    float outer = record ? record->outerDistance : 0.0f;
    // Unusable distances fall back to 100 and 200: inner 50 with outer 30 fails outer < inner, and
    // an outer of 0 fails too.
    if (inner < 0.0f || outer <= 0.0f || outer < inner)
    {
        inner = kSepDefaultInner;
        outer = kSepDefaultOuter;
    }
    const int volume = SepLayerVolume(voice.volume);
    // The slot's address is the argument TrackVoice gets back from the layer.
    const auto argument = reinterpret_cast<uintptr_t>(&audio);
    const Vec4* place = m_pendingPlace;
    // Samples are tried before patches; a record's transform is followed as it moves, a PlaySound
    // place stays fixed, and with neither the sound plays unplaced.
    if (SoundSample* sample = SepSample(key))
    {
        if (transform)
            audio.layerVoice = qPlaySample3DTrackedOnFreeVoice(sample, &transform->position, volume, 0, 0,
                                                               TrackVoice, argument, inner, outer);
        else if (place)
            audio.layerVoice = qPlaySample3DOnFreeVoice(sample, place, volume, 0, 0, inner, outer);
        else
            audio.layerVoice = qPlaySampleOnFreeVoice(sample, volume, 0, 0, 0);
        if (audio.layerVoice < 0)
        {
            audio.layerVoice = -1; // -2: too far away to be heard
            return false;
        }
        // The start count lets AudioEnded notice when the layer has given this voice to another
        // sound.
        audio.layerStart = qGetVoiceStartCount(audio.layerVoice);
    }
    else if (SoundBankPatch* patch = SepPatch(key))
    {
        if (transform)
            audio.patchKey = qStartPatch3DTracked(patch, &transform->position, volume, 0, 0, TrackVoice,
                                                  argument, inner, outer);
        else if (place)
            audio.patchKey = qStartPatch3D(patch, place, volume, 0, 0, inner, outer);
        else
            audio.patchKey = qStartPatch(patch, volume, 0, 0, 0, nullptr, nullptr);
        // A patch key of 0 means the patch did not start.
        if (!audio.patchKey)
            return false;
    }
    else
        return false;
    // The start time VoicePlayTimeAudio measures from.
    audio.startMs = qAudioNowMs();
    return true;
}

void GameSoundEventPlayer::StopVoiceAudio(SoundVoice& voice, float)
{
    ReleaseAudio(m_audio[size_t(&voice - voices.data())]); // the layer has no fades: the voice stops now
}

void GameSoundEventPlayer::PauseVoiceAudio(SoundVoice& voice, bool pause)
{
    const VoiceAudio& audio = m_audio[size_t(&voice - voices.data())];
    // The sample is paused only while its layer voice is still this sound's; an ended sample falls
    // to the patch branch, where its zero patch key does nothing.
    if (audio.layerVoice >= 0 && !AudioEnded(audio))
        qPauseSample(audio.layerVoice, pause ? 1 : 0);
    else if (audio.patchKey)
        qPauseSounds(audio.patchKey, pause ? 1 : 0);
}

void GameSoundEventPlayer::SetVoiceVolumeAudio(SoundVoice& voice, float volume)
{
    const VoiceAudio& audio = m_audio[size_t(&voice - voices.data())];
    // The same choice as pausing, with the 0-1 level turned into the layer's 0-255.
    if (audio.layerVoice >= 0 && !AudioEnded(audio))
        qSetVoiceVolume(audio.layerVoice, SepLayerVolume(volume));
    else if (audio.patchKey)
        qSetSoundVolume(audio.patchKey, SepLayerVolume(volume));
}

float GameSoundEventPlayer::VoicePlayTimeAudio(const SoundVoice& voice)
{
    const VoiceAudio& audio = m_audio[size_t(&voice - voices.data())];
    // Zero when the voice is not playing or holds no layer sound; otherwise the clock time since
    // the start, paused time included: started at 1000 ms and now 3500 ms gives 2.5 s.
    if (!voice.playing || (audio.layerVoice < 0 && !audio.patchKey))
        return 0.0f;
    return float((qAudioNowMs() - audio.startMs) / 1000.0);
}

void GameSoundEventPlayer::TrackVoice(Vec4* position, int, uintptr_t argument)
{
    // The argument is the VoiceAudio address StartVoiceAudio handed to the layer.
    const auto* audio = reinterpret_cast<const VoiceAudio*>(argument);
    if (!audio || !position)
        return;
    // When the voice no longer plays or has no transform, *position is left as the layer passed
    // it.
    const SoundVoice& v = audio->player->voices[size_t(audio->index)];
    // A re-pointed voice follows its new record's transform.
    if (v.playing && v.parameters && v.parameters->transform)
        *position = v.parameters->transform->position;
}

bool GameSoundEventPlayer::AudioEnded(const VoiceAudio& audio) const
{
    // Ended when the layer voice is idle or its start count moved on: 7 at this sound's start and
    // 8 now means another sound took the voice.
    if (audio.layerVoice >= 0)
        return qGetVoiceState(audio.layerVoice) == 0 ||
               qGetVoiceStartCount(audio.layerVoice) != audio.layerStart;
    if (audio.patchKey)
        return qGetSoundState(audio.patchKey) == 0;
    // A slot holding no sound counts as ended.
    return true;
}

void GameSoundEventPlayer::ReleaseAudio(VoiceAudio& audio)
{
    // Stops the sample only while the layer voice is still this sound's, then clears both fields
    // so a second release does nothing.
    if (audio.layerVoice >= 0 && !AudioEnded(audio))
        qStopSample(audio.layerVoice);
    else if (audio.patchKey)
        qStopSounds(audio.patchKey);
    audio.layerVoice = -1;
    audio.patchKey = 0;
}

// ---- korvo's installation ----

namespace
{
GameSoundEventPlayer* g_gamePlayer = nullptr;
// The hook that was installed before, kept so the chain still runs.
void (*g_sepPreviousServiceAudio)(uint32_t) = nullptr;

void SepServiceAudio(uint32_t clockMs)
{
    // The earlier hook runs first, then the player's Update, once per audio service call.
    if (g_sepPreviousServiceAudio)
        g_sepPreviousServiceAudio(clockMs);
    if (g_gamePlayer)
        g_gamePlayer->Update();
}
} // namespace

void PrepareGameSoundEventPlayer()
{
    // The layer runs for the event player only when the legacy sound path is off.
    qSetAudioForEventPlayer(IsLegacyAudio() ? 0 : 1);
}

void InstallGameSoundEventPlayer()
{
    // With the legacy path on nothing is installed, and a second call does nothing.
    if (IsLegacyAudio() || g_gamePlayer)
        return;
    g_gamePlayer = new GameSoundEventPlayer();
    SetSoundEventPlayer(g_gamePlayer);
    KernelServiceHooks services = qkGetServiceHooks();
    g_sepPreviousServiceAudio = services.serviceAudio;
    services.serviceAudio = SepServiceAudio;
    qkSetServiceHooks(services);
}

void RemoveGameSoundEventPlayer()
{
    if (g_gamePlayer)
    {
        KernelServiceHooks services = qkGetServiceHooks();
        // The previous hook is restored only while this one is still installed; a hook chained on
        // top of it is left in place.
        if (services.serviceAudio == SepServiceAudio)
        {
            services.serviceAudio = g_sepPreviousServiceAudio;
            qkSetServiceHooks(services);
        }
        // The base's player is cleared before the deletion, so it no longer names the deleted
        // player.
        SetSoundEventPlayer(nullptr);
        delete g_gamePlayer;
        g_gamePlayer = nullptr;
        g_sepPreviousServiceAudio = nullptr;
    }
    // Runs with or without a player, turning the layer's event-player mode off.
    qSetAudioForEventPlayer(0);
}
