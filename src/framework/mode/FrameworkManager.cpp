// The manager base: announcements on ManagerChannel and the sector list handed to managers.
#include "framework/mode/FrameworkManager.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "world/CFMode_World.h"

void GatherFrameworkSectors(CFMode_World* world, FrameworkSectors* out)
{
    // The count is reset first, so a null world yields an empty list rather than stale entries.
    out->count = 0;
    if (!world)
        return;
    // Walks the world's sector cells in list order and skips cells without a sector. It stops once
    // 200 are stored, so later sectors are dropped.
    for (WorldSectorCell* c = world->sectorHead; c && out->count < kFrameworkSectorLimit; c = c->next)
        if (c->sector)
            out->sectors[out->count++] = c->sector;
}

FrameworkManager::FrameworkManager(CFMode* ownerMode) : owner(ownerMode)
{
    ManagerCreated e;
    e.manager = this;
    // Posted from the base constructor, so listeners see a manager whose derived part is not yet
    // built.
    PostIfChannel(ManagerChannel, e);
}

FrameworkManager::~FrameworkManager()
{
    ManagerDestroyed e;
    e.manager = this;
    PostIfChannel(ManagerChannel, e);
    managerFlags = 0;
}

void FrameworkManager::Initialise(Sector*, const FrameworkSectors&)
{
    // Only this sets MANAGER_INITIALISED in the shown code, so an override that does not call it
    // leaves the default IsInitialised false.
    managerFlags |= MANAGER_INITIALISED;
}
