// The one global reverb: 39 built-in environments over the reverb presets, and its room level.
#include "audio/qAudio_local.h"

#include "kernel/services/qkLog.h"

namespace
{
struct Preset
{
    // Matched against the values in kEnvironmentIds; the ids are not contiguous (23 and 24 are
    // absent), so presets are found by search, not by index.
    int id;
    plAudioReverb p;
};

// room, room HF, room rolloff, decay, decay HF ratio, reflections, reflections delay, reverb, reverb delay,
// environment id, size, diffusion, air absorption HF, flags.
const Preset kPresets[] = {
    {0, {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 0, 7.5f, 1.0f, -5.0f, 0x3f}},
    {1, {-1000, -6000, 0.0f, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 1, 1.4f, 1.0f, -5.0f, 0x3f}},
    {2, {-1000, -454, 0.0f, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 2, 1.9f, 1.0f, -5.0f, 0x3f}},
    {3, {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 3, 1.4f, 1.0f, -5.0f, 0x3f}},
    {4, {-1000, -6000, 0.0f, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 4, 2.5f, 1.0f, -5.0f, 0x3f}},
    {5, {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 5, 11.6f, 1.0f, -5.0f, 0x3f}},
    {6, {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 6, 21.6f, 1.0f, -5.0f, 0x3f}},
    {7, {-1000, -500, 0.0f, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 7, 19.6f, 1.0f, -5.0f, 0x3f}},
    {8, {-1000, 0, 0.0f, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 8, 14.6f, 1.0f, -5.0f, 0x1f}},
    {9, {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 9, 36.2f, 1.0f, -5.0f, 0x3f}},
    {10, {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 10, 50.3f, 1.0f, -5.0f, 0x3f}},
    {11, {-1000, -4000, 0.0f, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 11, 1.9f, 1.0f, -5.0f, 0x3f}},
    {12, {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 12, 1.8f, 1.0f, -5.0f, 0x3f}},
    {13, {-1000, -237, 0.0f, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 13, 13.5f, 1.0f, -5.0f, 0x3f}},
    {14, {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 14, 7.5f, 0.3f, -5.0f, 0x3f}},
    {15, {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 15, 38.0f, 0.3f, -5.0f, 0x3f}},
    {16, {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 16, 7.5f, 0.5f, -5.0f, 0x3f}},
    {17, {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 17, 100.0f, 0.27f, -5.0f, 0x1f}},
    {18, {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 18, 17.5f, 1.0f, -5.0f, 0x3f}},
    {19, {-1000, -2000, 0.0f, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 19, 42.5f, 0.21f, -5.0f, 0x3f}},
    {20, {-1000, 0, 0.0f, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 20, 8.3f, 1.0f, -5.0f, 0x1f}},
    {21, {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 21, 1.7f, 0.8f, -5.0f, 0x3f}},
    {22, {-1000, -4000, 0.0f, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 22, 1.8f, 1.0f, -5.0f, 0x3f}},
    {25, {-1000, -151, 0.0f, 7.56f, 0.91f, -626, 0.02f, 774, 0.03f, 25, 1.0f, 0.5f, -5.0f, 0x1f}},
};

// Environment 0..38 to its preset id.
const int kEnvironmentIds[39] = {0,  0,  0,  2,  2,  2,  2,  7,  0,  0,  0,  21, 1,  3, 4, 5, 6, 7, 8, 9,
                                 10, 12, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 2, 2, 2, 7, 7, 25};
} // namespace

// Maps the environment to a preset id through kEnvironmentIds, then searches kPresets linearly for
// that id and copies its parameters. Fails and leaves out untouched for environments outside
// 0..38, a null out, or an id with no preset. Example: environment 3 gives id 2, so out receives
// the row with id 2.
bool qsGetReverbPreset(int environment, plAudioReverb* out)
{
    if (environment < 0 || environment > 38 || !out)
        return false;
    int id = kEnvironmentIds[environment];
    for (const Preset& p : kPresets)
        if (p.id == id)
        {
            *out = p.p;
            return true;
        }
    return false;
}

// Returns a reference into the shared audio state, so later calls to qsEnableGlobalReverb and
// qsSetGlobalReverbLevel show through it.
const ReverbSetting& qsGetGlobalReverb()
{
    return qAudio().reverb;
}

void qsEnableGlobalReverb(ReverbSetting* setting)
{
    AudioState& a = qAudio();
    // Without enabled audio, active effects and a device nothing happens and the caller's setting
    // is left as it was.
    if (!a.enabled || !a.effectsActive || !setting || !a.device)
        return;
    // 39 is accepted here although qsGetReverbPreset rejects it: it is the one environment whose
    // parameters come from the caller.
    if (setting->environment < 0 || setting->environment > 39)
    {
        qkLog("qsEnableGlobalReverb: environment %d refused\n", int(setting->environment));
        return;
    }
    // Set before the device call; qsSetGlobalReverbLevel returns early unless this is set.
    a.reverbEnabled = true;
    // Environment 0 always runs at level 0; this writes through to the caller's struct as well as
    // to the stored copy.
    if (setting->environment == 0)
        setting->level = 0;
    // Copied first so the caller's environment and level are kept; only the parameters are
    // overwritten next.
    a.reverb = *setting;
    // Every value other than 39 is in 0..38 here and is replaced by its preset.
    if (setting->environment != 39)
        qsGetReverbPreset(setting->environment, &a.reverb.parameters);
    plAudioResult r = a.device->SetReverb(a.reverb.parameters, true);
    if (r != PL_AUDIO_OK)
    {
        qkLog("qsEnableGlobalReverb: ERROR setting EAX environment : %s\n", plAudioResultText(r));
        return;
    }
    // Reached only after SetReverb succeeds, so the level scales the room value the device now
    // holds.
    qsSetGlobalReverbLevel(setting->level);
}

void qsSetGlobalReverbLevel(int level)
{
    AudioState& a = qAudio();
    if (!a.enabled || !a.reverbEnabled || !a.device)
        return;
    // Stored before the device is touched, so it is kept even if the room read fails.
    a.reverb.level = a.reverb.environment == 0 ? 0 : level;
    // The room value read back from the device is the base that the level scales.
    plAudioResult r = a.device->GetReverbRoom(&a.roomScratch);
    if (r != PL_AUDIO_OK)
        qkLog("qsSetGlobalReverbLevel: ERROR getting EAX room level : %s\n", plAudioResultText(r));
    else
    {
        // Works in volume units: millibels to volume, times level/255 with integer division, then
        // back through the volume table. Example: volume 200 and level 128 give 25600/255 = 100.
        int index = qMillibelsToVolume(a.roomScratch) * a.reverb.level / 255;
        r = a.device->SetReverbRoom(qVolumeTableEntry(index), true);
        if (r != PL_AUDIO_OK)
            qkLog("qsSetGlobalReverbLevel: ERROR setting EAX reverb : %s\n", plAudioResultText(r));
    }
    // Runs on every path past the guard, even after a failed read or write, so the deferred device
    // changes are committed.
    a.device->CommitDeferred();
}
