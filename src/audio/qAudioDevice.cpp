// Audio device start-up and shut-down, the layer's settings, its units and the Sample resource.
#include "audio/qAudio_local.h"
#include "audio/qSoundBank.h"
#include "audio/qsAudioStream.h"

#include "kernel/qkByteOrder.h"
#include "kernel/qkKernel.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkPackage.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// This is the layer's single state, handed out through qAudio().
AudioState g_audio;
double (*g_clock)() = nullptr;
QAudioViewSource g_viewSource = nullptr;
plAudioDevice* (*g_factory)() = nullptr;
bool g_legacyOn = true;       // the "legacyaudio" option
bool g_forEventPlayer = false; // the sound event player plays through the layer

struct VolumeTable
{
    int32_t v[256];
    VolumeTable()
    {
        // Index 0 is the -10000 floor that qMillibelsToVolume tests against.
        v[0] = -10000;
        for (int i = 1; i <= 253; ++i)
            v[i] = int32_t(2000.0 * std::log10(double(i) / 255.0)); // truncated toward zero
        // Entries 254 and 255 are both set to 0, the same as full volume.
        v[254] = v[255] = 0;
    }
};
const VolumeTable kVolume;

struct PitchTable
{
    float v[49];
    PitchTable()
    {
        // Each entry is the frequency ratio of a semitone step from -24 to 24, stored at k + 24;
        // for example, 12 gives 2 and -12 gives 0.5.
        for (int k = -24; k <= 24; ++k)
            v[k + 24] = float(std::pow(2.0, double(k) / 12.0));
    }
};
const PitchTable kPitch;

double KernelClockMs()
{
    // The base is taken on the first call, so times count from then. A zero tick frequency answers
    // 0.
    static const uint64_t base = qkGetTicks();
    uint64_t frequency = qkGetTickFrequency();
    return frequency ? double(qkTicksDiff(base, qkGetTicks())) * 1000.0 / double(frequency) : 0.0;
}

void LogResult(const char* format, plAudioResult r)
{
    qkLog(format, plAudioResultText(r));
}

// Everything the start-up made, newest first.
void ReleaseDevice()
{
    AudioState& a = g_audio;
    if (a.device)
    {
        // Effects are released before the primary, and then the device is destroyed. The device
        // object itself is not deleted here; callers delete it.
        if (a.effectsObjects)
            a.device->ReleaseEffects();
        if (a.primary)
            a.device->ReleasePrimary();
        a.device->Destroy();
    }
    // All four flags are cleared even without a device, so the layer reads as not ready after any
    // failed start.
    a.effectsObjects = a.primary = a.effectsActive = a.deviceReady = false;
}

int StartSoundLayer(const KernelStartArgs* args)
{
    // Null start arguments give no flags, so the reverb device is not tried.
    qSetAudioStartFlags(args ? args->flags : 0);
    return qInitAudio();
}

void ServiceAudio(uint32_t clockMs)
{
    // Streams are serviced before sounds on each kernel audio tick.
    qsServiceAudioStreams();
    qUpdateSounds(clockMs);
}
} // namespace

AudioState& qAudio()
{
    return g_audio;
}

// ---- settings ----

void qSetLegacyAudio(int on)
{
    g_legacyOn = on != 0;
    // The layer is enabled when either switch is on, recomputed from both on every change.
    g_audio.enabled = g_legacyOn || g_forEventPlayer;
}

void qSetAudioForEventPlayer(int on)
{
    g_forEventPlayer = on != 0;
    g_audio.enabled = g_legacyOn || g_forEventPlayer;
}

int qSoundPoolSize(int limit)
{
    // Start-up hands a limit of 0 over when the legacy path is off, meaning no pools are needed;
    // the event player still plays bank patches through this layer, so it gets the default pools.
    if (limit == 0 && !g_legacyOn && g_forEventPlayer)
        return 128;
    // Negative limits become 0; all other limits pass through unchanged.
    return limit < 0 ? 0 : limit;
}

int qIsAudioEnabled()
{
    return g_audio.enabled ? 1 : 0;
}

void qSetAudioBackend(plAudioBackend backend)
{
    g_audio.backend = backend;
}

void qSetAudioDeviceFactory(plAudioDevice* (*factory)())
{
    g_factory = factory;
}

void qSetAudioStartFlags(uint32_t flags)
{
    g_audio.startFlags = flags;
}

void qSetAudioClock(double (*msNow)())
{
    g_clock = msNow;
}

double qAudioNowMs()
{
    return g_clock ? g_clock() : KernelClockMs();
}

void qSetAudioViewSource(QAudioViewSource source)
{
    g_viewSource = source;
}

void qAudioCurrentView(Matrix44* view, Matrix44* rotation, Vec4* position)
{
    // When the source is missing or answers false, all three outputs are overwritten with the
    // identity view at the origin.
    if (g_viewSource && g_viewSource(view, rotation, position))
        return;
    *view = qmIdentityMatrix;
    *rotation = qmIdentityMatrix;
    *position = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

plAudioDevice* qGetAudioDevice()
{
    return g_audio.device;
}

int qIsAudioDeviceReady()
{
    return g_audio.deviceReady ? 1 : 0;
}

int qIsAudioEffectsActive()
{
    return g_audio.effectsActive ? 1 : 0;
}

void qSetSampleMasterVolume(int volume)
{
    // The volume is clamped to 0..255 and stored even while the layer is off or the voices are not
    // allocated.
    g_audio.masterVolume = volume < 0 ? 0 : (volume > 255 ? 255 : volume);
    if (!g_audio.enabled || !g_audio.voices)
        return;
    for (int v = 0; v < Q_MAX_VOICES; ++v)
    {
        // Every voice is serviced first, and only voices with a nonzero state get their volume and
        // pan applied again.
        qServiceVoice(v);
        if (g_audio.voiceState[v])
            qApplyVoiceVolumePan(v);
    }
}

int qGetSampleMasterVolume()
{
    return g_audio.masterVolume;
}

void qSetSampleGroupVolume(int group, int volume)
{
    // Group 0 is excluded because qSampleVolumeFactor treats it as no group; groups outside 1..255
    // are ignored without notice.
    if (group >= 1 && group <= 255)
        g_audio.groupVolumes[group] = uint8_t(volume < 0 ? 0 : (volume > 255 ? 255 : volume));
}

void qSetMaxParts(int count)
{
    g_audio.maxParts = count;
}

void qSetMaxSequences(int count)
{
    g_audio.maxSeqs = count;
}

void qSetMicLowFrequency(int hz)
{
    g_audio.micLow = hz;
}

void qSetMicHighFrequency(int hz)
{
    g_audio.micHigh = hz;
}

int qGetMicLowFrequency()
{
    return g_audio.micLow;
}

int qGetMicHighFrequency()
{
    return g_audio.micHigh;
}

// ---- units ----

int32_t qVolumeTableEntry(int index)
{
    // Indices are clamped rather than refused, so -5 reads index 0 (-10000) and 300 reads index
    // 255 (0).
    return kVolume.v[index < 0 ? 0 : (index > 255 ? 255 : index)];
}

float qPitchTableEntry(int semitones)
{
    return kPitch.v[(semitones < -24 ? -24 : (semitones > 24 ? 24 : semitones)) + 24];
}

int32_t qVolumeToMillibels(int volume)
{
    return kVolume.v[volume < 0 ? 0 : (volume > 255 ? 255 : volume)];
}

int32_t qScaledVolume(int volume, int factor)
{
    // The volume is scaled by an 8-bit factor: volume 200 with factor 128 gives index 100, which
    // is -813 millibels.
    int index = (volume * factor) >> 8;
    return qVolumeToMillibels(index);
}

int32_t qPanToMillibels(int pan)
{
    pan = pan < -255 ? -255 : (pan > 255 ? 255 : pan);
    // Negative pans give the table's negative values and positive pans their positive mirror: pan
    // -100 gives -432, pan 100 gives 432, and pan 0 gives 0.
    return pan < 0 ? kVolume.v[255 + pan] : -kVolume.v[255 - pan];
}

int qMillibelsToVolume(int32_t millibels)
{
    if (millibels < kVolume.v[0])
        return 0;
    if (millibels >= kVolume.v[255])
        return 255;
    // A linear search finds the step that holds the value. -598 lies between index 128 (-598) and
    // index 129 (-591) and answers 128; anything from -10000 up to but not including -4813 answers
    // 0.
    for (int i = 0; i < 255; ++i)
        if (kVolume.v[i] <= millibels && millibels < kVolume.v[i + 1])
            return i;
    return 255;
}

uint32_t qClampFrequency(uint32_t hz)
{
    // The range comes from the device caps at start-up and is 0..48000 until then.
    if (hz < g_audio.minRate)
        return g_audio.minRate;
    if (hz > g_audio.maxRate)
        return g_audio.maxRate;
    return hz;
}

float qPitchShiftFrequency(float frequency, float semitones)
{
    // The negated test also turns NaN into -24.
    if (!(semitones >= -24.0f))
        semitones = -24.0f;
    if (semitones > 24.0f)
        semitones = 24.0f;
    int n = int(semitones); // toward zero
    float f = semitones - float(n);
    float ratio = kPitch.v[n + 24];
    // A fraction interpolates linearly toward the next table step away from zero. For example, 1.5
    // semitones blends indices 25 and 26 into about 1.091, and -1.5 blends 23 and 22 into about
    // 0.917. The bounds checks keep ±24 inside the table.
    if (f > 0.0f && n < 24)
        ratio = kPitch.v[n + 25] * f + kPitch.v[n + 24] * (1.0f - f);
    else if (f < 0.0f && n >= -23)
        ratio = kPitch.v[n + 23] * -f + kPitch.v[n + 24] * (1.0f + f);
    return frequency * ratio;
}

int qSampleVolumeFactor(const SoundSample* sample, uint32_t voiceFlags)
{
    // A sample's group volume takes precedence over the second volume, which takes precedence over
    // the master volume.
    if (sample && sample->group)
        return g_audio.groupVolumes[sample->group];
    if (voiceFlags & Q_VOICE_SECOND_VOLUME)
        return g_audio.secondVolume;
    return g_audio.masterVolume;
}

// ---- start-up and shut-down ----

int qInitSpecificWave()
{
    AudioState& a = g_audio;
    // Every path answers 1, and success shows only in deviceReady.
    if (!a.enabled)
        return 1;
    // Any earlier device is released and deleted first, so calling this again rebuilds the device
    // from scratch.
    ReleaseDevice();
    delete a.device;
    if (g_factory)
        a.device = g_factory();
    else
        a.device =
            a.backend == plAudioBackend::Null ? plAudioCreateNullDevice() : plAudioCreateOpenALDevice();
    a.distanceFactor = 1.0f;
    a.effectsActive = false;
    // These are the default rate limits until the caps are read below.
    a.minRate = 0;
    a.maxRate = 48000;
    plAudioDevice* d = a.device;
    if (!d)
        return 1;
    bool wantEffects = (a.startFlags & Q_INIT_EFFECTS) != 0;
    plAudioResult r;
    if (wantEffects)
    {
        // The reverb device is tried first. On any failure effectsActive stays false and the plain
        // device is created below.
        r = d->Create(true);
        if (r == PL_AUDIO_OK)
            a.effectsActive = true;
        else if (r == PL_AUDIO_NO_EFFECTS)
            qkLog("qInitSpecificWave: Unable to open EAX.DLL\n");
        else if (r == PL_AUDIO_NO_ENTRY)
            qkLog("qInitSpecificWave: Could not acquire EAXDirectSoundCreate8 function in EAX.DLL\n");
        else
            LogResult("qInitSpecificWave: Could not create EAX DirectSound object '%s' (falling back to "
                      "DirectSound)\n",
                      r);
    }
    // This runs both when effects were not wanted and when creating them failed.
    if (!d->IsCreated())
    {
        r = d->Create(false);
        if (r != PL_AUDIO_OK)
        {
            LogResult(
                "qInitSpecificWave: Could not create DirectSound object '%s' (sound has been disabled)\n", r);
            ReleaseDevice();
            return 1;
        }
    }
    if ((r = d->SetCooperativeLevel()) != PL_AUDIO_OK)
    {
        ReleaseDevice();
        LogResult("qInitSpecificWave: Could not set DirectSound cooperative level '%s' (sound has been "
                  "disabled)\n",
                  r);
        return 1;
    }
    plAudioCaps caps;
    if (d->GetCaps(&caps) == PL_AUDIO_OK)
    {
        a.minRate = caps.minRate;
        a.maxRate = caps.maxRate;
    }
    // effectsActive can only be true here if creating the effects succeeded.
    if (wantEffects && a.effectsActive)
    {
        if ((r = d->CreatePrimary(true)) != PL_AUDIO_OK)
        {
            ReleaseDevice();
            LogResult("qInitSpecificWave: Could not create 3D primary sound buffer '%s' (sound has been "
                      "disabled)\n",
                      r);
            return 1;
        }
        // Both flags are set as soon as the objects exist, so ReleaseDevice tears them down on any
        // later failure.
        a.primary = true;
        a.effectsObjects = true;
        const char* failed = nullptr;
        // The three effect steps run in order and stop at the first failure, whose message is
        // logged after the release.
        if ((r = d->CreateEffectSlot()) != PL_AUDIO_OK)
            failed = "qInitSpecificWave: Could not create EAX secondary helper sound buffer '%s' (sound has "
                     "been disabled)\n";
        else if ((r = d->CreateReverbEffect()) != PL_AUDIO_OK)
            failed = "qInitSpecificWave: Error querying IDirectSound3DBuffer from EAX secondary helper sound "
                     "buffer '%s' (sound has been disabled)\n";
        else if ((r = d->AttachReverb()) != PL_AUDIO_OK)
            failed = "qInitSpecificWave: Error getting EAX property set '%s' (sound has been disabled)\n";
        if (failed)
        {
            ReleaseDevice();
            LogResult(failed, r);
            return 1;
        }
        uint32_t support = 0;
        bool callFailed = d->ReverbSupport(&support) != PL_AUDIO_OK;
        bool lacking = (support & (PL_AUDIO_SUPPORT_GET | PL_AUDIO_SUPPORT_SET)) !=
                       (PL_AUDIO_SUPPORT_GET | PL_AUDIO_SUPPORT_SET);
        if (callFailed)
            qkLog("EAX 2.0 not supported!\n");
        if (lacking)
            qkLog("EAX 2.0 not supported!\n");
        // Missing reverb support keeps the primary and effect objects but turns effects off, and
        // the listener set-up below still runs.
        if (callFailed || lacking)
            a.effectsActive = false;
        // Listener failures are only logged and do not stop the start.
        if ((r = d->SetListenerPosition(plAudioVec{}, false)) != PL_AUDIO_OK)
            LogResult("qInitSpecificWave: ERROR setting 3d listener position : %s\n", r);
        if ((r = d->SetListenerRolloff(1.0f, false)) != PL_AUDIO_OK)
            LogResult("qInitSpecificWave: ERROR setting 3d listener rolloff factor : %s\n", r);
        // The reverb starts from a default setting: environment 0 at level 0.
        ReverbSetting start;
        qsEnableGlobalReverb(&start);
    }
    else
    {
        if ((r = d->CreatePrimary(false)) != PL_AUDIO_OK)
        {
            ReleaseDevice();
            LogResult("qInitSpecificWave: Could not create primary sound buffer '%s' (sound has been "
                      "disabled)\n",
                      r);
            return 1;
        }
        a.primary = true;
    }
    // Both paths set the primary buffer to 2 channels, 22050 Hz and 16 bits, and deviceReady is
    // set only after this succeeds.
    plAudioFormat format;
    format.channels = 2;
    format.rate = 22050;
    format.bits = 16;
    if ((r = d->SetPrimaryFormat(format)) != PL_AUDIO_OK)
    {
        ReleaseDevice();
        LogResult(
            "qInitSpecificWave: Could not set format of primary buffer '%s' (sound has been disabled)\n", r);
        return 1;
    }
    a.deviceReady = true;
    return 1;
}

int qInitAudio()
{
    if (!g_audio.enabled)
        return 1;
    // The device result is not checked, so voices, pools and streams are set up whether or not the
    // device became ready.
    qInitSpecificWave();
    qAllocateVoices();
    qResetSoundPools();
    qsResetAudioStreams();
    return 1;
}

int qShutdownDevice()
{
    ReleaseDevice();
    // The object is deleted and the pointer cleared, and the rate range returns to its defaults,
    // matching the state before start-up.
    delete g_audio.device;
    g_audio.device = nullptr;
    g_audio.reverbEnabled = false;
    g_audio.minRate = 0;
    g_audio.maxRate = 48000;
    return 0;
}

void qShutdownAudio()
{
    // What was started is taken down even when the switches changed since: the event player gives the
    // layer back at game shut-down, before the kernel stops it.
    if (!g_audio.enabled && !g_audio.voices && !g_audio.device)
        return;
    // Streams and pools are taken down first, then voices are stopped and freed, and the device
    // goes last.
    qsShutdownAudioStreams();
    qFreeSoundPools();
    qStopAllVoices();
    qFreeVoices();
    qShutdownDevice();
}

void qAudioInstallResourceHandlers()
{
    qkSetResourceLoadHandler(QK_RES_SAMPLE, qLoadSampleByCRC);
    qkSetResourceReleaseHandler(QK_RES_SAMPLE, qReleaseSample);
    qkSetResourceLoadHandler(QK_RES_AUDIOSTREAM, qsFixupAudioStream);
    qkSetResourceReleaseHandler(QK_RES_AUDIOSTREAM, qsReleaseAudioStream);
    qkSetResourceLoadHandler(QK_RES_LIPSYNC, qsFixupLipSync);
    qkSetResourceReleaseHandler(QK_RES_LIPSYNC, qsReleaseLipSync);
    qkSetResourceLoadHandler(QK_RES_SOUNDBANK, qFixupSoundBank);
    qkSetResourceReleaseHandler(QK_RES_SOUNDBANK, qReleaseSoundBank);
    qkSetLipSyncLoader(qsLoadLipSync);
    qkSetLipSyncRelease(qsReleaseLipSyncArray);
}

void qAudioInstallKernelLayer()
{
    // The sound layer starts with the kernel's start flags, which is how Q_INIT_EFFECTS reaches
    // qInitSpecificWave.
    qkSetLayerHooks(QK_LAYER_SOUND, {StartSoundLayer, qShutdownAudio});
    KernelServiceHooks services = qkGetServiceHooks();
    // Only the audio service hook is replaced; the other hooks are read back and written
    // unchanged.
    services.serviceAudio = ServiceAudio;
    qkSetServiceHooks(services);
    qAudioInstallResourceHandlers();
}

// ---- samples ----

QkResourceRecord* qLoadSampleByCRC(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    AudioState& a = g_audio;
    // Samples load only while qAudioPlaying() answers nonzero and there is data.
    if (!qAudioPlaying() || !data)
        return nullptr;
    auto* image = static_cast<uint8_t*>(data);
    uint32_t size = qkResourceEntrySize(package, data);
    // The full 80-byte header must be present, and the PCM begins right after it.
    if (size < 80)
    {
        qkLog("qLoadSampleByCRC: sample 0x%08X refused (%u bytes)\n", nameHash, size);
        return nullptr;
    }
    // A stored channel count of 0 is read as mono, and the image itself is rewritten to 1.
    if (image[60] == 0)
        image[60] = 1;
    auto* s = new (std::nothrow) SoundSample();
    if (!s)
        return nullptr;
    s->rate = qkLoadU32(image + 48);
    s->frameCount = qkLoadU32(image + 52);
    s->defaultFlags = qkLoadU32(image + 56);
    s->channels = image[60];
    s->group = image[61];
    s->bits = int16_t(qkLoadU16(image + 64));
    // The PCM size is worked out in 64 bits so that large frame counts cannot wrap. For example, 2
    // channels, 16 bits and 44100 frames give 176400 bytes, which must fit within size - 80.
    uint64_t bytes = uint64_t(s->channels) * uint64_t(uint16_t(s->bits)) * s->frameCount / 8;
    if ((s->bits != 8 && s->bits != 16) || s->channels > 2 || s->rate == 0 || s->rate > 200000 ||
        bytes > size - 80u)
    {
        qkLog("qLoadSampleByCRC: sample 0x%08X refused (format or size)\n", nameHash);
        delete s;
        return nullptr;
    }
    plAudioFormat format;
    format.channels = s->channels;
    format.rate = s->rate;
    format.bits = uint16_t(s->bits);
    const uint32_t flags =
        PL_AUDIO_BUF_LOCDEFER | PL_AUDIO_BUF_CTRLVOLUME | PL_AUDIO_BUF_CTRLPAN | PL_AUDIO_BUF_CTRLFREQUENCY;
    plAudioDevice* d = a.device;
    // The plain buffer carries volume, pan and frequency controls.
    plAudioResult r = d->CreateBuffer(flags, format, uint32_t(bytes), &s->buffer);
    if (r != PL_AUDIO_OK)
    {
        LogResult("qLoadSampleByCRC: Could not create secondary sound buffer '%s'\n", r);
        delete s;
        return nullptr;
    }
    void* p = nullptr;
    if ((r = d->Lock(s->buffer, 0, uint32_t(bytes), &p)) != PL_AUDIO_OK)
    {
        LogResult("qLoadSampleByCRC: Could not lock buffer '%s'\n", r);
        d->ReleaseBuffer(s->buffer);
        delete s;
        return nullptr;
    }
    // The PCM is copied out of the image into the locked device buffer.
    std::memcpy(p, image + 80, size_t(bytes));
    d->Unlock(s->buffer);
    s->buffer3D = 0;
    // A 3D copy is made only for mono samples while the reverb device is active, with the pan
    // control swapped for 3D control. Its failures are logged and never fail the load.
    if ((a.startFlags & Q_INIT_EFFECTS) && a.effectsActive)
    {
        if (s->channels > 1)
            qkLog("qLoadSampleByCRC: Not creating 3D sound buffer because sample isn't mono\n");
        else if ((r = d->CreateBuffer((flags & ~PL_AUDIO_BUF_CTRLPAN) | PL_AUDIO_BUF_CTRL3D, format,
                                      uint32_t(bytes), &s->buffer3D)) != PL_AUDIO_OK)
            LogResult("qLoadSampleByCRC: Could not create secondary sound buffer (EAX) '%s'\n", r);
        else
        {
            if ((r = d->Set3DPosition(s->buffer3D, plAudioVec{}, false)) != PL_AUDIO_OK)
                LogResult("qLoadSample: ERROR setting 3d sample position (EAX) : %s\n", r);
            if ((r = d->Lock(s->buffer3D, 0, uint32_t(bytes), &p)) != PL_AUDIO_OK)
            {
                LogResult("qLoadSampleByCRC: Could not lock buffer (EAX) '%s'\n", r);
                // A lock failure releases the 3D buffer and clears its handle, leaving only the
                // plain buffer.
                d->ReleaseBuffer(s->buffer3D);
                s->buffer3D = 0;
            }
            else
            {
                std::memcpy(p, image + 80, size_t(bytes));
                d->Unlock(s->buffer3D);
            }
        }
    }
    if (keep)
        *keep = 0; // the device holds the PCM now
    return s;
}

int qReleaseSample(QkResourceRecord* record)
{
    auto* s = static_cast<SoundSample*>(record);
    if (!s)
        return 0;
    // Voices and bank references to the sample are dropped before its buffers are released.
    qStopVoicesOfSample(s);
    qForgetSampleInBanks(s);
    // Device buffers are released only while qAudioPlaying() answers nonzero; otherwise the
    // handles are just cleared.
    if (qAudioPlaying())
    {
        if (s->buffer3D)
            g_audio.device->ReleaseBuffer(s->buffer3D);
        if (s->buffer)
            g_audio.device->ReleaseBuffer(s->buffer);
    }
    s->buffer3D = s->buffer = 0;
    delete s;
    return 1;
}
