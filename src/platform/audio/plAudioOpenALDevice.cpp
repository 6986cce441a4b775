// The OpenAL Soft sound device: a sample is an AL buffer, each playing copy a source sharing it; stream
// buffers queue their two halves; the reverb is one EFX auxiliary slot that every source feeds.
#include "platform/audio/plAudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
struct SharedData
{
    ALuint buffers[2] = {}; // one for a sample, the two halves for a stream
    // 1 for a sample and 2 for a stream; the rest of the file tells the two kinds apart by this
    // count. It is reset to 0 when alGenBuffers fails, so the destructor deletes no names that
    // were never made.
    uint32_t count = 0;
    plAudioFormat format;
    std::vector<uint8_t> bytes; // what the device was given, kept for stream refills and locks
    // This runs when the last Object sharing the data lets go of it. Free detaches the buffer from
    // its source first; an AL buffer still attached to a source cannot be deleted.
    ~SharedData()
    {
        if (count)
            alDeleteBuffers(ALsizei(count), buffers);
    }
};

// One slot of m_objects per handle, where the handle is the index plus one. Free resets the slot
// to its defaults, which clears live, so Add can reuse it.
struct Object
{
    bool live = false;
    uint32_t flags = 0;
    std::shared_ptr<SharedData> data;
    // Stays 0 until EnsureSource first needs a source, so a buffer that is only created and filled
    // holds no AL source.
    ALuint source = 0;
    // Only one lock at a time per object. Unlock uses lockOffset and lockBytes to work out which
    // stream halves were changed.
    bool locked = false;
    uint32_t lockOffset = 0, lockBytes = 0;
    // Stream state: the halves queued in play order, and the half played last.
    std::vector<uint32_t> queued;
    // With no half queued, GetCurrentPosition reports the last frame of this half. Starting at 1
    // makes that the buffer's end. For example, with half 2048 and block align 4 it reports 1*2048
    // + 2048 - 4 = 4092.
    uint32_t lastHalf = 1;
    bool playing = false; // asked to play (a stream keeps playing through refills)
    bool started = false; // a stream's halves are queued from its first play on
    // Play reads written[1] to decide whether half 1 joins the queue on the first play. A lock
    // longer than one half clears both flags.
    bool written[2] = {}; // halves written on their own since the last whole-buffer write
};

// Any channel count other than 1 or 2 gives 0, which CreateBuffer rejects. Any bit depth other
// than 8 maps to the 16-bit formats.
ALenum FormatOf(const plAudioFormat& f)
{
    if (f.channels == 1)
        return f.bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    if (f.channels == 2)
        return f.bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
    return 0;
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

class OpenALDevice final : public plAudioDevice
{
  public:
    ~OpenALDevice() override { Destroy(); }
    plAudioBackend Backend() const override { return plAudioBackend::OpenAL; }

    // Calling Create again tears down the earlier device first. The context is not made current
    // here, so nothing else works until SetCooperativeLevel succeeds.
    plAudioResult Create(bool withEffects) override
    {
        Destroy();
        m_device = alcOpenDevice(nullptr);
        if (!m_device)
            return PL_AUDIO_NO_DEVICE;
        // The list is zero-terminated. Without effects the first 0 ends it, leaving the list
        // empty. With effects it asks for one auxiliary send per source, to match the single
        // reverb slot.
        ALCint attrs[4] = {0, 0, 0, 0};
        if (withEffects)
        {
            if (!alcIsExtensionPresent(m_device, "ALC_EXT_EFX"))
            {
                Destroy();
                return PL_AUDIO_NO_EFFECTS;
            }
            if (!LoadEffects())
            {
                Destroy();
                return PL_AUDIO_NO_ENTRY;
            }
            attrs[0] = ALC_MAX_AUXILIARY_SENDS;
            attrs[1] = 1;
        }
        m_context = alcCreateContext(m_device, attrs);
        if (!m_context)
        {
            Destroy();
            return PL_AUDIO_FAILED;
        }
        m_effects = withEffects;
        return PL_AUDIO_OK;
    }

    // The context is made current first so that the source, buffer and effect deletions below act
    // on it. Objects go before effects and effects before the context. Clearing each Object also
    // drops its SharedData, so the AL buffers are deleted while the context still exists.
    void Destroy() override
    {
        if (m_context)
            alcMakeContextCurrent(m_context);
        for (Object& o : m_objects)
            Free(o);
        m_objects.clear();
        ReleaseEffects();
        if (m_context)
        {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(m_context);
        }
        if (m_device)
            alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        m_current = m_effects = m_deferring = false;
    }

    bool IsCreated() const override { return m_context != nullptr; }

    // m_current is set only here. Every other call checks it, directly or through Find. Deferred
    // updates are used only when the extension is present and both of its entry points load.
    plAudioResult SetCooperativeLevel() override
    {
        if (!m_context)
            return PL_AUDIO_NOT_CREATED;
        if (!alcMakeContextCurrent(m_context))
            return PL_AUDIO_FAILED;
        m_current = true;
        // Under this model a source is not attenuated closer than its reference distance, and its
        // gain stops falling beyond its max distance. Set3DDistances sets both distances.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        m_deferUpdates = alIsExtensionPresent("AL_SOFT_deferred_updates") &&
                         Load(m_deferFn, "alDeferUpdatesSOFT") && Load(m_processFn, "alProcessUpdatesSOFT");
        return PL_AUDIO_OK;
    }

    plAudioResult GetCaps(plAudioCaps* out) override
    {
        if (!m_current || !out)
            return PL_AUDIO_NOT_CREATED;
        out->minRate = 100; // AL resamples any rate; these bounds keep the pitch ratio sane
        out->maxRate = 200000;
        return PL_AUDIO_OK;
    }

    // AL has no primary buffer, so these calls only report whether the context is current.
    plAudioResult CreatePrimary(bool) override { return m_current ? PL_AUDIO_OK : PL_AUDIO_NOT_CREATED; }
    plAudioResult SetPrimaryFormat(const plAudioFormat&) override
    {
        return m_current ? PL_AUDIO_OK : PL_AUDIO_NOT_CREATED;
    }
    void ReleasePrimary() override {}

    // Needs Create(true) followed by SetCooperativeLevel. The first alGetError clears any stale
    // error, so the check below sees only the slot generation.
    plAudioResult CreateEffectSlot() override
    {
        if (!m_current || !m_effects)
            return PL_AUDIO_NOT_CREATED;
        alGetError();
        m_genSlots(1, &m_slot);
        return alGetError() == AL_NO_ERROR ? PL_AUDIO_OK : PL_AUDIO_OUT_OF_MEMORY;
    }

    // The setup order is CreateEffectSlot, then CreateReverbEffect, then AttachReverb; each step
    // checks the handle made by the one before. If the driver rejects the EAX reverb type,
    // m_effect stays made but m_eaxReverb stays false, so SetReverb refuses.
    plAudioResult CreateReverbEffect() override
    {
        if (!m_slot)
            return PL_AUDIO_NOT_CREATED;
        alGetError();
        m_genEffects(1, &m_effect);
        if (alGetError() != AL_NO_ERROR)
            return PL_AUDIO_OUT_OF_MEMORY;
        m_effecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        m_eaxReverb = alGetError() == AL_NO_ERROR;
        if (!m_eaxReverb)
            return PL_AUDIO_UNSUPPORTED;
        return PL_AUDIO_OK;
    }

    // Live sources that already exist are routed to the slot here. Sources made later get the send
    // in EnsureSource.
    plAudioResult AttachReverb() override
    {
        if (!m_effect)
            return PL_AUDIO_NOT_CREATED;
        alGetError();
        m_slotLevel(m_slot, AL_EFFECTSLOT_EFFECT, ALint(m_effect));
        if (alGetError() != AL_NO_ERROR)
            return PL_AUDIO_FAILED;
        for (Object& o : m_objects)
            if (o.live && o.source)
                alSource3i(o.source, AL_AUXILIARY_SEND_FILTER, ALint(m_slot), 0, AL_FILTER_NULL);
        return PL_AUDIO_OK;
    }

    plAudioResult ReverbSupport(uint32_t* support) override
    {
        if (!m_effect || !support)
            return PL_AUDIO_NOT_CREATED;
        *support = m_eaxReverb ? (PL_AUDIO_SUPPORT_GET | PL_AUDIO_SUPPORT_SET) : 0;
        return PL_AUDIO_OK;
    }

    // The function pointers are checked because Destroy calls this even when the effect entries
    // were never loaded. The effect is detached from the slot before either is deleted.
    void ReleaseEffects() override
    {
        if (m_slot && m_deleteSlots)
        {
            m_slotLevel(m_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
            m_deleteSlots(1, &m_slot);
        }
        if (m_effect && m_deleteEffects)
            m_deleteEffects(1, &m_effect);
        m_slot = m_effect = 0;
        m_eaxReverb = false;
    }

    // The whole parameter set is kept in m_reverb, so SetReverbRoom can change one field and
    // reapply everything.
    plAudioResult SetReverb(const plAudioReverb& r, bool deferred) override
    {
        if (!m_effect || !m_eaxReverb)
            return PL_AUDIO_NOT_CREATED;
        m_reverb = r;
        return ApplyReverb(deferred);
    }

    // Answers the stored value; nothing is read back from AL.
    plAudioResult GetReverbRoom(int32_t* room) override
    {
        if (!m_effect || !room)
            return PL_AUDIO_NOT_CREATED;
        *room = m_reverb.room;
        return PL_AUDIO_OK;
    }

    plAudioResult SetReverbRoom(int32_t room, bool deferred) override
    {
        if (!m_effect || !m_eaxReverb)
            return PL_AUDIO_NOT_CREATED;
        m_reverb.room = room;
        return ApplyReverb(deferred);
    }

    plAudioResult SetListenerPosition(const plAudioVec& p, bool deferred) override
    {
        if (!m_current)
            return PL_AUDIO_NOT_CREATED;
        Defer(deferred);
        alListener3f(AL_POSITION, p.x, p.y, -p.z);
        return Checked();
    }

    // Only stored. A 3D source picks the value up when EnsureSource creates it or on
    // Set3DDistances, so sources made earlier keep their old factor until then.
    plAudioResult SetListenerRolloff(float rolloff, bool) override
    {
        if (!m_current)
            return PL_AUDIO_NOT_CREATED;
        m_rolloff = rolloff;
        return PL_AUDIO_OK;
    }

    plAudioResult SetListener(const plAudioListener& l, bool deferred) override
    {
        if (!m_current)
            return PL_AUDIO_NOT_CREATED;
        Defer(deferred);
        // Our coordinates are left-handed (z ahead); AL's are right-handed.
        alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
        alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
        ALfloat orientation[6] = {l.front.x, l.front.y, -l.front.z, l.top.x, l.top.y, -l.top.z};
        alListenerfv(AL_ORIENTATION, orientation);
        alDopplerFactor(l.dopplerFactor);
        // As in SetListenerRolloff, existing sources do not see this until Set3DDistances.
        m_rolloff = l.rolloffFactor;
        return Checked();
    }

    // Processes the batch only if Defer opened one. Without the extension m_deferring never
    // becomes true, changes take effect at once, and this call does nothing.
    plAudioResult CommitDeferred() override
    {
        if (!m_current)
            return PL_AUDIO_NOT_CREATED;
        if (m_deferring)
            m_processFn();
        m_deferring = false;
        return PL_AUDIO_OK;
    }

    plAudioResult CreateBuffer(uint32_t flags, const plAudioFormat& format, uint32_t bytes,
                               plAudioHandle* out) override
    {
        if (!out)
            return PL_AUDIO_INVALID;
        *out = 0;
        if (!m_current)
            return PL_AUDIO_NOT_CREATED;
        // Stream buffers need two AL buffers, one per half; sample buffers need one.
        bool stream = (flags & PL_AUDIO_BUF_STREAM) == PL_AUDIO_BUF_STREAM;
        uint32_t align = format.BlockAlign();
        // A stream's size must be a multiple of twice the block align, so each half holds whole
        // frames. With a block align of 4, 4100 bytes is accepted as a sample but rejected as a
        // stream, because 4100 % 8 = 4.
        if (!FormatOf(format) || bytes == 0 || format.rate == 0 || bytes % align ||
            (stream && bytes % (2 * align)))
            return PL_AUDIO_INVALID;
        auto data = std::make_shared<SharedData>();
        data->format = format;
        // The buffer starts as silence: 8-bit PCM is unsigned with its centre at 0x80, and 16-bit
        // PCM is signed with its centre at 0.
        data->bytes.assign(bytes, format.bits == 8 ? uint8_t(0x80) : uint8_t(0));
        alGetError();
        data->count = stream ? 2 : 1;
        alGenBuffers(ALsizei(data->count), data->buffers);
        if (alGetError() != AL_NO_ERROR)
        {
            data->count = 0;
            return PL_AUDIO_OUT_OF_MEMORY;
        }
        // Stream buffers get their data only when QueueHalf puts a half into the queue.
        if (!stream)
            alBufferData(data->buffers[0], FormatOf(format), data->bytes.data(), ALsizei(bytes),
                         ALsizei(format.rate));
        // On failure data is destroyed here, and its destructor deletes the generated buffers.
        if (alGetError() != AL_NO_ERROR)
            return PL_AUDIO_OUT_OF_MEMORY;
        return Add(flags, std::move(data), out);
    }

    // The duplicate shares the SharedData, meaning the same AL buffer and the same kept bytes, but
    // it gets its own source and its own play state. A lock through either handle therefore
    // changes what both play. Streams are refused.
    plAudioResult DuplicateBuffer(plAudioHandle source, plAudioHandle* out) override
    {
        if (!out)
            return PL_AUDIO_INVALID;
        *out = 0;
        Object* s = Find(source);
        if (!s || (s->flags & PL_AUDIO_BUF_STREAM) == PL_AUDIO_BUF_STREAM)
            return PL_AUDIO_INVALID;
        return Add(s->flags, s->data, out);
    }

    // The shared data outlives this handle while any duplicate still holds it.
    void ReleaseBuffer(plAudioHandle buffer) override
    {
        if (Object* o = Find(buffer))
            Free(*o);
    }

    plAudioResult Lock(plAudioHandle buffer, uint32_t offset, uint32_t bytes, void** out) override
    {
        Object* o = Find(buffer);
        // The bounds test subtracts instead of adding offset + bytes, so a large pair cannot wrap
        // around and pass. A zero-byte lock is accepted.
        if (!o || !out || o->locked || offset > o->data->bytes.size() ||
            bytes > o->data->bytes.size() - offset)
            return PL_AUDIO_INVALID;
        o->locked = true;
        o->lockOffset = offset;
        o->lockBytes = bytes;
        *out = o->data->bytes.data() + offset;
        return PL_AUDIO_OK;
    }

    // A sample uploads the whole kept copy again. A stream marks the halves the lock touched and,
    // once it has started, queues those that have left the queue.
    plAudioResult Unlock(plAudioHandle buffer) override
    {
        Object* o = Find(buffer);
        if (!o || !o->locked)
            return PL_AUDIO_INVALID;
        o->locked = false;
        SharedData& d = *o->data;
        alGetError();
        if (d.count == 1)
        {
            // A buffer in use by a source cannot take new data; samples are filled before they play.
            alBufferData(d.buffers[0], FormatOf(d.format), d.bytes.data(), ALsizei(d.bytes.size()),
                         ALsizei(d.format.rate));
            return alGetError() == AL_NO_ERROR ? PL_AUDIO_OK : PL_AUDIO_FAILED;
        }
        uint32_t half = uint32_t(d.bytes.size() / 2);
        if (!EnsureSource(*o))
            return PL_AUDIO_OUT_OF_MEMORY;
        // A lock longer than one half must cross the midpoint, so it counts as a whole-buffer
        // write. For example, in an 8192-byte stream, locking bytes 0 to 4096 sets written[0];
        // locking all 8192 bytes clears both flags.
        bool whole = o->lockBytes > half;
        for (uint32_t h = 0; h < 2; ++h)
        {
            uint32_t lo = h * half, hi = lo + half;
            // This is true when the locked range overlaps the half's byte range.
            if (o->lockOffset < hi && o->lockOffset + o->lockBytes > lo)
                o->written[h] = !whole;
        }
        // Before the first play the halves only change in memory: the play queues them. After it, a
        // half written while the other plays has finished and left the queue; it goes back in behind.
        if (!o->started)
            return PL_AUDIO_OK;
        // Recycle first takes finished halves off the queue, so the loop below can refill them and
        // queue them again.
        Recycle(*o);
        for (uint32_t h = 0; h < 2; ++h)
        {
            uint32_t lo = h * half, hi = lo + half;
            if (o->lockOffset >= hi || o->lockOffset + o->lockBytes <= lo)
                continue;
            if (std::find(o->queued.begin(), o->queued.end(), h) != o->queued.end())
                continue; // still queued: the device has it already
            QueueHalf(*o, h);
        }
        if (o->playing)
        {
            ALint state = 0;
            alGetSourcei(o->source, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING)
                alSourcePlay(o->source); // it ran dry before this half arrived
        }
        return alGetError() == AL_NO_ERROR ? PL_AUDIO_OK : PL_AUDIO_FAILED;
    }

    // The looping flag reaches AL only for samples; streams ignore it. A second Play of a stream
    // only calls alSourcePlay again, since its halves are already queued.
    plAudioResult Play(plAudioHandle buffer, bool looping) override
    {
        Object* o = Find(buffer);
        if (!o || !EnsureSource(*o))
            return PL_AUDIO_INVALID;
        alGetError();
        if (o->data->count == 1)
            alSourcei(o->source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        else if (!o->started)
        {
            // The first half always; the second when it was written on its own before the play.
            o->started = true;
            QueueHalf(*o, 0);
            if (o->written[1])
                QueueHalf(*o, 1);
        }
        o->playing = true;
        alSourcePlay(o->source);
        return Checked();
    }

    // Clearing playing also stops Unlock from restarting the source when a refill arrives.
    plAudioResult Stop(plAudioHandle buffer) override
    {
        Object* o = Find(buffer);
        if (!o)
            return PL_AUDIO_INVALID;
        o->playing = false;
        if (o->source)
            alSourcePause(o->source); // a stopped buffer keeps its cursor
        return PL_AUDIO_OK;
    }

    plAudioResult GetStatus(plAudioHandle buffer, uint32_t* status) override
    {
        Object* o = Find(buffer);
        if (!o || !status)
            return PL_AUDIO_INVALID;
        *status = 0;
        if (!o->source)
            return PL_AUDIO_OK;
        // A stream answers from its playing flag rather than the AL state. A stream that ran dry
        // while waiting for a refill still reports playing, and a playing stream always reports
        // looping.
        if (o->data->count == 2)
        {
            *status = o->playing ? (PL_AUDIO_STATUS_PLAYING | PL_AUDIO_STATUS_LOOPING) : 0;
            return PL_AUDIO_OK;
        }
        ALint state = 0, loop = 0;
        alGetSourcei(o->source, AL_SOURCE_STATE, &state);
        alGetSourcei(o->source, AL_LOOPING, &loop);
        if (state == AL_PLAYING)
            *status = PL_AUDIO_STATUS_PLAYING | (loop ? uint32_t(PL_AUDIO_STATUS_LOOPING) : 0u);
        return PL_AUDIO_OK;
    }

    // For a sample this is the AL byte offset, with negative values read as 0. For a stream it is
    // the front half's start plus the offset within it, capped at the half's last frame. For
    // example, with half 2048, align 4, front half 1 and offset 100, it reports 2148.
    plAudioResult GetCurrentPosition(plAudioHandle buffer, uint32_t* play) override
    {
        Object* o = Find(buffer);
        if (!o || !play)
            return PL_AUDIO_INVALID;
        *play = 0;
        if (!o->source)
            return PL_AUDIO_OK;
        ALint offset = 0;
        if (o->data->count == 1)
        {
            alGetSourcei(o->source, AL_BYTE_OFFSET, &offset);
            *play = uint32_t(std::max(offset, 0));
            return PL_AUDIO_OK;
        }
        Recycle(*o);
        uint32_t half = uint32_t(o->data->bytes.size() / 2);
        uint32_t align = o->data->format.BlockAlign();
        if (o->queued.empty())
        {
            *play = o->lastHalf * half + half - align; // ran dry at the end of the last half
            return PL_AUDIO_OK;
        }
        alGetSourcei(o->source, AL_BYTE_OFFSET, &offset);
        *play = o->queued.front() * half + std::min(uint32_t(std::max(offset, 0)), half - align);
        return PL_AUDIO_OK;
    }

    // The size of the kept copy, which is the size asked for at creation.
    plAudioResult GetSize(plAudioHandle buffer, uint32_t* bytes) override
    {
        Object* o = Find(buffer);
        if (!o || !bytes)
            return PL_AUDIO_INVALID;
        *bytes = uint32_t(o->data->bytes.size());
        return PL_AUDIO_OK;
    }

    // Accepts -10000 to 0 mB. The source is created if needed, so a volume set before the first
    // play is kept.
    plAudioResult SetVolume(plAudioHandle buffer, int32_t mB) override
    {
        Object* o = Find(buffer);
        if (!o || mB > 0 || mB < -10000 || !EnsureSource(*o))
            return PL_AUDIO_INVALID;
        alSourcef(o->source, AL_GAIN, plAudioMillibelsToGain(mB));
        return Checked();
    }

    // 3D buffers ignore pan and still answer OK.
    plAudioResult SetPan(plAudioHandle buffer, int32_t mB) override
    {
        Object* o = Find(buffer);
        if (!o || mB > 10000 || mB < -10000 || !EnsureSource(*o))
            return PL_AUDIO_INVALID;
        if (o->flags & PL_AUDIO_BUF_CTRL3D)
            return PL_AUDIO_OK;
        // Beside the listener: the quieter the far side, the further out the source.
        float far = plAudioMillibelsToGain(-std::abs(mB));
        float x = (1.0f - far) * (mB < 0 ? -1.0f : 1.0f);
        alSourcei(o->source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(o->source, AL_POSITION, x, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - x * x)));
        return Checked();
    }

    // The pitch is the asked rate over the buffer's rate; hz 0 means the buffer's own rate. For
    // example, a 22050 Hz buffer asked for 44100 Hz gets pitch 2.
    plAudioResult SetFrequency(plAudioHandle buffer, uint32_t hz) override
    {
        Object* o = Find(buffer);
        if (!o || !EnsureSource(*o))
            return PL_AUDIO_INVALID;
        float pitch = hz ? float(hz) / float(o->data->format.rate) : 1.0f;
        alSourcef(o->source, AL_PITCH, Clamp(pitch, 0.001f, 1000.0f));
        return Checked();
    }

    // Only buffers created with PL_AUDIO_BUF_CTRL3D are accepted, and Find3D makes their source. z
    // is negated, as for the listener.
    plAudioResult Set3DPosition(plAudioHandle buffer, const plAudioVec& p, bool deferred) override
    {
        Object* o = Find3D(buffer);
        if (!o)
            return PL_AUDIO_INVALID;
        Defer(deferred);
        alSource3f(o->source, AL_POSITION, p.x, p.y, -p.z);
        return Checked();
    }

    plAudioResult Set3DVelocity(plAudioHandle buffer, const plAudioVec& v, bool deferred) override
    {
        Object* o = Find3D(buffer);
        if (!o)
            return PL_AUDIO_INVALID;
        Defer(deferred);
        alSource3f(o->source, AL_VELOCITY, v.x, v.y, -v.z);
        return Checked();
    }

    // The current m_rolloff is also applied here, which is how a source made earlier picks up a
    // changed listener rolloff.
    plAudioResult Set3DDistances(plAudioHandle buffer, float minimum, float maximum, bool deferred) override
    {
        Object* o = Find3D(buffer);
        if (!o)
            return PL_AUDIO_INVALID;
        Defer(deferred);
        alSourcef(o->source, AL_REFERENCE_DISTANCE, minimum);
        alSourcef(o->source, AL_MAX_DISTANCE, maximum);
        alSourcef(o->source, AL_ROLLOFF_FACTOR, m_rolloff);
        return Checked();
    }

  private:
    template <typename T> bool Load(T& fn, const char* name)
    {
        fn = reinterpret_cast<T>(alGetProcAddress(name));
        return fn != nullptr;
    }

    // Evaluation stops at the first entry that fails to load; all seven are needed.
    bool LoadEffects()
    {
        return Load(m_genEffects, "alGenEffects") && Load(m_deleteEffects, "alDeleteEffects") &&
               Load(m_effecti, "alEffecti") && Load(m_effectf, "alEffectf") &&
               Load(m_genSlots, "alGenAuxiliaryEffectSlots") &&
               Load(m_deleteSlots, "alDeleteAuxiliaryEffectSlots") &&
               Load(m_slotLevel, "alAuxiliaryEffectSloti");
    }

    // Maps the stored reverb values onto EAX reverb parameters, each clamped to a fixed range.
    // Density comes from the cube of the environment size over 16. For example, size 2 gives 8/16
    // = 0.5, and any size of about 2.52 or more gives 1.
    plAudioResult ApplyReverb(bool deferred)
    {
        const plAudioReverb& r = m_reverb;
        auto gain = [](int32_t mB, float hi) { return Clamp(plAudioMillibelsToGain(mB), 0.0f, hi); };
        float size = r.environmentSize;
        Defer(deferred);
        alGetError();
        m_effectf(m_effect, AL_EAXREVERB_DENSITY, Clamp(size * size * size / 16.0f, 0.0f, 1.0f));
        m_effectf(m_effect, AL_EAXREVERB_DIFFUSION, Clamp(r.environmentDiffusion, 0.0f, 1.0f));
        m_effectf(m_effect, AL_EAXREVERB_GAIN, gain(r.room, 1.0f));
        m_effectf(m_effect, AL_EAXREVERB_GAINHF, gain(r.roomHF, 1.0f));
        m_effectf(m_effect, AL_EAXREVERB_DECAY_TIME, Clamp(r.decayTime, 0.1f, 20.0f));
        m_effectf(m_effect, AL_EAXREVERB_DECAY_HFRATIO, Clamp(r.decayHFRatio, 0.1f, 2.0f));
        m_effectf(m_effect, AL_EAXREVERB_REFLECTIONS_GAIN, gain(r.reflections, 3.16f));
        m_effectf(m_effect, AL_EAXREVERB_REFLECTIONS_DELAY, Clamp(r.reflectionsDelay, 0.0f, 0.3f));
        m_effectf(m_effect, AL_EAXREVERB_LATE_REVERB_GAIN, gain(r.reverb, 10.0f));
        m_effectf(m_effect, AL_EAXREVERB_LATE_REVERB_DELAY, Clamp(r.reverbDelay, 0.0f, 0.1f));
        m_effectf(m_effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF,
                  Clamp(plAudioMillibelsToGain(int32_t(r.airAbsorptionHF)), 0.892f, 1.0f));
        m_effectf(m_effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, Clamp(r.roomRolloff, 0.0f, 10.0f));
        m_effecti(m_effect, AL_EAXREVERB_DECAY_HFLIMIT, (r.flags & 0x20) ? AL_TRUE : AL_FALSE);
        // This must come after every parameter is set, because the slot uses the effect's values
        // as they are when it is assigned.
        m_slotLevel(m_slot, AL_EFFECTSLOT_EFFECT, ALint(m_effect)); // the slot takes the new values
        return alGetError() == AL_NO_ERROR ? PL_AUDIO_OK : PL_AUDIO_FAILED;
    }

    // Opens at most one batch per commit; further deferred calls join it. While a batch is open,
    // non-deferred changes also wait for CommitDeferred.
    void Defer(bool deferred)
    {
        if (deferred && m_deferUpdates && !m_deferring)
        {
            m_deferFn();
            m_deferring = true;
        }
    }

    // Reads and clears the AL error, so it reports any error raised since the last clear, not only
    // the last call's.
    static plAudioResult Checked() { return alGetError() == AL_NO_ERROR ? PL_AUDIO_OK : PL_AUDIO_FAILED; }

    // Reuses the first free slot. The handle is the index plus one, so 0 is never a valid handle.
    // emplace_back can move every Object, so no Object pointer may be kept across an Add.
    plAudioResult Add(uint32_t flags, std::shared_ptr<SharedData> data, plAudioHandle* out)
    {
        size_t i = 0;
        while (i < m_objects.size() && m_objects[i].live)
            ++i;
        if (i == m_objects.size())
            m_objects.emplace_back();
        Object& o = m_objects[i];
        o = Object{};
        o.live = true;
        o.flags = flags;
        o.data = std::move(data);
        *out = plAudioHandle(i + 1);
        return PL_AUDIO_OK;
    }

    // Creates the source on first need. A sample binds its single buffer; a stream gets buffers
    // only through QueueHalf. Non-3D sources play relative to the listener with rolloff 0, so
    // distance never attenuates them. Each source sends to the reverb slot once the slot exists.
    bool EnsureSource(Object& o)
    {
        if (o.source)
            return true;
        alGetError();
        alGenSources(1, &o.source);
        if (alGetError() != AL_NO_ERROR)
        {
            o.source = 0;
            return false;
        }
        if (o.data->count == 1)
            alSourcei(o.source, AL_BUFFER, ALint(o.data->buffers[0]));
        alSourcef(o.source, AL_ROLLOFF_FACTOR, (o.flags & PL_AUDIO_BUF_CTRL3D) ? m_rolloff : 0.0f);
        alSourcei(o.source, AL_SOURCE_RELATIVE, (o.flags & PL_AUDIO_BUF_CTRL3D) ? AL_FALSE : AL_TRUE);
        if (m_slot)
            alSource3i(o.source, AL_AUXILIARY_SEND_FILTER, ALint(m_slot), 0, AL_FILTER_NULL);
        return alGetError() == AL_NO_ERROR;
    }

    // Uploads the half's bytes into its own AL buffer, then appends it to the source's queue. A
    // queued buffer cannot take new data, which is why Unlock skips halves that are still queued.
    // queued records the play order.
    void QueueHalf(Object& o, uint32_t h)
    {
        SharedData& d = *o.data;
        uint32_t half = uint32_t(d.bytes.size() / 2);
        alBufferData(d.buffers[h], FormatOf(d.format), d.bytes.data() + size_t(h) * half, ALsizei(half),
                     ALsizei(d.format.rate));
        alSourceQueueBuffers(o.source, 1, &d.buffers[h]);
        o.queued.push_back(h);
    }

    // Takes the halves the source has finished off its queue.
    void Recycle(Object& o)
    {
        ALint processed = 0;
        alGetSourcei(o.source, AL_BUFFERS_PROCESSED, &processed);
        // Halves finish in queue order, so they are removed from the front. lastHalf keeps the one
        // finished last for GetCurrentPosition.
        while (processed-- > 0 && !o.queued.empty())
        {
            uint32_t h = o.queued.front();
            alSourceUnqueueBuffers(o.source, 1, &o.data->buffers[h]);
            o.queued.erase(o.queued.begin());
            o.lastHalf = h;
        }
    }

    // Answers null for handle 0, a handle past the end, a freed slot, or before
    // SetCooperativeLevel. Every per-buffer call goes through this check.
    Object* Find(plAudioHandle h)
    {
        if (!m_current || h == 0 || h > m_objects.size() || !m_objects[h - 1].live)
            return nullptr;
        return &m_objects[h - 1];
    }

    Object* Find3D(plAudioHandle h)
    {
        Object* o = Find(h);
        return o && (o->flags & PL_AUDIO_BUF_CTRL3D) && EnsureSource(*o) ? o : nullptr;
    }

    // The source is stopped and detached before it is deleted. Resetting the Object then drops its
    // share of SharedData, which deletes the AL buffers when it was the last share.
    void Free(Object& o)
    {
        if (o.source)
        {
            alSourceStop(o.source);
            alSourcei(o.source, AL_BUFFER, 0);
            alDeleteSources(1, &o.source);
        }
        o = Object{};
    }

    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    // m_current is true only from a successful SetCooperativeLevel until Destroy.
    bool m_current = false, m_effects = false, m_deferUpdates = false, m_deferring = false;
    bool m_eaxReverb = false;
    float m_rolloff = 1.0f;
    // 0 means the slot or effect has not been made.
    ALuint m_slot = 0, m_effect = 0;
    plAudioReverb m_reverb;
    // Indexed by handle minus one. Freed slots stay in place for reuse.
    std::vector<Object> m_objects;
    // Entry points loaded at run time through alGetProcAddress; each stays null until it loads.
    LPALDEFERUPDATESSOFT m_deferFn = nullptr;
    LPALPROCESSUPDATESSOFT m_processFn = nullptr;
    LPALGENEFFECTS m_genEffects = nullptr;
    LPALDELETEEFFECTS m_deleteEffects = nullptr;
    LPALEFFECTI m_effecti = nullptr;
    LPALEFFECTF m_effectf = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS m_genSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS m_deleteSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI m_slotLevel = nullptr;
};
} // namespace

// Answers null if allocation fails. The caller owns the device and must call Create and then
// SetCooperativeLevel before using it.
plAudioDevice* plAudioCreateOpenALDevice()
{
    return new (std::nothrow) OpenALDevice();
}
