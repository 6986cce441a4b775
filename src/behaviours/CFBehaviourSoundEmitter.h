// The sound emitter behaviour (kind 43): a sound definition played at its node, switched on and off,
// heard only in the listener's room or sector, sharing one voice with emitters of the same sound,
// ducking a group of other emitters and following the listener. Legacy sounds go through the world's
// sound context; the others through the sound event player.
#pragma once

#include <cstdint>
#include <vector>

#include "app/SoundEventPlayer.h"
#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"

class ContextSound;
class CFBehaviourSpline;

enum : uint32_t
{
    SOUND_EMITTER_LOOPING = 0x01,
    SOUND_EMITTER_PLAYING = 0x02,
    SOUND_EMITTER_ON = 0x04,
    SOUND_EMITTER_PAUSED = 0x08,
    SOUND_EMITTER_RESTART = 0x10,
    SOUND_EMITTER_COUNT_TIME = 0x20,
    SOUND_EMITTER_SHARE_VOICE = 0x40,
    SOUND_EMITTER_FOLLOW = 0x80,
};

// Context-sound flags the placement modes set.
constexpr uint32_t kEmitterSoundLooping = 0x8;
constexpr uint32_t kEmitterSoundCone = 0x10;
constexpr uint32_t kEmitterSoundTracked = 0x20;

constexpr int32_t kSoundEmitterDuckMembers = 5;

class CFBehaviourSoundEmitter : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourSoundEmitter")

  public:
    explicit CFBehaviourSoundEmitter(CFWorldNode* node);
    ~CFBehaviourSoundEmitter() override;

    // The world-file record; a record the stream cannot read stops the load (state 2, one log line).
    void Load(TokenStream* stream) override;
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Restart pending; the update waits one frame.
    void RestartStage(int32_t stage) override;
    void OnAddedToWorld(CFMode_World* world) override;
    void OnRemovedFromWorld(CFMode_World* world) override;
    void ShutdownStage(int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void OnEnabledChanged(int32_t enabled) override;
    void SetDormant(int32_t dormant) override;
    // Per frame, only once a restart is pending.
    void Update() override;
    void LeaveScene() override;

    // The listener is within the outer distance and the trigger mode's test passes; false without a
    // listener (no sound context listener, or no sound event player).
    bool CanPlay();
    bool InListenerRoom();
    bool InListenerSector();
    void SetOn(bool on, bool keepVoice);
    void StopNow();
    void Play();
    void Pause(bool pause);
    SoundVoiceHandle GetVoice() const { return voice; }
    // The point a following emitter heads for under room mode 3; true when it jumps there (more than 100
    // away).
    bool GetEffectivePosition(const Vec4& listener, Vec4* out);

    // While playing: each duck member's voice sinks towards the factor as the listener comes in.
    void UpdateDuckMembers();
    // Each duck member's voice back to the member's own volume.
    void ResetDuckMembers();
    // Takes the voice of a farther emitter of the same definition; false when there is none to ask.
    bool ShareVoice(SoundEventPlayer* player);
    // The listener distance of the last CanPlay.
    float ListenerDistance() const;

    // Voice events of the player, under the emitters' lock.
    static void OnVoiceEvent(SoundVoiceEvent event, SoundVoiceHandle handle);
    // Every emitter that entered the global list (event path).
    static std::vector<CFBehaviourSoundEmitter*> ListedEmitters();

    // ---- loaded values ----
    uint32_t soundFlags = 0;
    float volume = 1.0f;
    float secondValue = 1.0f;
    float innerDistance = 100.0f;
    float outerDistance = 200.0f;
    float delayMin = 0.0f, delayMax = 0.0f;
    float legacyPair[2] = {};
    int32_t allowedPlays = 0;
    uint32_t nameHash = 0;
    int32_t placement = 0;
    int32_t triggerMode = 0;
    float fadeIn = 0.0f, fadeOut = 0.0f; // seconds
    float cone[3] = {};
    uint32_t duckGroupHash = 0;
    float duckFactor = 1.0f; // linear
    int32_t roomMode = 0;
    uint32_t roomGroupHash = 0;
    uint32_t pathHash = 0;
    float followFactor = 1.0f;

    // ---- run time ----
    uint32_t flags = SOUND_EMITTER_ON;
    int32_t restartDelay = 0;
    int32_t playCount = 0;
    float playTime = 0.0f; // seconds, with SOUND_EMITTER_COUNT_TIME
    ContextSound* legacySound = nullptr;
    SoundPlayRecord record;
    const SoundDefinition* definition = nullptr;
    SoundVoiceHandle voice;
    Vec4 listenerVector = {};
    Vec4 nodePosition = {};
    CFBehaviourSoundEmitter* duckMembers[kSoundEmitterDuckMembers] = {};
    int32_t duckCount = 0;
    std::vector<CFBehaviour*> rooms;
    std::vector<CFBehaviourSpline*> paths;
    int32_t currentPath = -1;
    bool listed = false;
    CFMode_World* world = nullptr;

  private:
    void InitialiseLegacy();
    void InitialiseEvent();
    void ResolveDuckGroup();
    void ResolveRoomsAndPaths();
    void FollowListener();
    bool RoomTestPasses();
    void LegacyStart();
    void LegacyStop();
    void ReleaseLegacySound();
    void Unlist();
    Vec4 NodePosition() const;
    void PlaceNode(const Vec4& p);
};

ClassFactoryEntry* RegisterSoundEmitterBehaviourClass();
