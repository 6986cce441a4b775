// Sound-patch resource binding: a sample first, under its name or its name + ".wav", then a patch.
#include "runtime/resourcesystem/CFSoundPatchResource.h"

#include <atomic>

#include "audio/qAudio.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFTypedResources.h"

namespace
{
// Sample records of this type are searched before old-style patches.
constexpr int kSoundPatchSampleType = 2;

// Answers -1 when audio is disabled. Otherwise it answers what the audio layer returns for a free
// voice.
int32_t StartSoundPatchOnFreeVoice(QkResourceRecord* sample)
{
    if (!qIsAudioEnabled())
        return -1;
    return qPlaySampleOnFreeVoice(static_cast<SoundSample*>(sample), 127, 0, 0, 0);
}

// This is atomic so SetSoundPatchStart can swap the start function while binds read it.
std::atomic<SoundPatchStartFn> g_soundPatchStart{StartSoundPatchOnFreeVoice};
} // namespace

void SetSoundPatchStart(SoundPatchStartFn start)
{
    // A null start restores the default.
    g_soundPatchStart = start ? start : StartSoundPatchOnFreeVoice;
}

CFSoundPatchResource::CFSoundPatchResource()
{
    m_type = QK_RES_SOUNDPATCHOLD;
}

CFSoundPatchResource::CFSoundPatchResource(uint32_t package, uint32_t nameHash)
    : CFResource(package, nameHash, QK_RES_SOUNDPATCHOLD)
{
}

QkResourceRecord* CFSoundPatchResource::FindByName(uint32_t hash, int type)
{
    if (QkResourceRecord* r = FindTypedRecord(hash, type))
        return r;
    // The second lookup hashes ".wav" on from the name hash, so a name stored with that suffix is
    // found too.
    return FindTypedRecord(qkStrCrc32(".wav", hash), type);
}

int CFSoundPatchResource::BindWarehouse(QkPackage* context)
{
    // The base result is ignored, and the typed lookups below decide the answer.
    CFResource::BindWarehouse(context);
    m_sample = FindByName(m_nameHash, kSoundPatchSampleType);
    // A patch is looked up only when no sample exists, so at most one of the two is set.
    m_patch = m_sample ? nullptr : FindByName(m_nameHash, QK_RES_SOUNDPATCHOLD);
    // Only samples of type 2 are the audio layer's to start; patches go through the sound player.
    if (m_sample && (m_playFlags & SOUND_PATCH_PLAY_ON_BIND) && !(m_playFlags & SOUND_PATCH_PLAYING))
    {
        m_voice = g_soundPatchStart.load()(m_sample);
        // A failed start (-1) leaves PLAYING clear, so a later bind tries again.
        if (m_voice >= 0)
            m_playFlags |= SOUND_PATCH_PLAYING;
    }
    return m_sample || m_patch ? 1 : 0;
}

void CFSoundPatchResource::Unload()
{
    CFResource::Unload();
    // The bound records, the playing flag and the voice are all reset, so the next bind may start
    // the sample again.
    m_sample = nullptr;
    m_patch = nullptr;
    m_playFlags &= ~SOUND_PATCH_PLAYING;
    m_voice = -1;
}

CFResource* CFSoundPatchResource::Clone(CFResource* target)
{
    auto copyFields = [this](CFSoundPatchResource* t)
    {
        t->m_settingA = m_settingA;
        t->m_settingB = m_settingB;
        t->m_indexA = m_indexA;
        t->m_indexB = m_indexB;
        t->m_sample = m_sample;
        t->m_patch = m_patch;
    };
    return CloneAs<CFSoundPatchResource>(target, copyFields);
}
