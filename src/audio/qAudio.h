// The audio layer: device start-up and shut-down, the units every sound call uses, samples, voices,
// the listener and the global reverb. Main thread only.
#pragma once

#include "kernel/qmTypes.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/audio/plAudioDevice.h"

#include <cstdint>

struct QkPackage;

enum : int
{
    QK_RES_SAMPLE = 2,
    QK_RES_AUDIOSTREAM = 7,
    QK_RES_LIPSYNC = 8,
    QK_RES_SOUNDBANK = 11,
};

constexpr int Q_MAX_VOICES = 48;
constexpr uint32_t Q_INIT_EFFECTS = 0x1000; // kernel start flag: try the reverb device

// Play flags.
enum : uint32_t
{
    Q_PLAY_STOP_SAME = 0x1,
    Q_PLAY_UNIQUE = 0x2,
    Q_PLAY_STOP_ALL = 0x4,
    Q_PLAY_ONLY_ONE = 0x8,
    Q_PLAY_LOOP = 0x10,
    Q_PLAY_FORCE_LOOP = 0x20,
    Q_PLAY_FORCE_ONCE = 0x40,
    Q_PLAY_CULL = 0x80,
    Q_PLAY_CULLED = 0x100,
    Q_PLAY_NO_PAN = 0x400,
    Q_PLAY_SECOND_VOLUME = 0x20000000,
};

// Voice flag word bits.
enum : uint32_t
{
    Q_VOICE_TRACKED = 0x2,
    Q_VOICE_HARDWARE = 0x4,
    Q_VOICE_PART = 0x8,
    Q_VOICE_NO_PAN = 0x10,
    Q_VOICE_SECOND_VOLUME = 0x20,
};

// The native record of a Sample resource (stored image: rate at 48, frame count 52, default play flags
// 56, channels 60, group 61, bits 64, PCM from 80). The stored pointer slots stay stored; the device
// buffers live here.
struct SoundSample : QkResourceRecord
{
    uint32_t rate = 0;
    uint32_t frameCount = 0;
    uint32_t defaultFlags = 0;
    uint8_t channels = 1;
    uint8_t group = 0;
    int16_t bits = 16;
    plAudioHandle buffer = 0;
    plAudioHandle buffer3D = 0; // hardware 3D copy (mono samples with the reverb device)
};

// Writes a tracked voice's position every frame.
using QVoicePositionFn = void (*)(Vec4* position, int zero, uintptr_t argument);

// Layer settings (before start-up).
void qSetLegacyAudio(int on);
// The sound event player plays through this layer: with it on the layer runs even when the legacy
// option is off (the layer is enabled when either is set).
void qSetAudioForEventPlayer(int on);
int qIsAudioEnabled();
void qSetAudioBackend(plAudioBackend backend);
// Makes the device in place of the backend's own (tests: a null device with failures set up); null:
// the backend's.
void qSetAudioDeviceFactory(plAudioDevice* (*factory)());
void qSetAudioStartFlags(uint32_t flags);
// The millisecond clock of voices and streams (null: the kernel's ticks).
void qSetAudioClock(double (*msNow)());
double qAudioNowMs();
// Where the listener follows the camera when no listener matrix is given, and the view the software
// 3D pan is worked out in (null: the identity view at the origin).
using QAudioViewSource = bool (*)(Matrix44* view, Matrix44* rotation, Vec4* cameraPosition);
void qSetAudioViewSource(QAudioViewSource source);
// The device the layer drives (null before start-up or when it was not made).
plAudioDevice* qGetAudioDevice();
int qIsAudioDeviceReady();
int qIsAudioEffectsActive();

// Start-up and shut-down.
int qInitAudio();
void qShutdownAudio();
int qShutdownDevice();
int qInitSpecificWave();
// Installs qInitAudio/qShutdownAudio as the kernel's sound layer, the stream and bank services as its
// audio service, and the resource handlers of types 2, 7, 8 and 11.
void qAudioInstallKernelLayer();
void qAudioInstallResourceHandlers();

// Units.
int32_t qVolumeTableEntry(int index);  // 0..255
float qPitchTableEntry(int semitones); // -24..24
int32_t qVolumeToMillibels(int volume);
int32_t qPanToMillibels(int pan);
int qMillibelsToVolume(int32_t millibels);
uint32_t qClampFrequency(uint32_t hz);
float qPitchShiftFrequency(float frequency, float semitones);

// Settings of the application.
void qSetSampleMasterVolume(int volume);
int qGetSampleMasterVolume(); // 0..255
void qSetSampleGroupVolume(int group, int volume); // groups 1..255
void qSetMaxParts(int count);
void qSetMaxSequences(int count);
void qSetMicLowFrequency(int hz);
void qSetMicHighFrequency(int hz);
int qGetMicLowFrequency();
int qGetMicHighFrequency();

// Samples (resource handlers of type 2).
QkResourceRecord* qLoadSampleByCRC(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                   void* data);
int qReleaseSample(QkResourceRecord* record);

// Voices. Starts answer the voice index, -1 on failure, -2 for an inaudible fixed software 3D start.
int qPlaySampleOnFreeVoice(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags);
int qPlaySample3DOnFreeVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                             uint32_t flags, float minimum, float maximum);
int qPlaySample3DTrackedOnFreeVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                                    uint32_t flags, QVoicePositionFn callback, uintptr_t argument,
                                    float minimum, float maximum);
int qPlaySampleOnVoice(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags,
                       int voice);
int qPlaySample3DOnVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                         uint32_t flags, int voice, float minimum, float maximum);
int qPlaySample3DTrackedOnVoice(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency,
                                uint32_t flags, QVoicePositionFn callback, uintptr_t argument, int voice,
                                float minimum, float maximum);
int qPlaySample(SoundSample* sample, int volume, int pan, uint32_t frequency, uint32_t flags, int voice);
int qPlaySample3D(SoundSample* sample, const Vec4* position, int volume, uint32_t frequency, uint32_t flags,
                  int voice, float minimum, float maximum);

int qStopSample(int voice);
int qPauseSample(int voice, int pause);
int qSetVoiceVolume(int voice, int volume);
int qSetVoicePan(int voice, int pan);
int qSetVoiceFrequencyHz(int voice, uint32_t hz);
int qSetVoiceDistances(int voice, float minimum, float maximum);
int qSetVoicePitchRange(int voice, float nearPitch, float farPitch);
int qGetVoiceState(int voice); // 0 free, 1 playing, 2 paused
void qStopAllVoices();
int qStopVoicesOfSample(const SoundSample* sample);
uint32_t qResolvePlayFlags(uint32_t flags, const SoundSample* sample);
// Inspection: a voice's device buffer (0 when none) and its flag word.
plAudioHandle qGetVoiceBuffer(int voice);
uint32_t qGetVoiceFlagWord(int voice);
// How many starts the voice has had: a holder of a voice compares it to tell its sound from a later one.
uint32_t qGetVoiceStartCount(int voice);

// Listener and the per-frame voice service.
void qSetListenerMatrix(const Matrix44* matrix);
// Where the listener stands (the matrix given, else the current view); 0 with the layer off.
int qGetListenerPosition(Vec4* position);
void qUpdateVoices3D();
// (ratio, volume, pan) of a position for a voice's distances.
float qComputeDistanceAttenuation(const Vec4& position, float minimum, float maximum, int* volume, int* pan);

// Reverb.
struct ReverbSetting
{
    int32_t environment = 0; // 0..38 built in, 39: the parameters below
    int32_t level = 0;       // 0..255
    int32_t extra[2] = {};
    plAudioReverb parameters;
};
void qsEnableGlobalReverb(ReverbSetting* setting);
void qsSetGlobalReverbLevel(int level);
const ReverbSetting& qsGetGlobalReverb();
// The built-in parameters of an environment 0..38 (false outside).
bool qsGetReverbPreset(int environment, plAudioReverb* out);
