// Framework managers: long-lived services created by a mode, announced on ManagerChannel when it exists,
// initialised with the mode's sectors and updated once a frame.
#pragma once

#include <cstdint>
#include <new>

#include "framework/actions/FrameworkPools.h"

class CFMode;
class CFMode_World;
class Sector;

// A mode's world sectors in list order, at most 200 (the rest are ignored).
constexpr int32_t kFrameworkSectorLimit = 200;
struct FrameworkSectors
{
    Sector* sectors[kFrameworkSectorLimit];
    int32_t count;
};
void GatherFrameworkSectors(CFMode_World* world, FrameworkSectors* out);

enum : uint8_t
{
    MANAGER_INITIALISED = 0x1,
    MANAGER_UPDATE_WHEN_INITIALISED = 0x2,
};

class FrameworkManager
{
  public:
    // Posts ManagerCreated (when the channel exists) before the derived part is built.
    explicit FrameworkManager(CFMode* owner);
    // Posts ManagerDestroyed after the derived part is gone.
    virtual ~FrameworkManager();
    FrameworkManager(const FrameworkManager&) = delete;
    FrameworkManager& operator=(const FrameworkManager&) = delete;

    virtual void Initialise(Sector* mainSector, const FrameworkSectors& sectors);
    virtual void Update() {}
    virtual bool IsInitialised() const { return (managerFlags & MANAGER_INITIALISED) != 0; }

    uint8_t managerFlags = 0;
    CFMode* owner;
};

// Objects of framework classes live in framework pools: built in place, destroyed through their virtual
// destructor and given back. Null when memory runs out.
template <class T, class... Args> T* NewFrameworkObject(int32_t pool, Args... args)
{
    void* memory = FrameworkPoolAllocate(pool, uint32_t(sizeof(T)));
    return memory ? new (memory) T(args...) : nullptr;
}
template <class T> void DeleteFrameworkObject(T* object)
{
    if (!object)
        return;
    object->~T();
    qkFree(object);
}
