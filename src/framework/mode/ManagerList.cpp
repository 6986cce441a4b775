// The manager list: collects announcements, updates every manager once a frame.
#include "framework/mode/ManagerList.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkManager.h"

namespace
{
void MlCreated(const FrameworkEvent* event, void* owner)
{
    auto* list = static_cast<ManagerList*>(owner);
    FrameworkManager* m = static_cast<const ManagerCreated*>(event)->manager;
    // A null or already-listed manager is ignored, which keeps each manager in the list once and
    // updated once per frame.
    if (m && !list->Contains(m))
        list->managers.PushBack(m);
}

void MlDestroyed(const FrameworkEvent* event, void* owner)
{
    auto* list = static_cast<ManagerList*>(owner);
    FrameworkManager* m = static_cast<const ManagerDestroyed*>(event)->manager;
    for (uint32_t i = 0; i < list->managers.Count(); ++i)
        if (list->managers[i] == m)
        {
            // Erasing during the walk would shift later managers down one place, and Update's
            // index would skip one of them.
            if (list->walking)
                list->managers[i] = nullptr; // compacted after the walk
            else
                list->managers.Erase(i);
            // Only the first match needs removing, because MlCreated never adds a duplicate.
            break;
        }
}
} // namespace

ManagerList::ManagerList() : managers(GetFrameworkPoolDescriptor(kPoolFrameworkCore)) {}

ManagerList::~ManagerList()
{
    if (listener)
    {
        if (ManagerChannel)
            ManagerChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    managers.Free();
}

void ManagerList::Prepare()
{
    // This only grows the capacity; a larger existing reservation is kept.
    if (managers.Capacity() < 20)
        managers.Reserve(20);
    if (!listener)
        listener = CreateEventListener(kPoolFrameworkCore, 0);
    // Without a listener the list never hears of any manager, so Update does nothing.
    if (!listener)
        return;
    listener->Subscribe<ManagerCreated>(MlCreated, this);
    listener->Subscribe<ManagerDestroyed>(MlDestroyed, this);
    if (ManagerChannel)
        ManagerChannel->AddListener(listener, 0);
}

bool ManagerList::Contains(const FrameworkManager* manager) const
{
    for (FrameworkManager* m : managers)
        if (m == manager)
            return true;
    return false;
}

void ManagerList::Update()
{
    // By position: a manager's update may announce new managers (appended) or destroy some (nulled).
    walking = true;
    // The count is read again on every pass, so managers appended during the walk are updated in
    // this same frame.
    for (uint32_t i = 0; i < managers.Count(); ++i)
    {
        FrameworkManager* m = managers[i];
        if (!m)
            continue;
        // A manager without this flag is updated whether or not it has been initialised.
        if ((m->managerFlags & MANAGER_UPDATE_WHEN_INITIALISED) && !m->IsInitialised())
            continue;
        m->Update();
    }
    walking = false;
    // The list is compacted back to front, so an erase never shifts an entry that has not been
    // checked yet.
    for (uint32_t i = managers.Count(); i-- > 0;)
        if (!managers[i])
            managers.Erase(i);
}
