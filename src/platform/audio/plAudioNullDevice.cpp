// The null sound device: in-memory buffers and a recorded call list for tests without sound.
#include "platform/audio/plAudioNullDevice.h"

#include <cmath>
#include <new>

// Each enumerator answers its own name; any other value, such as a cast integer, falls out of the
// switch and answers PL_AUDIO_UNKNOWN.
const char* plAudioResultText(plAudioResult result)
{
    switch (result)
    {
    case PL_AUDIO_OK:
        return "PL_AUDIO_OK";
    case PL_AUDIO_NO_DEVICE:
        return "PL_AUDIO_NO_DEVICE";
    case PL_AUDIO_NO_EFFECTS:
        return "PL_AUDIO_NO_EFFECTS";
    case PL_AUDIO_NO_ENTRY:
        return "PL_AUDIO_NO_ENTRY";
    case PL_AUDIO_FAILED:
        return "PL_AUDIO_FAILED";
    case PL_AUDIO_OUT_OF_MEMORY:
        return "PL_AUDIO_OUT_OF_MEMORY";
    case PL_AUDIO_INVALID:
        return "PL_AUDIO_INVALID";
    case PL_AUDIO_NOT_CREATED:
        return "PL_AUDIO_NOT_CREATED";
    case PL_AUDIO_UNSUPPORTED:
        return "PL_AUDIO_UNSUPPORTED";
    }
    return "PL_AUDIO_UNKNOWN";
}

// At or below -10000 the gain is exactly 0 rather than 10^-5. Above that, -2000 gives 0.1, -600
// about 0.5 and 0 gives 1; positive values are not clamped and give gains above 1.
float plAudioMillibelsToGain(int32_t millibels)
{
    if (millibels <= -10000)
        return 0.0f;
    return std::pow(10.0f, float(millibels) / 2000.0f);
}

plAudioDevice* plAudioCreateNullDevice()
{
    // The nothrow form answers null when allocation fails instead of throwing.
    return new (std::nothrow) plAudioNullDevice();
}

plAudioResult plAudioNullDevice::Enter(plAudioCallKind kind, uint32_t handle, int64_t a, int64_t b)
{
    // The call is recorded before the failure check, so injected failures still appear in calls.
    // With failCall Play and failCount 2, the first two Play calls answer failWith and the third
    // succeeds; the default kind Count matches no call.
    if (recording)
        calls.push_back({kind, handle, a, b});
    if (kind == failCall && failCount > 0)
    {
        --failCount;
        return failWith;
    }
    return PL_AUDIO_OK;
}

plAudioNullBuffer* plAudioNullDevice::Find(plAudioHandle handle)
{
    // Handles are vector index plus one; 0, handles past the end, released slots and any handle
    // while the device is not created answer null.
    if (!m_created || handle == 0 || handle > m_buffers.size() || !m_buffers[handle - 1].live)
        return nullptr;
    return &m_buffers[handle - 1];
}

size_t plAudioNullDevice::CountCalls(plAudioCallKind kind) const
{
    size_t n = 0;
    // Only recorded calls count, so calls made while recording is off are missed.
    for (const plAudioCall& c : calls)
        n += c.kind == kind;
    return n;
}

// Unlike Find, this test view skips the created check.
const plAudioNullBuffer* plAudioNullDevice::Buffer(plAudioHandle handle) const
{
    if (handle == 0 || handle > m_buffers.size() || !m_buffers[handle - 1].live)
        return nullptr;
    return &m_buffers[handle - 1];
}

plAudioNullBuffer* plAudioNullDevice::MutableBuffer(plAudioHandle handle)
{
    // The cast only drops the const that Buffer added; the slot itself lives in the non-const
    // vector.
    return const_cast<plAudioNullBuffer*>(Buffer(handle));
}

uint32_t plAudioNullDevice::LiveBufferCount() const
{
    uint32_t n = 0;
    // Released slots stay in the vector, so only live ones are counted; each duplicate is its own
    // live slot.
    for (const plAudioNullBuffer& b : m_buffers)
        n += b.live;
    return n;
}

void plAudioNullDevice::Advance(double ms)
{
    for (plAudioNullBuffer& b : m_buffers)
    {
        if (!b.live || !b.playing || !b.data || b.data->empty())
            continue;
        double size = double(b.data->size());
        // The cursor advances by frames per second times frame size: at 22050 Hz with 4-byte
        // stereo 16-bit frames, 10 ms moves 882 bytes. A frequency changed by SetFrequency changes
        // this speed.
        b.cursor += ms * double(b.frequency) * double(b.format.BlockAlign()) / 1000.0;
        if (b.cursor < size)
            continue;
        // A looping buffer wraps and keeps its overshoot; a one-shot returns to the start and
        // stops, which GetStatus then reports.
        if (b.looping)
            b.cursor = std::fmod(b.cursor, size);
        else
        {
            b.cursor = 0.0;
            b.playing = false;
        }
    }
}

plAudioResult plAudioNullDevice::Create(bool withEffects)
{
    // withEffects is only recorded; there is no effects extension to check, so only an injected
    // failure stops creation.
    plAudioResult r = Enter(plAudioCallKind::Create, 0, withEffects);
    if (r != PL_AUDIO_OK)
        return r;
    m_created = true;
    return PL_AUDIO_OK;
}

void plAudioNullDevice::Destroy()
{
    Enter(plAudioCallKind::Destroy);
    // Every flag and buffer is dropped, so earlier handles become unknown; the recorded calls,
    // commit count, listener, reverb values and primary format are kept.
    m_created = m_primary = m_slot = m_effect = m_attached = m_reverbApplied = false;
    m_buffers.clear();
}

plAudioResult plAudioNullDevice::SetCooperativeLevel()
{
    // The created check comes before Enter, so a call on a device that is not started is neither
    // recorded nor open to injected failure; most methods below keep this order.
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    return Enter(plAudioCallKind::SetCooperativeLevel);
}

plAudioResult plAudioNullDevice::GetCaps(plAudioCaps* out)
{
    // A null out also answers PL_AUDIO_NOT_CREATED.
    if (!m_created || !out)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::GetCaps);
    if (r == PL_AUDIO_OK)
        *out = caps;
    return r;
}

plAudioResult plAudioNullDevice::CreatePrimary(bool listener3D)
{
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::CreatePrimary, 0, listener3D);
    // The flag follows the latest result, so a failing second attempt clears an earlier success;
    // listener3D is only recorded.
    m_primary = r == PL_AUDIO_OK;
    return r;
}

plAudioResult plAudioNullDevice::SetPrimaryFormat(const plAudioFormat& format)
{
    if (!m_primary)
        return PL_AUDIO_NOT_CREATED;
    // Channels and rate are recorded; the format is stored only on success and is never checked.
    plAudioResult r = Enter(plAudioCallKind::SetPrimaryFormat, 0, format.channels, format.rate);
    if (r == PL_AUDIO_OK)
        m_primaryFormat = format;
    return r;
}

void plAudioNullDevice::ReleasePrimary()
{
    // Recorded and cleared even when no primary exists.
    Enter(plAudioCallKind::ReleasePrimary);
    m_primary = false;
}

plAudioResult plAudioNullDevice::CreateEffectSlot()
{
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::CreateEffectSlot);
    // The slot, the reverb effect and the attachment must be made in that order: each step needs
    // the flag of the one before, and each flag follows its own latest result.
    m_slot = r == PL_AUDIO_OK;
    return r;
}

plAudioResult plAudioNullDevice::CreateReverbEffect()
{
    if (!m_slot)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::CreateReverbEffect);
    m_effect = r == PL_AUDIO_OK;
    return r;
}

plAudioResult plAudioNullDevice::AttachReverb()
{
    if (!m_effect)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::AttachReverb);
    m_attached = r == PL_AUDIO_OK;
    return r;
}

plAudioResult plAudioNullDevice::ReverbSupport(uint32_t* support)
{
    if (!m_attached || !support)
        return PL_AUDIO_NOT_CREATED;
    // Answers the reverbSupport value the test has set.
    plAudioResult r = Enter(plAudioCallKind::ReverbSupport);
    if (r == PL_AUDIO_OK)
        *support = reverbSupport;
    return r;
}

void plAudioNullDevice::ReleaseEffects()
{
    Enter(plAudioCallKind::ReleaseEffects);
    // The stored reverb values stay, so once the effects are made again, GetReverbRoom answers the
    // old room.
    m_slot = m_effect = m_attached = m_reverbApplied = false;
}

plAudioResult plAudioNullDevice::SetReverb(const plAudioReverb& reverb, bool deferred)
{
    if (!m_attached)
        return PL_AUDIO_NOT_CREATED;
    // deferred is only recorded, with the environment as a; the settings are stored at once, and
    // CommitDeferred only counts.
    plAudioResult r = Enter(plAudioCallKind::SetReverb, 0, reverb.environment, deferred);
    if (r == PL_AUDIO_OK)
    {
        m_reverb = reverb;
        m_reverbApplied = true;
    }
    return r;
}

plAudioResult plAudioNullDevice::GetReverbRoom(int32_t* room)
{
    if (!m_attached || !room)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::GetReverbRoom);
    // The room from the last successful SetReverb or SetReverbRoom, or 0 if neither has succeeded.
    if (r == PL_AUDIO_OK)
        *room = m_reverb.room;
    return r;
}

plAudioResult plAudioNullDevice::SetReverbRoom(int32_t room, bool deferred)
{
    if (!m_attached)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::SetReverbRoom, 0, room, deferred);
    // Only room changes; ReverbApplied is left as it was.
    if (r == PL_AUDIO_OK)
        m_reverb.room = room;
    return r;
}

plAudioResult plAudioNullDevice::SetListenerPosition(const plAudioVec& position, bool deferred)
{
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    // The listener setters need only a created device, not a primary buffer; positions and factors
    // are stored but not recorded.
    plAudioResult r = Enter(plAudioCallKind::SetListenerPosition, 0, deferred);
    if (r == PL_AUDIO_OK)
        m_listener.position = position;
    return r;
}

plAudioResult plAudioNullDevice::SetListenerRolloff(float rolloff, bool deferred)
{
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::SetListenerRolloff, 0, deferred);
    if (r == PL_AUDIO_OK)
        m_listener.rolloffFactor = rolloff;
    return r;
}

plAudioResult plAudioNullDevice::SetListener(const plAudioListener& listener, bool deferred)
{
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    plAudioResult r = Enter(plAudioCallKind::SetListener, 0, deferred);
    // Replaces every listener field, the factors included.
    if (r == PL_AUDIO_OK)
        m_listener = listener;
    return r;
}

plAudioResult plAudioNullDevice::CommitDeferred()
{
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    // Counted before Enter, so a call that meets an injected failure is still counted.
    ++m_commits;
    return Enter(plAudioCallKind::CommitDeferred);
}

plAudioResult plAudioNullDevice::CreateBuffer(uint32_t flags, const plAudioFormat& format, uint32_t bytes,
                                              plAudioHandle* out)
{
    if (!out)
        return PL_AUDIO_INVALID;
    *out = 0;
    if (!m_created)
        return PL_AUDIO_NOT_CREATED;
    // Here Enter comes before the checks below, so invalid requests are recorded and an injected
    // failure wins over PL_AUDIO_INVALID.
    plAudioResult r = Enter(plAudioCallKind::CreateBuffer, 0, flags, bytes);
    if (r != PL_AUDIO_OK)
        return r;
    // Sizes must be whole frames, and with either stream bit set, whole frame pairs so that each
    // half holds whole frames. With 4-byte frames, 4410 fails, 4404 suits a plain buffer but not a
    // stream, and 4400 suits both.
    if (bytes == 0 || format.channels == 0 || (format.bits != 8 && format.bits != 16) || format.rate == 0 ||
        bytes % format.BlockAlign() || ((flags & PL_AUDIO_BUF_STREAM) && bytes % (2 * format.BlockAlign())))
        return PL_AUDIO_INVALID;
    plAudioNullBuffer b;
    b.live = true;
    b.flags = flags;
    b.format = format;
    // Data starts zero-filled and its size never changes; the frequency starts at the format rate.
    b.data = std::make_shared<std::vector<uint8_t>>(bytes, uint8_t(0));
    b.frequency = format.rate;
    m_buffers.push_back(std::move(b));
    *out = plAudioHandle(m_buffers.size());
    return PL_AUDIO_OK;
}

plAudioResult plAudioNullDevice::DuplicateBuffer(plAudioHandle source, plAudioHandle* out)
{
    if (!out)
        return PL_AUDIO_INVALID;
    *out = 0;
    // An unknown source, or any source on a device that is not created, is refused before Enter
    // and so is not recorded.
    plAudioNullBuffer* s = Find(source);
    if (!s)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::DuplicateBuffer, source);
    if (r != PL_AUDIO_OK)
        return r;
    plAudioNullBuffer b;
    b.live = true;
    b.flags = s->flags;
    b.format = s->format;
    // The copy shares the source's bytes, so writes through either show in both, and releasing the
    // source keeps the data alive for the copy. Volume, pan, cursor, 3D settings and play count
    // start at their defaults, and the frequency starts at the format rate, not at the source's
    // current one.
    b.data = s->data;
    b.frequency = s->format.rate;
    m_buffers.push_back(std::move(b));
    *out = plAudioHandle(m_buffers.size());
    return PL_AUDIO_OK;
}

void plAudioNullDevice::ReleaseBuffer(plAudioHandle buffer)
{
    // Recorded even for an unknown handle; the slot is reset to its defaults, which drops its
    // share of the data and leaves it not live.
    Enter(plAudioCallKind::ReleaseBuffer, buffer);
    if (plAudioNullBuffer* b = Find(buffer))
        *b = plAudioNullBuffer{};
}

plAudioResult plAudioNullDevice::Lock(plAudioHandle buffer, uint32_t offset, uint32_t bytes, void** data)
{
    plAudioNullBuffer* b = Find(buffer);
    // The range check subtracts rather than adding offset and bytes, so it cannot wrap: for 100
    // bytes, offset 90 with 10 bytes passes and with 11 fails. A buffer allows one lock at a time,
    // and a duplicate has its own lock flag over the same bytes.
    if (!b || !data || b->locked || offset > b->data->size() || bytes > b->data->size() - offset)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::Lock, buffer, offset, bytes);
    if (r != PL_AUDIO_OK)
        return r;
    b->locked = true;
    *data = b->data->data() + offset;
    return PL_AUDIO_OK;
}

plAudioResult plAudioNullDevice::Unlock(plAudioHandle buffer)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b || !b->locked)
        return PL_AUDIO_INVALID;
    // The lock is cleared before Enter, so an injected failure still leaves the buffer unlocked.
    b->locked = false;
    return Enter(plAudioCallKind::Unlock, buffer);
}

plAudioResult plAudioNullDevice::Play(plAudioHandle buffer, bool looping)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::Play, buffer, looping);
    if (r != PL_AUDIO_OK)
        return r;
    // The cursor is not reset, so Play after Stop resumes where it stopped; only a finished
    // one-shot starts again from 0.
    b->playing = true;
    b->looping = looping;
    ++b->plays;
    return PL_AUDIO_OK;
}

plAudioResult plAudioNullDevice::Stop(plAudioHandle buffer)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::Stop, buffer);
    if (r == PL_AUDIO_OK)
        b->playing = false;
    return r;
}

plAudioResult plAudioNullDevice::GetStatus(plAudioHandle buffer, uint32_t* status)
{
    // Not recorded and never failed by injection; the looping bit is reported only while the
    // buffer plays.
    plAudioNullBuffer* b = Find(buffer);
    if (!b || !status)
        return PL_AUDIO_INVALID;
    *status =
        b->playing ? (PL_AUDIO_STATUS_PLAYING | (b->looping ? uint32_t(PL_AUDIO_STATUS_LOOPING) : 0u)) : 0;
    return PL_AUDIO_OK;
}

plAudioResult plAudioNullDevice::GetCurrentPosition(plAudioHandle buffer, uint32_t* play)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b || !play)
        return PL_AUDIO_INVALID;
    // The fractional cursor is cut to whole bytes and then down to a frame start, so with 4-byte
    // frames 882.7 gives 882 and then 880; the call is not recorded.
    uint32_t align = b->format.BlockAlign();
    *play = uint32_t(b->cursor) / align * align;
    return PL_AUDIO_OK;
}

plAudioResult plAudioNullDevice::GetSize(plAudioHandle buffer, uint32_t* bytes)
{
    // Reports the shared data size, so a duplicate reports its source's size.
    plAudioNullBuffer* b = Find(buffer);
    if (!b || !bytes)
        return PL_AUDIO_INVALID;
    *bytes = uint32_t(b->data->size());
    return PL_AUDIO_OK;
}

plAudioResult plAudioNullDevice::SetVolume(plAudioHandle buffer, int32_t millibels)
{
    plAudioNullBuffer* b = Find(buffer);
    // Volume runs from -10000 to 0, and pan below runs from -10000 to 10000; values outside these
    // ranges are refused before Enter and are not recorded.
    if (!b || millibels > 0 || millibels < -10000)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::SetVolume, buffer, millibels);
    if (r == PL_AUDIO_OK)
        b->volume = millibels;
    return r;
}

plAudioResult plAudioNullDevice::SetPan(plAudioHandle buffer, int32_t millibels)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b || millibels > 10000 || millibels < -10000)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::SetPan, buffer, millibels);
    if (r == PL_AUDIO_OK)
        b->pan = millibels;
    return r;
}

plAudioResult plAudioNullDevice::SetFrequency(plAudioHandle buffer, uint32_t hz)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b)
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::SetFrequency, buffer, hz);
    if (r == PL_AUDIO_OK)
        b->frequency = hz ? hz : b->format.rate;
    return r;
}

plAudioResult plAudioNullDevice::Set3DPosition(plAudioHandle buffer, const plAudioVec& position,
                                               bool deferred)
{
    plAudioNullBuffer* b = Find(buffer);
    // The 3D setters need PL_AUDIO_BUF_CTRL3D, which duplicates inherit through their copied
    // flags; deferred is only recorded, and the values are stored at once.
    if (!b || !(b->flags & PL_AUDIO_BUF_CTRL3D))
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::Set3DPosition, buffer, deferred);
    if (r == PL_AUDIO_OK)
        b->position = position;
    return r;
}

plAudioResult plAudioNullDevice::Set3DVelocity(plAudioHandle buffer, const plAudioVec& velocity,
                                               bool deferred)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b || !(b->flags & PL_AUDIO_BUF_CTRL3D))
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::Set3DVelocity, buffer, deferred);
    if (r == PL_AUDIO_OK)
        b->velocity = velocity;
    return r;
}

plAudioResult plAudioNullDevice::Set3DDistances(plAudioHandle buffer, float minimum, float maximum,
                                                bool deferred)
{
    plAudioNullBuffer* b = Find(buffer);
    if (!b || !(b->flags & PL_AUDIO_BUF_CTRL3D))
        return PL_AUDIO_INVALID;
    plAudioResult r = Enter(plAudioCallKind::Set3DDistances, buffer, deferred);
    if (r == PL_AUDIO_OK)
    {
        b->minDistance = minimum;
        b->maxDistance = maximum;
    }
    return r;
}
