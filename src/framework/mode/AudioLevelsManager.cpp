// Audio levels held for the option menus and the game.
#include "framework/mode/AudioLevelsManager.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/utils/FrameworkSettings.h"

namespace
{
// A null output array is ignored; otherwise all four stored levels are copied out.
void AlQuery(const FrameworkEvent* event, void* owner)
{
    float* out = static_cast<const QueryOptionValues*>(event)->values;
    if (!out)
        return;
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<AudioLevelsManager*>(owner)->levels[i];
}

void AlChanged(const FrameworkEvent* event, void* owner)
{
    const float* in = static_cast<const OptionValuesChanged*>(event)->values;
    if (!in)
        return;
    for (int i = 0; i < 4; ++i)
    {
        const float v = in[i];
        // Each level is clamped to 0..1: 1.4 is stored as 1 and -0.2 as 0.
        static_cast<AudioLevelsManager*>(owner)->levels[i] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    }
}

void AlRequest(const FrameworkEvent* event, void* owner)
{
    const auto* e = static_cast<const OptionValueRequest*>(event);
    // Indices outside 0..3 are ignored.
    if (e->index < 0 || e->index > 3)
        return;
    // The whole current set, with one value replaced, is posted on CoreChannel. The stored level
    // changes only when that change comes back through AlChanged, which also clamps it.
    float values[4];
    for (int i = 0; i < 4; ++i)
        values[i] = static_cast<AudioLevelsManager*>(owner)->levels[i];
    values[e->index] = e->value;
    OptionValuesChanged changed;
    changed.values = values;
    PostIfChannel(CoreChannel, changed);
}
} // namespace

AudioLevelsManager::AudioLevelsManager(CFMode* ownerMode) : FrameworkManager(ownerMode)
{
    for (int i = 0; i < 4; ++i)
        levels[i] = GetFrameworkSettings().defaultLevels[i];
    // If the listener cannot be made, the defaults are still loaded, but no events are answered.
    listener = CreateEventListener(kPoolAudioLevels, 3);
    if (!listener)
        return;
    listener->priority = 2;
    listener->Subscribe<QueryOptionValues>(AlQuery, this);
    listener->Subscribe<OptionValuesChanged>(AlChanged, this);
    listener->Subscribe<OptionValueRequest>(AlRequest, this);
    if (CoreChannel)
        CoreChannel->AddListener(listener, 0);
}

AudioLevelsManager::~AudioLevelsManager()
{
    // The listener leaves the channel before it is destroyed.
    if (CoreChannel)
        CoreChannel->RemoveListener(listener);
    DestroyEventListener(listener);
}
