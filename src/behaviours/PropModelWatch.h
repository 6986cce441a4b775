// The model watch of the animated props (players and anim-graph characters): the model's load is acted on
// at the owner's next update, when the package that brought it has registered what it carries; its unload
// at once.
#pragma once

#include "runtime/resourcesystem/CFResource.h"

class PropModelWatch
{
  public:
    // Tells the owner that its model unloads or is no longer watched.
    using UnloadFn = void (*)(void* owner);

    PropModelWatch(void* owner, UnloadFn unloading) : m_owner(owner), m_unloading(unloading) {}
    // Drops the callback without telling the owner: owners unwatch in their own destructors, while their
    // unload still runs.
    ~PropModelWatch();
    PropModelWatch(const PropModelWatch&) = delete;
    PropModelWatch& operator=(const PropModelWatch&) = delete;

    // Watches model (null: nothing). The same model again changes nothing; another one is unwatched
    // first. A model that is already loaded counts as a load.
    void Watch(CFResource* model);
    // Stops watching: a pending load is dropped and the owner hears of the unload once.
    void Unwatch();
    // True once for each load not yet acted on.
    bool TakeLoad();
    CFResource* Model() const { return m_model; }

  private:
    static int OnModelEvent(int event, CFResource* model, CFResource* other, void* user);
    void* m_owner;
    UnloadFn m_unloading;
    ResourceCallback m_callback;
    CFResource* m_model = nullptr;
    bool m_loadPending = false;
    bool m_quiet = false; // the owner is told by Unwatch itself, or not at all
};
