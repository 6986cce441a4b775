// Fade requests answered at once and the running-time text.
#include "framework/mode/ScreenFadeManager.h"

#include <cstdio>

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/CoreManager.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/utils/FrameworkUtilities.h"

namespace
{
void SfRequest(const FrameworkEvent*, void* owner)
{
    static_cast<ScreenFadeManager*>(owner)->fadeRunning = true;
}
} // namespace

void FormatRunningTime(char* out, size_t size, float seconds)
{
    int32_t h = 0, m = 0, s = 0;
    SplitSeconds(seconds, &h, &m, &s);
    snprintf(out, size, "Running Time %d:%.2d.%.2d", int(h), int(m), int(s));
}

ScreenFadeManager::ScreenFadeManager(CFMode* ownerMode) : FrameworkManager(ownerMode)
{
    listener = CreateEventListener(kPoolFadesDialogsOverlays, 3);
    if (!listener)
        return;
    listener->Subscribe<ScreenFadeRequest>(SfRequest, this);
    if (StateReportChannel)
        StateReportChannel->AddListener(listener, 0);
}

ScreenFadeManager::~ScreenFadeManager()
{
    if (StateReportChannel)
        StateReportChannel->RemoveListener(listener);
    DestroyEventListener(listener);
}

void ScreenFadeManager::Update()
{
    if (fadeRunning)
    {
        fadeRunning = false;
        ScreenFadeDone done;
        PostIfChannel(StateReportChannel, done);
    }
    const CoreManager* core = GetCoreManager();
    FormatRunningTime(runningTimeText, sizeof runningTimeText, core ? core->RunningSeconds() : 0.0f);
}
