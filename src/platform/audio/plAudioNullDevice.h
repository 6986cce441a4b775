// The null sound device: keeps buffers, 3D settings, the listener and the reverb in memory, records
// every call and moves play cursors by a test clock.
#pragma once

#include "platform/audio/plAudioDevice.h"

#include <memory>
#include <vector>

// One kind for each device call that passes through Enter; GetStatus, GetCurrentPosition, GetSize,
// Backend and IsCreated have no kind and are never recorded. Count stands for no call and is the
// failCall value that turns injection off.
enum class plAudioCallKind : uint32_t
{
    Create,
    Destroy,
    SetCooperativeLevel,
    GetCaps,
    CreatePrimary,
    SetPrimaryFormat,
    ReleasePrimary,
    CreateEffectSlot,
    CreateReverbEffect,
    AttachReverb,
    ReverbSupport,
    ReleaseEffects,
    SetReverb,
    GetReverbRoom,
    SetReverbRoom,
    SetListenerPosition,
    SetListenerRolloff,
    SetListener,
    CommitDeferred,
    CreateBuffer,
    DuplicateBuffer,
    ReleaseBuffer,
    Lock,
    Unlock,
    Play,
    Stop,
    SetVolume,
    SetPan,
    SetFrequency,
    Set3DPosition,
    Set3DVelocity,
    Set3DDistances,
    Count,
};

// One recorded call; a and b follow the call's argument order (handle first where there is one).
struct plAudioCall
{
    plAudioCallKind kind;
    uint32_t handle;
    // Booleans are stored as 0 or 1; SetPrimaryFormat records channels and rate, CreateBuffer
    // flags and bytes, Lock offset and bytes, and SetReverb the environment and deferred.
    int64_t a, b;
};

// The state behind one handle; a slot that was never created or has since been released has live
// false and its defaults.
struct plAudioNullBuffer
{
    bool live = false;
    uint32_t flags = 0;
    plAudioFormat format;
    std::shared_ptr<std::vector<uint8_t>> data; // shared with duplicates
    // In millibels; 0 is full volume and a centred pan.
    int32_t volume = 0, pan = 0;
    // The playback rate that Advance uses, set from the format rate at creation.
    uint32_t frequency = 0;
    // locked allows one outstanding Lock; looping only has meaning while playing is set.
    bool playing = false, looping = false, locked = false;
    // Kept fractional so that short Advance steps add up.
    double cursor = 0.0; // bytes
    plAudioVec position, velocity;
    // Stay at these defaults until Set3DDistances succeeds.
    float minDistance = 1.0f, maxDistance = 1e9f;
    // Counts successful Play calls and is kept across Stop.
    uint64_t plays = 0;
};

// Public members are test controls, read and set between device calls; the device state stays
// private behind the read-only accessors.
class plAudioNullDevice final : public plAudioDevice
{
  public:
    // Test controls.
    std::vector<plAudioCall> calls;
    // When false, calls are not appended, but injected failures still apply.
    bool recording = true;
    plAudioCallKind failCall = plAudioCallKind::Count; // that call kind fails while failCount > 0
    uint32_t failCount = 0;
    // The result that the injected failure answers.
    plAudioResult failWith = PL_AUDIO_FAILED;
    // What ReverbSupport answers; clear a bit to imitate a device without that support.
    uint32_t reverbSupport = PL_AUDIO_SUPPORT_GET | PL_AUDIO_SUPPORT_SET;
    // What GetCaps copies out: minimum 100, maximum 100000.
    plAudioCaps caps{100, 100000};
    // Moves every playing buffer's cursor by ms at its frequency; a one-shot stops at its end.
    void Advance(double ms);
    void ClearCalls() { calls.clear(); }
    size_t CountCalls(plAudioCallKind kind) const;
    const plAudioNullBuffer* Buffer(plAudioHandle handle) const;
    // Lets a test change a buffer's state directly, for example its cursor.
    plAudioNullBuffer* MutableBuffer(plAudioHandle handle);
    uint32_t LiveBufferCount() const;
    // True once the slot and the effect exist, whether or not they are attached.
    bool effectsCreated() const { return m_slot && m_effect; }
    const plAudioReverb& Reverb() const { return m_reverb; }
    // Set only by a successful SetReverb and cleared by ReleaseEffects and Destroy.
    bool ReverbApplied() const { return m_reverbApplied; }
    const plAudioListener& Listener() const { return m_listener; }
    bool PrimaryCreated() const { return m_primary; }
    const plAudioFormat& PrimaryFormat() const { return m_primaryFormat; }
    // Kept across Destroy.
    uint32_t Commits() const { return m_commits; }

    plAudioBackend Backend() const override { return plAudioBackend::Null; }
    plAudioResult Create(bool withEffects) override;
    void Destroy() override;
    bool IsCreated() const override { return m_created; }
    plAudioResult SetCooperativeLevel() override;
    plAudioResult GetCaps(plAudioCaps* out) override;
    plAudioResult CreatePrimary(bool listener3D) override;
    plAudioResult SetPrimaryFormat(const plAudioFormat& format) override;
    void ReleasePrimary() override;
    plAudioResult CreateEffectSlot() override;
    plAudioResult CreateReverbEffect() override;
    plAudioResult AttachReverb() override;
    plAudioResult ReverbSupport(uint32_t* support) override;
    void ReleaseEffects() override;
    plAudioResult SetReverb(const plAudioReverb& reverb, bool deferred) override;
    plAudioResult GetReverbRoom(int32_t* room) override;
    plAudioResult SetReverbRoom(int32_t room, bool deferred) override;
    plAudioResult SetListenerPosition(const plAudioVec& position, bool deferred) override;
    plAudioResult SetListenerRolloff(float rolloff, bool deferred) override;
    plAudioResult SetListener(const plAudioListener& listener, bool deferred) override;
    plAudioResult CommitDeferred() override;
    plAudioResult CreateBuffer(uint32_t flags, const plAudioFormat& format, uint32_t bytes,
                               plAudioHandle* out) override;
    plAudioResult DuplicateBuffer(plAudioHandle source, plAudioHandle* out) override;
    void ReleaseBuffer(plAudioHandle buffer) override;
    plAudioResult Lock(plAudioHandle buffer, uint32_t offset, uint32_t bytes, void** data) override;
    plAudioResult Unlock(plAudioHandle buffer) override;
    plAudioResult Play(plAudioHandle buffer, bool looping) override;
    plAudioResult Stop(plAudioHandle buffer) override;
    plAudioResult GetStatus(plAudioHandle buffer, uint32_t* status) override;
    plAudioResult GetCurrentPosition(plAudioHandle buffer, uint32_t* play) override;
    plAudioResult GetSize(plAudioHandle buffer, uint32_t* bytes) override;
    plAudioResult SetVolume(plAudioHandle buffer, int32_t millibels) override;
    plAudioResult SetPan(plAudioHandle buffer, int32_t millibels) override;
    plAudioResult SetFrequency(plAudioHandle buffer, uint32_t hz) override;
    plAudioResult Set3DPosition(plAudioHandle buffer, const plAudioVec& position, bool deferred) override;
    plAudioResult Set3DVelocity(plAudioHandle buffer, const plAudioVec& velocity, bool deferred) override;
    plAudioResult Set3DDistances(plAudioHandle buffer, float minimum, float maximum, bool deferred) override;

  private:
    // Records the call; answers the injected failure when it is the call kind to fail.
    plAudioResult Enter(plAudioCallKind kind, uint32_t handle = 0, int64_t a = 0, int64_t b = 0);
    // Null for unknown or released handles, and whenever the device is not created.
    plAudioNullBuffer* Find(plAudioHandle handle);

    bool m_created = false;
    bool m_primary = false;
    // Cleared together by ReleaseEffects and Destroy.
    bool m_slot = false, m_effect = false, m_attached = false;
    bool m_reverbApplied = false;
    plAudioReverb m_reverb;
    plAudioListener m_listener;
    plAudioFormat m_primaryFormat;
    uint32_t m_commits = 0;
    std::vector<plAudioNullBuffer> m_buffers; // handle = index + 1
};
