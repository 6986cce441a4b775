// The system overlay watcher.
#include "framework/mode/SystemOverlayWatcher.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkManager.h"

namespace
{
// The online layer's query; while it is null, SoShown answers false, so the watcher sees the
// overlay as hidden and posts nothing.
SystemOverlayQuery g_overlayQuery = nullptr;
SystemOverlayWatcher* g_watcher = nullptr;

bool SoShown()
{
    return g_overlayQuery && g_overlayQuery();
}
} // namespace

void SetSystemOverlayQuery(SystemOverlayQuery query)
{
    g_overlayQuery = query;
}

// lastShown starts at the current reading, so a watcher made while the overlay shows posts nothing
// until the overlay is hidden.
SystemOverlayWatcher::SystemOverlayWatcher() : lastShown(SoShown()) {}

SystemOverlayWatcher::~SystemOverlayWatcher() = default;

void SystemOverlayWatcher::Update()
{
    const bool shown = SoShown();
    if (shown == lastShown)
        return;
    lastShown = shown;
    SystemMessagesAllowed e;
    e.allowed = shown ? 0 : 1;
    // Only a change posts: hidden to shown posts allowed 0, shown to hidden posts 1, and equal
    // readings on later frames post nothing.
    PostIfChannel(EnrolmentChannel, e);
}

SystemOverlayWatcher* GetSystemOverlayWatcher()
{
    return g_watcher;
}

void CreateSystemOverlayWatcher()
{
    // Destroying first keeps at most one watcher, so a second Create replaces the first.
    DestroySystemOverlayWatcher();
    g_watcher = NewFrameworkObject<SystemOverlayWatcher>(kPoolFrameworkCore);
}

void DestroySystemOverlayWatcher()
{
    SystemOverlayWatcher* w = g_watcher;
    // The global is cleared before the delete, so during teardown GetSystemOverlayWatcher already
    // answers null.
    g_watcher = nullptr;
    DeleteFrameworkObject(w);
}

bool IsSystemOverlayActive()
{
    return g_watcher && SoShown();
}
