// The input layer's pause counter.
#include "input/qiPause.h"

#include "input/qiDevices.h"
#include "input/qiInput.h"
#include "input/qiInputCodes.h"

namespace
{
// No clamping, so unbalanced calls can take the counter below 0.
int32_t g_pauseCounter = 0;
}

int32_t qiAdjustPauseCounter(int32_t delta)
{
    g_pauseCounter += delta;
    return g_pauseCounter;
}

int32_t qiGetPauseCounter()
{
    return g_pauseCounter;
}

namespace
{
// Each entry goes through the layout translation with its own device, so layout codes that
// translate to escape also count.
bool QiChannelHasPauseCode(const InputChannel& c)
{
    for (int32_t b = 0; b < c.bindingCount; ++b)
        for (int32_t e = 0; e < c.bindings[b].count && e < QI_MAX_BINDING_ENTRIES; ++e)
        {
            const uint32_t word = c.bindings[b].entries[e].code;
            const int device = int((word & QI_CODE_DEVICE_MASK) >> QI_CODE_DEVICE_SHIFT);
            if (qiTranslateLayoutCode(word & QI_CODE_MASK, device) == QI_KEY_ESCAPE)
                return true;
        }
    return false;
}
} // namespace

// Walks enabled maps only. activeState 1 is the first active frame of plain and one-shot channels,
// and for repeat channels it lasts until the repeat delay runs out.
bool IsPauseCodeDown()
{
    InputMap* first = qiGetFirstMap();
    if (!first)
        return false;
    InputMap* map = first;
    do
    {
        if (!(map->flags & QI_MAP_DISABLED))
            for (int32_t i = 0; i < map->capacity; ++i)
            {
                const InputChannel& c = map->channels[i];
                if (c.kind != QI_CHANNEL_FREE && c.bindings && c.activeState == 1 && QiChannelHasPauseCode(c))
                    return true;
            }
        map = map->next;
    } while (map && map != first);
    return false;
}
