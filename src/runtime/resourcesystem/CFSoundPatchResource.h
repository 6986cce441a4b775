// The sound-patch resource: a sample (type 2) or an old-style patch (type 12) found by name hash.
#pragma once

#include <cstdint>

#include "runtime/resourcesystem/CFResource.h"

struct QkResourceRecord;

// Playback flags.
enum : uint32_t
{
    SOUND_PATCH_PLAY_ON_BIND = 0x1, // started as soon as its sample is bound
    SOUND_PATCH_PLAYING = 0x4,
};

// Starts a bound sample; answers the voice or -1. The default plays it on a free voice at full volume.
using SoundPatchStartFn = int32_t (*)(QkResourceRecord* sample);
void SetSoundPatchStart(SoundPatchStartFn start);

class CFSoundPatchResource : public CFResource
{
  public:
    CFSoundPatchResource();
    CFSoundPatchResource(uint32_t package, uint32_t nameHash);
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    CFResource* Clone(CFResource* target) override;

    CFSoundPatchResource* m_prev = nullptr; // a sound context's list of playing sounds
    CFSoundPatchResource* m_next = nullptr;
    CFResource* m_bank = nullptr;
    uint32_t m_playFlags = 0;
    float m_settingA = 900000.0f;
    float m_settingB = 1000000.0f;
    uint8_t m_indexA = 255, m_indexB = 255;
    QkResourceRecord* m_sample = nullptr; // type 2
    QkResourceRecord* m_patch = nullptr;  // type 12
    int32_t m_voice = -1;

  private:
    static QkResourceRecord* FindByName(uint32_t hash, int type);
};
