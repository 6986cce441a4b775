// Input maps and channels: creation, bindings, and the per-frame channel update with repeat and edges.
#include "input/qiInput.h"

#include "input/qiDevices.h"
#include "input/qiHost.h"
#include "input/qiInputCodes.h"
#include "input/qiTouch.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

#include <cfloat>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace
{
// Head of the circular doubly linked ring of all maps, or null when none exist. New maps go in
// just before the head, so a walk from here visits them in creation order.
InputMap* g_head = nullptr;

// Locked: the file system and worker threads allocate from the same default heap.
const AllocDesc kInputMapDesc = {nullptr, "Input Map", QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};

// The same locked heap as the map block, but tagged with the allocation category that is current
// when the call runs, so binding arrays take the caller's category.
AllocDesc CurrentCategoryDesc()
{
    return AllocDesc{nullptr, qkGetAllocCategory(), QK_ALLOC_LOCK, 0xFF, QK_PLACE_AUTO, nullptr};
}

// Digital threshold for a new entry, chosen from the code bits only: mouse motion, the wheel and
// the six pad axes need a reading above these values to count as pressed, and every other code
// counts as pressed above 0.
int32_t DefaultThreshold(uint32_t codeWord)
{
    const uint32_t code = codeWord & QI_CODE_MASK;
    if (code == QI_MOUSE_MOTION_X || code == QI_MOUSE_MOTION_Y)
        return 21840;
    if (code == QI_MOUSE_WHEEL || (code >= QI_PAD_AXIS_X && code <= QI_PAD_AXIS_RZ))
        return 8190;
    return 0;
}

// Clears the dead zone. The threshold ignores the invert, device and scale bits, so the same code
// on another pad gets the same threshold.
void SetEntry(InputBindingEntry& entry, uint32_t codeWord)
{
    entry.code = codeWord;
    entry.deadZone = 0;
    entry.threshold = DefaultThreshold(codeWord);
}

// Cursor X and Y and the codes 374 to 377 give absolute positions rather than readings that rest
// at 0.
bool IsPositionCode(uint32_t codeWord)
{
    const uint32_t code = codeWord & QI_CODE_MASK;
    return code == QI_CURSOR_X || code == QI_CURSOR_Y || (code >= 374 && code <= 377);
}

// Only entry 0 of each binding is checked. This runs on each single bind and on each update, so it
// overrides any QI_CHANNEL_POSITION a caller passed in flags.
void UpdatePositionFlag(InputChannel* channel)
{
    bool position = false;
    for (int i = 0; i < channel->bindingCount && !position; ++i)
        position = channel->bindings[i].count > 0 && IsPositionCode(channel->bindings[i].entries[0].code);
    if (position)
        channel->flags |= QI_CHANNEL_POSITION;
    else
        channel->flags &= ~QI_CHANNEL_POSITION;
}

uint32_t DeviceField(uint32_t codeWord)
{
    return (codeWord & QI_CODE_DEVICE_MASK) >> QI_CODE_DEVICE_SHIFT;
}

// Replaces the whole device field. Callers pass 0 to 3 or a value already masked to 4 bits,
// because wider values would spill into the bits above.
uint32_t WithDevice(uint32_t codeWord, uint32_t device)
{
    return (codeWord & ~QI_CODE_DEVICE_MASK) | (device << QI_CODE_DEVICE_SHIFT);
}

// Clears only the per-frame state. Bindings, flags, stamps and lastDevice stay, so a re-enabled
// map starts from idle with the same bindings.
void ClearActivity(InputChannel& c)
{
    c.value = 0;
    c.previousValue = 0;
    c.suppressFrames = 0;
    c.activeState = 0;
    c.heldTime = 0;
    c.idleTime = 0;
    c.lastHeldTime = 0;
    c.idleFrames = 0;
    c.edge = 0;
    c.overThresholdTime = 0;
    c.overThresholdCount = 0;
}

// Moves value towards target by step without passing it.
int32_t StepTowards(int32_t value, int32_t target, int32_t step)
{
    // Uses the magnitude of step whatever its sign, and adds in 64 bits so value + step cannot
    // overflow. Example: value 100, target 250, step -60 gives 160, and from 220 the result is
    // clamped to 250.
    if (value < target)
    {
        const int64_t v = int64_t(value) + (step < 0 ? -int64_t(step) : step);
        return v > target ? target : int32_t(v);
    }
    if (value > target)
    {
        const int64_t v = int64_t(value) - (step < 0 ? -int64_t(step) : step);
        return v < target ? target : int32_t(v);
    }
    return value;
}

// Unsigned subtraction. A stamp of 0 on a fresh channel compared with a large now counts as
// elapsed at once.
bool Elapsed(uint64_t now, uint64_t stamp, uint32_t period)
{
    const uint64_t diff = now - stamp;
    return diff >= period; // a difference of 2^32 or more always counts as elapsed
}

// AND of the digital reads of entries [first, count); failed reads count as pressed when
// failedPressed, else are ignored. succeeded tells whether any read counted.
int32_t DigitalAnd(InputChannel* c, const InputBinding& b, int first, bool failedPressed, bool* succeeded)
{
    // Digital reads are either QI_FULL_SCALE or 0, so starting at full scale the AND stays 32760
    // only while every counted read is pressed. If first is at or beyond count, the result is full
    // scale with no read counted.
    int32_t combined = QI_FULL_SCALE;
    bool any = false;
    for (int i = first; i < b.count; ++i)
    {
        int32_t v = 0;
        if (qiReadInput(&b.entries[i], b.entries[i].code, c, QI_READ_DIGITAL, &v))
        {
            combined &= v;
            any = true;
        }
        else if (!failedPressed)
            continue;
    }
    if (succeeded)
        *succeeded = any;
    return combined;
}

// Maps a reading on the 32760 scale onto the channel range, truncating toward zero. Example: range
// 100 and reading 16380 give 50. The product is 64-bit so large ranges do not overflow.
int32_t Rescale(int32_t range, int32_t reading)
{
    return int32_t(int64_t(range) * reading / QI_FULL_SCALE);
}

// Rebuilt every frame from 0. The first binding whose counted entries all read pressed sets the
// full range; entries in one binding act as a chord, and a binding with no counted read is
// skipped.
void UpdateButton(InputChannel* c)
{
    c->value = 0;
    c->lastDevice = 0;
    for (int i = 0; i < c->bindingCount; ++i)
    {
        bool any = false;
        const int32_t combined = DigitalAnd(c, c->bindings[i], 0, false, &any);
        if (any && combined != 0)
        {
            c->value = c->range;
            return;
        }
    }
}

// Magnitude and the two axis kinds.
void UpdateAnalogue(InputChannel* c)
{
    // With a ramp the previous value is kept so it moves on from where it was; without one the
    // value is rebuilt from 0 each frame.
    const bool axis = c->kind == QI_CHANNEL_AXIS || c->kind == QI_CHANNEL_CONTINUOUS_AXIS;
    if (c->rampStep == 0)
        c->value = 0;
    c->lastDevice = 0;
    bool produced = false;
    for (int i = 0; i < c->bindingCount && !produced; ++i)
    {
        const InputBinding& b = c->bindings[i];
        if (b.count <= 0)
            continue;
        // Magnitude bindings use entry 0 as the input; axis bindings use entry 0 as positive and
        // entry 1 as negative. The entries after those are modifiers that must all read pressed.
        const int firstModifier = axis ? 2 : 1;
        if (b.count > firstModifier && DigitalAnd(c, b, firstModifier, true, nullptr) == 0)
            break; // a modifier not held stops the scan for this frame
        const InputBindingEntry& e0 = b.entries[0];
        const bool invert = (e0.code & QI_CODE_INVERT) != 0;
        if (!axis)
        {
            int32_t v = 0;
            if (!qiReadInput(&e0, e0.code, c, QI_READ_MAGNITUDE, &v) || v == 0)
                continue;
            const int32_t target = Rescale(c->range, v);
            c->value = c->rampStep == 0 ? target : StepTowards(c->value, target, c->rampStep);
            if (invert)
                c->value = -c->value;
            produced = true;
            continue;
        }
        // The second entry counts as a negative input only when it holds more than device bits.
        // The empty entry 1 that qiBindMultiInput writes for axes therefore leaves a binding
        // unpaired.
        const bool paired = b.count > 1 && (b.entries[1].code & ~QI_CODE_DEVICE_MASK) != 0;
        if (!paired)
        {
            int32_t v = 0;
            if (!qiReadInput(&e0, e0.code, c, QI_READ_SIGNED, &v) || v == 0)
                continue;
            const int32_t target = Rescale(c->range, v);
            c->value = c->rampStep == 0 ? target : StepTowards(c->value, target, c->rampStep);
            if (invert)
                c->value = -c->value;
            // Positive-half entries drop negative results after the invert, so a full stick
            // deflection one way reads 0.
            if ((e0.code & QI_CODE_POSITIVE_HALF) && c->value < 0)
                c->value = 0;
            produced = true;
            continue;
        }
        // A failed read on either side counts as 0. Example: positive reads 32760 and negative
        // reads 0, so the target is the full range; both held gives 0 and the scan moves on to the
        // next binding.
        int32_t positive = 0, negative = 0;
        if (!qiReadInput(&e0, e0.code, c, QI_READ_SIGNED, &positive))
            positive = 0;
        if (!qiReadInput(&b.entries[1], b.entries[1].code, c, QI_READ_SIGNED, &negative))
            negative = 0;
        const int32_t difference = positive - negative;
        if (difference == 0)
            continue;
        const int32_t target = Rescale(c->range, difference);
        if (c->rampStep != 0)
        {
            // A target at or below 0 while the value is positive, or above 0 while it is negative,
            // is a reversal. With the snap flag the ramp restarts from rest instead of walking
            // back through zero.
            const bool reversal = (target <= 0 && c->value > 0) || (target > 0 && c->value < 0);
            if (reversal && (c->flags & QI_CHANNEL_SNAP_ON_REVERSAL))
                c->value = 0;
            c->value = StepTowards(c->value, target, c->rampStep);
        }
        else
            c->value = target;
        if (invert)
            c->value = -c->value;
        produced = true;
    }
    // Decay runs only when no binding produced a value, including when a modifier break ended the
    // scan.
    if (!produced && c->decayStep != 0)
        c->value = StepTowards(c->value, 0, c->decayStep);
}

// Order matters: kind update, then suppression, activity gating, edge gating, then previousValue
// and the map's minimum idle time. The edge test uses v, the value before activity gating zeroes
// it.
void UpdateChannel(InputChannel* c, float frameSeconds, uint64_t now)
{
    UpdatePositionFlag(c);
    if (c->kind == QI_CHANNEL_BUTTON)
        UpdateButton(c);
    else
        UpdateAnalogue(c);

    // While positive, forces the value to 0 for that many updates.
    if (c->suppressFrames > 0)
    {
        c->value = 0;
        --c->suppressFrames;
    }
    const int32_t v = c->value;
    const bool continuous = c->kind == QI_CHANNEL_CONTINUOUS_AXIS;

    // Activity.
    const bool idle = (c->flags & QI_CHANNEL_POSITION) ? v == c->previousValue : v == 0;
    // Position channels rest at non-zero coordinates, so for them idle means unchanged since last
    // frame; other channels are idle at 0.
    if (idle)
    {
        ++c->idleFrames;
        c->lastHeldTime = c->heldTime;
        c->activeState = 0;
        c->heldTime = 0;
        c->idleTime += frameSeconds;
    }
    else
    {
        c->idleTime = 0;
        c->idleFrames = 0;
        c->heldTime += frameSeconds;
        // One-shot: the value passes only on the first active frame, when activeState becomes 1;
        // later frames read 0.
        if (c->flags & QI_CHANNEL_ONE_SHOT)
        {
            ++c->activeState;
            if (c->activeState > 1)
                c->value = 0;
        }
        else if (c->flags & QI_CHANNEL_REPEAT)
        {
            // States: 0 stamps and passes the first frame, 1 waits repeatDelay, 3 passes once per
            // repeatInterval, and 2 from qiConsumeChannel reads 0 until the channel goes idle.
            // Continuous axes keep their value while waiting. Example at 1000000 ticks per second:
            // a held key passes at once, again after 333333 ticks, then every 50000 ticks.
            switch (c->activeState)
            {
            case 0:
                c->repeatStamp = now;
                c->activeState = 1;
                break;
            case 1:
                if (Elapsed(now, c->repeatStamp, c->repeatDelay))
                {
                    c->activeState = 3;
                    c->repeatStamp = now;
                }
                else if (!continuous)
                    c->value = 0;
                break;
            case 3:
                if (Elapsed(now, c->repeatStamp, c->repeatInterval))
                    c->repeatStamp = now;
                else if (!continuous)
                    c->value = 0;
                break;
            default: // swallowed
                c->value = 0;
                break;
            }
        }
        else
            ++c->activeState;
    }

    // Edges.
    const int64_t magnitude = v < 0 ? -int64_t(v) : v;
    // Both sides are 64-bit so the magnitude of INT32_MIN fits. NEGATIVE is added to an edge when
    // v is below 0.
    const int64_t threshold = c->edgeThreshold < 0 ? -int64_t(c->edgeThreshold) : c->edgeThreshold;
    const uint32_t negative = v < 0 ? uint32_t(QI_EDGE_NEGATIVE) : 0u;
    if (magnitude > threshold)
    {
        c->overThresholdTime += frameSeconds;
        // overThresholdCount doubles as the edge repeat state, with the same 0, 1, 3 and 2
        // meanings as activeState, and runs on its own stamp.
        const int count = int(c->overThresholdCount);
        if (c->flags & QI_CHANNEL_ONE_SHOT)
        {
            c->overThresholdCount += 1;
            if (count == 0)
                c->edge = QI_EDGE_CROSSED | negative;
            else
            {
                c->edge = 0;
                c->value = 0;
            }
        }
        else if (c->flags & QI_CHANNEL_REPEAT)
        {
            if (count == 0)
            {
                c->edgeRepeatStamp = now;
                c->overThresholdCount = 1;
                c->edge = QI_EDGE_CROSSED | negative;
            }
            else if (count == 1 || count == 3)
            {
                const uint32_t period = count == 1 ? c->repeatDelay : c->repeatInterval;
                if (Elapsed(now, c->edgeRepeatStamp, period))
                {
                    c->overThresholdCount = 3;
                    c->edgeRepeatStamp = now;
                    c->edge = QI_EDGE_REPEAT | negative;
                }
                else
                {
                    if (!continuous)
                        c->value = 0;
                    c->edge = 0;
                }
            }
            else
            {
                c->value = 0;
                c->edge = 0;
            }
        }
        else
        {
            c->overThresholdCount += 1;
            c->edge = count == 0 ? (QI_EDGE_CROSSED | negative) : 0;
        }
    }
    else
    {
        // Dropping under the threshold resets the state, which also ends a consumed state 2, so
        // the next crossing reports CROSSED again.
        c->overThresholdCount = 0;
        c->overThresholdTime = 0;
        c->edge = 0;
    }

    // Stores the gated value, which the idle test of position channels compares against on the
    // next frame.
    c->previousValue = c->value;
    // qiUpdate resets this to FLT_MAX for each enabled map, so it ends as the smallest idle time
    // of the updated channels, and 0 when any of them is active.
    if (c->idleTime < c->map->minIdleTime)
        c->map->minIdleTime = c->idleTime;
}
} // namespace

// Header and channel slots share one block. Zeroing it makes every slot free (kind 0) and the map
// enabled. A negative count gives a header-only map on which qiCreateChannel always fails.
InputMap* qiCreateMap(int count)
{
    if (count < 0)
        count = 0;
    const size_t bytes = sizeof(InputMap) + size_t(count) * sizeof(InputChannel);
    void* block = qkAllocate(bytes, &kInputMapDesc, QK_KIND_RAW, 4);
    if (!block)
    {
        qkLog("qiCreateMap: ERROR - Out of memory\n");
        return nullptr;
    }
    std::memset(block, 0, bytes);
    InputMap* map = static_cast<InputMap*>(block);
    map->channels = reinterpret_cast<InputChannel*>(map + 1);
    map->capacity = count;
    map->minIdleTime = FLT_MAX;
    // The map is linked in before the head, at the end of the ring.
    if (!g_head)
    {
        map->next = map->prev = map;
        g_head = map;
    }
    else
    {
        map->next = g_head;
        map->prev = g_head->prev;
        g_head->prev->next = map;
        g_head->prev = map;
    }
    return map;
}

InputChannel* qiCreateChannel(InputMap* map, const char* name, int kind, uint32_t flags, int32_t range,
                              int32_t rampStep, int32_t decayStep, int32_t maxBindings)
{
    if (!map)
        return nullptr;
    // created only grows here, so a map never makes more than capacity channels.
    if (map->created >= map->capacity)
    {
        qkLog("qiCreateChannel: ERROR - Map is full\n");
        return nullptr;
    }
    InputChannel* c = nullptr;
    for (int i = 0; i < map->capacity; ++i)
    {
        if (map->channels[i].kind == QI_CHANNEL_FREE)
        {
            c = &map->channels[i];
            break;
        }
    }
    if (!c)
    {
        qkLog("qiCreateChannel: ERROR - Map is full\n");
        return nullptr;
    }
    if (maxBindings < 0)
        maxBindings = 0;
    InputBinding* bindings = nullptr;
    // Bindings are allocated before the slot is touched, so a failed allocation leaves the slot
    // free. With maxBindings 0 every bind call returns 0.
    if (maxBindings > 0)
    {
        const AllocDesc desc = CurrentCategoryDesc();
        bindings = static_cast<InputBinding*>(
            qkAllocate(size_t(maxBindings) * sizeof(InputBinding), &desc, QK_KIND_RAW, 4));
        if (!bindings)
        {
            qkLog("qiCreateChannel: ERROR - Out of memory\n");
            return nullptr;
        }
    }
    std::memset(c, 0, sizeof(*c));
    // The memset keeps byte 31 as a terminator, so longer names are cut to 31 characters.
    std::strncpy(c->name, name ? name : "", sizeof(c->name) - 1);
    c->kind = kind;
    c->flags = flags;
    c->range = range ? range : QI_FULL_SCALE;
    c->rampStep = rampStep;
    c->decayStep = decayStep;
    c->maxBindings = maxBindings;
    c->bindings = bindings;
    c->deviceLock = QI_DEVICE_LOCK_ANY;
    c->map = map;
    // Defaults are a third and a twentieth of a second of the timer.
    c->repeatDelay = uint32_t(qiTicksPerSecond() / 3);
    c->repeatInterval = uint32_t(qiTicksPerSecond() / 20);
    ++map->created;
    return c;
}

int qiBindInput(InputChannel* channel, uint32_t code, uint32_t secondCode)
{
    if (!channel)
        return 0;
    // Pad-any expands into four recursive binds with devices 0 to 3; a zero code stays zero. Each
    // one takes its own binding, so four free slots are needed, and the ones that fit stay bound
    // even when the call returns 0.
    if (DeviceField(code) == QI_DEVICE_ANY_PAD || DeviceField(secondCode) == QI_DEVICE_ANY_PAD)
    {
        // Once per pad slot; report failure when any of them did not fit.
        int all = 1;
        for (uint32_t pad = 0; pad < 4; ++pad)
        {
            const uint32_t first = code ? WithDevice(code, pad) : 0;
            const uint32_t second = secondCode ? WithDevice(secondCode, pad) : 0;
            if (!qiBindInput(channel, first, second))
                all = 0;
        }
        return all;
    }
    if (channel->bindingCount >= channel->maxBindings)
        return 0;
    InputBinding& b = channel->bindings[channel->bindingCount];
    std::memset(&b, 0, sizeof(b));
    // Entry 1 is always written, but count is 2 only when the second code has code bits, so a
    // device-only word is not counted.
    SetEntry(b.entries[0], code);
    SetEntry(b.entries[1], secondCode);
    b.count = (secondCode & QI_CODE_MASK) ? 2 : 1;
    ++channel->bindingCount;
    channel->value = 0;
    UpdatePositionFlag(channel);
    return 1;
}

int qiBindMultiInput(InputChannel* channel, int count, ...)
{
    if (!channel)
        return 0;
    if (channel->bindingCount >= channel->maxBindings)
    {
        qkLog("qiBindMultiInput: ERROR - Channel is full (max bindings %d)\n", channel->maxBindings);
        return 0;
    }
    // At most eight entries; axes allow seven codes because an empty negative entry is inserted.
    if (count >= 9)
    {
        qkLog("qiBindMultiInput: ERROR - Too many inputs\n");
        return 0;
    }
    const bool axis = channel->kind == QI_CHANNEL_AXIS || channel->kind == QI_CHANNEL_CONTINUOUS_AXIS;
    if (axis && count >= 8)
    {
        qkLog("qiBindMultiInput: ERROR - Too many inputs\n");
        return 0;
    }
    if (count < 0)
        count = 0;
    uint32_t codes[QI_MAX_BINDING_ENTRIES] = {};
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        codes[i] = va_arg(args, uint32_t);
    va_end(args);

    InputBinding& b = channel->bindings[channel->bindingCount];
    std::memset(&b, 0, sizeof(b));
    // Example: three codes on an axis give entries [c0, 0, c1, c2] with count 4. Unlike
    // qiBindInput, pad-any is not expanded and the value is not reset.
    if (axis && count > 1)
    {
        // Entry 1 is the (empty) negative input; the extra codes become modifiers from entry 2.
        SetEntry(b.entries[0], codes[0]);
        SetEntry(b.entries[1], 0);
        for (int i = 1; i < count; ++i)
            SetEntry(b.entries[i + 1], codes[i]);
        b.count = count + 1;
    }
    else
    {
        for (int i = 0; i < count; ++i)
            SetEntry(b.entries[i], codes[i]);
        b.count = count;
    }
    ++channel->bindingCount;
    return 1;
}

void qiSetChannelRepeat(InputChannel* channel, uint32_t delayMs, uint32_t intervalMs)
{
    if (!channel)
        return;
    // Whole ticks per millisecond: at 1000000 per second, 250 ms becomes 250000 ticks. Below 1000
    // ticks per second this is 0 and both periods elapse every frame.
    const uint64_t perMs = qiTicksPerSecond() / 1000;
    const uint64_t delay = uint64_t(delayMs) * perMs;
    const uint64_t interval = uint64_t(intervalMs) * perMs;
    channel->repeatDelay = delay > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(delay);
    channel->repeatInterval = interval > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(interval);
}

void qiEnableMap(InputMap* map, int enable)
{
    if (!map)
        return;
    if (enable)
    {
        map->flags &= ~QI_MAP_DISABLED;
        return;
    }
    // qiUpdate skips disabled maps, so clearing here makes their channels read 0 rather than keep
    // their last values.
    map->flags |= QI_MAP_DISABLED;
    for (int i = 0; i < map->capacity; ++i)
    {
        if (map->channels[i].kind != QI_CHANNEL_FREE)
            ClearActivity(map->channels[i]);
    }
}

void qiSetMapPad(InputMap* map, uint32_t pad)
{
    if (!map)
        return;
    // Rewrites all eight entries of every binding, used or not. Bindings expanded from pad-any all
    // end up on the same pad.
    for (int i = 0; i < map->capacity; ++i)
    {
        InputChannel& c = map->channels[i];
        if (c.kind == QI_CHANNEL_FREE)
            continue;
        for (int b = 0; b < c.bindingCount; ++b)
        {
            for (InputBindingEntry& e : c.bindings[b].entries)
                e.code = WithDevice(e.code, pad & 0xF);
        }
    }
}

void qiConsumeChannel(InputChannel* channel)
{
    if (!channel)
        return;
    channel->value = 0;
    // State 2 holds the activity and edge repeat machines at 0 until the input goes idle or under
    // the threshold. A count of 2 also stops one-shot and plain channels from reporting a crossing
    // edge while still held.
    channel->activeState = 2;
    channel->overThresholdCount = 2;
    channel->edge = 0;
    channel->heldTime = 0;
    channel->idleFrames = 0;
    channel->idleTime = 0;
    channel->overThresholdTime = 0;
}

// Only channels with exactly one binding whose entry 0 has the escape code bits count, whatever
// the device, and the test reads the already gated value.
int qiIsEscapeChannelActive()
{
    InputMap* map = g_head;
    if (!map)
        return 0;
    do
    {
        for (int i = 0; i < map->capacity; ++i)
        {
            const InputChannel& c = map->channels[i];
            if (c.kind != QI_CHANNEL_FREE && c.bindingCount == 1 && c.bindings[0].count > 0 &&
                (c.bindings[0].entries[0].code & QI_CODE_MASK) == QI_KEY_ESCAPE && c.value != 0)
                return 1;
        }
        map = map->next;
    } while (map != g_head);
    return 0;
}

void qiDestroyMap(InputMap* map)
{
    if (!map)
        return;
    // The touch layer is told while the map is still linked.
    qiTouchOnMapDestroyed(map);
    if (map->next == map)
        g_head = nullptr;
    else
    {
        map->prev->next = map->next;
        map->next->prev = map->prev;
        // If the destroyed map was the head, the head moves to the next map. Pointers to the map
        // or its channels are invalid once this returns.
        if (g_head == map)
            g_head = map->next;
    }
    for (int i = 0; i < map->capacity; ++i)
    {
        InputChannel& c = map->channels[i];
        if (c.kind == QI_CHANNEL_FREE)
            continue;
        qkFree(c.bindings);
        c.bindings = nullptr;
        c.kind = QI_CHANNEL_FREE;
        c.bindingCount = 0;
        c.maxBindings = 0;
    }
    qkFree(map);
}

void qiDestroyAllMaps()
{
    // Ends because destroying the last map sets g_head to null.
    while (g_head)
        qiDestroyMap(g_head);
}

InputMap* qiGetFirstMap()
{
    return g_head;
}

InputChannel* qiFindChannel(InputMap* map, const char* name)
{
    if (!map || !name)
        return nullptr;
    // Returns the first match in slot order. Stored names are cut to 31 characters, so a longer
    // query never matches.
    for (int i = 0; i < map->capacity; ++i)
    {
        InputChannel& c = map->channels[i];
        if (c.kind != QI_CHANNEL_FREE && std::strncmp(c.name, name, sizeof(c.name)) == 0)
            return &c;
    }
    return nullptr;
}

int qiReadInput(const InputBindingEntry* entry, uint32_t codeWord, InputChannel* channel, int readType,
                int32_t* out)
{
    int32_t v = 0;
    // A failed read writes 0 and returns before the device lock is touched.
    int result = qiReadRawInput(codeWord, &v);
    if (!result)
    {
        *out = 0;
        return 0;
    }
    const int32_t d = entry ? entry->deadZone : 0;
    // Readings inside the dead zone become 0, and those outside are rescaled so the zone's edge
    // maps to 0 and full scale stays full scale. Example: dead zone 8190 and v 20475 give (20475 -
    // 8190) * 32760 / 24570 = 16380.
    if (d != 0)
    {
        const int64_t span = d < QI_FULL_SCALE ? QI_FULL_SCALE - d : 1;
        if (v >= 0 ? v < d : v > -d)
            v = 0;
        else if (v > 0)
            v = int32_t((int64_t(v) - d) * QI_FULL_SCALE / span);
        else
            v = int32_t((int64_t(v) + d) * QI_FULL_SCALE / span);
    }
    // Invert is applied here only for digital reads; analogue inversion happens in UpdateAnalogue.
    // The comparison is strictly greater than the threshold.
    if (readType == QI_READ_DIGITAL)
    {
        if (codeWord & QI_CODE_INVERT)
            v = -v;
        v = v > (entry ? entry->threshold : 0) ? QI_FULL_SCALE : 0;
    }
    else if (readType == QI_READ_MAGNITUDE)
        v = v < 0 ? -v : v;

    // Device fields are compared and kept unshifted.
    const uint32_t device = codeWord & QI_CODE_DEVICE_MASK;
    // A device field of 0xF skips the lock. A device other than the channel's lock fails the read,
    // though out is still written.
    if (device != QI_CODE_DEVICE_MASK && channel)
    {
        if (channel->deviceLock == QI_DEVICE_LOCK_ANY || channel->deviceLock == device)
            channel->lastDevice = device;
        else
            result = 0;
    }
    // The 10-bit percentage scales the final value, so 50 halves it and 0 leaves it alone.
    const uint32_t scale = (codeWord & QI_CODE_SCALE_MASK) >> QI_CODE_SCALE_SHIFT;
    if (scale)
        v = int32_t(int64_t(v) * scale / 100);
    *out = v;
    return result;
}

int qiUpdate(float frameSeconds)
{
    // Devices are polled first so every read this frame sees fresh state; all channels share one
    // timestamp.
    qiPollDevices();
    InputMap* map = g_head;
    if (!map)
        return 0;
    const uint64_t now = qiGetTicks();
    do
    {
        if (!(map->flags & QI_MAP_DISABLED))
        {
            map->minIdleTime = FLT_MAX;
            for (int i = 0; i < map->capacity; ++i)
            {
                InputChannel* c = &map->channels[i];
                // Channels without bindings are skipped, so their value, idle time and edges stay
                // as they were.
                if (c->kind != QI_CHANNEL_FREE && c->bindingCount != 0)
                    UpdateChannel(c, frameSeconds, now);
            }
        }
        map = map->next;
    } while (map && map != g_head);
    return 0;
}
