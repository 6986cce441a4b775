// The sound device contract the audio layer drives: device start-up steps, sound buffers with their
// duplicates, 3D settings, the listener and the one global reverb.
#pragma once

#include <cstdint>

enum class plAudioBackend : uint32_t
{
    Null = 0,
    OpenAL = 1,
};

// Results; every failing call answers one of the non-zero values, named by plAudioResultText.
enum plAudioResult : int32_t
{
    PL_AUDIO_OK = 0,
    PL_AUDIO_NO_DEVICE = 1,     // no sound device could be opened
    PL_AUDIO_NO_EFFECTS = 2,    // the device offers no effects extension
    PL_AUDIO_NO_ENTRY = 3,      // an effects entry point is missing
    PL_AUDIO_FAILED = 4,        // the device refused the call
    PL_AUDIO_OUT_OF_MEMORY = 5, // no memory (or no more device objects)
    PL_AUDIO_INVALID = 6,       // a bad handle, size, format or argument
    PL_AUDIO_NOT_CREATED = 7,   // the device is not started
    PL_AUDIO_UNSUPPORTED = 8,   // the device cannot do this
};
const char* plAudioResultText(plAudioResult result);

// Buffer capability flags.
enum : uint32_t
{
    PL_AUDIO_BUF_PRIMARY = 0x1,
    PL_AUDIO_BUF_CTRL3D = 0x10,
    PL_AUDIO_BUF_CTRLFREQUENCY = 0x20,
    PL_AUDIO_BUF_CTRLPAN = 0x40,
    PL_AUDIO_BUF_CTRLVOLUME = 0x80,
    PL_AUDIO_BUF_POSITIONNOTIFY = 0x100,
    PL_AUDIO_BUF_GETCURRENTPOSITION2 = 0x10000,
    PL_AUDIO_BUF_LOCDEFER = 0x40000,
    // A stream buffer: its two halves are filled in turn while it plays looping.
    PL_AUDIO_BUF_STREAM = PL_AUDIO_BUF_POSITIONNOTIFY | PL_AUDIO_BUF_GETCURRENTPOSITION2,
};

// Buffer status bits.
enum : uint32_t
{
    PL_AUDIO_STATUS_PLAYING = 0x1,
    PL_AUDIO_STATUS_LOOPING = 0x4,
};

// Reverb property support bits.
enum : uint32_t
{
    PL_AUDIO_SUPPORT_GET = 0x1,
    PL_AUDIO_SUPPORT_SET = 0x2,
};

using plAudioHandle = uint32_t; // 0: none

struct plAudioFormat
{
    uint16_t channels = 1;
    uint16_t bits = 16;
    uint32_t rate = 22050;
    uint32_t BlockAlign() const { return uint32_t(channels) * bits / 8; }
};

struct plAudioCaps
{
    uint32_t minRate = 0; // secondary buffer rates
    uint32_t maxRate = 0;
};

// The 14 listener reverb parameters, levels in millibels, times in seconds, sizes in metres.
struct plAudioReverb
{
    int32_t room = 0;
    int32_t roomHF = 0;
    float roomRolloff = 0.0f;
    float decayTime = 0.0f;
    float decayHFRatio = 0.0f;
    int32_t reflections = 0;
    float reflectionsDelay = 0.0f;
    int32_t reverb = 0;
    float reverbDelay = 0.0f;
    uint32_t environment = 0;
    float environmentSize = 0.0f;
    float environmentDiffusion = 0.0f;
    float airAbsorptionHF = 0.0f;
    uint32_t flags = 0;
};

struct plAudioVec
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct plAudioListener
{
    plAudioVec position, velocity;
    plAudioVec front{0.0f, 0.0f, 1.0f};
    plAudioVec top{0.0f, 1.0f, 0.0f};
    float distanceFactor = 1.0f, rolloffFactor = 1.0f, dopplerFactor = 1.0f;
};

// One device per process, used on the main thread only. Volumes and pans are in millibels (0 full,
// -10000 silent; a pan below 0 quietens the right side). "deferred" settings take effect at the next
// CommitDeferred. A call on a device that is not created, or on an unknown handle, answers a failure.
class plAudioDevice
{
  public:
    virtual ~plAudioDevice() = default;
    virtual plAudioBackend Backend() const = 0;

    // Start-up steps, in the order the audio layer takes them. With effects, Create also checks the
    // effects extension (PL_AUDIO_NO_EFFECTS) and its entry points (PL_AUDIO_NO_ENTRY).
    virtual plAudioResult Create(bool withEffects) = 0;
    virtual void Destroy() = 0;
    virtual bool IsCreated() const = 0;
    virtual plAudioResult SetCooperativeLevel() = 0;
    virtual plAudioResult GetCaps(plAudioCaps* out) = 0;
    virtual plAudioResult CreatePrimary(bool listener3D) = 0;
    virtual plAudioResult SetPrimaryFormat(const plAudioFormat& format) = 0;
    virtual void ReleasePrimary() = 0;

    // Effects: the auxiliary slot every voice feeds, the reverb effect in it, the binding of the two.
    virtual plAudioResult CreateEffectSlot() = 0;
    virtual plAudioResult CreateReverbEffect() = 0;
    virtual plAudioResult AttachReverb() = 0;
    virtual plAudioResult ReverbSupport(uint32_t* support) = 0;
    virtual void ReleaseEffects() = 0;
    virtual plAudioResult SetReverb(const plAudioReverb& reverb, bool deferred) = 0;
    virtual plAudioResult GetReverbRoom(int32_t* room) = 0;
    virtual plAudioResult SetReverbRoom(int32_t room, bool deferred) = 0;

    // Listener.
    virtual plAudioResult SetListenerPosition(const plAudioVec& position, bool deferred) = 0;
    virtual plAudioResult SetListenerRolloff(float rolloff, bool deferred) = 0;
    virtual plAudioResult SetListener(const plAudioListener& listener, bool deferred) = 0;
    virtual plAudioResult CommitDeferred() = 0;

    // Buffers. A stream buffer (PL_AUDIO_BUF_STREAM) must have an even size: its halves play in turn.
    virtual plAudioResult CreateBuffer(uint32_t flags, const plAudioFormat& format, uint32_t bytes,
                                       plAudioHandle* out) = 0;
    // A new playable buffer sharing the source's data, with its own volume, pan, frequency and cursor.
    virtual plAudioResult DuplicateBuffer(plAudioHandle source, plAudioHandle* out) = 0;
    virtual void ReleaseBuffer(plAudioHandle buffer) = 0;
    // One region inside the buffer; writes reach the device at the unlock.
    virtual plAudioResult Lock(plAudioHandle buffer, uint32_t offset, uint32_t bytes, void** data) = 0;
    virtual plAudioResult Unlock(plAudioHandle buffer) = 0;
    virtual plAudioResult Play(plAudioHandle buffer, bool looping) = 0;
    virtual plAudioResult Stop(plAudioHandle buffer) = 0;
    virtual plAudioResult GetStatus(plAudioHandle buffer, uint32_t* status) = 0;
    // The play cursor, a byte offset into the buffer.
    virtual plAudioResult GetCurrentPosition(plAudioHandle buffer, uint32_t* play) = 0;
    virtual plAudioResult GetSize(plAudioHandle buffer, uint32_t* bytes) = 0;
    virtual plAudioResult SetVolume(plAudioHandle buffer, int32_t millibels) = 0;
    virtual plAudioResult SetPan(plAudioHandle buffer, int32_t millibels) = 0;
    virtual plAudioResult SetFrequency(plAudioHandle buffer, uint32_t hz) = 0;

    // 3D settings of a buffer made with PL_AUDIO_BUF_CTRL3D (or a duplicate of one).
    virtual plAudioResult Set3DPosition(plAudioHandle buffer, const plAudioVec& position, bool deferred) = 0;
    virtual plAudioResult Set3DVelocity(plAudioHandle buffer, const plAudioVec& velocity, bool deferred) = 0;
    virtual plAudioResult Set3DDistances(plAudioHandle buffer, float minimum, float maximum,
                                         bool deferred) = 0;
};

// Millibels to a linear gain, 10^(mB / 2000).
float plAudioMillibelsToGain(int32_t millibels);

// Backends, owned by the caller. The null device runs anywhere and records what it is asked; the
// OpenAL device opens the default device at Create (ALSOFT_DRIVERS=null gives one without a card).
plAudioDevice* plAudioCreateNullDevice();
plAudioDevice* plAudioCreateOpenALDevice();
