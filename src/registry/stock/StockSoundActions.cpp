// Sound and video actions: sounds on the legacy path or the sound event player, emitters, ambient
// sounds, reverb, sound packages, stream groups and video streams.
#include <cstring>
#include <iterator>

#include "kernel/qkNameHash.h"
#include "registry/stock/StockEntry.h"

namespace
{

// KEY registers a field under its parameter kind with the plain description. TEXT registers a
// char-array field as a string parameter whose description carries its size.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)
#define TEXT(P, m, desc, key) STOCK_PARAM_KEY(P, m, PK_STRING, desc, key)

// The last built-in reverb environment: 39 takes listener parameters these actions do not carry.
constexpr uint32_t kLastReverbEnvironment = 38;

// Parameters of PlaySound, which plays only through the sound event player. The event key is
// m_soundName's hash, or m_soundPatch's name hash when that hash is zero.
struct PlaySoundP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPlaySound";
    static constexpr uint32_t kLayout = 0xD79A35EC;
    StockHashedName m_soundName{};
    ResourceRef m_soundPatch{0, 4, nullptr};
    NodeReference m_nodeName{0x8C17DB9D, 6, 0, 0, nullptr};
    // A float volume handed to PlayEvent unchanged, unlike the byte volumes of the 2D and 3D
    // actions.
    float m_volume = 1;
    // When both distances are left at zero, PlaySound sends -1 for each in the record instead.
    float m_minDistance = 0;
    float m_maxDistance = 0;
};
STOCK_CLASS(PlaySoundP, KEY(PlaySoundP, m_soundName, PK_HASH_PAIR, 0xBA669FDA),
            KEY(PlaySoundP, m_soundPatch, PK_RESOURCE, 0xF912507D),
            KEY(PlaySoundP, m_nodeName, PK_NODE, 0x407CAFA7), KEY(PlaySoundP, m_volume, PK_FLOAT, 0x29958975),
            KEY(PlaySoundP, m_minDistance, PK_FLOAT, 0xE355ECB1),
            KEY(PlaySoundP, m_maxDistance, PK_FLOAT, 0xC91044B2))

struct PlaySound2DP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPlaySound2D";
    static constexpr uint32_t kLayout = 0x91738D10;
    StockHashedName m_soundName{};
    // 0 to 255. Play2D takes the byte as it is, and the event path only casts it, so 255 arrives
    // as 255.0f.
    uint8_t m_volume = 255;
    // A nonzero value selects flag 0x200 on the legacy path only; PlayEvent never receives it.
    uint8_t m_bypassEffects = 0;
};
STOCK_CLASS(PlaySound2DP, KEY(PlaySound2DP, m_soundName, PK_HASH_PAIR, 0xBA669FDA),
            KEY(PlaySound2DP, m_volume, PK_UINT8, 0x29958975),
            KEY(PlaySound2DP, m_bypassEffects, PK_BYTE, 0x808076C2))

struct PlaySound3DP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPlaySound3D";
    static constexpr uint32_t kLayout = 0xC82AB339;
    StockHashedName m_soundName{};
    NodeReference m_nodeName{};
    uint8_t m_volume = 255;
    // On the legacy path this adds 0x10 to the Play3D flags, and m_bypassEffects adds 0x8, so both
    // set give 0x18.
    uint8_t m_isTracking = 0;
    uint8_t m_bypassEffects = 0;
    // These defaults go to Play3D and into the event record as they are; zeros are not turned into
    // -1 as in PlaySound.
    float m_minDistance = 1000;
    float m_maxDistance = 10000;
    float m_spareA = 0;
    float m_spareB = 0;
};
STOCK_CLASS(PlaySound3DP, KEY(PlaySound3DP, m_soundName, PK_HASH_PAIR, 0xBA669FDA),
            KEY(PlaySound3DP, m_nodeName, PK_NODE, 0x407CAFA7), KEY(PlaySound3DP, m_volume, PK_UINT8, 0x29958975),
            KEY(PlaySound3DP, m_isTracking, PK_BYTE, 0x3A336B0B),
            KEY(PlaySound3DP, m_bypassEffects, PK_BYTE, 0x808076C2),
            KEY(PlaySound3DP, m_minDistance, PK_FLOAT, 0xE355ECB1),
            KEY(PlaySound3DP, m_maxDistance, PK_FLOAT, 0xC91044B2),
            KEY(PlaySound3DP, m_spareA, PK_FLOAT, 0x30034CB1), KEY(PlaySound3DP, m_spareB, PK_FLOAT, 0xB15ABCD6))

struct StartSoundEmitterP
{
    using Base = CFAction;
    static constexpr const char* kName = "faStartSoundEmitter";
    static constexpr uint32_t kLayout = 0x59724EB8;
    // This may name a group or a single emitter; SetEmittersPlaying tries the group first.
    NodeReference m_soundEmitter{};
};
STOCK_CLASS(StartSoundEmitterP, KEY(StartSoundEmitterP, m_soundEmitter, PK_NODE, 0xD049BB71))

struct StopSoundEmitterP
{
    using Base = CFAction;
    static constexpr const char* kName = "faStopSoundEmitter";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_soundEmitter{};
    // A nonzero value sends play 0 with pause 1, so the emitter service tells stopping from
    // pausing.
    uint8_t m_pause = 0;
};
STOCK_CLASS(StopSoundEmitterP, KEY(StopSoundEmitterP, m_soundEmitter, PK_NODE, 0xD049BB71),
            KEY(StopSoundEmitterP, m_pause, PK_BYTE, 0x28D9219C))

struct StartAmbientSoundP
{
    using Base = CFAction;
    static constexpr const char* kName = "faStartAmbientSound";
    static constexpr uint32_t kLayout = 0x519CE9CC;
    StockHashedName m_soundName{};
    uint8_t m_volume = 255;
    // The legacy PlayAmbient gets this value times 1000; the event path starts the sound with no
    // fade.
    uint8_t m_fadeDelay = 0;
};
STOCK_CLASS(StartAmbientSoundP, KEY(StartAmbientSoundP, m_soundName, PK_HASH_PAIR, 0xBA669FDA),
            KEY(StartAmbientSoundP, m_volume, PK_UINT8, 0x29958975),
            KEY(StartAmbientSoundP, m_fadeDelay, PK_UINT8, 0xE6653AA8))

struct StopAmbientSoundP
{
    using Base = CFAction;
    static constexpr const char* kName = "faStopAmbientSound";
    static constexpr uint32_t kLayout = 0x5E00EA3A;
    StockHashedName m_soundName{};
    // The legacy path gets this value times 1000 as an integer, while StopEvent gets it unscaled
    // as a float, so 2 becomes 2000 and 2.0f.
    uint8_t m_fadeDelay = 0;
};
STOCK_CLASS(StopAmbientSoundP, KEY(StopAmbientSoundP, m_soundName, PK_HASH_PAIR, 0xBA669FDA),
            KEY(StopAmbientSoundP, m_fadeDelay, PK_UINT8, 0xE6653AA8))

struct StreamEmitterVolumeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetAudioStreamEmitterVolume";
    static constexpr uint32_t kLayout = 0x999E236E;
    NodeReference m_nodeName{};
    // StreamEmitterVolume divides by 255, so 255 gives 1.0 and 128 gives about 0.502.
    uint8_t m_volume = 255;
};
STOCK_CLASS(StreamEmitterVolumeP, KEY(StreamEmitterVolumeP, m_nodeName, PK_NODE, 0x407CAFA7),
            KEY(StreamEmitterVolumeP, m_volume, PK_UINT8, 0x29958975))

// The five reverb actions share one layout; each is its own class.
template <int Id> struct ReverbP
{
    using Base = CFAction;
    // kName is picked from this array by Id, so Id must be 0 to 4.
    static constexpr const char* kNames[5] = {"faSetReverbGeneric", "faSetReverbPC", "faSetReverbGameCube",
                                              "faSetReverbPS2", "faSetReverbXbox"};
    static constexpr const char* kName = kNames[Id];
    static constexpr uint32_t kLayout = 0x0968AE82;
    // An environment index. EnableReverb passes only values up to kLastReverbEnvironment, so the
    // default of 2 is applied.
    uint32_t m_type = 2;
    // m_level, m_delay and m_reverbParam3 are passed to EnableGlobalReverb in this order,
    // unscaled.
    uint8_t m_level = 127;
    uint8_t m_delay = 127;
    uint8_t m_reverbParam3 = 127;
};
// Each expansion makes a ReverbN alias and registers the same four keys. The five classes differ
// only in kName.
#define REVERB_CLASS(Id)                                                                                     \
    using Reverb##Id = ReverbP<Id>;                                                                          \
    STOCK_CLASS(Reverb##Id, KEY(Reverb##Id, m_type, PK_ENUM, 0x0C7B821B),                                    \
                KEY(Reverb##Id, m_level, PK_UINT8, 0x63C4C623), KEY(Reverb##Id, m_delay, PK_UINT8, 0x2C23A5D1), \
                KEY(Reverb##Id, m_reverbParam3, PK_UINT8, 0xFD4D3B59))
// Only Reverb0 and Reverb1 get working handlers; kSoundRecords routes Reverb2 to Reverb4 to
// ReverbOfAnotherPlatform.
REVERB_CLASS(0)
REVERB_CLASS(1)
REVERB_CLASS(2)
REVERB_CLASS(3)
REVERB_CLASS(4)

struct SoundPackagesP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetSoundPackages";
    static constexpr uint32_t kLayout = 0x30769056;
    // Four fixed 128-byte names. SoundPackages sets byte 127 of each to zero and skips the empty
    // ones.
    char m_package1[128]{};
    char m_package2[128]{};
    char m_package3[128]{};
    char m_package4[128]{};
};
STOCK_CLASS(SoundPackagesP, TEXT(SoundPackagesP, m_package1, kDescText128, 0xB28C0D02),
            TEXT(SoundPackagesP, m_package2, kDescText128, 0xBFCF2BDB),
            TEXT(SoundPackagesP, m_package3, kDescText128, 0xBB0E366C),
            TEXT(SoundPackagesP, m_package4, kDescText128, 0xA5496669))

struct PushStreamGroupP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPushStreamGroup";
    static constexpr uint32_t kLayout = 0x6896F5E7;
    // GroupName sets byte 31 to zero before any handler reads the name.
    char m_streamGroup[32]{};
    uint8_t m_exclusive = 0;
};
STOCK_CLASS(PushStreamGroupP, TEXT(PushStreamGroupP, m_streamGroup, kDescText32, 0x76364CA8),
            KEY(PushStreamGroupP, m_exclusive, PK_BYTE, 0x10C09033))

// The three group actions with only a group name share one layout.
template <int Id> struct StreamGroupNameP
{
    using Base = CFAction;
    // Id 0 is the audio pop, 1 the video push and 2 the video pop; kSoundRecords pairs each with
    // its handler.
    static constexpr const char* kNames[3] = {"faPopStreamGroup", "faPushVideoStreamGroup",
                                              "faPopVideoStreamGroup"};
    static constexpr const char* kName = kNames[Id];
    static constexpr uint32_t kLayout = 0xF9EA980A;
    char m_streamGroup[32]{};
};
// Each expansion makes a GroupN alias with the single name key; all three share kLayout.
#define GROUP_CLASS(Id)                                                                                      \
    using Group##Id = StreamGroupNameP<Id>;                                                                  \
    STOCK_CLASS(Group##Id, TEXT(Group##Id, m_streamGroup, kDescText32, 0x76364CA8))
GROUP_CLASS(0)
GROUP_CLASS(1)
GROUP_CLASS(2)

struct StartVideoStreamP
{
    using Base = CFAction;
    static constexpr const char* kName = "faStartVideoStream";
    static constexpr uint32_t kLayout = 0xB849A644;
    // StartVideoStream ends this at byte 63 and hashes it with qkNameHash, as StopVideoStream
    // does, so the same text addresses the same video.
    char m_name[64]{};
    char m_group[32]{};
    // Ended at byte 255 and checked by SafeVideoName before OpenVideo sees it.
    char m_filename[256]{};
    // The default of 1 makes videos loop: a nonzero value becomes flag 0x200 for OpenVideo.
    uint8_t m_looping = 1;
    uint8_t m_videoOption = 0;
    uint8_t m_videoVolume = 255;
    float m_audioVolume = 1;
};
STOCK_CLASS(StartVideoStreamP, TEXT(StartVideoStreamP, m_name, kDescText64, 0xA0F48B17),
            TEXT(StartVideoStreamP, m_group, kDescText32, 0x697761B2),
            TEXT(StartVideoStreamP, m_filename, kDescText256, 0xEA827488),
            KEY(StartVideoStreamP, m_looping, PK_BYTE, 0x122A29CD),
            KEY(StartVideoStreamP, m_videoOption, PK_UINT8, 0x1562E8A1),
            KEY(StartVideoStreamP, m_videoVolume, PK_UINT8, 0xD0B20F33),
            KEY(StartVideoStreamP, m_audioVolume, PK_FLOAT, 0x8D71A407))

struct StopVideoStreamP
{
    using Base = CFAction;
    static constexpr const char* kName = "faStopVideoStream";
    static constexpr uint32_t kLayout = 0x76C799FE;
    // Hashed with the same qkNameHash as in StartVideoStream, so the same text closes the video it
    // opened.
    char m_name[64]{};
    char m_group[32]{};
};
STOCK_CLASS(StopVideoStreamP, TEXT(StopVideoStreamP, m_name, kDescText64, 0xA0F48B17),
            TEXT(StopVideoStreamP, m_group, kDescText32, 0x697761B2))

struct PauseVideoStreamP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPauseVideoStream";
    static constexpr uint32_t kLayout = 0x3337292D;
    char m_name[64]{};
    // PauseVideo gets the name text itself rather than its hash. The default of 1 pauses; zero
    // resumes.
    uint8_t m_pause = 1;
};
STOCK_CLASS(PauseVideoStreamP, TEXT(PauseVideoStreamP, m_name, kDescText64, 0xA0F48B17),
            KEY(PauseVideoStreamP, m_pause, PK_BYTE, 0x28D9219C))

// --- Handlers ----------------------------------------------------------------------------------------

StockSoundServices* S()
{
    // Every handler here that uses sound services tests this for null first, and calls it again at
    // each use rather than keeping the pointer.
    return W().sound;
}

// The transform of the node a reference resolves to from the given node, or null.
Transform* NodeTransform(NodeReference& reference, CFWorldNode* from)
{
    // Without node services there is no transform to return, so callers fall back to
    // non-positional playback.
    if (!W().nodes)
        return nullptr;
    CFWorldNode* node = StockResolve(reference, from);
    // A node that resolves but has no transform also yields null.
    return node ? W().nodes->GetTransform(node) : nullptr;
}

// Returns at once on legacy audio or when there is no event player; this action plays only on the
// player path.
int PlaySound(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PlaySoundP, e);
    if (!S() || S()->IsLegacyAudio() || !S()->HasPlayer())
        return 0;
    // For example, a name hash of 0 and a patch hash of H give the key H; any nonzero name hash
    // wins over the patch.
    const uint32_t key = p.m_soundName.hash ? p.m_soundName.hash : p.m_soundPatch.nameHash;
    // The player's own context node, when there is one, takes precedence over the entry's node for
    // resolving m_nodeName.
    CFWorldNode* from = S()->PlayContextNode();
    if (!from)
        from = StockContextNode(e);
    if (Transform* t = NodeTransform(p.m_nodeName, from))
    {
        StockSoundRecord record{p.m_minDistance, p.m_maxDistance, t, 0.0f};
        // Only both distances at zero are rewritten; one zero and one nonzero distance pass
        // through unchanged.
        if (p.m_minDistance == 0.0f && p.m_maxDistance == 0.0f)
            record.minDistance = record.maxDistance = -1.0f;
        S()->PlayEvent(key, p.m_volume, &record);
    }
    else
        S()->PlayEvent(key, p.m_volume, nullptr);
    return 0;
}

int PlaySound2D(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PlaySound2DP, e);
    if (!S())
        return 0;
    // Legacy audio and the event player are exclusive branches; with neither available, nothing
    // plays.
    if (S()->IsLegacyAudio())
        S()->Play2D(p.m_soundName.hash, p.m_volume, p.m_bypassEffects ? 0x200 : 0);
    else if (S()->HasPlayer())
        S()->PlayEvent(p.m_soundName.hash, static_cast<float>(p.m_volume), nullptr);
    return 0;
}

int PlaySound3D(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PlaySound3DP, e);
    if (!S())
        return 0;
    const uint32_t key = p.m_soundName.hash;
    // Resolved before the branch so that both paths use the same transform.
    Transform* t = NodeTransform(p.m_nodeName, StockContextNode(e));
    if (S()->IsLegacyAudio())
    {
        // The legacy path reads the position once, at the call. The event path instead hands over
        // the transform pointer inside the record.
        if (t)
            S()->Play3D(key, p.m_volume, W().nodes->Position(t), p.m_minDistance, p.m_maxDistance,
                        (p.m_isTracking ? 0x10u : 0u) | (p.m_bypassEffects ? 0x8u : 0u));
        else
            S()->Play2D(key, p.m_volume, p.m_bypassEffects ? 0x200 : 0);
        return 0;
    }
    // The event path needs a player, while the legacy branch above never checks for one.
    if (!S()->HasPlayer())
        return 0;
    if (t)
    {
        const StockSoundRecord record{p.m_minDistance, p.m_maxDistance, t, 0.0f};
        S()->PlayEvent(key, static_cast<float>(p.m_volume), &record);
    }
    else
        S()->PlayEvent(key, static_cast<float>(p.m_volume), nullptr);
    return 0;
}

// The emitters an emitter reference names: the members' (0 to the group's last index, at most 6) when it
// finds a group, else its own one. The walk stops at the first member without an emitter.
void SetEmittersPlaying(CFActionListEntry* e, NodeReference& reference, int32_t play, int32_t pause)
{
    // Node services are needed because each group member's emitter is found with
    // FirstBehaviourOfKind.
    if (!S() || !W().nodes)
        return;
    CFWorldNode* context = StockContextNode(e);
    // Without group services the reference is treated only as a single emitter.
    CFBehaviour* group = W().groups ? StockFindBehaviour(reference, kKindGroup, context) : nullptr;
    if (!group)
    {
        if (CFBehaviour* emitter = StockFindBehaviour(reference, kKindSoundEmitter, context))
            S()->SetEmitterPlaying(emitter, play, pause);
        return;
    }
    const int32_t last = W().groups->LastIndex(group);
    // For a group whose last index is 9, only indices 0 to 5 are visited; a last index of -1
    // visits none.
    for (int32_t i = 0; i <= last && i < 6; ++i)
    {
        CFWorldNode* member = W().groups->Member(group, i);
        CFBehaviour* emitter = member ? W().nodes->FirstBehaviourOfKind(member, kKindSoundEmitter) : nullptr;
        if (!emitter)
            return;
        S()->SetEmitterPlaying(emitter, play, pause);
    }
}

int StartSoundEmitter(CFActionListEntry* e)
{
    // play 1, pause 0: starting never pauses.
    SetEmittersPlaying(e, STOCK_PARAMS_OF(StartSoundEmitterP, e).m_soundEmitter, 1, 0);
    return 0;
}

int StopSoundEmitter(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(StopSoundEmitterP, e);
    SetEmittersPlaying(e, p.m_soundEmitter, 0, p.m_pause ? 1 : 0);
    return 0;
}

int StartAmbientSound(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(StartAmbientSoundP, e);
    if (!S())
        return 0;
    // Legacy and event paths are exclusive, as in PlaySound2D; the event path sends the byte
    // volume as a float, without scaling.
    if (S()->IsLegacyAudio())
        S()->PlayAmbient(p.m_soundName.hash, p.m_volume, p.m_fadeDelay * 1000u);
    else if (S()->HasPlayer())
        S()->PlayEvent(p.m_soundName.hash, static_cast<float>(p.m_volume), nullptr);
    return 0;
}

int StopAmbientSound(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(StopAmbientSoundP, e);
    if (!S())
        return 0;
    // Fade scaling differs by path; see the m_fadeDelay field above.
    if (S()->IsLegacyAudio())
        S()->StopAmbient(p.m_soundName.hash, p.m_fadeDelay * 1000u);
    else if (S()->HasPlayer())
        S()->StopEvent(p.m_soundName.hash, static_cast<float>(p.m_fadeDelay));
    return 0;
}

int StreamEmitterVolume(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(StreamEmitterVolumeP, e);
    if (!S())
        return 0;
    // The node is resolved from the entry's context; an unresolved node changes nothing.
    if (CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e)))
        S()->SetStreamEmitterVolume(node, static_cast<float>(p.m_volume) / 255.0f);
    return 0;
}

template <int Id> void EnableReverb(const ReverbP<Id>& p)
{
    // Any larger type is dropped without a call. m_type is unsigned, so no data value lies below
    // the range.
    if (S() && p.m_type <= kLastReverbEnvironment)
        S()->EnableGlobalReverb(p.m_type, p.m_level, p.m_delay, p.m_reverbParam3);
}

int SetReverbGeneric(CFActionListEntry* e)
{
    EnableReverb(STOCK_PARAMS_OF(Reverb0, e));
    return 0;
}

int SetReverbPC(CFActionListEntry* e)
{
    EnableReverb(STOCK_PARAMS_OF(Reverb1, e));
    return 0;
}

// Registered for the three remaining reverb actions: it accepts the entry, does nothing and
// reports 0.
int ReverbOfAnotherPlatform(CFActionListEntry*)
{
    return 0;
}

int SoundPackages(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SoundPackagesP, e);
    if (!W().world)
        return 0;
    // The world mode comes from the entry's context. Without one, the package list is not sent.
    CFMode_World* world = W().world->GetWorld(e->m_context);
    if (!world)
        return 0;
    const char* names[4];
    int32_t count = 0;
    // The loop goes over the arrays themselves, so the terminator written below lands in the
    // entry's stored parameters.
    for (char* name : {p.m_package1, p.m_package2, p.m_package3, p.m_package4})
    {
        name[127] = 0;
        if (name[0])
            names[count++] = name;
    }
    // An empty list asks nothing of the world (its operation ignores one).
    if (count > 0)
        W().world->SetSoundPackages(world, names, count);
    return 0;
}

// A group name from data, terminated within its field.
const char* GroupName(char (&name)[32])
{
    // Writes into the entry's own parameter data, so the stored field stays terminated afterwards.
    name[31] = 0;
    return name;
}

int PushStreamGroup(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PushStreamGroupP, e);
    // Push sends the name text, while PopStreamGroup sends qkNameHash of it; both must carry the
    // same text to match.
    if (S())
        S()->PushStreamGroup(GroupName(p.m_streamGroup), p.m_exclusive != 0);
    return 0;
}

int PopStreamGroup(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(Group0, e);
    if (S())
        S()->PopStreamGroup(qkNameHash(GroupName(p.m_streamGroup)));
    return 0;
}

int PushVideoStreamGroup(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(Group1, e);
    // Video push also sends text, but the video pop sends qkStrCrc32 rather than qkNameHash; the
    // two pops are not interchangeable.
    if (S())
        S()->PushVideoGroup(GroupName(p.m_streamGroup));
    return 0;
}

int PopVideoStreamGroup(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(Group2, e);
    if (S())
        S()->PopVideoGroup(qkStrCrc32(GroupName(p.m_streamGroup)));
    return 0;
}

// A video file name from data: relative, without "..", else refused.
bool SafeVideoName(const char* name)
{
    // Refused: an empty name, a leading slash or backslash, or a colon at index 1. So "C:x" and
    // "/a" fail, while "clips/intro" passes.
    if (!name[0] || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':'))
        return false;
    // Any ".." anywhere refuses the name, so "a..b" is rejected as well as "../a".
    return std::strstr(name, "..") == nullptr;
}

int StartVideoStream(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(StartVideoStreamP, e);
    // Both fields are ended in place before use, so a name or file name that fills its field is
    // cut at its last byte.
    p.m_name[63] = 0;
    p.m_filename[255] = 0;
    // A refused file name opens nothing and still returns 0.
    if (S() && SafeVideoName(p.m_filename))
        S()->OpenVideo(qkNameHash(p.m_name), p.m_filename, p.m_looping ? 0x200 : 0);
    return 0;
}

int StopVideoStream(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(StopVideoStreamP, e);
    p.m_name[63] = 0;
    if (S())
        S()->CloseVideo(qkNameHash(p.m_name));
    return 0;
}

int PauseVideoStream(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PauseVideoStreamP, e);
    p.m_name[63] = 0;
    if (S())
        S()->PauseVideo(p.m_name, p.m_pause != 0);
    return 0;
}

// Each record pairs a parameter class with its handler. Their order here is their order in the
// stock action table, at this file's position in it.
const ActionTableRecord kSoundRecords[] = {
    STOCK_RECORD(PlaySoundP, PlaySound),
    STOCK_RECORD(PlaySound2DP, PlaySound2D),
    STOCK_RECORD(PlaySound3DP, PlaySound3D),
    STOCK_RECORD(StartSoundEmitterP, StartSoundEmitter),
    STOCK_RECORD(StopSoundEmitterP, StopSoundEmitter),
    STOCK_RECORD(StartAmbientSoundP, StartAmbientSound),
    STOCK_RECORD(StopAmbientSoundP, StopAmbientSound),
    STOCK_RECORD(StreamEmitterVolumeP, StreamEmitterVolume),
    STOCK_RECORD(Reverb0, SetReverbGeneric),
    STOCK_RECORD(Reverb1, SetReverbPC),
    STOCK_RECORD(Reverb2, ReverbOfAnotherPlatform),
    STOCK_RECORD(Reverb3, ReverbOfAnotherPlatform),
    STOCK_RECORD(Reverb4, ReverbOfAnotherPlatform),
    STOCK_RECORD(SoundPackagesP, SoundPackages),
    STOCK_RECORD(PushStreamGroupP, PushStreamGroup),
    STOCK_RECORD(Group0, PopStreamGroup),
    STOCK_RECORD(Group1, PushVideoStreamGroup),
    STOCK_RECORD(Group2, PopVideoStreamGroup),
    STOCK_RECORD(StartVideoStreamP, StartVideoStream),
    STOCK_RECORD(StopVideoStreamP, StopVideoStream),
    STOCK_RECORD(PauseVideoStreamP, PauseVideoStream),
};

} // namespace

// Copies all 21 records to out and returns 21. The caller must have room for that many from out
// onward.
uint32_t AppendStockSoundActions(ActionTableRecord* out)
{
    std::copy(std::begin(kSoundRecords), std::end(kSoundRecords), out);
    return static_cast<uint32_t>(std::size(kSoundRecords));
}
