// Controllers: their input maps and the sticks they derive from pairs of channels.
#include "app/contexts/CFController.h"

#include "input/qiInput.h"
#include "kernel/qmInterpolation.h"

#include <cmath>

// Wraps one qi input map per controller: CreateInputMap builds the map and its channel table from
// descriptors and a binding list, AddChannel and Bind fill it, and ReleaseInput tears everything
// down, including the stick receivers. The map is enabled in qi only while enabled and hasFocus
// are both set. Update turns up to two pairs of channels into sticks: it feeds the primary
// receiver and the listener ring, then smooths magnitude and angle and applies the dead zone and
// press threshold. Clone copies only settings, while CopyTo also rebuilds the channels and rebinds
// their codes.
CFController::CFController() : CFRefCounted("CFController") {}

CFController::~CFController()
{
    // Releases the input before unlinking the controller from its ring.
    ReleaseInput();
    prev->next = next;
    next->prev = prev;
    prev = next = this;
}

uint32_t CFController::PadBits() const
{
    // Port -1 gives 0xF0000; ports 0 to 15 go to bits 16 to 19, so port 2 gives 0x20000; any other
    // value is returned unchanged.
    if (port == -1)
        return 0xF0000u;
    if (port >= 0 && port < 16)
        return (uint32_t)port << 16;
    return (uint32_t)port;
}

void CFController::ApplyMapEnable()
{
    // Without focus the map is left as it is; SetFocus applies the state when focus arrives.
    if (map && hasFocus)
        qiEnableMap(map, enabled ? 1 : 0);
}

void CFController::CreateInputMap(int32_t newPort, int32_t count, const ControllerChannelDesc* descriptors,
                                  const ControllerBinding* bindings)
{
    ReleaseInput();
    port = newPort;
    // A count of zero or less leaves the controller with no map after the release above.
    if (count <= 0)
        return;
    map = qiCreateMap(count);
    if (!map)
        return;
    channelCapacity = count;
    channels = new InputChannel*[count]();
    // Null descriptors leave the table empty, so each Bind below finds no channel and returns 0.
    for (int32_t i = 0; i < count && descriptors; ++i)
    {
        const ControllerChannelDesc& d = descriptors[i];
        AddChannel(d.name, d.description, d.flags, d.maximum, d.repeatDelay, d.repeatInterval, d.maxBindings);
    }
    // The binding list ends at the first entry whose channel is -1.
    for (const ControllerBinding* b = bindings; b && b->channel != -1; ++b)
        Bind(b->channel, b->code, b->secondCode, b->extra);
    // A map built while the controller is disabled or unfocused gets no input until both are set.
    if (!(enabled && hasFocus))
        qiEnableMap(map, 0);
}

int32_t CFController::AddChannel(const char* name, const char*, uint32_t channelFlags, int32_t maximum,
                                 uint32_t repeatDelay, uint32_t repeatInterval, int32_t maxBindings)
{
    // Returns -1 when there is no map or the table is full; otherwise returns the new channel's
    // index.
    if (!map || channelCount >= channelCapacity)
        return -1;
    if (repeatDelay || repeatInterval)
        channelFlags |= 0x4;
    // A maximum of 0 falls back to 32760.
    InputChannel* c =
        qiCreateChannel(map, name, 4, channelFlags, maximum ? maximum : 32760, 0, 0, maxBindings);
    if (c && (repeatDelay || repeatInterval))
        qiSetChannelRepeat(c, repeatDelay, repeatInterval);
    // A failed qiCreateChannel still takes an index and stores null, so later indices stay in line
    // with the descriptors.
    channels[channelCount] = c;
    return channelCount++;
}

int CFController::Bind(int32_t channelIndex, uint32_t code, uint32_t secondCode, uint32_t extra)
{
    InputChannel* c = ChannelAt(channelIndex);
    if (!c)
        return 0;
    // Worked example: port 1, extra 1 and code 0x10 give 0x10 | 0x10000 | 0x200000 = 0x210010; a
    // secondCode of 0 stays 0.
    uint32_t bits = PadBits() | (extra << 21);
    return qiBindInput(c, code | bits, secondCode ? (secondCode | bits) : 0);
}

InputChannel* CFController::ChannelAt(int32_t index) const
{
    if (!channels || index < 0 || index >= channelCount)
        return nullptr;
    return channels[index];
}

void CFController::ResetChannels(int32_t index)
{
    // -1 resets every channel, any other index resets only that one, and an index out of range
    // resets none.
    for (int32_t i = 0; i < channelCount; ++i)
        if (index == -1 || index == i)
            if (InputChannel* c = channels[i])
            {
                c->value = 0;
                c->previousValue = 0;
                c->edge = 0;
            }
}

void CFController::SetEnabled(int32_t on)
{
    if (enabled == on)
        return;
    enabled = on;
    ApplyMapEnable();
}

void CFController::SetFocus(int32_t on)
{
    hasFocus = on;
    // Unlike SetEnabled, this re-applies the map state on every call, even when focus is
    // unchanged.
    if (map)
        qiEnableMap(map, (enabled && hasFocus) ? 1 : 0);
}

void CFController::SetStick(int32_t index, int32_t xChannel, int32_t yChannel, float response)
{
    if (index < 0 || index > 1)
        return;
    // The indices are stored as 8 bits, and Update skips a stick whose x or y index is 128 or
    // more.
    stick[index].xChannel = (uint8_t)xChannel;
    stick[index].yChannel = (uint8_t)yChannel;
    stick[index].response = response;
}

void CFController::SetStickReceiver(int32_t index, StickReceiver* receiver)
{
    if (index < 0 || index > 1)
        return;
    // The controller owns the primary receiver: the previous one is deleted when it is replaced.
    delete stickReceiver[index];
    stickReceiver[index] = receiver;
}

void CFController::AddStickListener(int32_t index, StickReceiver* listener)
{
    if (index < 0 || index > 1 || !listener)
        return;
    // Listeners form a circular singly linked ring, and each new one goes right after the head:
    // with head A, adding B and then C gives A, C, B, back to A.
    StickReceiver*& head = stickListeners[index];
    if (!head)
    {
        listener->next = listener;
        head = listener;
        return;
    }
    listener->next = head->next;
    head->next = listener;
}

void CFController::ReleaseInput()
{
    channelCount = 0;
    channelCapacity = 0;
    if (map)
        qiDestroyMap(map);
    map = nullptr;
    delete[] channels;
    channels = nullptr;
    for (int s = 0; s < 2; ++s)
    {
        delete stickReceiver[s];
        stickReceiver[s] = nullptr;
        if (StickReceiver* head = stickListeners[s])
        {
            StickReceiver* r = head->next;
            while (r != head)
            {
                StickReceiver* following = r->next;
                delete r;
                r = following;
            }
            delete head;
        }
        stickListeners[s] = nullptr;
    }
}

void CFController::Update()
{
    // Every listener first gets a zero Feed, before any stick is read.
    for (StickReceiver* head : stickListeners)
        if (head)
        {
            StickReceiver* r = head;
            do
            {
                r->Feed(0.0f, 0.0f, 0);
                r = r->next;
            } while (r != head);
        }
    for (int s = 0; s < 2; ++s)
    {
        ControllerStick& k = stick[s];
        if (k.xChannel >= 128 || k.yChannel >= 128)
            continue;
        InputChannel* cx = ChannelAt(k.xChannel);
        InputChannel* cy = ChannelAt(k.yChannel);
        // Each axis is value over range: 16380 over 32760 gives 0.5, and a missing channel or zero
        // range gives 0.
        float x = cx && cx->range ? (float)cx->value / (float)cx->range : 0.0f;
        float y = cy && cy->range ? (float)cy->value / (float)cy->range : 0.0f;
        if (feedPrimary && stickReceiver[s])
        {
            stickReceiver[s]->Begin();
            stickReceiver[s]->Feed(x, y, 0);
        }
        if (StickReceiver* head = stickListeners[s])
        {
            StickReceiver* r = head;
            do
            {
                r->FeedListener(x, y, 0);
                r = r->next;
            } while (r != head);
        }
        // Worked example: response 0.5, previous magnitude 0, x 0.6 and y 0.8 give g 1 and m 0.5;
        // the next line caps m at 1.
        float g = std::sqrt(x * x + y * y);
        float m = k.response * g + (1.0f - k.response) * k.magnitude;
        float o = m < 1.0f ? m : 1.0f;
        // Near zero the stick counts as released and its smoothing history is reset.
        if (std::fabs(o) <= 0.01f)
        {
            k.pressed = 0;
            k.magnitude = 0.0f;
            continue;
        }
        if (k.deadZone > 0.0f)
        {
            if (k.deadZone > o)
            {
                k.pressed = 0;
                k.magnitude = 0.0f;
                continue;
            }
            // Rescales the span past the dead zone: dead zone 0.2 and o 0.6 give (0.6 - 0.2) / 0.8
            // = 0.5.
            o = (o - k.deadZone) / (1.0f - k.deadZone);
        }
        // Set for one frame only, when the magnitude rises past pressThreshold from a previous
        // magnitude below it.
        k.pressed = (o > k.pressThreshold && k.magnitude < k.pressThreshold) ? 1 : 0;
        // atan2(x, y) measures the angle from the y axis; it is eased at the response rate, and a
        // centred stick keeps its last angle.
        if (x != 0.0f || y != 0.0f)
            k.angle = qmAngleSlerp(k.angle, qmAngleWrap(std::atan2(x, y)), k.response);
        k.magnitude = o;
    }
}

CFController* CFController::Clone(CFController* target)
{
    // A null target becomes a new controller; the target gets no map or channels.
    if (!target)
        target = new CFController();
    target->enabled = enabled;
    target->hasFocus = hasFocus;
    target->port = port;
    target->feedPrimary = feedPrimary;
    for (int s = 0; s < 2; ++s)
        target->stick[s] = stick[s];
    return target;
}

void CFController::CopyTo(CFController* target) const
{
    if (!target || target == this)
        return;
    target->enabled = enabled;
    target->hasFocus = hasFocus;
    target->feedPrimary = feedPrimary;
    for (int s = 0; s < 2; ++s)
        target->stick[s] = stick[s];
    // Rebuilds the target empty, with the source's channel count as capacity and the source's
    // port; the channels are then added by hand.
    target->CreateInputMap(port, channelCount, nullptr, nullptr);
    if (!target->map)
        return;
    const uint32_t device = target->PadBits();
    for (int32_t i = 0; i < channelCount; ++i)
    {
        const InputChannel* c = channels[i];
        if (!c)
            continue;
        InputChannel* copy = qiCreateChannel(target->map, c->name, c->kind, c->flags, c->range ? c->range : 32760,
                                             c->rampStep, c->decayStep, c->maxBindings);
        // A failed copy still takes its slot as null, so indices match the source's.
        target->channels[target->channelCount++] = copy;
        if (!copy)
            continue;
        copy->repeatDelay = c->repeatDelay;
        copy->repeatInterval = c->repeatInterval;
        for (int32_t b = 0; b < c->bindingCount; ++b)
        {
            const InputBinding& binding = c->bindings[b];
            if (binding.count <= 0)
                continue;
            // Each code keeps its bits outside QI_CODE_DEVICE_MASK and takes the target's device
            // bits; at most two entries of a binding are rebound.
            const uint32_t first = (binding.entries[0].code & ~uint32_t(QI_CODE_DEVICE_MASK)) | device;
            const uint32_t second =
                binding.count > 1 ? (binding.entries[1].code & ~uint32_t(QI_CODE_DEVICE_MASK)) | device : 0u;
            qiBindInput(copy, first, second);
        }
    }
}
